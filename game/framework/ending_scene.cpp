#include "game/framework/ending_scene.h"

#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/widgets.h"
#include "game/play/effects.h"

namespace {

constexpr int kMusicSlot = 13;
constexpr int kMusicStartFrame = 160;
constexpr int kCursorSparkLayer = 5;

// One picture of the ending: it fades in (moving), holds still for its hold
// count (0: it stays), fades out (moving) and dies.
struct EndingPanel {
    int nFrame;
    int nSeq;
    float fX, fY;
    float fVY;
    int nHold;
    int nFadeStep;
    int nLayer;
    int nAngle;
};

constexpr EndingPanel kPanels[] = {
    {60, 95, 320, 275, -0.2f, 300, 2, 2, -16384}, // turned a quarter
    {200, 87, 320, 315, -0.2f, 160, 2, 2, 0},
    {520, 85, 0, 0, 0.0f, 0, 1, 0, 0},   // the background, left half
    {520, 86, 512, 0, 0.0f, 0, 1, 0, 0}, // and right half
    {770, 88, 460, 165, -0.1f, 320, 1, 2, 0},
    {1520, 89, 460, 165, -0.1f, 320, 1, 2, 0},
    {2270, 90, 460, 165, -0.1f, 320, 1, 2, 0},
    {3020, 91, 460, 165, -0.1f, 320, 1, 2, 0},
    {3770, 92, 460, 165, -0.1f, 320, 1, 2, 0},
    {4520, 93, 460, 165, -0.1f, 320, 1, 2, 0},
    {5270, 94, 460, 165, -0.1f, 0, 1, 2, 0}, // the last panel stays
};

} // namespace

CEndingScene::CEndingScene() {
    nFade = 255;
}

void CEndingScene::Init() {
    App& app = *g_pApp;
    app.nFieldLeft = 0;
    app.nFieldTop = 0;
    app.nFieldRight = 640;
    app.nFieldBottom = 480;
    app.nFieldMarginTarget = 120;
    app.nWhiteOut = 0;

    LoadSystemTable();
    LoadTable(4, "ending1", true, "ending1");
    LoadTable(5, "ending2", true, "ending2");
    ClearObjects();
    app.musicManager.LoadMusic(kMusicSlot, "data\\d13_autumn_morning.mp3");
    app.objManager.DumpAll();

    ResetPattern();
    nFade = 255; // the screen starts fully bright
    bCursor = false;
    bLeaving = false;
    bScoreShown = false;
    bStarted = false;

    // Practice games enter too: a practice run reaches the ending with score 0.
    app.InsertHiScore();
}

void CEndingScene::RunTimeline() {
    App& app = *g_pApp;
    for (const EndingPanel& p : kPanels) {
        if (p.nFrame != nCount) continue;
        auto* panel = new CFadeSprite(p.fX, p.fY, 0.0f, p.fVY, p.nSeq, p.nHold, 1.0f, p.nFadeStep, false,
                                      p.nLayer, true);
        panel->nAngle = p.nAngle;
        app.objManager.AddObject(panel, GROUP_EFFECT);
    }
    if (nCount == kMusicStartFrame) app.musicManager.PlayMusic(kMusicSlot, 100.0f);
    if (nCount == kExitFrame) {
        bCursor = true;
        ShowScore();
    }
}

void CEndingScene::ShowScore() {
    if (bScoreShown) return;
    g_pApp->objManager.AddObject(new CScoreCounter(20, 436, false), GROUP_EFFECT);
    bScoreShown = true;
}

void CEndingScene::Update() {
    App& app = *g_pApp;
    if (bLeaving) {
        nFade -= 10;
        if (nFade < 0) {
            nFade = 0;
            RequestChange(SCENE_RANKING);
        }
        return;
    }

    RunTimeline();
    app.objManager.UpdateAll();
    app.objManager.Sweep();

    if (bCursor) SpawnCursorSpark(kCursorSparkLayer);

    // The ending cannot be cut short: after frame 520 a click only shows the
    // score early; once the exit is offered, a click leaves.
    if (LeftDown() && bStarted && nCount > kEarlyScoreFrame) {
        if (bCursor) {
            bLeaving = true;
            nFade = 255;
            app.musicManager.FadeOutMusic(24, true);
        } else {
            ShowScore();
        }
    } else {
        bStarted = true;
    }
    ++nCount;
}

void CEndingScene::Draw() {
    App& app = *g_pApp;
    ClearScreen(0xFF000020);
    if (BeginRender()) {
        if (app.pFontSprite) app.pFontSprite->Clear();
        app.objManager.DrawAll();
        app.spriteManager.Render();
        if (app.pFontSprite) app.pFontSprite->Render();
        DrawFade();
        if (bCursor) {
            DrawCursor();
            app.spriteManager.Render();
        }
        EndRender();
    }
    PresentFrame();
}
