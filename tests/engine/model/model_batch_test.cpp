// Copies of models drawn through a batch on the recording device: placed, lit
// and fogged as the model program places, lights and fogs them, counted as
// their own drawing counts them, grouped into few draws without changing the
// order of anything that overlaps on screen, culled when wholly out of view,
// and refused for meshes the batch cannot draw.
#include "engine/model/model_batch.h"

#include "d3d8/record/record_device.h"
#include "tests/engine/model/model_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Record = d3d8record::RecordDevice;

// The frame limiter's clock while polygons are counted.
DWORD g_clock = 100000;
DWORD Clock() {
    return g_clock;
}
void PassTime(DWORD milliseconds) {
    g_clock += milliseconds;
}

class ModelBatchTest : public ModelDeviceTest {
protected:
    Record* Rec() { return d3d8record::AsRecordDevice(GetDevice()); }

    // A square facing the camera (-z), two triangles.
    CModel* Square(float size = 10.0f) {
        CModel* m = CreateModelPlane(size, size, 2, 2, 1.0f, nullptr);
        m->SetTextureMode(TEXMODE_TEXTURE, -1);
        m->BuildShader(-1);
        return m;
    }

    static void Place(CModel* m, float x, float y, float z, int yaw = 0) {
        m->ResetTransform();
        m->SetPosition(x, y, z);
        if (yaw) m->RotateY(yaw);
        m->UpdateTransform(0);
    }

    // Flushes inside a frame; the keys of the draws made, in order.
    std::vector<int> Flush(CModelBatch& batch) {
        std::vector<int> keys;
        Rec()->ClearLog();
        EXPECT_EQ(1, BeginRender());
        const int draws = batch.Flush([&](int key) { keys.push_back(key); });
        EndRender();
        EXPECT_EQ(draws, static_cast<int>(Rec()->Draws().size()));
        return keys;
    }

    // The polygons `draw` adds, drawn inside a frame: the PPS the frame
    // counter shows for a second of nothing else.
    static int CountedPolygons(const std::function<void()>& draw) {
        SetFrameTimer(Clock, PassTime);
        WaitFrame();
        g_clock += 1000;
        WaitFrame(); // the second closes: the count starts from nothing
        EXPECT_EQ(1, BeginRender());
        draw();
        EndRender();
        g_clock += 1000;
        WaitFrame();
        SetFrameTimer(nullptr, nullptr);
        return GetPps();
    }
};

TEST_F(ModelBatchTest, CopiesArePlacedAndLitAsTheModelProgramWould) {
    CModel* m = Square();
    SetFog(0.0f, 100.0f, 0);
    m->SetFogMode(FOGMODE_LINEAR, -1);
    m->SetTextureScrollU(0.25f, -1);
    m->SetDiffuse(1.0f, 0.5f, 1.0f, 0.75f, -1);
    Place(m, 1.0f, 2.0f, 3.0f);
    m->RotateY(4096);
    m->UpdateTransform(0);
    CModelBatch batch;
    batch.Begin();
    ASSERT_TRUE(batch.Add(m, 7));
    ASSERT_EQ((std::vector<int>{7}), Flush(batch));
    const d3d8record::Draw& d = Rec()->Draws()[0];
    EXPECT_EQ(1u, d.vertexShader & 1u);
    EXPECT_EQ(static_cast<DWORD>(TRUE), d.renderStates[D3DRS_FOGENABLE]);
    ASSERT_EQ(4u, d.VertexCount());
    EXPECT_EQ(6u, d.indices.size());

    const auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
    CMatrix vp, view, wvp, wv;
    GetCurrentViewProjection(&vp);
    GetCurrentView(&view);
    wvp.SetProduct(mesh->matWorld, vp);
    wv.SetProduct(mesh->matWorld, view);
    // Light 0 along +z onto a face turned by 4096 (22.5 degrees): cos 22.5 of
    // it, plus the ambient 0.25, times the light and the material colours.
    const float term = std::cos(3.14159265f / 8.0f) + 0.25f;
    const float light[3] = {0.5f, 0.75f, 1.0f}, material[3] = {1.0f, 0.5f, 1.0f};
    // Index k of the draw names the vertex made from the mesh's index k.
    ASSERT_EQ(mesh->indices.size(), d.indices.size());
    for (size_t k = 0; k < d.indices.size(); ++k) {
        SCOPED_TRACE(k);
        const ModelVertex& o = mesh->vertices[mesh->indices[k]];
        const auto v = d.Vertex<CModelBatch::Vertex>(d.indices[k]);
        const float clip[4] = {v.x, v.y, v.z, v.w};
        for (int c = 1; c <= 4; ++c)
            EXPECT_NEAR(clip[c - 1],
                        o.x * wvp.Get(1, c) + o.y * wvp.Get(2, c) + o.z * wvp.Get(3, c) + wvp.Get(4, c),
                        1e-4f);
        const float viewZ = o.x * wv.Get(1, 3) + o.y * wv.Get(2, 3) + o.z * wv.Get(3, 3) + wv.Get(4, 3);
        EXPECT_NEAR(v.fog, 1.0f - viewZ / 100.0f, 1e-5f);
        EXPECT_NEAR(v.r, std::min(term * light[0] * material[0], 1.0f), 1e-5f);
        EXPECT_NEAR(v.g, std::min(term * light[1] * material[1], 1.0f), 1e-5f);
        EXPECT_NEAR(v.b, std::min(term * light[2] * material[2], 1.0f), 1e-5f);
        EXPECT_NEAR(v.a, 0.75f, 1e-6f);
        EXPECT_FLOAT_EQ(v.u, o.u + 0.25f);
        EXPECT_FLOAT_EQ(v.v, o.v);
    }
    m->Release();
}

// The model program's fog of a model-space point from the constants the model
// path set for its draw (its fog fragment for each mode).
float ProgramFog(int mode, const d3d8core::ShaderConstants& c, const ModelVertex& o) {
    auto row = [&](int r) { return o.x * c[r][0] + o.y * c[r][1] + o.z * c[r][2] + c[r][3]; };
    const float scale = c[1][2], offset = c[1][3];
    if (mode == FOGMODE_LINEAR) return row(15) * scale + offset;
    const float x = row(13), y = row(14), z = row(15);
    return std::sqrt(x * x + y * y + z * z) * scale + offset;
}

TEST_F(ModelBatchTest, CopiesAreFoggedAsTheModelProgramFogsThem) {
    // Turned and placed well away from both the eye and the world's origin,
    // so that depth, the distance from the eye and the one from the origin
    // all differ.
    CModel* m = Square();
    SetFog(5.0f, 80.0f, 0);
    for (const auto& [mode, name] :
         {std::pair{FOGMODE_LINEAR, "linear"}, std::pair{FOGMODE_RANGE, "range"}}) {
        SCOPED_TRACE(name);
        m->SetFogMode(mode, -1);
        m->BuildShader(-1);
        Place(m, 6.0f, -4.0f, 20.0f);
        m->RotateY(3000);
        m->RotateX(-2000);
        m->UpdateTransform(0);
        Rec()->ClearLog();
        ASSERT_EQ(1, BeginRender());
        m->Render();
        EndRender();
        ASSERT_EQ(1u, Rec()->Draws().size());
        const d3d8core::ShaderConstants constants = Rec()->Draws()[0].constants;

        CModelBatch batch;
        batch.Begin();
        ASSERT_TRUE(batch.Add(m, 0));
        ASSERT_EQ(1u, Flush(batch).size());
        const d3d8record::Draw& d = Rec()->Draws()[0];
        EXPECT_EQ(static_cast<DWORD>(TRUE), d.renderStates[D3DRS_FOGENABLE]);
        const auto* mesh = static_cast<CModelMesh*>(m->meshes.GetHead());
        ASSERT_EQ(mesh->indices.size(), d.indices.size());
        for (size_t k = 0; k < d.indices.size(); ++k) {
            const ModelVertex& o = mesh->vertices[mesh->indices[k]];
            EXPECT_NEAR(d.Vertex<CModelBatch::Vertex>(d.indices[k]).fog, ProgramFog(mode, constants, o),
                        1e-4f)
                << k;
        }
    }
    m->Release();
}

// The frame counter's PPS and PPF are the same whether scenery draws its
// models one by one or through a batch: every triangle of a mesh whose box is
// in view counts, also those the device (or the batch) clips away.
TEST_F(ModelBatchTest, CopiesCountTheTrianglesTheirOwnDrawingCounts) {
    CModel* square = Square();
    // 5 × 3 cells, 30 wide: at x = 15 the half of it beyond x = 15 is out of view.
    CModel* grid = CreateModelPlane(30.0f, 6.0f, 6, 4, 1.0f, nullptr);
    grid->SetTextureMode(TEXMODE_TEXTURE, -1);
    grid->BuildShader(-1);
    struct Copy {
        CModel* model;
        float x, y, z;
        int culling;
        int yaw = 0;
    };
    struct Case {
        const char* name;
        std::vector<Copy> copies;
        int polygons; // what drawing them one by one counts
    } cases[] = {
        {"in view", {{square, 0, 0, 0, 1}}, 2},
        {"a grid half out of view", {{grid, 15, 0, 0, 1}}, 30},
        {"a grid turned across the eye plane", {{grid, 2, 0, -30, 1, 16384}}, 30},
        {"beside the view", {{square, 1000, 0, 0, 1}}, 0},
        {"beside the view without culling", {{square, 1000, 0, 0, 0}}, 2},
        {"behind the eye", {{grid, 0, 0, -100, 1}}, 0},
        {"many copies",
         {{grid, -15, 0, 0, 1},
          {square, 0, 0, 0, 1},
          {grid, 15, 3, 0, 1},
          {grid, 0, 0, 5000, 1},
          {grid, 0, 7, 0, 1}},
         92},
    };
    CModelBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int oneByOne = CountedPolygons([&] {
            for (const Copy& copy : c.copies) {
                copy.model->SetCulling(copy.culling, -1);
                Place(copy.model, copy.x, copy.y, copy.z, copy.yaw);
                copy.model->Render();
            }
        });
        EXPECT_EQ(c.polygons, oneByOne);
        const int batched = CountedPolygons([&] {
            batch.Begin();
            for (const Copy& copy : c.copies) {
                copy.model->SetCulling(copy.culling, -1);
                Place(copy.model, copy.x, copy.y, copy.z, copy.yaw);
                ASSERT_TRUE(batch.Add(copy.model, 0));
            }
            batch.Flush([](int) {});
        });
        EXPECT_EQ(oneByOne, batched);
    }
    grid->Release();
    square->Release();
}

struct OrderCase {
    const char* name;
    std::vector<std::pair<float, int>> copies; // x of a square, its key
    std::vector<int> draws;                    // the keys of the draws, in order
};

TEST_F(ModelBatchTest, CopiesJoinEarlierDrawsOfTheirStateOnlyPastWhatTheyDoNotOverlap) {
    // 2 × 2 squares; at the camera's distance a unit is about 40 pixels, and
    // x = 0 runs through a column of pixel centres.
    const OrderCase cases[] = {
        {"one state", {{0, 0}, {0, 0}, {3, 0}}, {0}},
        {"two states apart", {{-4, 0}, {-4, 1}, {4, 0}, {4, 1}}, {0, 1}},
        {"two states on top of each other", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}, {0, 1, 0, 1}},
        {"a copy held back by what it overlaps", {{-5, 0}, {0, 1}, {5, 0}, {0.5f, 0}}, {0, 1, 0}},
        {"an edge shared on pixel centres counts as overlapping", {{-5, 0}, {1, 1}, {-1, 0}}, {0, 1, 0}},
        {"a gap of a quarter unit does not", {{-5, 0}, {1, 1}, {-1.25f, 0}}, {0, 1}},
        {"three states", {{-4, 0}, {0, 1}, {4, 2}, {-4, 2}, {0, 0}}, {0, 1, 2, 0}},
    };
    CModel* m = Square(2.0f);
    CModelBatch batch;
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        batch.Begin();
        for (const auto& [x, key] : c.copies) {
            Place(m, x, 0, 0);
            ASSERT_TRUE(batch.Add(m, key));
        }
        EXPECT_EQ(c.draws, Flush(batch));
        // Every copy is drawn once.
        size_t triangles = 0;
        for (const d3d8record::Draw& d : Rec()->Draws())
            triangles += d.indices.size() / 3;
        EXPECT_EQ(2 * c.copies.size(), triangles);
    }
    m->Release();
}

TEST_F(ModelBatchTest, CopiesOutOfViewAreLeftOutAndOnesAcrossTheEyePlaneHoldTheirPlace) {
    CModel* m = Square();
    CModelBatch batch;
    batch.Begin();
    // Beside the view, behind the eye, beyond the far plane: not drawn.
    for (const CVector3& p : {CVector3(1000, 0, 0), CVector3(0, 0, -100), CVector3(0, 0, 5000)}) {
        Place(m, p.x, p.y, p.z);
        ASSERT_TRUE(batch.Add(m, 0));
    }
    EXPECT_EQ(3, batch.GetCulledCount());
    EXPECT_TRUE(Flush(batch).empty());

    // A square reaching behind the eye may land anywhere on screen: nothing
    // of another state moves past it.
    CModel* wide = Square(400.0f);
    batch.Begin();
    Place(m, -5, 0, 0);
    batch.Add(m, 0);
    Place(wide, 0, 0, -30);
    wide->RotateY(16384);
    wide->UpdateTransform(0);
    batch.Add(wide, 1);
    Place(m, 5, 0, 0);
    batch.Add(m, 0);
    EXPECT_EQ(0, batch.GetCulledCount());
    EXPECT_EQ((std::vector<int>{0, 1, 0}), Flush(batch));
    wide->Release();
    m->Release();
}

TEST_F(ModelBatchTest, MeshesTheBatchCannotDrawAreRefused) {
    CModel* m = Square();
    EXPECT_TRUE(CModelBatch::CanBatch(m));
    CModelBatch batch;
    for (int mode : {TEXMODE_TOON_TEXTURE, TEXMODE_REFLECTION_TEXTURE}) {
        m->SetTextureMode(mode, -1);
        EXPECT_FALSE(CModelBatch::CanBatch(m));
        batch.Begin();
        EXPECT_FALSE(batch.Add(m, 0));
        EXPECT_EQ(0, batch.GetGroupCount());
    }
    m->SetTextureMode(TEXMODE_TEXTURE, -1);
    m->SetLightMode(LIGHTMODE_HEMISPHERE, -1);
    EXPECT_FALSE(CModelBatch::CanBatch(m));
    // A hidden mesh does not count; a model with nothing to draw is left to
    // its own drawing.
    m->SetVisible(0, -1);
    EXPECT_FALSE(CModelBatch::CanBatch(m));
    m->SetLightMode(LIGHTMODE_LIGHTS, -1);
    m->SetVisible(1, -1);
    EXPECT_TRUE(CModelBatch::CanBatch(m));
    CModel* empty = new CModel;
    EXPECT_FALSE(CModelBatch::CanBatch(empty));
    empty->Release();
    EXPECT_FALSE(CModelBatch::CanBatch(nullptr));
    m->Release();
}

} // namespace
