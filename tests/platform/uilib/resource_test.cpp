#include "uilib/ui_manager.h"
#include "uilib/ui_resource.h"

#include "tests/platform/uilib/geometry_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <zip.h>

using namespace UiLib;

namespace {

// A 2 x 1 BMP: one red pixel, one magenta pixel (used as the mask).
std::string MakeBmp() {
    std::string b;
    auto u16 = [&](unsigned v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    b += "BM";
    u32(14 + 40 + 8);
    u32(0);
    u32(14 + 40);
    u32(40);
    u32(2);
    u32(1);
    u16(1);
    u16(24);
    u32(0);
    u32(8);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    b += std::string("\x00\x00\xFF\xFF\x00\xFF\x00\x00", 8); // blue, green, red per pixel
    return b;
}
const std::string kBmp = MakeBmp();

std::vector<BYTE> ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes a small archive with minizip and hands back its bytes.
std::vector<BYTE> MakeZip(const std::vector<std::pair<std::string, std::string>>& members) {
    auto path =
        std::filesystem::temp_directory_path() / ("uilib_test_" + std::to_string(::getpid()) + ".zip");
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zf, nullptr);
    for (const auto& [name, data] : members) {
        zip_fileinfo info{};
        EXPECT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        if (!data.empty()) zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    auto bytes = ReadFile(path);
    std::filesystem::remove(path);
    return bytes;
}

} // namespace

TEST(ResourceZip, ReadsMembersFromMemoryWithEitherSeparatorAndAnyCase) {
    auto zip = MakeZip({{"MyMessageBox.xml", "<Window/>"}, {"sysset/msg0.bmp", kBmp}, {"ie/", ""}});
    CResourceZip archive(zip.data(), zip.size());
    ASSERT_TRUE(archive.IsValid());
    auto xml = archive.Read("MyMessageBox.xml");
    ASSERT_TRUE(xml);
    EXPECT_EQ(std::string(xml->begin(), xml->end()), "<Window/>");
    EXPECT_TRUE(archive.Read("sysset\\msg0.bmp"));
    EXPECT_TRUE(archive.Read("SYSSET/MSG0.BMP"));
    EXPECT_FALSE(archive.Read("sysset/msg9.png"));
    EXPECT_FALSE(archive.Read("ie/")); // a folder has no bytes
    EXPECT_TRUE(archive.Contains("ie/"));
}

TEST(ResourceZip, BrokenArchivesAreRefusedWithoutCrashing) {
    auto good = MakeZip({{"a.xml", std::string(4000, 'x')}});
    std::vector<std::vector<BYTE>> broken = {
        {},
        {'P', 'K', 3, 4},
        std::vector<BYTE>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
        std::vector<BYTE>(500, 0xAB),
    };
    for (auto& bytes : broken) {
        CResourceZip archive(bytes.data(), bytes.size());
        if (archive.IsValid()) {
            EXPECT_FALSE(archive.Read("a.xml"));
        }
    }
    // A damaged member body fails its check instead of returning garbage.
    auto damaged = good;
    damaged[60] ^= 0x5A;
    CResourceZip archive(damaged.data(), damaged.size());
    if (archive.IsValid()) {
        auto data = archive.Read("a.xml");
        if (data) {
            EXPECT_EQ(std::string(data->begin(), data->end()), std::string(4000, 'x'));
        }
    }
}

TEST(ImageDecode, MaskColourBecomesTransparentAndBrokenBytesFail) {
    auto* bmp = reinterpret_cast<const BYTE*>(kBmp.data());
    auto img = DecodeImage(bmp, kBmp.size(), 0xFFFF00FF);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 2);
    ASSERT_EQ(img->height, 1);
    EXPECT_EQ(img->pixels[0], 0xFFFF0000u);
    EXPECT_EQ(img->pixels[1], 0u);
    auto plain = DecodeImage(bmp, kBmp.size());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pixels[1], 0xFFFF00FFu);
    EXPECT_FALSE(DecodeImage(bmp, 20));
    EXPECT_FALSE(DecodeImage(nullptr, 0));
    const BYTE junk[] = "not an image at all";
    EXPECT_FALSE(DecodeImage(junk, sizeof junk));
}

TEST(PaintManagerImages, MissingMembersAreEmptyAndCached) {
    auto zip = MakeZip({{"dot.bmp", kBmp}, {"bad.png", "garbage"}});
    CPaintManagerUI::SetResourceZip(zip.data(), zip.size());
    CPaintManagerUI pm;
    const UiImage* dot = pm.GetImage("dot.bmp");
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(pm.GetImage("dot.bmp"), dot);
    EXPECT_EQ(pm.GetImage("topbk.png"), nullptr);
    EXPECT_EQ(pm.GetImage("bad.png"), nullptr);
    CPaintManagerUI::ClearResourceZip();
}
