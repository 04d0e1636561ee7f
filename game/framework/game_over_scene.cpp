#include "game/framework/game_over_scene.h"

#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"

namespace {

constexpr int kContinueSeqs[3] = {238, 239, 240};
constexpr int kGiveUpSeqs[3] = {241, 242, 243};
constexpr int kPictureSeq = 228;
constexpr int kFieldFrameSeq = 155;
constexpr int kMusicSlot = 14;
constexpr int kChoiceSound = 14;
constexpr int kDarkest = 128;
constexpr int kMusicStartFrame = 80;
// Frames between the choice and the change: the music's fade-out.
constexpr int kLeaveFrames = 20;

template <class T> void UpdateHeld(const CHandle<T>& h) {
    if (h.pObject) h->Update();
}

template <class T> void DrawHeld(const CHandle<T>& h) {
    if (h.pObject) h->Draw();
}

} // namespace

CGameOverScene::CGameOverScene() {
    nFade = 255;
}

CGameOverScene::~CGameOverScene() = default;

void CGameOverScene::Init() {
    App& app = *g_pApp;
    // No sprite loading and no object clean-up: the play's objects stay as
    // they were, frozen behind the picture.
    hContinue.Reset(new CMenuButton(320, 320, kContinueSeqs[0], kContinueSeqs[1], kContinueSeqs[2], false));
    hGiveUp.Reset(new CMenuButton(320, 370, kGiveUpSeqs[0], kGiveUpSeqs[1], kGiveUpSeqs[2], false));
    hPicture.Reset(new CFadeInSprite(320, 187, kPictureSeq, 1.0f));
    hFieldFrame.Reset(new CFieldFrame(0, 0, kFieldFrameSeq));
    hScoreCounter.Reset(new CScoreCounter(540, 48, false));

    nCount = 0;
    nFade = 255;
    nNextScene = -1;
    nLeaveCount = 0;

    // A practice game never enters the table, and no line of it is new.
    if (app.bNormalMode)
        app.InsertHiScore();
    else
        app.nNewRank = -1;

    app.musicManager.LoadMusic(kMusicSlot, "data\\d14_rain.mp3");
    app.musicManager.FadeOutMusic(80, true); // the stage music still playing
}

void CGameOverScene::Update() {
    App& app = *g_pApp;
    if (nNextScene != -1) {
        if (++nLeaveCount > kLeaveFrames) {
            app.musicManager.StopMusic();
            RequestChange(nNextScene);
        }
        return;
    }

    if (nFade > kDarkest) nFade -= 3;

    if (nCount == kMusicStartFrame) {
        app.musicManager.StopMusic();
        app.musicManager.PlayMusic(kMusicSlot, 100.0f);
    }

    UpdateHeld(hContinue);
    UpdateHeld(hGiveUp);
    UpdateHeld(hPicture);
    UpdateHeld(hScoreCounter);
    UpdateHeld(hFieldFrame);

    if (hContinue.pObject && hContinue->TakeClick())
        Choose(SCENE_PLAY);
    else if (hGiveUp.pObject && hGiveUp->TakeClick())
        Choose(SCENE_RANKING);

    // The play's objects are never updated here; only the dead ones go.
    app.objManager.Sweep();
    ++nCount;
}

void CGameOverScene::Choose(int scene) {
    App& app = *g_pApp;
    hContinue->Kill();
    hGiveUp->Kill();
    hContinue.Release();
    hGiveUp.Release();
    nNextScene = scene;
    nLeaveCount = 0;
    app.musicManager.FadeOutMusic(kLeaveFrames, true);
    app.soundManager.RequestPlay(kChoiceSound, true);
}

void CGameOverScene::Draw() {
    App& app = *g_pApp;
    ClearScreen(0xFF000000);
    ClearDepthBuffer(1.0f);
    if (!BeginRender()) {
        PresentFrame();
        return;
    }
    // The text batch is filled anew every frame: without the clear the
    // frozen play's texts would pile up frame after frame.
    if (app.pFontSprite) app.pFontSprite->Clear();

    // The frozen play, 3D background included, clipped to the play field.
    RECT field = {app.nFieldLeft, app.nFieldTop, app.nFieldRight, app.nFieldBottom};
    SetViewportRect(&field);
    app.objManager.DrawAll();
    app.spriteManager.Render();
    if (app.pFontSprite) {
        app.pFontSprite->Render();
        // Drawn once, in the field and under the darkening, not again above it.
        app.pFontSprite->Clear();
    }

    RECT screen = {0, 0, 640, 480};
    SetViewportRect(&screen);
    DrawFade();

    DrawHeld(hContinue);
    DrawHeld(hGiveUp);
    DrawHeld(hPicture);
    DrawHeld(hFieldFrame);
    DrawHeld(hScoreCounter);
    app.spriteManager.Render();
    if (app.pFontSprite) app.pFontSprite->Render();

    DrawCursor();
    app.spriteManager.Render();
    EndRender();
    PresentFrame();
}
