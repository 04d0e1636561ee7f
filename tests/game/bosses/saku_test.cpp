// saku in the running game, frame by frame: the character as the stage drives
// her, her four forms (phases, thresholds, patterns, death) and the beams,
// arc bullets, falling bars and pillars they make.
#include "game/bosses/saku/saku.h"

#include "game/bosses/common/boss_form.h"

#include "engine/core/angle.h"
#include "game/framework/sprite_manager.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"
#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A stand-in for the player: only its position is read.
struct FakePlayer : CGameObj {
    void Update() override {}
    void Draw() override {}
};

FakePlayer* g_player = nullptr;

// Loads the play's tables and saku's sheet, puts a stand-in player at
// (320, 400) into a field of (120, 0, 520, 480) and runs the test body once
// inside the game.
void RunInGame(std::function<void()> body) {
    // The sheets are chosen before harness::RunOnce starts the game: the common tables plus saku's
    // sheet in table 5, which the sprite lookups in the tests below read from.
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets = harness::CommonSheets();
    sheets.push_back({5, "boss-saku"});
    EXPECT_TRUE(harness::RunOnce([&] {
        App& app = *g_pApp;
        app.nFieldLeft = 120;
        app.nFieldRight = 520;
        app.nFieldTop = 0;
        app.nFieldBottom = 480;
        // Effect level 2 is the starting point for every test here; the sparkle and afterimage
        // tests lower it per case, and at level 2 a beam draws two afterimages.
        app.nEffectLevel = 2;
        g_player = new FakePlayer;
        g_player->fX = 320;
        g_player->fY = 400;
        g_hPlayer = CHandle<CGameObj>(g_player);
        body();
        // Killing and sweeping everything after the body, then releasing the player handle, leaves
        // nothing behind for the next RunInGame; several tests call RunInGame once per case inside
        // one test.
        app.objManager.KillAll();
        app.objManager.Sweep();
        g_hPlayer.Release();
        g_player = nullptr;
    }));
}

App& TheApp() {
    return *g_pApp;
}

// One frame of the object manager: every group updated, then the sweep.
void Step(int frames = 1) {
    // UpdateAll then Sweep for each frame, so an object killed during a frame is out of its group
    // before the next frame starts; tests that count frames up to a removal rely on this order.
    for (int i = 0; i < frames; ++i) {
        TheApp().objManager.UpdateAll();
        TheApp().objManager.Sweep();
    }
}

// Only objects of type T that are still valid: one killed but not yet swept is skipped, so a count
// taken right after a kill already leaves it out.
template <class T> std::vector<T*> Live(int group) {
    std::vector<T*> out;
    for (auto& h : TheApp().objManager.GetGroup(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

// Plays off the pending requests so that a later Requested check sees only sounds asked for after
// this call.
void FlushSounds() {
    TheApp().soundManager.PlayRequested();
}

// True while a request for that sound id is pending, that is, since the last FlushSounds.
bool Requested(int sound) {
    return TheApp().soundManager.GetSlot(sound).bRequest;
}

// A player shot carrying `damage`, in the shots' group but in no list.
struct Shot : CPlayerShot {
    // The shot lives on the stack and is never added to a list; its group is set by hand here.
    explicit Shot(int damage) : CPlayerShot(320, 300, 0) {
        nDamage = damage;
        nGroup = GROUP_PLAYER_SHOT;
    }
};

// The damage lands at once, with no frame passing, so several calls in a row all land before the
// next Step.
void HitWith(CGameObj& target, int damage) {
    Shot shot(damage);
    target.OnHit(shot);
}

// Builds the form at (x, y) and adds it to the enemy group; the returned raw pointer is for
// reading and poking the form while it lives.
template <class T> T* AddForm(float x, float y) {
    auto* form = new T(x, y);
    TheApp().objManager.AddObject(form, GROUP_ENEMY);
    return form;
}

// Every listed sequence must resolve to a valid sequence with a first element in the loaded
// tables.
TEST(SakuData, EverySpriteSequenceSakuDrawsIsInTheDataSet) {
    RunInGame([] {
        // The ids saku's code draws with, among them the titles 27 to 30, the beams 22 and 24, the
        // pillar 23, the dust 166 and 167, the ring 158 and the sparkle 203 seen in the tests
        // below.
        const int sequences[] = {19, 20,  21,  22,  23,  24,  25,  27,  28, 29,
                                 30, 158, 163, 166, 167, 170, 174, 203, 269};
        for (int seq : sequences) {
            SCOPED_TRACE(seq);
            EXPECT_TRUE(TheApp().spriteManager.GetSequence(seq).bValid);
            EXPECT_TRUE(TheApp().spriteManager.GetElement(seq, 0));
        }
    });
}

// --- the character ---

TEST(SakuCharacter, StartsIdleAboveTheFieldAndEntersToNearTheTopLeftOfCentre) {
    RunInGame([] {
        auto* saku = new CBossSaku;
        TheApp().objManager.AddObject(saku, GROUP_ENEMY);
        // A new character starts in idle mode 1 at the field's centre x 320, above the top at y
        // -32, fully opaque, showing sequence 19.
        EXPECT_EQ(saku->nMode, 1);
        EXPECT_FLOAT_EQ(saku->fX, 320);
        EXPECT_FLOAT_EQ(saku->fY, -32);
        EXPECT_EQ(saku->nSeq, 19);
        EXPECT_EQ(saku->nAlpha, 255);
        Step();
        EXPECT_TRUE(saku->bCollide); // the idle script makes her absorb shots

        // State 2 is the entrance: she starts somewhere in x 170..469 and eases toward (280, 160).
        saku->SetState(2);
        EXPECT_EQ(saku->nMode, 2);
        EXPECT_GE(saku->fX, 170);
        EXPECT_LE(saku->fX, 469);
        const float startX = saku->fX;
        saku->SetState(3); // refused during the entrance
        EXPECT_EQ(saku->nMode, 2);
        // The entrance lasts 120 moves; the mode is still 2 after them and drops back to 1 only on
        // the next frame.
        Step(120);
        EXPECT_EQ(saku->nMode, 2);
        Step();
        EXPECT_EQ(saku->nMode, 1); // the frame after the 120th move returns her to idle
        // Each move keeps 0.975 of the distance to (280, 160), so after 120 moves the kept share
        // is 0.975^120, about 0.048: from y -32 she ends near 160 - 192 * 0.048 = 150.8.
        const float kept = std::pow(0.975f, 120.0f);
        EXPECT_NEAR(saku->fX, 280 + (startX - 280) * kept, 0.05);
        EXPECT_NEAR(saku->fY, 160 + (-32 - 160) * kept, 0.05);
        EXPECT_TRUE(Live<CGameObj>(GROUP_ENEMY).size() == 1); // the refused form never ran
        // The age counts every update: the one Step before the entrance plus 120 + 1 after it
        // gives 122.
        EXPECT_EQ(saku->nAge, 122);

        // After the unknown state 9 and then state 0 she is still in idle mode 1.
        saku->SetState(9); // unknown
        saku->SetState(0);
        EXPECT_EQ(saku->nMode, 1);
    });
}

TEST(SakuCharacter, PosesAndTheFadeKillHerOnTheSixtyFourthFrame) {
    RunInGame([] {
        auto* saku = new CBossSaku;
        TheApp().objManager.AddObject(saku, GROUP_ENEMY);
        saku->nAlpha = 100;
        // Pose 7 puts her at (380, 255) and switches collision off, as checked below.
        saku->SetState(7);
        Step(5);
        EXPECT_EQ(saku->nMode, 7);
        EXPECT_FLOAT_EQ(saku->fX, 380);
        EXPECT_FLOAT_EQ(saku->fY, 255);
        EXPECT_FALSE(saku->bCollide);
        EXPECT_EQ(saku->nAlpha, 100); // kind 7 leaves the alpha alone

        // The handle is taken before the fade so that bValid can still be read once the sweep has
        // taken her out of the group; it is released at the end.
        CHandle<CObj> held = TheApp().objManager.FindHandle(saku);
        saku->SetState(8);
        // State 8 sets alpha to 255 and then fades it by 4 a frame: 255 - 63 * 4 = 3 after 63
        // frames, and the 64th frame kills her.
        EXPECT_EQ(saku->nAlpha, 255);
        Step(63);
        EXPECT_EQ(saku->nAlpha, 3);
        EXPECT_TRUE(saku->bValid);
        Step();
        EXPECT_FALSE(held.Get()->bValid);
        held.Release();
    });
}

TEST(SakuCharacter, EachFormKindShowsItsTitleCreatesItsFormAndRidesOnItUntilItDies) {
    struct Case {
        int kind;
        int title;
        int hp;
        std::function<bool(CObj*)> isForm;
    };
    // Kinds 3 to 6 show the titles 27 to 30 and build forms 1 to 4 in that order.
    const Case cases[] = {
        {3, 27, 900, [](CObj* o) { return dynamic_cast<CBossSakuForm1*>(o) != nullptr; }},
        {4, 28, 1700, [](CObj* o) { return dynamic_cast<CBossSakuForm2*>(o) != nullptr; }},
        {5, 29, 2200, [](CObj* o) { return dynamic_cast<CBossSakuForm3*>(o) != nullptr; }},
        {6, 30, 2300, [](CObj* o) { return dynamic_cast<CBossSakuForm4*>(o) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        RunInGame([&] {
            auto* saku = new CBossSaku;
            TheApp().objManager.AddObject(saku, GROUP_ENEMY);
            // She is put at (280, 160) and updated once before the form kind is set; the title is
            // then expected at x 320 and her y 160.
            saku->fX = 280;
            saku->fY = 160;
            Step();
            saku->SetState(c.kind);
            EXPECT_EQ(saku->nMode, c.kind);
            Step();
            auto titles = Live<CAttackName>(GROUP_EFFECT);
            ASSERT_EQ(titles.size(), 1u);
            ASSERT_FALSE(titles[0]->letters.empty());
            EXPECT_EQ(titles[0]->letters[0].Get()->nSeq, c.title);
            EXPECT_FLOAT_EQ(titles[0]->fX, 320); // not in the corner
            EXPECT_FLOAT_EQ(titles[0]->fY, 160);
            EXPECT_FALSE(saku->hForm.Get());
            Step(120); // the title's wait, then the form at her position
            ASSERT_TRUE(saku->hForm.Get());
            EXPECT_TRUE(c.isForm(saku->hForm.Get()));
            // While a form is out she no longer collides.
            EXPECT_FALSE(saku->bCollide);
            auto* form = static_cast<CGameObj*>(saku->hForm.Get());
            // The form's place is read one frame early; after the next Step she stands there, so
            // she copies it at the start of the frame, before the form's own update moves it.
            Step(29);
            const float formX = form->fX, formY = form->fY;
            Step();
            EXPECT_FLOAT_EQ(saku->fX, formX); // she takes the form's place before it moves
            EXPECT_FLOAT_EQ(saku->fY, formY);

            // The killing hit drops all 16 medals at once; she returns to idle only after the
            // form's dying frames end.
            HitWith(*form, 100000);
            EXPECT_EQ(Live<CMedal>(GROUP_ITEM).size(), 16u);
            int frames = 0;
            while (saku->nMode != 1 && frames < 200) {
                Step();
                ++frames;
            }
            EXPECT_EQ(frames, 102); // 101 dying frames, then the loop sees the form gone
            // Back in idle she collides again and holds no form.
            EXPECT_TRUE(saku->bCollide);
            EXPECT_FALSE(saku->hForm.Get());
        });
    }
}

TEST(SakuCharacter, TheAuraIsReplacedAndAFormlessModeOnlyDropsTheHeldForm) {
    RunInGame([] {
        auto* saku = new CBossSaku;
        TheApp().objManager.AddObject(saku, GROUP_ENEMY);
        // Command 1 makes an aura emitter; a second command 1 marks the current one to vanish and
        // adds another.
        saku->Command(1, 0, 0);
        auto first = Live<CAuraEmitter>(GROUP_EFFECT);
        ASSERT_EQ(first.size(), 1u);
        saku->Command(1, 0, 0);
        EXPECT_TRUE(first[0]->bVanish); // the live one bursts on its next update
        auto both = Live<CAuraEmitter>(GROUP_EFFECT);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(saku->hAura.Get(), both[1]); // the new one follows her
        // One update later the vanishing emitter is gone and only the new one is left.
        Step();
        EXPECT_EQ(Live<CAuraEmitter>(GROUP_EFFECT).size(), 1u);

        // A form is attached by hand so that command 101 can be seen to kill it and empty the
        // handle.
        auto* form = AddForm<CBossSakuForm1>(300, 100);
        saku->hForm = TheApp().objManager.FindHandle(form);
        EXPECT_TRUE(saku->Command(101, 0, 0)); // mode 1 has no form
        EXPECT_FALSE(form->bValid);
        EXPECT_FALSE(saku->hForm.Get());
        EXPECT_TRUE(saku->Command(4242, 0, 0)); // every id answers true
    });
}

// The vertices appended to one batch by `draw`, for the table of `sequence`.
std::vector<LayerVertex> Drawn(int sequence, int layer, bool additive, const std::function<void()>& draw) {
    CSpriteManager& sprites = TheApp().spriteManager;
    // The batch is found through the table that the sequence belongs to, so the same layer and
    // blend mode can mean different batches for different sheets.
    const int table = sprites.GetSequence(sequence).TableID;
    const VertexBatch& b = sprites.GetBatch(layer, table, additive);
    // Counting before and after isolates what draw appended, even when the batch already holds
    // vertices from earlier calls.
    const int before = b.GetCount();
    draw();
    // The tests read every six vertices as one sprite quad, so a size of 6 * k means k sprites.
    return std::vector<LayerVertex>(b.GetVertices() + before, b.GetVertices() + b.GetCount());
}

TEST(SakuCharacter, DrawsShadowAndBodyOrTheFadingPoseWithoutShadow) {
    RunInGame([] {
        // She is built on the stack and never added to the manager, so only Draw runs on her.
        CBossSaku saku;
        saku.fX = 300;
        saku.fY = 100;
        auto draw = [&] { saku.Draw(); };
        struct Case {
            int mode;
            int seq, layer;
            std::uint32_t colour;
            bool shadow;
        };
        // Idle mode 1 draws sequence 19 on layer 3 in full white with a shadow; pose 7 draws
        // sequence 21 on layer 2 with her alpha 100 (0x64) in the colour's top byte and no shadow.
        const Case cases[] = {{1, 19, 3, 0xffffffffu, true}, {7, 21, 2, 0x64ffffffu, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.mode);
            saku.nMode = c.mode;
            saku.nAlpha = 100;
            // The shadow is sequence 19 on layer 1 in colour 0x50000000, black at alpha 0x50.
            const auto shadow = Drawn(19, 1, false, draw);
            EXPECT_EQ(shadow.size(), c.shadow ? 6u : 0u);
            for (const LayerVertex& v : shadow)
                EXPECT_EQ(v.colour, 0x50000000u);
            const auto body = Drawn(c.seq, c.layer, false, draw);
            ASSERT_EQ(body.size(), 6u);
            for (const LayerVertex& v : body)
                EXPECT_EQ(v.colour, c.colour);
        }
    });
}

// --- form 1 and the beam ---

TEST(SakuForm1, ApproachesSweepsAndOpensABeamPairEveryTwoHundredFortyFrames) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm1>(280, 160);
        // Form 1 starts with 900 HP and brings one life gauge into the effects group.
        EXPECT_EQ(form->nHP, 900);
        EXPECT_EQ(Live<CLifeGauge>(GROUP_EFFECT).size(), 1u);
        Step(60);
        // The approach eases y from 160 toward 40, keeping 0.95 of the gap each frame: after 60
        // frames y is 40 + 120 * 0.95^60, about 45.5.
        EXPECT_NEAR(form->fY, 40 + 120 * std::pow(0.95f, 60.0f), 0.01);
        Step(100);
        EXPECT_TRUE(Live<CSakuBeam>(GROUP_ENEMY).empty());
        // After 160 frames no beam is out yet and the sweep rate is 400; the first pair opens on
        // frame 161 with sound 29.
        EXPECT_EQ(form->nSweepRate, 400);
        FlushSounds();
        Step();
        auto beams = Live<CSakuBeam>(GROUP_ENEMY);
        ASSERT_EQ(beams.size(), 2u);
        EXPECT_TRUE(Requested(29));
        EXPECT_EQ(beams[0]->nSeq, 24);
        // Both beams share a 130-frame duration and one spin of magnitude 1638..2637.
        EXPECT_EQ(beams[0]->nDuration, 130);
        EXPECT_EQ(beams[0]->nSpin, beams[1]->nSpin);
        EXPECT_GE(std::abs(beams[0]->nSpin), 1638);
        EXPECT_LT(std::abs(beams[0]->nSpin), 2638);
        EXPECT_EQ(beams[1]->nAngle - beams[0]->nAngle, 32768); // not yet spinning
        // The dive: 20 frames on, 120 frames of sinking to y 470 and back.
        Step(20 + 59);
        // The dive follows y = 40 + sin(273 t) * 430 in angle units; at t 60 the angle is 16380,
        // just short of a quarter turn (16384), so the form is near its lowest point, about y 470.
        EXPECT_NEAR(form->fY, 40 + SinAngle(273 * 60) * 430, 0.01);
        EXPECT_GT(form->fY, 469);
        Step(60);
        // At t 120 the angle 32760 is nearly half a turn, so the sine is close to 0 and y is back
        // near 40.
        EXPECT_NEAR(form->fY, 40 + SinAngle(273 * 120) * 430, 0.01);
        // The second pair, 240 frames after the first.
        Step(100);
        EXPECT_TRUE(Live<CSakuBeam>(GROUP_ENEMY).empty());
        Step();
        EXPECT_EQ(Live<CSakuBeam>(GROUP_ENEMY).size(), 2u);
    });
}

TEST(SakuForm1, TheStrictThresholdClosesTheBeamsAndStartsTheBounce) {
    struct Case {
        int damage;
        int phase;
    };
    // 400 damage leaves 500 of 900 and stays in phase 0; 401 leaves 499 and starts phase 1, so the
    // threshold is strictly below 500.
    const Case cases[] = {{400, 0}, {401, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        RunInGame([&] {
            auto* form = AddForm<CBossSakuForm1>(320, 40);
            Step(161);
            ASSERT_EQ(Live<CSakuBeam>(GROUP_ENEMY).size(), 2u);
            FlushSounds();
            HitWith(*form, c.damage);
            EXPECT_EQ(form->nPhase, c.phase);
            // Only the phase change plays sound 3 and sets every beam to state 2, closing;
            // otherwise the beams stay in state 0.
            EXPECT_EQ(Requested(3), c.phase == 1);
            for (CSakuBeam* beam : Live<CSakuBeam>(GROUP_ENEMY))
                EXPECT_EQ(beam->nState, c.phase == 1 ? 2 : 0);
            if (c.phase == 0) return;
            // The bounce is anchored at y 120.
            EXPECT_FLOAT_EQ(form->fAnchorY, 120);
            // 121 frames after the change at least two beams are alive and the form moves at speed
            // 7.5 close to a diagonal.
            Step(60 + 61);
            EXPECT_TRUE(Live<CSakuBeam>(GROUP_ENEMY).size() >= 2u);
            const float speed = std::hypot(form->fVelX, form->fVelY);
            EXPECT_NEAR(speed, 7.5, 1e-3);
            // Within 5.5 degrees (1001 units) of a diagonal.
            const int d =
                Atan2Angle(static_cast<int>(form->fVelX * 1000), static_cast<int>(form->fVelY * 1000));
            // Folding the heading into one quarter turn of 16384 units and subtracting 8192
            // measures how far it is from the diagonal of that quarter.
            EXPECT_LE(std::abs((d % 16384) - 8192), 1001);
            // For 400 frames the bounce keeps the form within 150..490 and 30..450, which is 30 px
            // inside the field.
            for (int i = 0; i < 400; ++i) {
                Step();
                EXPECT_GE(form->fX, 150);
                EXPECT_LE(form->fX, 490);
                EXPECT_GE(form->fY, 30);
                EXPECT_LE(form->fY, 450);
            }
        });
    }
}

TEST(SakuForms, ScriptedFormsDieRisingWithBurstsMedalsAndAnExtraLife) {
    struct Case {
        const char* name;
        std::function<CGameObj*()> make;
        int hp;
        float rise; // over the first 19 dying frames
    };
    const Case cases[] = {
        {"form 1", [] { return AddForm<CBossSakuForm1>(320, 200); }, 900, 47.5f},
        {"form 3", [] { return AddForm<CBossSakuForm3>(320, 200); }, 2200, 23.75f},
        {"form 4", [] { return AddForm<CBossSakuForm4>(320, 200); }, 2300, 47.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunInGame([&] {
            // The cast to CBossForm gives access to nPhase; form 2 is tested apart since its
            // killing hit plays no sound.
            auto* form = static_cast<CBossForm*>(c.make());
            EXPECT_EQ(form->nHP, c.hp);
            Step();
            FlushSounds();
            const float x = form->fX, y = form->fY;
            // A hit of exactly the HP brings it to 0: dying phase 10, collision off, explosion
            // sound 7 and 16 medals at once.
            HitWith(*form, c.hp);
            EXPECT_EQ(form->nHP, 0);
            EXPECT_EQ(form->nPhase, 10);
            EXPECT_FALSE(form->bCollide);
            EXPECT_TRUE(Requested(7));
            EXPECT_EQ(Live<CMedal>(GROUP_ITEM).size(), 16u); // at the killing hit
            Step(19);
            // Forms 1 and 4 rise 47.5 px over 19 frames (2.5 a frame) and form 3 rises 23.75 px
            // (1.25 a frame), with x unchanged.
            EXPECT_NEAR(form->fY, y - c.rise, 1e-3);
            EXPECT_FLOAT_EQ(form->fX, x); // no more sweep, chase or drift
            CHandle<CObj> held = TheApp().objManager.FindHandle(form);
            EXPECT_EQ(Live<CExplosionBurst>(GROUP_EFFECT).size(), 2u); // frames 5 and 15
            // 19 + 81 = 100 dying frames leave it valid; the 101st removes it.
            Step(81);
            EXPECT_TRUE(held.Get()->bValid);
            Step();
            EXPECT_FALSE(held.Get()->bValid);
            held.Release();
        });
    }
}

TEST(SakuBeam, OpensSpinsItsDurationAndClosesMirroredForANegativeSpin) {
    struct Case {
        int spin;
        float openScale;
    };
    const Case cases[] = {{1000, 1.0f}, {-1000, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spin);
        RunInGame([&] {
            auto* owner = AddForm<CBossSakuForm1>(300, 100);
            owner->pScript = nullptr; // hold still
            CHandle<CObj> h = TheApp().objManager.FindHandle(owner);
            // The handle is released right after construction, yet the beam still follows the
            // owner, as the lost-owner test shows.
            auto* beam = new CSakuBeam(h, 24, 0, c.spin, 0, 10);
            h.Release();
            TheApp().objManager.AddObject(beam, GROUP_ENEMY);
            const CSpriteElement* e = TheApp().spriteManager.GetElement(24, 0);
            ASSERT_TRUE(e);
            // The hit shape is 20 circles along the sprite: the first centred a quarter of the
            // height out, the last with a radius of half the height.
            EXPECT_EQ(beam->nWidth, e->nWidth);
            EXPECT_EQ(beam->localCircles.nCount, 20);
            EXPECT_FLOAT_EQ(beam->localCircles.circle[0].fX, static_cast<float>(e->nHeight / 4));
            EXPECT_FLOAT_EQ(beam->localCircles.circle[19].fR, static_cast<float>(e->nHeight / 2));
            int frames = 0;
            while (beam->nState == 0) {
                Step();
                ++frames;
                if (beam->nState == 0) {
                    EXPECT_FALSE(beam->bCollide);
                }
            }
            EXPECT_GE(frames, 50); // 0.02 a frame up to full width
            EXPECT_LE(frames, 51);
            // A negative spin opens the beam mirrored, with fScaleY at -1.
            EXPECT_FLOAT_EQ(beam->fScaleY, c.openScale);
            EXPECT_TRUE(beam->bCollide);
            EXPECT_EQ(beam->nAlpha, 255);
            EXPECT_FLOAT_EQ(beam->fX, 300);
            // Duration 10 gives 11 spinning frames, so the angle ends at 11 * spin; the beam then
            // closes without collision.
            Step(11);
            EXPECT_EQ(beam->nState, 2); // 11 spinning frames for duration 10
            EXPECT_FALSE(beam->bCollide);
            EXPECT_EQ(beam->nAngle, 11 * c.spin);
            CHandle<CObj> held = TheApp().objManager.FindHandle(beam);
            // Once closing, it is still valid after 48 frames and gone after 51.
            Step(48);
            EXPECT_TRUE(held.Get()->bValid);
            Step(3);
            EXPECT_FALSE(held.Get()->bValid);
            held.Release();
        });
    }
}

TEST(SakuBeam, ALostOwnerClosesTheBeamWhereItStands) {
    RunInGame([] {
        auto* owner = AddForm<CBossSakuForm1>(300, 100);
        owner->pScript = nullptr;
        CHandle<CObj> h = TheApp().objManager.FindHandle(owner);
        auto* beam = new CSakuBeam(h, 24, 0, 1000, 0, 100);
        h.Release();
        TheApp().objManager.AddObject(beam, GROUP_ENEMY);
        Step(60);
        ASSERT_EQ(beam->nState, 1);
        // Killing the spinning owner makes the beam close on its next frame at the x it last had,
        // 300.
        owner->Kill();
        Step();
        EXPECT_EQ(beam->nState, 2);
        EXPECT_FALSE(beam->bCollide);
        EXPECT_FLOAT_EQ(beam->fX, 300);
    });
}

TEST(SakuForm1, TheBounceStepReversesAtTheFieldSidesWithASound) {
    struct Case {
        float x, y, vx, vy;
        float expX, expY, expVx, expVy;
        bool sound;
    };
    // The field is 120..520 x 0..480: the form keeps 30 px inside it.
    const Case cases[] = {
        {140, 200, -5, 1, 150, 201, 5, 1, true},
        {488, 200, 5, -1, 490, 199, -5, -1, true},
        {300, 32, 2, -5, 302, 30, 2, 5, true},
        {300, 448, 2, 5, 302, 450, 2, -5, true},
        {300, 200, 5, 5, 305, 205, 5, 5, false},
        {145, 200, 2, 0, 150, 200, 2, 0, false}, // pushed in, no reversal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        RunInGame([&] {
            auto* form = AddForm<CBossSakuForm1>(c.x, c.y);
            form->fVelX = c.vx;
            form->fVelY = c.vy;
            FlushSounds();
            // Command 211 is one bounce step: move by the velocity, clamp into 150..490 and
            // 30..450, and where the clamp stopped an outward move, flip that velocity component
            // and play sound 19. For 140 with vx -5, x 135 is pushed to 150 and vx becomes 5; for
            // 145 with vx 2, x 147 is pushed to 150 but vx stays 2 and no sound plays.
            form->Command(211, 0, 0);
            EXPECT_FLOAT_EQ(form->fX, c.expX);
            EXPECT_FLOAT_EQ(form->fY, c.expY);
            EXPECT_FLOAT_EQ(form->fVelX, c.expVx);
            EXPECT_FLOAT_EQ(form->fVelY, c.expVy);
            EXPECT_EQ(Requested(19), c.sound);
        });
    }
}

TEST(SakuBeam, AMirroredBeamKeepsFullSizedCircles) {
    RunInGame([] {
        auto* owner = AddForm<CBossSakuForm1>(300, 100);
        owner->pScript = nullptr;
        CHandle<CObj> h = TheApp().objManager.FindHandle(owner);
        // Sequence 22 with spin -100: after 55 frames the beam is open and mirrored.
        auto* beam = new CSakuBeam(h, 22, 0, -100, 0, 500);
        h.Release();
        TheApp().objManager.AddObject(beam, GROUP_ENEMY);
        Step(55);
        ASSERT_EQ(beam->nState, 1);
        EXPECT_FLOAT_EQ(beam->fScaleY, -1);
        // Mirroring flips only the drawn sprite: each hit circle keeps radius half the height and
        // lies along the beam's angle from the owner at (300, 100).
        ASSERT_EQ(beam->hitCircles.nCount, 20);
        const float r = static_cast<float>(beam->nHeight / 2);
        for (int i = 0; i < 20; ++i) {
            EXPECT_FLOAT_EQ(beam->hitCircles.circle[i].fR, r);
            const float along = beam->localCircles.circle[i].fX;
            EXPECT_NEAR(beam->hitCircles.circle[i].fX, 300 + CosAngle(beam->nAngle) * along, 0.01);
            EXPECT_NEAR(beam->hitCircles.circle[i].fY, 100 + SinAngle(beam->nAngle) * along, 0.01);
        }
    });
}

TEST(SakuBeam, SparklesFollowTheSequenceAndTheEffectLevel) {
    struct Case {
        int sequence;
        int level;
        int red, green, blue; // -1: no sparkle
    };
    // Sequences 22 and 24 sparkle at level 2, each in its own colour; level 1 and sequence 25 give
    // none.
    const Case cases[] = {{22, 2, 180, 0, 130}, {24, 2, 80, 0, 180}, {22, 1, -1, 0, 0}, {25, 2, -1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence * 10 + c.level);
        RunInGame([&] {
            TheApp().nEffectLevel = c.level;
            auto* owner = AddForm<CBossSakuForm1>(300, 100);
            owner->pScript = nullptr;
            CHandle<CObj> h = TheApp().objManager.FindHandle(owner);
            TheApp().objManager.AddObject(new CSakuBeam(h, c.sequence, 0, 100, 0, 500), GROUP_ENEMY);
            h.Release();
            Step(40);
            int sparkles = 0;
            for (CSpinParticle* p : Live<CSpinParticle>(GROUP_EFFECT)) {
                // Only sequence 203 particles count as sparkles; other spin particles in the
                // effects group are skipped.
                if (p->nSeq != 203) continue;
                ++sparkles;
                EXPECT_EQ(p->nRed, c.red);
                EXPECT_EQ(p->nGreen, c.green);
                EXPECT_EQ(p->nBlue, c.blue);
            }
            if (c.red < 0) {
                EXPECT_EQ(sparkles, 0);
            } else {
                EXPECT_GT(sparkles, 5); // on about half of the frames
            }
        });
    }
}

TEST(SakuBeam, DrawsItsAfterimagesByTheEffectLevel) {
    RunInGame([] {
        // A beam with an empty owner handle, drawn directly and never added to the manager or
        // updated.
        CSakuBeam beam(CHandle<CObj>(), 24, 0, 100, 0, 50);
        beam.fScaleY = 1;
        auto draw = [&] { beam.Draw(); };
        for (int level = 0; level <= 2; ++level) {
            SCOPED_TRACE(level);
            TheApp().nEffectLevel = level;
            const auto trail = Drawn(24, 2, true, draw);
            // Each effect level adds one afterimage quad, additive on layer 2, in colour B4B4FF:
            // alpha 0x40 for the first and 0x80 for the second.
            EXPECT_EQ(trail.size(), static_cast<size_t>(6 * level));
            if (level >= 1) {
                EXPECT_EQ(trail[0].colour, 0x40B4B4FFu);
            }
            if (level == 2) {
                EXPECT_EQ(trail[6].colour, 0x80B4B4FFu);
            }
            const auto body = Drawn(24, 3, false, draw);
            ASSERT_EQ(body.size(), 6u);
            EXPECT_EQ(body[0].colour, 0x80FFFFFFu); // alpha 128 at the start
        }
    });
}

// --- form 2 ---

TEST(SakuForm2, PhaseZeroAlternatesTheColumnsFromFrameOneHundredFortyFour) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm2>(280, 160);
        EXPECT_EQ(form->nHP, 1700);
        std::vector<int> shotFrames;
        std::vector<float> targets;
        // A new arc bullet is detected by comparing the live count before and after each Step.
        for (int frame = 1; frame <= 216; ++frame) {
            const size_t before = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET).size();
            Step();
            auto bullets = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET);
            if (bullets.size() > before) {
                shotFrames.push_back(frame);
                targets.push_back(bullets.back()->fTargetX);
                EXPECT_FLOAT_EQ(bullets.back()->fBarSpeed, 6);
            }
        }
        // Shots come on frames 144, 180 and 216, 36 apart, their target x alternating 420, 220,
        // 420, all with bar speed 6.
        EXPECT_EQ(shotFrames, (std::vector<int>{144, 180, 216}));
        EXPECT_EQ(targets, (std::vector<float>{420, 220, 420}));
    });
}

TEST(SakuForm2, PhaseOneShootsEveryThirtyFramesFromItsHundredTwentiethWithFasterBars) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm2>(320, 100);
        // 130 frames in, a 500 hit starts phase 1 and resets the frame count; shots then come on
        // frames 120, 150 and 180 with bar speed 9.
        Step(130);
        HitWith(*form, 500);
        ASSERT_EQ(form->nPhase, 1);
        EXPECT_EQ(form->nFrames, 0);
        std::vector<int> shotFrames;
        for (int frame = 1; frame <= 180; ++frame) {
            const size_t before = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET).size();
            Step();
            auto bullets = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET);
            if (bullets.size() > before) {
                shotFrames.push_back(frame);
                EXPECT_FLOAT_EQ(bullets.back()->fBarSpeed, 9);
            }
        }
        EXPECT_EQ(shotFrames, (std::vector<int>{120, 150, 180}));
        EXPECT_EQ(form->nSwayRate, 400);
    });
}

TEST(SakuForm2, InclusiveThresholdsChangeOnePhaseAHit) {
    struct Case {
        std::vector<int> hits;
        int phase;
        int swayTarget;
    };
    // Thresholds are inclusive: 500 damage leaves 1200 and enters phase 1, 499 does not; {500,
    // 500} leaves 700 and reaches phase 2, {500, 499} leaves 701 and does not. A single hit of
    // 1050, leaving 650, still advances only one phase; the next hit, even of 1, reaches phase 2.
    // The sway targets are 300, 400 and 500 by phase.
    const Case cases[] = {
        {{499}, 0, 300},      {{500}, 1, 400},      {{1050}, 1, 400}, // 650 reaches phase 1 only
        {{500, 499}, 1, 400}, {{500, 500}, 2, 500}, {{1050, 1}, 2, 500},
    };
    for (const Case& c : cases) {
        RunInGame([&] {
            auto* form = AddForm<CBossSakuForm2>(320, 100);
            for (int damage : c.hits)
                HitWith(*form, damage);
            EXPECT_EQ(form->nPhase, c.phase);
            EXPECT_EQ(form->nSwayTarget, c.swayTarget);
        });
    }
}

TEST(SakuForm2, ArcBulletsTurnIntoFallingBarsThatLeaveBelowTheField) {
    RunInGame([] {
        // The bar's first y of 9 after one move matches the last argument, 9, as its fall speed.
        auto* bullet = new CSakuArcBullet(300, 110, 4.0f, 420, 9.0f);
        TheApp().objManager.AddObject(bullet, GROUP_ENEMY_BULLET);
        // The bullet is freed once it turns into a bar: watch it through a handle.
        CHandle<CObj> arc = TheApp().objManager.FindHandle(bullet);
        float lowest = 110;
        FlushSounds();
        // Steps until a falling bar exists, tracking the arc's lowest y for as long as it lives.
        while (Live<CSakuFallingBar>(GROUP_ENEMY_BULLET).empty()) {
            Step();
            if (arc.Get()->bValid) lowest = std::max(lowest, static_cast<CGameObj*>(arc.Get())->fY);
        }
        arc.Release();
        EXPECT_NEAR(lowest, 110 + 30, 2.0); // sinks about 2 v squared
        // Sound 20 plays when the arc turns into a bar.
        EXPECT_TRUE(Requested(20));
        auto bars = Live<CSakuFallingBar>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_NEAR(bars[0]->fX, 420, 15);
        // Made during the update pass, the bar has moved once already.
        EXPECT_FLOAT_EQ(bars[0]->fScaleX, 0.25f);
        EXPECT_FLOAT_EQ(bars[0]->fY, 9);
        // Three more frames: the scale grows 0.25 a frame from 0.25 to 1, and y grows 9 a frame
        // from 9 to 36.
        Step(3);
        EXPECT_FLOAT_EQ(bars[0]->fScaleX, 1);
        EXPECT_FLOAT_EQ(bars[0]->fY, 36);
        CHandle<CObj> held = TheApp().objManager.FindHandle(bars[0]);
        Step(52); // y 504 = bottom + 24
        EXPECT_TRUE(held.Get()->bValid);
        Step(); // 513 >= 512
        EXPECT_FALSE(held.Get()->bValid);
        held.Release();
    });
}

TEST(SakuForm2, PhaseTwoFiresThreeColumnsAndTheSixBulletBurst) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm2>(320, 100);
        // Two 500 hits reach phase 2 at once; 120 frames later a column shot targets 220, 320 or
        // 420.
        HitWith(*form, 500);
        HitWith(*form, 500);
        ASSERT_EQ(form->nPhase, 2);
        Step(120);
        auto bullets = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bullets.size(), 1u);
        const float x = bullets[0]->fTargetX;
        EXPECT_TRUE(x == 220 || x == 320 || x == 420);
        // Clearing the bullets isolates the burst: 120 + 779 frames leave the field quiet, and
        // frame 900 adds six arcs at once, targets paired from the sides inward (140/500, 170/470,
        // 200/440), bar speed 12.
        TheApp().objManager.KillGroup(GROUP_ENEMY_BULLET);
        Step(779);
        // After 700 frames of column shots the field falls quiet, then the burst.
        const size_t before = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET).size();
        Step();
        auto after = Live<CSakuArcBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(after.size(), before + 6);
        std::vector<float> burst;
        for (size_t i = before; i < after.size(); ++i) {
            burst.push_back(after[i]->fTargetX);
            EXPECT_FLOAT_EQ(after[i]->fBarSpeed, 12);
        }
        EXPECT_EQ(burst, (std::vector<float>{140, 500, 170, 470, 200, 440}));
    });
}

TEST(SakuForm2, TheKillingHitPlaysNoSoundAndClearsBothGroups) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm2>(320, 100);
        Step(144);
        ASSERT_EQ(Live<CSakuArcBullet>(GROUP_ENEMY_BULLET).size(), 1u);
        FlushSounds();
        // Form 2's killing hit plays neither 7 nor 3, clears its arc bullets and drops 16 medals;
        // sound 3 comes 15 dying frames later.
        HitWith(*form, 1700);
        EXPECT_EQ(form->nPhase, CBossForm::kDyingPhase);
        EXPECT_FALSE(Requested(7));
        EXPECT_FALSE(Requested(3));
        EXPECT_TRUE(Live<CSakuArcBullet>(GROUP_ENEMY_BULLET).empty());
        EXPECT_EQ(Live<CMedal>(GROUP_ITEM).size(), 16u);
        const float x = form->fX;
        Step(15);
        EXPECT_TRUE(Requested(3));
        EXPECT_FLOAT_EQ(form->fX, x); // a dying form 2 stands still
    });
}

// --- form 3 and the pillars ---

TEST(SakuPillar, FallsFourFramesStandsTenAndFadesEighteen) {
    RunInGame([] {
        // The pillar drops at x 300 and collides from the start.
        auto* pillar = new CSakuPillar(300);
        TheApp().objManager.AddObject(pillar, GROUP_ENEMY);
        EXPECT_TRUE(pillar->bCollide); // it hurts already while it falls
        const CSpriteElement* e = TheApp().spriteManager.GetElement(23, 0);
        ASSERT_TRUE(e);
        EXPECT_EQ(pillar->nHeight, e->nHeight);
        CHandle<CObj> held = TheApp().objManager.FindHandle(pillar);
        // After 4 falling frames it stands at y 0 in state 1; 10 frames later it fades in state 2
        // without collision and is gone on its 18th fading frame.
        Step(4);
        EXPECT_FLOAT_EQ(pillar->fY, 0);
        EXPECT_EQ(pillar->nState, 1);
        Step(10);
        EXPECT_EQ(pillar->nState, 2);
        EXPECT_FALSE(pillar->bCollide);
        Step(17);
        EXPECT_TRUE(held.Get()->bValid);
        Step();
        EXPECT_FALSE(held.Get()->bValid);
        held.Release();
    });
}

TEST(SakuPillar, TrackingPillarHangsFromItsFormStandsOneHundredNinetyOneFrames) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm3>(250, 30);
        form->pScript = nullptr;
        CHandle<CObj> h = TheApp().objManager.FindHandle(form);
        auto* pillar = new CSakuTrackingPillar(h, 380);
        h.Release();
        TheApp().objManager.AddObject(pillar, GROUP_ENEMY);
        EXPECT_FLOAT_EQ(pillar->fX, 250);
        Step(4);
        EXPECT_EQ(pillar->nState, 1);
        // Moving the form shows that the pillar follows it, at the same x and 30 px above the
        // form's y.
        form->fX = 200;
        Step(190);
        EXPECT_EQ(pillar->nState, 1);
        EXPECT_FLOAT_EQ(pillar->fX, 200);
        EXPECT_FLOAT_EQ(pillar->fY, form->fY - 30);
        // State 1 began after frame 4 and lasts 191 frames; the fade then takes 32 frames, against
        // 18 for the plain pillar.
        Step();
        EXPECT_EQ(pillar->nState, 2);
        CHandle<CObj> held = TheApp().objManager.FindHandle(pillar);
        Step(31);
        EXPECT_TRUE(held.Get()->bValid);
        Step();
        EXPECT_FALSE(held.Get()->bValid);
        held.Release();

        // One made for a gone owner starts at x 0, harmless, and fades at once.
        CHandle<CObj> none;
        // With an empty handle the pillar starts at x 0 without collision and fades from its first
        // update.
        auto* orphan = new CSakuTrackingPillar(none, 380);
        TheApp().objManager.AddObject(orphan, GROUP_ENEMY);
        EXPECT_FLOAT_EQ(orphan->fX, 0);
        EXPECT_FALSE(orphan->bCollide);
        Step();
        EXPECT_EQ(orphan->nState, 2);
    });
}

TEST(SakuPillar, EachFallingFrameThrowsDustAndEveryFrameASparkleOfItsColour) {
    struct Case {
        bool tracking;
        int dust166, dust167;
        int red, green, blue;
    };
    // Both kinds throw 20 dust particles of sequence 166 on a falling frame, and the tracking
    // pillar adds 6 of sequence 167; each frame also makes one sparkle, 170/140/40 for the plain
    // pillar and 40/110/170 for the tracking one.
    const Case cases[] = {{false, 20, 0, 170, 140, 40}, {true, 20, 6, 40, 110, 170}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracking);
        RunInGame([&] {
            if (c.tracking) {
                auto* form = AddForm<CBossSakuForm3>(300, 30);
                form->pScript = nullptr;
                CHandle<CObj> h = TheApp().objManager.FindHandle(form);
                TheApp().objManager.AddObject(new CSakuTrackingPillar(h, 380), GROUP_ENEMY);
            } else {
                TheApp().objManager.AddObject(new CSakuPillar(300), GROUP_ENEMY);
            }
            // One Step is one falling frame, so the counts below are for a single frame.
            Step();
            int dust166 = 0, dust167 = 0, sparkles = 0;
            for (CParticle* p : Live<CParticle>(GROUP_EFFECT)) {
                if (p->nSeq == 166) ++dust166;
                if (p->nSeq == 167) ++dust167;
                if (p->nSeq != 203) continue;
                ++sparkles;
                auto* spin = dynamic_cast<CSpinParticle*>(p);
                ASSERT_TRUE(spin);
                EXPECT_EQ(spin->nRed, c.red);
                EXPECT_EQ(spin->nGreen, c.green);
                EXPECT_EQ(spin->nBlue, c.blue);
            }
            EXPECT_EQ(dust166, c.dust166);
            EXPECT_EQ(dust167, c.dust167);
            EXPECT_EQ(sparkles, 1);
        });
    }
}

TEST(SakuForm3, ChasesThePlayerAndDropsAPillarThirtyFramesAfterEachWarning) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm3>(320, 160);
        EXPECT_EQ(form->nHP, 2200);
        // With the player at x 450, the chase drags the form to the right.
        g_player->fX = 450;
        Step(60);
        std::vector<int> warnings, pillars;
        // After the 60-frame approach come six 130-frame rounds: warning sound 30 on frame 161 +
        // 130 i and the pillar's sound 29 thirty frames after each.
        for (int frame = 61; frame <= 60 + 6 * 130 + 30; ++frame) {
            FlushSounds();
            Step();
            if (Requested(30)) warnings.push_back(frame);
            if (Requested(29)) pillars.push_back(frame);
        }
        ASSERT_EQ(warnings.size(), 6u);
        ASSERT_EQ(pillars.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(warnings[i], 161 + static_cast<int>(i) * 130);
            EXPECT_EQ(pillars[i], warnings[i] + 30);
        }
        EXPECT_GT(form->fX, 400); // it has chased the player
        // The chase stays within x 510, 10 px inside the field's right edge.
        EXPECT_LE(form->fX, 510);
    });
}

TEST(SakuForm3, TheMarchingRowDropsSixPillarsSixtyPixelsApart) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm3>(320, 30);
        g_player->fX = 500;
        // Straight to the first march: 60 approach frames and six chase rounds.
        // Past the six chase pillars (the last on frame 841), before the march (1001).
        Step(900);
        // Killing any chase pillars still on the field leaves only the march's pillars to count.
        for (CSakuPillar* p : Live<CSakuPillar>(GROUP_ENEMY))
            p->Kill();
        (void)form;
        std::vector<float> xs;
        for (int i = 0; i < 200; ++i) {
            Step();
            for (CSakuPillar* p : Live<CSakuPillar>(GROUP_ENEMY))
                if (p->nCounter == 1 && p->nState == 0) xs.push_back(p->fX);
        }
        ASSERT_EQ(xs.size(), 6u);
        // Six pillars, each 60 px past the one before.
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_NEAR(xs[i] - xs[i - 1], 60, 0.01);
    });
}

TEST(SakuForm3, ChaseMarchAndTrackingStepsStayInsideTheField) {
    struct Case {
        int id;
        float x, vx, px;
        float expX, expVx;
    };
    // The field is 120..520; the form keeps 10 px inside it.
    const Case cases[] = {
        {200, 300, 0, 400, 300.2f, 0.1f},  // toward the player, 0.1 px extra
        {200, 300, 3.95f, 400, 304.1f, 4}, // at most 4
        {200, 131, -4, 100, 130, 3.8f},    // rebound at the left side
        {200, 509, 3, 600, 510, -2.945f},  // and at the right
        {302, 508, 3.75f, 0, 510, 3.75f},  // the march stops at the side, no rebound
        {303, 300, 0, 400, 300, 3.75f},      {303, 300, 0, 200, 300, -3.75f},
        {402, 300, 0, 400, 300.19f, 0.19f}, // 100 px away: 1.9 a frame, eased by 0.1
        {402, 300, 0, 200, 299.81f, -0.19f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(c.x));
        RunInGame([&] {
            auto* form = AddForm<CBossSakuForm3>(c.x, 30);
            g_player->fX = c.px;
            form->fVelX = c.vx;
            // Chase step 200 adds 0.1 toward the player to the velocity, capped at 4, then moves x
            // by the velocity plus another 0.1 toward the player: x 300 with vx 0 gives vx 0.1 and
            // x 300.2. Past 130 or 510, x is clamped and the velocity reversed at 0.95 of its
            // size: 3.1 becomes -2.945. March 302 clamps without reversing, 303 sets vx to 3.75
            // toward the player without moving, and 402 eases toward 1.9 at 100 px by 0.1, giving
            // 0.19.
            form->Command(c.id, 0, 0);
            EXPECT_NEAR(form->fX, c.expX, 1e-3);
            EXPECT_NEAR(form->fVelX, c.expVx, 1e-3);
        });
    }
}

TEST(SakuForm3, BelowOneThousandItDragsATrackingPillar) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm3>(320, 30);
        Step(10);
        // A plain pillar put out before the phase change, to see the change fade it.
        auto* pillar = new CSakuPillar(300);
        TheApp().objManager.AddObject(pillar, GROUP_ENEMY);
        // 1200 damage leaves 1000 and stays in phase 0; one more point, leaving 999, changes the
        // phase, so the threshold is strictly below 1000.
        HitWith(*form, 1200);
        EXPECT_EQ(form->nPhase, 0);
        HitWith(*form, 1);
        EXPECT_EQ(form->nPhase, 1);
        EXPECT_EQ(pillar->nState, 2); // the phase change makes every pillar fade
        // 171 frames after the change one tracking pillar hangs under the form, which is now left
        // of x 200.
        Step(80 + 30 + 60 + 1);
        auto pillars = Live<CSakuTrackingPillar>(GROUP_ENEMY);
        ASSERT_EQ(pillars.size(), 1u);
        EXPECT_LT(form->fX, 200); // moved toward the left side first
        EXPECT_FLOAT_EQ(pillars[0]->fX, form->fX);
    });
}

// --- form 4 ---

TEST(SakuForm4, PhaseZeroBeamsStartSquareToThePlayer) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm4>(320, 240);
        g_player->fX = 320;
        g_player->fY = 400; // straight below
        // The first beam comes on frame 81: sequence 22, angle 32768 (the player's heading 16384
        // plus a quarter turn), spin -655, duration 50.
        Step(80);
        EXPECT_TRUE(Live<CSakuBeam>(GROUP_ENEMY).empty());
        Step();
        auto beams = Live<CSakuBeam>(GROUP_ENEMY);
        ASSERT_EQ(beams.size(), 1u);
        EXPECT_EQ(beams[0]->nSeq, 22);
        EXPECT_EQ(beams[0]->nAngle, 16384 + 16384);
        EXPECT_EQ(beams[0]->nSpin, -655);
        EXPECT_EQ(beams[0]->nDuration, 50);
        Step(180);
        beams = Live<CSakuBeam>(GROUP_ENEMY);
        ASSERT_FALSE(beams.empty());
        // 180 frames later the newest beam starts at angle 0, a quarter turn the other way from
        // the player, with its spin reversed.
        EXPECT_EQ(beams.back()->nAngle, 0);
        EXPECT_EQ(beams.back()->nSpin, 655);
        (void)form;
    });
}

TEST(SakuForm4, FansAndTheLongBeamFollowTheThresholds) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm4>(320, 240);
        Step(10);
        HitWith(*form, 800); // 1500: not below
        EXPECT_EQ(form->nPhase, 0);
        // 2300 - 801 leaves 1499 and enters phase 1, so the first threshold is strictly below
        // 1500.
        HitWith(*form, 1);
        EXPECT_EQ(form->nPhase, 1);
        // 61 frames after the change a fan of 3 to 5 beams is out, 65536 / n apart, turning
        // clockwise first for 25 to 35 frames.
        Step(61);
        auto fan = Live<CSakuBeam>(GROUP_ENEMY);
        ASSERT_GE(fan.size(), 3u);
        ASSERT_LE(fan.size(), 5u);
        const int n = static_cast<int>(fan.size());
        const int f = 65536 / n;
        for (int k = 1; k < n; ++k)
            EXPECT_EQ((fan[k]->nAngle - fan[k - 1]->nAngle + 65536) % 65536, f);
        EXPECT_LT(fan[0]->nSpin, 0); // clockwise first
        EXPECT_GE(fan[0]->nDuration, 25);
        EXPECT_LE(fan[0]->nDuration, 35);

        HitWith(*form, 899); // 600: not below
        EXPECT_EQ(form->nPhase, 1);
        // In total 1701 damage leaves 599 and starts phase 2; the fan's beams close instead of
        // vanishing, so the count is unchanged.
        HitWith(*form, 1);
        EXPECT_EQ(form->nPhase, 2);
        EXPECT_TRUE(Live<CSakuBeam>(GROUP_ENEMY).size() == fan.size()); // closing, not gone
        // In phase 2 one long beam opens (state 0) at an angle of 48652..49651, within 500 of
        // three quarters of a turn (49152), lasting 420 to 449 frames with a spin acceleration of
        // magnitude 5.
        Step(61);
        CSakuBeam* longBeam = nullptr;
        for (CSakuBeam* b : Live<CSakuBeam>(GROUP_ENEMY))
            if (b->nState == 0) longBeam = b;
        ASSERT_TRUE(longBeam);
        EXPECT_GE(longBeam->nAngle, 48652);
        EXPECT_LT(longBeam->nAngle, 49652);
        EXPECT_GE(longBeam->nDuration, 420);
        EXPECT_LT(longBeam->nDuration, 450);
        EXPECT_EQ(std::abs(longBeam->nSpinAccel), 5);
    });
}

TEST(SakuForm4, AHitPassingBothThresholdsStartsPhaseTwoWithOneRing) {
    RunInGame([] {
        auto* form = AddForm<CBossSakuForm4>(320, 240);
        FlushSounds();
        // One hit of 1800 leaves 500, below both thresholds; the form goes straight to phase 2
        // with sound 3 and a single ring of sequence 158.
        HitWith(*form, 1800);
        EXPECT_EQ(form->nPhase, 2);
        EXPECT_TRUE(Requested(3));
        int rings = 0;
        for (CSpinParticle* p : Live<CSpinParticle>(GROUP_EFFECT))
            if (p->nSeq == 158) ++rings;
        EXPECT_EQ(rings, 1);
        Step(61);
        // Only the long beam opens, with no fan from phase 1.
        EXPECT_EQ(Live<CSakuBeam>(GROUP_ENEMY).size(), 1u);
        // It keeps drifting to the centre of the screen.
        EXPECT_NEAR(form->fX, 320, 0.5);
        EXPECT_NEAR(form->fY, 240, 0.5);
    });
}

} // namespace
