#include "engine/sprite/sprite.h"

#include "engine/core/angle.h"
#include "engine/core/log.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/texture/texture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr unsigned kRecordSize = 160; // as the batch counts its own use
constexpr int kSortKeys = 65536;

unsigned Id(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

bool KeyInRange(float key) {
    return key >= 0.0f && key <= 65535.0f;
}

void FromRect(const RECT& r, float out[4]) {
    out[0] = static_cast<float>(r.left), out[1] = static_cast<float>(r.top);
    out[2] = static_cast<float>(r.right), out[3] = static_cast<float>(r.bottom);
}

void FromFloatRect(const CFloatRect& r, float out[4]) {
    out[0] = r.GetLeft(), out[1] = r.GetTop(), out[2] = r.GetRight(), out[3] = r.GetBottom();
}

} // namespace

CSprite::CSprite() {
    GetFamilyList(FAMILY_SPRITE).PushFront(this);
    LogPrintf("○ CreateSprite  / ID [0x%08X] / ", Id(this));
    rotation3D_.SetIdentity();
}

CSprite::~CSprite() {
    if (IsSoftwareVertexProcessing()) {
        LogPrintf("● ReleaseSprite  / ID [0x%08X]\n", Id(this));
    } else {
        AddVramUse(-static_cast<int>(nCapacity * 3 * nStride));
        LogPrintf("● ReleaseSprite  / ID [0x%08X] / [VRAM %.3lfMB]\n", Id(this), GetVramUse() / 1048576.0);
    }
    for (CTexture*& t : pTextures)
        if (t) {
            t->Release();
            t = nullptr;
        }
    if (pVertexBuffer) pVertexBuffer->Release();
    pVertexBuffer = nullptr;
}

HRESULT CSprite::CreateBuffer() {
    if (!GetDevice() || nCapacity == 0) return D3DERR_INVALIDCALL;
    return GetDevice()->CreateVertexBuffer(nCapacity * 3 * nStride, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                           dwFvf, D3DPOOL_DEFAULT, &pVertexBuffer);
}

CSprite* CreateSprite(int nQuads, int nFormat, int kind) {
    static const DWORD kFvf[5] = {0x044, 0x144, 0x244, 0x344, 0x444};
    static const unsigned kStride[5] = {20, 28, 36, 44, 52};
    CSprite* s = new CSprite();
    s->nCapacity = nQuads > 0 ? static_cast<unsigned>(nQuads) * 2 : 0;
    s->nFormat = std::clamp(nFormat, 0, 4);
    s->nStride = kStride[s->nFormat];
    s->dwFvf = kFvf[s->nFormat];
    s->nBlendKind = kind;
    if (FAILED(s->CreateBuffer())) s->pVertexBuffer = nullptr;
    try {
        s->records_.resize(s->nCapacity);
        s->staging_.resize(static_cast<size_t>(s->nCapacity) * 3 * s->nStride);
        s->sortTable_.assign(kSortKeys, nullptr);
    } catch (const std::bad_alloc&) {
        // A batch without memory accepts no triangles.
        s->nCapacity = 0;
    }
    static const char* const kWords[8] = {"None Blend / ",   "Normal Blend / ", "Add Blend / ",
                                          "Sub Blend / ",    "Mul Blend / ",    "OneOne Blend / ",
                                          "Bright Blend / ", "Revease Blend / "};
    if (kind >= 0 && kind < 8) LogPrintf("%s", kWords[kind]);
    unsigned kbytes =
        static_cast<unsigned>((s->nCapacity * (3 * s->nStride + kRecordSize) + sizeof(CSprite)) / 1024);
    if (IsSoftwareVertexProcessing()) {
        LogPrintf("MaxPolygon %d / MaxVertex %u / %u KByteUse / Complete!\n", static_cast<int>(s->nCapacity),
                  s->nCapacity * 3, kbytes);
    } else {
        AddVramUse(static_cast<int>(s->nCapacity * 3 * s->nStride));
        LogPrintf("MaxPolygon %d / MaxVertex %u / %u KByteUse / Complete! [VRAM %.3lfMB]\n",
                  static_cast<int>(s->nCapacity), s->nCapacity * 3, kbytes, GetVramUse() / 1048576.0);
    }
    return s;
}

bool CSprite::AddPolygon(const SpriteVertex& a, const SpriteVertex& b, const SpriteVertex& c, float key) {
    // The key picks a sort bucket; one that is not a number or lies outside
    // 0-65535 names none, and the triangle is refused like the drawing
    // operations refuse it.
    if (!KeyInRange(key)) return false;
    SpriteVertex v[3] = {a, b, c};
    if (bDepthScale) {
        float s = 1.0f / (((key - fDepthBaseKey) * fDepthFactor + 65536.0f) / 65536.0f);
        for (auto& p : v)
            p.x = fDepthCx + s * (p.x - fDepthCx), p.y = fDepthCy + s * (p.y - fDepthCy);
    }
    if (bScale)
        for (auto& p : v)
            p.x = fScaleCx + fScale * (p.x - fScaleCx), p.y = fScaleCy + fScale * (p.y - fScaleCy);
    for (auto& p : v)
        p.x += -0.5f, p.y += -0.5f;
    SpriteVertex clipped[18];
    const SpriteVertex* tris = v;
    unsigned n = 1;
    if (bClip) {
        int k = ClipPolygonToRect(v, clipped, &rcClip, 3);
        if (k <= 0) return false;
        tris = clipped;
        n = static_cast<unsigned>(k);
    }
    if (bSortMode) {
        int bucket = static_cast<int>(key);
        for (unsigned t = 0; t < n; ++t) {
            if (nCount >= nCapacity) return false;
            PolygonRecord& r = records_[nCount];
            std::copy(tris + t * 3, tris + t * 3 + 3, r.v);
            PolygonRecord*& head = sortTable_[bucket];
            if (!head) {
                r.pNext = nullptr;
                head = &r;
            } else {
                r.pNext = head->pNext;
                head->pNext = &r;
            }
            ++nCount;
        }
        return true;
    }
    if (bClip ? nCount + n >= nCapacity : nCount >= nCapacity) return false;
    for (unsigned i = 0; i < 3 * n; ++i)
        std::memcpy(&staging_[nQueuedBytes + i * nStride], &tris[i], nStride);
    nQueuedBytes += 3 * nStride * n;
    nCount += n;
    return true;
}

HRESULT CSprite::Flush() {
    if (!pVertexBuffer) return D3DERR_INVALIDCALL;
    BYTE* dst = nullptr;
    HRESULT hr = pVertexBuffer->Lock(0, bSortMode ? 0 : nQueuedBytes, &dst, D3DLOCK_DISCARD);
    if (FAILED(hr)) return hr;
    if (bSortMode) {
        // The buckets stay filled until Clear, so a second Render (or one
        // after a device restore) uploads the same triangles again.
        size_t at = 0;
        for (int key = kSortKeys - 1; key >= 0; --key)
            for (PolygonRecord* r = sortTable_[key]; r; r = r->pNext)
                for (const SpriteVertex& v : r->v) {
                    std::memcpy(dst + at, &v, nStride);
                    at += nStride;
                }
    } else {
        std::memcpy(dst, staging_.data(), nQueuedBytes);
    }
    return pVertexBuffer->Unlock();
}

void CSprite::OnLostDevice() {
    if (pVertexBuffer) pVertexBuffer->Release();
    pVertexBuffer = nullptr;
}

HRESULT CSprite::OnResetDevice() {
    HRESULT hr = CreateBuffer();
    if (FAILED(hr)) pVertexBuffer = nullptr;
    return hr;
}

void CSprite::SetTexture(CTexture* texture, int stage) {
    if (stage < 0 || stage > 3) return;
    // The new reference is taken before the old one goes: binding again the
    // texture the stage alone holds must not free it on the way.
    CTexture* bound = nullptr;
    if (texture && texture->IsValid()) {
        texture->AddRef();
        bound = texture;
    }
    if (pTextures[stage]) pTextures[stage]->Release();
    pTextures[stage] = bound;
}

void CSprite::Render() {
    if (nCount == 0 || !GetDevice()) return;
    Flush();
    SetVertexFormat(dwFvf);
    for (int i = 0; i < nFormat; ++i)
        SetTextureCached(pTextures[i], i);
    if (nBlendKind == 3) {
        BeginFill2D(3);
        SetBlendKind(2);
        // The fill bracket changed the format and the textures: draw with ours.
        SetVertexFormat(dwFvf);
        for (int i = 0; i < nFormat; ++i)
            SetTextureCached(pTextures[i], i);
    } else {
        SetBlendKind(nBlendKind);
    }
    if (pVertexBuffer) {
        GetDevice()->SetStreamSource(0, pVertexBuffer, nStride);
        GetDevice()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, nCount);
        AddPolygonCount(static_cast<int>(nCount));
    }
    if (nBlendKind == 3) EndFill2D();
}

void CSprite::SetDepthScale(float cx, float cy, float baseKey, float factor) {
    fDepthCx = cx, fDepthCy = cy, fDepthBaseKey = baseKey, fDepthFactor = factor;
    bDepthScale = true;
}

void CSprite::ClearDepthScale() {
    bDepthScale = false;
}

void CSprite::SetScale(float cx, float cy, float scale) {
    fScaleCx = cx, fScaleCy = cy, fScale = scale;
    bScale = true;
}

void CSprite::ClearScale() {
    bScale = false;
}

void CSprite::SetSortMode(bool on) {
    bSortMode = on;
    Clear();
}

void CSprite::SetClipRect(const RECT* rc) {
    bClip = rc != nullptr;
    rcClip = rc ? *rc : RECT{0, 0, 0, 0};
}

void CSprite::Clear() {
    if (nCount && !sortTable_.empty()) std::fill(sortTable_.begin(), sortTable_.end(), nullptr);
    nCount = 0;
    nQueuedBytes = 0;
}

// ---- drawing operations ----

void CSprite::StageCoords(const float src[][4], int stages, float inset, float uv[4][4][2]) {
    std::memset(uv, 0, sizeof(float) * 32);
    for (int i = 0; i < stages && i < 4; ++i) {
        CTexture* t = pTextures[i];
        if (!t) continue;
        float rw = t->GetInvImageWidth(), rh = t->GetInvImageHeight();
        float uL = (src[i][0] + inset) * rw, vT = (src[i][1] + inset) * rh;
        float uR = (src[i][2] - inset) * rw, vB = (src[i][3] - inset) * rh;
        const float c[4][2] = {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}};
        for (int k = 0; k < 4; ++k)
            uv[k][i][0] = c[k][0], uv[k][i][1] = c[k][1];
    }
}

bool CSprite::AddQuad(const SpriteVertex q[4], float key) {
    AddPolygon(q[0], q[1], q[2], key);
    AddPolygon(q[2], q[3], q[0], key);
    return true;
}

namespace {

SpriteVertex MakeVertex(float x, float y, float z, float rhw, D3DCOLOR c, const float uv[4][2]) {
    SpriteVertex v{};
    v.x = x, v.y = y, v.z = z, v.rhw = rhw, v.diffuse = c;
    std::memcpy(v.uv, uv, sizeof v.uv);
    return v;
}

} // namespace

bool CSprite::QuadCommon(const float p[4][2], float key, const float src[][4], const D3DCOLOR c[4],
                         int stages) {
    if (!KeyInRange(key)) return false;
    float uv[4][4][2];
    StageCoords(src, stages, GetTexelInset(), uv);
    SpriteVertex q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = MakeVertex(p[k][0], p[k][1], key / 65536.0f, 1.0f, c[k], uv[k]);
    return AddQuad(q, key);
}

bool CSprite::RectCommon(float l, float t, float r, float b, float key, const float src[][4],
                         const D3DCOLOR c[4], int stages, float inset) {
    if (!KeyInRange(key)) return false;
    float uv[4][4][2];
    StageCoords(src, stages, inset, uv);
    const float p[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    SpriteVertex q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = MakeVertex(p[k][0], p[k][1], key / 65536.0f, 1.0f, c[k], uv[k]);
    return AddQuad(q, key);
}

bool CSprite::RotatedCommon(float l, float t, float r, float b, float px, float py, int angle, float key,
                            const float src[][4], const D3DCOLOR c[4], int stages) {
    if (!KeyInRange(key)) return false;
    float p[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    for (auto& q : p) {
        float x = q[0] - px, y = q[1] - py;
        RotatePoint2D(&x, &y, angle);
        q[0] = x + px, q[1] = y + py;
    }
    return QuadCommon(p, key, src, c, stages);
}

bool CSprite::Rect3DCommon(float l, float t, float hw, float hh, float key, const float src[][4],
                           const D3DCOLOR c[4], int a1, int a2, int a3, int stages) {
    if (!KeyInRange(key)) return false;
    const float d = 4.0f * std::max(hw, hh);
    const float cx = l + hw, cy = t + hh;
    rotation3D_.SetRotation(a2, a1, a3);
    float uv[4][4][2];
    StageCoords(src, stages, GetTexelInset(), uv);
    const float corner[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    SpriteVertex q[4];
    for (int k = 0; k < 4; ++k) {
        CVector3 v(corner[k][0], corner[k][1], 0.0f);
        v.TransformCoord(rotation3D_);
        float z = v.z + d;
        q[k] = MakeVertex(d * v.x / z + cx, d * v.y / z + cy, key / 65536.0f, d / z, c[k], uv[k]);
    }
    return AddQuad(q, key);
}

bool CSprite::StripCommon(const float* xs, const float* ys, float key, const float* halfWidths,
                          const int* angles, const D3DCOLOR* colours, const float src[4], int n) {
    if (!KeyInRange(key)) return false;
    if (n < 2 || !xs || !ys || !halfWidths || !angles || !colours) return true;
    float uL = 0, uR = 0, vT = 0, vB = 0;
    if (CTexture* t = pTextures[0]) {
        const float inset = GetTexelInset();
        uL = (src[0] + inset) * t->GetInvImageWidth(), uR = (src[2] - inset) * t->GetInvImageWidth();
        vT = (src[1] + inset) * t->GetInvImageHeight(), vB = (src[3] - inset) * t->GetInvImageHeight();
    }
    auto vertex = [&](int i, float sign, float u) {
        float dx = 0, dy = halfWidths[i];
        RotatePoint2D(&dx, &dy, angles[i]);
        float v = vT + static_cast<float>(i) * (vB - vT) / static_cast<float>(n - 1);
        float uv[4][2] = {{u, v}, {0, 0}, {0, 0}, {0, 0}};
        return MakeVertex(xs[i] + sign * dx, ys[i] + sign * dy, key / 65536.0f, 1.0f, colours[i], uv);
    };
    for (int i = 0; i + 1 < n; ++i) {
        SpriteVertex a = vertex(i, -1, uL), b = vertex(i, 1, uR), c = vertex(i + 1, -1, uL),
                     d = vertex(i + 1, 1, uR);
        AddPolygon(a, b, c, key);
        AddPolygon(c, d, b, key);
    }
    return true;
}

namespace {

struct Sources {
    float v[4][4] = {};
};

Sources RectSources(const RECT* src, int stages) {
    Sources s;
    for (int i = 0; src && i < stages && i < 4; ++i)
        FromRect(src[i], s.v[i]);
    return s;
}

Sources FloatSources(const CFloatRect* src, int stages) {
    Sources s;
    for (int i = 0; src && i < stages && i < 4; ++i)
        FromFloatRect(src[i], s.v[i]);
    return s;
}

struct Colours {
    D3DCOLOR c[4];
};

Colours One(D3DCOLOR c) {
    return Colours{{c, c, c, c}};
}

Colours Four(const D3DCOLOR* c) {
    return c ? Colours{{c[0], c[1], c[2], c[3]}} : One(0);
}

} // namespace

bool CSprite::DrawRectGradientF(CFloatRect* d, float key, CFloatRect* src, const D3DCOLOR colours[4],
                                int stages) {
    if (!d) return KeyInRange(key);
    return RectCommon(d->GetLeft(), d->GetTop(), d->GetRight(), d->GetBottom(), key,
                      FloatSources(src, stages).v, Four(colours).c, stages, GetTexelInset());
}

bool CSprite::DrawRectF(CFloatRect* d, float key, CFloatRect* src, D3DCOLOR colour, int stages) {
    if (!d) return KeyInRange(key);
    return RectCommon(d->GetLeft(), d->GetTop(), d->GetRight(), d->GetBottom(), key,
                      FloatSources(src, stages).v, One(colour).c, stages, 0.0f);
}

bool CSprite::DrawRectGradient(const RECT* d, float key, const RECT* src, const D3DCOLOR colours[4],
                               int stages) {
    if (!d) return KeyInRange(key);
    float r[4];
    FromRect(*d, r);
    return RectCommon(r[0], r[1], r[2], r[3], key, RectSources(src, stages).v, Four(colours).c, stages,
                      GetTexelInset());
}

bool CSprite::DrawRect(const RECT* d, float key, const RECT* src, D3DCOLOR colour, int stages) {
    if (!d) return KeyInRange(key);
    float r[4];
    FromRect(*d, r);
    return RectCommon(r[0], r[1], r[2], r[3], key, RectSources(src, stages).v, One(colour).c, stages, 0.0f);
}

bool CSprite::DrawRectRotatedGradientF(CFloatRect* d, float key, CFloatRect* src, const D3DCOLOR colours[4],
                                       int angle, float dx, float dy, int stages) {
    if (!d) return KeyInRange(key);
    return RotatedCommon(d->GetLeft(), d->GetTop(), d->GetRight(), d->GetBottom(), d->GetLeft() + dx,
                         d->GetTop() + dy, angle, key, FloatSources(src, stages).v, Four(colours).c, stages);
}

bool CSprite::DrawRectRotatedF(CFloatRect* d, float key, CFloatRect* src, D3DCOLOR colour, int angle,
                               float dx, float dy, int stages) {
    if (!d) return KeyInRange(key);
    return RotatedCommon(d->GetLeft(), d->GetTop(), d->GetRight(), d->GetBottom(), d->GetLeft() + dx,
                         d->GetTop() + dy, angle, key, FloatSources(src, stages).v, One(colour).c, stages);
}

bool CSprite::DrawRectRotatedGradient(const RECT* d, float key, const RECT* src, const D3DCOLOR colours[4],
                                      int angle, int dx, int dy, int stages) {
    if (!d) return KeyInRange(key);
    float r[4];
    FromRect(*d, r);
    return RotatedCommon(r[0], r[1], r[2], r[3], static_cast<float>(d->left + dx),
                         static_cast<float>(d->top + dy), angle, key, RectSources(src, stages).v,
                         Four(colours).c, stages);
}

bool CSprite::DrawRectRotated(const RECT* d, float key, const RECT* src, D3DCOLOR colour, int angle, int dx,
                              int dy, int stages) {
    if (!d) return KeyInRange(key);
    float r[4];
    FromRect(*d, r);
    return RotatedCommon(r[0], r[1], r[2], r[3], static_cast<float>(d->left + dx),
                         static_cast<float>(d->top + dy), angle, key, RectSources(src, stages).v,
                         One(colour).c, stages);
}

bool CSprite::DrawRect3DGradientF(CFloatRect* d, float key, CFloatRect* src, const D3DCOLOR colours[4],
                                  int a1, int a2, int a3, int stages) {
    if (!d) return KeyInRange(key);
    return Rect3DCommon(d->GetLeft(), d->GetTop(), d->GetWidth() * 0.5f, d->GetHeight() * 0.5f, key,
                        FloatSources(src, stages).v, Four(colours).c, a1, a2, a3, stages);
}

bool CSprite::DrawRect3DF(CFloatRect* d, float key, CFloatRect* src, D3DCOLOR colour, int a1, int a2, int a3,
                          int stages) {
    if (!d) return KeyInRange(key);
    return Rect3DCommon(d->GetLeft(), d->GetTop(), d->GetWidth() * 0.5f, d->GetHeight() * 0.5f, key,
                        FloatSources(src, stages).v, One(colour).c, a1, a2, a3, stages);
}

bool CSprite::DrawRect3DGradient(const RECT* d, float key, const RECT* src, const D3DCOLOR colours[4], int a1,
                                 int a2, int a3, int stages) {
    if (!d) return KeyInRange(key);
    return Rect3DCommon(static_cast<float>(d->left), static_cast<float>(d->top),
                        static_cast<float>((d->right - d->left) / 2),
                        static_cast<float>((d->bottom - d->top) / 2), key, RectSources(src, stages).v,
                        Four(colours).c, a1, a2, a3, stages);
}

bool CSprite::DrawRect3D(const RECT* d, float key, const RECT* src, D3DCOLOR colour, int a1, int a2, int a3,
                         int stages) {
    if (!d) return KeyInRange(key);
    return Rect3DCommon(static_cast<float>(d->left), static_cast<float>(d->top),
                        static_cast<float>((d->right - d->left) / 2),
                        static_cast<float>((d->bottom - d->top) / 2), key, RectSources(src, stages).v,
                        One(colour).c, a1, a2, a3, stages);
}

bool CSprite::DrawQuadGradientF(CFloatPoint points[4], float key, CFloatRect* src, const D3DCOLOR colours[4],
                                int stages) {
    if (!points) return KeyInRange(key);
    float p[4][2];
    for (int i = 0; i < 4; ++i)
        p[i][0] = points[i].GetX(), p[i][1] = points[i].GetY();
    return QuadCommon(p, key, FloatSources(src, stages).v, Four(colours).c, stages);
}

bool CSprite::DrawQuadF(CFloatPoint points[4], float key, CFloatRect* src, D3DCOLOR colour, int stages) {
    if (!points) return KeyInRange(key);
    float p[4][2];
    for (int i = 0; i < 4; ++i)
        p[i][0] = points[i].GetX(), p[i][1] = points[i].GetY();
    return QuadCommon(p, key, FloatSources(src, stages).v, One(colour).c, stages);
}

bool CSprite::DrawQuadGradient(const int points[8], float key, const RECT* src, const D3DCOLOR colours[4],
                               int stages) {
    if (!points) return KeyInRange(key);
    float p[4][2];
    for (int i = 0; i < 4; ++i)
        p[i][0] = static_cast<float>(points[i * 2]), p[i][1] = static_cast<float>(points[i * 2 + 1]);
    return QuadCommon(p, key, RectSources(src, stages).v, Four(colours).c, stages);
}

bool CSprite::DrawQuad(const int points[8], float key, const RECT* src, D3DCOLOR colour, int stages) {
    if (!points) return KeyInRange(key);
    float p[4][2];
    for (int i = 0; i < 4; ++i)
        p[i][0] = static_cast<float>(points[i * 2]), p[i][1] = static_cast<float>(points[i * 2 + 1]);
    return QuadCommon(p, key, RectSources(src, stages).v, One(colour).c, stages);
}

bool CSprite::DrawStripF(CFloatPoint* points, float key, const float* halfWidths, const int* angles,
                         const D3DCOLOR* colours, CFloatRect* src, int n) {
    if (!KeyInRange(key)) return false;
    if (n < 2 || !points) return true;
    std::vector<float> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        xs[i] = points[i].GetX(), ys[i] = points[i].GetY();
    float s[4] = {};
    if (src) FromFloatRect(*src, s);
    return StripCommon(xs.data(), ys.data(), key, halfWidths, angles, colours, s, n);
}

bool CSprite::DrawStrip(const float* xs, const float* ys, float key, const float* halfWidths,
                        const int* angles, const D3DCOLOR* colours, const RECT* src, int n) {
    float s[4] = {};
    if (src) FromRect(*src, s);
    return StripCommon(xs, ys, key, halfWidths, angles, colours, s, n);
}
