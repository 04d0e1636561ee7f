#include "engine/model/model_mesh.h"

#include "engine/core/log.h"
#include "engine/graphics/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

CModelMesh::CModelMesh() {
    matWorld.SetIdentity();
}

CModelMesh::~CModelMesh() {
    if (pShader) pShader->Release();
    ReleaseBuffers();
    materials.ReleaseAll();
}

void CModelMesh::ReleaseBuffers() {
    if (pIB) pIB->Release();
    if (pVB) pVB->Release();
    pIB = nullptr;
    pVB = nullptr;
}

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
    BuildBuffers(nullptr);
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
        if (!ppBoneMatrix[i])
            LogPrintf("    bone [%s] has no frame: it stays at rest\n", boneNames[i].c_str());
    }
}

void CModelSkinMesh::GetBoneMatrix(int bone, CMatrix* out) const {
    out->SetIdentity();
    if (bone < 0 || bone >= static_cast<int>(boneOffsets.size())) return;
    out->Copy(boneOffsets[bone]);
    // A bone whose frame is missing follows the identity.
    if (bone < static_cast<int>(ppBoneMatrix.size()) && ppBoneMatrix[bone])
        out->Multiply(*ppBoneMatrix[bone]);
}

void CModelMesh::UpdateWorldBox() {
    CVector3 lo(vMin[0], vMin[1], vMin[2]), hi(vMax[0], vMax[1], vMax[2]);
    BuildBoxPlanes(&lo, &hi, worldCorners, worldPlanes, &matWorld);
}

void CModelMesh::RecomputeNormals() {
    for (ModelVertex& v : vertices)
        v.nx = v.ny = v.nz = 0.0f;
    auto pos = [this](int i) { return CVector3(vertices[i].x, vertices[i].y, vertices[i].z); };
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        int idx[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (idx[0] >= nVertices || idx[1] >= nVertices || idx[2] >= nVertices) continue;
        CVector3 a = pos(idx[0]), b = pos(idx[1]), c = pos(idx[2]);
        CVector3 e1(b.x - a.x, b.y - a.y, b.z - a.z), e2(c.x - a.x, c.y - a.y, c.z - a.z), n;
        // (c - a) × (b - a): subtracted, it gives the outward normal of a
        // clockwise front face, the side the mesh's own normals point to.
        n.SetCross(e2, e1);
        n.Normalize();
        for (int k = 0; k < 3; ++k) {
            CVector3 p = pos(idx[k]), q = pos(idx[(k + 1) % 3]), r = pos(idx[(k + 2) % 3]);
            CVector3 u(q.x - p.x, q.y - p.y, q.z - p.z), w(r.x - p.x, r.y - p.y, r.z - p.z);
            u.Normalize();
            w.Normalize();
            float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, u.Dot(w))));
            // Subtracted, weighted by the corner's angle over a half turn.
            float weight = angle / 3.14159265358979f;
            vertices[idx[k]].nx -= n.x * weight;
            vertices[idx[k]].ny -= n.y * weight;
            vertices[idx[k]].nz -= n.z * weight;
        }
    }
    for (ModelVertex& v : vertices) {
        CVector3 n(v.nx, v.ny, v.nz);
        n.Normalize();
        // The second pair belongs to the morph target and keeps its own normals.
        v.nx = n.x;
        v.ny = n.y;
        v.nz = n.z;
    }
}
