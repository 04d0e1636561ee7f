// The sheet builder's element file must point at the pixels it drew: each
// frame's rectangle holds that frame's picture, anchors and circles come
// through, and the text passes the strict reader.
#include "tests/tools/datakit/sprites/spd_check.h"
#include "tools/datakit/sprites/sheet.h"

#include <gtest/gtest.h>

namespace {

// Each frame is a solid colour that encodes its sequence and frame.
datakit::DrawFrame Solid(int seq) {
    return [seq](cairo_t* cr, int frame, double w, double h) {
        cairo_set_source_rgb(cr, seq / 255.0, frame / 255.0, 1.0);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
    };
}

datakit::SpriteDef Def(int seq, int w, int h, int frames, int looper) {
    datakit::SpriteDef s;
    s.seq = seq;
    s.w = w;
    s.h = h;
    s.frames = frames;
    s.looper = looper;
    s.draw = Solid(seq);
    return s;
}

TEST(SheetBuilder, ElementFilePointsAtTheDrawnFrames) {
    datakit::TableDef t{"probe", true, 0, {}};
    t.sprites.push_back(Def(5, 10, 10, 3, 0));
    t.sprites.push_back(Def(9, 300, 5, 1, 0));    // wider than the smallest sheet
    t.sprites.push_back(Def(11, 100, 40, 7, -1)); // frames wrap into rows, plays once
    t.sprites.back().circles = {{0, 0, 12}, {-30, 5, 8}};
    datakit::SpriteDef anchored = Def(40, 30, 20, 2, 1);
    anchored.cx = 0;
    anchored.cy = 10;
    anchored.circles = {{15, 0, 9}};
    t.sprites.push_back(anchored);

    datakit::BuiltTable b = datakit::BuildTable(t);
    ASSERT_EQ(b.bgra.size(), size_t(b.width) * b.height * 4);
    spdcheck::SpriteSet set;
    spdcheck::LoadSpd(set, "probe", b.spd, b.width, b.height);
    for (const auto& e : set.errors)
        ADD_FAILURE() << e;

    for (const datakit::SpriteDef& s : t.sprites) {
        const auto& seq = set.sequences.at(s.seq);
        ASSERT_EQ(int(seq.elements.size()), s.frames) << s.seq;
        EXPECT_EQ(seq.looper, s.looper) << s.seq;
        for (int f = 0; f < s.frames; ++f) {
            const spdcheck::Element& e = set.elements["probe"][seq.elements[f]];
            EXPECT_EQ(e.w, s.w);
            EXPECT_EQ(e.h, s.h);
            EXPECT_DOUBLE_EQ(e.cx, s.cx >= 0 ? s.cx : s.w / 2.0) << s.seq;
            EXPECT_DOUBLE_EQ(e.cy, s.cy >= 0 ? s.cy : s.h / 2.0) << s.seq;
            ASSERT_EQ(e.circles.size(), s.circles.size());
            for (size_t k = 0; k < s.circles.size(); ++k) {
                EXPECT_EQ(e.circles[k].x, s.circles[k].x);
                EXPECT_EQ(e.circles[k].r, s.circles[k].r);
            }
            // Corners and middle of the rectangle carry this frame's colour.
            for (auto [dx, dy] :
                 {std::pair{0, 0}, {s.w - 1, 0}, {0, s.h - 1}, {s.w - 1, s.h - 1}, {s.w / 2, s.h / 2}}) {
                const uint8_t* px = &b.bgra[(size_t(e.top + dy) * b.width + e.left + dx) * 4];
                EXPECT_EQ(px[0], 255) << s.seq << "/" << f;
                EXPECT_EQ(px[1], f) << s.seq << "/" << f;
                EXPECT_EQ(px[2], s.seq) << s.seq << "/" << f;
                EXPECT_EQ(px[3], 255) << s.seq << "/" << f;
            }
        }
    }
}

TEST(SheetBuilder, TablesWithoutAlphaGetTheirBackground) {
    datakit::TableDef t{"opaque", false, 0x102030, {}};
    t.sprites.push_back(Def(1, 8, 8, 1, 0));
    datakit::BuiltTable b = datakit::BuildTable(t);
    // The last pixel lies outside every element.
    const uint8_t* px = &b.bgra[b.bgra.size() - 4];
    EXPECT_EQ(px[0], 0x30);
    EXPECT_EQ(px[1], 0x20);
    EXPECT_EQ(px[2], 0x10);
    EXPECT_EQ(px[3], 255);
}

} // namespace
