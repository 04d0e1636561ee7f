/*
 * Plays sumire's fight: a character whose every state runs a motion script, two forms driven by
 * endless phase scripts, and the objects those forms fire. Scripts send numbered commands; the
 * phase scripts' ids of 200 and up become volleys, which form 1 turns into rows of falling blocks
 * and form 2 into rings of blades around the player, while lower ids go to CBossForm::Command.
 * Each blade then runs its own script whose commands 100 to 103 fade it in while its ring closes,
 * turn it solid, spin it and fade it out. Blocks and blades answer player shots with sparks
 * instead of damage.
 */
#include "game/bosses/sumire/sumire.h"

#include "game/bosses/common/laser.h"

#include "engine/core/angle.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/framework/sprite_def.h"
#include "game/play/boss_decor.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"

namespace {

constexpr int kBlockSeq = 8;
constexpr int kGhostBladeSeq = 11;
constexpr int kSolidBladeSeq = 12;
// The draw layer shared by blocks and blades.
constexpr int kBlockLayer = 3;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Every random draw here goes through g_pApp->random, so the fight follows the seed set in
// App::Run.
int Below(int n) {
    return static_cast<int>(g_pApp->random.NextBelow(static_cast<std::uint32_t>(n)));
}

// Keeps the low 16 bits, the range all angles in this file use.
int RandomAngle() {
    return static_cast<int>(g_pApp->random.Next() & 0xFFFFu);
}

// One spin particle of sequence 170 on the effect group; each Vanish below places seven of them.
void Spark(float x, float y, float vx, float vy) {
    g_pApp->objManager.AddObject(new CSpinParticle(x, y, vx, vy, 170, 42, 1.0f, -0.025f, 1.0f, RandomAngle(),
                                                   4096, true, 5, 255, 255, 255),
                                 GROUP_EFFECT);
}

// Leaves both sizes 0 when the element is missing, so the off-field checks and the Vanish spacing
// then work from zero.
void ElementSize(int seq, std::int32_t& width, std::int32_t& height) {
    const CSpriteElement* e = GetSpriteElement(seq, 0);
    width = e ? e->nWidth : 0;
    height = e ? e->nHeight : 0;
}

// Blade scripts: A turns steadily, B in three quick jerks.
constexpr ScriptWord kBladeScriptA[] = {
    OP_LOOP, 120,     OP_COMMAND0, 100,         OP_WAIT, 1,       OP_LOOP_END, OP_COMMAND0, 101,     OP_WAIT,
    60,      OP_LOOP, 180,         OP_COMMAND0, 102,     OP_WAIT, 1,           OP_LOOP_END, OP_WAIT, 10,
    OP_LOOP, 30,      OP_COMMAND0, 103,         OP_WAIT, 1,       OP_LOOP_END, OP_END,
};
// Both scripts give 120 frames of command 100 (ghost, closing in), then 101 and 60 still frames; A
// then spins 180 frames in a row, B in three bursts of 10 frames with 30-frame pauses. Both end on
// 30 frames of command 103, though at 10 alpha a frame from 255 the blade is killed on the 26th.
constexpr ScriptWord kBladeScriptB[] = {
    OP_LOOP,     120,         OP_COMMAND0, 100,         OP_WAIT,     1,           OP_LOOP_END, OP_COMMAND0,
    101,         OP_WAIT,     60,          OP_LOOP,     10,          OP_COMMAND0, 102,         OP_WAIT,
    1,           OP_LOOP_END, OP_WAIT,     30,          OP_LOOP,     10,          OP_COMMAND0, 102,
    OP_WAIT,     1,           OP_LOOP_END, OP_WAIT,     30,          OP_LOOP,     10,          OP_COMMAND0,
    102,         OP_WAIT,     1,           OP_LOOP_END, OP_WAIT,     10,          OP_LOOP,     30,
    OP_COMMAND0, 103,         OP_WAIT,     1,           OP_LOOP_END, OP_END,
};

// The character's motion scripts.
constexpr ScriptWord kIdleScript[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// 120 frames of command 12 ease her toward (320, 160); command 16 then returns her to idle kind 1.
constexpr ScriptWord kEnterScript[] = {OP_LOOP, 120,         OP_COMMAND0, 12, OP_WAIT,
                                       1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
// Command 2 makes her circle if she has none; after the loop of count 0 sending 102 each frame,
// commands 10 and 16 return her to idle.
constexpr ScriptWord kForm1Script[] = {
    OP_COMMAND0, 100, OP_WAIT,     120,         OP_COMMAND0, 1,           OP_COMMAND0, 2,
    OP_COMMAND0, 11,  OP_COMMAND0, 101,         OP_LOOP,     0,           OP_COMMAND0, 102,
    OP_WAIT,     1,   OP_LOOP_END, OP_COMMAND0, 10,          OP_COMMAND0, 16,          OP_END};
// Same as form 1 plus commands 3 and 4, which vanish the aura and the circle before she returns to
// idle.
constexpr ScriptWord kForm2Script[] = {
    OP_COMMAND0, 100,         OP_WAIT,     120,         OP_COMMAND0, 1,           OP_COMMAND0,
    2,           OP_COMMAND0, 11,          OP_COMMAND0, 101,         OP_LOOP,     0,
    OP_COMMAND0, 102,         OP_WAIT,     1,           OP_LOOP_END, OP_COMMAND0, 3,
    OP_COMMAND0, 4,           OP_COMMAND0, 10,          OP_COMMAND0, 16,          OP_END};
// Command 18 each frame accelerates her upward and kills her once she is 100 pixels above the
// field.
constexpr ScriptWord kFlyScript[] = {OP_LOOP, 0, OP_COMMAND0, 18, OP_WAIT, 1, OP_LOOP_END, OP_END};
// 600 frames at 0.25 pixels each lower her by 150, from y -22 to 128.
constexpr ScriptWord kDescendScript[] = {OP_LOOP, 600,         OP_COMMAND0, 13, OP_WAIT,
                                         1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
// 120 frames at 0.25 pixels each raise her by 30.
constexpr ScriptWord kRiseScript[] = {OP_LOOP, 120,         OP_COMMAND0, 19, OP_WAIT,
                                      1,       OP_LOOP_END, OP_COMMAND0, 16, OP_END};
// 200 frames easing toward (455, 225), the pose sequence via command 20, then 60 frames of command
// 15 that lower her by 60 pixels and bring nShadowOffset from 60 to 0.
constexpr ScriptWord kSettleScript[] = {
    OP_LOOP,     200, OP_COMMAND0, 14, OP_WAIT,     1,           OP_LOOP_END, OP_COMMAND0, 20, OP_LOOP, 60,
    OP_COMMAND0, 15,  OP_WAIT,     1,  OP_LOOP_END, OP_COMMAND0, 16,          OP_END};
constexpr ScriptWord kFadeScript[] = {OP_LOOP, 0, OP_COMMAND0, 17, OP_WAIT, 1, OP_LOOP_END, OP_END};

// The forms' moves: to the top centre, to a random point (50 steps each).
constexpr ScriptWord kMoveTop[] = {OP_COMMAND0, 100,     OP_LOOP, 50,          OP_COMMAND0,
                                   102,         OP_WAIT, 1,       OP_LOOP_END, OP_END};
// Command 101 picks the random target that the 50 frames of command 102 move toward.
constexpr ScriptWord kMove[] = {OP_COMMAND0, 101,     OP_LOOP, 50,          OP_COMMAND0,
                                102,         OP_WAIT, 1,       OP_LOOP_END, OP_END};

// After reaching the top centre and 80 frames, the loop alternates a left volley (202) and a right
// volley (203), each followed by three moves 10 frames apart.
constexpr ScriptWord kBlocksPhase0[] = {
    OP_CALL, kMoveTop, OP_WAIT, 80,      OP_LOOP, 0,           OP_COMMAND0, 202,   OP_LOOP,
    3,       OP_CALL,  kMove,   OP_WAIT, 10,      OP_LOOP_END, OP_COMMAND0, 203,   OP_LOOP,
    3,       OP_CALL,  kMove,   OP_WAIT, 10,      OP_LOOP_END, OP_LOOP_END, OP_END};
constexpr ScriptWord kBlocksPhase1[] = {OP_WAIT,     20,          OP_LOOP, 0,           OP_COMMAND0, 212,
                                        OP_LOOP,     2,           OP_CALL, kMove,       OP_WAIT,     10,
                                        OP_LOOP_END, OP_COMMAND0, 213,     OP_LOOP,     2,           OP_CALL,
                                        kMove,       OP_WAIT,     10,      OP_LOOP_END, OP_LOOP_END, OP_END};
// The last phase fires after every single move, with 25-frame waits, so volleys come faster than
// in the two earlier phases.
constexpr ScriptWord kBlocksPhase2[] = {OP_WAIT, 20,    OP_LOOP, 0,  OP_COMMAND0, 222,
                                        OP_CALL, kMove, OP_WAIT, 25, OP_COMMAND0, 223,
                                        OP_CALL, kMove, OP_WAIT, 25, OP_LOOP_END, OP_END};

// The ring phases differ only in their volley pair.
#define SUMIRE_RING_PHASE(first, second)                                                                     \
    {                                                                                                        \
        OP_CALL, kMoveTop, OP_WAIT, 80, OP_LOOP, 0, OP_COMMAND0, first, OP_LOOP, 3, OP_CALL, kMove, OP_WAIT, \
            40, OP_LOOP_END, OP_COMMAND0, second, OP_LOOP, 3, OP_CALL, kMove, OP_WAIT, 40, OP_LOOP_END,      \
            OP_LOOP_END, OP_END                                                                              \
    }
// Ring phases wait 40 frames after each move, giving a blade ring time to close before the next.
constexpr ScriptWord kRingPhase0[] = SUMIRE_RING_PHASE(202, 203);
constexpr ScriptWord kRingPhase1[] = SUMIRE_RING_PHASE(212, 213);
constexpr ScriptWord kRingPhase2[] = SUMIRE_RING_PHASE(222, 223);
#undef SUMIRE_RING_PHASE

BossFormSetup Form1Setup() {
    return ThreePhaseSetup(800, 450, 150, GROUP_ENEMY, kBlocksPhase0, kBlocksPhase1, kBlocksPhase2);
}

BossFormSetup Form2Setup() {
    return ThreePhaseSetup(1800, 1200, 600, GROUP_ENEMY, kRingPhase0, kRingPhase1, kRingPhase2);
}

constexpr int kVolleySound = 16; // "enemy_shoot1"

// Vanishes a live decoration and empties its handle.
void VanishHeld(CHandle<CObj>& handle) {
    // A handle to an object that is no longer valid is left as it is.
    if (CObj* obj = handle.Get(); obj && obj->bValid) {
        static_cast<CGameObj*>(obj)->Vanish();
        handle.Release();
    }
}

} // namespace

void SumireShieldSparks(const CGameObj& shot) {
    // Sequence 163 sparks at the shot's position, not at the block or blade it hit.
    CBossForm::HitSparks(shot.fX, shot.fY, 163);
}

// --- CSumireBlock ---

CSumireBlock::CSumireBlock(float x, float y, float vx, float vy) : fVX(vx), fVY(vy) {
    fX = x;
    fY = y;
    // A quarter of the 0 to 65535 angle range.
    nAngle = 16384; // the sprite lies across the field
    fScaleX = fScaleY = 1.0f;
    nSeq = kBlockSeq;
    nFrame = 0;
    bCollide = true;
    ElementSize(kBlockSeq, nElemWidth, nElemHeight);
}

void CSumireBlock::Update() {
    // Moving comes before the floor check, so a block killed this frame never collides.
    fX += fVX;
    fY += fVY;
    ++nAge;
    // Rows run off the sides and come back in: only the floor removes a block.
    if (fY >= static_cast<float>(g_pApp->nFieldBottom + nElemHeight)) {
        Kill();
        return;
    }
    if (bCollide) UpdateHitCircles();
    Collide();
}

void CSumireBlock::Draw() {
    const App& app = *g_pApp;
    // Rows that run off a side are not drawn until they come back near the field.
    if (!(static_cast<float>(app.nFieldLeft - nElemWidth) < fX &&
          fX < static_cast<float>(app.nFieldRight + nElemWidth)))
        return;
    // The spawn look is chosen from nAge, so a new block looks different over its first frames.
    DrawSpawnLook(*this, kBlockLayer, nAge);
}

void CSumireBlock::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SumireShieldSparks(other);
}

void CSumireBlock::Erase() {
    BulletErase(*this);
}

void CSumireBlock::Vanish() {
    // Integer division: a width of 90 gives sparks at fY + 10 up to fY + 70, and a width under 9
    // puts all seven at the centre; only vx jitters, by (Below(21) − 10) × 0.2.
    const int step = nElemWidth / 9;
    for (int i = 1; i <= 7; ++i) {
        const float vx = fVX + static_cast<float>(Below(21) - 10) * 0.2f;
        Spark(fX, fY + static_cast<float>(step * i), vx, fVY);
    }
    Kill();
}

// --- CSumireBlade ---

CSumireBlade::CSumireBlade(int kind, int orbitAngle, int targetRadius, int drawingAngle)
    : nOrbitAngle(orbitAngle), nTargetRadius(targetRadius) {
    // Starts far off the field and is placed around the player only by command 100; with no player
    // it stays here.
    fX = -300.0f;
    fY = -300.0f;
    nAngle = drawingAngle;
    fScaleX = fScaleY = 1.0f;
    nSeq = kGhostBladeSeq;
    nFrame = 0;
    bCollide = false;
    nKind = kind;
    // The qualified call runs this class's Command to pick the spin and script for the kind; the
    // element size below is measured from the ghost sequence and kept after the blade turns solid.
    CSumireBlade::Command(kind, 0, 0);
    ElementSize(kGhostBladeSeq, nElemWidth, nElemHeight);
}

bool CSumireBlade::Command(int id, int, int) {
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3: {
        // Kinds 0 and 1 (script A) turn slowly in opposite directions, kinds 2 and 3 (script B)
        // fast.
        static constexpr int kSpins[] = {278, -278, 1468, -1468};
        nSpin = kSpins[id];
        StartScript(id < 2 ? kBladeScriptA : kBladeScriptB);
        break;
    }
    case 100: {
        // Alpha climbs 2 a frame from 0 and stops at 128 after 64 frames; the radius moves 2.5% of
        // the gap to its target each frame, and truncation makes each step at least 1 while above
        // the target, so it lands on it exactly (480 toward 100: 470 on the first frame).
        if (nAlpha < 128) nAlpha += 2;
        nRadius = static_cast<int>(static_cast<float>(nRadius) +
                                   static_cast<float>(nTargetRadius - nRadius) * 0.025f);
        // Without a player there is nothing to circle: the blade stays put.
        if (const CGameObj* player = GetPlayerObj()) {
            fX = player->fX + CosAngle(nOrbitAngle) * static_cast<float>(nRadius);
            fY = player->fY + SinAngle(nOrbitAngle) * static_cast<float>(nRadius);
        }
        break;
    }
    case 101:
        // Only from here does the blade hurt: full alpha, solid sequence, collision on.
        nSeq = kSolidBladeSeq;
        nAlpha = 255;
        bCollide = true;
        break;
    case 102:
        nAngle += nSpin;
        break;
    case 103:
        // Collision is dropped on the first fading frame; the blade is killed when alpha goes
        // below 0.
        nAlpha -= 10;
        bCollide = false;
        if (nAlpha < 0) {
            nAlpha = 0;
            Kill();
        }
        break;
    case -1:
        Kill();
        break;
    default:
        break;
    }
    // Every id, known or not, reports handled.
    return true;
}

void CSumireBlade::Update() {
    ++nAge;
    RunScript();
    // A ghost blade neither updates its hit circles nor collides.
    if (bCollide) {
        UpdateHitCircles();
        Collide();
    }
}

void CSumireBlade::Draw() {
    // Alpha in the top byte over white, so nAlpha alone sets the blade's opacity.
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu;
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (nAge <= 29) {
        // The blade shrinks from 1.5 times its size toward 1 over its first 30 frames: age 15
        // draws at 1.25.
        const float s = 1.0f + static_cast<float>(30 - nAge) / 60.0f;
        nFrame =
            sprites.DrawSpriteRotatedScaled(nSeq, kBlockLayer, nFrame, fX, fY, nAngle, s, s, false, colour);
    } else {
        nFrame = sprites.DrawSpriteRotated(nSeq, kBlockLayer, nFrame, fX, fY, nAngle, false, colour);
    }
}

void CSumireBlade::OnHit(CGameObj& other) {
    if (other.nGroup == GROUP_PLAYER_SHOT) SumireShieldSparks(other);
}

void CSumireBlade::Erase() {
    BulletErase(*this);
}

void CSumireBlade::Vanish() {
    // The same spacing as a block's sparks, laid out along the drawing angle instead of down the
    // screen.
    const float d = static_cast<float>(nElemWidth / 9);
    for (int i = 1; i <= 7; ++i) {
        const float x = fX + CosAngle(nAngle) * d * static_cast<float>(i);
        const float y = fY + SinAngle(nAngle) * d * static_cast<float>(i);
        Spark(x, y, 0.0f, 0.0f);
    }
    Kill();
}

// --- CBossSumire ---

CBossSumire::CBossSumire() : CBoss(3) {
    nAuraSeq = 166;
    bAuraReplace = false;
    bCollide = false;
    // Starts idle so the stage sees its idle mode 1 right after create.
    CBossSumire::SetState(1);
}

CBossSumire::~CBossSumire() {
    hCircle.Release();
    hAura.Release();
    hForm.Release();
}

void CBossSumire::SetState(int kind) {
    switch (kind) {
    case 1:
        StartState(1, kIdleScript);
        break;
    case 2:
        StartState(2, kEnterScript);
        nSeq = 3;
        nFrame = 0;
        bCollide = true;
        // Enters from above the top edge at a random x from 170 up; the enter script then eases
        // her to (320, 160).
        fX = static_cast<float>(170 + Below(300));
        fY = -32.0f;
        nShadowOffset = 60;
        break;
    case 3:
    case 4:
        // She absorbs shots from now on even when the form cannot start.
        bCollide = true;
        // A form starts only from idle; otherwise the running state goes on unchanged.
        if (!IsIdle()) return;
        StartState(kind, kind == 3 ? kForm1Script : kForm2Script);
        nSeq = 3;
        nShadowOffset = 60;
        break;
    case 5:
        // Standing still reports mode 1, the idle mode the stage waits on.
        StartState(1, kIdleScript);
        nSeq = 3;
        nFrame = 0;
        bCollide = false;
        fX = 320.0f;
        fY = 140.0f;
        nShadowOffset = 60;
        break;
    case 6:
        StartState(6, kFlyScript);
        nSeq = 4;
        nFrame = 0;
        bCollide = false;
        // Command 18 accelerates from rest every time this state starts.
        fFlightVX = fFlightVY = 0.0f;
        nShadowOffset = 60;
        break;
    case 7:
        StartState(7, kDescendScript);
        nSeq = 4;
        bCollide = false;
        fX = 320.0f;
        fY = -22.0f;
        nShadowOffset = 60;
        break;
    case 8:
        StartState(8, kRiseScript);
        bCollide = false;
        nShadowOffset = 60;
        break;
    case 9:
        StartState(9, kSettleScript);
        bCollide = false;
        nShadowOffset = 60;
        break;
    case 10:
        // The pose also reports idle mode 1, drawn by DrawPose because nSeq is 6.
        StartState(1, kIdleScript);
        nSeq = 6;
        nFrame = 0;
        bCollide = false;
        fX = 455.0f;
        fY = 285.0f;
        break;
    case 11:
        StartState(11, kFadeScript);
        bCollide = false;
        // FadeOut, sent every frame by the fade script, starts from full opacity.
        nAlpha = 255;
        break;
    default:
        break;
    }
}

bool CBossSumire::Command(int id, int a, int b) {
    switch (id) {
    case 2: {
        CObj* circle = hCircle.Get();
        // A handle to a dead circle is emptied so a new one is made; a live circle is kept, so
        // repeated command 2 leaves one circle.
        if (circle && !circle->bValid) {
            hCircle.Release();
            circle = nullptr;
        }
        if (!circle) {
            // The circle gets a handle to her, found through the object manager.
            auto* made = new CBossCircle(0.0f, 0.0f, 4, g_pApp->objManager.FindHandle(this));
            g_pApp->objManager.AddObject(made, GROUP_EFFECT);
            hCircle = g_pApp->objManager.FindHandle(made);
        }
        return true;
    }
    case 3:
        VanishHeld(hAura);
        return true;
    case 4:
        VanishHeld(hCircle);
        return true;
    case 12:
        EaseToward(320.0f, 160.0f, 0.025f);
        return true;
    case 13:
        fY += 0.25f;
        return true;
    case 14:
        EaseToward(455.0f, 225.0f, 0.0222222f);
        return true;
    case 15:
        fY += 1.0f;
        --nShadowOffset;
        return true;
    case 16:
        SetState(1);
        return true;
    case 17:
        FadeOut();
        return true;
    case 18:
        // Worked numbers: vx reaches its -0.5 limit after 5 frames and vy its -3 limit after 15.
        fFlightVX -= 0.1f;
        if (fFlightVX < -0.5f) fFlightVX = -0.5f;
        fFlightVY -= 0.2f;
        if (fFlightVY < -3.0f) fFlightVY = -3.0f;
        fX += fFlightVX;
        fY += fFlightVY;
        if (fY < static_cast<float>(g_pApp->nFieldTop - 100)) {
            // Going back to idle before Kill lets the stage's getMode see mode 1 for this boss.
            SetState(1);
            Kill();
        }
        return true;
    case 19:
        fY -= 0.25f;
        return true;
    case 20:
        nSeq = 6;
        nFrame = 0;
        return true;
    default:
        return CBoss::Command(id, a, b);
    }
}

CGameObj* CBossSumire::MakeForm(float x, float y) {
    return FormOfModes3And4<CBossSumireForm1, CBossSumireForm2>(x, y);
}

CGameObj* CBossSumire::MakeTitle() {
    return TitleOfModes(3, 4, 14);
}

void CBossSumire::Draw() {
    // The pose is drawn whole by DrawPose, without the shadow below.
    if (nSeq == 6) {
        DrawPose(6, 1, nFrame);
        return;
    }
    CSpriteManager& sprites = g_pApp->spriteManager;
    // A black shadow at 0x50 alpha, squashed to 0.9 by 0.5, nShadowOffset pixels below her on
    // layer 1; she goes on layer 5 while flying (sequence 4), else layer 3.
    sprites.DrawSpriteScaled(nSeq, 1, nFrame, fX, fY + static_cast<float>(nShadowOffset), 0.9f, 0.5f, false,
                             0x50000000u);
    nFrame = sprites.DrawSprite(nSeq, nSeq == 4 ? 5 : 3, nFrame, fX, fY, false, kWhite);
}

// --- CBossSumireForm1 ---

CBossSumireForm1::CBossSumireForm1(float x, float y) : CBossForm(x, y, Form1Setup()) {}

void CBossSumireForm1::FireRow(int firstX, int stepX, float vx, float vy) {
    // Eight blocks start 200 pixels above the screen, stepX apart.
    for (int i = 0; i < 8; ++i)
        g_pApp->objManager.AddObject(
            new CSumireBlock(static_cast<float>(firstX + stepX * i), -200.0f, vx, vy), GROUP_ENEMY);
}

bool CBossSumireForm1::Command(int id, int a, int b) {
    App& app = *g_pApp;
    // Ids under 200 and any id not in the switch go to the form base.
    if (id < 200) return CBossForm::Command(id, a, b);
    switch (id) {
    case 202:
    case 212:
    case 222:
    case 203:
    case 213:
    case 223:
        break;
    default:
        return CBossForm::Command(id, a, b);
    }
    app.soundManager.RequestPlay(kVolleySound, true);
    // Volley ids ending in 2 start from the left; the tens digit picks the row: 213 is row 1 from
    // the right.
    const bool fromLeft = id % 10 == 2;
    const int row = (id - 200) / 10; // 0, 1, 2
    static constexpr int kSpread[] = {130, 120, 120};
    static constexpr int kStep[] = {140, 120, 110};
    static constexpr float kSpeedX[] = {1.0f, 1.5f, 0.0f};
    static constexpr float kSpeedY[] = {2.0f, 3.0f, 4.0f};
    // For 212: first = left + Below(120), step 120, vx -1.5, vy 3, so eight blocks span 840 pixels
    // from near the left edge, wider than the 640-pixel field, drifting left.
    const int first = fromLeft ? app.nFieldLeft + Below(kSpread[row]) : app.nFieldRight - Below(kSpread[row]);
    float speedX = kSpeedX[row];
    // Row 2's drift is 1.2 plus 0.1 times Below(15), drawn once so the row keeps its shape.
    if (row == 2) speedX = 1.2f + static_cast<float>(Below(15)) * 0.1f; // one draw for the whole row
    FireRow(first, fromLeft ? kStep[row] : -kStep[row], fromLeft ? -speedX : speedX, kSpeedY[row]);
    return true;
}

// --- CBossSumireForm2 ---

CBossSumireForm2::CBossSumireForm2(float x, float y) : CBossForm(x, y, Form2Setup()) {}

CBossSumireForm2::~CBossSumireForm2() = default;

bool CBossSumireForm2::Command(int id, int a, int b) {
    struct Ring {
        int id, kind, count, firstOrbit, orbitStep;
        int turnA, turnB; // drawing angle = orbit + turn; turnB 0: one blade an angle
        int targetRadius;
    };
    // 202 places 8 blades an eighth of the range apart from orbit 4096, each drawn at orbit −
    // 16384, closing to radius 100; 212 places 4 orbits a quarter apart from 8192, each with two
    // blades at orbit − 22876 and orbit − 6492, 8 blades in all closing to radius 60.
    static constexpr Ring kRings[] = {
        {202, 0, 8, 4096, 8192, -16384, 0, 100},     {203, 1, 8, -4096, -8192, 16384, 0, 100},
        {212, 2, 4, 8192, 16384, -22876, -6492, 60}, {213, 3, 4, -8192, -16384, 22876, 6492, 60},
        {222, 2, 4, 0, 16384, -22876, -6492, 60},    {223, 3, 4, 0, -16384, 22876, 6492, 60},
    };
    for (const Ring& r : kRings) {
        if (r.id != id) continue;
        // The sound is requested once per ring, not per blade.
        g_pApp->soundManager.RequestPlay(kVolleySound, true);
        for (int k = 0; k < r.count; ++k) {
            const int orbit = r.firstOrbit + r.orbitStep * k;
            g_pApp->objManager.AddObject(new CSumireBlade(r.kind, orbit, r.targetRadius, orbit + r.turnA),
                                         GROUP_ENEMY);
            if (r.turnB != 0)
                g_pApp->objManager.AddObject(new CSumireBlade(r.kind, orbit, r.targetRadius, orbit + r.turnB),
                                             GROUP_ENEMY);
        }
        return true;
    }
    // Ids not in the table go to the form base.
    return CBossForm::Command(id, a, b);
}
