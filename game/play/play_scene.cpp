/*
 * Runs the play scene. Init resets App's field, score and lives, loads sprite tables and creates
 * the player, the stage and three HUD objects. Only the player and the stage go into the object
 * manager; the field frame, score counter and lives display stay in the scene's handles, and the
 * scene updates and draws them after the managed objects. App::nPauseState drives the pause: 1
 * freezes play and records the pause point, 2 waits for a click on it, and 3 resumes and runs a
 * normal frame in the same update.
 */
#include "game/play/play_scene.h"

#include "engine/core/log.h"
#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/front_scene.h"
#include "game/framework/widgets.h"
#include "game/play/player.h"
#include "game/play/stage.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr int kPauseSound = 39;

RECT FieldRect() {
    const App& app = *g_pApp;
    return RECT{app.nFieldLeft, app.nFieldTop, app.nFieldRight, app.nFieldBottom};
}

} // namespace

// --- CLivesDisplay -----------------------------------------------------------

CLivesDisplay::CLivesDisplay() {
    fX = 24.0f;
    fY = 430.0f;
    nSeq = 183;
    nHitKind = HITKIND_NEVER;
}

void CLivesDisplay::Update() {
    const App& app = *g_pApp;
    // nLives counts half lives: 5 gives two full icons and a half icon in the third slot.
    nFullIcons = app.nLives / 2;
    bHalfIcon = (app.nLives % 2) != 0;
    // When the field's left edge is under 120 it can cover the icons, so they are drawn
    // see-through.
    bTranslucent = app.nFieldLeft < 120;
    // Each scale moves 0.02 per update: toward 1 for full icons, toward 0.5 for the half icon and
    // down to 0 for the rest. Gaining or losing a life therefore animates.
    for (int i = 0; i < 32; ++i) {
        float& s = fIconScale[i];
        if (i < nFullIcons) {
            if (s < 1.0f) s += 0.02f;
        } else if (i == nFullIcons && bHalfIcon) {
            if (s > 0.5f) s -= 0.02f;
            if (s < 0.5f) s += 0.02f;
        } else {
            s = std::max(s - 0.02f, 0.0f);
        }
    }
}

void CLivesDisplay::Draw() {
    CSpriteManager& sprites = g_pApp->spriteManager;
    std::uint32_t colour = bTranslucent ? 0x5AFFFFFFu : kWhite;
    int next = nFrame;
    for (int i = 0; i < 32; ++i) {
        float s = fIconScale[i];
        // Four icons per row, 24 pixels apart, with rows stacking upward: icon 5 sits at (48,
        // 406).
        float x = fX + 24.0f * static_cast<float>(i % 4), y = fY - 24.0f * static_cast<float>(i / 4);
        if (s == 1.0f)
            next = sprites.DrawSprite(nSeq, 6, nFrame, x, y, false, colour);
        else
            next = sprites.DrawSpriteScaled(nSeq, 6, nFrame, x, y, s, s, false, colour);
    }
    // Every icon starts from the same frame; only the frame returned by the last draw is kept.
    nFrame = next;
}

// --- CPlayScene --------------------------------------------------------------

CPlayScene::~CPlayScene() {
    hStage.Release();
    hFieldFrame.Release();
    hScoreCounter.Release();
    hLivesDisplay.Release();
}

void CPlayScene::Init() {
    App& app = *g_pApp;
    app.nFieldLeft = 0;
    app.nFieldRight = 640;
    app.nFieldTop = 0;
    app.nFieldBottom = 480;
    // The field starts as the full 640 by 480 screen, and RunningFrame narrows it toward 120-pixel
    // side margins.
    app.nFieldMarginTarget = 120;
    app.nWhiteOut = 0;
    nCursorAlpha = 0;
    app.nScore = 0;
    app.nNextExtend = 1000;
    app.nMedalValue = 0;
    // Normal mode starts with 8 half lives (4 icons); the other mode starts with 48 (24 icons).
    app.nLives = app.bNormalMode ? 8 : 48;
    app.nPauseState = 0;

    LoadSpriteTableIfMissing(0, "system");
    LoadSpriteTableIfMissing(1, "system2");
    LoadSpriteTableIfMissing(2, "system3");
    LoadSpriteTableIfMissing(3, "table1");

    app.objManager.KillAll();
    app.objManager.Sweep();

    auto* player = new CPlayer;
    player->SetState(6);
    g_hPlayer.Release();
    g_hPlayer = CHandle<CGameObj>(player);
    // The player is added to the player group only if the manager has that group and the new
    // player is not yet in a group.
    if (app.objManager.GetGroupCount() > GROUP_PLAYER && player->nGroup == -1)
        app.objManager.AddHandle(g_hPlayer, GROUP_PLAYER);

    hFieldFrame = CHandle<CGameObj>(new CFieldFrame(0.0f, 0.0f, 155));
    hScoreCounter = CHandle<CGameObj>(new CScoreCounter(540.0f, 48.0f, true));
    hLivesDisplay = CHandle<CGameObj>(new CLivesDisplay);

    hStage = CHandle<CStage>(new CStage);
    app.objManager.AddHandle(hStage, GROUP_EFFECT);

    app.objManager.DumpAll();
}

void CPlayScene::PauseClickTest() {
    const MouseState& mouse = g_pApp->mouse;
    // The hit area is a 12 by 12 box centred on the pause point; hovering counts only once armed.
    bPauseHover = bPauseArmed && mouse.nX >= nPauseX - 6 && mouse.nX < nPauseX + 6 && mouse.nY >= nPauseY - 6 &&
                  mouse.nY < nPauseY + 6;
    if (mouse.bLeft) {
        if (bPauseHover) g_pApp->nPauseState = 3;
    } else {
        // Arming waits for a frame with the left button up, so a button already held when the
        // pause began cannot resume play at once.
        bPauseArmed = true;
    }
}

void CPlayScene::Update() {
    App& app = *g_pApp;
    switch (app.nPauseState) {
    case 1:
        app.nPauseState = 2;
        nPauseX = std::clamp(app.mouse.nX, 0, 639);
        nPauseY = std::clamp(app.mouse.nY, 0, 479);
        bPauseArmed = false;
        bPauseHover = false;
        nPauseArrowFrame = 0;
        app.musicManager.TogglePauseMusic();
        app.soundManager.RequestPlay(kPauseSound, true);
        // Returning skips RunningFrame, so every object stays frozen while paused.
        PauseClickTest();
        return;
    case 2:
        PauseClickTest();
        return;
    case 3:
        app.nPauseState = 0;
        app.musicManager.TogglePauseMusic();
        app.soundManager.RequestPlay(kPauseSound, true);
        // Falls through to RunningFrame, so resuming costs no update.
        break;
    default:
        break;
    }
    RunningFrame();
}

void CPlayScene::RunningFrame() {
    App& app = *g_pApp;
    if (app.nFieldLeft != app.nFieldMarginTarget) {
        // Moves one pixel per update with the right edge mirrored: going from 0/640 to 120/520
        // takes 120 updates.
        app.nFieldLeft += app.nFieldLeft < app.nFieldMarginTarget ? 1 : -1;
        app.nFieldRight = 640 - app.nFieldLeft;
    }
    // State 8 is the player's game-over state, set after its final burst.
    if (auto* player = dynamic_cast<CPlayer*>(g_hPlayer.Get()); player && player->nState == 8)
        RequestChange(SCENE_GAME_OVER);
    if (hStage.pObject && hStage->IsFinished()) RequestChange(SCENE_ENDING);
    app.objManager.UpdateAll();
    app.objManager.Sweep();
    for (CHandle<CGameObj>* h : {&hFieldFrame, &hScoreCounter, &hLivesDisplay})
        if (h->pObject) (*h)->Update();
}

void CPlayScene::Draw() {
    ClearScreen(0xFF000000);
    ClearDepthBuffer(1.0f);
    if (BeginRender()) {
        if (g_pApp->nPauseState == 2 || g_pApp->nPauseState == 3)
            DrawPaused();
        else
            DrawRunning();
        EndRender();
    }
    PresentFrame();
}

void CPlayScene::DrawRunning() {
    App& app = *g_pApp;
    if (app.pFontSprite) app.pFontSprite->Clear();
    RECT field = FieldRect();
    // Managed objects are clipped to the field; the HUD then draws over the whole screen.
    SetViewportRect(&field);
    app.objManager.DrawAll();
    app.spriteManager.Render();

    RECT screen{0, 0, 640, 480};
    SetViewportRect(&screen);
    for (CHandle<CGameObj>* h : {&hFieldFrame, &hScoreCounter, &hLivesDisplay})
        if (h->pObject) (*h)->Draw();

    const MouseState& mouse = app.mouse;
    // Within 8 pixels of either field edge, or outside the field, the cursor fades in by 30 per
    // frame and reaches 255 after 9 frames. Over the field it fades out the same way.
    if (mouse.nX < app.nFieldLeft + 8 || mouse.nX >= app.nFieldRight - 8)
        nCursorAlpha = std::min(nCursorAlpha + 30, 255);
    else
        nCursorAlpha = std::max(nCursorAlpha - 30, 0);
    if (nCursorAlpha > 0)
        app.spriteManager.DrawSprite(171, 7, 0, static_cast<float>(mouse.nX), static_cast<float>(mouse.nY), false,
                                     (static_cast<std::uint32_t>(nCursorAlpha) << 24) | 0xFFFFFFu);
    app.spriteManager.Render();
    if (app.pFontSprite) app.pFontSprite->Render();

    if (app.nWhiteOut != 0) {
        // A white-out value w adds grey w over the field: w 128 gives 0xFF808080.
        auto w = static_cast<std::uint32_t>(std::clamp(app.nWhiteOut, 0, 255));
        BeginFill2D(BLEND_ADD);
        FillRect2D(&field, 0xFF000000u | (w << 16) | (w << 8) | w);
        EndFill2D();
    }
}

void CPlayScene::DrawPaused() {
    App& app = *g_pApp;
    CSpriteManager& sprites = app.spriteManager;
    if (app.pFontSprite) app.pFontSprite->Clear();
    RECT screen{0, 0, 640, 480};
    SetViewportRect(&screen);

    auto x = static_cast<float>(nPauseX), y = static_cast<float>(nPauseY);
    sprites.DrawSprite(bPauseHover ? 222 : 221, 6, 0, x, y, false, kWhite);
    // The arrow sits 20 pixels diagonally toward the screen centre from the pause point, with one
    // angle per quadrant. Sprite 224 and the hint text go in the opposite half of the screen.
    bool upper = nPauseY < 240, left = nPauseX < 320;
    float ax = left ? x + 20.0f : x - 20.0f;
    float ay = upper ? y + 20.0f : y - 20.0f;
    int angle = upper ? (left ? 0x6000 : 0xA000) : (left ? 0x2000 : 0xE000);
    nPauseArrowFrame = sprites.DrawSpriteRotated(223, 6, nPauseArrowFrame, ax, ay, angle, false, kWhite);
    sprites.DrawSprite(224, 6, 0, 320.0f, upper ? 304.0f : 148.0f, false, kWhite);
    if (app.pFontSprite)
        app.pFontSprite->DrawText(SjisText("円をクリックすると一時停止を解除できます。"), 110, upper ? 336 : 180, 0.0f,
                                  0xFFC8C8C8u);

    sprites.Render();
    if (app.pFontSprite) app.pFontSprite->Render();
    // The cursor is drawn last, after the other sprites and text are rendered, so it lies on top.
    sprites.DrawSprite(171, 7, 0, static_cast<float>(app.mouse.nX), static_cast<float>(app.mouse.nY), false, kWhite);
    sprites.Render();
}
