#include "engine/texture/qim.h"

#include "engine/core/engine.h"
#include "win32/paths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kCantLoad = "Can't Load QIM File";
// Largest missing tail of a raw image that is read as zero whatever its size.
constexpr size_t kRawSlack = 64 * 1024;
constexpr const char* kNoMemory = "メモリ確保に失敗 空きメモリが不足している可能性があります";

CZelkObjectList& LoaderList() {
    static CZelkObjectList list;
    return list;
}

int BytesPerPixel(int format) {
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

uint32_t U32(const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads one channel of a pixel in layout 0..3 as the value of that layout.
void ReadChannels(int layout, const BYTE* p, double v[4], int64_t iv[4]) {
    for (int c = 0; c < 4; ++c) {
        switch (layout) {
        case 0: {
            unsigned w = p[0] | (p[1] << 8);
            // bits 0-3 alpha, 4-7 red, 8-11 green, 12-15 blue; channel order b, g, r, a
            static const int kShift[4] = {12, 8, 4, 0};
            iv[c] = (w >> kShift[c]) & 0xF;
            break;
        }
        case 1:
            iv[c] = p[c];
            break;
        case 2:
            iv[c] = p[c * 2] | (p[c * 2 + 1] << 8);
            break;
        case 3: {
            float f;
            std::memcpy(&f, p + c * 4, 4);
            v[c] = f;
            break;
        }
        }
    }
}

} // namespace

CQimLoader::CQimLoader() {
    LoaderList().PushBack(this);
}

CQimLoader::~CQimLoader() = default;

CQimLoader* CreateQimLoader() {
    return new (std::nothrow) CQimLoader();
}

int CQimLoader::Dither565(int value, int x, int y) {
    static const int kT[4][4] = {{0, 4, 1, 5}, {6, 2, 7, 3}, {1, 5, 0, 4}, {7, 3, 6, 2}};
    return kT[y & 3][x & 3] + ((value * 249) >> 8);
}

int CQimLoader::Dither4444(int value, int x, int y) {
    static const int kT[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {2, 10, 0, 8}, {14, 6, 12, 4}};
    return kT[y & 3][x & 3] + ((value * 242) >> 8);
}

void CQimLoader::ConvertPixels(int width, int height, int s, const void* source, int t, void** target,
                               ProgressProc progress) {
    if (!source || !target || !*target || width <= 0 || height <= 0) return;
    s &= 3;
    t &= 3;
    const int sb = BytesPerPixel(s), tb = BytesPerPixel(t);
    const BYTE* in = static_cast<const BYTE*>(source);
    BYTE* out = static_cast<BYTE*>(*target);
    const int64_t count = static_cast<int64_t>(width) * height;
    static const double kToFloat[3] = {0.06666667, 0.003921569, 0.000015259022};
    static const int64_t kMax[3] = {15, 255, 65535};
    if (s == t) {
        // The same layout: a straight copy, reported in the same steps.
        for (int64_t i = 0; i < count; i += 2048) {
            const int64_t n = std::min<int64_t>(2048, count - i);
            std::memcpy(out + i * sb, in + i * sb, static_cast<size_t>(n * sb));
            if (progress && n == 2048) progress(0);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const BYTE* p = in + i * sb;
        BYTE* q = out + i * tb;
        if (s == t) {
            std::memcpy(q, p, sb);
        } else {
            double fv[4] = {};
            int64_t iv[4] = {};
            ReadChannels(s, p, fv, iv);
            for (int c = 0; c < 4; ++c) {
                if (t == 3) {
                    float f = static_cast<float>(static_cast<double>(iv[c]) * kToFloat[s]);
                    std::memcpy(q + c * 4, &f, 4);
                    continue;
                }
                int64_t value;
                if (s == 3) {
                    // Truncated toward zero, low bits kept: no clamping.
                    double d = fv[c] * static_cast<double>(kMax[t]);
                    value = (d > -9.2e18 && d < 9.2e18) ? static_cast<int64_t>(static_cast<float>(d)) : 0;
                } else {
                    value = iv[c] * kMax[t] / kMax[s];
                }
                if (t == 0) {
                    static const int kShift[4] = {12, 8, 4, 0};
                    unsigned w = q[0] | (q[1] << 8);
                    w = (w & ~(0xFu << kShift[c])) | ((static_cast<unsigned>(value) & 0xF) << kShift[c]);
                    q[0] = static_cast<BYTE>(w);
                    q[1] = static_cast<BYTE>(w >> 8);
                } else if (t == 1) {
                    q[c] = static_cast<BYTE>(value);
                } else {
                    q[c * 2] = static_cast<BYTE>(value);
                    q[c * 2 + 1] = static_cast<BYTE>(value >> 8);
                }
            }
        }
        if (progress && ((i + 1) % 2048) == 0) progress(0);
    }
}

void MakeResident(d3d8core::PixelBytes& bytes) {
    if (bytes.size() < d3d8core::ZeroedAllocator<BYTE>::kMappedFrom) return;
    // Mapped storage starts on a page; a kernel without the request just
    // leaves the pages to come in as they are written.
    ::madvise(bytes.data(), bytes.size(), MADV_POPULATE_WRITE);
}

int DecodeLzss(const BYTE* stream, size_t streamSize, BYTE** out, int outputSize, ProgressProc progress) {
    if (outputSize <= 0 || !out || !*out) return 0;
    // The 4096-byte window starts zeroed with its write position at 4080. A
    // reference names a window slot; the slot holds the output byte written
    // `distance` bytes before (1..4096), or a zero of the fresh window when
    // the output is not that long yet. So the output itself is the window.
    const size_t total = static_cast<size_t>(outputSize);
    // A group of eight items takes at most 16 bytes of stream and gives at
    // most 8 × 18 bytes of output; its copies may write 8 more.
    constexpr size_t kGroupIn = 16, kGroupOut = 8 * 18 + 8;
    size_t in = 0;
    size_t produced = 0;
    BYTE* dst = *out;
    while (produced < total) {
        if (in >= streamSize) return 0;
        unsigned flags = stream[in++];
        if (produced >= 4096 && streamSize - in >= kGroupIn && total - produced >= kGroupOut) {
            // Every reference lies inside the output, and the whole group
            // fits both buffers: no checks item by item. A copy may write a
            // few bytes past its own length; the items after it write them
            // again.
            for (int bit = 0; bit < 8; ++bit, flags >>= 1) {
                if (flags & 1u) {
                    dst[produced++] = stream[in++];
                    continue;
                }
                const unsigned b0 = stream[in], b1 = stream[in + 1];
                in += 2;
                const size_t slot = b0 | ((b1 & 0xF0u) << 4);
                const size_t len = (b1 & 0x0Fu) + 3;
                const size_t distance = ((4080 + produced - slot - 1) & 4095) + 1;
                BYTE* to = dst + produced;
                const BYTE* from = to - distance;
                if (distance >= 18) {
                    std::memcpy(to, from, 16);
                    std::memcpy(to + 16, from + 16, 2);
                } else if (distance >= 8) {
                    // Each piece reads only bytes written before it.
                    std::memcpy(to, from, 8);
                    std::memcpy(to + 8, from + 8, 8);
                    std::memcpy(to + 16, from + 16, 8);
                } else {
                    // A short repeat: what is written repeats with the
                    // distance, so each piece may come from twice as far
                    // back as the one before.
                    size_t k = 0;
                    for (size_t period = distance; k < len; period *= 2) {
                        const size_t n = std::min(period, len - k);
                        std::memcpy(to + k, to + k - period, n);
                        k += n;
                    }
                }
                produced += len;
            }
        } else {
            for (int bit = 0; bit < 8 && produced < total; ++bit, flags >>= 1) {
                if (flags & 1u) {
                    if (in >= streamSize) return 0;
                    dst[produced++] = stream[in++];
                    continue;
                }
                if (in + 1 >= streamSize) return 0;
                const unsigned b0 = stream[in], b1 = stream[in + 1];
                in += 2;
                const size_t slot = b0 | ((b1 & 0xF0u) << 4);
                const size_t len = std::min<size_t>((b1 & 0x0Fu) + 3, total - produced);
                const size_t distance = ((4080 + produced - slot - 1) & 4095) + 1;
                BYTE* to = dst + produced;
                if (distance <= produced) {
                    const BYTE* from = to - distance; // may overlap what this copy writes
                    for (size_t k = 0; k < len; ++k)
                        to[k] = from[k];
                } else {
                    for (size_t k = 0; k < len; ++k)
                        to[k] = produced + k >= distance ? dst[produced + k - distance] : 0;
                }
                produced += len;
            }
        }
        if (progress && (produced & 0xFFFF) < 64) progress(0);
    }
    return 1;
}

int CQimLoader::GetDecodedSize(int width, int height, int format) {
    int bpp = BytesPerPixel(format);
    if (!bpp || width <= 0 || height <= 0 || width > QIM_MAX_SIDE || height > QIM_MAX_SIDE) return 0;
    int64_t n = static_cast<int64_t>(width) * height * bpp;
    return n > INT32_MAX ? 0 : static_cast<int>(n);
}

bool CQimLoader::IsCompressed(int format) {
    return format >= 4 && format <= 7;
}

int CQimLoader::ReadEntry(const char* archive, const char* lowerName, int* width, int* height, BYTE** buffer,
                          int* format, ProgressProc progress, size_t bufferSize) {
    if (!archive || !lowerName) return 0;
    FILE* f = Win32OpenFile(archive, "rb");
    if (!f) return 0;
    struct stat st {};
    BYTE header[8];
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || std::fread(header, 1, 8, f) != 8 ||
        std::memcmp(header, "QIM\0", 4) != 0) {
        std::fclose(f);
        return 0;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    int result = 0;
    for (;;) {
        if (progress) progress(0);
        BYTE e[32] = {};
        if (std::fread(e, 1, 32, f) != 32) break;
        uint32_t w = U32(e + 16), h = U32(e + 20), fmt = U32(e + 24), size = U32(e + 28);
        // The name field holds at most 16 bytes, with or without its zero.
        bool match = std::strncmp(reinterpret_cast<const char*>(e), lowerName, 16) == 0 &&
                     std::strlen(lowerName) <= 16;
        if (!match) {
            if (std::fseek(f, static_cast<long>(size), SEEK_CUR) != 0) break;
            continue;
        }
        int n =
            (w <= static_cast<uint32_t>(QIM_MAX_SIDE) && h <= static_cast<uint32_t>(QIM_MAX_SIDE) && fmt <= 7)
                ? GetDecodedSize(static_cast<int>(w), static_cast<int>(h), static_cast<int>(fmt))
                : 0;
        if (n == 0) break;
        // The entry's own data: its stored size, as far as the file holds it.
        long at = std::ftell(f);
        if (at < 0) break;
        const uint64_t left = fileSize > static_cast<uint64_t>(at) ? fileSize - static_cast<uint64_t>(at) : 0;
        const size_t present = static_cast<size_t>(std::min<uint64_t>(size, left));
        const bool packed = IsCompressed(static_cast<int>(fmt));
        // Nothing is allocated for an image its data cannot account for: a
        // packed stream yields at most 9 bytes a byte (a 2-byte reference
        // copies 18), and a raw image may lack only a tail no larger than
        // what is there (or than 64 KiB), which then reads as zero.
        const size_t need = static_cast<size_t>(n);
        if (packed ? need > present * 9
                   : need > present && need - present > std::max<size_t>(present, kRawSlack))
            break;
        if (width) *width = static_cast<int>(w);
        if (height) *height = static_cast<int>(h);
        if (format) *format = static_cast<int>(fmt);
        if (progress) progress(0);
        if (buffer && *buffer) {
            if (bufferSize && bufferSize < need) break;
            if (packed) {
                std::vector<BYTE> stream;
                try {
                    stream.resize(present);
                } catch (const std::bad_alloc&) {
                    break;
                }
                if (std::fread(stream.data(), 1, present, f) != present) break;
                if (progress) progress(0);
                if (!DecodeLzss(stream.data(), stream.size(), buffer, n, progress)) break;
            } else {
                const size_t take = std::min(need, present);
                if (std::fread(*buffer, 1, take, f) != take) break;
                std::memset(*buffer + take, 0, need - take);
            }
            if (progress) progress(0);
        }
        result = n;
        break;
    }
    std::fclose(f);
    return result;
}

const char* CQimLoader::LoadEntry(const char* archive, const char* entry, ProgressProc progress) {
    EnterAppFolder();
    return DecodeEntry(archive, entry, progress);
}

// An entry's name as the archive stores it: lower case, cut to 255 bytes;
// empty for none.
static void LowerEntryName(const char* entry, char (&name)[256]) {
    std::memset(name, 0, sizeof name);
    if (!entry) return;
    std::strncpy(name, entry, 255);
    for (char* c = name; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

bool ReadQimEntrySize(const char* archive, const char* entry, int* width, int* height) {
    // A loader of this call's own, off the loader list.
    class SizeReader final : public CQimLoader {
    public:
        SizeReader() : CQimLoader(Unlisted{}) {}
    } reader;
    if (!entry) return false;
    char name[256];
    LowerEntryName(entry, name);
    return reader.ReadEntry(archive, name, width, height, nullptr, nullptr, nullptr) != 0;
}

const char* CQimLoader::DecodeEntry(const char* archive, const char* entry, ProgressProc progress) {
    char name[256];
    LowerEntryName(entry, name);
    int w = 0, h = 0, fmt = 0;
    int n = ReadEntry(archive, name, &w, &h, nullptr, &fmt, nullptr);
    if (n == 0) {
        return kCantLoad;
    }
    // The decoder writes every byte of its buffer, so neither buffer is
    // cleared first; an entry already in 32-bit layout is decoded straight
    // into the pixel store.
    const bool direct = (fmt & 3) == 1;
    std::unique_ptr<BYTE[]> data;
    pPixels = nullptr; // the store it pointed into is replaced
    try {
        if (!direct) data.reset(new BYTE[static_cast<size_t>(n)]);
        pixelStore_ = d3d8core::PixelBytes(static_cast<size_t>(GetDecodedSize(w, h, 1)));
        MakeResident(pixelStore_);
    } catch (const std::bad_alloc&) {
        pixelStore_ = d3d8core::PixelBytes();
        return kNoMemory;
    }
    if (progress) progress(0);
    BYTE* buffer = direct ? pixelStore_.data() : data.get();
    if (ReadEntry(archive, name, &w, &h, &buffer, &fmt, progress, static_cast<size_t>(n)) != n) {
        pixelStore_ = d3d8core::PixelBytes();
        return kCantLoad;
    }
    if (progress) progress(0);
    if (!direct) {
        void* target = pixelStore_.data();
        ConvertPixels(w, h, fmt, data.get(), 1, &target, progress);
    } else if (progress) {
        // The steps the conversion would have reported.
        for (int64_t i = 2048; i <= static_cast<int64_t>(w) * h; i += 2048)
            progress(0);
    }
    if (progress) progress(0);
    pPixels = pixelStore_.data();
    nWidth = w;
    nHeight = h;
    nPitch = w * 4;
    return nullptr;
}

d3d8core::PixelBytes CQimLoader::TakePixels() {
    pPixels = nullptr;
    return std::move(pixelStore_);
}

void CQimLoader::GetPixels(BYTE** pixels, int* pitch) {
    if (pixels) *pixels = pPixels;
    if (pitch) *pitch = nPitch;
}

void CQimLoader::GetSize(int* width, int* height) {
    if (width) *width = nWidth;
    if (height) *height = nHeight;
}

int CQimLoader::WriteToSurface(void* bits, int pitch, D3DFORMAT format, ProgressProc progress) {
    bool supported = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 ||
                     format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4 ||
                     format == D3DFMT_X4R4G4B4;
    if (!supported) return 0;
    if (!bits || !pPixels) return 0;
    long long count = 0;
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        // The pixels are in this layout already: row copies.
        for (int y = 0; y < nHeight; ++y) {
            std::memcpy(static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(y) * pitch,
                        pPixels + static_cast<ptrdiff_t>(y) * nPitch, static_cast<size_t>(nWidth) * 4);
            if (progress)
                for (int x = 0; x < nWidth; ++x)
                    if ((++count & 0xFFFF) == 0) progress(0);
        }
        return 1;
    }
    for (int y = 0; y < nHeight; ++y) {
        BYTE* row = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(y) * pitch;
        const BYTE* src = pPixels + static_cast<ptrdiff_t>(y) * nPitch;
        for (int x = 0; x < nWidth; ++x) {
            const BYTE* p = src + x * 4;
            int b = p[0], g = p[1], r = p[2], a = p[3];
            if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
                std::memcpy(row + x * 4, p, 4);
            } else {
                unsigned v;
                if (format == D3DFMT_R5G6B5) {
                    v = (Dither565(b, x, y) >> 3) | ((Dither565(g, x, y) >> 2) << 5) |
                        ((Dither565(r, x, y) >> 3) << 11);
                } else if (format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5) {
                    v = (Dither565(b, x, y) >> 3) | ((Dither565(g, x, y) >> 3) << 5) |
                        ((Dither565(r, x, y) >> 3) << 10) | ((a >> 7) << 15);
                } else {
                    v = (Dither4444(b, x, y) >> 4) | ((Dither4444(g, x, y) >> 4) << 4) |
                        ((Dither4444(r, x, y) >> 4) << 8) | ((Dither4444(a, x, y) >> 4) << 12);
                }
                row[x * 2] = static_cast<BYTE>(v);
                row[x * 2 + 1] = static_cast<BYTE>(v >> 8);
            }
            if (progress && (++count & 0xFFFF) == 0) progress(0);
        }
    }
    return 1;
}
