// The front end's screens as the OpenGL device draws them on a display: the
// logo, the title menu with a help line, the music room, the high-score table
// and the ending. Each picture is saved as a PNG beside the test program
// (screenshots/) for a person to look at, and checked for what must be there.
#include "engine/graphics/render.h"
#include "tests/game/menu_walker.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Picture {
    int nWidth = 0, nHeight = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, rows top first

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * nWidth + x] & 0xFFFFFFu; }
    // Distinct colours inside a rectangle.
    std::size_t Colours(int l, int t, int r, int b) const {
        std::set<std::uint32_t> seen;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) seen.insert(At(x, y));
        return seen.size();
    }
    double Brightness(int l, int t, int r, int b) const {
        double sum = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                std::uint32_t c = At(x, y);
                sum += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
            }
        return sum / (3.0 * (r - l) * (b - t));
    }
};

// The frame the game drew last, read back from the back buffer.
Picture Capture() {
    Picture p;
    void* bits = nullptr;
    int pitch = 0;
    if (!LockBackBuffer(&bits, &pitch)) return p;
    p.nWidth = 640;
    p.nHeight = 480;
    p.pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
        std::memcpy(&p.pixels[static_cast<std::size_t>(y) * 640], static_cast<const char*>(bits) + y * pitch,
                    640 * 4);
    UnlockBackBuffer();
    return p;
}

bool SavePng(const Picture& p, const std::filesystem::path& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, p.nWidth, p.nHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(p.nWidth) * 3);
    for (int y = 0; y < p.nHeight; ++y) {
        for (int x = 0; x < p.nWidth; ++x) {
            std::uint32_t c = p.At(x, y);
            row[x * 3] = static_cast<png_byte>(c >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

class ScreensTest : public testing::Test {
protected:
    static std::filesystem::path Folder() {
        std::filesystem::path dir = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(dir);
        return dir;
    }
    void Keep(const std::string& name, const Picture& p) {
        ASSERT_EQ(p.nWidth, 640) << name << ": no picture";
        EXPECT_TRUE(SavePng(p, Folder() / (name + ".png"))) << name;
        shots[name] = p;
    }
    std::map<std::string, Picture> shots;
};

TEST_F(ScreensTest, LogoTitleMusicRoomAndRanking) {
    walk::MenuWalker walker(walk::TitleTourSteps());
    harness::Options options;
    options.nMaxFrames = 5000;
    int titleVisits = 0;
    int lastScene = -2;
    options.afterFrame = [&](App& app, int) {
        int id = app.sceneManager.nCurrentId;
        if (id != lastScene && id == SCENE_TITLE) ++titleVisits;
        lastScene = id;
        int n = walker.FramesInScene() + 1; // frames in this scene after this one
        if (id == SCENE_LOGO && n == 58) Keep("logo", Capture());
        // On the first visit the title's start button is hovered before the walk goes on.
        if (id == SCENE_TITLE && titleVisits == 1 && n == 220) harness::Mouse() = harness::MouseInput{520, 47, 0};
        if (id == SCENE_TITLE && titleVisits == 1 && n == 238) Keep("title", Capture());
        if (id == SCENE_MUSIC_ROOM && n == 118) Keep("music_room", Capture());
        if (id == SCENE_RANKING && n == 158) Keep("ranking", Capture());
        walker.OnFrame(app);
    };
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    ASSERT_EQ(shots.size(), 4u);

    const Picture& logo = shots["logo"];
    EXPECT_EQ(logo.At(5, 5), 0xFFFFFFu) << "the logo stands on white";
    EXPECT_GT(logo.Colours(220, 140, 420, 340), 8u) << "the logo's pieces are drawn";

    const Picture& title = shots["title"];
    EXPECT_GT(title.Colours(0, 0, 400, 400), 100u) << "the title pictures are drawn";
    EXPECT_GT(title.Colours(440, 20, 600, 170), 20u) << "the menu buttons are drawn";
    EXPECT_GT(title.Colours(312, 448, 640, 470), 4u) << "the help line is drawn";

    const Picture& room = shots["music_room"];
    EXPECT_GT(room.Colours(0, 32, 640, 420), 100u) << "the room and the sky are drawn";

    const Picture& ranking = shots["ranking"];
    EXPECT_GT(ranking.Colours(80, 150, 560, 440), 20u) << "the five lines are drawn";
}

TEST_F(ScreensTest, Ending) {
    struct EndingFirst : CGameSceneFactory {
        CGameScene* Create(int id) override { return CGameSceneFactory::Create(id == SCENE_LOGO ? SCENE_ENDING : id); }
    };
    harness::Options options;
    options.makeFactory = [] { return new EndingFirst; };
    options.afterFrame = [&](App& app, int frame) {
        if (frame == 1) app.nScore = 12345;
        if (frame == 1100) {
            Keep("ending", Capture());
            app.bQuit = true;
        }
    };
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    ASSERT_EQ(shots.size(), 1u);
    const Picture& ending = shots["ending"];
    EXPECT_GT(ending.Colours(0, 0, 640, 480), 100u) << "the background and a panel are drawn";
    EXPECT_GT(ending.Brightness(0, 0, 640, 480), 10.0);
}

} // namespace
