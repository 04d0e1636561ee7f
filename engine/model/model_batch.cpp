#include "engine/model/model_batch.h"

#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/vertex_shader.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Outlines are grown by this much (pixels) before they are compared: more than
// the device's snapping of vertex positions and the rounding between the
// positions computed here and the ones it rasterises.
constexpr float kMargin = 1.0f / 16.0f;
// A vertex this close to the eye plane, or behind it, may land anywhere.
constexpr float kNearestW = 1e-4f;
// The current-object marker while the batch's program is set: a model drawn
// next sets its own program again.
constexpr DWORD kBatchObject = 0xBA7C0000u;

constexpr DWORD kDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT4),
    D3DVSD_REG(6, D3DVSDT_FLOAT4),
    D3DVSD_REG(7, D3DVSDT_FLOAT2),
    D3DVSD_REG(8, D3DVSDT_FLOAT1),
    D3DVSD_END(),
};

// Every vertex comes placed, lit and fogged.
constexpr const char* kProgram = "vs.1.1\n"
                                 "    oPos = v0;\n"
                                 "    oD0 = v6;\n"
                                 "    oT0.xy = v7.xy;\n"
                                 "    oFog.x = v8.x;\n";

bool RectsMeet(float l0, float t0, float r0, float b0, float l1, float t1, float r1, float b1) {
    return !(r0 < l1 || r1 < l0 || b0 < t1 || b1 < t0);
}

// Whether some edge of `a` separates the two convex outlines by the margin.
bool Separates(const float* a, int na, const float* b, int nb) {
    for (int i = 0; i < na; ++i) {
        const int j = (i + 1) % na;
        const float nx = a[2 * i + 1] - a[2 * j + 1], ny = a[2 * j] - a[2 * i];
        const float length = std::sqrt(nx * nx + ny * ny);
        if (!(length > 0.0f)) continue;
        float minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
        for (int k = 0; k < na; ++k) {
            const float d = nx * a[2 * k] + ny * a[2 * k + 1];
            minA = std::min(minA, d);
            maxA = std::max(maxA, d);
        }
        for (int k = 0; k < nb; ++k) {
            const float d = nx * b[2 * k] + ny * b[2 * k + 1];
            minB = std::min(minB, d);
            maxB = std::max(maxB, d);
        }
        const float gap = kMargin * length;
        if (maxA + gap < minB || maxB + gap < minA) return true;
    }
    return false;
}

struct Point {
    float x, y;
};

// The part of a convex polygon on the inner side of the line through `p` and
// `q` (inner: the side `sign` × cross is positive on), grown by the margin.
void ClipByEdge(std::vector<Point>& poly, Point p, Point q, float sign, std::vector<Point>& scratch) {
    const float ex = q.x - p.x, ey = q.y - p.y;
    const float grow = kMargin * std::sqrt(ex * ex + ey * ey);
    auto side = [&](const Point& r) { return sign * (ex * (r.y - p.y) - ey * (r.x - p.x)) + grow; };
    scratch.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
        const Point& a = poly[i];
        const Point& b = poly[(i + 1) % poly.size()];
        const float da = side(a), db = side(b);
        if (da >= 0.0f) scratch.push_back(a);
        if ((da >= 0.0f) != (db >= 0.0f)) {
            const float t = da / (da - db);
            scratch.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
    }
    poly.swap(scratch);
}

float SignedArea(const float* h, int n) {
    float area = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        area += h[2 * i] * h[2 * j + 1] - h[2 * j] * h[2 * i + 1];
    }
    return area;
}

// Whether the two convex outlines, each grown by the margin, share a point
// where a pixel can be sampled. Pixel centres sit on whole or half pixels of
// these coordinates (depending on the viewport), so every multiple of one
// half is tried.
bool ShareASample(const float* a, int na, const float* b, int nb, float left, float top, float right,
                  float bottom) {
    std::vector<Point> poly = {{left, top}, {right, top}, {right, bottom}, {left, bottom}}, scratch;
    for (const auto& [h, n] : {std::pair{a, na}, std::pair{b, nb}}) {
        const float sign = SignedArea(h, n) >= 0.0f ? 1.0f : -1.0f;
        for (int i = 0; i < n && !poly.empty(); ++i) {
            const int j = (i + 1) % n;
            ClipByEdge(poly, {h[2 * i], h[2 * i + 1]}, {h[2 * j], h[2 * j + 1]}, sign, scratch);
        }
    }
    if (poly.empty()) return false;
    float minY = INFINITY, maxY = -INFINITY;
    for (const Point& p : poly) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Row by row (every half pixel): the polygon's span on the row holds a
    // multiple of one half.
    for (float y = std::ceil(minY * 2.0f) * 0.5f; y <= maxY; y += 0.5f) {
        float lo = INFINITY, hi = -INFINITY;
        for (size_t i = 0; i < poly.size(); ++i) {
            const Point& p = poly[i];
            const Point& q = poly[(i + 1) % poly.size()];
            if ((p.y <= y && y <= q.y) || (q.y <= y && y <= p.y)) {
                const float x = p.y == q.y ? p.x : p.x + (y - p.y) / (q.y - p.y) * (q.x - p.x);
                lo = std::min({lo, x, p.y == q.y ? q.x : x});
                hi = std::max({hi, x, p.y == q.y ? q.x : x});
            }
        }
        if (lo <= hi && std::ceil(lo * 2.0f) * 0.5f <= hi) {
            return true;
        }
    }
    return false;
}

} // namespace

CModelBatch::CModelBatch() = default;

CModelBatch::~CModelBatch() {
    if (pShader_) pShader_->Release();
}

bool CModelBatch::CanBatch(CModel* model) {
    if (!model) return false;
    bool any = false;
    for (CZelkObject* o = model->meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        if (!m->bVisible) continue;
        if (m->IsSkinned() || m->nShaderVertexMode != VTXMODE_STATIC) return false;
        if (m->nLightMode != LIGHTMODE_LIGHTS && m->nLightMode != LIGHTMODE_NONE &&
            m->nLightMode != LIGHTMODE_VERTEX && m->nLightMode != LIGHTMODE_DIFFUSE)
            return false;
        if (m->nTextureMode != TEXMODE_TEXTURE) return false;
        if (m->nFogMode != FOGMODE_NONE && m->nFogMode != FOGMODE_LINEAR && m->nFogMode != FOGMODE_RANGE)
            return false;
        any = true;
    }
    return any;
}

void CModelBatch::Begin() {
    GetCurrentView(&view_);
    GetCurrentViewProjection(&viewProjection_);
    const float start = GetFogStart(), end = GetFogEnd(), range = end - start;
    // As the model program's constants: a fog range of nothing starts and ends there.
    fFogScale_ = range != 0.0f ? -1.0f / range : 0.0f;
    fFogOffset_ = range != 0.0f ? end / range : 1.0f;
    RECT vp{};
    GetViewportRect(&vp);
    halfWidth_ = 0.5f * static_cast<float>(vp.right - vp.left);
    halfHeight_ = 0.5f * static_cast<float>(vp.bottom - vp.top);
    for (Group& g : groups_) {
        g.vertices.clear();
        g.indices.clear();
        g.pieces.clear();
    }
    nGroups_ = 0;
    pieces_.clear();
    points_.clear();
    hulls_.clear();
    nPieces_ = nCulled_ = 0;
    nLeftOutPolygons_ = 0;
}

bool CModelBatch::Add(CModel* model, int key) {
    if (!CanBatch(model)) return false;
    for (CZelkObject* o = model->meshes.GetHead(); o; o = o->pNext) {
        auto* m = static_cast<CModelMesh*>(o);
        // As the model's own drawing: a mesh without its buffers draws nothing.
        if (m->bVisible && m->pVB && m->pIB && m->pShader) AddMesh(m, key);
    }
    return true;
}

void CModelBatch::AddMesh(CModelMesh* mesh, int key) {
    const int count = static_cast<int>(mesh->vertices.size());
    if (count == 0 || mesh->materials.GetCount() == 0) return;
    const CMatrix& world = mesh->matWorld;
    const float push = mesh->fNormalPush;
    // The matrices the model program is given: world-view-projection and world-view.
    CMatrix wvp, wv;
    wvp.SetProduct(world, viewProjection_);
    wv.SetProduct(world, view_);
    const int fog = mesh->nFogMode;
    // The model's own drawing counts every triangle of a mesh whose box is in
    // view, however many of them the device then clips away: so does the batch.
    const bool counted = !mesh->bCull || IsBoxInFrustum(mesh->worldCorners, mesh->worldPlanes);

    // Where each vertex lands and its fog, and whether all of them are out
    // beyond one plane of the view.
    clip_.resize(static_cast<size_t>(count) * 5);
    codes_.resize(static_cast<size_t>(count));
    unsigned outside = 0x3F;
    bool whole = false;
    // The matrices' entries as plain values: the loop runs over every vertex
    // of every copy, every frame. Range fog is the distance the model program
    // measures: from the world's origin (its fog matrix is the world matrix).
    const CMatrix& fogMatrix = fog == FOGMODE_RANGE ? world : wv;
    float p[4][4], q[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            p[r][c] = wvp.Get(r + 1, c + 1);
            q[r][c] = fogMatrix.Get(r + 1, c + 1);
        }
    const ModelVertex* vertices = mesh->vertices.data();
    for (int i = 0; i < count; ++i) {
        const ModelVertex& v = vertices[i];
        float* h = clip_.data() + static_cast<size_t>(i) * 5;
        const float px = v.x + v.nx * push, py = v.y + v.ny * push, pz = v.z + v.nz * push;
        auto clipAxis = [&](int c) { return px * p[0][c] + py * p[1][c] + pz * p[2][c] + p[3][c]; };
        const float cx = clipAxis(0), cy = clipAxis(1), cz = clipAxis(2), cw = clipAxis(3);
        h[0] = cx;
        h[1] = cy;
        h[2] = cz;
        h[3] = cw;
        auto fogAxis = [&](int c) {
            return px * q[0][c - 1] + py * q[1][c - 1] + pz * q[2][c - 1] + q[3][c - 1];
        };
        if (fog == FOGMODE_LINEAR) {
            h[4] = fogAxis(3) * fFogScale_ + fFogOffset_;
        } else if (fog == FOGMODE_RANGE) {
            const float x = fogAxis(1), y = fogAxis(2), z = fogAxis(3);
            h[4] = std::sqrt(x * x + y * y + z * z) * fFogScale_ + fFogOffset_;
        } else {
            h[4] = 1.0f;
        }
        unsigned code = 0;
        if (cx < -cw) code |= 1;
        if (cx > cw) code |= 2;
        if (cy < -cw) code |= 4;
        if (cy > cw) code |= 8;
        if (cz < 0.0f) code |= 16;
        if (cz > cw) code |= 32;
        outside &= code;
        codes_[static_cast<size_t>(i)] = code;
        if (!(cw > kNearestW)) whole = true;
    }
    const int materials = mesh->materials.GetCount();
    if (mesh->bCull && outside) {
        nPieces_ += materials;
        nCulled_ += materials;
        if (counted)
            for (CZelkObject* o = mesh->materials.GetHead(); o; o = o->pNext)
                if (Drawable(mesh, static_cast<CModelMaterial*>(o)))
                    nLeftOutPolygons_ += static_cast<CModelMaterial*>(o)->nTriangles;
        return;
    }

    // The footprint every material of the mesh shares.
    // Points and lines cover pixels by other rules: such copies keep their order.
    Piece piece{};
    piece.whole = whole || GetCachedRenderState(D3DRS_FILLMODE) != D3DFILL_SOLID;
    whole = piece.whole;
    piece.firstPoint = static_cast<int>(points_.size() / 2);
    piece.pointCount = whole ? 0 : count;
    if (whole) {
        piece.left = piece.top = -INFINITY;
        piece.right = piece.bottom = INFINITY;
    } else {
        piece.left = piece.top = INFINITY;
        piece.right = piece.bottom = -INFINITY;
        points_.resize(points_.size() + static_cast<size_t>(count) * 2);
        float* point = &points_[static_cast<size_t>(piece.firstPoint) * 2];
        for (int i = 0; i < count; ++i) {
            const float* h = &clip_[static_cast<size_t>(i) * 5];
            const float x = h[0] / h[3] * halfWidth_, y = -h[1] / h[3] * halfHeight_;
            *point++ = x;
            *point++ = y;
            piece.left = std::min(piece.left, x);
            piece.right = std::max(piece.right, x);
            piece.top = std::min(piece.top, y);
            piece.bottom = std::max(piece.bottom, y);
        }
        piece.left -= kMargin;
        piece.top -= kMargin;
        piece.right += kMargin;
        piece.bottom += kMargin;
    }

    // The light the model program would give (see its lighting fragment):
    // directions into object space through the inverse world matrix.
    float lightDir[4][3] = {}, lightColour[4][3] = {}, ambient = 0.0f;
    if (mesh->nLightMode == LIGHTMODE_LIGHTS) {
        CMatrix inverse;
        inverse.SetIdentity();
        inverse.SetInverse(world);
        GetLightAmbient(&ambient);
        for (int i = 0; i < 4; ++i) {
            CVector3 d, od;
            GetLightDirection(i, &d);
            od.SetTransformNormal(d, inverse);
            lightDir[i][0] = -od.x;
            lightDir[i][1] = -od.y;
            lightDir[i][2] = -od.z;
            GetLightDiffuse(i, &lightColour[i][0], &lightColour[i][1], &lightColour[i][2]);
        }
    }

    for (CZelkObject* o = mesh->materials.GetHead(); o; o = o->pNext) {
        auto* mat = static_cast<CModelMaterial*>(o);
        ++nPieces_;
        if (!Drawable(mesh, mat)) continue;
        const int first = mat->nStartIndex, last = first + 3 * mat->nTriangles;
        const int polygons = counted ? mat->nTriangles : 0;
        // Triangles wholly beyond one plane of the view are left out: the
        // device would clip them away whole.
        kept_.resize(static_cast<size_t>(last - first));
        const WORD* index = mesh->indices.data();
        const unsigned* codes = codes_.data();
        WORD* kept = kept_.data();
        for (int k = first; k < last; k += 3) {
            const WORD a = index[k], b = index[k + 1], c = index[k + 2];
            if (codes[a] & codes[b] & codes[c]) continue;
            *kept++ = a;
            *kept++ = b;
            *kept++ = c;
        }
        kept_.resize(static_cast<size_t>(kept - kept_.data()));
        if (kept_.empty()) {
            ++nCulled_;
            nLeftOutPolygons_ += polygons;
            continue;
        }
        CTexture* textures[2] = {mat->pTexture[0], mat->pTexture[1]};
        const int pieceIndex = static_cast<int>(pieces_.size());
        pieces_.push_back(piece);
        int g = FindGroup(pieceIndex, key, textures, fog);
        if (g < 0) {
            g = nGroups_++;
            if (static_cast<int>(groups_.size()) < nGroups_) groups_.emplace_back();
            Group& n = groups_[static_cast<size_t>(g)];
            n.key = key;
            n.texture[0] = textures[0];
            n.texture[1] = textures[1];
            n.fog = fog;
            n.polygons = 0;
            n.left = n.top = INFINITY;
            n.right = n.bottom = -INFINITY;
        }
        Group& group = groups_[static_cast<size_t>(g)];
        group.pieces.push_back(pieceIndex);
        group.polygons += polygons;
        group.left = std::min(group.left, piece.left);
        group.top = std::min(group.top, piece.top);
        group.right = std::max(group.right, piece.right);
        group.bottom = std::max(group.bottom, piece.bottom);

        // Only the vertices the kept triangles use, in the order they are
        // first used.
        remap_.assign(static_cast<size_t>(count), -1);
        for (WORD i : kept_) {
            int& to = remap_[i];
            if (to < 0) {
                to = static_cast<int>(group.vertices.size());
                group.vertices.push_back(Lit(mesh, i, lightDir, lightColour, ambient, mat->material.Diffuse));
            }
            group.indices.push_back(static_cast<std::uint32_t>(to));
        }
    }
}

bool CModelBatch::Drawable(const CModelMesh* mesh, const CModelMaterial* mat) {
    if (mat->nTriangles <= 0) return false;
    const int first = mat->nStartIndex, last = first + 3 * mat->nTriangles;
    if (first < 0 || last > static_cast<int>(mesh->indices.size())) return false;
    // The device refuses a draw with an index past the vertices: so does the batch.
    const int count = static_cast<int>(mesh->vertices.size());
    return std::none_of(mesh->indices.begin() + first, mesh->indices.begin() + last,
                        [count](WORD i) { return i >= count; });
}

CModelBatch::Vertex CModelBatch::Lit(const CModelMesh* mesh, int i, const float (*lightDir)[3],
                                     const float (*lightColour)[3], float ambient,
                                     const D3DCOLORVALUE& diffuse) const {
    const ModelVertex& v = mesh->vertices[static_cast<size_t>(i)];
    const float* h = &clip_[static_cast<size_t>(i) * 5];
    Vertex out{h[0], h[1], h[2], h[3], 1.0f, 1.0f, 1.0f, 1.0f, v.u + mesh->fScrollU, v.v + mesh->fScrollV,
               h[4]};
    switch (mesh->nLightMode) {
    case LIGHTMODE_LIGHTS: {
        float rgb[3] = {0.0f, 0.0f, 0.0f};
        for (int l = 0; l < 4; ++l) {
            const float term =
                v.nx * lightDir[l][0] + v.ny * lightDir[l][1] + v.nz * lightDir[l][2] + ambient;
            for (int c = 0; c < 3; ++c)
                rgb[c] += term * lightColour[l][c];
        }
        out.r = std::min(rgb[0] * diffuse.r, 1.0f);
        out.g = std::min(rgb[1] * diffuse.g, 1.0f);
        out.b = std::min(rgb[2] * diffuse.b, 1.0f);
        out.a = std::min(diffuse.a, 1.0f);
        break;
    }
    case LIGHTMODE_VERTEX:
        out.a = static_cast<float>((v.diffuse >> 24) & 0xFF) / 255.0f;
        out.r = static_cast<float>((v.diffuse >> 16) & 0xFF) / 255.0f;
        out.g = static_cast<float>((v.diffuse >> 8) & 0xFF) / 255.0f;
        out.b = static_cast<float>(v.diffuse & 0xFF) / 255.0f;
        break;
    case LIGHTMODE_DIFFUSE:
        out.r = diffuse.r;
        out.g = diffuse.g;
        out.b = diffuse.b;
        out.a = diffuse.a;
        break;
    default:
        break;
    }
    return out;
}

int CModelBatch::FindGroup(int piece, int key, CTexture* const texture[2], int fog) {
    auto same = [&](const Group& g) {
        return g.key == key && g.texture[0] == texture[0] && g.texture[1] == texture[1] && g.fog == fog;
    };
    int lowest = -1;
    for (int j = 0; j < nGroups_ && lowest < 0; ++j)
        if (same(groups_[static_cast<size_t>(j)])) lowest = j;
    if (lowest < 0) return -1;
    const Piece& p = pieces_[static_cast<size_t>(piece)];
    int chosen = -1;
    for (int j = nGroups_ - 1; j >= lowest; --j) {
        Group& g = groups_[static_cast<size_t>(j)];
        if (same(g)) chosen = j;
        // Joining here keeps the piece after everything of this group.
        if (j == lowest) break;
        if (!p.whole && !RectsMeet(p.left, p.top, p.right, p.bottom, g.left, g.top, g.right, g.bottom))
            continue;
        bool meets = false;
        for (int other : g.pieces)
            if (Overlaps(piece, other)) {
                meets = true;
                break;
            }
        if (meets) break;
    }
    return chosen;
}

bool CModelBatch::Overlaps(int a, int b) {
    Piece& p = pieces_[static_cast<size_t>(a)];
    Piece& q = pieces_[static_cast<size_t>(b)];
    if (p.whole || q.whole) return true;
    if (!RectsMeet(p.left, p.top, p.right, p.bottom, q.left, q.top, q.right, q.bottom)) return false;
    Hull(p);
    Hull(q);
    if (p.hullCount < 3 || q.hullCount < 3) return true;
    const float* hp = &hulls_[static_cast<size_t>(p.firstHull) * 2];
    const float* hq = &hulls_[static_cast<size_t>(q.firstHull) * 2];
    if (Separates(hp, p.hullCount, hq, q.hullCount) || Separates(hq, q.hullCount, hp, p.hullCount))
        return false;
    // Outlines that meet may still leave each other's pixels alone.
    return ShareASample(hp, p.hullCount, hq, q.hullCount, std::max(p.left, q.left), std::max(p.top, q.top),
                        std::min(p.right, q.right), std::min(p.bottom, q.bottom));
}

// The convex outline of the piece's points (monotone chain), kept once made.
void CModelBatch::Hull(Piece& piece) {
    if (piece.firstHull >= 0) return;
    struct P {
        float x, y;
    };
    std::vector<P> pts(static_cast<size_t>(piece.pointCount));
    for (int i = 0; i < piece.pointCount; ++i)
        pts[static_cast<size_t>(i)] = {points_[static_cast<size_t>(piece.firstPoint + i) * 2],
                                       points_[static_cast<size_t>(piece.firstPoint + i) * 2 + 1]};
    std::sort(pts.begin(), pts.end(),
              [](const P& a, const P& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    pts.erase(
        std::unique(pts.begin(), pts.end(), [](const P& a, const P& b) { return a.x == b.x && a.y == b.y; }),
        pts.end());
    auto cross = [](const P& o, const P& a, const P& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<P> hull(pts.size() * 2 + 1);
    size_t k = 0;
    if (pts.size() < 3) {
        std::copy(pts.begin(), pts.end(), hull.begin());
        k = pts.size() + 1;
    } else {
        for (const P& q : pts) {
            while (k >= 2 && cross(hull[k - 2], hull[k - 1], q) <= 0.0f)
                --k;
            hull[k++] = q;
        }
        for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
            while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0.0f)
                --k;
            hull[k++] = pts[i];
        }
    }
    const size_t n = k - 1;
    piece.firstHull = static_cast<int>(hulls_.size() / 2);
    piece.hullCount = static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) {
        hulls_.push_back(hull[i].x);
        hulls_.push_back(hull[i].y);
    }
}

CVertexShader* CModelBatch::Shader() {
    if (!pShader_) {
        pShader_ = CreateShader();
        if (!pShader_->CreateFromText(kProgram, kDeclaration)) {
            pShader_->Release();
            pShader_ = nullptr;
        }
    }
    return pShader_;
}

int CModelBatch::Flush(const std::function<void(int key)>& setState) {
    IDirect3DDevice8* device = GetDevice();
    if (!device) return 0;
    // The copies' triangles the batch leaves out would have reached the device
    // drawn one by one, and been counted there.
    AddPolygonCount(nLeftOutPolygons_);
    if (nGroups_ == 0) return 0;
    CVertexShader* shader = Shader();
    if (!shader) return 0;
    int draws = 0;
    for (int j = 0; j < nGroups_; ++j) {
        const Group& g = groups_[static_cast<size_t>(j)];
        if (g.indices.size() < 3) continue;
        if (setState) setState(g.key);
        for (int s = 2; s < 4; ++s)
            SetTextureCached(nullptr, s);
        SetTextureCached(g.texture[0], 0);
        SetTextureCached(g.texture[1], 1);
        SetRenderStateCached(D3DRS_FOGENABLE, g.fog == FOGMODE_NONE ? FALSE : TRUE);
        IsCurrentObject(kBatchObject);
        SetVertexShaderObject(shader);
        SetRenderStateCached(D3DRS_SOFTWAREVERTEXPROCESSING, IsSoftwareVertexProcessing() ? TRUE : FALSE);
        const UINT triangles = static_cast<UINT>(g.indices.size() / 3);
        if (SUCCEEDED(device->DrawIndexedPrimitiveUP(
                D3DPT_TRIANGLELIST, 0, static_cast<UINT>(g.vertices.size()), triangles, g.indices.data(),
                D3DFMT_INDEX32, g.vertices.data(), sizeof(Vertex)))) {
            AddPolygonCount(g.polygons);
            ++draws;
        }
    }
    return draws;
}
