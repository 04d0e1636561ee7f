#include "win32/window.h"
#include "win32/end_signals.h"
#include "win32/gl_preload.h"
#include "win32/gl_visual.h"

#include "gdi/cp932.h"
#include "win32/hwnd.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct WindowClass {
    WNDCLASSA wc{};
    std::string name;
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct State {
    std::map<std::string, WindowClass> classes; // by lower-case name
    // Windows are made and destroyed on the queue's thread, but PostMessageA
    // looks them up from any thread.
    std::mutex windowsLock;
    std::vector<std::unique_ptr<HWND__>> windows;
    HWND__ desktop;
    std::mutex queueLock;
    std::deque<MSG> queue;
    bool quitPosted = false;
    int quitCode = 0;
    int cursorCount = 0;
    Uint32 wakeEvent = 0;
    unsigned endRequestsSeen = 0; // SIGTERM and SIGINT the pump has closed the windows for
    std::atomic<bool> videoReady{false};
};

State& S() {
    static State s;
    return s;
}

constexpr int kEdge = 2, kDlgFrame = 3, kBorder = 1, kCaption = 19;

bool HasCaption(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION;
}
// The non-client size a captioned window adds to its client area; the engine
// adds the same metrics when it sizes its window, so the client stays exact.
int FrameWidth(DWORD style) {
    return HasCaption(style) ? kEdge + kDlgFrame + kBorder : 0;
}
int FrameHeight(DWORD style) {
    return HasCaption(style) ? kEdge + kDlgFrame + kBorder + kCaption : 0;
}

// SDL's video drivers that put nothing on any screen.
bool ShowsNothing(const char* driver) {
    if (!driver) return true;
    for (const char* name : {"offscreen", "dummy", "evdev"})
        if (std::strcmp(driver, name) == 0) return true;
    return false;
}

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

std::atomic<bool> g_noDisplayReported{false};

// One line on stderr, once, saying why no window can open: whoever started
// the program from a terminal sees the reason instead of a program that does
// nothing. sdlError: SDL's reason when its video start failed itself.
void ReportNoDisplay(const char* sdlError) {
    if (g_noDisplayReported.exchange(true)) return;
    std::string why;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && *asked) {
        why = std::string("the video driver \"") + asked + "\" did not start";
    } else if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    } else {
        why = "no display server answers at";
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
            if (IsSet(variable)) why += std::string(" ") + variable + "=" + std::getenv(variable);
    }
    if (sdlError && *sdlError) why += std::string(" (") + sdlError + ")";
    std::fprintf(stderr, "%s: cannot open a display: %s\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
}

bool EnsureVideo() {
    State& s = S();
    if (s.videoReady) return true;
    // The engine decides itself when to quit; closing a window must not do it.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Loading the GL driver holds the dynamic loader for tens of
    // milliseconds, and every library load or symbol lookup elsewhere waits
    // for it: the preload starts once the program's own loads are done (the
    // code page modules among them: the conversion of the start-up lines'
    // codes to characters is opened here, on the thread that draws them, and
    // stays open), and after the event subsystem, whose start loads and looks
    // up the session bus library. The video start itself, the window and the
    // start-up lines then need the loader no more until the device's GL
    // library (the preload looks up what the pointer's cursors need first).
    // SIGTERM and SIGINT are noted where a message box can see them too, but
    // only once the video has started: opening the display waits for as long
    // as its server keeps silent (a hung server, a forwarded display whose
    // far end is gone), and nothing would read a note meanwhile. Until then
    // there is no window to close, and their default handling ends the
    // program (its single-instance lock with it).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return false;
    Cp932CodeToUnicode(0x8140);
    win32gl::StartPreload();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ReportNoDisplay(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return false;
    }
    // With no display to reach, SDL falls back to a driver that draws into
    // memory: the program would run on where nobody sees it, holding its
    // single-instance lock. Such a driver serves only when it was asked for
    // (tests choose one on purpose).
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((!asked || !*asked) && ShowsNothing(SDL_GetCurrentVideoDriver())) {
        ReportNoDisplay(nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        return false;
    }
    win32signals::CatchEndRequests();
    s.wakeEvent = SDL_RegisterEvents(1);
    s.videoReady = true;
    return true;
}

// On X11 through GLX, windows get the visual of a configuration with a 16-bit
// depth buffer (see gl_visual.h), unless one was asked for from outside; true
// when they do. The graphics device then makes its context itself and the
// window needs no OpenGL flag: SDL would load the GL driver while it makes
// such a window, and make a context of its own to learn the driver's
// extensions, before anything is shown.
bool UseSixteenBitDepthVisual() {
    static char ours[16] = ""; // the value set here for an earlier window
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* hint = SDL_GetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    if (!driver || std::strcmp(driver, "x11") != 0 || (hint && std::strcmp(hint, ours) != 0) ||
        SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE))
        return false;
    const std::uint32_t visual = win32gl::SixteenBitDepthVisual();
    if (!visual) return false;
    std::snprintf(ours, sizeof ours, "0x%x", static_cast<unsigned>(visual));
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, ours);
    return true;
}

bool IsLive(HWND h) {
    if (!h) return false;
    std::lock_guard<std::mutex> lock(S().windowsLock);
    for (auto& w : S().windows)
        if (w.get() == h) return !h->destroyed;
    return false;
}

HWND FromSdlId(Uint32 id) {
    SDL_Window* sw = SDL_GetWindowFromID(id);
    if (!sw) return nullptr;
    std::lock_guard<std::mutex> lock(S().windowsLock);
    for (auto& w : S().windows)
        if (w->sdl == sw && !w->destroyed) return w.get();
    return nullptr;
}

HWND FirstLive() {
    std::lock_guard<std::mutex> lock(S().windowsLock);
    for (auto& w : S().windows)
        if (!w->destroyed) return w.get();
    return nullptr;
}

void Enqueue(const MSG& m) {
    std::lock_guard<std::mutex> lock(S().queueLock);
    S().queue.push_back(m);
}

LPARAM PointParam(int x, int y) {
    return static_cast<LPARAM>(
        MAKELONG(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y))));
}

int VirtualKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (k - SDLK_F1);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (k - SDLK_KP_1);
    switch (k) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_CAPSLOCK:
        return VK_CAPITAL;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_END:
        return VK_END;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_KP_0:
        return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDLK_KP_PLUS:
        return VK_ADD;
    case SDLK_KP_MINUS:
        return VK_SUBTRACT;
    case SDLK_KP_PERIOD:
        return VK_DECIMAL;
    case SDLK_KP_DIVIDE:
        return VK_DIVIDE;
    default:
        return 0;
    }
}

WPARAM MouseKeys(Uint32 buttons) {
    WPARAM mk = 0;
    if (buttons & SDL_BUTTON_LMASK) mk |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) mk |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) mk |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) mk |= MK_SHIFT;
    if (mod & KMOD_CTRL) mk |= MK_CONTROL;
    return mk;
}

// The program is asked to end: its windows close as a user would close them.
void CloseAll(DWORD time) {
    State& s = S();
    std::vector<HWND> live;
    {
        std::lock_guard<std::mutex> lock(s.windowsLock);
        for (auto& w : s.windows)
            if (!w->destroyed) live.push_back(w.get());
    }
    for (HWND h : live)
        Enqueue(MSG{h, WM_CLOSE, 0, 0, time, {}});
}

void Translate(const SDL_Event& e) {
    MSG m{};
    m.time = e.common.timestamp;
    switch (e.type) {
    case SDL_QUIT:
        CloseAll(m.time);
        return;
    case SDL_WINDOWEVENT:
        m.hwnd = FromSdlId(e.window.windowID);
        if (!m.hwnd) return;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            m.message = WM_CLOSE;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m.message = WM_ACTIVATEAPP;
            m.wParam = 1;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m.message = WM_ACTIVATEAPP;
            m.wParam = 0;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            m.message = WM_PAINT;
            break;
        default:
            return;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        m.hwnd = FromSdlId(e.key.windowID);
        if (!m.hwnd) m.hwnd = FirstLive();
        int vk = VirtualKey(e.key.keysym.sym);
        if (!m.hwnd || vk == 0) return;
        bool sys = (e.key.keysym.mod & KMOD_ALT) || vk == VK_F1 + 9;
        bool down = e.type == SDL_KEYDOWN;
        m.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        m.wParam = static_cast<WPARAM>(vk);
        DWORD lp = 1 | (static_cast<DWORD>(e.key.keysym.scancode & 0xFF) << 16);
        if (sys && (e.key.keysym.mod & KMOD_ALT)) lp |= 1u << 29;
        if (!down || e.key.repeat) lp |= 1u << 30;
        if (!down) lp |= 1u << 31;
        m.lParam = static_cast<LPARAM>(lp);
        break;
    }
    case SDL_TEXTINPUT: {
        HWND h = FromSdlId(e.text.windowID);
        if (!h) h = FirstLive();
        if (!h) return;
        // One WM_CHAR per CP932 byte, lead byte first, as the engine expects.
        for (unsigned char c : Utf8ToCp932(e.text.text))
            Enqueue(MSG{h, WM_CHAR, c, 1, m.time, {}});
        return;
    }
    case SDL_MOUSEMOTION: {
        m.hwnd = FromSdlId(e.motion.windowID);
        if (!m.hwnd) return;
        int x = e.motion.x, y = e.motion.y;
        Win32WindowToClient(m.hwnd, &x, &y);
        m.message = WM_MOUSEMOVE;
        m.wParam = MouseKeys(e.motion.state);
        m.lParam = PointParam(x, y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        m.hwnd = FromSdlId(e.button.windowID);
        if (!m.hwnd) return;
        int x = e.button.x, y = e.button.y;
        Win32WindowToClient(m.hwnd, &x, &y);
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // The second press of a double click arrives as a double-click message
        // in windows whose class asks for them.
        bool dbl =
            down && e.button.clicks >= 2 && e.button.clicks % 2 == 0 && (m.hwnd->classStyle & CS_DBLCLKS);
        switch (e.button.button) {
        case SDL_BUTTON_LEFT:
            m.message = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
            break;
        case SDL_BUTTON_RIGHT:
            m.message = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
            break;
        case SDL_BUTTON_MIDDLE:
            m.message = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
            break;
        default:
            return;
        }
        m.wParam = MouseKeys(SDL_GetMouseState(nullptr, nullptr));
        m.lParam = PointParam(x, y);
        break;
    }
    case SDL_MOUSEWHEEL: {
        m.hwnd = FromSdlId(e.wheel.windowID);
        if (!m.hwnd) return;
        int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (steps == 0) return;
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        m.message = WM_MOUSEWHEEL;
        m.wParam = MAKELONG(static_cast<WORD>(MouseKeys(SDL_GetMouseState(nullptr, nullptr))),
                            static_cast<WORD>(static_cast<SHORT>(steps * WHEEL_DELTA)));
        m.lParam = PointParam(gx, gy);
        break;
    }
    default:
        return; // the wake-up event and everything the engine does not use
    }
    Enqueue(m);
}

void PumpSdl() {
    State& s = S();
    if (!s.videoReady) return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Translate(e);
    // SIGTERM or SIGINT asked the program to end.
    const unsigned requests = win32signals::EndRequests();
    if (requests != s.endRequestsSeen) {
        s.endRequestsSeen = requests;
        CloseAll(SDL_GetTicks());
    }
}

bool Matches(const MSG& m, HWND h, UINT lo, UINT hi) {
    if (h && m.hwnd != h) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

void ApplyStyle(HWND h) {
    if (!h->sdl) return;
    if (HasCaption(h->style)) {
        SDL_SetWindowFullscreen(h->sdl, 0);
        SDL_SetWindowBordered(h->sdl, SDL_TRUE);
    } else {
        SDL_SetWindowBordered(h->sdl, SDL_FALSE);
        SDL_SetWindowFullscreen(h->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (h->style & WS_VISIBLE) SDL_ShowWindow(h->sdl);
}

// The SDL position of a captioned window whose outer rectangle the program
// placed at (x, y): centred requests stay centred.
void PlaceCaptioned(HWND h, int x, int y, int outerW, int outerH) {
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (std::abs(x - (sw / 2 - outerW / 2)) <= 1 && std::abs(y - (sh / 2 - outerH / 2)) <= 1) {
        SDL_SetWindowPosition(h->sdl, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
        int side = FrameWidth(h->style) / 2;
        SDL_SetWindowPosition(h->sdl, x + side, y + FrameHeight(h->style) - side);
    }
}

} // namespace

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
    std::string key = Lower(wc->lpszClassName);
    auto& classes = S().classes;
    if (classes.count(key)) return 0;
    WindowClass& c = classes[key];
    c.wc = *wc;
    c.name = wc->lpszClassName;
    c.wc.lpszClassName = c.name.c_str();
    c.wc.lpszMenuName = nullptr;
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    if (!className) return FALSE;
    return S().classes.erase(Lower(className)) ? TRUE : FALSE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    if (!className) return nullptr;
    auto it = S().classes.find(Lower(className));
    if (it == S().classes.end()) return nullptr;
    if (!EnsureVideo()) return nullptr;

    auto owned = std::make_unique<HWND__>();
    HWND h = owned.get();
    h->wndProc = it->second.wc.lpfnWndProc;
    h->classStyle = it->second.wc.style;
    h->style = style;
    h->title = windowName ? windowName : "";
    h->clientWidth = std::max(1, width - FrameWidth(style));
    h->clientHeight = std::max(1, height - FrameHeight(style));

    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!HasCaption(style)) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
    std::string title = Cp932ToUtf8(h->title);
    // Windows are made ready for an OpenGL device; where the video driver has
    // no OpenGL the window still opens and only a device on it would fail.
    if (!UseSixteenBitDepthVisual()) flags |= SDL_WINDOW_OPENGL;
    h->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, h->clientWidth,
                              h->clientHeight, flags);
    if (!h->sdl && (flags & SDL_WINDOW_OPENGL))
        h->sdl = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  h->clientWidth, h->clientHeight, flags & ~SDL_WINDOW_OPENGL);
    if (!h->sdl) return nullptr;

    if (HasCaption(style)) PlaceCaptioned(h, x, y, width, height);
    {
        std::lock_guard<std::mutex> lock(S().windowsLock);
        S().windows.push_back(std::move(owned));
    }

    if (h->wndProc(h, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (style & WS_VISIBLE) SDL_ShowWindow(h->sdl);
    return h;
}

BOOL DestroyWindow(HWND h) {
    if (!IsLive(h)) return FALSE;
    h->wndProc(h, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(S().windowsLock);
        h->destroyed = true;
    }
    h->style &= ~WS_VISIBLE;
    if (h->sdl) {
        SDL_SetWindowGrab(h->sdl, SDL_FALSE);
        SDL_HideWindow(h->sdl);
    }
    // Messages still queued for the window go nowhere.
    std::lock_guard<std::mutex> lock(S().queueLock);
    auto& q = S().queue;
    q.erase(std::remove_if(q.begin(), q.end(), [h](const MSG& m) { return m.hwnd == h; }), q.end());
    return TRUE;
}

BOOL IsWindow(HWND h) {
    return IsLive(h) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND h, int cmd) {
    if (h == &S().desktop) return TRUE;
    if (!IsLive(h)) return FALSE;
    BOOL was = (h->style & WS_VISIBLE) ? TRUE : FALSE;
    switch (cmd) {
    case SW_HIDE:
        h->style &= ~WS_VISIBLE;
        SDL_HideWindow(h->sdl);
        break;
    case SW_MINIMIZE:
        SDL_MinimizeWindow(h->sdl);
        break;
    case SW_RESTORE:
        SDL_RestoreWindow(h->sdl);
        [[fallthrough]];
    default:
        h->style |= WS_VISIBLE;
        SDL_ShowWindow(h->sdl);
        break;
    }
    return was;
}

BOOL UpdateWindow(HWND h) {
    return IsLive(h) || h == &S().desktop ? TRUE : FALSE;
}

HWND GetDesktopWindow() {
    return &S().desktop;
}

BOOL SetWindowTextA(HWND h, LPCSTR text) {
    if (!IsLive(h)) return FALSE;
    h->title = text ? text : "";
    if (h->sdl) SDL_SetWindowTitle(h->sdl, Cp932ToUtf8(h->title).c_str());
    return TRUE;
}

int GetWindowTextA(HWND h, LPSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    buffer[0] = 0;
    if (!IsLive(h)) return 0;
    int n = std::min<int>(static_cast<int>(h->title.size()), maxCount - 1);
    std::memcpy(buffer, h->title.data(), n);
    buffer[n] = 0;
    return n;
}

LONG GetWindowLongA(HWND h, int index) {
    if (!IsLive(h) || index != GWL_STYLE) return 0;
    return static_cast<LONG>(h->style);
}

LONG SetWindowLongA(HWND h, int index, LONG value) {
    if (!IsLive(h) || index != GWL_STYLE) return 0;
    LONG old = static_cast<LONG>(h->style);
    h->style = static_cast<DWORD>(value);
    ApplyStyle(h);
    return old;
}

BOOL SetWindowPos(HWND h, HWND, int x, int y, int cx, int cy, UINT flags) {
    if (!IsLive(h)) return FALSE;
    if (!(flags & SWP_NOSIZE)) {
        h->clientWidth = std::max(1, cx - FrameWidth(h->style));
        h->clientHeight = std::max(1, cy - FrameHeight(h->style));
        if (HasCaption(h->style)) SDL_SetWindowSize(h->sdl, h->clientWidth, h->clientHeight);
    }
    if (!(flags & SWP_NOMOVE) && HasCaption(h->style)) {
        PlaceCaptioned(h, x, y, h->clientWidth + FrameWidth(h->style),
                       h->clientHeight + FrameHeight(h->style));
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOW);
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect) {
    if (!rect || !IsLive(h)) return FALSE;
    *rect = RECT{0, 0, h->clientWidth, h->clientHeight};
    return TRUE;
}

void Win32WindowToClient(HWND h, int* x, int* y) {
    if (!h || !h->sdl || !x || !y) return;
    int w = 0, hh = 0;
    SDL_GetWindowSize(h->sdl, &w, &hh);
    if (w <= 0 || hh <= 0 || (w == h->clientWidth && hh == h->clientHeight)) return;
    double scale =
        std::min(static_cast<double>(w) / h->clientWidth, static_cast<double>(hh) / h->clientHeight);
    double offX = (w - h->clientWidth * scale) / 2, offY = (hh - h->clientHeight * scale) / 2;
    *x = static_cast<int>(std::floor((*x - offX) / scale));
    *y = static_cast<int>(std::floor((*y - offY) / scale));
}

const char* Win32DescribeDisplay() {
    static std::string text;
    const char* driver = S().videoReady ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver) {
        text = "no display";
    } else if (std::strcmp(driver, "x11") == 0) {
        text = std::string("X display ") + (IsSet("DISPLAY") ? std::getenv("DISPLAY") : "");
    } else if (std::strcmp(driver, "wayland") == 0) {
        text = std::string("Wayland display ") +
               (IsSet("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "wayland-0");
    } else {
        text = std::string("video driver ") + driver;
    }
    return text.c_str();
}

bool Win32NoDisplayReported() {
    return g_noDisplayReported;
}

int Win32VirtualKeyFromSdl(int sdlKeycode) {
    return VirtualKey(static_cast<SDL_Keycode>(sdlKeycode));
}

BOOL PeekMessageA(LPMSG msg, HWND h, UINT lo, UINT hi, UINT remove) {
    if (!msg) return FALSE;
    PumpSdl();
    State& s = S();
    std::lock_guard<std::mutex> lock(s.queueLock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Matches(*it, h, lo, hi)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) s.queue.erase(it);
        return TRUE;
    }
    if (s.quitPosted && (lo == 0 || (WM_QUIT >= lo && WM_QUIT <= hi))) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, SDL_GetTicks(), {}};
        if (remove & PM_REMOVE) s.quitPosted = false;
        return TRUE;
    }
    return FALSE;
}

BOOL WaitMessage() {
    {
        std::lock_guard<std::mutex> lock(S().queueLock);
        if (!S().queue.empty() || S().quitPosted) return TRUE;
    }
    if (!S().videoReady || win32signals::EndRequests() != S().endRequestsSeen) return TRUE;
    // Returns when any event arrives (PostMessageA from another thread pushes
    // one); the caller's next PeekMessageA takes it. A request to end is not
    // one of SDL's events: the wait looks for one every tenth of a second, so
    // an idle program (its window not the active one) still ends on it.
    while (win32signals::EndRequests() == S().endRequestsSeen)
        if (SDL_WaitEventTimeout(nullptr, 100)) break;
    return TRUE;
}

BOOL GetMessageA(LPMSG msg, HWND h, UINT lo, UINT hi) {
    if (!msg) return -1;
    for (;;) {
        if (PeekMessageA(msg, h, lo, hi, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitMessage();
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    // Text arrives as text input; the keys that make control characters are
    // turned into them here.
    switch (msg->wParam) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE: {
        WPARAM c = msg->wParam == VK_BACK     ? 8
                   : msg->wParam == VK_TAB    ? 9
                   : msg->wParam == VK_RETURN ? 13
                                              : 27;
        std::lock_guard<std::mutex> lock(S().queueLock);
        S().queue.push_front(MSG{msg->hwnd, WM_CHAR, c, msg->lParam, msg->time, msg->pt});
        return TRUE;
    }
    default:
        return FALSE;
    }
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg || !IsLive(msg->hwnd)) return 0;
    return msg->hwnd->wndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == static_cast<WPARAM>(VK_F1 + 3) && (static_cast<DWORD>(lParam) & (1u << 29)))
            PostMessageA(h, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

BOOL PostMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (h && !IsLive(h)) return FALSE;
    Enqueue(MSG{h, msg, wParam, lParam, S().videoReady ? SDL_GetTicks() : 0, {}});
    if (S().videoReady) {
        SDL_Event e{};
        e.type = S().wakeEvent;
        SDL_PushEvent(&e);
    }
    return TRUE;
}

LRESULT SendMessageA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!IsLive(h)) return 0;
    return h->wndProc(h, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(S().queueLock);
    S().quitPosted = true;
    S().quitCode = exitCode;
}

int ShowCursor(BOOL show) {
    State& s = S();
    s.cursorCount += show ? 1 : -1;
    if (s.videoReady) SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s.cursorCount;
}

BOOL ClipCursor(const RECT* rect) {
    HWND h = FirstLive();
    if (!h || !h->sdl) return rect ? FALSE : TRUE;
    SDL_SetWindowGrab(h->sdl, rect ? SDL_TRUE : SDL_FALSE);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point || !EnsureVideo()) return FALSE;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT point) {
    if (!point || !IsLive(h)) return FALSE;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(h->sdl, &wx, &wy);
    int x = point->x - wx, y = point->y - wy;
    Win32WindowToClient(h, &x, &y);
    *point = POINT{x, y};
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        SDL_DisplayMode mode{};
        if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0)
            return index == SM_CXSCREEN ? 640 : 480;
        return index == SM_CXSCREEN ? mode.w : mode.h;
    }
    case SM_CXEDGE:
    case SM_CYEDGE:
        return kEdge;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return kDlgFrame;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CYCAPTION:
        return kCaption;
    case SM_CLEANBOOT:
        return 0;
    default:
        return 0;
    }
}

// Cursors and icons come from the system; these handles only need to exist.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) {
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(1));
}
HICON LoadIconA(HINSTANCE, LPCSTR) {
    return nullptr;
}

struct HIMC__ {
    HWND owner = nullptr;
};

HWND ImmGetDefaultIMEWnd(HWND) {
    return nullptr;
}

HIMC ImmGetContext(HWND h) {
    if (!IsLive(h)) return nullptr;
    static HIMC__ context;
    context.owner = h;
    SDL_StartTextInput();
    return &context;
}

BOOL ImmReleaseContext(HWND, HIMC context) {
    return context ? TRUE : FALSE;
}
