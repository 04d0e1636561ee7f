// The extra enemy's first form and its bubbles.
#include "game/bosses/extra/extra.h"

#include "engine/core/angle.h"
#include "game/bosses/extra/extra_shared.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace extra_shared;

namespace {

// The first loop eases toward the form's spot for 60 frames through command 12; the second loop,
// with count 0, then asks for a small drift bubble on every frame, and PlaceDriftBubble drops any
// request that finds no room.
constexpr ScriptWord kForm1Phase0[] = {OP_LOOP, 60, OP_COMMAND0, 12,  OP_WAIT, 1, OP_LOOP_END,
                                       OP_LOOP, 0,  OP_COMMAND0, 101, OP_WAIT, 1, OP_LOOP_END};
// Same approach as phase 0, but the second loop asks for a large bubble (command 201) only every
// two frames, because each pass holds two one-frame waits.
constexpr ScriptWord kForm1Phase2[] = {OP_LOOP,     60,  OP_COMMAND0, 12, OP_WAIT, 1, OP_LOOP_END, OP_LOOP, 0,
                                       OP_COMMAND0, 201, OP_WAIT,     1,  OP_WAIT, 1, OP_LOOP_END};
// After the approach, each pass of the inner loop fires six stream bubbles one frame apart, in the
// size order 301, 303, 304, 302, 303, 304. That gives 150 bubbles over 150 frames, followed by a
// 100-frame pause.
constexpr ScriptWord kForm1Phase4[] = {
    OP_LOOP, 60,      OP_COMMAND0, 12,          OP_WAIT, 1,       OP_LOOP_END, OP_LOOP,
    0,       OP_LOOP, 25,          OP_COMMAND0, 301,     OP_WAIT, 1,           OP_COMMAND0,
    303,     OP_WAIT, 1,           OP_COMMAND0, 304,     OP_WAIT, 1,           OP_COMMAND0,
    302,     OP_WAIT, 1,           OP_COMMAND0, 303,     OP_WAIT, 1,           OP_COMMAND0,
    304,     OP_WAIT, 1,           OP_LOOP_END, OP_WAIT, 100,     OP_LOOP_END};

// One wobble step of a bubble after its move.
void WobbleStep(CGameObj& bubble, float& wobble, std::int32_t& angle, float scale) {
    // Wobble decays by 5% a frame and snaps to zero below 0.02, so a jolt dies out instead of
    // lingering at tiny values.
    wobble *= 0.95f;
    if (wobble < 0.02f) wobble = 0.0f;
    // A calm bubble advances its angle by 6000 a frame; at the spawn wobble of 3.3 it advances
    // only 1050, so a strong wobble is slow and a weak one is fast.
    angle += static_cast<int>((4.0f - wobble) * 1500.0f);
    bubble.fScaleX = scale + scale * 0.05f * SinAngle(angle) * wobble;
    // The half-turn offset puts Y opposite X, so one axis stretches while the other squashes. With
    // wobble 2 each axis swings by plus or minus 10% of the scale.
    bubble.fScaleY = scale + scale * 0.05f * SinAngle(angle + 32768) * wobble;
}

// This is the state both bubble kinds share: a position, the same sequence and frame 0, and
// hit-circle collision.
void SetUpBubble(CGameObj& bubble, float x, float y) {
    bubble.fX = x;
    bubble.fY = y;
    bubble.nSeq = 146;
    bubble.nFrame = 0;
    bubble.nAngle = 0;
    bubble.bCollide = true;
    bubble.nHitKind = HITKIND_CIRCLES;
    bubble.nClass = 1000; // player shots fly through
}

void BubbleHit(CGameObj& bubble, CGameObj& other, float& wobble) {
    // Each hit adds 0.1, capped at 2.0. A hit while the spawn wobble of 3.3 is still above 2
    // therefore lowers it to 2.
    wobble = std::min(wobble + 0.1f, 2.0f);
    BulletOnHit(bubble, other);
}

BossFormSetup Form1Setup() {
    BossFormSetup s;
    // The two thresholds with a stride of 2 give phases 0, 2 and 4, which line up with the three
    // scripts in order.
    s.nHP = 3800;
    // Phases 0, 2 and 4, one step a hit; 5 while dying.
    s.nThreshold1 = 2600;
    s.nThreshold2 = 1400;
    s.nPhaseStride = 2;
    s.bOnePhasePerHit = true;
    s.nDyingPhase = 5;
    s.deathGroups = {GROUP_ENEMY, -1};
    s.phaseGroups = {GROUP_ENEMY, -1};
    s.scripts = {kForm1Phase0, kForm1Phase2, kForm1Phase4};
    s.fRadius = 14.0f;
    return s;
}

} // namespace

// ===== Bubbles =====

CDriftBubble::CDriftBubble(float x, float y, float targetX, float targetY, float fallSpeed, float radius)
    : fRadius(radius), fTargetX(targetX), fTargetY(targetY), fTargetScale(radius * 2.0f / 128.0f),
      fFallSpeed(fallSpeed) {
    // fTargetScale is radius*2/128, so a radius of 64 gives 1.0. The scale starts at 0.2 whatever
    // the radius and grows toward the target later in Update.
    SetUpBubble(*this, x, y);
    fScaleX = fScaleY = fScale;
}

void CDriftBubble::Update() {
    // The target sinks too, so a bubble that has arrived keeps drifting down with its spot.
    fTargetY += fFallSpeed;
    ++nAge;
    fX += (fTargetX - fX) / 15.0f;
    // Y falls by the fall speed plus 1/15 of the gap left after that fall. With fY 0, target 100
    // and fall 2, the target becomes 102 and fY becomes 2 + 100/15, about 8.67.
    fY = fY + fFallSpeed + (fTargetY - (fY + fFallSpeed)) * 0.06666666666666667f;
    // At age 30 the bubble is jolted into its wobble, then grows 5% of the way to its target scale
    // each frame from age 31 through 80.
    if (nAge == 30) fWobble = 3.3f;
    if (nAge >= 31 && nAge <= 80) fScale += (fTargetScale - fScale) * 0.05f;
    WobbleStep(*this, fWobble, nWobbleAngle, fScale);
    // The bubble is removed only once it lies wholly below the field bottom plus a 30-pixel
    // margin.
    if (fY >= static_cast<float>(g_pApp->nFieldBottom) + fRadius + 30.0f) {
        Kill();
        return;
    }
    UpdateHitCircles();
    Collide();
}

void CDriftBubble::Draw() {
    g_pApp->spriteManager.DrawSpriteScaled(146, 2, 0, fX, fY, fScaleX, fScaleY, false, 0xffffffff);
}

void CDriftBubble::OnHit(CGameObj& other) {
    BubbleHit(*this, other, fWobble);
}

void CDriftBubble::Erase() {
    // Erasing shows the same burst as vanishing.
    Vanish();
}

void CDriftBubble::Vanish() {
    // The particle keeps the bubble's fall speed, so it goes on sinking.
    AddEffect(new CSpinParticle(fX, fY, 0.0f, fFallSpeed, 170, 42, fScale * 4.0f, -(0.1f * fScale), 1.0f,
                                RandomAngle(), 1365, true, 5, 255, 255, 255));
    Kill();
}

CStreamBubble::CStreamBubble(float x, float y, float targetScale, int angle, float speed, int layer)
    : fTargetScale(targetScale), fVX(CosAngle(angle) * speed), fVY(SinAngle(angle) * speed), nLayer(layer) {
    SetUpBubble(*this, x, y);
    fScaleX = fScaleY = fScale;
}

void CStreamBubble::Update() {
    fX += fVX;
    fY += fVY;
    ++nAge;
    const App& app = *g_pApp;
    // The bubble may fly 150 pixels past any field edge before it is removed.
    if (!(fX >= static_cast<float>(app.nFieldLeft - 150) && fX < static_cast<float>(app.nFieldRight + 150) &&
          fY >= static_cast<float>(app.nFieldTop - 150) && fY < static_cast<float>(app.nFieldBottom + 150))) {
        Kill();
        return;
    }
    // The bubble grows toward its target scale only during its first 60 frames.
    if (nAge < 61) fScale += (fTargetScale - fScale) * 0.05f;
    WobbleStep(*this, fWobble, nWobbleAngle, fScale);
    UpdateHitCircles();
    Collide();
}

void CStreamBubble::Draw() {
    g_pApp->spriteManager.DrawSpriteScaled(146, nLayer, 0, fX, fY, fScaleX, fScaleY, false, 0xffffffff);
}

void CStreamBubble::OnHit(CGameObj& other) {
    BubbleHit(*this, other, fWobble);
}

void CStreamBubble::Erase() {
    Vanish();
}

void CStreamBubble::Vanish() {
    AddEffect(new CSpinParticle(fX, fY, fVX, fVY, 170, 42, fScale * 4.0f, -(0.1f * fScale), 1.0f,
                                RandomAngle(), 1365, true, 5, 255, 255, 255));
    Kill();
}

// ===== CBossExtraForm1 =====

CBossExtraForm1::CBossExtraForm1(float x, float y) : CBossForm(x, y, Form1Setup()) {}

bool CBossExtraForm1::Command(int id, int, int) {
    switch (id) {
    case -1:
    case 0:
    case 1:
    case 2:
        // Ids -1 to 2 go to the base with both arguments zeroed. Every other id returns true,
        // including ids this switch does not know.
        return CBossForm::Command(id, 0, 0);
    case 12:
        // Each frame closes 4% of the gap to (320, 100); after the scripts' 60 frames about
        // 0.96^60, or roughly 9%, of the starting gap is left.
        fX += (320.0f - fX) * 0.04f;
        fY += (100.0f - fY) * 0.04f;
        break;
    case 101:
    case 201:
        PlaceDriftBubble(id == 201);
        break;
    case 301:
    case 302:
    case 303:
    case 304:
        FireStreamBubble(id);
        break;
    default:
        break;
    }
    return true;
}

void CBossExtraForm1::PlaceDriftBubble(bool bLarge) {
    // The candidate spot is x 80 plus R(480) and y R(300) minus 80.
    const float px = static_cast<float>(80 + R(480));
    const float py = static_cast<float>(R(300) - 80);
    int m = std::numeric_limits<int>::max();
    for (const CHandle<CObj>& h : bubbles) {
        // The cast holds because only this function adds handles to the list, and AfterScript
        // drops the ones that are gone.
        const auto* b = static_cast<const CDriftBubble*>(h.Get());
        const float dx = px - b->fTargetX;
        const float dy = py - b->fTargetY;
        // m is the gap from the spot to the nearest neighbour's edge, measured at that neighbour's
        // sinking target, not at where it is drawn. It goes negative when the spot falls inside a
        // neighbour.
        m = std::min(m, static_cast<int>(std::sqrt(dx * dx + dy * dy) - b->fRadius));
    }
    // With no bubbles in the list, m stays at the int maximum and is capped to 160.
    if (m > 160) m = 160;
    if (m <= 40) return;
    const float radius =
        bLarge ? static_cast<float>(m - 20) : static_cast<float>(20 + R(static_cast<unsigned>(m - 40)));
    // The bubble starts at the form and glides out to its spot. Large ones sink at 2.5 a frame
    // instead of 2.
    auto* bubble = new CDriftBubble(fX, fY, px, py, bLarge ? 2.5f : 2.0f, radius);
    g_pApp->objManager.AddObject(bubble, GROUP_ENEMY);
    bubbles.push_back(g_pApp->objManager.FindHandle(bubble));
    Sound(31);
}

void CBossExtraForm1::FireStreamBubble(int id) {
    float scale = 0.0f, speed = 0.0f;
    int layer = 2;
    switch (id) {
    case 301:
        // The ids go from biggest and fastest (301, scale 0.55 to 0.84, speed 2.8 to 3.7) down to
        // smallest and slowest (304, on layer 5).
        scale = 0.55f + static_cast<float>(R(30)) * 0.01f;
        speed = 2.8f + static_cast<float>(R(10)) * 0.1f;
        layer = 2;
        break;
    case 302:
        scale = 0.45f + static_cast<float>(R(20)) * 0.01f;
        speed = 2.8f + static_cast<float>(R(10)) * 0.1f;
        layer = 2;
        break;
    case 303:
        scale = 0.30f + static_cast<float>(R(25)) * 0.01f;
        speed = 2.4f + static_cast<float>(R(10)) * 0.1f;
        layer = 3;
        break;
    default:
        scale = 0.15f + static_cast<float>(R(20)) * 0.01f;
        speed = 2.0f + static_cast<float>(R(10)) * 0.1f;
        layer = 5;
        break;
    }
    g_pApp->objManager.AddObject(new CStreamBubble(fX, fY, scale, nStreamAngle, speed, layer), GROUP_ENEMY);
    // Only the low 16 bits count; keeping just those stops the sum from
    // overflowing in a long phase (int() already drops the .93359375).
    nStreamAngle = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(nStreamAngle) + static_cast<std::uint32_t>(R(1000)) + 29398u) & 0xffffu);
    Sound(31);
}

void CBossExtraForm1::Kill() {
    // Removed before its death (replaced, or its script ended): the gauge goes too.
    DropGauge();
    CBossForm::Kill();
}

void CBossExtraForm1::AfterScript() {
    // Removing the handles that are null or invalid keeps the list in oldest-first order and
    // leaves only live bubbles for PlaceDriftBubble's distance check.
    std::erase_if(bubbles, [](const CHandle<CObj>& h) { return !h.Get() || !h->bValid; });
}
