// The resources of the three stages (sprite sheets, 3D backgrounds, music;
// CStage::LoadStageResources swaps them) and the field tint, the translucent
// sprite that darkens the play field while a 3D background is shown.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>
#include <span>

class CStage;

// The stage set a start code belongs to: 0 all at once, 1 to 3 a stage.
int GetStageSet(int code);

// Keeps what every stage set reads (sprite sheets, background pictures,
// model files and the pictures their materials name) in preparation ahead on
// the preparation thread, the set of `code` first, so that building a set
// takes them ready: what is already waiting is not asked for again.
void PrepareStageResources(int code);

// One of the ten backgrounds a stage set builds, by the stage handle that
// holds it.
struct StageBackground {
    CHandle<CGameObj> CStage::*pHandle;
    // A new background, hidden or off; null while that scenery is not part of
    // the game yet (the handle then stays empty).
    CGameObj* (*create)();
    // Its state rule k; kinds it does not know do nothing.
    void (*setState)(CGameObj& scene, int k);
};

// The ten backgrounds in handle order: forest, overlay, sky, church, sanskrit
// ring, double circle, hex floor, stairs, rose garden, ball.
std::span<const StageBackground> GetStageBackgrounds();

// A new field tint entered into GROUP_EFFECT, returned through a handle that
// shares it: what the backgrounds make while they show.
CHandle<CGameObj> MakeFieldTint(int alpha, int red, int green, int blue, int fadeIn, int fadeOut, int hold);

class CFieldTint : public CGameObj {
public:
    // Fades of 0 or less become 1, a negative hold 0.
    CFieldTint(int alpha, int red, int green, int blue, int fadeIn, int fadeOut, int hold);

    void Update() override;
    void Draw() override;
    // Starts the fade-out; later calls do nothing.
    void Vanish() override;

    std::int32_t nAlpha = 0;
    std::int32_t nRed = 0, nGreen = 0, nBlue = 0;
    std::int32_t nFadeIn = 1;
    std::int32_t nFadeOut = 1;
    float fLevel = 0.0f;
    std::int32_t nHold = 0; // updates after which it vanishes by itself; 0: stays until told
    std::int32_t nCount = 0;
    bool bVanishing = false;
};
