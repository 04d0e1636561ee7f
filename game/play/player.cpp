/*
 * Runs the player as a state machine: SetState enters a state and resets its timer, Update
 * dispatches one step for that state, and Draw picks sprites by the same state. Each move stores
 * the truncated previous position and a sub-step count. UpdatePlay uses these to test collisions
 * between frames, and Draw reuses them for afterimages. A hit in normal play costs two half lives
 * and leads through dying back to gliding, or to the final burst and game over when no life is
 * left.
 */
#include "game/play/player.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/play/effects.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kBodySeq = 161;
constexpr int kOverlaySeq = 162;
constexpr int kDyingSeq = 185;
constexpr int kShotSeq = 180;
constexpr int kSoundShoot = 5;
constexpr int kSoundDamage = 6;

std::uint32_t AlphaWhite(int alpha) {
    return (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu;
}

int R(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

// A fragment flying off the player. The hit scatters them from a random
// depth; the entry sends them from further away the later it is.
void SpawnDebris(float x, float y, bool bEntry, float entryDepth) {
    CRandom& random = g_pApp->random;
    // a adds 0 to 149 to the depth of hit debris only; entry debris takes its depth from
    // entryDepth.
    const int a = bEntry ? 0 : static_cast<int>(random.Next() % 150);
    const int b = static_cast<int>(random.Next() % 1000);
    const int angle = static_cast<int>(random.Next() & 0xFFFF);
    const int e = static_cast<int>(random.Next() % 10);
    const int d = static_cast<int>(random.Next() % 10);
    auto* debris = new CDebris;
    debris->fCentreX = x;
    debris->fCentreY = y;
    debris->fRadius = static_cast<float>(d + 20);
    debris->fRadiusStep = static_cast<float>(e) * 0.2f;
    debris->nOrbitAngle = angle;
    debris->nSpin = b - 500;
    // b picks the spin (-500 to 499), the sprite and the base angle: b 700 gives spin 200,
    // sequence 173 and base -0x6000.
    if (b >= 500) {
        debris->nSeq = 173;
        debris->nAngleOffset = -0x6000;
    } else {
        debris->nSeq = 172;
        debris->nAngleOffset = -0x2000;
    }
    debris->nAngleOffset += R(6000) - 3000;
    debris->nLife = 25 + R(7);
    const int depth = R(31);
    // At entry timer 40, entryDepth is 75, so the depth is 80 to 110; hit debris lies between 5
    // and 184.
    debris->fDepth =
        bEntry ? static_cast<float>(depth) + entryDepth + 5.0f : static_cast<float>(depth + a + 5);
    debris->fDepthStep = -2.0f;
    debris->bNoAdditive = false;
    g_pApp->objManager.AddObject(debris, GROUP_EFFECT);
}

// A spark of the dying player; `spread` is the velocity range in thirds of a
// pixel on either side, `scaleBase` and `scaleRange` the scale in tenths.
void SpawnSpark(float x, float y, int spread, int scaleBase, int scaleRange) {
    const int seq = 163 + R(7);
    // A spread of 20 gives velocities from -20/3 to 20/3 on each axis.
    const float vx = static_cast<float>(R(2 * spread + 1) - spread) / 3.0f;
    const float vy = static_cast<float>(R(2 * spread + 1) - spread) / 3.0f;
    const int fade = 25 + R(15);
    // With scaleBase 10 and scaleRange 10, the scale runs from 1.0 to 1.9.
    const float scale = static_cast<float>(scaleBase + R(scaleRange)) * 0.1f;
    g_pApp->objManager.AddObject(new CParticle(x, y, vx, vy, seq, fade, scale, -0.05f, 0.95f, true, 5),
                                 GROUP_EFFECT);
}

} // namespace

// --- CPlayer ---

CPlayer::CPlayer() {
    fX = 320.0f;
    fY = 240.0f;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = kBodySeq;
    nFrame = 0;
    bCollide = true;
}

void CPlayer::GetClampedTarget(int* tx, int* ty) {
    const App& app = *g_pApp;
    int x = app.mouse.nX;
    int y = app.mouse.nY;
    // The upper bounds use -13 so the target stays strictly inside the 12-pixel margin: with the
    // field at 120..520, x ranges from 132 to 507.
    if (x < app.nFieldLeft + 12) x = app.nFieldLeft + 12;
    if (x >= app.nFieldRight - 12) x = app.nFieldRight - 13;
    if (y < app.nFieldTop + 12) y = app.nFieldTop + 12;
    if (y >= app.nFieldBottom - 12) y = app.nFieldBottom - 13;
    *tx = x;
    *ty = y;
}

void CPlayer::SetState(int kind) {
    nState = kind;
    // Only normal play collides. States 2 to 8 reset the scale, while the entry's shrinking scale
    // is left to UpdateEntry.
    if (kind != STATE_PLAY) bCollide = false;
    if (kind >= STATE_GLIDE && kind <= STATE_GAME_OVER) fScaleX = fScaleY = 1.0f;
    switch (kind) {
    case STATE_ENTRY:
        fX = 320.0f;
        fY = 360.0f;
        nEntryTimer = 0;
        break;
    case STATE_GLIDE:
        nGlideTimer = 0;
        break;
    case STATE_PLAY:
        bCollide = true;
        // Recording the current position keeps afterimages and sub-steps from reaching back before
        // this state began.
        nPrevX = static_cast<int>(fX);
        nPrevY = static_cast<int>(fY);
        nSubSteps = 0;
        break;
    case STATE_DYING:
        nDyingTimer = 0;
        break;
    case STATE_FINAL:
        nFinalTimer = 0;
        break;
    case STATE_PARKED:
    case STATE_GAME_OVER:
        fX = 320.0f;
        fY = 240.0f;
        nPrevX = 320;
        nPrevY = 240;
        nSubSteps = 0;
        break;
    case STATE_HELD:
        nPrevX = static_cast<int>(fX);
        nPrevY = static_cast<int>(fY);
        nSubSteps = 0;
        break;
    default:
        break;
    }
}

bool CPlayer::IsInPlay() const {
    switch (nState) {
    case STATE_ENTRY:
    case STATE_GLIDE:
    case STATE_PLAY:
    case STATE_PARKED:
    case STATE_HELD:
        return true;
    case STATE_DYING:
        // OnHit has already taken the life, so dying on the last one counts as out of play.
        return g_pApp->nLives > 0;
    default:
        return false;
    }
}

void CPlayer::Update() {
    switch (nState) {
    case STATE_ENTRY:
        UpdateEntry();
        break;
    case STATE_GLIDE:
        UpdateGlide();
        break;
    case STATE_PLAY:
        UpdatePlay();
        break;
    case STATE_DYING:
        UpdateDying();
        break;
    case STATE_FINAL:
        UpdateFinal();
        break;
    case STATE_HELD:
        UpdateHeld();
        break;
    default:
        break;
    }
}

void CPlayer::UpdateEntry() {
    const int c = nEntryTimer;
    // 0.0125 is 1/80, so the pull fraction is (c/80)^2: 0 at first, 0.25 at c 40 and about 0.975
    // at c 79.
    const float f = (static_cast<float>(c) * 0.0125f) * (static_cast<float>(c) * 0.0125f);
    int tx, ty;
    GetClampedTarget(&tx, &ty);
    nPrevX = static_cast<int>(fX);
    nPrevY = static_cast<int>(fY);
    fX += (static_cast<float>(tx) - fX) * f;
    fY += (static_cast<float>(ty) - fY) * f;
    // The scale shrinks from 17 at c 0 to about 1.01 at c 79; SetState(STATE_GLIDE) then sets it
    // to 1.
    fScaleX = fScaleY = 85.0f / static_cast<float>(c + 5);
    // Debris spawns every update for the first 40 updates, then every third update.
    if (c < 40 || c % 3 == 0) SpawnDebris(fX, fY, true, static_cast<float>(c) * 1.875f);
    if (++nEntryTimer == 80) SetState(STATE_GLIDE);
}

void CPlayer::UpdateGlide() {
    int tx, ty;
    GetClampedTarget(&tx, &ty);
    nPrevX = static_cast<int>(fX);
    nPrevY = static_cast<int>(fY);
    // The pull tightens from half the distance a frame to all of it.
    const float d = 2.0f - static_cast<float>(nGlideTimer) / 180.0f;
    fX += (static_cast<float>(tx) - fX) / d;
    fY += (static_cast<float>(ty) - fY) / d;
    Fire();
    // Glide lasts 181 updates, and items are still collected on the update that ends it.
    if (++nGlideTimer > 180) SetState(STATE_PLAY);
    CollectItems();
}

void CPlayer::CollectItems() {
    // Collision is forced on only for this item test, then the state's own setting is restored.
    const bool collide = bCollide;
    bCollide = true;
    UpdateHitCircles();
    CollideWithGroup(GROUP_ITEM);
    bCollide = collide;
}

void CPlayer::UpdatePlay() {
    int tx, ty;
    GetClampedTarget(&tx, &ty);
    nPrevX = static_cast<int>(fX);
    nPrevY = static_cast<int>(fY);
    const int dx = tx - nPrevX;
    const int dy = ty - nPrevY;
    // One sub-step per 8 pixels of the larger axis distance, at most 10. For dx 50 and dy -20 this
    // gives 6 sub-steps at x offsets 0, 7, ..., 35 (50/7 truncates to 7), then the final test at
    // 50.
    nSubSteps = std::min(std::max(std::abs(dx), std::abs(dy)) / 8, 10);
    // Every sub-step is tested, so a bullet between two frames' positions
    // still hits; the first sub-step is the old position.
    for (int i = 0; i < nSubSteps; ++i) {
        fX = static_cast<float>(nPrevX + (dx / (nSubSteps + 1)) * i);
        fY = static_cast<float>(nPrevY + (dy / (nSubSteps + 1)) * i);
        UpdateHitCircles();
        Collide();
        // A hit in a sub-step leaves the player there with no afterimages; it still fires this
        // frame.
        if (nState == STATE_DYING) {
            nSubSteps = 0;
            Fire();
            return;
        }
    }
    fX = static_cast<float>(tx);
    fY = static_cast<float>(ty);
    UpdateHitCircles();
    Collide();
    Fire();
}

void CPlayer::UpdateHeld() {
    int tx, ty;
    GetClampedTarget(&tx, &ty);
    nPrevX = static_cast<int>(fX);
    nPrevY = static_cast<int>(fY);
    // Here sub-steps only feed afterimages and are capped at 3; only items are tested.
    nSubSteps = std::min(std::max(std::abs(tx - nPrevX), std::abs(ty - nPrevY)) / 8, 3);
    fX = static_cast<float>(tx);
    fY = static_cast<float>(ty);
    bCollide = true;
    UpdateHitCircles();
    CollideWithGroup(GROUP_ITEM);
    bCollide = false;
}

void CPlayer::UpdateDying() {
    const App& app = *g_pApp;
    const int c = nDyingTimer;
    nPrevX = static_cast<int>(fX);
    nPrevY = static_cast<int>(fY);
    // The player sways sideways with a 30-update period while sinking half a pixel per update, and
    // stays inside the field's 12-pixel margin.
    fX += SinAngle(c * 65536 / 30);
    fY += 0.5f;
    const float left = static_cast<float>(app.nFieldLeft + 12);
    const float right = static_cast<float>(app.nFieldRight - 12);
    const float top = static_cast<float>(app.nFieldTop + 12);
    const float bottom = static_cast<float>(app.nFieldBottom - 12);
    if (fX < left) fX = left;
    if (fX >= right) fX = right - 1.0f;
    if (fY < top) fY = top;
    if (fY >= bottom) fY = bottom - 1.0f;
    // Bullets keep being cleared while the player dies.
    if (c % 10 == 0) g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    if (app.nLives == 0) SpawnSpark(fX, fY, 20, 10, 10);
    // Dying lasts 61 updates; with a life left the player glides back, otherwise the final burst
    // starts.
    if (++nDyingTimer > 60) SetState(g_pApp->nLives > 0 ? STATE_GLIDE : STATE_FINAL);
}

void CPlayer::UpdateFinal() {
    fY += 0.5f;
    // Three sparks per update for the first 30 updates, 90 in all; game over comes after 241
    // updates.
    if (nFinalTimer < 30)
        for (int i = 0; i < 3; ++i)
            SpawnSpark(fX, fY, 35, 13, 15);
    if (++nFinalTimer > 240) SetState(STATE_GAME_OVER);
}

void CPlayer::Fire() {
    const MouseState& mouse = g_pApp->mouse;
    // Releasing the button restarts the burst at its first width.
    if (!mouse.bLeft) {
        nShotCount = 0;
        return;
    }
    // A shot fires only every other held frame: a held frame with bFireReady set fires, and the
    // next one only re-arms.
    if (!bFireReady) {
        bFireReady = true;
        return;
    }
    // The sound plays on shots 0 and 5 of each ten-shot burst.
    if (nShotCount % 5 == 0) g_pApp->soundManager.RequestPlay(kSoundShoot, true);
    const float x = static_cast<float>(static_cast<int>(fX));
    const float y = static_cast<float>(static_cast<int>(fY));
    g_pApp->objManager.AddObject(new CPlayerShot(x, y, kWidthTrim[nShotCount]), GROUP_PLAYER_SHOT);
    bFireReady = false;
    if (++nShotCount == 10) nShotCount = 0;
}

void CPlayer::OnHit(CGameObj& other) {
    if (nState != STATE_PLAY) return;
    if (other.nGroup != GROUP_UNUSED && other.nGroup != GROUP_ENEMY && other.nGroup != GROUP_ENEMY_BULLET)
        return;
    App& app = *g_pApp;
    // Invincible mode with the right button held ignores the hit entirely. Without the button the
    // player still dies but keeps its lives.
    if (app.bInvincible && app.mouse.bRight) return;
    for (int i = 0; i < 24; ++i)
        SpawnDebris(fX, fY, false, 0.0f);
    app.objManager.AddObject(new CAnimEffect(fX, fY, 0.0f, 0.0f, 1.5f, 236), GROUP_EFFECT);
    app.soundManager.RequestPlay(kSoundDamage, true);
    app.EraseGroup(GROUP_ENEMY_BULLET);
    // Two half lives is one icon; the count stops at 0.
    if (!app.bInvincible) app.nLives = std::max(app.nLives - 2, 0);
    SetState(STATE_DYING);
}

void CPlayer::DrawShadow() {
    g_pApp->spriteManager.DrawSpriteScaled(nSeq, 1, nFrame, fX, fY + 60.0f, 0.9f, 0.5f, false, 0x50000000u);
}

void CPlayer::DrawAfterimages() {
    // Draws nSubSteps ghosts at even fractions strictly between the previous and current
    // positions: 3 sub-steps give ghosts at 1/4, 2/4 and 3/4.
    const float steps = static_cast<float>(nSubSteps + 1);
    const float px = static_cast<float>(nPrevX);
    const float py = static_cast<float>(nPrevY);
    for (int i = 1; i <= nSubSteps; ++i) {
        const float k = static_cast<float>(i);
        g_pApp->spriteManager.DrawSprite(nSeq, 4, nFrame, px + (fX - px) / steps * k,
                                         py + (fY - py) / steps * k, false, 0x80FFFFFFu);
    }
}

void CPlayer::DrawOverlay(float x, float y, float scale) {
    if (scale == 1.0f)
        g_pApp->spriteManager.DrawSprite(kOverlaySeq, 4, 0, x, y, true, 0xFFFFFFFFu);
    else
        g_pApp->spriteManager.DrawSpriteScaled(kOverlaySeq, 4, 0, x, y, scale, scale, true, 0xFFFFFFFFu);
}

void CPlayer::Draw() {
    // Phases advance per Draw call; they start 3 apart, so body and overlay bob out of step
    // through kBob.
    if (++nBobPhase1 == 20) nBobPhase1 = 0;
    if (++nBobPhase2 == 20) nBobPhase2 = 0;
    CSpriteManager& sprites = g_pApp->spriteManager;
    const float bob1 = static_cast<float>(kBob[nBobPhase1]);
    const float bob2 = static_cast<float>(kBob[nBobPhase2]);
    switch (nState) {
    case STATE_PLAY:
    case STATE_HELD:
        DrawAfterimages();
        DrawShadow();
        nFrame = sprites.DrawSprite(nSeq, 4, nFrame, fX, fY + bob1, false, 0xFFFFFFFFu);
        DrawOverlay(fX, fY - 14.0f + bob2, 1.0f);
        break;
    case STATE_ENTRY: {
        DrawShadow();
        // Alpha rises 127, 159, 191, 223, 255 over the first five entry updates.
        const std::uint32_t colour = nEntryTimer < 5 ? AlphaWhite(127 + 32 * nEntryTimer) : 0xFFFFFFFFu;
        nFrame = sprites.DrawSpriteScaled(nSeq, 4, nFrame, fX, fY + bob1, fScaleX, fScaleY, false, colour);
        DrawOverlay(fX, fY - 14.0f * fScaleY + bob2, fScaleX);
        break;
    }
    case STATE_GLIDE: {
        DrawShadow();
        // Blinks every 10 frames, starting translucent.
        const std::uint32_t colour = (nGlideTimer / 10) % 2 == 1 ? 0xFFFFFFFFu : 0x40FFFFFFu;
        nFrame = sprites.DrawSprite(nSeq, 4, nFrame, fX, fY + bob1, false, colour);
        DrawOverlay(fX, fY - 14.0f + bob2, 1.0f);
        break;
    }
    case STATE_DYING: {
        DrawShadow();
        // Alternates between the normal colour and a red tint every 4 updates.
        const std::uint32_t colour = (nDyingTimer / 4) % 2 == 1 ? 0xFFFFFFFFu : 0xFFFF6464u;
        sprites.DrawSprite(kDyingSeq, 4, 0, fX, fY, false, colour);
        DrawOverlay(fX, fY - 14.0f, 1.0f);
        break;
    }
    // The final, parked and game-over states draw nothing; the final burst shows only its sparks.
    default:
        break;
    }
}

// --- CPlayerShot ---

CPlayerShot::CPlayerShot(float x, float y, float widthTrim) : fWidthTrim(widthTrim) {
    // The width starts at 0.4 and grows by 0.2 per update toward 1.
    fX = static_cast<float>(static_cast<int>(x));
    fY = static_cast<float>(static_cast<int>(y));
    nAngle = 0;
    fScaleX = 0.4f;
    fScaleY = 1.0f;
    nSeq = kShotSeq;
    nFrame = 0;
    bCollide = true;
}

bool CPlayerShot::InField() const {
    const App& app = *g_pApp;
    return static_cast<float>(app.nFieldLeft - 32) <= fX && fX < static_cast<float>(app.nFieldRight + 32) &&
           static_cast<float>(app.nFieldTop - 32) <= fY && fY < static_cast<float>(app.nFieldBottom + 32);
}

void CPlayerShot::Update() {
    if (bVanishing) {
        // Starting from 3, the timer kills the shot on its third vanishing update. Vertical speed
        // halves before each move: -16, -8, then -4.
        if (--nVanishTimer == 0) Kill();
        fX += static_cast<float>(nVX);
        nVY /= 2;
        fY += static_cast<float>(nVY);
        if (!InField()) Kill();
        if (fScaleX > 0.2f) fScaleX -= 0.2f;
        return;
    }
    fX += static_cast<float>(nVX);
    fY += static_cast<float>(nVY);
    if (!InField()) {
        Kill();
        return;
    }
    if (fScaleX < 1.0f) fScaleX += 0.2f;
    // Damage falls before the collision test, so a hit on the first update carries 3 and spawns
    // sparks, and later hits carry 2.
    if (nDamage > 2) --nDamage;
    UpdateHitCircles();
    Collide();
}

void CPlayerShot::Draw() {
    const std::uint32_t colour =
        bVanishing ? (static_cast<std::uint32_t>(((5 * nVanishTimer) % 16) * 16) << 24) | 0xFFC8A0u
                   : 0xFFFFFFFFu;
    nFrame = g_pApp->spriteManager.DrawSpriteScaled(kShotSeq, 4, nFrame, fX, fY, fScaleX - fWidthTrim,
                                                    fScaleY, true, colour);
}

void CPlayerShot::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_UNUSED && other.nGroup != GROUP_ENEMY) return;
    if (other.nClass == 1000) return; // some bosses put objects into group 2 that shots pass through
    // The shot vanishes on every hit it takes, but sparks appear only while damage is above 2.
    Vanish();
    if (nDamage <= 2) return;
    for (int i = 0; i < 3; ++i) {
        const float x = fX + static_cast<float>(R(21) - 10);
        const float y = fY + static_cast<float>(R(13) - 6);
        const float vx = static_cast<float>(R(61) - 30) * 0.2f;
        // Three sparks within 10 pixels across and 6 up or down, flying up to 6 sideways and 1.2
        // to 5.8 downward.
        const float vy = static_cast<float>(R(24) + 6) * 0.2f;
        const int fade = 15 + R(5);
        const float scale = static_cast<float>(12 + R(9)) * 0.1f;
        g_pApp->objManager.AddObject(new CParticle(x, y, vx, vy, 166, fade, scale, -0.05f, 0.95f, true, 5),
                                     GROUP_EFFECT);
    }
}

void CPlayerShot::Vanish() {
    // A repeated call leaves the timer running as it was.
    if (bVanishing) return;
    bVanishing = true;
    bCollide = false;
}
