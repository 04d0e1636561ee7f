// Frames, animation keys, plane grids, vertex layouts and mesh copies of the
// model family: CPU work, no device.
#include "d3dx8/d3dx8math.h"
#include "d3dx8/xfile/mesh_builder.h"
#include "engine/model/model_frame.h"
#include "engine/model/model_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------ planes

TEST(ModelPlane, GridOfTenByTwelveWithEightVerticesEachWay) {
    std::vector<ModelVertex> v;
    std::vector<WORD> idx;
    ASSERT_TRUE(BuildPlaneGeometry(10.0f, 12.0f, 8, 8, 1.0f, &v, &idx));
    ASSERT_EQ(64u, v.size());
    ASSERT_EQ(294u, idx.size());
    EXPECT_FLOAT_EQ(-5.0f, v.front().x);
    EXPECT_FLOAT_EQ(-6.0f, v.front().y);
    EXPECT_FLOAT_EQ(0.0f, v.front().u);
    EXPECT_FLOAT_EQ(1.0f, v.front().v);
    EXPECT_FLOAT_EQ(5.0f, v.back().x);
    EXPECT_FLOAT_EQ(6.0f, v.back().y);
    EXPECT_FLOAT_EQ(1.0f, v.back().u);
    EXPECT_FLOAT_EQ(0.0f, v.back().v);
    std::vector<WORD> firstTwo(idx.begin(), idx.begin() + 6);
    EXPECT_EQ((std::vector<WORD>{8, 1, 0, 9, 1, 8}), firstTwo);
    for (const ModelVertex& m : v) {
        EXPECT_EQ(0.0f, m.z);
        EXPECT_EQ(-1.0f, m.nz);
        EXPECT_EQ(m.x, m.x2); // the second pair copies the first
        EXPECT_EQ(m.nz, m.nz2);
        EXPECT_EQ(0xFFFFFFFFu, m.diffuse);
    }
}

TEST(ModelPlane, TooFewOrTooManyVertices) {
    std::vector<ModelVertex> v;
    std::vector<WORD> idx;
    for (auto [nx, ny] : {std::pair{1, 8}, {8, 1}, {0, 0}, {-3, 5}, {300, 300}})
        EXPECT_FALSE(BuildPlaneGeometry(10, 10, nx, ny, 1, &v, &idx)) << nx << "x" << ny;
    ASSERT_TRUE(BuildPlaneGeometry(10, 10, 2, 2, 1, &v, &idx));
    EXPECT_EQ(4u, v.size());
    EXPECT_EQ(6u, idx.size());
}

TEST(ModelPlane, UvScaleAroundTheCentre) {
    std::vector<ModelVertex> v;
    std::vector<WORD> idx;
    ASSERT_TRUE(BuildPlaneGeometry(10, 10, 3, 3, 4.0f, &v, &idx));
    EXPECT_FLOAT_EQ(-1.5f, v[0].u);
    EXPECT_FLOAT_EQ(2.5f, v[0].v);
    EXPECT_FLOAT_EQ(0.5f, v[4].u); // the centre keeps 0.5
    EXPECT_FLOAT_EQ(0.5f, v[4].v);
}

// ------------------------------------------------------------------ layouts

TEST(ModelVertexLayout, StridesAndElementOrder) {
    ModelVertex v{};
    v.x = 1, v.y = 2, v.z = 3, v.nx = 4, v.ny = 5, v.nz = 6;
    v.x2 = 7, v.y2 = 8, v.z2 = 9, v.nx2 = 10, v.ny2 = 11, v.nz2 = 12;
    v.w0 = 0.25f, v.w1 = 0.5f, v.indices = 0x04030201, v.diffuse = 0xFF112233, v.u = 13, v.v = 14;
    struct Case {
        int mode, stride;
        std::vector<float> floats; // the float elements in order; -1 marks a DWORD slot
        std::vector<DWORD> dwords;
    } cases[] = {
        {0, 36, {1, 2, 3, 4, 5, 6, -1, 13, 14}, {0xFF112233}},
        {1, 60, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -1, 13, 14}, {0xFF112233}},
        {2, 52, {1, 2, 3, 4, 5, 6, 0.25f, 0.5f, 0.25f, -1, -1, 13, 14}, {0x04030201, 0xFF112233}},
        {3,
         76,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.25f, 0.5f, 0.25f, -1, -1, 13, 14},
         {0x04030201, 0xFF112233}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.stride, ModelVertexStride(c.mode));
        std::vector<BYTE> out(2 * c.stride, 0xCD);
        ModelVertex two[2] = {v, v};
        WriteModelVertices(c.mode, two, 2, out.data());
        ASSERT_EQ(c.floats.size() * 4, static_cast<size_t>(c.stride));
        size_t d = 0;
        for (size_t i = 0; i < c.floats.size(); ++i) {
            const BYTE* p = out.data() + c.stride + i * 4; // the second vertex
            if (c.floats[i] == -1) {
                DWORD w;
                std::memcpy(&w, p, 4);
                EXPECT_EQ(c.dwords[d++], w) << "mode " << c.mode << " slot " << i;
            } else {
                float f;
                std::memcpy(&f, p, 4);
                EXPECT_EQ(c.floats[i], f) << "mode " << c.mode << " slot " << i;
            }
        }
    }
    EXPECT_EQ(0, ModelVertexStride(5));
    EXPECT_EQ(0, ModelVertexStride(4));
}

TEST(ModelVertexLayout, BoxCoversBothPositions) {
    ModelVertex v[2] = {};
    v[0].x = -1, v[0].y = 2, v[0].z = 0, v[0].x2 = 4, v[0].y2 = 2, v[0].z2 = -6;
    v[1].x = 3, v[1].y = -2, v[1].z = 1, v[1].x2 = 3, v[1].y2 = -2, v[1].z2 = 1;
    ModelBox b = ComputeModelBox(v, 2);
    EXPECT_FLOAT_EQ(-1, b.vMin[0]);
    EXPECT_FLOAT_EQ(4, b.vMax[0]);
    EXPECT_FLOAT_EQ(-6, b.vMin[2]);
    EXPECT_FLOAT_EQ(1.5f, b.vCentre[0]);
    EXPECT_FLOAT_EQ((5.0f + 4.0f + 7.0f) / 6, b.fRadius);
    ModelBox none = ComputeModelBox(nullptr, 0);
    EXPECT_EQ(0.0f, none.fRadius);
}

// ------------------------------------------------------------------ keys

TEST(ModelAnimationKeys, SearchFindsTheKeyInForce) {
    CModelAnimation a;
    std::vector<ModelVectorKey> keys = {
        {0, 0, 0, 0}, {10, 1, 0, 0}, {10, 2, 0, 0}, {20, 3, 0, 0}, {40, 4, 0, 0}};
    struct Case {
        int time, index;
    } cases[] = {{-5, 0}, {0, 0}, {5, 0}, {10, 2}, {15, 2}, {20, 3}, {39, 3}, {40, 4}, {1000, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(&keys[c.index], a.FindPositionKey(keys.data(), 5, c.time)) << c.time;
    ModelVectorKey single{7, 1, 2, 3};
    for (int t : {0, 7, 100})
        EXPECT_EQ(&single, a.FindScaleKey(&single, 1, t));
    EXPECT_EQ(nullptr, a.FindScaleKey(nullptr, 0, 3));
}

TEST(ModelAnimationKeys, PositionAndScaleInterpolateLinearly) {
    CModelAnimation a;
    a.SetPositionKeys({{0, 0, 0, 0}, {10, 10, -20, 4}, {30, 10, 0, 4}});
    a.SetScaleKeys({{0, 1, 1, 1}, {10, 3, 5, 1}});
    const CMatrix* p = a.PositionAt(2.5f);
    EXPECT_FLOAT_EQ(2.5f, p->Get(4, 1));
    EXPECT_FLOAT_EQ(-5.0f, p->Get(4, 2));
    EXPECT_FLOAT_EQ(1.0f, p->Get(4, 3));
    p = a.PositionAt(20.0f);
    EXPECT_FLOAT_EQ(-10.0f, p->Get(4, 2));
    p = a.PositionAt(-3.0f); // before the first key
    EXPECT_FLOAT_EQ(0.0f, p->Get(4, 1));
    p = a.PositionAt(99.0f); // after the last
    EXPECT_FLOAT_EQ(0.0f, p->Get(4, 2));
    EXPECT_FLOAT_EQ(10.0f, p->Get(4, 1));
    const CMatrix* s = a.ScaleAt(5.0f);
    EXPECT_FLOAT_EQ(2.0f, s->Get(1, 1));
    EXPECT_FLOAT_EQ(3.0f, s->Get(2, 2));
    EXPECT_FLOAT_EQ(1.0f, s->Get(3, 3));
}

// An independent slerp and rotation matrix (row vectors: v' = v M).
void Slerp(const float a[4], const float b[4], float t, float out[4]) {
    float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float bb[4] = {b[0], b[1], b[2], b[3]};
    if (d < 0) {
        d = -d;
        for (float& x : bb)
            x = -x;
    }
    float ka, kb;
    if (d > 0.9999f) {
        ka = 1 - t;
        kb = t;
    } else {
        float th = std::acos(d);
        ka = std::sin((1 - t) * th) / std::sin(th);
        kb = std::sin(t * th) / std::sin(th);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = ka * a[i] + kb * bb[i];
}

// Where the row vector (1, 0, 0) goes under the rotation of a unit quaternion
// (x, y, z, w), written out from q v q*.
void RotateX1(const float q[4], float out[3]) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y + z * w);
    out[2] = 2 * (x * z - y * w);
}

TEST(ModelAnimationKeys, RotationSlerpsTheNegatedKeys) {
    // Keys as stored (x, y, z, w): identity at 0, a half turn about Z at 10 (w, x, y, z in the file).
    float h = std::sqrt(0.5f);
    CModelAnimation a;
    a.SetRotationKeys({{0, 0, 0, 0, 1}, {10, 0, 0, h, h}});
    for (float t : {0.0f, 2.5f, 5.0f, 7.5f, 10.0f}) {
        float qa[4] = {-0.0f, -0.0f, -0.0f, 1}, qb[4] = {0, 0, -h, h}, q[4];
        Slerp(qa, qb, t / 10.0f, q);
        float want[3];
        RotateX1(q, want);
        const CMatrix* m = a.RotationAt(t);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(want[c], m->Get(1, c + 1), 1e-5f) << "t " << t << " column " << c;
    }
    // Before the first key: that key, negated.
    CModelAnimation b;
    b.SetRotationKeys({{5, 0, 0, h, h}, {9, 0, 0, 0, 1}});
    const CMatrix* m = b.RotationAt(0.0f);
    float q[4] = {0, 0, -h, h}, want[3];
    RotateX1(q, want);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(want[c], m->Get(1, c + 1), 1e-5f);
}

TEST(ModelAnimationKeys, MatrixKeysStepWithoutInterpolation) {
    CModelAnimation a;
    CMatrix m0, m1;
    m0.SetTranslation(1, 0, 0);
    m1.SetTranslation(5, 0, 0);
    a.SetMatrixKeys({{0, m0}, {10, m1}});
    EXPECT_FLOAT_EQ(1.0f, a.MatrixAt(-1.0f)->Get(4, 1));
    EXPECT_FLOAT_EQ(1.0f, a.MatrixAt(9.9f)->Get(4, 1));
    EXPECT_FLOAT_EQ(5.0f, a.MatrixAt(10.0f)->Get(4, 1));
    EXPECT_FLOAT_EQ(5.0f, a.MatrixAt(50.0f)->Get(4, 1));
}

// ------------------------------------------------------------------ frames

TEST(ModelFrames, LocalAndCombinedMatrices) {
    CZelkObjectList frames;
    auto* root = new CModelFrame;
    auto* child = new CModelFrame;
    auto* grandchild = new CModelFrame;
    frames.PushBack(root);
    frames.PushBack(child);
    frames.PushBack(grandchild);
    child->pParent = root;
    grandchild->pParent = child;
    root->matTransform.SetTranslation(100, 0, 0);
    child->matTransform.SetScaling(2, 2, 2);
    grandchild->matTransform.SetTranslation(0, 0, 7); // kept as rest position
    CModelAnimation anim;
    anim.SetPositionKeys({{0, 0, 1, 0}, {10, 0, 3, 0}});
    child->SetAnimation(&anim);
    CModelAnimation turn;
    turn.SetRotationKeys({{0, 0, 0, 0, 1}});
    grandchild->SetAnimation(&turn);
    AnimateFrameList(frames, 5.0f);
    // No animation: the file transform.
    EXPECT_FLOAT_EQ(100.0f, root->matLocal.Get(4, 1));
    // Position keys replace the rest transform.
    EXPECT_FLOAT_EQ(2.0f, child->matLocal.Get(4, 2));
    EXPECT_FLOAT_EQ(1.0f, child->matLocal.Get(1, 1));
    // Rotation keys alone keep the rest position.
    EXPECT_FLOAT_EQ(7.0f, grandchild->matLocal.Get(4, 3));
    // combined = local × parent local × grandparent local.
    EXPECT_FLOAT_EQ(100.0f, grandchild->matCombined.Get(4, 1));
    EXPECT_FLOAT_EQ(2.0f, grandchild->matCombined.Get(4, 2));
    EXPECT_FLOAT_EQ(7.0f, grandchild->matCombined.Get(4, 3));
    EXPECT_TRUE(root->IsNamed(""));
    root->SetName("MASTER_FRAME");
    EXPECT_EQ(1, root->IsNamed("MASTER_FRAME"));
    EXPECT_EQ(0, root->IsNamed("master_frame"));
    std::string longName(300, 'a');
    root->SetName(longName.c_str());
    EXPECT_EQ(255u, std::strlen(root->GetName()));
    frames.ReleaseAll();
}

// ------------------------------------------------------------------ data set

TEST(ModelDataSet, EveryGeneratedModelGivesVerticesAndTriangles) {
    const char* names[] = {"celestial",     "sunset",  "f_ground", "f_tree",  "f_treeshadow",
                           "sanskrit",      "c_floor", "c_floor2", "c_pole",  "c_chair",
                           "c_chairshadow", "c_desk",  "c_cross",  "c_wall",  "c_window",
                           "hex",           "s_stair", "s_wall",   "s_floor", "ball"};
    for (const char* name : names) {
        std::string path = std::string(KORVEL_DATA_DIR) + "/" + name + ".x";
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        IDirectXFile* file = nullptr;
        ASSERT_EQ(DXFILE_OK, DirectXFileCreate(&file));
        ASSERT_EQ(DXFILE_OK,
                  file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES));
        IDirectXFileEnumObject* en = nullptr;
        ASSERT_EQ(DXFILE_OK,
                  file->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &en))
            << name << ": " << file->GetLastErrorText();
        int meshes = 0;
        // Walk frames down to their meshes.
        std::vector<IDirectXFileData*> todo;
        IDirectXFileData* top = nullptr;
        while (en->GetNextDataObject(&top) == DXFILE_OK)
            todo.push_back(top);
        while (!todo.empty()) {
            IDirectXFileData* d = todo.back();
            todo.pop_back();
            const GUID* type = nullptr;
            d->GetType(&type);
            if (*type == TID_D3DRMMesh) {
                XMesh mesh;
                std::string error;
                ASSERT_EQ(DXFILE_OK, LoadXMeshFromXof(d, &mesh, &error)) << name << ": " << error;
                std::vector<XAttributeRange> ranges;
                OptimizeXMeshAttrSort(mesh, &ranges);
                if (!mesh.hasNormals) ComputeXMeshNormals(mesh);
                std::vector<ModelVertex> v = ModelVerticesFromXMesh(mesh);
                EXPECT_GT(v.size(), 0u) << name;
                EXPECT_GT(mesh.GetNumFaces(), 0u) << name;
                ModelBox b = ComputeModelBox(v.data(), static_cast<int>(v.size()));
                EXPECT_TRUE(std::isfinite(b.fRadius) && b.fRadius > 0) << name;
                for (WORD i : mesh.indices)
                    ASSERT_LT(i, v.size()) << name;
                ++meshes;
            } else if (*type == TID_D3DRMFrame) {
                IDirectXFileObject* child = nullptr;
                while (d->GetNextObject(&child) == DXFILE_OK) {
                    IDirectXFileData* cd = nullptr;
                    if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) ==
                        DXFILE_OK)
                        todo.push_back(cd);
                    child->Release();
                }
            }
            d->Release();
        }
        EXPECT_GT(meshes, 0) << name;
        en->Release();
        file->Release();
    }
}

} // namespace
