/*
 * Draws a fading night sky: a cloud dome rendered twice with different tilts and scroll rates,
 * then a moon square and a larger halo square over it. SetState sets nState, Update turns it into
 * fBrightness, and Draw feeds that only into light 0's colour, so every part brightens and dims
 * together. fScroll grows once per Draw call, not per Update. ResetFade puts fScroll, nCount and
 * fBrightness back to their starting values.
 */
#include "game/play/night_sky.h"

#include "game/play/scenery_fade.h"

#include "engine/core/matrix.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/vertex_shader.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"
#include "game/framework/app.h"

namespace {

constexpr int kAllMeshes = -1;
constexpr int kAllMaterials = -1;

// The cloud layers' scroll rates: 1/1.7 and 1/1.3 across, 1/2.3 down.
constexpr float kScrollV1 = 0.58823526f;
constexpr float kScrollU2 = 0.7692308f;
constexpr float kScrollV2 = 0.43478262f;

void ReleaseModel(CModel*& model) {
    if (model) model->Release();
    model = nullptr;
}

void ReleaseTexture(CTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

} // namespace

CNightSky::CNightSky() {
    bCollide = false;
    // SetState(0) sets the state to off and resets scroll, counter and brightness.
    SetState(0);

    pDome = CreateModelFromFile("data\\celestial.x", nullptr);
    pDome->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    pDome->BuildShader(kAllMeshes);

    // The dome keeps its own reference to the clouds.
    CTexture* cloud = CreateTextureFromArchive("data\\texture.qim", "cloud", 1, nullptr);
    pDome->SetTexture(0, cloud, kAllMeshes, kAllMaterials);
    cloud->Release();

    pMoonQuad = CreateModelPlane(10.0f, 10.0f, 2, 2, 1.0f, nullptr);
    pMoonQuad->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    pMoonQuad->BuildShader(kAllMeshes);

    pMoonTexture = CreateTextureFromArchive("data\\texture.qim", "moon", 1, nullptr);
    pHaloTexture = CreateTextureFromArchive("data\\texture.qim", "halo", 1, nullptr);
}

CNightSky::CNightSky(CModel* dome, CModel* moonQuad, CTexture* moonTexture, CTexture* haloTexture)
    : pDome(dome), pMoonQuad(moonQuad), pMoonTexture(moonTexture), pHaloTexture(haloTexture) {
    bCollide = false;
    SetState(0);
}

// Textures go first, then models; each helper skips null and clears the pointer.
CNightSky::~CNightSky() {
    ReleaseTexture(pHaloTexture);
    ReleaseTexture(pMoonTexture);
    ReleaseModel(pMoonQuad);
    ReleaseModel(pDome);
}

void CNightSky::ResetFade() {
    fScroll = 1024.0f;
    nCount = 0;
    fBrightness = 0.0f;
}

// Kind 1 does nothing while fading out or shown, so a fade-out in progress cannot turn back into a
// fade-in. Kind 2 keeps fBrightness and fScroll and only restarts nCount. Kind 3 skips the fade
// and leaves fBrightness as it is.
void CNightSky::SetState(int kind) {
    switch (kind) {
    case 0:
        nState = NIGHTSKY_OFF;
        ResetFade();
        break;
    case 1:
        if (nState == NIGHTSKY_OFF) {
            nState = NIGHTSKY_FADING_IN;
            ResetFade();
        }
        break;
    case 2:
        if (nState != NIGHTSKY_OFF) {
            nCount = 0;
            nState = NIGHTSKY_FADING_OUT;
        }
        break;
    case 3:
        nState = NIGHTSKY_SHOWN;
        break;
    default:
        break;
    }
}

void CNightSky::Update() {
    switch (nState) {
    case NIGHTSKY_FADING_IN:
        // Brightness rises 0.003 per update and is capped at 0.8, so a fade-in from zero takes 267
        // updates (267 * 0.003 = 0.801).
        ++nCount;
        fBrightness = static_cast<float>(nCount) * 0.003f;
        if (fBrightness >= 0.8f) {
            fBrightness = 0.8f;
            nState = NIGHTSKY_SHOWN;
        }
        break;
    case NIGHTSKY_FADING_OUT:
        // Always from 0.787 down over 60 updates, whatever the brightness was.
        if (CountFade(nCount, 60))
            SetState(0);
        else
            fBrightness = static_cast<float>(60 - nCount) * 0.013333334f;
        break;
    default:
        break;
    }
}

void CNightSky::Draw() {
    if (nState == NIGHTSKY_OFF || !g_pApp || g_pApp->nEffectLevel < 1) return;

    // Points the app camera from z -30 at the origin with fixed perspective settings. The dome at
    // z 150 and the moon at z 60 lie in front of it.
    if (CCamera* camera = g_pApp->pCamera) {
        camera->SetPerspective(30.0f, 1.0f, 1000.0f, 0.0f);
        camera->ResetTransform();
        CVector3 eye(0.0f, 0.0f, -30.0f);
        CVector3 target(0.0f, 0.0f, 0.0f);
        camera->LookAt(&eye, &target, nullptr);
        camera->UpdateMatrix();
        camera->Apply();
    }

    // Depth testing and depth writes are off, so draw order alone layers the sky: both dome
    // passes, then the moon, then the halo. Wrap addressing lets the scroll offsets grow without
    // limit.
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetRenderStateCached(D3DRS_ZENABLE, D3DZB_FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetFillMode(FILL_GOURAUD);

    // The fade works only through this light's colour.
    SetLightAmbient(0.0f);
    // Ambient is zero, so the sky's colour comes only from this light: no red, and green and blue
    // equal to fBrightness. At brightness 0 it adds nothing under additive blending.
    SetLightDiffuse(0, 0.0f, fBrightness, fBrightness);
    CVector3 direction(0.0f, 0.0f, 1.0f);
    SetLightDirection(0, &direction);
    EnableLight(0, 1);

    // After 400 draws from a reset, fScroll is 1025.
    fScroll += 0.0025f;

    // SRCALPHA with ONE adds each dome pass onto what is already on screen.
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
    if (pDome) {
        pDome->ResetTransform();
        pDome->SetPosition(0.0f, -22.0f, 150.0f);
        pDome->RotateX(-9216);
        pDome->UpdateTransform(0.0f);
        // The second layer scrolls at different U and V rates, so the two passes drift apart.
        pDome->SetTextureScrollU(fScroll, kAllMeshes);
        pDome->SetTextureScrollV(fScroll * kScrollV1, kAllMeshes);
        pDome->Render();

        // The second layer tilts on from the first: -8192 in all.
        pDome->RotateX(1024);
        pDome->UpdateTransform(0.0f);
        pDome->SetTextureScrollU(fScroll * kScrollU2, kAllMeshes);
        pDome->SetTextureScrollV(fScroll * kScrollV2, kAllMeshes);
        pDome->Render();
    }

    // With DESTCOLOR as the source factor and ONE still as the destination factor, the result is
    // src*dst + dst. The moon and halo therefore brighten what lies under them and add nothing
    // over black.
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    if (pMoonQuad) {
        pMoonQuad->ResetTransform();
        pMoonQuad->SetPosition(0.0f, 10.0f, 60.0f);
        pMoonQuad->UpdateTransform(0.0f);
        pMoonQuad->SetTexture(0, pMoonTexture, kAllMeshes, kAllMaterials);
        pMoonQuad->Render();

        pMoonQuad->ResetTransform();
        pMoonQuad->SetPosition(0.0f, 10.0f, 60.0f);
        // The halo is the same 10 by 10 square, scaled to 40 by 40 at the moon's position.
        pMoonQuad->SetScale(4.0f, 4.0f, 1.0f);
        pMoonQuad->UpdateTransform(0.0f);
        pMoonQuad->SetTexture(0, pHaloTexture, kAllMeshes, kAllMaterials);
        pMoonQuad->Render();
    }
}
