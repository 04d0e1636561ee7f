/*
 * Three 3D backgrounds, each steered by SetState with command kinds, advanced by Update once a
 * frame and drawn by Draw only while shown and while the effect level is at least 1. CStairs
 * circles a camera around a spiral staircase, closes in, descends while shedding sparkles and
 * finally shows a floor below. CRoseGarden draws a wall of tiles whose picture scrolls and whose
 * light fades or dims by counted steps. CBallScenery spins a ball under three turning coloured
 * lights. Stairs and garden make a field tint through the given maker and register it in the
 * effect group; each class releases its models in its destructor.
 */
#include "game/play/garden_scenery.h"

#include "game/play/scenery_fade.h"

#include "engine/core/angle.h"
#include "engine/core/matrix.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_batch.h"
#include "engine/model/vertex_shader.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"
#include "game/framework/app.h"
#include "game/play/effects.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kAllMeshes = -1;
constexpr int kAllMaterials = -1;

// Nulling the pointer after the release means a second call on the same field does nothing.
void ReleaseModel(CModel*& model) {
    if (model) model->Release();
    model = nullptr;
}

// Without an app this gives 0, so every Draw here returns early and the stairs never make a tint.
int EffectLevel() {
    return g_pApp ? g_pApp->nEffectLevel : 0;
}

// A textured mesh of the data folder with the picture of the given name from
// the texture archive; the mesh keeps the only reference to the picture.
CModel* LoadTexturedModel(const char* file, const char* picture, bool bFog) {
    CModel* model = CreateModelFromFile(file, nullptr);
    model->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    if (bFog) model->SetFogMode(FOGMODE_LINEAR, kAllMeshes);
    model->BuildShader(kAllMeshes);
    CTexture* texture = CreateTextureFromArchive("data\\texture.qim", picture, 0, nullptr);
    model->SetTexture(0, texture, kAllMeshes, kAllMaterials);
    texture->Release();
    return model;
}

// Without a camera nothing changes, and the previous camera settings stay in force for the draw.
void ApplyCamera(CCamera* camera, float farZ, const CVector3& eye, const CVector3& target) {
    if (!camera) return;
    camera->SetPerspective(30.0f, 1.0f, farZ, 0.0f);
    camera->ResetTransform();
    camera->LookAt(&eye, &target, nullptr);
    camera->UpdateMatrix();
    camera->Apply();
}

// Light 0 is the only light the stairs and the garden set; the ball also sets lights 1 and 2.
void SetLight0(float dx, float dy, float dz, float r, float g, float b) {
    CVector3 direction(dx, dy, dz);
    SetLightDirection(0, &direction);
    EnableLight(0, 1);
    SetLightDiffuse(0, r, g, b);
}

} // namespace

// ---------------------------------------------------------------------------
// CStairs

CStairs::CStairs(FieldTintMaker makeTint) : pMakeTint(std::move(makeTint)) {
    // The walls and steps fade into the dark below; not without effects.
    const bool bFog = EffectLevel() >= 1;
    pWall = LoadTexturedModel("data\\s_wall.x", "s_wall", bFog);
    pStair = LoadTexturedModel("data\\s_stair.x", "s_stair", bFog);
    pFloor = LoadTexturedModel("data\\s_floor.x", "s_floor", bFog);
    Init();
}

CStairs::CStairs(CModel* wall, CModel* stair, CModel* floor, FieldTintMaker makeTint)
    : pWall(wall), pStair(stair), pFloor(floor), pMakeTint(std::move(makeTint)) {
    Init();
}

void CStairs::Init() {
    bCollide = false;
    nCount = 0;
    fSpeed = 0.0f;
    fRadius = 180.0f;
    fAngle = 0.0f;
    fHeight = 0.0f;
    fFloorY = 0.0f;
    fBrightness = 0.0f;
    nMode = STAIRS_STILL;
    nState = STAIRS_HIDDEN;
    // With fHeight 1080, PlaceCamera(7280) would give these same points: the eye on radius 180 at
    // 1080 + 240 = 1320, and the target on radius 180 - 40 = 140, 7280 units ahead, about 40
    // degrees of the 65536-unit turn.
    eyeGoal = {180.0f * CosAngle(0), 1320.0f, 180.0f * SinAngle(0)};
    targetGoal = {140.0f * CosAngle(7280), 1080.0f, 140.0f * SinAngle(7280)};
    // Starting the camera at its goals means the 1% glide in Update has no gap to close on the
    // first frame.
    eye = eyeGoal;
    target = targetGoal;
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
}

CStairs::~CStairs() {
    // The tint is not ended here: it keeps the field dark for the fights that
    // follow the staircase. The stage's next set-up ends it.
    hTint.Release();
    ReleaseModel(pFloor);
    ReleaseModel(pStair);
    ReleaseModel(pWall);
}

void CStairs::MakeTint() {
    // The stairs darken the field only at the full effects level.
    if (EffectLevel() != 2 || hTint.Get() || !pMakeTint) return;
    hTint = pMakeTint(128, 0, 0, 0, 1, 255, 0);
    if (hTint.Get()) g_pApp->objManager.AddHandle(hTint, GROUP_EFFECT);
}

void CStairs::DropTint() {
    // Releasing the handle lets a later MakeTint make a new tint.
    if (!hTint.Get()) return;
    hTint->Vanish();
    hTint.Release();
}

// The eye sits on a circle of fRadius, 240 above fHeight; the target lies 40 further in and offset
// units ahead, so the view looks down and along the spiral. Example: fRadius 180 and offset 7280
// put the target 140 out and about 40 degrees ahead.
void CStairs::PlaceCamera(int offset) {
    const int a = static_cast<int>(fAngle);
    eyeGoal = {fRadius * CosAngle(a), fHeight + 240.0f, fRadius * SinAngle(a)};
    const int b = static_cast<int>(fAngle + static_cast<float>(offset));
    const float r = fRadius - 40.0f;
    targetGoal = {r * CosAngle(b), fHeight, r * SinAngle(b)};
}

void CStairs::StartDescent() {
    nCount = 0;
    fSpeed = 16.0f;
    fRadius = 60.0f;
    // fHeight is still 0 only when no circling came first; the camera then snaps to the top
    // instead of gliding up from the origin.
    if (fHeight == 0.0f) {
        fHeight = 1080.0f;
        PlaceCamera(7280);
        eye = eyeGoal;
        target = targetGoal;
    }
    nMode = STAIRS_DESCENDING;
}

void CStairs::SetState(int kind) {
    switch (kind) {
    case 0:
        MakeTint();
        nState = STAIRS_FADING_IN;
        break;
    case 1:
        nState = STAIRS_FADING_OUT;
        break;
    case 2:
        fBrightness = 1.0f;
        MakeTint();
        nState = STAIRS_SHOWN;
        break;
    case 3:
        fBrightness = 0.0f;
        DropTint();
        nState = STAIRS_HIDDEN;
        break;
    case 10:
        // Hidden at once; the field stays darkened.
        nState = STAIRS_HIDDEN;
        nMode = STAIRS_STILL;
        break;
    // Kinds 101-105 drive the camera motion: circle at the top, close in, descend, go to the
    // bottom, stay at the bottom.
    case 101:
        fHeight = 1080.0f;
        fSpeed = 16.0f;
        fRadius = 180.0f;
        fAngle = 0.0f;
        nMode = STAIRS_CIRCLING;
        break;
    case 102:
        fSpeed = 16.0f;
        fRadius = 180.0f;
        nMode = STAIRS_CLOSING_IN;
        break;
    case 103:
        StartDescent();
        break;
    case 104:
        nCount = 0;
        // The floor is placed 720 below the camera, wrapped by 1080 if that is negative. Example:
        // fHeight 1000 gives 280. TO_BOTTOM then sinks 720 x 0.703125 = 506.25 before it ends, so
        // the camera stays above the floor.
        fFloorY = fHeight - 720.0f;
        if (fFloorY < 0.0f) fFloorY += 1080.0f;
        nMode = STAIRS_TO_BOTTOM;
        break;
    case 105:
        nMode = STAIRS_AT_BOTTOM;
        break;
    default:
        break;
    }
}

// One update of turning around the axis and sinking; the staircase repeats
// every 360 in height, so the camera is carried up by that much when it gets
// too low.
void CStairs::TurnAndSink(float sink) {
    fAngle += fSpeed;
    // 65536 units make one full turn of CosAngle and SinAngle.
    if (fAngle >= 65536.0f) fAngle -= 65536.0f;
    fHeight -= sink;
    if (fHeight <= 720.0f) {
        fHeight += 360.0f;
        // Moving eye and target together with the height keeps their gap to the goals, so the
        // glide does not chase the jump; the walls repeat every 360, so the view looks the same.
        eye.y += 360.0f;
        target.y += 360.0f;
    }
}

void CStairs::Sparkle() {
    if (!g_pApp) return;
    CRandom& random = g_pApp->random;
    // One call in five makes particles, and then from 0 to 3 of them.
    if (random.Next() % 5 != 0) return;
    const int n = static_cast<int>(random.Next() & 3);
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(random.Next() % 160 + 240);
        const float y = static_cast<float>(random.Next() % 170 + 260);
        // Away from a point low in the field, faster the further out.
        const float vx = static_cast<float>(random.Next() % 10 + 5) / 15.0f * (x - 320.0f) / 30.0f * 0.5f;
        // Example: x = 400 with a random factor of 10 gives 10 / 15 x 80 / 30 x 0.5, about 0.89 a
        // frame to the right.
        const float vy = static_cast<float>(random.Next() % 10 + 5) / 15.0f * (y - 350.0f) / 30.0f * 0.5f;
        const int spin = static_cast<int>(random.Next() % 400) - 200;
        const int angle = static_cast<int>(random.Next() & 0xFFFF);
        const float scale = static_cast<float>(random.Next() % 20) * 0.05f + 0.2f;
        const int fadeFrames = static_cast<int>(random.Next() % 30 + 70);
        const int sequence = 141 + static_cast<int>(random.Next() % 5);
        g_pApp->objManager.AddObject(new CSpinParticle(x, y, vx, vy, sequence, fadeFrames, scale, 0.02f,
                                                       0.99f, angle, spin, false, 4, 255, 255, 255),
                                     GROUP_EFFECT);
    }
}

void CStairs::Update() {
    if (nState == STAIRS_FADING_IN) {
        // At 0.0167 a frame a fade takes about 60 updates; the tint is made only once the fade
        // reaches full and is dropped once it reaches zero.
        fBrightness += 0.0167f;
        if (fBrightness > 1.0f) {
            fBrightness = 1.0f;
            MakeTint();
            nState = STAIRS_SHOWN;
        }
    } else if (nState == STAIRS_FADING_OUT) {
        fBrightness -= 0.0167f;
        if (fBrightness <= 0.0f) {
            fBrightness = 0.0f;
            DropTint();
            nState = STAIRS_HIDDEN;
        }
    }

    // nCount counts only updates spent in motion.
    if (nMode == STAIRS_STILL) return;
    ++nCount;

    switch (nMode) {
    case STAIRS_CIRCLING:
        // At speed 16 a turn takes 65536 / 16 = 4096 updates, and 4096 x 0.087890625 = 360, so the
        // camera sinks one staircase repeat per turn.
        TurnAndSink(0.087890625f);
        PlaceCamera(7280);
        break;
    case STAIRS_CLOSING_IN:
        // From 180 down to 60 at 0.2 a frame takes 600 updates; the descent then starts on its
        // own.
        fRadius -= 0.2f;
        if (fRadius <= 60.0f) StartDescent();
        TurnAndSink(0.087890625f);
        PlaceCamera(7280);
        break;
    case STAIRS_DESCENDING:
        if (nCount % 45 == 0) Sparkle();
        if (fRadius > 60.0f) fRadius -= 0.2f;
        // The turning slows by 0.01 a frame to a floor of 0.1, reached from 16 after 1590 updates,
        // while the sinking is eight times the circling rate.
        fSpeed = std::max(fSpeed - 0.01f, 0.1f);
        TurnAndSink(0.703125f);
        // The view turns from ahead to sideways.
        PlaceCamera(std::max(7280 - 10 * nCount, 0));
        break;
    case STAIRS_TO_BOTTOM:
        if (fRadius > 60.0f) fRadius -= 0.2f;
        fHeight -= 0.703125f;
        // Kind 105 has no case below, so at the bottom only the count and the glide go on.
        if (nCount >= 720) SetState(105);
        PlaceCamera(0);
        break;
    default:
        break;
    }

    // Eye and target close 1% of their gap to the goals each update, which smooths every jump the
    // modes make in the goals.
    eye.x += (eyeGoal.x - eye.x) * 0.01f;
    eye.y += (eyeGoal.y - eye.y) * 0.01f;
    eye.z += (eyeGoal.z - eye.z) * 0.01f;
    target.x += (targetGoal.x - target.x) * 0.01f;
    target.y += (targetGoal.y - target.y) * 0.01f;
    target.z += (targetGoal.z - target.z) * 0.01f;
}

void CStairs::Draw() {
    if (nState == STAIRS_HIDDEN || EffectLevel() < 1) return;

    // Full effects see 1000 far; any lower level sees 600, and the fog values scale with it.
    const float farZ = EffectLevel() == 2 ? 1000.0f : 600.0f;
    ApplyCamera(g_pApp->pCamera, farZ, CVector3(eye.x, eye.y, eye.z), CVector3(target.x, target.y, target.z));

    SetRenderStateCached(D3DRS_ZENABLE, D3DZB_TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetFillMode(FILL_GOURAUD);
    SetBlendKind(BLEND_NORMAL);
    // The fade works through the lights, ambient 0.6 and diffuse 0.8 scaled by brightness, not
    // through alpha.
    SetLightAmbient(0.6f * fBrightness);
    const float d = 0.8f * fBrightness;
    SetLight0(10.0f, -100.0f, 10.0f, d, d, d);
    SetTextureStageStateCached(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    SetTextureStageStateCached(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    SetTextureStageStateCached(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    SetTextureStageStateCached(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    SetFog(farZ * 0.6666667f, farZ, 0xFF000000u);

    // The pieces go to the device as one batched draw a mesh where the models
    // allow it, each piece otherwise.
    const bool bBatch = (pFloor || pWall || pStair) && (!pFloor || CModelBatch::CanBatch(pFloor)) &&
                        (!pWall || CModelBatch::CanBatch(pWall)) &&
                        (!pStair || CModelBatch::CanBatch(pStair));
    // Batching needs at least one model and every model present able to batch; one model unable to
    // batch sends all of them one by one.
    if (bBatch) batch.Begin();
    auto draw = [&](CModel* model) {
        if (bBatch)
            batch.Add(model, 0);
        else
            model->Render();
    };

    // The floor exists only in the two bottom modes.
    const bool bBottom = nMode == STAIRS_TO_BOTTOM || nMode == STAIRS_AT_BOTTOM;
    if (bBottom && pFloor) {
        // The floor turns to face the camera.
        pFloor->ResetTransform();
        CVector3 position(0.0f, fFloorY, 0.0f);
        CVector3 facing(eye.x, fFloorY, eye.z);
        CVector3 up(0.0f, 1.0f, 0.0f);
        pFloor->LookAt(&position, &facing, &up);
        pFloor->UpdateTransform(0.0f);
        draw(pFloor);
    }

    // Four wall copies stacked 360 apart.
    if (pWall)
        for (int k = 0; k < 4; ++k) {
            pWall->ResetTransform();
            pWall->SetPosition(0.0f, static_cast<float>(360 * k), 0.0f);
            pWall->UpdateTransform(0.0f);
            draw(pWall);
        }

    if (pStair)
        for (int k = 0; k < kSteps; ++k) {
            // Each step is 10 lower and 1820 units further round, so 36 steps give 65520 units,
            // almost one turn, and 360 of height: the same repeat as the walls.
            const float h = static_cast<float>(1080 - 10 * k);
            // Steps from the floor down are left out, so none shows through it.
            if (bBottom && h <= fFloorY) break;
            const int a = 1820 * k;
            pStair->ResetTransform();
            pStair->SetPosition(150.0f * CosAngle(a), h, 150.0f * SinAngle(a));
            pStair->Yaw(-a);
            pStair->UpdateTransform(0.0f);
            draw(pStair);
        }
    // The batch is drawn here; the callback given does nothing.
    if (bBatch) batch.Flush([](int) {});
}

// ---------------------------------------------------------------------------
// CRoseGarden

CRoseGarden::CRoseGarden(FieldTintMaker makeTint) : pMakeTint(std::move(makeTint)) {
    pTile = CreateModelPlane(10.0f, 12.0f, 8, 8, 1.0f, nullptr);
    pTile->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    pTile->BuildShader(kAllMeshes);
    CTexture* picture = CreateTextureFromArchive("data\\texture.qim", "rosegarden", 0, nullptr);
    pTile->SetTexture(0, picture, kAllMeshes, kAllMaterials);
    picture->Release();
    bCollide = false;
}

CRoseGarden::CRoseGarden(CModel* tile, FieldTintMaker makeTint)
    : pTile(tile), pMakeTint(std::move(makeTint)) {
    bCollide = false;
}

CRoseGarden::~CRoseGarden() {
    // As with the stairs, a tint still shown is ended by the stage's next set-up.
    hTint.Release();
    ReleaseModel(pTile);
}

void CRoseGarden::MakeTint() {
    if (hTint.Get() || !pMakeTint || !g_pApp) return;
    hTint = pMakeTint(160, 32, 0, 0, 1, 60, 0);
    if (hTint.Get()) g_pApp->objManager.AddHandle(hTint, GROUP_EFFECT);
}

// Kind 0 ends the tint and resets at once; kind 1 jumps to full only from off; kind 2 fades in
// from off or steady; kind 3 fades out from any shown state; kind 4 dims; kinds 5 and 6 start and
// stop the scroll's speeding up; kind 7 holds the current brightness.
void CRoseGarden::SetState(int kind) {
    switch (kind) {
    case 0:
        nState = ROSEGARDEN_OFF;
        if (hTint.Get()) hTint->Vanish();
        hTint.Release();
        fScrollSpeed = 0.0f;
        fScroll = 1024.0f;
        nCount = 0;
        fBrightness = 0.0f;
        break;
    case 1:
        if (nState != ROSEGARDEN_OFF) break;
        MakeTint();
        fScroll = 1024.0f;
        nCount = 0;
        fBrightness = 1.0f;
        nState = ROSEGARDEN_STEADY;
        break;
    case 2:
        if (nState != ROSEGARDEN_OFF && nState != ROSEGARDEN_STEADY) break;
        nState = ROSEGARDEN_FADING_IN;
        MakeTint();
        nCount = 0;
        // The fade-in starts from the current brightness, so a dimmed wall brightens from where it
        // is.
        fFromBrightness = fBrightness;
        break;
    case 3:
        if (nState == ROSEGARDEN_OFF) break;
        nCount = 0;
        fFromBrightness = fBrightness;
        nState = ROSEGARDEN_FADING_OUT;
        break;
    case 4:
        nState = ROSEGARDEN_DIMMING;
        nCount = 0;
        break;
    case 5:
        nMode = ROSEGARDEN_SPEEDING_UP;
        break;
    case 6:
        nMode = ROSEGARDEN_STOPPED;
        fScrollSpeed = 0.0f;
        break;
    case 7:
        nState = ROSEGARDEN_STEADY;
        break;
    default:
        break;
    }
}

void CRoseGarden::Update() {
    // n keeps the count from before CountFade is called; the fade-out and the dimming use it, the
    // fade-in reads nCount after the call.
    const int n = nCount;
    switch (nState) {
    case ROSEGARDEN_FADING_IN:
        if (CountFade(nCount, 120)) {
            fBrightness = 1.0f;
            SetState(7);
        } else {
            // Linear over 120 counts. Example: from 0.5, at count 60 the brightness is 0.5 + 0.5 x
            // 60 / 120 = 0.75.
            fBrightness = fFromBrightness + (1.0f - fFromBrightness) * static_cast<float>(nCount) / 120.0f;
        }
        break;
    case ROSEGARDEN_FADING_OUT:
        if (CountFade(nCount, 60))
            SetState(0);
        else
            fBrightness = fFromBrightness * static_cast<float>(59 - n) / 60.0f;
        break;
    case ROSEGARDEN_DIMMING:
        if (CountFade(nCount, 120))
            SetState(7);
        else
            fBrightness = static_cast<float>(239 - n) / 240.0f; // down to one half
        break;
    default:
        break;
    }
    // From 0, the speed reaches its cap of 0.004 after 200 updates.
    if (nMode == ROSEGARDEN_SPEEDING_UP) fScrollSpeed = std::min(fScrollSpeed + 0.00002f, 0.004f);
}

void CRoseGarden::Draw() {
    if (nState == ROSEGARDEN_OFF || EffectLevel() < 1) return;

    // A fixed camera looking at the origin; without depth testing and culling, the tiles draw in
    // loop order and show from either side.
    ApplyCamera(g_pApp->pCamera, 1000.0f, CVector3(0.0f, -32.0f, 25.0f), CVector3(0.0f, 0.0f, 0.0f));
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
    SetBlendKind(BLEND_NORMAL);
    SetFillMode(FILL_GOURAUD);
    SetLightAmbient(0.0f);
    // Ambient 0 leaves light 0 as the only light, so brightness 0 draws the wall black.
    SetLight0(0.0f, 0.0f, 1.0f, fBrightness, fBrightness, fBrightness);

    // The scroll moves once per draw, not per update, and it moves even without a tile.
    fScroll -= fScrollSpeed;
    if (!pTile) return;
    // A wall of 6 x 8 tiles.
    for (int i = 0; i <= 50; i += 10)
        for (int j = 0; j <= 84; j += 12) {
            pTile->ResetTransform();
            pTile->SetPosition(static_cast<float>(i) - 30.5f, static_cast<float>(j) - 48.5f, 0.0f);
            // Every tile gets the same V offset, so the whole wall scrolls as one picture.
            pTile->SetTextureScrollV(fScroll * 0.58823526f, kAllMeshes);
            pTile->UpdateTransform(0.0f);
            pTile->Render();
        }
}

// ---------------------------------------------------------------------------
// CBallScenery

CBallScenery::CBallScenery() {
    pModel = LoadTexturedModel("data\\ball.x", "ball", false);
    bCollide = false;
}

CBallScenery::CBallScenery(CModel* model) : pModel(model) {
    bCollide = false;
}

CBallScenery::~CBallScenery() {
    // Draw enables lights 1 and 2 and leaves them on; zeroing their colours here keeps them from
    // lighting later draws.
    SetLightDiffuse(1, 0.0f, 0.0f, 0.0f);
    SetLightDiffuse(2, 0.0f, 0.0f, 0.0f);
    ReleaseModel(pModel);
}

void CBallScenery::SetState(int kind) {
    switch (kind) {
    case 0:
        nState = BALL_OFF;
        nCount = 0;
        fBrightness = 0.0f;
        break;
    case 1:
        // Showing restarts from off with brightness 0; a ball already shown keeps its count.
        if (nState != BALL_OFF) break;
        nState = BALL_SHOWN;
        nCount = 0;
        fBrightness = 0.0f;
        break;
    case 2:
        if (nState != BALL_OFF) nState = BALL_FADING_OUT;
        break;
    default:
        break;
    }
}

void CBallScenery::Update() {
    if (nState == BALL_SHOWN) {
        ++nCount;
        // Brightness rises 0.003 an update and reaches its cap of 1 after 334 updates.
        fBrightness = std::min(static_cast<float>(nCount) * 0.003f, 1.0f);
    } else if (nState == BALL_FADING_OUT) {
        // The fade steps by a sixtieth; when StepFadeOut reports the end, kind 0 resets to off.
        if (StepFadeOut(fBrightness, 0.016666668f)) SetState(0);
    }
}

void CBallScenery::Draw() {
    if (nState == BALL_OFF || EffectLevel() < 1) return;

    if (CCamera* camera = g_pApp->pCamera) {
        // No look-at: the camera looks along +z.
        camera->SetPerspective(30.0f, 1.0f, 1000.0f, 0.0f);
        camera->ResetTransform();
        camera->Translate(0.0f, 0.0f, -30.0f);
        camera->UpdateMatrix();
        camera->Apply();
    }
    SetRenderStateCached(D3DRS_ZENABLE, D3DZB_TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetFillMode(FILL_GOURAUD);
    SetLightAmbient(0.1f);

    // Kept within one turn: only the directions they give matter.
    nLightAngle1 = (nLightAngle1 + 256) & 0xFFFF;
    // Turns take 256, about 171 and 128 draws for the three lights, so their colours keep changing
    // against each other.
    nLightAngle2 = (nLightAngle2 + 384) & 0xFFFF;
    nLightAngle3 = (nLightAngle3 + 512) & 0xFFFF;
    const float b = fBrightness;
    const float low = 0.2f * b;
    CVector3 d0(CosAngle(nLightAngle1), 0.0f, SinAngle(nLightAngle1));
    CVector3 d1(SinAngle(nLightAngle2), CosAngle(nLightAngle2), 0.0f);
    CVector3 d2(0.0f, SinAngle(nLightAngle3), CosAngle(nLightAngle3));
    SetLightDirection(0, &d0);
    // Each light is strong in one channel, red, green and blue in turn, and has 0.2 of that
    // strength in the other two.
    SetLightDiffuse(0, b, low, low);
    SetLightDirection(1, &d1);
    SetLightDiffuse(1, low, b, low);
    SetLightDirection(2, &d2);
    SetLightDiffuse(2, low, low, b);
    EnableLight(0, 1);
    EnableLight(1, 1);
    EnableLight(2, 1);

    // A full turn of the ball takes 65536 / 128 = 512 draws; the yaw and the lights advance even
    // without a model.
    nYaw = (nYaw + 128) & 0xFFFF;
    if (!pModel) return;
    pModel->ResetTransform();
    pModel->Yaw(nYaw);
    pModel->UpdateTransform(0.0f);
    pModel->Render();
}
