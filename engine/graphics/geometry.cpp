#include "engine/graphics/geometry.h"

#include "engine/graphics/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const int kBoxFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                             {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 4, 5, 1}};
const int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {4, 5}, {6, 7},
                              {4, 6}, {5, 7}, {0, 4}, {2, 6}, {1, 5}, {3, 7}};

namespace {

int g_vramUse = 0;
int g_vramPeak = 0;
CMatrix g_unprojectViewProjection;

D3DXVECTOR3 V(const CVector3& v) {
    return D3DXVECTOR3(v.x, v.y, v.z);
}

D3DXMATRIX M(const CMatrix& m) {
    D3DXMATRIX out;
    std::memcpy(&out.m[0][0], m.GetMatrix(), sizeof(float) * 16);
    return out;
}

float PlaneValue(const D3DXPLANE& p, const CVector3& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

// Whether v is inside all six planes (a NaN counts as outside).
unsigned Outcode(const CVector3& v, const D3DXPLANE planes[6]) {
    unsigned code = 0;
    for (int j = 0; j < 6; ++j)
        if (!(PlaneValue(planes[j], v) >= 0)) code |= 1u << j;
    return code;
}

SpriteVertex Lerp(const SpriteVertex& a, const SpriteVertex& b, float t) {
    SpriteVertex v;
    v.x = a.x + t * (b.x - a.x);
    v.y = a.y + t * (b.y - a.y);
    v.z = a.z + t * (b.z - a.z);
    v.rhw = a.rhw + t * (b.rhw - a.rhw);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 2; ++k)
            v.uv[i][k] = a.uv[i][k] + t * (b.uv[i][k] - a.uv[i][k]);
    D3DCOLOR c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int ca = static_cast<int>((a.diffuse >> shift) & 0xFF),
            cb = static_cast<int>((b.diffuse >> shift) & 0xFF);
        int ch = static_cast<int>(static_cast<float>(ca) + t * static_cast<float>(cb - ca));
        c |= static_cast<D3DCOLOR>(std::clamp(ch, 0, 255)) << shift;
    }
    v.diffuse = c;
    return v;
}

// One Sutherland–Hodgman pass; `axis` 0 = x, 1 = y; `keepGreater` keeps
// coordinates >= edge.
int ClipPass(const SpriteVertex* in, int n, SpriteVertex* out, float edge, int axis, bool keepGreater) {
    auto coord = [axis](const SpriteVertex& v) { return axis == 0 ? v.x : v.y; };
    auto inside = [&](const SpriteVertex& v) {
        return keepGreater ? !(coord(v) < edge) : !(coord(v) > edge);
    };
    int m = 0;
    for (int i = 0; i < n && m < 8; ++i) {
        const SpriteVertex& a = in[i];
        const SpriteVertex& b = in[(i + 1) % n];
        bool ia = inside(a), ib = inside(b);
        if (ia) out[m++] = a;
        if (ia != ib && m < 8) {
            float t = (edge - coord(a)) / (coord(b) - coord(a));
            out[m++] = Lerp(a, b, t);
        }
    }
    return m;
}

} // namespace

void AddVramUse(int bytes) {
    g_vramUse += bytes;
    g_vramPeak = std::max(g_vramPeak, g_vramUse);
}
int GetVramUse() {
    return g_vramUse;
}
int GetVramPeak() {
    return g_vramPeak;
}
void ResetVramUse() {
    g_vramUse = g_vramPeak = 0;
}

void BuildBoxPlanes(const CVector3* min, const CVector3* max, CVector3 corners[8], D3DXPLANE planes[6],
                    const CMatrix* world) {
    for (int i = 0; i < 8; ++i) {
        D3DXVECTOR3 p((i & 1) ? max->x : min->x, (i & 2) ? max->y : min->y, (i & 4) ? max->z : min->z);
        D3DXVECTOR3 o = p;
        if (world) {
            D3DXMATRIX m = M(*world);
            D3DXVec3TransformCoord(&o, &p, &m);
        }
        corners[i].Set(o.x, o.y, o.z);
    }
    static const int kPlanes[6][3] = {{0, 1, 2}, {6, 7, 5}, {2, 6, 4}, {7, 3, 5}, {2, 3, 6}, {1, 0, 4}};
    for (int j = 0; j < 6; ++j) {
        D3DXVECTOR3 a = V(corners[kPlanes[j][0]]), b = V(corners[kPlanes[j][1]]),
                    c = V(corners[kPlanes[j][2]]);
        D3DXPlaneFromPoints(&planes[j], &a, &b, &c);
    }
}

int SegmentHitsFace(const CVector3 segment[2], const CVector3 face[4], const D3DXPLANE& plane) {
    float d0 = PlaneValue(plane, segment[0]), d1 = PlaneValue(plane, segment[1]);
    if (!(d0 <= 0 || d1 <= 0) || !(d0 >= 0 || d1 >= 0)) return 0; // both > 0, both < 0, or NaN
    D3DXVECTOR3 p0 = V(segment[0]), p1 = V(segment[1]), h;
    if (!D3DXPlaneIntersectLine(&h, &plane, &p0, &p1)) return 0;
    float a = std::fabs(plane.a), b = std::fabs(plane.b), c = std::fabs(plane.c);
    auto project = [&](const D3DXVECTOR3& v, float* u, float* w) {
        if (a > b && a > c) {
            *u = v.y, *w = v.z;
        } else if (b > a && b > c) {
            *u = v.x, *w = v.z;
        } else {
            *u = v.x, *w = v.y;
        }
    };
    float qx[4], qy[4], hx, hy;
    for (int i = 0; i < 4; ++i)
        project(V(face[i]), &qx[i], &qy[i]);
    project(h, &hx, &hy);
    float o = (qx[1] - qx[0]) * (qy[2] - qy[0]) - (qy[1] - qy[0]) * (qx[2] - qx[0]);
    bool allLe = true, allGt = true;
    for (int i = 0; i < 4; ++i) {
        int n = (i + 1) % 4;
        float e = (qx[n] - qx[i]) * (hy - qy[i]) - (qy[n] - qy[i]) * (hx - qx[i]);
        if (!(e <= 0)) allLe = false;
        if (!(e > 0)) allGt = false;
    }
    return (o < 0 ? allLe : allGt) ? 1 : 0;
}

int TestBoxes(const CVector3 cornersA[8], const D3DXPLANE planesA[6], const CVector3 cornersB[8],
              const D3DXPLANE planesB[6]) {
    unsigned all = 0x3F;
    for (int i = 0; i < 8; ++i) {
        unsigned code = Outcode(cornersA[i], planesB);
        if (code == 0) return 0;
        all &= code;
    }
    if (all) return 1;
    auto crosses = [](const CVector3 edgesOf[8], const CVector3 facesOf[8], const D3DXPLANE planes[6]) {
        for (const auto& e : kBoxEdges) {
            CVector3 seg[2] = {edgesOf[e[0]], edgesOf[e[1]]};
            for (int f = 0; f < 6; ++f) {
                CVector3 face[4] = {facesOf[kBoxFaces[f][0]], facesOf[kBoxFaces[f][1]],
                                    facesOf[kBoxFaces[f][2]], facesOf[kBoxFaces[f][3]]};
                if (SegmentHitsFace(seg, face, planes[f])) return true;
            }
        }
        return false;
    };
    if (crosses(cornersB, cornersA, planesA)) return 2;
    if (crosses(cornersA, cornersB, planesB)) return 2;
    return Outcode(cornersB[0], planesA) == 0 ? 2 : 3;
}

void SetUnprojectViewProjection(const CMatrix* viewProjection) {
    if (viewProjection) g_unprojectViewProjection = *viewProjection;
}

void UnprojectPoint(CVector3* out, const CVector3* screen) {
    if (!out || !screen) return;
    RECT vp;
    GetViewportRect(&vp);
    float w = static_cast<float>(vp.right - vp.left), h = static_cast<float>(vp.bottom - vp.top);
    CMatrix viewport;
    viewport.SetIdentity();
    viewport.Set(1, 1, w / 2);
    viewport.Set(2, 2, -h / 2);
    viewport.Set(4, 1, w / 2);
    viewport.Set(4, 2, h / 2);
    CMatrix m, inv;
    m.SetProduct(g_unprojectViewProjection, viewport);
    inv.SetIdentity();
    inv.SetInverse(m);
    out->SetTransformCoord(*screen, inv);
    // A perspective projection leaves a homogeneous w: divide it out to get the world point.
    const float hw =
        screen->x * inv.Get(1, 4) + screen->y * inv.Get(2, 4) + screen->z * inv.Get(3, 4) + inv.Get(4, 4);
    if (hw != 0.0f && hw != 1.0f) out->Set(out->x / hw, out->y / hw, out->z / hw);
}

int RayHitsBox(const CMatrix* m, const CVector3* min, const CVector3* max, const CVector3* p,
               const CVector3* q) {
    CVector3 t(m->Get(4, 1), m->Get(4, 2), m->Get(4, 3));
    CVector3 pp(p->x - t.x, p->y - t.y, p->z - t.z), qq(q->x - t.x, q->y - t.y, q->z - t.z);
    CVector3 pt, qt;
    pt.SetTransformNormal(pp, *m);
    qt.SetTransformNormal(qq, *m);
    D3DXVECTOR3 a = V(*min), b = V(*max), pos = V(pt), dir = V(qt);
    return D3DXBoxBoundProbe(&a, &b, &pos, &dir) ? 1 : 0;
}

int ClipPolygonToRect(const SpriteVertex* in, SpriteVertex* out, const RECT* clip, int count) {
    if (!in || !out || !clip || count < 3) return 0;
    SpriteVertex a[8], b[8];
    int n = std::min(count, 4);
    std::copy(in, in + n, a);
    n = ClipPass(a, n, b, static_cast<float>(clip->left), 0, true);
    n = ClipPass(b, n, a, static_cast<float>(clip->right), 0, false);
    n = ClipPass(a, n, b, static_cast<float>(clip->top), 1, true);
    n = ClipPass(b, n, a, static_cast<float>(clip->bottom), 1, false);
    if (n < 3) return 0;
    for (int k = 1; k <= n - 2; ++k) {
        out[(k - 1) * 3 + 0] = a[0];
        out[(k - 1) * 3 + 1] = a[k];
        out[(k - 1) * 3 + 2] = a[k + 1];
    }
    return n - 2;
}

namespace {

int PixelBytes(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) return 4;
    if (format >= D3DFMT_R5G6B5 && format <= D3DFMT_A4R4G4B4) return 2;
    return 0;
}

} // namespace

int CopyImageRect(const LockedImage* dst, POINT dstPos, const LockedImage* src, RECT srcRect,
                  D3DFORMAT format, ProgressProc progress) {
    if (!dst || !src || !dst->bits || !src->bits) return 0;
    int bpp = PixelBytes(format);
    if (!bpp) return 1;
    int w = srcRect.right - srcRect.left, h = srcRect.bottom - srcRect.top;
    if (w <= 0 || h <= 0) return 1;
    for (int y = 0; y < h; ++y) {
        const BYTE* s = static_cast<const BYTE*>(src->bits) +
                        static_cast<ptrdiff_t>(srcRect.top + y) * src->pitch +
                        static_cast<ptrdiff_t>(srcRect.left) * bpp;
        BYTE* d = static_cast<BYTE*>(dst->bits) + static_cast<ptrdiff_t>(dstPos.y + y) * dst->pitch +
                  static_cast<ptrdiff_t>(dstPos.x) * bpp;
        std::memcpy(d, s, static_cast<size_t>(w) * bpp);
        if (progress && ((y + 1) & 0xFFFF) == 0) progress(0);
    }
    return 1;
}

int StretchImage(const LockedImage* dst, const LockedImage* src, D3DFORMAT format, ProgressProc progress) {
    if (!dst || !src || !dst->bits || !src->bits) return 0;
    if (dst->pitch == src->pitch && dst->width == src->width && dst->height == src->height) {
        std::memcpy(dst->bits, src->bits, static_cast<size_t>(dst->pitch) * dst->height);
        return 1;
    }
    int bpp = PixelBytes(format);
    if (!bpp || dst->width <= 0 || dst->height <= 0) return 1;
    unsigned sxStep = static_cast<unsigned>((static_cast<long long>(src->width) << 16) / dst->width);
    unsigned syStep = static_cast<unsigned>((static_cast<long long>(src->height) << 16) / dst->height);
    unsigned sy = 0;
    long long count = 0;
    for (int j = 0; j < dst->height; ++j, sy += syStep) {
        const BYTE* srow =
            static_cast<const BYTE*>(src->bits) + static_cast<ptrdiff_t>(sy >> 16) * src->pitch;
        BYTE* drow = static_cast<BYTE*>(dst->bits) + static_cast<ptrdiff_t>(j) * dst->pitch;
        unsigned sx = 0;
        for (int i = 0; i < dst->width; ++i, sx += sxStep) {
            std::memcpy(drow + static_cast<ptrdiff_t>(i) * bpp, srow + static_cast<ptrdiff_t>(sx >> 16) * bpp,
                        bpp);
            if (progress && (++count & 0xFFFF) == 0) progress(0);
        }
    }
    return 1;
}
