// Pixels drawn by the OpenGL back end (Mesa llvmpipe under Xvfb), compared with
// what the device must produce: exact texel-to-pixel mapping, exact fill
// coverage, blend arithmetic, viewport clipping, perspective-correct
// interpolation, depth, byte order and the reset protocol.
#include "d3d8/core/device.h"
#include "d3d8/d3d8.h"
#include "tests/platform/d3d8/windowed_params.h"
#include "tests/platform/win32/x_display.h"
#include "win32/gl_visual.h"
#include "win32/hwnd.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <initializer_list>
#include <vector>

namespace {

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct WorldVertex {
    float x, y, z;
    D3DCOLOR color;
};
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

int Channel(D3DCOLOR c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

bool Near(D3DCOLOR a, D3DCOLOR b, int tolerance) {
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance) return false;
    return true;
}

// Starts SDL's video on the X display, where the cases' windows are made.
// A display server left by its last client resets, and refuses connections
// meanwhile; SDL, refused, would start its offscreen driver instead without
// a word, whose windows are no X11 ones and whose depth buffers SDL makes 16
// bits deep. The display is waited for, and a connection of the process's
// own is kept open until it ends, so that the server does not reset while
// SDL connects or after; SDL takes no other driver.
void StartVideoOnTheDisplay() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    static Display* const held = xtest::OpenDisplay();
    ASSERT_NE(nullptr, held) << "no X display";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
}

// Every case runs in an OpenGL window of SDL's own choice of configuration (a
// depth buffer deeper than 16 bits, which draws then round to 16), whose
// context SDL makes, and in a plain window made with the visual of a
// configuration whose depth buffer is 16 bits, whose context the device makes
// itself, as the program's windows are where the display offers one.
class GlDeviceTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(StartVideoOnTheDisplay());
        // The checks read pixels and state through SDL's GL library, which a
        // plain window never loads.
        ASSERT_EQ(0, SDL_GL_LoadLibrary(nullptr)) << SDL_GetError();
    }
    // SDL stays up until the process ends: quitting it unloads the GL driver,
    // and the leak check at exit could no longer tell the driver's own
    // allocations from ours.

    void SetUp() override {
        if (GetParam()) {
            const std::uint32_t visual = win32gl::SixteenBitDepthVisual();
            if (!visual) GTEST_SKIP() << "the display offers no configuration with a 16-bit depth buffer";
            SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual).c_str());
        }
        sdl = SDL_CreateWindow("d3d8 test", 0, 0, 640, 480,
                               (GetParam() ? 0 : SDL_WINDOW_OPENGL) | SDL_WINDOW_HIDDEN);
        SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
        ASSERT_NE(nullptr, sdl) << SDL_GetError();
        window.sdl = sdl;
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(nullptr, d3d);
        D3DPRESENT_PARAMETERS pp = Params();
        ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &pp, &device));
        // The engine's 2D set-up: no culling, no lighting, texture × diffuse.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetVertexShader(kScreenFvf);
    }

    void TearDown() override {
        if (device) {
            EXPECT_EQ(0u, device->Release());
        }
        if (d3d) d3d->Release();
        if (sdl) SDL_DestroyWindow(sdl);
    }

    D3DPRESENT_PARAMETERS Params() { return WindowedTestParams(&window); }

    // The back buffer as ARGB values, row by row from the top.
    std::vector<D3DCOLOR> Grab() {
        IDirect3DSurface8* back = nullptr;
        EXPECT_EQ(D3D_OK, device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
        D3DLOCKED_RECT lr{};
        std::vector<D3DCOLOR> px(640 * 480);
        if (back && SUCCEEDED(back->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < 480; ++y)
                std::memcpy(&px[y * 640], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, 640 * 4);
            back->UnlockRect();
        }
        if (back) back->Release();
        return px;
    }

    // What the window holds, rows from the top: its back buffer, which after
    // Present is the picture Present put there.
    std::vector<D3DCOLOR> WindowPicture() {
        using BindFramebuffer = void(APIENTRY*)(GLenum, GLuint);
        using ReadBuffer = void(APIENTRY*)(GLenum);
        using PixelStore = void(APIENTRY*)(GLenum, GLint);
        using ReadPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
        auto bind = reinterpret_cast<BindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
        auto readBuffer = reinterpret_cast<ReadBuffer>(SDL_GL_GetProcAddress("glReadBuffer"));
        auto store = reinterpret_cast<PixelStore>(SDL_GL_GetProcAddress("glPixelStorei"));
        auto read = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
        std::vector<D3DCOLOR> rows(640 * 480), px(640 * 480);
        if (!bind || !readBuffer || !store || !read) {
            ADD_FAILURE() << "no GL read-back";
            return px;
        }
        bind(GL_READ_FRAMEBUFFER, 0);
        readBuffer(GL_BACK);
        store(GL_PACK_ALIGNMENT, 4);
        read(0, 0, 640, 480, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int y = 0; y < 480; ++y)
            std::memcpy(&px[y * 640], &rows[(479 - y) * 640], 640 * 4);
        for (D3DCOLOR& c : px)
            c |= 0xFF000000u;
        return px;
    }

    static bool SoftwareRenderer() {
        auto get = reinterpret_cast<const GLubyte*(APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glGetString"));
        const char* r = get ? reinterpret_cast<const char*>(get(GL_RENDERER)) : nullptr;
        return r && (std::strstr(r, "llvmpipe") || std::strstr(r, "softpipe"));
    }

    struct Poke {
        int dx, dy;
        D3DCOLOR colour;
    };
    // Writes pixels (offsets within `r`) through a lock of the back buffer.
    void PokeBackBuffer(RECT r, std::initializer_list<Poke> pokes) {
        IDirect3DSurface8* back = nullptr;
        ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(D3D_OK, back->LockRect(&lr, &r, 0));
        for (const Poke& p : pokes)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + p.dy * lr.Pitch)[p.dx] = p.colour;
        EXPECT_EQ(D3D_OK, back->UnlockRect());
        back->Release();
    }

    static D3DCOLOR At(const std::vector<D3DCOLOR>& px, int x, int y) {
        return px[y * 640 + x] | 0xFF000000u;
    }

    // A quad over the pixels [l, r) × [t, b), with the engine's −0.5 convention.
    static void Quad(ScreenVertex out[4], float l, float t, float r, float b, D3DCOLOR c, float u0 = 0,
                     float v0 = 0, float u1 = 1, float v1 = 1, float z = 0) {
        out[0] = {l - 0.5f, t - 0.5f, z, 1, c, u0, v0};
        out[1] = {r - 0.5f, t - 0.5f, z, 1, c, u1, v0};
        out[2] = {r - 0.5f, b - 0.5f, z, 1, c, u1, v1};
        out[3] = {l - 0.5f, b - 0.5f, z, 1, c, u0, v1};
    }

    void DrawQuad(const ScreenVertex q[4]) {
        ASSERT_EQ(D3D_OK, device->BeginScene());
        ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]));
        ASSERT_EQ(D3D_OK, device->EndScene());
    }

    // A default-pool texture filled through a system-memory copy, as the
    // engine does it.
    IDirect3DTexture8* Texture(UINT w, UINT h, D3DFORMAT f, const void* pixels, UINT rowBytes) {
        IDirect3DTexture8 *sys = nullptr, *vid = nullptr;
        EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, 1, 0, f, D3DPOOL_SYSTEMMEM, &sys));
        EXPECT_EQ(D3D_OK, device->CreateTexture(w, h, 1, 0, f, D3DPOOL_DEFAULT, &vid));
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(D3D_OK, sys->LockRect(0, &lr, nullptr, 0));
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch,
                        static_cast<const BYTE*>(pixels) + y * rowBytes, rowBytes);
        sys->UnlockRect(0);
        EXPECT_EQ(D3D_OK, device->UpdateTexture(sys, vid));
        sys->Release();
        return vid;
    }

    // A 640 × 480 depth surface made the device's; null when that fails.
    IDirect3DSurface8* AttachDepth() {
        IDirect3DSurface8* depth = nullptr;
        EXPECT_EQ(D3D_OK,
                  device->CreateDepthStencilSurface(640, 480, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth));
        if (depth) {
            EXPECT_EQ(D3D_OK, device->SetRenderTarget(nullptr, depth));
        }
        return depth;
    }

    SDL_Window* sdl = nullptr;
    HWND__ window{};
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

TEST_P(GlDeviceTest, CheckerboardMapsOneTexelToEachPixel) {
    // Every texel its own colour: any half-pixel slip shows as a wrong or
    // blended value, filtering linear on purpose.
    DWORD texels[16 * 16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            texels[y * 16 + x] = 0xFF000000u | ((((x + y) & 1) ? 0xFFFFFFu : 0u) ^ (x << 16 | y << 8 | 0x40));
    IDirect3DTexture8* tex = Texture(16, 16, D3DFMT_A8R8G8B8, texels, 64);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ScreenVertex q[4];
    Quad(q, 100, 60, 116, 76, 0xFFFFFFFF);
    DrawQuad(q);
    auto px = Grab();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(texels[y * 16 + x], At(px, 100 + x, 60 + y)) << x << "," << y;
    EXPECT_EQ(0xFF000000u, At(px, 99, 60));
    EXPECT_EQ(0xFF000000u, At(px, 116, 75));
    EXPECT_EQ(0xFF000000u, At(px, 100, 76));
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_P(GlDeviceTest, FillsCoverExactlyTheirPixels) {
    struct {
        int l, t, r, b;
    } rects[] = {{5, 7, 15, 12}, {0, 0, 1, 1}, {639, 479, 640, 480}, {300, 200, 301, 260}};
    for (const auto& rc : rects) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ScreenVertex q[4];
        Quad(q, static_cast<float>(rc.l), static_cast<float>(rc.t), static_cast<float>(rc.r),
             static_cast<float>(rc.b), 0xFF20C040);
        DrawQuad(q);
        auto px = Grab();
        int covered = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                bool inside = x >= rc.l && x < rc.r && y >= rc.t && y < rc.b;
                D3DCOLOR want = inside ? 0xFF20C040 : 0xFF000000;
                if (At(px, x, y) != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " of rect " << rc.l << "," << rc.t;
                    return;
                }
                covered += inside;
            }
        EXPECT_EQ((rc.r - rc.l) * (rc.b - rc.t), covered);
    }
}

TEST_P(GlDeviceTest, BlendFactorsAgainstAKnownBackground) {
    const D3DCOLOR background = 0xFF4080C0;
    const D3DCOLOR source = 0x80FF8020; // alpha 128
    auto ch = [](D3DCOLOR c, int s) { return Channel(c, s) / 255.0; };
    struct Case {
        DWORD src, dst;
        double (*sf)(double s, double sa, double d);
        double (*df)(double s, double sa, double d);
    } cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, [](double, double, double) { return 1.0; },
         [](double, double, double) { return 0.0; }},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, [](double, double a, double) { return a; },
         [](double, double a, double) { return 1 - a; }},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, [](double, double a, double) { return a; },
         [](double, double, double) { return 1.0; }},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, [](double, double, double) { return 0.0; },
         [](double s, double, double) { return s; }},
        {D3DBLEND_ONE, D3DBLEND_ONE, [](double, double, double) { return 1.0; },
         [](double, double, double) { return 1.0; }},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ONE, [](double, double, double d) { return d; },
         [](double, double, double) { return 1.0; }},
        {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, [](double, double, double d) { return 1 - d; },
         [](double, double, double) { return 0.0; }},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, [](double s, double, double) { return s; },
         [](double s, double, double) { return 1 - s; }},
        {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, [](double, double a, double) { return 1 - a; },
         [](double, double, double) { return 1.0; }},
        {D3DBLEND_DESTALPHA, D3DBLEND_ZERO,
         [](double, double, double) { return 1.0; }, // no alpha in X8R8G8B8: one
         [](double, double, double) { return 0.0; }},
    };
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "src " << c.src << " dst " << c.dst);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        ScreenVertex q[4];
        Quad(q, 10, 10, 20, 20, source);
        DrawQuad(q);
        D3DCOLOR got = At(Grab(), 15, 15);
        double sa = Channel(source, 24) / 255.0;
        D3DCOLOR want = 0xFF000000;
        for (int s : {0, 8, 16}) {
            double sv = ch(source, s), dv = ch(background, s);
            double v = sv * c.sf(sv, sa, dv) + dv * c.df(sv, sa, dv);
            want |= static_cast<D3DCOLOR>(std::lround(std::min(1.0, v) * 255)) << s;
        }
        EXPECT_TRUE(Near(want, got, 2)) << std::hex << "want " << want << " got " << got;
    }
}

TEST_P(GlDeviceTest, MultiplyFadeWithGreyHalvesWhite) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    ScreenVertex q[4];
    Quad(q, 0, 0, 640, 480, 0xFF808080);
    DrawQuad(q);
    auto px = Grab();
    EXPECT_TRUE(Near(0xFF808080, At(px, 0, 0), 1));
    EXPECT_TRUE(Near(0xFF808080, At(px, 639, 479), 1));
}

TEST_P(GlDeviceTest, ViewportClipsPreTransformedDrawsAndClears) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    D3DVIEWPORT8 vp{100, 50, 200, 100, 0, 1};
    ASSERT_EQ(D3D_OK, device->SetViewport(&vp));
    ScreenVertex q[4];
    Quad(q, 0, 0, 640, 480, 0xFFFF0000);
    DrawQuad(q);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    D3DRECT r{0, 0, 120, 60};
    device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    auto px = Grab();
    EXPECT_EQ(0xFF000000u, At(px, 99, 50));
    EXPECT_EQ(0xFF000000u, At(px, 100, 49));
    EXPECT_EQ(0xFF000000u, At(px, 300, 149));
    EXPECT_EQ(0xFF000000u, At(px, 299, 150));
    EXPECT_EQ(0xFF0000FFu, At(px, 100, 50));
    EXPECT_EQ(0xFF0000FFu, At(px, 119, 59));
    EXPECT_EQ(0xFF00FF00u, At(px, 120, 59));
    EXPECT_EQ(0xFF00FF00u, At(px, 299, 149));
}

TEST_P(GlDeviceTest, InterpolationIsPerspectiveCorrectForRhw) {
    // A 256-texel ramp across 256 pixels, the right edge four times as far:
    // at screen fraction s the ramp position is s·q1 / ((1 − s)·q0 + s·q1).
    DWORD ramp[256];
    for (int i = 0; i < 256; ++i)
        ramp[i] = 0xFF00FFFFu | (i << 16);
    IDirect3DTexture8* tex = Texture(256, 1, D3DFMT_A8R8G8B8, ramp, 1024);
    device->SetTexture(0, tex);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const float q0 = 1.0f, q1 = 0.25f;
    // Texture red carries the ramp; vertex blue goes 0 to 255 on its own.
    ScreenVertex q[4] = {{-0.5f, 9.5f, 0, q0, 0xFFFFFF00, 0, 0},
                         {255.5f, 9.5f, 0, q1, 0xFFFFFFFF, 1, 0},
                         {255.5f, 19.5f, 0, q1, 0xFFFFFFFF, 1, 1},
                         {-0.5f, 19.5f, 0, q0, 0xFFFFFF00, 0, 1}};
    DrawQuad(q);
    auto px = Grab();
    for (int x : {32, 128, 200}) {
        double s = (x + 0.5) / 256.0;
        double t = s * q1 / ((1 - s) * q0 + s * q1);
        int red = Channel(At(px, x, 15), 16), blue = Channel(At(px, x, 15), 0);
        EXPECT_NEAR(t * 256, red, 2.0) << "texture at " << x;
        EXPECT_NEAR(t * 255, blue, 2.0) << "colour at " << x;
    }
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_P(GlDeviceTest, DepthTestKeepsTheNearerSurface) {
    IDirect3DSurface8* depth = AttachDepth();
    ASSERT_NE(nullptr, depth);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ScreenVertex a[4], b[4], c[4], d[4];
    Quad(a, 0, 0, 100, 100, 0xFFFF0000, 0, 0, 1, 1, 0.5f);
    Quad(b, 50, 0, 150, 100, 0xFF00FF00, 0, 0, 1, 1, 0.7f);
    Quad(c, 0, 50, 100, 150, 0xFF0000FF, 0, 0, 1, 1, 0.3f);
    Quad(d, 20, 0, 30, 100, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f);
    DrawQuad(a);
    DrawQuad(b);
    DrawQuad(c);
    DrawQuad(d); // equal depth passes LESSEQUAL
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Quad(a, 0, 120, 10, 130, 0xFFFFFF00, 0, 0, 1, 1, 0.1f);
    DrawQuad(a);
    Quad(b, 0, 120, 10, 130, 0xFF00FFFF, 0, 0, 1, 1, 0.2f);
    DrawQuad(b); // nothing was written by the yellow quad, so cyan passes
    auto px = Grab();
    EXPECT_EQ(0xFFFF0000u, At(px, 60, 10));
    EXPECT_EQ(0xFF00FF00u, At(px, 120, 10));
    EXPECT_EQ(0xFF0000FFu, At(px, 60, 60));
    EXPECT_EQ(0xFFFFFFFFu, At(px, 25, 10));
    EXPECT_EQ(0xFF00FFFFu, At(px, 5, 125));
    device->SetRenderTarget(nullptr, nullptr);
    depth->Release();
}

// Depth clears made while a frame is drawn straight into the window reach
// the depth surface before a later draw tests it, in their order, in that
// frame or a later one.
TEST_P(GlDeviceTest, DepthClearsHoldWhereverTheFrameIsDrawn) {
    IDirect3DSurface8* depth = AttachDepth();
    ASSERT_NE(nullptr, depth);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    struct Case {
        const char* what;
        bool presentBetween; // the clears in one frame, the test in the next
    } cases[] = {{"cleared and tested in one frame", false},
                 {"cleared in one frame, tested in the next", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A frame without depth tests first, so the next one goes into the window.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.0f, 0);
        ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
        // Everything at 1, then a band at 0.25, then a square inside it at 1 again.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        D3DRECT band{0, 100, 640, 200}, square{300, 120, 340, 160};
        device->Clear(1, &band, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
        device->Clear(1, &square, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        if (c.presentBetween) {
            ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
        }
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        ScreenVertex q[4];
        Quad(q, 0, 0, 640, 480, 0xFF00FF00, 0, 0, 1, 1, 0.5f);
        DrawQuad(q);
        auto px = Grab();
        EXPECT_EQ(0xFF00FF00u, At(px, 10, 50)) << "depth 1 before 0.5";
        EXPECT_EQ(0xFF000000u, At(px, 10, 150)) << "depth 0.25 before 0.5";
        EXPECT_EQ(0xFF00FF00u, At(px, 320, 140)) << "depth 1 again inside the band";
        EXPECT_EQ(0xFF00FF00u, At(px, 10, 250));
        ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderTarget(nullptr, nullptr);
    depth->Release();
}

// A D16 surface holds depth in steps of 1/65535: depths within one step are
// equal to it, whatever the driver stores underneath. Each case clears to a
// depth, may draw a first quad, then tests a second against what is there.
TEST_P(GlDeviceTest, DepthIsComparedAtSixteenBits) {
    IDirect3DSurface8* depth = AttachDepth();
    ASSERT_NE(nullptr, depth);
    auto step = [](double k) { return static_cast<float>(k / 65535.0); };
    struct Case {
        const char* what;
        float clear;
        float first; // < 0: no first quad
        float second;
        D3DCMPFUNC func;
        bool secondDrawn;
    } cases[] = {
        {"within a step of the clear value, less-equal", step(32768.2), -1, step(32768.4), D3DCMP_LESSEQUAL,
         true},
        {"within a step of the clear value, less", step(32768.4), -1, step(32768.2), D3DCMP_LESS, false},
        {"within a step of a drawn quad, less", 1.0f, step(32768.4), step(32768.2), D3DCMP_LESS, false},
        {"within a step of a drawn quad, equal", 1.0f, step(32768.2), step(32768.4), D3DCMP_EQUAL, true},
        {"a step below a drawn quad, less", 1.0f, step(32768.4), step(32767.4), D3DCMP_LESS, true},
        {"a step above the clear value, less-equal", step(32767.4), -1, step(32768.4), D3DCMP_LESSEQUAL,
         false},
        {"at a clear to 1, less", 1.0f, -1, 1.0f, D3DCMP_LESS, false},
        {"within the top step of a clear to 1, less", 1.0f, -1, step(65534.8), D3DCMP_LESS, false},
        {"at a clear to 1, less-equal", 1.0f, -1, 1.0f, D3DCMP_LESSEQUAL, true},
        {"at a clear to 0, less-equal", 0.0f, -1, 0.0f, D3DCMP_LESSEQUAL, true},
        {"within the bottom step of a clear to 0, less-equal", 0.0f, -1, step(0.3), D3DCMP_LESSEQUAL, true},
    };
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, c.clear, 0);
        ScreenVertex q[4];
        if (c.first >= 0) {
            device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
            Quad(q, 0, 0, 64, 64, 0xFFFF0000, 0, 0, 1, 1, c.first);
            DrawQuad(q);
        }
        device->SetRenderState(D3DRS_ZFUNC, c.func);
        Quad(q, 0, 0, 64, 64, 0xFF00FF00, 0, 0, 1, 1, c.second);
        DrawQuad(q);
        const D3DCOLOR under = c.first >= 0 ? 0xFFFF0000u : 0xFF000000u;
        EXPECT_EQ(c.secondDrawn ? 0xFF00FF00u : under, At(Grab(), 32, 32));
        ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    }
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderTarget(nullptr, nullptr);
    depth->Release();
}

// A depth surface keeps what was drawn into it whatever happens between its
// uses: a Present, another surface of the back buffer's size taking the
// window's frames, or a larger surface that sends the frame off-screen. A
// clear of part of it keeps the rest.
TEST_P(GlDeviceTest, DepthSurfacesKeepTheirContentsAcrossOtherSurfaces) {
    IDirect3DSurface8 *kept = nullptr, *same = nullptr, *larger = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(640, 480, D3DFMT_D16, D3DMULTISAMPLE_NONE, &kept));
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(640, 480, D3DFMT_D16, D3DMULTISAMPLE_NONE, &same));
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(704, 512, D3DFMT_D16, D3DMULTISAMPLE_NONE, &larger));
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Another surface cleared to 0 and drawn with depth in between.
    auto useOther = [&](IDirect3DSurface8* other) {
        ASSERT_EQ(D3D_OK, device->SetRenderTarget(nullptr, other));
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
        ScreenVertex q[4];
        Quad(q, 0, 400, 640, 480, 0xFF0000FF, 0, 0, 1, 1, 0.0f);
        DrawQuad(q);
    };
    auto present = [&] { ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr)); };
    struct Case {
        const char* what;
        std::function<void()> between;
    } cases[] = {
        {"a Present", present},
        {"another surface of the back buffer's size", [&] { useOther(same); }},
        {"another surface, then a Present",
         [&] {
             useOther(same);
             present();
         }},
        {"a larger surface, in the middle of the frame", [&] { useOther(larger); }},
        {"a larger surface, then a Present back into the window",
         [&] {
             useOther(larger);
             present();
         }},
    };
    // Each case draws in a column of its own, so what an earlier case left
    // in a surface does not pass for what this one drew.
    float left = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Frames without depth tests first, so the next one goes into the window.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        present();
        present();
        ASSERT_EQ(D3D_OK, device->SetRenderTarget(nullptr, kept));
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        ScreenVertex q[4];
        Quad(q, left, 0, left + 80, 100, 0xFFFF0000, 0, 0, 1, 1, 0.25f);
        DrawQuad(q);
        c.between();
        ASSERT_EQ(D3D_OK, device->SetRenderTarget(nullptr, kept));
        const LONG l = static_cast<LONG>(left);
        D3DRECT right{l + 40, 0, l + 80, 100};
        device->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Quad(q, 0, 0, 640, 400, 0xFF00FF00, 0, 0, 1, 1, 0.5f);
        DrawQuad(q);
        auto px = Grab();
        EXPECT_EQ(0xFFFF0000u, At(px, l + 20, 50)) << "depth 0.25 kept";
        EXPECT_EQ(0xFF00FF00u, At(px, l + 60, 50)) << "cleared to 1 again";
        EXPECT_EQ(0xFF00FF00u, At(px, l + 100, 50)) << "depth 1 kept";
        EXPECT_EQ(0xFF00FF00u, At(px, l + 20, 200)) << "depth 1 kept";
        present();
        left += 120;
    }
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderTarget(nullptr, nullptr);
    kept->Release();
    same->Release();
    larger->Release();
}

TEST_P(GlDeviceTest, ColoursKeepTheirByteOrder) {
    // Vertex colours, 32-bit texels and the 16-bit layouts all land as ARGB.
    struct Case {
        D3DFORMAT format;
        DWORD texel;
        D3DCOLOR want;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0xFF123456, 0xFF123456}, {D3DFMT_X8R8G8B8, 0x00654321, 0xFF654321},
        {D3DFMT_R5G6B5, 0xF800, 0xFFFF0000},       {D3DFMT_R5G6B5, 0x07E0, 0xFF00FF00},
        {D3DFMT_A1R5G5B5, 0x801F, 0xFF0000FF},     {D3DFMT_A4R4G4B4, 0xF0F0, 0xFF00FF00},
        {D3DFMT_X4R4G4B4, 0x0F00, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        UINT bpp = c.format == D3DFMT_A8R8G8B8 || c.format == D3DFMT_X8R8G8B8 ? 4 : 2;
        IDirect3DTexture8* tex = Texture(1, 1, c.format, &c.texel, bpp);
        device->SetTexture(0, tex);
        ScreenVertex q[4];
        Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
        DrawQuad(q);
        EXPECT_EQ(c.want, At(Grab(), 1, 1));
        device->SetTexture(0, nullptr);
        tex->Release();
    }
    ScreenVertex q[4];
    Quad(q, 0, 0, 4, 4, 0xFF112233);
    DrawQuad(q);
    EXPECT_EQ(0xFF112233u, At(Grab(), 2, 2));
}

TEST_P(GlDeviceTest, AStageWithoutTextureActsAsWhite) {
    DWORD texel = 0xFF806040;
    IDirect3DTexture8* tex = Texture(1, 1, D3DFMT_A8R8G8B8, &texel, 4);
    // Stage 0 MODULATE(TEXTURE, CURRENT) with nothing bound: the vertex colour.
    ScreenVertex q[4];
    Quad(q, 0, 0, 8, 8, 0xFF336699);
    DrawQuad(q);
    EXPECT_EQ(0xFF336699u, At(Grab(), 4, 4));
    // Stage 1 MODULATE with nothing bound leaves stage 0's result unchanged.
    device->SetTexture(0, tex);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    Quad(q, 0, 0, 8, 8, 0xFFFFFFFF);
    DrawQuad(q);
    EXPECT_EQ(0xFF806040u, At(Grab(), 4, 4));
    device->SetTexture(0, nullptr);
    tex->Release();
    // Nor do addressing and filtering change it, outside 0..1 either.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_BORDER);
    device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF00FF00);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    Quad(q, 0, 0, 8, 8, 0xFF336699, -3, -3, 4, 4);
    DrawQuad(q);
    auto px = Grab();
    for (auto [x, y] : {std::pair{0, 0}, {4, 4}, {7, 7}})
        EXPECT_EQ(0xFF336699u, At(px, x, y)) << x << "," << y;
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
}

TEST_P(GlDeviceTest, CullingAndFlatShadingFollowTheDeviceConventions) {
    // Clockwise on screen is the front face.
    ScreenVertex cw[3] = {
        {10, 10, 0, 1, 0xFFFF0000, 0, 0}, {40, 10, 0, 1, 0xFF00FF00, 0, 0}, {10, 40, 0, 1, 0xFF0000FF, 0, 0}};
    ScreenVertex ccw[3] = {
        {60, 10, 0, 1, 0xFFFF0000, 0, 0}, {60, 40, 0, 1, 0xFF00FF00, 0, 0}, {90, 10, 0, 1, 0xFF0000FF, 0, 0}};
    struct {
        DWORD cull;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cull);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof cw[0]);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof ccw[0]);
        device->EndScene();
        auto px = Grab();
        // Flat shading takes the first vertex's colour everywhere.
        EXPECT_EQ(c.cwDrawn ? 0xFFFF0000u : 0xFF000000u, At(px, 20, 20));
        EXPECT_EQ(c.ccwDrawn ? 0xFFFF0000u : 0xFF000000u, At(px, 66, 20));
    }
}

TEST_P(GlDeviceTest, TransformedVerticesMapThroughTheViewport) {
    // Clip space (−1, 1)..(0, 0) is the top-left quarter of the viewport.
    device->SetVertexShader(kWorldFvf);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    WorldVertex q[4] = {{-1, 1, 0.5f, 0xFFFFFFFF},
                        {0, 1, 0.5f, 0xFFFFFFFF},
                        {0, 0, 0.5f, 0xFFFFFFFF},
                        {-1, 0, 0.5f, 0xFFFFFFFF}};
    device->BeginScene();
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]));
    D3DVIEWPORT8 vp{400, 300, 200, 100, 0, 1};
    device->SetViewport(&vp);
    D3DMATRIX world{};
    world._11 = world._22 = world._33 = world._44 = 1;
    world._41 = 1; // moved one unit right: the top-right quarter
    device->SetTransform(D3DTS_WORLD, &world);
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]));
    device->EndScene();
    auto px = Grab();
    EXPECT_EQ(0xFFFFFFFFu, At(px, 0, 0));
    EXPECT_EQ(0xFFFFFFFFu, At(px, 319, 239));
    EXPECT_EQ(0xFF000000u, At(px, 320, 239));
    EXPECT_EQ(0xFF000000u, At(px, 319, 240));
    EXPECT_EQ(0xFFFFFFFFu, At(px, 500, 300));
    EXPECT_EQ(0xFFFFFFFFu, At(px, 599, 349));
    EXPECT_EQ(0xFF000000u, At(px, 499, 300));
    EXPECT_EQ(0xFF000000u, At(px, 500, 350));
}

TEST_P(GlDeviceTest, AddressModesWrapOrClamp) {
    DWORD texels[2] = {0xFFFF0000, 0xFF0000FF};
    IDirect3DTexture8* tex = Texture(2, 1, D3DFMT_A8R8G8B8, texels, 8);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0xFF00FF00);
    // u runs 0..2 over four pixels: texels 0, 1, then the address mode's
    // answer for texel coordinates 2.5 and 3.5. One after another, so each
    // draw must see the mode it set, not the one before.
    struct Case {
        DWORD mode;
        D3DCOLOR third, fourth;
    } cases[] = {
        {D3DTADDRESS_WRAP, 0xFFFF0000u, 0xFF0000FFu},   {D3DTADDRESS_CLAMP, 0xFF0000FFu, 0xFF0000FFu},
        {D3DTADDRESS_MIRROR, 0xFF0000FFu, 0xFFFF0000u}, {D3DTADDRESS_BORDER, 0xFF00FF00u, 0xFF00FF00u},
        {D3DTADDRESS_WRAP, 0xFFFF0000u, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        device->SetTextureStageState(0, D3DTSS_ADDRESSU, c.mode);
        ScreenVertex q[4];
        Quad(q, 0, 0, 4, 1, 0xFFFFFFFF, 0, 0, 2, 1);
        DrawQuad(q);
        auto px = Grab();
        EXPECT_EQ(0xFFFF0000u, At(px, 0, 0));
        EXPECT_EQ(0xFF0000FFu, At(px, 1, 0));
        EXPECT_EQ(c.third, At(px, 2, 0));
        EXPECT_EQ(c.fourth, At(px, 3, 0));
    }
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_BORDERCOLOR, 0);
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_P(GlDeviceTest, BackBufferLocksAndCopiesRoundTrip) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    PokeBackBuffer({10, 20, 12, 22}, {{1, 0, 0xFFABCDEF}});
    EXPECT_EQ(0xFFABCDEFu, At(Grab(), 11, 20));
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(D3D_OK, device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
    // Back buffer to a texture level and out again.
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &tex));
    IDirect3DSurface8* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    RECT from{11, 20, 12, 21};
    POINT to{3, 3};
    ASSERT_EQ(D3D_OK, device->CopyRects(back, &from, 1, level, &to));
    POINT back_to{200, 100};
    RECT src{3, 3, 4, 4};
    ASSERT_EQ(D3D_OK, device->CopyRects(level, &src, 1, back, &back_to));
    EXPECT_EQ(0xFFABCDEFu, At(Grab(), 200, 100));
    level->Release();
    tex->Release();
    back->Release();
}

TEST_P(GlDeviceTest, ResetRoundTripGivesTheSamePixels) {
    DWORD texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    auto draw = [&]() {
        IDirect3DTexture8* tex = Texture(2, 2, D3DFMT_A8R8G8B8, texels, 8);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetVertexShader(kScreenFvf);
        device->SetTexture(0, tex);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
        ScreenVertex q[4];
        Quad(q, 8, 8, 40, 40, 0xFFFFFFFF);
        DrawQuad(q);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        auto px = Grab();
        device->SetTexture(0, nullptr);
        tex->Release();
        return px;
    };
    auto before = draw();
    D3DPRESENT_PARAMETERS pp = Params();
    ASSERT_EQ(D3D_OK, device->Reset(&pp));
    DWORD cull = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), cull) << "states return to their defaults";
    auto after = draw();
    EXPECT_TRUE(before == after);
    EXPECT_EQ(0xFFFF0000u, At(after, 8, 8));
    EXPECT_EQ(0xFFFFFFFFu, At(after, 39, 39));
}

// A window of the back buffer's size takes the frames themselves, a frame that
// tests depth is drawn off-screen (so is the one after it) and copied in at
// Present. Both must give the window the same picture, pixel for pixel, and
// the back buffer must keep the frame through Present and every change of
// place.
TEST_P(GlDeviceTest, FramesLookTheSameDrawnInTheWindowOrOffscreen) {
    DWORD texels[8 * 8];
    for (int i = 0; i < 64; ++i)
        texels[i] = 0xFF000000u | static_cast<DWORD>(i * 0x030507) | ((i & 1) ? 0xC00000u : 0x0000C0u);
    IDirect3DTexture8* tex = Texture(8, 8, D3DFMT_A8R8G8B8, texels, 32);
    IDirect3DSurface8* depth = AttachDepth();
    ASSERT_NE(nullptr, depth);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);

    // Edges through pixel centres, fractional texel positions under linear
    // filtering, blending, culling, a viewport, partial clears.
    auto scene = [&](bool testDepth) {
        device->SetRenderState(D3DRS_ZENABLE, testDepth ? TRUE : FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101828, 1.0f, 0);
        D3DRECT band{5, 400, 635, 433};
        device->Clear(1, &band, D3DCLEAR_TARGET, 0xFF406080, 1.0f, 0);
        device->BeginScene();
        device->SetVertexShader(kScreenFvf);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, tex);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        ScreenVertex q[4];
        Quad(q, 20.3f, 30.6f, 91.1f, 77.9f, 0xFFFFFFFF, 0.1f, 0.05f, 0.93f, 1.0f);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
        device->SetTexture(0, nullptr);
        ScreenVertex tri[3] = {{200, 100, 0, 1, 0xFFFF8000, 0, 0},
                               {261, 100, 0, 1, 0xFF00FF80, 0, 0},
                               {230, 157, 0, 1, 0xFF8000FF, 0, 0}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof tri[0]);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        Quad(q, 180, 120, 300, 300, 0x80C06030);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof q[0]);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Transformed, through a viewport, one face culled.
        device->SetVertexShader(kWorldFvf);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        D3DVIEWPORT8 vp{350, 200, 250, 150, 0, 1};
        device->SetViewport(&vp);
        WorldVertex front[3] = {{-0.9f, 0.8f, 0.5f, 0xFFFFFF00},
                                {0.7f, 0.1f, 0.5f, 0xFF00FFFF},
                                {-0.3f, -0.95f, 0.5f, 0xFFFF00FF}};
        WorldVertex back[3] = {
            {0.2f, 0.9f, 0.5f, 0xFFFFFFFF}, {0.1f, -0.2f, 0.5f, 0xFFFFFFFF}, {0.95f, 0.3f, 0.5f, 0xFFFFFFFF}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, front, sizeof front[0]);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, back, sizeof back[0]);
        D3DVIEWPORT8 full{0, 0, 640, 480, 0, 1};
        device->SetViewport(&full);
        device->EndScene();
    };
    // Drawn on top of the frame the back buffer kept.
    auto mark = [&](float left, D3DCOLOR colour) {
        device->SetVertexShader(kScreenFvf);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        ScreenVertex q[4];
        Quad(q, left, 10, left + 7, 19, colour);
        DrawQuad(q);
    };
    auto present = [&]() {
        auto back = Grab();
        EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(back == Grab()) << "the back buffer keeps the frame through Present";
        auto shown = WindowPicture();
        EXPECT_TRUE(back == shown) << "the window shows the back buffer";
        return shown;
    };

    scene(false);
    if (SoftwareRenderer()) {
        EXPECT_TRUE(Grab() == WindowPicture())
            << "a frame of the window's size is drawn in the window itself";
    }
    const auto inWindow = present();
    EXPECT_EQ(0xFF101828u, At(inWindow, 0, 0));
    EXPECT_EQ(0xFF406080u, At(inWindow, 5, 400));
    EXPECT_EQ(0xFF101828u, At(inWindow, 5, 433));

    struct Step {
        const char* what;
        bool testDepth;
    } steps[] = {{"moved off-screen in the middle of the frame", true},
                 {"drawn off-screen from the start", true},
                 {"off-screen until Present brings the next frame back to the window", false},
                 {"in the window again", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        scene(step.testDepth);
        auto shown = present();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (At(shown, x, y) != At(inWindow, x, y)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << At(shown, x, y)
                                  << " instead of " << At(inWindow, x, y);
                    y = 480;
                    break;
                }
    }

    // Frames that build on the kept one, across each change of place.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    mark(100, 0xFFFF0000); // in the window
    present();
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    mark(110, 0xFF00FF00); // moved off-screen
    present();
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    mark(120, 0xFF0000FF); // off-screen, back in the window after Present
    present();
    mark(130, 0xFFFFFFFF); // in the window
    auto built = present();
    for (auto [x, colour] :
         {std::pair{100, 0xFFFF0000u}, {110, 0xFF00FF00u}, {120, 0xFF0000FFu}, {130, 0xFFFFFFFFu}}) {
        EXPECT_EQ(colour, At(built, x, 10)) << x;
        EXPECT_EQ(colour, At(built, x + 6, 18)) << x;
        EXPECT_EQ(At(inWindow, x + 7, 10), At(built, x + 7, 10)) << x;
    }
    EXPECT_EQ(At(inWindow, 50, 50), At(built, 50, 50));

    // A locked back buffer's pixels reach the window upright.
    PokeBackBuffer({300, 20, 302, 23}, {{0, 0, 0xFF123456}, {1, 2, 0xFF654321}});
    auto written = present();
    EXPECT_EQ(0xFF123456u, At(written, 300, 20));
    EXPECT_EQ(0xFF654321u, At(written, 301, 22));
    EXPECT_EQ(At(built, 301, 20), At(written, 301, 20));

    device->SetRenderTarget(nullptr, nullptr);
    depth->Release();
    tex->Release();
}

TEST_P(GlDeviceTest, ResetIsRefusedWhileVideoMemoryIsHeld) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex));
    D3DPRESENT_PARAMETERS pp = Params();
    EXPECT_EQ(D3DERR_INVALIDCALL, device->Reset(&pp));
    tex->Release();
    EXPECT_EQ(D3D_OK, device->Reset(&pp));
}

TEST_P(GlDeviceTest, PresentLetterboxesIntoALargerWindow) {
    SDL_SetWindowSize(sdl, 800, 480);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
    // The back buffer itself is untouched by presenting.
    EXPECT_EQ(0xFFFFFFFFu, At(Grab(), 639, 479));
}

TEST_P(GlDeviceTest, FogAlphaTestAndTextureFactor) {
    // Pre-transformed fog takes its factor from the specular alpha.
    struct FogVertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse, specular;
    };
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0x0000FF00);
    FogVertex f[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF0000, 0x40000000},
                      {9.5f, -0.5f, 0, 1, 0xFFFF0000, 0x40000000},
                      {9.5f, 9.5f, 0, 1, 0xFFFF0000, 0x40000000},
                      {-0.5f, 9.5f, 0, 1, 0xFFFF0000, 0x40000000}};
    device->BeginScene();
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, f, sizeof f[0]));
    device->EndScene();
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // 0x40 of the vertex colour, the rest fog: mix(fog, colour, 64/255).
    EXPECT_TRUE(Near(0xFF40BF00, At(Grab(), 5, 5), 2)) << std::hex << At(Grab(), 5, 5);

    device->SetVertexShader(kScreenFvf);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    ScreenVertex q[4];
    Quad(q, 20, 0, 30, 10, 0x7FFFFFFF);
    DrawQuad(q);
    Quad(q, 40, 0, 50, 10, 0x80FFFFFF);
    DrawQuad(q);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    auto px = Grab();
    EXPECT_EQ(0xFF000000u, At(px, 25, 5)) << "alpha 0x7F fails GREATEREQUAL 0x80";
    EXPECT_EQ(0xFFFFFFFFu, At(px, 45, 5));

    // Texture factor as an argument.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF204060);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    Quad(q, 60, 0, 70, 10, 0xFFFFFFFF);
    DrawQuad(q);
    EXPECT_EQ(0xFF204060u, At(Grab(), 65, 5));
}

TEST_P(GlDeviceTest, DrawsFromVertexAndIndexBuffers) {
    IDirect3DVertexBuffer8* vb = nullptr;
    IDirect3DIndexBuffer8* ib = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(8 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFvf,
                                                 D3DPOOL_DEFAULT, &vb));
    ASSERT_EQ(D3D_OK,
              device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib));
    ScreenVertex v[8];
    Quad(v, 0, 0, 10, 10, 0xFF0000FF);
    Quad(v + 4, 20, 0, 30, 10, 0xFF00FF00);
    BYTE* p = nullptr;
    ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &p, 0));
    std::memcpy(p, v, sizeof v);
    vb->Unlock();
    WORD idx[6] = {0, 1, 2, 2, 3, 0};
    ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &p, 0));
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetStreamSource(0, vb, sizeof(ScreenVertex));
    device->SetIndices(ib, 4); // the second quad through the base vertex
    device->BeginScene();
    ASSERT_EQ(D3D_OK, device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2));
    ASSERT_EQ(D3D_OK, device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2));
    device->EndScene();
    auto px = Grab();
    EXPECT_EQ(0xFF0000FFu, At(px, 5, 5));
    EXPECT_EQ(0xFF00FF00u, At(px, 25, 5));
    EXPECT_EQ(0xFF000000u, At(px, 15, 5));
    device->SetStreamSource(0, nullptr, 0);
    device->SetIndices(nullptr, 0);
    vb->Release();
    ib->Release();
}

TEST_P(GlDeviceTest, ChangedTexturesAreUploadedAgain) {
    DWORD texel = 0xFFFF0000;
    IDirect3DTexture8* sys = nullptr;
    IDirect3DTexture8* vid = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys));
    ASSERT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid));
    device->SetTexture(0, vid);
    ScreenVertex q[4];
    Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
    for (DWORD colour : {0xFFFF0000u, 0xFF00FF00u}) {
        texel = colour;
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(D3D_OK, sys->LockRect(0, &lr, nullptr, 0));
        std::memcpy(lr.pBits, &texel, 4);
        sys->UnlockRect(0);
        ASSERT_EQ(D3D_OK, device->UpdateTexture(sys, vid));
        DrawQuad(q);
        EXPECT_EQ(colour, At(Grab(), 1, 1));
    }
    device->SetTexture(0, nullptr);
    sys->Release();
    vid->Release();
}

// A texture first filled in one frame is uploaded as that frame ends; what is
// drawn later must still be its last contents, however it was filled.
TEST_P(GlDeviceTest, TexturesFilledBeforeTheirFirstDrawShowTheirLastContents) {
    enum class Fill { Update, Pair };
    struct Case {
        const char* name;
        Fill how;
        std::vector<DWORD> before, after; // fills before and after the Present
    } cases[] = {
        {"one fill", Fill::Update, {0xFFFF0000u}, {}},
        {"two fills in the frame", Fill::Update, {0xFFFF0000u, 0xFF00FF00u}, {}},
        {"a change after the upload", Fill::Update, {0xFFFF0000u}, {0xFF0000FFu}},
        {"taken-over pixels", Fill::Pair, {0xFF00FF00u}, {}},
        {"taken-over pixels, then a change", Fill::Pair, {0xFF00FF00u}, {0xFF0000FFu}},
    };
    ScreenVertex q[4];
    Quad(q, 0, 0, 4, 4, 0xFFFFFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture8 *sys = nullptr, *vid = nullptr;
        auto* core = static_cast<d3d8core::Device*>(device);
        // A pair made from pixels prepared ahead takes them over at its
        // creation; every later fill writes the system copy and updates.
        auto fill = [&](DWORD colour) {
            if (!sys && c.how == Fill::Pair) {
                d3d8core::PixelBytes a(4), b(4);
                std::memcpy(a.data(), &colour, 4);
                std::memcpy(b.data(), &colour, 4);
                ASSERT_EQ(D3D_OK, core->CreateTextureFrom(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, a, &sys));
                ASSERT_EQ(D3D_OK, core->CreateTextureFrom(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, b, &vid));
                ASSERT_EQ(D3D_OK, core->TexturePairFilled(sys, vid));
                return;
            }
            if (!sys) {
                ASSERT_EQ(D3D_OK,
                          device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys));
                ASSERT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &vid));
            }
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(D3D_OK, sys->LockRect(0, &lr, nullptr, 0));
            std::memcpy(lr.pBits, &colour, 4);
            sys->UnlockRect(0);
            ASSERT_EQ(D3D_OK, device->UpdateTexture(sys, vid));
        };
        for (DWORD colour : c.before)
            fill(colour);
        ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
        for (DWORD colour : c.after)
            fill(colour);
        device->SetTexture(0, vid);
        DrawQuad(q);
        EXPECT_EQ(c.after.empty() ? c.before.back() : c.after.back(), At(Grab(), 1, 1));
        device->SetTexture(0, nullptr);
        sys->Release();
        vid->Release();
    }
}

// A texture filled and released within one frame is not uploaded as it ends.
TEST_P(GlDeviceTest, TexturesReleasedInTheFrameThatFilledThemAreLeftAlone) {
    const DWORD texel = 0xFF336699u;
    for (int i = 0; i < 3; ++i)
        Texture(1, 1, D3DFMT_A8R8G8B8, &texel, 4)->Release();
    EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_P(GlDeviceTest, StageOperationsAndArgumentModifiers) {
    // One texel T and one vertex colour D through each operation.
    const DWORD T = 0x80604020, D = 0xFF1030F0;
    IDirect3DTexture8* tex = Texture(1, 1, D3DFMT_A8R8G8B8, &T, 4);
    device->SetTexture(0, tex);
    auto channel = [](DWORD c, int s) { return static_cast<int>((c >> s) & 0xFF); };
    struct Case {
        DWORD op, arg1, arg2;
        int (*f)(int t, int d);
    } cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](int t, int) { return t; }},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](int, int d) { return d; }},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](int t, int d) { return t * d / 255; }},
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         [](int t, int d) { return std::min(255, 2 * t * d / 255); }},
        {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         [](int t, int d) { return std::min(255, 4 * t * d / 255); }},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](int t, int d) { return std::min(255, t + d); }},
        {D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, [](int t, int d) { return std::max(0, d - t); }},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
         [](int t, int) { return 255 - t; }},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
         [](int, int) { return 0x80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " args " << c.arg1 << "," << c.arg2);
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        ScreenVertex q[4];
        Quad(q, 0, 0, 4, 4, D);
        DrawQuad(q);
        D3DCOLOR got = At(Grab(), 1, 1), want = 0xFF000000;
        for (int s : {0, 8, 16})
            want |= static_cast<DWORD>(c.f(channel(T, s), channel(D, s))) << s;
        EXPECT_TRUE(Near(want, got, 2)) << std::hex << "want " << want << " got " << got;
    }
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_P(GlDeviceTest, TransformedDepthFollowsTheViewportRange) {
    // Two overlapping quads through a projection: z/w decides, and MinZ/MaxZ
    // squeeze the stored depth so a later pre-transformed quad can pass.
    IDirect3DSurface8* depth = AttachDepth();
    ASSERT_NE(nullptr, depth);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    D3DVIEWPORT8 vp{0, 0, 640, 480, 0.5f, 1.0f};
    device->SetViewport(&vp);
    device->SetVertexShader(kWorldFvf);
    WorldVertex nearQuad[4] = {{-1, 1, 0.2f, 0xFFFF0000},
                               {0.5f, 1, 0.2f, 0xFFFF0000},
                               {0.5f, -1, 0.2f, 0xFFFF0000},
                               {-1, -1, 0.2f, 0xFFFF0000}};
    WorldVertex farQuad[4] = {{-0.5f, 1, 0.6f, 0xFF00FF00},
                              {1, 1, 0.6f, 0xFF00FF00},
                              {1, -1, 0.6f, 0xFF00FF00},
                              {-0.5f, -1, 0.6f, 0xFF00FF00}};
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nearQuad, sizeof nearQuad[0]);
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, farQuad, sizeof farQuad[0]);
    device->EndScene();
    // Stored depths are 0.5 + 0.5·z: 0.6 for the red quad. A screen quad at 0.55 passes over it.
    device->SetVertexShader(kScreenFvf);
    ScreenVertex q[4];
    Quad(q, 0, 200, 640, 210, 0xFF0000FF, 0, 0, 1, 1, 0.55f);
    DrawQuad(q);
    auto px = Grab();
    EXPECT_EQ(0xFFFF0000u, At(px, 100, 100));
    EXPECT_EQ(0xFFFF0000u, At(px, 300, 100)) << "the nearer quad wins the overlap";
    EXPECT_EQ(0xFF00FF00u, At(px, 600, 100));
    EXPECT_EQ(0xFF0000FFu, At(px, 100, 205));
    device->SetRenderTarget(nullptr, nullptr);
    depth->Release();
}

// Vertices and indices stream through a buffer the device reuses front to
// back: draws of every size, many to a frame and frame after frame, cross its
// end and its inner boundaries (and outgrow it), and each must still draw
// its own vertices. Every draw paints one cell with a quad padded out by
// degenerate triangles. The first case runs on the device's first storage,
// which draws far smaller than it still outgrow in the middle of a frame.
TEST_P(GlDeviceTest, DrawsStreamedThroughTheDeviceKeepTheirOwnVertices) {
    struct Case {
        const char* what;
        int vertices; // of each draw (the indices of an indexed draw)
        int draws;    // a frame
        bool indexed;
    } cases[] = {
        {"small draws outgrowing the first storage within a frame", 300, 200, false},
        {"small draws, many wraps a frame", 3000, 96, false},
        {"draws over several parts of the buffer", 40000, 16, false},
        {"draws larger than the buffer", 200000, 3, false},
        {"small indexed draws", 9000, 96, true},
        {"indexed draws larger than the buffer", 2400000, 2, true},
    };
    constexpr int kCell = 20, kColumns = 640 / kCell;
    auto colourOf = [](int frame, int k) {
        return 0xFF000000u | static_cast<DWORD>((k * 37 + frame * 101) % 256) << 16 |
               static_cast<DWORD>((k * 11 + 40) % 256) << 8 | static_cast<DWORD>(frame * 60 + 30);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int frame = 0; frame < 3; ++frame) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            ASSERT_EQ(D3D_OK, device->BeginScene());
            for (int k = 0; k < c.draws; ++k) {
                const float x = static_cast<float>(k % kColumns * kCell),
                            y = static_cast<float>(k / kColumns * kCell);
                ScreenVertex q[4];
                Quad(q, x, y, x + kCell, y + kCell, colourOf(frame, k));
                if (c.indexed) {
                    // Four vertices; the quad, then index 0 over and over.
                    std::vector<WORD> indices(static_cast<std::size_t>(c.vertices), 0);
                    const WORD quad[6] = {0, 1, 2, 2, 3, 0};
                    std::copy(quad, quad + 6, indices.begin());
                    ASSERT_EQ(D3D_OK,
                              device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, c.vertices / 3,
                                                             indices.data(), D3DFMT_INDEX16, q, sizeof q[0]));
                } else {
                    std::vector<ScreenVertex> v(static_cast<std::size_t>(c.vertices), q[0]);
                    const int quad[6] = {0, 1, 2, 2, 3, 0};
                    for (int i = 0; i < 6; ++i)
                        v[static_cast<std::size_t>(i)] = q[quad[i]];
                    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, c.vertices / 3, v.data(),
                                                              sizeof v[0]));
                }
            }
            device->EndScene();
            const auto px = Grab();
            for (int k = 0; k < c.draws; ++k) {
                const int x = k % kColumns * kCell, y = k / kColumns * kCell;
                EXPECT_EQ(colourOf(frame, k), At(px, x + kCell / 2, y + kCell / 2))
                    << "frame " << frame << ", draw " << k;
                EXPECT_EQ(colourOf(frame, k), At(px, x + kCell - 1, y + kCell - 1))
                    << "frame " << frame << ", draw " << k;
            }
            EXPECT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr));
        }
    }
}

// The window made with the 16-bit visual holds depth in 16 bits itself, so
// draws need not round theirs; SDL's own choice holds more.
TEST_P(GlDeviceTest, TheWindowsDepthBufferHasTheBitsItsVisualOffers) {
    GLint bits = 0;
    auto getAttachment = reinterpret_cast<void (*)(GLenum, GLenum, GLenum, GLint*)>(
        SDL_GL_GetProcAddress("glGetFramebufferAttachmentParameteriv"));
    auto bindFramebuffer =
        reinterpret_cast<void (*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    ASSERT_TRUE(getAttachment && bindFramebuffer);
    ASSERT_EQ(D3D_OK, device->Present(nullptr, nullptr, nullptr, nullptr)); // its context is current
    bindFramebuffer(GL_FRAMEBUFFER, 0);
    getAttachment(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
    if (GetParam())
        EXPECT_EQ(16, bits);
    else
        EXPECT_GT(bits, 16);
}

// A plain window of SDL's own visual can take no context: the device says so.
TEST(GlDeviceWindow, APlainWindowWithoutTheSixteenBitVisualTakesNoDevice) {
    ASSERT_NO_FATAL_FAILURE(StartVideoOnTheDisplay());
    SDL_Window* sdl = SDL_CreateWindow("d3d8 test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(nullptr, sdl) << SDL_GetError();
    HWND__ window{};
    window.sdl = sdl;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, d3d);
    D3DPRESENT_PARAMETERS pp = WindowedTestParams(&window);
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(D3DERR_NOTAVAILABLE, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window,
                                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device));
    EXPECT_EQ(nullptr, device);
    d3d->Release();
    SDL_DestroyWindow(sdl);
}

INSTANTIATE_TEST_SUITE_P(Windows, GlDeviceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "SixteenBitDepthVisual" : "SdlChosenVisual");
                         });

} // namespace
