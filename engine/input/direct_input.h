// The optional DirectInput part: the keyboard as a 256-entry key table by
// virtual-key code with a buffer of up to 32 key changes, and up to 16
// joysticks read into the 136-byte joystick data format. It runs on SDL's
// keyboard events and joysticks. InitDirectInput and ReleaseDirectInput
// (input.h) start and stop it; UpdateInput polls it once a frame.
#pragma once

#include "win32/base_types.h"

constexpr int KEYBOARD_KEYS = 256;
constexpr int KEYBOARD_BUFFER_SIZE = 32;
constexpr int MAX_JOYSTICKS = 16;

// One buffered key change: the key's virtual-key code, 0x80 pressed or 0
// released, the time of the change in milliseconds and a running number.
struct KeyboardEvent {
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
};

// The joystick data format: six axes (x, y, z and the rotations about them)
// in four aspects, two sliders, four points of view and sixteen buttons.
struct JoystickState {
    LONG lX, lY, lZ, lRx, lRy, lRz;       // position, bytes 0-23
    LONG lVX, lVY, lVZ, lVRx, lVRy, lVRz; // velocity, 24-47
    LONG lAX, lAY, lAZ, lARx, lARy, lARz; // acceleration, 48-71
    LONG lFX, lFY, lFZ, lFRx, lFRy, lFRz; // force, 72-95
    LONG rglSlider[2];                    // 96-103
    DWORD rgdwPOV[4];                     // 104-119
    BYTE rgbButtons[16];                  // 120-135
};
static_assert(sizeof(JoystickState) == 136);

int InitKeyboard();
int InitJoysticks();
// Once a frame (UpdateInput); each does nothing without its devices.
void UpdateJoysticks();
void UpdateKeyboardState();
void ReadKeyboardBuffer();

// What the last update read. The key table holds 1 for a held key, else 0;
// the events are those the last ReadKeyboardBuffer took, oldest first.
const BYTE* GetKeyTable();
int GetKeyboardEvents(const KeyboardEvent** events);
int GetJoystickCount();
// After UpdateJoysticks: x and y scaled to ±65535 about the centre, points of
// view in degrees or -1 when centred, buttons 0-7 as 1 or 0, the others as
// read (0x80 held). Null for an index without a joystick.
const JoystickState* GetJoystickState(int index);
