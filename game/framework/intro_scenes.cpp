#include "game/framework/intro_scenes.h"

#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/widgets.h"
#include "game/play/effects.h"
#include "game/play/night_sky.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr D3DCOLOR kDarkBlue = 0xFF000020;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

// A picture panel of the chain at a frame of its scene's timeline.
struct Panel {
    int nFrame;
    int nSeq;
    float fX, fY;
    int nHold; // 0: kept until the scene ends
    int nStep;
    int nLayer;
};

// Panels stand still while fully shown, at scale 1, not additive.
void AddPanel(const Panel& p, float vy) {
    g_pApp->objManager.AddObject(
        new CFadeSprite(p.fX, p.fY, 0.0f, vy, p.nSeq, p.nHold, 1.0f, p.nStep, false, p.nLayer, true),
        GROUP_EFFECT);
}

void AddPanelsAt(const Panel* panels, std::size_t count, int frame, float vy) {
    for (std::size_t i = 0; i < count; ++i)
        if (panels[i].nFrame == frame) AddPanel(panels[i], vy);
}

constexpr int kFadeOutFrame = 1060;

// The chain's fade: in by 5 a frame until the fade-out frame, then out by 10
// a frame; once dark the next scene is requested.
void UpdateChainFade(CFrontScene& scene, int nextScene) {
    if (scene.nCount >= kFadeOutFrame) scene.nPhase = 2;
    if (scene.nPhase == 2) {
        scene.nFade -= 10;
        if (scene.nFade < 0) {
            scene.nFade = 0;
            scene.RequestChange(nextScene);
        }
        return;
    }
    scene.nFade += 5;
    if (scene.nFade > 255) scene.nFade = 255;
}

void UpdateObjects() {
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

void ClearFontSprite() {
    if (g_pApp->pFontSprite) g_pApp->pFontSprite->Clear();
}

// --- scene 10 ---

constexpr Panel kDemoFirstPanel = {0, 84, 0.0f, 0.0f, 600, 3, 2};
constexpr Panel kDemoPanels[] = {
    {140, 78, 51.0f, 39.0f, 560, 5, 2},   {200, 79, 92.0f, 79.0f, 500, 5, 2},
    {260, 80, 129.0f, 121.0f, 440, 5, 2}, {440, 81, 204.0f, 309.0f, 260, 5, 2},
    {500, 82, 256.0f, 354.0f, 200, 5, 2}, {560, 83, 311.0f, 399.0f, 140, 5, 2},
    {720, 76, 0.0f, 0.0f, 0, 1, 0},       {720, 77, 512.0f, 0.0f, 0, 1, 0},
};
constexpr int kDemoMusicFadeFrame = 720;

// --- scene 7 ---

constexpr Panel kDemoLogoPanel = {0, 69, 320.0f, 320.0f, 320, 5, 2};

// --- scene 9 ---

constexpr Panel kSkyPanels[] = {
    {60, 70, 14.0f, 19.0f, 300, 10, 2},   {180, 73, 126.0f, 66.0f, 180, 10, 2},
    {360, 71, 14.0f, 164.0f, 300, 10, 2}, {480, 74, 126.0f, 211.0f, 180, 10, 2},
    {640, 72, 14.0f, 341.0f, 300, 10, 2}, {760, 75, 126.0f, 388.0f, 180, 10, 2},
};
constexpr float kSkyPanelDrift = -0.2f;

} // namespace

// ---------------------------------------------------------------------------

void CDemoScene::Init() {
    LoadSystemTable();
    LoadTable(4, "demo2a", false, "demo2a");
    LoadTable(5, "demo2b", false, "demo2b");
    ClearObjects();
    AddPanel(kDemoFirstPanel, 0.0f);
    g_pApp->objManager.DumpAll();
    ResetPattern();
}

void CDemoScene::Update() {
    AddPanelsAt(kDemoPanels, std::size(kDemoPanels), nCount, 0.0f);
    if (nCount == kDemoMusicFadeFrame) g_pApp->musicManager.FadeOutMusic(40, true);
    UpdateChainFade(*this, SCENE_DEMO_LOGO);
    UpdateObjects();
    ++nCount;
}

void CDemoScene::Draw() {
    ClearScreen(kDarkBlue);
    ClearDepthBuffer(1.0f);
    if (BeginRender()) {
        ClearFontSprite();
        g_pApp->objManager.DrawAll();
        g_pApp->spriteManager.Render();
        DrawFade();
        EndRender();
    }
    PresentFrame();
}

// ---------------------------------------------------------------------------

void CDemoLogoScene::Init() {
    LoadTable(4, "logo", false, "logo");
    LoadTable(5, "demo1", false, "demo1");
    ClearObjects();
    CObjManager& objects = g_pApp->objManager;
    // The two halves of the logo meet square on frame 150.
    objects.AddObject(new CSpinSprite(320.0f, 240.0f, 121, -600, 4, 6, false), GROUP_EFFECT);
    objects.AddObject(new CSpinSprite(320.0f, 240.0f, 122, 600, -4, 5, false), GROUP_EFFECT);
    objects.AddObject(new CSpinSprite(320.0f, 240.0f, 123, 0, 0, 4, false), GROUP_EFFECT);
    AddPanel(kDemoLogoPanel, 0.0f);
    objects.DumpAll();
    ResetPattern();
}

void CDemoLogoScene::Update() {
    UpdateThreePhaseFade(5, 300, SCENE_INTRO_SKY);
    UpdateObjects();
    ++nCount;
}

void CDemoLogoScene::Draw() {
    ClearScreen(kWhite);
    if (BeginRender()) {
        g_pApp->objManager.DrawAll();
        g_pApp->spriteManager.Render();
        DrawFade();
        EndRender();
    }
    PresentFrame();
}

// ---------------------------------------------------------------------------

CIntroSkyScene::CIntroSkyScene() = default;
CIntroSkyScene::~CIntroSkyScene() = default;

void CIntroSkyScene::Init() {
    LoadSystemTable();
    ClearObjects();
    hSky.Reset(new CNightSky);
    g_pApp->objManager.AddHandle(hSky, GROUP_EFFECT);
    hSky->SetState(NIGHTSKY_FADING_IN);
    g_pApp->objManager.DumpAll();
    ResetPattern();
}

void CIntroSkyScene::Update() {
    AddPanelsAt(kSkyPanels, std::size(kSkyPanels), nCount, kSkyPanelDrift);
    UpdateChainFade(*this, SCENE_TITLE_BACKDROP);
    UpdateObjects();
    ++nCount;
}

void CIntroSkyScene::Draw() {
    ClearScreen(kDarkBlue);
    ClearDepthBuffer(1.0f);
    if (BeginRender()) {
        ClearFontSprite();
        g_pApp->objManager.DrawAll();
        // The sky shows only across the play field's width.
        BeginFill2D(BLEND_NORMAL);
        const RECT left{0, 0, 120, 480};
        const RECT right{520, 0, 640, 480};
        FillRect2D(&left, 0xFF000000);
        FillRect2D(&right, 0xFF000000);
        EndFill2D();
        g_pApp->spriteManager.Render();
        DrawFade();
        EndRender();
    }
    PresentFrame();
}

// ---------------------------------------------------------------------------

void CTitleBackdropScene::Init() {
    g_pApp->musicManager.StopMusic();
    LoadSystemTable();
    LoadTable(4, "title1", true, "title1");
    LoadTable(5, "title2", true, "title2");
    LoadTable(6, "title3", true, "title3");
    LoadTable(7, "title4", true, "title4");
    ClearObjects();
    g_pApp->objManager.DumpAll();
    g_pApp->musicManager.LoadMusic(0, "data\\d00_window.mp3");
    g_pApp->musicManager.PlayMusic(0, 100.0f);
    ResetPattern();
}

void CTitleBackdropScene::Update() {
    UpdateObjects();
    nFade += 5;
    if (nFade > 255) nFade = 255;
    // Nothing ever tells the logo where to go next: the scene stays until Esc.
    if (nCount == 60)
        g_pApp->objManager.AddObject(new CBounceLogo(405.0f, 396.0f, 386, 30.0f, 3.0f), GROUP_EFFECT);
    ++nCount;
}

void CTitleBackdropScene::Draw() {
    ClearScreen(kDarkBlue);
    if (BeginRender()) {
        g_pApp->objManager.DrawAll();
        g_pApp->spriteManager.DrawSprite(348, 0, 0, 0.0f, 0.0f, false, kWhite);
        g_pApp->spriteManager.DrawSprite(349, 0, 0, 512.0f, 0.0f, false, kWhite);
        g_pApp->spriteManager.Render();
        DrawFade();
        EndRender();
    }
    PresentFrame();
}
