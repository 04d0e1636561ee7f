// A small program on the engine: opens the window, starts the graphics
// device, and draws pictures from the data set's QIM archives each frame -
// the title logo through a sprite batch and the moon following the mouse,
// turning. Frames are paced at 60 a second with the counters in the title;
// F1 switches to full screen and back (rebuilding the device), Esc ends.
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/input/input.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/texture.h"

namespace {

int OnKeyDown(WPARAM key, LPARAM) {
    if (key == VK_ESCAPE) RequestQuit();
    if (key == VK_F1) ToggleWindowMode();
    return 0;
}

} // namespace

void RegisterEngineParts() {
    RegisterGraphicsParts();
    RegisterInputParts();
}

void InitApp() {
    SetAppName("Zelk Sample");
    SetScreenSize(640, 480);
    SetFrameRate(60);
    SetWindowed(1);
    SetCursorVisible(1);
    SetFpsDisplay(1);
    Enable32BitTextures();
    AddMessageHook(WM_KEYDOWN, OnKeyDown);
    SetInitFlags(INIT_GRAPHICS);
    SetLogFile("");
}

void RunApp(int, char**) {
    CTexture* logo = CreateTextureFromArchive("data\\sprite.qim", "logo", 1, nullptr);
    CTexture* moon = CreateTextureFromArchive("data\\texture.qim", "moon", 1, nullptr);
    CSprite* sprite = CreateSprite(16, 1, BLEND_NORMAL);
    sprite->SetTexture(logo, 0);
    int angle = 0;
    while (PumpMessages()) {
        UpdateInput();
        MouseState mouse{};
        GetMouseState(&mouse);
        if (BeginRender()) {
            ClearScreen(0xFF203048);
            sprite->Clear();
            RECT dst{64, 40, 576, 296}, src{0, 0, 512, 256};
            sprite->DrawRect(&dst, 0, &src, 0xFFFFFFFF, 1);
            sprite->Render();
            RECT moonDst{mouse.nX - 64, mouse.nY - 64, mouse.nX + 64, mouse.nY + 64}, moonSrc{0, 0, 256, 256};
            moon->DrawRectRotated(&moonDst, 0, &moonSrc, angle, 0xFFFFFFFF, BLEND_ADD);
            BeginFill2D(BLEND_NORMAL);
            RECT bar{0, 440, 640, 480};
            FillRect2D(&bar, 0x80000000);
            EndFill2D();
            EndRender();
        }
        PresentFrame();
        angle = (angle + 256) & 0xFFFF;
    }
    sprite->Release();
    moon->Release();
    logo->Release();
}
