// The four tables every play scene keeps loaded: effects and interface
// (system), the heroine and every shared bullet (system2), dialogue, pause
// and boss decorations (system3), and the enemy classes (table1).
#include "tools/datakit/sprites/art.h"
#include "tools/datakit/sprites/tables.h"

#include <cmath>
#include <cstdio>

namespace datakit {

namespace {

const Rgb kWhite{1, 1, 1};
const Rgb kGold = Hex(0xE8C870);

void Label(cairo_t* cr, const std::string& text, double size, double x, double y, Align a, Rgb fill,
           Face face = Face::Gothic) {
    OutlinedText(cr, face, size, text, x, y, a, fill, Hex(0x1A1026), std::max(1.0, size / 9));
}

SpriteDef Spark(int seq, Rgb c, int size = 32, int frames = 8) {
    return Sprite(
        seq, size, size,
        [c, frames](cairo_t* cr, int f, double w, double h) { DrawSpark(cr, c, f, frames, w, h); }, frames,
        0);
}

// Explosion: an expanding ring of fire with sparks; `oneShot` ends it.
SpriteDef Explosion(int seq, int size, int frames, Rgb c, bool oneShot) {
    return Sprite(
        seq, size, size,
        [c, frames](cairo_t* cr, int f, double w, double h) {
            double t = (f + 1.0) / frames;
            double r = (w / 2 - 1) * (0.35 + 0.65 * t);
            Glow(cr, w / 2, h / 2, r, c, 0.5 * (1 - t) + 0.1, 1 - 0.7 * t);
            cairo_arc(cr, w / 2, h / 2, r * 0.85, 0, 2 * M_PI);
            SetColor(cr, Mix(c, kWhite, 0.5), 0.9 * (1 - t));
            cairo_set_line_width(cr, 2 + 4 * (1 - t));
            cairo_stroke(cr);
            for (int i = 0; i < 8; ++i) {
                double a = i * M_PI / 4 + t;
                double d = r * (0.5 + 0.45 * t);
                cairo_arc(cr, w / 2 + d * std::cos(a), h / 2 + d * std::sin(a), 1.5 + 2 * (1 - t), 0,
                          2 * M_PI);
                SetColor(cr, kWhite, 1 - t);
                cairo_fill(cr);
            }
        },
        frames, oneShot ? -1 : 0);
}

TableDef System() {
    TableDef t{"system", true, 0, {}};
    auto& s = t.sprites;
    // Intro panels: three pictures and three lines of text.
    const Character* intro[] = {&Heroine(), &Sayuki(), &Ayame()};
    for (int i = 0; i < 3; ++i)
        s.push_back(TopLeft(Sprite(70 + i, 100, 130, [i, c = intro[i]](cairo_t* cr, int, double w, double h) {
            cairo_save(cr);
            RoundRect(cr, 2, 2, w - 4, h - 4, 8);
            cairo_clip(cr);
            DrawScene(cr, Scene::Title, i, w * 2, h * 1.4);
            DrawFigure(cr, *c, w / 2, h * 0.55, h * 0.8, i == 1 ? 1 : 0, i);
            cairo_restore(cr);
            RoundRect(cr, 2, 2, w - 4, h - 4, 8);
            SetColor(cr, kGold);
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        })));
    static const char* introText[] = {"教会の鐘が、真夜中に鳴った。", "眠れない夜に、少女は外へ。",
                                      "月の下、不思議な影が舞う。"};
    for (int i = 0; i < 3; ++i)
        s.push_back(TopLeft(Sprite(73 + i, 500, 56, [i](cairo_t* cr, int, double, double h) {
            Label(cr, introText[i], 28, 8, h - 16, Align::Left, kWhite, Face::Mincho);
        })));
    // Field side frame, 120 wide, anchored at its top-left; drawn mirrored on the right.
    s.push_back(TopLeft(Sprite(155, 120, 480, [](cairo_t* cr, int, double w, double h) {
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.10, 0.07, 0.16);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.22, 0.14, 0.30);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        for (int y = 0; y < 480; y += 40) {
            StarPath(cr, w / 2, y + 20, 10, 4, 4, 0);
            SetColor(cr, kGold, 0.18);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, w - 6, 0, 3, h);
        SetColor(cr, kGold, 0.9);
        cairo_fill(cr);
        cairo_rectangle(cr, w - 2, 0, 2, h);
        SetColor(cr, Hex(0x503060));
        cairo_fill(cr);
    })));
    // Sparks in seven colours (163 + random 7), then the break spark.
    for (int i = 0; i < 7; ++i)
        s.push_back(Spark(163 + i, BulletColor(i == 6 ? 7 : i)));
    s.push_back(Spark(170, Hex(0xE0F0FF), 24, 6));
    // Mouse cursor: the hotspot is the arrow's tip.
    SpriteDef cursor = Sprite(171, 32, 32, [](cairo_t* cr, int, double, double) {
        cairo_move_to(cr, 2, 2);
        cairo_line_to(cr, 2, 24);
        cairo_line_to(cr, 8, 18);
        cairo_line_to(cr, 13, 28);
        cairo_line_to(cr, 17, 26);
        cairo_line_to(cr, 12, 16);
        cairo_line_to(cr, 20, 16);
        cairo_close_path(cr);
        SetColor(cr, kWhite);
        cairo_fill_preserve(cr);
        SetColor(cr, Hex(0x402060));
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
    });
    cursor.cx = 2;
    cursor.cy = 2;
    s.push_back(cursor);
    // Debris shards, tumbling.
    for (int k = 0; k < 2; ++k)
        s.push_back(Sprite(
            172 + k, 16, 16,
            [k](cairo_t* cr, int f, double w, double h) {
                cairo_translate(cr, w / 2, h / 2);
                cairo_rotate(cr, f * M_PI / 4);
                cairo_scale(cr, 1, 0.4 + 0.6 * std::fabs(std::cos(f * M_PI / 8)));
                cairo_move_to(cr, -6, -4);
                cairo_line_to(cr, 6, -2);
                cairo_line_to(cr, -1, 6);
                cairo_close_path(cr);
                SetColor(cr, k ? Hex(0xFFD080) : Hex(0xC0E0FF));
                cairo_fill(cr);
            },
            8, 0));
    s.push_back(Explosion(174, 64, 8, Hex(0xFFD0A0), false));
    // Life icon / one-up sign: a small heart.
    s.push_back(Sprite(
        183, 22, 22,
        [](cairo_t* cr, int f, double w, double h) {
            double k = 1 + 0.06 * std::sin(f * M_PI / 2);
            cairo_translate(cr, w / 2, h / 2);
            cairo_scale(cr, k, k);
            cairo_move_to(cr, 0, 8);
            cairo_curve_to(cr, -12, -1, -6, -10, 0, -4);
            cairo_curve_to(cr, 6, -10, 12, -1, 0, 8);
            SetColor(cr, Hex(0xFF5070));
            cairo_fill_preserve(cr);
            SetColor(cr, kWhite);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        },
        4, 0));
    s.push_back(TopLeft(Sprite(187, 2, 480, [](cairo_t* cr, int, double w, double h) {
        cairo_rectangle(cr, 0, 0, w, h);
        SetColor(cr, kGold);
        cairo_fill(cr);
    })));
    // Score digits on a 20-pixel pitch.
    for (int d = 0; d < 10; ++d)
        s.push_back(Sprite(188 + d, 20, 28, [d](cairo_t* cr, int, double w, double h) {
            Label(cr, std::to_string(d), 24, w / 2, h - 5, Align::Center, Hex(0xFFF4D0));
        }));
    s.push_back(Sprite(198, 60, 14, [](cairo_t* cr, int, double w, double h) {
        cairo_rectangle(cr, 0, h / 2 - 1, w, 2);
        SetColor(cr, kGold, 0.8);
        cairo_fill(cr);
        Label(cr, "SCORE", 11, w / 2, h - 2, Align::Center, kGold);
    }));
    s.push_back(Sprite(
        199, 48, 48, [](cairo_t* cr, int, double w, double h) { DrawSpark(cr, Hex(0xFFE070), 0, 1, w, h); }));
    s.push_back(Sprite(201, 200, 32, [](cairo_t* cr, int, double w, double h) {
        Label(cr, "残機ボーナス", 24, w / 2, h - 7, Align::Center, Hex(0xFFE8A0), Face::Mincho);
    }));
    s.push_back(Sprite(228, 400, 90, [](cairo_t* cr, int, double w, double h) {
        EllipseGlow(cr, w / 2, h / 2, w / 2 - 1, h / 2 - 1, Hex(0x802040), 0.1, 0.5);
        Label(cr, "ゲームオーバー", 52, w / 2, h / 2 + 18, Align::Center, Hex(0xFFC0C8), Face::Mincho);
    }));
    s.push_back(Sprite(237, 96, 96, [](cairo_t* cr, int, double w, double h) {
        cairo_translate(cr, w / 2, h / 2);
        cairo_arc(cr, 0, 0, 40, 0, 2 * M_PI);
        SetColor(cr, kGold);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        StarPath(cr, 0, 0, 34, 12, 8, 0);
        SetColor(cr, kGold, 0.7);
        cairo_fill(cr);
        // Bell in the middle.
        cairo_move_to(cr, -12, 12);
        cairo_curve_to(cr, -12, -16, 12, -16, 12, 12);
        cairo_close_path(cr);
        SetColor(cr, Hex(0xFFF0C0));
        cairo_fill(cr);
    }));
    AddButton(t, 238, "コンティニュー", 200, 40, 0x40A070);
    AddButton(t, 241, "あきらめる", 200, 40, 0x806070);
    // One-shot effects: their length is the effect's life.
    s.push_back(Explosion(231, 96, 12, Hex(0xFFA040), true));
    s.push_back(Explosion(236, 64, 8, Hex(0xFFFFFF), true));
    s.push_back(Sprite(
        290, 48, 48,
        [](cairo_t* cr, int f, double w, double h) {
            double t = f / 10.0; // the last frame still shows a wisp
            for (int i = 0; i < 4; ++i) {
                double a = i * M_PI / 2 + 0.3;
                cairo_arc(cr, w / 2 + 8 * t * std::cos(a), h / 2 + 8 * t * std::sin(a) - 6 * t, 8 + 10 * t, 0,
                          2 * M_PI);
                SetColor(cr, Hex(0xC8C0D0), 0.5 * (1 - 0.8 * t));
                cairo_fill(cr);
            }
        },
        10, -1));
    return t;
}

// Bullets: a shape per family, colours by index.
SpriteDef Bullet(int seq, BulletShape shape, Rgb c, int w, int h, int r, int frames = 1) {
    SpriteDef s = Sprite(
        seq, w, h, [shape, c](cairo_t* cr, int f, double w, double h) { DrawBullet(cr, shape, c, w, h, f); },
        frames, 0);
    s.circles = {{0, 0, r}};
    return s;
}

// Long bullets need circles along their length so a rotated one hits right.
SpriteDef LongBullet(int seq, BulletShape shape, Rgb c, int w, int h) {
    SpriteDef s = Bullet(seq, shape, c, w, h, 0);
    int r = std::max(2, h / 2 - 3);
    int n = std::max(1, (w - h) / (2 * r) + 1);
    s.circles.clear();
    for (int i = 0; i < n; ++i) {
        int x = n == 1 ? 0 : -(w - h) / 2 + i * (w - h) / (n - 1);
        s.circles.push_back({x, 0, r});
    }
    return s;
}

// Laser strips: frame i is segment i, head to tail; circles come from code.
SpriteDef LaserStrip(int seq, Rgb c, int segments) {
    return Sprite(
        seq, 32, 16,
        [c, segments](cairo_t* cr, int f, double w, double h) {
            double t = double(f) / (segments - 1);
            double width = (h / 2 - 1) * (1 - 0.6 * t);
            cairo_rectangle(cr, 0, h / 2 - width, w, width * 2);
            cairo_pattern_t* p = cairo_pattern_create_linear(0, h / 2 - width, 0, h / 2 + width);
            cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, 0);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 1 - 0.5 * t);
            cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        },
        segments, 0);
}

TableDef System2() {
    TableDef t{"system2", true, 0, {}};
    auto& s = t.sprites;
    // The heroine: a tiny hitbox at her heart, as the genre expects.
    SpriteDef body = Sprite(
        161, 40, 56,
        [](cairo_t* cr, int f, double w, double h) {
            DrawFigure(cr, Heroine(), w / 2, h / 2, h - 2, 0, f);
            Glow(cr, w / 2, h / 2, 5, Hex(0xFF4060), 0.4, 0.9);
        },
        4, 0);
    body.circles = {{0, 0, 3}};
    s.push_back(body);
    s.push_back(Sprite(
        162, 32, 32,
        [](cairo_t* cr, int f, double w, double h) {
            Glow(cr, w / 2, h / 2, w / 2 - 1 - f, Hex(0xFFB060), 0.2, 0.7);
        },
        4, 0));
    s.push_back(Sprite(185, 56, 56, [](cairo_t* cr, int, double w, double h) {
        DrawFigure(cr, Heroine(), w / 2, h / 2, h - 6, 3, 0);
    }));
    SpriteDef shot = Sprite(
        180, 16, 40,
        [](cairo_t* cr, int f, double w, double h) {
            cairo_translate(cr, w / 2, h / 2);
            cairo_scale(cr, 1, 1);
            RoundRect(cr, -5, -18, 10, 36, 5);
            cairo_pattern_t* p = cairo_pattern_create_linear(-5, 0, 5, 0);
            cairo_pattern_add_color_stop_rgba(p, 0, 1, 0.4, 0.3, 0.2);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 0.9, 0.95 - 0.1 * f);
            cairo_pattern_add_color_stop_rgba(p, 1, 1, 0.4, 0.3, 0.2);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        },
        2, 0);
    shot.circles = {{0, -10, 6}, {0, 0, 6}, {0, 10, 6}};
    s.push_back(shot);
    SpriteDef medal = Sprite(
        186, 24, 24,
        [](cairo_t* cr, int f, double w, double h) {
            cairo_translate(cr, w / 2, h / 2);
            cairo_scale(cr, std::max(0.15, std::fabs(std::cos(f * M_PI / 6))), 1);
            cairo_arc(cr, 0, 0, 10, 0, 2 * M_PI);
            cairo_pattern_t* p = cairo_pattern_create_linear(-10, -10, 10, 10);
            cairo_pattern_add_color_stop_rgb(p, 0, 1, 0.95, 0.6);
            cairo_pattern_add_color_stop_rgb(p, 1, 0.85, 0.55, 0.1);
            cairo_set_source(cr, p);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(p);
            SetColor(cr, Hex(0x805010));
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            StarPath(cr, 0, 0, 6, 2.5, 5, 0);
            SetColor(cr, Hex(0xFFF8D0));
            cairo_fill(cr);
        },
        6, 0);
    medal.circles = {{0, 0, 12}};
    s.push_back(medal);
    for (int v = 1; v <= 16; ++v)
        s.push_back(Sprite(204 + v, 32, 12, [v](cairo_t* cr, int, double w, double h) {
            Label(cr, std::to_string(v), 11, w / 2, h - 2, Align::Center, Hex(0xFFF0A0));
        }));
    // Rotated additive bullets (drawn pointing along +x).
    for (int i = 0; i < 16; ++i) {
        int seq = 253 + i;
        if (seq == 268) { // the great wisp's large flame
            s.push_back(LongBullet(seq, BulletShape::Flame, Hex(0x60A0FF), 48, 24));
        } else if (i < 5) {
            s.push_back(LongBullet(seq, BulletShape::Kunai, BulletColor(i), 24, 12));
        } else if (seq >= 260 && seq <= 265) {
            s.push_back(Bullet(seq, BulletShape::Orb, BulletColor(seq - 260), 20, 20, 6));
        } else if (seq == 266 || seq == 267) {
            s.push_back(LongBullet(seq, BulletShape::Rice, BulletColor(seq == 266 ? 4 : 6), 28, 14));
        } else {
            s.push_back(LongBullet(seq, BulletShape::Rice, BulletColor(i), 20, 12));
        }
    }
    s.push_back(Bullet(270, BulletShape::Ring, Hex(0x80FFE0), 24, 24, 7));
    // Stretch/spin bullet: the circle scales with it.
    s.push_back(Bullet(271, BulletShape::Diamond, Hex(0xFF80FF), 16, 16, 4, 4));
    s.push_back(Bullet(274, BulletShape::Orb, Hex(0xFFF0C0), 32, 32, 0));
    s.back().circles.clear();
    SpriteDef wisp = Bullet(275, BulletShape::Flame, Hex(0x70C0FF), 40, 40, 12, 4);
    s.push_back(wisp);
    // Bullet types 0-11.
    const BulletShape typeShapes[12] = {BulletShape::Orb,  BulletShape::Orb,     BulletShape::Rice,
                                        BulletShape::Rice, BulletShape::Star,    BulletShape::Ring,
                                        BulletShape::Orb,  BulletShape::Diamond, BulletShape::Square,
                                        BulletShape::Star, BulletShape::Orb,     BulletShape::Orb};
    for (int i = 0; i < 12; ++i) {
        int size = (i == 6 || i == 11) ? 32 : (i == 1 ? 12 : 16);
        int frames = (typeShapes[i] == BulletShape::Star || typeShapes[i] == BulletShape::Diamond ||
                      typeShapes[i] == BulletShape::Square)
                         ? 8
                         : 1;
        if (typeShapes[i] == BulletShape::Rice)
            s.push_back(LongBullet(277 + i, BulletShape::Rice, BulletColor(i), 20, 12));
        else
            s.push_back(
                Bullet(277 + i, typeShapes[i], BulletColor(i), size, size, std::max(2, size / 4), frames));
    }
    s.push_back(Bullet(293, BulletShape::Orb, Hex(0xFFA0FF), 16, 16, 4));
    for (int i = 0; i < 8; ++i) { // 295-302: wander and pause bullets, 299-302 one per quartet index
        int seq = 295 + i;
        if (seq <= 297)
            s.push_back(Bullet(seq, BulletShape::Orb, BulletColor(seq - 295 + 4), 20, 20, 5));
        else
            s.push_back(Bullet(seq, BulletShape::Star, BulletColor(seq - 298), 20, 20, 5, 8));
    }
    for (int i = 0; i < 8; ++i) // 304-311 spin bullets
        s.push_back(Bullet(304 + i, BulletShape::Square, BulletColor(i), 18, 18, 5, 8));
    for (int i = 0; i < 8; ++i) // 312-319 upright additive bullets; 312-318 the seven colours
        s.push_back(Bullet(312 + i, BulletShape::Orb, BulletColor(i == 7 ? 7 : i), 16, 16, 4));
    s.push_back(Bullet(320, BulletShape::Diamond, Hex(0x90FF90), 20, 20, 5, 8));
    s.push_back(Bullet(291, BulletShape::Orb, Hex(0xFFC040), 40, 40, 14));
    for (int i = 0; i < 7; ++i)
        s.push_back(LaserStrip(328 + i, BulletColor(i), 18));
    for (int i = 0; i < 6; ++i)
        s.push_back(LaserStrip(335 + i, BulletColor(i + 1), 36));
    s.push_back(Sprite(
        203, 24, 24, [](cairo_t* cr, int f, double w, double h) { DrawSpark(cr, Hex(0xFFFFC0), f, 6, w, h); },
        6, 0));
    return t;
}

TableDef System3() {
    TableDef t{"system3", true, 0, {}};
    auto& s = t.sprites;
    // Balloon pieces on 20-pixel columns, 100 tall, anchored at their top-left.
    auto balloonPiece = [](int part, bool speakerLeft) {
        return [part, speakerLeft](cairo_t* cr, int, double w, double h) {
            cairo_save(cr);
            double x0 = part == 0 ? 2 : -40, x1 = part == 2 ? w - 2 : w + 40;
            RoundRect(cr, x0, 6, x1 - x0, h - 12, 12);
            SetColor(cr, Hex(0x181028), 0.78);
            cairo_fill_preserve(cr);
            SetColor(cr, Hex(0xE0D0FF));
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            // The tail points toward the speaker's portrait.
            if ((part == 0 && speakerLeft) || (part == 2 && !speakerLeft)) {
                double edge = part == 0 ? 2 : w - 2, dir = part == 0 ? -1 : 1;
                cairo_move_to(cr, edge - dir, 60);
                cairo_line_to(cr, edge + dir * 1.5, 72);
                cairo_line_to(cr, edge - dir, 80);
                SetColor(cr, Hex(0xE0D0FF));
                cairo_fill(cr);
            }
            cairo_restore(cr);
        };
    };
    s.push_back(TopLeft(Sprite(175, 20, 100, balloonPiece(0, true))));
    s.push_back(TopLeft(Sprite(176, 20, 100, balloonPiece(0, false))));
    s.push_back(TopLeft(Sprite(177, 20, 100, balloonPiece(1, true))));
    s.push_back(TopLeft(Sprite(178, 20, 100, balloonPiece(2, true))));
    s.push_back(TopLeft(Sprite(179, 20, 100, balloonPiece(2, false))));
    s.push_back(Sprite(342, 16, 16, [](cairo_t* cr, int, double w, double h) {
        cairo_move_to(cr, w / 2, h - 2);
        cairo_line_to(cr, 2, 3);
        cairo_line_to(cr, w - 2, 3);
        cairo_close_path(cr);
        SetColor(cr, Hex(0xFFE0A0));
        cairo_fill(cr);
    }));
    // The heroine's portraits, shown in every stage.
    const int akari[] = {225, 226, 227, 232, 233, 234, 235};
    for (int i = 0; i < 7; ++i)
        s.push_back(TopLeft(Sprite(akari[i], 256, 144, [i](cairo_t* cr, int, double w, double h) {
            DrawPortrait(cr, Heroine(), i % 5, w, h, false);
        })));
    // Pause: circle, highlighted circle, turning arrow, message plate.
    for (int k = 0; k < 2; ++k)
        s.push_back(Sprite(221 + k, 14, 14, [k](cairo_t* cr, int, double w, double h) {
            cairo_arc(cr, w / 2, h / 2, 5.5, 0, 2 * M_PI);
            SetColor(cr, k ? Hex(0xFFE070) : Hex(0xC0C0E0));
            cairo_fill_preserve(cr);
            SetColor(cr, Hex(0x202040));
            cairo_set_line_width(cr, 1.2);
            cairo_stroke(cr);
        }));
    s.push_back(Sprite(
        223, 24, 24,
        [](cairo_t* cr, int f, double w, double h) {
            cairo_translate(cr, w / 2, h / 2);
            double k = 1 + 0.1 * std::sin(f * M_PI / 4);
            cairo_scale(cr, k, k);
            cairo_move_to(cr, 9, 0);
            cairo_line_to(cr, -5, -7);
            cairo_line_to(cr, -2, 0);
            cairo_line_to(cr, -5, 7);
            cairo_close_path(cr);
            SetColor(cr, Hex(0xFFE070));
            cairo_fill(cr);
        },
        8, 0));
    // The plate is drawn by its middle 32 px above the 20 px message line;
    // 120 px hold that line with a margin below it.
    s.push_back(Sprite(224, 448, 120, [](cairo_t* cr, int, double w, double h) {
        DrawCaptionPanel(cr, "", w, h, Hex(0x405080), 10);
    }));
    // Life gauge: the bar scales from its left end; the frame sits over it.
    // The gauge tints the bar from green to red, so the picture itself is white.
    SpriteDef bar = Sprite(181, 300, 8, [](cairo_t* cr, int, double w, double h) {
        cairo_rectangle(cr, 0, 1, w, h - 2);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.7, 0.7, 0.7);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    bar.cx = 0;
    bar.cy = 4;
    s.push_back(bar);
    SpriteDef frame = Sprite(182, 304, 12, [](cairo_t* cr, int, double w, double h) {
        RoundRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
        SetColor(cr, kWhite, 0.9);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    });
    frame.cx = 2;
    frame.cy = 6;
    s.push_back(frame);
    s.push_back(Sprite(204, 400, 80, [](cairo_t* cr, int, double w, double h) {
        DrawCaptionPanel(cr, "", w, h, Hex(0x503070), 10);
        Label(cr, "― 月夜の鐘 ―", 34, w / 2, h / 2 + 12, Align::Center, Hex(0xFFE8C0), Face::Mincho);
    }));
    // Dark backing under every attack title's letters (normal blend).
    s.push_back(Sprite(229, 224, 112, [](cairo_t* cr, int, double w, double h) {
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_scale(cr, w / 2 - 1, h / 2 - 1);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_pattern_t* p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w / 2);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.08, 0.04, 0.16, 0.7);
        cairo_pattern_add_color_stop_rgba(p, 0.6, 0.08, 0.04, 0.16, 0.5);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.08, 0.04, 0.16, 0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }));
    s.push_back(TopLeft(Sprite(230, 408, 488, [](cairo_t* cr, int, double w, double h) {
        cairo_rectangle(cr, 0, 0, w, h);
        SetColor(cr, Hex(0x201040), 0.5);
        cairo_fill(cr);
    })));
    // Boss circle decorations (tilted in 3D by the code) and the ring flash.
    auto magicCircle = [](Rgb c, int spokes) {
        return [c, spokes](cairo_t* cr, int, double w, double h) {
            cairo_translate(cr, w / 2, h / 2);
            double r = w / 2 - 2;
            for (double k : {1.0, 0.86, 0.5}) {
                cairo_arc(cr, 0, 0, r * k, 0, 2 * M_PI);
                SetColor(cr, c, 0.85);
                cairo_set_line_width(cr, k == 1.0 ? 3 : 1.5);
                cairo_stroke(cr);
            }
            StarPath(cr, 0, 0, r * 0.86, r * 0.5, spokes, 0);
            SetColor(cr, c, 0.6);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            for (int i = 0; i < spokes * 2; ++i) {
                double a = i * M_PI / spokes;
                cairo_arc(cr, r * 0.93 * std::cos(a), r * 0.93 * std::sin(a), 3, 0, 2 * M_PI);
                SetColor(cr, Mix(c, kWhite, 0.5));
                cairo_fill(cr);
            }
        };
    };
    s.push_back(Sprite(7, 128, 128, magicCircle(Hex(0xB080FF), 6)));
    s.push_back(Sprite(156, 256, 256, magicCircle(Hex(0x80C0FF), 5)));
    s.push_back(Sprite(157, 256, 256, magicCircle(Hex(0xFF90C0), 7)));
    s.push_back(Sprite(
        158, 128, 128,
        [](cairo_t* cr, int f, double w, double h) {
            cairo_arc(cr, w / 2, h / 2, w / 2 - 6 - f * 2, 0, 2 * M_PI);
            SetColor(cr, Hex(0xE0F0FF), 0.9 - 0.1 * f);
            cairo_set_line_width(cr, 6 - f * 0.5);
            cairo_stroke(cr);
        },
        4, 0));
    // Bubble: 128 across at scale 1.
    SpriteDef bubble = Sprite(146, 128, 128, [](cairo_t* cr, int, double w, double h) {
        cairo_arc(cr, w / 2, h / 2, 62, 0, 2 * M_PI);
        cairo_pattern_t* p = cairo_pattern_create_radial(w * 0.4, h * 0.35, 4, w / 2, h / 2, 62);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.7);
        cairo_pattern_add_color_stop_rgba(p, 0.7, 0.5, 0.8, 1, 0.15);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.6, 0.9, 1, 0.8);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    bubble.circles = {{0, 0, 60}};
    s.push_back(bubble);
    // Maze walls for 40, 28 and 20 pixel cells; they spin, so one centred circle.
    const int cells[] = {40, 28, 20};
    for (int i = 0; i < 3; ++i) {
        int c = cells[i];
        SpriteDef wall = Sprite(244 + i, c, c, [](cairo_t* cr, int, double w, double h) {
            RoundRect(cr, 1, 1, w - 2, h - 2, 3);
            SetColor(cr, Hex(0x8070D0), 0.9);
            cairo_fill_preserve(cr);
            SetColor(cr, Hex(0xE0D8FF));
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        });
        wall.circles = {{0, 0, c / 2 - 2}};
        s.push_back(wall);
    }
    return t;
}

// An enemy drawn as a small winged spirit with a core in its colour.
// Enemy cores: the shape tells the classes apart at a glance.
enum class Core { Orb, Star, Ring, Arrow, Quad, Eye };

void Spirit(cairo_t* cr, Rgb c, double w, double h, int f, int wings, Core core) {
    cairo_translate(cr, w / 2, h / 2);
    double r = std::min(w, h) / 2 - 1;
    double flap = std::sin(f * M_PI / 2) * 0.25;
    for (int i = 0; i < wings; ++i)
        for (int sd : {-1, 1}) {
            cairo_save(cr);
            cairo_rotate(cr, sd * (0.5 + flap + i * 0.4));
            cairo_scale(cr, sd, 1);
            cairo_move_to(cr, r * 0.2, 0);
            cairo_curve_to(cr, r * 0.6, -r * 0.9, r * 1.0, -r * 0.6, r * 0.95, -r * 0.1);
            cairo_curve_to(cr, r * 0.7, r * 0.1, r * 0.4, r * 0.1, r * 0.2, 0);
            SetColor(cr, Mix(c, kWhite, 0.55), 0.75);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    Glow(cr, 0, 0, r * 0.65, c, 0.35);
    const Rgb light = Mix(c, kWhite, 0.7), dark = Mix(c, Hex(0x101020), 0.5);
    switch (core) {
    case Core::Orb:
        cairo_arc(cr, 0, 0, r * 0.3, 0, 2 * M_PI);
        break;
    case Core::Star:
        StarPath(cr, 0, 0, r * 0.5, r * 0.2, 6, f * 0.3);
        break;
    case Core::Ring:
        cairo_arc(cr, 0, 0, r * 0.4, 0, 2 * M_PI);
        cairo_arc_negative(cr, 0, 0, r * 0.22, 2 * M_PI, 0);
        break;
    case Core::Arrow: // points along +x, the way the code turns it
        cairo_move_to(cr, r * 0.6, 0);
        cairo_line_to(cr, -r * 0.35, -r * 0.35);
        cairo_line_to(cr, -r * 0.15, 0);
        cairo_line_to(cr, -r * 0.35, r * 0.35);
        cairo_close_path(cr);
        break;
    case Core::Quad:
        for (int i = 0; i < 4; ++i) {
            double a = i * M_PI / 2 + f * 0.2;
            cairo_new_sub_path(cr);
            cairo_arc(cr, r * 0.28 * std::cos(a), r * 0.28 * std::sin(a), r * 0.16, 0, 2 * M_PI);
        }
        break;
    case Core::Eye: // looks along +x; mirrored by heading
        cairo_save(cr);
        cairo_scale(cr, 1, 0.6);
        cairo_arc(cr, 0, 0, r * 0.45, 0, 2 * M_PI);
        cairo_restore(cr);
        SetColor(cr, light);
        cairo_fill(cr);
        cairo_arc(cr, r * 0.15, 0, r * 0.17, 0, 2 * M_PI);
        SetColor(cr, dark);
        cairo_fill(cr);
        return;
    }
    SetColor(cr, light);
    cairo_fill_preserve(cr);
    SetColor(cr, dark);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

SpriteDef Enemy(int seq, Rgb c, int size, int wings, int frames, int r, Core core) {
    SpriteDef s = Sprite(
        seq, size, size,
        [c, wings, core](cairo_t* cr, int f, double w, double h) { Spirit(cr, c, w, h, f, wings, core); },
        frames, 0);
    s.circles = {{0, 0, r}};
    return s;
}

TableDef Table1() {
    TableDef t{"table1", true, 0, {}};
    auto& s = t.sprites;
    s.push_back(Sprite(250, 64, 64, [](cairo_t* cr, int, double w, double h) {
        StarPath(cr, w / 2, h / 2, 30, 12, 6, 0);
        SetColor(cr, kGold, 0.8);
        cairo_fill(cr);
        cairo_arc(cr, w / 2, h / 2, 18, 0, 2 * M_PI);
        SetColor(cr, kWhite, 0.9);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }));
    s.push_back(Enemy(289, Hex(0x60A0FF), 32, 1, 4, 10, Core::Orb));
    s.push_back(Enemy(294, Hex(0xFF8040), 36, 1, 4, 12, Core::Eye));
    s.push_back(Enemy(303, Hex(0x40E0A0), 40, 2, 4, 14, Core::Quad));
    s.push_back(Enemy(343, Hex(0xFF60A0), 40, 2, 4, 14, Core::Star));
    s.push_back(Enemy(344, Hex(0xFFD040), 48, 2, 1, 16, Core::Arrow));
    s.push_back(Enemy(345, Hex(0xC060FF), 48, 2, 1, 16, Core::Arrow));
    s.push_back(Enemy(346, Hex(0x40D0FF), 44, 3, 4, 15, Core::Ring));
    s.push_back(Enemy(347, Hex(0xFF5050), 44, 1, 4, 15, Core::Star));
    // Winged enemy: a body plus a separate wing the code flaps in 3D.
    s.push_back(Enemy(249, Hex(0xE0E0FF), 64, 0, 1, 22, Core::Ring));
    s.push_back(Sprite(247, 96, 48, [](cairo_t* cr, int, double w, double h) {
        cairo_move_to(cr, 2, h / 2);
        cairo_curve_to(cr, w * 0.3, -4, w * 0.8, 0, w - 2, 6);
        cairo_curve_to(cr, w * 0.7, h * 0.5, w * 0.5, h * 0.8, 2, h / 2);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.9);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.7, 0.8, 1, 0.5);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }));
    // The car: seen from above, headlights forward (down the screen).
    SpriteDef car = Sprite(138, 96, 128, [](cairo_t* cr, int, double w, double h) {
        RoundRect(cr, 10, 6, w - 20, h - 12, 18);
        cairo_pattern_t* p = cairo_pattern_create_linear(10, 0, w - 10, 0);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.35, 0.08, 0.12);
        cairo_pattern_add_color_stop_rgb(p, 0.5, 0.75, 0.2, 0.25);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.35, 0.08, 0.12);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        RoundRect(cr, 20, 40, w - 40, 50, 8);
        SetColor(cr, Hex(0x203048), 0.9);
        cairo_fill(cr);
        for (int sd : {-1, 1}) {
            cairo_rectangle(cr, w / 2 + sd * 40 - 5, 18, 10, 22);
            cairo_rectangle(cr, w / 2 + sd * 40 - 5, 88, 10, 22);
            SetColor(cr, Hex(0x101018));
            cairo_fill(cr);
            cairo_arc(cr, w / 2 + sd * 24, h - 10, 5, 0, 2 * M_PI);
            SetColor(cr, Hex(0xFFF8C0));
            cairo_fill(cr);
        }
    });
    car.circles = {{0, -30, 30}, {0, 0, 32}, {0, 30, 30}};
    s.push_back(car);
    s.push_back(Sprite(139, 128, 96, [](cairo_t* cr, int, double w, double h) {
        for (int sd : {-1, 1}) {
            cairo_move_to(cr, w / 2 + sd * 24, 0);
            cairo_line_to(cr, w / 2 + sd * 24 - 26, h);
            cairo_line_to(cr, w / 2 + sd * 24 + 26, h);
            cairo_close_path(cr);
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
            cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0.8, 0.8);
            cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 0.8, 0);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        }
    }));
    return t;
}

} // namespace

std::vector<TableDef> CommonTables() {
    return {System(), System2(), System3(), Table1()};
}

} // namespace datakit
