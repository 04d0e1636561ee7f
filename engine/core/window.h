// The engine's one window: creation, window procedure, message hooks, the
// per-frame message pump with the frame limiter and counters, the
// window/full-screen switch, and the thread table.
#pragma once

#include "win32/base_types.h"
#include "win32/window.h"

// Posted by the music part when a stream has finished.
constexpr UINT WM_AUDIO_NOTIFY = 0x401;

struct MessageHook {
    UINT nMessage;
    int (*pfnHandler)(WPARAM, LPARAM);
};
constexpr int MAX_MESSAGE_HOOKS = 64;

int CreateMainWindow();
HWND GetWindowHandle();
LRESULT WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Appends a hook; 0 (and nothing stored) when 64 exist.
int AddMessageHook(UINT message, int (*handler)(WPARAM, LPARAM));
// Once a frame: 1 keep running, 0 end the main loop (for good).
int PumpMessages();
void WaitFrame();
int AddPolygonCount(int n);
int AddFrameCount(int n);
void ApplyWindowMode();
void ToggleWindowMode();
void InitTimer();
// Sets the frame clock to now (start of the main loop).
void ResetFrameClock();
int IsAppActive();
// The exit code of the quit message PumpMessages took (PostQuitMessage's
// argument); 0 while it has taken none.
WPARAM GetQuitMessageParam();

// The figures of the last completed second.
int GetFps();
int GetPps();

// The clock and sleeper the frame limiter uses (timeGetTime and Sleep unless
// replaced); tests put in their own.
void SetFrameTimer(DWORD (*now)(), void (*sleep)(DWORD milliseconds));

// Thread table: 16 slots for worker threads that stop while the window is
// inactive. Nothing registers a thread in this program.
struct ThreadSlot {
    int bInUse;
    int bRun;
    HANDLE hThread;
    HANDLE hEvent;
    char szName[256];
};
constexpr int MAX_THREAD_SLOTS = 16;
void SuspendAllThreads();
void ResumeAllThreads();
int InitThreadTable();
void DestroyThreadTable();
int ReleaseThreadSlot(int slot);
int AbortThread(int slot);
int AreThreadsSuspended();

// Back to the state at program start (see ResetEngineState).
void ResetWindowState();
