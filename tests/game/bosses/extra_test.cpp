// The extra enemy in the running game: its states as the stage and ayame
// drive it, its two forms' phases, thresholds, bubbles and bullets, their
// deaths and its defeat sequence.
#include "game/bosses/extra/extra.h"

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

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs the game with the sprite tables the extra enemy uses: the test's
// set-up once, then its step every frame until it says stop.
void RunGame(std::function<void()> setUp, std::function<bool(int)> step) {
    // Sheets() hands back a reference, so this assignment replaces the scene's whole sheet list on
    // every run: the common sheets first, then the two tables the extra enemy draws from, under
    // ids 4 and 5.
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets = harness::CommonSheets();
    sheets.push_back({4, "stage3"});
    sheets.push_back({5, "boss-ayame"});
    // The set-up and step functions are moved into the harness. Each run is expected to end with
    // bStopped false; the test fails otherwise.
    const harness::Result result = harness::RunObjects(std::move(setUp), std::move(step));
    EXPECT_FALSE(result.bStopped);
}

// The character as the stage holds it: in group 2 and by a counted handle.
CHandle<CObj> g_hExtra;

// The new object joins the enemy group and its handle goes into g_hExtra. Every test that calls
// this releases g_hExtra at its end, so a handle never carries over into the next run.
CBossExtra* MakeExtra() {
    auto* extra = new CBossExtra;
    g_pApp->objManager.AddObject(extra, GROUP_ENEMY);
    g_hExtra = g_pApp->objManager.FindHandle(extra);
    return extra;
}

// The stage's wait for the extra enemy: over once it is gone or idle (mode 0).
bool StageWaitOver() {
    // The null handle and a cleared bValid are both checked before the cast. A removed extra
    // counts as over, and the cast only ever runs on a live object.
    if (!g_hExtra.Get() || !g_hExtra->bValid) return true;
    return static_cast<CBossExtra*>(g_hExtra.Get())->nMode == 0;
}

// Walks the group's handles and lets dynamic_cast drop anything that is not a T. Invalid objects
// are skipped. With no predicate, every live T counts: Count<CMedal>(GROUP_ITEM) counts all valid
// medals.
template <class T> int Count(int group, const std::function<bool(T&)>& pred = nullptr) {
    int n = 0;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group))
        if (auto* o = dynamic_cast<T*>(h.Get()); o && o->bValid && (!pred || pred(*o))) ++n;
    return n;
}

// Returns the first valid T in the group's order, or nullptr when there is none. The death tests
// rely on that nullptr to see that a form has been removed.
template <class T> T* First(int group) {
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group))
        if (auto* o = dynamic_cast<T*>(h.Get()); o && o->bValid) return o;
    return nullptr;
}

// Reads only the request flag of the sound's slot, so it tells whether something asked for the
// sound since the flag was last cleared, not whether it played.
bool Requested(int sound) {
    return g_pApp->soundManager.GetSlot(sound).bRequest;
}

// A player shot of a given damage, hitting by a direct call.
struct Shot : CPlayerShot {
    // The position and the third constructor argument are fixed. Only the damage and the
    // player-shot group matter to the OnHit calls below; the form 1 test shows that a hit from
    // another group changes nothing.
    explicit Shot(int damage) : CPlayerShot(320.0f, 300.0f, 0.0f) {
        nDamage = damage;
        nGroup = GROUP_PLAYER_SHOT;
    }
};

// The shot lives on the stack and is never added to the object manager. Its damage lands at once
// inside the current step, with no collision pass and no frame in between.
void Hit(CGameObj& target, int damage) {
    Shot shot(damage);
    target.OnHit(shot);
}

// --- the character ---

TEST(ExtraEnemy, CreatedIdleOffScreen) {
    // The step returns false on its first call, so only the state straight after construction and
    // one frame is checked.
    RunGame([] { MakeExtra(); },
            [](int) {
                auto* e = static_cast<CBossExtra*>(g_hExtra.Get());
                EXPECT_EQ(e->nMode, 0);
                EXPECT_FLOAT_EQ(e->fX, -60.0f);
                EXPECT_FLOAT_EQ(e->fY, -32.0f);
                EXPECT_FALSE(e->bCollide);
                EXPECT_EQ(e->nSeq, 148);
                // An idle extra (mode 0) leaves the stage's wait over from the start.
                EXPECT_TRUE(StageWaitOver());
                return false;
            });
    // Releasing the counted handle lets the object go once the run is over, so the next MakeExtra
    // starts clean.
    g_hExtra.Release();
}

TEST(ExtraEnemy, EntranceEndsOnFrame51AtItsPointWithTheAura) {
    // State 1 is the entrance from (-60, -32) to (320, 100). The step returns true for frames 1 to
    // 50 and checks the arrival on frame 51.
    RunGame([] { MakeExtra()->SetState(1); },
            [](int frame) {
                auto* e = static_cast<CBossExtra*>(g_hExtra.Get());
                EXPECT_TRUE(e->bCollide);
                if (frame < 51) {
                    EXPECT_EQ(e->nMode, 1) << frame;
                    EXPECT_FALSE(StageWaitOver());
                    EXPECT_EQ(Count<CAuraEmitter>(GROUP_EFFECT), 0);
                    if (frame == 25) { // halfway along the cosine ease
                        // Worked number: the x distance is 320 - (-60) = 380, and the cosine ease
                        // is half done on frame 25, so x should be -60 + 190 = 130, within one
                        // pixel.
                        EXPECT_NEAR(e->fX, -60.0f + 380.0f * 0.5f, 1.0f);
                    }
                    return true;
                }
                EXPECT_EQ(e->nMode, 0);
                EXPECT_TRUE(StageWaitOver());
                EXPECT_FLOAT_EQ(e->fX, 320.0f);
                EXPECT_FLOAT_EQ(e->fY, 100.0f);
                EXPECT_FALSE(e->bEasing);
                // The aura appears only once the entrance ends, never during frames 1 to 50.
                EXPECT_EQ(Count<CAuraEmitter>(GROUP_EFFECT), 1);
                // Drawn every frame: the body bobs three steps ahead of the overlay.
                EXPECT_EQ((e->nBodyBob - e->nGlowBob + 20) % 20, 3);
                // The glow counter stays in 0..19. Adding 20 before the modulo keeps the
                // difference positive when the body counter has wrapped and the glow one hasn't:
                // body 1 and glow 18 give (1 - 18 + 20) % 20 = 3.
                EXPECT_GE(e->nGlowBob, 0);
                EXPECT_LT(e->nGlowBob, 20);
                // A second aura command keeps the live one.
                e->Command(3, 0, 0);
                EXPECT_EQ(Count<CAuraEmitter>(GROUP_EFFECT), 1);
                return false;
            });
    g_hExtra.Release();
}

// SetPosition then EaseTo starts a glide from (100, 100) toward (300, 100).
TEST(ExtraEnemy, EasesRestartFromWhereItIsAndSetPositionCancelsThem) {
    RunGame(
        [] {
            auto* e = MakeExtra();
            e->SetPosition(100.0f, 100.0f);
            e->EaseTo(300.0f, 100.0f);
        },
        [](int frame) {
            auto* e = static_cast<CBossExtra*>(g_hExtra.Get());
            // On frame 20 the first glide is still running. Restarting it must take the current x
            // as the new start and reset the ease parameter to 0, not jump back to the old start.
            if (frame == 20) {
                const float x = e->fX;
                e->EaseTo(100.0f, 200.0f);
                EXPECT_FLOAT_EQ(e->fFromX, x);
                EXPECT_FLOAT_EQ(e->fEaseT, 0.0f);
                EXPECT_TRUE(e->bEasing);
            }
            if (frame == 40) {
                // Cancelling the ease here is what keeps frame 41's update from moving the object
                // away from (50, 60).
                e->SetPosition(50.0f, 60.0f);
                EXPECT_FALSE(e->bEasing);
            }
            if (frame == 41) {
                EXPECT_FLOAT_EQ(e->fX, 50.0f);
                EXPECT_FLOAT_EQ(e->fY, 60.0f);
                return false;
            }
            return true;
        });
    g_hExtra.Release();
}

TEST(ExtraEnemy, KindsAndCommands) {
    RunGame([] { MakeExtra(); },
            [](int frame) {
                auto* e = static_cast<CBossExtra*>(g_hExtra.Get());
                if (frame == 1) {
                    // A form kind outside idle makes it collidable and starts nothing.
                    e->nMode = 1;
                    e->SetState(3);
                    EXPECT_TRUE(e->bCollide);
                    EXPECT_EQ(e->nMode, 1);
                    e->SetState(0);
                    e->bCollide = false;
                    // Unknown kinds do nothing.
                    e->SetState(9);
                    EXPECT_EQ(e->nMode, 0);
                    // Kind 5: ayame puts the circle on; only one while it lives.
                    e->SetState(5);
                    // The second kind 5 call finds the live circle and adds none, so the count
                    // stays at 1.
                    e->SetState(5);
                    EXPECT_EQ(Count<CBossCircle>(GROUP_EFFECT), 1);
                    // Every id answers true.
                    for (int id : {4, 5, 8, 10, 11, 12, 55, 100, 101})
                        EXPECT_TRUE(e->Command(id, 0, 0)) << id;
                    // The list includes command 4, which lets the circle go, hence the empty
                    // hCircle below. One of these ids requests sound 32.
                    EXPECT_TRUE(Requested(32)); // the cry
                    EXPECT_FALSE(e->bCollide);
                    EXPECT_EQ(Count<CAttackName>(GROUP_EFFECT), 0); // no title in mode 0
                    EXPECT_FALSE(e->hForm.Get());                   // no form in mode 0
                    EXPECT_FALSE(e->hCircle.Get());                 // command 4 let it go
                    return true;
                }
                if (frame == 2) {
                    // A circle that was let go lingers in the effect group but is marked bVanish.
                    // Counting only circles not vanishing gives 0.
                    EXPECT_FALSE(Count<CBossCircle>(GROUP_EFFECT, [](CBossCircle& c) { return !c.bVanish; }));
                    // Command 9 invalidates the extra at once, within the same step, and a removed
                    // extra leaves the stage's wait over.
                    e->Command(9, 0, 0);
                    EXPECT_FALSE(e->bValid);
                    EXPECT_TRUE(StageWaitOver());
                    return false;
                }
                return true;
            });
    g_hExtra.Release();
}

// The defeat: 50 flashes, the cry, 90 debris bursts (180 fragments, 90 small
// explosions), then removal; the stage's wait ends at once.
TEST(ExtraEnemy, DefeatSequence) {
    // The lambdas capture nothing, so the results live in statics. Statics outlive the run, which
    // is why they are reset just below before it starts.
    static std::map<std::string, int> made;
    static std::int32_t seen = 0;
    static int cryFrame = 0, killedFrame = 0;
    made.clear();
    cryFrame = killedFrame = 0;
    RunGame(
        [] {
            auto* e = MakeExtra();
            e->SetPosition(320.0f, 100.0f);
            e->bCollide = true;
            // State 2 starts the defeat. It turns collision off at once, and the stage's wait is
            // already over on the same call.
            e->SetState(2);
            EXPECT_FALSE(e->bCollide);
            EXPECT_TRUE(StageWaitOver());
            // Taking the next id after set-up means anything created during set-up, including by
            // SetState(2), is left out of the counts.
            seen = CObj::PeekNextID();
        },
        [](int frame) {
            for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_EFFECT)) {
                CObj* o = h.Get();
                // IDs only grow, so an object below seen was counted in an earlier step. Each
                // effect is counted exactly once, in the frame it first appears.
                if (o->nID < seen) continue;
                if (auto* d = dynamic_cast<CDebris*>(o)) {
                    ++made["debris"];
                    // Debris of sequence 153 must spin one way and every other debris the other.
                    // Every fragment is drawn without additive blending.
                    EXPECT_TRUE(d->nSeq == 153 ? d->nSpin < 0 : d->nSpin >= 0);
                    EXPECT_TRUE(d->bNoAdditive);
                } else if (auto* a = dynamic_cast<CAnimEffect*>(o)) {
                    // Animations are sorted by sequence: 231 as flash, 236 as blast, anything else
                    // as other. The test expects zero of the other kind.
                    ++made[a->nSeq == 231 ? "flash" : a->nSeq == 236 ? "blast" : "other"];
                }
            }
            seen = CObj::PeekNextID();
            // Keeps the last frame on which the cry was requested. It is expected to be 51, the
            // frame after the 50 flashes.
            if (Requested(32)) cryFrame = frame;
            // Removal ends the run. Expected on frame 111, sixty frames after the cry; in that
            // time the 90 bursts give two debris and one blast each, 180 and 90 in all.
            if (!g_hExtra->bValid) {
                killedFrame = frame;
                return false;
            }
            if (frame == 50) {
                auto* e = static_cast<CBossExtra*>(g_hExtra.Get());
                // By frame 50 the extra has sunk 50 px straight down from (320, 100); x has not
                // moved.
                EXPECT_FLOAT_EQ(e->fX, 320.0f);
                EXPECT_NEAR(e->fY, 150.0f, 0.01f);
            }
            // The 200-frame cap ends the run if removal never happens.
            return frame < 200;
        });
    EXPECT_EQ(made["flash"], 50);
    EXPECT_EQ(made["debris"], 180);
    EXPECT_EQ(made["blast"], 90);
    EXPECT_EQ(made["other"], 0);
    EXPECT_EQ(cryFrame, 51);
    EXPECT_EQ(killedFrame, 111);
    g_hExtra.Release();
}

// --- the form fight, as the stage drives it ---

// Kind 3 or 4: title, 120 frames, circle, not collidable, the form at its
// position, riding on it, and idle again once the form is gone.
TEST(ExtraEnemy, FormFightRunsTheFormOfItsMode) {
    for (int kind : {3, 4}) {
        // The lambdas cannot capture the loop variable, so the kind is passed through a static
        // that is set before each run.
        static int s_kind = 0;
        s_kind = kind;
        RunGame(
            [] {
                auto* e = MakeExtra();
                e->SetPosition(320.0f, 100.0f);
                e->SetState(s_kind);
            },
            [](int frame) {
                auto* e = static_cast<CBossExtra*>(g_hExtra.Get());
                if (frame == 1) {
                    EXPECT_EQ(e->nMode, s_kind);
                    // On frame 1 the title and the aura are already up, and no form exists yet.
                    EXPECT_EQ(Count<CAttackName>(GROUP_EFFECT, [](CAttackName&) { return true; }), 1);
                    EXPECT_EQ(Count<CAuraEmitter>(GROUP_EFFECT), 1);
                    EXPECT_FALSE(e->hForm.Get());
                }
                if (frame == 120) {
                    // The form is created between frames 120 and 121, after the 120 frames of
                    // title. Before that hForm stays empty.
                    EXPECT_FALSE(e->hForm.Get());
                }
                if (frame == 121) {
                    EXPECT_TRUE(e->hForm.Get());
                    EXPECT_FALSE(e->bCollide);
                    EXPECT_EQ(Count<CBossCircle>(GROUP_EFFECT), 1);
                    // Kind 3 makes form 1 and kind 4 makes form 2.
                    const bool form1 = dynamic_cast<CBossExtraForm1*>(e->hForm.Get()) != nullptr;
                    EXPECT_EQ(form1, s_kind == 3);
                    EXPECT_FALSE(StageWaitOver());
                }
                // These statics carry the form's frame-149 position to the next step call.
                static float formX, formY;
                if (frame == 149) {
                    auto* form = static_cast<CGameObj*>(e->hForm.Get());
                    formX = form->fX;
                    formY = form->fY;
                }
                if (frame == 150) {
                    // The character, updated before its form, rides where the form was.
                    auto* form = static_cast<CGameObj*>(e->hForm.Get());
                    // The character is updated before its form, so on frame 150 it sits where the
                    // form ended frame 149.
                    EXPECT_FLOAT_EQ(e->fX, formX);
                    EXPECT_FLOAT_EQ(e->fY, formY);
                    // 100000 damage is far over either form's HP and kills the form with one hit.
                    Hit(*form, 100000);
                }
                // The form's death runs for 101 frames, and the stage's wait stays open through
                // frames 151 to 250. By frame 252 the form is gone, the extra is collidable again
                // and the wait is over.
                if (frame > 150 && frame < 150 + 101) {
                    EXPECT_FALSE(StageWaitOver()) << frame;
                }
                if (frame == 150 + 102) {
                    EXPECT_TRUE(StageWaitOver());
                    EXPECT_TRUE(e->bCollide);
                    EXPECT_FALSE(e->hForm.Get());
                    return false;
                }
                return true;
            });
        g_hExtra.Release();
    }
}

// --- form 1 ---

CBossExtraForm1* MakeForm1() {
    // No handle is kept. Tests reach the form either by this pointer within one step or through
    // First on later frames.
    auto* f = new CBossExtraForm1(320.0f, 100.0f);
    g_pApp->objManager.AddObject(f, GROUP_ENEMY);
    return f;
}

// Threshold steps: the hits, and the phase after each; at most one change a hit.
TEST(ExtraForm1, PhasesChangeOnePerHit) {
    struct Case {
        const char* name;
        std::vector<int> hits;
        std::vector<int> phases;
    };
    static const std::vector<Case> cases = {
        {"exactly at 2600 stays", {1200}, {0}},
        {"one below moves to 2", {1200, 1}, {0, 2}},
        {"past both moves only to 2", {2500}, {2}},
        {"then the next hit to 4", {2500, 1}, {2, 4}},
        {"killing blow skips the thresholds", {3800}, {5}},
    };
    // Each case gets its own run. s_case is a static pointer because the step lambda captures
    // nothing.
    for (const Case& c : cases) {
        static const Case* s_case = nullptr;
        s_case = &c;
        RunGame([] {},
                [](int) {
                    // The form is made inside the first step and every hit lands in that same
                    // step, so no update runs between hits. Worked numbers: 3800 - 1200 = 2600
                    // stays in phase 0, and one more point drops it to 2599 and phase 2.
                    CBossExtraForm1* f = MakeForm1();
                    EXPECT_EQ(f->nHP, 3800);
                    for (size_t i = 0; i < s_case->hits.size(); ++i) {
                        const int before = f->nPhase;
                        const std::int32_t id = CObj::PeekNextID();
                        Hit(*f, s_case->hits[i]);
                        EXPECT_EQ(f->nPhase, s_case->phases[i]) << s_case->name << " hit " << i;
                        // A change to the death phase 5 does not count. Any other change must
                        // leave exactly one spark of sequence 158 among the objects made by that
                        // hit; no change must leave none.
                        const bool changed = before != f->nPhase && f->nPhase != 5;
                        EXPECT_EQ(Count<CSpinParticle>(
                                      GROUP_EFFECT,
                                      [id](CSpinParticle& p) { return p.nSeq == 158 && p.nID >= id; }),
                                  changed ? 1 : 0)
                            << s_case->name;
                    }
                    // A hit by anything but a player shot does nothing.
                    const int hp = f->nHP;
                    // A drift bubble moved into the enemy group serves as a hitter that is not a
                    // player shot.
                    CDriftBubble other(0, 0, 0, 0, 0, 10);
                    other.nGroup = GROUP_ENEMY;
                    f->OnHit(other);
                    EXPECT_EQ(f->nHP, hp);
                    return false;
                });
    }
}

// Bursts are recorded as frame offsets from the killing blow, and the offset at which the form
// disappears is recorded too.
TEST(ExtraForm1, DeathBreaksBubblesDropsMedalsAndEndsAfter101Frames) {
    static int killed = 0;
    static std::vector<int> bursts;
    static std::int32_t seen = 0;
    killed = 0;
    bursts.clear();
    RunGame([] { MakeForm1(); },
            [](int frame) {
                auto* f = First<CBossExtraForm1>(GROUP_ENEMY);
                // By frame 70 bubbles are already drifting, since they start after the 60-frame
                // glide.
                if (frame == 70) {
                    EXPECT_GT(Count<CDriftBubble>(GROUP_ENEMY), 0);
                    // 3800 is the form's full HP. The same hit zeroes HP, sets phase 5, stops
                    // collision, requests sound 7, removes every drift bubble, drops 16 medals and
                    // clears the gauge handle.
                    Hit(*f, 3800);
                    EXPECT_EQ(f->nPhase, 5);
                    EXPECT_EQ(f->nHP, 0);
                    EXPECT_FALSE(f->bCollide);
                    EXPECT_TRUE(Requested(7));
                    EXPECT_EQ(Count<CDriftBubble>(GROUP_ENEMY), 0);
                    EXPECT_EQ(Count<CMedal>(GROUP_ITEM), 16);
                    EXPECT_FALSE(f->hGauge.Get());
                    seen = CObj::PeekNextID();
                    return true;
                }
                if (frame > 70) {
                    // Only bursts created since the previous step count, so each one is recorded
                    // once, under the offset of its frame.
                    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_EFFECT))
                        if (h->nID >= seen && dynamic_cast<CExplosionBurst*>(h.Get()))
                            bursts.push_back(frame - 70);
                    seen = CObj::PeekNextID();
                    EXPECT_EQ(Count<CDriftBubble>(GROUP_ENEMY), 0); // no more bubbles while dying
                    // First returns nullptr once the form has been removed; that offset is
                    // expected to be 101.
                    if (!f) {
                        killed = frame - 70;
                        return false;
                    }
                }
                return frame < 300;
            });
    // The bursts come at offsets 5, 15, 25, 30 and 35 after the kill.
    EXPECT_EQ(bursts, (std::vector<int>{5, 15, 25, 30, 35}));
    EXPECT_EQ(killed, 101);
}

// Phase 0: glide for 60 frames, then a bubble tried every frame.
TEST(ExtraForm1, DriftBubblesFillTheFreeSpace) {
    // Starting at x = 100 gives the glide a 220 px distance to cover toward 320.
    RunGame([] { MakeForm1()->fX = 100.0f; },
            [](int frame) {
                auto* f = First<CBossExtraForm1>(GROUP_ENEMY);
                if (frame <= 60) {
                    EXPECT_EQ(Count<CDriftBubble>(GROUP_ENEMY), 0);
                    if (frame == 60) {
                        // Worked number: the remaining distance shrinks by 0.96 each frame, so
                        // after 60 frames it is 220 × 0.96^60 ≈ 19 px, putting x near 301.
                        EXPECT_NEAR(f->fX, 320.0f - 220.0f * std::pow(0.96f, 60.0f), 0.01f);
                    }
                    return true;
                }
                if (frame == 61) {
                    EXPECT_EQ(Count<CDriftBubble>(GROUP_ENEMY), 1);
                    auto* b = First<CDriftBubble>(GROUP_ENEMY);
                    // The first bubble gets m = 160.
                    EXPECT_GE(b->fRadius, 20.0f);
                    EXPECT_LE(b->fRadius, 139.0f);
                    EXPECT_FLOAT_EQ(b->fFallSpeed, 2.0f);
                    // The first bubble sinks at 2.0 a frame. The form's own list holds it, and its
                    // arrival requests sound 31.
                    EXPECT_EQ(b->nClass, 1000);
                    EXPECT_TRUE(Requested(31));
                    EXPECT_EQ(f->bubbles.size(), 1u);
                }
                if (frame == 200) {
                    // Spots never overlap: each new spot kept 40 px from every older rim.
                    const auto& list = f->bubbles;
                    // More than three bubbles exist by frame 200. Index 0 is left out of the loop,
                    // and each later bubble must keep a radius of at least 20.
                    EXPECT_GT(list.size(), 3u);
                    for (size_t i = 1; i < list.size(); ++i) {
                        auto* b = static_cast<CDriftBubble*>(list[i].Get());
                        EXPECT_GE(b->fRadius, 20.0f);
                    }
                    return false;
                }
                return true;
            });
}

TEST(ExtraForm1, CrowdedSpotMakesNoBubbleAndLargeOnesFillTheGap) {
    RunGame([] {},
            [](int) {
                auto* f = MakeForm1();
                // A huge bubble covering the whole candidate area.
                auto* big = new CDriftBubble(320, 100, 320, 60, 0.0f, 2000.0f);
                g_pApp->objManager.AddObject(big, GROUP_ENEMY);
                f->bubbles.push_back(g_pApp->objManager.FindHandle(big));
                // Requests made while the form was set up are played first, so the check on sound
                // 31 after the loop covers only the forty tries.
                g_pApp->soundManager.PlayRequested();
                for (int i = 0; i < 20; ++i) {
                    f->Command(101, 0, 0);
                    f->Command(201, 0, 0);
                }
                // Only the huge bubble remains: neither command made a bubble or asked for its
                // sound.
                EXPECT_EQ(Count<CDriftBubble>(GROUP_ENEMY), 1);
                EXPECT_FALSE(Requested(31));
                // With room everywhere the large kind is exactly 140 and sinks faster.
                f->bubbles.clear();
                f->Command(201, 0, 0);
                auto* b = static_cast<CDriftBubble*>(f->bubbles.at(0).Get());
                EXPECT_FLOAT_EQ(b->fRadius, 140.0f);
                EXPECT_FLOAT_EQ(b->fFallSpeed, 2.5f);
                // Worked number: 140 × 2 / 128 = 2.1875, the same radius-to-scale rule as the
                // drift bubble test's 40 × 2 / 128 = 0.625.
                EXPECT_FLOAT_EQ(b->fTargetScale, 140.0f * 2.0f / 128.0f);
                return false;
            });
}

// Each stream command: target scale range, speed range, layer; the angle
// advance per bubble.
TEST(ExtraForm1, StreamBubbles) {
    RunGame([] {},
            [](int) {
                auto* f = MakeForm1();
                struct Case {
                    int id;
                    float scaleLo, scaleHi, speedLo, speedHi;
                    int layer;
                };
                // Each row is command id, target scale range, speed range and draw layer. Smaller
                // bubbles get lower speeds and higher layer numbers.
                const Case cases[] = {{301, 0.55f, 0.84f, 2.8f, 3.7f, 2},
                                      {302, 0.45f, 0.64f, 2.8f, 3.7f, 2},
                                      {303, 0.30f, 0.54f, 2.4f, 3.3f, 3},
                                      {304, 0.15f, 0.34f, 2.0f, 2.9f, 5}};
                for (const Case& c : cases) {
                    for (int i = 0; i < 40; ++i) {
                        // The angle is read before the command because the new bubble must fly
                        // along that old angle; the angle moves on only after the bubble is made.
                        const int before = f->nStreamAngle;
                        const std::int32_t id = CObj::PeekNextID();
                        f->Command(c.id, 0, 0);
                        // Masking with 0xffff measures the advance on a 65536-step circle, so a
                        // wrap past 0xffff still reads as a forward step of 29398 to 30397.
                        const int step = (f->nStreamAngle - before) & 0xffff;
                        EXPECT_GE(f->nStreamAngle, 0);
                        EXPECT_LE(f->nStreamAngle, 0xffff);
                        EXPECT_GE(step, 29398) << c.id;
                        EXPECT_LE(step, 30397) << c.id;
                        CStreamBubble* b = nullptr;
                        // The bubble is found by the id peeked before the command, which is the
                        // first object the command creates.
                        for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_ENEMY))
                            if (h->nID == id) b = dynamic_cast<CStreamBubble*>(h.Get());
                        if (!b) {
                            ADD_FAILURE() << "no stream bubble";
                            return false;
                        }
                        EXPECT_GE(b->fTargetScale, c.scaleLo - 1e-4f);
                        EXPECT_LE(b->fTargetScale, c.scaleHi + 1e-4f);
                        const float speed = std::hypot(b->fVX, b->fVY);
                        EXPECT_GE(speed, c.speedLo - 1e-4f);
                        EXPECT_LE(speed, c.speedHi + 1e-4f);
                        EXPECT_EQ(b->nLayer, c.layer);
                        // The velocity's direction must match the pre-command angle to within
                        // 0.001 rad, checked through SinAngle and CosAngle.
                        EXPECT_NEAR(std::atan2(b->fVY, b->fVX),
                                    std::atan2(SinAngle(before), CosAngle(before)), 1e-3);
                        EXPECT_EQ(b->nClass, 1000);
                    }
                }
                return false;
            });
}

// The stream angle keeps only its low 16 bits, so a huge angle cannot overflow.
TEST(ExtraForm1, StreamAngleNearIntMaxWraps) {
    RunGame([] {},
            [](int) {
                auto* f = MakeForm1();
                // The start value is close to INT_MAX. Its low 16 bits are 0xfff5, so after the
                // command only the value modulo 65536 can be compared.
                f->nStreamAngle = 0x7fffffff - 10;
                f->Command(301, 0, 0);
                // The new angle is at most 0xffff, so subtracting 0x7fffffff stays within int. The
                // mask then gives the forward step on the circle.
                const int step = (f->nStreamAngle - 0x7fffffff + 10) & 0xffff;
                EXPECT_GE(f->nStreamAngle, 0);
                EXPECT_LE(f->nStreamAngle, 0xffff);
                EXPECT_GE(step, 29398);
                EXPECT_LE(step, 30397);
                return false;
            });
}

// A form removed before its death (replaced, or its script ended) takes its
// gauge away, and form 2 its runners.
TEST(ExtraForms, RemovalBeforeDeathTakesTheGaugeAndRunners) {
    RunGame([] {},
            [](int) {
                auto* f1 = MakeForm1();
                auto* gauge1 = static_cast<CLifeGauge*>(f1->hGauge.Get());
                // Command -1 removes form 1 before its death. It must mark its gauge as vanishing
                // and empty the gauge handle.
                f1->Command(-1, 0, 0);
                EXPECT_FALSE(f1->bValid);
                EXPECT_TRUE(gauge1->bVanishing);
                EXPECT_FALSE(f1->hGauge.Get());

                auto* f2 = new CBossExtraForm2(320.0f, 100.0f);
                g_pApp->objManager.AddObject(f2, GROUP_ENEMY);
                auto* gauge2 = static_cast<CLifeGauge*>(f2->hGauge.Get());
                // Setting the timer to 240 and calling Update by hand starts the runners at once,
                // the same frame-240 start the spiral test sees.
                f2->nTimer = 240;
                f2->Update();
                EXPECT_TRUE(f2->hLeftRunner.Get());
                // Vanish takes the gauge and both runner handles away together with the form.
                f2->Vanish();
                EXPECT_FALSE(f2->bValid);
                EXPECT_TRUE(gauge2->bVanishing);
                EXPECT_FALSE(f2->hLeftRunner.Get());
                EXPECT_FALSE(f2->hRightRunner.Get());
                // Every id answers true and does nothing.
                EXPECT_TRUE(f2->Command(101, 0, 0));
                return false;
            });
}

// Phase 4 fires six stream bubbles a 6-frame cycle, 150 in a round, then rests 100 frames.
TEST(ExtraForm1, StreamRoundTiming) {
    static std::vector<int> perFrame;
    perFrame.clear();
    RunGame(
        [] {
            auto* f = MakeForm1();
            // The phase is set by hand and command 2 is issued in set-up, so the round starts
            // without any hits.
            f->nPhase = 4;
            f->Command(2, 0, 0);
        },
        [](int frame) {
            static std::int32_t seen;
            // seen is reset on frame 1, and only stream bubbles are counted, so the form itself
            // never shows up in the numbers.
            if (frame == 1) seen = 0;
            int n = 0;
            for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_ENEMY))
                if (h->nID >= seen && dynamic_cast<CStreamBubble*>(h.Get())) ++n;
            seen = CObj::PeekNextID();
            perFrame.push_back(n);
            // 320 frames cover the 60-frame glide, a 150-frame round, the 100-frame rest and the
            // first frame of the next round.
            return frame < 60 + 250 + 10;
        });
    int first = 0;
    while (first < static_cast<int>(perFrame.size()) && perFrame[first] == 0)
        ++first;
    // perFrame index i holds frame i + 1, so index 60 is frame 61.
    EXPECT_EQ(first, 60); // frame 61: after the 60-frame glide
    int round = 0;
    for (int i = first; i < first + 150; ++i)
        round += perFrame[i];
    // The round totals 150 bubbles over 150 frames: six bubbles per 6-frame cycle average one a
    // frame.
    EXPECT_EQ(round, 150);
    for (int i = first + 150; i < first + 250; ++i)
        EXPECT_EQ(perFrame[i], 0) << i;
    // The next round starts right after the rest, with one bubble on its first frame.
    EXPECT_EQ(perFrame[first + 250], 1);
}

// Player shots fly through bubbles, which wobble up to 2.0; clearing breaks them up.
TEST(ExtraForm1, BubblesAreObstaclesThatWobble) {
    RunGame([] {},
            [](int) {
                auto* b = new CStreamBubble(320, 240, 0.5f, 0, 0.0f, 2);
                g_pApp->objManager.AddObject(b, GROUP_ENEMY);
                Shot shot(4);
                // The shot hits the bubble and comes out valid and not vanishing, so bubbles never
                // stop player shots.
                shot.OnHit(*b);
                EXPECT_TRUE(shot.bValid);
                EXPECT_FALSE(shot.bVanishing);
                // Thirty hits are far more than needed: the wobble has to stop at exactly 2.0
                // rather than keep growing.
                for (int i = 0; i < 30; ++i)
                    b->OnHit(shot);
                EXPECT_FLOAT_EQ(b->fWobble, 2.0f);
                EXPECT_TRUE(b->bValid);
                const std::int32_t id = CObj::PeekNextID();
                // Erasing the enemy group removes the bubble. Its break-up spark is counted only
                // among objects made after the id peeked just before.
                g_pApp->EraseGroup(GROUP_ENEMY);
                EXPECT_FALSE(b->bValid);
                // Break-up: a spark four times the bubble's size, shrinking by a tenth of the bubble's scale.
                EXPECT_EQ(Count<CSpinParticle>(GROUP_EFFECT,
                                               [id](CSpinParticle& p) {
                                                   return p.nID >= id && p.nSeq == 170 &&
                                                          std::fabs(p.fScale - 0.8f) < 1e-5f &&
                                                          std::fabs(p.fScaleStep + 0.02f) < 1e-5f;
                                               }),
                          1);
                return false;
            });
}

// A drift bubble glides to its sinking spot and wobbles once on arrival.
TEST(ExtraForm1, DriftBubbleGlidesSinksAndDies) {
    static CHandle<CObj> h;
    RunGame(
        [] {
            // The bubble starts at (320, 100), heads for (200, 50), sinks at 2.0 a frame and has
            // radius 40.
            auto* b = new CDriftBubble(320, 100, 200, 50, 2.0f, 40.0f);
            g_pApp->objManager.AddObject(b, GROUP_ENEMY);
            h = g_pApp->objManager.FindHandle(b);
        },
        [](int frame) {
            auto* b = static_cast<CDriftBubble*>(h.Get());
            if (!b->bValid) {
                // Below the field bottom + radius + 30.
                EXPECT_GE(b->fY, 480.0f + 70.0f);
                return false;
            }
            // The target moves down 2 px every frame from 50, whatever the bubble is doing.
            EXPECT_FLOAT_EQ(b->fTargetY, 50.0f + 2.0f * frame);
            if (frame == 29) {
                EXPECT_FLOAT_EQ(b->fWobble, 0.0f);
            }
            if (frame == 30) {
                // Frame 29 still has no wobble. On frame 30 the arrival sets 3.3 and it has been
                // scaled once by 0.95: 3.135.
                EXPECT_NEAR(b->fWobble, 3.3f * 0.95f, 1e-5f);
            }
            if (frame == 80) {
                // The scale nears radius × 2 / 128 = 0.625.
                EXPECT_NEAR(b->fScale, 40.0f * 2 / 128.0f, 0.05f);
            }
            if (frame == 100) {
                EXPECT_NEAR(b->fX, 200.0f, 0.5f);
            }
            // The bubble removes itself once y reaches at least 480 + 40 + 30 = 550. The
            // 1000-frame cap stops the run if it never does.
            return frame < 1000;
        });
    h.Release();
}

// --- form 2 ---

CBossExtraForm2* MakeForm2() {
    auto* f = new CBossExtraForm2(320.0f, 100.0f);
    g_pApp->objManager.AddObject(f, GROUP_ENEMY);
    return f;
}

// Bullets of one sequence made in one frame: the frame, the sequence and each bullet's direction
// in 65536-step units.
struct Volley {
    int nFrame;
    int nSeq;
    std::vector<int> dirs;
};

// The pause bullets created each frame, grouped by frame.
void CollectVolleys(std::vector<Volley>& out, int frame) {
    // seen survives between calls and between runs, and it is reset only when a call is made on
    // frame 1.
    static std::int32_t seen = 0;
    if (frame == 1) seen = 0;
    std::map<int, Volley> bySeq;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET)) {
        if (h->nID < seen) continue;
        auto* b = dynamic_cast<CPauseBullet*>(h.Get());
        // Any enemy bullet that is not a pause bullet fails the test, and ASSERT leaves this
        // function early.
        ASSERT_TRUE(b);
        Volley& v = bySeq[b->nSeq];
        v.nFrame = frame;
        v.nSeq = b->nSeq;
        v.dirs.push_back(b->nDir);
    }
    seen = CObj::PeekNextID();
    // The map is ordered by sequence, so the volleys of one frame are appended in ascending
    // sequence order, one per runner.
    for (auto& [seq, v] : bySeq)
        out.push_back(v);
}

TEST(ExtraForm2, SpiralRunnersFromFrame240) {
    static std::vector<Volley> volleys;
    volleys.clear();
    RunGame([] { MakeForm2(); },
            [](int frame) {
                CollectVolleys(volleys, frame);
                auto* f = First<CBossExtraForm2>(GROUP_ENEMY);
                if (frame == 180) {
                    EXPECT_NEAR(f->fX, 320.0f, 0.01f);
                    // Worked number: the form eases from y = 100 toward 120, keeping 0.975 of the
                    // gap each frame. After 180 frames the gap is 20 × 0.975^180 ≈ 0.21, so y is
                    // about 119.79.
                    EXPECT_NEAR(f->fY, 120.0f - 20.0f * std::pow(0.975f, 180.0f), 0.01f);
                }
                if (frame == 241) {
                    if (!f->hLeftRunner.Get() || !f->hRightRunner.Get()) {
                        ADD_FAILURE() << "no runners";
                        return false;
                    }
                    EXPECT_EQ(f->hLeftRunner->nKind, 2);
                    EXPECT_EQ(f->hRightRunner->nKind, 3);
                    // The left runner's group is -1, and each runner sits 24 px to one side of the
                    // form.
                    EXPECT_EQ(f->hLeftRunner->nGroup, -1);
                    EXPECT_FLOAT_EQ(f->hLeftRunner->fX, f->fX - 24.0f);
                    EXPECT_FLOAT_EQ(f->hRightRunner->fX, f->fX + 24.0f);
                }
                return frame < 400;
            });
    ASSERT_FALSE(volleys.empty());
    // Nothing before frame 240 of the phase; the spiral runners' first
    // volley comes one frame after they start.
    EXPECT_EQ(volleys.front().nFrame, 242);
    int left = 0, right = 0;
    for (const Volley& v : volleys) {
        ASSERT_EQ(v.dirs.size(), 4u);
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ((v.dirs[k] - v.dirs[0]) & 0xffff, k * 16384);
        (v.nSeq == 298 ? left : right)++;
        EXPECT_TRUE(v.nSeq == 298 || v.nSeq == 300);
    }
    // One spiral volley every 3 frames from each runner.
    EXPECT_EQ(left, right);
    // About 160 / 3 ≈ 53 volleys each over frames 240 to 400, within one.
    EXPECT_NEAR(left, (400 - 240) / 3, 1);
}

TEST(ExtraForm2, PhaseChangeDeletesRunnersClearsBulletsAndStartsRings) {
    static std::vector<Volley> volleys;
    volleys.clear();
    RunGame([] { MakeForm2(); },
            [](int frame) {
                auto* f = First<CBossExtraForm2>(GROUP_ENEMY);
                if (frame == 300) {
                    // The first call here picks up every bullet since the last call of an earlier
                    // run. Clearing the list right after means only bullets from frame 301 on are
                    // kept.
                    CollectVolleys(volleys, frame);
                    volleys.clear();
                    EXPECT_GT(Count<CPauseBullet>(GROUP_ENEMY_BULLET), 0);
                    // 2200 HP minus 800 leaves exactly 1400, which does not pass the threshold.
                    // One more point does: phase 1 starts with its timer at 0 and sound 3
                    // requested.
                    Hit(*f, 800); // exactly 1400: no change
                    EXPECT_EQ(f->nPhase, 0);
                    Hit(*f, 1);
                    EXPECT_EQ(f->nPhase, 1);
                    EXPECT_EQ(f->nTimer, 0);
                    EXPECT_TRUE(Requested(3));
                    EXPECT_FALSE(f->hLeftRunner.Get());
                    EXPECT_FALSE(f->hRightRunner.Get());
                    // The phase change removes both runners and every pause bullet in the same
                    // call.
                    EXPECT_EQ(Count<CPauseBullet>(GROUP_ENEMY_BULLET), 0);
                    return true;
                }
                if (frame > 300) CollectVolleys(volleys, frame);
                return frame < 300 + 241 + 80;
            });
    ASSERT_FALSE(volleys.empty());
    // The first rings come 241 frames after the phase change.
    EXPECT_EQ(volleys.front().nFrame, 300 + 241);
    for (const Volley& v : volleys) {
        ASSERT_EQ(v.dirs.size(), 8u);
        for (int k = 1; k < 8; ++k)
            EXPECT_EQ((v.dirs[k] - v.dirs[0]) & 0xffff, k * 8192);
    }
    // Left (kind 0) starts with sequence 297 at 16384 + 4096, right (kind 1)
    // with 301 at 16384 - 4096; the sweep of 96 a frame follows.
    ASSERT_GE(volleys.size(), 2u);
    std::map<int, int> firstDir;
    for (const Volley& v : volleys)
        if (v.nFrame == 300 + 241) firstDir[v.nSeq] = v.dirs[0];
    // Worked numbers: 16384 + 4096 = 20480 for sequence 297 and 16384 - 4096 = 12288 for 301,
    // masked to 16 bits.
    EXPECT_EQ(firstDir[297] & 0xffff, 16384 + 4096);
    EXPECT_EQ(firstDir[301] & 0xffff, 16384 - 4096);
    // 16 rings 2 frames apart from each runner in the first sweep.
    int first297 = 0;
    // Rings 2 frames apart over frames 541 to 572 give 16 from sequence 297.
    for (const Volley& v : volleys)
        if (v.nSeq == 297 && v.nFrame < 300 + 241 + 32) ++first297;
    EXPECT_EQ(first297, 16);
}

TEST(ExtraForm2, DeathDeletesRunnersAndClearsBullets) {
    static int killed = 0;
    killed = 0;
    RunGame([] { MakeForm2(); },
            [](int frame) {
                auto* f = First<CBossExtraForm2>(GROUP_ENEMY);
                if (frame == 260) {
                    // 2200 is the whole HP, so this hit kills form 2: phase 10, runners gone, no
                    // pause bullets and 16 medals.
                    Hit(*f, 2200);
                    EXPECT_EQ(f->nPhase, 10);
                    EXPECT_FALSE(f->hLeftRunner.Get());
                    EXPECT_EQ(Count<CPauseBullet>(GROUP_ENEMY_BULLET), 0);
                    EXPECT_EQ(Count<CMedal>(GROUP_ITEM), 16);
                    return true;
                }
                if (frame > 260) {
                    // No pause bullets may appear at any point while the form is dying.
                    EXPECT_EQ(Count<CPauseBullet>(GROUP_ENEMY_BULLET), 0);
                    if (!f) {
                        killed = frame - 260;
                        return false;
                    }
                }
                return frame < 600;
            });
    // Form 2 also disappears 101 frames after the killing blow, like form 1.
    EXPECT_EQ(killed, 101);
}

TEST(ExtraForm2, RunnerSpinCommands) {
    RunGame([] {},
            [](int) {
                // The runner lives on the stack and is never added to the manager; only its
                // command handlers run.
                CBossExtraForm2Runner r(2);
                for (int i = 0; i < 50; ++i) {
                    r.Command(102, 0, 0);
                    // 102 sets a positive spin change between 30 and 49, and 104 sets a negative
                    // one between -49 and -30, on every one of the fifty tries.
                    EXPECT_GE(r.nSpinAccel, 30);
                    EXPECT_LE(r.nSpinAccel, 49);
                    r.Command(104, 0, 0);
                    EXPECT_GE(r.nSpinAccel, -49);
                    EXPECT_LE(r.nSpinAccel, -30);
                }
                r.nSpin = 1000;
                r.Command(103, 0, 0); // toward 100..599 from 1000: negative, truncated toward 0
                EXPECT_LE(r.nSpinAccel, 0);
                EXPECT_GE(r.nSpinAccel, -30);
                r.nSpin = -1000;
                // Starting from the opposite side, 105 steers a spin of -1000 upward, so its
                // change is zero or more.
                r.Command(105, 0, 0);
                EXPECT_GE(r.nSpinAccel, 0);
                r.nSpin = 10;
                r.nSpinAccel = 5;
                r.nAngle2 = 100;
                // Command 106 adds the change to the spin first and then the new spin to the
                // angle: 10 + 5 = 15, then 100 + 15 = 115.
                r.Command(106, 0, 0);
                EXPECT_EQ(r.nSpin, 15);
                EXPECT_EQ(r.nAngle2, 115);
                return false;
            });
}

// A 5.0 bullet with 25 brake frames stops, hangs 10 frames, then gains 0.04 a frame.
TEST(ExtraForm2, PauseBulletBrakesHoldsAndSpeedsUp) {
    static CHandle<CObj> h;
    RunGame(
        [] {
            // Direction 16384, a quarter turn, puts the whole speed into fVY, which is the only
            // velocity component checked below.
            auto* b = new CPauseBullet(320, 100, 16384, 5.0f, 25, 10, 297, true, true);
            g_pApp->objManager.AddObject(b, GROUP_ENEMY_BULLET);
            h = g_pApp->objManager.FindHandle(b);
            EXPECT_GT(b->nElemW, 0);
            EXPECT_EQ(b->nSpawn, 20);
        },
        [](int frame) {
            auto* b = static_cast<CPauseBullet*>(h.Get());
            if (!b->bValid) return false;
            if (frame == 10) {
                // The spawn counter starts at 20 and is down to 10 after ten frames: one a frame.
                EXPECT_EQ(b->nSpawn, 10);
            }
            if (frame == 25) {
                // 5.0 over 25 brake frames is 0.2 a frame, so the bullet is still by frame 25.
                EXPECT_NEAR(b->fVY, 0.0f, 1e-4f);
            }
            if (frame == 35) {
                // It holds still through frame 35, the ten hold frames.
                EXPECT_NEAR(b->fVY, 0.0f, 1e-4f);
            }
            if (frame == 36) {
                EXPECT_NEAR(b->fVY, 0.04f, 1e-4f);
            }
            if (frame == 60) {
                // Frames 36 to 60 are 25 frames at 0.04 each, so the speed has reached 1.0.
                EXPECT_NEAR(b->fVY, 0.04f * 25, 1e-3f);
            }
            return frame < 2000;
        });
    h.Release();
}

} // namespace
