// sumire, the first boss of stage 2: her character, her two attack forms,
// the falling blocks of the first form and the closing blade rings of the
// second.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/script_obj.h"

#include <cstdint>

// A falling block: shields sumire from the player's shots (sparks, no
// damage) and hurts the player.
class CSumireBlock : public CGameObj {
public:
    CSumireBlock(float x, float y, float vx, float vy);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // Seven sparks along the block, then Kill.
    void Vanish() override;

    float fVX = 0.0f, fVY = 0.0f;
    std::int32_t nElemWidth = 0, nElemHeight = 0;
    std::int32_t nAge = 0;
};

// The sparks a player shot makes on a block or a blade.
void SumireShieldSparks(const CGameObj& shot);

// A blade of a closing ring: circles the player as a harmless ghost while the
// ring shrinks, then stops, turns solid, spins and fades away.
class CSumireBlade : public CScriptObj {
public:
    // kind 0-3 picks the script and the spin.
    CSumireBlade(int kind, int orbitAngle, int targetRadius, int drawingAngle);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Erase() override;
    // Seven sparks along the blade, then Kill.
    void Vanish() override;
    bool Command(int id, int a, int b) override;

    std::int32_t nKind = 0;
    std::int32_t nAge = 0;
    std::int32_t nRadius = 480;
    std::int32_t nOrbitAngle = 0;
    std::int32_t nTargetRadius = 0;
    std::int32_t nSpin = 0;
    std::int32_t nElemWidth = 0, nElemHeight = 0;
    std::int32_t nAlpha = 0;
};
