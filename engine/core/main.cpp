// The program's entry: registers the engine parts the program links, hands the
// game's two routines and the arguments to the engine and runs it.
#include "engine/core/engine.h"
#include "engine/core/parts.h"
#include "win32/modules.h"
#include "win32/session.h"

int main(int argc, char** argv) {
    // The environment is settled while this is the only thread.
    win32session::SkipSessionBusLaunch();
    RegisterEngineParts();
    SetGameHooks(InitApp, RunApp);
    SetProgramArguments(argc, argv);
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, 1);
}
