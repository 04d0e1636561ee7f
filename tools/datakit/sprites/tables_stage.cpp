// Sheets that belong to one stage only.
#include "tools/datakit/sprites/art.h"
#include "tools/datakit/sprites/tables.h"

#include <cmath>

namespace datakit {

// Shared with the boss sheets: a title as one frame per letter.
SpriteDef TitleLetters(int seq, const std::string& title, size_t letters, Rgb tint);
SpriteDef BossBody(int seq, const Character& c, int w, int h, int pose, int frames, bool collidable);

namespace {

TableDef Stage1() {
    TableDef t{"stage1", true, 0, {}};
    // Two drifting mist strips, 512 wide so a x1.5 draw tiles with a 768 period;
    // they are placed by their left edge, one period after another.
    for (int k = 0; k < 2; ++k)
        t.sprites.push_back(TopLeft(Sprite(127 + k, 512, 96, [k](cairo_t* cr, int, double w, double h) {
            for (int i = 0; i < 14; ++i) {
                // The centres are spread with a step of 83, wrapped modulo the strip width. For
                // example, i = 7 and k = 0 give 581 mod 512 = 69. Each ellipse is drawn at x - w,
                // x and x + w, so any part that runs past one edge comes back in at the other.
                double x = std::fmod(i * 83.0 + k * 40, w), y = h / 2 + 20 * std::sin(i * 1.3 + k);
                for (double dx : {-w, 0.0, w}) { // wraps so the strip tiles seamlessly
                    // The path is built while the 2.6 horizontal scale is in force, which makes it
                    // an ellipse. restore runs before the fill, so the scale does not carry into
                    // the next ellipse.
                    cairo_save(cr);
                    cairo_translate(cr, x + dx, y);
                    cairo_scale(cr, 2.6, 1);
                    cairo_arc(cr, 0, 0, 18 + (i % 3) * 6, 0, 2 * M_PI);
                    cairo_restore(cr);
                    SetColor(cr, k ? Hex(0xD0E0FF) : Hex(0xFFFFFF), 0.12);
                    cairo_fill(cr);
                }
            }
        })));
    return t;
}

void GreatCircle(cairo_t* cr, double w, double h, bool glow) {
    cairo_translate(cr, w / 2, h / 2);
    double r = w / 2 - 2;
    if (glow) Glow(cr, 0, 0, r, Hex(0xA0C0FF), 0.1, 0.4);
    for (int ring = 0; ring < 4; ++ring) {
        cairo_arc(cr, 0, 0, r * (1 - ring * 0.17), 0, 2 * M_PI);
        cairo_set_source_rgba(cr, 1, 1, 1, glow ? 0.7 : 0.9);
        cairo_set_line_width(cr, ring == 0 ? 4 : 1.5);
        cairo_stroke(cr);
    }
    // Twelve slanted strokes run from the inner ring (0.49r) to the second ring (0.83r), each
    // turned 0.6 rad ahead of where it starts. They are gathered into one path and stroked once.
    for (int i = 0; i < 12; ++i) {
        double a = i * M_PI / 6;
        cairo_move_to(cr, r * 0.49 * std::cos(a), r * 0.49 * std::sin(a));
        cairo_line_to(cr, r * 0.83 * std::cos(a + 0.6), r * 0.83 * std::sin(a + 0.6));
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

TableDef Stage2() {
    TableDef t{"stage2", true, 0, {}};
    t.sprites.push_back(
        Sprite(129, 256, 256, [](cairo_t* cr, int, double w, double h) { GreatCircle(cr, w, h, false); }));
    return t;
}

// This sheet uses the same circle as stage2, with the glow on and the rings at 0.7 alpha.
TableDef Stage2b() {
    TableDef t{"stage2-2", true, 0, {}};
    t.sprites.push_back(
        Sprite(130, 256, 256, [](cairo_t* cr, int, double w, double h) { GreatCircle(cr, w, h, true); }));
    return t;
}

TableDef Stage3() {
    TableDef t{"stage3", true, 0, {}};
    auto& s = t.sprites;
    // The bell the night ends with: dark and cracked before, shining after.
    for (int k = 0; k < 2; ++k)
        s.push_back(Sprite(36 + k, 192, 240, [k](cairo_t* cr, int, double w, double h) {
            if (k) Glow(cr, w / 2, h / 2, w / 2, Hex(0xFFE8A0), 0.2, 0.6);
            cairo_move_to(cr, w * 0.12, h * 0.85);
            cairo_curve_to(cr, w * 0.2, h * 0.6, w * 0.22, h * 0.15, w / 2, h * 0.12);
            cairo_curve_to(cr, w * 0.78, h * 0.15, w * 0.8, h * 0.6, w * 0.88, h * 0.85);
            cairo_close_path(cr);
            // The gradient runs across the bell and is brightest at 0.4 of the width, so the
            // highlight sits left of centre.
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
            Rgb a = k ? Hex(0xFFF0B0) : Hex(0x504060), b = k ? Hex(0xC89030) : Hex(0x201828);
            cairo_pattern_add_color_stop_rgb(p, 0, b.r, b.g, b.b);
            cairo_pattern_add_color_stop_rgb(p, 0.4, a.r, a.g, a.b);
            cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            cairo_arc(cr, w / 2, h * 0.9, 14, 0, 2 * M_PI);
            SetColor(cr, k ? Hex(0xFFF0C0) : Hex(0x302838));
            cairo_fill(cr);
            // Only the dark bell (k = 0) gets the red crack.
            if (!k) {
                cairo_move_to(cr, w * 0.45, h * 0.2);
                cairo_line_to(cr, w * 0.52, h * 0.4);
                cairo_line_to(cr, w * 0.46, h * 0.55);
                cairo_line_to(cr, w * 0.55, h * 0.75);
                SetColor(cr, Hex(0xFF3050), 0.8);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            }
        }));
    // Petals and sparkles of the gust and the stairs.
    for (int i = 0; i < 5; ++i)
        s.push_back(Sprite(
            141 + i, 16, 16,
            [i](cairo_t* cr, int f, double w, double h) {
                // Each frame turns the petal a further 45°, and i adds an offset in radians so the
                // five petals differ. The vertical scale 0.35 + 0.65·|cos(fπ/8)| is 1 at f = 0 and
                // shrinks to 0.35 at f = 4, which makes the petal look as if it flips.
                cairo_translate(cr, w / 2, h / 2);
                cairo_rotate(cr, f * M_PI / 4 + i);
                cairo_scale(cr, 1, 0.35 + 0.65 * std::fabs(std::cos(f * M_PI / 8)));
                cairo_move_to(cr, -6, 0);
                cairo_curve_to(cr, -2, -5, 4, -4, 6, 0);
                cairo_curve_to(cr, 4, 4, -2, 5, -6, 0);
                SetColor(cr, Mix(Hex(0xFFB0D0), BulletColor(i + 5), 0.3));
                cairo_fill(cr);
            },
            8, 0));
    s.push_back(TopLeft(Sprite(147, 256, 144, [](cairo_t* cr, int, double w, double h) {
        DrawPortrait(cr, Stranger(), 2, w, h, true);
    })));
    s.push_back(BossBody(148, Stranger(), 80, 112, 1, 4, true));
    s.push_back(Sprite(149, 400, 64, [](cairo_t* cr, int, double w, double h) {
        OutlinedText(cr, Face::Mincho, 40, "夜明けの鐘", w / 2, h / 2 + 14, Align::Center, Hex(0xFFF4D8),
                     Hex(0x402010), 3);
    }));
    // Drawn at (320, 230): anchored there so the picture fills the screen.
    SpriteDef backdrop = Sprite(152, 640, 480, [](cairo_t* cr, int, double w, double h) {
        DrawScene(cr, Scene::LastScene, 1, w, h);
    });
    backdrop.cx = 320;
    backdrop.cy = 230;
    s.push_back(backdrop);
    // The two shards differ only in their second vertex (y = -10 or -4). fill_preserve keeps the
    // path so the red edge can be stroked on the same shape.
    for (int k = 0; k < 2; ++k)
        s.push_back(Sprite(
            153 + k, 32, 32,
            [k](cairo_t* cr, int f, double w, double h) {
                cairo_translate(cr, w / 2, h / 2);
                cairo_rotate(cr, f * M_PI / 4);
                cairo_move_to(cr, -12, -6);
                cairo_line_to(cr, 12, -10 + k * 6);
                cairo_line_to(cr, 2, 12);
                cairo_close_path(cr);
                SetColor(cr, Hex(0xA0A0B0));
                cairo_fill_preserve(cr);
                SetColor(cr, Hex(0xFF4050));
                cairo_set_line_width(cr, 1.5);
                cairo_stroke(cr);
            },
            8, 0));
    // The letter count matches the number of characters in each title: five here and two on the
    // next line.
    s.push_back(TitleLetters(42, "終焉の鐘音", 5, Hex(0xFF6070)));
    s.push_back(TitleLetters(43, "夜明", 2, Hex(0xFFD080)));
    return t;
}

} // namespace

std::vector<TableDef> StageTables() {
    return {Stage1(), Stage2(), Stage2b(), Stage3()};
}

} // namespace datakit
