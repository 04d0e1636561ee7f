#include "engine/font/font_glyphs.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

int FontCodeToIndex(int code) {
    int index = -1;
    if (code >= 0x20 && code <= 0xFF)
        index = code - 0x20;
    else if (code >= 0x100 && code <= 0x9FFD)
        index = code - 0x8060;
    else if (code >= 0x9FFE && code <= 0xEAA2)
        index = code - 0xC0A1;
    return index >= 0 && index < FONT_GLYPH_COUNT ? index : -1;
}

int ReadFontChar(const char* p, int* code) {
    auto c = static_cast<unsigned char>(p[0]);
    if (c == 0) {
        *code = 0;
        return 0;
    }
    if (IsLeadByte(c)) {
        auto trail = static_cast<unsigned char>(p[1]);
        if (trail == 0) {
            *code = 0;
            return 0;
        }
        *code = c << 8 | trail;
        return 2;
    }
    *code = c;
    return 1;
}

FontSheetSize ComputeFontSheetSize(int length, int size, int maxWidth, int maxHeight) {
    FontSheetSize s;
    s.nCell = size + 2;
    int n = length / 2;
    int side = s.nCell * (static_cast<int>(std::sqrt(static_cast<double>(n))) + 1);
    int p = 1;
    while (p < side && p < (1 << 30))
        p <<= 1;
    s.nWidth = std::min(p, std::min(maxWidth, 1024));
    s.nHeight = std::min(p, std::min(maxHeight, 1024));
    s.nRows = s.nCell > 0 ? s.nHeight / s.nCell : 0;
    s.bFits = s.nCell > 0 && s.nCell <= s.nWidth && s.nCell <= s.nHeight;
    return s;
}

CFontSheetPacker::CFontSheetPacker(const FontSheetSize& size) : size_(size) {
    if (size_.bFits && size_.nRows > 0) rowFill_.emplace_back(size_.nRows, 0); // sheet 0
}

CFontSheetPacker::Result CFontSheetPacker::Place(int B, Slot& out) {
    // A cell is B + 2 wide and must end before the sheet's right edge; one
    // that cannot would be searched for on sheet after sheet.
    if (rowFill_.empty() || B < 0 || B + 2 >= size_.nWidth) return TOO_WIDE;
    for (;;) {
        int sheet = GetSheetCount() - 1;
        std::vector<int>& rows = rowFill_.back();
        for (int r = 0; r < size_.nRows; ++r) {
            if (rows[r] + B + 2 < size_.nWidth) {
                out.nSheet = sheet;
                out.nX = rows[r];
                out.nTop = r * size_.nCell;
                rows[r] += B + 2;
                return PLACED;
            }
        }
        if (GetSheetCount() >= FONT_SHEET_MAX) return SHEETS_FULL;
        rowFill_.emplace_back(size_.nRows, 0);
    }
}
