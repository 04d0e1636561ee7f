// The whole front end, played with the mouse from the first frame to the
// title menu's quit.
#include "tests/game/menu_walker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FrontEndWalkTest, LogoNoticeTitleMusicRoomTitleRankingTitleQuit) {
    walk::MenuWalker walker(walk::TitleTourSteps());
    harness::Options options;
    options.nMaxFrames = 5000;
    bool quitFlag = false, finished = false;
    int quitClickFrame = 0;
    walker.onStepDone = [&](const walk::Step& step) {
        if (std::string(step.pWhat) == "quit") quitClickFrame = -1; // set on the frame below
    };
    options.afterFrame = [&](App& app, int frame) {
        walker.OnFrame(app);
        if (quitClickFrame == -1) quitClickFrame = frame;
        quitFlag = app.bQuit;
        finished = app.sceneManager.IsFinished();
        if (app.sceneManager.nCurrentId == SCENE_MUSIC_ROOM && walker.FramesInScene() == 100) {
            // The title's music plays on in the music room until a track is chosen.
            EXPECT_EQ(app.musicManager.GetCurrent(), 0);
            EXPECT_FLOAT_EQ(app.musicManager.GetFadeStep(), 0.0f);
        }
        // The high-score table entered from the title highlights no line.
        if (app.sceneManager.nCurrentId == SCENE_RANKING) {
            EXPECT_EQ(app.nNewRank, -1);
        }
    };
    harness::Result r = harness::Run(options);

    EXPECT_FALSE(r.bStopped) << "the walk got stuck after " << walker.StepsDone() << " steps";
    EXPECT_EQ(walker.StepsDone(), walk::TitleTourSteps().size());
    EXPECT_EQ(walker.Visited(), (std::vector<int>{SCENE_LOGO, SCENE_NOTICE, SCENE_TITLE, SCENE_MUSIC_ROOM,
                                                  SCENE_TITLE, SCENE_RANKING, SCENE_TITLE}));
    // The quit entry leaves the scene manager without a scene in the next
    // frame, which ends the loop; it is not the quit flag of Esc.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(quitFlag);
    // The release reaches the game in the frame after the walker let go; the
    // exit is applied at the start of the next one, which ends the loop.
    EXPECT_EQ(r.nFrames, quitClickFrame + 2);
    EXPECT_TRUE(r.boxes.empty()) << r.boxes.front();
}

} // namespace
