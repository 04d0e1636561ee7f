#include "gdi/face.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {
// "ＭＳ ゴシック" in CP932, as programs pass it.
const char kMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

Box Find(const DWORD* bits, int w, int h, DWORD color) {
    Box b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bits[y * w + x] == color) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}
} // namespace

TEST(Face, WindowsJapaneseFacesMapToTheIpaFaces) {
    EXPECT_EQ(GdiFace::SubstituteFamily("ＭＳ ゴシック"), "IPAGothic");
    EXPECT_EQ(GdiFace::SubstituteFamily("ＭＳ Ｐゴシック"), "IPAPGothic");
    EXPECT_EQ(GdiFace::SubstituteFamily("Arial"), "Arial");
    auto face = GdiFace::Find("ＭＳ ゴシック", FW_NORMAL, false);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->FamilyName(), "IPAGothic");
    EXPECT_EQ(GdiFace::Find("ＭＳ ゴシック", FW_NORMAL, false), face); // shared
}

TEST(Face, PositiveHeightsAreCellHeightsNegativeOnesEmHeights) {
    auto face = GdiFace::Find("ＭＳ ゴシック", FW_NORMAL, false);
    ASSERT_NE(face, nullptr);
    for (int h : {15, 16, 24, 32}) {
        SCOPED_TRACE(h);
        GdiFaceMetrics m = face->Metrics(h);
        EXPECT_EQ(m.height, h);
        EXPECT_EQ(m.ascent + m.descent, h);
        EXPECT_GT(m.ascent, m.descent);
        GdiFaceMetrics e = face->Metrics(-h);
        EXPECT_NEAR(e.emPixels, h, 0.02);
    }
    // The full-width face: a kanji advances a whole em, a Latin letter half.
    GdiGlyph g;
    EXPECT_TRUE(face->RenderGlyph(U'漢', -16, g));
    EXPECT_EQ(g.advance, 16);
    EXPECT_TRUE(face->RenderGlyph(U'A', -16, g));
    EXPECT_EQ(g.advance, 8);
    EXPECT_GT(g.rows, 0);
}

// A glyph asked for again is the one first rendered for the same character,
// height and mode, however the requests interleave.
TEST(Face, AGlyphAskedForAgainIsTheSameGlyph) {
    auto face = GdiFace::Find("ＭＳ ゴシック", FW_NORMAL, false);
    ASSERT_NE(face, nullptr);
    struct Ask {
        char32_t cp;
        int height;
        bool mono;
    };
    const Ask asks[] = {{U'A', 15, false}, {U'A', 16, false},  {U'A', -15, false}, {U'A', 15, true},
                        {U'B', 15, false}, {U'漢', 20, false}, {U'漢', 20, true},  {U'\uE000', 15, false}};
    std::vector<GdiGlyph> first;
    std::vector<bool> found;
    for (const Ask& a : asks) {
        GdiGlyph g;
        found.push_back(face->RenderGlyph(a.cp, a.height, g, a.mono));
        first.push_back(g);
    }
    // The asks differ, so their glyphs do too, pairwise where only one thing changed.
    EXPECT_NE(first[0].coverage, first[1].coverage); // height
    EXPECT_NE(first[0].coverage, first[3].coverage); // mode
    EXPECT_NE(first[0].coverage, first[4].coverage); // character
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = std::size(asks); i-- > 0;) {
            SCOPED_TRACE(i);
            GdiGlyph g;
            EXPECT_EQ(face->RenderGlyph(asks[i].cp, asks[i].height, g, asks[i].mono), found[i]);
            EXPECT_EQ(g.coverage, first[i].coverage);
            EXPECT_EQ(g.width, first[i].width);
            EXPECT_EQ(g.rows, first[i].rows);
            EXPECT_EQ(g.left, first[i].left);
            EXPECT_EQ(g.top, first[i].top);
            EXPECT_EQ(g.advance, first[i].advance);
        }
    // The metrics of a height are still its own after glyphs of others.
    EXPECT_EQ(face->Metrics(16).height, 16);
}

TEST(TextOut, DrawsInTheTextColourWithinTheCellAndLeavesTheRestAlone) {
    HDC dc = GdiCreateBitmapDC(200, 60);
    ASSERT_NE(dc, nullptr);
    HFONT font =
        CreateFontA(15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kMsGothic);
    ASSERT_NE(font, nullptr);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    // "■ Zelk" in CP932.
    const char text[] = "\x81\xA1 Zelk";
    ASSERT_TRUE(TextOutA(dc, 20, 15, text, static_cast<int>(sizeof text - 1)));
    int w = 0, h = 0;
    const DWORD* bits = GdiGetBits(dc, &w, &h);
    Box white = Find(bits, w, h, 0xFFFFFF);
    ASSERT_GT(white.count, 50);
    EXPECT_GE(white.left, 20);
    EXPECT_GE(white.top, 15);
    EXPECT_LT(white.bottom, 15 + 15);
    // 7 half-width cells of 7.5 px: the text ends well before x = 20 + 60.
    EXPECT_LT(white.right, 20 + 60);
    // The square is solid: its middle is fully covered.
    EXPECT_EQ(bits[(15 + 7) * w + 20 + 7], 0xFFFFFFu);
    // Nothing outside the text's cells was touched.
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(bits[45 * w + 100], 0u);

    SetTextColor(dc, RGB(240, 128, 160));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 0, 255));
    TextOutA(dc, 0, 40, "A", 1);
    bits = GdiGetBits(dc, &w, &h);
    EXPECT_EQ(bits[40 * w + 0], 0x0000FFu); // the cell's background
    EXPECT_GT(Find(bits, w, h, 0xF080A0).count, 0);

    DeleteObject(font);
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(TextOut, TextRunningOffThePictureIsClipped) {
    HDC dc = GdiCreateBitmapDC(10, 10);
    HFONT font =
        CreateFontA(40, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0, 0, kMsGothic);
    SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 255, 255));
    EXPECT_TRUE(TextOutA(dc, -15, -15, "\x82\xA0\x82\xA0W", 5));
    EXPECT_TRUE(TextOutA(dc, 5, 5, "\x82", 1)); // a lone lead byte draws a replacement
    DeleteObject(font);
    DeleteDC(dc);
}
