// The whole game played by the bot: the real stages, bosses, shots and
// collisions from a start position to the ending and the high-score entry.
// Every boss form met must fall to the bot's shots within a bound set by its
// hit points and the rate of fire; a form that cannot be beaten ends the run
// at once. Each run prints the frames every form took.
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/widgets.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/play_bot.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// One shot every second frame, 2 points a shot once it has flown: a form
// takes at least its hit points in frames. Twice that, plus the time the
// scripts keep a form out of reach (entrances, phase changes, the ring of
// form 8 flying in, the shield of ayame's maze, up some 1,700 frames),
// bounds a fight the bot wins.
int FrameBound(int hp) {
    return 2 * hp + 3000;
}

int StageOf(int code) {
    return code / 100 % 10;
}

struct Outcome {
    harness::Result result;
    harness::PlayBot bot;
    std::vector<int> stages; // stages played, in order
    int nLastCode = 0;       // the last point of the stages reached
    int nNewRank = -2;       // the high-score rank the ending gave (-1: none)
    int nScore = 0;
    std::string failure; // why the run was ended early
};

Outcome Play(int code, bool normalMode) {
    Outcome out;
    harness::Options options;
    options.nMaxFrames = 250000;
    options.afterFrame = [&](App& app, int frame) {
        if (frame == 1) {
            // As the title menu's hidden row leaves it: the position, the
            // invincible flag and the mode of the last game.
            app.nStartCode = code;
            app.bNormalMode = normalMode;
            app.bInvincible = true;
            app.sceneManager.RequestChange(SCENE_PLAY);
            return;
        }
        out.bot.OnFrame(app, frame);
        const int scene = app.sceneManager.nCurrentId;
        if (scene == SCENE_PLAY) {
            const int stage = StageOf(app.nStartCode);
            if (out.stages.empty() || out.stages.back() != stage) out.stages.push_back(stage);
            out.nLastCode = app.nStartCode;
            out.nScore = app.nScore;
        }
        for (const harness::FormRecord& r : out.bot.Forms()) {
            if (r.nBeatenFrame < 0 && frame - r.nFirstFrame > FrameBound(r.nStartHP)) {
                out.failure = r.name + " not beaten in " + std::to_string(frame - r.nFirstFrame) +
                              " frames, " + std::to_string(r.nLastHP) + " of " + std::to_string(r.nStartHP) +
                              " hit points left";
                app.bQuit = true;
                return;
            }
        }
        if (scene == SCENE_RANKING && out.bot.FramesInScene() == 30) {
            out.nNewRank = app.nNewRank;
            app.bQuit = true;
        }
        if (scene == SCENE_GAME_OVER) {
            out.failure = "game over";
            app.bQuit = true;
        }
    };
    out.result = harness::Run(options);
    return out;
}

std::string Label(int code) {
    for (const StartPosition& p : kStartPositions)
        if (p.nCode == code) return std::to_string(code) + " " + p.pLabel;
    return std::to_string(code);
}

void ExpectEveryFormBeaten(const Outcome& out) {
    for (const harness::FormRecord& r : out.bot.Forms()) {
        EXPECT_GE(r.nBeatenFrame, 0) << r.name << ": " << r.nLastHP << " hit points left";
        if (r.nBeatenFrame >= 0) {
            EXPECT_LE(r.Frames(), FrameBound(r.nStartHP)) << r.name;
        }
    }
}

// The closing scene, the ending, the high-score entry and an empty field
// behind them.
void ExpectEnding(const Outcome& out, int firstStage) {
    EXPECT_EQ(out.failure, "");
    EXPECT_FALSE(out.result.bStopped);
    EXPECT_TRUE(out.result.boxes.empty()) << out.result.boxes.front();
    EXPECT_EQ(out.bot.Scenes(), (std::vector<int>{SCENE_PLAY, SCENE_ENDING, SCENE_RANKING}));
    std::vector<int> stages;
    for (int s = firstStage; s <= 3; ++s)
        stages.push_back(s);
    EXPECT_EQ(out.stages, stages);
    EXPECT_EQ(out.nLastCode, 10331); // the closing scene
    EXPECT_EQ(out.bot.LeftoversAfterPlay(), 0);
    ExpectEveryFormBeaten(out);
}

TEST(WholeGameTest, NormalGameFromTheFirstStageToTheHighScoreEntry) {
    const Outcome out = Play(10111, true);
    std::cout << out.bot.Table(Label(10111)) << "frames in all: " << out.result.nFrames << "\n";
    ExpectEnding(out, 1);
    // Every boss of the three stages, each form once.
    std::vector<std::string> names;
    for (const harness::FormRecord& r : out.bot.Forms())
        names.push_back(r.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"sayuki 1",  "sayuki 2",  "saku 1",   "saku 2",    "saku 3",
                                        "saku 4",    "sumire 1",  "sumire 2", "chikage 1", "chikage 2",
                                        "chikage 3", "chikage 4", "ayame 1",  "ayame 2",   "ayame 3",
                                        "ayame 4",   "extra 1",   "extra 2",  "ayame 7",   "ayame 8"}));
    EXPECT_GT(out.nScore, 0);
    EXPECT_GE(out.nNewRank, 0); // the score enters the table
}

// Practice games from the first point of each stage, to the ending.
class PracticeStageStart : public testing::TestWithParam<int> {};

TEST_P(PracticeStageStart, PlaysToTheEnding) {
    const int code = GetParam();
    const Outcome out = Play(code, false);
    std::cout << out.bot.Table(Label(code) + " (practice)") << "frames in all: " << out.result.nFrames
              << "\n";
    ExpectEnding(out, StageOf(code));
    EXPECT_FALSE(out.bot.Forms().empty());
}

INSTANTIATE_TEST_SUITE_P(WholeGame, PracticeStageStart, testing::Values(10111, 10211, 10311),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Every other start position of the title menu's hidden row (the first is
// the normal game above), played to the ending.
class StartPositionRun : public testing::TestWithParam<int> {};

TEST_P(StartPositionRun, PlaysToTheEnding) {
    const int code = kStartPositions[GetParam()].nCode;
    const Outcome out = Play(code, true);
    std::cout << out.bot.Table(Label(code)) << "frames in all: " << out.result.nFrames << "\n";
    ExpectEnding(out, StageOf(code));
    EXPECT_GE(out.nNewRank, 0);
}

INSTANTIATE_TEST_SUITE_P(WholeGame, StartPositionRun, testing::Range(1, kStartPositionCount),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(kStartPositions[info.param].nCode);
                         });

} // namespace
