#include "engine/input/input.h"

#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/input/direct_input.h"
#include "win32/sdl_window.h"
#include "win32/window.h"

#include <SDL.h>

#include <cstdlib>

namespace {

MouseState g_snapshot{};
int g_wheel = 0;
int g_leftDouble = 0, g_rightDouble = 0, g_middleDouble = 0;
int g_leftPress = 0, g_rightPress = 0, g_middlePress = 0;

// Whether the desktop-wide pointer position has been seen to agree with the
// window's own view of the pointer. Some X servers report a desktop position
// that never moves; there the pointer outside the window is read as the
// window's events last placed it, as everywhere while the display offers no
// desktop position.
bool g_desktopTrusted = false;
int g_lastInsideX = 0, g_lastInsideY = 0;
bool g_haveLastInside = false;

void ReadSdlPointer(PointerReading* r) {
    *r = PointerReading{};
    int wx = 0, wy = 0;
    Uint32 b = SDL_GetMouseState(&wx, &wy);
    r->windowX = wx;
    r->windowY = wy;
    r->buttons = ((b & SDL_BUTTON_LMASK) ? 1u : 0u) | ((b & SDL_BUTTON_RMASK) ? 2u : 0u) |
                 ((b & SDL_BUTTON_MMASK) ? 4u : 0u);
    HWND hWnd = GetWindowHandle();
    SDL_Window* window = hWnd ? Win32GetSdlWindow(hWnd) : nullptr;
    if (!window) return;
    r->bInWindow = SDL_GetMouseFocus() == window;
    SDL_GetGlobalMouseState(&r->desktopX, &r->desktopY);
    SDL_GetWindowPosition(window, &r->windowLeft, &r->windowTop);
    r->bDesktop = true;
}

PointerReader g_reader = ReadSdlPointer;

void SdlMouse(int* x, int* y, unsigned* buttons) {
    PointerReading r;
    g_reader(&r);
    *x = r.windowX;
    *y = r.windowY;
    *buttons = r.buttons;
    if (!r.bDesktop) return;
    int dx = r.desktopX - r.windowLeft, dy = r.desktopY - r.windowTop;
    if (r.bInWindow) {
        // Judged only while the pointer rests: a moving pointer may have gone
        // on since the window's last event.
        bool resting = g_haveLastInside && r.windowX == g_lastInsideX && r.windowY == g_lastInsideY;
        if (resting) g_desktopTrusted = dx == r.windowX && dy == r.windowY;
        g_lastInsideX = r.windowX, g_lastInsideY = r.windowY, g_haveLastInside = true;
        return;
    }
    g_haveLastInside = false;
    // With a button held the window keeps the pointer and its events carry
    // positions outside it; otherwise only the desktop position knows.
    if (r.buttons == 0 && g_desktopTrusted) *x = dx, *y = dy;
}

MouseSource g_source = SdlMouse;

} // namespace

void UpdateInput() {
    UpdateJoysticks();
    UpdateKeyboardState();
    ReadKeyboardBuffer();
    int x = 0, y = 0;
    unsigned buttons = 0;
    g_source(&x, &y, &buttons);
    g_snapshot.bLeft = (buttons & 1) || g_leftPress ? 1 : 0;
    g_snapshot.bRight = (buttons & 2) || g_rightPress ? 1 : 0;
    g_snapshot.bMiddle = (buttons & 4) || g_middlePress ? 1 : 0;
    g_leftPress = g_rightPress = g_middlePress = 0;
    g_snapshot.bLeftDouble = g_leftDouble;
    g_snapshot.bRightDouble = g_rightDouble;
    g_snapshot.bMiddleDouble = g_middleDouble;
    g_leftDouble = g_rightDouble = g_middleDouble = 0;
    // Window pixels to the client space, undoing a full-screen letterbox.
    if (HWND hWnd = GetWindowHandle()) Win32WindowToClient(hWnd, &x, &y);
    g_snapshot.nX = x;
    g_snapshot.nY = y;
    g_snapshot.nWheel = g_wheel;
}

void GetMouseState(MouseState* out) {
    if (out) *out = g_snapshot;
}

void AddWheelDelta(int delta) {
    g_wheel += static_cast<short>(delta);
}

void SetLeftDoubleClick() {
    g_leftDouble = 1;
}
void SetRightDoubleClick() {
    g_rightDouble = 1;
}
void SetMiddleDoubleClick() {
    g_middleDouble = 1;
}

void SetLeftPress() {
    g_leftPress = 1;
}
void SetRightPress() {
    g_rightPress = 1;
}
void SetMiddlePress() {
    g_middlePress = 1;
}

void SetMouseSource(MouseSource source) {
    g_source = source ? source : SdlMouse;
}

void SetPointerReader(PointerReader reader) {
    g_reader = reader ? reader : ReadSdlPointer;
}

void RegisterInputParts() {
    EngineParts& parts = GetEngineParts();
    parts.pfnAddWheelDelta = AddWheelDelta;
    parts.pfnSetLeftDoubleClick = SetLeftDoubleClick;
    parts.pfnSetRightDoubleClick = SetRightDoubleClick;
    parts.pfnSetMiddleDoubleClick = SetMiddleDoubleClick;
    parts.pfnSetLeftPress = SetLeftPress;
    parts.pfnSetRightPress = SetRightPress;
    parts.pfnSetMiddlePress = SetMiddlePress;
    parts.optional[1].pfnStart = InitDirectInput;
    parts.optional[1].pfnStop = ReleaseDirectInput;
}

void ResetInputState() {
    g_snapshot = MouseState{};
    g_wheel = 0;
    g_leftDouble = g_rightDouble = g_middleDouble = 0;
    g_leftPress = g_rightPress = g_middlePress = 0;
    g_desktopTrusted = false;
    g_haveLastInside = false;
    g_source = SdlMouse;
    g_reader = ReadSdlPointer;
}
