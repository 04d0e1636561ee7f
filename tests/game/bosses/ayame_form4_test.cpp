// Ayame's fourth form in the running game: its appearance, phases, hit-point
// thresholds and death; its three emitters and their scripted bullets.
#include "game/bosses/ayame/ayame.h"
#include "game/bosses/ayame/ayame_form4.h"
#include "game/bosses/ayame/ayame_form7.h"
#include "game/bosses/extra/extra.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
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
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The objects a test added, held so that a test can still read one after it
// has died and been swept.
std::vector<CHandle<CObj>>& Kept() {
    // A function-local static, so every test shares one list; ClearAll and RunInGame empty it
    // between cases.
    static std::vector<CHandle<CObj>> kept;
    return kept;
}

void Add(CObj* obj, int group) {
    g_pApp->objManager.AddObject(obj, group);
    // The handle is looked up after AddObject, so the manager already knows the object.
    Kept().push_back(g_pApp->objManager.FindHandle(obj));
}

// Runs the test body once inside the game with the play's sprite tables
// and the boss's.
void RunInGame(std::function<void()> body) {
    // The position in this array is the table number: "system" is table 0 and "boss-ayame" is
    // table 4.
    const char* names[] = {"system", "system2", "system3", "table1", "boss-ayame"};
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    // Cleared first so that no sheets from an earlier test stay registered.
    sheets.clear();
    for (int table = 0; table < static_cast<int>(std::size(names)); ++table)
        sheets.push_back({table, names[table]});
    EXPECT_TRUE(harness::RunOnce(
        [&body] {
            body();
            Kept().clear(); // while the game that owns them still runs
        },
        false));
}

// Returns the objects of type T in a group. Objects that have been killed but not yet swept have
// bValid false and are left out, so a count taken straight after a kill includes only live
// objects.
template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

// Like ObjectsOf, but counts live objects of any type.
int Count(int group) {
    int n = 0;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (h.Get() && h.Get()->bValid) ++n;
    return n;
}

// Resets the scene between cases. The player handle is released, then every object is killed and
// swept, and PlayRequested consumes pending sound requests so that Requested in the next case sees
// only new ones.
void ClearAll() {
    g_hPlayer.Release();
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
    Kept().clear();
    g_pApp->soundManager.PlayRequested();
}

// The request flag stays set until the next PlayRequested. Tests call PlayRequested just before
// the step they check so the flag belongs to that step.
bool Requested(int sound) {
    return g_pApp->soundManager.GetSlot(sound).bRequest;
}

// One game frame. The sweep after the update removes objects killed during the frame before the
// next frame runs.
void Frame() {
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

void Frames(int n) {
    for (int i = 0; i < n; ++i)
        Frame();
}

// A fixed point that never collides, never moves and draws nothing. The tests use it as the player
// the boss aims at, and as a hitter that is not a player shot.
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
    // Aimed bullets and emitters read the player through g_hPlayer, so this point decides their
    // aim. For example, a player at (320, 400) below an emitter at (320, 70) gives an aim of
    // 16384.
    g_hPlayer = CHandle<CGameObj>(new Target(x, y));
}

// A player shot of the given damage hitting `form`.
void Hit(CGameObj& form, int damage) {
    // The shot is put at the form's own position and added so that it has a handle. OnHit is
    // called directly, skipping collision, and the shot is killed afterwards so it does not linger
    // in the scene.
    auto* shot = new CPlayerShot(form.fX, form.fY, 0.0f);
    shot->nDamage = damage;
    Add(shot, GROUP_PLAYER_SHOT);
    form.OnHit(*shot);
    shot->Kill();
}

CBossAyameForm4* MakeForm4() {
    auto* form = new CBossAyameForm4;
    Add(form, GROUP_ENEMY);
    return form;
}

// A form that has just entered state 1.
CBossAyameForm4* ActiveForm4() {
    CBossAyameForm4* form = MakeForm4();
    // From creation the timer counts 0 to 319 while the form fades in, and the 321st frame, timer
    // 320, switches it to state 1. The emitter only appears one frame later, which is why the
    // callers step two more frames.
    Frames(321);
    return form;
}

int AngleDiff(int a, int b) {
    // Angles are 16-bit, 65536 to a turn. The difference is wrapped into -32768..32767. For
    // example, AngleDiff(100, 65500) is -65400, which becomes 136 as a uint16; AngleDiff(65500,
    // 100) is 65400, which becomes -136.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

} // namespace

TEST(AyameForm4, FadesInThenBecomesHittableAndStartsEmitterOne) {
    RunInGame([] {
        CBossAyameForm4* form = MakeForm4();
        EXPECT_FLOAT_EQ(form->fX, 320.0f);
        EXPECT_EQ(form->nHP, 3500);
        EXPECT_EQ(form->nElemW, 256);
        EXPECT_EQ(form->nElemH, 256);
        // The life gauge exists from construction, before the form has faded in.
        ASSERT_EQ(ObjectsOf<CLifeGauge>(GROUP_EFFECT).size(), 1u);
        Frames(120);
        EXPECT_EQ(form->nAlpha, 0);
        EXPECT_FALSE(form->bCollide);
        Frames(200); // timers 120..319
        // Alpha is still 0 after 120 frames and has reached 200 by timer 319.
        EXPECT_EQ(form->nAlpha, 200);
        EXPECT_EQ(form->nState, 0);
        Frame(); // timer 320
        EXPECT_TRUE(form->bCollide);
        EXPECT_EQ(form->nState, 1);
        // Entering state 1 does not create the emitter in the same frame.
        EXPECT_EQ(form->hEmitter.Get(), nullptr);
        Frame(); // state 1, timer 1: emitter 1
        auto* emitter = dynamic_cast<CBossAyameForm4Emitter1*>(form->hEmitter.Get());
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->nGroup, GROUP_EFFECT);
        Frames(100);
        // Alpha keeps rising past 200 to 255 after the fade-in ends.
        EXPECT_EQ(form->nAlpha, 255);
        // The emitter rides with the bobbing body.
        EXPECT_FLOAT_EQ(emitter->fY, form->fY);
        // The bob is 70 plus 10 times the sine of 400 angle units for each frame of age, taken
        // from the age one frame back. For example, an age of 101 gives an angle of 40000.
        EXPECT_NEAR(form->fY, 70.0f + 10.0f * SinAngle((form->nAge - 1) * 400 & 0xFFFF), 1e-4);
        ClearAll();
    });
}

TEST(AyameForm4, ThresholdsMoveOnePhaseAHitAndPauseSixtyFrames) {
    struct Case {
        std::vector<int> hits; // damages, in order
        int state;
    };
    // HP starts at 3500, so the thresholds fall at 2600 and 1400 and both are strict. A hit checks
    // only the next threshold, so 2101 damage, which leaves 1399, still moves only to state 2.
    const Case cases[] = {
        {{900}, 1},       // exactly 2600: no change
        {{901}, 2},       // 2599
        {{900, 1200}, 2}, // exactly 1400 in state 2
        {{901, 1200}, 3}, // 2599, then 1399
        {{2101}, 2},      // 1399 at once: one phase only
        {{2101, 1}, 3},   // the next hit passes the second
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            CBossAyameForm4* form = ActiveForm4();
            // Two frames make sure emitter 1 exists before the hits land.
            Frames(2);
            for (int damage : c.hits)
                Hit(*form, damage);
            EXPECT_EQ(form->nState, c.state);
            ClearAll();
        }
        // The phase change kills the emitter; the next comes 60 frames later.
        CBossAyameForm4* form = ActiveForm4();
        Frames(2);
        CObj* first = form->hEmitter.Get();
        ASSERT_NE(first, nullptr);
        // Clears pending requests so that Requested(3) reflects only the phase change.
        g_pApp->soundManager.PlayRequested();
        Hit(*form, 901);
        EXPECT_FALSE(first->bValid);
        EXPECT_EQ(form->hEmitter.Get(), nullptr);
        EXPECT_EQ(form->nTimer, 0);
        EXPECT_TRUE(Requested(3));
        // The gauge shows the HP after the hit: 3500 - 901 = 2599.
        EXPECT_EQ(ObjectsOf<CLifeGauge>(GROUP_EFFECT)[0]->nValue, 2599);
        // The timer restarted at 0, and for 60 frames no emitter exists. The 61st frame creates
        // the next one.
        Frames(60);
        EXPECT_EQ(form->hEmitter.Get(), nullptr);
        Frame();
        EXPECT_NE(dynamic_cast<CBossAyameForm4Emitter2*>(form->hEmitter.Get()), nullptr);
        // 2599 - 1200 = 1399, which is below 1400, so state 3 begins. Its emitter comes after the
        // same 61 frames.
        Hit(*form, 1200);
        Frames(61);
        EXPECT_NE(dynamic_cast<CBossAyameForm4Emitter3*>(form->hEmitter.Get()), nullptr);
        ClearAll();
    });
}

TEST(AyameForm4, DeathDropsMedalsAndExplodesForTwoHundredFrames) {
    RunInGame([] {
        CBossAyameForm4* form = ActiveForm4();
        Frames(2);
        CObj* emitter = form->hEmitter.Get();
        // A stray enemy bullet checks that death erases the enemy-bullet group.
        Add(new CBossAyameForm4AimBullet(300, 300, 0, 1.0f), GROUP_ENEMY_BULLET);
        Hit(*form, 4000);
        // 4000 damage against 3500 HP leaves the HP at 0, not below.
        EXPECT_EQ(form->nHP, 0);
        EXPECT_EQ(form->nState, CBossAyameForm4::kDyingState);
        EXPECT_FALSE(form->bCollide);
        EXPECT_FALSE(emitter->bValid);
        EXPECT_EQ(Count(GROUP_ENEMY_BULLET), 0);
        EXPECT_EQ(static_cast<int>(ObjectsOf<CMedal>(GROUP_ITEM).size()), 16);
        EXPECT_EQ(ObjectsOf<COneUpEffect>(GROUP_EFFECT).size(), 1u);
        // Death requests sound 35 and not sound 7.
        EXPECT_TRUE(Requested(35));
        EXPECT_FALSE(Requested(7));
        // A second defeat does nothing.
        form->Vanish();
        EXPECT_EQ(static_cast<int>(ObjectsOf<CMedal>(GROUP_ITEM).size()), 16);
        // An explosion is new when it was not alive after the previous frame.
        int explosions = 0;
        std::set<CObj*> alive;
        // Frames 0 to 200 are 201 frames. The form stays valid for all of them and is removed on
        // the next one, at alpha 0. All 24 explosions start before frame 130, each using sequence
        // 290.
        for (int frame = 0; frame <= 200; ++frame) {
            Frame();
            std::set<CObj*> now;
            for (auto* effect : ObjectsOf<CAnimEffect>(GROUP_EFFECT)) {
                now.insert(effect);
                if (!alive.count(effect)) {
                    ++explosions;
                    EXPECT_LT(frame, 130);
                    EXPECT_EQ(effect->nSeq, 290);
                }
            }
            alive = now;
            ASSERT_TRUE(form->bValid) << frame;
        }
        Frame();
        EXPECT_FALSE(form->bValid);
        EXPECT_EQ(form->nAlpha, 0);
        EXPECT_EQ(explosions, 24);
        ClearAll();
    });
}

TEST(AyameForm4Emitters, EmitterOneBurstsAreFortyAimedBulletsAtRisingSpeeds) {
    RunInGame([] {
        PlacePlayer(320, 400); // straight below: aim 16384
        auto* emitter = new CBossAyameForm4Emitter1(320, 70);
        Add(emitter, GROUP_EFFECT);
        std::vector<int> firstFrames;
        int frame = 0;
        // 431 frames. The sixth burst opens 4 * 65 + 65 + 60 = 385 frames after the first, and the
        // extra 46 frames leave room for the first burst to open as late as frame 45.
        for (; frame < 5 * 65 + 60 + 46; ++frame) {
            // Resets the request flags so that Requested(10) marks only the frame that follows.
            g_pApp->soundManager.PlayRequested();
            Frame();
            if (Requested(10)) firstFrames.push_back(frame); // each burst opens with its sound
            if (frame == 70) {
                // The first burst: two bullets a frame for 20 frames, 1.0 to 4.8 px a frame.
                const auto bullets = ObjectsOf<CSpinBullet>(GROUP_ENEMY_BULLET);
                ASSERT_EQ(bullets.size(), 40u);
                std::vector<float> speeds;
                for (auto* b : bullets) {
                    speeds.push_back(b->fSpeed);
                    // 5461 is about a twelfth of a turn (65536 / 12) on either side of straight
                    // down.
                    EXPECT_LE(std::abs(AngleDiff(b->nHeading, 16384)), 5461);
                }
                std::sort(speeds.begin(), speeds.end());
                // Each speed appears twice, once per bullet of a frame's pair. Sorted index i
                // gives 1.0 + 0.2 * (i / 2), so indices 38 and 39 give 4.8.
                for (int i = 0; i < 40; ++i)
                    EXPECT_NEAR(speeds[static_cast<std::size_t>(i)], 1.0f + 0.2f * static_cast<float>(i / 2),
                                1e-4);
                // Erasing empties the group, so bullets from later bursts are not mixed with this
                // one.
                g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
            }
        }
        // Five bursts 65 frames apart, a 60-frame rest, then again.
        ASSERT_EQ(firstFrames.size(), 6u);
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(firstFrames[static_cast<std::size_t>(i)] - firstFrames[static_cast<std::size_t>(i - 1)],
                      65);
        EXPECT_EQ(firstFrames[5] - firstFrames[4], 65 + 60);
        ClearAll();
    });
}

TEST(AyameForm4Emitters, TheAwayTurnPointsIntoTheUpperQuarter) {
    struct Case {
        float px, py; // player position; the emitter stands at (320, 200)
        int heading;  // final heading
    };
    // 16384 is straight down, so the away heading from a player below is 16384 + 32768 = 49152,
    // straight up. The turn is held to 49152 ± 4096, that is 45056 to 53248. A player to the right
    // would send it straight left, 32768, so it stops at the 45056 edge instead.
    const Case cases[] = {
        {320, 400, 16384 + 32768},     // below: straight up
        {600, 200, 12288 + 32768},     // right: clamped to up-left
        {40, 200, 20480 + 32768},      // left: clamped to up-right
        {320, 0, 20480 + 32768},       // straight above: clamped to up-right
        {600, 480, 12288 + 32768 + 1}, // down-right, 45 degrees
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            PlacePlayer(c.px, c.py);
            auto* emitter = new CBossAyameForm4Emitter2(320, 200);
            emitter->pScript = nullptr; // the turn alone, not restarted by the script's next cycle
            // Every case starts from heading 0, so each turn covers a known span.
            emitter->nMoveAngle = 0;
            Add(emitter, GROUP_EFFECT);
            // Command 2 starts the away turn directly, without the script.
            emitter->Command(2, 0, 0);
            Frames(100);
            // The tolerance of 100 allows for the turn's whole-number steps.
            EXPECT_LE(std::abs(AngleDiff(emitter->nMoveAngle, c.heading)), 100) << c.px << "," << c.py;
            const int h = emitter->nMoveAngle & 0xFFFF;
            // Within the upper quarter, give or take the turn's whole-number steps.
            EXPECT_GT(h, 45056 - 100);
            EXPECT_LT(h, 53248 + 100);
            ClearAll();
        }
    });
}

TEST(AyameForm4Emitters, EmitterTwoFiresFanningPairsAndAimedShotsFromItsCounter) {
    RunInGame([] {
        PlacePlayer(320, 400);
        auto* emitter = new CBossAyameForm4Emitter2(320, 100);
        Add(emitter, GROUP_EFFECT);
        // The first frame already fires the first pair.
        Frame();
        // The first pair: a2 = 0, both at the emitter's heading, speed 4.
        auto pairs = ObjectsOf<CScriptBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(pairs.size(), 2u);
        for (auto* b : pairs) {
            EXPECT_FLOAT_EQ(b->fSpeed, 4.0f);
            EXPECT_EQ(b->nSeq, 292);
            EXPECT_EQ(b->nMoveAngleFrames, 50);
        }
        // The two bullets of a pair turn by equal and opposite steps, so they fan out as mirror
        // images.
        EXPECT_EQ(pairs[0]->nMoveAngleStep, -pairs[1]->nMoveAngleStep);
        // Nine pairs a 45-frame cycle, second angles 0, 1025, ... 8200.
        Frames(44);
        pairs = ObjectsOf<CScriptBullet>(GROUP_ENEMY_BULLET);
        EXPECT_EQ(pairs.size(), 18u);
        // The second angle grows by 205 each frame. Pair k, fired at frame 5k, has angle 1025k, so
        // k = 8 gives 8200; after the further 44 frames the counter stands at 44 * 205 = 9020.
        EXPECT_EQ(emitter->nAngle2, 44 * 205);
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        // The aimed trail bullets: counter 491, then every 70.
        std::vector<int> trailAt;
        // The timer value is taken before each frame, so it records the counter at which a trail
        // bullet fired. Each trail bullet is killed and swept at once so that it is counted only
        // once.
        while (emitter->nTimer < 491 + 140 + 1) {
            const int counter = emitter->nTimer;
            Frame();
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET))
                if (auto* t = dynamic_cast<CTrailBullet*>(h.Get()); t && t->bValid) {
                    trailAt.push_back(counter);
                    t->Kill();
                }
            g_pApp->objManager.Sweep();
        }
        EXPECT_EQ(trailAt, (std::vector<int>{491, 561, 631}));
        ClearAll();
    });
}

TEST(AyameForm4Emitters, EmitterThreeStepsItsTurnWaitAndCountsDownItsDelay) {
    RunInGame([] {
        PlacePlayer(320, 400);
        auto* emitter = new CBossAyameForm4Emitter3(320, 100);
        Add(emitter, GROUP_EFFECT);
        std::vector<int> waits;
        // Command 4 steps the turn wait through 15, 28 and 40, then starts again at 15.
        for (int i = 0; i < 6; ++i) {
            emitter->Command(4, 0, 0);
            waits.push_back(emitter->nTurnWait);
        }
        EXPECT_EQ(waits, (std::vector<int>{15, 28, 40, 15, 28, 40}));
        // The delay counts 9 commands 5 or 6 down, never below 0, then they fire.
        for (int i = 0; i < 9; ++i)
            emitter->Command(i % 2 ? 6 : 5, 0, 0);
        EXPECT_EQ(emitter->nDelay, 0);
        EXPECT_EQ(Count(GROUP_ENEMY_BULLET), 0);
        // The tenth command fires three aimed bullets, at -3000, 0 and +3000 around the aim of
        // 16384, each at speed 6.
        emitter->Command(5, 0, 0);
        auto aimed = ObjectsOf<CBossAyameForm4AimBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(aimed.size(), 3u);
        std::vector<int> offsets;
        for (auto* b : aimed) {
            offsets.push_back(AngleDiff(b->nMoveAngle, 16384));
            EXPECT_FLOAT_EQ(b->fSpeed, 6.0f);
        }
        std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(offsets, (std::vector<int>{-3000, 0, 3000}));
        emitter->Command(6, 0, 0);
        // Command 6 adds two more bullets, and the delay stays at 0.
        EXPECT_EQ(Count(GROUP_ENEMY_BULLET), 5);
        EXPECT_EQ(emitter->nDelay, 0);
        // Command 1: a pair of turn bullets carrying the current wait.
        emitter->nTurnWait = 28;
        emitter->Command(1, 0, 0);
        auto turns = ObjectsOf<CBossAyameForm4TurnBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(turns.size(), 2u);
        for (auto* b : turns) {
            EXPECT_EQ(b->nTurnWait, 28);
            // A total of ±6000 over 50 frames is a step of ±120 a frame. A left turn has a
            // positive step.
            EXPECT_EQ(b->nMoveAngleStep * 50, b->bTurnLeft ? 6000 : -6000);
        }
        ClearAll();
    });
}

TEST(AyameForm4Bullets, TurnBulletsBrakeDiveAndSwerveAfterTheirWait) {
    struct Case {
        int wait;
        bool left;
    };
    const Case cases[] = {{0, true}, {0, false}, {1, true}, {15, true}, {40, false}};
    RunInGame([&] {
        for (const Case& c : cases) {
            // The bullet starts heading 32768, which is straight left, at speed 6.
            auto* b = new CBossAyameForm4TurnBullet(320, 100, 32768, 6.0f, c.left, c.wait);
            Add(b, GROUP_ENEMY_BULLET);
            Frames(31); // the brake ramp runs from the second frame
            // The speed has come down from 6 to 2.
            EXPECT_NEAR(b->fSpeed, 2.0f, 1e-3);
            Frames(20); // frame 51: the dive to straight down, the acceleration, the wait
            EXPECT_EQ(b->nMoveAngleFrames, 20);
            EXPECT_LT(b->nMoveAngleStep, 0);
            EXPECT_EQ(b->nWait, c.wait);
            // A wait of 0 behaves like a wait of 1. For example, wait 15 shows no swerve after 14
            // more frames, and the swerve starts on the 15th.
            const int swerveAt = std::max(c.wait, 1);
            Frames(swerveAt - 1);
            EXPECT_NE(b->nMoveAngleFrames, 30) << c.wait;
            Frame();
            EXPECT_EQ(b->nMoveAngleFrames, 30) << c.wait;
            // The sign of the swerve step matches the side: positive for left.
            EXPECT_EQ(b->nMoveAngleStep > 0, c.left) << c.wait;
            ClearAll();
        }
    });
}

TEST(AyameForm4Bullets, BulletsLiveInsideTheirBoxAndBreakUpWhenErased) {
    struct Case {
        const char* name;
        float x, y;
        bool aimed; // the aimed bullet's box starts at x 60, the curving bullet's at 80
        bool alive;
    };
    // The box is inclusive: x from 60 for aimed bullets or 80 for curving ones, up to 560, and y
    // up to 520, with y = -40 still inside. Each "past" case is half a pixel beyond an edge.
    const Case cases[] = {
        {"curve at 80", 80, 200, false, true},  {"curve at 79", 79.5f, 200, false, false},
        {"aimed at 60", 60, 200, true, true},   {"aimed at 59", 59.5f, 200, true, false},
        {"at 560", 560, 200, true, true},       {"past 560", 560.5f, 200, true, false},
        {"at -40", 300, -40, true, true},       {"at 520", 300, 520, true, true},
        {"past 520", 300, 520.5f, true, false},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            CScriptBullet* b = c.aimed ? new CBossAyameForm4AimBullet(c.x, c.y, 0, 0.0f)
                                       : new CScriptBullet(c.x, c.y, 0, 0.0f);
            // The curving bullet is stopped and has no script, so it stays where it was placed for
            // the one frame.
            if (!c.aimed) b->fSpeed = 0.0f, b->pScript = nullptr;
            Add(b, GROUP_ENEMY_BULLET);
            Frame();
            EXPECT_EQ(Count(GROUP_ENEMY_BULLET), c.alive ? 1 : 0) << c.name;
            // Leaving the box makes no particle. Only erasing does.
            EXPECT_EQ(ObjectsOf<CSpinParticle>(GROUP_EFFECT).size(), 0u) << c.name;
            ClearAll();
        }
        auto* b = new CBossAyameForm4AimBullet(300, 300, 16384, 6.0f);
        Add(b, GROUP_ENEMY_BULLET);
        Frame();
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        EXPECT_FALSE(b->bValid);
        const auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 1u);
        EXPECT_EQ(sparks[0]->nSeq, 170);
        // The single particle uses sequence 170 and keeps the bullet's motion: speed 6 along
        // heading 16384 gives a downward VY of 6.
        EXPECT_NEAR(sparks[0]->fVY, 6.0f, 1e-4);
        ClearAll();
    });
}

// --- form 7: the joint attack ---

namespace {

struct Pair {
    CBossAyameForm7* form;
    CBossExtra* extra;
};

// The partner is added and placed at (320, 150) before the form is built with its handle. The
// form's second hit circle is then checked against that position.
Pair MakeForm7(float x = 320, float y = 50) {
    auto* extra = new CBossExtra;
    Add(extra, GROUP_ENEMY);
    extra->SetPosition(320, 150);
    auto* form = new CBossAyameForm7(x, y, g_pApp->objManager.FindHandle(extra));
    Add(form, GROUP_ENEMY);
    return {form, extra};
}

std::vector<CRingBullet*> Rings() {
    return ObjectsOf<CRingBullet>(GROUP_ENEMY_BULLET);
}

} // namespace

TEST(AyameForm7, EasesInThenCirclesWithThePartnerAfterThreeAlarms) {
    RunInGame([] {
        auto [form, extra] = MakeForm7();
        EXPECT_EQ(form->nHP, 3400);
        EXPECT_EQ(form->hitCircles.nCount, 2);
        EXPECT_FLOAT_EQ(form->hitCircles.circle[1].fY, 150.0f);
        EXPECT_FLOAT_EQ(form->hitCircles.circle[1].fR, 16.0f);
        ASSERT_EQ(ObjectsOf<CLifeGauge>(GROUP_EFFECT).size(), 1u);
        // The second hit circle starts on the partner, at y 150, with radius 16.
        Frame(); // command 100
        EXPECT_TRUE(form->bEasing);
        EXPECT_TRUE(extra->bEasing);
        // After 51 more frames the easing has ended, with the form at (350, 100) and the partner
        // at x 290.
        Frames(51);
        EXPECT_NEAR(form->fX, 350.0f, 1e-3);
        EXPECT_NEAR(form->fY, 100.0f, 1e-3);
        EXPECT_NEAR(extra->fX, 290.0f, 1e-3);
        EXPECT_FLOAT_EQ(form->hitCircles.circle[1].fX, extra->fX);
        std::vector<int> alarms;
        // Sound 30 is requested on frames 60, 70 and 80: three alarms 10 frames apart.
        for (int frame = 52; frame < 130; ++frame) {
            g_pApp->soundManager.PlayRequested();
            Frame();
            if (Requested(30)) alarms.push_back(frame);
        }
        EXPECT_EQ(alarms, (std::vector<int>{60, 70, 80}));
        EXPECT_EQ(form->nMaxRadiusA, 529);
        // Opposite each other on a circle of 30 around (320, 100).
        EXPECT_NEAR(form->fX + extra->fX, 640.0f, 1e-3);
        EXPECT_NEAR(form->fY + extra->fY, 200.0f, 1e-3);
        EXPECT_NEAR(std::hypot(form->fX - 320.0f, form->fY - 100.0f), 30.0f, 1e-3);
        const int orbit = form->nOrbit;
        // Each Command 103 moves the orbit one step of 300 angle units, so x is 320 + 30 * cos(300
        // * orbit).
        form->Command(103, 0, 0);
        EXPECT_EQ(form->nOrbit, orbit + 1);
        EXPECT_NEAR(form->fX, 320.0f + 30.0f * CosAngle(300 * (orbit + 1) & 0xFFFF), 1e-3);
        ClearAll();
    });
}

TEST(AyameForm7, SpiralBurstsHaveSixtyThreeBulletsAndAlternateTheirTurn) {
    RunInGame([] {
        auto* form = MakeForm7().form;
        // Without the script, only the commands called here drive the form.
        form->pScript = nullptr;
        form->Command(101, 0, 0);
        std::vector<int> turns;
        for (int burst = 0; burst < 3; ++burst) {
            int calls = 0;
            // Command 104 is repeated until a burst appears, which takes at least 26 calls.
            while (Rings().empty()) {
                form->Command(104, 0, 0);
                ++calls;
            }
            EXPECT_GE(calls, 26);
            const auto rings = Rings();
            ASSERT_EQ(rings.size(), 63u);
            std::vector<int> slots;
            for (auto* r : rings) {
                // nDir / 512 gives one of 128 slots around the circle. In every block of 18 slots
                // the first 9 are empty, and 7 blocks of 9 make the 63 bullets: slots 9 to 17, 27
                // to 35, and so on up to 117 to 125.
                slots.push_back(r->nDir / 512);
                EXPECT_EQ(r->nSeq, 312 + burst + 1);
                EXPECT_FLOAT_EQ(r->fRadialSpeed, 12.0f);
                EXPECT_FLOAT_EQ(r->fMaxRadius, 529.0f);
                EXPECT_EQ(r->nTurn, rings[0]->nTurn);
            }
            std::sort(slots.begin(), slots.end());
            for (int i = 0; i < 63; ++i) {
                const int slot = slots[static_cast<std::size_t>(i)];
                EXPECT_GE(slot % 18, 9) << slot;
            }
            EXPECT_EQ(slots.front(), 9);
            EXPECT_EQ(slots.back(), 125);
            turns.push_back(rings[0]->nTurn);
            for (auto* r : rings)
                r->Kill();
            g_pApp->objManager.Sweep();
        }
        ASSERT_EQ(turns.size(), 3u);
        EXPECT_GE(turns[0], 200);
        // The turn changes sign from one burst to the next, with a size between 200 and 300.
        EXPECT_LT(turns[0], 300);
        EXPECT_LE(turns[1], -200);
        EXPECT_GT(turns[1], -300);
        EXPECT_GE(turns[2], 200);
        ClearAll();
    });
}

TEST(AyameForm7, PhaseOneFiresPairsOfBurstsSixFramesApart) {
    RunInGame([] {
        auto [form, extra] = MakeForm7();
        form->pScript = nullptr;
        // The margin target is set to 80 so that Command 201 visibly resets it to 0.
        g_pApp->nFieldMarginTarget = 80;
        form->Command(201, 0, 0);
        EXPECT_EQ(g_pApp->nFieldMarginTarget, 0);
        std::vector<int> bursts;
        for (int call = 1; call <= 140; ++call) {
            const std::size_t before = Rings().size();
            form->Command(204, 0, 0);
            if (Rings().size() > before) {
                EXPECT_EQ(Rings().size() - before, 63u);
                bursts.push_back(call);
            }
        }
        // Bursts come in pairs 6 calls apart (61 and 67), and the pairs come 67 calls apart (61
        // and 128).
        EXPECT_EQ(bursts, (std::vector<int>{61, 67, 128, 134}));
        EXPECT_EQ(form->nColour, 2);
        ClearAll();
    });
}

TEST(AyameForm7, ThresholdsAndTheShieldOfThePhaseTwo) {
    struct Case {
        std::vector<int> hits;
        int phase;
        int hp;
    };
    // HP starts at 3400. Phase 1 begins strictly below 2200, so 1200 damage, which leaves exactly
    // 2200, keeps phase 0. Below 1000 the phase is 2, which is why the check below turns the "1"
    // of the 999 case into 2. A hit of 3401 gives phase 10 with HP 0.
    const Case cases[] = {
        {{1200}, 0, 2200}, {{1201}, 1, 2199}, {{1401}, 1, 1999}, {{1401, 1000}, 1, 999 + 0}, {{3401}, 10, 0},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            auto [form, extra] = MakeForm7();
            for (int damage : c.hits)
                Hit(*form, damage);
            EXPECT_EQ(form->nHP, c.hp);
            EXPECT_EQ(form->nPhase, c.phase == 1 && c.hp < 1000 ? 2 : c.phase);
            ClearAll();
        }
        // Phase 2: only shots on the partner's side (or at exactly 320) hurt.
        struct Shield {
            float x;
            int side;
            bool hurts;
        };
        // With side 1, shots at x of 320 or more hurt; with side 0, shots at x of 320 or less
        // hurt. A hurting hit of 10 takes 999 down to 989.
        const Shield shields[] = {{300, 1, false}, {340, 1, true}, {320, 1, true},
                                  {340, 0, false}, {300, 0, true}, {320, 0, true}};
        for (const Shield& sh : shields) {
            auto [form, extra] = MakeForm7();
            Hit(*form, 1201);
            // 3400 - 1201 - 1200 = 999.
            Hit(*form, 1200); // 999: phase 2
            ASSERT_EQ(form->nPhase, 2);
            form->nShieldSide = sh.side;
            auto* shot = new CPlayerShot(sh.x, 100, 0.0f);
            shot->nDamage = 10;
            Add(shot, GROUP_PLAYER_SHOT);
            form->OnHit(*shot);
            EXPECT_EQ(form->nHP, sh.hurts ? 989 : 999) << sh.x << " side " << sh.side;
            ClearAll();
        }
    });
}

TEST(AyameForm7, PhaseTwoMovesToTheSidesAndFiresTwoStreams) {
    RunInGame([] {
        auto [form, extra] = MakeForm7();
        Hit(*form, 1201);
        Hit(*form, 1200);
        ASSERT_EQ(form->nPhase, 2);
        Frames(31); // command 300 on the 31st frame
        EXPECT_TRUE(form->bEasing);
        EXPECT_EQ(form->nShieldSide, 0);
        EXPECT_EQ(form->nColour, 2);
        // The easing ends with the form at x 480 and the partner at x 160.
        Frames(51);
        EXPECT_NEAR(form->fX, 480.0f, 1e-3);
        EXPECT_NEAR(extra->fX, 160.0f, 1e-3);
        // The streams on their own.
        form->pScript = nullptr;
        form->Command(302, 0, 0);
        EXPECT_EQ(form->nColour, 0);
        g_pApp->soundManager.PlayRequested();
        form->Command(305, 0, 0);
        EXPECT_TRUE(Requested(21));
        auto rings = Rings();
        ASSERT_EQ(rings.size(), 4u);
        std::vector<std::tuple<float, int, int, int>> got;
        for (auto* r : rings)
            got.emplace_back(r->fCentreX, r->nSeq, r->nDir, r->nTurn);
        std::sort(got.begin(), got.end());
        using T = std::tuple<float, int, int, int>;
        // One volley is four rings. Those centred at 160 use sequence 312 and turn +120, at
        // directions of a quarter and three quarters of a turn. Those centred at 480 use sequence
        // 313 and turn -120, at directions 0 and half a turn.
        EXPECT_EQ(got, (std::vector<T>{T{160.0f, 312, 32 * 512, 120}, T{160.0f, 312, 96 * 512, 120},
                                       T{480.0f, 313, 0, -120}, T{480.0f, 313, 64 * 512, -120}}));
        for (int i = 1; i < 19; ++i)
            form->Command(305, 0, 0);
        // Not every Command 305 adds four rings: 19 calls leave 48 rings, while the stream
        // counters each move by one per call, in opposite directions.
        EXPECT_EQ(Rings().size(), 48u);
        EXPECT_EQ(form->nStreamA, -19);
        EXPECT_EQ(form->nStreamB, 19);
        ClearAll();
    });
}

TEST(AyameForm7, RingBulletsSlowGrowAndDieAtTheirRadius) {
    RunInGame([] {
        // The arguments are centre (320, 100), sequence 312, radial speed 12, a maximum radius of
        // 100, direction 0 and a turn of 200 a frame.
        auto* r = new CRingBullet(320, 100, 312, 12.0f, 100.0f, 0, 200);
        Add(r, GROUP_ENEMY_BULLET);
        Frames(13);
        // The radial speed is multiplied by 0.9 each frame for 13 frames (12 * 0.9^13 ≈ 3.05), and
        // the 14th frame leaves it unchanged.
        EXPECT_NEAR(r->fRadialSpeed, 12.0f * std::pow(0.9f, 13.0f), 1e-3);
        Frame();
        EXPECT_NEAR(r->fRadialSpeed, 12.0f * std::pow(0.9f, 13.0f), 1e-3);
        // The direction advances 200 a frame: 14 * 200 = 2800.
        EXPECT_EQ(r->nDir, 14 * 200);
        EXPECT_FLOAT_EQ(r->fScaleX, r->fRadius * 0.0025f + 0.5f);
        EXPECT_NEAR(r->fX, 320.0f + CosAngle(r->nDir) * r->fRadius, 1e-3);
        // The loop stops on the frame before the next step would reach the radius of 100. One more
        // frame then kills the ring.
        while (r->bValid && r->fRadius + r->fRadialSpeed < 100.0f)
            Frame();
        ASSERT_TRUE(r->bValid);
        Frame();
        EXPECT_FALSE(r->bValid);
        EXPECT_TRUE(ObjectsOf<CSpinParticle>(GROUP_EFFECT).empty()); // no break-up at the edge
        auto* erased = new CRingBullet(320, 100, 312, 6.8f, 600.0f, 0, 0);
        Add(erased, GROUP_ENEMY_BULLET);
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        EXPECT_FALSE(erased->bValid);
        // Erasing a ring bullet, unlike reaching its radius, leaves one particle.
        EXPECT_EQ(ObjectsOf<CSpinParticle>(GROUP_EFFECT).size(), 1u);
        ClearAll();
    });
}

TEST(AyameForm7, DeathBurstsOnThePartnerAndDropsMedalsAtTheShot) {
    RunInGame([] {
        auto [form, extra] = MakeForm7();
        Frames(60);
        Add(new CRingBullet(320, 100, 312, 1.0f, 600.0f, 0, 0), GROUP_ENEMY_BULLET);
        g_pApp->soundManager.PlayRequested();
        auto* shot = new CPlayerShot(200, 300, 0.0f);
        shot->nDamage = 5000;
        Add(shot, GROUP_PLAYER_SHOT);
        // 5000 damage is more than the HP of 3400, so this single hit defeats the form.
        form->OnHit(*shot);
        EXPECT_EQ(form->nPhase, CBossForm::kDyingPhase);
        EXPECT_FALSE(form->bCollide);
        EXPECT_TRUE(Requested(7));
        EXPECT_TRUE(Rings().empty());
        EXPECT_EQ(form->hGauge.Get(), nullptr);
        const auto medals = ObjectsOf<CMedal>(GROUP_ITEM);
        ASSERT_EQ(medals.size(), 16u);
        for (auto* medal : medals) {
            // The medals drop where the shot was, at (200, 300), and not at the form.
            EXPECT_FLOAT_EQ(medal->fX, 200.0f);
            EXPECT_FLOAT_EQ(medal->fY, 300.0f);
        }
        EXPECT_EQ(ObjectsOf<COneUpEffect>(GROUP_EFFECT).size(), 1u);
        Frames(5);
        const auto bursts = ObjectsOf<CExplosionBurst>(GROUP_EFFECT);
        ASSERT_EQ(bursts.size(), 1u);
        // Five frames after death, one burst appears at the partner's position.
        EXPECT_FLOAT_EQ(bursts[0]->fX, extra->fX);
        EXPECT_FLOAT_EQ(bursts[0]->fY, extra->fY);
        // The form stays valid for 100 frames after death and is removed on the 101st. The partner
        // survives it.
        Frames(95);
        EXPECT_TRUE(form->bValid);
        Frame();
        EXPECT_FALSE(form->bValid);
        EXPECT_TRUE(extra->bValid);
        ClearAll();
    });
}

TEST(AyameForm4, DrawsAPulsingBodyAndAHalfAlphaShadowAtTheBaseHeight) {
    RunInGame([] {
        CBossAyameForm4* form = MakeForm4();
        form->nAlpha = 200;
        // The body is drawn into table 3's batch and the shadow into table 1's.
        const VertexBatch& body = g_pApp->spriteManager.GetBatch(3, 4, false);
        const VertexBatch& shadow = g_pApp->spriteManager.GetBatch(1, 4, false);
        std::set<std::uint32_t> brightness;
        for (int c = 1; c <= 40; ++c) {
            g_pApp->spriteManager.Render(); // empties the batches
            form->fY = 60.0f;               // the body bobs; the shadow does not follow
            form->Draw();
            ASSERT_GE(body.GetCount(), 1);
            ASSERT_GE(shadow.GetCount(), 1);
            const std::uint32_t colour = body.GetVertices()[0].colour;
            // The colour is ARGB. Alpha is the form's 200, green equals blue, and the blue pulses
            // between 240 and 255.
            EXPECT_EQ(colour >> 24, 200u);
            const std::uint32_t b = colour & 0xFF;
            EXPECT_EQ((colour >> 8) & 0xFF, b);
            EXPECT_GE(b, 240u);
            EXPECT_LE(b, 255u);
            brightness.insert(b);
            // The shadow is black at alpha 100, half of the body's 200.
            EXPECT_EQ(shadow.GetVertices()[0].colour, 100u << 24);
            for (int i = 0; i < shadow.GetCount(); ++i) {
                // Around fBaseY + 170, half height 256 x 0.175, wobbling 3 px.
                EXPECT_NEAR(shadow.GetVertices()[i].y, 240.0f, 256.0f * 0.175f + 3.5f);
                EXPECT_NEAR(shadow.GetVertices()[i].x, 320.0f, 256.0f * 0.45f + 5.5f);
            }
        }
        // Every Draw call increases the draw count by one.
        EXPECT_EQ(form->nDrawCount, 40);
        EXPECT_TRUE(brightness.count(255u)); // capped at the top of the pulse
        EXPECT_TRUE(brightness.count(240u));
        g_pApp->spriteManager.Render();
        ClearAll();
    });
}

TEST(AyameForm4, OnlyPlayerShotsHurtIt) {
    RunInGame([] {
        CBossAyameForm4* form = ActiveForm4();
        auto* other = new Target(320, 70);
        Add(other, GROUP_PLAYER);
        // A hit from an object that is not a player shot takes no HP and makes no particles.
        form->OnHit(*other);
        EXPECT_EQ(form->nHP, 3500);
        EXPECT_TRUE(ObjectsOf<CParticle>(GROUP_EFFECT).empty());
        Hit(*form, 4);
        EXPECT_EQ(form->nHP, 3496);
        // A 4-damage shot takes the HP from 3500 to 3496 and makes three particles.
        EXPECT_EQ(ObjectsOf<CParticle>(GROUP_EFFECT).size(), 3u);
        ClearAll();
    });
}

TEST(AyameForm7, VanishedBeforeItsDeathItTakesItsGaugeAlong) {
    RunInGame([] {
        auto [form, extra] = MakeForm7();
        auto* gauge = static_cast<CGameObj*>(form->hGauge.Get());
        ASSERT_NE(gauge, nullptr);
        // Vanishing before death removes the form and clears its gauge handle. The partner stays,
        // and no medals drop.
        form->Vanish();
        EXPECT_FALSE(form->bValid);
        EXPECT_EQ(form->hGauge.Get(), nullptr);
        EXPECT_TRUE(extra->bValid);
        EXPECT_EQ(ObjectsOf<CMedal>(GROUP_ITEM).size(), 0u);
        ClearAll();
    });
}

// --- the character's modes 14 and 17 ---

TEST(AyameForms4And7, TheCharacterRidesForm4AndDrawsHerShadowOnItsFloorUntilItIsGone) {
    RunInGame([] {
        auto* boss = new CBossAyame();
        Add(boss, GROUP_ENEMY);
        // State 3 is set first, then mode 14 builds form 4 within 125 frames.
        boss->SetState(3);
        boss->SetState(14);
        Frames(125);
        auto* form = dynamic_cast<CBossAyameForm4*>(boss->hForm4.Get());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->nGroup, GROUP_ENEMY);
        Frames(3);
        EXPECT_NEAR(boss->fX, form->fX, 1e-3);
        EXPECT_NEAR(boss->fY, form->fY, 2.0f); // one frame behind the bob at most
        g_pApp->spriteManager.Render();
        boss->Draw();
        const VertexBatch& shadow = g_pApp->spriteManager.GetBatch(1, 4, false);
        ASSERT_GE(shadow.GetCount(), 1);
        // While the character rides form 4, her shadow is black at alpha 128.
        EXPECT_EQ(shadow.GetVertices()[0].colour, 0x80000000u);
        g_pApp->spriteManager.Render();
        form->Defeat();
        // Within 210 frames of Defeat, the character has let go of form 4, gone back to mode 1 and
        // stopped drawing the shadow.
        Frames(210);
        EXPECT_EQ(boss->hForm4.Get(), nullptr);
        EXPECT_EQ(boss->nMode, 1);
        boss->Draw();
        EXPECT_EQ(g_pApp->spriteManager.GetBatch(1, 4, false).GetCount(), 0);
        g_pApp->spriteManager.Render();
        ClearAll();
    });
}

TEST(AyameForms4And7, TheCharacterBuildsForm7WithHerPartnerAndRidesIt) {
    RunInGame([] {
        auto* extra = new CBossExtra;
        Add(extra, GROUP_ENEMY);
        auto* boss = new CBossAyame();
        Add(boss, GROUP_ENEMY);
        // The partner is set before state 17, so the form 7 it builds receives the partner's
        // handle.
        boss->SetPartner(g_pApp->objManager.FindHandle(extra));
        boss->SetState(3);
        boss->SetState(17);
        Frames(125);
        auto* form = dynamic_cast<CBossAyameForm7*>(boss->hForm.Get());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->hPartner.Get(), extra);
        EXPECT_EQ(form->nGroup, GROUP_ENEMY);
        Frames(60);
        EXPECT_NEAR(boss->fX, form->fX, 2.0f); // one frame behind the form at most
        // After Command -1 the character returns to mode 1 within 3 frames, and the partner stays
        // valid.
        form->Command(-1, 0, 0);
        Frames(3);
        EXPECT_EQ(boss->nMode, 1);
        EXPECT_TRUE(extra->bValid);
        ClearAll();
    });
}
