// chikage: her character and the states the stage drives.
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/chikage/chikage_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

using namespace chikage_shared;

namespace {

// --- Character scripts ---

constexpr ScriptWord kIdle[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// Each of 120 passes issues command 12, which eases her toward (320, 160), and waits a frame;
// command 16 then returns her to state 1 (idle).
constexpr ScriptWord kApproach[] = {OP_LOOP, 120,         OP_COMMAND0, 12, OP_WAIT,
                                    1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
// Each of 64 passes runs command 13, which moves her down 0.25 px, so she descends 64 × 0.25 = 16
// px before command 16 idles her.
constexpr ScriptWord kShortDescent[] = {OP_LOOP, 64,          OP_COMMAND0, 13, OP_WAIT,
                                        1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
// Each of 600 passes moves her down 0.25 px, 150 px in all: from y = -110, set by kind 9, she ends
// at y = 40.
constexpr ScriptWord kLongDescent[] = {OP_LOOP, 600,         OP_COMMAND0, 13, OP_WAIT,
                                       1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
// Every id here except 16 is handled by CBoss::Command. Command 16 comes last and returns her to
// idle once the loop ends.
constexpr ScriptWord kForm1[] = {OP_COMMAND0, 100,         OP_WAIT,     120,   OP_COMMAND0, 1,
                                 OP_COMMAND0, 11,          OP_COMMAND0, 101,   OP_LOOP,     0,
                                 OP_COMMAND0, 102,         OP_WAIT,     1,     OP_LOOP_END, OP_COMMAND0,
                                 10,          OP_COMMAND0, 16,          OP_END};
// This is form 1's script with command 2 added, which summons her CBossCircle if none is alive.
constexpr ScriptWord kForm23[] = {OP_COMMAND0, 100,         OP_WAIT,     120,         OP_COMMAND0, 1,
                                  OP_COMMAND0, 2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,
                                  OP_LOOP,     0,           OP_COMMAND0, 102,         OP_WAIT,     1,
                                  OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 16,          OP_END};
// After the loop, this also runs command 3 (drops the aura) and command 4 (drops the circle),
// before the shared ending.
constexpr ScriptWord kForm4[] = {OP_COMMAND0, 100,         OP_WAIT,     120,         OP_COMMAND0, 1,
                                 OP_COMMAND0, 2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,
                                 OP_LOOP,     0,           OP_COMMAND0, 102,         OP_WAIT,     1,
                                 OP_LOOP_END, OP_COMMAND0, 3,           OP_COMMAND0, 4,           OP_COMMAND0,
                                 10,          OP_COMMAND0, 16,          OP_END};
// Command 17 calls FadeOut once per frame.
constexpr ScriptWord kFadeOut[] = {OP_LOOP, 0, OP_COMMAND0, 17, OP_WAIT, 1, OP_LOOP_END, OP_END};

} // namespace

// --- CBossChikage ---

CBossChikage::CBossChikage() : CBoss(50) {
    nAuraSeq = 163;
    bAuraReplace = false;
    // She starts idle, running kIdle as state 1.
    SetState(1);
}

// The handles are only released here; the objects they point to are not vanished.
CBossChikage::~CBossChikage() {
    hCircle.Release();
    hAura.Release();
    hForm.Release();
}

void CBossChikage::Draw() {
    // Only in mode 11, entered through SetState(11), is she drawn with DrawPose instead of
    // DrawBody.
    if (nMode == 11)
        DrawPose(nSeq, 1, nFrame);
    else
        DrawBody();
}

void CBossChikage::SetState(int kind) {
    switch (kind) {
    case 1:
        StartState(1, kIdle);
        break;
    case 2:
    case 3:
        nSeq = 50;
        nFrame = 0;
        bCollide = true;
        // Only kind 2 moves her, to x = 170 + Below(300) just above the top (y = -32). Kind 3
        // approaches from wherever she is. Both run state 2.
        if (kind == 2) {
            fX = static_cast<float>(170 + Below(300));
            fY = -32.0f;
        }
        StartState(2, kApproach);
        break;
    case 4:
        nSeq = 50;
        nFrame = 0;
        bCollide = true;
        StartState(4, kShortDescent);
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        bCollide = true;
        // bCollide is set before the idle check, so a refused form request still leaves her
        // collidable.
        if (!IsIdle()) return;
        nSeq = 50;
        // Kind 5 gets kForm1, kind 8 gets kForm4, and kinds 6 and 7 share kForm23.
        StartState(kind, kind == 5 ? kForm1 : kind == 8 ? kForm4 : kForm23);
        break;
    case 9:
        nSeq = 50;
        bCollide = false;
        fX = 320.0f;
        fY = -110.0f;
        StartState(9, kLongDescent);
        break;
    case 10:
        nSeq = 52;
        nFrame = 0;
        bCollide = false;
        fX = 340.0f;
        fY = 250.0f;
        // Kind 10 places her and goes straight to state 1 with the idle script; state 10 is never
        // reported.
        StartState(1, kIdle);
        break;
    case 11:
        bCollide = false;
        // The fade starts from full alpha.
        nAlpha = 255;
        StartState(11, kFadeOut);
        break;
    default:
        break;
    }
}

CGameObj* CBossChikage::MakeTitle() {
    return TitleOfModes(5, 8, 53);
}

CGameObj* CBossChikage::MakeForm(float x, float y) {
    switch (nMode) {
    case 5: {
        // The cross goes into the group first, so it moves before the anchor
        // that watches it.
        auto* anchor = new CBossChikageAnchor(x, y);
        // The cross starts at (320, -150) whatever x and y are; it eases down to (320, 120) on its
        // own. The anchor keeps its handle in hBody.
        AddKept(anchor->hBody, new CBossChikageForm1(320.0f, -150.0f), GROUP_ENEMY);
        return anchor;
    }
    case 6:
        return new CBossChikageForm2(x, y);
    case 7:
        return new CBossChikageForm3(x, y);
    case 8:
        return new CBossChikageForm4(x, y);
    default:
        return nullptr;
    }
}

bool CBossChikage::Command(int id, int a, int b) {
    switch (id) {
    case 2:
        // At most one circle is kept. A dead circle's stale handle is released before a new one is
        // added.
        if (!Alive(hCircle)) {
            hCircle.Release();
            AddKept(hCircle, new CBossCircle(0.0f, 0.0f, 3, g_pApp->objManager.FindHandle(this)),
                    GROUP_EFFECT);
        }
        break;
    case 3:
        if (Alive(hAura)) {
            // The aura is vanished, then its handle released, so a second command 3 does nothing.
            static_cast<CGameObj*>(hAura.Get())->Vanish();
            hAura.Release();
        }
        break;
    case 4:
        if (Alive(hCircle)) {
            static_cast<CGameObj*>(hCircle.Get())->Vanish();
            hCircle.Release();
        }
        break;
    case 12:
        EaseToward(320.0f, 160.0f, 0.025f);
        break;
    case 13:
        fY += 0.25f;
        break;
    case 16:
        SetState(1);
        break;
    case 17:
        FadeOut();
        break;
    default:
        // Unhandled ids return whatever the base class returns; handled ones return true.
        return CBoss::Command(id, a, b);
    }
    return true;
}
