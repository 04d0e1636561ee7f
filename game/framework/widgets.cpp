/*
 * Implements front-end widgets as game objects drawn through the application's sprite manager or
 * font: spinning sprites, sprite and text buttons, a start-position selector, a bouncing logo, a
 * score counter, a play-field frame and a fading picture. The sprite and text buttons share one
 * state machine, StepButton. Each of their Updates passes it the current hover test and the
 * mouse-up flag that Update recorded last time. A completed click is latched in bClicked until
 * TakeClick reads and clears it. CTextSelector reads its next and previous buttons' clicks through
 * handles and then runs its own button logic.
 */
#include "game/framework/widgets.h"

#include "engine/font/font_sprite.h"
#include "game/framework/app.h"
#include "game/play/effects.h"
#include "gdi/cp932.h"

#include <algorithm>
#include <array>

namespace {

// Opaque white: draws a sprite untinted and unfaded.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Zero in bLeft means the left button is not held.
bool MouseLeftUp() {
    return g_pApp->mouse.bLeft == 0;
}

// One step of the button state machine (every change restarts the
// animation); true when a click completed.
bool StepButton(std::int32_t& state, std::int32_t& frame, bool hovered, bool wasUp) {
    // Each state change restarts the frame counter, so the new state's sequence starts at its
    // first frame.
    auto change = [&](std::int32_t to) {
        state = to;
        frame = 0;
    };
    // The button is sampled once, so every branch below judges the same reading.
    bool leftUp = MouseLeftUp();
    switch (state) {
    case BUTTON_NORMAL:
        if (hovered) change(BUTTON_HOVER);
        break;
    case BUTTON_HOVER:
        // A press needs an edge: the button is held now and was up at the previous update (wasUp).
        // A press that began outside and was dragged onto the button therefore never counts.
        if (!hovered)
            change(BUTTON_NORMAL);
        else if (!leftUp && wasUp)
            change(BUTTON_PRESSED);
        break;
    case BUTTON_PRESSED:
        // Leaving while pressed cancels without a click. A release while still hovered completes
        // the click and returns to hover.
        if (!hovered) {
            change(BUTTON_NORMAL);
        } else if (leftUp) {
            change(BUTTON_HOVER);
            return true;
        }
        break;
    default:
        // Any state outside the three known values falls back to normal.
        change(BUTTON_NORMAL);
        break;
    }
    return false;
}

} // namespace

// --- CSpinSprite -----------------------------------------------------------

CSpinSprite::CSpinSprite(float x, float y, int sequence, int angle, int spin, int layer, bool additive)
    : nSpin(spin), nLayer(layer), bAdditive(additive) {
    fX = x;
    fY = y;
    nSeq = sequence;
    nAngle = angle;
    nHitKind = HITKIND_NEVER;
}

void CSpinSprite::Update() {
    nAngle += nSpin;
}

void CSpinSprite::Draw() {
    // The call returns the next animation frame, which is stored so the sequence animates.
    nFrame = g_pApp->spriteManager.DrawSpriteRotated(nSeq, nLayer, nFrame, fX, fY, nAngle, bAdditive, kWhite);
}

// --- CMenuButton -----------------------------------------------------------

CMenuButton::CMenuButton(float x, float y, int normalSeq, int hoverSeq, int pressedSeq, bool sparkle)
    : bSparkle(sparkle) {
    fX = x;
    fY = y;
    // nSeqs is indexed by ButtonState: 0 normal, 1 hover, 2 pressed.
    nSeqs[0] = normalSeq;
    nSeqs[1] = hoverSeq;
    nSeqs[2] = pressedSeq;
    nSeq = normalSeq;
    nHitKind = HITKIND_NEVER;
}

bool CMenuButton::Contains(int mouseX, int mouseY) const {
    // The hit box is the current state's element rectangle placed around its centre, with
    // half-open edges. For example, with fX 100, fCenterX 50 and width 100, x from 50 to 149 is
    // inside. The clamp keeps a bad nState within nSeqs.
    const CSpriteElement* e = g_pApp->spriteManager.GetElement(nSeqs[std::clamp(nState, 0, 2)], nFrame);
    // Without an element the button can never be hovered.
    if (!e) return false;
    float left = fX - e->fCenterX, top = fY - e->fCenterY;
    auto mx = static_cast<float>(mouseX), my = static_cast<float>(mouseY);
    return left <= mx && mx < left + static_cast<float>(e->nWidth) && top <= my &&
           my < top + static_cast<float>(e->nHeight);
}

bool CMenuButton::TakeClick() {
    // Each click is reported once: the flag is cleared on read.
    bool clicked = bClicked;
    bClicked = false;
    return clicked;
}

void CMenuButton::Update() {
    if (bVanishing) {
        // Vanishing lasts 15 updates; the 15th (count 15) kills the button. Hover and clicks are
        // suppressed meanwhile.
        if (++nVanishCount > 14) Kill();
        nState = BUTTON_NORMAL;
        bClicked = false;
        return;
    }
    const MouseState& mouse = g_pApp->mouse;
    bool hovered = Contains(mouse.nX, mouse.nY);

    // Sparks appear on about half of the hovered updates, decided by the low random bit.
    if (hovered && bSparkle && (g_pApp->random.Next() & 1u)) {
        // Hovered already proves this element exists, since Contains looked up the same sequence
        // and frame.
        const CSpriteElement* e = g_pApp->spriteManager.GetElement(nSeqs[std::clamp(nState, 0, 2)], nFrame);
        // Elements no wider than 40 (or no taller than 20) pixels keep their
        // sparks at the edge instead of taking a remainder by zero or less.
        std::uint32_t r1 = e->nWidth > 40 ? g_pApp->random.Next() % static_cast<std::uint32_t>(e->nWidth - 40) : 0;
        std::uint32_t r2 = e->nHeight > 20 ? g_pApp->random.Next() % static_cast<std::uint32_t>(e->nHeight - 20) : 0;
        // Sparks start 20 to width-21 pixels in from the left edge, cut to whole pixels. For width
        // 100, r1 is 0..59, giving left+20..left+79.
        auto sx = static_cast<float>(static_cast<int>(fX - e->fCenterX + static_cast<float>(r1) + 20.0f));
        // The vertical offset is half of r2. For height 60, r2 is 0..39, giving fY+0..fY+19.
        auto sy = static_cast<float>(static_cast<int>(fY + static_cast<float>(r2 / 2)));
        g_pApp->objManager.AddObject(new CParticle(sx, sy, 0.0f, -0.5f, 166, 25, 0.6f, -0.02f, 1.1f, true, 7),
                                     GROUP_EFFECT);
    }

    // The step runs before bWasUp is overwritten, so wasUp describes the previous update.
    if (StepButton(nState, nFrame, hovered, bWasUp)) bClicked = true;
    bWasUp = MouseLeftUp();
}

void CMenuButton::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    if (bVanishing) {
        // Scale grows by 1/45 and alpha falls from 255 by 255/15 per update. At count 9, scale is
        // 1.2 and alpha is 102.
        float scale = 1.0f + static_cast<float>(nVanishCount) / 45.0f;
        auto alpha = static_cast<std::uint32_t>(static_cast<float>(15 - nVanishCount) / 15.0f * 255.0f);
        // Vanishing always shows the normal sequence's first frame, whatever the last state was.
        sprites.DrawSpriteScaled(nSeqs[0], 6, 0, fX, fY, scale, scale, true, (alpha << 24) | 0xFFFFFFu);
        return;
    }
    nFrame = sprites.DrawSprite(nSeqs[std::clamp(nState, 0, 2)], 6, nFrame, fX, fY, false, kWhite);
}

void CMenuButton::Vanish() {
    // Repeated calls do not restart the grow-and-fade.
    if (bVanishing) return;
    bVanishing = true;
    nVanishCount = 0;
}

// --- CTextButton -----------------------------------------------------------

CTextButton::CTextButton(float x, float y, const std::string& label) {
    fX = x;
    fY = y;
    nHitKind = HITKIND_NEVER;
    SetText(label);
}

void CTextButton::SetText(const std::string& label) {
    text = label;
    nTextWidth = 0;
    nTextHeight = 0;
    // Without a font (or before g_pApp exists), width and height stay 0, so the hover box is empty
    // and the button can never be hovered.
    if (CFontSprite* font = g_pApp ? g_pApp->pFontSprite : nullptr) {
        nTextWidth = font->GetTextWidth(text.c_str());
        int size = 0;
        // The height used for hovering is the font size, not the measured glyph height.
        font->GetFontSize(&size);
        nTextHeight = size;
    }
}

bool CTextButton::TakeClick() {
    bool clicked = bClicked;
    bClicked = false;
    return clicked;
}

void CTextButton::UpdateButton() {
    const MouseState& mouse = g_pApp->mouse;
    auto mx = static_cast<float>(mouse.nX), my = static_cast<float>(mouse.nY);
    // Unlike CMenuButton, the box is anchored at the top-left point (fX, fY), the same point Draw
    // uses.
    bool hovered = fX <= mx && mx < fX + static_cast<float>(nTextWidth) && fY <= my &&
                   my < fY + static_cast<float>(nTextHeight);
    if (StepButton(nState, nFrame, hovered, bWasUp)) bClicked = true;
    bWasUp = MouseLeftUp();
}

void CTextButton::Update() {
    UpdateButton();
}

void CTextButton::Draw() {
    CFontSprite* font = g_pApp->pFontSprite;
    // Without a font nothing is drawn.
    if (!font) return;
    int x = static_cast<int>(fX), y = static_cast<int>(fY);
    const char* s = text.c_str();
    // Four black copies one pixel off in each direction form an outline under the text.
    font->DrawText(s, x - 1, y, 0.0f, 0xFF000000u);
    font->DrawText(s, x + 1, y, 0.0f, 0xFF000000u);
    font->DrawText(s, x, y - 1, 0.0f, 0xFF000000u);
    font->DrawText(s, x, y + 1, 0.0f, 0xFF000000u);
    // Red stays full while green and blue drop: 255 normal, 200 hover, 30 pressed. Pressed gives
    // 0xFFFF1E1E.
    std::uint32_t gb = nState == BUTTON_PRESSED ? 30u : nState == BUTTON_HOVER ? 200u : 255u;
    font->DrawText(s, x, y, 0.0f, 0xFFFF0000u | (gb << 8) | gb);
}

// --- the start positions and CTextSelector -----------------------------------

const StartPosition kStartPositions[kStartPositionCount] = {
    {10111, "１面最初から"},       {10112, "１面途中から"},       {10121, "紗雪　第１形態から"},
    {10122, "紗雪　第２形態から"}, {10131, "朔　第１形態から"},   {10132, "朔　第２形態から"},
    {10133, "朔　第３形態から"},   {10134, "朔　第４形態から"},   {10211, "２面最初から"},
    {10221, "菫　第１形態から"},   {10222, "菫　第２形態から"},   {10231, "２面途中から"},
    {10241, "千景　第１形態から"}, {10242, "千景　第２形態から"}, {10243, "千景　第３形態から"},
    {10244, "千景　第４形態から"}, {10311, "３面最初から"},       {10312, "３面途中から"},
    {10321, "綾女　第１形態から"}, {10322, "綾女　第２形態から"}, {10323, "綾女　第３形態から"},
    {10324, "綾女　第４形態から"}, {10325, "綾女　第５形態から"}, {10326, "綾女　第６形態から"},
    {10327, "綾女　第７形態から"}, {10328, "綾女　第８形態から"}, {10331, "ラストシーンから"},
};

const std::string& GetStartPositionLabel(int i) {
    // The labels are converted to CP932 once, on the first call, and kept for the program's life.
    static const std::array<std::string, kStartPositionCount> labels = [] {
        std::array<std::string, kStartPositionCount> out;
        for (int k = 0; k < kStartPositionCount; ++k) out[k] = Utf8ToCp932(kStartPositions[k].pLabel);
        return out;
    }();
    // Out-of-range indices are clamped, so -1 returns entry 0 and 99 returns entry 26.
    return labels.at(static_cast<std::size_t>(std::clamp(i, 0, kStartPositionCount - 1)));
}

CTextSelector::CTextSelector(float x, float y, const CHandle<CTextButton>& next, const CHandle<CTextButton>& prev)
    : CTextButton(x, y, GetStartPositionLabel(0)), hNext(next), hPrev(prev) {}

void CTextSelector::Update() {
    auto step = [this](int by) {
        g_pApp->soundManager.RequestPlay(18, true);
        // Adding the count before the remainder keeps a step back from 0 non-negative: (0 - 1 +
        // 27) % 27 = 26.
        nIndex = (nIndex + by + kStartPositionCount) % kStartPositionCount;
        SetText(GetStartPositionLabel(nIndex));
        // The state returns to normal so the new label does not start out hovered or pressed.
        nState = BUTTON_NORMAL;
    };
    // Only a handle with an object is dereferenced; reading the click also clears it.
    if (hNext.pObject && hNext->TakeClick()) step(1);
    if (hPrev.pObject && hPrev->TakeClick()) step(-1);
    UpdateButton();
}

// --- CBounceLogo -----------------------------------------------------------

CBounceLogo::CBounceLogo(float x, float y, int sequence, float height, float speed)
    : fHeight(height), fSpeed(speed) {
    fX = x;
    fY = y;
    nSeq = sequence;
    nHitKind = HITKIND_NEVER;
    // The logo starts at 100/height of its size, so height 25 draws it 4 times larger. A
    // non-positive height starts at full size.
    fScaleX = fScaleY = fHeight > 0.0f ? 100.0f / fHeight : 1.0f;
}

void CBounceLogo::Update() {
    // Speed gains 0.1 per update, so height accelerates toward 100, where the logo is its own
    // size.
    fSpeed += 0.1f;
    fHeight += fSpeed;
    // At 100 the logo rebounds at half speed. Once a rebound would be within ±1 it stops. For
    // example, 3.0 becomes -1.5, and a later hit at 1.8 becomes -0.9, then 0. At rest the 0.1
    // gained each update is cancelled at once, so the logo stays at 100.
    if (fHeight > 100.0f) {
        fHeight = 100.0f;
        fSpeed = -fSpeed * 0.5f;
        if (fSpeed >= -1.0f && fSpeed <= 1.0f) fSpeed = 0.0f;
        fScaleX = fScaleY = 1.0f;
    } else {
        fScaleX = fScaleY = 100.0f / fHeight;
    }
}

void CBounceLogo::Draw() {
    nFrame = g_pApp->spriteManager.DrawSpriteScaled(nSeq, 2, nFrame, fX, fY, fScaleX, fScaleY, false, kWhite);
}

// --- CScoreCounter ---------------------------------------------------------

CScoreCounter::CScoreCounter(float x, float y, bool fadeInWideField) : bFadeInWideField(fadeInWideField) {
    fX = x;
    fY = y;
    nSeq = 188;
    nHitKind = HITKIND_NEVER;
    // The counter starts at the current score, so no count-up runs on creation.
    nShown = g_pApp->nScore;
    SplitDigits();
}

void CScoreCounter::SplitDigits() {
    // Five digits with leading zeros: 1234 gives 0,1,2,3,4. Values are clamped to 0..99999.
    int value = std::clamp(nShown, 0, 99999);
    for (int k = 4; k >= 0; --k) {
        nDigits[k] = value % 10;
        value /= 10;
    }
}

void CScoreCounter::Update() {
    // The counter is drawn translucent when the play field's left edge is under 120.
    bTranslucent = bFadeInWideField && g_pApp->nFieldLeft < 120;
    int score = std::clamp(g_pApp->nScore, 0, 99999);
    // The clamped score is written back to the application.
    g_pApp->nScore = score;
    // Falls close a tenth of the gap per update and rises a fiftieth, each by at least 1. From 0
    // toward 5000, the first update adds 100.
    if (score < nShown)
        nShown -= std::max((nShown - score) / 10, 1);
    else if (score > nShown)
        nShown += std::max((score - nShown) / 50, 1);
    SplitDigits();
}

void CScoreCounter::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    std::uint32_t colour = bTranslucent ? 0x5AFFFFFFu : kWhite;
    for (int k = 0; k < 5; ++k)
        sprites.DrawSprite(188 + nDigits[k], 6, 0, fX + 20.0f * static_cast<float>(k), fY, false, colour);
    sprites.DrawSprite(198, 6, 0, fX + 65.0f, fY + 24.0f, false, colour);
}

// --- CFieldFrame -----------------------------------------------------------

CFieldFrame::CFieldFrame(float x, float y, int sequence) {
    fX = x;
    fY = y;
    nSeq = sequence;
    nHitKind = HITKIND_NEVER;
    // If sequence has no first element, nFrameWidth stays 0.
    if (const CSpriteElement* e = g_pApp->spriteManager.GetElement(sequence, 0)) nFrameWidth = e->nWidth;
}

void CFieldFrame::Update() {}

void CFieldFrame::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    auto left = static_cast<float>(g_pApp->nFieldLeft), right = static_cast<float>(g_pApp->nFieldRight);
    constexpr std::uint32_t kGrey = 0xFFDCDCDCu;
    // Level 2 or more places the sequence beside the left edge and a copy mirrored by x scale -1
    // at the right edge. Lower levels use sequence 187 at both edges. Sequence 237 is added at
    // level 1 or more.
    if (g_pApp->nEffectLevel >= 2) {
        sprites.DrawSprite(nSeq, 6, 0, left - static_cast<float>(nFrameWidth), 0.0f, false, kGrey);
        sprites.DrawSpriteScaled(nSeq, 6, 0, right + 120.0f, 0.0f, -1.0f, 1.0f, false, kGrey);
    } else {
        sprites.DrawSprite(187, 6, 0, left - 2.0f, 0.0f, false, kGrey);
        sprites.DrawSprite(187, 6, 0, right, 0.0f, false, kGrey);
    }
    if (g_pApp->nEffectLevel >= 1) sprites.DrawSprite(237, 6, 0, left - 60.0f, 70.0f, false, kWhite);
}

// --- CFadeInSprite ---------------------------------------------------------

CFadeInSprite::CFadeInSprite(float x, float y, int sequence, float scale) {
    fX = x;
    fY = y;
    nSeq = sequence;
    fScaleX = fScaleY = scale;
    nHitKind = HITKIND_NEVER;
}

void CFadeInSprite::Update() {
    // Alpha rises 5 per update and reaches 255 after 51 updates, then stays.
    if (nAlpha < 255) nAlpha = std::min(nAlpha + 5, 255);
}

void CFadeInSprite::Draw() {
    // nAlpha goes in the colour's top byte over white.
    nFrame = g_pApp->spriteManager.DrawSpriteScaled(nSeq, 7, nFrame, fX, fY, fScaleX, fScaleY, false,
                                                    (static_cast<std::uint32_t>(nAlpha) << 24) | 0xFFFFFFu);
}
