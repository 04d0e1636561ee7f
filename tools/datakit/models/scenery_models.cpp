#include "tools/datakit/models/scenery_models.h"

#include <cmath>

#include "tools/datakit/models/xfile_writer.h"

namespace datakit {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Textured materials are white so the texture shows as drawn; the file name is
// the scenery texture of the same name (the archive entry is the name without
// its extension).
XMaterial Textured(const std::string& texture) {
    XMaterial m;
    m.textureFile = texture + ".png";
    return m;
}

// Part of a sphere around the origin from the pole (+y) down to `polarEnd`
// radians. Inward normals for a sky seen from inside.
XMesh SphereCap(const std::string& name, double radius, double polarEnd, int segments, int rings,
                double uRepeat, double vRepeat, bool inward) {
    XMesh m(name);
    for (int r = 0; r <= rings; ++r) {
        const double theta = polarEnd * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double phi = 2 * kPi * s / segments;
            const Vec3 dir{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            m.AddVertex(
                {dir * radius, inward ? dir * -1.0 : dir, {uRepeat * s / segments, vRepeat * r / rings}});
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const uint32_t a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            // Rows at a pole collapse to a point: one triangle per quad there.
            if (r > 0) m.AddTriangle(a, b, d);
            if (r + 1 < rings || std::sin(polarEnd) > 1e-9) m.AddTriangle(a, d, c);
        }
    return m;
}

// An open cylinder around the y axis from y0 to y1.
void AddCylinder(XMesh& m, double radius, double y0, double y1, int segments, double uRepeat, double vRepeat,
                 bool inward, Vec3 offset = {}) {
    const uint32_t base = static_cast<uint32_t>(m.GetVertices().size());
    for (int s = 0; s <= segments; ++s) {
        const double phi = 2 * kPi * s / segments;
        const Vec3 dir{std::cos(phi), 0, std::sin(phi)};
        const Vec3 n = inward ? dir * -1.0 : dir;
        const double u = uRepeat * s / segments;
        m.AddVertex({offset + Vec3{dir.x * radius, y1, dir.z * radius}, n, {u, 0}});
        m.AddVertex({offset + Vec3{dir.x * radius, y0, dir.z * radius}, n, {u, vRepeat}});
    }
    for (int s = 0; s < segments; ++s) {
        const uint32_t a = base + 2 * s;
        m.AddTriangle(a, a + 1, a + 3);
        m.AddTriangle(a, a + 3, a + 2);
    }
}

// A flat grid in the xz plane facing up, texture repeating every `texel` units;
// v grows toward -z, so the far edge of the texture is its top.
void AddFloorGrid(XMesh& m, double x0, double x1, double z0, double z1, int nx, int nz, double y,
                  double texel, uint32_t material = 0) {
    const uint32_t base = static_cast<uint32_t>(m.GetVertices().size());
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i) {
            const double x = x0 + (x1 - x0) * i / nx, z = z0 + (z1 - z0) * j / nz;
            m.AddVertex({{x, y, z}, {0, 1, 0}, {(x - x0) / texel, (z1 - z) / texel}});
        }
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i) {
            const uint32_t a = base + j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            m.AddTriangle(a, b, d, material);
            m.AddTriangle(a, d, c, material);
        }
}

// A flat upright shape in a plane of constant z facing -z, as a fan around
// `centre`; texture coordinates map the rectangle [left, right] x [bottom, top]
// onto 0..1 (v down).
void AddFan(XMesh& m, const std::vector<Vec3>& outline, Vec3 centre, double left, double right, double bottom,
            double top, uint32_t material = 0) {
    auto uv = [&](Vec3 p) { return Vec2{(p.x - left) / (right - left), (top - p.y) / (top - bottom)}; };
    const Vec3 n{0, 0, -1};
    const uint32_t c = m.AddVertex({centre, n, uv(centre)});
    const uint32_t first = static_cast<uint32_t>(m.GetVertices().size());
    for (const Vec3& p : outline)
        m.AddVertex({p, n, uv(p)});
    const uint32_t count = static_cast<uint32_t>(outline.size());
    for (uint32_t i = 0; i < count; ++i)
        m.AddTriangle(c, first + i, first + (i + 1) % count, material);
}

XFrame Single(const std::string& name, XMesh mesh) {
    XFrame f;
    f.name = "Frame_" + name;
    f.meshes.push_back(std::move(mesh));
    return f;
}

// ----------------------------------------------------------------- the models

// Cloud dome of the night sky: a cap reaching 160 degrees from its pole, deep
// enough that the view is filled at both tilts the sky draws it with.
XFrame Celestial() {
    XMesh m = SphereCap("Mesh_celestial", 300, kPi * 160 / 180, 36, 15, 4, 3, true);
    m.AddMaterial(Textured("cloud"));
    return Single("celestial", std::move(m));
}

// The music room's sunset dome: the same idea, a little smaller and with larger
// clouds; it too fills the view at both of its tilts.
XFrame Sunset() {
    XMesh m = SphereCap("Mesh_sunset", 280, kPi * 160 / 180, 32, 14, 3, 2, true);
    m.AddMaterial(Textured("cloud"));
    return Single("sunset", std::move(m));
}

// Forest floor: 800 wide and 1000 deep; one texture repeat per 100 units, the
// distance the trees travel while the ground's texture scrolls by one.
XFrame ForestGround() {
    XMesh m("Mesh_f_ground");
    AddFloorGrid(m, -400, 400, -500, 500, 8, 10, 0, 100);
    m.AddMaterial(Textured("f_ground"));
    return Single("f_ground", std::move(m));
}

// A tree: one picture 100 wide and 150 tall standing on its base, leaning back
// a little toward the high camera.
XFrame ForestTree() {
    XMesh m("Mesh_f_tree");
    const Vec3 bl{-50, 0, 0}, br{50, 0, 0}, tl{-50, 150, 30}, tr{50, 150, 30};
    const Vec3 n = Normalize(Cross(br - bl, tl - bl)); // faces -z, tipped up
    m.AddQuad(tl, tr, br, bl, n.z < 0 ? n : n * -1.0, {0, 0}, {1, 0}, {1, 1}, {0, 1});
    m.AddMaterial(Textured("f_tree"));
    return Single("f_tree", std::move(m));
}

// The tree's shadow, a soft patch on the ground around its foot.
XFrame ForestTreeShadow() {
    XMesh m("Mesh_f_treeshadow");
    AddFloorGrid(m, -55, 55, -55, 55, 1, 1, 0, 110);
    m.AddMaterial(Textured("f_treeshadow"));
    return Single("f_treeshadow", std::move(m));
}

// Church nave floor tile: 600 wide, 400 deep, drawn twice end to end; two
// texture repeats along its depth so the tiles join seamlessly.
XFrame ChurchFloor() {
    XMesh m("Mesh_c_floor");
    AddFloorGrid(m, -300, 300, -200, 200, 6, 4, 0, 200);
    m.AddMaterial(Textured("c_floor"));
    return Single("c_floor", std::move(m));
}

// The altar dais: a low step and the platform.
XFrame ChurchFloor2() {
    XMesh m("Mesh_c_floor2");
    m.AddBox({-240, 0, -140}, {240, 6, 170}, 200);
    m.AddBox({-220, 6, -110}, {220, 12, 170}, 200);
    m.AddMaterial(Textured("c_floor"));
    return Single("c_floor2", std::move(m));
}

// A pillar: base and capital in frames of their own, placed by their matrices.
XFrame ChurchPole() {
    XFrame pole;
    pole.name = "Frame_c_pole";
    XMesh shaft("Mesh_c_pole_shaft");
    AddCylinder(shaft, 14, 0, 420, 16, 1, 4, false);
    shaft.AddMaterial(Textured("c_pole"));
    pole.meshes.push_back(std::move(shaft));

    XFrame base;
    base.name = "Frame_c_pole_base";
    XMesh baseMesh("Mesh_c_pole_base");
    baseMesh.AddBox({-22, 0, -22}, {22, 18, 22}, 44);
    baseMesh.AddMaterial(Textured("c_pole"));
    base.meshes.push_back(std::move(baseMesh));

    XFrame capital;
    capital.name = "Frame_c_pole_capital";
    capital.transform = Translation(0, 404, 0);
    XMesh capMesh("Mesh_c_pole_capital");
    capMesh.AddBox({-20, 0, -20}, {20, 16, 20}, 40, 0, true);
    capMesh.AddMaterial(Textured("c_pole"));
    capital.meshes.push_back(std::move(capMesh));

    pole.children.push_back(std::move(base));
    pole.children.push_back(std::move(capital));
    return pole;
}

// A pew 100 wide, facing the altar (+z): seat, back rest toward the camera and
// two end boards.
XFrame ChurchChair() {
    XMesh m("Mesh_c_chair");
    m.AddBox({-50, 22, -12}, {50, 28, 14}, 50, 0, true);
    m.AddBox({-50, 28, -16}, {50, 68, -11}, 50, 0, true);
    m.AddBox({-54, 0, -16}, {-50, 72, 14}, 50);
    m.AddBox({50, 0, -16}, {54, 72, 14}, 50);
    m.AddMaterial(Textured("c_chair"));
    return Single("c_chair", std::move(m));
}

XFrame ChurchChairShadow() {
    XMesh m("Mesh_c_chairshadow");
    m.AddQuad({-62, 0.5, 30}, {68, 0.5, 30}, {68, 0.5, -26}, {-62, 0.5, -26}, {0, 1, 0}, {0, 0}, {1, 0},
              {1, 1}, {0, 1});
    m.AddMaterial(Textured("c_chairshadow"));
    return Single("c_chairshadow", std::move(m));
}

// The altar table: a cloth-covered top over a wooden body (two materials, both
// showing the desk texture).
XFrame ChurchDesk() {
    XMesh m("Mesh_c_desk");
    m.AddBox({-70, 56, 12}, {70, 64, 68}, 70, 0);
    m.AddBox({-62, 12, 18}, {62, 56, 62}, 70, 1);
    m.AddMaterial(Textured("c_desk"));
    XMaterial wood = Textured("c_desk");
    wood.faceColor = {0.85, 0.72, 0.55, 1.0};
    m.AddMaterial(wood);
    return Single("c_desk", std::move(m));
}

// A gilt cross standing on the altar table; no texture, its colour is its
// material.
XFrame ChurchCross() {
    XMesh m("Mesh_c_cross");
    m.AddBox({-5, 64, 35}, {5, 168, 45}, 20);
    m.AddBox({-30, 126, 35}, {30, 136, 45}, 20, 0, true);
    m.AddBox({-14, 64, 30}, {14, 70, 50}, 20);
    XMaterial gold;
    gold.faceColor = {1.0, 0.82, 0.36, 1.0};
    gold.power = 20;
    gold.specular = {1.0, 0.95, 0.7};
    gold.emissive = {0.25, 0.18, 0.05};
    m.AddMaterial(gold);
    return Single("c_cross", std::move(m));
}

// The wall behind the altar, 800 wide and 480 tall, facing the nave.
XFrame ChurchWall() {
    XMesh m("Mesh_c_wall");
    const int nx = 8, ny = 5;
    const uint32_t base = 0;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const double x = -400 + 800.0 * i / nx, y = 480.0 * j / ny;
            m.AddVertex({{x, y, 170}, {0, 0, -1}, {(x + 400) / 160, (480 - y) / 160}});
        }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const uint32_t a = base + j * (nx + 1) + i, b = a + 1, c = a + nx + 1, d = c + 1;
            m.AddTriangle(a, b, d);
            m.AddTriangle(a, d, c);
        }
    m.AddMaterial(Textured("c_wall"));
    return Single("c_wall", std::move(m));
}

// Arched windows on the altar wall: a tall one in the middle and two smaller.
XFrame ChurchWindow() {
    XMesh m("Mesh_c_window");
    auto arch = [&](double cx, double width, double bottom, double top) {
        const double r = width / 2, spring = top - r, z = 168;
        std::vector<Vec3> outline;
        outline.push_back({cx - r, bottom, z});
        outline.push_back({cx + r, bottom, z});
        for (int k = 0; k <= 12; ++k) {
            const double a = kPi * k / 12;
            outline.push_back({cx + r * std::cos(a), spring + r * std::sin(a), z});
        }
        AddFan(m, outline, {cx, (bottom + spring) / 2, z}, cx - r, cx + r, bottom, top);
    };
    arch(0, 120, 90, 320);
    arch(-210, 80, 120, 280);
    arch(210, 80, 120, 280);
    m.AddMaterial(Textured("c_window"));
    return Single("c_window", std::move(m));
}

// A glyph plate of the sanskrit ring: 90 x 90, tilted 45 degrees so it faces
// up and in toward the ring's axis (its +z is the ring's outward direction).
// Its texture coordinates cover one quarter of the picture; the game scrolls by
// halves to pick one of the four glyphs.
XFrame Sanskrit() {
    XMesh m("Mesh_sanskrit");
    const Vec3 side{45, 0, 0};
    const Vec3 up = Normalize({0, 1, 1}) * 45;
    const Vec3 n = Normalize({0, 1, -1});
    m.AddQuad(up - side, up + side, side - up, (side + up) * -1.0, n, {0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5});
    m.AddMaterial(Textured("sanskrit"));
    return Single("sanskrit", std::move(m));
}

// One cell of the hex floor: a pointed-top hexagon 48 x 48 upright in the xy
// plane, facing the tube's axis (-z). Its texture comes from the hex pictures,
// which have the same outline.
XFrame Hex() {
    XMesh m("Mesh_hex");
    std::vector<Vec3> outline = {{0, 24, 0},  {24, 12, 0},   {24, -12, 0},
                                 {0, -24, 0}, {-24, -12, 0}, {-24, 12, 0}};
    AddFan(m, outline, {0, 0, 0}, -24, 24, -24, 24);
    m.AddMaterial(XMaterial{});
    return Single("hex", std::move(m));
}

// A section of the stair tower's wall: 360 tall, radius 230, seen from inside.
XFrame StairWall() {
    XMesh m("Mesh_s_wall");
    AddCylinder(m, 230, 0, 360, 40, 6, 1, true);
    m.AddMaterial(Textured("s_wall"));
    return Single("s_wall", std::move(m));
}

// One step of the spiral: its origin is 150 from the tower's axis, its +x points
// outward and its +z along the turn. It spans 11 degrees (steps are 10 apart, so
// they overlap slightly), from the axis to the wall, 12 thick with its top at 0.
XFrame Stair() {
    XMesh m("Mesh_s_stair");
    const double half = 5.5 * kPi / 180, inner = 6, outer = 226, centre = 150, thick = 12;
    const int arcs = 4;
    auto at = [&](double r, double a, double y) {
        return Vec3{r * std::cos(a) - centre, y, r * std::sin(a)};
    };
    for (int k = 0; k < arcs; ++k) {
        const double a0 = -half + 2 * half * k / arcs, a1 = -half + 2 * half * (k + 1) / arcs;
        const double v0 = static_cast<double>(k) / arcs, v1 = static_cast<double>(k + 1) / arcs;
        m.AddQuad(at(inner, a0, 0), at(outer, a0, 0), at(outer, a1, 0), at(inner, a1, 0), {0, 1, 0},
                  {inner / outer, v0}, {1, v0}, {1, v1}, {inner / outer, v1});
        m.AddQuad(at(inner, a0, -thick), at(inner, a1, -thick), at(outer, a1, -thick), at(outer, a0, -thick),
                  {0, -1, 0}, {inner / outer, v0}, {inner / outer, v1}, {1, v1}, {1, v0});
        const Vec3 mid = at(outer, (a0 + a1) / 2, 0) + Vec3{centre, 0, 0};
        m.AddQuad(at(outer, a0, 0), at(outer, a1, 0), at(outer, a1, -thick), at(outer, a0, -thick),
                  Normalize({mid.x, 0, mid.z}), {v0, 0}, {v1, 0}, {v1, 0.06}, {v0, 0.06});
    }
    for (int side = 0; side < 2; ++side) {
        const double a = side ? half : -half;
        const Vec3 n = Normalize(Vec3{-std::sin(a), 0, std::cos(a)} * (side ? 1.0 : -1.0));
        m.AddQuad(at(inner, a, 0), at(outer, a, 0), at(outer, a, -thick), at(inner, a, -thick), n, {0, 0},
                  {1, 0}, {1, 0.06}, {0, 0.06});
    }
    // The newel: a short post round the axis closing the inner end.
    AddCylinder(m, inner, -thick, 0, 8, 1, 0.06, false, {-centre, 0, 0});
    m.AddMaterial(Textured("s_stair"));
    return Single("s_stair", std::move(m));
}

// The floor at the foot of the stairs: a disc filling the tower. The game turns
// its +z toward the camera, so the picture's top is at -z.
XFrame StairFloor() {
    XMesh m("Mesh_s_floor");
    const double r = 230;
    const int segments = 40;
    std::vector<Vec3> ring;
    const uint32_t c = m.AddVertex({{0, 0, 0}, {0, 1, 0}, {0.5, 0.5}});
    for (int s = 0; s < segments; ++s) {
        const double a = 2 * kPi * s / segments;
        const Vec3 p{r * std::cos(a), 0, r * std::sin(a)};
        m.AddVertex({p, {0, 1, 0}, {0.5 + p.x / (2 * r), 0.5 + p.z / (2 * r)}});
    }
    for (int s = 0; s < segments; ++s)
        m.AddTriangle(c, c + 1 + s, c + 1 + (s + 1) % segments);
    m.AddMaterial(Textured("s_floor"));
    return Single("s_floor", std::move(m));
}

// The ball of the last fight: a sphere 13 across in front of the camera.
XFrame Ball() {
    XMesh m = SphereCap("Mesh_ball", 6.5, kPi, 32, 16, 2, 1, false);
    m.AddMaterial(Textured("ball"));
    return Single("ball", std::move(m));
}

} // namespace

std::vector<GeneratedFile> BuildSceneryModels() {
    const struct {
        const char* name;
        XFrame (*build)();
    } models[] = {
        {"celestial", Celestial},
        {"sunset", Sunset},
        {"f_ground", ForestGround},
        {"f_tree", ForestTree},
        {"f_treeshadow", ForestTreeShadow},
        {"sanskrit", Sanskrit},
        {"c_floor", ChurchFloor},
        {"c_floor2", ChurchFloor2},
        {"c_pole", ChurchPole},
        {"c_chair", ChurchChair},
        {"c_chairshadow", ChurchChairShadow},
        {"c_desk", ChurchDesk},
        {"c_cross", ChurchCross},
        {"c_wall", ChurchWall},
        {"c_window", ChurchWindow},
        {"hex", Hex},
        {"s_stair", Stair},
        {"s_wall", StairWall},
        {"s_floor", StairFloor},
        {"ball", Ball},
    };
    std::vector<GeneratedFile> out;
    for (const auto& m : models) {
        const std::string text = WriteXFile({m.build()});
        out.push_back({std::string(m.name) + ".x", std::vector<uint8_t>(text.begin(), text.end())});
    }
    return out;
}

} // namespace datakit
