// saku, the second boss of stage 1: the character the stage drives, her four
// attack forms and the weapons they fix to themselves or drop: the rotating
// beam, the arc bullet and its falling bar, the pillar and the tracking pillar.
#pragma once

#include "game/bosses/common/boss.h"
#include "game/bosses/common/boss_form.h"
#include "game/framework/handle.h"
#include "game/framework/hit_circle.h"
#include "game/framework/script_obj.h"

#include <cstdint>

// The visible figure. The stage creates her into group 2, calls SetState with
// kinds 2-8 and waits until nMode is back at 1 (idle) or she is gone.
class CBossSaku : public CBoss {
public:
    CBossSaku();

    void Draw() override;
    bool Command(int id, int a, int b) override;

    // 1 idle, 2 enter, 3-6 forms 1-4 (only from idle), 7 pose, 8 pose and fade.
    void SetState(int kind) override;

protected:
    CGameObj* MakeForm(float x, float y) override;
    CGameObj* MakeTitle() override;
};

// The scripted forms rise while they die: (20 - timer) x riseStep during the
// first 19 dying frames.
class CSakuForm : public CBossForm {
public:
    CSakuForm(float x, float y, const BossFormSetup& formSetup, float riseStep);

protected:
    void UpdateDeath() override;
    float fRiseStep = 0.0f;
};

// Form 1: sweeps along the top, beam pairs and dives; then bounces diagonally.
class CBossSakuForm1 : public CSakuForm {
public:
    CBossSakuForm1(float x, float y);
    bool Command(int id, int a, int b) override;

    float fAnchorX = 0.0f, fAnchorY = 0.0f;
    std::int32_t nSweepPhase = 0;
    std::int32_t nSweepRate = 0;
    std::int32_t nSweepTarget = 0;
    std::int32_t nDivePhase = 0;
    float fVelX = 0.0f, fVelY = 0.0f;

private:
    void StepSweep();
    void BeamPair(int angle, int duration);
};

// Form 2: no script; its Update sways the form and lobs arc bullets onto columns.
class CBossSakuForm2 : public CBossForm {
public:
    CBossSakuForm2(float x, float y);
    void Update() override;

    std::int32_t nSwayPhase = 0;
    std::int32_t nSwayRate = 0;
    std::int32_t nSwayTarget = 300;
    float fAnchorX = 0.0f, fAnchorY = 0.0f;
    std::int32_t nFrames = 0;
    std::int32_t nLastColumn = 0;

protected:
    // A faster sway, and the shots start over.
    void EnterPhase(int phase) override;

private:
    void ColumnShot(float columnX, float barSpeed);
};

// Form 3: chases the player along the top and drops pillars; then drags a
// tracking pillar after the player.
class CBossSakuForm3 : public CSakuForm {
public:
    CBossSakuForm3(float x, float y);
    void Update() override;
    bool Command(int id, int a, int b) override;

    float fBobPhase = 0.0f;
    float fVelX = 0.0f;
};

// Form 4: beams only, fixed to the form at the centre of the screen.
class CBossSakuForm4 : public CSakuForm {
public:
    CBossSakuForm4(float x, float y);
    void Update() override;
    bool Command(int id, int a, int b) override;

private:
    void Fan(bool clockwise);
};

// Circles along a long sprite's x axis, from H/4 to about W - H/4, radius H/2.
CHitCircleSet MakeBeamCircles(int width, int height);

// A long sprite fixed by one end to its owner: unfolds, spins, folds away.
class CSakuBeam : public CGameObj {
public:
    CSakuBeam(const CHandle<CObj>& owner, int sequence, int angle, int spin, int spinAccel, int duration);
    ~CSakuBeam() override;
    void Kill() override;
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    CHitCircleSet localCircles;
    CHandle<CObj> hOwner;
    std::int32_t nState = 0; // 0 opening, 1 spinning, 2 closing
    std::int32_t nSpinFrames = 0;
    std::int32_t nDuration = 0;
    std::int32_t nSpin = 0;
    std::int32_t nSpinAccel = 0;
    std::int32_t nWidth = 0, nHeight = 0;
    std::int32_t nAlpha = 128;
    float x1 = -300.0f, y1 = -300.0f, x2 = -300.0f, y2 = -300.0f;
    std::int32_t angle1 = 0, angle2 = 0;
    float scaleY1 = 0.0f, scaleY2 = 0.0f;
};

// Form 2's bullet: sinks, rises onto its column and turns into a falling bar.
class CSakuArcBullet : public CGameObj {
public:
    CSakuArcBullet(float x, float y, float vy, float targetX, float barSpeed);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    float fTargetX = 0.0f;
    float fVelY = 0.0f;
    float fBarSpeed = 0.0f;
    std::int32_t nSpin = 0;
};

// A wide bar dropping straight down a column.
class CSakuFallingBar : public CGameObj {
public:
    CSakuFallingBar(float x, float speed);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    float fSpeed = 0.0f;
    float fX1 = -100.0f, fY1 = -100.0f, fScaleX1 = 0.0f; // one frame back
    float fX2 = -100.0f, fY2 = -100.0f, fScaleX2 = 0.0f; // two frames back
};

// What both pillars share: drawn from sprite 23, sparks where a shot hits,
// erased like a bullet, fading once vanished.
class CSakuPillarBase : public CGameObj {
public:
    explicit CSakuPillarBase(int frame) : nDrawFrame(frame) {}
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

protected:
    // Fades by step a frame and goes when clear.
    void FadeOut(int step);
    // A frame's end: sparkles while it stands or falls, then its circles follow it.
    void EndFrame(int red, int green, int blue, bool bAngleBelow);

public:
    CHitCircleSet localCircles;
    std::int32_t nState = 0; // 0 falling, 1 standing, 2 fading
    std::int32_t nCounter = 0;
    std::int32_t nWidth = 0, nHeight = 0;
    std::int32_t nAlpha = 255;

private:
    std::int32_t nDrawFrame; // the frame of sprite 23 it shows
};

// A pillar dropped from above the field onto a column: falls, stands, fades.
class CSakuPillar : public CSakuPillarBase {
public:
    explicit CSakuPillar(float x);
    void Update() override;

    std::int32_t nStandLimit = 18;
};

// A pillar hanging from its form and keeping to its x.
class CSakuTrackingPillar : public CSakuPillarBase {
public:
    CSakuTrackingPillar(const CHandle<CObj>& owner, int duration);
    ~CSakuTrackingPillar() override;
    void Kill() override;
    void Update() override;

    CHandle<CObj> hOwner;
    std::int32_t nDuration = 0;

private:
    CGameObj* Owner() const;
};
