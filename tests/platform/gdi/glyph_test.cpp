#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {
// "ＭＳ ゴシック" in CP932, as programs pass it.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

HFONT MakeFont(int height, int weight = 0, DWORD charSet = SHIFTJIS_CHARSET) {
    return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, kMsGothic);
}

// A screen context with a font selected; both go away with the fixture.
class GlyphTest : public ::testing::Test {
protected:
    void Use(int height, int weight = 0, DWORD charSet = SHIFTJIS_CHARSET) {
        Drop();
        dc = GetDC(nullptr);
        ASSERT_NE(dc, nullptr);
        font = MakeFont(height, weight, charSet);
        ASSERT_NE(font, nullptr);
        SelectObject(dc, font);
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    }
    void Drop() {
        if (dc) {
            EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
        }
        if (font) DeleteObject(font);
        dc = nullptr;
        font = nullptr;
    }
    void TearDown() override { Drop(); }

    struct Glyph {
        GLYPHMETRICS gm{};
        DWORD size = 0;
        std::vector<BYTE> bits;
        int Pitch() const { return gm.gmBlackBoxY ? static_cast<int>(size / gm.gmBlackBoxY) : 0; }
        // The value at (x, y) of the black box: a grey level, or 0/1.
        int At(int x, int y, UINT format) const {
            const BYTE* row = &bits[static_cast<size_t>(y) * Pitch()];
            return format == GGO_BITMAP ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
        }
    };
    Glyph Get(UINT code, UINT format) {
        Glyph g;
        g.size = GetGlyphOutlineA(dc, code, format, &g.gm, 0, nullptr, &kIdentity);
        EXPECT_NE(g.size, GDI_ERROR);
        if (g.size == GDI_ERROR) return Glyph{};
        g.bits.assign(g.size + 8, 0xAA); // the tail shows writes past the reported size
        GLYPHMETRICS again{};
        EXPECT_EQ(GetGlyphOutlineA(dc, code, format, &again, g.size, g.bits.data(), &kIdentity), g.size);
        EXPECT_EQ(again.gmBlackBoxX, g.gm.gmBlackBoxX);
        EXPECT_EQ(again.gmBlackBoxY, g.gm.gmBlackBoxY);
        for (size_t i = g.size; i < g.bits.size(); ++i)
            EXPECT_EQ(g.bits[i], 0xAA);
        return g;
    }

    HDC dc = nullptr;
    HFONT font = nullptr;
    TEXTMETRICA tm{};
};

// Codes of characters with ink, one and two bytes: A g ■ あ 漢 ｱ.
const UINT kInked[] = {'A', 'g', 0x81A1, 0x82A0, 0x8ABF, 0xB1};
} // namespace

TEST_F(GlyphTest, CellHeightsAscentAndDescentAgree) {
    for (int h : {12, 15, 16, 20, 24, 40}) {
        SCOPED_TRACE(h);
        Use(h);
        EXPECT_EQ(tm.tmHeight, h);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_GT(tm.tmAscent, tm.tmDescent);
        EXPECT_GE(tm.tmInternalLeading, 0);
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        // A negative height asks for the em: the cell is the em plus the leading.
        Use(-h);
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, h);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    }
}

TEST_F(GlyphTest, TheJapaneseFaceAtTwentyHasAnEmAsTallAsItsCell) {
    // The stand-in keeps the Windows face's cell: 1802 + 246 units of 2048,
    // so a 20-pixel cell is a 20-pixel em with 18 pixels above the baseline.
    Use(20);
    EXPECT_EQ(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmAscent, 18);
    EXPECT_EQ(tm.tmDescent, 2);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    ABC kanji{}, letter{};
    ASSERT_TRUE(GetCharABCWidthsA(dc, 0x8ABF, 0x8ABF, &kanji));
    ASSERT_TRUE(GetCharABCWidthsA(dc, 'A', 'A', &letter));
    EXPECT_EQ(kanji.abcA + static_cast<int>(kanji.abcB) + kanji.abcC, 20);
    EXPECT_EQ(letter.abcA + static_cast<int>(letter.abcB) + letter.abcC, 10);
}

TEST_F(GlyphTest, BlackBoxesLieInsideTheirCellsAndAreTight) {
    for (UINT format : {GGO_GRAY4_BITMAP, GGO_BITMAP}) {
        for (int h : {15, 20, 32}) {
            Use(h);
            for (UINT code : kInked) {
                SCOPED_TRACE(testing::Message()
                             << "format " << format << " height " << h << " code " << code);
                Glyph g = Get(code, format);
                const GLYPHMETRICS& gm = g.gm;
                ASSERT_GT(g.size, 0u);
                int w = static_cast<int>(gm.gmBlackBoxX), rows = static_cast<int>(gm.gmBlackBoxY);
                // Rows padded to 4 bytes: a byte a pixel, or a bit a pixel.
                int minPitch = format == GGO_BITMAP ? (w + 7) / 8 : w;
                EXPECT_EQ(g.Pitch() % 4, 0);
                EXPECT_GE(g.Pitch(), minPitch);
                EXPECT_LT(g.Pitch(), minPitch + 4);
                EXPECT_EQ(g.size, static_cast<DWORD>(g.Pitch() * rows));
                // Inside the cell: from the pen to the advance, ascent to descent.
                EXPECT_GE(gm.gmptGlyphOrigin.x, 0);
                EXPECT_LE(gm.gmptGlyphOrigin.x + w, gm.gmCellIncX);
                EXPECT_LE(gm.gmptGlyphOrigin.y, tm.tmAscent);
                EXPECT_GE(gm.gmptGlyphOrigin.y - rows, -tm.tmDescent);
                // The box is tight: its first and last rows and columns carry ink.
                int levels = format == GGO_BITMAP ? 1 : 16;
                bool top = false, bottom = false, left = false, right = false;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < w; ++x) {
                        int v = g.At(x, y, format);
                        EXPECT_LE(v, levels);
                        if (!v) continue;
                        top |= y == 0;
                        bottom |= y == rows - 1;
                        left |= x == 0;
                        right |= x == w - 1;
                    }
                if (format == GGO_GRAY4_BITMAP) {
                    EXPECT_TRUE(top && bottom && left && right);
                }
                // Padding stays clear.
                for (int y = 0; y < rows; ++y)
                    for (int x = w; x < g.Pitch() * (format == GGO_BITMAP ? 8 : 1); ++x)
                        EXPECT_EQ(g.At(x, y, format), 0) << x << "," << y;
            }
        }
    }
}

TEST_F(GlyphTest, GreyLevelsSpanZeroToSixteenAndOneBitGlyphsReadMostSignificantFirst) {
    Use(20);
    // The full square: solid inside, so the middle is level 16 / bit set.
    Glyph grey = Get(0x81A1, GGO_GRAY4_BITMAP);
    Glyph mono = Get(0x81A1, GGO_BITMAP);
    int gw = static_cast<int>(grey.gm.gmBlackBoxX), gh = static_cast<int>(grey.gm.gmBlackBoxY);
    EXPECT_EQ(grey.At(gw / 2, gh / 2, GGO_GRAY4_BITMAP), 16);
    int lo = 16, hi = 0;
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            lo = std::min(lo, grey.At(x, y, GGO_GRAY4_BITMAP));
            hi = std::max(hi, grey.At(x, y, GGO_GRAY4_BITMAP));
        }
    EXPECT_EQ(hi, 16);
    // A square fills its box row by row: every bit of the middle row is set,
    // which puts the first pixel in the byte's top bit.
    int mw = static_cast<int>(mono.gm.gmBlackBoxX), mh = static_cast<int>(mono.gm.gmBlackBoxY);
    ASSERT_GE(mw, 9);
    EXPECT_EQ(mono.bits[static_cast<size_t>(mh / 2) * mono.Pitch()], 0xFF);
    for (int x = 0; x < mw; ++x)
        EXPECT_EQ(mono.At(x, mh / 2, GGO_BITMAP), 1) << x;
    // Both forms put the square at the same place, give or take the edge.
    EXPECT_NEAR(mono.gm.gmptGlyphOrigin.x, grey.gm.gmptGlyphOrigin.x, 1);
    EXPECT_NEAR(mono.gm.gmptGlyphOrigin.y, grey.gm.gmptGlyphOrigin.y, 1);
    EXPECT_NEAR(mw, gw, 2);

    // A letter with curves has partial coverage at its edges.
    Glyph a = Get(0x82A0, GGO_GRAY4_BITMAP);
    bool partial = false;
    for (BYTE v : std::vector<BYTE>(a.bits.begin(), a.bits.begin() + a.size))
        partial |= v > 0 && v < 16;
    EXPECT_TRUE(partial);
}

TEST_F(GlyphTest, SizeQueriesBadBuffersAndInklessGlyphs) {
    Use(20);
    GLYPHMETRICS gm{};
    DWORD size = GetGlyphOutlineA(dc, 'A', GGO_GRAY4_BITMAP, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<BYTE> buffer(size);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY4_BITMAP, &gm, size - 1, buffer.data(), &kIdentity),
              GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY4_BITMAP, &gm, size, buffer.data(), nullptr), GDI_ERROR);
    MAT2 twice = kIdentity;
    twice.eM11.value = 2;
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_GRAY4_BITMAP, &gm, size, buffer.data(), &twice), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', 3, &gm, size, buffer.data(), &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineA(nullptr, 'A', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), GDI_ERROR);

    // Spaces have no bitmap, a 1 x 1 box and their advance: half and full width.
    for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP}) {
        gm = GLYPHMETRICS{};
        EXPECT_EQ(GetGlyphOutlineA(dc, ' ', format, &gm, 0, nullptr, &kIdentity), 0u);
        EXPECT_EQ(gm.gmBlackBoxX, 1u);
        EXPECT_EQ(gm.gmBlackBoxY, 1u);
        int half = gm.gmCellIncX;
        EXPECT_GT(half, 0);
        EXPECT_EQ(GetGlyphOutlineA(dc, 0x8140, format, &gm, 0, nullptr, &kIdentity), 0u);
        EXPECT_EQ(gm.gmCellIncX, 2 * half);
    }
}

TEST_F(GlyphTest, AbcWidthsSumToTheAdvanceAndMatchTheBlackBox) {
    for (int h : {15, 20, 31}) {
        Use(h);
        for (UINT code : kInked) {
            SCOPED_TRACE(testing::Message() << "height " << h << " code " << code);
            ABC abc{};
            ASSERT_TRUE(GetCharABCWidthsA(dc, code, code, &abc));
            Glyph g = Get(code, GGO_GRAY4_BITMAP);
            EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, g.gm.gmCellIncX);
            EXPECT_EQ(abc.abcA, g.gm.gmptGlyphOrigin.x);
            EXPECT_EQ(abc.abcB, g.gm.gmBlackBoxX);
        }
    }
    // A range fills one entry a code; Latin capitals share the half-width advance.
    Use(20);
    ABC abc[3] = {};
    ASSERT_TRUE(GetCharABCWidthsA(dc, 'A', 'C', abc));
    ABC space{};
    ASSERT_TRUE(GetCharABCWidthsA(dc, ' ', ' ', &space));
    int half = space.abcA + static_cast<int>(space.abcB) + space.abcC;
    for (const ABC& w : abc)
        EXPECT_EQ(w.abcA + static_cast<int>(w.abcB) + w.abcC, half);
    ABC kanji{};
    ASSERT_TRUE(GetCharABCWidthsA(dc, 0x8ABF, 0x8ABF, &kanji));
    EXPECT_EQ(kanji.abcA + static_cast<int>(kanji.abcB) + kanji.abcC, 2 * half);
    EXPECT_FALSE(GetCharABCWidthsA(dc, 'C', 'A', abc));
    EXPECT_FALSE(GetCharABCWidthsA(dc, 'A', 'A', nullptr));
}

TEST_F(GlyphTest, BoldGlyphsCarryMoreInk) {
    auto ink = [&](UINT code) {
        Glyph g = Get(code, GGO_GRAY4_BITMAP);
        int sum = 0;
        for (DWORD i = 0; i < g.size; ++i)
            sum += g.bits[i];
        return std::make_pair(sum, static_cast<int>(g.gm.gmBlackBoxX));
    };
    Use(24, FW_NORMAL);
    auto normal = ink(0x8ABF);
    Use(24, 1000);
    EXPECT_EQ(tm.tmWeight, 1000);
    auto bold = ink(0x8ABF);
    EXPECT_GT(bold.first, normal.first * 11 / 10);
    EXPECT_GE(bold.second, normal.second);
}

TEST_F(GlyphTest, TheFontsCharacterSetDecidesWhatACodeMeans) {
    // 0xE9 is e-acute in the Western set; its accent rises above a plain e.
    Use(24, FW_NORMAL, ANSI_CHARSET);
    EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
    Glyph e = Get('e', GGO_GRAY4_BITMAP);
    Glyph acute = Get(0xE9, GGO_GRAY4_BITMAP);
    EXPECT_GT(acute.gm.gmptGlyphOrigin.y, e.gm.gmptGlyphOrigin.y + 2);
    // In the Japanese set 0x82A0 is あ, a full-width glyph.
    Use(24);
    Glyph a = Get(0x82A0, GGO_GRAY4_BITMAP);
    Glyph latin = Get('A', GGO_GRAY4_BITMAP);
    EXPECT_EQ(a.gm.gmCellIncX, 2 * latin.gm.gmCellIncX);
}

TEST(ScreenContext, AnswersFontQueriesWithTheSystemFont) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);
    EXPECT_TRUE(TextOutA(dc, 0, 0, "A", 1)); // nothing to draw on, nothing broken
    EXPECT_FALSE(DeleteDC(dc));              // a got context is released, not deleted
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}
