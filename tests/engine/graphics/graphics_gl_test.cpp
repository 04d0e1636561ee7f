// Pixels on the OpenGL device under a display: a textured sprite from a QIM
// archive made by our writer, the multiply fade, and two window/full-screen
// rebuilds that leave pixels and states as they were.
#include "tests/engine/graphics/gl_fixture.h"

#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/object.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/texture.h"
#include "tools/qim/qim_writer.h"
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The 4 × 4 picture: every texel its own colour.
uint32_t Texel(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(x * 80) << 16 | static_cast<uint32_t>(y * 80) << 8 |
           static_cast<uint32_t>((x + y) % 2 ? 0xE0 : 0x20);
}

class GlGraphicsTest : public GlDeviceTest {
protected:
    GlGraphicsTest() : GlDeviceTest("graphics gl test") {}

    static void ExpectNear(uint32_t expected, uint32_t actual, int tolerance, const char* what) {
        for (int shift = 0; shift < 24; shift += 8) {
            int e = (expected >> shift) & 0xFF, a = (actual >> shift) & 0xFF;
            EXPECT_LE(std::abs(e - a), tolerance)
                << what << std::hex << " expected " << expected << " got " << actual;
        }
    }

    std::string MakeArchive() {
        std::vector<uint8_t> bgra;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint32_t c = Texel(x, y);
                bgra.insert(bgra.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 24)});
            }
        qim::CQimWriter writer;
        std::string error;
        EXPECT_TRUE(writer.AddBgra8("checker", 4, 4, 5, bgra, &error)) << error;
        std::string path = std::string(::testing::TempDir()) + "gl-" + std::to_string(::getpid()) + ".qim";
        EXPECT_TRUE(writer.Save(path, &error)) << error;
        return path;
    }

    // A frame: a grey background, the picture through a sprite at (100, 100)
    // and through the texture's own draw at (300, 100), 16 pixels a texel.
    void DrawFrame(CSprite* sprite, CTexture* texture) {
        ASSERT_EQ(1, BeginRender());
        ClearScreen(0xFF404040);
        sprite->Clear();
        RECT dst{100, 100, 164, 164}, src{0, 0, 4, 4};
        sprite->DrawRect(&dst, 0, &src, 0xFFFFFFFF, 1);
        sprite->Render();
        // The texture's own draw insets by half a texel: give it the texel
        // centres' span so it maps onto the same picture.
        RECT dst2{300, 100, 364, 164};
        SetTexelInset(0.0f);
        texture->DrawRect(&dst2, 0, &src, 0xFFFFFFFF, BLEND_NONE);
        SetTexelInset(0.5f);
        EndRender();
    }

    void CheckPicture(const std::vector<uint32_t>& px, int left, int top) {
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 4; ++tx) {
                int x = left + tx * 16 + 8, y = top + ty * 16 + 8;
                ExpectNear(Texel(tx, ty), px[y * 640 + x], 3, "texel centre");
            }
        ExpectNear(0xFF404040, px[(top - 1) * 640 + left], 0, "outside above");
        ExpectNear(0xFF404040, px[top * 640 + left - 1], 0, "outside left");
    }
};

TEST_F(GlGraphicsTest, SpriteFromAQimArchiveShowsItsTexels) {
    std::string path = MakeArchive();
    CTexture* texture = CreateTextureFromArchive(path.c_str(), "checker", 1, nullptr);
    ASSERT_TRUE(texture->IsValid());
    // Point sampling: each texel covers its 16 × 16 block exactly.
    for (int s = 0; s < 1; ++s) {
        SetTextureStageStateCached(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
        SetTextureStageStateCached(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
    }
    CSprite* sprite = CreateSprite(16, 1, BLEND_NONE);
    sprite->SetTexture(texture, 0);
    DrawFrame(sprite, texture);
    std::vector<uint32_t> px = ReadBack();
    CheckPicture(px, 100, 100);
    CheckPicture(px, 300, 100);
    // Block edges: the last pixel of a block still has its texel.
    ExpectNear(Texel(0, 0), px[115 * 640 + 115], 3, "block corner");
    ExpectNear(Texel(1, 1), px[116 * 640 + 116], 3, "next block");
    sprite->Release();
    texture->Release();
    std::remove(path.c_str());
}

TEST_F(GlGraphicsTest, MultiplyFadeWithBlackDarkensAndWithWhiteKeeps) {
    for (auto [colour, expected] : {std::pair<D3DCOLOR, uint32_t>{0xFF000000, 0xFF000000},
                                    std::pair<D3DCOLOR, uint32_t>{0xFFFFFFFF, 0xFF8040C0}}) {
        ASSERT_EQ(1, BeginRender());
        ClearScreen(0xFF8040C0);
        BeginFill2D(BLEND_MUL);
        RECT all{0, 0, 640, 480};
        FillRect2D(&all, colour);
        EndFill2D();
        EndRender();
        std::vector<uint32_t> px = ReadBack();
        ExpectNear(expected, px[0], 1, "top-left");
        ExpectNear(expected, px[240 * 640 + 320], 1, "centre");
        ExpectNear(expected, px[479 * 640 + 639], 1, "bottom-right");
    }
}

TEST_F(GlGraphicsTest, WindowModeSwitchTwiceGivesTheSamePixelsAndStates) {
    std::string path = MakeArchive();
    CTexture* texture = CreateTextureFromArchive(path.c_str(), "checker", 1, nullptr);
    CSprite* sprite = CreateSprite(16, 1, BLEND_NONE);
    sprite->SetTexture(texture, 0);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    DrawFrame(sprite, texture);
    std::vector<uint32_t> before = ReadBack();
    std::vector<DWORD> statesBefore;
    for (int i = 0; i < 256; ++i)
        statesBefore.push_back(GetCachedRenderState(i));
    for (int i = 0; i < 4 * 256; ++i)
        statesBefore.push_back(GetCachedTextureStageState(i / 256, i % 256));

    ToggleWindowMode();
    ToggleWindowMode();
    ASSERT_TRUE(texture->IsValid());
    EXPECT_EQ(1, IsWindowed());

    DrawFrame(sprite, texture);
    std::vector<uint32_t> after = ReadBack();
    std::vector<DWORD> statesAfter;
    for (int i = 0; i < 256; ++i)
        statesAfter.push_back(GetCachedRenderState(i));
    for (int i = 0; i < 4 * 256; ++i)
        statesAfter.push_back(GetCachedTextureStageState(i / 256, i % 256));
    EXPECT_EQ(statesBefore, statesAfter);
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) ++differing;
    EXPECT_EQ(0u, differing);
    CheckPicture(after, 100, 100);
    sprite->Release();
    texture->Release();
    std::remove(path.c_str());
}

} // namespace
