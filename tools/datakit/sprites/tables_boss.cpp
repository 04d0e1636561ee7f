// One sheet per boss: body and poses, dialogue portraits, attack titles and
// plates, and the projectiles only that boss fires.
#include "tools/datakit/sprites/art.h"
#include "tools/datakit/sprites/tables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace datakit {

SpriteDef TitleLetters(int seq, const std::string& title, size_t letters, Rgb tint) {
    std::vector<std::string> glyphs = Utf8Chars(title);
    if (glyphs.size() != letters) {
        // The title layout places exactly this many letters.
        std::fprintf(stderr, "datakit: title %d has %zu letters, its layout %zu\n", seq, glyphs.size(),
                     letters);
        std::exit(1);
    }
    // 32 px letters drawn from 64 px pictures: titles are shown up to about
    // three times their size.
    SpriteDef s = Sprite(
        seq, 64, 64,
        [glyphs, tint](cairo_t* cr, int f, double w, double h) {
            DrawTitleLetter(cr, glyphs[f], w, h, tint);
        },
        static_cast<int>(letters), 0);
    s.scale = 0.5;
    return s;
}

SpriteDef BossBody(int seq, const Character& c, int w, int h, int pose, int frames, bool collidable) {
    SpriteDef s = Sprite(
        seq, w, h,
        [&c, pose](cairo_t* cr, int f, double w, double h) {
            Glow(cr, w / 2, h / 2, std::min(w, h) / 2, c.accent, 0.05, 0.35);
            DrawFigure(cr, c, w / 2, h / 2, h - 4, pose, f);
        },
        frames, 0);
    if (collidable) {
        int r = w / 4;
        s.circles = {{0, -h / 4, r * 3 / 4}, {0, 0, r}, {0, h / 4, r}};
    }
    return s;
}

namespace {

SpriteDef Plate(int seq, Rgb tint) {
    // Frames the letter layout, which spreads about +-70 by +-35 around the title's point.
    return Sprite(seq, 224, 112, [tint](cairo_t* cr, int, double w, double h) {
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_scale(cr, w / 2 - 2, h / 2 - 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_pattern_t* p = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, w / 2);
        cairo_pattern_add_color_stop_rgba(p, 0, tint.r, tint.g, tint.b, 0.55);
        cairo_pattern_add_color_stop_rgba(p, 1, tint.r, tint.g, tint.b, 0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_rectangle(cr, 24, h - 14, w - 48, 1.5);
        SetColor(cr, Mix(tint, {1, 1, 1}, 0.5), 0.8);
        cairo_fill(cr);
    });
}

void Portraits(TableDef& t, const Character& c, std::initializer_list<int> seqs) {
    int i = 0;
    for (int seq : seqs) {
        int expression = i++ % 5;
        t.sprites.push_back(
            TopLeft(Sprite(seq, 256, 144, [&c, expression](cairo_t* cr, int, double w, double h) {
                DrawPortrait(cr, c, expression, w, h, true);
            })));
    }
}

// A long projectile along +x with circles down its length.
SpriteDef Long(int seq, int w, int h, Rgb c, int frames, bool circles, double cx = -1) {
    SpriteDef s = Sprite(
        seq, w, h,
        [c](cairo_t* cr, int f, double w, double h) {
            double pulse = 0.85 + 0.15 * std::sin(f * M_PI / 2);
            RoundRect(cr, 1, h * (0.5 - 0.45 * pulse), w - 2, h * 0.9 * pulse, h * 0.45 * pulse);
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
            cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, 0);
            cairo_pattern_add_color_stop_rgba(p, 0.28, c.r, c.g, c.b, 0.9);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 1);
            cairo_pattern_add_color_stop_rgba(p, 0.72, c.r, c.g, c.b, 0.9);
            cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        },
        frames, 0);
    s.cx = cx;
    if (cx >= 0) s.cy = h / 2.0;
    if (circles) {
        int r = std::max(2, h / 2 - 2);
        int n = std::min(38, std::max(1, w / (2 * r)));
        double x0 = (cx >= 0 ? -cx : -w / 2.0) + r;
        double step = n > 1 ? (w - 2.0 * r) / (n - 1) : 0;
        for (int i = 0; i < n; ++i)
            s.circles.push_back({int(std::lround(x0 + i * step)), 0, r});
    }
    return s;
}

TableDef BossSayuki() {
    TableDef t{"boss-sayuki", true, 0, {}};
    auto& s = t.sprites;
    const Character& c = Sayuki();
    Portraits(t, c, {57, 58, 59, 60, 61});
    s.push_back(BossBody(62, c, 64, 96, 0, 4, true));
    s.push_back(BossBody(65, c, 64, 96, 1, 1, false));
    s.push_back(Plate(64, c.accent));
    s.push_back(TitleLetters(67, "小雪舞う白銀の月夜", 9, c.eye));
    s.push_back(TitleLetters(68, "雪華・六花の結晶", 8, c.eye));
    SpriteDef flake = Sprite(
        66, 16, 16,
        [](cairo_t* cr, int f, double w, double h) {
            DrawBullet(cr, BulletShape::Star, Hex(0xA0E0FF), w, h, f);
        },
        6, 0);
    flake.circles = {{0, 0, 4}};
    s.push_back(flake);
    return t;
}

TableDef BossSaku() {
    TableDef t{"boss-saku", true, 0, {}};
    auto& s = t.sprites;
    const Character& c = Saku();
    Portraits(t, c, {16, 17});
    s.push_back(BossBody(19, c, 64, 96, 0, 4, true));
    s.push_back(BossBody(21, c, 64, 96, 2, 1, false));
    s.push_back(Plate(20, c.accent));
    s.push_back(TitleLetters(27, "桜花・乱れ咲", 6, c.accent));
    s.push_back(TitleLetters(28, "咲夜・花吹雪", 6, c.accent));
    s.push_back(TitleLetters(29, "春嵐・千本桜", 6, c.accent));
    s.push_back(TitleLetters(30, "終の桜・咲耶", 6, c.accent));
    // Beams and the pillar: the centre sits at the fixed end; the code builds the circles.
    s.push_back(Long(22, 512, 32, c.accent, 4, false, 0));
    s.push_back(Long(23, 480, 48, Hex(0xFFD0E0), 4, false, 0));
    s.push_back(Long(24, 256, 24, c.accent, 4, false, 0));
    s.push_back(Long(25, 220, 16, Hex(0xFF80B0), 4, true));
    SpriteDef petal = Sprite(269, 20, 14, [](cairo_t* cr, int, double w, double h) {
        DrawBullet(cr, BulletShape::Rice, Hex(0xFF70A8), w, h, 0);
    });
    petal.circles = {{-3, 0, 4}, {3, 0, 4}};
    s.push_back(petal);
    return t;
}

TableDef BossSumire() {
    TableDef t{"boss-sumire", true, 0, {}};
    auto& s = t.sprites;
    const Character& c = Sumire();
    Portraits(t, c, {0, 1, 2, 132, 133, 134, 135, 136, 137});
    s.push_back(BossBody(3, c, 64, 96, 0, 4, true));
    s.push_back(BossBody(4, c, 64, 96, 3, 4, true));
    s.push_back(BossBody(6, c, 64, 96, 1, 1, false));
    s.push_back(Plate(51, c.accent));
    s.push_back(TitleLetters(14, "菫花・夜想", 5, c.accent));
    s.push_back(TitleLetters(15, "紫電一閃・菫", 6, c.accent));
    // Falling block: long along x, drawn turned; its glow has as many frames.
    // Turned upright, so its length stays under the 110-140 px between rows.
    s.push_back(Long(8, 104, 28, Hex(0x9070E0), 2, true));
    s.push_back(Sprite(
        10, 104, 28,
        [](cairo_t* cr, int f, double w, double h) {
            EllipseGlow(cr, w / 2, h / 2, w / 2 - 1, h / 2 - 1, Hex(0xC0A0FF), 0.2, 0.5 + 0.2 * f);
        },
        2, 0));
    s.push_back(Long(11, 96, 16, Hex(0xB090FF), 1, true));
    s.push_back(Long(12, 96, 16, Hex(0x7050D0), 1, true));
    return t;
}

TableDef BossChikage() {
    TableDef t{"boss-chikage", true, 0, {}};
    auto& s = t.sprites;
    const Character& c = Chikage();
    Portraits(t, c, {47, 48, 49});
    s.push_back(BossBody(50, c, 64, 96, 0, 4, true));
    s.push_back(BossBody(52, c, 64, 96, 1, 1, false));
    s.push_back(TitleLetters(53, "千の影・新月陣", 7, c.eye));
    s.push_back(TitleLetters(54, "影縫いの針", 5, c.eye));
    s.push_back(TitleLetters(55, "月影の十字", 5, c.eye));
    s.push_back(TitleLetters(56, "千影流奥義・月下の影踏み", 12, c.eye));
    s.push_back(Sprite(
        252, 32, 32,
        [](cairo_t* cr, int f, double w, double h) {
            DrawBullet(cr, BulletShape::Diamond, Hex(0xFFE070), w, h, f);
        },
        4, 0));
    SpriteDef arm = Sprite(272, 24, 12, [](cairo_t* cr, int, double w, double h) {
        DrawBullet(cr, BulletShape::Kunai, Hex(0xFFD040), w, h, 0);
    });
    arm.circles = {{-4, 0, 4}, {4, 0, 4}};
    s.push_back(arm);
    s.push_back(Long(273, 264, 24, Hex(0xFFE890), 1, false));
    return t;
}

TableDef BossAyame() {
    TableDef t{"boss-ayame", true, 0, {}};
    auto& s = t.sprites;
    const Character& c = Ayame();
    Portraits(t, c, {31, 32, 33});
    s.push_back(BossBody(34, c, 64, 96, 0, 4, true));
    s.push_back(Plate(35, c.accent));
    s.push_back(TitleLetters(38, "菖蒲・水鏡陣", 6, c.accent));
    s.push_back(TitleLetters(39, "紫の迷い路", 5, c.accent));
    s.push_back(TitleLetters(40, "花菖蒲舞", 4, c.accent));
    s.push_back(TitleLetters(41, "菖蒲咲く夜の水辺にて舞", 11, c.accent));
    s.push_back(TitleLetters(44, "水面の月", 4, c.accent));
    s.push_back(TitleLetters(45, "紫紺の夢", 4, c.accent));
    // Form-4 body: large, circles from this file; its size also sizes the shadow.
    SpriteDef big = Sprite(
        150, 256, 256,
        [&c](cairo_t* cr, int f, double w, double h) {
            Glow(cr, w / 2, h / 2, w / 2, c.accent, 0.1, 0.5);
            cairo_save(cr);
            cairo_translate(cr, w / 2, h / 2);
            for (int i = 0; i < 6; ++i) { // iris petals around the figure
                cairo_save(cr);
                cairo_rotate(cr, i * M_PI / 3 + f * 0.05);
                cairo_move_to(cr, 0, 0);
                cairo_curve_to(cr, 40, -30, 100, -20, 118, 0);
                cairo_curve_to(cr, 100, 20, 40, 30, 0, 0);
                SetColor(cr, Mix(c.accent, {1, 1, 1}, (i % 2) * 0.3), 0.55);
                cairo_fill(cr);
                cairo_restore(cr);
            }
            cairo_restore(cr);
            DrawFigure(cr, c, w / 2, h / 2, 150, 1, f);
        },
        4, 0);
    big.circles = {{0, -40, 22}, {0, 0, 30}, {0, 40, 28}, {-60, 0, 18}, {60, 0, 18}};
    s.push_back(big);
    // Falling column: tall, circles down its height.
    SpriteDef column = Sprite(
        151, 48, 256,
        [](cairo_t* cr, int f, double w, double h) {
            double pulse = 0.85 + 0.15 * std::sin(f * M_PI / 2);
            RoundRect(cr, w * (0.5 - 0.45 * pulse), 1, w * 0.9 * pulse, h - 2, w * 0.45 * pulse);
            cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
            cairo_pattern_add_color_stop_rgba(p, 0, 0.5, 0.37, 1, 0);
            cairo_pattern_add_color_stop_rgba(p, 0.28, 0.5, 0.37, 1, 0.9);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 1);
            cairo_pattern_add_color_stop_rgba(p, 0.72, 0.5, 0.37, 1, 0.9);
            cairo_pattern_add_color_stop_rgba(p, 1, 0.5, 0.37, 1, 0);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        },
        4, 0);
    for (int y = -105; y <= 105; y += 30)
        column.circles.push_back({0, y, 20});
    s.push_back(column);
    SpriteDef b = Sprite(292, 20, 12, [](cairo_t* cr, int, double w, double h) {
        DrawBullet(cr, BulletShape::Rice, Hex(0xA080FF), w, h, 0);
    });
    b.circles = {{-3, 0, 4}, {3, 0, 4}};
    s.push_back(b);
    return t;
}

} // namespace

std::vector<TableDef> BossTables() {
    return {BossSayuki(), BossSaku(), BossSumire(), BossChikage(), BossAyame()};
}

} // namespace datakit
