/*
 * Sayuki's boss fight: the character runs a motion script for each state and hands off to two
 * forms, whose phase scripts issue numbered commands that spawn bullets and lasers. Form 1 keeps
 * an aim angle and a shot counter: a start command sets nAim and zeroes nShot, then each per-shot
 * command fires one bullet and steps nAim. Its bullet kinds share helpers for setup, sparks and
 * collision, and each is removed by its own field-margin test. Form 2 eases between targets along
 * a cosine curve and fires pairs of wave lasers in opposite phase, cycling nColour over three
 * sprite pairs. A splitter travelling with a pair breaks into four more lasers once the player is
 * a quarter turn or more off its course.
 */
#include "game/bosses/sayuki/sayuki.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

namespace {

constexpr int kBulletSeq = 66;
constexpr int kBulletLayer = 5;
constexpr int kShootSound = 19; // "enemy_shoot3"
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

int Below(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

// Keeps the low 16 bits, which is a full turn of 0 to 65535.
int RandomAngle() {
    return static_cast<int>(g_pApp->random.Next() & 0xFFFFu);
}

// A velocity from the 16.16 fixed-point table, as the first form's bullets
// take theirs.
void FixedVelocity(int angle, float speed, float& vx, float& vy) {
    // The fixed-point tables scale 1.0 to 65536, so dividing by it gives speed times the unit
    // vector.
    vx = static_cast<float>(CosAngleFixed(angle)) * speed / 65536.0f;
    vy = static_cast<float>(SinAngleFixed(angle)) * speed / 65536.0f;
}

// Resets the sprite and turns collision on, so FinishUpdate refreshes this bullet's hit circles.
void SetUpBullet(CGameObj& b, float x, float y) {
    b.fX = x;
    b.fY = y;
    b.nAngle = 0;
    b.fScaleX = b.fScaleY = 1.0f;
    b.nSeq = kBulletSeq;
    b.nFrame = 0;
    b.bCollide = true;
}

void Spark(float x, float y, float vx, float vy, int fadeFrames) {
    g_pApp->objManager.AddObject(new CSpinParticle(x, y, vx, vy, 170, fadeFrames, 1.0f, -0.025f, 1.0f,
                                                   RandomAngle(), 4096, true, kBulletLayer, 255, 255, 255),
                                 GROUP_EFFECT);
}

void FinishUpdate(CGameObj& b) {
    // Circles are refreshed before Collide, so the test uses this frame's position.
    if (b.bCollide) b.UpdateHitCircles();
    b.Collide();
}

// Side walls 32 px inside the field: a bullet beyond one is put back on it
// and sent away from it; one already moving away keeps its course.
void BounceOffWalls(CGameObj& b, float& vx) {
    const App& app = *g_pApp;
    const float left = static_cast<float>(app.nFieldLeft + 32);
    const float right = static_cast<float>(app.nFieldRight - 32);
    // Example with the field's left edge at 0: the wall is at 32, and a bullet at 30 moving -2 is
    // set to 32 with vx +2.
    if (b.fX < left) {
        b.fX = left;
        if (vx < 0.0f) vx = -vx;
    }
    if (b.fX >= right) {
        b.fX = right;
        if (vx > 0.0f) vx = -vx;
    }
}

// --- Scripts ---

// The character's motion scripts, one per kind.
constexpr ScriptWord kIdleScript[] = {OP_COMMAND0, 10, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// Runs command 10, then 120 frames of command 12 easing toward (320, 130), then command 13, which
// returns to the idle state.
constexpr ScriptWord kEnterScript[] = {OP_COMMAND0, 10, OP_LOOP,     120,         OP_COMMAND0, 12,
                                       OP_WAIT,     1,  OP_LOOP_END, OP_COMMAND0, 13,          OP_END};
// Commands 10, 11 and 100 to 102, the last issued every frame, go to the base boss, because
// CBossSayuki::Command handles only 12 to 14 itself.
constexpr ScriptWord kFormScript[] = {
    OP_COMMAND0, 100, OP_WAIT, 120, OP_COMMAND0, 11,          OP_COMMAND0, 101,         OP_LOOP, 0,
    OP_COMMAND0, 102, OP_WAIT, 1,   OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 13,      OP_END};
constexpr ScriptWord kPoseScript[] = {OP_COMMAND0, 11, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// Command 14 calls FadeOut once per frame.
constexpr ScriptWord kFadeScript[] = {OP_COMMAND0, 11,      OP_LOOP, 0,           OP_COMMAND0,
                                      14,          OP_WAIT, 1,       OP_LOOP_END, OP_END};

// The first form's moves: to the top centre, to a random point (50 steps each).
constexpr ScriptWord kMoveTop[] = {OP_COMMAND0, 100,     OP_LOOP, 50,          OP_COMMAND0,
                                   102,         OP_WAIT, 1,       OP_LOOP_END, OP_END};
// The same 50-frame move as kMoveTop, started by command 101 instead of 100.
constexpr ScriptWord kMoveRandom[] = {OP_COMMAND0, 101,     OP_LOOP, 50,          OP_COMMAND0,
                                      102,         OP_WAIT, 1,       OP_LOOP_END, OP_END};

// Moves to the top, then loops: 200 sets an aim and 8 turn bullets (202) go out 6 frames apart;
// after a random move comes the mirrored set (201, 203); then three 5-way aimed spreads (204),
// each followed by a random move.
constexpr ScriptWord kForm1Phase0[] = {
    OP_CALL,     kMoveTop,    OP_WAIT, 60,          OP_LOOP,     0,           OP_COMMAND0,
    200,         OP_LOOP,     8,       OP_COMMAND0, 202,         OP_WAIT,     6,
    OP_LOOP_END, OP_WAIT,     40,      OP_CALL,     kMoveRandom, OP_WAIT,     10,
    OP_COMMAND0, 201,         OP_LOOP, 8,           OP_COMMAND0, 203,         OP_WAIT,
    6,           OP_LOOP_END, OP_WAIT, 40,          OP_CALL,     kMoveRandom, OP_WAIT,
    10,          OP_LOOP,     3,       OP_WAIT,     10,          OP_COMMAND0, 204,
    OP_WAIT,     20,          OP_CALL, kMoveRandom, OP_LOOP_END, OP_LOOP_END, OP_END};
// The same shape with bounce bullets: 7 of 212 or 213 two frames apart, then 9-way aimed spreads
// (214).
constexpr ScriptWord kForm1Phase1[] = {
    OP_CALL,     kMoveTop,    OP_WAIT, 60,          OP_LOOP,     0,           OP_COMMAND0,
    210,         OP_LOOP,     7,       OP_COMMAND0, 212,         OP_WAIT,     2,
    OP_LOOP_END, OP_WAIT,     20,      OP_CALL,     kMoveRandom, OP_WAIT,     40,
    OP_COMMAND0, 211,         OP_LOOP, 7,           OP_COMMAND0, 213,         OP_WAIT,
    2,           OP_LOOP_END, OP_WAIT, 20,          OP_CALL,     kMoveRandom, OP_WAIT,
    40,          OP_LOOP,     3,       OP_WAIT,     10,          OP_COMMAND0, 214,
    OP_WAIT,     20,          OP_CALL, kMoveRandom, OP_LOOP_END, OP_LOOP_END, OP_END};
// Six falling bullets per side, 4 frames apart, with two random moves between the sides.
constexpr ScriptWord kForm1Phase2[] = {
    OP_CALL, kMoveTop,    OP_WAIT,     60,      OP_LOOP,     0,           OP_COMMAND0, 220,
    OP_LOOP, 6,           OP_COMMAND0, 222,     OP_WAIT,     4,           OP_LOOP_END, OP_WAIT,
    45,      OP_CALL,     kMoveRandom, OP_WAIT, 45,          OP_CALL,     kMoveRandom, OP_WAIT,
    45,      OP_COMMAND0, 221,         OP_LOOP, 6,           OP_COMMAND0, 223,         OP_WAIT,
    4,       OP_LOOP_END, OP_WAIT,     45,      OP_CALL,     kMoveRandom, OP_WAIT,     45,
    OP_CALL, kMoveRandom, OP_WAIT,     45,      OP_LOOP_END, OP_END};

// The second form's moves: 50 steps of 0.02.
constexpr ScriptWord kSteps50[] = {OP_LOOP, 50, OP_COMMAND0, 103, OP_WAIT, 1, OP_LOOP_END, OP_END};

// kSteps50 issues command 103 fifty times, and 50 × 0.02 brings fMoveT to about 1, where MoveStep
// clamps it, so each call finishes a move.
constexpr ScriptWord kForm2Phase0[] = {OP_COMMAND0, 100,     OP_CALL, kSteps50,    OP_WAIT,     30,
                                       OP_LOOP,     0,       OP_LOOP, 3,           OP_COMMAND0, 200,
                                       OP_COMMAND0, 101,     OP_CALL, kSteps50,    OP_WAIT,     40,
                                       OP_LOOP_END, OP_WAIT, 40,      OP_LOOP_END, OP_END};
// Eight aimed pairs (210), each followed by a random move, then a four-way spread (211) and a
// 120-frame rest.
constexpr ScriptWord kForm2Phase1[] = {OP_WAIT,     40,      OP_LOOP,     0,           OP_LOOP, 8,
                                       OP_COMMAND0, 210,     OP_COMMAND0, 101,         OP_CALL, kSteps50,
                                       OP_WAIT,     20,      OP_LOOP_END, OP_WAIT,     50,      OP_COMMAND0,
                                       211,         OP_WAIT, 120,         OP_LOOP_END, OP_END};
// Command 102 targets the player's x, then 30 steps of 0.033 bring fMoveT only to about 0.99, so
// the form stops just short of the target (f about 0.9998).
constexpr ScriptWord kForm2Phase2[] = {OP_WAIT,     50,          OP_LOOP, 0,  OP_COMMAND0, 220, OP_WAIT, 40,
                                       OP_COMMAND0, 102,         OP_LOOP, 30, OP_COMMAND0, 104, OP_WAIT, 1,
                                       OP_LOOP_END, OP_LOOP_END, OP_END};

BossFormSetup Form1Setup() {
    return ThreePhaseSetup(1700, 1100, 500, GROUP_ENEMY_BULLET, kForm1Phase0, kForm1Phase1, kForm1Phase2);
}

BossFormSetup Form2Setup() {
    return ThreePhaseSetup(1050, 700, 350, GROUP_ENEMY_BULLET, kForm2Phase0, kForm2Phase1, kForm2Phase2);
}

void AddBullet(CGameObj* bullet) {
    g_pApp->objManager.AddObject(bullet, GROUP_ENEMY_BULLET);
}

// True when the point lies more than margin beyond any field edge; the right and bottom tests use
// >=.
bool OutsideBy(float x, float y, float margin) {
    const App& app = *g_pApp;
    return x < static_cast<float>(app.nFieldLeft) - margin ||
           x >= static_cast<float>(app.nFieldRight) + margin ||
           y < static_cast<float>(app.nFieldTop) - margin ||
           y >= static_cast<float>(app.nFieldBottom) + margin;
}

} // namespace

int SayukiAimAtPlayer(float x, float y) {
    const CGameObj* player = GetPlayerObj();
    // With no player the result is 16384, a quarter turn, which with SinAngle positive points
    // toward larger y. The deltas are truncated to int before Atan2Angle.
    if (!player) return 16384;
    return Atan2Angle(static_cast<int>(player->fX - x), static_cast<int>(player->fY - y)) & 0xFFFF;
}

// --- CSayukiBullet ---

void CSayukiBullet::Draw() {
    // The draw call returns the frame to keep, which is how the animation advances.
    nFrame =
        g_pApp->spriteManager.DrawSpriteRotated(nSeq, kBulletLayer, nFrame, fX, fY, nAngle, false, kWhite);
}

void CSayukiBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSayukiBullet::Erase() {
    BulletErase(*this);
}

void CSayukiBullet::Vanish() {
    Spark(fX, fY, fVX, fVY, 42);
    for (int i = 0; i < 2; ++i) {
        // The two extra sparks get a jitter of up to ±10/3 px per frame on each axis; the first
        // fades over 42 frames and the second over 40.
        const float dx = static_cast<float>(Below(21) - 10) / 3.0f;
        const float dy = static_cast<float>(Below(21) - 10) / 3.0f;
        Spark(fX, fY, fVX + dx, fVY + dy, i == 0 ? 42 : 40);
    }
    Kill();
}

// --- CSayukiTurnBullet ---

CSayukiTurnBullet::CSayukiTurnBullet(float x, float y, int aim, int spin, int shots)
    : nSpin(spin), nTurnFrame(68 - 6 * shots) {
    // nTurnFrame drops by 6 per earlier shot, matching the 6-frame gap in the phase-0 script. Shot
    // k fires at frame 6k and turns at 6k + 68 - 6k = 68, so all eight turn together; shot 7 waits
    // only 26 frames.
    SetUpBullet(*this, x, y);
    FixedVelocity(aim, 10.0f, fVX, fVY);
    nAngle = RandomAngle();
}

void CSayukiTurnBullet::Update() {
    ++nAge;
    // Before turning, the bullet spins and loses 10% of its speed per frame; from 10 it is below
    // 0.01 after 67 frames.
    if (nAge < nTurnFrame) {
        nAngle += nSpin;
        fX += fVX;
        fY += fVY;
        fVX *= 0.9f;
        fVY *= 0.9f;
    } else if (nAge == nTurnFrame) {
        // At the turn frame the bullet is re-aimed at the player at fTurnSpeed.
        const int h = SayukiAimAtPlayer(fX, fY);
        fVX = CosAngle(h) * fTurnSpeed;
        fVY = SinAngle(h) * fTurnSpeed;
        // Turn the sprite the short way round.
        nAngle &= 0xFFFF;
        nTargetAngle = h;
        // Example: nAngle 1000 and h 60000 leave a gap of 59000, more than half a turn, so the
        // target becomes -5536 and the sprite turns 6536 units instead of 59000.
        if (nTargetAngle - nAngle > 32768) nTargetAngle -= 65536;
        if (nAngle - nTargetAngle > 32768) nTargetAngle += 65536;
    } else {
        fX += fVX;
        fY += fVY;
        // Each later frame closes a sixth of the remaining gap, truncated to int.
        nAngle =
            static_cast<int>(static_cast<float>(nAngle) + static_cast<float>(nTargetAngle - nAngle) / 6.0f);
    }
    const App& app = *g_pApp;
    // The margins are 128 px on the sides and top but only 60 px at the bottom.
    if (fX < static_cast<float>(app.nFieldLeft - 128) || fX >= static_cast<float>(app.nFieldRight + 128) ||
        fY < static_cast<float>(app.nFieldTop - 128) || fY >= static_cast<float>(app.nFieldBottom + 60)) {
        Kill();
        return;
    }
    FinishUpdate(*this);
}

// --- CSayukiBounceBullet ---

CSayukiBounceBullet::CSayukiBounceBullet(float x, float y, int aim, int spin) : nSpin(spin) {
    SetUpBullet(*this, x, y);
    // Fixed speed 6; only the walls change its course.
    FixedVelocity(aim, 6.0f, fVX, fVY);
    nAngle = RandomAngle();
}

void CSayukiBounceBullet::Update() {
    ++nAge;
    fX += fVX;
    fY += fVY;
    BounceOffWalls(*this, fVX);
    const App& app = *g_pApp;
    // The walls keep it inside horizontally, so only the top and bottom margins of 32 px remove
    // it.
    if (fY < static_cast<float>(app.nFieldTop - 32) || fY >= static_cast<float>(app.nFieldBottom + 32)) {
        Kill();
        return;
    }
    nAngle += nSpin;
    FinishUpdate(*this);
}

// --- CSayukiFallBullet ---

CSayukiFallBullet::CSayukiFallBullet(float x, float y, int aim, float speed, int spin, int turnFrame)
    : nSpin(spin), nTurnFrame(turnFrame) {
    SetUpBullet(*this, x, y);
    FixedVelocity(aim, speed, fVX, fVY);
    nAngle = RandomAngle();
}

void CSayukiFallBullet::Update() {
    App& app = *g_pApp;
    ++nAge;
    // First stage: it slows by 10% per frame and is clamped inside the walls without reversing.
    if (nAge < nTurnFrame) {
        fX += fVX;
        fY += fVY;
        fVX *= 0.9f;
        fVY *= 0.9f;
        const float left = static_cast<float>(app.nFieldLeft + 32);
        const float right = static_cast<float>(app.nFieldRight - 32);
        if (fX < left) fX = left;
        if (fX > right) fX = right;
    } else if (nAge == nTurnFrame) {
        // Tossed up somewhere on an upward arc.
        const int direction = 38229 + static_cast<int>(app.random.Next() % 21845u);
        const float speed = static_cast<float>(3 + static_cast<int>(app.random.Next() % 3u));
        fVX = CosAngle(direction) * speed;
        fVY = SinAngle(direction) * speed;
        nSpin = static_cast<int>(app.random.Next() % 4000u) - 2000;
    } else {
        fX += fVX;
        fY += fVY;
        // In this stage x keeps 99% of its speed each frame and gravity adds 0.1 to vy.
        fVX *= 0.99f;
        fVY += 0.1f;
        BounceOffWalls(*this, fVX);
        const float floor = static_cast<float>(app.nFieldBottom - 16);
        // Only two floor bounces happen, each halving and reversing vy (4 becomes -2) with a
        // sound. After that the bullet falls through and dies 32 px below the field.
        if (fY >= floor && nBounces < 2) {
            fY = floor;
            ++nBounces;
            fVY *= -0.5f;
            app.soundManager.RequestPlay(kShootSound, true);
        }
        if (fY >= static_cast<float>(app.nFieldBottom + 32)) {
            Kill();
            return;
        }
    }
    nAngle += nSpin;
    FinishUpdate(*this);
}

// --- CSayukiAimedBullet ---

CSayukiAimedBullet::CSayukiAimedBullet(float x, float y, int direction) {
    SetUpBullet(*this, x, y);
    nAngle = direction;
    // nAngle equals the heading, so the sprite faces the way it travels.
    fVX = CosAngle(direction) * fSpeed;
    fVY = SinAngle(direction) * fSpeed;
    // The size of the sprite's frame 0 serves as the off-field margin in Update.
    if (const CSpriteElement* e = GetSpriteElement(kBulletSeq, 0)) {
        nElemWidth = e->nWidth;
        nElemHeight = e->nHeight;
    }
}

void CSayukiAimedBullet::Update() {
    fX += fVX;
    fY += fVY;
    if (nSpawn > 10) --nSpawn;
    const App& app = *g_pApp;
    if (fX < static_cast<float>(app.nFieldLeft - nElemWidth) ||
        fX >= static_cast<float>(app.nFieldRight + nElemWidth) ||
        fY < static_cast<float>(app.nFieldTop - nElemHeight) ||
        fY >= static_cast<float>(app.nFieldBottom + nElemHeight)) {
        Kill();
        return;
    }
    FinishUpdate(*this);
}

void CSayukiAimedBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotated(kBulletSeq, kBulletLayer, nFrame, fX, fY, nAngle, false,
                                                     kWhite);
}

void CSayukiAimedBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CSayukiAimedBullet::Erase() {
    BulletErase(*this);
}

void CSayukiAimedBullet::Vanish() {
    // Only one spark, along the bullet's velocity, where CSayukiBullet makes three.
    Spark(fX, fY, fVX, fVY, 42);
    Kill();
}

// --- CBossSayuki ---

CBossSayuki::CBossSayuki() : CBoss(62) {
    nAuraSeq = 163;
    bAuraReplace = true;
    // The qualified call picks this class's SetState and starts the idle script.
    CBossSayuki::SetState(1);
}

CBossSayuki::~CBossSayuki() {
    hAura.Release();
    hForm.Release();
}

void CBossSayuki::SetState(int kind) {
    switch (kind) {
    case 1:
        StartState(1, kIdleScript);
        break;
    case 2:
        StartState(2, kEnterScript);
        // Enters at a random x of 170 to 469, 32 px above y 0.
        fX = static_cast<float>(170 + Below(300));
        fY = -32.0f;
        break;
    case 3:
    case 4:
        // Form states 3 and 4 start only from idle; any other request is ignored.
        if (!IsIdle()) return;
        StartState(kind, kFormScript);
        break;
    case 5:
        StartState(5, kPoseScript);
        fX = 420.0f;
        fY = 260.0f;
        break;
    case 6:
        StartState(6, kFadeScript);
        fX = 420.0f;
        fY = 260.0f;
        // Alpha is reset to 255 before the fade script starts calling FadeOut each frame.
        nAlpha = 255;
        break;
    default:
        break;
    }
}

bool CBossSayuki::Command(int id, int a, int b) {
    switch (id) {
    case 12:
        EaseToward(320.0f, 130.0f, 0.04f);
        return true;
    case 13:
        SetState(1);
        return true;
    case 14:
        FadeOut();
        return true;
    default:
        // Other ids, including 10, 11 and 100 to 102 from the scripts, go to the base boss.
        return CBoss::Command(id, a, b);
    }
}

CGameObj* CBossSayuki::MakeForm(float x, float y) {
    return FormOfModes3And4<CBossSayukiForm1, CBossSayukiForm2>(x, y);
}

CGameObj* CBossSayuki::MakeTitle() {
    return TitleOfModes(3, 4, 67);
}

void CBossSayuki::Draw() {
    // The pose and fade states both draw the pose sprite; every other state draws the body.
    if (nMode == 5 || nMode == 6)
        DrawPose(65, 2, 0);
    else
        DrawBody(60.0f);
}

// --- CBossSayukiForm1 ---

CBossSayukiForm1::CBossSayukiForm1(float x, float y) : CBossForm(x, y, Form1Setup()) {}

// A start command (200, 201, 210, 211, 220, 221) sets nAim and zeroes nShot without a sound.
// Per-shot commands fire one bullet, step nAim and count the shot, while the spreads 204 and 214
// leave both alone. Every firing command plays the shoot sound, and unknown ids go to the base.
bool CBossSayukiForm1::Command(int id, int a, int b) {
    App& app = *g_pApp;
    bool fired = true;
    bool single = false;
    switch (id) {
    case 200:
    case 220:
        // 200 and 220 give 20480 to 28671, 201 and 221 give 4097 to 12288, and 210 and 211 give
        // 24576 and 8192; each pair mirrors about 16384.
        nAim = static_cast<int>(app.random.Next() & 0x1FFFu) + 20480;
        nShot = 0;
        return true;
    case 201:
        nAim = 12288 - static_cast<int>(app.random.Next() & 0x1FFFu);
        nShot = 0;
        return true;
    case 221:
        nAim = 12288 - Below(8192);
        nShot = 0;
        return true;
    case 210:
        nAim = 24576;
        nShot = 0;
        return true;
    case 211:
        nAim = 8192;
        nShot = 0;
        return true;
    case 202:
    case 203:
        AddBullet(new CSayukiTurnBullet(fX, fY, nAim, id == 202 ? -800 : 800, nShot));
        // Turn bullets step an eighth of a turn (8192), bounce bullets 1638 and falling bullets
        // 10922.
        nAim += id == 202 ? -8192 : 8192;
        single = true;
        break;
    case 212:
    case 213:
        AddBullet(new CSayukiBounceBullet(fX, fY, nAim, id == 212 ? -1000 : 1000));
        nAim += id == 212 ? -1638 : 1638;
        single = true;
        break;
    case 222:
    case 223:
        AddBullet(new CSayukiFallBullet(fX, fY, nAim, 10.0f, id == 222 ? -1400 : 1400, 50));
        nAim += id == 222 ? -10922 : 10922;
        single = true;
        break;
    case 204: {
        const int a0 = SayukiAimAtPlayer(fX, fY);
        // Offsets run from -9600 to +9600 in steps of 4800, giving 5 bullets centred on the
        // player; 214 uses steps of 2400 for 9.
        for (int k = 0; k < 5; ++k)
            AddBullet(new CSayukiAimedBullet(fX, fY, a0 - 9600 + 4800 * k));
        break;
    }
    case 214: {
        const int a0 = SayukiAimAtPlayer(fX, fY);
        for (int k = 0; k < 9; ++k)
            AddBullet(new CSayukiAimedBullet(fX, fY, a0 - 9600 + 2400 * k));
        break;
    }
    default:
        fired = false;
        break;
    }
    if (!fired) return CBossForm::Command(id, a, b);
    if (single) ++nShot;
    app.soundManager.RequestPlay(kShootSound, true);
    return true;
}

// --- CBossSayukiForm2 ---

CBossSayukiForm2::CBossSayukiForm2(float x, float y) : CBossForm(x, y, Form2Setup()) {
    // nColour 0, 1 or 2 picks the sprite pair; the phase commands 0 to 2 set it back to 0.
    nColour = 0;
}

CBossSayukiForm2::~CBossSayukiForm2() = default;

void CBossSayukiForm2::MoveStep(float step) {
    fMoveT += step;
    if (fMoveT > 1.0f) fMoveT = 1.0f;
    // Cosine ease: t = 0 gives angle 32768, cos -1 and f 0; t = 0.5 gives 49152 and f 0.5; t = 1
    // gives 65536 and f 1. The clamp holds the form at the target once t reaches 1.
    const float f = (CosAngle(static_cast<int>(fMoveT * 32768.0f + 32768.0f)) + 1.0f) * 0.5f;
    fX = fFromX + f * (fToX - fFromX);
    fY = fFromY + f * (fToY - fFromY);
}

void CBossSayukiForm2::FirePair(int direction, int seqA, int seqB, int nodes, int halfWidth, float speed,
                                int phaseStep, float amplitude, int splitterPhaseStep) {
    // The two lasers share a path; phases 16384 and 49152 are half a turn apart, so their sideways
    // offsets mirror each other.
    AddBullet(new CSayukiWaveLaser(seqA, false, nodes, fX, fY, direction, halfWidth, speed, 16384, phaseStep,
                                   amplitude));
    AddBullet(new CSayukiWaveLaser(seqB, false, nodes, fX, fY, direction, halfWidth, speed, 49152, phaseStep,
                                   amplitude));
    // The splitter is added only for a positive phase step, and it rides along with the pair.
    if (splitterPhaseStep > 0)
        AddBullet(new CSayukiLaserSplitter(seqA, seqB, nodes, fX, fY, direction, halfWidth, speed,
                                           splitterPhaseStep, amplitude));
}

bool CBossSayukiForm2::Command(int id, int a, int b) {
    App& app = *g_pApp;
    const int c = nColour;
    switch (id) {
    case 0:
    case 1:
    case 2:
        nColour = 0;
        return CBossForm::Command(id, a, b);
    case 101:
        fFromX = fX;
        fFromY = fY;
        // Random target: x is 80 to 319 px right of the field's left edge and y is 40 to 139.
        fToX = static_cast<float>(app.nFieldLeft + 80 + Below(240));
        fToY = static_cast<float>(40 + Below(100));
        fMoveT = 0.0f;
        return true;
    case 102: {
        fFromX = fX;
        fFromY = fY;
        const CGameObj* player = GetPlayerObj();
        // Without a player, fToX keeps the current x.
        fToX = player ? player->fX : fX;
        fToY = static_cast<float>(40 + Below(100));
        fMoveT = 0.0f;
        return true;
    }
    case 103:
        MoveStep(0.02f);
        return true;
    case 104:
        MoveStep(0.033f);
        return true;
    case 200:
        FirePair(16384, 335 + 2 * c, 336 + 2 * c, 37, 8, 6.5f, 3000, 8.0f, 3000);
        // Successive 200 commands cycle the sprite pairs 335/336, 337/338 and 339/340.
        nColour = (c + 1) % 3;
        break;
    case 210:
        FirePair(SayukiAimAtPlayer(fX, fY), 335 + 2 * c, 336 + 2 * c, 37, 8, 6.5f, 4000, 8.0f, 4000);
        nColour = (c + 1) % 3;
        break;
    case 211: {
        const int aim = SayukiAimAtPlayer(fX, fY);
        for (int k = 0; k < 4; ++k) {
            // Four pairs at aim -7500, -2500, +2500 and +7500; the outer two use 335/336 and the
            // inner two 337/338, whatever nColour is.
            const bool outer = k == 0 || k == 3;
            FirePair(aim - 7500 + 5000 * k, outer ? 335 : 337, outer ? 336 : 338, 37, 8, 6.5f, 4000, 8.0f,
                     3000);
        }
        break;
    }
    case 220:
        FirePair(16384, 328 + 2 * c, 329 + 2 * c, 19, 16, 10.0f, 4000, 16.0f, 4000);
        nColour = (c + 1) % 3;
        break;
    default:
        return CBossForm::Command(id, a, b);
    }
    // Only firing commands reach this; the move commands return early, without the muzzle flash.
    SayukiLaserMuzzle(fX, fY);
    return true;
}

// --- Wave lasers ---

void SayukiLaserMuzzle(float x, float y) {
    App& app = *g_pApp;
    // One large flash, then seven particles placed up to 4 px off, with velocities up to ±2.5 px
    // per frame and fades of 15 to 29 frames.
    app.objManager.AddObject(new CParticle(x, y, 0.0f, 0.0f, 274, 24, 1.5f, 0.1f, 1.0f, true, 5),
                             GROUP_EFFECT);
    for (int i = 0; i < 7; ++i) {
        const float px = x + static_cast<float>(Below(9) - 4);
        const float py = y + static_cast<float>(Below(9) - 4);
        const float vx = static_cast<float>(Below(51) - 25) * 0.1f;
        const float vy = -static_cast<float>(Below(51) - 25) * 0.1f;
        const int fade = 15 + Below(15);
        app.objManager.AddObject(new CParticle(px, py, vx, vy, 166, fade, 1.5f, -0.02f, 1.0f, true, 5),
                                 GROUP_EFFECT);
    }
    app.soundManager.RequestPlay(25, true);
}

CSayukiWaveLaser::CSayukiWaveLaser(int sequence, bool secondBlend, int nodeCount, float x, float y, int angle,
                                   int halfWidth, float speed, int phase, int phaseStep, float amplitude)
    : CLaser(sequence, secondBlend, nodeCount, x, y, angle, halfWidth), fSpeed(speed), nPhase(phase),
      nPhaseStep(phaseStep), fAmplitude(amplitude), fVX(CosAngle(angle) * speed),
      fVY(SinAngle(angle) * speed) {
    fX = x;
    fY = y;
}

void CSayukiWaveLaser::Update() {
    fX += fVX;
    fY += fVY;
    // The phase wraps at 65536, and the head swings up to fAmplitude across the travel line,
    // perpendicular to nNodeAngle.
    nPhase = (nPhase + nPhaseStep) & 0xFFFF;
    const float w = CosAngle(nPhase) * fAmplitude;
    const float headX = fX + CosAngle(nNodeAngle + 16384) * w;
    const float headY = fY + SinAngle(nNodeAngle + 16384) * w;

    // nodes is a ring: m is written this frame, and next, the oldest node, is overwritten on the
    // following frame.
    const int m = nHead;
    const int prev = m == 0 ? nNodes - 1 : m - 1;
    const int next = m + 1 == nNodes ? 0 : m + 1;
    nHead = next;

    CLaserNode& node = nodes[m];
    const CLaserNode& before = nodes[prev];
    node.fX = headX;
    node.fY = headY;
    // fDepth changes sign depending on which half of the wave cycle the phase is in.
    node.fDepth = nPhase < 32768 ? 1.0f : -1.0f;
    // The node faces from the previous head to this one, and its edges lie fHalfWidth to either
    // side.
    node.nDir = Atan2Angle(static_cast<int>(headX - before.fX), static_cast<int>(headY - before.fY));
    const float ex = CosAngle(node.nDir - 16384) * fHalfWidth;
    const float ey = SinAngle(node.nDir - 16384) * fHalfWidth;
    node.fAX = headX + ex;
    node.fAY = headY + ey;
    node.fBX = headX - ex;
    node.fBY = headY - ey;

    // Every segment but the newest carries circles along its length.
    const float midX = (before.fX + headX) * 0.5f;
    const float midY = (before.fY + headY) * 0.5f;
    CHitCircle* circles = hitCircles.circle;
    // In double mode each node owns two circles. The newest node's circles get zero radius, the
    // previous node gets an end circle and a midpoint circle of radius fHalfWidth, and the oldest
    // node's end circle is zeroed, since its segment would join it to the newest node. Single mode
    // keeps one midpoint circle per segment.
    if (bDoubleCircles) {
        circles[2 * m] = CHitCircle{headX, headY, 0.0f};
        circles[2 * m + 1] = CHitCircle{headX, headY, 0.0f};
        circles[2 * prev].fR = fHalfWidth;
        circles[2 * prev + 1] = CHitCircle{midX, midY, fHalfWidth};
        circles[2 * next].fR = 0.0f;
    } else {
        circles[m] = CHitCircle{headX, headY, 0.0f};
        circles[prev] = CHitCircle{midX, midY, fHalfWidth};
    }

    const CLaserNode& oldest = nodes[next];
    // Removal waits until the oldest node is 200 px out, so the tail has left the field, or until
    // the centre is 400 px out.
    if (OutsideBy(oldest.fX, oldest.fY, 200.0f) || OutsideBy(fX, fY, 400.0f)) {
        Kill();
        return;
    }
    Collide();
}

CSayukiLaserSplitter::CSayukiLaserSplitter(int sequenceA, int sequenceB, int nodeCount, float x, float y,
                                           int angle, int halfWidth, float speed, int phaseStep,
                                           float amplitude)
    : nTravelAngle(angle), fSpeed(speed), fVX(CosAngle(angle) * speed), fVY(SinAngle(angle) * speed),
      nSeqA(sequenceA), nSeqB(sequenceB), nHalfWidth(halfWidth), nPhaseStep(phaseStep), fAmplitude(amplitude),
      nNodes(nodeCount) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = 0;
    // The splitter never collides; it only times the split.
    bCollide = false;
}

void CSayukiLaserSplitter::Update() {
    fX += fVX;
    fY += fVY;
    // d is the player's direction relative to the splitter's travel, from 0 to 65535. From a
    // quarter to three quarters of a turn the player is beside or behind it: with travel 16384 and
    // the player straight at 49152, d = 32768, so it splits.
    const int d = (SayukiAimAtPlayer(fX, fY) - nTravelAngle) & 0xFFFF;
    if (d >= 16384 && d <= 49152) {
        struct Beam {
            int seq, turn, phase;
        };
        const Beam beams[] = {
            {nSeqA, 16384, 16384}, {nSeqB, 16384, 49152}, {nSeqA, -16384, 16384}, {nSeqB, -16384, 49152}};
        for (const Beam& beam : beams)
            AddBullet(new CSayukiWaveLaser(beam.seq, false, nNodes, fX, fY, nTravelAngle + beam.turn,
                                           nHalfWidth, fSpeed, beam.phase, nPhaseStep, fAmplitude));
        SayukiLaserMuzzle(fX, fY);
        Kill();
        return;
    }
    // Otherwise it dies once it is 30 px outside the field.
    if (OutsideBy(fX, fY, 30.0f)) Kill();
}

void CSayukiLaserSplitter::Erase() {
    BulletErase(*this);
}
