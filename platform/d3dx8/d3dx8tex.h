// D3DX texture helpers: image information and loading from files into
// surfaces, and texture creation adjusted to what the device accepts.
#pragma once

#include "d3d8/d3d8.h"
#include "d3dx8/image_file.h"

constexpr HRESULT D3DXERR_INVALIDDATA = MAKE_D3DHRESULT(2905);

constexpr DWORD D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

struct D3DXIMAGE_INFO {
    UINT Width, Height, Depth, MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY;

HRESULT D3DXGetImageInfoFromFileA(const char* pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
// Programs carry no embedded resources on this platform: always D3DXERR_INVALIDDATA.
HRESULT D3DXGetImageInfoFromResourceA(HMODULE hSrcModule, const char* pSrcResource, D3DXIMAGE_INFO* pSrcInfo);

// Loads an image file into a lockable surface (image surfaces and
// system-memory texture levels), converting to the surface's format. A pixel
// equal to the non-zero colour key (ARGB) becomes transparent black. A size
// difference between source and destination rectangles is resolved by
// nearest-neighbour sampling.
HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface8* pDestSurface, const PALETTEENTRY* pDestPalette,
                                 const RECT* pDestRect, const char* pSrcFile, const RECT* pSrcRect,
                                 DWORD Filter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo);
HRESULT D3DXLoadSurfaceFromResourceA(IDirect3DSurface8* pDestSurface, const PALETTEENTRY* pDestPalette,
                                     const RECT* pDestRect, HMODULE hSrcModule, const char* pSrcResource,
                                     const RECT* pSrcRect, DWORD Filter, D3DCOLOR ColorKey,
                                     D3DXIMAGE_INFO* pSrcInfo);

// Adjusts a requested size, level count and format to the device's rules:
// clamped to the largest texture, rounded up to powers of two (and made
// square) where the device needs it.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight,
                                     UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool);
HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture8** ppTexture);

// Why the last image load on this thread failed, for the log.
const char* D3DXGetLastImageError();
