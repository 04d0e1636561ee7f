/*
 * Builds the model vertex shaders from four program-text fragments chosen by the vertex, lighting,
 * texture and fog modes in ShaderOptions. Build concatenates them, assembles the text with
 * d3d8vs::Assemble, and creates it on the device with the stream declaration for the vertex mode.
 * The Get*Fragment methods copy each fragment into a fixed-size buffer, and assembled code is
 * cached by its text across all shaders. The fragments share registers, so the vertex fragment
 * comes first: the others read the r0, r1 and r2 it leaves.
 */
#include "engine/model/vertex_shader.h"

#include "d3d8/vertex_program.h"
#include "engine/core/engine.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Program statements over the shader registers (see d3d8/vertex_program.h).
// r0 ends as the model-space position, r2 as the model-space normal and r1 as
// the clip-space position.

// Push-out along the normal by c12.y (w by c12.w), then projection by c20-c23.
constexpr const char* kPushAndProject =
    "    r0.xyz = r0.xyz + r2.xyz * c[12].y;\n"
    "    r0.w = r0.w + r2.w * c[12].w;\n"
    "    r1 = vec4(dot(r0, c[20]), dot(r0, c[21]), dot(r0, c[22]), dot(r0, c[23]));\n"
    "    oPos = r1;\n";

// Skinning of position r3 and normal r4: three bones whose register offsets
// come from the colour-encoded indices in v5 (z, y, x) times c0.w, weighted by
// v4.x, v4.y, v4.z.
constexpr const char* kSkin =
    "    r0 = vec4(0.0);\n"
    "    r2 = vec4(0.0);\n"
    "    {\n"
    "        vec3 index = v5.zyx * c[0].w;\n"
    "        vec3 weight = v4.xyz;\n"
    "        for (int k = 0; k < 3; ++k) {\n"
    "            int a0 = clamp(26 + int(index[k]), 0, 93);\n"
    "            r0.xyz += weight[k] * vec3(dot(r3, c[a0]), dot(r3, c[a0 + 1]), dot(r3, c[a0 + 2]));\n"
    "            r2.xyz += weight[k] * vec3(dot(r4.xyz, c[a0].xyz), dot(r4.xyz, c[a0 + 1].xyz),\n"
    "                                       dot(r4.xyz, c[a0 + 2].xyz));\n"
    "        }\n"
    "    }\n"
    "    r0.w = 1.0;\n"
    "    r2.w = 1.0;\n";

// An unknown vertex mode gives an empty string. GetDeclaration returns null for the same mode, so
// Build fails before assembling.
std::string VertexFragment(int kind) {
    std::string s = "vs.1.1\n";
    switch (kind) {
    case VTXMODE_STATIC:
        s += "    r2 = v1;\n"
             "    r0 = v0;\n";
        break;
    case VTXMODE_MORPH:
        // Morph blends v0/v1 toward v2/v3 by c12.z: 0 gives the base and 1 the target.
        s += "    r0 = v0 + (v2 - v0) * c[12].z;\n"
             "    r2 = v1 + (v3 - v1) * c[12].z;\n";
        break;
    case VTXMODE_SKIN:
        s += "    r3 = v0;\n"
             "    r4 = v1;\n";
        s += kSkin;
        break;
    case VTXMODE_MORPH_SKIN:
        s += "    r3 = v0 + (v2 - v0) * c[12].z;\n"
             "    r4 = v1 + (v3 - v1) * c[12].z;\n";
        s += kSkin;
        break;
    default:
        return {};
    }
    return s + kPushAndProject;
}

std::string LightingFragment(int mode) {
    switch (mode) {
    case LIGHTMODE_NONE:
        // With c0.z at 1, unlit meshes come out white.
        return "    oD0 = c[0].zzzz;\n";
    case LIGHTMODE_VERTEX:
        return "    oD0 = v6;\n";
    case LIGHTMODE_DIFFUSE:
        return "    oD0 = c[11];\n";
    case LIGHTMODE_LIGHTS:
        // The four lights are summed, each with ambient added, then multiplied by the material
        // diffuse and capped at 1. Alpha is c11.w.
        return "    r5 = vec4(0.0, 0.0, 0.0, 1.0);\n"
               "    for (int i = 0; i < 4; ++i)\n"
               "        r5.rgb += (dot(r2.xyz, c[3 + i].xyz) + c[2].w) * c[7 + i].rgb;\n"
               "    oD0 = min(r5 * c[11], vec4(1.0));\n";
    case LIGHTMODE_HEMISPHERE:
        return "    r5.rgb = (dot(r2.xyz, c[3].xyz) + c[2].w) * c[7].rgb;\n"
               "    r6.x = dot(r2.xyz, c[4].xyz) * 0.5 + 0.5;\n"
               "    r6.rgb = c[8].rgb + (c[7].rgb - c[8].rgb) * r6.x;\n"
               "    oD0 = vec4(min(r5.rgb * r6.rgb, vec3(1.0)), 1.0) * c[11];\n";
    case LIGHTMODE_DEPTH:
        // The colour is clip depth z/w as grey.
        return "    oD0 = vec4(vec3(r1.z / r1.w), 1.0);\n";
    default:
        return {};
    }
}

enum class Coordinates { Texture, Toon, Stealth, Reflection, Shadow };

// out names the output register, and every kind writes only its xy.
std::string CoordinateFragment(Coordinates kind, const char* out) {
    std::string o = out;
    switch (kind) {
    case Coordinates::Texture:
        return "    " + o + ".xy = v7.xy + c[1].xy;\n";
    case Coordinates::Toon:
        // The lighting term of light 0 folded into 0..1: a lookup into a ramp.
        return "    " + o + ".xy = vec2((dot(r2.xyz, c[3].xyz) + c[0].z) * c[0].x);\n";
    case Coordinates::Reflection:
        // Reflects the eye vector about the transformed normal, then maps r.xy from -1..1 into
        // 0..1 through c0.xy, with y flipped.
        return "    {\n"
               "        vec4 p = vec4(dot(r0, c[16]), dot(r0, c[17]), dot(r0, c[18]), dot(r0, c[19]));\n"
               "        vec3 n = vec3(dot(r2.xyz, c[16].xyz), dot(r2.xyz, c[17].xyz), dot(r2.xyz, "
               "c[18].xyz));\n"
               "        vec3 e = normalize(c[2].xyz - p.xyz);\n"
               "        vec3 r = 2.0 * dot(n, e) * n - e;\n"
               "        " +
               o +
               ".xy = r.xy * c[0].xy + 0.5;\n"
               "    }\n";
    case Coordinates::Stealth:
        // Maps the clip-space position in r1 to 0..1 screen coordinates, shifted by two
        // transformed normal components times c12.x.
        return "    " + o +
               ".xy = r1.xy / r1.w * c[0].xy + 0.5 +\n"
               "             vec2(dot(r2.xyz, c[16].xyz), dot(r2.xyz, c[17].xyz)) * c[12].x;\n";
    case Coordinates::Shadow:
        return "    {\n"
               "        vec4 q = vec4(dot(r0, c[16]), dot(r0, c[17]), dot(r0, c[18]), dot(r0, c[19]));\n"
               "        " +
               o +
               ".xy = q.xy / q.w * c[0].xy + 0.5;\n"
               "    }\n";
    }
    return {};
}

std::string TextureFragment(int mode) {
    using C = Coordinates;
    // The first kind goes to oT0 and the second to oT1, matching texture stages 0 and 1.
    auto two = [](C a, C b) { return CoordinateFragment(a, "oT0") + CoordinateFragment(b, "oT1"); };
    switch (mode) {
    case TEXMODE_TEXTURE:
        return CoordinateFragment(C::Texture, "oT0");
    case TEXMODE_TOON_TEXTURE:
        return two(C::Toon, C::Texture);
    case TEXMODE_STEALTH_TEXTURE:
        return two(C::Stealth, C::Texture);
    case TEXMODE_REFLECTION_TEXTURE:
        return two(C::Reflection, C::Texture);
    case TEXMODE_SHADOW_TEXTURE:
        return two(C::Shadow, C::Texture);
    case TEXMODE_TEXTURE_TOON:
        return two(C::Texture, C::Toon);
    case TEXMODE_TEXTURE_STEALTH:
        return two(C::Texture, C::Stealth);
    case TEXMODE_TEXTURE_REFLECTION:
        return two(C::Texture, C::Reflection);
    case TEXMODE_TEXTURE_SHADOW:
        return two(C::Texture, C::Shadow);
    case TEXMODE_TOON_REFLECTION:
        return two(C::Toon, C::Reflection);
    case TEXMODE_REFLECTION_TOON:
        return two(C::Reflection, C::Toon);
    default:
        return {};
    }
}

std::string FogFragment(int mode) {
    switch (mode) {
    case FOGMODE_NONE:
        return {};
    case FOGMODE_LINEAR:
        // Linear fog is the depth along c15 placed on the fog line in c1.zw.
        return "    oFog.x = dot(r0, c[15]) * c[1].z + c[1].w;\n";
    case FOGMODE_RANGE:
        // Range fog takes the length of the vector formed from c13..c15.
        return "    oFog.x = length(vec3(dot(r0, c[13]), dot(r0, c[14]), dot(r0, c[15]))) * c[1].z + "
               "c[1].w;\n";
    default:
        return {};
    }
}

// Clears the caller's buffer and copies the fragment, cut to size - 1 bytes.
unsigned CopyFragment(const std::string& text, char* buffer, unsigned size) {
    // The buffer is zero-filled first, so the result always ends in a NUL. With size 8 and a
    // 20-character fragment, 7 bytes are copied.
    if (!buffer || size == 0) return 0;
    std::memset(buffer, 0, size);
    unsigned n = static_cast<unsigned>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    return n;
}

// Each declaration binds stream 0 in order, so the vertex bytes follow that order. FLOAT3 takes 12
// bytes, D3DCOLOR 4 and FLOAT2 8, so a static vertex is 36 bytes.
constexpr DWORD kStaticDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(1, D3DVSDT_FLOAT3),
    D3DVSD_REG(6, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};
// 60 bytes: base and target position and normal, colour and texture coordinates.
constexpr DWORD kMorphDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(1, D3DVSDT_FLOAT3),
    D3DVSD_REG(2, D3DVSDT_FLOAT3),
    D3DVSD_REG(3, D3DVSDT_FLOAT3),
    D3DVSD_REG(6, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};
// 52 bytes, with v4 holding the weights and v5 the bone indices as a colour.
constexpr DWORD kSkinDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(1, D3DVSDT_FLOAT3),
    D3DVSD_REG(4, D3DVSDT_FLOAT3),
    D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(6, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};
// 76 bytes: morph targets together with skin weights and indices.
constexpr DWORD kMorphSkinDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(1, D3DVSDT_FLOAT3),
    D3DVSD_REG(2, D3DVSDT_FLOAT3),
    D3DVSD_REG(3, D3DVSDT_FLOAT3),
    D3DVSD_REG(4, D3DVSDT_FLOAT3),
    D3DVSD_REG(5, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(6, D3DVSDT_D3DCOLOR),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};

} // namespace

CShader::CShader(IDirect3DDevice8* device, int softwareVertexProcessing)
    : pDevice(device), bSoftware(softwareVertexProcessing) {}

// The device shader is deleted only if one was created and a device is known.
CShader::~CShader() {
    if (dwHandle != SHADER_NONE && pDevice) pDevice->DeleteVertexShader(dwHandle);
    delete pCode;
}

DWORD CShader::GetHandle() {
    return dwHandle;
}

const std::vector<DWORD>* CShader::GetCode() {
    return pCode;
}

bool CVertexShader::CreateFromCode(std::vector<DWORD> code, const DWORD* declaration) {
    // The code is replaced before the device check, so GetCode returns it even when creation
    // fails.
    delete pCode;
    pCode = new std::vector<DWORD>(std::move(code));
    if (!pDevice) return false;
    DWORD handle = SHADER_NONE;
    HRESULT hr = pDevice->CreateVertexShader(declaration, pCode->data(), &handle,
                                             bSoftware ? D3DUSAGE_SOFTWAREPROCESSING : 0);
    // On failure the previous handle stays in place.
    if (FAILED(hr)) return false;
    // A shader built a second time gives its first device shader back.
    if (dwHandle != SHADER_NONE) pDevice->DeleteVertexShader(dwHandle);
    dwHandle = handle;
    return true;
}

bool CVertexShader::CreateFromFile(const char* path, const DWORD* declaration) {
    if (!path) return false;
    // The path is opened after EnterAppFolder, so a relative path resolves against the folder that
    // call selects.
    EnterAppFolder();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<DWORD> code;
    if (!d3d8vs::Assemble(text.data(), text.size(), &code, nullptr)) return false;
    return CreateFromCode(std::move(code), declaration);
}

bool CVertexShader::CreateFromText(const char* text, const DWORD* declaration) {
    if (!text) return false;
    std::vector<DWORD> code;
    if (!d3d8vs::Assemble(text, std::strlen(text), &code, nullptr)) return false;
    return CreateFromCode(std::move(code), declaration);
}

// Returns null for unknown modes, which Build treats as failure after computing the key.
const DWORD* CVertexShader::GetDeclaration(const ShaderOptions* options) {
    switch (options->nVertexMode) {
    case VTXMODE_STATIC:
        return kStaticDeclaration;
    case VTXMODE_MORPH:
        return kMorphDeclaration;
    case VTXMODE_SKIN:
        return kSkinDeclaration;
    case VTXMODE_MORPH_SKIN:
        return kMorphSkinDeclaration;
    default:
        return nullptr;
    }
}

unsigned CVertexShader::GetVertexFragment(char* buffer, unsigned size, const ShaderOptions* options) {
    return CopyFragment(VertexFragment(options->nVertexMode), buffer, size);
}

unsigned CVertexShader::GetLightingFragment(char* buffer, unsigned size, const ShaderOptions* options) {
    return CopyFragment(LightingFragment(options->nLightMode), buffer, size);
}

unsigned CVertexShader::GetTextureFragment(char* buffer, unsigned size, const ShaderOptions* options) {
    return CopyFragment(TextureFragment(options->nTextureMode), buffer, size);
}

unsigned CVertexShader::GetFogFragment(char* buffer, unsigned size, const ShaderOptions* options) {
    return CopyFragment(FogFragment(options->nFogMode), buffer, size);
}

namespace {

// The programs Build assembles, by their text: the few that the options make
// are built again for every mesh. Entries are never changed or dropped once
// made, so what is returned stays valid.
const std::vector<DWORD>* AssembledProgram(std::string_view text) {
    static std::mutex lock;
    static std::map<std::string, std::vector<DWORD>, std::less<>> programs;
    // The lock lets shaders built on different threads share one assembled program for each
    // distinct text.
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = programs.find(text); it != programs.end()) return &it->second;
    std::vector<DWORD> code;
    if (!d3d8vs::Assemble(text.data(), text.size(), &code, nullptr)) return nullptr;
    return &programs.emplace(std::string(text), std::move(code)).first->second;
}

} // namespace

bool CVertexShader::Build(ShaderOptions* options) {
    const DWORD* declaration = GetDeclaration(options);
    // Reused from one build to the next, without asking for memory again.
    thread_local std::string text;
    text.clear();
    char fragment[SHADER_FRAGMENT_SIZE];
    using Getter = unsigned (CVertexShader::*)(char*, unsigned, const ShaderOptions*);
    // Order matters: the vertex fragment first, since the later ones read the registers it writes.
    for (Getter get : {&CVertexShader::GetVertexFragment, &CVertexShader::GetLightingFragment,
                       &CVertexShader::GetTextureFragment, &CVertexShader::GetFogFragment}) {
        unsigned n = (this->*get)(fragment, sizeof fragment, options);
        // A fragment that would reach SHADER_TEXT_SIZE is dropped whole rather than cut, and later
        // fragments can still fit.
        if (text.size() + n < SHADER_TEXT_SIZE) text.append(fragment, n);
    }
    // The key is set even when the build fails below.
    options->nShaderKey = ShaderKey(*options);
    if (!declaration) return false;
    const std::vector<DWORD>* code = AssembledProgram(std::string_view(text.c_str()));
    if (!code) return false;
    // CreateFromCode takes its vector by value, so the cached program is copied and the cache
    // entry stays unchanged.
    return CreateFromCode(*code, declaration);
}

int ShaderKey(const ShaderOptions& options) {
    return options.nVertexMode | options.nLightMode | options.nTextureMode | options.nFogMode;
}

CVertexShader* CreateShader(IDirect3DDevice8* device, int softwareVertexProcessing) {
    auto* shader = new CVertexShader(device, softwareVertexProcessing);
    // Each new shader goes onto the vertex shader family list as well as back to the caller.
    GetFamilyList(FAMILY_VERTEX_SHADER).PushBack(shader);
    return shader;
}
