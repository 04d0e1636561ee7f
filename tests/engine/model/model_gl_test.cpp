// A textured, lit model from a .x file drawn on the OpenGL device (Mesa under
// Xvfb): the centre pixel against the lighting formula computed here, linear
// fog at a known depth, a culled model leaving the screen untouched, and a
// batch of it giving the picture the model gives drawn by itself.
#include "engine/model/model_batch.h"
#include "tests/engine/model/model_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// A 24-bit BMP of one colour, written where the model's material finds it.
void WriteBmp(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    int row = (w * 3 + 3) & ~3;
    uint32_t size = 54 + static_cast<uint32_t>(row * h);
    std::vector<uint8_t> f(size, 0);
    auto put32 = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t p = 54 + static_cast<size_t>(y * row + x * 3);
            f[p] = b, f[p + 1] = g, f[p + 2] = r;
        }
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
    }
}

// A 10 × 10 square in the XY plane facing -z, with a textured material.
constexpr const char* kSquare = R"(xof 0303txt 0032
Frame Square {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Mesh SquareMesh {
    4; -5;-5;0;, -5;5;0;, 5;5;0;, 5;-5;0;;
    1; 4;0,1,2,3;;
    MeshNormals { 1; 0;0;-1;; 1; 4;0,0,0,0;; }
    MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }
    MeshMaterialList { 1; 1; 0;;
      Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;
        TextureFilename { "textures\\@NAME@.bmp"; } }
    }
  }
}
)";

class ModelGlTest : public ModelDeviceTest {
protected:
    void SetUp() override {
        ModelDeviceTest::SetUp();
        EnterAppFolder();
        std::string folder = GetAppFolder();
        for (char& c : folder)
            if (c == '\\') c = '/';
        // Each test runs in a process of its own, several at once: the files carry the process's number so no
        // test reads a texture another is still writing.
        std::string name = "model_gl_test_" + std::to_string(getpid());
        bmpPath = folder + "/" + name + ".bmp";
        WriteBmp(bmpPath, 4, 4, 0x80, 0x80, 0x40);
        xPath = folder + "/" + name + ".x";
        std::string text = kSquare;
        text.replace(text.find("@NAME@"), 6, name);
        if (FILE* out = std::fopen(xPath.c_str(), "wb")) {
            std::fputs(text.c_str(), out);
            std::fclose(out);
        }
    }
    void TearDown() override {
        ModelDeviceTest::TearDown();
        std::remove(bmpPath.c_str());
        std::remove(xPath.c_str());
    }

    uint32_t Pixel(int x, int y) {
        uint32_t c = 0;
        IDirect3DSurface8* back = nullptr;
        if (!GetBackBufferSurface(&back)) return c;
        D3DLOCKED_RECT lr{};
        RECT r{x, y, x + 1, y + 1};
        if (SUCCEEDED(back->LockRect(&lr, &r, D3DLOCK_READONLY))) {
            std::memcpy(&c, lr.pBits, 4);
            back->UnlockRect();
        }
        back->Release();
        return c;
    }

    // The whole back buffer, row by row.
    std::vector<uint32_t> Screen() {
        std::vector<uint32_t> pixels(640 * 480);
        IDirect3DSurface8* back = nullptr;
        if (!GetBackBufferSurface(&back)) return pixels;
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(back->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < 480; ++y)
                std::memcpy(&pixels[static_cast<size_t>(y) * 640],
                            static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch, 640 * 4);
            back->UnlockRect();
        }
        back->Release();
        return pixels;
    }

    void DrawCleared(CModel* m) {
        m->UpdateTransform(0);
        ASSERT_EQ(1, BeginRender());
        ClearScreen(0xFF000000);
        m->Render();
        EndRender();
    }

    static ::testing::AssertionResult Near(uint32_t px, float r, float g, float b, int tol = 3) {
        int want[3] = {static_cast<int>(std::lround(std::clamp(r, 0.0f, 1.0f) * 255)),
                       static_cast<int>(std::lround(std::clamp(g, 0.0f, 1.0f) * 255)),
                       static_cast<int>(std::lround(std::clamp(b, 0.0f, 1.0f) * 255))};
        int got[3] = {static_cast<int>((px >> 16) & 0xFF), static_cast<int>((px >> 8) & 0xFF),
                      static_cast<int>(px & 0xFF)};
        for (int i = 0; i < 3; ++i)
            if (std::abs(want[i] - got[i]) > tol)
                return ::testing::AssertionFailure()
                       << "got " << got[0] << "," << got[1] << "," << got[2] << " want " << want[0] << ","
                       << want[1] << "," << want[2];
        return ::testing::AssertionSuccess();
    }

    // Light 0 along +z onto the square's front (normal -z): n · -d = 1, plus
    // the ambient level, times the light colour, clamped, times the texel.
    static void Lit(float out[3]) {
        const float light[3] = {0.5f, 0.75f, 1.0f}, ambient = 0.25f, texel[3] = {0x80, 0x80, 0x40};
        for (int k = 0; k < 3; ++k)
            out[k] = std::min((1.0f + ambient) * light[k], 1.0f) * (texel[k] / 255.0f);
    }

    std::string xPath, bmpPath;
};

TEST_F(ModelGlTest, TexturedLitModelFromAnXFile) {
    CModel* m = CreateModelFromFile(xPath.c_str(), nullptr);
    ASSERT_EQ(1, m->GetMeshCount());
    auto* mat =
        static_cast<CModelMaterial*>(static_cast<CModelMesh*>(m->meshes.GetHead())->materials.GetHead());
    ASSERT_NE(nullptr, mat);
    ASSERT_NE(nullptr, mat->GetTexture(0)); // loaded by the model from its material
    m->ResetTransform();
    DrawCleared(m);
    float want[3];
    Lit(want);
    EXPECT_TRUE(Near(Pixel(320, 240), want[0], want[1], want[2]));
    // Outside the square: the cleared background.
    EXPECT_TRUE(Near(Pixel(5, 5), 0, 0, 0, 0));
}

TEST_F(ModelGlTest, LinearFogAtAKnownDepth) {
    CModel* m = CreateModelFromFile(xPath.c_str(), nullptr);
    m->SetFogMode(FOGMODE_LINEAR, -1);
    m->BuildShader(-1);
    SetFog(10.0f, 60.0f, 0xFFFF0000);
    m->ResetTransform();
    DrawCleared(m);
    // The square is 30 before the eye: fog factor (60 - 30) / (60 - 10).
    float f = 30.0f / 50.0f, lit[3];
    Lit(lit);
    EXPECT_TRUE(Near(Pixel(320, 240), lit[0] * f + (1 - f), lit[1] * f, lit[2] * f));
}

// The scenery draws its pieces through a batch: the picture, fog included,
// must be the one the pieces give drawn by themselves.
TEST_F(ModelGlTest, ABatchGivesThePictureItsModelGivesByItself) {
    CModel* m = CreateModelFromFile(xPath.c_str(), nullptr);
    ASSERT_TRUE(CModelBatch::CanBatch(m));
    // Fogged to red; 21 units from the world's origin and 50 from the eye.
    SetFog(10.0f, 60.0f, 0xFFFF0000);
    CModelBatch batch;
    for (const auto& [mode, name] : {std::pair{FOGMODE_NONE, "no fog"}, std::pair{FOGMODE_LINEAR, "linear"},
                                     std::pair{FOGMODE_RANGE, "range"}}) {
        SCOPED_TRACE(name);
        m->SetFogMode(mode, -1);
        m->BuildShader(-1);
        m->ResetTransform();
        m->SetPosition(8.0f, 0.0f, 20.0f);
        m->RotateY(2000);
        DrawCleared(m);
        const std::vector<uint32_t> alone = Screen();
        ASSERT_EQ(1, BeginRender());
        ClearScreen(0xFF000000);
        batch.Begin();
        ASSERT_TRUE(batch.Add(m, 0));
        EXPECT_EQ(1, batch.Flush([](int) {}));
        EndRender();
        const std::vector<uint32_t> batched = Screen();
        int covered = 0, most = 0;
        for (size_t p = 0; p < alone.size(); ++p) {
            if ((alone[p] & 0xFFFFFF) != 0) ++covered;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>((alone[p] >> shift) & 0xFF) -
                                               static_cast<int>((batched[p] >> shift) & 0xFF)));
        }
        EXPECT_GT(covered, 2000); // the square is on screen
        EXPECT_LE(most, 3);
    }
    m->Release();
}

TEST_F(ModelGlTest, CulledModelLeavesTheScreenAlone) {
    CModel* m = CreateModelFromFile(xPath.c_str(), nullptr);
    m->ResetTransform();
    m->SetPosition(0, 0, -60); // behind the eye
    DrawCleared(m);
    EXPECT_TRUE(Near(Pixel(320, 240), 0, 0, 0, 0));
}

TEST_F(ModelGlTest, TextureScrollMovesTheTexels) {
    CModel* m = CreateModelPlane(10.0f, 10.0f, 2, 2, 1.0f, nullptr);
    // Left half black, right half white: 64 texels, so filtering at the
    // sampled points sees one colour only.
    CTexture* t = CreateBlankTexture(64, 1, 0, nullptr);
    ASSERT_TRUE(t && t->IsValid());
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(1, t->Lock(&bits, &pitch));
    for (int x = 0; x < 64; ++x)
        static_cast<uint32_t*>(bits)[x] = x < 32 ? 0xFF000000 : 0xFFFFFFFF;
    t->Unlock();
    t->UpdateFromBackup();
    m->SetTexture(0, t, -1, -1);
    t->Release();
    m->SetLightMode(LIGHTMODE_NONE, -1);
    m->BuildShader(-1);
    m->ResetTransform();
    // x = -2.5 on the square (u = 0.25) is about pixel 245 for this camera:
    // black; scrolled by 0.5, the same pixel shows u = 0.75: white.
    m->SetTextureScrollU(0.0f, -1);
    DrawCleared(m);
    uint32_t left = Pixel(245, 240);
    m->SetTextureScrollU(0.5f, -1);
    DrawCleared(m);
    uint32_t scrolled = Pixel(245, 240);
    EXPECT_TRUE(Near(left, 0, 0, 0, 2));
    EXPECT_TRUE(Near(scrolled, 1, 1, 1, 2));
}

} // namespace
