// The decorations the bosses and a few large enemies show: the particle aura
// and the turning circles that follow a boss, the animated title of an attack
// form and the hit-point gauge. All of them live in the effect group and
// never collide; their owners drive them only through the constructors,
// CLifeGauge::SetValue and Vanish.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/play/effects.h"

#include <cstdint>
#include <vector>

// A decoration that follows another object. Kill lets go of the followed
// object first; Vanish only raises the flag, and the next updates end the
// decoration in its own way.
class CAttachedObj : public CGameObj {
public:
    void Kill() override;
    void Vanish() override;

    CHandle<CObj> hFollow; // the followed object, as CObjManager::FindHandle gives it
    bool bVanish = false;

protected:
    // The followed object when it is a live game object, else null.
    CGameObj* Followed() const;
};

// An invisible emitter under a boss: two rising smoke particles a frame at the
// followed object, a burst of 32 when it ends.
class CAuraEmitter : public CAttachedObj {
public:
    // Placed on the followed object; without a live one it is dead at once.
    CAuraEmitter(int particleSeq, const CHandle<CObj>& followed);
    void Update() override;
    void Draw() override {}

    std::int32_t nParticleSeq = 0;
    std::int32_t nAge = 0;
};

// A turning circle (kinds 0-4) at an offset from the followed object; it
// grows in over 100 frames and fades out at 5 a frame once it vanishes or
// the object is gone.
class CBossCircle : public CAttachedObj {
public:
    CBossCircle(float offsetX, float offsetY, int kind, const CHandle<CObj>& followed);
    void Update() override;
    void Draw() override;

    std::int32_t nKind = 0;
    std::int32_t nGrowth = 0;
    std::int32_t nAlpha = 255;
    float fOffsetX = 0.0f, fOffsetY = 0.0f;
};

// One letter of an attack title: zooms in from a larger, fainter size and
// squashes flat and wide when it leaves.
class CAttackNameLetter : public CGameObj {
public:
    // Mode 0 zooms in; any other mode leaves the letter at scale 1, alpha 64.
    CAttackNameLetter(float x, float y, float targetScaleX, float targetScaleY, int sequence, int frame,
                      int mode);
    void Update() override;
    void Draw() override;
    void Vanish() override;

    std::int32_t nMode = 0;
    std::int32_t nAlpha = 64;
    std::int32_t nTimer = 0;
    bool bVanishing = false;
    float fTargetScaleX = 1.0f, fTargetScaleY = 1.0f;
    float fStepX = 0.0f, fStepY = 0.0f;
};

// One letter's place in a title: offset from the title's centre and target
// scale, both at the title's full size.
struct AttackTitleRow {
    float dx, dy, sx, sy;
};

// How a title sequence is laid out: the updates between letters, the plate
// behind it and one row per letter (frame) of the sequence.
struct AttackTitleLayout {
    std::int32_t nTitleSeq;
    std::int32_t nInterval;
    std::int32_t nPlateSeq;
    std::vector<AttackTitleRow> rows;
};

// The layout of a title sequence, or null for a sequence that is no title.
const AttackTitleLayout* FindAttackTitleLayout(int titleSeq);
// Every title the game shows.
const std::vector<AttackTitleLayout>& AttackTitleLayouts();

// The title of an attack form: its letters come in one by one over two
// plates, hold for 150 frames (or until Vanish) and leave one by one; then
// the plates fade and the title ends. It draws nothing itself.
class CAttackName : public CGameObj {
public:
    // Centred at (320, 160) at full size, or in the corner at (580, 100) at
    // 0.65 of it. The letters and plates are made here and put into the
    // effect group as the title runs.
    CAttackName(int titleSeq, bool bCorner);
    ~CAttackName() override;
    void Update() override;
    void Draw() override {}
    // Ends the hold early; the letters still come in first.
    void Vanish() override;

    bool bCorner = false;
    std::int32_t nPhase = 0; // 0 letters come in, 1 hold, 2 letters leave
    std::int32_t nTimer = 0;
    std::int32_t nLetter = 0;
    std::int32_t nInterval = 0;
    bool bEndEarly = false;
    std::vector<CHandle<CAttackNameLetter>> letters;
    CHandle<CFadeSprite> hPlate, hPlate2;
};

// The hit-point gauge of a boss form or a large enemy: a bar tinted from
// green through yellow to red over a frame; on Vanish the frame drifts away
// turning and fading for 33 frames.
class CLifeGauge : public CGameObj {
public:
    // At (170, y), full for `max` hit points.
    explicit CLifeGauge(int max, float y = 6.0f);
    void Update() override;
    void Draw() override;
    void Vanish() override;

    // The remaining hit points: the bar's length and colour.
    void SetValue(int value);

    std::int32_t nValue = 0;
    std::int32_t nMax = 0;
    std::int32_t nRed = 0, nGreen = 255;
    bool bVanishing = false;
    std::int32_t nAlpha = 255;
    std::int32_t nVanishTimer = 0;
};
