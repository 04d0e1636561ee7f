// What a texture holds, for comparing textures made different ways.
#pragma once

#include "d3d8/record/record_device.h"
#include "engine/texture/texture.h"

#include <cstdint>
#include <vector>

namespace texturetest {

// What a texture holds: its sizes, format, and both copies of its pixels
// (the video-memory texture and the system-memory backup) with the change
// counts a back end goes by.
struct TextureState {
    int valid, width, height, imageWidth, imageHeight;
    D3DFORMAT format;
    std::vector<uint8_t> video, backup;
    uint64_t videoVersion, backupVersion;
    bool backupDirty;
    int vram;
    bool operator==(const TextureState&) const = default;
};

inline TextureState StateOf(CTexture* t) {
    TextureState s{t->IsValid(),
                   t->GetWidth(),
                   t->GetHeight(),
                   t->GetImageWidth(),
                   t->GetImageHeight(),
                   t->GetFormat(),
                   {},
                   {},
                   0,
                   0,
                   false,
                   t->nVramBytes};
    if (const auto* v = d3d8record::RecordDevice::TexturePixels(t->GetD3DTexture(), 0)) {
        s.video.assign(v->bits.begin(), v->bits.end());
        s.videoVersion = v->version;
    }
    if (const auto* b = d3d8record::RecordDevice::TexturePixels(t->pBackup, 0)) {
        s.backup.assign(b->bits.begin(), b->bits.end());
        s.backupVersion = b->version;
        s.backupDirty = static_cast<d3d8core::Texture*>(t->pBackup)->dirty;
    }
    return s;
}

} // namespace texturetest
