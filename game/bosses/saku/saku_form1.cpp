// saku's form 1: the sweeping beams.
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

// --- form 1 ---

constexpr ScriptWord kForm1Phase0[] = {
    OP_LOOP,     60,    OP_COMMAND0, 100, OP_WAIT, 1, OP_LOOP_END, // approach
    OP_LOOP,     0,                                                //
    OP_LOOP,     100,   OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, // sweep
    OP_COMMAND0, 201,                                              // beam pair
    OP_LOOP,     20,    OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, //
    OP_LOOP,     120,   OP_COMMAND0, 202, OP_WAIT, 1, OP_LOOP_END, // dive
    OP_LOOP_END, OP_END};
// Phase 1 starts with the same 60-frame approach. Each round then waits 60 frames, launches
// diagonally with a long beam pair, waits 30 frames without moving, bounces for 320 frames, and
// brakes for 40 more while still bouncing.
constexpr ScriptWord kForm1Phase1[] = {
    OP_LOOP,     60,    OP_COMMAND0, 100, OP_WAIT,     1,   OP_LOOP_END,                  //
    OP_LOOP,     0,     OP_WAIT,     60,  OP_COMMAND0, 210, OP_WAIT,     30,              // launch
    OP_LOOP,     320,   OP_COMMAND0, 211, OP_WAIT,     1,   OP_LOOP_END,                  // bounce
    OP_LOOP,     40,    OP_COMMAND0, 212, OP_COMMAND0, 211, OP_WAIT,     1,  OP_LOOP_END, // brake
    OP_LOOP_END, OP_END};

} // namespace

// ============================== form 1 ==============================

CBossSakuForm1::CBossSakuForm1(float x, float y)
    : CSakuForm(x, y, ThreePhaseSetup(900, 500, 0, GROUP_ENEMY, kForm1Phase0, kForm1Phase1, nullptr), 0.25f) {
    // Runs case 0 during construction, so the anchor and sweep fields already hold their phase 0
    // values before the script's first step.
    Command(0, 0, 0);
}

// The rate moves 10 a call toward the target, so starting from 0 it reaches 400 after 40 calls. At
// 400 a full turn of 65536 takes about 164 calls, swinging x between anchor - 150 and anchor + 150
// (170 to 470 with the anchor at 320).
void CBossSakuForm1::StepSweep() {
    if (nSweepTarget > nSweepRate)
        nSweepRate += 10;
    else if (nSweepTarget < nSweepRate)
        nSweepRate -= 10;
    nSweepPhase += nSweepRate;
    fX = fAnchorX + SinAngle(nSweepPhase) * 150.0f;
}

void CBossSakuForm1::BeamPair(int angle, int duration) {
    // Spin magnitude is 1638 to 2637 units a frame, with the sign picked evenly; Below(1000) is
    // drawn before Below(100).
    int spin = Below(1000) + 1638;
    if (Below(100) < 50) spin = -spin;
    App& app = TheApp();
    // Both beams share one spin and point half a turn apart, so together they form one straight
    // line through the form.
    for (int a : {angle, angle + 32768}) {
        app.objManager.AddObject(new CSakuBeam(app.objManager.FindHandle(this), 24, a, spin, 0, duration),
                                 GROUP_ENEMY);
    }
}

// Id -1 kills the form; 0 and 1 pass to CBossForm and then reset this form's state for phase 0 or
// phase 1; the other ids are the steps the scripts issue. Always returns true.
bool CBossSakuForm1::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
        CBossForm::Command(0, 0, 0);
        fAnchorX = 320.0f;
        fAnchorY = 40.0f;
        nSweepPhase = 0;
        nSweepRate = 0;
        // The sweep starts at rate 0 and ramps toward 400, so each phase 0 start eases into the
        // sweep instead of jumping.
        nSweepTarget = 400;
        nDivePhase = 0;
        break;
    case 1:
        CBossForm::Command(1, 0, 0);
        fAnchorX = 320.0f;
        fAnchorY = 120.0f;
        // Zero velocity keeps the form still after its approach until step 210 launches it.
        fVelX = fVelY = 0.0f;
        break;
    case 100:
        // Closes 5% of the gap each frame; after the 60-frame approach only 0.95^60, under 5%, of
        // the starting gap is left.
        fX += (fAnchorX - fX) * 0.05f;
        fY += (fAnchorY - fY) * 0.05f;
        break;
    case 200:
        StepSweep();
        fY = fAnchorY;
        break;
    case 201: {
        // The angle stays within 1500 of 0, so the pair lies near horizontal, about 8 degrees
        // either way.
        const int angle = Below(3000) - 1500;
        BeamPair(angle, 130);
        Play(kSoundKatana);
        // Resets the dive so the following dive starts at sin 0, level with the anchor.
        nDivePhase = 0;
        break;
    }
    case 202:
        StepSweep();
        // The 120 dive frames add 120 × 273 = 32760, just under half a turn, so y runs from the
        // anchor down to anchor + 430 (470 with the anchor at 40) and back close to the anchor.
        nDivePhase += 273;
        fY = fAnchorY + SinAngle(nDivePhase) * 430.0f;
        break;
    case 210: {
        // Two draws: their order is fixed by separate statements.
        const int offset = Below(2000);
        const int axis = static_cast<int>(Next() & 3);
        // offset + 7192 lies in 7192..9191, about 40 to 50 degrees into one quadrant, and axis
        // picks the quadrant, so the launch is always roughly diagonal and never along an axis.
        const int d = offset + 7192 + axis * 16384;
        fVelX = CosAngle(d) * 7.5f;
        fVelY = SinAngle(d) * 7.5f;
        // Half a turn is enough because the pair covers both ends of the line.
        const int angle = static_cast<int>(Next() & 0x7FFF);
        BeamPair(angle, 370);
        Play(kSoundKatana);
        break;
    }
    case 211: {
        const App& app = TheApp();
        fX += fVelX;
        fY += fVelY;
        // The bounds sit 30 pixels inside the field.
        const float l = static_cast<float>(app.nFieldLeft + 30), r = static_cast<float>(app.nFieldRight - 30);
        const float t = static_cast<float>(app.nFieldTop + 30), b = static_cast<float>(app.nFieldBottom - 30);
        if (fX < l) {
            fX = l;
            // Reflects only while moving outward, so a form clamped at an edge doesn't flip back
            // and forth, and the sound plays once per real bounce.
            if (fVelX < 0) {
                fVelX = -fVelX;
                Play(kSoundShoot3);
            }
        } else if (fX >= r) {
            fX = r;
            if (fVelX > 0) {
                fVelX = -fVelX;
                Play(kSoundShoot3);
            }
        }
        if (fY < t) {
            fY = t;
            if (fVelY < 0) {
                fVelY = -fVelY;
                Play(kSoundShoot3);
            }
        } else if (fY >= b) {
            fY = b;
            if (fVelY > 0) {
                fVelY = -fVelY;
                Play(kSoundShoot3);
            }
        }
        break;
    }
    case 212:
        // Each frame keeps 95% of the speed; over 40 frames 0.95^40 ≈ 0.13, so a speed of 7.5
        // drops to about 1.
        fVelX *= 0.95f;
        fVelY *= 0.95f;
        break;
    default:
        break;
    }
    return true;
}

// ============================== the beam ==============================

CHitCircleSet MakeBeamCircles(int width, int height) {
    CHitCircleSet set;
    set.nCount = 20;
    set.bRotates = true;
    // For example, width 400 and height 40 give step (400 - 20) / 19 = 20, centres at 10, 30, ...,
    // 390 and radius 20. Integer division can leave the last centre a little short of width -
    // height/4.
    const int step = (width - height / 2) / 19;
    for (int i = 0; i < 20; ++i) {
        set.circle[i].fX = static_cast<float>(i * step + height / 4);
        set.circle[i].fY = 0.0f;
        set.circle[i].fR = static_cast<float>(height / 2);
    }
    return set;
}

CSakuBeam::CSakuBeam(const CHandle<CObj>& owner, int sequence, int angle, int spin, int spinAccel,
                     int duration)
    : hOwner(owner), nDuration(duration), nSpin(spin), nSpinAccel(spinAccel) {
    // Starts on the owner's point if the owner is still there.
    if (const CGameObj* o = static_cast<const CGameObj*>(hOwner.Get())) {
        fX = o->fX;
        fY = o->fY;
    }
    nAngle = angle;
    fScaleX = 1.0f;
    fScaleY = 0.0f;
    nSeq = sequence;
    nFrame = 0;
    // There is no collision while the beam unfolds; it turns on once the beam reaches full scale.
    bCollide = false;
    // The sprite's own width and height set the hit circles, so each sequence gets circles
    // matching its length.
    ElementSize(sequence, nWidth, nHeight);
    localCircles = MakeBeamCircles(nWidth, nHeight);
}

CSakuBeam::~CSakuBeam() {
    hOwner.Release();
}

void CSakuBeam::Kill() {
    hOwner.Release();
    CGameObj::Kill();
}

void CSakuBeam::Update() {
    // Shifts the history before storing the new frame, so two-frames-back takes the old
    // one-frame-back first. Draw uses these for the afterimages, and the -300 start keeps them off
    // screen during the first frames.
    x2 = x1;
    y2 = y1;
    angle2 = angle1;
    scaleY2 = scaleY1;
    x1 = fX;
    y1 = fY;
    angle1 = nAngle;
    scaleY1 = fScaleY;

    // Follows the owner each frame. Once the owner is gone the beam stays where it was and starts
    // closing through Vanish.
    if (const CGameObj* owner = LiveObject(hOwner)) {
        fX = owner->fX;
        fY = owner->fY;
    } else {
        Vanish();
    }

    if (nState == 0) {
        // Opening at 0.02 a frame reaches full scale in 50 frames, while alpha climbs from 128 to
        // its cap of 255 within 43 frames. A negative spin opens toward -1, the mirrored sprite.
        nAlpha = std::min(nAlpha + 3, 255);
        if (nSpin >= 0) {
            fScaleY += 0.02f;
            if (fScaleY >= 1.0f) {
                fScaleY = 1.0f;
                nState = 1;
                bCollide = true;
            }
        } else {
            fScaleY -= 0.02f;
            if (fScaleY <= -1.0f) {
                fScaleY = -1.0f;
                nState = 1;
                bCollide = true;
            }
        }
    } else if (nState == 1) {
        nSpin += nSpinAccel;
        nAngle += nSpin;
        // With a duration of 130 the beam spins for 131 frames before it starts closing.
        if (++nSpinFrames > nDuration) {
            nState = 2;
            bCollide = false;
        }
    } else {
        // Closing takes about 50 frames back to zero scale, then the beam kills itself; collision
        // is already off, so the code below never hits with it.
        nAlpha = std::max(nAlpha - 3, 0);
        if (nSpin >= 0) {
            fScaleY -= 0.02f;
            if (fScaleY <= 0.0f) Kill();
        } else {
            fScaleY += 0.02f;
            if (fScaleY >= 0.0f) Kill();
        }
    }

    App& app = TheApp();
    // About half the frames sparkle at a random point along the beam. The draws come before the
    // effect-level test, so the number of random draws each frame doesn't depend on the effect
    // level.
    if ((Next() & 1) == 1) {
        const float d = static_cast<float>(Below(nWidth));
        if (nSeq == 22) {
            const int p = Below(40), q = Below(40), k = Below(10);
            const int r = static_cast<int>(Next() & 0xFFFF);
            if (app.nEffectLevel >= 2)
                AddEffect(new CSpinParticle(fX + CosAngle(nAngle) * d + static_cast<float>(p),
                                            fY + SinAngle(nAngle) * d + static_cast<float>(q - 20), 0.0f,
                                            -3.0f, 203, 31, 1.3f + static_cast<float>(k) * 0.1f, 0.0f, 1.0f,
                                            r, 0, true, 2, 180, 0, 130));
        } else if (nSeq == 24) {
            const int p = Below(20), q = Below(20), k = Below(10);
            const int r = static_cast<int>(Next() & 0xFFFF);
            if (app.nEffectLevel >= 2)
                AddEffect(new CSpinParticle(fX + CosAngle(nAngle) * d + static_cast<float>(p - 10),
                                            fY + SinAngle(nAngle) * d + static_cast<float>(q - 10), 0.0f,
                                            -2.0f, 203, 21, 0.5f + static_cast<float>(k) * 0.05f, 0.0f, 1.0f,
                                            r, 0, true, 2, 80, 0, 180));
        }
    }

    if (bCollide) {
        // A mirrored beam (negative spin) has the same circles: its row lies on
        // the beam's axis. The mirror must not make the radii negative, or the
        // beam would reach the player only in a thin band.
        localCircles.Transform(fX, fY, nAngle, fScaleX, std::fabs(fScaleY), hitCircles);
        Collide();
    }
}

// Draws afterimages one and two frames back at fixed alphas 0x80 and 0x40 (shown from effect
// levels 2 and 1), under the main sprite drawn at nAlpha.
void CSakuBeam::Draw() {
    CSpriteManager& sprites = TheApp().spriteManager;
    const int level = TheApp().nEffectLevel;
    if (level >= 1)
        sprites.DrawSpriteRotatedScaled(nSeq, 2, 0, x2, y2, angle2, fScaleX, scaleY2, true, 0x40B4B4FFu);
    if (level >= 2)
        sprites.DrawSpriteRotatedScaled(nSeq, 2, 0, x1, y1, angle1, fScaleX, scaleY1, true, 0x80B4B4FFu);
    sprites.DrawSpriteRotatedScaled(nSeq, 3, 0, fX, fY, nAngle, fScaleX, fScaleY, false,
                                    (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu);
}

// Only sparks at a player shot's point; nothing here damages the beam.
void CSakuBeam::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) CBossForm::HitSparks(other.fX, other.fY, 163);
}

void CSakuBeam::Erase() {
    BulletErase(*this);
}

// Repeat calls do nothing once the beam is closing.
void CSakuBeam::Vanish() {
    if (nState == 2) return;
    nState = 2;
    bCollide = false;
}
