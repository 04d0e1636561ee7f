/*
 * Short-lived visual effect objects. Each one sets its base fields through SetUpEffect, changes
 * position, scale, angle or alpha in Update, and draws through the app's sprite manager, storing
 * the returned frame back into nFrame. Colours are packed with alpha in the top byte. Particles
 * and debris end by Kill once their alpha or life runs out. CFollowParticle and CFadeSprite have a
 * vanishing flag, set by Vanish, that fades them out before they are killed.
 */
#include "game/play/effects.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"

namespace {

std::uint32_t AlphaWhite(std::int32_t alpha) {
    // The alpha is shifted into the top byte and the other three bytes are set to full white.
    return (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu;
}

std::uint32_t AlphaColour(std::int32_t alpha, std::int32_t red, std::int32_t green, std::int32_t blue) {
    // Red, green and blue are masked to one byte each, then packed below the alpha as ARGB. For
    // example, 128, 0xE6, 0xE6, 0xFF gives 0x80E6E6FF.
    return (static_cast<std::uint32_t>(alpha) << 24) | ((static_cast<std::uint32_t>(red) & 0xFFu) << 16) |
           ((static_cast<std::uint32_t>(green) & 0xFFu) << 8) | (static_cast<std::uint32_t>(blue) & 0xFFu);
}

// Resets the inherited transform so every effect starts at its own position and sequence, at frame
// 0, unrotated, at unit scale and with collision off.
void SetUpEffect(CGameObj& obj, float x, float y, int sequence) {
    obj.fX = x;
    obj.fY = y;
    obj.nSeq = sequence;
    obj.nFrame = 0;
    obj.nAngle = 0;
    obj.fScaleX = obj.fScaleY = 1.0f;
    obj.bCollide = false;
}

// 255 / frames, with frames of 0 or less taken as one frame.
std::int32_t AlphaStep(int fadeFrames) {
    // For example, 10 frames give 25 and 300 frames give 0, so a fade longer than 255 frames never
    // lowers the alpha.
    return 255 / (fadeFrames > 0 ? fadeFrames : 1);
}

} // namespace

CParticle::CParticle(float x, float y, float vx, float vy, int sequence, int fadeFrames, float scale,
                     float scaleStep, float friction, bool additive, int layer)
    : fVX(vx), fVY(vy), bAdditive(additive), nAlphaStep(AlphaStep(fadeFrames)), fFriction(friction), fScale(scale),
      fScaleStep(scaleStep), nLayer(layer) {
    SetUpEffect(*this, x, y, sequence);
    // Starts one step above 255, so the first Update brings it back to 255. With a fadeFrames of
    // 10 (a step of 25), the alpha goes 280, 255, ..., 5, then -20, so the particle is killed on
    // its 12th Update.
    nAlpha = 255 + nAlphaStep;
}

void CParticle::Update() {
    fX += fVX;
    nAlpha -= nAlphaStep;
    fY += fVY;
    fScale += fScaleStep;
    // Kill does not return here, so the friction below still runs on the frame the particle dies.
    if (nAlpha <= 0) Kill();
    // A friction of exactly 1 is skipped. Any other value scales the velocity after the move, so
    // it first affects the next frame's move.
    if (fFriction != 1.0f) {
        fVX *= fFriction;
        fVY *= fFriction;
    }
}

void CParticle::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteScaled(nSeq, nLayer, nFrame, fX, fY, fScale, fScale, bAdditive,
                                                    AlphaWhite(nAlpha));
}

CSpinParticle::CSpinParticle(float x, float y, float vx, float vy, int sequence, int fadeFrames, float scale,
                             float scaleStep, float friction, int angle, int spin, bool additive, int layer, int red,
                             int green, int blue)
    : CParticle(x, y, vx, vy, sequence, fadeFrames, scale, scaleStep, friction, additive, layer), nSpin(spin),
      nRed(red), nGreen(green), nBlue(blue) {
    // The angle is set after the base constructor, because SetUpEffect inside it resets nAngle to
    // 0.
    nAngle = angle;
}

void CSpinParticle::Update() {
    CParticle::Update();
    // The spin is added after the base motion and fade, once per Update.
    nAngle += nSpin;
}

void CSpinParticle::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, nLayer, nFrame, fX, fY, nAngle, fScale, fScale,
                                                           bAdditive, AlphaColour(nAlpha, nRed, nGreen, nBlue));
}

CFollowParticle::CFollowParticle(const FollowParticleParams& p)
    : bAdditive(p.bAdditive), nAlphaStep(AlphaStep(p.nFadeFrames)), fScale(p.fScale), fScaleStep(p.fScaleStep),
      nLayer(p.nLayer), nSpin(p.nSpin), nRed(p.nRed), nGreen(p.nGreen), nBlue(p.nBlue) {
    // Starts off-screen at -500, -500. Unless a live target supplies its position below, it stays
    // there.
    SetUpEffect(*this, -500.0f, -500.0f, p.nSequence);
    nAngle = p.nAngle;
    nAlpha = 255 + nAlphaStep;
    hTarget = p.hTarget;
    // The handle's object is cast to CGameObj. A target that is not one casts to null and is
    // treated the same as a dead one.
    const auto* target = dynamic_cast<const CGameObj*>(hTarget.Get());
    if (target && target->bValid) {
        fX = target->fX;
        fY = target->fY;
    } else {
        // Without a live target, the particle gives up its handle and is marked invalid from the
        // start.
        hTarget.Release();
        bValid = false;
    }
}

// Releases the target handle as well as clearing bValid, so a dead particle no longer keeps its
// target referenced.
void CFollowParticle::Kill() {
    hTarget.Release();
    bValid = false;
}

void CFollowParticle::Update() {
    // While vanishing, the particle stops following and fades by 20 a frame, whatever nAlphaStep
    // is, and is killed once the alpha falls below 1.
    if (bVanishing) {
        nAlpha -= 20;
        if (nAlpha < 1) Kill();
        return;
    }
    const auto* target = dynamic_cast<const CGameObj*>(hTarget.Get());
    if (target && target->bValid) {
        fX = target->fX;
        fY = target->fY;
    } else {
        // Losing the target starts the vanish. The rest of this Update still runs, and the faster
        // fade begins next frame.
        Vanish();
    }
    fScale += fScaleStep;
    nAlpha -= nAlphaStep;
    if (nAlpha <= 0) Kill();
    nAngle += nSpin;
}

void CFollowParticle::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, nLayer, nFrame, fX, fY, nAngle, fScale, fScale,
                                                           bAdditive, AlphaColour(nAlpha, nRed, nGreen, nBlue));
}

void CFollowParticle::Vanish() {
    bVanishing = true;
}

CDebris::CDebris() {
    SetUpEffect(*this, 0.0f, 0.0f, 0);
}

void CDebris::Update() {
    fRadius += fRadiusStep;
    nOrbitAngle += nSpin;
    // The cast truncates toward zero, so any spin of 100 or less falls by one each frame. For
    // example, 50 becomes 49 (49.5 truncated), and 1 becomes 0.
    nSpin = static_cast<std::int32_t>(static_cast<float>(nSpin) * 0.99f);
    --nLife;
    // The depth step shrinks by 6% each frame, so the depth changes less and less over time.
    fDepthStep *= 0.94f;
    fDepth += fDepthStep;
    if (nLife <= 0) {
        Kill();
    } else if (fDepth < 5.0f) {
        fDepth = 5.0f;
        Kill();
    }
}

void CDebris::Draw() {
    // The draw scale comes from the depth. For example, a depth of 50 gives a k of 2, which scales
    // the orbit radius by 2 and the sprite by 2/3.
    float k = 100.0f / fDepth;
    fX = fCentreX + CosAngle(nOrbitAngle) * fRadius * k;
    fY = fCentreY + SinAngle(nOrbitAngle) * fRadius * k;
    nAngle = nOrbitAngle + nAngleOffset;
    // The alpha is (nLife % 32) * 8, which cycles from 248 down to 0 every 32 frames. For example,
    // a life of 40 gives 64.
    g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, 4, nFrame, fX, fY, nAngle, k / 3.0f, k / 3.0f, !bNoAdditive,
                                                  AlphaColour((nLife % 32) * 8, 0xE6, 0xE6, 0xFF));
}

CAnimEffect::CAnimEffect(float x, float y, float vx, float vy, float scale, int sequence) : fVX(vx), fVY(vy) {
    SetUpEffect(*this, x, y, sequence);
    fScaleX = fScaleY = scale;
}

void CAnimEffect::Update() {
    // Once a draw has stored -1 in nFrame, the next Update kills the effect and Draw stops drawing
    // it.
    if (nFrame == -1) Kill();
    fX += fVX;
    fY += fVY;
}

void CAnimEffect::Draw() {
    if (nFrame == -1) return;
    nFrame = g_pApp->spriteManager.DrawSpriteScaled(nSeq, 4, nFrame, fX, fY, fScaleX, fScaleY, true, 0xFFFFFFFF);
}

CExplosionBurst::CExplosionBurst() {
    SetUpEffect(*this, 0.0f, 0.0f, 174);
}

void CExplosionBurst::Update() {
    // The scale moves 10% of the remaining gap toward fTargetScale each frame. For example, from 0
    // toward 2 it goes 0.2, then 0.38, then 0.542.
    fScale += (fTargetScale - fScale) * 0.1f;
    nAlpha -= 8;
    if (nAlpha < 1) Kill();
}

void CExplosionBurst::Draw() {
    nFrame = g_pApp->spriteManager.DrawSprite3DScaled(nSeq, 2, nFrame, fX, fY, nTiltA, nTiltB, 0, fScale, fScale,
                                                      true, AlphaWhite(nAlpha));
}

CFadeSprite::CFadeSprite(float x, float y, float vx, float vy, int sequence, int holdFrames, float scale, int fadeStep,
                         bool additive, int layer, bool stopWhenShown)
    : fVX(vx), fVY(vy), nHold(holdFrames), bAdditive(additive), nLayer(layer), nStep(fadeStep),
      bStopWhenShown(stopWhenShown) {
    SetUpEffect(*this, x, y, sequence);
    fScaleX = fScaleY = scale;
}

void CFadeSprite::Update() {
    if (!bVanishing) {
        nAlpha += nStep;
        // Once the alpha passes 255 it is clamped, and each further frame at full alpha counts
        // nHold down. With a hold of 3, the third frame at full alpha calls Vanish.
        if (nAlpha > 255) {
            nAlpha = 255;
            --nHold;
            if (nHold == 0) Vanish();
            // With bStopWhenShown set, the sprite does not move while it is at full alpha; it
            // moves during both fades.
            if (bStopWhenShown) return;
        }
    } else {
        nAlpha -= nStep;
        // Fades out by the same step it faded in by, and clamps the alpha at 0 before the kill.
        if (nAlpha <= 0) {
            nAlpha = 0;
            Kill();
        }
    }
    fX += fVX;
    fY += fVY;
}

void CFadeSprite::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // Only a non-zero angle takes the rotated draw call; otherwise the scaled call is used.
    if (nAngle == 0)
        nFrame = sprites.DrawSpriteScaled(nSeq, nLayer, nFrame, fX, fY, fScaleX, fScaleY, bAdditive,
                                          AlphaWhite(nAlpha));
    else
        nFrame = sprites.DrawSpriteRotatedScaled(nSeq, nLayer, nFrame, fX, fY, nAngle, fScaleX, fScaleY, bAdditive,
                                                 AlphaWhite(nAlpha));
}

void CFadeSprite::Vanish() {
    bVanishing = true;
}
