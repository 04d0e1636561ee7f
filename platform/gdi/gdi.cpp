#include "gdi/gdi.h"

#include "gdi/cp932.h"
#include "gdi/face.h"
#include "win32/hwnd.h"

#include <SDL.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr DWORD kFontMagic = 0x5A464E54;  // "ZFNT"
constexpr DWORD kBrushMagic = 0x5A425253; // "ZBRS"
} // namespace

struct HFONT__ {
    DWORD magic = kFontMagic;
    std::shared_ptr<GdiFace> face;
    int height = 0;
    int weight = FW_NORMAL;
    DWORD charSet = DEFAULT_CHARSET;
    DWORD pitchAndFamily = 0;
};

struct HBRUSH__ {
    DWORD magic = kBrushMagic;
    COLORREF color = 0;
};

struct HDC__ {
    bool screen = false;        // GetDC(nullptr): fonts only, no picture
    HWND hwnd = nullptr;        // window contexts
    std::vector<DWORD> ownBits; // memory contexts
    std::vector<DWORD>* bits = nullptr;
    int width = 0, height = 0;
    HFONT font = nullptr;
    COLORREF textColor = 0;      // black, as GDI starts
    COLORREF bkColor = 0xFFFFFF; // white
    int bkMode = OPAQUE;
    bool drawn = false; // a window context shows its picture on release only after drawing
};

namespace {

struct WindowPicture {
    std::vector<DWORD> bits;
    int width = 0, height = 0;
};

std::map<HWND, WindowPicture>& Pictures() {
    static std::map<HWND, WindowPicture> p;
    return p;
}

HFONT__& SystemFont() {
    static HFONT__ f;
    return f;
}

DWORD ToPixel(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void Blend(DWORD& dst, DWORD color, unsigned a) {
    if (a == 0) return;
    if (a >= 255) {
        dst = color;
        return;
    }
    DWORD out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned d = (dst >> shift) & 0xFF, s = (color >> shift) & 0xFF;
        out |= ((d * (255 - a) + s * a + 127) / 255) << shift;
    }
    dst = out;
}

// Shows a window's picture on the window, scaled with its aspect kept when the
// window is larger (desktop full screen).
void Present(HWND hwnd, const WindowPicture& pic) {
    if (!hwnd || !hwnd->sdl || hwnd->destroyed) return;
    // The window picture goes straight to the window, never through a
    // renderer, so that a graphics device can take the window over later.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* target = SDL_GetWindowSurface(hwnd->sdl);
    if (!target) return;
    SDL_Surface* src =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<DWORD*>(pic.bits.data()), pic.width, pic.height, 32,
                                           pic.width * 4, SDL_PIXELFORMAT_RGB888);
    if (!src) return;
    SDL_Rect dst{0, 0, target->w, target->h};
    if (target->w != pic.width || target->h != pic.height) {
        double scale =
            std::min(static_cast<double>(target->w) / pic.width, static_cast<double>(target->h) / pic.height);
        dst.w = static_cast<int>(pic.width * scale);
        dst.h = static_cast<int>(pic.height * scale);
        dst.x = (target->w - dst.w) / 2;
        dst.y = (target->h - dst.h) / 2;
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        SDL_BlitScaled(src, nullptr, target, &dst);
    } else {
        SDL_BlitSurface(src, nullptr, target, nullptr);
    }
    SDL_FreeSurface(src);
    SDL_UpdateWindowSurface(hwnd->sdl);
}

// The font a context draws and measures with; the system font (the Japanese
// face at 16 pixels) when none was selected. Null when no face can be found.
HFONT FontOf(HDC hdc) {
    HFONT font = hdc->font ? hdc->font : &SystemFont();
    if (!font->face && font == &SystemFont()) {
        font->face = GdiFace::Find("ＭＳ ゴシック", FW_NORMAL, false);
        font->height = 16;
        font->charSet = SHIFTJIS_CHARSET;
    }
    return font->face ? font : nullptr;
}

// A Western (code page 1252) byte.
char32_t Cp1252ToUnicode(unsigned code) {
    if (code > 0xFF) return 0;
    if (code < 0x80 || code >= 0xA0) return code;
    iconv_t cd = iconv_open("UTF-32LE", "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in = static_cast<char>(code);
    unsigned char out[4] = {};
    char* src = &in;
    char* dst = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || outLeft != 0) return 0;
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

// A character code in the font's character set to Unicode. The Western set
// reads single bytes as code page 1252; every other set reads CP932, the
// system's own code page.
char32_t CodeToUnicode(unsigned code, DWORD charSet) {
    // Both code pages keep ASCII as it is.
    if (code > 0 && code < 0x80) return code;
    char32_t cp = charSet == ANSI_CHARSET ? Cp1252ToUnicode(code) : Cp932CodeToUnicode(code);
    return cp ? cp : U'\uFFFD';
}

// The glyph of a code as the outline and width queries report it: cropped to
// the pixels that keep some ink once coverage becomes GDI's levels, so that
// the black box is tight. An inkless glyph (a space) ends up 0 x 0.
void RenderForQuery(HFONT font, UINT code, bool mono, GdiGlyph& glyph) {
    font->face->RenderGlyph(CodeToUnicode(code, font->charSet), font->height, glyph, mono);
    const uint8_t threshold = mono ? 128 : 8; // grey level (v * 16 + 127) / 255 > 0
    int left = glyph.width, right = -1, top = glyph.rows, bottom = -1;
    for (int y = 0; y < glyph.rows; ++y)
        for (int x = 0; x < glyph.width; ++x)
            if (glyph.coverage[static_cast<size_t>(y) * glyph.width + x] >= threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0) {
        glyph.width = glyph.rows = 0;
        glyph.coverage.clear();
        return;
    }
    if (left == 0 && top == 0 && right == glyph.width - 1 && bottom == glyph.rows - 1) return;
    int w = right - left + 1, h = bottom - top + 1;
    std::vector<uint8_t> cropped(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&cropped[static_cast<size_t>(y) * w],
                    &glyph.coverage[static_cast<size_t>(y + top) * glyph.width + left], w);
    glyph.coverage = std::move(cropped);
    glyph.left += left;
    glyph.top -= top;
    glyph.width = w;
    glyph.rows = h;
}

bool IsIdentity(const MAT2& m) {
    auto is = [](const FIXED& f, int value) { return f.fract == 0 && f.value == value; };
    return is(m.eM11, 1) && is(m.eM12, 0) && is(m.eM21, 0) && is(m.eM22, 1);
}

} // namespace

void GdiPreloadFont(LPCSTR faceName) {
    GdiFace::Preload(Cp932ToUtf8(faceName ? faceName : ""));
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet, DWORD,
                  DWORD, DWORD, DWORD pitchAndFamily, LPCSTR faceName) {
    std::string name = Cp932ToUtf8(faceName ? faceName : "");
    auto face = GdiFace::Find(name, weight, italic != 0);
    if (!face) return nullptr;
    auto* f = new HFONT__;
    f->face = std::move(face);
    f->height = height;
    f->weight = weight == FW_DONTCARE ? FW_NORMAL : weight;
    f->charSet = charSet;
    f->pitchAndFamily = pitchAndFamily;
    return f;
}

HGDIOBJ GetStockObject(int index) {
    static HBRUSH__ black{kBrushMagic, 0x000000};
    static HBRUSH__ white{kBrushMagic, 0xFFFFFF};
    switch (index) {
    case BLACK_BRUSH:
        return &black;
    case WHITE_BRUSH:
        return &white;
    default:
        return nullptr;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    if (!hdc || !object) return nullptr;
    DWORD magic = *static_cast<const DWORD*>(object);
    if (magic == kFontMagic) {
        HFONT old = hdc->font ? hdc->font : &SystemFont();
        hdc->font = static_cast<HFONT>(object);
        return old;
    }
    return magic == kBrushMagic ? object : nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    DWORD magic = *static_cast<const DWORD*>(object);
    if (magic == kFontMagic && object != &SystemFont()) {
        auto* f = static_cast<HFONT__*>(object);
        f->magic = 0;
        delete f;
        return TRUE;
    }
    return magic == kBrushMagic ? TRUE : FALSE;
}

HDC GetDC(HWND hwnd) {
    if (!hwnd) {
        auto* dc = new HDC__;
        dc->screen = true;
        dc->bits = &dc->ownBits;
        return dc;
    }
    if (!IsWindow(hwnd)) return nullptr;
    RECT rc{};
    GetClientRect(hwnd, &rc);
    WindowPicture& pic = Pictures()[hwnd];
    if (pic.width != rc.right || pic.height != rc.bottom) {
        pic.width = rc.right;
        pic.height = rc.bottom;
        pic.bits.assign(static_cast<size_t>(pic.width) * pic.height, 0); // the black class background
    }
    auto* dc = new HDC__;
    dc->hwnd = hwnd;
    dc->bits = &pic.bits;
    dc->width = pic.width;
    dc->height = pic.height;
    return dc;
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    if (hdc && hdc->screen && !hwnd) {
        delete hdc;
        return 1;
    }
    if (!hdc || hdc->hwnd != hwnd || !hwnd) return 0;
    auto it = Pictures().find(hwnd);
    // A context used only to measure text leaves the window alone: once a
    // graphics device owns the window, nothing but drawing may touch it.
    if (hdc->drawn && it != Pictures().end()) Present(hwnd, it->second);
    delete hdc;
    return 1;
}

HDC GdiCreateBitmapDC(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* dc = new HDC__;
    dc->ownBits.assign(static_cast<size_t>(width) * height, 0);
    dc->bits = &dc->ownBits;
    dc->width = width;
    dc->height = height;
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    if (!hdc || hdc->hwnd || hdc->screen) return FALSE;
    delete hdc;
    return TRUE;
}

const DWORD* GdiGetBits(HDC hdc, int* width, int* height) {
    if (!hdc) return nullptr;
    if (width) *width = hdc->width;
    if (height) *height = hdc->height;
    return hdc->bits->data();
}

int SetBkMode(HDC hdc, int mode) {
    if (!hdc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    int old = hdc->bkMode;
    hdc->bkMode = mode;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    if (!hdc) return 0xFFFFFFFF;
    COLORREF old = hdc->bkColor;
    hdc->bkColor = color & 0xFFFFFF;
    return old;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    if (!hdc) return 0xFFFFFFFF;
    COLORREF old = hdc->textColor;
    hdc->textColor = color & 0xFFFFFF;
    return old;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    if (!hdc || !text || length < 0) return FALSE;
    HFONT font = FontOf(hdc);
    if (!font) return FALSE;
    GdiFaceMetrics metrics = font->face->Metrics(font->height);
    DWORD color = ToPixel(hdc->textColor);
    std::vector<DWORD>& bits = *hdc->bits;
    hdc->drawn = true;
    int pen = x;
    int baseline = y + metrics.ascent;
    GdiGlyph glyph;
    for (int i = 0; i < length;) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        if (IsCp932Lead(c) && i + 1 < length) {
            code = c << 8 | static_cast<unsigned char>(text[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
        font->face->RenderGlyph(CodeToUnicode(code, font->charSet), font->height, glyph);
        if (hdc->bkMode == OPAQUE) {
            DWORD bk = ToPixel(hdc->bkColor);
            for (int row = y; row < y + metrics.height; ++row)
                for (int col = pen; col < pen + glyph.advance; ++col)
                    if (row >= 0 && row < hdc->height && col >= 0 && col < hdc->width)
                        bits[static_cast<size_t>(row) * hdc->width + col] = bk;
        }
        for (int gy = 0; gy < glyph.rows; ++gy) {
            int row = baseline - glyph.top + gy;
            if (row < 0 || row >= hdc->height) continue;
            for (int gx = 0; gx < glyph.width; ++gx) {
                int col = pen + glyph.left + gx;
                if (col < 0 || col >= hdc->width) continue;
                Blend(bits[static_cast<size_t>(row) * hdc->width + col], color,
                      glyph.coverage[static_cast<size_t>(gy) * glyph.width + gx]);
            }
        }
        pen += glyph.advance;
    }
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    if (!hdc || !tm) return FALSE;
    HFONT font = FontOf(hdc);
    if (!font) return FALSE;
    GdiFaceMetrics m = font->face->Metrics(font->height);
    *tm = TEXTMETRICA{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmAveCharWidth = m.averageWidth;
    tm->tmMaxCharWidth = m.maxWidth;
    tm->tmWeight = font->weight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = font->face->IsItalic() ? 1 : 0;
    tm->tmPitchAndFamily = static_cast<BYTE>(TMPF_VECTOR | TMPF_TRUETYPE | (font->pitchAndFamily & 0xF0));
    if ((font->pitchAndFamily & 3) != FIXED_PITCH) tm->tmPitchAndFamily |= TMPF_FIXED_PITCH;
    tm->tmCharSet = static_cast<BYTE>(font->charSet);
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC hdc, UINT character, UINT format, GLYPHMETRICS* gm, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix) {
    if (!hdc || !gm || !matrix || !IsIdentity(*matrix)) return GDI_ERROR;
    if (format != GGO_BITMAP && format != GGO_GRAY4_BITMAP) return GDI_ERROR;
    HFONT font = FontOf(hdc);
    if (!font) return GDI_ERROR;
    bool mono = format == GGO_BITMAP;
    GdiGlyph glyph;
    RenderForQuery(font, character, mono, glyph);
    gm->gmCellIncX = static_cast<SHORT>(glyph.advance);
    gm->gmCellIncY = 0;
    if (glyph.width == 0) {
        // No ink: GDI's 1 x 1 box at the pen, and no bitmap.
        gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
        gm->gmptGlyphOrigin = POINT{0, 0};
        return 0;
    }
    gm->gmBlackBoxX = static_cast<UINT>(glyph.width);
    gm->gmBlackBoxY = static_cast<UINT>(glyph.rows);
    gm->gmptGlyphOrigin = POINT{glyph.left, glyph.top};
    size_t pitch = mono ? (static_cast<size_t>(glyph.width) + 31) / 32 * 4
                        : (static_cast<size_t>(glyph.width) + 3) & ~size_t{3};
    size_t size = pitch * static_cast<size_t>(glyph.rows);
    if (!buffer || bufferSize == 0) return static_cast<DWORD>(size);
    if (bufferSize < size) return GDI_ERROR;
    auto* out = static_cast<BYTE*>(buffer);
    std::memset(out, 0, size);
    for (int y = 0; y < glyph.rows; ++y) {
        const uint8_t* src = &glyph.coverage[static_cast<size_t>(y) * glyph.width];
        BYTE* row = out + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < glyph.width; ++x) {
            if (mono) {
                if (src[x] >= 128) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
            } else {
                row[x] = static_cast<BYTE>((src[x] * 16 + 127) / 255);
            }
        }
    }
    return static_cast<DWORD>(size);
}

BOOL GetCharABCWidthsA(HDC hdc, UINT first, UINT last, ABC* widths) {
    if (!hdc || !widths || last < first) return FALSE;
    HFONT font = FontOf(hdc);
    if (!font) return FALSE;
    GdiGlyph glyph;
    for (UINT code = first;; ++code) {
        RenderForQuery(font, code, false, glyph);
        ABC& abc = widths[code - first];
        if (glyph.width == 0) {
            // The same 1-pixel box at the pen as the glyph outline reports.
            abc = ABC{0, 1, glyph.advance - 1};
        } else {
            abc.abcA = glyph.left;
            abc.abcB = static_cast<UINT>(glyph.width);
            abc.abcC = glyph.advance - glyph.left - glyph.width;
        }
        if (code == last) break;
    }
    return TRUE;
}
