// Ayame's form 3: rotating rings of weaving bullets.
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

using namespace ayame_shared;

namespace {

constexpr int kSoundEnemyShootWave = 22;

} // namespace

namespace {

#define AYAME_WEAVE_SCRIPT(a, b)                                                                             \
    {                                                                                                        \
        OP_SET_ANGLE, 16384, 0, OP_SET_ANGLE2, 0, 0, OP_WAIT, 60, OP_LOOP, 0, OP_LOOP, 20, OP_ADD_ANGLE2,    \
            500, 0, OP_COMMAND0, a, OP_COMMAND0, b, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 5, OP_ADD_ANGLE2, 500, \
            0, OP_COMMAND0, a, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 20, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, a,  \
            OP_COMMAND0, b, OP_WAIT, 4, OP_LOOP_END, OP_LOOP, 5, OP_ADD_ANGLE2, 500, 0, OP_COMMAND0, b,      \
            OP_WAIT, 4, OP_LOOP_END, OP_LOOP_END, OP_END                                                     \
    }
// Phase 0 fires through commands 1 and 2, which make the slow rings at 2 px a frame with a 64 px
// weave. Phase 1 uses commands 3 and 4, which make faster, tighter rings.
constexpr ScriptWord kWeaveP0[] = AYAME_WEAVE_SCRIPT(1, 2);
constexpr ScriptWord kWeaveP1[] = AYAME_WEAVE_SCRIPT(3, 4);
#undef AYAME_WEAVE_SCRIPT

// Builds form 3's setup from the class constants. Only two phase scripts are listed, and the third
// slot is nullptr. Groups 3 and -1 are passed both as death groups and as phase groups.
BossFormSetup Form3Setup() {
    BossFormSetup s;
    s.nHP = CBossAyameForm3::kStartHP;
    s.nThreshold1 = CBossAyameForm3::kThreshold;
    s.nDyingPhase = CBossAyameForm3::kDyingPhase3;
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
    // The weave phase wraps at 16 bits. With a step of 500, one full sideways swing takes about
    // 131 frames (65536 / 500).
    nPhase = (nPhase + nPhaseStep) & 0xffff;
    fBaseX += fVX;
    fBaseY += fVY;
    const float offset = CosAngle(nPhase) * fAmplitude;
    // A quarter turn (16384) is added to the heading, so the offset is applied across the path
    // rather than along it. At phase 0 with amplitude 64, the bullet sits 64 px to one side of its
    // base point.
    fX = fBaseX + CosAngle(nDir + 16384) * offset;
    fY = fBaseY + SinAngle(nDir + 16384) * offset;
    // The base point decides: the weave may bring the drawn bullet back in.
    if (LeftField(fBaseX, fBaseY, 50.0f, 50.0f)) {
        Kill();
        return;
    }
    // Hit circles are refreshed only while the bullet is collidable, but Collide is called every
    // frame either way.
    if (bCollide) UpdateHitCircles();
    Collide();
}

void CWeaveBullet::Draw() {
    nFrame = g_pApp->spriteManager.DrawSprite(nSeq, 5, nFrame, fX, fY, true, 0xffffffffu);
}

// Routing Erase through Vanish means erased bullets also leave a spark.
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
    // The spin accumulates every frame. Ring uses nMoveAngle as the base direction of its six
    // bullets, so each new ring is rotated from the one before.
    nMoveAngle = (nMoveAngle + nSpinStep) & 0xffff;
    ++nFrames;
    // The form moves 20% of the remaining distance toward (320, 50) each frame. For example, from
    // x = 420 it goes to 400, then 384, then 371.2.
    fX += (320.0f - fX) * 0.2f;
    fY += (50.0f - fY) * 0.2f;
    CBossForm::Update();
}

void CBossAyameForm3::EnterPhase(int phase) {
    // Phase n becomes command 10 + n. Commands 10 and 11 are forwarded to the base class as 0 and
    // 1, and any higher phase falls through to the default case.
    Command(10 + phase, 0, 0);
}

bool CBossAyameForm3::Command(int id, int a, int b) {
    switch (id) {
    case 1:
        // nFrames / 12 shifts the colour index once every 12 frames. Cases 2 and 4 fire half a
        // turn away from cases 1 and 3, with the colour three steps further on.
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
    // The six bullets are 10922 apart, about one sixth of 65536. With colourBase 5, k = 0 to 5
    // gives sequences 317, 318, 312, 313, 314 and 315.
    for (int k = 0; k < 6; ++k) {
        const int seq = 312 + (colourBase + k) % 7;
        // Each ring is spawned at the fixed point (320, 50), not at the form's current position.
        // Ownership of every new bullet passes to the object manager.
        g_pApp->objManager.AddObject(
            new CWeaveBullet(seq, 320.0f, 50.0f, nMoveAngle + k * 10922, speed, phase, phaseStep, amplitude),
            GROUP_ENEMY_BULLET);
    }
    g_pApp->soundManager.RequestPlay(kSoundEnemyShootWave, false);
}
