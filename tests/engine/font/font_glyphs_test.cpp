#include "engine/font/font_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FontGlyphs, CodeToIndex) {
    struct Case {
        int code, index;
    } cases[] = {
        {0x00, -1},    {0x1F, -1},     {0x20, 0},      {0x41, 0x21},   {0xFF, 223},
        {0x8140, 224}, {0x9FFC, 8092}, {0x9FFD, 8093}, {0xE040, 8095}, {0xEAA2, 10753},
        {0xEAA3, -1},  {0xFFFF, -1},   {-1, -1},       {0x100, -1}, // 0x100 - 0x8060 is below 0: none
    };
    for (const auto& c : cases)
        EXPECT_EQ(FontCodeToIndex(c.code), c.index) << std::hex << c.code;
}

TEST(FontGlyphs, ReadCharStopsAtTheEndEvenAfterALeadByte) {
    int code = 0;
    EXPECT_EQ(ReadFontChar("A", &code), 1);
    EXPECT_EQ(code, 'A');
    EXPECT_EQ(ReadFontChar("\x82\xA0", &code), 2);
    EXPECT_EQ(code, 0x82A0);
    EXPECT_EQ(ReadFontChar("\xB1", &code), 1); // half-width katakana
    EXPECT_EQ(code, 0xB1);
    EXPECT_EQ(ReadFontChar("\x82", &code), 0);
    EXPECT_EQ(ReadFontChar("", &code), 0);
}

TEST(FontGlyphs, SheetSizes) {
    struct Case {
        const char* name;
        int length, size, maxW, maxH;
        int width, height, rows;
        bool fits;
    } cases[] = {
        {"the game's buffer", 1106, 20, 2048, 2048, 1024, 1024, 46, true},
        {"capped at 1024 even when the device allows more", 20000, 20, 4096, 4096, 1024, 1024, 46, true},
        {"a small device", 1106, 20, 256, 512, 256, 512, 23, true},
        {"a small buffer", 10, 20, 2048, 2048, 128, 128, 5, true},
        {"an empty one still has a cell", 0, 20, 2048, 2048, 32, 32, 1, true},
        {"a cell larger than the device's textures", 1106, 20, 16, 16, 16, 16, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontSheetSize s = ComputeFontSheetSize(c.length, c.size, c.maxW, c.maxH);
        EXPECT_EQ(s.nCell, c.size + 2);
        EXPECT_EQ(s.nWidth, c.width);
        EXPECT_EQ(s.nHeight, c.height);
        EXPECT_EQ(s.nRows, c.rows);
        EXPECT_EQ(s.bFits, c.fits);
    }
}

TEST(FontGlyphs, ShelfPackingFillsRowsLeftToRightThenNewSheets) {
    // 64 x 64 sheets of two 22-texel rows (one sheet fits 2 characters).
    FontSheetSize size = ComputeFontSheetSize(2, 20, 64, 64);
    ASSERT_EQ(size.nWidth, 64);
    ASSERT_EQ(size.nRows, 2);
    CFontSheetPacker packer(size);
    EXPECT_EQ(packer.GetSheetCount(), 1);
    struct Step {
        int B;
        CFontSheetPacker::Result result;
        int sheet, x, top;
    } steps[] = {
        {30, CFontSheetPacker::PLACED, 0, 0, 0},
        {29, CFontSheetPacker::PLACED, 0, 32, 0}, // 32 + 31 < 64
        {30, CFontSheetPacker::PLACED, 0, 0, 22}, // 63 + 32 does not fit: the next row
        {0, CFontSheetPacker::PLACED, 0, 32, 22}, // 63 + 2 is not below 64 either
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.B);
        CFontSheetPacker::Slot place;
        ASSERT_EQ(packer.Place(s.B, place), s.result);
        EXPECT_EQ(place.nSheet, s.sheet);
        EXPECT_EQ(place.nX, s.x);
        EXPECT_EQ(place.nTop, s.top);
    }
    CFontSheetPacker::Slot place;
    ASSERT_EQ(packer.Place(40, place), CFontSheetPacker::PLACED);
    EXPECT_EQ(packer.GetSheetCount(), 2);
    EXPECT_EQ(place.nSheet, 1);
    EXPECT_EQ(place.nX, 0);
    EXPECT_EQ(place.nTop, 0);
    // Earlier sheets are never revisited, even for a glyph that would fit there.
    ASSERT_EQ(packer.Place(0, place), CFontSheetPacker::PLACED);
    EXPECT_EQ(place.nSheet, 1);
    EXPECT_EQ(place.nX, 42);
}

TEST(FontGlyphs, PackingEndsForGlyphsWiderThanASheetAndAfter256Sheets) {
    FontSheetSize size = ComputeFontSheetSize(10, 20, 32, 32); // 32 x 32, one row
    ASSERT_EQ(size.nRows, 1);
    CFontSheetPacker packer(size);
    CFontSheetPacker::Slot place;
    EXPECT_EQ(packer.Place(30, place), CFontSheetPacker::TOO_WIDE);
    EXPECT_EQ(packer.Place(1000, place), CFontSheetPacker::TOO_WIDE);
    EXPECT_EQ(packer.GetSheetCount(), 1);
    // A 20-wide glyph fills a sheet: 256 of them, then no more.
    for (int i = 0; i < FONT_SHEET_MAX; ++i) {
        ASSERT_EQ(packer.Place(20, place), CFontSheetPacker::PLACED) << i;
        ASSERT_EQ(place.nSheet, i);
    }
    EXPECT_EQ(packer.Place(20, place), CFontSheetPacker::SHEETS_FULL);
    EXPECT_EQ(packer.GetSheetCount(), FONT_SHEET_MAX);

    CFontSheetPacker none(ComputeFontSheetSize(10, 20, 16, 16));
    EXPECT_EQ(none.GetSheetCount(), 0);
    EXPECT_EQ(none.Place(1, place), CFontSheetPacker::TOO_WIDE);
}

namespace {
// A size-20 table with glyphs for a, b, c and あ.
struct Table {
    std::vector<FontGlyph> glyphs = std::vector<FontGlyph>(FONT_GLYPH_COUNT);
    Table() {
        auto set = [&](int code, int sheet, int left, int top, int B, int A) {
            FontGlyph& g = glyphs[FontCodeToIndex(code)];
            g = FontGlyph{sheet, left, top, left + B + 2, top + 22, A, B, 10 - A - B};
        };
        set('a', 0, 0, 0, 8, 1);
        set('b', 0, 10, 0, 7, 2);
        set('c', 1, 0, 22, 6, 2);
        set(0x82A0, 0, 19, 0, 18, 1);
    }
    struct Drawn {
        int sheet, left, top, right, bottom;
    };
    std::vector<Drawn> Lay(const char* text, int x, int y, bool proportional, int* width = nullptr) {
        std::vector<Drawn> out;
        int w = LayOutFontText(glyphs.data(), 20, text, x, y, proportional, [&](const FontQuad& q) {
            out.push_back({q.nSheet, q.nLeft, q.nTop, q.nRight, q.nBottom});
        });
        if (width) *width = w;
        return out;
    }
};
} // namespace

TEST(FontGlyphs, FixedAdvanceLayout) {
    Table t;
    int width = 0;
    auto d = t.Lay("ab c", 100, 50, false, &width);
    ASSERT_EQ(d.size(), 3u);
    // Each glyph starts A right of its pen and is as large as its cell.
    EXPECT_EQ(d[0].left, 101);
    EXPECT_EQ(d[0].right, 101 + 10);
    EXPECT_EQ(d[0].top, 50);
    EXPECT_EQ(d[0].bottom, 72);
    EXPECT_EQ(d[1].left, 122);
    // Two letters, a half-size space: the third pen is 2.5 sizes in.
    EXPECT_EQ(d[2].left, 100 + 50 + 2);
    EXPECT_EQ(d[2].sheet, 1);
    EXPECT_EQ(width, 70);

    struct Case {
        const char* text;
        int width;
        size_t drawn;
    } cases[] = {
        {"a\na", 20, 2},
        {"\t", 80, 0},
        {"ab\b", 20, 1 + 1},
        {"\x81\x40", 20, 0},     // the full-width space: no glyph, a full advance
        {"x\x01", 40, 0},        // characters without glyph or index still advance
        {"\x82\xA0\x82", 20, 1}, // a lead byte cut off by the end ends the text
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(t.Lay(c.text, 0, 0, false, &width).size(), c.drawn);
        EXPECT_EQ(width, c.width);
    }
    d = t.Lay("a\nb", 10, 0, false);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].left, 10 + 2);
    EXPECT_EQ(d[1].top, 20);
}

TEST(FontGlyphs, ProportionalLayout) {
    Table t;
    int width = 0;
    auto d = t.Lay("abxc", 0, 0, true, &width);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].left, 0);          // no A
    EXPECT_EQ(d[1].left, 9);          // B + 1 of a
    EXPECT_EQ(d[2].left, 9 + 8 + 20); // b's B + 1, then x without glyph: a size
    EXPECT_EQ(width, 37 + 7);
    t.Lay("\x82\xA0 a\n", 0, 0, true, &width);
    EXPECT_EQ(width, 19 + 10 + 9);
}
