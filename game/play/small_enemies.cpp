/*
 * Defines five small enemy kinds, each pairing a description with a script of ScriptWord values
 * run by CEnemy. The scripts issue OP_COMMAND0 with ids 1 to 3. Each class's Command handles those
 * ids itself by steering, setting speed or firing, and passes any other id to CEnemy::Command. The
 * two hairpin kinds share one approach and the turns of HairpinCommand; they differ in their
 * volleys and in where the burst kind starts.
 */
#include "game/play/small_enemies.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/play/bullet.h"

namespace {

// A random integer from 0 to n - 1.
int R(std::uint32_t n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

// clang-format off
// Variant 0 swings to the left, variant 1 to the right.
constexpr ScriptWord kDiveScript0[] = {
    OP_SET_ANGLE, 16384, 0, OP_COMMAND0, 1, OP_SET_SPEED, 512, 20, OP_SET_ANGLE, 24576, 20, OP_WAIT, 20,
    OP_SET_ANGLE2, 17884, 0, OP_COMMAND0, 2, OP_SET_SPEED, 1280, 60, OP_SET_ANGLE, 31268, 90, OP_WAIT, 10,
    OP_LOOP, 0,
        OP_WAIT, 40, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, 2,
    OP_LOOP_END,
    OP_END};
constexpr ScriptWord kDiveScript1[] = {
    OP_SET_ANGLE, 16384, 0, OP_COMMAND0, 1, OP_SET_SPEED, 512, 20, OP_SET_ANGLE, 8192, 20, OP_WAIT, 20,
    OP_SET_ANGLE2, 14884, 0, OP_COMMAND0, 2, OP_SET_SPEED, 1280, 60, OP_SET_ANGLE, 1500, 90, OP_WAIT, 10,
    OP_LOOP, 0,
        OP_WAIT, 40, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, 2,
    OP_LOOP_END,
    OP_END};

constexpr ScriptWord kSwayScript[] = {
    OP_WAIT, 60,
    OP_LOOP, 0,
        OP_WAIT, 20, OP_AIM_ANGLE2, 0, 0, OP_COMMAND0, 2,
    OP_LOOP_END,
    OP_END};

constexpr ScriptWord kDriftScript[] = {
    OP_SET_SPEED, 1536, 0, OP_SET_SPEED, 512, 30, OP_SET_ANGLE, 16384, 0, OP_COMMAND0, 1,
    OP_LOOP, 0,
        OP_COMMAND0, 1, OP_AIM_ANGLE2, 0, 30, OP_WAIT, 30, OP_COMMAND0, 2, OP_WAIT, 40,
    OP_LOOP_END,
    OP_END};

#define HAIRPIN_APPROACH                                                                                    \
    OP_SET_SPEED, 1280, 0, OP_WAIT, 5, OP_SET_ANGLE, 16384, 0, OP_COMMAND0, 1, OP_SET_SPEED, 768, 40,       \
    OP_WAIT, 20, OP_COMMAND0, 2, OP_WAIT, 20, OP_AIM_ANGLE2, 0, 0, OP_COMMAND0, 3, OP_SET_SPEED, 1280, 40

constexpr ScriptWord kHairpinScript[] = {
    HAIRPIN_APPROACH,
    OP_WAIT, 80,
    OP_END};

// Four more volleys, 4 frames apart, along the same aim.
constexpr ScriptWord kBurstHairpinScript[] = {
    HAIRPIN_APPROACH,
    OP_WAIT, 4, OP_COMMAND0, 3,
    OP_WAIT, 4, OP_COMMAND0, 3,
    OP_WAIT, 4, OP_COMMAND0, 3,
    OP_WAIT, 4, OP_COMMAND0, 3,
    OP_WAIT, 80,
    OP_END};

#undef HAIRPIN_APPROACH
// clang-format on

} // namespace

// --- CDiveEnemy ---

CDiveEnemy::CDiveEnemy() : CEnemy(kDiveEnemyDesc, kDiveScript0) {}

const ScriptWord* CDiveEnemy::GetScript() const {
    // Any variant other than 1 uses script 0.
    return nVariant == 1 ? kDiveScript1 : kDiveScript0;
}

bool CDiveEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 1:
        // Sets a speed from 2.0 to 7.9 in steps of 0.1, since R(60) gives 0 to 59.
        fSpeed = static_cast<float>(R(60) + 20) * 0.1f;
        nSpeedFrames = 0;
        return true;
    case 2:
        FireBullet(10, fX, fY, nAngle2, 1.5f, 2048);
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

// --- CSwayEnemy ---

CSwayEnemy::CSwayEnemy() : CEnemy(kSwayEnemyDesc, kSwayScript) {}

bool CSwayEnemy::Command(int id, int a, int b) {
    if (id != 2) return CEnemy::Command(id, a, b);
    // Fires for one of the four values the two low random bits can take.
    if ((g_pApp->random.Next() & 3) == 2) FireBullet(10, fX, fY, nAngle2, 1.5f, 2048);
    return true;
}

void CSwayEnemy::Move() {
    const int t = nAge;
    const float side = nVariant == 1 ? -1.0f : 1.0f;
    // For 328 updates x swings with a period of about 218 updates (65536 / 300); after that the
    // enemy leaves sideways at 6 an update. y grows by 1 an update throughout, and variant 1
    // mirrors x.
    if (t < 328)
        fX += side * CosAngle(t * 300) * 5.5f;
    else
        fX -= side * 6.0f;
    fY += 1.0f;
}

// --- CDriftEnemy ---

CDriftEnemy::CDriftEnemy() : CEnemy(kDriftEnemyDesc, kDriftScript) {}

bool CDriftEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 1:
        // Turns by 2730, about 15 degrees, to one side or the other or not at all.
        SetMoveAngle(nMoveAngle + 2730 * (R(3) - 1), 30);
        return true;
    case 2:
        // Fires only while y is under 400.
        if (fY < 400.0f) FireBullet(10, fX, fY, nAngle2, 1.0f, 4096);
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

// --- CHairpinEnemy ---

CHairpinEnemy::CHairpinEnemy() : CEnemy(kHairpinEnemyDesc, kHairpinScript) {}

CHairpinEnemy::CHairpinEnemy(const EnemyDesc& desc, const ScriptWord* script) : CEnemy(desc, script) {}

// Commands 1 and 2 of both hairpin classes; false for any other.
bool CHairpinEnemy::HairpinCommand(int id) {
    switch (id) {
    case 1:
        // Adds -4096 to 4095, up to about 22.5 degrees either way, straight to the angle.
        nMoveAngle = nMoveAngle + static_cast<int>(g_pApp->random.Next() & 8191) - 4096;
        nMoveAngleFrames = 0;
        return true;
    case 2:
        // 35498 is -30038 the short way round: both turn back by 165 degrees.
        if (g_pApp->random.Next() & 1)
            SetMoveAngle(nMoveAngle + 35498, 40);
        else
            SetMoveAngle(nMoveAngle + 30038, 40);
        return true;
    default:
        return false;
    }
}

bool CHairpinEnemy::Command(int id, int a, int b) {
    if (HairpinCommand(id)) return true;
    if (id != 3) return CEnemy::Command(id, a, b);
    FireBullet(10, fX, fY, nAngle2, 5.0f, 0);
    FireBullet(10, fX, fY, nAngle2, 3.0f, 4096);
    FireBullet(10, fX, fY, nAngle2, 3.0f, 4096);
    return true;
}

// --- CBurstHairpinEnemy ---

CBurstHairpinEnemy::CBurstHairpinEnemy() : CHairpinEnemy(kBurstHairpinEnemyDesc, kBurstHairpinScript) {
    // Starts at a random x from 120 to 519, with y from -10 to -49.
    fX = static_cast<float>(120 + R(400));
    fY = static_cast<float>(-(10 + R(40)));
}

bool CBurstHairpinEnemy::Command(int id, int a, int b) {
    if (HairpinCommand(id)) return true;
    if (id != 3) return CEnemy::Command(id, a, b);
    // Each bullet draws its own colour before its spread.
    for (float speed : {1.5f, 2.0f, 2.5f}) {
        // Bullet types 304 to 310.
        const int type = 304 + R(7);
        FireBullet(type, fX, fY, nAngle2, speed, 4096);
    }
    return true;
}

void CBurstHairpinEnemy::Draw() {
    DrawBody();
}
