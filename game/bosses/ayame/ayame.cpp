/*
 * Drives Ayame through one script per kind: SetState picks a motion or form script, and the script
 * calls back into Command with numbered ids that move her, create her circle and forms, and follow
 * or watch them. Update runs the script first and then eases her 1/15 of the way toward fTargetX,
 * fTargetY while bEasing is on, so targets set by this frame's commands take effect at once. Forms
 * 1-3 and 7 live in hForm; forms 4 and 8 are kept in hForm4 and hForm8 so she can ride form 4 and
 * watch form 8. Form kinds start only from idle, and every script here except idle ends with
 * command 17, which returns her to idle.
 */
#include "game/bosses/ayame/ayame.h"

#include "game/bosses/ayame/ayame_form4.h"
#include "game/bosses/ayame/ayame_form7.h"
#include "game/bosses/ayame/ayame_forms.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_manager.h"
#include "engine/core/angle.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/player.h"

namespace {

// Motion scripts of her kinds.
constexpr ScriptWord kIdle[] = {OP_COMMAND0, 10, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// She sinks 0.25 px a frame for 400 frames, collidable on the way.
constexpr ScriptWord kEntrance[] = {OP_COMMAND0, 10, OP_LOOP,     400,         OP_WAIT, 1,
                                    OP_COMMAND0, 12, OP_LOOP_END, OP_COMMAND0, 17,      OP_END};
// The drift carries her toward the kind's target for 60 frames.
constexpr ScriptWord kMove[] = {OP_LOOP,     60, OP_WAIT,     1,  OP_LOOP_END,
                                OP_COMMAND0, 6,  OP_COMMAND0, 17, OP_END};

// Forms 1-3 differ only in the wait before the circle (command 2) and the form (command 101)
// appear: 140, 60 and 120 frames. Command 102 then follows hForm once a frame until the loop ends,
// and commands 10 and 17 return her to idle.
#define AYAME_FORM_SCRIPT(wait)                                                                              \
    {                                                                                                        \
        OP_COMMAND0, 1, OP_COMMAND0, 100, OP_WAIT, wait, OP_COMMAND0, 2, OP_COMMAND0, 11, OP_COMMAND0, 101,  \
            OP_LOOP, 0, OP_COMMAND0, 102, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 10, OP_COMMAND0, 17, OP_END  \
    }
constexpr ScriptWord kForm1[] = AYAME_FORM_SCRIPT(140);
constexpr ScriptWord kForm2[] = AYAME_FORM_SCRIPT(60);
constexpr ScriptWord kForm3[] = AYAME_FORM_SCRIPT(120);
#undef AYAME_FORM_SCRIPT
// Form 4: she glides to (320, 70) and rides on its visible body, absorbing
// shots the whole time; her circle goes with the form.
constexpr ScriptWord kForm4[] = {
    OP_COMMAND0, 1, OP_COMMAND0, 100,         OP_COMMAND0, 13,          OP_COMMAND0, 5,     OP_WAIT,     120,
    OP_COMMAND0, 2, OP_COMMAND0, 6,           OP_COMMAND0, 101,         OP_LOOP,     0,     OP_COMMAND0, 103,
    OP_WAIT,     1, OP_LOOP_END, OP_COMMAND0, 4,           OP_COMMAND0, 17,          OP_END};
// Form 7: the partner puts on its circle before the joint form starts.
constexpr ScriptWord kForm7[] = {
    OP_COMMAND0, 1,           OP_COMMAND0, 100,         OP_WAIT, 120,   OP_COMMAND0, 2,   OP_COMMAND0, 18,
    OP_COMMAND0, 11,          OP_COMMAND0, 101,         OP_LOOP, 0,     OP_COMMAND0, 102, OP_WAIT,     1,
    OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 17,      OP_END};
// Form 8: she watches the ring of orbs and fires her own volleys.
constexpr ScriptWord kForm8[] = {
    OP_COMMAND0, 1,   OP_COMMAND0, 14,          OP_COMMAND0, 5,           OP_WAIT,     80,
    OP_COMMAND0, 2,   OP_COMMAND0, 100,         OP_WAIT,     190,         OP_COMMAND0, 101,
    OP_WAIT,     150, OP_COMMAND0, 15,          OP_LOOP,     0,           OP_COMMAND0, 104,
    OP_WAIT,     1,   OP_LOOP_END, OP_COMMAND0, 6,           OP_COMMAND0, 17,          OP_END};

} // namespace

// She begins in kind 1, idle, holding no form, circle or partner.
CBossAyame::CBossAyame() : CBoss(kSequence) {
    nAuraSeq = 169;
    bAuraReplace = false;
    SetState(1);
}

// Only drops her shares of the handles this class adds; nothing here vanishes the objects they
// point to.
CBossAyame::~CBossAyame() {
    hPartner.Release();
    hForm8.Release();
    hForm4.Release();
    hCircle.Release();
}

// Easing example: 100 px from the target she moves 6.67 px this frame, and the gap shrinks by 1/15
// each frame after. Hit circles are refreshed only while she is collidable, but Collide runs every
// frame.
void CBossAyame::Update() {
    RunScript();
    if (bEasing) {
        fX += (fTargetX - fX) / 15.0f;
        fY += (fTargetY - fY) / 15.0f;
    }
    if (bCollide) UpdateHitCircles();
    Collide();
    ++nAge;
}

void CBossAyame::Draw() {
    // Her shadow only on form 4's floor, at its base height + 170; in every
    // other mode she has no shadow.
    CSpriteManager& sprites = g_pApp->spriteManager;
    // The shadow is squashed to 0.9 by 0.5 and drawn only while hForm4 resolves to a valid form.
    if (const auto* form4 = static_cast<const CBossAyameForm4*>(hForm4.Get()); form4 && form4->bValid)
        sprites.DrawSpriteScaled(nSeq, 1, nFrame, fX, form4->fBaseY + 170.0f, 0.9f, 0.5f, false, 0x80000000u);
    // The sprite call's return becomes the next nFrame, which advances her animation.
    nFrame = sprites.DrawSprite(nSeq, 3, nFrame, fX, fY, false, 0xffffffffu);
}

// Kind 2 places her at (320, -24); the entrance script's 400 sinking steps of 0.25 px leave her at
// y 76. Kind 3 puts her straight at (320, 100). Kinds 4-6 start a 60-frame eased move; at 1/15 a
// frame about 1.6% of the gap is left when command 6 turns easing off. Unknown kinds do nothing.
void CBossAyame::SetState(int kind) {
    switch (kind) {
    case 1:
        StartState(1, kIdle);
        break;
    case 2:
        fX = 320.0f;
        fY = -24.0f;
        // Clearing the form-8 watcher state keeps an old chase or burst from carrying into the
        // next form 8.
        bChasing = bBurst = false;
        nChaseTimer = nBurstTimer = 0;
        StartState(2, kEntrance);
        break;
    case 3:
        fX = 320.0f;
        fY = 100.0f;
        bChasing = bBurst = false;
        nChaseTimer = nBurstTimer = 0;
        StartState(1, kIdle);
        break;
    case 4:
    case 5:
    case 6: {
        static constexpr float kTargetY[] = {50.0f, 70.0f, 130.0f};
        fTargetX = 320.0f;
        // Kind 4 gives y 50, kind 5 y 70, kind 6 y 130.
        fTargetY = kTargetY[kind - 4];
        bEasing = true;
        StartState(kind, kMove);
        break;
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18: {
        // A form kind asked for while she is not idle is dropped, so a running form script is
        // never replaced mid-way.
        if (!IsIdle()) return;
        // Kinds 11-14 map to forms 1-4 and 17 to form 7; anything else reaching the end of the
        // chain, that is 18, gets form 8.
        const ScriptWord* script = kind == 11   ? kForm1
                                   : kind == 12 ? kForm2
                                   : kind == 13 ? kForm3
                                   : kind == 14 ? kForm4
                                   : kind == 17 ? kForm7
                                                : kForm8;
        StartState(kind, script);
        break;
    }
    case 99:
        Kill();
        break;
    default:
        break;
    }
}

void CBossAyame::SetPartner(const CHandle<CObj>& partner) {
    hPartner.Release();
    hPartner = partner;
}

// Ids handled here return true; every other id goes to CBoss::Command and its result is returned.
bool CBossAyame::Command(int id, int a, int b) {
    switch (id) {
    case 2:
        CreateCircle();
        break;
    case 3:
        VanishHeld(hAura);
        break;
    case 4:
        VanishHeld(hCircle);
        break;
    case 5:
        bEasing = true;
        break;
    case 6:
        bEasing = false;
        break;
    case 12:
        // One call per frame of the entrance loop makes her sink 0.25 px.
        fY += 0.25f;
        break;
    case 13:
    case 14:
    case 15: {
        static constexpr float kTargetY[] = {70.0f, 80.0f, 20.0f};
        fTargetX = 320.0f;
        // Id 13 gives y 70, id 14 y 80, id 15 y 20, all at x 320.
        fTargetY = kTargetY[id - 13];
        bEasing = true;
        break;
    }
    case 17:
        SetState(1);
        break;
    case 18:
        // The partner puts on its circle decoration. The stage links it before
        // the only script that asks; without a partner nothing happens.
        if (auto* partner = dynamic_cast<CBoss*>(hPartner.Get()); partner && partner->bValid)
            partner->SetState(5);
        break;
    case 101:
        CreateModeForm();
        break;
    case 102:
        FollowHeld(hForm);
        break;
    case 103:
        FollowHeld(hForm4);
        break;
    case 104:
        WatchForm8();
        break;
    default:
        // -1, 1 (aura, kept while alive), 10, 11, 100: the common ids.
        return CBoss::Command(id, a, b);
    }
    return true;
}

// A null title from modes 11-14 falls through to the range of modes 17-18.
CGameObj* CBossAyame::MakeTitle() {
    // Forms 1-4 and 7-8 show titles 38-41 and 44-45.
    if (CGameObj* title = TitleOfModes(11, 14, 38)) return title;
    return TitleOfModes(17, 18, 44);
}

// Keeps at most one live circle: a valid one is kept, and a stale handle is released before a new
// circle is made and handed her own handle.
void CBossAyame::CreateCircle() {
    if (CObj* circle = hCircle.Get()) {
        if (circle->bValid) return;
        hCircle.Release();
    }
    auto* circle = new CBossCircle(0.0f, 0.0f, 2, g_pApp->objManager.FindHandle(this));
    g_pApp->objManager.AddObject(circle, GROUP_EFFECT);
    hCircle = g_pApp->objManager.FindHandle(circle);
}

// An empty handle, or one whose object is already invalid, is left untouched; otherwise the object
// vanishes and this share is released.
void CBossAyame::VanishHeld(CHandle<CObj>& handle) {
    CObj* obj = handle.Get();
    if (!obj || !obj->bValid) return;
    static_cast<CGameObj*>(obj)->Vanish();
    handle.Release();
}

// Modes 14 and 18 leave hForm empty, since their forms go to hForm4 and hForm8; their scripts
// follow or watch those through commands 103 and 104.
void CBossAyame::CreateModeForm() {
    // Every mode first lets go of the previous form of hForm.
    if (CObj* old = hForm.Get(); old && old->bValid) static_cast<CGameObj*>(old)->Vanish();
    hForm.Release();

    CObjManager& objects = g_pApp->objManager;
    switch (nMode) {
    case 11:
    case 12:
    case 13: {
        CGameObj* form = nMode == 11   ? static_cast<CGameObj*>(new CBossAyameForm1(fX, fY))
                         : nMode == 12 ? static_cast<CGameObj*>(new CBossAyameForm2(fX, fY))
                                       : static_cast<CGameObj*>(new CBossAyameForm3(fX, fY));
        objects.AddObject(form, GROUP_ENEMY);
        hForm = objects.FindHandle(form);
        break;
    }
    case 14: {
        // Form 4 places itself; she rides on it through hForm4.
        auto* form = new CBossAyameForm4();
        objects.AddObject(form, GROUP_ENEMY);
        // The previous form 4 is not vanished here, only let go of.
        hForm4.Release();
        hForm4 = objects.FindHandle(form);
        break;
    }
    case 17: {
        auto* form = new CBossAyameForm7(fX, fY, hPartner);
        objects.AddObject(form, GROUP_ENEMY);
        hForm = objects.FindHandle(form);
        break;
    }
    case 18:
        // Angle 49152 is three quarters of a turn: the top of the 220 px circle round (320, 240),
        // which is (320, 20), where command 15 has already sent her.
        bChasing = bBurst = false;
        nChaseTimer = nBurstTimer = 0;
        nRingAngle = 49152;
        {
            auto* form = new CBossAyameForm8();
            // Form 8 goes into the effect group, unlike the other forms, which join the enemy
            // group.
            objects.AddObject(form, GROUP_EFFECT);
            hForm8.Release();
            hForm8 = objects.FindHandle(form);
        }
        break;
    default:
        break;
    }
}

// Called once a frame by command 104. When form 8 is gone, BreakLoop ends that loop, so the script
// goes on to commands 6 and 17: easing off, back to idle. While form 8 is dying she is sent to
// (320, 100) and stops colliding.
void CBossAyame::WatchForm8() {
    CObj* form = hForm8.Get();
    if (form && !form->bValid) {
        hForm8.Release();
        form = nullptr;
    }
    if (!form) {
        BreakLoop();
        return;
    }
    const auto* form8 = static_cast<const CBossAyameForm8*>(form);
    if (form8->nMode == CBossAyameForm8::kDyingMode) {
        fTargetX = 320.0f;
        fTargetY = 100.0f;
        bCollide = false;
        return;
    }
    const CGameObj* player = g_hPlayer.Get();
    if (form8->nMode == 5) {
        // The fan burst, started as the first orb's timer passes the windows
        // after a quarter and three quarters of a turn.
        const CBossAyameForm8Orb* first = form8->FirstOrb();
        // The timer is scaled by 100 into a 16-bit angle; timer 164 gives 16400 and 165 gives
        // 16500, both inside the first window, so each window opens on two frames and the guard on
        // bBurst starts only one burst.
        const int a = first ? (first->nModeTimer * 100) & 0xffff : 0;
        if (((a > 16384 && a < 16534) || (a > 49152 && a < 49302)) && !bBurst) {
            bBurst = true;
            nBurstTimer = 0;
        }
        if (!bBurst) return;
        // Every 40th frame she steps back round the circle by 4096 plus up to 5460 units and eases
        // toward that point.
        if (nBurstTimer % 40 == 39) {
            nRingAngle += -4096 - static_cast<int>(g_pApp->random.NextBelow(5461));
            fTargetX = 320.0f + 220.0f * CosAngle(nRingAngle);
            fTargetY = 240.0f + 220.0f * SinAngle(nRingAngle);
        }
        // A burst covers burst timers 0-160, 161 frames: four moves (39, 79, 119, 159) and ten
        // volleys (15, 31, ... 159), each volley three fans 2500 units apart.
        if (nBurstTimer % 16 == 15) {
            // Without a player she fires straight down.
            const int aim =
                player ? Atan2Angle(static_cast<int>(player->fX - fX), static_cast<int>(player->fY - fY))
                       : 16384;
            FireFan7(fX, fY, aim, 3.0f);
            FireFan7(fX, fY, aim + 2500, 3.0f);
            FireFan7(fX, fY, aim - 2500, 3.0f);
            g_pApp->soundManager.RequestPlay(15, true);
        }
        if (++nBurstTimer > 160) bBurst = false;
        return;
    }
    // The chase, while the player is outside the orbit circle and up to 120
    // frames after.
    if (!player) return;
    const int r = form8->nRingRadius;
    const float dx = 320.0f - player->fX;
    const float dy = 240.0f - player->fY;
    // Compares squared distances from (320, 240). Each frame the player is outside the ring
    // restarts the chase at 0, so it lasts until 120 frames after the player last stood outside.
    if (static_cast<float>(r * r) < dx * dx + dy * dy) {
        bChasing = true;
        nChaseTimer = 0;
    }
    if (!bChasing) return;
    fTargetX = player->fX;
    fTargetY = player->fY;
    ++nChaseTimer;
    const auto* cplayer = dynamic_cast<const CPlayer*>(player);
    // A player that is not a CPlayer ends the chase only by the timer; a CPlayer ends it at once
    // in any state but 3, and she heads back to (320, 20).
    if (nChaseTimer > 120 || (cplayer && cplayer->nState != 3)) {
        bChasing = false;
        nChaseTimer = 0;
        fTargetX = 320.0f;
        fTargetY = 20.0f;
    }
}
