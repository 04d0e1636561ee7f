// The stairs, the rose garden and the ball: their state machines and camera
// motion update by update, the field tint they make and drop, what they draw
// at each effects level, and the meshes and pictures they take from the
// game's data.
#include "game/play/garden_scenery.h"

#include "d3d8/record/record_device.h"
#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_mesh.h"
#include "engine/model/vertex_shader.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"
#include "game/play/effects.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Fixtures

// The tint a background makes, with what it was made with.
struct TestTint : CGameObj {
    // The seven values the tint maker was called with, in the order alpha, red, green, blue,
    // fadeIn, fadeOut, hold, so a test can compare them against one literal vector.
    int args[7] = {};
    // Set only by Vanish. Tests read it to tell a scenery that dropped its tint apart from one
    // that only let go of the handle.
    bool bVanished = false;
    void Update() override {}
    void Draw() override {}
    void Vanish() override { bVanished = true; }
};

// RunFrames clears this at the start and at the end of each run, so g_tints[0] and g_tints[1]
// always refer to tints made inside the current run.
std::vector<TestTint*> g_tints; // every tint made in the current run

// Passed to the scenery constructors as their tint maker. Each call is recorded in g_tints, so a
// test can count the tints and read their arguments. The handle and g_tints both point at the same
// object.
CHandle<CGameObj> MakeTestTint(int alpha, int red, int green, int blue, int fadeIn, int fadeOut, int hold) {
    auto* t = new TestTint;
    const int args[7] = {alpha, red, green, blue, fadeIn, fadeOut, hold};
    std::copy(args, args + 7, t->args);
    g_tints.push_back(t);
    return CHandle<CGameObj>(t);
}

// True only when the object manager gives back a handle to this very object and the object sits in
// GROUP_EFFECT. That shows the scenery registered the tint with the game and did not merely keep a
// handle to it.
bool InEffectGroup(CGameObj* o) {
    return g_pApp->objManager.FindHandle(o).Get() == o && o->nGroup == GROUP_EFFECT;
}

// A model that notes where it is placed and how it is lit each time it renders.
struct Placement {
    // World position of the model at the moment Render was called.
    CVector3 position;
    // The last value passed to SetTextureScrollV, whichever mesh it was for.
    float scrollV;
    // Red, green and blue diffuse of light 0 at render time.
    float diffuse[3];
    // Ambient light level at render time.
    float ambient;
};

// Both overrides forward to CModel, so the real drawing still happens and the recording device's
// draw counts stay meaningful.
struct RecordingModel : CModel {
    std::vector<Placement> renders;
    float fScrollV = 0;
    // The value is kept before forwarding, because Render has no other way to learn the scroll
    // that was last set.
    void SetTextureScrollV(float v, int mesh) override {
        fScrollV = v;
        CModel::SetTextureScrollV(v, mesh);
    }
    // Position and lights are copied before rendering, so each entry holds the state of that one
    // draw. Tests read the entries in call order.
    void Render() override {
        Placement p{vPosition, fScrollV, {}, 0};
        GetLightDiffuse(0, &p.diffuse[0], &p.diffuse[1], &p.diffuse[2]);
        GetLightAmbient(&p.ambient);
        renders.push_back(p);
        CModel::Render();
    }
};

// The one scene of a run: `update` runs in every update (after the object
// groups), `draw` inside the frame between BeginRender and EndRender; the run
// ends after `frames` frames, and `end` runs when the scene goes, while the
// engine still runs.
class SceneryScene : public CGameScene {
public:
    // `end` runs from the destructor, so tests can check what a scenery's destruction does
    // (released models, tints, lights) while the device and the object manager still exist.
    ~SceneryScene() override {
        if (end) end();
    }
    // Object groups update and dead objects are swept before the frame count rises. The hook
    // therefore sees frame 1 on the first update.
    void Update() override {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
        ++nFrame;
        if (update) update(nFrame);
        // Exit is requested once nFrames updates have run. With nFrames 1 the update hook runs
        // exactly once.
        if (nFrame >= nFrames) RequestExit();
    }
    void Draw() override {
        // The draw hook and the sprites run only when BeginRender succeeds. PresentFrame runs
        // either way.
        if (BeginRender()) {
            if (draw) draw(nFrame);
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
    // Exposes the harness's device as a recording device, so a test can read DrawCount before and
    // after a Draw call.
    static d3d8record::RecordDevice* Device() { return d3d8record::AsRecordDevice(GetDevice()); }

    // Number of Update calls so far. The draw hook receives the value left by the latest Update.
    int nFrame = 0;
    int nFrames = 1;
    std::function<void(int)> update, draw;
    std::function<void()> end;
};

// Makes a scene only for SCENE_LOGO and returns null for any other id. Each scene it makes gets a
// copy of the frame count and the hooks.
struct SceneryFactory : CGameSceneFactory {
    int nFrames = 1;
    std::function<void(int)> update, draw;
    std::function<void()> end;
    CGameScene* Create(int id) override {
        if (id != SCENE_LOGO) return nullptr;
        auto* scene = new SceneryScene;
        scene->nFrames = nFrames;
        scene->update = update;
        scene->draw = draw;
        scene->end = end;
        return scene;
    }
};

// Runs the game under the harness with these hooks for `frames` updates. It then expects that the
// run did not stop early and left `boxes` empty.
void RunFrames(int frames, std::function<void(int)> update, std::function<void(int)> draw = {},
               std::function<void()> end = {}) {
    g_tints.clear();
    harness::Options options;
    options.makeFactory = [=] {
        auto* f = new SceneryFactory;
        f->nFrames = frames;
        f->update = update;
        f->draw = draw;
        f->end = end;
        return f;
    };
    // Sets an upper bound 50 frames past the scene's own exit.
    options.nMaxFrames = frames + 50;
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    EXPECT_TRUE(r.boxes.empty());
    // Cleared again, so pointers to tints from a finished game are never seen by a later test.
    g_tints.clear();
}

// Runs a body once inside a running game, at the given effects level.
void InGame(int level, std::function<void()> body) {
    // The effects level is set before the body, so constructors and SetState calls inside the body
    // already see it. Capturing `body` by reference holds because RunFrames returns only after the
    // run has ended.
    RunFrames(1, [&](int) {
        g_pApp->nEffectLevel = level;
        body();
    });
}

// Calls Update directly, outside the object manager, so the test decides exactly how many updates
// happen.
template <class T> void Step(T& o, int updates) {
    for (int i = 0; i < updates; ++i)
        o.Update();
}

// Every material of every mesh of the model shows the same valid picture,
// held only by those materials.
void ExpectOwnPicture(CModel* model) {
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->GetMeshCount(), 0);
    CTexture* picture = nullptr;
    int holders = 0;
    // Walks the model's intrusive mesh list, then each mesh's material list, and checks texture
    // slot 0 of each material.
    for (CZelkObject* m = model->meshes.GetHead(); m; m = m->pNext)
        for (CZelkObject* o = static_cast<CModelMesh*>(m)->materials.GetHead(); o; o = o->pNext) {
            CTexture* t = static_cast<CModelMaterial*>(o)->GetTexture(0);
            ASSERT_NE(t, nullptr);
            if (!picture) picture = t;
            EXPECT_EQ(t, picture);
            ++holders;
        }
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsValid());
    EXPECT_GT(picture->GetWidth(), 0);
    // The reference count must equal the number of materials walked. For example, with 3 materials
    // the count must be exactly 3.
    EXPECT_EQ(picture->nRefCount, holders);
}

// Releasing the object releases its model: the model's count drops by one.
template <class T> void ExpectReleases(std::unique_ptr<T>& object, CModel* model) {
    ASSERT_NE(model, nullptr);
    // An extra reference keeps the model alive through the reset, so its count can still be read.
    // That reference is released at the end.
    model->AddRef();
    const int count = model->nRefCount;
    object.reset();
    EXPECT_EQ(model->nRefCount, count - 1);
    model->Release();
}

// With null models the stairs can run their state machine and camera without drawing anything.
std::unique_ptr<CStairs> BareStairs() {
    return std::make_unique<CStairs>(nullptr, nullptr, nullptr, MakeTestTint);
}

// ---------------------------------------------------------------------------
// Stairs: visibility and the tint

TEST(StairsStates, StartsHiddenAndStillWithTheCameraAboveTheTopLookingAhead) {
    // The full effects level, so any tint this test triggers is actually made.
    InGame(2, [] {
        auto stairs = BareStairs();
        EXPECT_EQ(stairs->nState, STAIRS_HIDDEN);
        EXPECT_EQ(stairs->nMode, STAIRS_STILL);
        EXPECT_FALSE(stairs->bCollide);
        // The eye is on radius 180 and 240 above the top height 1080 (1320). The target is on
        // radius 140 at angle 7280 and at height 1080. These are the values the circling goal
        // gives for an angle of 0.
        EXPECT_FLOAT_EQ(stairs->eye.x, 180.0f);
        EXPECT_EQ(stairs->eye.y, 1320.0f);
        EXPECT_FLOAT_EQ(stairs->eye.z, 0.0f);
        EXPECT_FLOAT_EQ(stairs->target.x, 140.0f * CosAngle(7280));
        EXPECT_EQ(stairs->target.y, 1080.0f);
        EXPECT_FLOAT_EQ(stairs->target.z, 140.0f * SinAngle(7280));
        EXPECT_EQ(stairs->eyeGoal.x, stairs->eye.x);
        EXPECT_EQ(stairs->targetGoal.z, stairs->target.z);
        // Still, nothing moves.
        Step(*stairs, 50);
        EXPECT_EQ(stairs->nCount, 0);
        EXPECT_FLOAT_EQ(stairs->eye.x, 180.0f);
        EXPECT_TRUE(g_tints.empty());
    });
}

TEST(StairsStates, FadesAndTheTintOnlyAtTheFullEffectsLevel) {
    // Each effects level gets its own game run.
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        InGame(level, [level] {
            auto stairs = BareStairs();
            // Only level 2 makes a tint, so the expected tint counts below scale with this value.
            const size_t tints = level == 2 ? 1 : 0;
            stairs->SetState(0);
            EXPECT_EQ(stairs->nState, STAIRS_FADING_IN);
            stairs->SetState(0); // never a second tint
            ASSERT_EQ(g_tints.size(), tints);
            if (tints) {
                // Half-alpha black with a fade-in of 1, a fade-out of 255 and a hold of 0.
                EXPECT_EQ(std::vector<int>(g_tints[0]->args, g_tints[0]->args + 7),
                          (std::vector<int>{128, 0, 0, 0, 1, 255, 0}));
                EXPECT_TRUE(InEffectGroup(g_tints[0]));
                EXPECT_EQ(stairs->hTint.Get(), g_tints[0]);
            }
            // 0.0167 an update: above 1 on the 60th.
            Step(*stairs, 59);
            EXPECT_EQ(stairs->nState, STAIRS_FADING_IN);
            stairs->Update();
            EXPECT_EQ(stairs->nState, STAIRS_SHOWN);
            EXPECT_EQ(stairs->fBrightness, 1.0f);
            EXPECT_EQ(g_tints.size(), tints);

            // Fading out takes the tint away at the end, not before.
            stairs->SetState(1);
            Step(*stairs, 59);
            EXPECT_EQ(stairs->nState, STAIRS_FADING_OUT);
            if (tints) {
                EXPECT_FALSE(g_tints[0]->bVanished);
            }
            stairs->Update();
            EXPECT_EQ(stairs->nState, STAIRS_HIDDEN);
            EXPECT_EQ(stairs->fBrightness, 0.0f);
            EXPECT_EQ(stairs->hTint.Get(), nullptr);
            if (tints) {
                EXPECT_TRUE(g_tints[0]->bVanished);
            }

            // Shown at once, then hidden at once.
            stairs->SetState(2);
            EXPECT_EQ(stairs->nState, STAIRS_SHOWN);
            EXPECT_EQ(stairs->fBrightness, 1.0f);
            ASSERT_EQ(g_tints.size(), 2 * tints);
            // Kind 3 hides at once and vanishes the tint that kind 2 made.
            stairs->SetState(3);
            EXPECT_EQ(stairs->nState, STAIRS_HIDDEN);
            EXPECT_EQ(stairs->fBrightness, 0.0f);
            EXPECT_EQ(stairs->hTint.Get(), nullptr);
            if (tints) {
                EXPECT_TRUE(g_tints[1]->bVanished);
            }
            // Kind 3 without a tint only hides.
            stairs->SetState(3);
            EXPECT_EQ(g_tints.size(), 2 * tints);
        });
    }
}

TEST(StairsStates, HiddenAtOnceByKind10TheTintStays) {
    // Kind 10 comes when the rose garden takes over: the field stays darkened
    // for the fights in front of it and the ball.
    InGame(2, [] {
        auto stairs = BareStairs();
        stairs->SetState(2);
        // The camera is set circling so that a failure to stop would show up as motion.
        stairs->SetState(101);
        Step(*stairs, 10);
        ASSERT_EQ(g_tints.size(), 1u);
        // Kind 10 hides the stairs and stops the camera but keeps the same tint handle.
        stairs->SetState(10);
        EXPECT_EQ(stairs->nState, STAIRS_HIDDEN);
        EXPECT_EQ(stairs->nMode, STAIRS_STILL);
        EXPECT_EQ(stairs->hTint.Get(), g_tints[0]);
        EXPECT_FALSE(g_tints[0]->bVanished);
        // The eye stays put for 10 more updates, which proves the mode really is still.
        const float x = stairs->eye.x;
        Step(*stairs, 10);
        EXPECT_EQ(stairs->eye.x, x);
    });
}

// Destroying the stairs neither vanishes the tint nor takes it out of the effect group.
TEST(StairsStates, ItsDestructorOnlyLetsGoOfItsTint) {
    InGame(2, [] {
        auto stairs = BareStairs();
        stairs->SetState(2);
        ASSERT_EQ(g_tints.size(), 1u);
        stairs.reset();
        EXPECT_FALSE(g_tints[0]->bVanished);
        EXPECT_TRUE(g_tints[0]->bValid);
        EXPECT_TRUE(InEffectGroup(g_tints[0]));
    });
}

TEST(StairsStates, OtherKindsDoNothing) {
    InGame(2, [] {
        auto stairs = BareStairs();
        // The stairs are set circling so that the kinds below have a moving state they could
        // disturb.
        stairs->SetState(101);
        Step(*stairs, 5);
        const float angle = stairs->fAngle, height = stairs->fHeight;
        // None of these kinds changes mode, state, angle or height, and none makes a tint.
        for (int kind : {4, 9, 11, 100, 106, -1}) {
            stairs->SetState(kind);
            EXPECT_EQ(stairs->nMode, STAIRS_CIRCLING) << kind;
            EXPECT_EQ(stairs->nState, STAIRS_HIDDEN) << kind;
            EXPECT_EQ(stairs->fAngle, angle);
            EXPECT_EQ(stairs->fHeight, height);
        }
        EXPECT_TRUE(g_tints.empty());
    });
}

// ---------------------------------------------------------------------------
// Stairs: motion

TEST(StairsMotion, CirclingGoesOnceAroundAndSinks360In4096Updates) {
    InGame(2, [] {
        auto stairs = BareStairs();
        stairs->SetState(101);
        // Kind 101 starts at the top height 1080, turning 16 angle units an update on radius 180.
        EXPECT_EQ(stairs->fHeight, 1080.0f);
        EXPECT_EQ(stairs->fSpeed, 16.0f);
        EXPECT_EQ(stairs->fRadius, 180.0f);

        const CStairsPoint eye = stairs->eye;
        stairs->Update();
        EXPECT_EQ(stairs->nCount, 1);
        // 4096 updates × 16 = 65536, exactly one full turn.
        EXPECT_EQ(stairs->fAngle, 16.0f);
        // 360 / 4096 = 0.087890625 sunk per update, so one turn sinks one 360-unit floor.
        EXPECT_EQ(stairs->fHeight, 1080.0f - 0.087890625f);
        // The goal: the eye on the circle 240 above, the target 40 nearer the
        // axis and 7280 ahead.
        EXPECT_FLOAT_EQ(stairs->eyeGoal.x, 180.0f * CosAngle(16));
        EXPECT_FLOAT_EQ(stairs->eyeGoal.y, stairs->fHeight + 240.0f);
        EXPECT_FLOAT_EQ(stairs->eyeGoal.z, 180.0f * SinAngle(16));
        // 7296 is the new angle 16 plus the look-ahead of 7280.
        EXPECT_FLOAT_EQ(stairs->targetGoal.x, 140.0f * CosAngle(7296));
        EXPECT_FLOAT_EQ(stairs->targetGoal.y, stairs->fHeight);
        EXPECT_FLOAT_EQ(stairs->targetGoal.z, 140.0f * SinAngle(7296));
        // The camera moves 1 % of the way there.
        EXPECT_FLOAT_EQ(stairs->eye.x, eye.x + (stairs->eyeGoal.x - eye.x) * 0.01f);
        EXPECT_FLOAT_EQ(stairs->eye.y, eye.y + (stairs->eyeGoal.y - eye.y) * 0.01f);

        // After 4095 updates the angle is 4095 × 16 = 65520, and the height is 1080 − 4095 ×
        // 0.087890625 = 720.087890625.
        Step(*stairs, 4094);
        EXPECT_EQ(stairs->fAngle, 65520.0f);
        EXPECT_EQ(stairs->fHeight, 720.0f + 0.087890625f);
        const float eyeY = stairs->eye.y;
        stairs->Update(); // 4096: once around, and carried up by 360
        EXPECT_EQ(stairs->fAngle, 0.0f);
        EXPECT_EQ(stairs->fHeight, 1080.0f);
        // Easing 1 % toward the goal would move the eye by only about 3.6. Ending within 1 of +360
        // means the eye itself is shifted by the wrap.
        EXPECT_NEAR(stairs->eye.y, eyeY + 360.0f, 1.0f);
        EXPECT_EQ(stairs->nMode, STAIRS_CIRCLING);
    });
}

TEST(StairsMotion, ClosingInTurnsIntoTheDescentAtRadius60) {
    InGame(2, [] {
        auto stairs = BareStairs();
        stairs->SetState(101);
        Step(*stairs, 100);
        // Kind 102 keeps the circling and sinking and also shrinks the radius.
        stairs->SetState(102);
        EXPECT_EQ(stairs->nMode, STAIRS_CLOSING_IN);
        const float angle = stairs->fAngle;
        stairs->Update();
        // The radius shrinks by 0.2 an update.
        EXPECT_FLOAT_EQ(stairs->fRadius, 179.8f);
        EXPECT_EQ(stairs->fAngle, angle + 16.0f); // circling as before
        int changedAt = 0;
        for (int u = 2; u <= 700 && !changedAt; ++u) {
            const float height = stairs->fHeight;
            stairs->Update();
            if (stairs->nMode == STAIRS_DESCENDING) {
                changedAt = u;
                // This update still circled and sank as in mode 101.
                EXPECT_EQ(stairs->fHeight, height - 0.087890625f);
            }
        }
        // (180 − 60) / 0.2 = 600 updates to reach radius 60.
        EXPECT_NEAR(changedAt, 600, 1);
        // On switching to the descent the count restarts at 0, the radius is pinned at 60 and the
        // speed is back at 16.
        EXPECT_EQ(stairs->nCount, 0);
        EXPECT_EQ(stairs->fRadius, 60.0f);
        EXPECT_EQ(stairs->fSpeed, 16.0f);
    });
}

TEST(StairsMotion, Kind103JumpsTheCameraToTheTopOnlyWhenTheHeightWasNeverSet) {
    InGame(2, [] {
        // Never moved: the camera is at radius 60 and height 1080 at once.
        auto fresh = BareStairs();
        fresh->SetState(103);
        EXPECT_EQ(fresh->nMode, STAIRS_DESCENDING);
        EXPECT_EQ(fresh->fHeight, 1080.0f);
        EXPECT_EQ(fresh->fRadius, 60.0f);
        // Radius 60 puts the eye at x = 60, 240 above 1080. The target radius is 60 − 40 = 20.
        EXPECT_FLOAT_EQ(fresh->eye.x, 60.0f);
        EXPECT_EQ(fresh->eye.y, 1320.0f);
        EXPECT_FLOAT_EQ(fresh->eye.z, 0.0f);
        EXPECT_FLOAT_EQ(fresh->target.x, 20.0f * CosAngle(7280));
        EXPECT_EQ(fresh->target.y, 1080.0f);
        EXPECT_FLOAT_EQ(fresh->target.z, 20.0f * SinAngle(7280));

        // Already circling: the camera eases there.
        auto moving = BareStairs();
        moving->SetState(101);
        Step(*moving, 10);
        const CStairsPoint eye = moving->eye;
        const float height = moving->fHeight;
        // A stairs that has already moved keeps its eye and height on kind 103. Only the goal
        // changes, and the camera eases toward it.
        moving->SetState(103);
        EXPECT_EQ(moving->fHeight, height);
        EXPECT_EQ(moving->eye.x, eye.x);
        EXPECT_EQ(moving->eye.y, eye.y);
        EXPECT_EQ(moving->nCount, 0);
    });
}

TEST(StairsMotion, TheDescentTurnsTheViewSidewaysOver728UpdatesAndSlowsTo0_1After1590) {
    InGame(2, [] {
        auto stairs = BareStairs();
        stairs->SetState(103);
        // The angle between where the eye is and where the target is, seen
        // from the axis, in angle units.
        auto lookAhead = [&] {
            const float e = std::atan2(stairs->eyeGoal.z, stairs->eyeGoal.x);
            const float t = std::atan2(stairs->targetGoal.z, stairs->targetGoal.x);
            float d = (t - e) * 65536.0f / 6.2831853f;
            // When the difference crosses the ±π seam it is brought back by one full turn, so a
            // small look-ahead never reads as a large negative number.
            if (d < -32768.0f) d += 65536.0f;
            return d;
        };
        // The first descent update sinks 0.703125, eight times the circling rate, and cuts the
        // speed by 0.01.
        stairs->Update();
        // The look-ahead starts about 10 below 7280.
        EXPECT_NEAR(lookAhead(), 7270.0f, 12.0f);
        EXPECT_EQ(stairs->fHeight, 1080.0f - 0.703125f);
        EXPECT_FLOAT_EQ(stairs->fSpeed, 15.99f);
        Step(*stairs, 399);
        // After 400 updates, 7280 − 400 × 10 = 3280. At 10 units an update it reaches 0 after 728
        // updates and stays there.
        EXPECT_NEAR(lookAhead(), 3280.0f, 12.0f);
        Step(*stairs, 328); // 728
        EXPECT_NEAR(lookAhead(), 0.0f, 12.0f);
        Step(*stairs, 100);
        EXPECT_NEAR(lookAhead(), 0.0f, 12.0f);
        // Speed 16 − 0.01 × 1578 = 0.22, still above 0.1. At 1590 updates it reaches 0.1, where it
        // stays.
        Step(*stairs, 750); // 1578
        EXPECT_GT(stairs->fSpeed, 0.1f);
        Step(*stairs, 22); // 1600
        EXPECT_EQ(stairs->fSpeed, 0.1f);
        EXPECT_EQ(stairs->fRadius, 60.0f);
        // Sinking fast, but always within the repeating part of the staircase.
        EXPECT_GT(stairs->fHeight, 720.0f);
        EXPECT_LE(stairs->fHeight, 1080.0f);
        EXPECT_EQ(stairs->nMode, STAIRS_DESCENDING);
    });
}

TEST(StairsMotion, TheDescentSparklesEvery45UpdatesOrNotAndTheSparklesFlyOutward) {
    InGame(2, [] {
        auto stairs = BareStairs();
        stairs->SetState(103);
        CObjList& effects = g_pApp->objManager.GetGroup(GROUP_EFFECT);
        std::vector<CSpinParticle*> sparkles;
        int updatesWithSparkles = 0;
        // 80 multiples of 45 in the count, each a chance to sparkle.
        for (int u = 1; u <= 45 * 80; ++u) {
            const size_t before = effects.size();
            stairs->Update();
            if (effects.size() == before) continue;
            // Sparkles appear only on updates where nCount is a multiple of 45, with at most 3 at
            // a time.
            EXPECT_EQ(stairs->nCount % 45, 0) << u;
            EXPECT_LE(effects.size() - before, 3u);
            ++updatesWithSparkles;
            // The objects past the earlier size of the group are taken as those made by this
            // update.
            auto it = effects.begin();
            std::advance(it, before);
            for (; it != effects.end(); ++it) {
                auto* s = dynamic_cast<CSpinParticle*>(it->Get());
                ASSERT_NE(s, nullptr);
                sparkles.push_back(s);
            }
        }
        // One in five times, 0-3 sparkles: some but far from all 80 chances.
        EXPECT_GT(updatesWithSparkles, 3);
        EXPECT_LT(updatesWithSparkles, 40);
        int outward = 0;
        for (CSpinParticle* s : sparkles) {
            EXPECT_GE(s->fX, 240.0f);
            EXPECT_LT(s->fX, 400.0f);
            EXPECT_GE(s->fY, 260.0f);
            EXPECT_LT(s->fY, 430.0f);
            EXPECT_GE(s->nSeq, 141);
            EXPECT_LE(s->nSeq, 145);
            EXPECT_EQ(s->nLayer, 4);
            EXPECT_FALSE(s->bAdditive);
            EXPECT_GE(s->nSpin, -200);
            EXPECT_LT(s->nSpin, 200);
            EXPECT_EQ(s->fScaleStep, 0.02f);
            EXPECT_EQ(s->fFriction, 0.99f);
            // Away from (320, 350), by a third to nearly the whole of the
            // offset over 60.
            const float dx = s->fX - 320.0f, dy = s->fY - 350.0f;
            // The expected velocity is offset / 60 × 0.6667 with a tolerance of 0.34 of offset /
            // 60, which spans roughly one third to all of offset / 60.
            EXPECT_NEAR(s->fVX, dx / 60.0f * 0.6667f, std::abs(dx) / 60.0f * 0.34f + 1e-6f);
            EXPECT_NEAR(s->fVY, dy / 60.0f * 0.6667f, std::abs(dy) / 60.0f * 0.34f + 1e-6f);
            if (s->fVX * dx > 0 || s->fVY * dy > 0) ++outward;
        }
        EXPECT_GT(outward, 0);
    });
}

TEST(StairsMotion, ToTheBottomTheFloorIs720BelowAndTheStairsStopAfter720Updates) {
    struct Case {
        float height; // when kind 104 comes
        float floorY;
    };
    // 1000 − 720 = 280 and 730 − 720 = 10. For 700 the difference −20 comes out as 1060.
    for (const Case& c : {Case{1000.0f, 280.0f}, Case{730.0f, 10.0f}, Case{700.0f, 1060.0f}}) {
        SCOPED_TRACE(c.height);
        InGame(2, [&] {
            auto stairs = BareStairs();
            stairs->SetState(103);
            stairs->fHeight = c.height;
            stairs->SetState(104);
            EXPECT_EQ(stairs->nMode, STAIRS_TO_BOTTOM);
            EXPECT_EQ(stairs->fFloorY, c.floorY);
            const float angle = stairs->fAngle;
            // The bottom is reached on exactly the 720th update.
            Step(*stairs, 719);
            EXPECT_EQ(stairs->nMode, STAIRS_TO_BOTTOM);
            EXPECT_EQ(stairs->fAngle, angle); // no more turning
            stairs->Update();
            EXPECT_EQ(stairs->nMode, STAIRS_AT_BOTTOM);
            // 720 × 0.703125 = 506.25 below the starting height, not wrapped; for example, 1000
            // ends at 493.75.
            EXPECT_NEAR(stairs->fHeight, c.height - 720 * 0.703125f, 0.01f); // no wrap
            // The target goal is straight ahead of the eye now.
            EXPECT_FLOAT_EQ(stairs->targetGoal.x * 60.0f, stairs->eyeGoal.x * 20.0f);
            // At the bottom the camera only settles.
            const float goalY = stairs->eyeGoal.y, eyeY = stairs->eye.y;
            // The eye goal's height stays fixed while the eye itself still eases toward it.
            stairs->Update();
            EXPECT_EQ(stairs->eyeGoal.y, goalY);
            EXPECT_NE(stairs->eye.y, eyeY);
        });
    }
}

// ---------------------------------------------------------------------------
// Stairs: drawing and data

TEST(StairsDrawing, WallsEveryFloorAndTheSpiralOfStepsInFogAsFarAsTheEffectsLevelGoes) {
    struct Seen {
        size_t walls, steps, floors;
        float farZ, fogStart, fogEnd;
    };
    std::vector<Seen> seen;
    std::unique_ptr<CStairs> stairs;
    RecordingModel *wall = nullptr, *stair = nullptr, *floor = nullptr;
    // Frame 1 hidden; 2 circling at level 2; 3 at level 1; 4 at level 0;
    // 5 at the bottom at level 2.
    RunFrames(
        5,
        [&](int frame) {
            if (frame == 1) {
                wall = new RecordingModel;
                stair = new RecordingModel;
                floor = new RecordingModel;
                stairs = std::make_unique<CStairs>(wall, stair, floor, MakeTestTint);
            }
            if (frame == 2) {
                stairs->SetState(0);
                stairs->SetState(101);
                Step(*stairs, 30);
            }
            // Frame 3 runs at level 1 and frame 4 at level 0. Every other frame runs at level 2.
            g_pApp->nEffectLevel = frame == 3 ? 1 : frame == 4 ? 0 : 2;
            if (frame == 5) {
                stairs->SetState(104);
                Step(*stairs, 5);
            }
        },
        [&](int frame) {
            // Only this frame's renders are counted.
            for (RecordingModel* m : {wall, stair, floor})
                m->renders.clear();
            stairs->Draw();
            seen.push_back({wall->renders.size(), stair->renders.size(), floor->renders.size(),
                            g_pApp->pCamera->fFar, GetFogStart(), GetFogEnd()});
            if (wall->renders.empty()) return;
            const float b = stairs->fBrightness;
            for (int k = 0; k < 4; ++k) {
                // Four walls, one per 360-unit floor, at heights 0, 360, 720 and 1080 on the axis.
                EXPECT_EQ(wall->renders[k].position.y, 360.0f * k);
                EXPECT_EQ(wall->renders[k].position.x, 0.0f);
                // Walls get ambient light of 0.6 × brightness and green diffuse of 0.8 ×
                // brightness.
                EXPECT_FLOAT_EQ(wall->renders[k].ambient, 0.6f * b);
                EXPECT_FLOAT_EQ(wall->renders[k].diffuse[1], 0.8f * b);
            }
            for (size_t k = 0; k < stair->renders.size(); ++k) {
                SCOPED_TRACE(k);
                const Placement& p = stair->renders[k];
                // Each step turns 1820 and drops 10 on radius 150. 36 steps make 65520, close to
                // one turn over one 360-unit floor, so 108 steps make three floors.
                const int a = 1820 * static_cast<int>(k);
                EXPECT_FLOAT_EQ(p.position.x, 150.0f * CosAngle(a));
                EXPECT_EQ(p.position.y, 1080.0f - 10.0f * k);
                EXPECT_FLOAT_EQ(p.position.z, 150.0f * SinAngle(a));
            }
            if (frame == 5) {
                ASSERT_EQ(floor->renders.size(), 1u);
                EXPECT_EQ(floor->renders[0].position.y, stairs->fFloorY);
                EXPECT_EQ(floor->renders[0].position.x, 0.0f);
                // The steps stop above the floor.
                EXPECT_GT(stair->renders.back().position.y, stairs->fFloorY);
                // The last step drawn is the lowest one above the floor, at most 10 above it.
                EXPECT_LE(stair->renders.back().position.y - 10.0f, stairs->fFloorY);
            }
        },
        [&] { stairs.reset(); });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].walls + seen[0].steps + seen[0].floors, 0u);
    EXPECT_EQ(seen[1].walls, 4u);
    EXPECT_EQ(seen[1].steps, 108u);
    EXPECT_EQ(seen[1].floors, 0u);
    // Level 2 sets the camera's far plane to 1000, with fog from two thirds of it to the far
    // plane.
    EXPECT_EQ(seen[1].farZ, 1000.0f);
    EXPECT_FLOAT_EQ(seen[1].fogStart, 1000.0f * 0.6666667f);
    EXPECT_EQ(seen[1].fogEnd, 1000.0f);
    EXPECT_EQ(seen[2].steps, 108u);
    // Level 1 keeps all 108 steps but pulls the far plane and fog end in to 600.
    EXPECT_EQ(seen[2].farZ, 600.0f);
    EXPECT_EQ(seen[2].fogEnd, 600.0f);
    // At level 0 nothing is drawn.
    EXPECT_EQ(seen[3].walls + seen[3].steps + seen[3].floors, 0u);
    EXPECT_EQ(seen[4].walls, 4u);
    EXPECT_LT(seen[4].steps, 108u);
}

TEST(StairsData, TheGameDataBuildsTheMeshesFoggedWithEffectsAndTheDestructorReleasesThem) {
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        std::unique_ptr<CStairs> stairs;
        size_t draws = 0;
        RunFrames(
            1,
            [&](int) {
                g_pApp->nEffectLevel = level;
                // The default constructor loads all three models from the game data.
                stairs = std::make_unique<CStairs>();
                for (CModel* m : {stairs->pWall, stairs->pStair, stairs->pFloor}) {
                    ExpectOwnPicture(m);
                    for (CZelkObject* o = m->meshes.GetHead(); o; o = o->pNext)
                        EXPECT_EQ(static_cast<CModelMesh*>(o)->nFogMode,
                                  level ? FOGMODE_LINEAR : FOGMODE_NONE);
                }
                stairs->SetState(2);
                stairs->SetState(104);
                // The level goes back to 2 before drawing, because level 0 would draw nothing.
                g_pApp->nEffectLevel = 2;
            },
            [&](int) {
                const size_t before = SceneryScene::Device()->DrawCount();
                stairs->Draw();
                draws = SceneryScene::Device()->DrawCount() - before;
            },
            [&] {
                // After the extra references, a count of 1 each means the stairs gave up exactly
                // their own reference to every model.
                CModel* models[3] = {stairs->pWall, stairs->pStair, stairs->pFloor};
                for (CModel* m : models)
                    m->AddRef();
                stairs.reset();
                for (CModel* m : models) {
                    EXPECT_EQ(m->nRefCount, 1);
                    m->Release();
                }
            });
        EXPECT_GT(draws, 0u);
    }
}

// ---------------------------------------------------------------------------
// Rose garden

std::unique_ptr<CRoseGarden> BareRoseGarden() {
    return std::make_unique<CRoseGarden>(nullptr, MakeTestTint);
}

TEST(RoseGardenStates, ShownAtOnceWithADarkRedTintOnlyFromOff) {
    InGame(2, [] {
        auto rose = BareRoseGarden();
        EXPECT_EQ(rose->nState, ROSEGARDEN_OFF);
        EXPECT_EQ(rose->nMode, ROSEGARDEN_STOPPED);
        // Off, the scroll rests at 1024.
        EXPECT_EQ(rose->fScroll, 1024.0f);
        rose->SetState(1);
        EXPECT_EQ(rose->nState, ROSEGARDEN_STEADY);
        EXPECT_EQ(rose->fBrightness, 1.0f);
        ASSERT_EQ(g_tints.size(), 1u);
        EXPECT_EQ(std::vector<int>(g_tints[0]->args, g_tints[0]->args + 7),
                  (std::vector<int>{160, 32, 0, 0, 1, 60, 0}));
        EXPECT_TRUE(InEffectGroup(g_tints[0]));
        rose->fScroll = 1000.0f;
        rose->fBrightness = 0.7f;
        rose->SetState(1); // on: nothing
        EXPECT_EQ(rose->fScroll, 1000.0f);
        EXPECT_EQ(rose->fBrightness, 0.7f);
        EXPECT_EQ(g_tints.size(), 1u);

        rose->SetState(0);
        EXPECT_EQ(rose->nState, ROSEGARDEN_OFF);
        EXPECT_TRUE(g_tints[0]->bVanished);
        EXPECT_EQ(rose->hTint.Get(), nullptr);
        // Switching off also resets the scroll to 1024 and the brightness to 0.
        EXPECT_EQ(rose->fScroll, 1024.0f);
        EXPECT_EQ(rose->fBrightness, 0.0f);
    });
}

TEST(RoseGardenStates, FadesInFromWhereItIsToFullIn120Updates) {
    InGame(2, [] {
        for (float from : {0.0f, 0.5f}) {
            SCOPED_TRACE(from);
            auto rose = BareRoseGarden();
            if (from > 0) {
                rose->SetState(1);
                rose->fBrightness = from;
            }
            rose->SetState(2);
            EXPECT_EQ(rose->nState, ROSEGARDEN_FADING_IN);
            EXPECT_NE(rose->hTint.Get(), nullptr);
            rose->Update();
            // Each update adds (1 − from) / 120. From 0.5 the first update gives 0.5 + 0.5 / 120.
            EXPECT_FLOAT_EQ(rose->fBrightness, from + (1 - from) / 120.0f);
            Step(*rose, 119);
            EXPECT_FLOAT_EQ(rose->fBrightness, 1.0f);
            EXPECT_EQ(rose->nState, ROSEGARDEN_FADING_IN);
            // The state turns steady only on the update after brightness has reached 1.
            rose->Update(); // 121
            EXPECT_EQ(rose->nState, ROSEGARDEN_STEADY);
            EXPECT_EQ(rose->fBrightness, 1.0f);
        }
        // One tint for each garden made from off, none more for the one
        // that was already shown.
        EXPECT_EQ(g_tints.size(), 2u);
    });
}

TEST(RoseGardenStates, FadesOutTo0In60UpdatesAndSwitchesOffOnThe61st) {
    InGame(2, [] {
        auto rose = BareRoseGarden();
        rose->SetState(1);
        rose->SetState(3);
        EXPECT_EQ(rose->nState, ROSEGARDEN_FADING_OUT);
        rose->Update();
        // 1/60 is taken off per update, so 60 updates bring the brightness to 0. The 61st switches
        // off and vanishes the tint.
        EXPECT_FLOAT_EQ(rose->fBrightness, 59.0f / 60.0f);
        Step(*rose, 59);
        EXPECT_EQ(rose->fBrightness, 0.0f);
        EXPECT_EQ(rose->nState, ROSEGARDEN_FADING_OUT);
        EXPECT_FALSE(g_tints[0]->bVanished);
        rose->Update();
        EXPECT_EQ(rose->nState, ROSEGARDEN_OFF);
        EXPECT_TRUE(g_tints[0]->bVanished);
    });
}

TEST(RoseGardenStates, DimsToHalfIn120UpdatesThenStaysSteady) {
    InGame(2, [] {
        auto rose = BareRoseGarden();
        rose->SetState(1);
        rose->SetState(4);
        EXPECT_EQ(rose->nState, ROSEGARDEN_DIMMING);
        rose->Update();
        // 1/240 is taken off per update, so 120 updates bring the brightness from 1 to 0.5.
        EXPECT_FLOAT_EQ(rose->fBrightness, 239.0f / 240.0f);
        Step(*rose, 119);
        EXPECT_FLOAT_EQ(rose->fBrightness, 0.5f);
        rose->Update();
        EXPECT_EQ(rose->nState, ROSEGARDEN_STEADY);
        EXPECT_FLOAT_EQ(rose->fBrightness, 0.5f);
        Step(*rose, 50);
        EXPECT_FLOAT_EQ(rose->fBrightness, 0.5f);
    });
}

TEST(RoseGardenStates, EachKindFromEachState) {
    struct Case {
        int from;
        int kind;
        int state;
        bool bRestarts; // the count back at 0
    };
    const Case cases[] = {
        {ROSEGARDEN_OFF, 2, ROSEGARDEN_FADING_IN, true},
        {ROSEGARDEN_OFF, 3, ROSEGARDEN_OFF, false},
        {ROSEGARDEN_OFF, 4, ROSEGARDEN_DIMMING, true},
        {ROSEGARDEN_OFF, 7, ROSEGARDEN_STEADY, false},
        {ROSEGARDEN_FADING_IN, 1, ROSEGARDEN_FADING_IN, false},
        {ROSEGARDEN_FADING_IN, 2, ROSEGARDEN_FADING_IN, false},
        {ROSEGARDEN_FADING_IN, 3, ROSEGARDEN_FADING_OUT, true},
        {ROSEGARDEN_FADING_IN, 7, ROSEGARDEN_STEADY, false},
        {ROSEGARDEN_FADING_OUT, 2, ROSEGARDEN_FADING_OUT, false},
        {ROSEGARDEN_FADING_OUT, 3, ROSEGARDEN_FADING_OUT, true},
        {ROSEGARDEN_FADING_OUT, 4, ROSEGARDEN_DIMMING, true},
        {ROSEGARDEN_DIMMING, 2, ROSEGARDEN_DIMMING, false},
        {ROSEGARDEN_DIMMING, 3, ROSEGARDEN_FADING_OUT, true},
        {ROSEGARDEN_DIMMING, 4, ROSEGARDEN_DIMMING, true},
        {ROSEGARDEN_STEADY, 2, ROSEGARDEN_FADING_IN, true},
        {ROSEGARDEN_STEADY, 5, ROSEGARDEN_STEADY, false},
        {ROSEGARDEN_STEADY, 8, ROSEGARDEN_STEADY, false},
        {ROSEGARDEN_STEADY, 0, ROSEGARDEN_OFF, true},
    };
    InGame(2, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE("from " + std::to_string(c.from) + " kind " + std::to_string(c.kind));
            auto rose = BareRoseGarden();
            // Each starting state is reached from off through the kinds that lead to it.
            if (c.from != ROSEGARDEN_OFF) rose->SetState(1);
            if (c.from == ROSEGARDEN_FADING_IN) rose->SetState(2);
            if (c.from == ROSEGARDEN_FADING_OUT) rose->SetState(3);
            if (c.from == ROSEGARDEN_DIMMING) rose->SetState(4);
            // Ten updates leave a count that a restart would visibly reset.
            Step(*rose, 10);
            ASSERT_EQ(rose->nState, c.from);
            const int count = rose->nCount;
            rose->SetState(c.kind);
            EXPECT_EQ(rose->nState, c.state);
            EXPECT_EQ(rose->nCount, c.bRestarts ? 0 : count);
        }
    });
}

TEST(RoseGardenStates, Kind5SpeedsTheScrollUpTo0_004AndKind6StopsIt) {
    InGame(2, [] {
        auto rose = BareRoseGarden();
        rose->SetState(1);
        rose->SetState(5);
        EXPECT_EQ(rose->nMode, ROSEGARDEN_SPEEDING_UP);
        rose->Update();
        // Speeding up adds 0.00002 per update: 100 updates give 0.002, and 200 reach the cap of
        // 0.004.
        EXPECT_FLOAT_EQ(rose->fScrollSpeed, 0.00002f);
        Step(*rose, 99);
        EXPECT_NEAR(rose->fScrollSpeed, 0.002f, 1e-6f);
        Step(*rose, 150);
        EXPECT_EQ(rose->fScrollSpeed, 0.004f);
        rose->SetState(6);
        EXPECT_EQ(rose->nMode, ROSEGARDEN_STOPPED);
        // Kind 6 zeroes the speed at once, and later updates leave it at 0.
        EXPECT_EQ(rose->fScrollSpeed, 0.0f);
        Step(*rose, 10);
        EXPECT_EQ(rose->fScrollSpeed, 0.0f);
    });
}

TEST(RoseGardenDrawing, AWallOf6By8TilesScrollingAsItIsDrawn) {
    std::unique_ptr<CRoseGarden> rose;
    RecordingModel* tile = nullptr;
    std::vector<size_t> renders;
    std::vector<float> scrolls;
    // Frame 1 off; frames 2-3 shown and scrolling at level 2; frame 4 at level 0; frame 5 at level 1.
    RunFrames(
        5,
        [&](int frame) {
            if (frame == 1) {
                tile = new RecordingModel;
                // The garden draws the recording tile.
                rose = std::make_unique<CRoseGarden>(tile, MakeTestTint);
            }
            if (frame == 2) {
                rose->SetState(1);
                // A large speed makes each frame's scroll step easy to see.
                rose->fScrollSpeed = 0.5f;
                rose->fBrightness = 0.75f;
            }
            g_pApp->nEffectLevel = frame == 4 ? 0 : frame == 5 ? 1 : 2;
        },
        [&](int) {
            tile->renders.clear();
            rose->Draw();
            renders.push_back(tile->renders.size());
            scrolls.push_back(rose->fScroll);
            if (tile->renders.empty()) return;
            ASSERT_EQ(tile->renders.size(), 48u);
            size_t k = 0;
            // 6 columns at x = −30.5 … 19.5 in steps of 10, by 8 rows at y = −48.5 … 35.5 in steps
            // of 12, 48 tiles in all, in that order.
            for (int i = 0; i <= 50; i += 10)
                for (int j = 0; j <= 84; j += 12) {
                    const Placement& p = tile->renders[k++];
                    EXPECT_EQ(p.position.x, i - 30.5f);
                    EXPECT_EQ(p.position.y, j - 48.5f);
                    EXPECT_EQ(p.position.z, 0.0f);
                    // Every tile gets the same V scroll, the garden's scroll times this factor.
                    EXPECT_FLOAT_EQ(p.scrollV, rose->fScroll * 0.58823526f);
                    // Red diffuse follows the brightness, and ambient is 0.
                    EXPECT_EQ(p.diffuse[0], 0.75f);
                    EXPECT_EQ(p.ambient, 0.0f);
                }
            EXPECT_EQ(g_pApp->pCamera->fFar, 1000.0f);
        },
        [&] { rose.reset(); });
    // Frame 1 is off and frame 4 is at level 0, so neither draws a tile.
    EXPECT_EQ(renders, (std::vector<size_t>{0, 48, 48, 0, 48}));
    // The scroll moves only when drawn.
    EXPECT_EQ(scrolls, (std::vector<float>{1024.0f, 1023.5f, 1023.0f, 1023.0f, 1022.5f}));
}

TEST(RoseGardenData, TheGameDataBuildsTheTileAndTheDestructorReleasesItAndOnlyLetsGoOfTheTint) {
    std::unique_ptr<CRoseGarden> rose;
    size_t draws = 0;
    RunFrames(
        1,
        [&](int) {
            // This constructor loads the tile from the game data and takes only the tint maker.
            rose = std::make_unique<CRoseGarden>(MakeTestTint);
            ExpectOwnPicture(rose->pTile);
            EXPECT_EQ(rose->pTile->GetMeshCount(), 1);
            rose->SetState(1);
        },
        [&](int) {
            const size_t before = SceneryScene::Device()->DrawCount();
            rose->Draw();
            draws = SceneryScene::Device()->DrawCount() - before;
        },
        [&] {
            ASSERT_EQ(g_tints.size(), 1u);
            TestTint* tint = g_tints[0];
            // Releasing the garden drops one reference from its tile, while the tint stays alive
            // and registered.
            ExpectReleases(rose, rose->pTile);
            EXPECT_FALSE(tint->bVanished);
            EXPECT_TRUE(InEffectGroup(tint));
        });
    // The tiles out of the camera's view are culled; the rest reach the device.
    EXPECT_GE(draws, 1u);
}

// ---------------------------------------------------------------------------
// Ball

TEST(BallStates, FadesInOverAbout333UpdatesAndOutOverAbout60) {
    // No model: only the state machine is used.
    CBallScenery ball(nullptr);
    EXPECT_EQ(ball.nState, BALL_OFF);
    // Kind 2 does nothing while off.
    ball.SetState(2); // off: nothing
    EXPECT_EQ(ball.nState, BALL_OFF);
    ball.SetState(1);
    EXPECT_EQ(ball.nState, BALL_SHOWN);
    ball.Update();
    // Brightness rises 0.003 per update. After 333 updates it is 0.999, and the 334th clamps it to
    // 1.
    EXPECT_FLOAT_EQ(ball.fBrightness, 0.003f);
    Step(ball, 332);
    EXPECT_LT(ball.fBrightness, 1.0f);
    ball.Update(); // 334
    EXPECT_EQ(ball.fBrightness, 1.0f);
    Step(ball, 100);
    EXPECT_EQ(ball.nState, BALL_SHOWN);
    EXPECT_EQ(ball.fBrightness, 1.0f);
    ball.SetState(1); // on: nothing
    // The count keeps running while shown (334 + 100 = 434), and a repeated kind 1 leaves it
    // alone.
    EXPECT_EQ(ball.nCount, 434);

    ball.SetState(2);
    EXPECT_EQ(ball.nState, BALL_FADING_OUT);
    Step(ball, 59);
    EXPECT_EQ(ball.nState, BALL_FADING_OUT);
    EXPECT_GT(ball.fBrightness, 0.0f);
    Step(ball, 2);
    // After 61 updates of fading out the ball is off, with count and brightness both 0.
    EXPECT_EQ(ball.nState, BALL_OFF);
    EXPECT_EQ(ball.nCount, 0);
    EXPECT_EQ(ball.fBrightness, 0.0f);

    ball.SetState(1);
    Step(ball, 10);
    // Kind 0 switches off at once, and kind 7 does nothing.
    ball.SetState(0);
    EXPECT_EQ(ball.nState, BALL_OFF);
    EXPECT_EQ(ball.fBrightness, 0.0f);
    ball.SetState(7);
    EXPECT_EQ(ball.nState, BALL_OFF);
}

TEST(BallDrawing, OneTurningMeshUnderThreeTurningColouredLights) {
    std::unique_ptr<CBallScenery> ball;
    RecordingModel* model = nullptr;
    std::vector<size_t> renders;
    std::vector<int> yaws;
    RunFrames(
        4,
        [&](int frame) {
            if (frame == 1) {
                model = new RecordingModel;
                ball = std::make_unique<CBallScenery>(model);
            }
            if (frame == 2) ball->SetState(1);
            // Frame 3 runs at level 0, where the ball draws nothing.
            g_pApp->nEffectLevel = frame == 3 ? 0 : 1;
            // The ball is not in the object manager, so the test updates it itself each frame.
            ball->Update();
        },
        [&](int) {
            model->renders.clear();
            ball->Draw();
            renders.push_back(model->renders.size());
            yaws.push_back(ball->nYaw);
            if (model->renders.empty()) return;
            const float b = ball->fBrightness;
            struct Light {
                int index;
                float r, g, b;
            };
            // Each light is full in one channel and 0.2 in the other two, all scaled by
            // brightness.
            for (const Light& l : {Light{0, b, 0.2f * b, 0.2f * b}, Light{1, 0.2f * b, b, 0.2f * b},
                                   Light{2, 0.2f * b, 0.2f * b, b}}) {
                float r = -1, g = -1, bl = -1;
                GetLightDiffuse(l.index, &r, &g, &bl);
                EXPECT_FLOAT_EQ(r, l.r) << l.index;
                EXPECT_FLOAT_EQ(g, l.g) << l.index;
                EXPECT_FLOAT_EQ(bl, l.b) << l.index;
            }
            CVector3 d;
            GetLightDirection(2, &d);
            EXPECT_FLOAT_EQ(d.y, SinAngle(ball->nLightAngle3));
            // The third light's angle is always twice the first light's.
            EXPECT_EQ(ball->nLightAngle1 * 2, ball->nLightAngle3);
            EXPECT_EQ(model->renders[0].position.x, 0.0f);
            EXPECT_EQ(model->renders[0].ambient, 0.1f);
            // The ball sets the camera 30 units back along z.
            EXPECT_EQ(g_pApp->pCamera->position.z, -30.0f);
        },
        [&] { ball.reset(); });
    EXPECT_EQ(renders, (std::vector<size_t>{0, 1, 0, 1}));
    // The yaw rises by 128 only on frames where the ball draws: it stays at 0 while off and at 128
    // on the level-0 frame.
    EXPECT_EQ(yaws, (std::vector<int>{0, 128, 128, 256}));
}

TEST(BallData, TheGameDataBuildsTheMeshAndTheDestructorBlackensItsExtraLights) {
    std::unique_ptr<CBallScenery> ball;
    size_t draws = 0;
    RunFrames(
        1,
        [&](int) {
            ball = std::make_unique<CBallScenery>();
            ExpectOwnPicture(ball->pModel);
            ball->SetState(1);
            Step(*ball, 100);
        },
        [&](int) {
            const size_t before = SceneryScene::Device()->DrawCount();
            ball->Draw();
            draws = SceneryScene::Device()->DrawCount() - before;
        },
        [&] {
            float r = 0, g = 0, b = 0;
            GetLightDiffuse(1, &r, &g, &b);
            // Light 1 has green while the ball is shown.
            EXPECT_GT(g, 0.0f);
            ExpectReleases(ball, ball->pModel);
            for (int light : {1, 2}) {
                float lr = -1, lg = -1, lb = -1;
                GetLightDiffuse(light, &lr, &lg, &lb);
                // After destruction lights 1 and 2 sum to 0, that is, they are black.
                EXPECT_EQ(lr + lg + lb, 0.0f) << light;
            }
        });
    EXPECT_GE(draws, 1u);
}

} // namespace
