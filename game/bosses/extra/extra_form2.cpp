// The extra enemy's second form, its two runners and their bullets.
#include "game/bosses/extra/extra.h"

#include "engine/core/angle.h"
#include "game/bosses/extra/extra_shared.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

#include <algorithm>

using namespace extra_shared;

namespace {

// Spirals: kind 2 turns one way, kind 3 the other.
constexpr ScriptWord kRunnerSpiral[] = {
    OP_SET_ANGLE2, 16384,       0,           OP_LOOP,     0,       OP_COMMAND0, 102,
    OP_LOOP,       10,          OP_COMMAND0, 106,         OP_WAIT, 1,           OP_COMMAND0,
    106,           OP_COMMAND0, 200,         OP_WAIT,     2,       OP_LOOP_END, OP_COMMAND0,
    103,           OP_LOOP,     10,          OP_COMMAND0, 106,     OP_WAIT,     1,
    OP_COMMAND0,   106,         OP_COMMAND0, 200,         OP_WAIT, 2,           OP_LOOP_END,
    OP_LOOP_END};
// This script has the same timing as kRunnerSpiral but uses the negative accelerations (104, 105)
// and command 201's bullet sequence. Each half runs 10 passes of spin step, wait 1, spin step,
// four-way burst, wait 2. That is 30 frames, 10 bursts and 20 spin steps per half.
constexpr ScriptWord kRunnerSpiralMirror[] = {
    OP_SET_ANGLE2, 16384,       0,           OP_LOOP,     0,       OP_COMMAND0, 104,
    OP_LOOP,       10,          OP_COMMAND0, 106,         OP_WAIT, 1,           OP_COMMAND0,
    106,           OP_COMMAND0, 201,         OP_WAIT,     2,       OP_LOOP_END, OP_COMMAND0,
    105,           OP_LOOP,     10,          OP_COMMAND0, 106,     OP_WAIT,     1,
    OP_COMMAND0,   106,         OP_COMMAND0, 201,         OP_WAIT, 2,           OP_LOOP_END,
    OP_LOOP_END};
// Rings: kind 0 sweeps one way first, kind 1 the other.
constexpr ScriptWord kRunnerRings[] = {OP_SET_ANGLE2,
                                       16384,
                                       0,
                                       OP_LOOP,
                                       0,
                                       OP_ADD_ANGLE2,
                                       4096,
                                       0,
                                       OP_ADD_ANGLE2,
                                       3096,
                                       32,
                                       OP_LOOP,
                                       16,
                                       OP_COMMAND0,
                                       100,
                                       OP_WAIT,
                                       2,
                                       OP_LOOP_END,
                                       OP_WAIT,
                                       15,
                                       OP_ADD_ANGLE2,
                                       -6096,
                                       0,
                                       OP_ADD_ANGLE2,
                                       -3096,
                                       32,
                                       OP_LOOP,
                                       16,
                                       OP_COMMAND0,
                                       101,
                                       OP_WAIT,
                                       2,
                                       OP_LOOP_END,
                                       OP_WAIT,
                                       15,
                                       OP_LOOP_END};
// This is kRunnerRings with the angle offsets negated and commands 100 and 101 swapped, so the two
// runners sweep opposite ways with opposite bullet sequences. Each half fires 16 eight-way rings 2
// frames apart and then waits 15 frames, 47 frames in all.
constexpr ScriptWord kRunnerRingsMirror[] = {OP_SET_ANGLE2,
                                             16384,
                                             0,
                                             OP_LOOP,
                                             0,
                                             OP_ADD_ANGLE2,
                                             -4096,
                                             0,
                                             OP_ADD_ANGLE2,
                                             -3096,
                                             32,
                                             OP_LOOP,
                                             16,
                                             OP_COMMAND0,
                                             101,
                                             OP_WAIT,
                                             2,
                                             OP_LOOP_END,
                                             OP_WAIT,
                                             15,
                                             OP_ADD_ANGLE2,
                                             6096,
                                             0,
                                             OP_ADD_ANGLE2,
                                             3096,
                                             32,
                                             OP_LOOP,
                                             16,
                                             OP_COMMAND0,
                                             100,
                                             OP_WAIT,
                                             2,
                                             OP_LOOP_END,
                                             OP_WAIT,
                                             15,
                                             OP_LOOP_END};

BossFormSetup Form2Setup() {
    BossFormSetup s;
    s.nHP = 2200;
    // A single threshold gives phases 0 and 1. With no scripts listed, Update moves the form and
    // starts its runners.
    s.nThreshold1 = 1400;
    // Death and each phase change clear only the bullets, because the form's runners belong to no
    // group.
    s.deathGroups = {GROUP_ENEMY_BULLET, -1};
    s.phaseGroups = {GROUP_ENEMY_BULLET, -1};
    s.fRadius = 16.0f;
    return s;
}

} // namespace

// ===== CPauseBullet =====

CPauseBullet::CPauseBullet(float x, float y, int dir, float speed, int brakeFrames, int holdFrames,
                           int sequence, bool rotate, bool additive)
    : nDir(dir), fSpeed(speed), nBrakeFrames(brakeFrames), nHoldFrames(holdFrames),
      fVX(CosAngle(dir) * speed), fVY(SinAngle(dir) * speed), bRotate(rotate), bAdditive(additive) {
    fX = x;
    fY = y;
    nSeq = sequence;
    nFrame = 0;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    bCollide = true;
    nHitKind = HITKIND_CIRCLES;
    // A zero brake would divide by zero; such a bullet simply has no brake step.
    const float frames = brakeFrames > 0 ? static_cast<float>(brakeFrames) : 1.0f;
    // Taking velocity/brakeFrames off each frame brings the bullet to rest after brakeFrames
    // steps. With speed 5 and 25 frames the brake is 0.2 a frame and the later boost is 0.04 a
    // frame.
    fBrakeX = fVX / frames;
    fBrakeY = fVY / frames;
    fBoostX = fBrakeX * 0.2f;
    fBoostY = fBrakeY * 0.2f;
    // The size of frame 0 becomes the margin by which the bullet may leave the field; if there is
    // no element, the margin stays 0.
    if (const CSpriteElement* e = g_pApp->spriteManager.GetElement(sequence, 0)) {
        nElemW = e->nWidth;
        nElemH = e->nHeight;
    }
}

void CPauseBullet::Update() {
    // The bullet moves before its velocity changes, so each step applies the previous frame's
    // velocity.
    fX += fVX;
    fY += fVY;
    if (nBrakeFrames > 0) {
        --nBrakeFrames;
        fVX -= fBrakeX;
        fVY -= fBrakeY;
    } else if (nHoldFrames > 0) {
        --nHoldFrames;
    } else {
        fVX += fBoostX;
        fVY += fBoostY;
    }
    // nSpawn counts down from 20 to 10 and then stays there. This is the bullet's grow-in counter.
    if (nSpawn > 10) --nSpawn;
    const App& app = *g_pApp;
    if (!(fX >= static_cast<float>(app.nFieldLeft - nElemW) &&
          fX < static_cast<float>(app.nFieldRight + nElemW) &&
          fY >= static_cast<float>(app.nFieldTop - nElemH) &&
          fY < static_cast<float>(app.nFieldBottom + nElemH))) {
        Kill();
        return;
    }
    UpdateHitCircles();
    Collide();
}

void CPauseBullet::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // The scale runs from 2.0 down to 1.1, so a new bullet appears at double size and settles to
    // its normal size after 10 frames.
    const float s = static_cast<float>(nSpawn) * 0.1f;
    if (bRotate) {
        // At nSpawn 10 the plain draw is used. The draw call's return value is stored back into
        // nFrame, which is how the animation advances.
        if (nSpawn == 10)
            nFrame = sprites.DrawSpriteRotated(nSeq, 5, nFrame, fX, fY, nDir, bAdditive, 0xffffffff);
        else
            nFrame =
                sprites.DrawSpriteRotatedScaled(nSeq, 5, nFrame, fX, fY, nDir, s, s, bAdditive, 0xffffffff);
    } else {
        if (nSpawn == 10)
            nFrame = sprites.DrawSprite(nSeq, 5, nFrame, fX, fY, bAdditive, 0xffffffff);
        else
            nFrame = sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX, fY, s, s, bAdditive, 0xffffffff);
    }
}

void CPauseBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CPauseBullet::Erase() {
    BulletErase(*this);
}

void CPauseBullet::Vanish() {
    // The spark carries the bullet's current velocity.
    SpawnBreakSpark(fX, fY, fVX, fVY, 1.0f, -0.025f);
    Kill();
}

// ===== CBossExtraForm2Runner =====

bool CBossExtraForm2Runner::Command(int id, int, int) {
    CObjManager& objects = g_pApp->objManager;
    switch (id) {
    case -1:
        // Command -1 removes the runner itself.
        Kill();
        break;
    case 0: {
        static const ScriptWord* const kScripts[4] = {kRunnerRings, kRunnerRingsMirror, kRunnerSpiral,
                                                      kRunnerSpiralMirror};
        // A kind outside 0 to 3 starts no script, so that runner never fires.
        if (nKind >= 0 && nKind < 4) StartScript(kScripts[nKind]);
        break;
    }
    case 100:
    case 101:
        // Eight bullets spaced 8192 apart, one eighth of the 65536 circle, fly at speed 5, brake
        // for 25 frames and hold for 10. Commands 100 and 101 differ only in sprite sequence.
        for (int k = 0; k < 8; ++k)
            objects.AddObject(
                new CPauseBullet(fX, fY, nAngle2 + k * 8192, 5.0f, 25, 10, id == 100 ? 297 : 301, true, true),
                GROUP_ENEMY_BULLET);
        break;
    case 200:
    case 201:
        // Four bullets a quarter turn apart move more slowly: speed 2 and a 15-frame brake.
        for (int k = 0; k < 4; ++k)
            objects.AddObject(new CPauseBullet(fX, fY, nAngle2 + k * 16384, 2.0f, 15, 10,
                                               id == 200 ? 298 : 300, true, true),
                              GROUP_ENEMY_BULLET);
        break;
    case 102:
        // The spin speeds up by 30 to 49 per step during the first half.
        nSpinAccel = 30 + R(20);
        break;
    case 103:
        // The change is a thirtieth of the gap to a goal between 100 and 599, truncated. Example:
        // nSpin 800 and R 300 give -400/30 = -13; after the half's 20 steps nSpin is 540.
        nSpinAccel = (R(500) + 100 - nSpin) / 30;
        break;
    case 104:
        nSpinAccel = -30 - R(20);
        break;
    case 105:
        // This mirrors case 103. With nSpin -800 and R 300 the step is -(-400)/30 = 13, pulling
        // the spin toward -(R+100).
        nSpinAccel = -(R(500) + nSpin + 100) / 30;
        break;
    case 106:
        // Acceleration feeds into spin and spin feeds into the firing angle, so the spiral turns
        // faster or slower from step to step.
        nSpin += nSpinAccel;
        nAngle2 += nSpin;
        break;
    default:
        break;
    }
    return true;
}

// ===== CBossExtraForm2 =====

CBossExtraForm2::CBossExtraForm2(float x, float y) : CBossForm(x, y, Form2Setup()) {}

void CBossExtraForm2::Kill() {
    // Removed before its death: the gauge goes and the runners with it.
    DropGauge();
    DropRunners();
    CBossForm::Kill();
}

void CBossExtraForm2::Update() {
    // While dying, only the death sequence runs; the runners are neither moved nor updated.
    if (IsDying()) {
        UpdateDeath();
        return;
    }
    // For the first 180 frames of a phase the form glides 2.5% of the way to (320, 120) each
    // frame. The rocking is reset to a standstill with acceleration 0.02, which replaces the
    // member's initial 0.1.
    if (nTimer < 180) {
        fBobSpeed = 0.0f;
        fBobAccel = 0.02f;
        fX += (320.0f - fX) * 0.025f;
        fY += (120.0f - fY) * 0.025f;
    } else {
        // The acceleration flips only when the form is past 140 and still pushing down, or above
        // 100 and still pushing up. Together with the speed clamp of plus or minus 1, this keeps
        // the rocking roughly between those heights.
        if ((fY > 140.0f && fBobAccel > 0.0f) || (fY < 100.0f && fBobAccel < 0.0f)) fBobAccel = -fBobAccel;
        fBobSpeed = std::clamp(fBobSpeed + fBobAccel, -1.0f, 1.0f);
        fY += fBobSpeed;
    }
    // Phase 0 gets the spiral kinds 2 and 3, and phase 1 gets the ring kinds 0 and 1. Reset
    // replaces whatever runner each handle held, and command 0 starts that runner's script.
    if (nTimer == 240) {
        const int left = nPhase == 0 ? 2 : 0;
        const int right = nPhase == 0 ? 3 : 1;
        hLeftRunner.Reset(new CBossExtraForm2Runner(left));
        hLeftRunner->Command(0, 0, 0);
        hRightRunner.Reset(new CBossExtraForm2Runner(right));
        hRightRunner->Command(0, 0, 0);
    }
    if (hLeftRunner.Get()) {
        // The runners are placed 24 pixels to each side before they update, so their bullets leave
        // from the form's current position.
        hLeftRunner->fX = fX - 24.0f;
        hLeftRunner->fY = fY;
        hLeftRunner->Update();
    }
    if (hRightRunner.Get()) {
        hRightRunner->fX = fX + 24.0f;
        hRightRunner->fY = fY;
        hRightRunner->Update();
    }
    // The timer advances after the 240 check, so the runners are created on the one frame when
    // nTimer reads 240.
    ++nTimer;
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

void CBossExtraForm2::OnHit(CGameObj& other) {
    CBossForm::OnHit(other);
    // If this hit started the death, the runners are dropped at once so they fire no more.
    if (IsDying()) DropRunners();
}

void CBossExtraForm2::EnterPhase(int /*phase*/) {
    // The new phase starts its own runners at its frame 240.
    DropRunners();
}

void CBossExtraForm2::DropRunners() {
    hLeftRunner.Release();
    hRightRunner.Release();
}
