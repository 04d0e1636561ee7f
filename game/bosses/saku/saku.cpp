#include "game/bosses/saku/saku.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kSoundLevelUp = 3; // bigcross_levelup
constexpr int kSoundShoot3 = 19;
constexpr int kSoundLaser = 20;
constexpr int kSoundKatana = 29;
constexpr int kSoundAlarm = 30;

App& TheApp() {
    return *g_pApp;
}

int Below(int n) {
    return static_cast<int>(TheApp().random.NextBelow(static_cast<std::uint32_t>(n)));
}

std::uint32_t Next() {
    return TheApp().random.Next();
}

void Play(int id) {
    TheApp().soundManager.RequestPlay(id, true);
}

void AddEffect(CObj* object) {
    TheApp().objManager.AddObject(object, GROUP_EFFECT);
}

CGameObj* LiveObject(const CHandle<CObj>& h) {
    CObj* o = h.Get();
    return (o && o->bValid) ? static_cast<CGameObj*>(o) : nullptr;
}

// The player while it exists; the bosses aim at it.
const CGameObj* Player() {
    const CGameObj* p = g_hPlayer.Get();
    return (p && p->bValid) ? p : nullptr;
}

// The damage a hitting object carries: only the player's shots have any.
int ShotDamage(CGameObj& shot) {
    const auto* playerShot = dynamic_cast<const CPlayerShot*>(&shot);
    return playerShot ? playerShot->GetDamage() : 0;
}

// Three sparks of `sequence` within a few pixels of a hitting shot.
void SparksAtShot(const CGameObj& shot, int sequence, float scale) {
    for (int i = 0; i < 3; ++i) {
        const float x = shot.fX + static_cast<float>(Below(21) - 10);
        const float y = shot.fY + static_cast<float>(Below(13) - 6);
        const float vx = static_cast<float>(Below(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Below(18) + 2) * 0.2f;
        const int fade = 15 + Below(5);
        AddEffect(new CParticle(x, y, vx, vy, sequence, fade, scale, -0.05f, 0.95f, true, 5));
    }
}

// Three sparks within 16 px of a centre.
void SparksAround(float cx, float cy, int sequence) {
    for (int i = 0; i < 3; ++i) {
        const float x = cx + static_cast<float>(Below(33) - 16);
        const float y = cy + static_cast<float>(Below(33) - 16);
        const float vx = static_cast<float>(Below(41) - 20) * 0.2f;
        const float vy = static_cast<float>(Below(30) - 10) * 0.2f;
        const int fade = 15 + Below(5);
        AddEffect(new CParticle(x, y, vx, vy, sequence, fade, 1.0f, -0.05f, 0.95f, true, 5));
    }
}

// The shrinking-in ring of a phase change.
void PhaseRing(float x, float y) {
    AddEffect(new CSpinParticle(x, y, 0, 0, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4, 255, 255, 255));
}

// The bursts at dying frames 5, 15, 25, 30 and 35, the sound at 15; true once
// the form is to be removed (above frame 100).
bool DeathFrame(const CGameObj& form, int timer) {
    if (timer == 5 || timer == 15 || timer == 25 || timer == 30 || timer == 35) {
        auto* burst = new CExplosionBurst;
        burst->fX = form.fX;
        burst->fY = form.fY;
        burst->nSeq = 174;
        burst->fScaleX = burst->fScaleY = 1.0f;
        burst->fScale = 0.2f;
        burst->fTargetScale = 2.0f + static_cast<float>(Below(10)) * 0.1f;
        burst->nTiltA = static_cast<int>(Next() % 30000) - 15000;
        burst->nTiltB = Below(30000) - 15000;
        burst->nAlpha = 255;
        AddEffect(burst);
    }
    if (timer == 15) Play(kSoundLevelUp);
    return timer > 100;
}

void VanishGauge(CHandle<CObj>& gauge) {
    if (auto* g = static_cast<CGameObj*>(gauge.Get())) g->Vanish();
    gauge.Release();
}

CHandle<CObj> MakeGauge(int hp) {
    auto* gauge = new CLifeGauge(hp, 6.0f);
    TheApp().objManager.AddObject(gauge, GROUP_EFFECT);
    return TheApp().objManager.FindHandle(gauge);
}

// Width and height of frame 0 of a sequence; 0 when it has none.
void ElementSize(int sequence, std::int32_t& w, std::int32_t& h) {
    const CSpriteElement* e = TheApp().spriteManager.GetElement(sequence, 0);
    w = e ? e->nWidth : 0;
    h = e ? e->nHeight : 0;
}

// --- the character's motion scripts ---

constexpr ScriptWord kIdle[] = {OP_COMMAND0, 10, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
constexpr ScriptWord kEnter[] = {OP_COMMAND0, 10, OP_LOOP,     120,         OP_COMMAND0, 12,
                                 OP_WAIT,     1,  OP_LOOP_END, OP_COMMAND0, 13,          OP_END};
constexpr ScriptWord kForm[] = {
    OP_COMMAND0, 100, OP_WAIT, 120, OP_COMMAND0, 11,          OP_COMMAND0, 101,         OP_LOOP, 0,
    OP_COMMAND0, 102, OP_WAIT, 1,   OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 13,      OP_END};
constexpr ScriptWord kPose[] = {OP_COMMAND0, 11, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
constexpr ScriptWord kPoseFade[] = {OP_COMMAND0, 11,      OP_LOOP, 0,           OP_COMMAND0,
                                    14,          OP_WAIT, 1,       OP_LOOP_END, OP_END};

// --- form 1 ---

constexpr ScriptWord kForm1Phase0[] = {
    OP_LOOP,     60,    OP_COMMAND0, 100, OP_WAIT, 1, OP_LOOP_END, // approach
    OP_LOOP,     0,                                                //
    OP_LOOP,     100,   OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, // sweep
    OP_COMMAND0, 201,                                              // beam pair
    OP_LOOP,     20,    OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, //
    OP_LOOP,     120,   OP_COMMAND0, 202, OP_WAIT, 1, OP_LOOP_END, // dive
    OP_LOOP_END, OP_END};
constexpr ScriptWord kForm1Phase1[] = {
    OP_LOOP,     60,    OP_COMMAND0, 100, OP_WAIT,     1,   OP_LOOP_END,                  //
    OP_LOOP,     0,     OP_WAIT,     60,  OP_COMMAND0, 210, OP_WAIT,     30,              // launch
    OP_LOOP,     320,   OP_COMMAND0, 211, OP_WAIT,     1,   OP_LOOP_END,                  // bounce
    OP_LOOP,     40,    OP_COMMAND0, 212, OP_COMMAND0, 211, OP_WAIT,     1,  OP_LOOP_END, // brake
    OP_LOOP_END, OP_END};

// --- form 3 ---

constexpr ScriptWord kForm3Chase[] = {
    OP_LOOP,     6,                                                                //
    OP_LOOP,     100, OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, //
    OP_LOOP,     30,  OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 201, //
    OP_LOOP_END,                                                                   //
    OP_LOOP,     100, OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, OP_END};

#define SAKU_MARCH(side)                                                                                     \
    OP_COMMAND0, 103, OP_LOOP, 10, OP_COMMAND0, side, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, OP_LOOP,    \
        10, OP_COMMAND0, side, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, OP_LOOP, 10, OP_COMMAND0, side,    \
        OP_WAIT, 1, OP_LOOP_END, OP_WAIT, 30, OP_COMMAND0, 303, OP_COMMAND0, 201, OP_WAIT, 1, OP_LOOP, 5,    \
        OP_LOOP, 15, OP_COMMAND0, 302, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 302, OP_COMMAND0, 201, OP_WAIT, \
        1, OP_LOOP_END, OP_WAIT, 30, OP_END

constexpr ScriptWord kForm3MarchLeft[] = {SAKU_MARCH(102)};
constexpr ScriptWord kForm3MarchRight[] = {SAKU_MARCH(101)};
#undef SAKU_MARCH

constexpr ScriptWord kForm3Phase0[] = {OP_LOOP,     60,          OP_COMMAND0, 100,
                                       OP_WAIT,     1,           OP_LOOP_END,                   //
                                       OP_LOOP,     0,                                          //
                                       OP_CALL,     kForm3Chase, OP_CALL,     kForm3MarchLeft,  //
                                       OP_CALL,     kForm3Chase, OP_CALL,     kForm3MarchRight, //
                                       OP_LOOP_END, OP_END};

#define SAKU_DRAG(side)                                                                                      \
    OP_LOOP, 30, OP_COMMAND0, side, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, OP_WAIT, 10, OP_COMMAND0,     \
        103, OP_WAIT, 10, OP_COMMAND0, 103, OP_WAIT, 40, OP_COMMAND0, 403, OP_WAIT, 5, OP_LOOP, 380,         \
        OP_COMMAND0, 402, OP_WAIT, 1, OP_LOOP_END

constexpr ScriptWord kForm3Phase1[] = {OP_WAIT,        80,          OP_LOOP, 0, SAKU_DRAG(102),
                                       SAKU_DRAG(101), OP_LOOP_END, OP_END};
#undef SAKU_DRAG

// --- form 4 ---

constexpr ScriptWord kForm4Phase0[] = {
    OP_WAIT,     80,  OP_COMMAND0, 200, OP_WAIT,     180, OP_COMMAND0, 201, OP_WAIT,     180,
    OP_COMMAND0, 200, OP_WAIT,     170, OP_COMMAND0, 201, OP_WAIT,     170, OP_LOOP,     0,
    OP_COMMAND0, 200, OP_WAIT,     160, OP_COMMAND0, 201, OP_WAIT,     160, OP_LOOP_END, OP_END};
constexpr ScriptWord kForm4Phase1[] = {OP_WAIT,     60,  OP_LOOP, 0,   OP_COMMAND0, 210,   OP_WAIT, 160,
                                       OP_COMMAND0, 211, OP_WAIT, 160, OP_COMMAND0, 210,   OP_WAIT, 160,
                                       OP_COMMAND0, 211, OP_WAIT, 220, OP_LOOP_END, OP_END};
constexpr ScriptWord kForm4Phase2[] = {OP_WAIT, 60,      OP_LOOP, 0,           OP_COMMAND0,
                                       220,     OP_WAIT, 500,     OP_LOOP_END, OP_END};

} // namespace

// ============================== the character ==============================

CBossSaku::CBossSaku() : CBoss(19) {
    nAuraSeq = 166;
    bAuraReplace = true;
    SetState(1);
}

void CBossSaku::SetState(int kind) {
    switch (kind) {
    case 1:
        StartState(kind, kIdle);
        break;
    case 2:
        fX = static_cast<float>(170 + Below(300));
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
        nAlpha = 255;
        StartState(kind, kPoseFade);
        break;
    default:
        break;
    }
}

CGameObj* CBossSaku::MakeForm(float x, float y) {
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
    if (nMode < 3 || nMode > 6) return nullptr;
    return new CAttackName(27 + nMode - 3, false);
}

void CBossSaku::Draw() {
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
    if (timer < 20) fY -= static_cast<float>(20 - timer) * fRiseStep;
    CBossForm::UpdateDeath();
}

namespace {

BossFormSetup FormSetup(int hp, int threshold1, int threshold2, const ScriptWord* s0, const ScriptWord* s1,
                        const ScriptWord* s2) {
    BossFormSetup setup;
    setup.nHP = hp;
    setup.nThreshold1 = threshold1;
    setup.nThreshold2 = threshold2;
    setup.deathGroups = {GROUP_ENEMY, -1}; // every saku form but the second clears only group 2
    setup.phaseGroups = {GROUP_ENEMY, -1};
    setup.scripts = {s0, s1, s2};
    return setup;
}

} // namespace

// ============================== form 1 ==============================

CBossSakuForm1::CBossSakuForm1(float x, float y)
    : CSakuForm(x, y, FormSetup(900, 500, 0, kForm1Phase0, kForm1Phase1, nullptr), 0.25f) {
    Command(0, 0, 0);
}

void CBossSakuForm1::StepSweep() {
    if (nSweepTarget > nSweepRate)
        nSweepRate += 10;
    else if (nSweepTarget < nSweepRate)
        nSweepRate -= 10;
    nSweepPhase += nSweepRate;
    fX = fAnchorX + SinAngle(nSweepPhase) * 150.0f;
}

void CBossSakuForm1::BeamPair(int angle, int duration) {
    int spin = Below(1000) + 1638;
    if (Below(100) < 50) spin = -spin;
    App& app = TheApp();
    for (int a : {angle, angle + 32768}) {
        app.objManager.AddObject(new CSakuBeam(app.objManager.FindHandle(this), 24, a, spin, 0, duration),
                                 GROUP_ENEMY);
    }
}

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
        nSweepTarget = 400;
        nDivePhase = 0;
        break;
    case 1:
        CBossForm::Command(1, 0, 0);
        fAnchorX = 320.0f;
        fAnchorY = 120.0f;
        fVelX = fVelY = 0.0f;
        break;
    case 100:
        fX += (fAnchorX - fX) * 0.05f;
        fY += (fAnchorY - fY) * 0.05f;
        break;
    case 200:
        StepSweep();
        fY = fAnchorY;
        break;
    case 201: {
        const int angle = Below(3000) - 1500;
        BeamPair(angle, 130);
        Play(kSoundKatana);
        nDivePhase = 0;
        break;
    }
    case 202:
        StepSweep();
        nDivePhase += 273;
        fY = fAnchorY + SinAngle(nDivePhase) * 430.0f;
        break;
    case 210: {
        // Two draws: their order is fixed by separate statements.
        const int offset = Below(2000);
        const int axis = static_cast<int>(Next() & 3);
        const int d = offset + 7192 + axis * 16384;
        fVelX = CosAngle(d) * 7.5f;
        fVelY = SinAngle(d) * 7.5f;
        const int angle = static_cast<int>(Next() & 0x7FFF);
        BeamPair(angle, 370);
        Play(kSoundKatana);
        break;
    }
    case 211: {
        const App& app = TheApp();
        fX += fVelX;
        fY += fVelY;
        const float l = static_cast<float>(app.nFieldLeft + 30), r = static_cast<float>(app.nFieldRight - 30);
        const float t = static_cast<float>(app.nFieldTop + 30), b = static_cast<float>(app.nFieldBottom - 30);
        if (fX < l) {
            fX = l;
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
    if (const CGameObj* o = static_cast<const CGameObj*>(hOwner.Get())) {
        fX = o->fX;
        fY = o->fY;
    }
    nAngle = angle;
    fScaleX = 1.0f;
    fScaleY = 0.0f;
    nSeq = sequence;
    nFrame = 0;
    bCollide = false;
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
    x2 = x1;
    y2 = y1;
    angle2 = angle1;
    scaleY2 = scaleY1;
    x1 = fX;
    y1 = fY;
    angle1 = nAngle;
    scaleY1 = fScaleY;

    if (const CGameObj* owner = LiveObject(hOwner)) {
        fX = owner->fX;
        fY = owner->fY;
    } else {
        Vanish();
    }

    if (nState == 0) {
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
        if (++nSpinFrames > nDuration) {
            nState = 2;
            bCollide = false;
        }
    } else {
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

void CSakuBeam::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SparksAtShot(other, 163, 1.5f);
}

void CSakuBeam::Erase() {
    BulletErase(*this);
}

void CSakuBeam::Vanish() {
    if (nState == 2) return;
    nState = 2;
    bCollide = false;
}

// ============================== form 2 ==============================

CBossSakuForm2::CBossSakuForm2(float x, float y) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = 0;
    nFrame = 0;
    bCollide = true;
    localCircles.nCount = 1;
    localCircles.circle[0] = {0.0f, 0.0f, 10.0f};
    localCircles.bRotates = false;
    fAnchorX = x;
    fAnchorY = y;
    hGauge = MakeGauge(1700);
    TheApp().BeginFormBonus();
}

CBossSakuForm2::~CBossSakuForm2() {
    hGauge.Release();
}

void CBossSakuForm2::ColumnShot(float columnX, float barSpeed) {
    const float vy = 4.0f + static_cast<float>(Below(10)) * 0.05f;
    TheApp().objManager.AddObject(new CSakuArcBullet(fX, fY + 10.0f, vy, columnX, barSpeed),
                                  GROUP_ENEMY_BULLET);
}

void CBossSakuForm2::Update() {
    if (bDying) {
        ++nTimer;
        if (DeathFrame(*this, nTimer)) Kill();
        return;
    }
    if (nSwayTarget > nSwayRate)
        nSwayRate += 10;
    else if (nSwayTarget < nSwayRate)
        nSwayRate -= 10;
    nSwayPhase += nSwayRate;
    fAnchorX += (320.0f - fAnchorX) * 0.025f;
    fAnchorY += (100.0f - fAnchorY) * 0.025f;
    fX = fAnchorX + SinAngle(nSwayPhase) * 30.0f;
    fY = fAnchorY;

    const int n = ++nFrames;
    if (n >= 120) {
        if (nPhase == 0 && n % 36 == 0) {
            if (nLastColumn == 0) {
                ColumnShot(420.0f, 6.0f);
                nLastColumn = 2;
            } else {
                ColumnShot(220.0f, 6.0f);
                nLastColumn = 0;
            }
        } else if (nPhase == 1 && n % 30 == 0) {
            if (Below(100) < 3) {
                ColumnShot(420.0f, 9.0f);
            } else if (nLastColumn == 0) {
                ColumnShot(420.0f, 9.0f);
                nLastColumn = 2;
            } else {
                ColumnShot(220.0f, 9.0f);
                nLastColumn = 0;
            }
        } else if (nPhase == 2) {
            const int c = n - 120;
            const int k = c % 900;
            if (k < 700 && c % 30 == 0) {
                int column = Below(3);
                if (column == nLastColumn) column = Below(3);
                ColumnShot(220.0f + 100.0f * static_cast<float>(column), 9.0f);
                nLastColumn = column;
            } else if (k == 780) {
                struct Shot {
                    float vy, x;
                };
                const Shot burst[] = {{5, 140}, {5, 500}, {6, 170}, {6, 470}, {7, 200}, {7, 440}};
                for (const Shot& s : burst)
                    TheApp().objManager.AddObject(new CSakuArcBullet(fX, fY + 10.0f, s.vy, s.x, 12.0f),
                                                  GROUP_ENEMY_BULLET);
            }
        }
    }

    if (bCollide) {
        localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
        Collide();
    }
}

void CBossSakuForm2::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    App& app = TheApp();
    SparksAround(fX, fY, 167);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        nHP = 0;
        bDying = true;
        nTimer = 0;
        bCollide = false;
        app.EraseGroup(GROUP_ENEMY_BULLET);
        app.EraseGroup(GROUP_ENEMY);
        VanishGauge(hGauge);
        SpawnBossMedals(fX, fY, app.GetFormBonusMedals());
        app.AwardOneUp();
        return;
    }
    if (auto* gauge = static_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(nHP);
    bool changed = false;
    if (nHP <= 1200 && nPhase == 0) {
        nPhase = 1;
        nSwayTarget = 400;
        changed = true;
    } else if (nHP <= 700 && nPhase == 1) {
        nPhase = 2;
        nSwayTarget = 500;
        changed = true;
    }
    if (changed) {
        nFrames = 0;
        app.EraseGroup(GROUP_ENEMY_BULLET);
        app.EraseGroup(GROUP_ENEMY);
        Play(kSoundLevelUp);
        PhaseRing(fX, fY);
    }
}

// ============================== arc bullet and falling bar ==============================

CSakuArcBullet::CSakuArcBullet(float x, float y, float vy, float targetX, float barSpeed)
    : fTargetX(targetX), fVelY(vy), fBarSpeed(barSpeed) {
    fX = x;
    fY = y;
    nAngle = static_cast<int>(Next() & 0xFFFF);
    fScaleX = fScaleY = 1.0f;
    nSeq = 269;
    nFrame = 0;
    bCollide = true;
    nSpin = Below(1500) - 750;
}

void CSakuArcBullet::Update() {
    nAngle += nSpin;
    fX += (fTargetX - fX) * 0.05f;
    fVelY -= 0.25f;
    fY += fVelY;
    if (fY < 0.0f) {
        fY = 0.0f;
        TheApp().objManager.AddObject(new CSakuFallingBar(fX, fBarSpeed), GROUP_ENEMY_BULLET);
        AddEffect(new CSpinParticle(fX, 0.0f, 0.0f, 0.0f, 269, 21, 1.0f, 0.2f, 1.0f, nAngle, 2 * nSpin, true,
                                    5, 255, 255, 255));
        Play(kSoundLaser);
        Kill();
        return;
    }
    UpdateHitCircles();
    Collide();
}

void CSakuArcBullet::Draw() {
    nFrame = TheApp().spriteManager.DrawSpriteRotatedScaled(nSeq, 5, nFrame, fX, fY, nAngle, fScaleX, fScaleY,
                                                            true, 0xFFFFFFFFu);
}

void CSakuArcBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSakuArcBullet::Erase() {
    BulletErase(*this);
}

void CSakuArcBullet::Vanish() {
    const int angle = static_cast<int>(Next() & 0xFFFF);
    AddEffect(new CSpinParticle(fX, fY, 0.0f, fVelY, 170, 42, 1.0f, -0.025f, 1.0f, angle, 4096, true, 5, 255,
                                255, 255));
    Kill();
}

CSakuFallingBar::CSakuFallingBar(float x, float speed) : fSpeed(speed) {
    fX = x;
    fY = 0.0f;
    nAngle = 0;
    fScaleX = 0.0f;
    fScaleY = 1.0f;
    nSeq = 25;
    nFrame = 0;
    bCollide = true;
}

void CSakuFallingBar::Update() {
    fX2 = fX1;
    fY2 = fY1;
    fScaleX2 = fScaleX1;
    fX1 = fX;
    fY1 = fY;
    fScaleX1 = fScaleX;
    fY += fSpeed;
    if (fScaleX < 1.0f) fScaleX = std::min(fScaleX + 0.25f, 1.0f);
    if (fY >= static_cast<float>(TheApp().nFieldBottom + 32)) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CSakuFallingBar::Draw() {
    CSpriteManager& sprites = TheApp().spriteManager;
    sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX2, fY2, fScaleX2, 1.0f, true, 0x28FFFFFFu);
    sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX1, fY1, fScaleX1, 1.0f, true, 0x64FFFFFFu);
    nFrame = sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX, fY, fScaleX, 1.0f, true, 0xFFFFFFFFu);
}

void CSakuFallingBar::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSakuFallingBar::Erase() {
    BulletErase(*this);
}

void CSakuFallingBar::Vanish() {
    for (int k = -104; k <= 104; k += 26) {
        const float vy = fSpeed + static_cast<float>(Below(9) - 4);
        const int angle = static_cast<int>(Next() & 0xFFFF);
        AddEffect(new CSpinParticle(fX + static_cast<float>(k), fY, 0.0f, vy, 170, 42, 2.0f, -0.025f, 1.0f,
                                    angle, 4096, true, 5, 255, 255, 255));
    }
    Kill();
}

// ============================== form 3 ==============================

namespace {

float PlayerX(const CGameObj& self) {
    const CGameObj* p = Player();
    return p ? p->fX : self.fX;
}

// Ten pairs of dust at a falling pillar (one of them mirrored), each particle
// with its own draws.
void PillarDust(float x, float y, int sequence, int pairs, int fadeSpread, int scaleBase) {
    for (int i = 0; i < pairs; ++i) {
        for (int side : {1, -1}) {
            const float px = x + static_cast<float>(side * Below(20));
            const float py = y + 360.0f + static_cast<float>(Below(120));
            const float vx = static_cast<float>(side * (Below(50) + 10)) * 0.1f;
            const float vy = -static_cast<float>(Below(40) + 20) * 0.1f;
            const int fade = 15 + Below(fadeSpread);
            const float scale = static_cast<float>(Below(11) + scaleBase) * 0.1f;
            AddEffect(new CParticle(px, py, vx, vy, sequence, fade, scale, -0.05f, 0.98f, true, 5));
        }
    }
}

// The sparkle along a pillar, drawn at every effect level, shown at 2.
void PillarSparkle(const CGameObj& pillar, int width, int red, int green, int blue, bool angleBelow) {
    const float d = static_cast<float>(Below(width));
    const int p = Below(60), q = Below(60), k = Below(10);
    const int r = angleBelow ? Below(65536) : static_cast<int>(Next() & 0xFFFF);
    if (TheApp().nEffectLevel < 2) return;
    AddEffect(new CSpinParticle(pillar.fX + CosAngle(pillar.nAngle) * d + static_cast<float>(p - 30),
                                pillar.fY + SinAngle(pillar.nAngle) * d + static_cast<float>(q - 30), 0.0f,
                                -4.0f, 203, 20, 2.0f + static_cast<float>(k) * 0.1f, 0.0f, 1.0f, r, 0, true,
                                2, red, green, blue));
}

} // namespace

CBossSakuForm3::CBossSakuForm3(float x, float y)
    : CSakuForm(x, y, FormSetup(2200, 1000, 0, kForm3Phase0, kForm3Phase1, nullptr), 0.125f) {}

void CBossSakuForm3::Update() {
    if (nPhase != kDyingPhase) {
        fBobPhase += 500.0f;
        fY += CosAngle(static_cast<int>(fBobPhase)) * 0.3f;
    }
    CBossForm::Update();
}

bool CBossSakuForm3::Command(int id, int, int) {
    App& app = TheApp();
    const float l = static_cast<float>(app.nFieldLeft + 10), r = static_cast<float>(app.nFieldRight - 10);
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
    case 1:
        return CBossForm::Command(id, 0, 0);
    case 100:
        fX += (320.0f - fX) * 0.04f;
        fY += (30.0f - fY) * 0.04f;
        fVelX = 0.0f;
        break;
    case 101:
        fX += (static_cast<float>(app.nFieldRight - 20) - fX) / 15.0f;
        fY += (30.0f - fY) / 15.0f;
        fVelX = 0.0f;
        break;
    case 102:
        fX += (static_cast<float>(app.nFieldLeft + 20) - fX) / 15.0f;
        fY += (30.0f - fY) / 15.0f;
        fVelX = 0.0f;
        break;
    case 103: {
        Play(kSoundAlarm);
        FollowParticleParams params;
        params.hTarget = app.objManager.FindHandle(this);
        params.nSequence = 158;
        params.nFadeFrames = 30;
        params.fScale = 6.5f;
        params.fScaleStep = -0.2f;
        params.nAngle = Below(65536);
        params.nSpin = 1365;
        params.bAdditive = true;
        params.nLayer = 4;
        AddEffect(new CFollowParticle(params));
        break;
    }
    case 200: {
        const float px = PlayerX(*this);
        if (fX < px) {
            fVelX += 0.1f;
            fX += 0.1f;
            if (fVelX > 4.0f) fVelX = 4.0f;
        } else {
            fVelX -= 0.1f;
            fX -= 0.1f;
            if (fVelX < -4.0f) fVelX = -4.0f;
        }
        fX += fVelX;
        if (fX < l) {
            fX = l;
            if (fVelX < 0) fVelX *= -0.95f;
        } else if (fX >= r) {
            fX = r;
            if (fVelX > 0) fVelX *= -0.95f;
        }
        break;
    }
    case 201:
        app.objManager.AddObject(new CSakuPillar(fX), GROUP_ENEMY);
        Play(kSoundKatana);
        break;
    case 301:
        fVelX *= 0.9f;
        break;
    case 302:
        fX += fVelX;
        if (fX < l)
            fX = l;
        else if (fX >= r)
            fX = r;
        break;
    case 303:
        fVelX = fX < PlayerX(*this) ? 3.75f : -3.75f;
        break;
    case 402: {
        const float px = PlayerX(*this);
        float s = std::abs(fX - px) * 0.005f + 1.4f;
        if (fX > px) s = -s;
        fVelX += (s - fVelX) * 0.1f;
        fX += fVelX;
        if (fX < l)
            fX = l;
        else if (fX >= r)
            fX = r;
        break;
    }
    case 403:
        app.objManager.AddObject(new CSakuTrackingPillar(app.objManager.FindHandle(this), 380), GROUP_ENEMY);
        Play(kSoundKatana);
        fVelX = 0.0f;
        break;
    default:
        break;
    }
    return true;
}

// ============================== the pillars ==============================

CSakuPillar::CSakuPillar(float x) {
    fX = x;
    fY = -480.0f;
    nAngle = 16384;
    fScaleX = fScaleY = 1.0f;
    nSeq = 23;
    nFrame = 0;
    bCollide = true;
    ElementSize(23, nWidth, nHeight);
    localCircles = MakeBeamCircles(nWidth, nHeight);
}

void CSakuPillar::Update() {
    ++nCounter;
    switch (nState) {
    case 0:
        fY += 120.0f;
        if (nCounter == 4) {
            nCounter = 0;
            nState = 1;
        }
        PillarDust(fX, fY, 166, 10, 12, 10);
        break;
    case 1:
        ++nCounter;
        if (nCounter > nStandLimit) {
            nState = 2;
            bCollide = false;
        }
        break;
    default:
        nAlpha -= 15;
        if (nAlpha < 0) {
            nAlpha = 0;
            Kill();
        }
        break;
    }
    if (nState == 0 || nState == 1) PillarSparkle(*this, nWidth, 170, 140, 40, false);
    UpdateHitCirclesFrom(localCircles);
    Collide();
}

void CSakuPillar::Draw() {
    TheApp().spriteManager.DrawSpriteRotatedScaled(23, 3, 0, fX, fY, nAngle, fScaleX, fScaleY, false,
                                                   (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu);
}

void CSakuPillar::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SparksAtShot(other, 163, 1.5f);
}

void CSakuPillar::Erase() {
    BulletErase(*this);
}

void CSakuPillar::Vanish() {
    if (nState == 2) return;
    nState = 2;
    bCollide = false;
}

CSakuTrackingPillar::CSakuTrackingPillar(const CHandle<CObj>& owner, int duration)
    : hOwner(owner), nDuration(duration) {
    fX = 0.0f;
    fY = -480.0f;
    nAngle = 16384;
    fScaleX = fScaleY = 1.0f;
    nSeq = 23;
    nFrame = 0;
    bCollide = true;
    if (const CGameObj* o = Owner()) {
        fX = o->fX;
    } else {
        hOwner.Release();
        bCollide = false;
    }
    ElementSize(23, nWidth, nHeight);
    localCircles = MakeBeamCircles(nWidth, nHeight);
}

CSakuTrackingPillar::~CSakuTrackingPillar() {
    hOwner.Release();
}

CGameObj* CSakuTrackingPillar::Owner() const {
    return LiveObject(hOwner);
}

void CSakuTrackingPillar::Kill() {
    hOwner.Release();
    CGameObj::Kill();
}

void CSakuTrackingPillar::Update() {
    if (const CGameObj* o = Owner())
        fX = o->fX;
    else
        Vanish();
    ++nCounter;
    switch (nState) {
    case 0:
        fY += 120.0f;
        if (nCounter == 4) {
            nCounter = 0;
            nState = 1;
        }
        PillarDust(fX, fY, 166, 10, 5, 10);
        PillarDust(fX, fY, 167, 3, 5, 15);
        break;
    case 1:
        if (const CGameObj* o = Owner()) fY = o->fY - 30.0f;
        ++nCounter;
        if (nCounter > nDuration) {
            nState = 2;
            bCollide = false;
        }
        break;
    default:
        if (const CGameObj* o = Owner()) fY = o->fY - 30.0f;
        nAlpha -= 8;
        if (nAlpha < 0) {
            nAlpha = 0;
            Kill();
        }
        break;
    }
    if (nState == 0 || nState == 1) PillarSparkle(*this, nWidth, 40, 110, 170, true);
    UpdateHitCirclesFrom(localCircles);
    Collide();
}

void CSakuTrackingPillar::Draw() {
    TheApp().spriteManager.DrawSpriteRotatedScaled(23, 2, 0, fX, fY, nAngle, fScaleX, fScaleY, false,
                                                   (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu);
}

void CSakuTrackingPillar::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SparksAtShot(other, 163, 1.5f);
}

void CSakuTrackingPillar::Erase() {
    BulletErase(*this);
}

void CSakuTrackingPillar::Vanish() {
    if (nState == 2) return;
    nState = 2;
    bCollide = false;
}

// ============================== form 4 ==============================

namespace {

// The direction from the form to the player (straight down without one).
int AimAtPlayer(const CGameObj& self) {
    const CGameObj* p = Player();
    const float px = p ? p->fX : self.fX, py = p ? p->fY : self.fY;
    return Atan2Angle(static_cast<int>(px - self.fX), static_cast<int>(py - self.fY)) & 0xFFFF;
}

} // namespace

CBossSakuForm4::CBossSakuForm4(float x, float y)
    : CSakuForm(x, y, FormSetup(2300, 1500, 600, kForm4Phase0, kForm4Phase1, kForm4Phase2), 0.25f) {}

void CBossSakuForm4::Update() {
    if (nPhase != kDyingPhase) {
        // The form keeps drifting to the centre of the screen.
        fX += (320.0f - fX) / 15.0f;
        fY += (240.0f - fY) / 15.0f;
    }
    CBossForm::Update();
}

void CBossSakuForm4::Fan(bool clockwise) {
    const int theta = AimAtPlayer(*this);
    const int n = Below(3) + 3;
    const int f = 65536 / n;
    const int turn = static_cast<int>(Next() & 0x1FFF) + f - 2730;
    const int h = Below(11) + (clockwise ? 25 : 30);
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
    case -1:
        Kill();
        return true;
    case 0:
    case 1:
    case 2:
        return CBossForm::Command(id, 0, 0);
    case 200:
    case 201: {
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
    if (id >= 200) Play(kSoundKatana);
    return true;
}
