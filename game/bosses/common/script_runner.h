// An invisible scripted object whose Update only runs its script; its
// Command does the firing. The boss emitters are runners.
#pragma once

#include "game/framework/script_obj.h"

class CScriptRunner : public CScriptObj {
public:
    explicit CScriptRunner(const ScriptWord* script = nullptr) : CScriptObj(script) {}
    void Update() override { RunScript(); }
    void Draw() override {}
};
