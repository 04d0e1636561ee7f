/*
 * Builds the enemy bullets and the factory that makes them. Each bullet class moves by a velocity
 * fixed at construction and tests itself against the field widened by a margin. Outside that area
 * it kills itself; inside, it refreshes its hit circles and collides through the shared
 * FinishUpdate. Erasing or vanishing any of them spawns a break spark that carries on with the
 * bullet's velocity, then kills the bullet. FireBullet maps a type number through RowOf to a
 * class, sequence and flags, applies an optional random spread and puts the bullet in the
 * enemy-bullet group.
 */
#include "game/play/bullet.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/sprite_def.h"
#include "game/play/effects.h"

namespace {

// The draw layer shared by the bullets, their break sparks and the trail particles.
constexpr int kBulletLayer = 5;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// The shared start state: upright, unscaled, first frame and collidable; each class sets its own
// angle or scale afterwards.
void SetUpBullet(CGameObj& b, float x, float y, int sequence) {
    b.fX = x;
    b.fY = y;
    b.nAngle = 0;
    b.fScaleX = b.fScaleY = 1.0f;
    b.nSeq = sequence;
    b.nFrame = 0;
    b.bCollide = true;
}

// Frame 0 sets the margin for the whole sequence; with no element both margins are 0, and the
// bullet dies as soon as its centre leaves the field.
void ReadMargins(int sequence, std::int32_t& width, std::int32_t& height) {
    const CSpriteElement* e = GetSpriteElement(sequence, 0);
    width = e ? e->nWidth : 0;
    height = e ? e->nHeight : 0;
}

// The field widened by (w, h) on every side, the right and bottom edges open.
bool InsideMargin(float x, float y, int w, int h) {
    const App& app = *g_pApp;
    return static_cast<float>(app.nFieldLeft - w) <= x && x < static_cast<float>(app.nFieldRight + w) &&
           static_cast<float>(app.nFieldTop - h) <= y && y < static_cast<float>(app.nFieldBottom + h);
}

// Masking to 16 bits gives 0 .. 65535, which covers any direction of a full turn.
std::int32_t RandomAngle() {
    return static_cast<std::int32_t>(g_pApp->random.Next() & 0xFFFFu);
}

// The steps after the bounds test that every bullet shares.
void FinishUpdate(CGameObj& b) {
    // Only collidable objects refresh their hit circles, but Collide runs either way, so position
    // and scale must already be final for this frame.
    if (b.bCollide) b.UpdateHitCircles();
    b.Collide();
}

} // namespace

void SpawnBreakSpark(float x, float y, float vx, float vy, float scale, float scaleStep) {
    // 42 fade frames give the step 6 and a start of 261: 255 on the first
    // drawn frame, gone about 43 frames later.
    g_pApp->objManager.AddObject(new CSpinParticle(x, y, vx, vy, 170, 42, scale, scaleStep, 1.0f,
                                                   RandomAngle(), 4096, true, kBulletLayer, 255, 255, 255),
                                 GROUP_EFFECT);
}

void BulletOnHit(CGameObj& self, CGameObj& other) {
    if (other.nGroup == GROUP_UNUSED) self.Kill();
}

void BulletErase(CGameObj& self) {
    self.Vanish();
}

// --- CBullet ---

CBullet::CBullet(float x, float y, int heading, float speed, int sequence, bool rotate, bool additive)
    : nHeading(heading), fSpeed(speed), fVX(CosAngle(heading) * speed), fVY(SinAngle(heading) * speed),
      bRotate(rotate), bAdditive(additive) {
    SetUpBullet(*this, x, y, sequence);
    ReadMargins(sequence, nElemWidth, nElemHeight);
}

// Moving comes first, so the bounds test and the hit circles see this frame's position; a bullet
// killed off-field returns before it collides.
void CBullet::Update() {
    fX += fVX;
    fY += fVY;
    // nZoom starts at 20 and stops at 10, so ten updates take the drawn scale from 2.0 down to
    // 1.0.
    if (nZoom > 10) --nZoom;
    if (!InsideMargin(fX, fY, nElemWidth, nElemHeight)) {
        Kill();
        return;
    }
    FinishUpdate(*this);
}

void CBullet::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // The scaled draws are used only while zooming; once nZoom is 10, the plain draws give the
    // same size. For example, nZoom 15 draws at 1.5.
    if (nZoom > 10) {
        const float s = static_cast<float>(nZoom) * 0.1f;
        if (bRotate)
            nFrame = sprites.DrawSpriteRotatedScaled(nSeq, kBulletLayer, nFrame, fX, fY, nHeading, s, s,
                                                     bAdditive, kWhite);
        else
            nFrame = sprites.DrawSpriteScaled(nSeq, kBulletLayer, nFrame, fX, fY, s, s, bAdditive, kWhite);
    } else if (bRotate) {
        // Rotated bullets turn the sprite to nHeading, the direction of flight, not to nAngle.
        nFrame = sprites.DrawSpriteRotated(nSeq, kBulletLayer, nFrame, fX, fY, nHeading, bAdditive, kWhite);
    } else {
        nFrame = sprites.DrawSprite(nSeq, kBulletLayer, nFrame, fX, fY, bAdditive, kWhite);
    }
}

void CBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CBullet::Erase() {
    BulletErase(*this);
}

// The spark keeps the bullet's velocity, starts at scale 1 and shrinks by 0.025 a frame.
void CBullet::Vanish() {
    SpawnBreakSpark(fX, fY, fVX, fVY, 1.0f, -0.025f);
    Kill();
}

// --- CSpinBullet ---

CSpinBullet::CSpinBullet(float x, float y, int heading, float speed, int sequence, int spin, bool additive)
    : nHeading(heading), fSpeed(speed), fVX(CosAngle(heading) * speed), fVY(SinAngle(heading) * speed),
      nSpin(spin), bAdditive(additive) {
    SetUpBullet(*this, x, y, sequence);
    ReadMargins(sequence, nElemWidth, nElemHeight);
    // Only the drawing angle is random; the flight heading stays as given.
    nAngle = RandomAngle();
}

void CSpinBullet::Update() {
    fX += fVX;
    fY += fVY;
    if (nZoom > 10) --nZoom;
    nAngle += nSpin;
    if (!InsideMargin(fX, fY, nElemWidth, nElemHeight)) {
        Kill();
        return;
    }
    FinishUpdate(*this);
}

void CSpinBullet::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (nZoom > 10) {
        const float s = static_cast<float>(nZoom) * 0.1f;
        nFrame = sprites.DrawSpriteRotatedScaled(nSeq, kBulletLayer, nFrame, fX, fY, nAngle, s, s, bAdditive,
                                                 kWhite);
    } else {
        nFrame = sprites.DrawSpriteRotated(nSeq, kBulletLayer, nFrame, fX, fY, nAngle, bAdditive, kWhite);
    }
}

void CSpinBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSpinBullet::Erase() {
    BulletErase(*this);
}

void CSpinBullet::Vanish() {
    SpawnBreakSpark(fX, fY, fVX, fVY, 1.0f, -0.025f);
    Kill();
}

// --- CTrailBullet ---

CTrailBullet::CTrailBullet(float x, float y, int heading, float speed, int sequence, int spin, bool additive)
    : nHeading(heading), fSpeed(speed), fVX(static_cast<float>(CosAngleFixed(heading)) * speed / 65536.0f),
      fVY(static_cast<float>(SinAngleFixed(heading)) * speed / 65536.0f), nSpin(spin), bAdditive(additive) {
    // The velocity comes from the fixed-point tables: their values are divided by 65536 before the
    // speed scales them.
    SetUpBullet(*this, x, y, sequence);
    ReadMargins(sequence, nElemWidth, nElemHeight);
    nAngle = RandomAngle();
}

void CTrailBullet::Update() {
    fX += fVX;
    fY += fVY;
    // fZoom falls by 0.1 while it is above 1. The scale is copied into fScaleX and fScaleY before
    // FinishUpdate, so the hit circles use this frame's size.
    if (fZoom > 1.0f) fZoom -= 0.1f;
    fScaleX = fScaleY = fZoom;
    nAngle += nSpin;
    if (!InsideMargin(fX, fY, nElemWidth, nElemHeight)) {
        Kill();
        return;
    }
    CRandom& random = g_pApp->random;
    // The low bit of one random draw decides, so on average every other frame leaves a particle.
    // The particle lands at most 16 pixels from the bullet on each axis and fades over 7 .. 11
    // frames.
    if ((random.Next() & 1u) == 0) {
        // The fade, then y, then x.
        const int fade = 7 + static_cast<int>(random.NextBelow(5));
        const float y = fY + static_cast<float>(static_cast<int>(random.NextBelow(33)) - 16);
        const float x = fX + static_cast<float>(static_cast<int>(random.NextBelow(33)) - 16);
        g_pApp->objManager.AddObject(
            new CParticle(x, y, 0.0f, 0.0f, 166, fade, 0.8f, -0.05f, 0.95f, true, kBulletLayer),
            GROUP_EFFECT);
    }
    FinishUpdate(*this);
}

void CTrailBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, kBulletLayer, nFrame, fX, fY, nAngle,
                                                           fScaleX, fScaleY, bAdditive, kWhite);
}

void CTrailBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CTrailBullet::Erase() {
    BulletErase(*this);
}

void CTrailBullet::Vanish() {
    // This spark starts at scale 2, twice the size of the other bullets' sparks.
    SpawnBreakSpark(fX, fY, fVX, fVY, 2.0f, -0.025f);
    Kill();
}

// --- CStretchBullet ---

CStretchBullet::CStretchBullet(float x, float y, int heading, float speed)
    : fVX(static_cast<float>(CosAngleFixed(heading)) * speed / 65536.0f),
      fVY(static_cast<float>(SinAngleFixed(heading)) * speed / 65536.0f) {
    // The sequence is always 271, whatever the type that chose this class; the scale starts at 1
    // from SetUpBullet.
    SetUpBullet(*this, x, y, 271);
    nAngle = RandomAngle();
}

void CStretchBullet::Update() {
    fX += fVX;
    fY += fVY;
    // The spin is a fixed 500 a frame, starting from the random angle set in the constructor.
    nAngle += 500;
    // Growth stops once the scale reaches 5.5; the hit circles follow fScaleX through
    // FinishUpdate.
    if (fScaleX < 5.5f) {
        fScaleX += 0.045f;
        fScaleY = fScaleX;
    }
    if (!InsideMargin(fX, fY, 64, 64)) {
        Kill();
        return;
    }
    FinishUpdate(*this);
}

void CStretchBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, kBulletLayer, nFrame, fX, fY, nAngle,
                                                           fScaleX, fScaleY, true, kWhite);
}

void CStretchBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CStretchBullet::Erase() {
    BulletErase(*this);
}

void CStretchBullet::Vanish() {
    // The spark matches the bullet's current size and shrinks at the same relative rate: at scale
    // 4 it starts at 4 and loses 0.1 a frame.
    SpawnBreakSpark(fX, fY, fVX, fVY, fScaleX, fScaleX * -0.025f);
    Kill();
}

// --- The factory ---

namespace {

enum BulletClass { KIND_NONE, KIND_PLAIN, KIND_SPIN, KIND_TRAIL, KIND_STRETCH };

struct BulletRow {
    BulletClass kind = KIND_NONE;
    int nSequence = 0;
    bool bRotate = false;
    bool bAdditive = false;
    int nSpin = 0;
};

// Types 0 .. 7 use sequences 277 .. 284, so type 3 draws sequence 280. Types 253 .. 268, 295 ..
// 302 and 304 .. 319 use their own number as the sequence. Every other type yields the default
// row, KIND_NONE.
BulletRow RowOf(int type) {
    if (type >= 0 && type <= 7) return {KIND_PLAIN, 277 + type, true, false, 0};
    switch (type) {
    case 8:
        return {KIND_PLAIN, 285, true, false, 0};
    case 9:
        return {KIND_SPIN, 286, false, false, -3000};
    case 10:
        return {KIND_PLAIN, 287, false, false, 0};
    case 11:
        return {KIND_PLAIN, 288, false, false, 0};
    case 12:
        return {KIND_PLAIN, 270, true, false, 0};
    case 13:
        return {KIND_TRAIL, 293, false, false, -1500};
    case 14:
        return {KIND_STRETCH, 271, false, true, 500};
    case 15:
        return {KIND_SPIN, 271, false, true, 1000};
    default:
        break;
    }
    if ((type >= 253 && type <= 268) || (type >= 295 && type <= 302))
        return {KIND_PLAIN, type, true, true, 0};
    // These spin at 2000 a frame and are always additive.
    if (type >= 304 && type <= 311) return {KIND_SPIN, type, false, true, 2000};
    if (type >= 312 && type <= 319) return {KIND_PLAIN, type, false, true, 0};
    return {};
}

} // namespace

void FireBullet(int type, float x, float y, int heading, float speed, int spread) {
    const BulletRow row = RowOf(type);
    // Returning before the spread means an unknown type consumes no random number, so the random
    // sequence stays the same.
    if (row.kind == KIND_NONE) return;
    if (spread != 0) {
        // In 32-bit words, wrapping: only the angle's low 16 bits matter.
        const std::uint32_t offset = g_pApp->random.NextBelow(2u * static_cast<std::uint32_t>(spread));
        heading = static_cast<int>(static_cast<std::uint32_t>(heading) + offset -
                                   static_cast<std::uint32_t>(spread));
    }
    CGameObj* bullet = nullptr;
    switch (row.kind) {
    case KIND_PLAIN:
        bullet = new CBullet(x, y, heading, speed, row.nSequence, row.bRotate, row.bAdditive);
        break;
    case KIND_SPIN:
        bullet = new CSpinBullet(x, y, heading, speed, row.nSequence, row.nSpin, row.bAdditive);
        break;
    case KIND_TRAIL:
        bullet = new CTrailBullet(x, y, heading, speed, row.nSequence, row.nSpin, row.bAdditive);
        break;
    case KIND_STRETCH:
        bullet = new CStretchBullet(x, y, heading, speed);
        break;
    // KIND_NONE has already returned above; returning here too means a null bullet is never added.
    case KIND_NONE:
        return;
    }
    g_pApp->objManager.AddObject(bullet, GROUP_ENEMY_BULLET);
}

// No spread is passed, so the fan draws no random numbers; the centre bullet goes first, then each
// pair, minus side before plus.
void FireFan7(float x, float y, int heading, float speed) {
    FireBullet(256, x, y, heading, speed, 0);
    FireBullet(255, x, y, heading - 150, speed - 0.1f, 0);
    FireBullet(255, x, y, heading + 150, speed - 0.1f, 0);
    FireBullet(254, x, y, heading - 300, speed - 0.2f, 0);
    FireBullet(254, x, y, heading + 300, speed - 0.2f, 0);
    FireBullet(253, x, y, heading - 450, speed - 0.3f, 0);
    FireBullet(253, x, y, heading + 450, speed - 0.3f, 0);
}
