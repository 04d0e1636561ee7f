// Models: creation from .x files and as planes, the transform operations, the
// mesh-index rule and morph-target messages. No device is needed for these.
#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/model/model.h"
#include "engine/texture/texture.h"
#include "tests/engine/model/model_state.h"
#include "win32/paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Needs no device. Each test sets up the angle tables and the model family, and gives its process
// its own log file and temporary folder, both named by process id.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitAngleTables();
        InitModelFamily();
        EnterAppFolder();
        // Each test runs in a process of its own, several at once: each keeps its own log.
        logName = "model_test_" + std::to_string(::getpid()) + ".log";
        SetLogFile(logName.c_str());
        dir = std::filesystem::temp_directory_path() / ("model_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    // The family is destroyed before the folder its files came from is removed. The log path is
    // taken before SetLogFile("") so that file can be deleted once the log lets go of it.
    void TearDown() override {
        DestroyModelFamily();
        std::filesystem::remove_all(dir);
        std::string log = Win32PathToNative(GetLogPath());
        SetLogFile("");
        std::remove(log.c_str());
    }

    // Reads the whole log file in 4 KB chunks. It returns an empty string when the file cannot be
    // opened.
    std::string Log() {
        std::string text;
        if (FILE* f = Win32OpenFile(GetLogPath(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }

    // Writes text into this test's folder in binary mode, so the bytes reach the file unchanged,
    // and returns the path for the loader.
    std::string Write(const char* name, const std::string& text) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static CModelMesh* Mesh(CModel* m, int i) { return static_cast<CModelMesh*>(m->meshes.GetAt(i)); }
    static CModelFrame* Frame(CModel* m, int i) { return static_cast<CModelFrame*>(m->frames.GetAt(i)); }

    std::filesystem::path dir;
    std::string logName;
};

// Root is translated by (10, 20, 30) and Child is scaled by 2. The quad has one four-index face.
// Its material list holds two materials, but only the first is used. The animation set has
// position keys on Child at times 0 and 10, plus an animation naming the material Red rather than
// a frame.
constexpr const char* kCube = R"(xof 0303txt 0032
Material Red { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { "tex\\red.png"; } }
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,20,30,1;; }
  Frame Child {
    FrameTransformMatrix { 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;; }
    Mesh Quad {
      4; -1;-1;0;, 1;-1;0;, 1;1;0;, -1;1;0;;
      1; 4;0,1,2,3;;
      MeshMaterialList { 2; 1; 0;; {Red} Material Unused { 0;1;0;1;; 1; 0;0;0;; 0;0;0;; } }
    }
  }
}
AnimationSet Walk {
  Animation { {Child} AnimationKey { 2; 2; 0;3;0,0,0;;, 10;3;0,10,0;;; } }
  Animation { {Red} AnimationKey { 1; 1; 0;3;2,2,2;;; } }
}
)";

// 8 × 8 gives 64 vertices. 7 × 7 quads give 98 triangles, and 98 × 3 is 294 indices. Each new
// plane takes the next number in its frame and mesh names, so the second plane is _01.
TEST_F(ModelTest, PlaneOfTenByTwelve) {
    CModel* m = CreateModelPlane(10.0f, 12.0f, 8, 8, 1.0f, nullptr);
    ASSERT_EQ(1, m->GetMeshCount());
    CModelMesh* mesh = Mesh(m, 0);
    EXPECT_EQ(64, mesh->nVertices);
    EXPECT_EQ(294, mesh->nIndices);
    EXPECT_EQ(0, mesh->nVertexMode);
    EXPECT_EQ(36, mesh->nStride);
    ASSERT_EQ(1, mesh->materials.GetCount());
    EXPECT_EQ(98, static_cast<CModelMaterial*>(mesh->materials.GetHead())->nTriangles);
    EXPECT_EQ(m->pRoot, mesh->pFrame);
    EXPECT_STREQ("Frame_Plane_00", m->pRoot->GetName());
    EXPECT_STREQ("Mesh_Plane_00", mesh->szName);
    CModel* second = CreateModelPlane(10.0f, 10.0f, 2, 2, 1.0f, nullptr);
    EXPECT_STREQ("Frame_Plane_01", second->pRoot->GetName());
    EXPECT_STREQ("Mesh_Plane_01", Mesh(second, 0)->szName);
    EXPECT_NE(std::string::npos, Log().find("Vertex 64, Index 294,"));
}

// With one vertex on an axis no mesh is made, and the error line is logged exactly as matched
// below.
TEST_F(ModelTest, PlaneWithTooFewVerticesIsEmpty) {
    CModel* m = CreateModelPlane(10.0f, 10.0f, 1, 8, 1.0f, nullptr);
    EXPECT_EQ(0, m->GetMeshCount());
    EXPECT_NE(std::string::npos, Log().find("Error 頂点数は最低でも各軸2つ必要です"));
}

TEST_F(ModelTest, FramesMeshesMaterialsAndAnimationsFromAFile) {
    CModel* m = CreateModelFromFile(Write("cube.x", kCube).c_str(), nullptr);
    // MASTER_FRAME, Root, Child.
    ASSERT_EQ(3, m->frames.GetCount());
    EXPECT_STREQ("MASTER_FRAME", Frame(m, 0)->GetName());
    EXPECT_EQ(1, m->FindFrame("Root"));
    EXPECT_EQ(2, m->FindFrame("Child"));
    // Frame names are matched case-sensitively.
    EXPECT_EQ(-1, m->FindFrame("child"));
    EXPECT_EQ(Frame(m, 0), Frame(m, 1)->pParent);
    EXPECT_EQ(Frame(m, 1), Frame(m, 2)->pParent);
    // Root's translation y of 20 sits in row 4, column 2.
    EXPECT_FLOAT_EQ(20.0f, Frame(m, 1)->matTransform.Get(4, 2));
    ASSERT_EQ(1, m->GetMeshCount());
    CModelMesh* mesh = Mesh(m, 0);
    EXPECT_EQ(0, m->FindMesh("Quad"));
    EXPECT_EQ(Frame(m, 2), mesh->pFrame);
    EXPECT_EQ(4, mesh->nVertices);
    EXPECT_EQ(6, mesh->nIndices); // a quad: two fan triangles
    // The material without triangles is gone; ambient follows diffuse.
    ASSERT_EQ(1, mesh->materials.GetCount());
    auto* mat = static_cast<CModelMaterial*>(mesh->materials.GetHead());
    EXPECT_EQ(1.0f, mat->material.Ambient.r);
    EXPECT_EQ(0.0f, mat->material.Ambient.g);
    // Only the file name is kept from the texture path; the tex folder is dropped.
    EXPECT_EQ("red.png", mat->textureName);
    EXPECT_EQ(2, mat->nTriangles);
    // Both animations are kept; the one naming no frame drives nothing.
    ASSERT_EQ(2, m->animations.GetCount());
    EXPECT_EQ(m->animations.GetAt(0), Frame(m, 2)->pAnimation);
    EXPECT_EQ(nullptr, Frame(m, 1)->pAnimation);
    m->ResetTransform();
    // At time 5, halfway between the keys at 0 and 10, Child's position is (0, 5, 0). Root adds
    // (10, 20, 30), giving x 10 and y 25. The key replaces Child's rest transform, so its scale of
    // 2 is gone and the (1, 1) entry is 1.
    m->UpdateTransform(5.0f);
    // Child: position key (0, 5, 0) in place of its rest transform, under Root's translation.
    EXPECT_FLOAT_EQ(10.0f, Frame(m, 2)->matCombined.Get(4, 1));
    EXPECT_FLOAT_EQ(25.0f, Frame(m, 2)->matCombined.Get(4, 2));
    EXPECT_FLOAT_EQ(1.0f, Frame(m, 2)->matCombined.Get(1, 1));
    CMatrix anim;
    // Frame 2's animation matrix alone at time 10 is the last key's y of 10, without Root's
    // translation.
    m->GetFrameAnimMatrix(&anim, 2, 10.0f);
    EXPECT_FLOAT_EQ(10.0f, anim.Get(4, 2));
    std::string log = Log();
    // The load log states the frame and mesh counts, with MASTER_FRAME counted among the three
    // frames.
    EXPECT_NE(std::string::npos, log.find("} Frame 3 / Mesh 1 /"));
    EXPECT_NE(std::string::npos, log.find("\tMesh { Vertex 4, Index 6,"));
}

TEST_F(ModelTest, TopLevelMeshBelongsToTheMasterFrame) {
    CModel* m = CreateModelFromFile(
        Write("top.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n").c_str(),
        nullptr);
    ASSERT_EQ(1, m->GetMeshCount());
    EXPECT_EQ(m->pRoot, Mesh(m, 0)->pFrame);
    EXPECT_STREQ("MASTER_FRAME", m->pRoot->GetName());
    // No material list: the mesh has no material, and so draws nothing.
    EXPECT_EQ(0, Mesh(m, 0)->materials.GetCount());
}

// Each broken input still yields a model, empty, and logs its own error line. The cases are a
// missing file, an unknown format in the header, a cut-off text, a binary header followed by 0xFF
// bytes, and a face using index 7 on a three-vertex mesh.
TEST_F(ModelTest, MissingAndBrokenFilesGiveEmptyModels) {
    struct Case {
        const char* name;
        std::string text;
        const char* logLine;
    } cases[] = {
        {"missing.x", "", "ERROR 列挙オブジェクトの作成に失敗"},
        {"header.x", "xof 0303xxx 0032\n", "ERROR 列挙オブジェクトの作成に失敗"},
        {"truncated.x", std::string(kCube).substr(0, 300), "ERROR 列挙オブジェクトの作成に失敗"},
        {"garbage.x", std::string("xof 0303bin 0032") + std::string(64, '\xff'),
         "ERROR 列挙オブジェクトの作成に失敗"},
        {"badmesh.x", "xof 0303txt 0032\nMesh Bad { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n",
         "    Error : メッシュ [Bad] の読み込みに失敗"},
    };
    for (const Case& c : cases) {
        // An empty text means nothing is written, so the path names a file that does not exist.
        std::string path = c.text.empty() ? (dir / c.name).string() : Write(c.name, c.text);
        CModel* m = CreateModelFromFile(path.c_str(), nullptr);
        EXPECT_EQ(0, m->GetMeshCount()) << c.name;
        EXPECT_NE(std::string::npos, Log().find(c.logLine)) << c.name;
        m->Release();
    }
}

// Every model in the data set loads with meshes, whole triangles and materials. Each mesh's
// material triangle counts add up to its index count divided by 3.
TEST_F(ModelTest, EveryDataSetModelLoads) {
    const char* names[] = {"celestial",     "sunset",  "f_ground", "f_tree",  "f_treeshadow",
                           "sanskrit",      "c_floor", "c_floor2", "c_pole",  "c_chair",
                           "c_chairshadow", "c_desk",  "c_cross",  "c_wall",  "c_window",
                           "hex",           "s_stair", "s_wall",   "s_floor", "ball"};
    for (const char* name : names) {
        std::string path = std::string(KORVEL_DATA_DIR) + "/" + name + ".x";
        CModel* m = CreateModelFromFile(path.c_str(), nullptr);
        ASSERT_GT(m->GetMeshCount(), 0) << name;
        for (int i = 0; i < m->GetMeshCount(); ++i) {
            CModelMesh* mesh = Mesh(m, i);
            EXPECT_GT(mesh->nVertices, 0) << name;
            EXPECT_EQ(0, mesh->nIndices % 3) << name;
            EXPECT_GT(mesh->materials.GetCount(), 0) << name;
            int triangles = 0;
            for (CZelkObject* o = mesh->materials.GetHead(); o; o = o->pNext)
                triangles += static_cast<CModelMaterial*>(o)->nTriangles;
            EXPECT_EQ(mesh->nIndices / 3, triangles) << name;
        }
        m->Release();
    }
}

// The log without the object addresses, which differ from one model to the next.
std::string WithoutAddresses(std::string log) {
    // Overwrites the eight characters after each "[0x" with dots, turning "[0x0012ABCD]" into
    // "[0x........]". The search resumes one past the match.
    for (size_t at = log.find("[0x"); at != std::string::npos; at = log.find("[0x", at + 1))
        log.replace(at + 3, 8, "........");
    return log;
}

// A model read ahead on the preparation thread is the model read as it is
// created, and logs the same lines; a file that cannot be read ahead is read
// again at the creation and fails the same way.
TEST_F(ModelTest, PreparedFilesMakeTheModelsReadOnTheSpot) {
    struct Case {
        const char* name;
        std::string text; // empty: the file is missing
        bool dataSet;     // the name is a model of the data set
    };
    const Case cases[] = {
        {"cube.x", kCube, false},
        {"top.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n", false},
        {"missing.x", "", false},
        {"header.x", "xof 0303xxx 0032\n", false},
        {"badmesh.x", "xof 0303txt 0032\nMesh Bad { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }\n", false},
        {"c_chair", "", true},
        {"celestial", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.dataSet        ? std::string(KORVEL_DATA_DIR) + "/" + c.name + ".x"
                                 : c.text.empty() ? (dir / c.name).string()
                                                  : Write(c.name, c.text);
        std::string described[2], logged[2];
        // The first pass creates the model directly. The second queues the file first, so both
        // passes can be compared.
        for (int prepared = 0; prepared < 2; ++prepared) {
            // The taken counter is read before each pass, so only this creation's use of a queued
            // file is counted.
            const int taken = CountPreparedModelFilesTaken();
            if (prepared) {
                PrepareModelFile(path.c_str());
                EXPECT_EQ(1, CountPreparedModelFiles(path.c_str()));
                FinishTexturePreparation();
            }
            // Only the lines logged from here on belong to this creation.
            const size_t from = Log().size();
            CModel* m = CreateModelFromFile(path.c_str(), nullptr);
            logged[prepared] = WithoutAddresses(Log().substr(from));
            described[prepared] = modeltest::DescribeModel(m);
            // A queued file is taken exactly once when it was prepared, and no file is taken
            // otherwise. Either way none is left queued for the path.
            EXPECT_EQ(prepared, CountPreparedModelFilesTaken() - taken);
            EXPECT_EQ(0, CountPreparedModelFiles(path.c_str()));
            m->Release();
        }
        // Prepared and direct reads must give the same model and the same log, missing and broken
        // files included.
        EXPECT_EQ(described[0], described[1]);
        EXPECT_EQ(logged[0], logged[1]);
    }
}

// With no rotation, the world matrix's upper three rows are identity and row 4 is the position.
TEST_F(ModelTest, TranslationOnlyWorldMatrix) {
    CModel* m = CreateModelPlane(10, 10, 2, 2, 1, nullptr);
    m->ResetTransform();
    m->SetPosition(0, -22, 150);
    m->UpdateTransform(0);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
            EXPECT_FLOAT_EQ(r == c ? 1.0f : 0.0f, m->matWorld.Get(r, c));
    EXPECT_FLOAT_EQ(0.0f, m->matWorld.Get(4, 1));
    EXPECT_FLOAT_EQ(-22.0f, m->matWorld.Get(4, 2));
    EXPECT_FLOAT_EQ(150.0f, m->matWorld.Get(4, 3));
    // The mesh box follows: corner 0 of the plane's box.
    EXPECT_FLOAT_EQ(-5.0f, Mesh(m, 0)->worldCorners[0].x);
    EXPECT_FLOAT_EQ(-27.0f, Mesh(m, 0)->worldCorners[0].y);
    EXPECT_FLOAT_EQ(150.0f, Mesh(m, 0)->worldCorners[0].z);
}

TEST_F(ModelTest, QuarterTurnAboutTheRightAxisAndItsPitch) {
    CModel* m = CreateModelPlane(10, 10, 2, 2, 1, nullptr);
    m->ResetTransform();
    // 16384 is a quarter of the 65536 units in a full turn, so the front turns from z onto the y
    // axis.
    m->RotateX(16384);
    CVector3 f;
    m->GetFront(&f);
    EXPECT_NEAR(0.0f, f.z, 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(f.y), 1e-5f);
    int pitch = m->GetPitch();
    // Either sign of the quarter pitch is accepted, since the test fixes only the axis.
    EXPECT_TRUE(pitch == 16384 || pitch == 65536 - 16384) << pitch;
    // Yaw then pitch turn about the model's own axes.
    m->ResetTransform();
    m->RotateY(16384);
    m->GetFront(&f);
    EXPECT_NEAR(1.0f, std::fabs(f.x), 1e-5f);
    // The yaw must match the side the front ended on: 16384 for +x, and 65536 − 16384 otherwise.
    EXPECT_EQ(f.x > 0 ? 16384 : 65536 - 16384, m->GetYaw());
}

TEST_F(ModelTest, LookAtStraightUpUsesMinusZAsUp) {
    CModel* m = CreateModelPlane(10, 10, 2, 2, 1, nullptr);
    CVector3 eye(0, 0, 0), target(0, 10, 0);
    // The front is straight up, parallel to the usual up, so LookAt takes −z as up. Right then
    // comes out as +x.
    m->LookAt(&eye, &target, nullptr);
    CVector3 up, right;
    m->GetUp(&up);
    m->GetRight(&right);
    EXPECT_FLOAT_EQ(-1.0f, up.z);
    EXPECT_FLOAT_EQ(1.0f, right.x);
    CVector3 t2(3, 0, 4);
    // The direction (3, 0, 4) has length 5, so the front normalizes to (0.6, 0, 0.8).
    m->LookAt(&eye, &t2, nullptr);
    CVector3 front;
    m->GetFront(&front);
    EXPECT_FLOAT_EQ(0.6f, front.x);
    EXPECT_FLOAT_EQ(0.8f, front.z);
}

TEST_F(ModelTest, MeshIndexRuleAndMorphMessages) {
    // A loaded model used only as a morph target whose mesh 99 does not exist.
    CModel* m =
        CreateModelFromFile(std::string(std::string(KORVEL_DATA_DIR) + "/c_chair.x").c_str(), nullptr);
    // Two meshes: build them by hand for a known count.
    CModel* two = CreateModelPlane(10, 10, 2, 2, 1, nullptr);
    auto* extra = new CModelMesh;
    std::vector<ModelVertex> v(5);
    extra->SetGeometry(0, v, {0, 1, 2});
    two->meshes.PushBack(extra);
    // An index past the last mesh (7) sets every mesh, like −1. Index 1 then changes mesh 1 alone.
    two->SetTextureScrollU(0.5f, 7);
    EXPECT_EQ(0.5f, Mesh(two, 0)->fScrollU);
    EXPECT_EQ(0.5f, Mesh(two, 1)->fScrollU);
    two->SetTextureScrollU(0.25f, 1);
    EXPECT_EQ(0.5f, Mesh(two, 0)->fScrollU);
    EXPECT_EQ(0.25f, Mesh(two, 1)->fScrollU);
    two->SetFogMode(FOGMODE_LINEAR, -1);
    EXPECT_EQ(FOGMODE_LINEAR, Mesh(two, 0)->nFogMode);
    EXPECT_EQ(FOGMODE_LINEAR, Mesh(two, 1)->nFogMode);
    // Mesh −1 is refused here, though the setters above take it for all meshes. Target mesh 99
    // does not exist, and two's mesh 1 has five vertices against mesh 0's four. Each case returns
    // its message and leaves the mesh unchanged.
    EXPECT_STREQ("存在しないメッシュIDを指定しています", two->SetMorphTarget(-1, m, 0));
    EXPECT_STREQ("ターゲットに存在しないメッシュIDを指定しています", two->SetMorphTarget(0, m, 99));
    EXPECT_STREQ("頂点数が一致しません", two->SetMorphTarget(0, two, 1));
    EXPECT_EQ(0, Mesh(two, 0)->nVertexMode); // unchanged
    CModel* other = CreateModelPlane(4, 4, 2, 2, 1, nullptr);
    // A matching 4-vertex plane succeeds and returns null. It switches mesh 0 to morph mode with a
    // 60-byte stride, second positions taken from the 4-wide target (x2 −2), and its own x still
    // −5.
    EXPECT_EQ(nullptr, two->SetMorphTarget(0, other, 0));
    EXPECT_EQ(1, Mesh(two, 0)->nVertexMode);
    EXPECT_EQ(60, Mesh(two, 0)->nStride);
    EXPECT_EQ(VTXMODE_MORPH, Mesh(two, 0)->nShaderVertexMode);
    EXPECT_FLOAT_EQ(-2.0f, Mesh(two, 0)->vertices[0].x2);
    EXPECT_FLOAT_EQ(-5.0f, Mesh(two, 0)->vertices[0].x);
    two->SetDiffuse(0.1f, 0.2f, 0.3f, 0.4f, -1);
    auto* mat = static_cast<CModelMaterial*>(Mesh(two, 0)->materials.GetHead());
    EXPECT_EQ(0.3f, mat->material.Diffuse.b);
    // The plane's material starts white, and SetDiffuse leaves ambient at 1.
    EXPECT_EQ(1.0f, mat->material.Ambient.b); // only the diffuse colour changes
}

// FindBones looks up each bone name among the frames. A bone whose name matches no frame gets no
// frame and is logged. Its matrix is then the offset alone.
TEST_F(ModelTest, BoneWithoutAFrameFollowsTheIdentity) {
    CZelkObjectList frames;
    auto* arm = new CModelFrame;
    arm->SetName("Arm");
    arm->matCombined.SetTranslation(0, 5, 0);
    frames.PushBack(arm);
    CModelSkinMesh skin;
    skin.boneNames = {"Arm", "Missing"};
    CMatrix offset;
    offset.SetTranslation(1, 0, 0);
    skin.boneOffsets = {offset, offset};
    skin.FindBones(frames);
    CMatrix m;
    // Offset (1, 0, 0) times the frame's (0, 5, 0) gives translation (1, 5).
    skin.GetBoneMatrix(0, &m); // offset × the frame's matrix
    EXPECT_FLOAT_EQ(1.0f, m.Get(4, 1));
    EXPECT_FLOAT_EQ(5.0f, m.Get(4, 2));
    skin.GetBoneMatrix(1, &m); // no frame: the offset alone, no crash
    EXPECT_FLOAT_EQ(1.0f, m.Get(4, 1));
    EXPECT_FLOAT_EQ(0.0f, m.Get(4, 2));
    skin.GetBoneMatrix(7, &m); // no such bone
    // A bone index past the list gives a matrix with x translation 0.
    EXPECT_FLOAT_EQ(0.0f, m.Get(4, 1));
    EXPECT_NE(std::string::npos, Log().find("bone [Missing] has no frame"));
    frames.ReleaseAll();
}

TEST_F(ModelTest, RecomputedNormalsOfAFlatSquare) {
    CModel* m = CreateModelPlane(10, 10, 3, 3, 1, nullptr);
    auto* mesh = Mesh(m, 0);
    // The normals recomputed from the flat 3 by 3 grid's triangles point along −z, matching what
    // the plane was created with.
    mesh->RecomputeNormals();
    // The recomputed normals agree with the plane's own: along -z, the side it faces.
    for (const ModelVertex& v : mesh->vertices) {
        EXPECT_NEAR(0.0f, v.nx, 1e-6f);
        EXPECT_NEAR(-1.0f, v.nz, 1e-6f);
    }
}

// A morph target's normals belong to the target's shape: recomputing this
// mesh's normals from its own positions leaves them as they were.
TEST_F(ModelTest, RecomputedNormalsLeaveTheMorphTargetsAlone) {
    CModel* m = CreateModelPlane(10, 10, 3, 3, 1, nullptr);
    CModel* target = CreateModelPlane(10, 10, 3, 3, 1, nullptr);
    for (ModelVertex& v : Mesh(target, 0)->vertices)
        v.nx = 0, v.ny = 1, v.nz = 0;
    // Morphing copies the target's normals, set here to +y, into the second-pose fields (nx2, ny2,
    // nz2).
    ASSERT_EQ(nullptr, m->SetMorphTarget(0, target, 0));
    auto* mesh = Mesh(m, 0);
    // Recomputing rewrites only the mesh's own normals (back to −z) from its own positions. The
    // second-pose normals keep the target's +y.
    mesh->RecomputeNormals();
    for (const ModelVertex& v : mesh->vertices) {
        EXPECT_NEAR(-1.0f, v.nz, 1e-6f);
        EXPECT_FLOAT_EQ(0.0f, v.nx2);
        EXPECT_FLOAT_EQ(1.0f, v.ny2);
        EXPECT_FLOAT_EQ(0.0f, v.nz2);
    }
    target->Release();
    m->Release();
}

} // namespace
