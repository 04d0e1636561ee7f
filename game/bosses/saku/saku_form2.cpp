// saku's form 2: the swaying form, its arc bullets and the bars they drop.
#include "game/bosses/saku/saku.h"
#include "game/bosses/saku/saku_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace saku_shared;

// ============================== form 2 ==============================

namespace {

// HP 1700 with thresholds 1200 and 700 gives three phases: 1700 down to 1200, 1200 down to 700,
// and the rest.
BossFormSetup Form2Setup() {
    BossFormSetup s;
    s.nHP = 1700;
    // Inclusive thresholds, one a hit; shots spark around the form, the field
    // is cleared before the ring shows, and the killing hit makes no sound.
    s.nThreshold1 = 1200;
    s.nThreshold2 = 700;
    s.bInclusiveThresholds = true;
    s.bOnePhasePerHit = true;
    s.bSparksAtForm = true;
    s.bClearBeforeRing = true;
    s.bDeathSound = false;
    s.deathGroups = {GROUP_ENEMY_BULLET, GROUP_ENEMY};
    s.phaseGroups = {GROUP_ENEMY_BULLET, GROUP_ENEMY};
    s.fRadius = 10.0f;
    return s;
}

} // namespace

// The anchor starts where the form appears and eases toward (320, 100) from there.
CBossSakuForm2::CBossSakuForm2(float x, float y) : CBossForm(x, y, Form2Setup()), fAnchorX(x), fAnchorY(y) {}

void CBossSakuForm2::ColumnShot(float columnX, float barSpeed) {
    // The launch speed is 4.0 to 4.45 in steps of 0.05, and the bullet leaves 10 pixels below the
    // form.
    const float vy = 4.0f + static_cast<float>(Below(10)) * 0.05f;
    TheApp().objManager.AddObject(new CSakuArcBullet(fX, fY + 10.0f, vy, columnX, barSpeed),
                                  GROUP_ENEMY_BULLET);
}

void CBossSakuForm2::Update() {
    // A dying form skips both the sway and the shots.
    if (IsDying()) {
        UpdateDeath();
        return;
    }
    // The sway rate moves 10 a frame toward the target: 300 at first, then 400 or 500 after
    // EnterPhase.
    if (nSwayTarget > nSwayRate)
        nSwayRate += 10;
    else if (nSwayTarget < nSwayRate)
        nSwayRate -= 10;
    nSwayPhase += nSwayRate;
    // The anchor closes 2.5% of its gap to (320, 100) each frame, while the form sways up to 30
    // pixels to either side of it.
    fAnchorX += (320.0f - fAnchorX) * 0.025f;
    fAnchorY += (100.0f - fAnchorY) * 0.025f;
    fX = fAnchorX + SinAngle(nSwayPhase) * 30.0f;
    fY = fAnchorY;

    // EnterPhase resets nFrames, so each phase waits 120 frames before its first shot.
    const int n = ++nFrames;
    if (n >= 120) {
        if (nPhase == 0 && n % 36 == 0) {
            // nLastColumn uses the same index as phase 2 (0 is x 220, 2 is x 420), so the first
            // two phases alternate sides every 36 or 30 frames.
            if (nLastColumn == 0) {
                ColumnShot(420.0f, 6.0f);
                nLastColumn = 2;
            } else {
                ColumnShot(220.0f, 6.0f);
                nLastColumn = 0;
            }
        } else if (nPhase == 1 && n % 30 == 0) {
            // 3 in 100 shots go to 420 without updating nLastColumn, so after 220 a stray 420 is
            // followed by another 420.
            if (Below(100) < 3) {
                ColumnShot(420.0f, 9.0f);
            } else if (nLastColumn == 0) {
                ColumnShot(420.0f, 9.0f);
                nLastColumn = 2;
            } else {
                ColumnShot(220.0f, 9.0f);
                nLastColumn = 0;
            }
        } else if (nPhase == 2) {
            // Phase 2 repeats a 900-frame cycle counted from frame 120. The first 700 frames fire
            // at a random column every 30 frames, starting at once, and frame 780 throws the
            // burst.
            const int c = n - 120;
            const int k = c % 900;
            if (k < 700 && c % 30 == 0) {
                int column = Below(3);
                // There is only one redraw, so the same column can still come twice in a row, with
                // a chance of 1/9.
                if (column == nLastColumn) column = Below(3);
                ColumnShot(220.0f + 100.0f * static_cast<float>(column), 9.0f);
                nLastColumn = column;
            } else if (k == 780) {
                struct Shot {
                    float vy, x;
                };
                // Three pairs mirrored about x 320; the pairs thrown harder go to the columns
                // nearer the middle, and all of them drop bars at speed 12.
                const Shot burst[] = {{5, 140}, {5, 500}, {6, 170}, {6, 470}, {7, 200}, {7, 440}};
                for (const Shot& s : burst)
                    TheApp().objManager.AddObject(new CSakuArcBullet(fX, fY + 10.0f, s.vy, s.x, 12.0f),
                                                  GROUP_ENEMY_BULLET);
            }
        }
    }

    // Update is overridden, so the form moves its own hit circles and collides here.
    if (bCollide) {
        localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
        Collide();
    }
}

void CBossSakuForm2::EnterPhase(int phase) {
    // Phase 1 sways at 400; any other phase sways at 500.
    nSwayTarget = phase == 1 ? 400 : 500;
    nFrames = 0;
}

// ============================== arc bullet and falling bar ==============================

CSakuArcBullet::CSakuArcBullet(float x, float y, float vy, float targetX, float barSpeed)
    : fTargetX(targetX), fVelY(vy), fBarSpeed(barSpeed) {
    fX = x;
    fY = y;
    // A random start angle and a spin of -750 to 749 units a frame.
    nAngle = static_cast<int>(Next() & 0xFFFF);
    fScaleX = fScaleY = 1.0f;
    nSeq = 269;
    nFrame = 0;
    bCollide = true;
    nSpin = Below(1500) - 750;
}

void CSakuArcBullet::Update() {
    nAngle += nSpin;
    fX += (fTargetX - fX) * 0.05f;
    // The velocity drops by 0.25 before each move, so a bullet thrown at 4 sinks 3.75 + 3.5 + ...
    // + 0.25 = 30 pixels over 15 frames and then rises. Meanwhile x closes 5% of the gap to its
    // column each frame.
    fVelY -= 0.25f;
    fY += fVelY;
    // At the top edge the bullet becomes a bar at its current x, which may still be short of the
    // column, and returns before colliding.
    if (fY < 0.0f) {
        fY = 0.0f;
        TheApp().objManager.AddObject(new CSakuFallingBar(fX, fBarSpeed), GROUP_ENEMY_BULLET);
        AddEffect(new CSpinParticle(fX, 0.0f, 0.0f, 0.0f, 269, 21, 1.0f, 0.2f, 1.0f, nAngle, 2 * nSpin, true,
                                    5, 255, 255, 255));
        Play(kSoundLaser);
        Kill();
        return;
    }
    UpdateHitCircles();
    Collide();
}

void CSakuArcBullet::Draw() {
    // Keeps the frame the draw returns, so the animation advances.
    nFrame = TheApp().spriteManager.DrawSpriteRotatedScaled(nSeq, 5, nFrame, fX, fY, nAngle, fScaleX, fScaleY,
                                                            true, 0xFFFFFFFFu);
}

void CSakuArcBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSakuArcBullet::Erase() {
    BulletErase(*this);
}

void CSakuArcBullet::Vanish() {
    const int angle = static_cast<int>(Next() & 0xFFFF);
    // The fade particle keeps the bullet's vertical speed.
    AddEffect(new CSpinParticle(fX, fY, 0.0f, fVelY, 170, 42, 1.0f, -0.025f, 1.0f, angle, 4096, true, 5, 255,
                                255, 255));
    Kill();
}

CSakuFallingBar::CSakuFallingBar(float x, float speed) : fSpeed(speed) {
    fX = x;
    fY = 0.0f;
    nAngle = 0;
    // The width starts at 0 and grows 0.25 a frame, reaching full width after 4 frames.
    fScaleX = 0.0f;
    fScaleY = 1.0f;
    nSeq = 25;
    nFrame = 0;
    bCollide = true;
}

void CSakuFallingBar::Update() {
    // The same history shift as the beam, feeding the two afterimages in Draw.
    fX2 = fX1;
    fY2 = fY1;
    fScaleX2 = fScaleX1;
    fX1 = fX;
    fY1 = fY;
    fScaleX1 = fScaleX;
    fY += fSpeed;
    if (fScaleX < 1.0f) fScaleX = std::min(fScaleX + 0.25f, 1.0f);
    // The bar goes once it is 32 pixels past the field's bottom.
    if (fY >= static_cast<float>(TheApp().nFieldBottom + 32)) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CSakuFallingBar::Draw() {
    CSpriteManager& sprites = TheApp().spriteManager;
    sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX2, fY2, fScaleX2, 1.0f, true, 0x28FFFFFFu);
    sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX1, fY1, fScaleX1, 1.0f, true, 0x64FFFFFFu);
    nFrame = sprites.DrawSpriteScaled(nSeq, 5, nFrame, fX, fY, fScaleX, 1.0f, true, 0xFFFFFFFFu);
}

void CSakuFallingBar::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSakuFallingBar::Erase() {
    BulletErase(*this);
}

void CSakuFallingBar::Vanish() {
    // Nine particles spread across the bar at k = -104, -78, ..., 104, each falling at the bar's
    // speed give or take 4.
    for (int k = -104; k <= 104; k += 26) {
        const float vy = fSpeed + static_cast<float>(Below(9) - 4);
        const int angle = static_cast<int>(Next() & 0xFFFF);
        AddEffect(new CSpinParticle(fX + static_cast<float>(k), fY, 0.0f, vy, 170, 42, 2.0f, -0.025f, 1.0f,
                                    angle, 4096, true, 5, 255, 255, 255));
    }
    Kill();
}
