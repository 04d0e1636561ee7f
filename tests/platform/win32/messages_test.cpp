#include "win32/hwnd.h"
#include "win32/sdl_window.h"
#include "win32/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

std::vector<MSG> g_seen;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    g_seen.push_back(MSG{h, msg, wp, lp, 0, {}});
    return DefWindowProcA(h, msg, wp, lp);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "MessagesTest";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowExA(0, "messagestest", "title", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 646,
                                505, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        Drain();
    }
    void TearDown() override {
        DestroyWindow(hwnd_);
        UnregisterClassA("MessagesTest", nullptr);
        Drain();
    }
    static void Drain() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    Uint32 Id() const { return SDL_GetWindowID(Win32GetSdlWindow(hwnd_)); }
    std::vector<MSG> Take() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            out.push_back(m);
        return out;
    }
    HWND hwnd_ = nullptr;
};

} // namespace

TEST_F(WindowTest, CaptionedWindowKeepsTheClientSizeTheEngineAskedFor) {
    RECT rc{};
    ASSERT_TRUE(GetClientRect(hwnd_, &rc));
    // Outer size minus edge, dialog frame and border (and the caption).
    EXPECT_EQ(rc.right, 646 - 6);
    EXPECT_EQ(rc.bottom, 505 - 25);
    int w = 0, h = 0;
    SDL_GetWindowSize(Win32GetSdlWindow(hwnd_), &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.front().message, WM_CREATE);
}

TEST_F(WindowTest, PopupStyleMeansDesktopFullScreenAndCaptionBringsTheWindowBack) {
    SDL_Window* sdl = Win32GetSdlWindow(hwnd_);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd_, GWL_STYLE)), WS_VISIBLE | WS_CAPTION | WS_SYSMENU);
}

TEST_F(WindowTest, TitlesAreCp932InsideAndUtf8OnTheWindow) {
    // "あ～" in CP932.
    ASSERT_TRUE(SetWindowTextA(hwnd_, "\x82\xA0\x81\x60 FPS[60]"));
    EXPECT_STREQ(SDL_GetWindowTitle(Win32GetSdlWindow(hwnd_)), "あ～ FPS[60]");
    char buffer[64];
    EXPECT_EQ(GetWindowTextA(hwnd_, buffer, sizeof buffer), 12);
    EXPECT_STREQ(buffer, "\x82\xA0\x81\x60 FPS[60]");
}

TEST_F(WindowTest, PostedMessagesComeInOrderAndTheQuitMessageLast) {
    PostQuitMessage(3);
    PostMessageA(hwnd_, WM_USER + 1, 1, 0);
    PostMessageA(hwnd_, WM_USER + 2, 2, 0);
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 2u);
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, APostFromAnotherThreadWakesAWaitingGetMessage) {
    std::thread poster([this] {
        SDL_Delay(50);
        PostMessageA(hwnd_, WM_USER + 1, 0x401, 0);
    });
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_USER + 1u);
    EXPECT_EQ(m.wParam, 0x401u);
    poster.join();
}

TEST_F(WindowTest, KeysBecomeVirtualKeyCodes) {
    struct Case {
        SDL_Keycode key;
        WPARAM vk;
    } cases[] = {{SDLK_ESCAPE, 0x1B}, {SDLK_F1, 0x70},    {SDLK_F3, 0x72},   {SDLK_a, 'A'},
                 {SDLK_z, 'Z'},       {SDLK_5, '5'},      {SDLK_LEFT, 0x25}, {SDLK_RETURN, 0x0D},
                 {SDLK_SPACE, 0x20},  {SDLK_LSHIFT, 0x10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = Id();
        e.key.keysym.sym = c.key;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
        auto msgs = Take();
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].message, WM_KEYDOWN);
        EXPECT_EQ(msgs[0].wParam, c.vk);
        EXPECT_EQ(msgs[0].hwnd, hwnd_);
        EXPECT_EQ(msgs[1].message, WM_KEYUP);
        EXPECT_EQ(msgs[1].wParam, c.vk);
    }
}

TEST_F(WindowTest, TextArrivesAsCp932BytesAndControlKeysAsCharacters) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = Id();
    SDL_strlcpy(e.text.text, "aあ", sizeof e.text.text);
    SDL_PushEvent(&e);
    auto msgs = Take();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].message, WM_CHAR);
    EXPECT_EQ(msgs[0].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(msgs[1].wParam, 0x82u);
    EXPECT_EQ(msgs[2].wParam, 0xA0u);

    MSG key{hwnd_, WM_KEYDOWN, static_cast<WPARAM>(VK_BACK), 0, 0, {}};
    EXPECT_TRUE(TranslateMessage(&key));
    msgs = Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, WM_CHAR);
    EXPECT_EQ(msgs[0].wParam, 8u);
    key.wParam = 'A';
    EXPECT_FALSE(TranslateMessage(&key));
}

TEST_F(WindowTest, MouseWheelDoubleClickFocusAndClose) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = Id();
    e.wheel.y = -2;
    SDL_PushEvent(&e);

    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = Id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 2;
    e.button.x = 12;
    e.button.y = 34;
    SDL_PushEvent(&e);

    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = Id();
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);

    auto msgs = Take();
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(static_cast<SHORT>(HIWORD(msgs[0].wParam)), -240);
    EXPECT_EQ(msgs[1].message, WM_LBUTTONDBLCLK);
    EXPECT_EQ(LOWORD(msgs[1].lParam), 12);
    EXPECT_EQ(HIWORD(msgs[1].lParam), 34);
    EXPECT_EQ(msgs[2].message, WM_ACTIVATEAPP);
    EXPECT_EQ(msgs[2].wParam, 0u);
    EXPECT_EQ(msgs[3].message, WM_ACTIVATEAPP);
    EXPECT_EQ(msgs[3].wParam, 1u);
    EXPECT_EQ(msgs[4].message, WM_CLOSE);

    // The default handling of WM_CLOSE destroys the window.
    g_seen.clear();
    DispatchMessageA(&msgs[4]);
    EXPECT_FALSE(IsWindow(hwnd_));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].message, WM_DESTROY);
    // A destroyed window takes no messages; its SDL window stays for a device.
    EXPECT_FALSE(PostMessageA(hwnd_, WM_USER, 0, 0));
    EXPECT_NE(Win32GetSdlWindow(hwnd_), nullptr);
}

TEST(WindowClasses, UnknownClassAndDuplicateRegistrationFail) {
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "Twice";
    EXPECT_NE(RegisterClassA(&wc), 0);
    wc.lpszClassName = "TWICE";
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_TRUE(UnregisterClassA("twice", nullptr));
}

TEST_F(WindowTest, FullScreenMousePositionsMapBackIntoTheClientSize) {
    SetWindowLongA(hwnd_, GWL_STYLE, static_cast<LONG>(WS_VISIBLE));
    SetWindowPos(hwnd_, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    int w = 0, h = 0;
    SDL_GetWindowSize(Win32GetSdlWindow(hwnd_), &w, &h);
    if (w == 640 && h == 480) GTEST_SKIP() << "the video driver keeps the window at its own size";
    // The picture is scaled by min(w / 640, h / 480) and centred.
    double scale = std::min(w / 640.0, h / 480.0);
    int offX = static_cast<int>((w - 640 * scale) / 2), offY = static_cast<int>((h - 480 * scale) / 2);
    struct Case {
        double cx, cy; // client position
    } cases[] = {{0, 0}, {639.5, 479.5}, {100.5, 50.5}, {320.5, 240.5}};
    for (const auto& c : cases) {
        int x = offX + static_cast<int>(c.cx * scale), y = offY + static_cast<int>(c.cy * scale);
        Win32WindowToClient(hwnd_, &x, &y);
        EXPECT_EQ(x, static_cast<int>(c.cx));
        EXPECT_EQ(y, static_cast<int>(c.cy));
    }
    // Outside the picture (the letterbox bars) reads as outside the client area.
    int x = 0, y = 0;
    if (offX > 0 || offY > 0) {
        Win32WindowToClient(hwnd_, &x, &y);
        EXPECT_TRUE(x < 0 || y < 0);
    }
}
