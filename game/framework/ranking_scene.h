// The high-score table (scene 11): the five best scores slide in as lines from
// alternating sides, each with its score in digit sprites and the date and
// time it was made in full-width text; the entry of the last game pulses red.
#pragma once

#include "game/framework/front_scene.h"
#include "game/framework/game_obj.h"
#include "game/framework/hiscore.h"

#include <cstdint>

// The full-width glyphs of the dates (UTF-8): "０" to "９", then "／" and "：".
constexpr int kDateGlyphCount = 12;
constexpr int kDateGlyphSlash = 10;
constexpr int kDateGlyphColon = 11;
extern const char* const kDateGlyphs[kDateGlyphCount];

// One line of the table. It glides toward its place by a thirtieth of the
// remaining distance each frame.
class CRankingLine : public CGameObj {
public:
    CRankingLine(float x, float y, float targetX, float targetY, const CHiScoreEntry& entry, bool bHighlight);
    void Update() override;
    void Draw() override;

    float fTargetX = 0.0f;
    float fTargetY = 0.0f;
    std::int32_t nScore = 0;
    std::int32_t nYear = 0;
    std::int32_t nMonth = 0;
    std::int32_t nDay = 0;
    std::int32_t nHour = 0;
    std::int32_t nMinute = 0;
    bool bHighlight = false;
    std::int32_t nRed = 255;
    std::int32_t nGreen = 255;
    std::int32_t nBlue = 255;
    float fTextX = 0.0f; // where the date starts, set while drawing
    float fTextY = 0.0f;
    std::int32_t nDigits[5] = {0, 0, 0, 0, 0}; // ten-thousands down to units

private:
    // One date glyph with its shadow, in the line's colour.
    void DrawGlyph(int glyph, float x) const;
};

class CRankingScene : public CFrontScene {
public:
    CRankingScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;

    std::int32_t nBackBrightness = 255;
    bool bLeaving = false;
    bool bStarted = false;
};
