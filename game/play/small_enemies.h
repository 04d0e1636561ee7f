// The small enemies: the swarm that flies in from above in streams, fires a
// few bullets and leaves. Dive, sway and drift enemies make up most of stage
// 1; the hairpin enemy opens stage 2's waves and its burst twin fills stage
// 3's first wave.
//
// The wave builds kinds 1 to 5 with the constructors below, sets the
// position (and the variant), adds the enemy to GROUP_ENEMY and calls its
// Command (0, 0, 0), which chooses the script. The burst twin places itself.
#pragma once

#include "game/play/enemy.h"

// Drops at a random speed, brakes while turning aside, then swings almost
// horizontal and fires every 40 frames until it leaves the field. Variant 0
// turns left, variant 1 right.
class CDiveEnemy : public CEnemy {
public:
    CDiveEnemy();
    // 1: a random speed of 2.0 to 7.9 at once; 2: one bullet along nAngle2.
    bool Command(int id, int a, int b) override;
    // The script of nVariant.
    const ScriptWord* GetScript() const override;
};

// Sinks a pixel a frame while swaying about its start column, aims every 20
// frames and fires one time in four, and after 328 frames leaves sideways
// (variant 0 to the left, variant 1 to the right).
class CSwayEnemy : public CEnemy {
public:
    CSwayEnemy();
    // 2: one time in four, one bullet along nAngle2.
    bool Command(int id, int a, int b) override;
    // The sway and the sink.
    void Move() override;
};

// Enters fast, brakes, and every 70 frames turns by a random 15 degrees and
// fires one slow spread bullet at the player while it is above y = 400.
class CDriftEnemy : public CEnemy {
public:
    CDriftEnemy();
    // 1: a random turn of -15, 0 or +15 degrees over 30 frames; 2: fire.
    bool Command(int id, int a, int b) override;
};

// Dives, turns back by 165 degrees, fires one aimed volley and is removed by
// its script's end at frame 125, wherever it is.
class CHairpinEnemy : public CEnemy {
public:
    CHairpinEnemy();
    // 1: a random offset of the heading; 2: the turn back; 3: the volley.
    bool Command(int id, int a, int b) override;

protected:
    CHairpinEnemy(const EnemyDesc& desc, const ScriptWord* script);
    bool HairpinCommand(int id);
};

// The hairpin's stage-3 twin: five volleys of coloured spin bullets, no
// shadow, no medals; removed at frame 141.
class CBurstHairpinEnemy : public CHairpinEnemy {
public:
    // At x = 120 + R(400), y = -(10 + R(40)), with its script.
    CBurstHairpinEnemy();
    // 1 and 2 as the hairpin's; 3: three spin bullets of random colours.
    bool Command(int id, int a, int b) override;
    // The body only.
    void Draw() override;
};
