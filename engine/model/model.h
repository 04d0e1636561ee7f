// The engine's 3D model: a frame tree, meshes with their materials, key-frame
// animations, and the transform (axes, position, scale) the game sets each
// frame.
#pragma once

#include "d3dx8/xfile/dxfile.h"
#include "engine/core/matrix.h"
#include "engine/core/object.h"
#include "engine/model/model_frame.h"
#include "engine/model/model_mesh.h"

#include <string>

class CModel : public CZelkObject {
public:
    CModel();
    ~CModel() override;

    // Loading from a .x file (CreateModelFromFile).
    virtual void LoadXFile(IDirectXFileEnumObject* en);
    virtual void LoadFrameTransform(IDirectXFileData* data, CModelFrame* frame);
    virtual void LoadFrame(IDirectXFileData* data, CModelFrame* parent);
    virtual void LoadMesh(IDirectXFileData* data, CModelFrame* frame);
    virtual void LoadAnimationSet(IDirectXFileData* data);
    virtual void LoadAnimation(IDirectXFileData* data);
    virtual void AnimateFrames(float time);

    virtual void GetPosition(CVector3* out);
    virtual void ResetTransform();
    virtual void UpdateTransformWithMatrix(const CMatrix& matrix);
    virtual void UpdateTransform(float time);
    virtual void Yaw(int angle) { RotateY(angle); }
    virtual void Pitch(int angle) { RotateX(angle); }
    virtual void Roll(int angle) { RotateZ(angle); }
    virtual void RotateX(int angle);
    virtual void RotateY(int angle);
    virtual void RotateZ(int angle);
    virtual void SetPosition(float x, float y, float z);
    virtual void SetScale(float x, float y, float z);
    virtual void LookAt(const CVector3* eye, const CVector3* target, const CVector3* up);
    virtual void SetAxes(const CVector3* front, const CVector3* up, const CVector3* right);
    virtual void SetFront(const CVector3* direction);
    virtual void SetUpAxis(const CVector3* direction);
    virtual void SetRightAxis(const CVector3* direction);
    virtual void SetFromMatrix(const CMatrix& matrix);
    virtual void SetRotation(const float quaternion[4]);
    virtual int GetPitch();
    virtual int GetYaw();
    virtual int GetRoll();
    virtual void GetFront(CVector3* out) { out->Copy(vFront); }
    virtual void GetRight(CVector3* out) { out->Copy(vRight); }
    virtual void GetUp(CVector3* out) { out->Copy(vUp); }
    virtual int GetMeshCount() { return meshes.GetCount(); }
    virtual void GetViewPosition(CVector3* out);
    // Screen position of the model's position under the current camera; 0
    // when it is behind the eye or outside the depth range.
    virtual int ProjectToScreen(CVector3* out, float* depth);
    virtual void Render();
    virtual void RenderWithParent();
    virtual void DrawBoundingBoxes(D3DCOLOR colour);
    virtual void BuildShader(int mesh);
    virtual void SetTexture(int stage, CTexture* texture, int mesh, int material);
    virtual void BakeLighting(int mesh);
    virtual int Pick(float x, float y, float z);
    virtual int ReleaseRenderData();
    virtual int AttachModel(CModel* other);
    virtual int RenderMeshWithMatrix(int mesh, const CMatrix& matrix);
    virtual int RenderMeshAtMesh(int mesh, CModel* other, int otherMesh);
    virtual int RenderMeshAtFrame(int mesh, CModel* other, int frame);

    virtual const char* SetMorphTarget(int mesh, CModel* other, int otherMesh);
    virtual void SetMorphWeight(float w, int mesh);
    virtual void SetCulling(int on, int mesh);
    virtual void SetParamX(float v, int mesh);
    virtual void SetNormalPush(float v, int mesh);
    virtual void SetTextureScrollU(float v, int mesh);
    virtual void SetTextureScrollV(float v, int mesh);
    virtual void SetLightMode(int mode, int mesh);
    virtual void SetTextureMode(int mode, int mesh);
    virtual void SetFogMode(int mode, int mesh);
    virtual void SetDiffuse(float r, float g, float b, float a, int mesh);
    virtual void SetVisible(int on, int mesh);
    virtual void SetMaterialState(int index, int value, int mesh, int material);
    virtual int GetDrawnCellCount() { return nDrawnCells; }
    virtual void* GetDrawnCell(int, int) { return nullptr; }
    virtual int GetCellAt(float, float, int*, int*) { return 0; }
    virtual float GetHeightAt(float, float, CVector3*) { return 0.0f; }
    virtual void SetParamA(int index, int value, const int* vector, int mesh);
    virtual void SetParamB(int index, int value, const int* vector, int mesh);
    virtual void GetMeshMatrix(int mesh, CMatrix* out);
    virtual int FindFrame(const char* name);
    virtual int FindMesh(const char* name);
    virtual void GetFrameAnimMatrix(CMatrix* out, int frame, float time);

    CModelFrame* pRoot = nullptr;
    CMatrix matWorld;
    CVector3 vFront{0, 0, 1}, vUp{0, 1, 0}, vRight{1, 0, 0};
    CVector3 vPosition{0, 0, 0};
    CVector3 vScale{1, 1, 1};
    CZelkObjectList frames, meshes, animations, quadNodes;
    int bFaceCamera = 0;
    int nGridSize = 0;
    int nDrawnCells = 0;
    int bStripped = 0;
    int bParentMatrix = 0;
    CModel* pAttached = nullptr;

private:
    void SetAxesMatrix(const CMatrix& a);
    void GetAxesMatrix(CMatrix* a) const;
    std::string message_; // the last SetMorphTarget message
};

using ModelProgress = void (*)(int);

// A new vertex shader on the engine's device (see CreateShader of vertex_shader.h).
CVertexShader* CreateShader();

// Loads the textures a mesh's materials name (from the program folder, then
// the model-texture archive).
void LoadModelMaterialTextures(CModelMesh* mesh);
// The model-texture archive (named as CreateTextureFromArchive takes it).
extern const char* g_szModelTextureArchive;
// The entry of that archive a material's picture falls back on when its file
// cannot be used: the picture's name without the extension.
std::string ModelArchiveEntryOf(std::string picture);

// The family's steps: start-up, shut-down, and the device-loss hooks (every
// mesh's buffers released, then rebuilt from the mesh's own copies).
// RegisterModelFamily hands them to the family table; InitModelFamily and
// DestroyModelFamily run the family's start-up and shut-down through it.
void RegisterModelFamily();
int InitModelFamily();
void DestroyModelFamily();
void OnLostModel(CZelkObject* model);
void OnResetModel(CZelkObject* model);
// The shared parent matrix (identity in this program).
CMatrix* GetModelParentMatrix();

// A model read from a .x file; always a model, empty when loading failed.
// Takes the file as PrepareModelFile read it when it was asked for (waiting
// while the preparation thread reads it); reads it here otherwise, and also
// when the thread has not started on it yet. Either way the model is the same.
CModel* CreateModelFromFile(const char* name, ModelProgress progress);
// Starts reading a .x file (and decoding the pictures its materials name) for
// one CreateModelFromFile of the same name on the preparation thread. Game
// thread only, like the creation.
void PrepareModelFile(const char* name);
// How many readings of the file wait to be taken, ready or not.
int CountPreparedModelFiles(const char* name);
// Asks for readings of the file until `wanted` wait; inside a
// preparation::Order, those waiting go in line there.
void KeepModelFilePrepared(const char* name, int wanted);
// How many creations took a prepared reading.
int CountPreparedModelFilesTaken();
// A one-mesh grid (see BuildPlaneGeometry); empty with fewer than 2 vertices on an axis.
CModel* CreateModelPlane(float width, float height, int across, int down, float uvScale,
                         ModelProgress progress);
