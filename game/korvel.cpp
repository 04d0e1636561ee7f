// Korvel: the engine parts the game starts, its set-up hook and its main hook.
#include "engine/audio/audio.h"
#include "engine/core/parts.h"
#include "game/framework/app.h"
#include "engine/graphics/graphics.h"
#include "engine/input/input.h"
#include "engine/model/model.h"
#include "engine/scene/scene.h"
#include "engine/sound/sound.h"
#include "d3d8/gl/gl_programs.h"
#include "win32/gl_preload.h"

void RegisterEngineParts() {
    RegisterGraphicsParts();
    RegisterInputParts();
    RegisterSoundParts();
    RegisterAudioParts();
    RegisterModelFamily();
    RegisterSceneFamily();
    // The logo's first frame draws sprites and fades: the GL warm-up that
    // runs while the window comes up compiles those programs.
    win32gl::SetWarmUpPrograms(d3d8gl::FirstFramePrograms());
}

void InitApp() {
    App::GetHooks().makeFactory = [] { return new CGameSceneFactory; };
    SetUpGame();
}

void RunApp(int, char**) {
    RunGame();
}
