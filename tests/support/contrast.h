// Relative luminance and contrast ratio of two colours as the web's
// accessibility rules define them. Colours are 0xAARRGGBB (Qt's QRgb, the
// window kit's UiColor); alpha is ignored.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace testsupport {

inline double Luminance(std::uint32_t argb) {
    auto channel = [](std::uint32_t v) {
        const double s = (v & 0xFF) / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

// From 1 (the same luminance) to 21 (black on white).
inline double Contrast(std::uint32_t a, std::uint32_t b) {
    double la = Luminance(a), lb = Luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

} // namespace testsupport
