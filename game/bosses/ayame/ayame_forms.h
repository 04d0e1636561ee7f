// Ayame's attack forms 1 (falling columns), 2 (the labyrinth), 3 (rotating
// weave volleys) and 8 (the ring of ten orbs), their bullets, and the maze
// generator of form 2.
#pragma once

#include "game/bosses/common/boss_form.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/script_obj.h"

#include <array>
#include <cstdint>
#include <vector>

// The 24 orders of the four digging directions (0 up, 1 right, 2 down,
// 3 left), the permutations of (0, 1, 2, 3) in lexicographic order.
extern const std::array<std::array<int, 4>, 24> kMazeDirOrders;

// A perfect maze on an odd grid, dug by a randomized depth-first walk two
// cells at a time. Cell (x, y) is nCell[x][y]: 1 wall, 0 open; y 0 is the top.
struct CMaze {
    static constexpr int kMaxSize = 41;
    std::int32_t nWidth = 0;
    std::int32_t nHeight = 0;
    std::int32_t nCell[kMaxSize][kMaxSize] = {};
    std::int32_t nDug = 0; // odd cells opened so far
    std::int32_t nCurX = 0, nCurY = 0;

    // A new maze: every odd cell open, joined as a tree; the border stays
    // wall (the caller opens the exits). Even sizes are made odd; sizes are
    // kept within 3..41.
    void Build(int width, int height);
    // One step from the current cell: 0 when it dug, -1 when stuck.
    int DigStep();
};

// --- form 1: falling columns ---

// Invisible controller that drops the column bullets.
class CBossAyameForm1Emitter : public CScriptObj {
public:
    std::int32_t nAge = 0;

    CBossAyameForm1Emitter();
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // -1 Kill, 0 script A, 1 script B (faster), 10 drop a column bullet in
    // the column nParam.
    bool Command(int id, int a, int b) override;
};

// A tall bullet falling slowly down one column; shots slow it down.
class CBossAyameForm1Bullet : public CGameObj {
public:
    std::int32_t nAge = 0;
    std::int32_t nElemW = 0, nElemH = 0;
    float fFallSpeed = 0.0f; // never below 0.5 once shots slowed it

    CBossAyameForm1Bullet(float x, float y, float fallSpeed);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;
};

class CBossAyameForm1 : public CBossForm {
public:
    static constexpr int kStartHP = 800;
    static constexpr int kThreshold = 351; // below it: the faster emitter

    CHandle<CObj> hEmitter;
    bool bThresholdPassed = false;
    float fTargetX = 320.0f, fTargetY = 100.0f;
    bool bEasing = false;

    CBossAyameForm1(float x, float y);
    ~CBossAyameForm1() override;
    // The common hit; the emitter goes with the form's death.
    void OnHit(CGameObj& other) override;
    // -1 end, 0 restart the script, 1/2 easing on/off, 3 a new random target.
    bool Command(int id, int a, int b) override;

protected:
    // The eased move toward the target while it is on.
    void AfterScript() override;
    // The threshold switches the emitter to its faster script.
    void EnterPhase(int phase) override;
};

// --- form 2: the labyrinth ---

// One wall cell of a maze: flies to the top of its column, eases into its
// cell, holds, then falls.
class CMazeWall : public CGameObj {
public:
    float fFallSpeed = 0.0f;
    std::int32_t nSpin = 0;
    float fFirstX = 0.0f, fFirstY = 0.0f;
    float fCellX = 0.0f, fCellY = 0.0f;
    std::int32_t nTimer = 0;
    std::int32_t nFirstFrames = 0;
    std::int32_t nHoldFrames = 0;
    std::int32_t nElemW = 0, nElemH = 0;

    CMazeWall(int sequence, float x, float y, float firstX, float firstY, float cellX, float cellY,
              int firstFrames, int holdFrames);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;
};

class CBossAyameForm2 : public CBossForm {
public:
    static constexpr int kStartHP = 250;
    static constexpr int kDyingPhase2 = 5;

    CMaze maze;
    std::int32_t nRow = 0;
    bool bShielded = true;
    float fTargetX = 0.0f, fTargetY = 0.0f;

    CBossAyameForm2(float x, float y);
    void Update() override;
    // The shield turns shots away; otherwise the common hit.
    void OnHit(CGameObj& other) override;
    bool Command(int id, int a, int b) override;

protected:
    // Phase 1 restarts the first script, phases 2 and 3 run the second, 4 the third.
    void EnterPhase(int phase) override;

private:
    // The maze of size index s (0: 11 x 9, 1: 15 x 13, 2: 21 x 17).
    void BuildMaze(int s);
    void LayRow(int s);
};

// --- form 3: rotating weave volleys ---

// A bullet weaving from side to side across its straight line of flight.
class CWeaveBullet : public CGameObj {
public:
    float fBaseX = 0.0f, fBaseY = 0.0f;
    float fSpeed = 0.0f;
    std::int32_t nPhase = 0;
    std::int32_t nPhaseStep = 0;
    std::int32_t nDir = 0;
    float fAmplitude = 0.0f;
    float fVX = 0.0f, fVY = 0.0f;

    CWeaveBullet(int sequence, float x, float y, int dir, float speed, int phase, int phaseStep,
                 int amplitude);
    void Update() override;
    void Draw() override;
    void Erase() override;
    void Vanish() override;
};

class CBossAyameForm3 : public CBossForm {
public:
    static constexpr int kStartHP = 2800;
    static constexpr int kThreshold = 1200;
    static constexpr int kDyingPhase3 = 2;

    std::int32_t nSpinStep = 55; // added to the rings' start angle every frame
    std::int32_t nFrames = 0;    // frames since creation (ring colours)

    CBossAyameForm3(float x, float y);
    void Update() override;
    // -1 end, 1-4 rings, 10/11 the scripts of phase 0 and 1.
    bool Command(int id, int a, int b) override;

protected:
    void EnterPhase(int phase) override;

private:
    void Ring(float speed, int phase, int phaseStep, int amplitude, int colourBase);
};

// --- form 8: the ring of ten orbs ---

// One orb of the ring: flies in from afar, circles the screen centre, takes
// shots (it stays in play at 0 hit points, reddened) and fires the pattern of
// its mode; at the end it flies home to ayame and explodes there.
class CBossAyameForm8Orb : public CGameObj {
public:
    static constexpr int kSequence = 291;

    std::int32_t nIndex = 0;
    std::int32_t nMode = 0; // 0 waiting, 1 flying in, 2-5 patterns, 10 going home
    std::int32_t nPhase = 0;
    std::int32_t nPhaseStep = 180;
    std::int32_t nPhaseOffset = 0;
    std::int32_t nOrbitAngle = 0;
    float fRadius = 600.0f;
    float fWobble = 0.0f;
    std::int32_t nCentreX = 320, nCentreY = 240;
    std::int32_t nFrames = 0;
    std::int32_t nHP = 500;
    std::int32_t nCooldown = 0;
    std::int32_t nModeTimer = 0;
    float fDepth = 100.0f;
    float fDepthSpeed = 0.0f;
    std::int32_t nAlpha = 255;
    std::int32_t nSpread = 0;
    float fSpeed = 0.0f;

    explicit CBossAyameForm8Orb(int index);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // 3, 4, 5: the next pattern after 180 silent frames; 10: home.
    void SetMode(int mode);

private:
    void OrbitPosition();
    void TrailSpark();
    void TurnToward(float tx, float ty, int limit);
    void GoHome();
    void Fire();
    void Arrive();
};

// Invisible controller in group 6: builds the orbs, sums their hit points for
// the gauge, switches their patterns and ends the form once all are home.
class CBossAyameForm8 : public CGameObj {
public:
    static constexpr int kOrbs = 10;
    static constexpr int kDyingMode = 10;

    bool bBuilt = false;
    std::int32_t nMode = 2;       // 2, 3, 4, 5; 10 once every orb is at 0
    std::int32_t nRingRadius = 0; // the first orb's orbit radius (read by ayame)
    std::vector<CHandle<CObj>> orbs;
    CHandle<CObj> hGauge;

    CBossAyameForm8();
    ~CBossAyameForm8() override;
    void Update() override;
    void Draw() override;
    void Erase() override;

    // The first orb, or null when there is none.
    CBossAyameForm8Orb* FirstOrb() const;

private:
    void SetAllModes(int mode);
};
