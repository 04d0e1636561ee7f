// The headless device: it keeps every state, records every call and draw, and
// can be told to misbehave (no runtime object, missing formats, failing device
// levels, little texture memory, a lost device) so start-up and recovery paths
// are testable without a display. Link platform_d3d8_record instead of
// platform_d3d8_gl to use it.
#pragma once

#include "d3d8/d3d8.h"
#include "d3d8/core/device.h"

#include <array>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace d3d8record {

using d3d8core::CallKind;
using d3d8core::DeviceCall;

// What the next Direct3DCreate8 / CreateDevice will offer. Process-wide;
// ResetSettings() restores the defaults (a capable 32-bit adapter).
struct Settings {
    bool failDirect3DCreate = false;
    D3DDISPLAYMODE desktop{1280, 1024, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<D3DFORMAT> textureFormats;
    bool capsAvailable = true;
    D3DCAPS8 caps{};
    // Device levels (0 pure, 1 hardware, 2 software vertex processing on the
    // HAL, 3 reference) whose CreateDevice fails, and with what.
    std::array<bool, 4> failCreateLevel{};
    HRESULT createFailure = D3DERR_NOTAVAILABLE;
    UINT availableTextureMem = 256u << 20;
};

Settings& GetSettings();
void ResetSettings();

// One recorded draw with the state it was made with.
struct Draw {
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    DWORD vertexShader;
    UINT stride;
    bool userPointer;
    std::vector<BYTE> vertices; // vertexCount × stride bytes from the draw's vertex 0
    std::vector<UINT> indices;  // empty for non-indexed draws
    std::array<IDirect3DBaseTexture8*, d3d8core::kMaxStages> textures; // identity only: not referenced
    std::array<DWORD, d3d8core::kRenderStateCount> renderStates;
    std::array<std::array<DWORD, d3d8core::kStageStateCount>, d3d8core::kMaxStages> stageStates;
    D3DVIEWPORT8 viewport;
    D3DMATRIX world, view, projection;
    // Draws through a vertex shader: its declaration tokens, program text and
    // the constant registers at the time of the draw.
    std::vector<DWORD> declaration;
    std::string program;
    d3d8core::ShaderConstants constants{};

    UINT VertexCount() const { return stride ? static_cast<UINT>(vertices.size() / stride) : 0; }
    template <class V> V Vertex(UINT i) const;
};

class RecordDevice : public d3d8core::Device {
public:
    explicit RecordDevice(const d3d8core::DeviceSetup& setup);

    const std::vector<Draw>& Draws() const { return draws_; }
    const std::vector<DeviceCall>& Calls() const { return calls_; }
    size_t CountCalls(CallKind kind) const;
    void ClearLog();
    // Long headless runs switch the record off: states are still kept and
    // draws counted, but nothing accumulates.
    void SetRecording(bool on) { recording_ = on; }
    size_t DrawCount() const { return drawCount_; }
    size_t PresentCount() const { return presentCount_; }

    // TestCooperativeLevel's answer (D3D_OK, D3DERR_DEVICELOST or
    // D3DERR_DEVICENOTRESET). While not D3D_OK, Present reports a lost device.
    void SetCooperativeLevel(HRESULT hr) { cooperative_ = hr; }
    // The next n Reset calls fail with hr; a successful Reset makes the
    // device usable again.
    void FailNextResets(int n, HRESULT hr = D3DERR_DEVICELOST) {
        failResets_ = n;
        resetFailure_ = hr;
    }
    void SetAvailableTextureMem(UINT bytes) { textureMem_ = bytes; }
    DWORD BehaviorFlags() const { return behaviorFlags_; }
    D3DDEVTYPE DeviceType() const { return type_; }
    // Contents of a texture level (any pool), for checks on uploads.
    static const d3d8core::PixelLevel* TexturePixels(IDirect3DTexture8* texture, UINT level);
    // Colour the back buffer was last cleared to (the record keeps no pixels).
    D3DCOLOR LastClearColor() const { return lastClear_; }

protected:
    HRESULT DoDraw(const d3d8core::DrawCall& call) override;
    HRESULT DoClear(const std::vector<RECT>& rects, DWORD flags, D3DCOLOR color, float z,
                    DWORD stencil) override;
    HRESULT DoPresent(HWND window) override;
    HRESULT DoReset(const D3DPRESENT_PARAMETERS& params) override;
    HRESULT CooperativeLevel() override { return cooperative_; }
    UINT TextureMemory() override { return textureMem_; }
    HRESULT ReadBackBuffer(const RECT& r, BYTE* dst, UINT pitch) override;
    HRESULT WriteBackBuffer(const RECT& r, const BYTE* src, UINT pitch) override;
    void Note(const DeviceCall& call) override {
        if (recording_) calls_.push_back(call);
    }

private:
    std::vector<Draw> draws_;
    std::vector<DeviceCall> calls_;
    HRESULT cooperative_ = D3D_OK;
    int failResets_ = 0;
    HRESULT resetFailure_ = D3DERR_DEVICELOST;
    UINT textureMem_;
    D3DCOLOR lastClear_ = 0;
    bool recording_ = true;
    size_t drawCount_ = 0;
    size_t presentCount_ = 0;
};

// The record device behind an interface pointer made by this back end.
RecordDevice* AsRecordDevice(IDirect3DDevice8* device);

template <class V> V Draw::Vertex(UINT i) const {
    V v{};
    static_assert(std::is_trivially_copyable_v<V>);
    if (static_cast<size_t>(i) * stride + sizeof(V) <= vertices.size())
        std::memcpy(&v, vertices.data() + static_cast<size_t>(i) * stride, sizeof(V));
    return v;
}

} // namespace d3d8record
