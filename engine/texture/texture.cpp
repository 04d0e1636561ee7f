#include "engine/texture/texture.h"

#include "d3d8/core/formats.h"
#include "d3dx8/d3dx8.h"
#include "d3dx8/image_file.h"
#include "engine/core/angle.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/preparation.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/texture/qim.h"
#include "engine/texture/surface.h"
#include "win32/paths.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kTexturedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

unsigned Id(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

double VramMB() {
    return GetVramUse() / 1048576.0;
}

void Progress(ProgressProc progress) {
    if (progress) progress(0);
}

} // namespace

CTexture::CTexture() {
    GetFamilyList(FAMILY_TEXTURE).PushFront(this);
    LogPrintf("○ CreateTexture / ID [0x%08X] / ", Id(this));
}

namespace {

// Pixel blocks this large are unmapped rather than freed, which costs the
// game thread about a millisecond a sheet.
constexpr size_t kDiscardFrom = 256 * 1024;

// Releases a device texture; when this is its last reference, its large
// pixel blocks are let go on the preparation thread instead of here.
void ReleaseDeviceTexture(IDirect3DTexture8* texture) {
    if (!texture) return;
    texture->AddRef();
    if (texture->Release() == 1) {
        auto* levels = static_cast<d3d8core::Texture*>(texture);
        std::vector<d3d8core::PixelBytes> large;
        std::size_t bytes = 0;
        for (UINT i = 0; i < levels->Levels(); ++i)
            if (d3d8core::PixelBytes& bits = levels->LevelPixels(i).bits; bits.size() >= kDiscardFrom) {
                bytes += bits.size();
                large.push_back(std::move(bits));
            }
        if (!large.empty())
            preparation::LetGo(std::packaged_task<void()>([blocks = std::move(large)] {}), bytes);
    }
    texture->Release();
}

} // namespace

CTexture::~CTexture() {
    // A later texture may be created at this same address: the cache must not
    // take it for the one already bound.
    ForgetCachedTexture(this);
    ReleaseDeviceTexture(pTexture);
    ReleaseDeviceTexture(pBackup);
    pTexture = pBackup = nullptr;
    AddVramUse(-nVramBytes);
    LogPrintf("● ReleaseTexture / ID [0x%08X] / [VRAM %.3lfMB]\n", Id(this), VramMB());
}

void CTexture::OnLostDevice() {
    ForgetCachedTexture(this);
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

void CTexture::OnResetDevice() {
    if (!bValid || !GetDevice()) return;
    HRESULT hr = GetDevice()->CreateTexture(static_cast<UINT>(nWidth), static_cast<UINT>(nHeight), 1,
                                            bRenderTarget ? D3DUSAGE_RENDERTARGET : 0, nFormat,
                                            D3DPOOL_DEFAULT, &pTexture);
    if (FAILED(hr)) {
        pTexture = nullptr;
        bValid = 0;
        bRenderTarget = 0;
        LogPrintf("テクスチャの復帰に失敗 [%s]\n", GetErrorText(hr));
        return;
    }
    if (!bRenderTarget) UpdateFromBackup();
}

int CTexture::CreateBackup() {
    if (pBackup) pBackup->Release();
    pBackup = nullptr;
    if (!GetDevice()) return 0;
    return SUCCEEDED(GetDevice()->CreateTexture(static_cast<UINT>(nWidth), static_cast<UINT>(nHeight), 1, 0,
                                                nFormat, D3DPOOL_SYSTEMMEM, &pBackup))
               ? 1
               : 0;
}

const char* CTexture::CopyFromSurface(IDirect3DSurface8* surface) {
    if (!pBackup) return "テクスチャが不正です";
    if (!surface) return "サーフェイスが不正です";
    D3DLOCKED_RECT src{};
    if (FAILED(surface->LockRect(&src, nullptr, 0))) {
        // The backup is locked first, so its failure is reported first.
        D3DLOCKED_RECT dst{};
        if (FAILED(pBackup->LockRect(0, &dst, nullptr, 0))) return "テクスチャサーフェイスのロックに失敗";
        pBackup->UnlockRect(0);
        return "サーフェイスのロックに失敗";
    }
    const char* error = CopyFromImage(LockedImage{src.pBits, src.Pitch, nImageWidth, nImageHeight});
    surface->UnlockRect();
    return error;
}

const char* CTexture::CopyFromImage(const LockedImage& image) {
    if (!pBackup) return "テクスチャが不正です";
    D3DLOCKED_RECT dst{};
    if (FAILED(pBackup->LockRect(0, &dst, nullptr, 0))) return "テクスチャサーフェイスのロックに失敗";
    LockedImage d{dst.pBits, dst.Pitch, nWidth, nHeight};
    int ok = StretchImage(&d, &image, nFormat, nullptr);
    pBackup->UnlockRect(0);
    if (!ok) return "サーフェイスの転送に失敗";
    UpdateFromBackup();
    return nullptr;
}

int CTexture::SetAsRenderTarget() {
    if (!bRenderTarget || !pTexture || !GetDevice()) return 0;
    IDirect3DSurface8* level = nullptr;
    HRESULT hr = pTexture->GetSurfaceLevel(0, &level);
    if (SUCCEEDED(hr)) {
        IDirect3DSurface8* depth = nullptr;
        GetDevice()->GetDepthStencilSurface(&depth);
        hr = GetDevice()->SetRenderTarget(level, depth);
        if (depth) depth->Release();
        level->Release();
    }
    if (FAILED(hr)) {
        LogPrintf("  エラー : レンダリングターゲットに設定できませんでした [%s]\n", GetErrorText(hr));
        return 0;
    }
    return 1;
}

int CTexture::Lock(void** bits, int* pitch) {
    if (!bValid || !pBackup) return 0;
    D3DLOCKED_RECT lr{};
    bLocked = SUCCEEDED(pBackup->LockRect(0, &lr, nullptr, 0)) ? 1 : 0;
    if (bLocked) {
        if (bits) *bits = lr.pBits;
        if (pitch) *pitch = lr.Pitch;
    }
    return bLocked;
}

void CTexture::Unlock() {
    if (bLocked && pBackup) pBackup->UnlockRect(0);
    bLocked = 0;
}

void CTexture::UpdateFromBackup() {
    if (!pTexture || !pBackup || !GetDevice()) return;
    pBackup->AddDirtyRect(nullptr);
    pTexture->AddDirtyRect(nullptr);
    HRESULT hr = GetDevice()->UpdateTexture(pBackup, pTexture);
    if (FAILED(hr)) LogPrintf("テクスチャの更新に失敗 [%s]\n", GetErrorText(hr));
}

void CTexture::DrawToRenderTarget(int x, int y, int left, int top, int right, int bottom) {
    if (!pTexture || !GetDevice()) return;
    IDirect3DSurface8 *level = nullptr, *target = nullptr;
    if (SUCCEEDED(pTexture->GetSurfaceLevel(0, &level)) && SUCCEEDED(GetDevice()->GetRenderTarget(&target)))
        CopySurfaceRect(level, target, x, y, left, top, right, bottom);
    if (level) level->Release();
    if (target) target->Release();
}

void CTexture::CopyFromRenderTarget(int x, int y, int left, int top, int right, int bottom) {
    if (!pTexture || !GetDevice()) return;
    IDirect3DSurface8 *level = nullptr, *target = nullptr;
    if (SUCCEEDED(pTexture->GetSurfaceLevel(0, &level)) && SUCCEEDED(GetDevice()->GetRenderTarget(&target)))
        CopySurfaceRect(target, level, x, y, left, top, right, bottom);
    if (level) level->Release();
    if (target) target->Release();
}

void CTexture::CopyFromBackBuffer(int x, int y, int left, int top, int right, int bottom) {
    if (!pTexture) return;
    IDirect3DSurface8 *level = nullptr, *back = nullptr;
    if (SUCCEEDED(pTexture->GetSurfaceLevel(0, &level)) && GetBackBufferSurface(&back))
        CopySurfaceRect(back, level, x, y, left, top, right, bottom);
    if (level) level->Release();
    if (back) back->Release();
}

void CTexture::CopyFromSurfaceRect(int x, int y, int left, int top, int right, int bottom,
                                   CSurface* surface) {
    if (!bValid || !surface || !surface->IsValid() || surface->GetFormat() != nFormat) return;
    void *dbits = nullptr, *sbits = nullptr;
    int dpitch = 0, spitch = 0;
    if (!Lock(&dbits, &dpitch)) return;
    if (!surface->Lock(&sbits, &spitch)) {
        Unlock();
        return;
    }
    RECT src{left, top, right, bottom};
    // The source rectangle must also lie inside the surface.
    if (src.left < 0) x -= src.left, src.left = 0;
    if (src.top < 0) y -= src.top, src.top = 0;
    if (src.right > surface->GetWidth()) src.right = surface->GetWidth();
    if (src.bottom > surface->GetHeight()) src.bottom = surface->GetHeight();
    if (ClipCopyRect(&x, &y, &src, nWidth, nHeight)) {
        LockedImage d{dbits, dpitch, nWidth, nHeight},
            s{sbits, spitch, surface->GetWidth(), surface->GetHeight()};
        CopyImageRect(&d, POINT{x, y}, &s, src, nFormat, nullptr);
    }
    surface->Unlock();
    Unlock();
    UpdateFromBackup();
}

void CTexture::DrawCorners(const float xy[4][2], float z, float left, float top, float right, float bottom,
                           D3DCOLOR colour, int kind) {
    if (!bValid || !GetDevice()) return;
    const float inset = GetTexelInset();
    const float uL = (left + inset) * fInvImageWidth, uR = (right - inset) * fInvImageWidth;
    const float vT = (top + inset) * fInvImageHeight, vB = (bottom - inset) * fInvImageHeight;
    const float uv[4][2] = {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}};
    TexturedVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = TexturedVertex{xy[i][0], xy[i][1], z / 65536.0f, 1.0f, colour, uv[i][0], uv[i][1]};
    if (kind == 3) BeginFill2D(3);
    SetTextureCached(this, 0);
    SetVertexFormat(kTexturedFvf);
    SetBlendKind(kind == 3 ? 2 : kind);
    GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(TexturedVertex));
    AddPolygonCount(2);
    if (kind == 3) EndFill2D();
}

namespace {

void RectCorners(float l, float t, float r, float b, float xy[4][2]) {
    const float o = GetPixelOffset();
    const float c[4][2] = {{l + o, t + o}, {r + o, t + o}, {r + o, b + o}, {l + o, b + o}};
    std::memcpy(xy, c, sizeof c);
}

void Rotate(float xy[4][2], float cx, float cy, int angle) {
    for (int i = 0; i < 4; ++i) {
        float x = xy[i][0] - cx, y = xy[i][1] - cy;
        RotatePoint2D(&x, &y, angle);
        xy[i][0] = x + cx;
        xy[i][1] = y + cy;
    }
}

} // namespace

void CTexture::DrawRectF(CFloatRect* dst, float z, CFloatRect* src, D3DCOLOR colour, int kind) {
    if (!dst || !src) return;
    float xy[4][2];
    RectCorners(dst->GetLeft(), dst->GetTop(), dst->GetRight(), dst->GetBottom(), xy);
    DrawCorners(xy, z, src->GetLeft(), src->GetTop(), src->GetRight(), src->GetBottom(), colour, kind);
}

void CTexture::DrawRect(const RECT* dst, float z, const RECT* src, D3DCOLOR colour, int kind) {
    if (!dst || !src) return;
    float xy[4][2];
    RectCorners(static_cast<float>(dst->left), static_cast<float>(dst->top), static_cast<float>(dst->right),
                static_cast<float>(dst->bottom), xy);
    DrawCorners(xy, z, static_cast<float>(src->left), static_cast<float>(src->top),
                static_cast<float>(src->right), static_cast<float>(src->bottom), colour, kind);
}

void CTexture::DrawRectRotatedF(CFloatRect* dst, float z, CFloatRect* src, int angle, D3DCOLOR colour,
                                int kind) {
    if (!dst || !src) return;
    float xy[4][2];
    RectCorners(dst->GetLeft(), dst->GetTop(), dst->GetRight(), dst->GetBottom(), xy);
    Rotate(xy, (dst->GetLeft() + dst->GetRight()) / 2, (dst->GetTop() + dst->GetBottom()) / 2, angle);
    DrawCorners(xy, z, src->GetLeft(), src->GetTop(), src->GetRight(), src->GetBottom(), colour, kind);
}

void CTexture::DrawRectRotated(const RECT* dst, float z, const RECT* src, int angle, D3DCOLOR colour,
                               int kind) {
    if (!dst || !src) return;
    float xy[4][2];
    RectCorners(static_cast<float>(dst->left), static_cast<float>(dst->top), static_cast<float>(dst->right),
                static_cast<float>(dst->bottom), xy);
    Rotate(xy, static_cast<float>(dst->left + dst->right) / 2, static_cast<float>(dst->top + dst->bottom) / 2,
           angle);
    DrawCorners(xy, z, static_cast<float>(src->left), static_cast<float>(src->top),
                static_cast<float>(src->right), static_cast<float>(src->bottom), colour, kind);
}

void CTexture::DrawQuadF(CFloatPoint corners[4], float z, CFloatRect* src, D3DCOLOR colour, int kind) {
    if (!corners || !src) return;
    const float o = GetPixelOffset();
    float xy[4][2];
    for (int i = 0; i < 4; ++i)
        xy[i][0] = corners[i].GetX() + o, xy[i][1] = corners[i].GetY() + o;
    DrawCorners(xy, z, src->GetLeft(), src->GetTop(), src->GetRight(), src->GetBottom(), colour, kind);
}

void CTexture::DrawQuad(const int corners[8], float z, const RECT* src, D3DCOLOR colour, int kind) {
    if (!corners || !src) return;
    const float o = GetPixelOffset();
    float xy[4][2];
    for (int i = 0; i < 4; ++i)
        xy[i][0] = static_cast<float>(corners[i * 2]) + o,
        xy[i][1] = static_cast<float>(corners[i * 2 + 1]) + o;
    DrawCorners(xy, z, static_cast<float>(src->left), static_cast<float>(src->top),
                static_cast<float>(src->right), static_cast<float>(src->bottom), colour, kind);
}

int CTexture::GetByteSize() {
    int f = static_cast<int>(nFormat);
    int per = (f == 21 || f == 22) ? 8 : (f >= 23 && f <= 26) ? 4 : 2;
    return nWidth * nHeight * per;
}

int CTexture::SaveBMP(const char* path) {
    if (!bValid || !path) return 0;
    void* bits = nullptr;
    int pitch = 0;
    if (!Lock(&bits, &pitch)) return 0;
    const int rowBytes = (nWidth * 3 + 3) & ~3;
    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(nHeight);
    std::vector<BYTE> file(54 + imageBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + imageBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(nWidth));
    put32(22, static_cast<uint32_t>(nHeight));
    file[26] = 1;
    file[28] = 24;
    const int f = static_cast<int>(nFormat);
    for (int y = 0; y < nHeight; ++y) {
        const BYTE* row = static_cast<const BYTE*>(bits) + static_cast<ptrdiff_t>(y) * pitch;
        BYTE* out = &file[54 + static_cast<size_t>(nHeight - 1 - y) * rowBytes];
        for (int x = 0; x < nWidth; ++x) {
            unsigned b = 0, g = 0, r = 0;
            if (f == 21 || f == 22) {
                b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
            } else {
                unsigned p = row[x * 2] | (row[x * 2 + 1] << 8);
                if (f == 23) {
                    b = (p & 0x1F) * 255 / 31, g = ((p >> 5) & 0x3F) * 255 / 63, r = (p >> 11) * 255 / 31;
                } else if (f == 24 || f == 25) {
                    b = (p & 0x1F) * 255 / 31, g = ((p >> 5) & 0x1F) * 255 / 31,
                    r = ((p >> 10) & 0x1F) * 255 / 31;
                } else if (f == 26) {
                    b = (p & 0xF) * 17, g = ((p >> 4) & 0xF) * 17, r = ((p >> 8) & 0xF) * 17;
                }
            }
            out[x * 3] = static_cast<BYTE>(b);
            out[x * 3 + 1] = static_cast<BYTE>(g);
            out[x * 3 + 2] = static_cast<BYTE>(r);
        }
    }
    Unlock();
    // Written beside the target and renamed, so a failed write leaves no
    // half-written picture under the real name.
    std::string target = Win32PathToNative(path), temp = target + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return 0;
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

int CTexture::Fill(D3DCOLOR colour) {
    void* bits = nullptr;
    int pitch = 0;
    if (!Lock(&bits, &pitch)) return 0;
    const BYTE r = static_cast<BYTE>(colour >> 16), g = static_cast<BYTE>(colour >> 8),
               b = static_cast<BYTE>(colour);
    const size_t bytes = static_cast<size_t>(pitch) * nHeight;
    if (r == g && g == b) {
        std::memset(bits, r, bytes);
    } else {
        uint32_t v = 0;
        switch (static_cast<int>(nFormat)) {
        case 21:
        case 22:
            v = colour | 0xFF000000u;
            break;
        case 23:
            v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            break;
        case 24:
        case 25:
            v = 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            break;
        case 26:
        case 30:
            v = 0xF000u | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
            break;
        default:
            v = 0;
        }
        if (GetBytesPerPixel(nFormat) == 2) v = (v & 0xFFFF) | (v << 16);
        BYTE* p = static_cast<BYTE*>(bits);
        for (size_t i = 0; i + 4 <= bytes; i += 4)
            std::memcpy(p + i, &v, 4);
    }
    Unlock();
    return 1;
}

namespace {

// Whether the free video memory holds a texture of this size and format.
bool FitsTextureMemory(int width, int height, D3DFORMAT format) {
    int f = static_cast<int>(format);
    long long per = (f == 21 || f == 22) ? 4 : (f >= 23 && f <= 26) ? 2 : 0;
    long long estimate =
        static_cast<long long>(static_cast<float>(static_cast<long long>(width) * height * per) * 1.1f);
    return estimate < static_cast<long long>(GetFreeTextureMemoryMB()) * 1048576;
}

} // namespace

int CTexture::CreateFitting(int width, int height, D3DFORMAT format, ProgressProc progress) {
    IDirect3DDevice8* device = GetDevice();
    int w = width, h = height;
    while (w != 0 && h != 0) {
        HRESULT hr = device ? D3DXCreateTexture(device, static_cast<UINT>(w), static_cast<UINT>(h), 1, 0,
                                                format, D3DPOOL_DEFAULT, &pTexture)
                            : D3DERR_INVALIDCALL;
        if (FAILED(hr)) {
            pTexture = nullptr;
            LogPrintf("エラー : テクスチャ生成に失敗 [%s]\n", GetErrorText(hr));
            return -1;
        }
        D3DSURFACE_DESC desc{};
        pTexture->GetLevelDesc(0, &desc);
        nWidth = static_cast<int>(desc.Width);
        nHeight = static_cast<int>(desc.Height);
        nFormat = desc.Format;
        if (FitsTextureMemory(nWidth, nHeight, nFormat)) return 1;
        w = nWidth >> 1;
        h = nHeight >> 1;
        pTexture->Release();
        pTexture = nullptr;
        Progress(progress);
    }
    return 0;
}

void CTexture::Complete() {
    bValid = 1;
    nVramBytes = GetBytesPerPixel(nFormat) * nWidth * nHeight;
    AddVramUse(nVramBytes);
    LogPrintf("[%s] / [%dx%d] / %u KByteUse / Complete! [VRAM %.3lfMB]\n", GetFormatName(nFormat), nWidth,
              nHeight, static_cast<unsigned>((GetByteSize() + sizeof(CTexture)) >> 10), VramMB());
    fInvImageWidth = nImageWidth ? 1.0f / static_cast<float>(nImageWidth) : 0.0f;
    fInvImageHeight = nImageHeight ? 1.0f / static_cast<float>(nImageHeight) : 0.0f;
}

namespace {

// The texture (halved while the video memory is short of it) and its
// backup, with the creators' messages when either cannot be had.
bool CreateTextures(CTexture* t, int width, int height, D3DFORMAT format, ProgressProc progress) {
    int fit = t->CreateFitting(width, height, format, progress);
    if (fit <= 0) {
        if (fit == 0) LogPrintf("エラー : ビデオメモリが足りないようです\n");
        return false;
    }
    if (!t->CreateBackup()) {
        LogPrintf("エラー : バックアップ用テクスチャの生成に失敗\n");
        return false;
    }
    return true;
}

std::optional<PreparedFileImage> TakePreparedFile(const char* name, D3DCOLOR colourKey, D3DFORMAT format);
D3DFORMAT TextureFormat(int bAlpha);

// The creation from an image decoded ahead: the same steps and messages as
// from the file.
CTexture* CreateFromPreparedFile(CTexture* t, PreparedFileImage& image, D3DFORMAT format,
                                 ProgressProc progress) {
    if (!image.bFound) {
        LogPrintf("エラー : ファイルが見つかりません\n");
        return t;
    }
    Progress(progress);
    t->nImageWidth = image.nWidth;
    t->nImageHeight = image.nHeight;
    if (!GetDevice()) {
        LogPrintf("エラー : テンポラリサーフェイスの生成に失敗\n");
        return t;
    }
    Progress(progress);
    if (!CreateTextures(t, t->nImageWidth, t->nImageHeight, format, progress)) return t;
    Progress(progress);
    const LockedImage pixels{image.pixels.data(),
                             static_cast<int>(d3d8core::RowPitch(format, static_cast<UINT>(image.nWidth))),
                             image.nWidth, image.nHeight};
    if (const char* error = t->CopyFromImage(pixels)) {
        LogPrintf("エラー : %s\n", error);
        return t;
    }
    t->Complete();
    return t;
}

} // namespace

CTexture* CreateTextureFromFile(const char* name, D3DCOLOR colourKey, int bAlpha, ProgressProc progress) {
    CTexture* t = new CTexture();
    LogPrintf("%s / ", name ? name : "");
    EnterAppFolder();
    if (std::optional<PreparedFileImage> prepared = TakePreparedFile(name, colourKey, TextureFormat(bAlpha));
        prepared && (prepared->bUsable || !prepared->bFound))
        return CreateFromPreparedFile(t, *prepared, TextureFormat(bAlpha), progress);
    D3DXIMAGE_INFO info{};
    bool fromResource = SUCCEEDED(D3DXGetImageInfoFromResourceA(nullptr, name, &info));
    if (!fromResource && (!name || FAILED(D3DXGetImageInfoFromFileA(name, &info)))) {
        LogPrintf("エラー : ファイルが見つかりません\n");
        return t;
    }
    Progress(progress);
    t->nImageWidth = static_cast<int>(info.Width);
    t->nImageHeight = static_cast<int>(info.Height);
    D3DFORMAT format = bAlpha ? GetAlphaTextureFormat() : GetNormalTextureFormat();
    IDirect3DSurface8* image = nullptr;
    if (!GetDevice() || FAILED(GetDevice()->CreateImageSurface(info.Width, info.Height, format, &image))) {
        LogPrintf("エラー : テンポラリサーフェイスの生成に失敗\n");
        return t;
    }
    const DWORD filter = D3DX_FILTER_NONE | D3DX_FILTER_DITHER;
    HRESULT hr = fromResource ? D3DXLoadSurfaceFromResourceA(image, nullptr, nullptr, nullptr, name, nullptr,
                                                             filter, colourKey, nullptr)
                              : D3DXLoadSurfaceFromFileA(image, nullptr, nullptr, name, nullptr, filter,
                                                         colourKey, nullptr);
    if (FAILED(hr)) {
        LogPrintf("エラー : ファイル読み込みに失敗\n");
        image->Release();
        return t;
    }
    Progress(progress);
    if (!CreateTextures(t, t->nImageWidth, t->nImageHeight, format, progress)) {
        image->Release();
        return t;
    }
    Progress(progress);
    if (const char* error = t->CopyFromSurface(image)) {
        LogPrintf("エラー : %s\n", error);
        image->Release();
        return t;
    }
    t->Complete();
    image->Release();
    return t;
}

namespace {

constexpr const char* kNoMemory = "メモリ確保に失敗 空きメモリが不足している可能性があります";

// A loader of one decoding's own, off the loader list: usable on any thread.
class PrivateQimLoader final : public CQimLoader {
public:
    PrivateQimLoader() : CQimLoader(Unlisted{}) {}
};

// The entry's pixels in `format`, laid out as the device lays out a level.
void WritePixels(CQimLoader& loader, D3DFORMAT format, PreparedTextureImage& image, ProgressProc progress) {
    loader.GetSize(&image.nWidth, &image.nHeight);
    image.format = format;
    const UINT pitch = d3d8core::RowPitch(format, static_cast<UINT>(image.nWidth));
    if ((format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) &&
        static_cast<int>(pitch) == loader.nPitch && !progress) {
        // The decoded pixels are laid out as the texture's already.
        image.backup = loader.TakePixels();
        image.bWritten = true;
    } else {
        image.backup = d3d8core::PixelBytes(static_cast<size_t>(pitch) * static_cast<size_t>(image.nHeight));
        MakeResident(image.backup);
        image.bWritten =
            loader.WriteToSurface(image.backup.data(), static_cast<int>(pitch), format, progress) != 0;
    }
    if (image.bWritten) {
        image.video = d3d8core::PixelBytes(image.backup.size());
        MakeResident(image.video);
        std::memcpy(image.video.data(), image.backup.data(), image.backup.size());
    }
}

// Decodes on the preparation thread: `archive` is a full path.
PreparedTextureImage DecodeAhead(const std::string& archive, const std::string& entry, D3DFORMAT format) {
    PreparedTextureImage image;
    try {
        PrivateQimLoader loader;
        image.pError = loader.DecodeEntry(archive.c_str(), entry.c_str(), nullptr);
        if (!image.pError) WritePixels(loader, format, image, nullptr);
    } catch (const std::bad_alloc&) {
        image = PreparedTextureImage{};
        image.pError = kNoMemory;
    }
    return image;
}

// Decodes here, as the creation always did: through a listed loader that
// enters the program's folder.
PreparedTextureImage DecodeNow(const char* archive, const char* entry, D3DFORMAT format,
                               ProgressProc progress) {
    PreparedTextureImage image;
    CQimLoader* loader = CreateQimLoader();
    if (!loader) {
        image.pError = kNoMemory;
        return image;
    }
    image.pError = loader->LoadEntry(archive, entry, progress);
    if (!image.pError) WritePixels(*loader, format, image, progress);
    loader->Release();
    return image;
}

struct ArchiveKey {
    std::string archive, entry;
    D3DFORMAT format;
    auto operator<=>(const ArchiveKey&) const = default;
};

preparation::Table<ArchiveKey, PreparedTextureImage>& ArchiveTable() {
    static preparation::Table<ArchiveKey, PreparedTextureImage> table;
    return table;
}

D3DFORMAT TextureFormat(int bAlpha) {
    return bAlpha ? GetAlphaTextureFormat() : GetNormalTextureFormat();
}

ArchiveKey KeyOf(const char* archive, const char* entry, int bAlpha) {
    return ArchiveKey{archive ? archive : "", entry ? entry : "", TextureFormat(bAlpha)};
}

struct FileKey {
    std::string name;
    D3DCOLOR colourKey;
    D3DFORMAT format;
    auto operator<=>(const FileKey&) const = default;
};

preparation::Table<FileKey, PreparedFileImage>& FileTable() {
    static preparation::Table<FileKey, PreparedFileImage> table;
    return table;
}

// The pixels D3DXLoadSurfaceFromFileA writes into an image surface of the
// picture's own size: no alpha reads as opaque, the colour key becomes
// transparent black.
bool ConvertDecoded(const d3dx8::DecodedImage& img, D3DCOLOR colourKey, D3DFORMAT format,
                    d3d8core::PixelBytes* out) {
    if (d3d8core::TextureFormatBytes(format) == 0) return false;
    const UINT pitch = d3d8core::RowPitch(format, img.width);
    *out = d3d8core::PixelBytes(static_cast<size_t>(pitch) * img.height);
    std::vector<BYTE> row(static_cast<size_t>(img.width) * 4);
    for (UINT y = 0; y < img.height; ++y) {
        std::memcpy(row.data(), &img.bgra[static_cast<size_t>(y) * img.width * 4], row.size());
        for (UINT x = 0; x < img.width; ++x) {
            BYTE* q = &row[static_cast<size_t>(x) * 4];
            if (!img.hasAlpha) q[3] = 255;
            const D3DCOLOR argb = (static_cast<D3DCOLOR>(q[3]) << 24) | (q[2] << 16) | (q[1] << 8) | q[0];
            if (colourKey != 0 && argb == colourKey) std::memset(q, 0, 4);
        }
        d3d8core::RowFromBgra8(format, row.data(), out->data() + static_cast<size_t>(y) * pitch, img.width);
    }
    return true;
}

std::optional<PreparedFileImage> TakePreparedFile(const char* name, D3DCOLOR colourKey, D3DFORMAT format) {
    if (!name) return std::nullopt;
    return FileTable().Take(FileKey{name, colourKey, format});
}

} // namespace

std::string FullProgramPath(const char* name) {
    std::string path = name ? name : "";
    if (!path.empty() && path[0] != '\\' && path[0] != '/') {
        // The folder is looked up once: later paths take no system calls.
        std::string folder = GetAppFolder();
        if (folder.empty()) {
            EnterAppFolder();
            folder = GetAppFolder();
        }
        path = folder + "\\" + path;
    }
    return path;
}

PreparedFileImage DecodeFileImage(const std::string& path, D3DCOLOR colourKey, D3DFORMAT format) {
    PreparedFileImage image;
    try {
        d3dx8::DecodedImage decoded;
        std::string error;
        if (!d3dx8::DecodeImageFile(path.c_str(), &decoded, &error)) return image; // not found
        image.bFound = true;
        image.nWidth = static_cast<int>(decoded.width);
        image.nHeight = static_cast<int>(decoded.height);
        image.bUsable = ConvertDecoded(decoded, colourKey, format, &image.pixels);
    } catch (const std::bad_alloc&) {
        image = PreparedFileImage{};
        image.bFound = true; // the creation decodes it again, and says why it cannot
    }
    return image;
}

PreparedTextureImage DecodeArchiveImage(const std::string& archive, const std::string& entry,
                                        D3DFORMAT format) {
    return DecodeAhead(archive, entry, format);
}

void OfferArchiveTexture(const char* archive, const char* entry, int bAlpha, PreparedTextureImage image) {
    if (archive && entry) ArchiveTable().Offer(KeyOf(archive, entry, bAlpha), std::move(image));
}

void TrimPreparedTextures(const char* archive, const char* entry, int bAlpha, int keep) {
    if (archive && entry) ArchiveTable().Trim(KeyOf(archive, entry, bAlpha), keep);
}

void PrepareArchiveTexture(const char* archive, const char* entry, int bAlpha) {
    if (!archive || !entry) return;
    ArchiveKey key = KeyOf(archive, entry, bAlpha);
    ArchiveTable().Ask(key, [path = FullProgramPath(archive), entry = key.entry, format = key.format] {
        return DecodeAhead(path, entry, format);
    });
}

int CountPreparedTextures(const char* archive, const char* entry, int bAlpha) {
    return ArchiveTable().Count(KeyOf(archive, entry, bAlpha));
}

void PrepareFileTexture(const char* name, D3DCOLOR colourKey, int bAlpha) {
    if (!name) return;
    const D3DFORMAT format = TextureFormat(bAlpha);
    FileTable().Ask(FileKey{name, colourKey, format}, [path = FullProgramPath(name), colourKey, format] {
        return DecodeFileImage(path, colourKey, format);
    });
}

void OfferFileTexture(const char* name, D3DCOLOR colourKey, int bAlpha, PreparedFileImage image) {
    if (name) FileTable().Offer(FileKey{name, colourKey, TextureFormat(bAlpha)}, std::move(image));
}

int CountPreparedFileTextures(const char* name, D3DCOLOR colourKey, int bAlpha) {
    return name ? FileTable().Count(FileKey{name, colourKey, TextureFormat(bAlpha)}) : 0;
}

void KeepArchiveTexturePrepared(const char* archive, const char* entry, int bAlpha, int wanted) {
    if (!archive || !entry) return;
    for (int n = CountPreparedTextures(archive, entry, bAlpha); n < wanted; ++n)
        PrepareArchiveTexture(archive, entry, bAlpha);
    ArchiveTable().PutFirst(KeyOf(archive, entry, bAlpha));
}

void KeepFileTexturePrepared(const char* name, D3DCOLOR colourKey, int bAlpha, int wanted) {
    if (!name) return;
    for (int n = CountPreparedFileTextures(name, colourKey, bAlpha); n < wanted; ++n)
        PrepareFileTexture(name, colourKey, bAlpha);
    FileTable().PutFirst(FileKey{name, colourKey, TextureFormat(bAlpha)});
}

void TrimPreparedFileTextures(const char* name, D3DCOLOR colourKey, int bAlpha, int keep) {
    if (name) FileTable().Trim(FileKey{name, colourKey, TextureFormat(bAlpha)}, keep);
}

void FinishTexturePreparation() {
    preparation::FinishAll();
}

void DropPreparedTextures() {
    preparation::DropAll();
}

void HoldTexturePreparation() {
    preparation::Hold();
}

void WaitUntilTexturePreparationHeld() {
    preparation::WaitUntilHeld();
}

int CountPreparationWaits() {
    return preparation::CountWaits();
}

int CountPreparedTexturesTaken() {
    return ArchiveTable().Taken();
}

int CountPreparedFileTexturesTaken() {
    return FileTable().Taken();
}

namespace {

// The fitting and the backup of a decoded image that the free video memory
// holds at its own size: both textures are made holding its pixels, so that
// no storage is made for them only to be dropped, and nothing is copied.
// False, with nothing done, when the image takes the ordinary way (another
// size, or pixels that could not be written); true otherwise, with `t`
// complete or, where a creation failed, left invalid with its message.
bool CreatePairHolding(CTexture* t, PreparedTextureImage& image, D3DFORMAT format) {
    auto* device = static_cast<d3d8core::Device*>(GetDevice());
    if (!device || !image.bWritten) return false;
    UINT w = static_cast<UINT>(image.nWidth), h = static_cast<UINT>(image.nHeight), levels = 1;
    D3DFORMAT fitted = format;
    const size_t bytes = static_cast<size_t>(d3d8core::RowPitch(format, w)) * h;
    if (image.backup.size() != bytes || image.video.size() != bytes ||
        FAILED(D3DXCheckTextureRequirements(device, &w, &h, &levels, 0, &fitted, D3DPOOL_DEFAULT)) ||
        w != static_cast<UINT>(image.nWidth) || h != static_cast<UINT>(image.nHeight) ||
        !FitsTextureMemory(image.nWidth, image.nHeight, format))
        return false;
    if (HRESULT hr = device->CreateTextureFrom(w, h, format, D3DPOOL_DEFAULT, image.video, &t->pTexture);
        FAILED(hr)) {
        t->pTexture = nullptr;
        LogPrintf("エラー : テクスチャ生成に失敗 [%s]\n", GetErrorText(hr));
        return true;
    }
    t->nWidth = image.nWidth;
    t->nHeight = image.nHeight;
    t->nFormat = format;
    if (FAILED(device->CreateTextureFrom(w, h, format, D3DPOOL_SYSTEMMEM, image.backup, &t->pBackup))) {
        t->pBackup = nullptr;
        LogPrintf("エラー : バックアップ用テクスチャの生成に失敗\n");
        return true;
    }
    if (SUCCEEDED(device->TexturePairFilled(t->pBackup, t->pTexture))) t->Complete();
    return true;
}

} // namespace

CTexture* CreateTextureFromArchive(const char* archive, const char* entry, int bAlpha,
                                   ProgressProc progress) {
    CTexture* t = new CTexture();
    LogPrintf("\"%s\" ( \"%s\" ) / ", entry ? entry : "", archive ? archive : "");
    EnterAppFolder();
    const D3DFORMAT format = TextureFormat(bAlpha);
    std::optional<PreparedTextureImage> prepared;
    if (archive && entry) prepared = ArchiveTable().Take(KeyOf(archive, entry, bAlpha));
    PreparedTextureImage image =
        prepared ? std::move(*prepared) : DecodeNow(archive, entry, format, progress);
    if (image.pError) {
        LogPrintf("エラー : %s\n", image.pError);
        return t;
    }
    const int w = image.nWidth, h = image.nHeight;
    LogPrintf("(%d x %d) / ", w, h);
    t->nImageWidth = w;
    t->nImageHeight = h;
    if (CreatePairHolding(t, image, format)) return t;
    int fit = t->CreateFitting(w, h, format, progress);
    if (fit <= 0) {
        // Nothing fits: the texture stays invalid rather than half made.
        if (fit == 0) LogPrintf("エラー : ビデオメモリが足りないようです\n");
        return t;
    }
    if (!image.bWritten) {
        LogPrintf("エラー : サーフェイスへのデータ展開に失敗\n");
        return t;
    }
    if (!t->CreateBackup()) {
        LogPrintf("エラー : バックアップ用テクスチャの生成に失敗\n");
        return t;
    }
    const LockedImage pixels{image.backup.data(),
                             static_cast<int>(d3d8core::RowPitch(format, static_cast<UINT>(w))), w, h};
    if (const char* error = t->CopyFromImage(pixels))
        LogPrintf("エラー : %s\n", error);
    else
        t->Complete();
    return t;
}

CTexture* CreateBlankTexture(int width, int height, int bAlpha, ProgressProc progress) {
    CTexture* t = new CTexture();
    t->nImageWidth = width;
    t->nImageHeight = height;
    D3DFORMAT format = bAlpha ? GetAlphaTextureFormat() : GetNormalTextureFormat();
    if (width <= 0 || height <= 0) {
        LogPrintf("エラー : ビデオメモリが足りないようです\n");
        return t;
    }
    if (!CreateTextures(t, width, height, format, progress)) return t;
    // Start transparent black: owners write only parts of the texture (glyph
    // cells), and the rest must not show whatever memory held.
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(t->pBackup->LockRect(0, &lr, nullptr, 0))) {
        std::memset(lr.pBits, 0, static_cast<size_t>(lr.Pitch) * t->nHeight);
        t->pBackup->UnlockRect(0);
    }
    t->UpdateFromBackup();
    t->Complete();
    return t;
}
