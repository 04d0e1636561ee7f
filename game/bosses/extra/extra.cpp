// The extra enemy, its two attack forms and their bullets.
#include "game/bosses/extra/extra.h"

#include "game/bosses/ayame/ayame_form7.h"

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
#include <limits>

namespace {

int R(unsigned n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

int RandomAngle() {
    return static_cast<int>(g_pApp->random.Next() & 0xffff);
}

void Sound(int id) {
    g_pApp->soundManager.RequestPlay(id, true);
}

void AddEffect(CObj* obj) {
    g_pApp->objManager.AddObject(obj, GROUP_EFFECT);
}

// The damage of a player shot, or -1 for anything else (it does nothing to a form).
int ShotDamage(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return -1;
    auto* shot = dynamic_cast<CPlayerShot*>(&other);
    return shot ? shot->GetDamage() : 0;
}

// Three sparks around the shot that hit a form.
void FormHitSparks(const CGameObj& shot) {
    for (int i = 0; i < 3; ++i) {
        const float x = shot.fX + static_cast<float>(R(21) - 10);
        const float y = shot.fY + static_cast<float>(R(13) - 6);
        const float vx = static_cast<float>(R(41) - 20) * 0.2f;
        const float vy = static_cast<float>(R(18) + 2) * 0.2f;
        const int fade = 15 + R(5);
        AddEffect(new CParticle(x, y, vx, vy, 167, fade, 1.5f, -0.05f, 0.95f, true, 5));
    }
}

// One frame of a form's death: bursts, the level-up sound, removal after 100.
void FormDeathStep(CGameObj& form, std::int32_t& timer) {
    ++timer;
    if (timer == 5 || timer == 15 || timer == 25 || timer == 30 || timer == 35) {
        auto* burst = new CExplosionBurst;
        burst->fX = form.fX;
        burst->fY = form.fY;
        burst->fScale = 0.2f;
        burst->fTargetScale = 2.0f + static_cast<float>(R(10)) * 0.1f;
        burst->nTiltA = static_cast<int>(g_pApp->random.Next() % 30000) - 15000;
        burst->nTiltB = R(30000) - 15000;
        burst->nAlpha = 255;
        AddEffect(burst);
    }
    if (timer == 15) Sound(3);
    if (timer > 100) form.Kill();
}

// The phase-change ring and sound.
void PhaseChangeRing(const CGameObj& form) {
    Sound(3);
    AddEffect(new CSpinParticle(form.fX, form.fY, 0.0f, 0.0f, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4,
                                255, 255, 255));
}

// What every form does at its killing hit once its own groups are cleared:
// the gauge goes, medals drop, an extra life starts.
void FormDeathRewards(CGameObj& form, CHandle<CObj>& gauge) {
    if (gauge.Get()) {
        static_cast<CGameObj*>(gauge.Get())->Vanish();
        gauge.Release();
    }
    SpawnBossMedals(form.fX, form.fY, g_pApp->GetFormBonusMedals());
    g_pApp->AwardOneUp();
}

void SetGauge(CHandle<CObj>& gauge, int value) {
    if (auto* g = dynamic_cast<CLifeGauge*>(gauge.Get())) g->SetValue(value);
}

CHandle<CObj> AddGauge(int hp) {
    auto* gauge = new CLifeGauge(hp, 6.0f);
    g_pApp->objManager.AddObject(gauge, GROUP_EFFECT);
    return g_pApp->objManager.FindHandle(gauge);
}

void SetCircle(CHitCircleSet& set, float r) {
    set.nCount = 1;
    set.circle[0] = {0.0f, 0.0f, r};
    set.bRotates = false;
}

void RestartScript(CScriptObj& obj, const ScriptWord* script) {
    obj.pScript = script;
    obj.nStackPos = 0;
    obj.nWait = 0;
}

// --- scripts ---

constexpr ScriptWord kIdle[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END};
constexpr ScriptWord kEntrance[] = {OP_LOOP,     50, OP_WAIT,     1, OP_LOOP_END,
                                    OP_COMMAND0, 3,  OP_COMMAND0, 1, OP_END};
constexpr ScriptWord kFormFight[] = {OP_COMMAND0, 3,           OP_COMMAND0, 100,         OP_WAIT,     120,
                                     OP_COMMAND0, 2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,
                                     OP_LOOP,     0,           OP_COMMAND0, 102,         OP_WAIT,     1,
                                     OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 1,           OP_END};
constexpr ScriptWord kDefeat[] = {
    OP_LOOP,     50,      OP_WAIT,     1,           OP_COMMAND0, 7,           OP_LOOP_END, OP_COMMAND0,
    8,           OP_LOOP, 40,          OP_COMMAND0, 6,           OP_WAIT,     1,           OP_LOOP_END,
    OP_LOOP,     10,      OP_COMMAND0, 6,           OP_COMMAND0, 6,           OP_WAIT,     1,
    OP_LOOP_END, OP_LOOP, 10,          OP_COMMAND0, 6,           OP_COMMAND0, 6,           OP_COMMAND0,
    6,           OP_WAIT, 1,           OP_LOOP_END, OP_COMMAND0, 9,           OP_END};

constexpr ScriptWord kForm1Phase0[] = {OP_LOOP, 60, OP_COMMAND0, 12,  OP_WAIT, 1, OP_LOOP_END,
                                       OP_LOOP, 0,  OP_COMMAND0, 101, OP_WAIT, 1, OP_LOOP_END};
constexpr ScriptWord kForm1Phase2[] = {OP_LOOP,     60,  OP_COMMAND0, 12, OP_WAIT, 1, OP_LOOP_END, OP_LOOP, 0,
                                       OP_COMMAND0, 201, OP_WAIT,     1,  OP_WAIT, 1, OP_LOOP_END};
constexpr ScriptWord kForm1Phase4[] = {
    OP_LOOP, 60,      OP_COMMAND0, 12,          OP_WAIT, 1,       OP_LOOP_END, OP_LOOP,
    0,       OP_LOOP, 25,          OP_COMMAND0, 301,     OP_WAIT, 1,           OP_COMMAND0,
    303,     OP_WAIT, 1,           OP_COMMAND0, 304,     OP_WAIT, 1,           OP_COMMAND0,
    302,     OP_WAIT, 1,           OP_COMMAND0, 303,     OP_WAIT, 1,           OP_COMMAND0,
    304,     OP_WAIT, 1,           OP_LOOP_END, OP_WAIT, 100,     OP_LOOP_END};

// Spirals: kind 2 turns one way, kind 3 the other.
constexpr ScriptWord kRunnerSpiral[] = {
    OP_SET_ANGLE2, 16384,       0,           OP_LOOP,     0,       OP_COMMAND0, 102,
    OP_LOOP,       10,          OP_COMMAND0, 106,         OP_WAIT, 1,           OP_COMMAND0,
    106,           OP_COMMAND0, 200,         OP_WAIT,     2,       OP_LOOP_END, OP_COMMAND0,
    103,           OP_LOOP,     10,          OP_COMMAND0, 106,     OP_WAIT,     1,
    OP_COMMAND0,   106,         OP_COMMAND0, 200,         OP_WAIT, 2,           OP_LOOP_END,
    OP_LOOP_END};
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

// One wobble step of a bubble after its move.
void WobbleStep(CGameObj& bubble, float& wobble, std::int32_t& angle, float scale) {
    wobble *= 0.95f;
    if (wobble < 0.02f) wobble = 0.0f;
    angle += static_cast<int>((4.0f - wobble) * 1500.0f);
    bubble.fScaleX = scale + scale * 0.05f * SinAngle(angle) * wobble;
    bubble.fScaleY = scale + scale * 0.05f * SinAngle(angle + 32768) * wobble;
}

void SetUpBubble(CGameObj& bubble, float x, float y) {
    bubble.fX = x;
    bubble.fY = y;
    bubble.nSeq = 146;
    bubble.nFrame = 0;
    bubble.nAngle = 0;
    bubble.bCollide = true;
    bubble.nHitKind = HITKIND_CIRCLES;
    bubble.nClass = 1000; // player shots fly through
}

void BubbleHit(CGameObj& bubble, CGameObj& other, float& wobble) {
    wobble = std::min(wobble + 0.1f, 2.0f);
    BulletOnHit(bubble, other);
}

} // namespace

// ===== CBossExtra =====

const int CBossExtra::kBobTable[20] = {0, 0, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};

CBossExtra::CBossExtra() : CBoss(148) {
    fX = -60.0f;
    fY = -32.0f;
    nAuraSeq = 166;
    bAuraReplace = false;
    SetState(0);
}

void CBossExtra::SetState(int kind) {
    switch (kind) {
    case 0:
        fFromX = fToX = fX;
        fFromY = fToY = fY;
        fEaseT = 1.0f;
        bEasing = false;
        nMode = 0;
        RestartScript(*this, kIdle);
        break;
    case 1:
        nMode = 1;
        bCollide = true;
        RestartScript(*this, kEntrance);
        fX = -60.0f;
        fY = -32.0f;
        EaseTo(320.0f, 100.0f);
        break;
    case 2:
        EaseTo(320.0f, 150.0f);
        RestartScript(*this, kDefeat);
        bCollide = false;
        break;
    case 3:
    case 4:
        bCollide = true;
        if (nMode == 0) {
            nMode = kind;
            RestartScript(*this, kFormFight);
        }
        break;
    case 5:
        Command(2, 0, 0);
        break;
    default:
        break;
    }
}

void CBossExtra::EaseTo(float x, float y) {
    fFromX = fX;
    fFromY = fY;
    fToX = x;
    fToY = y;
    fEaseT = 0.0f;
    bEasing = true;
}

void CBossExtra::SetPosition(float x, float y) {
    bEasing = false;
    fX = x;
    fY = y;
}

void CBossExtra::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) {
        for (const CHandle<CObj>& entry : g_pApp->objManager.GetGroup(GROUP_ENEMY)) {
            auto* joint = dynamic_cast<CBossAyameForm7*>(entry.Get());
            if (joint && joint->bValid && joint->bCollide && joint->hPartner.Get() == this) {
                joint->OnHit(other);
                return;
            }
        }
    }
    CBoss::OnHit(other);
}

void CBossExtra::Update() {
    if (bEasing) {
        fEaseT += 0.02f;
        if (fEaseT > 1.0f) {
            fEaseT = 1.0f;
            bEasing = false;
        }
        const float t = (CosAngle(static_cast<int>(fEaseT * 32768.0f + 32768.0f)) + 1.0f) * 0.5f;
        fX = fFromX + (fToX - fFromX) * t;
        fY = fFromY + (fToY - fFromY) * t;
    }
    CBoss::Update();
}

void CBossExtra::Draw() {
    if (++nBodyBob >= 20) nBodyBob = 0;
    if (++nGlowBob >= 20) nGlowBob = 0;
    CSpriteManager& sprites = g_pApp->spriteManager;
    sprites.DrawSpriteScaled(148, 1, nFrame, fX, fY + 60.0f, 0.9f, 0.5f, false, 0x50000000);
    nFrame = sprites.DrawSprite(148, 3, nFrame, fX, fY + static_cast<float>(kBobTable[nBodyBob]), false,
                                0xffffffff);
    sprites.DrawSprite(162, 4, 0, fX, fY - 14.0f + static_cast<float>(kBobTable[nGlowBob]), true, 0xffffffff);
}

bool CBossExtra::Command(int id, int, int) {
    CObjManager& objects = g_pApp->objManager;
    switch (id) {
    case -1:
    case 9:
        Kill();
        break;
    case 1:
        SetState(0);
        break;
    case 2:
        if (hCircle.Get() && hCircle->bValid) break;
        hCircle.Release();
        {
            auto* circle = new CBossCircle(0.0f, 0.0f, 2, objects.FindHandle(this));
            objects.AddObject(circle, GROUP_EFFECT);
            hCircle = objects.FindHandle(circle);
        }
        break;
    case 3:
        CreateAura();
        break;
    case 4:
        if (hCircle.Get() && hCircle->bValid) {
            static_cast<CGameObj*>(hCircle.Get())->Vanish();
            hCircle.Release();
        }
        break;
    case 5:
        if (hAura.Get() && hAura->bValid) {
            static_cast<CGameObj*>(hAura.Get())->Vanish();
            hAura.Release();
        }
        break;
    case 6: {
        for (int i = 0; i < 2; ++i) {
            auto* d = new CDebris;
            d->fCentreX = fX;
            d->fCentreY = fY;
            const int s = R(10);
            d->fRadius = static_cast<float>(20 + R(10));
            d->fRadiusStep = static_cast<float>(s) * 0.2f;
            d->nOrbitAngle = RandomAngle();
            d->nSpin = R(1000) - 500;
            if (d->nSpin < 0) {
                d->nSeq = 153;
                d->nAngleOffset = -8192;
            } else {
                d->nSeq = 154;
                d->nAngleOffset = -24576;
            }
            d->nAngleOffset += R(6000) - 3000;
            d->nLife = 25 + R(7);
            d->fDepth = static_cast<float>(R(31) + s + 5);
            d->fDepthStep = -2.0f;
            d->bNoAdditive = true;
            d->fX = fX;
            d->fY = fY;
            AddEffect(d);
        }
        const float vx = static_cast<float>(R(7) - 3) * 0.2f;
        const float vy = static_cast<float>(R(7) - 3) * 0.2f;
        AddEffect(new CAnimEffect(fX, fY, vx, vy, 1.5f, 236));
        break;
    }
    case 7: {
        const float vx = static_cast<float>(R(31) - 15) / 3.0f;
        const float vy = static_cast<float>(R(31) - 15) / 3.0f;
        AddEffect(new CAnimEffect(fX, fY, vx, vy, 1.5f, 231));
        if (R(100) < 10) Sound(8);
        break;
    }
    case 8:
        Sound(32);
        break;
    case 10:
        bCollide = true;
        break;
    case 11:
        bCollide = false;
        break;
    case 100:
        ShowTitle();
        break;
    case 101:
        // Outside the form modes this only lets the old form go.
        if (CObj* old = hForm.Get(); old && old->bValid) static_cast<CGameObj*>(old)->Vanish();
        hForm.Release();
        CreateForm();
        break;
    case 102:
        FollowForm();
        break;
    default:
        break;
    }
    return true;
}

CGameObj* CBossExtra::MakeForm(float x, float y) {
    if (nMode == 3) return new CBossExtraForm1(x, y);
    if (nMode == 4) return new CBossExtraForm2(x, y);
    return nullptr;
}

CGameObj* CBossExtra::MakeTitle() {
    if (nMode == 3) return new CAttackName(42, false);
    if (nMode == 4) return new CAttackName(43, false);
    return nullptr;
}

// ===== Bubbles =====

CDriftBubble::CDriftBubble(float x, float y, float targetX, float targetY, float fallSpeed, float radius)
    : fRadius(radius), fTargetX(targetX), fTargetY(targetY), fTargetScale(radius * 2.0f / 128.0f),
      fFallSpeed(fallSpeed) {
    SetUpBubble(*this, x, y);
    fScaleX = fScaleY = fScale;
}

void CDriftBubble::Update() {
    fTargetY += fFallSpeed;
    ++nAge;
    fX += (fTargetX - fX) / 15.0f;
    fY = fY + fFallSpeed + (fTargetY - (fY + fFallSpeed)) * 0.06666666666666667f;
    if (nAge == 30) fWobble = 3.3f;
    if (nAge >= 31 && nAge <= 80) fScale += (fTargetScale - fScale) * 0.05f;
    WobbleStep(*this, fWobble, nWobbleAngle, fScale);
    if (fY >= static_cast<float>(g_pApp->nFieldBottom) + fRadius + 30.0f) {
        Kill();
        return;
    }
    UpdateHitCircles();
    Collide();
}

void CDriftBubble::Draw() {
    g_pApp->spriteManager.DrawSpriteScaled(146, 2, 0, fX, fY, fScaleX, fScaleY, false, 0xffffffff);
}

void CDriftBubble::OnHit(CGameObj& other) {
    BubbleHit(*this, other, fWobble);
}

void CDriftBubble::Erase() {
    Vanish();
}

void CDriftBubble::Vanish() {
    AddEffect(new CSpinParticle(fX, fY, 0.0f, fFallSpeed, 170, 42, fScale * 4.0f, -(0.1f * fScale), 1.0f,
                                RandomAngle(), 1365, true, 5, 255, 255, 255));
    Kill();
}

CStreamBubble::CStreamBubble(float x, float y, float targetScale, int angle, float speed, int layer)
    : fTargetScale(targetScale), fVX(CosAngle(angle) * speed), fVY(SinAngle(angle) * speed), nLayer(layer) {
    SetUpBubble(*this, x, y);
    fScaleX = fScaleY = fScale;
}

void CStreamBubble::Update() {
    fX += fVX;
    fY += fVY;
    ++nAge;
    const App& app = *g_pApp;
    if (!(fX >= static_cast<float>(app.nFieldLeft - 150) && fX < static_cast<float>(app.nFieldRight + 150) &&
          fY >= static_cast<float>(app.nFieldTop - 150) && fY < static_cast<float>(app.nFieldBottom + 150))) {
        Kill();
        return;
    }
    if (nAge < 61) fScale += (fTargetScale - fScale) * 0.05f;
    WobbleStep(*this, fWobble, nWobbleAngle, fScale);
    UpdateHitCircles();
    Collide();
}

void CStreamBubble::Draw() {
    g_pApp->spriteManager.DrawSpriteScaled(146, nLayer, 0, fX, fY, fScaleX, fScaleY, false, 0xffffffff);
}

void CStreamBubble::OnHit(CGameObj& other) {
    BubbleHit(*this, other, fWobble);
}

void CStreamBubble::Erase() {
    Vanish();
}

void CStreamBubble::Vanish() {
    AddEffect(new CSpinParticle(fX, fY, fVX, fVY, 170, 42, fScale * 4.0f, -(0.1f * fScale), 1.0f,
                                RandomAngle(), 1365, true, 5, 255, 255, 255));
    Kill();
}

// ===== CBossExtraForm1 =====

CBossExtraForm1::CBossExtraForm1(float x, float y) {
    fX = x;
    fY = y;
    nAngle = 0;
    nSeq = 0;
    nFrame = 0;
    bCollide = true;
    Command(0, 0, 0);
    hGauge = AddGauge(nHP);
    SetCircle(localCircles, 14.0f);
    g_pApp->BeginFormBonus();
}

bool CBossExtraForm1::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
        RestartScript(*this, kForm1Phase0);
        break;
    case 1:
        RestartScript(*this, kForm1Phase2);
        break;
    case 2:
        RestartScript(*this, kForm1Phase4);
        break;
    case 12:
        fX += (320.0f - fX) * 0.04f;
        fY += (100.0f - fY) * 0.04f;
        break;
    case 101:
    case 201:
        PlaceDriftBubble(id == 201);
        break;
    case 301:
    case 302:
    case 303:
    case 304:
        FireStreamBubble(id);
        break;
    default:
        break;
    }
    return true;
}

void CBossExtraForm1::PlaceDriftBubble(bool bLarge) {
    const float px = static_cast<float>(80 + R(480));
    const float py = static_cast<float>(R(300) - 80);
    int m = std::numeric_limits<int>::max();
    for (const CHandle<CObj>& h : bubbles) {
        const auto* b = static_cast<const CDriftBubble*>(h.Get());
        const float dx = px - b->fTargetX;
        const float dy = py - b->fTargetY;
        m = std::min(m, static_cast<int>(std::sqrt(dx * dx + dy * dy) - b->fRadius));
    }
    if (m > 160) m = 160;
    if (m <= 40) return;
    const float radius =
        bLarge ? static_cast<float>(m - 20) : static_cast<float>(20 + R(static_cast<unsigned>(m - 40)));
    auto* bubble = new CDriftBubble(fX, fY, px, py, bLarge ? 2.5f : 2.0f, radius);
    g_pApp->objManager.AddObject(bubble, GROUP_ENEMY);
    bubbles.push_back(g_pApp->objManager.FindHandle(bubble));
    Sound(31);
}

void CBossExtraForm1::FireStreamBubble(int id) {
    float scale = 0.0f, speed = 0.0f;
    int layer = 2;
    switch (id) {
    case 301:
        scale = 0.55f + static_cast<float>(R(30)) * 0.01f;
        speed = 2.8f + static_cast<float>(R(10)) * 0.1f;
        layer = 2;
        break;
    case 302:
        scale = 0.45f + static_cast<float>(R(20)) * 0.01f;
        speed = 2.8f + static_cast<float>(R(10)) * 0.1f;
        layer = 2;
        break;
    case 303:
        scale = 0.30f + static_cast<float>(R(25)) * 0.01f;
        speed = 2.4f + static_cast<float>(R(10)) * 0.1f;
        layer = 3;
        break;
    default:
        scale = 0.15f + static_cast<float>(R(20)) * 0.01f;
        speed = 2.0f + static_cast<float>(R(10)) * 0.1f;
        layer = 5;
        break;
    }
    g_pApp->objManager.AddObject(new CStreamBubble(fX, fY, scale, nStreamAngle, speed, layer), GROUP_ENEMY);
    // Only the low 16 bits count; keeping just those stops the sum from
    // overflowing in a long phase (int() already drops the .93359375).
    nStreamAngle = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(nStreamAngle) + static_cast<std::uint32_t>(R(1000)) + 29398u) & 0xffffu);
    Sound(31);
}

void CBossExtraForm1::Kill() {
    // Removed before its death (replaced, or its script ended): the gauge goes too.
    if (CObj* gauge = hGauge.Get(); gauge && gauge->bValid) static_cast<CGameObj*>(gauge)->Vanish();
    hGauge.Release();
    CScriptObj::Kill();
}

void CBossExtraForm1::Update() {
    if (nPhase == 5) {
        FormDeathStep(*this, nTimer);
        return;
    }
    RunScript();
    std::erase_if(bubbles, [](const CHandle<CObj>& h) { return !h.Get() || !h->bValid; });
    if (bCollide) {
        localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
        Collide();
    }
}

void CBossExtraForm1::OnHit(CGameObj& other) {
    const int damage = ShotDamage(other);
    if (damage < 0) return;
    FormHitSparks(other);
    nHP -= damage;
    if (nHP <= 0) {
        nHP = 0;
        Sound(7);
        nPhase = 5;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY);
        FormDeathRewards(*this, hGauge);
        return;
    }
    SetGauge(hGauge, nHP);
    bool changed = false;
    if (nHP < 2600 && nPhase == 0) {
        nPhase = 2;
        Command(1, 0, 0);
        changed = true;
    } else if (nHP < 1400 && nPhase == 2) {
        nPhase = 4;
        Command(2, 0, 0);
        changed = true;
    }
    if (changed) {
        PhaseChangeRing(*this);
        g_pApp->EraseGroup(GROUP_ENEMY);
    }
}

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
    fBrakeX = fVX / frames;
    fBrakeY = fVY / frames;
    fBoostX = fBrakeX * 0.2f;
    fBoostY = fBrakeY * 0.2f;
    if (const CSpriteElement* e = g_pApp->spriteManager.GetElement(sequence, 0)) {
        nElemW = e->nWidth;
        nElemH = e->nHeight;
    }
}

void CPauseBullet::Update() {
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
    const float s = static_cast<float>(nSpawn) * 0.1f;
    if (bRotate) {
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
    SpawnBreakSpark(fX, fY, fVX, fVY, 1.0f, -0.025f);
    Kill();
}

// ===== CBossExtraForm2Runner =====

bool CBossExtraForm2Runner::Command(int id, int, int) {
    CObjManager& objects = g_pApp->objManager;
    switch (id) {
    case -1:
        Kill();
        break;
    case 0: {
        static const ScriptWord* const kScripts[4] = {kRunnerRings, kRunnerRingsMirror, kRunnerSpiral,
                                                      kRunnerSpiralMirror};
        if (nKind >= 0 && nKind < 4) RestartScript(*this, kScripts[nKind]);
        break;
    }
    case 100:
    case 101:
        for (int k = 0; k < 8; ++k)
            objects.AddObject(
                new CPauseBullet(fX, fY, nAngle2 + k * 8192, 5.0f, 25, 10, id == 100 ? 297 : 301, true, true),
                GROUP_ENEMY_BULLET);
        break;
    case 200:
    case 201:
        for (int k = 0; k < 4; ++k)
            objects.AddObject(new CPauseBullet(fX, fY, nAngle2 + k * 16384, 2.0f, 15, 10,
                                               id == 200 ? 298 : 300, true, true),
                              GROUP_ENEMY_BULLET);
        break;
    case 102:
        nSpinAccel = 30 + R(20);
        break;
    case 103:
        nSpinAccel = (R(500) + 100 - nSpin) / 30;
        break;
    case 104:
        nSpinAccel = -30 - R(20);
        break;
    case 105:
        nSpinAccel = -(R(500) + nSpin + 100) / 30;
        break;
    case 106:
        nSpin += nSpinAccel;
        nAngle2 += nSpin;
        break;
    default:
        break;
    }
    return true;
}

// ===== CBossExtraForm2 =====

CBossExtraForm2::CBossExtraForm2(float x, float y) {
    fX = x;
    fY = y;
    nAngle = 0;
    nSeq = 0;
    nFrame = 0;
    bCollide = true;
    hGauge = AddGauge(nHP);
    SetCircle(localCircles, 16.0f);
    g_pApp->BeginFormBonus();
}

void CBossExtraForm2::Kill() {
    // Removed before its death: the gauge goes and the runners with it.
    if (CObj* gauge = hGauge.Get(); gauge && gauge->bValid) static_cast<CGameObj*>(gauge)->Vanish();
    hGauge.Release();
    hLeftRunner.Release();
    hRightRunner.Release();
    CScriptObj::Kill();
}

void CBossExtraForm2::Update() {
    if (nPhase == 10) {
        FormDeathStep(*this, nTimer);
        return;
    }
    if (nTimer < 180) {
        fBobSpeed = 0.0f;
        fBobAccel = 0.02f;
        fX += (320.0f - fX) * 0.025f;
        fY += (120.0f - fY) * 0.025f;
    } else {
        if ((fY > 140.0f && fBobAccel > 0.0f) || (fY < 100.0f && fBobAccel < 0.0f)) fBobAccel = -fBobAccel;
        fBobSpeed = std::clamp(fBobSpeed + fBobAccel, -1.0f, 1.0f);
        fY += fBobSpeed;
    }
    if (nTimer == 240) {
        const int left = nPhase == 0 ? 2 : 0;
        const int right = nPhase == 0 ? 3 : 1;
        hLeftRunner.Reset(new CBossExtraForm2Runner(left));
        hLeftRunner->Command(0, 0, 0);
        hRightRunner.Reset(new CBossExtraForm2Runner(right));
        hRightRunner->Command(0, 0, 0);
    }
    if (hLeftRunner.Get()) {
        hLeftRunner->fX = fX - 24.0f;
        hLeftRunner->fY = fY;
        hLeftRunner->Update();
    }
    if (hRightRunner.Get()) {
        hRightRunner->fX = fX + 24.0f;
        hRightRunner->fY = fY;
        hRightRunner->Update();
    }
    ++nTimer;
    if (bCollide) {
        localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
        Collide();
    }
}

void CBossExtraForm2::OnHit(CGameObj& other) {
    const int damage = ShotDamage(other);
    if (damage < 0) return;
    FormHitSparks(other);
    nHP -= damage;
    if (nHP <= 0) {
        nHP = 0;
        Sound(7);
        nPhase = 10;
        nTimer = 0;
        bCollide = false;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        hLeftRunner.Release();
        hRightRunner.Release();
        FormDeathRewards(*this, hGauge);
        return;
    }
    SetGauge(hGauge, nHP);
    if (nHP < 1400 && nPhase == 0) {
        nPhase = 1;
        nTimer = 0;
        PhaseChangeRing(*this);
        hLeftRunner.Release();
        hRightRunner.Release();
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    }
}
