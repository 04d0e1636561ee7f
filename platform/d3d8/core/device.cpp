// Device state, validation and the resource registry shared by the back ends.
#include "d3d8/core/device.h"

#include <algorithm>
#include <cstring>

namespace d3d8core {

namespace {

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// The device's own references on what it has bound.
template <class T> void Rebind(T*& slot, T* value) {
    if (value) value->BindAddRef();
    if (slot) slot->BindRelease();
    slot = value;
}

bool IsDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A1R5G5B5;
}

} // namespace

Device::Device(const DeviceSetup& setup)
    : caps_(setup.caps), desktop_(setup.desktop), type_(setup.type), behaviorFlags_(setup.behaviorFlags),
      focusWindow_(setup.focusWindow), params_(setup.params), textureFormats_(setup.textureFormats),
      transforms_(kTransformCount, Identity()) {
    std::fill(std::begin(rs_), std::end(rs_), 0);
    for (auto& s : tss_)
        std::fill(std::begin(s), std::end(s), 0);
    backBuffer_ = new Surface(this, Surface::Kind::BackBuffer, params_.BackBufferFormat,
                              params_.BackBufferWidth, params_.BackBufferHeight, nullptr, 0);
}

void Device::Start() {
    SetDefaultState();
}

Device::~Device() = default;

ULONG Device::Release() {
    ULONG r = --refs_;
    if (r != 0) return r;
    destroying_ = true;
    ReleaseBindings();
    // Resources the owner still holds stay valid objects without a device.
    for (ResourceNode* node : std::vector<ResourceNode*>(resources_.begin(), resources_.end())) {
        ReleaseBackend(node);
        node->device_ = nullptr;
    }
    resources_.clear();
    delete backBuffer_;
    backBuffer_ = nullptr;
    delete this;
    return 0;
}

void Device::Register(ResourceNode* node) {
    resources_.insert(node);
}

void Device::Forget(ResourceNode* node) {
    resources_.erase(node);
    ReleaseBackend(node);
}

bool Device::CanStoreTexture(D3DFORMAT format) const {
    return TextureFormatBytes(format) != 0 &&
           std::find(textureFormats_.begin(), textureFormats_.end(), format) != textureFormats_.end();
}

void Device::ReleaseBindings() {
    for (auto& t : textures_)
        Rebind<Texture>(t, nullptr);
    Rebind<VertexBuffer>(stream_, nullptr);
    Rebind<IndexBuffer>(indices_, nullptr);
    renderTarget_ = nullptr;
    Rebind<Surface>(depthStencil_, nullptr);
}

void Device::SetDefaultState() {
    std::fill(std::begin(rs_), std::end(rs_), 0);
    rs_[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs_[D3DRS_ZWRITEENABLE] = TRUE;
    rs_[D3DRS_LASTPIXEL] = TRUE;
    rs_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs_[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs_[D3DRS_FOGEND] = FloatBits(1.0f);
    rs_[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs_[D3DRS_CLIPPING] = TRUE;
    rs_[D3DRS_LIGHTING] = TRUE;
    rs_[D3DRS_COLORVERTEX] = TRUE;
    rs_[D3DRS_SOFTWAREVERTEXPROCESSING] =
        (behaviorFlags_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    rs_[D3DRS_COLORWRITEENABLE] = 0xF;
    rs_[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (DWORD i = 0; i < kMaxStages; ++i) {
        DWORD* s = tss_[i];
        std::fill(s, s + kStageStateCount, 0);
        s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_TEXCOORDINDEX] = i;
        s[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MAXANISOTROPY] = 1;
    }
    std::fill(transforms_.begin(), transforms_.end(), Identity());
    viewport_ = D3DVIEWPORT8{0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
    vertexShader_ = 0;
    renderTarget_ = backBuffer_;
}

// ------------------------------------------------------------- device-wide

HRESULT Device::TestCooperativeLevel() {
    return CooperativeLevel();
}

UINT Device::GetAvailableTextureMem() {
    return TextureMemory();
}

HRESULT Device::ResourceManagerDiscardBytes(DWORD Bytes) {
    Note({CallKind::ResourceManagerDiscardBytes, Bytes});
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    *pCaps = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* pMode) {
    if (!pMode) return D3DERR_INVALIDCALL;
    if (params_.Windowed) {
        *pMode = desktop_;
    } else {
        *pMode = D3DDISPLAYMODE{params_.BackBufferWidth, params_.BackBufferHeight,
                                params_.FullScreen_RefreshRateInHz, params_.BackBufferFormat};
    }
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    Note({CallKind::Reset});
    if (!pp || inScene_) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS next = *pp;
    if (next.Windowed) {
        if (next.BackBufferFormat == D3DFMT_UNKNOWN) next.BackBufferFormat = desktop_.Format;
        if (next.BackBufferWidth == 0) next.BackBufferWidth = params_.BackBufferWidth;
        if (next.BackBufferHeight == 0) next.BackBufferHeight = params_.BackBufferHeight;
    }
    if (!IsDisplayFormat(next.BackBufferFormat) || next.BackBufferWidth == 0 || next.BackBufferHeight == 0)
        return D3DERR_INVALIDCALL;
    // Every video-memory resource, and every reference to the back buffer the
    // owner took, must be gone first: this is what the device-loss protocol
    // of the engine is built around.
    for (ResourceNode* node : resources_)
        if (node->InDefaultPool() && node->HeldByOwner()) return D3DERR_INVALIDCALL;
    ULONG internalRefs = 1;
    if (backBuffer_->OwnRefs() > internalRefs) return D3DERR_INVALIDCALL;
    HRESULT hr = DoReset(next);
    if (FAILED(hr)) return hr;
    ReleaseBindings();
    params_ = next;
    delete backBuffer_;
    backBuffer_ = new Surface(this, Surface::Kind::BackBuffer, params_.BackBufferFormat,
                              params_.BackBufferWidth, params_.BackBufferHeight, nullptr, 0);
    SetDefaultState();
    return D3D_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND hDestWindowOverride, const RGNDATA*) {
    Note({CallKind::Present});
    if (inScene_) return D3DERR_INVALIDCALL;
    HRESULT lost = CooperativeLevel();
    if (FAILED(lost)) return D3DERR_DEVICELOST;
    return DoPresent(hDestWindowOverride ? hDestWindowOverride
                                         : (params_.hDeviceWindow ? params_.hDeviceWindow : focusWindow_));
}

HRESULT Device::GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) {
    if (BackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO || !ppBackBuffer) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
}

// ------------------------------------------------------------- creation

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DTexture8** ppTexture) {
    return MakeTexture(Width, Height, Levels, Usage, Format, Pool, nullptr, ppTexture);
}

HRESULT Device::CreateTextureFrom(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, PixelBytes& bytes,
                                  IDirect3DTexture8** ppTexture) {
    return MakeTexture(Width, Height, 1, 0, Format, Pool, &bytes, ppTexture);
}

HRESULT Device::MakeTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                            PixelBytes* level0, IDirect3DTexture8** ppTexture) {
    Note({CallKind::CreateTexture, Width, Height, Format});
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (Width == 0 || Height == 0 || Width > caps_.MaxTextureWidth || Height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if (Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SYSTEMMEM && Pool != D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if ((Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || !CanStoreTexture(Format))
        return D3DERR_INVALIDCALL;
    if ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && ((Width & (Width - 1)) || (Height & (Height - 1))))
        return D3DERR_INVALIDCALL;
    if (Pool == D3DPOOL_DEFAULT) {
        // A texture that cannot fit is refused, as video memory would be.
        unsigned long long bytes = 1ull * Width * Height * TextureFormatBytes(Format);
        if (bytes > TextureMemory()) return D3DERR_OUTOFVIDEOMEMORY;
    }
    UINT maxLevels = 1;
    for (UINT w = Width, h = Height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++maxLevels;
    UINT levels = (Levels == 0 || Levels > maxLevels) ? maxLevels : Levels;
    if (level0 && level0->size() != static_cast<size_t>(RowPitch(Format, Width)) * Height)
        return D3DERR_INVALIDCALL;
    *ppTexture = new Texture(this, Width, Height, levels, Usage, Format, Pool, level0);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer8** ppVertexBuffer) {
    Note({CallKind::CreateVertexBuffer, Length, Usage, FVF});
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    if (Length == 0 || Pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (FVF != 0 && !DecodeFvf(FVF).valid) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = new VertexBuffer(this, Length, Usage, FVF, Pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer8** ppIndexBuffer) {
    Note({CallKind::CreateIndexBuffer, Length, Usage, Format});
    if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (Length == 0 || Pool > D3DPOOL_SYSTEMMEM || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = new IndexBuffer(this, Length, Usage, Format, Pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBufferFrom(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                       std::vector<BYTE>& bytes, IDirect3DVertexBuffer8** ppVertexBuffer) {
    Note({CallKind::CreateVertexBuffer, Length, Usage, FVF});
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    if (Length == 0 || Pool > D3DPOOL_SYSTEMMEM || bytes.size() != Length) return D3DERR_INVALIDCALL;
    if (FVF != 0 && !DecodeFvf(FVF).valid) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = new VertexBuffer(this, std::move(bytes), Usage, FVF, Pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBufferFrom(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      std::vector<BYTE>& bytes, IDirect3DIndexBuffer8** ppIndexBuffer) {
    Note({CallKind::CreateIndexBuffer, Length, Usage, Format});
    if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (Length == 0 || Pool > D3DPOOL_SYSTEMMEM || (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) ||
        bytes.size() != Length)
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = new IndexBuffer(this, std::move(bytes), Usage, Format, Pool);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                          D3DMULTISAMPLE_TYPE MultiSample, IDirect3DSurface8** ppSurface) {
    Note({CallKind::CreateDepthStencilSurface, Width, Height, Format});
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (Format != D3DFMT_D16 || MultiSample != D3DMULTISAMPLE_NONE || Width == 0 || Height == 0 ||
        Width > caps_.MaxTextureWidth || Height > caps_.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    *ppSurface = new Surface(this, Surface::Kind::DepthStencil, Format, Width, Height, nullptr, 0);
    return D3D_OK;
}

HRESULT Device::CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format, IDirect3DSurface8** ppSurface) {
    Note({CallKind::CreateImageSurface, Width, Height, Format});
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (Width == 0 || Height == 0 || TextureFormatBytes(Format) == 0 || Width > 16384 || Height > 16384)
        return D3DERR_INVALIDCALL;
    *ppSurface = new Surface(this, Surface::Kind::Image, Format, Width, Height, nullptr, 0);
    return D3D_OK;
}

HRESULT Device::CopyRects(IDirect3DSurface8* pSrc, const RECT* pRects, UINT cRects, IDirect3DSurface8* pDst,
                          const POINT* pPoints) {
    Note({CallKind::CopyRects, cRects, 0, 0, pSrc, pDst});
    auto* src = static_cast<Surface*>(pSrc);
    auto* dst = static_cast<Surface*>(pDst);
    if (!src || !dst || src == dst || src->Format() != dst->Format()) return D3DERR_INVALIDCALL;
    UINT bpp = TextureFormatBytes(src->Format());
    if (bpp == 0 || src->Locked() || dst->Locked()) return D3DERR_INVALIDCALL;
    RECT whole{0, 0, static_cast<LONG>(src->Width()), static_cast<LONG>(src->Height())};
    UINT n = pRects ? cRects : 1;
    for (UINT i = 0; i < n; ++i) {
        RECT r = pRects ? pRects[i] : whole;
        POINT p = pPoints ? pPoints[i] : POINT{r.left, r.top};
        LONG w = r.right - r.left, h = r.bottom - r.top;
        if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > whole.right || r.bottom > whole.bottom ||
            p.x < 0 || p.y < 0 || p.x + w > static_cast<LONG>(dst->Width()) ||
            p.y + h > static_cast<LONG>(dst->Height()))
            return D3DERR_INVALIDCALL;
    }
    for (UINT i = 0; i < n; ++i) {
        RECT r = pRects ? pRects[i] : whole;
        POINT p = pPoints ? pPoints[i] : POINT{r.left, r.top};
        UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
        UINT rowBytes = w * bpp;
        std::vector<BYTE> tmp;
        const BYTE* from;
        UINT fromPitch;
        if (PixelLevel* s = src->Pixels()) {
            from = s->bits.data() + static_cast<size_t>(r.top) * s->pitch + r.left * bpp;
            fromPitch = s->pitch;
        } else if (src->GetKind() == Surface::Kind::BackBuffer) {
            tmp.resize(static_cast<size_t>(rowBytes) * h);
            HRESULT hr = ReadBackBuffer(r, tmp.data(), rowBytes);
            if (FAILED(hr)) return hr;
            from = tmp.data();
            fromPitch = rowBytes;
        } else {
            return D3DERR_INVALIDCALL;
        }
        if (PixelLevel* d = dst->Pixels()) {
            for (UINT y = 0; y < h; ++y)
                std::memmove(d->bits.data() + static_cast<size_t>(p.y + y) * d->pitch + p.x * bpp,
                             from + static_cast<size_t>(y) * fromPitch, rowBytes);
            ++d->version;
            if (Texture* t = dst->Container(); t && dst->Level() == 0) t->AddDirtyRect(nullptr);
        } else if (dst->GetKind() == Surface::Kind::BackBuffer) {
            std::vector<BYTE> packed(static_cast<size_t>(rowBytes) * h);
            for (UINT y = 0; y < h; ++y)
                std::memcpy(packed.data() + static_cast<size_t>(y) * rowBytes,
                            from + static_cast<size_t>(y) * fromPitch, rowBytes);
            RECT to{p.x, p.y, p.x + static_cast<LONG>(w), p.y + static_cast<LONG>(h)};
            HRESULT hr = WriteBackBuffer(to, packed.data(), rowBytes);
            if (FAILED(hr)) return hr;
        } else {
            return D3DERR_INVALIDCALL;
        }
    }
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture8* pSourceTexture,
                              IDirect3DBaseTexture8* pDestinationTexture) {
    Note({CallKind::UpdateTexture, 0, 0, 0, pSourceTexture, pDestinationTexture});
    auto* src = static_cast<Texture*>(pSourceTexture);
    auto* dst = static_cast<Texture*>(pDestinationTexture);
    if (!src || !dst || src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT ||
        src->Format() != dst->Format() || src->Levels() < dst->Levels())
        return D3DERR_INVALIDCALL;
    // The source's top level picks the first level matching the destination.
    UINT skip = 0;
    while (skip < src->Levels() && src->LevelPixels(skip).width != dst->LevelPixels(0).width)
        ++skip;
    if (skip + dst->Levels() > src->Levels() || src->LevelPixels(skip).height != dst->LevelPixels(0).height)
        return D3DERR_INVALIDCALL;
    if (!src->dirty) return D3D_OK;
    UINT bpp = TextureFormatBytes(src->Format());
    for (UINT i = 0; i < dst->Levels(); ++i) {
        PixelLevel& s = src->LevelPixels(skip + i);
        PixelLevel& d = dst->LevelPixels(i);
        RECT r{0, 0, static_cast<LONG>(d.width), static_cast<LONG>(d.height)};
        if (i == 0 && skip == 0) r = src->dirtyRect;
        for (LONG y = r.top; y < r.bottom; ++y)
            std::memcpy(d.bits.data() + static_cast<size_t>(y) * d.pitch + r.left * bpp,
                        s.bits.data() + static_cast<size_t>(y) * s.pitch + r.left * bpp,
                        static_cast<size_t>(r.right - r.left) * bpp);
        ++d.version;
    }
    src->dirty = false;
    return D3D_OK;
}

HRESULT Device::TexturePairFilled(IDirect3DTexture8* backup, IDirect3DTexture8* video) {
    auto* src = static_cast<Texture*>(backup);
    auto* dst = static_cast<Texture*>(video);
    if (!src || !dst || src->OwnerDevice() != this || dst->OwnerDevice() != this ||
        src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT ||
        src->Format() != dst->Format() || src->Levels() != 1 || dst->Levels() != 1)
        return D3DERR_INVALIDCALL;
    PixelLevel& s = src->LevelPixels(0);
    PixelLevel& d = dst->LevelPixels(0);
    if (d.width != s.width || d.height != s.height) return D3DERR_INVALIDCALL;
    // The lock and unlock of the write.
    s.version += 2;
    src->AddDirtyRect(nullptr);
    dst->AddDirtyRect(nullptr);
    Note({CallKind::UpdateTexture, 0, 0, 0, backup, video});
    ++d.version;
    src->dirty = false;
    return D3D_OK;
}

// ------------------------------------------------------------- targets and frame

HRESULT Device::SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) {
    Note({CallKind::SetRenderTarget, 0, 0, 0, pRenderTarget, pNewZStencil});
    auto* rt = static_cast<Surface*>(pRenderTarget);
    auto* ds = static_cast<Surface*>(pNewZStencil);
    // Only the back buffer is drawn into.
    if (rt && rt != backBuffer_) return D3DERR_INVALIDCALL;
    if (ds && ds->GetKind() != Surface::Kind::DepthStencil) return D3DERR_INVALIDCALL;
    Surface* target = rt ? rt : renderTarget_;
    if (ds && (ds->Width() < target->Width() || ds->Height() < target->Height())) return D3DERR_INVALIDCALL;
    Rebind(depthStencil_, ds);
    renderTarget_ = target;
    viewport_ = D3DVIEWPORT8{0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** ppRenderTarget) {
    if (!ppRenderTarget) return D3DERR_INVALIDCALL;
    renderTarget_->AddRef();
    *ppRenderTarget = renderTarget_;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) {
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = depthStencil_;
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    Note({CallKind::BeginScene});
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    Note({CallKind::EndScene});
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                      DWORD Stencil) {
    Note({CallKind::Clear, Flags, Color, Count});
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
    if (Flags & D3DCLEAR_STENCIL) return D3DERR_INVALIDCALL; // D16 holds no stencil
    if (Count && !pRects) return D3DERR_INVALIDCALL;
    RECT vp{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
            static_cast<LONG>(viewport_.X + viewport_.Width),
            static_cast<LONG>(viewport_.Y + viewport_.Height)};
    // A clear never leaves the viewport.
    std::vector<RECT> rects;
    if (Count == 0) {
        rects.push_back(vp);
    } else {
        for (DWORD i = 0; i < Count; ++i) {
            RECT r{std::max(vp.left, pRects[i].x1), std::max(vp.top, pRects[i].y1),
                   std::min(vp.right, pRects[i].x2), std::min(vp.bottom, pRects[i].y2)};
            if (r.left < r.right && r.top < r.bottom) rects.push_back(r);
        }
    }
    if (rects.empty() || !(Flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER))) return D3D_OK;
    return DoClear(rects, Flags, Color, std::clamp(Z, 0.0f, 1.0f), Stencil);
}

// ------------------------------------------------------------- state

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    Note({CallKind::SetTransform, State, 0, 0, pMatrix});
    if (!pMatrix || State >= kTransformCount) return D3DERR_INVALIDCALL;
    transforms_[State] = *pMatrix;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix || State >= kTransformCount) return D3DERR_INVALIDCALL;
    *pMatrix = transforms_[State];
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    Note({CallKind::SetViewport, pViewport->X, pViewport->Y, pViewport->Width});
    const D3DVIEWPORT8& v = *pViewport;
    if (v.Width == 0 || v.Height == 0 || v.X + v.Width > renderTarget_->Width() ||
        v.Y + v.Height > renderTarget_->Height() || !(v.MinZ >= 0.0f && v.MaxZ <= 1.0f && v.MinZ <= v.MaxZ))
        return D3DERR_INVALIDCALL;
    viewport_ = v;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    Note({CallKind::SetRenderState, State, Value});
    if (State >= kRenderStateCount) return D3DERR_INVALIDCALL;
    rs_[State] = Value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || State >= kRenderStateCount) return D3DERR_INVALIDCALL;
    *pValue = rs_[State];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) {
    if (!ppTexture || Stage >= kMaxStages) return D3DERR_INVALIDCALL;
    *ppTexture = textures_[Stage];
    if (textures_[Stage]) textures_[Stage]->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
    Note({CallKind::SetTexture, Stage, 0, 0, pTexture});
    if (Stage >= kMaxStages) return D3DERR_INVALIDCALL;
    auto* t = static_cast<Texture*>(pTexture);
    // System-memory textures are staging copies: the device never samples them.
    if (t && (t->OwnerDevice() != this || t->Pool() == D3DPOOL_SYSTEMMEM)) return D3DERR_INVALIDCALL;
    // A bound texture stays alive until it is unbound.
    Rebind(textures_[Stage], t);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    if (!pValue || Stage >= kMaxStages || Type >= kStageStateCount) return D3DERR_INVALIDCALL;
    *pValue = tss_[Stage][Type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    Note({CallKind::SetTextureStageState, Stage, Type, Value});
    if (Stage >= kMaxStages || Type >= kStageStateCount) return D3DERR_INVALIDCALL;
    tss_[Stage][Type] = Value;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD Handle) {
    Note({CallKind::SetVertexShader, Handle});
    if (Handle & D3DFVF_RESERVED0) {
        if (!programs_.count(Handle)) return D3DERR_INVALIDCALL;
    } else if (Handle != 0 && !DecodeFvf(Handle).valid) {
        return D3DERR_INVALIDCALL;
    }
    vertexShader_ = Handle;
    return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle,
                                   DWORD Usage) {
    Note({CallKind::CreateVertexShader, Usage, 0, 0, pDeclaration, pFunction});
    if (!pDeclaration || !pFunction || !pHandle) return D3DERR_INVALIDCALL;
    if ((Usage & ~D3DUSAGE_SOFTWAREPROCESSING) != 0) return D3DERR_INVALIDCALL;
    // Software-processed shaders only on a device that processes vertices in software.
    if ((Usage & D3DUSAGE_SOFTWAREPROCESSING) &&
        !(behaviorFlags_ & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)))
        return D3DERR_INVALIDCALL;
    auto program = std::make_shared<VertexProgram>();
    program->declaration = d3d8vs::ParseDeclaration(pDeclaration);
    if (!program->declaration.valid) return D3DERR_INVALIDCALL;
    if (!d3d8vs::ReadProgram(pFunction, &program->code, &program->text)) return D3DERR_INVALIDCALL;
    program->usage = Usage;
    program->id = nextProgramId_++;
    // Odd handles, never -1 (the engine's "none") and never one in use.
    DWORD handle = static_cast<DWORD>(program->id << 1) | 1u;
    while (handle == 0xFFFFFFFFu || programs_.count(handle))
        handle = static_cast<DWORD>((nextProgramId_++) << 1) | 1u;
    program->handle = handle;
    HRESULT hr = DoCreateVertexShader(*program);
    if (FAILED(hr)) return hr;
    programs_[handle] = std::move(program);
    *pHandle = handle;
    return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD Handle) {
    Note({CallKind::DeleteVertexShader, Handle});
    auto it = programs_.find(Handle);
    if (it == programs_.end()) return D3DERR_INVALIDCALL;
    DoDeleteVertexShader(*it->second);
    programs_.erase(it);
    // Draws need a new SetVertexShader once the current shader is gone.
    if (vertexShader_ == Handle) vertexShader_ = 0;
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) {
    Note({CallKind::SetVertexShaderConstant, Register, ConstantCount, 0, pConstantData});
    if (!pConstantData || Register >= static_cast<DWORD>(d3d8vs::kConstantRegisters) ||
        ConstantCount > static_cast<DWORD>(d3d8vs::kConstantRegisters) - Register)
        return D3DERR_INVALIDCALL;
    std::memcpy(vsConstants_[Register].data(), pConstantData, static_cast<size_t>(ConstantCount) * 16);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) {
    if (!pConstantData || Register >= static_cast<DWORD>(d3d8vs::kConstantRegisters) ||
        ConstantCount > static_cast<DWORD>(d3d8vs::kConstantRegisters) - Register)
        return D3DERR_INVALIDCALL;
    std::memcpy(pConstantData, vsConstants_[Register].data(), static_cast<size_t>(ConstantCount) * 16);
    return D3D_OK;
}

std::shared_ptr<const VertexProgram> Device::FindVertexProgram(DWORD handle) const {
    auto it = programs_.find(handle);
    return it == programs_.end() ? nullptr : it->second;
}

HRESULT Device::GetVertexShader(DWORD* pHandle) {
    if (!pHandle) return D3DERR_INVALIDCALL;
    *pHandle = vertexShader_;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) {
    Note({CallKind::SetStreamSource, StreamNumber, Stride, 0, pStreamData});
    if (StreamNumber != 0) return D3DERR_INVALIDCALL;
    auto* vb = static_cast<VertexBuffer*>(pStreamData);
    if (vb && vb->OwnerDevice() != this) return D3DERR_INVALIDCALL;
    Rebind(stream_, vb);
    streamStride_ = Stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) {
    if (StreamNumber != 0 || !ppStreamData || !pStride) return D3DERR_INVALIDCALL;
    *ppStreamData = stream_;
    if (stream_) stream_->AddRef();
    *pStride = streamStride_;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) {
    Note({CallKind::SetIndices, BaseVertexIndex, 0, 0, pIndexData});
    auto* ib = static_cast<IndexBuffer*>(pIndexData);
    if (ib && ib->OwnerDevice() != this) return D3DERR_INVALIDCALL;
    Rebind(indices_, ib);
    baseVertex_ = BaseVertexIndex;
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) {
    if (!ppIndexData || !pBaseVertexIndex) return D3DERR_INVALIDCALL;
    *ppIndexData = indices_;
    if (indices_) indices_->AddRef();
    *pBaseVertexIndex = baseVertex_;
    return D3D_OK;
}

// ------------------------------------------------------------- draws

HRESULT Device::CheckDrawable(DrawCall& call, UINT stride) const {
    if (!inScene_) return D3DERR_INVALIDCALL;
    call.vertexShader = vertexShader_;
    if (vertexShader_ & D3DFVF_RESERVED0) {
        call.program = FindVertexProgram(vertexShader_);
        if (!call.program) return D3DERR_INVALIDCALL;
        call.constants = &vsConstants_;
        call.layout = FvfLayout{};
        call.layout.valid = true;
        call.layout.stride = call.program->declaration.stride;
    } else {
        call.layout = DecodeFvf(vertexShader_);
    }
    if (!call.layout.valid || stride < call.layout.stride) return D3DERR_INVALIDCALL;
    call.stride = stride;
    if (VertexCountFor(call.type, call.primitiveCount) == 0 && call.primitiveCount != 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::FinishDraw(const DrawCall& call) {
    Note({CallKind::Draw, call.type, call.primitiveCount});
    if (call.primitiveCount == 0) return D3D_OK;
    return DoDraw(call);
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    DrawCall call;
    call.type = PrimitiveType;
    call.primitiveCount = PrimitiveCount;
    if (!stream_) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDrawable(call, streamStride_);
    if (FAILED(hr)) return hr;
    UINT count = VertexCountFor(PrimitiveType, PrimitiveCount);
    const auto& data = stream_->Data();
    // Never read past the end of the buffer.
    if ((static_cast<unsigned long long>(StartVertex) + count) * call.stride > data.size())
        return D3DERR_INVALIDCALL;
    call.vertices = data.data() + static_cast<size_t>(StartVertex) * call.stride;
    call.vertexCount = count;
    return FinishDraw(call);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT minIndex, UINT NumVertices,
                                     UINT startIndex, UINT primCount) {
    DrawCall call;
    call.type = PrimitiveType;
    call.primitiveCount = primCount;
    if (!stream_ || !indices_) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDrawable(call, streamStride_);
    if (FAILED(hr)) return hr;
    UINT count = VertexCountFor(PrimitiveType, primCount);
    const auto& ib = indices_->Data();
    UINT isize = indices_->IndexSize();
    if ((static_cast<unsigned long long>(startIndex) + count) * isize > ib.size()) return D3DERR_INVALIDCALL;
    const auto& vb = stream_->Data();
    unsigned long long available = vb.size() / call.stride;
    if (baseVertex_ > available) return D3DERR_INVALIDCALL;
    available -= baseVertex_;
    const BYTE* idx = ib.data() + static_cast<size_t>(startIndex) * isize;
    UINT maxIndex = 0;
    for (UINT i = 0; i < count; ++i) {
        UINT v = isize == 2 ? static_cast<UINT>(idx[i * 2] | (idx[i * 2 + 1] << 8))
                            : static_cast<UINT>(idx[i * 4] | (idx[i * 4 + 1] << 8) | (idx[i * 4 + 2] << 16) |
                                                (static_cast<UINT>(idx[i * 4 + 3]) << 24));
        if (v >= available) return D3DERR_INVALIDCALL;
        maxIndex = std::max(maxIndex, v);
    }
    (void)minIndex;
    (void)NumVertices;
    call.vertices = vb.data() + static_cast<size_t>(baseVertex_) * call.stride;
    call.vertexCount = count ? maxIndex + 1 : 0;
    call.indices = idx;
    call.indexSize = isize;
    call.indexCount = count;
    return FinishDraw(call);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    DrawCall call;
    call.type = PrimitiveType;
    call.primitiveCount = PrimitiveCount;
    if (!pVertexStreamZeroData) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDrawable(call, VertexStreamZeroStride);
    if (FAILED(hr)) return hr;
    call.vertices = static_cast<const BYTE*>(pVertexStreamZeroData);
    call.vertexCount = VertexCountFor(PrimitiveType, PrimitiveCount);
    call.userPointer = true;
    hr = FinishDraw(call);
    // Drawing from user memory leaves stream 0 unset.
    Rebind<VertexBuffer>(stream_, nullptr);
    streamStride_ = 0;
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                       UINT NumVertexIndices, UINT PrimitiveCount, const void* pIndexData,
                                       D3DFORMAT IndexDataFormat, const void* pVertexStreamZeroData,
                                       UINT VertexStreamZeroStride) {
    DrawCall call;
    call.type = PrimitiveType;
    call.primitiveCount = PrimitiveCount;
    if (!pIndexData || !pVertexStreamZeroData) return D3DERR_INVALIDCALL;
    if (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    HRESULT hr = CheckDrawable(call, VertexStreamZeroStride);
    if (FAILED(hr)) return hr;
    const UINT count = VertexCountFor(PrimitiveType, PrimitiveCount);
    const UINT isize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const auto* idx = static_cast<const BYTE*>(pIndexData);
    // Every index stays inside the vertices the caller gave.
    const unsigned long long end = static_cast<unsigned long long>(MinVertexIndex) + NumVertexIndices;
    for (UINT i = 0; i < count; ++i) {
        const BYTE* b = idx + static_cast<size_t>(i) * isize;
        const UINT v = isize == 2 ? static_cast<UINT>(b[0] | (b[1] << 8))
                                  : static_cast<UINT>(b[0] | (b[1] << 8) | (b[2] << 16)) |
                                        (static_cast<UINT>(b[3]) << 24);
        if (v < MinVertexIndex || v >= end) return D3DERR_INVALIDCALL;
    }
    call.vertices = static_cast<const BYTE*>(pVertexStreamZeroData);
    call.vertexCount = count ? static_cast<UINT>(end) : 0;
    call.indices = idx;
    call.indexSize = isize;
    call.indexCount = count;
    call.userPointer = true;
    hr = FinishDraw(call);
    Rebind<VertexBuffer>(stream_, nullptr);
    streamStride_ = 0;
    Rebind<IndexBuffer>(indices_, nullptr);
    baseVertex_ = 0;
    return hr;
}

// ------------------------------------------------------------- Direct3D

HRESULT Direct3D::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER8* pIdentifier) {
    if (Adapter != 0 || !pIdentifier) return D3DERR_INVALIDCALL;
    *pIdentifier = info_.identifier;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT Adapter) {
    return Adapter == 0 ? static_cast<UINT>(info_.modes.size()) : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) {
    if (Adapter != 0 || !pMode || Mode >= info_.modes.size()) return D3DERR_INVALIDCALL;
    *pMode = info_.modes[Mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (Adapter != 0 || !pMode) return D3DERR_INVALIDCALL;
    *pMode = info_.desktop;
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE, D3DFORMAT AdapterFormat, DWORD Usage,
                                    D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (Adapter != 0 || !IsDisplayFormat(AdapterFormat)) return D3DERR_INVALIDCALL;
    if (Usage & D3DUSAGE_DEPTHSTENCIL)
        return (RType == D3DRTYPE_SURFACE && CheckFormat == D3DFMT_D16) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (RType != D3DRTYPE_TEXTURE && RType != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
    if (Usage & D3DUSAGE_RENDERTARGET) return D3DERR_NOTAVAILABLE;
    bool ok = std::find(info_.textureFormats.begin(), info_.textureFormats.end(), CheckFormat) !=
              info_.textureFormats.end();
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) {
    if (Adapter != 0 || !pCaps) return D3DERR_INVALIDCALL;
    if (!info_.capsAvailable) return D3DERR_NOTAVAILABLE;
    *pCaps = info_.caps;
    pCaps->DeviceType = DeviceType;
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    *ppDevice = nullptr;
    if (Adapter != 0 || !pp || (DeviceType != D3DDEVTYPE_HAL && DeviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    DWORD vp = BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                D3DCREATE_MIXED_VERTEXPROCESSING);
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if ((BehaviorFlags & D3DCREATE_PUREDEVICE) && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if (!hFocusWindow && !pp->hDeviceWindow) return D3DERR_INVALIDCALL;
    DeviceSetup setup;
    setup.caps = info_.caps;
    setup.caps.DeviceType = DeviceType;
    setup.desktop = info_.desktop;
    setup.type = DeviceType;
    setup.behaviorFlags = BehaviorFlags;
    setup.focusWindow = hFocusWindow;
    setup.params = *pp;
    setup.textureFormats = info_.textureFormats;
    D3DPRESENT_PARAMETERS& p = setup.params;
    if (p.Windowed && p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = info_.desktop.Format;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (!IsDisplayFormat(p.BackBufferFormat) || p.BackBufferWidth == 0 || p.BackBufferHeight == 0 ||
        p.BackBufferCount != 1 || p.MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil) return D3DERR_INVALIDCALL; // depth comes as a surface of its own
    *pp = p;
    return MakeDevice(setup, ppDevice);
}

} // namespace d3d8core
