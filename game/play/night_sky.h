// The 3D night sky behind the play field: a dome of clouds drawn twice with
// additive blending at two scroll rates, and a moon with its halo on a flat
// square in front of it. It fades in and out as a whole, only through the
// colour of the light that lights it.
#pragma once

#include "game/framework/game_obj.h"

#include <cstdint>

class CModel;
class CTexture;

// The sky's states (CNightSky::nState) and the kinds SetState takes.
enum NightSkyState {
    NIGHTSKY_OFF = 0,
    NIGHTSKY_FADING_IN = 1,
    NIGHTSKY_FADING_OUT = 2,
    NIGHTSKY_SHOWN = 3,
};

class CNightSky : public CGameObj {
public:
    // Off, with the dome of "data\celestial.x" lit through the "cloud" picture,
    // the moon square and the "moon" and "halo" pictures of "data\texture.qim".
    CNightSky();
    // Off, with the given models and textures, whose references it takes
    // over (any of them may be null: that part is then not drawn).
    CNightSky(CModel* dome, CModel* moonQuad, CTexture* moonTexture, CTexture* haloTexture);
    ~CNightSky() override;

    // 0: off at once. 1: start fading in, only while off. 2: start fading
    // out, only while on. 3: shown at the brightness it has. Others: nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    std::int32_t nState = NIGHTSKY_OFF;
    float fScroll = 1024.0f; // cloud scroll, back to 1024 after every reset
    CModel* pDome = nullptr;
    CModel* pMoonQuad = nullptr;
    CTexture* pMoonTexture = nullptr;
    CTexture* pHaloTexture = nullptr;
    std::int32_t nCount = 0; // updates counted by the current fade
    float fBrightness = 0.0f;

private:
    void ResetFade();
};
