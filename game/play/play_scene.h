// The play scene: the game itself. It resets the play state, creates the
// player, the field frame, the score counter, the lives display and the
// stage, and runs one frame of play per update with the pause, the easing of
// the play-field width and the checks that end the game.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/scene.h"

#include <cstdint>

class CStage;

// The column of life icons in the lower left corner: one per life, half an
// icon for an odd number of half lives.
class CLivesDisplay : public CGameObj {
public:
    CLivesDisplay();
    void Update() override;
    void Draw() override;

    float fIconScale[32] = {};
    std::int32_t nFullIcons = 0;
    bool bHalfIcon = false;
    bool bTranslucent = false;
};

class CPlayScene : public CGameScene {
public:
    CPlayScene() = default;
    ~CPlayScene() override;

    void Init() override;
    void Update() override;
    void Draw() override;

    std::int32_t nCursorAlpha = 0;
    std::int32_t nPauseX = 0, nPauseY = 0;
    std::int32_t nPauseArrowFrame = 0;
    bool bPauseArmed = false;
    bool bPauseHover = false;
    CHandle<CStage> hStage;
    CHandle<CGameObj> hFieldFrame;
    CHandle<CGameObj> hScoreCounter;
    CHandle<CGameObj> hLivesDisplay;

private:
    void PauseClickTest();
    void RunningFrame();
    void DrawRunning();
    void DrawPaused();
};
