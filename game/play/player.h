// The player character and its shots. The player follows the mouse inside the
// play field, fires straight up while the left button is held and loses a
// life when an enemy, an enemy bullet or a group-0 object touches it. It sits
// in group 5 and is also held by g_hPlayer, through which enemies aim at it
// and the stage switches its state.
#pragma once

#include "game/framework/game_obj.h"

#include <cstdint>

class CPlayer : public CGameObj {
public:
    // The states of the player's life cycle.
    enum State : int {
        STATE_ENTRY = 1,     // entry effect, 80 frames
        STATE_GLIDE = 2,     // glides back under the mouse; cannot be hit, 181 frames
        STATE_PLAY = 3,      // normal play
        STATE_DYING = 4,     // 61 frames
        STATE_FINAL = 5,     // the final burst when no life is left, 241 frames
        STATE_PARKED = 6,    // placed, invisible, inactive
        STATE_HELD = 7,      // follows the mouse during a dialogue; cannot be hit, does not fire
        STATE_GAME_OVER = 8, // as parked; the play scene ends the game
    };

    // At (320, 240) with the body sprite, collidable, in no state yet.
    CPlayer();

    void Update() override;
    void Draw() override;
    // A hit by an object of group 0, 2 or 3 while in normal play.
    void OnHit(CGameObj& other) override;

    // Enters a state and does its entry actions.
    void SetState(int kind);
    // One firing step: a shot every second frame while the left button is held.
    void Fire();
    // Whether the game may go on (the stage's player check): states 1, 2, 3,
    // 6 and 7, and dying while a life is left.
    bool IsInPlay() const;

    // The mouse position held inside the play field, 12 pixels from its edges.
    static void GetClampedTarget(int* tx, int* ty);

    std::int32_t nState = 0;
    std::int32_t nPrevX = 320, nPrevY = 240; // truncated position at the start of the last move
    std::int32_t nSubSteps = 0;              // collision sub-steps of the last move
    bool bFireReady = true;                  // the next held frame fires
    std::int32_t nShotCount = 0;             // shots of the current burst, 0 .. 9
    std::int32_t nBobPhase1 = 3, nBobPhase2 = 0;
    std::int32_t nEntryTimer = 0, nDyingTimer = 0, nGlideTimer = 0, nFinalTimer = 0;

    static constexpr int kBob[20] = {0, 0, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0};
    static constexpr float kWidthTrim[10] = {0.2f, 0.16f, 0.12f, 0.08f, 0.04f,
                                             0.0f, 0.04f, 0.08f, 0.12f, 0.16f};

private:
    void UpdateEntry();
    void UpdateGlide();
    void UpdatePlay();
    void UpdateDying();
    void UpdateFinal();
    void UpdateHeld();
    // Medals are picked up in the states that cannot be hit.
    void CollectItems();
    void DrawShadow();
    void DrawAfterimages();
    void DrawOverlay(float x, float y, float scale);
};

// A shot of the player: flies straight up, tests itself against group 2 and
// tells what it hit how much damage it carries.
class CPlayerShot : public CGameObj {
public:
    // At (x, y), with the width trim of its place in the burst.
    CPlayerShot(float x, float y, float widthTrim);

    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    // Stops colliding and fades out over three updates.
    void Vanish() override;
    // What enemies subtract from their hit points.
    virtual int GetDamage() const { return nDamage; }

    std::int32_t nVX = 0, nVY = -32;
    float fWidthTrim = 0.0f;
    bool bVanishing = false;
    std::int32_t nVanishTimer = 3;
    std::int32_t nDamage = 4;

private:
    bool InField() const;
};
