// The scenery models are checked by a strict reader of the DirectX text format
// written here (header, Frame / FrameTransformMatrix / Mesh / MeshNormals /
// MeshTextureCoords / MeshMaterialList / Material / TextureFilename, with the
// exact ',' and ';' separators), then for what the scenery code relies on:
// sizes, facing, texture names and texture coordinates.
#include "tools/datakit/models/scenery_models.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "tests/tools/datakit/audio/data_file.h"

namespace {

struct V3 {
    double x, y, z;
};

struct Material {
    double rgba[4];
    std::optional<std::string> texture;
};

struct Mesh {
    std::string name;
    std::vector<V3> positions, normals;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<std::array<double, 2>> uvs;
    std::vector<uint32_t> faceMaterials;
    std::vector<Material> materials;
    std::array<double, 16> world; // combined frame matrix
};

struct Model {
    std::vector<Mesh> meshes;
    std::vector<std::string> frames;
};

// Tokens: words, numbers, strings and the four punctuation marks.
class Reader {
public:
    explicit Reader(const std::string& text) : s(text) {}

    void Header() {
        if (s.compare(0, 17, "xof 0303txt 0032\n") != 0) Fail("header is not \"xof 0303txt 0032\"");
        pos = 17;
    }
    bool AtEnd() {
        Skip();
        return pos >= s.size();
    }
    void Expect(char c) {
        Skip();
        if (pos >= s.size() || s[pos] != c) Fail(std::string("expected '") + c + "'");
        ++pos;
    }
    bool Peek(char c) {
        Skip();
        return pos < s.size() && s[pos] == c;
    }
    std::string Word() {
        Skip();
        const size_t start = pos;
        while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
            ++pos;
        if (start == pos || std::isdigit(static_cast<unsigned char>(s[start]))) Fail("expected a name");
        return s.substr(start, pos - start);
    }
    double Number() {
        Skip();
        const char* begin = s.c_str() + pos;
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(v)) Fail("expected a number");
        pos += static_cast<size_t>(end - begin);
        return v;
    }
    uint32_t Count() {
        const double v = Number();
        if (v < 0 || v != std::floor(v) || v > 4294967295.0) Fail("expected a whole number");
        return static_cast<uint32_t>(v);
    }
    std::string String() {
        Skip();
        if (pos >= s.size() || s[pos] != '"') Fail("expected a string");
        const size_t end = s.find('"', pos + 1);
        if (end == std::string::npos) Fail("unterminated string");
        std::string v = s.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        return v;
    }
    [[noreturn]] void Fail(const std::string& why) {
        const size_t line = 1 + std::count(s.begin(), s.begin() + std::min(pos, s.size()), '\n');
        throw std::runtime_error("line " + std::to_string(line) + ": " + why);
    }

private:
    void Skip() {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos])))
            ++pos;
    }
    const std::string& s;
    size_t pos = 0;
};

// "elem sep elem sep ... elem ;" where each element is parsed by `item`.
template <typename F> void ReadList(Reader& r, uint32_t count, F item) {
    for (uint32_t i = 0; i < count; ++i) {
        item(i);
        r.Expect(i + 1 < count ? ',' : ';');
    }
}

V3 ReadVector(Reader& r) {
    V3 v;
    v.x = r.Number();
    r.Expect(';');
    v.y = r.Number();
    r.Expect(';');
    v.z = r.Number();
    r.Expect(';');
    return v;
}

std::vector<std::array<uint32_t, 3>> ReadFaces(Reader& r, uint32_t vertexCount) {
    const uint32_t n = r.Count();
    r.Expect(';');
    std::vector<std::array<uint32_t, 3>> faces(n);
    ReadList(r, n, [&](uint32_t i) {
        if (r.Count() != 3) r.Fail("faces must be triangles");
        r.Expect(';');
        for (int k = 0; k < 3; ++k) {
            faces[i][k] = r.Count();
            if (faces[i][k] >= vertexCount) r.Fail("face index out of range");
            if (k < 2) r.Expect(',');
        }
        r.Expect(';');
    });
    return faces;
}

Material ReadMaterial(Reader& r) {
    Material m{};
    if (r.Word() != "Material") r.Fail("expected Material");
    r.Expect('{');
    for (double& c : m.rgba) {
        c = r.Number();
        r.Expect(';');
    }
    r.Expect(';');
    r.Number(); // power
    r.Expect(';');
    for (int colour = 0; colour < 2; ++colour) { // specular, emissive
        for (int k = 0; k < 3; ++k) {
            r.Number();
            r.Expect(';');
        }
        r.Expect(';');
    }
    if (!r.Peek('}')) {
        if (r.Word() != "TextureFilename") r.Fail("expected TextureFilename");
        r.Expect('{');
        m.texture = r.String();
        r.Expect(';');
        r.Expect('}');
    }
    r.Expect('}');
    return m;
}

std::array<double, 16> Multiply(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                m[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return m;
}

Mesh ReadMesh(Reader& r, const std::array<double, 16>& world) {
    Mesh m;
    m.world = world;
    m.name = r.Word();
    if (m.name.size() > 63) r.Fail("mesh name longer than 63 characters");
    r.Expect('{');
    const uint32_t nv = r.Count();
    r.Expect(';');
    if (nv == 0 || nv > 65535) r.Fail("vertex count must fit 16-bit indices");
    m.positions.resize(nv);
    ReadList(r, nv, [&](uint32_t i) { m.positions[i] = ReadVector(r); });
    m.faces = ReadFaces(r, nv);
    bool normals = false, coords = false, materials = false;
    while (!r.Peek('}')) {
        const std::string kind = r.Word();
        r.Expect('{');
        if (kind == "MeshNormals" && !normals) {
            normals = true;
            const uint32_t nn = r.Count();
            r.Expect(';');
            m.normals.resize(nn);
            ReadList(r, nn, [&](uint32_t i) { m.normals[i] = ReadVector(r); });
            if (ReadFaces(r, nn) != m.faces) // one normal per vertex, same indices
                r.Fail("normal faces differ from the mesh faces");
            if (nn != nv) r.Fail("one normal per vertex expected");
        } else if (kind == "MeshTextureCoords" && !coords) {
            coords = true;
            if (r.Count() != nv) r.Fail("one texture coordinate per vertex expected");
            r.Expect(';');
            m.uvs.resize(nv);
            ReadList(r, nv, [&](uint32_t i) {
                m.uvs[i][0] = r.Number();
                r.Expect(';');
                m.uvs[i][1] = r.Number();
                r.Expect(';');
            });
        } else if (kind == "MeshMaterialList" && !materials) {
            materials = true;
            const uint32_t count = r.Count();
            r.Expect(';');
            if (r.Count() != m.faces.size()) r.Fail("material list must cover every face");
            r.Expect(';');
            m.faceMaterials.resize(m.faces.size());
            ReadList(r, static_cast<uint32_t>(m.faces.size()), [&](uint32_t i) {
                m.faceMaterials[i] = r.Count();
                if (m.faceMaterials[i] >= count) r.Fail("face material out of range");
            });
            for (uint32_t i = 0; i < count; ++i)
                m.materials.push_back(ReadMaterial(r));
        } else {
            r.Fail("unexpected or repeated " + kind + " in a mesh");
        }
        r.Expect('}');
    }
    r.Expect('}');
    if (!normals || !coords || !materials)
        r.Fail("mesh " + m.name + " lacks normals, texture coordinates or materials");
    return m;
}

void ReadFrame(Reader& r, Model& model, const std::array<double, 16>& parent) {
    model.frames.push_back(r.Word());
    r.Expect('{');
    if (r.Word() != "FrameTransformMatrix") r.Fail("a frame starts with its FrameTransformMatrix");
    r.Expect('{');
    std::array<double, 16> local{};
    ReadList(r, 16, [&](uint32_t i) { local[i] = r.Number(); });
    r.Expect(';');
    r.Expect('}');
    const std::array<double, 16> world = Multiply(local, parent);
    while (!r.Peek('}')) {
        const std::string kind = r.Word();
        if (kind == "Mesh")
            model.meshes.push_back(ReadMesh(r, world));
        else if (kind == "Frame")
            ReadFrame(r, model, world);
        else
            r.Fail("unexpected " + kind + " in a frame");
    }
    r.Expect('}');
}

Model ReadModel(const std::string& text) {
    Reader r(text);
    Model model;
    r.Header();
    const std::array<double, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    while (!r.AtEnd()) {
        if (r.Word() != "Frame") r.Fail("only frames at the top level");
        ReadFrame(r, model, identity);
    }
    if (model.meshes.empty()) r.Fail("no mesh");
    return model;
}

V3 Transform(const std::array<double, 16>& m, V3 p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

struct Box {
    V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
};

Box Bounds(const Model& model) {
    Box b;
    for (const Mesh& m : model.meshes)
        for (const V3& p0 : m.positions) {
            const V3 p = Transform(m.world, p0);
            b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
            b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
        }
    return b;
}

// What the scenery code expects of each file: the texture its materials name
// (the scenery texture of the same name, or none), and its size.
struct Expectation {
    const char* name;
    const char* texture; // nullptr: untextured
    V3 lo, hi;           // bounding box, within 1 unit
};

const Expectation kModels[] = {
    {"celestial", "cloud.png", {-300, -281.9, -300}, {300, 300, 300}},
    {"sunset", "cloud.png", {-280, -263.1, -280}, {280, 280, 280}},
    {"f_ground", "f_ground.png", {-400, 0, -500}, {400, 0, 500}},
    {"f_tree", "f_tree.png", {-50, 0, 0}, {50, 150, 30}},
    {"f_treeshadow", "f_treeshadow.png", {-55, 0, -55}, {55, 0, 55}},
    {"sanskrit", "sanskrit.png", {-45, -31.8, -31.8}, {45, 31.8, 31.8}},
    {"c_floor", "c_floor.png", {-300, 0, -200}, {300, 0, 200}},
    {"c_floor2", "c_floor.png", {-240, 0, -140}, {240, 12, 170}},
    {"c_pole", "c_pole.png", {-22, 0, -22}, {22, 420, 22}},
    {"c_chair", "c_chair.png", {-54, 0, -16}, {54, 72, 14}},
    {"c_chairshadow", "c_chairshadow.png", {-62, 0.5, -26}, {68, 0.5, 30}},
    {"c_desk", "c_desk.png", {-70, 12, 12}, {70, 64, 68}},
    {"c_cross", nullptr, {-30, 64, 30}, {30, 168, 50}},
    {"c_wall", "c_wall.png", {-400, 0, 170}, {400, 480, 170}},
    {"c_window", "c_window.png", {-250, 90, 168}, {250, 320, 168}},
    {"hex", nullptr, {-24, -24, 0}, {24, 24, 0}},
    {"s_stair", "s_stair.png", {-156, -12, -21.7}, {76, 0, 21.7}},
    {"s_wall", "s_wall.png", {-230, 0, -230}, {230, 360, 230}},
    {"s_floor", "s_floor.png", {-230, 0, -230}, {230, 0, 230}},
    {"ball", "ball.png", {-6.5, -6.5, -6.5}, {6.5, 6.5, 6.5}},
};

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(SceneryModels, EveryModelIsWellFormedWithTheExpectedTextureAndSize) {
    for (const Expectation& e : kModels) {
        SCOPED_TRACE(e.name);
        const std::vector<uint8_t> file = ReadDataFile(std::string(e.name) + ".x");
        ASSERT_FALSE(file.empty()) << DataPath(std::string(e.name) + ".x")
                                   << " missing: build the dataset target";
        Model model;
        try {
            model = ReadModel(AsText(file));
        } catch (const std::exception& ex) {
            FAIL() << ex.what();
        }
        std::set<std::string> frameNames(model.frames.begin(), model.frames.end());
        EXPECT_EQ(frameNames.size(), model.frames.size()) << "frame names repeat";
        for (const Mesh& m : model.meshes) {
            SCOPED_TRACE(m.name);
            for (const Material& mat : m.materials) {
                if (e.texture)
                    EXPECT_EQ(mat.texture.value_or("(none)"), e.texture);
                else
                    EXPECT_FALSE(mat.texture.has_value());
                for (double c : mat.rgba) {
                    EXPECT_GE(c, 0.0);
                    EXPECT_LE(c, 1.0);
                }
            }
            std::vector<bool> used(m.materials.size(), false);
            for (uint32_t fm : m.faceMaterials)
                used[fm] = true;
            for (bool u : used)
                EXPECT_TRUE(u) << "a material no face uses";
            for (const V3& n : m.normals)
                EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-5);
            // Each face winds clockwise seen from where its normals point (the
            // front face under the default culling), and is not degenerate.
            for (const auto& f : m.faces) {
                const V3 a = m.positions[f[0]], b = m.positions[f[1]], c = m.positions[f[2]];
                const V3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
                const V3 cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
                const double area = std::sqrt(cross.x * cross.x + cross.y * cross.y + cross.z * cross.z);
                ASSERT_GT(area, 1e-6) << "degenerate face";
                double facing = 0;
                for (uint32_t k : f)
                    facing += cross.x * m.normals[k].x + cross.y * m.normals[k].y + cross.z * m.normals[k].z;
                EXPECT_GT(facing / area, 0.5) << "face winds against its normals";
            }
        }
        const Box b = Bounds(model);
        EXPECT_NEAR(b.lo.x, e.lo.x, 1.0);
        EXPECT_NEAR(b.lo.y, e.lo.y, 1.0);
        EXPECT_NEAR(b.lo.z, e.lo.z, 1.0);
        EXPECT_NEAR(b.hi.x, e.hi.x, 1.0);
        EXPECT_NEAR(b.hi.y, e.hi.y, 1.0);
        EXPECT_NEAR(b.hi.z, e.hi.z, 1.0);
    }
}

Model Load(const char* name) {
    return ReadModel(AsText(ReadDataFile(std::string(name) + ".x")));
}

// Scrolled textures repeat a whole number of times across the tile, so the
// scenery's repeats and scrolls show no seam.
TEST(SceneryModels, ScrolledAndRepeatedTexturesTileSeamlessly) {
    for (const char* name : {"f_ground", "c_floor", "s_wall"}) {
        SCOPED_TRACE(name);
        const Model model = Load(name);
        double vMin = 1e9, vMax = -1e9;
        for (const auto& uv : model.meshes[0].uvs) {
            vMin = std::min(vMin, uv[1]);
            vMax = std::max(vMax, uv[1]);
        }
        EXPECT_NEAR(vMin, std::round(vMin), 1e-6);
        EXPECT_NEAR(vMax, std::round(vMax), 1e-6);
    }
    // The forest ground: V grows toward the camera (-z) at one repeat per 100
    // units, matching how far the trees move per scroll step.
    const Model groundModel = Load("f_ground");
    const Mesh& ground = groundModel.meshes[0];
    for (size_t i = 0; i < ground.positions.size(); ++i)
        EXPECT_NEAR(ground.uvs[i][1], (500 - ground.positions[i].z) / 100, 1e-6);
}

// The ring's plate shows one glyph: a quarter of the texture, which the game
// shifts by halves to choose the glyph.
TEST(SceneryModels, SanskritPlateCoversOneQuarterOfItsTexture) {
    const Model model = Load("sanskrit");
    const Mesh& plate = model.meshes[0];
    double uMax = 0, vMax = 0;
    for (const auto& uv : plate.uvs) {
        EXPECT_GE(uv[0], 0.0);
        EXPECT_GE(uv[1], 0.0);
        uMax = std::max(uMax, uv[0]);
        vMax = std::max(vMax, uv[1]);
    }
    EXPECT_DOUBLE_EQ(uMax, 0.5);
    EXPECT_DOUBLE_EQ(vMax, 0.5);
}

// Placements: the stair camera circles at radius 60-180 inside the wall; the
// hex cell's width matches the column spacing on its tube (pi/10 at radius 160);
// the ball fits the view of a 30-degree camera 30 units away.
TEST(SceneryModels, SizesSuitTheirPlacements) {
    const Box wall = Bounds(Load("s_wall"));
    EXPECT_GT(wall.hi.x, 180 + 20);
    EXPECT_DOUBLE_EQ(wall.hi.y - wall.lo.y, 360);
    const Box hex = Bounds(Load("hex"));
    EXPECT_LE(hex.hi.x - hex.lo.x, 160 * 3.14159265 / 10);
    EXPECT_GT(hex.hi.x - hex.lo.x, 40);
    // Rows are 37.5 apart and offset by half a cell: pointed tops interlock by
    // a quarter of the height.
    EXPECT_LE(0.75 * (hex.hi.y - hex.lo.y), 37.5);
    const Box ball = Bounds(Load("ball"));
    EXPECT_LT(ball.hi.y, 30 * std::tan(15 * 3.14159265 / 180));
    // A pole's capital sits on top of its shaft through its frame matrix.
    EXPECT_NEAR(Bounds(Load("c_pole")).hi.y, 420, 1e-6);
}

// The sky domes are drawn around a camera at the origin looking along +z with a
// 30-degree view, placed and tilted about x as the sky scenes do (two passes
// each). Every ray of the view must meet the dome, or the sky shows a hole.
TEST(SceneryModels, SkyDomesFillTheView) {
    const struct {
        const char* name;
        V3 position;
        int tilts[2]; // engine angle units, 65536 per turn
    } domes[] = {{"celestial", {0, -22, 150}, {-9216, -8192}}, {"sunset", {0, -32, 125}, {-8192, -7168}}};
    for (const auto& d : domes) {
        const Model model = Load(d.name);
        for (int tilt : d.tilts) {
            SCOPED_TRACE(std::string(d.name) + " tilted " + std::to_string(tilt));
            const double a = tilt * 2 * 3.14159265358979 / 65536, c = std::cos(a), s = std::sin(a);
            // Rows right, up, front, position (row vectors).
            const std::array<double, 16> world = {
                1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, d.position.x, d.position.y, d.position.z, 1};
            std::vector<std::array<V3, 3>> tris;
            for (const Mesh& m : model.meshes)
                for (const auto& f : m.faces)
                    tris.push_back({Transform(world, Transform(m.world, m.positions[f[0]])),
                                    Transform(world, Transform(m.world, m.positions[f[1]])),
                                    Transform(world, Transform(m.world, m.positions[f[2]]))});
            const double t = std::tan(15 * 3.14159265358979 / 180);
            int misses = 0;
            for (int j = -12; j <= 12; ++j)
                for (int i = -16; i <= 16; ++i) {
                    const V3 dir{i / 16.0 * t * 4 / 3, j / 12.0 * t, 1};
                    bool hit = false;
                    for (const auto& tri : tris) { // Moller-Trumbore, both sides
                        const V3 e1{tri[1].x - tri[0].x, tri[1].y - tri[0].y, tri[1].z - tri[0].z};
                        const V3 e2{tri[2].x - tri[0].x, tri[2].y - tri[0].y, tri[2].z - tri[0].z};
                        const V3 p{dir.y * e2.z - dir.z * e2.y, dir.z * e2.x - dir.x * e2.z,
                                   dir.x * e2.y - dir.y * e2.x};
                        const double det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
                        if (std::fabs(det) < 1e-12) continue;
                        const V3 o{-tri[0].x, -tri[0].y, -tri[0].z};
                        const double u = (o.x * p.x + o.y * p.y + o.z * p.z) / det;
                        const V3 q{o.y * e1.z - o.z * e1.y, o.z * e1.x - o.x * e1.z, o.x * e1.y - o.y * e1.x};
                        const double v = (dir.x * q.x + dir.y * q.y + dir.z * q.z) / det;
                        const double dist = (e2.x * q.x + e2.y * q.y + e2.z * q.z) / det;
                        if (u >= 0 && v >= 0 && u + v <= 1 && dist > 0) {
                            hit = true;
                            break;
                        }
                    }
                    misses += !hit;
                }
            EXPECT_EQ(misses, 0);
        }
    }
}

// The staircase as the stairs scenery draws it: step k at height 1080 - 10k,
// angle a = 1820k (engine units), placed at (150 cos a, h, 150 sin a) and
// turned by -1820k about y. The steps must reach from the axis to just inside
// the wall, keep their tops at their height, and each must meet the next one
// round the turn, so the stair is one unbroken spiral.
TEST(SceneryModels, StairStepsFormAContinuousSpiralInsideTheWall) {
    const Model step = Load("s_stair");
    const double wallRadius = Bounds(Load("s_wall")).hi.x;
    const double unit = 2 * 3.14159265358979 / 65536;
    double previousEnd = 0;
    for (int k = 0; k < 108; ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const double a = 1820.0 * k * unit, h = 1080 - 10.0 * k;
        const double t = -1820.0 * k * unit, c = std::cos(t), s = std::sin(t);
        // Rows right, up, front, position (row vectors), as a yaw by t gives.
        const std::array<double, 16> world = {
            c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 150 * std::cos(a), h, 150 * std::sin(a), 1};
        double rMin = 1e9, rMax = 0, yMax = -1e9, angleMin = 1e9, angleMax = -1e9;
        for (const Mesh& m : step.meshes)
            for (const V3& p0 : m.positions) {
                const V3 p = Transform(world, Transform(m.world, p0));
                const double r = std::hypot(p.x, p.z);
                rMin = std::min(rMin, r);
                rMax = std::max(rMax, r);
                yMax = std::max(yMax, p.y);
                if (r > 100) { // angles are only meaningful away from the axis
                    double ang = std::atan2(p.z, p.x);
                    while (ang < a - 3.14159265358979)
                        ang += 2 * 3.14159265358979;
                    while (ang > a + 3.14159265358979)
                        ang -= 2 * 3.14159265358979;
                    angleMin = std::min(angleMin, ang);
                    angleMax = std::max(angleMax, ang);
                }
            }
        EXPECT_LT(rMin, 10.0);
        EXPECT_GT(rMax, wallRadius - 10);
        EXPECT_LT(rMax, wallRadius);
        EXPECT_NEAR(yMax, h, 1e-6);
        EXPECT_LT(angleMin, a);
        EXPECT_GT(angleMax, a);
        if (k > 0) {
            EXPECT_LE(angleMin, previousEnd) << "gap between this step and the one above";
        }
        previousEnd = angleMax;
    }
}

TEST(SceneryModels, GenerationIsDeterministic) {
    const auto first = datakit::BuildSceneryModels();
    const auto second = datakit::BuildSceneryModels();
    ASSERT_EQ(first.size(), 20u);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].bytes, second[i].bytes);
        EXPECT_EQ(first[i].bytes, ReadDataFile(first[i].name)) << first[i].name;
    }
    const auto pictures = datakit::BuildHexPictures();
    for (const auto& p : pictures)
        EXPECT_EQ(p.bytes, ReadDataFile(p.name)) << p.name;
}

// The two hex pictures decode as 64 x 64 RGBA with the cell's outline: the
// face is clear outside the hexagon, the glow opaque black there (it is drawn
// weighted by one minus alpha), and both show colour inside.
TEST(HexPictures, DecodeWithTheCellOutline) {
    for (const char* name : {"hex.png", "hex2.png"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadDataFile(name);
        ASSERT_FALSE(file.empty());
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
        image.format = PNG_FORMAT_RGBA;
        ASSERT_EQ(image.width, 64u);
        ASSERT_EQ(image.height, 64u);
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
        const bool glow = std::string(name) == "hex2.png";
        auto px = [&](int x, int y) { return &rgba[(y * 64 + x) * 4]; };
        for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) { // corners lie outside
            EXPECT_EQ(px(x, y)[0] + px(x, y)[1] + px(x, y)[2], 0);
            EXPECT_EQ(px(x, y)[3], glow ? 255 : 0);
        }
        const uint8_t* centre = px(32, 32);
        EXPECT_GT(centre[0] + centre[1] + centre[2], 30);
        const uint8_t* rim = px(2, 32); // just inside the left edge
        EXPECT_GT(rim[0] + rim[1] + rim[2], 200);
    }
}

// The reader in this test is strict: it refuses what a careless writer might
// produce.
TEST(SceneryModels, CheckerRefusesMalformedFiles) {
    const std::string good = AsText(ReadDataFile("hex.x"));
    ASSERT_NO_THROW(ReadModel(good));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"binary header", replaced("0303txt", "0303bin")},
        {"missing list separator", replaced(";,", ";")},
        {"face index out of range", replaced("3;0,1,2;", "3;0,1,9;")},
        {"quad face", replaced("3;0,1,2;", "4;0,1,2,3;")},
        {"unclosed frame", good.substr(0, good.rfind('}'))},
        {"unknown object", replaced("MeshTextureCoords", "MeshTextureCoordz")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ReadModel(c.text), std::runtime_error);
    }
}

} // namespace
