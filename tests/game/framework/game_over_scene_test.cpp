// The game-over scene in the running game loop: the score entering the
// high-score table (normal games only), the choice of continue or give up and
// the music around it, and the play it leaves frozen behind its picture.
#include "tests/game/harness/harness.h"

#include "engine/audio/audio.h"
#include "engine/graphics/render.h"
#include "win32/window.h"
#include "game/framework/game_over_scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the play leaves in its groups: it counts its updates and draws and
// notes the viewport it was drawn in.
class PlayLeftover : public CGameObj {
public:
    void Update() override { ++nUpdates; }
    void Draw() override {
        ++nDraws;
        GetViewportRect(&drawnIn);
    }
    int nUpdates = 0;
    int nDraws = 0;
    RECT drawnIn{};
};

// What a test game does: scene 0 sets the application up as the play would
// leave it and moves on to the game over; every scene made is recorded with
// the frame it was made in; ids without a scene end the game.
struct Script {
    std::function<void(App&)> setUp;
    std::vector<std::pair<int, int>> created; // scene id, frame
    int nFrame = 0;
};
Script* g_script = nullptr;

class SetUpScene : public CGameScene {
public:
    // The play's four sprite tables, as the play scene loads them.
    void Init() override {
        const char* names[] = {"system", "system2", "system3", "table1"};
        for (int table = 0; table < 4; ++table) {
            std::string spd = std::string("data\\") + names[table] + ".spd";
            ASSERT_TRUE(g_pApp->spriteManager.LoadSpriteTable(table, "data\\sprite.qim", names[table], true,
                                                              spd.c_str()));
        }
    }
    void Update() override {
        if (g_script->setUp) g_script->setUp(*g_pApp);
        RequestChange(SCENE_GAME_OVER);
    }
    void Draw() override { PresentFrame(); }
};

class TestFactory : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override {
        g_script->created.emplace_back(id, g_script->nFrame + 1);
        if (id == SCENE_LOGO) return new SetUpScene;
        if (id == SCENE_GAME_OVER) return new CGameOverScene;
        return nullptr;
    }
};

CGameOverScene* Current(App& app) {
    return dynamic_cast<CGameOverScene*>(app.sceneManager.hCurrent.pObject);
}

class GameOverSceneTest : public testing::Test {
protected:
    void SetUp() override {
        g_script = &script;
        dir = std::filesystem::temp_directory_path() /
              ("korvel_game_over_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        options.hiScoreDir = dir;
        options.nMaxFrames = 2000;
        options.makeFactory = [] { return new TestFactory; };
    }
    void TearDown() override {
        g_script = nullptr;
        std::filesystem::remove_all(dir);
    }

    // Runs the game; `perFrame` sees the game-over scene after each of its frames.
    harness::Result Run(const std::function<void(App&, CGameOverScene&)>& perFrame) {
        options.afterFrame = [&](App& app, int frame) {
            script.nFrame = frame;
            if (CGameOverScene* scene = Current(app)) perFrame(app, *scene);
        };
        return harness::Run(options);
    }

    // Presses and releases the left button on (x, y): the mouse arrives on
    // frame `count` of the scene, the button goes down on the next and up on
    // the one after, which completes the click.
    static void ClickAt(const CGameOverScene& scene, int count, int x, int y) {
        harness::MouseInput& mouse = harness::Mouse();
        if (scene.nCount == count) mouse = {x, y, 0};
        if (scene.nCount == count + 1) mouse.buttons = 1;
        if (scene.nCount == count + 2) mouse.buttons = 0;
    }

    std::filesystem::path HiScoreFile() const { return dir / "hiscore.dat"; }

    Script script;
    harness::Options options;
    std::filesystem::path dir;
};

TEST_F(GameOverSceneTest, OnlyANormalGameEntersTheHighScoreTable) {
    struct Case {
        const char* name;
        bool bNormalMode;
        int nScore;
        int nExpectedRank;
        int nExpectedTop;
    };
    const Case cases[] = {
        {"normal game entering the table", true, 1000, 0, 1000},
        {"normal game below the table", true, 50, -1, 500},
        {"practice game", false, 1000, -1, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script{};
        std::filesystem::remove(HiScoreFile());
        script.setUp = [&](App& app) {
            app.bNormalMode = c.bNormalMode;
            app.nScore = c.nScore;
            app.nNewRank = 3; // as a previous game might have left it
        };
        int rank = 99, top = 0;
        Run([&](App& app, CGameOverScene& scene) {
            if (scene.nCount == 1) {
                rank = app.nNewRank;
                top = app.hiScores[0].nScore;
                harness::PressKey(VK_ESCAPE);
            }
        });
        EXPECT_EQ(rank, c.nExpectedRank);
        EXPECT_EQ(top, c.nExpectedTop);
        ASSERT_EQ(std::filesystem::exists(HiScoreFile()), c.nExpectedRank != -1);
        if (c.nExpectedRank != -1) {
            std::ifstream in(HiScoreFile(), std::ios::binary);
            std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
            ASSERT_EQ(bytes.size(), 120u);
            auto field = [&](int i) {
                return bytes[i * 4] | bytes[i * 4 + 1] << 8 | bytes[i * 4 + 2] << 16 | bytes[i * 4 + 3] << 24;
            };
            EXPECT_EQ(field(0), c.nScore);
            EXPECT_EQ(field(1), 2026); // the harness's clock
            EXPECT_EQ(field(6), 500);  // the old best moved down
        }
        // Esc leaves for the title.
        EXPECT_EQ(script.created.back().first, SCENE_TITLE);
    }
}

TEST_F(GameOverSceneTest, AChoiceRemovesTheButtonsAndLeavesTwentyOneFramesLater) {
    struct Case {
        const char* name;
        int nButtonY;
        int nNextScene;
    };
    const Case cases[] = {{"continue", 320, SCENE_PLAY}, {"give up", 370, SCENE_RANKING}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = Script{};
        int chosenAt = -1;
        int musicBeforeChoice = -1;
        Run([&](App& app, CGameOverScene& scene) {
            if (scene.nCount == 100) musicBeforeChoice = app.musicManager.GetCurrent();
            ClickAt(scene, 100, 320, c.nButtonY);
            if (scene.nNextScene != -1 && chosenAt == -1) {
                chosenAt = script.nFrame;
                EXPECT_EQ(scene.nNextScene, c.nNextScene);
                EXPECT_EQ(scene.hContinue.pObject, nullptr);
                EXPECT_EQ(scene.hGiveUp.pObject, nullptr);
                EXPECT_FLOAT_EQ(app.musicManager.GetFadeStep(), 100.0f / 20.0f);
                EXPECT_TRUE(app.soundManager.GetSlot(14).bRequest);
                EXPECT_TRUE(app.soundManager.GetSlot(14).bForce);
            }
        });
        EXPECT_EQ(musicBeforeChoice, 14); // the rain started at frame 80
        ASSERT_NE(chosenAt, -1);
        ASSERT_EQ(script.created.size(), 3u);
        EXPECT_EQ(script.created[2], std::make_pair(c.nNextScene, chosenAt + 22));
    }
}

TEST_F(GameOverSceneTest, AnEarlyContinueCutsTheStageMusicShortAndTheRainNeverStarts) {
    std::vector<float> fadeSteps;
    bool rainStarted = false;
    int chosenAt = -1;
    Run([&](App& app, CGameOverScene& scene) {
        if (scene.nCount == 1) fadeSteps.push_back(app.musicManager.GetFadeStep());
        ClickAt(scene, 60, 320, 320);
        if (scene.nNextScene != -1 && chosenAt == -1) {
            chosenAt = script.nFrame;
            fadeSteps.push_back(app.musicManager.GetFadeStep());
        }
        if (app.musicManager.GetCurrent() == 14) rainStarted = true;
    });
    ASSERT_NE(chosenAt, -1);
    EXPECT_EQ(fadeSteps, (std::vector<float>{100.0f / 80.0f, 100.0f / 20.0f}));
    EXPECT_FALSE(rainStarted);
    ASSERT_EQ(script.created.size(), 3u);
    EXPECT_EQ(script.created[2], std::make_pair(int{SCENE_PLAY}, chosenAt + 22));
    // The scene stood still from the choice on: frame 80 never came.
    EXPECT_GT(chosenAt + 22, 80);
}

TEST_F(GameOverSceneTest, ThePlayStaysFrozenInItsFieldUnderADarkenedScreen) {
    PlayLeftover* leftover = nullptr;
    script.setUp = [&](App& app) {
        app.nFieldLeft = 120;
        app.nFieldRight = 520;
        app.nScore = 4321;
        leftover = new PlayLeftover;
        app.objManager.AddObject(leftover, GROUP_ENEMY);
        auto* dead = new PlayLeftover;
        app.objManager.AddObject(dead, GROUP_ENEMY);
        dead->Kill();
    };
    std::vector<int> fades;
    Run([&](App& app, CGameOverScene& scene) {
        if (scene.nCount == 1) {
            // The dead object went with the first sweep; the live one stays.
            EXPECT_EQ(app.objManager.GetGroup(GROUP_ENEMY).size(), 1u);
            // The scene's own objects are in no group.
            EXPECT_TRUE(app.objManager.GetGroup(GROUP_EFFECT).empty());
            for (CGameObj* obj : {static_cast<CGameObj*>(scene.hContinue.pObject),
                                  static_cast<CGameObj*>(scene.hGiveUp.pObject),
                                  static_cast<CGameObj*>(scene.hPicture.pObject),
                                  static_cast<CGameObj*>(scene.hFieldFrame.pObject),
                                  static_cast<CGameObj*>(scene.hScoreCounter.pObject)}) {
                ASSERT_NE(obj, nullptr);
                EXPECT_EQ(obj->nGroup, -1);
            }
        }
        if (scene.nCount == 42 || scene.nCount == 43 || scene.nCount == 200) fades.push_back(scene.nFade);
        if (scene.nCount == 200) {
            EXPECT_EQ(leftover->nUpdates, 0);
            EXPECT_EQ(leftover->nDraws, 200);
            EXPECT_EQ(leftover->drawnIn.left, 120);
            EXPECT_EQ(leftover->drawnIn.right, 520);
            EXPECT_EQ(leftover->drawnIn.top, 0);
            EXPECT_EQ(leftover->drawnIn.bottom, 480);
            EXPECT_EQ(scene.hScoreCounter->nShown, 4321); // starts at the score: it stays still
            EXPECT_EQ(scene.hPicture->nAlpha, 255);
            harness::PressKey(VK_ESCAPE);
        }
    });
    // Down by 3 a frame while above 128: 129 after 42 frames, then 126 for good.
    EXPECT_EQ(fades, (std::vector<int>{129, 126, 126}));
}

} // namespace
