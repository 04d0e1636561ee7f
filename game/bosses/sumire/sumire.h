// sumire, the first boss of stage 2: her character, her two attack forms,
// the falling blocks of the first form and the closing blade rings of the
// second.
#pragma once

#include "game/bosses/common/boss.h"
#include "game/bosses/common/boss_form.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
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

// The character. Kinds: 1 idle, 2 entrance, 3 and 4 the two forms (only
// while idle), 5 standing at (320, 140), 6 flight off the top, and during the
// next boss's fight 7 descent, 8 rise, 9 settling into the pose, 10 the pose
// at once, 11 fade-out.
class CBossSumire : public CBoss {
public:
    CBossSumire();
    ~CBossSumire() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;
    void SetState(int kind) override;

    float fFlightVX = 0.0f, fFlightVY = 0.0f;
    std::int32_t nShadowOffset = 60;
    CHandle<CObj> hCircle; // the circle around her (empty when none)

protected:
    CGameObj* MakeForm(float x, float y) override;
    CGameObj* MakeTitle() override;
};

// The first form: rows of falling blocks.
class CBossSumireForm1 : public CBossForm {
public:
    CBossSumireForm1(float x, float y);
    bool Command(int id, int a, int b) override;

private:
    void FireRow(int firstX, int stepX, float vx, float vy);
};

// The second form: rings of blades closing around the player.
class CBossSumireForm2 : public CBossForm {
public:
    CBossSumireForm2(float x, float y);
    ~CBossSumireForm2() override;
    bool Command(int id, int a, int b) override;
};
