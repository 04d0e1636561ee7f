// Vertex shaders of the model family: a shader is built from four fragments
// chosen by a mesh's options (how vertices are transformed, lit, given texture
// coordinates and fogged) and created on the engine's device.
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/object.h"

#include <vector>

// Vertex kinds.
constexpr int VTXMODE_STATIC = 0x1;
constexpr int VTXMODE_MORPH = 0x2;
constexpr int VTXMODE_SKIN = 0x4;
constexpr int VTXMODE_MORPH_SKIN = 0x8;
// Lighting modes.
constexpr int LIGHTMODE_NONE = 0x100;
constexpr int LIGHTMODE_VERTEX = 0x200;
constexpr int LIGHTMODE_DIFFUSE = 0x400;
constexpr int LIGHTMODE_LIGHTS = 0x800;
constexpr int LIGHTMODE_HEMISPHERE = 0x1000;
constexpr int LIGHTMODE_DEPTH = 0x2000;
// Texture modes (stage 0 coordinates, then stage 1).
constexpr int TEXMODE_TEXTURE = 0x10000;
constexpr int TEXMODE_TOON_TEXTURE = 0x20000;
constexpr int TEXMODE_STEALTH_TEXTURE = 0x40000;
constexpr int TEXMODE_REFLECTION_TEXTURE = 0x80000;
constexpr int TEXMODE_SHADOW_TEXTURE = 0x100000;
constexpr int TEXMODE_TEXTURE_TOON = 0x200000;
constexpr int TEXMODE_TEXTURE_STEALTH = 0x400000;
constexpr int TEXMODE_TEXTURE_REFLECTION = 0x800000;
constexpr int TEXMODE_TEXTURE_SHADOW = 0x1000000;
constexpr int TEXMODE_TOON_REFLECTION = 0x2000000;
constexpr int TEXMODE_REFLECTION_TOON = 0x4000000;
// Fog modes.
constexpr int FOGMODE_NONE = 0x10000000;
constexpr int FOGMODE_LINEAR = 0x20000000;
constexpr int FOGMODE_RANGE = 0x40000000;

// The options a model keeps per mesh; the key is written by CVertexShader::Build.
struct ShaderOptions {
    int nVertexMode;
    int nLightMode;
    int nTextureMode;
    int nFogMode;
    int nShaderKey;
};

// Sizes of the text buffers a shader is put together in.
constexpr unsigned SHADER_FRAGMENT_SIZE = 4096;
constexpr unsigned SHADER_TEXT_SIZE = 65536;
constexpr DWORD SHADER_NONE = 0xFFFFFFFF;

class CShader : public CZelkObject {
public:
    CShader(IDirect3DDevice8* device, int softwareVertexProcessing);
    ~CShader() override;
    virtual DWORD GetHandle();
    // The assembled program tokens, or null before a successful assembly.
    virtual const std::vector<DWORD>* GetCode();

    DWORD dwHandle = SHADER_NONE;
    std::vector<DWORD>* pCode = nullptr;

protected:
    IDirect3DDevice8* pDevice;
    int bSoftware;
};

class CVertexShader : public CShader {
public:
    using CShader::CShader;
    virtual bool CreateFromFile(const char* path, const DWORD* declaration);
    virtual bool CreateFromText(const char* text, const DWORD* declaration);
    virtual bool Build(ShaderOptions* options);
    virtual const DWORD* GetDeclaration(const ShaderOptions* options);
    virtual void Reserved(int, int) {}
    virtual unsigned GetVertexFragment(char* buffer, unsigned size, const ShaderOptions* options);
    virtual unsigned GetLightingFragment(char* buffer, unsigned size, const ShaderOptions* options);
    virtual unsigned GetTextureFragment(char* buffer, unsigned size, const ShaderOptions* options);
    virtual unsigned GetFogFragment(char* buffer, unsigned size, const ShaderOptions* options);

private:
    bool CreateFromCode(std::vector<DWORD> code, const DWORD* declaration);
};

// A new shader (no handle, no code) linked into the vertex-shader family. The
// device is the engine's; `softwareVertexProcessing` is its processing flag.
CVertexShader* CreateShader(IDirect3DDevice8* device, int softwareVertexProcessing);

// The key of a set of options: the OR of the four modes.
int ShaderKey(const ShaderOptions& options);
