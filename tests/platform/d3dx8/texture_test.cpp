// D3DX texture helpers over the headless device: image info, loading a file
// into a surface in the surface's format, and texture sizes adjusted to the
// device's rules.
#include "d3d8/record/record_device.h"
#include "d3dx8/d3dx8.h"
#include "win32/hwnd.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class D3dxTexture : public ::testing::Test {
protected:
    void SetUp() override {
        d3d8record::ResetSettings();
        dir = std::filesystem::temp_directory_path() / ("d3dx8_test_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (device) device->Release();
        if (d3d) d3d->Release();
        std::filesystem::remove_all(dir);
        d3d8record::ResetSettings();
    }

    void MakeDevice() {
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.hDeviceWindow = &window;
        ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                            &pp, &device));
    }

    std::string WritePng(const char* name, UINT w, UINT h, const DWORD* bgra) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = w;
        image.height = h;
        image.format = PNG_FORMAT_BGRA;
        std::string path = (dir / name).string();
        EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, bgra, 0, nullptr));
        return path;
    }

    DWORD SurfacePixel32(IDirect3DSurface8* s, int x, int y) {
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(D3D_OK, s->LockRect(&lr, nullptr, D3DLOCK_READONLY));
        DWORD v;
        std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
        s->UnlockRect();
        return v;
    }

    std::filesystem::path dir;
    HWND__ window{};
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

TEST_F(D3dxTexture, ImageInfoDescribesTheFile) {
    DWORD px[6] = {0xFF000000, 0x80FFFFFF, 0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    std::string path = WritePng("hex.png", 3, 2, px);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileA(path.c_str(), &info));
    EXPECT_EQ(3u, info.Width);
    EXPECT_EQ(2u, info.Height);
    EXPECT_EQ(D3DFMT_A8R8G8B8, info.Format);
    EXPECT_EQ(D3DXIFF_PNG, info.ImageFileFormat);
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXGetImageInfoFromFileA((dir / "missing.png").c_str(), &info));
    EXPECT_NE(std::string::npos, std::string(D3DXGetLastImageError()).find("cannot open"));
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXGetImageInfoFromResourceA(nullptr, "hex.png", &info));
}

TEST_F(D3dxTexture, ProgramPathsUseBackslashesAndAnyCase) {
    std::filesystem::create_directories(dir / "Data");
    DWORD px[1] = {0xFF123456};
    std::filesystem::rename(WritePng("x.png", 1, 1, px), dir / "Data" / "Hex2.PNG");
    std::string asked = dir.string() + "\\data\\hex2.png";
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3D_OK, D3DXGetImageInfoFromFileA(asked.c_str(), &info)) << D3DXGetLastImageError();
    EXPECT_EQ(1u, info.Width);
}

TEST_F(D3dxTexture, LoadIntoSurfacesOfEachFormat) {
    MakeDevice();
    DWORD px[4] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF};
    std::string path = WritePng("four.png", 2, 2, px);
    struct Case {
        D3DFORMAT format;
        DWORD want[4];
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF}},
        {D3DFMT_R5G6B5, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
        {D3DFMT_A1R5G5B5, {0xFC00, 0x83E0, 0x801F, 0x7FFF}},
        {D3DFMT_A4R4G4B4, {0xFF00, 0x80F0, 0xF00F, 0x0FFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        IDirect3DSurface8* s = nullptr;
        ASSERT_EQ(D3D_OK, device->CreateImageSurface(2, 2, c.format, &s));
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr,
                                                   D3DX_FILTER_NONE | D3DX_FILTER_DITHER, 0, &info));
        EXPECT_EQ(2u, info.Width);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(D3D_OK, s->LockRect(&lr, nullptr, D3DLOCK_READONLY));
        for (int i = 0; i < 4; ++i) {
            const BYTE* p = static_cast<BYTE*>(lr.pBits) + (i / 2) * lr.Pitch;
            DWORD v = 0;
            if (c.format == D3DFMT_A8R8G8B8)
                std::memcpy(&v, p + (i % 2) * 4, 4);
            else
                v = p[(i % 2) * 2] | (p[(i % 2) * 2 + 1] << 8);
            EXPECT_EQ(c.want[i], v) << "pixel " << i;
        }
        s->UnlockRect();
        s->Release();
    }
}

TEST_F(D3dxTexture, ColourKeySourceRectAndStretch) {
    MakeDevice();
    DWORD px[4] = {0xFFFF00FF, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::string path = WritePng("key.png", 2, 2, px);
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &s));
    ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE,
                                               0xFFFF00FF, nullptr));
    EXPECT_EQ(0u, SurfacePixel32(s, 0, 0)) << "the key colour becomes transparent black";
    EXPECT_EQ(0u, SurfacePixel32(s, 1, 1)) << "stretched 2 × 2 to 4 × 4 by nearest pixels";
    EXPECT_EQ(0xFF00FF00u, SurfacePixel32(s, 2, 1));
    EXPECT_EQ(0xFFFFFFFFu, SurfacePixel32(s, 3, 3));
    RECT src{1, 1, 2, 2}, dst{0, 0, 1, 1};
    ASSERT_EQ(D3D_OK,
              D3DXLoadSurfaceFromFileA(s, nullptr, &dst, path.c_str(), &src, D3DX_FILTER_NONE, 0, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, SurfacePixel32(s, 0, 0));
    RECT outside{0, 0, 3, 1};
    EXPECT_EQ(D3DERR_INVALIDCALL, D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), &outside,
                                                           D3DX_FILTER_NONE, 0, nullptr));
    s->Release();
}

TEST_F(D3dxTexture, ABrokenFileLeavesTheSurfaceAlone) {
    MakeDevice();
    std::string path = (dir / "broken.png").string();
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\nnot really";
    IDirect3DSurface8* s = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateImageSurface(2, 2, D3DFMT_A8R8G8B8, &s));
    EXPECT_EQ(D3DXERR_INVALIDDATA, D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, path.c_str(), nullptr,
                                                            D3DX_FILTER_NONE, 0, nullptr));
    EXPECT_NE(std::string::npos, std::string(D3DXGetLastImageError()).find("PNG"));
    EXPECT_EQ(0u, SurfacePixel32(s, 1, 1));
    s->Release();
}

TEST_F(D3dxTexture, CreateTextureFollowsTheDeviceRules) {
    struct Case {
        DWORD textureCaps;
        DWORD maxSize;
        UINT w, h, levels;
        UINT wantW, wantH, wantLevels;
    } cases[] = {
        {0, 4096, 640, 480, 1, 640, 480, 1},
        {D3DPTEXTURECAPS_POW2, 4096, 640, 480, 1, 1024, 512, 1},
        {D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_SQUAREONLY, 4096, 640, 480, 1, 1024, 1024, 1},
        {0, 256, 1024, 100, 1, 256, 100, 1},
        {0, 4096, 16, 4, 0, 16, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " caps " << c.textureCaps);
        d3d8record::GetSettings().caps.TextureCaps = c.textureCaps;
        d3d8record::GetSettings().caps.MaxTextureWidth = d3d8record::GetSettings().caps.MaxTextureHeight =
            c.maxSize;
        MakeDevice();
        IDirect3DTexture8* t = nullptr;
        ASSERT_EQ(D3D_OK,
                  D3DXCreateTexture(device, c.w, c.h, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(c.wantW, desc.Width);
        EXPECT_EQ(c.wantH, desc.Height);
        EXPECT_EQ(c.wantLevels, t->GetLevelCount());
        t->Release();
        device->Release();
        device = nullptr;
        d3d->Release();
        d3d = nullptr;
    }
}

TEST_F(D3dxTexture, CreateTextureFailsWhenMemoryIsShort) {
    d3d8record::GetSettings().availableTextureMem = 1u << 20;
    MakeDevice();
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY,
              D3DXCreateTexture(device, 1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t));
    EXPECT_EQ(nullptr, t);
}

} // namespace
