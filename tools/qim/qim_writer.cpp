#include "tools/qim/qim_writer.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace qim {

namespace {

constexpr int kRingSize = 4096;  // ring of the decoder
constexpr int kRingStart = 4080; // its first write position
constexpr int kMinMatch = 3;     // a reference is 2 bytes, so shorter matches cost more
constexpr int kMaxMatch = 18;    // 4-bit length + 3
constexpr int kMaxChain = 96;    // search depth; enough for sprite sheets, bounded time
constexpr int kHashBits = 14;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

uint32_t Hash3(const uint8_t* p) {
    uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

// The smallest float f with (int)(f * 255) == c, so the reader's truncating
// conversion gives back the byte we started from.
float ByteToFloat(uint8_t c) {
    float f = static_cast<float>(c) / 255.0f;
    while (static_cast<int>(f * 255.0f) < c)
        f = std::nextafter(f, 2.0f);
    return f;
}

} // namespace

int BytesPerPixel(uint32_t format) {
    switch (format) {
    case 0:
    case 4:
        return 2;
    case 1:
    case 5:
        return 4;
    case 2:
    case 6:
        return 8;
    case 3:
    case 7:
        return 16;
    default:
        return 0;
    }
}

std::vector<uint8_t> EncodeLzss(std::span<const uint8_t> data) {
    // Work on the input preceded by one ring's worth of zeros: that is what
    // the decoder's ring holds before the first byte, so references into it
    // are as good as references into real output. Padded position s sits at
    // ring index (s - 16) & 4095.
    const size_t pad = kRingSize;
    const size_t n = data.size();
    std::vector<uint8_t> buf(pad + n, 0);
    if (n) std::memcpy(buf.data() + pad, data.data(), n);
    const size_t end = buf.size();

    std::vector<int64_t> head(size_t(1) << kHashBits, -1);
    std::vector<int64_t> prev(kRingSize, -1);
    auto insert = [&](size_t pos) {
        if (pos + 3 > end) return;
        uint32_t h = Hash3(&buf[pos]);
        prev[pos & (kRingSize - 1)] = head[h];
        head[h] = static_cast<int64_t>(pos);
    };
    for (size_t s = pad - (kRingSize - 1); s < pad; ++s)
        insert(s);

    std::vector<uint8_t> out;
    out.reserve(n / 2 + 16);
    size_t flagPos = 0;
    int bit = 8;
    auto item = [&](bool literal) {
        if (bit == 8) {
            flagPos = out.size();
            out.push_back(0);
            bit = 0;
        }
        if (literal) out[flagPos] |= static_cast<uint8_t>(1u << bit);
        ++bit;
    };

    size_t i = pad;
    while (i < end) {
        size_t bestLen = 0, bestPos = 0;
        const size_t maxLen = std::min<size_t>(kMaxMatch, end - i);
        if (maxLen >= kMinMatch) {
            int64_t cand = head[Hash3(&buf[i])];
            for (int chain = 0; cand >= 0 && chain < kMaxChain; ++chain) {
                size_t c = static_cast<size_t>(cand);
                // Distance up to 4095: the source is still in the ring when
                // each byte of the copy is read (overlap is fine).
                if (c >= i || i - c >= kRingSize) break;
                size_t len = 0;
                while (len < maxLen && buf[c + len] == buf[i + len])
                    ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestPos = c;
                    if (len == maxLen) break;
                }
                int64_t next = prev[c & (kRingSize - 1)];
                if (next >= cand) break; // slot reused by a newer position
                cand = next;
            }
        }
        if (bestLen >= kMinMatch) {
            item(false);
            uint32_t ringPos = static_cast<uint32_t>((bestPos - pad + kRingStart) & (kRingSize - 1));
            out.push_back(static_cast<uint8_t>(ringPos & 0xFF));
            out.push_back(static_cast<uint8_t>(((ringPos >> 4) & 0xF0) | (bestLen - kMinMatch)));
            for (size_t k = 0; k < bestLen; ++k)
                insert(i + k);
            i += bestLen;
        } else {
            item(true);
            out.push_back(buf[i]);
            insert(i);
            ++i;
        }
    }
    return out;
}

std::vector<uint8_t> ConvertFromBgra8(std::span<const uint8_t> bgra, uint32_t width, uint32_t height,
                                      uint32_t format) {
    const size_t count = size_t(width) * height;
    std::vector<uint8_t> out;
    const int bpp = BytesPerPixel(format);
    if (bpp == 0 || bgra.size() < count * 4) return out;
    out.reserve(count * bpp);
    for (size_t p = 0; p < count; ++p) {
        const uint8_t* c = &bgra[p * 4]; // b, g, r, a
        switch (format & 3) {
        case 0: {
            // Nearest 4-bit value; the reader widens by x17.
            auto q = [](uint8_t v) { return static_cast<uint16_t>((v + 8) / 17); };
            PutU16(out, static_cast<uint16_t>(q(c[3]) | q(c[2]) << 4 | q(c[1]) << 8 | q(c[0]) << 12));
            break;
        }
        case 1:
            out.insert(out.end(), c, c + 4);
            break;
        case 2:
            for (int k = 0; k < 4; ++k)
                PutU16(out, static_cast<uint16_t>(c[k] * 257));
            break;
        case 3:
            for (int k = 0; k < 4; ++k) {
                float f = ByteToFloat(c[k]);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                PutU32(out, bits);
            }
            break;
        }
    }
    return out;
}

bool CQimWriter::AddEntry(std::string_view name, uint32_t width, uint32_t height, uint32_t format,
                          std::span<const uint8_t> pixels, std::string* error) {
    auto fail = [&](std::string msg) {
        if (error) *error = std::move(msg);
        return false;
    };
    if (name.empty() || name.size() > 15)
        return fail("entry name must have 1 to 15 bytes: '" + std::string(name) + "'");
    for (char ch : name) {
        if (ch == '\0' || (ch >= 'A' && ch <= 'Z'))
            return fail("entry name must be lower case without NUL: '" + std::string(name) + "'");
    }
    for (const auto& n : m_names) {
        if (n == name) return fail("entry '" + std::string(name) + "' added twice");
    }
    const int bpp = BytesPerPixel(format);
    if (bpp == 0) return fail("unknown pixel format " + std::to_string(format));
    // The reader takes a decoded size of 0 for "not found".
    if (width == 0 || height == 0) return fail("image '" + std::string(name) + "' has no pixels");
    const uint64_t expected = uint64_t(width) * height * bpp;
    if (expected > 0x7FFFFFFFu) return fail("image too large");
    if (pixels.size() != expected)
        return fail("pixel data size does not match " + std::to_string(width) + "x" + std::to_string(height) +
                    " in format " + std::to_string(format));

    std::vector<uint8_t> packed;
    std::span<const uint8_t> body = pixels;
    if (format >= QIM_FMT_COMPRESSED) {
        packed = EncodeLzss(pixels);
        body = packed;
    }
    std::array<char, 16> nameField{};
    std::memcpy(nameField.data(), name.data(), name.size());
    m_bytes.insert(m_bytes.end(), nameField.begin(), nameField.end());
    PutU32(m_bytes, width);
    PutU32(m_bytes, height);
    PutU32(m_bytes, format);
    PutU32(m_bytes, static_cast<uint32_t>(body.size()));
    m_bytes.insert(m_bytes.end(), body.begin(), body.end());
    m_names.emplace_back(name);
    return true;
}

bool CQimWriter::AddBgra8(std::string_view name, uint32_t width, uint32_t height, uint32_t format,
                          std::span<const uint8_t> bgra, std::string* error) {
    if (bgra.size() != size_t(width) * height * 4) {
        if (error) *error = "BGRA8 source size does not match the image size";
        return false;
    }
    if (BytesPerPixel(format) == 0) {
        if (error) *error = "unknown pixel format " + std::to_string(format);
        return false;
    }
    if ((format & 3) == QIM_FMT_BGRA8) return AddEntry(name, width, height, format, bgra, error);
    std::vector<uint8_t> converted = ConvertFromBgra8(bgra, width, height, format);
    return AddEntry(name, width, height, format, converted, error);
}

bool CQimWriter::Save(const std::string& path, std::string* error) const {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + tmp;
        return false;
    }
    bool ok = std::fwrite(m_bytes.data(), 1, m_bytes.size(), f) == m_bytes.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace qim
