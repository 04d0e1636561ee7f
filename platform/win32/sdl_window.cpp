#include "win32/sdl_window.h"
#include "win32/hwnd.h"

SDL_Window* Win32GetSdlWindow(HWND hWnd) {
    return hWnd ? hWnd->sdl : nullptr;
}
