// The scene factory: the scene of each number.
#include "game/bosses/stage_bosses.h"
#include "game/framework/ending_scene.h"
#include "game/framework/game_over_scene.h"
#include "game/framework/intro_scenes.h"
#include "game/framework/logo_scene.h"
#include "game/framework/music_room_scene.h"
#include "game/framework/ranking_scene.h"
#include "game/framework/scene.h"
#include "game/framework/title_scene.h"
#include "game/play/play_scene.h"

#include <new>

CGameScene* CGameSceneFactory::Create(int id) {
    switch (id) {
    case SCENE_LOGO:
        return new (std::nothrow) CLogoScene;
    case SCENE_NOTICE:
        return new (std::nothrow) CNoticeScene;
    case SCENE_TITLE:
        return new (std::nothrow) CTitleScene;
    case SCENE_MUSIC_ROOM:
        return new (std::nothrow) CMusicRoomScene;
    case SCENE_PLAY:
        // The stage meets its bosses through its boss table.
        RegisterStageBosses();
        return new (std::nothrow) CPlayScene;
    case SCENE_GAME_OVER:
        return new (std::nothrow) CGameOverScene;
    case SCENE_ENDING:
        return new (std::nothrow) CEndingScene;
    case SCENE_DEMO_LOGO:
        return new (std::nothrow) CDemoLogoScene;
    case SCENE_TITLE_BACKDROP:
        return new (std::nothrow) CTitleBackdropScene;
    case SCENE_INTRO_SKY:
        return new (std::nothrow) CIntroSkyScene;
    case SCENE_DEMO:
        return new (std::nothrow) CDemoScene;
    case SCENE_RANKING:
        return new (std::nothrow) CRankingScene;
    default:
        return nullptr;
    }
}
