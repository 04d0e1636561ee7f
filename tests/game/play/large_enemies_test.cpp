// The large enemies and their guns, frame by frame in the running game: the
// quartet's volleys and sway, the car's timeline, rings and wander bullets,
// the winged enemy's guns, and how each is hit and dies.
#include "game/play/large_enemies.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the player: something to aim at.
struct Target : CGameObj {
    Target(float x, float y) {
        fX = x;
        fY = y;
    }
    // With empty Update and Draw the target stays exactly where it was placed for the whole test,
    // so aim checks can use the coordinates it was built with.
    void Update() override {}
    void Draw() override {}
};

// Runs the body once inside a running game with the common sprite tables loaded.
void RunInGame(std::function<void()> body) {
    // A false result from the harness fails the test here, separately from any failures the body
    // reports through its own expectations.
    EXPECT_TRUE(harness::RunOnce(std::move(body)));
}

// One frame of play: every group updated, swept and drawn.
void Step() {
    // The order matters: objects killed during the updates are swept before drawing, so a dead
    // object is never drawn. If BeginRender fails, the frame still counts for play and only the
    // drawing is skipped.
    CObjManager& objects = g_pApp->objManager;
    objects.UpdateAll();
    objects.Sweep();
    if (BeginRender()) {
        objects.DrawAll();
        g_pApp->spriteManager.Render();
        EndRender();
    }
}

void PlacePlayer(float x, float y) {
    // Each call replaces the handle with a fresh Target, so a test can move the player by calling
    // this again.
    g_hPlayer = CHandle<CGameObj>(new Target(x, y));
}

// Whether the effect was requested since the last look, and with force; the request is then dropped.
struct SoundRequest {
    bool bRequested = false;
    bool bForce = false;
};
SoundRequest TakeSound(int id) {
    // GetSlot returns a const reference, so the flags are cast writable here in order to clear
    // them.
    auto& slot = const_cast<CSoundSlot&>(g_pApp->soundManager.GetSlot(id));
    SoundRequest r{slot.bRequest, slot.bForce};
    // Clearing both flags means the next call reports only requests made after this one. Tests
    // therefore call TakeSound once before a loop to throw away older requests.
    slot.bRequest = false;
    slot.bForce = false;
    return r;
}

template <class T> std::vector<T*> InGroup(int group) {
    std::vector<T*> out;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (auto* o = dynamic_cast<T*>(h.Get()); o && o->bValid) out.push_back(o);
    return out;
}

int CountGroup(int group) {
    int n = 0;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (h.Get()->bValid) ++n;
    return n;
}

// Empties a group, so that the next frames show only what is new.
void ClearGroup(int group) {
    // KillGroup only marks the objects. The sweep right after removes them, so the group is empty
    // at once and not only after the next frame.
    g_pApp->objManager.KillGroup(group);
    g_pApp->objManager.Sweep();
}

template <class T> T* Add(T* object, int group = GROUP_ENEMY) {
    // Returns the same pointer, so a test can add an object and keep working with it in one
    // expression.
    g_pApp->objManager.AddObject(object, group);
    return object;
}

// A player shot in its group (not updated: it keeps its first damage).
std::unique_ptr<CPlayerShot> MakeShot() {
    // The shot is owned by the test and never added to the manager, so it never moves or expires.
    // Setting nGroup by hand makes OnHit treat it as a player shot.
    auto shot = std::make_unique<CPlayerShot>(320.0f, 400.0f, 0.0f);
    shot->nGroup = GROUP_PLAYER_SHOT;
    return shot;
}

// Runs one frame with the enemy bullets of earlier frames removed first: what
// is in group 3 afterwards was fired in this frame.
template <class T = CBullet> std::vector<T*> StepFresh() {
    // Clearing first is what makes the returned list mean "fired this frame". Bullets from earlier
    // frames would otherwise be counted again.
    ClearGroup(GROUP_ENEMY_BULLET);
    Step();
    return InGroup<T>(GROUP_ENEMY_BULLET);
}

// Removes the effects of earlier frames but leaves a life gauge.
void ClearEffects() {
    for (auto& h : g_pApp->objManager.GetGroup(GROUP_EFFECT))
        if (!dynamic_cast<CLifeGauge*>(h.Get())) h.Get()->Kill();
    g_pApp->objManager.Sweep();
}

CHandle<CObj> Keep(CObj* o) {
    // Tests hold the returned handle for as long as they read the object through a raw pointer,
    // including after it has been killed and swept.
    return g_pApp->objManager.FindHandle(o);
}

// --- Quartet ---

TEST(QuartetEnemy, FiresFansAndBandsInCyclesOf210TheOddOnesLater) {
    struct Volley {
        int frame;
        int bullets;
    };
    struct Case {
        int index;
        std::vector<Volley> volleys; // update numbers from 0 up to 420
    };
    // The odd ones start with a 15-frame wait, which runs out on their 14th update.
    const Case cases[] = {
        {0, {{180, 18}, {210, 12}, {240, 18}, {270, 12}, {390, 18}, {420, 12}}},
        {1, {{194, 18}, {224, 12}, {254, 18}, {284, 12}, {404, 18}}},
        {2, {{180, 18}, {210, 12}, {240, 18}, {270, 12}, {390, 18}, {420, 12}}},
        {3, {{194, 18}, {224, 12}, {254, 18}, {284, 12}, {404, 18}}},
    };
    RunInGame([&] {
        PlacePlayer(320, 400);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.index);
            // The arguments are the start (320, -20), the post (200, 120) and the index. The glide
            // test below checks that x closes a gap of 120 and y a gap of 140.
            auto* q = Add(new CQuartetEnemy(320, -20, 200, 120, c.index));
            CHandle<CObj> keep = Keep(q);
            EXPECT_EQ(q->nHP, 350);
            std::vector<Volley> seen;
            // Drops any request for sound 19 made while setting up.
            TakeSound(19);
            for (int t = 0; t <= 420; ++t) {
                std::vector<CBullet*> fresh = StepFresh();
                const SoundRequest sound = TakeSound(19);
                // The sound must be requested in exactly the frames that produce bullets, and in
                // no other frame.
                EXPECT_EQ(sound.bRequested, !fresh.empty()) << t;
                if (fresh.empty()) continue;
                EXPECT_TRUE(sound.bForce);
                seen.push_back({t, static_cast<int>(fresh.size())});
                std::vector<int> offsets;
                for (CBullet* b : fresh) {
                    // Each member of the quartet fires its own sequence, 299 plus its index.
                    EXPECT_EQ(b->nSeq, 299 + c.index);
                    EXPECT_FLOAT_EQ(b->fSpeed, 2.0f);
                    // Offsets are measured from nAngle2, the direction this volley was given, so
                    // the pattern can be checked whichever way the volley points.
                    offsets.push_back(b->nHeading - q->nAngle2);
                }
                // Each volley takes its own downward direction.
                EXPECT_GE(q->nAngle2, 4096);
                // A full turn is 65536 and 16384 points straight down. The range 4096 to 28672 is
                // therefore down plus or minus 12288, which is within 67.5 degrees of vertical.
                EXPECT_LT(q->nAngle2, 4096 + 24576);
                std::sort(offsets.begin(), offsets.end());
                std::vector<int> expected;
                if (fresh.size() == 18) {
                    // An 18-bullet fan is three groups, centred on -4000, 0 and 4000. Each group
                    // has pairs at ±150, ±450 and ±750; for example, the group at 0 gives -750,
                    // -450, -150, 150, 450 and 750.
                    for (int o : {-4000, 0, 4000})
                        for (int k = 0; k < 3; ++k) {
                            expected.push_back(o - 150 - 300 * k);
                            expected.push_back(o + 150 + 300 * k);
                        }
                } else {
                    // A 12-bullet band has six bullets on each side, 1250 to 2750 from the centre
                    // in steps of 300. No bullet goes within 1250 of the centre.
                    expected = {1250, 1550, 1850, 2150, 2450, 2750, -1250, -1550, -1850, -2150, -2450, -2750};
                }
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(offsets, expected) << t;
            }
            // For the even ones, 180 + 210 = 390, so the cycle restarts inside the window. The odd
            // ones lose their last band because it would come at 404 + 30 = 434, after frame 420.
            ASSERT_EQ(seen.size(), c.volleys.size());
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].frame, c.volleys[i].frame);
                EXPECT_EQ(seen[i].bullets, c.volleys[i].bullets);
            }
            // Kill, sweep and clear effects, so the next index starts with no quartet and no
            // leftover effects.
            q->Kill();
            Step();
            ClearGroup(GROUP_EFFECT);
        }
    });
}

TEST(QuartetEnemy, GlidesToItsPostThenSwaysAndTiltsTheOddOnesMirrored) {
    RunInGame([] {
        PlacePlayer(320, 400);
        auto* even = Add(new CQuartetEnemy(320, -20, 200, 120, 0));
        auto* odd = Add(new CQuartetEnemy(320, -20, 200, 120, 1));
        CHandle<CObj> keepEven = Keep(even), keepOdd = Keep(odd);
        for (int t = 0; t < 40; ++t)
            Step();
        // 5 % of the gap a frame for 40 frames: about an eighth of it is left.
        const float left = std::pow(0.95f, 40.0f);
        EXPECT_NEAR(even->fX, 200 + 120 * left, 0.01f);
        EXPECT_NEAR(even->fY, 120 - 140 * left, 0.01f);
        // Both members start from the same place with the same post, so they glide identically
        // before the sway begins.
        EXPECT_FLOAT_EQ(odd->fX, even->fX);
        const float x0 = even->fX, y0 = even->fY;
        float maxSway = 0;
        // From here on, x swings about the spot where the glide ended (x0). The odd member mirrors
        // the even one around that spot, y stays fixed and the tilt mirrors too.
        for (int t = 40; t < 40 + 328; ++t) {
            Step();
            ASSERT_NEAR(odd->fX - x0, -(even->fX - x0), 1e-3f) << t;
            ASSERT_EQ(even->fY, y0);
            // The tilt stays within 2048 either way, which is about 11 degrees at 65536 per turn.
            ASSERT_LE(std::abs(even->nAngle), 2048) << t;
            ASSERT_EQ(odd->nAngle, -even->nAngle) << t;
            maxSway = std::max(maxSway, std::abs(even->fX - x0));
        }
        // About 52 pixels either way.
        EXPECT_GT(maxSway, 40.0f);
        EXPECT_LT(maxSway, 110.0f);
        // One exhaust puff a frame each, drifting up.
        ClearGroup(GROUP_EFFECT);
        Step();
        // Exactly two particles means one puff from each of the two quartet members, and no other
        // particle in this frame.
        std::vector<CParticle*> puffs = InGroup<CParticle>(GROUP_EFFECT);
        ASSERT_EQ(puffs.size(), 2u);
        for (CParticle* p : puffs) {
            EXPECT_EQ(p->nSeq, 163);
            EXPECT_LT(p->fVY, 0.0f);
            EXPECT_EQ(p->nLayer, 2);
        }
        // Removes the volleys fired during the 368 frames of sway before the game run ends.
        ClearGroup(GROUP_ENEMY_BULLET);
    });
}

TEST(QuartetEnemy, SnipesAtAPlayerAboveY120AboutOneFrameInFour) {
    struct Case {
        float playerY;
        bool snipes;
    };
    // 119 and 120 sit on either side of the boundary: a player at y 120 is not sniped, only one
    // strictly above it.
    for (const Case& c : {Case{119, true}, Case{120, false}}) {
        SCOPED_TRACE(c.playerY);
        RunInGame([&] {
            PlacePlayer(100, c.playerY);
            // Start and post are the same point, so the enemy is already in place and only the
            // sway moves it.
            auto* q = Add(new CQuartetEnemy(320, 200, 320, 200, 0));
            CHandle<CObj> keep = Keep(q);
            int snipes = 0;
            // Before the first volley: every bullet is a snipe.
            for (int t = 0; t < 170; ++t) {
                for (CBullet* b : StepFresh()) {
                    ++snipes;
                    EXPECT_FLOAT_EQ(b->fSpeed, 6.0f);
                    EXPECT_EQ(b->nSeq, 299);
                    const int aim =
                        Atan2Angle(static_cast<int>(100 - q->fX), static_cast<int>(c.playerY - q->fY));
                    // Wraps the difference into -32768 to 32767. For example, heading 65000
                    // against an aim of 100 gives 64900, then (64900 + 65536 + 32768) % 65536 =
                    // 32132, and 32132 - 32768 = -636.
                    const int off = ((b->nHeading - aim) % 65536 + 65536 + 32768) % 65536 - 32768;
                    EXPECT_GE(off, -500 - 200); // the sway moves it a little after the aim
                    EXPECT_LT(off, 500 + 200);
                }
            }
            if (c.snipes) {
                // One frame in four over 170 frames is about 42. The bounds of 20 and 70 allow for
                // the random draw.
                EXPECT_GT(snipes, 20);
                EXPECT_LT(snipes, 70);
            } else {
                EXPECT_EQ(snipes, 0);
            }
        });
    }
}

// --- Car ---

TEST(CarEnemy, RollsDownFlashingItsLightsAndStartsItsGunsAtFrame670) {
    RunInGame([] {
        PlacePlayer(320, 460);
        auto* car = Add(new CCarEnemy);
        CHandle<CObj> keep = Keep(car);
        EXPECT_EQ(car->nHP, 1500);
        // The gauge is created along with the car and starts full at the car's 1500 HP.
        std::vector<CLifeGauge*> gauges = InGroup<CLifeGauge>(GROUP_EFFECT);
        ASSERT_EQ(gauges.size(), 1u);
        EXPECT_EQ(gauges[0], car->hGauge.Get());
        EXPECT_EQ(gauges[0]->nValue, 1500);
        EXPECT_EQ(gauges[0]->nMax, 1500);
        ASSERT_NE(car->hGunLeft.Get(), nullptr);
        ASSERT_NE(car->hGunRight.Get(), nullptr);
        // The guns belong to no group, so the manager never updates them. Only the car does.
        EXPECT_EQ(car->hGunLeft->nGroup, -1); // in no group: the car runs them

        Step();
        EXPECT_FLOAT_EQ(car->fY, -180.0f);
        // The scale follows 1 + y × 0.001 (see below). At y -180 this gives 1 - 0.18 = 0.82.
        EXPECT_NEAR(car->fScaleX, 0.82f, 1e-5f);
        EXPECT_TRUE(car->bLights);
        Step();
        // The car does not move on its first frame. From the second frame on it descends 0.5 a
        // frame.
        EXPECT_FLOAT_EQ(car->fY, -179.5f);

        // Lights and engine sounds by frame.
        std::map<int, bool> lights = {{159, true},  {160, false}, {219, false}, {220, true},
                                      {240, false}, {250, true},  {669, false}};
        TakeSound(33);
        TakeSound(34);
        std::vector<int> sound34, sound33;
        // Frames 2 to 669 cover the whole entry. In that time the car must neither fire nor leave
        // any enemy bullet.
        for (int t = 2; t < 670; ++t) {
            Step();
            if (TakeSound(34).bRequested) sound34.push_back(t);
            if (TakeSound(33).bRequested) sound33.push_back(t);
            if (auto it = lights.find(t); it != lights.end()) {
                EXPECT_EQ(car->bLights, it->second) << t;
            }
            ASSERT_FALSE(car->bFiring) << t;
            ASSERT_EQ(CountGroup(GROUP_ENEMY_BULLET), 0) << t;
        }
        EXPECT_EQ(sound34, (std::vector<int>{120, 410, 450, 490}));
        EXPECT_EQ(sound33, (std::vector<int>{310}));
        const float y = car->fY;
        EXPECT_NEAR(car->fScaleX, 1.0f + y * 0.001f, 1e-6f);

        // Frame 670 starts firing. nFireFrames counts from 1 on this same frame.
        Step(); // frame 670
        EXPECT_TRUE(car->bFiring);
        EXPECT_EQ(car->nFireFrames, 1);
        for (int t = 671; t < 700; ++t)
            ASSERT_TRUE(StepFresh<CWanderBullet>().empty()) << t;
        // Discards earlier requests so the next check sees only the ring's sound.
        TakeSound(16);
        // Frame 700: a ring of 16 from each gun, 24 pixels either side.
        std::vector<CWanderBullet*> ring = StepFresh<CWanderBullet>();
        ASSERT_EQ(ring.size(), 32u);
        EXPECT_TRUE(TakeSound(16).bForce);
        std::map<int, int> fromX;
        std::vector<int> headings;
        for (CWanderBullet* b : ring) {
            EXPECT_GE(b->nSeq, 295);
            EXPECT_LE(b->nSeq, 297);
            // Masking folds the angle into one turn, so headings can be compared as numbers from 0
            // to 65535.
            headings.push_back(b->nMoveAngle & 0xFFFF);
            // Moved once by 6 along its heading.
            const float gx = b->fX - CosAngle(b->nMoveAngle) * 6.0f;
            ++fromX[static_cast<int>(std::lround(gx - car->fX))];
        }
        EXPECT_EQ(fromX, (std::map<int, int>{{-24, 16}, {24, 16}}));
        std::sort(headings.begin(), headings.end());
        for (int k = 0; k < 16; ++k) {
            // The headings start at straight down (16384) and step by 4096, giving 16 per turn.
            // Each heading appears twice, once from each gun.
            const int h = (16384 + k * 4096) & 0xFFFF;
            EXPECT_EQ(std::count(headings.begin(), headings.end(), h), 2) << h;
        }
        // The next rings every 30 frames, all in the same orientation.
        for (int ringNo = 2; ringNo <= 5; ++ringNo) {
            for (int t = 0; t < 29; ++t)
                ASSERT_TRUE(StepFresh<CWanderBullet>().empty());
            std::vector<CWanderBullet*> next = StepFresh<CWanderBullet>();
            ASSERT_EQ(next.size(), 32u);
            std::vector<int> nextHeadings;
            for (CWanderBullet* b : next)
                nextHeadings.push_back(b->nMoveAngle & 0xFFFF);
            std::sort(nextHeadings.begin(), nextHeadings.end());
            EXPECT_EQ(nextHeadings, headings);
        }
        ClearGroup(GROUP_ENEMY_BULLET);
    });
}

TEST(CarEnemy, HitsDrainItsGaugeAndLeavingAtTheBottomTakesTheGaugeAlong) {
    RunInGame([] {
        PlacePlayer(320, 460);
        auto* car = Add(new CCarEnemy);
        CHandle<CObj> keep = Keep(car);
        // A separate handle to the gauge, so it can still be inspected after the car lets go of
        // it.
        CHandle<CObj> gauge = Keep(car->hGauge.Get());
        auto shot = MakeShot();
        car->OnHit(*shot);
        EXPECT_EQ(car->nHP, 1500 - shot->GetDamage());
        EXPECT_EQ(car->hGauge->nValue, car->nHP);
        // These three particles are the hit sparks. They are drawn 1.3 times larger.
        EXPECT_EQ(InGroup<CParticle>(GROUP_EFFECT).size(), 3u);
        for (CParticle* p : InGroup<CParticle>(GROUP_EFFECT))
            EXPECT_FLOAT_EQ(p->fScale, 1.3f);

        // Just above its last place, then one frame on.
        car->fY = static_cast<float>(g_pApp->nFieldBottom + car->nElemHeight) - 0.25f;
        car->fSpeed = 0.5f;
        Step();
        EXPECT_FALSE(car->bValid);
        // Leaving releases the gauge handle and sets the gauge vanishing, the same as on death
        // (see below). Leaving drops no medals.
        EXPECT_EQ(car->hGauge.Get(), nullptr);
        auto* g = static_cast<CLifeGauge*>(gauge.Get());
        EXPECT_TRUE(g->bVanishing);
        EXPECT_EQ(CountGroup(GROUP_ITEM), 0);
    });
}

// --- Wander bullet ---

TEST(WanderBullet, FliesOutStopsRestsThenWandersOffAtTwoPixelsAFrame) {
    RunInGame([] {
        PlacePlayer(320, 460);
        // Heading 16384 points straight down, so all the flight shows up in fY.
        auto* b = Add(new CWanderBullet(320, 100, 16384, 295), GROUP_ENEMY_BULLET);
        CHandle<CObj> keep = Keep(b);
        EXPECT_EQ(b->nZoom, 15);
        EXPECT_TRUE(b->bRotate);
        EXPECT_TRUE(b->bAdditive);
        // By the end of frame 20 the bullet has slowed to a stop about 60 pixels below its start.
        for (int t = 0; t <= 20; ++t)
            Step();
        EXPECT_NEAR(b->fSpeed, 0.0f, 1e-4f);
        EXPECT_NEAR(b->fY - 100, 60.0f, 4.0f);
        const float x = b->fX, y = b->fY;
        // It then rests in place through frame 29.
        for (int t = 21; t < 30; ++t)
            Step();
        EXPECT_NEAR(b->fX, x, 1e-3f);
        EXPECT_NEAR(b->fY, y, 1e-3f);
        // By frame 90 it moves at a steady 2 pixels a frame and has no turn left to make.
        for (int t = 30; t < 91; ++t)
            Step();
        EXPECT_NEAR(b->fSpeed, 2.0f, 1e-3f);
        EXPECT_EQ(b->nMoveAngleFrames, 0);

        // A touch by the player does not kill it; erasing breaks it into a spark.
        Target player(b->fX, b->fY);
        player.nGroup = GROUP_PLAYER;
        b->OnHit(player);
        EXPECT_TRUE(b->bValid);
        // Clears effects first, so the one spin particle found afterwards must come from erasing
        // this bullet. The spark carries the bullet's own speed of 2.
        ClearGroup(GROUP_EFFECT);
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        EXPECT_FALSE(b->bValid);
        std::vector<CSpinParticle*> sparks = InGroup<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 1u);
        EXPECT_EQ(sparks[0]->nSeq, 170);
        EXPECT_NEAR(std::hypot(sparks[0]->fVX, sparks[0]->fVY), 2.0f, 1e-3f);
    });
}

TEST(WanderBullet, EndsWithItsScriptIfItStaysInTheField) {
    RunInGame([] {
        // A wide field keeps it inside for its whole life.
        g_pApp->nFieldLeft = -100000;
        g_pApp->nFieldRight = 100000;
        g_pApp->nFieldTop = -100000;
        g_pApp->nFieldBottom = 100000;
        auto* b = Add(new CWanderBullet(320, 100, 0, 296), GROUP_ENEMY_BULLET);
        CHandle<CObj> keep = Keep(b);
        int frames = 0;
        // The 2000-frame cap stops the loop if the bullet never ends.
        while (b->bValid && frames < 2000) {
            Step();
            ++frames;
        }
        // WAIT 30, then WAIT 1000.
        EXPECT_EQ(frames, 1031);
        // Puts back the 640 × 480 field that the other tests use.
        g_pApp->nFieldLeft = g_pApp->nFieldTop = 0;
        g_pApp->nFieldRight = 640;
        g_pApp->nFieldBottom = 480;
    });
}

TEST(WanderBullet, DrawnAtOneAndAHalfTimesItsSize) {
    RunInGame([] {
        // Built on the stack and never added to a group. It is only drawn once.
        CWanderBullet b(320, 240, 0, 295);
        const CSpriteElement* e = g_pApp->spriteManager.GetElement(295, 0);
        ASSERT_NE(e, nullptr);
        const int table = g_pApp->spriteManager.GetSequence(295).TableID;
        ASSERT_TRUE(BeginRender());
        b.Draw();
        // The batch this Draw fills for the table of sequence 295.
        const VertexBatch& batch = g_pApp->spriteManager.GetBatch(5, table, true);
        // Six vertices make one sprite drawn as two triangles.
        ASSERT_EQ(batch.GetCount(), 6);
        float minX = 1e9f, maxX = -1e9f;
        for (int i = 0; i < 6; ++i) {
            minX = std::min(minX, batch.GetVertices()[i].x);
            maxX = std::max(maxX, batch.GetVertices()[i].x);
        }
        // The span of the quad is the element's width times its own scale times 1.5, within a
        // pixel.
        EXPECT_NEAR(maxX - minX, e->nWidth * e->fScaleX * 1.5f, 1.0f);
        // Render and EndRender close the frame that BeginRender opened above.
        g_pApp->spriteManager.Render();
        EndRender();
    });
}

// --- Winged enemy ---

TEST(WingedEnemy, DescendsTurnsToThePlayerSpreadsItsGunsAndLeavesAtFrame880) {
    RunInGame([] {
        PlacePlayer(500, 400);
        // The only argument is the x position. The enemy starts at y -80.
        auto* w = Add(new CWingedEnemy(320));
        CHandle<CObj> keep = Keep(w);
        EXPECT_EQ(w->nHP, 400);
        EXPECT_FLOAT_EQ(w->fY, -80.0f);
        float y = w->fY;
        for (int t = 0; t < 160; ++t) {
            Step();
            // 1.0 a frame (from the second frame) plus the bob.
            const float expectedY = y + (t == 0 ? 0.0f : 1.0f) + SinAngle(1000 * (t + 1));
            ASSERT_NEAR(w->fY, expectedY, 1e-3f) << t;
            y = w->fY;
            ASSERT_FALSE(w->bArmsOut);
        }
        // The body has turned toward the player (its picture faces down at
        // angle 0), lagging a little behind the direction, which changes as it moves.
        const int d = Atan2Angle(static_cast<int>(500 - w->fX), static_cast<int>(400 - w->fY));
        EXPECT_LT(d - 16384, -4000);
        EXPECT_NEAR(w->nAngle, d - 16384, 600);

        std::map<int, int> bySeq;
        std::vector<int> pairsAt;
        TakeSound(37);
        int spraySounds = 0;
        int frames = 160;
        // The 1000-frame cap stops the loop if the enemy never leaves.
        while (w->bValid && frames < 1000) {
            const int pairs = w->nPairs;
            for (CBullet* b : StepFresh())
                ++bySeq[b->nSeq];
            if (TakeSound(37).bRequested) ++spraySounds;
            // Records each frame in which the number of gun pairs changes. That gives five pairs,
            // one every 5 frames, from frame 160 to 180.
            if (w->nPairs != pairs) pairsAt.push_back(frames);
            ++frames;
        }
        EXPECT_EQ(frames, 881); // removed by its script's end after frame 880
        EXPECT_EQ(pairsAt, (std::vector<int>{160, 165, 170, 175, 180}));
        for (int seq = 253; seq <= 257; ++seq)
            EXPECT_EQ(bySeq[seq], 600) << seq; // two guns a pair, 300 each
        int spray = 0;
        for (int seq = 261; seq <= 264; ++seq)
            spray += bySeq[seq];
        // 210 spray bullets for 14 spray sounds works out to 15 bullets a sound.
        EXPECT_EQ(spray, 210);
        EXPECT_EQ(bySeq[264], 60);
        EXPECT_EQ(bySeq[261], 30);
        EXPECT_EQ(spraySounds, 14);
        // Leaving at the end of the script drops no medals.
        EXPECT_EQ(CountGroup(GROUP_ITEM), 0);
    });
}

TEST(WingedEnemy, HasRoomForFivePairsOfSideGunsOnly) {
    RunInGame([] {
        // On the stack and outside any group: only its commands are exercised.
        CWingedEnemy w(320);
        // Command 100 makes the centre gun. Each command 101 adds a pair of side guns until there
        // are five pairs; the last two of the seven calls add nothing.
        w.Command(100, 0, 0);
        ASSERT_NE(w.hCentre.Get(), nullptr);
        for (int i = 0; i < 7; ++i)
            w.Command(101, 0, 0);
        EXPECT_EQ(w.nPairs, 5);
        for (int n = 0; n < 5; ++n) {
            CSwingEmitter* a = w.hSide[2 * n].Get();
            CSwingEmitter* b = w.hSide[2 * n + 1].Get();
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(a->nDir, -1);
            EXPECT_EQ(b->nDir, 1);
            // The left gun turns the opposite way from the right one and mirrors it. For example,
            // pair n = 2 has bases 32768 + 1200 = 33968 and -1200.
            EXPECT_EQ(a->nBaseAngle, 600 * n + 32768);
            EXPECT_EQ(b->nBaseAngle, -600 * n);
            EXPECT_EQ(a->nBulletSeq, 253 + n);
        }
    });
}

TEST(WingedEnemy, SideGunsStreamThreeHundredBulletsAlongMirroredSwingingLines) {
    RunInGame([] {
        // The emitters are built and updated by hand. They spawn their bullets into the
        // enemy-bullet group, which is cleared first.
        CSwingEmitter left(320, 100, -1, 32768, 253), right(320, 100, 1, 0, 254);
        ClearGroup(GROUP_ENEMY_BULLET);
        TakeSound(36);
        int maxTurn = 0, minTurn = 0, turnAtMax = -1, turnAtMin = -1;
        for (int t = 0; t < 320; ++t) {
            left.Update();
            right.Update();
            ASSERT_EQ(left.nTurn, -right.nTurn) << t;
            const SoundRequest s = TakeSound(36);
            // The sound is requested on each of the first 300 updates and never forced. It stops
            // along with the stream.
            ASSERT_EQ(s.bRequested, t < 300) << t;
            ASSERT_FALSE(s.bForce);
            // The maximum is tracked only until the first negative turn, so it records the first
            // outward swing and not a later one.
            if (right.nTurn > maxTurn && turnAtMin < 0) {
                maxTurn = right.nTurn;
                turnAtMax = t;
            }
            if (right.nTurn < minTurn) {
                minTurn = right.nTurn;
                turnAtMin = t;
            }
        }
        // Age reads 300 after 320 updates.
        EXPECT_EQ(left.nAge, 300);
        // Out one way, back past the start, then forward again and still.
        EXPECT_GT(maxTurn, 0);
        EXPECT_LT(minTurn, 0);
        EXPECT_LT(turnAtMax, turnAtMin);
        EXPECT_GT(right.nTurn, minTurn);
        EXPECT_EQ(right.nTurnRate, 0);
        std::map<int, int> bySeq;
        for (CBullet* b : InGroup<CBullet>(GROUP_ENEMY_BULLET)) {
            ++bySeq[b->nSeq];
            EXPECT_FLOAT_EQ(b->fSpeed, 7.0f);
            EXPECT_TRUE(b->bRotate);
            EXPECT_TRUE(b->bAdditive);
        }
        // Exactly 300 bullets from each gun, each at speed 7.
        EXPECT_EQ(bySeq, (std::map<int, int>{{253, 300}, {254, 300}}));
        ClearGroup(GROUP_ENEMY_BULLET);
    });
}

TEST(WingedEnemy, AllWingedEnemiesShareOneFlapCounter) {
    RunInGame([] {
        CWingedEnemy a(200), b(440);
        ASSERT_TRUE(BeginRender());
        // nFlapCounter is static, so each Draw of any winged enemy advances the same counter.
        const std::uint32_t before = CWingedEnemy::nFlapCounter;
        a.Draw();
        b.Draw();
        a.Draw();
        EXPECT_EQ(CWingedEnemy::nFlapCounter - before, 3u);
        g_pApp->spriteManager.Render();
        EndRender();
    });
}

// --- Hits and deaths ---

struct LargeDeath {
    // Each case gives the death sound id, how many explosions appear and with which sequence, the
    // spark scale on a hit, and the number of medals dropped.
    const char* name;
    std::function<CEnemy*()> make;
    int sound;
    int explosions;
    int explosionSeq;
    float sparkScale;
    int medals;
};

TEST(LargeEnemies, HitsAndDeaths) {
    const LargeDeath cases[] = {
        {"quartet", [] { return new CQuartetEnemy(320, 200, 320, 200, 0); }, 7, 3, 236, 1.0f, 20},
        {"car", [] { return new CCarEnemy; }, 8, 15, 231, 1.3f, 16},
        {"winged", [] { return new CWingedEnemy(320); }, 8, 15, 231, 1.3f, 24},
    };
    RunInGame([&] {
        PlacePlayer(320, 460);
        for (const LargeDeath& c : cases) {
            SCOPED_TRACE(c.name);
            CEnemy* e = Add(c.make());
            CHandle<CObj> keep = Keep(e);
            // One step, then clearing effects (the car's gauge is kept), so only effects from the
            // hits below are counted.
            Step();
            ClearEffects();
            // Enemy bullets on screen, and a touch by the player that does nothing.
            FireBullet(0, 320, 300, 16384, 1.0f, 0);
            FireBullet(0, 320, 320, 16384, 1.0f, 0);
            Target touch(e->fX, e->fY);
            touch.nGroup = GROUP_PLAYER;
            const int hp = e->nHP;
            // A touch from the player's group must do no damage.
            e->OnHit(touch);
            EXPECT_EQ(e->nHP, hp);

            auto shot = MakeShot();
            e->OnHit(*shot);
            EXPECT_EQ(e->nHP, hp - shot->GetDamage());
            std::vector<CParticle*> sparks = InGroup<CParticle>(GROUP_EFFECT);
            ASSERT_EQ(sparks.size(), 3u);
            for (CParticle* s : sparks)
                EXPECT_FLOAT_EQ(s->fScale, c.sparkScale);
            ClearEffects();

            TakeSound(c.sound);
            // With 1 HP left, the next shot kills. The test expects nHP to read exactly 0
            // afterwards.
            e->nHP = 1;
            e->OnHit(*shot);
            EXPECT_EQ(e->nHP, 0);
            EXPECT_FALSE(e->bValid);
            EXPECT_TRUE(TakeSound(c.sound).bForce);
            std::vector<CAnimEffect*> explosions = InGroup<CAnimEffect>(GROUP_EFFECT);
            ASSERT_EQ(static_cast<int>(explosions.size()), c.explosions);
            for (CAnimEffect* x : explosions)
                EXPECT_EQ(x->nSeq, c.explosionSeq);
            EXPECT_EQ(CountGroup(GROUP_ITEM), c.medals);
            // The large death breaks every enemy bullet; the quartet's leaves them.
            const bool large = c.explosions == 15;
            // Two spin particles means one for each broken bullet.
            EXPECT_EQ(InGroup<CSpinParticle>(GROUP_EFFECT).size(), large ? 2u : 0u);
            EXPECT_EQ(CountGroup(GROUP_ENEMY_BULLET), large ? 0 : 2);
            // Only the car holds a gauge and guns. Its death releases all three handles and sets
            // the gauge vanishing.
            if (auto* car = dynamic_cast<CCarEnemy*>(e)) {
                EXPECT_EQ(car->hGauge.Get(), nullptr);
                EXPECT_EQ(car->hGunLeft.Get(), nullptr);
                EXPECT_EQ(car->hGunRight.Get(), nullptr);
                std::vector<CLifeGauge*> gauges = InGroup<CLifeGauge>(GROUP_EFFECT);
                ASSERT_EQ(gauges.size(), 1u);
                EXPECT_TRUE(gauges[0]->bVanishing);
            }
            // Clears medals, effects and bullets, and sweeps the dead enemy, before the next case.
            ClearGroup(GROUP_ITEM);
            ClearEffects();
            ClearGroup(GROUP_ENEMY_BULLET);
            Step();
        }
    });
}

TEST(CarEnemy, ItsDeathBreaksTheRingsAlreadyFiredAndNoMoreCome) {
    // The car's own death erases every enemy bullet, and its guns go with it.
    RunInGame([] {
        PlacePlayer(320, 460);
        auto* car = Add(new CCarEnemy);
        CHandle<CObj> keep = Keep(car);
        // 701 frames reach frame 700, when the first ring has just been fired.
        for (int t = 0; t <= 700; ++t)
            Step();
        EXPECT_EQ(InGroup<CWanderBullet>(GROUP_ENEMY_BULLET).size(), 32u);
        car->nHP = 1;
        auto shot = MakeShot();
        car->OnHit(*shot);
        EXPECT_FALSE(car->bValid);
        // The death removes the rings in the same call, before any further frame runs.
        EXPECT_EQ(InGroup<CWanderBullet>(GROUP_ENEMY_BULLET).size(), 0u);
        // The next ring would have come at frame 730. Sixty frames bring nothing, because the guns
        // died with the car.
        for (int t = 0; t < 60; ++t)
            Step();
        EXPECT_EQ(InGroup<CWanderBullet>(GROUP_ENEMY_BULLET).size(), 0u);
    });
}

} // namespace
