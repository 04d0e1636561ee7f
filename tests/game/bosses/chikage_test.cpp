// chikage in the running game: her states as the stage drives them, the
// attack cycle, and each form's phases, thresholds, patterns and death,
// driven update by update.
#include "game/bosses/chikage/chikage.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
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
#include <string>
#include <vector>

namespace {

// Loads the play's sprite tables and chikage's and runs the test body once
// inside the game, on an empty field.
void RunInGame(std::function<void()> body) {
    // RunInGame overwrites the shared sheet list on every call, so sheets from an earlier test
    // never pile up. Table 5 is the one the draw tests read through kChikageTable.
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets = harness::CommonSheets();
    sheets.push_back({4, "boss-sumire"});
    sheets.push_back({5, "boss-chikage"});
    // The whole body runs inside a single RunOnce call, and RunOnce must report true. Objects a
    // test leaves behind are killed and swept after it, so the next test again starts on an empty
    // field.
    EXPECT_TRUE(harness::RunOnce(
        [&] {
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
            body();
            // Dropping the player handle before the final kill means the next test starts with no
            // player unless it places one.
            g_hPlayer.Release();
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        },
        false));
}

// Returns the live list, not a copy, so size() reflects every add and sweep made since the last
// call.
CObjList& Group(int g) {
    return g_pApp->objManager.GetGroup(g);
}

// One frame of the object groups, as the game runs them.
void Frame() {
    // The sweep runs right after the update, so objects killed during a frame are already gone
    // from their groups when the test counts after Frame().
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

void Frames(int n) {
    for (int i = 0; i < n; ++i)
        Frame();
}

// Keeps group order, which several tests index into, such as bullets[i], forks[1] and
// emitters[11]. It skips entries whose bValid is false, so objects killed by a direct Hit are left
// out even before a frame sweeps them.
template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : Group(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

// Counts matches by dynamic_cast, so an object whose class derives from T is counted as T as well.
template <class T> int CountOf(int group) {
    return static_cast<int>(ObjectsOf<T>(group).size());
}

// A still stand-in for the player, for the forms that aim.
struct StandIn : CGameObj {
    void Update() override {}
    void Draw() override {}
};

// The object is never added to a group, so the manager neither updates nor sweeps it. Forms that
// aim reach it only through g_hPlayer, which RunInGame releases at the end.
StandIn* PlacePlayer(float x, float y) {
    auto* p = new StandIn;
    p->fX = x;
    p->fY = y;
    g_hPlayer = CHandle<CGameObj>(p);
    return p;
}

// A player shot carrying `damage`, as the shot group hands it to a form.
struct Shot {
    // A shot built on the stack at (320, 400) with no speed. It is handed straight to OnHit and
    // never joins the shot group's list.
    CPlayerShot shot{320.0f, 400.0f, 0.0f};
    explicit Shot(int damage) {
        shot.nDamage = damage;
        // The group tag is what makes OnHit treat the object as a player shot. An object tagged
        // GROUP_PLAYER gives no sparks, as the sparks test shows.
        shot.nGroup = GROUP_PLAYER_SHOT;
    }
    // Clears the tag before the stack object is destroyed, the same step the sparks test takes for
    // its local StandIn.
    ~Shot() { shot.nGroup = -1; }
};

// Calls OnHit directly, outside any frame. The effects of the hit, such as HP, phase, gauge and
// kills, can be read at once, before the next update.
void Hit(CGameObj& target, int damage) {
    Shot s(damage);
    target.OnHit(s.shot);
}

// Hands back the raw pointer for convenience. The pointer is only safe to read while the object is
// still in its group; tests that read after a sweep hold a Keep handle too.
template <class T> T* Add(T* o, int group) {
    g_pApp->objManager.AddObject(o, group);
    return o;
}

// A counted share of an object's group entry, so its flags can still be read
// after the sweep has dropped it.
CHandle<CObj> Keep(CObj* o) {
    return g_pApp->objManager.FindHandle(o);
}

// Every test builds her in GROUP_ENEMY, where she shares the update order with her forms.
CBossChikage* NewChikage() {
    return Add(new CBossChikage, GROUP_ENEMY);
}

// ---------------------------------------------------------------- character

TEST(ChikageCharacter, StartsIdleAboveTheFieldAndEachKindSetsItsRow) {
    RunInGame([] {
        CBossChikage* c = NewChikage();
        // Fresh from the constructor she is idle (mode 1) at (320, -32), showing row 50 at full
        // alpha, and she cannot be hit.
        EXPECT_EQ(c->nMode, 1);
        EXPECT_FLOAT_EQ(c->fX, 320.0f);
        EXPECT_FLOAT_EQ(c->fY, -32.0f);
        EXPECT_EQ(c->nSeq, 50);
        EXPECT_FALSE(c->bCollide);
        EXPECT_EQ(c->nAlpha, 255);

        // Each row maps a kind passed to SetState onto the mode, row and collide flag it should
        // leave. Coordinates below -1000 mark a position SetState must not touch.
        struct Row {
            int kind, mode, seq;
            bool collide;
            float x, y; // < -1000: unchanged
        };
        // Kinds 3, 4 and 5 keep her position and make her collidable. Kind 9 moves her to (320,
        // -110), and kind 10 moves her to (340, 250) with row 52. Kind 3 sets mode 2, not 3.
        const Row rows[] = {
            {3, 2, 50, true, -9999, -9999}, {4, 4, 50, true, -9999, -9999},    {9, 9, 50, false, 320, -110},
            {10, 1, 52, false, 340, 250},   {11, 11, 52, false, -9999, -9999}, {5, 5, 50, true, -9999, -9999},
        };
        // Position and idle mode are reset before each kind. Form kinds are refused unless she is
        // idle, so without the reset the kind 5 row would stay in mode 11.
        for (const Row& r : rows) {
            SCOPED_TRACE("kind " + std::to_string(r.kind));
            c->fX = 100;
            c->fY = 200;
            c->nMode = 1;
            c->SetState(r.kind);
            EXPECT_EQ(c->nMode, r.mode);
            EXPECT_EQ(c->nSeq, r.seq);
            EXPECT_EQ(c->bCollide, r.collide);
            EXPECT_FLOAT_EQ(c->fX, r.x < -1000 ? 100.0f : r.x);
            EXPECT_FLOAT_EQ(c->fY, r.y < -1000 ? 200.0f : r.y);
            // Every accepted kind installs a motion script.
            EXPECT_NE(c->pScript, nullptr);
        }
        // Kind 2 enters from a random x above the field.
        c->SetState(2);
        EXPECT_EQ(c->nMode, 2);
        EXPECT_GE(c->fX, 170.0f);
        EXPECT_LT(c->fX, 470.0f);
        EXPECT_FLOAT_EQ(c->fY, -32.0f);
    });
}

TEST(ChikageCharacter, FormKindsAreRefusedUnlessIdleButStillMakeHerCollidable) {
    RunInGame([] {
        CBossChikage* c = NewChikage();
        // Mode 9 is not idle, so each form kind below should be turned away.
        c->SetState(9); // long descent, not collidable
        const ScriptWord* script = c->pScript;
        // A refused form kind leaves her mode and script untouched but still sets bCollide. The
        // flag is cleared before each kind so every kind's effect shows on its own.
        for (int kind = 5; kind <= 8; ++kind) {
            c->bCollide = false;
            c->SetState(kind);
            EXPECT_EQ(c->nMode, 9);
            EXPECT_TRUE(c->bCollide);
            EXPECT_EQ(c->pScript, script);
        }
        // Unknown kinds change nothing.
        c->SetState(0);
        c->SetState(12);
        EXPECT_EQ(c->nMode, 9);
        EXPECT_EQ(c->pScript, script);
    });
}

TEST(ChikageCharacter, MotionScriptsMoveHerAndReturnHerToIdle) {
    RunInGame([] {
        // Approach: 120 eased steps toward (320, 160), then idle.
        CBossChikage* c = NewChikage();
        c->SetState(3);
        // The position is set after SetState because the approach eases from wherever she stands.
        c->fX = 100;
        c->fY = 0;
        // 120 steps, one a frame; the script leaves the loop on the 121st.
        Frames(120);
        EXPECT_EQ(c->nMode, 2);
        Frame();
        EXPECT_EQ(c->nMode, 1);
        // Each step covers 2.5% of the distance still left, so 0.975^120 ≈ 0.048 of it remains.
        // From (100, 0) that puts her near (309.5, 152.3), not exactly on (320, 160).
        const float left = std::pow(1.0f - 0.025f, 120.0f);
        EXPECT_NEAR(c->fX, 320.0f - 220.0f * left, 0.05f);
        EXPECT_NEAR(c->fY, 160.0f - 160.0f * left, 0.05f);
        // Her age counts every update, including the 121st one that leaves the loop.
        EXPECT_EQ(c->nAge, 121);

        // Long descent: 600 frames from y -110 to y 40; short descent 16 px.
        c->SetState(9);
        Frames(601);
        EXPECT_EQ(c->nMode, 1);
        EXPECT_NEAR(c->fY, 40.0f, 0.01f);
        // The short descent starts from y 40 where the long one ended, so it should finish at 56,
        // back in idle within 65 updates.
        c->SetState(4);
        Frames(65);
        EXPECT_EQ(c->nMode, 1);
        EXPECT_NEAR(c->fY, 56.0f, 0.01f);
    });
}

TEST(ChikageCharacter, FadeOutRemovesHerOnThe64thStep) {
    RunInGame([] {
        CBossChikage* c = NewChikage();
        // The handle keeps her group entry readable, so bValid can still be checked after the
        // sweep has taken her out.
        CHandle<CObj> keep = Keep(c);
        c->SetState(11);
        Frames(63);
        EXPECT_TRUE(c->bValid);
        // Alpha drops 4 per step: 255 - 63·4 = 3. The 64th step would go below zero, and that step
        // removes her instead.
        EXPECT_EQ(c->nAlpha, 3);
        Frame();
        EXPECT_FALSE(c->bValid);
    });
}

TEST(ChikageCharacter, AuraAndCircleAreKeptWhileAliveAndVanishedByCommands3And4) {
    RunInGame([] {
        CBossChikage* c = NewChikage();
        // Command 1 makes the aura and command 2 the circle, a CBossCircle of kind 3. Both handles
        // are stored on her.
        c->Command(1, 0, 0);
        c->Command(2, 0, 0);
        CObj* aura = c->hAura.Get();
        CObj* circle = c->hCircle.Get();
        ASSERT_NE(dynamic_cast<CAuraEmitter*>(aura), nullptr);
        ASSERT_NE(dynamic_cast<CBossCircle*>(circle), nullptr);
        EXPECT_EQ(dynamic_cast<CBossCircle*>(circle)->nKind, 3);
        // Repeating the commands keeps the existing objects instead of making second ones; only
        // one aura emitter is in the effect group.
        c->Command(1, 0, 0);
        c->Command(2, 0, 0);
        EXPECT_EQ(c->hAura.Get(), aura);
        EXPECT_EQ(c->hCircle.Get(), circle);
        EXPECT_EQ(CountOf<CAuraEmitter>(GROUP_EFFECT), 1);
        // Commands 3 and 4 vanish the aura and circle and empty the handles.
        c->Command(3, 0, 0);
        c->Command(4, 0, 0);
        EXPECT_EQ(c->hAura.Get(), nullptr);
        EXPECT_EQ(c->hCircle.Get(), nullptr);
        // On empty handles they do nothing.
        EXPECT_TRUE(c->Command(3, 0, 0));
        EXPECT_TRUE(c->Command(4, 0, 0));
        EXPECT_TRUE(c->Command(999, 0, 0));
    });
}

TEST(ChikageCharacter, HitsByShotsGiveThreeSparksAndNoDamage) {
    RunInGame([] {
        CBossChikage* c = NewChikage();
        // Sparks are counted as the growth of the effect group, since nothing else is added
        // between the two reads.
        const size_t before = Group(GROUP_EFFECT).size();
        // A shot of 4 damage adds exactly three effect objects and leaves her valid, so she takes
        // no damage herself.
        Hit(*c, 4);
        EXPECT_EQ(Group(GROUP_EFFECT).size(), before + 3);
        StandIn other;
        other.nGroup = GROUP_PLAYER;
        // A hit from an object in the player group adds no sparks.
        c->OnHit(other);
        other.nGroup = -1;
        EXPECT_EQ(Group(GROUP_EFFECT).size(), before + 3);
        EXPECT_TRUE(c->bValid);
    });
}

// The attack cycle of each form kind: title at once, the form after 120
// frames with her not collidable, back to idle and collidable once the form
// object is gone.
TEST(ChikageCharacter, EachFormKindRunsTheAttackCycle) {
    struct Row {
        int kind, title;
        bool circle;
    };
    // Only kind 5 (form 1) makes no circle, while kinds 6 to 8 also raise the circle. Every kind
    // raises the aura.
    const Row rows[] = {{5, 53, false}, {6, 54, true}, {7, 55, true}, {8, 56, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind));
        // Each kind gets its own RunInGame, so the forms and titles of one row never reach the
        // next.
        RunInGame([&] {
            // A player is placed first because the forms that aim read g_hPlayer.
            PlacePlayer(320, 400);
            CBossChikage* c = NewChikage();
            c->fX = 320;
            c->fY = 160;
            c->SetState(r.kind);
            // The title appears on the first update, as one CAttackName in the effect group.
            Frame();
            auto titles = ObjectsOf<CAttackName>(GROUP_EFFECT);
            ASSERT_EQ(titles.size(), 1u);
            // The form is made on the 121st update, 120 frames after the title. Until then hForm
            // is empty.
            Frames(119);
            EXPECT_EQ(c->hForm.Get(), nullptr);
            Frame();
            ASSERT_NE(c->hForm.Get(), nullptr);
            // While the form lives she cannot be hit; shots meet the form instead.
            EXPECT_FALSE(c->bCollide);
            EXPECT_EQ(c->hAura.Get() != nullptr, true);
            EXPECT_EQ(c->hCircle.Get() != nullptr, r.circle);
            // For kind 5, hForm holds an anchor rather than the cross itself; the anchor reaches
            // the form-1 cross through its hBody handle.
            if (r.kind == 5) {
                auto* anchor = dynamic_cast<CBossChikageAnchor*>(c->hForm.Get());
                ASSERT_NE(anchor, nullptr);
                ASSERT_NE(dynamic_cast<CBossChikageForm1*>(anchor->hBody.Get()), nullptr);
            }
            Frames(5);
            // She takes the form's place before the form moves on (she is
            // earlier in the group).
            auto* form = static_cast<CGameObj*>(c->hForm.Get());
            const float formX = form->fX, formY = form->fY;
            Frame();
            EXPECT_FLOAT_EQ(c->fX, formX);
            EXPECT_FLOAT_EQ(c->fY, formY);
            // The form ends: for form 1 the anchor follows the cross a frame later.
            if (r.kind == 5)
                static_cast<CBossChikageAnchor*>(form)->hBody->Kill();
            else
                form->Kill();
            // Two frames are needed: for form 1 the anchor only ends on the update after the cross
            // is gone.
            Frames(2);
            EXPECT_EQ(c->nMode, 1);
            EXPECT_TRUE(c->bCollide);
            EXPECT_EQ(c->hForm.Get(), nullptr);
            // Form kind 8 also clears the aura and circle when it ends. The other kinds leave the
            // aura in place.
            if (r.kind == 8) {
                EXPECT_EQ(c->hAura.Get(), nullptr);
                EXPECT_EQ(c->hCircle.Get(), nullptr);
            } else {
                EXPECT_NE(c->hAura.Get(), nullptr);
            }
        });
    }
}

TEST(ChikageCharacter, AFormReplacedWhileAliveTakesItsGaugeAlong) {
    for (int kind = 5; kind <= 8; ++kind) {
        SCOPED_TRACE(kind);
        RunInGame([&] {
            PlacePlayer(320, 400);
            CBossChikage* c = NewChikage();
            c->SetState(kind);
            // Command 101 builds the form at once, without the 120-frame wait, together with one
            // life gauge.
            c->Command(101, 0, 0);
            auto gauges = ObjectsOf<CLifeGauge>(GROUP_EFFECT);
            ASSERT_EQ(gauges.size(), 1u);
            // Handles keep the first form and its gauge readable after the second command replaces
            // them.
            CHandle<CObj> first = Keep(c->hForm.Get());
            CHandle<CObj> gauge = Keep(gauges[0]);
            // Replacing a live form kills the old one and sets its gauge vanishing, so there is
            // never a second live form-1 cross.
            c->Command(101, 0, 0);
            EXPECT_FALSE(first->bValid);
            EXPECT_TRUE(static_cast<CLifeGauge*>(gauge.Get())->bVanishing);
            EXPECT_NE(c->hForm.Get(), first.Get());
            if (kind == 5) {
                EXPECT_EQ(CountOf<CBossChikageForm1>(GROUP_ENEMY), 1);
            }
        });
    }
}

// Vertices a batch of this frame holds, from index `from` on.
std::vector<LayerVertex> BatchFrom(int layer, int table, bool additive, int from) {
    // Only vertices added since index `from` are returned, so one Draw call can be judged apart
    // from anything drawn earlier in the frame.
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, table, additive);
    return std::vector<LayerVertex>(b.GetVertices() + from, b.GetVertices() + b.GetCount());
}

int BatchCount(int layer, int table, bool additive) {
    return g_pApp->spriteManager.GetBatch(layer, table, additive).GetCount();
}

// Matches the sheet number RunInGame pushes for chikage.
constexpr int kChikageTable = 5;

TEST(ChikageCharacter, DrawsShadowAndBodyAndWhileFadingOnlyHerFaintPicture) {
    RunInGame([] {
        CBossChikage* c = NewChikage();
        c->fY = 160;
        // Counts are read before Draw so that only her own vertices are compared. Each sprite here
        // adds six vertices.
        const int shadow0 = BatchCount(1, kChikageTable, false), body0 = BatchCount(3, kChikageTable, false);
        c->Draw();
        auto shadow = BatchFrom(1, kChikageTable, false, shadow0);
        auto body = BatchFrom(3, kChikageTable, false, body0);
        ASSERT_EQ(shadow.size(), 6u);
        ASSERT_EQ(body.size(), 6u);
        // The shadow goes to layer 1 in black with alpha 0x50; the body goes to layer 3 in opaque
        // white.
        EXPECT_EQ(shadow[0].colour, 0x50000000u);
        EXPECT_EQ(body[0].colour, 0xffffffffu);
        // Drawing the body advances the animation frame by one.
        EXPECT_EQ(c->nFrame, 1); // the body animates

        // During the fade (kind 11) she draws a single pose on layer 1 tinted by nAlpha. She draws
        // nothing on layer 3 and does not advance nFrame.
        c->SetState(11);
        c->nAlpha = 0x80;
        const int frame = c->nFrame;
        const int pose0 = BatchCount(1, kChikageTable, false), body1 = BatchCount(3, kChikageTable, false);
        c->Draw();
        auto pose = BatchFrom(1, kChikageTable, false, pose0);
        ASSERT_EQ(pose.size(), 6u);
        EXPECT_EQ(pose[0].colour, 0x80ffffffu);
        EXPECT_EQ(BatchCount(3, kChikageTable, false), body1);
        EXPECT_EQ(c->nFrame, frame);
    });
}

// ---------------------------------------------------------------- form 1

TEST(ChikageForm1, CrossShapeGaugeAndFirstSalvoOnThe128thUpdate) {
    RunInGame([] {
        // Built at y -150, above the field, so the glide down to y 120 can be watched.
        auto* f = Add(new CBossChikageForm1(320, -150), GROUP_ENEMY);
        EXPECT_EQ(f->nHP, 2400);
        EXPECT_EQ(f->nPhase, 2);
        EXPECT_EQ(f->nTimer, -120);
        // The cross's hit shape is 21 circles that turn with it. Circle 0 has radius 16, and
        // circles 17 to 20 sit on the four arms at 120 px.
        ASSERT_EQ(f->localCircles.nCount, 21);
        EXPECT_TRUE(f->localCircles.bRotates);
        EXPECT_FLOAT_EQ(f->localCircles.circle[0].fR, 16.0f);
        EXPECT_FLOAT_EQ(f->localCircles.circle[17].fX, -120.0f); // k = 5, first of four
        EXPECT_FLOAT_EQ(f->localCircles.circle[20].fY, 120.0f);
        ASSERT_NE(f->hGauge.Get(), nullptr);
        EXPECT_EQ(f->hGauge->nMax, 2400);

        // No salvo comes before the 128th update.
        Frames(127);
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 0);
        Frame();
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 4);
        // The cross glides to (320, 120); the spin climbs 10 a frame to 1100.
        EXPECT_NEAR(f->fY, 120.0f, 0.01f);
        // At 10 per frame the spin reaches 1100 after 110 updates and then holds there.
        EXPECT_EQ(f->nSpin, 1100);
        // A whole volley: five salvos two frames apart, every 18 frames.
        Frames(8);
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 20);
        Frames(18);
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 40);
    });
}

TEST(ChikageForm1, CrossIsDrawnSixTimesWithItsFadingTrail) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm1(320, 120), GROUP_ENEMY);
        const int from = BatchCount(2, kChikageTable, false);
        f->Draw();
        auto v = BatchFrom(2, kChikageTable, false, from);
        // Six sprites of six vertices each. The trail goes from alpha 0x40 to 0x80 to opaque, two
        // sprites per level, with the oldest drawn first.
        ASSERT_EQ(v.size(), 36u);
        const std::uint32_t colours[6] = {0x40ffffffu, 0x40ffffffu, 0x80ffffffu,
                                          0x80ffffffu, 0xffffffffu, 0xffffffffu};
        for (int q = 0; q < 6; ++q)
            EXPECT_EQ(v[static_cast<size_t>(q) * 6].colour, colours[q]) << q;
    });
}

TEST(ChikageForm1, SalvoAtAngle0LeavesTheArmsAtRightAngles) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm1(320, 120), GROUP_ENEMY);
        f->nAngle = 0;
        // With k 1 at angle 0, each of the four arms starts a bullet 24 px out from the centre.
        // Its velocity is turned a quarter turn from the arm: the arm on +x moves along +y, and so
        // on around the cross.
        f->ArmSalvo(1, 3.0f, false);
        auto bullets = ObjectsOf<CBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bullets.size(), 4u);
        const float start[4][2] = {{344, 120}, {320, 144}, {296, 120}, {320, 96}};
        const float vel[4][2] = {{0, 3}, {-3, 0}, {0, -3}, {3, 0}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(bullets[i]->fX, start[i][0], 1e-3f);
            EXPECT_NEAR(bullets[i]->fY, start[i][1], 1e-3f);
            EXPECT_NEAR(bullets[i]->fVX, vel[i][0], 1e-3f);
            EXPECT_NEAR(bullets[i]->fVY, vel[i][1], 1e-3f);
            EXPECT_EQ(bullets[i]->nSeq, 272);
            EXPECT_TRUE(bullets[i]->bRotate);
            EXPECT_FALSE(bullets[i]->bAdditive);
        }
        // Phase 6 adds one between the rings for k below 5 only.
        f->ArmSalvo(2, 4.0f, true);
        f->ArmSalvo(5, 4.0f, true);
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 4 + 8 + 4);
    });
}

TEST(ChikageForm1, OnePhaseAHitAndTheSpinMovesTenAFrame) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm1(320, 120), GROUP_ENEMY);
        struct Step {
            int damage, hp, phase, timer;
        };
        // Each step's HP, phase and timer follow from the one before. HP equal to a threshold
        // causes no change. A single hit moves the phase on once however far the HP falls, and the
        // owed phases then come one per hit, even at 1 damage. Each change sets the timer to -60.
        const Step steps[] = {
            {600, 1800, 2, -120}, // at the threshold: no change
            {1400, 400, 4, -60},  // far below three thresholds: one phase only
            {1, 399, 5, -60},     {1, 398, 6, -60}, {1, 397, 6, -60},
        };
        for (const Step& s : steps) {
            Hit(*f, s.damage);
            EXPECT_EQ(f->nHP, s.hp);
            EXPECT_EQ(f->nPhase, s.phase);
            EXPECT_EQ(f->nTimer, s.timer);
            // The gauge's value follows HP on every hit.
            EXPECT_EQ(f->hGauge->nValue, s.hp);
        }
        // Spin toward 2080 from 0: 208 frames.
        Frames(207);
        EXPECT_EQ(f->nSpin, 2070);
        Frames(5);
        EXPECT_EQ(f->nSpin, 2080);
    });
}

TEST(ChikageForm1, AfterAPhaseChangeTheFirstSalvoComesAfterTheTimersPause) {
    struct Row {
        int phase;        // reached from 2400 by hits of 700, 700 and 550
        int firstUpdate;  // of the first salvo after the change
        int bullets;      // of that salvo
        int volleyFrames; // of one volley cycle
    };
    // Phase 4 repeats every 18 frames, phases 5 and 6 every 11. Only phase 6 fires 8 bullets a
    // salvo.
    const Row rows[] = {{4, 68, 4, 18}, {5, 66, 4, 11}, {6, 66, 8, 11}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.phase);
        RunInGame([&] {
            auto* f = Add(new CBossChikageForm1(320, 120), GROUP_ENEMY);
            Hit(*f, 700);
            if (r.phase >= 5) Hit(*f, 700);
            if (r.phase >= 6) Hit(*f, 550);
            ASSERT_EQ(f->nPhase, r.phase);
            Frames(r.firstUpdate - 1);
            EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 0);
            Frame();
            EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), r.bullets);
            // The same salvo comes again one cycle later.
            g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
            Frames(r.volleyFrames - 1);
            // Read right before the frame, so the difference counts only the salvo that the cycle
            // repeats.
            const int before = CountOf<CBullet>(GROUP_ENEMY_BULLET);
            Frame();
            EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET) - before, r.bullets);
        });
    }
}

TEST(ChikageForm1, DeathGivesMedalsAtOnceAndTheCrossGoesOnThe121stUpdate) {
    RunInGame([] {
        // As the character builds them: the cross first, then the anchor.
        auto* anchor = new CBossChikageAnchor(320, 160);
        // The cross is added through a handle before the anchor is added, so it comes before the
        // anchor in the group and updates first each frame.
        auto* f = new CBossChikageForm1(320, 120);
        CHandle<CObj> body(f);
        g_pApp->objManager.AddHandle(body, GROUP_ENEMY);
        anchor->hBody = body;
        // The anchor now holds its own handle to the cross, so the local one can be let go.
        body.Release();
        Add(anchor, GROUP_ENEMY);
        CHandle<CObj> keep[] = {Keep(anchor), Keep(f)};
        // A bullet placed before the kill shows that the death clears enemy bullets.
        Add(new CBullet(300, 300, 0, 0, 272, true, false), GROUP_ENEMY_BULLET);

        // Damage beyond the HP stops at 0. Death moves to phase 7 at once: the cross stops taking
        // hits, its gauge goes, bullets are cleared, and 16 medals and one COneUpEffect appear in
        // the same call.
        Hit(*f, 5000);
        EXPECT_EQ(f->nHP, 0);
        EXPECT_EQ(f->nPhase, 7);
        EXPECT_FALSE(f->bCollide);
        EXPECT_EQ(f->hGauge.Get(), nullptr);
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 0);
        EXPECT_EQ(CountOf<CMedal>(GROUP_ITEM), 16);
        EXPECT_EQ(CountOf<COneUpEffect>(GROUP_EFFECT), 1);

        // The death timer counts up to 120 while the cross remains.
        Frames(120);
        EXPECT_TRUE(f->bValid);
        EXPECT_EQ(f->nTimer, 120);
        EXPECT_TRUE(anchor->bValid);
        // The anchor updates after the cross, so it sees the cross gone in that same frame and
        // ends too.
        Frame(); // the 121st: the cross goes, and the anchor sees it go
        EXPECT_FALSE(anchor->bValid);
        EXPECT_NEAR(anchor->fY, 80.0f, 0.1f);
    });
}

// ---------------------------------------------------------------- form 2

TEST(ChikageForm2, EachPhasePlantsItsRingOfEmitters) {
    struct Row {
        int phase, forks, waves, ripples;
    };
    // Phase 0 plants 8 fork emitters, phase 1 plants 12 wave emitters, and phase 2 plants 12
    // ripple emitters.
    const Row rows[] = {{0, 8, 0, 0}, {1, 0, 12, 0}, {2, 0, 0, 12}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.phase);
        RunInGame([&] {
            auto* f = Add(new CBossChikageForm2(320, 160), GROUP_ENEMY);
            // The phase is set by hand before the first update, which plants that phase's ring on
            // the 120th update.
            f->nPhase = r.phase;
            Frames(119);
            EXPECT_EQ(CountOf<CChikageEmitter>(GROUP_ENEMY), 0);
            Frame();
            EXPECT_EQ(CountOf<CChikageForkEmitter>(GROUP_ENEMY), r.forks);
            EXPECT_EQ(CountOf<CChikageWaveEmitter>(GROUP_ENEMY), r.waves);
            // Wave emitters also pass the ripple cast, so the waves are subtracted to leave only
            // ripples.
            EXPECT_EQ(CountOf<CChikageRippleEmitter>(GROUP_ENEMY) - r.waves, r.ripples);
            auto emitters = ObjectsOf<CChikageEmitter>(GROUP_ENEMY);
            if (r.phase == 2) {
                // In phase 2 the turn rates alternate +400 and -700, and the emitters come in
                // pairs for each sixth of a turn. Emitter 11 is the second of the sixth pair.
                EXPECT_EQ(emitters[0]->nDirStep, 400);
                EXPECT_EQ(emitters[1]->nDirStep, -700);
                EXPECT_EQ(emitters[11]->nBulletType, 309);
                // Planted during the form's update, they take their first
                // step in the same frame.
                EXPECT_EQ(emitters[11]->nCount, 1);
                EXPECT_EQ(emitters[11]->nDir, 10922 * 5 - 700);
            } else {
                EXPECT_EQ(emitters[5]->nBulletType, 296);
            }
        });
    }
}

TEST(ChikageForm2, ForkEmittersFireEvery4FramesAndHandOverAt60) {
    RunInGame([] {
        // Turning 200 a frame, firing at 1.5 with type 295, it lives 75 updates and forks at
        // update 60.
        auto* e = Add(new CChikageForkEmitter(320, 160, 0, 200, 1.5f, 75, 60, 295), GROUP_ENEMY);
        CHandle<CObj> keep = Keep(e);
        Frames(59);
        // It fires on every count that is a multiple of 4: counts 4, 8 and on to 56 give 14
        // bullets, and count 60 gives the 15th.
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 14);
        Frame();
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 15);
        auto forks = ObjectsOf<CChikageForkEmitter>(GROUP_ENEMY);
        ASSERT_EQ(forks.size(), 2u);
        CChikageForkEmitter* next = forks[1];
        // Made at 12000 past the start, it has already turned back once.
        EXPECT_EQ(next->nCount, 1);
        EXPECT_EQ(next->nDir, 12000 - 200);
        EXPECT_EQ(next->nDirStep, -200);
        // Successors alternate between (life 65, fork at 50) and (life 75, fork at 60), so the
        // turn flips with every handover.
        EXPECT_EQ(next->nLife, 65);
        EXPECT_EQ(next->nForkAt, 50);
        Frames(15);
        // The first emitter ends on its 75th update, 15 frames after the handover.
        EXPECT_FALSE(e->bValid);
        // The successor's successor turns + again with 75 and 60.
        Frames(40);
        forks = ObjectsOf<CChikageForkEmitter>(GROUP_ENEMY);
        // By now the successor is 55 updates old, so it has forked once. It and its own successor
        // are the two left.
        ASSERT_EQ(forks.size(), 2u);
        EXPECT_EQ(forks[1]->nDirStep, 200);
        EXPECT_EQ(forks[1]->nLife, 75);
        EXPECT_EQ(forks[1]->nForkAt, 60);
    });
}

TEST(ChikageForm2, EmittersEndWithAFormRemovedBeforeItsDeath) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm2(320, 160), GROUP_ENEMY);
        Frames(130);
        EXPECT_EQ(CountOf<CChikageForkEmitter>(GROUP_ENEMY), 8);
        // Removing the form takes its emitters with it on the next frame, even though the form
        // never went through its death.
        f->Vanish();
        Frame();
        EXPECT_EQ(CountOf<CChikageEmitter>(GROUP_ENEMY), 0);
    });
}

TEST(ChikageForm2, RippleAndWaveSpeedsFollowTheCosine) {
    RunInGame([] {
        // Ripple settings: turn 400 a shot, period 50, base speed 1.8, swing 0.4, bullet type 304.
        auto* r = Add(new CChikageRippleEmitter(320, 160, 0, 400, 50, 1.8f, 0.4f, 304), GROUP_ENEMY);
        struct Case {
            int count;
            float speed;
        };
        // A ripple fires every third frame; its fastest at 75 (cos pi).
        for (const Case& c :
             {Case{12, 1.8f + 0.4f * static_cast<float>(std::fabs(std::cos(2 * M_PI * 12 / 50)))},
              Case{75, 2.2f}}) {
            // Bullets are cleared before each case, so exactly one new spin bullet is found.
            g_pApp->objManager.KillGroup(GROUP_ENEMY_BULLET);
            g_pApp->objManager.Sweep();
            // Update increments the count before firing, so setting count - 1 makes this update
            // fire at `count`.
            r->nCount = c.count - 1;
            r->Update();
            auto b = ObjectsOf<CSpinBullet>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_NEAR(b[0]->fSpeed, c.speed, 1e-4f);
        }
        // Count 76 is not a multiple of 3, so no bullet is added.
        r->Update(); // 76: no shot
        EXPECT_EQ(CountOf<CSpinBullet>(GROUP_ENEMY_BULLET), 1);

        // A wave keeps the sign: 1.0 at count 25, every fifth frame.
        auto* w = Add(new CChikageWaveEmitter(320, 160, 0, 200, 50, 1.6f, 0.6f, 295), GROUP_ENEMY);
        // The wave adds the signed cosine: at count 25, 1.6 + 0.6·cos(π) = 1.0. A multiple of 5 is
        // needed to fire.
        w->nCount = 24;
        w->Update();
        auto b = ObjectsOf<CBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_NEAR(b[0]->fSpeed, 1.0f, 1e-4f);
        EXPECT_EQ(b[0]->nSeq, 295);
    });
}

TEST(ChikageForm2, ThresholdsClearBulletsAndEmittersAndDeathLasts120Updates) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm2(320, 160), GROUP_ENEMY);
        CHandle<CObj> keep = Keep(f);
        Frames(120);
        EXPECT_EQ(CountOf<CChikageEmitter>(GROUP_ENEMY), 8);
        Frames(10);
        EXPECT_GT(CountOf<CBullet>(GROUP_ENEMY_BULLET), 0);
        // A drop from 3000 to 1400 moves only to phase 1. The change sets the timer to 60 and
        // clears the emitters and bullets at once, in the hit itself.
        Hit(*f, 1600); // 3000 -> 1400 (below 2000 and 1000? no: only phase 1)
        EXPECT_EQ(f->nPhase, 1);
        EXPECT_EQ(f->nTimer, 60);
        EXPECT_EQ(CountOf<CChikageEmitter>(GROUP_ENEMY), 0);
        EXPECT_EQ(CountOf<CBullet>(GROUP_ENEMY_BULLET), 0);
        EXPECT_TRUE(f->bValid);
        Hit(*f, 500); // 900: phase 2
        EXPECT_EQ(f->nPhase, 2);
        // The phase-2 ring appears after these 60 updates.
        Frames(60);
        EXPECT_EQ(CountOf<CChikageRippleEmitter>(GROUP_ENEMY), 12);

        // HP reaches 0 and the form jumps to phase 10. Its emitters are cleared, 16 medals fall,
        // and the form goes on the 120th update after, ending back near x 320.
        Hit(*f, 900);
        EXPECT_EQ(f->nPhase, 10);
        EXPECT_EQ(CountOf<CChikageEmitter>(GROUP_ENEMY), 0);
        EXPECT_EQ(CountOf<CMedal>(GROUP_ITEM), 16);
        Frames(119);
        EXPECT_TRUE(f->bValid);
        Frame();
        EXPECT_FALSE(f->bValid);
        EXPECT_NEAR(f->fX, 320.0f, 0.5f);
    });
}

// ---------------------------------------------------------------- form 3

TEST(ChikageForm3, PhaseZeroSweepRunsFromEToTInSixths) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm3(320, 160), GROUP_ENEMY);
        // The gauge's maximum is taken from the HP of 1850.
        EXPECT_EQ(f->nHP, 1850);
        EXPECT_EQ(f->hGauge->nMax, 1850);
        Frames(119);
        const float ex = f->fEmitX, ey = f->fEmitY;
        // The end point T of the sweep is derived from the start plus six steps, because only the
        // start and the step are stored.
        const float tx = ex + 6 * f->fEmitStepX, ty = ey + 6 * f->fEmitStepY;
        const int angle = f->nLaserAngle, step = f->nLaserAngleStep;
        // The start lies in [120, 180) × [60, 120) and the end in (400, 460] × [0, 60). The start
        // angle lies in [16384, 18384) and the step in (-2200, -1200], so the lasers fan out as
        // the sweep goes.
        EXPECT_TRUE(ex >= 120 && ex < 180 && ey >= 60 && ey < 120);
        EXPECT_TRUE(tx > 400 && tx <= 460 && ty >= 0 && ty < 60);
        EXPECT_TRUE(angle >= 16384 && angle < 18384);
        EXPECT_TRUE(step <= -1200 && step > -2200);
        // Phase 0 fires every third update from 120, so update 138 brings the seventh shot.
        Frames(19); // timer 138: the seventh shot
        auto lasers = ObjectsOf<CChikageRushLaser>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(lasers.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            // Shot i starts i/6 of the way from E to T, and its node angle is the start plus i
            // steps. Rows 328 to 334 go in order.
            EXPECT_NEAR(lasers[i]->fOriginX, ex + (tx - ex) * static_cast<float>(i) / 6.0f, 1e-3f);
            EXPECT_NEAR(lasers[i]->fOriginY, ey + (ty - ey) * static_cast<float>(i) / 6.0f, 1e-3f);
            EXPECT_EQ(lasers[i]->nNodeAngle, angle + step * i);
            EXPECT_EQ(lasers[i]->nSeq, 328 + i);
            EXPECT_EQ(lasers[i]->nNodes, 19);
            EXPECT_FALSE(lasers[i]->bDoubleCircles);
            EXPECT_FLOAT_EQ(lasers[i]->fHalfWidth, 8.0f);
        }
        // The right sweep, then the timer jumps back to 90.
        Frames(50);
        EXPECT_EQ(CountOf<CChikageRushLaser>(GROUP_ENEMY_BULLET), 14);
        EXPECT_LT(f->fEmitStepX, 0.0f); // right to left
        Frame();
        EXPECT_EQ(f->nTimer, 90);
    });
}

TEST(ChikageForm3, SweepCountsAndCyclesOfPhases0And1) {
    struct Row {
        int phase, shots, lastLeft, lastRight, restart;
        float maxSpeed;
    };
    // Phase 0 makes 7 shots a sweep, every third update, at top speed 14. Phase 1 makes 14 shots,
    // every second update, at top speed 12. The right sweep ends 50 updates after the left, and
    // the restart follows one update later.
    const Row rows[] = {{0, 7, 138, 188, 189, 14.0f}, {1, 14, 146, 196, 197, 12.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.phase);
        RunInGame([&] {
            auto* f = Add(new CBossChikageForm3(320, 160), GROUP_ENEMY);
            f->nPhase = r.phase;
            Frames(r.lastLeft - 1);
            EXPECT_EQ(CountOf<CChikageRushLaser>(GROUP_ENEMY_BULLET), r.shots - 1);
            Frame();
            EXPECT_EQ(CountOf<CChikageRushLaser>(GROUP_ENEMY_BULLET), r.shots);
            Frames(r.lastRight - r.lastLeft);
            auto lasers = ObjectsOf<CChikageRushLaser>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(static_cast<int>(lasers.size()), 2 * r.shots);
            EXPECT_FLOAT_EQ(lasers[0]->fMaxSpeed, r.maxSpeed);
            // With 14 shots the rows wrap every seven: the last of the sweep is 328 + 13 % 7 =
            // 334.
            EXPECT_EQ(lasers.back()->nSeq, 328 + (r.shots - 1) % 7);
            Frames(r.restart - r.lastRight);
            EXPECT_EQ(f->nTimer, 90);
        });
    }
}

TEST(ChikageForm3, RushLaserSpeedsUpToItsTopAndLaysItsChain) {
    RunInGame([] {
        // Straight down (16384) from (320, 100), 19 nodes, half width 8, starting at rest, adding
        // 0.4 a step up to 14.
        auto* l = Add(new CChikageRushLaser(328, true, 19, 320, 100, 16384, 8, 0.0f, 0.4f, 14.0f),
                      GROUP_ENEMY_BULLET);
        // 14 / 0.4 = 35 steps, so the laser is still below top speed after 34.
        Frames(34);
        EXPECT_LT(l->fSpeed, 14.0f);
        Frame();
        EXPECT_NEAR(l->fSpeed, 14.0f, 1e-3f);
        // Float rounding may leave it just below 14 for one more step.
        Frame();
        const float speed = l->fSpeed;
        EXPECT_LE(speed, 14.41f);
        Frame();
        EXPECT_FLOAT_EQ(l->fSpeed, speed);
        // Straight down: the newest node is at the laser, the chain points down
        // and its edges lie 8 px to each side; the circle behind the newest
        // node sits between the last two.
        const int newest = (l->nHead + 18) % 19;
        const int before = (l->nHead + 17) % 19;
        const CLaserNode& n = l->nodes[newest];
        EXPECT_FLOAT_EQ(n.fX, l->fX);
        EXPECT_FLOAT_EQ(n.fY, l->fY);
        EXPECT_EQ(n.nDir, 16384);
        // For a laser heading straight down, edge A lies at +x and edge B at -x, each the half
        // width away.
        EXPECT_NEAR(n.fAX, l->fX + 8.0f, 1e-3f);
        EXPECT_NEAR(n.fBX, l->fX - 8.0f, 1e-3f);
        EXPECT_EQ(l->hitCircles.nCount, 19);
        // The newest node's circle is empty. The circle before it covers the segment to the
        // previous node, centred halfway along it with the half width as radius.
        EXPECT_FLOAT_EQ(l->hitCircles.circle[newest].fR, 0.0f);
        EXPECT_FLOAT_EQ(l->hitCircles.circle[before].fR, 8.0f);
        EXPECT_NEAR(l->hitCircles.circle[before].fY, (n.fY + l->nodes[before].fY) * 0.5f, 1e-3f);
    });
}

TEST(ChikageForm3, SteerLaserFiredUpTurnsDownToThePlayerBelow) {
    RunInGame([] {
        PlacePlayer(320, 460);
        // Fired straight up (49152) at speed 8 with top speed 10 and turn factor 0.1, so it starts
        // with velocity y = -8.
        auto* l = Add(new CChikageSteerLaser(328, true, 19, 320, 200, 49152, 8, 8.0f, 10.0f, 40, 0.1f),
                      GROUP_ENEMY_BULLET);
        for (int k = 1; k <= 8; ++k) {
            Frame();
            // Each update moves the velocity 10% of the way to 10 straight down: vy = 10 -
            // 18·0.9^k. At k 1 that is -6.2, at k 2 it is -4.58.
            EXPECT_NEAR(l->fVelY, 10.0f - 18.0f * std::pow(0.9f, static_cast<float>(k)), 1e-3f) << k;
            // The player is straight below, so the aim stays at 16384 throughout.
            EXPECT_EQ(l->nAimAngle, 16384);
        }
    });
}

TEST(ChikageForm3, ThresholdsAndTheDeathSequence) {
    RunInGame([] {
        auto* f = Add(new CBossChikageForm3(320, 160), GROUP_ENEMY);
        CHandle<CObj> keep = Keep(f);
        Frames(130);
        EXPECT_GT(CountOf<CChikageRushLaser>(GROUP_ENEMY_BULLET), 0);
        // 1850 - 550 = 1300 is still above the first threshold.
        Hit(*f, 550); // 1300: no change
        EXPECT_EQ(f->nPhase, 0);
        // One hit that crosses both thresholds goes straight to phase 2, unlike form 1's one phase
        // a hit. The timer is set to 0 and every laser is cleared.
        Hit(*f, 600); // 700: both thresholds at once
        EXPECT_EQ(f->nPhase, 2);
        EXPECT_EQ(f->nTimer, 0);
        EXPECT_EQ(CountOf<CLaser>(GROUP_ENEMY_BULLET), 0);

        // Phase 2: fourteen single shots from 120 to 450, the burst of seven at 530.
        Frames(119);
        EXPECT_EQ(CountOf<CChikageSteerLaser>(GROUP_ENEMY_BULLET), 0);
        Frame();
        auto first = ObjectsOf<CChikageSteerLaser>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(first.size(), 1u);
        // The first steered laser leaves at an angle in [40960, 57344), which is upward.
        EXPECT_GE(first[0]->nNodeAngle, 40960);
        EXPECT_LT(first[0]->nNodeAngle, 40960 + 16384);
        // Lasers made in a frame: those numbered from the frame's first id on.
        auto madeIn = [] {
            const int firstId = CObj::PeekNextID();
            Frame();
            int n = 0;
            for (CChikageSteerLaser* l : ObjectsOf<CChikageSteerLaser>(GROUP_ENEMY_BULLET))
                n += l->nID >= firstId ? 1 : 0;
            return n;
        };
        int shots = 1;
        // From update 121 to 529 no frame makes more than one laser, and the singles add up to
        // fourteen including the first.
        for (int t = 121; t < 530; ++t) {
            const int n = madeIn();
            EXPECT_LE(n, 1);
            shots += n;
        }
        EXPECT_EQ(madeIn(), 7); // timer 530: the burst
        EXPECT_EQ(shots, 14);
        EXPECT_EQ(f->nTimer, 530);
        // The update after the burst resets the timer to 0 and starts the cycle again.
        Frame();
        EXPECT_EQ(f->nTimer, 0);

        // Death clears the lasers and drops 16 medals. The form goes on the 81st update after.
        Hit(*f, 700);
        EXPECT_EQ(f->nPhase, 10);
        EXPECT_EQ(CountOf<CLaser>(GROUP_ENEMY_BULLET), 0);
        EXPECT_EQ(CountOf<CMedal>(GROUP_ITEM), 16);
        Frames(80);
        EXPECT_TRUE(f->bValid);
        Frame();
        EXPECT_FALSE(f->bValid);
    });
}

// ---------------------------------------------------------------- form 4

TEST(ChikageForm4, HopTargetsStayInsideTheFieldAndAHopTakes50Steps) {
    RunInGame([] {
        // The field is narrowed to 120–520 so the hop target's clamping can be seen at both edges.
        // Both bounds are restored at the end because they live on g_pApp and would outlast this
        // test.
        g_pApp->nFieldLeft = 120;
        g_pApp->nFieldRight = 520;
        StandIn* player = PlacePlayer(120, 400);
        auto* f = Add(new CBossChikageForm4(320, 160), GROUP_ENEMY);
        for (int i = 0; i < 50; ++i) {
            // With the player at the left edge, command 10 keeps its target within x [140, 220]
            // and y [20, 60) across 50 random draws.
            f->Command(10, 0, 0);
            EXPECT_GE(f->fToX, 140.0f);
            EXPECT_LE(f->fToX, 220.0f);
            EXPECT_GE(f->fToY, 20.0f);
            EXPECT_LT(f->fToY, 60.0f);
        }
        player->fX = 520;
        for (int i = 0; i < 50; ++i) {
            // With the player at the right edge, command 12 keeps x at most 500, 20 px inside the
            // field, and y below 20.
            f->Command(12, 0, 0);
            EXPECT_LE(f->fToX, 500.0f);
            EXPECT_LT(f->fToY, 20.0f);
        }
        const float toX = f->fToX, toY = f->fToY;
        // Each command 13 advances the hop by 1/50, so after 49 steps it is not finished. The 50th
        // reaches the target, and further steps stay clamped at t = 1.
        for (int i = 0; i < 49; ++i)
            f->Command(13, 0, 0);
        EXPECT_LT(f->fMoveT, 1.0f);
        f->Command(13, 0, 0);
        f->Command(13, 0, 0);
        EXPECT_FLOAT_EQ(f->fMoveT, 1.0f);
        EXPECT_NEAR(f->fX, toX, 0.01f);
        EXPECT_NEAR(f->fY, toY, 0.01f);
        g_pApp->nFieldLeft = 0;
        g_pApp->nFieldRight = 640;
    });
}

TEST(ChikageForm4, EachThrowMakesItsSeed) {
    struct Row {
        int id, kind, hold, seq;
        float x0, x1, y0, y1; // target range
    };
    // Throw ids 100 to 401 make seed kinds 0 to 7. Only the first two wait 30 before bursting; the
    // rest wait 15. A row of -1 means the row is picked by the form's colour rather than fixed.
    // Each pair of ids has its own target box.
    const Row rows[] = {
        {100, 0, 30, 312, 100, 300, 100, 220}, {101, 1, 30, 314, 100, 300, 100, 220},
        {200, 2, 15, 312, 100, 300, 100, 220}, {201, 3, 15, 315, 100, 300, 100, 220},
        {300, 4, 15, -1, 50, 350, 120, 240},   {301, 5, 15, -1, 50, 350, 120, 240},
        {400, 6, 15, 320, 160, 240, 210, 290}, {401, 7, 15, 320, 160, 240, 210, 290},
    };
    RunInGame([&] {
        PlacePlayer(320, 400);
        auto* f = Add(new CBossChikageForm4(320, 60), GROUP_ENEMY);
        int lastColour = f->nColour;
        for (const Row& r : rows) {
            SCOPED_TRACE(r.id);
            f->Command(r.id, 0, 0);
            auto seeds = ObjectsOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET);
            ASSERT_FALSE(seeds.empty());
            CChikageSeedBullet* s = seeds.back();
            EXPECT_EQ(s->nKind, r.kind);
            EXPECT_EQ(s->nHold, r.hold);
            if (r.seq < 0) {
                // Every colour throw picks a colour different from the one before, and the seed's
                // first row is 312 plus that colour.
                EXPECT_NE(f->nColour, lastColour);
                lastColour = f->nColour;
                EXPECT_EQ(s->nBulletSeq1, 312 + f->nColour);
            } else {
                EXPECT_EQ(s->nBulletSeq1, r.seq);
            }
            EXPECT_GE(s->fTargetX, r.x0);
            EXPECT_LT(s->fTargetX, r.x1);
            EXPECT_GE(s->fTargetY, r.y0);
            EXPECT_LT(s->fTargetY, r.y1);
            // Seeds start at the form's x and cannot be hit until they burst.
            EXPECT_FLOAT_EQ(s->fX, 320.0f);
            EXPECT_FALSE(s->bCollide);
        }
        // Forty more throws check that no colour is ever repeated twice in a row.
        for (int i = 0; i < 40; ++i) {
            f->Command(300, 0, 0);
            EXPECT_NE(f->nColour, lastColour);
            lastColour = f->nColour;
        }
    });
}

TEST(ChikageForm4, OnePhaseAHitRestartsThePhaseScript) {
    RunInGame([] {
        PlacePlayer(320, 400);
        auto* f = Add(new CBossChikageForm4(320, 60), GROUP_ENEMY);
        CHandle<CObj> keep = Keep(f);
        // Form 4's hit circle has radius 14.
        EXPECT_EQ(f->localCircles.circle[0].fR, 14.0f);
        // Phase 0's first throw: 60 frames of waiting and one hop.
        Frames(110);
        EXPECT_EQ(CountOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET), 0);
        Frame();
        EXPECT_EQ(CountOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET), 1);

        Hit(*f, 500); // 3200: at the first threshold? no, above it
        EXPECT_EQ(f->nPhase, 0);
        // HP 3200 is still above the first threshold. A fall to 900 goes to phase 1 only and
        // clears the seeds already thrown.
        Hit(*f, 2300); // 900: only phase 1
        EXPECT_EQ(f->nPhase, 1);
        EXPECT_EQ(CountOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET), 0);
        // The phase-1 script from its start: 60 frames, a hop, a throw.
        Frames(110);
        EXPECT_EQ(CountOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET), 0);
        Frame();
        auto seeds = ObjectsOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(seeds.size(), 1u);
        EXPECT_EQ(seeds[0]->nKind, 2);
        // The phases still owed come one per hit: two hits of 1 reach phase 3 at HP 898.
        Hit(*f, 1);
        EXPECT_EQ(f->nPhase, 2);
        Hit(*f, 1);
        EXPECT_EQ(f->nPhase, 3);
        EXPECT_EQ(f->nHP, 898);

        // Phase 4 is the death: 16 medals fall, and the form goes on the 101st update after.
        Hit(*f, 898);
        EXPECT_EQ(f->nPhase, 4);
        EXPECT_EQ(CountOf<CMedal>(GROUP_ITEM), 16);
        Frames(100);
        EXPECT_TRUE(f->bValid);
        Frame();
        EXPECT_FALSE(f->bValid);
    });
}

// ---------------------------------------------------------------- form 4 bullets

TEST(ChikageSeed, SecondAndThirdColoursFollowTheFirst) {
    RunInGame([] {
        struct Row {
            int first, second, third;
        };
        // The second and third rows are the next two in the cycle 312–318, wrapping after 318. A
        // first row outside that range is copied to both.
        const Row rows[] = {{312, 313, 314}, {315, 316, 317}, {317, 318, 312},
                            {318, 312, 313}, {320, 320, 320}, {300, 300, 300}};
        for (const Row& r : rows) {
            CChikageSeedBullet s(0, r.first, 0, 0, 0, 0, 30);
            EXPECT_EQ(s.nBulletSeq2, r.second) << r.first;
            EXPECT_EQ(s.nBulletSeq3, r.third) << r.first;
        }
    });
}

TEST(ChikageSeed, BurstsIntoItsPensAtItsHoldAge) {
    struct Row {
        int kind, pens, trail, turn, radiusPerTurn; // radiusPerTurn 0: 70-89
        float speed;
    };
    // Kinds 0 and 1 make two pens and kinds 2 and 3 make three, with 150 and 180 px of radius per
    // turn. Kinds 4 and 5 make one pen at speed 18 with a random radius per turn from 70 to 89.
    // Kinds 6 and 7 make three pens with trail kind 1. The odd kinds turn -1.
    const Row rows[] = {{0, 2, 0, 1, 150, 13},  {1, 2, 0, -1, 150, 13}, {2, 3, 0, 1, 180, 13},
                        {3, 3, 0, -1, 180, 13}, {4, 1, 0, 1, 0, 18},    {5, 1, 0, -1, 0, 18},
                        {6, 3, 1, 1, 200, 13},  {7, 3, 1, -1, 200, 13}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        RunInGame([&] {
            // Hold 15, thrown from (320, 100) toward (320, 300).
            auto* s = Add(new CChikageSeedBullet(r.kind, 312, 320, 100, 320, 300, 15), GROUP_ENEMY_BULLET);
            CHandle<CObj> keep = Keep(s);
            Frames(14);
            EXPECT_TRUE(s->bValid);
            EXPECT_EQ(CountOf<CChikageSpiralPen>(GROUP_ENEMY_BULLET), 0);
            Frame();
            EXPECT_FALSE(s->bValid);
            auto pens = ObjectsOf<CChikageSpiralPen>(GROUP_ENEMY_BULLET);
            // The burst happens on the 15th update, when the seed goes and its pens appear
            // together.
            ASSERT_EQ(static_cast<int>(pens.size()), r.pens);
            for (size_t i = 0; i < pens.size(); ++i) {
                EXPECT_EQ(pens[i]->nTrailKind, r.trail);
                EXPECT_EQ(pens[i]->nTurn, r.turn);
                // Pen i takes row 312 + i, starting from the seed's first row.
                EXPECT_EQ(pens[i]->nBulletSeq, 312 + static_cast<int>(i));
                EXPECT_FLOAT_EQ(pens[i]->fSpeed, r.speed);
                if (r.radiusPerTurn)
                    EXPECT_FLOAT_EQ(pens[i]->fRadiusPerTurn, static_cast<float>(r.radiusPerTurn));
                else
                    EXPECT_TRUE(pens[i]->fRadiusPerTurn >= 70 && pens[i]->fRadiusPerTurn < 90);
                if (i > 0) {
                    // Pens are spread evenly: two pens half a turn apart (32768), three pens a
                    // third apart (21845·i).
                    EXPECT_EQ(pens[i]->nSpiralAngle - pens[0]->nSpiralAngle,
                              r.pens == 2 ? 32768 : 21845 * static_cast<int>(i));
                }
            }
        });
    }
}

TEST(ChikageSpiralPen, StartsAtItsProgressAndDropsABulletAFrameAbout13PxApart) {
    RunInGame([] {
        CChikageSpiralPen a(0, 312, 320, 240, 20, 150, 0, 1, 13.0f);
        // Progress starts at start radius / radius per turn of a full 65536 turn: 20/150·65536 ≈
        // 8738, and 20/180·65536 ≈ 7281.
        EXPECT_EQ(a.nProgress, 8738);
        CChikageSpiralPen b(0, 312, 320, 240, 20, 180, 0, 1, 13.0f);
        EXPECT_EQ(b.nProgress, 7281);
        // At spiral angle 0 the pen starts 20 px to the right of the centre.
        EXPECT_FLOAT_EQ(a.fX, 340.0f);

        auto* pen = Add(new CChikageSpiralPen(0, 312, 320, 240, 20, 150, 0, 1, 13.0f), GROUP_ENEMY_BULLET);
        CHandle<CObj> keep = Keep(pen);
        // Near the centre the radius grows fast; once out at about 130 px
        // the drops lie a little over 13 px apart.
        Frames(25);
        // Trail kind 0 drops one mine bullet every update.
        auto mines = ObjectsOf<CChikageMineBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(mines.size(), 25u);
        EXPECT_NEAR(std::hypot(pen->fX - 320.0f, pen->fY - 240.0f), 128.0f, 5.0f);
        for (int i = 22; i < 25; ++i) {
            const float d = std::hypot(mines[i]->fX - mines[i - 1]->fX, mines[i]->fY - mines[i - 1]->fY);
            EXPECT_GT(d, 13.0f);
            EXPECT_LT(d, 13.6f);
        }
        // It runs until 300 px outside the field.
        int frames = 25;
        // The 2000-frame cap keeps the loop finite if the pen never leaves; past 500 px from the
        // centre it should be gone.
        while (pen->bValid && frames < 2000) {
            Frame();
            ++frames;
        }
        EXPECT_FALSE(pen->bValid);
        const float r = std::hypot(pen->fX - 320.0f, pen->fY - 240.0f);
        EXPECT_GT(r, 500.0f);
    });
}

TEST(ChikageTrail, DriftBulletRestsThenAcceleratesBackAlongTheSpiral) {
    RunInGame([] {
        // Dropped by a pen turning +1 at spiral angle 0: it goes up.
        auto* d = Add(new CChikageDriftBullet(320, 240, 0 - 16384, 312), GROUP_ENEMY_BULLET);
        EXPECT_GT(d->nMarginX, 0);
        // The bullet rests in place for the first 240 updates.
        Frames(240);
        EXPECT_FLOAT_EQ(d->fY, 240.0f);
        EXPECT_EQ(d->nSpawn, 10);
        Frames(3);
        // Once moving it speeds up 0.1 a step, covering 0.1 and then 0.2 px upward over the next
        // three updates, with x unchanged.
        EXPECT_NEAR(d->fY, 240.0f - 0.1f - 0.2f, 1e-4f);
        EXPECT_NEAR(d->fX, 320.0f, 1e-4f);
    });
}

TEST(ChikageTrail, MineFadesFromThe160thUpdateAndGoesOnThe181st) {
    RunInGame([] {
        auto* m = Add(new CChikageMineBullet(320, 240, 0, 313), GROUP_ENEMY_BULLET);
        CHandle<CObj> keep = Keep(m);
        Frames(159);
        // A mine can be hit at full alpha through its 159th update.
        EXPECT_TRUE(m->bCollide);
        EXPECT_EQ(m->nAlpha, 255);
        Frame();
        EXPECT_FALSE(m->bCollide);
        // From the 160th update it can no longer be hit, and alpha falls 12 a step.
        EXPECT_EQ(m->nAlpha, 243);
        Frames(20);
        EXPECT_TRUE(m->bValid);
        // 243 - 20·12 = 3, so the next step removes the mine.
        EXPECT_EQ(m->nAlpha, 3);
        Frame();
        EXPECT_FALSE(m->bValid);
    });
}

TEST(ChikageTrail, ErasingGroup3BreaksEveryForm4BulletIntoSparks) {
    RunInGame([] {
        Add(new CChikageSeedBullet(0, 312, 320, 100, 320, 300, 30), GROUP_ENEMY_BULLET);
        Add(new CChikageSpiralPen(0, 312, 320, 240, 20, 150, 0, 1, 13.0f), GROUP_ENEMY_BULLET);
        Add(new CChikageDriftBullet(300, 240, 0, 312), GROUP_ENEMY_BULLET);
        Add(new CChikageMineBullet(340, 240, 0, 312), GROUP_ENEMY_BULLET);
        const size_t before = Group(GROUP_EFFECT).size();
        // Erasing the group breaks each of the four bullet types into sparks and leaves none of
        // them valid. Together they add nine effect objects.
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        EXPECT_EQ(CountOf<CGameObj>(GROUP_ENEMY_BULLET), 0);
        EXPECT_EQ(Group(GROUP_EFFECT).size(), before + 4 + 3 + 1 + 1);
    });
}

} // namespace
