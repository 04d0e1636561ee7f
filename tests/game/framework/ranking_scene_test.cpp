// The high-score table in the running game: its timeline (heading, lines
// sliding in, the background dimming), leaving by the left button, and what a
// line draws: the score digits without leading zeros, the date glyphs and the
// pulse of the newest entry.
#include "game/framework/ranking_scene.h"

#include "engine/core/angle.h"
#include "engine/core/log.h"
#include "engine/font/font_sprite.h"
#include "game/play/effects.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class RankingFactory : public CGameSceneFactory {
public:
    static std::vector<int>& Requested() {
        static std::vector<int> ids;
        return ids;
    }
    CGameScene* Create(int id) override {
        Requested().push_back(id);
        return id == SCENE_LOGO ? new CRankingScene : nullptr;
    }
};

CRankingScene* Ranking(App& app) {
    return dynamic_cast<CRankingScene*>(app.sceneManager.GetCurrentScene().pObject);
}

template <class T> std::vector<T*> ObjectsOf(App& app) {
    std::vector<T*> found;
    for (CHandle<CObj>& h : app.objManager.GetGroup(GROUP_EFFECT))
        if (auto* o = dynamic_cast<T*>(h.pObject); o && o->bValid) found.push_back(o);
    return found;
}

// hiscore.dat in a folder of the test's own.
class HiScoreFolder {
public:
    explicit HiScoreFolder(const CHiScoreTable& table)
        : dir(std::filesystem::temp_directory_path() / ("korvel_ranking_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
        HiScoreBytes bytes = EncodeHiScores(table);
        std::ofstream(dir / kHiScoreFileName, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~HiScoreFolder() { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};

class RankingTest : public testing::Test {
protected:
    void SetUp() override {
        RankingFactory::Requested().clear();
        options.makeFactory = [] { return new RankingFactory; };
        options.nMaxFrames = 1000;
    }

    harness::Options options;
};

TEST_F(RankingTest, TheHeadingTheSlidingLinesAndTheDimmingFollowTheTimeline) {
    // Keyed by the scene's frame counter after the update.
    std::map<int, int> lineCount, headingCount, brightness, fade;
    std::vector<float> firstX, firstY, secondX;
    float settledWorst = 0.0f;
    options.afterFrame = [&](App& app, int frame) {
        CRankingScene* scene = Ranking(app);
        ASSERT_NE(scene, nullptr);
        const int n = scene->nCount;
        std::vector<CRankingLine*> lines = ObjectsOf<CRankingLine>(app);
        lineCount[n] = static_cast<int>(lines.size());
        int headings = 0;
        for (CFadeSprite* s : ObjectsOf<CFadeSprite>(app))
            if (s->nSeq == 126 && s->fX == 128.0f && s->fY == 44.0f && s->nLayer == 6) ++headings;
        headingCount[n] = headings;
        brightness[n] = scene->nBackBrightness;
        fade[n] = scene->nFade;
        if (n == 61)
            for (CRankingLine* l : lines) {
                firstX.push_back(l->fX);
                firstY.push_back(l->fY);
                EXPECT_EQ(l->fTargetX, 80.0f);
                EXPECT_EQ(l->fTargetY, l->fY);
            }
        if (n == 62)
            for (CRankingLine* l : lines)
                secondX.push_back(l->fX);
        if (n == 300)
            for (CRankingLine* l : lines)
                settledWorst = std::max(settledWorst, std::fabs(l->fX - 80.0f));
        if (frame == 300) harness::CloseWindow();
    };
    harness::Run(options);

    EXPECT_EQ(fade[1], 10);
    EXPECT_EQ(fade[25], 250);
    EXPECT_EQ(fade[26], 255);

    EXPECT_EQ(headingCount[30], 0);
    EXPECT_EQ(headingCount[31], 1); // made on the update that counted 30
    EXPECT_EQ(headingCount[200], 1);

    EXPECT_EQ(lineCount[60], 0);
    EXPECT_EQ(lineCount[61], 5);
    EXPECT_EQ(firstX, (std::vector<float>{-528.0f, 640.0f, -528.0f, 640.0f, -528.0f}));
    EXPECT_EQ(firstY, (std::vector<float>{156.0f, 212.0f, 268.0f, 324.0f, 380.0f}));
    // A thirtieth of the remaining way each frame.
    ASSERT_EQ(secondX.size(), 5u);
    EXPECT_FLOAT_EQ(secondX[0], -528.0f + 608.0f / 30.0f);
    EXPECT_FLOAT_EQ(secondX[1], 640.0f - 560.0f / 30.0f);
    EXPECT_LT(settledWorst, 0.5f);

    EXPECT_EQ(brightness[91], 255);
    EXPECT_EQ(brightness[92], 254); // the update that counted 91 dims first
    EXPECT_EQ(brightness[156], 190);
    EXPECT_EQ(brightness[157], 190);
    EXPECT_EQ(brightness[299], 190);
}

TEST_F(RankingTest, TheLeftButtonLeavesForTheTitleFromTheEleventhFrameOn) {
    struct Case {
        const char* name;
        int nPressFrom;  // first frame that reads the button down (0: never)
        int nPressUntil; // last frame that reads it down
        int nLeaveCount; // the frame counter of the update that starts leaving (-1: never)
    };
    const Case cases[] = {
        {"held from the scene before", 2, 1000, 11},
        {"a click during the first ten frames", 5, 6, -1},
        {"a click later", 50, 51, 49},
        {"no click", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RankingFactory::Requested().clear();
        int leaveCount = -1;
        int leaveFrame = -1;
        int fadeAtLeave = 0;
        options.afterFrame = [&](App& app, int frame) {
            if (CRankingScene* scene = Ranking(app); scene && scene->bLeaving && leaveCount < 0) {
                leaveCount = scene->nCount - 1;
                leaveFrame = frame;
                fadeAtLeave = scene->nFade;
            }
            const int next = frame + 1;
            harness::Mouse().buttons =
                c.nPressFrom && next >= c.nPressFrom && next <= c.nPressUntil ? 1u : 0u;
            if (frame == 200) harness::CloseWindow();
        };
        harness::Result r = harness::Run(options);
        EXPECT_EQ(leaveCount, c.nLeaveCount);
        if (c.nLeaveCount < 0) {
            EXPECT_EQ(r.nFrames, 200);
            EXPECT_EQ(RankingFactory::Requested(), std::vector<int>{SCENE_LOGO});
            continue;
        }
        // 10 darker a frame; below 0 requests the title, which opens in the next frame.
        const int fadeFrames = fadeAtLeave / 10 + 1;
        EXPECT_EQ(r.nFrames, leaveFrame + fadeFrames + 1);
        EXPECT_EQ(RankingFactory::Requested(), (std::vector<int>{SCENE_LOGO, SCENE_TITLE}));
    }
}

// The sprites a line queued: sequence (by its element), whole-pixel position, colour.
struct QueuedSprite {
    int nSeq;
    int nX, nY;
    std::uint32_t colour;
    bool operator==(const QueuedSprite&) const = default;
};

std::vector<QueuedSprite> QueuedSince(const CSpriteManager& sprites, int table, int fromVertex) {
    std::vector<QueuedSprite> out;
    const VertexBatch& batch = sprites.GetBatch(6, table, false);
    for (int i = fromVertex; i + 6 <= batch.GetCount(); i += 6) {
        const LayerVertex& tl = batch.GetVertices()[i];
        int seq = -1;
        const CSpriteElement* element = nullptr;
        for (int s = 188; s <= 198 && seq < 0; ++s) {
            const CSpriteElement* e = sprites.GetElement(s, 0);
            if (e && e->fU0 == tl.u && e->fV0 == tl.v) seq = s, element = e;
        }
        if (!element) {
            out.push_back({-1, 0, 0, tl.colour});
            continue;
        }
        // Drawn at trunc(x) - 0.5 - centre.
        out.push_back({seq, static_cast<int>(std::lround(tl.x + 0.5f + element->fCenterX)),
                       static_cast<int>(std::lround(tl.y + 0.5f + element->fCenterY)), tl.colour});
    }
    return out;
}

// Every text a line hands to the text renderer.
class TextRecorder : public CFontSprite {
public:
    struct Call {
        std::string text;
        int nX, nY;
        D3DCOLOR colour;
        bool operator==(const Call&) const = default;
    };
    void DrawText(const char* text, int x, int y, float, D3DCOLOR colour) override {
        calls.push_back({text, x, y, colour});
    }
    std::vector<Call> calls;
};

const CHiScoreTable kTable = {
    {1500, 2007, 1, 1, 0, 0}, {1200, 2026, 12, 14, 23, 59}, {900, 2010, 10, 5, 9, 7},
    {10, 2011, 2, 3, 4, 5},   {0, 2007, 1, 1, 0, 0},
};

TEST_F(RankingTest, ALineDrawsItsScoreWithoutLeadingZerosAndItsDateInFullWidthGlyphs) {
    HiScoreFolder folder(kTable);
    options.hiScoreDir = folder.dir;
    std::vector<QueuedSprite> score1500, score0;
    std::vector<TextRecorder::Call> date;
    float lineY = 0.0f;
    options.afterFrame = [&](App& app, int frame) {
        if (frame != 100) return;
        std::vector<CRankingLine*> lines = ObjectsOf<CRankingLine>(app);
        ASSERT_EQ(lines.size(), 5u);
        ASSERT_EQ(lines[0]->nScore, 1500);
        ASSERT_EQ(lines[4]->nScore, 0);
        CSpriteManager& sprites = app.spriteManager;
        const int table = sprites.GetSequence(188).TableID;
        // A whole position, so each glyph lands on a known pixel.
        lines[0]->fX = 80.0f;
        lines[4]->fX = 80.0f;
        int from = sprites.GetBatch(6, table, false).GetCount();
        auto* recorder = new TextRecorder;
        CFontSprite* font = app.pFontSprite;
        app.pFontSprite = recorder;
        lines[0]->Draw();
        score1500 = QueuedSince(sprites, table, from);
        from = sprites.GetBatch(6, table, false).GetCount();
        lines[4]->Draw();
        score0 = QueuedSince(sprites, table, from);
        app.pFontSprite = font;
        // Entry 4 is dated 2007-01-01 00:00; take the glyphs of its draw only.
        date.assign(recorder->calls.begin() + static_cast<long>(recorder->calls.size() / 2),
                    recorder->calls.end());
        lineY = lines[4]->fY;
        recorder->Release();
        harness::CloseWindow();
    };
    harness::Run(options);

    const std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    const int y0 = 156 + 20; // line 0 settles at y 156
    // 1500: "1", "5", "0", "0" from the second place on; the shadow first.
    const std::vector<QueuedSprite> expected1500 = {
        {189, 105, y0 + 1, black},   {189, 104, y0, white},     {193, 129, y0 + 1, black},
        {193, 128, y0, white},       {188, 153, y0 + 1, black}, {188, 152, y0, white},
        {188, 177, y0 + 1, black},   {188, 176, y0, white},     {198, 221, 156 + 24 + 1, black},
        {198, 220, 156 + 24, white},
    };
    EXPECT_EQ(score1500, expected1500);
    const int y4 = static_cast<int>(lineY) + 20;
    const std::vector<QueuedSprite> expected0 = {
        {188, 177, y4 + 1, black},
        {188, 176, y4, white},
        {198, 221, y4 + 5, black},
        {198, 220, y4 + 4, white},
    };
    EXPECT_EQ(score0, expected0);

    // ２００７／０１／０１ 20 pixels apart from x + 184, then ００：００ 40 pixels
    // after the last digit of the day; each in black 1 pixel right and down,
    // then twice in white, at x and x - 1.
    const char* glyphs[] = {"２", "０", "０", "７", "／", "０", "１", "／",
                            "０", "１", "０", "０", "：", "０", "０"};
    const int xs[] = {264, 284, 304, 324, 344, 364, 384, 404, 424, 444, 484, 504, 524, 544, 564};
    const int ty = static_cast<int>(lineY + 18.0f);
    std::vector<TextRecorder::Call> expectedDate;
    for (int i = 0; i < 15; ++i) {
        std::string g = SjisText(glyphs[i]);
        expectedDate.push_back({g, xs[i] + 1, ty + 1, black});
        expectedDate.push_back({g, xs[i], ty, white});
        expectedDate.push_back({g, xs[i] - 1, ty, white});
    }
    EXPECT_EQ(date, expectedDate);
}

TEST_F(RankingTest, OnlyTheLineOfTheNewEntryPulsesRed) {
    std::vector<int> minGreen(5, 256), maxGreen(5, -1);
    std::vector<bool> steadyRed(5, true), greenIsBlue(5, true);
    int framesDrawn = 0;
    int lastFrameCounter = -1;
    options.afterFrame = [&](App& app, int frame) {
        if (frame == 1) app.nNewRank = 4; // as after a game that placed fifth
        if (frame == 400) harness::CloseWindow();
        std::vector<CRankingLine*> lines = ObjectsOf<CRankingLine>(app);
        if (lines.size() != 5u) return;
        ++framesDrawn;
        for (int i = 0; i < 5; ++i) {
            const CRankingLine& l = *lines[static_cast<std::size_t>(i)];
            EXPECT_EQ(l.bHighlight, i == 4);
            minGreen[static_cast<std::size_t>(i)] = std::min(minGreen[static_cast<std::size_t>(i)], l.nGreen);
            maxGreen[static_cast<std::size_t>(i)] = std::max(maxGreen[static_cast<std::size_t>(i)], l.nGreen);
            if (l.nRed != 255) steadyRed[static_cast<std::size_t>(i)] = false;
            if (l.nGreen != l.nBlue) greenIsBlue[static_cast<std::size_t>(i)] = false;
        }
        const CRankingLine& pulsing = *lines[4];
        lastFrameCounter = pulsing.nFrame;
        // The colour of the last draw, made with the counter before its step.
        EXPECT_EQ(pulsing.nGreen, 127 + static_cast<int>(127.0f * SinAngle((pulsing.nFrame - 1) * 256)));
    };
    harness::Run(options);
    EXPECT_EQ(lastFrameCounter, framesDrawn); // one step per drawn frame
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(minGreen[static_cast<std::size_t>(i)], 255) << i;
        EXPECT_EQ(maxGreen[static_cast<std::size_t>(i)], 255) << i;
    }
    EXPECT_EQ(minGreen[4], 0);
    EXPECT_EQ(maxGreen[4], 254);
    EXPECT_EQ(steadyRed, std::vector<bool>(5, true));
    EXPECT_EQ(greenIsBlue, std::vector<bool>(5, true));
}

} // namespace
