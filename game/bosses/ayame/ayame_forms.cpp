#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "game/bosses/common/laser.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/framework/sprite_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"

#include <algorithm>

namespace {

// Next() mod n (0 for n 0).
int Rand(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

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
    const CSpriteElement* e = g_pApp->spriteManager.GetElement(seq, 0);
    w = e ? e->nWidth : 0;
    h = e ? e->nHeight : 0;
}

// Outside [left - w, right + w) x [top - h, bottom + h).
bool LeftField(float x, float y, float w, float h) {
    const App& app = *g_pApp;
    return x < static_cast<float>(app.nFieldLeft) - w || x >= static_cast<float>(app.nFieldRight) + w ||
           y < static_cast<float>(app.nFieldTop) - h || y >= static_cast<float>(app.nFieldBottom) + h;
}

} // namespace

// ---------------------------------------------------------------- the maze

const std::array<std::array<int, 4>, 24> kMazeDirOrders = [] {
    std::array<std::array<int, 4>, 24> rows{};
    std::array<int, 4> p = {0, 1, 2, 3};
    for (auto& row : rows) {
        row = p;
        std::next_permutation(p.begin(), p.end());
    }
    return rows;
}();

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
        pScript = id == 0 ? kEmitterA : kEmitterB;
        nStackPos = 0;
        nWait = 0;
        break;
    case 10: {
        const int column = nParam;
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
    ElementSize(151, nElemW, nElemH);
}

void CBossAyameForm1Bullet::Update() {
    if (nAge < 15) {
        // A band of sparks climbing the column's height while it opens.
        const int h = nElemH;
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
constexpr int kWallFirstFrames = 45;

// One cycle: shield up, to the middle, alarm, build, rows fly out, to the top
// with the shield down, the walls hold and fall.
#define AYAME_MAZE_SCRIPT(build, rows, lay, wait, hold)                                                      \
    {                                                                                                        \
        OP_LOOP, 0, OP_COMMAND0, 10, OP_WAIT, 120, OP_COMMAND0, 12, OP_WAIT, 60, OP_COMMAND0, 3, OP_WAIT,    \
            60, OP_COMMAND0, build, OP_LOOP, rows, OP_COMMAND0, lay, OP_WAIT, wait, OP_LOOP_END, OP_WAIT,    \
            30, OP_COMMAND0, 13, OP_COMMAND0, 11, OP_WAIT, hold, OP_LOOP_END, OP_END                         \
    }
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
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    ShieldSparks(fX, fY, 163, 2);
}

void CMazeWall::Erase() {
    Vanish();
}

void CMazeWall::Vanish() {
    for (int i = 0; i < 4; ++i) {
        const float vx = (RandF(21) - 10.0f) / 3.0f;
        const float vy = (RandF(21) - 10.0f) / 3.0f + fFallSpeed;
        BreakUpSpark(fX, fY, vx, vy);
    }
    Kill();
}

CBossAyameForm2::CBossAyameForm2(float x, float y) : CBossForm(x, y, Form2Setup()), fTargetX(x), fTargetY(y) {
    localCircles.circle[0].fR = 14.0f;
}

void CBossAyameForm2::Update() {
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
    for (const auto& step : kSteps) {
        if (nHP < step.nBelow && nPhase == step.nFrom) {
            nPhase = step.nFrom + 1;
            Command(step.nScript, 0, 0);
            g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
            PhaseRing(fX, fY);
            g_pApp->EraseGroup(GROUP_ENEMY);
            break;
        }
    }
}

bool CBossAyameForm2::Command(int id, int a, int b) {
    switch (id) {
    case 3: {
        g_pApp->soundManager.RequestPlay(kSoundAlarm, true);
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
    const int y = maze.nHeight - 1 - r;
    for (int x = 0; x < maze.nWidth; ++x) {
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

// ---------------------------------------------------------------- form 3

namespace {

#define AYAME_WEAVE_SCRIPT(a, b)                                                                             \
    {                                                                                                        \
        OP_SET_ANGLE, 16384, 0, OP_SET_ANGLE2, 0, 0, OP_WAIT, 60, OP_LOOP, 0, OP_LOOP, 20, OP_ADD_ANGLE2,    \
            500, 0, OP_COMMAND0, a, OP_COMMAND0, b, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 5, OP_ADD_ANGLE2, 500, \
            0, OP_COMMAND0, a, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 20, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, a,  \
            OP_COMMAND0, b, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 5, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, b,      \
            OP_WAIT, 4, OP_LOOP_END, OP_LOOP_END, OP_END                                                     \
    }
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
    BreakUpSpark(fX, fY, fVX, fVY);
    Kill();
}

CBossAyameForm3::CBossAyameForm3(float x, float y) : CBossForm(x, y, Form3Setup()) {
    localCircles.circle[0].fR = 14.0f;
}

void CBossAyameForm3::Update() {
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
        Command(11, 0, 0);
        g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
        PhaseRing(fX, fY);
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
    }
}

bool CBossAyameForm3::Command(int id, int a, int b) {
    switch (id) {
    case 1:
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
        const int seq = 312 + (colourBase + k) % 7;
        g_pApp->objManager.AddObject(
            new CWeaveBullet(seq, 320.0f, 50.0f, nMoveAngle + k * 10922, speed, phase, phaseStep, amplitude),
            GROUP_ENEMY_BULLET);
    }
    g_pApp->soundManager.RequestPlay(kSoundEnemyShootWave, false);
}
