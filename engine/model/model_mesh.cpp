#include "engine/model/model_mesh.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cstring>
#include <string>

CModelMesh::CModelMesh() {
    matWorld.SetIdentity();
}

CModelMesh::~CModelMesh() = default;

int CModelMesh::GetMemorySize() {
    return nVertices * nStride + nIndices * 2 + 2592;
}

void CModelMesh::SetGeometry(int vertexMode, std::vector<ModelVertex> v, std::vector<WORD> idx) {
    vertices = std::move(v);
    indices = std::move(idx);
    nVertexMode = vertexMode;
    nStride = ModelVertexStride(vertexMode);
    nVertices = static_cast<int>(vertices.size());
    nIndices = static_cast<int>(indices.size());
    ComputeBoundingBox();
}

ShaderOptions CModelMesh::GetShaderOptions() const {
    return ShaderOptions{nShaderVertexMode, nLightMode, nTextureMode, nFogMode, nShaderKey};
}

void CModelMesh::ComputeBoundingBox() {
    ModelBox b = ComputeModelBox(vertices.data(), static_cast<int>(vertices.size()));
    std::memcpy(vMin, b.vMin, sizeof vMin);
    std::memcpy(vMax, b.vMax, sizeof vMax);
    std::memcpy(vCentre, b.vCentre, sizeof vCentre);
    fRadius = b.fRadius;
}

void CModelMesh::SetMaterialState(int index, int value, int material) {
    if (index < 0 || index >= 256) return;
    int m = 0;
    for (CZelkObject* o = materials.GetHead(); o; o = o->pNext, ++m)
        if (material < 0 || material == m) static_cast<CModelMaterial*>(o)->stateTable[index] = value;
}

CModelMaterial::CModelMaterial() {
    std::fill(std::begin(stateTable), std::end(stateTable), -1);
    std::fill(std::begin(stateTable2), std::end(stateTable2), -1);
    material = D3DMATERIAL8{};
    material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
}

void CModelMaterial::SetRange(int startIndex, int triangles) {
    nStartIndex = startIndex;
    nTriangles = triangles;
}

void CModelMaterial::SetMaterial(const D3DMATERIAL8* m) {
    if (m) material = *m;
}

D3DMATERIAL8* CModelMaterial::GetMaterial() {
    return &material;
}

void CModelMaterial::CopyMaterial(D3DMATERIAL8* out) {
    if (out) *out = material;
}

int CModelMaterial::GetStartIndex() {
    return nStartIndex;
}

int CModelMaterial::GetTriangleCount() {
    return nTriangles;
}

const char* CModelMesh::SetMorphTarget(CModelMesh* other) {
    if (!other || other->nVertices != nVertices) return "頂点数が一致しません";
    for (int i = 0; i < nVertices; ++i) {
        const ModelVertex& o = other->vertices[i];
        ModelVertex& v = vertices[i];
        v.x2 = o.x, v.y2 = o.y, v.z2 = o.z;
        v.nx2 = o.nx, v.ny2 = o.ny, v.nz2 = o.nz;
    }
    if (nVertexMode == 0) {
        nVertexMode = 1;
        nShaderVertexMode = VTXMODE_MORPH;
    } else if (nVertexMode == 2) {
        nVertexMode = 3;
        nShaderVertexMode = VTXMODE_MORPH_SKIN;
    }
    nStride = ModelVertexStride(nVertexMode);
    ComputeBoundingBox();
    return nullptr;
}

void CModelMesh::ComputeMatrix(CMatrix* out, const CMatrix& frameCombined, const CMatrix& modelWorld) {
    matWorld.SetProduct(frameCombined, modelWorld);
    if (out) out->Copy(matWorld);
}

void CModelMesh::SetParamA(int index, int value, const int* vector) {
    if (index < 0 || index >= 96) return;
    paramA[index].value = value;
    if (vector) std::memcpy(paramA[index].v, vector, sizeof paramA[index].v);
}

void CModelMesh::SetParamB(int index, int value, const int* vector) {
    if (index < 0 || index >= 8) return;
    paramB[index].value = value;
    if (vector) std::memcpy(paramB[index].v, vector, sizeof paramB[index].v);
}

void CModelSkinMesh::ComputeMatrix(CMatrix* out, const CMatrix&, const CMatrix& modelWorld) {
    // The bones carry the frame transforms.
    matWorld.Copy(modelWorld);
    if (out) out->Copy(matWorld);
}

void CModelSkinMesh::FindBones(CZelkObjectList& frames) {
    LogPrintf("-> Find Bone...\n");
    ppBoneMatrix.assign(boneNames.size(), nullptr);
    for (size_t i = 0; i < boneNames.size(); ++i) {
        for (CZelkObject* o = frames.GetHead(); o; o = o->pNext) {
            auto* f = static_cast<CModelFrame*>(o);
            if (f->IsNamed(boneNames[i].c_str())) {
                ppBoneMatrix[i] = &f->matCombined;
                break;
            }
        }
        LogPrintf("    [%s] [0x%08X]\n", boneNames[i].c_str(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(ppBoneMatrix[i])));
        if (!ppBoneMatrix[i]) LogPrintf("    bone [%s] has no frame: it stays at rest\n", boneNames[i].c_str());
    }
}

void CModelSkinMesh::GetBoneMatrix(int bone, CMatrix* out) const {
    out->SetIdentity();
    if (bone < 0 || bone >= static_cast<int>(boneOffsets.size())) return;
    out->Copy(boneOffsets[bone]);
    // A bone whose frame is missing follows the identity.
    if (bone < static_cast<int>(ppBoneMatrix.size()) && ppBoneMatrix[bone]) out->Multiply(*ppBoneMatrix[bone]);
}

void CModelMesh::UpdateWorldBox() {
    for (int k = 0; k < 8; ++k) {
        CVector3 c((k & 1) ? vMax[0] : vMin[0], (k & 2) ? vMax[1] : vMin[1], (k & 4) ? vMax[2] : vMin[2]);
        // A point transform that divides by w.
        const CMatrix& m = matWorld;
        float x = c.x * m.Get(1, 1) + c.y * m.Get(2, 1) + c.z * m.Get(3, 1) + m.Get(4, 1);
        float y = c.x * m.Get(1, 2) + c.y * m.Get(2, 2) + c.z * m.Get(3, 2) + m.Get(4, 2);
        float z = c.x * m.Get(1, 3) + c.y * m.Get(2, 3) + c.z * m.Get(3, 3) + m.Get(4, 3);
        float w = c.x * m.Get(1, 4) + c.y * m.Get(2, 4) + c.z * m.Get(3, 4) + m.Get(4, 4);
        if (w != 0.0f && w != 1.0f) x /= w, y /= w, z /= w;
        worldCorners[k].Set(x, y, z);
    }
}
