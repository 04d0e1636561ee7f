#include "engine/texture/surface.h"

#include "engine/core/log.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"

#include <cstdint>

namespace {

unsigned Id(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

bool ClipCopyRect(int* x, int* y, RECT* src, int destWidth, int destHeight) {
    if (*x < 0) {
        src->left -= *x;
        *x = 0;
    }
    if (*y < 0) {
        src->top -= *y;
        *y = 0;
    }
    if (*x + (src->right - src->left) > destWidth) src->right = src->left + (destWidth - *x);
    if (*y + (src->bottom - src->top) > destHeight) src->bottom = src->top + (destHeight - *y);
    return src->right > src->left && src->bottom > src->top;
}

HRESULT CopySurfaceRect(IDirect3DSurface8* from, IDirect3DSurface8* to, int x, int y, int left, int top,
                        int right, int bottom) {
    if (!from || !to || !GetDevice()) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    to->GetDesc(&desc);
    RECT src{left, top, right, bottom};
    if (!ClipCopyRect(&x, &y, &src, static_cast<int>(desc.Width), static_cast<int>(desc.Height)))
        return D3D_OK;
    POINT at{x, y};
    return GetDevice()->CopyRects(from, &src, 1, to, &at);
}

CSurface::CSurface() {
    GetFamilyList(FAMILY_SURFACE).PushFront(this);
    LogPrintf("○ CreateSurface / ID [0x%08X] / ", Id(this));
}

CSurface::~CSurface() {
    if (GetDepthStencilRecord() == this) SetDepthStencilRecord(nullptr);
    if (pSurface) pSurface->Release();
    pSurface = nullptr;
    if (nVramBytes) AddVramUse(-nVramBytes);
    LogPrintf("● ReleaseSurface / ID [0x%08X] / [VRAM %.3lfMB]\n", Id(this), GetVramUse() / 1048576.0);
}

void CSurface::OnLostDevice() {
    if ((bRenderTarget || bDepthStencil) && pSurface) {
        pSurface->Release();
        pSurface = nullptr;
    }
}

void CSurface::OnResetDevice() {
    if (!(bRenderTarget || bDepthStencil) || !GetDevice()) return;
    HRESULT hr = bDepthStencil ? GetDevice()->CreateDepthStencilSurface(static_cast<UINT>(nWidth),
                                                                        static_cast<UINT>(nHeight), nFormat,
                                                                        D3DMULTISAMPLE_NONE, &pSurface)
                               : D3DERR_NOTAVAILABLE; // no render-target surfaces are made here
    if (FAILED(hr)) {
        pSurface = nullptr;
        bValid = 0;
        bRenderTarget = bDepthStencil = 0;
    }
}

int CSurface::SetAsRenderTarget() {
    if (!bRenderTarget || !pSurface || !GetDevice()) return 0;
    IDirect3DSurface8* depth = nullptr;
    GetDevice()->GetDepthStencilSurface(&depth);
    HRESULT hr = GetDevice()->SetRenderTarget(pSurface, depth);
    if (depth) depth->Release();
    if (FAILED(hr)) {
        LogPrintf("  ERROR Can't set RenderTarget [%s]\n", GetErrorText(hr));
        return 0;
    }
    return 1;
}

int CSurface::SetDepthStencil() {
    if (!bDepthStencil || !pSurface || !GetDevice()) return 0;
    IDirect3DSurface8* target = nullptr;
    GetDevice()->GetRenderTarget(&target);
    HRESULT hr = GetDevice()->SetRenderTarget(target, pSurface);
    if (target) target->Release();
    if (FAILED(hr)) return 0;
    SetDepthStencilRecord(this);
    return 1;
}

int CSurface::Lock(void** bits, int* pitch) {
    if (!bValid || !pSurface) return 0;
    D3DLOCKED_RECT lr{};
    bLocked = SUCCEEDED(pSurface->LockRect(&lr, nullptr, 0)) ? 1 : 0;
    if (bLocked) {
        if (bits) *bits = lr.pBits;
        if (pitch) *pitch = lr.Pitch;
    }
    return bLocked;
}

void CSurface::Unlock() {
    if (bLocked && pSurface) pSurface->UnlockRect();
    bLocked = 0;
}

void CSurface::DrawToRenderTarget(int x, int y, int left, int top, int right, int bottom) {
    if (!bValid || !GetDevice()) return;
    IDirect3DSurface8* target = nullptr;
    if (SUCCEEDED(GetDevice()->GetRenderTarget(&target)))
        CopySurfaceRect(pSurface, target, x, y, left, top, right, bottom);
    if (target) target->Release();
}

void CSurface::CopyFromRenderTarget(int x, int y, int left, int top, int right, int bottom) {
    if (!bValid || !GetDevice()) return;
    IDirect3DSurface8* target = nullptr;
    if (SUCCEEDED(GetDevice()->GetRenderTarget(&target)))
        CopySurfaceRect(target, pSurface, x, y, left, top, right, bottom);
    if (target) target->Release();
}

void CSurface::CopyFromBackBuffer(int x, int y, int left, int top, int right, int bottom) {
    if (!bValid) return;
    IDirect3DSurface8* back = nullptr;
    if (GetBackBufferSurface(&back)) CopySurfaceRect(back, pSurface, x, y, left, top, right, bottom);
    if (back) back->Release();
}

CSurface* CreateDepthBuffer(int width, int height, ProgressProc progress) {
    CSurface* s = new CSurface();
    s->nWidth = width;
    s->nHeight = height;
    s->nFormat = D3DFMT_D16;
    if (!GetDevice() || width <= 0 || height <= 0 ||
        FAILED(GetDevice()->CreateDepthStencilSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                                      D3DFMT_D16, D3DMULTISAMPLE_NONE, &s->pSurface))) {
        s->pSurface = nullptr;
        LogPrintf("Error Can't Create DepthBuffer\n");
        return s;
    }
    if (progress) progress(0);
    s->nVramBytes = GetBytesPerPixel(D3DFMT_D16) * height * width;
    AddVramUse(s->nVramBytes);
    LogPrintf("[%dx%d] / [%s] / %u ByteUse / Complete! [VRAM %.3lfMB]\n", width, height,
              GetFormatName(D3DFMT_D16), static_cast<unsigned>(sizeof(CSurface)), GetVramUse() / 1048576.0);
    s->bDepthStencil = 1;
    s->bValid = 1;
    return s;
}
