// The mouse snapshot: buttons, press and double-click latches for one
// snapshot, the running wheel total and positions outside the window.
#include "engine/core/engine.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/input/input.h"

#include "win32/sdl_window.h"
#include "win32/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

int g_x = 0, g_y = 0;
unsigned g_buttons = 0;

void FakeMouse(int* x, int* y, unsigned* buttons) {
    *x = g_x;
    *y = g_y;
    *buttons = g_buttons;
}

class InputTest : public testing::Test {
protected:
    void SetUp() override {
        ResetEngineState();
        ResetInputState();
        SetMouseSource(FakeMouse);
        RegisterInputParts();
    }
    void TearDown() override {
        ResetInputState();
        ResetEngineState();
    }
    MouseState Snap() {
        UpdateInput();
        MouseState m{};
        GetMouseState(&m);
        return m;
    }
};

TEST_F(InputTest, ButtonsAndPosition) {
    g_x = -5, g_y = 30, g_buttons = 1 | 4;
    MouseState m = Snap();
    EXPECT_EQ(-5, m.nX); // left of the window
    EXPECT_EQ(30, m.nY);
    EXPECT_EQ(1, m.bLeft);
    EXPECT_EQ(0, m.bRight);
    EXPECT_EQ(1, m.bMiddle);
}

TEST_F(InputTest, DoubleClickShowsInExactlyOneSnapshot) {
    GetEngineParts().pfnSetLeftDoubleClick();
    GetEngineParts().pfnSetMiddleDoubleClick();
    MouseState first = Snap();
    EXPECT_EQ(1, first.bLeftDouble);
    EXPECT_EQ(0, first.bRightDouble);
    EXPECT_EQ(1, first.bMiddleDouble);
    MouseState second = Snap();
    EXPECT_EQ(0, second.bLeftDouble);
    EXPECT_EQ(0, second.bMiddleDouble);
}

TEST_F(InputTest, WheelIsARunningTotal) {
    GetEngineParts().pfnAddWheelDelta(-120);
    GetEngineParts().pfnAddWheelDelta(0xFF88); // −120 as the message's 16-bit word
    EXPECT_EQ(-240, Snap().nWheel);
    EXPECT_EQ(-240, Snap().nWheel);
    AddWheelDelta(120);
    EXPECT_EQ(-120, Snap().nWheel);
}

TEST_F(InputTest, FullScreenPositionsMapBackIntoTheClientSpace) {
    SetAppName("input test");
    SetScreenSize(640, 480);
    SetWindowed(1);
    ASSERT_EQ(1, CreateMainWindow());
    // A desktop of 1600 × 960 shows the 640 × 480 picture at twice its size,
    // with 160-pixel bars left and right.
    SDL_SetWindowSize(Win32GetSdlWindow(GetWindowHandle()), 1600, 960);
    struct Case {
        int wx, wy, x, y;
    };
    const Case cases[] = {{160, 0, 0, 0}, {800, 480, 320, 240}, {1439, 959, 639, 479}, {0, 0, -80, 0}};
    for (const Case& c : cases) {
        g_x = c.wx, g_y = c.wy;
        MouseState m = Snap();
        EXPECT_EQ(c.x, m.nX) << c.wx;
        EXPECT_EQ(c.y, m.nY) << c.wy;
    }
}

// A press released before the next snapshot shows as held in that snapshot
// and as released in the one after; a press still held stays held. A second
// click within the double-click time comes as a double-click message, which
// is such a press too and also shows its double-click for one snapshot.
TEST_F(InputTest, APressReleasedBetweenSnapshotsIsSeenOnce) {
    SetAppName("input test");
    SetScreenSize(640, 480);
    SetWindowed(1);
    ASSERT_EQ(1, CreateMainWindow());
    struct Case {
        UINT message;
        int MouseState::*held;
        int MouseState::*doubled; // null: no double-click
    };
    const Case cases[] = {{WM_LBUTTONDOWN, &MouseState::bLeft, nullptr},
                          {WM_RBUTTONDOWN, &MouseState::bRight, nullptr},
                          {WM_MBUTTONDOWN, &MouseState::bMiddle, nullptr},
                          {WM_LBUTTONDBLCLK, &MouseState::bLeft, &MouseState::bLeftDouble},
                          {WM_RBUTTONDBLCLK, &MouseState::bRight, &MouseState::bRightDouble},
                          {WM_MBUTTONDBLCLK, &MouseState::bMiddle, &MouseState::bMiddleDouble}};
    for (const Case& c : cases) {
        // Down and up both arrive between two snapshots (the source reads up).
        g_buttons = 0;
        SendMessageA(GetWindowHandle(), c.message, 0, 0);
        MouseState tap = Snap();
        EXPECT_EQ(1, tap.*c.held) << c.message;
        EXPECT_EQ(1, tap.bLeft + tap.bRight + tap.bMiddle) << c.message;
        EXPECT_EQ(c.doubled ? 1 : 0, tap.bLeftDouble + tap.bRightDouble + tap.bMiddleDouble) << c.message;
        if (c.doubled) {
            EXPECT_EQ(1, tap.*c.doubled) << c.message;
        }
        MouseState after = Snap();
        EXPECT_EQ(0, after.*c.held) << c.message;
        EXPECT_EQ(0, after.bLeftDouble + after.bRightDouble + after.bMiddleDouble) << c.message;
    }
    // A press that is still held reads as held in every snapshot.
    SendMessageA(GetWindowHandle(), WM_LBUTTONDOWN, 0, 0);
    g_buttons = 1;
    EXPECT_EQ(1, Snap().bLeft);
    EXPECT_EQ(1, Snap().bLeft);
    g_buttons = 0;
    EXPECT_EQ(0, Snap().bLeft);
}

// The default source with the display read by the test: the window's own
// view of the pointer inside it; outside, with no button held, the
// desktop-wide position less the window's place, once the desktop position
// has been seen to agree with the window's view.
TEST_F(InputTest, PointerOutsideTheWindowComesFromTheDesktopPosition) {
    static PointerReading reading;
    SetMouseSource(nullptr);
    SetPointerReader([](PointerReading* out) { *out = reading; });
    struct Frame {
        PointerReading r;
        int x, y;
    };
    // The window's client area starts at (100, 50) on the desktop.
    auto inside = [](int x, int y, int dx, int dy) {
        return PointerReading{x, y, true, 0, true, dx, dy, 100, 50};
    };
    auto outside = [](int x, int y, unsigned b, int dx, int dy) {
        return PointerReading{x, y, false, b, true, dx, dy, 100, 50};
    };
    struct Run {
        const char* name;
        std::vector<Frame> frames;
    };
    const Run runs[] = {
        {"desktop position follows",
         {{inside(30, 40, 130, 90), 30, 40},
          {inside(30, 40, 130, 90), 30, 40}, // at rest and agreeing: trusted
          {outside(0, 40, 0, 80, 90), -20, 40},
          {outside(0, 40, 0, 60, 30), -40, -20},
          {outside(-25, 40, 1, 80, 90), -25, 40}}}, // held: the window's events
        {"desktop position never moves",
         {{inside(30, 40, 0, 0), 30, 40}, {inside(30, 40, 0, 0), 30, 40}, {outside(0, 40, 0, 0, 0), 0, 40}}},
        {"moving pointer is not judged",
         {{inside(30, 40, 130, 90), 30, 40},
          {inside(31, 40, 140, 90), 31, 40},
          {outside(0, 40, 0, 80, 90), 0, 40}}},
        {"no desktop position",
         {{PointerReading{30, 40, true, 0, false, 0, 0, 0, 0}, 30, 40},
          {PointerReading{30, 40, true, 0, false, 0, 0, 0, 0}, 30, 40},
          {PointerReading{0, 40, false, 0, false, 80, 90, 0, 0}, 0, 40}}},
    };
    for (const Run& run : runs) {
        ResetInputState();
        SetPointerReader([](PointerReading* out) { *out = reading; });
        for (size_t i = 0; i < run.frames.size(); ++i) {
            reading = run.frames[i].r;
            MouseState m = Snap();
            EXPECT_EQ(run.frames[i].x, m.nX) << run.name << " frame " << i;
            EXPECT_EQ(run.frames[i].y, m.nY) << run.name << " frame " << i;
        }
    }
}

} // namespace
