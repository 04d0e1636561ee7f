// The extra enemy of the last fight: the character itself.
#include "game/bosses/extra/extra.h"

#include "game/bosses/ayame/ayame_form7.h"

#include "engine/core/angle.h"
#include "game/bosses/extra/extra_shared.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

using namespace extra_shared;

namespace {

// A loop of 0 with a one-frame wait keeps the idle script waiting until another script replaces
// it.
constexpr ScriptWord kIdle[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END};
// The 50-frame wait matches the 50-frame ease that SetState(1) starts. After it comes the aura
// (3), then the return to idle through Command 1.
constexpr ScriptWord kEntrance[] = {OP_LOOP,     50, OP_WAIT,     1, OP_LOOP_END,
                                    OP_COMMAND0, 3,  OP_COMMAND0, 1, OP_END};
// The fight runs the aura, the title (100), a 120-frame wait, the circle (2), non-collidable (11)
// and the form (101). It then follows the form every frame until the form is gone, becomes
// collidable again (10) and returns to idle (1).
constexpr ScriptWord kFormFight[] = {OP_COMMAND0, 3,           OP_COMMAND0, 100,         OP_WAIT,     120,
                                     OP_COMMAND0, 2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,
                                     OP_LOOP,     0,           OP_COMMAND0, 102,         OP_WAIT,     1,
                                     OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 1,           OP_END};
// Fifty frames of Command 7, the sound of Command 8, then debris from Command 6: once per frame
// for 40 frames, twice for 10 and three times for 10. Kill follows through Command 9.
constexpr ScriptWord kDefeat[] = {
    OP_LOOP,     50,      OP_WAIT,     1,           OP_COMMAND0, 7,           OP_LOOP_END, OP_COMMAND0,
    8,           OP_LOOP, 40,          OP_COMMAND0, 6,           OP_WAIT,     1,           OP_LOOP_END,
    OP_LOOP,     10,      OP_COMMAND0, 6,           OP_COMMAND0, 6,           OP_WAIT,     1,
    OP_LOOP_END, OP_LOOP, 10,          OP_COMMAND0, 6,           OP_COMMAND0, 6,           OP_COMMAND0,
    6,           OP_WAIT, 1,           OP_LOOP_END, OP_COMMAND0, 9,           OP_END};

} // namespace

// ===== CBossExtra =====

const int CBossExtra::kBobTable[20] = {0, 0, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};

// Starts off screen to the left instead of the base's (320, -32). The aura flag keeps a live
// emitter instead of replacing it.
CBossExtra::CBossExtra() : CBoss(148) {
    fX = -60.0f;
    fY = -32.0f;
    nAuraSeq = 166;
    bAuraReplace = false;
    SetState(0);
}

void CBossExtra::SetState(int kind) {
    switch (kind) {
    case 0:
        fFromX = fToX = fX;
        fFromY = fToY = fY;
        fEaseT = 1.0f;
        bEasing = false;
        nMode = 0;
        StartScript(kIdle);
        break;
    case 1:
        // The position is reset before EaseTo so the entrance always eases from (-60, -32) to
        // (320, 100).
        nMode = 1;
        bCollide = true;
        StartScript(kEntrance);
        fX = -60.0f;
        fY = -32.0f;
        EaseTo(320.0f, 100.0f);
        break;
    case 2:
        EaseTo(320.0f, 150.0f);
        // The defeat leaves nMode unchanged and eases to (320, 150) while the defeat script runs.
        StartScript(kDefeat);
        bCollide = false;
        break;
    case 3:
    case 4:
        bCollide = true;
        // A form kind starts only from nMode 0. Otherwise it only makes the character collidable.
        if (nMode == 0) {
            nMode = kind;
            StartScript(kFormFight);
        }
        break;
    case 5:
        Command(2, 0, 0);
        break;
    default:
        break;
    }
}

void CBossExtra::EaseTo(float x, float y) {
    fFromX = fX;
    fFromY = fY;
    fToX = x;
    fToY = y;
    fEaseT = 0.0f;
    // Update performs the move over the following 50 frames.
    bEasing = true;
}

void CBossExtra::SetPosition(float x, float y) {
    // Stops any running ease so Update does not move the character away from the set position.
    bEasing = false;
    fX = x;
    fY = y;
}

void CBossExtra::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) {
        // A player shot is passed to the first valid, collidable CBossAyameForm7 in the enemy
        // group whose partner is this character. Only when there is none does the character shield
        // the shot itself.
        for (const CHandle<CObj>& entry : g_pApp->objManager.GetGroup(GROUP_ENEMY)) {
            auto* joint = dynamic_cast<CBossAyameForm7*>(entry.Get());
            if (joint && joint->bValid && joint->bCollide && joint->hPartner.Get() == this) {
                joint->OnHit(other);
                return;
            }
        }
    }
    CBoss::OnHit(other);
}

void CBossExtra::Update() {
    // The ease runs before the base Update, so the circles follow this frame's position.
    if (bEasing) {
        fEaseT += 0.02f;
        if (fEaseT > 1.0f) {
            fEaseT = 1.0f;
            bEasing = false;
        }
        const float t = (CosAngle(static_cast<int>(fEaseT * 32768.0f + 32768.0f)) + 1.0f) * 0.5f;
        fX = fFromX + (fToX - fFromX) * t;
        fY = fFromY + (fToY - fFromY) * t;
    }
    CBoss::Update();
}

void CBossExtra::Draw() {
    if (++nBodyBob >= 20) nBodyBob = 0;
    if (++nGlowBob >= 20) nGlowBob = 0;
    CSpriteManager& sprites = g_pApp->spriteManager;
    // The shadow uses nFrame before the body draw moves it on.
    sprites.DrawSpriteScaled(148, 1, nFrame, fX, fY + 60.0f, 0.9f, 0.5f, false, 0x50000000);
    // The body and the glow each bob by -1..1 px on their own 20-frame counters.
    nFrame = sprites.DrawSprite(148, 3, nFrame, fX, fY + static_cast<float>(kBobTable[nBodyBob]), false,
                                0xffffffff);
    sprites.DrawSprite(162, 4, 0, fX, fY - 14.0f + static_cast<float>(kBobTable[nGlowBob]), true, 0xffffffff);
}

bool CBossExtra::Command(int id, int a, int b) {
    CObjManager& objects = g_pApp->objManager;
    switch (id) {
    case 9:
        Kill();
        break;
    case 1:
        SetState(0);
        break;
    case 2:
        // Only one circle exists at a time. A stale handle is released before a new circle is
        // made.
        if (hCircle.Get() && hCircle->bValid) break;
        hCircle.Release();
        {
            auto* circle = new CBossCircle(0.0f, 0.0f, 2, objects.FindHandle(this));
            objects.AddObject(circle, GROUP_EFFECT);
            hCircle = objects.FindHandle(circle);
        }
        break;
    case 3:
        CreateAura();
        break;
    case 4:
        if (hCircle.Get() && hCircle->bValid) {
            static_cast<CGameObj*>(hCircle.Get())->Vanish();
            hCircle.Release();
        }
        break;
    case 5:
        if (hAura.Get() && hAura->bValid) {
            static_cast<CGameObj*>(hAura.Get())->Vanish();
            hAura.Release();
        }
        break;
    case 6: {
        for (int i = 0; i < 2; ++i) {
            auto* d = new CDebris;
            d->fCentreX = fX;
            d->fCentreY = fY;
            // The same draw s sets both the radius growth and part of the starting depth.
            const int s = R(10);
            d->fRadius = static_cast<float>(20 + R(10));
            d->fRadiusStep = static_cast<float>(s) * 0.2f;
            d->nOrbitAngle = RandomAngle();
            d->nSpin = R(1000) - 500;
            // The spin's sign chooses both the sequence and the base angle offset.
            if (d->nSpin < 0) {
                d->nSeq = 153;
                d->nAngleOffset = -8192;
            } else {
                d->nSeq = 154;
                d->nAngleOffset = -24576;
            }
            d->nAngleOffset += R(6000) - 3000;
            d->nLife = 25 + R(7);
            d->fDepth = static_cast<float>(R(31) + s + 5);
            d->fDepthStep = -2.0f;
            d->bNoAdditive = true;
            d->fX = fX;
            d->fY = fY;
            AddEffect(d);
        }
        const float vx = static_cast<float>(R(7) - 3) * 0.2f;
        const float vy = static_cast<float>(R(7) - 3) * 0.2f;
        AddEffect(new CAnimEffect(fX, fY, vx, vy, 1.5f, 236));
        break;
    }
    case 7: {
        const float vx = static_cast<float>(R(31) - 15) / 3.0f;
        const float vy = static_cast<float>(R(31) - 15) / 3.0f;
        AddEffect(new CAnimEffect(fX, fY, vx, vy, 1.5f, 231));
        // Only some frames play sound 8, which spaces out the sounds during the defeat's long run
        // of Command 7.
        if (R(100) < 10) Sound(8);
        break;
    }
    case 8:
        Sound(32);
        break;
    case 101:
        // Outside the form modes this only lets the old form go.
        if (CObj* old = hForm.Get(); old && old->bValid) static_cast<CGameObj*>(old)->Vanish();
        hForm.Release();
        CreateForm();
        break;
    default:
        // -1, 10, 11, 100 and 102: the common ids.
        return CBoss::Command(id, a, b);
    }
    return true;
}

CGameObj* CBossExtra::MakeForm(float x, float y) {
    // Mode 3 gives CBossExtraForm1, mode 4 gives CBossExtraForm2, and any other mode gives no
    // form.
    return FormOfModes3And4<CBossExtraForm1, CBossExtraForm2>(x, y);
}

CGameObj* CBossExtra::MakeTitle() {
    // Title 42 in mode 3 and title 43 in mode 4.
    return TitleOfModes(3, 4, 42);
}
