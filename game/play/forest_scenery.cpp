/*
 * Draws the two 3D backgrounds that stream toward the camera, a forest and a church nave, and a 2D
 * overlay of two scrolling strips. CPassingScenery holds what both backgrounds share: a brightness
 * fade, a speed mode and the field tint, driven by numbered SetState kinds, with other kinds
 * passed on to each class's own SetState. Each frame Update advances the fade, then the speed and
 * the positions of recycled slots of trees, pews and poles. Draw sets the camera, render states
 * and light from those fields before rendering. The models belong to the background and are
 * released in its destructor.
 */
#include "game/play/forest_scenery.h"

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
// Brightness moves by this each frame: from 0 to 1 in 60 frames, as 60 × 0.0167 = 1.002.
constexpr float kFadeStep = 0.0167f;
constexpr float kFarDistance = 1000.0f;
constexpr const char* kTextureArchive = "data\\texture.qim";

void ReleaseModel(CModel*& model) {
    if (model) model->Release();
    // The pointer is nulled, so releasing the same slot again does nothing.
    model = nullptr;
}

// A textured mesh of the data folder; the model keeps the only reference to
// its picture.
CModel* LoadTexturedModel(const char* file, const char* texture, int bAlpha) {
    CModel* model = CreateModelFromFile(file, nullptr);
    model->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    model->BuildShader(kAllMeshes);
    CTexture* picture = CreateTextureFromArchive(kTextureArchive, texture, bAlpha, nullptr);
    model->SetTexture(0, picture, kAllMeshes, kAllMaterials);
    picture->Release();
    return model;
}

void SetUpCamera(const SceneryPoint& eyeAt, const SceneryPoint& targetAt) {
    CCamera* camera = g_pApp->pCamera;
    // Without a camera the view is left as it is.
    if (!camera) return;
    camera->SetPerspective(30.0f, 1.0f, kFarDistance, 0.0f);
    camera->ResetTransform();
    CVector3 eye(eyeAt.x, eyeAt.y, eyeAt.z);
    CVector3 target(targetAt.x, targetAt.y, targetAt.z);
    camera->LookAt(&eye, &target, nullptr);
    camera->UpdateMatrix();
    camera->Apply();
}

// The depth-tested, lit, normally blended set-up both backgrounds share
// (the church leaves the fog as it is).
void SetSceneRenderStates(bool bFogOff) {
    SetRenderStateCached(D3DRS_ZENABLE, D3DZB_TRUE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, TRUE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    if (bFogOff) SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_CCW);
    SetBlendKind(BLEND_NORMAL);
    SetFillMode(FILL_GOURAUD);
}

void SetSceneLight(float ambient, float diffuse, float dx, float dy, float dz) {
    SetLightAmbient(ambient);
    CVector3 direction(dx, dy, dz);
    SetLightDirection(0, &direction);
    EnableLight(0, 1);
    SetLightDiffuse(0, diffuse, diffuse, diffuse);
}

// Places and renders one model without a turn.
void RenderAt(CModel* model, float x, float y, float z) {
    if (!model) return;
    model->ResetTransform();
    model->SetPosition(x, y, z);
    model->UpdateTransform(0.0f);
    model->Render();
}

// Makes the tint if there is none yet.
void MakeTintOnce(CHandle<CGameObj>& tint, const FieldTintMaker& make, int grey) {
    if (tint.Get() || !make) return;
    // Alpha 128 in the given grey, fade-in length 1, fade-out length 255, hold 0 so it stays until
    // DropTint vanishes it; the check above keeps kind 0 followed by kind 2 from making a second
    // tint.
    tint = make(128, grey, grey, grey, 1, 255, 0);
}

// Lets the tint fade out by itself and drops the background's hold on it.
void DropTint(CHandle<CGameObj>& tint) {
    if (CGameObj* t = tint.Get()) {
        t->Vanish();
        // An empty handle lets the next MakeTintOnce make a new tint.
        tint.Release();
    }
}

} // namespace

// ---------------------------------------------------------------------------
// CPassingScenery

bool CPassingScenery::SetCommonState(int kind) {
    // Handles the kinds both backgrounds share and returns false for any other, including 4 and 5,
    // so the class's SetState can take them.
    switch (kind) {
    case 0:
        MakeTintOnce(hTint, makeTint, nTintGrey);
        nState = SCENERY_FADING_IN;
        return true;
    case 1:
        nState = SCENERY_FADING_OUT;
        return true;
    case 2:
        fBrightness = 1.0f;
        // Jumping straight to shown also makes the tint, and a finished fade-in in UpdateFade
        // comes through here too.
        MakeTintOnce(hTint, makeTint, nTintGrey);
        nState = SCENERY_SHOWN;
        return true;
    case 3:
        fBrightness = 0.0f;
        DropTint(hTint);
        nState = SCENERY_HIDDEN;
        return true;
    case 6:
        fSpeed = fMoveSpeed;
        nMode = SCENERY_MOVING;
        return true;
    case 7:
        nMode = SCENERY_SLOWING;
        return true;
    case 8:
        fSpeed = 0.0f;
        nMode = SCENERY_STOPPED;
        return true;
    default:
        return false;
    }
}

void CPassingScenery::UpdateFade() {
    if (nState == SCENERY_FADING_IN) {
        // A finished fade-in goes through kind 2, which pins brightness at 1.0; a finished
        // fade-out goes through kind 3, which drops the tint.
        if (StepFadeIn(fBrightness, kFadeStep, 1.0f)) SetCommonState(2);
    } else if (nState == SCENERY_FADING_OUT) {
        if (StepFadeOut(fBrightness, kFadeStep)) SetCommonState(3);
    }
}

void CPassingScenery::UpdateSlowing() {
    if (nMode != SCENERY_SLOWING) return;
    fSpeed -= fSlowStep;
    // Speed never stays negative: at 0.05 with step 0.02 the frames give 0.03, 0.01, then -0.01 is
    // reset to 0 and the mode becomes stopped in that same frame.
    if (fSpeed <= 0.0f) SetCommonState(8);
}

// ---------------------------------------------------------------------------
// CForest

CForest::CForest() : CPassingScenery(0, 5.0f, 0.02f) {
    bCollide = false;
    // The ground is loaded without alpha, the trees and their shadows with it.
    pGround = LoadTexturedModel("data\\f_ground.x", "f_ground", 0);
    pTree = LoadTexturedModel("data\\f_tree.x", "f_tree", 1);
    pTreeShadow = LoadTexturedModel("data\\f_treeshadow.x", "f_treeshadow", 1);
    // Linear filtering on stage 0 is set once here, not in Draw.
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    PlantTrees();
}

// Takes the given models as its own: the destructor releases them. The stage-0 filters are not set
// on this path.
CForest::CForest(CModel* ground, CModel* tree, CModel* treeShadow)
    : CPassingScenery(0, 5.0f, 0.02f), pGround(ground), pTree(tree), pTreeShadow(treeShadow) {
    bCollide = false;
    PlantTrees();
}

CForest::~CForest() {
    ReleaseModel(pGround);
    ReleaseModel(pTree);
    ReleaseModel(pTreeShadow);
    // Drops the handle only; the tint is not told to vanish here.
    hTint.Release();
}

// One slot: x, z and the shadow's turn, drawn in that order. The first
// planting spreads the pairs from far to near; later pairs start far away.
void CForest::PlantTree(int slot, float z0, bool bConstruction) {
    CRandom& random = g_pApp->random;
    bTreeActive[slot] = 1;
    // Even slots stand on the left at x -105 to -66; odd slots mirror them at 66 to 105.
    const float offset = static_cast<float>(random.NextBelow(40));
    trees[slot].x = (slot % 2 == 0) ? offset - 105.0f : 105.0f - offset;
    trees[slot].y = 0.0f;
    if (bConstruction) {
        // Both branches give z from z0 to z0 + 19 and an angle from 0 to 65535.
        trees[slot].z = static_cast<float>(random.NextBelow(20)) + z0;
        nTreeAngle[slot] = static_cast<std::int32_t>(random.NextBelow(65536));
    } else {
        trees[slot].z = static_cast<float>(random.Next() % 20) + z0;
        nTreeAngle[slot] = static_cast<std::int32_t>(random.Next() & 0xFFFF);
    }
}

void CForest::PlantTrees() {
    for (int p = 0; p < kTrees / 2; ++p) {
        // Pair p starts at z0 = -250 + 90p: -250 for slots 0 and 1, -160 for slots 2 and 3.
        const float z0 = 200.0f - 45.0f * static_cast<float>(10 - 2 * p);
        PlantTree(2 * p, z0, true);
        PlantTree(2 * p + 1, z0, true);
    }
    nNextTree = 0;
}

void CForest::SetState(int kind) {
    if (SetCommonState(kind)) return;
    switch (kind) {
    case 9:
        // Hides and stops at once, with no fade; unlike kind 3 it keeps the tint and the
        // brightness.
        nState = SCENERY_HIDDEN;
        nMode = SCENERY_STOPPED;
        break;
    default:
        break;
    }
}

void CForest::Update() {
    // The fade runs even while stopped; everything below waits for motion, and nCounter counts
    // only moving frames.
    UpdateFade();

    if (nMode == SCENERY_STOPPED) return;
    ++nCounter;
    UpdateSlowing();

    if (nCounter % 180 == 0) {
        // Every 180 moving frames the next pair is replanted at z 200 to 219, going round the
        // slots in turn.
        PlantTree(nNextTree, 200.0f, false);
        PlantTree(nNextTree + 1, 200.0f, false);
        nNextTree += 2;
        if (nNextTree >= kTrees) nNextTree = 0;
    }

    // Keeps the scroll in (0, 1]: at speed 5 it drops 0.005 a frame and wraps every 200 frames.
    fGroundScroll -= fSpeed * 0.001f;
    if (fGroundScroll <= 0.0f) fGroundScroll += 1.0f;

    for (int i = 0; i < kTrees; ++i) {
        // At speed 5 a tree moves 0.5 a frame, taking 1000 frames from z 200 to -300, where it is
        // hidden until its slot is replanted.
        trees[i].z -= fSpeed * 0.1f;
        if (trees[i].z < -300.0f) bTreeActive[i] = 0;
    }
}

void CForest::Draw() {
    if (nState == SCENERY_HIDDEN) return;

    // The eye sits high and behind, looking forward and down onto the field.
    SetUpCamera({0.0f, 320.0f, -350.0f}, {0.0f, 0.0f, -60.0f});
    SetSceneRenderStates(true);
    // Ambient is five times the diffuse level, both scaled by the fade brightness.
    SetSceneLight(fBrightness * 5.0f, fBrightness, 0.0f, 100.0f, 100.0f);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);

    if (pGround) {
        pGround->ResetTransform();
        pGround->SetPosition(0.0f, 0.0f, 0.0f);
        pGround->UpdateTransform(0.0f);
        pGround->SetTextureScrollV(fGroundScroll, kAllMeshes);
        pGround->Render();
    }

    if (g_pApp->nEffectLevel < 1) return;
    // Newest pair first: from far to near.
    for (int n = 0; n < kTrees; ++n) {
        // Adding kTrees keeps the % operand non-negative: with nNextTree 0, n 0 gives slot kTrees
        // - 1.
        const int slot = (nNextTree - 1 - n + kTrees) % kTrees;
        if (!bTreeActive[slot]) continue;
        const SceneryPoint& t = trees[slot];
        if (pTreeShadow) {
            pTreeShadow->ResetTransform();
            // The shadow lies at y 1, just above the ground, turned by the slot's angle; the tree
            // itself is not turned.
            pTreeShadow->SetPosition(t.x, 1.0f, t.z);
            pTreeShadow->Yaw(nTreeAngle[slot]);
            pTreeShadow->UpdateTransform(0.0f);
            pTreeShadow->Render();
        }
        RenderAt(pTree, t.x, 0.0f, t.z);
    }
}

// ---------------------------------------------------------------------------
// CScrollOverlay

CScrollOverlay::CScrollOverlay() {
    bCollide = false;
    SetState(0);
}

void CScrollOverlay::SetState(int kind) {
    switch (kind) {
    case 0:
        nAlpha = 0;
        fScrollA = 0.0f;
        fScrollB = 0.0f;
        nState = OFF;
        break;
    case 1:
        // A repeated kind 1 while fading or shown is ignored, so it never restarts the fade.
        if (nState == OFF) {
            nAlpha = 0;
            fScrollA = 0.0f;
            fScrollB = 0.0f;
            nState = FADING_IN;
        }
        break;
    case 2:
        if (nState != OFF) nState = FADING_OUT;
        break;
    case 3:
        // Jumps to SHOWN without changing nAlpha.
        nState = SHOWN;
        break;
    default:
        break;
    }
}

void CScrollOverlay::Update() {
    // Scrolling and fading run only for state values from FADING_IN to SHOWN inclusive.
    if (nState < FADING_IN || nState > SHOWN) return;
    fScrollA -= 0.5f;
    // Wrapping at 768 matches the tile step in Draw; strip A wraps every 1536 frames, strip B
    // every 3072.
    if (fScrollA < 0.0f) fScrollA += 768.0f;
    fScrollB -= 0.25f;
    if (fScrollB < 0.0f) fScrollB += 768.0f;

    if (nState == FADING_IN) {
        // Past 254: at full alpha or beyond it.
        if (StepFadeIn(nAlpha, 4, 254)) {
            // Steps of 4 from 0 pass 254 after 64 frames; the alpha is then pinned at 255.
            nAlpha = 255;
            nState = SHOWN;
        }
    } else if (nState == FADING_OUT) {
        if (StepFadeOut(nAlpha, 4)) SetState(0);
    }
}

void CScrollOverlay::Draw() {
    if (nState == OFF) return;
    CSpriteManager& sprites = g_pApp->spriteManager;
    // Tiles start 768 left of the field and repeat every 768 until past the right edge, so any
    // scroll from 0 to 768 still puts a tile start at or left of the field's left edge.
    const float left = static_cast<float>(g_pApp->nFieldLeft) - 768.0f;
    const float right = static_cast<float>(g_pApp->nFieldRight);
    struct Strip {
        int seq;
        float scroll;
        int alpha;
    };
    // At full alpha strip 127 draws at 127 and strip 128 at 63.
    const Strip strips[] = {{127, fScrollA, nAlpha / 2}, {128, fScrollB, nAlpha / 4}};
    for (const Strip& s : strips) {
        const std::uint32_t colour = (static_cast<std::uint32_t>(s.alpha) << 24) | 0x00FFFFFFu;
        for (float x = left + s.scroll; x < right; x += 768.0f)
            sprites.DrawSpriteScaled(s.seq, 0, 0, static_cast<float>(static_cast<int>(x)), 48.0f, 1.5f, 1.5f,
                                     false, colour);
    }
}

// ---------------------------------------------------------------------------
// CChurch

CChurch::CChurch() : CPassingScenery(32, 1.0f, 0.01f) {
    bCollide = false;
    // Which pictures carry alpha is the pictures' business; loading every one
    // with alpha keeps the shadows and the window see-through.
    pFloor = LoadTexturedModel("data\\c_floor.x", "c_floor", 1);
    pPole = LoadTexturedModel("data\\c_pole.x", "c_pole", 1);
    pChair = LoadTexturedModel("data\\c_chair.x", "c_chair", 1);
    pChairShadow = LoadTexturedModel("data\\c_chairshadow.x", "c_chairshadow", 1);
    pFloor2 = LoadTexturedModel("data\\c_floor2.x", "c_floor", 1);
    pDesk = LoadTexturedModel("data\\c_desk.x", "c_desk", 1);
    // The cross is loaded bare: no texture mode, shader or picture is set on it.
    pCross = CreateModelFromFile("data\\c_cross.x", nullptr);
    pWall = LoadTexturedModel("data\\c_wall.x", "c_wall", 1);
    pWindow = LoadTexturedModel("data\\c_window.x", "c_window", 1);
    PlaceFurniture();
}

// Takes the given models as its own; the destructor releases them.
CChurch::CChurch(CModel* floor, CModel* pole, CModel* chair, CModel* chairShadow, CModel* floor2,
                 CModel* desk, CModel* cross, CModel* wall, CModel* window)
    : CPassingScenery(32, 1.0f, 0.01f), pFloor(floor), pPole(pole), pChair(chair), pChairShadow(chairShadow),
      pFloor2(floor2), pDesk(desk), pCross(cross), pWall(wall), pWindow(window) {
    bCollide = false;
    PlaceFurniture();
}

CChurch::~CChurch() {
    ReleaseModel(pFloor);
    ReleaseModel(pPole);
    ReleaseModel(pChair);
    ReleaseModel(pChairShadow);
    ReleaseModel(pFloor2);
    ReleaseModel(pDesk);
    ReleaseModel(pCross);
    ReleaseModel(pWall);
    ReleaseModel(pWindow);
    hTint.Release();
}

// Ten pairs of pews in two blocks with an aisle gap between them, and four
// poles.
void CChurch::PlaceFurniture() {
    // Pairs with k 0 to 4 stand at z -100 to 140 and later pairs from 300 in steps of 60, leaving
    // a gap from 140 to 300; each pair sits at x -70 and 70.
    for (int k = 0; k < kChairs / 2; ++k) {
        const float z =
            k < 5 ? -100.0f + 60.0f * static_cast<float>(k) : 300.0f + 60.0f * static_cast<float>(k - 5);
        chairs[2 * k] = {-70.0f, 0.0f, z};
        chairs[2 * k + 1] = {70.0f, 0.0f, z};
    }
    for (std::uint8_t& active : bChairActive)
        active = 1;
    poles[0] = {-100.0f, 0.0f, 200.0f};
    poles[1] = {100.0f, 0.0f, 200.0f};
    poles[2] = {-100.0f, 0.0f, -200.0f};
    poles[3] = {100.0f, 0.0f, -200.0f};
    for (std::uint8_t& active : bPoleActive)
        active = 1;
}

void CChurch::SetState(int kind) {
    if (SetCommonState(kind)) return;
    switch (kind) {
    case 9:
        // Speed 1 toward the altar; Update switches to the approach once the floor passes z 100.
        fSpeed = 1.0f;
        nMode = CHURCH_TO_ALTAR;
        break;
    case 10:
        // The altar appears far ahead at z 450 and moves in from there.
        fAltarZ = 450.0f;
        nMode = CHURCH_APPROACH;
        break;
    case 11:
        // The final view: the altar at z 120 and the camera at the values the approach ends on,
        // with motion stopped.
        eye.y = 240.0f;
        fAltarZ = 120.0f;
        target.y = 120.0f;
        fSpeed = 0.0f;
        nMode = CHURCH_AT_ALTAR;
        break;
    case 12:
        nState = SCENERY_HIDDEN;
        nMode = SCENERY_STOPPED;
        break;
    default:
        break;
    }
}

void CChurch::Update() {
    UpdateFade();

    // At the altar the scene is frozen; the fade above still runs.
    if (nMode == SCENERY_STOPPED || nMode == CHURCH_AT_ALTAR) return;
    UpdateSlowing();

    if (nMode == CHURCH_APPROACH) {
        // At speed 1 the altar covers 450 to 120 in 825 frames.
        fAltarZ -= fSpeed * 0.4f;
        if (fAltarZ <= 120.0f) {
            fSpeed = 0.0f;
            // Arrived: the camera comes down to the altar.
            if (eye.y > 240.0f) {
                eye.y -= 0.16f;
                target.y += 0.24f;
            } else {
                SetState(11);
            }
        }
    }

    // The step is taken after the approach may have zeroed the speed, so floor and furniture halt
    // on the arrival frame.
    const float step = fSpeed * 0.4f;
    fFloorZ -= step;
    // Once the floor passes z 100 on the way to the altar, the approach begins and every pew and
    // pole at or beyond z 120, the altar's final place, is hidden.
    if (nMode == CHURCH_TO_ALTAR && fFloorZ < 100.0f) {
        SetState(10);
        // Nothing further back may stand between the viewer and the altar.
        for (int i = 0; i < kChairs; ++i)
            if (chairs[i].z >= 120.0f) bChairActive[i] = 0;
        for (int i = 0; i < kPoles; ++i)
            if (poles[i].z >= 120.0f) bPoleActive[i] = 0;
    }
    // The floor wraps by 400, the distance between its two copies in Draw, except during the
    // approach, when it runs on.
    if (nMode != CHURCH_APPROACH && fFloorZ < 0.0f) fFloorZ += 400.0f;

    for (int i = 0; i < kChairs; ++i) {
        chairs[i].z -= step;
        if (chairs[i].z < -200.0f) {
            // A pew passing -200 behind the camera is moved 800 ahead and nNextChair advances, so
            // Draw's loop shifts with it; during the approach the wrapped pew is hidden, so none
            // reappears beyond the altar.
            chairs[i].z += 800.0f;
            if (nMode == CHURCH_APPROACH) bChairActive[i] = 0;
            if (++nNextChair >= kChairs) nNextChair = 0;
        }
    }
    for (int i = 0; i < kPoles; ++i) {
        poles[i].z -= step;
        if (poles[i].z < -200.0f) {
            poles[i].z += 800.0f;
            if (nMode == CHURCH_APPROACH || nMode == CHURCH_AT_ALTAR) bPoleActive[i] = 0;
        }
    }
}

void CChurch::Draw() {
    if (nState == SCENERY_HIDDEN) return;

    // The camera follows eye and target, which the altar sequence changes.
    SetUpCamera(eye, target);
    SetSceneRenderStates(false);
    SetSceneLight(fBrightness, 1.2f * fBrightness, 100.0f, -100.0f, -100.0f);
    // Both stages multiply the texture by the current colour and alpha.
    for (int stage = 0; stage < 2; ++stage) {
        SetTextureStageStateCached(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        SetTextureStageStateCached(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        SetTextureStageStateCached(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
        SetTextureStageStateCached(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        SetTextureStageStateCached(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        SetTextureStageStateCached(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);

    // At the altar the nave is no longer drawn, only the altar set.
    if (nMode != CHURCH_AT_ALTAR) {
        RenderAt(pFloor, 0.0f, 0.0f, fFloorZ);
        // Two floor copies 400 apart hide the wrap in Update.
        RenderAt(pFloor, 0.0f, 0.0f, fFloorZ - 400.0f);
        if (g_pApp->nEffectLevel >= 1) {
            // From the far end of the nave to the near one.
            for (int n = 0; n < kChairs; ++n) {
                // Same ring order as the forest, starting from the slot before nNextChair.
                const int slot = (nNextChair - 1 - n + kChairs) % kChairs;
                if (!bChairActive[slot]) continue;
                RenderAt(pChair, chairs[slot].x, 0.0f, chairs[slot].z);
                RenderAt(pChairShadow, chairs[slot].x, 0.0f, chairs[slot].z);
            }
            for (int i = 0; i < kPoles; ++i)
                if (bPoleActive[i]) RenderAt(pPole, poles[i].x, 0.0f, poles[i].z);
        }
    }

    if (nMode == CHURCH_APPROACH || nMode == CHURCH_AT_ALTAR) {
        RenderAt(pFloor2, 0.0f, 0.0f, fAltarZ);
        RenderAt(pWall, 0.0f, 0.0f, fAltarZ);
        // Ambient is raised only for the window and lowered to 0.8 times brightness for the desk
        // and cross; the order of these calls decides which model gets which light.
        SetLightAmbient(fBrightness * 10.0f);
        RenderAt(pWindow, 0.0f, 0.0f, fAltarZ);
        SetLightAmbient(fBrightness * 0.8f);
        RenderAt(pDesk, 0.0f, 0.0f, fAltarZ);
        RenderAt(pCross, 0.0f, 0.0f, fAltarZ);
    }
}
