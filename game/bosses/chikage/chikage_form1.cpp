// chikage's form 1, the spinning cross, and the anchor she follows meanwhile.
#include "game/bosses/chikage/chikage.h"
#include "game/bosses/chikage/chikage_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/bosses/common/boss_form.h"

using namespace chikage_shared;

namespace {

// An empty handle is left alone. Otherwise the gauge is vanished and released, so death and Vanish
// can both call this without touching it twice.
void VanishGauge(CHandle<CLifeGauge>& gauge) {
    if (!gauge.Get()) return;
    gauge->Vanish();
    gauge.Release();
}

} // namespace

// --- Form 1: the spinning cross ---

int CBossChikageForm1::SpinTarget(int phase) {
    // The table is indexed by phase; only 2, 4, 5, 6 and 7 occur. Any index outside 0-7 gives 0,
    // so the spin winds down.
    static constexpr int kTargets[8] = {480, 620, 1100, 700, 860, 2080, 2080, 5000};
    return phase >= 0 && phase < 8 ? kTargets[phase] : 0;
}

CBossChikageForm1::CBossChikageForm1(float x, float y) {
    fX = x;
    fY = y;
    nSeq = 273;
    bCollide = true;
    // The gauge's 2400 matches nHP's start, so SetValue(nHP) reads as a fraction of the full bar.
    AddKept(hGauge, new CLifeGauge(2400, 6.0f), GROUP_EFFECT);
    localCircles.bRotates = true;
    localCircles.circle[0] = {0.0f, 0.0f, 16.0f};
    // Slot 0 is the hub (radius 16). Each k from 1 to 5 adds four radius-12 circles at 24k px
    // along ±x and ±y, giving 21 circles in all.
    int n = 1;
    for (int k = 1; k <= 5; ++k) {
        const float d = 24.0f * static_cast<float>(k);
        localCircles.circle[n++] = {-d, 0.0f, 12.0f};
        localCircles.circle[n++] = {d, 0.0f, 12.0f};
        localCircles.circle[n++] = {0.0f, -d, 12.0f};
        localCircles.circle[n++] = {0.0f, d, 12.0f};
    }
    localCircles.nCount = n;
    g_pApp->BeginFormBonus();
}

CBossChikageForm1::~CBossChikageForm1() {
    hGauge.Release();
}

void CBossChikageForm1::FireArmBullet(float x, float y, int angle, float speed) {
    g_pApp->objManager.AddObject(new CBullet(x, y, angle, speed, 272, true, false), GROUP_ENEMY_BULLET);
    AddEffect(new CParticle(x, y, 0, 0, 274, 8, 1.0f, 0.1f, 1.0f, true, 5));
}

void CBossChikageForm1::SmokePuff() {
    const float x = fX + static_cast<float>(Below(261) - 130);
    const float y = fY + static_cast<float>(Below(261) - 130);
    const float vy = -static_cast<float>(5 + Below(11)) * 0.1f;
    const float scale = static_cast<float>(7 + Below(10)) * 0.1f;
    AddEffect(new CAnimEffect(x, y, 0.0f, vy, scale, 290));
}

// Arm i points at nAngle + 16384·i, a quarter turn of the 65536-unit circle apart. Its bullet
// heads one quarter turn further, a right angle ahead. For k = 3, the four bullets start 72 px out
// and any between-bullets start 84 px out.
void CBossChikageForm1::ArmSalvo(int k, float speed, bool between) {
    if (k == 1) Play(2);
    for (int i = 0; i < 4; ++i) {
        float px = 24.0f * static_cast<float>(k), py = 0.0f;
        RotatePoint2D(&px, &py, nAngle + 16384 * i);
        FireArmBullet(fX + px, fY + py, nAngle + 16384 * (i + 1), speed);
        if (between && k < 5) {
            float qx = 24.0f * static_cast<float>(k) + 12.0f, qy = 0.0f;
            RotatePoint2D(&qx, &qy, nAngle + 16384 * i + 1040);
            FireArmBullet(fX + qx, fY + qy, nAngle + 16384 * (i + 1) + 1040, 4.0f);
        }
    }
}

void CBossChikageForm1::DeathStep() {
    // OnHit sets nTimer to 0, so there are 120 frames of smoke, particles and sounds. Then 24
    // larger puffs burst and the cross kills itself.
    if (nTimer >= 120) {
        for (int i = 0; i < 24; ++i) {
            const float x = fX + static_cast<float>(Below(261) - 130);
            const float y = fY + static_cast<float>(Below(261) - 130);
            const float vx = static_cast<float>(Below(41) - 20) * 0.1f;
            const float vy = static_cast<float>(Below(41) - 20) * 0.1f;
            const float scale = static_cast<float>(20 + Below(15)) * 0.1f;
            AddEffect(new CAnimEffect(x, y, vx, vy, scale, 290));
        }
        Play(12, false);
        Kill();
        return;
    }
    SmokePuff();
    {
        const float x = fX + static_cast<float>(Below(261) - 130);
        const float y = fY + static_cast<float>(Below(261) - 130);
        const float vx = static_cast<float>(Below(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Below(41) - 20) * 0.2f;
        const int fade = 15 + Below(5);
        AddEffect(new CParticle(x, y, vx, vy, 167, fade, 1.5f, -0.05f, 0.95f, true, 5));
    }
    // The second Next() draw is taken only when the first fails its 1-in-16 test.
    if ((Next() & 15) == 0)
        Play(7, false);
    else if ((Next() & 15) == 0)
        Play(0, false);
    if (nTimer == 60)
        AddEffect(new CSpinParticle(fX, fY, 0, 0, 174, 60, 0.5f, 0.1f, 1.0f, 1, 4, true, 5, 255, 255, 255));
    if (nTimer == 70)
        AddEffect(new CSpinParticle(fX, fY, 0, 0, 174, 30, 0.5f, 0.2f, 1.0f, 1, 4, true, 5, 255, 255, 255));
    ++nTimer;
}

void CBossChikageForm1::Update() {
    // The last two angles are kept so Draw can leave a fading trail.
    nPrevAngle2 = nPrevAngle;
    nPrevAngle = nAngle;
    // Only the low 16 bits turn the cross; keeping the angle there stops a
    // long fight from overflowing it.
    nAngle = (nAngle + nSpin) & 0xffff;
    // Every target is a multiple of 10, and nSpin starts at 0 and moves by 10, so it lands on the
    // target exactly. For example, it reaches 1100 after 110 frames.
    const int target = SpinTarget(nPhase);
    if (nSpin < target)
        nSpin += 10;
    else if (nSpin > target)
        nSpin -= 10;
    fX += (320.0f - fX) * 0.2f;
    fY += (120.0f - fY) * 0.2f;

    switch (nPhase) {
    case 2:
    case 4: {
        int k = 0;
        // The timer cycles 0-17. k is taken before the increment, so odd timers 7, 9, …, 15 give
        // salvo steps 1-5. The initial -120, or -60 after a phase change, delays the first salvo.
        if (nTimer >= 7 && nTimer <= 15 && (nTimer & 1)) k = (nTimer - 5) / 2;
        if (++nTimer > 17) nTimer = 0;
        if (k > 0) ArmSalvo(k, 3.0f, false);
        break;
    }
    case 5:
    case 6: {
        // In the 11-frame cycle, timers 5-9 fire steps 1-5 on consecutive frames; phase 6 adds the
        // between-bullets.
        const int k = nTimer >= 5 && nTimer <= 9 ? nTimer - 4 : 0;
        if (++nTimer > 10) nTimer = 0;
        if (k > 0) ArmSalvo(k, 4.0f, nPhase == 6);
        if (nTimer == 3 || nTimer == 8) SmokePuff();
        break;
    }
    case 7:
        DeathStep();
        break;
    default:
        break;
    }

    // Dying clears bCollide, so the dead cross is no longer hit-tested.
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

void CBossChikageForm1::Draw() {
    CSpriteManager& sm = g_pApp->spriteManager;
    const struct {
        int angle;
        std::uint32_t colour;
    } bars[] = {{nPrevAngle2, 0x40ffffffu}, {nPrevAngle, 0x80ffffffu}, {nAngle, 0xffffffffu}};
    for (const auto& b : bars) {
        sm.DrawSpriteRotated(273, 2, 0, fX, fY, b.angle, false, b.colour);
        // Each bar is drawn again a quarter turn on, and the two make the cross.
        sm.DrawSpriteRotated(273, 2, 0, fX, fY, b.angle + 16384, false, b.colour);
    }
}

void CBossChikageForm1::OnHit(CGameObj& other) {
    // Only player shots do damage; other contacts are ignored.
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    CBossForm::HitSparks(other.fX, other.fY);
    nHP -= CBossForm::ShotDamage(other);
    // HP is clamped to 0. Phase 7 with nTimer 0 hands Update over to DeathStep.
    if (nHP <= 0) {
        nHP = 0;
        nPhase = 7;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        VanishGauge(hGauge);
        CBossForm::DeathRewards(fX, fY);
        return;
    }
    if (hGauge.Get()) hGauge->SetValue(nHP);
    // Each hit advances at most one phase. In phase 2, a hit from 1900 to 1000 goes only to phase
    // 4; the next hit, still below 1100, moves it to 5.
    int next = nPhase;
    if (nHP < 500 && nPhase == 5)
        next = 6;
    else if (nHP < 1100 && nPhase == 4)
        next = 5;
    else if (nHP < 1800 && nPhase == 2)
        next = 4;
    if (next == nPhase) return;
    nPhase = next;
    // -60 holds off the next salvo for 60 frames after the bullets are cleared.
    nTimer = -60;
    Play(3);
    CBossForm::PhaseChangeRing(fX, fY);
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    for (int i = 0; i < 8; ++i)
        SmokePuff();
}

void CBossChikageForm1::Vanish() {
    VanishGauge(hGauge);
    Kill();
}

// --- The anchor ---

CBossChikageAnchor::CBossChikageAnchor(float x, float y) {
    fX = x;
    fY = y;
}

CBossChikageAnchor::~CBossChikageAnchor() {
    hBody.Release();
}

void CBossChikageAnchor::Update() {
    // The anchor eases 1/15 of the way per frame toward (320, 80), 40 px above where the cross
    // settles.
    fX += (320.0f - fX) / 15.0f;
    fY += (80.0f - fY) / 15.0f;
    // The handle is released before Kill, so the anchor holds no stale reference after the cross
    // is gone.
    if (!Alive(hBody)) {
        hBody.Release();
        Kill();
    }
}

void CBossChikageAnchor::Vanish() {
    // The cross is vanished before the anchor dies, which also vanishes the cross's gauge.
    if (Alive(hBody)) static_cast<CGameObj*>(hBody.Get())->Vanish();
    hBody.Release();
    Kill();
}
