// saku's form 4: the fans.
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

// --- form 4 ---

constexpr ScriptWord kForm4Phase0[] = {
    OP_WAIT,     80,  OP_COMMAND0, 200, OP_WAIT,     180, OP_COMMAND0, 201, OP_WAIT,     180,
    OP_COMMAND0, 200, OP_WAIT,     170, OP_COMMAND0, 201, OP_WAIT,     170, OP_LOOP,     0,
    OP_COMMAND0, 200, OP_WAIT,     160, OP_COMMAND0, 201, OP_WAIT,     160, OP_LOOP_END, OP_END};
// After 60 frames of waiting it loops: fan 210, 160 frames, 211, 160 frames, 210 again, 160
// frames, then 211 and a longer rest of 220 frames.
constexpr ScriptWord kForm4Phase1[] = {OP_WAIT,     60,  OP_LOOP, 0,   OP_COMMAND0, 210,   OP_WAIT, 160,
                                       OP_COMMAND0, 211, OP_WAIT, 160, OP_COMMAND0, 210,   OP_WAIT, 160,
                                       OP_COMMAND0, 211, OP_WAIT, 220, OP_LOOP_END, OP_END};
// After 60 frames, the loop issues command 220 once every 500 frames.
constexpr ScriptWord kForm4Phase2[] = {OP_WAIT, 60,      OP_LOOP, 0,           OP_COMMAND0,
                                       220,     OP_WAIT, 500,     OP_LOOP_END, OP_END};

} // namespace

// ============================== form 4 ==============================

namespace {

// The direction from the form to the player (straight down without one).
int AimAtPlayer(const CGameObj& self) {
    const CGameObj* p = Player();
    // Without a player both deltas are zero, so the angle is whatever Atan2Angle(0, 0) gives; the
    // mask keeps the result in 0 to 65535.
    const float px = p ? p->fX : self.fX, py = p ? p->fY : self.fY;
    return Atan2Angle(static_cast<int>(px - self.fX), static_cast<int>(py - self.fY)) & 0xFFFF;
}

} // namespace

CBossSakuForm4::CBossSakuForm4(float x, float y)
    : CSakuForm(x, y, ThreePhaseSetup(2300, 1500, 600, GROUP_ENEMY, kForm4Phase0, kForm4Phase1, kForm4Phase2),
                0.25f) {}

void CBossSakuForm4::Update() {
    // The drift is skipped in the dying phase. On other frames it closes 1/15 of the gap, so an x
    // of 20 moves by 20 to 40.
    if (nPhase != kDyingPhase) {
        // The form keeps drifting to the centre of the screen.
        fX += (320.0f - fX) / 15.0f;
        fY += (240.0f - fY) / 15.0f;
    }
    CBossForm::Update();
}

void CBossSakuForm4::Fan(bool clockwise) {
    const int theta = AimAtPlayer(*this);
    // Below(3) + 3 gives 3 to 5 beams, and f splits the 65536-unit turn evenly, so 4 beams give f
    // = 16384. Offsetting by f / 2 keeps every beam off the player's direction.
    const int n = Below(3) + 3;
    const int f = 65536 / n;
    const int turn = static_cast<int>(Next() & 0x1FFF) + f - 2730;
    const int h = Below(11) + (clockwise ? 25 : 30);
    // turn is up to 8191 above f - 2730. With turn 16384 and h 32, s0 = 512, e = 256 and a = 256 /
    // (32 / 2) = 16. Clockwise fans use h of 25 to 35 instead of 30 to 40 and negate e and a.
    const int s0 = turn / h;
    const int e = s0 / 2;
    const int a = (s0 - e) / (h / 2);
    App& app = TheApp();
    for (int k = 0; k < n; ++k) {
        const int angle = (theta + f / 2 + k * f) % 65536;
        app.objManager.AddObject(new CSakuBeam(app.objManager.FindHandle(this), 22, angle, clockwise ? -e : e,
                                               clockwise ? -a : a, h),
                                 GROUP_ENEMY);
    }
}

bool CBossSakuForm4::Command(int id, int, int) {
    App& app = TheApp();
    switch (id) {
    // Every id returns true; -1 kills the form, and 0 to 2 pass to the base with zeroed arguments.
    case -1:
        Kill();
        return true;
    case 0:
    case 1:
    case 2:
        return CBossForm::Command(id, 0, 0);
    case 200:
    case 201: {
        // 200 and 201 launch one beam a quarter turn to either side of the player's direction,
        // with opposite signs of 655.
        const int theta = AimAtPlayer(*this);
        const bool first = id == 200;
        app.objManager.AddObject(new CSakuBeam(app.objManager.FindHandle(this), 22,
                                               first ? theta + 16384 : theta - 16384, first ? -655 : 655, 0,
                                               50),
                                 GROUP_ENEMY);
        break;
    }
    case 210:
    case 211:
        Fan(id == 210);
        break;
    case 220: {
        // sigma picks the sweep's sign at even odds; duration runs from 420 to 449 frames and the
        // start angle from 48652 to 49651.
        const int sigma = Below(100) < 50 ? 1 : -1;
        const int duration = Below(30) + 420;
        const int angle = Below(1000) + 48652;
        app.objManager.AddObject(
            new CSakuBeam(app.objManager.FindHandle(this), 22, angle, 100 * sigma, 5 * sigma, duration),
            GROUP_ENEMY);
        break;
    }
    default:
        break;
    }
    // Every id of 200 or more plays the katana sound, including ids that fall to default.
    if (id >= 200) Play(kSoundKatana);
    return true;
}
