// The scene manager's request rules with scenes that record what happens to them.
#include "game/framework/app.h"
#include "game/framework/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

class RecordingScene : public CGameScene {
public:
    explicit RecordingScene(int id) : nId(id) {}
    ~RecordingScene() override { g_events.push_back("delete " + std::to_string(nId)); }
    void Init() override {
        g_events.push_back("init " + std::to_string(nId));
        if (onInit) onInit(*this);
    }
    void Update() override {
        g_events.push_back("update " + std::to_string(nId));
        if (onUpdate) onUpdate(*this);
    }
    void Draw() override { g_events.push_back("draw " + std::to_string(nId)); }
    void OnReturn(int finished) override {
        g_events.push_back("return " + std::to_string(nId) + " from " + std::to_string(finished));
    }

    int nId;
    std::function<void(RecordingScene&)> onInit, onUpdate;
};

// Creates recording scenes for ids 0 .. 11; the per-id actions come from a table.
class RecordingFactory : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override {
        if (id < 0 || id > 11) return nullptr;
        auto* scene = new RecordingScene(id);
        if (auto it = inits.find(id); it != inits.end()) scene->onInit = it->second;
        if (auto it = updates.find(id); it != updates.end()) scene->onUpdate = it->second;
        return scene;
    }
    std::map<int, std::function<void(RecordingScene&)>> inits, updates;
};

class SceneManagerTest : public testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        SetDebugTextSink([this](const std::string& text) { debug += text; });
        factory = new RecordingFactory;
        manager.SetFactory(CHandle<CGameSceneFactory>(factory));
    }
    void TearDown() override { SetDebugTextSink(nullptr); }
    // One frame as the main loop runs it.
    void Frame() {
        manager.Update();
        manager.Draw();
    }
    std::vector<std::string> Take() {
        auto out = g_events;
        g_events.clear();
        return out;
    }

    std::string debug;
    RecordingFactory* factory = nullptr;
    CGameSceneManager manager;
};

using Events = std::vector<std::string>;

TEST_F(SceneManagerTest, ThePushedSceneIsCreatedByTheFirstUpdateAndJumpsReplaceIt) {
    manager.PushScene(SCENE_LOGO);
    EXPECT_TRUE(manager.IsFinished());
    Frame();
    EXPECT_EQ(Take(), (Events{"init 0", "update 0", "draw 0"}));
    EXPECT_EQ(manager.nCurrentId, 0);
    EXPECT_EQ(manager.GetStackDepth(), 0u);

    // Two requests in one frame: the last one wins, applied at the next Update.
    manager.RequestChange(SCENE_NOTICE);
    manager.RequestChange(SCENE_TITLE);
    EXPECT_EQ(manager.nCurrentId, 0);
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 0", "init 2", "update 2", "draw 2"}));
    EXPECT_EQ(manager.nCurrentId, 2);
    EXPECT_EQ(manager.nPendingArg, 2); // the argument is never cleared
}

TEST_F(SceneManagerTest, AChangeRequestedByInitHappensInTheSameFrame) {
    factory->inits[4] = [](RecordingScene& s) { s.RequestChange(SCENE_GAME_OVER); };
    manager.PushScene(SCENE_PLAY);
    Frame();
    EXPECT_EQ(Take(), (Events{"init 4", "delete 4", "init 5", "update 5", "draw 5"}));
    EXPECT_EQ(manager.nCurrentId, 5);
}

TEST_F(SceneManagerTest, ExitRunsNoSceneThatFrameAndFinishesTheManager) {
    factory->updates[2] = [](RecordingScene& s) { s.RequestExit(); };
    manager.PushScene(SCENE_TITLE);
    manager.PushScene(SCENE_LOGO);
    Frame();
    EXPECT_EQ(Take(), (Events{"init 0", "update 0", "draw 0"}));
    manager.RequestChange(SCENE_TITLE);
    Frame(); // the title asks to leave but still draws its frame
    EXPECT_EQ(Take(), (Events{"delete 0", "init 2", "update 2", "draw 2"}));
    EXPECT_FALSE(manager.IsFinished());
    Frame(); // the exit releases the title and the stack entry left below it
    EXPECT_EQ(Take(), (Events{"delete 2"}));
    EXPECT_TRUE(manager.IsFinished());
    EXPECT_EQ(manager.GetStackDepth(), 0u);
}

TEST_F(SceneManagerTest, CallSuspendAndReturnRestoreTheCaller) {
    manager.PushScene(SCENE_TITLE);
    Frame();
    Take();
    // Call: the caller is released and re-created from its id afterwards.
    manager.nPendingOp = SCENE_OP_CALL;
    manager.nPendingArg = SCENE_MUSIC_ROOM;
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 2", "init 3", "update 3", "draw 3"}));
    manager.nPendingOp = SCENE_OP_RETURN;
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 3", "init 2", "update 2", "draw 2"}));
    // Suspend: the caller stays alive on the stack and hears of the return.
    manager.nPendingOp = SCENE_OP_SUSPEND;
    manager.nPendingArg = SCENE_RANKING;
    Frame();
    EXPECT_EQ(Take(), (Events{"init 11", "update 11", "draw 11"}));
    manager.nPendingOp = SCENE_OP_RETURN;
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 11", "return 2 from 11", "update 2", "draw 2"}));
    // A return with an empty stack leaves no scene.
    manager.nPendingOp = SCENE_OP_RETURN;
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 2"}));
    EXPECT_EQ(manager.nCurrentId, -1);
    EXPECT_TRUE(manager.IsFinished());
}

TEST_F(SceneManagerTest, AnIdWithoutASceneLeavesTheManagerEmptyAndSaysSo) {
    manager.PushScene(SCENE_LOGO);
    Frame();
    Take();
    manager.RequestChange(42);
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 0"}));
    EXPECT_TRUE(manager.IsFinished());
    EXPECT_EQ(manager.nCurrentId, -1);
    EXPECT_NE(debug.find("no scene for id 42"), std::string::npos) << debug;

    // A jump to -1 also leaves no scene, without asking the factory.
    manager.PushScene(SCENE_LOGO);
    Frame();
    Take();
    manager.RequestChange(-1);
    Frame();
    EXPECT_EQ(Take(), (Events{"delete 0"}));
    EXPECT_TRUE(manager.IsFinished());
}

TEST_F(SceneManagerTest, TheManagerReleasesItsSceneAndStackWhenDestroyed) {
    {
        CGameSceneManager local;
        local.SetFactory(CHandle<CGameSceneFactory>(new RecordingFactory));
        local.PushScene(SCENE_TITLE);
        local.Update();
        local.nPendingOp = SCENE_OP_SUSPEND;
        local.nPendingArg = SCENE_ENDING;
        local.Update();
        Take();
    }
    auto events = Take();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (Events{"delete 2", "delete 6"}));
}

} // namespace
