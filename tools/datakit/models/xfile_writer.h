#pragma once
// Meshes for the scenery and their DirectX text files ("xof 0303txt 0032"):
// frames with transform matrices, meshes with per-vertex normals (MeshNormals),
// texture coordinates (MeshTextureCoords) and a material list whose materials
// carry their texture file names.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
struct Vec2 {
    double u = 0, v = 0;
};

Vec3 operator+(Vec3 a, Vec3 b);
Vec3 operator-(Vec3 a, Vec3 b);
Vec3 operator*(Vec3 a, double k);
Vec3 Cross(Vec3 a, Vec3 b);
double Dot(Vec3 a, Vec3 b);
Vec3 Normalize(Vec3 a);

struct XMaterial {
    std::array<double, 4> faceColor = {1, 1, 1, 1}; // r, g, b, a
    double power = 0;
    std::array<double, 3> specular = {0, 0, 0};
    std::array<double, 3> emissive = {0, 0, 0};
    std::string textureFile; // empty: no TextureFilename
};

struct XVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};

// A triangle mesh. Front faces wind clockwise seen from the side their normal
// points to (Direct3D's convention, with the default counter-clockwise culling).
class XMesh {
public:
    explicit XMesh(std::string name) : name(std::move(name)) {}

    // Appends a vertex, returning its index.
    uint32_t AddVertex(const XVertex& v);
    // Appends a triangle; the winding is turned, if needed, so the face fronts
    // toward the side its vertices' normals point to.
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material = 0);
    // A flat quad a-b-c-d (in order around its edge) with one normal.
    void AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, Vec2 ta, Vec2 tb, Vec2 tc, Vec2 td,
                 uint32_t material = 0);
    // An axis-aligned box; texture coordinates are the face's extent divided by
    // `texelScale` world units per repeat.
    void AddBox(Vec3 min, Vec3 max, double texelScale, uint32_t material = 0, bool withBottom = false);
    uint32_t AddMaterial(const XMaterial& m);

    const std::string& GetName() const { return name; }
    const std::vector<XVertex>& GetVertices() const { return vertices; }
    const std::vector<std::array<uint32_t, 3>>& GetFaces() const { return faces; }
    const std::vector<uint32_t>& GetFaceMaterials() const { return faceMaterials; }
    const std::vector<XMaterial>& GetMaterials() const { return materials; }

private:
    std::string name;
    std::vector<XVertex> vertices;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<uint32_t> faceMaterials;
    std::vector<XMaterial> materials;
};

struct XFrame {
    std::string name;
    std::array<double, 16> transform = {1, 0, 0, 0, 0, 1, 0, 0,
                                        0, 0, 1, 0, 0, 0, 0, 1}; // row-major, row vectors
    std::vector<XMesh> meshes;
    std::vector<XFrame> children;
};

// The text of a .x file holding the given top-level frames.
std::string WriteXFile(const std::vector<XFrame>& frames);

// A translation matrix in the row-vector convention (translation in the last row).
std::array<double, 16> Translation(double x, double y, double z);

} // namespace datakit
