// The mesh builder: triangulation, vertex splitting, materials and attribute
// ranges, computed normals and indexed blending, from small .x meshes.
#include "d3dx8/xfile/mesh_builder.h"

#include "xfile_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

using namespace xfile_test;

namespace {

const char kHeader[] = "xof 0303txt 0032\n";

struct Loaded {
    HRESULT hr = E_FAIL;
    std::string error;
    XMesh mesh;
};

// Loads the first top-level object of the image as a mesh.
Loaded LoadImage(const std::string& image) {
    Loaded out;
    IDirectXFile* file = CreateFileWithTemplates();
    HRESULT hr = 0;
    std::string msg;
    IDirectXFileEnumObject* e = Open(file, image, &hr, &msg);
    EXPECT_TRUE(e) << msg;
    if (e) {
        IDirectXFileData* d = nullptr;
        EXPECT_EQ(e->GetNextDataObject(&d), DXFILE_OK);
        if (d) {
            out.hr = LoadXMeshFromXof(d, &out.mesh, &out.error);
            d->Release();
        }
        e->Release();
    }
    file->Release();
    return out;
}

Loaded Load(const std::string& body) {
    return LoadImage(kHeader + body);
}

std::vector<std::array<int, 3>> Triangles(const XMesh& m) {
    std::vector<std::array<int, 3>> t;
    for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3)
        t.push_back({m.indices[i], m.indices[i + 1], m.indices[i + 2]});
    return t;
}

// A unit cube around the origin: 8 corners (bit 0 = +x, bit 1 = +y, bit 2 = +z),
// 6 quads wound clockwise seen from outside, with one normal per face when asked.
std::string Cube(bool withNormals, bool withExtras) {
    std::ostringstream s;
    s << "Mesh Cube {\n8;\n";
    for (int k = 0; k < 8; ++k)
        s << (k & 1 ? "0.5" : "-0.5") << ";" << (k & 2 ? "0.5" : "-0.5") << ";" << (k & 4 ? "0.5" : "-0.5")
          << (k < 7 ? ";,\n" : ";;\n");
    // Face corners in clockwise order from outside (left-handed, y up, z into the screen).
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    s << "6;\n";
    for (int f = 0; f < 6; ++f)
        s << "4;" << faces[f][0] << "," << faces[f][1] << "," << faces[f][2] << "," << faces[f][3]
          << (f < 5 ? ";,\n" : ";;\n");
    if (withNormals) {
        s << "MeshNormals { 6; 0.0;0.0;-1.0;, 0.0;0.0;1.0;, 0.0;-1.0;0.0;, 0.0;1.0;0.0;, -1.0;0.0;0.0;, "
             "1.0;0.0;0.0;;\n6;";
        for (int f = 0; f < 6; ++f)
            s << "4;" << f << "," << f << "," << f << "," << f << (f < 5 ? ";," : ";;");
        s << "}\n";
    }
    if (withExtras) {
        s << "MeshTextureCoords { 8;";
        for (int k = 0; k < 8; ++k)
            s << k * 0.125 << ";" << 1 - k * 0.125 << (k < 7 ? ";," : ";;");
        s << "}\nMeshVertexColors { 2; 0;1.0;0.0;0.0;1.0;;, 7;0.0;0.0;1.0;0.5;;; }\n";
    }
    s << "}\n";
    return s.str();
}

std::array<float, 3> Normal(const XMeshVertex& v) {
    return {v.nx, v.ny, v.nz};
}

TEST(MeshBuilder, PolygonsBecomeFans) {
    const Loaded l = Load(R"(Mesh Fan {
        7; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;2.0;0.0;, 2.0;1.0;0.0;, 2.0;0.0;0.0;, 3.0;0.0;0.0;, 3.0;1.0;0.0;;
        3; 5;0,1,2,3,4;, 3;4,3,5;, 4;5,3,6,2;;
    })");
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    using T = std::array<int, 3>;
    EXPECT_EQ(Triangles(l.mesh),
              (std::vector<T>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {4, 3, 5}, {5, 3, 6}, {5, 6, 2}}));
    EXPECT_EQ(l.mesh.GetNumVertices(), 7u);
    EXPECT_EQ(l.mesh.attributes, std::vector<DWORD>(6, 0));
    EXPECT_FALSE(l.mesh.hasNormals);
    EXPECT_TRUE(l.mesh.materials.empty());
    EXPECT_EQ(l.mesh.vertices[2].x, 1.0f);
    EXPECT_EQ(l.mesh.vertices[2].y, 2.0f);
    EXPECT_EQ(l.mesh.vertices[2].diffuse, 0xFFFFFFFFu);
}

TEST(MeshBuilder, FaceNormalsSplitVerticesInEveryForm) {
    const std::string text = kHeader + Cube(true, true);
    const std::string bin = ToBinary(text);
    for (const std::string& image : {text, bin, ToBinary(text, true), Compress(text), Compress(bin)}) {
        SCOPED_TRACE(image.substr(0, 16));
        const Loaded l = LoadImage(image);
        ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
        const XMesh& m = l.mesh;
        ASSERT_EQ(m.GetNumFaces(), 12u);
        // Every corner of the cube meets three faces, so it becomes three vertices.
        EXPECT_EQ(m.GetNumVertices(), 24u);
        EXPECT_TRUE(m.hasNormals);
        const std::array<float, 3> faceNormals[6] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                                     {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
        for (DWORD t = 0; t < 12; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(Normal(m.vertices[m.indices[3 * t + DWORD(k)]]), faceNormals[t / 2]);
        for (DWORD v = 0; v < 24; ++v) {
            const DWORD src = m.sourceVertex[v];
            ASSERT_LT(src, 8u);
            if (v < 8) {
                EXPECT_EQ(src, v); // the file's vertices keep their numbers
            }
            EXPECT_EQ(m.vertices[v].x, src & 1 ? 0.5f : -0.5f);
            EXPECT_EQ(m.vertices[v].y, src & 2 ? 0.5f : -0.5f);
            EXPECT_EQ(m.vertices[v].z, src & 4 ? 0.5f : -0.5f);
            // Texture coordinates and colours belong to the file vertex and follow its copies.
            EXPECT_FLOAT_EQ(m.vertices[v].u, float(src) * 0.125f);
            EXPECT_FLOAT_EQ(m.vertices[v].v, 1 - float(src) * 0.125f);
            const DWORD color = src == 0 ? 0xFFFF0000u : src == 7 ? 0x800000FFu : 0xFFFFFFFFu;
            EXPECT_EQ(m.vertices[v].diffuse, color);
        }
    }
}

TEST(MeshBuilder, ComputedNormalsPointOutOfClockwiseFaces) {
    Loaded l = Load(Cube(false, false));
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    EXPECT_FALSE(l.mesh.hasNormals);
    ComputeXMeshNormals(l.mesh);
    EXPECT_TRUE(l.mesh.hasNormals);
    const float d = 1.0f / std::sqrt(3.0f);
    for (const XMeshVertex& v : l.mesh.vertices) {
        EXPECT_NEAR(v.nx, v.x > 0 ? d : -d, 1e-5);
        EXPECT_NEAR(v.ny, v.y > 0 ? d : -d, 1e-5);
        EXPECT_NEAR(v.nz, v.z > 0 ? d : -d, 1e-5);
    }

    // A quad facing -z, and a sliver standing on its right edge: at vertex 2 each
    // face normal counts by the angle of its corners there.
    Loaded q = Load(R"(Mesh Quad {
        5; -1.0;-1.0;0.0;, -1.0;1.0;0.0;, 1.0;1.0;0.0;, 1.0;-1.0;0.0;, 1.0;-1.0;10.0;;
        2; 4;0,1,2,3;, 3;3,2,4;;
    })");
    ASSERT_EQ(q.hr, DXFILE_OK) << q.error;
    ComputeXMeshNormals(q.mesh);
    EXPECT_EQ(Normal(q.mesh.vertices[0]), (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(Normal(q.mesh.vertices[1]), (std::array<float, 3>{0, 0, -1}));
    // Vertex 2: two 45-degree corners of the quad against the sliver's corner
    // of atan(10 / 2), whose normal is (1, 0, 0).
    const double a = std::atan(10.0 / 2.0), r = std::acos(-1.0) / 2;
    const double len = std::hypot(a, r);
    EXPECT_NEAR(q.mesh.vertices[2].nx, a / len, 1e-5);
    EXPECT_NEAR(q.mesh.vertices[2].nz, -r / len, 1e-5);
}

TEST(MeshBuilder, MaterialsAndAttributeRanges) {
    const Loaded l = Load(R"(Mesh Strip {
        6; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 2.0;0.0;0.0;, 2.0;1.0;0.0;;
        4; 3;0,1,2;, 3;2,1,3;, 3;2,3,4;, 3;4,3,5;;
        MeshMaterialList { 3; 4; 2, 0, 2, 0;;
          Material Shiny { 1.0;0.5;0.25;0.75;; 20.0; 0.1;0.2;0.3;; 0.4;0.5;0.6;; TextureFilename { "textures\stone.png"; } }
          { Unused }
          { Plain }
        }
    }
    Material Unused { 0.0;0.0;0.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
    Material Plain { 0.5;0.5;0.5;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; })");
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    XMesh m = l.mesh;
    ASSERT_EQ(m.materials.size(), 3u);
    const XMeshMaterial& shiny = m.materials[0];
    EXPECT_EQ((std::array<float, 4>{shiny.diffuse[0], shiny.diffuse[1], shiny.diffuse[2], shiny.diffuse[3]}),
              (std::array<float, 4>{1.0f, 0.5f, 0.25f, 0.75f}));
    EXPECT_EQ(shiny.power, 20.0f);
    EXPECT_FLOAT_EQ(shiny.specular[2], 0.3f);
    EXPECT_FLOAT_EQ(shiny.emissive[0], 0.4f);
    EXPECT_EQ(shiny.textureFilename, "textures\\stone.png");
    EXPECT_EQ(m.materials[2].textureFilename, "");
    EXPECT_EQ(m.materials[2].diffuse[0], 0.5f);
    EXPECT_EQ(m.attributes, (std::vector<DWORD>{2, 0, 2, 0}));

    const std::vector<std::array<float, 3>> before = [&] {
        std::vector<std::array<float, 3>> corners;
        for (WORD i : m.indices)
            corners.push_back({m.vertices[i].x, m.vertices[i].y, m.vertices[i].z});
        return corners;
    }();
    std::vector<XAttributeRange> table;
    OptimizeXMeshAttrSort(m, &table);
    EXPECT_EQ(m.attributes, (std::vector<DWORD>{0, 0, 2, 2}));
    // Triangles keep their order within a material: 1, 3, then 0, 2.
    const int order[4] = {1, 3, 0, 2};
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k) {
            const XMeshVertex& v = m.vertices[m.indices[std::size_t(3 * t + k)]];
            EXPECT_EQ((std::array<float, 3>{v.x, v.y, v.z}), before[std::size_t(3 * order[t] + k)]);
        }
    // Material 1 has no triangles and no range.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceStart, 0u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[1].AttribId, 2u);
    EXPECT_EQ(table[1].FaceStart, 2u);
    EXPECT_EQ(table[1].FaceCount, 2u);
    // Vertices are numbered by first use, so each range covers what it draws.
    for (const auto& r : table)
        for (DWORD i = 3 * r.FaceStart; i < 3 * (r.FaceStart + r.FaceCount); ++i) {
            EXPECT_GE(m.indices[i], r.VertexStart);
            EXPECT_LT(m.indices[i], r.VertexStart + r.VertexCount);
        }
    EXPECT_EQ(table[0].VertexStart, 0u);
    EXPECT_EQ(table[0].VertexCount, 5u);
}

TEST(MeshBuilder, ShortFaceMaterialListRepeatsTheLastIndex) {
    const Loaded l = Load(R"(Mesh M {
        4; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;;
        3; 3;0,1,2;, 3;2,1,3;, 4;0,1,3,2;;
        MeshMaterialList { 2; 2; 0, 1;;
          Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
          Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }
    })");
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    // The quad's two triangles take the material of their face.
    EXPECT_EQ(l.mesh.attributes, (std::vector<DWORD>{0, 1, 1, 1}));
}

TEST(MeshBuilder, AnEmptyMaterialListIsNoList) {
    const Loaded l = Load(R"(Mesh M {
        3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;;
        1; 3;0,1,2;;
        MeshMaterialList { 0; 0;; }
    })");
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    EXPECT_TRUE(l.mesh.materials.empty());
    EXPECT_EQ(l.mesh.attributes, std::vector<DWORD>{0});
}

const char kSkinned[] = R"(Mesh Skin {
    4; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;1.0;0.0;, 1.0;0.0;0.0;;
    2; 3;0,1,2;, 3;0,2,3;;
    VertexDuplicationIndices { 4; 3; 0, 1, 2, 0;; }
    XSkinMeshHeader { 3; 6; 4; }
    SkinWeights { "A"; 2; 0, 2; 1.0, 0.1;
      1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 5.0,6.0,7.0,1.0;; }
    SkinWeights { "B"; 2; 1, 2; 0.6, 0.2; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
    SkinWeights { "C"; 2; 1, 2; 0.4, 0.3; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
    SkinWeights { "D"; 1; 2; 0.4; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }
})";

// The (bone, weight) pairs a blended vertex carries, by bone name.
std::map<std::string, float> Influences(const XMesh& skin, const XMeshVertex& v, const XBoneCombination& c) {
    std::map<std::string, float> out;
    for (int i = 0; i < 3; ++i) {
        if (v.weights[i] == 0) continue;
        const DWORD slot = (v.indices >> (8 * i)) & 0xFF;
        EXPECT_LT(slot, c.BoneId.size());
        const DWORD bone = c.BoneId[slot];
        EXPECT_NE(bone, XMESH_NO_BONE);
        out[skin.bones[bone].name] += v.weights[i];
    }
    return out;
}

TEST(MeshBuilder, SkinWeightsAndIndexedBlending) {
    const Loaded l = Load(kSkinned);
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    const XMesh& m = l.mesh;
    ASSERT_EQ(m.bones.size(), 4u);
    EXPECT_EQ(m.bones[0].name, "A");
    EXPECT_EQ(m.bones[0].offset[12], 5.0f);
    EXPECT_EQ(m.bones[0].offset[14], 7.0f);
    EXPECT_EQ(m.bones[1].vertices, (std::vector<DWORD>{1, 2}));
    EXPECT_EQ(m.maxSkinWeightsPerVertex, 3);
    EXPECT_EQ(m.maxSkinWeightsPerFace, 6);
    EXPECT_EQ(m.duplicationIndices, (std::vector<DWORD>{0, 1, 2, 0}));
    EXPECT_EQ(m.originalVertexCount, 3u);

    XMesh blended;
    std::vector<XBoneCombination> combos;
    std::string error;
    ASSERT_EQ(ConvertXMeshToIndexedBlended(m, 4, &blended, &combos, &error), DXFILE_OK) << error;
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0].FaceCount, 2u);
    EXPECT_EQ(blended.GetNumVertices(), 4u);
    // Expected influences per file vertex: the three strongest, summing to 1; a
    // vertex no bone moves follows the first bone.
    const std::map<std::string, float> expected[4] = {
        {{"A", 1.0f}},
        {{"B", 0.6f}, {"C", 0.4f}},
        {{"D", 0.4f / 0.9f}, {"C", 0.3f / 0.9f}, {"B", 0.2f / 0.9f}},
        {{"A", 1.0f}}};
    for (std::size_t v = 0; v < blended.vertices.size(); ++v) {
        const auto got = Influences(m, blended.vertices[v], combos[0]);
        const auto& want = expected[blended.sourceVertex[v]];
        ASSERT_EQ(got.size(), want.size()) << v;
        for (const auto& [bone, w] : want)
            EXPECT_NEAR(got.at(bone), w, 1e-6) << bone;
        const auto& bw = blended.vertices[v].weights;
        EXPECT_NEAR(bw[0] + bw[1] + bw[2], 1.0f, 1e-6);
        EXPECT_GE(bw[0], bw[1]); // strongest first
    }

    // A palette of 3 cannot hold the four bones of the first triangle.
    EXPECT_EQ(ConvertXMeshToIndexedBlended(m, 3, &blended, &combos, &error), DXFILEERR_BADVALUE);
    EXPECT_NE(error.find("palette"), std::string::npos) << error;
    EXPECT_TRUE(combos.empty());
}

TEST(MeshBuilder, SmallPalettesSplitIntoCombinations) {
    const Loaded l = Load(R"(Mesh Split {
        4; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;1.0;0.0;, 1.0;0.0;0.0;;
        2; 3;0,1,2;, 3;0,2,3;;
        MeshMaterialList { 1; 1; 0;; Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; } }
        SkinWeights { "A"; 2; 0, 2; 1.0, 1.0; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
        SkinWeights { "B"; 1; 1; 1.0; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
        SkinWeights { "C"; 1; 3; 1.0; 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
    })");
    ASSERT_EQ(l.hr, DXFILE_OK) << l.error;
    struct Case {
        DWORD palette;
        std::size_t combinations;
        DWORD vertices;
    } cases[] = {{3, 1, 4}, {2, 2, 6}, {8, 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.palette);
        XMesh b;
        std::vector<XBoneCombination> combos;
        std::string error;
        ASSERT_EQ(ConvertXMeshToIndexedBlended(l.mesh, c.palette, &b, &combos, &error), DXFILE_OK) << error;
        ASSERT_EQ(combos.size(), c.combinations);
        EXPECT_EQ(b.GetNumVertices(), c.vertices);
        DWORD faces = 0;
        for (const auto& combo : combos) {
            EXPECT_EQ(combo.BoneId.size(), c.palette);
            EXPECT_EQ(combo.FaceStart, faces);
            faces += combo.FaceCount;
            // Each combination draws only its own vertices, with its own bones.
            for (DWORD i = 3 * combo.FaceStart; i < 3 * (combo.FaceStart + combo.FaceCount); ++i) {
                const WORD v = b.indices[i];
                EXPECT_GE(v, combo.VertexStart);
                EXPECT_LT(v, combo.VertexStart + combo.VertexCount);
                const auto inf = Influences(l.mesh, b.vertices[v], combo);
                const char* want = b.sourceVertex[v] == 1 ? "B" : b.sourceVertex[v] == 3 ? "C" : "A";
                EXPECT_EQ(inf, (std::map<std::string, float>{{want, 1.0f}}));
            }
        }
        EXPECT_EQ(faces, 2u);
    }
}

TEST(MeshBuilder, BrokenMeshesFailWithAClearError) {
    const char* mat = "Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }";
    const std::string tri = "3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;;\n";
    struct Case {
        const char* name;
        std::string body;
        const char* message;
    } cases[] = {
        {"index past the vertices", "Mesh M { " + tri + "1; 3;0,1,3;; }", "uses index 3 of 3"},
        {"face of two corners", "Mesh M { " + tri + "1; 2;0,1;; }", "fewer than 3 corners"},
        {"normal faces mismatch", "Mesh M { " + tri + "1; 3;0,1,2;; MeshNormals { 1; 0.0;0.0;-1.0;; 0;; } }",
         "0 normal faces for 1 faces"},
        {"normal corner count",
         "Mesh M { " + tri + "1; 3;0,1,2;; MeshNormals { 1; 0.0;0.0;-1.0;; 1; 4;0,0,0,0;; } }",
         "different corner count"},
        {"normal index", "Mesh M { " + tri + "1; 3;0,1,2;; MeshNormals { 1; 0.0;0.0;-1.0;; 1; 3;0,0,1;; } }",
         "uses index 1 of 1"},
        {"texture coordinate count",
         "Mesh M { " + tri + "1; 3;0,1,2;; MeshTextureCoords { 2; 0.0;0.0;, 1.0;1.0;; } }",
         "2 coordinates for 3 vertices"},
        {"colour index", "Mesh M { " + tri + "1; 3;0,1,2;; MeshVertexColors { 1; 9; 1.0;1.0;1.0;1.0;;; } }",
         "colour for vertex 9"},
        {"material index", "Mesh M { " + tri + "1; 3;0,1,2;; MeshMaterialList { 1; 1; 1;; " + mat + " } }",
         "uses material 1 of 1"},
        {"materials missing", "Mesh M { " + tri + "1; 3;0,1,2;; MeshMaterialList { 2; 1; 1;; " + mat + " } }",
         "2 materials declared, 1 given"},
        {"more face materials than faces",
         "Mesh M { " + tri + "1; 3;0,1,2;; MeshMaterialList { 1; 2; 0, 0;; " + mat + " } }",
         "2 face materials for 1 faces"},
        {"skin weight vertex",
         "Mesh M { " + tri +
             "1; 3;0,1,2;; SkinWeights { \"A\"; 1; 3; 1.0; "
             "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; } }",
         "weight for vertex 3 of 3"},
        {"duplication index",
         "Mesh M { " + tri + "1; 3;0,1,2;; VertexDuplicationIndices { 3; 2; 0, 1, 2;; } }",
         "past the original vertex count"},
        {"not a mesh", "Frame F { }", "is not a Mesh"},
        {"mesh of another shape",
         "template Mesh { <3D82AB44-62DA-11CF-AB39-0020AF71E433> STRING a; } Mesh M { \"x\"; }",
         "standard layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = Load(c.body);
        EXPECT_EQ(l.hr, DXFILEERR_BADVALUE);
        EXPECT_NE(l.error.find(c.message), std::string::npos) << l.error;
        EXPECT_TRUE(l.mesh.vertices.empty());
        EXPECT_TRUE(l.mesh.indices.empty());
    }
}

TEST(MeshBuilder, MeshesBeyondSixteenBitIndicesAreRefused) {
    // 65536 distinct vertices cannot be reached with 16-bit indices.
    std::string body = "Mesh Big { 65536;";
    for (int i = 0; i < 65536; ++i)
        body += i < 65535 ? "0;0;0;," : "0;0;0;;";
    body += " 1; 3;0,1,65535;; }";
    const Loaded l = Load(body);
    EXPECT_EQ(l.hr, DXFILEERR_BADVALUE);
    EXPECT_NE(l.error.find("16-bit"), std::string::npos) << l.error;
}

} // namespace

namespace {

// Damaged copies of good files (bytes overwritten, removed or repeated, by a
// fixed-seed generator) either read or fail with a message; reading and mesh
// building never crash.
TEST(MeshBuilder, DamagedFilesNeverCrash) {
    const std::string text =
        kHeader + Cube(true, true) + kSkinned +
        R"(Frame F { FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0,
                                0.0,0.0,0.0,1.0;; } Mesh T { 3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;;
                                1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; { Red } } } }
                                Material Red { 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;;
                                TextureFilename { "red.png"; } })";
    const std::string bin = ToBinary(text);
    IDirectXFile* file = CreateFileWithTemplates();
    std::mt19937 rng(12345);
    int read = 0, failed = 0;
    for (const std::string& good : {text, bin, ToBinary(text, true), Compress(text), Compress(bin)}) {
        for (int round = 0; round < 400; ++round) {
            std::string image = good;
            const int edits = 1 + int(rng() % 4);
            for (int k = 0; k < edits; ++k) {
                const std::size_t at = 16 + rng() % (image.size() - 16);
                switch (rng() % 4) {
                case 0:
                    image[at] = char(rng());
                    break;
                case 1:
                    image[at] ^= char(1u << (rng() % 8));
                    break;
                case 2:
                    image.erase(at, 1 + rng() % 8);
                    break;
                default:
                    image.insert(at, image.substr(at, 1 + rng() % 8));
                    break;
                }
                if (image.size() <= 16) image = good;
            }
            HRESULT hr = 0;
            std::string msg;
            IDirectXFileEnumObject* e = Open(file, image, &hr, &msg);
            if (!e) {
                EXPECT_FALSE(msg.empty());
                ++failed;
                continue;
            }
            ++read;
            IDirectXFileData* d = nullptr;
            while (e->GetNextDataObject(&d) == DXFILE_OK) {
                XMesh mesh;
                std::string error;
                if (LoadXMeshFromXof(d, &mesh, &error) == DXFILE_OK) {
                    std::vector<XAttributeRange> table;
                    OptimizeXMeshAttrSort(mesh, &table);
                    ComputeXMeshNormals(mesh);
                    if (!mesh.bones.empty()) {
                        XMesh blended;
                        std::vector<XBoneCombination> combos;
                        ConvertXMeshToIndexedBlended(mesh, 4, &blended, &combos, &error);
                    }
                } else {
                    EXPECT_FALSE(error.empty());
                }
                d->Release();
            }
            e->Release();
        }
    }
    file->Release();
    // Both outcomes occur, so the damage reaches past the header checks.
    EXPECT_GT(read, 0);
    EXPECT_GT(failed, 0);
}

} // namespace
