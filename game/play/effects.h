// The short-lived effect objects: sparks, smoke, debris, explosions, flashes,
// pictures that fade in and out. None of them collides; each moves, fades or
// animates by a fixed rule and kills itself at the end.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>

// A sprite that drifts, fades out and changes scale; dies at alpha 0.
class CParticle : public CGameObj {
public:
    // The alpha falls by 255 / fadeFrames a frame from 255 plus one step.
    CParticle(float x, float y, float vx, float vy, int sequence, int fadeFrames, float scale, float scaleStep,
              float friction, bool bAdditive, int layer);
    void Update() override;
    void Draw() override;

    float fVX = 0.0f, fVY = 0.0f;
    bool bAdditive = false;
    std::int32_t nAlpha = 0, nAlphaStep = 0;
    float fFriction = 1.0f;
    float fScale = 1.0f, fScaleStep = 0.0f;
    std::int32_t nLayer = 0;
};

// A particle that also turns, in a colour of its own.
class CSpinParticle : public CParticle {
public:
    CSpinParticle(float x, float y, float vx, float vy, int sequence, int fadeFrames, float scale, float scaleStep,
                  float friction, int angle, int spin, bool bAdditive, int layer, int red, int green, int blue);
    void Update() override;
    void Draw() override;

    std::int32_t nSpin = 0;
    std::int32_t nRed = 255, nGreen = 255, nBlue = 255;
};

// What a following particle is made with.
struct FollowParticleParams {
    CHandle<CObj> hTarget;
    int nSequence = 0;
    int nFadeFrames = 1;
    float fScale = 1.0f, fScaleStep = 0.0f;
    int nAngle = 0, nSpin = 0;
    bool bAdditive = false;
    int nLayer = 0;
    int nRed = 255, nGreen = 255, nBlue = 255;
};

// A particle that sticks to another object while it lives, and fades out
// quickly once the object is gone.
class CFollowParticle : public CGameObj {
public:
    explicit CFollowParticle(const FollowParticleParams& params);
    void Kill() override;
    void Update() override;
    void Draw() override;
    void Vanish() override;

    CHandle<CObj> hTarget;
    bool bAdditive = false;
    std::int32_t nAlpha = 0, nAlphaStep = 0;
    float fScale = 1.0f, fScaleStep = 0.0f;
    std::int32_t nLayer = 0;
    std::int32_t nSpin = 0;
    std::int32_t nRed = 255, nGreen = 255, nBlue = 255;
    bool bVanishing = false;
};

// A fragment that orbits a centre and flies toward the viewer; its creators
// set its fields one by one.
class CDebris : public CGameObj {
public:
    CDebris();
    void Update() override;
    void Draw() override;

    float fCentreX = 0.0f, fCentreY = 0.0f;
    float fRadius = 0.0f, fRadiusStep = 0.0f;
    std::int32_t nOrbitAngle = 0, nSpin = 0, nLife = 0, nAngleOffset = 0;
    float fDepth = 100.0f, fDepthStep = 0.0f;
    bool bNoAdditive = false;
};

// A sequence played once (it must end), moving at a fixed velocity.
class CAnimEffect : public CGameObj {
public:
    CAnimEffect(float x, float y, float vx, float vy, float scale, int sequence);
    void Update() override;
    void Draw() override;

    float fVX = 0.0f, fVY = 0.0f;
};

// A tilted ring that grows toward its target scale while it fades; its
// creators set its fields one by one.
class CExplosionBurst : public CGameObj {
public:
    CExplosionBurst();
    void Update() override;
    void Draw() override;

    float fScale = 0.2f, fTargetScale = 1.0f;
    std::int32_t nTiltA = 0, nTiltB = 0;
    std::int32_t nAlpha = 255;
};

// A picture that fades in, holds, fades out and dies. A hold of 0 holds it
// until someone calls Vanish. With bStopWhenShown it stands still while fully
// shown and moves only while fading.
class CFadeSprite : public CGameObj {
public:
    CFadeSprite(float x, float y, float vx, float vy, int sequence, int holdFrames, float scale, int fadeStep,
                bool bAdditive, int layer, bool bStopWhenShown);
    void Update() override;
    void Draw() override;
    void Vanish() override;

    float fVX = 0.0f, fVY = 0.0f;
    std::int32_t nHold = 0;
    bool bAdditive = false;
    std::int32_t nLayer = 0;
    std::int32_t nAlpha = 0;
    std::int32_t nStep = 0;
    bool bStopWhenShown = false;
    bool bVanishing = false;
};
