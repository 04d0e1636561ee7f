// The boss attack form: an invisible scripted controller that carries one
// attack's hit points and life gauge, takes the player's shots, moves to its
// next phase at hit-point thresholds and, when the hit points are gone, clears
// the bullets, drops medals, awards an extra life and plays its death sequence.
//
// A concrete form derives from CBossForm, passes its values in a
// BossFormSetup and fires its patterns in Command (ids 200 and up), falling
// back on CBossForm::Command for the common ids.
#pragma once

#include "game/framework/handle.h"
#include "game/framework/hit_circle.h"
#include "game/framework/script_obj.h"
#include "game/play/boss_decor.h"

#include <array>
#include <cstdint>

// The values in which the forms differ.
struct BossFormSetup {
    std::int32_t nHP = 1;
    // Below threshold 1 (phase 0) the form enters phase 1, below threshold 2
    // (phase 1) phase 2, below threshold 3 (phase 2) phase 3; 0 means no
    // such threshold.
    std::int32_t nThreshold1 = 0;
    std::int32_t nThreshold2 = 0;
    std::int32_t nThreshold3 = 0;
    // Below threshold 4 (phase 3) phase 4, for the one form with five phases.
    std::int32_t nThreshold4 = 0;
    // nPhase counts in steps of this: a form whose phases are 0, 2, 4.
    std::int32_t nPhaseStride = 1;
    // Groups cleared at death and at a phase change, in this order; -1 = none.
    std::array<std::int32_t, 2> deathGroups = {3, -1};
    std::array<std::int32_t, 2> phaseGroups = {3, -1};
    // The scripts of phases 0-3 (Commands 0, 1, 2; phase 3's script is
    // started by the form's own Command 3).
    std::array<const ScriptWord*, 4> scripts = {};
    // Thresholds are passed at the value itself, not only below it.
    bool bInclusiveThresholds = false;
    // One hit moves the form on by one phase at most.
    bool bOnePhasePerHit = false;
    // Shots spark around the form's centre instead of where they hit.
    bool bSparksAtForm = false;
    // At a phase change the groups are cleared before the sound and the ring.
    bool bClearBeforeRing = false;
    // The explosion sound at the killing hit.
    bool bDeathSound = true;
    // The form is removed once the death sequence's timer passes this.
    std::int32_t nDeathFrames = 100;
    // The medals drop where the killing shot hit, not at the form.
    bool bMedalsAtShot = false;
    // The radius of the form's one hit circle.
    float fRadius = 16.0f;
    // nTimer at the start of a new phase.
    std::int32_t nPhaseTimer = 0;
    // nPhase while dying.
    std::int32_t nDyingPhase = 10;
};

// The usual setup: hit points, two thresholds, one group cleared at death and
// at each phase change, and the phase scripts.
BossFormSetup ThreePhaseSetup(int hp, int threshold1, int threshold2, int clearGroup,
                              const ScriptWord* script0 = nullptr, const ScriptWord* script1 = nullptr,
                              const ScriptWord* script2 = nullptr);

class CBossForm : public CScriptObj {
public:
    static constexpr int kDyingPhase = 10;

    CHitCircleSet localCircles; // own hit shape, object coordinates
    std::int32_t nHP = 0;       // never below 0
    std::int32_t nPhase = 0;    // 0-3; setup.nDyingPhase while dying
    std::int32_t nTimer = 0;    // frames of the current phase / of the death
    CHandle<CLifeGauge> hGauge; // the form's life gauge

    // The eased move (Commands 100-102).
    float fFromX = 0.0f, fFromY = 0.0f;
    float fToX = 0.0f, fToY = 0.0f;
    float fMoveT = 0.0f;

    BossFormSetup setup;

    // At (x, y), collidable, one circle of setup.fRadius, phase-0 script, a full
    // life gauge in group 6, the form bonus begun. The phase-0 script is
    // started by CBossForm::Command itself: a derived Command is not yet in
    // place while the base is being built.
    CBossForm(float x, float y, const BossFormSetup& formSetup);
    ~CBossForm() override;

    // Dying: the death sequence only. Else the script, the circles and the
    // group's collision tests.
    void Update() override;
    // Invisible.
    void Draw() override;
    // Player shots: sparks at the shot, damage, death or the thresholds.
    void OnHit(CGameObj& other) override;
    // Clearing group 2 leaves the form alone.
    void Erase() override;
    // Removed before its death (replaced by a new form): its gauge goes too.
    void Vanish() override;
    // -1 end, 0-2 phase scripts, 100-102 eased moves; every id answers true.
    bool Command(int id, int a, int b) override;

    // Three hit sparks of `sequence` around (x, y), falling.
    static void HitSparks(float x, float y, int sequence = 167, float scale = 1.5f);
    // Sparks of `sequence` within 16 px of (x, y): what a shot leaves on
    // something that shields it, or on a form without a hit place.
    static void SparksNear(float x, float y, int sequence, int count = 3);
    // The damage the hitting object carries (a player shot's GetDamage).
    static int ShotDamage(CGameObj& shot);
    // The ring that closes in on `target` before an attack: sequence 158 from
    // 6.5 times its size, shrinking by `scaleStep` a frame for `frames`
    // frames while it turns by `spin`, from a random angle.
    static void AlarmRing(const CHandle<CObj>& target, int frames = 60, float scaleStep = -0.1f,
                          int spin = 682);
    // The ring a form shows when it changes phase.
    static void PhaseChangeRing(float x, float y);
    // What every form gives at its killing hit: the form bonus in medals at
    // (x, y) and the extra life.
    static void DeathRewards(float x, float y);

protected:
    bool IsDying() const { return nPhase == setup.nDyingPhase; }
    // One frame of the death sequence (bursts, sound, removal after
    // setup.nDeathFrames frames).
    virtual void UpdateDeath();
    // Starts the script of a phase.
    void StartPhaseScript(int phase);
    // One step of the eased move toward (fToX, fToY), 50 frames in all.
    void EaseStep();
    // Zero hit points: sound, phase 10, clears, gauge away, medals (at the
    // killing shot when setup.bMedalsAtShot and there is one), one-up.
    void Die(bool bSound = true, const CGameObj* shot = nullptr);
    // A phase change's sound, ring and clears.
    void PhaseChangeEffects();
    void ClearGroups(const std::array<std::int32_t, 2>& groups);
    // Takes the gauge off the screen, if it is still there.
    void DropGauge();
    // Applies damage (from `shot`, if one): death, or gauge and thresholds.
    // True when the form died.
    bool TakeDamage(int damage, const CGameObj* shot = nullptr);
    // The form's own work of a living frame, after its script and before its
    // hit circles follow it.
    virtual void AfterScript() {}
    // What passing threshold n (1-4) starts: by default Command(n).
    virtual void EnterPhase(int phase) { Command(phase, 0, 0); }
    // One burst of the death sequence: by default at the form's position.
    virtual void DeathBurst() { DeathBurstAt(fX, fY); }

public:
    // One burst of the death sequence at (x, y).
    static void DeathBurstAt(float x, float y);
};
