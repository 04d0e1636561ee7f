// Portraits and speech balloons: the keypad places, the portrait fades, the
// balloon typewriter with its codes, clicks and line wrapping, and what a
// frame of each draws with the game's sprites.
#include "game/play/portraits.h"

#include "engine/font/font_sprite.h"
#include "engine/graphics/render.h"
#include "gdi/cp932.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh App installed as the global g_pApp, with debug text sent to a sink that
// drops it; TearDown clears the global pointer before the app is destroyed and then removes the
// sink.
class BalloonTest : public testing::Test {
public:
    void SetUp() override {
        SetDebugTextSink([](const std::string&) {});
        app = std::make_unique<App>();
        g_pApp = app.get();
    }
    void TearDown() override {
        g_pApp = nullptr;
        app.reset();
        SetDebugTextSink(nullptr);
    }
    // Balloon updates read these mouse flags, so each test sets them before the Update calls they
    // should affect.
    void SetButtons(bool left, bool right) {
        app->mouse.bLeft = left ? 1 : 0;
        app->mouse.bRight = right ? 1 : 0;
    }
    std::unique_ptr<App> app;
};

using PortraitTest = BalloonTest;

// Test literals are written in UTF-8, but balloons parse CP932 bytes; the single-byte codes S, /
// and * pass through the conversion unchanged.
std::string Sjis(const std::string& utf8) {
    return Utf8ToCp932(utf8);
}

// The lines a balloon shows, as UTF-8.
std::vector<std::string> Lines(const CBalloonBase& b) {
    std::vector<std::string> out;
    for (const std::string& line : b.lines)
        out.push_back(Cp932ToUtf8(line));
    return out;
}

// Assumes every shown character is a two-byte CP932 character, so "あいう" (6 bytes) counts as 3; a
// single-byte character would be undercounted.
int CharactersShown(const CBalloonBase& b) {
    std::size_t bytes = 0;
    for (const std::string& line : b.lines)
        bytes += line.size();
    return static_cast<int>(bytes / 2);
}

// --- Places ---

TEST_F(PortraitTest, PlacesFollowTheKeypadAndOtherCodesFallBack) {
    // Portrait x is 120 for the left keypad column (1, 4, 7) and 376 for the right (3, 6, 9), and
    // y is 336, 168 or 0 by row. The balloon sits on the other side: x 240 when the speaker is on
    // the left, 120 when on the right.
    struct Case {
        int place;
        float px, py, bx, by;
        bool left;
    };
    const Case cases[] = {
        {1, 120, 336, 240, 380, true},
        {3, 376, 336, 120, 380, false},
        {4, 120, 168, 240, 190, true},
        {6, 376, 168, 120, 190, false},
        {7, 120, 0, 240, 0, true},
        {9, 376, 0, 120, 0, false},
        // Place 0 (used once for a balloon) and every other code.
        {0, 376, 336, 240, 380, true},
        {2, 376, 336, 240, 380, true},
        {5, 376, 336, 240, 380, true},
        {8, 376, 336, 240, 380, true},
        {-1, 376, 336, 240, 380, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        // A new portrait starts fully transparent and not colliding, whatever its place.
        CPortrait p(c.place, 57);
        EXPECT_EQ(p.fX, c.px);
        EXPECT_EQ(p.fY, c.py);
        EXPECT_EQ(p.nSeq, 57);
        EXPECT_EQ(p.nPlace, c.place);
        EXPECT_EQ(p.nAlpha, 0);
        EXPECT_FALSE(p.bCollide);
        // Every balloon place, including the fallback, wraps at 12 characters per line.
        CBalloon b(c.place, "");
        EXPECT_EQ(b.fX, c.bx);
        EXPECT_EQ(b.fY, c.by);
        EXPECT_EQ(b.bSpeakerLeft, c.left);
        EXPECT_EQ(b.nCharsPerLine, 12);
    }
}

// --- Portrait fades ---

TEST_F(PortraitTest, FadesInOver15UpdatesAndDies15UpdatesAfterVanish) {
    // Alpha rises by 17 per update, so 15 updates reach exactly 255 (17 x 15); later updates hold
    // it there. After Vanish, 14 updates bring it down to 17 while the portrait stays valid, and
    // the 15th update invalidates it.
    CPortrait p(1, 225);
    for (int i = 1; i <= 15; ++i) {
        p.Update();
        EXPECT_EQ(p.nAlpha, std::min(17 * i, 255));
    }
    for (int i = 0; i < 50; ++i)
        p.Update();
    EXPECT_EQ(p.nAlpha, 255);
    EXPECT_TRUE(p.bValid);

    p.Vanish();
    EXPECT_EQ(p.bVanishing, 1);
    for (int i = 1; i <= 14; ++i) {
        p.Update();
        EXPECT_EQ(p.nAlpha, 255 - 17 * i);
        EXPECT_TRUE(p.bValid);
    }
    p.Update();
    EXPECT_FALSE(p.bValid);
}

// Four updates give 68 (4 x 17), and the fade-out starts from there: 51, 34, 17, then invalid on
// the next update. The second Vanish does not restart or reset the fade.
TEST_F(PortraitTest, VanishDuringTheFadeInFadesOutFromTheAlphaReached) {
    CPortrait p(9, 57);
    for (int i = 0; i < 4; ++i)
        p.Update();
    ASSERT_EQ(p.nAlpha, 68);
    p.Vanish();
    p.Update();
    EXPECT_EQ(p.nAlpha, 51);
    p.Vanish(); // a second call changes nothing
    p.Update();
    p.Update();
    EXPECT_EQ(p.nAlpha, 17);
    EXPECT_TRUE(p.bValid);
    p.Update();
    EXPECT_FALSE(p.bValid);
}

// --- The typewriter ---

// The update numbers on which each character of the text appeared, typing
// without any button.
std::vector<int> CharacterUpdates(BalloonTest& t, const std::string& utf8, int limit = 200) {
    // No button is held, so the balloon types at the pace set by its speed codes.
    t.SetButtons(false, false);
    CBalloonBase b(0, 0, 12, Sjis(utf8).c_str());
    std::vector<int> out;
    // The limit stops a text that never completes from looping forever.
    for (int u = 1; u <= limit && !b.IsTextComplete(); ++u) {
        b.Update();
        // Several characters can appear on one update (speed 0), and each gets that same update
        // number.
        for (int n = CharactersShown(b) - static_cast<int>(out.size()); n > 0; --n)
            out.push_back(u);
    }
    return out;
}

TEST_F(BalloonTest, SpeedCodesSetThePauseAfterTheCharacterBehindThem) {
    struct Case {
        const char* text;
        std::vector<int> updates;
    };
    // The first character always appears on update 4. After it, the pause is 3 x speed + 1
    // updates, using the speed in effect before that character. So in "あS5いう", い comes 4 updates
    // after あ, at 8, and う comes 16 updates after い, at 24.
    const Case cases[] = {
        {"あいう", {4, 8, 12}},              // speed 1: every 3 x 1 + 1 updates
        {"S0あいう", {4, 4, 4}},             // speed 0: the rest at once
        {"S0あS5いう", {4, 4, 20}},          // S5 in front of い: 16 frames after it
        {"あS5いう", {4, 8, 24}},            //
        {"S9あい", {4, 32}},                 // speed 9: 28 frames
        {"S2あS0いうS1え", {4, 11, 11, 11}}, // speed 0 ends at the next other code
        {"あ/い*う", {4, 8, 12}},            // line codes cost nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CharacterUpdates(*this, c.text), c.updates);
    }
}

TEST_F(BalloonTest, LinesWrapAfterTwelveCharactersAndOnTheLineCodes) {
    // Twelve characters fill one line exactly, and filling it opens an empty next line straight
    // away.
    const std::string twelve = "あいうえおかきくけこさし";
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {twelve, {twelve, ""}},
        {twelve + "す", {twelve, "す"}},
        {twelve + "/す", {twelve, "す"}},     // the wrap already opened the line
        {twelve + "*す", {twelve, "", "す"}}, // * opens one more
        {"あ/い", {"あ", "い"}},
        {"あ//い", {"あ", "い"}}, // no second empty line
        {"あ**い", {"あ", "", "い"}},
        {"/あ", {"あ"}},
        {"*あ", {"", "あ"}},
        {"S0あ/S3いう", {"あ", "いう"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The right button is held, which types one character per update, so 40 updates are enough
        // for the longest case.
        SetButtons(false, true);
        CBalloonBase b(0, 0, 12, Sjis(c.text).c_str());
        for (int i = 0; i < 40 && !b.IsTextComplete(); ++i)
            b.Update();
        EXPECT_TRUE(b.IsTextComplete());
        EXPECT_EQ(Lines(b), c.lines);
    }
}

// At speed 1, four updates show only the first character. The S9 and S3 later on would slow things
// down if the text were typed out normally.
TEST_F(BalloonTest, AClickShowsTheRestAtOnceAndTheNextClickCloses) {
    CBalloonBase b(0, 0, 12, Sjis("あいS9うえS3お").c_str());
    SetButtons(false, false);
    for (int i = 0; i < 4; ++i)
        b.Update();
    EXPECT_EQ(CharactersShown(b), 1);
    // The left button goes from up to down here, and that edge counts as a click.
    SetButtons(true, false); // click: everything, codes included
    b.Update();
    EXPECT_TRUE(b.IsTextComplete());
    EXPECT_EQ(Lines(b), std::vector<std::string>{"あいうえお"});
    for (int i = 0; i < 30; ++i) {
        b.Update(); // still held: no second click
        EXPECT_TRUE(b.bValid);
    }
    // Letting the button go does not close the balloon; only the next press does.
    SetButtons(false, false);
    b.Update();
    EXPECT_TRUE(b.bValid);
    SetButtons(true, false);
    b.Update();
    EXPECT_FALSE(b.bValid);
}

// Includes 13 and 24 characters, so wrapped lines are counted too. With n characters, the last
// appears on update n, and update n + 1 closes the balloon.
TEST_F(BalloonTest, TheRightButtonTypesOneCharacterAnUpdateAndClosesAfterTheEnd) {
    for (int n : {1, 5, 13, 24}) {
        SCOPED_TRACE(n);
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "あ";
        CBalloonBase b(0, 0, 12, Sjis(text).c_str());
        SetButtons(false, true);
        int updates = 0;
        while (b.bValid && updates < 100) {
            b.Update();
            ++updates;
            if (updates <= n) {
                EXPECT_EQ(CharactersShown(b), updates);
            }
        }
        EXPECT_EQ(updates, n + 1);
    }
}

// The left button is down before the balloon exists, so it is not a click. Ten updates at speed 1
// show characters on updates 4 and 8 only.
TEST_F(BalloonTest, AButtonHeldAtCreationCountsOnlyAfterItIsLetGo) {
    CBalloonBase b(0, 0, 12, Sjis("あいうえおかきくけこ").c_str());
    SetButtons(true, false);
    for (int i = 0; i < 10; ++i)
        b.Update();
    EXPECT_EQ(CharactersShown(b), 2); // typed at the normal pace
    SetButtons(false, false);
    // Releasing first makes the next press a real click. That click completes the text but does
    // not close the balloon.
    b.Update();
    SetButtons(true, false);
    b.Update();
    EXPECT_TRUE(b.IsTextComplete());
    EXPECT_TRUE(b.bValid);
}

TEST_F(BalloonTest, AnEmptyTextIsCompleteAtOnceAndClosesOnTheFirstClick) {
    CBalloon held(1, "");
    EXPECT_TRUE(held.IsTextComplete());
    SetButtons(true, false);
    held.Update(); // held since before the balloon: not a click
    EXPECT_TRUE(held.bValid);
    SetButtons(false, false);
    held.Update();
    SetButtons(true, false);
    held.Update();
    EXPECT_FALSE(held.bValid);

    // With the right button held, a balloon whose text is already complete closes on its first
    // update.
    CBalloon right(1, "");
    SetButtons(false, true);
    right.Update();
    EXPECT_FALSE(right.bValid);
}

// Cases: a trailing speed code with no digit, and a lone CP932 lead byte. nTextPos must never pass
// the end of the bytes, and the balloon must still close under the right button.
TEST_F(BalloonTest, AMalformedEndStopsAtTheEndAndStillCloses) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Sjis("あい") + "S", {"あい"}},    // speed code without its digit
        {Sjis("あい") + "\x82", {"あい"}}, // half a character
        {"S", {""}},
        {"\x88", {""}},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the raw bytes so the trace stays readable.
        SCOPED_TRACE(testing::PrintToString(c.text));
        CBalloonBase b(0, 0, 12, c.text.c_str());
        SetButtons(false, true);
        int updates = 0;
        while (b.bValid && updates < 100) {
            b.Update();
            ++updates;
            EXPECT_LE(b.nTextPos, static_cast<int>(c.text.size()));
        }
        EXPECT_FALSE(b.bValid);
        EXPECT_EQ(Lines(b), c.lines);
    }
}

// --- Drawing, with the game's sprite sheets ---

// Records the font sprite's text calls.
class FontRecorder : public CFontSprite {
public:
    // The defaulted == compares every field, so the expected calls must match text, position and
    // colour exactly.
    struct Call {
        std::string text;
        int x, y;
        std::uint32_t colour;
        bool operator==(const Call&) const = default;
    };
    // Converts the text back to UTF-8 for comparison and ignores the float argument.
    void DrawText(const char* text, int x, int y, float, D3DCOLOR colour) override {
        calls.push_back({Cp932ToUtf8(text), x, y, colour});
    }
    std::vector<Call> calls;
};

// Loads the system3 sprite table into slot 2, runs the check inside a render pass, then renders
// the queued sprites. Update asks to exit on its first call.
class DrawScene : public CGameScene {
public:
    std::function<void()> check;
    void Init() override {
        g_pApp->spriteManager.LoadSpriteTable(2, "data\\sprite.qim", "system3", true, "data\\system3.spd");
    }
    void Update() override { RequestExit(); }
    void Draw() override {
        if (BeginRender()) {
            check();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
};

// The factory builds a DrawScene only for SCENE_LOGO. The wrapped check sets ran, so the test
// fails if no frame ever ran the check. Captures by reference are fine here because harness::Run
// returns before the locals go out of scope.
void RunDrawCheck(std::function<void()> check) {
    harness::Options options;
    bool ran = false;
    options.makeFactory = [&] {
        struct F : CGameSceneFactory {
            std::function<void()> check;
            CGameScene* Create(int id) override {
                if (id != SCENE_LOGO) return nullptr;
                auto* s = new DrawScene;
                s->check = check;
                return s;
            }
        };
        auto* f = new F;
        f->check = [&] {
            check();
            ran = true;
        };
        return f;
    };
    harness::Run(options);
    EXPECT_TRUE(ran);
}

struct Box {
    float left, top, right, bottom;
    int quads;
};

// The bounding box of the quads queued on one layer of the system3 table.
Box QueuedBox(int layer) {
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, 2, false);
    // The box starts inverted at plus or minus 1e9 so the first vertex sets every edge. Each quad
    // uses six vertices.
    Box box{1e9f, 1e9f, -1e9f, -1e9f, b.GetCount() / 6};
    for (int i = 0; i < b.GetCount(); ++i) {
        const LayerVertex& v = b.GetVertices()[i];
        box.left = std::min(box.left, v.x);
        box.right = std::max(box.right, v.x);
        box.top = std::min(box.top, v.y);
        box.bottom = std::max(box.bottom, v.y);
    }
    return box;
}

std::vector<std::uint32_t> Colours(int layer) {
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, 2, false);
    std::vector<std::uint32_t> out;
    for (int i = 0; i < b.GetCount(); ++i)
        out.push_back(b.GetVertices()[i].colour);
    return out;
}

TEST(PortraitDrawing, APortraitDrawsAtItsPlaceWithItsAlphaOnLayer6) {
    RunDrawCheck([] {
        ASSERT_TRUE(g_pApp->spriteManager.IsSpriteTableLoaded(2));
        CPortrait p(1, 225);
        p.Update();
        p.Draw();
        // One update gives alpha 17, which is 0x11 in the top byte of each of the six white
        // vertices.
        EXPECT_EQ(Colours(6), std::vector<std::uint32_t>(6, 0x11FFFFFFu));
        const Box box = QueuedBox(6);
        EXPECT_EQ(box.quads, 1);
        // The portrait sheet's elements are anchored at their top-left.
        EXPECT_FLOAT_EQ(box.left, 119.5f);
        EXPECT_FLOAT_EQ(box.top, 335.5f);
    });
}

TEST(BalloonDrawing, FramePiecesTextInOutlineAndTheMarkerOnceComplete) {
    RunDrawCheck([] {
        ASSERT_TRUE(g_pApp->spriteManager.IsSpriteTableLoaded(2));
        // The recorder replaces the app's font sprite for this check and is put back at the end.
        auto* font = new FontRecorder;
        CFontSprite* saved = g_pApp->pFontSprite;
        g_pApp->pFontSprite = font;

        // Place 9 puts the balloon at (120, 0).
        CBalloon b(9, Sjis("S0あい/う").c_str());
        b.Draw(); // before any update: frame only, one empty line, no marker
        Box box = QueuedBox(7);
        // Before any update, the frame alone is 14 quads spanning 280 pixels from x 120. The
        // single empty line still makes five font calls.
        EXPECT_EQ(box.quads, 14);
        EXPECT_FLOAT_EQ(box.left, 119.5f);
        EXPECT_FLOAT_EQ(box.right, 120.0f + 280.0f - 0.5f);
        EXPECT_FLOAT_EQ(box.top, -0.5f);
        EXPECT_EQ(font->calls.size(), 5u);

        g_pApp->mouse.bRight = 1;
        while (!b.IsTextComplete())
            b.Update();
        // Rendering flushes the queued quads so the next QueuedBox sees only this Draw.
        g_pApp->spriteManager.Render();
        font->calls.clear();
        b.Draw();
        box = QueuedBox(7);
        EXPECT_EQ(box.quads, 15); // and the marker around (x + 260, y + 88)
        // Each line is drawn five times: black at x plus or minus 1 and y plus or minus 1, then
        // white at the centre. The text starts at (x + 20, y + 20) with 20 pixels per line, so at
        // (140, 20) and (140, 40).
        const std::vector<FontRecorder::Call> expected = {
            {"あい", 139, 20, 0xFF000000u}, {"あい", 141, 20, 0xFF000000u}, {"あい", 140, 19, 0xFF000000u},
            {"あい", 140, 21, 0xFF000000u}, {"あい", 140, 20, 0xFFFFFFFFu}, {"う", 139, 40, 0xFF000000u},
            {"う", 141, 40, 0xFF000000u},   {"う", 140, 39, 0xFF000000u},   {"う", 140, 41, 0xFF000000u},
            {"う", 140, 40, 0xFFFFFFFFu},
        };
        EXPECT_EQ(font->calls, expected);
        EXPECT_EQ(b.nMarkAngle, 400);
        g_pApp->spriteManager.Render();

        // The bare typewriter draws text and marker without the frame's shift.
        CBalloonBase base(100, 50, 4, Sjis("S0かき").c_str());
        base.Update();
        base.Update();
        font->calls.clear();
        base.Draw();
        ASSERT_EQ(font->calls.size(), 5u);
        EXPECT_EQ(font->calls[4], (FontRecorder::Call{"かき", 100, 50, 0xFFFFFFFFu}));
        box = QueuedBox(7);
        EXPECT_EQ(box.quads, 1);
        // With no frame, the only quad is the marker, centred near (x + 80, y + 68).
        EXPECT_NEAR((box.left + box.right) / 2, 100 + 80, 1.0f);
        EXPECT_NEAR((box.top + box.bottom) / 2, 50 + 68, 1.0f);

        // The font sprite is restored before the recorder is released, so the app does not keep
        // pointing at it.
        g_pApp->pFontSprite = saved;
        font->Release();
    });
}

} // namespace
