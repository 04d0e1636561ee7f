// The render-state layer over the device: cached render states, texture-stage
// states and bound textures (redundant calls cost a compare, and recovery
// replays them), blend kinds and fill modes, fog, the viewport, the frame,
// four light slots for the model shaders, and untextured 2D fills.
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/matrix.h"

class CTexture;
class CShader;
class CSurface;

enum BlendKind {
    BLEND_NONE = 0,
    BLEND_NORMAL = 1,
    BLEND_ADD = 2,
    BLEND_SUB = 3,
    BLEND_MUL = 4,
    BLEND_ONEONE = 5,
    BLEND_BRIGHT = 6,
    BLEND_REVERSE = 7,
};

enum FillMode {
    FILL_POINT = 0,
    FILL_WIREFRAME = 1,
    FILL_FLAT = 2,
    FILL_GOURAUD = 3,
};

// One light slot, laid out as the device's light record (the model shaders
// read them; nothing hands them to fixed-function lighting).
struct LightSlot {
    DWORD Type; // 3: directional
    D3DCOLORVALUE Diffuse, Specular, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

constexpr int RENDER_STATE_CACHE_SIZE = 256;
constexpr int TEXTURE_STAGE_CACHE_STAGES = 4;

IDirect3DDevice8* GetDevice();
int BeginRender();
HRESULT EndRender();
void ClearScreen(D3DCOLOR colour);
void ClearDepthBuffer(float z);
void PresentFrame();
int IsCurrentObject(DWORD id);
void SetViewportRect(const RECT* r);
void GetViewportRect(RECT* out);
int GetBackBufferSurface(IDirect3DSurface8** out);
int LockBackBuffer(void** bits, int* pitch);
int UnlockBackBuffer();

void SetRenderStateCached(D3DRENDERSTATETYPE state, DWORD value);
void SetTextureStageStateCached(int stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
int SetTextureCached(CTexture* texture, int stage);
// Sets a fixed-function vertex format on the device. Every vertex format or
// shader change goes through here so the current-object marker is dropped:
// a model drawn after any 2D draw then sets its shader up again.
HRESULT SetVertexFormat(DWORD fvf);
// Sets a vertex shader object's program (its handle) on the device, or no
// shader (0) for null. 1 when the device took it, else 0. The current-object
// marker is the caller's: the model renderer asks it before setting a shader.
int SetVertexShaderObject(CShader* shader);
void SetDepthStencilRecord(CSurface* surface);
CSurface* GetDepthStencilRecord();
void SetBlendKind(int kind);
void SetFillMode(int mode);
void SetFog(float start, float end, D3DCOLOR colour);
float GetFogStart();
float GetFogEnd();
void SetTexelInset(float inset);
float GetTexelInset();
float GetPixelOffset();

// Cache contents (−1 = unknown), for recovery and tests.
DWORD GetCachedRenderState(int state);
DWORD GetCachedTextureStageState(int stage, int type);
CTexture* GetCachedTexture(int stage);
// Forgets the bound textures (after a reset), or one texture wherever it is
// bound (a texture being destroyed or losing its device texture).
void ForgetCachedTextures();
void ForgetCachedTexture(const CTexture* texture);

// Device start-up defaults; fills both caches with −1 first.
void InitRenderStates();
// Writes every known cached state straight to the device (after a reset).
void ReplayCachedStates();

int EnableLight(int index, int bEnable);
int IsLightEnabled(int index);
void SetLightAmbient(float level);
void GetLightAmbient(float* out);
void SetLightDiffuse(int index, float r, float g, float b);
void GetLightDiffuse(int index, float* r, float* g, float* b);
void SetLightDirection(int index, CVector3* v);
void GetLightDirection(int index, CVector3* out);
void GetLightPosition(int index, CVector3* out);
const LightSlot* GetLightSlot(int index);

void BeginFill2D(int kind);
int FillRect2D(const RECT* r, D3DCOLOR colour);
void EndFill2D();

// The device the layer talks to (set by the device start-up and release).
void SetRenderDevice(IDirect3DDevice8* device);
void ResetRenderState();
