#include "gdi/gdi.h"

#include "gdi/cp932.h"
#include "gdi/face.h"
#include "win32/hwnd.h"

#include <SDL.h>

#include <algorithm>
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
};

struct HBRUSH__ {
    DWORD magic = kBrushMagic;
    COLORREF color = 0;
};

struct HDC__ {
    HWND hwnd = nullptr;        // window contexts
    std::vector<DWORD> ownBits; // memory contexts
    std::vector<DWORD>* bits = nullptr;
    int width = 0, height = 0;
    HFONT font = nullptr;
    COLORREF textColor = 0;      // black, as GDI starts
    COLORREF bkColor = 0xFFFFFF; // white
    int bkMode = OPAQUE;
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

bool IsLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

} // namespace

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD, DWORD, LPCSTR faceName) {
    std::string name = Cp932ToUtf8(faceName ? faceName : "");
    auto face = GdiFace::Find(name, weight, italic != 0);
    if (!face) return nullptr;
    auto* f = new HFONT__;
    f->face = std::move(face);
    f->height = height;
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
    if (!hdc || hdc->hwnd != hwnd || !hwnd) return 0;
    auto it = Pictures().find(hwnd);
    if (it != Pictures().end()) Present(hwnd, it->second);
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
    if (!hdc || hdc->hwnd) return FALSE;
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
    HFONT font = hdc->font ? hdc->font : &SystemFont();
    if (!font->face) {
        // The system font: the Japanese face at GDI's default size.
        font->face = GdiFace::Find("ＭＳ ゴシック", FW_NORMAL, false);
        font->height = 16;
        if (!font->face) return FALSE;
    }
    GdiFaceMetrics metrics = font->face->Metrics(font->height);
    DWORD color = ToPixel(hdc->textColor);
    std::vector<DWORD>& bits = *hdc->bits;
    int pen = x;
    int baseline = y + metrics.ascent;
    GdiGlyph glyph;
    for (int i = 0; i < length;) {
        auto c = static_cast<unsigned char>(text[i]);
        unsigned code = c;
        if (IsLead(c) && i + 1 < length) {
            code = c << 8 | static_cast<unsigned char>(text[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
        char32_t cp = Cp932CodeToUnicode(code);
        font->face->RenderGlyph(cp ? cp : U'\uFFFD', font->height, glyph);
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
