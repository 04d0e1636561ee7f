// Scene 6: the game is won. A timed run of pictures and text panels over the
// ending music, then the final score; a click after that goes to the
// high-score table.
#pragma once

#include "game/framework/front_scene.h"

class CEndingScene : public CFrontScene {
public:
    CEndingScene();

    void Init() override;
    void Update() override;
    void Draw() override;

    // The frame the exit is offered and the score shown.
    static constexpr int kExitFrame = 5600;
    // After this frame a click shows the score early.
    static constexpr int kEarlyScoreFrame = 520;

    bool bCursor = false;     // the cursor and the exit are offered
    bool bLeaving = false;    // the screen fades out toward the high-score table
    bool bScoreShown = false; // the score counter has been made
    bool bStarted = false;    // a first frame without a counting click has passed

private:
    void RunTimeline();
    void ShowScore();
};
