// Scene 5: the game is lost. The frozen play stays on screen, darkened,
// under the game-over picture, the score and two buttons: continue (the play
// again from the current start position) or give up (the high-score table).
#pragma once

#include "game/framework/front_scene.h"
#include "game/framework/handle.h"
#include "game/framework/widgets.h"

#include <cstdint>

class CGameOverScene : public CFrontScene {
public:
    CGameOverScene();
    ~CGameOverScene() override;

    void Init() override;
    void Update() override;
    void Draw() override;

    // The scene's own objects, in no object group: the scene updates and
    // draws them itself, so the play's objects can stay frozen in theirs.
    CHandle<CMenuButton> hContinue;
    CHandle<CMenuButton> hGiveUp;
    CHandle<CFadeInSprite> hPicture;
    CHandle<CFieldFrame> hFieldFrame;
    CHandle<CScoreCounter> hScoreCounter;
    std::int32_t nNextScene = -1; // -1 while undecided
    std::int32_t nLeaveCount = 0; // frames since the choice

private:
    // Removes both buttons and leaves for `scene` after the music fade.
    void Choose(int scene);
};
