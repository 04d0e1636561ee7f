// The application object: the game's state for the whole run, reachable
// through g_pApp, and the main routine with the frame loop. Scenes, objects
// and bosses reach the managers, the play field, the score, the lives and the
// settings through it.
#pragma once

#include "engine/input/input.h"
#include "game/framework/debug_text.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"
#include "game/framework/hiscore.h"
#include "game/framework/music_manager.h"
#include "game/framework/obj_manager.h"
#include "game/framework/random.h"
#include "game/framework/scene.h"
#include "game/framework/sound_manager.h"
#include "game/framework/sprite_manager.h"

#include <cstdint>
#include <functional>
#include <memory>

class CFontBuffer;
class CFontSprite;
class CCamera;
class CSurface;

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The main routine: game defaults, engine objects, the first scene, the
    // effect table, then the frame loop until the quit flag or no scene.
    void Run();

    // Score, lives and bonuses.
    void EraseGroup(int group);
    void ConvertLivesToScore();
    void AwardOneUp();
    void BeginFormBonus() { nFormBonus = nBonusBase; }
    int GetFormBonusMedals() const { return nFormBonus == -1 ? 0 : 16; }

    // The high-score table and hiscore.dat.
    void LoadHiScores();
    // Reads the table again (other games may have saved since the start),
    // keeping what only this run's table holds (a score no save could keep).
    void ReloadHiScores();
    void SaveHiScores();
    void InsertHiScore();

    void LoadSoundTable();
    void FinishStart();

    // Not zero: every defeated boss form drops its medals.
    std::int32_t nBonusBase = 0;
    std::int32_t nFormBonus = 0;
    CRandom random;
    CSpriteManager spriteManager;
    CObjManager objManager;
    CGameSceneManager sceneManager;
    MouseState mouse{};
    CFontBuffer* pFontBuffer = nullptr;
    CFontSprite* pFontSprite = nullptr;
    CCamera* pCamera = nullptr;
    CSoundManager soundManager;
    CMusicManager musicManager;
    std::int32_t nFieldLeft = 0, nFieldTop = 0, nFieldRight = 640, nFieldBottom = 480;
    std::int32_t nFieldMarginTarget = 0;
    std::int32_t nScore = 0;
    std::int32_t nNextExtend = 1000;
    std::int32_t nMedalValue = 0;
    std::int32_t nLives = 8; // half lives
    std::int32_t nStartCode = 10111;
    bool bInvincible = false;
    std::int32_t nWhiteOut = 0;
    std::int32_t nEffectLevel = 2;
    bool bLoadError = false;
    bool bStarted = false; // the first frame is on screen and the rest of the start is done
    bool bQuit = false;
    bool bNormalMode = true;
    std::int32_t nPauseState = 0;
    CHiScoreEntry hiScores[kHiScoreCount];
    std::int32_t nNewRank = -1;

    // What the running game leaves to its surroundings; the game uses the
    // defaults, the headless harness replaces them.
    struct Hooks {
        // Where hiscore.dat lives.
        std::function<CHiScoreStore()> hiScoreStore = [] { return CHiScoreStore::ForProgram(); };
        // The seed of the game's random generator.
        std::function<std::uint32_t()> seed;
        // The local time a score is entered with.
        std::function<CHiScoreStamp()> now;
        // The scene factory handed to the scene manager (the game's own
        // factory is set by the program; without one no scene starts).
        std::function<CGameSceneFactory*()> makeFactory;
        // Called after each frame of the loop (the harness scripts input and counts frames).
        std::function<void(App&)> afterFrame;
    };
    static Hooks& GetHooks();

private:
    CSurface* pDepthBuffer = nullptr;
};

extern App* g_pApp;
// The player of the current game (a CPlayer, kept here by its game-object base
// so the framework does not depend on the play code).
extern CHandle<CGameObj> g_hPlayer;

// The key hook (WM_KEYDOWN): Esc leaves the scene or the game, F1 switches
// window and full screen, F3 asks the play scene to pause.
int OnKeyDown(WPARAM key, LPARAM);

// The debugger output, where the framework's diagnostic text (object and
// sprite-table dumps, .spd reading errors, announcements) goes: standard error
// when the environment variable KORVEL_DEBUG_OUTPUT is set to anything but
// empty or "0", otherwise the engine log (SetLogFile; nothing while the log is
// off). A sink, when set, takes it instead (tests collect it).
void SetDebugTextSink(DebugTextSink sink);

// Runs the game with an application object of its own: g_pApp is set for
// the run and cleared after it, the player handle released before the object
// goes. The game's main hook.
void RunGame();
// The game's engine settings and key hook. The game's set-up hook.
void SetUpGame();

// The rising sign of an extra life; it adds the life 100 frames later.
class COneUpEffect : public CGameObj {
public:
    COneUpEffect(float x, float y);
    void Update() override;
    void Draw() override;

    float fTargetScale = 1.5f;
    float fScale = 0.2f;
    std::int32_t nAge = 0;
};

// A twinkle around the extra-life sign.
class COneUpSparkle : public CGameObj {
public:
    COneUpSparkle(float x, float y);
    void Update() override;
    void Draw() override;

    float fGrowth = 0.1f;
};
