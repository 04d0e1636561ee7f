// The application object without the engine running: the key hook, score,
// lives and bonuses, and the high-score table through hiscore.dat.
#include "engine/core/engine.h"
#include "engine/core/window.h"
#include "game/framework/app.h"
#include "game/framework/glyph_list.h"
#include "gdi/cp932.h"
#include "win32/window.h"

#include "game/play/effects.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace {

namespace fs = std::filesystem;

class AppTest : public testing::Test {
protected:
    void SetUp() override {
        SetDebugTextSink([this](const std::string& text) { debug += text; });
        app = std::make_unique<App>();
        g_pApp = app.get();
    }
    void TearDown() override {
        g_hPlayer.Release();
        g_pApp = nullptr;
        app.reset();
        App::GetHooks() = App::Hooks{};
        SetDebugTextSink(nullptr);
    }
    void UpdateEffects(int frames) {
        for (int i = 0; i < frames; ++i) {
            app->objManager.UpdateAll();
            app->objManager.Sweep();
        }
    }
    int EffectCount() { return static_cast<int>(app->objManager.GetGroup(GROUP_EFFECT).size()); }

    std::string debug;
    std::unique_ptr<App> app;
};

TEST_F(AppTest, TheConstructorAndDestructorAnnounceThemselves) {
    EXPECT_NE(debug.find(" App\r\n"), std::string::npos);
    EXPECT_NE(debug.find("CSpriteManager constructed. numLayers:8, numSpriteTables:16\r\n"),
              std::string::npos);
    app.reset();
    g_pApp = nullptr;
    EXPECT_NE(debug.find("CSpriteManager destructed.\r\n"), std::string::npos);
}

TEST_F(AppTest, EscapeDependsOnTheCurrentScene) {
    struct Case {
        int scene;
        bool quits;
        int requested; // -1: no request
    };
    const Case cases[] = {
        {SCENE_LOGO, true, -1},
        {SCENE_TITLE, true, -1},
        {SCENE_ENDING, false, SCENE_RANKING},
        {SCENE_PLAY, false, SCENE_TITLE},
        {SCENE_NOTICE, false, SCENE_TITLE},
        {SCENE_RANKING, false, SCENE_TITLE},
        {-1, false, SCENE_TITLE},
    };
    for (const Case& c : cases) {
        app->bQuit = false;
        app->sceneManager.nPendingOp = SCENE_OP_NONE;
        app->sceneManager.nPendingArg = -1;
        app->sceneManager.nCurrentId = c.scene;
        OnKeyDown(VK_ESCAPE, 0);
        EXPECT_EQ(app->bQuit, c.quits) << c.scene;
        EXPECT_EQ(app->sceneManager.nPendingOp, c.requested == -1 ? SCENE_OP_NONE : SCENE_OP_JUMP) << c.scene;
        EXPECT_EQ(app->sceneManager.nPendingArg, c.requested) << c.scene;
    }
}

TEST_F(AppTest, F3RequestsAPauseOnlyWhileRunningAndOtherKeysDoNothing) {
    for (int state : {0, 1, 2, 3}) {
        app->nPauseState = state;
        OnKeyDown(VK_F3, 0);
        EXPECT_EQ(app->nPauseState, state == 0 ? 1 : state);
    }
    app->nPauseState = 0;
    app->sceneManager.nCurrentId = SCENE_TITLE;
    OnKeyDown('A', 0);
    OnKeyDown(VK_RETURN, 0);
    EXPECT_EQ(app->nPauseState, 0);
    EXPECT_FALSE(app->bQuit);
    EXPECT_EQ(app->sceneManager.nPendingOp, SCENE_OP_NONE);

    // Without an application object Esc and F3 are ignored.
    g_pApp = nullptr;
    OnKeyDown(VK_ESCAPE, 0);
    OnKeyDown(VK_F3, 0);
    EXPECT_FALSE(app->bQuit);
    EXPECT_EQ(app->nPauseState, 0);
}

TEST_F(AppTest, F1SwitchesBetweenWindowAndFullScreen) {
    ResetEngineState();
    SetWindowed(1);
    OnKeyDown(VK_F1, 0);
    EXPECT_EQ(IsWindowed(), 0);
    OnKeyDown(VK_F1, 0);
    EXPECT_EQ(IsWindowed(), 1);
    ResetEngineState();
}

TEST_F(AppTest, LivesBecomeScoreWithoutEarningAnExtraLife) {
    app->nScore = 3000;
    app->nNextExtend = 4000;
    app->nLives = 5;
    app->ConvertLivesToScore();
    EXPECT_EQ(app->nScore, 4250);
    EXPECT_EQ(app->nNextExtend, 5250);
    EXPECT_EQ(app->nLives, 0);
    EXPECT_TRUE(app->soundManager.GetSlot(13).bRequest);
    EXPECT_TRUE(app->soundManager.GetSlot(13).bForce);
    // The caption: a fade sprite of the bonus picture, twice its size.
    auto& effects = app->objManager.GetGroup(GROUP_EFFECT);
    ASSERT_EQ(effects.size(), 1u);
    auto* caption = dynamic_cast<CFadeSprite*>(effects.front().Get());
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->nSeq, 201);
    EXPECT_FLOAT_EQ(caption->fScaleX, 2.0f);
    EXPECT_EQ(caption->nHold, 120);
    EXPECT_TRUE(caption->bStopWhenShown);

    App fresh;
    g_pApp = &fresh;
    fresh.nLives = 0;
    fresh.nScore = 100;
    fresh.ConvertLivesToScore();
    EXPECT_EQ(fresh.nScore, 100);
    EXPECT_FALSE(fresh.soundManager.GetSlot(13).bRequest);
    EXPECT_TRUE(fresh.objManager.GetGroup(GROUP_EFFECT).empty());
    g_pApp = app.get();
}

TEST_F(AppTest, AnExtraLifeCountsAtTheSignsHundredthFrame) {
    CGameObj* player = new COneUpSparkle(200.0f, 300.0f); // any game object can stand in for the player
    g_hPlayer = CHandle<CGameObj>(player);
    app->random.Seed(1);
    app->nLives = 4;
    app->AwardOneUp();
    EXPECT_TRUE(app->soundManager.GetSlot(35).bRequest);
    auto& effects = app->objManager.GetGroup(GROUP_EFFECT);
    ASSERT_FALSE(effects.empty());
    auto* sign = dynamic_cast<COneUpEffect*>(effects.front().pObject);
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(sign->fX, 200.0f);
    EXPECT_EQ(sign->fY, 300.0f);
    EXPECT_EQ(sign->nSeq, 183);

    UpdateEffects(9);
    EXPECT_EQ(sign->fY, 255.0f); // rose 45 pixels
    UpdateEffects(90);
    EXPECT_EQ(app->nLives, 4);
    UpdateEffects(1);
    EXPECT_EQ(sign->nAge, 100);
    EXPECT_EQ(app->nLives, 6);
    // Shrinks from frame 101 and goes once its scale would drop below 0.01.
    CHandle<CObj> keep = app->objManager.FindHandle(sign);
    int frames = 0;
    while (sign->bValid && frames < 200) {
        UpdateEffects(1);
        ++frames;
    }
    EXPECT_FALSE(sign->bValid);
    EXPECT_EQ(sign->fScale, 0.01f);
    EXPECT_GT(frames, 40);
    EXPECT_EQ(app->nLives, 6);
}

TEST_F(AppTest, ASignReachingItsHundredthFrameWithNoLivesLeftAddsNothing) {
    app->random.Seed(2);
    app->nLives = 2;
    app->AwardOneUp();
    UpdateEffects(50);
    app->AwardOneUp();
    app->nLives = 0;
    UpdateEffects(50); // the first sign's frame 100
    EXPECT_EQ(app->nLives, 0);
    app->nLives = 1;
    UpdateEffects(50); // the second sign's frame 100
    EXPECT_EQ(app->nLives, 3);
}

TEST_F(AppTest, EveryFormDropsItsMedalsUnlessItsBonusIsOff) {
    app->BeginFormBonus();
    EXPECT_EQ(app->GetFormBonusMedals(), 16);
    for (int base : {-1, 0, 5, -2}) {
        app->nBonusBase = base;
        app->BeginFormBonus();
        EXPECT_EQ(app->GetFormBonusMedals(), base == -1 ? 0 : 16) << base;
    }
}

TEST_F(AppTest, EraseGroupChecksItsGroup) {
    EXPECT_THROW(app->EraseGroup(7), std::out_of_range);
}

class AppHiScoreTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        dir = fs::path(testing::TempDir()) / ("app_hiscore_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        App::GetHooks().hiScoreStore = [this] { return CHiScoreStore(dir); };
        App::GetHooks().now = [] { return CHiScoreStamp{2026, 12, 14, 18, 30}; };
    }
    void TearDown() override {
        fs::remove_all(dir);
        AppTest::TearDown();
    }
    fs::path dir;
};

TEST_F(AppHiScoreTest, ScoresEnterTheTableAndTheFileOnlyWhenTheyRank) {
    app->LoadHiScores();
    EXPECT_EQ(app->hiScores[0].nScore, 500);
    EXPECT_EQ(app->hiScores[4].nScore, 100);
    EXPECT_FALSE(fs::exists(dir / "hiscore.dat"));

    app->nScore = 99;
    app->InsertHiScore();
    EXPECT_EQ(app->nNewRank, -1);
    EXPECT_FALSE(fs::exists(dir / "hiscore.dat"));

    app->nScore = 500;
    app->InsertHiScore();
    EXPECT_EQ(app->nNewRank, 0);
    ASSERT_TRUE(fs::exists(dir / "hiscore.dat"));
    EXPECT_EQ(fs::file_size(dir / "hiscore.dat"), 120u);
    EXPECT_EQ(app->hiScores[0], (CHiScoreEntry{500, 2026, 12, 14, 18, 30}));
    EXPECT_EQ(app->hiScores[1], (CHiScoreEntry{500, 2007, 1, 1, 0, 0}));
    EXPECT_EQ(app->hiScores[4].nScore, 200);

    App next;
    g_pApp = &next;
    next.LoadHiScores();
    for (int i = 0; i < kHiScoreCount; ++i)
        EXPECT_EQ(next.hiScores[i], app->hiScores[i]) << i;
    g_pApp = app.get();
}

// The player hears of a score that could not be kept, and the table of this
// game still holds it.
TEST_F(AppHiScoreTest, AFailedSaveWritesADebuggerLine) {
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    App::GetHooks().hiScoreStore = [this] { return CHiScoreStore(dir / "blocker" / "Korvel"); };
    app->LoadHiScores();
    debug.clear();
    app->nScore = 600;
    app->InsertHiScore();
    EXPECT_EQ(app->nNewRank, 0);
    EXPECT_EQ(app->hiScores[0].nScore, 600);
    EXPECT_NE(debug.find("hiscore.dat: cannot create"), std::string::npos) << debug;
    EXPECT_NE(debug.find("; the new score is not kept\n"), std::string::npos) << debug;
    EXPECT_EQ(debug.back(), '\n');
    EXPECT_EQ(debug.find('\r'), std::string::npos) << "warning lines end in a line feed alone";
}

// The start of a game clears what killed saves left behind, and nothing of
// the player's.
TEST_F(AppHiScoreTest, LoadingAtStartRemovesStaleTemporaries) {
    const fs::path stale = dir / ".hiscore.dat.kvtmp-k1ll3d", players = dir / ".hiscore.dat.backup";
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& p : {stale, players}) {
        std::ofstream(p) << "partial";
        fs::last_write_time(p, hourAgo);
    }
    app->LoadHiScores();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(players));
}

// Another game saved into the same file after this one loaded: this game's
// save keeps those entries, and the table it shows next (with the new line
// marked where the new score now stands) is the file's.
TEST_F(AppHiScoreTest, ASaveKeepsWhatAnotherGameSavedMeanwhile) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> othersScores;
        std::int32_t score;
        std::vector<std::int32_t> table;
        std::int32_t newRank;
    };
    const Case cases[] = {
        {"another game's better score", {900}, 800, {900, 800, 500, 400, 300}, 1},
        {"another game's worse score", {450}, 800, {800, 500, 450, 400, 300}, 0},
        {"five better scores: the new one falls out",
         {9000, 8000, 7000, 6000, 5000},
         600,
         {9000, 8000, 7000, 6000, 5000},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "hiscore.dat");
        app->LoadHiScores();
        {
            CHiScoreStore other(dir);
            CHiScoreTable t;
            other.Load(t, nullptr);
            for (std::int32_t s : c.othersScores)
                InsertHiScoreEntry(t, s, CHiScoreStamp{2026, 12, 14, 18, 0});
            ASSERT_TRUE(other.Save(t, nullptr));
        }
        app->nScore = c.score;
        app->InsertHiScore();
        std::vector<std::int32_t> shown;
        for (const CHiScoreEntry& e : app->hiScores)
            shown.push_back(e.nScore);
        EXPECT_EQ(shown, c.table);
        EXPECT_EQ(app->nNewRank, c.newRank);
        if (c.newRank >= 0) {
            EXPECT_EQ(app->hiScores[c.newRank], (CHiScoreEntry{c.score, 2026, 12, 14, 18, 30}));
        }
        CHiScoreTable fresh;
        CHiScoreStore(dir).Load(fresh, nullptr);
        for (int i = 0; i < kHiScoreCount; ++i)
            EXPECT_EQ(fresh[i], app->hiScores[i]) << i;
    }
}

} // namespace

namespace {

std::string Cp932(const char* utf8) {
    return Utf8ToCp932(utf8);
}

TEST(GlyphListTest, PunctuationFirstThenEachOtherCharacterOnceWithoutKanaOrDigits) {
    const char* const texts[] = {"通常のモードです。", "無敵　１２３", "通常モード"};
    const std::string list = BuildGlyphList(texts, 3);
    EXPECT_EQ(list, Cp932("、。・…ー～？！「」／：≪≫通常無敵　"));
    const std::string& game = GetGameGlyphList();
    EXPECT_EQ(game.size() % 2, 0u);
    EXPECT_EQ(game.rfind(Cp932("、。・…ー～？！「」／：≪≫"), 0), 0u);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < game.size(); i += 2)
        EXPECT_TRUE(seen.insert(game.substr(i, 2)).second) << i;
}

} // namespace
