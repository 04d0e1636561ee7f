// The effect objects: how each moves, fades and dies, frame by frame, and
// what the first frames draw.
#include "game/play/effects.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// An object to follow.
struct Target : CGameObj {
    Target(float x, float y) {
        fX = x;
        fY = y;
    }
    void Update() override {}
    void Draw() override {}
};

// Updates until the object dies; the number of the update it died on, or 0
// when it still lives after `limit` updates.
int UpdatesToDeath(CGameObj& o, int limit) {
    for (int i = 1; i <= limit; ++i) {
        o.Update();
        if (!o.bValid) return i;
    }
    return 0;
}

// --- CParticle ---

TEST(Particle, AlphaStartsOneStepAboveFullAndDiesWhenItReachesZero) {
    struct Case {
        int fadeFrames;
        int step;
        int start;
        int diesOn;
    };
    const Case cases[] = {
        {30, 8, 263, 33},  // 7 left after 32 updates
        {64, 3, 258, 86},  // exactly 0 on the 86th
        {10, 25, 280, 12}, // 5 left after 11
        {1, 255, 510, 2},  {255, 1, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fade frames " + std::to_string(c.fadeFrames));
        CParticle p(0, 0, 0, 0, 163, c.fadeFrames, 1.0f, 0.0f, 1.0f, false, 3);
        EXPECT_EQ(p.nAlphaStep, c.step);
        EXPECT_EQ(p.nAlpha, c.start);
        p.Update();
        EXPECT_EQ(p.nAlpha, 255); // the first frame drawn is fully opaque
        EXPECT_TRUE(p.bValid);
        EXPECT_EQ(UpdatesToDeath(p, 1000) + 1, c.diesOn);
    }
}

TEST(Particle, FrictionSlowsTheVelocityAfterEachMove) {
    struct Case {
        float friction;
        float x[3]; // after updates 1-3, from 0 at 10 a frame
        float vx[3];
    };
    const Case cases[] = {
        {1.0f, {10.0f, 20.0f, 30.0f}, {10.0f, 10.0f, 10.0f}},
        {0.95f, {10.0f, 19.5f, 28.525f}, {9.5f, 9.025f, 8.57375f}},
        {0.5f, {10.0f, 15.0f, 17.5f}, {5.0f, 2.5f, 1.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.friction);
        CParticle p(0, 100, 10, -4, 163, 30, 1.0f, 0.25f, c.friction, true, 3);
        for (int i = 0; i < 3; ++i) {
            p.Update();
            EXPECT_FLOAT_EQ(p.fX, c.x[i]);
            EXPECT_FLOAT_EQ(p.fVX, c.vx[i]);
            // y moves by the same rule with its own velocity.
            EXPECT_FLOAT_EQ(p.fVY, -4 * c.vx[i] / 10);
            EXPECT_FLOAT_EQ(p.fScale, 1.0f + 0.25f * static_cast<float>(i + 1));
        }
    }
}

TEST(Particle, SpinParticleTurnsByItsSpinEveryUpdate) {
    CSpinParticle p(0, 0, 1, 0, 163, 30, 1.0f, 0.0f, 1.0f, 1000, 300, true, 3, 0x1FF, 0x80, 0x40);
    EXPECT_EQ(p.nAngle, 1000);
    p.Update();
    p.Update();
    EXPECT_EQ(p.nAngle, 1600);
    EXPECT_EQ(p.nAlpha, 255 - 8);
    EXPECT_FLOAT_EQ(p.fX, 2.0f);
}

// --- CDebris ---

void SetUpDebris(CDebris& d, float depth, float depthStep, int life) {
    d.nSeq = 163;
    d.fCentreX = 320;
    d.fCentreY = 240;
    d.fRadius = 10;
    d.fRadiusStep = 2;
    d.nOrbitAngle = 0;
    d.nSpin = 100;
    d.nLife = life;
    d.fDepth = depth;
    d.fDepthStep = depthStep;
}

TEST(Debris, DiesOnceItComesNearerThanDepth5) {
    // 5.5 - 2.0 x 0.94 = 3.62: dead on the first update, held at 5.
    CDebris close;
    SetUpDebris(close, 5.5f, -2.0f, 100);
    close.Update();
    EXPECT_FALSE(close.bValid);
    EXPECT_EQ(close.fDepth, 5.0f);

    // From 100 at -2.0 with the step shrinking 6 % an update it never gets
    // nearer than about 69: it lives until its life runs out.
    CDebris far;
    SetUpDebris(far, 100.0f, -2.0f, 40);
    EXPECT_EQ(UpdatesToDeath(far, 1000), 40);
    EXPECT_GT(far.fDepth, 60.0f);
}

TEST(Debris, OrbitsByASpinThatDecaysOnePercentTruncated) {
    CDebris d;
    SetUpDebris(d, 100.0f, 0.0f, 100);
    d.Update();
    EXPECT_EQ(d.nOrbitAngle, 100);
    EXPECT_EQ(d.nSpin, 99);
    EXPECT_FLOAT_EQ(d.fRadius, 12.0f);
    d.Update();
    EXPECT_EQ(d.nOrbitAngle, 199);
    EXPECT_EQ(d.nSpin, 98); // 99 x 0.99 = 98.01
    EXPECT_EQ(d.nLife, 98);
    EXPECT_EQ(d.fDepth, 100.0f);
}

// --- CFadeSprite ---

TEST(FadeSprite, Step80Hold30ShowsOnTheFourthUpdateHolds30AndFadesOverFourMore) {
    // With the stop flag the sprite moves only while fading (and on the
    // update that kills it); without it on every update.
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        CFadeSprite s(0, 0, 1.0f, 0.5f, 351, 30, 1.0f, 80, false, 6, stop);
        EXPECT_EQ(s.nAlpha, 0);
        const int alphas[] = {80, 160, 240, 255};
        for (int a : alphas) {
            s.Update();
            EXPECT_EQ(s.nAlpha, a);
        }
        EXPECT_EQ(s.nHold, 29); // the fourth update is the first held one
        for (int i = 0; i < 28; ++i)
            s.Update();
        EXPECT_FALSE(s.bVanishing);
        s.Update(); // the 30th held update
        EXPECT_EQ(s.nHold, 0);
        EXPECT_TRUE(s.bVanishing);
        EXPECT_EQ(s.nAlpha, 255);
        const int fading[] = {175, 95, 15};
        for (int a : fading) {
            s.Update();
            EXPECT_EQ(s.nAlpha, a);
            EXPECT_TRUE(s.bValid);
        }
        s.Update(); // 37th in all
        EXPECT_FALSE(s.bValid);
        EXPECT_FLOAT_EQ(s.fX, stop ? 7.0f : 37.0f);
        EXPECT_FLOAT_EQ(s.fY, stop ? 3.5f : 18.5f);
    }
}

TEST(FadeSprite, HoldZeroStaysUntilVanishThenFadesByItsStep) {
    CFadeSprite s(10, 10, 0, 0, 351, 0, 1.0f, 255, false, 6, false);
    EXPECT_EQ(UpdatesToDeath(s, 5000), 0);
    EXPECT_EQ(s.nAlpha, 255);
    EXPECT_FALSE(s.bVanishing);
    s.Vanish();
    EXPECT_TRUE(s.bValid);
    s.Update();
    EXPECT_FALSE(s.bValid); // 255 - 255 = 0
}

// --- CFollowParticle ---

FollowParticleParams FollowParams(const CHandle<CObj>& target) {
    FollowParticleParams p;
    p.hTarget = target;
    p.nSequence = 163;
    p.nFadeFrames = 100; // step 2, from 257
    p.fScale = 1.0f;
    p.fScaleStep = 0.1f;
    p.nAngle = 0;
    p.nSpin = 50;
    p.bAdditive = true;
    p.nLayer = 4;
    return p;
}

TEST(FollowParticle, FollowsItsTargetAndFadesAt20AFrameWhereTheTargetDied) {
    auto* target = new Target(100, 50);
    CHandle<CObj> hTarget(target);
    CFollowParticle p(FollowParams(hTarget));
    EXPECT_EQ(p.fX, 100.0f); // placed on the target at once
    EXPECT_EQ(p.fY, 50.0f);
    EXPECT_EQ(p.nAlpha, 257);

    target->fX = 120;
    target->fY = 60;
    p.Update();
    EXPECT_EQ(p.fX, 120.0f);
    EXPECT_EQ(p.fY, 60.0f);
    EXPECT_EQ(p.nAlpha, 255);
    EXPECT_EQ(p.nAngle, 50);

    target->Kill();
    target->fX = 300; // a dead object stays readable through the handle
    p.Update();       // notices the death: vanishing, still this update's fade step
    EXPECT_TRUE(p.bVanishing);
    EXPECT_TRUE(p.bValid);
    EXPECT_EQ(p.fX, 120.0f);
    EXPECT_EQ(p.nAlpha, 253);

    const float scale = p.fScale;
    const int angle = p.nAngle;
    int updates = 0;
    for (int expected = 233; expected >= 1; expected -= 20) {
        p.Update();
        ++updates;
        EXPECT_EQ(p.nAlpha, expected);
        EXPECT_TRUE(p.bValid);
    }
    p.Update(); // 13 - 20 is below 1
    EXPECT_FALSE(p.bValid);
    EXPECT_EQ(updates, 12);
    // Fading, it neither moves, grows nor turns.
    EXPECT_EQ(p.fX, 120.0f);
    EXPECT_EQ(p.fScale, scale);
    EXPECT_EQ(p.nAngle, angle);
    // Its Kill let go of the target.
    EXPECT_EQ(p.hTarget.pObject, nullptr);
}

TEST(FollowParticle, WithoutALiveTargetItIsDeadAtOnce) {
    auto* target = new Target(100, 50);
    CHandle<CObj> dead(target);
    target->Kill();
    const CHandle<CObj> targets[] = {CHandle<CObj>(), dead};
    const int references = dead.pBody->nRefCount;
    for (const CHandle<CObj>& h : targets) {
        CFollowParticle p(FollowParams(h));
        EXPECT_FALSE(p.bValid);
        EXPECT_EQ(p.hTarget.pObject, nullptr);
        EXPECT_EQ(p.fX, -500.0f);
        EXPECT_EQ(p.fY, -500.0f);
    }
    EXPECT_EQ(dead.pBody->nRefCount, references);
}

TEST(FollowParticle, AZeroFadeStepFollowsForeverAndVanishFadesItOut) {
    auto* target = new Target(5, 6);
    CHandle<CObj> hTarget(target);
    FollowParticleParams params = FollowParams(hTarget);
    params.nFadeFrames = 1000; // 255 / 1000 = 0
    CFollowParticle p(params);
    EXPECT_EQ(UpdatesToDeath(p, 2000), 0);
    EXPECT_EQ(p.nAlpha, 255);
    p.Vanish();
    EXPECT_EQ(UpdatesToDeath(p, 100), 13);
}

// --- What the first frames draw, with the game's sprites ---

// One scene that loads the system sheet and runs a check between its
// BeginRender and its sprite Render.
class DrawScene : public CGameScene {
public:
    std::function<void()> check;
    void Init() override {
        g_pApp->spriteManager.LoadSpriteTable(0, "data\\sprite.qim", "system", true, "data\\system.spd");
    }
    void Update() override { RequestExit(); }
    void Draw() override {
        if (BeginRender()) {
            check();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
};

void RunDrawCheck(std::function<void()> check) {
    harness::Options options;
    bool ran = false;
    options.makeFactory = [&] {
        struct F : CGameSceneFactory {
            std::function<void()> check;
            CGameScene* Create(int id) override {
                if (id != SCENE_LOGO) return nullptr;
                auto* s = new DrawScene;
                s->check = check;
                return s;
            }
        };
        auto* f = new F;
        f->check = [&] {
            check();
            ran = true;
        };
        return f;
    };
    harness::Run(options);
    EXPECT_TRUE(ran);
}

// The colours of the vertices the frame put into one batch of table 0.
std::vector<std::uint32_t> BatchColours(int layer, bool additive) {
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, 0, additive);
    std::vector<std::uint32_t> out;
    for (int i = 0; i < b.GetCount(); ++i)
        out.push_back(b.GetVertices()[i].colour);
    return out;
}

TEST(EffectDrawing, FirstFramesDrawOnTheirLayerWithTheirAlpha) {
    RunDrawCheck([] {
        ASSERT_TRUE(g_pApp->spriteManager.IsSpriteTableLoaded(0));

        CParticle particle(100, 100, 0, 0, 163, 30, 1.0f, 0.0f, 1.0f, true, 3);
        particle.Update();
        particle.Draw();
        EXPECT_EQ(BatchColours(3, true), std::vector<std::uint32_t>(6, 0xFFFFFFFFu));

        CFadeSprite fade(200, 200, 0, 0, 163, 30, 1.0f, 80, false, 5, true);
        fade.Update();
        fade.Draw();
        EXPECT_EQ(BatchColours(5, false), std::vector<std::uint32_t>(6, 0x50FFFFFFu));

        CDebris debris;
        SetUpDebris(debris, 50.0f, 0.0f, 40);
        debris.nSpin = 0;
        debris.fRadiusStep = 0;
        debris.Update();
        debris.Draw();
        // 39 left: alpha (39 mod 32) x 8; at depth 50 the orbit is doubled.
        EXPECT_EQ(BatchColours(4, true), std::vector<std::uint32_t>(6, 0x38E6E6FFu));
        EXPECT_FLOAT_EQ(debris.fX, 320.0f + 20.0f);
        EXPECT_FLOAT_EQ(debris.fY, 240.0f);
    });
}

} // namespace
