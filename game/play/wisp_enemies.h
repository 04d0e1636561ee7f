// The fading enemies: glowing shapes that appear out of nothing where they
// stand, fire a fixed number of volleys and dissolve again. The wisps bob and
// breathe and draw additively; the loop enemies circle while they drift and
// face their direction of travel. All fade in and out by 5 a frame (commands
// 1 and 4) and can be hit only while their alpha is above 192; the end of
// their script removes them, never the edge of the field.
//
// The wave builds kinds 10 to 13 with the default constructors, sets the
// position (and the motion of kinds 12 and 13), adds the enemy to
// GROUP_ENEMY and calls Command (0, 0, 0). The loop enemies and the great
// wisp start their scripts from their constructors.
#pragma once

#include "game/framework/handle.h"
#include "game/play/enemy.h"

#include <cstdint>

class CLifeGauge;

// The breathing of the wisps' drawn size, one step a frame.
inline constexpr int kWispPulseLength = 42;
extern const float kWispPulse[kWispPulseLength];

// What the four wisp classes share: the bob, the pulse and the drawing.
class CWispBase : public CEnemy {
public:
    // Script, bob, collision at the unpulsed size, then the pulse.
    void Update() override;
    // The shadow (never faded), then the body, additive, pulsed and faded.
    void Draw() override;

    float fBob = 0.3f; // pixels of the bob's step at its fastest

protected:
    CWispBase(const EnemyDesc& desc, const ScriptWord* script);
};

// Three cycles of three volleys (2-way, 3-way, 2-way) along one aim.
class CWispEnemy : public CWispBase {
public:
    CWispEnemy();
    // 2: three bullets; 3: two bullets; 5: its appearing sound.
    bool Command(int id, int a, int b) override;
};

// Three cycles of four crosses, each turned 45 degrees from the last,
// starting from a random orientation.
class CCrossWispEnemy : public CWispBase {
public:
    CCrossWispEnemy();
    // 2: a random nAngle2; 3: a cross of four bullets; 5: its appearing sound.
    bool Command(int id, int a, int b) override;
};

// Drifts along the heading the wave gives and fires five lines of six bullets
// along its second angle while it is near the field.
class CDriftWispEnemy : public CWispBase {
public:
    CDriftWispEnemy();
    // 2: a line of six; 5: its appearing sound.
    bool Command(int id, int a, int b) override;
};

// What the two loop classes share: the circling and the mirrored drawing.
class CLoopBase : public CEnemy {
public:
    // The circle on top of the drift along the heading.
    void Move() override;
    // Mirrored unless travelling leftwards.
    void Draw() override;

protected:
    CLoopBase(const EnemyDesc& desc, const ScriptWord* script, float x, float y, int heading, float speed);
    // Whether the enemy is near enough to the field to fire.
    bool IsNearField() const;
};

// Three aimed stretch bullets 120 frames apart.
class CLoopEnemy : public CLoopBase {
public:
    CLoopEnemy(float x, float y, int heading, float speed);
    // 2: one stretch bullet along nAngle2 while near the field.
    bool Command(int id, int a, int b) override;
};

// Aims once, then ten rings of eight, 15 frames apart, ever faster.
class CRingEnemy : public CLoopBase {
public:
    CRingEnemy(float x, float y, int heading, float speed);
    // 2 (a) and 3 (a): a ring at a x 0.5 pixels a frame, the second turned
    // by half a step; only while near the field.
    bool Command(int id, int a, int b) override;
};

// The great wisp of stage 1's first wave: a life gauge, endless bursts of
// five-way rings, a fiercer second phase below 700 hit points, and a death
// of its own that clears the bullets and throws 24 medals wide.
class CGreatWispEnemy : public CWispBase {
public:
    CGreatWispEnemy(float x, float y);
    ~CGreatWispEnemy() override;

    // 0: the script of the phase; 2 and 3: one bullet; 10 and 11: sounds;
    // no fade-out.
    bool Command(int id, int a, int b) override;
    const ScriptWord* GetScript() const override;
    // The gauge follows the hit points; below 700 the second phase begins.
    void OnDamage() override;
    void Die() override;

    CHandle<CLifeGauge> hGauge;
    std::int32_t nPhase = 0;
};
