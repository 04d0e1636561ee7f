#include "engine/graphics/render.h"

#include "engine/core/engine.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/model/vertex_shader.h"
#include "engine/texture/texture.h"

#include <cstring>

namespace {

constexpr DWORD kUnknown = 0xFFFFFFFFu;
constexpr DWORD kFillFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct FillVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

struct RenderState {
    IDirect3DDevice8* pDevice = nullptr;
    DWORD renderStates[RENDER_STATE_CACHE_SIZE];
    DWORD stageStates[TEXTURE_STAGE_CACHE_STAGES * 256];
    CTexture* textures[TEXTURE_STAGE_CACHE_STAGES] = {};
    CSurface* pDepthStencil = nullptr;
    D3DVIEWPORT8 viewport{0, 0, 0, 0, 0.0f, 1.0f};
    float fFogStart = 0, fFogEnd = 0;
    DWORD dwCurrentObject = 0;
    float fTexelInset = 0.5f;
    LightSlot lights[4]{};
    int lightEnabled[4] = {};
    float fAmbient = 0;
    int nFillKind = BLEND_NONE;
    // Device back-buffer lock of LockBackBuffer.
    IDirect3DSurface8* pLockedBackBuffer = nullptr;
    int nLockResult = 0;
    void* pLockedBits = nullptr;
    int nLockedPitch = 0;

    RenderState() {
        std::memset(renderStates, 0xFF, sizeof renderStates);
        std::memset(stageStates, 0xFF, sizeof stageStates);
    }
};

RenderState r;

// The quad that inverts the render target when drawn with BLEND_REVERSE:
// white over the whole screen gives (1 − destination).
void DrawInvertingQuad() {
    int w = 640, h = 480;
    GetScreenSize(&w, &h);
    if (w <= 0 || h <= 0) w = 640, h = 480;
    const float l = -0.5f, t = -0.5f, rr = static_cast<float>(w) - 0.5f, b = static_cast<float>(h) - 0.5f;
    const FillVertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFF},
                                {rr, t, 0, 1, 0xFFFFFFFF},
                                {rr, b, 0, 1, 0xFFFFFFFF},
                                {l, b, 0, 1, 0xFFFFFFFF}};
    // A textured drawer may sit inside the bracket: the quad needs the fill's
    // own format and no texture whoever drew last.
    for (int s = 0; s < TEXTURE_STAGE_CACHE_STAGES; ++s)
        SetTextureCached(nullptr, s);
    SetVertexFormat(kFillFvf);
    if (r.pDevice) r.pDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(FillVertex));
    AddPolygonCount(2);
}

} // namespace

void SetRenderDevice(IDirect3DDevice8* device) {
    r.pDevice = device;
}

void ResetRenderState() {
    r = RenderState{};
}

IDirect3DDevice8* GetDevice() {
    return r.pDevice;
}

int BeginRender() {
    r.dwCurrentObject = 0;
    return r.pDevice && SUCCEEDED(r.pDevice->BeginScene()) ? 1 : 0;
}

HRESULT EndRender() {
    return r.pDevice ? r.pDevice->EndScene() : D3DERR_INVALIDCALL;
}

void ClearScreen(D3DCOLOR colour) {
    if (r.pDevice) r.pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 0.0f, 0);
}

void ClearDepthBuffer(float z) {
    if (r.pDevice) r.pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0);
}

void PresentFrame() {
    if (r.pDevice) {
        HRESULT hr = r.pDevice->Present(nullptr, nullptr, GetWindowHandle(), nullptr);
        if (hr == D3DERR_DEVICELOST) RestoreDevice(0);
    }
    AddFrameCount(1);
}

int IsCurrentObject(DWORD id) {
    if (id == r.dwCurrentObject) return 1;
    r.dwCurrentObject = id;
    return 0;
}

void SetViewportRect(const RECT* rc) {
    if (!rc) return;
    r.viewport.X = static_cast<DWORD>(rc->left);
    r.viewport.Y = static_cast<DWORD>(rc->top);
    r.viewport.Width = static_cast<DWORD>(rc->right - rc->left);
    r.viewport.Height = static_cast<DWORD>(rc->bottom - rc->top);
    if (r.pDevice) r.pDevice->SetViewport(&r.viewport);
}

void GetViewportRect(RECT* out) {
    if (!out) return;
    out->left = static_cast<LONG>(r.viewport.X);
    out->top = static_cast<LONG>(r.viewport.Y);
    out->right = static_cast<LONG>(r.viewport.X + r.viewport.Width);
    out->bottom = static_cast<LONG>(r.viewport.Y + r.viewport.Height);
}

int GetBackBufferSurface(IDirect3DSurface8** out) {
    if (!out || !r.pDevice) return 0;
    return SUCCEEDED(r.pDevice->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, out)) ? 1 : 0;
}

int LockBackBuffer(void** bits, int* pitch) {
    if (!r.pLockedBackBuffer) {
        r.nLockResult = 0;
        if (GetBackBufferSurface(&r.pLockedBackBuffer)) {
            D3DLOCKED_RECT lr{};
            if (SUCCEEDED(r.pLockedBackBuffer->LockRect(&lr, nullptr, 0))) {
                r.nLockResult = 1;
                r.pLockedBits = lr.pBits;
                r.nLockedPitch = lr.Pitch;
            } else {
                r.pLockedBackBuffer->Release();
                r.pLockedBackBuffer = nullptr;
            }
        }
    }
    if (bits) *bits = r.pLockedBits;
    if (pitch) *pitch = r.nLockedPitch;
    return r.nLockResult;
}

int UnlockBackBuffer() {
    if (!r.pLockedBackBuffer) return 0;
    HRESULT hr = r.pLockedBackBuffer->UnlockRect();
    r.pLockedBackBuffer->Release();
    r.pLockedBackBuffer = nullptr;
    r.pLockedBits = nullptr;
    r.nLockResult = 0;
    return SUCCEEDED(hr) ? 1 : 0;
}

void SetRenderStateCached(D3DRENDERSTATETYPE state, DWORD value) {
    int i = static_cast<int>(state);
    if (i < 0 || i >= RENDER_STATE_CACHE_SIZE || r.renderStates[i] == value) return;
    r.renderStates[i] = value;
    if (r.pDevice) r.pDevice->SetRenderState(state, value);
}

void SetTextureStageStateCached(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    int t = static_cast<int>(type);
    if (stage < 0 || stage >= TEXTURE_STAGE_CACHE_STAGES || t < 0 || t >= 256) return;
    DWORD& slot = r.stageStates[stage * 256 + t];
    if (slot == value) return;
    slot = value;
    if (r.pDevice) r.pDevice->SetTextureStageState(static_cast<DWORD>(stage), type, value);
}

int SetTextureCached(CTexture* texture, int stage) {
    if (stage < 0 || stage >= TEXTURE_STAGE_CACHE_STAGES) return 0;
    if (r.textures[stage] == texture) return 0;
    r.textures[stage] = texture;
    HRESULT hr = D3D_OK;
    if (r.pDevice)
        hr = r.pDevice->SetTexture(static_cast<DWORD>(stage), texture ? texture->GetD3DTexture() : nullptr);
    return SUCCEEDED(hr) ? 1 : 0;
}

HRESULT SetVertexFormat(DWORD fvf) {
    r.dwCurrentObject = 0;
    return r.pDevice ? r.pDevice->SetVertexShader(fvf) : D3DERR_INVALIDCALL;
}

int SetVertexShaderObject(CShader* shader) {
    if (!r.pDevice) return 0;
    return SUCCEEDED(r.pDevice->SetVertexShader(shader ? shader->GetHandle() : 0)) ? 1 : 0;
}

void SetDepthStencilRecord(CSurface* surface) {
    r.pDepthStencil = surface;
}

CSurface* GetDepthStencilRecord() {
    return r.pDepthStencil;
}

void SetBlendKind(int kind) {
    static const DWORD kFactors[8][2] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO},      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE},  {0, 0},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR}, {D3DBLEND_ONE, D3DBLEND_ONE},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ONE}, {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO}};
    if (kind < 0 || kind > 7 || kind == BLEND_SUB) return;
    SetRenderStateCached(D3DRS_SRCBLEND, kFactors[kind][0]);
    SetRenderStateCached(D3DRS_DESTBLEND, kFactors[kind][1]);
}

void SetFillMode(int mode) {
    static const DWORD kModes[4][2] = {{D3DFILL_POINT, D3DSHADE_GOURAUD},
                                       {D3DFILL_WIREFRAME, D3DSHADE_GOURAUD},
                                       {D3DFILL_SOLID, D3DSHADE_FLAT},
                                       {D3DFILL_SOLID, D3DSHADE_GOURAUD}};
    if (mode < 0 || mode > 3) return;
    SetRenderStateCached(D3DRS_FILLMODE, kModes[mode][0]);
    SetRenderStateCached(D3DRS_SHADEMODE, kModes[mode][1]);
}

void SetFog(float start, float end, D3DCOLOR colour) {
    SetRenderStateCached(D3DRS_FOGCOLOR, colour & 0xFFFFFF);
    float zero = 0.0f, one = 1.0f;
    DWORD bits0, bits1;
    std::memcpy(&bits0, &zero, 4);
    std::memcpy(&bits1, &one, 4);
    if (r.pDevice) {
        r.pDevice->SetRenderState(D3DRS_FOGSTART, bits0);
        r.pDevice->SetRenderState(D3DRS_FOGEND, bits1);
    }
    r.fFogStart = start;
    r.fFogEnd = end;
}

float GetFogStart() {
    return r.fFogStart;
}
float GetFogEnd() {
    return r.fFogEnd;
}
void SetTexelInset(float inset) {
    r.fTexelInset = inset;
}
float GetTexelInset() {
    return r.fTexelInset;
}
float GetPixelOffset() {
    return -0.5f;
}

DWORD GetCachedRenderState(int state) {
    return state >= 0 && state < RENDER_STATE_CACHE_SIZE ? r.renderStates[state] : kUnknown;
}

DWORD GetCachedTextureStageState(int stage, int type) {
    if (stage < 0 || stage >= TEXTURE_STAGE_CACHE_STAGES || type < 0 || type >= 256) return kUnknown;
    return r.stageStates[stage * 256 + type];
}

CTexture* GetCachedTexture(int stage) {
    return stage >= 0 && stage < TEXTURE_STAGE_CACHE_STAGES ? r.textures[stage] : nullptr;
}

void ForgetCachedTextures() {
    for (auto& t : r.textures)
        t = nullptr;
}

void ForgetCachedTexture(const CTexture* texture) {
    if (!texture) return;
    for (int i = 0; i < TEXTURE_STAGE_CACHE_STAGES; ++i)
        if (r.textures[i] == texture) {
            r.textures[i] = nullptr;
            // Unbind too, so the device does not keep the released texture
            // alive; the next SetTextureCached binds whatever comes.
            if (r.pDevice) r.pDevice->SetTexture(static_cast<DWORD>(i), nullptr);
        }
}

void InitRenderStates() {
    ForgetCachedTextures();
    std::memset(r.renderStates, 0xFF, sizeof r.renderStates);
    std::memset(r.stageStates, 0xFF, sizeof r.stageStates);
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    RECT vp{0, 0, w, h};
    r.viewport.MinZ = 0.0f;
    r.viewport.MaxZ = 1.0f;
    SetViewportRect(&vp);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetRenderStateCached(D3DRS_ZENABLE, 0);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, 0);
    SetRenderStateCached(D3DRS_DITHERENABLE, 0);
    SetRenderStateCached(D3DRS_LIGHTING, 0);
    SetRenderStateCached(D3DRS_FOGENABLE, 0);
    SetRenderStateCached(D3DRS_SPECULARENABLE, 0);
    SetRenderStateCached(D3DRS_COLORVERTEX, 0);
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    SetFillMode(FILL_GOURAUD);
    SetBlendKind(BLEND_NONE);
    for (int s = 0; s < 4; ++s) {
        if (r.pDevice) r.pDevice->SetTexture(static_cast<DWORD>(s), nullptr);
        DWORD op = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        SetTextureStageStateCached(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        SetTextureStageStateCached(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        SetTextureStageStateCached(s, D3DTSS_MAGFILTER, D3DTEXF_NONE);
        SetTextureStageStateCached(s, D3DTSS_MINFILTER, D3DTEXF_NONE);
        SetTextureStageStateCached(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
        SetTextureStageStateCached(s, D3DTSS_COLOROP, op);
        SetTextureStageStateCached(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        SetTextureStageStateCached(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
        SetTextureStageStateCached(s, D3DTSS_ALPHAOP, op);
        SetTextureStageStateCached(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        SetTextureStageStateCached(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        SetTextureStageStateCached(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        SetTextureStageStateCached(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        SetTextureStageStateCached(s, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    }
    r.fTexelInset = 0.5f;
}

void ReplayCachedStates() {
    if (!r.pDevice) return;
    for (int i = 0; i < RENDER_STATE_CACHE_SIZE; ++i)
        if (r.renderStates[i] != kUnknown)
            r.pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(i), r.renderStates[i]);
    for (int t = 0; t < 256; ++t)
        for (int s = 0; s < TEXTURE_STAGE_CACHE_STAGES; ++s)
            if (r.stageStates[s * 256 + t] != kUnknown)
                r.pDevice->SetTextureStageState(static_cast<DWORD>(s),
                                                static_cast<D3DTEXTURESTAGESTATETYPE>(t),
                                                r.stageStates[s * 256 + t]);
}

int EnableLight(int index, int bEnable) {
    if (index < 0 || index > 3) return index;
    r.lights[index].Type = 3;
    r.lightEnabled[index] = bEnable;
    return index;
}

int IsLightEnabled(int index) {
    return index >= 0 && index <= 3 ? r.lightEnabled[index] : 0;
}

void SetLightAmbient(float level) {
    r.fAmbient = level;
}

void GetLightAmbient(float* out) {
    if (out) *out = r.fAmbient;
}

void SetLightDiffuse(int index, float red, float green, float blue) {
    if (index < 0 || index > 3) return;
    r.lights[index].Diffuse = D3DCOLORVALUE{red, green, blue, 1.0f};
}

void GetLightDiffuse(int index, float* red, float* green, float* blue) {
    if (index < 0 || index > 3) return;
    if (red) *red = r.lights[index].Diffuse.r;
    if (green) *green = r.lights[index].Diffuse.g;
    if (blue) *blue = r.lights[index].Diffuse.b;
}

void SetLightDirection(int index, CVector3* v) {
    if (index < 0 || index > 3 || !v) return;
    v->Normalize();
    r.lights[index].Direction = D3DVECTOR{v->x, v->y, v->z};
}

void GetLightDirection(int index, CVector3* out) {
    if (index < 0 || index > 3 || !out) return;
    out->Set(r.lights[index].Direction.x, r.lights[index].Direction.y, r.lights[index].Direction.z);
}

void GetLightPosition(int index, CVector3* out) {
    if (index < 0 || index > 3 || !out) return;
    out->Set(r.lights[index].Position.x, r.lights[index].Position.y, r.lights[index].Position.z);
}

const LightSlot* GetLightSlot(int index) {
    return index >= 0 && index <= 3 ? &r.lights[index] : nullptr;
}

void BeginFill2D(int kind) {
    r.nFillKind = kind;
    SetRenderStateCached(D3DRS_ZENABLE, 0);
    SetRenderStateCached(D3DRS_ZWRITEENABLE, 0);
    SetRenderStateCached(D3DRS_ALPHATESTENABLE, 0);
    SetRenderStateCached(D3DRS_LIGHTING, 0);
    SetRenderStateCached(D3DRS_FOGENABLE, 0);
    SetRenderStateCached(D3DRS_CULLMODE, D3DCULL_NONE);
    SetFillMode(FILL_GOURAUD);
    for (int s = 0; s < 4; ++s)
        SetTextureCached(nullptr, s);
    SetVertexFormat(kFillFvf);
    if (kind != BLEND_SUB) {
        SetBlendKind(kind);
        return;
    }
    SetBlendKind(BLEND_REVERSE);
    DrawInvertingQuad();
    SetBlendKind(BLEND_ADD);
}

int FillRect2D(const RECT* rc, D3DCOLOR colour) {
    if (!rc || !r.pDevice) return 0;
    const float l = static_cast<float>(rc->left) - 0.5f, t = static_cast<float>(rc->top) - 0.5f;
    const float rr = static_cast<float>(rc->right) - 0.5f, b = static_cast<float>(rc->bottom) - 0.5f;
    const FillVertex quad[4] = {
        {l, t, 0, 1, colour}, {rr, t, 0, 1, colour}, {rr, b, 0, 1, colour}, {l, b, 0, 1, colour}};
    HRESULT hr = r.pDevice->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(FillVertex));
    AddPolygonCount(2);
    return SUCCEEDED(hr) ? 1 : 0;
}

void EndFill2D() {
    if (r.nFillKind != BLEND_SUB) return;
    SetBlendKind(BLEND_REVERSE);
    DrawInvertingQuad();
}
