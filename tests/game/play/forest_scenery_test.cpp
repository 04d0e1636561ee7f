// The forest, the mist overlay and the church: their state machines, what
// they place and render at each effects level (through models that log their
// calls), the sprites the overlay queues, and the models and pictures they
// load from the game's data.
#include "game/play/forest_scenery.h"

#include "d3d8/record/record_device.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/model/model_mesh.h"
#include "engine/texture/texture.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace {

// --- Running a body inside the game ----------------------------------------

// One scene that runs the test body once in its first draw, between
// BeginRender and EndRender, so the body has the App, its random numbers,
// sprite manager and camera, and the headless device.
class BodyScene : public CGameScene {
public:
    std::function<void()> body;
    bool* pRan = nullptr;
    void Update() override {}
    // The body runs only when BeginRender succeeds, and the flag is set after it. A failed gtest
    // ASSERT inside the body returns from the lambda only, so the flag is still set. PresentFrame
    // and RequestExit then end the run after this one frame.
    void Draw() override {
        if (BeginRender()) {
            body();
            *pRan = true;
            EndRender();
        }
        // Presenting and requesting exit happen even when BeginRender fails, so the run still
        // stops. InGame then reports that the body never ran.
        PresentFrame();
        RequestExit();
    }
};

// Runs the body inside a harness run of the real game. Afterwards it checks two things: that the
// body actually ran, and that the run produced no message boxes in r.boxes.
void InGame(std::function<void()> body) {
    bool ran = false;
    harness::Options options;
    // Caps the harness at ten frames. This bounds the run even if the scene never reaches its exit
    // request.
    options.nMaxFrames = 10;
    // Captured by reference, so the factory copies the current body and points pRan at the local
    // flag. That flag is read only after harness::Run has returned.
    options.makeFactory = [&] {
        struct Factory : CGameSceneFactory {
            std::function<void()> body;
            bool* pRan = nullptr;
            CGameScene* Create(int id) override {
                // Only the logo scene is replaced by the body scene. Any other id gets nullptr.
                if (id != SCENE_LOGO) return nullptr;
                auto* s = new BodyScene;
                s->body = body;
                s->pRan = pRan;
                return s;
            }
        };
        auto* f = new Factory;
        f->body = body;
        f->pRan = &ran;
        return f;
    };
    harness::Result r = harness::Run(options);
    // Under gtest an ASSERT failure inside the body only returns from the lambda, so these checks
    // still run.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(r.boxes.empty());
}

// The headless device is a recording device. Casting it lets the data tests count the draw calls a
// Draw produced.
d3d8record::RecordDevice* Device() {
    return d3d8record::AsRecordDevice(GetDevice());
}

// Calls Update the given number of times. A count of zero leaves the object untouched.
template <class T> void Step(T& obj, int updates) {
    for (int i = 0; i < updates; ++i)
        obj.Update();
}

// --- Fakes -------------------------------------------------------------------

// A stand-in for the field tint: it remembers how it was made and whether it
// was told to vanish.
struct FakeTint : CGameObj {
    // The maker's seven arguments in call order: a, r, g, b, in, out, hold.
    int args[7] = {};
    // Counts Vanish calls, so a test can tell a tint vanished once from one vanished twice or not
    // at all.
    int nVanish = 0;
    void Update() override {}
    void Draw() override {}
    void Vanish() override { ++nVanish; }
};

// Hands out fake tints and keeps a handle to each so a dropped one can still
// be looked at.
struct TintLog {
    // Each handle made here keeps its tint alive after the forest or church drops its own handle.
    std::vector<CHandle<FakeTint>> made;
    // The lambda captures this, so the TintLog must outlive every object that holds the maker.
    FieldTintMaker Maker() {
        return [this](int a, int r, int g, int b, int in, int out, int hold) {
            // The fake is wrapped in a handle at once. Both the log and the returned CGameObj
            // handle share ownership of it.
            CHandle<FakeTint> h(new FakeTint);
            const int values[7] = {a, r, g, b, in, out, hold};
            std::copy(values, values + 7, h->args);
            made.push_back(h);
            return CHandle<CGameObj>(h);
        };
    }
};

// A model that logs what the background asks of it, as text
// ("tree:pos -80 0 150", "tree:render"). Meshes are none: nothing reaches
// the device.
std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Each override notes the call in the shared log and then forwards to CModel. Render only notes,
// so no mesh is drawn and the device sees nothing from these models.
struct SpyModel : CModel {
    std::string name;
    // Not owned. The log must outlive the model, which SpyForest and SpyChurch arrange by
    // declaring the log first.
    std::vector<std::string>* log;
    SpyModel(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    void Note(const std::string& s) { log->push_back(name + ":" + s); }
    void ResetTransform() override {
        Note("reset");
        CModel::ResetTransform();
    }
    void SetPosition(float x, float y, float z) override {
        Note("pos " + Num(x) + " " + Num(y) + " " + Num(z));
        CModel::SetPosition(x, y, z);
    }
    void RotateY(int angle) override {
        Note("yaw " + std::to_string(angle));
        CModel::RotateY(angle);
    }
    void UpdateTransform(float time) override {
        Note("update " + Num(time));
        CModel::UpdateTransform(time);
    }
    void SetTextureScrollV(float v, int mesh) override {
        Note("scrollv " + Num(v) + " " + std::to_string(mesh));
        CModel::SetTextureScrollV(v, mesh);
    }
    // Render is not forwarded, so the log alone records what would have been drawn.
    void Render() override { Note("render"); }
};

// The lines of the log that belong to renders: "name@x y z" per render,
// taken from the position set before it.
std::vector<std::string> Renders(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    std::string pos;
    for (const std::string& line : log) {
        // If a line had no colon, find would return npos and npos + 1 wraps to 0, so the whole
        // line would be taken as the call.
        const auto colon = line.find(':');
        const std::string what = line.substr(colon + 1);
        // rfind with position 0 only matches at the start, so this tests whether the call begins
        // with "pos ".
        if (what.rfind("pos ", 0) == 0) pos = what.substr(4);
        if (what == "render") out.push_back(line.substr(0, colon) + "@" + pos);
    }
    return out;
}

// Builds the same "name@x y z" text that Renders produces, through the same Num formatting.
std::string At(const char* name, float x, float y, float z) {
    return std::string(name) + "@" + Num(x) + " " + Num(y) + " " + Num(z);
}

// Members are built in declaration order. The log exists before the three models that point at it,
// and the forest is built last from them.
struct SpyForest {
    std::vector<std::string> log;
    SpyModel* ground = new SpyModel("ground", &log);
    SpyModel* tree = new SpyModel("tree", &log);
    SpyModel* shadow = new SpyModel("shadow", &log);
    CForest forest{ground, tree, shadow};
};

struct SpyChurch {
    std::vector<std::string> log;
    // The labels follow the order the constructor takes its nine models. The data test below lists
    // pFloor to pWindow in that same order.
    CChurch church{new SpyModel("floor", &log),  new SpyModel("pole", &log),   new SpyModel("chair", &log),
                   new SpyModel("shadow", &log), new SpyModel("floor2", &log), new SpyModel("desk", &log),
                   new SpyModel("cross", &log),  new SpyModel("wall", &log),   new SpyModel("window", &log)};
};

// =============================================================================
// Forest

TEST(ForestStates, ConstructionPlantsFivePairsFromFarToNearWithTheGamesRandomNumbers) {
    InGame([] {
        // A copy of the game's generator taken before construction, so the test can redraw the
        // same numbers the constructor used.
        CRandom replay = g_pApp->random;
        // With null models only the state and placement are checked; nothing is drawn here.
        CForest forest(nullptr, nullptr, nullptr);
        EXPECT_EQ(forest.nMode, SCENERY_STOPPED);
        EXPECT_EQ(forest.nState, SCENERY_HIDDEN);
        EXPECT_EQ(forest.fSpeed, 0.0f);
        EXPECT_EQ(forest.fBrightness, 0.0f);
        EXPECT_EQ(forest.nNextTree, 0);
        EXPECT_FALSE(forest.bCollide);
        EXPECT_EQ(forest.hTint.Get(), nullptr);
        // Per slot: x, z, angle, in slot order.
        for (int slot = 0; slot < CForest::kTrees; ++slot) {
            SCOPED_TRACE(slot);
            // Two slots share each pair index p: slots 0 and 1 are pair 0, and so on.
            const int p = slot / 2;
            const float offset = static_cast<float>(replay.NextBelow(40));
            // The base is 200 - 45 * (10 - 2p) plus a jitter below 20. Pair 0 gives z -250 to -231
            // and pair 4 gives z 110 to 129.
            const float z = static_cast<float>(replay.NextBelow(20)) + 200.0f - 45.0f * (10 - 2 * p);
            const int angle = static_cast<int>(replay.NextBelow(65536));
            EXPECT_TRUE(forest.bTreeActive[slot]);
            // Even slots sit on the left at offset - 105, from -105 to -66. Odd slots sit on the
            // right at 105 - offset, from 66 to 105.
            EXPECT_EQ(forest.trees[slot].x, slot % 2 ? 105.0f - offset : offset - 105.0f);
            EXPECT_EQ(forest.trees[slot].z, z);
            EXPECT_EQ(forest.nTreeAngle[slot], angle);
        }
        // The forest took exactly its thirty numbers.
        EXPECT_EQ(g_pApp->random.Next(), replay.Next());
    });
}

// Each kind is sent to a forest that was first shown with kind 2 (making its one tint) and then
// set moving with kind 6. Kinds -1 and 10 leave everything as it was.
TEST(ForestStates, EachKind) {
    struct Case {
        int kind;
        int state, mode;
        float speed, brightness;
        bool bTint;
    };
    // From a forest shown and moving with its tint.
    const Case cases[] = {
        {0, SCENERY_FADING_IN, SCENERY_MOVING, 5.0f, 1.0f, true},
        {1, SCENERY_FADING_OUT, SCENERY_MOVING, 5.0f, 1.0f, true},
        {2, SCENERY_SHOWN, SCENERY_MOVING, 5.0f, 1.0f, true},
        {3, SCENERY_HIDDEN, SCENERY_MOVING, 5.0f, 0.0f, false},
        {4, SCENERY_SHOWN, SCENERY_MOVING, 5.0f, 1.0f, true},
        {5, SCENERY_SHOWN, SCENERY_MOVING, 5.0f, 1.0f, true},
        {6, SCENERY_SHOWN, SCENERY_MOVING, 5.0f, 1.0f, true},
        {7, SCENERY_SHOWN, SCENERY_SLOWING, 5.0f, 1.0f, true},
        {8, SCENERY_SHOWN, SCENERY_STOPPED, 0.0f, 1.0f, true},
        // Hidden at once; the tint is left to the fade that the stage sends first.
        {9, SCENERY_HIDDEN, SCENERY_STOPPED, 5.0f, 1.0f, true},
        {10, SCENERY_SHOWN, SCENERY_MOVING, 5.0f, 1.0f, true},
        {-1, SCENERY_SHOWN, SCENERY_MOVING, 5.0f, 1.0f, true},
    };
    InGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            TintLog tints;
            CForest forest(nullptr, nullptr, nullptr);
            forest.makeTint = tints.Maker();
            // Kind 2 shows the forest outright and is what makes the tint.
            forest.SetState(2);
            // Kind 6 sets the moving mode at speed 5.
            forest.SetState(6);
            ASSERT_EQ(tints.made.size(), 1u);
            // Kind 3 is the only case that drops brightness to 0 and vanishes the tint. Kind 8
            // zeroes the speed at once, while kind 7 leaves it for the updates to bring down.
            forest.SetState(c.kind);
            EXPECT_EQ(forest.nState, c.state);
            EXPECT_EQ(forest.nMode, c.mode);
            EXPECT_EQ(forest.fSpeed, c.speed);
            EXPECT_EQ(forest.fBrightness, c.brightness);
            EXPECT_EQ(forest.hTint.Get() != nullptr, c.bTint);
            // No kind makes a second tint while one is already held.
            EXPECT_EQ(tints.made.size(), 1u);
            EXPECT_EQ(tints.made[0]->nVanish, c.bTint ? 0 : 1);
        }
    });
}

TEST(ForestStates, OneTintWhileShownMadeAsTheFieldDarkensAndVanishedOnHiding) {
    InGame([] {
        TintLog tints;
        CForest forest(nullptr, nullptr, nullptr);
        forest.makeTint = tints.Maker();
        // Fading in twice makes no tint. The single tint comes from kind 2 below.
        forest.SetState(0);
        forest.SetState(0);
        forest.SetState(2);
        ASSERT_EQ(tints.made.size(), 1u);
        // In maker order: alpha 128, black, in 1, out 255, hold 0.
        EXPECT_EQ(std::vector<int>(tints.made[0]->args, tints.made[0]->args + 7),
                  (std::vector<int>{128, 0, 0, 0, 1, 255, 0}));
        EXPECT_EQ(forest.hTint.Get(), tints.made[0].Get());

        // Hiding vanishes the held tint once and clears the handle.
        forest.SetState(3);
        EXPECT_EQ(tints.made[0]->nVanish, 1);
        EXPECT_EQ(forest.hTint.Get(), nullptr);
        // Only the test's handle holds the dropped tint now.
        EXPECT_EQ(tints.made[0].pBody->nRefCount, 1);

        // Hiding again without a tint only hides; showing again makes a new one.
        forest.SetState(3);
        // A second hide finds no tint, so the count stays at one.
        EXPECT_EQ(tints.made[0]->nVanish, 1);
        forest.SetState(2);
        EXPECT_EQ(tints.made.size(), 2u);

        // Without a maker there is simply no tint.
        CForest bare(nullptr, nullptr, nullptr);
        // With makeTint unset, showing makes no tint and hiding still works.
        bare.SetState(0);
        bare.SetState(2);
        bare.SetState(3);
        EXPECT_EQ(bare.nState, SCENERY_HIDDEN);
    });
}

// Fades step 0.0167 per update. After 59 updates the brightness is 0.9853; the sixtieth would
// reach 1.002, so it is clamped to exactly 1.0 and the state becomes shown.
TEST(ForestStates, FadesTakeSixtyUpdatesAndTheFadeOutHidesAndDropsTheTint) {
    InGame([] {
        TintLog tints;
        CForest forest(nullptr, nullptr, nullptr);
        forest.makeTint = tints.Maker();
        forest.SetState(0);
        Step(forest, 59);
        EXPECT_EQ(forest.nState, SCENERY_FADING_IN);
        // 59 steps of 0.0167 give 0.9853, checked within 1e-4.
        EXPECT_NEAR(forest.fBrightness, 59 * 0.0167f, 1e-4f);
        forest.Update();
        EXPECT_EQ(forest.nState, SCENERY_SHOWN);
        EXPECT_EQ(forest.fBrightness, 1.0f);
        Step(forest, 100);
        EXPECT_EQ(forest.fBrightness, 1.0f);

        forest.SetState(1);
        Step(forest, 59);
        EXPECT_EQ(forest.nState, SCENERY_FADING_OUT);
        // Fading out mirrors fading in: 1 - 59 * 0.0167 = 0.0147. The tint survives the whole
        // fade.
        EXPECT_NEAR(forest.fBrightness, 1.0f - 59 * 0.0167f, 1e-4f);
        EXPECT_EQ(tints.made[0]->nVanish, 0);
        // The sixtieth step would go to -0.002. It is clamped to 0, and only then is the forest
        // hidden and its tint vanished.
        forest.Update();
        EXPECT_EQ(forest.nState, SCENERY_HIDDEN);
        EXPECT_EQ(forest.fBrightness, 0.0f);
        EXPECT_EQ(tints.made[0]->nVanish, 1);
        EXPECT_EQ(forest.hTint.Get(), nullptr);

        // Hidden, nothing fades.
        Step(forest, 10);
        EXPECT_EQ(forest.fBrightness, 0.0f);
    });
}

// Kind 0 only fades. The mode stays stopped from construction, so updates neither move the trees
// nor plant any.
TEST(ForestMotion, StoppedItStandsStillAndPlantsNothing) {
    InGame([] {
        CForest forest(nullptr, nullptr, nullptr);
        forest.SetState(0);
        // A snapshot of the generator, to show no numbers were drawn during the 400 updates.
        const CRandom before = g_pApp->random;
        float z[CForest::kTrees];
        for (int i = 0; i < CForest::kTrees; ++i)
            z[i] = forest.trees[i].z;
        const float scroll = forest.fGroundScroll;
        Step(forest, 400);
        // The counter only advances while the forest moves.
        EXPECT_EQ(forest.nCounter, 0);
        EXPECT_EQ(forest.nNextTree, 0);
        EXPECT_EQ(forest.fGroundScroll, scroll);
        for (int i = 0; i < CForest::kTrees; ++i)
            EXPECT_EQ(forest.trees[i].z, z[i]);
        CRandom after = g_pApp->random, expect = before;
        EXPECT_EQ(after.Next(), expect.Next());
    });
}

TEST(ForestMotion, MovingItScrollsTheGroundMovesTheTreesAndPlantsAPairEvery180Updates) {
    InGame([] {
        CForest forest(nullptr, nullptr, nullptr);
        // Kind 6: moving at speed 5.
        forest.SetState(6);
        forest.Update();
        EXPECT_EQ(forest.nCounter, 1);
        // The ground scroll falls 0.005 per update at this speed: 0.995, then 0.99.
        EXPECT_NEAR(forest.fGroundScroll, 0.995f, 1e-6f);
        const float z0 = forest.trees[0].z;
        forest.Update();
        EXPECT_NEAR(forest.fGroundScroll, 0.99f, 1e-6f);
        // Trees move 0.5 per update at speed 5.
        EXPECT_NEAR(forest.trees[0].z, z0 - 0.5f, 1e-4f);

        // Two updates plus 177 makes 179, one short of the first planting.
        Step(forest, 177); // update 179: nothing new yet
        EXPECT_EQ(forest.nNextTree, 0);
        // Taken just before update 180 so the new pair's three draws per slot can be replayed.
        CRandom replay = g_pApp->random;
        forest.Update(); // update 180
        EXPECT_EQ(forest.nNextTree, 2);
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(slot);
            // The replay uses Next() modulo 40, 20 and a 0xFFFF mask for offset, jitter and angle.
            const float offset = static_cast<float>(replay.Next() % 40);
            const float z = static_cast<float>(replay.Next() % 20) + 200.0f;
            const int angle = static_cast<int>(replay.Next() & 0xFFFF);
            EXPECT_TRUE(forest.bTreeActive[slot]);
            EXPECT_EQ(forest.trees[slot].x, slot ? 105.0f - offset : offset - 105.0f);
            // Moved on in the same update.
            EXPECT_NEAR(forest.trees[slot].z, z - 0.5f, 1e-4f);
            EXPECT_EQ(forest.nTreeAngle[slot], angle);
        }

        // The fifth pair after it goes back into slots 0 and 1.
        Step(forest, 4 * 180);
        // Plantings at updates 360, 540, 720 and 900 advance nNextTree by two each, from 2 to 10.
        // At 10 it wraps to 0, so the next pair reuses slots 0 and 1.
        EXPECT_EQ(forest.nNextTree, 0);
        Step(forest, 180);
        EXPECT_EQ(forest.nNextTree, 2);
        // The ground scroll stays in (0, 1].
        EXPECT_GT(forest.fGroundScroll, 0.0f);
        // Across these 1,082 updates the scroll never dropped to 0 or below, nor rose above 1.
        EXPECT_LE(forest.fGroundScroll, 1.0f);
    });
}

// Planting happens at updates 180, 360, 540, 720 and 900, filling slots 0, 2, 4, 6 and then 8. So
// slot 8 stays its constructed tree until update 900.
TEST(ForestMotion, TreesMoveHalfAUnitAnUpdateAtSpeed5AndLeaveBelowMinus300) {
    InGame([] {
        CForest forest(nullptr, nullptr, nullptr);
        // The nearest constructed pair (slots 8 and 9, z 110-129) leaves
        // before its slots are planted again on update 900.
        forest.SetState(6);
        // Slot 8 starts between 110 and 129.
        const float start = forest.trees[8].z;
        forest.Update();
        EXPECT_NEAR(forest.trees[8].z, start - 0.5f, 1e-4f);
        int left = 0;
        // Counting starts at 2 because one update has already run. The bound of 900 stops the loop
        // before slot 8 is planted again.
        for (int n = 2; n < 900 && !left; ++n) {
            forest.Update();
            if (!forest.bTreeActive[8]) left = n;
        }
        // Leaving needs z below -300. From start 120 that takes 420 / 0.5 = 840 updates plus one
        // for the strict inequality, which is 841; from 129 it is 859. All of these are under 900.
        EXPECT_NEAR(left, (start + 300.0f) / 0.5f + 1.0f, 1.0f);
        EXPECT_LT(forest.trees[8].z, -300.0f);
    });
}

TEST(ForestMotion, SlowingDownTakes250UpdatesFromSpeed5ThenItStops) {
    InGame([] {
        CForest forest(nullptr, nullptr, nullptr);
        forest.SetState(6);
        // Kind 7 starts slowing from the current speed.
        forest.SetState(7);
        Step(forest, 249);
        EXPECT_EQ(forest.nMode, SCENERY_SLOWING);
        // Slowing takes 5 down over 250 updates, 0.02 per update, so 249 updates leave 0.02.
        EXPECT_NEAR(forest.fSpeed, 0.02f, 1e-4f);
        // Two more updates, not one, leave room for float rounding before the speed reaches 0 and
        // the mode becomes stopped.
        Step(forest, 2);
        EXPECT_EQ(forest.nMode, SCENERY_STOPPED);
        EXPECT_EQ(forest.fSpeed, 0.0f);
        const int counter = forest.nCounter;
        Step(forest, 10);
        EXPECT_EQ(forest.nCounter, counter);
    });
}

TEST(ForestDrawing, GroundAtEveryLevelTreesFromNewestToOldestFromLevel1) {
    InGame([] {
        SpyForest spy;
        CForest& forest = spy.forest;
        // Hidden: nothing.
        forest.Draw();
        EXPECT_TRUE(spy.log.empty());

        // Shown outright with brightness 1, then set moving.
        forest.SetState(2);
        forest.SetState(6);
        // Exactly one planting, at update 180, fills slots 0 and 1.
        Step(forest, 180); // one new pair: nNextTree 2
        // An inactive slot is skipped in drawing; this is why slot 5 is missing from the expected
        // order.
        forest.bTreeActive[5] = 0;
        ASSERT_EQ(forest.nNextTree, 2);

        // At effects level 0 only the ground is drawn: reset, placed at the origin, updated at
        // time 0, scrolled with mesh argument -1, then rendered.
        g_pApp->nEffectLevel = 0;
        forest.Draw();
        const std::vector<std::string> groundOnly = {
            "ground:reset",    "ground:pos 0 0 0",
            "ground:update 0", "ground:scrollv " + Num(forest.fGroundScroll) + " -1",
            "ground:render",
        };
        EXPECT_EQ(spy.log, groundOnly);

        for (int level : {1, 2}) {
            SCOPED_TRACE(level);
            g_pApp->nEffectLevel = level;
            spy.log.clear();
            forest.Draw();
            std::vector<std::string> expect = {"ground@0 0 0"};
            // Drawing starts at the newest slot, nNextTree - 1 = 1, and goes down to 0. It then
            // wraps to 9 and goes down to nNextTree, which gives 1, 0, 9, 8, 7, 6, 4, 3, 2 with
            // inactive slot 5 skipped.
            for (int slot : {1, 0, 9, 8, 7, 6, 4, 3, 2}) {
                const SceneryPoint& t = forest.trees[slot];
                // Each shadow is rendered just above the ground at y 1, before its tree at y 0 in
                // the same place.
                expect.push_back(At("shadow", t.x, 1.0f, t.z));
                expect.push_back(At("tree", t.x, 0.0f, t.z));
            }
            EXPECT_EQ(Renders(spy.log), expect);
            // Each shadow turned by its own angle; the trees never turned.
            std::vector<std::string> yaws;
            for (const std::string& line : spy.log)
                if (line.find(":yaw ") != std::string::npos) yaws.push_back(line);
            // Nine active slots, one shadow yaw each.
            ASSERT_EQ(yaws.size(), 9u);
            // yaws[0] belongs to slot 1, the first drawn; yaws[2] belongs to slot 9, the third.
            EXPECT_EQ(yaws[0], "shadow:yaw " + std::to_string(forest.nTreeAngle[1]));
            EXPECT_EQ(yaws[2], "shadow:yaw " + std::to_string(forest.nTreeAngle[9]));
        }
    });
}

TEST(ForestDrawing, CameraLightsAndStates) {
    InGame([] {
        CForest forest(nullptr, nullptr, nullptr);
        forest.SetState(0);
        // Thirty fade-in updates leave a brightness of about 0.5, so the checks below cover a
        // value between the ends.
        Step(forest, 30);
        forest.Draw();
        float ambient[4] = {};
        GetLightAmbient(ambient);
        // Ambient red is five times the brightness, while the diffuse light equals it.
        EXPECT_FLOAT_EQ(ambient[0], forest.fBrightness * 5.0f);
        float r, g, b;
        GetLightDiffuse(0, &r, &g, &b);
        EXPECT_EQ(r, forest.fBrightness);
        EXPECT_EQ(g, forest.fBrightness);
        EXPECT_EQ(b, forest.fBrightness);
        EXPECT_TRUE(IsLightEnabled(0));
        // After Draw the cached states show depth test and write on, fog off, counter-clockwise
        // culling, and V wrapping on stage 0 for the scrolled ground.
        EXPECT_EQ(GetCachedRenderState(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
        EXPECT_EQ(GetCachedRenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
        EXPECT_EQ(GetCachedRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
        EXPECT_EQ(GetCachedRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
        EXPECT_EQ(GetCachedTextureStageState(0, D3DTSS_ADDRESSV), static_cast<DWORD>(D3DTADDRESS_WRAP));
    });
}

// =============================================================================
// Scroll overlay

TEST(OverlayStates, EachKindFromEachState) {
    // Runs without the game: the overlay's state changes need no App.
    struct Case {
        int from, kind, state;
        bool bZeroed; // alpha and scrolls back to 0
    };
    // Kind 0 turns the overlay off from any state and zeroes it. Kind 1 only starts a zeroed
    // fade-in from off. Kind 2 fades out unless already off. Kind 3 jumps to shown, keeping alpha.
    // Kind 4 changes nothing.
    const Case cases[] = {
        {CScrollOverlay::OFF, 0, CScrollOverlay::OFF, true},
        {CScrollOverlay::OFF, 1, CScrollOverlay::FADING_IN, true},
        {CScrollOverlay::OFF, 2, CScrollOverlay::OFF, false},
        {CScrollOverlay::OFF, 3, CScrollOverlay::SHOWN, false},
        {CScrollOverlay::FADING_IN, 0, CScrollOverlay::OFF, true},
        {CScrollOverlay::FADING_IN, 1, CScrollOverlay::FADING_IN, false},
        {CScrollOverlay::FADING_IN, 2, CScrollOverlay::FADING_OUT, false},
        {CScrollOverlay::SHOWN, 1, CScrollOverlay::SHOWN, false},
        {CScrollOverlay::SHOWN, 2, CScrollOverlay::FADING_OUT, false},
        {CScrollOverlay::SHOWN, 4, CScrollOverlay::SHOWN, false},
        {CScrollOverlay::FADING_OUT, 3, CScrollOverlay::SHOWN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " kind " + std::to_string(c.kind));
        CScrollOverlay overlay;
        // Alpha and scrolls are set to non-zero values so that a reset to 0 is visible.
        overlay.nState = c.from;
        overlay.nAlpha = 100;
        overlay.fScrollA = 300.0f;
        overlay.fScrollB = 200.0f;
        overlay.SetState(c.kind);
        EXPECT_EQ(overlay.nState, c.state);
        EXPECT_EQ(overlay.nAlpha, c.bZeroed ? 0 : 100);
        EXPECT_EQ(overlay.fScrollA, c.bZeroed ? 0.0f : 300.0f);
        EXPECT_EQ(overlay.fScrollB, c.bZeroed ? 0.0f : 200.0f);
    }
}

TEST(OverlayStates, FadesInOver64UpdatesScrollsAndWrapsAndFadesOutToOff) {
    CScrollOverlay overlay;
    EXPECT_EQ(overlay.nState, CScrollOverlay::OFF);
    EXPECT_EQ(overlay.fX, 0.0f);
    EXPECT_EQ(overlay.fScaleX, 1.0f);
    Step(overlay, 5); // off: nothing moves
    EXPECT_EQ(overlay.fScrollA, 0.0f);

    // Kind 1 from off starts a fade-in from alpha 0 and scroll 0.
    overlay.SetState(1);
    overlay.Update();
    EXPECT_EQ(overlay.nAlpha, 4);
    // Strip A moves back 0.5 per update modulo 768, so 0 - 0.5 wraps to 767.5. Strip B moves 0.25,
    // giving 767.75.
    EXPECT_EQ(overlay.fScrollA, 767.5f);
    EXPECT_EQ(overlay.fScrollB, 767.75f);
    Step(overlay, 62);
    EXPECT_EQ(overlay.nState, CScrollOverlay::FADING_IN);
    // Alpha climbs 4 per update: 4 * 63 = 252 after 63 updates. The sixty-fourth would reach 256,
    // so it is clamped to 255 and the state becomes shown.
    EXPECT_EQ(overlay.nAlpha, 252);
    overlay.Update();
    EXPECT_EQ(overlay.nState, CScrollOverlay::SHOWN);
    EXPECT_EQ(overlay.nAlpha, 255);

    // Shown it goes on scrolling: strip A wraps every 1536 updates.
    Step(overlay, 1536 - 64);
    // 768 / 0.5 = 1536 updates per turn of strip A. 64 fade updates plus 1472 bring it back to 0.
    EXPECT_EQ(overlay.fScrollA, 0.0f);
    overlay.Update();
    EXPECT_EQ(overlay.fScrollA, 767.5f);
    EXPECT_GE(overlay.fScrollB, 0.0f);
    // Strip B turns every 3072 updates, so here it is only somewhere inside [0, 768).
    EXPECT_LT(overlay.fScrollB, 768.0f);

    overlay.SetState(2);
    Step(overlay, 63);
    EXPECT_EQ(overlay.nState, CScrollOverlay::FADING_OUT);
    // Fading out drops alpha 4 per update: 255 - 63 * 4 = 3. The next step would go below 0, so
    // the overlay turns off with alpha and both scrolls reset.
    EXPECT_EQ(overlay.nAlpha, 3);
    overlay.Update();
    EXPECT_EQ(overlay.nState, CScrollOverlay::OFF);
    EXPECT_EQ(overlay.nAlpha, 0);
    EXPECT_EQ(overlay.fScrollA, 0.0f);
    EXPECT_EQ(overlay.fScrollB, 0.0f);
}

TEST(OverlayDrawing, StripsCoverTheFieldOnLayer0WithHalfAndQuarterAlpha) {
    InGame([] {
        CSpriteManager& sprites = g_pApp->spriteManager;
        constexpr int kTable = 2;
        // Loads the sprite table into slot 2. Elements 127 and 128 are the two strips, and the
        // batch read is layer 0 of that table.
        ASSERT_TRUE(sprites.LoadSpriteTable(kTable, "data\\sprite.qim", "stage1", true, "data\\stage1.spd"));
        ASSERT_NE(sprites.GetElement(127, 0), nullptr);
        ASSERT_NE(sprites.GetElement(128, 0), nullptr);
        const VertexBatch& batch = sprites.GetBatch(0, kTable, false);

        struct Case {
            int left, right;
            float scrollA, scrollB;
            int alpha;
        };
        // Fields are left, right, scrollA, scrollB and alpha. An alpha of 0 still queues strips,
        // only with a zero alpha byte.
        const Case cases[] = {
            {116, 524, 0.0f, 0.0f, 255},
            {116, 524, 767.5f, 383.25f, 100},
            {0, 640, 200.0f, 700.0f, 0},
            {-4, 644, 10.5f, 0.25f, 7},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.left) + " " + Num(c.scrollA) + " " + std::to_string(c.alpha));
            g_pApp->nFieldLeft = c.left;
            g_pApp->nFieldRight = c.right;
            CScrollOverlay overlay;
            // Kind 0 turns the overlay off, so the first Draw must queue nothing.
            overlay.SetState(0);
            overlay.Draw(); // off: nothing
            EXPECT_EQ(batch.GetCount(), 0);

            overlay.nState = CScrollOverlay::SHOWN;
            overlay.nAlpha = c.alpha;
            overlay.fScrollA = c.scrollA;
            overlay.fScrollB = c.scrollB;
            overlay.Draw();

            // Expected strips: one every 768 pixels from left - 768 + scroll
            // while left of the field's right edge, at truncated positions;
            // all of strip A before strip B.
            struct Strip {
                float x;
                std::uint32_t colour;
                float centre;
            };
            std::vector<Strip> expect;
            // Strip A uses half the alpha and strip B a quarter. For case 2, with alpha 100, that
            // is 50 and 25.
            for (const auto& [seq, scroll, alpha] :
                 {std::tuple{127, c.scrollA, c.alpha / 2}, std::tuple{128, c.scrollB, c.alpha / 4}}) {
                const float centre = sprites.GetElement(seq, 0)->fCenterX;
                std::vector<float> xs;
                // Worked case 2 for strip A: 116 - 768 + 767.5 = 115.5, truncated to 115; the next
                // position, 883.5, is past 524. For strip B: -268.75 truncates to -268, then
                // 499.25 gives 499. The int cast truncates toward zero, so in case 4 strip A's
                // -761.5 becomes -761.
                for (float x = c.left - 768.0f + scroll; x < c.right; x += 768.0f)
                    xs.push_back(static_cast<float>(static_cast<int>(x)));
                // The positions span the field: the first at or left of its
                // left edge, the last within 768 of its right edge.
                ASSERT_FALSE(xs.empty());
                EXPECT_LE(xs.front(), c.left);
                EXPECT_GE(xs.back() + 768.0f, c.right - 1.0f);
                for (float x : xs)
                    expect.push_back({x, (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu, centre});
            }
            // Each strip is six vertices in the batch.
            ASSERT_EQ(batch.GetCount(), static_cast<int>(expect.size() * 6));
            for (size_t i = 0; i < expect.size(); ++i) {
                SCOPED_TRACE(i);
                // Strips are checked in queue order, all of strip A and then strip B, six vertices
                // apiece.
                const LayerVertex* v = batch.GetVertices() + 6 * i;
                float minX = v[0].x, maxX = v[0].x, minY = v[0].y;
                for (int k = 0; k < 6; ++k) {
                    EXPECT_EQ(v[k].colour, expect[i].colour);
                    minX = std::min(minX, v[k].x);
                    maxX = std::max(maxX, v[k].x);
                    minY = std::min(minY, v[k].y);
                }
                // Scaled 1.5 about the element's drawing centre.
                EXPECT_NEAR(minX, expect[i].x - 1.5f * expect[i].centre, 1.0f);
                EXPECT_NEAR(maxX - minX, 768.0f, 1.0f);
                // Both strips are checked against element 127's vertical centre at y 48.
                EXPECT_NEAR(minY, 48.0f - 1.5f * sprites.GetElement(127, 0)->fCenterY, 1.0f);
            }
            // Rendering flushes the batch, so the next case's empty-batch check starts from
            // nothing.
            sprites.Render();
        }
    });
}

// =============================================================================
// Church

TEST(ChurchStates, ConstructionPlacesTwentyPewsAndFourPoles) {
    // Runs without the game: construction only places things, and the spy models record nothing
    // until a draw.
    SpyChurch spy;
    const CChurch& church = spy.church;
    EXPECT_EQ(church.nMode, SCENERY_STOPPED);
    EXPECT_EQ(church.nState, SCENERY_HIDDEN);
    EXPECT_EQ(church.fSpeed, 0.0f);
    EXPECT_EQ(church.fBrightness, 0.0f);
    // The floor starts at z 200; the camera eye is at y 320, z -350, looking at y 0, z -60.
    EXPECT_EQ(church.fFloorZ, 200.0f);
    EXPECT_EQ(church.nNextChair, 0);
    EXPECT_EQ(church.eye.y, 320.0f);
    EXPECT_EQ(church.eye.z, -350.0f);
    EXPECT_EQ(church.target.y, 0.0f);
    EXPECT_EQ(church.target.z, -60.0f);
    // Pews come in pairs at x -70 and 70. They run from -100 to 140 in steps of 60, then from 300
    // to 540 after a gap.
    const float z[10] = {-100, -40, 20, 80, 140, 300, 360, 420, 480, 540};
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(church.chairs[2 * k].x, -70.0f);
        EXPECT_EQ(church.chairs[2 * k + 1].x, 70.0f);
        EXPECT_EQ(church.chairs[2 * k].z, z[k]);
        EXPECT_EQ(church.chairs[2 * k + 1].z, z[k]);
        EXPECT_TRUE(church.bChairActive[2 * k] && church.bChairActive[2 * k + 1]);
    }
    // Poles stand at x ±100 and z ±200.
    const float poles[4][2] = {{-100, 200}, {100, 200}, {-100, -200}, {100, -200}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(church.poles[i].x, poles[i][0]);
        EXPECT_EQ(church.poles[i].z, poles[i][1]);
        EXPECT_TRUE(church.bPoleActive[i]);
    }
}

TEST(ChurchStates, EachKind) {
    struct Case {
        int kind;
        int state, mode;
        float speed, brightness, altarZ, eyeY, targetY;
        bool bTint;
    };
    // From a church shown and moving with its tint, the altar marked at 77.
    const Case cases[] = {
        {0, SCENERY_FADING_IN, SCENERY_MOVING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {1, SCENERY_FADING_OUT, SCENERY_MOVING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {2, SCENERY_SHOWN, SCENERY_MOVING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {3, SCENERY_HIDDEN, SCENERY_MOVING, 1.0f, 0.0f, 77.0f, 320.0f, 0.0f, false},
        {4, SCENERY_SHOWN, SCENERY_MOVING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {5, SCENERY_SHOWN, SCENERY_MOVING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {7, SCENERY_SHOWN, SCENERY_SLOWING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {8, SCENERY_SHOWN, SCENERY_STOPPED, 0.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {9, SCENERY_SHOWN, CHURCH_TO_ALTAR, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {10, SCENERY_SHOWN, CHURCH_APPROACH, 1.0f, 1.0f, 450.0f, 320.0f, 0.0f, true},
        {11, SCENERY_SHOWN, CHURCH_AT_ALTAR, 0.0f, 1.0f, 120.0f, 240.0f, 120.0f, true},
        {12, SCENERY_HIDDEN, SCENERY_STOPPED, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
        {13, SCENERY_SHOWN, SCENERY_MOVING, 1.0f, 1.0f, 77.0f, 320.0f, 0.0f, true},
    };
    // As with the forest, each kind is sent to a church that was shown with kind 2 and then set
    // moving with kind 6, here at speed 1. Kind 13 changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TintLog tints;
        SpyChurch spy;
        CChurch& church = spy.church;
        church.makeTint = tints.Maker();
        church.SetState(2);
        church.SetState(6);
        // Set after setup, so the table shows which kinds overwrite the altar position: only 10,
        // to 450, and 11, to 120.
        church.fAltarZ = 77.0f;
        church.SetState(c.kind);
        EXPECT_EQ(church.nState, c.state);
        EXPECT_EQ(church.nMode, c.mode);
        EXPECT_EQ(church.fSpeed, c.speed);
        EXPECT_EQ(church.fBrightness, c.brightness);
        EXPECT_EQ(church.fAltarZ, c.altarZ);
        EXPECT_EQ(church.eye.y, c.eyeY);
        EXPECT_EQ(church.target.y, c.targetY);
        ASSERT_EQ(tints.made.size(), 1u);
        // The church tint is grey (32, 32, 32), where the forest's is black.
        EXPECT_EQ(std::vector<int>(tints.made[0]->args, tints.made[0]->args + 7),
                  (std::vector<int>{128, 32, 32, 32, 1, 255, 0}));
        EXPECT_EQ(church.hTint.Get() != nullptr, c.bTint);
        EXPECT_EQ(tints.made[0]->nVanish, c.bTint ? 0 : 1);
    }
}

TEST(ChurchStates, FadesAsTheForest) {
    TintLog tints;
    SpyChurch spy;
    CChurch& church = spy.church;
    church.makeTint = tints.Maker();
    // Two fade-ins still give a single tint over the whole fade in and out.
    church.SetState(0);
    church.SetState(0);
    Step(church, 60);
    EXPECT_EQ(church.nState, SCENERY_SHOWN);
    EXPECT_EQ(church.fBrightness, 1.0f);
    church.SetState(1);
    Step(church, 60);
    EXPECT_EQ(church.nState, SCENERY_HIDDEN);
    ASSERT_EQ(tints.made.size(), 1u);
    EXPECT_EQ(tints.made[0]->nVanish, 1);
    EXPECT_EQ(church.hTint.Get(), nullptr);
}

TEST(ChurchMotion, MovingTheFloorWrapsEvery400AndThePewsComeRoundAPairAtATime) {
    SpyChurch spy;
    CChurch& church = spy.church;
    church.SetState(6);
    Step(church, 10);
    // At speed 1 everything moves 0.4 per update: 10 updates bring the floor from 200 to 196 and
    // pew 0 from -100 to -104.
    EXPECT_NEAR(church.fFloorZ, 196.0f, 1e-3f);
    EXPECT_NEAR(church.chairs[0].z, -104.0f, 1e-3f);
    EXPECT_NEAR(church.poles[0].z, 196.0f, 1e-3f);
    // The floor passes 0 after 500 updates and comes back at the far end.
    Step(church, 491);
    // 200 - 0.4 * 501 = -0.4, which wraps by 400 to 399.6.
    EXPECT_GT(church.fFloorZ, 350.0f);
    EXPECT_LT(church.fFloorZ, 400.0f);
    // The nearest pair (z -100) went below -200 after 251 updates and the
    // next (z -40) after 401: two pairs sent 800 further away.
    EXPECT_EQ(church.nNextChair, 4);
    // Pew 0 went below -200 at update 251 (z -200.4) and was sent 800 further, giving -100 - 200.4
    // + 800 = 499.6.
    EXPECT_NEAR(church.chairs[0].z, -100.0f - 0.4f * 501 + 800.0f, 0.05f);
    EXPECT_NEAR(church.chairs[1].z, church.chairs[0].z, 1e-4f);
    // The pole at -200 was likewise sent 800 further: -200 - 200.4 + 800 = 399.6.
    EXPECT_NEAR(church.poles[2].z, -200.0f - 0.4f * 501 + 800.0f, 0.05f);
    for (int i = 0; i < CChurch::kChairs; ++i)
        EXPECT_TRUE(church.bChairActive[i]);
    for (int i = 0; i < CChurch::kPoles; ++i)
        EXPECT_TRUE(church.bPoleActive[i]);

    // Slowing takes 100 updates from speed 1; stopped, nothing moves.
    church.SetState(7);
    // From speed 1 over 100 updates the speed drops 0.01 per update. Two more updates tolerate
    // rounding before the stop.
    Step(church, 99);
    EXPECT_EQ(church.nMode, SCENERY_SLOWING);
    Step(church, 2);
    EXPECT_EQ(church.nMode, SCENERY_STOPPED);
    const float floor = church.fFloorZ;
    // Stopped, the floor no longer moves.
    Step(church, 50);
    EXPECT_EQ(church.fFloorZ, floor);
}

TEST(ChurchMotion, TheAltarApproachThenTheCameraDescentThenMode11) {
    SpyChurch spy;
    CChurch& church = spy.church;
    // Kind 0 fades in; kind 9 then heads for the altar while still moving at speed 1.
    church.SetState(0);
    church.SetState(9);
    // The floor phase passes 100 after 250 updates: the altar starts at 450
    // and everything at z >= 120 leaves.
    int toApproach = 0;
    // After 250 updates the floor is at 200 - 100 = 100. On update 251 it is at 99.6, just past
    // 100, and the approach begins.
    for (int n = 1; n < 400 && !toApproach; ++n) {
        church.Update();
        if (church.nMode == CHURCH_APPROACH) toApproach = n;
    }
    EXPECT_NEAR(toApproach, 251, 1);
    // At the change the altar is placed at 450, and every pew and pole at z 120 or more is made
    // inactive.
    EXPECT_EQ(church.fAltarZ, 450.0f);
    for (int i = 0; i < CChurch::kChairs; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<bool>(church.bChairActive[i]), church.chairs[i].z < 120.0f);
    }
    for (int i = 0; i < CChurch::kPoles; ++i)
        EXPECT_EQ(static_cast<bool>(church.bPoleActive[i]), church.poles[i].z < 120.0f);
    const float floorAtChange = church.fFloorZ;

    // The altar comes from 450 to 120 in 825 updates, then stops.
    int arrived = 0;
    // The altar travels 330 from 450 to 120 at 0.4 per update, which takes 825 updates, and then
    // the speed is 0.
    for (int n = 1; n < 1000 && !arrived; ++n) {
        church.Update();
        if (church.fSpeed == 0.0f) arrived = n;
    }
    // Over the same 825 updates the floor fell 330 without wrapping, which the next checks rely
    // on.
    EXPECT_NEAR(arrived, 825, 1);
    EXPECT_LE(church.fAltarZ, 120.0f);
    EXPECT_GT(church.fAltarZ, 119.5f);
    // The floor no longer wraps once the altar approaches.
    EXPECT_LT(church.fFloorZ, floorAtChange - 300.0f);
    // The pews that came round during the approach did not come back.
    for (int i = 0; i < CChurch::kChairs; ++i)
        if (church.bChairActive[i]) {
            EXPECT_LT(church.chairs[i].z, 120.0f);
        }

    // Then 500 updates of the camera coming down, and mode 11.
    int atAltar = 0;
    // The descent brings the eye from y 320 to 240 and the target from 0 to 120 over about 500
    // updates. That is 0.16 and 0.24 per update, checked against small tolerances on the way.
    for (int n = 1; n < 800 && !atAltar; ++n) {
        church.Update();
        if (church.nMode == CHURCH_AT_ALTAR) {
            atAltar = n;
        } else {
            // Neither value overshoots its end during the descent.
            EXPECT_GE(church.eye.y, 239.8f);
            EXPECT_LE(church.target.y, 120.3f);
        }
    }
    // The altar mode fixes the eye at 240 and the target at 120 exactly.
    EXPECT_NEAR(atAltar, 500, 2);
    EXPECT_EQ(church.eye.y, 240.0f);
    EXPECT_EQ(church.target.y, 120.0f);
    EXPECT_EQ(church.fAltarZ, 120.0f);
    // At the altar it stands still.
    const float floor = church.fFloorZ;
    Step(church, 50);
    EXPECT_EQ(church.fFloorZ, floor);
    EXPECT_EQ(church.nMode, CHURCH_AT_ALTAR);
}

TEST(ChurchDrawing, WhatEachModeDrawsAtEachLevel) {
    InGame([] {
        SpyChurch spy;
        CChurch& church = spy.church;
        // Hidden: Draw logs nothing.
        church.Draw(); // hidden
        EXPECT_TRUE(spy.log.empty());
        church.SetState(2);
        church.SetState(6);
        // Pew pair 0 came round at update 251, so nNextChair is 2 after 260 updates.
        Step(church, 260); // the nearest pair came round: drawing starts at slot 1
        // Inactive pew 7 and pole 1 are left out of the expected renders.
        church.bChairActive[7] = 0;
        church.bPoleActive[1] = 0;
        ASSERT_EQ(church.nNextChair, 2);

        // The floor is rendered twice, at fFloorZ and 400 behind it, matching the wrap distance of
        // 400.
        const std::vector<std::string> floors = {At("floor", 0, 0, church.fFloorZ),
                                                 At("floor", 0, 0, church.fFloorZ - 400.0f)};
        std::vector<std::string> furnished = floors;
        // As in the forest, pews are drawn newest first from slot 1 down to 0, then from 19 down
        // to nNextChair. Each pew is followed by its shadow at the same spot, at y 0.
        for (int slot : {1, 0, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 6, 5, 4, 3, 2}) {
            furnished.push_back(At("chair", church.chairs[slot].x, 0, church.chairs[slot].z));
            furnished.push_back(At("shadow", church.chairs[slot].x, 0, church.chairs[slot].z));
        }
        for (int pole : {0, 2, 3})
            furnished.push_back(At("pole", church.poles[pole].x, 0, church.poles[pole].z));

        struct Case {
            int level;
            std::vector<std::string> expect;
        };
        // Level 0 draws only the floors; levels 1 and 2 add the pews and then the active poles in
        // index order.
        for (const Case& c : {Case{0, floors}, Case{1, furnished}, Case{2, furnished}}) {
            SCOPED_TRACE(c.level);
            g_pApp->nEffectLevel = c.level;
            spy.log.clear();
            church.Draw();
            EXPECT_EQ(Renders(spy.log), c.expect);
        }

        // Approaching: the nave and then the altar group, the window lit ten
        // times brighter and the desk and cross at 0.8.
        church.SetState(10);
        // Approaching draws the altar group at 450 even at level 0, after the floors.
        g_pApp->nEffectLevel = 0;
        spy.log.clear();
        church.Draw();
        std::vector<std::string> expect = floors;
        for (const char* part : {"floor2", "wall", "window", "desk", "cross"})
            expect.push_back(At(part, 0, 0, 450.0f));
        EXPECT_EQ(Renders(spy.log), expect);
        float ambient[4] = {};
        GetLightAmbient(ambient);
        // Read after the cross, the last thing drawn, so the ambient is the cross's 0.8.
        EXPECT_FLOAT_EQ(ambient[0], 0.8f);

        // At the altar only the altar group.
        church.SetState(11);
        // At the altar, neither floors nor pews are drawn at any level; only the group is, at 120.
        for (int level : {0, 2}) {
            g_pApp->nEffectLevel = level;
            spy.log.clear();
            church.Draw();
            std::vector<std::string> altar;
            for (const char* part : {"floor2", "wall", "window", "desk", "cross"})
                altar.push_back(At(part, 0, 0, 120.0f));
            EXPECT_EQ(Renders(spy.log), altar);
        }
        float r, g, b;
        GetLightDiffuse(0, &r, &g, &b);
        // The diffuse light left after drawing the altar group is 1.2.
        EXPECT_FLOAT_EQ(r, 1.2f);
        // Stage 1 is left clamped on U and modulating.
        EXPECT_EQ(GetCachedTextureStageState(1, D3DTSS_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
        EXPECT_EQ(GetCachedTextureStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    });
}

// =============================================================================
// The game's data

// The picture every material of a model shows on stage 0; null when there is
// none, or when the materials do not agree.
CTexture* ModelTexture(CModel* model, int* holders) {
    // Walks every material of every mesh and compares each one's stage-0 picture with the first.
    // If there are no materials, seen stays null and null is returned.
    CTexture* seen = nullptr;
    *holders = 0;
    for (CZelkObject* m = model->meshes.GetHead(); m; m = m->pNext)
        for (CZelkObject* o = static_cast<CModelMesh*>(m)->materials.GetHead(); o; o = o->pNext) {
            CTexture* t = static_cast<CModelMaterial*>(o)->GetTexture(0);
            // On the first material that disagrees it returns at once, with holders counting only
            // those seen so far.
            if (*holders && t != seen) return nullptr;
            seen = t;
            ++*holders;
        }
    // holders ends as the number of materials; for example, three materials sharing one picture
    // give 3.
    return seen;
}

// Checks that the model has meshes and a single stage-0 picture shared by all its materials, and
// that the picture's reference count equals the number of those materials.
void ExpectTextured(CModel* model, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_NE(model, nullptr);
    EXPECT_GT(model->GetMeshCount(), 0);
    int holders = 0;
    CTexture* t = ModelTexture(model, &holders);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsValid());
    // Only the model holds its picture.
    EXPECT_EQ(t->nRefCount, holders);
}

// Extra references on models, to see that the owner's destructor drops its own.
struct Held {
    // Each model gets one extra reference here, so its count can still be read after the owner is
    // gone.
    std::vector<CModel*> models;
    void Hold(CModel* m) {
        m->AddRef();
        models.push_back(m);
    }
    // Called once the owner is destroyed: a count of 1 means only the reference from Hold remains.
    // Release then drops it.
    void ExpectReleasedAndDrop() {
        for (CModel* m : models) {
            EXPECT_EQ(m->nRefCount, 1);
            m->Release();
        }
    }
};

TEST(SceneryData, TheForestLoadsItsThreeTexturedModelsAndReleasesThem) {
    InGame([] {
        Held held;
        {
            // The default constructor loads the models from the game's data. The inner block
            // destroys the forest before the release check.
            auto forest = std::make_unique<CForest>();
            ExpectTextured(forest->pGround, "ground");
            ExpectTextured(forest->pTree, "tree");
            ExpectTextured(forest->pTreeShadow, "shadow");
            // Loading leaves linear filtering on stage 0.
            EXPECT_EQ(GetCachedTextureStageState(0, D3DTSS_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
            EXPECT_EQ(GetCachedTextureStageState(0, D3DTSS_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
            for (CModel* m : {forest->pGround, forest->pTree, forest->pTreeShadow})
                held.Hold(m);

            // Drawn with the data: the ground alone at level 0, trees too above.
            forest->SetState(2);
            // Kind 2 shows the forest at full brightness. Each level's draw calls are counted from
            // the recording device.
            size_t draws[3];
            for (int level = 0; level < 3; ++level) {
                g_pApp->nEffectLevel = level;
                const size_t before = Device()->DrawCount();
                forest->Draw();
                draws[level] = Device()->DrawCount() - before;
            }
            // Level 0 draws the ground alone, level 1 adds the trees, and level 2 draws no more
            // than level 1.
            EXPECT_GT(draws[0], 0u);
            EXPECT_GT(draws[1], draws[0]);
            EXPECT_EQ(draws[2], draws[1]);
        }
        // Runs after the forest's destructor, so each count of 1 shows the destructor released its
        // own reference.
        held.ExpectReleasedAndDrop();
    });
}

TEST(SceneryData, TheChurchLoadsItsNineModelsAndReleasesThem) {
    InGame([] {
        Held held;
        {
            // Only eight of the nine models are checked for a picture; the cross is checked for
            // meshes only.
            auto church = std::make_unique<CChurch>();
            ExpectTextured(church->pFloor, "floor");
            ExpectTextured(church->pPole, "pole");
            ExpectTextured(church->pChair, "chair");
            ExpectTextured(church->pChairShadow, "chair shadow");
            ExpectTextured(church->pFloor2, "floor2");
            ExpectTextured(church->pDesk, "desk");
            ExpectTextured(church->pWall, "wall");
            ExpectTextured(church->pWindow, "window");
            // The cross has no picture of its own.
            ASSERT_NE(church->pCross, nullptr);
            EXPECT_GT(church->pCross->GetMeshCount(), 0);
            for (CModel* m : {church->pFloor, church->pPole, church->pChair, church->pChairShadow,
                              church->pFloor2, church->pDesk, church->pCross, church->pWall, church->pWindow})
                held.Hold(m);

            church->SetState(2);
            // Kind 11 goes straight to the altar, so Draw renders the altar group.
            church->SetState(11);
            const size_t before = Device()->DrawCount();
            church->Draw();
            EXPECT_GT(Device()->DrawCount() - before, 0u);
        }
        // Runs after the church is destroyed at the end of the block.
        held.ExpectReleasedAndDrop();
    });
}

} // namespace
