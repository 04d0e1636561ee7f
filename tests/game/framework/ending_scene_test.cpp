// The ending scene in the running game loop: its timeline of pictures and
// music, the score shown early on a click or at the end, the exit once it is
// offered, Esc, and the final score entering the high-score table.
#include "tests/game/harness/harness.h"

#include "engine/graphics/render.h"
#include "win32/window.h"
#include "game/framework/ending_scene.h"
#include "game/framework/widgets.h"
#include "game/play/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

// What a test game does: scene 0 sets the application up as the last stage
// would leave it and moves on to the ending; every scene made is recorded
// with the frame it was made in; ids without a scene end the game.
struct Script {
    std::function<void(App&)> setUp;
    std::vector<std::pair<int, int>> created; // scene id, frame
    int nFrame = 0;
};
Script* g_script = nullptr;

class SetUpScene : public CGameScene {
public:
    void Update() override {
        if (g_script->setUp) g_script->setUp(*g_pApp);
        RequestChange(SCENE_ENDING);
    }
    void Draw() override { PresentFrame(); }
};

class TestFactory : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override {
        g_script->created.emplace_back(id, g_script->nFrame + 1);
        if (id == SCENE_LOGO) return new SetUpScene;
        if (id == SCENE_ENDING) return new CEndingScene;
        return nullptr;
    }
};

template <class T> std::vector<T*> ObjectsOf(App& app) {
    std::vector<T*> found;
    for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
        if (auto* obj = dynamic_cast<T*>(h.pObject); obj && obj->bValid) found.push_back(obj);
    return found;
}

class EndingSceneTest : public testing::Test {
protected:
    void SetUp() override {
        g_script = &script;
        dir = std::filesystem::temp_directory_path() /
              ("korvel_ending_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        options.hiScoreDir = dir;
        options.nMaxFrames = 8000;
        options.makeFactory = [] { return new TestFactory; };
    }
    void TearDown() override {
        g_script = nullptr;
        std::filesystem::remove_all(dir);
    }

    // Runs the game; `perFrame` sees the ending after each of its frames
    // (scene.nCount is then the frame the next update runs, which reads the
    // mouse set now).
    harness::Result Run(const std::function<void(App&, CEndingScene&)>& perFrame) {
        options.afterFrame = [&](App& app, int frame) {
            script.nFrame = frame;
            if (auto* scene = dynamic_cast<CEndingScene*>(app.sceneManager.hCurrent.pObject))
                perFrame(app, *scene);
        };
        return harness::Run(options);
    }

    std::vector<unsigned char> HiScoreBytes() const {
        std::ifstream in(dir / "hiscore.dat", std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), {});
    }

    Script script;
    harness::Options options;
    std::filesystem::path dir;
};

TEST_F(EndingSceneTest, AClickAfterFrame520ShowsTheScoreOnceAndAClickAtTheEndLeaves) {
    script.setUp = [](App& app) { app.nScore = 2500; };
    std::vector<std::pair<int, std::size_t>> counters; // frame, counters alive after it
    int leftAt = -1;
    Run([&](App& app, CEndingScene& scene) {
        int next = scene.nCount;
        harness::MouseInput& mouse = harness::Mouse();
        // Clicks that count for nothing: before frame 521, and a second one.
        mouse.buttons = (next == 300 || next == 600 || next == 700 || next == 5700) ? 1u : 0u;
        if (next == 300 || next == 601 || next == 701 || next == 5601)
            counters.emplace_back(next - 1, ObjectsOf<CScoreCounter>(app).size());
        if (scene.bLeaving && leftAt == -1) {
            leftAt = script.nFrame;
            EXPECT_EQ(next, 5701);
            EXPECT_EQ(scene.nFade, 255);
            EXPECT_FLOAT_EQ(app.musicManager.GetFadeStep(), 100.0f / 24.0f);
        }
        if (leftAt != -1) {
            EXPECT_EQ(scene.nFade, std::max(0, 255 - 10 * (script.nFrame - leftAt)));
        }
    });
    EXPECT_EQ(counters, (std::vector<std::pair<int, std::size_t>>{{299, 0}, {600, 1}, {700, 1}, {5600, 1}}));
    ASSERT_NE(leftAt, -1);
    // 26 frames of fade-out, then the high-score table.
    ASSERT_EQ(script.created.size(), 3u);
    EXPECT_EQ(script.created[2], std::make_pair(int{SCENE_RANKING}, leftAt + 27));
}

TEST_F(EndingSceneTest, AButtonHeldFrom521ShowsTheScoreAt521AndLeavesAt5600) {
    script.setUp = [](App& app) {
        app.nFieldLeft = 100; // as the last boss may leave the field
        app.nFieldRight = 540;
        app.nFieldMarginTarget = 0;
        app.nWhiteOut = 200;
    };
    int shownAt = -1, leftAt = -1, offeredAt = -1;
    std::vector<std::pair<int, int>> panels; // frame made, sequence
    std::set<int> seen;
    int musicAt = -1;
    Run([&](App& app, CEndingScene& scene) {
        int last = scene.nCount - 1; // the frame that just ran
        if (last == 0) {
            EXPECT_EQ(app.nFieldLeft, 0);
            EXPECT_EQ(app.nFieldRight, 640);
            EXPECT_EQ(app.nFieldMarginTarget, 120);
            EXPECT_EQ(app.nWhiteOut, 0);
        }
        if (scene.nCount == 521) harness::Mouse().buttons = 1;
        if (scene.bScoreShown && shownAt == -1) shownAt = last;
        if (scene.bCursor && offeredAt == -1) offeredAt = last;
        if (scene.bLeaving && leftAt == -1) leftAt = last;
        if (musicAt == -1 && app.musicManager.GetCurrent() == 13) musicAt = last;
        for (CFadeSprite* panel : ObjectsOf<CFadeSprite>(app))
            if (seen.insert(panel->nID).second) {
                panels.emplace_back(last, panel->nSeq);
                EXPECT_EQ(panel->nAngle, panel->nSeq == 95 ? -16384 : 0);
                EXPECT_TRUE(panel->bStopWhenShown);
            }
    });
    EXPECT_EQ(shownAt, 521);
    EXPECT_EQ(offeredAt, 5600);
    EXPECT_EQ(leftAt, 5600);
    EXPECT_EQ(musicAt, 160);
    std::vector<std::pair<int, int>> expected = {{60, 95},   {200, 87},  {520, 85},  {520, 86},
                                                 {770, 88},  {1520, 89}, {2270, 90}, {3020, 91},
                                                 {3770, 92}, {4520, 93}, {5270, 94}};
    EXPECT_EQ(panels, expected);
}

TEST_F(EndingSceneTest, AScoreAbove99999IsEnteredAndKeptAs99999) {
    script.setUp = [](App& app) { app.nScore = 123456; };
    std::vector<int> scores;
    int rank = 99;
    Run([&](App& app, CEndingScene& scene) {
        if (scene.nCount == 1) rank = app.nNewRank;
        if (scene.nCount == 600) harness::Mouse().buttons = 1;
        if (scene.nCount == 601 || scene.nCount == 602) scores.push_back(app.nScore);
        if (scene.nCount == 602) harness::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(rank, 0);
    // Kept as it was until the counter, made on frame 600, first updates.
    EXPECT_EQ(scores, (std::vector<int>{123456, 99999}));
    std::vector<unsigned char> bytes = HiScoreBytes();
    ASSERT_EQ(bytes.size(), 120u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 99999);
}

TEST_F(EndingSceneTest, EveryFinishedGameEntersTheTableAndEscGoesToTheHighScores) {
    struct Case {
        const char* name;
        bool bNormalMode;
        int nScore;
        int nExpectedRank;
    };
    const Case cases[] = {
        {"normal game", true, 450, 1},
        {"practice game", false, 450, 1},
        {"practice game at its usual 0", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script{};
        std::filesystem::remove(dir / "hiscore.dat");
        script.setUp = [&](App& app) {
            app.bNormalMode = c.bNormalMode;
            app.nScore = c.nScore;
        };
        int rank = 99;
        Run([&](App& app, CEndingScene& scene) {
            if (scene.nCount == 1) rank = app.nNewRank;
            if (scene.nCount == 100) harness::PressKey(VK_ESCAPE);
        });
        EXPECT_EQ(rank, c.nExpectedRank);
        EXPECT_EQ(HiScoreBytes().size(), c.nExpectedRank == -1 ? 0u : 120u);
        ASSERT_EQ(script.created.size(), 3u);
        EXPECT_EQ(script.created[2].first, SCENE_RANKING);
    }
}

} // namespace
