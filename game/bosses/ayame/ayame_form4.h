// Ayame's fourth form: a visible body that bobs at the top of the field, fades
// in, then attacks in three phases, each through an invisible emitter it
// carries along; and the emitters' scripted bullets.
#pragma once

#include "game/bosses/common/script_runner.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/script_obj.h"

#include <cstdint>

class CBossAyameForm4 : public CGameObj {
public:
    static constexpr int kDyingState = 99;

    float fBaseY = 70.0f;    // centre height of the bob
    std::int32_t nAge = 0;   // frames since creation
    std::int32_t nAlpha = 0; // body alpha
    std::int32_t nDrawCount = 0;
    std::int32_t nHP = 3500;             // never below 0
    std::int32_t nState = 0;             // 0 appearing, 1-3 attack phases, 99 dying
    std::int32_t nTimer = 0;             // frames in the current state
    std::int32_t nElemW = 0, nElemH = 0; // size of the body's first frame
    CHandle<CObj> hGauge;
    CHandle<CObj> hEmitter;

    // At (320, 70), invisible and not collidable; a full gauge in group 6.
    CBossAyameForm4();
    ~CBossAyameForm4() override;

    void Update() override;
    void Draw() override;
    void OnHit(CGameObj& other) override;
    // Clearing group 2 leaves the form alone.
    void Erase() override {}
    // Its Vanish is the defeat.
    void Vanish() override { Defeat(); }
    // Into the death sequence: gauge and emitter away, medals, extra life.
    void Defeat();

private:
    void StartEmitter(CGameObj* emitter);
    void KillEmitter();
    void UpdateDeath();
};

// The emitters: invisible scripted objects that never collide and never end
// by themselves; form 4 keeps them at its position and kills them.
class CBossAyameForm4Emitter : public CScriptRunner {
public:
    explicit CBossAyameForm4Emitter(float x, float y, const ScriptWord* script);
    void OnHit(CGameObj&) override {}
    void Erase() override {}
    void Vanish() override { Kill(); }

protected:
    // The player's direction from the emitter, 16 bits.
    int Aim() const;
    // Command 2 of emitters 2 and 3: the heading turns over 100 frames to
    // point away from the player, kept in the upper quarter.
    void AwayTurn();
};

class CBossAyameForm4Emitter1 : public CBossAyameForm4Emitter {
public:
    CBossAyameForm4Emitter1(float x, float y);
    bool Command(int id, int a, int b) override;
};

class CBossAyameForm4Emitter2 : public CBossAyameForm4Emitter {
public:
    std::int32_t nTimer = 0;

    CBossAyameForm4Emitter2(float x, float y);
    void Update() override;
    bool Command(int id, int a, int b) override;
};

class CBossAyameForm4Emitter3 : public CBossAyameForm4Emitter {
public:
    std::int32_t nDelay = 9;
    std::int32_t nTurnWait = 0;

    CBossAyameForm4Emitter3(float x, float y);
    bool Command(int id, int a, int b) override;
};

// A scripted bullet of sequence 292 in group 3: brakes while it curves out,
// then accelerates on its final heading.
class CScriptBullet : public CScriptObj {
public:
    // At (x, y) with heading and drawing angle `heading`, `speed` px a frame.
    CScriptBullet(float x, float y, int heading, float speed, const ScriptWord* script = nullptr);
    void Update() override;
    void Draw() override;
    void OnHit(CGameObj&) override {}
    void Erase() override { Vanish(); }
    // Breaks up into a spinning spark carrying its motion.
    void Vanish() override;
    bool Command(int id, int a, int b) override;

protected:
    // Left edge of the box it lives in.
    float fMinX = 80.0f;
};

// Brakes, dives, waits its turn and swerves sideways.
class CBossAyameForm4TurnBullet : public CScriptBullet {
public:
    bool bTurnLeft = false;
    std::int32_t nTurnWait = 0;

    CBossAyameForm4TurnBullet(float x, float y, int heading, float speed, bool turnLeft, int turnWait);
    bool Command(int id, int a, int b) override;
};

// A straight, cyan-tinted aimed bullet.
class CBossAyameForm4AimBullet : public CScriptBullet {
public:
    CBossAyameForm4AimBullet(float x, float y, int heading, float speed);
    void Draw() override;
};
