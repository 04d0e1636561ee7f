// The bridge between a window handle and the SDL window behind it. Device
// back ends (OpenGL, audio focus) reach the real window through this.
#pragma once

#include "win32/base_types.h"

struct SDL_Window;

// The SDL window of a window handle, or null for a null or unknown handle.
SDL_Window* Win32GetSdlWindow(HWND hWnd);
