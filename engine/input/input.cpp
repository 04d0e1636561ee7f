#include "engine/input/input.h"

#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "win32/msgbox.h"
#include "win32/window.h"

#include <SDL.h>

namespace {

MouseState g_snapshot{};
int g_wheel = 0;
int g_leftDouble = 0, g_rightDouble = 0, g_middleDouble = 0;

// The pointer as the window's events last placed it, in window pixels. (The
// desktop-wide pointer query is not used: some X servers never update what it
// reports, which left the game without a mouse.) While a button is held the
// window keeps the pointer, so positions outside it still arrive.
void SdlMouse(int* x, int* y, unsigned* buttons) {
    int wx = 0, wy = 0;
    Uint32 b = SDL_GetMouseState(&wx, &wy);
    *x = wx;
    *y = wy;
    *buttons = ((b & SDL_BUTTON_LMASK) ? 1u : 0u) | ((b & SDL_BUTTON_RMASK) ? 2u : 0u) |
               ((b & SDL_BUTTON_MMASK) ? 4u : 0u);
}

MouseSource g_source = SdlMouse;

} // namespace

void UpdateInput() {
    int x = 0, y = 0;
    unsigned buttons = 0;
    g_source(&x, &y, &buttons);
    g_snapshot.bLeft = (buttons & 1) ? 1 : 0;
    g_snapshot.bRight = (buttons & 2) ? 1 : 0;
    g_snapshot.bMiddle = (buttons & 4) ? 1 : 0;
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

int InitDirectInput(HINSTANCE) {
    LogPrintf("\n============================================== Initialize DirectInput\n");
    LogPrintf("  エラー : DirectInputオブジェクトの生成に失敗\n");
    LogPrintf("    [ DirectX8.1以降をインストールしてください。 ]\n");
    ShowMessageBox(MB_ICONERROR, "Error", "%s",
                   SjisText("DirectX8.1が正しくインストールされていない可能性があります"));
    return 0;
}

void ReleaseDirectInput() {
    LogPrintf("\n============================================== Destroy DirectInput\n");
}

void SetMouseSource(MouseSource source) {
    g_source = source ? source : SdlMouse;
}

void RegisterInputParts() {
    EngineParts& parts = GetEngineParts();
    parts.pfnAddWheelDelta = AddWheelDelta;
    parts.pfnSetLeftDoubleClick = SetLeftDoubleClick;
    parts.pfnSetRightDoubleClick = SetRightDoubleClick;
    parts.pfnSetMiddleDoubleClick = SetMiddleDoubleClick;
    parts.optional[1].pfnStart = InitDirectInput;
    parts.optional[1].pfnStop = ReleaseDirectInput;
}

void ResetInputState() {
    g_snapshot = MouseState{};
    g_wheel = 0;
    g_leftDouble = g_rightDouble = g_middleDouble = 0;
    g_source = SdlMouse;
}
