// sayuki, the first boss of stage 1: her character, her two attack forms,
// the four bullet classes of the first form and the wave lasers of the
// second.
#pragma once

#include "game/bosses/common/boss.h"
#include "game/bosses/common/boss_form.h"
#include "game/bosses/common/laser.h"
#include "game/framework/game_obj.h"

#include <cstdint>

// The break-up and drawing the turn, bounce and fall bullets share.
class CSayukiBullet : public CGameObj {
public:
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // Three sparks of sequence 170, then Kill.
    void Vanish() override;

    float fVX = 0.0f, fVY = 0.0f;
};

// Flies out, brakes, then turns toward the player on a common frame.
class CSayukiTurnBullet : public CSayukiBullet {
public:
    // shots: bullets of the volley fired before this one (6 frames apart).
    CSayukiTurnBullet(float x, float y, int aim, int spin, int shots);
    void Update() override;

    std::int32_t nSpin = 0;
    std::int32_t nAge = 0;
    std::int32_t nTurnFrame = 0;
    float fTurnSpeed = 7.0f;
    std::int32_t nTargetAngle = 0;
};

// Flies straight and bounces off the field's side walls.
class CSayukiBounceBullet : public CSayukiBullet {
public:
    CSayukiBounceBullet(float x, float y, int aim, int spin);
    void Update() override;

    std::int32_t nSpin = 0;
    std::int32_t nAge = 0;
};

// Brakes, then is tossed upward on an arc and bounces twice on the floor.
class CSayukiFallBullet : public CSayukiBullet {
public:
    CSayukiFallBullet(float x, float y, int aim, float speed, int spin, int turnFrame);
    void Update() override;

    std::int32_t nSpin = 0;
    std::int32_t nAge = 0;
    std::int32_t nTurnFrame = 0;
    std::int32_t nBounces = 0;
};

// Flies straight along the direction it is fired in.
class CSayukiAimedBullet : public CGameObj {
public:
    CSayukiAimedBullet(float x, float y, int direction);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // One spark, then Kill.
    void Vanish() override;

    float fSpeed = 5.0f;
    float fVX = 0.0f, fVY = 0.0f;
    bool bSecondBlend = false;
    std::int32_t nElemWidth = 0, nElemHeight = 0;
    std::int32_t nSpawn = 10;
};

// The direction from (x, y) to the player, masked to 16 bits; straight down
// while there is no player to aim at.
int SayukiAimAtPlayer(float x, float y);

// The character. Kinds: 1 idle, 2 entrance from above, 3 and 4 the two
// forms (only while idle), 5 posed at (420, 260), 6 posed and fading out.
class CBossSayuki : public CBoss {
public:
    CBossSayuki();
    ~CBossSayuki() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;
    void SetState(int kind) override;

protected:
    CGameObj* MakeForm(float x, float y) override;
    CGameObj* MakeTitle() override;
};

// The first form: volleys of turn, bounce, fall and aimed bullets.
class CBossSayukiForm1 : public CBossForm {
public:
    CBossSayukiForm1(float x, float y);
    bool Command(int id, int a, int b) override;

    std::int32_t nAim = 0;  // fire angle of the volley
    std::int32_t nShot = 0; // shots since the last aim
};

// The second form: pairs of wave lasers, most with a splitter.
class CBossSayukiForm2 : public CBossForm {
public:
    CBossSayukiForm2(float x, float y);
    ~CBossSayukiForm2() override;
    bool Command(int id, int a, int b) override;

    std::int32_t nColour = 0; // 0-2, the colour of the next pair

private:
    // One step of the eased move by `step` of the way.
    void MoveStep(float step);
    void FirePair(int direction, int seqA, int seqB, int nodes, int halfWidth, float speed, int phaseStep,
                  float amplitude, int splitterPhaseStep);
};

// A beam that travels straight while its head swings across the course on a
// cosine; the chain is the head's last positions. Its position is the centre
// of the swing.
class CSayukiWaveLaser : public CLaser {
public:
    CSayukiWaveLaser(int sequence, bool secondBlend, int nodeCount, float x, float y, int angle,
                     int halfWidth, float speed, int phase, int phaseStep, float amplitude);
    void Update() override;

    float fSpeed = 0.0f;
    std::int32_t nPhase = 0;
    std::int32_t nPhaseStep = 0;
    float fAmplitude = 0.0f;
    float fVX = 0.0f, fVY = 0.0f;
};

// Invisible; travels with a laser pair and, once the player is a quarter
// turn or more off its course, splits into two pairs at right angles.
class CSayukiLaserSplitter : public CGameObj {
public:
    CSayukiLaserSplitter(int sequenceA, int sequenceB, int nodeCount, float x, float y, int angle,
                         int halfWidth, float speed, int phaseStep, float amplitude);
    void Update() override;
    void Draw() override {}
    void OnHit(CGameObj&) override {}
    void Erase() override;

    std::int32_t nTravelAngle = 0;
    float fSpeed = 0.0f;
    float fVX = 0.0f, fVY = 0.0f;
    std::int32_t nSeqA = 0, nSeqB = 0;
    std::int32_t nHalfWidth = 0;
    std::int32_t nPhaseStep = 0;
    float fAmplitude = 0.0f;
    std::int32_t nNodes = 0;
};

// The flash, sparks and sound of a laser shot at (x, y).
void SayukiLaserMuzzle(float x, float y);
