// Models drawn on the recording device: what reaches the device per mesh and
// material (shader, constants, textures, buffers), culling, and device loss.
#include "d3d8/record/record_device.h"
#include "tests/engine/model/model_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using Record = d3d8record::RecordDevice;

class ModelRenderTest : public ModelDeviceTest {
protected:
    // Casts the fixture's device to the recording device, whose log of draws and calls every test
    // here reads.
    Record* Rec() { return d3d8record::AsRecordDevice(GetDevice()); }

    // Draws made through a vertex shader since the log was cleared.
    std::vector<const d3d8record::Draw*> ShaderDraws() {
        // Keeps only draws whose vertex shader value has bit 0 set. In Direct3D 8 that bit marks a
        // created shader handle rather than an FVF code, so draws made with a plain vertex format
        // are left out.
        std::vector<const d3d8record::Draw*> out;
        for (const d3d8record::Draw& d : Rec()->Draws())
            if (d.vertexShader & 1) out.push_back(&d);
        return out;
    }

    // A 10 by 10 plane with 2 by 2 vertices, which is one quad of two triangles. It is textured,
    // with a shader built for all meshes (-1) and its transform reset. The draw counts, stride and
    // index checks below all rely on this shape.
    CModel* Plane() {
        CModel* m = CreateModelPlane(10.0f, 10.0f, 2, 2, 1.0f, nullptr);
        m->SetTextureMode(TEXMODE_TEXTURE, -1);
        m->BuildShader(-1);
        m->ResetTransform();
        return m;
    }
};

// The scene family's shader handle exists from startup. Destroying the family deletes exactly one
// vertex shader and puts the global handle back to 0xFFFFFFFF.
TEST_F(ModelRenderTest, SceneFamilyKeepsItsProgramFromStartToShutDown) {
    DWORD h = GetSceneShader();
    ASSERT_NE(0xFFFFFFFFu, h);
    EXPECT_EQ(1u, h & 1u);
    EXPECT_EQ(D3D_OK, GetDevice()->SetVertexShader(h));
    // Both this call and the SetVertexShader above come before the log is cleared, so the delete
    // count below covers only what DestroyFamily does.
    SetVertexFormat(D3DFVF_XYZ);
    Rec()->ClearLog();
    DestroyFamily(FAMILY_SCENE);
    EXPECT_EQ(0xFFFFFFFFu, GetSceneShader());
    EXPECT_EQ(1u, Rec()->CountCalls(d3d8core::CallKind::DeleteVertexShader));
    // After the delete the old handle is stale, so the device refuses it.
    EXPECT_EQ(D3DERR_INVALIDCALL, GetDevice()->SetVertexShader(h));
}

// Scene items keep CPU copies of their vertex and index data. Losing the device drops the vertex
// buffer, and a reset recreates the buffers from those copies.
TEST_F(ModelRenderTest, SceneItemsAreRebuiltFromTheirCopies) {
    auto* scene = new CScene;
    GetFamilyList(FAMILY_SCENE).PushBack(scene);
    auto* item = new CSceneItem;
    item->nVertexSize = 24;
    item->nVertexCount = 3;
    item->nIndexCount = 3;
    // 72 bytes is nVertexSize 24 × nVertexCount 3, all set to 0x5A. Reading the last byte at
    // offset 71 therefore checks that the whole copy reached the buffer.
    item->vertices.assign(72, 0x5A);
    item->indices = {0, 1, 2};
    scene->items.PushBack(item);
    LostDeviceFamily(FAMILY_SCENE);
    EXPECT_EQ(nullptr, item->pVB);
    ResetDeviceFamily(FAMILY_SCENE);
    ASSERT_NE(nullptr, item->pVB);
    ASSERT_NE(nullptr, item->pIB);
    BYTE* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer in Direct3D 8.
    ASSERT_EQ(D3D_OK, item->pVB->Lock(0, 0, &p, D3DLOCK_READONLY));
    EXPECT_EQ(0x5A, p[71]);
    item->pVB->Unlock();
    // Copies shorter than the counts say are not read past their end.
    item->vertices.resize(10);
    // This second reset runs with a 10-byte copy against the 72 bytes the counts call for, and it
    // must still produce a vertex buffer.
    ResetDeviceFamily(FAMILY_SCENE);
    EXPECT_NE(nullptr, item->pVB);
}

// A plane with one material gives exactly one shader draw. The test checks the shader handle, key,
// primitive count, stride, indices and the vertex constants that draw received.
TEST_F(ModelRenderTest, OneDrawPerMaterialWithTheMeshConstants) {
    CModel* m = Plane();
    m->SetPosition(1, 2, 3);
    m->SetTextureScrollU(0.25f, -1);
    m->SetTextureScrollV(0.5f, -1);
    Rec()->ClearLog();
    Draw(m);
    auto draws = ShaderDraws();
    ASSERT_EQ(1u, draws.size());
    const d3d8record::Draw& d = *draws[0];
    auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
    EXPECT_EQ(mesh->pShader->GetHandle(), d.vertexShader);
    EXPECT_EQ(0x10010801, mesh->nShaderKey);
    // Two primitives: the 2 by 2 plane is a single quad split into two triangles.
    EXPECT_EQ(2u, d.primitiveCount);
    // 36 is the plain vertex stride of a mesh in vertex mode 0, the same value the plane test in
    // model_test.cpp expects for nStride.
    EXPECT_EQ(36u, d.stride);
    EXPECT_EQ((std::vector<UINT>{2, 1, 0, 3, 1, 2}), d.indices);
    // c0, c1 (scroll), c11 (white material), c12.
    EXPECT_EQ(765.01f, d.constants[0][3]);
    // SetTextureScrollU and SetTextureScrollV land in c1.x and c1.y.
    EXPECT_EQ(0.25f, d.constants[1][0]);
    EXPECT_EQ(0.5f, d.constants[1][1]);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(1.0f, d.constants[11][k]);
    // c20-c23: the columns of world × view-projection.
    CMatrix vp, wvp;
    GetCurrentViewProjection(&vp);
    wvp.SetProduct(m->matWorld, vp);
    // CMatrix::Get takes 1-based row and column. So component c of register 20+r is wvp(c+1, r+1),
    // and register 20 holds the matrix's first column.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(wvp.Get(c + 1, r + 1), d.constants[20 + r][c], 1e-4f);
    // Light 0 in object space, pointing back at the light; its colour; the ambient level.
    EXPECT_NEAR(-1.0f, d.constants[3][2], 1e-6f);
    // 0.75 is the green part of light 0's colour (0.5, 0.75, 1), the same colour the
    // baked-lighting test works with.
    EXPECT_EQ(0.75f, d.constants[7][1]);
    EXPECT_EQ(0.25f, d.constants[2][3]);
    EXPECT_NEAR(-30.0f, d.constants[2][2], 1e-5f); // the eye
    // No fog mode was set on this model, so the fog render state stays off.
    EXPECT_EQ(FALSE, d.renderStates[D3DRS_FOGENABLE]);
}

// Draws pile up here without clearing the log, so every count is cumulative. With culling off, the
// far-side plane adds one draw. Back at the origin with culling on, it adds a second. Hidden, it
// adds nothing.
TEST_F(ModelRenderTest, FrustumCulledMeshesDrawNothing) {
    CModel* m = Plane();
    m->SetPosition(0, 0, -100); // behind the camera
    Rec()->ClearLog();
    Draw(m);
    EXPECT_TRUE(ShaderDraws().empty());
    m->SetPosition(500, 0, 50); // far to the side
    Draw(m);
    EXPECT_TRUE(ShaderDraws().empty());
    // Turning culling off for all meshes skips the frustum test, so the plane draws even far to
    // the side.
    m->SetCulling(0, -1);
    Draw(m);
    EXPECT_EQ(1u, ShaderDraws().size());
    m->SetCulling(1, -1);
    m->SetPosition(0, 0, 0);
    Draw(m);
    EXPECT_EQ(2u, ShaderDraws().size());
    // Hidden meshes draw nothing even when they are in view.
    m->SetVisible(0, -1);
    Draw(m);
    EXPECT_EQ(2u, ShaderDraws().size());
}

TEST_F(ModelRenderTest, TexturesPerMaterialAndNoneForDepth) {
    CModel* m = Plane();
    CTexture* t = CreateBlankTexture(4, 4, 0, nullptr);
    ASSERT_TRUE(t && t->IsValid());
    m->SetTexture(0, t, -1, -1);
    EXPECT_EQ(2, t->nRefCount); // the material holds its own reference
    Rec()->ClearLog();
    Draw(m);
    ASSERT_EQ(1u, ShaderDraws().size());
    // The material's texture is bound at stage 0 for its draw.
    EXPECT_EQ(t->GetD3DTexture(), ShaderDraws()[0]->textures[0]);
    // Depth lighting plus a rebuilt shader gives a draw with stages 0 and 1 both unbound, though
    // the material still holds its texture.
    m->SetLightMode(LIGHTMODE_DEPTH, -1);
    m->BuildShader(-1);
    Draw(m);
    ASSERT_EQ(2u, ShaderDraws().size());
    EXPECT_EQ(nullptr, ShaderDraws()[1]->textures[0]);
    EXPECT_EQ(nullptr, ShaderDraws()[1]->textures[1]);
    // Drops only the test's own reference; the material keeps the one it took.
    t->Release();
}

TEST_F(ModelRenderTest, FogModeWithoutRebuildChangesOnlyConstantsAndState) {
    CModel* m = Plane();
    // Fog runs from 10 to 60, a range of 50. The constants below encode the linear factor (60 − d)
    // / 50 as d × (−1/50) + 60/50: d = 10 gives 1 and d = 60 gives 0.
    SetFog(10.0f, 60.0f, 0xFF808080);
    auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
    DWORD handle = mesh->pShader->GetHandle();
    // The fog mode changes without a BuildShader, so the draw must still use the old handle, with
    // only the fog state and constants following the new mode.
    m->SetFogMode(FOGMODE_LINEAR, -1);
    Rec()->ClearLog();
    Draw(m);
    auto draws = ShaderDraws();
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(handle, draws[0]->vertexShader);
    EXPECT_EQ(TRUE, draws[0]->renderStates[D3DRS_FOGENABLE]);
    EXPECT_NEAR(-1.0f / 50.0f, draws[0]->constants[1][2], 1e-6f);
    EXPECT_NEAR(60.0f / 50.0f, draws[0]->constants[1][3], 1e-6f);
    // c15: view depth = z + 30 for this camera.
    EXPECT_NEAR(1.0f, draws[0]->constants[15][2], 1e-5f);
    EXPECT_NEAR(30.0f, draws[0]->constants[15][3], 1e-4f);
    // The shader key changes only when the shader is rebuilt.
    m->BuildShader(-1);
    EXPECT_EQ(0x20010801, mesh->nShaderKey);
}

TEST_F(ModelRenderTest, DeviceLossRebuildsTheBuffersFromTheCopies) {
    CModel* m = Plane();
    Rec()->ClearLog();
    Draw(m);
    // Snapshot of the vertex bytes drawn before the loss, to compare with those drawn after the
    // reset.
    std::vector<BYTE> before = ShaderDraws().at(0)->vertices;
    LostDeviceFamily(FAMILY_MODEL);
    auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
    EXPECT_EQ(nullptr, mesh->pVB);
    EXPECT_EQ(nullptr, mesh->pIB);
    Draw(m); // nothing without buffers
    // Still the one draw made before the loss.
    EXPECT_EQ(1u, ShaderDraws().size());
    ResetDeviceFamily(FAMILY_MODEL);
    Draw(m);
    ASSERT_EQ(2u, ShaderDraws().size());
    // Buffers rebuilt from the CPU copies hold exactly the bytes that were drawn before the loss.
    EXPECT_EQ(before, ShaderDraws()[1]->vertices);
}

TEST_F(ModelRenderTest, ShaderSetAgainAfterTheSameKeysShaderWasDeleted) {
    CModel* a = Plane();
    Draw(a);
    a->Release(); // its shader is gone, the marker still holds the key
    // b gets the same shader key as a. Its draw must still set b's new handle rather than treat
    // that key as already bound.
    CModel* b = Plane();
    Rec()->ClearLog();
    Draw(b);
    ASSERT_EQ(1u, ShaderDraws().size());
    EXPECT_EQ(static_cast<CModelMesh*>(b->meshes.GetHead())->pShader->GetHandle(),
              ShaderDraws()[0]->vertexShader);
}

// ProjectToScreen returns 1 and the screen point when a point lies within the depth range, and 0
// otherwise. With the eye at z −30, the origin lands at the screen centre (320, 240) with w equal
// to the view depth, 30.
TEST_F(ModelRenderTest, ProjectToScreenRejectsPointsOutsideTheDepthRange) {
    CModel* m = Plane();
    CVector3 s;
    float w = 0;
    m->SetPosition(0, 0, 0);
    ASSERT_EQ(1, m->ProjectToScreen(&s, &w));
    EXPECT_NEAR(320.0f, s.x, 1e-3f);
    EXPECT_NEAR(240.0f, s.y, 1e-3f);
    EXPECT_NEAR(30.0f, w, 1e-3f);
    m->SetPosition(0, 0, -40); // behind the eye
    // A null w pointer is accepted.
    EXPECT_EQ(0, m->ProjectToScreen(&s, nullptr));
    m->SetPosition(0, 0, 2000); // beyond the far plane
    EXPECT_EQ(0, m->ProjectToScreen(&s, nullptr));
}

// The depth test compares depth with the depth range, not with the distance:
// with a near plane under one unit, points close to the eye but inside the
// view still project.
TEST_F(ModelRenderTest, ProjectToScreenKeepsPointsCloseToANearPlane) {
    // The near plane is 0.1 and the far plane 1000, and view depth is z + 30.
    camera->SetPerspective(30.0f, 0.1f, 1000.0f, 0.0f);
    camera->UpdateMatrix();
    camera->Apply();
    CModel* m = Plane();
    struct Case {
        float z; // the eye is at -30
        int result;
    };
    // Depths traced: −29.95 gives 0.05, under the near plane, so 0. Both −29.5 and −29.0 give 0.5
    // and 1.0, which are inside the range even though they are within one unit of the eye, so 1.
    // 969 gives 999, so 1. 971 gives 1001, past the far plane, so 0.
    const Case cases[] = {{-29.95f, 0}, {-29.5f, 1}, {-29.0f, 1}, {0.0f, 1}, {969.0f, 1}, {971.0f, 0}};
    for (const Case& c : cases) {
        m->SetPosition(0, 0, c.z);
        CVector3 s;
        float w = 0;
        EXPECT_EQ(c.result, m->ProjectToScreen(&s, &w)) << c.z;
        if (c.result) {
            EXPECT_NEAR(320.0f, s.x, 1e-2f);
            EXPECT_NEAR(c.z + 30.0f, w, 1e-3f);
        }
    }
}

// The plane becomes a morph between its own 10-wide pose and a 4-wide target, mixed at weight 0.5.
TEST_F(ModelRenderTest, MorphTargetBuffersCarryTheSecondPose) {
    CModel* a = Plane();
    CModel* b = CreateModelPlane(4, 4, 2, 2, 1, nullptr);
    ASSERT_EQ(nullptr, a->SetMorphTarget(0, b, 0));
    a->SetMorphWeight(0.5f, -1);
    Rec()->ClearLog();
    Draw(a);
    auto draws = ShaderDraws();
    ASSERT_EQ(1u, draws.size());
    // 60 is the plain stride of 36 plus 24 bytes carrying the target's pose.
    EXPECT_EQ(60u, draws[0]->stride);
    float x2;
    std::memcpy(&x2, draws[0]->vertices.data() + 24, 4);
    // Bytes 24 to 27 of vertex 0 hold the target's x. That is −2, the corner of the 4-wide plane,
    // while the mesh's own x is −5.
    EXPECT_EQ(-2.0f, x2);
    // The morph weight reaches the shader as c12.z.
    EXPECT_EQ(0.5f, draws[0]->constants[12][2]);
}

TEST_F(ModelRenderTest, BakedLightingWritesVertexColours) {
    CModel* m = Plane();
    m->UpdateTransform(0);
    m->BakeLighting(-1);
    auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
    // Light 0 head-on: 1 + 0.25 ambient times (0.5, 0.75, 1), clamped; the
    // black lights add nothing.
    for (const ModelVertex& v : mesh->vertices)
        EXPECT_EQ(0xFF000000u + (159u << 16) + (239u << 8) + 255u, v.diffuse);
    Rec()->ClearLog();
    Draw(m);
    ASSERT_EQ(1u, ShaderDraws().size());
    DWORD colour;
    // Vertex 0's bytes 24 to 27 in the drawn buffer are the baked colour, so baking reaches the
    // vertex buffer as well as the CPU copy.
    std::memcpy(&colour, ShaderDraws()[0]->vertices.data() + 24, 4);
    EXPECT_EQ(mesh->vertices[0].diffuse, colour);
}

// An inline .x file with one frame, BoneA (translated 5 in y), and a square mesh weighted fully to
// it. A second SkinWeights block names a bone with no frame and no vertices. The test writes the
// file to the app folder, loads it and checks the skin layout and the palette.
TEST_F(ModelRenderTest, SkinnedMeshDrawsWithItsBonePalette) {
    const char* text = R"(xof 0303txt 0032
Frame Root {
  Frame BoneA { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; } }
  Mesh Skin {
    4; -5;-5;0;, -5;5;0;, 5;5;0;, 5;-5;0;;
    2; 3;0,1,2;, 3;0,2,3;;
    MeshMaterialList { 1; 2; 0, 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }
    XSkinMeshHeader { 1; 1; 2; }
    SkinWeights { "BoneA"; 4; 0, 1, 2, 3; 1.0, 1.0, 1.0, 1.0;
      1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
    SkinWeights { "Ghost"; 0;;; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  }
}
)";
    EnterAppFolder();
    std::string path = std::string(GetAppFolder()) + "/model_skin_test.x";
    // Backslashes become forward slashes so the path also works with fopen and the model loader.
    for (char& c : path)
        if (c == '\\') c = '/';
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
    CModel* m = CreateModelFromFile(path.c_str(), nullptr);
    ASSERT_EQ(1, m->GetMeshCount());
    auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
    ASSERT_TRUE(mesh->IsSkinned());
    // A skinned mesh uses vertex mode 2, a 52-byte stride and the skin shader mode, and the draw
    // below uses the same stride.
    EXPECT_EQ(2, mesh->nVertexMode);
    EXPECT_EQ(52, mesh->nStride);
    EXPECT_EQ(VTXMODE_SKIN, mesh->nShaderVertexMode);
    m->SetCulling(0, -1);
    m->ResetTransform();
    Rec()->ClearLog();
    Draw(m);
    auto draws = ShaderDraws();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(52u, draws[0]->stride);
    // BoneA's matrix (offset × its frame) sits in the palette: translation 5 in y.
    bool found = false;
    // Bone matrices sit three registers apart from c27. Both slots are searched because the test
    // does not fix which one BoneA takes.
    for (int slot = 0; slot < 2; ++slot)
        if (draws[0]->constants[27 + 3 * slot][3] == 5.0f) found = true;
    EXPECT_TRUE(found);
    m->Release();
    // The temporary .x file is deleted once the model that read it is released.
    std::remove(path.c_str());
}

// A model can be attached only after its render data is stripped. The attached model then follows
// the host's transform and is held by the host.
TEST_F(ModelRenderTest, StrippedModelsCanBeAttached) {
    CModel* host = Plane();
    CModel* other = Plane();
    EXPECT_EQ(0, host->AttachModel(other)); // still has its render data
    // The first call strips and returns 1; a second finds nothing left and returns 0.
    EXPECT_EQ(1, other->ReleaseRenderData());
    EXPECT_EQ(0, other->ReleaseRenderData());
    auto* mesh = static_cast<CModelMesh*>(other->meshes.GetHead());
    // Stripping drops the materials and buffers and hides the mesh.
    EXPECT_EQ(0, mesh->materials.GetCount());
    EXPECT_EQ(nullptr, mesh->pVB);
    EXPECT_FALSE(mesh->bVisible);
    EXPECT_EQ(1, host->AttachModel(other));
    // The host took its own reference to the attached model.
    EXPECT_EQ(2, other->nRefCount);
    host->SetPosition(0, 7, 0);
    host->UpdateTransform(0);
    // Row 4 holds translation, so the host's y of 7 reaches the attached model's world matrix.
    EXPECT_FLOAT_EQ(7.0f, other->matWorld.Get(4, 2));
    Rec()->ClearLog();
    other->Render();
    // A stripped model has no materials or buffers, so rendering it draws nothing.
    EXPECT_TRUE(ShaderDraws().empty());
}

} // namespace
