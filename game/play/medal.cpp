/*
 * Each medal moves by its own velocity under gravity and bounces between the field's sides; it
 * leaves at the bottom or through OnHit when the player touches it. The medal value, the score and
 * the next extend threshold live in the app, so every medal reads and changes the same chain.
 * Spawn throws a batch, taking two random draws per medal for its velocity.
 */
#include "game/play/medal.h"

#include "game/framework/app.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

namespace {

constexpr int kMedalSequence = 186;
constexpr int kMedalLayer = 3;
constexpr int kMaxMedalValue = 16;
constexpr int kMedalSound = 13;

} // namespace

CMedal::CMedal(float x, float y, float vx, float vy) : fVX(vx), fVY(vy) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = kMedalSequence;
    nFrame = 0;
    bCollide = true;
}

void CMedal::Update() {
    App& app = *g_pApp;
    // Gravity of 0.05 a frame with the fall capped at 3.5: thrown at vy -4.9, a medal peaks after
    // 98 frames.
    fVY += 0.05f;
    if (fVY > 3.5f) fVY = 3.5f;
    fX += fVX;
    fY += fVY;
    // No top bound: a medal may rise above the field and fall back in.
    if (fX < static_cast<float>(app.nFieldLeft + 4)) {
        fVX = -fVX;
        fX = static_cast<float>(app.nFieldLeft + 4);
    } else if (fX > static_cast<float>(app.nFieldRight - 4)) {
        fVX = -fVX;
        fX = static_cast<float>(app.nFieldRight - 4);
    }
    // nZoom shrinks from 20 to 10 over the first 10 frames, drawn at 2.0 down to 1.1.
    if (nZoom > 10) --nZoom;
    if (fY >= static_cast<float>(app.nFieldBottom + 8)) {
        Kill();
        // Integer halving: 16 becomes 8, 1 becomes 0.
        app.nMedalValue /= 2;
        return;
    }
    if (bCollide) UpdateHitCircles();
    Collide();
}

void CMedal::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (nZoom > 10) {
        const float s = static_cast<float>(nZoom) * 0.1f;
        nFrame = sprites.DrawSpriteScaled(nSeq, kMedalLayer, nFrame, fX, fY, s, s, false, 0xFFFFFFFFu);
    } else {
        nFrame = sprites.DrawSprite(nSeq, kMedalLayer, nFrame, fX, fY, false, 0xFFFFFFFFu);
    }
}

void CMedal::OnHit(CGameObj& other) {
    // Only the player collects; hits from other groups are ignored.
    if (other.nGroup != GROUP_PLAYER) return;
    App& app = *g_pApp;
    Kill();
    // The value sprite is 204 + value, so value 3 scores 3 and shows sequence 207.
    if (app.nMedalValue < kMaxMedalValue) ++app.nMedalValue;
    app.nScore += app.nMedalValue;
    // The value drifts right while it fades in and out, and stands while shown.
    app.objManager.AddObject(
        new CFadeSprite(fX, fY - 16.0f, 0.33f, 0.0f, 204 + app.nMedalValue, 30, 2.0f, 80, false, 4, true),
        GROUP_EFFECT);
    app.soundManager.RequestPlay(kMedalSound, true);
    // Each pickup raises the threshold by at most one 1000 step.
    if (app.nScore > app.nNextExtend) {
        app.nNextExtend += 1000;
        app.AwardOneUp();
    }
}

void CMedal::Vanish() {
    SpawnBreakSpark(fX, fY, fVX, fVY, 1.0f, -0.025f);
    Kill();
}

namespace {

// Two draws per medal, a (rise) before b (sideways).
void Spawn(float x, float y, int count, std::uint32_t riseRange, int riseBase, std::uint32_t sideRange,
           int sideCentre) {
    App& app = *g_pApp;
    for (int i = 0; i < count; ++i) {
        // With a 7 and b 3, SpawnMedals gives vx -0.7 and vy -2.7.
        const int a = static_cast<int>(app.random.Next() % riseRange);
        const int b = static_cast<int>(app.random.Next() % sideRange);
        const float vx = static_cast<float>(b - sideCentre) * 0.1f;
        const float vy = static_cast<float>(-riseBase - a) * 0.1f;
        app.objManager.AddObject(new CMedal(x, y, vx, vy), GROUP_ITEM);
    }
}

} // namespace

void SpawnMedals(float x, float y, int count) {
    Spawn(x, y, count, 30, 20, 21, 10);
}

void SpawnBossMedals(float x, float y, int count) {
    Spawn(x, y, count, 60, 5, 41, 20);
}
