// Format and vertex-layout facts shared by both device back ends.
#pragma once

#include "d3d8/d3d8types.h"

namespace d3d8core {

constexpr int kMaxStages = 8;

// Bytes per pixel of the colour formats a texture or image surface may have;
// 0 for formats this device does not store.
UINT TextureFormatBytes(D3DFORMAT format);

// Byte size of one row, kept 4-byte aligned like the platform's surfaces.
UINT RowPitch(D3DFORMAT format, UINT width);

// Row conversion between a colour format and BGRA8 (B, G, R, A bytes). The
// X formats read back with alpha 255. False for a format without a converter.
bool RowToBgra8(D3DFORMAT format, const BYTE* src, BYTE* dst, UINT count);
bool RowFromBgra8(D3DFORMAT format, const BYTE* src, BYTE* dst, UINT count);

// Where each element of a fixed-function vertex lives.
struct FvfLayout {
    bool valid = false;
    bool pretransformed = false; // XYZRHW
    UINT stride = 0;
    int positionFloats = 0; // 3 or 4
    int diffuse = -1;       // byte offsets, -1 when absent
    int specular = -1;
    int texCount = 0;
    int tex[kMaxStages] = {};
    int texFloats[kMaxStages] = {};
};

FvfLayout DecodeFvf(DWORD fvf);

// Vertices needed by a primitive count (0 for an unknown type).
UINT VertexCountFor(D3DPRIMITIVETYPE type, UINT primitiveCount);

} // namespace d3d8core
