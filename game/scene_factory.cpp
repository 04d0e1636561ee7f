// The scene factory: the scene of each number.
#include "game/framework/scene.h"

CGameScene* CGameSceneFactory::Create(int /*id*/) {
    return nullptr;
}
