#include "tools/datakit/common/draw.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace datakit {

namespace {

struct Faces {
    FT_Library lib = nullptr;
    cairo_font_face_t* gothic = nullptr;
    cairo_font_face_t* mincho = nullptr;
};

cairo_font_face_t* Load(FT_Library lib, const char* path) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, 0, &face) != 0) {
        std::fprintf(stderr, "cannot load font %s\n", path);
        std::exit(1);
    }
    return cairo_ft_font_face_create_for_ft_face(face, 0);
}

const Faces& GetFaces() {
    static Faces faces;
    static std::once_flag once;
    std::call_once(once, [] {
        if (FT_Init_FreeType(&faces.lib) != 0) {
            std::fprintf(stderr, "cannot start FreeType\n");
            std::exit(1);
        }
        faces.gothic = Load(faces.lib, KORVEL_FONT_GOTHIC);
        faces.mincho = Load(faces.lib, KORVEL_FONT_MINCHO);
    });
    return faces;
}

void SelectFace(cairo_t* cr, Face face, double size) {
    const Faces& f = GetFaces();
    cairo_set_font_face(cr, face == Face::Gothic ? f.gothic : f.mincho);
    cairo_set_font_size(cr, size);
    UseFixedFontOptions(cr);
}

} // namespace

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Hex(uint32_t rgb) {
    return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0};
}

void SetColor(cairo_t* cr, Rgb c, double a) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

void RoundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min(r, std::min(w, h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

void StarPath(cairo_t* cr, double x, double y, double outer, double inner, int points, double rot) {
    for (int i = 0; i < points * 2; ++i) {
        double a = rot + M_PI * i / points - M_PI / 2;
        double r = (i % 2) ? inner : outer;
        if (i == 0)
            cairo_move_to(cr, x + r * std::cos(a), y + r * std::sin(a));
        else
            cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void Glow(cairo_t* cr, double x, double y, double r, Rgb c, double core, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, alpha);
    cairo_pattern_add_color_stop_rgba(p, core * 0.6, Mix(c, {1, 1, 1}, 0.6).r, Mix(c, {1, 1, 1}, 0.6).g,
                                      Mix(c, {1, 1, 1}, 0.6).b, alpha);
    cairo_pattern_add_color_stop_rgba(p, core, c.r, c.g, c.b, alpha * 0.9);
    cairo_pattern_add_color_stop_rgba(p, 0.7, c.r, c.g, c.b, alpha * 0.3);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void EllipseGlow(cairo_t* cr, double x, double y, double rx, double ry, Rgb c, double core, double alpha) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, rx, ry);
    Glow(cr, 0, 0, 1, c, core, alpha);
    cairo_restore(cr);
}

void UseFixedFontOptions(cairo_t* cr) {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

double TextWidth(cairo_t* cr, Face face, double size, const std::string& utf8) {
    SelectFace(cr, face, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, utf8.c_str(), &e);
    return e.x_advance;
}

void TextPath(cairo_t* cr, Face face, double size, const std::string& utf8, double x, double y, Align align) {
    double w = TextWidth(cr, face, size, utf8);
    if (align == Align::Center) x -= w / 2;
    if (align == Align::Right) x -= w;
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, utf8.c_str());
}

void OutlinedText(cairo_t* cr, Face face, double size, const std::string& utf8, double x, double y,
                  Align align, Rgb fill, Rgb outline, double outlineWidth) {
    cairo_save(cr);
    cairo_new_path(cr);
    TextPath(cr, face, size, utf8, x, y, align);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, outlineWidth * 2);
    SetColor(cr, outline);
    cairo_stroke_preserve(cr);
    SetColor(cr, fill);
    cairo_fill(cr);
    cairo_restore(cr);
}

std::vector<std::string> Utf8Chars(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::vector<uint8_t> StraightBgra(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        uint8_t* dst = &out[size_t(y) * w * 4];
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (a == 0) {
                r = g = b = 0;
            } else if (a < 255) {
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
            }
            dst[x * 4 + 0] = static_cast<uint8_t>(b);
            dst[x * 4 + 1] = static_cast<uint8_t>(g);
            dst[x * 4 + 2] = static_cast<uint8_t>(r);
            dst[x * 4 + 3] = static_cast<uint8_t>(a);
        }
    }
    return out;
}

} // namespace datakit
