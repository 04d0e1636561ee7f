// On X11 the program's windows take the visual of the configuration with a
// 16-bit depth buffer and no OpenGL flag (the graphics device makes its
// context itself); a visual asked for from outside is kept, and SDL makes the
// context for that OpenGL window.
#include <gtest/gtest.h>

#include "win32/gl_preload.h"
#include "win32/gl_visual.h"
#include "win32/sdl_window.h"
#include "win32/window.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(h, msg, wp, lp);
}

HWND MakeWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "VisualTest";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "VisualTest", "visual", WS_POPUP | WS_CAPTION, 0, 0, 160, 120, nullptr, nullptr,
                           nullptr, nullptr);
}

unsigned long VisualOf(HWND h) {
    return win32gl::VisualOfWindow(Win32GetSdlWindow(h));
}

bool IsOpenGlWindow(HWND h) {
    return (SDL_GetWindowFlags(Win32GetSdlWindow(h)) & SDL_WINDOW_OPENGL) != 0;
}

TEST(WindowVisualDeathTest, EveryWindowTakesTheSixteenBitVisualUnlessOneWasAskedFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the hint and the video start are the run's own
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    EXPECT_EXIT(
        {
            const unsigned long visual = win32gl::SixteenBitDepthVisual();
            if (!visual) std::exit(0); // nothing to choose on this display
            HWND first = MakeWindow();
            HWND second = MakeWindow();
            const bool ok = first && second && VisualOf(first) == visual && VisualOf(second) == visual &&
                            !IsOpenGlWindow(first) && !IsOpenGlWindow(second);
            win32gl::FinishPreload(); // as the program's end does
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            // The root window's own visual, asked for from outside.
            Display* display = XOpenDisplay(nullptr);
            if (!display) std::exit(2);
            const unsigned long root = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
            XCloseDisplay(display);
            char id[16];
            std::snprintf(id, sizeof id, "0x%lx", root);
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
            HWND window = MakeWindow();
            const bool ok = window && VisualOf(window) == root && IsOpenGlWindow(window);
            win32gl::FinishPreload();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
