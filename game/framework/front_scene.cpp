#include "game/framework/front_scene.h"

#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/play/effects.h"

#include <string>

namespace {

constexpr const char* kSpriteArchive = "data\\sprite.qim";

} // namespace

void LoadSpriteTableIfMissing(int table, const char* name) {
    if (!g_pApp->spriteManager.IsSpriteTableLoaded(table)) CFrontScene::LoadTable(table, name, true, name);
}

void CFrontScene::LoadSystemTable() {
    LoadSpriteTableIfMissing(0, "system");
}

void CFrontScene::LoadTable1() {
    LoadSpriteTableIfMissing(3, "table1");
}

void CFrontScene::LoadTable(int table, const char* image, bool bAlpha, const char* spd) {
    std::string spdPath = std::string("data\\") + spd + ".spd";
    if (!g_pApp->spriteManager.LoadSpriteTable(table, kSpriteArchive, image, bAlpha, spdPath.c_str()))
        g_pApp->bLoadError = true;
}

void CFrontScene::ClearObjects() {
    g_pApp->spriteManager.Dump();
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
}

void CFrontScene::ResetPattern() {
    nCount = 0;
    bReleased = false;
    nPhase = 0;
    nFade = 0;
}

bool CFrontScene::LeftDown() {
    return g_pApp->mouse.bLeft != 0;
}

bool CFrontScene::RightDown() {
    return g_pApp->mouse.bRight != 0;
}

bool CFrontScene::TrackFreshClick() {
    if (!LeftDown()) bReleased = true;
    return IsFreshClick();
}

void CFrontScene::UpdateThreePhaseFade(int fadeInStep, int showTime, int nextScene) {
    bool click = TrackFreshClick();
    switch (nPhase) {
    case 0:
        nFade += fadeInStep;
        if (nFade > 255) {
            nFade = 255;
            nPhase = 1;
        }
        break;
    case 1:
        if (nCount > showTime || click) nPhase = 2;
        break;
    default:
        nFade -= 10;
        if (nFade < 0) {
            nFade = 0;
            RequestChange(nextScene);
        }
        break;
    }
}

void CFrontScene::DrawFade() const {
    DrawScreenFade(nFade);
}

void CFrontScene::DrawCursor() {
    g_pApp->spriteManager.DrawSprite(171, 6, 0, static_cast<float>(g_pApp->mouse.nX),
                                     static_cast<float>(g_pApp->mouse.nY), false, 0xFFFFFFFF);
}

void CFrontScene::SpawnCursorSpark(int layer) {
    CRandom& random = g_pApp->random;
    if (random.NextBelow(3) != 2) return;
    auto r = static_cast<float>(random.NextBelow(25));
    auto* spark = new CParticle(static_cast<float>(g_pApp->mouse.nX) + r, static_cast<float>(g_pApp->mouse.nY) - r,
                                0.0f, -0.5f, 163, 25, 0.6f, -0.02f, 1.1f, true, layer);
    g_pApp->objManager.AddObject(spark, GROUP_EFFECT);
}

void DrawScreenFade(int fade) {
    if (fade == 255) return;
    RECT screen{0, 0, 640, 480};
    SetViewportRect(&screen);
    BeginFill2D(BLEND_MUL);
    FillRect2D(&screen, 0xFF000000u + static_cast<std::uint32_t>(fade) * 0x010101u);
    EndFill2D();
}
