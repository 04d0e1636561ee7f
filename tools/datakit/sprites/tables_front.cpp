// Front-end sheets: logo, title pictures and menu, music room, ranking,
// ending and demo panels.
#include "tools/datakit/sprites/art.h"
#include "tools/datakit/sprites/tables.h"

#include <cmath>

namespace datakit {

// Builds a SpriteDef from the given fields and moves the draw callback in. Fields not set here,
// such as the anchor and the circles, keep SpriteDef's own defaults.
SpriteDef Sprite(int seq, int w, int h, DrawFrame draw, int frames, int looper) {
    SpriteDef s;
    s.seq = seq;
    s.w = w;
    s.h = h;
    s.frames = frames;
    s.looper = looper;
    s.draw = std::move(draw);
    return s;
}

// Takes the sprite by value and returns it with its anchor at (0, 0), so it is placed by its
// top-left corner.
SpriteDef TopLeft(SpriteDef s) {
    s.cx = 0;
    s.cy = 0;
    return s;
}

// Replaces any existing circles with a single one of radius r centred on the anchor.
SpriteDef WithCircle(SpriteDef s, int r) {
    s.circles = {{0, 0, r}};
    return s;
}

// Paints one 640x480 picture as two sprites: the left 512x480 sprite gets columns 0 to 511, and
// the right 128x480 sprite is shifted by -512 so it gets columns 512 to 639. For example, a point
// painted at x = 600 lands at x = 88 in the right sprite. paint runs once for each sprite, so it
// must draw the whole 640x480 picture each time. Figures that cross x = 512 are then split cleanly
// between the two.
void AddSceneHalves(TableDef& t, int leftSeq, int rightSeq, std::function<void(cairo_t*)> paint) {
    t.sprites.push_back(
        TopLeft(Sprite(leftSeq, 512, 480, [paint](cairo_t* cr, int, double, double) { paint(cr); })));
    t.sprites.push_back(TopLeft(Sprite(rightSeq, 128, 480, [paint](cairo_t* cr, int, double, double) {
        cairo_translate(cr, -512, 0);
        paint(cr);
    })));
}

// Adds three sprites with consecutive sequence numbers, one for each button state 0, 1 and 2. For
// example, first = 353 gives 353, 354 and 355, so callers must leave three numbers free for each
// button.
void AddButton(TableDef& t, int first, const std::string& label, int w, int h, uint32_t tint) {
    for (int state = 0; state < 3; ++state)
        t.sprites.push_back(
            Sprite(first + state, w, h, [label, state, tint](cairo_t* cr, int, double w, double h) {
                DrawButton(cr, label, state, w, h, Hex(tint));
            }));
}

namespace {

const Rgb kWhite{1, 1, 1};

// The outline width grows with the text: size / 9, so 27-point text gets a 3-pixel dark outline.
// The face is Mincho unless one is given.
void Caption(cairo_t* cr, const std::string& text, double size, double x, double y, Align a, Rgb fill,
             Face face = Face::Mincho) {
    OutlinedText(cr, face, size, text, x, y, a, fill, Hex(0x1A1026), size / 9);
}

// The logo is shown on white without alpha and without blending: every
// element is an opaque white rectangle, so the pieces are laid out not to
// cover each other. The two half rings pivot about the ring's centre (their
// inner edge); the lettering sits on a band that reaches out on both sides.
TableDef Logo() {
    // The second and third fields here are false and white; Demo1 uses the same pair so it can sit
    // on this logo.
    TableDef t{"logo", false, 0xFFFFFF, {}};
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the left half: its centre is at the right edge (x = w = 80) and it sweeps from
        // π/2 through π to 3π/2. Side 1 is the right half: its centre is at x = 0 and it sweeps
        // from -π/2 to π/2. The rings have radii 70, 58 and 46 and mix factors 0, 0.4 and 0.8. The
        // outer ring is 6 wide, so it reaches 73, which still fits inside the 75 half-height.
        SpriteDef half = Sprite(121 + side, 80, 150, [side](cairo_t* cr, int, double w, double h) {
            double cx = side == 0 ? w : 0, cy = h / 2;
            double a0 = side == 0 ? M_PI / 2 : -M_PI / 2;
            for (int ring = 0; ring < 3; ++ring) {
                double r = 70 - ring * 12;
                cairo_arc(cr, cx, cy, r, a0, a0 + M_PI);
                SetColor(cr, Mix(Hex(0x2050C0), Hex(0x80B0FF), ring * 0.4));
                cairo_set_line_width(cr, ring == 0 ? 6 : 2.5);
                cairo_stroke(cr);
            }
            // The half is cut into eight equal slices of π/8, and one dot sits at the middle of
            // each slice on radius 52, between the second and third rings.
            for (int i = 0; i < 8; ++i) {
                double a = a0 + M_PI * (i + 0.5) / 8;
                cairo_arc(cr, cx + 52 * std::cos(a), cy + 52 * std::sin(a), 2.5, 0, 2 * M_PI);
                SetColor(cr, Hex(0x3060D0));
                cairo_fill(cr);
            }
            StarPath(cr, cx, cy, 34, 12, 8, 0);
            SetColor(cr, Hex(0x2050C0));
            cairo_fill(cr);
        });
        // The anchor is the ring centre: (80, 75) for the left half and (0, 75) for the right.
        // Placing both halves at the same point joins them into one ring.
        half.cx = side == 0 ? 80 : 0;
        half.cy = 75;
        t.sprites.push_back(half);
    }
    // "ZELK" starts at x = 40 and the kana end at w - 10 = 470. The two 210-wide underlines cover
    // 20 to 230 and 250 to 460, which leaves a 20-pixel gap in the middle.
    t.sprites.push_back(Sprite(123, 480, 44, [](cairo_t* cr, int, double w, double h) {
        // The middle is under the rings; the words stand either side of them.
        OutlinedText(cr, Face::Gothic, 30, "ZELK", 40, h / 2 + 11, Align::Left, Hex(0x2050C0), Hex(0xFFFFFF),
                     1);
        OutlinedText(cr, Face::Gothic, 24, "ぜるく工房", w - 10, h / 2 + 10, Align::Right, Hex(0x2050C0),
                     Hex(0xFFFFFF), 1);
        cairo_rectangle(cr, 20, h - 4, 210, 2);
        cairo_rectangle(cr, w - 230, h - 4, 210, 2);
        SetColor(cr, Hex(0x80A0E0));
        cairo_fill(cr);
    }));
    return t;
}

TableDef Title1() {
    TableDef t{"title1", true, 0, {}};
    // The heroine stands on the left; the menu and the logo take the right.
    AddSceneHalves(t, 348, 349, [](cairo_t* cr) {
        DrawScene(cr, Scene::Title, 0, 640, 480);
        Glow(cr, 190, 300, 170, Hex(0xFFC0E0), 0.05, 0.35);
        // The glow and the figure are centred at x = 190, and the glow's 170 radius spans 20 to
        // 360, so they fall entirely in the left sprite, 348.
        DrawFigure(cr, Heroine(), 190, 300, 300, 0, 0);
    });
    return t;
}

TableDef Title2() {
    TableDef t{"title2", true, 0, {}};
    t.sprites.push_back(TopLeft(Sprite(351, 610, 300, [](cairo_t* cr, int, double w, double h) {
        DrawCaptionPanel(cr, "", w, h, Hex(0x405080), 10);
        // The four warning lines below sit 44 apart at y = 110, 154, 198 and 242, inside the
        // 300-high panel.
        Caption(cr, "ご注意", 30, w / 2, 50, Align::Center, Hex(0xFFE0A0));
        const char* lines[] = {"このゲームには点滅する画面や", "激しく動く光の表現があります。",
                               "部屋を明るくし、画面から離れて", "休憩をとりながら遊んでください。"};
        for (int i = 0; i < 4; ++i)
            Caption(cr, lines[i], 24, w / 2, 110 + 44 * i, Align::Center, kWhite);
    })));
    t.sprites.push_back(TopLeft(Sprite(352, 184, 26, [](cairo_t* cr, int, double w, double h) {
        Caption(cr, "クリックで進む", 18, w / 2, h - 6, Align::Center, Hex(0xC8E0FF), Face::Gothic);
    })));
    return t;
}

TableDef Title3() {
    TableDef t{"title3", true, 0, {}};
    // Each entry starts three sequence numbers after the one before, because AddButton takes
    // three. The eleven buttons therefore fill 353 to 385, between title2's 352 and title4's 386.
    struct B {
        int seq;
        const char* label;
        uint32_t tint;
    } buttons[] = {
        {353, "ハイスコア", 0x4070C0}, {356, "はじめる", 0xC04060},   {359, "おわる", 0x606070},
        {362, "せってい", 0x40A080},   {365, "全部の演出", 0xA060C0}, {368, "一部の演出", 0x8060C0},
        {371, "最小の演出", 0x6060C0}, {374, "練習モード", 0x40A0C0}, {377, "通常モード", 0xC08040},
        {380, "演出の設定", 0x9050B0}, {383, "音楽室", 0xC06090},
    };
    for (const B& b : buttons)
        AddButton(t, b.seq, b.label, 196, 40, b.tint);
    return t;
}

TableDef Title4() {
    TableDef t{"title4", true, 0, {}};
    t.sprites.push_back(TopLeft(Sprite(350, 236, 24, [](cairo_t* cr, int, double w, double h) {
        Caption(cr, "― 月下に鐘は鳴る ―", 17, w / 2, h - 5, Align::Center, Hex(0xFFE8C0));
    })));
    t.sprites.push_back(Sprite(386, 320, 110, [](cairo_t* cr, int, double w, double h) {
        // The radii are w/2 - 1 and h/2 - 1, so the ellipse stays one pixel inside the 320x110
        // frame.
        EllipseGlow(cr, w / 2, h / 2, w / 2 - 1, h / 2 - 1, Hex(0x8060FF), 0.1, 0.35);
        Caption(cr, "KORVEL", 64, w / 2, h / 2 + 16, Align::Center, Hex(0xF0E8FF), Face::Mincho);
        Caption(cr, "こるゔぇる", 18, w / 2, h - 8, Align::Center, Hex(0xFFC0E0), Face::Gothic);
    }));
    return t;
}

TableDef GirlsRoom() {
    TableDef t{"girlsroom", true, 0, {}};
    // The array is static, so the lambdas below can index it by i without capturing it.
    static const char* tracks[15] = {"窓辺",     "教会へ",     "紅葉乱舞", "秘技",   "一撃離脱",
                                     "戦い",     "花の目覚め", "予兆",     "導き",   "前奏曲",
                                     "回る薔薇", "生き残り",   "秋桜",     "秋の朝", "雨"};
    // The fifteen track panels take sequence numbers 96 to 110. The three buttons then take 111 to
    // 119, and the room takes 120.
    for (int i = 0; i < 15; ++i)
        t.sprites.push_back(TopLeft(Sprite(96 + i, 300, 44, [i](cairo_t* cr, int, double w, double h) {
            DrawCaptionPanel(cr, "", w, h, BulletColor(i), 10);
            char num[16];
            // The "%02d" format numbers the tracks from 00 to 14, following the loop index.
            std::snprintf(num, sizeof num, "%02d", i);
            Caption(cr, num, 22, 14, h - 13, Align::Left, Hex(0xFFE0A0), Face::Gothic);
            // The title is centred at w/2 + 20 = 170, which moves it right to clear the number at
            // the left edge.
            Caption(cr, tracks[i], 24, w / 2 + 20, h - 13, Align::Center, kWhite);
        })));
    AddButton(t, 111, "もどる", 110, 36, 0x806070);
    AddButton(t, 114, "◀ 前の曲", 110, 36, 0x5070A0);
    AddButton(t, 117, "次の曲 ▶", 110, 36, 0x5070A0);
    t.sprites.push_back(TopLeft(Sprite(120, 640, 400, [](cairo_t* cr, int, double w, double h) {
        // A warm room: wall, shelves and a window. The room is drawn over the
        // evening sky and the chosen track's title, so both stay open: the
        // window shows the sky, the plaque at (28, 168) holds the title.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.35, 0.25, 0.3);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.2, 0.12, 0.14);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        cairo_rectangle(cr, 0, 330, w, 70);
        SetColor(cr, Hex(0x4A2C22));
        cairo_fill(cr);
        // There are two shelves, at y = 80 and y = 150. Each holds nine books spaced 27 apart from
        // x = 50, so the last book covers 266 to 286, inside the shelf's 40 to 300. The book
        // heights cycle 44, 40, 36, and each top is lowered by the same amount, so every book
        // rests on the shelf line.
        for (int s = 0; s < 2; ++s) {
            cairo_rectangle(cr, 40, 80 + 70 * s, 260, 10);
            SetColor(cr, Hex(0x8A5A3A));
            cairo_fill(cr);
            for (int b = 0; b < 9; ++b) {
                cairo_rectangle(cr, 50 + b * 27, 80 + 70 * s - 44 + (b % 3) * 4, 20, 44 - (b % 3) * 4);
                SetColor(cr, BulletColor(b + s), 0.75);
                cairo_fill(cr);
            }
        }
        Glow(cr, 480, 150, 160, Hex(0xFFE0A0), 0.1, 0.25);
        // The plaque's frame, then the openings.
        RoundRect(cr, 22, 162, 312, 56, 8);
        SetColor(cr, Hex(0xC8A070));
        cairo_fill(cr);
        // The CLEAR operator makes the filled areas fully transparent. The plaque opening is
        // 300x44, the same size as the track panels 96 to 110, and sits 6 pixels inside its frame.
        // restore puts the previous operator back before the window frame is drawn.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, 28, 168, 300, 44);
        cairo_fill(cr);
        RoundRect(cr, 380, 40, 200, 220, 100);
        cairo_fill(cr);
        cairo_restore(cr);
        // The fill above used up the path, so the window outline is built again before it is
        // stroked. The 8-wide stroke covers 4 pixels on each side of the opening's edge.
        RoundRect(cr, 380, 40, 200, 220, 100);
        SetColor(cr, Hex(0xC8A070));
        cairo_set_line_width(cr, 8);
        cairo_stroke(cr);
    })));
    return t;
}

TableDef Ranking1() {
    TableDef t{"ranking1", true, 0, {}};
    // A large faint bell behind the score rows.
    AddSceneHalves(t, 124, 125, [](cairo_t* cr) {
        DrawScene(cr, Scene::Ranking, 0, 640, 480);
        // The two curves mirror each other about x = 320, which gives a symmetric bell from x =
        // 180 to x = 460.
        cairo_move_to(cr, 180, 400);
        cairo_curve_to(cr, 210, 260, 220, 110, 320, 100);
        cairo_curve_to(cr, 420, 110, 430, 260, 460, 400);
        cairo_close_path(cr);
        SetColor(cr, Hex(0xFFD890), 0.12);
        cairo_fill(cr);
        StarPath(cr, 320, 250, 200, 80, 8, 0);
        SetColor(cr, Hex(0xFFFFFF), 0.05);
        cairo_fill(cr);
    });
    return t;
}

TableDef Ranking2() {
    TableDef t{"ranking2", true, 0, {}};
    t.sprites.push_back(TopLeft(Sprite(126, 384, 56, [](cairo_t* cr, int, double w, double h) {
        Caption(cr, "ハイスコア", 40, w / 2, h - 12, Align::Center, Hex(0xFFE0F0));
    })));
    return t;
}

TableDef Ending1() {
    TableDef t{"ending1", true, 0, {}};
    // Dawn: the heroine and the five she met, on the hill below the church.
    AddSceneHalves(t, 85, 86, [](cairo_t* cr) {
        DrawScene(cr, Scene::Ending, 0, 640, 480);
        // The five figures stand at x = 300, 364, 428, 492 and 556. Odd indices stand 10 higher (y
        // = 382 against 392), so the row is staggered.
        const Character* cast[] = {&Sayuki(), &Saku(), &Sumire(), &Chikage(), &Ayame()};
        for (int i = 0; i < 5; ++i)
            DrawFigure(cr, *cast[i], 300 + i * 64, 392 - (i % 2) * 10, 110, 0, i);
        DrawFigure(cr, Heroine(), 200, 380, 150, 1, 0);
    });
    return t;
}

TableDef Ending2() {
    TableDef t{"ending2", true, 0, {}};
    // The array is static, so each lambda reaches its line through i alone. The seven lines take
    // 88 to 94, between panel 87 and panel 95.
    static const char* lines[] = {"夜が明けていく。",
                                  "鐘の音は、もう怖くない。",
                                  "教会の庭に朝の光。",
                                  "みんな、ありがとう。",
                                  "また会える日まで。",
                                  "あかりは歩き出す。",
                                  "おしまい"};
    t.sprites.push_back(Sprite(87, 360, 60, [](cairo_t* cr, int, double w, double h) {
        DrawCaptionPanel(cr, "長い夜が終わった。", w, h, Hex(0x5080C0), 26);
    }));
    for (int i = 0; i < 7; ++i)
        t.sprites.push_back(Sprite(88 + i, 320, 56, [i](cairo_t* cr, int, double w, double h) {
            DrawCaptionPanel(cr, lines[i], w, h, Hex(0x806090), 24);
        }));
    // Drawn a quarter turn anticlockwise: the panel stands upright and its
    // text reads top to bottom, so here it runs right to left, each glyph
    // turned a quarter clockwise.
    t.sprites.push_back(Sprite(95, 300, 60, [](cairo_t* cr, int, double w, double h) {
        DrawCaptionPanel(cr, "", w, h, Hex(0x405070), 10);
        // The string is split into whole UTF-8 characters, so each glyph can be rotated on its
        // own.
        std::vector<std::string> glyphs = Utf8Chars("夜明けの物語");
        const double pitch = 40, size = 32;
        // This centres the run. For six glyphs with pitch 40 on w = 300, x0 = 150 + 100 = 250, so
        // the glyphs stand at 250, 210, 170, 130, 90 and 50.
        double x0 = w / 2 + pitch * (glyphs.size() - 1) / 2.0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            cairo_save(cr);
            cairo_translate(cr, x0 - pitch * i, h / 2);
            cairo_rotate(cr, M_PI / 2);
            OutlinedText(cr, Face::Mincho, size, glyphs[i], 0, size * 0.36, Align::Center, kWhite,
                         Hex(0x1A1026), 2);
            cairo_restore(cr);
        }
    }));
    return t;
}

TableDef Demo1() {
    // Shown under the logo on its white background; the text keeps to the
    // lower part, below the rings.
    TableDef t{"demo1", false, 0xFFFFFF, {}};
    t.sprites.push_back(Sprite(69, 440, 56, [](cairo_t* cr, int, double w, double h) {
        OutlinedText(cr, Face::Gothic, 24, "PRESENTS", w / 2, h - 8, Align::Center, Hex(0x2050C0),
                     Hex(0xFFFFFF), 1);
    }));
    return t;
}

TableDef Demo2a() {
    TableDef t{"demo2a", false, 0x000000, {}};
    // The night of the game: the six shapes the heroine will meet, in the sky.
    AddSceneHalves(t, 76, 77, [](cairo_t* cr) {
        DrawScene(cr, Scene::Demo, 0, 640, 480);
        const Character* cast[] = {&Sayuki(), &Saku(), &Sumire(), &Chikage(), &Ayame(), &Stranger()};
        for (int i = 0; i < 6; ++i) {
            // The figures stand at x = 80 to 560, 96 apart, with y = 150 + 40·sin(1.3·i). The ones
            // near x = 512 cross into the right half, which works because both halves paint the
            // whole picture.
            double x = 80 + i * 96, y = 150 + 40 * std::sin(i * 1.3);
            Glow(cr, x, y, 50, cast[i]->accent, 0.05, 0.45);
            DrawFigure(cr, *cast[i], x, y, 110, 1, i);
        }
    });
    t.sprites.push_back(TopLeft(Sprite(84, 640, 480, [](cairo_t* cr, int, double w, double h) {
        DrawScene(cr, Scene::DemoPanel, 1, w, h);
        DrawFigure(cr, Heroine(), w * 0.5, h * 0.55, 300, 1, 0);
        Caption(cr, "鐘の鳴る夜に", 44, w / 2, h - 40, Align::Center, kWhite);
    })));
    return t;
}

TableDef Demo2b() {
    TableDef t{"demo2b", false, 0x000000, {}};
    // Each lambda captures its own Character pointer in c, not the local array, which ends when
    // this function returns. The six panels take 78 to 83, between Demo2a's 77 and 84.
    const Character* cast[] = {&Sayuki(), &Saku(), &Sumire(), &Chikage(), &Ayame(), &Stranger()};
    for (int i = 0; i < 6; ++i)
        // Placed by their top-left corner down to (311, 399): 300 x 76 stays on screen.
        t.sprites.push_back(
            TopLeft(Sprite(78 + i, 300, 76, [i, c = cast[i]](cairo_t* cr, int, double w, double h) {
                DrawScene(cr, Scene::DemoPanel, i, w, h);
                DrawPortrait(cr, *c, i % 3, w, h, false);
            })));
    return t;
}

} // namespace

// Every front-end sheet is built fresh on each call, in a fixed order.
std::vector<TableDef> FrontEndTables() {
    return {Logo(),     Title1(),  Title2(),  Title3(), Title4(), GirlsRoom(), Ranking1(),
            Ranking2(), Ending1(), Ending2(), Demo1(),  Demo2a(), Demo2b()};
}

// The four table builders are iterated as function pointers, so they must all share one signature.
// Their sheets are appended in this order: common, front end, stage, boss. Each call returns a
// temporary vector, so its tables are moved out of it.
std::vector<TableDef> AllTables() {
    std::vector<TableDef> all;
    for (auto part : {CommonTables, FrontEndTables, StageTables, BossTables})
        for (auto& t : part())
            all.push_back(std::move(t));
    return all;
}

} // namespace datakit
