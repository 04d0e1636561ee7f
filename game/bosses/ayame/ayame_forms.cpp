/*
 * Implements Ayame's forms 1, 2, 3 and 8, their bullets and walls, and a random maze generator.
 * Forms 1 to 3 build on CBossForm with a setup of HP, groups and up to three scripts; a running
 * script calls back into Command with ids, which either act here (move, fire, build, lay walls) or
 * go back to CBossForm to end or switch scripts. OnHit takes a player shot's damage, updates the
 * life gauge and, as HP crosses thresholds, moves to the next phase, restarts a script, plays a
 * sound, throws a ring and clears enemies or bullets. Form 8 has no HP of its own: it sums the HP
 * of ten orbs it spawns and steps their modes together.
 */
#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "game/bosses/common/laser.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/framework/sprite_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Next() mod n (0 for n 0).
int Rand(int n) {
    // Every random draw in this file shares the app's generator.
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

// RandF(33) - 16 gives a whole-number offset in [-16, 16].
float RandF(int n) {
    return static_cast<float>(Rand(n));
}

constexpr int kSoundNeoncross = 1;
constexpr int kSoundBigcrossLevelup = 3;
constexpr int kSoundEnemyShootWave = 22;
constexpr int kSoundMazewall = 24;
constexpr int kSoundAlarm = 30;

void AddEffect(CObj* obj) {
    g_pApp->objManager.AddObject(obj, GROUP_EFFECT);
}

// Three sparks scattered around (x, y), as a shielding body throws them.
void ShieldSparks(float x, float y, int sequence, int count = 3) {
    // Maze walls call this with a count of 2. The velocity is biased: x in [-4, 4], y in [-2,
    // 3.8].
    for (int i = 0; i < count; ++i) {
        const float px = x + RandF(33) - 16.0f;
        const float py = y + RandF(33) - 16.0f;
        const float vx = (RandF(41) - 20.0f) * 0.2f;
        const float vy = (RandF(30) - 10.0f) * 0.2f;
        const int fade = 15 + Rand(5);
        AddEffect(new CParticle(px, py, vx, vy, sequence, fade, 1.0f, -0.05f, 0.95f, true, 5));
    }
}

// The ring a form throws when it passes a threshold.
void PhaseRing(float x, float y) {
    AddEffect(
        new CSpinParticle(x, y, 0.0f, 0.0f, 158, 60, 0.5f, 0.1f, 1.0f, 0, -1365, true, 4, 255, 255, 255));
}

void ElementSize(int seq, std::int32_t& w, std::int32_t& h) {
    // A missing element gives 0 x 0, and LeftField then tests the bare field edges.
    const CSpriteElement* e = g_pApp->spriteManager.GetElement(seq, 0);
    w = e ? e->nWidth : 0;
    h = e ? e->nHeight : 0;
}

// Outside [left - w, right + w) x [top - h, bottom + h).
bool LeftField(float x, float y, float w, float h) {
    const App& app = *g_pApp;
    // The margin of the object's size lets it leave the field completely before it is killed.
    return x < static_cast<float>(app.nFieldLeft) - w || x >= static_cast<float>(app.nFieldRight) + w ||
           y < static_cast<float>(app.nFieldTop) - h || y >= static_cast<float>(app.nFieldBottom) + h;
}

} // namespace

// ---------------------------------------------------------------- the maze

const std::array<std::array<int, 4>, 24> kMazeDirOrders = [] {
    // These are all 24 orders of the four directions, built by stepping next_permutation from the
    // sorted order. One random number then picks a shuffled order for DigStep.
    std::array<std::array<int, 4>, 24> rows{};
    std::array<int, 4> p = {0, 1, 2, 3};
    for (auto& row : rows) {
        row = p;
        std::next_permutation(p.begin(), p.end());
    }
    return rows;
}();

void CMaze::Build(int width, int height) {
    // Odd sizes keep a wall border around rooms at odd coordinates: a width of 10 becomes 11.
    if (width % 2 == 0) ++width;
    if (height % 2 == 0) ++height;
    // The grid holds at most 41 x 41; a maze needs at least one odd cell.
    nWidth = std::clamp(width, 3, kMaxSize);
    nHeight = std::clamp(height, 3, kMaxSize);
    for (int x = 0; x < nWidth; ++x)
        for (int y = 0; y < nHeight; ++y)
            nCell[x][y] = 1;
    const int oddW = (nWidth - 1) / 2;
    const int oddH = (nHeight - 1) / 2;
    nDug = 0;
    // Rooms sit at odd coordinates. An 11 x 9 grid has 5 x 4 = 20 of them, and the loop runs until
    // all 20 are dug.
    nCurX = 2 * Rand(oddW) + 1;
    nCurY = 2 * Rand(oddH) + 1;
    nCell[nCurX][nCurY] = 0;
    nDug = 1;
    while (nDug < oddW * oddH) {
        // The maze digs until stuck, then restarts from a random room that is already dug. A stuck
        // restart fails at once and another room is drawn, so the loop ends once the last room is
        // dug.
        while (DigStep() == 0) {
        }
        int x = 0, y = 0;
        do {
            x = 2 * Rand(oddW) + 1;
            y = 2 * Rand(oddH) + 1;
        } while (nCell[x][y] != 0);
        nCurX = x;
        nCurY = y;
    }
}

// Tries the four directions in a random order and takes the first whose room two cells away is
// inside the border and still wall. It opens that room and the wall between, moves there and
// returns 0; it returns -1 when all four are blocked.
int CMaze::DigStep() {
    static constexpr int kDX[] = {0, 1, 0, -1};
    static constexpr int kDY[] = {-1, 0, 1, 0};
    const auto& order = kMazeDirOrders[g_pApp->random.Next() % 24u];
    for (int dir : order) {
        bool open = false;
        switch (dir) {
        case 0:
            open = nCurY >= 3 && nCell[nCurX][nCurY - 2] == 1;
            break;
        case 1:
            // The bound keeps the target room inside the border: width 11 allows nCurX up to 7,
            // whose target is 9 = width - 2.
            open = nCurX <= nWidth - 4 && nCell[nCurX + 2][nCurY] == 1;
            break;
        case 2:
            open = nCurY <= nHeight - 4 && nCell[nCurX][nCurY + 2] == 1;
            break;
        default:
            open = nCurX >= 3 && nCell[nCurX - 2][nCurY] == 1;
            break;
        }
        if (!open) continue;
        for (int step = 0; step < 2; ++step) {
            nCurX += kDX[dir];
            nCurY += kDY[dir];
            nCell[nCurX][nCurY] = 0;
        }
        ++nDug;
        return 0;
    }
    return -1;
}

// ---------------------------------------------------------------- form 1

namespace {

// The form wanders: every 130 frames a new target, eased toward for 40
// frames, while it keeps sinking 0.25 px a frame.
constexpr ScriptWord kForm1Script[] = {
    OP_LOOP,     0, OP_WAIT,     60,    OP_COMMAND0, 3, OP_SET_SPEED, 64, 0, OP_COMMAND0, 1, OP_WAIT, 40,
    OP_COMMAND0, 2, OP_WAIT,     90,    OP_COMMAND0, 3, OP_SET_SPEED, 64, 0, OP_COMMAND0, 1, OP_WAIT, 40,
    OP_COMMAND0, 2, OP_LOOP_END, OP_END};

// One column drop: the script parameter carries the column, and Command 10 reads it back as
// nParam.
#define AYAME_COLUMN(c, wait) OP_SET_PARAM, c, OP_COMMAND0, 10, OP_WAIT, wait
// Columns 0, 4, 1, 3, 2: outside in.
constexpr ScriptWord kEmitterA[] = {OP_WAIT,
                                    60,
                                    AYAME_COLUMN(0, 15),
                                    AYAME_COLUMN(4, 15),
                                    AYAME_COLUMN(1, 15),
                                    AYAME_COLUMN(3, 15),
                                    OP_SET_PARAM,
                                    2,
                                    OP_COMMAND0,
                                    10,
                                    OP_WAIT,
                                    150,
                                    OP_LOOP,
                                    0,
                                    AYAME_COLUMN(0, 80),
                                    AYAME_COLUMN(4, 80),
                                    AYAME_COLUMN(1, 80),
                                    AYAME_COLUMN(3, 80),
                                    AYAME_COLUMN(2, 80),
                                    OP_LOOP_END,
                                    OP_END};
// The emitter switches to this faster loop when form 1 passes its threshold, through the emitter's
// Command 1.
constexpr ScriptWord kEmitterB[] = {OP_WAIT,
                                    50,
                                    OP_LOOP,
                                    0,
                                    AYAME_COLUMN(0, 60),
                                    AYAME_COLUMN(4, 60),
                                    AYAME_COLUMN(1, 60),
                                    AYAME_COLUMN(3, 60),
                                    AYAME_COLUMN(2, 60),
                                    OP_LOOP_END,
                                    OP_END};
#undef AYAME_COLUMN

BossFormSetup Form1Setup() {
    BossFormSetup s;
    s.nHP = CBossAyameForm1::kStartHP;
    s.deathGroups = {3, 2};
    s.phaseGroups = {3, 2};
    s.scripts = {kForm1Script, nullptr, nullptr};
    return s;
}

} // namespace

// An invisible, collisionless runner starting on kEmitterA. Its only output is Command 10.
CBossAyameForm1Emitter::CBossAyameForm1Emitter() : CScriptObj(kEmitterA) {
    fX = fY = 0.0f;
    fScaleX = fScaleY = 1.0f;
    nSeq = 0;
    bCollide = false;
}

void CBossAyameForm1Emitter::Update() {
    RunScript();
    ++nAge;
}

void CBossAyameForm1Emitter::Draw() {}
void CBossAyameForm1Emitter::OnHit(CGameObj& /*other*/) {}
void CBossAyameForm1Emitter::Erase() {}

bool CBossAyameForm1Emitter::Command(int id, int /*a*/, int /*b*/) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
    case 1:
        // Restarting resets the script stack and wait, so the new script starts from its first
        // word.
        pScript = id == 0 ? kEmitterA : kEmitterB;
        nStackPos = 0;
        nWait = 0;
        break;
    case 10: {
        const int column = nParam;
        // The fall speed is 0.8 to 2.9 px a frame and the start y is -30 to 69. Column c spans x
        // from 120 + 80c to 199 + 80c, so columns 0 to 4 cover 120 to 519.
        const float fall = static_cast<float>(Rand(22) + 8) * 0.1f;
        const float y = static_cast<float>(Rand(100) - 30);
        const float x = static_cast<float>(120 + 80 * column + Rand(80));
        g_pApp->objManager.AddObject(new CBossAyameForm1Bullet(x, y, fall), GROUP_ENEMY);
        g_pApp->soundManager.RequestPlay(kSoundNeoncross, true);
        break;
    }
    default:
        break;
    }
    return true;
}

CBossAyameForm1Bullet::CBossAyameForm1Bullet(float x, float y, float fallSpeed) : fFallSpeed(fallSpeed) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = 0.0f; // it opens horizontally
    fScaleY = 1.0f;
    nSeq = 151;
    nFrame = 0;
    bCollide = true;
    // The sprite size, read once, drives the spark band and the field test.
    ElementSize(151, nElemW, nElemH);
}

void CBossAyameForm1Bullet::Update() {
    if (nAge < 15) {
        // A band of sparks climbing the column's height while it opens.
        const int h = nElemH;
        // The height is cut into 15 slices, and the band climbs from bottom to top. With h = 150,
        // s is 10 and half is 75; age 0 sparks at fY + 65 and age 14 at fY - 75.
        const int s = h / 15;
        const int half = h / 2;
        const int band =
            static_cast<int>(fY - static_cast<float>(half) + static_cast<float>((14 - nAge) * s));
        for (int i = 0; i < 8; ++i) {
            const int fade = 15 + Rand(5);
            const float vx = (RandF(41) - 20.0f) * 0.2f;
            const float px = fX + RandF(9) - 4.0f;
            const float py = static_cast<float>(band + (s == 0 ? 0 : Rand(s)));
            AddEffect(new CParticle(px, py, vx, 0.0f, 164, fade, 1.0f, -0.02f, 1.0f, true, 5));
        }
    }
    // 546 units a frame makes nearly a quarter turn by age 29. At age 15 the width is the sine of
    // 8190, about 0.71 of full.
    fScaleX = nAge < 30 ? SinAngle(nAge * 546) : 1.0f;
    fY += fFallSpeed;
    if (LeftField(fX, fY, static_cast<float>(nElemW), static_cast<float>(nElemH))) {
        Kill();
        return;
    }
    if (bCollide) UpdateHitCircles();
    Collide();
    ++nAge;
}

void CBossAyameForm1Bullet::Draw() {
    if (fScaleX == 0.0f) return;
    // Only a bullet held at the floor speed of exactly 0.5, which OnHit sets, is tinted.
    const std::uint32_t colour = fFallSpeed == 0.5f ? 0xffffc8c8u : 0xffffffffu;
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (fScaleX != 1.0f)
        nFrame = sprites.DrawSpriteScaled(nSeq, 3, nFrame, fX, fY, fScaleX, 1.0f, true, colour);
    else
        nFrame = sprites.DrawSprite(nSeq, 3, nFrame, fX, fY, true, colour);
}

void CBossAyameForm1Bullet::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    for (int i = 0; i < 3; ++i) {
        const float px = other.fX + RandF(21) - 10.0f;
        const float py = other.fY + RandF(13) - 6.0f;
        const float vx = (RandF(41) - 20.0f) * 0.2f;
        const float vy = (RandF(18) + 2.0f) * 0.2f;
        const int fade = 15 + Rand(5);
        AddEffect(new CParticle(px, py, vx, vy, 163, fade, 1.0f, -0.05f, 0.95f, true, 5));
    }
    // Shots never destroy these bullets; each hit slows one by 0.02 until it settles at 0.5. One
    // starting at 2.0 needs about 75 hits.
    if (fFallSpeed <= 0.5f) return;
    fFallSpeed -= 0.02f;
    if (fFallSpeed >= 0.5f) return;
    // Slowed down to the floor speed: a burst shows it.
    fFallSpeed = 0.5f;
    for (int i = 0; i < 30; ++i) {
        const float px = fX + RandF(121) - 60.0f;
        const float py = fY + RandF(121) - 60.0f;
        const float vx = (RandF(41) - 20.0f) * 0.05f;
        const float vy = (RandF(41) - 20.0f) * 0.05f;
        const int fade = 15 + Rand(5);
        AddEffect(new CParticle(px, py, vx, vy, 167, fade, 1.0f, -0.05f, 0.95f, true, 5));
    }
}

void CBossAyameForm1Bullet::Erase() {
    // Clearing the group breaks them up the same way as Vanish.
    Vanish();
}

void CBossAyameForm1Bullet::Vanish() {
    static constexpr float kOffset[5][2] = {{0, 0}, {-25, 0}, {25, 0}, {0, -25}, {0, 25}};
    static constexpr float kScale[5] = {1, 2, 3, 1, 1};
    for (int i = 0; i < 5; ++i) {
        const float vx = (RandF(21) - 10.0f) * 0.1f;
        const float vy = (RandF(21) - 10.0f) * 0.1f;
        AddEffect(new CAnimEffect(fX + kOffset[i][0], fY + kOffset[i][1], vx, vy, kScale[i], 231));
    }
    Kill();
}

CBossAyameForm1::CBossAyameForm1(float x, float y) : CBossForm(x, y, Form1Setup()) {
    // The column emitter runs as its own effect-group object. The form keeps its handle so it can
    // switch or kill it.
    auto* emitter = new CBossAyameForm1Emitter();
    g_pApp->objManager.AddObject(emitter, GROUP_EFFECT);
    hEmitter = g_pApp->objManager.FindHandle(emitter);
    localCircles.circle[0].fR = 10.0f;
}

CBossAyameForm1::~CBossAyameForm1() {
    hEmitter.Release();
}

void CBossAyameForm1::Update() {
    if (bDying) {
        UpdateDeath();
        return;
    }
    RunScript();
    // Easing covers a fifteenth of the remaining distance a frame, only between script Commands 1
    // and 2.
    if (bEasing) {
        fX += (fTargetX - fX) * 0.0666667f;
        fY += (fTargetY - fY) * 0.0666667f;
    }
    if (bCollide) localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
    Collide();
}

void CBossAyameForm1::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    for (int i = 0; i < 3; ++i) {
        const float px = fX + RandF(33) - 16.0f;
        const float py = fY + RandF(33) - 16.0f;
        const float vx = (RandF(41) - 20.0f) * 0.2f;
        const float vy = (RandF(30) - 10.0f) * 0.2f;
        const int fade = 15 + Rand(5);
        AddEffect(new CParticle(px, py, vx, vy, 167, fade, 1.0f, -0.05f, 0.95f, true, 5));
    }
    nHP -= ShotDamage(other);
    if (nHP < 1) {
        // The only death sound is the death sequence's own on frame 15.
        Die(false);
        bDying = true;
        if (auto* emitter = hEmitter.Get()) {
            emitter->Kill();
            hEmitter.Release();
        }
        return;
    }
    if (auto* gauge = dynamic_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(nHP);
    // The threshold fires once. It clears bullets and enemies, but the emitter lives in the effect
    // group and survives to switch scripts.
    if (nHP < kThreshold && !bThresholdPassed) {
        bThresholdPassed = true;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        g_pApp->EraseGroup(GROUP_ENEMY);
        g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
        PhaseRing(fX, fY);
        if (auto* emitter = dynamic_cast<CScriptObj*>(hEmitter.Get())) emitter->Command(1, 0, 0);
    }
}

bool CBossAyameForm1::Command(int id, int a, int b) {
    switch (id) {
    case 1:
        bEasing = true;
        break;
    case 2:
        bEasing = false;
        break;
    case 3:
        // A new target for the next ease: x from 140 to 499, y from 20 to 99.
        fTargetX = static_cast<float>(140 + Rand(360));
        fTargetY = static_cast<float>(20 + Rand(80));
        break;
    default:
        // -1 end, 0 restart the script.
        if (id == -1 || id == 0) return CBossForm::Command(id, a, b);
        break;
    }
    return true;
}

// ---------------------------------------------------------------- form 2

namespace {

// The three mazes: size, wall sequence, grid, jitter and hold frame.
struct MazeLayout {
    // nFirstX0 + nStep * x is a column's x on the top line. nCellX0 and nCellY0 place column 0 of
    // the bottom row, and each later row sits nStep px higher.
    int nWidth, nHeight, nSeq;
    int nFirstX0, nStep;
    int nJitter;
    int nCellX0, nCellY0;
    int nHold;
};
constexpr MazeLayout kMazes[3] = {
    {11, 9, 244, 120, 40, 7, 117, 407, 1200},
    {15, 13, 245, 124, 28, 5, 122, 416, 2400},
    {21, 17, 246, 120, 20, 3, 119, 409, 4800},
};
// Walls ease toward the top line for their first 45 frames before heading for their cells.
constexpr int kWallFirstFrames = 45;

// One cycle: shield up, to the middle, alarm, build, rows fly out, to the top
// with the shield down, the walls hold and fall.
#define AYAME_MAZE_SCRIPT(build, rows, lay, wait, hold)                                                      \
    {                                                                                                        \
        OP_LOOP, 0, OP_COMMAND0, 10, OP_WAIT, 120, OP_COMMAND0, 12, OP_WAIT, 60, OP_COMMAND0, 3, OP_WAIT,    \
            60, OP_COMMAND0, build, OP_LOOP, rows, OP_COMMAND0, lay, OP_WAIT, wait, OP_LOOP_END, OP_WAIT,    \
            30, OP_COMMAND0, 13, OP_COMMAND0, 11, OP_WAIT, hold, OP_LOOP_END, OP_END                         \
    }
// Row counts match the maze heights 9, 13 and 17. Each hold is 100 frames longer than the walls'
// nHold, so even the last row's walls start falling before the cycle repeats.
constexpr ScriptWord kMazeS1[] = AYAME_MAZE_SCRIPT(100, 9, 101, 8, 1300);
constexpr ScriptWord kMazeS2[] = AYAME_MAZE_SCRIPT(200, 13, 201, 6, 2500);
constexpr ScriptWord kMazeS3[] = AYAME_MAZE_SCRIPT(300, 17, 301, 4, 4900);
#undef AYAME_MAZE_SCRIPT

BossFormSetup Form2Setup() {
    BossFormSetup s;
    s.nHP = CBossAyameForm2::kStartHP;
    s.deathGroups = {2, -1};
    s.phaseGroups = {2, -1};
    s.scripts = {kMazeS1, kMazeS2, kMazeS3};
    return s;
}

} // namespace

// Each wall starts at the boss, facing a random way and spinning 100 to 299 units a frame either
// way.
CMazeWall::CMazeWall(int sequence, float x, float y, float firstX, float firstY, float cellX, float cellY,
                     int firstFrames, int holdFrames)
    : fFirstX(firstX), fFirstY(firstY), fCellX(cellX), fCellY(cellY), nFirstFrames(firstFrames),
      nHoldFrames(holdFrames) {
    fX = x;
    fY = y;
    nAngle = static_cast<int>(g_pApp->random.Next() & 0xffffu);
    fScaleX = fScaleY = 1.0f;
    nSeq = sequence;
    nFrame = 0;
    bCollide = true;
    nSpin = 100 + Rand(200);
    if (Rand(100) < 50) nSpin = -nSpin;
    ElementSize(sequence, nElemW, nElemH);
}

void CMazeWall::Update() {
    ++nTimer;
    // There are three stages by nTimer: easing 5% a frame to its point on the top line, then to
    // its cell, and from nHoldFrames falling with a gravity of 0.1.
    if (nTimer < nFirstFrames) {
        fX += (fFirstX - fX) * 0.05f;
        fY += (fFirstY - fY) * 0.05f;
    } else if (nTimer < nHoldFrames) {
        fX += (fCellX - fX) * 0.05f;
        fY += (fCellY - fY) * 0.05f;
    } else {
        fY += fFallSpeed;
        fFallSpeed += 0.1f;
    }
    if (LeftField(fX, fY, static_cast<float>(nElemW), static_cast<float>(nElemH))) {
        Kill();
        return;
    }
    nAngle += nSpin;
    if (bCollide) UpdateHitCircles();
    Collide();
}

void CMazeWall::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteRotated(nSeq, 3, nFrame, fX, fY, nAngle, true, 0xffffffffu);
}

void CMazeWall::OnHit(CGameObj& other) {
    // Walls block shots and only spark; they take no damage.
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    ShieldSparks(fX, fY, 163, 2);
}

void CMazeWall::Erase() {
    Vanish();
}

void CMazeWall::Vanish() {
    for (int i = 0; i < 4; ++i) {
        const float vx = (RandF(21) - 10.0f) / 3.0f;
        // The break-up carries on the wall's current fall.
        const float vy = (RandF(21) - 10.0f) / 3.0f + fFallSpeed;
        BreakUpSpark(fX, fY, vx, vy);
    }
    Kill();
}

// Targets start at the spawn point, so the form holds still until Commands 12 and 13 set them.
CBossAyameForm2::CBossAyameForm2(float x, float y) : CBossForm(x, y, Form2Setup()), fTargetX(x), fTargetY(y) {
    localCircles.circle[0].fR = 14.0f;
}

void CBossAyameForm2::Update() {
    // Easing runs every frame, even while dying.
    fX += (fTargetX - fX) * 0.05f;
    fY += (fTargetY - fY) * 0.05f;
    if (nPhase == kDyingPhase2)
        UpdateDeath();
    else
        RunScript();
    if (bCollide) localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
    Collide();
}

void CBossAyameForm2::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    // While shielded a shot only sparks and does no damage.
    if (bShielded) {
        ShieldSparks(fX, fY, 163);
        return;
    }
    HitSparks(other.fX, other.fY);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        Die(true);
        nPhase = kDyingPhase2;
        return;
    }
    if (auto* gauge = dynamic_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(nHP);
    // At most one threshold a hit.
    static constexpr struct {
        int nBelow, nFrom, nScript;
    } kSteps[] = {{200, 0, 0}, {150, 1, 1}, {100, 2, 1}, {50, 3, 2}};
    // Phases 0 to 3 advance as HP drops below 200, 150, 100 and 50. Phases 1 and 2 both start
    // script 1, which restarts it. Each step needs the phase before it, so one hit from 210 to 120
    // reaches only phase 1.
    for (const auto& step : kSteps) {
        if (nHP < step.nBelow && nPhase == step.nFrom) {
            nPhase = step.nFrom + 1;
            Command(step.nScript, 0, 0);
            g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
            PhaseRing(fX, fY);
            // This clears the maze walls, which are in the enemy group.
            g_pApp->EraseGroup(GROUP_ENEMY);
            break;
        }
    }
}

bool CBossAyameForm2::Command(int id, int a, int b) {
    switch (id) {
    case 3: {
        g_pApp->soundManager.RequestPlay(kSoundAlarm, true);
        // The alarm is a large spinning ring that follows the boss and shrinks by 0.1 a frame over
        // 60 frames.
        FollowParticleParams p;
        p.hTarget = g_pApp->objManager.FindHandle(this);
        p.nSequence = 158;
        p.nFadeFrames = 60;
        p.fScale = 6.5f;
        p.fScaleStep = -0.1f;
        p.nAngle = Rand(65536);
        p.nSpin = 682;
        p.bAdditive = true;
        p.nLayer = 4;
        AddEffect(new CFollowParticle(p));
        break;
    }
    case 10:
        bShielded = true;
        break;
    case 11:
        bShielded = false;
        break;
    case 12:
        fTargetX = 320.0f;
        fTargetY = 220.0f;
        break;
    case 13:
        fTargetX = 320.0f;
        fTargetY = 24.0f;
        break;
    case 100:
    case 200:
    case 300:
        // Ids 100, 200 and 300 pick layouts 0, 1 and 2.
        BuildMaze(id / 100 - 1);
        break;
    case 101:
    case 201:
    case 301:
        LayRow(id / 100 - 1);
        break;
    default:
        // -1 end; 0, 1, 2 the scripts S1, S2, S3.
        if (id >= -1 && id <= 2) return CBossForm::Command(id, a, b);
        break;
    }
    return true;
}

void CBossAyameForm2::BuildMaze(int s) {
    const MazeLayout& m = kMazes[s];
    maze.Build(m.nWidth, m.nHeight);
    // One exit in the top row and one in the bottom row, at opposite sides.
    if (Rand(100) % 2 == 0) {
        // Cell (1, 0) lies above the first room column, and (width - 2, height - 1) lies below the
        // last. Both are border walls until opened here.
        maze.nCell[1][0] = 0;
        maze.nCell[maze.nWidth - 2][maze.nHeight - 1] = 0;
    } else {
        maze.nCell[maze.nWidth - 2][0] = 0;
        maze.nCell[1][maze.nHeight - 1] = 0;
    }
    // LayRow then sends the rows from the bottom up.
    nRow = 0;
}

void CBossAyameForm2::LayRow(int s) {
    const MazeLayout& m = kMazes[s];
    // Rows are laid only while the maze of this size has rows left.
    if (maze.nWidth != m.nWidth || maze.nHeight != m.nHeight || nRow < 0 || nRow >= maze.nHeight) return;
    const int r = nRow;
    // r counts from the bottom. For layout 0, row 0 lands near y 407 and row 8 near 407 - 8 * 40 =
    // 87.
    const int y = maze.nHeight - 1 - r;
    for (int x = 0; x < maze.nWidth; ++x) {
        // Dug cells are gaps; only wall cells become objects.
        if (maze.nCell[x][y] == 0) continue;
        // The jitter of 0 to nJitter - 1 px shrinks as the mazes get denser.
        const int j1 = Rand(m.nJitter);
        const int j2 = Rand(m.nJitter);
        const float firstX = static_cast<float>(m.nFirstX0 + m.nStep * x);
        const float cellX = static_cast<float>(m.nCellX0 + m.nStep * x + j2);
        const float cellY = static_cast<float>(m.nCellY0 - m.nStep * r + j1);
        g_pApp->objManager.AddObject(
            new CMazeWall(m.nSeq, fX, fY, firstX, 0.0f, cellX, cellY, kWallFirstFrames, m.nHold),
            GROUP_ENEMY);
    }
    g_pApp->soundManager.RequestPlay(kSoundMazewall, true);
    ++nRow;
}

// ---------------------------------------------------------------- form 3

namespace {

// After a 60-frame wait, each pass fires 20 volleys of both rings, 5 of the first, 20 of both and
// 5 of the second, 4 frames apart. The second angle is advanced before each volley, and Command
// reads it as the bullets' phase.
#define AYAME_WEAVE_SCRIPT(a, b)                                                                             \
    {                                                                                                        \
        OP_SET_ANGLE, 16384, 0, OP_SET_ANGLE2, 0, 0, OP_WAIT, 60, OP_LOOP, 0, OP_LOOP, 20, OP_ADD_ANGLE2,    \
            500, 0, OP_COMMAND0, a, OP_COMMAND0, b, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 5, OP_ADD_ANGLE2, 500, \
            0, OP_COMMAND0, a, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 20, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, a,  \
            OP_COMMAND0, b, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 5, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, b,      \
            OP_WAIT, 4, OP_LOOP_END, OP_LOOP_END, OP_END                                                     \
    }
// Phase 0 fires rings 1 and 2; phase 1 fires rings 3 and 4.
constexpr ScriptWord kWeaveP0[] = AYAME_WEAVE_SCRIPT(1, 2);
constexpr ScriptWord kWeaveP1[] = AYAME_WEAVE_SCRIPT(3, 4);
#undef AYAME_WEAVE_SCRIPT

BossFormSetup Form3Setup() {
    BossFormSetup s;
    s.nHP = CBossAyameForm3::kStartHP;
    s.deathGroups = {3, -1};
    s.phaseGroups = {3, -1};
    s.scripts = {kWeaveP0, kWeaveP1, nullptr};
    return s;
}

} // namespace

// The base point moves in a straight line. The drawn bullet sits to one side of it, a quarter turn
// from dir, by cos(phase) * amplitude, so it snakes along the path.
CWeaveBullet::CWeaveBullet(int sequence, float x, float y, int dir, float speed, int phase, int phaseStep,
                           int amplitude)
    : fBaseX(x), fBaseY(y), fSpeed(speed), nPhase(phase), nPhaseStep(phaseStep), nDir(dir),
      fAmplitude(static_cast<float>(amplitude)) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = sequence;
    nFrame = 0;
    bCollide = true;
    fVX = CosAngle(dir) * speed;
    fVY = SinAngle(dir) * speed;
}

void CWeaveBullet::Update() {
    // The phase wraps within 16 bits, so the sideways cosine repeats smoothly.
    nPhase = (nPhase + nPhaseStep) & 0xffff;
    fBaseX += fVX;
    fBaseY += fVY;
    const float offset = CosAngle(nPhase) * fAmplitude;
    fX = fBaseX + CosAngle(nDir + 16384) * offset;
    fY = fBaseY + SinAngle(nDir + 16384) * offset;
    // The base point decides: the weave may bring the drawn bullet back in.
    if (LeftField(fBaseX, fBaseY, 50.0f, 50.0f)) {
        Kill();
        return;
    }
    if (bCollide) UpdateHitCircles();
    Collide();
}

void CWeaveBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSprite(nSeq, 5, nFrame, fX, fY, true, 0xffffffffu);
}

void CWeaveBullet::Erase() {
    Vanish();
}

void CWeaveBullet::Vanish() {
    // The break-up spark keeps the bullet's base velocity.
    BreakUpSpark(fX, fY, fVX, fVY);
    Kill();
}

CBossAyameForm3::CBossAyameForm3(float x, float y) : CBossForm(x, y, Form3Setup()) {
    localCircles.circle[0].fR = 14.0f;
}

void CBossAyameForm3::Update() {
    // nMoveAngle turns the ring directions by nSpinStep every frame. The form snaps 20% a frame
    // toward (320, 50), where Ring spawns its bullets.
    nMoveAngle = (nMoveAngle + nSpinStep) & 0xffff;
    ++nFrames;
    fX += (320.0f - fX) * 0.2f;
    fY += (50.0f - fY) * 0.2f;
    if (nPhase == kDyingPhase3)
        UpdateDeath();
    else
        RunScript();
    if (bCollide) localCircles.Transform(fX, fY, nAngle, fScaleX, fScaleY, hitCircles);
    Collide();
}

void CBossAyameForm3::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    HitSparks(other.fX, other.fY);
    nHP -= ShotDamage(other);
    if (nHP <= 0) {
        Die(true);
        nPhase = kDyingPhase3;
        return;
    }
    if (auto* gauge = dynamic_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(nHP);
    if (nHP < kThreshold && nPhase == 0) {
        nPhase = 1;
        // Command 11 becomes the base's Command 1, starting kWeaveP1.
        Command(11, 0, 0);
        g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
        PhaseRing(fX, fY);
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    }
}

bool CBossAyameForm3::Command(int id, int a, int b) {
    switch (id) {
    case 1:
        // Rings 1 and 2 are slow and wide: speed 2, phase step 500, amplitude 64. Rings 3 and 4
        // are faster and tighter: speed 3, step 1500, amplitude 48. The second ring of each pair
        // is half a turn apart in phase and three colours along.
        Ring(2.0f, nAngle2, 500, 64, nFrames / 12);
        break;
    case 2:
        Ring(2.0f, nAngle2 + 32768, 500, 64, nFrames / 12 + 3);
        break;
    case 3:
        Ring(3.0f, nAngle2, 1500, 48, nFrames / 12);
        break;
    case 4:
        Ring(3.0f, nAngle2 + 32768, 1500, 48, nFrames / 12 + 3);
        break;
    case 10:
    case 11:
        // Ids 10 and 11 map to the base's script commands 0 and 1.
        return CBossForm::Command(id - 10, a, b);
    case -1:
        return CBossForm::Command(id, a, b);
    default:
        break;
    }
    return true;
}

void CBossAyameForm3::Ring(float speed, int phase, int phaseStep, int amplitude, int colourBase) {
    for (int k = 0; k < 6; ++k) {
        // Six bullets sit a sixth of a turn apart, and their colours cycle through seven sequences
        // from 312. colourBase 5 gives 317, 318, 312, 313, 314 and 315.
        const int seq = 312 + (colourBase + k) % 7;
        g_pApp->objManager.AddObject(
            new CWeaveBullet(seq, 320.0f, 50.0f, nMoveAngle + k * 10922, speed, phase, phaseStep, amplitude),
            GROUP_ENEMY_BULLET);
    }
    g_pApp->soundManager.RequestPlay(kSoundEnemyShootWave, false);
}

// ---------------------------------------------------------------- form 8

namespace {

// Sound ids used by the orbs and the form 8 controller.
constexpr int kSoundExplosion1 = 0;
constexpr int kSoundCrossbirdLevelup = 4;
constexpr int kSoundExplosion2Orb = 7;
constexpr int kSoundExplosion3 = 8;

// The damage a player shot carries; anything else hurts nothing.
int ShotDamageOf(CGameObj& other) {
    // A shot that isn't a CPlayerShot fails the dynamic_cast and does 0 damage.
    if (auto* shot = dynamic_cast<CPlayerShot*>(&other)) return shot->GetDamage();
    return 0;
}

// Where the orbs aim: the player, or straight below the orb without one.
int AimAtPlayer(float x, float y) {
    if (const CGameObj* player = g_hPlayer.Get())
        return Atan2Angle(static_cast<int>(player->fX - x), static_cast<int>(player->fY - y));
    return 16384;
}

} // namespace

// Ten evenly spaced phase offsets; index 5 gives 32767, half a turn from index 0.
CBossAyameForm8Orb::CBossAyameForm8Orb(int index) : nIndex(index), nPhaseOffset(index * 65535 / 10) {
    fX = fY = -100.0f;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = kSequence;
    nFrame = 0;
    bCollide = false;
}

void CBossAyameForm8Orb::OrbitPosition() {
    // The wobble runs on the orb's own frame count, alternating cosine and sine by the parity of
    // its index.
    const float w = (nIndex % 2 == 0) ? CosAngle(nFrames * 440) : SinAngle(nFrames * 440);
    const int r = static_cast<int>(w * fWobble + fRadius);
    nOrbitAngle = (nPhaseOffset + nPhase) & 0xffff;
    fX = CosAngle(nOrbitAngle) * static_cast<float>(r) + static_cast<float>(nCentreX);
    fY = SinAngle(nOrbitAngle) * static_cast<float>(r) + static_cast<float>(nCentreY);
    nAngle = (nOrbitAngle + 16384) & 0xffff;
}

void CBossAyameForm8Orb::TrailSpark() {
    const float px = fX + RandF(33) - 16.0f;
    const float py = fY + RandF(33) - 16.0f;
    const float vx = CosAngle(nAngle + 32768);
    const float vy = SinAngle(nAngle + 32768);
    const int fade = 10 + Rand(5);
    AddEffect(new CParticle(px, py, vx, vy, nHP > 0 ? 163 : 167, fade, 1.0f, -0.05f, 0.95f, true, 5));
}

void CBossAyameForm8Orb::TurnToward(float tx, float ty, int limit) {
    int h = nAngle & 0xffff;
    // The target angle is computed from truncated pixel offsets, and the difference is folded so
    // the turn goes the short way round.
    const int target = Atan2Angle(static_cast<int>(tx - fX), static_cast<int>(ty - fY)) & 0xffff;
    int d = target - h;
    if (d > 32768) d -= 65536;
    if (d < -32768) d += 65536;
    if (std::abs(d) < limit)
        h += d;
    else
        h += d > 0 ? limit : -limit;
    nAngle = h;
}

void CBossAyameForm8Orb::Update() {
    nPhase = (nPhase + nPhaseStep) & 0xffff;
    switch (nMode) {
    case 0:
        // Pairs of orbs appear 30 frames apart: indices 4 and 9 last, at frame 130.
        if (nFrames == (nIndex % 5) * 30 + 10) {
            nMode = 1;
            nModeTimer = 0;
            fRadius = 230.0f;
            fDepth = 20.0f;
            fDepthSpeed = 1.0f;
            fScaleX = fScaleY = 5.0f;
            nAlpha = 0;
            bCollide = false;
        }
        OrbitPosition();
        break;
    case 1:
        // The radius eases in toward 180 while the depth spring starts at frame 81. The depth
        // shrinks the drawn scale as it grows.
        fRadius = std::max(fRadius - 0.2777778f, 180.0f);
        if (nModeTimer > 80) {
            // A spring around the normal distance.
            if (fDepth > 100.0f) {
                fDepth -= 0.08f;
                fDepthSpeed -= 0.05f;
            } else {
                fDepth += 0.08f;
                fDepthSpeed += 0.05f;
            }
        }
        fDepth += fDepthSpeed;
        fScaleX = fScaleY = 100.0f / fDepth;
        // Alpha is 0 at depth 20 and reaches 255 from depth 50.
        nAlpha = fDepth < 50.0f ? static_cast<int>((fDepth - 20.0f) * 255.0f * 0.0333333f) : 255;
        bCollide = fDepth > 95.0f && fDepth < 105.0f;
        if (++nModeTimer > 180) {
            nMode = 2;
            fRadius = 180.0f;
            fDepth = 100.0f;
            nAlpha = 255;
            fWobble = 0.0f;
            bCollide = true;
            nModeTimer = 0;
        }
        OrbitPosition();
        break;
    case 2:
    case 3:
        TrailSpark();
        OrbitPosition();
        break;
    case 4:
        if (fRadius < 195.0f) fRadius += 0.1f;
        if (nModeTimer > 600 && fWobble < 16.0f) fWobble += 0.5f;
        OrbitPosition();
        break;
    case 5:
        if (fRadius < 210.0f) fRadius += 0.1f;
        if (fWobble < 35.0f) fWobble += 0.5f;
        OrbitPosition();
        break;
    case 10:
        GoHome();
        // An orb that has just arrived is no longer valid, so it skips firing and collision.
        if (!bValid) return;
        break;
    default:
        break;
    }
    Fire();
    if (bCollide) UpdateHitCircles();
    Collide();
    ++nFrames;
}

void CBossAyameForm8Orb::GoHome() {
    TrailSpark();
    if (Rand(6) == 1) {
        const float px = fX + RandF(41) - 20.0f;
        const float py = fY + RandF(41) - 20.0f;
        const float vx = 2.0f * CosAngle(nAngle + 30768 + Rand(4000));
        const float vy = 2.0f * SinAngle(nAngle + 30768 + Rand(4000));
        AddEffect(new CAnimEffect(px, py, vx, vy, 0.8f, 236));
    }
    // Stage limits by frame: orbit until 189, turn 400 toward (320, 380) until 349, turn 600
    // toward (320, 300) until 449, then home on (320, 100).
    const int t = ++nModeTimer;
    if (t < 190) {
        OrbitPosition();
        return;
    }
    if (t < 350) {
        TurnToward(320.0f, 380.0f, 400);
    } else if (t < 450) {
        TurnToward(320.0f, 300.0f, 600);
    } else {
        if (fSpeed < 8.0f) fSpeed += 0.2f;
        TurnToward(320.0f, 100.0f, t < 650 ? 1000 : 1400);
        // From frame 650 the axis pull of 5 px a frame adds to the steered movement.
        if (t >= 650) {
            // The last pull: 5 px a frame toward ayame on each axis.
            if (fX > 320.0f) fX -= 5.0f;
            if (fX < 320.0f) fX += 5.0f;
            if (fY > 100.0f) fY -= 5.0f;
            if (fY < 100.0f) fY += 5.0f;
        }
    }
    fX += static_cast<float>(CosAngleFixed(nAngle)) * fSpeed / 65536.0f;
    fY += static_cast<float>(SinAngleFixed(nAngle)) * fSpeed / 65536.0f;
    // The box test begins after frame 450, so an orb passing the centre earlier does not arrive.
    if (t > 450 && fX > 280.0f && fX < 360.0f && fY > 60.0f && fY < 140.0f) Arrive();
}

void CBossAyameForm8Orb::Arrive() {
    g_pApp->soundManager.RequestPlay(kSoundExplosion2Orb, true);
    const float scales[] = {0.8f, 1.0f, 1.5f};
    for (float scale : scales) {
        const float px = fX + RandF(41) - 20.0f;
        const float py = fY + RandF(41) - 20.0f;
        const float vx = CosAngle(nAngle - 1500 + Rand(3000)) * fSpeed;
        const float vy = SinAngle(nAngle - 1500 + Rand(3000)) * fSpeed;
        AddEffect(new CAnimEffect(px, py, vx, vy, scale, 290));
    }
    AddEffect(new CParticle(fX, fY, 0.0f, 0.0f, 174, 25 + Rand(10), 0.3f, 0.05f, 1.0f, true, 4));
    AddEffect(new CParticle(fX, fY, 0.0f, 0.0f, 174, 15 + Rand(10), 0.5f, 0.15f, 1.0f, true, 4));
    const float px = fX + RandF(33) - 16.0f;
    const float py = fY + RandF(33) - 16.0f;
    const float vx = (RandF(61) - 30.0f) * 0.1f;
    const float vy = (RandF(61) - 30.0f) * 0.1f;
    const int fade = 20 + Rand(15);
    const float scale = (RandF(10) + 10.0f) * 0.1f;
    AddEffect(new CParticle(px, py, vx, vy, 167, fade, scale, -0.05f, 0.95f, true, 5));
    Kill();
}

void CBossAyameForm8Orb::Fire() {
    // The cooldown set by SetMode holds firing and nModeTimer still for 180 frames.
    if (nCooldown > 0) {
        --nCooldown;
        return;
    }
    const int h = nAngle;
    switch (nMode) {
    case 2:
        if (Rand(20) == 15) {
            FireBullet(263, fX, fY, Rand(32768) + h, 1.0f, 0);
            for (int i = 0; i < 3; ++i)
                FireBullet(263, fX, fY, Rand(57344) + h + 20480, 1.0f, 0);
        }
        break;
    case 3: {
        const int t = nModeTimer;
        // Only one orb fires each aimed fan, chosen from the tens of t times 3 mod 10, on the last
        // frame of each ten.
        if (((t / 10) * 3) % 10 == nIndex && t % 10 == 9) {
            const int a = AimAtPlayer(fX, fY);
            FireBullet(260, fX, fY, a, 3.0f, 0);
            for (int i = 1; i <= 3; ++i) {
                const float speed = 3.0f - 0.1f * static_cast<float>(i);
                FireBullet(260 + i, fX, fY, a - 200 * i, speed, 0);
                FireBullet(260 + i, fX, fY, a + 200 * i, speed, 0);
            }
        }
        FireBullet(253, fX, fY, static_cast<int>(SinAngle(t * 200) * 6000.0f + static_cast<float>(h + 29768)),
                   7.0f, 0);
        ++nModeTimer;
        break;
    }
    case 4: {
        App& app = *g_pApp;
        // Each orb in mode 4 moves the side edges toward 0 and 640 one step a frame.
        if (app.nFieldLeft > 0) --app.nFieldLeft;
        if (app.nFieldRight < 640) ++app.nFieldRight;
        const int k = (nModeTimer / 300) % 2;
        const int p = nIndex % 2;
        if (nFrames % 6 == 1) {
            if (p == k) {
                FireBullet(p == 0 ? 263 : 261, fX, fY, h + 16384, 2.0f, 0);
                FireBullet(p == 0 ? 261 : 263, fX, fY, h + 8192, 2.0f, 0);
                FireBullet(265, fX, fY, h - 28672, 2.0f, 0);
            } else {
                FireBullet(264, fX, fY, h - 28672, 2.0f, 0);
            }
        }
        ++nModeTimer;
        break;
    }
    case 5: {
        // The sweep width caps at 15784. Odd frames fire two pairs of opposite bullets on
        // different sweep rates.
        nSpread = std::min(nSpread + 10, 15784);
        const int t = nModeTimer;
        if (t % 2 == 1) {
            const int a =
                static_cast<int>(SinAngle(t * 100) * static_cast<float>(nSpread) + static_cast<float>(h));
            FireBullet(263, fX, fY, a, 8.0f, 0);
            FireBullet(261, fX, fY, a + 32768, 8.0f, 0);
            const int b = static_cast<int>(SinAngle(t * 130) * static_cast<float>(nSpread) * 0.6666667f +
                                           static_cast<float>(h));
            FireBullet(262, fX, fY, b, 12.0f, 0);
            FireBullet(264, fX, fY, b + 32768, 12.0f, 0);
        }
        ++nModeTimer;
        break;
    }
    default:
        break;
    }
}

void CBossAyameForm8Orb::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    // Orbs still in mode 0 are not drawn.
    if (nMode == 0) return;
    if (nMode == 1) {
        const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha & 0xff) << 24) | 0xffffffu;
        nFrame =
            sprites.DrawSpriteRotatedScaled(nSeq, 3, nFrame, fX, fY, nAngle, fScaleX, fScaleY, false, colour);
        return;
    }
    // Once nHP is 0 the orb is drawn tinted.
    nFrame = sprites.DrawSpriteRotated(nSeq, 3, nFrame, fX, fY, nAngle, false,
                                       nHP > 0 ? 0xffffffffu : 0xffff8080u);
}

void CBossAyameForm8Orb::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    if (nHP <= 0) {
        ShieldSparks(fX, fY, 163);
        return;
    }
    ShieldSparks(fX, fY, 167);
    // HP reaching 0 is clamped, and the orb plays its break sound once.
    nHP -= ShotDamageOf(other);
    if (nHP > 0) return;
    nHP = 0;
    g_pApp->soundManager.RequestPlay(kSoundExplosion1, true);
    for (int i = 1; i <= 3; ++i) {
        const float vx = (RandF(21) - 10.0f) * 0.1f;
        const float vy = (RandF(21) - 10.0f) * 0.1f;
        AddEffect(new CAnimEffect(fX, fY, vx, vy, static_cast<float>(i), 231));
    }
}

void CBossAyameForm8Orb::Erase() {}

void CBossAyameForm8Orb::SetMode(int mode) {
    // Modes 3 to 5 reset the timer, spread and cooldown and clear enemy bullets; mode 10 switches
    // to the return home.
    switch (mode) {
    case 3:
    case 4:
    case 5:
        nMode = mode;
        nCooldown = 180;
        nModeTimer = 0;
        nSpread = 0;
        AddEffect(new CSpinParticle(fX, fY, 0.0f, 0.0f, 158, 40, 0.6f, 0.07f, 1.0f,
                                    static_cast<int>(g_pApp->random.Next() & 0xffffu), -1024, true, 4, 255,
                                    255, 255));
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        break;
    case 10:
        nMode = 10;
        bCollide = false;
        nModeTimer = 0;
        fSpeed = 5.0f;
        break;
    default:
        break;
    }
}

CBossAyameForm8::CBossAyameForm8() {
    fX = 320.0f;
    fY = 100.0f;
    fScaleX = fScaleY = 1.0f;
    nAngle = 0;
    nSeq = 0;
    bCollide = false;
    // The gauge is registered as an effect, and only its handle is kept.
    auto* gauge = new CLifeGauge(5000, 6.0f);
    g_pApp->objManager.AddObject(gauge, GROUP_EFFECT);
    hGauge = g_pApp->objManager.FindHandle(gauge);
}

CBossAyameForm8::~CBossAyameForm8() {
    hGauge.Release();
    for (auto& orb : orbs)
        orb.Release();
}

CBossAyameForm8Orb* CBossAyameForm8::FirstOrb() const {
    return orbs.empty() ? nullptr : static_cast<CBossAyameForm8Orb*>(orbs.front().Get());
}

void CBossAyameForm8::SetAllModes(int mode) {
    for (auto& h : orbs)
        if (auto* orb = static_cast<CBossAyameForm8Orb*>(h.Get())) orb->SetMode(mode);
}

void CBossAyameForm8::Update() {
    CObjManager& objects = g_pApp->objManager;
    if (!bBuilt) {
        // kOrbs orbs are created once, on the first frame, each with its index.
        for (int i = 0; i < kOrbs; ++i) {
            auto* orb = new CBossAyameForm8Orb(i);
            objects.AddObject(orb, GROUP_ENEMY);
            orbs.push_back(objects.FindHandle(orb));
        }
        bBuilt = true;
    }
    if (const CBossAyameForm8Orb* first = FirstOrb()) nRingRadius = static_cast<int>(first->fRadius);
    // The form kills itself only after every orb has arrived home or its handle has emptied.
    if (nMode == kDyingMode) {
        for (auto& h : orbs)
            if (h.Get() && h->bValid) return;
        Kill();
        g_pApp->soundManager.RequestPlay(kSoundExplosion3, false);
        g_pApp->soundManager.RequestPlay(kSoundExplosion1, false);
        return;
    }
    int sum = 0;
    for (auto& h : orbs)
        if (auto* orb = static_cast<CBossAyameForm8Orb*>(h.Get())) sum += orb->nHP;
    if (auto* gauge = dynamic_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(sum);
    // Modes step at most one a frame, so a sudden drop walks through each attack in turn.
    if (sum < 2000 && nMode == 4) {
        SetAllModes(5);
        nMode = 5;
        g_pApp->soundManager.RequestPlay(kSoundCrossbirdLevelup, true);
    } else if (sum < 3000 && nMode == 3) {
        SetAllModes(4);
        nMode = 4;
        g_pApp->soundManager.RequestPlay(kSoundCrossbirdLevelup, true);
    } else if (sum < 4000 && nMode == 2) {
        SetAllModes(3);
        nMode = 3;
        g_pApp->soundManager.RequestPlay(kSoundCrossbirdLevelup, true);
        g_pApp->nFieldMarginTarget = 0; // the play field opens to the full screen
    } else if (sum == 0) {
        // At a sum of 0 every orb turns homeward, the gauge vanishes, and medals spawn at (320,
        // 100).
        SetAllModes(10);
        nMode = kDyingMode;
        if (auto* gauge = static_cast<CGameObj*>(hGauge.Get())) {
            gauge->Vanish();
            hGauge.Release();
        }
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        g_pApp->EraseGroup(GROUP_ENEMY);
        SpawnBossMedals(320.0f, 100.0f, g_pApp->GetFormBonusMedals());
    }
}

void CBossAyameForm8::Draw() {}
void CBossAyameForm8::Erase() {}
