#include "game/framework/logo_scene.h"

#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/widgets.h"
#include "game/play/effects.h"

namespace {

constexpr int kLogoFadeInStep = 5;
constexpr int kLogoShowTime = 220;
constexpr int kNoticeFadeInStep = 2;
constexpr int kNoticeShowTime = 580;
constexpr int kNoticeSecondPictureFrame = 340;

// Draws the objects and the fade over a cleared screen, and presents the
// frame also when the device could not begin it.
void DrawOpeningScreen(int fade, D3DCOLOR background) {
    ClearScreen(background);
    if (BeginRender()) {
        g_pApp->objManager.DrawAll();
        g_pApp->spriteManager.Render();
        DrawScreenFade(fade);
        EndRender();
    }
    PresentFrame();
}

void UpdateObjects() {
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

} // namespace

void CLogoScene::Init() {
    LoadTable(4, "logo", false, "logo");
    ClearObjects();
    CObjManager& objects = g_pApp->objManager;
    // The halves start 600 units apart and close in at 4 a frame.
    objects.AddObject(new CSpinSprite(320.0f, 240.0f, 121, -600, 4, 6, false), GROUP_EFFECT);
    objects.AddObject(new CSpinSprite(320.0f, 240.0f, 122, 600, -4, 5, false), GROUP_EFFECT);
    objects.AddObject(new CSpinSprite(320.0f, 240.0f, 123, 0, 0, 4, false), GROUP_EFFECT);
    objects.DumpAll();
    ResetPattern();
}

void CLogoScene::Update() {
    UpdateThreePhaseFade(kLogoFadeInStep, kLogoShowTime, SCENE_NOTICE);
    UpdateObjects();
    ++nCount;
}

void CLogoScene::Draw() {
    DrawOpeningScreen(nFade, 0xFFFFFFFF);
}

void CNoticeScene::Init() {
    LoadTable(5, "title2", true, "title2");
    ClearObjects();
    // Fully shown after one frame and kept.
    g_pApp->objManager.AddObject(
        new CFadeSprite(15.0f, 15.0f, 0.0f, 0.0f, 351, 0, 1.0f, 255, false, 6, false), GROUP_EFFECT);
    g_pApp->objManager.DumpAll();
    ResetPattern();
}

void CNoticeScene::Update() {
    UpdateThreePhaseFade(kNoticeFadeInStep, kNoticeShowTime, SCENE_TITLE);
    if (nPhase == 1 && nCount == kNoticeSecondPictureFrame) {
        // Fully shown after 51 frames and kept.
        g_pApp->objManager.AddObject(
            new CFadeSprite(440.0f, 448.0f, 0.0f, 0.0f, 352, 0, 1.0f, 5, false, 6, false), GROUP_EFFECT);
    }
    UpdateObjects();
    ++nCount;
}

void CNoticeScene::Draw() {
    DrawOpeningScreen(nFade, 0xFF000000);
}
