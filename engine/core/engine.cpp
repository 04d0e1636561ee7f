#include "engine/core/engine.h"

#include "engine/core/angle.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "gdi/gdi.h"
#include "win32/gl_preload.h"
#include "win32/msgbox.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/window.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Settings {
    char szAppName[256] = "Zelk";
    int nScreenWidth = 640;
    int nScreenHeight = 480;
    int bWindowed = 0;
    int bCursorVisible = 0;
    int bFpsDisplay = 0;
    int nFrameRate = 60;
    unsigned nInitFlags = INIT_GRAPHICS;
    int b32BitScreen = 0;
    int b32BitTextures = 0;
};

Settings g_settings;
HINSTANCE g_hInstance = nullptr;
// Whether EnterAppFolder has found the program folder (GetAppFolder is empty
// until then).
std::atomic<bool> g_bAppFolderKnown{false};
HANDLE g_hMutex = nullptr;
int g_bQuit = 0;
char g_startupLines[32][128];
int g_nStartupLines = 0;

InitAppProc g_pfnInitApp = nullptr;
RunAppProc g_pfnRunApp = nullptr;
int g_argc = 0;
char** g_argv = nullptr;

const char* kPartNames[8] = {"DirectXGraphics", "DirectInput", "DirectSound", "DirectMusic",
                             "DirectShow",      "DirectPlay",  "MediaStream", "MCI"};

// Start-up lines of bits 1 .. 7.
const char* kPartLines[8] = {" -> Initialize DirectXGraphics...", " -> Initialize Directinput...",
                             " -> Initialize DirectSound...",     " -> Initialize DirectMusic...",
                             " -> Initialize DirectShow...",      " -> Initialize DirectPlay...",
                             " -> Initialize MediaStream...",     " -> Initialize MCI..."};

void LogMissingPart(int bit) {
    LogPrintf("  エラー : %s はこのプログラムに組み込まれていません\n", kPartNames[bit]);
}

// The program's folder, whole however long it is: the program file's path
// without the file name and its backslash. It does not move while the
// program runs, so it is found once.
const std::string& AppFolder() {
    static const std::string folder = [] {
        // The buffer grows until the whole path fits (a cut path's last
        // backslash would name an ancestor folder).
        std::vector<char> path(256);
        for (;;) {
            const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n < path.size()) break;
            path.resize(path.size() * 2);
        }
        std::string p = path.data();
        const std::size_t slash = p.rfind('\\');
        if (slash != std::string::npos) p.erase(slash);
        return p;
    }();
    return folder;
}

// Whoever started the program from a terminal learns why it ends at once: the
// log is off in a normal run, and a device failure may show no box.
void ReportNoGraphics() {
    std::fprintf(stderr, "%s: cannot start: no graphics device can be made on the %s\n",
                 program_invocation_short_name, Win32DescribeDisplay());
    std::fflush(stderr);
}

void StartOptionalPart(int bit) {
    const EngineOptionalPart& part = GetEngineParts().optional[bit];
    if (part.pfnStart)
        part.pfnStart(g_hInstance);
    else
        LogMissingPart(bit);
}

void StopOptionalPart(int bit) {
    const EngineOptionalPart& part = GetEngineParts().optional[bit];
    if (part.pfnStop) part.pfnStop();
}

} // namespace

int SetAppName(const char* name) {
    // Longer names are cut to fit instead of overrunning the buffer.
    std::memset(g_settings.szAppName, 0, sizeof g_settings.szAppName);
    if (!name) return 0;
    size_t n = strnlen(name, sizeof g_settings.szAppName - 1);
    std::memcpy(g_settings.szAppName, name, n);
    return static_cast<int>(n + 1);
}

void SetScreenSize(int width, int height) {
    g_settings.nScreenWidth = width;
    g_settings.nScreenHeight = height;
}
void SetWindowed(int bWindowed) {
    g_settings.bWindowed = bWindowed;
}
void SetCursorVisible(int bVisible) {
    g_settings.bCursorVisible = bVisible;
}
void SetFpsDisplay(int bShow) {
    g_settings.bFpsDisplay = bShow;
}
void SetFrameRate(int framesPerSecond) {
    g_settings.nFrameRate = framesPerSecond;
}
void SetInitFlags(unsigned flags) {
    g_settings.nInitFlags = flags | INIT_GRAPHICS;
}
void Enable32BitScreen() {
    g_settings.b32BitScreen = 1;
}
void Enable32BitTextures() {
    g_settings.b32BitTextures = 1;
}

const char* GetAppName() {
    return g_settings.szAppName;
}
unsigned GetInitFlags() {
    return g_settings.nInitFlags;
}
int GetFrameRate() {
    return g_settings.nFrameRate;
}
int IsCursorVisible() {
    return g_settings.bCursorVisible;
}
int IsFpsDisplay() {
    return g_settings.bFpsDisplay;
}
int Is32BitScreen() {
    return g_settings.b32BitScreen;
}
int Is32BitTextures() {
    return g_settings.b32BitTextures;
}

const char* GetAppFolder() {
    return g_bAppFolderKnown.load(std::memory_order_acquire) ? AppFolder().c_str() : "";
}

void GetScreenSize(int* width, int* height) {
    if (width) *width = g_settings.nScreenWidth;
    if (height) *height = g_settings.nScreenHeight;
}

int IsWindowed() {
    return g_settings.bWindowed;
}
int IsThreadMode() {
    return (g_settings.nInitFlags & INIT_THREAD_MODE) ? 1 : 0;
}
HINSTANCE GetInstanceHandle() {
    return g_hInstance;
}

void RequestQuit() {
    g_bQuit = 1;
    if (HWND hWnd = GetWindowHandle()) PostMessageA(hWnd, WM_CLOSE, 0, 0);
}

void EnterAppFolder() {
    const std::string& folder = AppFolder();
    g_bAppFolderKnown.store(true, std::memory_order_release);
    EnterFolder(folder.c_str());
}

void SetGameHooks(InitAppProc initApp, RunAppProc runApp) {
    g_pfnInitApp = initApp;
    g_pfnRunApp = runApp;
}

void SetProgramArguments(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return EngineMain(instance);
}

int EngineMain(HINSTANCE instance) {
    g_hInstance = instance;
    // The start-up lines' face loads while the window comes up.
    GdiPreloadFont(SjisText("ＭＳ ゴシック"));
    EnterAppFolder();
    if (g_pfnInitApp) g_pfnInitApp();
    if (g_bQuit) return 0;

    // A start that is refused (another instance runs) or fails (no window, no
    // graphics) ends with 1, so that scripts and launchers see it failed.
    int result = 1;
    g_hMutex = CreateMutexA(nullptr, FALSE, GetAppName());
    bool started = false;
    if (!g_hMutex || WaitForSingleObject(g_hMutex, 0) != WAIT_OBJECT_0) {
        ShowMessageBox(MB_ICONERROR, "Error", "%s", SjisText("2重起動は出来ません"));
    } else {
        ShowWindow(GetDesktopWindow(), SW_SHOW);
        // (COM does not exist here: nothing to initialise.)
        if (CreateMainWindow()) started = IsThreadMode() ? InitThreadTable() != 0 : StartEngine() != 0;
    }

    if (started) {
        // The graphics device's context is current from here on.
        win32gl::KeepFreedMemoryOnSoftwareGl();
        LogPrintf("\n-------------------------->> Start Application <<--------------------------\n\n");
        if (!IsWindowed()) {
            int w, h;
            GetScreenSize(&w, &h);
            RECT rc{0, 0, w, h};
            ClipCursor(&rc);
        }
        ResetFrameClock();
        if (g_pfnRunApp) g_pfnRunApp(g_argc, g_argv);
        LogPrintf("\n-------------------------->> Exit Application <<--------------------------\n\n");
        // A game that ends its own loop (the player's quit) ends well; a
        // window closed by a quit message ends with that message's code.
        result = static_cast<int>(GetQuitMessageParam());
    }

    if (IsThreadMode())
        DestroyThreadTable();
    else
        ShutdownEngine();
    if (g_hMutex) CloseHandle(g_hMutex);
    g_hMutex = nullptr;
    // Whether or not the graphics started, the GL preload's thread is done
    // before the run ends.
    win32gl::FinishPreload();
    return result;
}

int StartEngine() {
    LogSystemInfo();
    InitTimer();
    InitAngleTables();
    InitTextInput();

    EngineParts& parts = GetEngineParts();
    DrawStartupLine(kPartLines[0]);
    if (!parts.pfnInitGraphics) LogMissingPart(0);
    if (!parts.pfnInitGraphics || !parts.pfnInitGraphics()) {
        ReportNoGraphics();
        return 0;
    }
    InitializeAllFamilies();

    unsigned flags = GetInitFlags();
    for (int bit = 1; bit <= 7; ++bit) {
        if (!(flags & (1u << bit))) continue;
        // DirectInput draws its line first; the sound and music parts after
        // starting; the rest before.
        bool lineFirst = bit == 1 || bit >= 5;
        if (lineFirst) DrawStartupLine(kPartLines[bit]);
        StartOptionalPart(bit);
        if (!lineFirst) DrawStartupLine(kPartLines[bit]);
    }
    return 1;
}

void ShutdownEngine() {
    timeEndPeriod(1);
    ReleaseTextInput();
    unsigned flags = GetInitFlags();
    for (int bit = 7; bit >= 1; --bit) {
        if (!(flags & (1u << bit))) continue;
        if (bit == 6) DrawStartupLine(kPartLines[6]);
        StopOptionalPart(bit);
    }
    if (flags & INIT_GRAPHICS) {
        DestroyAllFamilies();
        if (GetEngineParts().pfnReleaseGraphics) GetEngineParts().pfnReleaseGraphics();
    }
}

void DrawStartupLine(const char* text) {
    HWND hWnd = GetWindowHandle();
    if (!hWnd) return;
    if (g_nStartupLines < 32) {
        // Lines are cut to their 128-byte buffers.
        std::strncpy(g_startupLines[g_nStartupLines], text ? text : "", 127);
        g_startupLines[g_nStartupLines][127] = 0;
        ++g_nStartupLines;
    }
    HDC hdc = GetDC(hWnd);
    if (!hdc) return;
    HFONT font = CreateFontA(15, 0, 0, 0, 400, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             SjisText("ＭＳ ゴシック"));
    HGDIOBJ old = font ? SelectObject(hdc, font) : nullptr;
    SetBkMode(hdc, TRANSPARENT);
    static const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int i = 0; i < g_nStartupLines; ++i) {
        const char* line = g_startupLines[i];
        int length = static_cast<int>(std::strlen(line));
        int x = 20, y = 15 + 20 * i;
        SetTextColor(hdc, RGB(240, 128, 160));
        for (const auto& o : offsets)
            TextOutA(hdc, x + o[0], y + o[1], line, length);
        SetTextColor(hdc, RGB(255, 255, 255));
        TextOutA(hdc, x, y, line, length);
    }
    if (old) SelectObject(hdc, old);
    if (font) DeleteObject(font);
    ReleaseDC(hWnd, hdc);
}

int GetStartupLineCount() {
    return g_nStartupLines;
}

const char* GetStartupLine(int index) {
    return index >= 0 && index < g_nStartupLines ? g_startupLines[index] : nullptr;
}

void ResetEngineState() {
    UnregisterClassA(g_settings.szAppName, g_hInstance);
    if (HWND hWnd = GetWindowHandle()) DestroyWindow(hWnd);
    g_settings = Settings{};
    g_hInstance = nullptr;
    g_hMutex = nullptr;
    g_bQuit = 0;
    g_nStartupLines = 0;
    std::memset(g_startupLines, 0, sizeof g_startupLines);
    g_pfnInitApp = nullptr;
    g_pfnRunApp = nullptr;
    GetEngineParts() = EngineParts{};
    for (int f = 0; f < FAMILY_COUNT; ++f)
        SetFamilyHooks(static_cast<ZelkFamily>(f), ZelkFamilyHooks{});
    ResetWindowState();
    ResetLogState();
    // Messages left over from an earlier run (a quit, a close) go too.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}
