// The attract chain played in the headless harness on the game's data: the
// order 10 -> 7 -> 9 -> 8 and its timing, the panels of each scene, the sky,
// and scene 8 staying until Esc.
#include "game/framework/intro_scenes.h"

#include "engine/audio/audio.h"
#include "engine/graphics/render.h"
#include "game/framework/widgets.h"
#include "game/play/effects.h"
#include "game/play/night_sky.h"
#include "tests/game/harness/harness.h"
#include "win32/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Scene 0 only leads into the chain: the game itself never does.
class StarterScene : public CGameScene {
public:
    void Update() override { RequestChange(SCENE_DEMO); }
    void Draw() override { PresentFrame(); }
};

// Builds the chain's scenes and notes every id asked for; others end the run.
struct ChainFactory : CGameSceneFactory {
    std::vector<int>* created = nullptr;
    CGameScene* Create(int id) override {
        created->push_back(id);
        switch (id) {
        case SCENE_LOGO:
            return new StarterScene;
        case SCENE_DEMO:
            return new CDemoScene;
        case SCENE_DEMO_LOGO:
            return new CDemoLogoScene;
        case SCENE_INTRO_SKY:
            return new CIntroSkyScene;
        case SCENE_TITLE_BACKDROP:
            return new CTitleBackdropScene;
        default:
            return nullptr;
        }
    }
};

// What a frame left behind: the current scene and its own counter.
struct FrameInfo {
    int id;
    int count; // the scene's nCount after the frame; -1 for the starter
};

// The number of updates a scene of the chain lives, from its Init to the
// update that requests the next scene, plus one: the frame the manager
// applies the change in is the next scene's first.
constexpr int kDemoFrames = 1060 + 26; // fade-out from update 1060, below 0 on its 26th
constexpr int kSkyFrames = 1060 + 26;
// Scene 7: in by 5 a frame (full after 52 updates), shown while nCount is at
// most 300; the update with nCount 301 turns to the fade-out, which goes out
// by 10 a frame from the next update and is below 0 on its 26th.
constexpr int kDemoLogoFrames = 302 + 26;

class IntroChainTest : public testing::Test {
protected:
    harness::Result Run(std::function<void(App&, int frame, CFrontScene* scene)> script, int maxFrames) {
        harness::Options options;
        options.makeFactory = [this] {
            auto* f = new ChainFactory;
            f->created = &created;
            return f;
        };
        options.nMaxFrames = maxFrames;
        options.afterFrame = [this, script](App& app, int frame) {
            auto* scene = dynamic_cast<CFrontScene*>(app.sceneManager.hCurrent.pObject);
            frames.push_back({app.sceneManager.nCurrentId, scene ? scene->nCount : -1});
            if (script) script(app, frame, scene);
        };
        return harness::Run(options);
    }

    // The first frame (1-based) with this scene current; 0 when never.
    int FirstFrameOf(int id) const {
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].id == id) return static_cast<int>(i) + 1;
        return 0;
    }

    std::vector<int> created;
    std::vector<FrameInfo> frames;
};

// The live objects of the effect group of a given class.
template <class T> std::vector<T*> Objects(App& app) {
    std::vector<T*> out;
    for (CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
        if (auto* o = dynamic_cast<T*>(h.pObject); o && o->bValid) out.push_back(o);
    return out;
}

TEST_F(IntroChainTest, TheChainRuns10To7To9To8AndScene8StaysUntilEsc) {
    const int demoFirst = 2;
    const int demoLogoFirst = demoFirst + kDemoFrames;
    const int skyFirst = demoLogoFirst + kDemoLogoFrames;
    const int backdropFirst = skyFirst + kSkyFrames;
    const int escFrame = backdropFirst + 3000;
    harness::Result r = Run(
        [&](App&, int frame, CFrontScene*) {
            if (frame == escFrame) harness::PressKey(VK_ESCAPE);
        },
        escFrame + 10);
    EXPECT_FALSE(r.bStopped);
    EXPECT_TRUE(r.boxes.empty());
    // Esc leaves scene 8 for the title, which this run does not have.
    EXPECT_EQ(created, (std::vector<int>{SCENE_LOGO, SCENE_DEMO, SCENE_DEMO_LOGO, SCENE_INTRO_SKY,
                                         SCENE_TITLE_BACKDROP, SCENE_TITLE}));
    EXPECT_EQ(FirstFrameOf(SCENE_DEMO), demoFirst);
    EXPECT_EQ(FirstFrameOf(SCENE_DEMO_LOGO), demoLogoFirst);
    EXPECT_EQ(FirstFrameOf(SCENE_INTRO_SKY), skyFirst);
    EXPECT_EQ(FirstFrameOf(SCENE_TITLE_BACKDROP), backdropFirst);
    ASSERT_GE(frames.size(), static_cast<size_t>(escFrame));
    EXPECT_EQ(frames[escFrame - 1].id, SCENE_TITLE_BACKDROP);
    EXPECT_EQ(frames[escFrame - 1].count, 3001);
}

TEST_F(IntroChainTest, TheDemoShowsItsPanelsInTurnKeepsTheBackdropAndFadesTheMusic) {
    // Scene 10's counter after each frame is one more than the update's frame.
    std::vector<int> seqsAt141, seqsAt1000;
    float fadeStepAt721 = 0;
    bool firstPanelChecked = false;
    Run(
        [&](App& app, int, CFrontScene* scene) {
            if (app.sceneManager.nCurrentId != SCENE_DEMO) {
                if (app.sceneManager.nCurrentId == SCENE_DEMO_LOGO) app.bQuit = true;
                return;
            }
            auto panels = Objects<CFadeSprite>(app);
            if (scene->nCount == 1) {
                ASSERT_EQ(panels.size(), 1u);
                const CFadeSprite& p = *panels[0];
                EXPECT_EQ(p.nSeq, 84);
                EXPECT_EQ(p.fX, 0.0f);
                EXPECT_EQ(p.fY, 0.0f);
                EXPECT_EQ(p.nStep, 3);
                EXPECT_EQ(p.nLayer, 2);
                EXPECT_EQ(p.nHold, 600);
                EXPECT_EQ(p.nAlpha, 3);
                EXPECT_TRUE(p.bStopWhenShown);
                EXPECT_FALSE(p.bAdditive);
                EXPECT_EQ(p.fScaleX, 1.0f);
                EXPECT_EQ(scene->nFade, 5);
                EXPECT_FALSE(app.bLoadError);
                firstPanelChecked = true;
            }
            if (scene->nCount == 141)
                for (CFadeSprite* p : panels)
                    seqsAt141.push_back(p->nSeq);
            if (scene->nCount == 721) fadeStepAt721 = app.musicManager.GetFadeStep();
            if (scene->nCount == 1000) {
                for (CFadeSprite* p : panels) {
                    seqsAt1000.push_back(p->nSeq);
                    EXPECT_EQ(p->nLayer, 0);
                    EXPECT_EQ(p->nAlpha, 255);
                    EXPECT_EQ(p->fY, 0.0f);
                    EXPECT_EQ(p->fX, p->nSeq == 76 ? 0.0f : 512.0f);
                }
            }
            if (scene->nCount > 1060) {
                EXPECT_LT(scene->nFade, 255);
            }
        },
        5000);
    EXPECT_TRUE(firstPanelChecked);
    EXPECT_EQ(seqsAt141, (std::vector<int>{84, 78}));
    // The six panels of frames 140-560 and the first one are gone by then.
    EXPECT_EQ(seqsAt1000, (std::vector<int>{76, 77}));
    EXPECT_FLOAT_EQ(fadeStepAt721, 100.0f / 40.0f);
}

TEST_F(IntroChainTest, TheLogoOverTheDemoPictureLeavesEarlyOnAFreshClickButNotOnAHeldButton) {
    // The button is held from the start, released at scene 7's update 100
    // and pressed again at 150: the fade-out starts there.
    int clickFrame = 0;
    bool checked = false;
    Run(
        [&](App& app, int frame, CFrontScene* scene) {
            harness::Mouse().buttons = 1;
            if (app.sceneManager.nCurrentId == SCENE_DEMO_LOGO) {
                if (scene->nCount == 1) {
                    std::vector<int> seqs;
                    for (CGameObj* o : Objects<CGameObj>(app))
                        seqs.push_back(o->nSeq);
                    EXPECT_EQ(seqs, (std::vector<int>{121, 122, 123, 69}));
                    auto spins = Objects<CSpinSprite>(app);
                    ASSERT_EQ(spins.size(), 3u);
                    EXPECT_EQ(spins[0]->nSpin, 4);
                    EXPECT_EQ(spins[1]->nSpin, -4);
                    EXPECT_EQ(spins[2]->nSpin, 0);
                    EXPECT_FALSE(app.bLoadError);
                    checked = true;
                }
                if (scene->nCount >= 100 && scene->nCount < 150) harness::Mouse().buttons = 0;
                if (scene->nCount == 150) clickFrame = frame + 1;
            }
            if (app.sceneManager.nCurrentId == SCENE_INTRO_SKY) app.bQuit = true;
        },
        5000);
    EXPECT_TRUE(checked);
    const int demoLogoFirst = FirstFrameOf(SCENE_DEMO_LOGO);
    ASSERT_GT(demoLogoFirst, 0);
    // The click's frame enters the fade-out, which is dark 26 updates later.
    ASSERT_GT(clickFrame, 0);
    EXPECT_EQ(FirstFrameOf(SCENE_INTRO_SKY), clickFrame + (kDemoLogoFrames - 301));
}

TEST_F(IntroChainTest, TheSkySceneFadesTheSkyInAndShowsItsTextPanelsDriftingUp) {
    CNightSky* sky = nullptr;
    std::vector<int> skyStates;
    std::vector<float> panelY;
    std::vector<int> seqsAt800;
    Run(
        [&](App& app, int, CFrontScene* scene) {
            if (app.sceneManager.nCurrentId != SCENE_INTRO_SKY) {
                if (app.sceneManager.nCurrentId == SCENE_TITLE_BACKDROP) app.bQuit = true;
                return;
            }
            auto* skyScene = static_cast<CIntroSkyScene*>(scene);
            if (scene->nCount == 1) {
                sky = skyScene->hSky.Get();
                auto skies = Objects<CNightSky>(app);
                ASSERT_EQ(skies.size(), 1u);
                EXPECT_EQ(skies[0], sky);
            }
            if (scene->nCount == 1 || scene->nCount == 266 || scene->nCount == 267)
                skyStates.push_back(skyScene->hSky->nState);
            // The first text panel: made at update 60, moving while it fades in.
            for (CFadeSprite* p : Objects<CFadeSprite>(app))
                if (p->nSeq == 70 && scene->nCount <= 100) panelY.push_back(p->fY);
            if (scene->nCount == 800)
                for (CFadeSprite* p : Objects<CFadeSprite>(app))
                    seqsAt800.push_back(p->nSeq);
        },
        5000);
    ASSERT_NE(sky, nullptr);
    // The sky's first update comes in the scene's first: shown after its 267th.
    EXPECT_EQ(skyStates, (std::vector<int>{NIGHTSKY_FADING_IN, NIGHTSKY_FADING_IN, NIGHTSKY_SHOWN}));
    // Made at 19, it drifts 0.2 a frame for 25 updates, then stands while shown.
    ASSERT_EQ(panelY.size(), 40u);
    EXPECT_NEAR(panelY[0], 19.0f - 0.2f, 1e-4);
    EXPECT_NEAR(panelY[24], 19.0f - 25 * 0.2f, 1e-4);
    EXPECT_FLOAT_EQ(panelY[39], panelY[24]);
    // By update 800 the first four panels have faded out; the last two show.
    EXPECT_EQ(seqsAt800, (std::vector<int>{72, 75}));
}

TEST_F(IntroChainTest, TheTitleBackdropPlaysTheTitleMusicAndBouncesInTheLogoAtFrame60) {
    std::vector<int> logosAt;
    bool musicChecked = false;
    Run(
        [&](App& app, int, CFrontScene* scene) {
            if (app.sceneManager.nCurrentId != SCENE_TITLE_BACKDROP) return;
            if (scene->nCount == 1) {
                EXPECT_EQ(app.musicManager.GetCurrent(), 0);
                ASSERT_NE(app.musicManager.GetTrack(0), nullptr);
                WaitAudioQueue(); // the play command reaches the music thread
                EXPECT_TRUE(IsAudioPlaying(app.musicManager.GetTrack(0)));
                EXPECT_EQ(app.musicManager.GetVolume(), 100.0f);
                EXPECT_TRUE(Objects<CGameObj>(app).empty());
                for (int t = 4; t <= 7; ++t)
                    EXPECT_TRUE(app.spriteManager.IsSpriteTableLoaded(t)) << t;
                EXPECT_FALSE(app.bLoadError);
                musicChecked = true;
            }
            auto logos = Objects<CBounceLogo>(app);
            if (!logos.empty() && logosAt.empty()) {
                logosAt.push_back(scene->nCount);
                EXPECT_EQ(logos[0]->nSeq, 386);
                EXPECT_EQ(logos[0]->fX, 405.0f);
                EXPECT_EQ(logos[0]->fY, 396.0f);
            }
            if (scene->nCount == 2000) {
                EXPECT_EQ(Objects<CBounceLogo>(app).size(), 1u);
                EXPECT_EQ(scene->nFade, 255);
                app.bQuit = true;
            }
        },
        10000);
    EXPECT_TRUE(musicChecked);
    // Made in the update whose counter was 60, after the objects' update.
    EXPECT_EQ(logosAt, (std::vector<int>{61}));
}

} // namespace
