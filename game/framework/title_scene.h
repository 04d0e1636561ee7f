// The title menu: pages of sprite buttons at the right edge over the title
// pictures, a right click back one page, and a hidden row with the
// invincibility switch and the start-position selector.
#pragma once

#include "game/framework/front_scene.h"
#include "game/framework/handle.h"
#include "game/framework/widgets.h"

#include <cstdint>

// The menu pages.
enum TitlePage { TITLE_PAGE_MAIN = 0, TITLE_PAGE_MODE = 1, TITLE_PAGE_SETTINGS = 2, TITLE_PAGE_EFFECTS = 3 };

constexpr int kTitleButtonCount = 11;

// One menu button: its page, row, sprite sequences and help line.
struct TitleButtonDef {
    std::int32_t nPage;
    std::int32_t nY;
    std::int32_t nSeqs[3]; // normal, hover, pressed
    std::int32_t nHelp;
};
// In the order the scene looks at their clicks: page 0, 1, 2, 3, rows top to bottom.
extern const TitleButtonDef kTitleButtons[kTitleButtonCount];
constexpr int kTitleButtonX = 520;
constexpr int kTitleHiddenRowY = 452;

// Help line n (1 .. 11) as CP932; null for any other number.
const char* GetTitleHelpLine(int n);

// Scene 2.
class CTitleScene : public CFrontScene {
public:
    CTitleScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;

    // Vanishes the buttons shown now and shows those of the page.
    void SetPage(int page);

    bool bLeaving = false;
    std::int32_t nNextScene = 0;
    bool bRevealed = false;
    std::int32_t nPage = TITLE_PAGE_MAIN;
    bool bRightArmed = false;                         // the right button was up
    std::int32_t nHelp = 0;                           // help line shown, 0 for none
    CHandle<CMenuButton> hButtons[kTitleButtonCount]; // by kTitleButtons; empty while not shown
    CHandle<CTextButton> hInvincible;
    CHandle<CTextButton> hPrev;
    CHandle<CTextSelector> hSelector;
    CHandle<CTextButton> hNext;

private:
    void OnButtonClicked(int button);
    void UpdateHiddenRow();
    void UpdateHelp();
    void UpdateRevealGesture();
    void UpdateBack();
    void Leave(int scene);
};
