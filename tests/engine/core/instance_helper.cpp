// A program on the engine for the single-instance test: its application name
// comes from the command line; it reports message boxes and "running" on
// stdout and runs until its standard input closes.
#include "engine/core/engine.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "gdi/cp932.h"
#include "win32/msgbox.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {
std::string g_name;
}

void InitApp() {
    SetAppName(g_name.c_str());
    SetWindowed(1);
    SetInitFlags(INIT_GRAPHICS);
    // This program has no device: its graphics start only says yes.
    GetEngineParts().pfnInitGraphics = [] { return 1; };
}

void RunApp(int, char**) {
    std::printf("running\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_name = argv[1];
    SetMessageBoxSink([](HWND, const char* text, const char* caption, UINT) {
        std::printf("box %s: %s\n", Cp932ToUtf8(caption).c_str(), Cp932ToUtf8(text).c_str());
        std::fflush(stdout);
        return 1;
    });
    SetGameHooks(InitApp, RunApp);
    SetProgramArguments(argc, argv);
    return EngineMain(nullptr);
}
