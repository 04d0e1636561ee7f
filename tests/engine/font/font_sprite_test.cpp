// The font sprite and the GDI font's engine targets on the recording device.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/font/font.h"
#include "engine/font/font_sprite.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/surface.h"
#include "engine/texture/texture.h"
#include "gdi/cp932.h"
#include "win32/paths.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using graphicstest::GraphicsTest;

namespace {

// "ＭＳ ゴシック" in CP932.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

// The vertex of a two-stage sprite.
struct GlyphVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u0, v0, u1, v1;
};

class FontSpriteTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        Enable32BitTextures();
        EnterAppFolder();
        logName_ = "font_sprite_test_" + std::to_string(::getpid()) + ".log";
        SetLogFile(logName_.c_str());
    }
    void TearDown() override {
        if (started_) Stop();
        std::error_code ec;
        std::filesystem::remove(Win32PathToNative(GetLogPath()), ec);
        SetLogFile("");
        GraphicsTest::TearDown();
    }
    static std::string LogText() {
        std::ifstream f(Win32PathToNative(GetLogPath()), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void StartWithMaxTexture(DWORD side) {
        d3d8record::GetSettings().caps.MaxTextureWidth = side;
        d3d8record::GetSettings().caps.MaxTextureHeight = side;
        ASSERT_EQ(1, Start());
    }
    CFontSprite* Make(const std::string& utf8) {
        CFontBuffer* buffer = CreateFontBuffer(Utf8ToCp932(utf8).c_str());
        return CreateFontSprite(buffer, 256, true, kMsGothic, 20, false, nullptr);
    }
    // The glyph quads of the last Render, one first vertex each.
    std::string logName_;

    std::vector<GlyphVertex> Rendered(CFontSprite* fs) {
        Rec()->ClearLog();
        BeginRender();
        fs->Render();
        EndRender();
        std::vector<GlyphVertex> quads;
        for (const auto& d : Rec()->Draws())
            for (UINT i = 0; i < d.primitiveCount; i += 2)
                quads.push_back(d.Vertex<GlyphVertex>(i * 3));
        return quads;
    }
    int Code(const char* utf8) {
        std::string s = Utf8ToCp932(utf8);
        return s.size() == 1 ? static_cast<unsigned char>(s[0])
                             : static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
    }
};

} // namespace

TEST_F(FontSpriteTest, TheGamesBufferFitsOneSheetWithEveryGlyphInItsCell) {
    StartWithMaxTexture(4096);
    // The game's list: its own 257 kanji, then digits, letters and kana.
    const std::string& all = GetAllCharactersList();
    std::string list = all.substr(all.find("\x98\x9F"), 257 * 2) + Utf8ToCp932("あA１");
    CFontBuffer* buffer = CreateFontBuffer(list.c_str());
    buffer->AddDigits();
    buffer->AddAlphabet();
    buffer->AddKana();
    buffer->Compact();
    ASSERT_EQ(buffer->GetLength(), 1106);
    CFontSprite* fs = CreateFontSprite(buffer, 256, true, kMsGothic, 20, false, nullptr);
    EXPECT_EQ(fs->nSheets, 1);
    EXPECT_NE(LogText().find("シートサイズ [1024x1024] /  {\n\t○ CreateFont"), std::string::npos);
    EXPECT_NE(LogText().find("} シート数 1 / "), std::string::npos);
    EXPECT_EQ(fs->nSheetWidth, 1024);
    EXPECT_EQ(fs->nSheetHeight, 1024);
    EXPECT_EQ(fs->nRows, 46);
    int size = 0;
    fs->GetFontSize(&size);
    EXPECT_EQ(size, 20);
    // The font is gone; the sheet texture is held by its sprite alone.
    EXPECT_EQ(GetFamilyList(FAMILY_FONT).GetCount(), 0);
    EXPECT_EQ(fs->pSheetTextures[0], nullptr);
    ASSERT_NE(fs->pSheetSprites[0], nullptr);
    CTexture* sheet = fs->pSheetSprites[0]->pTextures[0];
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nRefCount, 1);
    EXPECT_EQ(sheet->GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(fs->pSheetSprites[0]->nFormat, 2);
    EXPECT_EQ(fs->pSheetSprites[0]->nCapacity, 512u);

    int glyphs = 0;
    for (const FontGlyph& g : fs->glyphs)
        glyphs += g.nSheet == 0;
    EXPECT_EQ(glyphs, 612);
    EXPECT_EQ(fs->glyphs[fs->CodeToIndex(0x8140)].nSheet, -1);

    // The sheet's own pixels: white glyphs with grey-table alpha, each
    // inside its cell's inner part, transparent black elsewhere.
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(sheet->Lock(&bits, &pitch));
    auto texel = [&](int x, int y) { return static_cast<const DWORD*>(bits)[y * (pitch / 4) + x]; };
    for (const char* ch : {"A", "あ", "１"}) {
        SCOPED_TRACE(ch);
        const FontGlyph& g = fs->glyphs[fs->CodeToIndex(Code(ch))];
        ASSERT_EQ(g.nSheet, 0);
        int ink = 0;
        for (int y = g.nTop; y < g.nBottom; ++y)
            for (int x = g.nLeft; x < g.nRight; ++x) {
                DWORD t = texel(x, y);
                bool inner = x > g.nLeft && x < g.nRight - 1 && y > g.nTop && y < g.nBottom - 1;
                if (!inner) {
                    EXPECT_EQ(t, 0u) << x << "," << y;
                    continue;
                }
                if (t == 0) continue;
                EXPECT_EQ(t & 0xFFFFFF, 0xFFFFFFu);
                int alpha = static_cast<int>(t >> 24), level = 0;
                while (level < 16 && g_FontGreyTable[level] != alpha)
                    ++level;
                EXPECT_EQ(g_FontGreyTable[level], alpha);
                ink += alpha > 0;
            }
        EXPECT_GT(ink, 15);
    }
    sheet->Unlock();
}

TEST_F(FontSpriteTest, TextQueuesAQuadPerGlyphAtItsAdvance) {
    StartWithMaxTexture(4096);
    CFontSprite* fs = Make("abcあ");
    ASSERT_EQ(fs->nSheets, 1);
    const FontGlyph& a = fs->glyphs[fs->CodeToIndex('a')];
    const FontGlyph& c = fs->glyphs[fs->CodeToIndex('c')];
    const FontGlyph& hira = fs->glyphs[fs->CodeToIndex(Code("あ"))];

    fs->Clear();
    // a, b, a space, c, a full-width space, あ and a letter the sheets lack.
    fs->DrawText(Utf8ToCp932("ab c　あx").c_str(), 100, 50, 0, 0xFF00FF00);
    auto quads = Rendered(fs);
    ASSERT_EQ(quads.size(), 4u);
    // Vertices sit half a pixel up and left of the pixel edges.
    EXPECT_FLOAT_EQ(quads[0].x, 100.0f + a.nA - 0.5f);
    EXPECT_FLOAT_EQ(quads[0].y, 50.0f - 0.5f);
    EXPECT_FLOAT_EQ(quads[2].x, 100.0f + 50 + c.nA - 0.5f); // two letters and a half-size space
    EXPECT_FLOAT_EQ(quads[3].x, 100.0f + 90 + hira.nA - 0.5f);
    EXPECT_EQ(quads[0].diffuse, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(quads[0].u0, a.nLeft / 1024.0f * (1024.0f / fs->nSheetWidth));

    fs->Clear();
    fs->DrawTextProportional("acx", 0, 0, 0, 0xFFFFFFFF);
    quads = Rendered(fs);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FLOAT_EQ(quads[0].x, -0.5f);
    EXPECT_FLOAT_EQ(quads[1].x, a.nB + 1.0f - 0.5f);

    struct Case {
        const char* text;
        int fixed, proportional;
    } cases[] = {
        {"a\na", 20, a.nB + 1}, {"ab c", 70, -1}, {"\t", 80, 80}, {"x", 20, 20}, {"", 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(fs->GetTextWidth(k.text), k.fixed);
        if (k.proportional >= 0) {
            EXPECT_EQ(fs->GetTextWidthProportional(k.text), k.proportional);
        }
    }

    // Clear empties the batches; nothing more is drawn.
    fs->Clear();
    EXPECT_TRUE(Rendered(fs).empty());
}

TEST_F(FontSpriteTest, SingleCharactersAndTheirMetrics) {
    StartWithMaxTexture(4096);
    CFontSprite* fs = Make("aあ");
    RECT dest{10, 10, 40, 40};
    int points[8] = {0, 0, 30, 0, 30, 30, 0, 30};
    fs->Clear();
    EXPECT_EQ(fs->DrawChar("a", dest, 0, 0xFFFFFFFF), 1);
    EXPECT_EQ(fs->DrawChar("\x82\xA0", dest, 0, 0xFFFFFFFF), 2);
    EXPECT_EQ(fs->DrawCharRotated("a", dest, 0, 0xFFFFFFFF, 0x4000, 15, 15), 1);
    EXPECT_EQ(fs->DrawCharQuad("a", points, 0, 0xFFFFFFFF), 1);
    EXPECT_EQ(fs->DrawChar("z", dest, 0, 0xFFFFFFFF), 1); // no glyph: nothing drawn, length still given
    EXPECT_EQ(fs->DrawChar("\x01", dest, 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(fs->DrawChar("", dest, 0, 0xFFFFFFFF), 0);
    auto quads = Rendered(fs);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[0].x, 9.5f);

    int A = -1, B = -1, C = -1;
    EXPECT_TRUE(fs->GetCharABC("a", &A, &B, &C));
    const FontGlyph& g = fs->glyphs[fs->CodeToIndex('a')];
    EXPECT_EQ(A, g.nA);
    EXPECT_EQ(B, g.nB);
    EXPECT_EQ(A + B + C, 10);
    EXPECT_FALSE(fs->GetCharABC("z", &A, &B, &C)); // an index but no glyph
    EXPECT_EQ(A + B + C, 0);
    EXPECT_FALSE(fs->GetCharABC("\x01", &A, &B, &C));

    // A clip rectangle reaches every sheet's batch.
    RECT clip{0, 0, 5, 5};
    fs->SetClipRect(&clip);
    EXPECT_TRUE(fs->pSheetSprites[0]->bClip);
    fs->SetClipRect(nullptr);
    EXPECT_FALSE(fs->pSheetSprites[0]->bClip);
}

TEST_F(FontSpriteTest, APatternSpansEveryGlyphOnASecondStage) {
    StartWithMaxTexture(4096);
    CFontSprite* fs = Make("a");
    CTexture* pattern = CreateBlankTexture(64, 32, 1, nullptr);
    fs->SetPatternTexture(pattern);
    EXPECT_EQ(fs->pSheetSprites[0]->pTextures[1], pattern);
    EXPECT_EQ(pattern->nRefCount, 3); // ours, the font sprite's, the sheet sprite's
    fs->Clear();
    fs->DrawText("a", 0, 0, 0, 0xFFFFFFFF);
    auto quads = Rendered(fs);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].u1, 0.0f);
    fs->SetPatternTexture(nullptr);
    EXPECT_EQ(fs->pSheetSprites[0]->pTextures[1], nullptr);
    EXPECT_EQ(pattern->nRefCount, 1);
    pattern->Release();
}

TEST_F(FontSpriteTest, WithoutSheetsNothingIsDrawnButTextStillAdvances) {
    StartWithMaxTexture(16); // a 22-texel cell does not fit
    CFontSprite* tooLarge = Make("ab");
    CFontSprite* none = CreateFontSprite(nullptr, 256, true, kMsGothic, 20, false, nullptr);
    CFontSprite* empty = CreateFontSprite(CreateFontBuffer(""), 256, true, kMsGothic, 20, false, nullptr);
    for (CFontSprite* fs : {tooLarge, none, empty}) {
        EXPECT_EQ(fs->nSheets, 0);
        fs->Clear();
        fs->DrawText("ab", 0, 0, 0, 0xFFFFFFFF);
        EXPECT_TRUE(Rendered(fs).empty());
    }
    std::string log = LogText();
    EXPECT_NE(log.find("シートサイズ [16x16] / エラー : フォントが大きすぎてシートに乗りません\n"),
              std::string::npos);
    EXPECT_NE(log.find("エラー : バッファが存在しません\n"), std::string::npos);
    EXPECT_EQ(tooLarge->GetTextWidth("ab"), 40);
    EXPECT_EQ(tooLarge->GetTextWidthProportional("ab"), 40);
}

TEST_F(FontSpriteTest, FontTargetsTakeFormatSizeAndAReference) {
    StartWithMaxTexture(4096);
    CFont* font = CreateFont(kMsGothic, 20, false, false, nullptr);
    // The back buffer to start with.
    EXPECT_EQ(font->nTargetType, FONT_TARGET_BACKBUFFER);
    EXPECT_EQ(font->format, GetBackBufferFormat());
    EXPECT_EQ(font->nTargetWidth, 640);
    EXPECT_FALSE(font->bAlpha);
    EXPECT_GE(font->glyphBuffer.size(), 900u); // (20 * 3 / 2)^2 bytes in whole pages

    CTexture* texture = CreateBlankTexture(128, 64, 1, nullptr);
    font->SetTarget(FONT_TARGET_TEXTURE, texture);
    EXPECT_EQ(texture->nRefCount, 2);
    EXPECT_EQ(font->nTargetWidth, 128);
    EXPECT_EQ(font->nTargetHeight, 64);
    EXPECT_TRUE(font->bAlpha);
    ASSERT_TRUE(font->Begin());
    font->DrawCharAA(2, 2, 0xFFFFFFFF, 0x82A0);
    font->End();
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_TRUE(texture->Lock(&bits, &pitch));
    int ink = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            ink += (static_cast<const DWORD*>(bits)[y * (pitch / 4) + x] >> 24) != 0;
    texture->Unlock();
    EXPECT_GT(ink, 20);

    // A depth surface cannot be locked (and has no writer): nothing is
    // drawn, text gives 0, nothing breaks.
    CSurface* depth = CreateDepthBuffer(64, 64, nullptr);
    font->SetTarget(FONT_TARGET_SURFACE, depth);
    EXPECT_EQ(texture->nRefCount, 1);
    EXPECT_EQ(depth->nRefCount, 2);
    EXPECT_EQ(font->nTargetWidth, 64);
    EXPECT_FALSE(font->bAlpha);
    ASSERT_TRUE(font->Begin());
    font->DrawChar(2, 2, 0xFFFFFFFF, 0x82A0);
    EXPECT_EQ(font->DrawText(0, 0, 0xFFFFFFFF, "AB"), 0);
    font->End();
    // A target without an object: nothing to lock, text gives 0.
    font->SetTarget(FONT_TARGET_TEXTURE, nullptr);
    ASSERT_TRUE(font->Begin());
    EXPECT_EQ(font->DrawText(0, 0, 0xFFFFFFFF, "AB"), 0);
    font->End();
    font->Release();
    texture->Release();
    depth->Release();
}
