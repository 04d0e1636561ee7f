// The real main loop run headless: how it starts, paces nothing, reads the
// scripted mouse, and ends on the quit flag, on no scene and on a closed window.
#include "tests/game/harness/harness.h"

#include "engine/graphics/render.h"
#include "win32/window.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A scene that draws an empty frame and follows a script of requests by frame.
class ScriptedScene : public CGameScene {
public:
    explicit ScriptedScene(int id) : nId(id) {}
    void Init() override { log().push_back("init " + std::to_string(nId)); }
    void Update() override {
        ++nCount;
        if (onUpdate) onUpdate(*this);
    }
    void Draw() override {
        if (BeginRender()) {
            ClearScreen(0xFF000000);
            g_pApp->objManager.DrawAll();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }

    int nId;
    int nCount = 0;
    std::function<void(ScriptedScene&)> onUpdate;
};

std::map<int, std::function<void(ScriptedScene&)>> g_scripts;

class ScriptedFactory : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override {
        if (id < 0 || id > 11) return nullptr;
        auto* scene = new ScriptedScene(id);
        if (auto it = g_scripts.find(id); it != g_scripts.end()) scene->onUpdate = it->second;
        return scene;
    }
};

class HarnessTest : public testing::Test {
protected:
    void SetUp() override {
        g_scripts.clear();
        ScriptedScene::log().clear();
        options.makeFactory = [] { return new ScriptedFactory; };
        SetDebugTextSink([this](const std::string& text) { debug += text; });
    }
    void TearDown() override { SetDebugTextSink(nullptr); }

    harness::Options options;
    std::string debug;
};

TEST_F(HarnessTest, ThousandsOfFramesRunUntilTheSceneLeavesTheGame) {
    g_scripts[SCENE_LOGO] = [](ScriptedScene& s) {
        if (s.nCount == 30) s.RequestChange(SCENE_TITLE);
    };
    g_scripts[SCENE_TITLE] = [](ScriptedScene& s) {
        if (s.nCount == 5000) s.RequestExit();
    };
    std::vector<int> seeds;
    options.afterFrame = [&](App& app, int frame) {
        if (frame == 1) {
            EXPECT_EQ(g_pApp, &app);
            EXPECT_EQ(app.nLives, 8);
            EXPECT_EQ(app.nStartCode, 10111);
            EXPECT_EQ(app.nEffectLevel, 2);
            EXPECT_EQ(app.nNewRank, -1);
            EXPECT_EQ(app.hiScores[0].nScore, 500);
            EXPECT_NE(app.pCamera, nullptr);
            EXPECT_NE(app.pFontSprite, nullptr);
        }
    };
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    // 30 logo frames, 5000 title frames, then the frame that applies the exit.
    EXPECT_EQ(r.nFrames, 30 + 5000 + 1);
    EXPECT_EQ(ScriptedScene::log(), (std::vector<std::string>{"init 0", "init 2"}));
    EXPECT_EQ(g_pApp, nullptr);
    EXPECT_NE(debug.find(" App\r\n"), std::string::npos);
}

TEST_F(HarnessTest, EscapeQuitsFromTheTitleAndReturnsToItFromPlay) {
    g_scripts[SCENE_LOGO] = [](ScriptedScene& s) {
        if (s.nCount == 1) s.RequestChange(SCENE_PLAY);
    };
    std::vector<int> ids;
    options.afterFrame = [&](App& app, int frame) {
        ids.push_back(app.sceneManager.nCurrentId);
        if (frame == 10 || frame == 20) harness::PressKey(VK_ESCAPE);
        if (frame == 15) harness::PressKey(VK_F3);
        if (frame == 16) {
            EXPECT_EQ(app.nPauseState, 1);
        }
    };
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    ASSERT_EQ(r.nFrames, 21); // the quit is seen after the frame the key arrived in
    EXPECT_EQ(ids[1], SCENE_PLAY);
    EXPECT_EQ(ids[10], SCENE_TITLE); // the change happens in the frame after the key
    EXPECT_EQ(ids[20], SCENE_TITLE);
}

TEST_F(HarnessTest, AClosedWindowEndsTheLoopBeforeTheNextUpdate) {
    int updates = 0;
    g_scripts[SCENE_LOGO] = [&](ScriptedScene&) { ++updates; };
    options.afterFrame = [](App&, int frame) {
        if (frame == 7) harness::CloseWindow();
    };
    harness::Result r = harness::Run(options);
    EXPECT_EQ(r.nFrames, 7);
    EXPECT_EQ(updates, 7);
    EXPECT_FALSE(r.bStopped);
}

TEST_F(HarnessTest, AGameWithoutScenesEndsAfterItsFirstFrame) {
    struct EmptyFactory : CGameSceneFactory {
        CGameScene* Create(int) override { return nullptr; }
    };
    options.makeFactory = [] { return new EmptyFactory; };
    harness::Result r = harness::Run(options);
    EXPECT_EQ(r.nFrames, 1);
    EXPECT_NE(debug.find("no scene for id 0"), std::string::npos);
}

TEST_F(HarnessTest, TheScriptedMouseAndTheFixedSeedReachTheGame) {
    std::vector<MouseState> seen;
    std::uint32_t firstRandom = 0;
    g_scripts[SCENE_LOGO] = [&](ScriptedScene& s) {
        seen.push_back(g_pApp->mouse);
        if (s.nCount == 1) firstRandom = g_pApp->random.Next();
        if (s.nCount == 3) s.RequestExit();
    };
    options.seed = 1234;
    options.afterFrame = [](App&, int frame) {
        harness::Mouse().nX = 100 + frame;
        harness::Mouse().nY = 50;
        harness::Mouse().buttons = frame == 1 ? 1u : 0u;
    };
    harness::Result r = harness::Run(options);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].nX, 320); // the starting mouse
    EXPECT_EQ(seen[1].nX, 101);
    EXPECT_EQ(seen[1].nY, 50);
    EXPECT_EQ(seen[1].bLeft, 1);
    EXPECT_EQ(seen[2].nX, 102);
    EXPECT_EQ(seen[2].bLeft, 0);
    CRandom expected;
    expected.Seed(1234);
    EXPECT_EQ(firstRandom, expected.Next());
}

} // namespace
