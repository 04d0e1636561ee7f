// The front end's interface objects: spinning sprites, sprite and text
// buttons, the start-position selector, the bouncing title logo, the score
// counter, the play-field frame and the fading-in picture.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>
#include <string>

// A sprite that turns by a fixed step every frame.
class CSpinSprite : public CGameObj {
public:
    CSpinSprite(float x, float y, int sequence, int angle, int spin, int layer, bool bAdditive);
    void Update() override;
    void Draw() override;

    std::int32_t nSpin = 0; // angle units per frame
    std::int32_t nLayer = 0;
    bool bAdditive = false;
};

// The button states.
enum ButtonState { BUTTON_NORMAL = 0, BUTTON_HOVER = 1, BUTTON_PRESSED = 2 };

// A sprite button on layer 6: normal, hover and pressed sequences; a click is
// a press and release inside the button. Vanish plays a short grow-and-fade
// and kills it.
class CMenuButton : public CGameObj {
public:
    CMenuButton(float x, float y, int normalSeq, int hoverSeq, int pressedSeq, bool bSparkle);
    void Update() override;
    void Draw() override;
    void Vanish() override;

    // The mouse lies inside the element the button shows now.
    bool Contains(int mouseX, int mouseY) const;
    // Reads and clears the click.
    bool TakeClick();

    std::int32_t nSeqs[3] = {0, 0, 0};
    std::int32_t nState = BUTTON_NORMAL;
    bool bWasUp = false;
    bool bClicked = false;
    bool bVanishing = false;
    std::int32_t nVanishCount = 0;
    bool bSparkle = false;
};

// A text (CP932) drawn with the game's text renderer that acts as a button.
class CTextButton : public CGameObj {
public:
    CTextButton(float x, float y, const std::string& text);
    void Update() override;
    void Draw() override;

    // Sets the text and measures it again.
    void SetText(const std::string& text);
    bool TakeClick();

    std::string text;
    std::int32_t nState = BUTTON_NORMAL;
    bool bWasUp = false;
    bool bClicked = false;
    std::int32_t nTextWidth = 0;
    std::int32_t nTextHeight = 0;

protected:
    void UpdateButton();
};

// One entry of the start-position table.
struct StartPosition {
    std::int32_t nCode;
    const char* pLabel; // UTF-8
};
constexpr int kStartPositionCount = 27;
extern const StartPosition kStartPositions[kStartPositionCount];
// The label of entry i as CP932.
const std::string& GetStartPositionLabel(int i);

// The start-position selector: its text is the label of entry nIndex; the
// next and previous buttons step through the 27 entries, wrapping both ways.
class CTextSelector : public CTextButton {
public:
    CTextSelector(float x, float y, const CHandle<CTextButton>& next, const CHandle<CTextButton>& prev);
    void Update() override;

    std::int32_t nIndex = 0;
    CHandle<CTextButton> hNext;
    CHandle<CTextButton> hPrev;
};

// The title logo that falls from large to its size and bounces to rest.
class CBounceLogo : public CGameObj {
public:
    CBounceLogo(float x, float y, int sequence, float height, float speed);
    void Update() override;
    void Draw() override;

    float fHeight = 0.0f;
    float fSpeed = 0.0f;
};

// The five-digit score display; it follows the application's score.
class CScoreCounter : public CGameObj {
public:
    CScoreCounter(float x, float y, bool bFadeInWideField);
    void Update() override;
    void Draw() override;
    virtual void SplitDigits();

    std::int32_t nShown = 0;
    std::int32_t nDigits[5] = {0, 0, 0, 0, 0}; // ten-thousands down to units
    bool bFadeInWideField = false;
    bool bTranslucent = false;
};

// The decoration beside the play field, drawn by the effects level.
class CFieldFrame : public CGameObj {
public:
    CFieldFrame(float x, float y, int sequence);
    void Update() override;
    void Draw() override;

    std::int32_t nFrameWidth = 0;
};

// A picture on layer 7 that fades in by 5 a frame and stays.
class CFadeInSprite : public CGameObj {
public:
    CFadeInSprite(float x, float y, int sequence, float scale);
    void Update() override;
    void Draw() override;

    std::int32_t nAlpha = 0;
};
