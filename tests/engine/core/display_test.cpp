// The engine's window on a real (virtual) display.
#include "engine_fixture.h"

#include "win32/gl_visual.h"
#include "win32/sdl_window.h"
#include "win32/time.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

using namespace enginetest;

namespace {

// "コルヴェル ～Korvel～" in CP932.
const char kName[] = "\x83\x52\x83\x8B\x83\x94\x83\x46\x83\x8B \x81\x60Korvel\x81\x60";
const char kNameUtf8[] = "コルヴェル ～Korvel～";

std::string g_failure;
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond) && g_failure.empty()) g_failure = #cond;                                                 \
    } while (0)

SDL_Window* Sdl() {
    return Win32GetSdlWindow(GetWindowHandle());
}

// The window takes an OpenGL device: it is SDL's OpenGL window, or an X11
// window with the visual of the configuration whose depth buffer is 16 bits,
// for which the device makes its context itself.
bool TakesOpenGl(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) ||
           win32gl::VisualOfWindow(window) == win32gl::SixteenBitDepthVisual();
}

void PushKey(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(Sdl());
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

int OnKeyDown(WPARAM key, LPARAM) {
    if (key == VK_F1) ToggleWindowMode();
    return 0;
}

void DisplayRunApp(int, char**) {
    CHECK(Sdl() != nullptr);
    CHECK(std::string(SDL_GetWindowTitle(Sdl())) == kNameUtf8);
    CHECK(TakesOpenGl(Sdl()));
    int w = 0, h = 0;
    SDL_GetWindowSize(Sdl(), &w, &h);
    CHECK(w == 640 && h == 480);

    // Frames at the real pace until the counters reach the title (a second in;
    // the loop gives up after ten).
    std::string prefix = std::string(kNameUtf8) + "  FPS[";
    DWORD start = timeGetTime();
    while (std::string(SDL_GetWindowTitle(Sdl())).rfind(prefix, 0) != 0 && timeGetTime() - start < 10000) {
        AddFrameCount(1);
        AddPolygonCount(2);
        if (!PumpMessages()) break;
    }
    CHECK(std::string(SDL_GetWindowTitle(Sdl())).rfind(prefix, 0) == 0);
    CHECK(GetFps() > 0);

    PushKey(SDLK_F1);
    CHECK(PumpMessages() == 1);
    CHECK(!IsWindowed());
    CHECK((SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP);
    CHECK(static_cast<DWORD>(GetWindowLongA(GetWindowHandle(), GWL_STYLE)) == WS_VISIBLE);

    PushKey(SDLK_F1);
    CHECK(PumpMessages() == 1);
    CHECK(IsWindowed());
    CHECK((SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_FULLSCREEN_DESKTOP) == 0);
    CHECK((SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_BORDERLESS) == 0);
    SDL_GetWindowSize(Sdl(), &w, &h);
    CHECK(w == 640 && h == 480);

    // Closing the window ends the pump.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(Sdl());
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    int frames = 0;
    while (PumpMessages() && frames < 100)
        ++frames;
    CHECK(frames < 100);
    CHECK(GetWindowHandle() == nullptr);
    CHECK(PumpMessages() == 0);
}

} // namespace

TEST_F(EngineTest, WindowOnTheDisplayTitleCountersFullScreenAndClose) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    // The window carries the game's own name: a private lock folder keeps its single-instance
    // check apart from any other program or test of that name running beside it.
    char lockDir[] = "/tmp/zelk-display-test-XXXXXX";
    ASSERT_NE(::mkdtemp(lockDir), nullptr);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    ::setenv("XDG_RUNTIME_DIR", lockDir, 1);
    SetFrameTimer(nullptr, nullptr); // the real clock
    SetGameHooks(
        [] {
            SetAppName(kName);
            SetWindowed(1);
            SetFpsDisplay(1);
            SetInitFlags(INIT_GRAPHICS);
            AddMessageHook(WM_KEYDOWN, OnKeyDown);
        },
        DisplayRunApp);
    GetEngineParts().pfnInitGraphics = [] { return 1; }; // no device in this test
    g_failure.clear();
    EXPECT_EQ(EngineMain(nullptr), 0);
    EXPECT_EQ(g_failure, "");
    EXPECT_TRUE(g_boxes.empty());
    if (oldRuntime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(lockDir, ec);
}
