#include "game/framework/scene.h"

#include "game/framework/game_world.h"

#include <cstdio>
#include <new>

void CGameScene::RequestChange(int id) {
    if (owner) owner->RequestChange(id);
}

void CGameScene::RequestExit() {
    if (owner) owner->RequestExit();
}

CGameSceneManager::CGameSceneManager() = default;

CGameSceneManager::~CGameSceneManager() {
    while (!returnStack.empty())
        returnStack.pop_back();
    hCurrent.Release();
    hFactory.Release();
}

void CGameSceneManager::PushScene(int id) {
    returnStack.push_back(CSceneStackEntry{CHandle<CGameScene>(), id});
}

void CGameSceneManager::SwitchScene(int id) {
    if (id == -1) return;
    CGameScene* scene = hFactory.pObject ? hFactory.pObject->Create(id) : nullptr;
    hCurrent.Release();
    if (!scene) {
        // No scene for this id: the manager is left without one (and the game
        // loop ends) instead of calling into nothing.
        char line[96];
        std::snprintf(line, sizeof line, "CGameSceneManager: no scene for id %d\r\n", id);
        OutputDebugText(line);
        nCurrentId = -1;
        return;
    }
    hCurrent = CHandle<CGameScene>(scene);
    scene->owner = this;
    scene->Init();
    nCurrentId = id;
}

void CGameSceneManager::Update() {
    if (!hCurrent.pObject) nPendingOp = returnStack.empty() ? SCENE_OP_NONE : SCENE_OP_RETURN;
    while (nPendingOp != SCENE_OP_NONE) {
        int op = nPendingOp;
        nPendingOp = SCENE_OP_NONE;
        switch (op) {
        case SCENE_OP_JUMP:
            hCurrent.Release();
            SwitchScene(nPendingArg);
            break;
        case SCENE_OP_CALL: {
            hCurrent.Release();
            returnStack.push_back(CSceneStackEntry{CHandle<CGameScene>(), nCurrentId});
            SwitchScene(nPendingArg);
            break;
        }
        case SCENE_OP_SUSPEND:
            returnStack.push_back(CSceneStackEntry{hCurrent, nCurrentId});
            hCurrent.Release();
            SwitchScene(nPendingArg);
            break;
        case SCENE_OP_RETURN: {
            int finished = nCurrentId;
            hCurrent.Release();
            if (returnStack.empty()) {
                nCurrentId = -1;
                break;
            }
            CSceneStackEntry entry = returnStack.back();
            returnStack.pop_back();
            hCurrent = entry.hScene;
            nCurrentId = entry.nId;
            if (hCurrent.pObject)
                hCurrent.pObject->OnReturn(finished);
            else
                SwitchScene(nCurrentId);
            break;
        }
        case SCENE_OP_EXIT:
            hCurrent.Release();
            while (!returnStack.empty())
                returnStack.pop_back();
            return;
        default:
            break;
        }
    }
    if (hCurrent.pObject) hCurrent.pObject->Update();
}

void CGameSceneManager::Draw() {
    if (hCurrent.pObject) hCurrent.pObject->Draw();
}
