// Every start position of the title menu played for a while with the fire
// button held and the player invincible: the stage rebuilds that point of
// the game (backgrounds, music, bosses already present) and plays on without
// a fault, a message box or a change of scene.
#include "game/framework/app.h"
#include "game/framework/widgets.h"
#include "game/play/play_scene.h"
#include "game/play/stage.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class StartAt : public CGameSceneFactory {
public:
    explicit StartAt(std::vector<int>* asked) : pAsked(asked) {}
    CGameScene* Create(int id) override {
        pAsked->push_back(id);
        // The game's own factory makes the play scene (and hands the stage its bosses).
        return CGameSceneFactory::Create(id == SCENE_LOGO ? SCENE_PLAY : id);
    }
    std::vector<int>* pAsked;
};

TEST(StartPositionsTest, EveryStartPositionPlaysOnWithoutAFault) {
    for (const StartPosition& start : kStartPositions) {
        SCOPED_TRACE(start.nCode);
        std::vector<int> asked;
        harness::Options options;
        options.makeFactory = [&asked] { return new StartAt(&asked); };
        int maxObjects = 0;
        options.afterFrame = [&](App& app, int frame) {
            if (frame == 1) {
                // Settings chosen in the title menu before the game starts.
                app.nStartCode = start.nCode;
                app.bInvincible = true;
                app.sceneManager.RequestChange(SCENE_LOGO);
            }
            // Sweep the mouse across the field with the fire button held.
            harness::Mouse() = harness::MouseInput{
                320 + static_cast<int>(150 * std::sin(frame / 40.0)), 380 - (frame / 7) % 60, 1};
            int objects = 0;
            for (int g = 1; g < app.objManager.GetGroupCount(); ++g)
                objects += static_cast<int>(app.objManager.GetGroup(g).size());
            maxObjects = std::max(maxObjects, objects);
            if (frame == 900) app.bQuit = true;
        };
        harness::Result r = harness::Run(options);
        EXPECT_FALSE(r.bStopped);
        EXPECT_EQ(r.nFrames, 900);
        EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();
        // Only the play scene, made twice (once before the start position was set).
        EXPECT_EQ(asked, (std::vector<int>{SCENE_LOGO, SCENE_LOGO}));
        EXPECT_GT(maxObjects, 3); // the stage, the player and what the position brings
    }
}

} // namespace
