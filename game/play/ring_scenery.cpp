/*
 * Draws three background effects that are all driven the same way: SetState starts or ends a run,
 * Update moves the parts each frame, and Draw sets up the camera and render states itself. Draw
 * shows nothing while an effect is off or while the effect level is below 1. CSanskritRing lifts
 * 32 glyph plates around a vertical axis and wraps each one from the top back to below.
 * CDoubleCircle turns and pulses two sprites at (320, 240). CHexFloor sinks 320 cells around a
 * half tube and drops them as they crumble; it and the ring share the camera and state helpers,
 * and each releases its own model and pictures when destroyed.
 */
#include "game/play/ring_scenery.h"

#include "engine/core/angle.h"
#include "engine/core/matrix.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_batch.h"
#include "engine/model/vertex_shader.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"
#include "game/framework/app.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kAllMeshes = -1;
constexpr int kAllMaterials = -1;

// Releases the reference if there is one and clears the pointer, so a second call does nothing.
void ReleaseModel(CModel*& model) {
    if (model) model->Release();
    model = nullptr;
}

void ReleaseTexture(CTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

bool EffectsOn() {
    // Also false when there is no app, so every Draw then draws nothing.
    return g_pApp && g_pApp->nEffectLevel >= 1;
}

void SetUpCamera(float farZ, const CVector3& eye, const CVector3& target) {
    CCamera* camera = g_pApp->pCamera;
    // Without a camera the view stays as it was.
    if (!camera) return;
    camera->SetPerspective(30.0f, 1.0f, farZ, 0.0f);
    camera->ResetTransform();
    camera->LookAt(&eye, &target, nullptr);
    camera->UpdateMatrix();
    camera->Apply();
}

// The states the ring and the hex floor share: clamped, filtered pictures,
// no depth, blending on, lit, no fog, both faces.
void SetUpRingStates() {
    SetTextureStageStateCached(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetTextureStageStateCached(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetTextureStageStateCached(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetRenderStateCached(D3DRS_ZENABLE, D3DZB_FALSE);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, FALSE);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE);
}

void SetUpLitStates() {
    SetRenderStateCached(D3DRS_LIGHTING, TRUE);
    SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetFillMode(FILL_GOURAUD);
    SetLightAmbient(0.5f);
}

} // namespace

// ---------------------------------------------------------------------------
// CSanskritRing

CSanskritRing::CSanskritRing() {
    pModel = CreateModelFromFile("data\\sanskrit.x", nullptr);
    pModel->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    pModel->BuildShader(kAllMeshes);
    // The plate keeps its own reference to the glyphs.
    CTexture* glyphs = CreateTextureFromArchive("data\\texture.qim", "sanskrit", 0, nullptr);
    pModel->SetTexture(0, glyphs, kAllMeshes, kAllMaterials);
    glyphs->Release();
    bCollide = false;
    // Both constructors leave the ring off; it only moves and draws after SetState(1).
    SetState(0);
}

CSanskritRing::CSanskritRing(CModel* model) : pModel(model) {
    bCollide = false;
    SetState(0);
}

CSanskritRing::~CSanskritRing() {
    ReleaseModel(pModel);
}

float CSanskritRing::NewGlyphAngle() {
    // A random angle from 0 to about 6.2831 radians, roughly one full turn, in steps of 0.0001.
    return static_cast<float>(RandomRange(0, 62831)) * 0.0001f;
}

void CSanskritRing::SetState(int kind) {
    switch (kind) {
    case 0:
        nState = SANSKRIT_OFF;
        break;
    case 1:
        // Starting only from off keeps a running ring from being laid out again.
        if (nState != SANSKRIT_OFF) break;
        nState = SANSKRIT_RUNNING;
        for (int i = 0; i < kGlyphs; ++i) {
            fGlyphAngle[i] = NewGlyphAngle();
            // Glyphs stand 100 apart, from -2200 (glyph 0) to 900 (glyph 31).
            fGlyphY[i] = static_cast<float>(100 * i - 2200);
            fGlyphBright[i] = 0.0f;
        }
        break;
    case 2:
        if (nState == SANSKRIT_OFF) break;
        // The count restarts here, so the ring goes off at the 32nd wrap from now.
        nWrapped = 0;
        nState = SANSKRIT_RUNNING_DOWN;
        break;
    default:
        break;
    }
}

void CSanskritRing::Update() {
    if (nState == SANSKRIT_OFF) return;
    // The state may go off at the last wrap; the rest of the glyphs still move.
    for (int i = 0; i < kGlyphs; ++i) {
        // Rising 24 an update, a glyph wraps above 1000 by dropping the whole 32 x 100 span of
        // 3200, so the spacing holds: 1020 becomes -2180.
        fGlyphY[i] += 24.0f;
        if (fGlyphY[i] > 1000.0f) {
            if (nState == SANSKRIT_RUNNING_DOWN && ++nWrapped == kGlyphs) nState = SANSKRIT_OFF;
            fGlyphY[i] -= 3200.0f;
            fGlyphAngle[i] = NewGlyphAngle();
            fGlyphBright[i] = 0.0f;
        }
        // Only a running ring brightens, by 0.01 an update to reach 1 after 100 updates. While the
        // ring runs down, wrapped glyphs stay at 0.
        if (nState == SANSKRIT_RUNNING) fGlyphBright[i] = std::min(fGlyphBright[i] + 0.01f, 1.0f);
    }
}

void CSanskritRing::Draw() {
    if (nState == SANSKRIT_OFF || !EffectsOn()) return;

    SetUpCamera(4000.0f, CVector3(0.0f, 1000.0f, 120.0f), CVector3(0.0f, 0.0f, 0.0f));
    SetUpRingStates();
    // Additive blending: each glyph adds to what is behind it, and the light's diffuse level sets
    // how much.
    SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_ONE);
    SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
    SetUpLitStates();

    // Kept within one turn: the light's direction is all that it gives.
    nLightAngle = (nLightAngle + 256) & 0xFFFF;
    // The light circles in the horizontal plane, one turn every 256 drawn frames.
    CVector3 direction(CosAngle(nLightAngle), 0.0f, SinAngle(nLightAngle));
    SetLightDirection(0, &direction);
    EnableLight(0, 1);

    if (!pModel) return;
    for (int i = 0; i < kGlyphs; ++i) {
        // The diffuse level runs from 0 to 0.5 with the glyph's brightness.
        const float h = 0.5f * fGlyphBright[i];
        SetLightDiffuse(0, h, h, h);
        const float a = fGlyphAngle[i];
        // The radius cycles 160, 180, ..., 300 over every 8 glyphs.
        const float r = static_cast<float>(160 + 20 * (i % 8));
        pModel->ResetTransform();
        pModel->SetPosition(r * std::cos(a), fGlyphY[i], r * std::sin(a));
        // The plate's yaw follows its place around the axis, offset by a quarter turn, so every
        // plate meets the axis the same way.
        pModel->RotateY(16384 - RadianToAngle(a));
        // The picture's four quarters are four glyphs.
        pModel->SetTextureScrollU(i % 2 ? 0.5f : 0.0f, kAllMeshes);
        pModel->SetTextureScrollV(i % 4 >= 2 ? 0.5f : 0.0f, kAllMeshes);
        pModel->UpdateTransform(0.0f);
        pModel->Render();
    }
}

// ---------------------------------------------------------------------------
// CDoubleCircle

CDoubleCircle::CDoubleCircle() {
    fX = 0.0f;
    fY = 0.0f;
    nAngle = 0;
    fScaleX = fScaleY = 1.0f;
    nSeq = 0;
    nFrame = 0;
    bCollide = false;
    SetState(0);
}

void CDoubleCircle::SetState(int kind) {
    switch (kind) {
    case 0:
        nState = DOUBLECIRCLE_OFF;
        break;
    case 2:
        nState = DOUBLECIRCLE_SHOWN;
        nAngleA = nAngleB = 0;
        nStepA = 100;
        nStepB = 160;
        fScaleA = fScaleB = 1.7f;
        nAlpha = 0;
        nCount = 0;
        break;
    case 3:
        nState = DOUBLECIRCLE_FADING_OUT;
        nCount = 0;
        break;
    default:
        break;
    }
}

void CDoubleCircle::Update() {
    switch (nState) {
    case DOUBLECIRCLE_SHOWN:
        ++nCount;
        nAngleA += nStepA;
        nAngleB += nStepB;
        // Each scale swings between 1.55 and 1.85 at its own rate and phase, so the two circles
        // pulse out of step.
        fScaleA = 1.7f + 0.15f * CosAngle(250 * nCount);
        fScaleB = 1.7f + 0.15f * CosAngle(180 * nCount + 10000);
        // Alpha climbs 2 an update to 126 at count 63, then holds at 128.
        nAlpha = nCount < 64 ? 2 * nCount : 128;
        break;
    case DOUBLECIRCLE_FADING_OUT:
        ++nCount;
        // Alpha falls from 126 at count 1 to 0 at count 64, and the 65th update kills the object.
        if (nCount > 64)
            Kill();
        else
            nAlpha = 2 * (64 - nCount);
        break;
    default:
        break;
    }
}

void CDoubleCircle::Draw() {
    if (nState == DOUBLECIRCLE_OFF || !EffectsOn()) return;
    // Alpha goes in the top byte over a fixed tint.
    const std::uint32_t colour = (static_cast<std::uint32_t>(nAlpha) << 24) | 0x324696u;
    CSpriteManager& sprites = g_pApp->spriteManager;
    sprites.DrawSprite3DScaled(129, 0, 0, 320.0f, 240.0f, 4000, 0, nAngleA, fScaleA, fScaleA, false, colour);
    sprites.DrawSprite3DScaled(130, 0, 0, 320.0f, 240.0f, 4000, 0, nAngleB, fScaleB, fScaleB, true, colour);
}

// ---------------------------------------------------------------------------
// CHexFloor

CHexFloor::CHexFloor() {
    pModel = CreateModelFromFile("data\\hex.x", nullptr);
    pModel->SetTextureMode(TEXMODE_TEXTURE, kAllMeshes);
    pModel->BuildShader(kAllMeshes);
    pTexture = CreateTextureFromFile("data\\hex.png", 0, 1, nullptr);
    pTexture2 = CreateTextureFromFile("data\\hex2.png", 0, 1, nullptr);
}

CHexFloor::CHexFloor(CModel* model, CTexture* texture, CTexture* texture2)
    : pModel(model), pTexture(texture), pTexture2(texture2) {}

CHexFloor::~CHexFloor() {
    ReleaseTexture(pTexture);
    ReleaseTexture(pTexture2);
    ReleaseModel(pModel);
}

void CHexFloor::SetState(int kind) {
    switch (kind) {
    case 0:
        nState = HEXFLOOR_OFF;
        nCount = 0;
        break;
    case 1:
        if (nState != HEXFLOOR_OFF) break;
        nState = HEXFLOOR_RUNNING;
        nCount = 0;
        // A step of pi/20 is half the spacing of the columns: columns are 2 steps apart and odd
        // rows shift by one step, so the rows interlock.
        fAngleStep = 0.15707963f;
        for (int i = 0; i < kCells; ++i) {
            const int row = i / kColumns;
            const int column = i % kColumns;
            // The angles span 19 to 38 steps, about 0.95 pi to 1.9 pi: row 0 column 0 sits at 19
            // steps, row 1 column 0 at 20.
            fCellAngle[i] = static_cast<float>(row % 2 + 2 * column + 19) * fAngleStep;
            // Rows stand 37.5 apart going down. Rows 11 to 30 start under -400 and so fall at the
            // first update, and row 31, at -1162.5, wraps at once to 35.1.
            fCellY[i] = -37.5f * static_cast<float>(row);
            fCellBright[i] = 0.0f;
            fCellDrop[i] = 0.0f;
        }
        break;
    case 2:
        if (nState == HEXFLOOR_OFF) break;
        nCount = 0;
        nState = HEXFLOOR_COLLAPSING;
        break;
    case 3:
        // No state check and no new layout: a floor that is off starts running with whatever cells
        // it held.
        nState = HEXFLOOR_RUNNING_ON;
        break;
    default:
        break;
    }
}

void CHexFloor::Update() {
    switch (nState) {
    case HEXFLOOR_OFF:
        return;
    case HEXFLOOR_COLLAPSING:
        ++nCount;
        // SetState(2) zeroed nCount, so the floor turns itself off on the 121st update.
        if (nCount > 120) {
            nState = HEXFLOOR_OFF;
            nCount = 0;
            return;
        }
        // The floor crumbles behind cells already falling, and everything
        // deep down goes.
        for (int i = 0; i < kCells; ++i) {
            if (IsFalling(i)) continue;
            const bool bChance = RandomRange(0, 4) == 0;
            // Cell i + 10 is the one below in the next row, and i + 9 is its neighbour one column
            // lower (for column 0, the row's own last cell). Both wrap past 320 to the first rows.
            if ((bChance && IsFalling((i + 9) % kCells) && IsFalling((i + 10) % kCells)) ||
                fCellY[i] < -400.0f)
                fCellDrop[i] = 1.0f;
        }
        break;
    default:
        ++nCount;
        break;
    }

    // A resting cell deeper than -100 may start falling, by chance, once both of those next-row
    // cells fall. Any cell below -400 always starts falling.
    for (int i = 0; i < kCells; ++i) {
        if (IsFalling(i)) {
            // The drop grows 12% an update from 1: about 9.6 after 20 updates and 93 after 40.
            fCellDrop[i] *= 1.12f;
            // This fade works against the 0.01 added below, so a falling cell darkens only while
            // its brightness is above about 0.29 (0.01 / 0.035).
            fCellBright[i] *= 0.965f;
        } else if ((fCellY[i] < -100.0f && RandomRange(0, 24) == 0 && IsFalling((i + 9) % kCells) &&
                    IsFalling((i + 10) % kCells)) ||
                   fCellY[i] < -400.0f) {
            fCellDrop[i] = 1.0f;
        }
        fCellY[i] -= 2.4f;
        fCellBright[i] = std::min(fCellBright[i] + 0.01f, 1.0f);
        // Wrapping by 1200, which is 32 rows x 37.5, keeps the rows evenly spaced: -1001 becomes
        // 199.
        if (fCellY[i] < -1000.0f) {
            // Collapsing, the cells gather at the bottom, dark; otherwise
            // they come round to the top again.
            if (nState == HEXFLOOR_COLLAPSING)
                fCellY[i] = -1000.0f;
            else
                fCellY[i] += 1200.0f;
            // While collapsing, a gathered cell is marked falling again on each update and then
            // clamped back here, so it stays at -1000 and dark.
            fCellDrop[i] = 0.0f;
            fCellBright[i] = 0.0f;
        }
    }
}

void CHexFloor::Draw() {
    if (nState == HEXFLOOR_OFF || !EffectsOn()) return;

    SetUpCamera(2000.0f, CVector3(0.0f, 420.0f, 320.0f), CVector3(0.0f, 0.0f, 0.0f));
    SetUpRingStates();
    SetUpLitStates();

    if (!pModel) return;
    CVector3 direction(-0.1f, -0.1f, -0.1f);
    SetLightDirection(0, &direction);
    EnableLight(0, 1);
    // The cells go to the device as a few batched draws where the model
    // allows it, each cell otherwise.
    const bool bBatch = CModelBatch::CanBatch(pModel);
    if (bBatch) batch.Begin();
    int lastPass = HEXPASS_FACE;
    auto pass = [&](int kind) {
        // The texture is set before every pass, because a glowing cell switches the model to the
        // glow picture and the next face must switch it back.
        pModel->SetTexture(0, kind == HEXPASS_FACE ? pTexture : pTexture2, kAllMeshes, kAllMaterials);
        lastPass = kind;
        if (bBatch) {
            batch.Add(pModel, kind);
        } else {
            SetHexPassStates(kind);
            pModel->Render();
        }
    };
    for (int i = 0; i < kCells; ++i) {
        const float b = fCellBright[i];
        SetLightDiffuse(0, b, b, b);
        const float a = fCellAngle[i];
        pModel->ResetTransform();
        // The drop is taken off the height, so a falling cell slides down out of its row.
        pModel->SetPosition(160.0f * std::cos(a), fCellY[i] - fCellDrop[i], 160.0f * std::sin(a));
        pModel->RotateY(16384 - RadianToAngle(a));
        pModel->UpdateTransform(0.0f);
        pass(HEXPASS_FACE);
        // A crumbling cell glows as it goes.
        if (IsFalling(i)) pass(HEXPASS_GLOW);
    }
    if (bBatch) {
        batch.Flush(SetHexPassStates);
        // The blending stays as the last cell left it.
        SetHexPassStates(lastPass);
    }
}

// Used directly on the unbatched path and as the state callback of the batch's Flush.
void CHexFloor::SetHexPassStates(int kind) {
    if (kind == HEXPASS_FACE) {
        SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    } else {
        SetRenderStateCached(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
        SetRenderStateCached(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
}
