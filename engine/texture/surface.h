// Device surfaces that are not textures: render targets and depth-stencil
// buffers (the only kind this program creates).
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/object.h"
#include "engine/graphics/geometry.h"

class CSurface : public CZelkObject {
public:
    CSurface();
    ~CSurface() override;

    virtual void OnLostDevice();
    virtual void OnResetDevice();
    virtual int GetWidth() { return nWidth; }
    virtual int GetHeight() { return nHeight; }
    virtual D3DFORMAT GetFormat() { return nFormat; }
    virtual int SetAsRenderTarget();
    virtual int SetDepthStencil();
    virtual int Lock(void** bits, int* pitch);
    virtual void Unlock();
    virtual void DrawToRenderTarget(int x, int y, int left, int top, int right, int bottom);
    virtual void CopyFromRenderTarget(int x, int y, int left, int top, int right, int bottom);
    virtual void CopyFromBackBuffer(int x, int y, int left, int top, int right, int bottom);
    virtual int IsValid() { return bValid; }

    int bRenderTarget = 0;
    int bDepthStencil = 0;
    int bLocked = 0;
    int bValid = 0;
    IDirect3DSurface8* pSurface = nullptr;
    int nWidth = 0, nHeight = 0;
    D3DFORMAT nFormat = D3DFMT_UNKNOWN;
    // Bytes this surface counted into the video-memory use.
    int nVramBytes = 0;
};

CSurface* CreateDepthBuffer(int width, int height, ProgressProc progress);

// Clips a rectangle copy to a destination of the given size: a negative x or
// y moves the source edge inward and the destination to 0; a rectangle
// running past the right or bottom edge is shortened. False when nothing is
// left to copy.
bool ClipCopyRect(int* x, int* y, RECT* src, int destWidth, int destHeight);
// Copies a rectangle between two device surfaces after ClipCopyRect.
HRESULT CopySurfaceRect(IDirect3DSurface8* from, IDirect3DSurface8* to, int x, int y, int left, int top,
                        int right, int bottom);
