// The engine parts that live in their own libraries (graphics, input, sound,
// music, ...) are reached through this table. Each such library fills in its
// entries before EngineMain runs (usually from its own Register... function
// called by the program's set-up). An empty entry behaves as a part that is
// not there: its start fails (graphics then ends the start-up), its stop and
// its message handlers do nothing, and the log says so.
#pragma once

#include "win32/base_types.h"

struct EngineOptionalPart {
    int (*pfnStart)(HINSTANCE instance) = nullptr; // result is not used
    void (*pfnStop)() = nullptr;
};

struct EngineParts {
    // Graphics (INIT_GRAPHICS): the device start-up, its release, and the
    // forced device rebuild of the window/full-screen switch.
    int (*pfnInitGraphics)() = nullptr;
    void (*pfnReleaseGraphics)() = nullptr;
    void (*pfnRestoreDevice)(int bForce) = nullptr;

    // Bits 1 .. 7 of InitFlags, indexed by bit number (entry 0 is unused).
    EngineOptionalPart optional[8];

    // What the window procedure hands on: mouse latches and the wheel
    // (input), the music completion message (0x401) and MCI completion.
    void (*pfnAddWheelDelta)(int delta) = nullptr;
    void (*pfnSetLeftDoubleClick)() = nullptr;
    void (*pfnSetRightDoubleClick)() = nullptr;
    void (*pfnSetMiddleDoubleClick)() = nullptr;
    void (*pfnSetLeftPress)() = nullptr;
    void (*pfnSetRightPress)() = nullptr;
    void (*pfnSetMiddlePress)() = nullptr;
    void (*pfnHandleAudioEvents)() = nullptr;
    void (*pfnHandleMciNotify)() = nullptr;
};

// The one table; parts write their entries into it.
EngineParts& GetEngineParts();

// Fills in the table for a program: called by the program's main (engine_main)
// before anything else. Each program defines it with the parts it links, for
// instance in a small library whose only member defines it.
void RegisterEngineParts();
