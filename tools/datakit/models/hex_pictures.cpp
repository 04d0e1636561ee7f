#include <png.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/datakit/models/scenery_models.h"

namespace datakit {
namespace {

constexpr int kSize = 64;

// Distance inside the pointed-top hexagon whose corners touch the picture's top
// and bottom middle and whose flat sides are its left and right edges (the
// outline of the hex cell's mesh); negative outside.
double Inside(double x, double y) {
    const double cx = x - kSize / 2.0, cy = y - kSize / 2.0;
    const double half = kSize / 2.0;
    const double side = half - std::fabs(cx);
    // Slanted edges: from (0, -half) to (half, -half / 2) in centred coordinates.
    const double nx = 0.5, ny = 1.0, len = std::sqrt(nx * nx + ny * ny);
    const double slant = (half - (nx * std::fabs(cx) + ny * std::fabs(cy))) / len;
    return std::min(side, slant);
}

struct Rgba {
    double r, g, b, a;
};

// The cell face: a deep blue plate with a bright cyan rim and a faint inner
// ring. Black (and transparent) outside, which the floor's colour blend turns
// into see-through.
Rgba CellFace(double d) {
    const double rim = std::exp(-d / 2.2);
    const double ring = std::exp(-std::pow((d - 9.0) / 1.6, 2.0));
    const double fill = 0.18 + 0.10 * std::min(1.0, d / 16.0);
    return {0.10 * fill + 0.45 * rim + 0.2 * ring, 0.45 * fill + 0.85 * rim + 0.45 * ring,
            0.9 * fill + 1.0 * rim + 0.6 * ring, 1.0};
}

// The glow of a crumbling cell: embers at the edges and cracks through the
// middle. Drawn with its colour weighted by one minus its alpha, so glowing
// parts are nearly transparent and the rest is opaque black.
Rgba CellGlow(double d, double x, double y) {
    const double cx = x - kSize / 2.0, cy = y - kSize / 2.0;
    const double edge = std::exp(-d / 5.0);
    const double crack =
        std::max({std::exp(-std::pow((cy - 0.55 * cx) / 1.3, 2.0)),
                  std::exp(-std::pow((cx + 4.0 - 0.3 * cy) / 1.2, 2.0)) * (cy > -4 ? 1.0 : 0.0),
                  std::exp(-std::pow((cy + 10.0 + 0.4 * cx) / 1.1, 2.0)) * (cx < 6 ? 1.0 : 0.0)});
    const double glow = std::min(1.0, 0.9 * edge + 0.8 * crack + 0.15);
    return {glow, 0.55 * glow * glow, 0.12 * glow * glow * glow, 1.0 - 0.85 * glow};
}

std::vector<uint8_t> Picture(bool glow) {
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // 4 x 4 samples per pixel for smooth edges.
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    const double d = Inside(px, py);
                    if (d <= 0) {
                        a += glow ? 1.0 : 0.0; // outside: opaque black for the glow, clear for the face
                        continue;
                    }
                    const Rgba c = glow ? CellGlow(d, px, py) : CellFace(d);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += c.a;
                }
            uint8_t* p = &rgba[(y * kSize + x) * 4];
            const double k = 255.0 / 16.0;
            p[0] = static_cast<uint8_t>(std::lround(std::min(255.0, r * k)));
            p[1] = static_cast<uint8_t>(std::lround(std::min(255.0, g * k)));
            p[2] = static_cast<uint8_t>(std::lround(std::min(255.0, b * k)));
            p[3] = static_cast<uint8_t>(std::lround(std::min(255.0, a * k)));
        }
    return rgba;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// RGBA to PNG with fixed settings and no time stamp, so the bytes never change.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: encoding failed");
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::vector<GeneratedFile> BuildHexPictures() {
    return {{"hex.png", EncodePng(Picture(false), kSize, kSize)},
            {"hex2.png", EncodePng(Picture(true), kSize, kSize)}};
}

} // namespace datakit
