#include "engine_fixture.h"

#include "gdi/gdi.h"
#include "win32/window.h"

#include <thread>

using namespace enginetest;

namespace {

class FrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetAppName("FrameTest");
        SetWindowed(1);
        ASSERT_TRUE(CreateMainWindow());
    }
    static std::string Title() {
        char buffer[256];
        GetWindowTextA(GetWindowHandle(), buffer, sizeof buffer);
        return buffer;
    }
};

std::vector<std::string> g_hookCalls;

} // namespace

TEST_F(FrameTest, LimiterSleepsWhatIsLeftOfTheFrame) {
    struct Case {
        int rate;
        DWORD elapsed;
        std::vector<DWORD> sleeps;
    } cases[] = {
        {60, 5, {11}}, {60, 15, {1}}, {60, 16, {}}, {60, 40, {}},
        {60, 0, {16}}, {30, 5, {28}}, {0, 5, {}},   {0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " elapsed " << c.elapsed);
        SetFrameRate(c.rate);
        ResetFrameClock();
        g_sleeps.clear();
        g_now += c.elapsed;
        WaitFrame();
        EXPECT_EQ(g_sleeps, c.sleeps);
    }
}

TEST_F(FrameTest, FramesAverageExactlySixtyASecondWhateverTheWork) {
    // Whole-millisecond sleeps alone would give 16 ms frames (62.5 a second);
    // the carried fraction makes 600 frames take 10 seconds.
    for (DWORD work : {0u, 3u, 5u, 9u, 16u}) {
        SCOPED_TRACE(work);
        SetFrameRate(60);
        ResetFrameClock();
        DWORD start = g_now;
        for (int frame = 0; frame < 600; ++frame) {
            g_now += work + (frame % 7 == 0 ? 1 : 0);
            WaitFrame();
        }
        EXPECT_NEAR(static_cast<double>(g_now - start), 10000.0, 1.0);
    }
}

TEST_F(FrameTest, ALateFrameIsNotMadeUpByRushingTheNextOnes) {
    SetFrameRate(60);
    ResetFrameClock();
    g_now += 100; // a stall
    WaitFrame();
    g_sleeps.clear();
    g_now += 5;
    WaitFrame();
    ASSERT_EQ(g_sleeps.size(), 1u);
    EXPECT_GE(g_sleeps[0], 10u);
}

TEST_F(FrameTest, CountersReachTheTitleOnceASecond) {
    SetFpsDisplay(1);
    SetFrameRate(0);
    WaitFrame(); // the first call starts the one-second interval
    AddPolygonCount(120);
    g_now += 999;
    WaitFrame();
    EXPECT_EQ(Title(), "FrameTest");
    g_now += 1;
    WaitFrame();
    // Nothing presented: PPF shows the polygon count itself.
    EXPECT_EQ(Title(), "FrameTest  FPS[0] PPS[120] PPF[120]");
    EXPECT_EQ(GetFps(), 0);
    EXPECT_EQ(GetPps(), 120);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(AddFrameCount(1), 1);
        EXPECT_EQ(AddPolygonCount(5), 5);
        g_now += 17;
        WaitFrame();
    }
    EXPECT_EQ(Title(), "FrameTest  FPS[59] PPS[295] PPF[5]");
}

TEST_F(FrameTest, CountersUpdateButTheTitleStaysWhenTheDisplayIsOff) {
    SetFpsDisplay(0);
    WaitFrame();
    AddFrameCount(3);
    g_now += 1000;
    WaitFrame();
    EXPECT_EQ(GetFps(), 3);
    EXPECT_EQ(Title(), "FrameTest");
}

TEST_F(FrameTest, HooksRunInOrderAndTheSixtyFifthIsRefused) {
    g_hookCalls.clear();
    ASSERT_TRUE(AddMessageHook(WM_KEYDOWN, [](WPARAM k, LPARAM) {
        g_hookCalls.push_back("first " + std::to_string(k));
        return 0;
    }));
    ASSERT_TRUE(AddMessageHook(WM_KEYUP, [](WPARAM, LPARAM) {
        g_hookCalls.push_back("up");
        return 0;
    }));
    ASSERT_TRUE(AddMessageHook(WM_KEYDOWN, [](WPARAM k, LPARAM) {
        g_hookCalls.push_back("second " + std::to_string(k));
        return 1;
    }));
    for (int i = 3; i < MAX_MESSAGE_HOOKS; ++i)
        ASSERT_TRUE(AddMessageHook(WM_NULL, [](WPARAM, LPARAM) { return 0; }));
    EXPECT_EQ(AddMessageHook(WM_KEYDOWN,
                             [](WPARAM, LPARAM) {
                                 g_hookCalls.push_back("65th");
                                 return 0;
                             }),
              0);
    PostMessageA(GetWindowHandle(), WM_KEYDOWN, VK_F3, 0);
    g_now += 20;
    EXPECT_EQ(PumpMessages(), 1);
    EXPECT_EQ(g_hookCalls, (std::vector<std::string>{"first 114", "second 114"}));
}

TEST_F(FrameTest, AfterTheQuitMessageThePumpAnswersZeroForGood) {
    SetFrameRate(60);
    EXPECT_EQ(PumpMessages(), 1);
    RequestQuit();
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(GetWindowHandle(), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(FrameTest, AnInactiveWindowHoldsTheFrameUntilItIsActiveAgain) {
    static std::vector<std::string>* seen;
    std::vector<std::string> log;
    seen = &log;
    AddMessageHook(WM_ACTIVATEAPP, [](WPARAM active, LPARAM) {
        seen->push_back(std::to_string(active) + (AreThreadsSuspended() ? " suspended" : " running"));
        return 0;
    });
    HWND hWnd = GetWindowHandle();
    PostMessageA(hWnd, WM_ACTIVATEAPP, 0, 0);
    std::thread later([hWnd] { PostMessageA(hWnd, WM_ACTIVATEAPP, 1, 0); });
    EXPECT_EQ(PumpMessages(), 1);
    later.join();
    EXPECT_EQ(log, (std::vector<std::string>{"0 suspended", "1 running"}));
    EXPECT_TRUE(IsAppActive());
}

TEST_F(FrameTest, WindowProcedureHandsMouseAndMusicMessagesToTheirParts) {
    static std::vector<std::string>* seen;
    std::vector<std::string> log;
    seen = &log;
    EngineParts& parts = GetEngineParts();
    parts.pfnAddWheelDelta = [](int d) { seen->push_back("wheel " + std::to_string(d)); };
    parts.pfnSetLeftDoubleClick = [] { seen->push_back("left"); };
    parts.pfnSetRightDoubleClick = [] { seen->push_back("right"); };
    parts.pfnSetMiddleDoubleClick = [] { seen->push_back("middle"); };
    parts.pfnHandleAudioEvents = [] { seen->push_back("audio"); };
    parts.pfnHandleMciNotify = [] { seen->push_back("mci"); };
    HWND h = GetWindowHandle();
    SendMessageA(h, WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(-240)), 0);
    SendMessageA(h, WM_LBUTTONDBLCLK, 0, 0);
    SendMessageA(h, WM_RBUTTONDBLCLK, 0, 0);
    SendMessageA(h, WM_MBUTTONDBLCLK, 0, 0);
    SendMessageA(h, WM_AUDIO_NOTIFY, 0, 0);
    SendMessageA(h, MM_MCINOTIFY, 2, 0); // not a successful completion
    SendMessageA(h, MM_MCINOTIFY, 1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"wheel -240", "left", "right", "middle", "audio", "mci"}));
}

TEST_F(FrameTest, ThreadTableStartsEmptyAndRefusesBadSlots) {
    EXPECT_TRUE(InitThreadTable());
    EXPECT_EQ(ReleaseThreadSlot(0), 0);
    EXPECT_EQ(AbortThread(-1), 0);
    EXPECT_EQ(AbortThread(16), 0);
    SuspendAllThreads();
    SuspendAllThreads();
    EXPECT_TRUE(AreThreadsSuspended());
    ResumeAllThreads();
    EXPECT_FALSE(AreThreadsSuspended());
    DestroyThreadTable();
}

TEST_F(FrameTest, StartUpLinesAreWhiteWithAPinkOutlineOnBlack) {
    HDC dc = GetDC(GetWindowHandle());
    int w = 0, h = 0;
    const DWORD* bits = GdiGetBits(dc, &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    // Two lines so far (the banner and " -> Create Window..."), 20 px apart from y = 15.
    auto count = [&](DWORD color, int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < w; ++x)
                n += bits[y * w + x] == color;
        return n;
    };
    for (int line = 0; line < 2; ++line) {
        SCOPED_TRACE(line);
        int top = 15 + 20 * line - 1, bottom = top + 17;
        EXPECT_GT(count(0xFFFFFF, top, bottom), 20);
        EXPECT_GT(count(0xF080A0, top, bottom), 20);
    }
    EXPECT_EQ(count(0xFFFFFF, 60, 480), 0);
    EXPECT_EQ(bits[0], 0u);
    ReleaseDC(GetWindowHandle(), dc);
}
