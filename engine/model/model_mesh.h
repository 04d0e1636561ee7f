// A model's meshes: their own vertex and index copies, shader modes and the
// per-mesh values the renderer turns into shader constants.
#pragma once

#include "d3d8/d3d8.h"
#include "d3dx8/d3dx8math.h"
#include "d3dx8/xfile/mesh_builder.h"
#include "engine/core/matrix.h"
#include "engine/core/object.h"
#include "engine/model/model_frame.h"
#include "engine/model/model_geometry.h"
#include "engine/model/vertex_shader.h"

#include <string>
#include <vector>

class CTexture;

class CModelMaterial : public CZelkObject {
public:
    CModelMaterial();
    ~CModelMaterial() override;
    virtual void SetRange(int startIndex, int triangles);
    virtual void SetMaterial(const D3DMATERIAL8* material);
    virtual D3DMATERIAL8* GetMaterial();
    virtual void CopyMaterial(D3DMATERIAL8* out);
    // Releases the old texture of the stage and keeps a reference to the new one.
    virtual void SetTexture(CTexture* texture, int stage);
    virtual CTexture* GetTexture(int stage);
    virtual int GetStartIndex();
    virtual int GetTriangleCount();

    CTexture* pTexture[2] = {};
    int stateTable[256];
    int stateTable2[512];
    D3DMATERIAL8 material;
    int nStartIndex = 0;
    int nTriangles = 0;
    std::string textureName; // the file name the model file gives, after its last separator
};

struct ModelParam {
    int value;
    int v[4];
};

class CModelMesh : public CZelkObject {
public:
    CModelMesh();
    ~CModelMesh() override;

    virtual void ReleaseBuffers();
    virtual void RestoreBuffers() { BuildBuffers(nullptr); }
    virtual int GetMemorySize();
    virtual void ComputeBoundingBox();
    // (index, value, material index or -1 for all) an entry of the state table.
    virtual void SetMaterialState(int index, int value, int material);
    // Another mesh's positions and normals become this mesh's second pair
    // (vertex mode 0 -> 1, 2 -> 3). Null, or the reason it was refused.
    virtual const char* SetMorphTarget(CModelMesh* other);
    virtual void SetMorphWeight(float w) { fMorphWeight = w; }
    virtual void SetParamX(float v) { fParamX = v; }
    virtual void SetNormalPush(float v) { fNormalPush = v; }
    virtual void SetScrollU(float v) { fScrollU = v; }
    virtual void SetScrollV(float v) { fScrollV = v; }
    // matWorld := the frame's combined matrix × the model's world matrix (a
    // skinned mesh: the model's world matrix alone); also copied to `out`.
    virtual void ComputeMatrix(CMatrix* out, const CMatrix& frameCombined, const CMatrix& modelWorld);
    virtual void SetParamA(int index, int value, const int* vector);
    virtual void SetParamB(int index, int value, const int* vector);
    virtual void RecomputeNormals();
    virtual void Render(const CMatrix* parent);
    virtual void DrawBoundingBox(D3DCOLOR colour);
    // Creates the shader and both buffers from the copies.
    virtual void BuildBuffers(void (*progress)(int));
    virtual void BakeLighting(const CMatrix& modelWorld, void (*progress)(int));
    virtual void SetCommonConstants();
    virtual void SetTransformConstants();
    virtual void SetLightConstants();
    virtual void SetTextureConstants();
    virtual void SetFogConstants();
    virtual bool IsSkinned() const { return false; }
    // The object box through matWorld into worldCorners.
    void UpdateWorldBox();

    // The copies and what they were built from.
    void SetGeometry(int vertexMode, std::vector<ModelVertex> vertices, std::vector<WORD> indices);
    ShaderOptions GetShaderOptions() const;

    char szName[64] = {};
    CModelFrame* pFrame = nullptr;
    float fRadius = 0;
    float vCentre[3] = {}, vMin[3] = {}, vMax[3] = {};
    CVector3 worldCorners[8];
    D3DXPLANE worldPlanes[6];
    IDirect3DVertexBuffer8* pVB = nullptr;
    IDirect3DIndexBuffer8* pIB = nullptr;
    CVertexShader* pShader = nullptr;
    // The matrices of the draw in progress: world, world-view, world-view-
    // projection, view, view-projection, inverse world.
    CMatrix M[6];
    bool bVisible = true;
    int bCull = 1;
    int nVertexMode = MODEL_VERTEX_NONE;
    int nStride = 0;
    int nVertices = 0;
    int nIndices = 0;
    float fMorphWeight = 0, fParamX = 0, fNormalPush = 0;
    float fScrollU = 0, fScrollV = 0;
    int nShaderVertexMode = VTXMODE_STATIC;
    int nLightMode = LIGHTMODE_LIGHTS;
    int nTextureMode = TEXMODE_TEXTURE;
    int nFogMode = FOGMODE_NONE;
    int nShaderKey = 0;
    ModelParam paramA[96] = {};
    ModelParam paramB[8] = {};
    CZelkObjectList materials;
    CMatrix matWorld;

    std::vector<ModelVertex> vertices;
    std::vector<WORD> indices;
    // The buffers' bytes written ahead from the copies (vertex mode 0), for
    // the next BuildBuffers to take when they still fit; then let go.
    std::vector<BYTE> aheadVertexBytes, aheadIndexBytes;
};

class CModelSkinMesh : public CModelMesh {
public:
    CModelSkinMesh() { nShaderVertexMode = VTXMODE_SKIN; }
    bool IsSkinned() const override { return true; }
    void ComputeMatrix(CMatrix* out, const CMatrix& frameCombined, const CMatrix& modelWorld) override;
    // Points each bone at the combined matrix of the frame of its name. A bone
    // without a frame is logged and follows the identity instead.
    virtual void FindBones(CZelkObjectList& frames);
    // The bone matrices for drawing: offset × the bone's frame matrix.
    void GetBoneMatrix(int bone, CMatrix* out) const;
    void Render(const CMatrix* parent) override;

    std::vector<std::string> boneNames;
    int nPalette = 0;
    int nBones = 0;
    int nCombinations = 0;
    std::vector<const CMatrix*> ppBoneMatrix;
    std::vector<CMatrix> boneOffsets;
    std::vector<XBoneCombination> combinations;
};

// The meshes an index selects: all of them when it is below 0 or not below
// the count, else that one.
template <class F> void ForEachSelectedMesh(CZelkObjectList& meshes, int index, F&& f) {
    int count = meshes.GetCount();
    if (index < 0 || index >= count) {
        for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext)
            f(static_cast<CModelMesh*>(o));
    } else {
        f(static_cast<CModelMesh*>(meshes.GetAt(index)));
    }
}
