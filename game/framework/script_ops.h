// The bytecode of the game's scripts: the words a script is written in and
// the closed set of opcodes the interpreter (CScriptObj) runs.
//
// A script is a built-in array of words: an opcode word, then a fixed number
// of operand words. Numbers are 32-bit signed values; the operand of OP_CALL
// is the first word of another script, written as that array. Scripts live
// in static storage (namespace scope, or static constexpr), so a position
// stays valid for as long as any object runs it:
//
//   constexpr ScriptWord kBurst[] = {OP_COMMAND0, 2, OP_WAIT, 20, OP_END};
//   constexpr ScriptWord kMain[] = {OP_LOOP, 0, OP_CALL, kBurst, OP_WAIT, 60, OP_LOOP_END};
#pragma once

#include <cstdint>

enum ScriptOp : std::int32_t {
    OP_END = -1,               // return from OP_CALL; at the outermost level Command (-1, 0, 0) and stop
    OP_COMMAND0 = 1,           // id: Command (id, 0, 0)
    OP_COMMAND1 = 2,           // id, a: Command (id, a, 0)
    OP_COMMAND2 = 3,           // id, a, b: Command (id, a, b)
    OP_WAIT = 4,               // n: go on n frames later
    OP_LOOP = 5,               // n: n passes of the body up to OP_LOOP_END; 0 forever
    OP_LOOP_END = 6,           // end of a loop body
    OP_CALL = 7,               // script: run it, then go on after this instruction
    OP_SET_ANGLE = 10,         // angle, frames: heading
    OP_ADD_ANGLE = 11,         // delta, frames
    OP_AIM_ANGLE = 12,         // offset, frames: heading toward the player + offset
    OP_ANGLE_FROM_ANGLE2 = 13, // offset, frames: heading := nAngle2 + offset
    OP_SET_ANGLE2 = 14,        // angle, frames: the second angle
    OP_ADD_ANGLE2 = 15,        // delta, frames
    OP_AIM_ANGLE2 = 16,        // offset, frames
    OP_ANGLE2_FROM_ANGLE = 17, // offset, frames: nAngle2 := heading + offset
    OP_SET_SPEED = 20,         // value, frames: speed value / 256 pixels a frame
    OP_ADD_SPEED = 21,         // delta, frames
    OP_SET_PARAM = 40,         // value: nParam
};

// Number of words of an instruction, opcode included; 0 for a word that is
// not an opcode.
constexpr int ScriptOpLength(std::int32_t op) {
    switch (op) {
    case OP_END:
    case OP_LOOP_END:
        return 1;
    case OP_COMMAND0:
    case OP_WAIT:
    case OP_LOOP:
    case OP_CALL:
    case OP_SET_PARAM:
        return 2;
    case OP_COMMAND1:
    case OP_SET_ANGLE:
    case OP_ADD_ANGLE:
    case OP_AIM_ANGLE:
    case OP_ANGLE_FROM_ANGLE2:
    case OP_SET_ANGLE2:
    case OP_ADD_ANGLE2:
    case OP_AIM_ANGLE2:
    case OP_ANGLE2_FROM_ANGLE:
    case OP_SET_SPEED:
    case OP_ADD_SPEED:
        return 3;
    case OP_COMMAND2:
        return 4;
    default:
        return 0;
    }
}

// One script word: a number, or a script position (the target of OP_CALL; on
// the interpreter's stack also return and loop positions). Positions are kept
// apart from numbers because an address does not fit a 32-bit word here.
struct ScriptWord {
    const ScriptWord* pTarget = nullptr; // a position; null in a number word
    std::int32_t nValue = 0;             // the number

    constexpr ScriptWord() = default;
    constexpr ScriptWord(std::int32_t value) : nValue(value) {}
    constexpr ScriptWord(const ScriptWord* target) : pTarget(target) {}
};
