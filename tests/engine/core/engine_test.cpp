#include "engine_fixture.h"

#include "win32/sync.h"

#include <algorithm>
#include <utility>

using namespace enginetest;

namespace {

std::string g_name;
unsigned g_flags = 0x15;
bool g_quitInSetup = false;
int g_graphicsResult = 1;
std::vector<std::string> g_linesSeenByRunApp;

void TestInitApp() {
    g_events.push_back("InitApp");
    SetAppName(g_name.c_str());
    SetWindowed(1);
    SetInitFlags(g_flags);
    if (g_quitInSetup) RequestQuit();
}

void TestRunApp(int, char**) {
    g_events.push_back("RunApp");
    for (int i = 0; i < GetStartupLineCount(); ++i)
        g_linesSeenByRunApp.push_back(GetStartupLine(i));
    // Run a few frames, then close the window as the user would.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PumpMessages(), 1);
    PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
    while (PumpMessages()) {
    }
}

const char* const kPartNames[8] = {"", "Input", "Sound", "Music", "Show", "Play", "Stream", "Mci"};
const char* const kFamilyNames[FAMILY_COUNT] = {
    "camera", "vshader",    "Texture", "Sprite", "Scene",      "Model",      "Surface",  "ListSprite",
    "Font",   "FontSprite", "FontFx",  "Sheet",  "Primitive1", "Primitive2", "Perticle", "Spare"};

// The table holds plain function pointers: one recording function per bit
// and per family, made from templates.
template <int Bit> void RecordPart(EngineParts& p) {
    p.optional[Bit].pfnStart = [](HINSTANCE) {
        g_events.push_back(std::string("Start") + kPartNames[Bit]);
        return 1;
    };
    p.optional[Bit].pfnStop = [] { g_events.push_back(std::string("Stop") + kPartNames[Bit]); };
}

template <int F> void RecordFamily() {
    SetFamilyHooks(static_cast<ZelkFamily>(F),
                   ZelkFamilyHooks{[] { g_events.push_back(std::string("Init ") + kFamilyNames[F]); },
                                   [] { g_events.push_back(std::string("Destroy ") + kFamilyNames[F]); },
                                   nullptr, nullptr});
}

template <int... Bits, int... Families>
void RecordAll(EngineParts& p, std::integer_sequence<int, Bits...>, std::integer_sequence<int, Families...>) {
    (RecordPart<Bits + 1>(p), ...);
    (RecordFamily<Families>(), ...);
}

// Every part and family records its start and stop.
void RegisterRecordingParts() {
    EngineParts& p = GetEngineParts();
    p.pfnInitGraphics = [] {
        g_events.push_back("InitGraphics");
        return g_graphicsResult;
    };
    p.pfnReleaseGraphics = [] { g_events.push_back("ReleaseGraphics"); };
    RecordAll(p, std::make_integer_sequence<int, 7>{}, std::make_integer_sequence<int, FAMILY_COUNT>{});
}

const std::vector<std::string> kDestroyOrder = {
    "Destroy Spare",  "Destroy Perticle",   "Destroy Primitive2", "Destroy Primitive1", "Destroy Sheet",
    "Destroy FontFx", "Destroy FontSprite", "Destroy Font",       "Destroy ListSprite", "Destroy Sprite",
    "Destroy Scene",  "Destroy Model",      "Destroy vshader",    "Destroy Surface",    "Destroy Texture",
    "Destroy camera", "ReleaseGraphics"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class SequenceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_name = UniqueName("SequenceTest");
        g_flags = 0x15;
        g_quitInSetup = false;
        g_graphicsResult = 1;
        g_linesSeenByRunApp.clear();
        SetGameHooks(TestInitApp, TestRunApp);
        RegisterRecordingParts();
    }
};

} // namespace

TEST_F(SequenceTest, NormalRunStartsInFlagOrderAndStopsInTheEnginesOrder) {
    EXPECT_EQ(EngineMain(nullptr), 0);
    std::vector<std::string> expected = {
        "InitApp",         "InitGraphics",    "Init camera", "Init vshader", "Init Texture",
        "Init Sprite",     "Init Scene",      "Init Model",  "Init Surface", "Init ListSprite",
        "Init Font",       "Init FontSprite", "Init FontFx", "Init Sheet",   "Init Primitive1",
        "Init Primitive2", "Init Perticle",   "Init Spare",  "StartSound",   "StartShow",
        "RunApp",          "StopShow",        "StopSound"};
    EXPECT_EQ(g_events, Concat(expected, kDestroyOrder));
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(SequenceTest, StartUpLinesForTheGamesFlags) {
    EngineMain(nullptr);
    std::vector<std::string> expected = {SjisText("■ Zelk3rd Phase 10.00... 2003.06.01"),
                                         " -> Create Window...",
                                         " -> Check System...",
                                         " -> Initialize MultimediaTimer...",
                                         " -> Initialize DirectXGraphics...",
                                         " -> Initialize DirectSound...",
                                         " -> Initialize DirectShow..."};
    EXPECT_EQ(g_linesSeenByRunApp, expected);
}

TEST_F(SequenceTest, FlagsZeroStillStartGraphics) {
    g_flags = 0;
    EngineMain(nullptr);
    EXPECT_EQ(GetInitFlags(), 1u);
    EXPECT_EQ(g_events,
              Concat({"InitApp", "InitGraphics", "Init camera", "Init vshader", "Init Texture", "Init Sprite",
                      "Init Scene", "Init Model", "Init Surface", "Init ListSprite", "Init Font",
                      "Init FontSprite", "Init FontFx", "Init Sheet", "Init Primitive1", "Init Primitive2",
                      "Init Perticle", "Init Spare", "RunApp"},
                     kDestroyOrder));
}

TEST_F(SequenceTest, QuitRequestedDuringSetUpEndsBeforeWindowAndMutex) {
    g_quitInSetup = true;
    EXPECT_EQ(EngineMain(nullptr), 0);
    EXPECT_EQ(g_events, std::vector<std::string>{"InitApp"});
    EXPECT_EQ(GetWindowHandle(), nullptr);
    EXPECT_EQ(GetStartupLineCount(), 0);
    HANDLE m = CreateMutexA(nullptr, FALSE, g_name.c_str());
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    CloseHandle(m);
}

TEST_F(SequenceTest, FailedGraphicsSkipTheGameButShutDownCompletely) {
    g_flags = 0xFF;
    g_graphicsResult = 0;
    EXPECT_EQ(EngineMain(nullptr), 1);
    EXPECT_EQ(g_events, Concat({"InitApp", "InitGraphics", "StopMci", "StopStream", "StopPlay", "StopShow",
                                "StopMusic", "StopSound", "StopInput"},
                               kDestroyOrder));
    // The media stream's stop draws its start-up line once more.
    EXPECT_STREQ(GetStartupLine(GetStartupLineCount() - 1), " -> Initialize MediaStream...");
}

TEST_F(SequenceTest, MissingGraphicsPartEndsTheStartUpLikeAFailure) {
    GetEngineParts().pfnInitGraphics = nullptr;
    EXPECT_EQ(EngineMain(nullptr), 1);
    EXPECT_EQ(g_events, Concat({"InitApp", "StopShow", "StopSound"}, kDestroyOrder));
}

TEST_F(SequenceTest, MissingOptionalPartsDoNotStopTheStartUp) {
    g_flags = 0xFF;
    for (auto& part : GetEngineParts().optional)
        part = EngineOptionalPart{};
    EngineMain(nullptr);
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), "RunApp"), g_events.end());
}

TEST_F(SequenceTest, ASecondInstanceIsRefusedWithTheBoxAndShutsDown) {
    HANDLE held = CreateMutexA(nullptr, FALSE, g_name.c_str());
    ASSERT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0);
    EXPECT_EQ(EngineMain(nullptr), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], std::string("Error|") + SjisText("2重起動は出来ません") + "|16");
    // The whole shut-down runs; each part's stop does nothing when it never started.
    EXPECT_EQ(g_events, Concat({"InitApp", "StopShow", "StopSound"}, kDestroyOrder));
    EXPECT_EQ(GetWindowHandle(), nullptr);
    CloseHandle(held);
}

TEST_F(SequenceTest, ThreadModeUsesTheBlockingLoopAndTheThreadTable) {
    g_flags = INIT_THREAD_MODE;
    SetGameHooks(TestInitApp, [](int, char**) {
        g_events.push_back("RunApp");
        PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(PumpMessages(), 0);
    });
    EXPECT_EQ(EngineMain(nullptr), 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"InitApp", "RunApp"}));
}

namespace {

// How the game's main hook ends the run, and the exit value that follows.
struct ExitCase {
    const char* name;
    unsigned flags;
    void (*run)(int, char**);
    int expected;
};

// Takes the key the player pressed last, as the game does before it leaves.
void PumpEscape() {
    PostMessageA(GetWindowHandle(), WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_EQ(PumpMessages(), 1);
}

const ExitCase kExitCases[] = {
    {"the game leaves its loop after the player's Esc", 0x15,
     [](int, char**) {
         for (int i = 0; i < 3; ++i)
             PumpEscape();
     },
     0},
    {"the window is closed after a key", 0x15,
     [](int, char**) {
         PumpEscape();
         PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
         while (PumpMessages()) {
         }
     },
     0},
    {"a quit message with a code of its own", 0x15,
     [](int, char**) {
         PumpEscape();
         PostQuitMessage(3);
         while (PumpMessages()) {
         }
     },
     3},
    {"a quit message in thread mode", INIT_THREAD_MODE,
     [](int, char**) {
         PostMessageA(GetWindowHandle(), WM_KEYDOWN, VK_ESCAPE, 0);
         PostQuitMessage(4);
         PumpMessages();
     },
     4},
};

} // namespace

TEST_F(SequenceTest, TheExitValueIsTheQuitMessagesCodeOrZero) {
    for (const ExitCase& c : kExitCases) {
        SCOPED_TRACE(c.name);
        ResetEngineState();
        RegisterRecordingParts();
        g_flags = c.flags;
        SetFrameTimer(FakeNow, FakeSleep);
        SetGameHooks(TestInitApp, c.run);
        EXPECT_EQ(EngineMain(nullptr), c.expected);
    }
}
