// The two opening screens: the maker's logo on white, then the notice on
// black. Each fades in, waits for its time or a fresh click, fades out and
// hands over to the next screen.
#pragma once

#include "game/framework/front_scene.h"

// Scene 0: the two halves of the logo turn toward each other over its still
// centre and meet square on frame 150.
class CLogoScene : public CFrontScene {
public:
    CLogoScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;
};

// Scene 1: the notice picture, joined by a second picture at frame 340.
class CNoticeScene : public CFrontScene {
public:
    CNoticeScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;
};
