#include "d3d8/core/formats.h"

namespace d3d8core {

UINT TextureFormatBytes(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

UINT RowPitch(D3DFORMAT format, UINT width) {
    return (TextureFormatBytes(format) * width + 3u) & ~3u;
}

FvfLayout DecodeFvf(DWORD fvf) {
    FvfLayout l;
    // Bit 0 marks a programmable shader handle, never a vertex format.
    if (fvf & D3DFVF_RESERVED0) return l;
    UINT off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
        l.positionFloats = 3;
        off = 12;
        break;
    case D3DFVF_XYZRHW:
        l.positionFloats = 4;
        l.pretransformed = true;
        off = 16;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // Blend weights follow the position; they are carried, not used.
        l.positionFloats = 3;
        off = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2);
        break;
    default:
        return l;
    }
    if (fvf & D3DFVF_NORMAL) off += 12;
    if (fvf & D3DFVF_PSIZE) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = static_cast<int>(off);
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = static_cast<int>(off);
        off += 4;
    }
    l.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (l.texCount > kMaxStages) return FvfLayout{};
    for (int i = 0; i < l.texCount; ++i) {
        static constexpr int kFloats[4] = {2, 3, 4, 1};
        l.tex[i] = static_cast<int>(off);
        l.texFloats[i] = kFloats[(fvf >> (16 + 2 * i)) & 3];
        off += 4 * static_cast<UINT>(l.texFloats[i]);
    }
    l.stride = off;
    l.valid = true;
    return l;
}

UINT VertexCountFor(D3DPRIMITIVETYPE type, UINT n) {
    switch (type) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n * 2;
    case D3DPT_LINESTRIP:
        return n ? n + 1 : 0;
    case D3DPT_TRIANGLELIST:
        return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n ? n + 2 : 0;
    default:
        return 0;
    }
}

} // namespace d3d8core

namespace d3d8core {

static inline BYTE Expand(unsigned v, int bits) {
    return static_cast<BYTE>(bits == 5 ? (v << 3) | (v >> 2) : bits == 6 ? (v << 2) | (v >> 4) : v * 17);
}

bool RowToBgra8(D3DFORMAT format, const BYTE* src, BYTE* dst, UINT count) {
    for (UINT i = 0; i < count; ++i, dst += 4) {
        unsigned p = 0;
        if (TextureFormatBytes(format) == 2) p = src[i * 2] | (src[i * 2 + 1] << 8);
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            dst[0] = src[i * 4];
            dst[1] = src[i * 4 + 1];
            dst[2] = src[i * 4 + 2];
            dst[3] = format == D3DFMT_X8R8G8B8 ? 255 : src[i * 4 + 3];
            break;
        case D3DFMT_R5G6B5:
            dst[0] = Expand(p & 31, 5);
            dst[1] = Expand((p >> 5) & 63, 6);
            dst[2] = Expand(p >> 11, 5);
            dst[3] = 255;
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            dst[0] = Expand(p & 31, 5);
            dst[1] = Expand((p >> 5) & 31, 5);
            dst[2] = Expand((p >> 10) & 31, 5);
            dst[3] = (format == D3DFMT_X1R5G5B5 || (p & 0x8000)) ? 255 : 0;
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            dst[0] = Expand(p & 15, 4);
            dst[1] = Expand((p >> 4) & 15, 4);
            dst[2] = Expand((p >> 8) & 15, 4);
            dst[3] = format == D3DFMT_X4R4G4B4 ? 255 : Expand(p >> 12, 4);
            break;
        default:
            return false;
        }
    }
    return true;
}

bool RowFromBgra8(D3DFORMAT format, const BYTE* src, BYTE* dst, UINT count) {
    for (UINT i = 0; i < count; ++i, src += 4) {
        unsigned b = src[0], g = src[1], r = src[2], a = src[3];
        unsigned p = 0;
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            dst[i * 4] = static_cast<BYTE>(b);
            dst[i * 4 + 1] = static_cast<BYTE>(g);
            dst[i * 4 + 2] = static_cast<BYTE>(r);
            dst[i * 4 + 3] = format == D3DFMT_X8R8G8B8 ? 255 : static_cast<BYTE>(a);
            continue;
        case D3DFMT_R5G6B5:
            p = (b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11);
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            p = (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10) |
                ((format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0);
            break;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
            p = (b >> 4) | ((g >> 4) << 4) | ((r >> 4) << 8) |
                ((format == D3DFMT_X4R4G4B4 ? 15 : a >> 4) << 12);
            break;
        default:
            return false;
        }
        dst[i * 2] = static_cast<BYTE>(p);
        dst[i * 2 + 1] = static_cast<BYTE>(p >> 8);
    }
    return true;
}

} // namespace d3d8core
