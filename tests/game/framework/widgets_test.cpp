// The front end's interface objects in the running game: sprite buttons and
// their click rule, the start-position selector, the bouncing logo and the
// score counter.
#include "game/framework/widgets.h"

#include "engine/core/log.h"
#include "engine/graphics/render.h"
#include "gdi/cp932.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// A scene that loads the title sheets, runs a set-up once and then updates
// its objects every frame.
class WidgetScene : public CGameScene {
public:
    // Returns a function-local static, so a test can install its set-up before harness::Run builds
    // the scene. Init calls it once, and TearDown clears it so a later scene never runs a lambda
    // that captures a finished test's locals.
    static std::function<void()>& SetUp() {
        static std::function<void()> f;
        return f;
    }
    void Init() override {
        CSpriteManager& sprites = g_pApp->spriteManager;
        sprites.LoadSpriteTable(0, "data\\sprite.qim", "system", true, "data\\system.spd");
        // Tables 4 to 7 take the title sheets named after t - 3; for example, t = 4 loads "title1"
        // with "data\\title1.spd".
        for (int t = 4; t <= 7; ++t) {
            std::string name = "title" + std::to_string(t - 3);
            sprites.LoadSpriteTable(t, "data\\sprite.qim", name.c_str(), true, ("data\\" + name + ".spd").c_str());
        }
        // The set-up runs only after every sheet has loaded, and is skipped when no test installed
        // one.
        if (SetUp()) SetUp()();
    }
    void Update() override {
        // Every object updates first, then Sweep runs once for the frame.
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
    }
    void Draw() override {
        // Drawing happens only between a successful BeginRender and EndRender, but PresentFrame is
        // called every frame either way.
        if (BeginRender()) {
            g_pApp->objManager.DrawAll();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
};

class WidgetFactory : public CGameSceneFactory {
public:
    // Only SCENE_LOGO yields a scene; any other id gets nullptr.
    CGameScene* Create(int id) override { return id == SCENE_LOGO ? new WidgetScene : nullptr; }
};

// One frame of mouse input: bInside puts the cursor at (520, 47) on the button, otherwise at (100,
// 300), and bLeft holds the left button.
struct Step {
    bool bInside;
    bool bLeft;
};

class WidgetTest : public testing::Test {
protected:
    void SetUp() override { options.makeFactory = [] { return new WidgetFactory; }; }
    void TearDown() override { WidgetScene::SetUp() = nullptr; }

    harness::Options options;
};

// A click counts only when the left button goes down and comes back up while the cursor stays
// inside. A press that began outside, left the button, or was already held when the button
// appeared gives none.
TEST_F(WidgetTest, AMenuButtonClicksOnlyOnAPressAndReleaseInsideIt) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int nClicks;
    };
    const Case cases[] = {
        {"press and release inside", {{true, false}, {true, true}, {true, false}}, 1},
        {"held down for a while", {{true, false}, {true, true}, {true, true}, {true, true}, {true, false}}, 1},
        {"pressed outside, released inside", {{false, true}, {true, true}, {true, false}}, 0},
        {"pressed inside, dragged out and back", {{true, false}, {true, true}, {false, true}, {true, false}}, 0},
        {"held from before the button existed", {{true, true}, {true, true}, {true, false}}, 0},
        {"two clicks", {{true, false}, {true, true}, {true, false}, {true, true}, {true, false}}, 2},
        {"never inside", {{false, false}, {false, true}, {false, false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHandle<CMenuButton> button;
        // The set-up is reinstalled for each case, because every case runs its own game through
        // harness::Run.
        WidgetScene::SetUp() = [&] {
            button.Reset(new CMenuButton(520, 47, 356, 357, 358, true));
            g_pApp->objManager.AddHandle(button, GROUP_EFFECT);
        };
        int clicks = 0;
        const CSpriteElement* element = nullptr;
        options.afterFrame = [&](App& app, int frame) {
            // On frame 1 the hit test is checked at both edges: the centre is inside, and one
            // pixel left of the sprite's left edge (520 - fCenterX - 1) is outside.
            if (frame == 1) {
                element = app.spriteManager.GetElement(356, 0);
                ASSERT_NE(element, nullptr);
                EXPECT_TRUE(button->Contains(520, 47));
                EXPECT_FALSE(button->Contains(static_cast<int>(520 - element->fCenterX) - 1, 47));
            }
            if (frame > 1 && button->TakeClick()) ++clicks;
            // Step k is applied after frame k + 1 and one release frame follows, so the game quits
            // at k = size + 1. With three steps, input is set on frames 1 to 3, released on frame
            // 4, and the game quits on frame 5.
            int k = frame - 1;
            if (k >= static_cast<int>(c.steps.size()) + 1) {
                app.bQuit = true;
                return;
            }
            if (k < static_cast<int>(c.steps.size())) {
                harness::Mouse().nX = c.steps[k].bInside ? 520 : 100;
                harness::Mouse().nY = c.steps[k].bInside ? 47 : 300;
                harness::Mouse().buttons = c.steps[k].bLeft ? 1u : 0u;
            } else {
                // After the last step the button is released away from the widget, which gives a
                // held step one frame to end.
                harness::Mouse() = harness::MouseInput{100, 300, 0};
            }
        };
        harness::Run(options);
        EXPECT_EQ(clicks, c.nClicks);
    }
}

TEST_F(WidgetTest, AVanishingButtonIgnoresTheMouseAndDiesAfterFifteenFrames) {
    CHandle<CMenuButton> button;
    WidgetScene::SetUp() = [&] {
        button.Reset(new CMenuButton(520, 47, 356, 357, 358, false));
        g_pApp->objManager.AddHandle(button, GROUP_EFFECT);
    };
    int diedAt = 0;
    options.afterFrame = [&](App& app, int frame) {
        if (frame == 1) {
            // Vanishing starts on frame 1 while the cursor is pressed over the button.
            button->Vanish();
            button->Vanish(); // a second call does not restart the animation
            harness::Mouse() = harness::MouseInput{520, 47, 1};
        }
        if (frame > 1) {
            EXPECT_EQ(button->nState, BUTTON_NORMAL);
            EXPECT_FALSE(button->bClicked);
        }
        // The button alternates every frame, pressed on odd frames and released on even ones, so a
        // button still taking input would register clicks.
        harness::Mouse().buttons = frame % 2 ? 1u : 0u;
        // Vanish was called after frame 1's update, so frames 2 to 16 give the 15 updates, and
        // bValid is first false on frame 16.
        if (!button->bValid && diedAt == 0) diedAt = frame;
        if (frame == 30) app.bQuit = true;
    };
    harness::Run(options);
    EXPECT_EQ(diedAt, 16); // 15 updates after the frame it started vanishing in
}

TEST_F(WidgetTest, TheStartPositionSelectorWrapsAtBothEnds) {
    CHandle<CTextButton> next, prev;
    CHandle<CTextSelector> selector;
    WidgetScene::SetUp() = [&] {
        next.Reset(new CTextButton(610, 452, SjisText("≫")));
        prev.Reset(new CTextButton(370, 452, SjisText("≪")));
        selector.Reset(new CTextSelector(400, 452, next, prev));
        g_pApp->objManager.AddHandle(selector, GROUP_EFFECT);
    };
    std::vector<int> seen;
    options.afterFrame = [&](App& app, int frame) {
        // The index is recorded before this frame's click is set, so seen[i] reflects the clicks
        // set on frames 1 to i.
        seen.push_back(selector->nIndex);
        if (frame <= 27) next->bClicked = true;
        if (frame == 28) {
            // With 27 entries, index 26 steps forward to 0, and prev then wraps 0 back to 26.
            EXPECT_EQ(selector->nIndex, 0); // 27 steps forward come round again
            prev->bClicked = true;
        }
        if (frame == 30) app.bQuit = true;
    };
    harness::Run(options);
    ASSERT_EQ(seen.size(), 30u);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[26], 26);
    EXPECT_EQ(seen[27], 0);
    EXPECT_EQ(seen[28], 26);
    EXPECT_EQ(selector->text, Utf8ToCp932("ラストシーンから"));
    EXPECT_GT(selector->nTextWidth, 0);
    EXPECT_EQ(selector->nTextHeight, 20);
    EXPECT_EQ(kStartPositions[26].nCode, 10331);
    EXPECT_EQ(kStartPositions[0].nCode, 10111);
}

TEST_F(WidgetTest, TheScoreCounterClosesTheGapAndKeepsTheScoreInRange) {
    CHandle<CScoreCounter> counter;
    // The counter is built while nScore is 1000, so nShown starts there, and then the score is
    // dropped to 0 for it to chase.
    WidgetScene::SetUp() = [&] {
        g_pApp->nScore = 1000;
        counter.Reset(new CScoreCounter(540, 48, false));
        g_pApp->objManager.AddHandle(counter, GROUP_EFFECT);
        g_pApp->nScore = 0;
    };
    std::vector<int> shown;
    options.afterFrame = [&](App& app, int frame) {
        shown.push_back(counter->nShown);
        if (frame == 100) {
            EXPECT_EQ(counter->nShown, 0);
            // A score above the range is clamped to 99999 on the next update, and nShown rises by
            // a fiftieth of the gap, 99999 / 50 = 1999.
            app.nScore = 150000;
        }
        if (frame == 101) {
            EXPECT_EQ(app.nScore, 99999); // written back once the counter has run
            EXPECT_EQ(counter->nShown, 0 + 99999 / 50);
        }
        if (frame == 2000) {
            EXPECT_EQ(counter->nShown, 99999);
            for (int d : counter->nDigits) EXPECT_EQ(d, 9);
            app.bQuit = true;
        }
    };
    harness::Run(options);
    // Down by a tenth of the gap, at least one: 1000 -> 900 -> 810 -> 729 ...
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], 900);
    EXPECT_EQ(shown[1], 810);
    EXPECT_EQ(shown[2], 729);
    // Over the first 100 frames, while the score stays 0, the shown value never rises.
    for (std::size_t i = 1; i < 100; ++i) EXPECT_LE(shown[i], shown[i - 1]);
}

TEST(BounceLogoTest, FallsFromLargeAndComesToRestAtItsSize) {
    CBounceLogo logo(405, 396, 386, 30.0f, 3.0f);
    EXPECT_GT(logo.fScaleX, 1.0f);
    int bounces = 0;
    float lastSpeed = logo.fSpeed;
    for (int frame = 0; frame < 600; ++frame) {
        logo.Update();
        // A bounce is counted when fSpeed flips from positive to negative. Across all 600 updates,
        // fHeight stays at or below 100 and fScaleX at or above 1, and the logo ends at rest at
        // height 100 with scale 1.
        if (lastSpeed > 0.0f && logo.fSpeed < 0.0f) ++bounces;
        lastSpeed = logo.fSpeed;
        EXPECT_LE(logo.fHeight, 100.0f);
        EXPECT_GE(logo.fScaleX, 1.0f);
    }
    EXPECT_GE(bounces, 2);
    EXPECT_FLOAT_EQ(logo.fHeight, 100.0f);
    EXPECT_FLOAT_EQ(logo.fSpeed, 0.0f);
    EXPECT_FLOAT_EQ(logo.fScaleX, 1.0f);
}

} // namespace
