// chikage: her character, her four forms and the objects they fire.
#include "game/bosses/chikage/chikage.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

#include <cmath>
#include <numbers>

namespace {

int Below(unsigned n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

std::uint32_t Next() {
    return g_pApp->random.Next();
}

void Play(int id, bool force = true) {
    g_pApp->soundManager.RequestPlay(id, force);
}

void AddEffect(CObj* o) {
    g_pApp->objManager.AddObject(o, GROUP_EFFECT);
}

template <class T> bool Alive(const CHandle<T>& h) {
    return h.Get() && h.Get()->bValid;
}

// Puts a new object into a group and keeps a counted handle to it.
template <class H, class T> void AddKept(H& handle, T* object, int group) {
    CHandle<T> h(object);
    g_pApp->objManager.AddHandle(h, group);
    handle = h;
}

int ShotDamage(CGameObj& shot) {
    auto* s = dynamic_cast<CPlayerShot*>(&shot);
    return s ? s->GetDamage() : 0;
}

// Three sparks thrown down around a player shot that hit a form.
void FormHitSparks(const CGameObj& shot) {
    for (int i = 0; i < 3; ++i) {
        const float x = shot.fX + static_cast<float>(Below(21) - 10);
        const float y = shot.fY + static_cast<float>(Below(13) - 6);
        const float vx = static_cast<float>(Below(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Below(18) + 2) * 0.2f;
        const int fade = 15 + Below(5);
        AddEffect(new CParticle(x, y, vx, vy, 167, fade, 1.5f, -0.05f, 0.95f, true, 5));
    }
}

// Sparks around an object that shields shots without taking damage.
void ShieldSparks(const CGameObj& o, int count) {
    for (int i = 0; i < count; ++i) {
        const float x = o.fX + static_cast<float>(Below(33) - 16);
        const float y = o.fY + static_cast<float>(Below(33) - 16);
        const float vx = static_cast<float>(Below(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Below(30) - 10) * 0.2f;
        const int fade = 15 + Below(5);
        AddEffect(new CParticle(x, y, vx, vy, 163, fade, 1.0f, -0.05f, 0.95f, true, 5));
    }
}

// The ring a form shows when it changes phase.
void PhaseRing(float x, float y) {
    AddEffect(new CSpinParticle(x, y, 0, 0, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4, 255, 255, 255));
}

void ExplosionBurst(float x, float y) {
    auto* b = new CExplosionBurst;
    b->fX = x;
    b->fY = y;
    b->fScaleX = b->fScaleY = 1.0f;
    b->fScale = 0.2f;
    b->fTargetScale = 2.0f + static_cast<float>(Below(10)) * 0.1f;
    b->nTiltA = static_cast<int>(Next() % 30000) - 15000;
    b->nTiltB = Below(30000) - 15000;
    b->nAlpha = 255;
    AddEffect(b);
}

// The bursts and the sound of the common death sequence at a dying frame.
void DeathBurstStep(int timer, float x, float y) {
    if (timer == 5 || timer == 15 || timer == 25 || timer == 30 || timer == 35) ExplosionBurst(x, y);
    if (timer == 15) Play(3);
}

void VanishGauge(CHandle<CLifeGauge>& gauge) {
    if (!gauge.Get()) return;
    gauge->Vanish();
    gauge.Release();
}

// What every form gives at its killing hit.
void DeathRewards(float x, float y) {
    SpawnBossMedals(x, y, g_pApp->GetFormBonusMedals());
    g_pApp->AwardOneUp();
}

bool OutsideField(float x, float y, float mx, float my) {
    const App& a = *g_pApp;
    return x < static_cast<float>(a.nFieldLeft) - mx || x >= static_cast<float>(a.nFieldRight) + mx ||
           y < static_cast<float>(a.nFieldTop) - my || y >= static_cast<float>(a.nFieldBottom) + my;
}

// Four break-up sparks flying apart at random.
void ScatterSparks(float x, float y, int count, float scale, float step) {
    for (int i = 0; i < count; ++i) {
        const float vx = static_cast<float>(Below(21) - 10) / 3.0f;
        const float vy = static_cast<float>(Below(21) - 10) / 3.0f;
        SpawnBreakSpark(x, y, vx, vy, scale, step);
    }
}

// --- Character scripts ---

constexpr ScriptWord kIdle[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
constexpr ScriptWord kApproach[] = {OP_LOOP, 120,         OP_COMMAND0, 12, OP_WAIT,
                                    1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
constexpr ScriptWord kShortDescent[] = {OP_LOOP, 64,          OP_COMMAND0, 13, OP_WAIT,
                                        1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
constexpr ScriptWord kLongDescent[] = {OP_LOOP, 600,         OP_COMMAND0, 13, OP_WAIT,
                                       1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
constexpr ScriptWord kForm1[] = {OP_COMMAND0, 100,         OP_WAIT,     120,   OP_COMMAND0, 1,
                                 OP_COMMAND0, 11,          OP_COMMAND0, 101,   OP_LOOP,     0,
                                 OP_COMMAND0, 102,         OP_WAIT,     1,     OP_LOOP_END, OP_COMMAND0,
                                 10,          OP_COMMAND0, 16,          OP_END};
constexpr ScriptWord kForm23[] = {OP_COMMAND0, 100,         OP_WAIT,     120,         OP_COMMAND0, 1,
                                  OP_COMMAND0, 2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,
                                  OP_LOOP,     0,           OP_COMMAND0, 102,         OP_WAIT,     1,
                                  OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 16,          OP_END};
constexpr ScriptWord kForm4[] = {OP_COMMAND0, 100,         OP_WAIT,     120,         OP_COMMAND0, 1,
                                 OP_COMMAND0, 2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,
                                 OP_LOOP,     0,           OP_COMMAND0, 102,         OP_WAIT,     1,
                                 OP_LOOP_END, OP_COMMAND0, 3,           OP_COMMAND0, 4,           OP_COMMAND0,
                                 10,          OP_COMMAND0, 16,          OP_END};
constexpr ScriptWord kFadeOut[] = {OP_LOOP, 0, OP_COMMAND0, 17, OP_WAIT, 1, OP_LOOP_END, OP_END};

} // namespace

// --- CBossChikage ---

CBossChikage::CBossChikage() : CBoss(50) {
    nAuraSeq = 163;
    bAuraReplace = false;
    SetState(1);
}

CBossChikage::~CBossChikage() {
    hCircle.Release();
    hAura.Release();
    hForm.Release();
}

void CBossChikage::Draw() {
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
        if (!IsIdle()) return;
        nSeq = 50;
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
        StartState(1, kIdle);
        break;
    case 11:
        bCollide = false;
        nAlpha = 255;
        StartState(11, kFadeOut);
        break;
    default:
        break;
    }
}

CGameObj* CBossChikage::MakeTitle() {
    if (nMode < 5 || nMode > 8) return nullptr;
    return new CAttackName(53 + nMode - 5, false);
}

CGameObj* CBossChikage::MakeForm(float x, float y) {
    switch (nMode) {
    case 5: {
        // The cross goes into the group first, so it moves before the anchor
        // that watches it.
        auto* anchor = new CBossChikageAnchor(x, y);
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
        if (!Alive(hCircle)) {
            hCircle.Release();
            AddKept(hCircle, new CBossCircle(0.0f, 0.0f, 3, g_pApp->objManager.FindHandle(this)),
                    GROUP_EFFECT);
        }
        break;
    case 3:
        if (Alive(hAura)) {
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
        return CBoss::Command(id, a, b);
    }
    return true;
}

// --- Form 1: the spinning cross ---

int CBossChikageForm1::SpinTarget(int phase) {
    static constexpr int kTargets[8] = {480, 620, 1100, 700, 860, 2080, 2080, 5000};
    return phase >= 0 && phase < 8 ? kTargets[phase] : 0;
}

CBossChikageForm1::CBossChikageForm1(float x, float y) {
    fX = x;
    fY = y;
    nSeq = 273;
    bCollide = true;
    AddKept(hGauge, new CLifeGauge(2400, 6.0f), GROUP_EFFECT);
    localCircles.bRotates = true;
    localCircles.circle[0] = {0.0f, 0.0f, 16.0f};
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
    nPrevAngle2 = nPrevAngle;
    nPrevAngle = nAngle;
    // Only the low 16 bits turn the cross; keeping the angle there stops a
    // long fight from overflowing it.
    nAngle = (nAngle + nSpin) & 0xffff;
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
        if (nTimer >= 7 && nTimer <= 15 && (nTimer & 1)) k = (nTimer - 5) / 2;
        if (++nTimer > 17) nTimer = 0;
        if (k > 0) ArmSalvo(k, 3.0f, false);
        break;
    }
    case 5:
    case 6: {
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
        sm.DrawSpriteRotated(273, 2, 0, fX, fY, b.angle + 16384, false, b.colour);
    }
}

void CBossChikageForm1::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    FormHitSparks(other);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        nHP = 0;
        nPhase = 7;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        VanishGauge(hGauge);
        DeathRewards(fX, fY);
        return;
    }
    if (hGauge.Get()) hGauge->SetValue(nHP);
    int next = nPhase;
    if (nHP < 500 && nPhase == 5)
        next = 6;
    else if (nHP < 1100 && nPhase == 4)
        next = 5;
    else if (nHP < 1800 && nPhase == 2)
        next = 4;
    if (next == nPhase) return;
    nPhase = next;
    nTimer = -60;
    Play(3);
    AddEffect(new CSpinParticle(fX, fY, 0, 0, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4, 255, 255, 255));
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    for (int i = 0; i < 8; ++i)
        SmokePuff();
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
    fX += (320.0f - fX) / 15.0f;
    fY += (80.0f - fY) / 15.0f;
    if (!Alive(hBody)) {
        hBody.Release();
        Kill();
    }
}

// --- Form 2: turning emitters ---

CBossChikageForm2::CBossChikageForm2(float x, float y) {
    fX = x;
    fY = y;
    bCollide = true;
    AddKept(hGauge, new CLifeGauge(3000, 6.0f), GROUP_EFFECT);
    localCircles.nCount = 1;
    localCircles.circle[0] = {0.0f, 0.0f, 16.0f};
    g_pApp->BeginFormBonus();
}

CBossChikageForm2::~CBossChikageForm2() {
    hGauge.Release();
}

void CBossChikageForm2::PlantEmitters() {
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
            plant(new CChikageRippleEmitter(fX, fY, 10922 * i, 400, 50, 1.8f, 0.4f, 304 + i));
            plant(new CChikageRippleEmitter(fX, fY, 10922 * i, -700, 50, 1.8f, 0.4f, 304 + i));
        }
        break;
    default:
        break;
    }
}

void CBossChikageForm2::Update() {
    if (nPhase == 10) {
        fX += (320.0f - fX) / 30.0f;
        fY += (80.0f - fY) / 30.0f;
    } else {
        fX += (320.0f - fX) * 0.1f;
        fY += (160.0f - fY) * 0.1f;
    }
    if (nPhase >= 0 && nPhase <= 2 && nTimer > 0) {
        if (--nTimer == 0) PlantEmitters();
    }
    if (nPhase == 10) {
        ++nTimer;
        DeathBurstStep(nTimer, fX, fY);
        if (nTimer == 120) Kill();
    }
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

void CBossChikageForm2::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    FormHitSparks(other);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        nHP = 0;
        Play(7);
        nPhase = 10;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        g_pApp->EraseGroup(GROUP_ENEMY);
        VanishGauge(hGauge);
        DeathRewards(fX, fY);
        return;
    }
    if (hGauge.Get()) hGauge->SetValue(nHP);
    int next = nPhase;
    if (nHP < 2000 && nPhase == 0)
        next = 1;
    else if (nHP < 1000 && nPhase == 1)
        next = 2;
    if (next == nPhase) return;
    nPhase = next;
    nTimer = 60;
    Play(3);
    PhaseRing(fX, fY);
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    g_pApp->EraseGroup(GROUP_ENEMY);
}

// --- Form 2's emitters ---

CChikageEmitter::CChikageEmitter(float x, float y, int dir, int dirStep, int bulletType)
    : nDir(dir), nDirStep(dirStep), nBulletType(bulletType) {
    fX = x;
    fY = y;
}

bool CChikageEmitter::OwnerGone() {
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
    if (nPeriod <= 0) return;
    if (nCount % nPeriod == 0) Play(21);
    if (nCount % fireEvery != 0) return;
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
    if (nCount == nForkAt) {
        Play(21);
        const int change = nDirStep > 0 ? -10 : 10;
        auto* next = new CChikageForkEmitter(fX, fY, nDir, -nDirStep, fSpeed, nLife + change,
                                             nForkAt + change, nBulletType);
        next->hOwner = hOwner;
        g_pApp->objManager.AddObject(next, GROUP_ENEMY);
    }
    if (nCount == nLife) Kill();
    if (nCount % 4 == 0) FireBullet(nBulletType, fX, fY, nDir, fSpeed, 0);
}

// --- Form 3: wandering lasers ---

namespace {

// The head moves to the laser's position: the ring takes a new node there,
// its edges across the chain's direction, and the circles follow.
void LaserNodeStep(CLaser& l) {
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
    const float ox = CosAngle(nf.nDir - 16384) * l.fHalfWidth;
    const float oy = SinAngle(nf.nDir - 16384) * l.fHalfWidth;
    nf.fAX = l.fX + ox;
    nf.fAY = l.fY + oy;
    nf.fBX = l.fX - ox;
    nf.fBY = l.fY - oy;
    const CHitCircle mid{(nh.fX + nf.fX) * 0.5f, (nh.fY + nf.fY) * 0.5f, l.fHalfWidth};
    CHitCircle* c = l.hitCircles.circle;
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
    const CLaserNode& oldest = l.nodes[m];
    if (OutsideField(oldest.fX, oldest.fY, 200.0f, 200.0f)) l.Kill();
}

// The flash and the five sparks at a laser's mouth; sparks fall (down) or
// rise.
void LaserMuzzle(float x, float y, int flashFade, bool down) {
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

struct SweepRow {
    int shotEvery;  // frames between shots
    int shots;      // per sweep
    int divisor;    // d
    float maxSpeed; // M
    int flashFade;  // 30: alpha 263 falling 8; 21: 267 falling 12
    int restart;    // timer set to 90 here
};
constexpr SweepRow kSweeps[2] = {{3, 7, 6, 14.0f, 30, 189}, {2, 14, 13, 12.0f, 21, 197}};

constexpr int kSteerShots[] = {120, 150, 180, 210, 240, 270, 300, 330, 350, 370, 390, 410, 430, 450};

} // namespace

CBossChikageForm3::CBossChikageForm3(float x, float y) {
    fX = x;
    fY = y;
    bCollide = true;
    AddKept(hGauge, new CLifeGauge(1850, 6.0f), GROUP_EFFECT);
    localCircles.nCount = 1;
    localCircles.circle[0] = {0.0f, 0.0f, 16.0f};
    g_pApp->BeginFormBonus();
}

CBossChikageForm3::~CBossChikageForm3() {
    hGauge.Release();
}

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
    const int angle = 40960 + static_cast<int>(Next() & 16383);
    g_pApp->objManager.AddObject(
        new CChikageSteerLaser(328 + nLaserIndex, true, 19, fX, fY - 20.0f, angle, 8, 8.0f, 10.0f, 40, 0.1f),
        GROUP_ENEMY_BULLET);
    Play(20);
    LaserMuzzle(fX, fY - 20.0f, 21, true);
    nLaserIndex = (nLaserIndex + 1) % 7;
}

void CBossChikageForm3::SteerBurst() {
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
        const int last = (row.shots - 1) * row.shotEvery;
        if (nTimer == 119) SweepSetUp(true);
        if (nTimer >= 120 && nTimer <= 120 + last && (nTimer - 120) % row.shotEvery == 0) SweepShot();
        if (nTimer == 169) SweepSetUp(false);
        if (nTimer >= 170 && nTimer <= 170 + last && (nTimer - 170) % row.shotEvery == 0) SweepShot();
        if (nTimer == row.restart) nTimer = 90;
    } else if (nPhase == 2) {
        if (nTimer == 119) nLaserIndex = 0;
        for (int t : kSteerShots)
            if (nTimer == t) SteerShot();
        if (nTimer == 530) SteerBurst();
        if (nTimer == 531) nTimer = 0;
    } else if (nPhase == 10) {
        DeathBurstStep(nTimer, fX, fY);
        if (nTimer > 80) Kill();
    }
}

void CBossChikageForm3::Update() {
    const int a = Atan2Angle(static_cast<int>(fTargetX - fX), static_cast<int>(fTargetY - fY));
    fVelX = fVelX * 0.9f + CosAngle(a) * 2.0f * 0.1f;
    fVelY = fVelY * 0.9f + SinAngle(a) * 2.0f * 0.1f;
    fX += fVelX;
    fY += fVelY;
    if (nPhase == 10) {
        fTargetX = 320.0f;
        fTargetY = 120.0f;
    } else {
        const float dx = fTargetX - fX, dy = fTargetY - fY;
        if (dx * dx + dy * dy < 25.0f) {
            fTargetX = static_cast<float>(160 + Below(320));
            fTargetY = static_cast<float>(30 + Below(120));
        }
    }
    ++nTimer;
    PhaseWork();
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

void CBossChikageForm3::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    FormHitSparks(other);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        nHP = 0;
        Play(7);
        nPhase = 10;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        VanishGauge(hGauge);
        DeathRewards(fX, fY);
        return;
    }
    if (hGauge.Get()) hGauge->SetValue(nHP);
    bool changed = false;
    if (nHP < 1250 && nPhase == 0) {
        nPhase = 1;
        nTimer = 0;
        changed = true;
    }
    if (nHP < 800 && nPhase == 1) {
        nPhase = 2;
        nTimer = 0;
        changed = true;
    }
    if (!changed) return;
    Play(3);
    PhaseRing(fX, fY);
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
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
    if (nAimFrames > 0) {
        --nAimFrames;
        // Without a player the laser keeps its last aim.
        if (const CGameObj* player = GetPlayerObj())
            nAimAngle = Atan2Angle(static_cast<int>(player->fX - fX), static_cast<int>(player->fY - fY));
    }
    fVelX = (1.0f - fBlend) * fVelX + fBlend * CosAngle(nAimAngle) * fTargetSpeed;
    fVelY = (1.0f - fBlend) * fVelY + fBlend * SinAngle(nAimAngle) * fTargetSpeed;
    fX += fVelX;
    fY += fVelY;
    LaserNodeStep(*this);
    Collide();
}

// --- Form 4: seed volleys ---

namespace {

#define CHIKAGE_HOP OP_LOOP, 50, OP_COMMAND0, 13, OP_WAIT, 1, OP_LOOP_END
#define CHIKAGE_CMD(n) OP_COMMAND0, n

constexpr ScriptWord kForm4Phase0[] = {
    OP_WAIT,     60,          OP_LOOP,         0,           CHIKAGE_CMD(10),  CHIKAGE_HOP, CHIKAGE_CMD(100),
    OP_WAIT,     30,          OP_LOOP,         2,           CHIKAGE_CMD(10),  CHIKAGE_HOP, OP_WAIT,
    50,          OP_LOOP_END, CHIKAGE_CMD(10), CHIKAGE_HOP, CHIKAGE_CMD(101), OP_WAIT,     30,
    OP_LOOP,     2,           CHIKAGE_CMD(10), CHIKAGE_HOP, OP_WAIT,          50,          OP_LOOP_END,
    OP_LOOP_END, OP_END};
constexpr ScriptWord kForm4Phase1[] = {
    OP_WAIT,     60,          OP_LOOP,         0,           CHIKAGE_CMD(10),  CHIKAGE_HOP, CHIKAGE_CMD(200),
    OP_WAIT,     30,          OP_LOOP,         2,           CHIKAGE_CMD(10),  CHIKAGE_HOP, OP_WAIT,
    20,          OP_LOOP_END, CHIKAGE_CMD(10), CHIKAGE_HOP, CHIKAGE_CMD(201), OP_WAIT,     30,
    OP_LOOP,     2,           CHIKAGE_CMD(10), CHIKAGE_HOP, OP_WAIT,          20,          OP_LOOP_END,
    OP_LOOP_END, OP_END};
constexpr ScriptWord kForm4Phase2[] = {OP_WAIT,
                                       60,
                                       OP_LOOP,
                                       0,
                                       OP_LOOP,
                                       4,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(300),
                                       OP_WAIT,
                                       20,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       25,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(301),
                                       OP_WAIT,
                                       20,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       20,
                                       OP_LOOP_END,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       70,
                                       CHIKAGE_CMD(300),
                                       CHIKAGE_CMD(301),
                                       OP_WAIT,
                                       20,
                                       CHIKAGE_CMD(10),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       120,
                                       OP_LOOP_END,
                                       OP_END};
constexpr ScriptWord kForm4Phase3[] = {OP_WAIT,
                                       60,
                                       OP_LOOP,
                                       0,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(400),
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(12),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       90,
                                       CHIKAGE_CMD(14),
                                       OP_WAIT,
                                       70,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       CHIKAGE_CMD(401),
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(11),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       30,
                                       CHIKAGE_CMD(12),
                                       CHIKAGE_HOP,
                                       OP_WAIT,
                                       90,
                                       CHIKAGE_CMD(14),
                                       OP_WAIT,
                                       70,
                                       OP_LOOP_END,
                                       OP_END};

#undef CHIKAGE_HOP
#undef CHIKAGE_CMD

constexpr const ScriptWord* kForm4Scripts[4] = {kForm4Phase0, kForm4Phase1, kForm4Phase2, kForm4Phase3};

} // namespace

CBossChikageForm4::CBossChikageForm4(float x, float y) {
    fX = x;
    fY = y;
    bCollide = true;
    Command(0, 0, 0);
    AddKept(hGauge, new CLifeGauge(3700, 6.0f), GROUP_EFFECT);
    localCircles.nCount = 1;
    localCircles.circle[0] = {0.0f, 0.0f, 14.0f};
    g_pApp->BeginFormBonus();
}

CBossChikageForm4::~CBossChikageForm4() {
    hGauge.Release();
}

void CBossChikageForm4::Update() {
    if (nPhase == 4) {
        ++nTimer;
        DeathBurstStep(nTimer, fX, fY);
        if (nTimer > 100) Kill();
        return;
    }
    RunScript();
    if (bCollide) {
        UpdateHitCirclesFrom(localCircles);
        Collide();
    }
}

bool CBossChikageForm4::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
    case 1:
    case 2:
    case 3:
        pScript = kForm4Scripts[id];
        nStackPos = 0;
        nWait = 0;
        break;
    case 10:
    case 11:
    case 12: {
        fFromX = fX;
        fFromY = fY;
        // Without a player the hop stays about the form's own x.
        const CGameObj* player = GetPlayerObj();
        const float px = player ? player->fX : fX;
        fToX = px + static_cast<float>(Below(201) - 100);
        const float left = static_cast<float>(g_pApp->nFieldLeft) + 20.0f;
        const float right = static_cast<float>(g_pApp->nFieldRight) - 20.0f;
        if (fToX < left)
            fToX = left;
        else if (fToX > right)
            fToX = right;
        if (id == 10)
            fToY = static_cast<float>(20 + Below(40));
        else if (id == 11)
            fToY = static_cast<float>(20 + Below(25));
        else
            fToY = static_cast<float>(5 + Below(15));
        fMoveT = 0.0f;
        break;
    }
    case 13: {
        fMoveT += 0.02f;
        if (fMoveT > 1.0f) fMoveT = 1.0f;
        const float f = (CosAngle(static_cast<int>(fMoveT * 32768.0f + 32768.0f)) + 1.0f) * 0.5f;
        fX = fFromX + f * (fToX - fFromX);
        fY = fFromY + f * (fToY - fFromY);
        break;
    }
    case 14:
        Play(28);
        break;
    case 100:
    case 101:
    case 200:
    case 201:
    case 300:
    case 301:
    case 400:
    case 401:
        ThrowSeed(id);
        break;
    default:
        break;
    }
    return true;
}

void CBossChikageForm4::ThrowSeed(int id) {
    Play(16);
    if (id == 300 || id == 301) {
        int colour;
        do
            colour = Below(7);
        while (colour == nColour);
        nColour = colour;
    }
    int kind = 0, hold = 15, seq = 312;
    int baseX = 100, rangeX = 200, baseY = 100, rangeY = 120;
    switch (id) {
    case 100:
        kind = 0;
        hold = 30;
        seq = 312;
        break;
    case 101:
        kind = 1;
        hold = 30;
        seq = 314;
        break;
    case 200:
        kind = 2;
        seq = 312;
        break;
    case 201:
        kind = 3;
        seq = 315;
        break;
    case 300:
    case 301:
        kind = id == 300 ? 4 : 5;
        seq = 312 + nColour;
        baseX = 50;
        rangeX = 300;
        baseY = 120;
        rangeY = 120;
        break;
    default: // 400, 401
        kind = id == 400 ? 6 : 7;
        seq = 320;
        baseX = 160;
        rangeX = 80;
        baseY = 210;
        rangeY = 80;
        break;
    }
    const float ty = static_cast<float>(g_pApp->nFieldTop + baseY + Below(static_cast<unsigned>(rangeY)));
    const float tx = static_cast<float>(g_pApp->nFieldLeft + baseX + Below(static_cast<unsigned>(rangeX)));
    g_pApp->objManager.AddObject(new CChikageSeedBullet(kind, seq, fX, fY, tx, ty, hold), GROUP_ENEMY_BULLET);
}

void CBossChikageForm4::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    FormHitSparks(other);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        nHP = 0;
        Play(7);
        nPhase = 4;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        g_pApp->EraseGroup(GROUP_ENEMY);
        VanishGauge(hGauge);
        DeathRewards(fX, fY);
        return;
    }
    if (hGauge.Get()) hGauge->SetValue(nHP);
    int next = nPhase;
    if (nHP < 3150 && nPhase == 0)
        next = 1;
    else if (nHP < 2400 && nPhase == 1)
        next = 2;
    else if (nHP < 1000 && nPhase == 2)
        next = 3;
    if (next == nPhase) return;
    nPhase = next;
    Command(next, 0, 0);
    Play(3);
    PhaseRing(fX, fY);
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
}

// --- Form 4's bullets ---

CChikageSeedBullet::CChikageSeedBullet(int kind, int firstSeq, float x, float y, float targetX, float targetY,
                                       int hold)
    : fTargetX(targetX), fTargetY(targetY), nKind(kind), nHold(hold), nBulletSeq1(firstSeq) {
    fX = x;
    fY = y;
    nAngle = static_cast<int>(Next() & 0xffff);
    nSeq = 252;
    bCollide = false;
    // The colours run 312-318 round; 320 is one colour for all three pens.
    // Any other first colour is used for all three too.
    if (firstSeq >= 312 && firstSeq <= 318) {
        nBulletSeq2 = 312 + (firstSeq - 312 + 1) % 7;
        nBulletSeq3 = 312 + (firstSeq - 312 + 2) % 7;
    } else {
        nBulletSeq2 = nBulletSeq3 = firstSeq;
    }
}

void CChikageSeedBullet::Burst() {
    CObjManager& om = g_pApp->objManager;
    const int turn = (nKind & 1) ? -1 : 1;
    const int seqs[3] = {nBulletSeq1, nBulletSeq2, nBulletSeq3};
    auto pen = [&](int trail, int i, int radiusPerTurn, int angle, float speed) {
        om.AddObject(new CChikageSpiralPen(trail, seqs[i], fX, fY, 20, radiusPerTurn, angle, turn, speed),
                     GROUP_ENEMY_BULLET);
    };
    switch (nKind) {
    case 0:
    case 1: {
        const int m = static_cast<int>(Next() & 32767);
        pen(0, 0, 150, m, 13.0f);
        pen(0, 1, 150, m + 32768, 13.0f);
        break;
    }
    case 2:
    case 3: {
        const int m = static_cast<int>(Next() % 21845);
        for (int i = 0; i < 3; ++i)
            pen(0, i, 180, m + 21845 * i, 13.0f);
        break;
    }
    case 4:
    case 5: {
        const int angle = static_cast<int>(Next() & 65535);
        const int radiusPerTurn = 70 + Below(20);
        pen(0, 0, radiusPerTurn, angle, 18.0f);
        break;
    }
    case 6:
    case 7: {
        const int m = Below(21845);
        for (int i = 0; i < 3; ++i)
            pen(1, i, 200, m + 21845 * i, 13.0f);
        break;
    }
    default:
        break;
    }
}

void CChikageSeedBullet::Update() {
    fX += (fTargetX - fX) * 0.05f;
    fY += (fTargetY - fY) * 0.05f;
    nAngle += 3000;
    ++nAge;
    if (nAge >= nHold) {
        Burst();
        Play((nKind & 1) ? 26 : 27);
        AddEffect(
            new CSpinParticle(fX, fY, 0, 0, 252, 30, 1.0f, 0.1f, 1.0f, nAngle, 3000, true, 5, 255, 255, 255));
        Kill();
        return;
    }
    if (OutsideField(fX, fY, 30.0f, 30.0f)) Kill();
}

void CChikageSeedBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotated(nSeq, 5, nFrame, fX, fY, nAngle, true, 0xffffffffu);
}

void CChikageSeedBullet::Erase() {
    BulletErase(*this);
}

void CChikageSeedBullet::Vanish() {
    ScatterSparks(fX, fY, 4, 1.5f, -0.04f);
    Kill();
}

CChikageSpiralPen::CChikageSpiralPen(int trailKind, int bulletSeq, float centreX, float centreY,
                                     int startRadius, int radiusPerTurn, int angle, int turn, float speed)
    : nTrailKind(trailKind), nBulletSeq(bulletSeq), fCentreX(centreX), fCentreY(centreY),
      fRadius(static_cast<float>(startRadius)), nSpiralAngle(angle), nTurn(turn),
      fRadiusPerTurn(static_cast<float>(radiusPerTurn)), fSpeed(speed) {
    nAngle = static_cast<int>(Next() & 0xffff);
    nSeq = 0;
    bCollide = true;
    nProgress = static_cast<int>(static_cast<float>(startRadius) / fRadiusPerTurn * 65536.0f);
    fX = centreX + CosAngle(angle) * fRadius;
    fY = centreY + SinAngle(angle) * fRadius;
}

void CChikageSpiralPen::Update() {
    const int a = static_cast<int>(fSpeed * 65536.0f / (fRadius * 2.0f * std::numbers::pi_v<float>));
    nSpiralAngle += a * nTurn;
    nProgress += a;
    fRadius = static_cast<float>(nProgress) / 65536.0f * fRadiusPerTurn;
    fX = fCentreX + CosAngle(nSpiralAngle) * fRadius;
    fY = fCentreY + SinAngle(nSpiralAngle) * fRadius;
    const int d = nSpiralAngle - nTurn * 16384;
    if (nTrailKind == 1)
        g_pApp->objManager.AddObject(new CChikageDriftBullet(fX, fY, d, nBulletSeq), GROUP_ENEMY_BULLET);
    else
        g_pApp->objManager.AddObject(new CChikageMineBullet(fX, fY, d, nBulletSeq), GROUP_ENEMY_BULLET);
    if (OutsideField(fX, fY, 300.0f, 300.0f)) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CChikageSpiralPen::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    ShieldSparks(*this, 2);
}

void CChikageSpiralPen::Erase() {
    BulletErase(*this);
}

void CChikageSpiralPen::Vanish() {
    ScatterSparks(fX, fY, 3, 1.0f, -0.025f);
    Kill();
}

namespace {

// Field margins of a trail bullet: the first element of its sequence.
void TrailMargins(int seq, std::int32_t& mx, std::int32_t& my) {
    const CSpriteElement* e = GetSpriteElement(seq, 0);
    mx = e ? e->nWidth : 0;
    my = e ? e->nHeight : 0;
}

int DrawTrailBullet(const CGameObj& b, int spawn, bool rotate, int dir, bool additive, std::uint32_t colour) {
    CSpriteManager& sm = g_pApp->spriteManager;
    if (spawn != 10) {
        const float s = static_cast<float>(spawn) * 0.1f;
        return rotate
                   ? sm.DrawSpriteRotatedScaled(b.nSeq, 5, b.nFrame, b.fX, b.fY, dir, s, s, additive, colour)
                   : sm.DrawSpriteScaled(b.nSeq, 5, b.nFrame, b.fX, b.fY, s, s, additive, colour);
    }
    return rotate ? sm.DrawSpriteRotated(b.nSeq, 5, b.nFrame, b.fX, b.fY, dir, additive, colour)
                  : sm.DrawSprite(b.nSeq, 5, b.nFrame, b.fX, b.fY, additive, colour);
}

} // namespace

CChikageDriftBullet::CChikageDriftBullet(float x, float y, int dir, int sequence) : nDir(dir) {
    fX = x;
    fY = y;
    nSeq = sequence;
    bCollide = true;
    fAccelX = CosAngle(dir) * fAccel;
    fAccelY = SinAngle(dir) * fAccel;
    TrailMargins(sequence, nMarginX, nMarginY);
}

void CChikageDriftBullet::Update() {
    fX += fVelX;
    fY += fVelY;
    if (nDelay < 1) {
        fVelX += fAccelX;
        fVelY += fAccelY;
    } else {
        --nDelay;
    }
    if (nSpawn > 10) --nSpawn;
    if (OutsideField(fX, fY, static_cast<float>(nMarginX), static_cast<float>(nMarginY))) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CChikageDriftBullet::Draw() {
    nFrame = DrawTrailBullet(*this, nSpawn, bRotate, nDir, bAdditive, 0xffffffffu);
}

void CChikageDriftBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CChikageDriftBullet::Erase() {
    BulletErase(*this);
}

void CChikageDriftBullet::Vanish() {
    SpawnBreakSpark(fX, fY, fVelX, fVelY, 1.0f, -0.025f);
    Kill();
}

CChikageMineBullet::CChikageMineBullet(float x, float y, int dir, int sequence) : nDir(dir) {
    fX = x;
    fY = y;
    nSeq = sequence;
    bCollide = true;
    fVelX = CosAngle(dir) * fSpeed;
    fVelY = SinAngle(dir) * fSpeed;
    TrailMargins(sequence, nMarginX, nMarginY);
}

void CChikageMineBullet::Update() {
    ++nAge;
    if (nAge >= nLife) {
        bCollide = false;
        nAlpha -= 12;
        if (nAlpha < 0) {
            nAlpha = 0;
            Kill();
            return;
        }
    }
    fX += fVelX;
    fY += fVelY;
    if (nSpawn > 10) --nSpawn;
    if (OutsideField(fX, fY, static_cast<float>(nMarginX), static_cast<float>(nMarginY))) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CChikageMineBullet::Draw() {
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha & 0xff) << 24) | 0xffffffu;
    nFrame = DrawTrailBullet(*this, nSpawn, bRotate, nDir, bAdditive, colour);
}

void CChikageMineBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CChikageMineBullet::Erase() {
    BulletErase(*this);
}

void CChikageMineBullet::Vanish() {
    SpawnBreakSpark(fX, fY, fVelX, fVelY, 1.0f, -0.025f);
    Kill();
}

void CBossChikageForm1::Vanish() {
    VanishGauge(hGauge);
    Kill();
}

void CBossChikageForm2::Vanish() {
    VanishGauge(hGauge);
    Kill();
}

void CBossChikageForm3::Vanish() {
    VanishGauge(hGauge);
    Kill();
}

void CBossChikageForm4::Vanish() {
    VanishGauge(hGauge);
    Kill();
}

void CBossChikageAnchor::Vanish() {
    if (Alive(hBody)) static_cast<CGameObj*>(hBody.Get())->Vanish();
    hBody.Release();
    Kill();
}
