// Ayame's form 2: the labyrinth, its maze generator and its walls.
#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "game/bosses/ayame/ayame_shared.h"
#include "game/bosses/common/laser.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

#include <algorithm>

using namespace ayame_shared;

namespace {

constexpr int kSoundMazewall = 24;
constexpr int kSoundAlarm = 30;

} // namespace

// All 24 orders of the four directions, in lexicographic order from 0, 1, 2, 3; DigStep picks one
// at random so each dig tries directions in a random order.
const std::array<std::array<int, 4>, 24> kMazeDirOrders = [] {
    std::array<std::array<int, 4>, 24> rows{};
    std::array<int, 4> p = {0, 1, 2, 3};
    for (auto& row : rows) {
        row = p;
        std::next_permutation(p.begin(), p.end());
    }
    return rows;
}();

// Cells at odd coordinates are rooms and the rest walls (1); digging sets cells to 0. It digs from
// a random room until stuck, then restarts from a random room already dug, until every one of the
// oddW times oddH rooms is open: an 11 by 9 maze has 5 times 4, that is 20 rooms.
void CMaze::Build(int width, int height) {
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
    nCurX = 2 * Rand(oddW) + 1;
    nCurY = 2 * Rand(oddH) + 1;
    nCell[nCurX][nCurY] = 0;
    nDug = 1;
    while (nDug < oddW * oddH) {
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

// Tries the directions of one random order (0 up, 1 right, 2 down, 3 left) and digs toward the
// first room two cells away that is still wall. The bounds keep that room at least one cell inside
// the border. Returns 0 after one dig and -1 when every neighbour is already open.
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
        // Clears the wall between the rooms and then the new room, leaving nCur at the new room.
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

namespace {

// The three mazes: size, wall sequence, grid, jitter and hold frame.
struct MazeLayout {
    int nWidth, nHeight, nSeq;
    int nFirstX0, nStep;
    int nJitter;
    int nCellX0, nCellY0;
    int nHold;
};
// Fields in order: width, height, wall sequence, first x and cell step, jitter, cell origin x and
// y, and the frame on which the walls fall. For the first maze, wall x goes first to 120 + 40x at
// y 0 and then settles near 117 + 40x, y 407 - 40 times the row.
constexpr MazeLayout kMazes[3] = {
    {11, 9, 244, 120, 40, 7, 117, 407, 1200},
    {15, 13, 245, 124, 28, 5, 122, 416, 2400},
    {21, 17, 246, 120, 20, 3, 119, 409, 4800},
};
constexpr int kWallFirstFrames = 45;

// One cycle: shield up, to the middle, alarm, build, rows fly out, to the top
// with the shield down, the walls hold and fall.
#define AYAME_MAZE_SCRIPT(build, rows, lay, wait, hold)                                                      \
    {                                                                                                        \
        OP_LOOP, 0, OP_COMMAND0, 10, OP_WAIT, 120, OP_COMMAND0, 12, OP_WAIT, 60, OP_COMMAND0, 3, OP_WAIT,    \
            60, OP_COMMAND0, build, OP_LOOP, rows, OP_COMMAND0, lay, OP_WAIT, wait, OP_LOOP_END, OP_WAIT,    \
            30, OP_COMMAND0, 13, OP_COMMAND0, 11, OP_WAIT, hold, OP_LOOP_END, OP_END                         \
    }
// Each script lays as many rows as its maze has (9, 13, 17), one every 8, 6 or 4 frames, and its
// final hold is 100 frames longer than the walls' own, so the last walls start falling before the
// next cycle.
constexpr ScriptWord kMazeS1[] = AYAME_MAZE_SCRIPT(100, 9, 101, 8, 1300);
constexpr ScriptWord kMazeS2[] = AYAME_MAZE_SCRIPT(200, 13, 201, 6, 2500);
constexpr ScriptWord kMazeS3[] = AYAME_MAZE_SCRIPT(300, 17, 301, 4, 4900);
#undef AYAME_MAZE_SCRIPT

BossFormSetup Form2Setup() {
    BossFormSetup s;
    s.nHP = CBossAyameForm2::kStartHP;
    // Four thresholds, at most one a hit; phases 2 and 3 run the second script.
    s.nThreshold1 = 200;
    s.nThreshold2 = 150;
    s.nThreshold3 = 100;
    s.nThreshold4 = 50;
    s.bOnePhasePerHit = true;
    s.nDyingPhase = CBossAyameForm2::kDyingPhase2;
    s.deathGroups = {2, -1};
    s.phaseGroups = {2, -1};
    s.scripts = {kMazeS1, kMazeS2, kMazeS3};
    return s;
}

} // namespace

// The wall starts at the form's position with a random 16-bit angle and spins 100 plus Rand(200)
// units a frame, negated on about half of the walls.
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

// Frames before nFirstFrames ease 5% a frame to the first spot, then up to nHoldFrames to the
// cell; after that the wall falls faster by 0.1 px each frame until it leaves the field and is
// killed.
void CMazeWall::Update() {
    ++nTimer;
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

// A shot only raises sparks; nothing here removes the wall.
void CMazeWall::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    CBossForm::SparksNear(fX, fY, 163, 2);
}

void CMazeWall::Erase() {
    Vanish();
}

void CMazeWall::Vanish() {
    for (int i = 0; i < 4; ++i) {
        const float vx = (RandF(21) - 10.0f) / 3.0f;
        // The break-up sparks carry the wall's current fall speed.
        const float vy = (RandF(21) - 10.0f) / 3.0f + fFallSpeed;
        BreakUpSpark(fX, fY, vx, vy);
    }
    Kill();
}

// The target starts at its own position, so the form drifts only once command 12 or 13 moves it.
CBossAyameForm2::CBossAyameForm2(float x, float y) : CBossForm(x, y, Form2Setup()), fTargetX(x), fTargetY(y) {
    localCircles.circle[0].fR = 14.0f;
}

void CBossAyameForm2::Update() {
    fX += (fTargetX - fX) * 0.05f;
    fY += (fTargetY - fY) * 0.05f;
    CBossForm::Update();
}

// Hits by anything but player shots are ignored; while shielded a shot only sparks and deals no
// damage.
void CBossAyameForm2::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    if (bShielded) {
        SparksNear(fX, fY, 163);
        return;
    }
    CBossForm::OnHit(other);
}

void CBossAyameForm2::EnterPhase(int phase) {
    // Phase must lie in 0-4; phases 0 and 1 run S1, and phase 4 runs S3.
    static constexpr int kScriptOfPhase[5] = {0, 0, 1, 1, 2};
    StartPhaseScript(kScriptOfPhase[phase]);
}

bool CBossAyameForm2::Command(int id, int a, int b) {
    switch (id) {
    case 3:
        g_pApp->soundManager.RequestPlay(kSoundAlarm, true);
        AlarmRing(g_pApp->objManager.FindHandle(this));
        break;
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
        // The id's hundreds pick the maze: 201 gives 2 - 1, the second maze.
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

// The exits open the wall above the first room column and the wall below the last, or the mirror
// of that, each with about even odds; the row counter starts again from the bottom.
void CBossAyameForm2::BuildMaze(int s) {
    const MazeLayout& m = kMazes[s];
    maze.Build(m.nWidth, m.nHeight);
    // One exit in the top row and one in the bottom row, at opposite sides.
    if (Rand(100) % 2 == 0) {
        maze.nCell[1][0] = 0;
        maze.nCell[maze.nWidth - 2][maze.nHeight - 1] = 0;
    } else {
        maze.nCell[maze.nWidth - 2][0] = 0;
        maze.nCell[1][maze.nHeight - 1] = 0;
    }
    nRow = 0;
}

void CBossAyameForm2::LayRow(int s) {
    const MazeLayout& m = kMazes[s];
    // Rows are laid only while the maze of this size has rows left.
    if (maze.nWidth != m.nWidth || maze.nHeight != m.nHeight || nRow < 0 || nRow >= maze.nHeight) return;
    const int r = nRow;
    // Rows are laid from the bottom up: row 0 is the maze's last row, placed lowest on screen at
    // nCellY0, and each later row one step higher.
    const int y = maze.nHeight - 1 - r;
    for (int x = 0; x < maze.nWidth; ++x) {
        // Only wall cells become objects; open cells are skipped.
        if (maze.nCell[x][y] == 0) continue;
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
