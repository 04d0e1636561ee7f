// The large enemies, fights of their own with guns they own: the quartet of
// stage 2, the car that closes stage 2's first wave with its two ring guns,
// and the winged enemy of stage 3 with ten swinging guns and a spraying
// centre gun. The guns are in no object group: their owner places and
// updates them.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/script_obj.h"
#include "game/play/boss_decor.h"
#include "game/play/enemy.h"

#include <cstdint>

// Wave kind 91: four at a time, swaying at their posts and firing fans and bands.
class CQuartetEnemy : public CEnemy {
public:
    float fPostX = 0, fPostY = 0;
    std::int32_t nIndex = 0; // 0 .. 3; the odd ones sway mirrored and start 15 frames later

    CQuartetEnemy(float x, float y, float postX, float postY, int index);
    // Glide and sway, the snipe at a player near the top, the exhaust.
    void Move() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;
};

// One of the car's two guns: a script that fires a ring of wander bullets every 30 frames.
class CCarEmitter : public CScriptObj {
public:
    CCarEmitter();
    void Update() override;
    void Draw() override {}
    bool Command(int id, int a, int b) override;
};

// Wave kind 92: rolls down the field growing as it comes, lights flashing,
// its guns firing once it has stopped.
class CCarEnemy : public CEnemy {
public:
    bool bLights = false;
    bool bFiring = false;
    std::int32_t nFireFrames = 0;
    CHandle<CLifeGauge> hGauge;
    CHandle<CCarEmitter> hGunLeft, hGunRight;

    CCarEnemy();
    ~CCarEnemy() override;
    void Update() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;
    void OnDamage() override; // the gauge follows the hit points
    void Die() override;      // the gauge goes, then the large death
    void CleanUp() override;  // the guns go

private:
    void DropGauge();
};

// A car gun's bullet: flies out, stops, rests, then wanders off in a random direction.
class CWanderBullet : public CScriptObj {
public:
    bool bRotate = true;
    bool bAdditive = true;
    std::int32_t nElemWidth = 0, nElemHeight = 0;
    std::int32_t nZoom = 15; // drawn at nZoom / 10 of its size; nothing changes it

    CWanderBullet(float x, float y, int heading, int sequence);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override; // dies only when touched by an object of group 0
    void Erase() override;                // Vanish
    void Vanish() override;               // a break spark, then Kill
    bool Command(int id, int a, int b) override;
};

// The winged enemy's centre gun: sprays 210 bullets at the player between its frames 130 and 199.
class CSprayEmitter : public CGameObj {
public:
    std::int32_t nAge = 0;

    CSprayEmitter(float x, float y);
    void Update() override;
    void Draw() override {}
};

// A winged enemy's side gun: streams a bullet a frame for 300 frames along a swinging line.
class CSwingEmitter : public CGameObj {
public:
    std::int32_t nDir = 1; // -1 or +1: the way its line swings first
    std::int32_t nBaseAngle = 0;
    std::int32_t nTurn = 0;
    std::int32_t nTurnRate = 0;
    std::int32_t nAge = 0;
    std::int32_t nBulletSeq = 253;

    CSwingEmitter(float x, float y, int dir, int baseAngle, int bulletSeq);
    void Update() override;
    void Draw() override {}
};

// Wave kind 35: descends, turns toward the player, then spreads its guns.
class CWingedEnemy : public CEnemy {
public:
    static constexpr int kSidePairs = 5;

    bool bArmsOut = false;
    std::int32_t nBaseAngle = 0;
    std::int32_t nPairs = 0;
    std::int32_t nBob = 0;
    CHandle<CSwingEmitter> hSide[2 * kSidePairs];
    CHandle<CSprayEmitter> hCentre;

    explicit CWingedEnemy(float x);
    ~CWingedEnemy() override;
    // The guns once they are out, before that the turn toward the player; the bob.
    void Move() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;

    // The wing-flap counter all winged enemies share: every draw of any of them advances it.
    static std::uint32_t nFlapCounter;
};
