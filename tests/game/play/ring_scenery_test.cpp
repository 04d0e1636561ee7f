// The sanskrit ring, the double circle and the hex floor: their state
// machines update by update, what they draw at each effects level, and the
// meshes and pictures they take from the game's data.
#include "game/play/ring_scenery.h"

#include "d3d8/record/record_device.h"
#include "engine/core/angle.h"
#include "engine/core/matrix.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_batch.h"
#include "engine/model/model_mesh.h"
#include "engine/scene/camera.h"
#include "engine/texture/texture.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests CSanskritRing, CDoubleCircle and CHexFloor in two halves. The first half runs them as bare
// state machines: it steps Update() by hand and checks positions, brightness, counters and state
// changes after each SetState kind. The second half draws them on the harness's headless device.
// RunFrames starts a one-scene game in which SceneryScene calls an update callback after the
// object groups, and a draw callback between BeginRender and EndRender. RecordingModel or the
// record device then captures what each Draw() produced. Several tests seed the engine's random
// generator first, so the random placements repeat; kPi20 is the value the hex floor's angle step
// must equal, pi/20.
constexpr float kPi20 = 0.15707963f;

// Registered as a gtest environment, so InitAngleTables runs once before the first test; the
// values built from CosAngle below rely on the tables being filled.
struct AngleTables : ::testing::Environment {
    void SetUp() override { InitAngleTables(); }
};
// gtest takes ownership of the environment; keeping the pointer makes the registration run during
// static initialisation.
const auto* const g_angleTables = ::testing::AddGlobalTestEnvironment(new AngleTables);

// Calls Update() `updates` times; zero or a negative count does nothing.
template <class T> void Step(T& o, int updates) {
    for (int i = 0; i < updates; ++i)
        o.Update();
}

// ---------------------------------------------------------------------------
// Sanskrit ring

TEST(SanskritRingStates, StartPlacesTheGlyphsInAColumnFarBelowAndDark) {
    // Seeding with 7 here and again below lets the test compare two rings' random angles exactly.
    SeedEngineRandom(7);
    // Built with a null model; the state tests never draw.
    CSanskritRing ring(nullptr);
    EXPECT_EQ(ring.nState, SANSKRIT_OFF);
    EXPECT_FALSE(ring.bCollide);
    ring.SetState(1);
    EXPECT_EQ(ring.nState, SANSKRIT_RUNNING);
    bool bAnglesDiffer = false;
    for (int i = 0; i < CSanskritRing::kGlyphs; ++i) {
        SCOPED_TRACE(i);
        // Kind 1 lays glyph i at 100*i - 2200, so glyph 0 starts at -2200 and glyph 31 at 900, all
        // dark.
        EXPECT_EQ(ring.fGlyphY[i], 100.0f * i - 2200.0f);
        EXPECT_EQ(ring.fGlyphBright[i], 0.0f);
        EXPECT_GE(ring.fGlyphAngle[i], 0.0f);
        // Each angle must lie within one turn, 0 to about 2*pi, with a little slack for float
        // rounding.
        EXPECT_LE(ring.fGlyphAngle[i], 6.2831f + 1e-4f);
        // At least one angle must differ from glyph 0's, so the angles are not one repeated value.
        if (i && ring.fGlyphAngle[i] != ring.fGlyphAngle[0]) bAnglesDiffer = true;
    }
    EXPECT_TRUE(bAnglesDiffer);

    // The engine's generator places them: the same seed, the same ring.
    SeedEngineRandom(7);
    CSanskritRing again(nullptr);
    again.SetState(1);
    for (int i = 0; i < CSanskritRing::kGlyphs; ++i)
        EXPECT_EQ(again.fGlyphAngle[i], ring.fGlyphAngle[i]);
}

TEST(SanskritRingStates, EachKindFromEachState) {
    struct Case {
        int from;
        int kind;
        int state;
        bool bPlacedAnew;
    };
    // Each row gives the start state, the kind passed to SetState, the state expected after it,
    // and whether the column is laid out again (glyph 0 back at -2200). Kinds 2 and 3 from off,
    // and unknown kinds such as -1 while running, change nothing.
    const Case cases[] = {
        {SANSKRIT_OFF, 0, SANSKRIT_OFF, false},
        {SANSKRIT_OFF, 1, SANSKRIT_RUNNING, true},
        {SANSKRIT_OFF, 2, SANSKRIT_OFF, false},
        {SANSKRIT_OFF, 3, SANSKRIT_OFF, false},
        {SANSKRIT_RUNNING, 0, SANSKRIT_OFF, false},
        {SANSKRIT_RUNNING, 1, SANSKRIT_RUNNING, false}, // the glyphs keep their places
        {SANSKRIT_RUNNING, 2, SANSKRIT_RUNNING_DOWN, false},
        {SANSKRIT_RUNNING, -1, SANSKRIT_RUNNING, false},
        {SANSKRIT_RUNNING_DOWN, 0, SANSKRIT_OFF, false},
        {SANSKRIT_RUNNING_DOWN, 1, SANSKRIT_RUNNING_DOWN, false},
        {SANSKRIT_RUNNING_DOWN, 2, SANSKRIT_RUNNING_DOWN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " kind " + std::to_string(c.kind));
        CSanskritRing ring(nullptr);
        // Ten running updates move glyph 0 to -2200 + 10*24 = -1960, so a fresh layout can be told
        // apart from the old one.
        if (c.from != SANSKRIT_OFF) {
            ring.SetState(1);
            Step(ring, 10);
        }
        if (c.from == SANSKRIT_RUNNING_DOWN) {
            ring.SetState(2);
            Step(ring, 3);
            ring.nWrapped = 5;
        }
        ASSERT_EQ(ring.nState, c.from);
        const float y0 = ring.fGlyphY[0];
        ring.SetState(c.kind);
        EXPECT_EQ(ring.nState, c.state);
        // Only kind 1 from off lays the column out again; every other row must leave glyph 0 where
        // it stood.
        EXPECT_EQ(ring.fGlyphY[0], c.bPlacedAnew ? -2200.0f : y0);
        if (c.from == SANSKRIT_RUNNING && c.kind == 2) {
            EXPECT_EQ(ring.nWrapped, 0);
        }
    }
}

TEST(SanskritRingStates, GlyphsRiseWrapFarBelowAndBrightenWhileRunning) {
    CSanskritRing ring(nullptr);
    ring.SetState(1);
    ring.Update();
    // Glyphs rise 24 an update: -2200 + 24 = -2176. Brightness gains 0.01 an update.
    EXPECT_EQ(ring.fGlyphY[0], -2176.0f);
    EXPECT_FLOAT_EQ(ring.fGlyphBright[0], 0.01f);
    // The top glyph starts at 900 and passes 1000 on its fifth update: it
    // comes back 3200 lower, dark, and brightens from there.
    Step(ring, 3);
    // After four updates glyph 31 is at 900 + 4*24 = 996, still under the 1000 limit.
    EXPECT_EQ(ring.fGlyphY[31], 996.0f);
    ring.Update();
    // The fifth update takes it to 1020, past 1000, so it drops by 3200 to -2180; its brightness
    // is expected at 0.01 after that same update.
    EXPECT_EQ(ring.fGlyphY[31], 1020.0f - 3200.0f);
    EXPECT_FLOAT_EQ(ring.fGlyphBright[31], 0.01f);
    // Glyph 0 has not wrapped: five updates at 0.01 give 0.05.
    EXPECT_FLOAT_EQ(ring.fGlyphBright[0], 0.05f);
    // Brightness stops at 1.
    Step(ring, 100);
    // 105 updates would give 1.05; the cap holds it at exactly 1.
    EXPECT_EQ(ring.fGlyphBright[0], 1.0f);
    EXPECT_EQ(ring.nState, SANSKRIT_RUNNING);
}

TEST(SanskritRingStates, RunningDownGoesOffAtThe32ndWrapWithTheWrappedGlyphsDark) {
    // Run down straight after the start: the lowest glyph wraps last, on
    // update 134. And from later on, with the column anywhere: still one
    // wrap a glyph.
    for (int runFirst : {0, 57, 200}) {
        // The three runs start running-down right after the start, then after 57 and after 200
        // running updates, so the column sits at different heights.
        SCOPED_TRACE(runFirst);
        CSanskritRing ring(nullptr);
        ring.SetState(1);
        Step(ring, runFirst);
        ring.SetState(2);
        int offAt = 0;
        // Updates until the ring reports off, for at most 200 updates; before that, fewer than 32
        // wraps may have happened.
        for (int u = 1; u <= 200 && !offAt; ++u) {
            ring.Update();
            if (ring.nState == SANSKRIT_OFF)
                offAt = u;
            else
                EXPECT_LT(ring.nWrapped, 32);
        }
        if (runFirst == 0) {
            // From the start, glyph 0 at -2200 reaches -2200 + 133*24 = 992 after 133 updates and
            // passes 1000 on the 134th.
            EXPECT_EQ(offAt, 134);
        }
        // The column is 3100 high and rises 24 an update: its 32 wraps take
        // 130 to 134 updates, by where it stood.
        EXPECT_GE(offAt, 130);
        EXPECT_LE(offAt, 134);
        // The count ends at exactly 32: no glyph wraps twice before the ring turns off.
        EXPECT_EQ(ring.nWrapped, 32);
        // Glyphs that wrap while running down come back dark and, as the next test shows, do not
        // brighten again, so all end at 0.
        for (int i = 0; i < CSanskritRing::kGlyphs; ++i)
            EXPECT_EQ(ring.fGlyphBright[i], 0.0f) << i;
        // Off, it stands still.
        const float y = ring.fGlyphY[3];
        Step(ring, 10);
        EXPECT_EQ(ring.fGlyphY[3], y);
    }
}

TEST(SanskritRingStates, RunningDownNoGlyphBrightens) {
    CSanskritRing ring(nullptr);
    ring.SetState(1);
    Step(ring, 20);
    ring.SetState(2);
    Step(ring, 20);
    // Twenty running updates give 0.2. Twenty more while running down leave it at 0.2, so
    // brightness is frozen, not reset; glyph 0, at -1240 by then, has not wrapped.
    EXPECT_FLOAT_EQ(ring.fGlyphBright[0], 0.2f);
}

// ---------------------------------------------------------------------------
// Double circle

TEST(DoubleCircleStates, StartsOffAtTheOriginUncollidable) {
    // A default-built circle starts off, at the origin, with sequence 0 and not collidable.
    CDoubleCircle c;
    EXPECT_EQ(c.nState, DOUBLECIRCLE_OFF);
    EXPECT_EQ(c.fX, 0.0f);
    EXPECT_EQ(c.fY, 0.0f);
    EXPECT_EQ(c.nSeq, 0);
    EXPECT_FALSE(c.bCollide);
    // Updates while off advance nothing: the count and the angle stay 0.
    Step(c, 10);
    EXPECT_EQ(c.nCount, 0);
    EXPECT_EQ(c.nAngleA, 0);
}

TEST(DoubleCircleStates, ShownItTurnsPulsesAndReachesAlpha128OnItsUpdate64) {
    CDoubleCircle c;
    c.SetState(2);
    Step(c, 3);
    // Each shown update turns nAngleA by 100 and nAngleB by 160 and adds 2 to nAlpha: three
    // updates give 300, 480 and 6.
    EXPECT_EQ(c.nAngleA, 300);
    EXPECT_EQ(c.nAngleB, 480);
    EXPECT_EQ(c.nAlpha, 6);
    // Each scale pulses about 1.7 by 0.15 times the cosine of an angle counter; the expected
    // angles are the ones reached after three updates.
    EXPECT_FLOAT_EQ(c.fScaleA, 1.7f + 0.15f * CosAngle(750));
    EXPECT_FLOAT_EQ(c.fScaleB, 1.7f + 0.15f * CosAngle(10540));
    Step(c, 60);
    EXPECT_EQ(c.nAlpha, 126);
    c.Update(); // 64
    // The 64th update reaches 128, and the next 100 stay there; nCount still counts every shown
    // update: 64 + 100 = 164.
    EXPECT_EQ(c.nAlpha, 128);
    Step(c, 100);
    EXPECT_EQ(c.nAlpha, 128);
    EXPECT_EQ(c.nCount, 164);
    // 1.7 ± 0.15 bounds the pulse at any update.
    EXPECT_GE(c.fScaleA, 1.55f);
    EXPECT_LE(c.fScaleA, 1.85f);

    // Kind 2 again starts over.
    c.SetState(2);
    // The restart puts the angles and the alpha back to 0 and the scale back to 1.7.
    EXPECT_EQ(c.nAngleA, 0);
    EXPECT_EQ(c.nAlpha, 0);
    EXPECT_EQ(c.fScaleA, 1.7f);
}

TEST(DoubleCircleStates, FadedOutItKillsItselfOnTheUpdate65) {
    struct Case {
        const char* name;
        // Number of shown updates before the fade, or -1 to fade straight from off.
        int shownFor; // -1: faded out from off
    };
    // The fade is tried from fully shown (alpha 128), from mid fade-in (alpha 20) and from off.
    for (const Case& c : {Case{"shown", 100}, Case{"fading in", 10}, Case{"off", -1}}) {
        SCOPED_TRACE(c.name);
        CDoubleCircle circle;
        if (c.shownFor >= 0) {
            circle.SetState(2);
            Step(circle, c.shownFor);
        }
        // The angle before the fade, kept to show it stays fixed during the fade.
        const int angle = circle.nAngleA;
        circle.SetState(3);
        EXPECT_EQ(circle.nState, DOUBLECIRCLE_FADING_OUT);
        EXPECT_EQ(circle.nCount, 0);
        circle.Update();
        // From all three starts the first fading update gives 126, so the fade runs down from 128
        // by 2 an update.
        EXPECT_EQ(circle.nAlpha, 126);
        Step(circle, 63); // 64
        // After 64 fading updates the alpha is 128 - 64*2 = 0, but the object is still valid.
        EXPECT_EQ(circle.nAlpha, 0);
        EXPECT_TRUE(circle.bValid);
        EXPECT_EQ(circle.nAngleA, angle); // no turning while fading out
        circle.Update();                  // 65
        // The 65th update clears bValid.
        EXPECT_FALSE(circle.bValid);
    }
}

TEST(DoubleCircleStates, OtherKindsDoNothingAndKind0SwitchesOff) {
    CDoubleCircle c;
    c.SetState(2);
    Step(c, 5);
    // Kinds 1, 4 and -2 leave a shown circle shown, with its count of 5 untouched.
    for (int kind : {1, 4, -2}) {
        c.SetState(kind);
        EXPECT_EQ(c.nState, DOUBLECIRCLE_SHOWN);
        EXPECT_EQ(c.nCount, 5);
    }
    c.SetState(0);
    EXPECT_EQ(c.nState, DOUBLECIRCLE_OFF);
    // Once off, updates stop counting.
    Step(c, 3);
    EXPECT_EQ(c.nCount, 5);
}

// ---------------------------------------------------------------------------
// Hex floor

TEST(HexFloorStates, StartLaysTheCellsOnAHalfTubeInRows) {
    // A null model and null textures serve the state tests, which never draw.
    CHexFloor floor(nullptr, nullptr, nullptr);
    EXPECT_EQ(floor.nState, HEXFLOOR_OFF);
    floor.SetState(1);
    EXPECT_EQ(floor.nState, HEXFLOOR_RUNNING);
    EXPECT_EQ(floor.fAngleStep, kPi20);
    struct Cell {
        int i;
        int steps; // angle in steps of pi/20
        float y;
    };
    // Ten cells to a row: cell i sits in row i/10 at y = -37.5*row. Its angle is 19 + 2*(i%10)
    // steps on even rows and 20 + 2*(i%10) on odd ones, e.g. cell 11: 20 + 2 = 22, cell 319: row
    // 31 at -1162.5 with 20 + 18 = 38.
    const Cell cells[] = {
        {0, 19, 0.0f}, {9, 37, 0.0f}, {10, 20, -37.5f}, {11, 22, -37.5f}, {319, 38, -1162.5f}};
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.i);
        // Exact equality: each angle must be its step count times kPi20, computed in float.
        EXPECT_EQ(floor.fCellAngle[c.i], static_cast<float>(c.steps) * kPi20);
        EXPECT_EQ(floor.fCellY[c.i], c.y);
        EXPECT_EQ(floor.fCellBright[c.i], 0.0f);
        EXPECT_FALSE(floor.IsFalling(c.i));
    }
}

TEST(HexFloorStates, EachKindFromEachState) {
    struct Case {
        int from;
        int kind;
        int state;
        bool bCountZero;
        bool bLaidOut;
    };
    // Kind 1 lays the cells out only from off. Kind 2 starts collapsing from running or
    // running-on, and restarts the count even while already collapsing. Kind 3 turns off or
    // running into running-on and leaves the count and cells alone. Kind 0 turns the floor off and
    // zeroes the count.
    const Case cases[] = {
        {HEXFLOOR_OFF, 0, HEXFLOOR_OFF, true, false},
        {HEXFLOOR_OFF, 1, HEXFLOOR_RUNNING, true, true},
        {HEXFLOOR_OFF, 2, HEXFLOOR_OFF, false, false},
        {HEXFLOOR_OFF, 3, HEXFLOOR_RUNNING_ON, false, false},
        {HEXFLOOR_RUNNING, 0, HEXFLOOR_OFF, true, false},
        {HEXFLOOR_RUNNING, 1, HEXFLOOR_RUNNING, false, false},
        {HEXFLOOR_RUNNING, 2, HEXFLOOR_COLLAPSING, true, false},
        {HEXFLOOR_RUNNING, 3, HEXFLOOR_RUNNING_ON, false, false},
        {HEXFLOOR_RUNNING, 7, HEXFLOOR_RUNNING, false, false},
        {HEXFLOOR_COLLAPSING, 1, HEXFLOOR_COLLAPSING, false, false},
        {HEXFLOOR_COLLAPSING, 2, HEXFLOOR_COLLAPSING, true, false},
        {HEXFLOOR_RUNNING_ON, 2, HEXFLOOR_COLLAPSING, true, false},
        {HEXFLOOR_RUNNING_ON, 1, HEXFLOOR_RUNNING_ON, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " kind " + std::to_string(c.kind));
        // The same seed in every case, so the 30 running updates always leave the same floor.
        SeedEngineRandom(3);
        CHexFloor floor(nullptr, nullptr, nullptr);
        if (c.from != HEXFLOOR_OFF) {
            floor.SetState(1);
            // Thirty updates sink cell 0 to 30 * -2.4 = -72, so a fresh layout (back to 0) would
            // show.
            Step(floor, 30);
        }
        if (c.from == HEXFLOOR_COLLAPSING) {
            floor.SetState(2);
            Step(floor, 5);
        }
        if (c.from == HEXFLOOR_RUNNING_ON) floor.SetState(3);
        ASSERT_EQ(floor.nState, c.from);
        const int count = floor.nCount;
        const float y = floor.fCellY[0];
        floor.SetState(c.kind);
        EXPECT_EQ(floor.nState, c.state);
        EXPECT_EQ(floor.nCount, c.bCountZero ? 0 : count);
        EXPECT_EQ(floor.fCellY[0], c.bLaidOut ? 0.0f : y);
    }
}

TEST(HexFloorStates, CellsSinkBrightenAndComeRoundAtTheTop) {
    SeedEngineRandom(11);
    CHexFloor floor(nullptr, nullptr, nullptr);
    floor.SetState(1);
    floor.Update();
    // One update: the count is 1, each cell is 2.4 lower and 0.01 brighter.
    EXPECT_EQ(floor.nCount, 1);
    EXPECT_FLOAT_EQ(floor.fCellY[0], -2.4f);
    EXPECT_FLOAT_EQ(floor.fCellBright[0], 0.01f);
    // Row 31 starts below -1000: up by 1200 at once, resting and dark.
    EXPECT_FLOAT_EQ(floor.fCellY[310], -1162.5f - 2.4f + 1200.0f);
    EXPECT_FALSE(floor.IsFalling(310));
    EXPECT_EQ(floor.fCellBright[310], 0.0f);
    // Rows below -400 (row 11 on) fall; a falling cell's drop grows by 12 %
    // an update and its light fades.
    EXPECT_FALSE(floor.IsFalling(100)); // row 10, -375
    EXPECT_TRUE(floor.IsFalling(110));  // row 11, -412.5
    // A new fall starts with a drop of 1.
    EXPECT_EQ(floor.fCellDrop[110], 1.0f);
    const float bright = floor.fCellBright[110];
    floor.Update();
    // The drop grows 12 %: 1 * 1.12 = 1.12.
    EXPECT_FLOAT_EQ(floor.fCellDrop[110], 1.12f);
    EXPECT_FLOAT_EQ(floor.fCellBright[110], std::min(bright * 0.965f + 0.01f, 1.0f));
    // Over a long run every cell stays between -1000 and the top.
    Step(floor, 1500);
    for (int i = 0; i < CHexFloor::kCells; ++i) {
        EXPECT_GE(floor.fCellY[i], -1000.0f) << i;
        EXPECT_LE(floor.fCellY[i], 200.0f) << i;
    }
    EXPECT_EQ(floor.nState, HEXFLOOR_RUNNING);
}

TEST(HexFloorStates, CollapsingItSwitchesItselfOffAfter121UpdatesWithTheFallenCellsDarkAtTheBottom) {
    SeedEngineRandom(5);
    CHexFloor floor(nullptr, nullptr, nullptr);
    floor.SetState(1);
    // After 200 running updates some cells are falling and some resting.
    Step(floor, 200);
    floor.SetState(2);
    // After 120 collapsing updates the floor is still collapsing, with a count of 120.
    Step(floor, 120);
    EXPECT_EQ(floor.nState, HEXFLOOR_COLLAPSING);
    EXPECT_EQ(floor.nCount, 120);
    int atBottom = 0;
    for (int i = 0; i < CHexFloor::kCells; ++i) {
        EXPECT_GE(floor.fCellY[i], -1000.0f);
        // A cell exactly at -1000 has reached the bottom; there it must be dark and no longer
        // falling.
        if (floor.fCellY[i] == -1000.0f) {
            ++atBottom;
            EXPECT_EQ(floor.fCellBright[i], 0.0f) << i;
            EXPECT_FALSE(floor.IsFalling(i)) << i;
        }
    }
    // At least one cell has reached the bottom by then.
    EXPECT_GT(atBottom, 0);
    // Update 121: off, the count back at 0, the cells left as they were.
    const float y = floor.fCellY[42];
    floor.Update();
    EXPECT_EQ(floor.nState, HEXFLOOR_OFF);
    EXPECT_EQ(floor.nCount, 0);
    // Once off, the cells move neither on that update nor on the five after it.
    EXPECT_EQ(floor.fCellY[42], y);
    Step(floor, 5);
    EXPECT_EQ(floor.fCellY[42], y);
}

TEST(HexFloorStates, CollapsingTheFloorCrumblesBehindFallingCells) {
    // Only the cells below -400 fall by themselves; when collapsing, a resting
    // cell high up goes only after the two cells behind it have gone, so the
    // crumbling spreads up from the deep rows and takes the whole floor.
    SeedEngineRandom(9);
    CHexFloor floor(nullptr, nullptr, nullptr);
    floor.SetState(1);
    // Collapsing starts straight from the fresh layout, before any running update.
    floor.SetState(2);
    int fallingAt10 = 0, fallingAt100 = 0;
    for (int u = 1; u <= 100; ++u) {
        floor.Update();
        int falling = 0;
        for (int i = 0; i < CHexFloor::kCells; ++i)
            falling += floor.IsFalling(i) ? 1 : 0;
        // Falling cells are counted after the 10th and the 100th update; some must fall early, and
        // more later.
        if (u == 10) fallingAt10 = falling;
        if (u == 100) fallingAt100 = falling;
    }
    EXPECT_GT(fallingAt10, 0);
    EXPECT_GT(fallingAt100, fallingAt10);
}

// ---------------------------------------------------------------------------
// Drawing, with the game's data on the headless device.

// A model that notes where it is placed and how it is textured each time it
// renders, and what light and blending it renders under.
struct Placement {
    // Where the model stood (vPosition) when it rendered.
    CVector3 position;
    // The last values passed to SetTextureScrollU and SetTextureScrollV before the render.
    float scrollU, scrollV;
    // Red part of light 0's diffuse colour; the tests read it as the glyph's or the cell's
    // brightness.
    float diffuse;
    // Cached blend factors in force at the render.
    DWORD srcBlend, destBlend;
    // The last texture passed to SetTexture.
    CTexture* texture;
};

// Each override records its argument and then forwards to CModel, so the model still draws; Render
// appends one Placement a call.
struct RecordingModel : CModel {
    std::vector<Placement> renders;
    float fScrollU = 0, fScrollV = 0;
    CTexture* pLastTexture = nullptr;
    void SetTextureScrollU(float v, int mesh) override {
        fScrollU = v;
        CModel::SetTextureScrollU(v, mesh);
    }
    void SetTextureScrollV(float v, int mesh) override {
        fScrollV = v;
        CModel::SetTextureScrollV(v, mesh);
    }
    void SetTexture(int stage, CTexture* texture, int mesh, int material) override {
        pLastTexture = texture;
        CModel::SetTexture(stage, texture, mesh, material);
    }
    // Light and blend states are read before CModel::Render, so they are the ones the caller set
    // for this render.
    void Render() override {
        float r = 0, g = 0, b = 0;
        GetLightDiffuse(0, &r, &g, &b);
        renders.push_back({vPosition, fScrollU, fScrollV, r, GetCachedRenderState(D3DRS_SRCBLEND),
                           GetCachedRenderState(D3DRS_DESTBLEND), pLastTexture});
        CModel::Render();
    }
};

// The one scene of a run: `update` runs in every update (after the object
// groups), `draw` inside the frame between BeginRender and EndRender, before
// the sprites go to the device; the run ends after `frames` frames, and `end`
// runs when the scene goes, while the engine still runs.
class SceneryScene : public CGameScene {
public:
    ~SceneryScene() override {
        if (end) end();
    }
    // The object groups update and are swept before the callback; nFrame counts from 1, and an
    // object added in the callback first updates on the next frame.
    void Update() override {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
        ++nFrame;
        if (update) update(nFrame);
        // Asks to exit once nFrames updates have run.
        if (nFrame >= nFrames) RequestExit();
    }
    void Draw() override {
        if (BeginRender()) {
            // The log is cleared each frame, so the draw callback sees only what this frame
            // records.
            Device()->ClearLog();
            if (draw) draw(nFrame);
            g_pApp->spriteManager.Render();
            EndRender();
        }
        PresentFrame();
    }
    // The harness runs on the record device; AsRecordDevice gives access to its recording
    // interface.
    static d3d8record::RecordDevice* Device() { return d3d8record::AsRecordDevice(GetDevice()); }

    int nFrame = 0;
    int nFrames = 1;
    std::function<void(int)> update, draw;
    std::function<void()> end;
};

struct SceneryFactory : CGameSceneFactory {
    int nFrames = 1;
    std::function<void(int)> update, draw;
    std::function<void()> end;
    CGameScene* Create(int id) override {
        // Only SCENE_LOGO gets a scene, built with this run's settings; any other id gets null.
        if (id != SCENE_LOGO) return nullptr;
        auto* scene = new SceneryScene;
        scene->nFrames = nFrames;
        scene->update = update;
        scene->draw = draw;
        scene->end = end;
        return scene;
    }
};

// Runs the harness for `frames` frames with one SceneryScene, allowing 50 frames more as
// nMaxFrames. The run must end with bStopped false and r.boxes empty.
void RunFrames(int frames, std::function<void(int)> update, std::function<void(int)> draw = {},
               std::function<void()> end = {}) {
    harness::Options options;
    // The callbacks are copied by value into each factory the harness creates.
    options.makeFactory = [=] {
        auto* f = new SceneryFactory;
        f->nFrames = frames;
        f->update = update;
        f->draw = draw;
        f->end = end;
        return f;
    };
    options.nMaxFrames = frames + 50;
    harness::Result r = harness::Run(options);
    EXPECT_FALSE(r.bStopped);
    EXPECT_TRUE(r.boxes.empty());
}

// Every material of every mesh of the model shows the same valid picture,
// held only by those materials.
void ExpectOwnPicture(CModel* model) {
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->GetMeshCount(), 0);
    CTexture* picture = nullptr;
    int holders = 0;
    // Walks the model's mesh list and each mesh's material list; every material must have a
    // texture in stage 0.
    for (CZelkObject* m = model->meshes.GetHead(); m; m = m->pNext)
        for (CZelkObject* o = static_cast<CModelMesh*>(m)->materials.GetHead(); o; o = o->pNext) {
            CTexture* t = static_cast<CModelMaterial*>(o)->GetTexture(0);
            ASSERT_NE(t, nullptr);
            if (!picture) picture = t;
            EXPECT_EQ(t, picture);
            ++holders;
        }
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->IsValid());
    EXPECT_GT(picture->GetWidth(), 0);
    // The reference count must equal the number of materials, so no other holder keeps the
    // picture.
    EXPECT_EQ(picture->nRefCount, holders);
}

TEST(RingSceneryData, TheGameDataBuildsEachObjectItDrawsAndItsDestructorReleasesIt) {
    std::unique_ptr<CSanskritRing> ring;
    std::unique_ptr<CHexFloor> floor;
    size_t ringDraws = 0, floorDraws = 0;
    RunFrames(
        1,
        [&](int) {
            // Built with no arguments, the ring gets its model from the game data; the floor below
            // likewise gets a model and two textures.
            ring = std::make_unique<CSanskritRing>();
            EXPECT_EQ(ring->nState, SANSKRIT_OFF);
            ExpectOwnPicture(ring->pModel);
            ring->SetState(1);

            floor = std::make_unique<CHexFloor>();
            EXPECT_EQ(floor->nState, HEXFLOOR_OFF);
            ASSERT_NE(floor->pModel, nullptr);
            EXPECT_GT(floor->pModel->GetMeshCount(), 0);
            for (CTexture* t : {floor->pTexture, floor->pTexture2}) {
                ASSERT_NE(t, nullptr);
                EXPECT_TRUE(t->IsValid());
                EXPECT_GT(t->GetWidth(), 0);
            }
            // The floor's two textures must be distinct objects.
            EXPECT_NE(floor->pTexture, floor->pTexture2);
            floor->SetState(1);
        },
        [&](int) {
            // Differences in DrawCount separate each object's device draws within the frame.
            auto* device = SceneryScene::Device();
            size_t before = device->DrawCount();
            ring->Draw();
            ringDraws = device->DrawCount() - before;
            before = device->DrawCount();
            floor->Draw();
            floorDraws = device->DrawCount() - before;
        },
        [&] {
            // An extra reference on each resource lets the test read its count after the owner is
            // gone: a count of 1 means the destructor gave back all its references, leaving only
            // the test's.
            CModel* plate = ring->pModel;
            plate->AddRef();
            ring.reset();
            EXPECT_EQ(plate->nRefCount, 1);
            plate->Release();

            CModel* cell = floor->pModel;
            CTexture* textures[2] = {floor->pTexture, floor->pTexture2};
            cell->AddRef();
            for (CTexture* t : textures)
                t->AddRef();
            floor.reset();
            EXPECT_EQ(cell->nRefCount, 1);
            cell->Release(); // its materials held the last picture drawn
            for (CTexture* t : textures) {
                EXPECT_EQ(t->nRefCount, 1);
                t->Release();
            }
        });
    // The meshes reach the device: the plates and every cell at least once.
    EXPECT_GE(ringDraws, 1u);
    EXPECT_GE(floorDraws, 1u);
}

TEST(RingSceneryDrawing, TheRingDrawsEachGlyphOnItsCircleWithItsQuarterOfThePicture) {
    // Frame 1 off; frames 2-3 running at level 2; frame 4 at level 0; frame 5 at level 1.
    std::unique_ptr<CSanskritRing> ring;
    RecordingModel* plate = nullptr;
    std::vector<size_t> renders;
    std::vector<int> lightAngles;
    RunFrames(
        5,
        [&](int frame) {
            if (frame == 1) {
                // The ring gets the recording model as its plate; `end` destroys the ring.
                plate = new RecordingModel;
                ring = std::make_unique<CSanskritRing>(plate);
            }
            if (frame == 2) ring->SetState(1);
            // Effects level 2, except 0 on frame 4 and 1 on frame 5; each level is set before that
            // frame's Update and draw.
            g_pApp->nEffectLevel = frame == 4 ? 0 : frame == 5 ? 1 : 2;
            // Updated by hand: the ring is not in an object group.
            ring->Update();
        },
        [&](int) {
            plate->renders.clear();
            ring->Draw();
            renders.push_back(plate->renders.size());
            lightAngles.push_back(ring->nLightAngle);
            // Positions are checked only on frames where every glyph rendered once.
            if (plate->renders.size() != CSanskritRing::kGlyphs) return;
            for (int i = 0; i < CSanskritRing::kGlyphs; ++i) {
                SCOPED_TRACE(i);
                const Placement& p = plate->renders[i];
                const float a = ring->fGlyphAngle[i];
                // Eight radii, 160 to 300 in steps of 20, chosen by i%8; e.g. glyph 9 sits on
                // radius 180.
                const float r = 160.0f + 20.0f * (i % 8);
                EXPECT_NEAR(p.position.x, r * std::cos(a), 1e-3f);
                EXPECT_EQ(p.position.y, ring->fGlyphY[i]);
                EXPECT_NEAR(p.position.z, r * std::sin(a), 1e-3f);
                // Bit 0 of i shifts U by half and bit 1 shifts V by half, so glyphs 0 to 3 show
                // the picture's four quarters in turn.
                EXPECT_EQ(p.scrollU, i % 2 ? 0.5f : 0.0f);
                EXPECT_EQ(p.scrollV, i % 4 >= 2 ? 0.5f : 0.0f);
                // Light at half the glyph's brightness, blended additively (ONE, ONE).
                EXPECT_FLOAT_EQ(p.diffuse, 0.5f * ring->fGlyphBright[i]);
                EXPECT_EQ(p.srcBlend, static_cast<DWORD>(D3DBLEND_ONE));
                EXPECT_EQ(p.destBlend, static_cast<DWORD>(D3DBLEND_ONE));
            }
            // After drawing, depth testing is off and the camera's far plane is 4000.
            EXPECT_EQ(GetCachedRenderState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
            EXPECT_EQ(g_pApp->pCamera->fFar, 4000.0f);
        },
        [&] { ring.reset(); });
    // Nothing while off on frame 1, 32 renders at levels 2 and 1, none at level 0.
    EXPECT_EQ(renders, (std::vector<size_t>{0, 32, 32, 0, 32}));
    // The light turns only on frames drawn.
    EXPECT_EQ(lightAngles, (std::vector<int>{0, 256, 512, 512, 768}));
}

// The colours of a sprite batch's vertices.
std::vector<std::uint32_t> BatchColours(int table, bool bAdditive) {
    std::vector<std::uint32_t> out;
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(0, table, bAdditive);
    for (int i = 0; i < b.GetCount(); ++i)
        out.push_back(b.GetVertices()[i].colour);
    return out;
}

TEST(RingSceneryDrawing, TheDoubleCircleDrawsTwoTintedCirclesOneNormalOneAdditive) {
    // Table 4 holds the first circle (129), table 5 the second (130).
    constexpr int kFirst = 4, kSecond = 5;
    struct Seen {
        size_t first, second, otherFirst, otherSecond;
        std::uint32_t colour;
    };
    std::vector<Seen> seen;
    // Held by handle and added to GROUP_EFFECT, so the scene's UpdateAll updates it and DrawAll
    // draws it.
    CHandle<CDoubleCircle> circle;
    RunFrames(
        72,
        [&](int frame) {
            if (frame == 1) {
                ASSERT_TRUE(g_pApp->spriteManager.LoadSpriteTable(kFirst, "data\\sprite.qim", "stage2", true,
                                                                  "data\\stage2.spd"));
                ASSERT_TRUE(g_pApp->spriteManager.LoadSpriteTable(kSecond, "data\\sprite.qim", "stage2-2",
                                                                  true, "data\\stage2-2.spd"));
                circle.Reset(new CDoubleCircle);
                g_pApp->objManager.AddHandle(circle, GROUP_EFFECT);
            }
            // Kind 2 on frame 2 comes after that frame's group update, so frame 2 draws with alpha
            // 0 and frame 3's update makes it 2.
            if (frame == 2) circle->SetState(2);
            g_pApp->nEffectLevel = frame == 4 ? 0 : 2;
            // Frame 5's group update is the circle's third shown update (alpha 6); kind 3 follows
            // it.
            if (frame == 5) circle->SetState(3);
        },
        [&](int) {
            // Draws every object in the groups, which fills the sprite batches read next.
            g_pApp->objManager.DrawAll();
            const auto first = BatchColours(kFirst, false), second = BatchColours(kSecond, true);
            // For each frame this records the vertex counts of table 4 normal and table 5
            // additive, of the two other pairings, and the first circle's first colour.
            seen.push_back({first.size(), second.size(), BatchColours(kFirst, true).size(),
                            BatchColours(kSecond, false).size(), first.empty() ? 0u : first[0]});
            // Every vertex of the first circle, and the second circle's first vertex, carry that
            // colour, so both circles share one tint.
            for (std::uint32_t c : first)
                EXPECT_EQ(c, seen.back().colour);
            if (!second.empty()) {
                EXPECT_EQ(second[0], seen.back().colour);
            }
        },
        [&] {
            // Killed at the end of its fade-out, it left its group.
            EXPECT_FALSE(circle->bValid);
            EXPECT_EQ(g_pApp->objManager.FindHandle(circle.Get()).Get(), nullptr);
            circle.Release();
        });
    ASSERT_EQ(seen.size(), 72u);
    // Frame 1: off. Frames 2-3: shown (from the update after kind 2 the
    // alpha is 2 x count). Frame 4: level 0.
    EXPECT_EQ(seen[0].first + seen[0].second, 0u);
    for (int f : {1, 2}) {
        SCOPED_TRACE(f);
        EXPECT_GT(seen[f].first, 0u);
        EXPECT_EQ(seen[f].second, seen[f].first);
        EXPECT_EQ(seen[f].otherFirst + seen[f].otherSecond, 0u);
    }
    // The top byte follows the alpha: 0x00, then 0x02 after one shown update.
    EXPECT_EQ(seen[1].colour, 0x00324696u);
    EXPECT_EQ(seen[2].colour, 0x02324696u);
    EXPECT_EQ(seen[3].first + seen[3].second, 0u);
    // Frame 5: kind 3 after the update that made the alpha 6; from the next
    // update it falls from 126 to 0 on the 64th and the circle is gone after
    // the 65th.
    EXPECT_EQ(seen[4].colour, 0x06324696u);
    // 0x7E is 126, the alpha after the first fading update.
    EXPECT_EQ(seen[5].colour, 0x7E324696u);
    // seen[68] is frame 69, the 64th fading update: alpha 0 but still drawn; frame 70's update
    // ends the circle.
    EXPECT_EQ(seen[68].colour, 0x00324696u);
    EXPECT_GT(seen[68].first, 0u);
    EXPECT_EQ(seen[69].first + seen[69].second, 0u);
}

TEST(RingSceneryDrawing, TheHexFloorDrawsEveryCellAndAFallingCellTwiceWithItsGlow) {
    std::unique_ptr<CHexFloor> floor;
    RecordingModel* cell = nullptr;
    CTexture* face = nullptr;
    CTexture* glow = nullptr;
    std::vector<size_t> renders;
    RunFrames(
        4,
        [&](int frame) {
            if (frame == 1) {
                SeedEngineRandom(21);
                cell = new RecordingModel;
                // Two distinct 8x8 blank textures let each render be matched to the face or the
                // glow by pointer.
                face = CreateBlankTexture(8, 8, 1, nullptr);
                glow = CreateBlankTexture(8, 8, 1, nullptr);
                floor = std::make_unique<CHexFloor>(cell, face, glow);
            }
            if (frame == 2) floor->SetState(1);
            // Level 1 on frames 1 to 3, level 0 on frame 4.
            g_pApp->nEffectLevel = frame == 4 ? 0 : 1;
            floor->Update();
        },
        [&](int) {
            cell->renders.clear();
            floor->Draw();
            renders.push_back(cell->renders.size());
            if (cell->renders.empty()) return;
            // k walks the renders in order: cell i's face render comes at its turn, followed
            // straight away by its glow render when it is falling.
            size_t k = 0;
            int falling = 0;
            for (int i = 0; i < CHexFloor::kCells; ++i) {
                SCOPED_TRACE(i);
                ASSERT_LT(k, cell->renders.size());
                const Placement& p = cell->renders[k++];
                const float a = floor->fCellAngle[i];
                EXPECT_NEAR(p.position.x, 160.0f * std::cos(a), 1e-3f);
                // Each cell is drawn on a circle of radius 160, at its y minus its drop.
                EXPECT_EQ(p.position.y, floor->fCellY[i] - floor->fCellDrop[i]);
                EXPECT_NEAR(p.position.z, 160.0f * std::sin(a), 1e-3f);
                // The face pass uses the cell's brightness as its light and blends
                // SRCCOLOR/INVSRCCOLOR.
                EXPECT_EQ(p.diffuse, floor->fCellBright[i]);
                EXPECT_EQ(p.texture, face);
                EXPECT_EQ(p.srcBlend, static_cast<DWORD>(D3DBLEND_SRCCOLOR));
                EXPECT_EQ(p.destBlend, static_cast<DWORD>(D3DBLEND_INVSRCCOLOR));
                if (!floor->IsFalling(i)) continue;
                ++falling;
                ASSERT_LT(k, cell->renders.size());
                const Placement& g = cell->renders[k++];
                // The glow sits where the face does and blends INVSRCALPHA/ONE.
                EXPECT_EQ(g.position.y, p.position.y);
                EXPECT_EQ(g.texture, glow);
                EXPECT_EQ(g.srcBlend, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
                EXPECT_EQ(g.destBlend, static_cast<DWORD>(D3DBLEND_ONE));
            }
            // No renders may follow the cells' passes.
            EXPECT_EQ(k, cell->renders.size());
            EXPECT_GT(falling, 0);
            EXPECT_EQ(g_pApp->pCamera->fFar, 2000.0f);
        },
        [&] { floor.reset(); });
    ASSERT_EQ(renders.size(), 4u);
    EXPECT_EQ(renders[0], 0u);
    // Frames 2 and 3 render more than 320 times: once per cell plus each falling cell's glow.
    EXPECT_GT(renders[1], 320u);
    EXPECT_GT(renders[2], 320u);
    EXPECT_EQ(renders[3], 0u);
}

// Where a cell's centre lands on screen (x, y in -1..1), or false when it is
// outside the view.
bool CellOnScreen(const CHexFloor& floor, int i, float* x, float* y) {
    // Projects the cell's drawn centre as a row vector times the current view-projection, reading
    // vp.Get(row, column) from 1.
    CMatrix vp;
    GetCurrentViewProjection(&vp);
    const float a = floor.fCellAngle[i];
    const CVector3 p(160.0f * std::cos(a), floor.fCellY[i] - floor.fCellDrop[i], 160.0f * std::sin(a));
    float c[4];
    for (int k = 1; k <= 4; ++k)
        c[k - 1] = p.x * vp.Get(1, k) + p.y * vp.Get(2, k) + p.z * vp.Get(3, k) + vp.Get(4, k);
    // A w of zero or less means the point is on or behind the camera plane, so it is not
    // projected.
    if (!(c[3] > 0.0f)) return false;
    *x = c[0] / c[3];
    *y = c[1] / c[3];
    // Counted on screen only within 0.95 of each edge and with 0 < z < w, the Direct3D depth
    // range.
    return std::fabs(*x) < 0.95f && std::fabs(*y) < 0.95f && c[2] > 0.0f && c[2] < c[3];
}

TEST(RingSceneryDrawing, TheHexFloorDrawsEveryCellInViewAndAFallingCellAgainWithItsGlowInAFewDraws) {
    std::unique_ptr<CHexFloor> floor;
    CTexture* face = nullptr;
    CTexture* glow = nullptr;
    std::vector<size_t> draws;
    RunFrames(
        4,
        [&](int frame) {
            if (frame == 1) {
                SeedEngineRandom(21);
                // A real cell mesh from the game data, textured and with its shader built, so the
                // device draws carry vertices the test can read back.
                CModel* cell = CreateModelFromFile("data\\hex.x", nullptr);
                cell->SetTextureMode(TEXMODE_TEXTURE, -1);
                cell->BuildShader(-1);
                face = CreateBlankTexture(8, 8, 1, nullptr);
                glow = CreateBlankTexture(8, 8, 1, nullptr);
                floor = std::make_unique<CHexFloor>(cell, face, glow);
            }
            if (frame == 2) floor->SetState(1);
            g_pApp->nEffectLevel = frame == 4 ? 0 : 1;
            // Frame 3 runs 40 updates, so cells have sunk and some are falling before that frame
            // draws.
            for (int i = 0; i < (frame == 3 ? 40 : 1); ++i)
                floor->Update();
        },
        [&](int) {
            auto* device = SceneryScene::Device();
            // Recording is on only around floor->Draw, so the log holds just the floor's draws.
            device->SetRecording(true);
            device->ClearLog();
            floor->Draw();
            device->SetRecording(false);
            draws.push_back(device->Draws().size());
            if (device->Draws().empty()) return;
            const auto* mesh = static_cast<CModelMesh*>(floor->pModel->meshes.GetHead());
            ASSERT_NE(mesh, nullptr);
            // The first mesh's vertex count is taken as one whole cell's.
            const UINT cellVertices = static_cast<UINT>(mesh->nVertices);
            // The pieces of each pass: where their centres land and their colour.
            struct Piece {
                float x, y, r, g, b;
            };
            std::vector<Piece> pieces[2];
            for (const d3d8record::Draw& d : device->Draws()) {
                // A draw using the glow texture is a glow pass; any other draw must use the face.
                const bool bGlow = d.textures[0] == glow->GetD3DTexture();
                if (!bGlow) {
                    EXPECT_EQ(d.textures[0], face->GetD3DTexture());
                }
                EXPECT_EQ(d.renderStates[D3DRS_SRCBLEND],
                          static_cast<DWORD>(bGlow ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCCOLOR));
                EXPECT_EQ(d.renderStates[D3DRS_DESTBLEND],
                          static_cast<DWORD>(bGlow ? D3DBLEND_ONE : D3DBLEND_INVSRCCOLOR));
                // Every pass draws with depth testing and culling off.
                EXPECT_EQ(d.renderStates[D3DRS_ZENABLE], static_cast<DWORD>(D3DZB_FALSE));
                EXPECT_EQ(d.renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
                // A cell's triangles share its centre and come one cell
                // after another; the next cell's vertices follow its own.
                std::vector<std::vector<UINT>> cells;
                UINT highest = 0;
                for (size_t t = 0; t + 2 < d.indices.size(); t += 3) {
                    const UINT* tri = &d.indices[t];
                    // A new cell starts where a triangle's lowest index exceeds every index seen
                    // so far.
                    if (cells.empty() || std::min({tri[0], tri[1], tri[2]}) > highest) cells.emplace_back();
                    cells.back().insert(cells.back().end(), tri, tri + 3);
                    highest = std::max({highest, tri[0], tri[1], tri[2]});
                }
                for (std::vector<UINT>& corners : cells) {
                    std::sort(corners.begin(), corners.end());
                    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
                    // A whole cell's corners surround its centre: their sum in
                    // clip space is the centre's, times their number.
                    if (corners.size() != cellVertices) continue;
                    Piece p{0, 0, 0, 0, 0};
                    float w = 0;
                    const auto v0 = d.Vertex<CModelBatch::Vertex>(corners[0]);
                    for (UINT k : corners) {
                        const auto v = d.Vertex<CModelBatch::Vertex>(k);
                        p.x += v.x;
                        p.y += v.y;
                        w += v.w;
                        // A cell is flat: one colour, grey as its light.
                        EXPECT_EQ(v.r, v0.r);
                        EXPECT_EQ(v.g, v0.r);
                        EXPECT_EQ(v.b, v0.r);
                    }
                    // Summed x over summed w gives the centre's projected position, by the comment
                    // above.
                    p.x /= w;
                    p.y /= w;
                    // Only red is kept; the loop above checked that green and blue equal it.
                    p.r = v0.r;
                    pieces[bGlow ? 1 : 0].push_back(p);
                }
            }
            // Every cell in view is there, lit by its brightness, and a falling
            // one glows too; cells at one angle share the light's direction.
            int passes = 0;
            // -1 marks cells not measured; a measured cell holds its red per unit of brightness.
            std::vector<float> litPerBright(CHexFloor::kCells, -1.0f);
            for (int i = 0; i < CHexFloor::kCells; ++i) {
                SCOPED_TRACE(i);
                // passes counts every cell's passes, on screen or not: 2 for a falling cell, 1
                // otherwise.
                passes += floor->IsFalling(i) ? 2 : 1;
                float x = 0, y = 0;
                if (!CellOnScreen(*floor, i, &x, &y)) continue;
                for (int pass = 0; pass < (floor->IsFalling(i) ? 2 : 1); ++pass) {
                    auto at = std::find_if(pieces[pass].begin(), pieces[pass].end(), [&](const Piece& p) {
                        return std::fabs(p.x - x) < 1e-3f && std::fabs(p.y - y) < 1e-3f;
                    });
                    // Each on-screen cell needs a face piece at its projected centre, and a glow
                    // piece too when it is falling.
                    ASSERT_NE(at, pieces[pass].end()) << "pass " << pass;
                    if (pass == 1) continue;
                    const float b = floor->fCellBright[i];
                    // A dark cell must draw with red at 0 or below.
                    if (b == 0.0f) {
                        EXPECT_LE(at->r, 0.0f);
                    }
                    // Ratios are taken only above brightness 0.05, keeping the division away from
                    // tiny brightness values.
                    if (b > 0.05f) litPerBright[i] = at->r / b;
                }
            }
            for (int i = 0; i < CHexFloor::kCells; ++i)
                for (int j = i + 1; j < CHexFloor::kCells; ++j)
                    if (litPerBright[i] >= 0.0f && litPerBright[j] >= 0.0f &&
                        floor->fCellAngle[i] == floor->fCellAngle[j]) {
                        // Cells at one angle must show the same light per unit of brightness,
                        // within 1e-4.
                        EXPECT_NEAR(litPerBright[i], litPerBright[j], 1e-4f) << i << " " << j;
                    }
            EXPECT_GT(pieces[1].size(), 0u);
            // On average at least ten cell passes go into each device draw, e.g. 350 passes allow
            // at most 35 draws.
            EXPECT_LE(device->Draws().size() * 10, static_cast<size_t>(passes));
            EXPECT_EQ(g_pApp->pCamera->fFar, 2000.0f);
        },
        [&] { floor.reset(); });
    ASSERT_EQ(draws.size(), 4u);
    // No device draws while off on frame 1 or at level 0 on frame 4.
    EXPECT_EQ(draws[0], 0u);
    EXPECT_GE(draws[1], 1u);
    EXPECT_GE(draws[2], 1u);
    EXPECT_EQ(draws[3], 0u);
}

} // namespace
