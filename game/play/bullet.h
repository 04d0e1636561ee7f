// Enemy bullets: four bullet classes that fly at a fixed velocity, zoom in on
// their first frames, die beyond the play field and break into a spark when
// erased, and the factory that turns a bullet type into one of them in the
// enemy-bullet group.
#pragma once

#include "game/framework/game_obj.h"

#include <cstdint>

// Creates the bullet of `type` at (x, y) flying along `heading` (16-bit angle)
// at `speed` pixels a frame, turned by a random amount in
// [-spread, spread - 1] when spread is not 0, and adds it to
// GROUP_ENEMY_BULLET. A type without a bullet creates nothing and draws no
// random number.
void FireBullet(int type, float x, float y, int heading, float speed, int spread);

// Seven bullets in a fixed fan around `heading`: types 256, 255, 254, 253 at
// 0, +-150, +-300, +-450, each step 0.1 slower.
void FireFan7(float x, float y, int heading, float speed);

// The reactions every enemy bullet shares, also used by bullet classes of
// other families (boss bullets, lasers, the chargers).
// OnHit: killed only by an object of group 0 (nothing is ever put there, so a
// touch by the player leaves the bullet alive).
void BulletOnHit(CGameObj& self, CGameObj& other);
// Erase: the object's own Vanish, so erasing the group breaks every bullet up.
void BulletErase(CGameObj& self);

// The break spark every bullet leaves when it vanishes: a spinning spark of
// sequence 170 moving on with the bullet's velocity, in GROUP_EFFECT.
void SpawnBreakSpark(float x, float y, float vx, float vy, float scale, float scaleStep);

// Straight flight, drawn upright or turned to its heading.
class CBullet : public CGameObj {
public:
    CBullet(float x, float y, int heading, float speed, int sequence, bool bRotate, bool bAdditive);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nHeading = 0;
    float fSpeed = 0.0f;
    float fVX = 0.0f, fVY = 0.0f;
    bool bRotate = false;
    bool bAdditive = false;
    std::int32_t nElemWidth = 0, nElemHeight = 0; // frame 0 of the sequence: the off-field margins
    std::int32_t nZoom = 20;                      // drawn at nZoom * 0.1 while above 10
};

// Straight flight; the sprite spins from a random start angle.
class CSpinBullet : public CGameObj {
public:
    CSpinBullet(float x, float y, int heading, float speed, int sequence, int spin, bool bAdditive);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nHeading = 0;
    float fSpeed = 0.0f;
    float fVX = 0.0f, fVY = 0.0f;
    std::int32_t nSpin = 0;
    bool bAdditive = false;
    std::int32_t nElemWidth = 0, nElemHeight = 0;
    std::int32_t nZoom = 20;
};

// Spins, starts at twice its size, shrinks to 1 in ten frames and leaves
// sparkles; its hit circles follow its scale.
class CTrailBullet : public CGameObj {
public:
    CTrailBullet(float x, float y, int heading, float speed, int sequence, int spin, bool bAdditive);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    std::int32_t nHeading = 0;
    float fSpeed = 0.0f;
    float fVX = 0.0f, fVY = 0.0f; // from the fixed-point tables
    std::int32_t nSpin = 0;
    bool bAdditive = false;
    std::int32_t nElemWidth = 0, nElemHeight = 0;
    float fZoom = 2.0f;
};

// Spins and swells from 1 to 5.5 times its size over 100 frames; always
// additive, sequence 271, a fixed 64-pixel off-field margin.
class CStretchBullet : public CGameObj {
public:
    CStretchBullet(float x, float y, int heading, float speed);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    void Vanish() override;

    float fVX = 0.0f, fVY = 0.0f; // from the fixed-point tables
};
