#include "tools/datakit/models/xfile_writer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace datakit {

Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Normalize(Vec3 a) {
    const double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1.0 / l) : a;
}

uint32_t XMesh::AddVertex(const XVertex& v) {
    if (vertices.size() >= 65535) throw std::length_error("mesh " + name + " exceeds 16-bit indices");
    vertices.push_back(v);
    return static_cast<uint32_t>(vertices.size() - 1);
}

void XMesh::AddTriangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material) {
    const Vec3 pa = vertices.at(a).position, pb = vertices.at(b).position, pc = vertices.at(c).position;
    const Vec3 facing = vertices[a].normal + vertices[b].normal + vertices[c].normal;
    // With y up and z into the screen, (b - a) x (c - a) points out of a face that
    // winds clockwise on screen.
    if (Dot(Cross(pb - pa, pc - pa), facing) < 0) std::swap(b, c);
    faces.push_back({a, b, c});
    faceMaterials.push_back(material);
}

void XMesh::AddQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, Vec2 ta, Vec2 tb, Vec2 tc, Vec2 td,
                    uint32_t material) {
    n = Normalize(n);
    const uint32_t ia = AddVertex({a, n, ta}), ib = AddVertex({b, n, tb}), ic = AddVertex({c, n, tc}),
                   id = AddVertex({d, n, td});
    AddTriangle(ia, ib, ic, material);
    AddTriangle(ia, ic, id, material);
}

void XMesh::AddBox(Vec3 lo, Vec3 hi, double s, uint32_t material, bool withBottom) {
    const double dx = (hi.x - lo.x) / s, dy = (hi.y - lo.y) / s, dz = (hi.z - lo.z) / s;
    // Top and bottom.
    AddQuad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {0, 1, 0},
            {0, dz}, {0, 0}, {dx, 0}, {dx, dz}, material);
    if (withBottom)
        AddQuad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {0, -1, 0},
                {0, 0}, {dx, 0}, {dx, dz}, {0, dz}, material);
    // Front (-z) and back (+z).
    AddQuad({lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {0, 0, -1},
            {0, dy}, {0, 0}, {dx, 0}, {dx, dy}, material);
    AddQuad({hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {0, 0, 1},
            {0, dy}, {0, 0}, {dx, 0}, {dx, dy}, material);
    // Left (-x) and right (+x).
    AddQuad({lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, lo.z}, {-1, 0, 0},
            {0, dy}, {0, 0}, {dz, 0}, {dz, dy}, material);
    AddQuad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {1, 0, 0},
            {0, dy}, {0, 0}, {dz, 0}, {dz, dy}, material);
}

uint32_t XMesh::AddMaterial(const XMaterial& m) {
    materials.push_back(m);
    return static_cast<uint32_t>(materials.size() - 1);
}

std::array<double, 16> Translation(double x, double y, double z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

namespace {

// Fixed six decimals; a negative zero prints as plain zero.
std::string Num(double v) {
    if (std::fabs(v) < 5e-7) v = 0.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

void Line(std::string& out, int depth, const std::string& text) {
    out.append(static_cast<size_t>(depth), ' ');
    out += text;
    out += '\n';
}

// Lists end with ";" after the last element and "," between elements.
template <typename F> void List(std::string& out, int depth, size_t count, F item) {
    for (size_t i = 0; i < count; ++i)
        Line(out, depth, item(i) + (i + 1 < count ? "," : ";"));
}

void WriteMaterial(std::string& out, int d, const XMaterial& m) {
    Line(out, d, "Material {");
    Line(out, d + 1,
         Num(m.faceColor[0]) + ";" + Num(m.faceColor[1]) + ";" + Num(m.faceColor[2]) + ";" +
             Num(m.faceColor[3]) + ";;");
    Line(out, d + 1, Num(m.power) + ";");
    Line(out, d + 1, Num(m.specular[0]) + ";" + Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;");
    Line(out, d + 1, Num(m.emissive[0]) + ";" + Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;");
    if (!m.textureFile.empty()) {
        Line(out, d + 1, "TextureFilename {");
        Line(out, d + 2, "\"" + m.textureFile + "\";");
        Line(out, d + 1, "}");
    }
    Line(out, d, "}");
}

void WriteMesh(std::string& out, int d, const XMesh& mesh) {
    const auto& v = mesh.GetVertices();
    const auto& f = mesh.GetFaces();
    if (v.empty() || f.empty() || mesh.GetMaterials().empty())
        throw std::logic_error("mesh " + mesh.GetName() + " is incomplete");
    auto vec = [](Vec3 p) { return Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + ";"; };
    auto face = [&](size_t i) {
        return "3;" + std::to_string(f[i][0]) + "," + std::to_string(f[i][1]) + "," +
               std::to_string(f[i][2]) + ";";
    };
    Line(out, d, "Mesh " + mesh.GetName() + " {");
    Line(out, d + 1, std::to_string(v.size()) + ";");
    List(out, d + 1, v.size(), [&](size_t i) { return vec(v[i].position); });
    Line(out, d + 1, std::to_string(f.size()) + ";");
    List(out, d + 1, f.size(), face);
    out += '\n';
    Line(out, d + 1, "MeshNormals {");
    Line(out, d + 2, std::to_string(v.size()) + ";");
    List(out, d + 2, v.size(), [&](size_t i) { return vec(Normalize(v[i].normal)); });
    Line(out, d + 2, std::to_string(f.size()) + ";");
    List(out, d + 2, f.size(), face);
    Line(out, d + 1, "}");
    out += '\n';
    Line(out, d + 1, "MeshTextureCoords {");
    Line(out, d + 2, std::to_string(v.size()) + ";");
    List(out, d + 2, v.size(), [&](size_t i) { return Num(v[i].uv.u) + ";" + Num(v[i].uv.v) + ";"; });
    Line(out, d + 1, "}");
    out += '\n';
    Line(out, d + 1, "MeshMaterialList {");
    Line(out, d + 2, std::to_string(mesh.GetMaterials().size()) + ";");
    Line(out, d + 2, std::to_string(f.size()) + ";");
    const auto& fm = mesh.GetFaceMaterials();
    List(out, d + 2, fm.size(), [&](size_t i) { return std::to_string(fm[i]); });
    for (const XMaterial& m : mesh.GetMaterials())
        WriteMaterial(out, d + 2, m);
    Line(out, d + 1, "}");
    Line(out, d, "}");
}

void WriteFrame(std::string& out, int d, const XFrame& frame) {
    Line(out, d, "Frame " + frame.name + " {");
    Line(out, d + 1, "FrameTransformMatrix {");
    const auto& m = frame.transform;
    for (int r = 0; r < 4; ++r)
        Line(out, d + 2,
             Num(m[4 * r]) + "," + Num(m[4 * r + 1]) + "," + Num(m[4 * r + 2]) + "," + Num(m[4 * r + 3]) +
                 (r == 3 ? ";;" : ","));
    Line(out, d + 1, "}");
    for (const XMesh& mesh : frame.meshes) {
        out += '\n';
        WriteMesh(out, d + 1, mesh);
    }
    for (const XFrame& child : frame.children) {
        out += '\n';
        WriteFrame(out, d + 1, child);
    }
    Line(out, d, "}");
}

} // namespace

std::string WriteXFile(const std::vector<XFrame>& frames) {
    std::string out = "xof 0303txt 0032\n";
    for (const XFrame& f : frames) {
        out += '\n';
        WriteFrame(out, 0, f);
    }
    return out;
}

} // namespace datakit
