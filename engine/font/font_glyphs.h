// The texture-free half of the font sprite: the glyph table and its code
// index, the sheet size, the shelf packing of glyph cells into sheets, and the
// layout of Shift-JIS text under the fixed and proportional advances.
#pragma once

#include <vector>

constexpr int FONT_GLYPH_COUNT = 10754;
constexpr int FONT_SHEET_MAX = 256;

// Where a character's glyph lies: its sheet (-1: no glyph), its cell in texels
// of the sheet, and the character's ABC widths as GDI reports them.
struct FontGlyph {
    int nSheet = -1;
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    int nA = 0, nB = 0, nC = 0;
};

// The glyph-table index of a character code (a byte, or lead byte * 256 +
// trail byte); -1 for codes that have none.
int FontCodeToIndex(int code);

// Reads the character at p: its code, and its length in bytes (0 at the end
// of the text). A lead byte followed by the end is the end.
int ReadFontChar(const char* p, int* code);

struct FontSheetSize {
    int nCell = 0;  // font size + 2: a glyph cell's height
    int nWidth = 0; // sheet texture size
    int nHeight = 0;
    int nRows = 0;      // cell rows a sheet holds
    bool bFits = false; // a cell fits on a sheet
};

// The sheet size for a buffer of `length` bytes at a font size, on a device
// whose textures may be at most maxWidth x maxHeight (a sheet is never larger
// than 1024 on a side).
FontSheetSize ComputeFontSheetSize(int length, int size, int maxWidth, int maxHeight);

// Shelf packing: each sheet is rows of one cell's height filled left to right.
// A glyph goes into the first row of the last sheet with room for it; earlier
// sheets are never revisited. Never more than FONT_SHEET_MAX sheets.
class CFontSheetPacker {
public:
    enum Result {
        PLACED,   // nSheet, nX, nTop tell where; on a new sheet when GetSheetCount() grew
        TOO_WIDE, // wider than a sheet can ever hold (or no sheet at all)
        SHEETS_FULL,
    };
    struct Slot {
        int nSheet = -1;
        int nX = 0;   // left of the cell
        int nTop = 0; // top of the cell (row * cell)
    };

    // Starts with sheet 0 when a cell fits on a sheet.
    explicit CFontSheetPacker(const FontSheetSize& size);
    // Reserves B + 2 texels of a row for a glyph whose black box is B wide.
    Result Place(int B, Slot& out);
    int GetSheetCount() const { return static_cast<int>(rowFill_.size()); }
    // Frees the row-fill arrays once the sheets are built.
    void Release() { rowFill_.clear(); }

private:
    FontSheetSize size_;
    std::vector<std::vector<int>> rowFill_; // per sheet, per row: the next free x
};

// One glyph quad of a laid-out text: the destination and the source cell.
struct FontQuad {
    int nSheet;
    int nLeft, nTop, nRight, nBottom;
    const FontGlyph* pGlyph;
};

// Lays out a zero-terminated text from (x, y) and calls draw(quad) for each
// character that has a glyph. Fixed advance: every character moves the pen by
// the font size and its glyph starts A right of the pen. Proportional: a glyph
// starts at the pen and moves it by B + 1; characters without a glyph by the
// font size. '\n' returns to x one font size lower, '\t' moves 4 sizes, '\b'
// one back and ' ' half a size. Returns the width of the widest line.
template <class Draw>
int LayOutFontText(const FontGlyph* table, int size, const char* text, int x0, int y, bool proportional,
                   Draw&& draw) {
    int x = x0, widest = 0;
    if (!text) return 0;
    for (;;) {
        int code = 0;
        int length = ReadFontChar(text, &code);
        if (length == 0) break;
        text += length;
        switch (code) {
        case '\n':
            widest = x - x0 > widest ? x - x0 : widest;
            x = x0;
            y += size;
            continue;
        case '\t':
            x += 4 * size;
            continue;
        case '\b':
            x -= size;
            continue;
        case ' ':
            x += size / 2;
            continue;
        default:
            break;
        }
        int index = FontCodeToIndex(code);
        const FontGlyph* g = index >= 0 ? &table[index] : nullptr;
        if (!g || g->nSheet < 0) {
            x += size;
            continue;
        }
        int left = proportional ? x : x + g->nA;
        draw(FontQuad{g->nSheet, left, y, left + (g->nRight - g->nLeft), y + (g->nBottom - g->nTop), g});
        x += proportional ? g->nB + 1 : size;
    }
    return x - x0 > widest ? x - x0 : widest;
}
