// The font sprite: glyph sheets rendered once from a font buffer with a GDI
// font, and Shift-JIS text laid out as glyph quads in one sprite batch per
// sheet each frame.
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/object.h"
#include "engine/font/font.h"
#include "engine/font/font_buffer.h"
#include "engine/font/font_glyphs.h"

#include <vector>

class CTexture;
class CSprite;

class CFontSprite : public CZelkObject {
public:
    CFontSprite();
    ~CFontSprite() override;

    virtual int CodeToIndex(int code);
    // A second texture stretched over every glyph quad (null: none).
    virtual void SetPatternTexture(CTexture* texture);
    // The first character's ABC widths; false when it has no glyph.
    virtual bool GetCharABC(const char* p, int* A, int* B, int* C);
    virtual void GetFontSize(int* size);
    // Every character advances one font size.
    virtual void DrawText(const char* text, int x, int y, float key, D3DCOLOR colour);
    // Glyphs advance by their black box and one pixel.
    virtual void DrawTextProportional(const char* text, int x, int y, float key, D3DCOLOR colour);
    // One glyph stretched onto dest; returns the character's length in bytes
    // (0 for a character without index).
    virtual int DrawChar(const char* p, const RECT dest, float key, D3DCOLOR colour);
    virtual int DrawCharRotated(const char* p, const RECT dest, float key, D3DCOLOR colour, int angle, int dx,
                                int dy);
    virtual int DrawCharQuad(const char* p, const int points[8], float key, D3DCOLOR colour);
    virtual void Render();
    virtual void Clear();
    virtual void SetClipRect(const RECT* rc);
    virtual int GetTextWidth(const char* text);
    virtual int GetTextWidthProportional(const char* text);

    CTexture* pSheetTextures[FONT_SHEET_MAX] = {}; // only while building
    CSprite* pSheetSprites[FONT_SHEET_MAX] = {};
    CTexture* pPattern = nullptr;
    int nSheetWidth = 0, nSheetHeight = 0, nSheets = 0, nRows = 0, nFontSize = 0;
    int nPatternWidth = 0, nPatternHeight = 0;
    std::vector<FontGlyph> glyphs = std::vector<FontGlyph>(FONT_GLYPH_COUNT);

private:
    // The glyph of the first character of p, or null; its length in bytes.
    const FontGlyph* GlyphAt(const char* p, int* length, bool* indexed);
    int Stages(RECT src[2], const FontGlyph& g) const;
    // Draws every glyph of a line of text, in fixed cells or proportionally.
    void DrawLaidOut(const char* text, int x, int y, bool proportional, float key, D3DCOLOR colour);
    // Hands the sheet, source rectangles and stage count of p's glyph to draw;
    // the character's length in bytes, or 0 when it has no place in the font.
    template <class Draw> int DrawGlyph(const char* p, Draw draw);
};

// Renders every character of the buffer once into power-of-two sheets of the
// device's texture size (at most 1024) and makes one sprite batch of
// quadsPerSheet quads per sheet. A null or empty buffer, or a font too large
// for a sheet, gives a font sprite without sheets, which draws nothing.
CFontSprite* CreateFontSprite(CFontBuffer* buffer, int quadsPerSheet, bool alpha, const char* face, int size,
                              bool bold, FontProgressCallback callback);
