// The title menu played in the real main loop with a scripted mouse: the
// click rule of its buttons, the pages and the right click back, the hidden
// row, the selector, where each button leads and what it sets, the help line.
// Button places come from the button table and the data set's elements.
#include "game/framework/title_scene.h"

#include "engine/core/log.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/logo_scene.h"
#include "game/framework/music_room_scene.h"
#include "game/framework/ranking_scene.h"
#include "game/play/effects.h"
#include "tests/game/harness/harness.h"
#include "win32/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

CTitleScene* g_title = nullptr; // the title scene alive now, if any

class TestTitle : public CTitleScene {
public:
    TestTitle() { g_title = this; }
    ~TestTitle() override {
        if (g_title == this) g_title = nullptr;
    }
};

// Draws an empty frame and asks for `next` on its first update: the game's
// first scene going to the title, and the scenes the title leads to coming
// back to it.
class PassScene : public CGameScene {
public:
    explicit PassScene(int next) : nNext(next) {}
    void Update() override { RequestChange(nNext); }
    void Draw() override { PresentFrame(); }
    int nNext;
};

// 0 passes to the title, 2 is the title; every id asked for is recorded, and
// the others end the run or, with bBackToTitle, come back to the title. With
// bFrontEnd the logo, the notice, the music room and the high-score table
// are the game's own; with bRankingPage the high-score table alone is.
class TitleFactory : public CGameSceneFactory {
public:
    TitleFactory(std::vector<int>* asked, bool backToTitle, bool frontEnd, bool rankingPage)
        : pAsked(asked), bBackToTitle(backToTitle), bFrontEnd(frontEnd), bRankingPage(rankingPage) {}
    CGameScene* Create(int id) override {
        pAsked->push_back(id);
        if (id == SCENE_TITLE) return new TestTitle;
        if (id == SCENE_RANKING && bRankingPage) return new CRankingScene;
        if (bFrontEnd) {
            switch (id) {
            case SCENE_LOGO:
                return new CLogoScene;
            case SCENE_NOTICE:
                return new CNoticeScene;
            case SCENE_MUSIC_ROOM:
                return new CMusicRoomScene;
            case SCENE_RANKING:
                return new CRankingScene;
            default:
                return nullptr;
            }
        }
        if (id == SCENE_LOGO) return new PassScene(SCENE_TITLE);
        if (bBackToTitle) return new PassScene(SCENE_TITLE);
        return nullptr;
    }
    std::vector<int>* pAsked;
    bool bBackToTitle;
    bool bFrontEnd;
    bool bRankingPage;
};

struct Point {
    int x = 0, y = 0;
};
using Where = std::function<Point()>;

// The middle of menu button i's element, from the data set.
Where AtButton(int i) {
    return [i] {
        const TitleButtonDef& def = kTitleButtons[i];
        const CSpriteElement* e = g_pApp->spriteManager.GetElement(def.nSeqs[0], 0);
        EXPECT_NE(e, nullptr) << "sequence " << def.nSeqs[0];
        if (!e) return Point{};
        return Point{static_cast<int>(kTitleButtonX - e->fCenterX) + e->nWidth / 2,
                     static_cast<int>(def.nY - e->fCenterY) + e->nHeight / 2};
    };
}

// Just left of menu button i, on its row.
Where LeftOfButton(int i) {
    return [i] {
        const TitleButtonDef& def = kTitleButtons[i];
        const CSpriteElement* e = g_pApp->spriteManager.GetElement(def.nSeqs[0], 0);
        if (!e) return Point{};
        return Point{static_cast<int>(kTitleButtonX - e->fCenterX) - 10, def.nY};
    };
}

// The middle of a text button of the hidden row.
Where AtText(CHandle<CTextButton> CTitleScene::*member) {
    return [member] {
        CTextButton* b = g_title ? (g_title->*member).pObject : nullptr;
        EXPECT_NE(b, nullptr);
        if (!b) return Point{};
        return Point{static_cast<int>(b->fX) + b->nTextWidth / 2,
                     static_cast<int>(b->fY) + b->nTextHeight / 2};
    };
}

Where AtSelector() {
    return [] {
        CTextSelector* s = g_title ? g_title->hSelector.pObject : nullptr;
        EXPECT_NE(s, nullptr);
        if (!s) return Point{};
        return Point{static_cast<int>(s->fX) + s->nTextWidth / 2,
                     static_cast<int>(s->fY) + s->nTextHeight / 2};
    };
}

Where At(int x, int y) {
    return [x, y] { return Point{x, y}; };
}

constexpr unsigned kLeft = 1, kRight = 2;

// The mouse held for some frames, then a look at the game.
struct Step {
    Where where;
    unsigned buttons = 0;
    int frames = 1;
    std::function<void(App&, int frame)> check; // after the step's last frame
    int nUntilScene = -1; // not -1: the step ends once this scene is current (frames: at most)
};

// What the game holds after a frame.
struct Snapshot {
    int nId = -1;
    int nStartCode = 0;
    bool bNormalMode = false;
    int nNewRank = 0;
    int nEffectLevel = 0;
    bool bInvincible = false;
};

bool SoundRequested(App& app, int id) {
    return app.soundManager.GetSlot(id).bRequest;
}

int CountInEffects(App& app, const CObj* object) {
    int n = 0;
    for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
        if (h.pObject == object) ++n;
    return n;
}

template <class T> int CountObjects(App& app, const std::function<bool(const T&)>& match) {
    int n = 0;
    for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT)) {
        auto* object = dynamic_cast<T*>(h.pObject);
        if (object && object->bValid && match(*object)) ++n;
    }
    return n;
}

class TitleMenuTest : public testing::Test {
protected:
    void SetUp() override { g_title = nullptr; }

    void Add(Step step) { steps.push_back(std::move(step)); }
    void Idle(int frames, std::function<void(App&, int)> check = nullptr) {
        Add({At(8, 8), 0, frames, std::move(check)});
    }
    void Hover(Where where, std::function<void(App&, int)> check = nullptr) {
        Add({std::move(where), 0, 1, std::move(check)});
    }
    // Move onto it, press, release; `check` runs after the release frame.
    void Click(const Where& where, std::function<void(App&, int)> check = nullptr) {
        Add({where, 0, 1, nullptr});
        Add({where, kLeft, 1, nullptr});
        Add({where, 0, 1, std::move(check)});
    }
    // A click that lands on the next frame: "≫" is updated after the selector
    // that reads it.
    void ClickAndSettle(const Where& where) {
        Click(where);
        Add({where, 0, 1, nullptr});
    }
    void RightClick(std::function<void(App&, int)> check = nullptr) {
        Add({At(300, 300), kRight, 1, std::move(check)});
        Add({At(300, 300), 0, 1, nullptr});
    }
    void Reveal() {
        Add({At(70, 200), kLeft | kRight, 1, [](App&, int) { ASSERT_TRUE(g_title && g_title->bRevealed); }});
        Idle(1);
    }

    // Runs the game until the script is done (then the window closes) or
    // the game ends by itself.
    harness::Result Run() {
        harness::Options options;
        options.makeFactory = [this] {
            return new TitleFactory(&asked, bBackToTitle, bFrontEnd, bRankingPage);
        };
        options.nMaxFrames = 20000;
        std::size_t index = 0;
        int left = 0;
        bool started = false, closed = false;
        auto begin = [&](std::size_t i) {
            Point p = steps[i].where ? steps[i].where() : Point{};
            harness::Mouse().nX = p.x;
            harness::Mouse().nY = p.y;
            harness::Mouse().buttons = steps[i].buttons;
            left = steps[i].frames;
        };
        options.afterFrame = [&](App& app, int frame) {
            snapshots.push_back({app.sceneManager.nCurrentId, app.nStartCode, app.bNormalMode, app.nNewRank,
                                 app.nEffectLevel, app.bInvincible});
            if (!started) {
                if (!g_title && !bFrontEnd) return;
                started = true;
                if (!steps.empty()) begin(0);
            } else if (index < steps.size()) {
                const Step& step = steps[index];
                int current = app.sceneManager.nCurrentId;
                bool done = --left == 0;
                if (step.nUntilScene >= 0) {
                    if (current == step.nUntilScene)
                        done = true;
                    else if (done)
                        ADD_FAILURE() << "scene " << step.nUntilScene << " never came";
                }
                if (done) {
                    if (step.check) step.check(app, frame);
                    if (++index < steps.size()) begin(index);
                }
            }
            if (index >= steps.size() && !closed) {
                closed = true;
                harness::CloseWindow();
            }
        };
        harness::Result result = harness::Run(options);
        EXPECT_FALSE(result.bStopped);
        // Every check ran, unless the game was meant to end first.
        if (bScriptRunsToTheEnd) {
            EXPECT_EQ(index, steps.size());
        }
        return result;
    }

    std::vector<Step> steps;
    std::vector<int> asked;
    std::vector<Snapshot> snapshots; // [f - 1] after frame f
    bool bBackToTitle = false;
    bool bFrontEnd = false; // the script starts with the game's first frame
    bool bRankingPage = false;
    bool bScriptRunsToTheEnd = true;
};

enum { START, SETTINGS, QUIT, NORMAL, PRACTICE, EFFECTS, MUSIC_ROOM, HISCORES, ALL, SOME, FEW };

TEST_F(TitleMenuTest, StartsOnTheMainPageWithTheHiddenRowOutAndItsMusicPlaying) {
    Idle(1, [](App& app, int) {
        ASSERT_NE(g_title, nullptr);
        EXPECT_EQ(g_title->nPage, TITLE_PAGE_MAIN);
        for (int i = 0; i < kTitleButtonCount; ++i) {
            bool shown = kTitleButtons[i].nPage == TITLE_PAGE_MAIN;
            ASSERT_EQ(g_title->hButtons[i].pObject != nullptr, shown) << i;
            if (shown) {
                EXPECT_EQ(g_title->hButtons[i]->nGroup, GROUP_EFFECT);
            }
        }
        EXPECT_EQ(g_title->hInvincible->nGroup, -1);
        EXPECT_EQ(g_title->hPrev->nGroup, -1);
        EXPECT_EQ(g_title->hSelector->nGroup, -1);
        EXPECT_EQ(g_title->hNext->nGroup, -1);
        EXPECT_EQ(g_title->hSelector->text, SjisText("１面最初から"));
        EXPECT_EQ(CountObjects<CSpinSprite>(app, [](const CSpinSprite& s) { return s.nSeq == 250; }), 2);
        EXPECT_NE(app.musicManager.GetTrack(0), nullptr);
        EXPECT_EQ(app.musicManager.GetCurrent(), 0);
        EXPECT_EQ(g_title->nFade, 10); // two updates of +5
        EXPECT_FALSE(app.bLoadError);
    });
    Idle(58, [](App& app, int) {
        // The title's 60th update (nCount 59) has run; the logo comes with the 61st.
        EXPECT_EQ(g_title->nCount, 60);
        EXPECT_EQ(CountObjects<CBounceLogo>(app, [](const CBounceLogo&) { return true; }), 0);
        EXPECT_EQ(g_title->nFade, 255);
    });
    Idle(1, [](App& app, int) {
        EXPECT_EQ(CountObjects<CBounceLogo>(app, [](const CBounceLogo& l) { return l.nSeq == 386; }), 1);
        // The cursor leaves sparks on layer 7.
        EXPECT_GT(
            CountObjects<CParticle>(app, [](const CParticle& p) { return p.nSeq == 163 && p.nLayer == 7; }),
            0);
    });
    Run();
    EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_TITLE}));
}

// A click is a press that starts inside the button (up the frame before) and
// a release inside it: the start button either opens the mode page or not.
TEST_F(TitleMenuTest, AClickMustStartAndEndInsideTheButton) {
    struct Case {
        const char* pName;
        std::vector<std::pair<Where, unsigned>> frames; // one mouse per frame
        int nPage;
    };
    const Case cases[] = {
        {"press and release inside",
         {{AtButton(START), 0}, {AtButton(START), kLeft}, {AtButton(START), 0}},
         1},
        {"press outside, release inside",
         {{LeftOfButton(START), 0},
          {LeftOfButton(START), kLeft},
          {AtButton(START), kLeft},
          {AtButton(START), kLeft},
          {AtButton(START), 0}},
         0},
        {"press inside, release outside",
         {{AtButton(START), 0},
          {AtButton(START), kLeft},
          {LeftOfButton(START), kLeft},
          {LeftOfButton(START), 0}},
         0},
        {"press inside, out and back in, release",
         {{AtButton(START), 0},
          {AtButton(START), kLeft},
          {LeftOfButton(START), kLeft},
          {AtButton(START), kLeft},
          {AtButton(START), 0}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        steps.clear();
        asked.clear();
        for (const auto& [where, buttons] : c.frames)
            Add({where, buttons, 1, nullptr});
        Idle(2, [&c](App&, int) { EXPECT_EQ(g_title->nPage, c.nPage); });
        Run();
    }
}

TEST_F(TitleMenuTest, ButtonsChangePagesAndARightClickGoesBackOnePage) {
    struct Case {
        const char* pName;
        std::vector<int> path; // buttons clicked from the main page
        int nPageBefore;
        int nPageAfter;
        bool bSound;
    };
    const Case cases[] = {
        {"main page", {}, 0, 0, false},
        {"mode page", {START}, 1, 0, true},
        {"settings page", {SETTINGS}, 2, 0, true},
        {"effects page", {SETTINGS, EFFECTS}, 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        steps.clear();
        for (int button : c.path) {
            Click(AtButton(button), [](App& app, int) { EXPECT_TRUE(SoundRequested(app, 14)); });
        }
        Idle(1, [&c](App&, int) { EXPECT_EQ(g_title->nPage, c.nPageBefore); });
        RightClick([&c](App& app, int) {
            EXPECT_EQ(g_title->nPage, c.nPageAfter);
            EXPECT_EQ(SoundRequested(app, 31), c.bSound);
            for (int i = 0; i < kTitleButtonCount; ++i)
                EXPECT_EQ(g_title->hButtons[i].pObject != nullptr, kTitleButtons[i].nPage == c.nPageAfter)
                    << i;
        });
        Idle(1);
        Run();
    }

    // A right button held down goes back once only.
    steps.clear();
    Click(AtButton(SETTINGS));
    Click(AtButton(EFFECTS));
    Add({At(300, 300), kRight, 10, [](App&, int) { EXPECT_EQ(g_title->nPage, TITLE_PAGE_SETTINGS); }});
    Idle(1);
    RightClick([](App&, int) { EXPECT_EQ(g_title->nPage, TITLE_PAGE_MAIN); });
    Run();
}

TEST_F(TitleMenuTest, TheOldPagesButtonsVanishAndLeave) {
    Click(AtButton(START), [](App& app, int) {
        // The handles are let go at once; the buttons play their vanish by themselves.
        for (int b : {START, SETTINGS, QUIT})
            EXPECT_EQ(g_title->hButtons[b].pObject, nullptr);
        EXPECT_EQ(CountObjects<CMenuButton>(app, [](const CMenuButton& b) { return b.bVanishing; }), 3);
        EXPECT_EQ(g_title->nPage, TITLE_PAGE_MODE);
    });
    Idle(16, [](App& app, int) {
        EXPECT_EQ(CountObjects<CMenuButton>(app, [](const CMenuButton& b) { return b.bVanishing; }), 0);
        EXPECT_EQ(CountObjects<CMenuButton>(app, [](const CMenuButton&) { return true; }), 2);
    });
    Run();
}

TEST_F(TitleMenuTest, TheGestureRevealsTheHiddenRowOnce) {
    // Strictly inside 64 < x < 83 and 195 < y < 205, with both buttons.
    const struct {
        int x, y;
        unsigned buttons;
    } misses[] = {{64, 200, 3}, {83, 200, 3},     {70, 195, 3},
                  {70, 205, 3}, {70, 200, kLeft}, {70, 200, kRight}};
    for (const auto& m : misses) {
        Add({At(m.x, m.y), m.buttons, 1, nullptr});
        Idle(1, [](App&, int) { EXPECT_FALSE(g_title->bRevealed); });
    }
    auto allOnce = [](App& app, int) {
        ASSERT_TRUE(g_title->bRevealed);
        EXPECT_EQ(CountInEffects(app, g_title->hInvincible.pObject), 1);
        EXPECT_EQ(CountInEffects(app, g_title->hPrev.pObject), 1);
        EXPECT_EQ(CountInEffects(app, g_title->hSelector.pObject), 1);
        EXPECT_EQ(CountInEffects(app, g_title->hNext.pObject), 1);
    };
    Add({At(65, 196), kLeft | kRight, 1, allOnce});
    Idle(1);
    Add({At(70, 200), kLeft | kRight, 3, allOnce});
    Idle(1);
    // The switch turns on, takes itself away and does not come back.
    Click(AtText(&CTitleScene::hInvincible), [](App& app, int) {
        EXPECT_TRUE(app.bInvincible);
        EXPECT_FALSE(g_title->hInvincible->bValid);
        EXPECT_TRUE(SoundRequested(app, 14));
    });
    Idle(1);
    Add({At(70, 200), kLeft | kRight, 1, [](App& app, int) {
             EXPECT_EQ(CountInEffects(app, g_title->hInvincible.pObject), 0);
             EXPECT_EQ(CountInEffects(app, g_title->hSelector.pObject), 1);
         }});
    Idle(1);
    Run();
}

TEST_F(TitleMenuTest, TheSelectorWrapsAtBothEnds) {
    Reveal();
    ClickAndSettle(AtText(&CTitleScene::hNext));
    Idle(1, [](App&, int) {
        EXPECT_EQ(g_title->hSelector->nIndex, 1);
        EXPECT_EQ(g_title->hSelector->text, SjisText("１面途中から"));
    });
    for (int i = 1; i < 27; ++i)
        ClickAndSettle(AtText(&CTitleScene::hNext));
    Idle(1, [](App&, int) {
        EXPECT_EQ(g_title->hSelector->nIndex, 0);
        EXPECT_EQ(g_title->hSelector->text, SjisText("１面最初から"));
    });
    Click(AtText(&CTitleScene::hPrev), [](App& app, int) {
        EXPECT_EQ(g_title->hSelector->nIndex, 26);
        EXPECT_EQ(g_title->hSelector->text, SjisText("ラストシーンから"));
        EXPECT_TRUE(SoundRequested(app, 18));
    });
    Click(AtText(&CTitleScene::hPrev), [](App&, int) {
        EXPECT_EQ(g_title->hSelector->nIndex, 25);
        EXPECT_EQ(g_title->hSelector->text, SjisText("綾女　第８形態から"));
    });
    Run();
    EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_TITLE}));
}

// Practice chosen on the first visit stays when the second visit starts
// from the selector, which leaves at once without the fade-out.
TEST_F(TitleMenuTest, TheSelectorStartsWhereItPointsAndKeepsTheMode) {
    bBackToTitle = true;
    int clickFrame = 0;
    Click(AtButton(START));
    Click(AtButton(PRACTICE));
    Idle(40, [](App& app, int) {
        ASSERT_NE(g_title, nullptr);
        EXPECT_FALSE(app.bNormalMode);
        EXPECT_EQ(g_title->nPage, TITLE_PAGE_MAIN);
    });
    Reveal();
    for (int i = 0; i < 3; ++i)
        ClickAndSettle(AtText(&CTitleScene::hNext));
    Click(AtSelector(), [&](App& app, int frame) {
        clickFrame = frame;
        EXPECT_EQ(app.nStartCode, 10122); // "紗雪　第２形態から"
        EXPECT_FALSE(app.bNormalMode);
        EXPECT_FLOAT_EQ(app.musicManager.GetFadeStep(), 100.0f / 20.0f);
        EXPECT_TRUE(SoundRequested(app, 14));
        EXPECT_EQ(app.sceneManager.GetPendingArg(), SCENE_PLAY);
    });
    Idle(2);
    Run();
    EXPECT_EQ(asked,
              (std::vector<int>{SCENE_LOGO, SCENE_TITLE, SCENE_PLAY, SCENE_TITLE, SCENE_PLAY, SCENE_TITLE}));
    ASSERT_GT(clickFrame, 0);
    EXPECT_EQ(snapshots.at(clickFrame - 1).nId, SCENE_TITLE);
    EXPECT_EQ(snapshots.at(clickFrame).nId, SCENE_PLAY); // the very next frame
    EXPECT_EQ(snapshots.at(clickFrame).nStartCode, 10122);
    EXPECT_FALSE(snapshots.at(clickFrame).bNormalMode);
}

// Where each leaving button goes, after how many frames, and what it sets.
TEST_F(TitleMenuTest, LeavingButtonsSetTheGameUpAndChangeSceneAfterTheFade) {
    struct Case {
        const char* pName;
        std::vector<int> path;
        int nNextScene;   // -1: the game ends
        int nFramesAfter; // frames after the click frame until the loop ends
        float fMusicFade; // fade step of the music after the click
        std::function<void(App&)> preset;
        std::function<void(const Snapshot&)> expect;
    };
    const Case cases[] = {
        {"normal",
         {START, NORMAL},
         SCENE_PLAY,
         27,
         5.0f,
         [](App& app) {
             app.nStartCode = 10331;
             app.bNormalMode = false;
         },
         [](const Snapshot& s) {
             EXPECT_EQ(s.nStartCode, 10111);
             EXPECT_TRUE(s.bNormalMode);
         }},
        {"practice",
         {START, PRACTICE},
         SCENE_PLAY,
         27,
         5.0f,
         [](App& app) { app.nStartCode = 10331; },
         [](const Snapshot& s) {
             EXPECT_EQ(s.nStartCode, 10111);
             EXPECT_FALSE(s.bNormalMode);
         }},
        {"music room", {SETTINGS, MUSIC_ROOM}, SCENE_MUSIC_ROOM, 27, 0.0f, nullptr, nullptr},
        {"high scores",
         {SETTINGS, HISCORES},
         SCENE_RANKING,
         27,
         0.0f,
         [](App& app) { app.nNewRank = 2; },
         [](const Snapshot& s) { EXPECT_EQ(s.nNewRank, -1); }},
        {"quit", {QUIT}, -1, 1, 0.0f, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        steps.clear();
        asked.clear();
        snapshots.clear();
        int clickFrame = 0;
        // Fully faded in first, so the fade-out takes its whole 26 frames.
        Idle(55, [&c](App& app, int) {
            if (c.preset) c.preset(app);
        });
        for (std::size_t i = 0; i + 1 < c.path.size(); ++i)
            Click(AtButton(c.path[i]));
        Click(AtButton(c.path.back()), [&](App& app, int frame) {
            clickFrame = frame;
            EXPECT_FLOAT_EQ(app.musicManager.GetFadeStep(), c.fMusicFade);
            EXPECT_EQ(SoundRequested(app, 14), c.nNextScene >= 0);
            EXPECT_EQ(g_title->bLeaving, c.nNextScene >= 0);
        });
        Idle(100); // never reached: the game leaves the title first
        bScriptRunsToTheEnd = false;
        harness::Result r = Run();
        ASSERT_GT(clickFrame, 0);
        EXPECT_EQ(r.nFrames, clickFrame + c.nFramesAfter);
        std::vector<int> expected{SCENE_LOGO, SCENE_TITLE};
        if (c.nNextScene >= 0) expected.push_back(c.nNextScene);
        EXPECT_EQ(asked, expected);
        if (c.expect) c.expect(snapshots.back());
    }
}

// A game left on the title shows on its high-score page what other games
// saved since it started (read again, as at the start), and still what only
// its own table holds: a score of this run that no save could keep.
TEST_F(TitleMenuTest, TheHighScorePageShowsWhatOtherGamesSavedMeanwhile) {
    struct Case {
        const char* pName;
        std::vector<std::int32_t> othersScores; // saved by another game while this one is on the title
        std::int32_t unsaved;                   // not 0: in this game's table alone
        std::vector<std::int32_t> shown;
    };
    const Case cases[] = {
        {"a better score", {900}, 0, {900, 500, 400, 300, 200}},
        {"five better scores: the old ones fall out",
         {950, 940, 930, 920, 910},
         0,
         {950, 940, 930, 920, 910}},
        {"a score this game could not save stays", {900}, 650, {900, 650, 500, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        steps.clear();
        asked.clear();
        bRankingPage = true;
        Idle(55, [&c](App& app, int) {
            ASSERT_EQ(app.hiScores[0].nScore, 500) << "the defaults, read at the start";
            if (c.unsaved) InsertHiScoreEntry(app.hiScores, c.unsaved, CHiScoreStamp{2026, 1, 2, 3, 0});
            // Another game, over the same folder.
            const CHiScoreStore other = App::GetHooks().hiScoreStore();
            CHiScoreTable t;
            other.Load(t, nullptr);
            for (std::int32_t score : c.othersScores)
                InsertHiScoreEntry(t, score, CHiScoreStamp{2026, 1, 2, 3, 1});
            ASSERT_TRUE(other.Save(t, nullptr));
        });
        Click(AtButton(SETTINGS));
        Click(AtButton(HISCORES));
        Add({At(8, 8), 0, 100, nullptr, SCENE_RANKING});
        // The lines come with the page's 61st frame.
        Idle(70, [&c](App& app, int) {
            std::vector<std::pair<float, std::int32_t>> lines; // top to bottom
            for (const CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
                if (auto* line = dynamic_cast<CRankingLine*>(h.pObject); line && line->bValid)
                    lines.emplace_back(line->fTargetY, line->nScore);
            std::sort(lines.begin(), lines.end());
            std::vector<std::int32_t> shown;
            for (const auto& line : lines)
                shown.push_back(line.second);
            EXPECT_EQ(shown, c.shown);
        });
        Run();
        EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_TITLE, SCENE_RANKING}));
    }
}

TEST_F(TitleMenuTest, TheEffectButtonsSetTheLevelAndGoBackToTheMainPage) {
    const struct {
        int button;
        int level;
    } cases[] = {{ALL, 2}, {SOME, 1}, {FEW, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        steps.clear();
        Idle(1, [&c](App& app, int) { app.nEffectLevel = (c.level + 1) % 3; });
        Click(AtButton(SETTINGS));
        Click(AtButton(EFFECTS));
        Click(AtButton(c.button), [&c](App& app, int) {
            EXPECT_EQ(app.nEffectLevel, c.level);
            EXPECT_EQ(g_title->nPage, TITLE_PAGE_MAIN);
            EXPECT_TRUE(SoundRequested(app, 14));
        });
        Run();
    }
}

TEST_F(TitleMenuTest, TheHelpLineFollowsTheHoveredButton) {
    auto helpIs = [](int help) {
        return [help](App&, int) {
            EXPECT_EQ(g_title->nHelp, help);
            if (help) {
                EXPECT_NE(GetTitleHelpLine(help), nullptr);
            }
        };
    };
    Idle(1, helpIs(0));
    for (int b : {START, SETTINGS, QUIT})
        Hover(AtButton(b), helpIs(kTitleButtons[b].nHelp));
    Hover(At(300, 300), helpIs(0));
    Click(AtButton(SETTINGS));
    for (int b : {EFFECTS, MUSIC_ROOM, HISCORES})
        Hover(AtButton(b), helpIs(kTitleButtons[b].nHelp));
    Click(AtButton(EFFECTS));
    for (int b : {ALL, SOME, FEW})
        Hover(AtButton(b), helpIs(kTitleButtons[b].nHelp));
    RightClick();
    RightClick();
    // A button that starts vanishing under the mouse takes its line away.
    Click(AtButton(START), [](App&, int) {
        bool underModeButton = false;
        Point p = AtButton(START)();
        for (int b : {NORMAL, PRACTICE})
            underModeButton |= g_title->hButtons[b]->Contains(p.x, p.y);
        ASSERT_FALSE(underModeButton) << "the data set puts a mode button under the start button";
        EXPECT_EQ(g_title->nHelp, 0);
    });
    for (int b : {NORMAL, PRACTICE})
        Hover(AtButton(b), helpIs(kTitleButtons[b].nHelp));
    Run();

    EXPECT_STREQ(GetTitleHelpLine(1), SjisText("ゲームをはじめます。"));
    EXPECT_STREQ(GetTitleHelpLine(8), SjisText("残機が多い、練習用モードです。"));
    EXPECT_STREQ(GetTitleHelpLine(11), SjisText("ハイスコアの記録を見ます。"));
    EXPECT_EQ(GetTitleHelpLine(0), nullptr);
    EXPECT_EQ(GetTitleHelpLine(12), nullptr);
}

TEST_F(TitleMenuTest, EscapeEndsTheGame) {
    Add({At(300, 300), 0, 3, [](App&, int) { harness::PressKey(VK_ESCAPE); }});
    Idle(5);
    bScriptRunsToTheEnd = false;
    harness::Result r = Run();
    EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_TITLE}));
    // The key arrives before the next frame's update and the game ends after that frame.
    EXPECT_EQ(r.nFrames, 2 + 3 + 1);
}

} // namespace
