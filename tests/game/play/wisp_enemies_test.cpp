// The wisps, the loop enemies and the great wisp in the running game: fading
// in and out, when they can be hit, what they fire and when, how they move,
// how they are drawn and how they die.
#include "game/play/wisp_enemies.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/game_world.h"
#include "game/framework/sprite_def.h"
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
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using EnemyScene = harness::ObjectScene;
using EnemyFactory = harness::ObjectSceneFactory;

// Runs one harness scene: setUp builds the objects, and step is called once per frame with a
// 1-based frame number and returns whether to go on. The result's bStopped flag must be false.
void RunEnemies(std::function<void()> setUp, std::function<bool(int)> step) {
    EXPECT_FALSE(harness::RunObjects(std::move(setUp), std::move(step)).bStopped);
}

// Something to aim at, in no group.
struct Target : CGameObj {
    // Only the position and the hit kind are set. Update and Draw do nothing, so the target stays
    // where it was placed and draws nothing.
    Target(float x, float y) {
        fX = x;
        fY = y;
        nHitKind = HITKIND_NEVER;
    }
    void Update() override {}
    void Draw() override {}
};

// Replaces the global player handle with a new Target. Aimed enemies take this position as their
// aim. The script test releases the handle after each run so the next case starts clean.
void PlacePlayer(float x, float y) {
    g_hPlayer = CHandle<CGameObj>(new Target(x, y));
}

// A bullet of group 3 as the factory made it.
struct Shot {
    int nSeq;
    // Stays -1 for bullet kinds that have no heading field, so heading checks skip them.
    int nHeading;
    float fSpeed;
};

// The bullets of group 3 created since `since` (an object serial number).
std::vector<Shot> BulletsSince(std::int32_t since) {
    // Callers store CObj::PeekNextID() right after each call. The next call then sees only the
    // bullets created in between, read in group order.
    std::vector<Shot> out;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET)) {
        CObj* o = h.Get();
        if (o->nID < since) continue;
        // The casts try each known bullet class. A stretch bullet's speed is the length of its
        // velocity: (3, 4) gives 5. An unknown kind is recorded with speed 0, so a speed check on
        // it cannot pass.
        if (auto* b = dynamic_cast<CBullet*>(o))
            out.push_back({b->nSeq, b->nHeading, b->fSpeed});
        else if (auto* s = dynamic_cast<CSpinBullet*>(o))
            out.push_back({s->nSeq, s->nHeading, s->fSpeed});
        else if (auto* t = dynamic_cast<CStretchBullet*>(o))
            out.push_back({t->nSeq, -1, std::hypot(t->fVX, t->fVY)});
        else
            out.push_back({static_cast<CGameObj*>(o)->nSeq, -1, 0.0f});
    }
    return out;
}

// Counts the objects in the group whose serial is at least since and that pass pred. A since of 0
// counts the whole group.
int CountInGroup(int group, std::int32_t since, const std::function<bool(CObj*)>& pred) {
    int n = 0;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group))
        if (h.Get()->nID >= since && pred(h.Get())) ++n;
    return n;
}

// Angles compared the short way round.
int AngleDiff(int a, int b) {
    // A turn is 65536 steps. The difference is first wrapped into 0..65535, then moved into
    // -32768..32767. With a=0 and b=100, -100 wraps to 65436, which maps back to -100. With a=100
    // and b=65000 the result is +636.
    int d = (a - b) & 0xFFFF;
    return d >= 32768 ? d - 65536 : d;
}

// A wave-built wisp: placed, added, its script chosen.
template <class T> T* Made(float x, float y) {
    // The position is set before AddObject, and Command(0, 0, 0) is sent only after it, so the
    // enemy is already in GROUP_ENEMY when it gets the command.
    T* e = new T;
    e->fX = x;
    e->fY = y;
    g_pApp->objManager.AddObject(e, GROUP_ENEMY);
    e->Command(0, 0, 0);
    return e;
}

// Used for classes whose constructor takes their placement and parameters. No command is sent to
// them.
template <class T> T* Added(T* e) {
    g_pApp->objManager.AddObject(e, GROUP_ENEMY);
    return e;
}

// Heading, speed and second angle are written after Command(0, 0, 0), overwriting anything the
// command set. The first update then runs with these values.
CDriftWispEnemy* MadeDriftWisp(float x, float y, int heading, int angle2) {
    auto* e = Made<CDriftWispEnemy>(x, y);
    e->nMoveAngle = heading;
    e->fSpeed = 0.5f;
    e->nAngle2 = angle2;
    return e;
}

// --- Scripts ---

// One volley: the enemy's age when it fires, the sequence, the headings
// relative to the volley's first bullet, the speeds, and the first bullet's
// heading (-1: not checked).
struct Volley {
    int nAge;
    int nSeq;
    std::vector<int> offsets;
    // Holds one speed per bullet, in the same order as offsets, and each is compared within 1e-3.
    std::vector<float> speeds;
    int nFirstHeading = -1;
    int nFromVolley0 = -1; // the first bullet's heading relative to the first volley's; -1: not checked
};

// Records a sound slot seen with bRequest set at a given age. The defaulted == lets whole logs be
// compared, so both the order and the ages must match.
struct SoundEvent {
    int nAge;
    int nId;
    bool operator==(const SoundEvent&) const = default;
};

struct ScriptCase {
    const char* name;
    std::function<CEnemy*()> make;
    // The step stops once frame reaches this value, so the watch covers ages 0 to nFrames - 1.
    int nFrames;
    std::vector<Volley> volleys;
    std::vector<SoundEvent> sounds;
    int nFirstHittable; // age of the first update that leaves it collidable
    int nLastHittable;  // -1: still hittable at the end of the watch
    int nRemovedAt;     // age of the update its script ends on; -1: never in the watch
};

// Copies v once for each age, in the order given: Repeat({71, 91}, two) yields the same volley at
// ages 71 and 91.
std::vector<Volley> Repeat(std::initializer_list<int> ages, const Volley& v) {
    std::vector<Volley> out;
    for (int age : ages) {
        Volley copy = v;
        copy.nAge = age;
        out.push_back(copy);
    }
    return out;
}

// Volleys are compared by index with the ones observed, so the parts must be joined in firing
// order.
std::vector<Volley> Concat(std::initializer_list<std::vector<Volley>> parts) {
    std::vector<Volley> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Puts the appearance sound first, then one shot sound per age. A negative appearAge, as the loop
// and ring cases pass, leaves the appearance sound out. The order must match the log, which is
// kept by age.
std::vector<SoundEvent> Sounds(int appearAge, int appearId, std::initializer_list<int> shotAges, int shotId) {
    std::vector<SoundEvent> out;
    if (appearAge >= 0) out.push_back({appearAge, appearId});
    for (int age : shotAges)
        out.push_back({age, shotId});
    return out;
}

std::vector<ScriptCase> ScriptCases() {
    // The player far below: every aim is straight down (16384).
    const Volley two{0, 256, {0, 5460}, {2.0f, 2.0f}, 16384 - 2730};
    // The first bullet goes straight at the player (16384), and the other two go 5461 to either
    // side.
    const Volley three{0, 256, {0, -5461, 5461}, {2.0f, 2.0f, 2.0f}, 16384};
    // Four bullets a quarter turn apart. The first heading is not checked, because the cross wisp
    // starts from a random orientation.
    const Volley cross{0, 254, {0, 16384, 32768, -16384}, {2.0f, 2.0f, 2.0f, 2.0f}};
    // Six bullets on one heading at 2.0 to 4.5 in steps of 0.5, so they spread out along the line
    // as they travel.
    const Volley line{0, 255, {0, 0, 0, 0, 0, 0}, {2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f}, 16384};
    // BulletsSince gives a stretch bullet heading -1, so only its count, sequence and speed of 3.0
    // are checked.
    const Volley stretch{0, 271, {0}, {3.0f}};
    std::vector<Volley> rings;
    // Ring k fires at age 51 + 15k, with eight bullets 8192 apart at (6 + k) * 0.5. For k = 3 that
    // is age 96 at 4.5, turned 4096 from the first ring because k is odd. Even rings are checked
    // for a turn of 0.
    for (int k = 0; k < 10; ++k) {
        // Aimed once, so every ring turns from the same aim.
        Volley ring{51 + 15 * k, 271, {}, {}, -1, (k % 2) * 4096};
        for (int i = 0; i < 8; ++i) {
            ring.offsets.push_back(i * 8192);
            ring.speeds.push_back(static_cast<float>(6 + k) * 0.5f);
        }
        rings.push_back(ring);
    }
    // Five bullets 13107 apart at 1.4.
    const Volley great{0, 268, {0, 13107, 26214, 39321, 52428}, {1.4f, 1.4f, 1.4f, 1.4f, 1.4f}};
    std::vector<Volley> greatRings;
    // Two bursts of six rings, two frames apart: ages 171 to 181, then 203 to 213. Only the first
    // two rings have absolute headings checked; the first one starts at 0.
    for (int age : {171, 173, 175, 177, 179, 181, 203, 205, 207, 209, 211, 213})
        greatRings.push_back(Volley{age, 268, great.offsets, great.speeds});
    greatRings[0].nFirstHeading = 0;
    greatRings[1].nFirstHeading = 2047; // five steps of 13107 are one short of a turn, then +2048

    // The great wisp's watch of 215 frames ends just after its second burst, and its -1 hittable
    // and removal values mean it is still collidable and valid at age 214.
    return {
        // Fades in over 51 frames, three cycles of 2-, 3- and 2-way volleys,
        // fades out and is removed 642 frames after its creation.
        {"wisp", [] { return Made<CWispEnemy>(320, 200); }, 700,
         Concat({Repeat({71}, two), Repeat({91}, three), Repeat({111}, two), Repeat({251}, two),
                 Repeat({271}, three), Repeat({291}, two), Repeat({431}, two), Repeat({451}, three),
                 Repeat({471}, two)}),
         Sounds(10, 17, {71, 91, 111, 251, 271, 291, 431, 451, 471}, 16), 38, 602, 642},
        // Four crosses 20 frames apart in each of three cycles.
        {"cross wisp", [] { return Made<CCrossWispEnemy>(320, 200); }, 750,
         Repeat({71, 91, 111, 131, 271, 291, 311, 331, 471, 491, 511, 531}, cross),
         Sounds(10, 17, {71, 91, 111, 131, 271, 291, 311, 331, 471, 491, 511, 531}, 16), 38, 662, 702},
        // Five lines of six along its fixed second angle, 100 frames apart.
        {"drift wisp", [] { return MadeDriftWisp(200, 200, 0, 16384); }, 650,
         Repeat({51, 151, 251, 351, 451}, line), Sounds(10, 17, {51, 151, 251, 351, 451}, 16), 38, 562, 602},
        // Far off the field it keeps fading and ends on time, but never fires.
        {"drift wisp off the field",
         [] { return MadeDriftWisp(-100, 200, 32768, 16384); },
         650,
         {},
         Sounds(10, 17, {}, 16),
         38,
         562,
         602},
        // Three aimed stretch bullets 120 frames apart.
        {"loop", [] { return Added(new CLoopEnemy(320, 200, 16384, 0.4f)); }, 500,
         Repeat({51, 171, 291}, stretch), Sounds(-1, 0, {51, 171, 291}, 18), 38, 422, 462},
        {"loop off the field",
         [] { return Added(new CLoopEnemy(-200, 200, 32768, 0.4f)); },
         500,
         {},
         {},
         38,
         422,
         462},
        // Ten rings of eight, alternately turned by half a step, 3.0 to 7.5 pixels a frame.
        {"ring", [] { return Added(new CRingEnemy(320, 200, 16384, 0.4f)); }, 400, rings,
         Sounds(-1, 0, {51, 66, 81, 96, 111, 126, 141, 156, 171, 186}, 18), 38, 332, 372},
        // Fades in, waits 120 frames, then bursts of six five-way rings that
        // turn by 2048 after each ring; it never leaves by itself.
        {"great wisp", [] { return Added(new CGreatWispEnemy(320, 180)); }, 215, greatRings,
         Sounds(26, 17, {171, 203}, 16), 38, -1, -1},
    };
}

TEST(WispScripts, EachClassFadesFiresAndEndsOnItsFrames) {
    for (const ScriptCase& c : ScriptCases()) {
        SCOPED_TRACE(c.name);
        // The per-case state is reset at each pass through the loop, because every case is a
        // separate harness run.
        CEnemy* enemy = nullptr;
        CHandle<CObj> hold;
        std::vector<std::pair<int, std::vector<Shot>>> volleys;
        std::vector<SoundEvent> sounds;
        int firstHittable = -1, lastHittable = -1, removedAt = -1;
        std::int32_t since = 0;
        RunEnemies(
            [&] {
                PlacePlayer(320, 5000);
                enemy = c.make();
                // Holds a handle to the enemy for the whole run, alongside the raw pointer that
                // the step reads even after the enemy's script has ended.
                hold = g_pApp->objManager.FindHandle(enemy);
                // Before its first update the enemy is fully transparent.
                EXPECT_EQ(enemy->nAlpha, 0);
            },
            [&](int frame) {
                // Frames start at 1, so the first call is age 0, the numbering used in
                // ScriptCases.
                const int age = frame - 1;
                const std::vector<Shot> now = BulletsSince(since);
                // Moving the mark right after the read means each volley is charged to the age at
                // which it first appears.
                since = CObj::PeekNextID();
                if (!now.empty()) volleys.emplace_back(age, now);
                // Each of the three slots the cases use is polled every step. A slot with bRequest
                // set is logged at this age, and logs are ordered by age, then by id.
                for (int id : {16, 17, 18})
                    if (g_pApp->soundManager.GetSlot(id).bRequest) sounds.push_back({age, id});
                // firstHittable is the first age with bCollide set. lastHittable is cleared
                // whenever the enemy is collidable again, then set to the age before the first
                // step after that where it is not. A wisp collidable from age 38 through 602
                // therefore records 38 and 602.
                if (enemy->bValid) {
                    if (enemy->bCollide) {
                        if (firstHittable < 0) firstHittable = age;
                        lastHittable = -1;
                    } else if (firstHittable >= 0 && lastHittable < 0) {
                        lastHittable = age - 1;
                    }
                } else if (removedAt < 0) {
                    // Only the first age with bValid false is kept.
                    removedAt = age;
                }
                return frame < c.nFrames;
            });
        // Releases the target so the next case places a new player.
        g_hPlayer.Release();
        EXPECT_EQ(sounds, c.sounds);
        EXPECT_EQ(firstHittable, c.nFirstHittable);
        EXPECT_EQ(lastHittable, c.nLastHittable);
        EXPECT_EQ(removedAt, c.nRemovedAt);
        // A count mismatch stops this case here, before the loop indexes past the shorter list.
        ASSERT_EQ(volleys.size(), c.volleys.size());
        for (std::size_t i = 0; i < volleys.size(); ++i) {
            SCOPED_TRACE("volley " + std::to_string(i));
            const Volley& want = c.volleys[i];
            const auto& [age, shots] = volleys[i];
            EXPECT_EQ(age, want.nAge);
            ASSERT_EQ(shots.size(), want.offsets.size());
            for (std::size_t k = 0; k < shots.size(); ++k) {
                EXPECT_EQ(shots[k].nSeq, want.nSeq);
                EXPECT_NEAR(shots[k].fSpeed, want.speeds[k], 1e-3f); // stretch bullets: fixed-point tables
                if (shots[k].nHeading >= 0) {
                    // Headings are checked relative to the volley's first bullet. For the
                    // three-way volley, bullet 1 must sit -5461 from bullet 0 the short way round.
                    // Bullets reported as -1 are skipped.
                    EXPECT_EQ(AngleDiff(shots[k].nHeading, shots[0].nHeading), AngleDiff(want.offsets[k], 0));
                }
            }
            if (want.nFirstHeading >= 0) {
                EXPECT_EQ(AngleDiff(shots[0].nHeading, want.nFirstHeading), 0);
            }
            if (want.nFromVolley0 >= 0) {
                // For the rings, the first bullet is compared with the first bullet of volley 0,
                // so a ring turned by 4096 passes whatever the first aim was.
                EXPECT_EQ(AngleDiff(shots[0].nHeading, volleys[0].second[0].nHeading), want.nFromVolley0);
            }
        }
    }
}

TEST(WispScripts, CrossesTurnBy45DegreesFromARandomStart) {
    // Holds the heading of the first bullet of each volley, in firing order.
    std::vector<int> firsts;
    std::int32_t since = 0;
    RunEnemies([&] { Made<CCrossWispEnemy>(320, 200); },
               [&](int frame) {
                   const std::vector<Shot> now = BulletsSince(since);
                   since = CObj::PeekNextID();
                   if (!now.empty()) firsts.push_back(now[0].nHeading);
                   return frame < 540;
               });
    // Three cycles of four volleys, as in the cross wisp's script case. Its last volley at age 531
    // falls inside the 540 frames.
    ASSERT_EQ(firsts.size(), 12u);
    for (int cycle = 0; cycle < 3; ++cycle)
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(AngleDiff(firsts[cycle * 4 + i], firsts[cycle * 4 + i - 1]), 8192);
    // Each cycle starts from a new random orientation.
    EXPECT_NE(AngleDiff(firsts[4], firsts[3]), 8192);
}

// --- Fading and hits ---

TEST(WispHits, AShotOverlappingAWispHitsOnlyOnceItsAlphaIsAbove192) {
    // The wisp's alpha reaches 195 on its 39th update (age 38).
    int firstHit = -1;
    // Records the HP just before each collision test, so both outcomes can check the damage.
    int hpBefore = 0;
    CEnemy* enemy = nullptr;
    RunEnemies([&] { enemy = Made<CWispEnemy>(320, 200); },
               [&](int frame) {
                   const int age = frame - 1;
                   // The alpha is pinned at 190 one update before the first hit and at 195 on it,
                   // placing the 192 threshold between them.
                   if (age == 37) {
                       EXPECT_EQ(enemy->nAlpha, 190);
                   }
                   // A new shot is made at the enemy's centre on every step, so overlap is certain
                   // and only the enemy's state decides the hit.
                   CPlayerShot shot(enemy->fX, enemy->fY, 1.0f);
                   shot.nGroup = GROUP_PLAYER_SHOT;
                   shot.bCollide = true;
                   // Hit circles are refreshed before the collision test, so they sit at the
                   // shot's position.
                   shot.UpdateHitCircles();
                   hpBefore = enemy->nHP;
                   if (shot.CollideWithGroup(GROUP_ENEMY)) {
                       firstHit = age;
                       EXPECT_LT(enemy->nHP, hpBefore);
                       EXPECT_EQ(enemy->nAlpha, 195);
                       // Ends the run at the first hit.
                       return false;
                   }
                   // A miss must leave the HP unchanged.
                   EXPECT_EQ(enemy->nHP, hpBefore);
                   return frame < 60;
               });
    EXPECT_EQ(firstHit, 38);
}

struct DeathCase {
    const char* name;
    std::function<CEnemy*()> make;
    int nHP;
    int nMedals;
    // Holds the three expected scales of the explosion effects, in the order they appear in the
    // effect group.
    float scales[3];
};

TEST(WispHits, ShotsCostHitPointsAndTheLastOneExplodesAndDropsMedals) {
    const DeathCase cases[] = {
        {"wisp", [] { return Made<CWispEnemy>(200, 200); }, 40, 4, {1, 1, 1}},
        {"cross wisp", [] { return Made<CCrossWispEnemy>(200, 200); }, 40, 4, {1, 1, 1}},
        {"drift wisp", [] { return MadeDriftWisp(200, 200, 0, 16384); }, 40, 4, {1, 1, 1}},
        {"loop", [] { return Added(new CLoopEnemy(200, 200, 0, 0.5f)); }, 60, 5, {1.5f, 1.25f, 1}},
        {"ring", [] { return Added(new CRingEnemy(200, 200, 0, 0.5f)); }, 60, 8, {1.5f, 1.25f, 1}},
    };
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunEnemies(
            [&] {
                CEnemy* enemy = c.make();
                EXPECT_EQ(enemy->nHP, c.nHP);
                // A touch by the player costs nothing.
                Target player(enemy->fX, enemy->fY);
                // The contact comes from the player group, and the HP check below shows such a
                // touch deals no damage.
                player.nGroup = GROUP_PLAYER;
                enemy->OnHit(player);
                EXPECT_EQ(enemy->nHP, c.nHP);

                CPlayerShot shot(enemy->fX, enemy->fY, 0.0f);
                shot.nGroup = GROUP_PLAYER_SHOT;
                shot.nDamage = 2;
                std::int32_t since = 0;
                // With 40 HP and 2 damage, the hits leave 38, 36, … 2, which is 19 hits. The loop
                // stops before the HP would reach 0, so the enemy stays valid, and each hit must
                // add three effects of sequence 167.
                for (int hp = c.nHP - 2; hp > 0; hp -= 2) {
                    since = CObj::PeekNextID();
                    enemy->OnHit(shot);
                    EXPECT_EQ(enemy->nHP, hp);
                    EXPECT_EQ(CountInGroup(GROUP_EFFECT, since,
                                           [](CObj* o) { return static_cast<CGameObj*>(o)->nSeq == 167; }),
                              3);
                    ASSERT_TRUE(enemy->bValid);
                }
                // One hit point left: any shot kills.
                enemy->nHP = 1;
                // Captured before the kill so the explosion effects can be compared with the spot
                // of death.
                const float x = enemy->fX, y = enemy->fY;
                since = CObj::PeekNextID();
                // 1 HP minus 2 damage must leave 0 and not -1.
                enemy->OnHit(shot);
                EXPECT_FALSE(enemy->bValid);
                EXPECT_EQ(enemy->nHP, 0);
                // Slot 7 must be requested on the kill.
                EXPECT_TRUE(g_pApp->soundManager.GetSlot(7).bRequest);
                std::vector<float> scales;
                // Only animation effects created by the kill are read. Each must be sequence 236
                // at the death position, and their scales are kept in group order.
                for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_EFFECT)) {
                    auto* a = dynamic_cast<CAnimEffect*>(h.Get());
                    if (!a || a->nID < since) continue;
                    EXPECT_EQ(a->nSeq, 236);
                    EXPECT_EQ(a->fX, x);
                    EXPECT_EQ(a->fY, y);
                    scales.push_back(a->fScaleX);
                }
                EXPECT_EQ(scales, std::vector<float>(c.scales, c.scales + 3));
                // Only medals created by the kill are counted.
                EXPECT_EQ(CountInGroup(GROUP_ITEM, since, [](CObj* o) { return dynamic_cast<CMedal*>(o); }),
                          c.nMedals);
            },
            [](int) { return false; });
    }
}

// --- Motion and drawing ---

TEST(WispMotion, WispsBobAndBreatheButHitAtTheirUnpulsedSize) {
    struct Case {
        const char* name;
        std::function<CEnemy*()> make;
        // The bob amplitude passed to the check, in pixels per frame at the sine's peak.
        float bob;
    };
    const Case cases[] = {
        {"wisp", [] { return Made<CWispEnemy>(320, 200); }, 0.3f},
        {"drift wisp, standing", [] { return MadeDriftWisp(320, 200, 0, 16384); }, 0.75f},
        {"great wisp", [] { return Added(new CGreatWispEnemy(320, 180)); }, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEnemy* enemy = nullptr;
        float lastY = 0;
        RunEnemies(
            [&] {
                enemy = c.make();
                // Speed is cleared, so the vertical change each frame comes only from the bob.
                enemy->fSpeed = 0; // only the bob moves it
                lastY = enemy->fY;
            },
            [&](int frame) {
                const int t = frame - 1;
                // Each frame moves y by sin(t * 500) times the amplitude. At t = 0 the sine is 0,
                // so the first update leaves y unchanged.
                EXPECT_NEAR(enemy->fY - lastY, SinAngle(t * 500) * c.bob, 1e-4f);
                lastY = enemy->fY;
                // The scales cycle through kWispPulse every 42 frames, with y read 16 entries
                // ahead: at t = 30, x uses entry 30 and y uses entry 4.
                EXPECT_EQ(enemy->fScaleX, kWispPulse[t % 42]);
                EXPECT_EQ(enemy->fScaleY, kWispPulse[(t + 16) % 42]);
                // While collidable, the hit circles match the sprite frame's own circles, so the
                // pulsing scale does not change the hit size.
                if (enemy->bCollide) {
                    const CSpriteElement* e = GetSpriteElement(enemy->nSeq, enemy->nFrame);
                    EXPECT_TRUE(e && e->hitCircles.nCount > 0);
                    if (e && e->hitCircles.nCount > 0) {
                        EXPECT_EQ(enemy->hitCircles.nCount, e->hitCircles.nCount);
                        EXPECT_FLOAT_EQ(enemy->hitCircles.circle[0].fR, e->hitCircles.circle[0].fR);
                    }
                }
                return frame < 100;
            });
    }
}

TEST(WispMotion, LoopEnemiesCircleWhileTheyDriftAlongTheirHeading) {
    CEnemy* enemy = nullptr;
    float lastX = 0, lastY = 0;
    RunEnemies(
        [&] {
            // A heading of 70000 is beyond a full turn, and the enemy must store it wrapped to
            // 4464.
            enemy = Added(new CLoopEnemy(320, 200, 70000, 0.5f));
            EXPECT_EQ(enemy->nMoveAngle, 70000 & 0xFFFF);
            EXPECT_EQ(enemy->nAngle2, 16384);
            lastX = enemy->fX;
            lastY = enemy->fY;
        },
        [&](int frame) {
            const int t = frame - 1;
            const int h = 70000 & 0xFFFF;
            // Each frame adds a drift of 0.5 along the heading plus a 0.75 step along an angle
            // that turns -300 each frame. At t = 0 the circling term is +0.75 in x and 0 in y.
            EXPECT_NEAR(enemy->fX - lastX, CosAngle(h) * 0.5f + CosAngle(-300 * t) * 0.75f, 1e-3f);
            EXPECT_NEAR(enemy->fY - lastY, SinAngle(h) * 0.5f + SinAngle(-300 * t) * 0.75f, 1e-3f);
            lastX = enemy->fX;
            lastY = enemy->fY;
            return frame < 300;
        });
}

TEST(WispMotion, LoopEnemiesFaceTheirDirectionOfTravel) {
    struct Case {
        int heading;
        bool mirrored;
    };
    // 16384/16385 and 49151/49152 pin the edges of the mirrored range. 32768 is not mirrored,
    // while 0 is.
    const Case cases[] = {{16384, true},  {16385, false}, {32768, false},
                          {49151, false}, {49152, true},  {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        bool checked = false;
        std::unique_ptr<CLoopEnemy> enemy;
        // The draw callback runs during the scene's drawing, and checked limits it to one pass.
        // The loop enemy is drawn directly without being added, and the unique_ptr owns it.
        EnemyScene::DrawCheck() = [&] {
            if (checked) return;
            checked = true;
            enemy = std::make_unique<CLoopEnemy>(320, 200, c.heading, 0.5f);
            // An alpha of 128 appears as 0x80 in the top byte of the body colour.
            enemy->nAlpha = 128;
            enemy->Draw();
            const VertexBatch& body = g_pApp->spriteManager.GetBatch(3, 3, false);
            const VertexBatch& shadow = g_pApp->spriteManager.GetBatch(1, 3, false);
            // Both the body and the shadow batch must hold exactly six vertices, the one sprite
            // drawn.
            ASSERT_EQ(body.GetCount(), 6);
            ASSERT_EQ(shadow.GetCount(), 6);
            const LayerVertex* v = body.GetVertices();
            // A mirrored sprite has its first vertex to the right of its second.
            EXPECT_EQ(v[0].x > v[1].x, c.mirrored);
            EXPECT_EQ(v[0].colour, 0x80FFFFFFu); // faded, normal blend
            const LayerVertex* s = shadow.GetVertices();
            EXPECT_EQ(s[0].x > s[1].x, c.mirrored);
            // The shadow colour stays 0x50000000 whatever the body's alpha.
            EXPECT_EQ(s[0].colour, 0x50000000u);
            // The batch with the third argument true must stay empty: a loop enemy's faded body is
            // not drawn there.
            EXPECT_EQ(g_pApp->spriteManager.GetBatch(3, 3, true).GetCount(), 0);
        };
        // Two frames are enough for the draw callback to run once.
        RunEnemies([] {}, [](int frame) { return frame < 2; });
        EXPECT_TRUE(checked);
    }
}

TEST(WispMotion, AnInvisibleWispStillCastsAFullShadowAndDrawsAdditively) {
    bool checked = false;
    std::unique_ptr<CWispEnemy> enemy;
    EnemyScene::DrawCheck() = [&] {
        if (checked) return;
        checked = true;
        // Default-built and drawn without any update, so its body colour's alpha byte is 0.
        enemy = std::make_unique<CWispEnemy>();
        enemy->fX = 320;
        enemy->fY = 200;
        enemy->Draw();
        // 275 lives in table 1 (system2).
        const VertexBatch& body = g_pApp->spriteManager.GetBatch(3, 1, true);
        const VertexBatch& shadow = g_pApp->spriteManager.GetBatch(1, 1, false);
        ASSERT_EQ(body.GetCount(), 6);
        ASSERT_EQ(shadow.GetCount(), 6);
        EXPECT_EQ(body.GetVertices()[0].colour, 0x00FFFFFFu);
        // The shadow keeps the same colour a faded loop enemy's has, even though the body is
        // invisible.
        EXPECT_EQ(shadow.GetVertices()[0].colour, 0x50000000u);
    };
    RunEnemies([] {}, [](int frame) { return frame < 2; });
    EXPECT_TRUE(checked);
}

// --- The great wisp ---

TEST(GreatWisp, FallingBelow700StartsTheSecondPhaseOnceAndDeathClearsTheField) {
    CGreatWispEnemy* wisp = nullptr;
    // The gauge handle is kept so the gauge can be checked after the wisp has let go of it.
    CHandle<CLifeGauge> gauge;
    std::vector<std::pair<int, std::vector<Shot>>> volleys;
    std::int32_t since = 0;
    int switchFrame = -1;
    RunEnemies(
        [&] {
            wisp = Added(new CGreatWispEnemy(320, 180));
            EXPECT_EQ(wisp->nHP, 1000);
            EXPECT_EQ(wisp->nPhase, 0);
            EXPECT_EQ(wisp->nMoveAngle, 16384);
            EXPECT_EQ(wisp->nAngle2, 16384);
            EXPECT_EQ(wisp->fSpeed, 0.0f);
            // Its gauge, full, in the effect group.
            gauge = wisp->hGauge;
            ASSERT_NE(gauge.Get(), nullptr);
            EXPECT_EQ(gauge->nGroup, GROUP_EFFECT);
            EXPECT_EQ(gauge->nMax, 1000);
            EXPECT_EQ(gauge->nValue, 1000);
            EXPECT_EQ(gauge->fX, 170.0f);
            EXPECT_EQ(gauge->fY, 6.0f);
        },
        [&](int frame) {
            const std::vector<Shot> now = BulletsSince(since);
            since = CObj::PeekNextID();
            // Volleys here are keyed by frame, not by age, for the comparison with switchFrame
            // below.
            if (!now.empty()) volleys.emplace_back(frame, now);
            CPlayerShot shot(wisp->fX, wisp->fY, 0.0f);
            shot.nGroup = GROUP_PLAYER_SHOT;
            shot.nDamage = 2;
            if (frame == 185) {
                // Bullets of phase 0 are on the field: the hit from 701 to 699 switches.
                EXPECT_GT(CountInGroup(GROUP_ENEMY_BULLET, 0, [](CObj* o) { return o->bValid; }), 0);
                // HP 701 with 2 damage lands on 699, just under 700.
                wisp->nHP = 701;
                const std::int32_t before = CObj::PeekNextID();
                wisp->OnHit(shot);
                switchFrame = frame;
                EXPECT_EQ(wisp->nHP, 699);
                EXPECT_EQ(gauge->nValue, 699);
                EXPECT_EQ(wisp->nPhase, 1);
                EXPECT_TRUE(g_pApp->soundManager.GetSlot(3).bRequest);
                // The switch must clear every enemy bullet and add one spin particle of sequence
                // 158 with spin -1365.
                EXPECT_EQ(CountInGroup(GROUP_ENEMY_BULLET, 0, [](CObj* o) { return o->bValid; }), 0);
                EXPECT_EQ(CountInGroup(GROUP_EFFECT, before,
                                       [](CObj* o) {
                                           auto* p = dynamic_cast<CSpinParticle*>(o);
                                           return p && p->nSeq == 158 && p->nSpin == -1365;
                                       }),
                          1);
                // Moves the mark past the switch, so the next read sees only bullets fired
                // afterwards.
                since = CObj::PeekNextID();
            }
            if (frame == 186) {
                // Further hits below 700 do not switch again.
                const std::int32_t before = CObj::PeekNextID();
                wisp->OnHit(shot);
                // 699 minus 2 is 697; the phase stays as it was.
                EXPECT_EQ(wisp->nHP, 697);
                EXPECT_FALSE(g_pApp->soundManager.GetSlot(3).bRequest);
                EXPECT_EQ(CountInGroup(GROUP_EFFECT, before,
                                       [](CObj* o) { return dynamic_cast<CSpinParticle*>(o); }),
                          0);
            }
            if (frame == 260) {
                EXPECT_GT(CountInGroup(GROUP_ENEMY_BULLET, 0, [](CObj* o) { return o->bValid; }), 0);
                // HP 2 with 2 damage leaves exactly 0 and kills.
                wisp->nHP = 2;
                const float x = wisp->fX, y = wisp->fY;
                const std::int32_t before = CObj::PeekNextID();
                wisp->OnHit(shot);
                EXPECT_FALSE(wisp->bValid);
                EXPECT_EQ(wisp->nHP, 0);
                // The gauge drifts away on its own; the wisp let go of it.
                EXPECT_EQ(wisp->hGauge.Get(), nullptr);
                // The gauge stays valid and is marked vanishing, so it lives on after the wisp.
                EXPECT_TRUE(gauge->bVanishing);
                EXPECT_TRUE(gauge->bValid);
                EXPECT_TRUE(g_pApp->soundManager.GetSlot(7).bRequest);
                EXPECT_EQ(CountInGroup(GROUP_ENEMY_BULLET, 0, [](CObj* o) { return o->bValid; }), 0);
                std::vector<float> scales;
                int flashes = 0;
                for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_EFFECT)) {
                    if (h.Get()->nID < before) continue;
                    if (auto* a = dynamic_cast<CAnimEffect*>(h.Get())) {
                        EXPECT_EQ(a->nSeq, 231);
                        EXPECT_EQ(a->fX, x);
                        EXPECT_EQ(a->fY, y);
                        scales.push_back(a->fScaleX);
                    }
                    auto* p = dynamic_cast<CParticle*>(h.Get());
                    if (p && p->nSeq == 174) {
                        ++flashes;
                        EXPECT_EQ(p->fScale, 0.5f);
                        EXPECT_EQ(p->fScaleStep, 0.15f);
                    }
                }
                // Three animation effects of sequence 231 at scale 2.0, and one flash of sequence
                // 174 that starts at 0.5 and grows by 0.15.
                EXPECT_EQ(scales, std::vector<float>(3, 2.0f));
                EXPECT_EQ(flashes, 1);
                // 24 medals thrown wide, as a boss form's.
                int medals = 0;
                bool wide = false;
                for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_ITEM)) {
                    auto* m = dynamic_cast<CMedal*>(h.Get());
                    if (!m || m->nID < before) continue;
                    ++medals;
                    EXPECT_GE(m->fVX, -2.0f - 1e-5f);
                    EXPECT_LE(m->fVX, 2.0f + 1e-5f);
                    EXPECT_GE(m->fVY, -6.4f - 1e-5f);
                    EXPECT_LE(m->fVY, -0.5f + 1e-5f);
                    // Every medal's velocity must lie within x from -2 to 2 and y from -6.4 to
                    // -0.5. At least one must go more than 1 sideways or rise slower than 2.
                    wide = wide || std::abs(m->fVX) > 1.0f || m->fVY > -2.0f;
                }
                EXPECT_EQ(medals, 24);
                EXPECT_TRUE(wide);
                // The local handle is dropped before the run ends.
                gauge.Release();
                return false;
            }
            return true;
        });
    // Phase 0 rings at 1.4; after the switch a 60-frame pause, then a ring of
    // five at 1.8 every frame, twelve to a burst.
    std::vector<int> phase1;
    // Volleys up to the switch frame belong to phase 0 and must be at 1.4. Every later one must be
    // a ring of five at 1.8.
    for (const auto& [frame, shots] : volleys) {
        if (frame <= switchFrame) {
            EXPECT_FLOAT_EQ(shots[0].fSpeed, 1.4f);
            continue;
        }
        phase1.push_back(frame);
        EXPECT_EQ(shots.size(), 5u);
        EXPECT_FLOAT_EQ(shots[0].fSpeed, 1.8f);
    }
    // With the switch at frame 185, the phase 1 rings fall on frames 246 to 257, all before the
    // run ends at frame 260.
    ASSERT_GE(phase1.size(), 12u);
    // The hit came after the wisp's own update: the new script's WAIT 60 starts on the next one.
    EXPECT_EQ(phase1[0], switchFrame + 61);
    // The twelve rings of a burst come on consecutive frames.
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(phase1[static_cast<std::size_t>(i)], phase1[0] + i);
}

} // namespace
