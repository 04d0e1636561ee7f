// The scene family: a built-in vertex program (transform, vertex colour, one
// texture) kept from start-up to shut-down, and for the scenes of the family
// their buffers rebuilt after a lost device.
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/object.h"

#include <vector>

// One drawable piece of a scene: device buffers and the copies they are made from.
class CSceneItem : public CZelkObject {
public:
    ~CSceneItem() override;
    void ReleaseBuffers();
    // Creates both buffers again and fills them from the copies.
    void RestoreBuffers();

    IDirect3DVertexBuffer8* pVB = nullptr;
    IDirect3DIndexBuffer8* pIB = nullptr;
    std::vector<BYTE> vertices;
    std::vector<WORD> indices;
    int nVertexSize = 0;
    int nVertexCount = 0;
    int nIndexCount = 0;
};

class CScene : public CZelkObject {
public:
    CZelkObjectList items;
};

// The family steps (handed to the family table by RegisterSceneFamily).
void RegisterSceneFamily();
void InitSceneFamily();
void DestroySceneFamily();
void OnLostScene(CZelkObject* scene);
void OnResetScene(CZelkObject* scene);

// The built-in program's handle, -1 when there is none.
DWORD GetSceneShader();
// Its declaration: v0 position (3 floats), v1 colour, v2 texture coordinates.
const DWORD* GetSceneShaderDeclaration();
const char* GetSceneShaderText();
