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

// The optional DirectInput part (keyboard and joysticks). This platform has
// no DirectInput runtime: the start reports that and fails as a missing one
// would; the game never turns the part on.
int InitDirectInput(HINSTANCE instance);
void ReleaseDirectInput();

// Where the snapshot reads the pointer: window pixels relative to the main
// window's top-left corner and the held buttons (bit 0 left, 1 right, 2
// middle). The default reads SDL; tests put in their own.
using MouseSource = void (*)(int* windowX, int* windowY, unsigned* buttons);
void SetMouseSource(MouseSource source);

// Fills in the window procedure's entries (wheel, double-clicks) and the
// optional DirectInput part of the engine part table.
void RegisterInputParts();
void ResetInputState();
