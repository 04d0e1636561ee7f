// Renders every character of a font buffer once into glyph sheets: the part of
// building a font sprite that places and draws glyphs, apart from where the
// sheets come from (textures for the font sprite, memory pictures in tests).
#pragma once

#include "engine/font/font.h"
#include "engine/font/font_buffer.h"
#include "engine/font/font_glyphs.h"

#include <functional>

struct FontSheetHooks {
    // Sheet `index` is needed (called for 0 as well, before the first glyph).
    std::function<void(int index)> pfnCreateSheet;
    // The font's glyphs go to sheet `index` from now on (CFont::SetTarget).
    std::function<void(CFont* font, int index)> pfnSelectSheet;
    FontProgressCallback pfnProgress = nullptr;
};

// Walks the buffer's characters in order, skipping spaces and full-width
// spaces; each character with a glyph index gets a cell B + 2 wide on the
// shelves of the sheets and its glyph drawn white, anti-aliased, 1 texel in
// from the cell's top-left corner; its table record then holds the cell and
// the ABC widths. Glyphs too wide for a sheet, and glyphs after 256 full
// sheets, are left out with a log line. Returns the number of sheets.
int BuildFontSheets(CFontBuffer* buffer, CFont* font, const FontSheetSize& size, FontGlyph* table,
                    const FontSheetHooks& hooks);
