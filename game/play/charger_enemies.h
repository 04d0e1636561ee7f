// The enemies with motion of their own: the chargers of stage 2, which glide
// to a post, rock while they fire bursts at the player and then charge, and
// the depth enemies of stage 3, which fly in out of the distance before they
// act.
#pragma once

#include "game/play/enemy.h"

#include <cstdint>

namespace enemy_aim {
// The direction from (x, y) to the player, 0 .. 65535; false (and `angle`
// unchanged) while there is no player to aim at.
bool DirectionToPlayer(float x, float y, std::int32_t& angle);
} // namespace enemy_aim

// What both chargers share; the two classes differ only in their burst.
// Unlike the other enemies they count their age at the start of an update
// and apply the off-field rule only after frame 100.
class CChargerEnemy : public CCodeEnemy {
public:
    std::int32_t nRockRate = 0;   // change of the drawing angle a frame
    float fPostX = 0, fPostY = 0; // where the charger glides to
    float fVX = 0, fVY = 0;       // charge velocity
    std::int32_t nAim = 16384;    // heading of the bursts
    std::int32_t nBob = 0;        // phase of the drawn bob

    void Update() override;
    void Draw() override;
    // Erasing the enemies removes a charger silently, as a bullet (Vanish: Kill).
    void Erase() override;

protected:
    CChargerEnemy(const EnemyDesc& desc, float x, float y, float postX, float postY);
    // One shot of the burst along nAim.
    virtual void FireShot() = 0;
};

// Wave kinds 30 and 36: two parallel bullets a shot.
class CTwinChargerEnemy : public CChargerEnemy {
public:
    CTwinChargerEnemy(float x, float y, float postX, float postY);

protected:
    void FireShot() override;
};

// Wave kinds 31 and 37: a four-bullet fan a shot.
class CFanChargerEnemy : public CChargerEnemy {
public:
    CFanChargerEnemy(float x, float y, float postX, float postY);

protected:
    void FireShot() override;
};

// The last age of a depth enemy's approach (it flies in for 121 updates).
constexpr int kDepthApproachEnd = 120;

// Wave kind 32: crosses the field sideways spraying a turning stream.
// nVariant 0 and 1 start at the right and move left, the others the other way.
class CSpiralEnemy : public CEnemy {
public:
    float fDepth = 160.0f;       // distance during the approach
    std::int32_t nBulletSeq = 0; // sprite sequence of its bullets

    CSpiralEnemy(float x, float y, int variant);
    void Update() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;
    const ScriptWord* GetScript() const override;
};

// Wave kind 33: drops through the field leaving a bullet to each side.
class CWallEnemy : public CCodeEnemy {
public:
    float fDepth = 160.0f;
    std::int32_t nBulletSeq = 0;

    explicit CWallEnemy(float x);
    void Update() override;
    void Draw() override;
};
