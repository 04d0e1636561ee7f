/*
 * Runs Ayame's seventh form, which fights with a partner object held by handle. The two ease into
 * place, circle each other and fire rings and streams of CRingBullet from fixed centres. CBossForm
 * picks among three phase scripts at HP 2200 and 1000, and EnterPhase maps phase n to command n +
 * 1, which starts script n. The scripts then call Command with ids in the 100s, 200s or 300s to
 * move, sound alarms and fire. Two hit circles, one on the form and one on the partner, are
 * refreshed each frame, so shots at either one damage the form. In phase 2, shots on the form's
 * own half of the field only spark.
 */
#include "game/bosses/ayame/ayame_form7.h"

#include "engine/core/angle.h"
#include "game/bosses/extra/extra.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

namespace {

// Base sequence for ring bullets, offset by a colour index from 0 to 6.
constexpr int kRingSeq = 312;
constexpr int kSoundEnemyShoot4 = 21;
constexpr int kSoundAlarm = 30;

// Phase 0: both ease in, three alarms while circling, then circling bursts.
constexpr ScriptWord kF0[] = {
    OP_COMMAND0, 100,         OP_WAIT, 60,      OP_COMMAND0, 101,         OP_COMMAND0, 102, OP_LOOP,
    10,          OP_COMMAND0, 103,     OP_WAIT, 1,           OP_LOOP_END, OP_COMMAND0, 102, OP_LOOP,
    10,          OP_COMMAND0, 103,     OP_WAIT, 1,           OP_LOOP_END, OP_COMMAND0, 102, OP_LOOP,
    30,          OP_COMMAND0, 103,     OP_WAIT, 1,           OP_LOOP_END, OP_LOOP,     0,   OP_COMMAND0,
    103,         OP_COMMAND0, 104,     OP_WAIT, 1,           OP_LOOP_END, OP_END};

// Phase 1: the field opens, circling, three alarms, then paired bursts.
constexpr ScriptWord kF1[] = {OP_COMMAND0, 201, OP_LOOP,     160, OP_COMMAND0, 203, OP_WAIT, 1, OP_LOOP_END,
                              OP_COMMAND0, 202, OP_LOOP,     10,  OP_COMMAND0, 203, OP_WAIT, 1, OP_LOOP_END,
                              OP_COMMAND0, 202, OP_LOOP,     10,  OP_COMMAND0, 203, OP_WAIT, 1, OP_LOOP_END,
                              OP_COMMAND0, 202, OP_LOOP,     30,  OP_COMMAND0, 203, OP_WAIT, 1, OP_LOOP_END,
                              OP_LOOP,     0,   OP_COMMAND0, 203, OP_COMMAND0, 204, OP_WAIT, 1, OP_LOOP_END,
                              OP_END};

// Phase 2: to the sides, three alarms, then the streams, swapping sides.
constexpr ScriptWord kF2[] = {
    OP_WAIT,     30,      OP_COMMAND0, 300,         OP_WAIT,     30,          OP_COMMAND0, 303,
    OP_WAIT,     10,      OP_COMMAND0, 303,         OP_WAIT,     10,          OP_COMMAND0, 303,
    OP_WAIT,     30,      OP_COMMAND0, 302,         OP_LOOP,     0,           OP_LOOP,     570,
    OP_COMMAND0, 304,     OP_COMMAND0, 305,         OP_WAIT,     1,           OP_LOOP_END, OP_COMMAND0,
    301,         OP_WAIT, 70,          OP_LOOP,     570,         OP_COMMAND0, 304,         OP_COMMAND0,
    305,         OP_WAIT, 1,           OP_LOOP_END, OP_COMMAND0, 300,         OP_WAIT,     70,
    OP_LOOP_END, OP_END};

// bOnePhasePerHit is set, so a single hit cannot skip a phase. The third script drives the shield
// phase.
BossFormSetup Form7Setup() {
    BossFormSetup setup;
    setup.nHP = 3400;
    setup.nThreshold1 = 2200;
    setup.nThreshold2 = 1000;
    setup.bOnePhasePerHit = true;
    // The medals drop where the killing shot hit.
    setup.bMedalsAtShot = true;
    setup.scripts = {kF0, kF1, kF2};
    return setup;
}

} // namespace

CBossAyameForm7::CBossAyameForm7(float x, float y, CHandle<CObj> partner)
    : CBossForm(x, y, Form7Setup()), hPartner(partner) {
    // The qualified call starts script 0 directly. fMoveT of 1 means no easing runs until EaseTo
    // is called.
    CBossAyameForm7::Command(1, 0, 0);
    fMoveT = 1.0f;
    // The second circle sits on the partner, or on the form itself when there is no partner.
    hitCircles.nCount = 2;
    hitCircles.bRotates = false;
    hitCircles.circle[0] = CHitCircle{fX, fY, 16.0f};
    const CGameObj* other = Partner();
    hitCircles.circle[1] = other ? CHitCircle{other->fX, other->fY, 16.0f} : CHitCircle{fX, fY, 16.0f};
}

CBossAyameForm7::~CBossAyameForm7() {
    hPartner.Release();
}

CGameObj* CBossAyameForm7::Partner() const {
    // Without a partner the form stands alone: its second circle sits on it.
    return dynamic_cast<CGameObj*>(hPartner.Get());
}

void CBossAyameForm7::PartnerEaseTo(float x, float y) {
    // Does nothing unless the handle currently resolves to a CBossExtra.
    if (auto* extra = dynamic_cast<CBossExtra*>(hPartner.Get())) extra->EaseTo(x, y);
}

void CBossAyameForm7::PartnerSetPosition(float x, float y) {
    if (auto* extra = dynamic_cast<CBossExtra*>(hPartner.Get())) extra->SetPosition(x, y);
}

void CBossAyameForm7::Update() {
    if (IsDying()) {
        UpdateDeath();
    } else {
        if (bEasing) {
            // fMoveT rises by 0.02 a frame, so an ease takes 50 frames. f = (cos(t·32768 + 32768)
            // + 1) / 2 gives 0 at t = 0, 0.5 at t = 0.5 and 1 at t = 1, easing in and out.
            fMoveT += 0.02f;
            if (fMoveT > 1.0f) {
                fMoveT = 1.0f;
                bEasing = false;
            }
            const float f = (CosAngle(static_cast<int>(fMoveT * 32768.0f + 32768.0f) & 0xFFFF) + 1.0f) * 0.5f;
            fX = fFromX + (fToX - fFromX) * f;
            fY = fFromY + (fToY - fFromY) * f;
        }
        RunScript();
    }
    // The circles are refreshed even while dying, so the partner's circle keeps following it.
    hitCircles.circle[0].fX = fX;
    hitCircles.circle[0].fY = fY;
    const CGameObj* other = Partner();
    hitCircles.circle[1].fX = other ? other->fX : fX;
    hitCircles.circle[1].fY = other ? other->fY : fY;
    Collide();
}

void CBossAyameForm7::DeathBurst() {
    // The bursts go off on the partner.
    const CGameObj* other = Partner();
    DeathBurstAt(other ? other->fX : fX, other ? other->fY : fY);
}

void CBossAyameForm7::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    // Command 300 moves the form to x 480 with side 0, and 301 moves it to 160 with side 1. In
    // both cases only shots on the partner's half of the field count.
    if (nPhase == 2 && ((other.fX < 320.0f && nShieldSide == 1) || (other.fX > 320.0f && nShieldSide == 0))) {
        HitSparks(other.fX, other.fY, 163);
        return;
    }
    CBossForm::OnHit(other);
}

void CBossAyameForm7::EnterPhase(int phase) {
    Command(phase + 1, 0, 0);
}

void CBossAyameForm7::EaseTo(float x, float y) {
    fFromX = fX;
    fFromY = fY;
    fToX = x;
    fToY = y;
    fMoveT = 0.0f;
    bEasing = true;
}

void CBossAyameForm7::Alarm() {
    g_pApp->soundManager.RequestPlay(kSoundAlarm, true);
    // The alarm ring is shown on the form itself and on the partner, skipping any handle that is
    // empty.
    const CHandle<CObj> targets[2] = {g_pApp->objManager.FindHandle(this), hPartner};
    for (const CHandle<CObj>& target : targets) {
        if (target.Get()) AlarmRing(target);
    }
}

void CBossAyameForm7::OrbitStep() {
    ++nOrbit;
    // Each step adds 300, about 218 steps per turn. Both bodies stay on a 30 px circle around
    // (320, 100), half a turn apart.
    const int a = 300 * nOrbit;
    fX = 320.0f + 30.0f * CosAngle(a & 0xFFFF);
    fY = 100.0f + 30.0f * SinAngle(a & 0xFFFF);
    PartnerSetPosition(320.0f + 30.0f * CosAngle((a + 32768) & 0xFFFF),
                       100.0f + 30.0f * SinAngle((a + 32768) & 0xFFFF));
}

void CBossAyameForm7::SpiralBurst(float radialSpeed) {
    // Picks a turn of 200 to 299 and flips its sign on every other burst, so consecutive bursts
    // spiral opposite ways.
    int turn = 200 + static_cast<int>(g_pApp->random.Next() % 100u);
    if (bSpinToggle == 0) {
        bSpinToggle = 1;
    } else {
        bSpinToggle = 0;
        turn = -turn;
    }
    // 128 directions 512 apart cover a full turn. Skipping i % 18 < 9 leaves seven bands of nine
    // (9–17, 27–35, … 117–125), which is 63 bullets.
    for (int i = 0; i < 128; ++i) {
        if (i % 18 < 9) continue;
        g_pApp->objManager.AddObject(new CRingBullet(320.0f, 100.0f, kRingSeq + nColour, radialSpeed,
                                                     static_cast<float>(nMaxRadiusA), i * 512, turn),
                                     GROUP_ENEMY_BULLET);
    }
}

void CBossAyameForm7::Streams() {
    ++nCount;
    // Out of every 19 calls, the first 12 fire. Stream A at x 160 fires two bullets half a turn
    // apart while its angle counts down. Stream B at 480 counts up, so the two turn opposite ways.
    const int k = nCount % 19;
    const auto fire = [](float x, int sequence, int maxRadius, int dir, int turn) {
        g_pApp->objManager.AddObject(
            new CRingBullet(x, 100.0f, sequence, 6.8f, static_cast<float>(maxRadius), dir, turn),
            GROUP_ENEMY_BULLET);
    };
    if (k == 0) {
        g_pApp->soundManager.RequestPlay(kSoundEnemyShoot4, true);
        nTurnA = 120;
    }
    if (k < 12) {
        fire(160.0f, kRingSeq + nColour, nMaxRadiusA, (nStreamA + 32) * 512, nTurnA);
        fire(160.0f, kRingSeq + nColour, nMaxRadiusA, (nStreamA + 96) * 512, nTurnA);
    }
    --nStreamA;
    if (k == 0) {
        g_pApp->soundManager.RequestPlay(kSoundEnemyShoot4, true);
        nTurnB = -120;
    }
    if (k < 12) {
        fire(480.0f, kRingSeq + 1 + nColour, nMaxRadiusB, nStreamB * 512, nTurnB);
        fire(480.0f, kRingSeq + 1 + nColour, nMaxRadiusB, (nStreamB + 64) * 512, nTurnB);
    }
    ++nStreamB;
}

bool CBossAyameForm7::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 1:
    case 2:
    case 3:
        StartPhaseScript(id - 1);
        break;
    case 100:
        EaseTo(350.0f, 100.0f);
        PartnerEaseTo(290.0f, 100.0f);
        break;
    case 101:
        nOrbit = nCount = nColour = bSpinToggle = 0;
        nMaxRadiusA = 529;
        break;
    case 102:
    case 202:
    case 303:
        Alarm();
        break;
    case 103:
    case 203:
        OrbitStep();
        break;
    case 104:
        // Once more than 25 frames have passed, each frame has a 1-in-10 chance of a burst.
        if (++nCount > 25 && g_pApp->random.Next() % 10u == 9u) {
            g_pApp->soundManager.RequestPlay(kSoundEnemyShoot4, true);
            nCount = 0;
            nColour = (nColour + 1) % 7;
            SpiralBurst(12.0f);
        }
        break;
    case 201:
        nCount = nColour = bSecondRing = bSpinToggle = 0;
        nMaxRadiusA = 529;
        g_pApp->nFieldMarginTarget = 0;
        break;
    case 204:
        ++nCount;
        // The bursts alternate: 60 frames after one pair, a ring at the current colour, then 5
        // frames later a second ring at the next colour.
        if (nCount > 60 && bSecondRing == 0) {
            g_pApp->soundManager.RequestPlay(kSoundEnemyShoot4, true);
            nCount = 0;
            bSecondRing = 1;
            SpiralBurst(8.0f);
        } else if (nCount > 5 && bSecondRing == 1) {
            g_pApp->soundManager.RequestPlay(kSoundEnemyShoot4, true);
            nColour = (nColour + 1) % 7;
            nCount = 0;
            bSecondRing = 0;
            SpiralBurst(8.0f);
        }
        break;
    case 300:
        EaseTo(480.0f, 100.0f);
        PartnerEaseTo(160.0f, 100.0f);
        nShieldSide = 0;
        // After command 302 sets nColour to 0, the moves step it through 2, 4 and back to 0.
        // Streams use nColour and nColour + 1, giving sequences 312 to 317.
        nColour += 2;
        if (nColour == 6) nColour = 0;
        break;
    case 301:
        EaseTo(160.0f, 100.0f);
        PartnerEaseTo(480.0f, 100.0f);
        nColour += 2;
        if (nColour == 6) nColour = 0;
        nShieldSide = 1;
        break;
    case 302:
        // Starting at -1 makes the first Streams call land on k == 0, which plays the sound.
        nCount = -1;
        nColour = 0;
        nStreamA = nStreamB = 0;
        nTurnA = 120;
        nTurnB = -120;
        nMaxRadiusA = 627;
        nMaxRadiusB = 613;
        break;
    case 305:
        Streams();
        break;
    default:
        break;
    }
    return true;
}

// --- the ring bullet ---

CRingBullet::CRingBullet(float centreX, float centreY, int sequence, float radialSpeed, float maxRadius,
                         int dir, int turn)
    : fRadialSpeed(radialSpeed), fMaxRadius(maxRadius), fCentreX(centreX), fCentreY(centreY), nDir(dir),
      nTurn(turn) {
    fX = centreX;
    fY = centreY;
    nSeq = sequence;
    nFrame = 0;
    nAngle = 0;
    fScaleX = fScaleY = 0.5f;
    bCollide = true;
}

void CRingBullet::Update() {
    // While nSlowFrames is positive, the outward speed loses 10% each frame.
    if (nSlowFrames > 0) {
        --nSlowFrames;
        fRadialSpeed *= 0.9f;
    }
    nDir += nTurn;
    fRadius += fRadialSpeed;
    fX = fCentreX + CosAngle(nDir & 0xFFFF) * fRadius;
    fY = fCentreY + SinAngle(nDir & 0xFFFF) * fRadius;
    // The scale grows with the radius: 0.5 at the centre, 1.0 at 200 px, about 1.82 at 529.
    fScaleX = fScaleY = fRadius * 0.0025f + 0.5f;
    // Reaching the maximum radius is this bullet's only exit, since no field-edge test is made. At
    // speed 12 with no slowing, a 529 limit ends it on the 45th update.
    if (fRadius >= fMaxRadius) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CRingBullet::Draw() {
    nFrame =
        g_pApp->spriteManager.DrawSpriteScaled(nSeq, 5, nFrame, fX, fY, fScaleX, fScaleY, true, 0xffffffffu);
}

void CRingBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CRingBullet::Erase() {
    BulletErase(*this);
}

void CRingBullet::Vanish() {
    // Unlike the scripted bullets' spark, this one gets a random spin and no velocity.
    const int angle = static_cast<int>(g_pApp->random.Next() & 0xFFFF);
    g_pApp->objManager.AddObject(new CSpinParticle(fX, fY, 0.0f, 0.0f, 170, 42, 1.0f, -0.025f, 1.0f, angle,
                                                   4096, true, 5, 255, 255, 255),
                                 GROUP_EFFECT);
    Kill();
}
