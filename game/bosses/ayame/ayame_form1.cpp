// Ayame's form 1: columns falling down the field, slowed by the player's shots.
#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "game/bosses/ayame/ayame_shared.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

using namespace ayame_shared;

namespace {

constexpr int kSoundNeoncross = 1;

} // namespace

namespace {

// The form wanders: every 130 frames a new target, eased toward for 40
// frames, while it keeps sinking 0.25 px a frame.
constexpr ScriptWord kForm1Script[] = {
    OP_LOOP,     0, OP_WAIT,     60,    OP_COMMAND0, 3, OP_SET_SPEED, 64, 0, OP_COMMAND0, 1, OP_WAIT, 40,
    OP_COMMAND0, 2, OP_WAIT,     90,    OP_COMMAND0, 3, OP_SET_SPEED, 64, 0, OP_COMMAND0, 1, OP_WAIT, 40,
    OP_COMMAND0, 2, OP_LOOP_END, OP_END};

// Each entry puts the column into the param, spawns one falling column there with command 10, and
// then waits.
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
// Script B, started once the form's threshold is passed, skips the staggered opening and drops all
// five columns in turn every 60 frames, against 80 in script A.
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
    // One threshold: the faster emitter. Shots spark around the form, the
    // field is cleared before the ring shows, and the only death sound is the
    // death sequence's own on frame 15.
    s.nThreshold1 = CBossAyameForm1::kThreshold;
    s.bSparksAtForm = true;
    s.bClearBeforeRing = true;
    s.bDeathSound = false;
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

// Draw, OnHit and Erase do nothing: the emitter has no sprite, and it ends through command -1 or
// when its form kills it.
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
        StartScript(id == 0 ? kEmitterA : kEmitterB);
        break;
    case 10: {
        // The column index is the param set by the script, 0-4 from left to right.
        const int column = nParam;
        // With Rand(22) at 0 the fall speed is 0.8 px a frame; each unit adds 0.1.
        const float fall = static_cast<float>(Rand(22) + 8) * 0.1f;
        const float y = static_cast<float>(Rand(100) - 30);
        // Column 0 starts at x 120, column 4 at 440, plus Rand(80); y starts at Rand(100) - 30, so
        // it can begin above the field.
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
    // The element size gives both the field test and the height the opening sparks climb.
    ElementSize(151, nElemW, nElemH);
}

void CBossAyameForm1Bullet::Update() {
    // Over the first 15 frames the spark band climbs the column from bottom to top: with a height
    // of 150, s is 10, and the band goes from fY + 65 at age 0 to fY - 75 at age 14. A height
    // under 15 gives s 0, and the guard avoids Rand(0).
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
    // 29 times 546 is 15834, just short of a quarter turn, so the width grows from 0 to about
    // 0.998 by age 29 and is then held at 1.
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
    // At age 0 the width is 0, so nothing is drawn.
    if (fScaleX == 0.0f) return;
    // The tint marks a column slowed to exactly 0.5, the value OnHit clamps to.
    const std::uint32_t colour = fFallSpeed == 0.5f ? 0xffffc8c8u : 0xffffffffu;
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (fScaleX != 1.0f)
        nFrame = sprites.DrawSpriteScaled(nSeq, 3, nFrame, fX, fY, fScaleX, 1.0f, true, colour);
    else
        nFrame = sprites.DrawSprite(nSeq, 3, nFrame, fX, fY, true, colour);
}

// Every player shot sparks, but each shot slows the column only while it is above 0.5 px a frame:
// one starting at 0.8 drops below 0.5 after some 15 to 16 hits and is clamped there with a burst.
void CBossAyameForm1Bullet::OnHit(CGameObj& other) {
    if (other.nGroup != GROUP_PLAYER_SHOT) return;
    CBossForm::HitSparks(other.fX, other.fY, 163, 1.0f);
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

// Five animated effects, at the centre and 25 px to each side, with scales 1, 2, 3, 1 and 1; then
// the column is killed.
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

// The form owns a script emitter in the effect group and holds a counted handle to it; its own hit
// circle has radius 10.
CBossAyameForm1::CBossAyameForm1(float x, float y) : CBossForm(x, y, Form1Setup()) {
    auto* emitter = new CBossAyameForm1Emitter();
    g_pApp->objManager.AddObject(emitter, GROUP_EFFECT);
    hEmitter = g_pApp->objManager.FindHandle(emitter);
    localCircles.circle[0].fR = 10.0f;
}

CBossAyameForm1::~CBossAyameForm1() {
    hEmitter.Release();
}

// 0.0666667 is about 1/15, the same ease Ayame uses.
void CBossAyameForm1::AfterScript() {
    if (bEasing) {
        fX += (fTargetX - fX) * 0.0666667f;
        fY += (fTargetY - fY) * 0.0666667f;
    }
}

// Once the hit leaves the form dying, the emitter is killed so no new columns start; columns
// already falling carry on.
void CBossAyameForm1::OnHit(CGameObj& other) {
    CBossForm::OnHit(other);
    if (!IsDying()) return;
    if (auto* emitter = hEmitter.Get()) {
        emitter->Kill();
        hEmitter.Release();
    }
}

// The single threshold moves the emitter to its faster script B.
void CBossAyameForm1::EnterPhase(int /*phase*/) {
    bThresholdPassed = true;
    if (auto* emitter = dynamic_cast<CScriptObj*>(hEmitter.Get())) emitter->Command(1, 0, 0);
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
        // Command 3 picks the next wander target: x from 140 plus Rand(360), y from 20 plus
        // Rand(80).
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
