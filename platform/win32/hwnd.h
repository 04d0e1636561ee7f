// What a window handle points at. Only the platform layer looks inside.
#pragma once

#include "win32/base_types.h"

#include <string>

struct SDL_Window;

struct HWND__ {
    SDL_Window* sdl = nullptr;
    // The class procedure and the style bits as the program set them.
    LRESULT (*wndProc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
    DWORD style = 0;
    UINT classStyle = 0;
    // Client size the program asked for. A desktop full-screen window is larger;
    // the picture is then scaled into it with its aspect kept (letterbox).
    int clientWidth = 0;
    int clientHeight = 0;
    std::string title; // CP932, as given to SetWindowTextA
    // DestroyWindow hides the SDL window but keeps it (and this record) alive,
    // so a graphics device may still release what it made on it.
    bool destroyed = false;
};
