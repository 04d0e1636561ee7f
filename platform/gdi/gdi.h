// GDI text on windows and on memory bitmaps: device contexts, fonts,
// TextOutA, and the font queries programs render glyphs with themselves (text
// metrics, glyph bitmaps, ABC widths). Texts are CP932. A window's device
// context draws into a picture of the window's client area that is shown on
// the window when a context that drew on it is released; this is how programs
// write on their window before any graphics device exists.
#pragma once

#include "win32/base_types.h"
#include "win32/window.h"

using COLORREF = DWORD;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD OUT_TT_PRECIS = 4;
constexpr DWORD OUT_TT_ONLY_PRECIS = 7;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr DWORD FF_DONTCARE = 0;
constexpr DWORD FF_MODERN = 0x30;

constexpr DWORD PROOF_QUALITY = 2;

constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;

// Starts looking a face up (named as CreateFontA takes it) in the background,
// so that the first text drawn with it does not wait for the font set-up.
void GdiPreloadFont(LPCSTR faceName);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

// A window's context; a null window gives the screen's context, which has no
// picture here but answers every font query.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hdc);
BOOL DeleteDC(HDC hdc);
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
// Draws the CP932 text with its cell's top-left corner at (x, y).
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// tmPitchAndFamily bits. TMPF_FIXED_PITCH set means a variable-pitch font.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin; // black box's top-left from the pen on the baseline, y up
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};

struct FIXED {
    WORD fract;
    SHORT value;
};
struct MAT2 {
    FIXED eM11, eM12, eM21, eM22;
};

struct ABC {
    int abcA;  // pen to the black box
    UINT abcB; // black-box width
    int abcC;  // black box to the next pen position
};

constexpr UINT GGO_BITMAP = 1;       // 1 bit a pixel, most significant bit first
constexpr UINT GGO_GRAY4_BITMAP = 5; // 1 byte a pixel, levels 0..16
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;

// Metrics of the font selected into the context (the system font when none).
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);
// The glyph bitmap of one character code (a byte, or lead byte * 256 + trail
// byte in the font's character set) in GGO_BITMAP or GGO_GRAY4_BITMAP form.
// Rows are padded to 4 bytes, first row at the top. With no buffer (or a size
// of 0) only the metrics are filled and the size in bytes the bitmap needs is
// returned; with a buffer too small for it, GDI_ERROR. A glyph without ink
// (a space) has a 1 x 1 black box and a size of 0. Only the identity matrix is
// supported; any other gives GDI_ERROR, as does an unknown format.
DWORD GetGlyphOutlineA(HDC hdc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD bufferSize,
                       LPVOID buffer, const MAT2* matrix);
// A, B and C widths of the codes first..last, in pixels. A + B + C is the
// pen advance.
BOOL GetCharABCWidthsA(HDC hdc, UINT first, UINT last, ABC* widths);

// A device context on a memory picture of width x height (black), for
// programs that draw text off screen, and for tests.
HDC GdiCreateBitmapDC(int width, int height);
// The picture a device context draws on: 0x00RRGGBB pixels, rows top first,
// `width` pixels a row. For a window context, the window's client picture.
const DWORD* GdiGetBits(HDC hdc, int* width, int* height);
