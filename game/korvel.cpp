// Korvel: the engine parts the game starts, its set-up hook and its main hook.
#include "engine/audio/audio.h"
#include "engine/core/parts.h"
#include "game/framework/app.h"
#include "engine/graphics/graphics.h"
#include "engine/input/input.h"
#include "engine/model/model.h"
#include "engine/scene/scene.h"
#include "engine/sound/sound.h"

void RegisterEngineParts() {
    RegisterGraphicsParts();
    RegisterInputParts();
    RegisterSoundParts();
    RegisterAudioParts();
    RegisterModelFamily();
    RegisterSceneFamily();
}

void InitApp() {
    App::GetHooks().makeFactory = [] { return new CGameSceneFactory; };
    SetUpGame();
}

void RunApp(int, char**) {
    RunGame();
}
