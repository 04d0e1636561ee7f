// Device start-up choices and failures, and recovery after a lost device.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/texture/surface.h"
#include "engine/texture/texture.h"
#include "win32/paths.h"

#include <cstdio>
#include <fstream>

using graphicstest::g_boxes;
using graphicstest::GraphicsTest;

namespace {

constexpr const char* kNotInstalled = "DirectX8.1が正しくインストールされていない可能性があります";

TEST_F(GraphicsTest, StartsWithTheMostCapableLevelAndFullColourFormats) {
    ASSERT_EQ(1, Start());
    EXPECT_EQ(0, GetDeviceLevel());
    EXPECT_EQ(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING, Rec()->BehaviorFlags());
    EXPECT_EQ(0, IsSoftwareVertexProcessing());
    // All three usable: normal 1-5-5-5, alpha 4-4-4-4, full colour 8-8-8-8.
    EXPECT_EQ(D3DFMT_A1R5G5B5, GetNormalTextureFormat());
    EXPECT_EQ(D3DFMT_A4R4G4B4, GetAlphaTextureFormat());
    Enable32BitTextures();
    EXPECT_EQ(D3DFMT_A8R8G8B8, GetNormalTextureFormat());
    EXPECT_EQ(D3DFMT_A8R8G8B8, GetAlphaTextureFormat());
    // 96 vertex-shader constants leave room for 23 bone matrices.
    EXPECT_EQ(23, GetSkinMatrixCount());
    EXPECT_EQ(D3DFMT_X8R8G8B8, GetBackBufferFormat());
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(GraphicsTest, TextureFormatChoicesFollowWhatTheAdapterOffers) {
    struct Case {
        std::vector<D3DFORMAT> offered;
        D3DFORMAT normal, alpha;
    };
    const Case cases[] = {
        {{D3DFMT_A1R5G5B5}, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5},
        {{D3DFMT_A4R4G4B4}, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
        {{D3DFMT_A8R8G8B8}, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {{D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5}, D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8},
        {{D3DFMT_R5G6B5}, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, // none usable: forced 32-bit
    };
    for (const Case& c : cases) {
        SetUp();
        d3d8record::GetSettings().textureFormats = c.offered;
        ASSERT_EQ(1, Start());
        EXPECT_EQ(c.normal, GetNormalTextureFormat());
        EXPECT_EQ(c.alpha, GetAlphaTextureFormat());
        TearDown();
    }
}

TEST_F(GraphicsTest, DeviceLevelFallsBackThroughFailingLevels) {
    struct Case {
        DWORD devCaps;
        std::array<bool, 4> fail;
        int level;
        DWORD flags;
        D3DDEVTYPE type;
    };
    const DWORD all = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    const Case cases[] = {
        {all, {}, 0, 0x50, D3DDEVTYPE_HAL},
        {D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT, {}, 1, 0x40, D3DDEVTYPE_HAL},
        {D3DDEVCAPS_HWRASTERIZATION, {}, 2, 0x20, D3DDEVTYPE_HAL},
        {0, {}, 3, 0x20, D3DDEVTYPE_REF},
        {all, {true, true, false, false}, 2, 0x20, D3DDEVTYPE_HAL},
        {D3DDEVCAPS_HWRASTERIZATION, {false, false, true, false}, 3, 0x20, D3DDEVTYPE_REF},
    };
    for (const Case& c : cases) {
        SetUp();
        d3d8record::GetSettings().caps.DevCaps = c.devCaps;
        d3d8record::GetSettings().failCreateLevel = c.fail;
        ASSERT_EQ(1, Start());
        EXPECT_EQ(c.level, GetDeviceLevel());
        EXPECT_EQ(c.flags, Rec()->BehaviorFlags());
        EXPECT_EQ(c.type, Rec()->DeviceType());
        EXPECT_EQ(c.level >= 2 ? 1 : 0, IsSoftwareVertexProcessing());
        TearDown();
    }
}

TEST_F(GraphicsTest, EveryStartFailureShowsItsBoxAndStops) {
    struct Case {
        const char* what;
        void (*arrange)();
        std::string box; // caption|text (text converted for the screen)
    };
    const Case cases[] = {
        {"library", [] { UnregisterBuiltinModule("D3D8.DLL"); },
         std::string("ERROR Can't Find \"D3D8.DLL\"|") + SjisText(kNotInstalled)},
        {"export",
         [] {
             UnregisterBuiltinModule("D3D8.DLL");
             RegisterBuiltinModule("D3D8.DLL", "SomethingElse", reinterpret_cast<FARPROC>(&Direct3DCreate8));
         },
         std::string("ERROR Can't Find Function|") + SjisText(kNotInstalled)},
        {"object", [] { d3d8record::GetSettings().failDirect3DCreate = true; },
         std::string("ERROR Can't Create Direct3DObject|") + SjisText(kNotInstalled)},
        {"24-bit desktop", [] { d3d8record::GetSettings().desktop.Format = D3DFMT_R8G8B8; },
         std::string("ERROR Can't Support 24Bit ScreenMode|") +
             SjisText("24Bitの画面モードはDirectX8.1ではサポートされていません")},
        {"no level",
         [] {
             d3d8record::GetSettings().failCreateLevel = {true, true, true, true};
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange();
        EXPECT_EQ(0, Start());
        if (c.box.empty())
            EXPECT_TRUE(g_boxes.empty());
        else
            EXPECT_EQ(std::vector<std::string>{c.box}, g_boxes);
        ReleaseGraphics();
        TearDown();
    }
}

// The log so far; the file is removed afterwards.
std::string ReadLog() {
    std::string path = Win32PathToNative(GetLogPath());
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
}

TEST_F(GraphicsTest, FullScreenWithoutTheModeStartsInAWindow) {
    SetLogFile("graphics_test_fullscreen.log");
    SetWindowed(0);
    d3d8record::GetSettings().modes = {D3DDISPLAYMODE{800, 600, 60, D3DFMT_X8R8G8B8}};
    ASSERT_EQ(1, Start());
    EXPECT_EQ(1, IsWindowed());
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("    エラー : 要求された解像度はサポートされていません。\n"
                                          "             自動的にウィンドウモードに移行します。\n"));
    SetLogFile("");
}

TEST_F(GraphicsTest, StartUpLogNamesItsChoices) {
    SetLogFile("graphics_test_start.log");
    ASSERT_EQ(1, Start());
    Stop();
    std::string log = ReadLog();
    for (const char* line :
         {"\n============================================== Initialize DirectXGraphics\n",
          "  ■ DLLを読みこみ\n", "  ■ 関数 \"Direct3DCreate8\" を読みこみ\n", "  ■ Direct3DObjectを生成\n",
          "      * Adapter [Headless recording device]\n", "          A4R4G4B4\n",
          "          Select Normal    Texture [A1R5G5B5]\n",
          "          Select Alpha     Texture [A4R4G4B4]\n",
          "          Select FullColor Texture [A8R8G8B8]\n",
          "  ■ 現在の設定ではDirect3Dデバイスを ピュアデバイス で作成可能です\n",
          "  ■ Direct3Dデバイスを ピュアデバイス で生成\n", "  ■ 空きビデオメモリ量 [256MB]\n",
          "\n============================================== Destroy DirectXGraphics\n",
          "  ■ Direct3DDeviceを解体 [参照カウント0]\n", "  ■ DLLの開放\n", "  >>> ビデオメモリ最大使用量 ["})
        EXPECT_NE(std::string::npos, log.find(line)) << line;
    SetLogFile("");
}

TEST_F(GraphicsTest, FormatNamesBytesAndErrorTexts) {
    EXPECT_STREQ("A8R8G8B8", GetFormatName(D3DFMT_A8R8G8B8));
    EXPECT_STREQ("DXT3", GetFormatName(D3DFMT_DXT3));
    // An unknown value keeps the last name.
    EXPECT_STREQ("DXT3", GetFormatName(static_cast<D3DFORMAT>(12345)));
    char copy[32];
    GetFormatName(D3DFMT_D16, copy);
    EXPECT_STREQ("D16", copy);
    EXPECT_EQ(3, GetBytesPerPixel(D3DFMT_R8G8B8));
    EXPECT_EQ(4, GetBytesPerPixel(D3DFMT_D24S8));
    EXPECT_EQ(2, GetBytesPerPixel(D3DFMT_D16));
    EXPECT_EQ(1, GetBytesPerPixel(D3DFMT_A8));
    EXPECT_EQ(0, GetBytesPerPixel(D3DFMT_DXT1));
    EXPECT_STREQ("デバイスはリセットできない。", GetErrorText(D3DERR_DEVICENOTRESET));
    EXPECT_STREQ("未知のエラー。", GetErrorText(0x12345678));
}

// What each family saw, in order.
std::vector<std::string> g_hooks;

TEST_F(GraphicsTest, RestoreRunsTheFamiliesInOrderAndReplaysTheCaches) {
    ASSERT_EQ(1, Start());
    // Watch three families' hooks through objects of our own.
    struct Probe : CZelkObject {};
    static const std::pair<ZelkFamily, const char*> kWatched[] = {
        {FAMILY_MODEL, "Model"}, {FAMILY_SCENE, "Scene"}, {FAMILY_PERTICLE, "Perticle"}};
    for (auto [family, name] : kWatched) {
        GetFamilyList(family).PushBack(new Probe);
        ZelkFamilyHooks h;
        h.pfnOnLostDevice = nullptr;
        SetFamilyHooks(family, h);
    }
    SetFamilyHooks(FAMILY_MODEL,
                   ZelkFamilyHooks{nullptr, nullptr, [](CZelkObject*) { g_hooks.push_back("lost Model"); },
                                   [](CZelkObject*) { g_hooks.push_back("reset Model"); }});
    SetFamilyHooks(FAMILY_SCENE,
                   ZelkFamilyHooks{nullptr, nullptr, [](CZelkObject*) { g_hooks.push_back("lost Scene"); },
                                   [](CZelkObject*) { g_hooks.push_back("reset Scene"); }});
    SetFamilyHooks(FAMILY_PERTICLE,
                   ZelkFamilyHooks{nullptr, nullptr, [](CZelkObject*) { g_hooks.push_back("lost Perticle"); },
                                   [](CZelkObject*) { g_hooks.push_back("reset Perticle"); }});
    g_hooks.clear();
    CSurface* depth = CreateDepthBuffer(640, 480, nullptr);
    ASSERT_EQ(1, depth->SetDepthStencil());
    SetRenderStateCached(D3DRS_ZENABLE, 1);
    SetTextureStageStateCached(2, D3DTSS_COLOROP, D3DTOP_ADD);
    Rec()->ClearLog();

    RestoreDevice(1);
    EXPECT_EQ((std::vector<std::string>{"lost Perticle", "lost Model", "lost Scene", "reset Perticle",
                                        "reset Model", "reset Scene"}),
              g_hooks);
    ASSERT_EQ(1u, Rec()->CountCalls(d3d8record::CallKind::Reset));
    // The replay writes every known state, straight to the device, after the reset.
    size_t afterReset = 0;
    const auto& calls = Rec()->Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == d3d8record::CallKind::Reset) afterReset = i;
    bool zenable = false, colorop = false;
    for (size_t i = afterReset; i < calls.size(); ++i) {
        if (calls[i].kind == d3d8record::CallKind::SetRenderState && calls[i].a == D3DRS_ZENABLE &&
            calls[i].b == 1)
            zenable = true;
        if (calls[i].kind == d3d8record::CallKind::SetTextureStageState && calls[i].a == 2 &&
            calls[i].b == D3DTSS_COLOROP && calls[i].c == D3DTOP_ADD)
            colorop = true;
    }
    EXPECT_TRUE(zenable);
    EXPECT_TRUE(colorop);
    DWORD value = 0;
    GetDevice()->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(1u, value);
    // The remembered depth buffer is the device's again, recreated.
    IDirect3DSurface8* current = nullptr;
    GetDevice()->GetDepthStencilSurface(&current);
    EXPECT_EQ(depth->pSurface, current);
    EXPECT_NE(nullptr, current);
    if (current) current->Release();
    depth->Release();
    for (auto [family, name] : kWatched)
        SetFamilyHooks(family, ZelkFamilyHooks{});
}

TEST_F(GraphicsTest, UnforcedRestoreDoesNothingWhileTheDeviceIsFine) {
    ASSERT_EQ(1, Start());
    Rec()->ClearLog();
    RestoreDevice(0);
    EXPECT_EQ(0u, Rec()->CountCalls(d3d8record::CallKind::Reset));
}

TEST_F(GraphicsTest, PresentOnALostDeviceRecovers) {
    ASSERT_EQ(1, Start());
    Rec()->SetCooperativeLevel(D3DERR_DEVICENOTRESET);
    Rec()->FailNextResets(2);
    Rec()->ClearLog();
    PresentFrame();
    EXPECT_EQ(3u, Rec()->CountCalls(d3d8record::CallKind::Reset));
    EXPECT_EQ(D3D_OK, GetDevice()->TestCooperativeLevel());
}

TEST_F(GraphicsTest, ADeviceThatCannotBeResetEndsTheProgram) {
    SetLogFile("graphics_test_lost.log");
    ASSERT_EQ(1, Start());
    Rec()->SetCooperativeLevel(D3DERR_DEVICELOST);
    Rec()->FailNextResets(10);
    Rec()->ClearLog();
    RestoreDevice(0);
    EXPECT_EQ(10u, Rec()->CountCalls(d3d8record::CallKind::Reset));
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("--------------------------------------------------\n"
                                          "         デバイスの復旧が出来ませんでした         \n"
                                          "--------------------------------------------------\n"));
    SetLogFile("");
}

TEST_F(GraphicsTest, ForcedRestoreTwiceKeepsTexturesAndStates) {
    ASSERT_EQ(1, Start());
    CTexture* t = CreateBlankTexture(64, 32, 1, nullptr);
    ASSERT_TRUE(t->IsValid());
    SetTextureCached(t, 0);
    SetBlendKind(BLEND_ADD);
    std::vector<DWORD> before;
    for (int i = 0; i < 256; ++i)
        before.push_back(GetCachedRenderState(i));
    IDirect3DTexture8* first = t->GetD3DTexture();
    RestoreDevice(1);
    RestoreDevice(1);
    std::vector<DWORD> after;
    for (int i = 0; i < 256; ++i)
        after.push_back(GetCachedRenderState(i));
    EXPECT_EQ(before, after);
    EXPECT_TRUE(t->IsValid());
    EXPECT_NE(nullptr, t->GetD3DTexture());
    (void)first;
    // The texture cache was forgotten: binding again reaches the device.
    EXPECT_EQ(nullptr, GetCachedTexture(0));
    EXPECT_EQ(1, SetTextureCached(t, 0));
    t->Release();
}

} // namespace

// A screen point under a perspective view-projection unprojects to the world
// point it came from (the homogeneous w divided out).
TEST_F(GraphicsTest, UnprojectUndoesAPerspectiveProjection) {
    ASSERT_EQ(1, Start());
    const float zn = 1.0f, zf = 100.0f, xs = 1.5f, ys = 2.0f;
    CMatrix proj;
    proj.SetIdentity();
    proj.Set(1, 1, xs);
    proj.Set(2, 2, ys);
    proj.Set(3, 3, zf / (zf - zn));
    proj.Set(3, 4, 1.0f);
    proj.Set(4, 3, -zn * zf / (zf - zn));
    proj.Set(4, 4, 0.0f);
    SetUnprojectViewProjection(&proj);
    const float world[][3] = {{1.0f, 2.0f, 10.0f}, {-3.0f, 0.5f, 40.0f}, {0.0f, 0.0f, 2.0f}};
    for (const auto& p : world) {
        const float cx = p[0] * xs, cy = p[1] * ys, cz = p[2] * zf / (zf - zn) - zn * zf / (zf - zn), cw = p[2];
        CVector3 screen(cx / cw * 320.0f + 320.0f, -cy / cw * 240.0f + 240.0f, cz / cw), out;
        UnprojectPoint(&out, &screen);
        EXPECT_NEAR(out.x, p[0], 1e-3f * p[2]);
        EXPECT_NEAR(out.y, p[1], 1e-3f * p[2]);
        EXPECT_NEAR(out.z, p[2], 1e-3f * p[2]);
    }
}
