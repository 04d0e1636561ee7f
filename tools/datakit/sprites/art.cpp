#include "tools/datakit/sprites/art.h"

#include <cmath>

namespace datakit {

namespace {

const Rgb kSkin = Hex(0xFFE6D6);
const Rgb kSkinShade = Hex(0xF2C6B4);
const Rgb kWhite = {1, 1, 1};
const Rgb kInk = Hex(0x2A2030);

void Ellipse(cairo_t* cr, double x, double y, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

void LinearFill(cairo_t* cr, double x0, double y0, double x1, double y1, Rgb a, Rgb b, double alpha = 1) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, alpha);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
}

void Outline(cairo_t* cr, Rgb c, double width) {
    SetColor(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

Rgb Darker(Rgb c, double t = 0.45) {
    return Mix(c, kInk, t);
}
Rgb Lighter(Rgb c, double t = 0.5) {
    return Mix(c, kWhite, t);
}

void DrawAccessory(cairo_t* cr, const Character& c, double x, double y, double s) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    switch (c.accessory) {
    case Accessory::Ribbon:
        cairo_move_to(cr, 0, 0);
        cairo_curve_to(cr, -10, -8, -14, 6, 0, 0);
        cairo_move_to(cr, 0, 0);
        cairo_curve_to(cr, 10, -8, 14, 6, 0, 0);
        LinearFill(cr, -12, -6, 12, 6, c.accent, Darker(c.accent, 0.2));
        Outline(cr, Darker(c.accent), 1);
        break;
    case Accessory::Snowflake:
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (int i = 0; i < 6; ++i) {
            double a = i * M_PI / 3;
            cairo_move_to(cr, 0, 0);
            cairo_line_to(cr, 8 * std::cos(a), 8 * std::sin(a));
            cairo_move_to(cr, 5 * std::cos(a), 5 * std::sin(a));
            cairo_line_to(cr, 5 * std::cos(a) + 3 * std::cos(a + 0.8),
                          5 * std::sin(a) + 3 * std::sin(a + 0.8));
        }
        Outline(cr, c.accent, 1.8);
        break;
    case Accessory::Blossom:
    case Accessory::Violet:
    case Accessory::Iris: {
        int petals = c.accessory == Accessory::Iris ? 3 : 5;
        for (int i = 0; i < petals; ++i) {
            double a = i * 2 * M_PI / petals - M_PI / 2;
            Ellipse(cr, 5 * std::cos(a), 5 * std::sin(a), 4.5, 4.5);
        }
        LinearFill(cr, -8, -8, 8, 8, Lighter(c.accent, 0.3), c.accent);
        Outline(cr, Darker(c.accent), 0.8);
        Ellipse(cr, 0, 0, 2.5, 2.5);
        SetColor(cr, Hex(0xFFE070));
        cairo_fill(cr);
        break;
    }
    case Accessory::Moon:
        cairo_arc(cr, 0, 0, 8, 0, 2 * M_PI);
        cairo_new_sub_path(cr);
        cairo_arc_negative(cr, 4, -2, 7, 2 * M_PI, 0);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        SetColor(cr, Hex(0xFFF1A8));
        cairo_fill(cr);
        break;
    case Accessory::Horns:
        for (int side : {-1, 1}) {
            cairo_move_to(cr, side * 6, 2);
            cairo_curve_to(cr, side * 10, -6, side * 14, -10, side * 16, -16);
            cairo_curve_to(cr, side * 10, -10, side * 4, -4, side * 2, 2);
            cairo_close_path(cr);
        }
        LinearFill(cr, 0, 2, 0, -16, Darker(c.accent, 0.2), Lighter(c.accent, 0.4));
        Outline(cr, kInk, 0.8);
        break;
    case Accessory::Halo:
        Ellipse(cr, 0, -4, 14, 4);
        Outline(cr, Hex(0xFFE890), 2.5);
        break;
    }
    cairo_restore(cr);
}

// Head of unit radius 1 at the origin: back hair, face, eyes, bangs.
void DrawHead(cairo_t* cr, const Character& c, int expression, int frame, bool back) {
    const Rgb hairDark = Darker(c.hair, 0.35);
    double sway = std::sin(frame * 0.9) * 0.06;
    if (back) {
        // Back hair: the silhouette that makes each character read at a glance.
        cairo_move_to(cr, -1.15, -0.2);
        switch (c.hairStyle) {
        case 1: // long
            cairo_curve_to(cr, -1.4, 1.2, -1.2 + sway, 2.4, -0.9 + sway, 3.0);
            cairo_line_to(cr, 0.9 + sway, 3.0);
            cairo_curve_to(cr, 1.2 + sway, 2.4, 1.4, 1.2, 1.15, -0.2);
            break;
        case 2: // twin tails
            cairo_curve_to(cr, -1.2, 0.8, -1.2, 0.9, -1.0, 1.0);
            cairo_line_to(cr, 1.0, 1.0);
            cairo_curve_to(cr, 1.2, 0.9, 1.2, 0.8, 1.15, -0.2);
            cairo_close_path(cr);
            for (int s : {-1, 1}) {
                cairo_move_to(cr, s * 1.0, -0.5);
                cairo_curve_to(cr, s * 2.0, -0.2, s * (1.9 + sway), 1.4, s * (1.4 + sway), 2.3);
                cairo_curve_to(cr, s * 1.6, 1.2, s * 1.4, 0.2, s * 0.9, -0.1);
                cairo_close_path(cr);
            }
            break;
        case 3: // ponytail
            cairo_curve_to(cr, -1.2, 0.8, -1.0, 1.0, -0.8, 1.0);
            cairo_line_to(cr, 0.8, 1.0);
            cairo_curve_to(cr, 1.0, 1.0, 1.2, 0.8, 1.15, -0.2);
            cairo_close_path(cr);
            cairo_move_to(cr, 0.6, -0.9);
            cairo_curve_to(cr, 1.9, -1.0, 1.8 + sway, 0.8, 1.3 + sway, 1.9);
            cairo_curve_to(cr, 1.3, 0.8, 1.2, -0.2, 0.5, -0.5);
            cairo_close_path(cr);
            break;
        default: // short
            cairo_curve_to(cr, -1.25, 0.6, -1.1, 0.95, -0.85, 1.0);
            cairo_line_to(cr, 0.85, 1.0);
            cairo_curve_to(cr, 1.1, 0.95, 1.25, 0.6, 1.15, -0.2);
            break;
        }
        cairo_close_path(cr);
        LinearFill(cr, 0, -1, 0, 3, c.hair, hairDark);
        Outline(cr, Darker(c.hair, 0.6), 0.05);
        return;
    }
    // Face.
    Ellipse(cr, 0, 0.05, 0.92, 0.95);
    LinearFill(cr, 0, -1, 0, 1, kSkin, kSkinShade);
    Outline(cr, Darker(kSkinShade, 0.5), 0.04);
    // Eyes.
    for (int s : {-1, 1}) {
        double ex = s * 0.38, ey = 0.2;
        if (expression == 1) { // smiling: closed arcs
            cairo_arc_negative(cr, ex, ey + 0.12, 0.2, -0.3, -M_PI + 0.3);
            Outline(cr, kInk, 0.07);
            continue;
        }
        double ry = expression == 3 ? 0.3 : 0.26;
        Ellipse(cr, ex, ey, 0.18, ry);
        SetColor(cr, kWhite);
        cairo_fill_preserve(cr);
        Outline(cr, kInk, 0.05);
        Ellipse(cr, ex, ey + 0.04, 0.13, ry * 0.8);
        LinearFill(cr, 0, ey - ry, 0, ey + ry, Darker(c.eye, 0.3), Lighter(c.eye, 0.2));
        cairo_new_path(cr);
        Ellipse(cr, ex - 0.05, ey - 0.07, 0.05, 0.06);
        SetColor(cr, kWhite);
        cairo_fill(cr);
        // Brows.
        double tilt = expression == 2 ? 0.12 : expression == 4 ? -0.1 : 0.0;
        cairo_move_to(cr, ex - s * 0.18, ey - 0.36 - tilt * (s > 0 ? 1 : 1));
        cairo_line_to(cr, ex + s * 0.18, ey - 0.36 + tilt);
        Outline(cr, Darker(c.hair, 0.5), 0.05);
        if (expression == 4) { // a tear
            Ellipse(cr, ex + s * 0.16, ey + 0.3, 0.04, 0.07);
            SetColor(cr, Hex(0x9AD8FF));
            cairo_fill(cr);
        }
    }
    // Mouth.
    switch (expression) {
    case 1:
        cairo_arc(cr, 0, 0.52, 0.12, 0.2, M_PI - 0.2);
        Outline(cr, Hex(0xB04050), 0.05);
        break;
    case 2:
        cairo_move_to(cr, -0.1, 0.62);
        cairo_line_to(cr, 0.1, 0.58);
        Outline(cr, Hex(0xB04050), 0.05);
        break;
    case 3:
        Ellipse(cr, 0, 0.6, 0.07, 0.09);
        SetColor(cr, Hex(0xB04050));
        cairo_fill(cr);
        break;
    case 4:
        cairo_arc_negative(cr, 0, 0.7, 0.1, -0.3, -M_PI + 0.3);
        Outline(cr, Hex(0xB04050), 0.045);
        break;
    default:
        cairo_move_to(cr, -0.07, 0.58);
        cairo_line_to(cr, 0.07, 0.58);
        Outline(cr, Hex(0xB04050), 0.045);
    }
    // Blush.
    for (int s : {-1, 1}) {
        Ellipse(cr, s * 0.55, 0.45, 0.14, 0.06);
        SetColor(cr, Hex(0xFF9AA8), 0.45);
        cairo_fill(cr);
    }
    // Bangs.
    cairo_move_to(cr, -1.05, 0.1);
    cairo_curve_to(cr, -1.2, -1.0, -0.5, -1.2, 0, -1.15);
    cairo_curve_to(cr, 0.5, -1.2, 1.2, -1.0, 1.05, 0.1);
    for (int i = 4; i >= -4; --i) {
        double x = i * 0.24;
        cairo_line_to(cr, x + 0.12, -0.28 - 0.1 * (i % 2 != 0));
        cairo_line_to(cr, x, -0.55 + 0.25 * (i % 2 == 0));
    }
    cairo_close_path(cr);
    LinearFill(cr, 0, -1.2, 0, 0.1, Lighter(c.hair, 0.15), c.hair);
    Outline(cr, Darker(c.hair, 0.6), 0.05);
    // Shine on the hair.
    cairo_arc(cr, -0.2, -0.6, 0.45, M_PI * 1.1, M_PI * 1.5);
    SetColor(cr, kWhite, 0.5);
    cairo_set_line_width(cr, 0.08);
    cairo_stroke(cr);
}

} // namespace

const Character& Heroine() {
    static const Character c{"あかり", Hex(0xE05A3A),    Hex(0xC0402A), Hex(0xF4F0F8), Hex(0xFF5060),
                             3,        Accessory::Ribbon};
    return c;
}
const Character& Sayuki() {
    static const Character c{"紗雪", Hex(0xDDE8FF),       Hex(0x4E8CFF), Hex(0x8EC8FF), Hex(0xBFF4FF),
                             1,      Accessory::Snowflake};
    return c;
}
const Character& Saku() {
    static const Character c{"朔", Hex(0xFF9EC0),     Hex(0xD0306A), Hex(0xFFD6E4), Hex(0xFF6EA0),
                             2,    Accessory::Blossom};
    return c;
}
const Character& Sumire() {
    static const Character c{"菫", Hex(0x6A4AB0),    Hex(0x9A60FF), Hex(0x4A3480), Hex(0xB890FF),
                             1,        Accessory::Violet};
    return c;
}
const Character& Chikage() {
    static const Character c{"千景", Hex(0x3C3C64),  Hex(0xFFCF40), Hex(0x3A3470), Hex(0xFFE070),
                             0,      Accessory::Moon};
    return c;
}
const Character& Ayame() {
    static const Character c{"綾女", Hex(0x2E7A6A),  Hex(0x6040C0), Hex(0x4C3CA8), Hex(0x7E5CFF),
                             3,        Accessory::Iris};
    return c;
}
const Character& Stranger() {
    static const Character c{"？？？", Hex(0xB0B0B8),   Hex(0xFF3030), Hex(0x801020), Hex(0xE03040),
                             1,        Accessory::Horns};
    return c;
}

// Each character's own prop, in figure units (8 tall, head at y 1.3): it
// tells the bosses apart even at small sizes. `front` selects the layer.
static void DrawProp(cairo_t* cr, const Character& c, int frame, bool front) {
    const double t = frame * 0.8;
    switch (c.accessory) {
    case Accessory::Snowflake: // ice crystals circling her
        if (!front) return;
        for (int i = 0; i < 3; ++i) {
            double a = t * 0.5 + i * 2 * M_PI / 3;
            double x = 2.6 * std::cos(a), y = 4 + 1.2 * std::sin(a);
            cairo_move_to(cr, x, y - 0.6);
            cairo_line_to(cr, x + 0.3, y);
            cairo_line_to(cr, x, y + 0.6);
            cairo_line_to(cr, x - 0.3, y);
            cairo_close_path(cr);
            SetColor(cr, Hex(0xE0F8FF));
            cairo_fill_preserve(cr);
            Outline(cr, Hex(0x4E8CFF), 0.08);
        }
        break;
    case Accessory::Blossom: // an open fan in her hand
        if (!front) return;
        cairo_move_to(cr, 2.0, 5.0);
        cairo_arc(cr, 2.0, 5.0, 1.6, -M_PI * 0.95, -M_PI * 0.35);
        cairo_close_path(cr);
        LinearFill(cr, 0.5, 3.5, 3.5, 5, Hex(0xFFE0EC), c.accent);
        Outline(cr, Darker(c.accent), 0.08);
        break;
    case Accessory::Violet: // a glowing orb above her palm
        if (!front) return;
        Glow(cr, 2.2, 4.2, 0.9, c.eye, 0.4);
        break;
    case Accessory::Moon: // a crescent blade on her back
        if (front) return;
        cairo_arc(cr, 0, 3.2, 3.3, -M_PI * 0.85, -M_PI * 0.15);
        cairo_arc_negative(cr, 0, 3.9, 2.9, -M_PI * 0.2, -M_PI * 0.8);
        cairo_close_path(cr);
        LinearFill(cr, -3, 0, 3, 0, Hex(0xFFF4C0), Hex(0xC89A30));
        Outline(cr, Hex(0x6A5020), 0.08);
        break;
    case Accessory::Iris: // a staff crowned with an iris
        if (front) return;
        cairo_move_to(cr, -2.2, 1.2);
        cairo_line_to(cr, -1.6, 7.4);
        Outline(cr, Hex(0x8A6A40), 0.22);
        for (int i = 0; i < 3; ++i) {
            double a = i * 2 * M_PI / 3 - M_PI / 2;
            Ellipse(cr, -2.2 + 0.5 * std::cos(a), 1.0 + 0.5 * std::sin(a), 0.45, 0.45);
        }
        SetColor(cr, c.accent);
        cairo_fill(cr);
        break;
    case Accessory::Horns: // dark wings
        if (front) return;
        for (int sd : {-1, 1}) {
            cairo_move_to(cr, sd * 0.6, 3.2);
            cairo_curve_to(cr, sd * 2.5, 0.6 - 0.3 * std::sin(t), sd * 4.2, 1.0, sd * 4.0, 2.6);
            cairo_curve_to(cr, sd * 3.2, 3.0, sd * 3.4, 4.0, sd * 2.6, 4.4);
            cairo_curve_to(cr, sd * 2.0, 4.4, sd * 1.4, 4.4, sd * 0.6, 3.2);
            LinearFill(cr, 0, 0.6, 0, 4.4, Hex(0x501020), Hex(0x180810));
            Outline(cr, c.accent, 0.08);
        }
        break;
    default:
        break;
    }
}

void DrawFigure(cairo_t* cr, const Character& c, double cx, double cy, double height, int pose, int frame) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    double s = height / 8.0; // the figure is 8 units tall, centred
    cairo_scale(cr, s, s);
    if (pose == 3) cairo_rotate(cr, 0.5);
    cairo_translate(cr, 0, -4);
    double sway = std::sin(frame * 0.8) * 0.12;
    DrawProp(cr, c, frame, false);
    // Head sits at y = 1.3 with radius 1.1.
    cairo_save(cr);
    cairo_translate(cr, 0, 1.3);
    cairo_scale(cr, 1.1, 1.1);
    DrawHead(cr, c, 0, frame, true);
    cairo_restore(cr);
    // Legs.
    for (int sd : {-1, 1}) {
        Ellipse(cr, sd * 0.35, 7.3, 0.22, 0.6);
        SetColor(cr, Darker(c.dress, 0.6));
        cairo_fill(cr);
    }
    // Arms.
    for (int sd : {-1, 1}) {
        cairo_save(cr);
        cairo_translate(cr, sd * 0.75, 3.0);
        double a = pose == 1 ? sd * -2.3 : pose == 2 ? sd * -1.2 : sd * 0.35 + sway * sd;
        cairo_rotate(cr, a);
        RoundRect(cr, -0.28, 0, 0.56, 2.1, 0.28);
        LinearFill(cr, 0, 0, 0, 2.1, c.dress, Darker(c.dress, 0.25));
        Outline(cr, Darker(c.dress, 0.6), 0.08);
        Ellipse(cr, 0, 2.2, 0.25, 0.25);
        SetColor(cr, kSkin);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    // Dress: a bell from the neck to the hem.
    cairo_move_to(cr, -0.55, 2.4);
    cairo_curve_to(cr, -0.9, 3.6, -1.6 - sway, 5.6, -2.0 - sway, 6.9);
    cairo_curve_to(cr, -0.7, 7.3, 0.7, 7.3, 2.0 + sway, 6.9);
    cairo_curve_to(cr, 1.6 + sway, 5.6, 0.9, 3.6, 0.55, 2.4);
    cairo_close_path(cr);
    LinearFill(cr, -2, 2.4, 2, 7, Lighter(c.dress, 0.2), Darker(c.dress, 0.25));
    Outline(cr, Darker(c.dress, 0.6), 0.09);
    // Hem trim and sash in the accent colour.
    cairo_move_to(cr, -1.9 - sway, 6.7);
    cairo_curve_to(cr, -0.7, 7.1, 0.7, 7.1, 1.9 + sway, 6.7);
    Outline(cr, c.accent, 0.22);
    cairo_move_to(cr, -0.75, 3.6);
    cairo_line_to(cr, 0.75, 3.6);
    Outline(cr, c.accent, 0.3);
    // Head.
    cairo_save(cr);
    cairo_translate(cr, 0, 1.3);
    cairo_scale(cr, 1.1, 1.1);
    DrawHead(cr, c, pose == 2 ? 2 : 0, frame, false);
    cairo_restore(cr);
    DrawAccessory(cr, c, 0.75, 0.3, 0.07);
    DrawProp(cr, c, frame, true);
    cairo_restore(cr);
}

void DrawPortrait(cairo_t* cr, const Character& c, int expression, double w, double h, bool facingLeft) {
    cairo_save(cr);
    // Backdrop: a soft band in the character's colours with a fade at the ends.
    RoundRect(cr, 2, 2, w - 4, h - 4, 10);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
    Rgb a = Mix(c.accent, kInk, 0.55), b = Mix(c.dress, kInk, 0.7);
    cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, 0.85);
    cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, 0.85);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    Outline(cr, Lighter(c.accent, 0.3), 2);
    cairo_save(cr);
    RoundRect(cr, 3, 3, w - 6, h - 6, 9);
    cairo_clip(cr);
    // Decorative circles behind the bust.
    for (int i = 0; i < 5; ++i) {
        cairo_arc(cr, w * (0.15 + 0.18 * i), h * (0.3 + 0.25 * (i % 2)), 10 + 6 * i, 0, 2 * M_PI);
        SetColor(cr, c.accent, 0.12);
        cairo_fill(cr);
    }
    if (facingLeft) {
        cairo_translate(cr, w, 0);
        cairo_scale(cr, -1, 1);
    }
    double hx = w * 0.62, hy = h * 0.52, r = h * 0.3;
    // Shoulders.
    cairo_move_to(cr, hx - r * 1.6, h);
    cairo_curve_to(cr, hx - r * 1.5, hy + r * 1.1, hx - r * 0.6, hy + r * 0.9, hx, hy + r * 0.9);
    cairo_curve_to(cr, hx + r * 0.6, hy + r * 0.9, hx + r * 1.5, hy + r * 1.1, hx + r * 1.6, h);
    cairo_close_path(cr);
    LinearFill(cr, 0, hy, 0, h, c.dress, Darker(c.dress, 0.3));
    Outline(cr, Darker(c.dress, 0.6), 1.5);
    cairo_save(cr);
    cairo_translate(cr, hx, hy);
    cairo_scale(cr, r, r);
    DrawHead(cr, c, expression, 0, true);
    DrawHead(cr, c, expression, 0, false);
    cairo_restore(cr);
    DrawAccessory(cr, c, hx + r * 0.7, hy - r * 0.8, r / 24);
    cairo_restore(cr);
    // Name plate, never mirrored.
    OutlinedText(cr, Face::Gothic, 15, c.name, 12, h - 12, Align::Left, kWhite, Darker(c.accent, 0.6), 2);
    cairo_restore(cr);
}

Rgb BulletColor(int i) {
    static const Rgb colors[] = {Hex(0xFF3040), Hex(0xFF9A20), Hex(0xFFE040), Hex(0x40E060),
                                 Hex(0x30C8FF), Hex(0x4060FF), Hex(0xC050FF), Hex(0xFF60C0)};
    return colors[((i % 8) + 8) % 8];
}

void DrawBullet(cairo_t* cr, BulletShape shape, Rgb c, double w, double h, int frame) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2 - 1;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    const Rgb dark = Darker(c, 0.3);
    switch (shape) {
    case BulletShape::Orb:
        Glow(cr, 0, 0, r, c, 0.5);
        // A dark rim under the bright one keeps the orb visible on light scenery.
        cairo_arc(cr, 0, 0, r * 0.66, 0, 2 * M_PI);
        Outline(cr, Darker(c, 0.45), std::max(1.0, r * 0.12));
        cairo_arc(cr, 0, 0, r * 0.56, 0, 2 * M_PI);
        Outline(cr, Lighter(c, 0.3), std::max(1.0, r * 0.1));
        break;
    case BulletShape::Rice: {
        double rx = w / 2 - 1, ry = h / 2 - 1;
        Ellipse(cr, 0, 0, rx, ry);
        SetColor(cr, c, 0.55);
        cairo_fill(cr);
        Ellipse(cr, 0, 0, rx * 0.75, ry * 0.55);
        SetColor(cr, Lighter(c, 0.75));
        cairo_fill_preserve(cr);
        Outline(cr, c, std::max(1.0, ry * 0.18));
        break;
    }
    case BulletShape::Star:
        cairo_rotate(cr, frame * 0.35);
        Glow(cr, 0, 0, r, c, 0.3, 0.7);
        StarPath(cr, 0, 0, r * 0.95, r * 0.42, 5, 0);
        SetColor(cr, Lighter(c, 0.55));
        cairo_fill_preserve(cr);
        Outline(cr, c, std::max(1.0, r * 0.1));
        break;
    case BulletShape::Ring:
        Glow(cr, 0, 0, r, c, 0.2, 0.5);
        cairo_arc(cr, 0, 0, r * 0.7, 0, 2 * M_PI);
        Outline(cr, Lighter(c, 0.6), std::max(1.5, r * 0.25));
        break;
    case BulletShape::Kunai: {
        double rx = w / 2 - 1, ry = h / 2 - 1;
        cairo_move_to(cr, rx, 0);
        cairo_line_to(cr, -rx * 0.2, -ry);
        cairo_line_to(cr, -rx, 0);
        cairo_line_to(cr, -rx * 0.2, ry);
        cairo_close_path(cr);
        LinearFill(cr, -rx, 0, rx, 0, c, Lighter(c, 0.8));
        Outline(cr, dark, 1);
        break;
    }
    case BulletShape::Diamond: {
        cairo_rotate(cr, frame * 0.2);
        Glow(cr, 0, 0, r, c, 0.2, 0.6);
        cairo_move_to(cr, 0, -r * 0.85);
        cairo_line_to(cr, r * 0.5, 0);
        cairo_line_to(cr, 0, r * 0.85);
        cairo_line_to(cr, -r * 0.5, 0);
        cairo_close_path(cr);
        SetColor(cr, Lighter(c, 0.6));
        cairo_fill_preserve(cr);
        Outline(cr, c, 1);
        break;
    }
    case BulletShape::Flame: {
        double ry = h / 2 - 1, rx = w / 2 - 1;
        double flick = std::sin(frame * 1.7) * 0.15;
        cairo_move_to(cr, rx, 0);
        cairo_curve_to(cr, rx * 0.4, -ry * (1.1 + flick), -rx, -ry * 0.8, -rx, 0);
        cairo_curve_to(cr, -rx, ry * 0.8, rx * 0.4, ry * (1.1 - flick), rx, 0);
        cairo_close_path(cr);
        cairo_pattern_t* p = cairo_pattern_create_radial(-rx * 0.3, 0, 0, -rx * 0.3, 0, rx * 1.3);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(p, 0.35, c.r, c.g, c.b, 0.95);
        cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0.0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        break;
    }
    case BulletShape::Square:
        cairo_rotate(cr, M_PI / 4 + frame * 0.2);
        Glow(cr, 0, 0, r, c, 0.2, 0.5);
        cairo_rectangle(cr, -r * 0.5, -r * 0.5, r, r);
        SetColor(cr, Lighter(c, 0.6));
        cairo_fill_preserve(cr);
        Outline(cr, c, 1.2);
        break;
    }
    cairo_restore(cr);
}

void DrawSpark(cairo_t* cr, Rgb c, int frame, int frames, double w, double h) {
    double t = frames > 1 ? double(frame) / (frames - 1) : 0;
    double r = std::min(w, h) / 2 - 1;
    double size = r * (1.0 - 0.45 * t);
    cairo_save(cr);
    cairo_translate(cr, w / 2, h / 2);
    Glow(cr, 0, 0, size * 0.8, c, 0.25, 0.8 * (1 - 0.5 * t));
    cairo_rotate(cr, t * M_PI / 2);
    StarPath(cr, 0, 0, size, size * 0.16, 4, 0);
    cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, size);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 0.4, c.r, c.g, c.b, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
}

void DrawButton(cairo_t* cr, const std::string& label, int state, double w, double h, Rgb tint) {
    cairo_save(cr);
    double off = state == 2 ? 1.5 : 0;
    if (state == 1) { // hover: a halo around the plate
        RoundRect(cr, 1, 1, w - 2, h - 2, h / 2);
        SetColor(cr, Lighter(tint, 0.5), 0.35);
        cairo_fill(cr);
    }
    RoundRect(cr, 3, 3 + off, w - 6, h - 6, (h - 6) / 2);
    Rgb top = state == 2 ? Darker(tint, 0.35) : state == 1 ? Lighter(tint, 0.35) : tint;
    Rgb bottom = state == 2 ? Darker(tint, 0.55) : Darker(tint, 0.3);
    LinearFill(cr, 0, 3, 0, h - 3, top, bottom, 0.92);
    Outline(cr, state == 1 ? kWhite : Lighter(tint, 0.6), state == 1 ? 2.0 : 1.2);
    // Gloss on the upper half.
    RoundRect(cr, 7, 5 + off, w - 14, (h - 10) / 2, (h - 10) / 4);
    SetColor(cr, kWhite, state == 2 ? 0.08 : 0.22);
    cairo_fill(cr);
    double size = std::min(h * 0.55, 18.0);
    OutlinedText(cr, Face::Gothic, size, label, w / 2, h / 2 + size * 0.36 + off, Align::Center,
                 state == 2 ? Hex(0xDDDDDD) : kWhite, Darker(tint, 0.7), 1.6);
    cairo_restore(cr);
}

void DrawTitleLetter(cairo_t* cr, const std::string& glyph, double w, double h, Rgb tint) {
    cairo_save(cr);
    double size = std::min(w, h) * 0.8;
    cairo_new_path(cr);
    TextPath(cr, Face::Mincho, size, glyph, w / 2, h / 2 + size * 0.36, Align::Center);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColor(cr, tint, 0.35);
    cairo_set_line_width(cr, size * 0.16);
    cairo_stroke_preserve(cr);
    SetColor(cr, tint, 0.8);
    cairo_set_line_width(cr, size * 0.07);
    cairo_stroke_preserve(cr);
    SetColor(cr, Lighter(tint, 0.85));
    cairo_fill(cr);
    cairo_restore(cr);
}

void DrawCaptionPanel(cairo_t* cr, const std::string& text, double w, double h, Rgb tint, double fontSize) {
    cairo_save(cr);
    RoundRect(cr, 2, 2, w - 4, h - 4, std::min(12.0, h / 3));
    LinearFill(cr, 0, 0, 0, h, Mix(tint, kInk, 0.5), Mix(tint, kInk, 0.8), 0.82);
    Outline(cr, Lighter(tint, 0.4), 1.5);
    OutlinedText(cr, Face::Mincho, fontSize, text, w / 2, h / 2 + fontSize * 0.36, Align::Center, kWhite,
                 Mix(tint, kInk, 0.8), 2);
    cairo_restore(cr);
}

void DrawScene(cairo_t* cr, Scene kind, int variant, double w, double h) {
    cairo_save(cr);
    struct Sky {
        uint32_t top, bottom, accent;
    };
    static const Sky skies[] = {
        {0x0C1030, 0x5A3A78, 0xFFE8A0}, // title: dusk
        {0x101018, 0x283040, 0xB0C8FF}, // notice
        {0x200C28, 0x6A2A48, 0xFFB0D0}, // ranking
        {0x1A2A58, 0xF0A070, 0xFFF0C0}, // ending: dawn
        {0x102040, 0x3060A0, 0xFFFFFF}, // ending panel
        {0x081018, 0x20384A, 0x90F0FF}, // demo
        {0x182840, 0x6080B0, 0xFFFFFF}, // demo panel
        {0x281C30, 0x8A6A5A, 0xFFE0B0}, // music room
        {0x000000, 0x000000, 0xFFFFFF}, // logo
        {0x100818, 0x402050, 0xE0C0FF}, // last scene
    };
    const Sky& s = skies[static_cast<int>(kind)];
    Rgb top = Hex(s.top), bottom = Hex(s.bottom), accent = Hex(s.accent);
    if (kind == Scene::LastScene && variant == 1) {
        top = Hex(0x3050A0);
        bottom = Hex(0xFFD0E0);
    }
    cairo_rectangle(cr, 0, 0, w, h);
    LinearFill(cr, 0, 0, 0, h, top, bottom);
    cairo_new_path(cr);
    // Stars, placed by a fixed sequence so every run is the same.
    uint32_t seed = 12345u + static_cast<uint32_t>(kind) * 977u + static_cast<uint32_t>(variant) * 31u;
    auto rnd = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 90; ++i) {
        double x = rnd() * w, y = rnd() * h * 0.75, r = 0.6 + rnd() * 1.6;
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
        SetColor(cr, accent, 0.25 + 0.6 * rnd() * (1 - y / h));
        cairo_fill(cr);
    }
    // A large moon or sun.
    double mx = w * (0.72 - 0.1 * variant), my = h * 0.28;
    Glow(cr, mx, my, h * 0.3, accent, 0.3, 0.5);
    cairo_arc(cr, mx, my, h * 0.11, 0, 2 * M_PI);
    SetColor(cr, Lighter(accent, 0.5));
    cairo_fill(cr);
    // Rolling hills and a church spire silhouette.
    for (int layer = 0; layer < 3; ++layer) {
        double base = h * (0.72 + 0.09 * layer);
        cairo_move_to(cr, 0, h);
        cairo_line_to(cr, 0, base);
        for (int x = 0; x <= 16; ++x)
            cairo_line_to(cr, w * x / 16.0, base - h * 0.05 * std::sin(x * 0.9 + layer * 1.7 + variant));
        cairo_line_to(cr, w, h);
        cairo_close_path(cr);
        SetColor(cr, Mix(bottom, Hex(0x080410), 0.55 + 0.18 * layer));
        cairo_fill(cr);
    }
    double sx = w * 0.2, sy = h * 0.72;
    cairo_move_to(cr, sx - 22, sy);
    cairo_line_to(cr, sx - 22, sy - 60);
    cairo_line_to(cr, sx, sy - 130);
    cairo_line_to(cr, sx + 22, sy - 60);
    cairo_line_to(cr, sx + 22, sy);
    cairo_close_path(cr);
    SetColor(cr, Mix(bottom, Hex(0x080410), 0.7));
    cairo_fill(cr);
    cairo_rectangle(cr, sx - 2, sy - 150, 4, 24);
    cairo_rectangle(cr, sx - 9, sy - 142, 18, 4);
    cairo_fill(cr);
    cairo_arc(cr, sx, sy - 80, 7, 0, 2 * M_PI);
    SetColor(cr, Hex(0xFFD890), 0.9);
    cairo_fill(cr);
    // Falling petals.
    for (int i = 0; i < 26; ++i) {
        double x = rnd() * w, y = rnd() * h, a = rnd() * M_PI;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, a);
        Ellipse(cr, 0, 0, 5, 2.5);
        SetColor(cr, Hex(0xFFB8D0), 0.7);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_restore(cr);
}

} // namespace datakit
