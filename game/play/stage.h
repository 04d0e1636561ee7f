// The stage controller: one invisible scripted object in group 6 that drives
// a whole game, from the first dialogue of stage 1 to the closing scene of
// stage 3. The game is cut into numbered positions (start codes); each has a
// start script, which rebuilds the scene of that position when play begins
// there, and a continuation script, which plays the position and jumps on to
// the next one. Every command word of the scripts goes to CStage::Command.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/script_obj.h"
#include "game/framework/stage_command.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

// The six boss characters, in the order of CStage::hBoss.
enum StageBoss : int {
    STAGE_BOSS_SAYUKI = 0,
    STAGE_BOSS_SAKU = 1,
    STAGE_BOSS_SUMIRE = 2,
    STAGE_BOSS_CHIKAGE = 3,
    STAGE_BOSS_AYAME = 4,
    STAGE_BOSS_EXTRA = 5,
    NUM_STAGE_BOSSES = 6,
};

// What the stage uses of one boss character. The bosses fill these in; while
// a kind has no create hook its create command makes nothing, its state
// command finds no boss and its wait ends at once, so the game plays on
// through the positions without that fight.
struct StageBossHooks {
    // A new boss in its idle mode, in no group.
    std::function<CScriptObj*()> create;
    // The boss's state operation with kind k.
    std::function<void(CScriptObj& boss, int k)> setState;
    // The boss's current mode (CBoss::nMode).
    std::function<int(const CScriptObj& boss)> getMode;
    // The stage-3 boss's partner assignment (only the stage-3 boss has one).
    std::function<void(CScriptObj& boss, const CHandle<CScriptObj>& partner)> setPartner;
    // The mode in which the boss waits for the next command: 1, or 0 for the
    // extra boss.
    int nIdleMode = 1;
};

// One built-in stage script and the start code it belongs to.
struct StageScriptEntry {
    int nCode;
    std::span<const ScriptWord> script;
};

class CStage : public CScriptObj {
public:
    // No script, empty handles; loads the resources of App::nStartCode and
    // starts that code's start script.
    CStage();
    ~CStage() override;

    void Update() override;
    void Draw() override {}
    bool Command(int id, int a, int b) override;

    // Point the interpreter at that code's script of the family (stack and
    // wait cleared); a code without one changes nothing.
    void SetStartScript(int code);
    void SetContinuationScript(int code);

    bool IsFinished() const { return bFinished; }

    // Kills the backgrounds of the previous set, empties the music slots and
    // builds the sprite sheets, backgrounds and music of the code's stage.
    void LoadStageResources(int code);

    // The built-in scripts of both families, and one script by code (null for
    // a code without one).
    static std::span<const StageScriptEntry> GetStartScripts();
    static std::span<const StageScriptEntry> GetContinuationScripts();
    static const ScriptWord* FindStartScript(int code);
    static const ScriptWord* FindContinuationScript(int code);

    // The boss seam: one entry per StageBoss. Empty until the boss characters
    // are part of the game.
    static std::array<StageBossHooks, NUM_STAGE_BOSSES>& BossHooks();

    std::int32_t nAge = 0;
    bool bFinished = false;
    CHandle<CObj> hChild; // the wave or dialogue started last
    CHandle<CScriptObj> hBoss[NUM_STAGE_BOSSES];
    CHandle<CGameObj> hForest, hOverlay, hSky, hChurch, hSanskrit, hCircles, hHexFloor, hStairs, hRoseGarden,
        hBall, hLastScene;

    // What a set-up took is asked for again this many updates later (two
    // seconds): not in the frames that build the set and open the stage,
    // which draw the most, while the preparation's decoding would take a
    // core from the rasteriser's threads.
    static constexpr std::int32_t kPrepareAgainAfter = 120;

private:
    // Updates until what the last set-up took is asked for again (0: nothing waits).
    std::int32_t nPrepareDelay = 0;
    std::int32_t nPrepareCode = 0;

    void SetBossState(int boss, int k);
    void CreateBoss(int boss);
    void WaitBoss(int boss);
    void SetSceneState(CHandle<CGameObj>& scene, int k);
};

// The petal gust of the rose garden: 89 frames of petals flying away from
// the bottom of the field, thickening over the last 30, with the wind sound.
class CGustEffect : public CGameObj {
public:
    CGustEffect();
    void Update() override;
    void Draw() override {}

    std::int32_t nTimer = 0;
};

// The closing scene's picture: it floats in a rain of sparkles, shows its
// caption, then sinks onto its shadow.
class CLastScenePicture : public CGameObj {
public:
    CLastScenePicture();
    void Update() override;
    void Draw() override;

    std::int32_t nTimer = 0;
    float fShadowOffset = 43.0f;
};
