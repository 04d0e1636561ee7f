#include "engine/font/font_sheet_builder.h"

#include "engine/core/object.h"
#include "gdi/cp932.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// "ＭＳ ゴシック" in CP932.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

// A font drawing into A8R8G8B8 sheets held in memory, all transparent black
// at the start, as the font sprite's blank sheet textures are.
class SheetFont : public CFont {
public:
    SheetFont(int width, int height, int size) {
        format = D3DFMT_A8R8G8B8;
        nTargetType = FONT_TARGET_TEXTURE;
        nTargetWidth = width;
        nTargetHeight = height;
        bAlpha = true;
        hFont = CreateFontA(size, 0, 0, 0, 0, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_TT_PRECIS,
                            CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, kMsGothic);
        glyphBuffer.assign(4096, 0);
    }
    bool Lock(BYTE** bits, int* pitch) override {
        if (current < 0) return false;
        *bits = reinterpret_cast<BYTE*>(sheets[current].data());
        *pitch = nTargetWidth * 4;
        return true;
    }
    void Unlock() override {}
    void SetTarget(int, CZelkObject*) override {}

    FontSheetHooks Hooks() {
        FontSheetHooks h;
        h.pfnCreateSheet = [this](int index) {
            EXPECT_EQ(index, static_cast<int>(sheets.size()));
            sheets.emplace_back(static_cast<size_t>(nTargetWidth) * nTargetHeight, 0);
        };
        h.pfnSelectSheet = [this](CFont* font, int index) {
            EXPECT_EQ(font, this);
            current = index;
        };
        return h;
    }

    std::vector<std::vector<DWORD>> sheets;
    int current = -1;
};

class SheetBuilderTest : public ::testing::Test {
protected:
    void TearDown() override {
        GetFamilyList(FAMILY_FONT).ReleaseAll();
        GetFamilyList(FAMILY_FONT_SPRITE).ReleaseAll();
    }
};

// The game's kind of buffer: its own kanji, then digits, letters and kana.
CFontBuffer* GameLikeBuffer() {
    CFontBuffer* b = CreateFontBuffer(Utf8ToCp932("弾幕撃破得点残機難易度「」、。！？…ー").c_str());
    b->AddDigits();
    b->AddAlphabet();
    b->AddKana();
    b->Compact();
    return b;
}

} // namespace

TEST_F(SheetBuilderTest, EveryGlyphLandsInsideItsOwnCell) {
    CFontBuffer* buffer = GameLikeBuffer();
    FontSheetSize size = ComputeFontSheetSize(buffer->GetLength(), 20, 1024, 1024);
    ASSERT_TRUE(size.bFits);
    auto* font = new SheetFont(size.nWidth, size.nHeight, 20);
    std::vector<FontGlyph> table(FONT_GLYPH_COUNT);
    int progress = 0;
    static int* counter = nullptr;
    counter = &progress;
    FontSheetHooks hooks = font->Hooks();
    hooks.pfnProgress = [](int) { ++*counter; };
    ASSERT_EQ(BuildFontSheets(buffer, font, size, table.data(), hooks), 1);
    ASSERT_EQ(font->sheets.size(), 1u);
    EXPECT_GT(progress, 0);

    // Which cell every texel belongs to; cells never overlap.
    std::vector<int> owner(static_cast<size_t>(size.nWidth) * size.nHeight, -1);
    int glyphs = 0;
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        const FontGlyph& g = table[i];
        if (g.nSheet < 0) continue;
        ++glyphs;
        ASSERT_EQ(g.nSheet, 0);
        ASSERT_EQ(g.nRight - g.nLeft, g.nB + 2);
        ASSERT_EQ(g.nBottom - g.nTop, size.nCell);
        ASSERT_GE(g.nLeft, 0);
        ASSERT_LT(g.nRight, size.nWidth);
        ASSERT_LE(g.nBottom, size.nHeight);
        for (int y = g.nTop; y < g.nBottom; ++y)
            for (int x = g.nLeft; x < g.nRight; ++x) {
                int& o = owner[static_cast<size_t>(y) * size.nWidth + x];
                ASSERT_EQ(o, -1) << "cells overlap at " << x << "," << y;
                o = i;
            }
    }
    // Each character once, none of them a space.
    EXPECT_EQ(glyphs, 19 + 30 + 104 + 221);
    EXPECT_EQ(table[FontCodeToIndex(0x20)].nSheet, -1);
    EXPECT_EQ(table[FontCodeToIndex(0x8140)].nSheet, -1);

    // Ink only inside cells, never on their 1-texel frame, alphas from the
    // grey table, colour white; every glyph has some.
    std::set<int> alphas(std::begin(g_FontGreyTable), std::end(g_FontGreyTable));
    std::vector<int> ink(FONT_GLYPH_COUNT, 0);
    const std::vector<DWORD>& sheet = font->sheets[0];
    for (int y = 0; y < size.nHeight; ++y)
        for (int x = 0; x < size.nWidth; ++x) {
            DWORD p = sheet[static_cast<size_t>(y) * size.nWidth + x];
            if (p == 0) continue;
            int o = owner[static_cast<size_t>(y) * size.nWidth + x];
            ASSERT_GE(o, 0) << "written outside every cell at " << x << "," << y;
            const FontGlyph& g = table[o];
            ASSERT_TRUE(x > g.nLeft && x < g.nRight - 1 && y > g.nTop && y < g.nBottom - 1) << x << "," << y;
            ASSERT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
            ASSERT_EQ(alphas.count(static_cast<int>(p >> 24)), 1u);
            ink[o] += (p >> 24) != 0;
        }
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i)
        if (table[i].nSheet >= 0) {
            EXPECT_GT(ink[i], 0) << i;
        }
}

TEST_F(SheetBuilderTest, FullSheetsOpenNewOnesAndOversizedGlyphsAreLeftOut) {
    // 64 x 64 sheets hold two rows of 22: a handful of glyphs each.
    CFontBuffer* buffer = CreateFontBuffer(Utf8ToCp932("あいうえおかきくけこさしすせそ AB").c_str());
    FontSheetSize size = ComputeFontSheetSize(2, 20, 64, 64);
    auto* font = new SheetFont(size.nWidth, size.nHeight, 20);
    std::vector<FontGlyph> table(FONT_GLYPH_COUNT);
    int sheets = BuildFontSheets(buffer, font, size, table.data(), font->Hooks());
    EXPECT_EQ(sheets, static_cast<int>(font->sheets.size()));
    EXPECT_GE(sheets, 3); // three or so kana a row
    // Later characters are on later sheets, never earlier ones.
    int last = 0;
    for (const char* p = buffer->CharAt(0); *p; p += 2) {
        int code = 0;
        if (ReadFontChar(p, &code) != 2) break;
        const FontGlyph& g = table[FontCodeToIndex(code)];
        ASSERT_GE(g.nSheet, last);
        last = g.nSheet;
    }

    // Full-width glyphs on sheets 16 wide can never fit: left out, with no
    // endless search; the half-width letters still fit.
    FontSheetSize narrow{22, 16, 64, 2, true};
    auto* font2 = new SheetFont(16, 64, 20);
    std::vector<FontGlyph> table2(FONT_GLYPH_COUNT);
    CFontBuffer* wide = CreateFontBuffer(Utf8ToCp932("漢字AB").c_str());
    EXPECT_EQ(BuildFontSheets(wide, font2, narrow, table2.data(), font2->Hooks()), 1);
    EXPECT_EQ(table2[FontCodeToIndex(0x8ABF)].nSheet, -1);
    EXPECT_EQ(table2[FontCodeToIndex('A')].nSheet, 0);
    EXPECT_EQ(table2[FontCodeToIndex('B')].nSheet, 0);
}
