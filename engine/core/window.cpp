#include "engine/core/window.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "gdi/gdi.h"
#include "win32/msgbox.h"
#include "win32/sync.h"
#include "win32/time.h"

#include <cstdio>
#include <cstring>

namespace {

HWND g_hWnd = nullptr;
int g_bActive = 1;
int g_nPumpResult = 1;
// The exit code the quit message carried; 0 until the pump takes one.
WPARAM g_quitWParam = 0;
MessageHook g_hooks[MAX_MESSAGE_HOOKS];
int g_nHookCount = 0;

DWORD (*g_pfnNow)() = timeGetTime;
void (*g_pfnSleep)(DWORD) = Sleep;
DWORD g_dwFrameClock = 0;
// The limiter's fraction carried from frame to frame, in 1/r ms: what the
// whole-millisecond sleeps left over (positive) or overran (negative).
int g_nFrameCarry = 0;
int g_nFrameCount = 0;
int g_nPolygonCount = 0;
int g_nFps = 0;
int g_nPps = 0;
DWORD g_dwSecondPoint = 0;
bool g_bSecondPointSet = false;

ThreadSlot g_threads[MAX_THREAD_SLOTS];
int g_bThreadsSuspended = 0;

constexpr DWORD kWindowedStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;        // 0x80CA0000
constexpr DWORD kWindowedApplyStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; // 0x10CA0000

void OuterWindowSize(int* w, int* h) {
    int sw = 0, sh = 0;
    GetScreenSize(&sw, &sh);
    *w = sw + GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER);
    *h = sh + GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER) +
         GetSystemMetrics(SM_CYCAPTION);
}

void ConfineCursor() {
    int sw = 0, sh = 0;
    GetScreenSize(&sw, &sh);
    RECT rc{0, 0, sw, sh};
    ClipCursor(&rc);
}

} // namespace

int CreateMainWindow() {
    const char* name = GetAppName();
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetInstanceHandle();
    wc.hIcon = LoadIconA(GetInstanceHandle(), "ICON");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) {
        LogPrintf("  エラー : ウィンドウクラスの登録に失敗しました\n");
        ShowMessageBox(MB_ICONERROR, "Error", "%s", SjisText("ウィンドウクラスのレジストに失敗"));
        return 0;
    }

    DWORD style;
    int x, y, w, h;
    if (!IsWindowed()) {
        style = WS_POPUP;
        x = y = 0;
        GetScreenSize(&w, &h);
    } else {
        style = kWindowedStyle;
        OuterWindowSize(&w, &h);
        x = GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2;
        y = GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2;
    }
    HWND hWnd =
        CreateWindowExA(0, name, name, style, x, y, w, h, nullptr, nullptr, GetInstanceHandle(), nullptr);
    if (!hWnd) {
        LogPrintf("  エラー : ウィンドウの生成に失敗しました\n");
        // Without a display the window layer has said why on stderr; a box
        // there could not show, and its copy would only say it again.
        if (!Win32NoDisplayReported())
            ShowMessageBox(MB_ICONERROR, "Error", "%s", SjisText("ウィンドウの生成に失敗"));
        return 0;
    }
    g_hWnd = hWnd;
    UpdateWindow(hWnd);
    ShowWindow(hWnd, SW_SHOW);
    DrawStartupLine(SjisText("■ Zelk3rd Phase 10.00... 2003.06.01"));
    DrawStartupLine(" -> Create Window...");
    return 1;
}

HWND GetWindowHandle() {
    return g_hWnd;
}

int IsAppActive() {
    return g_bActive;
}

LRESULT WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    EngineParts& parts = GetEngineParts();
    switch (message) {
    case WM_CREATE:
        if (!IsCursorVisible()) ShowCursor(FALSE);
        break;
    case WM_DESTROY:
        if (!IsCursorVisible()) ShowCursor(TRUE);
        PostQuitMessage(0);
        break;
    case WM_CLOSE:
        SuspendAllThreads();
        g_hWnd = nullptr;
        SendMessageA(hWnd, WM_DESTROY, 0, 0);
        break;
    case WM_ACTIVATEAPP:
        g_bActive = wParam != 0;
        if (g_bActive)
            ResumeAllThreads();
        else
            SuspendAllThreads();
        break;
    case WM_CHAR:
        AddTextInputChar(static_cast<int>(wParam));
        break;
    case WM_LBUTTONDOWN:
        if (parts.pfnSetLeftPress) parts.pfnSetLeftPress();
        break;
    case WM_RBUTTONDOWN:
        if (parts.pfnSetRightPress) parts.pfnSetRightPress();
        break;
    case WM_MBUTTONDOWN:
        if (parts.pfnSetMiddlePress) parts.pfnSetMiddlePress();
        break;
    // A second click within the double-click time arrives as this message
    // instead of the button-down one: it is a press all the same.
    case WM_LBUTTONDBLCLK:
        if (parts.pfnSetLeftPress) parts.pfnSetLeftPress();
        if (parts.pfnSetLeftDoubleClick) parts.pfnSetLeftDoubleClick();
        break;
    case WM_RBUTTONDBLCLK:
        if (parts.pfnSetRightPress) parts.pfnSetRightPress();
        if (parts.pfnSetRightDoubleClick) parts.pfnSetRightDoubleClick();
        break;
    case WM_MBUTTONDBLCLK:
        if (parts.pfnSetMiddlePress) parts.pfnSetMiddlePress();
        if (parts.pfnSetMiddleDoubleClick) parts.pfnSetMiddleDoubleClick();
        break;
    case WM_MOUSEWHEEL:
        if (parts.pfnAddWheelDelta) parts.pfnAddWheelDelta(static_cast<SHORT>(HIWORD(wParam)));
        break;
    case MM_MCINOTIFY:
        if (wParam == 1 && parts.pfnHandleMciNotify) parts.pfnHandleMciNotify();
        break;
    case WM_AUDIO_NOTIFY:
        if (parts.pfnHandleAudioEvents) parts.pfnHandleAudioEvents();
        break;
    default:
        break;
    }
    for (int i = 0; i < g_nHookCount; ++i)
        if (g_hooks[i].nMessage == message) g_hooks[i].pfnHandler(wParam, lParam);
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

int AddMessageHook(UINT message, int (*handler)(WPARAM, LPARAM)) {
    if (g_nHookCount >= MAX_MESSAGE_HOOKS) return 0;
    g_hooks[g_nHookCount++] = MessageHook{message, handler};
    return 1;
}

int PumpMessages() {
    MSG msg;
    if (IsThreadMode()) {
        BOOL got;
        while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (got == 0) g_quitWParam = msg.wParam;
        return 0;
    }
    for (;;) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                g_quitWParam = msg.wParam;
                g_bActive = 1;
                g_nPumpResult = 0;
                WaitFrame();
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (g_bActive) break;
        // Inactive: the frame does not advance, but the pump sleeps until
        // something happens instead of spinning.
        WaitMessage();
    }
    WaitFrame();
    return g_nPumpResult;
}

void WaitFrame() {
    DWORD now = g_pfnNow();
    DWORD elapsed = now - g_dwFrameClock;
    int r = GetFrameRate();
    if (r != 0) {
        // A frame lasts 1000 / r ms. Whole-millisecond sleeps cannot hit that,
        // so the part of it a frame did not use (or overran) is carried into
        // the next one: over many frames the rate averages exactly r.
        long long e = static_cast<long long>(elapsed) * r;
        long long wait = (1000 + g_nFrameCarry - e) / r;
        if (wait > 0) {
            g_pfnSleep(static_cast<DWORD>(wait));
            now = g_pfnNow();
            elapsed = now - g_dwFrameClock;
            e = static_cast<long long>(elapsed) * r;
        }
        long long carry = 1000 + g_nFrameCarry - e;
        // A late frame is not made up by rushing the next ones: at most one
        // millisecond of overrun is carried.
        if (carry < -r) carry = -r;
        if (carry > r) carry = r;
        g_nFrameCarry = static_cast<int>(carry);
    }
    g_dwFrameClock = now;
    if (!g_bSecondPointSet) {
        g_dwSecondPoint = now;
        g_bSecondPointSet = true;
    }
    if (now - g_dwSecondPoint >= 1000) {
        g_dwSecondPoint = now;
        g_nFps = g_nFrameCount;
        g_nPps = g_nPolygonCount;
        g_nFrameCount = 0;
        g_nPolygonCount = 0;
        if (IsFpsDisplay() && g_hWnd) {
            char title[256];
            int ppf = g_nFps != 0 ? g_nPps / g_nFps : g_nPps;
            std::snprintf(title, sizeof title, "%s  FPS[%d] PPS[%d] PPF[%d]", GetAppName(), g_nFps, g_nPps,
                          ppf);
            SetWindowTextA(g_hWnd, title);
        }
    }
}

int AddPolygonCount(int n) {
    g_nPolygonCount += n;
    return n;
}

int AddFrameCount(int n) {
    g_nFrameCount += n;
    return n;
}

WPARAM GetQuitMessageParam() {
    return g_quitWParam;
}

int GetFps() {
    return g_nFps;
}
int GetPps() {
    return g_nPps;
}

void SetFrameTimer(DWORD (*now)(), void (*sleep)(DWORD)) {
    g_pfnNow = now ? now : timeGetTime;
    g_pfnSleep = sleep ? sleep : Sleep;
}

void ResetFrameClock() {
    g_dwFrameClock = g_pfnNow();
    g_nFrameCarry = 0;
}

void ApplyWindowMode() {
    if (!g_hWnd) return;
    if (IsWindowed()) {
        int w, h;
        OuterWindowSize(&w, &h);
        SetWindowLongA(g_hWnd, GWL_STYLE, static_cast<LONG>(kWindowedApplyStyle));
        SetWindowPos(g_hWnd, nullptr, 0, 0, w, h, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
        SetWindowPos(g_hWnd, HWND_NOTOPMOST, GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2,
                     GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
    } else {
        int w, h;
        GetScreenSize(&w, &h);
        SetWindowLongA(g_hWnd, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
        SetWindowPos(g_hWnd, nullptr, 0, 0, w, h, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
        SetWindowPos(g_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
    }
}

void ToggleWindowMode() {
    EngineParts& parts = GetEngineParts();
    SuspendAllThreads();
    if (IsWindowed()) {
        SetWindowed(0);
        ApplyWindowMode();
        if (parts.pfnRestoreDevice) parts.pfnRestoreDevice(1);
    } else {
        SetWindowed(1);
        if (parts.pfnRestoreDevice) parts.pfnRestoreDevice(1);
        ApplyWindowMode();
    }
    ResumeAllThreads();
    if (IsWindowed())
        ClipCursor(nullptr);
    else
        ConfineCursor();
}

void InitTimer() {
    LogPrintf("\n============================================== Initialize MultiMediaTimer\n");
    DrawStartupLine(" -> Initialize MultimediaTimer...");
    timeBeginPeriod(1);
    LARGE_INTEGER freq{};
    if (QueryPerformanceFrequency(&freq) && freq.QuadPart != 0)
        LogPrintf("  ■ Performance Counter : %lld/s\n", static_cast<long long>(freq.QuadPart));
    else
        LogPrintf("  ■ MultiMediaTimer     : %lld/s\n", 1000LL);
    g_dwFrameClock = g_pfnNow();
}

void SuspendAllThreads() {
    if (g_bThreadsSuspended) return;
    g_bThreadsSuspended = 1;
    // Linux cannot suspend a thread from outside; the slots are never filled in
    // this program, so only the flag matters.
}

void ResumeAllThreads() {
    if (!g_bThreadsSuspended) return;
    g_bThreadsSuspended = 0;
}

int AreThreadsSuspended() {
    return g_bThreadsSuspended;
}

int InitThreadTable() {
    LogPrintf("\n============================================== Initialize Thread\n");
    std::memset(g_threads, 0, sizeof g_threads);
    g_bThreadsSuspended = 0;
    return 1;
}

void DestroyThreadTable() {
    LogPrintf("\n============================================== Destroy Thread\n");
    for (int i = MAX_THREAD_SLOTS - 1; i >= 0; --i)
        ReleaseThreadSlot(i);
    std::memset(g_threads, 0, sizeof g_threads);
}

int ReleaseThreadSlot(int slot) {
    if (slot < 0 || slot >= MAX_THREAD_SLOTS || !g_threads[slot].bInUse) return 0;
    AbortThread(slot);
    std::memset(&g_threads[slot], 0, sizeof g_threads[slot]);
    return 1;
}

int AbortThread(int slot) {
    if (slot < 0 || slot >= MAX_THREAD_SLOTS || !g_threads[slot].hThread) return 0;
    ThreadSlot& t = g_threads[slot];
    LogPrintf("■ Thread Abort No.%02d [0x%08X] [%s]\n", slot,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(t.hThread)), t.szName);
    t.bRun = 0;
    WaitForSingleObject(t.hThread, INFINITE);
    CloseHandle(t.hThread);
    if (t.hEvent) CloseHandle(t.hEvent);
    std::memset(&t, 0, sizeof t);
    return 1;
}

void ResetWindowState() {
    g_hWnd = nullptr;
    g_bActive = 1;
    g_nPumpResult = 1;
    g_quitWParam = 0;
    g_nHookCount = 0;
    g_pfnNow = timeGetTime;
    g_pfnSleep = Sleep;
    g_dwFrameClock = 0;
    g_nFrameCarry = 0;
    g_nFrameCount = g_nPolygonCount = g_nFps = g_nPps = 0;
    g_dwSecondPoint = 0;
    g_bSecondPointSet = false;
    std::memset(g_threads, 0, sizeof g_threads);
    g_bThreadsSuspended = 0;
}
