// The device state and resources both back ends share: every resource keeps
// its contents in CPU memory, the device keeps every state the engine can set
// and turns draw calls into one validated DrawCall for the back end. A back
// end adds only what is its own (OpenGL objects, or the record of calls).
#pragma once

#include "d3d8/d3d8.h"
#include "d3d8/core/formats.h"
#include "d3d8/vertex_program.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace d3d8core {

class Device;

constexpr int kRenderStateCount = 256;
constexpr int kStageStateCount = 32;
constexpr int kTransformCount = 512;

// Back-end data hung on a resource (a GL texture name, ...). The device frees
// it while its context is current.
struct BackendData {
    virtual ~BackendData() = default;
};

// Membership of a resource in its device's registry.
class ResourceNode {
public:
    explicit ResourceNode(Device* device);
    virtual ~ResourceNode();
    ResourceNode(const ResourceNode&) = delete;
    ResourceNode& operator=(const ResourceNode&) = delete;

    Device* OwnerDevice() const { return device_; }
    // Default-pool resources must all be released by their owner before
    // Reset; references the device keeps for its bindings do not count.
    virtual bool InDefaultPool() const = 0;
    virtual bool HeldByOwner() const = 0;

    std::unique_ptr<BackendData> backend;

private:
    friend class Device;
    Device* device_;
};

// Owner references (AddRef/Release) and the device's binding references are
// counted apart: an object lives while either is held, and Reset looks only
// at the owner's.
template <class Iface> class Counted : public Iface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG r = --refs_;
        if (r == 0 && bindRefs_ == 0) delete this;
        return r;
    }
    void BindAddRef() { ++bindRefs_; }
    void BindRelease() {
        if (--bindRefs_ == 0 && refs_ == 0) delete this;
    }
    ULONG RefCount() const { return refs_; }

protected:
    std::atomic<ULONG> refs_{1};
    std::atomic<ULONG> bindRefs_{0};
};

// One level of pixels in CPU memory. `version` grows with every change so a
// back end can tell when its copy is stale.
// Pixel storage that starts out zero because it is taken zeroed from the
// system (calloc: fresh pages need no pass over them), not by writing zeros
// after the allocation. Only ever sized when made, so every byte it holds has
// been either zeroed by calloc or written.
// Large blocks are mapped from the system directly: the allocator's reuse
// of freed memory would otherwise have calloc clear it again.
template <typename T> struct ZeroedAllocator {
    using value_type = T;
    static constexpr std::size_t kMappedFrom = 128 * 1024; // bytes
    ZeroedAllocator() = default;
    template <typename U> ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        if (n * sizeof(T) >= kMappedFrom) {
            void* p =
                ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            return static_cast<T*>(p);
        }
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) >= kMappedFrom)
            ::munmap(p, n * sizeof(T));
        else
            std::free(p);
    }
    // Value-initialising an element of new storage: it is zero already.
    template <typename U> void construct(U*) noexcept {}
    template <typename U, typename... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <typename U> bool operator==(const ZeroedAllocator<U>&) const noexcept { return true; }
};
using PixelBytes = std::vector<BYTE, ZeroedAllocator<BYTE>>;

struct PixelLevel {
    UINT width = 0, height = 0, pitch = 0;
    PixelBytes bits;
    std::uint64_t version = 1;
};

class Texture;

class Surface final : public IDirect3DSurface8 {
public:
    enum class Kind { TextureLevel, Image, DepthStencil, BackBuffer };

    Surface(Device* device, Kind kind, D3DFORMAT format, UINT width, UINT height, Texture* container,
            UINT level);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    Kind GetKind() const { return kind_; }
    D3DFORMAT Format() const { return format_; }
    UINT Width() const { return width_; }
    UINT Height() const { return height_; }
    Texture* Container() const { return container_; }
    UINT Level() const { return level_; }
    // CPU pixels of texture levels and image surfaces; null otherwise.
    PixelLevel* Pixels();
    ULONG OwnRefs() const { return refs_; }
    bool Locked() const { return locked_; }
    void BindAddRef();
    void BindRelease();

    // Standalone surfaces (image, depth) are registered resources.
    class Node;
    std::unique_ptr<Node> node;
    Device* device = nullptr;

private:
    ~Surface() override;
    friend class Device;
    friend class Texture;
    Kind kind_;
    D3DFORMAT format_;
    UINT width_, height_;
    Texture* container_;
    UINT level_;
    std::atomic<ULONG> refs_{1};
    std::atomic<ULONG> bindRefs_{0};
    PixelLevel image_; // Image kind, and the staging copy of a locked back buffer
    bool locked_ = false;
    bool lockReadOnly_ = false;
    RECT lockRect_{};
};

class Surface::Node final : public ResourceNode {
public:
    Node(Device* d, Surface* s) : ResourceNode(d), surface(s) {}
    bool InDefaultPool() const override { return surface->GetKind() == Kind::DepthStencil; }
    bool HeldByOwner() const override { return surface->OwnRefs() > 0; }
    Surface* surface;
};

class Texture final : public Counted<IDirect3DTexture8>, public ResourceNode {
public:
    // `level0`, when given, is taken over as level 0's storage (it holds
    // RowPitch (format, width) × height bytes).
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
            PixelBytes* level0 = nullptr);

    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;

    bool InDefaultPool() const override { return pool_ == D3DPOOL_DEFAULT; }
    bool HeldByOwner() const override { return refs_ > 0; }

    D3DFORMAT Format() const { return format_; }
    D3DPOOL Pool() const { return pool_; }
    DWORD Usage() const { return usage_; }
    PixelLevel& LevelPixels(UINT level) { return levels_[level]; }
    UINT Levels() const { return static_cast<UINT>(levels_.size()); }
    // Sum of the versions of all levels: changes whenever any level changes.
    std::uint64_t ContentVersion() const;

    // Dirty region of level 0 (what UpdateTexture copies).
    bool dirty = true;
    RECT dirtyRect{};

private:
    ~Texture() override;
    D3DFORMAT format_;
    D3DPOOL pool_;
    DWORD usage_;
    std::vector<PixelLevel> levels_;
    std::vector<Surface*> surfaces_;
    std::vector<bool> locked_;
};

// What vertex and index buffers share: their bytes, usage and pool, and the
// lock that hands the bytes out.
template <class Iface> class ByteBuffer : public Counted<Iface>, public ResourceNode {
public:
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    bool InDefaultPool() const override { return pool_ == D3DPOOL_DEFAULT; }
    bool HeldByOwner() const override { return this->refs_ > 0; }

    const std::vector<BYTE>& Data() const { return data_; }
    std::uint64_t version = 1;

protected:
    ByteBuffer(Device* device, UINT length, DWORD usage, D3DPOOL pool)
        : ResourceNode(device), data_(length, 0), usage_(usage), pool_(pool) {}
    // Storage made elsewhere, taken over.
    ByteBuffer(Device* device, std::vector<BYTE>&& bytes, DWORD usage, D3DPOOL pool)
        : ResourceNode(device), data_(std::move(bytes)), usage_(usage), pool_(pool) {}
    ~ByteBuffer() override = default;
    std::vector<BYTE> data_;
    DWORD usage_;
    D3DPOOL pool_;
    bool locked_ = false;
};

extern template class ByteBuffer<IDirect3DVertexBuffer8>;
extern template class ByteBuffer<IDirect3DIndexBuffer8>;

class VertexBuffer final : public ByteBuffer<IDirect3DVertexBuffer8> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    VertexBuffer(Device* device, std::vector<BYTE>&& bytes, DWORD usage, DWORD fvf, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

private:
    ~VertexBuffer() override = default;
    DWORD fvf_;
};

class IndexBuffer final : public ByteBuffer<IDirect3DIndexBuffer8> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    IndexBuffer(Device* device, std::vector<BYTE>&& bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
    UINT IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }

private:
    ~IndexBuffer() override = default;
    D3DFORMAT format_;
};

// A created vertex shader: its declaration and program. `id` is never reused,
// so a back end may cache by it.
struct VertexProgram {
    DWORD handle = 0;
    std::uint64_t id = 0;
    DWORD usage = 0;
    d3d8vs::Declaration declaration;
    std::vector<DWORD> code;
    std::string text;
};

using ShaderConstants = std::array<std::array<float, 4>, d3d8vs::kConstantRegisters>;

// One validated draw, ready for a back end.
struct DrawCall {
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    DWORD vertexShader = 0;
    FvfLayout layout;
    UINT stride = 0;
    const BYTE* vertices = nullptr; // vertex 0 of the draw (base vertex applied)
    UINT vertexCount = 0;           // vertices readable from `vertices`
    const BYTE* indices = nullptr;  // null for non-indexed draws
    UINT indexSize = 0;
    UINT indexCount = 0;
    bool userPointer = false;
    // Set for draws through a vertex shader (the layout is then unused).
    std::shared_ptr<const VertexProgram> program;
    const ShaderConstants* constants = nullptr;
};

// Every device call a test may want to see, in order.
enum class CallKind {
    SetRenderState,
    SetTextureStageState,
    SetTexture,
    SetVertexShader,
    SetStreamSource,
    SetIndices,
    SetViewport,
    SetTransform,
    SetRenderTarget,
    Clear,
    BeginScene,
    EndScene,
    Present,
    Reset,
    Draw,
    UpdateTexture,
    CopyRects,
    CreateTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateDepthStencilSurface,
    CreateImageSurface,
    ResourceManagerDiscardBytes,
    CreateVertexShader,
    DeleteVertexShader,
    SetVertexShaderConstant,
};

struct DeviceCall {
    CallKind kind;
    DWORD a = 0, b = 0, c = 0;
    const void* p = nullptr;
    const void* q = nullptr;
};

struct DeviceSetup {
    D3DCAPS8 caps{};
    D3DDISPLAYMODE desktop{};
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    DWORD behaviorFlags = 0;
    HWND focusWindow = nullptr;
    D3DPRESENT_PARAMETERS params{};
    std::vector<D3DFORMAT> textureFormats;
};

class Device : public IDirect3DDevice8 {
public:
    explicit Device(const DeviceSetup& setup);

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT ResourceManagerDiscardBytes(DWORD Bytes) override;
    HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface8** ppBackBuffer) override;

    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer8** ppVertexBuffer) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer8** ppIndexBuffer) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                      D3DMULTISAMPLE_TYPE MultiSample,
                                      IDirect3DSurface8** ppSurface) override;
    HRESULT CreateImageSurface(UINT Width, UINT Height, D3DFORMAT Format,
                               IDirect3DSurface8** ppSurface) override;
    HRESULT CopyRects(IDirect3DSurface8* pSourceSurface, const RECT* pSourceRectsArray, UINT cRects,
                      IDirect3DSurface8* pDestinationSurface, const POINT* pDestPointsArray) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture8* pSourceTexture,
                          IDirect3DBaseTexture8* pDestinationTexture) override;
    // CreateTexture of a single level whose storage is `bytes` (pixels made
    // ahead, on any thread; RowPitch (Format, Width) × Height bytes) instead
    // of new zeroed storage. Fails as CreateTexture does, and with
    // D3DERR_INVALIDCALL on a byte count that does not fit; nothing is taken
    // on failure.
    HRESULT CreateTextureFrom(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, PixelBytes& bytes,
                              IDirect3DTexture8** ppTexture);
    // CreateVertexBuffer / CreateIndexBuffer whose storage is `bytes` (made
    // ahead, on any thread; exactly Length bytes) instead of new zeroed
    // storage, as if locked whole, written and unlocked. Fails as the plain
    // calls do, and with D3DERR_INVALIDCALL on a byte count other than
    // Length; nothing is taken on failure.
    HRESULT CreateVertexBufferFrom(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   std::vector<BYTE>& bytes, IDirect3DVertexBuffer8** ppVertexBuffer);
    HRESULT CreateIndexBufferFrom(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  std::vector<BYTE>& bytes, IDirect3DIndexBuffer8** ppIndexBuffer);
    // What locking the system-memory `backup` to write its whole level 0,
    // AddDirtyRect (whole) on both and UpdateTexture (backup, video) do, for
    // a pair that already holds the same pixels (made by CreateTextureFrom):
    // nothing is copied. Both textures single-level, of one size and format;
    // otherwise D3DERR_INVALIDCALL.
    HRESULT TexturePairFilled(IDirect3DTexture8* backup, IDirect3DTexture8* video);

    HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT minIndex, UINT NumVertices,
                                 UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;

    HRESULT SetVertexShader(DWORD Handle) override;
    HRESULT GetVertexShader(DWORD* pHandle) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) override;

    HRESULT CreateVertexShader(const DWORD* pDeclaration, const DWORD* pFunction, DWORD* pHandle,
                               DWORD Usage) override;
    HRESULT DeleteVertexShader(DWORD Handle) override;
    HRESULT SetVertexShaderConstant(DWORD Register, const void* pConstantData, DWORD ConstantCount) override;
    HRESULT GetVertexShaderConstant(DWORD Register, void* pConstantData, DWORD ConstantCount) override;

    // ---- for resources and back ends
    void Register(ResourceNode* node);
    void Forget(ResourceNode* node);
    bool CanStoreTexture(D3DFORMAT format) const;
    const D3DPRESENT_PARAMETERS& Params() const { return params_; }
    Surface* BackBuffer() const { return backBuffer_; }
    // Back-buffer pixels for a lock of a lockable back buffer.
    virtual HRESULT ReadBackBuffer(const RECT& r, BYTE* dst, UINT pitch) = 0;
    virtual HRESULT WriteBackBuffer(const RECT& r, const BYTE* src, UINT pitch) = 0;

    DWORD RenderStateValue(DWORD s) const { return rs_[s]; }
    DWORD StageStateValue(DWORD stage, DWORD t) const { return tss_[stage][t]; }
    Texture* BoundTexture(int stage) const { return textures_[stage]; }
    const D3DVIEWPORT8& Viewport() const { return viewport_; }
    const D3DMATRIX& TransformValue(DWORD t) const { return transforms_[t]; }
    Surface* DepthStencil() const { return depthStencil_; }
    const ShaderConstants& VertexShaderConstants() const { return vsConstants_; }
    // The shader behind a programmable handle, or null.
    std::shared_ptr<const VertexProgram> FindVertexProgram(DWORD handle) const;

protected:
    virtual ~Device();
    // Called once the subclass is fully built: sets the default state.
    void Start();

    virtual HRESULT DoDraw(const DrawCall& call) = 0;
    virtual HRESULT DoClear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z,
                            DWORD stencil) = 0;
    virtual HRESULT DoPresent(HWND window) = 0;
    virtual HRESULT DoReset(const D3DPRESENT_PARAMETERS& params) = 0;
    virtual HRESULT CooperativeLevel() { return D3D_OK; }
    virtual UINT TextureMemory() = 0;
    virtual void ReleaseBackend(ResourceNode* node) { node->backend.reset(); }
    virtual void Note(const DeviceCall&) {}
    // A back end may refuse a program it cannot run (the creation then fails).
    virtual HRESULT DoCreateVertexShader(const VertexProgram&) { return D3D_OK; }
    virtual void DoDeleteVertexShader(const VertexProgram&) {}

    DWORD rs_[kRenderStateCount];
    DWORD tss_[kMaxStages][kStageStateCount];
    D3DVIEWPORT8 viewport_{};
    D3DCAPS8 caps_;
    D3DDISPLAYMODE desktop_;
    D3DDEVTYPE type_;
    DWORD behaviorFlags_;
    HWND focusWindow_;

private:
    // CreateTexture, with level 0's storage taken over from `level0` when given.
    HRESULT MakeTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                        PixelBytes* level0, IDirect3DTexture8** ppTexture);
    void SetDefaultState();
    void ReleaseBindings();
    HRESULT CheckDrawable(DrawCall& call, UINT stride) const;
    HRESULT FinishDraw(const DrawCall& call);

    std::atomic<ULONG> refs_{1};
    D3DPRESENT_PARAMETERS params_;
    std::vector<D3DFORMAT> textureFormats_;
    std::unordered_set<ResourceNode*> resources_;
    Texture* textures_[kMaxStages] = {};
    std::vector<D3DMATRIX> transforms_;
    DWORD vertexShader_ = 0;
    VertexBuffer* stream_ = nullptr;
    UINT streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;
    UINT baseVertex_ = 0;
    Surface* backBuffer_ = nullptr;
    Surface* renderTarget_ = nullptr;
    Surface* depthStencil_ = nullptr;
    bool inScene_ = false;
    bool destroying_ = false;
    std::map<DWORD, std::shared_ptr<VertexProgram>> programs_;
    std::uint64_t nextProgramId_ = 1;
    ShaderConstants vsConstants_{};
};

// What a Direct3D object offers; each back end fills it in.
struct AdapterInfo {
    D3DADAPTER_IDENTIFIER8 identifier{};
    D3DDISPLAYMODE desktop{};
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<D3DFORMAT> textureFormats;
    D3DCAPS8 caps{};
    bool capsAvailable = true;
};

class Direct3D : public Counted<IDirect3D8> {
public:
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter) override;
    HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice8** ppReturnedDeviceInterface) override;

protected:
    explicit Direct3D(AdapterInfo info) : info_(std::move(info)) {}
    ~Direct3D() override = default;
    // Builds the back end's device; the setup is validated and completed.
    virtual HRESULT MakeDevice(const DeviceSetup& setup, IDirect3DDevice8** out) = 0;
    AdapterInfo info_;
};

} // namespace d3d8core
