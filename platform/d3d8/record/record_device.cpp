#include "d3d8/record/record_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace d3d8record {

namespace {

Settings DefaultSettings() {
    Settings s;
    for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 1024u}})
            s.modes.push_back(D3DDISPLAYMODE{w, h, 60, f});
    s.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5,
                        D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4};
    D3DCAPS8& c = s.caps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
    c.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxTextureBlendStages = c.MaxSimultaneousTextures = d3d8core::kMaxStages;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 1;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = 96;
    c.PixelShaderVersion = 0;
    return s;
}

Settings& Current() {
    static Settings s = DefaultSettings();
    return s;
}

int LevelOf(D3DDEVTYPE type, DWORD flags) {
    if (type == D3DDEVTYPE_REF) return 3;
    if (flags & D3DCREATE_PUREDEVICE) return 0;
    if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) return 1;
    return 2;
}

class RecordDirect3D final : public d3d8core::Direct3D {
public:
    RecordDirect3D(d3d8core::AdapterInfo info) : Direct3D(std::move(info)) {}

protected:
    HRESULT MakeDevice(const d3d8core::DeviceSetup& setup, IDirect3DDevice8** out) override {
        const Settings& s = Current();
        if (s.failCreateLevel[LevelOf(setup.type, setup.behaviorFlags)]) return s.createFailure;
        *out = new RecordDevice(setup);
        return D3D_OK;
    }
};

} // namespace

Settings& GetSettings() {
    return Current();
}
void ResetSettings() {
    Current() = DefaultSettings();
}

RecordDevice::RecordDevice(const d3d8core::DeviceSetup& setup)
    : Device(setup), textureMem_(Current().availableTextureMem) {
    Start();
}

size_t RecordDevice::CountCalls(CallKind kind) const {
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [kind](const DeviceCall& c) { return c.kind == kind; }));
}

void RecordDevice::ClearLog() {
    draws_.clear();
    calls_.clear();
}

const d3d8core::PixelLevel* RecordDevice::TexturePixels(IDirect3DTexture8* texture, UINT level) {
    auto* t = static_cast<d3d8core::Texture*>(texture);
    if (!t || level >= t->Levels()) return nullptr;
    return &t->LevelPixels(level);
}

HRESULT RecordDevice::DoDraw(const d3d8core::DrawCall& call) {
    ++drawCount_;
    if (!recording_) return D3D_OK;
    Draw d;
    d.type = call.type;
    d.primitiveCount = call.primitiveCount;
    d.vertexShader = call.vertexShader;
    d.stride = call.stride;
    d.userPointer = call.userPointer;
    d.vertices.assign(call.vertices, call.vertices + static_cast<size_t>(call.vertexCount) * call.stride);
    for (UINT i = 0; i < call.indexCount; ++i) {
        const BYTE* p = call.indices + static_cast<size_t>(i) * call.indexSize;
        UINT v = p[0] | (p[1] << 8);
        if (call.indexSize == 4) v |= (static_cast<UINT>(p[2]) << 16) | (static_cast<UINT>(p[3]) << 24);
        d.indices.push_back(v);
    }
    for (int i = 0; i < d3d8core::kMaxStages; ++i)
        d.textures[i] = BoundTexture(i);
    std::copy(std::begin(rs_), std::end(rs_), d.renderStates.begin());
    for (int s = 0; s < d3d8core::kMaxStages; ++s)
        std::copy(tss_[s], tss_[s] + d3d8core::kStageStateCount, d.stageStates[s].begin());
    d.viewport = viewport_;
    d.world = TransformValue(D3DTS_WORLD);
    d.view = TransformValue(D3DTS_VIEW);
    d.projection = TransformValue(D3DTS_PROJECTION);
    if (call.program) {
        d.declaration = call.program->declaration.tokens;
        d.program = call.program->text;
        d.constants = *call.constants;
    }
    draws_.push_back(std::move(d));
    calls_.back().c = static_cast<DWORD>(draws_.size() - 1); // the Draw call names its record
    return D3D_OK;
}

HRESULT RecordDevice::DoClear(const std::vector<RECT>&, DWORD flags, D3DCOLOR color, float, DWORD) {
    if (flags & D3DCLEAR_TARGET) lastClear_ = color;
    return D3D_OK;
}

HRESULT RecordDevice::DoPresent(HWND) {
    ++presentCount_;
    return D3D_OK;
}

HRESULT RecordDevice::DoReset(const D3DPRESENT_PARAMETERS&) {
    if (failResets_ > 0) {
        --failResets_;
        return resetFailure_;
    }
    cooperative_ = D3D_OK;
    return D3D_OK;
}

HRESULT RecordDevice::ReadBackBuffer(const RECT& r, BYTE* dst, UINT pitch) {
    // No pixels are kept: the back buffer reads as the last clear colour.
    UINT bpp = d3d8core::TextureFormatBytes(Params().BackBufferFormat);
    BYTE px[4];
    BYTE bgra[4] = {static_cast<BYTE>(lastClear_), static_cast<BYTE>(lastClear_ >> 8),
                    static_cast<BYTE>(lastClear_ >> 16), static_cast<BYTE>(lastClear_ >> 24)};
    d3d8core::RowFromBgra8(Params().BackBufferFormat, bgra, px, 1);
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            std::memcpy(dst + static_cast<size_t>(y - r.top) * pitch + (x - r.left) * bpp, px, bpp);
    return D3D_OK;
}

HRESULT RecordDevice::WriteBackBuffer(const RECT&, const BYTE*, UINT) {
    return D3D_OK;
}

RecordDevice* AsRecordDevice(IDirect3DDevice8* device) {
    return dynamic_cast<RecordDevice*>(device);
}

} // namespace d3d8record

IDirect3D8* Direct3DCreate8(UINT SDKVersion) {
    using namespace d3d8record;
    const Settings& s = Current();
    if (SDKVersion != D3D_SDK_VERSION || s.failDirect3DCreate) return nullptr;
    d3d8core::AdapterInfo info;
    std::snprintf(info.identifier.Driver, sizeof info.identifier.Driver, "%s", "record");
    std::snprintf(info.identifier.Description, sizeof info.identifier.Description, "%s",
                  "Headless recording device");
    info.identifier.DriverVersion = (1ll << 48) | 1;
    info.desktop = s.desktop;
    info.modes = s.modes;
    info.textureFormats = s.textureFormats;
    info.caps = s.caps;
    info.capsAvailable = s.capsAvailable;
    return new RecordDirect3D(std::move(info));
}
