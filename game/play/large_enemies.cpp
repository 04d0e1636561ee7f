/*
 * Runs three large enemies from bytecode scripts whose OP_COMMAND0 words reach each class's
 * Command, which handles its own ids and passes the rest to CEnemy::Command. The quartet sways and
 * fires from its own Move. The car and the winged enemy hold their guns through handles and never
 * add them to a group: every frame they place each gun at its mount and call its Update
 * themselves, so a gun fires only while its owner runs it. The car's guns are script objects that
 * add rings of wander bullets to the enemy-bullet group, while the winged enemy's guns are plain
 * objects that age one step per Update. Sounds, random numbers and new objects all go through
 * g_pApp.
 */
#include "game/play/large_enemies.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/charger_enemies.h"
#include "game/play/effects.h"

using enemy_aim::DirectionToPlayer;

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Draws from the app's shared generator, so reordering calls in this file changes the values that
// every later call gets.
std::uint32_t Random(std::uint32_t n) {
    return g_pApp->random.NextBelow(n);
}

float RandomF(std::uint32_t n) {
    return static_cast<float>(Random(n));
}

// clang-format off
// Fires in cycles of 210 frames: fan, band, fan, band, pause.
constexpr ScriptWord kQuartetScript[] = {
    OP_WAIT, 180,
    OP_LOOP, 0,
        OP_COMMAND0, 2, OP_WAIT, 30,
        OP_COMMAND0, 3, OP_WAIT, 30,
        OP_COMMAND0, 2, OP_WAIT, 30,
        OP_COMMAND0, 3, OP_WAIT, 120,
    OP_LOOP_END,
    OP_END};

// Rolls down with its lights flashing, starts its guns at frame 670, then
// backs up and comes down again in a cycle of 1270 frames.
constexpr ScriptWord kCarScript[] = {
    OP_SET_ANGLE, 16384, 0,
    OP_SET_SPEED, 128, 0,
    OP_COMMAND0, 100, OP_WAIT, 120,
    OP_COMMAND0, 103, OP_WAIT, 40,
    OP_COMMAND0, 101, OP_WAIT, 60,
    OP_COMMAND0, 100, OP_WAIT, 20,
    OP_COMMAND0, 101, OP_WAIT, 10,
    OP_COMMAND0, 100, OP_WAIT, 60,
    OP_COMMAND0, 102, OP_WAIT, 100,
    OP_COMMAND0, 103, OP_SET_SPEED, 256, 30, OP_WAIT, 40,
    OP_COMMAND0, 103, OP_WAIT, 40,
    OP_COMMAND0, 103, OP_SET_SPEED, 64, 30, OP_WAIT, 90,
    OP_COMMAND0, 101, OP_WAIT, 90,
    OP_COMMAND0, 104,
    OP_LOOP, 0,
        OP_WAIT, 120,
        OP_COMMAND0, 103, OP_SET_SPEED, -256, 60, OP_WAIT, 180,
        OP_SET_SPEED, 64, 60, OP_WAIT, 800,
        OP_COMMAND0, 103, OP_SET_SPEED, -256, 30, OP_WAIT, 50,
        OP_SET_SPEED, 64, 60, OP_WAIT, 120,
    OP_LOOP_END,
    OP_END};

// A ring every 30 frames; after every fifth the engine may roar. The
// heading turns, but the rings follow the second angle, so they never turn.
constexpr ScriptWord kCarGunScript[] = {
    OP_SET_ANGLE2, 16384, 0,
    OP_LOOP, 0,
        OP_WAIT, 30, OP_COMMAND0, 300, OP_ADD_ANGLE, 2048, 0,
        OP_WAIT, 30, OP_COMMAND0, 300, OP_ADD_ANGLE, 2048, 0,
        OP_WAIT, 30, OP_COMMAND0, 300, OP_ADD_ANGLE, 2048, 0,
        OP_WAIT, 30, OP_COMMAND0, 300, OP_ADD_ANGLE, 2048, 0,
        OP_WAIT, 30, OP_COMMAND0, 300, OP_ADD_ANGLE, 2048, 0,
        OP_COMMAND0, 10,
    OP_LOOP_END,
    OP_END};

// Flies out, stops within 20 frames, rests, then wanders off; gone 1000
// frames later.
constexpr ScriptWord kWanderScript[] = {
    OP_SET_SPEED, 0, 20, OP_WAIT, 30,
    OP_SET_SPEED, 512, 60, OP_COMMAND0, 1, OP_WAIT, 1000,
    OP_END};

// Descends, stops, spreads its guns one pair every 5 frames, holds, then
// leaves the way it faces; ends at frame 880.
constexpr ScriptWord kWingedScript[] = {
    OP_SET_ANGLE, 16384, 0,
    OP_SET_SPEED, 256, 0, OP_WAIT, 160,
    OP_SET_SPEED, 0, 60,
    OP_COMMAND0, 100,
    OP_COMMAND0, 101,
    OP_WAIT, 5, OP_COMMAND0, 101,
    OP_WAIT, 5, OP_COMMAND0, 101,
    OP_WAIT, 5, OP_COMMAND0, 101,
    OP_WAIT, 5, OP_COMMAND0, 101,
    OP_LOOP, 1,
        OP_WAIT, 300,
    OP_LOOP_END,
    OP_COMMAND0, 102,
    OP_SET_SPEED, 1024, 60, OP_WAIT, 400,
    OP_END};
// clang-format on

// The quartet's band of twelve: two bands of six either side of the volley's
// direction.
constexpr int kBandOffsets[12] = {1850,  2150,  1550,  2450,  1250,  2750,
                                  -2150, -1850, -2450, -1550, -2750, -1250};

} // namespace

// --- Quartet ---

CQuartetEnemy::CQuartetEnemy(float x, float y, float postX, float postY, int index)
    : CEnemy(kQuartetEnemyDesc, kQuartetScript) {
    fX = x;
    fY = y;
    // Id 0 is not a quartet command, so this call reaches CEnemy::Command.
    Command(0, 0, 0);
    // The volley direction starts a quarter turn round; each volley then picks its own.
    nAngle2 = 16384;
    nAngle2Frames = 0;
    nIndex = index;
    // Odd members wait 15 frames more, so neighbours fire out of step.
    nWait = (index % 2 != 0) ? 15 : 0;
    fPostX = postX;
    fPostY = postY;
}

bool CQuartetEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 2: // three fans of six
        g_pApp->soundManager.RequestPlay(19, true);
        // 4096 + Random(24576) puts the volley centre within 12288 units either side of 16384.
        SetAngle2(4096 + static_cast<int>(Random(24576)), 0);
        // Three fans 4000 apart, each with six bullets at ±150, ±450 and ±750 round its centre, 18
        // in all; a centre of 16384 spreads the middle fan over 15634..17134.
        for (int o : {-4000, 0, 4000}) {
            for (int k = 0; k < 3; ++k) {
                FireBullet(299 + nIndex, fX, fY, nAngle2 + o - 150 - 300 * k, 2.0f, 0);
                FireBullet(299 + nIndex, fX, fY, nAngle2 + o + 150 + 300 * k, 2.0f, 0);
            }
        }
        return true;
    case 3:
        g_pApp->soundManager.RequestPlay(19, true);
        SetAngle2(4096 + static_cast<int>(Random(24576)), 0);
        // None of the twelve comes within 1250 units of the centre, so the middle lane stays open.
        for (int d : kBandOffsets)
            FireBullet(299 + nIndex, fX, fY, nAngle2 + d, 2.0f, 0);
        return true;
    default:
        return CEnemy::Command(id, a, b);
    }
}

void CQuartetEnemy::Move() {
    const int t = nAge;
    // The glide covers 5 % of the remaining gap a frame, so about 87 % of the way (1 - 0.95^40) by
    // frame 40.
    if (t < 40) {
        fX += (fPostX - fX) * 0.05f;
        fY += (fPostY - fY) * 0.05f;
    } else if (nIndex % 2 != 0) {
        fX -= SinAngle(200 * t);
        nAngle = static_cast<std::int32_t>(CosAngle(200 * t) * -2048.0f);
    } else {
        fX += SinAngle(200 * t);
        nAngle = static_cast<std::int32_t>(CosAngle(200 * t) * 2048.0f);
    }

    // A player who flies up near the top gets sniped.
    const CGameObj* player = g_hPlayer.Get();
    // The low two bits equal 1 about one frame in four; && means that draw is taken only while a
    // player exists with y under 120.
    if (player && player->fY < 120.0f && (g_pApp->random.Next() & 3) == 1) {
        // 16384 is the heading fired unless DirectionToPlayer writes aim.
        std::int32_t aim = 16384;
        DirectionToPlayer(fX, fY, aim);
        FireBullet(299 + nIndex, fX, fY, aim, 6.0f, 500);
    }

    // Exhaust, one puff a frame; the numbers are drawn last argument first,
    // as for every effect the game makes in one call.
    const int fade = 17 + static_cast<int>(Random(5));
    // The low four bits give 0..15, so vy runs from -25/15 ≈ -1.67 to -10/15 ≈ -0.67 and every
    // puff moves up.
    const float vy = (static_cast<float>(g_pApp->random.Next() & 15) - 25.0f) / 15.0f;
    // vx falls in -0.4..0.4, py in fY+7..fY+24 and px in fX-8..fX+8.
    const float vx = (RandomF(9) - 4.0f) * 0.1f;
    const float py = fY + RandomF(18) + 7.0f;
    const float px = fX + RandomF(17) - 8.0f;
    g_pApp->objManager.AddObject(new CParticle(px, py, vx, vy, 163, fade, 1.2f, -0.05f, 0.98f, true, 2),
                                 GROUP_EFFECT);
}

void CQuartetEnemy::Draw() {
    // The shadow comes first so the body draws over it; the draw's return is kept in nFrame for
    // the next draw.
    DrawEnemyShadow(*this, true);
    nFrame = g_pApp->spriteManager.DrawSpriteRotated(nSeq, 3, nFrame, fX, fY, nAngle, false, kWhite);
}

// --- Car ---

CCarEmitter::CCarEmitter() : CScriptObj(nullptr) {
    // It is built without a script and then given the gun script directly; it runs only when its
    // car calls Update.
    pScript = kCarGunScript;
}

void CCarEmitter::Update() {
    RunScript();
}

bool CCarEmitter::Command(int id, int, int) {
    switch (id) {
    case 10:
        // Id 10 follows every fifth ring: a one-in-three chance of the engine sound.
        if (Random(3) == 0) g_pApp->soundManager.RequestPlay(33, true);
        break;
    case 300:
        // Sixteen bullets 4096 apart close the 65536-unit circle, starting at nAngle2.
        for (int k = 0; k < 16; ++k) {
            // One draw per bullet picks sequence 295, 296 or 297.
            const int sequence = 295 + static_cast<int>(Random(3));
            g_pApp->objManager.AddObject(new CWanderBullet(fX, fY, nAngle2 + k * 4096, sequence),
                                         GROUP_ENEMY_BULLET);
        }
        g_pApp->soundManager.RequestPlay(16, true);
        break;
    default:
        break;
    }
    // Every id is accepted, unknown ones included.
    return true;
}

CCarEnemy::CCarEnemy() : CEnemy(kCarEnemyDesc, kCarScript) {
    fX = 320.0f;
    // It enters from y -180, rolled downward by the script's opening angle and speed.
    fY = -180.0f;
    // The gauge starts full in the effect group; the car keeps the handle to update it and take it
    // away.
    hGauge.Reset(new CLifeGauge(kCarEnemyDesc.nHP));
    hGauge->SetValue(kCarEnemyDesc.nHP);
    g_pApp->objManager.AddHandle(hGauge, GROUP_EFFECT);
    hGunLeft.Reset(new CCarEmitter);
    hGunRight.Reset(new CCarEmitter);
}

CCarEnemy::~CCarEnemy() {
    hGunRight.Release();
    hGunLeft.Release();
    hGauge.Release();
}

bool CCarEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 100:
        bLights = true;
        break;
    case 101:
        bLights = false;
        break;
    case 102:
        g_pApp->soundManager.RequestPlay(33, true);
        break;
    case 103:
        g_pApp->soundManager.RequestPlay(34, true);
        break;
    case 104:
        // From here on, Update moves and runs both guns every frame.
        bFiring = true;
        nFireFrames = 0;
        break;
    default:
        return CEnemy::Command(id, a, b);
    }
    return true;
}

void CCarEnemy::Update() {
    RunScript();
    // The script may have killed the car this frame; nothing more runs after that.
    if (!bValid) return;
    if (!IsInsideFieldRule(fX, fY, FIELD_RULE_BOTTOM_ONLY, nElemWidth, nElemHeight)) {
        // Its gauge leaves with it rather than staying on screen for the rest of
        // the stage.
        DropGauge();
        // Kill, not Die, so leaving the field skips Die's path.
        Kill();
        return;
    }
    // Scale 1 + y / 1000: 0.82 at y -180, 1.0 at y 0, 1.3 at y 300.
    fScaleX = fScaleY = 1.0f + fY * 0.001f;
    if (bFiring) {
        // Each gun is put 24 px left or right of centre before it runs, so its rings start from
        // where the car is now.
        if (CCarEmitter* gun = hGunLeft.Get()) {
            gun->fX = fX - 24.0f;
            gun->fY = fY;
            gun->Update();
        }
        if (CCarEmitter* gun = hGunRight.Get()) {
            gun->fX = fX + 24.0f;
            gun->fY = fY;
            gun->Update();
        }
        ++nFireFrames;
    }
    UpdateCollision();
    ++nAge;
}

void CCarEnemy::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    sprites.DrawSpriteScaled(138, 2, 0, fX, fY, fScaleX, fScaleY, false, kWhite);
    // The lights sit 44 px below centre times the scale, so they stay on the body as it grows.
    if (bLights)
        sprites.DrawSpriteScaled(139, 2, 0, fX, fY + fScaleY * 44.0f, fScaleX, fScaleY, true, kWhite);
}

void CCarEnemy::DropGauge() {
    // The null check makes a second call, after Die or after leaving the field, do nothing.
    if (!hGauge.Get()) return;
    // Vanish is called while the handle still reaches the gauge, and only then is it released.
    hGauge->Vanish();
    hGauge.Release();
}

void CCarEnemy::OnDamage() {
    if (hGauge.Get()) hGauge->SetValue(nHP);
}

void CCarEnemy::Die() {
    DropGauge();
    CEnemy::Die();
}

void CCarEnemy::CleanUp() {
    hGunLeft.Release();
    hGunRight.Release();
}

// --- Wander bullet ---

CWanderBullet::CWanderBullet(float x, float y, int heading, int sequence) : CScriptObj(kWanderScript) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = sequence;
    nFrame = 0;
    bCollide = true;
    nMoveAngle = heading;
    nAngle2 = 16384;
    // This is the launch speed; the script's first step brings it down to 0 over 20 frames.
    fSpeed = 6.0f;
    // The element size of the sequence feeds the field test in Update.
    GetElementSize(sequence, nElemWidth, nElemHeight);
}

bool CWanderBullet::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
        StartScript(kWanderScript);
        break;
    case 1:
        // Any of the 65536 headings, turned to over 60 frames.
        SetMoveAngle(static_cast<int>(g_pApp->random.Next() & 0xFFFF), 60);
        break;
    default:
        break;
    }
    return true;
}

void CWanderBullet::Update() {
    RunScript();
    if (!bValid) return;
    // Off any of the four sides it ends with Kill, not Vanish, so it leaves no spark.
    if (!IsInsideFieldRule(fX, fY, FIELD_RULE_FOUR_SIDES, nElemWidth, nElemHeight)) {
        Kill();
        return;
    }
    // Hit circles move to the new position before Collide tests them.
    UpdateHitCircles();
    Collide();
}

void CWanderBullet::Draw() {
    // nZoom 15 draws at 1.5; exactly 10 skips the multiply.
    const float zoom = (nZoom != 10) ? static_cast<float>(nZoom) * 0.1f : 1.0f;
    const int angle = bRotate ? nMoveAngle : 0;
    nFrame = g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, 5, nFrame, fX, fY, angle, zoom, zoom,
                                                           bAdditive, kWhite);
}

void CWanderBullet::OnHit(CGameObj& other) {
    BulletOnHit(*this, other);
}

void CWanderBullet::Erase() {
    BulletErase(*this);
}

void CWanderBullet::Vanish() {
    // The spark takes the bullet's velocity: its heading split into x and y, times fSpeed.
    SpawnBreakSpark(fX, fY, CosAngle(nMoveAngle) * fSpeed, SinAngle(nMoveAngle) * fSpeed, 1.0f, -0.025f);
    Kill();
}

// --- Winged enemy and its guns ---

CSprayEmitter::CSprayEmitter(float x, float y) {
    fX = x;
    fY = y;
}

void CSprayEmitter::Update() {
    const int t = nAge;
    // The return comes before ++nAge, so age stops at 200 and the gun stays silent from then on.
    if (t >= 200) return;
    if (t >= 130) {
        std::int32_t aim = 0;
        // Three bullets a frame over frames 130..199, none on a frame where DirectionToPlayer
        // fails, so 210 at most.
        if (DirectionToPlayer(fX, fY, aim)) {
            // Speed is 1 + (t - 130 + 0..9) / 10, i.e. 1.0..1.9 at frame 130 and 7.9..8.8 at frame
            // 199.
            for (int i = 0; i < 3; ++i) {
                // Drawn last argument first: the speed's number, then the heading's.
                const float speed = 1.0f + static_cast<float>(t - 130 + static_cast<int>(Random(10))) * 0.1f;
                // Within 1500 units either side of the aim.
                const int heading = aim + static_cast<int>(Random(3000)) - 1500;
                // The sequence steps down every 20 frames: 264 for frames 130..149, then 263 and
                // 262, then 261 for 190..199.
                g_pApp->objManager.AddObject(
                    new CBullet(fX, fY, heading, speed, 264 - (t - 130) / 20, true, true),
                    GROUP_ENEMY_BULLET);
            }
        }
        // Frames 130, 135, ... 195: 14 sounds.
        if (t % 5 == 0) g_pApp->soundManager.RequestPlay(37, true);
    }
    ++nAge;
}

CSwingEmitter::CSwingEmitter(float x, float y, int dir, int baseAngle, int bulletSeq)
    : nDir(dir), nBaseAngle(baseAngle), nBulletSeq(bulletSeq) {
    fX = x;
    fY = y;
}

void CSwingEmitter::Update() {
    const int t = nAge;
    if (t >= 300) return;
    // The rate grows by 20*nDir a frame for 21 frames to 420, falls for 53 frames to -640 and
    // rises for 82 frames to 1000; after that it is 0, so the line holds its last angle.
    if (t < 21)
        nTurnRate += 20 * nDir;
    else if (t < 74)
        nTurnRate -= 20 * nDir;
    else if (t < 156)
        nTurnRate += 20 * nDir;
    else
        nTurnRate = 0;
    // nTurn is the total swing, and each bullet goes out along nBaseAngle + nTurn.
    nTurn += nTurnRate;
    g_pApp->objManager.AddObject(new CBullet(fX, fY, nBaseAngle + nTurn, 7.0f, nBulletSeq, true, true),
                                 GROUP_ENEMY_BULLET);
    g_pApp->soundManager.RequestPlay(36, false);
    ++nAge;
}

std::uint32_t CWingedEnemy::nFlapCounter = 0;

CWingedEnemy::CWingedEnemy(float x) : CEnemy(kWingedEnemyDesc, kWingedScript) {
    fX = x;
    // It enters from y -80, brought down by the script's opening speed.
    fY = -80.0f;
}

CWingedEnemy::~CWingedEnemy() {
    hCentre.Release();
    for (auto& side : hSide)
        side.Release();
}

bool CWingedEnemy::Command(int id, int a, int b) {
    switch (id) {
    case 100:
        bArmsOut = true;
        // The current heading becomes the base that every later pair swings from.
        nBaseAngle = nAngle;
        nPairs = 0;
        // Move overwrites this (320, 100) start before the gun's first Update, and does the same
        // for the side guns.
        hCentre.Reset(new CSprayEmitter(320.0f, 100.0f));
        break;
    case 101: {
        // Room for five pairs; a further request has no guns to make.
        const int n = nPairs;
        if (n < 0 || n >= kSidePairs) break;
        // Pair n fills slots 2n and 2n+1: for n 2, the guns aim at base + 33968 swinging -1 first
        // and base - 1200 swinging +1, both with bullet sequence 255.
        hSide[2 * n].Reset(new CSwingEmitter(320.0f, 100.0f, -1, nBaseAngle + 600 * n + 32768, 253 + n));
        hSide[2 * n + 1].Reset(new CSwingEmitter(320.0f, 100.0f, 1, nBaseAngle - 600 * n, 253 + n));
        ++nPairs;
        break;
    }
    case 102:
        // The body faces nAngle + 16384, as in the turn toward the player, so it moves off the way
        // it faces.
        SetMoveAngle(nAngle + 16384, 60);
        break;
    default:
        return CEnemy::Command(id, a, b);
    }
    return true;
}

void CWingedEnemy::Move() {
    if (bArmsOut) {
        for (int i = 0; i < 2 * kSidePairs; ++i) {
            CSwingEmitter* gun = hSide[i].Get();
            if (!gun) continue;
            // Odd slots mount 32 px out on the nAngle side and even slots opposite, matching the
            // halves their lines start in.
            const int a = (i % 2 != 0) ? nAngle : nAngle + 32768;
            gun->fX = fX + CosAngle(a) * 32.0f;
            gun->fY = fY + SinAngle(a) * 32.0f;
            gun->Update();
        }
        if (CSprayEmitter* gun = hCentre.Get()) {
            gun->fX = fX;
            gun->fY = fY;
            gun->Update();
        }
    } else {
        // Turns toward the player by 5 % of the gap a frame, the gap not
        // reduced to a half turn.
        std::int32_t d = 0;
        // The target is d - 16384 because the body faces nAngle + 16384; with nAngle 0 and d 20000
        // it turns 3616 * 0.05 ≈ 180 this frame.
        if (DirectionToPlayer(fX, fY, d))
            nAngle = static_cast<std::int32_t>(static_cast<float>(nAngle) +
                                               static_cast<float>(d - nAngle - 16384) * 0.05f);
    }
    // One bob per 65536 / 1000 ≈ 66 frames; y moving by Sin(nBob) a frame gives about 21 px peak
    // to peak.
    nBob += 1000;
    fY += SinAngle(nBob);
}

void CWingedEnemy::Draw() {
    // Every draw of any winged enemy advances it, so two on screen flap twice as fast.
    ++nFlapCounter;
    // Wrapping arithmetic: the angle tables use the low 16 bits only.
    const int flap = static_cast<int>((nFlapCounter * 1000u) & 0xFFFFu);
    // w swings between 1639 and 14745, one cycle per about 66 counts.
    const int w = static_cast<int>(8192.0f + SinAngle(flap) * 6553.0f);
    CSpriteManager& sprites = g_pApp->spriteManager;
    const float px = fX + CosAngle(nAngle + 49152) * 20.0f;
    const float py = fY + SinAngle(nAngle + 49152) * 20.0f;
    sprites.DrawSprite3D(247, 2, 0, px, py, 0, -w, -nAngle, false, kWhite);
    // This wing opens by w with x scale -1, while the first opens by -w, so the two flap as mirror
    // images.
    sprites.DrawSprite3DScaled(247, 2, 0, fX + CosAngle(nAngle - 16384) * 20.0f,
                               fY + SinAngle(nAngle - 16384) * 20.0f, 0, w, -nAngle, -1.0f, 1.0f, false,
                               kWhite);
    // The body is drawn last, over both wings.
    sprites.DrawSpriteRotatedScaled(249, 3, 0, fX, fY, nAngle, fScaleX, fScaleY, false, kWhite);
}
