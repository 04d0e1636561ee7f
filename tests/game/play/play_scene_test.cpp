// The play scene in the running game: what it resets and creates, the easing
// of the play field, the pause and its click, the changes to game over and
// to the ending, and the lives display.
#include "game/play/play_scene.h"

#include "game/framework/app.h"
#include "game/framework/ending_scene.h"
#include "game/play/player.h"
#include "game/play/stage.h"
#include "game/play/stage_resources.h"
#include "tests/game/harness/harness.h"
#include "win32/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Points at the live test play scene, so a script can reach its stage through hStage. The
// constructor sets it and the destructor clears it.
CPlayScene* g_play = nullptr;

class TestPlayScene : public CPlayScene {
public:
    TestPlayScene() { g_play = this; }
    ~TestPlayScene() override {
        // Clears the pointer only while it still names this scene. If a scene change builds the
        // new scene before the old one is destroyed, an unconditional clear would erase the new
        // scene's entry.
        if (g_play == this) g_play = nullptr;
    }
};

// Starts the game in the play scene and records every scene asked for.
class PlayFactory : public CGameSceneFactory {
public:
    explicit PlayFactory(std::vector<int>* asked) : pAsked(asked) {}
    // Records every id in order, including ones it refuses. Only SCENE_LOGO gets a scene, so any
    // other id yields nullptr and shows up only in pAsked. The tests compare whole sequences, such
    // as LOGO then GAME_OVER.
    CGameScene* Create(int id) override {
        pAsked->push_back(id);
        return id == SCENE_LOGO ? new TestPlayScene : nullptr;
    }
    std::vector<int>* pAsked;
};

class PlaySceneTest : public testing::Test {
protected:
    // Each call reuses the fixture's options and records into the same asked vector. A test that
    // runs more than once must clear asked between runs, as the loops here do.
    harness::Result Run(std::function<void(App&, int)> script) {
        options.makeFactory = [this] { return new PlayFactory(&asked); };
        options.afterFrame = std::move(script);
        return harness::Run(options);
    }
    // Gives nullptr when g_hPlayer is empty or holds something that is not a CPlayer, so callers
    // ASSERT before using it.
    CPlayer* Player() { return dynamic_cast<CPlayer*>(g_hPlayer.Get()); }

    harness::Options options;
    std::vector<int> asked;
};

TEST_F(PlaySceneTest, InitResetsThePlayAndCreatesThePlayerAndTheStage) {
    // Runs the game once per mode. On frame 1 it checks what Init reset, then asks for SCENE_LOGO
    // again so Init runs a second time. Frame 2 then sees the lives that mode gives: 8 normal, 48
    // practice.
    for (bool normal : {true, false}) {
        SCOPED_TRACE(normal ? "normal" : "practice");
        asked.clear();
        Run([&](App& app, int frame) {
            if (frame == 1) {
                // The first frame's Init used the settings of the run before it.
                EXPECT_EQ(app.nScore, 0);
                EXPECT_EQ(app.nNextExtend, 1000);
                EXPECT_EQ(app.nFieldMarginTarget, 120);
                ASSERT_NE(Player(), nullptr);
                EXPECT_EQ(Player()->nGroup, GROUP_PLAYER);
                ASSERT_NE(g_play->hStage.Get(), nullptr);
                EXPECT_EQ(g_play->hStage->nGroup, GROUP_EFFECT);
                // The mode is set before the change request, so the repeated Init reads the new
                // value.
                app.bNormalMode = normal;
                app.sceneManager.RequestChange(SCENE_LOGO); // Init again with the mode set
            }
            if (frame == 2) {
                EXPECT_EQ(app.nLives, normal ? 8 : 48);
                app.bQuit = true;
            }
        });
    }
}

// left[i] is recorded on frame i+1, before the script acts. The left edge grows by one each frame:
// 1 on frame 1, 120 on frame 120, and it holds there. The target drops to 0 on frame 130, so frame
// 131 shows 119 and frame 180 shows 120 - 50 = 70. The right edge mirrors the left about 640.
TEST_F(PlaySceneTest, TheFieldNarrowsToItsMarginAndWidensAgain) {
    std::vector<int> left;
    Run([&](App& app, int frame) {
        left.push_back(app.nFieldLeft);
        EXPECT_EQ(app.nFieldRight, 640 - app.nFieldLeft);
        if (frame == 130) app.nFieldMarginTarget = 0;
        if (frame == 180) app.bQuit = true;
    });
    EXPECT_EQ(left[0], 1);
    EXPECT_EQ(left[119], 120);
    EXPECT_EQ(left[129], 120);
    EXPECT_EQ(left[130], 119);
    EXPECT_EQ(left[179], 70);
}

TEST_F(PlaySceneTest, APauseEndsOnlyWithAFreshClickOnItsCircle) {
    struct Click {
        int dx, dy;
        bool resumes;
    };
    // Offsets from the point 200,300 where the button was held when the pause began. A click at 6
    // left and 6 up, or at 5,5, resumes; one 6 pixels to the right or 6 down does not.
    const Click clicks[] = {{0, 0, true}, {-6, -6, true}, {6, 0, false}, {0, 6, false}, {5, 5, true}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        std::vector<int> states;
        Run([&](App& app, int frame) {
            // Recorded before the switch, so states[n] is the state after frame n+1's update and
            // reacts to what the script did on frame n.
            states.push_back(app.nPauseState);
            switch (frame) {
            case 5: // paused while the button is held to fire
                harness::Mouse() = harness::MouseInput{200, 300, 1};
                harness::PressKey(VK_F3);
                break;
            case 10: // the held button does not resume
                harness::Mouse().buttons = 0;
                break;
            case 12:
                harness::Mouse() = harness::MouseInput{200 + c.dx, 300 + c.dy, 1};
                break;
            case 13:
                harness::Mouse().buttons = 0;
                break;
            case 20:
                app.bQuit = true;
                break;
            default:
                break;
            }
        });
        EXPECT_EQ(states[5], 2); // the key arrives before frame 6's update
        EXPECT_EQ(states[8], 2); // still paused with the firing button held on the circle
        // A fresh press on the circle (frame 12) gives state 3 while it is held. The release on
        // frame 13 gives 0 in states[13]. A click off the circle leaves the pause at 2 throughout.
        EXPECT_EQ(states[12], c.resumes ? 3 : 2);
        EXPECT_EQ(states[13], c.resumes ? 0 : 2);
    }
}

TEST_F(PlaySceneTest, NothingMovesWhilePaused) {
    int ageAtPause = 0, ageLater = 0;
    Run([&](App& app, int frame) {
        // The pause key goes in at frame 3. The stage age read at frame 5 must be nonzero, which
        // shows the stage was running before the pause. It must still equal that value at frame
        // 50.
        if (frame == 3) harness::PressKey(VK_F3);
        if (frame == 5) ageAtPause = g_play->hStage->nAge;
        if (frame == 50) {
            ageLater = g_play->hStage->nAge;
            EXPECT_EQ(app.nPauseState, 2);
            app.bQuit = true;
        }
    });
    EXPECT_GT(ageAtPause, 0);
    EXPECT_EQ(ageLater, ageAtPause);
}

TEST_F(PlaySceneTest, AnOutPlayerLeadsToGameOverAndAFinishedStageToTheEnding) {
    Run([&](App&, int frame) {
        // State 8 is the player's game-over state. From it the play scene asks for SCENE_GAME_OVER
        // after the starting SCENE_LOGO.
        if (frame == 3) Player()->SetState(8);
    });
    EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_GAME_OVER}));

    asked.clear();
    Run([&](App&, int frame) {
        if (frame == 3) {
            Player()->SetState(8);
            g_play->hStage->bFinished = true; // the later request wins
        }
    });
    EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_ENDING}));
}

// The stairs keep their field tint after they are hidden, until the next
// stage set-up; a game that ends first takes the tint with it: neither a new
// game nor the ending starts darkened.
TEST(PlaySceneTintTest, AHeldFieldTintNeverReachesANewGameOrTheEnding) {
    // Builds a real ending scene, so the tint check also covers a change into the ending and not
    // only into a new play scene.
    struct Factory : CGameSceneFactory {
        CGameScene* Create(int id) override {
            if (id == SCENE_LOGO) return new TestPlayScene;
            if (id == SCENE_ENDING) return new CEndingScene;
            return nullptr;
        }
    };
    for (int next : {SCENE_LOGO, SCENE_ENDING}) {
        SCOPED_TRACE(next);
        // Keeps a handle on the tint from outside the scene, as the stairs do. Any zero count at
        // frame 3 must therefore come from the tint being made invalid, not from its being freed.
        CHandle<CGameObj> held;
        int tints = -1;
        harness::Options options;
        options.makeFactory = [] { return new Factory; };
        options.nMaxFrames = 10;
        options.afterFrame = [&](App& app, int frame) {
            // Counts only field tints in the effect group that are still valid. Killed objects can
            // stay listed until a sweep.
            const auto count = [&app] {
                int n = 0;
                for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
                    if (auto* t = dynamic_cast<CFieldTint*>(h.Get()); t && t->bValid) ++n;
                return n;
            };
            if (frame == 1) {
                held = MakeFieldTint(128, 0, 0, 0, 1, 255, 0); // as the stairs hold theirs
                EXPECT_EQ(count(), 1);
                app.sceneManager.RequestChange(next);
            }
            if (frame == 3) {
                tints = count();
                app.bQuit = true;
            }
        };
        harness::Run(options);
        EXPECT_EQ(tints, 0);
        // Released only after the run, so the handle holds the tint across the whole scene change
        // being tested.
        held.Release();
    }
}

// Each full icon stands for two lives, and an odd life adds a half icon: 8 gives 4 full icons, 7
// gives 3 plus a half, 1 gives only a half, 0 gives nothing. All 32 scale slots are checked: full
// icons near 1, the half icon near 0.5, the rest near 0.
TEST(LivesDisplayTest, OneIconPerLifeAndAHalfIconForAnOddCount) {
    struct Case {
        int nLives, nFull;
        bool bHalf;
    };
    const Case cases[] = {{8, 4, false}, {7, 3, true}, {48, 24, false}, {1, 0, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nLives);
        harness::Options options;
        options.makeFactory = [] {
            struct Factory : CGameSceneFactory {
                CGameScene* Create(int id) override { return id == SCENE_LOGO ? new CPlayScene : nullptr; }
            };
            return new Factory;
        };
        CLivesDisplay display;
        // The display lives outside the scene. Each frame it is updated after nLives is forced to
        // the case's count, and 200 frames let the icon scales settle inside the 0.021 tolerance.
        options.afterFrame = [&](App& app, int frame) {
            app.nLives = c.nLives;
            display.Update();
            if (frame == 200) app.bQuit = true;
        };
        harness::Run(options);
        EXPECT_EQ(display.nFullIcons, c.nFull);
        EXPECT_EQ(display.bHalfIcon, c.bHalf);
        for (int i = 0; i < 32; ++i) {
            float expected = i < c.nFull ? 1.0f : (i == c.nFull && c.bHalf ? 0.5f : 0.0f);
            EXPECT_NEAR(display.fIconScale[i], expected, 0.021f) << i;
        }
    }
}

} // namespace
