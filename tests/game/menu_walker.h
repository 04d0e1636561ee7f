// Walks the game's menus with the mouse: each step waits in a scene for some
// frames after the previous step, then moves to a point and clicks (the
// mouse goes there with the buttons up, presses, releases). It records every
// scene the game passes through.
#pragma once

#include "tests/game/harness/harness.h"

#include <functional>
#include <string>
#include <vector>

namespace walk {

struct Step {
    int nScene;     // the scene the step waits for
    int nWait;      // frames in that scene (and after the previous step) before the click
    int nX, nY;     // where to click
    const char* pWhat;
};

class MenuWalker {
public:
    explicit MenuWalker(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // Once a frame from the harness's afterFrame.
    void OnFrame(App& app) {
        int id = app.sceneManager.nCurrentId;
        if (visited_.empty() || visited_.back() != id) {
            visited_.push_back(id);
            inScene_ = 0;
        }
        ++inScene_;
        ++sinceStep_;
        if (next_ >= steps_.size()) return;
        const Step& step = steps_[next_];
        harness::MouseInput& mouse = harness::Mouse();
        switch (phase_) {
        case 0:
            if (id == step.nScene && inScene_ >= step.nWait && sinceStep_ >= step.nWait) {
                mouse = harness::MouseInput{step.nX, step.nY, 0};
                phase_ = 1;
            }
            break;
        case 1:
            mouse.buttons = 1;
            phase_ = 2;
            break;
        default:
            mouse.buttons = 0;
            phase_ = 0;
            sinceStep_ = 0;
            ++next_;
            if (onStepDone) onStepDone(step);
            break;
        }
    }

    const std::vector<int>& Visited() const { return visited_; }
    std::size_t StepsDone() const { return next_; }
    int FramesInScene() const { return inScene_; }
    std::function<void(const Step&)> onStepDone;

private:
    std::vector<Step> steps_;
    std::vector<int> visited_;
    std::size_t next_ = 0;
    int phase_ = 0;
    int inScene_ = 0;
    int sinceStep_ = 0;
};

// The walk logo -> notice -> title -> music room -> title -> high scores ->
// title -> quit, with the title menu's buttons at x 520 (rows at y 47, 95
// and 143 on the main and settings pages).
inline std::vector<Step> TitleTourSteps() {
    return {
        {SCENE_LOGO, 60, 320, 240, "skip the logo"},
        {SCENE_NOTICE, 140, 320, 240, "skip the notice"},
        {SCENE_TITLE, 240, 520, 95, "settings"}, // once the title logo has come to rest
        {SCENE_TITLE, 20, 520, 95, "music room"},
        {SCENE_MUSIC_ROOM, 120, 539, 435, "back from the music room"},
        {SCENE_TITLE, 30, 520, 95, "settings"},
        {SCENE_TITLE, 20, 520, 143, "high scores"},
        {SCENE_RANKING, 160, 320, 240, "back from the high scores"},
        {SCENE_TITLE, 30, 520, 143, "quit"},
    };
}

} // namespace walk
