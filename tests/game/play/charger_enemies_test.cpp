// The chargers and the depth enemies, frame by frame in the running game:
// their motion, what they fire and when, how they are hit and how they die.
#include "game/play/charger_enemies.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/player.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the player: something to aim at.
struct Target : CGameObj {
    // Only the position is set; Update and Draw are empty, so a Target stays exactly where it was
    // put and never shows up in a drawn frame.
    Target(float x, float y) {
        fX = x;
        fY = y;
    }
    void Update() override {}
    void Draw() override {}
};

// Runs the body once inside a running game with the common sprite tables loaded.
void RunInGame(std::function<void()> body) {
    // A false result from the harness is recorded as a failure without aborting, so the remaining
    // tests still run.
    EXPECT_TRUE(harness::RunOnce(std::move(body)));
}

// One frame of play: every group updated, swept and drawn.
void Step() {
    // One call is one game frame in the tests' counts: checks such as nAge being 299 after 299
    // calls rely on exactly one UpdateAll per Step.
    CObjManager& objects = g_pApp->objManager;
    objects.UpdateAll();
    objects.Sweep();
    // When BeginRender fails, the objects still advance but nothing is drawn, and EndRender is
    // only called after a successful BeginRender.
    if (BeginRender()) {
        objects.DrawAll();
        g_pApp->spriteManager.Render();
        EndRender();
    }
}

// Replacing the global player handle gives every enemy this point to aim at; tests move it later
// through g_hPlayer->fX.
void PlacePlayer(float x, float y) {
    g_hPlayer = CHandle<CGameObj>(new Target(x, y));
}

// Whether the effect was requested since the last look, and with force; the request is then dropped.
struct SoundRequest {
    // Set when anything asked for the sound since the flags were last cleared.
    bool bRequested = false;
    // Whether that request was made with force.
    bool bForce = false;
};
SoundRequest TakeSound(int id) {
    // GetSlot hands back a const reference; the cast lets the test clear the flags itself.
    auto& slot = const_cast<CSoundSlot&>(g_pApp->soundManager.GetSlot(id));
    SoundRequest r{slot.bRequest, slot.bForce};
    // Clearing both flags means a TakeSound before a frame discards older requests, so the next
    // TakeSound reports only that frame's request.
    slot.bRequest = false;
    slot.bForce = false;
    return r;
}

// Keeps only objects of type T that are still valid, in the group's own order; killed objects that
// are not yet swept are skipped.
template <class T> std::vector<T*> InGroup(int group) {
    std::vector<T*> out;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (auto* o = dynamic_cast<T*>(h.Get()); o && o->bValid) out.push_back(o);
    return out;
}

// Counts valid objects of any type, dereferencing each handle, so every handle in the group is
// expected to hold an object.
int CountGroup(int group) {
    int n = 0;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (h.Get()->bValid) ++n;
    return n;
}

// Empties a group, so that the next frames show only what is new.
void ClearGroup(int group) {
    // The Sweep right after KillGroup removes what was killed, so CountGroup and InGroup report an
    // empty group before the next Step.
    g_pApp->objManager.KillGroup(group);
    g_pApp->objManager.Sweep();
}

// The manager takes the object into the group; the raw pointer returned stays usable only while a
// group or a handle keeps the object alive, which is why several tests also keep a FindHandle.
template <class T> T* Add(T* object, int group = GROUP_ENEMY) {
    g_pApp->objManager.AddObject(object, group);
    return object;
}

// A player shot in its group (not updated: it keeps its first damage).
std::unique_ptr<CPlayerShot> MakeShot() {
    // The unique_ptr owns the shot and it never joins the object manager, so nGroup is set by
    // hand.
    auto shot = std::make_unique<CPlayerShot>(320.0f, 400.0f, 0.0f);
    shot->nGroup = GROUP_PLAYER_SHOT;
    return shot;
}

int Direction(float fromX, float fromY, float toX, float toY) {
    // Angles use 65536 units to a full turn; the mask maps a negative result into 0..65535, the
    // range the tests compare with nAim and bullet headings.
    return Atan2Angle(static_cast<int>(toX - fromX), static_cast<int>(toY - fromY)) & 0xFFFF;
}

// --- Chargers ---

struct ChargerKind {
    const char* name;
    // Takes the start x, y and then the post x, y that the charger glides to.
    std::function<CChargerEnemy*(float, float, float, float)> make;
    // The sprite sequence the charger must show, also used to look up its element size.
    int sequence;
    // Bullets created by one shot of a burst.
    int bulletsPerShot;
    std::vector<int> bulletSeqs; // per shot, in firing order
};

// Each row feeds every charger test; the fan's four bullet sequences line up with the spreads
// 1000, -1000, 1250, -1250 checked in the firing test.
std::vector<ChargerKind> ChargerKinds() {
    return {
        {"twin",
         [](float x, float y, float px, float py) { return new CTwinChargerEnemy(x, y, px, py); },
         344,
         2,
         {263, 263}},
        {"fan",
         [](float x, float y, float px, float py) { return new CFanChargerEnemy(x, y, px, py); },
         345,
         4,
         {267, 267, 266, 266}},
    };
}

TEST(Charger, GlidesToItsPostHoldsItAndRocksWithinFifteenDegrees) {
    RunInGame([] {
        PlacePlayer(320, 420);
        for (const ChargerKind& kind : ChargerKinds()) {
            SCOPED_TRACE(kind.name);
            // Start (200, -50) and post (300, 100) leave a gap of 100 across and 150 down.
            CChargerEnemy* c = Add(kind.make(200, -50, 300, 100));
            EXPECT_EQ(c->nSeq, kind.sequence);
            EXPECT_EQ(c->nHP, 30);
            EXPECT_EQ(c->nAim, 16384);
            EXPECT_TRUE(c->bCollide);
            const CSpriteElement* e = g_pApp->spriteManager.GetElement(kind.sequence, 0);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(c->nElemWidth, e->nWidth);
            EXPECT_EQ(c->nElemHeight, e->nHeight);
            // The rocking rate may be of either sign; only its size, 200 to 599, is fixed.
            EXPECT_GE(std::abs(c->nRockRate), 200);
            EXPECT_LT(std::abs(c->nRockRate), 600);

            for (int i = 0; i < 39; ++i)
                Step();
            // 4 % of the gap a frame for 39 frames leaves a fifth of it.
            const float left = std::pow(0.96f, 39.0f);
            // 0.96^39 is about 0.2035, so after 39 frames the charger sits near (279.65, 69.47)
            // and stays there, short of the post.
            EXPECT_NEAR(c->fX, 300 - 100 * left, 0.01f);
            EXPECT_NEAR(c->fY, 100 - 150 * left, 0.01f);
            const float x = c->fX, y = c->fY;
            // Both extremes start at 0, so the loop measures how far the angle swings to each side
            // of rest.
            int minAngle = 0, maxAngle = 0;
            for (int i = 39; i < 299; ++i) {
                Step();
                ASSERT_EQ(c->fX, x);
                ASSERT_EQ(c->fY, y);
                minAngle = std::min(minAngle, c->nAngle);
                maxAngle = std::max(maxAngle, c->nAngle);
            }
            EXPECT_EQ(c->nAge, 299);
            // 15 degrees of a 65536 turn is 65536 × 15 / 360, about 2730.7; the swing must pass
            // that on both sides but by less than 600.
            EXPECT_GT(maxAngle, 2730);
            EXPECT_LT(maxAngle, 2730 + 600);
            EXPECT_LT(minAngle, -2730);
            EXPECT_GT(minAngle, -2730 - 600);
            // Killed and stepped once so the next kind starts with this one swept away.
            c->Kill();
            Step();
        }
    });
}

TEST(Charger, FiresFiveShotsTwoFramesApartEveryFiftyFramesAlongOneAim) {
    RunInGame([] {
        for (const ChargerKind& kind : ChargerKinds()) {
            SCOPED_TRACE(kind.name);
            PlacePlayer(100, 400);
            // With the post equal to the start the charger stays at (320, 100), so its aim depends
            // only on where the player is.
            CChargerEnemy* c = Add(kind.make(320, 100, 320, 100));
            // Old bullets and any earlier aim sound are dropped so that frame 1 starts with
            // nothing to count.
            ClearGroup(GROUP_ENEMY_BULLET);
            TakeSound(19);
            int aimAtBurst = 0;
            for (int t = 1; t <= 160; ++t) {
                if (t == 100) g_hPlayer->fX = 540; // the second burst aims anew
                Step();
                ASSERT_EQ(c->nAge, t);
                const SoundRequest aimSound = TakeSound(19);
                // Aims are taken at frames 50, 100 and 150 within the 160 frames.
                const bool aims = t >= 50 && t % 50 == 0;
                EXPECT_EQ(aimSound.bRequested, aims) << t;
                if (aims) {
                    EXPECT_TRUE(aimSound.bForce);
                    aimAtBurst = Direction(c->fX, c->fY, g_hPlayer->fX, g_hPlayer->fY);
                    EXPECT_EQ(c->nAim, aimAtBurst);
                }
                // t % 50 in {0, 2, 4, 6, 8} gives five shots per burst, at frames 50, 52, 54, 56
                // and 58, then 100 to 108 and 150 to 158.
                const bool fires = t >= 50 && t % 50 <= 8 && t % 2 == 0;
                std::vector<CBullet*> bullets = InGroup<CBullet>(GROUP_ENEMY_BULLET);
                // Bullets fired in this frame were updated in it once already.
                std::vector<CBullet*> fresh;
                for (CBullet* b : bullets)
                    if (b->nZoom == 19) fresh.push_back(b);
                ASSERT_EQ(static_cast<int>(fresh.size()), fires ? kind.bulletsPerShot : 0) << t;
                for (std::size_t i = 0; i < fresh.size(); ++i) {
                    EXPECT_EQ(fresh[i]->nSeq, kind.bulletSeqs[i]);
                    // aimAtBurst is only taken on the burst's first frame, so every later shot of
                    // the burst must keep that heading.
                    const int spread = fresh[i]->nHeading - aimAtBurst;
                    if (kind.bulletsPerShot == 2) {
                        EXPECT_EQ(spread, 0);
                        EXPECT_FLOAT_EQ(fresh[i]->fSpeed, 5.0f);
                    } else {
                        // Offsets from the aim in firing order: two at ±1000, then two at ±1250.
                        const int expected[] = {1000, -1000, 1250, -1250};
                        EXPECT_EQ(spread, expected[i]);
                        EXPECT_FLOAT_EQ(fresh[i]->fSpeed, 4.0f);
                    }
                }
                if (kind.bulletsPerShot == 2 && fires) {
                    // Two parallel bullets 6 pixels apart, across the aim.
                    const float dx = fresh[0]->fX - fresh[1]->fX, dy = fresh[0]->fY - fresh[1]->fY;
                    EXPECT_NEAR(std::hypot(dx, dy), 6.0f, 0.01f);
                    EXPECT_NEAR(dx * CosAngle(aimAtBurst) + dy * SinAngle(aimAtBurst), 0.0f, 0.01f);
                }
            }
            // The bullets are cleared after the charger is killed so the next kind counts from
            // zero.
            c->Kill();
            ClearGroup(GROUP_ENEMY_BULLET);
            Step();
        }
    });
}

TEST(Charger, ChargesAtWhereThePlayerWasAtFrame300AndStillFiresThatBurst) {
    RunInGame([] {
        for (const ChargerKind& kind : ChargerKinds()) {
            SCOPED_TRACE(kind.name);
            PlacePlayer(320, 400);
            CChargerEnemy* c = Add(kind.make(120, 100, 120, 100));
            // The handle keeps the charger alive so c can still be read after it leaves the field
            // and is taken out of its group.
            CHandle<CObj> keep = g_pApp->objManager.FindHandle(c);
            for (int i = 0; i < 299; ++i)
                Step();
            const float x0 = c->fX, y0 = c->fY;
            // The aim is taken from the position after frame 299, the same point the charge starts
            // from.
            const int aim = Direction(x0, y0, 320, 400);
            ClearGroup(GROUP_ENEMY_BULLET);
            Step(); // frame 300
            // In frame 300 the charger moves 1.02 along that aim, and its velocity is (cos, sin) ×
            // 1.02.
            EXPECT_NEAR(std::hypot(c->fX - x0, c->fY - y0), 1.02f, 1e-4f);
            EXPECT_NEAR(c->fVX, CosAngle(aim) * 1.02f, 1e-5f);
            EXPECT_NEAR(c->fVY, SinAngle(aim) * 1.02f, 1e-5f);
            g_hPlayer->fX = 600; // too late: the charge keeps its line
            // The speed grows by 2 % a frame: 1.0404 in frame 301, up to 1.02^9, about 1.195, in
            // frame 308.
            float step = 1.02f;
            for (int t = 301; t <= 308; ++t) {
                const float x = c->fX, y = c->fY;
                Step();
                step *= 1.02f;
                EXPECT_NEAR(std::hypot(c->fX - x, c->fY - y), step, 1e-3f);
            }
            // The burst that starts at frame 300 still fires its five shots through frame 308
            // while the charger is already charging.
            EXPECT_EQ(CountGroup(GROUP_ENEMY_BULLET), 5 * kind.bulletsPerShot);
            int frames = 308;
            // Bounded at frame 600 so a charger that never leaves cannot hang the test.
            while (c->bValid && frames < 600) {
                Step();
                ++frames;
            }
            EXPECT_FALSE(c->bValid); // it leaves the field and is removed
            ClearGroup(GROUP_ENEMY_BULLET);
        }
    });
}

TEST(Charger, OffFieldRuleStartsAfterFrame100) {
    RunInGame([] {
        PlacePlayer(320, 400);
        for (const ChargerKind& kind : ChargerKinds()) {
            SCOPED_TRACE(kind.name);
            // The post lies far outside the field.
            CChargerEnemy* c = Add(kind.make(-300, 100, -300, 100));
            // For frames 1 to 100 the off-field check does not apply, so the charger must survive
            // all of them.
            for (int t = 1; t <= 100; ++t) {
                Step();
                ASSERT_TRUE(c->bValid) << t;
            }
            CHandle<CObj> keep = g_pApp->objManager.FindHandle(c);
            Step();
            EXPECT_FALSE(c->bValid);
            // It is removed in frame 101, the first update after the grace period.
            EXPECT_EQ(c->nAge, 101);
        }
    });
}

TEST(Charger, ErasingTheEnemiesRemovesChargersSilently) {
    RunInGame([] {
        PlacePlayer(320, 400);
        for (const ChargerKind& kind : ChargerKinds()) {
            SCOPED_TRACE(kind.name);
            CChargerEnemy* c = Add(kind.make(320, 100, 320, 100));
            CHandle<CObj> keep = g_pApp->objManager.FindHandle(c);
            Step();
            // Effects from the first frame are cleared so the counts below see only what erasing
            // made.
            ClearGroup(GROUP_EFFECT);
            // Unlike a death by shots in the next test, erasing leaves no explosion and no medal.
            g_pApp->EraseGroup(GROUP_ENEMY);
            EXPECT_FALSE(c->bValid);
            EXPECT_EQ(CountGroup(GROUP_EFFECT), 0);
            EXPECT_EQ(CountGroup(GROUP_ITEM), 0);
            Step();
        }
    });
}

// --- Hits and deaths, one table over all four classes ---

struct DeathCase {
    const char* name;
    std::function<CGameObj*()> make;
    int approach; // frames before it can be hit
    int hp;
    // The sound id whose request marks the death.
    int sound;
    // Sequence expected on each of the three explosions.
    int explosion;
    // Items expected in the item group after the death.
    int medals;
};

// Reads nHP through CCodeEnemy when the object is one, otherwise through CEnemy; only objects of
// one of those two types can be passed.
std::int32_t& HP(CGameObj* o) {
    if (auto* c = dynamic_cast<CCodeEnemy*>(o)) return c->nHP;
    return dynamic_cast<CEnemy*>(o)->nHP;
}

TEST(ChargerAndDepthEnemies, HitsCostTheShotsDamageAndDeathExplodesAndThrowsMedals) {
    const DeathCase cases[] = {
        {"twin", [] { return new CTwinChargerEnemy(320, 100, 320, 100); }, 0, 30, 0, 236, 2},
        {"fan", [] { return new CFanChargerEnemy(320, 100, 320, 100); }, 0, 30, 0, 236, 2},
        {"spiral", [] { return new CSpiralEnemy(320, 200, 2); }, 121, 200, 0, 231, 2},
        {"wall", [] { return new CWallEnemy(320); }, 121, 28, 0, 231, 5},
    };
    RunInGame([&] {
        PlacePlayer(320, 460);
        for (const DeathCase& c : cases) {
            SCOPED_TRACE(c.name);
            CGameObj* e = Add(c.make());
            CHandle<CObj> keep = g_pApp->objManager.FindHandle(e);
            EXPECT_EQ(HP(e), c.hp);
            // approach + 1 updates: the depth enemies take 121 updates before they can be hit and
            // the chargers one.
            for (int i = 0; i < c.approach + 1; ++i)
                Step();
            ClearGroup(GROUP_EFFECT);
            ClearGroup(GROUP_ENEMY_BULLET);
            TakeSound(c.sound);

            // The player touching it does no harm.
            Target touch(e->fX, e->fY);
            touch.nGroup = GROUP_PLAYER;
            e->OnHit(touch);
            EXPECT_EQ(HP(e), c.hp);
            EXPECT_EQ(CountGroup(GROUP_EFFECT), 0);

            auto shot = MakeShot();
            // Damage is read from the shot itself, so the checks hold for whatever damage
            // CPlayerShot gives.
            const int damage = shot->GetDamage();
            e->OnHit(*shot);
            EXPECT_EQ(HP(e), c.hp - damage);
            EXPECT_TRUE(e->bValid);
            std::vector<CParticle*> sparks = InGroup<CParticle>(GROUP_EFFECT);
            // A hit that does not kill leaves exactly three sparks, each within 16 px of the enemy
            // on both axes.
            ASSERT_EQ(sparks.size(), 3u);
            for (CParticle* s : sparks) {
                EXPECT_EQ(s->nSeq, 167);
                EXPECT_LE(std::abs(s->fX - e->fX), 16.0f);
                EXPECT_LE(std::abs(s->fY - e->fY), 16.0f);
            }
            ClearGroup(GROUP_EFFECT);

            // A hit that leaves exactly 0 kills.
            HP(e) = damage;
            e->OnHit(*shot);
            EXPECT_EQ(HP(e), 0);
            EXPECT_FALSE(e->bValid);
            const SoundRequest boom = TakeSound(c.sound);
            EXPECT_TRUE(boom.bRequested);
            EXPECT_TRUE(boom.bForce);
            std::vector<CAnimEffect*> explosions = InGroup<CAnimEffect>(GROUP_EFFECT);
            ASSERT_EQ(explosions.size(), 3u);
            // The three explosions come in group order, scaled 1, 2 and 3.
            const float scales[] = {1, 2, 3};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(explosions[static_cast<std::size_t>(i)]->nSeq, c.explosion);
                EXPECT_FLOAT_EQ(explosions[static_cast<std::size_t>(i)]->fScaleX, scales[i]);
            }
            // The chargers and the spiral leave 2 items, the wall 5.
            EXPECT_EQ(CountGroup(GROUP_ITEM), c.medals);
            ClearGroup(GROUP_ITEM);
            ClearGroup(GROUP_EFFECT);
            Step();
        }
    });
}

// --- Depth enemies ---

float Depth(CGameObj* e) {
    // Reads fDepth through CSpiralEnemy when it is one, otherwise through CWallEnemy; no other
    // type can be passed.
    if (auto* s = dynamic_cast<CSpiralEnemy*>(e)) return s->fDepth;
    return dynamic_cast<CWallEnemy*>(e)->fDepth;
}

struct DepthKind {
    const char* name;
    std::function<CGameObj*()> make;
};

TEST(DepthEnemy, FliesInUntouchableForItsFirst121UpdatesDrawnTowardTheVanishingPoint) {
    const DepthKind kinds[] = {
        {"spiral", [] { return new CSpiralEnemy(540, 240, 0); }},
        {"wall", [] { return new CWallEnemy(200); }},
    };
    RunInGame([&] {
        PlacePlayer(320, 460);
        for (const DepthKind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            CGameObj* e = Add(kind.make());
            CHandle<CObj> keep = g_pApp->objManager.FindHandle(e);
            // The position recorded before any update must hold for the whole approach.
            const float x = e->fX, y = e->fY;
            ClearGroup(GROUP_ENEMY_BULLET);
            // t = 0 to 120 is 121 updates, all untouchable, unmoving and without bullets.
            for (int t = 0; t <= 120; ++t) {
                Step();
                ASSERT_FALSE(e->bCollide) << t;
                ASSERT_EQ(e->fX, x);
                ASSERT_EQ(e->fY, y);
                ASSERT_EQ(CountGroup(GROUP_ENEMY_BULLET), 0);
            }
            // Half a unit nearer each update.
            EXPECT_FLOAT_EQ(Depth(e), 160.0f - 0.5f * 121);
            // 160 − 0.5 × 121 = 99.5 is slightly nearer than 100; the first active update sets the
            // depth back to exactly 100.
            Step(); // frame 121: active
            EXPECT_TRUE(e->bCollide);
            EXPECT_FLOAT_EQ(Depth(e), 100.0f);
            e->Kill();
            Step();
            ClearGroup(GROUP_ENEMY_BULLET);
        }
    });
}

TEST(DepthEnemy, ApproachDrawingMovesOutFromThePointAndBrightens) {
    // The enemy draws itself alone on layer 3 of its table: its vertices
    // show where and in which colour.
    RunInGame([] {
        // Never added to the object manager; the test owns the wall and calls Draw itself.
        auto wall = std::make_unique<CWallEnemy>(480);
        wall->fY = 240;
        // The table of sequence 347 selects the batch the wall's vertices go into.
        const int table = g_pApp->spriteManager.GetSequence(347).TableID;
        struct Drawn {
            float x, y;
            std::uint32_t colour;
        };
        // Sets the age and depth as the approach would, with frame 0, then draws once and averages
        // the six vertices of the sprite to get its centre.
        auto draw = [&](int age, float depth) {
            wall->nAge = age;
            wall->fDepth = depth;
            wall->nFrame = 0;
            Drawn d{0, 0, 0};
            if (!BeginRender()) {
                ADD_FAILURE() << "no frame";
                return d;
            }
            wall->Draw();
            const VertexBatch& batch = g_pApp->spriteManager.GetBatch(3, table, false);
            EXPECT_EQ(batch.GetCount(), 6);
            for (int i = 0; i < batch.GetCount(); ++i) {
                d.x += batch.GetVertices()[i].x / 6;
                d.y += batch.GetVertices()[i].y / 6;
            }
            // The colour of the first vertex stands for the whole sprite.
            if (batch.GetCount() > 0) d.colour = batch.GetVertices()[0].colour;
            // Render and EndRender close this frame before the next call opens another.
            g_pApp->spriteManager.Render();
            EndRender();
            return d;
        };
        // At its true place once it has arrived.
        const Drawn home = draw(121, 100.0f);
        EXPECT_EQ(home.colour, 0xFFFFFFFFu);
        struct Case {
            int age;
            float depth;
        };
        for (const Case& c : {Case{0, 160.0f}, Case{64, 128.0f}, Case{120, 100.5f}}) {
            SCOPED_TRACE(c.age);
            const Drawn d = draw(c.age, c.depth);
            // Positions scale toward the point (320, 400) by 100 / depth: at depth 160, k = 0.625,
            // so x 480 is drawn at 420, 60 to the left, and y 240 at 300, 60 lower.
            const float k = 100.0f / c.depth;
            // Corners land on whole pixels.
            EXPECT_NEAR(d.x - home.x, k * (480 - 320) + 320 - 480, 1.0f);
            EXPECT_NEAR(d.y - home.y, k * (240 - 400) + 400 - 240, 1.0f);
            // The brightness is age × 2.125 in every byte: 0 at age 0, 136 at 64, and 255 at 120.
            const auto b = static_cast<std::uint32_t>(static_cast<float>(c.age) * 2.125f);
            EXPECT_EQ(d.colour, b * 0x01010101u);
        }
    });
}

TEST(SpiralEnemy, CrossesSidewaysFiringEverySecondFrameItsAimTurning) {
    struct Case {
        int variant;
        float x;
        float dx; // motion a frame
        int turn; // change of the aim a shot
        int aim0; // aim of the first shot
    };
    // Variants 0 and 1 start at x = 540 and move left with a first aim of 0; variants 2, 3 and 5
    // start at 100 and move right with a first aim of 32768; the sign of turn varies between them.
    const Case cases[] = {
        {0, 540, -3, 654, 0},    {1, 540, -3, -654, 0},   {2, 100, 3, -654, 32768},
        {3, 100, 3, 654, 32768}, {5, 100, 3, 654, 32768},
    };
    RunInGame([&] {
        PlacePlayer(320, 460);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.variant);
            auto* s = Add(new CSpiralEnemy(c.x, 240, c.variant));
            CHandle<CObj> keep = g_pApp->objManager.FindHandle(s);
            EXPECT_EQ(s->nHP, 200);
            EXPECT_GE(s->nBulletSeq, 312);
            EXPECT_LE(s->nBulletSeq, 318);
            // 121 updates finish the approach, so the loop below sees only active frames.
            for (int i = 0; i <= 120; ++i)
                Step();
            ClearGroup(GROUP_ENEMY_BULLET);
            TakeSound(38);
            std::vector<int> aims;
            // Sounds on even frames of the ten active ones give five shots.
            for (int frame = 0; frame < 10; ++frame) {
                const float x = s->fX;
                Step();
                // The first active frame sets the speed after the move.
                EXPECT_NEAR(s->fX - x, frame == 0 ? 0.0f : c.dx, 1e-4f);
                const SoundRequest shot = TakeSound(38);
                EXPECT_EQ(shot.bRequested, frame % 2 == 0) << frame;
                EXPECT_FALSE(shot.bForce);
            }
            // Each new bullet went to the front of the list, so the list holds the newest first.
            std::vector<CBullet*> bullets = InGroup<CBullet>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(bullets.size(), 5u);
            for (std::size_t i = 0; i < bullets.size(); ++i) {
                // Reversing the index makes i the shot's place in firing order, so variant 2's
                // third shot must head 32768 − 2 × 654 = 31460.
                CBullet* b = bullets[bullets.size() - 1 - i];
                EXPECT_EQ(b->nSeq, s->nBulletSeq);
                EXPECT_FLOAT_EQ(b->fSpeed, 5.0f);
                EXPECT_FALSE(b->bRotate);
                EXPECT_TRUE(b->bAdditive);
                // Both sides are masked so a heading past a full turn still matches.
                EXPECT_EQ(b->nHeading & 0xFFFF, (c.aim0 + c.turn * static_cast<int>(i)) & 0xFFFF);
            }
            s->Kill();
            Step();
            ClearGroup(GROUP_ENEMY_BULLET);
        }
    });
}

TEST(WallEnemy, DropsThroughTheFieldLeavingABulletToEachSideEveryFrame) {
    RunInGame([] {
        PlacePlayer(320, 460);
        auto* w = Add(new CWallEnemy(320));
        CHandle<CObj> keep = g_pApp->objManager.FindHandle(w);
        EXPECT_FALSE(w->bCollide);
        // The wall starts at the top edge, y = 0, and the approach does not move it.
        EXPECT_EQ(w->fY, 0.0f);
        for (int i = 0; i <= 120; ++i)
            Step();
        int frames = 0;
        // Bounded at 1000 frames so a wall that never leaves cannot hang the test.
        while (w->bValid && frames < 1000) {
            // The age before this frame's update decides which side the frame's bullet goes to.
            const int t = w->nAge;
            const float y = w->fY;
            // Only the bullet of this frame is new; clear the others first.
            ClearGroup(GROUP_ENEMY_BULLET);
            TakeSound(38);
            Step();
            ++frames;
            const SoundRequest s = TakeSound(38);
            EXPECT_TRUE(s.bRequested);
            EXPECT_FALSE(s.bForce);
            if (!w->bValid) break;
            // The wall drops 4 px each active frame.
            EXPECT_FLOAT_EQ(w->fY, y + 4);
            if (w->fY >= 470) continue; // its bullets now leave the field at once
            std::vector<CBullet*> fresh = InGroup<CBullet>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(fresh.size(), 1u) << t;
            CBullet* b = fresh[0];
            EXPECT_EQ(b->nSeq, w->nBulletSeq);
            EXPECT_FLOAT_EQ(b->fSpeed, 10.0f);
            // Bullets keep the wall's y, so they move only sideways.
            EXPECT_FLOAT_EQ(b->fY, w->fY);
            // Created 20 pixels to one side and moved once already.
            if (t % 2 != 0) {
                // On odd ages the heading is 32768 and the bullet is 30 px left of x = 320; on
                // even ages the heading is 0 and it is 30 px right.
                EXPECT_EQ(b->nHeading, 32768);
                EXPECT_NEAR(b->fX, 320 - 20 - 10, 1e-3f);
            } else {
                EXPECT_EQ(b->nHeading, 0);
                EXPECT_NEAR(b->fX, 320 + 20 + 10, 1e-3f);
            }
        }
        EXPECT_FALSE(w->bValid);
        // Active from y = 0 at 4 a frame until it is its height below the field.
        EXPECT_EQ(frames, (480 + w->nElemHeight + 3) / 4);
        EXPECT_EQ(CountGroup(GROUP_ITEM), 0); // leaving is no death
    });
}

} // namespace
