// GDI text on windows and on memory bitmaps: device contexts, fonts and
// TextOutA. Texts are CP932. A window's device context draws into a picture
// of the window's client area that is shown on the window when the context is
// released; this is how programs write on their window before any graphics
// device exists.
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

constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hdc);
BOOL DeleteDC(HDC hdc);
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
// Draws the CP932 text with its cell's top-left corner at (x, y).
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);

// A device context on a memory picture of width x height (black), for
// programs that draw text off screen, and for tests.
HDC GdiCreateBitmapDC(int width, int height);
// The picture a device context draws on: 0x00RRGGBB pixels, rows top first,
// `width` pixels a row. For a window context, the window's client picture.
const DWORD* GdiGetBits(HDC hdc, int* width, int* height);
