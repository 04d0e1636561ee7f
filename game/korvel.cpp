// Korvel: the engine parts the game starts, its set-up hook and its main hook.
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "game/framework/app.h"
#include "win32/window.h"
#include "engine/graphics/graphics.h"
#include "engine/input/input.h"
#include "engine/sound/sound.h"

void RegisterEngineParts() {
    RegisterGraphicsParts();
    RegisterInputParts();
    RegisterSoundParts();
    RegisterAudioParts();
}

void InitApp() {
    SetAppName(SjisText("コルヴェル ～Korvel～"));
    SetScreenSize(640, 480);
    SetFrameRate(60);
    SetWindowed(1);
    SetCursorVisible(0);
    SetFpsDisplay(1);
    AddMessageHook(WM_KEYDOWN, OnKeyDown);
    SetInitFlags(INIT_GRAPHICS | INIT_DIRECTSOUND | INIT_DIRECTSHOW);
    Enable32BitScreen();
    Enable32BitTextures();
    SetLogFile("");
}

void RunApp(int, char**) { RunGame(); }
