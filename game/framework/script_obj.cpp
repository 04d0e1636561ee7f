#include "game/framework/script_obj.h"

#include "engine/core/angle.h"
#include "game/framework/game_world.h"

#include <cmath>
#include <cstdio>

namespace {

// Sums wrap like 32-bit words: only the low 16 bits of an angle matter, and a
// heading turned every frame for hours (or a forever loop's pass counter) must
// not overflow.
std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t TruncToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

// Set at once (frames 0, and the meaningless negative counts), or start a ramp
// that turns the short way round in equal integer steps. The remainder of the
// division is never added and the target is not assigned at the end.
void ApplyAngleRule(std::int32_t& angle, std::int32_t& step, std::int32_t& counter, std::int32_t target,
                    int frames) {
    if (frames <= 0) {
        angle = target;
        counter = 0;
        return;
    }
    const std::int32_t current = angle & 0xFFFF;
    std::int32_t d = (target & 0xFFFF) - current;
    if (d > 32768) d -= 65536;
    if (d < -32768) d += 65536;
    angle = current;
    counter = frames;
    step = d / frames;
}

} // namespace

CScriptObj::CScriptObj(const ScriptWord* script) : pScript(script) {}

bool CScriptObj::Command(int, int, int) {
    return true;
}

void CScriptObj::SetMoveAngle(int angle, int frames) {
    ApplyAngleRule(nMoveAngle, nMoveAngleStep, nMoveAngleFrames, angle, frames);
}

void CScriptObj::SetAngle2(int angle, int frames) {
    ApplyAngleRule(nAngle2, nAngle2Step, nAngle2Frames, angle, frames);
}

void CScriptObj::SetSpeed(float speed, int frames) {
    if (frames <= 0) {
        fSpeed = speed;
        nSpeedFrames = 0;
        return;
    }
    nSpeedFrames = frames;
    fSpeedStep = (speed - fSpeed) / static_cast<float>(frames);
}

int CScriptObj::AimAngle() const {
    // Without a player to aim at, straight down.
    const CGameObj* player = GetPlayerObj();
    if (!player) return 16384;
    return Atan2Angle(TruncToInt32(player->fX - fX), TruncToInt32(player->fY - fY));
}

bool CScriptObj::Push(ScriptWord word) {
    if (nStackPos < 0 || nStackPos >= kStackWords) return false;
    nStack[nStackPos++] = word;
    return true;
}

void CScriptObj::StopBrokenScript(const char* reason) {
    char line[160];
    std::snprintf(line, sizeof line, "CScriptObj nID:%d: %s; script stopped\r\n", nID, reason);
    OutputDebugText(line);
    pScript = nullptr;
    nStackPos = 0;
}

void CScriptObj::StartScript(const ScriptWord* script) {
    pScript = script;
    nStackPos = 0;
    nWait = 0;
}

bool CScriptObj::RunScript() {
    if (nMoveAngleFrames > 0) {
        --nMoveAngleFrames;
        nMoveAngle = WrapAdd(nMoveAngle, nMoveAngleStep);
    }
    if (nAngle2Frames > 0) {
        --nAngle2Frames;
        nAngle2 = WrapAdd(nAngle2, nAngle2Step);
    }
    if (nSpeedFrames > 0) {
        --nSpeedFrames;
        fSpeed += fSpeedStep;
    }

    // The object moves every frame, also while it waits and after its script.
    fX += CosAngle(nMoveAngle & 0xFFFF) * fSpeed;
    fY += SinAngle(nMoveAngle & 0xFFFF) * fSpeed;

    if (nWait > 0) {
        --nWait;
        if (nWait > 0) return true;
    }
    if (!pScript) return false;
    return Execute();
}

bool CScriptObj::Execute() {
    for (;;) {
        // A Command may have cleared the script (or a broken one was stopped).
        if (!pScript) return false;
        const ScriptWord* ip = pScript;
        if (ip->pTarget) {
            StopBrokenScript("a position where an opcode belongs");
            return false;
        }
        switch (ip->nValue) {
        case OP_END:
            if (nStackPos > 0) {
                const ScriptWord& top = nStack[nStackPos - 1];
                if (!top.pTarget) {
                    // The subroutine left a loop open: there is no return position on top.
                    StopBrokenScript("OP_END inside an open loop");
                    return false;
                }
                --nStackPos;
                pScript = top.pTarget;
                continue;
            }
            Command(-1, 0, 0);
            pScript = nullptr;
            nStackPos = 0;
            return false;

        case OP_COMMAND0:
            pScript = ip + 2;
            if (!Command(ip[1].nValue, 0, 0)) return true;
            continue;
        case OP_COMMAND1:
            pScript = ip + 3;
            if (!Command(ip[1].nValue, ip[2].nValue, 0)) return true;
            continue;
        case OP_COMMAND2:
            pScript = ip + 4;
            if (!Command(ip[1].nValue, ip[2].nValue, ip[3].nValue)) return true;
            continue;

        case OP_WAIT:
            nWait = ip[1].nValue;
            pScript = ip + 2;
            return true;

        case OP_LOOP:
            if (nStackPos + 2 > kStackWords) {
                StopBrokenScript("stack overflow at OP_LOOP");
                return false;
            }
            Push(ScriptWord(ip));
            Push(ScriptWord(0));
            pScript = ip + 2;
            continue;

        case OP_LOOP_END: {
            if (nStackPos < 2 || nStack[nStackPos - 1].pTarget || !nStack[nStackPos - 2].pTarget ||
                nStack[nStackPos - 2].pTarget->nValue != OP_LOOP) {
                StopBrokenScript("OP_LOOP_END without an open loop");
                return false;
            }
            const ScriptWord* loop = nStack[nStackPos - 2].pTarget;
            std::int32_t& passes = nStack[nStackPos - 1].nValue;
            passes = WrapAdd(passes, 1);
            if (passes == loop[1].nValue) {
                nStackPos -= 2;
                pScript = ip + 1;
            } else {
                pScript = loop + 2;
            }
            continue;
        }

        case OP_CALL:
            if (!ip[1].pTarget) {
                StopBrokenScript("OP_CALL without a script");
                return false;
            }
            if (!Push(ScriptWord(ip + 2))) {
                StopBrokenScript("stack overflow at OP_CALL");
                return false;
            }
            pScript = ip[1].pTarget;
            continue;

        case OP_SET_ANGLE:
            pScript = ip + 3;
            ApplyAngleRule(nMoveAngle, nMoveAngleStep, nMoveAngleFrames, ip[1].nValue, ip[2].nValue);
            continue;
        case OP_ADD_ANGLE:
            pScript = ip + 3;
            ApplyAngleRule(nMoveAngle, nMoveAngleStep, nMoveAngleFrames, WrapAdd(nMoveAngle, ip[1].nValue),
                           ip[2].nValue);
            continue;
        case OP_AIM_ANGLE:
            pScript = ip + 3;
            ApplyAngleRule(nMoveAngle, nMoveAngleStep, nMoveAngleFrames, WrapAdd(AimAngle(), ip[1].nValue),
                           ip[2].nValue);
            continue;
        case OP_ANGLE_FROM_ANGLE2:
            pScript = ip + 3;
            ApplyAngleRule(nMoveAngle, nMoveAngleStep, nMoveAngleFrames, WrapAdd(nAngle2, ip[1].nValue),
                           ip[2].nValue);
            continue;
        case OP_SET_ANGLE2:
            pScript = ip + 3;
            ApplyAngleRule(nAngle2, nAngle2Step, nAngle2Frames, ip[1].nValue, ip[2].nValue);
            continue;
        case OP_ADD_ANGLE2:
            pScript = ip + 3;
            ApplyAngleRule(nAngle2, nAngle2Step, nAngle2Frames, WrapAdd(nAngle2, ip[1].nValue), ip[2].nValue);
            continue;
        case OP_AIM_ANGLE2:
            pScript = ip + 3;
            ApplyAngleRule(nAngle2, nAngle2Step, nAngle2Frames, WrapAdd(AimAngle(), ip[1].nValue),
                           ip[2].nValue);
            continue;
        case OP_ANGLE2_FROM_ANGLE:
            pScript = ip + 3;
            ApplyAngleRule(nAngle2, nAngle2Step, nAngle2Frames, WrapAdd(nMoveAngle, ip[1].nValue),
                           ip[2].nValue);
            continue;

        case OP_SET_SPEED:
            pScript = ip + 3;
            SetSpeed(static_cast<float>(ip[1].nValue) / 256.0f, ip[2].nValue);
            continue;
        case OP_ADD_SPEED:
            pScript = ip + 3;
            SetSpeed(fSpeed + static_cast<float>(ip[1].nValue) / 256.0f, ip[2].nValue);
            continue;

        case OP_SET_PARAM:
            nParam = ip[1].nValue;
            pScript = ip + 2;
            continue;

        default:
            StopBrokenScript("unknown opcode");
            return false;
        }
    }
}

// Scans instruction by instruction (the same stop as a word-by-word search for
// the next 6 wherever that search is valid), never past the end of the
// script level: a loop end that is not there stops the script instead.
void CScriptObj::BreakLoop() {
    if (nStackPos < 2 || nStack[nStackPos - 1].pTarget || !nStack[nStackPos - 2].pTarget) {
        StopBrokenScript("BreakLoop outside a loop");
        return;
    }
    const ScriptWord* p = pScript;
    while (p) {
        if (p->pTarget) break;
        const std::int32_t op = p->nValue;
        if (op == OP_LOOP_END) {
            pScript = p + 1;
            nStackPos -= 2;
            nWait = 0;
            return;
        }
        if (op == OP_END || op == OP_LOOP) break;
        const int length = ScriptOpLength(op);
        if (length == 0) break;
        p += length;
    }
    StopBrokenScript("BreakLoop found no end of the loop");
}
