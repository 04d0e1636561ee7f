// Headless device: adapter answers, injected failures, state keeping, draw
// records, resource rules and the reset protocol.
#include "d3d8/d3d8.h"
#include "d3d8/record/record_device.h"
#include "tests/platform/d3d8/windowed_params.h"
#include "win32/hwnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using d3d8record::AsRecordDevice;
using d3d8record::CallKind;
using d3d8record::RecordDevice;

namespace {

// The same calls, with the same arguments, in the same order.
void ExpectSameCalls(const std::vector<d3d8core::DeviceCall>& expected,
                     const std::vector<d3d8core::DeviceCall>& actual) {
    // Stopping here on a size mismatch keeps the loop from indexing past the shorter vector. Only
    // kind, a and b are compared; the third argument c, which SetTextureStageState records, is
    // not.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(expected[i].kind, actual[i].kind) << "call " << i;
        EXPECT_EQ(expected[i].a, actual[i].a) << "call " << i;
        EXPECT_EQ(expected[i].b, actual[i].b) << "call " << i;
    }
}

// Matches the pretransformed, coloured, single-texture vertex layout: four floats (16 bytes), the
// colour at byte 16 and u, v at byte 20, 28 bytes in all. That is why 0x144 and a stride of 28
// appear throughout, the same figures the VertexFormats test checks for 0x144.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// The record settings are global, so each test starts and ends with the defaults and one test's
// injected failures cannot leak into the next. TearDown releases the device before the IDirect3D8
// object that made it.
class RecordTest : public ::testing::Test {
protected:
    // Tests change settings before calling Create or Direct3DCreate8, so the reset must come
    // first.
    void SetUp() override { d3d8record::ResetSettings(); }
    void TearDown() override {
        if (device) device->Release();
        if (d3d) d3d->Release();
        d3d8record::ResetSettings();
    }

    // Windowed parameters for the fixture's window, with D16 as the depth format, the depth format
    // the adapter test shows CheckDeviceFormat accepting.
    D3DPRESENT_PARAMETERS Params() {
        D3DPRESENT_PARAMETERS pp = WindowedTestParams(&window);
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        return pp;
    }

    // The IDirect3D8 object is made lazily on the first call, so settings written before the first
    // Create affect it. On failure the test expects device to stay null (see
    // CreateDeviceFailsAtTheLevelsToldTo).
    HRESULT Create(DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DDEVTYPE type = D3DDEVTYPE_HAL) {
        if (!d3d) d3d = Direct3DCreate8(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = Params();
        return d3d->CreateDevice(0, type, &window, flags, &pp, &device);
    }

    // The record-side view of the same device: logs, counters, pixel access and failure injection.
    RecordDevice* Rec() { return AsRecordDevice(device); }

    // One level, no usage. EXPECT is used because ASSERT cannot return a value from this function;
    // on failure the result is null and the test goes on.
    IDirect3DTexture8* MakeTexture(UINT w, UINT h, D3DPOOL pool, D3DFORMAT f = D3DFMT_A8R8G8B8) {
        IDirect3DTexture8* t = nullptr;
        EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, 1, 0, f, pool, &t));
        return t;
    }

    // Its address serves as the HWND. Tests also reuse that address as a non-null sentinel that a
    // creation call must overwrite.
    HWND__ window{};
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

// 120 is not D3D_SDK_VERSION, so creation refuses. The setting then refuses even the right
// version.
TEST_F(RecordTest, CreationFailsOnWrongVersionOrWhenToldTo) {
    EXPECT_EQ(nullptr, Direct3DCreate8(120));
    d3d8record::GetSettings().failDirect3DCreate = true;
    EXPECT_EQ(nullptr, Direct3DCreate8(D3D_SDK_VERSION));
}

// The settings are written before Direct3DCreate8, and the adapter's answers must reflect them.
TEST_F(RecordTest, AdapterAnswersFollowTheSettings) {
    auto& s = d3d8record::GetSettings();
    s.desktop = D3DDISPLAYMODE{1024, 768, 75, D3DFMT_R8G8B8};
    s.textureFormats = {D3DFMT_A1R5G5B5};
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(D3D_OK, d3d->GetAdapterDisplayMode(0, &mode));
    EXPECT_EQ(D3DFMT_R8G8B8, mode.Format);
    EXPECT_EQ(1024u, mode.Width);
    // The texture format list replaces the defaults: A1R5G5B5 is offered, and A8R8G8B8, though
    // common, is then refused.
    EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                             D3DFMT_A1R5G5B5));
    EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                          D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8));
    // Depth formats are judged apart from the texture list, so D16 still passes as a depth-stencil
    // surface.
    EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, D3DFMT_D16));
    D3DADAPTER_IDENTIFIER8 id{};
    ASSERT_EQ(D3D_OK, d3d->GetAdapterIdentifier(0, 0, &id));
    EXPECT_STRNE("", id.Description);
}

// Both 16- and 32-bit modes at 640x480 must be listed.
TEST_F(RecordTest, DisplayModesIncludeTheGameSizeInBothDepths) {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    bool found16 = false, found32 = false;
    for (UINT i = 0; i < d3d->GetAdapterModeCount(0); ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(D3D_OK, d3d->EnumAdapterModes(0, i, &m));
        if (m.Width == 640 && m.Height == 480) {
            found16 |= m.Format == D3DFMT_R5G6B5;
            found32 |= m.Format == D3DFMT_X8R8G8B8;
        }
    }
    EXPECT_TRUE(found16 && found32);
    D3DDISPLAYMODE m{};
    // An index equal to the count is one past the last mode.
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->EnumAdapterModes(0, d3d->GetAdapterModeCount(0), &m));
}

TEST_F(RecordTest, CapsCanBeMadeUnavailable) {
    d3d8record::GetSettings().capsAvailable = false;
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DCAPS8 caps{};
    EXPECT_TRUE(FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)));
}

// Each level stands for one creation attempt, from a pure hardware device down to the reference
// rasterizer. Failing one level must refuse exactly the matching type and flags and leave the
// other three creatable.
TEST_F(RecordTest, CreateDeviceFailsAtTheLevelsToldTo) {
    struct Case {
        D3DDEVTYPE type;
        DWORD flags;
        int level;
    } cases[] = {
        {D3DDEVTYPE_HAL, D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING, 0},
        {D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, 1},
        {D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, 2},
        {D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // failCreateLevel entries would otherwise pile up from earlier cases and refuse the other
        // levels as well.
        d3d8record::ResetSettings();
        d3d8record::GetSettings().failCreateLevel[c.level] = true;
        EXPECT_EQ(D3DERR_NOTAVAILABLE, Create(c.flags, c.type));
        EXPECT_EQ(nullptr, device);
        for (const Case& other : cases) {
            if (other.level == c.level) continue;
            ASSERT_EQ(D3D_OK, Create(other.flags, other.type));
            // The device reports back the flags and type it was created with, unchanged.
            EXPECT_EQ(other.flags, Rec()->BehaviorFlags());
            EXPECT_EQ(other.type, Rec()->DeviceType());
            device->Release();
            // Cleared so the next Create and TearDown do not touch a released device.
            device = nullptr;
        }
    }
}

// The requests refused here are: no vertex-processing flag, pure with software processing, no
// focus window and no device window, and an R8G8B8 back buffer. None of them may leave a device
// behind.
TEST_F(RecordTest, CreateDeviceRefusesBadRequests) {
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Params();
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, 0, &pp, &device));
    EXPECT_EQ(D3DERR_INVALIDCALL,
              d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window,
                                D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device));
    pp.hDeviceWindow = nullptr;
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device));
    pp = Params();
    pp.BackBufferFormat = D3DFMT_R8G8B8;
    EXPECT_EQ(D3DERR_INVALIDCALL, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window,
                                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device));
    EXPECT_EQ(nullptr, device);
}

// Software vertex processing is chosen so that D3DRS_SOFTWAREVERTEXPROCESSING must read TRUE.
TEST_F(RecordTest, NewDeviceHasThePlatformDefaults) {
    ASSERT_EQ(D3D_OK, Create(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } rs[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE},        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},      {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},       {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},    {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},   {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORVERTEX, TRUE},           {D3DRS_SOFTWAREVERTEXPROCESSING, TRUE},
        {D3DRS_FOGEND, 0x3F800000},
    };
    for (auto& c : rs) {
        DWORD v = 0;
        ASSERT_EQ(D3D_OK, device->GetRenderState(c.state, &v));
        EXPECT_EQ(c.value, v) << "render state " << c.state;
    }
    DWORD v = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), v);
    device->GetTextureStageState(0, D3DTSS_ALPHAOP, &v);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_SELECTARG1), v);
    device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_DISABLE), v);
    // TEXCOORDINDEX defaults to the stage's own number, so stage 3 reads 3.
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(3u, v);
    device->GetTextureStageState(2, D3DTSS_MAGFILTER, &v);
    EXPECT_EQ(static_cast<DWORD>(D3DTEXF_POINT), v);
    // The default viewport spans the 640x480 back buffer from Params, with MaxZ 1.
    D3DVIEWPORT8 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(640u, vp.Width);
    EXPECT_EQ(480u, vp.Height);
    EXPECT_EQ(1.0f, vp.MaxZ);
}

// ClearLog drops the calls made during creation, so the log starts at index 0 here.
TEST_F(RecordTest, EveryStateCallIsRecordedAndKept) {
    ASSERT_EQ(D3D_OK, Create());
    Rec()->ClearLog();
    device->SetRenderState(D3DRS_ZENABLE, 1);
    // A redundant set with the same value is still logged, giving two SetRenderState calls.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(2u, Rec()->CountCalls(CallKind::SetRenderState));
    ASSERT_EQ(3u, Rec()->Calls().size());
    // For SetTextureStageState, a is the stage, b the state type and c the value.
    EXPECT_EQ(1u, Rec()->Calls()[2].a);
    EXPECT_EQ(static_cast<DWORD>(D3DTSS_ADDRESSU), Rec()->Calls()[2].b);
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), Rec()->Calls()[2].c);
    // 256 is past the last render state and stage 8 is past the eight stages, so both are refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(256), 1));
    EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTextureStageState(8, D3DTSS_COLOROP, 1));
}

// The positions at -0.5 and 31.5 put the quad's corners on the pixel edges of the 32x32 texture.
TEST_F(RecordTest, DrawsAreRecordedWithVerticesTexturesAndStates) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DTexture8* tex = MakeTexture(32, 32, D3DPOOL_DEFAULT);
    ScreenVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFF102030, 0, 0},
                            {31.5f, -0.5f, 0, 1, 0xFF102030, 1, 0},
                            {31.5f, 31.5f, 0, 1, 0xFF102030, 1, 1},
                            {-0.5f, 31.5f, 0, 1, 0xFF102030, 0, 1}};
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, tex);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Outside BeginScene/EndScene a draw is refused and leaves no draw record, hence one record
    // below.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]))
        << "draws need a scene";
    ASSERT_EQ(D3D_OK, device->BeginScene());
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]));
    ASSERT_EQ(D3D_OK, device->EndScene());
    ASSERT_EQ(1u, Rec()->Draws().size());
    const auto& d = Rec()->Draws()[0];
    EXPECT_EQ(D3DPT_TRIANGLEFAN, d.type);
    EXPECT_EQ(2u, d.primitiveCount);
    // A fan of 2 triangles needs 2 + 2 = 4 vertices.
    EXPECT_EQ(4u, d.VertexCount());
    EXPECT_EQ(31.5f, d.Vertex<ScreenVertex>(2).x);
    EXPECT_EQ(0xFF102030u, d.Vertex<ScreenVertex>(3).color);
    // The draw record keeps the texture bindings and render states as they were at draw time, so
    // later changes do not alter it.
    EXPECT_EQ(tex, d.textures[0]);
    EXPECT_EQ(nullptr, d.textures[1]);
    EXPECT_EQ(static_cast<DWORD>(D3DBLEND_SRCALPHA), d.renderStates[D3DRS_SRCBLEND]);
    EXPECT_TRUE(d.userPointer);
    // Unbound before the final Release so the stage does not point at a freed texture.
    device->SetTexture(0, nullptr);
    tex->Release();
}

// With recording off, the call and draw logs stay empty while the draw and present counters still
// advance and state is still kept, as the ZENABLE read shows.
TEST_F(RecordTest, RecordingCanBeSwitchedOffForLongRuns) {
    ASSERT_EQ(D3D_OK, Create());
    Rec()->ClearLog();
    Rec()->SetRecording(false);
    ScreenVertex tri[3] = {};
    device->SetVertexShader(0x144);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->BeginScene();
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Rec()->Calls().empty());
    EXPECT_TRUE(Rec()->Draws().empty());
    EXPECT_EQ(1u, Rec()->DrawCount());
    EXPECT_EQ(1u, Rec()->PresentCount());
    DWORD z = 0;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(1u, z);
}

// A user-pointer draw clears the stream 0 binding.
TEST_F(RecordTest, UserPointerDrawsLeaveStreamZeroUnset) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(28 * 3, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_DEFAULT, &vb));
    device->SetStreamSource(0, vb, 28);
    device->SetVertexShader(0x144);
    ScreenVertex tri[3] = {};
    device->BeginScene();
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]));
    device->EndScene();
    // bound and stride start at non-default values so the test can see whether GetStreamSource
    // overwrote them.
    IDirect3DVertexBuffer8* bound = vb;
    UINT stride = 1;
    device->GetStreamSource(0, &bound, &stride);
    EXPECT_EQ(nullptr, bound);
    vb->Release();
}

TEST_F(RecordTest, BufferDrawsStayInsideTheirBuffers) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Room for 4 ScreenVertex of 28 bytes, and 6 WORD indices. The zero FVF makes the buffer plain
    // bytes.
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(4 * 28, 0, 0, D3DPOOL_DEFAULT, &vb));
    ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib));
    BYTE* p = nullptr;
    // Offset 0 and size 0 lock the whole buffer. Each vertex's x is set to its index so draws can
    // be traced back to it.
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, 0));
    for (int i = 0; i < 4; ++i) {
        ScreenVertex v{static_cast<float>(i), 0, 0, 1, 0xFFFFFFFF, 0, 0};
        std::memcpy(p + i * 28, &v, 28);
    }
    vb->Unlock();
    WORD idx[6] = {0, 1, 2, 2, 3, 0};
    ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &p, 0));
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    device->SetVertexShader(0x144);
    device->SetStreamSource(0, vb, 28);
    device->SetIndices(ib, 0);
    device->BeginScene();
    // Start index 0 and 2 triangles use indices 0..5, all naming vertices 0..3.
    EXPECT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2));
    // Starting at vertex 1, one triangle covers vertices 1..3 of 4.
    EXPECT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1));
    // Starting at 2, the triangle would need vertices 2, 3 and 4, and there is no vertex 4.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1))
        << "past the vertex buffer";
    // Start index 3 with 2 triangles needs indices 3..8, but there are only 6.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2))
        << "past the indices";
    device->SetIndices(ib, 1);
    EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2))
        << "index 3 + base 1 names a fifth vertex";
    device->EndScene();
    // Only the two accepted draws are recorded.
    ASSERT_EQ(2u, Rec()->Draws().size());
    const auto& d = Rec()->Draws()[0];
    EXPECT_EQ((std::vector<UINT>{0, 1, 2, 2, 3, 0}), d.indices);
    EXPECT_EQ(3.0f, d.Vertex<ScreenVertex>(3).x);
    // The second draw started at vertex 1, so that vertex is its first recorded one and its x
    // reads 1.
    EXPECT_EQ(1.0f, Rec()->Draws()[1].Vertex<ScreenVertex>(0).x);
    // Unbound before release so neither buffer is freed while still bound.
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

TEST_F(RecordTest, IndexedUserPointerDrawsStayInsideTheGivenVerticesAndUnsetTheBuffers) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(4 * 28, 0, 0, D3DPOOL_DEFAULT, &vb));
    ASSERT_EQ(D3D_OK, device->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib));
    ScreenVertex quad[5] = {};
    // x equals the array index, so a recorded vertex shows which element it came from.
    for (int i = 0; i < 5; ++i)
        quad[i] = ScreenVertex{static_cast<float>(i), 0, 0, 1, 0xFFFFFFFF, 0, 0};
    const WORD idx16[6] = {1, 2, 3, 3, 4, 1};
    const DWORD idx32[6] = {1, 2, 3, 3, 4, 1};
    // Index 0 lies below the minimum vertex index 1 passed in the calls.
    const WORD low[3] = {0, 1, 2};
    device->SetVertexShader(0x144);
    device->SetStreamSource(0, vb, 28);
    device->SetIndices(ib, 0);
    device->BeginScene();
    // Vertices 1..4 given: both index sizes reach them.
    EXPECT_EQ(D3D_OK,
              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 2, idx16, D3DFMT_INDEX16, quad, 28));
    EXPECT_EQ(D3D_OK,
              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 2, idx32, D3DFMT_INDEX32, quad, 28));
    // With 3 vertices from index 1, the range is 1..3, so index 4 is out of range.
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 3, 2, idx16, D3DFMT_INDEX16, quad, 28))
        << "index 4 past the vertices given";
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 1, low, D3DFMT_INDEX16, quad, 28))
        << "index 0 before them";
    // The index format must be INDEX16 or INDEX32, and null index data is refused.
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 2, idx16, D3DFMT_A8R8G8B8, quad, 28));
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 1, 4, 2, nullptr, D3DFMT_INDEX16, quad, 28));
    device->EndScene();
    ASSERT_EQ(2u, Rec()->Draws().size());
    for (const auto& d : Rec()->Draws()) {
        EXPECT_EQ((std::vector<UINT>{1, 2, 3, 3, 4, 1}), d.indices);
        EXPECT_TRUE(d.userPointer);
        // Recorded indices keep their given values and the vertices are addressed from quad[0], so
        // index 4 reads the element whose x is 4.
        EXPECT_EQ(4.0f, d.Vertex<ScreenVertex>(4).x);
    }
    // Initial values are non-null so the reads below must overwrite them. Both the stream and the
    // index binding are cleared by an indexed user-pointer draw.
    IDirect3DVertexBuffer8* boundVb = vb;
    IDirect3DIndexBuffer8* boundIb = ib;
    UINT stride = 1, base = 1;
    device->GetStreamSource(0, &boundVb, &stride);
    device->GetIndices(&boundIb, &base);
    EXPECT_EQ(nullptr, boundVb);
    EXPECT_EQ(nullptr, boundIb);
    vb->Release();
    ib->Release();
}

TEST_F(RecordTest, VideoMemoryTexturesAreFilledOnlyThroughUpdateTexture) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DTexture8* sys = MakeTexture(8, 4, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture8* vid = MakeTexture(8, 4, D3DPOOL_DEFAULT);
    D3DLOCKED_RECT lr{};
    // Default-pool textures cannot be locked. TexturePixels reads their contents directly instead.
    EXPECT_EQ(D3DERR_INVALIDCALL, vid->LockRect(0, &lr, nullptr, 0));
    const auto* pixels = RecordDevice::TexturePixels(vid, 0);
    for (BYTE b : pixels->bits)
        ASSERT_EQ(0, b) << "new textures read as transparent black";
    ASSERT_EQ(D3D_OK, sys->LockRect(0, &lr, nullptr, 0));
    // 8 texels of 4 bytes make a 32-byte row, with no padding.
    EXPECT_EQ(32, lr.Pitch);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                0xFF000000u | (y << 8) | x;
    // A second lock of a level that is already locked is refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, sys->LockRect(0, &lr, nullptr, 0)) << "locked twice";
    sys->UnlockRect(0);
    ASSERT_EQ(D3D_OK, device->UpdateTexture(sys, vid));
    auto texel = [&](int x, int y) {
        DWORD v;
        std::memcpy(&v, pixels->bits.data() + y * pixels->pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(0xFF000307u, texel(7, 3));
    // Only the dirty part of the source is copied again.
    RECT part{0, 0, 2, 1};
    ASSERT_EQ(D3D_OK, sys->LockRect(0, &lr, &part, 0));
    *static_cast<DWORD*>(lr.pBits) = 0x12345678;
    reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + lr.Pitch)[0] =
        0xDEADBEEF; // outside the locked part
    sys->UnlockRect(0);
    ASSERT_EQ(D3D_OK, device->UpdateTexture(sys, vid));
    EXPECT_EQ(0x12345678u, texel(0, 0));
    EXPECT_EQ(0xFF000100u, texel(0, 1));
    // The source must be in system memory and the destination in the default pool, with matching
    // formats.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->UpdateTexture(vid, sys)) << "wrong pools";
    IDirect3DTexture8* other = MakeTexture(8, 4, D3DPOOL_DEFAULT, D3DFMT_R5G6B5);
    EXPECT_EQ(D3DERR_INVALIDCALL, device->UpdateTexture(sys, other)) << "different formats";
    other->Release();
    sys->Release();
    vid->Release();
}

TEST_F(RecordTest, TextureCreationFollowsFormatsSizesAndMemory) {
    d3d8record::GetSettings().textureFormats = {D3DFMT_A8R8G8B8};
    // With POW2 set, 640x480 is refused because neither side is a power of two.
    d3d8record::GetSettings().caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateTexture(16, 16, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, &t));
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->CreateTexture(640, 480, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
    // 8192 is wider than the caps' maximum texture width.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateTexture(8192, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
    // 3 MiB budget. A 1024x1024 A8R8G8B8 level needs 4 MiB, which is too much. A 512x512 chain
    // needs about 1.33 MiB, which fits.
    Rec()->SetAvailableTextureMem(3u << 20);
    EXPECT_EQ(3u << 20, device->GetAvailableTextureMem());
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
              device->CreateTexture(1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
    ASSERT_EQ(D3D_OK, device->CreateTexture(512, 512, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
    // 512, 256 and so on down to 1 is 10 levels, so level 9 is 1x1.
    EXPECT_EQ(10u, t->GetLevelCount()) << "0 levels asks for the whole chain";
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D_OK, t->GetLevelDesc(9, &desc));
    EXPECT_EQ(1u, desc.Width);
    t->Release();
}

// A texture may be made holding pixels made ahead: it then holds exactly
// those, is recorded as any creation, and a refused creation leaves the
// pixels where they were. Marking such a pair filled does to versions, dirty
// state and the record what writing the backup and updating would.
TEST_F(RecordTest, TexturesMadeFromGivenPixelsHoldThemAndRefusalsTakeNothing) {
    d3d8record::GetSettings().textureFormats = {D3DFMT_A8R8G8B8};
    ASSERT_EQ(D3D_OK, Create());
    // The creation-from-bytes entry points belong to d3d8core::Device, not to the COM interface.
    auto* core = static_cast<d3d8core::Device*>(device);
    const auto pattern = [](UINT w, UINT h) {
        // 4 bytes per A8R8G8B8 texel. Byte i holds i * 7 + 1, so bytes differ and misplaced rows
        // would show.
        d3d8core::PixelBytes bytes(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<BYTE>(i * 7 + 1);
        return bytes;
    };
    struct Refused {
        const char* what;
        UINT w, h;
        D3DFORMAT format;
        D3DPOOL pool;
        size_t bytes;
        HRESULT hr;
    };
    const Refused refused[] = {
        {"a byte short", 8, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 8 * 4 * 4 - 1, D3DERR_INVALIDCALL},
        {"a row too many", 8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 8 * 5 * 4, D3DERR_INVALIDCALL},
        {"format not offered", 8, 4, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, 8 * 4 * 2, D3DERR_INVALIDCALL},
        {"wider than the caps", 8192, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 8192 * 4, D3DERR_INVALIDCALL},
        {"no pool", 8, 4, D3DFMT_A8R8G8B8, static_cast<D3DPOOL>(7), 8 * 4 * 4, D3DERR_INVALIDCALL},
        {"no room", 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 1024 * 1024 * 4, D3DERR_OUTOFVIDEOMEMORY},
    };
    Rec()->SetAvailableTextureMem(3u << 20);
    for (const Refused& c : refused) {
        // A buffer of one known value. An unchanged size and last byte afterwards show that
        // nothing was moved out.
        d3d8core::PixelBytes bytes(c.bytes, 0x5A);
        // A non-null sentinel, so the test sees that a refusal writes null back.
        IDirect3DTexture8* t = reinterpret_cast<IDirect3DTexture8*>(&window);
        EXPECT_EQ(c.hr, core->CreateTextureFrom(c.w, c.h, c.format, c.pool, bytes, &t)) << c.what;
        EXPECT_EQ(nullptr, t) << c.what;
        EXPECT_EQ(c.bytes, bytes.size()) << c.what;
        EXPECT_EQ(0x5A, bytes.empty() ? 0x5A : bytes.back()) << c.what;
    }

    // The pair made from pixels against the pair written and updated.
    Rec()->ClearLog();
    d3d8core::PixelBytes videoBytes = pattern(8, 4), backupBytes = pattern(8, 4);
    IDirect3DTexture8 *vid = nullptr, *sys = nullptr;
    ASSERT_EQ(D3D_OK, core->CreateTextureFrom(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, videoBytes, &vid));
    ASSERT_EQ(D3D_OK, core->CreateTextureFrom(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, backupBytes, &sys));
    // On success the byte vector is moved into the texture, leaving the caller's vector empty.
    EXPECT_TRUE(videoBytes.empty() && backupBytes.empty()) << "the pixels are taken, not copied";
    // Marks the backup and video textures filled without copying, doing what a dirty update of the
    // pair would do.
    ASSERT_EQ(D3D_OK, core->TexturePairFilled(sys, vid));
    const std::vector<d3d8core::DeviceCall> made = Rec()->Calls();

    Rec()->ClearLog();
    IDirect3DTexture8* vid2 = MakeTexture(8, 4, D3DPOOL_DEFAULT);
    IDirect3DTexture8* sys2 = MakeTexture(8, 4, D3DPOOL_SYSTEMMEM);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, sys2->LockRect(0, &lr, nullptr, 0));
    const d3d8core::PixelBytes expected = pattern(8, 4);
    std::memcpy(lr.pBits, expected.data(), expected.size());
    sys2->UnlockRect(0);
    // Null rects mark each whole texture dirty, so the update below copies every texel, just as
    // the fill-from-bytes path is meant to stand for.
    sys2->AddDirtyRect(nullptr);
    vid2->AddDirtyRect(nullptr);
    ASSERT_EQ(D3D_OK, device->UpdateTexture(sys2, vid2));
    const std::vector<d3d8core::DeviceCall> written = Rec()->Calls();

    // The call log of the from-pixels path must match the write-and-update path call for call.
    ExpectSameCalls(written, made);
    for (auto [ours, theirs] : {std::pair{vid, vid2}, std::pair{sys, sys2}}) {
        const d3d8core::PixelLevel* a = RecordDevice::TexturePixels(ours, 0);
        const d3d8core::PixelLevel* b = RecordDevice::TexturePixels(theirs, 0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(b->pitch, a->pitch);
        // Both the data and the version counter must match.
        EXPECT_EQ(b->version, a->version) << "a changed version is what makes a back end upload";
        EXPECT_TRUE(std::equal(a->bits.begin(), a->bits.end(), b->bits.begin(), b->bits.end()));
    }
    // Updating again copies nothing new: the backup is clean in both.
    ASSERT_EQ(D3D_OK, device->UpdateTexture(sys, vid));
    ASSERT_EQ(D3D_OK, device->UpdateTexture(sys2, vid2));
    EXPECT_EQ(RecordDevice::TexturePixels(vid2, 0)->version, RecordDevice::TexturePixels(vid, 0)->version);

    // TexturePairFilled follows UpdateTexture's rules: pools in the right order and equal sizes.
    EXPECT_EQ(D3DERR_INVALIDCALL, core->TexturePairFilled(vid, sys)) << "pools swapped";
    IDirect3DTexture8* small = MakeTexture(4, 4, D3DPOOL_DEFAULT);
    EXPECT_EQ(D3DERR_INVALIDCALL, core->TexturePairFilled(sys, small)) << "sizes differ";
    for (IDirect3DTexture8* t : {vid, sys, vid2, sys2, small})
        t->Release();
}

// Vertex and index buffers may be made holding bytes made ahead: they then
// hold exactly those, as one locked, written and unlocked would, and are
// recorded as any creation; a refused creation leaves the bytes where they
// were.
TEST_F(RecordTest, BuffersMadeFromGivenBytesHoldThemAndRefusalsTakeNothing) {
    ASSERT_EQ(D3D_OK, Create());
    // As above, the from-bytes creation calls are only on the core device.
    auto* core = static_cast<d3d8core::Device*>(device);
    const auto pattern = [](size_t n) {
        std::vector<BYTE> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<BYTE>(i * 5 + 3);
        return bytes;
    };
    struct Case {
        const char* what;
        bool bIndex;
        UINT length;
        DWORD fvfOrFormat;
        D3DPOOL pool;
        size_t bytes;
        HRESULT hr;
    };
    // Each case is built twice, the usual way and from bytes. Length is the requested buffer size
    // and bytes is how many bytes are given. A zero vertex format is allowed, but a format without
    // a position is not.
    const Case cases[] = {
        {"vertices", false, 48, D3DFVF_XYZ, D3DPOOL_MANAGED, 48, D3D_OK},
        {"vertices without a format", false, 20, 0, D3DPOOL_DEFAULT, 20, D3D_OK},
        {"16-bit indices", true, 12, D3DFMT_INDEX16, D3DPOOL_MANAGED, 12, D3D_OK},
        {"32-bit indices", true, 16, D3DFMT_INDEX32, D3DPOOL_SYSTEMMEM, 16, D3D_OK},
        {"vertices a byte short", false, 48, D3DFVF_XYZ, D3DPOOL_MANAGED, 47, D3DERR_INVALIDCALL},
        {"indices a byte over", true, 12, D3DFMT_INDEX16, D3DPOOL_MANAGED, 13, D3DERR_INVALIDCALL},
        {"nothing", false, 0, 0, D3DPOOL_MANAGED, 0, D3DERR_INVALIDCALL},
        {"no pool", true, 12, D3DFMT_INDEX16, static_cast<D3DPOOL>(7), 12, D3DERR_INVALIDCALL},
        {"not an index format", true, 12, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 12, D3DERR_INVALIDCALL},
        {"a vertex format without a position", false, 12, D3DFVF_DIFFUSE, D3DPOOL_MANAGED, 12,
         D3DERR_INVALIDCALL},
    };
    // A buffer of either kind, its bytes and how often they were written.
    struct Made {
        IDirect3DVertexBuffer8* vb = nullptr;
        IDirect3DIndexBuffer8* ib = nullptr;
        bool Any() const { return vb || ib; }
        std::vector<BYTE> Data() const {
            // The casts rely on the COM buffers being the core buffer objects, which expose their
            // bytes and version counter.
            return vb ? static_cast<d3d8core::VertexBuffer*>(vb)->Data()
                      : static_cast<d3d8core::IndexBuffer*>(ib)->Data();
        }
        std::uint64_t Version() const {
            return vb ? static_cast<d3d8core::VertexBuffer*>(vb)->version
                      : static_cast<d3d8core::IndexBuffer*>(ib)->version;
        }
        // Each description is copied as raw bytes so that every field, padding included, is
        // compared.
        std::vector<BYTE> Desc() const {
            std::vector<BYTE> out;
            if (vb) {
                D3DVERTEXBUFFER_DESC d{};
                vb->GetDesc(&d);
                out.assign(reinterpret_cast<BYTE*>(&d), reinterpret_cast<BYTE*>(&d) + sizeof d);
            } else {
                D3DINDEXBUFFER_DESC d{};
                ib->GetDesc(&d);
                out.assign(reinterpret_cast<BYTE*>(&d), reinterpret_cast<BYTE*>(&d) + sizeof d);
            }
            return out;
        }
        void Release() {
            if (vb) vb->Release();
            if (ib) ib->Release();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same buffer made the usual way: created, locked, written, unlocked.
        Rec()->ClearLog();
        Made plain;
        HRESULT plainHr;
        BYTE* p = nullptr;
        // The pattern fills exactly the requested length, as the from-bytes call is given when its
        // case succeeds.
        const std::vector<BYTE> expected = pattern(c.length);
        if (c.bIndex) {
            plainHr = device->CreateIndexBuffer(c.length, D3DUSAGE_WRITEONLY,
                                                static_cast<D3DFORMAT>(c.fvfOrFormat), c.pool, &plain.ib);
            // Written only if creation and lock succeed. A refused creation logs just the attempt.
            if (plain.ib && SUCCEEDED(plain.ib->Lock(0, 0, &p, 0))) {
                std::memcpy(p, expected.data(), expected.size());
                plain.ib->Unlock();
            }
        } else {
            plainHr =
                device->CreateVertexBuffer(c.length, D3DUSAGE_WRITEONLY, c.fvfOrFormat, c.pool, &plain.vb);
            if (plain.vb && SUCCEEDED(plain.vb->Lock(0, 0, &p, 0))) {
                std::memcpy(p, expected.data(), expected.size());
                plain.vb->Unlock();
            }
        }
        const std::vector<d3d8core::DeviceCall> written = Rec()->Calls();

        Rec()->ClearLog();
        std::vector<BYTE> bytes = pattern(c.bytes);
        Made made;
        HRESULT hr;
        if (c.bIndex) {
            // A non-null sentinel that the call must replace, with null on refusal.
            made.ib = reinterpret_cast<IDirect3DIndexBuffer8*>(&window); // overwritten
            hr = core->CreateIndexBufferFrom(c.length, D3DUSAGE_WRITEONLY,
                                             static_cast<D3DFORMAT>(c.fvfOrFormat), c.pool, bytes, &made.ib);
        } else {
            made.vb = reinterpret_cast<IDirect3DVertexBuffer8*>(&window);
            hr = core->CreateVertexBufferFrom(c.length, D3DUSAGE_WRITEONLY, c.fvfOrFormat, c.pool, bytes,
                                              &made.vb);
        }
        EXPECT_EQ(c.hr, hr);
        const std::vector<d3d8core::DeviceCall> from = Rec()->Calls();
        // Even a refusal must leave the same log as the plain path.
        ExpectSameCalls(written, from);
        if (FAILED(c.hr)) {
            EXPECT_FALSE(made.Any());
            EXPECT_EQ(pattern(c.bytes), bytes) << "nothing is taken";
            // Only when the byte count equals the length does the refusal come from the request
            // itself, so the plain creation must fail too. In the byte-count cases the plain
            // buffer exists and is released just below.
            if (c.bytes == c.length) {
                EXPECT_TRUE(FAILED(plainHr)) << "refused as the plain creation is";
            }
            plain.Release();
            continue;
        }
        ASSERT_TRUE(made.Any() && plain.Any());
        // On success the bytes are moved into the buffer, not copied.
        EXPECT_TRUE(bytes.empty()) << "the bytes are taken, not copied";
        EXPECT_EQ(plain.Data(), made.Data());
        // A matching version shows that creation from bytes counts as exactly one write.
        EXPECT_EQ(plain.Version(), made.Version()) << "a changed version is what makes a back end upload";
        EXPECT_EQ(plain.Desc(), made.Desc());
        made.Release();
        plain.Release();
    }
}

// Release reports 0 while the texture is still bound, yet GetTexture still hands it back until
// stage 2 is cleared. GetTexture's reference is balanced by got->Release.
TEST_F(RecordTest, ABoundTextureStaysAliveUntilUnbound) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DTexture8* t = MakeTexture(4, 4, D3DPOOL_DEFAULT);
    device->SetTexture(2, t);
    EXPECT_EQ(0u, t->Release()) << "the device's binding is not an owner reference";
    IDirect3DBaseTexture8* got = nullptr;
    device->GetTexture(2, &got);
    EXPECT_EQ(t, got);
    got->Release();
    device->SetTexture(2, nullptr);
}

TEST_F(RecordTest, ResourcesOutlivingTheirDeviceStaySafe) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DTexture8* t = MakeTexture(4, 4, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &s));
    device->Release();
    device = nullptr;
    // A non-null sentinel for GetDevice to act on. Once the device is gone, GetDevice is refused,
    // while a surface that outlived it can still be locked.
    IDirect3DDevice8* owner = reinterpret_cast<IDirect3DDevice8*>(1);
    EXPECT_EQ(D3DERR_INVALIDCALL, t->GetDevice(&owner));
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(D3D_OK, s->LockRect(&lr, nullptr, 0));
    s->UnlockRect();
    t->Release();
    s->Release();
}

TEST_F(RecordTest, ResetRequiresVideoMemoryResourcesReleasedFirst) {
    ASSERT_EQ(D3D_OK, Create());
    D3DPRESENT_PARAMETERS pp = Params();
    IDirect3DTexture8* vid = MakeTexture(4, 4, D3DPOOL_DEFAULT);
    IDirect3DTexture8* sys = MakeTexture(4, 4, D3DPOOL_SYSTEMMEM);
    IDirect3DTexture8* managed = MakeTexture(4, 4, D3DPOOL_MANAGED);
    // Stages accept only textures that are not in system memory.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->SetTexture(1, sys)) << "staging copies are never sampled";
    IDirect3DSurface8* depth = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(640, 480, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth));
    // A null render target with a depth surface changes only the depth binding.
    ASSERT_EQ(D3D_OK, device->SetRenderTarget(nullptr, depth));
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(D3D_OK, device->SetTexture(1, managed));

    // The default-pool texture is still alive, so Reset is refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&pp));
    vid->Release();
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&pp)) << "the depth surface is in video memory too";
    // Still bound, but released by its owner: that is enough.
    depth->Release();
    IDirect3DSurface8* back = nullptr;
    device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    // A back-buffer reference from GetBackBuffer also blocks Reset until it is released.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&pp)) << "a back-buffer reference is held";
    back->Release();
    ASSERT_EQ(D3D_OK, device->Reset(&pp));

    // Reset returns every state to its default and drops the bindings.
    DWORD z = 1;
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(0u, z);
    IDirect3DBaseTexture8* bound = nullptr;
    device->GetTexture(1, &bound);
    EXPECT_EQ(nullptr, bound);
    IDirect3DSurface8* ds = nullptr;
    // Reset leaves no depth surface bound, so the query reports NOTFOUND.
    EXPECT_EQ(D3DERR_NOTFOUND, device->GetDepthStencilSurface(&ds));
    // A final Release reaching 0 shows that Reset neither kept nor dropped a reference to the
    // system-memory and managed textures.
    EXPECT_EQ(0u, sys->Release()) << "the system-memory texture survived the reset";
    EXPECT_EQ(0u, managed->Release());
}

TEST_F(RecordTest, LostDeviceAndFailingResetsCanBeInjected) {
    ASSERT_EQ(D3D_OK, Create());
    D3DPRESENT_PARAMETERS pp = Params();
    EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
    // The injected level is reported as-is, and while it is not OK, Present returns DEVICELOST.
    Rec()->SetCooperativeLevel(D3DERR_DEVICENOTRESET);
    EXPECT_EQ(D3DERR_DEVICENOTRESET, device->TestCooperativeLevel());
    EXPECT_EQ(D3DERR_DEVICELOST, device->Present(nullptr, nullptr, nullptr, nullptr));
    // The next two Resets fail and the third succeeds. That success also brings the cooperative
    // level back to OK.
    Rec()->FailNextResets(2);
    EXPECT_EQ(D3DERR_DEVICELOST, device->Reset(&pp));
    EXPECT_EQ(D3DERR_DEVICELOST, device->Reset(&pp));
    EXPECT_EQ(D3D_OK, device->Reset(&pp));
    EXPECT_EQ(D3D_OK, device->TestCooperativeLevel());
    EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    // Failed Resets are logged too, so all three attempts count.
    EXPECT_EQ(3u, Rec()->CountCalls(CallKind::Reset));
}

TEST_F(RecordTest, SceneBracketsMustPair) {
    ASSERT_EQ(D3D_OK, Create());
    // EndScene without a scene, a nested BeginScene and Present inside a scene are each refused.
    // The failed second BeginScene leaves the first scene open, so EndScene still succeeds.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->EndScene());
    EXPECT_EQ(D3D_OK, device->BeginScene());
    EXPECT_EQ(D3DERR_INVALIDCALL, device->BeginScene());
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Present(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(D3D_OK, device->EndScene());
}

TEST_F(RecordTest, ClearNeedsADepthSurfaceForDepthAndViewportsStayOnTheTarget) {
    ASSERT_EQ(D3D_OK, Create());
    // This device has no depth surface bound, so a depth clear is refused while a colour clear
    // succeeds and is remembered.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
    EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0));
    EXPECT_EQ(0xFF336699u, Rec()->LastClearColor());
    // Refused viewports: 641 is wider than 640, 600 + 41 runs past the right edge, a width of 0,
    // and MinZ above MaxZ.
    D3DVIEWPORT8 vps[] = {
        {0, 0, 641, 480, 0, 1}, {600, 0, 41, 10, 0, 1}, {0, 0, 0, 10, 0, 1}, {0, 0, 10, 10, 0.5f, 0.2f}};
    for (const auto& vp : vps)
        EXPECT_EQ(D3DERR_INVALIDCALL, device->SetViewport(&vp));
    // 16 + 416 = 432 <= 640 and 32 + 448 = 480 <= 480, so it fits exactly at the bottom.
    D3DVIEWPORT8 ok{16, 32, 416, 448, 0, 1};
    EXPECT_EQ(D3D_OK, device->SetViewport(&ok));
}

TEST_F(RecordTest, CopyRectsMovesPixelsBetweenSurfacesOfOneFormat) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DSurface8* src = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &src));
    IDirect3DTexture8* tex = MakeTexture(8, 8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface8* dst = nullptr;
    tex->GetSurfaceLevel(0, &dst);
    D3DLOCKED_RECT lr{};
    src->LockRect(&lr, nullptr, 0);
    // Source texel i, with i = y * 4 + x, holds 0xFF000000 + i.
    for (int i = 0; i < 16; ++i)
        reinterpret_cast<DWORD*>(lr.pBits)[i] = 0xFF000000u + i;
    src->UnlockRect();
    // The 2x2 block from (1,1) lands at (5,6). Destination (5,6) gets source (1,1), i = 5, and
    // (6,7) gets source (2,2), i = 10 = 0xA.
    RECT r{1, 1, 3, 3};
    POINT at{5, 6};
    ASSERT_EQ(D3D_OK, device->CopyRects(src, &r, 1, dst, &at));
    const auto* px = RecordDevice::TexturePixels(tex, 0);
    DWORD v;
    std::memcpy(&v, px->bits.data() + 6 * px->pitch + 5 * 4, 4);
    EXPECT_EQ(0xFF000005u, v);
    std::memcpy(&v, px->bits.data() + 7 * px->pitch + 6 * 4, 4);
    EXPECT_EQ(0xFF00000Au, v);
    // At (7,7) the 2x2 block would reach x and y of 8 on an 8x8 surface.
    POINT outside{7, 7};
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CopyRects(src, &r, 1, dst, &outside));
    IDirect3DSurface8* other = nullptr;
    device->CreateImageSurface(4, 4, D3DFMT_R5G6B5, &other);
    // No rects and a count of 0 mean the whole surface. It is refused here because the formats
    // differ.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CopyRects(src, nullptr, 0, other, nullptr));
    other->Release();
    dst->Release();
    tex->Release();
    src->Release();
}

TEST_F(RecordTest, DepthSurfacesMustCoverTheTarget) {
    ASSERT_EQ(D3D_OK, Create());
    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(320, 240, D3DFMT_D16, D3DMULTISAMPLE_NONE, &small));
    // A 320x240 depth surface is smaller than the 640x480 target it would serve.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->SetRenderTarget(nullptr, small));
    IDirect3DSurface8* s = nullptr;
    // Under the default settings, D24S8 is not accepted as a depth format.
    EXPECT_EQ(D3DERR_INVALIDCALL,
              device->CreateDepthStencilSurface(640, 480, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &s));
    D3DLOCKED_RECT lr{};
    // Depth surfaces cannot be locked.
    EXPECT_EQ(D3DERR_INVALIDCALL, small->LockRect(&lr, nullptr, 0));
    small->Release();
}

} // namespace

#include "d3d8/letterbox.h"

namespace {

// The rect is 640x480 scaled uniformly to fit the window, then centred. For 1920x1080 the height
// limits: the scale is 2.25, the width 1440 and the left edge (1920 - 1440) / 2 = 240. For
// 1366x768 the scale is 1.6, the width 1024 and the left edge 171. For 640x800 the width limits,
// so the height stays 480 at top 160. A zero-width window gives an empty rect.
TEST(Letterbox, KeepsTheAspectAndCentres) {
    struct {
        int ww, wh;
        RECT want;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},  {1280, 960, {0, 0, 1280, 960}}, {1920, 1080, {240, 0, 1680, 1080}},
        {800, 480, {80, 0, 720, 480}}, {640, 800, {0, 160, 640, 640}}, {1366, 768, {171, 0, 1195, 768}},
        {0, 480, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        RECT r = LetterboxRect(c.ww, c.wh, 640, 480);
        EXPECT_EQ(c.want.left, r.left) << c.ww << "x" << c.wh;
        EXPECT_EQ(c.want.top, r.top) << c.ww << "x" << c.wh;
        EXPECT_EQ(c.want.right, r.right) << c.ww << "x" << c.wh;
        EXPECT_EQ(c.want.bottom, r.bottom) << c.ww << "x" << c.wh;
    }
}

} // namespace

#include "d3d8/core/formats.h"

namespace {

// Standard D3D8 vertex-format bits. 0x152 is position, normal, diffuse and one texture set: 12 +
// 12 puts diffuse at 24, the texture at 28 and the stride at 36. 0x115A is XYZB3 with the last
// beta as four index bytes, plus normal: 12 + 12 = 24, then 12 more for the normal puts diffuse at
// 36, the texture at 40 and the stride at 48. The last case puts specular at 16, then a 3-float
// texture set at 20, giving 32.
TEST(VertexFormats, LayoutsOfTheFormatsInUse) {
    struct {
        DWORD fvf;
        UINT stride;
        bool pretransformed;
        int diffuse, texCount, tex0;
    } cases[] = {
        {0x044, 20, true, 16, 0, 0},  // fills
        {0x144, 28, true, 16, 1, 20}, // textured 2D
        {0x244, 36, true, 16, 2, 20},
        {0x344, 44, true, 16, 3, 20},
        {0x444, 52, true, 16, 4, 20},
        {0x042, 16, false, 12, 0, 0},   // bounding boxes
        {0x152, 36, false, 24, 1, 28},  // meshes: position, normal, colour, uv
        {0x115A, 48, false, 36, 1, 40}, // skinned: three betas, the last four index bytes
        {D3DFVF_XYZB1 | D3DFVF_DIFFUSE, 20, false, 16, 0, 0},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 32, false, 12,
         1, 20},
    };
    for (const auto& c : cases) {
        d3d8core::FvfLayout l = d3d8core::DecodeFvf(c.fvf);
        ASSERT_TRUE(l.valid) << std::hex << c.fvf;
        EXPECT_EQ(c.stride, l.stride) << std::hex << c.fvf;
        EXPECT_EQ(c.pretransformed, l.pretransformed) << std::hex << c.fvf;
        EXPECT_EQ(c.diffuse, l.diffuse) << std::hex << c.fvf;
        EXPECT_EQ(c.texCount, l.texCount) << std::hex << c.fvf;
        if (c.texCount) {
            EXPECT_EQ(c.tex0, l.tex[0]) << std::hex << c.fvf;
        }
    }
    // 0x944 asks for nine texture sets, one more than the eight allowed.
    EXPECT_FALSE(d3d8core::DecodeFvf(0x145).valid) << "bit 0 marks a shader handle";
    EXPECT_FALSE(d3d8core::DecodeFvf(0x040).valid) << "no position";
    EXPECT_FALSE(d3d8core::DecodeFvf(0x944).valid) << "nine texture sets";
}

} // namespace
