// What a window handle points at. Only the platform layer looks inside.
#pragma once

#include "win32/base_types.h"

struct SDL_Window;

struct HWND__ {
    SDL_Window* sdl = nullptr;
};
