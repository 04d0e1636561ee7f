// Shader options, declarations and generated programs, on the recording device.
#include "d3d8/record/record_device.h"
#include "d3d8/vertex_program.h"
#include "engine/model/vertex_shader.h"
#include "tests/engine/model/shader_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class VertexShaderTest : public ::testing::Test {
protected:
    // Recording settings are reset before the device is made, so nothing set by an earlier test
    // carries over.
    void SetUp() override {
        d3d8record::ResetSettings();
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(nullptr, d3d);
        D3DPRESENT_PARAMETERS pp = WindowedTestParams(&window);
        ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &pp, &device));
        // The recording view of the same device, used to count calls and inspect draws.
        record = d3d8record::AsRecordDevice(device);
        GetFamilyList(FAMILY_VERTEX_SHADER).Clear();
    }
    void TearDown() override {
        GetFamilyList(FAMILY_VERTEX_SHADER).ReleaseAll();
        if (device) device->Release();
        if (d3d) d3d->Release();
    }

    // Joins the four fragments in the order vertex, lighting, texture, fog; each getter returns
    // the length it wrote, so the string never depends on a terminating zero and the one buffer
    // can be reused.
    std::string Text(const ShaderOptions& o) {
        // Built on the stack only to produce text; it is never given a device shader.
        CVertexShader s(device, 0);
        char buffer[SHADER_FRAGMENT_SIZE];
        std::string t;
        t += std::string(buffer, s.GetVertexFragment(buffer, sizeof buffer, &o));
        t += std::string(buffer, s.GetLightingFragment(buffer, sizeof buffer, &o));
        t += std::string(buffer, s.GetTextureFragment(buffer, sizeof buffer, &o));
        t += std::string(buffer, s.GetFogFragment(buffer, sizeof buffer, &o));
        return t;
    }

    HWND__ window{};
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    d3d8record::RecordDevice* record = nullptr;
};

TEST_F(VertexShaderTest, EveryCombinationBuildsWithTheKeyOfItsOptions) {
    int built = 0;
    for (int v : kVertexKinds)
        for (int l : kLightModes)
            for (int t : kTextureModes)
                for (int f : kFogModes) {
                    ShaderOptions o{v, l, t, f, 0};
                    CVertexShader* s = CreateShader(device, 0);
                    ASSERT_TRUE(s->Build(&o)) << std::hex << (v | l | t | f);
                    // Build writes the key back into the options: the OR of the four option
                    // values.
                    EXPECT_EQ(v | l | t | f, o.nShaderKey);
                    EXPECT_NE(SHADER_NONE, s->GetHandle());
                    EXPECT_EQ(1u, s->GetHandle() & 1u);
                    ASSERT_NE(nullptr, s->GetCode());
                    // The first code token is the version token for 1.1.
                    EXPECT_EQ(D3DVS_VERSION(1, 1), s->GetCode()->front());
                    s->Release();
                    ++built;
                }
    // 4 × 6 × 11 × 3 = 792.
    EXPECT_EQ(4 * 6 * 11 * 3, built);
    // Every released shader gave its device shader back.
    EXPECT_EQ(static_cast<size_t>(built), record->CountCalls(d3d8core::CallKind::DeleteVertexShader));
}

// Programs built before are built again from what was assembled then: each
// combination, built a second time after all the others, still gets the
// program its own text assembles to.
TEST_F(VertexShaderTest, EachCombinationKeepsItsOwnProgramWhenBuiltAgain) {
    std::vector<ShaderOptions> all;
    for (int v : kVertexKinds)
        for (int l : kLightModes)
            for (int t : kTextureModes)
                for (int f : kFogModes)
                    all.push_back(ShaderOptions{v, l, t, f, 0});
    // The second round rebuilds every key after all the others exist, so a program reused from the
    // wrong key would differ from the freshly assembled text.
    for (int round = 0; round < 2; ++round)
        for (ShaderOptions o : all) {
            SCOPED_TRACE(testing::Message() << "round " << round << " key " << std::hex
                                            << (o.nVertexMode | o.nLightMode | o.nTextureMode | o.nFogMode));
            const std::string text = Text(o);
            std::vector<DWORD> expected;
            // The expected code is assembled on its own from the same text Build would use.
            ASSERT_TRUE(d3d8vs::Assemble(text.data(), text.size(), &expected, nullptr));
            CVertexShader* s = CreateShader(device, 0);
            ASSERT_TRUE(s->Build(&o));
            ASSERT_NE(nullptr, s->GetCode());
            EXPECT_EQ(expected, *s->GetCode());
            s->Release();
        }
}

TEST_F(VertexShaderTest, KeyOfTheGamesOptionsAndWhatItsProgramReadsAndWrites) {
    ShaderOptions o{VTXMODE_STATIC, LIGHTMODE_LIGHTS, TEXMODE_TEXTURE, FOGMODE_LINEAR, 0};
    CVertexShader* s = CreateShader(device, 0);
    ASSERT_TRUE(s->Build(&o));
    // The OR of the four option values.
    EXPECT_EQ(0x20010801, o.nShaderKey);
    std::string text = Text(o);
    EXPECT_EQ(0u, text.find("vs.1.1\n"));
    // Position, normal and texture pair; the colour in v6 is among the unread registers, so this
    // lighting mode ignores the vertex colour.
    for (const char* reads : {"v0", "v1", "v7"})
        EXPECT_NE(std::string::npos, text.find(reads)) << reads;
    for (const char* unread : {"v2", "v3", "v4", "v5", "v6"})
        EXPECT_EQ(std::string::npos, text.find(unread)) << unread;
    for (const char* writes : {"oPos =", "oD0 =", "oT0.xy =", "oFog.x ="})
        EXPECT_NE(std::string::npos, text.find(writes)) << writes;
    EXPECT_EQ(std::string::npos, text.find("oT1"));
    s->Release();
}

TEST_F(VertexShaderTest, FragmentsThatWriteNothingOrAFixedValue) {
    ShaderOptions noFog{VTXMODE_STATIC, LIGHTMODE_NONE, TEXMODE_TEXTURE, FOGMODE_NONE, 0};
    std::string t = Text(noFog);
    // Without fog, no oFog write at all.
    EXPECT_EQ(std::string::npos, t.find("oFog"));
    // White whatever the material says.
    EXPECT_NE(std::string::npos, t.find("oD0 = c[0].zzzz;"));
    // The material register must not be read in this mode.
    EXPECT_EQ(std::string::npos, t.find("c[11]"));
}

TEST_F(VertexShaderTest, DeclarationsOfTheVertexKinds) {
    struct Case {
        int kind;
        std::vector<DWORD> regs; // register, type pairs in buffer order
        UINT stride;
    } cases[] = {
        {VTXMODE_STATIC, {0, D3DVSDT_FLOAT3, 1, D3DVSDT_FLOAT3, 6, D3DVSDT_D3DCOLOR, 7, D3DVSDT_FLOAT2}, 36},
        {VTXMODE_MORPH,
         {0, D3DVSDT_FLOAT3, 1, D3DVSDT_FLOAT3, 2, D3DVSDT_FLOAT3, 3, D3DVSDT_FLOAT3, 6, D3DVSDT_D3DCOLOR, 7,
          D3DVSDT_FLOAT2},
         60},
        {VTXMODE_SKIN,
         {0, D3DVSDT_FLOAT3, 1, D3DVSDT_FLOAT3, 4, D3DVSDT_FLOAT3, 5, D3DVSDT_D3DCOLOR, 6, D3DVSDT_D3DCOLOR,
          7, D3DVSDT_FLOAT2},
         52},
        {VTXMODE_MORPH_SKIN,
         {0, D3DVSDT_FLOAT3, 1, D3DVSDT_FLOAT3, 2, D3DVSDT_FLOAT3, 3, D3DVSDT_FLOAT3, 4, D3DVSDT_FLOAT3, 5,
          D3DVSDT_D3DCOLOR, 6, D3DVSDT_D3DCOLOR, 7, D3DVSDT_FLOAT2},
         76},
    };
    CVertexShader s(device, 0);
    for (const Case& c : cases) {
        ShaderOptions o{c.kind, LIGHTMODE_LIGHTS, TEXMODE_TEXTURE, FOGMODE_NONE, 0};
        // The declaration is checked through the device's own parser, so its stream and end tokens
        // must be valid too.
        d3d8vs::Declaration d = d3d8vs::ParseDeclaration(s.GetDeclaration(&o));
        ASSERT_TRUE(d.valid) << c.kind;
        ASSERT_EQ(c.regs.size() / 2, d.elements.size()) << c.kind;
        for (size_t i = 0; i < d.elements.size(); ++i) {
            EXPECT_EQ(c.regs[2 * i], d.elements[i].reg);
            EXPECT_EQ(c.regs[2 * i + 1], d.elements[i].type);
        }
        EXPECT_EQ(c.stride, d.stride) << c.kind;
    }
    // 0x10 is not in the vertex-kind table, so no declaration exists for it.
    ShaderOptions other{0x10, LIGHTMODE_LIGHTS, TEXMODE_TEXTURE, FOGMODE_NONE, 0};
    EXPECT_EQ(nullptr, s.GetDeclaration(&other));
}

TEST_F(VertexShaderTest, OptionsOutsideTheTablesGiveNoFragmentAndNoShader) {
    CVertexShader* s = CreateShader(device, 0);
    // 0x3 is two table kinds ORed, not a single table value.
    ShaderOptions badKind{0x3, LIGHTMODE_LIGHTS, TEXMODE_TEXTURE, FOGMODE_NONE, 0};
    char buffer[SHADER_FRAGMENT_SIZE];
    // Filled with 'x' first, so the checks below prove the getter clears the whole buffer, not
    // just its first byte.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(0u, s->GetVertexFragment(buffer, sizeof buffer, &badKind));
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_EQ('\0', buffer[sizeof buffer - 1]); // the whole buffer was cleared
    EXPECT_FALSE(s->Build(&badKind));
    EXPECT_EQ(SHADER_NONE, s->GetHandle());
    // The key is still written from the options even though the build fails.
    EXPECT_EQ(0x10010803, badKind.nShaderKey);
    s->Release();
}

TEST_F(VertexShaderTest, SoftwareProcessingUsageFollowsTheDevice) {
    ShaderOptions o{VTXMODE_STATIC, LIGHTMODE_LIGHTS, TEXMODE_TEXTURE, FOGMODE_NONE, 0};
    CVertexShader* s = CreateShader(device, 1);
    // A hardware device refuses software-processed shaders.
    EXPECT_FALSE(s->Build(&o));
    s->Release();
}

TEST_F(VertexShaderTest, CreateFromTextNeedsTheVersionLine) {
    CVertexShader* s = CreateShader(device, 0);
    ShaderOptions o{VTXMODE_STATIC, 0, 0, 0, 0};
    // Missing version line, null text, a good program, then a file that does not exist.
    EXPECT_FALSE(s->CreateFromText("oPos = v0;\n", s->GetDeclaration(&o)));
    EXPECT_FALSE(s->CreateFromText(nullptr, s->GetDeclaration(&o)));
    EXPECT_TRUE(s->CreateFromText("vs.1.1\noPos = v0;\n", s->GetDeclaration(&o)));
    EXPECT_FALSE(s->CreateFromFile("no such file.vsh", s->GetDeclaration(&o)));
    s->Release();
}

TEST_F(VertexShaderTest, DrawsRecordDeclarationProgramAndConstants) {
    ShaderOptions o{VTXMODE_STATIC, LIGHTMODE_DIFFUSE, TEXMODE_TEXTURE, FOGMODE_NONE, 0};
    CVertexShader* s = CreateShader(device, 0);
    ASSERT_TRUE(s->Build(&o));
    float c11[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Set before the draw, so the recorded draw must carry it.
    ASSERT_EQ(D3D_OK, device->SetVertexShaderConstant(11, c11, 1));
    ASSERT_EQ(D3D_OK, device->SetVertexShader(s->GetHandle()));
    struct V {
        float p[3], n[3];
        D3DCOLOR c;
        float uv[2];
    } tri[3] = {};
    static_assert(sizeof(V) == 36);
    ASSERT_EQ(D3D_OK, device->BeginScene());
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)));
    // Shorter than the declaration's vertex: refused.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 32));
    ASSERT_EQ(D3D_OK, device->EndScene());
    ASSERT_EQ(1u, record->Draws().size());
    const d3d8record::Draw& d = record->Draws()[0];
    EXPECT_EQ(s->GetHandle(), d.vertexShader);
    EXPECT_EQ(0.5f, d.constants[11][1]);
    EXPECT_EQ(D3DVSD_STREAM(0), d.declaration.front());
    EXPECT_EQ(D3DVSD_END(), d.declaration.back());
    // The recorded program text is the lighting fragment copying the material to the colour
    // output.
    EXPECT_NE(std::string::npos, d.program.find("oD0 = c[11];"));
    // Once deleted the handle is gone: setting it fails, and it is no longer current.
    DWORD handle = s->GetHandle();
    s->Release();
    EXPECT_EQ(D3DERR_INVALIDCALL, device->SetVertexShader(handle));
    DWORD current = 1;
    // Starts at 1 so a call that leaves it untouched cannot pass as 0.
    device->GetVertexShader(&current);
    EXPECT_EQ(0u, current);
}

TEST_F(VertexShaderTest, ConstantRegisterLimits) {
    // The device has registers c0..c95, and reg + count must stay within 96.
    float v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        DWORD reg, count;
        HRESULT hr;
    } cases[] = {
        {0, 1, D3D_OK},
        {95, 1, D3D_OK},
        {94, 2, D3D_OK},
        {95, 2, D3DERR_INVALIDCALL},
        {96, 1, D3DERR_INVALIDCALL},
        {0xFFFFFFFF, 2, D3DERR_INVALIDCALL},
        {0, 97, D3DERR_INVALIDCALL},
        {50, 0, D3D_OK},
    };
    std::vector<float> big(4 * 97, 0.0f);
    for (const Case& c : cases) {
        // Counts above 2 read from big, which holds 97 registers so the source always has enough
        // floats.
        const void* data = c.count <= 2 ? static_cast<const void*>(v) : big.data();
        EXPECT_EQ(c.hr, device->SetVertexShaderConstant(c.reg, data, c.count)) << c.reg << " " << c.count;
    }
    EXPECT_EQ(D3DERR_INVALIDCALL, device->SetVertexShaderConstant(0, nullptr, 1));
    float back[8] = {};
    // c94 and c95 were last written by the {94, 2} case with 1..4 and 5..8; the later refused {95,
    // 2} wrote nothing.
    ASSERT_EQ(D3D_OK, device->GetVertexShaderConstant(94, back, 2));
    EXPECT_EQ(1.0f, back[0]); // c94 from the {94, 2} case
    EXPECT_EQ(5.0f, back[4]);
    EXPECT_EQ(D3DERR_INVALIDCALL, device->GetVertexShaderConstant(95, back, 2));
}

TEST_F(VertexShaderTest, BrokenDeclarationsAndProgramsAreRefused) {
    std::vector<DWORD> code;
    // 18 is the length of the text: 7 for the version line and 11 for the move.
    ASSERT_TRUE(d3d8vs::Assemble("vs.1.1\noPos = v0;\n", 18, &code, nullptr));
    DWORD good[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD noStream[] = {D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD stream1[] = {D3DVSD_STREAM(1), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD twice[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                     D3DVSD_END()};
    // Register 16 is past v0..v15.
    DWORD highReg[] = {D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD badType[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, 9), D3DVSD_END()};
    // 200 stream tokens and no end token.
    std::vector<DWORD> unterminated(200, D3DVSD_STREAM(0));
    DWORD h = 0;
    EXPECT_EQ(D3D_OK, device->CreateVertexShader(good, code.data(), &h, 0));
    EXPECT_EQ(D3D_OK, device->DeleteVertexShader(h));
    // A handle can be deleted only once.
    EXPECT_EQ(D3DERR_INVALIDCALL, device->DeleteVertexShader(h));
    for (const DWORD* d : {noStream, stream1, twice, highReg, badType, unterminated.data()})
        EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(d, code.data(), &h, 0));
    DWORD notAProgram[] = {0x12345678, 0x0000FFFF};
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(good, notAProgram, &h, 0));
    // The program loses its final token and is padded past kMaxProgramTokens, so a reader looking
    // for the end must stop at that limit.
    std::vector<DWORD> noEnd(code.begin(), code.end() - 1);
    noEnd.resize(d3d8vs::kMaxProgramTokens + 8, D3DVSD_REG(0, 0)); // never ends
    EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(good, noEnd.data(), &h, 0));
}

} // namespace
