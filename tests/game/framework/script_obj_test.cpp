#include "tests/game/framework/obj_test_world.h"

#include "game/framework/script_obj.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct CommandCall {
    int frame, id, a, b;
    bool operator==(const CommandCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CommandCall& c) {
    return out << "{frame " << c.frame << ": " << c.id << ", " << c.a << ", " << c.b << "}";
}

// Runs a script frame by frame and records every Command with its frame.
class Probe : public CScriptObj {
public:
    using CScriptObj::CScriptObj;
    int frame = 0;
    std::vector<CommandCall> calls;
    std::function<bool(Probe&, int id, int a, int b)> onCommand;

    bool Command(int id, int a, int b) override {
        calls.push_back({frame, id, a, b});
        return onCommand ? onCommand(*this, id, a, b) : true;
    }
    void Update() override {}
    void Draw() override {}

    // Runs one frame; returns RunScript's answer.
    bool Step() {
        ++frame;
        return RunScript();
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i)
            Step();
    }
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (const CommandCall& c : calls)
            ids.push_back(c.id);
        return ids;
    }
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { world = &ObjTestWorld::Reset(); }
    void TearDown() override { ObjTestWorld::Reset(); }
    ObjTestWorld* world = nullptr;
};

TEST_F(ScriptTest, StartsPointingDownAtRestWithAnEmptyStack) {
    constexpr ScriptWord kScript[] = {OP_END};
    Probe obj(kScript);
    EXPECT_EQ(obj.pScript, kScript);
    EXPECT_EQ(obj.nMoveAngle, 16384);
    EXPECT_EQ(obj.nAngle2, 16384);
    EXPECT_EQ(obj.fSpeed, 0.0f);
    EXPECT_EQ(obj.nWait, 0);
    EXPECT_EQ(obj.nStackPos, 0);
    EXPECT_EQ(obj.nMoveAngleFrames + obj.nAngle2Frames + obj.nSpeedFrames, 0);
    EXPECT_FALSE(obj.bCollide);

    Probe none;
    EXPECT_FALSE(none.Step());
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(ScriptTest, CommandsPassTheirOperands) {
    constexpr ScriptWord kScript[] = {OP_COMMAND0, 10, OP_COMMAND1, 11,    -5,
                                      OP_COMMAND2, 12, 7,           65536, OP_END};
    Probe obj(kScript);
    EXPECT_FALSE(obj.Step());
    EXPECT_EQ(obj.calls,
              (std::vector<CommandCall>{{1, 10, 0, 0}, {1, 11, -5, 0}, {1, 12, 7, 65536}, {1, -1, 0, 0}}));
}

TEST_F(ScriptTest, TheOutermostEndTellsTheObjectOnceAndMovingGoesOn) {
    constexpr ScriptWord kScript[] = {OP_SET_ANGLE, 0, 0, OP_SET_SPEED, 512, 0, OP_END};
    Probe obj(kScript);
    obj.fX = 10;
    EXPECT_FALSE(obj.Step());
    EXPECT_EQ(obj.pScript, nullptr);
    EXPECT_EQ(obj.nStackPos, 0);
    EXPECT_FLOAT_EQ(obj.fX, 10.0f); // the speed was set after this frame's move
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(obj.Step());
    EXPECT_FLOAT_EQ(obj.fX, 16.0f);
    EXPECT_EQ(obj.calls, (std::vector<CommandCall>{{1, -1, 0, 0}}));
}

TEST_F(ScriptTest, WaitResumesNFramesLaterAndTheObjectKeepsMoving) {
    struct Case {
        int n, resumeFrame;
    };
    for (const Case& c : {Case{3, 4}, Case{1, 2}, Case{0, 2}, Case{-7, 2}, Case{10, 11}}) {
        SCOPED_TRACE(c.n);
        const ScriptWord script[] = {
            OP_SET_ANGLE, 0, 0, OP_SET_SPEED, 256, 0, OP_COMMAND0, 1, OP_WAIT, c.n, OP_COMMAND0, 2, OP_END};
        Probe obj(script);
        for (int f = 1; f < c.resumeFrame; ++f)
            EXPECT_TRUE(obj.Step());
        EXPECT_EQ(obj.Ids(), std::vector<int>{1});
        EXPECT_FLOAT_EQ(obj.fX, static_cast<float>(c.resumeFrame - 2)); // moved in the idle frames
        EXPECT_FALSE(obj.Step());
        EXPECT_EQ(obj.calls[1], (CommandCall{c.resumeFrame, 2, 0, 0}));
    }
}

TEST_F(ScriptTest, LoopsRunTheirBodyNTimesAndNest) {
    constexpr ScriptWord kThree[] = {OP_LOOP, 3, OP_COMMAND0, 1, OP_LOOP_END, OP_COMMAND0, 2, OP_END};
    Probe three(kThree);
    three.Step();
    EXPECT_EQ(three.Ids(), (std::vector<int>{1, 1, 1, 2, -1}));
    EXPECT_EQ(three.nStackPos, 0);

    constexpr ScriptWord kNested[] = {OP_LOOP, 2, OP_COMMAND0, 1,           OP_LOOP,     3, OP_COMMAND0, 2,
                                      OP_WAIT, 1, OP_LOOP_END, OP_LOOP_END, OP_COMMAND0, 3, OP_END};
    Probe nested(kNested);
    nested.Run(10);
    EXPECT_EQ(nested.Ids(), (std::vector<int>{1, 2, 2, 2, 1, 2, 2, 2, 3, -1}));
    std::vector<int> frames;
    for (const CommandCall& c : nested.calls)
        frames.push_back(c.frame);
    EXPECT_EQ(frames, (std::vector<int>{1, 1, 2, 3, 4, 4, 5, 6, 7, 7}));
}

TEST_F(ScriptTest, ALoopOfZeroRunsUntilBreakLoopLeavesIt) {
    // The stage's wait: LOOP 0, the waiting command, WAIT 1, LOOP_END.
    constexpr ScriptWord kScript[] = {OP_COMMAND0, 1,           OP_LOOP,     0, OP_COMMAND0, 200, OP_WAIT,
                                      1,           OP_LOOP_END, OP_COMMAND0, 2, OP_WAIT,     5,   OP_END};
    Probe obj(kScript);
    obj.onCommand = [](Probe& self, int id, int, int) {
        if (id == 200 && self.frame == 40) self.BreakLoop();
        return true;
    };
    for (int f = 1; f < 40; ++f)
        EXPECT_TRUE(obj.Step());
    EXPECT_EQ(obj.calls.size(), 40u); // 1 and 39 waits
    EXPECT_EQ(obj.nStackPos, 2);
    obj.Step();
    EXPECT_EQ(obj.nStackPos, 0);
    EXPECT_EQ(obj.calls.back(), (CommandCall{40, 2, 0, 0})); // went on in the same frame
    EXPECT_EQ(obj.nWait, 5);
}

TEST_F(ScriptTest, BreakLoopClearsAPendingWait) {
    constexpr ScriptWord kScript[] = {OP_LOOP, 0,           OP_COMMAND0, 7, OP_WAIT,
                                      1,       OP_LOOP_END, OP_COMMAND0, 8, OP_END};
    Probe obj(kScript);
    obj.Step();
    obj.nWait = 50;
    obj.BreakLoop(); // called from outside a frame, as a Command of another object might
    EXPECT_EQ(obj.nWait, 0);
    EXPECT_EQ(obj.nStackPos, 0);
    EXPECT_EQ(obj.pScript, kScript + 7);
    obj.Step();
    EXPECT_EQ(obj.Ids(), (std::vector<int>{7, 8, -1}));
}

TEST_F(ScriptTest, CallRunsASubroutineAndReturnsAfterTheCall) {
    static constexpr ScriptWord kInner[] = {OP_COMMAND0, 3, OP_END};
    static constexpr ScriptWord kSub[] = {OP_COMMAND0, 1,           OP_CALL, kInner, OP_WAIT,
                                          2,           OP_COMMAND0, 4,       OP_END};
    static constexpr ScriptWord kMain[] = {OP_LOOP, 2, OP_CALL, kSub, OP_LOOP_END, OP_COMMAND0, 2, OP_END};
    Probe obj(kMain);
    obj.Run(6);
    EXPECT_EQ(obj.calls, (std::vector<CommandCall>{{1, 1, 0, 0},
                                                   {1, 3, 0, 0},
                                                   {3, 4, 0, 0},
                                                   {3, 1, 0, 0},
                                                   {3, 3, 0, 0},
                                                   {5, 4, 0, 0},
                                                   {5, 2, 0, 0},
                                                   {5, -1, 0, 0}}));
}

TEST_F(ScriptTest, ACommandAnsweringFalseStopsTheFrameWithoutRepeating) {
    constexpr ScriptWord kScript[] = {OP_COMMAND1, 5, 1, OP_COMMAND0, 6, OP_END};
    Probe obj(kScript);
    obj.onCommand = [](Probe&, int id, int, int) { return id != 5; };
    EXPECT_TRUE(obj.Step());
    EXPECT_EQ(obj.Ids(), std::vector<int>{5});
    EXPECT_FALSE(obj.Step());
    EXPECT_EQ(obj.calls, (std::vector<CommandCall>{{1, 5, 1, 0}, {2, 6, 0, 0}, {2, -1, 0, 0}}));
}

TEST_F(ScriptTest, ACommandMayStartAnotherScriptThatRunsInTheSameFrame) {
    static constexpr ScriptWord kNext[] = {OP_COMMAND0, 9, OP_WAIT, 1, OP_END};
    constexpr ScriptWord kFirst[] = {OP_LOOP, 0, OP_COMMAND0, 1, OP_WAIT, 1, OP_LOOP_END};
    Probe obj(kFirst);
    obj.onCommand = [](Probe& self, int id, int, int) {
        if (id == 1 && self.frame == 2) {
            self.pScript = kNext;
            self.nStackPos = 0;
            self.nWait = 0;
        }
        return true;
    };
    obj.Run(3);
    EXPECT_EQ(obj.calls, (std::vector<CommandCall>{{1, 1, 0, 0}, {2, 1, 0, 0}, {2, 9, 0, 0}, {3, -1, 0, 0}}));
    // A command that clears the script ends the frame with it.
    constexpr ScriptWord kCleared[] = {OP_COMMAND0, 1, OP_COMMAND0, 2, OP_END};
    Probe cleared(kCleared);
    cleared.onCommand = [](Probe& self, int, int, int) {
        self.pScript = nullptr;
        return true;
    };
    EXPECT_FALSE(cleared.Step());
    EXPECT_EQ(cleared.Ids(), std::vector<int>{1});
}

TEST_F(ScriptTest, SetParamStoresItsValue) {
    constexpr ScriptWord kScript[] = {OP_SET_PARAM, -42, OP_WAIT, 1, OP_SET_PARAM, 7, OP_END};
    Probe obj(kScript);
    obj.Step();
    EXPECT_EQ(obj.nParam, -42);
    obj.Step();
    EXPECT_EQ(obj.nParam, 7);
}

// ---- Angles ------------------------------------------------------------------

// Runs `instruction` (three words) on a fresh object with the given heading and
// second angle; returns the angle chosen by `which` after each of `frames`
// further frames, starting with the value right after the instruction ran.
std::vector<int> AngleTrace(ScriptWord op, int operand, int rampFrames, int heading, int angle2, bool second,
                            int frames) {
    const ScriptWord script[] = {op, operand, rampFrames, OP_WAIT, 1000, OP_END};
    Probe obj(script);
    obj.nMoveAngle = heading;
    obj.nAngle2 = angle2;
    std::vector<int> trace;
    for (int f = 0; f <= frames; ++f) {
        obj.Step();
        trace.push_back(second ? obj.nAngle2 : obj.nMoveAngle);
    }
    return trace;
}

TEST_F(ScriptTest, AngleInstructionsSetAtOnceOrRampTheShortWay) {
    struct Case {
        const char* name;
        ScriptOp op;
        int operand, frames, heading, angle2;
        bool second;
        std::vector<int> trace;
    };
    const Case cases[] = {
        {"set at once", OP_SET_ANGLE, 1000, 0, 60000, 0, false, {1000, 1000}},
        // 60000 -> 1000 over 10: d = 6536, step 653; the remainder is never added.
        {"set over 10 from 60000",
         OP_SET_ANGLE,
         1000,
         10,
         60000,
         0,
         false,
         {60000, 60653, 61306, 61959, 62612, 63265, 63918, 64571, 65224, 65877, 66530, 66530}},
        {"half turn goes the positive way",
         OP_SET_ANGLE,
         32768,
         4,
         0,
         0,
         false,
         {0, 8192, 16384, 24576, 32768}},
        {"minus half turn goes the negative way",
         OP_SET_ANGLE,
         0,
         4,
         32768,
         0,
         false,
         {32768, 24576, 16384, 8192, 0}},
        {"the current angle is taken in 16 bits", OP_SET_ANGLE, 100, 2, 65536 + 90, 0, false, {90, 95, 100}},
        {"negative steps truncate toward zero", OP_SET_ANGLE, 0, 3, 10, 0, false, {10, 7, 4, 1, 1}},
        {"add at once keeps the plain sum", OP_ADD_ANGLE, 60000, 0, 16384, 0, false, {76384, 76384}},
        {"add over frames", OP_ADD_ANGLE, 1000, 4, 16384, 0, false, {16384, 16634, 16884, 17134, 17384}},
        {"heading from angle2", OP_ANGLE_FROM_ANGLE2, 100, 0, 0, 5000, false, {5100}},
        {"heading from angle2 over frames",
         OP_ANGLE_FROM_ANGLE2,
         -100,
         2,
         4000,
         5000,
         false,
         {4000, 4450, 4900}},
        {"set angle2", OP_SET_ANGLE2, 123, 0, 0, 0, true, {123}},
        {"set angle2 over frames", OP_SET_ANGLE2, 64536, 2, 0, 0, true, {0, -500, -1000, -1000}},
        {"add angle2", OP_ADD_ANGLE2, -20000, 0, 0, 1000, true, {-19000}},
        {"add angle2 over frames", OP_ADD_ANGLE2, 45, 20, 0, 10, true, {10, 12, 14}},
        {"angle2 from heading", OP_ANGLE2_FROM_ANGLE, 1, 0, 7000, 0, true, {7001}},
        {"negative frames count as at once", OP_SET_ANGLE, 300, -4, 0, 0, false, {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = static_cast<int>(c.trace.size()) - 1;
        EXPECT_EQ(AngleTrace(c.op, c.operand, c.frames, c.heading, c.angle2, c.second, frames), c.trace);
    }
}

TEST_F(ScriptTest, AimingTakesTheDirectionToThePlayer) {
    TestObj player;
    struct Case {
        const char* name;
        float px, py;
        ScriptOp op;
        int offset;
        bool second;
        int expected;
    };
    const Case cases[] = {
        {"right", 200.9f, 100.0f, OP_AIM_ANGLE, 0, false, 0},
        {"below, offset", 100.0f, 300.0f, OP_AIM_ANGLE, 1000, false, 17384},
        {"left", 0.0f, 100.0f, OP_AIM_ANGLE, 0, false, 32768},
        // The table's 45 degrees is 8191.
        {"up-left", 0.0f, 0.0f, OP_AIM_ANGLE2, 0, true, 32768 + 8191},
        // Differences are truncated toward zero: 0.9 px right is straight down.
        {"truncated offsets", 100.9f, 150.0f, OP_AIM_ANGLE2, 0, true, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->player = &player;
        player.fX = c.px;
        player.fY = c.py;
        const ScriptWord script[] = {c.op, c.offset, 0, OP_END};
        Probe obj(script);
        obj.fX = 100.0f;
        obj.fY = 100.0f;
        obj.Step();
        EXPECT_EQ(c.second ? obj.nAngle2 : obj.nMoveAngle, c.expected);
    }
    // Without a player the aim is straight down.
    world->player = nullptr;
    constexpr ScriptWord kAim[] = {OP_AIM_ANGLE, 50, 0, OP_AIM_ANGLE2, 0, 0, OP_END};
    Probe lonely(kAim);
    lonely.nAngle2 = 0;
    lonely.Step();
    EXPECT_EQ(lonely.nMoveAngle, 16434);
    EXPECT_EQ(lonely.nAngle2, 16384);
}

TEST_F(ScriptTest, AimingRampsTowardThePlayer) {
    TestObj player;
    player.fX = 200;
    player.fY = 100;
    world->player = &player;
    constexpr ScriptWord kScript[] = {OP_AIM_ANGLE, 0, 4, OP_WAIT, 100, OP_END};
    Probe obj(kScript);
    obj.fX = 100;
    obj.fY = 100;
    obj.Run(5);
    EXPECT_EQ(obj.nMoveAngle, 0); // 16384 -> 0 in four steps of -4096
}

TEST_F(ScriptTest, SpeedInstructionsSetAtOnceOrRampInFloatSteps) {
    constexpr ScriptWord kScript[] = {OP_SET_SPEED, 384, 0, OP_ADD_SPEED, -128, 4, OP_WAIT, 100, OP_END};
    Probe obj(kScript);
    obj.Step();
    EXPECT_EQ(obj.fSpeed, 1.5f);
    EXPECT_EQ(obj.fSpeedStep, -0.125f);
    std::vector<float> speeds;
    for (int i = 0; i < 5; ++i) {
        obj.Step();
        speeds.push_back(obj.fSpeed);
    }
    EXPECT_EQ(speeds, (std::vector<float>{1.375f, 1.25f, 1.125f, 1.0f, 1.0f}));

    constexpr ScriptWord kSet[] = {OP_SET_SPEED, 1024, 0, OP_SET_SPEED, 0, 2, OP_WAIT, 10, OP_END};
    Probe ramp(kSet);
    ramp.Step();
    EXPECT_EQ(ramp.fSpeed, 4.0f);
    ramp.Step();
    EXPECT_EQ(ramp.fSpeed, 2.0f);
    ramp.Step();
    EXPECT_EQ(ramp.fSpeed, 0.0f);
}

TEST_F(ScriptTest, RampsStepBeforeTheMoveOfTheirFrame) {
    // Heading 0 and speed ramping 0 -> 2 over 2 frames: the moves are 1 and 2.
    constexpr ScriptWord kScript[] = {OP_SET_ANGLE, 0, 0, OP_SET_SPEED, 512, 2, OP_WAIT, 10, OP_END};
    Probe obj(kScript);
    obj.Step();
    EXPECT_FLOAT_EQ(obj.fX, 0.0f);
    obj.Step();
    EXPECT_FLOAT_EQ(obj.fX, 1.0f);
    obj.Step();
    EXPECT_FLOAT_EQ(obj.fX, 3.0f);
    obj.Step();
    EXPECT_FLOAT_EQ(obj.fX, 5.0f);
}

TEST_F(ScriptTest, TheRulesAreOpenToCodeOutsideScripts) {
    Probe obj;
    obj.nMoveAngle = 60000;
    obj.SetMoveAngle(1000, 10);
    EXPECT_EQ(obj.nMoveAngleStep, 653);
    EXPECT_EQ(obj.nMoveAngleFrames, 10);
    obj.SetMoveAngle(-5, 0);
    EXPECT_EQ(obj.nMoveAngle, -5);
    EXPECT_EQ(obj.nMoveAngleFrames, 0);
    obj.SetAngle2(16384 + 32768, 2);
    EXPECT_EQ(obj.nAngle2Step, 16384);
    obj.SetSpeed(3.0f, 0);
    EXPECT_EQ(obj.fSpeed, 3.0f);
    obj.SetSpeed(1.0f, 4);
    EXPECT_EQ(obj.fSpeedStep, -0.5f);
    EXPECT_EQ(obj.nSpeedFrames, 4);
    obj.Run(6);
    EXPECT_EQ(obj.fSpeed, 1.0f);
    EXPECT_EQ(obj.nAngle2, 16384 + 32768);
    EXPECT_EQ(obj.nMoveAngle, -5);
}

TEST_F(ScriptTest, HeadingsTurnedForeverWrapInsteadOfOverflowing) {
    constexpr ScriptWord kSpin[] = {OP_LOOP, 0, OP_ADD_ANGLE, 0x40000000, 0, OP_WAIT, 1, OP_LOOP_END};
    Probe obj(kSpin);
    obj.nMoveAngle = 0;
    obj.Run(5);
    EXPECT_EQ(obj.nMoveAngle & 0xFFFF, 0);
    EXPECT_TRUE(obj.Step());
}

// ---- Scripts that break the limits --------------------------------------------

TEST_F(ScriptTest, AScriptBreakingTheLimitsIsStoppedAndReported) {
    static constexpr ScriptWord kRecursive[] = {OP_COMMAND0, 1, OP_CALL, kRecursive, OP_END};
    static constexpr ScriptWord kOpenLoopSub[] = {OP_LOOP, 2, OP_COMMAND0, 1, OP_END};
    static constexpr ScriptWord kDeepLoops[] = {
        OP_LOOP, 1, OP_LOOP, 1, OP_LOOP, 1, OP_LOOP, 1, OP_LOOP,     1, OP_LOOP, 1,
        OP_LOOP, 1, OP_LOOP, 1, OP_LOOP, 1, OP_LOOP, 1, OP_LOOP,     1, OP_LOOP, 1,
        OP_LOOP, 1, OP_LOOP, 1, OP_LOOP, 1, OP_LOOP, 1, OP_COMMAND0, 1, OP_END};
    struct Case {
        const char* name;
        std::vector<ScriptWord> script;
        bool breakLoop; // Command 1 calls BreakLoop
    };
    const Case cases[] = {
        {"unknown opcode", {OP_COMMAND0, 1, 99, 1, 2, OP_END}, false},
        {"position where an opcode belongs", {OP_COMMAND0, 1, ScriptWord(kRecursive), OP_END}, false},
        {"call without a script", {OP_COMMAND0, 1, OP_CALL, 12, OP_END}, false},
        {"endless recursion", {OP_CALL, kRecursive, OP_END}, false},
        {"sixteen nested loops", {OP_CALL, kDeepLoops, OP_END}, false},
        {"loop end without a loop", {OP_COMMAND0, 1, OP_LOOP_END, OP_END}, false},
        {"subroutine ends inside its loop", {OP_CALL, kOpenLoopSub, OP_END}, false},
        {"break outside a loop", {OP_COMMAND0, 1, OP_END}, true},
        {"break with no loop end before the end", {OP_LOOP, 0, OP_COMMAND0, 1, OP_END, OP_LOOP_END}, true},
        {"break across an inner loop",
         {OP_LOOP, 0, OP_COMMAND0, 1, OP_LOOP, 2, OP_LOOP_END, OP_LOOP_END},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->debugText.clear();
        Probe obj(c.script.data());
        obj.onCommand = [&](Probe& self, int id, int, int) {
            if (id == 1 && c.breakLoop) self.BreakLoop();
            return true;
        };
        obj.fSpeed = 1.0f;
        EXPECT_FALSE(obj.Step());
        EXPECT_EQ(obj.pScript, nullptr);
        EXPECT_EQ(obj.nStackPos, 0);
        EXPECT_NE(world->debugText.find("script stopped"), std::string::npos);
        // A broken script is not a finished one: no end command.
        for (const CommandCall& call : obj.calls)
            EXPECT_NE(call.id, -1);
        EXPECT_FALSE(obj.Step()); // and later frames only move
        EXPECT_FLOAT_EQ(obj.fY, 2.0f);
    }
}

TEST_F(ScriptTest, FifteenNestedLoopsFillTheStackExactly) {
    std::vector<ScriptWord> script;
    for (int i = 0; i < 15; ++i) {
        script.push_back(OP_LOOP);
        script.push_back(2);
    }
    script.push_back(OP_COMMAND0);
    script.push_back(1);
    for (int i = 0; i < 15; ++i)
        script.push_back(OP_LOOP_END);
    script.push_back(OP_END);
    Probe obj(script.data());
    EXPECT_FALSE(obj.Step());
    EXPECT_EQ(obj.calls.size(), (1u << 15) + 1);
    EXPECT_EQ(world->debugText.find("script stopped"), std::string::npos);
}

} // namespace
