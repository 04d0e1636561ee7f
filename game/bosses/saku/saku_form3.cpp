// saku's form 3: the marches and the pillars.
#include "game/bosses/saku/saku.h"
#include "game/bosses/saku/saku_shared.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace saku_shared;

namespace {

// --- form 3 ---

constexpr ScriptWord kForm3Chase[] = {
    OP_LOOP,     6,                                                                //
    OP_LOOP,     100, OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, //
    OP_LOOP,     30,  OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 201, //
    OP_LOOP_END,                                                                   //
    OP_LOOP,     100, OP_COMMAND0, 200, OP_WAIT, 1, OP_LOOP_END, OP_END};

// A march makes three alarms, each followed by 10 frames easing toward one side (102 left, 101
// right). After 30 frames, 303 sets a speed of 3.75 toward the player and a pillar drops; then,
// five times, 16 frames of 302 are followed by another pillar. The pillars land about 16 × 3.75 =
// 60 pixels apart unless the edge clamps the form.
#define SAKU_MARCH(side)                                                                                     \
    OP_COMMAND0, 103, OP_LOOP, 10, OP_COMMAND0, side, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, OP_LOOP,    \
        10, OP_COMMAND0, side, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, OP_LOOP, 10, OP_COMMAND0, side,    \
        OP_WAIT, 1, OP_LOOP_END, OP_WAIT, 30, OP_COMMAND0, 303, OP_COMMAND0, 201, OP_WAIT, 1, OP_LOOP, 5,    \
        OP_LOOP, 15, OP_COMMAND0, 302, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 302, OP_COMMAND0, 201, OP_WAIT, \
        1, OP_LOOP_END, OP_WAIT, 30, OP_END

constexpr ScriptWord kForm3MarchLeft[] = {SAKU_MARCH(102)};
constexpr ScriptWord kForm3MarchRight[] = {SAKU_MARCH(101)};
#undef SAKU_MARCH

// Phase 0 eases for 60 frames to (320, 30), then repeats chase, march left, chase, march right
// without end. Each chase is six rounds of 100 chase frames, an alarm, 30 more frames and a
// pillar, followed by 100 chase frames.
constexpr ScriptWord kForm3Phase0[] = {OP_LOOP,     60,          OP_COMMAND0, 100,
                                       OP_WAIT,     1,           OP_LOOP_END,                   //
                                       OP_LOOP,     0,                                          //
                                       OP_CALL,     kForm3Chase, OP_CALL,     kForm3MarchLeft,  //
                                       OP_CALL,     kForm3Chase, OP_CALL,     kForm3MarchRight, //
                                       OP_LOOP_END, OP_END};

// A drag spends 30 frames moving toward one side, makes three alarms 10 frames apart, waits 40
// frames, drops a tracking pillar, waits 5 frames, and then steers after the player for 380
// frames.
#define SAKU_DRAG(side)                                                                                      \
    OP_LOOP, 30, OP_COMMAND0, side, OP_WAIT, 1, OP_LOOP_END, OP_COMMAND0, 103, OP_WAIT, 10, OP_COMMAND0,     \
        103, OP_WAIT, 10, OP_COMMAND0, 103, OP_WAIT, 40, OP_COMMAND0, 403, OP_WAIT, 5, OP_LOOP, 380,         \
        OP_COMMAND0, 402, OP_WAIT, 1, OP_LOOP_END

// Phase 1 waits 80 frames, then drags from the left and from the right in turn.
constexpr ScriptWord kForm3Phase1[] = {OP_WAIT,        80,          OP_LOOP, 0, SAKU_DRAG(102),
                                       SAKU_DRAG(101), OP_LOOP_END, OP_END};
#undef SAKU_DRAG

} // namespace

namespace {

// Without a player the form's own x becomes the target, so the chase steps still have one.
float PlayerX(const CGameObj& self) {
    const CGameObj* p = Player();
    return p ? p->fX : self.fX;
}

// Ten pairs of dust at a falling pillar (one of them mirrored), each particle
// with its own draws.
void PillarDust(float x, float y, int sequence, int pairs, int fadeSpread, int scaleBase) {
    // Each pair is two particles on mirrored sides: x within 19 of the pillar, y 360 to 479 below
    // fY, outward speed 1.0 to 5.9 and upward speed 2.0 to 5.9. With scaleBase 10 the scales run
    // from 1.0 to 2.0.
    for (int i = 0; i < pairs; ++i) {
        for (int side : {1, -1}) {
            const float px = x + static_cast<float>(side * Below(20));
            const float py = y + 360.0f + static_cast<float>(Below(120));
            const float vx = static_cast<float>(side * (Below(50) + 10)) * 0.1f;
            const float vy = -static_cast<float>(Below(40) + 20) * 0.1f;
            const int fade = 15 + Below(fadeSpread);
            const float scale = static_cast<float>(Below(11) + scaleBase) * 0.1f;
            AddEffect(new CParticle(px, py, vx, vy, sequence, fade, scale, -0.05f, 0.98f, true, 5));
        }
    }
}

// The sparkle along a pillar, drawn at every effect level, shown at 2.
void PillarSparkle(const CGameObj& pillar, int width, int red, int green, int blue, bool angleBelow) {
    // A random point along the pillar's length, offset up to 30 pixels each way; angleBelow picks
    // which generator call gives the particle's angle.
    const float d = static_cast<float>(Below(width));
    const int p = Below(60), q = Below(60), k = Below(10);
    const int r = angleBelow ? Below(65536) : static_cast<int>(Next() & 0xFFFF);
    if (TheApp().nEffectLevel < 2) return;
    AddEffect(new CSpinParticle(pillar.fX + CosAngle(pillar.nAngle) * d + static_cast<float>(p - 30),
                                pillar.fY + SinAngle(pillar.nAngle) * d + static_cast<float>(q - 30), 0.0f,
                                -4.0f, 203, 20, 2.0f + static_cast<float>(k) * 0.1f, 0.0f, 1.0f, r, 0, true,
                                2, red, green, blue));
}

} // namespace

// The dying rise uses a step of 0.125, half of form 1's.
CBossSakuForm3::CBossSakuForm3(float x, float y)
    : CSakuForm(x, y, ThreePhaseSetup(2200, 1000, 0, GROUP_ENEMY, kForm3Phase0, kForm3Phase1, nullptr),
                0.125f) {}

void CBossSakuForm3::Update() {
    // The bob adds 500 a frame, one cycle about every 131 frames, and cos × 0.3 per frame moves y
    // about 6 pixels either way. It stops while dying so the rise stays as set.
    if (nPhase != kDyingPhase) {
        fBobPhase += 500.0f;
        fY += CosAngle(static_cast<int>(fBobPhase)) * 0.3f;
    }
    CBossForm::Update();
}

bool CBossSakuForm3::Command(int id, int, int) {
    App& app = TheApp();
    // The bounds sit 10 pixels inside the field.
    const float l = static_cast<float>(app.nFieldLeft + 10), r = static_cast<float>(app.nFieldRight - 10);
    switch (id) {
    case -1:
        Kill();
        break;
    case 0:
    case 1:
        // Phase starts go to CBossForm and return its result.
        return CBossForm::Command(id, 0, 0);
    case 100:
        fX += (320.0f - fX) * 0.04f;
        fY += (30.0f - fY) * 0.04f;
        fVelX = 0.0f;
        break;
    case 101:
        // Closes 1/15 of the gap to y 30 and to x 20 inside the right edge; over 10 frames
        // (14/15)^10 ≈ 0.5 of the gap remains, so the form covers about half the way.
        fX += (static_cast<float>(app.nFieldRight - 20) - fX) / 15.0f;
        fY += (30.0f - fY) / 15.0f;
        fVelX = 0.0f;
        break;
    case 102:
        fX += (static_cast<float>(app.nFieldLeft + 20) - fX) / 15.0f;
        fY += (30.0f - fY) / 15.0f;
        fVelX = 0.0f;
        break;
    case 103:
        Play(kSoundAlarm);
        AlarmRing(app.objManager.FindHandle(this), 30, -0.2f, 1365);
        break;
    case 200: {
        const float px = PlayerX(*this);
        // The speed gains 0.1 toward the player, plus a 0.1 nudge to x, and is capped at 4. At the
        // bounds the form bounces back with 95% of its speed. When x equals the player's x the
        // form turns left.
        if (fX < px) {
            fVelX += 0.1f;
            fX += 0.1f;
            if (fVelX > 4.0f) fVelX = 4.0f;
        } else {
            fVelX -= 0.1f;
            fX -= 0.1f;
            if (fVelX < -4.0f) fVelX = -4.0f;
        }
        fX += fVelX;
        if (fX < l) {
            fX = l;
            if (fVelX < 0) fVelX *= -0.95f;
        } else if (fX >= r) {
            fX = r;
            if (fVelX > 0) fVelX *= -0.95f;
        }
        break;
    }
    case 201:
        app.objManager.AddObject(new CSakuPillar(fX), GROUP_ENEMY);
        Play(kSoundKatana);
        break;
    case 301:
        fVelX *= 0.9f;
        break;
    case 302:
        fX += fVelX;
        if (fX < l)
            fX = l;
        else if (fX >= r)
            fX = r;
        break;
    case 303:
        // Sets a fixed march speed toward the player; 302 then moves by it, clamping at the bounds
        // without reversing.
        fVelX = fX < PlayerX(*this) ? 3.75f : -3.75f;
        break;
    case 402: {
        const float px = PlayerX(*this);
        // The target speed grows with distance: 200 pixels away gives 1.4 + 1.0 = 2.4 toward the
        // player, and the velocity closes 10% of the gap to it each frame.
        float s = std::abs(fX - px) * 0.005f + 1.4f;
        if (fX > px) s = -s;
        fVelX += (s - fVelX) * 0.1f;
        fX += fVelX;
        if (fX < l)
            fX = l;
        else if (fX >= r)
            fX = r;
        break;
    }
    case 403:
        // The pillar follows this form, and the velocity restarts at 0 for the drag.
        app.objManager.AddObject(new CSakuTrackingPillar(app.objManager.FindHandle(this), 380), GROUP_ENEMY);
        Play(kSoundKatana);
        fVelX = 0.0f;
        break;
    default:
        break;
    }
    return true;
}

// ============================== the pillars ==============================

void CSakuPillarBase::Draw() {
    TheApp().spriteManager.DrawSpriteRotatedScaled(23, nDrawFrame, 0, fX, fY, nAngle, fScaleX, fScaleY, false,
                                                   (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu);
}

void CSakuPillarBase::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) CBossForm::HitSparks(other.fX, other.fY, 163);
}

void CSakuPillarBase::Erase() {
    BulletErase(*this);
}

// From 255, a step of 15 kills the pillar on the 18th frame and a step of 8 on the 32nd.
void CSakuPillarBase::FadeOut(int step) {
    nAlpha -= step;
    if (nAlpha < 0) {
        nAlpha = 0;
        Kill();
    }
}

void CSakuPillarBase::EndFrame(int red, int green, int blue, bool bAngleBelow) {
    // Sparkles only while falling or standing, but the circles follow the pillar every frame.
    if (nState == 0 || nState == 1) PillarSparkle(*this, nWidth, red, green, blue, bAngleBelow);
    UpdateHitCirclesFrom(localCircles);
    Collide();
}

void CSakuPillarBase::Vanish() {
    // Repeat calls do nothing once the pillar is fading.
    if (nState == 2) return;
    nState = 2;
    bCollide = false;
}

CSakuPillar::CSakuPillar(float x) : CSakuPillarBase(3) {
    fX = x;
    fY = -480.0f;
    // A quarter turn points the sprite's x axis along the vertical, so the beam circles run down
    // the pillar.
    nAngle = 16384;
    fScaleX = fScaleY = 1.0f;
    nSeq = 23;
    nFrame = 0;
    bCollide = true;
    ElementSize(23, nWidth, nHeight);
    localCircles = MakeBeamCircles(nWidth, nHeight);
}

void CSakuPillar::Update() {
    // nCounter rises at the top of every frame, whatever the state.
    ++nCounter;
    switch (nState) {
    case 0:
        // Falls 120 a frame, so four frames take it from -480 to 0, and then it stands.
        fY += 120.0f;
        if (nCounter == 4) {
            nCounter = 0;
            nState = 1;
        }
        PillarDust(fX, fY, 166, 10, 12, 10);
        break;
    case 1:
        // Together with the increment at the top this adds two per standing frame, so a limit of
        // 18 ends standing after 10 frames.
        ++nCounter;
        if (nCounter > nStandLimit) {
            nState = 2;
            bCollide = false;
        }
        break;
    default:
        FadeOut(15);
        break;
    }
    EndFrame(170, 140, 40, false);
}

CSakuTrackingPillar::CSakuTrackingPillar(const CHandle<CObj>& owner, int duration)
    : CSakuPillarBase(2), hOwner(owner), nDuration(duration) {
    fX = 0.0f;
    fY = -480.0f;
    nAngle = 16384;
    fScaleX = fScaleY = 1.0f;
    nSeq = 23;
    nFrame = 0;
    bCollide = true;
    // With no live owner the pillar starts without collision or a handle, and its first Update
    // sets it fading.
    if (const CGameObj* o = Owner()) {
        fX = o->fX;
    } else {
        hOwner.Release();
        bCollide = false;
    }
    ElementSize(23, nWidth, nHeight);
    localCircles = MakeBeamCircles(nWidth, nHeight);
}

CSakuTrackingPillar::~CSakuTrackingPillar() {
    hOwner.Release();
}

CGameObj* CSakuTrackingPillar::Owner() const {
    return LiveObject(hOwner);
}

void CSakuTrackingPillar::Kill() {
    hOwner.Release();
    CGameObj::Kill();
}

void CSakuTrackingPillar::Update() {
    // Keeps to the owner's x every frame; losing the owner starts the fade.
    if (const CGameObj* o = Owner())
        fX = o->fX;
    else
        Vanish();
    ++nCounter;
    switch (nState) {
    case 0:
        fY += 120.0f;
        if (nCounter == 4) {
            nCounter = 0;
            nState = 1;
        }
        PillarDust(fX, fY, 166, 10, 5, 10);
        // A second, smaller set of dust in sequence 167, with scales from 1.5 to 2.5.
        PillarDust(fX, fY, 167, 3, 5, 15);
        break;
    case 1:
        // While standing, its y is held 30 above the owner's y.
        if (const CGameObj* o = Owner()) fY = o->fY - 30.0f;
        ++nCounter;
        // Counting two a frame again, a duration of 380 ends standing after 191 frames.
        if (nCounter > nDuration) {
            nState = 2;
            bCollide = false;
        }
        break;
    default:
        // Keeps following the owner's y while it fades.
        if (const CGameObj* o = Owner()) fY = o->fY - 30.0f;
        FadeOut(8);
        break;
    }
    EndFrame(40, 110, 170, true);
}
