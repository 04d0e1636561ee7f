#include "d3dx8/image_file.h"

#include "win32/paths.h"

#include <png.h>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace d3dx8 {

namespace {

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

bool CheckSize(UINT w, UINT h, const char* kind, std::string* error) {
    if (w == 0 || h == 0) return Fail(error, std::string(kind) + ": image has no pixels");
    if (w > kMaxImageSide || h > kMaxImageSide)
        return Fail(error, std::string(kind) + ": image too large (" + std::to_string(w) + " x " +
                               std::to_string(h) + ")");
    return true;
}

UINT U16(const BYTE* p) {
    return p[0] | (p[1] << 8);
}
UINT U32(const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UINT>(p[3]) << 24);
}

// ------------------------------------------------------------- PNG

bool DecodePng(const BYTE* data, size_t size, DecodedImage* out, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return Fail(error, std::string("PNG: ") + image.message);
    if (!CheckSize(image.width, image.height, "PNG", error)) {
        png_image_free(&image);
        return false;
    }
    // Deflate makes at most 1032 bytes of one: a file too short to hold the
    // picture even at one bit a pixel is refused before its storage is set
    // aside (a header alone could otherwise claim a gigabyte).
    const std::uint64_t least = std::uint64_t{image.height} * ((std::uint64_t{image.width} + 7) / 8);
    if (least > std::uint64_t{size} * 1032) {
        png_image_free(&image);
        return Fail(error, "PNG: data cut short for a " + std::to_string(image.width) + " x " +
                               std::to_string(image.height) + " image");
    }
    out->hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Palette, transparency chunks, grey and 16-bit channels all come out as
    // 8-bit B, G, R, A.
    image.format = PNG_FORMAT_BGRA;
    out->width = image.width;
    out->height = image.height;
    out->bgra.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    if (!png_image_finish_read(&image, nullptr, out->bgra.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        out->bgra.clear();
        return Fail(error, "PNG: " + message);
    }
    out->fileFormat = D3DXIFF_PNG;
    return true;
}

// ------------------------------------------------------------- JPEG

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    e->mgr.format_message(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) {
    // A file that ends early, or a scan whose data stops at a marker before
    // the picture is complete, is an error here, not a grey-filled picture.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        JpegExit(cinfo);
}

bool DecodeJpeg(const BYTE* data, size_t size, DecodedImage* out, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegExit;
    err.mgr.emit_message = JpegMessage;
    err.message[0] = 0;
    std::vector<BYTE>* pixels = &out->bgra;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        pixels->clear();
        return Fail(error, std::string("JPEG: ") + err.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, "JPEG: CMYK images are not supported");
    }
    if (!CheckSize(cinfo.image_width, cinfo.image_height, "JPEG", error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    // Rows are added as they are decoded, and the buffer grows with them: a
    // broken file stops after taking only what it had data for, however large
    // a picture its header claims.
    const size_t stride = static_cast<size_t>(out->width) * 4;
    pixels->clear();
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t end = (static_cast<size_t>(cinfo.output_scanline) + 1) * stride;
        if (pixels->size() < end) pixels->resize(end);
        JSAMPROW row = pixels->data() + end - stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    out->hasAlpha = false;
    out->fileFormat = D3DXIFF_JPG;
    return true;
}

// ------------------------------------------------------------- BMP

int MaskShift(UINT mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

BYTE MaskValue(UINT pixel, UINT mask) {
    if (!mask) return 0;
    int shift = MaskShift(mask);
    UINT m = mask >> shift, v = (pixel & mask) >> shift;
    return static_cast<BYTE>(v * 255 / m);
}

bool DecodeBmp(const BYTE* data, size_t size, DecodedImage* out, std::string* error) {
    if (size < 26) return Fail(error, "BMP: file too short");
    UINT offBits = U32(data + 10);
    UINT headerSize = U32(data + 14);
    if (headerSize != 12 && headerSize < 40) return Fail(error, "BMP: unknown header");
    if (14ull + headerSize > size) return Fail(error, "BMP: header cut short");
    const BYTE* h = data + 14;
    long long width, height;
    UINT bits, compression = 0, colours = 0;
    if (headerSize == 12) {
        width = U16(h + 4);
        height = static_cast<int16_t>(U16(h + 6));
        bits = U16(h + 10);
    } else {
        width = static_cast<int32_t>(U32(h + 4));
        height = static_cast<int32_t>(U32(h + 8));
        bits = U16(h + 14);
        compression = U32(h + 16);
        colours = U32(h + 32);
    }
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (width <= 0 || height <= 0) return Fail(error, "BMP: bad size");
    if (!CheckSize(static_cast<UINT>(std::min<long long>(width, 0xFFFFFFF)),
                   static_cast<UINT>(std::min<long long>(height, 0xFFFFFFF)), "BMP", error))
        return false;
    UINT w = static_cast<UINT>(width), hgt = static_cast<UINT>(height);
    UINT rmask = 0, gmask = 0, bmask = 0, amask = 0;
    if (compression == 3 /* bit fields */) {
        if (bits != 16 && bits != 32) return Fail(error, "BMP: bit fields need 16 or 32 bits");
        size_t at = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
        if (at + 12 > size) return Fail(error, "BMP: colour masks cut short");
        rmask = U32(data + at);
        gmask = U32(data + at + 4);
        bmask = U32(data + at + 8);
        if (headerSize >= 56) amask = U32(data + 14 + 52);
    } else if (compression != 0) {
        return Fail(error, "BMP: compressed bitmaps are not supported");
    } else if (bits == 16) {
        rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Fail(error, "BMP: unsupported depth " + std::to_string(bits));
    std::vector<BYTE> palette; // B, G, R per entry
    if (bits <= 8) {
        UINT entrySize = headerSize == 12 ? 3 : 4;
        size_t at = 14 + headerSize;
        UINT entries = colours;
        if (entries == 0) {
            // Writers often store only the entries used; take what lies
            // before the pixels. Indices past them read as black.
            size_t room = offBits > at ? (offBits - at) / entrySize : 0;
            entries = static_cast<UINT>(std::min<size_t>(room, 1u << bits));
        }
        if (entries > 256) return Fail(error, "BMP: palette too large");
        if (at + static_cast<size_t>(entries) * entrySize > size)
            return Fail(error, "BMP: palette cut short");
        palette.assign(256 * 3, 0);
        for (UINT i = 0; i < entries; ++i)
            std::memcpy(&palette[i * 3], data + at + i * entrySize, 3);
    }
    size_t rowBytes = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    if (offBits > size || rowBytes * hgt > size - offBits) return Fail(error, "BMP: pixel data cut short");
    out->width = w;
    out->height = hgt;
    out->bgra.assign(static_cast<size_t>(w) * hgt * 4, 0);
    // 32-bit pixels without an alpha mask are opaque.
    out->hasAlpha = amask != 0;
    for (UINT y = 0; y < hgt; ++y) {
        const BYTE* row = data + offBits + rowBytes * (topDown ? y : hgt - 1 - y);
        BYTE* dst = out->bgra.data() + static_cast<size_t>(y) * w * 4;
        for (UINT x = 0; x < w; ++x, dst += 4) {
            if (bits <= 8) {
                UINT index = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1u << bits) - 1);
                std::memcpy(dst, &palette[index * 3], 3);
                dst[3] = 255;
            } else if (bits == 24) {
                std::memcpy(dst, row + x * 3, 3);
                dst[3] = 255;
            } else {
                UINT p = bits == 16 ? U16(row + x * 2) : U32(row + x * 4);
                if (bits == 32 && compression == 0) {
                    std::memcpy(dst, row + x * 4, 3);
                    dst[3] = 255;
                    continue;
                }
                dst[0] = MaskValue(p, bmask);
                dst[1] = MaskValue(p, gmask);
                dst[2] = MaskValue(p, rmask);
                dst[3] = amask ? MaskValue(p, amask) : 255;
            }
        }
    }
    out->fileFormat = D3DXIFF_BMP;
    return true;
}

// ------------------------------------------------------------- TGA

bool TgaPlausible(const BYTE* d, size_t size) {
    if (size < 18) return false;
    UINT type = d[2];
    UINT depth = d[16];
    bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool depthOk = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return typeOk && depthOk && d[1] <= 1 && U16(d + 12) > 0 && U16(d + 14) > 0;
}

void TgaPixel(const BYTE* p, UINT depth, bool grey, BYTE* dst) {
    if (grey) {
        dst[0] = dst[1] = dst[2] = p[0];
        dst[3] = depth == 16 ? p[1] : 255;
    } else if (depth == 15 || depth == 16) {
        UINT v = U16(p);
        dst[0] = static_cast<BYTE>((v & 31) * 255 / 31);
        dst[1] = static_cast<BYTE>(((v >> 5) & 31) * 255 / 31);
        dst[2] = static_cast<BYTE>(((v >> 10) & 31) * 255 / 31);
        dst[3] = (depth == 15 || (v & 0x8000)) ? 255 : 0;
    } else {
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
        dst[3] = depth == 32 ? p[3] : 255;
    }
}

bool DecodeTga(const BYTE* d, size_t size, DecodedImage* out, std::string* error) {
    if (!TgaPlausible(d, size)) return Fail(error, "TGA: bad header");
    UINT idLength = d[0], mapType = d[1], type = d[2];
    UINT mapFirst = U16(d + 3), mapLength = U16(d + 5), mapDepth = d[7];
    UINT w = U16(d + 12), h = U16(d + 14), depth = d[16], desc = d[17];
    if (!CheckSize(w, h, "TGA", error)) return false;
    bool mapped = (type & 7) == 1, grey = (type & 7) == 3, rle = type >= 9;
    if (mapped && (!mapType || depth != 8))
        return Fail(error, "TGA: colour-mapped image without an 8-bit index");
    if (grey && depth != 8 && depth != 16) return Fail(error, "TGA: grey image of unsupported depth");
    if (!mapped && !grey && depth == 8) return Fail(error, "TGA: true-colour image of 8 bits a pixel");
    size_t at = 18 + idLength;
    std::vector<BYTE> map;
    if (mapType) {
        if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
            return Fail(error, "TGA: unsupported colour map depth");
        UINT entry = (mapDepth + 7) / 8;
        if (at + static_cast<size_t>(mapLength) * entry > size)
            return Fail(error, "TGA: colour map cut short");
        map.assign(static_cast<size_t>(mapLength) * 4, 0);
        for (UINT i = 0; i < mapLength; ++i)
            TgaPixel(d + at + i * entry, mapDepth, false, &map[i * 4]);
        at += static_cast<size_t>(mapLength) * entry;
    }
    UINT bpp = (depth + 7) / 8;
    size_t count = static_cast<size_t>(w) * h;
    // Nothing is allocated for pixels the file cannot hold: raw pixels take
    // bpp bytes each, and a run-length packet of 1 + bpp bytes gives at most
    // 128 pixels.
    size_t left = size > at ? size - at : 0;
    if (rle ? count > left / (1 + bpp) * 128 : count * bpp > left)
        return Fail(error, rle ? "TGA: run-length data cut short" : "TGA: pixel data cut short");
    // Unpack (and run-length decode) into raw file pixels first.
    std::vector<BYTE> raw(count * bpp);
    if (!rle) {
        if (at + raw.size() > size) return Fail(error, "TGA: pixel data cut short");
        std::memcpy(raw.data(), d + at, raw.size());
    } else {
        size_t n = 0;
        while (n < count) {
            if (at >= size) return Fail(error, "TGA: run-length data cut short");
            BYTE head = d[at++];
            size_t run = (head & 0x7F) + 1u;
            if (run > count - n) return Fail(error, "TGA: run-length packet runs past the image");
            if (head & 0x80) {
                if (at + bpp > size) return Fail(error, "TGA: run-length data cut short");
                for (size_t i = 0; i < run; ++i)
                    std::memcpy(&raw[(n + i) * bpp], d + at, bpp);
                at += bpp;
            } else {
                if (at + run * bpp > size) return Fail(error, "TGA: run-length data cut short");
                std::memcpy(&raw[n * bpp], d + at, run * bpp);
                at += run * bpp;
            }
            n += run;
        }
    }
    out->width = w;
    out->height = h;
    out->bgra.assign(count * 4, 0);
    bool topDown = (desc & 0x20) != 0, rightToLeft = (desc & 0x10) != 0;
    out->hasAlpha = (desc & 0x0F) != 0 || (mapped && mapDepth == 32);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            UINT sx = rightToLeft ? w - 1 - x : x, sy = topDown ? y : h - 1 - y;
            const BYTE* p = &raw[(static_cast<size_t>(sy) * w + sx) * bpp];
            BYTE* dst = &out->bgra[(static_cast<size_t>(y) * w + x) * 4];
            if (mapped) {
                UINT index = p[0];
                if (index < mapFirst || index - mapFirst >= mapLength) {
                    out->bgra.clear();
                    return Fail(error, "TGA: colour index outside the map");
                }
                std::memcpy(dst, &map[(index - mapFirst) * 4], 4);
            } else {
                TgaPixel(p, depth, grey, dst);
            }
        }
    out->fileFormat = D3DXIFF_TGA;
    return true;
}

} // namespace

bool DecodeImage(const void* data, size_t size, DecodedImage* out, std::string* error) {
    *out = DecodedImage{};
    const BYTE* d = static_cast<const BYTE*>(data);
    if (!d || size == 0) return Fail(error, "image: empty file");
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(d, kPng, 8) == 0) return DecodePng(d, size, out, error);
    if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return DecodeJpeg(d, size, out, error);
    if (size >= 2 && d[0] == 'B' && d[1] == 'M') return DecodeBmp(d, size, out, error);
    // TGA has no signature: accept it only when its header makes sense.
    if (TgaPlausible(d, size)) return DecodeTga(d, size, out, error);
    return Fail(error, "image: unknown file format");
}

bool DecodeImageFile(const char* path, DecodedImage* out, std::string* error) {
    *out = DecodedImage{};
    std::ifstream in(path ? Win32PathToNative(path) : std::string(), std::ios::binary);
    if (!in) return Fail(error, std::string("image: cannot open \"") + (path ? path : "") + "\"");
    in.seekg(0, std::ios::end);
    std::streamoff len = in.tellg();
    if (len <= 0) return Fail(error, "image: empty file");
    // Far beyond any picture the game uses; keeps a stray path from filling memory.
    if (len > (std::streamoff(1) << 30)) return Fail(error, "image: file too large");
    std::vector<BYTE> bytes(static_cast<size_t>(len));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), len);
    if (!in) return Fail(error, "image: read failed");
    return DecodeImage(bytes.data(), bytes.size(), out, error);
}

} // namespace d3dx8
