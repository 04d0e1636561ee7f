// Resources kept in CPU memory: textures, surfaces and vertex/index buffers.
#include "d3d8/core/device.h"

#include <algorithm>
#include <cstring>

namespace d3d8core {

namespace {

bool RectInside(const RECT& r, UINT w, UINT h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<UINT>(r.right) <= w && static_cast<UINT>(r.bottom) <= h;
}

// `given` (already RowPitch × h bytes) becomes the storage when there is one.
void InitLevel(PixelLevel& l, D3DFORMAT format, UINT w, UINT h, PixelBytes* given = nullptr) {
    l.width = w;
    l.height = h;
    l.pitch = RowPitch(format, w);
    // Fresh resources read as zero (transparent black), never as old memory:
    // new storage, zeroed as it is taken.
    if (given)
        l.bits.swap(*given);
    else
        l.bits = PixelBytes(static_cast<size_t>(l.pitch) * h);
}

void UnionRect(RECT& into, const RECT& r, bool& had) {
    if (!had) {
        into = r;
        had = true;
        return;
    }
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}

} // namespace

// ------------------------------------------------------------- ResourceNode

ResourceNode::ResourceNode(Device* device) : device_(device) {
    if (device_) device_->Register(this);
}

ResourceNode::~ResourceNode() {
    if (device_) device_->Forget(this);
}

// ------------------------------------------------------------- Surface

Surface::Surface(Device* d, Kind kind, D3DFORMAT format, UINT width, UINT height, Texture* container,
                 UINT level)
    : device(d), kind_(kind), format_(format), width_(width), height_(height), container_(container),
      level_(level) {
    if (kind_ == Kind::Image) InitLevel(image_, format, width, height);
    if (kind_ == Kind::Image || kind_ == Kind::DepthStencil) node = std::make_unique<Node>(d, this);
}

Surface::~Surface() = default;

ULONG Surface::AddRef() {
    return container_ ? container_->AddRef() : ++refs_;
}

ULONG Surface::Release() {
    if (container_) return container_->Release();
    ULONG r = --refs_;
    // The back buffer belongs to its device; only the device deletes it.
    if (r == 0 && bindRefs_ == 0 && kind_ != Kind::BackBuffer) delete this;
    return r;
}

void Surface::BindAddRef() {
    if (container_)
        container_->BindAddRef();
    else
        ++bindRefs_;
}

void Surface::BindRelease() {
    if (container_) {
        container_->BindRelease();
        return;
    }
    if (--bindRefs_ == 0 && refs_ == 0 && kind_ != Kind::BackBuffer) delete this;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** ppDevice) {
    Device* d = container_ ? container_->OwnerDevice() : node ? node->OwnerDevice() : device;
    if (!ppDevice || !d) return D3DERR_INVALIDCALL;
    d->AddRef();
    *ppDevice = d;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = format_;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = kind_ == Kind::DepthStencil   ? D3DUSAGE_DEPTHSTENCIL
                   : kind_ == Kind::BackBuffer   ? D3DUSAGE_RENDERTARGET
                   : kind_ == Kind::TextureLevel ? container_->Usage()
                                                 : 0;
    pDesc->Pool = kind_ == Kind::Image          ? D3DPOOL_SYSTEMMEM
                  : kind_ == Kind::TextureLevel ? container_->Pool()
                                                : D3DPOOL_DEFAULT;
    UINT bpp = kind_ == Kind::DepthStencil ? 2 : TextureFormatBytes(format_);
    pDesc->Size = bpp * width_ * height_;
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = width_;
    pDesc->Height = height_;
    return D3D_OK;
}

PixelLevel* Surface::Pixels() {
    if (kind_ == Kind::Image) return &image_;
    if (kind_ == Kind::TextureLevel) return &container_->LevelPixels(level_);
    return nullptr;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (!pLockedRect) return D3DERR_INVALIDCALL;
    if (kind_ == Kind::TextureLevel) return container_->LockRect(level_, pLockedRect, pRect, Flags);
    if (locked_ || kind_ == Kind::DepthStencil) return D3DERR_INVALIDCALL;
    RECT r = pRect ? *pRect : RECT{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    if (!RectInside(r, width_, height_)) return D3DERR_INVALIDCALL;
    UINT bpp = TextureFormatBytes(format_);
    if (kind_ == Kind::BackBuffer) {
        if (!device || !(device->Params().Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || bpp == 0)
            return D3DERR_INVALIDCALL;
        InitLevel(image_, format_, static_cast<UINT>(r.right - r.left), static_cast<UINT>(r.bottom - r.top));
        HRESULT hr = device->ReadBackBuffer(r, image_.bits.data(), image_.pitch);
        if (FAILED(hr)) return hr;
        pLockedRect->pBits = image_.bits.data();
        pLockedRect->Pitch = static_cast<INT>(image_.pitch);
    } else {
        pLockedRect->pBits = image_.bits.data() + static_cast<size_t>(r.top) * image_.pitch + r.left * bpp;
        pLockedRect->Pitch = static_cast<INT>(image_.pitch);
    }
    locked_ = true;
    lockReadOnly_ = (Flags & D3DLOCK_READONLY) != 0;
    lockRect_ = r;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (kind_ == Kind::TextureLevel) return container_->UnlockRect(level_);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (kind_ == Kind::BackBuffer) {
        HRESULT hr =
            lockReadOnly_ ? D3D_OK : device->WriteBackBuffer(lockRect_, image_.bits.data(), image_.pitch);
        image_ = PixelLevel{};
        return hr;
    }
    if (!lockReadOnly_) ++image_.version;
    return D3D_OK;
}

// ------------------------------------------------------------- Texture

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool, PixelBytes* level0)
    : ResourceNode(device), format_(format), pool_(pool), usage_(usage) {
    UINT w = width, h = height;
    for (UINT i = 0; i < levels; ++i) {
        levels_.emplace_back();
        InitLevel(levels_.back(), format, w, h, i == 0 ? level0 : nullptr);
        if (w == 1 && h == 1) break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    surfaces_.assign(levels_.size(), nullptr);
    locked_.assign(levels_.size(), false);
    dirtyRect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

Texture::~Texture() {
    for (Surface* s : surfaces_)
        delete s;
}

std::uint64_t Texture::ContentVersion() const {
    std::uint64_t v = 0;
    for (const auto& l : levels_)
        v += l.version;
    return v;
}

namespace {

// What GetDevice answers for every resource: the owning device, with a reference.
HRESULT HandOutDevice(Device* device, IDirect3DDevice8** ppDevice) {
    if (!ppDevice || !device) return D3DERR_INVALIDCALL;
    device->AddRef();
    *ppDevice = device;
    return D3D_OK;
}

// Buffer locks: a size of 0 means "to the end"; one lock at a time; an unlock
// marks new contents for the back end.
HRESULT LockBytes(std::vector<BYTE>& data, bool& locked, UINT offset, UINT size, BYTE** ppbData) {
    if (!ppbData || locked) return D3DERR_INVALIDCALL;
    if (size == 0)
        size = static_cast<UINT>(data.size()) - std::min<UINT>(offset, static_cast<UINT>(data.size()));
    if (static_cast<size_t>(offset) + size > data.size()) return D3DERR_INVALIDCALL;
    *ppbData = data.data() + offset;
    locked = true;
    return D3D_OK;
}

HRESULT UnlockBytes(bool& locked, std::uint64_t& version) {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    ++version;
    return D3D_OK;
}

} // namespace

HRESULT Texture::GetDevice(IDirect3DDevice8** ppDevice) {
    return HandOutDevice(OwnerDevice(), ppDevice);
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level >= levels_.size() || !pDesc) return D3DERR_INVALIDCALL;
    pDesc->Format = format_;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    pDesc->Size = TextureFormatBytes(format_) * levels_[Level].width * levels_[Level].height;
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = levels_[Level].width;
    pDesc->Height = levels_[Level].height;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) {
    if (Level >= levels_.size() || !ppSurfaceLevel) return D3DERR_INVALIDCALL;
    if (!surfaces_[Level])
        surfaces_[Level] = new Surface(OwnerDevice(), Surface::Kind::TextureLevel, format_,
                                       levels_[Level].width, levels_[Level].height, this, Level);
    AddRef();
    *ppSurfaceLevel = surfaces_[Level];
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (Level >= levels_.size() || !pLockedRect || locked_[Level]) return D3DERR_INVALIDCALL;
    // Video-memory textures are filled through UpdateTexture, never locked.
    if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    PixelLevel& l = levels_[Level];
    RECT r = pRect ? *pRect : RECT{0, 0, static_cast<LONG>(l.width), static_cast<LONG>(l.height)};
    if (!RectInside(r, l.width, l.height)) return D3DERR_INVALIDCALL;
    pLockedRect->pBits =
        l.bits.data() + static_cast<size_t>(r.top) * l.pitch + r.left * TextureFormatBytes(format_);
    pLockedRect->Pitch = static_cast<INT>(l.pitch);
    locked_[Level] = true;
    if (!(Flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)) && Level == 0) {
        UnionRect(dirtyRect, r, dirty);
    }
    if (!(Flags & D3DLOCK_READONLY)) ++l.version;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT Level) {
    if (Level >= levels_.size() || !locked_[Level]) return D3DERR_INVALIDCALL;
    locked_[Level] = false;
    ++levels_[Level].version;
    return D3D_OK;
}

HRESULT Texture::AddDirtyRect(const RECT* pDirtyRect) {
    RECT whole{0, 0, static_cast<LONG>(levels_[0].width), static_cast<LONG>(levels_[0].height)};
    if (!pDirtyRect) {
        dirtyRect = whole;
        dirty = true;
        return D3D_OK;
    }
    if (!RectInside(*pDirtyRect, levels_[0].width, levels_[0].height)) return D3DERR_INVALIDCALL;
    UnionRect(dirtyRect, *pDirtyRect, dirty);
    return D3D_OK;
}

// ------------------------------------------------------------- buffers

template <class Iface> HRESULT ByteBuffer<Iface>::GetDevice(IDirect3DDevice8** ppDevice) {
    return HandOutDevice(OwnerDevice(), ppDevice);
}

template <class Iface>
HRESULT ByteBuffer<Iface>::Lock(UINT offset, UINT size, BYTE** ppbData, DWORD /*Flags*/) {
    return LockBytes(data_, locked_, offset, size, ppbData);
}

template <class Iface> HRESULT ByteBuffer<Iface>::Unlock() {
    return UnlockBytes(locked_, version);
}

template class ByteBuffer<IDirect3DVertexBuffer8>;
template class ByteBuffer<IDirect3DIndexBuffer8>;

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : ByteBuffer(device, length, usage, pool), fvf_(fvf) {}

VertexBuffer::VertexBuffer(Device* device, std::vector<BYTE>&& bytes, DWORD usage, DWORD fvf, D3DPOOL pool)
    : ByteBuffer(device, std::move(bytes), usage, pool), fvf_(fvf) {
    ++version; // as after the lock that would have written them
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = D3DVERTEXBUFFER_DESC{
        D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, static_cast<UINT>(data_.size()), fvf_};
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : ByteBuffer(device, length, usage, pool), format_(format) {}

IndexBuffer::IndexBuffer(Device* device, std::vector<BYTE>&& bytes, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : ByteBuffer(device, std::move(bytes), usage, pool), format_(format) {
    ++version; // as after the lock that would have written them
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc =
        D3DINDEXBUFFER_DESC{format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, static_cast<UINT>(data_.size())};
    return D3D_OK;
}

} // namespace d3d8core
