// The mouse snapshot: buttons, double-click latches for one snapshot, the
// running wheel total and positions outside the window.
#include "engine/core/engine.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/input/input.h"

#include "win32/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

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

} // namespace
