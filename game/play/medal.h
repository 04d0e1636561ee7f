// Medals, the game's only score items: thrown up by destroyed enemies and boss
// forms, they fall back under gravity, bounce off the field's sides and are
// collected by the player. Each one collected is worth one more than the last
// (at most 16); one lost off the bottom halves the value of the next.
#pragma once

#include "game/framework/game_obj.h"

#include <cstdint>

class CMedal : public CGameObj {
public:
    CMedal(float x, float y, float vx, float vy);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    void Vanish() override;

    float fVX = 0.0f, fVY = 0.0f;
    std::int32_t nZoom = 20; // drawn at nZoom * 0.1 while above 10
};

// `count` medals of an ordinary enemy at (x, y) in GROUP_ITEM: vx -1.0 .. 1.0,
// vy -4.9 .. -2.0. Nothing for a count of 0 or less.
void SpawnMedals(float x, float y, int count);
// The same for a boss form, thrown wider: vx -2.0 .. 2.0, vy -6.4 .. -0.5.
void SpawnBossMedals(float x, float y, int count);
