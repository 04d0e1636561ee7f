#include "game/framework/ranking_scene.h"

#include "engine/core/angle.h"
#include "engine/core/log.h"
#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/widgets.h"
#include "game/play/effects.h"

#include <algorithm>

const char* const kDateGlyphs[kDateGlyphCount] = {"０", "１", "２", "３", "４", "５",
                                                  "６", "７", "８", "９", "／", "："};

namespace {

constexpr int kLineLayer = 6;
constexpr int kDigitSeq = 188; // + digit
constexpr int kScoreMarkSeq = 198;
constexpr int kHeadingSeq = 126;
constexpr int kBackLeftSeq = 124;
constexpr int kBackRightSeq = 125;
constexpr int kOrnamentSeq = 250;
constexpr D3DCOLOR kShadow = 0xFF000000;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

constexpr float kLineX = 80.0f;
constexpr float kGlyphStep = 20.0f;

// Digit `place` (0 = units) of a value; the table only holds values the line
// can show, and anything else is held to them rather than drawn out of range.
int DigitOf(std::int32_t value, int place, std::int32_t max) {
    value = std::clamp(value, 0, max);
    for (int i = 0; i < place; ++i)
        value /= 10;
    return value % 10;
}

void DrawShadowedSprite(int seq, float x, float y) {
    CSpriteManager& sprites = g_pApp->spriteManager;
    sprites.DrawSprite(seq, kLineLayer, 0, x + 1.0f, y + 1.0f, false, kShadow);
    sprites.DrawSprite(seq, kLineLayer, 0, x, y, false, kWhite);
}

} // namespace

// ---------------------------------------------------------------------------
// CRankingLine

CRankingLine::CRankingLine(float x, float y, float targetX, float targetY, const CHiScoreEntry& entry,
                           bool bHighlightArg)
    : fTargetX(targetX), fTargetY(targetY), nScore(entry.nScore), nYear(entry.nYear), nMonth(entry.nMonth),
      nDay(entry.nDay), nHour(entry.nHour), nMinute(entry.nMinute), bHighlight(bHighlightArg) {
    fX = x;
    fY = y;
    bCollide = false;
    nHitKind = HITKIND_NEVER;
    for (int k = 0; k < 5; ++k)
        nDigits[k] = DigitOf(nScore, 4 - k, kHiScoreMaxScore);
}

void CRankingLine::Update() {
    fX += (fTargetX - fX) / 30.0f;
    fY += (fTargetY - fY) / 30.0f;
}

void CRankingLine::DrawGlyph(int glyph, float x) const {
    CFontSprite* font = g_pApp->pFontSprite;
    if (!font) return;
    const char* text = SjisText(kDateGlyphs[glyph]);
    const int g = static_cast<int>(x);
    const int y = static_cast<int>(fTextY);
    const D3DCOLOR colour =
        D3DCOLOR_ARGB(255, static_cast<DWORD>(nRed), static_cast<DWORD>(nGreen), static_cast<DWORD>(nBlue));
    font->DrawText(text, g + 1, static_cast<int>(fTextY + 1.0f), 0.0f, kShadow);
    font->DrawText(text, g, y, 0.0f, colour);
    font->DrawText(text, g - 1, y, 0.0f, colour);
}

void CRankingLine::Draw() {
    // Leading zeros are left out; the units digit always shows.
    bool bLeading = true;
    for (int k = 0; k < 5; ++k) {
        if (bLeading && nDigits[k] == 0 && k < 4) continue;
        bLeading = false;
        DrawShadowedSprite(kDigitSeq + nDigits[k], fX + 24.0f * static_cast<float>(k), fY + 20.0f);
    }
    DrawShadowedSprite(kScoreMarkSeq, fX + 140.0f, fY + 24.0f);

    fTextX = fX + 184.0f;
    fTextY = fY + 18.0f;
    if (bHighlight) {
        // One pulse every 256 frames.
        nRed = 255;
        nGreen = nBlue = 127 + static_cast<int>(127.0f * SinAngle(nFrame * 256));
        ++nFrame;
    }

    const int date[] = {
        DigitOf(nYear, 3, 9999), DigitOf(nYear, 2, 9999), DigitOf(nYear, 1, 9999), DigitOf(nYear, 0, 9999),
        kDateGlyphSlash,         DigitOf(nMonth, 1, 99),  DigitOf(nMonth, 0, 99),  kDateGlyphSlash,
        DigitOf(nDay, 1, 99),    DigitOf(nDay, 0, 99),
    };
    float x = fTextX;
    for (int glyph : date) {
        DrawGlyph(glyph, x);
        x += kGlyphStep;
    }
    // The time stands apart: 40 pixels after the last digit of the day.
    x += kGlyphStep;
    const int time[] = {DigitOf(nHour, 1, 99), DigitOf(nHour, 0, 99), kDateGlyphColon,
                        DigitOf(nMinute, 1, 99), DigitOf(nMinute, 0, 99)};
    for (int glyph : time) {
        DrawGlyph(glyph, x);
        x += kGlyphStep;
    }
}

// ---------------------------------------------------------------------------
// CRankingScene

void CRankingScene::Init() {
    App& app = *g_pApp;
    app.musicManager.StopMusic();
    LoadSystemTable();
    LoadTable1();
    LoadTable(4, "ranking1", true, "ranking1");
    LoadTable(5, "ranking2", true, "ranking2");
    ClearObjects();
    app.objManager.AddObject(new CSpinSprite(320.0f, 132.0f, kOrnamentSeq, 0, 64, 1, false), GROUP_EFFECT);
    app.objManager.DumpAll();
    ResetPattern();
    nBackBrightness = 255;
    bLeaving = false;
    bStarted = false;
}

void CRankingScene::Update() {
    App& app = *g_pApp;
    app.objManager.UpdateAll();
    app.objManager.Sweep();
    if (bLeaving) {
        nFade -= 10;
        if (nFade < 0) {
            nFade = 0;
            RequestChange(SCENE_TITLE);
        }
        return;
    }
    SpawnCursorSpark(7);
    nFade = std::min(nFade + 10, 255);

    // From frame 11 on the left button leaves, also one still held from the
    // scene before.
    if (LeftDown() && bStarted && nCount > 10)
        bLeaving = true;
    else
        bStarted = true;

    if (nCount == 30)
        app.objManager.AddObject(
            new CFadeSprite(128.0f, 44.0f, 0.0f, 0.0f, kHeadingSeq, 0, 1.0f, 5, false, 6, false),
            GROUP_EFFECT);
    if (nCount == 60) {
        for (int i = 0; i < kHiScoreCount; ++i) {
            const float y = 156.0f + 56.0f * static_cast<float>(i);
            const float startX = i % 2 == 0 ? -528.0f : 640.0f;
            app.objManager.AddObject(
                new CRankingLine(startX, y, kLineX, y, app.hiScores[i], app.nNewRank == i), GROUP_EFFECT);
        }
    }
    if (nCount >= 91 && nBackBrightness > 190) --nBackBrightness;
    ++nCount;
}

void CRankingScene::Draw() {
    App& app = *g_pApp;
    ClearScreen(0xFF000020);
    if (BeginRender()) {
        if (app.pFontSprite) app.pFontSprite->Clear();
        app.objManager.DrawAll();
        const DWORD grey = static_cast<DWORD>(std::clamp(nBackBrightness, 0, 255));
        const D3DCOLOR back = D3DCOLOR_ARGB(255, grey, grey, grey);
        app.spriteManager.DrawSprite(kBackLeftSeq, 0, 0, 0.0f, 0.0f, false, back);
        app.spriteManager.DrawSprite(kBackRightSeq, 0, 0, 512.0f, 0.0f, false, back);
        app.spriteManager.Render();
        if (app.pFontSprite) app.pFontSprite->Render();
        DrawCursor();
        app.spriteManager.Render();
        DrawFade();
        EndRender();
    }
    PresentFrame();
}
