/*
 * Implements the chargers and the two depth enemies. The chargers run entirely in code: Update
 * glides to a post, fires a five-shot burst every 50 frames through the subclass's FireShot,
 * charges from frame 300 and rocks the drawn angle. The spiral enemy runs a script from
 * SpiralScript, and that script's command 2 comes back through Command to fire; the wall enemy
 * drops and fires in code. Both depth enemies spend their first 121 updates approaching with
 * collisions off, drawn through DrawDepthEnemy, and only then move and fire.
 */
#include "game/play/charger_enemies.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/play/bullet.h"

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kShadow = 0x50000000u;

// The spiral enemy's scripts: after the approach it crosses the field at 3
// pixels a frame and fires every second frame, its aim turning 654 a shot.
// clang-format off
constexpr ScriptWord kSpiralL0[] = {
    OP_SET_ANGLE, 32768, 0, OP_SET_ANGLE2, 0, 0, OP_SET_SPEED, 768, 0,
    OP_LOOP, 0,
        OP_COMMAND0, 2,
        OP_ADD_ANGLE2, 327, 0, OP_WAIT, 1,
        OP_ADD_ANGLE2, 327, 0, OP_WAIT, 1,
    OP_LOOP_END,
    OP_END};
// L1 is L0 with the stream turning the other way. L2 and L3 start with heading 0 and aim 32768,
// mirroring L0 and L1, and again differ only in the turn direction.
constexpr ScriptWord kSpiralL1[] = {
    OP_SET_ANGLE, 32768, 0, OP_SET_ANGLE2, 0, 0, OP_SET_SPEED, 768, 0,
    OP_LOOP, 0,
        OP_COMMAND0, 2,
        OP_ADD_ANGLE2, -327, 0, OP_WAIT, 1,
        OP_ADD_ANGLE2, -327, 0, OP_WAIT, 1,
    OP_LOOP_END,
    OP_END};
constexpr ScriptWord kSpiralL2[] = {
    OP_SET_ANGLE, 0, 0, OP_SET_ANGLE2, 32768, 0, OP_SET_SPEED, 768, 0,
    OP_LOOP, 0,
        OP_COMMAND0, 2,
        OP_ADD_ANGLE2, -327, 0, OP_WAIT, 1,
        OP_ADD_ANGLE2, -327, 0, OP_WAIT, 1,
    OP_LOOP_END,
    OP_END};
constexpr ScriptWord kSpiralL3[] = {
    OP_SET_ANGLE, 0, 0, OP_SET_ANGLE2, 32768, 0, OP_SET_SPEED, 768, 0,
    OP_LOOP, 0,
        OP_COMMAND0, 2,
        OP_ADD_ANGLE2, 327, 0, OP_WAIT, 1,
        OP_ADD_ANGLE2, 327, 0, OP_WAIT, 1,
    OP_LOOP_END,
    OP_END};
// clang-format on

const ScriptWord* SpiralScript(int variant) {
    // Any variant other than 0, 1 or 2, negative ones included, gets L3.
    switch (variant) {
    case 0:
        return kSpiralL0;
    case 1:
        return kSpiralL1;
    case 2:
        return kSpiralL2;
    default:
        return kSpiralL3;
    }
}

std::uint32_t Random(std::uint32_t n) {
    return g_pApp->random.NextBelow(n);
}

// Where a depth enemy is drawn while it flies in: pulled toward (320, 400)
// by its distance, brightening from transparent black.
int DrawDepthEnemy(const CGameObj& o, int age, float depth) {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // After the approach the enemy is drawn in place, not pulled toward the centre, and in full
    // white.
    if (age > kDepthApproachEnd) return sprites.DrawSprite(o.nSeq, 3, o.nFrame, o.fX, o.fY, false, kWhite);
    // Example: the starting depth 160 gives k 0.625, so a point at x 480 draws at 420. Brightness
    // is age × 2.125: 0 at age 0 and 255 at age 120. Multiplying by 0x01010101 copies that byte
    // into all four channels, reaching kWhite exactly on the last approach frame.
    const float k = 100.0f / depth;
    const auto b = static_cast<std::uint32_t>(static_cast<float>(age) * 2.125f);
    return sprites.DrawSprite(o.nSeq, 3, o.nFrame, k * (o.fX - 320.0f) + 320.0f, k * (o.fY - 400.0f) + 400.0f,
                              false, b * 0x01010101u);
}

} // namespace

bool enemy_aim::DirectionToPlayer(float x, float y, std::int32_t& angle) {
    const CGameObj* player = g_hPlayer.Get();
    if (!player) return false;
    // The offsets are truncated to int before the angle is taken; the mask keeps the result within
    // one turn.
    angle = Atan2Angle(static_cast<int>(player->fX - x), static_cast<int>(player->fY - y)) & 0xFFFF;
    return true;
}

using enemy_aim::DirectionToPlayer;

// --- Chargers ---

CChargerEnemy::CChargerEnemy(const EnemyDesc& desc, float x, float y, float postX, float postY)
    : CCodeEnemy(desc) {
    fX = x;
    fY = y;
    // The rate's magnitude is 200 .. 599, and a second draw makes it negative half the time.
    nRockRate = static_cast<std::int32_t>(Random(400)) + 200;
    if (Random(100) < 50) nRockRate = -nRockRate;
    fPostX = postX;
    fPostY = postY;
}

void CChargerEnemy::Update() {
    ++nAge;
    const int t = nAge;

    // Each of the first 40 updates covers 4% of what is left, so about 0.96^40 ≈ 0.2 of the
    // distance to the post remains when the glide stops.
    if (t < 40) {
        fX += (fPostX - fX) * 0.04f;
        fY += (fPostY - fY) * 0.04f;
    }
    if (t == 300) {
        int a = 0;
        // The velocity is set once, as a unit vector toward the player; with no player it stays 0,
        // and the growth below keeps it 0.
        if (DirectionToPlayer(fX, fY, a)) {
            fVX = CosAngle(a);
            fVY = SinAngle(a);
        }
    }
    if (t >= 300) {
        // Speed grows 2% a frame, reaching about 7.2 pixels a frame after 100 frames of charging.
        fVX *= 1.02f;
        fVY *= 1.02f;
        fX += fVX;
        fY += fVY;
    }

    if (t >= 50) {
        // Phase 0 re-aims and plays the sound; shots at phases 0, 2, 4, 6 and 8 make a burst of
        // five. With no player, nAim keeps its last value.
        const int phase = t % 50;
        if (phase == 0) {
            DirectionToPlayer(fX, fY, nAim);
            g_pApp->soundManager.RequestPlay(19, true);
        }
        if (phase <= 8 && phase % 2 == 0) FireShot();
    }

    // Up to frame 100 the field test is not applied; when KeepInField fails, the rocking and the
    // collision update are skipped.
    if (t > 100 && !KeepInField()) return;

    nAngle += nRockRate;
    nBob += 300;
    // Crossing ±2730 while still moving outward reverses the rock with a fresh random magnitude,
    // so the angle swings around that bound.
    if (nAngle > 2730 && nRockRate > 0)
        nRockRate = -(static_cast<std::int32_t>(Random(400)) + 200);
    else if (nAngle < -2730 && nRockRate < 0)
        nRockRate = static_cast<std::int32_t>(Random(400)) + 200;

    UpdateCollision();
}

void CChargerEnemy::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // The shadow goes on layer 1, 60 pixels lower and squashed to 0.9 by 0.5, under the body on
    // layer 3.
    sprites.DrawSpriteRotatedScaled(nSeq, 1, 0, fX, fY + 60.0f, nAngle, 0.9f, 0.5f, false, kShadow);
    // The bob is drawn only: the hit circles stay at y.
    sprites.DrawSpriteRotated(nSeq, 3, 0, fX, fY + SinAngle(nBob) * 4.0f, nAngle, false, kWhite);
}

void CChargerEnemy::Erase() {
    BulletErase(*this);
}

CTwinChargerEnemy::CTwinChargerEnemy(float x, float y, float postX, float postY)
    : CChargerEnemy(kTwinChargerEnemyDesc, x, y, postX, postY) {}

void CTwinChargerEnemy::FireShot() {
    // nAim ± 16384 is a quarter turn, so the two bullets start 3 pixels to either side of the
    // charger and fly parallel at 5 pixels a frame.
    FireBullet(263, fX + CosAngle(nAim + 16384) * 3.0f, fY + SinAngle(nAim + 16384) * 3.0f, nAim, 5.0f, 0);
    FireBullet(263, fX + CosAngle(nAim - 16384) * 3.0f, fY + SinAngle(nAim - 16384) * 3.0f, nAim, 5.0f, 0);
}

CFanChargerEnemy::CFanChargerEnemy(float x, float y, float postX, float postY)
    : CChargerEnemy(kFanChargerEnemyDesc, x, y, postX, postY) {}

void CFanChargerEnemy::FireShot() {
    // Two mirrored pairs, at ±1000 and ±1250 from the aim, all at 4 pixels a frame.
    FireBullet(267, fX, fY, nAim + 1000, 4.0f, 0);
    FireBullet(267, fX, fY, nAim - 1000, 4.0f, 0);
    FireBullet(266, fX, fY, nAim + 1250, 4.0f, 0);
    FireBullet(266, fX, fY, nAim - 1250, 4.0f, 0);
}

// --- Spiral enemy ---

CSpiralEnemy::CSpiralEnemy(float x, float y, int variant) : CEnemy(kSpiralEnemyDesc, SpiralScript(variant)) {
    fX = x;
    fY = y;
    nVariant = variant;
    // One of the seven sequences 312 .. 318, kept for the enemy's whole life.
    nBulletSeq = 312 + static_cast<std::int32_t>(Random(7));
}

const ScriptWord* CSpiralEnemy::GetScript() const {
    return SpiralScript(nVariant);
}

bool CSpiralEnemy::Command(int id, int a, int b) {
    switch (id) {
    // Fires one bullet from 20 pixels out along the script's aim nAngle2, moving along that aim;
    // other command ids go to CEnemy.
    case 2: {
        // The stream goes in front of the other bullets.
        auto* bullet = new CBullet(fX + CosAngle(nAngle2) * 20.0f, fY + SinAngle(nAngle2) * 20.0f, nAngle2,
                                   5.0f, nBulletSeq, false, true);
        g_pApp->objManager.AddObjectFront(bullet, GROUP_ENEMY_BULLET);
        g_pApp->soundManager.RequestPlay(38, false);
        return true;
    }
    default:
        return CEnemy::Command(id, a, b);
    }
}

void CSpiralEnemy::Update() {
    // During the approach the script does not run and nAge counts up. The depth falls by 0.5 a
    // frame, from 160 to 99.5 after 121 updates, and is then set to exactly 100 so
    // DrawDepthEnemy's factor is 1.
    if (nAge <= kDepthApproachEnd) {
        bCollide = false;
        ++nAge;
        fDepth -= 0.5f;
        return;
    }
    fDepth = 100.0f;
    bCollide = true;
    RunScript();
    // Once the script has ended bValid is false, and the update stops here, before collisions and
    // the age count.
    if (!bValid || !KeepInField()) return;
    UpdateCollision();
    ++nAge;
}

void CSpiralEnemy::Draw() {
    nFrame = DrawDepthEnemy(*this, nAge, fDepth);
}

// --- Wall enemy ---

CWallEnemy::CWallEnemy(float x) : CCodeEnemy(kWallEnemyDesc) {
    fX = x;
    fY = 0.0f;
    bCollide = false;
    // The same sequence pick as the spiral enemy.
    nBulletSeq = 312 + static_cast<std::int32_t>(Random(7));
}

void CWallEnemy::Update() {
    const int t = nAge;
    if (t <= kDepthApproachEnd) {
        bCollide = false;
        ++nAge;
        fDepth -= 0.5f;
        return;
    }
    fDepth = 100.0f;
    bCollide = true;
    // It falls 4 pixels a frame and fires every frame after the approach at 10 pixels a frame: on
    // odd ages to the left from 20 pixels left of it, on even ages to the right.
    fY += 4.0f;
    CBullet* bullet = (t % 2 != 0) ? new CBullet(fX - 20.0f, fY, 32768, 10.0f, nBulletSeq, false, true)
                                   : new CBullet(fX + 20.0f, fY, 0, 10.0f, nBulletSeq, false, true);
    // The bullet is fired before the field test, so the frame that takes the enemy out of the
    // field still fires.
    g_pApp->objManager.AddObject(bullet, GROUP_ENEMY_BULLET);
    g_pApp->soundManager.RequestPlay(38, false);
    if (!KeepInField()) return;
    UpdateCollision();
    ++nAge;
}

void CWallEnemy::Draw() {
    nFrame = DrawDepthEnemy(*this, nAge, fDepth);
}
