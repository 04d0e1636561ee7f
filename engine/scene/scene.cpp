#include "engine/scene/scene.h"

#include "d3d8/vertex_program.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"

#include <cstring>

namespace {

DWORD g_dwSceneShader = 0xFFFFFFFF;

constexpr DWORD kDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(1, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(2, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};

// oPos = v0 × c0-c3, oD0 = v1 × c4, oT0 = v2.
constexpr const char kProgram[] =
    "vs.1.1\n"
    "    oPos = vec4(dot(v0, c[0]), dot(v0, c[1]), dot(v0, c[2]), dot(v0, c[3]));\n"
    "    oD0 = v1 * c[4];\n"
    "    oT0 = v2;\n";

void SceneFamilyStart() {
    g_dwSceneShader = 0xFFFFFFFF;
    IDirect3DDevice8* device = GetDevice();
    std::vector<DWORD> code;
    // Failures leave the handle at -1; the step itself always succeeds.
    if (!device || !d3d8vs::Assemble(kProgram, sizeof kProgram - 1, &code, nullptr)) return;
    DWORD handle = 0xFFFFFFFF;
    if (SUCCEEDED(device->CreateVertexShader(kDeclaration, code.data(), &handle,
                                             IsSoftwareVertexProcessing() ? D3DUSAGE_SOFTWAREPROCESSING : 0)))
        g_dwSceneShader = handle;
}

void SceneFamilyStop() {
    if (g_dwSceneShader != 0xFFFFFFFF && GetDevice()) GetDevice()->DeleteVertexShader(g_dwSceneShader);
    g_dwSceneShader = 0xFFFFFFFF;
}

} // namespace

CSceneItem::~CSceneItem() {
    ReleaseBuffers();
}

void CSceneItem::ReleaseBuffers() {
    if (pVB) pVB->Release();
    if (pIB) pIB->Release();
    pVB = nullptr;
    pIB = nullptr;
}

void CSceneItem::RestoreBuffers() {
    ReleaseBuffers();
    IDirect3DDevice8* device = GetDevice();
    if (!device) return;
    D3DPOOL pool = IsSoftwareVertexProcessing() ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT;
    size_t vbytes = static_cast<size_t>(nVertexCount) * static_cast<size_t>(nVertexSize);
    size_t ibytes = static_cast<size_t>(nIndexCount) * 2;
    if (vbytes > 0 &&
        FAILED(device->CreateVertexBuffer(static_cast<UINT>(vbytes), D3DUSAGE_WRITEONLY, 0, pool, &pVB)))
        pVB = nullptr;
    if (ibytes > 0 && FAILED(device->CreateIndexBuffer(static_cast<UINT>(ibytes), D3DUSAGE_WRITEONLY,
                                                       D3DFMT_INDEX16, pool, &pIB)))
        pIB = nullptr;
    BYTE* p = nullptr;
    // Never copy more than the copies hold.
    if (pVB && vertices.size() >= vbytes && SUCCEEDED(pVB->Lock(0, 0, &p, 0))) {
        std::memcpy(p, vertices.data(), vbytes);
        pVB->Unlock();
    }
    if (pIB && indices.size() * 2 >= ibytes && SUCCEEDED(pIB->Lock(0, 0, &p, 0))) {
        std::memcpy(p, indices.data(), ibytes);
        pIB->Unlock();
    }
}

void OnLostScene(CZelkObject* scene) {
    for (CZelkObject* o = static_cast<CScene*>(scene)->items.GetHead(); o; o = o->pNext)
        static_cast<CSceneItem*>(o)->ReleaseBuffers();
}

void OnResetScene(CZelkObject* scene) {
    for (CZelkObject* o = static_cast<CScene*>(scene)->items.GetHead(); o; o = o->pNext)
        static_cast<CSceneItem*>(o)->RestoreBuffers();
}

void RegisterSceneFamily() {
    ZelkFamilyHooks hooks;
    hooks.pfnInitialize = SceneFamilyStart;
    hooks.pfnDestroy = SceneFamilyStop;
    hooks.pfnOnLostDevice = OnLostScene;
    hooks.pfnOnResetDevice = OnResetScene;
    SetFamilyHooks(FAMILY_SCENE, hooks);
}

void InitSceneFamily() {
    RegisterSceneFamily();
    InitializeFamily(FAMILY_SCENE);
}

void DestroySceneFamily() {
    DestroyFamily(FAMILY_SCENE);
}

DWORD GetSceneShader() {
    return g_dwSceneShader;
}

const DWORD* GetSceneShaderDeclaration() {
    return kDeclaration;
}

const char* GetSceneShaderText() {
    return kProgram;
}
