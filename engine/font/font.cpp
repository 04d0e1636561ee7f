#include "engine/font/font.h"

#include "engine/core/log.h"
#include "engine/core/window.h"
#include "engine/font/font_glyphs.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

const BYTE g_FontGreyTable[17] = {0,   15,  31,  47,  63,  79,  95,  111, 127,
                                  143, 159, 175, 191, 207, 223, 239, 255};

namespace {

constexpr size_t kPage = 4096;
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

unsigned ObjectId(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

bool IsBlank(UINT code) {
    return code == 8 || code == 9 || code == 10 || code == 32 || code == 0x8140;
}

// The glyph bit at column x of a one-bit source row, most significant first.
bool Bit(const BYTE* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Calls put(destination pixel address, source row, source column) for every
// pixel of the clipped box; bpp is the destination's bytes a pixel.
template <class Put>
void ForEachPixel(const FontGlyphRect& dst, const FontGlyphRect& src, int bpp, Put&& put) {
    int w = dst.right - dst.left, h = dst.bottom - dst.top;
    for (int y = 0; y < h; ++y) {
        const BYTE* srcRow = src.bits + static_cast<ptrdiff_t>(src.top + y) * src.pitch;
        BYTE* dstRow = dst.bits + static_cast<ptrdiff_t>(dst.top + y) * dst.pitch;
        for (int x = 0; x < w; ++x)
            put(dstRow + static_cast<ptrdiff_t>(dst.left + x) * bpp, srcRow, src.left + x);
    }
}

DWORD R(DWORD c) {
    return (c >> 16) & 0xFF;
}
DWORD G(DWORD c) {
    return (c >> 8) & 0xFF;
}
DWORD B(DWORD c) {
    return c & 0xFF;
}

} // namespace

CFont::CFont() {
    LogPrintf("○ CreateFont    / ID [0x%08X] / ", ObjectId(this));
    GetFamilyList(FAMILY_FONT).PushBack(this);
}

CFont::~CFont() {
    LogPrintf("● ReleaseFont  / ID [0x%08X]\n", ObjectId(this));
    glyphBuffer.clear();
    if (pTarget) pTarget->Release();
    pTarget = nullptr;
    // The GDI font goes with the object; a context still holding it is ended.
    if (hDC) End();
    if (hFont) DeleteObject(hFont);
}

DWORD CFont::GetGlyph(UINT code, GLYPHMETRICS* gm, std::vector<BYTE>& buffer, bool grey) {
    UINT fmt = grey ? GGO_GRAY4_BITMAP : GGO_BITMAP;
    DWORD size = GetGlyphOutlineA(hDC, code, fmt, gm, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR || size == 0) return size;
    // A glyph larger than the buffer taken at creation gets a larger buffer.
    if (size > buffer.size()) buffer.resize((size + kPage - 1) / kPage * kPage);
    return GetGlyphOutlineA(hDC, code, fmt, gm, static_cast<DWORD>(buffer.size()), buffer.data(), &kIdentity);
}

void CFont::PutGlyph1555(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD c) {
    auto pixel = static_cast<WORD>(0x8000 | (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | (B(c) >> 3));
    ForEachPixel(dst, src, 2, [&](BYTE* p, const BYTE* row, int x) {
        if (Bit(row, x)) *reinterpret_cast<WORD*>(p) = pixel;
    });
}

void CFont::PutGlyph565(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD c) {
    auto pixel = static_cast<WORD>((R(c) >> 3) << 11 | (G(c) >> 2) << 5 | (B(c) >> 3));
    ForEachPixel(dst, src, 2, [&](BYTE* p, const BYTE* row, int x) {
        if (Bit(row, x)) *reinterpret_cast<WORD*>(p) = pixel;
    });
}

void CFont::PutGlyph4444(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD c) {
    auto pixel = static_cast<WORD>(0xF000 | (R(c) >> 4) << 8 | (G(c) >> 4) << 4 | (B(c) >> 4));
    ForEachPixel(dst, src, 2, [&](BYTE* p, const BYTE* row, int x) {
        if (Bit(row, x)) *reinterpret_cast<WORD*>(p) = pixel;
    });
}

void CFont::PutGlyph8888(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD c) {
    DWORD pixel = 0xFF000000 | (c & 0xFFFFFF);
    ForEachPixel(dst, src, 4, [&](BYTE* p, const BYTE* row, int x) {
        if (Bit(row, x)) *reinterpret_cast<DWORD*>(p) = pixel;
    });
}

void CFont::PutGlyphGrey4444(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD c) {
    auto rgb = static_cast<WORD>((R(c) >> 4) << 8 | (G(c) >> 4) << 4 | (B(c) >> 4));
    ForEachPixel(dst, src, 2, [&](BYTE* p, const BYTE* row, int x) {
        BYTE level = row[x] > 16 ? 16 : row[x];
        *reinterpret_cast<WORD*>(p) = static_cast<WORD>((g_FontGreyTable[level] & 0xF0) << 8 | rgb);
    });
}

void CFont::PutGlyphGrey8888(const FontGlyphRect& dst, const FontGlyphRect& src, DWORD c) {
    DWORD rgb = c & 0xFFFFFF;
    ForEachPixel(dst, src, 4, [&](BYTE* p, const BYTE* row, int x) {
        BYTE level = row[x] > 16 ? 16 : row[x];
        *reinterpret_cast<DWORD*>(p) = static_cast<DWORD>(g_FontGreyTable[level]) << 24 | rgb;
    });
}

bool CFont::ClipGlyph(FontGlyphRect& dst, FontGlyphRect& src, int width, int height) {
    if (dst.left < 0) {
        src.left -= dst.left;
        dst.left = 0;
    }
    if (dst.right > width) {
        src.right -= dst.right - width;
        dst.right = width;
    }
    if (dst.top < 0) {
        src.top -= dst.top;
        dst.top = 0;
    }
    if (dst.bottom > height) {
        src.bottom -= dst.bottom - height;
        dst.bottom = height;
    }
    return dst.right >= dst.left && dst.bottom >= dst.top;
}

bool CFont::Begin() {
    hDC = GetDC(GetWindowHandle());
    if (!hDC) return false;
    hOldObject = hFont ? SelectObject(hDC, hFont) : nullptr;
    GetTextMetricsA(hDC, &tm);
    return true;
}

void CFont::End() {
    if (!hDC) return;
    if (hOldObject) SelectObject(hDC, hOldObject);
    ReleaseDC(GetWindowHandle(), hDC);
    hDC = nullptr;
    hOldObject = nullptr;
}

void CFont::GetCharABC(UINT code, ABC* abc) {
    *abc = ABC{};
    GetCharABCWidthsA(hDC, code, code, abc);
    GLYPHMETRICS gm{};
    if (GetGlyphOutlineA(hDC, code, GGO_GRAY4_BITMAP, &gm, 0, nullptr, &kIdentity) != GDI_ERROR &&
        gm.gmBlackBoxX > abc->abcB)
        abc->abcB = gm.gmBlackBoxX;
}

void CFont::PutChar(BYTE* bits, int pitch, int x, int y, DWORD colour, UINT code, bool grey) {
    if (IsBlank(code)) return;
    GLYPHMETRICS gm{};
    DWORD size = GetGlyph(code, &gm, glyphBuffer, grey);
    // No ink (size 0) leaves nothing to copy.
    if (size == GDI_ERROR || size == 0) return;
    int w = static_cast<int>(gm.gmBlackBoxX), h = static_cast<int>(gm.gmBlackBoxY);
    FontGlyphRect src{0, 0, w, h, static_cast<int>(size / h) & ~3, glyphBuffer.data()};
    FontGlyphRect dst{x, y + tm.tmAscent - gm.gmptGlyphOrigin.y, 0, 0, pitch, bits};
    dst.right = dst.left + w;
    dst.bottom = dst.top + h;
    if (!ClipGlyph(dst, src, nTargetWidth, nTargetHeight)) return;
    if (grey) {
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            PutGlyphGrey8888(dst, src, colour);
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            PutGlyphGrey4444(dst, src, colour);
            break;
        default:
            break;
        }
        return;
    }
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        PutGlyph8888(dst, src, colour);
        break;
    case D3DFMT_R5G6B5:
        PutGlyph565(dst, src, colour);
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        PutGlyph1555(dst, src, colour);
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        PutGlyph4444(dst, src, colour);
        break;
    default:
        break;
    }
}

void CFont::DrawChar(int x, int y, DWORD colour, UINT code) {
    BYTE* bits = nullptr;
    int pitch = 0;
    if (!Lock(&bits, &pitch)) return;
    PutChar(bits, pitch, x, y, colour, code, false);
    Unlock();
}

void CFont::DrawCharAA(int x, int y, DWORD colour, UINT code) {
    if (!bAlpha) {
        DrawChar(x, y, colour, code);
        return;
    }
    BYTE* bits = nullptr;
    int pitch = 0;
    if (!Lock(&bits, &pitch)) return;
    PutChar(bits, pitch, x, y, colour, code, true);
    Unlock();
}

int CFont::DrawTextV(int x, int y, DWORD colour, bool grey, bool packed, const char* format, va_list args) {
    BYTE* bits = nullptr;
    int pitch = 0;
    if (!Lock(&bits, &pitch)) return 0;
    // Longer texts are cut at 255 bytes.
    char text[256];
    if (std::vsnprintf(text, sizeof text, format ? format : "", args) < 0) text[0] = 0;
    const int x0 = x;
    for (const char* p = text;;) {
        int code = 0;
        int length = ReadFontChar(p, &code);
        if (length == 0) break;
        p += length;
        ABC abc{};
        GetCharABC(static_cast<UINT>(code), &abc);
        if (!packed) x += abc.abcA;
        switch (code) {
        case '\b':
            x -= tm.tmHeight;
            break;
        case '\t':
            x += 4 * tm.tmHeight;
            break;
        case '\n':
            y += tm.tmHeight;
            x = x0;
            break;
        case ' ':
            x += tm.tmHeight / 2;
            break;
        case 0x8140:
            x += tm.tmHeight;
            break;
        default:
            PutChar(bits, pitch, x, y, colour, static_cast<UINT>(code), grey);
            x += packed ? static_cast<int>(abc.abcB) : static_cast<int>(abc.abcB) + abc.abcC;
            break;
        }
    }
    Unlock();
    return x - x0;
}

int CFont::DrawText(int x, int y, DWORD colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int width = DrawTextV(x, y, colour, false, false, format, args);
    va_end(args);
    return width;
}

int CFont::DrawTextAA(int x, int y, DWORD colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int width = DrawTextV(x, y, colour, bAlpha, false, format, args);
    va_end(args);
    return width;
}

int CFont::DrawTextPacked(int x, int y, DWORD colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int width = DrawTextV(x, y, colour, false, true, format, args);
    va_end(args);
    return width;
}

int CFont::DrawTextPackedAA(int x, int y, DWORD colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int width = DrawTextV(x, y, colour, bAlpha, true, format, args);
    va_end(args);
    return width;
}

CFont* CreateFont(const char* face, int height, bool italic, bool bold, FontProgressCallback callback) {
    auto* font = new CFont;
    font->SetTarget(FONT_TARGET_BACKBUFFER, nullptr);
    // (height * 3 / 2)^2 bytes in whole pages; GetGlyph grows it for larger glyphs.
    size_t side = height > 0 ? static_cast<size_t>(height) * 3 / 2 : 0;
    font->glyphBuffer.assign((side * side + kPage - 1) / kPage * kPage, 0);
    if (callback) callback(0);
    font->hFont =
        CreateFontA(height, 0, 0, 0, bold ? 1000 : 0, italic ? TRUE : FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                    OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_MODERN, face);
    LogPrintf("%u ByteUse / Complete!\n", static_cast<unsigned>(sizeof(CFont)));
    return font;
}
