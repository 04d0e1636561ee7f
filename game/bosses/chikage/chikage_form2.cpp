// chikage's form 2: rings of turning emitters.
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/chikage/chikage_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

#include <cmath>
#include <numbers>

using namespace chikage_shared;

// --- Form 2: turning emitters ---

namespace {

BossFormSetup Form2Setup() {
    BossFormSetup s;
    s.nHP = 3000;
    s.nThreshold1 = 2000;
    s.nThreshold2 = 1000;
    s.bOnePhasePerHit = true;
    // The emitters live in GROUP_ENEMY, so listing that group clears them together with their
    // bullets.
    s.deathGroups = {GROUP_ENEMY_BULLET, GROUP_ENEMY}; // the emitters go with the bullets
    s.phaseGroups = {GROUP_ENEMY_BULLET, GROUP_ENEMY};
    s.nDeathFrames = 119;
    s.nPhaseTimer = 60; // the new ring comes a second after the change
    return s;
}

} // namespace

CBossChikageForm2::CBossChikageForm2(float x, float y) : CBossForm(x, y, Form2Setup()) {
    // The first ring is planted 120 frames after the form appears.
    nTimer = 120;
}

void CBossChikageForm2::PlantEmitters() {
    // Each emitter keeps this handle and kills itself once the form is no longer valid.
    CHandle<CObj> self = g_pApp->objManager.FindHandle(this);
    auto plant = [&](CChikageEmitter* e) {
        e->hOwner = self;
        g_pApp->objManager.AddObject(e, GROUP_ENEMY);
    };
    switch (nPhase) {
    case 0:
        for (int i = 0; i < 8; ++i)
            plant(new CChikageForkEmitter(fX, fY, 8192 * i, 200, 1.5f, 75, 60, 295 + i % 4));
        break;
    case 1:
        for (int i = 0; i < 12; ++i)
            plant(new CChikageWaveEmitter(fX, fY, 5461 * i, 200, 50, 1.6f, 0.6f, 295 + i % 4));
        break;
    case 2:
        for (int i = 0; i < 6; ++i) {
            // Each of the six directions, a sixth turn apart, gets two emitters: one turning +400
            // and one turning -700, so their patterns cross. Types run 304-309.
            plant(new CChikageRippleEmitter(fX, fY, 10922 * i, 400, 50, 1.8f, 0.4f, 304 + i));
            plant(new CChikageRippleEmitter(fX, fY, 10922 * i, -700, 50, 1.8f, 0.4f, 304 + i));
        }
        break;
    default:
        break;
    }
}

void CBossChikageForm2::Update() {
    // While dying, the form drifts more slowly (1/30 per frame) toward (320, 80) and skips
    // planting and collision.
    if (IsDying()) {
        fX += (320.0f - fX) / 30.0f;
        fY += (80.0f - fY) / 30.0f;
        UpdateDeath();
        return;
    }
    fX += (320.0f - fX) * 0.1f;
    fY += (160.0f - fY) * 0.1f;
    // The timer is decremented only while positive, so each countdown plants exactly once and then
    // stays at 0.
    if (nTimer > 0 && --nTimer == 0) PlantEmitters();
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

// --- Form 2's emitters ---

CChikageEmitter::CChikageEmitter(float x, float y, int dir, int dirStep, int bulletType)
    : nDir(dir), nDirStep(dirStep), nBulletType(bulletType) {
    fX = x;
    fY = y;
}

bool CChikageEmitter::OwnerGone() {
    // With an empty handle the emitter has no owner and never ends this way. It is killed only
    // when a set owner reports bValid false.
    if (!hOwner.Get() || hOwner->bValid) return false;
    hOwner.Release();
    Kill();
    return true;
}

CChikageRippleEmitter::CChikageRippleEmitter(float x, float y, int dir, int dirStep, int period,
                                             float baseSpeed, float speedAmp, int bulletType)
    : CChikageEmitter(x, y, dir, dirStep, bulletType), nPeriod(period), fBaseSpeed(baseSpeed),
      fSpeedAmp(speedAmp) {}

void CChikageRippleEmitter::Step(int fireEvery, bool absolute) {
    if (OwnerGone()) return;
    // The direction is only ever used as a 16-bit angle; kept there so an
    // endless phase cannot overflow it.
    nDir = (nDir + nDirStep) & 0xffff;
    ++nCount;
    // A non-positive period would make the modulo below divide by zero.
    if (nPeriod <= 0) return;
    if (nCount % nPeriod == 0) Play(21);
    if (nCount % fireEvery != 0) return;
    // The cosine runs over one period. With period 50, count 75 is halfway through (75 % 50 = 25),
    // so c = -1: a ripple emitter fires at 1.8 + 0.4 = 2.2, while a wave emitter at count 25 fires
    // at 1.6 - 0.6 = 1.0.
    const double c = std::cos(2.0 * std::numbers::pi * static_cast<double>(nCount % nPeriod) /
                              static_cast<double>(nPeriod));
    const float speed = fBaseSpeed + fSpeedAmp * static_cast<float>(absolute ? std::fabs(c) : c);
    FireBullet(nBulletType, fX, fY, nDir, speed, 0);
}

void CChikageRippleEmitter::Update() {
    Step(3, true);
}

void CChikageWaveEmitter::Update() {
    Step(5, false);
}

CChikageForkEmitter::CChikageForkEmitter(float x, float y, int dir, int dirStep, float speed, int life,
                                         int forkAt, int bulletType)
    : CChikageEmitter(x, y, dir, dirStep, bulletType), fSpeed(speed), nLife(life), nForkAt(forkAt) {}

void CChikageForkEmitter::Update() {
    if (OwnerGone()) return;
    nDir = (nDir + nDirStep) & 0xffff;
    ++nCount;
    // The successor starts at the current direction, turning the opposite way with its count back
    // at 0. A positive step gives life and fork 10 shorter (65 and 50). The next successor gets
    // +10, back to 75 and 60, so the chain alternates while the owner lives.
    if (nCount == nForkAt) {
        Play(21);
        const int change = nDirStep > 0 ? -10 : 10;
        auto* next = new CChikageForkEmitter(fX, fY, nDir, -nDirStep, fSpeed, nLife + change,
                                             nForkAt + change, nBulletType);
        // The successor shares the owner, so removing the form ends the whole chain.
        next->hOwner = hOwner;
        g_pApp->objManager.AddObject(next, GROUP_ENEMY);
    }
    if (nCount == nLife) Kill();
    if (nCount % 4 == 0) FireBullet(nBulletType, fX, fY, nDir, fSpeed, 0);
}
