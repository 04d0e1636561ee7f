// The night sky: its fade state machine, and what it draws (or does not)
// with the game's data on the headless device.
#include "game/play/night_sky.h"

#include "d3d8/record/record_device.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_mesh.h"
#include "engine/texture/texture.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A sky without models or pictures: the state machine alone.
struct BareSky : CNightSky {
    BareSky() : CNightSky(nullptr, nullptr, nullptr, nullptr) {}
    void Run(int updates) {
        for (int i = 0; i < updates; ++i)
            Update();
    }
};

constexpr float kFadeOutTop = 59 * 0.013333334f; // the first fade-out update: 0.787

TEST(NightSkyStates, StartsOffWithTheScrollAt1024AndIsNeverCollidable) {
    BareSky sky;
    EXPECT_EQ(sky.nState, NIGHTSKY_OFF);
    EXPECT_EQ(sky.fScroll, 1024.0f);
    EXPECT_EQ(sky.nCount, 0);
    EXPECT_EQ(sky.fBrightness, 0.0f);
    EXPECT_FALSE(sky.bCollide);
    sky.Run(100);
    EXPECT_EQ(sky.nState, NIGHTSKY_OFF);
    EXPECT_EQ(sky.fBrightness, 0.0f);
}

TEST(NightSkyStates, FadeInReaches0_8OnItsUpdate267AndThenHolds) {
    BareSky sky;
    sky.SetState(1);
    sky.Update();
    EXPECT_FLOAT_EQ(sky.fBrightness, 0.003f);
    sky.Run(265);
    EXPECT_EQ(sky.nState, NIGHTSKY_FADING_IN);
    EXPECT_LT(sky.fBrightness, 0.8f);
    sky.Update(); // 267
    EXPECT_EQ(sky.nState, NIGHTSKY_SHOWN);
    EXPECT_EQ(sky.fBrightness, 0.8f);
    sky.Run(500);
    EXPECT_EQ(sky.nState, NIGHTSKY_SHOWN);
    EXPECT_EQ(sky.fBrightness, 0.8f);
}

TEST(NightSkyStates, FadeOutStartsAt0_787WhateverTheBrightnessAndEndsOffAfter61Updates) {
    // From fully shown, from early in the fade-in, and from shown at brightness 0.
    struct Case {
        const char* name;
        std::function<void(BareSky&)> prepare;
    };
    const Case cases[] = {
        {"shown", [](BareSky& s) { s.SetState(1), s.Run(300); }},
        {"fading in", [](BareSky& s) { s.SetState(1), s.Run(10); }},
        {"shown dark", [](BareSky& s) { s.SetState(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareSky sky;
        c.prepare(sky);
        sky.fScroll = 1100.0f; // as if drawn for a while
        sky.SetState(2);
        EXPECT_EQ(sky.nState, NIGHTSKY_FADING_OUT);
        EXPECT_EQ(sky.nCount, 0);
        sky.Update();
        EXPECT_FLOAT_EQ(sky.fBrightness, kFadeOutTop);
        sky.Run(59); // update 60
        EXPECT_EQ(sky.nState, NIGHTSKY_FADING_OUT);
        EXPECT_FLOAT_EQ(sky.fBrightness, 0.0f);
        EXPECT_EQ(sky.fScroll, 1100.0f);
        sky.Update(); // update 61: the full reset
        EXPECT_EQ(sky.nState, NIGHTSKY_OFF);
        EXPECT_EQ(sky.fScroll, 1024.0f);
        EXPECT_EQ(sky.nCount, 0);
        EXPECT_EQ(sky.fBrightness, 0.0f);
    }
}

TEST(NightSkyStates, EachKindFromEachState) {
    // Every state is entered the way the game enters it, with the scroll
    // moved so a reset shows; then one SetState.
    struct Case {
        int from;
        int kind;
        int state;       // expected state
        bool bReset;     // scroll, count and brightness back to their start
        bool bCountZero; // only the count back to 0
    };
    const Case cases[] = {
        {NIGHTSKY_OFF, 0, NIGHTSKY_OFF, true, false},
        {NIGHTSKY_OFF, 1, NIGHTSKY_FADING_IN, true, false},
        {NIGHTSKY_OFF, 2, NIGHTSKY_OFF, false, false},
        {NIGHTSKY_OFF, 3, NIGHTSKY_SHOWN, false, false},
        {NIGHTSKY_FADING_IN, 0, NIGHTSKY_OFF, true, false},
        {NIGHTSKY_FADING_IN, 1, NIGHTSKY_FADING_IN, false, false},
        {NIGHTSKY_FADING_IN, 2, NIGHTSKY_FADING_OUT, false, true},
        {NIGHTSKY_FADING_IN, 3, NIGHTSKY_SHOWN, false, false},
        {NIGHTSKY_FADING_OUT, 0, NIGHTSKY_OFF, true, false},
        {NIGHTSKY_FADING_OUT, 1, NIGHTSKY_FADING_OUT, false, false},
        {NIGHTSKY_FADING_OUT, 2, NIGHTSKY_FADING_OUT, false, true},
        {NIGHTSKY_FADING_OUT, 3, NIGHTSKY_SHOWN, false, false},
        {NIGHTSKY_SHOWN, 0, NIGHTSKY_OFF, true, false},
        {NIGHTSKY_SHOWN, 1, NIGHTSKY_SHOWN, false, false},
        {NIGHTSKY_SHOWN, 2, NIGHTSKY_FADING_OUT, false, true},
        {NIGHTSKY_SHOWN, 3, NIGHTSKY_SHOWN, false, false},
        {NIGHTSKY_SHOWN, 4, NIGHTSKY_SHOWN, false, false},
        {NIGHTSKY_FADING_IN, -1, NIGHTSKY_FADING_IN, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " kind " + std::to_string(c.kind));
        BareSky sky;
        if (c.from != NIGHTSKY_OFF) {
            sky.SetState(1);
            sky.Run(c.from == NIGHTSKY_FADING_IN ? 50 : 300);
        }
        if (c.from == NIGHTSKY_FADING_OUT) {
            sky.SetState(2);
            sky.Run(20);
        }
        ASSERT_EQ(sky.nState, c.from);
        sky.fScroll = 2000.0f;
        const int count = sky.nCount;
        const float brightness = sky.fBrightness;

        sky.SetState(c.kind);
        EXPECT_EQ(sky.nState, c.state);
        if (c.bReset) {
            EXPECT_EQ(sky.fScroll, 1024.0f);
            EXPECT_EQ(sky.nCount, 0);
            EXPECT_EQ(sky.fBrightness, 0.0f);
        } else {
            EXPECT_EQ(sky.fScroll, 2000.0f);
            EXPECT_EQ(sky.nCount, c.bCountZero ? 0 : count);
            EXPECT_EQ(sky.fBrightness, brightness);
        }
    }
}

TEST(NightSkyStates, ShownFromOffStaysDark) {
    BareSky sky;
    sky.SetState(3);
    sky.Run(100);
    EXPECT_EQ(sky.nState, NIGHTSKY_SHOWN);
    EXPECT_EQ(sky.fBrightness, 0.0f);
}

// ---------------------------------------------------------------------------
// Drawing, with the game's data on the headless device.

// The one scene of a run: it builds the sky in its Init, draws it alone
// between BeginRender and EndRender, and lets the test script each frame.
class SkyScene : public CGameScene {
public:
    void Init() override {
        hSky.Reset(new CNightSky);
        g_pApp->objManager.AddHandle(hSky, GROUP_EFFECT);
    }
    void Update() override {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
        ++nUpdates;
        if (onUpdate) onUpdate(*this);
    }
    void Draw() override {
        if (BeginRender()) {
            size_t before = Device()->DrawCount();
            g_pApp->objManager.DrawAll();
            nLastDraws = Device()->DrawCount() - before;
            EndRender();
        }
        PresentFrame();
    }
    static d3d8record::RecordDevice* Device() { return d3d8record::AsRecordDevice(GetDevice()); }

    CHandle<CNightSky> hSky;
    int nUpdates = 0;
    size_t nLastDraws = 0;
    std::function<void(SkyScene&)> onUpdate;
};

struct SkyFactory : CGameSceneFactory {
    std::function<void(SkyScene&)> script;
    CGameScene* Create(int id) override {
        if (id != SCENE_LOGO) return nullptr;
        auto* scene = new SkyScene;
        scene->onUpdate = script;
        return scene;
    }
};

// Runs the sky scene with a script; the script ends the run with RequestExit.
harness::Result RunSky(std::function<void(SkyScene&)> script,
                       std::function<void(App&, int)> afterFrame = {}) {
    harness::Options options;
    options.makeFactory = [script] {
        auto* f = new SkyFactory;
        f->script = script;
        return f;
    };
    options.afterFrame = std::move(afterFrame);
    options.nMaxFrames = 2000;
    return harness::Run(options);
}

TEST(NightSkyDrawing, TheGameDataBuildsADomeAMoonSquareAndTwoPictures) {
    bool checked = false;
    harness::Result r = RunSky([&](SkyScene& s) {
        CNightSky& sky = *s.hSky.Get();
        ASSERT_NE(sky.pDome, nullptr);
        EXPECT_GT(sky.pDome->GetMeshCount(), 0);
        ASSERT_NE(sky.pMoonQuad, nullptr);
        EXPECT_EQ(sky.pMoonQuad->GetMeshCount(), 1);
        ASSERT_NE(sky.pMoonTexture, nullptr);
        ASSERT_NE(sky.pHaloTexture, nullptr);
        EXPECT_TRUE(sky.pMoonTexture->IsValid());
        EXPECT_TRUE(sky.pHaloTexture->IsValid());
        // Every material of the dome shows the clouds, and only the dome holds
        // them: the sky keeps no reference of its own.
        CTexture* cloud = nullptr;
        int holders = 0;
        for (CZelkObject* m = sky.pDome->meshes.GetHead(); m; m = m->pNext)
            for (CZelkObject* o = static_cast<CModelMesh*>(m)->materials.GetHead(); o; o = o->pNext) {
                CTexture* t = static_cast<CModelMaterial*>(o)->GetTexture(0);
                ASSERT_NE(t, nullptr);
                if (!cloud) cloud = t;
                EXPECT_EQ(t, cloud);
                ++holders;
            }
        ASSERT_NE(cloud, nullptr);
        EXPECT_TRUE(cloud->IsValid());
        EXPECT_EQ(cloud->nRefCount, holders);
        EXPECT_NE(cloud, sky.pMoonTexture);
        checked = true;
        s.RequestExit();
    });
    EXPECT_TRUE(checked);
    EXPECT_FALSE(r.bStopped);
    EXPECT_TRUE(r.boxes.empty());
}

TEST(NightSkyDrawing, DrawsOnlyWhenOnAndWithEffectsAndLightsTheDomeByItsBrightness) {
    // Per frame: effects level, the sky's state, draws made, scroll after.
    struct Seen {
        int level;
        int state;
        size_t draws;
        float scroll;
        float brightness;
    };
    std::vector<Seen> seen;
    RunSky(
        [](SkyScene& s) {
            CNightSky& sky = *s.hSky.Get();
            switch (s.nUpdates) {
            case 2:
                sky.SetState(1);
                break;
            case 4:
                g_pApp->nEffectLevel = 0;
                break;
            case 6:
                g_pApp->nEffectLevel = 1;
                break;
            case 8:
                sky.SetState(0);
                break;
            case 10:
                s.RequestExit();
                break;
            default:
                break;
            }
        },
        [&](App& app, int) {
            auto* scene = static_cast<SkyScene*>(app.sceneManager.hCurrent.pObject);
            if (!scene) return;
            const CNightSky& sky = *scene->hSky.Get();
            seen.push_back({app.nEffectLevel, sky.nState, scene->nLastDraws, sky.fScroll, sky.fBrightness});
            if (app.nEffectLevel > 0 && sky.nState != NIGHTSKY_OFF) {
                float r = -1, g = -1, b = -1;
                GetLightDiffuse(0, &r, &g, &b);
                EXPECT_EQ(r, 0.0f);
                EXPECT_EQ(g, sky.fBrightness);
                EXPECT_EQ(b, sky.fBrightness);
            }
        });
    // One entry a frame, after its draw; the script acts after the update's
    // object update, so the sky is drawn in the state set in the same frame.
    ASSERT_GE(seen.size(), 9u);
    // Frame 1: off, nothing drawn.
    EXPECT_EQ(seen[0].draws, 0u);
    EXPECT_EQ(seen[0].scroll, 1024.0f);
    // Frames 2-3: fading in at level 2: drawn, the scroll moves by 0.0025 a frame.
    EXPECT_EQ(seen[1].state, NIGHTSKY_FADING_IN);
    EXPECT_GT(seen[1].draws, 0u);
    EXPECT_FLOAT_EQ(seen[1].scroll, 1024.0025f);
    EXPECT_FLOAT_EQ(seen[2].scroll, 1024.005f);
    // Frames 4-5 at level 0: no draw, the scroll stands, the fade goes on.
    for (int i = 3; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].level, 0);
        EXPECT_EQ(seen[i].draws, 0u);
        EXPECT_EQ(seen[i].scroll, seen[2].scroll);
        EXPECT_GT(seen[i].brightness, seen[i - 1].brightness);
    }
    // Level 1 draws again.
    EXPECT_EQ(seen[5].level, 1);
    EXPECT_GT(seen[5].draws, 0u);
    EXPECT_GT(seen[5].scroll, seen[4].scroll);
    // Off again: nothing drawn, the scroll back at its start.
    EXPECT_EQ(seen[7].state, NIGHTSKY_OFF);
    EXPECT_EQ(seen[7].draws, 0u);
    EXPECT_EQ(seen[7].scroll, 1024.0f);
}

TEST(NightSkyDrawing, ACompleteFadeOutPutsTheScrollBackAt1024) {
    float scrollBeforeFadeOut = 0;
    int offAt = 0;
    RunSky([&](SkyScene& s) {
        CNightSky& sky = *s.hSky.Get();
        if (s.nUpdates == 1) sky.SetState(1);
        if (s.nUpdates == 300) {
            EXPECT_EQ(sky.nState, NIGHTSKY_SHOWN);
            scrollBeforeFadeOut = sky.fScroll;
            sky.SetState(2);
        }
        if (s.nUpdates > 300 && sky.nState == NIGHTSKY_OFF && offAt == 0) {
            offAt = s.nUpdates;
            EXPECT_EQ(sky.fScroll, 1024.0f);
        }
        if (s.nUpdates == 400) s.RequestExit();
    });
    EXPECT_GT(scrollBeforeFadeOut, 1024.5f);
    EXPECT_EQ(offAt, 361);
}

} // namespace
