// Sprite tables loaded through the manager, the geometry of the draw calls,
// and the order in which the layer batches reach the headless device.
#include "tests/engine/graphics/graphics_fixture.h"

#include "engine/core/angle.h"
#include "engine/texture/texture.h"
#include "game/framework/app.h"
#include "game/framework/sprite_manager.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using graphicstest::g_boxes;

const std::string kArchive = std::string(KORVEL_DATA_DIR) + "/sprite.qim";

// Every test gets a started headless device, a scratch folder for its own .spd files, the
// manager's debugger text collected in `debug`, and a manager built as (8, 4); table id 4 and
// layer id 8 are out of range for it.
class SpriteManagerTest : public graphicstest::GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        ASSERT_EQ(1, Start());
        // The process id in the folder name keeps two test processes running at once from writing
        // over each other's files.
        dir = fs::path(testing::TempDir()) / ("sprite_manager_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The application's debugger output is where the manager writes by default.
        SetDebugTextSink([this](const std::string& text) { debug += text; });
        // The manager is made after the sink is set, so all its output from the start lands in
        // `debug`.
        manager = std::make_unique<CSpriteManager>(8, 4);
    }
    void TearDown() override {
        // The manager goes first so anything it writes while being destroyed still reaches the
        // sink, which captures `this`.
        manager.reset();
        SetDebugTextSink(nullptr);
        fs::remove_all(dir);
        GraphicsTest::TearDown();
    }
    std::string WriteSpd(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        // Binary mode writes "\r\n" byte for byte; the temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned. The same name is
        // overwritten on each call.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // A table of one 32 x 32 element (centre 16, 16) shown by sequence `seq`.
    void DefineSquare(int table, int seq) {
        CSpriteElement e;
        // The element is made by hand and the table never loads an image, so draws fill batches
        // that Render never sends or empties.
        e.bValid = true;
        e.fU0 = 0.0f, e.fV0 = 0.0f, e.fU1 = 0.5f, e.fV1 = 0.25f;
        e.nWidth = 32, e.nHeight = 32;
        e.fCenterX = 16.0f, e.fCenterY = 16.0f;
        manager->SetTableElements(table, {e});
        auto& sequences = manager->GetSequences();
        // The sequence list only grows, so a smaller `seq` keeps the entries already there.
        if (static_cast<int>(sequences.size()) <= seq) sequences.resize(static_cast<std::size_t>(seq) + 1);
        // Three frames, all showing element 0, with looper 1: frame 0 leads to 1, frame 1 to 2,
        // and the last frame goes back to 1.
        sequences[static_cast<std::size_t>(seq)].Set(table, {0, 0, 0}, 1);
    }
    const LayerVertex& V(int layer, int table, bool add, int i) {
        // No bounds check: callers check GetCount first, or know the batch holds at least i + 1
        // vertices.
        return manager->GetBatch(layer, table, add).GetVertices()[i];
    }

    fs::path dir;
    std::string debug;
    std::unique_ptr<CSpriteManager> manager;
};

TEST_F(SpriteManagerTest, AMissingDefinitionFileShowsTheBoxAndKeepsTheImage) {
    // The definition file is missing but the picture loads: the call returns false, shows one
    // warning box, the table counts as loaded and no element comes from it.
    EXPECT_FALSE(manager->LoadSpriteTable(1, kArchive.c_str(), "system", true, (dir / "none.spd").c_str()));
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], std::string("warning|") + SjisText("データファイルが存在しません"));
    EXPECT_TRUE(manager->IsSpriteTableLoaded(1));
    EXPECT_EQ(manager->GetElement(0, 0), nullptr);
    // Table 4 is past the four tables of this manager, so the load throws before it reads any
    // file.
    EXPECT_THROW(manager->LoadSpriteTable(4, kArchive.c_str(), "system", true, "x.spd"), std::out_of_range);
}

TEST_F(SpriteManagerTest, ATableLoadsItsElementsAndReportsBadLinesByNumber) {
    const std::string spd = WriteSpd("t.spd", "# test table\r\n"
                                              "el,0,2,0,0,64,32,2\r\n"
                                              "\r\n"
                                              "el,5,1,0\r\n"
                                              "sp,3,0,0,1,7\r\n"
                                              "sp,3,0,1");
    ASSERT_TRUE(manager->LoadSpriteTable(2, kArchive.c_str(), "system", true, spd.c_str()));
    EXPECT_TRUE(g_boxes.empty());
    const CSpriteElement* e = manager->GetElement(3, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nWidth, 64);
    // Worked number: 64 / 2048 = 0.03125, which Dump prints as 0.0312.
    EXPECT_FLOAT_EQ(e->fU0, 64.0f / 2048.0f);
    EXPECT_EQ(manager->GetSequence(3).SeqLen, 2);
    EXPECT_EQ(manager->GetSequence(3).TableID, 2);
    // Each error message carries the file's full path, then its 1-based line number in
    // parentheses.
    const std::string prefix = std::string(SjisText("spd読み込みエラー:")) + spd + "(";
    EXPECT_NE(debug.find(prefix + "4" + SjisText("行目) ") + SjisText("elの引数は7個である必要があります。")),
              std::string::npos)
        << debug;
    EXPECT_NE(debug.find(prefix + "5" + SjisText("行目) ")), std::string::npos);
    EXPECT_NE(debug.find(prefix + "6" + SjisText("行目) ")), std::string::npos);

    debug.clear();
    manager->Dump();
    // rfind at position 0 checks that the text starts with the banner, so Dump writes nothing
    // before it.
    EXPECT_EQ(debug.rfind("<---- CSpriteManager Dump start ---->\r\n", 0), 0u);
    EXPECT_NE(
        debug.find(
            "  no.  1 [uv:0.0312,0.0000,0.0625,0.0625/wh:  64,  32/center:32.0,16.0/scale:1.00,1.00]\r\n"),
        std::string::npos)
        << debug;
    EXPECT_NE(debug.find("  no.  3 [TableID: 2/SeqLen:  2/Looper:  0/Seq:  0,  1,<end>]\r\n"),
              std::string::npos);
    // Entries that were never set are still listed, marked invalid.
    EXPECT_NE(debug.find("  no.  0 [invalid]\r\n"), std::string::npos);
    EXPECT_NE(debug.find("<---- CSpriteManager Dump  end  ---->\r\n"), std::string::npos);

    // Releasing the table frees its sequences for another definition.
    manager->ReleaseSpriteTable(2);
    EXPECT_FALSE(manager->IsSpriteTableLoaded(2));
    EXPECT_FALSE(manager->GetSequence(3).bValid);
    // A sequence whose table is gone draws nothing and returns -1.
    EXPECT_EQ(manager->DrawSprite(3, 0, 0, 10.0f, 10.0f, false, 0xFFFFFFFF), -1);
}

// A description read ahead loads the same table, sequences, error lines and
// boxes as one read as the table loads: split ahead only, or also read for
// the picture's size (and read again when the picture named ahead is not
// the one the load makes).
TEST_F(SpriteManagerTest, ADescriptionReadAheadLoadsTheSameTable) {
    // Enough element lines for a larger table, plus a circle line and sequences; each generated
    // line has its own id and position.
    std::string many = "el,0,3,0,0,32,32,3\n";
    for (int i = 0; i < 40; ++i)
        many += "el," + std::to_string(3 + i * 7) + ",7,0," + std::to_string(32 + i * 8) + ",16,8,7\n";
    many += "ec,3,7,1,0,0,4\nsp,5,0,0,1,2\nsp,6,-1,3,4,5,6,7,8,9\nsp,7,0,290\n";
    struct Case {
        const char* what;
        std::string text; // empty: the file is missing
    };
    const Case cases[] = {
        {"elements, circles and sequences", many},
        {"bad lines", "# "
                      "test\r\nel,0,2,0,0,64,32,2\r\n\r\nel,5,1,0\r\nsp,3,0,0,1,7\r\nsp,3,0,1\r\nel,70000,2,"
                      "0,0,8,8,1\r\n"},
        {"ids out of range and an element outside the picture",
         "el,-4,2,0,0,8,8,1\nel,65535,3,0,0,8,8,1\nel,1,1,4000,0,8,8,1\nsp,1,0,1\n"},
        {"missing file", ""},
    };
    for (const Case& c : cases) {
        const std::string path =
            c.text.empty() ? (dir / "missing.spd").string() : WriteSpd("ahead.spd", c.text);
        // How it is read ahead: not, split, for the picture, for another picture.
        const char* const pictures[] = {nullptr, nullptr, "system", "table1"};
        std::string seen[4];
        for (int ahead = 0; ahead < 4; ++ahead) {
            SCOPED_TRACE(ahead);
            // A new manager on each pass keeps one pass's table and messages out of the next.
            manager = std::make_unique<CSpriteManager>(8, 4);
            // The slot held a smaller table before.
            ASSERT_TRUE(manager->LoadSpriteTable(2, kArchive.c_str(), "system", true,
                                                 WriteSpd("small.spd", "el,0,1,0,0,8,8,1\n").c_str()));
            // Only what the second load and the Dump produce is compared, so the first load's
            // output is thrown away.
            g_boxes.clear();
            debug.clear();
            if (ahead) {
                PrepareSpriteDefinition(path.c_str(), pictures[ahead] ? kArchive.c_str() : nullptr,
                                        pictures[ahead]);
                // The preparation must be finished before the load, so the load can take the
                // prepared definition.
                FinishTexturePreparation();
            }
            const int taken = CountPreparedSpriteDefinitionsTaken();
            const bool loaded = manager->LoadSpriteTable(2, kArchive.c_str(), "system", true, path.c_str());
            // A read-ahead definition is taken exactly once, even for a missing file, and nothing
            // is taken when there was none.
            EXPECT_EQ(CountPreparedSpriteDefinitionsTaken() - taken, ahead ? 1 : 0) << c.what;
            EXPECT_EQ(loaded, !c.text.empty()) << c.what;
            manager->Dump();
            // The result, the box count and all debugger text, errors and Dump together, are kept
            // as one string per way of reading.
            seen[ahead] = std::to_string(loaded) + "|" + std::to_string(g_boxes.size()) + "|" + debug;
        }
        for (int ahead = 1; ahead < 4; ++ahead)
            EXPECT_EQ(seen[0], seen[ahead]) << c.what << " " << ahead;
    }
}

// Worked number, plain case: 100.7 truncates to 100, minus centre 16, minus the half-pixel 0.5,
// gives 83.5; the right edge is 84 + 32 - 0.5 = 115.5. At scale 2 x 0.5, x is 100 - 32 - 0.5 =
// 67.5 and y is 50 - 8 - 0.5 = 41.5.
TEST_F(SpriteManagerTest, DrawCallsPlaceTheCornersAsTheySnap) {
    DefineSquare(0, 7);
    struct Case {
        const char* what;
        std::function<int()> draw;
        float x0, y0, x2, y2; // top-left and bottom-right
    };
    const Case cases[] = {
        {"plain", [&] { return manager->DrawSprite(7, 0, 0, 100.7f, 50.2f, false, 0xFFFFFFFF); }, 83.5f,
         33.5f, 115.5f, 65.5f},
        {"negative truncates toward zero",
         [&] { return manager->DrawSprite(7, 0, 0, -3.7f, 20.0f, false, 0xFFFFFFFF); }, -3.5f - 16.0f, 3.5f,
         -3.5f + 16.0f, 35.5f},
        {"scaled 1",
         [&] { return manager->DrawSpriteScaled(7, 0, 0, 100.7f, 50.2f, 1.0f, 1.0f, false, 0xFFFFFFFF); },
         83.5f, 33.5f, 115.5f, 65.5f},
        {"scaled 2",
         [&] { return manager->DrawSpriteScaled(7, 0, 0, 100.0f, 50.0f, 2.0f, 0.5f, false, 0xFFFFFFFF); },
         67.5f, 41.5f, 131.5f, 57.5f},
        {"3D at rest",
         [&] { return manager->DrawSprite3D(7, 0, 0, 100.7f, 50.2f, 0, 0, 0, false, 0xFFFFFFFF); }, 83.5f,
         33.5f, 115.5f, 65.5f},
        {"quad", [&] { return manager->DrawSpriteQuad(7, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, false, 0xFFFFFFFF); },
         1.0f, 2.0f, 5.0f, 6.0f},
    };
    // Table 0 has no image, so Render never sends (or empties) its batches.
    auto clear = [&] { const_cast<VertexBatch&>(manager->GetBatch(0, 0, false)).Clear(); };
    for (const Case& c : cases) {
        clear();
        // The return value is the next frame: frame 0 of sequence 7 leads to frame 1.
        EXPECT_EQ(c.draw(), 1) << c.what;
        // One sprite is two triangles of three vertices each, so the batch holds 6 vertices.
        ASSERT_EQ(manager->GetBatch(0, 0, false).GetCount(), 6) << c.what;
        EXPECT_FLOAT_EQ(V(0, 0, false, 0).x, c.x0) << c.what;
        EXPECT_FLOAT_EQ(V(0, 0, false, 0).y, c.y0) << c.what;
        EXPECT_FLOAT_EQ(V(0, 0, false, 2).x, c.x2) << c.what;
        EXPECT_FLOAT_EQ(V(0, 0, false, 2).y, c.y2) << c.what;
        // rhw 1 marks screen-space vertices that the device does not transform.
        EXPECT_FLOAT_EQ(V(0, 0, false, 0).rhw, 1.0f) << c.what;
    }
    // Triangle corners: TL, TR, BR, TL, BR, BL, with their texture coordinates.
    clear();
    // A centre of (16, 16) makes the top-left 16 - 16 - 0.5 = -0.5 and the bottom-right -0.5 + 32
    // = 31.5; the colour reaches every vertex unchanged.
    manager->DrawSprite(7, 0, 0, 16.0f, 16.0f, false, 0x80FFFFFF);
    const float xs[6] = {-0.5f, 31.5f, 31.5f, -0.5f, 31.5f, -0.5f}, us[6] = {0, 0.5f, 0.5f, 0, 0.5f, 0};
    const float ys[6] = {-0.5f, -0.5f, 31.5f, -0.5f, 31.5f, 31.5f}, vs[6] = {0, 0, 0.25f, 0, 0.25f, 0.25f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(V(0, 0, false, i).x, xs[i]) << i;
        EXPECT_FLOAT_EQ(V(0, 0, false, i).y, ys[i]) << i;
        EXPECT_FLOAT_EQ(V(0, 0, false, i).u, us[i]) << i;
        EXPECT_FLOAT_EQ(V(0, 0, false, i).v, vs[i]) << i;
        EXPECT_EQ(V(0, 0, false, i).colour, 0x80FFFFFFu);
    }
    // A quarter turn moves the top-left offset (-16, -16) to (16, -16).
    clear();
    manager->DrawSpriteRotated(7, 0, 0, 100.0f, 100.0f, 0x4000, false, 0xFFFFFFFF);
    // The tolerance allows for the rounding of the rotation's trigonometry.
    EXPECT_NEAR(V(0, 0, false, 0).x, 99.5f + 16.0f, 1e-3);
    EXPECT_NEAR(V(0, 0, false, 0).y, 99.5f - 16.0f, 1e-3);
}

TEST_F(SpriteManagerTest, FramesAdvanceToTheLooperAndEndedOrUnknownSequencesDrawNothing) {
    DefineSquare(0, 7); // three frames, looper 1
    // Frame 1 leads to 2, and frame 2, the last, goes back to the looper, 1.
    EXPECT_EQ(manager->DrawSprite(7, 0, 1, 0, 0, false, 0xFFFFFFFF), 2);
    EXPECT_EQ(manager->DrawSprite(7, 0, 2, 0, 0, false, 0xFFFFFFFF), 1);
    EXPECT_EQ(manager->DrawSprite(7, 0, -1, 0, 0, false, 0xFFFFFFFF), -1);
    EXPECT_EQ(manager->DrawSprite(99, 0, 0, 0, 0, false, 0xFFFFFFFF), -1);
    // Only the draws of frames 1 and 2 reached the batch: 2 x 6 vertices.
    EXPECT_EQ(manager->GetBatch(0, 0, false).GetCount(), 12);
    // Layer 8 is past the manager's eight layers.
    EXPECT_THROW(manager->DrawSprite(7, 8, 0, 0, 0, false, 0xFFFFFFFF), std::out_of_range);
}

// Drawing what is not there still draws nothing, but each sequence id is
// named once on the debugger output: once when it is missing, once when an
// animation is drawn after its end. Ordinary draws write nothing.
TEST_F(SpriteManagerTest, NothingToDrawIsReportedOncePerSequence) {
    DefineSquare(0, 7);
    debug.clear();
    manager->DrawSprite(7, 0, 0, 0, 0, false, 0xFFFFFFFF);
    EXPECT_EQ(debug, "");
    struct Draw {
        int seq, frame;
    };
    // Sequence 99 is named only for its first missing frame. Sequence 7 at frame -1 and the
    // repeated -3 are each named once. The rotated draws on layer 1 add no further lines.
    const Draw draws[] = {{99, 0}, {99, 1}, {7, -1}, {98, 0}, {7, -1}, {99, -1}, {-3, 0}, {-3, 0}};
    for (const Draw& d : draws) {
        EXPECT_EQ(manager->DrawSprite(d.seq, 0, d.frame, 0, 0, false, 0xFFFFFFFF), -1);
        EXPECT_EQ(manager->DrawSpriteRotated(d.seq, 1, d.frame, 0, 0, 100, true, 0xFFFFFFFF), -1);
    }
    EXPECT_EQ(debug, "CSpriteManager: sprite sequence 99 (frame 0) has no element to draw\r\n"
                     "CSpriteManager: sprite sequence 7 drawn after its end\r\n"
                     "CSpriteManager: sprite sequence 98 (frame 0) has no element to draw\r\n"
                     "CSpriteManager: sprite sequence -3 (frame 0) has no element to draw\r\n");
    EXPECT_EQ(manager->GetBatch(0, 0, false).GetCount(), 6);
    // Nothing reached the additive batch of layer 1, so the report does not come with a
    // half-written sprite.
    EXPECT_EQ(manager->GetBatch(1, 0, true).GetCount(), 0);
}

TEST_F(SpriteManagerTest, LayersDecideTheOrderAndNormalGoesBelowAdditive) {
    const std::string spd0 = WriteSpd("a.spd", "el,0,1,0,0,32,32,1\nsp,1,0,0\n");
    const std::string spd1 = WriteSpd("b.spd", "el,0,1,0,0,32,32,1\nsp,2,0,0\n");
    ASSERT_TRUE(manager->LoadSpriteTable(0, kArchive.c_str(), "system", true, spd0.c_str()));
    ASSERT_TRUE(manager->LoadSpriteTable(1, kArchive.c_str(), "logo", true, spd1.c_str()));
    // The log is cleared after the loads, so the count below holds only Render's draws.
    Rec()->ClearLog();
    // Drawn in the reverse of the order they must reach the device; x tells them apart.
    manager->DrawSprite(1, 5, 0, 500, 0, true, 0xFFFFFFFF);  // layer 5, table 0, additive
    manager->DrawSprite(1, 5, 0, 400, 0, false, 0xFFFFFFFF); // layer 5, table 0, normal
    manager->DrawSprite(2, 2, 0, 300, 0, false, 0xFFFFFFFF); // layer 2, table 1
    manager->DrawSprite(1, 2, 0, 200, 0, true, 0xFFFFFFFF);  // layer 2, table 0, additive
    manager->DrawSprite(1, 2, 0, 100, 0, false, 0xFFFFFFFF); // layer 2, table 0, normal
    // These two draws share a batch, so they reach the device as one draw of 4 triangles.
    manager->DrawSprite(1, 2, 0, 150, 0, false, 0xFFFFFFFF); // same batch: one draw with the one above
    ASSERT_TRUE(BeginRender());
    manager->Render();
    EndRender();
    const auto& draws = Rec()->Draws();
    // The expected order is by layer, then by table, then normal before additive: 100/150, 200,
    // 300, 400, 500.
    ASSERT_EQ(draws.size(), 5u);
    // This element's centre is 16, so each batch's first vertex is at x - 16 - 0.5.
    const float firstX[5] = {100 - 16.5f, 200 - 16.5f, 300 - 16.5f, 400 - 16.5f, 500 - 16.5f};
    const UINT triangles[5] = {4, 2, 2, 2, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(draws[i].type, D3DPT_TRIANGLELIST);
        EXPECT_EQ(draws[i].stride, 28u);
        EXPECT_EQ(draws[i].primitiveCount, triangles[i]) << i;
        EXPECT_FLOAT_EQ(draws[i].Vertex<LayerVertex>(0).x, firstX[i]) << i;
        EXPECT_EQ(draws[i].renderStates[D3DRS_ZENABLE], 0u);
        EXPECT_EQ(draws[i].renderStates[D3DRS_ALPHABLENDENABLE], 1u);
        EXPECT_EQ(draws[i].renderStates[D3DRS_CULLMODE], static_cast<DWORD>(D3DCULL_NONE));
    }
    // Additive batches blend onto the screen (destination factor one).
    EXPECT_NE(draws[0].renderStates[D3DRS_DESTBLEND], draws[1].renderStates[D3DRS_DESTBLEND]);
    EXPECT_EQ(draws[0].textures[0], draws[1].textures[0]);
    // Both batches of a table use that table's picture; table 1 was loaded from another picture.
    EXPECT_NE(draws[1].textures[0], draws[2].textures[0]);
    // Everything went out: the next Render draws nothing.
    Rec()->ClearLog();
    ASSERT_TRUE(BeginRender());
    manager->Render();
    EndRender();
    // Render empties each batch it sends.
    EXPECT_TRUE(Rec()->Draws().empty());
}

// Worked numbers: 1000 sprites need 6000 vertices. Starting at 6 and doubling gives 6, 12, ...,
// 6144 = 6 x 2^10, so 11 different capacities.
TEST_F(SpriteManagerTest, ABatchGrowsByDoublingOnceAndKeepsItsMemory) {
    DefineSquare(0, 7);
    std::vector<int> capacities;
    for (int i = 0; i < 1000; ++i) {
        manager->DrawSprite(7, 3, 0, 10, 10, false, 0xFFFFFFFF);
        int c = manager->GetBatch(3, 0, false).GetCapacity();
        if (capacities.empty() || capacities.back() != c) capacities.push_back(c);
    }
    EXPECT_EQ(capacities.front(), 6);
    EXPECT_EQ(capacities.back(), 6144);
    EXPECT_EQ(capacities.size(), 11u);
    const LayerVertex* memory = manager->GetBatch(3, 0, false).GetVertices();
    // A table without an image is never sent: empty it by hand.
    const_cast<VertexBatch&>(manager->GetBatch(3, 0, false)).Clear();
    for (int i = 0; i < 1000; ++i)
        manager->DrawSprite(7, 3, 0, 10, 10, false, 0xFFFFFFFF);
    EXPECT_EQ(manager->GetBatch(3, 0, false).GetCapacity(), 6144);
    // Clear keeps the memory, so refilling to the same size moves nothing.
    EXPECT_EQ(manager->GetBatch(3, 0, false).GetVertices(), memory);
}

TEST_F(SpriteManagerTest, EveryTableOfTheDataSetLoadsWithoutAnErrorLine) {
    // Sixteen tables here, reused in turn, so a later file loads over a table that is already
    // loaded.
    CSpriteManager full(8, 16);
    int table = 0, loaded = 0;
    for (const auto& entry : fs::directory_iterator(KORVEL_DATA_DIR)) {
        if (entry.path().extension() != ".spd") continue;
        // Each definition is loaded with the picture that has its file's stem as its name.
        const std::string image = entry.path().stem().string();
        EXPECT_TRUE(full.LoadSpriteTable(table, kArchive.c_str(), image.c_str(), true, entry.path().c_str()))
            << image;
        // `debug` builds up over the whole loop, so a failure names the first file whose load
        // wrote an error line or any file after it.
        EXPECT_EQ(debug.find(SjisText("spd読み込みエラー")), std::string::npos) << image;
        table = (table + 1) % full.GetTableCount();
        ++loaded;
    }
    // The count is tied to the data set: adding or removing a .spd file changes it.
    EXPECT_EQ(loaded, 26);
    EXPECT_TRUE(g_boxes.empty());
}

} // namespace
