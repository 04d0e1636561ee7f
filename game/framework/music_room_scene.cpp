#include "game/framework/music_room_scene.h"

#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_mesh.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"
#include "game/framework/app.h"

#include <algorithm>

// Slot i holds track i, the same numbering the rest of the game plays them by.
const MusicRoomTrack kMusicRoomTracks[kMusicRoomTrackCount] = {
    {"data\\d00_window.mp3", 0},        {"data\\d01_to_the_church.mp3", 1},
    {"data\\d02_momiji_ranbu.mp3", 2},  {"data\\d03_secret_skill.mp3", 3},
    {"data\\d04_hit_and_away.mp3", 4},  {"data\\d05_battle.mp3", 5},
    {"data\\d06_flower_awaken.mp3", 6}, {"data\\d07_presage.mp3", 7},
    {"data\\d08_michibiki.mp3", 8},     {"data\\d09_prelude.mp3", 9},
    {"data\\d10_rollingrose.mp3", 10},  {"data\\d11_survival_fight.mp3", 11},
    {"data\\d12_cosmos.mp3", 12},       {"data\\d13_autumn_morning.mp3", 13},
    {"data\\d14_rain.mp3", 14},
};

namespace {

constexpr int kTrackChangeSound = 18;
constexpr int kTrackFadeFrames = 50;  // the playing track fades over this before the chosen one starts
constexpr int kLeaveMusicFrames = 20; // the music fades over this when the room is left
constexpr int kTrackPictureSeq = 96;  // + track index
constexpr int kRoomPictureSeq = 120;

constexpr char kSkyArchive[] = "data\\texture.qim";

// The texture member on every material of the model; the model keeps its own reference.
void PutTexture(CModel* model, const char* member) {
    CTexture* texture = CreateTextureFromArchive(kSkyArchive, member, 1, nullptr);
    if (!texture) return;
    model->SetTexture(0, texture, -1, -1);
    texture->Release();
}

void PrepareModel(CModel* model, const char* textureMember) {
    model->SetTextureMode(TEXMODE_TEXTURE, -1);
    model->BuildShader(-1);
    PutTexture(model, textureMember);
}

} // namespace

// ---------------------------------------------------------------------------
// CTrackSelector

CTrackSelector::CTrackSelector(float x, float y, const CHandle<CMenuButton>& next,
                               const CHandle<CMenuButton>& prev)
    : hNext(next), hPrev(prev) {
    fX = x;
    fY = y;
    nHitKind = HITKIND_NEVER;
}

void CTrackSelector::Update() {
    App& app = *g_pApp;
    bool bClicked = false;
    if (hNext.pObject && hNext->TakeClick()) {
        nIndex = nIndex == kMusicRoomTrackCount - 1 ? 0 : nIndex + 1;
        bClicked = true;
    }
    if (hPrev.pObject && hPrev->TakeClick()) {
        nIndex = nIndex == 0 ? kMusicRoomTrackCount - 1 : nIndex - 1;
        bClicked = true;
    }
    if (bClicked) {
        app.soundManager.RequestPlay(kTrackChangeSound, true);
        app.musicManager.FadeOutMusic(kTrackFadeFrames, true);
        nDelay = 1;
        return;
    }
    // The wait counts the frames after the last click; the chosen track starts
    // on the 51st, the frame its predecessor's fade stops it.
    if (nDelay > 0) {
        if (nDelay > kTrackFadeFrames) {
            nDelay = 0;
            const MusicRoomTrack& track = kMusicRoomTracks[nIndex];
            app.musicManager.LoadMusic(track.nSlot, track.pFile);
            app.musicManager.PlayMusic(track.nSlot, 100.0f);
        } else {
            ++nDelay;
        }
    }
}

void CTrackSelector::Draw() {
    g_pApp->spriteManager.DrawSprite(kTrackPictureSeq + nIndex, 0, 0, fX, fY, false, 0xFFFFFFFF);
}

// ---------------------------------------------------------------------------
// CSunsetSky

CSunsetSky::CSunsetSky() {
    nHitKind = HITKIND_NEVER;
    pDome = CreateModelFromFile("data\\sunset.x", nullptr);
    if (pDome) PrepareModel(pDome, "cloud");
    pHalo = CreateModelPlane(10.0f, 10.0f, 2, 2, 1.0f, nullptr);
    if (pHalo) PrepareModel(pHalo, "halo");
}

CSunsetSky::~CSunsetSky() {
    if (pHalo) pHalo->Release();
    if (pDome) pDome->Release();
}

void CSunsetSky::Start() {
    nState = SUNSET_BRIGHTENING;
    fScroll = 1024.0f;
    nCount = 0;
    fBrightness = 0.0f;
}

void CSunsetSky::Update() {
    if (nState != SUNSET_BRIGHTENING) return;
    ++nCount;
    fBrightness = static_cast<float>(nCount) * 0.008f;
    if (fBrightness >= 0.8f) {
        fBrightness = 0.8f;
        nState = SUNSET_STEADY;
    }
}

void CSunsetSky::Draw() {
    if (nState == SUNSET_OFF) return;
    const float b = fBrightness;
    ClearScreen(D3DCOLOR_ARGB(255, static_cast<DWORD>(b * 120.0f), 0, static_cast<DWORD>(b * 20.0f)));
    ClearDepthBuffer(1.0f);
    if (g_pApp->nEffectLevel == 0) return;

    if (CCamera* camera = g_pApp->pCamera) {
        camera->SetPerspective(30.0f, 1.0f, 1000.0f, 0.0f);
        camera->ResetTransform();
        const CVector3 eye(0.0f, 0.0f, -30.0f), target(0.0f, 0.0f, 0.0f);
        camera->LookAt(&eye, &target, nullptr);
        camera->UpdateMatrix();
        camera->Apply();
    }

    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetRenderStateCached(D3DRS_ZENABLE, 0);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(D3DRS_LIGHTING, 1);
    SetRenderStateCached(D3DRS_FOGENABLE, 0);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetFillMode(FILL_GOURAUD);
    SetLightAmbient(1.0f);
    CVector3 direction(1.0f, 0.0f, 0.0f);
    SetLightDiffuse(0, b, 0.8f * b, 0.4f * b);
    SetLightDirection(0, &direction);
    EnableLight(0, 1);

    fScroll += 0.0008f;

    // Both the clouds and the halo add to what lies behind them.
    SetBlendKind(BLEND_ADD);
    if (pDome) {
        pDome->ResetTransform();
        pDome->SetPosition(0.0f, -32.0f, 125.0f);
        pDome->RotateX(-8192);
        pDome->UpdateTransform(0.0f);
        pDome->SetTextureScrollU(fScroll, -1);
        pDome->SetTextureScrollV(fScroll * 0.5882353f, -1);
        pDome->Render();

        // The second pass turns a little further on and scrolls at other rates,
        // so the two cloud layers drift against each other.
        pDome->RotateX(1024);
        pDome->UpdateTransform(0.0f);
        pDome->SetTextureScrollU(fScroll * 0.7692308f, -1);
        pDome->SetTextureScrollV(fScroll * 0.4347826f, -1);
        pDome->Render();
    }
    if (pHalo) {
        pHalo->ResetTransform();
        pHalo->SetPosition(0.0f, 10.0f, 60.0f);
        pHalo->SetScale(6.0f, 6.0f, 1.0f);
        pHalo->UpdateTransform(0.0f);
        pHalo->Render();
    }
}

// ---------------------------------------------------------------------------
// CMusicRoomScene

void CMusicRoomScene::Init() {
    LoadSystemTable();
    LoadTable(4, "girlsroom", true, "girlsroom");
    ClearObjects();

    App& app = *g_pApp;
    hSky = CHandle<CSunsetSky>(new CSunsetSky);
    app.objManager.AddHandle(hSky, GROUP_EFFECT);
    hSky->Start();

    hReturn = CHandle<CMenuButton>(new CMenuButton(539.0f, 435.0f, 111, 112, 113, false));
    hNext = CHandle<CMenuButton>(new CMenuButton(200.0f, 435.0f, 117, 118, 119, false));
    hPrev = CHandle<CMenuButton>(new CMenuButton(80.0f, 435.0f, 114, 115, 116, false));
    app.objManager.AddHandle(hReturn, GROUP_EFFECT);
    app.objManager.AddHandle(hNext, GROUP_EFFECT);
    app.objManager.AddHandle(hPrev, GROUP_EFFECT);

    hSelector = CHandle<CTrackSelector>(new CTrackSelector(28.0f, 200.0f, hNext, hPrev));
    app.objManager.AddHandle(hSelector, GROUP_EFFECT);

    app.objManager.DumpAll();
    ResetPattern();
    bLeaving = false;
    // Whatever the title menu plays keeps playing until a track is chosen.
}

void CMusicRoomScene::Update() {
    App& app = *g_pApp;
    if (bLeaving) {
        nFade -= 10;
        if (nFade < 0) {
            nFade = 0;
            RequestChange(SCENE_TITLE);
        }
        return;
    }
    app.objManager.UpdateAll();
    app.objManager.Sweep();
    if (hReturn.pObject && hReturn->TakeClick()) {
        bLeaving = true;
        app.musicManager.FadeOutMusic(kLeaveMusicFrames, true);
    }
    SpawnCursorSpark(5);
    nFade = std::min(nFade + 5, 255);
    ++nCount;
}

void CMusicRoomScene::Draw() {
    App& app = *g_pApp;
    // The sky clears the screen when the objects are drawn.
    if (BeginRender()) {
        if (app.pFontSprite) app.pFontSprite->Clear();
        app.objManager.DrawAll();
        app.spriteManager.DrawSprite(kRoomPictureSeq, 0, 0, 0.0f, 32.0f, false, 0xFFFFFFFF);
        app.spriteManager.Render();
        DrawCursor();
        app.spriteManager.Render();
        DrawFade();
        EndRender();
    }
    PresentFrame();
}
