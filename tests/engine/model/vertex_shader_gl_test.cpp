// Generated vertex programs on the OpenGL device (Mesa under Xvfb): every
// combination of options compiles, and a few compute what their formulas say
// for a known vertex and known constants.
#include "engine/model/vertex_shader.h"
#include "tests/engine/model/shader_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Laid out to match the static declaration read by the shader: position, normal, diffuse colour
// and one texture pair, 12 + 12 + 4 + 8 = 36 bytes.
struct StaticVertex {
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR color;
    float u, v;
};
// Two poses of position and normal, then colour and one texture pair: 36 + 24 = 60 bytes, the
// stride of the morph declaration.
struct MorphVertex {
    float x, y, z, nx, ny, nz;
    float x2, y2, z2, nx2, ny2, nz2;
    D3DCOLOR color;
    float u, v;
};
// Three blend weights, then the bone indices packed into a D3DCOLOR, then colour and texture pair:
// 36 + 12 + 4 = 52 bytes.
struct SkinVertex {
    float x, y, z, nx, ny, nz;
    float w0, w1, w2;
    D3DCOLOR indices;
    D3DCOLOR color;
    float u, v;
};
// Draw passes sizeof(V) as the stride, so any padding here would make every vertex after the first
// be read from the wrong offset.
static_assert(sizeof(StaticVertex) == 36 && sizeof(MorphVertex) == 60 && sizeof(SkinVertex) == 52);

// Pulls one 8-bit channel out of an ARGB D3DCOLOR: shift 16 gives red, 8 green, 0 blue.
int Channel(D3DCOLOR c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// Expected 0..1 channel values against a pixel, within `tolerance` levels.
::testing::AssertionResult Near(D3DCOLOR pixel, float r, float g, float b, int tolerance = 2) {
    // Expected values are clamped to 0..1 before scaling, so an over-bright formula result
    // compares as 255; for example 0.25 becomes lround(63.75) = 64.
    int want[3] = {static_cast<int>(std::lround(std::clamp(r, 0.0f, 1.0f) * 255)),
                   static_cast<int>(std::lround(std::clamp(g, 0.0f, 1.0f) * 255)),
                   static_cast<int>(std::lround(std::clamp(b, 0.0f, 1.0f) * 255))};
    // Read in red, green, blue order to line up with want; alpha is never compared.
    int got[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};
    // The first channel outside the tolerance fails, and the message prints both whole triples so
    // the other channels are visible too.
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel " << got[0] << "," << got[1] << "," << got[2] << " expected " << want[0] << ","
                   << want[1] << "," << want[2];
    return ::testing::AssertionSuccess();
}

class VertexShaderGlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The last argument 0 keeps any value already set in the environment; SDL is started once
        // for the whole suite, not per test.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    // SDL stays up until the process ends: quitting it unloads the GL driver,
    // and the leak check at exit could no longer tell the driver's own
    // allocations from ours.

    void SetUp() override {
        // A hidden 640×480 window: the tests read (320, 240) for the centre and (160, 240) and
        // (480, 240) for the middles of the left and right halves.
        sdl = SDL_CreateWindow("shader test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(nullptr, sdl) << SDL_GetError();
        // The device takes the HWND__ as its window, and this is what ties it to the SDL window.
        window.sdl = sdl;
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(nullptr, d3d);
        D3DPRESENT_PARAMETERS pp = WindowedTestParams(&window);
        ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &pp, &device));
        // Culling is off so both triangles from Rect draw whatever their winding.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Emptied so shaders left registered by an earlier test are not mixed into this one;
        // TearDown's ReleaseAll frees whatever this test built.
        GetFamilyList(FAMILY_VERTEX_SHADER).Clear();
        // c20-c23: identity, so clip space is model space; c0 as the models set it.
        float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // Four rows from c20, so positions reach clip space unchanged and the tests can place
        // geometry directly in -1..1.
        device->SetVertexShaderConstant(20, rows, 4);
        float c0[4] = {0.5f, -0.5f, 1.0f, 765.01f};
        // The shaders read c0.z as 1 for plain white, so this must be set before any draw.
        device->SetVertexShaderConstant(0, c0, 1);
    }

    void TearDown() override {
        // Shaders are released before the device, whose Release must then return 0: any reference
        // the test leaves behind fails this check.
        GetFamilyList(FAMILY_VERTEX_SHADER).ReleaseAll();
        if (device) {
            EXPECT_EQ(0u, device->Release());
        }
        if (d3d) d3d->Release();
        if (sdl) SDL_DestroyWindow(sdl);
    }

    // Sets one four-float constant register and stops the test if the device refuses it.
    void Constant(DWORD reg, float x, float y, float z, float w) {
        float v[4] = {x, y, z, w};
        ASSERT_EQ(D3D_OK, device->SetVertexShaderConstant(reg, v, 1));
    }

    // The fifth option field is always 0 here; a failed build is only reported, and the caller
    // still owns the shader and must release it.
    CVertexShader* Shader(int vertex, int light, int texture, int fog) {
        ShaderOptions o{vertex, light, texture, fog, 0};
        CVertexShader* s = CreateShader(device, 0);
        EXPECT_TRUE(s->Build(&o));
        return s;
    }

    template <class V> void Draw(CVertexShader* shader, const std::vector<V>& vertices) {
        // Cleared to opaque black each time, so a pixel the geometry misses reads 0, 0, 0 and a
        // draw that covers nothing fails the white checks.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(D3D_OK, device->SetVertexShader(shader->GetHandle()));
        ASSERT_EQ(D3D_OK, device->BeginScene());
        // The triangle count is vertices.size() / 3; Rect always gives 6 vertices, so two
        // triangles.
        ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3),
                                                  vertices.data(), sizeof(V)));
        ASSERT_EQ(D3D_OK, device->EndScene());
    }

    // Copies one 32-bit pixel out of a 1×1 locked rectangle of the back buffer; if the back buffer
    // or the lock is not available it returns 0, which Near then reports as a black pixel.
    D3DCOLOR Pixel(int x, int y) {
        IDirect3DSurface8* back = nullptr;
        EXPECT_EQ(D3D_OK, device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
        D3DLOCKED_RECT lr{};
        D3DCOLOR c = 0;
        RECT r{x, y, x + 1, y + 1};
        if (back && SUCCEEDED(back->LockRect(&lr, &r, D3DLOCK_READONLY))) {
            std::memcpy(&c, lr.pBits, 4);
            back->UnlockRect();
        }
        if (back) back->Release();
        return c;
    }

    // Two triangles over the rectangle [x0, x1] × [y0, y1] of clip space.
    template <class V> static std::vector<V> Rect(V base, float x0, float y0, float x1, float y1) {
        std::vector<V> out;
        // Two triangles sharing the x0,y0 to x1,y1 diagonal; together they cover the rectangle
        // exactly once.
        float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
        for (auto& c : corners) {
            // Only x and y come from the corner; z, normal, colour and texture coordinates are
            // copied from base.
            V v = base;
            v.x = c[0];
            v.y = c[1];
            out.push_back(v);
        }
        return out;
    }

    SDL_Window* sdl = nullptr;
    HWND__ window{};
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

TEST_F(VertexShaderGlTest, EveryCombinationCompiles) {
    // 4 × 6 × 11 × 3 = 792 programs, each passed through the GL driver's compiler; the failing key
    // is printed in hex.
    for (int v : kVertexKinds)
        for (int l : kLightModes)
            for (int t : kTextureModes)
                for (int f : kFogModes) {
                    ShaderOptions o{v, l, t, f, 0};
                    CVertexShader* s = CreateShader(device, 0);
                    EXPECT_TRUE(s->Build(&o)) << std::hex << (v | l | t | f);
                    s->Release();
                }
}

TEST_F(VertexShaderGlTest, ProgramsThatDoNotCompileAreRefused) {
    CVertexShader* s = CreateShader(device, 0);
    ShaderOptions o{VTXMODE_STATIC, 0, 0, 0, 0};
    // The text has a valid version line, so the failure comes from the unknown register; the
    // handle must stay SHADER_NONE.
    EXPECT_FALSE(s->CreateFromText("vs.1.1\n    oPos = undefinedRegister;\n", s->GetDeclaration(&o)));
    EXPECT_EQ(SHADER_NONE, s->GetHandle());
    s->Release();
}

TEST_F(VertexShaderGlTest, FourDirectionalLightsAgainstTheirFormula) {
    CVertexShader* s = Shader(VTXMODE_STATIC, LIGHTMODE_LIGHTS, TEXMODE_TEXTURE, FOGMODE_NONE);
    // A unit normal: 0.6² + 0.8² = 1, so the dot products below are plain cosines.
    const float n[3] = {0.0f, 0.6f, -0.8f};
    const float dir[4][3] = {{0, 0, -1}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    const float col[4][3] = {{0.5f, 0.25f, 0.1f}, {0.2f, 0.3f, 0.4f}, {0.1f, 0.1f, 0.1f}, {0.9f, 0.9f, 0.9f}};
    const float ambient = 0.2f, diffuse[4] = {1.0f, 0.8f, 0.6f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        // Light directions go in c3..c6 and their colours in c7..c10.
        Constant(3 + i, dir[i][0], dir[i][1], dir[i][2], 0);
        Constant(7 + i, col[i][0], col[i][1], col[i][2], 0);
    }
    // Ambient is read from c2.w; the other lanes are unused here.
    Constant(2, 0, 0, 0, ambient);
    Constant(11, diffuse[0], diffuse[1], diffuse[2], diffuse[3]);
    // c1 and c12 are zeroed because other tests use them for texture scroll and fog, and for
    // push-out and morph weight.
    Constant(1, 0, 0, 0, 0);
    Constant(12, 0, 0, 0, 0);
    StaticVertex base{0, 0, 0.5f, n[0], n[1], n[2], 0xFFFFFFFF, 0, 0};
    Draw(s, Rect(base, -1, -1, 1, 1));
    float rgb[3] = {};
    for (int i = 0; i < 4; ++i) {
        // The ambient term is added inside each light's dot product, not once. Worked: the four
        // sums are 0.8+0.2 = 1.0, 0.6+0.2 = 0.8, -0.8+0.2 = -0.6 and 0+0.2 = 0.2, giving red
        // 0.5+0.16-0.06+0.18 = 0.78, green 0.61 and blue 0.54.
        float d = n[0] * dir[i][0] + n[1] * dir[i][1] + n[2] * dir[i][2] + ambient; // may be negative
        for (int k = 0; k < 3; ++k)
            rgb[k] += d * col[i][k];
    }
    // Times the material diffuse: 0.78, 0.488 and 0.324, which Near compares as 199, 124 and 83.
    EXPECT_TRUE(Near(Pixel(320, 240), std::min(rgb[0] * diffuse[0], 1.0f),
                     std::min(rgb[1] * diffuse[1], 1.0f), std::min(rgb[2] * diffuse[2], 1.0f)));
    s->Release();
}

TEST_F(VertexShaderGlTest, NoLightingIsWhiteWhateverTheMaterial) {
    // Neither the material in c11 nor the black vertex colour may show: the tolerance of 0 demands
    // exactly white.
    CVertexShader* s = Shader(VTXMODE_STATIC, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE);
    Constant(11, 0.1f, 0.2f, 0.3f, 1);
    StaticVertex base{0, 0, 0.5f, 0, 0, -1, 0xFF000000, 0, 0};
    Draw(s, Rect(base, -1, -1, 1, 1));
    EXPECT_TRUE(Near(Pixel(100, 100), 1, 1, 1, 0));
    s->Release();
}

TEST_F(VertexShaderGlTest, DepthIsProjectedZOverWAsGrey) {
    CVertexShader* s = Shader(VTXMODE_STATIC, LIGHTMODE_DEPTH, TEXMODE_TEXTURE, FOGMODE_NONE);
    // c23 = (0, 0, 0, 2): w = 2, so grey = 0.5 / 2.
    Constant(23, 0, 0, 0, 2);
    StaticVertex base{0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    // Spanning ±2 with w = 2, the rectangle still covers -1..1 after the divide, so the centre
    // pixel is inside it.
    Draw(s, Rect(base, -2, -2, 2, 2));
    EXPECT_TRUE(Near(Pixel(320, 240), 0.25f, 0.25f, 0.25f));
    s->Release();
}

TEST_F(VertexShaderGlTest, LinearFogFromViewDepth) {
    CVertexShader* s = Shader(VTXMODE_STATIC, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_LINEAR);
    // View depth = model z (c15); fog from 0 to 1 as the models set it.
    const float start = 0.0f, end = 1.0f, z = 0.25f;
    // c15 = (0, 0, 1, 0) selects model z as the view depth.
    Constant(15, 0, 0, 1, 0);
    // c1.z and c1.w make fog = end/(end-start) - z/(end-start); with z = 0.25 that is 1 - 0.25 =
    // 0.75.
    Constant(1, 0, 0, -1.0f / (end - start), end / (end - start));
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Red fog: blending 0.75 of white with 0.25 of red gives red 1 and green and blue 0.75.
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    StaticVertex base{0, 0, z, 0, 0, -1, 0xFFFFFFFF, 0, 0};
    Draw(s, Rect(base, -1, -1, 1, 1));
    float f = (end - z) / (end - start); // 0.75 of the lit colour, 0.25 of the fog
    EXPECT_TRUE(Near(Pixel(320, 240), 1.0f, f, f));
    // Without the fog option the same state leaves the colour alone.
    CVertexShader* plain = Shader(VTXMODE_STATIC, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE);
    Draw(plain, Rect(base, -1, -1, 1, 1));
    EXPECT_TRUE(Near(Pixel(320, 240), 1, 1, 1, 0));
    s->Release();
    plain->Release();
}

TEST_F(VertexShaderGlTest, TextureCoordinatesScrollByC1) {
    // Two texels: black on the left, white on the right; point sampling.
    IDirect3DTexture8 *sys = nullptr, *tex = nullptr;
    // A 2×1 system-memory texture is filled through a lock and then copied with UpdateTexture into
    // the default-pool texture that is actually bound.
    ASSERT_EQ(D3D_OK, device->CreateTexture(2, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys));
    ASSERT_EQ(D3D_OK, device->CreateTexture(2, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex));
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, sys->LockRect(0, &lr, nullptr, 0));
    D3DCOLOR texels[2] = {0xFF000000, 0xFFFFFFFF};
    std::memcpy(lr.pBits, texels, sizeof texels);
    sys->UnlockRect(0);
    ASSERT_EQ(D3D_OK, device->UpdateTexture(sys, tex));
    sys->Release();
    device->SetTexture(0, tex);
    CVertexShader* s = Shader(VTXMODE_STATIC, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE);
    // u = 0.25 falls in the left, black texel.
    StaticVertex base{0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0.25f, 0.5f};
    Constant(1, 0, 0, 0, 0);
    Draw(s, Rect(base, -1, -1, 1, 1));
    EXPECT_TRUE(Near(Pixel(320, 240), 0, 0, 0, 0));
    // With c1.x = 0.5 the coordinate becomes 0.75 and lands in the right, white texel.
    Constant(1, 0.5f, 0, 0, 0);
    Draw(s, Rect(base, -1, -1, 1, 1));
    EXPECT_TRUE(Near(Pixel(320, 240), 1, 1, 1, 0));
    // Unbound before release, so the device holds no texture when TearDown checks the device's
    // reference count.
    device->SetTexture(0, nullptr);
    tex->Release();
    s->Release();
}

TEST_F(VertexShaderGlTest, MorphWeightPicksThePoses) {
    CVertexShader* s = Shader(VTXMODE_MORPH, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE);
    // The first pose covers the left half of the screen, the second the right half.
    std::vector<MorphVertex> v;
    // The second pose is the first moved one unit right, so it covers 0..1 in x instead of -1..0.
    float left[6][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, -1}, {0, 1}, {-1, 1}};
    for (auto& p : left)
        v.push_back(
            MorphVertex{p[0], p[1], 0.5f, 0, 0, -1, p[0] + 1, p[1], 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0});
    for (float w : {0.0f, 1.0f}) {
        // c12.z is the morph weight: 0 draws the first pose only, 1 the second only.
        Constant(12, 0, 0, w, 0);
        Draw(s, v);
        bool first = w == 0.0f;
        EXPECT_TRUE(Near(Pixel(160, 240), first, first, first, 0)) << w;
        EXPECT_TRUE(Near(Pixel(480, 240), !first, !first, !first, 0)) << w;
    }
    s->Release();
}

TEST_F(VertexShaderGlTest, PushOutAlongTheNormal) {
    CVertexShader* s = Shader(VTXMODE_STATIC, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE);
    // A rectangle on the left half whose normal points right: pushed by 1, it
    // covers the right half instead; pushed by 0 it stays.
    StaticVertex base{0, 0, 0.5f, 1, 0, 0, 0xFFFFFFFF, 0, 0};
    for (float push : {0.0f, 1.0f}) {
        // c12.y is the push distance: the normal (1, 0, 0) times 1 moves x from -1..0 to 0..1.
        Constant(12, 0, push, 0, 0);
        Draw(s, Rect(base, -1, -1, 0, 1));
        bool stays = push == 0.0f;
        EXPECT_TRUE(Near(Pixel(160, 240), stays, stays, stays, 0)) << push;
        EXPECT_TRUE(Near(Pixel(480, 240), !stays, !stays, !stays, 0)) << push;
    }
    s->Release();
}

TEST_F(VertexShaderGlTest, SkinningReadsBonesFromColourEncodedIndices) {
    CVertexShader* s = Shader(VTXMODE_SKIN, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE);
    // Bone palette: entry 0 identity, entry 2 moves x by +1 (rows of a 4×3 matrix).
    Constant(26, 1, 0, 0, 0);
    Constant(27, 0, 1, 0, 0);
    Constant(28, 0, 0, 1, 0);
    // The w of the first row adds 1 to x, which moves the left-half rectangle onto the right half.
    Constant(32, 1, 0, 0, 1);
    Constant(33, 0, 1, 0, 0);
    Constant(34, 0, 0, 1, 0);
    // No push and no morph, so only the bone matrix moves the vertices.
    Constant(12, 0, 0, 0, 0);
    // The first index sits in the lowest byte (read as z); full weight on it.
    for (DWORD index : {0u, 2u}) {
        // Weights (1, 0, 0) give the whole vertex to the first index.
        SkinVertex base{0, 0, 0.5f, 0, 0, -1, 1, 0, 0, index, 0xFFFFFFFF, 0, 0};
        Draw(s, Rect(base, -1, -1, 0, 1));
        bool stays = index == 0;
        EXPECT_TRUE(Near(Pixel(160, 240), stays, stays, stays, 0)) << index;
        EXPECT_TRUE(Near(Pixel(480, 240), !stays, !stays, !stays, 0)) << index;
    }
    s->Release();
}

} // namespace
