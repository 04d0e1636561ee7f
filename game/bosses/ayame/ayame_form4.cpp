/*
 * Runs Ayame's fourth form, a body that fades in and becomes hittable at frame 320, then works
 * through three attack phases. Each phase is driven by a scripted emitter that the body spawns and
 * drags to its own position every frame. The emitters' scripts call back into Command with small
 * ids to fire bullets, play sounds or turn away from the player. The fired bullets are script
 * objects whose own scripts bend their speed and heading. OnHit moves to the next phase when HP
 * crosses 2600 and then 1400, killing the old emitter and erasing enemy bullets; the next emitter
 * starts 60 frames later. At zero HP, Defeat removes the gauge and emitter, and UpdateDeath plays
 * explosion effects until the form kills itself at frame 201.
 */
#include "game/bosses/ayame/ayame_form4.h"

#include "game/bosses/common/boss_form.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/obj_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/player.h"

#include <algorithm>

namespace {

constexpr int kBodySeq = 150;
constexpr int kBulletSeq = 292;
constexpr int kSoundBigcrossLevelup = 3;
constexpr int kSoundMoon = 10;
constexpr int kSoundMoonarrow = 11;
constexpr int kSoundExplosion4 = 12;

// Returns a value from 0 to n - 1, so Rand(160) - 80 spans -80 to 79.
int Rand(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

void AddEffect(CObj* effect) {
    g_pApp->objManager.AddObject(effect, GROUP_EFFECT);
}

// --- the emitters' scripts ---

// A burst: 20 frames of two aimed bullets, their speed rising 0.2 a frame.
constexpr ScriptWord kEmitter1Burst[] = {
    OP_SET_ANGLE2, 10, 0, OP_ADD_ANGLE2, 45, 20,          OP_COMMAND0, 2,       OP_LOOP, 20,
    OP_AIM_ANGLE,  0,  0, OP_COMMAND0,   1,  OP_COMMAND0, 1,           OP_WAIT, 1,       OP_LOOP_END,
    OP_END};
// Repeats with count 0 around five bursts, each preceded by a 45-frame wait, followed by a
// 60-frame rest. Each burst frame re-aims and runs command 1 twice, and command 2 plays the sound
// once per burst.
constexpr ScriptWord kEmitter1[] = {OP_LOOP,        0,           OP_LOOP, 5,  OP_WAIT,     45,    OP_CALL,
                                    kEmitter1Burst, OP_LOOP_END, OP_WAIT, 60, OP_LOOP_END, OP_END};

// Each cycle first turns away from the player (command 2), resets angle2 to 0 and grows it by 9250
// over 45. It then fires 9 mirrored pairs 5 frames apart, which also totals 45 frames, so the
// pairs spread wider as they go.
constexpr ScriptWord kEmitter2[] = {OP_SET_ANGLE,
                                    0,
                                    0,
                                    OP_LOOP,
                                    0,
                                    OP_COMMAND0,
                                    2,
                                    OP_SET_ANGLE2,
                                    0,
                                    0,
                                    OP_ADD_ANGLE2,
                                    9250,
                                    45,
                                    OP_COMMAND0,
                                    3,
                                    OP_LOOP,
                                    9,
                                    OP_COMMAND0,
                                    1,
                                    OP_WAIT,
                                    5,
                                    OP_LOOP_END,
                                    OP_LOOP_END,
                                    OP_END};

// Starts heading 49152. Each cycle runs two halves. In each half, command 4 advances the turn
// wait, command 2 turns away, angle2 goes from 4000 by 14000 over 60, and 12 pairs are fired 5
// frames apart. The first half then fires an aimed triple (command 5) and the second an aimed pair
// (command 6).
constexpr ScriptWord kEmitter3[] = {OP_SET_ANGLE,
                                    49152,
                                    0,
                                    OP_LOOP,
                                    0,
                                    OP_COMMAND0,
                                    4,
                                    OP_COMMAND0,
                                    2,
                                    OP_SET_ANGLE2,
                                    4000,
                                    0,
                                    OP_ADD_ANGLE2,
                                    14000,
                                    60,
                                    OP_COMMAND0,
                                    3,
                                    OP_LOOP,
                                    12,
                                    OP_COMMAND0,
                                    1,
                                    OP_WAIT,
                                    5,
                                    OP_LOOP_END,
                                    OP_COMMAND0,
                                    5,
                                    OP_COMMAND0,
                                    4,
                                    OP_COMMAND0,
                                    2,
                                    OP_SET_ANGLE2,
                                    4000,
                                    0,
                                    OP_ADD_ANGLE2,
                                    14000,
                                    60,
                                    OP_COMMAND0,
                                    3,
                                    OP_LOOP,
                                    12,
                                    OP_COMMAND0,
                                    1,
                                    OP_WAIT,
                                    5,
                                    OP_LOOP_END,
                                    OP_COMMAND0,
                                    6,
                                    OP_LOOP_END,
                                    OP_END};

// --- the bullets' scripts ---

constexpr ScriptWord kCurveBullet[] = {
    OP_ADD_SPEED,         -512, 60, OP_WAIT,     60, OP_ADD_SPEED, 3000, 160,         OP_LOOP, 0,
    OP_ANGLE2_FROM_ANGLE, 0,    0,  OP_COMMAND0, 1,  OP_WAIT,      10,   OP_LOOP_END, OP_END};

// Brakes by 1024 over 30, waits 50, swings to heading 16384 over 20 and speeds up by 3000 over 60.
// Command 2 then loads nWait and returns false, unlike the other commands. Command 1 swerves
// sideways, after which the script only idles.
constexpr ScriptWord kTurnBullet[] = {OP_ADD_SPEED,
                                      -1024,
                                      30,
                                      OP_WAIT,
                                      50,
                                      OP_SET_ANGLE,
                                      16384,
                                      20,
                                      OP_ADD_SPEED,
                                      3000,
                                      60,
                                      OP_COMMAND0,
                                      2,
                                      OP_COMMAND0,
                                      1,
                                      OP_LOOP,
                                      0,
                                      OP_WAIT,
                                      1,
                                      OP_LOOP_END,
                                      OP_END};

// Only waits, so the bullet keeps the heading and speed it was constructed with.
constexpr ScriptWord kStraightBullet[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};

} // namespace

// --- the form ---

CBossAyameForm4::CBossAyameForm4() {
    fX = 320.0f;
    fY = 70.0f;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = kBodySeq;
    nFrame = 0;
    bCollide = false;
    // The gauge starts at the full 3500 HP. Its handle is kept so OnHit can update it and Defeat
    // can vanish it.
    auto* gauge = new CLifeGauge(nHP, 6.0f);
    g_pApp->objManager.AddObject(gauge, GROUP_EFFECT);
    hGauge = g_pApp->objManager.FindHandle(gauge);
    // If the element lookup fails, nElemW and nElemH stay 0, and Draw's shadow quad shrinks to
    // just its wobble.
    if (const CSpriteElement* element = g_pApp->spriteManager.GetElement(kBodySeq, 0)) {
        nElemW = element->nWidth;
        nElemH = element->nHeight;
    }
    g_pApp->BeginFormBonus();
}

// Only the handles are released here; a live emitter is not killed.
CBossAyameForm4::~CBossAyameForm4() {
    hEmitter.Release();
    hGauge.Release();
}

void CBossAyameForm4::StartEmitter(CGameObj* emitter) {
    // The old handle is dropped without killing the emitter it points to, so OnHit calls
    // KillEmitter before the next phase starts one.
    hEmitter.Release();
    g_pApp->objManager.AddObject(emitter, GROUP_EFFECT);
    hEmitter = g_pApp->objManager.FindHandle(emitter);
}

void CBossAyameForm4::KillEmitter() {
    if (CObj* emitter = hEmitter.Get()) emitter->Kill();
    hEmitter.Release();
}

void CBossAyameForm4::Update() {
    // A ±10 px bob around fBaseY. nAge * 400 masked to 16 bits repeats about every 164 frames.
    fY = fBaseY + 10.0f * SinAngle((nAge * 400) & 0xFFFF);
    if (auto* emitter = static_cast<CGameObj*>(hEmitter.Get())) {
        // An emitter that has already ended is forgotten here rather than moved.
        if (!emitter->bValid) {
            hEmitter.Release();
        } else {
            emitter->fX = fX;
            emitter->fY = fY;
        }
    }
    switch (nState) {
    case 0:
        // Alpha climbs 1 per frame over timers 120 to 319, reaching 200. State 1 carries on to 255
        // in another 55 frames.
        if (nTimer >= 120 && nTimer <= 319) nAlpha = std::min(nAlpha + 1, 255);
        if (nTimer == 320) {
            bCollide = true;
            nState = 1;
            // The timer is reset to 0 and then incremented below, so state 1 sees nTimer == 1 on
            // the next frame and starts emitter 1 right away.
            nTimer = 0;
        }
        break;
    case 1:
        nAlpha = std::min(nAlpha + 1, 255);
        if (nTimer == 1) StartEmitter(new CBossAyameForm4Emitter1(fX, fY));
        break;
    case 2:
        if (nTimer == 60) StartEmitter(new CBossAyameForm4Emitter2(fX, fY));
        break;
    case 3:
        if (nTimer == 60) StartEmitter(new CBossAyameForm4Emitter3(fX, fY));
        break;
    case kDyingState:
        UpdateDeath();
        break;
    default:
        break;
    }
    // UpdateDeath may have killed the form this frame, so collision is skipped once it is no
    // longer valid.
    if (bValid) {
        UpdateHitCircles();
        Collide();
    }
    ++nTimer;
    ++nAge;
}

void CBossAyameForm4::UpdateDeath() {
    nAlpha = std::max(nAlpha - 5, 0);
    // Below 130, timer values with remainder 3 or 8 modulo 11 (3, 8, 14, 19, … 129) give 24 puffs.
    // Each has an upward drift of 0.5 to 1.5 and a scale of 0.7 to 1.6.
    if (nTimer < 130 && (nTimer % 11 == 3 || nTimer % 11 == 8)) {
        const float x = fX + static_cast<float>(Rand(160) - 80);
        const float y = fY + static_cast<float>(Rand(160) - 80);
        const float vy = -static_cast<float>(5 + Rand(11)) * 0.1f;
        const float scale = static_cast<float>(Rand(10) + 7) * 0.1f;
        AddEffect(new CAnimEffect(x, y, 0.0f, vy, scale, 290));
    }
    if (nTimer == 10 || nTimer == 20)
        AddEffect(
            new CSpinParticle(fX, fY, 0.0f, 0.0f, 174, 31, 0.5f, 0.2f, 1.0f, 1, 4, true, 5, 255, 255, 255));
    if (nTimer == 10) g_pApp->soundManager.RequestPlay(kSoundExplosion4, false);
    if (nTimer > 200) Kill();
}

void CBossAyameForm4::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    CBossForm::HitSparks(other.fX, other.fY);
    nHP -= CBossForm::ShotDamage(other);
    // A killing shot clamps HP at 0 and skips the gauge update, since Defeat vanishes the gauge.
    if (nHP < 1) {
        nHP = 0;
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        Defeat();
        return;
    }
    if (auto* gauge = static_cast<CLifeGauge*>(hGauge.Get())) gauge->SetValue(nHP);
    bool bChanged = false;
    // The state 2 test comes first, so one hit advances at most one phase. A single hit from 2700
    // to 1300 in state 1 only reaches state 2, and state 3 follows on the next hit below 1400.
    if (nHP < 1400 && nState == 2) {
        nState = 3;
        bChanged = true;
    } else if (nHP < 2600 && nState == 1) {
        nState = 2;
        bChanged = true;
    }
    if (!bChanged) return;
    KillEmitter();
    // Restarting the timer makes the new phase's emitter start at nTimer 60.
    nTimer = 0;
    g_pApp->soundManager.RequestPlay(kSoundBigcrossLevelup, true);
    CBossForm::PhaseChangeRing(fX, fY);
    g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
}

void CBossAyameForm4::Defeat() {
    // Without this guard, a repeated Vanish would restart the death sequence and pay out the
    // rewards again.
    if (nState == kDyingState) return;
    nState = kDyingState;
    nTimer = 0;
    bCollide = false;
    if (auto* gauge = static_cast<CGameObj*>(hGauge.Get())) {
        gauge->Vanish();
        hGauge.Release();
    }
    KillEmitter();
    CBossForm::DeathRewards(fX, fY);
}

void CBossAyameForm4::Draw() {
    // The brightness is 250 ± 10 clamped to 255, so grey runs from 240 to 255 and stays at 255 for
    // part of each cycle. The cycle is about 33 draws long (65536 / 2000).
    const int c = ++nDrawCount;
    const int b = std::min(static_cast<int>(250.0f + 10.0f * CosAngle((c * 2000) & 0xFFFF)), 255);
    const auto alpha = static_cast<std::uint32_t>(nAlpha);
    const auto grey = static_cast<std::uint32_t>(b);
    g_pApp->spriteManager.DrawSprite(kBodySeq, 3, nFrame, fX, fY, false,
                                     (alpha << 24) | (grey << 16) | (grey << 8) | grey);
    // The shadow's half-extents are 45% of the width and 17.5% of the height, centred at fBaseY +
    // 170 so it does not follow the bob. Each corner wobbles at its own rate, and the colour
    // carries only half the body's alpha with zero RGB.
    const float w = static_cast<float>(nElemW) * 0.45f;
    const float h = static_cast<float>(nElemH) * 0.175f;
    const float base = fBaseY + 170.0f;
    const auto wobble = [c](int rate, float amount) { return amount * CosAngle((rate * c) & 0xFFFF); };
    g_pApp->spriteManager.DrawSpriteQuad(
        kBodySeq, 1, nFrame, fX - w + wobble(135, 5), base - h + wobble(175, 3), fX + w + wobble(125, 5),
        base - h + wobble(75, 3), fX + w + wobble(150, 5), base + h + wobble(113, 3), fX - w + wobble(100, 5),
        base + h + wobble(160, 3), false, static_cast<std::uint32_t>(nAlpha / 2) << 24);
}

// --- the emitters ---

CBossAyameForm4Emitter::CBossAyameForm4Emitter(float x, float y, const ScriptWord* script)
    : CScriptRunner(script) {
    fX = x;
    fY = y;
    bCollide = false;
}

int CBossAyameForm4Emitter::Aim() const {
    const CGameObj* player = GetPlayerObj();
    // With no player, it aims at 16384.
    if (!player) return 16384;
    // The offsets are truncated to int before the angle is computed, and the result is masked to
    // 16 bits.
    return Atan2Angle(static_cast<int>(player->fX - fX), static_cast<int>(player->fY - fY)) & 0xFFFF;
}

void CBossAyameForm4Emitter::AwayTurn() {
    // The aim is clamped into 12288 to 20480: values in (20480, 49152] become 20480, the rest
    // outside become 12288. The half-turn then gives a heading from 45056 to 53248. For example, a
    // player at 16384 gives heading 49152.
    int t = Aim();
    if (t > 20480 && t <= 49152)
        t = 20480;
    else if (t < 12288 || t > 49152)
        t = 12288;
    SetMoveAngle(t + 32768, 100);
}

CBossAyameForm4Emitter1::CBossAyameForm4Emitter1(float x, float y)
    : CBossAyameForm4Emitter(x, y, kEmitter1) {}

bool CBossAyameForm4Emitter1::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 1:
        // The shot gets ±5461 of random spread around the heading, and its speed is angle2 / 10,
        // so an angle2 of 10 gives 1 px a frame.
        FireBullet(9, fX, fY, nMoveAngle + Rand(10922) - 5461, static_cast<float>(nAngle2) * 0.1f, 0);
        break;
    case 2:
        g_pApp->soundManager.RequestPlay(kSoundMoon, true);
        break;
    default:
        break;
    }
    return true;
}

CBossAyameForm4Emitter2::CBossAyameForm4Emitter2(float x, float y)
    : CBossAyameForm4Emitter(x, y, kEmitter2) {}

void CBossAyameForm4Emitter2::Update() {
    RunScript();
    // On top of the script, an aimed shot and a sound come every 70 frames once past 450, first at
    // 491, then 561 and so on.
    if (nTimer > 450 && nTimer % 70 == 1) {
        FireBullet(13, fX, fY, Aim(), 6.0f, 0);
        g_pApp->soundManager.RequestPlay(kSoundMoon, true);
    }
    ++nTimer;
}

bool CBossAyameForm4Emitter2::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 1: {
        // The pair mirrors around the heading: each starts nAngle2 to its side and then turns a
        // further nAngle2 + 24476 the same way over 50.
        auto* first = new CScriptBullet(fX, fY, nMoveAngle + nAngle2, 4.0f, kCurveBullet);
        first->SetMoveAngle(first->nMoveAngle + (nAngle2 + 24476), 50);
        auto* second = new CScriptBullet(fX, fY, nMoveAngle - nAngle2, 4.0f, kCurveBullet);
        second->SetMoveAngle(second->nMoveAngle - (nAngle2 + 24476), 50);
        g_pApp->objManager.AddObject(first, GROUP_ENEMY_BULLET);
        g_pApp->objManager.AddObject(second, GROUP_ENEMY_BULLET);
        break;
    }
    case 2:
        AwayTurn();
        break;
    case 3:
        g_pApp->soundManager.RequestPlay(kSoundMoonarrow, true);
        break;
    default:
        break;
    }
    return true;
}

CBossAyameForm4Emitter3::CBossAyameForm4Emitter3(float x, float y)
    : CBossAyameForm4Emitter(x, y, kEmitter3) {}

bool CBossAyameForm4Emitter3::Command(int id, int, int) {
    // The whole volley shares one Aim() call, so the offsets fan out around the same direction.
    const auto aimed = [this](std::initializer_list<int> offsets) {
        const int aim = Aim();
        for (int offset : offsets)
            g_pApp->objManager.AddObject(new CBossAyameForm4AimBullet(fX, fY, aim + offset, 6.0f),
                                         GROUP_ENEMY_BULLET);
    };
    switch (id) {
    case -1:
        Kill();
        break;
    case 1: {
        auto* left = new CBossAyameForm4TurnBullet(fX, fY, nMoveAngle + nAngle2, 6.0f, true, nTurnWait);
        // Each turn bullet is nudged a further 6000 outward over 50 before its own script takes
        // over.
        left->SetMoveAngle(left->nMoveAngle + 6000, 50);
        auto* right = new CBossAyameForm4TurnBullet(fX, fY, nMoveAngle - nAngle2, 6.0f, false, nTurnWait);
        right->SetMoveAngle(right->nMoveAngle - 6000, 50);
        g_pApp->objManager.AddObject(left, GROUP_ENEMY_BULLET);
        g_pApp->objManager.AddObject(right, GROUP_ENEMY_BULLET);
        break;
    }
    case 2:
        AwayTurn();
        break;
    case 3:
        g_pApp->soundManager.RequestPlay(kSoundMoonarrow, true);
        break;
    case 4:
        // Cycles 0 → 15 → 28 → 40 → 15. Any value other than 15 or 28 gives 15.
        nTurnWait = nTurnWait == 28 ? 40 : nTurnWait == 15 ? 28 : 15;
        break;
    case 5:
        // Commands 5 and 6 share nDelay, which starts at 9. With one of each per script cycle, the
        // count reaches 0 on command 5 of the fifth cycle, so the first volley is command 6's
        // pair.
        if (nDelay < 1)
            aimed({0, 3000, -3000});
        else
            --nDelay;
        break;
    case 6:
        if (nDelay < 1)
            aimed({1500, -1500});
        else
            --nDelay;
        break;
    default:
        break;
    }
    return true;
}

// --- the scripted bullets ---

CScriptBullet::CScriptBullet(float x, float y, int heading, float speed, const ScriptWord* script)
    : CScriptObj(script) {
    fX = x;
    fY = y;
    nHitKind = 0;
    nSeq = kBulletSeq;
    nFrame = 0;
    fScaleX = fScaleY = 1.0f;
    bCollide = true;
    // The heading is masked to 16 bits, and the drawing angle is copied from it; Update keeps the
    // two equal afterwards.
    SetMoveAngle(heading & 0xFFFF, 0);
    nAngle = nMoveAngle;
    SetSpeed(speed, 0);
}

void CScriptBullet::Update() {
    RunScript();
    nAngle = nMoveAngle;
    // The bullet lives inside the box from fMinX to 560 in x and -40 to 520 in y. The subclasses
    // lower fMinX to 60.
    if (fX < fMinX || fX > 560.0f || fY < -40.0f || fY > 520.0f) {
        Kill();
        return;
    }
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CScriptBullet::Draw() {
    nFrame =
        g_pApp->spriteManager.DrawSpriteRotated(nSeq, 5, nFrame, fX, fY, nAngle & 0xFFFF, true, 0xffffffffu);
}

void CScriptBullet::Vanish() {
    const int angle = nAngle & 0xFFFF;
    const int spin = static_cast<int>(g_pApp->random.Next() & 0xFFFF);
    // The spark takes on the bullet's current velocity, worked out from its angle and speed.
    AddEffect(new CSpinParticle(fX, fY, CosAngle(angle) * fSpeed, SinAngle(angle) * fSpeed, 170, 42, 1.0f,
                                -0.025f, 1.0f, spin, 4096, true, 5, 255, 255, 255));
    Kill();
}

bool CScriptBullet::Command(int id, int, int) {
    if (id == -1) Kill();
    return true;
}

CBossAyameForm4TurnBullet::CBossAyameForm4TurnBullet(float x, float y, int heading, float speed,
                                                     bool turnLeft, int turnWait)
    : CScriptBullet(x, y, heading, speed, kTurnBullet), bTurnLeft(turnLeft), nTurnWait(turnWait) {
    fMinX = 60.0f;
}

bool CBossAyameForm4TurnBullet::Command(int id, int, int) {
    switch (id) {
    case -1:
        Kill();
        break;
    case 1:
        SetMoveAngle(bTurnLeft ? 32768 : 0, 30);
        break;
    case 2:
        // Copies this bullet's own wait into nWait, the value given by Emitter3's command 4 at
        // spawn time.
        nWait = nTurnWait;
        return false;
    default:
        break;
    }
    return true;
}

CBossAyameForm4AimBullet::CBossAyameForm4AimBullet(float x, float y, int heading, float speed)
    : CScriptBullet(x, y, heading, speed, kStraightBullet) {
    fMinX = 60.0f;
}

void CBossAyameForm4AimBullet::Draw() {
    nFrame =
        g_pApp->spriteManager.DrawSpriteRotated(nSeq, 5, nFrame, fX, fY, nAngle & 0xFFFF, true, 0xff78ffffu);
}
