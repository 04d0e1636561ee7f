// What the model family does on the device: vertex and index buffers, the
// per-mesh shader and its constants, textures, and drawing with frustum culling.
#include "engine/model/model.h"

#include "d3d8/core/device.h"

#include "engine/core/log.h"
#include "engine/core/window.h"
#include "engine/graphics/geometry.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// No archive is set in this program.
const char* g_szModelTextureArchive = "";

namespace {

// Writes one four-float register. With no device the value is dropped, so the constant setters can
// run before a device exists without failing.
void SetConstant(DWORD reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    if (IDirect3DDevice8* d = GetDevice()) d->SetVertexShaderConstant(reg, v, 1);
}

// Rows `first`.. of the transposed matrix (its columns) into consecutive registers.
void SetTransposed(DWORD reg, const CMatrix& m, int rows) {
    // Register reg + r receives column r + 1 of m, so a shader dot(v, c[reg + r]) gives component
    // r + 1 of the row vector v times m. Three rows give the 3x4 part used for fog and the bone
    // palette; four give the full matrix.
    for (int r = 0; r < rows; ++r)
        SetConstant(reg + r, m.Get(1, r + 1), m.Get(2, r + 1), m.Get(3, r + 1), m.Get(4, r + 1));
}

// A light's direction in object space (through the inverse world matrix, as a normal).
CVector3 ObjectDirection(int light, const CMatrix& inverseWorld) {
    CVector3 d, o;
    GetLightDirection(light, &d);
    o.SetTransformNormal(d, inverseWorld);
    return o;
}

// System-memory buffers go with software vertex processing. Otherwise the buffers sit in the
// default pool, which must be given up on device loss; this is why OnLostModel releases them and
// OnResetModel restores them.
D3DPOOL BufferPool() {
    return IsSoftwareVertexProcessing() ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT;
}

} // namespace

CVertexShader* CreateShader() {
    return CreateShader(GetDevice(), IsSoftwareVertexProcessing());
}

// ------------------------------------------------------------------ materials

CModelMaterial::~CModelMaterial() {
    // Drops the material's own reference on each stage and nulls it, matching the AddRef taken in
    // SetTexture.
    for (CTexture*& t : pTexture) {
        if (t) t->Release();
        t = nullptr;
    }
}

void CModelMaterial::SetTexture(CTexture* texture, int stage) {
    // Only stages 0 and 1 exist; any other stage is ignored, with no change to references.
    if (stage < 0 || stage > 1) return;
    // AddRef comes before Release so that setting the texture a stage already holds does not free
    // it in between.
    if (texture) texture->AddRef();
    if (pTexture[stage]) pTexture[stage]->Release();
    pTexture[stage] = texture;
}

CTexture* CModelMaterial::GetTexture(int stage) {
    return stage < 0 || stage > 1 ? nullptr : pTexture[stage];
}

// Drops the last extension only: "face.bmp" gives "face", "a.b.c" gives "a.b", and a name without
// a dot comes back unchanged.
std::string ModelArchiveEntryOf(std::string picture) {
    if (size_t dot = picture.rfind('.'); dot != std::string::npos) picture.resize(dot);
    return picture;
}

void LoadModelMaterialTextures(CModelMesh* mesh) {
    for (CZelkObject* o = mesh->materials.GetHead(); o; o = o->pNext) {
        auto* mat = static_cast<CModelMaterial*>(o);
        if (mat->textureName.empty()) continue;
        LogPrintf("    ");
        // Only a texture that comes back but is not valid is retried from the archive, under its
        // name without extension. A null result from the file load is not retried.
        CTexture* t = CreateTextureFromFile(mat->textureName.c_str(), 0, 0, nullptr);
        if (t && !t->IsValid()) {
            t->Release();
            t = CreateTextureFromArchive(g_szModelTextureArchive, ModelArchiveEntryOf(mat->textureName).c_str(),
                                         1, nullptr);
        }
        // SetTexture takes its own reference, so the creation reference is dropped right after,
        // whether or not the texture was kept.
        if (t && t->IsValid()) mat->SetTexture(t, 0);
        if (t) t->Release();
    }
}

// ------------------------------------------------------------------ buffers

void CModelMesh::BuildBuffers(void (*progress)(int)) {
    // Old buffers and shader go before new ones are made. A failure below therefore leaves the
    // mesh without buffers, and PrepareDraw skips it instead of drawing stale data.
    ReleaseBuffers();
    if (pShader) pShader->Release();
    pShader = CreateShader();
    ShaderOptions options = GetShaderOptions();
    pShader->Build(&options);
    // The key stays with the mesh so PrepareDraw can tell whether this shader is the one currently
    // set.
    nShaderKey = options.nShaderKey;
    if (progress) progress(0);
    // Bytes written ahead are taken when they are what would be written here.
    std::vector<BYTE> indexBytes = std::move(aheadIndexBytes), vertexBytes = std::move(aheadVertexBytes);
    // The moved-from vectors are cleared so they surely hold no bytes; ahead bytes serve one build
    // only.
    aheadIndexBytes.clear();
    aheadVertexBytes.clear();
    // Indices are 16-bit, so 300 indices make 600 bytes. Likewise 100 vertices of stride 32 make
    // 3200 bytes.
    const UINT indexLength = nIndices > 0 ? static_cast<UINT>(nIndices) * 2 : 0;
    const UINT vertexLength = nStride > 0 && nVertices > 0 ? static_cast<UINT>(nVertices * nStride) : 0;
    // The ahead bytes are used only for vertex mode 0, and only when both sizes match exactly.
    // Every other case creates empty buffers and fills them by locking below.
    const bool ahead = nVertexMode == 0 && indexLength && indexBytes.size() == indexLength && vertexLength &&
                       vertexBytes.size() == vertexLength;
    auto* device = static_cast<d3d8core::Device*>(GetDevice());
    if (!device || nIndices <= 0 ||
        FAILED(ahead ? device->CreateIndexBufferFrom(indexLength, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                     BufferPool(), indexBytes, &pIB)
                     : device->CreateIndexBuffer(indexLength, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                 BufferPool(), &pIB))) {
        // On failure pIB is null and the method returns before the vertex buffer is made and the
        // box is computed.
        pIB = nullptr;
        LogPrintf("ERROR : インデックスバッファの生成に失敗\n");
        return;
    }
    if (nStride <= 0 || nVertices <= 0 ||
        FAILED(ahead ? device->CreateVertexBufferFrom(vertexLength, D3DUSAGE_WRITEONLY, 0, BufferPool(),
                                                      vertexBytes, &pVB)
                     : device->CreateVertexBuffer(vertexLength, D3DUSAGE_WRITEONLY, 0, BufferPool(), &pVB))) {
        pVB = nullptr;
        LogPrintf("ERROR :頂点バッファの生成に失敗\n");
        return;
    }
    BYTE* p = nullptr;
    // Offset and size 0 lock the whole buffer. The copy is skipped when the buffers were created
    // from the ahead bytes.
    if (!ahead && SUCCEEDED(pIB->Lock(0, 0, &p, 0))) {
        std::memcpy(p, indices.data(), indices.size() * 2);
        pIB->Unlock();
    }
    if (!ahead && SUCCEEDED(pVB->Lock(0, 0, &p, 0))) {
        // WriteModelVertices lays the vertices out by nVertexMode into nVertices * nStride bytes.
        WriteModelVertices(nVertexMode, vertices.data(), nVertices, p);
        pVB->Unlock();
    }
    if (progress) progress(0);
    // The box is not recomputed on either early return above.
    ComputeBoundingBox();
}

// Bakes the diffuse light of four lights into each vertex colour on the CPU, then rebuilds the
// buffers so the new colours reach the device. A mesh with no frame uses modelWorld alone.
void CModelMesh::BakeLighting(const CMatrix& modelWorld, void (*progress)(int)) {
    CMatrix world, inverse;
    world.SetProduct(pFrame ? pFrame->matCombined : modelWorld, modelWorld);
    if (!pFrame) world.Copy(modelWorld);
    // Directions only: the translation does not take part.
    world.Set(4, 1, 0);
    world.Set(4, 2, 0);
    world.Set(4, 3, 0);
    inverse.SetIdentity();
    inverse.SetInverse(world);
    float ambient = 0;
    GetLightAmbient(&ambient);
    CVector3 dir[4];
    float colour[4][3];
    // Each light is read once up front, and its direction is taken into object space so it
    // compares directly with the untransformed vertex normals.
    for (int i = 0; i < 4; ++i) {
        dir[i] = ObjectDirection(i, inverse);
        GetLightDiffuse(i, &colour[i][0], &colour[i][1], &colour[i][2]);
    }
    for (ModelVertex& v : vertices) {
        float rgb[3] = {};
        CVector3 n(v.nx, v.ny, v.nz);
        for (int i = 0; i < 4; ++i) {
            // Each light adds its clamped facing term plus ambient, so ambient counts once per
            // light, weighted by that light's colour. With ambient 0.1 and four white lights, even
            // a back-facing normal gets 0.4.
            float term = std::max(-n.Dot(dir[i]), 0.0f) + ambient;
            for (int k = 0; k < 3; ++k)
                rgb[k] += term * colour[i][k];
        }
        // Channels clamp at 1 and truncate: 0.5 gives 127 and 1.3 gives 255.
        auto byte = [](float c) { return static_cast<DWORD>(std::min(c, 1.0f) * 255.0f); };
        // Packed as opaque ARGB, with red in bits 16-23, green in 8-15 and blue in 0-7.
        v.diffuse = 0xFF000000u + (byte(rgb[0]) << 16) + (byte(rgb[1]) << 8) + byte(rgb[2]);
    }
    BuildBuffers(progress);
}

// ------------------------------------------------------------------ constants

void CModelMesh::SetCommonConstants() {
    // In c0 the shader reads xy as the scale from -1..1 into texture space with y flipped, and z
    // as the constant 1 (unlit colour and toon offset). It reads w as the factor on the
    // colour-encoded bone indices.
    SetConstant(0, 0.5f, -0.5f, 1.0f, 765.01f);
    float start = GetFogStart(), end = GetFogEnd();
    float range = end - start;
    // A fog range of nothing would divide by zero: fog then starts and ends there.
    float scale = range != 0.0f ? -1.0f / range : 0.0f;
    // The shader computes fog as distance * scale + offset. Start 10 and end 50 give scale -0.025
    // and offset 1.25, so fog is 1 at 10 and 0 at 50.
    float offset = range != 0.0f ? end / range : 1.0f;
    // c1.xy scroll the first texture coordinates; c1.zw hold the fog line.
    SetConstant(1, fScrollU, fScrollV, scale, offset);
    CVector3 eye;
    GetCurrentEye(&eye);
    float ambient = 0;
    GetLightAmbient(&ambient);
    // c2 carries the eye for the reflection coordinates and the ambient that the lighting adds to
    // each light.
    SetConstant(2, eye.x, eye.y, eye.z, ambient);
}

void CModelMesh::SetTransformConstants() {
    // In c12, x scales the stealth offset, y pushes vertices along their normals and z blends
    // morph targets. w is 0, so the push leaves position w unchanged.
    SetConstant(12, fParamX, fNormalPush, fMorphWeight, 0.0f);
    // c20..c23 take world times view-projection, which gives the clip-space position.
    SetTransposed(20, M[2], 4);
}

void CModelMesh::SetLightConstants() {
    // M[5] is the inverse world from PrepareDraw, so these directions are in object space like the
    // vertex normals. They are negated so the shader's dot with a normal is positive for a surface
    // facing the light.
    if (nLightMode == LIGHTMODE_LIGHTS) {
        for (int i = 0; i < 4; ++i) {
            CVector3 d = ObjectDirection(i, M[5]);
            SetConstant(3 + i, -d.x, -d.y, -d.z, 0.0f);
            float r, g, b;
            GetLightDiffuse(i, &r, &g, &b);
            SetConstant(7 + i, r, g, b, 0.0f);
        }
    } else if (nLightMode == LIGHTMODE_HEMISPHERE) {
        // Hemisphere uses light 0's direction and world up taken into object space. The shader
        // blends light 1's colour in c8 toward light 0's in c7 as the normal turns up.
        CVector3 d = ObjectDirection(0, M[5]);
        SetConstant(3, -d.x, -d.y, -d.z, 0.0f);
        CVector3 up(0, 1, 0), axis;
        axis.SetTransformNormal(up, M[5]);
        SetConstant(4, axis.x, axis.y, axis.z, 0.0f);
        for (int i = 0; i < 2; ++i) {
            float r, g, b;
            GetLightDiffuse(i, &r, &g, &b);
            SetConstant(7 + i, r, g, b, 0.0f);
        }
    }
}

void CModelMesh::SetTextureConstants() {
    // Only modes whose coordinate fragment reads extra registers set them here: toon reads c3,
    // while stealth and reflection read c16..c19.
    switch (nTextureMode) {
    case TEXMODE_TOON_TEXTURE:
    case TEXMODE_TEXTURE_TOON:
    case TEXMODE_TOON_REFLECTION:
    case TEXMODE_REFLECTION_TOON: {
        // This runs after SetLightConstants, so in the toon modes this value replaces the c3 the
        // lighting wrote.
        CVector3 d = ObjectDirection(0, M[5]);
        SetConstant(3, d.x, d.y, d.z, 0.0f);
        break;
    }
    case TEXMODE_STEALTH_TEXTURE:
    case TEXMODE_TEXTURE_STEALTH:
        // Stealth reads the normal through world times view (M[1]).
        SetTransposed(16, M[1], 4);
        break;
    case TEXMODE_REFLECTION_TEXTURE:
    case TEXMODE_TEXTURE_REFLECTION:
        // Reflection transforms position and normal by world (M[0]) before taking the eye vector
        // from c2.
        SetTransposed(16, M[0], 4);
        break;
    default:
        // The shadow modes need a projector, which this program never sets.
        break;
    }
}

void CModelMesh::SetFogConstants() {
    // Linear fog reads c15, which holds the third column of world times view, giving view-space
    // depth.
    if (nFogMode == FOGMODE_LINEAR) {
        SetRenderStateCached(D3DRS_FOGENABLE, TRUE);
        SetTransposed(13, M[1], 3);
    } else if (nFogMode == FOGMODE_RANGE) {
        SetRenderStateCached(D3DRS_FOGENABLE, TRUE);
        SetTransposed(13, M[0], 3);
    } else {
        // Fog is switched off explicitly because the render state carries over from whatever drew
        // before.
        SetRenderStateCached(D3DRS_FOGENABLE, FALSE);
    }
}

// ------------------------------------------------------------------ drawing

namespace {

// Steps shared by plain and skinned meshes: visibility, matrices, constants,
// shader and streams. False when the mesh is not drawn.
bool PrepareDraw(CModelMesh* m, const CMatrix* parent) {
    // A mesh whose buffers failed to build or were released is skipped here.
    if (!m->bVisible || !m->pVB || !m->pIB || !m->pShader) return false;
    // The corners and planes are those from the last UpdateWorldBox; they are not refreshed here.
    if (m->bCull && !IsBoxInFrustum(m->worldCorners, m->worldPlanes)) return false;
    IDirect3DDevice8* device = GetDevice();
    if (!device) return false;
    // M[] is filled before any constant setter runs, since they all read it. Slot 0 is world (with
    // parent), 1 is world times view, 2 is world times view-projection, 3 is view, 4 is
    // view-projection and 5 is inverse world.
    m->M[0].Copy(m->matWorld);
    if (parent) m->M[0].Multiply(*parent);
    GetCurrentView(&m->M[3]);
    GetCurrentViewProjection(&m->M[4]);
    m->M[1].SetProduct(m->M[0], m->M[3]);
    m->M[2].SetProduct(m->M[0], m->M[4]);
    m->M[5].SetIdentity();
    m->M[5].SetInverse(m->M[0]);
    m->SetCommonConstants();
    m->SetTransformConstants();
    m->SetLightConstants();
    m->SetTextureConstants();
    m->SetFogConstants();
    DWORD bound = 0;
    device->GetVertexShader(&bound);
    // The key marks the shader last set; a shader deleted since (or set
    // outside the marker) is set again.
    if (!IsCurrentObject(static_cast<DWORD>(m->nShaderKey)) || bound != m->pShader->GetHandle())
        SetVertexShaderObject(m->pShader);
    // Stream 0 uses nStride, which must match the declaration Build chose for the vertex mode.
    device->SetStreamSource(0, m->pVB, static_cast<UINT>(m->nStride));
    device->SetIndices(m->pIB, 0);
    SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, IsSoftwareVertexProcessing() ? TRUE : FALSE);
    return true;
}

// c11 is the material diffuse that the lit fragments multiply by, and the colour LIGHTMODE_DIFFUSE
// outputs directly.
void BindMaterial(CModelMesh* m, CModelMaterial* mat) {
    const D3DCOLORVALUE& d = mat->material.Diffuse;
    SetConstant(11, d.r, d.g, d.b, d.a);
    // Depth mode outputs depth as its colour, so both stages are unbound.
    bool depth = m->nLightMode == LIGHTMODE_DEPTH;
    SetTextureCached(depth ? nullptr : mat->pTexture[0], 0);
    SetTextureCached(depth ? nullptr : mat->pTexture[1], 1);
}

} // namespace

void CModelMesh::Render(const CMatrix* parent) {
    if (!PrepareDraw(this, parent)) return;
    IDirect3DDevice8* device = GetDevice();
    // Materials draw in list order, each over its own index range. A material with no triangles
    // still binds its textures before it is skipped.
    for (CZelkObject* o = materials.GetHead(); o; o = o->pNext) {
        auto* mat = static_cast<CModelMaterial*>(o);
        BindMaterial(this, mat);
        if (mat->nTriangles <= 0) continue;
        // Min index 0 and nVertices span the whole buffer. Only a successful draw adds its
        // triangles to the count.
        if (SUCCEEDED(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(nVertices),
                                                   static_cast<UINT>(mat->nStartIndex),
                                                   static_cast<UINT>(mat->nTriangles))))
            AddPolygonCount(mat->nTriangles);
    }
}

void CModelSkinMesh::Render(const CMatrix* parent) {
    if (!PrepareDraw(this, parent)) return;
    IDirect3DDevice8* device = GetDevice();
    for (const XBoneCombination& c : combinations) {
        // Palette slot i goes to c(26 + 3i)..c(28 + 3i), bounded by both the combination's bone
        // list and nPalette. Skipped slots keep whatever the previous combination left there.
        for (size_t i = 0; i < c.BoneId.size() && static_cast<int>(i) < nPalette; ++i) {
            if (c.BoneId[i] == XMESH_NO_BONE) continue;
            CMatrix bone;
            GetBoneMatrix(static_cast<int>(c.BoneId[i]), &bone);
            // The three columns form the 3x4 bone transform that the skin fragment dots positions
            // and normals against.
            SetTransposed(static_cast<DWORD>(26 + 3 * i), bone, 3);
        }
        // With no material at AttribId, the previous combination's material stays bound.
        auto* mat = static_cast<CModelMaterial*>(materials.GetAt(static_cast<int>(c.AttribId)));
        if (mat) BindMaterial(this, mat);
        // FaceStart counts triangles, so the start index is three per face: face 10 starts at
        // index 30.
        if (SUCCEEDED(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.VertexStart, c.VertexCount,
                                                   c.FaceStart * 3, c.FaceCount)))
            AddPolygonCount(static_cast<int>(c.FaceCount));
    }
}

void CModelMesh::DrawBoundingBox(D3DCOLOR colour) {
    struct LineVertex {
        float x, y, z;
        D3DCOLOR c;
    } v[24];
    // Each edge joins two corners whose indices differ in one bit. The first four edges differ in
    // bit 0, the next four in bit 1 and the last four in bit 2, giving 12 lines from 24 vertices.
    static const int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                      {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (int e = 0; e < 12; ++e)
        for (int k = 0; k < 2; ++k) {
            const CVector3& p = worldCorners[kEdges[e][k]];
            v[e * 2 + k] = LineVertex{p.x, p.y, p.z, colour};
        }
    // All four stages are cleared so the lines show only their vertex colour.
    for (int s = 0; s < 4; ++s)
        SetTextureCached(nullptr, s);
    SetVertexFormat(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    if (IDirect3DDevice8* d = GetDevice()) d->DrawPrimitiveUP(D3DPT_LINELIST, 12, v, sizeof v[0]);
}

// ------------------------------------------------------------------ model

void CModel::Render() {
    // Stages 2 and 3, which BindMaterial never sets, are cleared here along with 0 and 1 before
    // any mesh draws.
    bParentMatrix = 0;
    nDrawnCells = 0;
    for (int s = 0; s < 4; ++s)
        SetTextureCached(nullptr, s);
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext)
        static_cast<CModelMesh*>(o)->Render(nullptr);
}

void CModel::RenderWithParent() {
    bParentMatrix = 1;
    nDrawnCells = 0;
    for (int s = 0; s < 4; ++s)
        SetTextureCached(nullptr, s);
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext)
        static_cast<CModelMesh*>(o)->Render(GetModelParentMatrix());
}

void CModel::DrawBoundingBoxes(D3DCOLOR colour) {
    if (quadNodes.GetCount() != 0) return;
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext)
        static_cast<CModelMesh*>(o)->DrawBoundingBox(colour);
}

void CModel::BuildShader(int mesh) {
    ForEachSelectedMesh(meshes, mesh, [](CModelMesh* m) {
        // Rebuilds only the shader and its key, as at the start of BuildBuffers. The buffers are
        // kept.
        if (m->pShader) m->pShader->Release();
        m->pShader = CreateShader();
        ShaderOptions options = m->GetShaderOptions();
        m->pShader->Build(&options);
        m->nShaderKey = options.nShaderKey;
    });
}

void CModel::SetTexture(int stage, CTexture* texture, int mesh, int material) {
    ForEachSelectedMesh(meshes, mesh, [=](CModelMesh* m) {
        // A material index outside 0..count-1, such as -1, applies to every material of the mesh.
        // With 3 materials, an index of 5 sets all three.
        int count = m->materials.GetCount();
        int i = 0;
        for (CZelkObject* o = m->materials.GetHead(); o; o = o->pNext, ++i)
            if (material < 0 || material >= count || material == i)
                static_cast<CModelMaterial*>(o)->SetTexture(texture, stage);
    });
}

void CModel::BakeLighting(int mesh) {
    // This passes the model's world; CModelMesh::BakeLighting combines each mesh's frame with it.
    ForEachSelectedMesh(meshes, mesh, [this](CModelMesh* m) { m->BakeLighting(matWorld, nullptr); });
}

int CModel::ReleaseRenderData() {
    // Runs once: a second call returns 0. Meshes are hidden so PrepareDraw skips them even if
    // their buffers are restored later.
    if (bStripped) return 0;
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        m->materials.ReleaseAll();
        m->ReleaseBuffers();
        m->bVisible = false;
    }
    bStripped = 1;
    return 1;
}

int CModel::AttachModel(CModel* other) {
    // Only a stripped model can be attached. AddRef comes before Release so that attaching the
    // same model again keeps it alive.
    if (!other || !other->bStripped) return 0;
    other->AddRef();
    if (pAttached) pAttached->Release();
    pAttached = other;
    return 1;
}

int CModel::RenderMeshWithMatrix(int mesh, const CMatrix& matrix) {
    // The unsigned casts reject negatives too: -1 becomes a value above any count.
    if (static_cast<unsigned>(mesh) >= static_cast<unsigned>(meshes.GetCount())) return 0;
    auto* m = static_cast<CModelMesh*>(meshes.GetAt(mesh));
    m->matWorld.Copy(matrix);
    // The world box is refreshed for the new matrix before Render culls with it.
    m->UpdateWorldBox();
    m->Render(nullptr);
    return 1;
}

int CModel::RenderMeshAtMesh(int mesh, CModel* other, int otherMesh) {
    if (!other || static_cast<unsigned>(otherMesh) >= static_cast<unsigned>(other->meshes.GetCount()))
        return 0;
    // The other mesh's matWorld is used as last set; nothing is recomputed for it.
    return RenderMeshWithMatrix(mesh, static_cast<CModelMesh*>(other->meshes.GetAt(otherMesh))->matWorld);
}

int CModel::RenderMeshAtFrame(int mesh, CModel* other, int frame) {
    if (!other || static_cast<unsigned>(frame) >= static_cast<unsigned>(other->frames.GetCount())) return 0;
    return RenderMeshWithMatrix(mesh, static_cast<CModelFrame*>(other->frames.GetAt(frame))->matTransform);
}

void CModel::GetViewPosition(CVector3* out) {
    CMatrix view;
    GetCurrentView(&view);
    out->SetTransformCoord(vPosition, view);
}

int CModel::ProjectToScreen(CVector3* out, float* depth) {
    CMatrix vp;
    GetCurrentViewProjection(&vp);
    const CVector3& p = vPosition;
    // Applies view-projection to vPosition as a row vector with w 1.
    float x = p.x * vp.Get(1, 1) + p.y * vp.Get(2, 1) + p.z * vp.Get(3, 1) + vp.Get(4, 1);
    float y = p.x * vp.Get(1, 2) + p.y * vp.Get(2, 2) + p.z * vp.Get(3, 2) + vp.Get(4, 2);
    float z = p.x * vp.Get(1, 3) + p.y * vp.Get(2, 3) + p.z * vp.Get(3, 3) + vp.Get(4, 3);
    float w = p.x * vp.Get(1, 4) + p.y * vp.Get(2, 4) + p.z * vp.Get(3, 4) + vp.Get(4, 4);
    // Behind the eye, in front of the near plane or beyond the far plane: not on screen.
    if (!(w > 0.0f)) return 0;
    float zw = z / w;
    if (zw < 0.0f || zw > 1.0f) return 0;
    RECT vpRect{};
    GetViewportRect(&vpRect);
    float width = static_cast<float>(vpRect.right - vpRect.left);
    float height = static_cast<float>(vpRect.bottom - vpRect.top);
    // NDC -1..1 maps onto the viewport with y flipped. On a 640-wide viewport at left 0, x/w of 0
    // gives 320, and y/w of 1 gives the top edge.
    out->Set((x / w + 1.0f) * width / 2 + static_cast<float>(vpRect.left),
             (1.0f - y / w) * height / 2 + static_cast<float>(vpRect.top), zw);
    // depth receives clip w, not z/w.
    if (depth) *depth = w;
    return 1;
}

int CModel::Pick(float x, float y, float z) {
    CVector3 screen(x, y, z), p, q, dir(0, 0, 1), far;
    UnprojectPoint(&p, &screen);
    UnprojectPoint(&far, &dir);
    q.Set(far.x, far.y, far.z);
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        CVector3 lo(m->vMin[0], m->vMin[1], m->vMin[2]), hi(m->vMax[0], m->vMax[1], m->vMax[2]);
        RayHitsBox(&m->matWorld, &lo, &hi, &p, &q);
    }
    // What a hit should report is not settled: no mesh is reported.
    return -1;
}

// ------------------------------------------------------------------ family hooks

void OnLostModel(CZelkObject* object) {
    // On device loss every mesh drops its buffers, and OnResetModel restores them. In between,
    // PrepareDraw skips each mesh because its buffers are null.
    auto* model = static_cast<CModel*>(object);
    for (CZelkObject* o = model->meshes.GetHead(); o; o = o->pNext)
        static_cast<CModelMesh*>(o)->ReleaseBuffers();
}

void OnResetModel(CZelkObject* object) {
    auto* model = static_cast<CModel*>(object);
    for (CZelkObject* o = model->meshes.GetHead(); o; o = o->pNext)
        static_cast<CModelMesh*>(o)->RestoreBuffers();
}
