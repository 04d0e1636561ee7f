// The boss decorations: how the aura and the circles follow and end, each
// attack title's layout and timeline, the life gauge's fill and colours, and
// what they draw, in the running game on the data set's sheets.
#include "game/play/boss_decor.h"

#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// An object to follow.
struct Target : CGameObj {
    // Sets only the position. Update and Draw do nothing, so the object stays wherever the test
    // last wrote fX and fY, and it dies only through Kill.
    Target(float x, float y) {
        fX = x;
        fY = y;
    }
    void Update() override {}
    void Draw() override {}
};

// Updates until the object dies; the number of the update it died on, or 0
// when it still lives after `limit` updates.
int UpdatesToDeath(CGameObj& o, int limit) {
    // Counting starts at 1, so the result is the number of updates including the fatal one: an
    // object that clears bValid on its third update returns 3. 0 is kept for "still alive", so
    // `limit` must exceed the expected count for the two cases to differ.
    for (int i = 1; i <= limit; ++i) {
        o.Update();
        if (!o.bValid) return i;
    }
    return 0;
}

// --- The scene the drawing and the title tests run in ---

// Table numbers the test scene loads the sheets into.
constexpr int kSystemTable = 0;  // "system": the particles
// Batch reads vertices by table number, so these constants must match the numbers the sheets are
// loaded into in kAllSheets or in a test's own Sheets() list.
constexpr int kSystem3Table = 2; // "system3": circles, gauge, the title backing
constexpr int kStage3Table = 7;  // "stage3": the extra enemy's titles

// The name is the sheet's base name. Init also builds the "data\\<name>.spd" path from it.
struct Sheet {
    int table;
    const char* name;
};

// The boss sheets go into tables 8 to 12. The plate test reads table 12 for plate 35, so that test
// relies on this numbering.
const std::vector<Sheet> kAllSheets = {
    {kSystemTable, "system"}, {kSystem3Table, "system3"}, {kStage3Table, "stage3"}, {8, "boss-sayuki"},
    {9, "boss-saku"},         {10, "boss-sumire"},        {11, "boss-chikage"},     {12, "boss-ayame"},
};

// Loads the sheets, runs the test's set-up, updates and draws every object
// group each frame; the draw check sees the frame's batches before they are sent.
class DecorScene : public CGameScene {
public:
    // The factory makes the scene with no arguments, so a test's configuration travels through
    // these function-local statics. The fixture writes them before Run. TearDown clears SetUp and
    // DrawCheck, whose lambdas capture a finished test's locals by reference. Sheets is not
    // cleared; the fixture's SetUp resets it for each test.
    static std::vector<Sheet>& Sheets() {
        static std::vector<Sheet> sheets;
        return sheets;
    }
    static std::function<void()>& SetUp() {
        static std::function<void()> f;
        return f;
    }
    static std::function<void()>& DrawCheck() {
        static std::function<void()> f;
        return f;
    }
    // Sheets are loaded before the test's set-up runs, so objects built there can find their
    // sprite sequences. CAttackName, for one, reads a title sequence's length when it is
    // constructed.
    void Init() override {
        for (const Sheet& s : Sheets()) {
            const std::string spd = std::string("data\\") + s.name + ".spd";
            g_pApp->spriteManager.LoadSpriteTable(s.table, "data\\sprite.qim", s.name, true, spd.c_str());
        }
        if (SetUp()) SetUp()();
    }
    // Sweep follows the update so that objects that died in this frame are gone by the time
    // afterFrame runs. The aura test counts group 6 after the burst and expects the dead emitter
    // already removed.
    void Update() override {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
    }
    // The order matters. DrawAll fills the frame's batches, DrawCheck inspects them, and Render
    // sends and empties them, so a check sees only this frame's vertices. If BeginRender fails,
    // neither the drawing nor the check runs, and a test's `checked` count falls short.
    void Draw() override {
        if (BeginRender()) {
            g_pApp->objManager.DrawAll();
            if (DrawCheck()) DrawCheck()();
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
};

class DecorFactory : public CGameSceneFactory {
public:
    // Every id other than SCENE_LOGO gets no scene.
    CGameScene* Create(int id) override { return id == SCENE_LOGO ? new DecorScene : nullptr; }
};

class BossDecorTest : public testing::Test {
protected:
    // Every test starts with all eight sheets. Tests that need fewer overwrite Sheets() before
    // calling RunFrames.
    void SetUp() override {
        options.makeFactory = [] { return new DecorFactory; };
        DecorScene::Sheets() = kAllSheets;
    }
    void TearDown() override {
        DecorScene::SetUp() = nullptr;
        DecorScene::DrawCheck() = nullptr;
    }
    // Runs `frames` frames, calling `perFrame` after each (1 after the first).
    void RunFrames(int frames, const std::function<void(App&, int)>& perFrame) {
        // The lambda captures `frames` and `perFrame` by reference. This holds because
        // harness::Run returns before RunFrames does. Setting bQuit on frame `frames` stops the
        // run right after that frame, which the nFrames check then confirms.
        options.afterFrame = [&](App& app, int frame) {
            if (perFrame) perFrame(app, frame);
            if (frame >= frames) app.bQuit = true;
        };
        harness::Result r = harness::Run(options);
        EXPECT_EQ(r.nFrames, frames);
        EXPECT_TRUE(r.boxes.empty());
    }

    harness::Options options;
};

// The vertices one batch holds this frame.
std::vector<LayerVertex> Batch(int layer, int table, bool additive) {
    // The vertices are copied out, because tests call Render afterwards to empty the batches and
    // then compare against a second drawing.
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, table, additive);
    return std::vector<LayerVertex>(b.GetVertices(), b.GetVertices() + b.GetCount());
}

// Positions, rhw, colour and texture coordinates are compared exactly, with no tolerance. A size
// mismatch fails before any vertex is looked at.
bool SameVertices(const std::vector<LayerVertex>& a, const std::vector<LayerVertex>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].rhw != b[i].rhw || a[i].colour != b[i].colour ||
            a[i].u != b[i].u || a[i].v != b[i].v)
            return false;
    }
    return true;
}

// Returns the maximum minus the minimum of one member across the vertices. With &LayerVertex::x
// this gives a quad's width on screen. Callers first assert that the batch holds six vertices.
float Span(const std::vector<LayerVertex>& v, float LayerVertex::*axis) {
    auto [lo, hi] = std::minmax_element(
        v.begin(), v.end(), [axis](const LayerVertex& a, const LayerVertex& b) { return a.*axis < b.*axis; });
    return (*hi).*axis - (*lo).*axis;
}

// =====================================================================
// CLifeGauge
// =====================================================================

TEST(LifeGauge, StartsFullAndGreenAt170AndTheGivenHeight) {
    // With one argument the gauge sits at (170, 6) on sequence 181. The optional second argument
    // sets only its y.
    CLifeGauge g(1500);
    EXPECT_EQ(g.fX, 170.0f);
    EXPECT_EQ(g.fY, 6.0f);
    EXPECT_EQ(g.nSeq, 181);
    EXPECT_EQ(g.nMax, 1500);
    EXPECT_EQ(g.nValue, 1500);
    EXPECT_EQ(g.fScaleX, 1.0f);
    EXPECT_EQ(g.fScaleY, 1.0f);
    EXPECT_EQ(g.nRed, 0);
    EXPECT_EQ(g.nGreen, 255);
    EXPECT_EQ(g.nAlpha, 255);
    EXPECT_FALSE(g.bVanishing);
    EXPECT_FALSE(g.bCollide);
    EXPECT_EQ(CLifeGauge(800, 20.0f).fY, 20.0f);
}

// The fill ratio is value / max, held to the range 0 to 1. Red rises from 0 while the ratio falls
// from 1 to one half; below one half, green falls from 255. Colour values truncate.
TEST(LifeGauge, SetValueFillsTheBarFromGreenThroughYellowToRed) {
    struct Case {
        int value, max;
        float ratio;
        int red, green;
    };
    // Worked cases: at 75/100, red = (1 − 0.75) × 2 × 255 = 127.5, which gives 127. At 49/100,
    // green = 0.49 × 2 × 255 = 249.9, which gives 249. A max of 0 shows the gauge empty and red
    // whatever the value is, and negative values clamp to an empty bar.
    const Case cases[] = {
        {100, 100, 1.0f, 0, 255},
        {150, 100, 1.0f, 0, 255}, // above the maximum: full and green
        {75, 100, 0.75f, 127, 255},
        {50, 100, 0.5f, 255, 255}, // exactly half: yellow
        {49, 100, 0.49f, 255, 249},
        {25, 100, 0.25f, 255, 127},
        {1, 3, 1.0f / 3.0f, 255, 170},
        {0, 100, 0.0f, 255, 0},
        {-40, 100, 0.0f, 255, 0},                // empty and red
        {2999, 3000, 2999.0f / 3000.0f, 0, 255}, // 0.17 of red truncates away
        {5, 0, 0.0f, 255, 0},
        {0, 0, 0.0f, 255, 0}, // a gauge for nothing shows empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + "/" + std::to_string(c.max));
        CLifeGauge g(c.max);
        g.SetValue(c.value);
        EXPECT_EQ(g.nValue, c.value);
        EXPECT_FLOAT_EQ(g.fScaleX, c.ratio);
        EXPECT_EQ(g.fScaleY, 1.0f);
        EXPECT_EQ(g.nRed, c.red);
        EXPECT_EQ(g.nGreen, c.green);
    }
}

// Until Vanish, the gauge neither moves nor fades, however many updates it gets. After Vanish,
// each update adds 0.375 to x and 0.75 to y, takes 8 from alpha (never below 0) and advances
// nVanishTimer. The gauge dies on the 33rd update.
TEST(LifeGauge, StandsStillUntilVanishThenDriftsFadesAndDiesAfter33Updates) {
    CLifeGauge g(100);
    g.SetValue(30);
    // 500 updates with no Vanish: the gauge is still alive and still at its starting place and
    // alpha.
    EXPECT_EQ(UpdatesToDeath(g, 500), 0);
    EXPECT_EQ(g.fX, 170.0f);
    EXPECT_EQ(g.fY, 6.0f);
    EXPECT_EQ(g.nAlpha, 255);

    g.Vanish();
    EXPECT_TRUE(g.bVanishing);
    g.Update();
    EXPECT_FLOAT_EQ(g.fX, 170.375f);
    EXPECT_FLOAT_EQ(g.fY, 6.75f);
    EXPECT_EQ(g.nAlpha, 247);
    EXPECT_EQ(g.nVanishTimer, 1);
    // One vanishing update has already run, so 32 more make the 33.
    EXPECT_EQ(UpdatesToDeath(g, 100), 32); // 33 in all
    EXPECT_EQ(g.nVanishTimer, 33);
    EXPECT_EQ(g.nAlpha, 0); // 255 - 33 x 8 held at 0
    EXPECT_FLOAT_EQ(g.fX, 170.0f + 33 * 0.375f);
    EXPECT_FLOAT_EQ(g.fY, 6.0f + 33 * 0.75f);
}

// The gauge is in group 6, so the scene updates and draws it every frame. After frame 5, Vanish is
// called and the draw check switches to its vanishing branch from then on.
TEST_F(BossDecorTest, TheGaugeDrawsATintedBarUnderItsFrameAndOnlyTheTurningFrameWhileVanishing) {
    CHandle<CLifeGauge> gauge;
    DecorScene::SetUp() = [&] {
        gauge.Reset(new CLifeGauge(100));
        gauge->SetValue(25);
        g_pApp->objManager.AddHandle(gauge, GROUP_EFFECT);
    };
    int checked = 0;
    DecorScene::DrawCheck() = [&] {
        // On layer 6 of the system3 sheet, the additive batch holds the tinted bar and the plain
        // batch holds the frame. Each is one quad of six vertices.
        const std::vector<LayerVertex> bar = Batch(6, kSystem3Table, true);
        const std::vector<LayerVertex> frame = Batch(6, kSystem3Table, false);
        if (!gauge->bVanishing) {
            ASSERT_EQ(bar.size(), 6u);
            ASSERT_EQ(frame.size(), 6u);
            for (const LayerVertex& v : bar)
                EXPECT_EQ(v.colour, 0xC0FF7F1Eu); // a quarter left: red 255, green 127
            for (const LayerVertex& v : frame)
                EXPECT_EQ(v.colour, 0xC0FFFFFFu);
            // Sequence 181 is the bar and 182 is its frame. A value of 25 out of 100 gives a bar a
            // quarter as wide as its sprite, within one pixel.
            const CSpriteElement* barElement = g_pApp->spriteManager.GetElement(181, 0);
            const CSpriteElement* frameElement = g_pApp->spriteManager.GetElement(182, 0);
            ASSERT_NE(barElement, nullptr);
            ASSERT_NE(frameElement, nullptr);
            EXPECT_NEAR(Span(bar, &LayerVertex::x), barElement->nWidth * 0.25f, 1.0f);
            EXPECT_NEAR(Span(frame, &LayerVertex::x), static_cast<float>(frameElement->nWidth), 1.0f);
            // Not turned: the frame's top edge is level.
            EXPECT_EQ(frame[0].y, frame[1].y);
        } else {
            EXPECT_TRUE(bar.empty());
            ASSERT_EQ(frame.size(), 6u);
            // A vanishing frame keeps its white colour but takes the gauge's current alpha.
            const std::uint32_t alpha = static_cast<std::uint32_t>(gauge->nAlpha) << 24;
            for (const LayerVertex& v : frame)
                EXPECT_EQ(v.colour, alpha | 0xFFFFFFu);
            // Turned by 50 x the vanish count: the top edge slopes.
            EXPECT_NE(frame[0].y, frame[1].y);
        }
        ++checked;
    };
    // Vanish comes after frame 5, so frames 6 to 12 each update the gauge once while it vanishes,
    // giving a timer of 7. That is well short of the 33 updates that would kill it, so all 12
    // frames draw it.
    RunFrames(12, [&](App&, int frame) {
        if (frame == 5) gauge->Vanish();
    });
    EXPECT_EQ(checked, 12);
    EXPECT_EQ(gauge->nVanishTimer, 7);
}

// =====================================================================
// CBossCircle
// =====================================================================

TEST(BossCircle, WaitsOffScreenThenFollowsAtItsOffsetAndGrowsInOver100Updates) {
    auto* target = new Target(100, 50);
    CHandle<CObj> hTarget(target);
    CBossCircle c(10, -20, 2, hTarget);
    EXPECT_EQ(c.fX, -100.0f);
    EXPECT_EQ(c.fY, -100.0f);
    EXPECT_EQ(c.nAlpha, 255);
    EXPECT_FALSE(c.bCollide);
    // The target moves before each update, and the circle matches the new position on that same
    // update, with no lag of a frame.
    for (int k = 1; k <= 102; ++k) {
        SCOPED_TRACE(k);
        target->fX = 100.0f + static_cast<float>(k);
        c.Update();
        EXPECT_EQ(c.fX, 110.0f + static_cast<float>(k));
        EXPECT_EQ(c.fY, 30.0f);
        EXPECT_EQ(c.nGrowth, k);
        EXPECT_FLOAT_EQ(c.fScaleX, k <= 100 ? static_cast<float>(k - 1) * 0.01f : 1.0f);
        EXPECT_EQ(c.fScaleY, c.fScaleX);
        EXPECT_EQ(c.nAlpha, 255);
    }
}

// Both ways into vanishing are run: Vanish, or the death of the followed object, which the circle
// notices on its next update. From then on it takes 52 more updates to die. During them it stays
// where it was and keeps turning, and alpha is still 255 when the fade begins.
TEST(BossCircle, FadesOutIn52UpdatesStillTurningOnceItsObjectDiesOrItVanishes) {
    for (bool byVanish : {false, true}) {
        SCOPED_TRACE(byVanish ? "Vanish" : "object died");
        auto* target = new Target(200, 100);
        CHandle<CObj> hTarget(target);
        CBossCircle c(0, 0, 0, hTarget);
        for (int i = 0; i < 10; ++i)
            c.Update();
        if (byVanish) {
            c.Vanish();
        } else {
            target->Kill();
            c.Update(); // notices the death: follows no more, starts vanishing
            EXPECT_EQ(c.hFollow.pObject, nullptr);
        }
        EXPECT_TRUE(c.bVanish);
        EXPECT_EQ(c.nAlpha, 255);
        const int growth = c.nGrowth;
        target->fX = 300; // a vanishing circle stays where it was
        EXPECT_EQ(UpdatesToDeath(c, 100), 52);
        EXPECT_EQ(c.fX, 200.0f);
        EXPECT_EQ(c.nGrowth, growth + 52); // it kept turning
        // Kill let go of the object.
        EXPECT_EQ(c.hFollow.pObject, nullptr);
        // A count of 1 means only the test's own handle still holds the target, so the dying
        // circle has let go of its reference.
        EXPECT_EQ(hTarget.pBody->nRefCount, 1);
    }
}

// With an empty handle, the first update finds nothing to follow. The circle starts fading at once
// without leaving its off-screen waiting place, and still takes 52 updates to die.
TEST(BossCircle, WithNothingToFollowItFadesFromItsFirstUpdate) {
    CBossCircle c(0, 0, 1, CHandle<CObj>());
    c.Update();
    EXPECT_TRUE(c.bVanish);
    EXPECT_EQ(c.fX, -100.0f);
    EXPECT_EQ(UpdatesToDeath(c, 100), 52);
}

// Each kind's circle is drawn, and its batches are compared with batches built by calling
// DrawSprite3DScaled directly with the expected sequence, layer, angles, scale and colour. Kind 4
// draws sequence 7 twice on layer 2, the second copy larger and at half alpha with a bluish tint.
// Kinds 5 and -1 draw nothing.
TEST_F(BossDecorTest, EachCircleKindDrawsItsTwoSpritesWithItsTurningAngles) {
    DecorScene::Sheets() = {{kSystem3Table, "system3"}};
    struct Expected {
        int seq, layer, a1, a2, a3;
        float scale;
        bool halfGlow;
    };
    const int g = 37; // the circle's growth count
    const int alpha = 200;
    const float s = 0.36f;
    struct Case {
        int kind;
        std::vector<Expected> sprites;
    };
    const std::vector<Case> cases = {
        {0, {{156, 4, 19000, 0, 150 * g, s, false}, {157, 4, 19000, 0, 300 * g, s, false}}},
        {1, {{156, 4, 0, 400 * g, 150 * g, s, false}, {157, 4, 0, 0, 300 * g, s, false}}},
        {2, {{156, 4, 150 * g, 400 * g, 0, s, false}, {157, 4, 300 * g, -1000, 600 * g, s, false}}},
        {3, {{156, 4, 28000, 0, 150 * g, s, false}, {157, 4, 28000, 0, 300 * g, s, false}}},
        {4, {{7, 2, 25000, 0, 400 * g, 1.3f * s, false}, {7, 2, 25000, 0, 130 * g, 2.5f * s, true}}},
        {5, {}},
        {-1, {}},
    };
    int checked = 0;
    DecorScene::DrawCheck() = [&] {
        CSpriteManager& sprites = g_pApp->spriteManager;
        // The batches are emptied before the loop and after each snapshot and each expected
        // drawing. That way every comparison sees only one drawing's vertices.
        sprites.Render(); // start from empty batches
        const int layers[] = {2, 4};
        for (const Case& c : cases) {
            SCOPED_TRACE("kind " + std::to_string(c.kind));
            CBossCircle circle(0, 0, c.kind, CHandle<CObj>());
            circle.fX = 300;
            circle.fY = 200;
            circle.nGrowth = g;
            circle.nAlpha = alpha;
            circle.fScaleX = circle.fScaleY = s;
            circle.Draw();
            std::vector<std::vector<LayerVertex>> drawn;
            for (int layer : layers)
                drawn.push_back(Batch(layer, kSystem3Table, true));
            sprites.Render();

            // Each DrawSprite3DScaled call takes the frame returned by the previous call. The
            // circle must have kept the last returned frame in nFrame, or 0 when it drew nothing.
            int frame = 0;
            for (const Expected& e : c.sprites) {
                const std::uint32_t colour = e.halfGlow
                                                 ? (static_cast<std::uint32_t>(alpha / 2) << 24) | 0xC8C8FFu
                                                 : (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu;
                frame = sprites.DrawSprite3DScaled(e.seq, e.layer, frame, 300, 200, e.a1, e.a2, e.a3, e.scale,
                                                   e.scale, true, colour);
            }
            for (size_t i = 0; i < std::size(layers); ++i) {
                EXPECT_TRUE(SameVertices(drawn[i], Batch(layers[i], kSystem3Table, true)))
                    << "layer " << layers[i];
                if (c.sprites.empty()) {
                    EXPECT_TRUE(drawn[i].empty());
                }
            }
            // Each sprite is one quad of six vertices, split across layers 2 and 4.
            EXPECT_EQ(drawn[0].size() + drawn[1].size(), c.sprites.size() * 6);
            EXPECT_EQ(circle.nFrame, c.sprites.empty() ? 0 : frame);
            EXPECT_TRUE(Batch(4, kSystem3Table, false).empty()); // all additive
            sprites.Render();
        }
        ++checked;
    };
    RunFrames(1, nullptr);
    EXPECT_EQ(checked, 1);
}

// =====================================================================
// CAuraEmitter
// =====================================================================

// Particles added to group 6 since the group had `before` entries.
std::vector<CParticle*> NewParticles(size_t before) {
    CObjList& group = g_pApp->objManager.GetGroup(GROUP_EFFECT);
    std::vector<CParticle*> out;
    size_t i = 0;
    for (CHandle<CObj>& h : group) {
        if (i++ < before) continue;
        auto* p = dynamic_cast<CParticle*>(h.Get());
        EXPECT_NE(p, nullptr);
        if (p) out.push_back(p);
    }
    return out;
}

// The aura is never put in a group; the test updates it by hand, so everything new in group 6 is
// its own particles. Each update sheds two smoke particles around the aura's old position and then
// moves onto the boss. Once the boss is dead, one more update still sheds smoke and lets the boss
// go. The next update bursts 32 particles and kills the aura.
TEST_F(BossDecorTest, TheAuraShedsRisingSmokeUnderItsBossAndBurstsOnceTheBossIsGone) {
    DecorScene::Sheets() = {{kSystemTable, "system"}};
    auto* boss = new Target(300, 150);
    CHandle<CObj> hBoss(boss);
    CHandle<CAuraEmitter> aura;
    DecorScene::SetUp() = [&] {
        aura.Reset(new CAuraEmitter(166, hBoss));
        EXPECT_TRUE(aura->bValid);
        EXPECT_EQ(aura->fX, 300.0f);
        EXPECT_EQ(aura->fY, 150.0f);
    };
    RunFrames(6, [&](App& app, int frame) {
        CObjList& effects = app.objManager.GetGroup(GROUP_EFFECT);
        const size_t before = effects.size();
        // The aura's position is taken before it updates, because particles are placed around
        // where it was before it followed the boss.
        const float x = aura->fX, y = aura->fY;
        if (frame <= 3) {
            boss->fX += 10; // the aura follows after shedding
            aura->Update();
            EXPECT_EQ(aura->fX, boss->fX);
            EXPECT_EQ(aura->nAge, frame);
            const std::vector<CParticle*> smoke = NewParticles(before);
            ASSERT_EQ(smoke.size(), 2u);
            for (const CParticle* p : smoke) {
                EXPECT_EQ(p->nSeq, 166);
                EXPECT_GE(p->fX, x - 14);
                EXPECT_LE(p->fX, x + 14);
                EXPECT_GE(p->fY, y + 4); // under the boss
                EXPECT_LE(p->fY, y + 26);
                EXPECT_GE(p->fVX, -0.41f);
                EXPECT_LE(p->fVX, 0.41f);
                // Rising particles have a negative vertical speed between -25/15 and -10/15. The
                // small tolerance covers rounding in the division.
                EXPECT_GE(p->fVY, -25.0f / 15 - 1e-5f); // rising
                EXPECT_LE(p->fVY, -10.0f / 15 + 1e-5f);
                EXPECT_GE(p->nAlphaStep, 255 / 24);
                EXPECT_LE(p->nAlphaStep, 255 / 20);
                EXPECT_EQ(p->fScale, 1.5f);
                EXPECT_EQ(p->fScaleStep, -0.05f);
                EXPECT_EQ(p->fFriction, 0.98f);
                EXPECT_TRUE(p->bAdditive);
                EXPECT_EQ(p->nLayer, 2);
            }
            if (frame == 3) boss->Kill();
        } else if (frame == 4) {
            aura->Update(); // still smoke; finds the boss gone
            EXPECT_EQ(NewParticles(before).size(), 2u);
            EXPECT_TRUE(aura->bVanish);
            EXPECT_TRUE(aura->bValid);
            EXPECT_EQ(aura->hFollow.pObject, nullptr);
            EXPECT_EQ(aura->fX, x);
        } else if (frame == 5) {
            aura->Update(); // the burst
            EXPECT_FALSE(aura->bValid);
            const std::vector<CParticle*> burst = NewParticles(before);
            ASSERT_EQ(burst.size(), 32u);
            for (const CParticle* p : burst) {
                EXPECT_EQ(p->nSeq, 166);
                EXPECT_GE(p->fX, x - 14);
                EXPECT_LE(p->fX, x + 14);
                EXPECT_GE(p->fY, y - 13);
                EXPECT_LE(p->fY, y + 13);
                EXPECT_LE(std::max(std::abs(p->fVX), std::abs(p->fVY)), 4.0f + 1e-5f);
                EXPECT_GE(p->nAlphaStep, 255 / 29);
                EXPECT_LE(p->nAlphaStep, 255 / 20);
                EXPECT_EQ(p->fFriction, 0.95f);
                EXPECT_TRUE(p->bAdditive);
                EXPECT_EQ(p->nLayer, 2);
            }
        }
    });
    // Only hBoss still holds the boss, so the aura released its handle when it found the boss
    // gone.
    EXPECT_EQ(hBoss.pBody->nRefCount, 1);
}

// This time the emitter is in group 6, so the scene updates it. Frame 1 sheds two particles, and
// Vanish follows after that frame. Frame 2's update bursts 32 particles and kills the emitter, and
// that frame's sweep removes it, leaving 34 entries.
TEST_F(BossDecorTest, VanishMakesTheAuraBurstOnItsNextUpdateAndADeadBossGivesNoAura) {
    DecorScene::Sheets() = {{kSystemTable, "system"}};
    auto* boss = new Target(100, 100);
    CHandle<CObj> hBoss(boss);
    CHandle<CAuraEmitter> aura;
    DecorScene::SetUp() = [&] {
        aura.Reset(new CAuraEmitter(163, hBoss));
        g_pApp->objManager.AddHandle(aura, GROUP_EFFECT);
    };
    size_t afterBurst = 0;
    RunFrames(3, [&](App& app, int frame) {
        if (frame == 1) {
            EXPECT_TRUE(aura->bValid);
            aura->Vanish();
            EXPECT_TRUE(aura->bVanish);
            EXPECT_TRUE(aura->bValid);
        }
        if (frame == 2) {
            EXPECT_FALSE(aura->bValid);
            afterBurst = app.objManager.GetGroup(GROUP_EFFECT).size();
        }
    });
    EXPECT_EQ(afterBurst, 2u + 32u); // one frame of smoke, then the burst; the emitter swept
    EXPECT_EQ(hBoss.pBody->nRefCount, 1);

    // An emitter made for a dead or missing boss is dead at once and holds nothing.
    boss->Kill();
    for (const CHandle<CObj>& h : {hBoss, CHandle<CObj>()}) {
        CAuraEmitter dead(163, h);
        EXPECT_FALSE(dead.bValid);
        EXPECT_EQ(dead.hFollow.pObject, nullptr);
    }
    EXPECT_EQ(hBoss.pBody->nRefCount, 1);
}

// =====================================================================
// CAttackNameLetter
// =====================================================================

TEST(AttackNameLetter, ZoomsInFromThreeTimesItsWidthAndFadesInOver15Updates) {
    // The letter starts at 3 times its target width and 3.6 times its target height. Each update
    // it shrinks by 0.2 and 0.26 of those targets, stopping at them. Alpha starts at 64 and gains
    // 13 per update up to 255: 64 + 13 × 15 = 259, so it is full after 15 updates.
    CAttackNameLetter l(300, 150, 1.31f, 1.97f, 40, 2, 0);
    EXPECT_EQ(l.nFrame, 2);
    EXPECT_FLOAT_EQ(l.fScaleX, 3.0f * 1.31f);
    EXPECT_FLOAT_EQ(l.fScaleY, 3.6f * 1.97f);
    EXPECT_FLOAT_EQ(l.fStepX, -0.2f * 1.31f);
    EXPECT_FLOAT_EQ(l.fStepY, -0.26f * 1.97f);
    EXPECT_EQ(l.nAlpha, 64);
    for (int k = 1; k <= 25; ++k) {
        SCOPED_TRACE(k);
        l.Update();
        EXPECT_GE(l.fScaleX, 1.31f);
        EXPECT_GE(l.fScaleY, 1.97f);
        if (k < 10) {
            EXPECT_NEAR(l.fScaleX, 1.31f * (3.0f - 0.2f * static_cast<float>(k)), 1e-4f);
        }
        if (k >= 10) {
            EXPECT_NEAR(l.fScaleX, 1.31f, 1e-5f);
        }
        if (k > 20) { // from the 20th count on it is exactly at its target
            EXPECT_EQ(l.fScaleX, 1.31f);
            EXPECT_EQ(l.fScaleY, 1.97f);
        }
        EXPECT_EQ(l.nAlpha, std::min(64 + 13 * k, 255));
        EXPECT_EQ(l.nTimer, k);
    }
    EXPECT_EQ(l.fX, 300.0f);
    EXPECT_EQ(l.fY, 150.0f);
}

// Vanishing, each update takes 0.1 from the x scale, adds 0.2 to the y scale and takes 25 from
// alpha, and the letter dies when either the width or alpha runs out. At width 0.9 that happens on
// update 9, since 0.9 − 9 × 0.1 = 0; one update was already run, so 8 remain. A letter vanished at
// alpha 90 runs out on update 4 (90 − 4 × 25 < 0), while its width is still 0.6.
TEST(AttackNameLetter, LeavesBySquashingFlatAndWideOrByFadingWhicheverEndsFirst) {
    // Vanished when in place: the width runs out on the 9th update.
    CAttackNameLetter shown(0, 0, 0.9f, 1.0f, 40, 0, 0);
    for (int i = 0; i < 30; ++i)
        shown.Update();
    shown.Vanish();
    EXPECT_TRUE(shown.bVanishing);
    EXPECT_EQ(shown.nTimer, 0);
    shown.Update();
    EXPECT_FLOAT_EQ(shown.fScaleX, 0.8f);
    EXPECT_FLOAT_EQ(shown.fScaleY, 1.2f);
    EXPECT_EQ(shown.nAlpha, 230);
    // A second Vanish neither restarts nor resets the count.
    shown.Vanish(); // only once: the count is not restarted
    EXPECT_EQ(shown.nTimer, 1);
    EXPECT_EQ(UpdatesToDeath(shown, 50), 8);

    // Vanished while still coming in (alpha 90): the alpha runs out first.
    CAttackNameLetter early(0, 0, 1.0f, 1.0f, 40, 0, 0);
    early.Update();
    early.Update();
    early.Vanish();
    EXPECT_EQ(UpdatesToDeath(early, 50), 4);
    EXPECT_GT(early.fScaleX, 0.5f);
}

// In mode 1 the letter ignores its target scale and stays at 1.0 with no steps. Alpha stays at 64,
// and Vanish neither moves nor kills it.
TEST(AttackNameLetter, AnotherModeOnlyCounts) {
    CAttackNameLetter l(10, 20, 2.0f, 2.0f, 40, 1, 1);
    EXPECT_EQ(l.fScaleX, 1.0f);
    EXPECT_EQ(l.fStepX, 0.0f);
    for (int i = 0; i < 40; ++i)
        l.Update();
    l.Vanish();
    l.Update();
    EXPECT_TRUE(l.bValid);
    EXPECT_EQ(l.fScaleX, 1.0f);
    EXPECT_EQ(l.nAlpha, 64);
    EXPECT_EQ(l.nTimer, 1);
}

// =====================================================================
// CAttackName
// =====================================================================

TEST(AttackTitleTable, HoldsEveryTitleWithItsIntervalPlateAndLetterCount) {
    // Each title sequence maps to a layout giving its interval between letters, its plate sequence
    // and one row per letter. Sequences outside the table get no layout.
    struct Row {
        int title, interval, plate, letters;
    };
    const Row expected[] = {
        {14, 6, 51, 5}, {15, 4, 51, 6},  {27, 5, 20, 6},  {28, 5, 20, 6}, {29, 5, 20, 6},
        {30, 5, 20, 6}, {38, 5, 35, 6},  {39, 6, 35, 5},  {40, 8, 35, 4}, {41, 3, 35, 11},
        {42, 6, 35, 5}, {43, 20, 35, 2}, {44, 8, 35, 4},  {45, 7, 35, 4}, {53, 4, 51, 7},
        {54, 6, 51, 5}, {55, 6, 51, 5},  {56, 3, 51, 12}, {67, 6, 64, 9}, {68, 5, 64, 8},
    };
    EXPECT_EQ(AttackTitleLayouts().size(), std::size(expected));
    for (const Row& r : expected) {
        SCOPED_TRACE(r.title);
        const AttackTitleLayout* layout = FindAttackTitleLayout(r.title);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->nInterval, r.interval);
        EXPECT_EQ(layout->nPlateSeq, r.plate);
        EXPECT_EQ(layout->rows.size(), static_cast<size_t>(r.letters));
    }
    for (int notATitle : {0, 7, 16, 31, 57, 69, 229})
        EXPECT_EQ(FindAttackTitleLayout(notATitle), nullptr);
}

// Every layout is built both centred (320, 160 at scale 1) and in the corner (580, 100 at scale
// 0.65). Each letter must sit at the centre plus k times its row's offset and aim for k times its
// row's scale. Its frame must be its row's index, and it stays out of every group until it is
// shown. That makes 20 layouts × 2 = 40 checks.
TEST_F(BossDecorTest, EveryTitleLaysOutOneLetterPerFrameAtItsPlaceCentredOrInTheCorner) {
    int checked = 0;
    DecorScene::SetUp() = [&] {
        for (const AttackTitleLayout& layout : AttackTitleLayouts()) {
            for (bool corner : {false, true}) {
                SCOPED_TRACE(std::to_string(layout.nTitleSeq) + (corner ? " corner" : " centred"));
                const float X = corner ? 580.0f : 320.0f, Y = corner ? 100.0f : 160.0f;
                const float k = corner ? 0.65f : 1.0f;
                CAttackName title(layout.nTitleSeq, corner);
                EXPECT_EQ(title.fX, X);
                EXPECT_EQ(title.fY, Y);
                EXPECT_EQ(title.fScaleX, k);
                EXPECT_EQ(title.nInterval, layout.nInterval);
                EXPECT_EQ(title.nPhase, 0);
                // The data set's titles have exactly one frame per row.
                EXPECT_EQ(g_pApp->spriteManager.GetSequence(layout.nTitleSeq).SeqLen,
                          static_cast<int>(layout.rows.size()));
                ASSERT_EQ(title.letters.size(), layout.rows.size());
                for (size_t i = 0; i < layout.rows.size(); ++i) {
                    const AttackTitleRow& row = layout.rows[i];
                    const CAttackNameLetter& l = *title.letters[i].Get();
                    EXPECT_FLOAT_EQ(l.fX, X + k * row.dx);
                    EXPECT_FLOAT_EQ(l.fY, Y + k * row.dy);
                    EXPECT_FLOAT_EQ(l.fTargetScaleX, k * row.sx);
                    EXPECT_FLOAT_EQ(l.fTargetScaleY, k * row.sy);
                    EXPECT_EQ(l.nSeq, layout.nTitleSeq);
                    EXPECT_EQ(l.nFrame, static_cast<int>(i));
                    EXPECT_EQ(l.nMode, 0);
                    EXPECT_EQ(l.nGroup, -1); // not shown yet
                }
                // Every title makes two plates. The layout's plate is additive on layer 6, and
                // sequence 229 is a plain backing on layer 4. Both fade in 14 steps and are not
                // yet in a group.
                const CFadeSprite* plates[] = {title.hPlate.Get(), title.hPlate2.Get()};
                ASSERT_NE(plates[0], nullptr);
                ASSERT_NE(plates[1], nullptr);
                EXPECT_EQ(plates[0]->nSeq, layout.nPlateSeq);
                EXPECT_TRUE(plates[0]->bAdditive);
                EXPECT_EQ(plates[0]->nLayer, 6);
                EXPECT_EQ(plates[1]->nSeq, 229);
                EXPECT_FALSE(plates[1]->bAdditive);
                EXPECT_EQ(plates[1]->nLayer, 4);
                for (const CFadeSprite* p : plates) {
                    EXPECT_EQ(p->fX, X);
                    EXPECT_EQ(p->fY, Y);
                    EXPECT_EQ(p->fScaleX, k);
                    EXPECT_EQ(p->fScaleY, k);
                    EXPECT_EQ(p->nStep, 14);
                    EXPECT_EQ(p->nHold, 0);
                    EXPECT_EQ(p->fVX, 0.0f);
                    EXPECT_EQ(p->nGroup, -1);
                }
                ++checked;
            }
        }
        // A few places spelled out: the tall second letter of title 14, the
        // last of title 41 in the corner.
        CAttackName t14(14, false);
        // Title 14's second row is offset by (-35.5, 3.5) from the centre and stretched to 2.91 in
        // height.
        EXPECT_FLOAT_EQ(t14.letters[1]->fX, 320 - 35.5f);
        EXPECT_FLOAT_EQ(t14.letters[1]->fY, 163.5f);
        EXPECT_FLOAT_EQ(t14.letters[1]->fTargetScaleY, 2.91f);
        CAttackName t41(41, true);
        EXPECT_FLOAT_EQ(t41.letters[10]->fX, 580 + 0.65f * 60);
        EXPECT_FLOAT_EQ(t41.letters[10]->fY, 100 + 0.65f * 22);
        EXPECT_FLOAT_EQ(t41.letters[10]->fTargetScaleX, 0.65f * 1.44f);
        EXPECT_FLOAT_EQ(t41.letters[10]->fTargetScaleY, 0.65f * 2.13f);
        // Nothing was put into a group.
        EXPECT_TRUE(g_pApp->objManager.GetGroup(GROUP_EFFECT).empty());
    };
    RunFrames(1, nullptr);
    EXPECT_EQ(checked, 40);
}

// When each part of a title happened, by update of the title.
struct TitleTimes {
    // Each entry is the first update on which the event was seen; 0 means it never happened.
    // `hold` and `leaving` are the updates on which nPhase moved from 0 to 1 and from 1 to 2.
    std::vector<int> letterIn, letterOut;
    int platesIn = 0, platesOut = 0, hold = 0, leaving = 0, killed = 0;
};

// Runs a title by hand, one update a frame, while the scene runs its letters
// and plates; `vanishAt` calls Vanish before that update (0: never).
class AttackTitleRun : public BossDecorTest {
public:
    // The title stays out of the groups and gets one hand update per frame. The letters and plates
    // it adds to group 6 are updated by the scene. The handles are copied at set-up so letters and
    // plates can still be inspected after the title lets go of them.
    TitleTimes Run(int titleSeq, int vanishAt, int frames,
                   const std::function<void(const CAttackName&, int)>& check = nullptr) {
        TitleTimes t;
        CHandle<CAttackName> title;
        std::vector<CHandle<CAttackNameLetter>> letters;
        CHandle<CFadeSprite> plates[2];
        DecorScene::SetUp() = [&] {
            title.Reset(new CAttackName(titleSeq, false));
            letters = title->letters;
            plates[0] = title->hPlate;
            plates[1] = title->hPlate2;
            t.letterIn.assign(letters.size(), 0);
            t.letterOut.assign(letters.size(), 0);
        };
        RunFrames(frames, [&](App&, int u) {
            // Once the title has died, the run stops touching it and stops recording.
            if (!title->bValid) return;
            if (u == vanishAt) title->Vanish();
            const int phase = title->nPhase;
            title->Update();
            for (size_t i = 0; i < letters.size(); ++i) {
                if (!t.letterIn[i] && letters[i]->nGroup == GROUP_EFFECT) t.letterIn[i] = u;
                if (!t.letterOut[i] && letters[i]->bVanishing) t.letterOut[i] = u;
            }
            if (plates[0].Get()) {
                if (!t.platesIn && plates[0]->nGroup == GROUP_EFFECT && plates[1]->nGroup == GROUP_EFFECT)
                    t.platesIn = u;
                if (!t.platesOut && plates[0]->bVanishing && plates[1]->bVanishing) t.platesOut = u;
            }
            if (phase == 0 && title->nPhase == 1) t.hold = u;
            if (phase == 1 && title->nPhase == 2) t.leaving = u;
            if (!title->bValid) t.killed = u;
            if (check) check(*title.Get(), u);
        });
        // Everything the title showed has gone by the end of the run.
        for (const auto& l : letters)
            EXPECT_FALSE(l->bValid);
        for (const auto& p : plates)
            if (p.Get()) {
                EXPECT_FALSE(p->bValid);
            }
        return t;
    }
};

// Title 40 has four letters at interval 8. One letter enters every 9 updates, starting at update
// 10 (10, 19, 28, 37), and the plates come in with the first. The hold starts when the last letter
// comes in, and leaving starts 151 updates later at 188. The letters begin vanishing 9 updates
// after that, one per update from 197, and the title dies at 200.
TEST_F(AttackTitleRun, LettersComeInOneEveryIntervalPlusOneHold150AndLeaveOneAnUpdate) {
    // Title 40: four letters, interval 8.
    const TitleTimes t = Run(40, 0, 240, [](const CAttackName& title, int u) {
        if (u == 100) {
            EXPECT_EQ(g_pApp->objManager.GetGroup(GROUP_EFFECT).size(), 6u);
        } // 4 letters, 2 plates
        if (u < 188) {
            EXPECT_TRUE(title.letters[0].Get());
        }
    });
    EXPECT_EQ(t.letterIn, (std::vector<int>{10, 19, 28, 37}));
    EXPECT_EQ(t.platesIn, 10);
    EXPECT_EQ(t.hold, 37);
    EXPECT_EQ(t.leaving, 188);
    EXPECT_EQ(t.letterOut, (std::vector<int>{197, 198, 199, 200}));
    EXPECT_EQ(t.platesOut, 200);
    // letters x (interval + 1) + 150 + interval + letters + 2
    EXPECT_EQ(t.killed, 4 * 9 + 150 + 8 + 4 + 2);
}

// Vanish only cuts the hold short. Before or on update 37, all four letters still come in and
// leaving starts at 38; during the hold, leaving starts on the update Vanish is called. Either way
// the letters leave 9 updates later, one per update, and the title dies when the last one starts
// leaving.
TEST_F(AttackTitleRun, VanishEndsOnlyTheHoldLettersStillComeInFirst) {
    struct Case {
        int vanishAt;
        int leaving;
    };
    const Case cases[] = {
        {5, 38},    // in phase 0: the letters leave right after the last came in
        {37, 38},   // on the update the last letter comes in
        {100, 100}, // during the hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vanishAt);
        const TitleTimes t = Run(40, c.vanishAt, c.leaving + 30);
        EXPECT_EQ(t.letterIn, (std::vector<int>{10, 19, 28, 37}));
        EXPECT_EQ(t.leaving, c.leaving);
        const int first = c.leaving + 9;
        EXPECT_EQ(t.letterOut, (std::vector<int>{first, first + 1, first + 2, first + 3}));
        EXPECT_EQ(t.killed, first + 3);
    }
}

// Sequence 7 has no layout, so the title gets interval 0 and no letters, and it adds nothing to
// group 6. Its phases still run: the hold begins on update 2, leaving on update 153, and the title
// dies on update 154.
TEST_F(AttackTitleRun, ATitleOutsideTheTableRunsItsCourseShowingNothing) {
    // Sequence 7 exists (a circle), but is no title: no letters, no plates,
    // interval 0.
    const TitleTimes t = Run(7, 0, 200, [](const CAttackName& title, int) {
        EXPECT_TRUE(title.letters.empty());
        EXPECT_TRUE(g_pApp->objManager.GetGroup(GROUP_EFFECT).empty());
    });
    EXPECT_EQ(t.hold, 2);
    EXPECT_EQ(t.leaving, 153);
    EXPECT_EQ(t.killed, 154);
}

// Sequence 40 is grown to six frames by repeating its last id, but only the four letters its
// layout places are made. With the sequence then emptied, no letters are made at all, while the
// plates still are.
TEST_F(BossDecorTest, ATitleSequenceLongerThanItsLayoutShowsOnlyTheLettersTheLayoutPlaces) {
    int checked = 0;
    DecorScene::SetUp() = [&] {
        std::vector<CSpriteSequence>& sequences = g_pApp->spriteManager.GetSequences();
        // Title 40 grown to six frames (its layout has four rows).
        CSpriteSequence& s = sequences[40];
        std::vector<std::int32_t> ids = s.Seq;
        ids.push_back(ids.back());
        ids.push_back(ids.back());
        s.Set(s.TableID, ids, 0);
        ASSERT_EQ(s.SeqLen, 6);
        CAttackName grown(40, false);
        EXPECT_EQ(grown.letters.size(), 4u);
        // A title whose sheet is not loaded has no frames: no letters, plates kept.
        s.Set(s.TableID, {}, -1);
        CAttackName missing(40, true);
        EXPECT_TRUE(missing.letters.empty());
        EXPECT_NE(missing.hPlate.Get(), nullptr);
        ++checked;
    };
    RunFrames(1, nullptr);
    EXPECT_EQ(checked, 1);
}

// Title 43 is put in group 6, so the scene updates it, its letters and its plates, and draws them.
// The check acts only on the one frame when the second letter's timer is 3, so it should count
// exactly once in 60 frames.
TEST_F(BossDecorTest, LettersAndPlatesDrawOnTheirLayersAndALetterKeepsItsFrame) {
    CHandle<CAttackName> title;
    DecorScene::SetUp() = [&] {
        title.Reset(new CAttackName(43, false)); // two letters, interval 20
        g_pApp->objManager.AddHandle(title, GROUP_EFFECT);
    };
    int checked = 0;
    DecorScene::DrawCheck() = [&] {
        // The check waits until the second letter has entered the group.
        if (title->letters.size() != 2 || title->letters[1]->nGroup != GROUP_EFFECT) return;
        const CAttackNameLetter& second = *title->letters[1].Get();
        if (second.nTimer != 3) return;
        // Both letters are on layer 6 of the stage-3 sheet, additive.
        const std::vector<LayerVertex> letters = Batch(6, kStage3Table, true);
        // The two letters make 12 vertices; the second letter's quad begins at index 6. Its alpha
        // after 3 updates is 64 + 3 × 13 = 103.
        ASSERT_EQ(letters.size(), 12u);
        const std::uint32_t alpha = static_cast<std::uint32_t>(second.nAlpha) << 24;
        EXPECT_EQ(second.nAlpha, 64 + 3 * 13);
        EXPECT_EQ(letters[6].colour, alpha | 0xFFFFFFu);
        EXPECT_EQ(title->letters[0]->nFrame, 0);
        EXPECT_EQ(second.nFrame, 1);
        // The plates: the boss's on layer 6 additive, the backing on layer 4.
        EXPECT_EQ(Batch(6, 12, true).size(), 6u); // plate 35 is on the ayame sheet
        const std::vector<LayerVertex> backing = Batch(4, kSystem3Table, false);
        ASSERT_EQ(backing.size(), 6u);
        EXPECT_EQ(backing[0].colour >> 24, 255u); // faded in by now
        ++checked;
    };
    RunFrames(60, nullptr);
    EXPECT_EQ(checked, 1);
}

} // namespace
