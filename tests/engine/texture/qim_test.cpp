// QIM archives: every layout round trip through our writer, decoding rules,
// dithering, and broken files that must fail cleanly.
#include "engine/texture/qim.h"

#include "tools/qim/qim_writer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "qimtest-" + std::to_string(::getpid()) + "-" + name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Pixels(uint32_t w, uint32_t h) {
    std::vector<uint8_t> bgra(w * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        // Multiples of 17 survive the 4-bit layout unchanged.
        bgra[i * 4 + 0] = static_cast<uint8_t>(17 * (i % 16));
        bgra[i * 4 + 1] = static_cast<uint8_t>(17 * ((i * 3) % 16));
        bgra[i * 4 + 2] = static_cast<uint8_t>(255 - 17 * ((i / 7) % 16));
        bgra[i * 4 + 3] = static_cast<uint8_t>(i % 2 ? 255 : 0x88);
    }
    return bgra;
}

struct Loader {
    CQimLoader* p = CreateQimLoader();
    ~Loader() { p->Release(); }
    CQimLoader* operator->() { return p; }
};

TEST(QimTest, EveryFormatRoundTrips) {
    const uint32_t w = 37, h = 23; // odd sizes, long enough for LZSS references
    std::vector<uint8_t> bgra = Pixels(w, h);
    qim::CQimWriter writer;
    std::string error;
    for (uint32_t f = 0; f < 8; ++f)
        ASSERT_TRUE(writer.AddBgra8("img" + std::to_string(f), w, h, f, bgra, &error)) << error;
    std::string path = TempPath("all.qim");
    ASSERT_TRUE(writer.Save(path, &error)) << error;
    for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        Loader loader;
        ASSERT_EQ(nullptr, loader->LoadEntry(path.c_str(), ("IMG" + std::to_string(f)).c_str(), nullptr));
        int lw = 0, lh = 0, pitch = 0;
        BYTE* px = nullptr;
        loader->GetSize(&lw, &lh);
        loader->GetPixels(&px, &pitch);
        ASSERT_EQ(static_cast<int>(w), lw);
        ASSERT_EQ(static_cast<int>(h), lh);
        EXPECT_EQ(static_cast<int>(w * 4), pitch);
        int worst = 0;
        for (size_t i = 0; i < bgra.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(px[i]) - bgra[i]));
        // The float layout truncates (value × 255): at most one step off.
        EXPECT_LE(worst, (f & 3) == 3 ? 1 : 0);
    }
    std::remove(path.c_str());
}

TEST(QimTest, NamesAreFoundInLowerCaseOnly) {
    std::vector<uint8_t> px = {0x0F, 0xF0}; // one 16-bit pixel
    qim::CQimWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddEntry("cloud", 1, 1, 0, px, &error)) << error;
    std::vector<uint8_t> bytes = writer.Bytes();
    // An entry stored as "Cloud" (the writer refuses it; patch it in).
    std::vector<uint8_t> upper = bytes;
    upper[8] = 'C';
    std::string a = TempPath("lower.qim"), b = TempPath("upper.qim");
    WriteFile(a, bytes);
    WriteFile(b, upper);
    Loader l1, l2;
    EXPECT_EQ(nullptr, l1->LoadEntry(a.c_str(), "Cloud", nullptr));
    EXPECT_STREQ("Can't Load QIM File", l2->LoadEntry(b.c_str(), "Cloud", nullptr));
    // Format 0 pixel 0xF00F: blue and alpha full.
    BYTE* p = nullptr;
    l1->GetPixels(&p, nullptr);
    uint32_t argb;
    std::memcpy(&argb, p, 4);
    EXPECT_EQ(0xFF0000FFu, argb);
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(QimTest, SixteenBitChannelsScaleDown) {
    const uint16_t px[4] = {257, 65535, 0, 65535};
    Loader l;
    BYTE out[4] = {};
    void* target = out;
    l->ConvertPixels(1, 1, 2, px, 1, &target, nullptr);
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(255, out[1]);
    EXPECT_EQ(0, out[2]);
}

TEST(QimTest, LzssReferenceIntoTheZeroRing) {
    const BYTE stream[] = {0x00, 0xF0, 0xF0}; // flags: reference; position 4080, length 3
    BYTE out[3] = {1, 1, 1};
    BYTE* p = out;
    EXPECT_EQ(1, DecodeLzss(stream, sizeof stream, &p, 3, nullptr));
    EXPECT_EQ(0, out[0] | out[1] | out[2]);
    // A stream that runs out before the output is complete fails.
    BYTE more[8];
    BYTE* q = more;
    EXPECT_EQ(0, DecodeLzss(stream, sizeof stream, &q, 8, nullptr));
    EXPECT_EQ(0, DecodeLzss(stream, 2, &q, 3, nullptr)); // reference cut in half
    EXPECT_EQ(0, DecodeLzss(stream, sizeof stream, &q, 0, nullptr));
}

// The decoder as the format defines it, one item at a time: the model the
// decoder must match byte for byte.
int ModelLzss(const std::vector<BYTE>& stream, std::vector<BYTE>& out) {
    BYTE window[4096] = {};
    size_t at = 4080, in = 0, produced = 0;
    while (produced < out.size()) {
        if (in >= stream.size()) return 0;
        unsigned flags = stream[in++];
        for (int bit = 0; bit < 8 && produced < out.size(); ++bit, flags >>= 1) {
            if (flags & 1u) {
                if (in >= stream.size()) return 0;
                out[produced++] = window[at++ & 4095] = stream[in++];
                continue;
            }
            if (in + 1 >= stream.size()) return 0;
            const unsigned slot = stream[in] | ((stream[in + 1] & 0xF0u) << 4);
            const unsigned len = (stream[in + 1] & 0x0Fu) + 3;
            in += 2;
            for (unsigned k = 0; k < len && produced < out.size(); ++k)
                out[produced++] = window[at++ & 4095] = window[(slot + k) & 4095];
        }
    }
    return 1;
}

// Streams of every kind of item (literals, runs that overlap their own
// output, far references, references into the fresh window), whole and cut
// short, decoded into outputs of many sizes: the result and every byte are
// the model's.
TEST(QimTest, LzssMatchesTheModelOnEveryKindOfStream) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Case {
        size_t outputSize;
        int literalPercent;  // share of literal items
        bool nearReferences; // references mostly 1..20 bytes back
        bool cut;            // the stream loses its tail
    };
    const Case cases[] = {
        {1, 50, true, false},     {3, 0, false, false},      {17, 50, true, true},
        {4096, 30, true, false},  {4100, 10, false, false},  {9000, 60, true, false},
        {20000, 20, true, false}, {20000, 20, false, false}, {65600, 5, true, false},
        {30000, 40, true, true},  {5000, 100, false, false}, {12000, 0, true, false},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> stream;
        size_t made = 0, at = 4080;
        while (made < c.outputSize + 40) {
            BYTE flags = 0;
            const size_t flagAt = stream.size();
            stream.push_back(0);
            for (int bit = 0; bit < 8; ++bit) {
                if (static_cast<int>(next() % 100) < c.literalPercent) {
                    flags |= static_cast<BYTE>(1u << bit);
                    stream.push_back(static_cast<BYTE>(next()));
                    ++made;
                    ++at;
                } else {
                    const unsigned len = next() % 16;
                    const unsigned back = c.nearReferences ? 1 + next() % 20 : 1 + next() % 4096;
                    const unsigned slot = static_cast<unsigned>(at - back) & 4095;
                    stream.push_back(static_cast<BYTE>(slot));
                    stream.push_back(static_cast<BYTE>(((slot >> 4) & 0xF0) | len));
                    made += len + 3;
                    at += len + 3;
                }
            }
            stream[flagAt] = flags;
        }
        if (c.cut) stream.resize(stream.size() * 2 / 3);
        std::vector<BYTE> expected(c.outputSize, 0xEE), got(c.outputSize, 0xEE);
        const int modelResult = ModelLzss(stream, expected);
        BYTE* p = got.data();
        ASSERT_EQ(modelResult,
                  DecodeLzss(stream.data(), stream.size(), &p, static_cast<int>(c.outputSize), nullptr))
            << c.outputSize;
        if (modelResult == 1) {
            for (size_t i = 0; i < c.outputSize; ++i)
                ASSERT_EQ(expected[i], got[i]) << "byte " << i << " of " << c.outputSize;
        }
    }
}

TEST(QimTest, DitherValuesAndSixteenBitWrites) {
    Loader l;
    EXPECT_EQ(0 + 124, l->Dither565(128, 0, 0));
    EXPECT_EQ(4 + 124, l->Dither565(128, 1, 0));
    EXPECT_EQ(2 + 248, l->Dither565(255, 3, 3));
    EXPECT_EQ(14 + 241, l->Dither4444(255, 0, 3));
    EXPECT_EQ(12, l->Dither4444(0, 2, 3));

    // Grey 128 in R5G6B5 at (0, 0) and (1, 0).
    qim::CQimWriter writer;
    std::string error;
    std::vector<uint8_t> grey = {128, 128, 128, 255, 128, 128, 128, 255};
    ASSERT_TRUE(writer.AddBgra8("grey", 2, 1, 1, grey, &error)) << error;
    std::string path = TempPath("grey.qim");
    ASSERT_TRUE(writer.Save(path, &error));
    ASSERT_EQ(nullptr, l->LoadEntry(path.c_str(), "grey", nullptr));
    uint16_t out[2] = {};
    ASSERT_EQ(1, l->WriteToSurface(out, 4, D3DFMT_R5G6B5, nullptr));
    EXPECT_EQ((15u << 11) | (31u << 5) | 15u, out[0]);
    EXPECT_EQ((16u << 11) | (32u << 5) | 16u, out[1]);
    EXPECT_EQ(0, l->WriteToSurface(out, 4, D3DFMT_L8, nullptr));
    std::remove(path.c_str());
}

TEST(QimTest, BrokenArchivesFailWithoutReadingPastTheData) {
    qim::CQimWriter writer;
    std::string error;
    std::vector<uint8_t> bgra = Pixels(16, 16);
    ASSERT_TRUE(writer.AddBgra8("raw", 16, 16, 1, bgra, &error));
    ASSERT_TRUE(writer.AddBgra8("packed", 16, 16, 5, bgra, &error));
    const std::vector<uint8_t> good = writer.Bytes();
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const size_t second = 8 + 32 + 16 * 16 * 4; // header of "packed"
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* entry;
    };
    std::vector<Case> cases;
    cases.push_back({"not QIM", {'Q', 'I', 'X', 0, 0, 0, 0, 0}, "raw"});
    cases.push_back({"empty", {}, "raw"});
    cases.push_back({"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), "raw"});
    cases.push_back({"packed data cut", std::vector<uint8_t>(good.begin(), good.end() - 10), "packed"});
    {
        auto b = good;
        put32(b, 8 + 16, 0x10000); // width beyond any sane size
        cases.push_back({"huge width", b, "raw"});
    }
    {
        auto b = good;
        put32(b, 8 + 16, 0x40000001); // width × height × 4 wraps in 32 bits
        put32(b, 8 + 20, 4);
        cases.push_back({"overflowing size", b, "raw"});
    }
    {
        auto b = good;
        put32(b, second + 28, 4); // stream shorter than it must be
        cases.push_back({"short packed size", b, "packed"});
    }
    {
        auto b = good;
        put32(b, 8 + 24, 9); // no such format
        cases.push_back({"bad format", b, "raw"});
    }
    {
        auto b = good;
        std::memset(&b[8], 'r', 16); // a name filling all 16 bytes, no zero
        cases.push_back({"name without NUL", b, "rrrrrrrrrrrrrrrrrrrr"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TempPath("broken.qim");
        WriteFile(path, c.bytes);
        Loader l;
        EXPECT_STREQ("Can't Load QIM File", l->LoadEntry(path.c_str(), c.entry, nullptr));
        EXPECT_EQ(nullptr, l->pPixels);
        std::remove(path.c_str());
    }
    Loader missing;
    EXPECT_STREQ("Can't Load QIM File", missing->LoadEntry("/nonexistent/none.qim", "raw", nullptr));
}

std::vector<uint8_t> OneEntry(const char* name, uint32_t w, uint32_t h, uint32_t format, uint32_t size,
                              size_t dataBytes) {
    std::vector<uint8_t> b = {'Q', 'I', 'M', 0, 0, 0, 0, 0};
    b.resize(8 + 32, 0);
    std::strncpy(reinterpret_cast<char*>(&b[8]), name, 16);
    const uint32_t fields[4] = {w, h, format, size};
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 4; ++i)
            b[8 + 16 + f * 4 + i] = static_cast<uint8_t>(fields[f] >> (8 * i));
    for (size_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<uint8_t>(0x80 | (i % 64)));
    return b;
}

// A raw entry whose data falls short reads only its own bytes, the rest as
// zero; but nothing is allocated for an image the file cannot account for.
TEST(QimTest, ShortRawDataReadsAsZeroWithinWhatTheFileHolds) {
    qim::CQimWriter writer;
    std::string error;
    std::vector<uint8_t> bgra = Pixels(16, 16);
    ASSERT_TRUE(writer.AddBgra8("raw", 16, 16, 1, bgra, &error));
    ASSERT_TRUE(writer.AddBgra8("next", 16, 16, 1, std::vector<uint8_t>(16 * 16 * 4, 0x55), &error));
    std::vector<uint8_t> stored = writer.Bytes();
    for (int i = 0; i < 4; ++i) // "raw" claims to hold 16 bytes
        stored[8 + 28 + i] = static_cast<uint8_t>(16u >> (8 * i));
    std::vector<uint8_t> cut = writer.Bytes();
    cut.resize(8 + 32 + 100); // the file ends 100 bytes into "raw"
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t present; // bytes of "raw" read from the file
    };
    const Case cases[] = {{"stored size smaller than the image", stored, 16}, {"file cut short", cut, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TempPath("short.qim");
        WriteFile(path, c.bytes);
        Loader l;
        ASSERT_EQ(nullptr, l->LoadEntry(path.c_str(), "raw", nullptr));
        ASSERT_EQ(16, l->nWidth);
        for (size_t i = 0; i < 16 * 16 * 4; ++i) {
            uint8_t want = i < c.present ? bgra[i] : 0; // never the next entry's 0x55
            ASSERT_EQ(want, l->pPixels[i]) << "byte " << i;
        }
        std::remove(path.c_str());
    }
}

TEST(QimTest, ClaimsTheDataCannotHoldAreRefusedBeforeAnyAllocation) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int decoded; // what ReadEntry reports without a buffer
    };
    const Case cases[] = {
        // 16384 × 16384 × 4 would be 1 GiB for 11 bytes of data.
        {"huge raw image, tiny file", OneEntry("big", 16384, 16384, 1, 1u << 30, 11), 0},
        {"huge raw image, tiny stored size", OneEntry("big", 16384, 16384, 1, 11, 4096), 0},
        // 11 stream bytes decode to at most 99.
        {"packed image beyond its stream", OneEntry("big", 5, 5, 5, 11, 11), 0},
        {"packed stored size beyond the file", OneEntry("big", 16384, 16384, 5, 0xFFFFFFFF, 11), 0},
        // Within the bounds: a tail of up to the present bytes or 64 KiB reads as zero.
        {"raw tail within 64 KiB", OneEntry("big", 128, 128, 1, 16, 16), 128 * 128 * 4},
        {"raw tail as long as the data", OneEntry("big", 256, 256, 1, 1u << 30, 128 * 1024), 256 * 256 * 4},
        {"raw tail longer than the data", OneEntry("big", 256, 256, 1, 1u << 30, 128 * 1024 - 1), 0},
        {"packed stream long enough", OneEntry("big", 5, 5, 5, 12, 12), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = TempPath("claims.qim");
        WriteFile(path, c.bytes);
        Loader l;
        int w = 0, h = 0, fmt = 0;
        EXPECT_EQ(c.decoded, l->ReadEntry(path.c_str(), "big", &w, &h, nullptr, &fmt, nullptr));
        if (c.decoded == 0) {
            EXPECT_STREQ("Can't Load QIM File", l->LoadEntry(path.c_str(), "big", nullptr));
        }
        std::remove(path.c_str());
    }
}

// Decoding storage is brought in whole before it is written; it still reads
// as zero, and storage too small to have pages of its own is left alone.
TEST(QimTest, StorageMadeResidentIsInWholeAndStillZero) {
    const long page = ::sysconf(_SC_PAGESIZE);
    for (size_t size : {size_t{1} << 20, size_t{3} << 20, size_t{1000}}) {
        d3d8core::PixelBytes bytes(size);
        MakeResident(bytes);
        if (size >= d3d8core::ZeroedAllocator<BYTE>::kMappedFrom) {
            std::vector<unsigned char> in((size + page - 1) / page);
            ASSERT_EQ(0, ::mincore(bytes.data(), size, in.data()));
            size_t resident = 0;
            for (unsigned char v : in)
                resident += v & 1;
            EXPECT_EQ(in.size(), resident) << size;
        }
        for (size_t i = 0; i < size; i += 997)
            ASSERT_EQ(0, bytes[i]) << size;
    }
}

TEST(QimTest, DecodedSizes) {
    Loader l;
    EXPECT_EQ(2 * 3 * 16, l->GetDecodedSize(2, 3, 7));
    EXPECT_EQ(0, l->GetDecodedSize(2, 3, 8));
    EXPECT_EQ(0, l->GetDecodedSize(QIM_MAX_SIDE + 1, 1, 1));
    EXPECT_TRUE(l->IsCompressed(4));
    EXPECT_FALSE(l->IsCompressed(3));
}

} // namespace
