// Script-driven game objects: a CGameObj that runs one bytecode script a frame,
// steering a heading, a second angle and a speed (each set at once or ramped
// over frames), moving along the heading, waiting, looping, calling
// subroutines and handing every game-specific action to Command.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/script_ops.h"

#include <cstdint>

class CScriptObj : public CGameObj {
public:
    static constexpr int kStackWords = 30;

    // Return positions (one word per open call) and loop entries (two words per
    // open loop: the position of its OP_LOOP, then its pass counter).
    ScriptWord nStack[kStackWords] = {};
    std::int32_t nStackPos = 0;
    std::int32_t nMoveAngle = 16384; // heading of motion; 16384 points down
    std::int32_t nMoveAngleStep = 0;
    std::int32_t nMoveAngleFrames = 0; // frames left in the heading ramp
    std::int32_t nAngle2 = 16384;      // second angle, for the object's own use
    std::int32_t nAngle2Step = 0;
    std::int32_t nAngle2Frames = 0;
    float fSpeed = 0.0f; // pixels a frame along the heading
    float fSpeedStep = 0.0f;
    std::int32_t nSpeedFrames = 0;
    std::int32_t nParam = 0;             // set by OP_SET_PARAM
    const ScriptWord* pScript = nullptr; // next word to run; null when there is no script or it has ended
    std::int32_t nWait = 0;              // frames left to wait

    explicit CScriptObj(const ScriptWord* script = nullptr);

    // Added after the operations of CGameObj: the script's hook into the game.
    // False makes the script stop for this frame after the command.
    virtual bool Command(int id, int a, int b);

    // One frame: ramps, move, wait, then instructions until one stops the
    // frame. True while the script runs or waits; false once it has ended or
    // when there is none.
    bool RunScript();
    // Runs `script` from its start: an empty loop stack and no wait.
    void StartScript(const ScriptWord* script);

    // From inside Command: leave the innermost loop; the script goes on after
    // its OP_LOOP_END.
    void BreakLoop();

    // The OP_SET_ANGLE / OP_SET_ANGLE2 rule for code outside scripts.
    void SetMoveAngle(int angle, int frames);
    void SetAngle2(int angle, int frames);
    // The OP_SET_SPEED rule with a speed in pixels a frame.
    void SetSpeed(float speed, int frames);

private:
    bool Execute();
    bool Push(ScriptWord word);
    int AimAngle() const;
    // A script that breaks the interpreter's limits is stopped and reported.
    void StopBrokenScript(const char* reason);
};
