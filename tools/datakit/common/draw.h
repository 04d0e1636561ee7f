// Small drawing vocabulary for the generated pictures, on top of cairo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

struct Rgb {
    double r, g, b;
};

// Mixes a and b: t = 0 gives a, 1 gives b.
Rgb Mix(Rgb a, Rgb b, double t);
Rgb Hex(uint32_t rgb);

void SetColor(cairo_t* cr, Rgb c, double a = 1.0);
void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void StarPath(cairo_t* cr, double x, double y, double outer, double inner, int points, double rot);

// A soft radial glow: white-hot core fading through `c` to nothing at r.
void Glow(cairo_t* cr, double x, double y, double r, Rgb c, double core = 0.35, double alpha = 1.0);
// The same glow stretched to an ellipse, for glows that must fade out
// inside a wide, low cell.
void EllipseGlow(cairo_t* cr, double x, double y, double rx, double ry, Rgb c, double core = 0.35,
                 double alpha = 1.0);

enum class Face { Gothic, Mincho };
enum class Align { Left, Center, Right };

// Text in one of the IPA faces; (x, y) is the baseline point after alignment.
void TextPath(cairo_t* cr, Face face, double size, const std::string& utf8, double x, double y,
              Align align = Align::Left);
double TextWidth(cairo_t* cr, Face face, double size, const std::string& utf8);
// Filled text with a dark outline, legible on any backdrop.
void OutlinedText(cairo_t* cr, Face face, double size, const std::string& utf8, double x, double y,
                  Align align, Rgb fill, Rgb outline, double outlineWidth);

// Splits UTF-8 into code points, each returned as its own UTF-8 string.
std::vector<std::string> Utf8Chars(const std::string& s);

// Cairo's premultiplied ARGB32 surface as straight-alpha BGRA bytes, rows packed.
std::vector<uint8_t> StraightBgra(cairo_surface_t* surface);

// Fixed font options so output does not depend on the machine's settings.
void UseFixedFontOptions(cairo_t* cr);

} // namespace datakit
