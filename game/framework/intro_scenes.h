// The attract chain: demo pictures (10), the logo over a demo picture (7),
// the night sky with text panels (9) and the title pictures with the
// bouncing logo but no menu (8). They follow each other in the order
// 10 -> 7 -> 9 -> 8; scene 8 stays until Esc. Nothing in the running game
// leads into the chain.
#pragma once

#include "game/framework/front_scene.h"
#include "game/framework/handle.h"

class CNightSky;

// Scene 10: picture panels fading in one after another over two backdrop
// halves; then the music fades and the screen goes dark.
class CDemoScene : public CFrontScene {
public:
    CDemoScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;
};

// Scene 7: the maker's logo on white with a demo picture under it.
class CDemoLogoScene : public CFrontScene {
public:
    CDemoLogoScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;
};

// Scene 9: the 3D night sky fading in between two black side bars, with
// text panels drifting up.
class CIntroSkyScene : public CFrontScene {
public:
    CIntroSkyScene();
    ~CIntroSkyScene() override;
    void Init() override;
    void Update() override;
    void Draw() override;

    CHandle<CNightSky> hSky;
};

// Scene 8: the title pictures and the title music with the bouncing logo.
class CTitleBackdropScene : public CFrontScene {
public:
    CTitleBackdropScene() = default;
    void Init() override;
    void Update() override;
    void Draw() override;
};
