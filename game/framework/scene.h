// Scenes, the scene factory and the scene manager. A scene never creates or
// destroys another: it files a request with its manager, which carries it
// out at the start of the next frame's Update.
#pragma once

#include "game/framework/handle.h"

#include <deque>

class CGameSceneManager;

enum SceneId {
    SCENE_LOGO = 0,
    SCENE_NOTICE = 1,
    SCENE_TITLE = 2,
    SCENE_MUSIC_ROOM = 3,
    SCENE_PLAY = 4,
    SCENE_GAME_OVER = 5,
    SCENE_ENDING = 6,
    SCENE_DEMO_LOGO = 7,
    SCENE_TITLE_BACKDROP = 8,
    SCENE_INTRO_SKY = 9,
    SCENE_DEMO = 10,
    SCENE_RANKING = 11,
};

enum SceneOp {
    SCENE_OP_NONE = 0,
    SCENE_OP_JUMP = 1,
    SCENE_OP_CALL = 2,
    SCENE_OP_SUSPEND = 3,
    SCENE_OP_RETURN = 4,
    SCENE_OP_EXIT = 5,
};

class CGameScene {
public:
    CGameSceneManager* owner = nullptr;

    virtual void Update() = 0;
    virtual void Draw() = 0;
    // Loads what the scene needs; called once right after creation.
    virtual void Init() {}
    // The scene above this one on the return stack has finished.
    virtual void OnReturn(int /*finishedId*/) {}
    virtual ~CGameScene() = default;

    void RequestChange(int id);
    void RequestExit();
};

class CGameSceneFactory {
public:
    // A new scene of that id, or null for an id that has none.
    virtual CGameScene* Create(int id);
    virtual ~CGameSceneFactory() = default;
};

struct CSceneStackEntry {
    CHandle<CGameScene> hScene;
    int nId = -1;
};

class CGameSceneManager {
public:
    CGameSceneManager();
    virtual ~CGameSceneManager();
    CGameSceneManager(const CGameSceneManager&) = delete;
    CGameSceneManager& operator=(const CGameSceneManager&) = delete;

    virtual CHandle<CGameScene> GetCurrentScene() const { return hCurrent; }
    // Creates the scene of that id at once and makes it current; -1 changes nothing.
    virtual void SwitchScene(int id);

    void SetFactory(const CHandle<CGameSceneFactory>& factory) { hFactory = factory; }
    void PushScene(int id);
    void RequestChange(int id) {
        nPendingOp = SCENE_OP_JUMP;
        nPendingArg = id;
    }
    void RequestExit() { nPendingOp = SCENE_OP_EXIT; }
    void Update();
    void Draw();
    bool IsFinished() const { return hCurrent.pObject == nullptr; }

    int GetCurrentId() const { return nCurrentId; }
    int GetPendingOp() const { return nPendingOp; }
    int GetPendingArg() const { return nPendingArg; }
    std::size_t GetStackDepth() const { return returnStack.size(); }

    CHandle<CGameSceneFactory> hFactory;
    int nPendingOp = SCENE_OP_NONE;
    int nPendingArg = -1;
    CHandle<CGameScene> hCurrent;
    int nCurrentId = -1; // read by the key hook
    std::deque<CSceneStackEntry> returnStack;
};
