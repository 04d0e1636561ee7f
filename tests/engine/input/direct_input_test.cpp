// The DirectInput part on SDL: key events pushed as the window system would
// send them, and SDL's virtual joysticks, read through the part's tables.
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/input/direct_input.h"
#include "engine/input/input.h"

#include "win32/msgbox.h"
#include "win32/paths.h"
#include "win32/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class DirectInputTest : public testing::Test {
protected:
    void SetUp() override {
        // Engine and input state are reset before each test, so nothing left by an earlier test is
        // read.
        ResetEngineState();
        ResetInputState();
        EnterAppFolder();
        logName_ = "direct_input_test_" + std::to_string(::getpid()) + ".log";
        SetLogFile(logName_.c_str());
        // Every message box is answered with 1 without showing a window, so no dialog can block
        // the run.
        SetMessageBoxSink([](HWND, const char*, const char*, UINT) { return 1; });
        // The test's windows never have the focus; the pads must still be read.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK)) << SDL_GetError();
        // base_ holds the pads present before the test attaches any, so the expected counts allow
        // for real devices.
        base_ = SDL_NumJoysticks();
    }
    void TearDown() override {
        // DirectInput is released before the test's own handles are closed and the virtual pads
        // detached.
        ReleaseDirectInput();
        for (SDL_Joystick* j : pads_)
            SDL_JoystickClose(j);
        // Detaching from the highest index down keeps the indices of the pads not yet visited from
        // shifting.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
        // Events still queued are dropped, so the next test does not read them.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SetMessageBoxSink(nullptr);
        std::error_code ec;
        std::filesystem::remove(Win32PathToNative(GetLogPath()), ec);
        SetLogFile("");
        ResetEngineState();
    }
    // A virtual pad with 8 axes, 12 buttons and 2 hats; the test's own handle.
    SDL_Joystick* AttachPad(const char* name, Uint16 product) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = 8;
        desc.nbuttons = 12;
        desc.nhats = 2;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.name = name;
        // Returns the new pad's device index, or a negative value on failure.
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(nullptr, j) << SDL_GetError();
        // Kept so that TearDown closes every handle the test opened.
        pads_.push_back(j);
        return j;
    }
    // Device indices shift as pads come and go, so the handle is matched by instance id. The
    // function returns −1 once the pad is gone.
    static int DeviceIndex(SDL_Joystick* j) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == SDL_JoystickInstanceID(j)) return i;
        return -1;
    }
    static void Key(SDL_Keycode key, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        // Both the keycode and the scancode are filled, as a real key event carries both.
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }
    static std::string LogText() {
        std::ifstream f(Win32PathToNative(GetLogPath()), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string logName_;
    int base_ = 0;
    std::vector<SDL_Joystick*> pads_;
};

TEST_F(DirectInputTest, KeysArriveInTheTableAndTheBuffer) {
    ASSERT_EQ(1, InitDirectInput(nullptr));
    Key(SDLK_a, true);
    Key(SDLK_a, false);
    Key(SDLK_LEFT, true);
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.sym = SDLK_LEFT;
    SDL_PushEvent(&repeat); // a typematic repeat changes nothing
    UpdateInput();
    const BYTE* keys = GetKeyTable();
    // A press and a release of A in one update leave the table at 0, but both changes are
    // buffered.
    EXPECT_EQ(0, keys['A']);
    EXPECT_EQ(1, keys[VK_LEFT]);
    EXPECT_EQ(0, keys[VK_RIGHT]);
    const KeyboardEvent* events = nullptr;
    ASSERT_EQ(3, GetKeyboardEvents(&events));
    struct Want {
        DWORD key, data, sequence;
    };
    // A press reads 0x80 and a release 0. Sequence numbers count up from 0 across the buffered
    // changes.
    const Want want[] = {{'A', 0x80, 0}, {'A', 0, 1}, {VK_LEFT, 0x80, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(want[i].key, events[i].dwOfs) << i;
        EXPECT_EQ(want[i].data, events[i].dwData) << i;
        EXPECT_EQ(want[i].sequence, events[i].dwSequence) << i;
    }
    // Nothing new: an empty read, and the held key stays held.
    UpdateInput();
    EXPECT_EQ(0, GetKeyboardEvents(&events));
    EXPECT_EQ(1, GetKeyTable()[VK_LEFT]);
    // The buffer holds 32 changes; later ones are lost, the table still follows.
    for (int i = 0; i < 20; ++i) {
        Key(SDLK_SPACE, true);
        Key(SDLK_SPACE, false);
    }
    Key(SDLK_LEFT, false);
    UpdateInput();
    EXPECT_EQ(KEYBOARD_BUFFER_SIZE, GetKeyboardEvents(&events));
    // VK_SPACE is stored as the offset of every space change.
    EXPECT_EQ(static_cast<DWORD>(VK_SPACE), events[31].dwOfs);
    EXPECT_EQ(0, GetKeyTable()[VK_LEFT]);
    // Changes dropped on overflow are not carried into the next read.
    UpdateInput();
    EXPECT_EQ(0, GetKeyboardEvents(&events));
    // A foreground device: keys held when the window loses the focus are let go.
    Key(SDLK_RIGHT, true);
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focus);
    UpdateInput();
    EXPECT_EQ(0, GetKeyTable()[VK_RIGHT]);
}

TEST_F(DirectInputTest, AVirtualPadIsReadScaledIntoTheDataFormat) {
    SDL_Joystick* pad = AttachPad("Test Pad", 1);
    ASSERT_EQ(1, InitDirectInput(nullptr));
    // One attached pad plus any already present, capped at MAX_JOYSTICKS.
    ASSERT_EQ(std::min(base_ + 1, MAX_JOYSTICKS), GetJoystickCount());
    int index = DeviceIndex(pad);
    ASSERT_GE(index, 0);
    // Only indices below MAX_JOYSTICKS are read into the state table.
    ASSERT_LT(index, MAX_JOYSTICKS);

    struct Case {
        Sint16 axes[8];
        Uint8 hats[2];
        std::vector<int> buttons;
        LONG x, y, z, rz, slider0, slider1;
        DWORD pov0, pov1;
    };
    const DWORD centred = 0xFFFFFFFFu;
    // x and y are scaled: 32767 reads 65535, −32768 reads −65537, 16384 reads 32768, and 8192
    // reads 16384. Axes 2, 5, 6 and 7 reach z, rz and the two sliders unchanged. Hats read as
    // degrees, with right-up at 45, left at 270, down at 180 and up at 0. A centred hat reads
    // 0xFFFFFFFF.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0},
         {SDL_HAT_CENTERED, SDL_HAT_CENTERED},
         {},
         0,
         0,
         0,
         0,
         0,
         0,
         centred,
         centred},
        {{32767, -32768, 1000, 0, 0, -7, 500, -500},
         {SDL_HAT_RIGHTUP, SDL_HAT_LEFT},
         {0, 9},
         65535,
         -65537,
         1000,
         -7,
         500,
         -500,
         45,
         270},
        {{16384, 8192, 0, 0, 0, 0, 0, 0},
         {SDL_HAT_DOWN, SDL_HAT_UP},
         {7, 8},
         32768,
         16384,
         0,
         0,
         0,
         0,
         180,
         0},
    };
    for (const Case& c : cases) {
        for (int a = 0; a < 8; ++a)
            SDL_JoystickSetVirtualAxis(pad, a, c.axes[a]);
        for (int h = 0; h < 2; ++h)
            SDL_JoystickSetVirtualHat(pad, h, c.hats[h]);
        // Every button is released first, so presses from the previous case do not carry over.
        for (int b = 0; b < 12; ++b)
            SDL_JoystickSetVirtualButton(pad, b, SDL_RELEASED);
        for (int b : c.buttons)
            SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
        UpdateInput();
        const JoystickState* s = GetJoystickState(index);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(c.x, s->lX);
        EXPECT_EQ(c.y, s->lY);
        EXPECT_EQ(c.z, s->lZ);
        EXPECT_EQ(c.rz, s->lRz);
        EXPECT_EQ(c.slider0, s->rglSlider[0]);
        EXPECT_EQ(c.slider1, s->rglSlider[1]);
        EXPECT_EQ(c.pov0, s->rgdwPOV[0]);
        EXPECT_EQ(c.pov1, s->rgdwPOV[1]);
        EXPECT_EQ(centred, s->rgdwPOV[2]); // points of view the pad lacks
        EXPECT_EQ(centred, s->rgdwPOV[3]);
        // Buttons 0-7 read 1 or 0, the others as the device gives them.
        for (int b = 0; b < 16; ++b) {
            bool held = std::find(c.buttons.begin(), c.buttons.end(), b) != c.buttons.end();
            EXPECT_EQ(held ? (b < 8 ? 1 : 0x80) : 0, s->rgbButtons[b]) << "button " << b;
        }
        EXPECT_EQ(0, s->lVX);
        EXPECT_EQ(0, s->lFRz);
    }
    // An index equal to the count, or a negative index, gives null.
    EXPECT_EQ(nullptr, GetJoystickState(GetJoystickCount()));
    EXPECT_EQ(nullptr, GetJoystickState(-1));

    std::string log = LogText();
    // The pad's name, the counts from its descriptor, and one range line per axis: eight in all
    // for this pad.
    std::string pad_lines = "    ○Test Pad\n        8軸 12ボタン 2Pov\n        ForceFeedback   [OFF]\n"
                            "        Polling         [ON]\n";
    for (int a = 0; a < 8; ++a)
        pad_lines += "        ( -32768 ～ 32767 )\n";
    EXPECT_NE(std::string::npos, log.find(pad_lines)) << log;
    ReleaseDirectInput();
    log = LogText();
    EXPECT_NE(std::string::npos,
              log.find("\n============================================== Destroy DirectInput\n"
                       "  ■ Release Joystick Device [0]\n"));
    EXPECT_NE(std::string::npos, log.find("  ■ Release Keyboard Device\n  ■ Release DirectInput Object\n"));
    // After the release, no pads are counted.
    EXPECT_EQ(0, GetJoystickCount());
}

// A pad that goes away loses only its own state; the other pad reads on, and
// the lost one reads again once it is back.
TEST_F(DirectInputTest, AnUnpluggedPadIsClearedAndFoundAgain) {
    SDL_Joystick* first = AttachPad("Test Pad One", 2);
    SDL_Joystick* second = AttachPad("Test Pad Two", 3);
    ASSERT_EQ(1, InitDirectInput(nullptr));
    int i1 = DeviceIndex(first), i2 = DeviceIndex(second);
    ASSERT_LT(i2, MAX_JOYSTICKS);
    SDL_JoystickSetVirtualAxis(first, 0, 32767);
    SDL_JoystickSetVirtualButton(first, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(second, 0, 32767);
    UpdateInput();
    EXPECT_EQ(65535, GetJoystickState(i1)->lX);
    EXPECT_EQ(65535, GetJoystickState(i2)->lX);

    // Detaching makes the handle `first` stale. It stays in pads_ and is closed in TearDown.
    ASSERT_EQ(0, SDL_JoystickDetachVirtual(i1));
    UpdateInput();
    // Only the lost pad's state is cleared: axis 0, button 0 and the centred point of view.
    EXPECT_EQ(0, GetJoystickState(i1)->lX);
    EXPECT_EQ(0, GetJoystickState(i1)->rgbButtons[0]);
    EXPECT_EQ(0xFFFFFFFFu, GetJoystickState(i1)->rgdwPOV[0]);
    EXPECT_EQ(65535, GetJoystickState(i2)->lX);

    // The same name and product attached again is read at the old index i1, with −32768 on x
    // reading −65537.
    SDL_Joystick* back = AttachPad("Test Pad One", 2);
    SDL_JoystickSetVirtualAxis(back, 0, -32768);
    UpdateInput();
    EXPECT_EQ(-65537, GetJoystickState(i1)->lX);
    EXPECT_EQ(65535, GetJoystickState(i2)->lX);
}

TEST_F(DirectInputTest, StartAndStopLogTheirSteps) {
    // Started and stopped as the engine does for its DirectInput flag.
    RegisterInputParts();
    // The test takes entry 1 of the optional parts as the DirectInput part registered by
    // RegisterInputParts.
    const EngineOptionalPart& part = GetEngineParts().optional[1];
    ASSERT_EQ(1, part.pfnStart(nullptr));
    part.pfnStop();
    char count[128];
    std::snprintf(count, sizeof count, "  ■ 使用可能な最大ジョイスティック数 [%d]\n",
                  std::min(base_, MAX_JOYSTICKS));
    std::string want = std::string("\n============================================== Initialize DirectInput\n"
                                   "  ■ Create DirectInput Object\n"
                                   "  ■ Initialize DirectInput Object\n"
                                   "  ■ Initialize Keyboard Device\n"
                                   "      256キー\n") +
                       count;
    std::string log = LogText();
    EXPECT_NE(std::string::npos, log.find(want)) << log;
    EXPECT_NE(std::string::npos, log.find("  ■ Release Keyboard Device\n  ■ Release DirectInput Object\n"));
    // Stopped, the part reads nothing.
    Key(SDLK_a, true);
    UpdateInput();
    // Once the part is stopped, a pushed key reaches neither the table nor the buffer.
    EXPECT_EQ(0, GetKeyTable()['A']);
    EXPECT_EQ(0, GetKeyboardEvents(nullptr));
}

} // namespace
