// GDI font: draws glyphs of a Windows-style font straight into the pixels of a
// lockable target (the back buffer, a texture or a surface), one bit a pixel
// or in 17 grey levels, converting the colour to the target's pixel format.
// The font sprite draws its sheets with it once, at creation.
#pragma once

#include "d3d8/d3d8types.h"
#include "engine/core/object.h"
#include "engine/graphics/geometry.h"
#include "gdi/gdi.h"

#include <cstdarg>
#include <vector>

using FontProgressCallback = ProgressProc;

// GDI's grey levels 0..16 as 8-bit alpha: int(i * 15.9375).
extern const BYTE g_FontGreyTable[17];

// One side of a glyph copy: a rectangle in a picture of `pitch` bytes a row.
struct FontGlyphRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int pitch = 0;
    BYTE* bits = nullptr;
};

enum FontTargetType { FONT_TARGET_BACKBUFFER = 0, FONT_TARGET_TEXTURE = 1, FONT_TARGET_SURFACE = 2 };

class CFont : public CZelkObject {
public:
    CFont();
    ~CFont() override;

    // The glyph's bitmap into buffer (grown when the glyph needs more room):
    // GGO_GRAY4_BITMAP when grey, GGO_BITMAP otherwise. Returns its size in
    // bytes, 0 for a glyph without ink, GDI_ERROR on failure.
    virtual DWORD GetGlyph(UINT code, GLYPHMETRICS* gm, std::vector<BYTE>& buffer, bool grey);
    virtual bool Lock(BYTE** bits, int* pitch);
    virtual void Unlock();
    virtual void PutGlyph1555(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD colour);
    virtual void PutGlyph565(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD colour);
    virtual void PutGlyph4444(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD colour);
    virtual void PutGlyph8888(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD colour);
    virtual void PutGlyphGrey4444(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD colour);
    virtual void PutGlyphGrey8888(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD colour);
    // Clips dst to a width x height target, moving src along; false when
    // nothing is left.
    virtual bool ClipGlyph(FontGlyphRect& dst, FontGlyphRect& src, int width, int height);
    virtual void SetTarget(int type, CZelkObject* object);
    virtual bool Begin();
    virtual void End();
    virtual void DrawChar(int x, int y, DWORD colour, UINT code);
    virtual void DrawCharAA(int x, int y, DWORD colour, UINT code);
    // printf-style text (at most 255 bytes after formatting); returns the
    // width drawn.
    virtual int DrawText(int x, int y, DWORD colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual int DrawTextAA(int x, int y, DWORD colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual int DrawTextPacked(int x, int y, DWORD colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    virtual int DrawTextPackedAA(int x, int y, DWORD colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // GetCharABCWidthsA, with B raised to the grey glyph's black-box width.
    virtual void GetCharABC(UINT code, ABC* abc);

    HDC hDC = nullptr;
    HFONT hFont = nullptr;
    HGDIOBJ hOldObject = nullptr;
    TEXTMETRICA tm{};
    std::vector<BYTE> glyphBuffer;
    CZelkObject* pTarget = nullptr;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    int nTargetType = FONT_TARGET_BACKBUFFER;
    int nTargetWidth = 0;
    int nTargetHeight = 0;
    bool bAlpha = false;

protected:
    // Draws one glyph into a locked picture (no lock of its own).
    void PutChar(BYTE* bits, int pitch, int x, int y, DWORD colour, UINT code, bool grey);
    int DrawTextV(int x, int y, DWORD colour, bool grey, bool packed, const char* format, va_list args);
};

CFont* CreateFont(const char* face, int height, bool italic, bool bold, FontProgressCallback callback);
