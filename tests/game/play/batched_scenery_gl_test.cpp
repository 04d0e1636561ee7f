// The hex floor and the stairs on the OpenGL device (Mesa under Xvfb), with
// the game's data: their batched drawing gives the picture of their pieces
// drawn one by one, in a few draws.
#include "game/play/garden_scenery.h"
#include "game/play/ring_scenery.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "engine/model/model.h"
#include "engine/texture/texture.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The scene of the run: `draw` runs once inside a frame, between the frame's
// begin and end; the run ends after that frame.
class FloorScene : public CGameScene {
public:
    void Update() override {
        if (++nFrame > 1) RequestExit();
    }
    void Draw() override {
        if (BeginRender()) {
            if (nFrame == 1 && draw) draw();
            EndRender();
        }
        PresentFrame();
    }
    int nFrame = 0;
    std::function<void()> draw;
};

struct FloorFactory : CGameSceneFactory {
    std::function<void()> draw;
    CGameScene* Create(int id) override {
        if (id != SCENE_LOGO) return nullptr;
        auto* scene = new FloorScene;
        scene->draw = draw;
        return scene;
    }
};

// The back buffer as 640 × 480 X8R8G8B8 pixels.
std::vector<std::uint32_t> ReadScreen() {
    std::vector<std::uint32_t> pixels(640 * 480, 0);
    IDirect3DSurface8* back = nullptr;
    if (!GetBackBufferSurface(&back)) return pixels;
    D3DLOCKED_RECT lr{};
    RECT r{0, 0, 640, 480};
    if (SUCCEEDED(back->LockRect(&lr, &r, D3DLOCK_READONLY))) {
        for (int y = 0; y < 480; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * 640],
                        static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch, 640 * 4);
        back->UnlockRect();
    }
    back->Release();
    return pixels;
}

// The floor as it is drawn cell by cell: the face, then a falling cell's glow.
void DrawCellByCell(CHexFloor& floor) {
    CModel* model = floor.pModel;
    CVector3 direction(-0.1f, -0.1f, -0.1f);
    SetLightDirection(0, &direction);
    EnableLight(0, 1);
    for (int i = 0; i < CHexFloor::kCells; ++i) {
        const float b = floor.fCellBright[i];
        SetLightDiffuse(0, b, b, b);
        const float a = floor.fCellAngle[i];
        model->ResetTransform();
        model->SetPosition(160.0f * std::cos(a), floor.fCellY[i] - floor.fCellDrop[i], 160.0f * std::sin(a));
        model->RotateY(16384 - RadianToAngle(a));
        model->UpdateTransform(0.0f);
        CHexFloor::SetHexPassStates(HEXPASS_FACE);
        model->SetTexture(0, floor.pTexture, -1, -1);
        model->Render();
        if (!floor.IsFalling(i)) continue;
        CHexFloor::SetHexPassStates(HEXPASS_GLOW);
        model->SetTexture(0, floor.pTexture2, -1, -1);
        model->Render();
    }
}

// Runs the game until its first frame and calls `draw` inside it.
void InOneFrame(std::function<void()> draw) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    InitAngleTables();
    harness::Options options;
    options.makeFactory = [&] {
        auto* f = new FloorFactory;
        f->draw = draw;
        return f;
    };
    options.nMaxFrames = 60;
    const harness::Result r = harness::Run(options);
    EXPECT_TRUE(r.boxes.empty());
}

constexpr std::uint32_t kBackground = 0xFF203040u;

// The same pixels, and the same colours but for the last bit of rounding
// (pieces are placed and lit on the CPU, not by the device's vertex program):
// at most 2 levels, and on few pixels. A piece out of order, missing or
// misplaced changes far more.
void ExpectSamePicture(const std::vector<std::uint32_t>& batched,
                       const std::vector<std::uint32_t>& reference) {
    ASSERT_EQ(batched.size(), reference.size());
    int differing = 0, worst = 0, drawn = 0;
    for (size_t p = 0; p < batched.size(); ++p) {
        drawn += reference[p] != kBackground ? 1 : 0;
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(static_cast<int>((batched[p] >> shift) & 0xFF) -
                                           static_cast<int>((reference[p] >> shift) & 0xFF)));
        differing += most ? 1 : 0;
        worst = std::max(worst, most);
    }
    EXPECT_GT(drawn, 10000);
    EXPECT_LE(worst, 2);
    EXPECT_LT(differing * 200, drawn) << differing << " pixels differ";
}

struct Case {
    const char* name;
    int running;    // updates while running
    int collapsing; // updates while collapsing after that
};

TEST(HexFloorGl, BatchedItGivesThePictureOfItsCellsDrawnOneByOneInAFewDraws) {
    // Early: every row above the deep end rests. Later: rows fall and glow,
    // some of them far. Collapsing: the floor crumbles at random behind them.
    const Case cases[] = {{"first update", 1, 0}, {"running", 230, 0}, {"collapsing", 200, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> batched, reference;
        int draws = -1, falling = 0;
        InOneFrame([&] {
            SeedEngineRandom(5);
            CHexFloor floor;
            floor.SetState(1);
            for (int i = 0; i < c.running; ++i)
                floor.Update();
            if (c.collapsing) floor.SetState(2);
            for (int i = 0; i < c.collapsing; ++i)
                floor.Update();
            for (int i = 0; i < CHexFloor::kCells; ++i)
                falling += floor.IsFalling(i) ? 1 : 0;
            g_pApp->nEffectLevel = 2;
            ClearScreen(kBackground);
            floor.Draw();
            draws = floor.batch.GetGroupCount();
            batched = ReadScreen();
            ClearScreen(kBackground);
            DrawCellByCell(floor);
            reference = ReadScreen();
        });
        EXPECT_GT(falling, 0);
        // A draw a cell and pass before; a few now (rows that overlap on
        // screen keep their order, and so need draws of their own).
        EXPECT_GE(draws, 1);
        EXPECT_LE(draws * 10, CHexFloor::kCells + falling);
        ExpectSamePicture(batched, reference);
    }
}

// The stairs as they are drawn piece by piece: the floor at the bottom, the
// four walls, then the steps down to the floor.
void DrawPieceByPiece(CStairs& stairs) {
    const bool bBottom = stairs.nMode == STAIRS_TO_BOTTOM || stairs.nMode == STAIRS_AT_BOTTOM;
    if (bBottom) {
        CModel* floor = stairs.pFloor;
        floor->ResetTransform();
        CVector3 position(0.0f, stairs.fFloorY, 0.0f), facing(stairs.eye.x, stairs.fFloorY, stairs.eye.z),
            up(0.0f, 1.0f, 0.0f);
        floor->LookAt(&position, &facing, &up);
        floor->UpdateTransform(0.0f);
        floor->Render();
    }
    for (int k = 0; k < 4; ++k) {
        stairs.pWall->ResetTransform();
        stairs.pWall->SetPosition(0.0f, static_cast<float>(360 * k), 0.0f);
        stairs.pWall->UpdateTransform(0.0f);
        stairs.pWall->Render();
    }
    for (int k = 0; k < CStairs::kSteps; ++k) {
        const float h = static_cast<float>(1080 - 10 * k);
        if (bBottom && h <= stairs.fFloorY) break;
        stairs.pStair->ResetTransform();
        stairs.pStair->SetPosition(150.0f * CosAngle(1820 * k), h, 150.0f * SinAngle(1820 * k));
        stairs.pStair->Yaw(-1820 * k);
        stairs.pStair->UpdateTransform(0.0f);
        stairs.pStair->Render();
    }
}

struct StairsCase {
    const char* name;
    int effects;
    std::vector<std::pair<int, int>> steps; // state kind, updates after it
};

TEST(StairsGl, BatchedTheyGiveThePictureOfTheirPiecesDrawnOneByOneInAFewDraws) {
    const StairsCase cases[] = {
        {"circling down, full effects", 2, {{2, 0}, {101, 300}}},
        {"descending, fewer effects", 1, {{2, 0}, {101, 100}, {103, 400}}},
        {"at the bottom", 2, {{2, 0}, {101, 100}, {104, 400}}},
    };
    for (const StairsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> batched, reference;
        int draws = -1;
        InOneFrame([&] {
            g_pApp->nEffectLevel = c.effects;
            CStairs stairs;
            for (const auto& [kind, updates] : c.steps) {
                stairs.SetState(kind);
                for (int i = 0; i < updates; ++i)
                    stairs.Update();
            }
            ClearScreen(kBackground);
            ClearDepthBuffer(1.0f);
            stairs.Draw();
            draws = stairs.batch.GetGroupCount();
            batched = ReadScreen();
            ClearScreen(kBackground);
            ClearDepthBuffer(1.0f);
            DrawPieceByPiece(stairs);
            reference = ReadScreen();
        });
        // A draw a piece before; one a mesh now.
        EXPECT_GE(draws, 2);
        EXPECT_LE(draws, 3);
        ExpectSamePicture(batched, reference);
    }
}

} // namespace
