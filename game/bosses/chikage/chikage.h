// chikage, the second boss of stage 2: the character the stage drives, her
// four attack forms (the spinning cross, the turning emitters, the wandering
// lasers and the seed volleys) and the emitters and bullets they make.
#pragma once

#include "game/bosses/common/boss.h"
#include "game/bosses/common/boss_form.h"
#include "game/bosses/common/laser.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/hit_circle.h"
#include "game/framework/script_obj.h"
#include "game/play/boss_decor.h"

#include <cstdint>

// The visible character. The stage creates her in group 2, changes her
// state with SetState and waits until nMode is 1 (idle) again or she is gone.
class CBossChikage : public CBoss {
public:
    CBossChikage();
    ~CBossChikage() override;

    void Draw() override;
    bool Command(int id, int a, int b) override;

    // Kinds 1-11; the form kinds 5-8 only while idle (they make her
    // collidable even when refused). Other kinds do nothing.
    void SetState(int kind) override;

    CHandle<CObj> hCircle; // her CBossCircle

protected:
    // Mode 5: the anchor (the cross already in group 2); modes 6-8 the form.
    CGameObj* MakeForm(float x, float y) override;
    // Titles 53-56 for modes 5-8, in the centre.
    CGameObj* MakeTitle() override;
};

// Form 1, the spinning cross: visible, hit along its arms, fires from its
// arms at right angles in the sense of its spin.
class CBossChikageForm1 : public CGameObj {
public:
    CBossChikageForm1(float x, float y);
    ~CBossChikageForm1() override;

    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override {}
    // Removed before its death (replaced by a new form): the gauge goes too.
    void Vanish() override;

    // A bullet of sequence 272 into group 3 and a flash at its start.
    void FireArmBullet(float x, float y, int angle, float speed);

    // Salvo step k (1-5): one bullet from each arm, 24k px out; with
    // `between` (and k below 5) a second one between the rings.
    void ArmSalvo(int k, float speed, bool between);
    // The spin each phase moves toward, 10 a frame.
    static int SpinTarget(int phase);

    CHitCircleSet localCircles; // hub and four arms of five circles, turning
    std::int32_t nPrevAngle = 0;
    std::int32_t nPrevAngle2 = 0;
    std::int32_t nTimer = -120;
    std::int32_t nSpin = 0;
    std::int32_t nHP = 2400;
    std::int32_t nPhase = 2; // 2, 4, 5, 6; 7 while dying
    CHandle<CLifeGauge> hGauge;

private:
    void SmokePuff();
    void DeathStep();
};

// What the character follows during form 1: it drifts above the cross and
// ends itself the frame after the cross is gone.
class CBossChikageAnchor : public CGameObj {
public:
    CBossChikageAnchor(float x, float y);
    ~CBossChikageAnchor() override;

    void Update() override;
    void Draw() override {}
    void Erase() override {}
    // Removed before the cross is gone: the cross goes with it.
    void Vanish() override;

    CHitCircleSet localCircles; // never filled
    CHandle<CObj> hBody;        // the cross
};

// Form 2: invisible; each phase plants a ring of emitters at its position.
class CBossChikageForm2 : public CBossForm {
public:
    CBossChikageForm2(float x, float y);

    void Update() override;

private:
    void PlantEmitters();
};

// The invisible, still emitters of form 2 (group 2). Erasing their group
// removes them.
class CChikageEmitter : public CGameObj {
public:
    CChikageEmitter(float x, float y, int dir, int dirStep, int bulletType);
    void Draw() override {}
    void Erase() override { Kill(); }
    void Vanish() override { Kill(); }

    std::int32_t nDir = 0;
    std::int32_t nDirStep = 0;
    std::int32_t nCount = 0;
    std::int32_t nBulletType = 0;
    // The form that planted the emitter (empty: none). A form removed before
    // its death takes its emitters along, so none keeps firing without it.
    CHandle<CObj> hOwner;

protected:
    // Kills the emitter when its form is gone; true then.
    bool OwnerGone();
};

// Phase 2 of form 2: fires every 3 frames at a speed swelling with |cos|.
class CChikageRippleEmitter : public CChikageEmitter {
public:
    CChikageRippleEmitter(float x, float y, int dir, int dirStep, int period, float baseSpeed, float speedAmp,
                          int bulletType);
    void Update() override;

    std::int32_t nPeriod = 50;
    float fBaseSpeed = 0.0f;
    float fSpeedAmp = 0.0f;

protected:
    void Step(int fireEvery, bool absolute);
};

// Phase 1 of form 2: fires every 5 frames at a speed following cos.
class CChikageWaveEmitter : public CChikageRippleEmitter {
public:
    using CChikageRippleEmitter::CChikageRippleEmitter;
    void Update() override;
};

// Phase 0 of form 2: fires every 4 frames, hands over to a successor that
// turns the other way and ends itself at the end of its life.
class CChikageForkEmitter : public CChikageEmitter {
public:
    CChikageForkEmitter(float x, float y, int dir, int dirStep, float speed, int life, int forkAt,
                        int bulletType);
    void Update() override;

    float fSpeed = 0.0f;
    std::int32_t nLife = 0;
    std::int32_t nForkAt = 0;
};

// Form 3: invisible; wanders about the upper field and fires lasers: sweeps
// of straight lasers in phases 0 and 1, steering lasers in phase 2.
class CBossChikageForm3 : public CBossForm {
public:
    CBossChikageForm3(float x, float y);

    void Update() override;

    float fTargetX = 320.0f, fTargetY = 50.0f;
    float fVelX = 0.0f, fVelY = 0.0f;
    float fEmitX = 0.0f, fEmitY = 0.0f;
    float fEmitStepX = 0.0f, fEmitStepY = 0.0f;
    std::int32_t nLaserAngle = 0;
    std::int32_t nLaserAngleStep = 0;
    std::int32_t nLaserIndex = 0;

private:
    void SweepSetUp(bool left);
    void SweepShot();
    void SteerShot();
    void SteerBurst();
    void PhaseWork();
};

// A straight laser of form 3 that speeds up to its top speed.
class CChikageRushLaser : public CLaser {
public:
    CChikageRushLaser(int sequence, bool secondBlend, int nodes, float x, float y, int nodeAngle,
                      int halfWidth, float speed, float accel, float maxSpeed);
    void Update() override;

    float fSpeed = 0.0f;
    float fAccel = 0.0f;
    float fMaxSpeed = 0.0f;
};

// A laser of form 3 whose head bends toward the player for its first frames.
class CChikageSteerLaser : public CLaser {
public:
    CChikageSteerLaser(int sequence, bool secondBlend, int nodes, float x, float y, int nodeAngle,
                       int halfWidth, float speed, float targetSpeed, int aimFrames, float blend);
    void Update() override;

    float fSpeed = 0.0f;
    float fTargetSpeed = 0.0f;
    float fVelX = 0.0f, fVelY = 0.0f;
    std::int32_t nAimFrames = 0;
    float fBlend = 0.0f;
    std::int32_t nAimAngle = 0;
};

// Form 4: hops near the top of the field toward the player's x and throws
// seeds; one script a phase, phases 0-3, 4 while dying.
class CBossChikageForm4 : public CBossForm {
public:
    CBossChikageForm4(float x, float y);

    bool Command(int id, int a, int b) override;

    std::int32_t nColour = 0; // 0-6, colour of the last seed of ids 300/301

private:
    void ThrowSeed(int id);
};

// A seed of form 4 (group 3): glides spinning to its target and bursts
// into spiral pens at its hold age.
class CChikageSeedBullet : public CGameObj {
public:
    CChikageSeedBullet(int kind, int firstSeq, float x, float y, float targetX, float targetY, int hold);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj&) override {}
    void Erase() override;
    void Vanish() override;

    float fTargetX = 0.0f, fTargetY = 0.0f;
    std::int32_t nKind = 0;
    std::int32_t nAge = 0;
    std::int32_t nHold = 0;
    std::int32_t nBulletSeq1 = 0, nBulletSeq2 = 0, nBulletSeq3 = 0;

private:
    void Burst();
};

// An invisible pen (group 3) running out along an Archimedean spiral and
// dropping one trail bullet a frame.
class CChikageSpiralPen : public CGameObj {
public:
    CChikageSpiralPen(int trailKind, int bulletSeq, float centreX, float centreY, int startRadius,
                      int radiusPerTurn, int angle, int turn, float speed);
    void Update() override;
    void Draw() override {}
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nTrailKind = 0; // 0 mines, 1 drift bullets
    std::int32_t nBulletSeq = 0;
    float fCentreX = 0.0f, fCentreY = 0.0f;
    float fRadius = 0.0f;
    std::int32_t nSpiralAngle = 0;
    std::int32_t nTurn = 1;
    float fRadiusPerTurn = 1.0f;
    float fSpeed = 0.0f;
    std::int32_t nProgress = 0;
};

// A trail bullet that rests 240 frames, then accelerates back along the
// spiral.
class CChikageDriftBullet : public CGameObj {
public:
    CChikageDriftBullet(float x, float y, int dir, int sequence);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nDir = 0;
    float fAccel = 0.1f;
    std::int32_t nDelay = 240;
    float fVelX = 0.0f, fVelY = 0.0f;
    float fAccelX = 0.0f, fAccelY = 0.0f;
    bool bRotate = false;
    bool bAdditive = true;
    std::int32_t nMarginX = 0, nMarginY = 0;
    std::int32_t nSpawn = 20;
};

// A trail bullet that stays put for 160 frames, then fades out harmless.
class CChikageMineBullet : public CGameObj {
public:
    CChikageMineBullet(float x, float y, int dir, int sequence);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nDir = 0;
    float fSpeed = 0.0f;
    float fVelX = 0.0f, fVelY = 0.0f;
    bool bRotate = false;
    bool bAdditive = true;
    std::int32_t nMarginX = 0, nMarginY = 0;
    std::int32_t nSpawn = 20;
    std::int32_t nLife = 160;
    std::int32_t nAge = 0;
    std::int32_t nAlpha = 255;
};
