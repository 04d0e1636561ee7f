// Ayame, the last boss of stage 3: her figure, her modes and eased moves, the
// forms she creates and rides on, her link to the extra enemy and the watcher
// that drives her own volleys while her last form is alive.
#pragma once

#include "game/bosses/common/boss.h"
#include "game/framework/handle.h"

#include <cstdint>

class CBossAyame : public CBoss {
public:
    // Her sprite sequence; it never changes.
    static constexpr int kSequence = 34;

    float fTargetX = 320.0f; // target of the eased drift
    float fTargetY = 100.0f;
    bool bEasing = false;         // the eased drift is on
    bool bChasing = false;        // form-8 watcher: chasing the player
    std::int32_t nChaseTimer = 0; // form-8 watcher: frames of the current chase
    bool bBurst = false;          // form-8 watcher: a fan burst runs
    std::int32_t nBurstTimer = 0; // form-8 watcher: frames of the current burst
    std::int32_t nRingAngle = 0;  // form-8 watcher: her place on the burst circle
    CHandle<CObj> hCircle;        // her CBossCircle
    CHandle<CObj> hForm4;         // form 4 (mode 14), apart from hForm
    CHandle<CObj> hForm8;         // form 8 (mode 18), apart from hForm
    CHandle<CObj> hPartner;       // the extra enemy, once the stage links it

    CBossAyame();
    ~CBossAyame() override;

    // Script, eased drift, circles, the group's tests, age.
    void Update() override;
    void Draw() override;
    bool Command(int id, int a, int b) override;
    void SetState(int kind) override;

    // Takes a counted share of the stage's handle of the extra enemy.
    void SetPartner(const CHandle<CObj>& partner);

protected:
    CGameObj* MakeTitle() override;

private:
    void CreateCircle();
    void VanishHeld(CHandle<CObj>& handle);
    // Command 101: the form of the current mode.
    void CreateModeForm();
    // Command 104: one frame of the form-8 watcher.
    void WatchForm8();
};
