// Scenery textures: night sky, forest, church, sanskrit ring, stairs, rose
// garden and the ball. Tiling textures repeat seamlessly at their edges. All
// are kept dark (it is night everywhere) so additive bullets stay visible.
#include "tools/datakit/sprites/textures.h"

#include "tools/datakit/common/draw.h"

#include <cmath>
#include <functional>
#include <vector>

namespace datakit {

namespace {

struct TextureDef {
    const char* name;
    int w, h;
    bool alpha;
    std::function<void(cairo_t*, double, double)> draw;
};

// Deterministic scatter for texture detail.
struct Rand {
    uint32_t s;
    double operator()() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

void Fill(cairo_t* cr, double w, double h, uint32_t top, uint32_t bottom) {
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
    Rgb a = Hex(top), b = Hex(bottom);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Draws `f` at (x, y) and at its wrapped copies so the texture tiles.
void Wrapped(double w, double h, double x, double y, const std::function<void(double, double)>& f) {
    for (double dx : {-w, 0.0, w})
        for (double dy : {-h, 0.0, h})
            f(x + dx, y + dy);
}

void Planks(cairo_t* cr, double w, double h, uint32_t base, int count, uint32_t seed) {
    Rand r{seed};
    Fill(cr, w, h, base, base);
    for (int i = 0; i < count; ++i) {
        double y = h * i / count;
        cairo_rectangle(cr, 0, y, w, h / count - 2);
        SetColor(cr, Mix(Hex(base), Hex(0xFFFFFF), 0.05 + 0.1 * r()), 1);
        cairo_fill(cr);
        for (int k = 0; k < 6; ++k) {
            double x = r() * w;
            cairo_move_to(cr, x, y + 3);
            cairo_curve_to(cr, x + 20, y + 6, x + 40, y + 2, x + 70, y + 5);
            SetColor(cr, Mix(Hex(base), Hex(0x000000), 0.3), 0.4);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    }
}

std::vector<TextureDef> Textures() {
    return {
        {"cloud", 256, 256, true,
         [](cairo_t* cr, double w, double h) {
             Rand r{7};
             for (int i = 0; i < 40; ++i) {
                 double x = r() * w, y = r() * h, rad = 20 + r() * 40;
                 Wrapped(w, h, x, y, [&](double px, double py) {
                     cairo_pattern_t* p = cairo_pattern_create_radial(px, py, 0, px, py, rad);
                     cairo_pattern_add_color_stop_rgba(p, 0, 0.8, 0.85, 1, 0.25);
                     cairo_pattern_add_color_stop_rgba(p, 1, 0.8, 0.85, 1, 0);
                     cairo_set_source(cr, p);
                     cairo_arc(cr, px, py, rad, 0, 2 * M_PI);
                     cairo_fill(cr);
                     cairo_pattern_destroy(p);
                 });
             }
         }},
        {"moon", 256, 256, true,
         [](cairo_t* cr, double w, double h) {
             cairo_arc(cr, w / 2, h / 2, w / 2 - 4, 0, 2 * M_PI);
             cairo_pattern_t* p = cairo_pattern_create_radial(w * 0.4, h * 0.4, 10, w / 2, h / 2, w / 2);
             cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 0.93);
             cairo_pattern_add_color_stop_rgb(p, 1, 0.9, 0.86, 0.7);
             cairo_set_source(cr, p);
             cairo_fill(cr);
             cairo_pattern_destroy(p);
             Rand r{3};
             for (int i = 0; i < 12; ++i) {
                 double a = r() * 2 * M_PI, d = r() * (w / 2 - 30);
                 cairo_arc(cr, w / 2 + d * std::cos(a), h / 2 + d * std::sin(a), 5 + r() * 16, 0, 2 * M_PI);
                 SetColor(cr, Hex(0xC8C0A0), 0.35);
                 cairo_fill(cr);
             }
         }},
        // The halo is also drawn with blends that ignore its alpha (the
        // colour multiplies or adds to the picture), so its colour itself
        // fades to black toward the edge.
        {"halo", 256, 256, true,
         [](cairo_t* cr, double w, double h) {
             cairo_set_source_rgb(cr, 0, 0, 0);
             cairo_paint(cr);
             Glow(cr, w / 2, h / 2, w / 2, Hex(0xFFF0C0), 0.05, 0.6);
         }},
        {"f_ground", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x27402A, 0x27402A);
             Rand r{11};
             for (int i = 0; i < 500; ++i) {
                 double x = r() * w, y = r() * h, len = 3 + r() * 6;
                 Rgb c = Mix(Hex(0x3E6A38), Hex(0x6A5A30), r());
                 Wrapped(w, h, x, y, [&](double px, double py) {
                     cairo_move_to(cr, px, py);
                     cairo_line_to(cr, px + len * 0.3, py - len);
                 });
                 SetColor(cr, c, 0.8);
                 cairo_set_line_width(cr, 1.2);
                 cairo_stroke(cr);
             }
         }},
        {"f_tree", 256, 256, true,
         [](cairo_t* cr, double w, double h) {
             cairo_rectangle(cr, w / 2 - 10, h * 0.6, 20, h * 0.4);
             SetColor(cr, Hex(0x4A3020));
             cairo_fill(cr);
             for (int i = 0; i < 4; ++i) {
                 double y = h * (0.1 + 0.16 * i), half = 40 + 22 * i;
                 cairo_move_to(cr, w / 2, y);
                 cairo_line_to(cr, w / 2 + half, y + 70);
                 cairo_line_to(cr, w / 2 - half, y + 70);
                 cairo_close_path(cr);
                 SetColor(cr, Mix(Hex(0x1E5A32), Hex(0x10301C), i * 0.25));
                 cairo_fill(cr);
             }
         }},
        {"f_treeshadow", 128, 128, true,
         [](cairo_t* cr, double w, double h) {
             cairo_pattern_t* p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w / 2);
             cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.6);
             cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
             cairo_set_source(cr, p);
             cairo_paint(cr);
             cairo_pattern_destroy(p);
         }},
        {"c_floor", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             for (int y = 0; y < 8; ++y)
                 for (int x = 0; x < 8; ++x) {
                     cairo_rectangle(cr, x * w / 8, y * h / 8, w / 8, h / 8);
                     SetColor(cr, (x + y) % 2 ? Hex(0x6A6270) : Hex(0x28222F));
                     cairo_fill(cr);
                 }
         }},
        {"c_pole", 64, 256, false,
         [](cairo_t* cr, double w, double h) {
             cairo_rectangle(cr, 0, 0, w, h);
             cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
             cairo_pattern_add_color_stop_rgb(p, 0, 0.45, 0.42, 0.4);
             cairo_pattern_add_color_stop_rgb(p, 0.5, 0.9, 0.88, 0.84);
             cairo_pattern_add_color_stop_rgb(p, 1, 0.45, 0.42, 0.4);
             cairo_set_source(cr, p);
             cairo_fill(cr);
             cairo_pattern_destroy(p);
         }},
        {"c_chair", 128, 128, false,
         [](cairo_t* cr, double w, double h) { Planks(cr, w, h, 0x6A3C20, 4, 5); }},
        {"c_chairshadow", 128, 128, true,
         [](cairo_t* cr, double w, double h) {
             RoundRect(cr, 8, 8, w - 16, h - 16, 20);
             SetColor(cr, Hex(0x000000), 0.45);
             cairo_fill(cr);
         }},
        {"c_desk", 128, 128, false,
         [](cairo_t* cr, double w, double h) { Planks(cr, w, h, 0x5A3018, 3, 9); }},
        {"c_cross", 64, 64, false,
         [](cairo_t* cr, double w, double h) { Fill(cr, w, h, 0xF0D890, 0xB08830); }},
        {"c_wall", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x5A5262, 0x3A3444);
             for (int row = 0; row < 8; ++row)
                 for (int col = 0; col < 4; ++col) {
                     double x = col * w / 4 + (row % 2) * w / 8, y = row * h / 8;
                     Wrapped(w, h, x, y, [&](double px, double py) {
                         cairo_rectangle(cr, px + 1, py + 1, w / 4 - 2, h / 8 - 2);
                     });
                     SetColor(cr, Hex(0x000000), 0.12);
                     cairo_set_line_width(cr, 1.5);
                     cairo_stroke(cr);
                 }
         }},
        {"c_window", 128, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x202030, 0x202030);
             const uint32_t glass[] = {0xC03040, 0x3060C0, 0xE0B030, 0x30A060, 0x8040B0};
             for (int y = 0; y < 8; ++y)
                 for (int x = 0; x < 4; ++x) {
                     cairo_rectangle(cr, x * w / 4 + 2, y * h / 8 + 2, w / 4 - 4, h / 8 - 4);
                     SetColor(cr, Hex(glass[(x * 3 + y) % 5]));
                     cairo_fill(cr);
                 }
         }},
        {"sanskrit", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             // Four glyph plates, one in each quarter.
             Fill(cr, w, h, 0x100818, 0x100818);
             const char* glyphs[] = {"梵", "月", "鐘", "光"};
             for (int q = 0; q < 4; ++q) {
                 double x = (q % 2) * w / 2, y = (q / 2) * h / 2;
                 RoundRect(cr, x + 4, y + 4, w / 2 - 8, h / 2 - 8, 10);
                 SetColor(cr, Hex(0xE0B050));
                 cairo_set_line_width(cr, 3);
                 cairo_stroke(cr);
                 OutlinedText(cr, Face::Mincho, 86, glyphs[q], x + w / 4, y + h / 4 + 30, Align::Center,
                              Hex(0xFFE8A0), Hex(0x603010), 3);
             }
         }},
        {"ball", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x302060, 0x102040);
             for (int i = 0; i < 8; ++i) {
                 cairo_rectangle(cr, 0, i * h / 8, w, 4);
                 SetColor(cr, Hex(0xE0C060), 0.7);
                 cairo_fill(cr);
                 StarPath(cr, (i % 4) * w / 4 + w / 8, i * h / 8 + h / 16, 10, 4, 5, 0);
                 SetColor(cr, Hex(0xFFF0C0), 0.8);
                 cairo_fill(cr);
             }
         }},
        {"rosegarden", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x183018, 0x183018);
             Rand r{21};
             for (int i = 0; i < 60; ++i) {
                 double x = r() * w, y = r() * h, rad = 6 + r() * 8;
                 Rgb c = Mix(Hex(0xD02040), Hex(0xFF80A0), r());
                 Wrapped(w, h, x, y, [&](double px, double py) {
                     for (int k = 0; k < 3; ++k) {
                         cairo_arc(cr, px, py, rad * (1 - k * 0.3), 0, 2 * M_PI);
                         SetColor(cr, Mix(c, Hex(0x400010), k * 0.25));
                         cairo_fill(cr);
                     }
                 });
             }
         }},
        {"s_wall", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x504860, 0x383048);
             for (int row = 0; row < 6; ++row) {
                 cairo_rectangle(cr, 0, row * h / 6, w, 2);
                 SetColor(cr, Hex(0x201828));
                 cairo_fill(cr);
             }
         }},
        {"s_stair", 256, 64, false,
         [](cairo_t* cr, double w, double h) { Fill(cr, w, h, 0x6A6278, 0x3A3448); }},
        {"s_floor", 256, 256, false,
         [](cairo_t* cr, double w, double h) {
             Fill(cr, w, h, 0x302840, 0x302840);
             for (int k = 0; k < 6; ++k) {
                 cairo_arc(cr, w / 2, h / 2, 20 + k * 20, 0, 2 * M_PI);
                 SetColor(cr, Hex(0xC0A0FF), 0.5);
                 cairo_set_line_width(cr, 2);
                 cairo_stroke(cr);
             }
         }},
    };
}

std::vector<uint8_t> Render(const TextureDef& t, cairo_surface_t** keep) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.w, t.h);
    cairo_t* cr = cairo_create(s);
    if (!t.alpha) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    t.draw(cr, t.w, t.h);
    cairo_destroy(cr);
    std::vector<uint8_t> px = StraightBgra(s);
    if (keep)
        *keep = s;
    else
        cairo_surface_destroy(s);
    return px;
}

} // namespace

bool AddTextures(qim::CQimWriter& archive, std::string* error) {
    for (const TextureDef& t : Textures()) {
        std::vector<uint8_t> px = Render(t, nullptr);
        if (!archive.AddBgra8(t.name, t.w, t.h, qim::QIM_FMT_BGRA8 | qim::QIM_FMT_COMPRESSED, px, error))
            return false;
    }
    return true;
}

void WriteTextureContactSheets(const std::string& dir) {
    auto defs = Textures();
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 6 * 264, 4 * 280);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.18);
    cairo_paint(cr);
    for (size_t i = 0; i < defs.size(); ++i) {
        cairo_surface_t* s = nullptr;
        Render(defs[i], &s);
        double x = (i % 6) * 264 + 4, y = (i / 6) * 280 + 4;
        cairo_set_source_surface(cr, s, x, y);
        cairo_paint(cr);
        OutlinedText(cr, Face::Gothic, 12, defs[i].name, x, y + 270, Align::Left, {1, 1, 0.5}, {0, 0, 0},
                     1.5);
        cairo_surface_destroy(s);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(sheet, (dir + "/texture.png").c_str());
    cairo_surface_destroy(sheet);
}

} // namespace datakit
