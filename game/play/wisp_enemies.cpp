/*
 * Wisp and loop enemies: their scripts and the commands those scripts send, built on CEnemy's
 * script machinery. CWispBase runs the wisp kinds: each update runs the script, bobs vertically,
 * updates collision at unit scale and sets the breathing scale from kWispPulse. Its subclasses
 * differ in script and in what commands 2, 3 and 5 do. CLoopBase carries the enemies a wave gives
 * a start, heading and speed, draws them mirrored by heading and fires only near the field.
 * CGreatWispEnemy adds a life gauge, switches to its second script once damaged below 700 and
 * drops medals when it dies.
 */
#include "game/play/wisp_enemies.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"

// One breath: up from 1.0 to 1.075, back through 1.0, down to 0.925 and up again; with x at nAge
// and y at nAge + 16, age 0 gives scales 1.0 and 1.055.
const float kWispPulse[kWispPulseLength] = {
    1.0f,    1.02f,   1.03f,  1.04f,  1.05f,  1.055f, 1.06f,  1.065f, 1.07f,   1.0725f, 1.075f,
    1.075f,  1.0725f, 1.07f,  1.065f, 1.06f,  1.055f, 1.05f,  1.04f,  1.03f,   1.02f,   1.0f,
    0.98f,   0.97f,   0.96f,  0.95f,  0.945f, 0.94f,  0.935f, 0.93f,  0.9275f, 0.925f,  0.925f,
    0.9275f, 0.93f,   0.935f, 0.94f,  0.945f, 0.95f,  0.96f,  0.97f,  0.98f};

namespace {

int R(std::uint32_t n) {
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

void Sound(int id) {
    g_pApp->soundManager.RequestPlay(id, true);
}

constexpr int kShootSound = 16;     // enemy_shoot1
constexpr int kAppearSound = 17;    // hitodama
constexpr int kLoopShootSound = 18; // enemy_shoot2

// clang-format off
// Fade in by n steps of 5, one a frame; fade out by 51.
#define FADE_IN(n) OP_LOOP, n, OP_COMMAND0, 1, OP_WAIT, 1, OP_LOOP_END
#define FADE_OUT OP_LOOP, 51, OP_COMMAND0, 4, OP_WAIT, 1, OP_LOOP_END

// The fade-ins add up to 51 steps, and 51 × 5 = 255, the alpha FADE_OUT takes back; command 5, the
// appear sound, comes after the first 10. Then three rounds of a two-shot, a three-shot and a
// two-shot, 20 apart, with 120 of rest.
constexpr ScriptWord kWispScript[] = {
    FADE_IN(10), OP_COMMAND0, 5, FADE_IN(16), FADE_IN(25),
    OP_LOOP, 3,
        OP_WAIT, 20, OP_AIM_ANGLE2, 0, 0, OP_COMMAND0, 3,
        OP_WAIT, 20, OP_COMMAND0, 2,
        OP_WAIT, 20, OP_COMMAND0, 3,
        OP_WAIT, 120,
    OP_LOOP_END,
    FADE_OUT,
    OP_END};

// Each round turns the cross to a random angle, then fires four crosses, adding 8192 after each:
// half the 16384 gap between its bullets, so successive crosses alternate between two sets of
// lines.
constexpr ScriptWord kCrossWispScript[] = {
    FADE_IN(10), OP_COMMAND0, 5, FADE_IN(16), FADE_IN(25),
    OP_LOOP, 3,
        OP_COMMAND0, 2,
        OP_LOOP, 2,
            OP_WAIT, 20, OP_COMMAND0, 3, OP_ADD_ANGLE2, 8192, 0,
            OP_WAIT, 20, OP_COMMAND0, 3, OP_ADD_ANGLE2, 8192, 0,
        OP_LOOP_END,
        OP_WAIT, 120,
    OP_LOOP_END,
    FADE_OUT,
    OP_END};

constexpr ScriptWord kDriftWispScript[] = {
    FADE_IN(10), OP_COMMAND0, 5, FADE_IN(41),
    OP_LOOP, 5,
        OP_COMMAND0, 2, OP_WAIT, 100,
    OP_LOOP_END,
    FADE_OUT,
    OP_END};

constexpr ScriptWord kLoopScript[] = {
    FADE_IN(10), FADE_IN(41),
    OP_LOOP, 3,
        OP_AIM_ANGLE2, 0, 0, OP_COMMAND0, 2, OP_WAIT, 120,
    OP_LOOP_END,
    FADE_OUT,
    OP_END};

// The angle is aimed once, so all ten rings share one base; arguments 6 to 15 become speeds a ×
// 0.5, from 3.0 to 7.5, and ids 2 and 3 alternate the 4096 offset.
constexpr ScriptWord kRingScript[] = {
    FADE_IN(10), FADE_IN(41),
    OP_AIM_ANGLE2, 0, 0,
    OP_COMMAND1, 2, 6, OP_WAIT, 15, OP_COMMAND1, 3, 7, OP_WAIT, 15,
    OP_COMMAND1, 2, 8, OP_WAIT, 15, OP_COMMAND1, 3, 9, OP_WAIT, 15,
    OP_COMMAND1, 2, 10, OP_WAIT, 15, OP_COMMAND1, 3, 11, OP_WAIT, 15,
    OP_COMMAND1, 2, 12, OP_WAIT, 15, OP_COMMAND1, 3, 13, OP_WAIT, 15,
    OP_COMMAND1, 2, 14, OP_WAIT, 15, OP_COMMAND1, 3, 15, OP_WAIT, 15,
    OP_WAIT, 120,
    FADE_OUT,
    OP_END};

// Each step fires five bullets 13107 apart, and 5 × 13107 = 65535, so the ring ends one short of
// its start; the step then turns 2048, and each group of six adds 4000 more. The outer loop of
// count 0 has no end of its own.
constexpr ScriptWord kGreatWispScript0[] = {
    FADE_IN(26), OP_COMMAND0, 5, OP_COMMAND0, 10, FADE_IN(25),
    OP_WAIT, 120,
    OP_SET_ANGLE2, 0, 0,
    OP_LOOP, 0,
        OP_LOOP, 4,
            OP_COMMAND0, 11,
            OP_LOOP, 6,
                OP_LOOP, 5,
                    OP_COMMAND0, 2, OP_ADD_ANGLE2, 13107, 0,
                OP_LOOP_END,
                OP_ADD_ANGLE2, 2048, 0, OP_WAIT, 2,
            OP_LOOP_END,
            OP_WAIT, 20, OP_ADD_ANGLE2, 4000, 0,
        OP_LOOP_END,
        OP_WAIT, 40,
    OP_LOOP_END,
    OP_END};

// The second phase: twelve rings one update apart, each turned 1024, through command 3 at the
// higher speed.
constexpr ScriptWord kGreatWispScript1[] = {
    OP_WAIT, 60,
    OP_SET_ANGLE2, 0, 0,
    OP_LOOP, 0,
        OP_LOOP, 4,
            OP_COMMAND0, 11,
            OP_LOOP, 12,
                OP_LOOP, 5,
                    OP_COMMAND0, 3, OP_ADD_ANGLE2, 13107, 0,
                OP_LOOP_END,
                OP_ADD_ANGLE2, 1024, 0, OP_WAIT, 1,
            OP_LOOP_END,
            OP_WAIT, 20, OP_ADD_ANGLE2, 4000, 0,
        OP_LOOP_END,
        OP_WAIT, 40,
    OP_LOOP_END,
    OP_END};

#undef FADE_IN
#undef FADE_OUT
// clang-format on

} // namespace

// --- CWispBase ---

CWispBase::CWispBase(const EnemyDesc& desc, const ScriptWord* script) : CEnemy(desc, script) {}

void CWispBase::Update() {
    RunOwnScript();
    if (!bValid) return; // the script ended
    // The bob's phase steps 500 per update; fBob sets its size per kind, 0.75 for the drifting
    // wisp.
    fY += SinAngle(nAge * 500) * fBob;
    // The hit circles keep the unpulsed size; only the drawn sprite breathes.
    fScaleX = fScaleY = 1.0f;
    UpdateCollision();
    fScaleX = kWispPulse[nAge % kWispPulseLength];
    fScaleY = kWispPulse[(nAge + 16) % kWispPulseLength];
    ++nAge;
}

void CWispBase::Draw() {
    DrawEnemyShadow(*this, false);
    // nAlpha fills the top byte over white, so alpha 255 gives 0xFFFFFFFF; the returned frame is
    // kept for the next draw.
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu;
    nFrame = g_pApp->spriteManager.DrawSpriteScaled(nSeq, 3, nFrame, fX, fY, fScaleX, fScaleY, true, colour);
}

// --- CWispEnemy ---

CWispEnemy::CWispEnemy() : CWispBase(kWispEnemyDesc, kWispScript) {}

bool CWispEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 2:
        // Three bullets: one on the second angle and one 5461 to each side.
        for (int d : {0, -5461, 5461})
            FireBullet(256, fX, fY, nAngle2 + d, 2.0f, 0);
        Sound(kShootSound);
        return true;
    case 3:
        // Two bullets 2730 either side of the second angle, straddling the line of command 2's
        // middle bullet.
        for (int d : {-2730, 2730})
            FireBullet(256, fX, fY, nAngle2 + d, 2.0f, 0);
        Sound(kShootSound);
        return true;
    case 5:
        Sound(kAppearSound);
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

// --- CCrossWispEnemy ---

CCrossWispEnemy::CCrossWispEnemy() : CWispBase(kCrossWispEnemyDesc, kCrossWispScript) {}

bool CCrossWispEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 2:
        // Any of the 65536 angles, from the low 16 bits of one draw.
        nAngle2 = static_cast<std::int32_t>(g_pApp->random.Next() & 0xFFFF);
        nAngle2Frames = 0;
        return true;
    case 3:
        Sound(kShootSound);
        for (int d : {0, 16384, 32768, -16384})
            FireBullet(254, fX, fY, nAngle2 + d, 2.0f, 0);
        return true;
    case 5:
        Sound(kAppearSound);
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

// --- CDriftWispEnemy ---

CDriftWispEnemy::CDriftWispEnemy() : CWispBase(kDriftWispEnemyDesc, kDriftWispScript) {
    fBob = 0.75f;
}

bool CDriftWispEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 2: {
        const App& app = *g_pApp;
        // The field widened by 16 on each side; outside it the command still returns true but
        // fires nothing.
        if (!(static_cast<float>(app.nFieldLeft - 16) <= fX &&
              fX < static_cast<float>(app.nFieldRight + 16) && static_cast<float>(app.nFieldTop - 16) <= fY &&
              fY < static_cast<float>(app.nFieldBottom + 16)))
            return true;
        Sound(kShootSound);
        // Six bullets on one heading at speeds from 2.0 to 4.5 leave as a line that stretches as
        // they fly.
        for (float v : {2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f})
            FireBullet(255, fX, fY, nAngle2, v, 0);
        return true;
    }
    case 3:
        // Taken and ignored, so it never reaches CEnemy::Command.
        return true;
    case 5:
        Sound(kAppearSound);
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

// --- CLoopBase ---

CLoopBase::CLoopBase(const EnemyDesc& desc, const ScriptWord* script, float x, float y, int heading,
                     float speed)
    : CEnemy(desc, script) {
    fX = x;
    fY = y;
    nMoveAngle = heading & 0xFFFF;
    fSpeed = speed;
    nAngle2 = 16384;
    nMoveAngleFrames = nAngle2Frames = nSpeedFrames = 0;
    nStackPos = 0;
    nWait = 0;
}

void CLoopBase::Move() {
    // The step direction turns 300 per update, so about 65536 / 300 ≈ 218 steps of 0.75 close one
    // circle of radius about 26.
    const int t = nAge;
    fX += CosAngle(-300 * t) * 0.75f;
    fY += SinAngle(-300 * t) * 0.75f;
}

bool CLoopBase::IsNearField() const {
    const App& app = *g_pApp;
    // Wider than the drifting wisp's test: 32 beyond the sides, 20 beyond top and bottom.
    return static_cast<float>(app.nFieldLeft - 32) <= fX && fX < static_cast<float>(app.nFieldRight + 32) &&
           static_cast<float>(app.nFieldTop - 20) <= fY && fY < static_cast<float>(app.nFieldBottom + 20);
}

void CLoopBase::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu;
    const int heading = nMoveAngle & 0xFFFF;
    // Headings exactly 16384 or 49152 take the mirrored branch.
    if (heading > 16384 && heading < 49152) {
        // Travelling leftwards: the picture as it is.
        DrawEnemyShadow(*this, false);
        nFrame = sprites.DrawSprite(nSeq, 3, nFrame, fX, fY, false, colour);
    } else {
        // The shadow is drawn by hand here, mirrored like the sprite, 60 lower, at half height,
        // black with alpha 0x50; only the main sprite's returned frame is kept.
        sprites.DrawSpriteScaled(nSeq, 1, nFrame, fX, fY + 60.0f, -0.9f, 0.5f, false, 0x50000000u);
        nFrame = sprites.DrawSpriteScaled(nSeq, 3, nFrame, fX, fY, -1.0f, 1.0f, false, colour);
    }
}

// --- CLoopEnemy ---

CLoopEnemy::CLoopEnemy(float x, float y, int heading, float speed)
    : CLoopBase(kLoopEnemyDesc, kLoopScript, x, y, heading, speed) {}

bool CLoopEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 2:
        // Off the near-field box the shot is dropped, and the command still returns true.
        if (!IsNearField()) return true;
        Sound(kLoopShootSound);
        FireBullet(14, fX, fY, nAngle2, 3.0f, 3000);
        return true;
    case 3:
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

// --- CRingEnemy ---

CRingEnemy::CRingEnemy(float x, float y, int heading, float speed)
    : CLoopBase(kRingEnemyDesc, kRingScript, x, y, heading, speed) {}

bool CRingEnemy::Command(int id, int a, int b) {
    // Other ids go to CEnemy::Command before the field test, so fades still run off screen.
    if (id != 2 && id != 3) return CEnemy::Command(id, a, b);
    if (!IsNearField()) return true;
    Sound(kLoopShootSound);
    const int offset = id == 3 ? 4096 : 0;
    // Eight bullets 8192 apart make a full ring; id 3 adds 4096, half that gap, so its ring falls
    // between the previous ring's bullets; a = 6 gives speed 3.0.
    for (int k = 0; k < 8; ++k)
        FireBullet(15, fX, fY, nAngle2 + offset + k * 8192, static_cast<float>(a) * 0.5f, 0);
    return true;
}

// --- CGreatWispEnemy ---

CGreatWispEnemy::CGreatWispEnemy(float x, float y) : CWispBase(kGreatWispEnemyDesc, kGreatWispScript0) {
    fX = x;
    fY = y;
    nMoveAngle = nAngle2 = 16384;
    fSpeed = 0.0f;
    nMoveAngleFrames = nAngle2Frames = nSpeedFrames = 0;
    // A full gauge of 1000 in GROUP_EFFECT, kept in hGauge so OnDamage and Die can reach it.
    auto* gauge = new CLifeGauge(1000);
    gauge->SetValue(1000);
    hGauge.Reset(gauge);
    g_pApp->objManager.AddHandle(hGauge, GROUP_EFFECT);
}

CGreatWispEnemy::~CGreatWispEnemy() {
    hGauge.Release();
}

const ScriptWord* CGreatWispEnemy::GetScript() const {
    // OnDamage sets nPhase before Command(0, ...), so the restart picks kGreatWispScript1.
    return nPhase == 1 ? kGreatWispScript1 : kGreatWispScript0;
}

bool CGreatWispEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 2:
        FireBullet(268, fX, fY, nAngle2, 1.4f, 0);
        return true;
    case 3:
        FireBullet(268, fX, fY, nAngle2, 1.8f, 0);
        return true;
    case 10:
        Sound(kAppearSound);
        return true;
    case 11:
        Sound(kShootSound);
        return true;
    default:
        // It never fades out.
        if (id >= 4 && id <= 9) return true;
        return CEnemy::Command(id, a, b);
    }
}

void CGreatWispEnemy::OnDamage() {
    // The gauge follows nHP on every hit, in either phase.
    if (CLifeGauge* gauge = hGauge.Get()) gauge->SetValue(nHP);
    // Only the first fall below 700: after it nPhase is 1, which blocks a second switch.
    if (nHP >= 700 || nPhase != 0) return;
    nPhase = 1;
    Command(0, 0, 0); // the second phase's script from its start
    Sound(3);         // bigcross_levelup
    g_pApp->objManager.AddObject(
        new CSpinParticle(fX, fY, 0, 0, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4, 255, 255, 255),
        GROUP_EFFECT);
    // The first phase's bullets are erased at the switch.
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
}

void CGreatWispEnemy::Die() {
    App& app = *g_pApp;
    // The gauge vanishes and its handle is let go before the explosions; Kill comes last, after
    // the medals.
    if (CLifeGauge* gauge = hGauge.Get()) {
        gauge->Vanish();
        hGauge.Release();
    }
    app.EraseGroup(GROUP_ENEMY_BULLET);
    Sound(7); // explosion2
    // Each explosion draws its drift last coordinate first, as the common deaths do.
    for (int i = 0; i < 3; ++i) {
        // A draw below 21, minus 10, times 0.1 gives -1.0 to 1.0.
        const float vy = static_cast<float>(R(21) - 10) * 0.1f;
        const float vx = static_cast<float>(R(21) - 10) * 0.1f;
        app.objManager.AddObject(new CAnimEffect(fX, fY, vx, vy, 2.0f, 231), GROUP_EFFECT);
    }
    app.objManager.AddObject(new CParticle(fX, fY, 0, 0, 174, 25, 0.5f, 0.15f, 1.0f, true, 4), GROUP_EFFECT);
    SpawnBossMedals(fX, fY, 24);
    Kill();
}
