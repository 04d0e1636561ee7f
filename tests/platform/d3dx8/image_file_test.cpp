// Image decoding: every accepted layout with fixtures written here, and broken
// files (cut short, bad headers, absurd sizes, damaged bytes) refused cleanly.
#include "d3dx8/image_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

using d3dx8::DecodedImage;
using d3dx8::DecodeImage;

// The largest single allocation since the last reset, to show what a decoder
// sets aside before it looks at the data.
std::atomic<size_t> g_largestAllocation{0};

// Replaces global operator new so tests can see the biggest single request a decode makes.
// Zero-byte requests get one byte because malloc(0) may return null, and a null result throws
// bad_alloc as a throwing operator new must.
void* operator new(size_t n) {
    // On failure compare_exchange_weak reloads the current maximum into seen, so the loop stops
    // once another thread has stored something at least as large as n. Spurious failures just go
    // round again.
    size_t seen = g_largestAllocation.load();
    while (n > seen && !g_largestAllocation.compare_exchange_weak(seen, n)) {
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new above takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    // Memory from the replaced operator new came from malloc, so it goes back through free.
    std::free(p);
}
// The sized form also goes to free, so both delete forms match the malloc in operator new.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using Bytes = std::vector<BYTE>;

// Little-endian, low byte first, as BMP and TGA headers store numbers. For example, 0x1234 becomes
// 0x34 then 0x12.
void Put16(Bytes& b, UINT v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}
// Writes the low half first, so 0x11223344 becomes 44 33 22 11.
void Put32(Bytes& b, UINT v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Pixel (x, y) starts at byte (y * width + x) * 4. With width 3, pixel (2, 1) starts at byte 20.
// The size_t cast keeps the product from overflowing UINT on large images, and memcpy avoids an
// unaligned DWORD read.
DWORD Pixel(const DecodedImage& img, UINT x, UINT y) {
    DWORD v;
    std::memcpy(&v, &img.bgra[(static_cast<size_t>(y) * img.width + x) * 4], 4);
    return v; // ARGB, as the bytes B, G, R, A read little-endian
}

// Uses libpng's simplified write API in two passes. The first call, with a null buffer, only
// reports the encoded size in size. The second call encodes into a buffer of that size. A row
// stride of 0 lets libpng work out packed rows, and colormap is read only for colour-mapped
// formats.
Bytes WritePng(UINT w, UINT h, png_uint_32 format, const void* pixels, const void* colormap = nullptr,
               UINT colormapEntries = 0) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    image.colormap_entries = colormapEntries;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colormap));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, colormap));
    // On return size holds the bytes actually written, which may be fewer than the first estimate.
    out.resize(size);
    return out;
}

// Encodes packed RGB rows at quality 95 with libjpeg's default error manager. jpeg_mem_dest
// allocates the output itself, so the bytes are copied out before the compressor is destroyed and
// the buffer is freed after.
Bytes WriteJpeg(UINT w, UINT h, const BYTE* rgb) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        // Row r starts at byte r * w * 3. libjpeg takes non-const row pointers, hence the cast.
        JSAMPROW row = const_cast<BYTE*>(rgb + c.next_scanline * w * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// A JPEG of noise whose scan data stops after a few bytes, at the end-of-image
// marker: every header is whole, the pixels are not.
Bytes JpegWithScanCutShort() {
    // The i * 151 pattern gives noisy pixels, so the compressed scan is long and cutting it really
    // loses pixel data.
    BYTE rgb[32 * 32 * 3];
    for (int i = 0; i < 32 * 32 * 3; ++i)
        rgb[i] = static_cast<BYTE>(i * 151 % 256);
    Bytes j = WriteJpeg(32, 32, rgb);
    // Looks for the start-of-scan marker FF DA. Its big-endian length counts its own two bytes, so
    // i + 2 + length is where the entropy-coded data begins. Eight bytes of it are kept before the
    // end-of-image marker. If no marker is found the result is empty.
    for (size_t i = 0; i + 3 < j.size(); ++i) {
        if (j[i] == 0xFF && j[i + 1] == 0xDA) {
            size_t scan = i + 2 + (j[i + 2] << 8 | j[i + 3]);
            j.resize(scan + 8);
            j.insert(j.end(), {0xFF, 0xD9});
            return j;
        }
    }
    return {};
}

// A BMP with a 40-byte header; rows given bottom-up already padded.
Bytes Bmp(int w, int h, UINT bits, UINT compression, const Bytes& extra, const Bytes& rows) {
    // The file header is 14 bytes and the info header 40. off is where pixel rows begin, after any
    // palette or masks passed in extra. A negative h cast to UINT keeps its two's-complement bits,
    // which marks a top-down BMP. The fields after the magic are the file size, a reserved zero
    // and off. The five zero DWORDs fill the rest of the 40-byte header.
    Bytes b = {'B', 'M'};
    UINT off = 14 + 40 + static_cast<UINT>(extra.size());
    Put32(b, off + static_cast<UINT>(rows.size()));
    Put32(b, 0);
    Put32(b, off);
    Put32(b, 40);
    Put32(b, static_cast<UINT>(w));
    Put32(b, static_cast<UINT>(h));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, compression);
    for (int i = 0; i < 5; ++i)
        Put32(b, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// Builds the 18-byte TGA header: no ID field, then map type and image type, map start 0, map
// length and depth, origin 0,0, then width, height, depth and descriptor. Descriptor bit 0x20 puts
// row 0 at the top, and the low four bits give the alpha depth, so 0x28 means top-down with 8
// alpha bits.
Bytes TgaHeader(BYTE type, UINT w, UINT h, BYTE depth, BYTE desc, BYTE mapType = 0, UINT mapLength = 0,
                BYTE mapDepth = 0) {
    Bytes b = {0, mapType, type};
    Put16(b, 0);
    Put16(b, mapLength);
    b.push_back(mapDepth);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, w);
    Put16(b, h);
    b.push_back(depth);
    b.push_back(desc);
    return b;
}

// Returns one valid file per format (PNG, JPEG, 24-bit BMP, run-length TGA) for the truncation and
// damage tests. In the TGA packet 0x82 the high bit marks a run of (0x82 & 0x7F) + 1 = 3 copies of
// the BGRA pixel 1,2,3,4, which fills its 3 x 1 image.
std::vector<Bytes> GoodFixtures() {
    std::vector<Bytes> all;
    DWORD rgba[4] = {0xFF0000FF, 0x8000FF00, 0x00FF0000, 0xFFFFFFFF};
    all.push_back(WritePng(2, 2, PNG_FORMAT_BGRA, rgba));
    BYTE rgb[8 * 8 * 3];
    for (int i = 0; i < 64; ++i)
        rgb[i * 3] = 200, rgb[i * 3 + 1] = 100, rgb[i * 3 + 2] = 50;
    all.push_back(WriteJpeg(8, 8, rgb));
    all.push_back(Bmp(3, 2, 24, 0, {},
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}));
    Bytes tga = TgaHeader(10, 3, 1, 32, 0x28);
    Bytes pkt = {0x82, 1, 2, 3, 4};
    tga.insert(tga.end(), pkt.begin(), pkt.end());
    all.push_back(tga);
    return all;
}

TEST(ImageFile, PngLayoutsBecomeBgra8) {
    DWORD rgba[4] = {0xFF0000FF, 0x8000FF00, 0x00FF0000, 0xFFFFFFFF};
    DecodedImage img;
    std::string error;
    // Each temporary from WritePng lives to the end of the full expression, so data() stays valid
    // while DecodeImage runs.
    ASSERT_TRUE(DecodeImage(WritePng(2, 2, PNG_FORMAT_BGRA, rgba).data(),
                            WritePng(2, 2, PNG_FORMAT_BGRA, rgba).size(), &img, &error))
        << error;
    EXPECT_EQ(D3DXIFF_PNG, img.fileFormat);
    EXPECT_TRUE(img.hasAlpha);
    // PNG_FORMAT_BGRA stores each DWORD little-endian as B, G, R, A. So decoded pixels should read
    // back as the same DWORDs, in row-major order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rgba[i], Pixel(img, i % 2, i / 2));

    // Grey 128 is copied into all three colour channels and given opaque alpha, giving 0xFF808080.
    BYTE grey[3] = {0, 128, 255};
    Bytes g = WritePng(3, 1, PNG_FORMAT_GRAY, grey);
    ASSERT_TRUE(DecodeImage(g.data(), g.size(), &img, &error)) << error;
    EXPECT_FALSE(img.hasAlpha);
    EXPECT_EQ(0xFF808080u, Pixel(img, 1, 0));
    EXPECT_EQ(0xFFFFFFFFu, Pixel(img, 2, 0));

    // A palette with a transparent entry.
    BYTE map[2 * 4] = {0, 0, 255, 255, 0, 255, 0, 0}; // RGBA entries: blue opaque, green clear
    // Index 1 picks the clear green entry, so only its alpha byte is checked.
    BYTE idx[2] = {0, 1};
    Bytes p = WritePng(2, 1, PNG_FORMAT_RGBA_COLORMAP, idx, map, 2);
    ASSERT_TRUE(DecodeImage(p.data(), p.size(), &img, &error)) << error;
    EXPECT_TRUE(img.hasAlpha);
    EXPECT_EQ(0xFF0000FFu, Pixel(img, 0, 0));
    EXPECT_EQ(0u, Pixel(img, 1, 0) >> 24);

    // 16-bit channels come down to 8 bits.
    uint16_t wide[2 * 4] = {0, 0, 0, 65535, 65535, 65535, 65535, 65535};
    // Only 0 and 65535 are used; they must come out as 0 and 255 after the reduction to 8 bits.
    Bytes w16 = WritePng(2, 1, PNG_FORMAT_LINEAR_RGB_ALPHA, wide);
    ASSERT_TRUE(DecodeImage(w16.data(), w16.size(), &img, &error)) << error;
    EXPECT_EQ(0xFF000000u, Pixel(img, 0, 0));
    EXPECT_EQ(0xFFFFFFFFu, Pixel(img, 1, 0));
}

TEST(ImageFile, JpegDecodesOpaqueColour) {
    BYTE rgb[16 * 8 * 3];
    for (int i = 0; i < 16 * 8; ++i) {
        bool left = (i % 16) < 8;
        rgb[i * 3] = left ? 200 : 20;
        rgb[i * 3 + 1] = left ? 100 : 220;
        rgb[i * 3 + 2] = left ? 50 : 90;
    }
    Bytes j = WriteJpeg(16, 8, rgb);
    DecodedImage img;
    std::string error;
    ASSERT_TRUE(DecodeImage(j.data(), j.size(), &img, &error)) << error;
    EXPECT_EQ(D3DXIFF_JPG, img.fileFormat);
    EXPECT_FALSE(img.hasAlpha);
    // Columns 2 and 13 sit well away from the colour edge at column 8, so JPEG blurring across the
    // edge does not reach them. The tolerance of 6 covers quality-95 loss.
    DWORD left = Pixel(img, 2, 4), right = Pixel(img, 13, 4);
    EXPECT_EQ(0xFFu, left >> 24);
    EXPECT_NEAR(200, static_cast<int>((left >> 16) & 0xFF), 6);
    EXPECT_NEAR(100, static_cast<int>((left >> 8) & 0xFF), 6);
    EXPECT_NEAR(50, static_cast<int>(left & 0xFF), 6);
    EXPECT_NEAR(220, static_cast<int>((right >> 8) & 0xFF), 6);
}

TEST(ImageFile, BmpLayouts) {
    DecodedImage img;
    std::string error;
    // 24-bit, bottom-up, rows padded to 4 bytes.
    Bytes b24 = Bmp(3, 2, 24, 0, {},
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0});
    ASSERT_TRUE(DecodeImage(b24.data(), b24.size(), &img, &error)) << error;
    // Rows are 9 bytes padded to 12, stored bottom row first. Top-left is the second stored row's
    // first pixel: B=10, G=11, R=12.
    EXPECT_EQ(0xFF0C0B0Au, Pixel(img, 0, 0)) << "the top row is the last one stored";
    EXPECT_EQ(0xFF090807u, Pixel(img, 2, 1));
    EXPECT_FALSE(img.hasAlpha);

    // 8-bit palette, top-down (negative height).
    Bytes pal = {255, 0, 0, 0, 0, 0, 255, 0};
    Bytes b8 = Bmp(2, -1, 8, 0, pal, {1, 0, 0, 0});
    ASSERT_TRUE(DecodeImage(b8.data(), b8.size(), &img, &error)) << error;
    EXPECT_EQ(0xFFFF0000u, Pixel(img, 0, 0));
    EXPECT_EQ(0xFF0000FFu, Pixel(img, 1, 0));

    // 1-bit, most significant bit first.
    Bytes b1 = Bmp(3, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0xA0, 0, 0, 0});
    ASSERT_TRUE(DecodeImage(b1.data(), b1.size(), &img, &error)) << error;
    EXPECT_EQ(0xFFFFFFFFu, Pixel(img, 0, 0));
    EXPECT_EQ(0xFF000000u, Pixel(img, 1, 0));
    EXPECT_EQ(0xFFFFFFFFu, Pixel(img, 2, 0));

    // 16-bit bit fields (5-6-5).
    Bytes masks;
    // Compression 3 reads these three masks in place of a palette. The little-endian pixel 0xF800
    // is full red and 0x001F full blue, each widened to 255.
    Put32(masks, 0xF800);
    Put32(masks, 0x07E0);
    Put32(masks, 0x001F);
    Bytes b16 = Bmp(2, 1, 16, 3, masks, {0x00, 0xF8, 0x1F, 0x00});
    ASSERT_TRUE(DecodeImage(b16.data(), b16.size(), &img, &error)) << error;
    EXPECT_EQ(0xFFFF0000u, Pixel(img, 0, 0));
    EXPECT_EQ(0xFF0000FFu, Pixel(img, 1, 0));

    // 32-bit plain pixels are opaque whatever their fourth byte.
    Bytes b32 = Bmp(1, 1, 32, 0, {}, {1, 2, 3, 0});
    ASSERT_TRUE(DecodeImage(b32.data(), b32.size(), &img, &error)) << error;
    EXPECT_EQ(0xFF030201u, Pixel(img, 0, 0));
}

TEST(ImageFile, TgaLayouts) {
    DecodedImage img;
    std::string error;
    // Uncompressed 24-bit, stored bottom row first.
    Bytes t = TgaHeader(2, 2, 2, 24, 0);
    Bytes px = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    t.insert(t.end(), px.begin(), px.end());
    ASSERT_TRUE(DecodeImage(t.data(), t.size(), &img, &error)) << error;
    EXPECT_EQ(D3DXIFF_TGA, img.fileFormat);
    EXPECT_EQ(0xFF090807u, Pixel(img, 0, 0));
    EXPECT_EQ(0xFF060504u, Pixel(img, 1, 1));

    // Run-length 32-bit with alpha, top row first: a run of 3 then 1 raw.
    Bytes r = TgaHeader(10, 4, 1, 32, 0x28);
    Bytes pk = {0x82, 1, 2, 3, 0x40, 0x00, 9, 8, 7, 0xFF};
    r.insert(r.end(), pk.begin(), pk.end());
    ASSERT_TRUE(DecodeImage(r.data(), r.size(), &img, &error)) << error;
    EXPECT_TRUE(img.hasAlpha);
    EXPECT_EQ(0x40030201u, Pixel(img, 2, 0));
    EXPECT_EQ(0xFF070809u, Pixel(img, 3, 0));

    // Colour-mapped with 24-bit entries, and grey.
    Bytes m = TgaHeader(1, 2, 1, 8, 0x20, 1, 2, 24);
    Bytes mp = {255, 0, 0, 0, 0, 255, 1, 0};
    m.insert(m.end(), mp.begin(), mp.end());
    ASSERT_TRUE(DecodeImage(m.data(), m.size(), &img, &error)) << error;
    EXPECT_EQ(0xFFFF0000u, Pixel(img, 0, 0));
    EXPECT_EQ(0xFF0000FFu, Pixel(img, 1, 0));
    // Image type 3 is greyscale. 77 is 0x4D, copied into R, G and B.
    Bytes g = TgaHeader(3, 1, 1, 8, 0x20);
    g.push_back(77);
    ASSERT_TRUE(DecodeImage(g.data(), g.size(), &img, &error)) << error;
    EXPECT_EQ(0xFF4D4D4Du, Pixel(img, 0, 0));
}

// IHDR stores width and height big-endian, then bit depth 8, colour type 6 and three zero method
// bytes. Each chunk's CRC covers its type and data but not its length, which is why the IDAT CRC
// starts at idat.data() + 4.
Bytes PngWithSize(UINT w, UINT h) {
    // A signature and an IHDR with a valid checksum claiming the size.
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    Bytes chunk = {'I', 'H', 'D', 'R'};
    for (UINT v : {w, h}) {
        chunk.push_back(static_cast<BYTE>(v >> 24));
        chunk.push_back(static_cast<BYTE>(v >> 16));
        chunk.push_back(static_cast<BYTE>(v >> 8));
        chunk.push_back(static_cast<BYTE>(v));
    }
    Bytes rest = {8, 6, 0, 0, 0};
    chunk.insert(chunk.end(), rest.begin(), rest.end());
    uLong crc = crc32(0, chunk.data(), static_cast<uInt>(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    for (int s : {24, 16, 8, 0})
        b.push_back(static_cast<BYTE>(crc >> s));
    // An empty IDAT ends the header part.
    Bytes idat = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    uLong idatCrc = crc32(0, idat.data() + 4, 4);
    b.insert(b.end(), idat.begin(), idat.end());
    for (int s : {24, 16, 8, 0})
        b.push_back(static_cast<BYTE>(idatCrc >> s));
    return b;
}

TEST(ImageFile, BrokenFilesAreRefusedWithAReason) {
    struct Case {
        const char* name;
        Bytes data;
        const char* expect; // part of the message
    } cases[] = {
        {"empty", {}, "empty"},
        {"unknown", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "unknown"},
        {"jpeg scan cut short", JpegWithScanCutShort(), "premature end of data segment"},
        {"png huge", PngWithSize(100000, 4), "too large"},
        {"png huge both", PngWithSize(20000, 20000), "too large"},
        {"bmp huge", Bmp(100000, 1, 24, 0, {}, {}), "too large"},
        {"bmp rle", Bmp(2, 2, 8, 1, Bytes(1024, 0), {0, 0}), "compressed"},
        {"bmp short rows", Bmp(4, 4, 24, 0, {}, Bytes(20, 0)), "cut short"},
        {"bmp depth", Bmp(1, 1, 7, 0, {}, Bytes(4, 0)), "BMP"},
        {"bmp zero", Bmp(0, 1, 24, 0, {}, Bytes(4, 0)), "bad size"},
        {"tga huge", TgaHeader(2, 60000, 60000, 32, 0), "too large"},
        {"tga short", TgaHeader(2, 4, 4, 32, 0), "cut short"},
        {"tga true colour of 8 bits",
         [] {
             // Image type 2 is true colour, but the header asks for 8-bit pixels.
             Bytes t = TgaHeader(2, 1, 2, 8, 0x20);
             t.insert(t.end(), {1, 2});
             return t;
         }(),
         "8 bits"},
        {"tga run past end",
         [] {
             // 0x85 is a run of 6 pixels, but the image holds only 2.
             Bytes t = TgaHeader(10, 2, 1, 24, 0);
             Bytes p = {0x85, 1, 2, 3};
             t.insert(t.end(), p.begin(), p.end());
             return t;
         }(),
         "past the image"},
        {"tga index outside map",
         [] {
             // The map has one 24-bit entry (1,2,3), and the pixel's index is 5.
             Bytes t = TgaHeader(1, 1, 1, 8, 0, 1, 1, 24);
             Bytes p = {1, 2, 3, 5};
             t.insert(t.end(), p.begin(), p.end());
             return t;
         }(),
         "outside the map"},
    };
    for (const Case& c : cases) {
        DecodedImage img;
        std::string error;
        EXPECT_FALSE(DecodeImage(c.data.data(), c.data.size(), &img, &error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.expect)) << c.name << ": " << error;
        // A failed decode must leave no partial pixel data in the output.
        EXPECT_TRUE(img.bgra.empty()) << c.name;
    }
}

// A good 32 x 32 JPEG whose frame header claims w x h.
Bytes JpegClaimingSize(UINT w, UINT h) {
    // In the SOF0 segment (FF C0) come a 2-byte length and a 1-byte precision, then big-endian
    // height and width at i + 5 and i + 7. The i + 8 bound keeps every write inside the buffer.
    // With no SOF0 the result is empty, which the caller asserts against.
    BYTE rgb[32 * 32 * 3] = {};
    Bytes j = WriteJpeg(32, 32, rgb);
    for (size_t i = 0; i + 8 < j.size(); ++i) {
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = static_cast<BYTE>(h >> 8);
            j[i + 6] = static_cast<BYTE>(h);
            j[i + 7] = static_cast<BYTE>(w >> 8);
            j[i + 8] = static_cast<BYTE>(w);
            return j;
        }
    }
    return {};
}

// Each file claims a large image but holds only a few bytes, so the decoder must compare the claim
// with what the data can supply before allocating. At 16384 x 16384 x 4, a full buffer would be a
// gigabyte, far over the 1 MiB ceiling checked here.
TEST(ImageFile, SizesAreCheckedAgainstTheFileBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes data;
        const char* expect; // part of the message
    };
    std::vector<Case> cases;
    cases.push_back({"tga raw", TgaHeader(2, 16384, 16384, 32, 0), "cut short"});
    cases.back().data.insert(cases.back().data.end(), {1, 2, 3, 4});
    // One packet of 1 + 4 bytes gives at most 128 pixels.
    cases.push_back({"tga run-length", TgaHeader(10, 16384, 16384, 32, 0), "cut short"});
    cases.back().data.insert(cases.back().data.end(), {0xFF, 1, 2, 3, 4});
    // A header and no image data, for a picture of a gigabyte.
    cases.push_back({"png", PngWithSize(16384, 16384), "cut short"});
    // The data of a small picture behind a header that claims a huge one.
    cases.push_back({"jpeg", JpegClaimingSize(14848, 13327), "premature end"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        DecodedImage img;
        std::string error;
        // The high-water mark is reset so that each case is judged only on its own allocations.
        g_largestAllocation = 0;
        EXPECT_FALSE(DecodeImage(c.data.data(), c.data.size(), &img, &error));
        EXPECT_NE(std::string::npos, error.find(c.expect)) << error;
        EXPECT_LT(g_largestAllocation.load(), size_t(1) << 20);
    }
}

// Tries every shorter prefix, from zero bytes up, of each good fixture. Each must either fail with
// a message or be a PNG missing at most its last 12 bytes: the 4-byte length, type and CRC of the
// end chunk.
TEST(ImageFile, EveryTruncationOfAGoodFileFailsCleanly) {
    for (const Bytes& good : GoodFixtures()) {
        DecodedImage img;
        std::string error;
        ASSERT_TRUE(DecodeImage(good.data(), good.size(), &img, &error)) << error;
        for (size_t len = 0; len < good.size(); ++len) {
            // Exact-size buffers so a read past the end is caught by sanitizers.
            Bytes cut(good.begin(), good.begin() + static_cast<long>(len));
            bool ok = DecodeImage(cut.data(), cut.size(), &img, &error);
            if (ok) {
                // Only a missing end chunk of a PNG (12 bytes) may pass: every
                // pixel is there by then.
                EXPECT_EQ(D3DXIFF_PNG, img.fileFormat) << "length " << len;
                EXPECT_GE(len, good.size() - 12) << "length " << len;
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

// The fixed seed makes failures repeatable. Each round XORs 1 to 4 random bytes with a value from
// 1 to 255. A decode may succeed, but then its buffer must hold exactly width * height * 4 bytes.
TEST(ImageFile, DamagedBytesNeverCrash) {
    std::mt19937 rng(1234);
    for (const Bytes& good : GoodFixtures()) {
        for (int round = 0; round < 300; ++round) {
            Bytes bad = good;
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i)
                bad[rng() % bad.size()] ^= static_cast<BYTE>(1 + rng() % 255);
            DecodedImage img;
            std::string error;
            if (DecodeImage(bad.data(), bad.size(), &img, &error)) {
                EXPECT_EQ(static_cast<size_t>(img.width) * img.height * 4, img.bgra.size());
            }
        }
    }
}

// Opening a path that does not exist must fail and report "cannot open".
TEST(ImageFile, MissingFileSaysSo) {
    DecodedImage img;
    std::string error;
    EXPECT_FALSE(d3dx8::DecodeImageFile("/nonexistent/hex.png", &img, &error));
    EXPECT_NE(std::string::npos, error.find("cannot open"));
}

} // namespace
