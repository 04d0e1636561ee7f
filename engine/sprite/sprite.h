// Sprite batches: textured, coloured triangles in screen coordinates drawn
// with one call per Render, with optional depth scale, uniform scale, clip
// rectangle and a painter's-order sort by a 16-bit key.
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/matrix.h"
#include "engine/core/object.h"
#include "engine/graphics/float_rect.h"
#include "engine/graphics/geometry.h"

#include <vector>

class CTexture;

class CSprite : public CZelkObject {
public:
    CSprite();
    ~CSprite() override;

    virtual bool AddPolygon(const SpriteVertex& a, const SpriteVertex& b, const SpriteVertex& c, float key);
    virtual HRESULT Flush();
    virtual void OnLostDevice();
    virtual HRESULT OnResetDevice();
    virtual void SetTexture(CTexture* texture, int stage);

    virtual bool DrawRectGradientF(CFloatRect* dest, float key, CFloatRect* src, const D3DCOLOR colours[4],
                                   int stages);
    virtual bool DrawRectF(CFloatRect* dest, float key, CFloatRect* src, D3DCOLOR colour, int stages);
    virtual bool DrawRectGradient(const RECT* dest, float key, const RECT* src, const D3DCOLOR colours[4],
                                  int stages);
    virtual bool DrawRect(const RECT* dest, float key, const RECT* src, D3DCOLOR colour, int stages);
    virtual bool DrawRectRotatedGradientF(CFloatRect* dest, float key, CFloatRect* src,
                                          const D3DCOLOR colours[4], int angle, float dx, float dy,
                                          int stages);
    virtual bool DrawRectRotatedF(CFloatRect* dest, float key, CFloatRect* src, D3DCOLOR colour, int angle,
                                  float dx, float dy, int stages);
    virtual bool DrawRectRotatedGradient(const RECT* dest, float key, const RECT* src,
                                         const D3DCOLOR colours[4], int angle, int dx, int dy, int stages);
    virtual bool DrawRectRotated(const RECT* dest, float key, const RECT* src, D3DCOLOR colour, int angle,
                                 int dx, int dy, int stages);
    virtual bool DrawRect3DGradientF(CFloatRect* dest, float key, CFloatRect* src, const D3DCOLOR colours[4],
                                     int angle1, int angle2, int angle3, int stages);
    virtual bool DrawRect3DF(CFloatRect* dest, float key, CFloatRect* src, D3DCOLOR colour, int angle1,
                             int angle2, int angle3, int stages);
    virtual bool DrawRect3DGradient(const RECT* dest, float key, const RECT* src, const D3DCOLOR colours[4],
                                    int angle1, int angle2, int angle3, int stages);
    virtual bool DrawRect3D(const RECT* dest, float key, const RECT* src, D3DCOLOR colour, int angle1,
                            int angle2, int angle3, int stages);
    virtual bool DrawQuadGradientF(CFloatPoint points[4], float key, CFloatRect* src,
                                   const D3DCOLOR colours[4], int stages);
    virtual bool DrawQuadF(CFloatPoint points[4], float key, CFloatRect* src, D3DCOLOR colour, int stages);
    virtual bool DrawQuadGradient(const int points[8], float key, const RECT* src, const D3DCOLOR colours[4],
                                  int stages);
    virtual bool DrawQuad(const int points[8], float key, const RECT* src, D3DCOLOR colour, int stages);
    virtual bool DrawStripF(CFloatPoint* points, float key, const float* halfWidths, const int* angles,
                            const D3DCOLOR* colours, CFloatRect* src, int n);
    virtual bool DrawStrip(const float* xs, const float* ys, float key, const float* halfWidths,
                           const int* angles, const D3DCOLOR* colours, const RECT* src, int n);

    virtual void Render();
    virtual void SetDepthScale(float cx, float cy, float baseKey, float factor);
    virtual void ClearDepthScale();
    virtual void SetScale(float cx, float cy, float scale);
    virtual void ClearScale();
    virtual void SetSortMode(bool on);
    virtual void SetClipRect(const RECT* rc);
    virtual void Clear();

    CTexture* pTextures[4] = {};
    IDirect3DVertexBuffer8* pVertexBuffer = nullptr;
    int nBlendKind = 0;
    unsigned nCount = 0;
    unsigned nCapacity = 0;
    int nFormat = 0;
    unsigned nStride = 0;
    DWORD dwFvf = 0;
    unsigned nQueuedBytes = 0;
    float fDepthCx = 0, fDepthCy = 0, fDepthBaseKey = 0, fDepthFactor = 0;
    bool bDepthScale = false;
    float fScaleCx = 0, fScaleCy = 0, fScale = 1;
    bool bScale = false;
    bool bSortMode = false;
    bool bClip = false;
    RECT rcClip{};

private:
    struct PolygonRecord {
        SpriteVertex v[3];
        PolygonRecord* pNext;
    };
    friend CSprite* CreateSprite(int nQuads, int nFormat, int kind);
    HRESULT CreateBuffer();
    // Texture coordinates of one source rectangle on every stage that holds
    // a texture (stages without one get 0).
    void StageCoords(const float src[][4], int stages, float inset, float uv[4][4][2]);
    bool AddQuad(const SpriteVertex q[4], float key);
    bool RectCommon(float l, float t, float r, float b, float key, const float src[][4], const D3DCOLOR c[4],
                    int stages, float inset);
    bool RotatedCommon(float l, float t, float r, float b, float px, float py, int angle, float key,
                       const float src[][4], const D3DCOLOR c[4], int stages);
    bool Rect3DCommon(float l, float t, float hw, float hh, float key, const float src[][4],
                      const D3DCOLOR c[4], int a1, int a2, int a3, int stages);
    bool QuadCommon(const float p[4][2], float key, const float src[][4], const D3DCOLOR c[4], int stages);
    bool StripCommon(const float* xs, const float* ys, float key, const float* halfWidths, const int* angles,
                     const D3DCOLOR* colours, const float src[4], int n);

    std::vector<PolygonRecord*> sortTable_;
    std::vector<PolygonRecord> records_;
    std::vector<BYTE> staging_;
    CMatrix rotation3D_;
};

CSprite* CreateSprite(int nQuads, int nFormat, int kind);
