// The mouse the game steers with: once a frame UpdateInput takes a snapshot
// (position in the window's 640 × 480 client space, buttons, wheel total,
// double-clicks since the last snapshot).
#pragma once

#include "win32/base_types.h"

struct MouseState {
    int nX, nY;
    int nWheel;
    int bLeft, bRight, bMiddle;
    int bLeftDouble, bRightDouble, bMiddleDouble;
};

void UpdateInput();
void GetMouseState(MouseState* out);
void AddWheelDelta(int delta);
void SetLeftDoubleClick();
void SetRightDoubleClick();
void SetMiddleDoubleClick();
// A button went down (the window's button-down messages). A press released
// again before the next snapshot still shows as held in that one snapshot.
void SetLeftPress();
void SetRightPress();
void SetMiddlePress();

// The optional DirectInput part (keyboard and joysticks, direct_input.h);
// the game never turns it on.
int InitDirectInput(HINSTANCE instance);
void ReleaseDirectInput();

// Where the snapshot reads the pointer: window pixels relative to the main
// window's top-left corner and the held buttons (bit 0 left, 1 right, 2
// middle). The default reads SDL (below); tests put in their own.
using MouseSource = void (*)(int* windowX, int* windowY, unsigned* buttons);
void SetMouseSource(MouseSource source);

// What the default source reads from the display: the pointer as the
// window's events last placed it (window pixels), whether it is over the
// window, the held buttons, and, where the display offers them, the
// desktop-wide pointer position and the window's desktop position.
struct PointerReading {
    int windowX, windowY;
    bool bInWindow;
    unsigned buttons;
    bool bDesktop;
    int desktopX, desktopY;
    int windowLeft, windowTop;
};
using PointerReader = void (*)(PointerReading* out);
void SetPointerReader(PointerReader reader);

// Fills in the window procedure's entries (wheel, double-clicks, presses)
// and the optional DirectInput part of the engine part table.
void RegisterInputParts();
void ResetInputState();
