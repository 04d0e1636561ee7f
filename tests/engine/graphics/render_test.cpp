// The render-state layer: caches, blend kinds, fill modes, fog, lights, 2D
// fills and the texture cache.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/model/vertex_shader.h"
#include "engine/texture/texture.h"

#include <cstring>

using d3d8record::CallKind;
using graphicstest::GraphicsTest;

namespace {

// Each recorded 2D fill vertex is read through this layout with Vertex<FillVertex>(i). The field
// order must match what the fill writes, or x, y and colour are read from the wrong offsets.
struct FillVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// Every test starts with the graphics already started and an empty call log, so each count and
// draw list covers only that test's own calls.
class RenderTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        // If Start does not report 1, the test stops here instead of running against a device that
        // is not set up.
        ASSERT_EQ(1, Start());
        // Cleared after Start, so the calls Start made while setting its defaults are not counted
        // by the tests.
        Rec()->ClearLog();
    }
    // Counts the recorded device calls of one kind since the last ClearLog.
    size_t Count(CallKind k) { return Rec()->CountCalls(k); }
    // Reads the value the device itself holds rather than the engine's cache, so a test sees what
    // actually reached the device. v starts at 0, so a failed read comes back as 0.
    DWORD DeviceState(D3DRENDERSTATETYPE s) {
        DWORD v = 0;
        GetDevice()->GetRenderState(s, &v);
        return v;
    }
};

TEST_F(RenderTest, StartStateMatchesTheEngineDefaults) {
    EXPECT_EQ(D3DCULL_NONE, GetCachedRenderState(D3DRS_CULLMODE));
    EXPECT_EQ(1u, GetCachedRenderState(D3DRS_ALPHABLENDENABLE));
    // The −1 texture factor never reaches the cache.
    EXPECT_EQ(0xFFFFFFFFu, GetCachedRenderState(D3DRS_TEXTUREFACTOR));
    EXPECT_EQ(D3DTOP_MODULATE, GetCachedTextureStageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(D3DTOP_DISABLE, GetCachedTextureStageState(3, D3DTSS_ALPHAOP));
    EXPECT_EQ(D3DTEXF_LINEAR, GetCachedTextureStageState(1, D3DTSS_MINFILTER));
    EXPECT_EQ(0xFFFFFFFFu, GetCachedTextureStageState(0, D3DTSS_TEXCOORDINDEX));
    // The same half pixel that the fills subtract from each corner: a rectangle left edge of 10 is
    // drawn at 9.5.
    EXPECT_FLOAT_EQ(0.5f, GetTexelInset());
    RECT vp;
    GetViewportRect(&vp);
    EXPECT_EQ(640, vp.right);
    EXPECT_EQ(480, vp.bottom);
}

TEST_F(RenderTest, CachedStatesSkipRedundantCallsAndNeverApplyMinusOne) {
    SetRenderStateCached(D3DRS_ZENABLE, 1);
    SetRenderStateCached(D3DRS_ZENABLE, 1);
    EXPECT_EQ(1u, Count(CallKind::SetRenderState));
    SetRenderStateCached(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    EXPECT_EQ(1u, Count(CallKind::SetRenderState));
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_ADD);
    SetTextureStageStateCached(1, D3DTSS_COLOROP, D3DTOP_ADD);
    SetTextureStageStateCached(4, D3DTSS_COLOROP, D3DTOP_ADD); // no such cached stage
    // Of the three stage calls, only the first reaches the device. The second repeats the cached
    // value, and stage 4 lies outside the cached stages.
    EXPECT_EQ(1u, Count(CallKind::SetTextureStageState));
}

TEST_F(RenderTest, BlendKindAndFillModeTables) {
    struct Blend {
        int kind;
        DWORD src, dst;
    };
    const Blend blends[] = {{BLEND_NONE, D3DBLEND_ONE, D3DBLEND_ZERO},
                            {BLEND_NORMAL, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                            {BLEND_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                            {BLEND_MUL, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
                            {BLEND_ONEONE, D3DBLEND_ONE, D3DBLEND_ONE},
                            {BLEND_BRIGHT, D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
                            {BLEND_REVERSE, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO}};
    for (const Blend& b : blends) {
        // Each kind is set in turn, and its source and destination factors are read back from the
        // device.
        SetBlendKind(b.kind);
        EXPECT_EQ(b.src, DeviceState(D3DRS_SRCBLEND)) << b.kind;
        EXPECT_EQ(b.dst, DeviceState(D3DRS_DESTBLEND)) << b.kind;
    }
    // Subtract, and values outside the table, leave the blend as it was.
    for (int kind : {3, 8, -1}) {
        SetBlendKind(kind);
        // The expected pair is the one left by BLEND_REVERSE, the last table entry. Reordering the
        // table changes what these checks must expect.
        EXPECT_EQ(D3DBLEND_INVDESTCOLOR, DeviceState(D3DRS_SRCBLEND));
        EXPECT_EQ(D3DBLEND_ZERO, DeviceState(D3DRS_DESTBLEND));
    }
    struct Fill {
        int mode;
        DWORD fill, shade;
    };
    const Fill fills[] = {{FILL_POINT, D3DFILL_POINT, D3DSHADE_GOURAUD},
                          {FILL_WIREFRAME, D3DFILL_WIREFRAME, D3DSHADE_GOURAUD},
                          {FILL_FLAT, D3DFILL_SOLID, D3DSHADE_FLAT},
                          {FILL_GOURAUD, D3DFILL_SOLID, D3DSHADE_GOURAUD}};
    // Point and wireframe keep Gouraud shading; only FILL_FLAT switches the shade mode.
    for (const Fill& f : fills) {
        SetFillMode(f.mode);
        EXPECT_EQ(f.fill, DeviceState(D3DRS_FILLMODE));
        EXPECT_EQ(f.shade, DeviceState(D3DRS_SHADEMODE));
    }
    // 4 is past the fill table, so the device keeps SOLID from the FILL_GOURAUD entry set last in
    // the loop.
    SetFillMode(4);
    EXPECT_EQ(D3DFILL_SOLID, DeviceState(D3DRS_FILLMODE));
}

TEST_F(RenderTest, FogKeepsItsRangeForTheShaders) {
    SetFog(10.0f, 200.0f, 0xFF112233);
    // The colour's alpha byte is dropped: 0xFF112233 is cached as 0x112233.
    EXPECT_EQ(0x112233u, GetCachedRenderState(D3DRS_FOGCOLOR));
    EXPECT_FLOAT_EQ(10.0f, GetFogStart());
    EXPECT_FLOAT_EQ(200.0f, GetFogEnd());
    float end;
    // The engine keeps 10 and 200 for the shaders, while the device's FOGEND holds 1.0. Render
    // states hold floats bit for bit, so the DWORD is copied into a float before it is compared.
    DWORD bits = DeviceState(D3DRS_FOGEND);
    std::memcpy(&end, &bits, 4);
    EXPECT_FLOAT_EQ(1.0f, end);
}

TEST_F(RenderTest, LightSlots) {
    // Slot 4 gets no light; the checks only cover slots up to 2.
    EnableLight(4, 1);
    EXPECT_EQ(nullptr, GetLightSlot(4));
    // On success, EnableLight returns the slot number it enabled.
    EXPECT_EQ(2, EnableLight(2, 1));
    EXPECT_EQ(3u, GetLightSlot(2)->Type);
    CVector3 dir(0, 0, 2);
    SetLightDirection(2, &dir);
    EXPECT_FLOAT_EQ(1.0f, dir.z); // normalised in place
    SetLightDiffuse(2, 0.5f, 0.25f, 1.0f);
    float r, g, b;
    GetLightDiffuse(2, &r, &g, &b);
    EXPECT_FLOAT_EQ(0.25f, g);
    // Only red, green and blue are passed, and alpha reads 1.0.
    EXPECT_FLOAT_EQ(1.0f, GetLightSlot(2)->Diffuse.a);
    CVector3 pos(9, 9, 9);
    // The position is written back as the light's own position, so the 9s are overwritten with 0.
    GetLightPosition(2, &pos);
    EXPECT_FLOAT_EQ(0.0f, pos.x);
}

TEST_F(RenderTest, FillDrawsOneFanPerRectangleAtHalfPixelCorners) {
    ASSERT_EQ(1, BeginRender());
    BeginFill2D(BLEND_MUL);
    RECT r{10, 20, 30, 40};
    // A 1 means the rectangle was queued. The draw itself is recorded only after EndFill2D and
    // EndRender.
    EXPECT_EQ(1, FillRect2D(&r, 0xFF000000));
    EndFill2D();
    EndRender();
    ASSERT_EQ(1u, Rec()->Draws().size());
    const auto& d = Rec()->Draws()[0];
    EXPECT_EQ(D3DPT_TRIANGLEFAN, d.type);
    EXPECT_EQ(2u, d.primitiveCount);
    EXPECT_EQ(0x44u, d.vertexShader);
    EXPECT_EQ(D3DBLEND_ZERO, d.renderStates[D3DRS_SRCBLEND]);
    EXPECT_EQ(D3DBLEND_SRCCOLOR, d.renderStates[D3DRS_DESTBLEND]);
    auto v0 = d.Vertex<FillVertex>(0), v2 = d.Vertex<FillVertex>(2);
    // The rectangle {10, 20, 30, 40} less the 0.5 inset gives corners (9.5, 19.5) and (29.5,
    // 39.5). Vertex 2 is the opposite corner of the four-vertex fan.
    EXPECT_FLOAT_EQ(9.5f, v0.x);
    EXPECT_FLOAT_EQ(19.5f, v0.y);
    EXPECT_FLOAT_EQ(29.5f, v2.x);
    EXPECT_FLOAT_EQ(39.5f, v2.y);
    EXPECT_EQ(0xFF000000u, v0.colour);
}

TEST_F(RenderTest, SubtractIsInvertAddInvert) {
    ASSERT_EQ(1, BeginRender());
    BeginFill2D(BLEND_SUB);
    RECT r{0, 0, 8, 8};
    FillRect2D(&r, 0xFF404040);
    EndFill2D();
    EndRender();
    const auto& draws = Rec()->Draws();
    // One fill in subtract mode costs three draws, where the other blend kinds cost one.
    ASSERT_EQ(3u, draws.size());
    // Invert the whole screen, add the colour, invert back.
    EXPECT_EQ(D3DBLEND_INVDESTCOLOR, draws[0].renderStates[D3DRS_SRCBLEND]);
    EXPECT_EQ(D3DBLEND_ZERO, draws[0].renderStates[D3DRS_DESTBLEND]);
    // The first draw covers the whole 640-wide screen in white: 640 − 0.5 gives 639.5 for the far
    // corner.
    EXPECT_FLOAT_EQ(639.5f, draws[0].Vertex<FillVertex>(2).x);
    EXPECT_EQ(0xFFFFFFFFu, draws[0].Vertex<FillVertex>(0).colour);
    // The middle draw adds the fill colour with the BLEND_ADD factors.
    EXPECT_EQ(D3DBLEND_SRCALPHA, draws[1].renderStates[D3DRS_SRCBLEND]);
    EXPECT_EQ(D3DBLEND_ONE, draws[1].renderStates[D3DRS_DESTBLEND]);
    EXPECT_EQ(D3DBLEND_INVDESTCOLOR, draws[2].renderStates[D3DRS_SRCBLEND]);
}

TEST_F(RenderTest, TextureCacheBindsOnceAndForgetsADestroyedTexture) {
    CTexture* a = CreateBlankTexture(16, 16, 1, nullptr);
    // SetTextureCached returns 1 when it binds and 0 when the texture is already cached in that
    // stage. The second call therefore reaches the device no more than once.
    EXPECT_EQ(1, SetTextureCached(a, 0));
    EXPECT_EQ(0, SetTextureCached(a, 0));
    EXPECT_EQ(1u, Count(CallKind::SetTexture));
    // Release it and make a new one; the allocator may well hand back the same
    // address. Either way, the first bind of the new texture reaches the device.
    a->Release();
    CTexture* b = CreateBlankTexture(16, 16, 1, nullptr);
    // After the release, stage 0's cache entry is empty, so the pointer comparison cannot mistake
    // b for a.
    EXPECT_EQ(nullptr, GetCachedTexture(0));
    EXPECT_EQ(1, SetTextureCached(b, 0));
    IDirect3DBaseTexture8* bound = nullptr;
    GetDevice()->GetTexture(0, &bound);
    EXPECT_EQ(b->GetD3DTexture(), bound);
    // GetTexture hands back a counted reference, which is released here.
    if (bound) bound->Release();
    b->Release();
}

TEST_F(RenderTest, AnyVertexFormatChangeDropsTheCurrentObject) {
    // The first call with 77 returns 0 and makes 77 current. A second call with the same value
    // returns 1.
    EXPECT_EQ(0, IsCurrentObject(77));
    EXPECT_EQ(1, IsCurrentObject(77));
    BeginFill2D(BLEND_NONE);
    // Both starting a 2D fill and starting a render set the current object back, so 77 is new
    // again each time.
    EXPECT_EQ(0, IsCurrentObject(77));
    EXPECT_EQ(1, BeginRender());
    EXPECT_EQ(0, IsCurrentObject(77));
    EndRender();
}

// A shader object is set by its handle; null sets no shader; a handle the
// device does not know (a shader never built, one deleted) reports failure.
TEST_F(RenderTest, VertexShaderObjectsAreSetByTheirHandle) {
    // A local shader whose handle each case overwrites before passing it in.
    CShader shader(GetDevice(), 0);
    struct Case {
        DWORD handle; // SHADER_NONE: a shader never built
        bool null;
        int result;
        DWORD bound;
    };
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, false, 1, D3DFVF_XYZ | D3DFVF_DIFFUSE},
        {0, true, 1, 0},
        {SHADER_NONE, false, 0, 0},
        {0x12345679, false, 0, 0},
    };
    for (const Case& c : cases) {
        shader.dwHandle = c.handle;
        Rec()->ClearLog();
        EXPECT_EQ(c.result, SetVertexShaderObject(c.null ? nullptr : &shader)) << std::hex << c.handle;
        // Every case sends exactly one SetVertexShader, failed ones included.
        EXPECT_EQ(1u, Count(CallKind::SetVertexShader));
        // 0xDEAD shows whether GetVertexShader wrote anything. The bound shader is checked only
        // when the call reported success.
        DWORD bound = 0xDEAD;
        GetDevice()->GetVertexShader(&bound);
        if (c.result) {
            EXPECT_EQ(c.bound, bound);
        }
    }
    // The marker stays the caller's.
    EXPECT_EQ(0, IsCurrentObject(5));
    SetVertexShaderObject(nullptr);
    EXPECT_EQ(1, IsCurrentObject(5));
    // The local shader is left holding SHADER_NONE, the never-built value, when it goes out of
    // scope.
    shader.dwHandle = SHADER_NONE;
}

TEST_F(RenderTest, BackBufferLocksOnce) {
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(1, LockBackBuffer(&bits, &pitch));
    void* again = nullptr;
    // A second lock while locked hands back the same pointer, and a null pitch pointer is
    // accepted.
    EXPECT_EQ(1, LockBackBuffer(&again, nullptr));
    EXPECT_EQ(bits, again);
    EXPECT_EQ(1, UnlockBackBuffer());
    // Locks do not nest: one unlock succeeds, and a second one reports 0.
    EXPECT_EQ(0, UnlockBackBuffer());
}

} // namespace
