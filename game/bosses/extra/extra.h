// The extra enemy of the last fight: the character that enters after ayame's
// fourth form, fights its two forms of bubbles and twin runners, stands beside
// ayame in her seventh form (which moves it through SetPosition and EaseTo)
// and is then destroyed in a scripted defeat.
#pragma once

#include "game/bosses/common/boss.h"
#include "game/bosses/common/boss_form.h"
#include "game/bosses/common/script_runner.h"
#include "game/framework/handle.h"
#include "game/framework/hit_circle.h"
#include "game/framework/script_obj.h"

#include <cstdint>
#include <vector>

// The visible figure. Unlike the other characters its idle mode is 0: the
// stage's wait for it ends when nMode is back at 0 or the character is gone.
// Its aura is command 3 (kept while alive) and command 1 returns it to idle.
class CBossExtra : public CBoss {
public:
    static constexpr int kExtraIdleMode = 0;

    CBossExtra();
    void Update() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;

    // Kinds: 0 idle, 1 entrance, 2 defeat, 3 form 1, 4 form 2, 5 put on the circle.
    void SetState(int kind) override;
    // A 51-frame cosine ease from the current position.
    void EaseTo(float x, float y);
    // Places it at once, cancelling a running ease.
    void SetPosition(float x, float y);
    // A player shot that reaches it while it stands beside ayame in their
    // joint attack is that attack's hit (its rules decide the damage);
    // otherwise the sparks every character shows.
    void OnHit(CGameObj& other) override;

    std::int32_t nBodyBob = 3;
    std::int32_t nGlowBob = 0;
    bool bEasing = false;
    float fFromX = -60.0f, fFromY = -32.0f;
    float fToX = -60.0f, fToY = -32.0f;
    float fEaseT = 1.0f;
    CHandle<CObj> hCircle; // released before the character's form and aura

    static const int kBobTable[20];

protected:
    CGameObj* MakeForm(float x, float y) override;
    CGameObj* MakeTitle() override;
};

// A bubble of the first form that glides to its spot in the upper field and
// sinks with it. An obstacle: player shots fly through and only wobble it.
class CDriftBubble : public CGameObj {
public:
    CDriftBubble(float x, float y, float targetX, float targetY, float fallSpeed, float radius);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    float fRadius = 0.0f;
    float fTargetX = 0.0f, fTargetY = 0.0f;
    float fTargetScale = 0.0f;
    float fScale = 0.2f;
    std::int32_t nWobbleAngle = 0;
    float fWobble = 0.0f;
    float fFallSpeed = 0.0f;
    std::int32_t nAge = 0;
};

// A bubble of the first form's last phase: flies straight out, growing in.
class CStreamBubble : public CGameObj {
public:
    CStreamBubble(float x, float y, float targetScale, int angle, float speed, int layer);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    float fTargetScale = 0.0f;
    float fScale = 0.2f;
    std::int32_t nWobbleAngle = 0;
    float fWobble = 0.0f;
    float fVX = 0.0f, fVY = 0.0f;
    std::int32_t nLayer = 0;
    std::int32_t nAge = 0;
};

// Form 1: 3800 hit points; drift bubbles, bigger faster-sinking ones below
// 2600, rotating streams below 1400. Phases 0, 2, 4; 5 while dying. Clears group 2.
class CBossExtraForm1 : public CBossForm {
public:
    CBossExtraForm1(float x, float y);
    void Kill() override;
    bool Command(int id, int a, int b) override;

    std::vector<CHandle<CObj>> bubbles; // live drift bubbles, oldest first
    std::int32_t nStreamAngle = 0;      // direction of the next stream bubble, 0-65535

protected:
    // Forgets the bubbles that are gone.
    void AfterScript() override;

private:
    void PlaceDriftBubble(bool bLarge);
    void FireStreamBubble(int id);
};

// A bullet that flies out, brakes to a stop, hangs and then speeds up again
// along its line without limit.
class CPauseBullet : public CGameObj {
public:
    CPauseBullet(float x, float y, int dir, float speed, int brakeFrames, int holdFrames, int sequence,
                 bool bRotate, bool bAdditive);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nDir = 0;
    float fSpeed = 0.0f;
    std::int32_t nBrakeFrames = 0;
    std::int32_t nHoldFrames = 0;
    float fVX = 0.0f, fVY = 0.0f;
    float fBrakeX = 0.0f, fBrakeY = 0.0f;
    float fBoostX = 0.0f, fBoostY = 0.0f;
    bool bRotate = false;
    bool bAdditive = false;
    std::int32_t nElemW = 0, nElemH = 0;
    std::int32_t nSpawn = 20;
};

// One of the two emitters form 2 carries beside it: kinds 2 and 3 spray
// four-way spirals, kinds 0 and 1 sweeping eight-way rings.
class CBossExtraForm2Runner : public CScriptRunner {
public:
    explicit CBossExtraForm2Runner(int kind) : nKind(kind) {}
    bool Command(int id, int a, int b) override;

    std::int32_t nKind = 0;
    std::int32_t nSpin = 0;
    std::int32_t nSpinAccel = 0;
};

// Form 2: 2200 hit points, no script; glides to (320, 120), rocks, and from
// frame 240 of each phase runs two runners itself. Phase 1 below 1400; 10
// while dying. Clears group 3.
class CBossExtraForm2 : public CBossForm {
public:
    CBossExtraForm2(float x, float y);
    void Kill() override;
    void Update() override;
    void OnHit(CGameObj& other) override;

    float fBobSpeed = 0.0f;
    float fBobAccel = 0.1f;
    // Owning; the runners are in no group, so only this form updates them.
    CHandle<CBossExtraForm2Runner> hLeftRunner;
    CHandle<CBossExtraForm2Runner> hRightRunner;

protected:
    void EnterPhase(int phase) override;

private:
    void DropRunners();
};
