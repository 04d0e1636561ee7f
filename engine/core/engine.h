// The engine's entry, its settings and the start-up / shut-down sequences.
//
// The game supplies two routines, InitApp (choose the settings) and RunApp
// (run the game); the program's main (engine_main) hands them to the engine.
#pragma once

#include "win32/base_types.h"

// One bit per engine part, in start-up order.
enum InitFlags : unsigned {
    INIT_GRAPHICS = 0x1,
    INIT_DIRECTINPUT = 0x2,
    INIT_DIRECTSOUND = 0x4,
    INIT_DIRECTMUSIC = 0x8,
    INIT_DIRECTSHOW = 0x10,
    INIT_DIRECTPLAY = 0x20,
    INIT_MEDIASTREAM = 0x40,
    INIT_MCI = 0x80,
    INIT_THREAD_MODE = 0x100,
};

// Settings, chosen by the game's set-up hook before the window exists.
int SetAppName(const char* name); // CP932; returns the bytes copied (with the zero)
void SetScreenSize(int width, int height);
void SetWindowed(int bWindowed);
void SetCursorVisible(int bVisible);
void SetFpsDisplay(int bShow);
void SetFrameRate(int framesPerSecond);
void SetInitFlags(unsigned flags); // bit 0 is always set
void Enable32BitScreen();
void Enable32BitTextures();

const char* GetAppName();
unsigned GetInitFlags();
int GetFrameRate();
int IsCursorVisible();
int IsFpsDisplay();
int Is32BitScreen();
int Is32BitTextures();

// Queries and requests.
// The program folder, "\...\folder" (Windows separators), whole however long
// it is; kept unchanged for the whole run. Empty until EnterAppFolder has run.
const char* GetAppFolder();
void GetScreenSize(int* width, int* height);
int IsWindowed();
int IsThreadMode();
HINSTANCE GetInstanceHandle();
// Sets the quit flag and posts WM_CLOSE to the main window.
void RequestQuit();
// Makes the program folder the current directory (every loader calls it).
void EnterAppFolder();

// The game's hooks.
using InitAppProc = void (*)();
using RunAppProc = void (*)(int argc, char** argv);
void SetGameHooks(InitAppProc initApp, RunAppProc runApp);
void SetProgramArguments(int argc, char** argv);

int WinMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR commandLine, int show);
// Runs the whole program; returns the exit code of the quit message the pump
// took (0 after the window was closed), or 0 when the game ended its loop
// itself; 0 too when the set-up hook asked to quit. A start refused because
// another instance runs, or one whose window or graphics fail, returns 1.
int EngineMain(HINSTANCE instance);
// 1, or 0 when graphics could not start.
int StartEngine();
void ShutdownEngine();

// Adds a line to the start-up text on the window and draws all of it.
void DrawStartupLine(const char* text);
int GetStartupLineCount();
const char* GetStartupLine(int index); // null outside 0 .. count - 1

// Back to the state at program start: settings, hooks, window, start-up text,
// frame counters and the message hooks. For programs (tests) that run the
// engine more than once in one process.
void ResetEngineState();

// Defined by the game (or a sample program); engine_main passes them to
// SetGameHooks.
void InitApp();
void RunApp(int argc, char** argv);
