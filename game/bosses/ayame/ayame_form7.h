// Ayame's seventh form: the joint attack with the extra enemy. The form moves
// both bosses (circling the field's upper centre, then standing on either
// side and swapping), fires spiral rings and rotating streams of ring
// bullets, and takes the player's shots at either boss; in its last phase
// only hits on the extra enemy's side count.
#pragma once

#include "game/bosses/common/boss_form.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>

class CBossAyameForm7 : public CBossForm {
public:
    CHandle<CObj> hPartner;       // the extra enemy
    std::int32_t nOrbit = 0;      // orbit steps so far
    std::int32_t nCount = 0;      // frames of the burst and stream commands
    std::int32_t nColour = 0;     // added to sequence 312
    std::int32_t bSpinToggle = 0; // alternates the turn of successive bursts
    std::int32_t bSecondRing = 0; // phase 1: the next burst is the second of a pair
    std::int32_t nMaxRadiusA = 0; // burst and stream A bullets die at this radius
    std::int32_t nMaxRadiusB = 0; // stream B bullets die at this radius
    std::int32_t nStreamA = 0;    // emission slot of stream A
    std::int32_t nStreamB = 0;    // emission slot of stream B
    std::int32_t nTurnA = 0;      // turn a frame of stream A bullets
    std::int32_t nTurnB = 0;      // turn a frame of stream B bullets
    std::int32_t nShieldSide = 0; // phase 2: 1 blocks shots left of x 320, 0 right of it
    bool bEasing = false;         // the eased move runs

    // At (x, y), with the extra enemy as partner; the character puts it into
    // group 2.
    CBossAyameForm7(float x, float y, CHandle<CObj> partner);
    ~CBossAyameForm7() override;

    void Update() override;
    void OnHit(CGameObj& other) override;
    // Vanish (removed before its death, e.g. replaced) is CBossForm's: its
    // gauge goes with it.
    bool Command(int id, int a, int b) override;

private:
    CGameObj* Partner() const;
    void PartnerEaseTo(float x, float y);
    void PartnerSetPosition(float x, float y);
    void EaseTo(float x, float y);
    void Alarm();
    void OrbitStep();
    void SpiralBurst(float radialSpeed);
    void Streams();

protected:
    // Phase n runs script n (Command n + 1).
    void EnterPhase(int phase) override;
    void DeathBurst() override;
};

// A bullet that spirals out from a fixed centre, slowing over its first
// frames, growing with its radius and dying at its maximum radius.
class CRingBullet : public CGameObj {
public:
    float fRadius = 0.0f;
    float fRadialSpeed = 0.0f;
    float fMaxRadius = 0.0f;
    float fCentreX = 0.0f, fCentreY = 0.0f;
    std::int32_t nDir = 0;
    std::int32_t nTurn = 0;
    std::int32_t nSlowFrames = 13;

    CRingBullet(float centreX, float centreY, int sequence, float radialSpeed, float maxRadius, int dir,
                int turn);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // Breaks up into a spinning spark.
    void Vanish() override;
};
