// A small program on the engine: opens the window with the start-up text,
// paces frames at 60 a second with the counters in the title, switches to
// full screen and back on F1 and ends on Esc.
//
// This build has no graphics device yet, so the sample stands in for one: its
// "graphics" start keeps the window's start-up text as the picture and every
// frame counts as presented. It says so in its log and on its window.
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"

#include <cstring>

namespace {

int OnKeyDown(WPARAM key, LPARAM) {
    if (key == VK_ESCAPE) RequestQuit();
    if (key == VK_F1) ToggleWindowMode();
    return 0;
}

int StartSampleDisplay() {
    LogPrintf("  ■ sample: no graphics device; the window keeps its start-up text\n");
    return 1;
}

} // namespace

void RegisterEngineParts() {
    GetEngineParts().pfnInitGraphics = StartSampleDisplay;
}

void InitApp() {
    SetAppName("Zelk Sample");
    SetScreenSize(640, 480);
    SetFrameRate(60);
    SetWindowed(1);
    SetCursorVisible(1);
    SetFpsDisplay(1);
    AddMessageHook(WM_KEYDOWN, OnKeyDown);
    SetInitFlags(INIT_GRAPHICS);
    SetLogFile("");
}

void RunApp(int, char**) {
    DrawStartupLine(" -> Esc: quit  /  F1: window <-> full screen");
    while (PumpMessages()) {
        AddFrameCount(1);
        AddPolygonCount(2);
    }
}
