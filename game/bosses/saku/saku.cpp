// saku: her character and the states the stage drives.
#include "game/bosses/saku/saku.h"
#include "game/bosses/saku/saku_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace saku_shared;

namespace {

// --- the character's motion scripts ---

constexpr ScriptWord kIdle[] = {OP_COMMAND0, 10, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// Command 12 runs for 120 frames, easing toward (280, 160), and command 13 then returns the
// character to idle.
constexpr ScriptWord kEnter[] = {OP_COMMAND0, 10, OP_LOOP,     120,         OP_COMMAND0, 12,
                                 OP_WAIT,     1,  OP_LOOP_END, OP_COMMAND0, 13,          OP_END};
// The script runs command 100, waits 120 frames, then runs commands 11 and 101 before repeating
// command 102 once a frame in a loop with count 0. The closing commands 10 and 13 sit after that
// loop.
constexpr ScriptWord kForm[] = {
    OP_COMMAND0, 100, OP_WAIT, 120, OP_COMMAND0, 11,          OP_COMMAND0, 101,         OP_LOOP, 0,
    OP_COMMAND0, 102, OP_WAIT, 1,   OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 13,      OP_END};
constexpr ScriptWord kPose[] = {OP_COMMAND0, 11, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// This is the pose script that also runs command 14 every frame, so the figure fades out as it
// holds the pose.
constexpr ScriptWord kPoseFade[] = {OP_COMMAND0, 11,      OP_LOOP, 0,           OP_COMMAND0,
                                    14,          OP_WAIT, 1,       OP_LOOP_END, OP_END};

} // namespace

// ============================== the character ==============================

CBossSaku::CBossSaku() : CBoss(19) {
    nAuraSeq = 166;
    bAuraReplace = true;
    // The character starts in the idle state.
    SetState(1);
}

void CBossSaku::SetState(int kind) {
    switch (kind) {
    case 1:
        StartState(kind, kIdle);
        break;
    case 2:
        fX = static_cast<float>(170 + Below(300));
        // The entrance begins above the field, at a random x, and eases in through kEnter.
        fY = -32.0f;
        StartState(kind, kEnter);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        if (IsIdle()) StartState(kind, kForm); // a form starts only from idle
        break;
    case 7:
        fX = 380.0f;
        fY = 255.0f;
        StartState(kind, kPose);
        break;
    case 8:
        fX = 380.0f;
        fY = 255.0f;
        // Alpha is reset to fully opaque so the fade always starts from full visibility.
        nAlpha = 255;
        StartState(kind, kPoseFade);
        break;
    default:
        break;
    }
}

CGameObj* CBossSaku::MakeForm(float x, float y) {
    // Only modes 3 to 6 have a form; every other mode gets null.
    switch (nMode) {
    case 3:
        return new CBossSakuForm1(x, y);
    case 4:
        return new CBossSakuForm2(x, y);
    case 5:
        return new CBossSakuForm3(x, y);
    case 6:
        return new CBossSakuForm4(x, y);
    default:
        return nullptr;
    }
}

CGameObj* CBossSaku::MakeTitle() {
    return TitleOfModes(3, 6, 27);
}

void CBossSaku::Draw() {
    // The two pose states draw a fixed pose; every other state draws the body.
    if (nMode == 7 || nMode == 8)
        DrawPose(21, 2, nFrame);
    else
        DrawBody(60.0f);
}

bool CBossSaku::Command(int id, int a, int b) {
    switch (id) {
    case 12:
        EaseToward(280.0f, 160.0f, 0.025f);
        return true;
    case 13:
        SetState(1);
        return true;
    case 14:
        FadeOut();
        return true;
    case 101:
        // Modes 3 to 6 fall through to the base, which handles command 101 for them.
        if (nMode < 3 || nMode > 6) {
            // A mode without a form only drops the form still held.
            if (CObj* old = hForm.Get(); old && old->bValid) static_cast<CGameObj*>(old)->Vanish();
            hForm.Release();
            return true;
        }
        break;
    default:
        break;
    }
    return CBoss::Command(id, a, b);
}

// ============================== the form scheme ==============================

CSakuForm::CSakuForm(float x, float y, const BossFormSetup& formSetup, float riseStep)
    : CBossForm(x, y, formSetup), fRiseStep(riseStep) {}

void CSakuForm::UpdateDeath() {
    // The base counts the timer up first: rise by the value it is about to reach.
    const int timer = nTimer + 1;
    // Timers 1 to 19 lift the form by 19 steps down to 1 step, 190 times fRiseStep in all, before
    // the base's death handling.
    if (timer < 20) fY -= static_cast<float>(20 - timer) * fRiseStep;
    CBossForm::UpdateDeath();
}
