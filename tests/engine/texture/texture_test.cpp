// Textures on the recording device: creators, the halving loop, the backup
// that survives a reset, 2D draw geometry, and depth surfaces.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/texture/surface.h"
#include "engine/texture/texture.h"
#include "tests/engine/texture/texture_state.h"
#include "tools/qim/qim_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using graphicstest::GraphicsTest;

namespace {

struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

class TextureTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        Enable32BitTextures();
        ASSERT_EQ(1, Start());
    }
    // The device again, with 32- or 16-bit textures, and the free texture
    // memory given (0: plenty).
    bool Restart(bool bits32, UINT freeBytes) {
        Stop();
        if (bits32)
            Enable32BitTextures();
        else
            ResetGraphicsState();
        if (Start() != 1) return false;
        if (freeBytes) Rec()->SetAvailableTextureMem(freeBytes);
        return true;
    }
    std::string Archive(uint32_t w, uint32_t h, uint32_t format) {
        std::vector<uint8_t> bgra(w * h * 4);
        for (uint32_t i = 0; i < w * h; ++i) {
            bgra[i * 4] = static_cast<uint8_t>(i);
            bgra[i * 4 + 1] = static_cast<uint8_t>(i >> 8);
            bgra[i * 4 + 2] = 0x40;
            bgra[i * 4 + 3] = 0xFF;
        }
        qim::CQimWriter writer;
        std::string error;
        EXPECT_TRUE(writer.AddBgra8("pic", w, h, format, bgra, &error)) << error;
        std::string path = std::string(::testing::TempDir()) + "tex-" + std::to_string(::getpid()) + ".qim";
        EXPECT_TRUE(writer.Save(path, &error)) << error;
        return path;
    }
};

TEST_F(TextureTest, ArchiveTextureHoldsTheImagePixels) {
    std::string path = Archive(40, 30, 5);
    const int before = GetVramUse();
    CTexture* t = CreateTextureFromArchive(path.c_str(), "PIC", 1, nullptr);
    ASSERT_TRUE(t->IsValid());
    EXPECT_EQ(40, t->GetImageWidth());
    EXPECT_EQ(30, t->GetImageHeight());
    EXPECT_EQ(D3DFMT_A8R8G8B8, t->GetFormat());
    EXPECT_FLOAT_EQ(1.0f / 40, t->GetInvImageWidth());
    const auto* level = d3d8record::RecordDevice::TexturePixels(t->GetD3DTexture(), 0);
    ASSERT_NE(nullptr, level);
    ASSERT_GE(level->width, 40u);
    // Pixel (5, 2): index 85, same size so no stretching.
    ASSERT_EQ(40u, level->width);
    uint32_t px;
    std::memcpy(&px, &level->bits[2 * level->pitch + 5 * 4], 4);
    EXPECT_EQ(0xFF400055u, px);
    EXPECT_EQ(40 * 30 * 4, GetVramUse() - before);
    t->Release();
    std::remove(path.c_str());
}

// An entry decoded ahead on the preparation thread makes the same texture as
// one decoded as it is created: whole images and those the free memory
// halves, raw and packed, with and without alpha, 32- and 16-bit textures,
// and entries that cannot be had.
TEST_F(TextureTest, PreparedEntriesMakeTheTexturesDecodedOnTheSpot) {
    struct Case {
        const char* name;
        uint32_t w, h, format;
        int bAlpha;
        bool bits32;
        UINT freeBytes; // 0: plenty
        const char* entry;
    };
    const Case cases[] = {
        {"packed, whole", 64, 32, 5, 1, true, 0, "pic"},
        {"raw, rounded up", 40, 30, 1, 1, true, 0, "pic"},
        {"no alpha", 64, 64, 5, 0, true, 0, "PIC"},
        {"16-bit, dithered", 64, 32, 5, 1, false, 0, "pic"},
        {"16-bit, no alpha", 64, 32, 1, 0, false, 0, "pic"},
        {"halved by the free memory", 1024, 1024, 5, 1, true, 9u << 19, "pic"},
        {"no such entry", 16, 16, 5, 1, true, 0, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Restart(c.bits32, c.freeBytes));
        const std::string path = Archive(c.w, c.h, c.format);
        CTexture* here = CreateTextureFromArchive(path.c_str(), c.entry, c.bAlpha, nullptr);
        const texturetest::TextureState expected = texturetest::StateOf(here);
        here->Release();
        PrepareArchiveTexture(path.c_str(), c.entry, c.bAlpha);
        EXPECT_EQ(1, CountPreparedTextures(path.c_str(), c.entry, c.bAlpha));
        CTexture* ahead = CreateTextureFromArchive(path.c_str(), c.entry, c.bAlpha, nullptr);
        EXPECT_EQ(0, CountPreparedTextures(path.c_str(), c.entry, c.bAlpha));
        EXPECT_TRUE(texturetest::StateOf(ahead) == expected);
        EXPECT_EQ(expected.valid, std::string(c.entry) != "other");
        ahead->Release();
        std::remove(path.c_str());
    }
}

// A creation whose entry the preparation thread is making waits for it and
// takes it; one whose entry the thread has not started on decodes it itself
// and takes it off the thread's list. Either way the texture is the same.
TEST_F(TextureTest, ACreationWaitsForAnEntryBeingMadeAndDecodesOneNotStarted) {
    std::vector<uint8_t> bgra(64 * 32 * 4);
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = static_cast<uint8_t>(i * 7);
    qim::CQimWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddBgra8("first", 64, 32, 5, bgra, &error)) << error;
    ASSERT_TRUE(writer.AddBgra8("second", 32, 64, 5, bgra, &error)) << error;
    const std::string path =
        std::string(::testing::TempDir()) + "tex-two-" + std::to_string(::getpid()) + ".qim";
    ASSERT_TRUE(writer.Save(path, &error)) << error;
    texturetest::TextureState expected[2];
    const char* names[2] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        CTexture* here = CreateTextureFromArchive(path.c_str(), names[i], 1, nullptr);
        expected[i] = texturetest::StateOf(here);
        here->Release();
    }

    HoldTexturePreparation();
    PrepareArchiveTexture(path.c_str(), "first", 1);
    WaitUntilTexturePreparationHeld(); // started on the first
    PrepareArchiveTexture(path.c_str(), "second", 1);
    const int waits = CountPreparationWaits(), taken = CountPreparedTexturesTaken();
    CTexture* second = CreateTextureFromArchive(path.c_str(), "second", 1, nullptr);
    EXPECT_EQ(taken, CountPreparedTexturesTaken());
    EXPECT_EQ(0, CountPreparedTextures(path.c_str(), "second", 1));
    CTexture* first = CreateTextureFromArchive(path.c_str(), "first", 1, nullptr);
    EXPECT_EQ(waits + 1, CountPreparationWaits());
    EXPECT_EQ(taken + 1, CountPreparedTexturesTaken());
    EXPECT_TRUE(texturetest::StateOf(first) == expected[0]);
    EXPECT_TRUE(texturetest::StateOf(second) == expected[1]);
    first->Release();
    second->Release();

    // What nobody takes is dropped.
    HoldTexturePreparation();
    PrepareArchiveTexture(path.c_str(), "first", 1);
    PrepareArchiveTexture(path.c_str(), "first", 1);
    EXPECT_EQ(2, CountPreparedTextures(path.c_str(), "first", 1));
    DropPreparedTextures();
    EXPECT_EQ(0, CountPreparedTextures(path.c_str(), "first", 1));
    std::remove(path.c_str());
}

TEST_F(TextureTest, MissingInputLeavesAnInvalidTexture) {
    CTexture* a = CreateTextureFromArchive("/nonexistent.qim", "pic", 1, nullptr);
    CTexture* b = CreateTextureFromFile("data\\no-such-picture.png", 0, 0, nullptr);
    EXPECT_FALSE(a->IsValid());
    EXPECT_FALSE(b->IsValid());
    EXPECT_EQ(nullptr, a->GetD3DTexture());
    // Drawing an invalid texture draws nothing.
    RECT r{0, 0, 8, 8};
    BeginRender();
    Rec()->ClearLog();
    a->DrawRect(&r, 0, &r, 0xFFFFFFFF, BLEND_NORMAL);
    EndRender();
    EXPECT_TRUE(Rec()->Draws().empty());
    a->Release();
    b->Release();
}

TEST_F(TextureTest, HalvingFollowsTheFreeMemory) {
    // The estimate (size × 1.1) must stay below the free memory in whole
    // megabytes; below 1 MB nothing fits however small.
    struct Case {
        UINT freeBytes;
        int request;
        int size; // expected side, 0: nothing fits
    };
    const Case cases[] = {
        {256u << 20, 1024, 1024}, {9u << 19, 1024, 512}, {3u << 19, 512, 256}, {1u << 19, 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        Rec()->SetAvailableTextureMem(c.freeBytes);
        CTexture* t = CreateBlankTexture(c.request, c.request, 1, nullptr);
        EXPECT_EQ(c.size != 0, t->IsValid() != 0);
        if (c.size) {
            EXPECT_EQ(c.size, t->GetWidth());
            EXPECT_EQ(c.size, t->GetHeight());
            EXPECT_EQ(c.request, t->GetImageWidth()); // coordinates stay in image pixels
        }
        t->Release();
    }
}

TEST_F(TextureTest, BlankTexturesStartTransparentBlack) {
    CTexture* t = CreateBlankTexture(32, 8, 1, nullptr);
    ASSERT_TRUE(t->IsValid());
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(1, t->Lock(&bits, &pitch));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32 * 4; ++x)
            ASSERT_EQ(0, static_cast<BYTE*>(bits)[y * pitch + x]);
    t->Unlock();
    const auto* level = d3d8record::RecordDevice::TexturePixels(t->GetD3DTexture(), 0);
    for (BYTE b : level->bits)
        ASSERT_EQ(0, b);
    t->Release();
}

TEST_F(TextureTest, ContentsSurviveAForcedReset) {
    CTexture* t = CreateBlankTexture(4, 4, 1, nullptr);
    ASSERT_EQ(1, t->Fill(0xFF806040));
    t->UpdateFromBackup();
    RestoreDevice(1);
    ASSERT_TRUE(t->IsValid());
    const auto* level = d3d8record::RecordDevice::TexturePixels(t->GetD3DTexture(), 0);
    uint32_t px;
    std::memcpy(&px, level->bits.data(), 4);
    EXPECT_EQ(0xFF806040u, px);
    // Grey fills every byte, alpha included.
    t->Fill(0xFF808080);
    void* bits = nullptr;
    t->Lock(&bits, nullptr);
    std::memcpy(&px, bits, 4);
    t->Unlock();
    EXPECT_EQ(0x80808080u, px);
    t->Release();
}

TEST_F(TextureTest, DrawGeometryInsetsTexelsAndOffsetsPixels) {
    CTexture* t = CreateBlankTexture(32, 32, 1, nullptr);
    RECT r{0, 0, 32, 32};
    ASSERT_EQ(1, BeginRender());
    Rec()->ClearLog();
    t->DrawRect(&r, 32768, &r, 0xFF112233, BLEND_ADD);
    int corners[8] = {0, 0, 10, 0, 10, 10, 0, 10};
    t->DrawQuad(corners, 0, &r, 0xFFFFFFFF, BLEND_NORMAL);
    t->DrawRectRotated(&r, 0, &r, 0x4000, 0xFFFFFFFF, BLEND_NORMAL);
    EndRender();
    const auto& draws = Rec()->Draws();
    ASSERT_EQ(3u, draws.size());
    const auto& d = draws[0];
    EXPECT_EQ(D3DPT_TRIANGLEFAN, d.type);
    EXPECT_EQ(0x144u, d.vertexShader);
    EXPECT_EQ(t->GetD3DTexture(), d.textures[0]);
    EXPECT_EQ(D3DBLEND_ONE, d.renderStates[D3DRS_DESTBLEND]);
    auto v0 = d.Vertex<TexturedVertex>(0), v2 = d.Vertex<TexturedVertex>(2);
    EXPECT_FLOAT_EQ(-0.5f, v0.x);
    EXPECT_FLOAT_EQ(31.5f, v2.y);
    EXPECT_FLOAT_EQ(0.5f, v0.z);
    EXPECT_FLOAT_EQ(0.5f / 32, v0.u);
    EXPECT_FLOAT_EQ(31.5f / 32, v2.v);
    EXPECT_EQ(0xFF112233u, v0.colour);
    EXPECT_FLOAT_EQ(9.5f, draws[1].Vertex<TexturedVertex>(2).x);
    // A quarter turn about the centre (16, 16): the top-left corner goes to the top-right.
    auto rv = draws[2].Vertex<TexturedVertex>(0);
    EXPECT_NEAR(32.5f, rv.x, 1e-3);
    EXPECT_NEAR(-0.5f, rv.y, 1e-3);
    t->Release();
}

TEST_F(TextureTest, SaveBmpPadsRows) {
    CTexture* t = CreateBlankTexture(2, 2, 1, nullptr);
    t->Fill(0xFF0000FF);
    std::string path = std::string(::testing::TempDir()) + "tex-" + std::to_string(::getpid()) + ".bmp";
    ASSERT_EQ(1, t->SaveBMP(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(54u + 2 * 8, bytes.size());
    EXPECT_EQ(static_cast<char>(0xFF), bytes[54]); // blue first
    EXPECT_EQ(0, bytes[54 + 6]);                   // padding
    t->Release();
    std::remove(path.c_str());
}

TEST_F(TextureTest, DepthBufferCountsItsMemoryAndComesBackAfterReset) {
    int before = GetVramUse();
    CSurface* s = CreateDepthBuffer(640, 480, nullptr);
    ASSERT_TRUE(s->IsValid());
    EXPECT_EQ(before + 614400, GetVramUse());
    EXPECT_EQ(0, s->SetAsRenderTarget());
    EXPECT_EQ(1, s->SetDepthStencil());
    RestoreDevice(1);
    EXPECT_TRUE(s->IsValid());
    EXPECT_EQ(s, GetDepthStencilRecord());
    s->Release();
    EXPECT_EQ(before, GetVramUse());
    EXPECT_EQ(nullptr, GetDepthStencilRecord());
}

TEST_F(TextureTest, CopyRectanglesAreClippedToTheDestination) {
    int x = -3, y = 2;
    RECT src{10, 10, 30, 30};
    ASSERT_TRUE(ClipCopyRect(&x, &y, &src, 16, 16));
    EXPECT_EQ(0, x);
    EXPECT_EQ(13, src.left);
    EXPECT_EQ(29, src.right);  // 16 wide from x 0
    EXPECT_EQ(24, src.bottom); // 14 rows from y 2
    int x2 = 20, y2 = 0;
    RECT none{0, 0, 4, 4};
    EXPECT_FALSE(ClipCopyRect(&x2, &y2, &none, 16, 16));
}

} // namespace

namespace {

// A 24-bit BMP of w × h pixels, bottom row first, each pixel (x, y) coloured
// from its position.
std::vector<char> Bmp(int w, int h) {
    int row = (w * 3 + 3) & ~3;
    std::vector<char> b(54 + row * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = &b[54 + (h - 1 - y) * row + x * 3];
            p[0] = static_cast<char>(x * 10), p[1] = static_cast<char>(y * 10), p[2] = 0x55;
        }
    return b;
}

TEST_F(TextureTest, FileTextureFromAProgramPath) {
    // "DATA\Pic.BMP" finds data/pic.bmp beside the program (the working
    // folder the loaders enter).
    EnterAppFolder();
    ::mkdir("data", 0755);
    {
        std::vector<char> bmp = Bmp(6, 5);
        std::ofstream out("data/graphics-test-pic.bmp", std::ios::binary);
        out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
    }
    CTexture* t = CreateTextureFromFile("DATA\\Graphics-Test-Pic.BMP", 0, 0, nullptr);
    ASSERT_TRUE(t->IsValid());
    EXPECT_EQ(6, t->GetImageWidth());
    EXPECT_EQ(5, t->GetImageHeight());
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(1, t->Lock(&bits, &pitch));
    uint32_t px;
    std::memcpy(&px, static_cast<BYTE*>(bits) + 4 * pitch + 3 * 4, 4);
    t->Unlock();
    EXPECT_EQ(0xFF55281Eu, px); // (3, 4): blue 30, green 40
    t->Release();
    std::remove("data/graphics-test-pic.bmp");
}

// A 32-bit TGA of w × h pixels, top row first: pixel (x, y) is blue x * 16,
// green y * 16, red 0x55 and alpha 0x80 + x, except pixel (1, 1), which is
// opaque white (the colour key the cases use).
std::vector<char> Tga(int w, int h) {
    std::vector<char> b(18 + static_cast<size_t>(w) * h * 4, 0);
    b[2] = 2; // true colour, uncompressed
    b[12] = static_cast<char>(w), b[13] = static_cast<char>(w >> 8);
    b[14] = static_cast<char>(h), b[15] = static_cast<char>(h >> 8);
    b[16] = 32;
    b[17] = 0x28; // 8 alpha bits, top row first
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = &b[18 + (static_cast<size_t>(y) * w + x) * 4];
            const bool white = x == 1 && y == 1;
            p[0] = static_cast<char>(white ? 0xFF : x * 16), p[1] = static_cast<char>(white ? 0xFF : y * 16);
            p[2] = static_cast<char>(white ? 0xFF : 0x55), p[3] = static_cast<char>(white ? 0xFF : 0x80 + x);
        }
    return b;
}

void WriteFile(const char* path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file decoded ahead on the preparation thread makes the same texture as
// one decoded as it is created: pictures with and without alpha, a colour
// key, 32- and 16-bit textures, one the free memory halves, and files that
// are missing or broken.
TEST_F(TextureTest, PreparedFilesMakeTheTexturesDecodedOnTheSpot) {
    struct Case {
        const char* name;
        const char* file; // written into data/ before the creations; null: none
        int w, h;
        D3DCOLOR colourKey;
        int bAlpha;
        bool bits32;
        UINT freeBytes; // 0: plenty
        bool valid;
    };
    const Case cases[] = {
        {"TGA with alpha", "tga", 5, 4, 0, 1, true, 0, true},
        {"BMP, no alpha", "bmp", 6, 5, 0, 0, true, 0, true},
        {"colour key", "tga", 5, 4, 0xFFFFFFFFu, 1, true, 0, true},
        {"16-bit", "tga", 5, 4, 0, 1, false, 0, true},
        {"16-bit, no alpha", "bmp", 6, 5, 0, 0, false, 0, true},
        {"halved by the free memory", "bmp", 600, 500, 0, 0, true, 2u << 20, true},
        {"missing", nullptr, 0, 0, 0, 1, true, 0, false},
        {"broken", "broken", 0, 0, 0, 1, true, 0, false},
    };
    EnterAppFolder();
    ::mkdir("data", 0755);
    const char* path = "data/prepared-file-test.pic";
    const char* name = "DATA\\Prepared-File-Test.pic";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Restart(c.bits32, c.freeBytes));
        std::remove(path);
        if (c.file) {
            const std::string kind = c.file;
            WriteFile(path, kind == "tga"   ? Tga(c.w, c.h)
                            : kind == "bmp" ? Bmp(c.w, c.h)
                                            : std::vector<char>{'B', 'M', 1, 2, 3});
        }
        CTexture* here = CreateTextureFromFile(name, c.colourKey, c.bAlpha, nullptr);
        const texturetest::TextureState expected = texturetest::StateOf(here);
        here->Release();
        EXPECT_EQ(c.valid, expected.valid != 0);
        if (c.freeBytes) {
            EXPECT_LT(expected.width, 1024); // the whole picture would not fit
        }

        const int taken = CountPreparedFileTexturesTaken();
        PrepareFileTexture(name, c.colourKey, c.bAlpha);
        EXPECT_EQ(1, CountPreparedFileTextures(name, c.colourKey, c.bAlpha));
        FinishTexturePreparation();
        std::remove(path); // what the creation takes was read ahead
        CTexture* ahead = CreateTextureFromFile(name, c.colourKey, c.bAlpha, nullptr);
        EXPECT_EQ(0, CountPreparedFileTextures(name, c.colourKey, c.bAlpha));
        EXPECT_EQ(taken + 1, CountPreparedFileTexturesTaken());
        EXPECT_TRUE(texturetest::StateOf(ahead) == expected);
        ahead->Release();
    }
}

// Images offered for a name wait for its creations in turn; those nobody
// takes are let go, newest first, down to the number asked for.
TEST_F(TextureTest, OfferedFileImagesAreTakenInTurnOrTrimmed) {
    EnterAppFolder();
    ::mkdir("data", 0755);
    const char* path = "data/offered-file-test.bmp";
    const char* name = "data\\offered-file-test.bmp";
    WriteFile(path, Bmp(6, 5));
    const std::string full = FullProgramPath(name);
    PreparedFileImage found = DecodeFileImage(full, 0, GetNormalTextureFormat());
    ASSERT_TRUE(found.bFound && found.bUsable);
    std::remove(path);
    OfferFileTexture(name, 0, 0, std::move(found));
    OfferFileTexture(name, 0, 0, DecodeFileImage(full, 0, GetNormalTextureFormat())); // missing now
    EXPECT_EQ(2, CountPreparedFileTextures(name, 0, 0));
    CTexture* first = CreateTextureFromFile(name, 0, 0, nullptr);
    EXPECT_TRUE(first->IsValid());
    EXPECT_EQ(6, first->GetImageWidth());
    CTexture* second = CreateTextureFromFile(name, 0, 0, nullptr);
    EXPECT_FALSE(second->IsValid());
    first->Release();
    second->Release();

    for (int i = 0; i < 3; ++i)
        OfferFileTexture(name, 0, 0, PreparedFileImage{});
    TrimPreparedFileTextures(name, 0, 0, 1);
    EXPECT_EQ(1, CountPreparedFileTextures(name, 0, 0));
    TrimPreparedFileTextures(name, 0, 0, 0);
    EXPECT_EQ(0, CountPreparedFileTextures(name, 0, 0));
}

// A released texture lets its large pixel blocks go on the preparation
// thread only when nothing else holds its device textures: one still held
// keeps its pixels whole.
TEST_F(TextureTest, ReleasedPixelsGoOnlyWhenNothingElseHoldsThem) {
    const std::string path = Archive(512, 512, 1);
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        CTexture* t = CreateTextureFromArchive(path.c_str(), "pic", 1, nullptr);
        ASSERT_TRUE(t->IsValid());
        const texturetest::TextureState before = texturetest::StateOf(t);
        ASSERT_GE(before.video.size(), 512u * 512u * 4u);
        IDirect3DTexture8* video = t->GetD3DTexture();
        IDirect3DTexture8* backup = t->pBackup;
        if (held) {
            video->AddRef();
            backup->AddRef();
        }
        t->Release();
        FinishTexturePreparation();
        if (held) {
            const auto* v = d3d8record::RecordDevice::TexturePixels(video, 0);
            const auto* b = d3d8record::RecordDevice::TexturePixels(backup, 0);
            ASSERT_NE(nullptr, v);
            ASSERT_NE(nullptr, b);
            EXPECT_TRUE(std::equal(v->bits.begin(), v->bits.end(), before.video.begin(), before.video.end()));
            EXPECT_TRUE(
                std::equal(b->bits.begin(), b->bits.end(), before.backup.begin(), before.backup.end()));
            video->Release();
            backup->Release();
        }
    }
    std::remove(path.c_str());
}

} // namespace
