/*
 * Runs the game: RunGame builds the App on its stack and publishes it through g_pApp, and Run
 * resets the play state, sets up the camera and render states, then loops each frame over input,
 * sound, music and the scene manager until the scenes finish, the window loop stops or bQuit is
 * set. Once the first frame is drawn, FinishStart loads what the opening scenes do not need. The
 * same file routes debug and warning text, keeps the high-score table in step with the store,
 * handles the Escape, F1 and F3 keys and plays the one-up effect.
 */
#include "game/framework/app.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/window.h"
#include "engine/font/font_buffer.h"
#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "engine/scene/camera.h"
#include "engine/texture/surface.h"
#include "game/framework/game_world.h"
#include "game/framework/glyph_list.h"
#include "game/play/effects.h"
#include "game/play/stage_resources.h"
#include "gdi/cp932.h"
#include "win32/time.h"
#include "win32/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Set only while RunGame's App lives; GetSpriteElement checks it for null, GetObjManager does not.
App* g_pApp = nullptr;
CHandle<CGameObj> g_hPlayer;

namespace {

DebugTextSink& DebugSink() {
    // Built on first use, and shared by the debug and warning outputs.
    static DebugTextSink sink;
    return sink;
}

// The debugger output is for a developer who asks for it: a player starting
// the game from a terminal sees only what concerns them.
bool DebugOutputOnStderr() {
    // Read once: any value that is set, non-empty and not "0" sends debug text to stderr, so "1"
    // or "yes" both do.
    static const bool onStderr = [] {
        const char* value = std::getenv("KORVEL_DEBUG_OUTPUT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return onStderr;
}

CHiScoreStamp LocalNow() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    return CHiScoreStamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

} // namespace

void SetDebugTextSink(DebugTextSink sink) {
    DebugSink() = std::move(sink);
}

void OutputDebugText(const std::string& text) {
    // An installed sink receives the text as given, with no conversion.
    if (DebugSink()) {
        DebugSink()(text);
        return;
    }
    // The text is CP932 like every text of the game; the terminal and the log
    // read UTF-8.
    std::string shown = Cp932ToUtf8(text);
    if (DebugOutputOnStderr()) {
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        return;
    }
    // The log's lines end in a line feed alone.
    std::string line;
    line.reserve(shown.size());
    // Drops the carriage return of each CR LF pair, so "App\r\n" is logged as "App\n"; a lone
    // carriage return stays.
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (!(shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n')) line += shown[i];
    LogPrintf("%s", line.c_str());
}

void OutputWarningText(const std::string& text) {
    if (DebugSink()) {
        DebugSink()(text);
        return;
    }
    // Warnings go to stderr without conversion and are flushed at once.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

CObjManager& GetObjManager() {
    return g_pApp->objManager;
}

const CSpriteElement* GetSpriteElement(int nSeq, int nFrame) {
    return g_pApp ? g_pApp->spriteManager.GetElement(nSeq, nFrame) : nullptr;
}

CGameObj* GetPlayerObj() {
    return g_hPlayer.pObject;
}

App::Hooks& App::GetHooks() {
    static Hooks hooks;
    return hooks;
}

App::App() : spriteManager(8, 16), objManager(NUM_GROUPS) {
    OutputDebugText(std::string(SjisText("○")) + " App\r\n");
}

App::~App() {
    OutputDebugText(std::string(SjisText("●")) + " App\r\n");
}

void App::Run() {
    Hooks& hooks = GetHooks();
    bLoadError = false;
    bStarted = false;
    bQuit = false;
    bInvincible = false;
    // Every Run starts from these values, whatever the previous game left.
    nEffectLevel = 2;
    nPauseState = 0;
    nScore = 0;
    nNextExtend = 1000;
    nMedalValue = 0;
    nLives = 8;
    nStartCode = 10111;
    bNormalMode = true;

    LoadHiScores();
    nNewRank = -1;

    // The depth buffer matches the 640 by 480 screen set in SetUpGame.
    pDepthBuffer = CreateDepthBuffer(640, 480, nullptr);
    if (pDepthBuffer) pDepthBuffer->SetDepthStencil();

    pCamera = CreateCamera();
    if (pCamera) {
        pCamera->SetPerspective(30, 1.0f, 1000.0f, 0.0f);
        pCamera->ResetTransform();
        pCamera->Translate(0.0f, 0.0f, -30.0f);
        pCamera->UpdateMatrix();
        pCamera->Apply();
    }

    // A seed hook, when set, replaces the time seed, making a run repeatable.
    random.Seed(hooks.seed ? hooks.seed() : timeGetTime());

    nFieldLeft = 0;
    nFieldTop = 0;
    nFieldRight = 640;
    nFieldBottom = 480;
    nFieldMarginTarget = 0;
    nWhiteOut = 0;

    SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    SetTextureStageStateCached(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(D3DRS_ZENABLE, 1);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, 1);
    SetFillMode(FILL_GOURAUD);
    // The states set last are in force: depth test and depth writes end off, culling off, blending
    // on.
    SetRenderStateCached(D3DRS_ZENABLE, 0);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(D3DRS_LIGHTING, 0);
    SetRenderStateCached(D3DRS_FOGENABLE, 0);
    SetFillMode(FILL_GOURAUD);

    {
        CHandle<CGameSceneFactory> factory(hooks.makeFactory ? hooks.makeFactory() : nullptr);
        sceneManager.SetFactory(factory);
        sceneManager.PushScene(SCENE_LOGO);
    }

    while (PumpMessages()) {
        UpdateInput();
        GetMouseState(&mouse);
        soundManager.PlayRequested();
        musicManager.UpdateMusicFade();
        sceneManager.Update();
        sceneManager.Draw();
        // Runs once, after the first frame is drawn.
        if (!bStarted) FinishStart();
        if (hooks.afterFrame) hooks.afterFrame(*this);
        if (sceneManager.IsFinished() || bQuit) break;
    }

    if (pCamera) pCamera->Release();
    pCamera = nullptr;
    if (pDepthBuffer) pDepthBuffer->Release();
    pDepthBuffer = nullptr;
    if (pFontBuffer) pFontBuffer->Release();
    pFontBuffer = nullptr;
    if (pFontSprite) pFontSprite->Release();
    pFontSprite = nullptr;
}

// What the opening scenes do not show waits until their first frame is on
// screen: the sound effects (the logo plays none; a sound asked for in the
// first frame is played at the start of the next, once the table is loaded),
// the text font and the stages' pictures (decoded in the background from here
// on, where they would compete with the start for the processor).
void App::FinishStart() {
    bStarted = true;
    LoadSoundTable();
    pFontBuffer = CreateFontBuffer(GetGameGlyphList().c_str());
    if (pFontBuffer) {
        pFontBuffer->AddDigits();
        pFontBuffer->AddAlphabet();
        pFontBuffer->AddKana();
        pFontBuffer->Compact();
    }
    pFontSprite = CreateFontSprite(pFontBuffer, 256, true, SjisText("ＭＳ ゴシック"), 20, false, nullptr);
    PrepareStageResources(nStartCode);
}

void App::EraseGroup(int group) {
    objManager.EraseGroup(group);
}

void App::ConvertLivesToScore() {
    // Zero or fewer lives change nothing; 3 lives add 750 to the score and move nNextExtend by the
    // same 750, so the conversion never passes an extend.
    if (nLives <= 0) return;
    nScore += nLives * 250;
    nNextExtend += nLives * 250;
    nLives = 0;
    objManager.AddObject(new CFadeSprite(320.0f, 310.0f, 0.33f, 0.0f, 201, 120, 2.0f, 80, false, 4, true),
                         GROUP_EFFECT);
    soundManager.RequestPlay(13, true);
}

void App::AwardOneUp() {
    CGameObj* player = GetPlayerObj();
    // With no player the effect appears at (320, 400).
    float x = player ? player->fX : 320.0f, y = player ? player->fY : 400.0f;
    objManager.AddObject(new COneUpEffect(x, y), GROUP_EFFECT);
    soundManager.RequestPlay(35, true);
}

void App::LoadHiScores() {
    CHiScoreStore store = GetHooks().hiScoreStore();
    // Stale temporaries are removed before the table is read.
    store.RemoveStaleTemporaries(OutputWarningText);
    store.Load(hiScores, OutputWarningText);
}

void App::ReloadHiScores() {
    CHiScoreTable onDisk;
    GetHooks().hiScoreStore().Load(onDisk, OutputWarningText);
    // What the store holds is merged with the table in memory, which keeps the result.
    MergeHiScores(onDisk, hiScores, hiScores);
}

void App::SaveHiScores() {
    CHiScoreStore store = GetHooks().hiScoreStore();
    store.Save(hiScores, OutputWarningText);
}

void App::InsertHiScore() {
    CHiScoreStamp when = GetHooks().now ? GetHooks().now() : LocalNow();
    nNewRank = InsertHiScoreEntry(hiScores, nScore, when);
    // -1 means the score did not enter the table, and nothing is saved.
    if (nNewRank == -1) return;
    // Copied before the save, which can reorder the table, so it can be found again.
    const CHiScoreEntry made = hiScores[nNewRank];
    SaveHiScores();
    // The save merged in what other games saved meanwhile: the new entry may
    // have moved down, or out of the table.
    const auto at = std::find(hiScores, hiScores + kHiScoreCount, made);
    nNewRank = at == hiScores + kHiScoreCount ? -1 : static_cast<std::int32_t>(at - hiScores);
}

void App::LoadSoundTable() {
    for (const SoundTableEntry& entry : kSoundTable)
        soundManager.LoadSlot(entry.nId, entry.nBuffers, entry.pName);
}

int OnKeyDown(WPARAM key, LPARAM) {
    switch (key) {
    case VK_ESCAPE:
        if (!g_pApp) break;
        switch (g_pApp->sceneManager.nCurrentId) {
        case SCENE_LOGO:
        case SCENE_TITLE:
            g_pApp->bQuit = true;
            break;
        case SCENE_ENDING:
            g_pApp->sceneManager.RequestChange(SCENE_RANKING);
            break;
        default:
            g_pApp->sceneManager.RequestChange(SCENE_TITLE);
            break;
        }
        break;
    case VK_F1:
        ToggleWindowMode();
        break;
    case VK_F3:
        // F3 only starts a pause from state 0; other pause states are left to the scenes.
        if (g_pApp && g_pApp->nPauseState == 0) g_pApp->nPauseState = 1;
        break;
    default:
        break;
    }
    return 0;
}

COneUpEffect::COneUpEffect(float x, float y) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 0.2f;
    nSeq = 183;
    nFrame = 0;
    bCollide = false;
}

void COneUpEffect::Update() {
    ++nAge;
    // Rises 5 pixels a frame for its first 9 frames, 45 in all.
    if (nAge < 10) fY -= 5.0f;
    if (nAge <= 40) {
        // For 40 frames the scale closes 1/15 of the gap to its target each frame.
        fScale += (fTargetScale - fScale) / 15.0f;
    } else if (nAge == 100) {
        // At frame 100 two lives are added, only if the player still has any.
        if (g_pApp->nLives > 0) g_pApp->nLives += 2;
    } else if (nAge > 100) {
        // From frame 101 the scale shrinks 0.03 a frame until it falls below 0.01, when the effect
        // is killed.
        fScale -= 0.03f;
        if (fScale < 0.01f) {
            fScale = 0.01f;
            Kill();
        }
    }
    fScaleX = fScaleY = fScale;
    CRandom& r = g_pApp->random;
    // On about a fifth of the frames a sparkle appears within 30 pixels of the centre.
    if (r.Next() % 100 < 20) {
        float a = static_cast<float>(r.Next() % 60);
        float b = static_cast<float>(r.Next() % 60);
        g_pApp->objManager.AddObject(new COneUpSparkle(fX + b - 30.0f, fY + a - 30.0f), GROUP_EFFECT);
    }
}

void COneUpEffect::Draw() {
    nFrame =
        g_pApp->spriteManager.DrawSpriteScaled(183, 4, nFrame, fX, fY, fScaleX, fScaleY, false, 0xFFFFFFFF);
}

COneUpSparkle::COneUpSparkle(float x, float y) {
    fX = x;
    fY = y;
    nAngle = 0;
    fScaleX = fScaleY = 0.0f;
    nSeq = 199;
    nFrame = 0;
    bCollide = false;
}

void COneUpSparkle::Update() {
    fScaleX += fGrowth;
    fScaleY += fGrowth;
    // Grows by fGrowth until past 0.7, then on each frame has an even chance to start shrinking at
    // 0.1 a frame, and is killed once under 0.1.
    if (fGrowth > 0.0f && fScaleX > 0.7f && g_pApp->random.Next() % 100 < 50) fGrowth = -0.1f;
    if (fGrowth < 0.0f && fScaleX < 0.1f) Kill();
}

void COneUpSparkle::Draw() {
    g_pApp->spriteManager.DrawSpriteScaled(199, 4, 0, fX, fY, fScaleX, fScaleY, true, 0xFFFFFFFF);
}

void RunGame() {
    App app;
    g_pApp = &app;
    app.Run();
    // The player goes before the managers it may reach, and nothing may
    // reach the application object once it is gone.
    g_hPlayer.Release();
    g_pApp = nullptr;
}

void SetUpGame() {
    // Settings given before the engine starts: a 640 by 480 window at 60 frames a second, with
    // Escape, F1 and F3 routed to OnKeyDown.
    SetAppName(SjisText("コルヴェル ～Korvel～"));
    SetScreenSize(640, 480);
    SetFrameRate(60);
    SetWindowed(1);
    SetCursorVisible(0);
    SetFpsDisplay(1);
    AddMessageHook(WM_KEYDOWN, OnKeyDown);
    SetInitFlags(INIT_GRAPHICS | INIT_DIRECTSOUND | INIT_DIRECTSHOW);
    Enable32BitScreen();
    Enable32BitTextures();
    SetLogFile("");
}
