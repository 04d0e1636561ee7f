#include "engine/graphics/graphics.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/graphics/geometry.h"
#include "engine/graphics/render.h"
#include "engine/sprite/sprite.h"
#include "engine/texture/surface.h"
#include "engine/texture/texture.h"
#include "win32/modules.h"
#include "win32/msgbox.h"
#include "win32/time.h"
#include "win32/window.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kRequiredVertexShader = 0xFFFE0101;

struct GraphicsState {
    HMODULE hLibrary = nullptr;
    IDirect3D8* pD3D = nullptr;
    IDirect3DDevice8* pDevice = nullptr;
    D3DFORMAT desktopFormat = D3DFMT_UNKNOWN;
    D3DFORMAT deviceFormat = D3DFMT_UNKNOWN;
    D3DFORMAT mode16 = D3DFMT_UNKNOWN;
    D3DFORMAT mode32 = D3DFMT_UNKNOWN;
    D3DFORMAT normalFormat = D3DFMT_UNKNOWN;
    D3DFORMAT alphaFormat = D3DFMT_UNKNOWN;
    D3DFORMAT fullFormat = D3DFMT_UNKNOWN;
    int nLevel = 0;
    int bSoftwareVertexProcessing = 0;
    D3DCAPS8 caps{};
    int nSkinMatrices = 23;
    DWORD requiredVertexShader = kRequiredVertexShader;
    D3DPRESENT_PARAMETERS params{};
};

GraphicsState g;
void (*g_pfnCameraRestore)() = nullptr;
char g_formatName[64] = "";

const char* Yes(bool b) {
    return b ? "Support" : "Not Support";
}

void TakeCaps(const D3DCAPS8& caps) {
    g.caps = caps;
    if (caps.MaxVertexShaderConst) g.nSkinMatrices = static_cast<int>((caps.MaxVertexShaderConst - 27u) / 3u);
}

void InstallFamilyHooks() {
    ZelkFamilyHooks texture;
    texture.pfnOnLostDevice = [](CZelkObject* o) { static_cast<CTexture*>(o)->OnLostDevice(); };
    texture.pfnOnResetDevice = [](CZelkObject* o) { static_cast<CTexture*>(o)->OnResetDevice(); };
    SetFamilyHooks(FAMILY_TEXTURE, texture);
    ZelkFamilyHooks surface;
    surface.pfnOnLostDevice = [](CZelkObject* o) { static_cast<CSurface*>(o)->OnLostDevice(); };
    surface.pfnOnResetDevice = [](CZelkObject* o) { static_cast<CSurface*>(o)->OnResetDevice(); };
    SetFamilyHooks(FAMILY_SURFACE, surface);
    ZelkFamilyHooks sprite;
    sprite.pfnOnLostDevice = [](CZelkObject* o) { static_cast<CSprite*>(o)->OnLostDevice(); };
    sprite.pfnOnResetDevice = [](CZelkObject* o) { static_cast<CSprite*>(o)->OnResetDevice(); };
    SetFamilyHooks(FAMILY_SPRITE, sprite);
}

void LoadFailure(const char* logLine, const char* caption) {
    LogPrintf("%s", logLine);
    LogPrintf("    [ DirectX8.1以降をインストールしてください。 ]\n");
    ShowMessageBox(MB_ICONERROR, caption, "%s",
                   SjisText("DirectX8.1が正しくインストールされていない可能性があります"));
}

int LoadDirect3D() {
    LogPrintf("  ■ DLLを読みこみ\n");
    g.hLibrary = LoadLibraryA("D3D8.DLL");
    if (!g.hLibrary) {
        LoadFailure("  エラー : \"D3D8.DLL\"が見つかりません。\n", "ERROR Can't Find \"D3D8.DLL\"");
        return 0;
    }
    LogPrintf("  ■ 関数 \"Direct3DCreate8\" を読みこみ\n");
    auto create = reinterpret_cast<IDirect3D8* (*)(UINT)>(GetProcAddress(g.hLibrary, "Direct3DCreate8"));
    if (!create) {
        LoadFailure("  エラー : DLLからの関数呼び出しに失敗しました。\n", "ERROR Can't Find Function");
        return 0;
    }
    LogPrintf("  ■ Direct3DObjectを生成\n");
    g.pD3D = create(D3D_SDK_VERSION);
    if (!g.pD3D) {
        LoadFailure("  エラー : Direct3Dオブジェクトの作成に失敗しました。\n",
                    "ERROR Can't Create Direct3DObject");
        return 0;
    }
    return 1;
}

D3DFORMAT FindMode(int width, int height, D3DFORMAT a, D3DFORMAT b) {
    UINT n = g.pD3D->GetAdapterModeCount(0);
    for (UINT i = 0; i < n; ++i) {
        D3DDISPLAYMODE m{};
        if (FAILED(g.pD3D->EnumAdapterModes(0, i, &m))) continue;
        if (static_cast<int>(m.Width) == width && static_cast<int>(m.Height) == height &&
            (m.Format == a || m.Format == b))
            return m.Format;
    }
    return D3DFMT_UNKNOWN;
}

int SelectDisplayFormats() {
    LogPrintf("  ■ アダプター情報の取得\n");
    D3DADAPTER_IDENTIFIER8 id{};
    if (SUCCEEDED(g.pD3D->GetAdapterIdentifier(0, 0, &id))) {
        unsigned long long v = static_cast<unsigned long long>(id.DriverVersion);
        LogPrintf("      * Adapter [%s]\n", id.Description);
        LogPrintf("           Driver     [%s]\n", id.Driver);
        LogPrintf("           Product    [%u]\n", static_cast<unsigned>((v >> 48) & 0xFFFF));
        LogPrintf("           Version    [%u.%u.%u]\n", static_cast<unsigned>((v >> 32) & 0xFFFF),
                  static_cast<unsigned>((v >> 16) & 0xFFFF), static_cast<unsigned>(v & 0xFFFF));
    }
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    if (!IsWindowed()) {
        g.mode16 = FindMode(width, height, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5);
        g.mode32 = FindMode(width, height, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8);
        if (g.mode16 == D3DFMT_UNKNOWN && g.mode32 == D3DFMT_UNKNOWN) {
            LogPrintf("    エラー : 要求された解像度はサポートされていません。\n");
            LogPrintf("             自動的にウィンドウモードに移行します。\n");
            SetWindowed(1);
            ApplyWindowMode();
        }
    }
    g.deviceFormat = (Is32BitScreen() && g.mode32 != D3DFMT_UNKNOWN) ? g.mode32 : g.mode16;
    D3DDISPLAYMODE desktop{};
    g.pD3D->GetAdapterDisplayMode(0, &desktop);
    g.desktopFormat = desktop.Format;
    if (IsWindowed()) g.deviceFormat = g.desktopFormat;
    LogPrintf("      * Screen Data [%d x %d x %d %s]\n", static_cast<int>(desktop.Width),
              static_cast<int>(desktop.Height), static_cast<int>(desktop.RefreshRate),
              GetFormatName(desktop.Format));
    if (g.deviceFormat == D3DFMT_R8G8B8) {
        ShowMessageBox(MB_ICONERROR, "ERROR Can't Support 24Bit ScreenMode", "%s",
                       SjisText("24Bitの画面モードはDirectX8.1ではサポートされていません"));
        return 0;
    }

    LogPrintf("      * ターゲット [%s] で使用可能なテクスチャフォーマット\n", GetFormatName(g.deviceFormat));
    static const D3DFORMAT kCandidates[] = {
        D3DFMT_A8R8G8B8,  D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8,   D3DFMT_X4R4G4B4, D3DFMT_X1R5G5B5,
        D3DFMT_R5G6B5,    D3DFMT_X8R8G8B8, D3DFMT_A8P8,     D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,
        D3DFMT_A4L4,      D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,
        D3DFMT_W11V11U10, D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,
        D3DFMT_DXT4,      D3DFMT_DXT5};
    g.normalFormat = g.alphaFormat = g.fullFormat = D3DFMT_UNKNOWN;
    bool usable21 = false, usable26 = false, usable25 = false;
    for (D3DFORMAT f : kCandidates) {
        if (FAILED(g.pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, g.deviceFormat, 0, D3DRTYPE_TEXTURE, f)))
            continue;
        LogPrintf("          %s\n", GetFormatName(f));
        if (f == D3DFMT_A8R8G8B8) usable21 = true;
        if (f == D3DFMT_A4R4G4B4) usable26 = true;
        if (f == D3DFMT_A1R5G5B5) usable25 = true;
    }
    if (usable21) g.normalFormat = g.alphaFormat = g.fullFormat = D3DFMT_A8R8G8B8;
    if (usable26) g.normalFormat = g.alphaFormat = D3DFMT_A4R4G4B4;
    if (usable25) g.normalFormat = D3DFMT_A1R5G5B5;
    if (!usable21 && !usable26 && !usable25) {
        LogPrintf("      エラー :  有効なテクスチャフォーマットが見つかりませんでした。\n");
        LogPrintf("                強制的に一般的な32Bitフォーマットでの起動をします。\n");
        g.normalFormat = g.alphaFormat = g.fullFormat = D3DFMT_A8R8G8B8;
    } else {
        if (g.alphaFormat == D3DFMT_UNKNOWN)
            g.alphaFormat = g.fullFormat != D3DFMT_UNKNOWN ? g.fullFormat : g.normalFormat;
        if (g.fullFormat == D3DFMT_UNKNOWN) g.fullFormat = g.alphaFormat;
    }
    LogPrintf("          Select Normal    Texture [%s]\n", GetFormatName(g.normalFormat));
    LogPrintf("          Select Alpha     Texture [%s]\n", GetFormatName(g.alphaFormat));
    LogPrintf("          Select FullColor Texture [%s]\n", GetFormatName(g.fullFormat));
    return 1;
}

const char* const kLevelNames[4] = {"ピュアデバイス", "ハードウェアＴｎＬ", "ソフトウェアＴｎＬ",
                                    "リファレンスラスタライザー"};

void SelectDeviceLevel() {
    D3DCAPS8 caps{};
    if (FAILED(g.pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps))) {
        g.nLevel = 2;
        g.bSoftwareVertexProcessing = 1;
        LogPrintf("      エラー :  デバイスの性能が取得できませんでした。\n");
        return;
    }
    TakeCaps(caps);
    g.nLevel = 3;
    g.bSoftwareVertexProcessing = 1;
    if (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) {
        g.nLevel = 2;
        if (caps.VertexShaderVersion >= g.requiredVertexShader &&
            (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
            g.bSoftwareVertexProcessing = 0;
            g.nLevel = (caps.DevCaps & D3DDEVCAPS_PUREDEVICE) ? 0 : 1;
        }
    }
    LogPrintf("  ■ 現在の設定ではDirect3Dデバイスを %s で作成可能です\n", kLevelNames[g.nLevel]);
}

void BuildPresentParams() {
    int width = 0, height = 0;
    GetScreenSize(&width, &height);
    D3DPRESENT_PARAMETERS& p = g.params;
    p = D3DPRESENT_PARAMETERS{};
    p.BackBufferWidth = static_cast<UINT>(width);
    p.BackBufferHeight = static_cast<UINT>(height);
    p.BackBufferFormat = IsWindowed() ? g.desktopFormat : g.deviceFormat;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = GetWindowHandle();
    p.Windowed = IsWindowed() ? TRUE : FALSE;
    p.EnableAutoDepthStencil = FALSE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.FullScreen_RefreshRateInHz = 0;
    p.FullScreen_PresentationInterval = 0;
}

int CreateD3DDevice() {
    static const DWORD kFlags[4] = {D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    HRESULT hr = D3DERR_NOTAVAILABLE;
    for (int level = g.nLevel; level <= 3; ++level) {
        DWORD flags = kFlags[level] | (IsThreadMode() ? D3DCREATE_MULTITHREADED : 0);
        D3DDEVTYPE type = level == 3 ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
        hr = g.pD3D->CreateDevice(0, type, GetWindowHandle(), flags, &g.params, &g.pDevice);
        if (SUCCEEDED(hr) && g.pDevice) {
            g.nLevel = level;
            if (level >= 2) g.bSoftwareVertexProcessing = 1;
            LogPrintf("  ■ Direct3Dデバイスを %s で生成\n", kLevelNames[level]);
            break;
        }
        g.pDevice = nullptr;
    }
    if (!g.pDevice) {
        LogPrintf("  エラー : デバイスの作成に失敗 [%s]\n", GetErrorText(hr));
        LogPrintf(
            "           DirectX側のエラーで無い場合は他のソフトがビデオカードを占有してる可能性があります。");
        return 0;
    }
    SetRenderDevice(g.pDevice);
    LogPrintf("  ■ 空きビデオメモリ量 [%uMB]\n", static_cast<unsigned>(GetFreeTextureMemoryMB()));
    int bpp = GetBytesPerPixel(g.params.BackBufferFormat);
    int frame = bpp * static_cast<int>(g.params.BackBufferCount * g.params.BackBufferHeight *
                                       g.params.BackBufferWidth);
    AddVramUse(frame);
    if (IsWindowed())
        AddVramUse(bpp * GetSystemMetrics(SM_CYSCREEN) * GetSystemMetrics(SM_CXSCREEN));
    else
        AddVramUse(frame);
    LogPrintf("  ■ 使用ビデオメモリ量 [%.3lfMB]\n", GetVramUse() / 1048576.0);
    g.pDevice->ResourceManagerDiscardBytes(0);
    return 1;
}

void LogDeviceCaps() {
    D3DCAPS8 caps{};
    if (FAILED(g.pDevice->GetDeviceCaps(&caps))) {
        LogPrintf("      エラー :  デバイスの性能が調査できませんでした。\n");
        return;
    }
    TakeCaps(caps);
    const D3DCAPS8& c = g.caps;
    auto yesNo = [](bool b) { return b ? "する" : "しない"; };
    LogPrintf("\n    □ ユーザー要求仕様\n");
    LogPrintf("        ハードウェアによる頂点処理    [%s]\n", yesNo(!g.bSoftwareVertexProcessing));
    LogPrintf("        VSync                          [%s]\n", yesNo(false));
    LogPrintf("        32Bitスクリーン                [%s]\n", yesNo(Is32BitScreen()));
    LogPrintf("        32Bitテクスチャ                [%s]\n", yesNo(Is32BitTextures()));
    LogPrintf("        画面モード                     [%s]\n",
              IsWindowed() ? "ウィンドウ" : "フルスクリーン");
    LogPrintf("        ウィンドウ                     [サイズ固定]\n");
    LogPrintf("        テクスチャブレンド数           [%d]\n", 1);
    LogPrintf("        ピクセルシェーダー             [%s]\n", "None");
    LogPrintf("        頂点シェーダー                 [%u.%u]\n", (g.requiredVertexShader >> 8) & 0xFF,
              g.requiredVertexShader & 0xFF);
    LogPrintf("\n    □ ハードウェア性能の列挙\n");
    LogPrintf("        ハードウェアラスタライズ       [%s]\n", Yes(c.DevCaps & D3DDEVCAPS_HWRASTERIZATION));
    LogPrintf("        ハードウェアＴｎＬ             [%s]\n",
              Yes(c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT));
    LogPrintf("        ピュアデバイス                 [%s]\n", Yes(c.DevCaps & D3DDEVCAPS_PUREDEVICE));
    LogPrintf("        Wバッファ                      [%s]\n", Yes(c.RasterCaps & D3DPRASTERCAPS_WBUFFER));
    LogPrintf("        異方性フィルタリング           [%s]\n", Yes(c.RasterCaps & D3DPRASTERCAPS_ANISOTROPY));
    LogPrintf("        ブレンドオペレーション         [%s]\n",
              Yes(c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP));
    LogPrintf("        最大テクスチャブレンド段数     [%u]\n",
              static_cast<unsigned>(c.MaxTextureBlendStages));
    LogPrintf("        最大同時テクスチャ数           [%u]\n",
              static_cast<unsigned>(c.MaxSimultaneousTextures));
    LogPrintf("        最大プリミティブ数             [%u]\n", static_cast<unsigned>(c.MaxPrimitiveCount));
    LogPrintf("        最大頂点インデックス           [%u]\n", static_cast<unsigned>(c.MaxVertexIndex));
    LogPrintf("        最大ポイントサイズ             [%.1f]\n", static_cast<double>(c.MaxPointSize));
    LogPrintf("        最大ライト数                   [%u]\n", static_cast<unsigned>(c.MaxActiveLights));
    LogPrintf("        ピクセルシェーダー             [%u.%u]\n",
              static_cast<unsigned>((c.PixelShaderVersion >> 8) & 0xFF),
              static_cast<unsigned>(c.PixelShaderVersion & 0xFF));
    LogPrintf("        頂点シェーダー                 [%u.%u]\n",
              static_cast<unsigned>((c.VertexShaderVersion >> 8) & 0xFF),
              static_cast<unsigned>(c.VertexShaderVersion & 0xFF));
    LogPrintf("        頂点シェーダー定数             [%u]\n", static_cast<unsigned>(c.MaxVertexShaderConst));
    LogPrintf("        頂点ブレンド行列インデックス   [%u]\n",
              static_cast<unsigned>(c.MaxVertexBlendMatrixIndex));
    LogPrintf("\n    □ テクスチャ情報\n");
    LogPrintf("        最大サイズ                     [%u x %u]\n", static_cast<unsigned>(c.MaxTextureWidth),
              static_cast<unsigned>(c.MaxTextureHeight));
    LogPrintf(
        "        非２の累乗                     [%s]\n",
        Yes(!(c.TextureCaps & D3DPTEXTURECAPS_POW2) || (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)));
    LogPrintf("        非正方形                       [%s]\n",
              Yes(!(c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)));
    LogPrintf("        ミップマップ                   [%s]\n", Yes(c.TextureCaps & D3DPTEXTURECAPS_MIPMAP));
    LogPrintf("        キューブマップ                 [%s]\n", Yes(c.TextureCaps & D3DPTEXTURECAPS_CUBEMAP));
    LogPrintf("        ボリュームテクスチャ           [%s]\n",
              Yes(c.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP));
}

} // namespace

int InitGraphics() {
    LogPrintf("\n============================================== Initialize DirectXGraphics\n");
    g = GraphicsState{};
    ResetRenderState();
    g.requiredVertexShader = kRequiredVertexShader;
    g.nSkinMatrices = 23;
    InstallFamilyHooks();
    if (!LoadDirect3D()) return 0;
    if (!SelectDisplayFormats()) return 0;
    SelectDeviceLevel();
    BuildPresentParams();
    if (!CreateD3DDevice()) return 0;
    LogDeviceCaps();
    InitRenderStates();
    ClearScreen(0);
    return 1;
}

void ReleaseGraphics() {
    LogPrintf("\n============================================== Destroy DirectXGraphics\n");
    SetRenderDevice(nullptr);
    if (g.pDevice) {
        ULONG n = g.pDevice->Release();
        g.pDevice = nullptr;
        LogPrintf("  ■ Direct3DDeviceを解体 [参照カウント%u]\n", static_cast<unsigned>(n));
    }
    if (g.pD3D) {
        ULONG n = g.pD3D->Release();
        g.pD3D = nullptr;
        LogPrintf("  ■ Direct3DObjectを解体 [参照カウント%u]\n", static_cast<unsigned>(n));
    }
    if (g.hLibrary) {
        FreeLibrary(g.hLibrary);
        g.hLibrary = nullptr;
        LogPrintf("  ■ DLLの開放\n");
    }
    LogPrintf("----------------------------------------\n");
    LogPrintf("  >>> ビデオメモリ最大使用量 [%.3lf MB]\n", GetVramPeak() / 1048576.0);
    LogPrintf("----------------------------------------\n");
}

void RestoreDevice(int bForce) {
    if (!g.pDevice) return;
    if (!bForce && SUCCEEDED(g.pDevice->TestCooperativeLevel())) return;
    BuildPresentParams();
    static const ZelkFamily kOrder[] = {FAMILY_SURFACE,     FAMILY_TEXTURE,   FAMILY_SPRITE,
                                        FAMILY_LIST_SPRITE, FAMILY_PRIMITIVE, FAMILY_PRIMITIVE2,
                                        FAMILY_PERTICLE,    FAMILY_MODEL,     FAMILY_SCENE};
    for (ZelkFamily f : kOrder)
        LostDeviceFamily(f);
    bool reset = false;
    for (int i = 0; i < 10; ++i) {
        if (SUCCEEDED(g.pDevice->Reset(&g.params))) {
            reset = true;
            break;
        }
        Sleep(100);
    }
    if (!reset) {
        LogPrintf("--------------------------------------------------\n");
        LogPrintf("         デバイスの復旧が出来ませんでした         \n");
        LogPrintf("--------------------------------------------------\n");
        RequestQuit();
        return;
    }
    g.pDevice->ResourceManagerDiscardBytes(0);
    for (ZelkFamily f : kOrder)
        ResetDeviceFamily(f);
    if (g_pfnCameraRestore) g_pfnCameraRestore();
    ForgetCachedTextures();
    ReplayCachedStates();
    if (CSurface* depth = GetDepthStencilRecord()) depth->SetDepthStencil();
}

D3DFORMAT GetNormalTextureFormat() {
    return Is32BitTextures() ? g.fullFormat : g.normalFormat;
}

D3DFORMAT GetAlphaTextureFormat() {
    return Is32BitTextures() ? g.fullFormat : g.alphaFormat;
}

int GetBytesPerPixel(D3DFORMAT format) {
    switch (static_cast<int>(format)) {
    case 20:
        return 3;
    case 21:
    case 22:
    case 62:
    case 63:
    case 64:
    case 65:
    case 71:
    case 75:
    case 77:
    case 79:
        return 4;
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30:
    case 40:
    case 51:
    case 60:
    case 61:
    case 70:
    case 73:
    case 80:
        return 2;
    case 28:
    case 41:
    case 50:
    case 52:
        return 1;
    default:
        return 0;
    }
}

const char* GetFormatName(D3DFORMAT format, char* copy) {
    struct Name {
        DWORD value;
        const char* text;
    };
    static const Name kNames[] = {{0, "UnKnwon"},
                                  {20, "R8G8B8"},
                                  {21, "A8R8G8B8"},
                                  {22, "X8R8G8B8"},
                                  {23, "R5G6B5"},
                                  {24, "X1R5G5B5"},
                                  {25, "A1R5G5B5"},
                                  {26, "A4R4G4B4"},
                                  {27, "R3G3B2"},
                                  {28, "A8"},
                                  {29, "A8R3G3B2"},
                                  {30, "X4R4G4B4"},
                                  {40, "A8P8"},
                                  {41, "INDEX"},
                                  {50, "L8"},
                                  {51, "A8L8"},
                                  {52, "A4L4"},
                                  {60, "V8U8"},
                                  {61, "L6V5U5"},
                                  {62, "X8L8V8U8"},
                                  {63, "Q8W8V8U8"},
                                  {64, "V16U16"},
                                  {65, "W11V11U10"},
                                  {70, "D16LOCKENABLE"},
                                  {71, "D32"},
                                  {73, "D16S1"},
                                  {75, "D24S8"},
                                  {77, "D24X8"},
                                  {79, "D24X4S4"},
                                  {80, "D16"},
                                  {100, "VERTEXDATA"},
                                  {101, "INDEX16"},
                                  {102, "INDEX32"},
                                  {D3DFMT_DXT1, "DXT1"},
                                  {D3DFMT_DXT2, "DXT2"},
                                  {D3DFMT_DXT3, "DXT3"},
                                  {D3DFMT_DXT4, "DXT4"},
                                  {D3DFMT_DXT5, "DXT5"},
                                  {D3DFMT_YUY2, "YUY2"},
                                  {D3DFMT_UYVY, "UYVY"}};
    for (const Name& n : kNames)
        if (n.value == static_cast<DWORD>(format)) {
            std::snprintf(g_formatName, sizeof g_formatName, "%s", n.text);
            break;
        }
    if (copy) std::strcpy(copy, g_formatName);
    return g_formatName;
}

const char* GetErrorText(HRESULT hr) {
    struct Text {
        DWORD code;
        const char* text;
    };
    static const Text kTexts[] = {
        {0, "エラーは発生していない。"},
        {0x80004005, "Direct3D サブシステム内で原因不明のエラーが発生した。"},
        {0x8007000E, "Direct3D が呼び出しを完了するための十分なメモリを割り当てることができなかった。"},
        {0x80070057, "無効なパラメータが戻ってくる関数に渡された。"},
        {0x8876017C, "Direct3D が処理を行うのに十分なディスプレイ メモリがない。"},
        {0x88760818, "テクスチャ サーフェスのピクセル フォーマットが有効でない。"},
        {0x88760819,
         "カラー値に対して指定されているテクスチャ ブレンディング処理を、デバイスがサポートしていない。"},
        {0x8876081A,
         "カラー値に対して指定されているテクスチャ ブレンディング引数を、デバイスがサポートしていない。"},
        {0x8876081B, "アルファ チャネルに対して指定されているテクスチャ "
                     "ブレンディング処理を、デバイスがサポートしていない。"},
        {0x8876081C, "アルファ チャネルに対して指定されているテクスチャ "
                     "ブレンディング引数を、デバイスがサポートしていない。"},
        {0x8876081D,
         "デバイスがサポートしている以上のテクスチャ フィルタリング処理を、アプリケーションが要求している。"},
        {0x8876081E, "現在のテクスチャ フィルタは一緒に使用できない。"},
        {0x8876081F, "デバイスが指定されたテクスチャ係数値をサポートしていない。"},
        {0x88760821, "現在設定されているレンダリング ステートは一緒に使用できない。"},
        {0x88760822, "デバイスが指定されたテクスチャ フィルタをサポートしていない。"},
        {0x88760826, "現在のテクスチャは同時に使用できない。一般にマルチテクスチャ "
                     "デバイスにおいて、同時に有効にされたパレット化テクスチャで同じパレットを共有する必要が"
                     "ある場合に発生する。"},
        {0x88760827, "内部ドライバ エラー。"},
        {0x88760866, "要求された項目が見つからなかった。"},
        {0x88760867, "指定されたバッファ サイズに保持できる以上のデータが存在する。"},
        {0x88760868, "デバイスが失われていて、現時点では復元できないため、レンダリングは不可能である。"},
        {0x88760869, "デバイスはリセットできない。"},
        {0x8876086A, "このデバイスは、照会されたテクニックをサポートしていない。"},
        {0x8876086B, "要求されたデバイスの種類が有効でない。"},
        {0x8876086C, "メソッドの呼び出しが無効である。たとえば、メソッドのパラメータに無効な値が設定されてい"
                     "る場合など。"},
        {0x88760B54, "インデックス バッファを変更できない。 "},
        {0x88760B55, "メッシュが無効である。 "},
        {0x88760B56, "最適化テクニックとして属性のソート (D3DXMESHOPT_ATTRSORT) はサポートされていない。 "},
        {0x88760B57, "スキニングはサポートされていない。 "},
        {0x88760B58, "指定された影響が多すぎる。 "},
        {0x88760B59, "データが無効である。"},
    };
    for (const Text& t : kTexts)
        if (t.code == static_cast<DWORD>(hr)) return t.text;
    return "未知のエラー。";
}

int IsSoftwareVertexProcessing() {
    return g.bSoftwareVertexProcessing;
}
int GetSkinMatrixCount() {
    return g.nSkinMatrices;
}
int GetMaxTextureWidth() {
    return static_cast<int>(g.caps.MaxTextureWidth);
}
int GetMaxTextureHeight() {
    return static_cast<int>(g.caps.MaxTextureHeight);
}
D3DFORMAT GetBackBufferFormat() {
    return g.params.BackBufferFormat;
}
int GetFreeTextureMemoryMB() {
    return g.pDevice ? static_cast<int>(g.pDevice->GetAvailableTextureMem() >> 20) : 0;
}
int GetDeviceLevel() {
    return g.nLevel;
}

void SetCameraRestoreHook(void (*hook)()) {
    g_pfnCameraRestore = hook;
}

void RegisterGraphicsEntries() {
    EngineParts& parts = GetEngineParts();
    parts.pfnInitGraphics = InitGraphics;
    parts.pfnReleaseGraphics = ReleaseGraphics;
    parts.pfnRestoreDevice = RestoreDevice;
}

void ResetGraphicsState() {
    SetRenderDevice(nullptr);
    g = GraphicsState{};
    ResetRenderState();
    ResetVramUse();
}
