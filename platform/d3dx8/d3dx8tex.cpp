#include "d3dx8/d3dx8tex.h"
#include "d3d8/core/formats.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

thread_local std::string g_lastError;

HRESULT Refuse(const std::string& why) {
    g_lastError = why;
    return D3DXERR_INVALIDDATA;
}

void FillInfo(const d3dx8::DecodedImage& img, D3DXIMAGE_INFO* info) {
    if (!info) return;
    info->Width = img.width;
    info->Height = img.height;
    info->Depth = 1;
    info->MipLevels = 1;
    info->Format = img.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    info->ResourceType = D3DRTYPE_TEXTURE;
    info->ImageFileFormat = img.fileFormat;
}

UINT NextPow2(UINT v) {
    UINT p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

} // namespace

const char* D3DXGetLastImageError() {
    return g_lastError.c_str();
}

HRESULT D3DXGetImageInfoFromFileA(const char* pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
    if (!pSrcFile) return D3DERR_INVALIDCALL;
    d3dx8::DecodedImage img;
    std::string error;
    if (!d3dx8::DecodeImageFile(pSrcFile, &img, &error)) return Refuse(error);
    FillInfo(img, pSrcInfo);
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromResourceA(HMODULE, const char*, D3DXIMAGE_INFO*) {
    return Refuse("no module resources on this platform");
}

HRESULT D3DXLoadSurfaceFromResourceA(IDirect3DSurface8*, const PALETTEENTRY*, const RECT*, HMODULE,
                                     const char*, const RECT*, DWORD, D3DCOLOR, D3DXIMAGE_INFO*) {
    return Refuse("no module resources on this platform");
}

HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface8* pDestSurface, const PALETTEENTRY*, const RECT* pDestRect,
                                 const char* pSrcFile, const RECT* pSrcRect, DWORD, D3DCOLOR ColorKey,
                                 D3DXIMAGE_INFO* pSrcInfo) {
    if (!pDestSurface || !pSrcFile) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    if (FAILED(pDestSurface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    if (d3d8core::TextureFormatBytes(desc.Format) == 0) return D3DERR_INVALIDCALL;
    d3dx8::DecodedImage img;
    std::string error;
    if (!d3dx8::DecodeImageFile(pSrcFile, &img, &error)) return Refuse(error);
    FillInfo(img, pSrcInfo);
    RECT src = pSrcRect ? *pSrcRect : RECT{0, 0, static_cast<LONG>(img.width), static_cast<LONG>(img.height)};
    RECT dst =
        pDestRect ? *pDestRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (src.left < 0 || src.top < 0 || src.right > static_cast<LONG>(img.width) ||
        src.bottom > static_cast<LONG>(img.height) || src.left >= src.right || src.top >= src.bottom)
        return D3DERR_INVALIDCALL;
    if (dst.left < 0 || dst.top < 0 || dst.right > static_cast<LONG>(desc.Width) ||
        dst.bottom > static_cast<LONG>(desc.Height) || dst.left >= dst.right || dst.top >= dst.bottom)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT lr{};
    HRESULT hr = pDestSurface->LockRect(&lr, &dst, 0);
    if (FAILED(hr)) return hr;
    UINT dw = static_cast<UINT>(dst.right - dst.left), dh = static_cast<UINT>(dst.bottom - dst.top);
    UINT sw = static_cast<UINT>(src.right - src.left), sh = static_cast<UINT>(src.bottom - src.top);
    std::vector<BYTE> row(static_cast<size_t>(dw) * 4);
    for (UINT y = 0; y < dh; ++y) {
        UINT sy =
            static_cast<UINT>(src.top) + static_cast<UINT>(static_cast<unsigned long long>(y) * sh / dh);
        for (UINT x = 0; x < dw; ++x) {
            UINT sx =
                static_cast<UINT>(src.left) + static_cast<UINT>(static_cast<unsigned long long>(x) * sw / dw);
            const BYTE* p = &img.bgra[(static_cast<size_t>(sy) * img.width + sx) * 4];
            BYTE* q = &row[x * 4];
            std::memcpy(q, p, 4);
            if (!img.hasAlpha) q[3] = 255;
            D3DCOLOR argb = (static_cast<D3DCOLOR>(q[3]) << 24) | (q[2] << 16) | (q[1] << 8) | q[0];
            if (ColorKey != 0 && argb == ColorKey) std::memset(q, 0, 4);
        }
        d3d8core::RowFromBgra8(desc.Format, row.data(),
                               static_cast<BYTE*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch, dw);
    }
    pDestSurface->UnlockRect();
    return D3D_OK;
}

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                     UINT* pNumMipLevels, DWORD, D3DFORMAT*, D3DPOOL) {
    if (!pDevice) return D3DERR_INVALIDCALL;
    D3DCAPS8 caps{};
    HRESULT hr = pDevice->GetDeviceCaps(&caps);
    if (FAILED(hr)) return hr;
    UINT w = pWidth && *pWidth && *pWidth != D3DX_DEFAULT ? *pWidth : 256;
    UINT h = pHeight && *pHeight && *pHeight != D3DX_DEFAULT ? *pHeight : 256;
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
    w = std::min<UINT>(w, caps.MaxTextureWidth ? caps.MaxTextureWidth : w);
    h = std::min<UINT>(h, caps.MaxTextureHeight ? caps.MaxTextureHeight : h);
    if (pWidth) *pWidth = w;
    if (pHeight) *pHeight = h;
    if (pNumMipLevels) {
        UINT most = 1;
        for (UINT a = w, b = h; a > 1 || b > 1; a = std::max(1u, a / 2), b = std::max(1u, b / 2))
            ++most;
        if (*pNumMipLevels == 0 || *pNumMipLevels == D3DX_DEFAULT || *pNumMipLevels > most)
            *pNumMipLevels = most;
    }
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
    if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    UINT w = Width, h = Height, levels = MipLevels;
    HRESULT hr = D3DXCheckTextureRequirements(pDevice, &w, &h, &levels, Usage, &Format, Pool);
    if (FAILED(hr)) return hr;
    return pDevice->CreateTexture(w, h, levels, Usage, Format, Pool, ppTexture);
}
