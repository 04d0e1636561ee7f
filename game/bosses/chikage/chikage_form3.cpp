// chikage's form 3: wandering lasers.
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/chikage/chikage_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/framework/game_world.h"

using namespace chikage_shared;

// --- Form 3: wandering lasers ---

namespace {

// The head moves to the laser's position: the ring takes a new node there,
// its edges across the chain's direction, and the circles follow.
void LaserNodeStep(CLaser& l) {
    // Nodes form a ring: f is the slot written this step, h the slot written last step, and m the
    // slot after f, which holds the oldest node and becomes the next head. Adding n keeps h
    // non-negative: with 19 nodes and f = 0, h = 18 and m = 1.
    const int n = l.nNodes;
    const int f = l.nHead;
    const int h = (f + n - 1) % n;
    const int m = (f + 1) % n;
    l.nHead = m;
    CLaserNode& nf = l.nodes[f];
    const CLaserNode& nh = l.nodes[h];
    nf.fX = l.fX;
    nf.fY = l.fY;
    nf.fDepth = 0.0f;
    nf.nDir = Atan2Angle(static_cast<int>(l.fX - nh.fX), static_cast<int>(l.fY - nh.fY));
    // Subtracting 16384, a quarter of the 65536 units per turn, turns the direction sideways, so A
    // and B lie half a width either side of the node.
    const float ox = CosAngle(nf.nDir - 16384) * l.fHalfWidth;
    const float oy = SinAngle(nf.nDir - 16384) * l.fHalfWidth;
    nf.fAX = l.fX + ox;
    nf.fAY = l.fY + oy;
    nf.fBX = l.fX - ox;
    nf.fBY = l.fY - oy;
    const CHitCircle mid{(nh.fX + nf.fX) * 0.5f, (nh.fY + nf.fY) * 0.5f, l.fHalfWidth};
    CHitCircle* c = l.hitCircles.circle;
    // One circle per node: slot f gets a zero-radius circle at the new head and slot h the
    // midpoint of segment h to f. Two per node: 2h covers node h and 2h+1 the midpoint, and the
    // oldest node's circle 2m is zeroed.
    if (!l.bDoubleCircles) {
        c[f] = CHitCircle{nf.fX, nf.fY, 0.0f};
        c[h] = mid;
    } else {
        c[2 * f] = CHitCircle{nf.fX, nf.fY, 0.0f};
        c[2 * f + 1] = CHitCircle{nf.fX, nf.fY, 0.0f};
        c[2 * h] = CHitCircle{nh.fX, nh.fY, l.fHalfWidth};
        c[2 * h + 1] = mid;
        c[2 * m].fR = 0.0f;
    }
    // The laser dies once its oldest node is more than 200 units beyond a field edge.
    const CLaserNode& oldest = l.nodes[m];
    if (OutsideField(oldest.fX, oldest.fY, 200.0f, 200.0f)) l.Kill();
}

// The flash and the five sparks at a laser's mouth; sparks fall (down) or
// rise.
void LaserMuzzle(float x, float y, int flashFade, bool down) {
    // The sparks start within 4 units, move -2.0 to 2.0 sideways and 1.0 to 2.0 vertically per
    // frame, and fade over 10 to 24 frames.
    AddEffect(new CParticle(x, y, 0, 0, 274, flashFade, 1.0f, 0.2f, 1.0f, true, 5));
    for (int i = 0; i < 5; ++i) {
        const float sx = x + static_cast<float>(Below(9) - 4);
        const float sy = y + static_cast<float>(Below(9) - 4);
        const float vx = static_cast<float>(Below(41) - 20) * 0.1f;
        const float vy = static_cast<float>(Below(11) + 10) * 0.1f * (down ? 1.0f : -1.0f);
        const int fade = 10 + Below(15);
        AddEffect(new CParticle(sx, sy, vx, vy, 166, fade, 1.0f, -0.02f, 1.0f, true, 5));
    }
}

// One row per sweep phase, indexed by nPhase 0 or 1. With divisor = shots - 1 the emitter reaches
// its target on the last shot: row 0 fires 7 shots 3 frames apart in 6 steps.
struct SweepRow {
    int shotEvery;  // frames between shots
    int shots;      // per sweep
    int divisor;    // d
    float maxSpeed; // M
    int flashFade;  // 30: alpha 263 falling 8; 21: 267 falling 12
    int restart;    // timer set to 90 here
};
// Row 1 fires at 120 to 146 and 170 to 196 and restarts at 197; row 0 ends at 188 and restarts at
// 189.
constexpr SweepRow kSweeps[2] = {{3, 7, 6, 14.0f, 30, 189}, {2, 14, 13, 12.0f, 21, 197}};

// Phase 2's steer shots come every 30 frames up to 330, then every 20 up to 450.
constexpr int kSteerShots[] = {120, 150, 180, 210, 240, 270, 300, 330, 350, 370, 390, 410, 430, 450};

BossFormSetup Form3Setup() {
    BossFormSetup s;
    s.nHP = 1850;
    s.nThreshold1 = 1250;
    s.nThreshold2 = 800;
    s.nDeathFrames = 80;
    return s;
}

} // namespace

CBossChikageForm3::CBossChikageForm3(float x, float y) : CBossForm(x, y, Form3Setup()) {}

// The left sweep starts at x 120 to 179 and aims right; the right sweep mirrors it. Angle 16384
// points down the field; in phase 0 a left sweep from 17000 with step -1500 ends at 17000 - 6 ×
// 1500 = 8000.
void CBossChikageForm3::SweepSetUp(bool left) {
    const bool p1 = nPhase == 1;
    if (left) {
        fEmitX = static_cast<float>(120 + Below(60));
        fEmitY = static_cast<float>(60 + Below(60));
        const float tx = static_cast<float>((p1 ? 500 : 460) - Below(60));
        const float ty = static_cast<float>(Below(60));
        fEmitStepX = (tx - fEmitX) / static_cast<float>(kSweeps[nPhase].divisor);
        fEmitStepY = (ty - fEmitY) / static_cast<float>(kSweeps[nPhase].divisor);
        nLaserAngle = p1 ? 18384 + Below(3000) : 16384 + Below(2000);
        nLaserAngleStep = p1 ? -1400 - Below(400) : -1200 - Below(1000);
    } else {
        fEmitX = static_cast<float>(520 - Below(60));
        fEmitY = static_cast<float>(60 + Below(60));
        const float tx = static_cast<float>((p1 ? 140 : 180) + Below(60));
        const float ty = static_cast<float>(Below(60));
        fEmitStepX = (tx - fEmitX) / static_cast<float>(kSweeps[nPhase].divisor);
        fEmitStepY = (ty - fEmitY) / static_cast<float>(kSweeps[nPhase].divisor);
        nLaserAngle = p1 ? 14384 - Below(3000) : 16384 - Below(2000);
        nLaserAngleStep = p1 ? 1400 + Below(400) : 1200 + Below(1000);
    }
    nLaserIndex = 0;
}

void CBossChikageForm3::SweepShot() {
    const SweepRow& row = kSweeps[nPhase];
    // The laser starts at rest and gains 0.4 per frame up to maxSpeed, reaching 14 in phase 0
    // after about 35 frames.
    g_pApp->objManager.AddObject(new CChikageRushLaser(328 + nLaserIndex, true, 19, fEmitX, fEmitY,
                                                       nLaserAngle, 8, 0.0f, 0.4f, row.maxSpeed),
                                 GROUP_ENEMY_BULLET);
    Play(20);
    LaserMuzzle(fEmitX, fEmitY, row.flashFade, false);
    nLaserIndex = (nLaserIndex + 1) % 7;
    fEmitX += fEmitStepX;
    fEmitY += fEmitStepY;
    nLaserAngle += nLaserAngleStep;
}

void CBossChikageForm3::SteerShot() {
    // 0.625 to 0.875 of a turn: a quarter-turn fan centred on straight up.
    const int angle = 40960 + static_cast<int>(Next() & 16383);
    g_pApp->objManager.AddObject(
        new CChikageSteerLaser(328 + nLaserIndex, true, 19, fX, fY - 20.0f, angle, 8, 8.0f, 10.0f, 40, 0.1f),
        GROUP_ENEMY_BULLET);
    Play(20);
    LaserMuzzle(fX, fY - 20.0f, 21, true);
    nLaserIndex = (nLaserIndex + 1) % 7;
}

void CBossChikageForm3::SteerBurst() {
    // All seven share start speed 4 and 120 aim frames; target speeds climb by 1.5 from 7 to 16.
    static constexpr struct {
        int angle, seq;
        float targetSpeed;
    } kBurst[7] = {{8192, 328, 7.0f},  {24576, 329, 8.5f},  {40960, 330, 10.0f}, {57344, 331, 11.5f},
                   {8192, 332, 13.0f}, {24576, 333, 14.5f}, {49152, 334, 16.0f}};
    for (const auto& b : kBurst)
        g_pApp->objManager.AddObject(
            new CChikageSteerLaser(b.seq, true, 19, fX, fY, b.angle, 8, 4.0f, b.targetSpeed, 120, 0.1f),
            GROUP_ENEMY_BULLET);
    Play(20);
    const float flashes[5][2] = {{0, -20}, {10, -10}, {-10, -10}, {10, 10}, {-10, 10}};
    for (const auto& o : flashes)
        AddEffect(new CParticle(fX + o[0], fY + o[1], 0, 0, 274, 21, 1.0f, 0.2f, 1.0f, true, 5));
    for (int i = 0; i < 15; ++i) {
        const float sx = fX + static_cast<float>(Below(21) - 10);
        const float sy = fY + static_cast<float>(Below(21) - 10);
        const float vx = static_cast<float>(Below(41) - 20) * 0.125f;
        const float vy = static_cast<float>(Below(21) - 10) * 0.125f;
        const int fade = 10 + Below(15);
        AddEffect(new CParticle(sx, sy, vx, vy, 166, fade, 1.0f, -0.02f, 1.0f, true, 5));
    }
}

void CBossChikageForm3::PhaseWork() {
    if (nPhase == 0 || nPhase == 1) {
        const SweepRow& row = kSweeps[nPhase];
        // (7 - 1) × 3 = 18 in phase 0, so the left sweep fires at 120, 123, up to 138.
        const int last = (row.shots - 1) * row.shotEvery;
        if (nTimer == 119) SweepSetUp(true);
        if (nTimer >= 120 && nTimer <= 120 + last && (nTimer - 120) % row.shotEvery == 0) SweepShot();
        if (nTimer == 169) SweepSetUp(false);
        if (nTimer >= 170 && nTimer <= 170 + last && (nTimer - 170) % row.shotEvery == 0) SweepShot();
        // Going back to 90 leaves 29 frames before the next set-up at 119, so later cycles skip
        // the opening delay.
        if (nTimer == row.restart) nTimer = 90;
    } else if (nPhase == 2) {
        // Phase 2's cycle is 531 frames; after the reset at 531 the next first shot comes 120
        // frames later.
        if (nTimer == 119) nLaserIndex = 0;
        for (int t : kSteerShots)
            if (nTimer == t) SteerShot();
        if (nTimer == 530) SteerBurst();
        if (nTimer == 531) nTimer = 0;
    }
}

void CBossChikageForm3::Update() {
    const int a = Atan2Angle(static_cast<int>(fTargetX - fX), static_cast<int>(fTargetY - fY));
    // Keeping 90% of the velocity and adding 10% of a 2-unit step toward the target settles the
    // speed near 2 per frame.
    fVelX = fVelX * 0.9f + CosAngle(a) * 2.0f * 0.1f;
    fVelY = fVelY * 0.9f + SinAngle(a) * 2.0f * 0.1f;
    fX += fVelX;
    fY += fVelY;
    // While dying the form drifts to (320, 120) and its timer and attacks stop.
    if (IsDying()) {
        fTargetX = 320.0f;
        fTargetY = 120.0f;
        UpdateDeath();
    } else {
        const float dx = fTargetX - fX, dy = fTargetY - fY;
        // Within 5 units (25 = 5²) of the target it picks a new one: x 160 to 479, y 30 to 149.
        if (dx * dx + dy * dy < 25.0f) {
            fTargetX = static_cast<float>(160 + Below(320));
            fTargetY = static_cast<float>(30 + Below(120));
        }
        ++nTimer;
        PhaseWork();
    }
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

CChikageRushLaser::CChikageRushLaser(int sequence, bool secondBlend, int nodes, float x, float y,
                                     int nodeAngle, int halfWidth, float speed, float accel, float maxSpeed)
    : CLaser(sequence, secondBlend, nodes, x, y, nodeAngle, halfWidth), fSpeed(speed), fAccel(accel),
      fMaxSpeed(maxSpeed) {
    fX = x;
    fY = y;
}

void CChikageRushLaser::Update() {
    if (fSpeed < fMaxSpeed) fSpeed += fAccel;
    fX += CosAngle(nNodeAngle) * fSpeed;
    fY += SinAngle(nNodeAngle) * fSpeed;
    LaserNodeStep(*this);
    Collide();
}

CChikageSteerLaser::CChikageSteerLaser(int sequence, bool secondBlend, int nodes, float x, float y,
                                       int nodeAngle, int halfWidth, float speed, float targetSpeed,
                                       int aimFrames, float blend)
    : CLaser(sequence, secondBlend, nodes, x, y, nodeAngle, halfWidth), fSpeed(speed),
      fTargetSpeed(targetSpeed), nAimFrames(aimFrames), fBlend(blend) {
    fX = x;
    fY = y;
    fVelX = CosAngle(nodeAngle) * speed;
    fVelY = SinAngle(nodeAngle) * speed;
}

void CChikageSteerLaser::Update() {
    // Aim follows the player only for nAimFrames frames; after that nAimAngle is frozen.
    if (nAimFrames > 0) {
        --nAimFrames;
        // Without a player the laser keeps its last aim.
        if (const CGameObj* player = GetPlayerObj())
            nAimAngle = Atan2Angle(static_cast<int>(player->fX - fX), static_cast<int>(player->fY - fY));
    }
    // With blend 0.1 each frame keeps 90% of the old velocity, so after 10 frames about 35% of the
    // launch velocity remains and speed converges on fTargetSpeed.
    fVelX = (1.0f - fBlend) * fVelX + fBlend * CosAngle(nAimAngle) * fTargetSpeed;
    fVelY = (1.0f - fBlend) * fVelY + fBlend * SinAngle(nAimAngle) * fTargetSpeed;
    fX += fVelX;
    fY += fVelY;
    LaserNodeStep(*this);
    Collide();
}
