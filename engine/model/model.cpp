/*
 * Builds models from DirectX .x files and as flat grid planes, and moves them about in the world.
 * A CModel holds lists of frames, meshes and animations. Its world matrix comes from the right, up
 * and front axis vectors, the position and the scale, and each mesh's matrix comes from its
 * frame's combined matrix. Files can be read ahead: PrepareModelFile queues ReadModelAhead on the
 * preparation thread, which decodes the material pictures and reads the meshes in loading order.
 * CreateModelFromFile then takes that result, offers the pictures to the texture caches and points
 * g_pMeshesAhead at the meshes so that LoadMesh can use them. Without a prepared file it reads the
 * file itself, first from disk and then from a resource.
 */
#include "engine/model/model.h"

#include "d3dx8/d3dx8math.h"
#include "d3dx8/xfile/mesh_builder.h"
#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/preparation.h"
#include "engine/graphics/graphics.h"
#include "engine/texture/texture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Used only by GetRoll, to mirror the roll angle of an upside-down model.
constexpr float kPi = 3.14159265358979f;

// Numbers the planes made by CreateModelPlane for their frame and mesh names. Family start-up sets
// it back to zero.
int nPlaneCount = 0;
// Created as an identity matrix at family start-up and freed at family stop, so
// GetModelParentMatrix returns null outside that span.
std::unique_ptr<CMatrix> g_pParentMatrix;

// Bones a single draw can carry; the device start-up settles on the same number.
constexpr DWORD kSkinMatrixCount = 23;

// A null callback is allowed; the callback is always passed 0.
void Progress(ModelProgress p) {
    if (p) p(0);
}

// Keeps only the low 32 bits of the pointer, which is enough for the IDs in the log.
unsigned AddressOf(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// The zeroed buffer and strnlen together bound the name to 256 bytes even if no terminator
// arrives; `limit` then cuts it further.
std::string ObjectName(IDirectXFileObject* o, size_t limit) {
    char name[256] = {};
    DWORD size = sizeof name;
    o->GetName(name, &size); // a longer name arrives cut to fit
    std::string s(name, strnlen(name, sizeof name));
    if (s.size() > limit) s.resize(limit);
    return s;
}

// False when the type cannot be read or is null, so callers never compare against a missing GUID.
bool IsType(IDirectXFileData* d, const GUID& type) {
    const GUID* t = nullptr;
    return d->GetType(&t) == DXFILE_OK && t && *t == type;
}

// Reads little-endian words from a packed data block without leaving it.
class DataReader {
public:
    // A null block counts as size 0, so every read from it fails. Reads advance only when at least
    // 4 bytes remain, so pos_ never passes size_ and the unsigned subtraction cannot wrap. For
    // example, with size 10 two words are read (pos 8), and the third fails because 10 - 8 = 2.
    DataReader(const void* data, DWORD size) : p_(static_cast<const BYTE*>(data)), size_(data ? size : 0) {}
    bool Word(DWORD* out) {
        if (size_ - pos_ < 4) return false;
        std::memcpy(out, p_ + pos_, 4);
        pos_ += 4;
        return true;
    }
    // Copies the word's bits into the float with memcpy, so the file's IEEE bits are taken as they
    // are, with no numeric conversion.
    bool Float(float* out) {
        DWORD w;
        if (!Word(&w)) return false;
        std::memcpy(out, &w, 4);
        return true;
    }

private:
    const BYTE* p_;
    DWORD size_;
    DWORD pos_ = 0;
};

CVector3 Cross(const CVector3& a, const CVector3& b) {
    CVector3 r;
    r.SetCross(a, b);
    return r;
}

// Works on a copy, so the caller's vector is left as it was.
CVector3 Normalised(CVector3 v) {
    v.Normalize();
    return v;
}

} // namespace

// ------------------------------------------------------------------ family

namespace {

// Runs as the family's initialise hook, which RegisterModelFamily installs.
void ModelFamilyStart() {
    nPlaneCount = 0;
    g_pParentMatrix = std::make_unique<CMatrix>();
    g_pParentMatrix->SetIdentity();
}

void ModelFamilyStop() {
    g_pParentMatrix.reset();
}

} // namespace

// The lost-device and reset-device hooks let the family step tell every model's device objects
// when the device goes and comes back.
void RegisterModelFamily() {
    ZelkFamilyHooks hooks;
    hooks.pfnInitialize = ModelFamilyStart;
    hooks.pfnDestroy = ModelFamilyStop;
    hooks.pfnOnLostDevice = OnLostModel;
    hooks.pfnOnResetDevice = OnResetModel;
    SetFamilyHooks(FAMILY_MODEL, hooks);
}

// Registers the hooks before initialising, so the start hook above has something to run. Always
// returns 1.
int InitModelFamily() {
    RegisterModelFamily();
    InitializeFamily(FAMILY_MODEL);
    return 1;
}

void DestroyModelFamily() {
    // The family step logs the banner and gives every model one Release.
    DestroyFamily(FAMILY_MODEL);
}

CMatrix* GetModelParentMatrix() {
    return g_pParentMatrix.get();
}

// ------------------------------------------------------------------ model

CModel::CModel() {
    // Only matWorld is set here; the axis vectors keep their defaults until ResetTransform or a
    // setter runs.
    matWorld.SetIdentity();
}

// Releases the objects of every list, then the attached model, which this model holds one
// reference on.
CModel::~CModel() {
    frames.ReleaseAll();
    meshes.ReleaseAll();
    animations.ReleaseAll();
    quadNodes.ReleaseAll();
    if (pAttached) pAttached->Release();
    pAttached = nullptr;
    LogPrintf("● ReleaseModel / ID [0x%08X]\n", AddressOf(this));
}

void CModel::AnimateFrames(float time) {
    AnimateFrameList(frames, time);
}

void CModel::GetPosition(CVector3* out) {
    out->Copy(vPosition);
}

// Sets the identity axes, the origin and unit scale. matWorld is not rebuilt until UpdateTransform
// runs.
void CModel::ResetTransform() {
    vFront.Set(0, 0, 1);
    vUp.Set(0, 1, 0);
    vRight.Set(1, 0, 0);
    vPosition.Set(0, 0, 0);
    vScale.Set(1, 1, 1);
}

// Rows 1 to 3 are right, up and front, and row 4 is (0,0,0,1). The position is not included, so
// the result is a pure orientation.
void CModel::GetAxesMatrix(CMatrix* a) const {
    const float v[16] = {vRight.x, vRight.y, vRight.z, 0, vUp.x, vUp.y, vUp.z, 0,
                         vFront.x, vFront.y, vFront.z, 0, 0,     0,     0,     1};
    a->SetFromArray(v);
}

// Reads rows 1 to 3 (Get is 1-based) straight into the axes. The fourth row, the translation, is
// ignored.
void CModel::SetAxesMatrix(const CMatrix& a) {
    vRight.Set(a.Get(1, 1), a.Get(1, 2), a.Get(1, 3));
    vUp.Set(a.Get(2, 1), a.Get(2, 2), a.Get(2, 3));
    vFront.Set(a.Get(3, 1), a.Get(3, 2), a.Get(3, 3));
}

// Uses the given matrix as the world matrix and poses the frames at time 0. An attached model gets
// the same world matrix. Each mesh matrix is built from its frame's combined matrix, or from
// identity when the mesh has no frame, and then its world box follows.
void CModel::UpdateTransformWithMatrix(const CMatrix& matrix) {
    matWorld.Copy(matrix);
    AnimateFrames(0.0f);
    if (pAttached) {
        pAttached->matWorld.Copy(matWorld);
        pAttached->AnimateFrames(0.0f);
    }
    CMatrix identity;
    identity.SetIdentity();
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        m->ComputeMatrix(nullptr, m->pFrame ? m->pFrame->matCombined : identity, matWorld);
        m->UpdateWorldBox();
    }
}

// Builds scaling × axes, with the position in row 4 in the row-vector layout, so the scale is
// taken along the model's own axes before it is turned and moved. Frames and meshes then follow as
// in UpdateTransformWithMatrix, at the given animation time.
void CModel::UpdateTransform(float time) {
    CMatrix s, r;
    s.SetScaling(vScale.x, vScale.y, vScale.z);
    GetAxesMatrix(&r);
    r.Set(4, 1, vPosition.x);
    r.Set(4, 2, vPosition.y);
    r.Set(4, 3, vPosition.z);
    matWorld.SetProduct(s, r);
    AnimateFrames(time);
    if (pAttached) {
        pAttached->matWorld.Copy(matWorld);
        pAttached->AnimateFrames(time);
    }
    CMatrix identity;
    identity.SetIdentity();
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        m->ComputeMatrix(nullptr, m->pFrame ? m->pFrame->matCombined : identity, matWorld);
        m->UpdateWorldBox();
    }
}

// The model turns about its own axes: A := R × A.
void CModel::RotateX(int angle) {
    // Multiply leaves R × A in rot, which then becomes the new axes. The position and scale are
    // untouched.
    CMatrix rot, a;
    rot.SetRotationX(angle);
    GetAxesMatrix(&a);
    rot.Multiply(a);
    SetAxesMatrix(rot);
}

void CModel::RotateY(int angle) {
    CMatrix rot, a;
    rot.SetRotationY(angle);
    GetAxesMatrix(&a);
    rot.Multiply(a);
    SetAxesMatrix(rot);
}

void CModel::RotateZ(int angle) {
    CMatrix rot, a;
    rot.SetRotationZ(angle);
    GetAxesMatrix(&a);
    rot.Multiply(a);
    SetAxesMatrix(rot);
}

void CModel::SetPosition(float x, float y, float z) {
    vPosition.Set(x, y, z);
}

void CModel::SetScale(float x, float y, float z) {
    vScale.Set(x, y, z);
}

// Front points from eye to target. A null up means (0,1,0). When front is exactly vertical, up and
// front would be parallel and their cross product zero, so up becomes (0,0,-front.y). Looking
// straight up gives front (0,1,0), u (0,0,-1), right (1,0,0) and up (0,0,-1). The position moves
// to the eye.
void CModel::LookAt(const CVector3* eye, const CVector3* target, const CVector3* up) {
    CVector3 front(target->x - eye->x, target->y - eye->y, target->z - eye->z);
    front.Normalize();
    CVector3 u = up ? *up : CVector3(0, 1, 0);
    if (front.x == 0.0f && front.z == 0.0f && (front.y == 1.0f || front.y == -1.0f)) u.Set(0, 0, -front.y);
    vFront = front;
    vRight = Normalised(Cross(u, front));
    vUp = Normalised(Cross(front, vRight));
    vPosition.Copy(*eye);
}

// Copies the three vectors exactly as given, without normalising them or making them
// perpendicular; the caller must pass a consistent set.
void CModel::SetAxes(const CVector3* front, const CVector3* up, const CVector3* right) {
    vFront.Copy(*front);
    vUp.Copy(*up);
    vRight.Copy(*right);
}

// Front is kept as given, not normalised. Right is rebuilt from the old up, then up from front and
// right, so the three stay perpendicular.
void CModel::SetFront(const CVector3* direction) {
    vFront.Copy(*direction);
    vRight = Normalised(Cross(vUp, vFront));
    vUp = Normalised(Cross(vFront, vRight));
}

// Up is kept as given. Right comes from it and the old front, then front is rebuilt from right and
// up.
void CModel::SetUpAxis(const CVector3* direction) {
    vUp.Copy(*direction);
    vRight = Normalised(Cross(vUp, vFront));
    vFront = Normalised(Cross(vRight, vUp));
}

// Right is normalised. Up comes from the old front and the new right, then front is rebuilt from
// both.
void CModel::SetRightAxis(const CVector3* direction) {
    vRight = Normalised(*direction);
    vUp = Normalised(Cross(vFront, vRight));
    vFront = Normalised(Cross(vRight, vUp));
}

// Scale is not pulled out of the matrix: a scaled matrix leaves axis vectors longer than one, and
// vScale is unchanged.
void CModel::SetFromMatrix(const CMatrix& m) {
    SetAxesMatrix(m);
    vPosition.Set(m.Get(4, 1), m.Get(4, 2), m.Get(4, 3));
}

// The array order is x, y, z, w, as the D3DX quaternion constructor takes it. Only the axes
// change; the position stays.
void CModel::SetRotation(const float quaternion[4]) {
    D3DXQUATERNION q(quaternion[0], quaternion[1], quaternion[2], quaternion[3]);
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &q);
    CMatrix m;
    m.SetFromArray(&r.m[0][0]);
    SetAxesMatrix(m);
}

// front.y is clamped so that rounding just past ±1 cannot make asin return NaN. The 16-bit mask
// turns a negative angle into its wrapped value, so -1 becomes 0xFFFF.
int CModel::GetPitch() {
    float y = std::fmax(-1.0f, std::fmin(1.0f, vFront.y));
    return RadianToAngle(std::asin(y)) & 0xFFFF;
}

// A vertical front has x and z both zero, so atan2 of them would carry no heading; the up vector's
// heading is used there instead.
int CModel::GetYaw() {
    if (vFront.y == 1.0f || vFront.y == -1.0f) return RadianToAngle(std::atan2(vUp.x, vUp.z)) & 0xFFFF;
    return RadianToAngle(std::atan2(vFront.x, vFront.z)) & 0xFFFF;
}

// c is the horizontal length of front, and right.y / c is the sine of the roll. An upside-down
// model (up.y < 0) mirrors the angle to pi - b. With front (0,0,1) and right.y 0.5, b = asin 0.5 ≈
// 0.524 rad; with up.y < 0 this becomes about 2.618.
int CModel::GetRoll() {
    float c = std::sqrt(std::fmax(0.0f, 1.0f - vFront.y * vFront.y));
    // Looking straight up or down leaves no roll to measure.
    float s = c > 0.0f ? std::fmax(-1.0f, std::fmin(1.0f, vRight.y / c)) : 0.0f;
    float b = std::asin(s);
    if (vUp.y < 0.0f) b = kPi - b;
    return RadianToAngle(b) & 0xFFFF;
}

// The unsigned casts reject negative indices together with those too large. On success it returns
// null. The mesh's own error text is copied into message_, so the returned pointer stays valid
// until the next call on this model.
const char* CModel::SetMorphTarget(int mesh, CModel* other, int otherMesh) {
    if (static_cast<unsigned>(mesh) >= static_cast<unsigned>(meshes.GetCount()))
        return "存在しないメッシュIDを指定しています";
    if (!other || static_cast<unsigned>(otherMesh) >= static_cast<unsigned>(other->meshes.GetCount()))
        return "ターゲットに存在しないメッシュIDを指定しています";
    auto* m = static_cast<CModelMesh*>(meshes.GetAt(mesh));
    const char* r = m->SetMorphTarget(static_cast<CModelMesh*>(other->meshes.GetAt(otherMesh)));
    if (!r) return nullptr;
    message_ = r;
    return message_.c_str();
}

// This and the setters below hand the mesh selector to ForEachSelectedMesh and apply one value to
// each mesh it picks.
void CModel::SetMorphWeight(float w, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [w](CModelMesh* m) { m->SetMorphWeight(w); });
}
void CModel::SetCulling(int on, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [on](CModelMesh* m) { m->bCull = on; });
}
void CModel::SetParamX(float v, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [v](CModelMesh* m) { m->SetParamX(v); });
}
void CModel::SetNormalPush(float v, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [v](CModelMesh* m) { m->SetNormalPush(v); });
}
void CModel::SetTextureScrollU(float v, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [v](CModelMesh* m) { m->SetScrollU(v); });
}
void CModel::SetTextureScrollV(float v, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [v](CModelMesh* m) { m->SetScrollV(v); });
}
void CModel::SetLightMode(int mode, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [mode](CModelMesh* m) { m->nLightMode = mode; });
}
void CModel::SetTextureMode(int mode, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [mode](CModelMesh* m) { m->nTextureMode = mode; });
}
void CModel::SetFogMode(int mode, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [mode](CModelMesh* m) { m->nFogMode = mode; });
}
void CModel::SetVisible(int on, int mesh) {
    // Visibility is stored as a bool, while culling above keeps the int exactly as given.
    ForEachSelectedMesh(meshes, mesh, [on](CModelMesh* m) { m->bVisible = on != 0; });
}
void CModel::SetMaterialState(int index, int value, int mesh, int material) {
    ForEachSelectedMesh(meshes, mesh, [=](CModelMesh* m) { m->SetMaterialState(index, value, material); });
}
void CModel::SetParamA(int index, int value, const int* vector, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [=](CModelMesh* m) { m->SetParamA(index, value, vector); });
}
void CModel::SetParamB(int index, int value, const int* vector, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [=](CModelMesh* m) { m->SetParamB(index, value, vector); });
}

// Only the diffuse colour of each material changes. Ambient keeps what it had, although loading
// set it equal to the diffuse colour.
void CModel::SetDiffuse(float r, float g, float b, float a, int mesh) {
    ForEachSelectedMesh(meshes, mesh, [=](CModelMesh* m) {
        for (CZelkObject* o = m->materials.GetHead(); o; o = o->pNext) {
            auto* mat = static_cast<CModelMaterial*>(o);
            D3DMATERIAL8 copy;
            mat->CopyMaterial(&copy);
            copy.Diffuse = D3DCOLORVALUE{r, g, b, a};
            mat->SetMaterial(&copy);
        }
    });
}

// An index out of range gives identity. Otherwise the result is the mesh matrix from the last
// transform update.
void CModel::GetMeshMatrix(int mesh, CMatrix* out) {
    if (static_cast<unsigned>(mesh) >= static_cast<unsigned>(meshes.GetCount())) {
        out->SetIdentity();
        return;
    }
    out->Copy(static_cast<CModelMesh*>(meshes.GetAt(mesh))->matWorld);
}

// The index follows the frames list. For a file model that list is in pre-order, with MASTER_FRAME
// at index 0. Returns -1 when no frame has the name.
int CModel::FindFrame(const char* name) {
    int i = 0;
    for (CZelkObject* o = frames.GetHead(); o; o = o->pNext, ++i)
        if (static_cast<CModelFrame*>(o)->IsNamed(name)) return i;
    return -1;
}

// A null name matches nothing, so the result is -1.
int CModel::FindMesh(const char* name) {
    int i = 0;
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext, ++i)
        if (name && std::strcmp(static_cast<CModelMesh*>(o)->szName, name) == 0) return i;
    return -1;
}

// Gives the frame's local animated matrix at `time`, or identity for an index out of range.
void CModel::GetFrameAnimMatrix(CMatrix* out, int frame, float time) {
    if (static_cast<unsigned>(frame) >= static_cast<unsigned>(frames.GetCount())) {
        out->SetIdentity();
        return;
    }
    ComputeFrameLocal(static_cast<CModelFrame*>(frames.GetAt(frame)), time, out);
}

// ------------------------------------------------------------------ loading

void CModel::LoadXFile(IDirectXFileEnumObject* en) {
    // Top-level frames and meshes hang under pRoot, and other object types are skipped. Bones are
    // looked up only after the whole file is read, because a skinned mesh may name frames that
    // come later in the file. The log estimate adds 272 bytes plus 536 per frame to the meshes'
    // own sizes.
    IDirectXFileData* d = nullptr;
    while (en->GetNextDataObject(&d) == DXFILE_OK) {
        if (IsType(d, TID_D3DRMFrame))
            LoadFrame(d, pRoot);
        else if (IsType(d, TID_D3DRMMesh))
            LoadMesh(d, pRoot);
        else if (IsType(d, TID_D3DRMAnimationSet))
            LoadAnimationSet(d);
        d->Release();
    }
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        if (m->IsSkinned()) static_cast<CModelSkinMesh*>(m)->FindBones(frames);
    }
    double bytes = 272.0 + 536.0 * frames.GetCount();
    for (CZelkObject* o = meshes.GetHead(); o; o = o->pNext)
        bytes += static_cast<CModelMesh*>(o)->GetMemorySize();
    LogPrintf("} Frame %d / Mesh %d / %8.3lf KByteUse / Complete!\n", frames.GetCount(), meshes.GetCount(),
              bytes / 1024.0);
}

void CModel::LoadFrameTransform(IDirectXFileData* data, CModelFrame* frame) {
    DWORD size = 0;
    void* p = nullptr;
    // A block shorter than 16 floats (64 bytes) leaves the frame's transform as it was.
    if (data->GetData(nullptr, &size, &p) != DXFILE_OK || size < 64) return;
    float v[16];
    std::memcpy(v, p, sizeof v);
    frame->matTransform.SetFromArray(v);
}

// The frame joins the list before its children are read, so the frames list is parent-first
// pre-order. Children that are not data objects, such as references, are skipped.
void CModel::LoadFrame(IDirectXFileData* data, CModelFrame* parent) {
    auto* frame = new CModelFrame;
    frames.PushBack(frame);
    frame->pParent = parent;
    frame->SetName(ObjectName(data, 255).c_str());
    IDirectXFileObject* child = nullptr;
    while (data->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileData* cd = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            if (IsType(cd, TID_D3DRMFrameTransformMatrix))
                LoadFrameTransform(cd, frame);
            else if (IsType(cd, TID_D3DRMFrame))
                LoadFrame(cd, frame);
            else if (IsType(cd, TID_D3DRMMesh))
                LoadMesh(cd, frame);
            cd->Release();
        }
        child->Release();
    }
}

namespace {

// A mesh of a file read on the preparation thread: read, and for a plain
// mesh also sorted by material, with its normals and drawing vertices made,
// so that only the device objects are left to the creation.
struct PreparedMesh {
    std::string name;
    HRESULT result = DXFILE_OK;
    XMesh built; // a plain mesh keeps only its materials here
    bool bPlain = false;
    std::vector<XAttributeRange> table;
    std::vector<ModelVertex> vertices;
    std::vector<WORD> indices;
    // The buffers' bytes, as BuildBuffers writes them (a plain mesh).
    std::vector<BYTE> vertexBytes, indexBytes;
};

// A mesh with bones is returned exactly as read, to be converted on the game thread. A plain mesh
// gets the same sort, normals and vertex build that LoadMesh would do, so that only the device
// buffers are left. A failed read returns its error result together with whatever was built.
PreparedMesh ReadMeshAhead(IDirectXFileData* data) {
    PreparedMesh m;
    m.name = ObjectName(data, 255);
    std::string error;
    m.result = LoadXMeshFromXof(data, &m.built, &error);
    if (m.result != DXFILE_OK || !m.built.bones.empty()) return m;
    // The geometry moves out of built, leaving only a copy of the materials there, which is what
    // LoadMesh and ReadMeshesAhead read.
    XMesh final = std::move(m.built);
    m.built = XMesh{};
    m.built.materials = final.materials;
    OptimizeXMeshAttrSort(final, &m.table);
    if (!final.hasNormals) ComputeXMeshNormals(final);
    m.vertices = ModelVerticesFromXMesh(final);
    m.indices = std::move(final.indices);
    // Vertex mode 0 is the plain-mesh mode, which matches SetGeometry(0, …) in LoadMesh.
    m.vertexBytes.resize(m.vertices.size() * static_cast<std::size_t>(ModelVertexStride(0)));
    if (!m.vertices.empty())
        WriteModelVertices(0, m.vertices.data(), static_cast<int>(m.vertices.size()), m.vertexBytes.data());
    m.indexBytes.resize(m.indices.size() * sizeof(WORD));
    if (!m.indices.empty()) std::memcpy(m.indexBytes.data(), m.indices.data(), m.indexBytes.size());
    m.bPlain = true;
    return m;
}

// The meshes of the prepared file being created, in loading order (game
// thread only; null while no prepared file is being created).
std::deque<PreparedMesh>* g_pMeshesAhead = nullptr;

// The next mesh read ahead when it is the one being loaded; otherwise the
// order is lost and the rest are read as they are loaded.
std::optional<PreparedMesh> TakeMeshAhead(const std::string& name) {
    // With no queue, or once the queue has been cleared by a mismatch, every remaining mesh is
    // read directly.
    if (!g_pMeshesAhead || g_pMeshesAhead->empty()) return std::nullopt;
    if (g_pMeshesAhead->front().name != name) {
        g_pMeshesAhead->clear();
        return std::nullopt;
    }
    PreparedMesh m = std::move(g_pMeshesAhead->front());
    g_pMeshesAhead->pop_front();
    return m;
}

} // namespace

// Uses a prepared mesh when the queue gives one; otherwise it reads the object now. A skinned mesh
// is converted to an indexed blended mesh, while a plain mesh's triangles are sorted by material.
// Device buffers are built last.
void CModel::LoadMesh(IDirectXFileData* data, CModelFrame* frame) {
    std::string name = ObjectName(data, 255);
    std::optional<PreparedMesh> ahead = TakeMeshAhead(name);
    XMesh built;
    std::string error;
    const HRESULT read = ahead ? ahead->result : LoadXMeshFromXof(data, &built, &error);
    if (ahead) built = std::move(ahead->built);
    // A failed read adds no mesh to the model.
    if (read != DXFILE_OK) {
        LogPrintf("    Error : メッシュ [%s] の読み込みに失敗\n", name.c_str());
        return;
    }
    CModelMesh* mesh;
    CModelSkinMesh* skin = nullptr;
    // Bone names and offsets are kept in file order, for FindBones to match against the frames.
    if (!built.bones.empty()) {
        skin = new CModelSkinMesh;
        skin->nBones = static_cast<int>(built.bones.size());
        for (const XSkinBone& b : built.bones) {
            skin->boneNames.push_back(b.name);
            CMatrix offset;
            offset.SetFromArray(b.offset);
            skin->boneOffsets.push_back(offset);
        }
        LogPrintf("    SkinnedMesh [%d BONE]\n", skin->nBones);
        mesh = skin;
    } else {
        mesh = new CModelMesh;
    }
    meshes.PushBack(mesh);
    // A name longer than szName is cut to fit.
    std::snprintf(mesh->szName, sizeof mesh->szName, "%s", name.c_str());
    mesh->pFrame = frame;
    // Materials: ambient follows diffuse; texture names keep the part after the
    // last separator.
    for (const XMeshMaterial& xm : built.materials) {
        auto* mat = new CModelMaterial;
        D3DMATERIAL8 m{};
        m.Diffuse = D3DCOLORVALUE{xm.diffuse[0], xm.diffuse[1], xm.diffuse[2], xm.diffuse[3]};
        // Specular and emissive alpha are forced to 1; only diffuse keeps the file's alpha.
        m.Ambient = m.Diffuse;
        m.Specular = D3DCOLORVALUE{xm.specular[0], xm.specular[1], xm.specular[2], 1.0f};
        m.Emissive = D3DCOLORVALUE{xm.emissive[0], xm.emissive[1], xm.emissive[2], 1.0f};
        m.Power = xm.power;
        mat->SetMaterial(&m);
        size_t cut = xm.textureFilename.find_last_of("\\/");
        mat->textureName = cut == std::string::npos ? xm.textureFilename : xm.textureFilename.substr(cut + 1);
        mesh->materials.PushBack(mat);
    }
    // Textures are loaded here, which is how the pictures offered by CreateModelFromFile are used.
    LoadModelMaterialTextures(mesh);
    XMesh final;
    if (skin) {
        // The palette is capped at the number of bones one draw can carry: 40 bones give 23, and
        // 10 bones give 10.
        skin->nPalette =
            static_cast<int>(std::min<DWORD>(static_cast<DWORD>(skin->nBones), kSkinMatrixCount));
        std::vector<XBoneCombination> combos;
        if (ConvertXMeshToIndexedBlended(built, static_cast<DWORD>(skin->nPalette), &final, &combos,
                                         &error) != DXFILE_OK) {
            LogPrintf("ERROR Failed ConvertToIndexedBlendedMesh\n");
            return;
        }
        if (!final.hasNormals) ComputeXMeshNormals(final);
        skin->combinations = std::move(combos);
        skin->nCombinations = static_cast<int>(skin->combinations.size());
        // Mode 2 marks blended vertices; plain meshes use 0.
        mesh->SetGeometry(2, ModelVerticesFromXMesh(final), final.indices);
    } else {
        std::vector<XAttributeRange> table;
        std::vector<ModelVertex> vertices;
        std::vector<WORD> indices;
        // A prepared plain mesh already went through the sort, normals and vertex steps; otherwise
        // the same steps run here.
        if (ahead && ahead->bPlain) {
            table = std::move(ahead->table);
            vertices = std::move(ahead->vertices);
            indices = std::move(ahead->indices);
        } else {
            final = std::move(built);
            OptimizeXMeshAttrSort(final, &table);
            if (!final.hasNormals) ComputeXMeshNormals(final);
            vertices = ModelVerticesFromXMesh(final);
            indices = std::move(final.indices);
        }
        // The material at list position i takes the range whose AttribId is i, and the range's
        // first face × 3 gives its first index. FaceStart 10 with FaceCount 5 gives SetRange(30,
        // 5). This must happen before any drops, which would shift the positions.
        int index = 0;
        for (CZelkObject* o = mesh->materials.GetHead(); o; o = o->pNext, ++index)
            for (const XAttributeRange& r : table)
                if (r.AttribId == static_cast<DWORD>(index))
                    static_cast<CModelMaterial*>(o)->SetRange(static_cast<int>(r.FaceStart * 3),
                                                              static_cast<int>(r.FaceCount));
        // Materials that cover no triangle are dropped at once.
        for (CZelkObject* o = mesh->materials.GetHead(); o;) {
            // next is saved first, because Release may destroy o.
            CZelkObject* next = o->pNext;
            if (static_cast<CModelMaterial*>(o)->nTriangles == 0) {
                mesh->materials.Unlink(o);
                o->Release();
            }
            o = next;
        }
        mesh->SetGeometry(0, std::move(vertices), std::move(indices));
        // The prepared buffer bytes are handed to the mesh, so BuildBuffers has the bytes ready
        // instead of writing them itself.
        if (ahead && ahead->bPlain) {
            mesh->aheadVertexBytes = std::move(ahead->vertexBytes);
            mesh->aheadIndexBytes = std::move(ahead->indexBytes);
        }
    }
    mesh->nShaderVertexMode = ShaderVertexModeOf(mesh->nVertexMode);
    // Runs with no progress callback; file loads report progress only around LoadXFile.
    mesh->BuildBuffers(nullptr);
    LogPrintf("\tMesh { Vertex %d, Index %d, (%8.3lf,%8.3lf,%8.3lf)-(%8.3lf,%8.3lf,%8.3lf), %.3lfKB}\n",
              mesh->nVertices, mesh->nIndices, mesh->vMin[0], mesh->vMin[1], mesh->vMin[2], mesh->vMax[0],
              mesh->vMax[1], mesh->vMax[2], mesh->GetMemorySize() / 1024.0);
}

// Only Animation children are loaded. Any other child of the set is released unread.
void CModel::LoadAnimationSet(IDirectXFileData* data) {
    IDirectXFileObject* child = nullptr;
    while (data->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileData* cd = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            if (IsType(cd, TID_D3DRMAnimation)) LoadAnimation(cd);
            cd->Release();
        }
        child->Release();
    }
}

// Each key block holds a type and a count, then per key a time, a float count n and n floats. Type
// 0 is rotation, 1 scale, 2 position and 4 matrix. A frame reference names the animation and
// attaches it to every frame of that name that was loaded earlier.
void CModel::LoadAnimation(IDirectXFileData* data) {
    auto* anim = new CModelAnimation;
    animations.PushBack(anim);
    IDirectXFileObject* child = nullptr;
    while (data->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileDataReference* ref = nullptr;
        IDirectXFileData* cd = nullptr;
        if (child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)) ==
            DXFILE_OK) {
            IDirectXFileData* target = nullptr;
            if (ref->Resolve(&target) == DXFILE_OK) {
                if (IsType(target, TID_D3DRMFrame)) {
                    std::string name = ObjectName(target, 255);
                    std::snprintf(anim->szName, sizeof anim->szName, "%s", name.c_str());
                    for (CZelkObject* o = frames.GetHead(); o; o = o->pNext) {
                        auto* f = static_cast<CModelFrame*>(o);
                        if (f->IsNamed(anim->szName)) f->SetAnimation(anim);
                    }
                }
                target->Release();
            }
            ref->Release();
        } else if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            if (IsType(cd, TID_D3DRMAnimationKey)) {
                DWORD size = 0;
                void* p = nullptr;
                if (cd->GetData(nullptr, &size, &p) == DXFILE_OK) {
                    DataReader in(p, size);
                    DWORD type = 0, count = 0;
                    if (in.Word(&type) && in.Word(&count)) {
                        std::vector<ModelRotationKey> rot;
                        std::vector<ModelVectorKey> vec;
                        std::vector<ModelMatrixKey> mat;
                        bool ok = true;
                        for (DWORD k = 0; k < count && ok; ++k) {
                            DWORD time = 0, n = 0;
                            // n is capped at 16, the size of v, and a larger count stops the
                            // block.
                            ok = in.Word(&time) && in.Word(&n) && n <= 16;
                            float v[16] = {};
                            for (DWORD i = 0; ok && i < n; ++i)
                                ok = in.Float(&v[i]);
                            if (!ok) break;
                            int t = static_cast<int>(time);
                            // A type 2 key at time 40 with floats 1, 2, 3 becomes position key
                            // {40, 1, 2, 3}. Keys with too few floats for their type are skipped
                            // without stopping.
                            if (type == 0 && n >= 4)
                                rot.push_back({t, v[1], v[2], v[3], v[0]}); // file order w, x, y, z
                            else if ((type == 1 || type == 2) && n >= 3)
                                vec.push_back({t, v[0], v[1], v[2]});
                            else if (type == 4 && n >= 16) {
                                ModelMatrixKey mk{t, CMatrix()};
                                mk.matrix.SetFromArray(v);
                                mat.push_back(mk);
                            }
                        }
                        // A key list cut short keeps the keys read before the break.
                        if (type == 0) anim->SetRotationKeys(std::move(rot));
                        if (type == 1) anim->SetScaleKeys(std::move(vec));
                        if (type == 2) anim->SetPositionKeys(std::move(vec));
                        if (type == 4) anim->SetMatrixKeys(std::move(mat));
                    }
                }
            }
            cd->Release();
        }
        child->Release();
    }
}

// ------------------------------------------------------------------ creation

namespace {

// Lets EnumHandle release the enumeration object with the object's own Release, not delete.
struct EnumRelease {
    void operator()(IDirectXFileEnumObject* en) const { en->Release(); }
};
using EnumHandle = std::unique_ptr<IDirectXFileEnumObject, EnumRelease>;

// A model file read on the preparation thread: its objects ready to be
// enumerated (null when it could not be read: the creation then reads it
// itself, and says why), the pictures its materials name, in order, and its
// meshes read in the order the creation loads them.
struct PreparedModelFile {
    // Null when the file could not be opened; the creation then falls back to reading the file
    // itself.
    EnumHandle en;
    std::vector<std::pair<std::string, PreparedFileImage>> textures;
    // The model-texture archive as it was named, and its entries decoded for
    // the pictures whose files cannot be used.
    std::string archive;
    std::vector<std::pair<std::string, PreparedTextureImage>> entries;
    std::deque<PreparedMesh> meshes;
};

// One table for the whole program, keyed by the name as asked, shared by the preparation thread
// and the game thread.
preparation::Table<std::string, PreparedModelFile>& ModelTable() {
    static preparation::Table<std::string, PreparedModelFile> table;
    return table;
}

// The objects of a .x file as the creation reads them; null when they
// cannot be had. Needs no device: any thread.
EnumHandle OpenXFile(const std::string& path) {
    // Both template sets must be registered before the enumeration can parse frames, meshes and
    // skin data. The file object is released whether or not the enumeration was made.
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != DXFILE_OK) return nullptr;
    IDirectXFileEnumObject* en = nullptr;
    if (file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES) != DXFILE_OK ||
        file->RegisterTemplates(const_cast<char*>(XSKINEXP_TEMPLATES), XSKINEXP_TEMPLATE_BYTES) !=
            DXFILE_OK ||
        file->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &en) != DXFILE_OK)
        en = nullptr;
    file->Release();
    return EnumHandle(en);
}

// Every mesh under `data` read ahead, and the picture names of their
// materials, in the order the creation loads them.
void ReadMeshesAhead(IDirectXFileData* data, std::vector<std::string>& names,
                     std::deque<PreparedMesh>& meshes) {
    // Walks top-level objects and nested frames in the same parent-first order as LoadXFile and
    // LoadFrame, so the queue matches the order in which LoadMesh asks. A failed mesh is still
    // queued, keeping the order intact, but its picture names are not collected. Empty picture
    // names are skipped.
    if (IsType(data, TID_D3DRMMesh)) {
        meshes.push_back(ReadMeshAhead(data));
        if (meshes.back().result != DXFILE_OK) return;
        for (const XMeshMaterial& m : meshes.back().built.materials) {
            const size_t cut = m.textureFilename.find_last_of("\\/");
            std::string name =
                cut == std::string::npos ? m.textureFilename : m.textureFilename.substr(cut + 1);
            if (!name.empty()) names.push_back(std::move(name));
        }
        return;
    }
    if (!IsType(data, TID_D3DRMFrame)) return;
    IDirectXFileObject* child = nullptr;
    while (data->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileData* cd = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            ReadMeshesAhead(cd, names, meshes);
            cd->Release();
        }
        child->Release();
    }
}

// `archive` the model-texture archive as named and `archivePath` in full,
// `alphaFormat` the format of its textures.
PreparedModelFile ReadModelAhead(const std::string& folder, const std::string& path, D3DFORMAT format,
                                 const std::string& archive, const std::string& archivePath,
                                 D3DFORMAT alphaFormat) {
    // The archive name is stored even when the file cannot be opened, so the creation can still
    // compare it.
    PreparedModelFile prepared;
    prepared.archive = archive;
    prepared.en = OpenXFile(path);
    if (!prepared.en) return prepared;
    // A second reading of the file, walked here for the meshes and their
    // material pictures; the first is left unread for the creation.
    std::vector<std::string> names;
    if (EnumHandle walk = OpenXFile(path)) {
        IDirectXFileData* d = nullptr;
        while (walk->GetNextDataObject(&d) == DXFILE_OK) {
            ReadMeshesAhead(d, names, prepared.meshes);
            d->Release();
        }
    }
    for (std::string& name : names) {
        // name is never empty here, because ReadMeshesAhead drops empty names. A name starting
        // with a separator is used as it is; any other name is joined to the folder.
        const bool full = name[0] == '\\' || name[0] == '/';
        PreparedFileImage image = DecodeFileImage(full ? name : folder + "\\" + name, 0, format);
        // A picture its file cannot give is looked up in the archive.
        if (!image.bFound || !image.bUsable) {
            std::string entry = ModelArchiveEntryOf(name);
            PreparedTextureImage fallback = DecodeArchiveImage(archivePath, entry, alphaFormat);
            prepared.entries.emplace_back(std::move(entry), std::move(fallback));
        }
        prepared.textures.emplace_back(std::move(name), std::move(image));
    }
    return prepared;
}

} // namespace

void PrepareModelFile(const char* name) {
    if (!name) return;
    // The materials' pictures are made as LoadModelMaterialTextures makes them.
    const D3DFORMAT format = GetNormalTextureFormat(), alphaFormat = GetAlphaTextureFormat();
    std::string path = FullProgramPath(name);
    ModelTable().Ask(name, [folder = std::string(GetAppFolder()), path = std::move(path), format,
                            archive = std::string(g_szModelTextureArchive),
                            archivePath = FullProgramPath(g_szModelTextureArchive), alphaFormat] {
        return ReadModelAhead(folder, path, format, archive, archivePath, alphaFormat);
    });
}

int CountPreparedModelFiles(const char* name) {
    return name ? ModelTable().Count(name) : 0;
}

void KeepModelFilePrepared(const char* name, int wanted) {
    if (!name) return;
    // Queues one read per missing copy until the count reaches `wanted`, then calls PutFirst for
    // the name.
    for (int n = CountPreparedModelFiles(name); n < wanted; ++n)
        PrepareModelFile(name);
    ModelTable().PutFirst(name);
}

int CountPreparedModelFilesTaken() {
    return ModelTable().Taken();
}

// The model joins the family list before anything is read, so every return, including a failed
// one, gives a registered model that has a MASTER_FRAME root.
CModel* CreateModelFromFile(const char* name, ModelProgress progress) {
    auto* model = new CModel;
    GetFamilyList(FAMILY_MODEL).PushBack(model);
    LogPrintf("○ CreateModel   / ID [0x%08X] / ", AddressOf(model));
    model->pRoot = new CModelFrame;
    model->pRoot->SetName("MASTER_FRAME");
    model->frames.PushBack(model->pRoot);
    Progress(progress);
    std::optional<PreparedModelFile> prepared;
    if (name) prepared = ModelTable().Take(name);
    if (prepared && prepared->en) {
        EnterAppFolder();
        LogPrintf("%s {\n", name);
        // The materials' pictures go to the file textures, for the loading
        // below; any it does not take are not kept.
        std::vector<std::pair<std::string, int>> offered, offeredEntries;
        // Each picture's count is recorded before the offer, so the trims afterwards drop only the
        // offered pictures that the loading did not take.
        for (auto& [picture, image] : prepared->textures) {
            offered.emplace_back(picture, CountPreparedFileTextures(picture.c_str(), 0, 0));
            OfferFileTexture(picture.c_str(), 0, 0, std::move(image));
        }
        // The archive's entries, when it is still the one they were read from.
        const char* archive = g_szModelTextureArchive;
        if (prepared->archive == archive)
            for (auto& [entry, image] : prepared->entries) {
                offeredEntries.emplace_back(entry, CountPreparedTextures(archive, entry.c_str(), 1));
                OfferArchiveTexture(archive, entry.c_str(), 1, std::move(image));
            }
        Progress(progress);
        // The pointer refers into `prepared`, which lives only in this function, so it is cleared
        // as soon as LoadXFile returns.
        g_pMeshesAhead = &prepared->meshes;
        model->LoadXFile(prepared->en.get());
        g_pMeshesAhead = nullptr;
        // The file's objects are let go on the preparation thread: freeing a
        // large file's tree costs the game thread more than walking it.
        preparation::Queue(std::packaged_task<void()>([en = std::move(prepared->en)] {}), false);
        Progress(progress);
        for (const auto& [picture, before] : offered)
            TrimPreparedFileTextures(picture.c_str(), 0, 0, before);
        for (const auto& [entry, before] : offeredEntries)
            TrimPreparedTextures(archive, entry.c_str(), 1, before);
        return model;
    }
    // No prepared file, or one that could not be opened: the file is read here, on the game
    // thread.
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != DXFILE_OK) {
        LogPrintf("ERROR Xファイルインスタンスの作成に失敗\n");
        return model;
    }
    if (file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES) != DXFILE_OK) {
        LogPrintf("ERROR D3DRMテンプレートの登録に失敗\n");
        file->Release();
        return model;
    }
    if (file->RegisterTemplates(const_cast<char*>(XSKINEXP_TEMPLATES), XSKINEXP_TEMPLATE_BYTES) !=
        DXFILE_OK) {
        LogPrintf("ERROR D3D8テンプレートの登録に失敗\n");
        file->Release();
        return model;
    }
    EnterAppFolder();
    LogPrintf("%s {\n", name ? name : "");
    IDirectXFileEnumObject* en = nullptr;
    // A null name never tries the disk or the resource; it goes straight to the error path with
    // DXFILEERR_BADVALUE.
    HRESULT hr =
        name ? file->CreateEnumObject(const_cast<char*>(name), DXFILELOAD_FROMFILE, &en) : DXFILEERR_BADVALUE;
    // Why the file could not be read says more than the missing resource.
    std::string why = file->GetLastErrorText();
    // The fallback tries a resource of type "XFILE" under the same name.
    if (hr != DXFILE_OK && name) {
        DXFILELOADRESOURCE res{nullptr, name, "XFILE"};
        hr = file->CreateEnumObject(&res, DXFILELOAD_FROMRESOURCE, &en);
    }
    if (hr != DXFILE_OK) {
        LogPrintf("ERROR 列挙オブジェクトの作成に失敗\nファイルがないか無効な可能性があります [%s]\n",
                  why.c_str());
        file->Release();
        return model;
    }
    Progress(progress);
    model->LoadXFile(en);
    Progress(progress);
    en->Release();
    file->Release();
    return model;
}

// With fewer than two vertices along either side, or too many vertices, a registered model with no
// frames or meshes is returned.
CModel* CreateModelPlane(float width, float height, int across, int down, float uvScale,
                         ModelProgress progress) {
    auto* model = new CModel;
    GetFamilyList(FAMILY_MODEL).PushBack(model);
    LogPrintf("○ CreateModel   / ID [0x%08X] / ", AddressOf(model));
    std::vector<ModelVertex> vertices;
    std::vector<WORD> indices;
    if (across < 2 || down < 2) {
        LogPrintf("Error 頂点数は最低でも各軸2つ必要です\n");
        return model;
    }
    if (!BuildPlaneGeometry(width, height, across, down, uvScale, &vertices, &indices)) {
        // More vertices than 16-bit indices can number.
        LogPrintf("Error 頂点数が多すぎます\n");
        return model;
    }
    auto* frame = new CModelFrame;
    auto* mesh = new CModelMesh;
    auto* material = new CModelMaterial;
    char name[64];
    // %02u pads to two digits but does not limit the width: the hundredth plane gets three.
    std::snprintf(name, sizeof name, "Frame_Plane_%02u", static_cast<unsigned>(nPlaneCount));
    frame->SetName(name);
    std::snprintf(mesh->szName, sizeof mesh->szName, "Mesh_Plane_%02u", static_cast<unsigned>(nPlaneCount));
    ++nPlaneCount;
    // A plane's root is its own named frame, with no MASTER_FRAME above it.
    model->pRoot = frame;
    model->frames.PushBack(frame);
    model->meshes.PushBack(mesh);
    mesh->pFrame = frame;
    mesh->materials.PushBack(material);
    // A single material covers all triangles: 24 indices give 8 triangles starting at index 0.
    material->SetRange(0, static_cast<int>(indices.size() / 3));
    mesh->SetGeometry(0, std::move(vertices), std::move(indices));
    mesh->BuildBuffers(progress);
    Progress(progress);
    LogPrintf("Vertex %d, Index %d, (%8.3lf,%8.3lf,%8.3lf)-(%8.3lf,%8.3lf,%8.3lf), %.3lfKB / Complete!\n",
              mesh->nVertices, mesh->nIndices, mesh->vMin[0], mesh->vMin[1], mesh->vMin[2], mesh->vMax[0],
              mesh->vMax[1], mesh->vMax[2], mesh->GetMemorySize() / 1024.0);
    return model;
}
