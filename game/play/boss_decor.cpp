/*
 * Implements boss-fight decorations as game objects: a particle aura around a followed object,
 * turning circles, an attack title built letter by letter from a layout table, and a life gauge.
 * Followers hold a handle to another object and re-read its position each update through Followed.
 * Once that object is gone or invalid, they drop the handle and switch to their vanish behaviour.
 * CAttackName owns handles to its letters and two plates. It adds them to the object manager one
 * at a time, holds the finished title, then vanishes them in order and kills itself. Each object
 * here is set up through SetUpDecoration, which also turns collision off.
 */
#include "game/play/boss_decor.h"

#include "game/framework/app.h"
#include "game/framework/obj_manager.h"

#include <algorithm>
#include <cstddef>

namespace {

std::uint32_t AlphaWhite(std::int32_t alpha) {
    // Alpha belongs in 0..255. CAttackNameLetter clamps negatives before calling.
    return (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu;
}

// R(n) of the game's generator, as a signed number for offsets.
int R(std::uint32_t n) {
    // Used for symmetric offsets: R(29) - 14 spans -14..14.
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

// A turning angle that grows with the circle's age: rate x age, in 16-bit
// units. Wrapped to one turn so that a circle shown for hours cannot
// overflow; the drawing only looks at the low 16 bits anyway.
int Turn(std::int32_t growth, int rate) {
    // The product is taken in 64 bits so a large age cannot overflow. For example, growth 1000 at
    // rate 150 gives 150000 & 0xFFFF = 18928.
    return static_cast<int>((static_cast<std::int64_t>(growth) * rate) & 0xFFFF);
}

// Resets the pose to unrotated and unscaled and turns collision off.
void SetUpDecoration(CGameObj& obj, float x, float y, int sequence) {
    obj.fX = x;
    obj.fY = y;
    obj.nSeq = sequence;
    obj.nFrame = 0;
    obj.nAngle = 0;
    obj.fScaleX = obj.fScaleY = 1.0f;
    obj.bCollide = false;
}

} // namespace

// --- CAttachedObj ---

void CAttachedObj::Kill() {
    // Releasing the handle means a dead decoration no longer holds the followed object.
    hFollow.Release();
    bValid = false;
}

void CAttachedObj::Vanish() {
    // Only sets the flag; each subclass's Update decides what vanishing means.
    bVanish = true;
}

CGameObj* CAttachedObj::Followed() const {
    // Returns null when the handle is empty, holds no CGameObj, or holds an invalid object.
    auto* followed = dynamic_cast<CGameObj*>(hFollow.Get());
    return followed && followed->bValid ? followed : nullptr;
}

// --- CAuraEmitter ---

CAuraEmitter::CAuraEmitter(int particleSeq, const CHandle<CObj>& followed) : nParticleSeq(particleSeq) {
    SetUpDecoration(*this, 0.0f, 0.0f, 0);
    hFollow = followed;
    // The emitter takes the followed object's position at once. Without a valid target it is
    // marked invalid immediately and never emits.
    if (const CGameObj* f = Followed()) {
        fX = f->fX;
        fY = f->fY;
    } else {
        hFollow.Release();
        bValid = false;
    }
}

void CAuraEmitter::Update() {
    CObjManager& objects = g_pApp->objManager;
    if (bVanish) {
        // The final burst: 32 particles within ±14 by ±13 pixels, each axis moving -4..4 per
        // update, fading over 20..29. Then the emitter kills itself.
        for (int i = 0; i < 32; ++i) {
            // Drawn in the order the arguments are listed.
            const float px = fX + static_cast<float>(R(29) - 14);
            const float py = fY + static_cast<float>(R(27) - 13);
            const float vx = static_cast<float>(R(41) - 20) * 0.2f;
            const float vy = static_cast<float>(R(41) - 20) * 0.2f;
            const int fade = 20 + R(10);
            objects.AddObject(new CParticle(px, py, vx, vy, nParticleSeq, fade, 1.5f, -0.05f, 0.95f, true, 2),
                              GROUP_EFFECT);
        }
        Kill();
        return;
    }
    // Two smoke particles per update, from 14 pixels either side and 4..26 pixels below the
    // centre, drifting -0.4..0.4 sideways.
    for (int i = 0; i < 2; ++i) {
        const float px = fX + static_cast<float>(R(29) - 14);
        const float py = fY + static_cast<float>(R(23) + 4);
        const float vx = static_cast<float>(R(9) - 4) * 0.1f;
        // -1.67 .. -0.67 a frame: the smoke rises.
        const float vy = static_cast<float>(static_cast<int>(g_pApp->random.Next() & 15) - 25) / 15.0f;
        const int fade = 20 + R(5);
        objects.AddObject(new CParticle(px, py, vx, vy, nParticleSeq, fade, 1.5f, -0.05f, 0.98f, true, 2),
                          GROUP_EFFECT);
    }
    // The position is refreshed after emitting, so this update's smoke uses the previous position.
    if (const CGameObj* f = Followed()) {
        fX = f->fX;
        fY = f->fY;
    } else {
        hFollow.Release();
        Vanish(); // the burst follows on the next update
    }
    ++nAge;
}

// --- CBossCircle ---

CBossCircle::CBossCircle(float offsetX, float offsetY, int kind, const CHandle<CObj>& followed)
    : nKind(kind), fOffsetX(offsetX), fOffsetY(offsetY) {
    // The circle waits off-screen until the first Update places it at the followed object plus the
    // offset.
    SetUpDecoration(*this, -100.0f, -100.0f, 0);
    hFollow = followed;
}

void CBossCircle::Update() {
    if (bVanish) {
        // From 255, the fade-out takes 52 updates to fall below zero and kill the circle.
        nAlpha -= 5;
        if (nAlpha < 0) Kill();
    } else {
        // The fade-in is capped at 255.
        nAlpha = std::min(nAlpha + 5, 255);
        if (const CGameObj* f = Followed()) {
            fX = f->fX + fOffsetX;
            fY = f->fY + fOffsetY;
        } else {
            hFollow.Release();
            // Vanishing begins on the next update; this one keeps its last position.
            Vanish();
        }
    }
    // The circle keeps turning and growing while it fades.
    const float scale = nGrowth < 100 ? static_cast<float>(nGrowth) * 0.01f : 1.0f;
    // Scale grows by 0.01 per update and reaches 1 at age 100; age 40 gives 0.4.
    fScaleX = fScaleY = scale;
    ++nGrowth;
}

void CBossCircle::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    const std::int32_t c = nGrowth;
    const float s = fScaleX;
    const std::uint32_t colour = AlphaWhite(nAlpha);
    // nKind picks a pair of draws: sequences 156 and 157 on layer 4 for kinds 0 to 3, with fixed
    // or Turn-driven angles. Kind 4 draws sequence 7 twice on layer 2. Other kinds draw nothing.
    switch (nKind) {
    case 0:
        // The frame returned by the first draw feeds the second, so both draws step one shared
        // counter.
        nFrame =
            sprites.DrawSprite3DScaled(156, 4, nFrame, fX, fY, 19000, 0, Turn(c, 150), s, s, true, colour);
        nFrame =
            sprites.DrawSprite3DScaled(157, 4, nFrame, fX, fY, 19000, 0, Turn(c, 300), s, s, true, colour);
        break;
    case 1:
        nFrame = sprites.DrawSprite3DScaled(156, 4, nFrame, fX, fY, 0, Turn(c, 400), Turn(c, 150), s, s, true,
                                            colour);
        nFrame = sprites.DrawSprite3DScaled(157, 4, nFrame, fX, fY, 0, 0, Turn(c, 300), s, s, true, colour);
        break;
    case 2:
        nFrame = sprites.DrawSprite3DScaled(156, 4, nFrame, fX, fY, Turn(c, 150), Turn(c, 400), 0, s, s, true,
                                            colour);
        nFrame = sprites.DrawSprite3DScaled(157, 4, nFrame, fX, fY, Turn(c, 300), -1000, Turn(c, 600), s, s,
                                            true, colour);
        break;
    case 3:
        nFrame =
            sprites.DrawSprite3DScaled(156, 4, nFrame, fX, fY, 28000, 0, Turn(c, 150), s, s, true, colour);
        nFrame =
            sprites.DrawSprite3DScaled(157, 4, nFrame, fX, fY, 28000, 0, Turn(c, 300), s, s, true, colour);
        break;
    case 4: {
        // The larger copy uses half the alpha and a 0xC8C8FF tint.
        const std::uint32_t glow = (static_cast<std::uint32_t>(nAlpha / 2) << 24) | 0xC8C8FFu;
        nFrame = sprites.DrawSprite3DScaled(7, 2, nFrame, fX, fY, 25000, 0, Turn(c, 400), 1.3f * s, 1.3f * s,
                                            true, colour);
        nFrame = sprites.DrawSprite3DScaled(7, 2, nFrame, fX, fY, 25000, 0, Turn(c, 130), 2.5f * s, 2.5f * s,
                                            true, glow);
        break;
    }
    default:
        break;
    }
}

// --- CAttackNameLetter ---

CAttackNameLetter::CAttackNameLetter(float x, float y, float targetScaleX, float targetScaleY, int sequence,
                                     int frame, int mode)
    : nMode(mode), fTargetScaleX(targetScaleX), fTargetScaleY(targetScaleY) {
    SetUpDecoration(*this, x, y, sequence);
    // The frame picks the letter, so row i of the layout shows frame i.
    nFrame = frame;
    // Mode 0 starts 3 times wide and 3.6 times tall, with a tenth of the gap as its step. A target
    // of 1 starts at 3.0, steps -0.2, and lands after 10 updates. Other modes keep the unit scale
    // and never animate.
    if (mode == 0) {
        fScaleX = 3.0f * targetScaleX;
        fScaleY = 3.6f * targetScaleY;
        fStepX = (targetScaleX - 3.0f * targetScaleX) * 0.1f;
        fStepY = (targetScaleY - 3.6f * targetScaleY) * 0.1f;
    }
}

void CAttackNameLetter::Update() {
    if (nMode == 0) {
        if (bVanishing) {
            // The letter narrows by a ninth of its target and stretches by a fifth per update,
            // while alpha drops 25. Whichever ends first kills it. From the target, width runs out
            // around the ninth update, before the eleven alpha needs.
            fScaleX -= fTargetScaleX / 9.0f;
            fScaleY += fTargetScaleY * 0.2f;
            if (fScaleX < 0.01f) Kill();
            nAlpha -= 25;
            if (nAlpha < 0) Kill();
        } else if (nTimer < 20) {
            fScaleX = std::max(fScaleX + fStepX, fTargetScaleX);
            fScaleY = std::max(fScaleY + fStepY, fTargetScaleY);
            nAlpha = std::min(nAlpha + 13, 255);
        } else {
            fScaleX = fTargetScaleX;
            fScaleY = fTargetScaleY;
            nAlpha = 255;
        }
    }
    ++nTimer;
}

void CAttackNameLetter::Draw() {
    // The frame is the letter itself: it is not advanced.
    g_pApp->spriteManager.DrawSpriteRotatedScaled(nSeq, 6, nFrame, fX, fY, nAngle, fScaleX, fScaleY, true,
                                                  AlphaWhite(std::max(nAlpha, 0)));
}

void CAttackNameLetter::Vanish() {
    // Repeated calls change nothing.
    if (bVanishing) return;
    bVanishing = true;
    nTimer = 0;
}

// --- The title table ---

const std::vector<AttackTitleLayout>& AttackTitleLayouts() {
    // The table is built once. Each entry is found by its title sequence. Each row gives one
    // letter's offset (dx, dy) from the title's centre and its target scale (sx, sy), all before
    // the title's own scale.
    static const std::vector<AttackTitleLayout> layouts = {
        {14,
         6,
         51,
         {{-65.5f, 31, 0.84f, 1.06f},
          {-35.5f, 3.5f, 1.09f, 2.91f},
          {-5.5f, 31, 0.84f, 1.06f},
          {38.5f, 31, 0.84f, 1.06f},
          {65.5f, 31, 0.84f, 1.06f}}},
        {15,
         4,
         51,
         {{-61, -25, 1, 1.19f},
          {-61, 25, 1, 1.19f},
          {-34, 0, 0.88f, 1},
          {12, -0.5f, 2.13f, 2.84f},
          {61, -25, 1, 1.19f},
          {61, 25, 1, 1.19f}}},
        {27,
         5,
         20,
         {{-63, -24, 0.88f, 1.13f},
          {-33, -19.5f, 0.94f, 1.16f},
          {-11, -24, 1.25f, 1.5f},
          {-10, 18.5f, 1.06f, 1.34f},
          {23.5f, 10.5f, 1.22f, 1.47f},
          {58, 22.5f, 1.38f, 1.53f}}},
        {28,
         5,
         20,
         {{-62.5f, -14.5f, 1.03f, 1.16f},
          {-33, -5.5f, 0.94f, 1.16f},
          {-12, -18, 1.25f, 1.5f},
          {18.5f, -4, 1.41f, 1.44f},
          {52, -12, 0.81f, 0.94f},
          {66.5f, 13.5f, 0.84f, 1.09f}}},
        {29,
         5,
         20,
         {{-60.5f, -16.5f, 1.03f, 1.28f},
          {-25, -25.5f, 1.31f, 0.97f},
          {6.5f, -20.5f, 1.03f, 1.59f},
          {-10.5f, 17.5f, 1.22f, 1.22f},
          {26, 22, 1.06f, 1.19f},
          {60, 21, 1.31f, 1.63f}}},
        {30,
         5,
         20,
         {{-63, -2, 1, 1},
          {-36, -2, 1, 1},
          {-13, -7, 1, 1.31f},
          {10, -2, 1, 1},
          {37, -2, 1, 1},
          {65, -2, 1, 1}}},
        {38,
         5,
         35,
         {{-58, -24.5f, 1.38f, 1.72f},
          {-49, 17.5f, 0.94f, 1.22f},
          {-16, -4, 1.25f, 1.63f},
          {-2, 35, 1, 1.06f},
          {34, -23.5f, 1.44f, 1.78f},
          {58, 27, 1.38f, 1.63f}}},
        {39,
         6,
         35,
         {{-38.5f, -26, 2.66f, 1.38f},
          {39.5f, -26.5f, 2.59f, 1.41f},
          {-52.5f, 21.5f, 1.72f, 1.66f},
          {0.5f, 21.5f, 1.72f, 1.66f},
          {53.5f, 21, 1.72f, 1.69f}}},
        {40,
         8,
         35,
         {{-56, -17.5f, 1.31f, 1.97f},
          {-14, -17.5f, 1.31f, 1.97f},
          {14, 18.5f, 1.31f, 1.97f},
          {56, 18.5f, 1.31f, 1.97f}}},
        {41,
         3,
         35,
         {{-62, -24.5f, 1.5f, 1.97f},
          {-33.5f, -34.5f, 0.84f, 1.16f},
          {-10, -12.5f, 0.88f, 1.22f},
          {7, -28, 0.81f, 1.19f},
          {25, -13.5f, 0.81f, 1.16f},
          {46.5f, -26, 0.84f, 1.25f},
          {-36.5f, 25.5f, 0.91f, 1.34f},
          {-15, 31, 0.88f, 1.19f},
          {11.5f, 28.5f, 0.84f, 1.22f},
          {33, 25.5f, 0.81f, 1.22f},
          {60, 22, 1.44f, 2.13f}}},
        {42,
         6,
         35,
         {{-64, -11, 1, 1}, {-22, 4, 2, 2}, {8, -20, 0.88f, 0.88f}, {35, -11, 1, 1}, {65, -11, 1, 1}}},
        {43, 20, 35, {{0, -24, 1.5f, 1.5f}, {0, 24, 1.5f, 1.5f}}},
        {44,
         8,
         35,
         {{-56, -16.5f, 1.63f, 2.03f},
          {-19.5f, 9.5f, 1.03f, 1.28f},
          {9.5f, -15.5f, 1.16f, 1.34f},
          {52, 12.5f, 1.75f, 2.22f}}},
        {45,
         7,
         35,
         {{-45.5f, -3, 1.97f, 3.21f},
          {-5.5f, 6, 0.97f, 1.25f},
          {31.5f, -20, 1.59f, 1.38f},
          {51.5f, 21, 1.59f, 1.38f}}},
        {53,
         4,
         51,
         {{-39, -27, 1.63f, 1.44f},
          {-64.5f, 0, 0.84f, 1.19f},
          {-42, 23.5f, 0.81f, 1.16f},
          {-16.5f, 31.5f, 0.84f, 1.16f},
          {6.5f, 0, 2.28f, 2.94f},
          {46, -32, 1.5f, 1.25f},
          {54, 25, 1.5f, 1.38f}}},
        {54,
         6,
         51,
         {{-52, -22, 1.63f, 1.63f},
          {-15.5f, -12, 0.72f, 0.69f},
          {-3.5f, 22.5f, 1.16f, 1.47f},
          {32.5f, 22.5f, 1.16f, 1.47f},
          {64, 32, 0.81f, 0.81f}}},
        {55,
         6,
         51,
         {{-61, -23, 1, 1},
          {-31, -17, 1, 1},
          {-23, -38, 0.63f, 0.63f},
          {-6, -32, 0.63f, 0.63f},
          {35, 7, 2.63f, 2.63f}}},
        {56,
         3,
         51,
         {{-66, -28, 0.88f, 1},
          {-40, -28, 0.88f, 1},
          {-14, -28, 0.88f, 1},
          {12, -28, 0.88f, 1},
          {-70, 20, 0.75f, 1.75f},
          {-50, 20, 0.75f, 1.75f},
          {-30, 20, 0.75f, 1.75f},
          {-10, 20, 0.75f, 1.75f},
          {10, 20, 0.75f, 1.75f},
          {30, 20, 0.75f, 1.75f},
          {50, 20, 0.75f, 1.75f},
          {70, 20, 0.75f, 1.75f}}},
        {67,
         6,
         64,
         {{-64.5f, -23.5f, 0.84f, 0.91f},
          {-41, -33, 1.06f, 0.88f},
          {-22.5f, -21, 0.84f, 0.81f},
          {-10, -34, 0.75f, 0.94f},
          {17.5f, -27.5f, 1.09f, 1.09f},
          {45.5f, -24, 0.84f, 0.81f},
          {-36, 18, 1.63f, 1.63f},
          {13.5f, 23.5f, 1.53f, 1.53f},
          {58, 16.5f, 1.38f, 1.59f}}},
        {68,
         5,
         64,
         {{-64.5f, -26.5f, 0.97f, 1.09f},
          {-43, -30.5f, 1, 1.09f},
          {-14.5f, -28.5f, 0.84f, 0.84f},
          {11.5f, -31, 0.97f, 1.06f},
          {38.5f, -28, 0.91f, 1},
          {64.5f, -22, 0.97f, 1.13f},
          {-39.5f, 3, 0.78f, 0.88f},
          {0, 14.5f, 1.69f, 2.09f}}},
    };
    return layouts;
}

const AttackTitleLayout* FindAttackTitleLayout(int titleSeq) {
    // A linear search that returns the first entry with that title sequence, or null.
    for (const AttackTitleLayout& layout : AttackTitleLayouts())
        if (layout.nTitleSeq == titleSeq) return &layout;
    return nullptr;
}

// --- CAttackName ---

namespace {

// Frames of a sequence in the loaded tables; 0 for an id no table defines.
int SequenceLength(int seq) {
    std::vector<CSpriteSequence>& sequences = g_pApp->spriteManager.GetSequences();
    // Ids outside the loaded table, and slots not marked valid, both count as zero frames.
    if (seq < 0 || static_cast<std::size_t>(seq) >= sequences.size()) return 0;
    const CSpriteSequence& s = sequences[static_cast<std::size_t>(seq)];
    return s.bValid ? s.SeqLen : 0;
}

} // namespace

CAttackName::CAttackName(int titleSeq, bool corner) : bCorner(corner) {
    // The corner form sits at (580, 100) at 0.65 scale; otherwise the title is centred at (320,
    // 160). Row offsets and target scales are multiplied by that scale. Row dx -65.5 in the corner
    // places a letter at 580 - 42.575.
    const float x = corner ? 580.0f : 320.0f;
    const float y = corner ? 100.0f : 160.0f;
    const float scale = corner ? 0.65f : 1.0f;
    SetUpDecoration(*this, x, y, 0);
    fScaleX = fScaleY = scale;

    const AttackTitleLayout* layout = FindAttackTitleLayout(titleSeq);
    if (!layout) return; // no letters and no plate: the title just runs its course
    nInterval = layout->nInterval;
    // A sequence with more frames than the table has rows shows only the
    // letters the table places.
    const int count = std::min(SequenceLength(titleSeq), static_cast<int>(layout->rows.size()));
    for (int i = 0; i < count; ++i) {
        const AttackTitleRow& row = layout->rows[static_cast<std::size_t>(i)];
        // Letters are created now but only handed to the object manager when Update reveals them.
        letters.emplace_back(new CAttackNameLetter(x + scale * row.dx, y + scale * row.dy, scale * row.sx,
                                                   scale * row.sy, titleSeq, i, 0));
    }
    // Both plates share the title's position and scale. Update adds them together with the first
    // letter.
    hPlate.Reset(new CFadeSprite(x, y, 0.0f, 0.0f, layout->nPlateSeq, 0, scale, 14, true, 6, false));
    hPlate2.Reset(new CFadeSprite(x, y, 0.0f, 0.0f, 229, 0, scale, 14, false, 4, false));
}

CAttackName::~CAttackName() = default;

void CAttackName::Update() {
    CObjManager& objects = g_pApp->objManager;
    const int count = static_cast<int>(letters.size());
    switch (nPhase) {
    case 0:
        // The timer restarts at 0 and is incremented in the same update, so successive letters
        // appear nInterval + 1 updates apart. Interval 5 means 6 updates apart.
        if (nTimer > nInterval) {
            if (nLetter == 0) {
                objects.AddHandle(hPlate, GROUP_EFFECT);
                objects.AddHandle(hPlate2, GROUP_EFFECT);
            }
            if (nLetter < count) objects.AddHandle(letters[static_cast<std::size_t>(nLetter)], GROUP_EFFECT);
            nTimer = 0;
            ++nLetter;
            // After the last letter, the title moves to holding. With no letters, this happens on
            // the first reveal.
            if (nLetter >= count) {
                nPhase = 1;
                nLetter = 0;
            }
        }
        break;
    case 1:
        // Holding lasts until the timer passes 150 or Vanish asked to end early. The early return
        // skips the increment, so phase 2 starts its spacing from 1.
        if (bEndEarly || nTimer > 150) {
            nTimer = 1;
            nLetter = 0;
            nPhase = 2;
            return;
        }
        break;
    default:
        // Letters vanish in order with the same spacing as they appeared. The title drops each
        // handle while the letter finishes its own fade in the manager. After the last one, both
        // plates vanish and the title kills itself.
        if (nTimer > nInterval) {
            if (nLetter < count) {
                CHandle<CAttackNameLetter>& letter = letters[static_cast<std::size_t>(nLetter)];
                if (letter.Get()) letter->Vanish();
                letter.Release();
            }
            ++nLetter;
            if (nLetter >= count) {
                for (CHandle<CFadeSprite>* plate : {&hPlate, &hPlate2}) {
                    if (plate->Get()) (*plate)->Vanish();
                    plate->Release();
                }
                Kill();
            }
        }
        break;
    }
    ++nTimer;
}

void CAttackName::Vanish() {
    // Only shortens the hold. A request made while letters are still appearing takes effect once
    // holding begins.
    bEndEarly = true;
}

// --- CLifeGauge ---

CLifeGauge::CLifeGauge(int max, float y) : nMax(max) {
    // The gauge sits at x 170 and starts full.
    SetUpDecoration(*this, 170.0f, y, 181);
    SetValue(max);
}

void CLifeGauge::SetValue(int value) {
    nValue = value;
    // A gauge for no hit points at all shows empty rather than dividing by zero.
    float ratio = nMax != 0 ? static_cast<float>(value) / static_cast<float>(nMax) : 0.0f;
    // The clamped ratio becomes the bar's horizontal scale.
    ratio = std::clamp(ratio, 0.0f, 1.0f);
    fScaleX = ratio;
    // Green to yellow to red. Ratio 0.75 gives red 127 and green 255; ratio 0.25 gives red 255 and
    // green 127.
    if (ratio >= 0.5f) {
        nGreen = 255;
        nRed = static_cast<int>((1.0f - (ratio - 0.5f) * 2.0f) * 255.0f);
    } else {
        nRed = 255;
        nGreen = static_cast<int>(ratio * 510.0f);
    }
}

void CLifeGauge::Update() {
    // The gauge only moves while vanishing. It drifts 0.375 right and 0.75 down per update, loses
    // 8 alpha each time, and is killed on the 33rd update.
    if (!bVanishing) return;
    fX += 0.375f;
    fY += 0.75f;
    nAlpha = std::max(nAlpha - 8, 0);
    ++nVanishTimer;
    if (nVanishTimer > 32) Kill();
}

void CLifeGauge::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (!bVanishing) {
        // The bar (181) is tinted with alpha 0xC0 and blue 0x1E and scaled only in width. Sequence
        // 182 is drawn over it at full size.
        const std::uint32_t tint = 0xC0000000u | (static_cast<std::uint32_t>(nRed) << 16) |
                                   (static_cast<std::uint32_t>(nGreen) << 8) | 0x1Eu;
        sprites.DrawSpriteScaled(181, 6, 0, fX, fY, fScaleX, 1.0f, true, tint);
        sprites.DrawSpriteScaled(182, 6, 0, fX, fY, 1.0f, 1.0f, false, 0xC0FFFFFFu);
    } else {
        // While vanishing, only 182 is drawn, turning 50 angle units per update.
        sprites.DrawSpriteRotated(182, 6, 0, fX, fY, nVanishTimer * 50, false, AlphaWhite(nAlpha));
    }
}

void CLifeGauge::Vanish() {
    // The flag only starts the drift; repeated calls do not reset the timer.
    bVanishing = true;
}
