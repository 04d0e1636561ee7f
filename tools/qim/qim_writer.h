// Writes QIM image archives: an 8-byte header ("QIM\0" + 4 zero bytes), then
// one 32-byte entry header plus pixel data per image. Formats 0..3 store the
// pixels as they are; 4..7 store the same layouts as an LZSS stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qim {

// Pixel layouts; add kCompressed (4) for the LZSS-packed variant.
enum QimFormat : uint32_t {
    QIM_FMT_ARGB4444 = 0, // one u16: bits 0-3 alpha, 4-7 red, 8-11 green, 12-15 blue
    QIM_FMT_BGRA8 = 1,    // bytes blue, green, red, alpha
    QIM_FMT_BGRA16 = 2,   // four u16: blue, green, red, alpha
    QIM_FMT_BGRAF = 3,    // four float32: blue, green, red, alpha (0..1)
    QIM_FMT_COMPRESSED = 4,
};

// Bytes a pixel for format 0..7; 0 for anything else.
int BytesPerPixel(uint32_t format);

// Ring-buffer LZSS as the archive reader decodes it: 4096-byte ring of zeros,
// write position 4080, flag byte per 8 items (LSB first, 1 = literal),
// references of 3..18 bytes by absolute ring position.
std::vector<uint8_t> EncodeLzss(std::span<const uint8_t> data);

// Straight-alpha BGRA8 pixels converted into layout 0..3 (formats 4..7 map to
// 0..3). Returns width * height * BytesPerPixel(format) bytes.
std::vector<uint8_t> ConvertFromBgra8(std::span<const uint8_t> bgra, uint32_t width, uint32_t height,
                                      uint32_t format);

class CQimWriter {
public:
    // Adds an image whose data is already in the layout of `format` (0..7,
    // uncompressed bytes; formats 4..7 are compressed here). Fails with a
    // message on a name the reader could never find (empty, > 15 bytes, upper
    // case, NUL), a repeated name, an unknown format, an empty image (the
    // reader could not tell it from a missing one) or a size mismatch.
    bool AddEntry(std::string_view name, uint32_t width, uint32_t height, uint32_t format,
                  std::span<const uint8_t> pixels, std::string* error);

    // Convenience: straight-alpha BGRA8 pixels stored in `format`.
    bool AddBgra8(std::string_view name, uint32_t width, uint32_t height, uint32_t format,
                  std::span<const uint8_t> bgra, std::string* error);

    // The whole archive as bytes.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    size_t EntryCount() const { return m_names.size(); }

    // Writes to a temporary file beside `path` and renames it into place, so a
    // failed write never leaves a half-written archive under the real name.
    bool Save(const std::string& path, std::string* error) const;

private:
    std::vector<uint8_t> m_bytes{'Q', 'I', 'M', 0, 0, 0, 0, 0};
    std::vector<std::string> m_names;
};

} // namespace qim
