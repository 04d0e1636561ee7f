// Enemy waves: the invisible controllers that release the ordinary enemies of
// the stages. The stage creates a wave as its current child in GROUP_EFFECT
// and waits until the wave is gone. A wave runs one built-in script whose
// command numbers are enemy kinds; three waves end with a large enemy that the
// wave holds and waits for. At the script's end the wave kills itself.
//
// Waves 1 and 2 belong to stage 1, 3 and 4 to stage 2, 5 and 6 to stage 3;
// kind 0 plays like wave 3.
#pragma once

#include "game/framework/handle.h"
#include "game/framework/script_obj.h"

#include <cstdint>

// Command numbers of the wave scripts besides the enemy kinds.
enum WaveCommand : int {
    WAVE_WAIT_ONE = 100, // leave the loop once the large enemy in hWatch[0] is gone
    WAVE_WAIT_ALL = 101, // leave the loop once every large enemy in hWatch is gone
};

class CWave : public CScriptObj {
public:
    static constexpr int kWatchCount = 4;

    // A wave of the given kind with its script (0 to 6; none for other kinds).
    // The creator puts it into GROUP_EFFECT.
    explicit CWave(int kind);
    // Lets go of the large enemies still held, last first.
    ~CWave() override;

    // The script, then nAge + 1. A wave without a script kills itself: it
    // would never end and the stage would wait for it for ever.
    void Update() override;
    // Never drawn, never hit, never erased.
    void Draw() override {}
    void OnHit(CGameObj&) override {}
    void Erase() override {}

    // An enemy kind creates its enemies at their start positions in
    // GROUP_ENEMY; 100 and 101 are the waits for the large enemies; -1 (the
    // script's end) kills the wave. Always true.
    bool Command(int id, int a, int b) override;

    std::int32_t nAge = 0;
    // The large enemies the wave waits for: kinds 90 and 92 use [0], kind 91 all four.
    CHandle<CGameObj> hWatch[kWatchCount];
};

// The built-in script of a wave kind; null outside 0 to 6.
const ScriptWord* GetWaveScript(int kind);
