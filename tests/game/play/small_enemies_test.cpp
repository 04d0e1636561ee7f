// The small enemies in the running game: their scripts and motion, what they
// fire and when, their hit points, how they leave the field and how they die.
#include "game/play/small_enemies.h"

#include "engine/graphics/render.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using EnemyScene = harness::ObjectScene;
using EnemyFactory = harness::ObjectSceneFactory;

void RunEnemies(std::function<void()> setUp, std::function<bool(int)> step) {
    EXPECT_FALSE(harness::RunObjects(std::move(setUp), std::move(step)).bStopped);
}

// Something to aim at, in no group.
struct Target : CGameObj {
    Target(float x, float y) {
        fX = x;
        fY = y;
        nHitKind = HITKIND_NEVER;
    }
    void Update() override {}
    void Draw() override {}
};

void PlacePlayer(float x, float y) {
    g_hPlayer = CHandle<CGameObj>(new Target(x, y));
}

// A bullet of group 3 as the factory made it.
struct Shot {
    int nSeq;
    int nHeading;
    float fSpeed;
};

// The bullets of group 3 created since `since` (an object serial number).
std::vector<Shot> BulletsSince(std::int32_t since) {
    std::vector<Shot> out;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET)) {
        CObj* o = h.Get();
        if (o->nID < since) continue;
        if (auto* b = dynamic_cast<CBullet*>(o))
            out.push_back({b->nSeq, b->nHeading, b->fSpeed});
        else if (auto* s = dynamic_cast<CSpinBullet*>(o))
            out.push_back({s->nSeq, s->nHeading, s->fSpeed});
        else
            out.push_back({static_cast<CGameObj*>(o)->nSeq, -1, 0.0f});
    }
    return out;
}

int CountInGroup(int group, std::int32_t since, const std::function<bool(CObj*)>& pred) {
    int n = 0;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group))
        if (h.Get()->nID >= since && pred(h.Get())) ++n;
    return n;
}

// Angles compared the short way round.
int AngleDiff(int a, int b) {
    int d = (a - b) & 0xFFFF;
    return d >= 32768 ? d - 65536 : d;
}

// --- Scripts: when each class fires, what, and when it leaves ---

// One volley: the enemy's age on the frame it fires, how many bullets of which
// sequence, and the aim (before spread) with the spread allowed around it.
struct Volley {
    int nAge;
    int nCount;
    int nSeq;
    int nAim;    // -1: not checked
    int nSpread; // bullets lie in [aim - spread, aim + spread - 1]
};

struct ScriptCase {
    const char* name;
    std::function<CEnemy*()> make; // placed, the script chosen
    int nFrames;                   // frames to watch
    std::vector<Volley> volleys;   // every volley in those frames, in order
    int nRemovedAt;                // age of the update that removes it; -1 when it outlives the watch
};

CEnemy* Made(CEnemy* e, float x, float y, int variant = 0) {
    e->fX = x;
    e->fY = y;
    e->nVariant = variant;
    g_pApp->objManager.AddObject(e, GROUP_ENEMY);
    e->Command(0, 0, 0);
    return e;
}

TEST(SmallEnemyScripts, EachClassFiresItsVolleysOnItsFramesAndLeavesOnTime) {
    const ScriptCase cases[] = {
        // Fires beside straight down at 20, then every 40 frames with the aim turned by 500.
        {"dive, variant 0",
         [] { return Made(new CDiveEnemy, 600, 100, 0); },
         150,
         {{20, 1, 287, 17884, 2048}, {70, 1, 287, 18384, 2048}, {110, 1, 287, 18884, 2048}},
         -1},
        {"dive, variant 1",
         [] { return Made(new CDiveEnemy, 40, 100, 1); },
         150,
         {{20, 1, 287, 14884, 2048}, {70, 1, 287, 15384, 2048}, {110, 1, 287, 15884, 2048}},
         -1},
        // Turns by a random 15 degrees, aims within 30 frames and fires every 70.
        {"drift",
         [] { return Made(new CDriftEnemy, 320, -10); },
         180,
         {{30, 1, 287, -1, 4096}, {100, 1, 287, -1, 4096}, {170, 1, 287, -1, 4096}},
         -1},
        // One fast bullet along the aim and two slower spread ones, then gone at 125.
        {"hairpin", [] { return Made(new CHairpinEnemy, 320, -20); }, 200, {{45, 3, 287, -1, 4096}}, 125},
        // Five volleys of three coloured spin bullets, 4 frames apart; gone at 141.
        {"burst hairpin",
         [] {
             auto* e = new CBurstHairpinEnemy;
             g_pApp->objManager.AddObject(e, GROUP_ENEMY);
             return e;
         },
         200,
         {{45, 3, -1, -1, 4096},
          {49, 3, -1, -1, 4096},
          {53, 3, -1, -1, 4096},
          {57, 3, -1, -1, 4096},
          {61, 3, -1, -1, 4096}},
         141},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEnemy* enemy = nullptr;
        CHandle<CObj> hold;
        std::vector<Volley> seen;
        std::vector<std::vector<Shot>> shots;
        std::int32_t since = 0;
        int removedAt = -1;
        RunEnemies(
            [&] {
                PlacePlayer(320, 2000); // far below: aims point down
                enemy = c.make();
                hold = g_pApp->objManager.FindHandle(enemy);
            },
            [&](int frame) {
                const int age = frame - 1;
                const std::vector<Shot> now = BulletsSince(since);
                since = CObj::PeekNextID();
                if (!now.empty()) {
                    seen.push_back({age, static_cast<int>(now.size()), now[0].nSeq, 0, 0});
                    shots.push_back(now);
                }
                if (!enemy->bValid && removedAt < 0) removedAt = age;
                return frame < c.nFrames;
            });
        ASSERT_EQ(seen.size(), c.volleys.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE("volley " + std::to_string(i));
            const Volley& want = c.volleys[i];
            EXPECT_EQ(seen[i].nAge, want.nAge);
            EXPECT_EQ(seen[i].nCount, want.nCount);
            for (const Shot& s : shots[i]) {
                if (want.nSeq >= 0) {
                    EXPECT_EQ(s.nSeq, want.nSeq);
                }
                if (want.nAim >= 0) {
                    EXPECT_GE(AngleDiff(s.nHeading, want.nAim), -want.nSpread);
                    EXPECT_LT(AngleDiff(s.nHeading, want.nAim), want.nSpread);
                }
            }
        }
        EXPECT_EQ(removedAt, c.nRemovedAt);
        g_hPlayer.Release();
    }
}

TEST(SmallEnemyScripts, TheHairpinVolleyIsOneFastBulletAndTwoSlowerOnes) {
    CEnemy* enemy = nullptr;
    std::vector<Shot> volley;
    RunEnemies(
        [&] {
            PlacePlayer(320, 2000);
            enemy = Made(new CHairpinEnemy, 320, -20);
        },
        [&](int frame) {
            if (frame == 46) volley = BulletsSince(0);
            return frame < 46;
        });
    ASSERT_EQ(volley.size(), 3u);
    EXPECT_FLOAT_EQ(volley[0].fSpeed, 5.0f);
    EXPECT_FLOAT_EQ(volley[1].fSpeed, 3.0f);
    EXPECT_FLOAT_EQ(volley[2].fSpeed, 3.0f);
    g_hPlayer.Release();
}

TEST(SmallEnemyScripts, BurstHairpinColoursAreDrawnPerBulletAndSpeedsRise) {
    std::vector<Shot> all;
    float x = 0, y = 0;
    RunEnemies(
        [&] {
            PlacePlayer(320, 2000);
            auto* e = new CBurstHairpinEnemy;
            x = e->fX;
            y = e->fY;
            g_pApp->objManager.AddObject(e, GROUP_ENEMY);
        },
        [&](int frame) {
            if (frame == 63) all = BulletsSince(0);
            return frame < 63;
        });
    // It places itself in the hairpins' entry band.
    EXPECT_GE(x, 120.0f);
    EXPECT_LT(x, 520.0f);
    EXPECT_LE(y, -10.0f);
    EXPECT_GT(y, -50.0f);
    ASSERT_EQ(all.size(), 15u);
    std::vector<int> colours(7, 0);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_GE(all[i].nSeq, 304);
        ASSERT_LE(all[i].nSeq, 310);
        ++colours[static_cast<std::size_t>(all[i].nSeq - 304)];
        EXPECT_FLOAT_EQ(all[i].fSpeed, 1.5f + 0.5f * static_cast<float>(i % 3));
    }
    // Not one colour for a whole volley: at least three different ones over 15.
    int used = 0;
    for (int n : colours)
        used += n > 0;
    EXPECT_GE(used, 3);
    g_hPlayer.Release();
}

// --- Motion ---

TEST(SmallEnemyMotion, DiveFallsAtItsRandomSpeedThenBrakesAndSwingsAside) {
    struct Case {
        int variant;
        float x;
        int finalHeading; // where the 90-frame swing ends, less the ramp's lost remainders
    };
    const Case cases[] = {{0, 600, 31268}, {1, 40, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        CEnemy* enemy = nullptr;
        CHandle<CObj> hold;
        float firstSpeed = 0, y1 = 0, y2 = 0, speed21 = 0, speed91 = 0;
        int heading111 = 0;
        RunEnemies(
            [&] {
                enemy = Made(new CDiveEnemy, c.x, 0, c.variant);
                hold = g_pApp->objManager.FindHandle(enemy);
            },
            [&](int frame) {
                if (frame == 1) {
                    firstSpeed = enemy->fSpeed;
                    y1 = enemy->fY;
                }
                if (frame == 2) y2 = enemy->fY;
                if (frame == 21) speed21 = enemy->fSpeed;
                if (frame == 91) speed91 = enemy->fSpeed;
                if (frame == 111) {
                    heading111 = enemy->nMoveAngle;
                    EXPECT_TRUE(enemy->bValid); // still on the field
                }
                return frame < 111;
            });
        // Command 1 drew a speed of a tenth of 20 .. 79; the first update had
        // not moved yet, the second nearly straight down at about that speed.
        EXPECT_GE(firstSpeed, 2.0f);
        EXPECT_LE(firstSpeed, 7.9f + 1e-4f);
        EXPECT_EQ(y1, 0.0f);
        EXPECT_NEAR(y2, firstSpeed, 0.5f);
        EXPECT_NEAR(speed21, 2.0f, 1e-3f);
        EXPECT_NEAR(speed91, 5.0f, 1e-3f);
        EXPECT_LT(std::abs(AngleDiff(heading111, c.finalHeading)), 100);
    }
}

TEST(SmallEnemyMotion, SwaySwingsAboutItsColumnSinksAndLeavesSidewaysAfter328Frames) {
    struct Case {
        int variant;
        float firstX;   // after the first update
        float leaveDir; // x step from age 328 on
    };
    const Case cases[] = {{0, 325.5f, -6.0f}, {1, 314.5f, 6.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        CEnemy* enemy = nullptr;
        CHandle<CObj> hold;
        float minX = 1e9f, maxX = -1e9f, x327 = 0, x328 = 0, yFirst = 0, lastX = 0;
        int removedAt = -1;
        RunEnemies(
            [&] {
                enemy = Made(new CSwayEnemy, 320, -60, c.variant);
                hold = g_pApp->objManager.FindHandle(enemy);
            },
            [&](int frame) {
                const int age = frame - 1;
                if (age == 0) {
                    EXPECT_FLOAT_EQ(enemy->fX, c.firstX);
                    yFirst = enemy->fY;
                }
                if (!enemy->bValid) {
                    if (removedAt < 0) removedAt = age;
                    return false;
                }
                lastX = enemy->fX;
                if (age < 328) {
                    minX = std::min(minX, enemy->fX);
                    maxX = std::max(maxX, enemy->fX);
                }
                if (age == 327) x327 = enemy->fX;
                if (age == 328) x328 = enemy->fX;
                return frame < 2000;
            });
        EXPECT_FLOAT_EQ(yFirst, -59.0f); // no speed of its own: one pixel a frame
        // Sways both ways about its column, about 190 pixels out.
        EXPECT_LT(minX, 150.0f);
        EXPECT_GT(maxX, 490.0f);
        EXPECT_FLOAT_EQ(x328 - x327, c.leaveDir);
        // Removed once past the side by more than its sprite's width.
        ASSERT_GT(removedAt, 328);
        const int w = static_cast<CEnemy*>(hold.Get())->nElemWidth;
        ASSERT_GT(w, 0);
        if (c.leaveDir < 0) {
            EXPECT_GE(lastX, static_cast<float>(-w));
            EXPECT_LT(lastX - 6.0f, static_cast<float>(-w));
        } else {
            EXPECT_LT(lastX, static_cast<float>(640 + w));
            EXPECT_GE(lastX + 6.0f, static_cast<float>(640 + w));
        }
    }
}

TEST(SmallEnemyMotion, SwayFiresOnlyOnItsAimFramesAndOnlySometimes) {
    std::vector<int> ages;
    std::int32_t since = 0;
    RunEnemies(
        [&] {
            PlacePlayer(320, 400);
            Made(new CSwayEnemy, 320, -200, 0);
        },
        [&](int frame) {
            if (!BulletsSince(since).empty()) ages.push_back(frame - 1);
            since = CObj::PeekNextID();
            return frame < 320;
        });
    // 12 chances (80, 100, ... 300): one in four fires on average.
    EXPECT_GE(ages.size(), 1u);
    EXPECT_LT(ages.size(), 13u);
    for (int age : ages) {
        EXPECT_GE(age, 80);
        EXPECT_EQ(age % 20, 0);
    }
    g_hPlayer.Release();
}

TEST(SmallEnemyMotion, DriftFiresNoLongerOnceBelow400) {
    struct Case {
        float startY;
        int volleys; // in its first 110 frames (chances at 30 and 100)
    };
    // From -10 it is near y 110 at 30 and 250 at 100; from 300 already past 400.
    const Case cases[] = {{-10.0f, 2}, {300.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startY);
        int volleys = 0;
        std::int32_t since = 0;
        RunEnemies(
            [&] {
                PlacePlayer(320, 2000);
                Made(new CDriftEnemy, 320, c.startY);
            },
            [&](int frame) {
                if (!BulletsSince(since).empty()) ++volleys;
                since = CObj::PeekNextID();
                return frame < 110;
            });
        EXPECT_EQ(volleys, c.volleys);
        g_hPlayer.Release();
    }
}

TEST(SmallEnemyMotion, HairpinTurnsBackBy165DegreesOver40Frames) {
    // Whatever its random offset, the turn is the short way to 165 degrees
    // around, in 40 equal integer steps.
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        CEnemy* enemy = nullptr;
        int before = 0, step = 0, framesLeft = 0;
        harness::Options options;
        EnemyScene::SetUp() = [&] { enemy = Made(new CHairpinEnemy, 320, -20); };
        EnemyScene::Step() = [&](int frame) {
            if (frame == 25) before = enemy->nMoveAngle; // age 24: the offset is in, the turn not yet
            if (frame == 26) {
                step = enemy->nMoveAngleStep;
                framesLeft = enemy->nMoveAngleFrames;
            }
            return frame < 26;
        };
        options.seed = seed;
        options.makeFactory = [] { return new EnemyFactory; };
        harness::Run(options);
        EXPECT_TRUE(std::abs(AngleDiff(before, 16384)) <= 4096);
        EXPECT_EQ(std::abs(step), 30038 / 40);
        EXPECT_EQ(framesLeft, 40); // the ramp starts on the next update
    }
    EnemyScene::SetUp() = nullptr;
    EnemyScene::Step() = nullptr;
}

TEST(SmallEnemyDrawing, AShadowBelowTheBodyExceptForTheBurstTwin) {
    struct Case {
        const char* name;
        std::function<CEnemy*()> make;
        bool shadow;
    };
    const Case cases[] = {
        {"dive", [] { return new CDiveEnemy; }, true},
        {"sway", [] { return new CSwayEnemy; }, true},
        {"drift", [] { return new CDriftEnemy; }, true},
        {"hairpin", [] { return new CHairpinEnemy; }, true},
        {"burst hairpin", [] { return new CBurstHairpinEnemy; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool checked = false;
        std::unique_ptr<CEnemy> enemy;
        EnemyScene::DrawCheck() = [&] {
            if (checked) return;
            checked = true;
            enemy.reset(c.make());
            enemy->fX = 300;
            enemy->fY = 100;
            enemy->Draw();
            // Both sequences live in table 3 (table1).
            const VertexBatch& body = g_pApp->spriteManager.GetBatch(3, 3, false);
            const VertexBatch& shadow = g_pApp->spriteManager.GetBatch(1, 3, false);
            ASSERT_EQ(body.GetCount(), 6);
            EXPECT_EQ(body.GetVertices()[0].colour, 0xFFFFFFFFu);
            ASSERT_EQ(shadow.GetCount(), c.shadow ? 6 : 0);
            if (c.shadow) {
                const LayerVertex* b = body.GetVertices();
                const LayerVertex* s = shadow.GetVertices();
                EXPECT_EQ(s[0].colour, 0x50000000u);
                // 60 pixels lower, squashed to 0.9 x 0.5 about the same centre.
                const float bodyMidY = (b[0].y + b[2].y) / 2, shadowMidY = (s[0].y + s[2].y) / 2;
                EXPECT_NEAR(s[2].y - s[0].y, (b[2].y - b[0].y) * 0.5f, 1.0f);
                EXPECT_NEAR(s[1].x - s[0].x, (b[1].x - b[0].x) * 0.9f, 1.0f);
                EXPECT_NEAR(shadowMidY - bodyMidY, 60.0f, 1.0f);
            }
        };
        RunEnemies([] {}, [](int frame) { return frame < 2; });
        EXPECT_TRUE(checked);
    }
}

// --- Hits and deaths ---

struct DeathCase {
    const char* name;
    std::function<CEnemy*()> make;
    int nHP;
    int nMedals;
    int nSound;
    int nExplosionSeq;
    float scales[3];
};

TEST(SmallEnemyDeaths, ShotsCostHitPointsAndTheLastOneExplodesAndDropsMedals) {
    const DeathCase cases[] = {
        {"dive", [] { return Made(new CDiveEnemy, 200, 200); }, 6, 2, 0, 231, {1, 2, 3}},
        {"sway", [] { return Made(new CSwayEnemy, 200, 200); }, 14, 2, 0, 231, {1, 2, 3}},
        {"drift", [] { return Made(new CDriftEnemy, 200, 200); }, 18, 2, 0, 231, {1, 2, 3}},
        {"hairpin", [] { return Made(new CHairpinEnemy, 200, 200); }, 8, 1, 0, 231, {1, 2, 3}},
        {"burst hairpin",
         [] {
             auto* e = new CBurstHairpinEnemy;
             e->fX = 200;
             e->fY = 200;
             g_pApp->objManager.AddObject(e, GROUP_ENEMY);
             return e;
         },
         8,
         0,
         0,
         231,
         {1, 2, 3}},
    };
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunEnemies(
            [&] {
                CEnemy* enemy = c.make();
                EXPECT_EQ(enemy->nHP, c.nHP);
                EXPECT_TRUE(enemy->bCollide);
                // A touch by the player costs nothing.
                Target player(enemy->fX, enemy->fY);
                player.nGroup = GROUP_PLAYER;
                enemy->OnHit(player);
                EXPECT_EQ(enemy->nHP, c.nHP);
                std::int32_t since = CObj::PeekNextID();
                EXPECT_EQ(CountInGroup(GROUP_EFFECT, since, [](CObj*) { return true; }), 0);

                CPlayerShot shot(enemy->fX, enemy->fY, 0.0f);
                shot.nGroup = GROUP_PLAYER_SHOT;
                shot.nDamage = 3;
                int hits = 0;
                while (enemy->nHP > 3) {
                    since = CObj::PeekNextID();
                    enemy->OnHit(shot);
                    ++hits;
                    // Three sparks a hit, nothing else.
                    EXPECT_EQ(CountInGroup(GROUP_EFFECT, since,
                                           [](CObj* o) { return static_cast<CGameObj*>(o)->nSeq == 167; }),
                              3);
                    EXPECT_EQ(CountInGroup(GROUP_ITEM, since, [](CObj*) { return true; }), 0);
                    EXPECT_TRUE(enemy->bValid);
                }
                EXPECT_EQ(enemy->nHP, c.nHP - 3 * hits);
                // A shot of 3 on 3 or fewer left: dead at exactly 0.
                const float x = enemy->fX, y = enemy->fY;
                since = CObj::PeekNextID();
                enemy->OnHit(shot);
                EXPECT_FALSE(enemy->bValid);
                EXPECT_EQ(enemy->nHP, 0);
                EXPECT_TRUE(g_pApp->soundManager.GetSlot(c.nSound).bRequest);
                std::vector<float> scales;
                for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_EFFECT)) {
                    auto* a = dynamic_cast<CAnimEffect*>(h.Get());
                    if (!a || a->nID < since) continue;
                    EXPECT_EQ(a->nSeq, c.nExplosionSeq);
                    EXPECT_EQ(a->fX, x); // at the point of death
                    EXPECT_EQ(a->fY, y);
                    EXPECT_LE(std::abs(a->fVX), 1.0f + 1e-5f);
                    scales.push_back(a->fScaleX);
                }
                EXPECT_EQ(scales, std::vector<float>(c.scales, c.scales + 3));
                EXPECT_EQ(CountInGroup(GROUP_ITEM, since, [](CObj* o) { return dynamic_cast<CMedal*>(o); }),
                          c.nMedals);
            },
            [](int) { return false; });
    }
}

TEST(SmallEnemyDeaths, OffFieldRulesKillBeyondTheMarginsOnly) {
    struct Case {
        const char* name;
        std::function<CEnemy*()> make;
        float x, y;
        bool survives;
    };
    // Placed after construction, before the first update; the sway and the
    // hairpins have no top test, the dive and drift have.
    const Case cases[] = {
        {"dive far above", [] { return Made(new CDiveEnemy, 0, 0); }, 320, -500, false},
        {"drift far above", [] { return Made(new CDriftEnemy, 0, 0); }, 320, -500, false},
        {"sway far above", [] { return Made(new CSwayEnemy, 0, 0); }, 320, -500, true},
        {"hairpin far above", [] { return Made(new CHairpinEnemy, 0, 0); }, 320, -500, true},
        {"sway below the field", [] { return Made(new CSwayEnemy, 0, 0); }, 320, 600, false},
        {"hairpin far left", [] { return Made(new CHairpinEnemy, 0, 0); }, -200, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool alive = false;
        CEnemy* enemy = nullptr;
        CHandle<CObj> hold;
        RunEnemies(
            [&] {
                enemy = c.make();
                hold = g_pApp->objManager.FindHandle(enemy);
                enemy->fX = c.x;
                enemy->fY = c.y;
            },
            [&](int) {
                alive = enemy->bValid;
                return false;
            });
        EXPECT_EQ(alive, c.survives);
    }
}

} // namespace
