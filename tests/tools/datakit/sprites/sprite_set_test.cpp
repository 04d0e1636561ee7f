// Checks the generated picture set as the game will meet it: every element
// file parses without a single complaint, every sequence the game draws is
// defined exactly once and resolves in the tables loaded at that moment, the
// loop rules hold, titles have one frame per letter and everything that
// collides carries hit circles that fit its picture.
#include "tests/tools/datakit/sprites/spd_check.h"
#include "game/framework/sprite_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using spdcheck::Element;
using spdcheck::LoadSpd;
using spdcheck::Sequence;
using spdcheck::SpriteSet;

const std::string kData = KORVEL_DATA_DIR;

const std::vector<std::string> kTables = {
    "system",      "system2",   "system3",     "table1",       "logo",      "title1",   "title2",
    "title3",      "title4",    "girlsroom",   "ranking1",     "ranking2",  "ending1",  "ending2",
    "demo1",       "demo2a",    "demo2b",      "stage1",       "stage2",    "stage2-2", "stage3",
    "boss-sayuki", "boss-saku", "boss-sumire", "boss-chikage", "boss-ayame"};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// --- archive -----------------------------------------------------------------

struct QimEntry {
    uint32_t w = 0, h = 0, format = 0;
    std::vector<uint8_t> data;
};

uint32_t U32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

std::map<std::string, QimEntry> ReadQim(const std::string& path) {
    std::map<std::string, QimEntry> out;
    std::vector<uint8_t> f = ReadFile(path);
    if (f.size() < 8 || std::memcmp(f.data(), "QIM", 4) != 0) return out;
    size_t pos = 8;
    while (pos + 32 <= f.size()) {
        const uint8_t* h = &f[pos];
        std::string name(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 16));
        QimEntry e{U32(h + 16), U32(h + 20), U32(h + 24), {}};
        uint32_t size = U32(h + 28);
        pos += 32;
        if (pos + size > f.size()) break;
        e.data.assign(f.begin() + pos, f.begin() + pos + size);
        pos += size;
        out.emplace(name, std::move(e));
    }
    return out;
}

// Returns the decoded byte count the stream yields before running dry.
size_t LzssDecodedSize(const std::vector<uint8_t>& in, size_t want, std::vector<uint8_t>* out) {
    std::vector<uint8_t> ring(4096, 0);
    unsigned r = 4080;
    size_t pos = 0, n = 0;
    if (out) out->clear();
    while (n < want && pos < in.size()) {
        uint8_t flags = in[pos++];
        for (int bit = 0; bit < 8 && n < want; ++bit) {
            if (flags & (1 << bit)) {
                if (pos >= in.size()) return n;
                uint8_t c = in[pos++];
                ring[r] = c;
                r = (r + 1) & 4095;
                ++n;
                if (out) out->push_back(c);
            } else {
                if (pos + 2 > in.size()) return n;
                unsigned p = in[pos] | ((in[pos + 1] & 0xF0) << 4), len = (in[pos + 1] & 15) + 3;
                pos += 2;
                for (unsigned k = 0; k < len && n < want; ++k) {
                    uint8_t c = ring[(p + k) & 4095];
                    ring[r] = c;
                    r = (r + 1) & 4095;
                    ++n;
                    if (out) out->push_back(c);
                }
            }
        }
    }
    return n;
}

class SpriteSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        archive = new std::map<std::string, QimEntry>(ReadQim(kData + "/sprite.qim"));
        set = new SpriteSet;
        for (const std::string& t : kTables) {
            auto it = archive->find(t);
            int w = it == archive->end() ? 0 : int(it->second.w),
                h = it == archive->end() ? 0 : int(it->second.h);
            std::vector<uint8_t> text = ReadFile(kData + "/" + t + ".spd");
            if (text.empty()) set->errors.push_back(t + ".spd missing or empty");
            LoadSpd(*set, t, std::string(text.begin(), text.end()), w, h);
        }
    }
    static void TearDownTestSuite() {
        delete archive;
        delete set;
    }

    static const Sequence* Seq(int id) {
        auto it = set->sequences.find(id);
        return it == set->sequences.end() ? nullptr : &it->second;
    }
    static const Element& Frame(const Sequence& s, int i) { return set->elements[s.table][s.elements[i]]; }

    static std::map<std::string, QimEntry>* archive;
    static SpriteSet* set;
};

std::map<std::string, QimEntry>* SpriteSetTest::archive = nullptr;
SpriteSet* SpriteSetTest::set = nullptr;

std::vector<int> Range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i)
        v.push_back(i);
    return v;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST_F(SpriteSetTest, ArchiveHoldsEveryTableAndDecodes) {
    for (const std::string& t : kTables) {
        auto it = archive->find(t);
        ASSERT_NE(it, archive->end()) << t;
        const QimEntry& e = it->second;
        EXPECT_EQ(e.format, 5u) << t << ": BGRA8, compressed";
        EXPECT_TRUE(e.w > 0 && (e.w & (e.w - 1)) == 0 && (e.h & (e.h - 1)) == 0)
            << t << ": power-of-two sheet";
        size_t want = size_t(e.w) * e.h * 4;
        EXPECT_EQ(LzssDecodedSize(e.data, want, nullptr), want) << t;
    }
}

TEST_F(SpriteSetTest, TablesWithoutAlphaAreOpaque) {
    for (const char* t : {"logo", "demo1", "demo2a", "demo2b"}) {
        auto it = archive->find(t);
        ASSERT_NE(it, archive->end());
        std::vector<uint8_t> px;
        LzssDecodedSize(it->second.data, size_t(it->second.w) * it->second.h * 4, &px);
        for (size_t i = 3; i < px.size(); i += 4)
            ASSERT_EQ(px[i], 255) << t << " pixel " << i / 4;
    }
}

// A drawing that went astray (off its cell, or nothing at all) leaves an
// element with no picture in it.
TEST_F(SpriteSetTest, EveryElementShowsSomething) {
    const std::set<std::string> opaque = {"logo", "demo1", "demo2a", "demo2b"};
    for (const auto& [table, els] : set->elements) {
        const QimEntry& img = archive->at(table);
        std::vector<uint8_t> px;
        LzssDecodedSize(img.data, size_t(img.w) * img.h * 4, &px);
        ASSERT_EQ(px.size(), size_t(img.w) * img.h * 4);
        for (size_t id = 0; id < els.size(); ++id) {
            const Element& e = els[id];
            if (!e.valid) continue;
            // Visible pixels; on a sheet without alpha, pixels that differ
            // from the cell's corner (the sheet's background shows there).
            const bool opaqueSheet = opaque.count(table) > 0;
            const uint8_t* corner = &px[(size_t(e.top) * img.w + e.left) * 4];
            int shown = 0;
            for (int y = e.top; y < e.top + e.h; ++y)
                for (int x = e.left; x < e.left + e.w; ++x) {
                    const uint8_t* p = &px[(size_t(y) * img.w + x) * 4];
                    int d =
                        std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]);
                    if (opaqueSheet ? d > 48 : p[3] > 16) ++shown;
                }
            EXPECT_GE(shown * 50, e.w * e.h) << table << ": element " << id << " is (nearly) empty";
        }
    }
}

TEST_F(SpriteSetTest, ElementFilesLoadWithoutAnError) {
    for (const std::string& e : set->errors)
        ADD_FAILURE() << e;
}

// The same files through the game's own reader: not one error line, and every
// element it defines lies inside its image.
TEST_F(SpriteSetTest, GameReaderLoadsEveryElementFileWithoutAnError) {
    std::vector<CSpriteSequence> sequences(kMaxSpriteSequenceId + 1);
    for (size_t table = 0; table < kTables.size(); ++table) {
        const std::string& name = kTables[table];
        auto it = archive->find(name);
        ASSERT_NE(it, archive->end()) << name;
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadSpdTextLines(kData + "/" + name + ".spd", lines)) << name;
        CSpriteDefSource source{"data\\" + name + ".spd", int(table), int(it->second.w), int(it->second.h)};
        std::vector<CSpriteElement> elements;
        std::vector<std::string> complaints;
        ReadSpriteDefinition(lines, source, elements, sequences,
                             [&](const std::string& text) { complaints.push_back(text); });
        EXPECT_TRUE(complaints.empty()) << name << ": " << complaints.size() << " error lines";
        int defined = 0;
        for (const CSpriteElement& e : elements)
            defined += e.bValid;
        EXPECT_GT(defined, 0) << name;
    }
    for (const auto& [id, seq] : set->sequences)
        EXPECT_TRUE(sequences[id].bValid) << "sequence " << id;
}

TEST_F(SpriteSetTest, ElementsDoNotOverlap) {
    for (const auto& [table, els] : set->elements) {
        for (size_t i = 0; i < els.size(); ++i)
            for (size_t j = i + 1; j < els.size(); ++j) {
                const Element &a = els[i], &b = els[j];
                if (!a.valid || !b.valid) continue;
                bool apart = a.left + a.w <= b.left || b.left + b.w <= a.left || a.top + a.h <= b.top ||
                             b.top + b.h <= a.top;
                EXPECT_TRUE(apart) << table << ": elements " << i << " and " << j << " overlap";
            }
    }
}

TEST_F(SpriteSetTest, EverySequenceTheGameDrawsIsDefined) {
    std::vector<int> ids = Join({Range(0, 4),
                                 {6, 7, 8},
                                 Range(10, 12),
                                 Range(14, 17),
                                 Range(19, 25),
                                 Range(27, 45),
                                 Range(47, 62),
                                 Range(64, 130),
                                 Range(132, 139),
                                 Range(141, 158),
                                 Range(161, 183),
                                 Range(185, 199),
                                 {201},
                                 Range(203, 247),
                                 {249, 250, 252},
                                 Range(253, 275),
                                 Range(277, 320),
                                 Range(328, 340),
                                 Range(342, 386)});
    for (int id : ids)
        EXPECT_NE(Seq(id), nullptr) << "sequence " << id;
}

TEST_F(SpriteSetTest, OnlyTheEffectSequencesEnd) {
    const std::set<int> oneShot = {231, 236, 290};
    for (const auto& [id, s] : set->sequences) {
        EXPECT_FALSE(s.elements.empty()) << id;
        if (oneShot.count(id))
            EXPECT_EQ(s.looper, -1) << "sequence " << id << " must end";
        else
            EXPECT_GE(s.looper, 0) << "sequence " << id << " must loop";
    }
}

TEST_F(SpriteSetTest, TitlesHaveOneFramePerLetter) {
    const std::map<int, int> letters = {{14, 5}, {15, 6}, {27, 6},  {28, 6},  {29, 6}, {30, 6}, {38, 6},
                                        {39, 5}, {40, 4}, {41, 11}, {42, 5},  {43, 2}, {44, 4}, {45, 4},
                                        {53, 7}, {54, 5}, {55, 5},  {56, 12}, {67, 9}, {68, 8}};
    for (auto [id, n] : letters) {
        const Sequence* s = Seq(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(int(s->elements.size()), n) << "title " << id;
    }
    for (int id : {10})
        EXPECT_EQ(Seq(id)->elements.size(), Seq(8)->elements.size()) << "glow matches the block";
    for (int id : Range(328, 334))
        EXPECT_EQ(Seq(id)->elements.size(), 18u) << id;
    for (int id : Range(335, 340))
        EXPECT_EQ(Seq(id)->elements.size(), 36u) << id;
}

TEST_F(SpriteSetTest, CollidingSpritesHaveCirclesThatFitTheirPicture) {
    std::vector<int> collide =
        Join({{3, 8, 11, 12, 19, 25, 34, 50, 62, 66, 138, 146, 148, 150, 151, 161, 180, 186},
              Range(244, 246),
              {249},
              Range(253, 268),
              {269, 270, 271, 272, 275},
              Range(277, 289),
              Range(291, 320),
              Range(343, 347)});
    for (int id : collide) {
        const Sequence* s = Seq(id);
        ASSERT_NE(s, nullptr) << id;
        for (size_t f = 0; f < s->elements.size(); ++f) {
            const Element& e = Frame(*s, int(f));
            EXPECT_FALSE(e.circles.empty()) << "sequence " << id << " frame " << f;
            for (const auto& c : e.circles) {
                // Inside the picture.
                EXPECT_GE(c.x - c.r, -e.cx - 2) << id;
                EXPECT_LE(c.x + c.r, e.w - e.cx + 2) << id;
                EXPECT_GE(c.y - c.r, -e.cy - 2) << id;
                EXPECT_LE(c.y + c.r, e.h - e.cy + 2) << id;
            }
            // And not pin-pricks on a big picture (the heroine's small hitbox
            // is the genre's rule).
            double area = 0;
            for (const auto& c : e.circles)
                area += 3.14159 * c.r * c.r;
            if (id != 161) {
                EXPECT_GE(area, 0.08 * e.w * e.h) << "sequence " << id << " circles too small";
            }
        }
    }
    // The invisible pen of the spiral uses sequence 0's circles: it must have none.
    EXPECT_TRUE(Frame(*Seq(0), 0).circles.empty());
}

TEST_F(SpriteSetTest, SizesAndAnchorsFollowTheirPlacement) {
    struct Case {
        int id, w, h;  // 0 = any
        double cx, cy; // -1 = any
    } cases[] = {
        {155, 120, 480, 0, 0}, {187, 2, 480, 0, 0},   {175, 20, 100, 0, 0},   {176, 20, 100, 0, 0},
        {177, 20, 100, 0, 0},  {178, 20, 100, 0, 0},  {179, 20, 100, 0, 0},   {146, 128, 128, 64, 64},
        {127, 512, 0, -1, -1}, {128, 512, 0, -1, -1}, {348, 512, 480, 0, 0},  {349, 128, 480, 0, 0},
        {124, 512, 480, 0, 0}, {125, 128, 480, 0, 0}, {85, 512, 480, 0, 0},   {86, 128, 480, 0, 0},
        {76, 512, 480, 0, 0},  {77, 128, 480, 0, 0},  {181, 0, 0, 0, -1},     {22, 0, 0, 0, -1},
        {23, 480, 0, 0, -1},   {24, 0, 0, 0, -1},     {273, 264, 24, -1, -1}, {244, 40, 40, -1, -1},
        {245, 28, 28, -1, -1}, {246, 20, 20, -1, -1}, {171, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        const Sequence* s = Seq(c.id);
        ASSERT_NE(s, nullptr) << c.id;
        const Element& e = Frame(*s, 0);
        if (c.w) {
            EXPECT_EQ(e.w, c.w) << c.id;
        }
        if (c.h) {
            EXPECT_EQ(e.h, c.h) << c.id;
        }
        if (c.cx >= 0) {
            EXPECT_DOUBLE_EQ(e.cx, c.cx) << c.id;
        }
        if (c.cy >= 0) {
            EXPECT_DOUBLE_EQ(e.cy, c.cy) << c.id;
        }
    }
    // Beams and the pillar turn about their fixed end, halfway down their height.
    for (int id : {22, 23, 24})
        EXPECT_DOUBLE_EQ(Frame(*Seq(id), 0).cy, Frame(*Seq(id), 0).h / 2.0) << id;
    // The pause plate carries a 21-character (420 px) message; title buttons sparkle.
    EXPECT_GE(Frame(*Seq(224), 0).w, 440);
    for (int id : Range(353, 385)) {
        EXPECT_GE(Frame(*Seq(id), 0).w, 40) << id;
        EXPECT_GE(Frame(*Seq(id), 0).h, 20) << id;
    }
    // Portraits: 256 x 144 bands placed by their top-left corner.
    for (int id : Join({Range(0, 2),
                        {16, 17},
                        Range(31, 33),
                        Range(47, 49),
                        Range(57, 61),
                        Range(132, 137),
                        {147},
                        Range(225, 227),
                        Range(232, 235)})) {
        const Element& e = Frame(*Seq(id), 0);
        EXPECT_EQ(e.w, 256) << id;
        EXPECT_EQ(e.h, 144) << id;
        EXPECT_EQ(e.cx, 0) << id;
        EXPECT_EQ(e.cy, 0) << id;
    }
    // Title letters sit about 27 px apart in their layout.
    for (int id : Join({{14, 15}, Range(27, 30), Range(38, 45), Range(53, 56), {67, 68}})) {
        const Element& e = Frame(*Seq(id), 0);
        EXPECT_EQ(e.w, 32) << id;
        EXPECT_EQ(e.h, 32) << id;
        EXPECT_DOUBLE_EQ(e.cx, 16) << id;
    }
    const Element& tint = Frame(*Seq(230), 0);
    EXPECT_GE(tint.w, 408);
    EXPECT_GE(tint.h, 488);
    EXPECT_EQ(tint.cx, 0);
}

// The pause screen draws its plate by the plate's drawing centre and the
// message by its top-left corner, in the half away from the circle. The
// message is 21 full-width characters of the 20 px game font.
TEST_F(SpriteSetTest, PauseMessageLiesOnItsPlate) {
    struct Placement {
        int plateX, plateY, textX, textY;
    };
    const Placement placements[] = {{320, 304, 110, 336}, {320, 148, 110, 180}};
    constexpr int kFontSize = 20, kChars = 21;
    const Sequence* s = Seq(224);
    ASSERT_NE(s, nullptr);
    const Element& e = Frame(*s, 0);
    for (const Placement& p : placements) {
        const double left = p.plateX - e.cx * e.sx, top = p.plateY - e.cy * e.sy;
        const double right = left + e.w * e.sx, bottom = top + e.h * e.sy;
        EXPECT_LE(left, p.textX) << p.plateY;
        EXPECT_GE(right, p.textX + kChars * kFontSize) << p.plateY;
        EXPECT_LE(top, p.textY) << p.plateY;
        EXPECT_GE(bottom, p.textY + kFontSize) << p.plateY;
        // The plate stays in its half of the screen, clear of the circle's.
        if (p.plateY > 240)
            EXPECT_GE(top, 240) << p.plateY;
        else
            EXPECT_LE(bottom, 240) << p.plateY;
    }
}

// Sequence ids are global and tables stay loaded across scenes, so each scene
// and each stage must find what it draws among the tables it has.
TEST_F(SpriteSetTest, EachSceneFindsItsSequencesInItsTables) {
    const std::vector<std::string> play = {"system", "system2", "system3", "table1"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> v = play;
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    struct Scene {
        const char* name;
        std::vector<std::string> tables;
        std::vector<int> ids;
    } scenes[] = {
        {"logo", {"logo"}, {121, 122, 123}},
        {"notice", {"logo", "title2"}, {351, 352}},
        {"title",
         {"system", "table1", "title1", "title2", "title3", "title4"},
         Join({Range(348, 386), {250, 163, 166, 171}})},
        {"music room", {"system", "girlsroom"}, Join({Range(96, 120), {163, 171}})},
        {"ranking",
         {"system", "table1", "ranking1", "ranking2"},
         Join({Range(124, 126), Range(188, 198), {250, 163, 171}})},
        {"ending", {"system", "ending1", "ending2"}, Join({Range(85, 95), Range(188, 198), {163, 171}})},
        {"demo", {"system", "demo2a", "demo2b"}, Range(76, 84)},
        {"demo logo", {"logo", "demo1"}, {69, 121, 122, 123}},
        {"intro", {"system"}, Range(70, 75)},
        {"play (any stage)", play,
         Join({{7, 146, 155, 156, 157, 158, 161, 162},
               Range(163, 183),
               Range(185, 199),
               {201},
               Range(203, 237),
               Range(244, 247),
               {249, 250},
               Range(253, 268),
               {270, 271, 274, 275},
               Range(277, 291),
               Range(293, 320),
               Range(328, 340),
               Range(342, 347)})},
        {"stage 1", with({"boss-sayuki", "boss-saku", "stage1"}),
         Join({Range(57, 62),
               {64, 65, 66, 67, 68, 16, 17, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 269, 127, 128}})},
        {"stage 2", with({"boss-sumire", "boss-chikage", "stage2", "stage2-2"}),
         Join({{0, 1, 2, 3, 4, 6, 8, 10, 11, 12, 14, 15, 51},
               Range(132, 139),
               Range(47, 56),
               {252, 272, 273, 129, 130}})},
        {"stage 3 (practice start: no stage-2 sheets)", with({"boss-ayame", "stage3"}),
         Join({Range(31, 45), {150, 151, 292, 36, 37}, Range(141, 145), Range(147, 149), Range(152, 154)})},
    };
    for (const Scene& sc : scenes)
        for (int id : sc.ids) {
            const Sequence* s = Seq(id);
            ASSERT_NE(s, nullptr) << id;
            EXPECT_NE(std::find(sc.tables.begin(), sc.tables.end(), s->table), sc.tables.end())
                << sc.name << ": sequence " << id << " lives in " << s->table;
        }
}

TEST(TextureSet, EveryTextureTheSceneryLoadsIsThere) {
    auto tex = ReadQim(kData + "/texture.qim");
    for (const char* name :
         {"cloud",    "moon",    "halo",          "f_ground", "f_tree",  "f_treeshadow", "c_floor",
          "c_pole",   "c_chair", "c_chairshadow", "c_desk",   "c_cross", "c_wall",       "c_window",
          "sanskrit", "ball",    "rosegarden",    "s_wall",   "s_stair", "s_floor"}) {
        auto it = tex.find(name);
        ASSERT_NE(it, tex.end()) << name;
        size_t want = size_t(it->second.w) * it->second.h * 4;
        EXPECT_EQ(it->second.format, 5u) << name;
        EXPECT_EQ(LzssDecodedSize(it->second.data, want, nullptr), want) << name;
    }
}

// Same bytes every run: the data set is part of the build's output.
TEST(SpriteGenerator, IsDeterministic) {
    // A folder of this run's own: another build's test may run at the same time.
    std::string dir = ::testing::TempDir() + "datakit_sprites_again.XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string cmd = std::string("\"") + DATAKIT_SPRITES + "\" --out \"" + dir + "\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const std::string& name : {std::string("sprite.qim"), std::string("texture.qim"),
                                    std::string("system.spd"), std::string("boss-ayame.spd")})
        EXPECT_TRUE(ReadFile(dir + "/" + name) == ReadFile(kData + "/" + name)) << name;
    std::filesystem::remove_all(dir);
}

} // namespace
