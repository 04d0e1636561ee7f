// sumire in the running game on the data set's sheets: the falling blocks of
// her first form and the closing blades of her second.
#include "game/bosses/sumire/sumire.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/play/effects.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Stands where the test puts it; the bosses aim at it.
struct FakePlayer : CGameObj {
    void Update() override {}
    void Draw() override {}
};

// Something of a given group touching a block or blade.
struct Toucher : CGameObj {
    void Update() override {}
    void Draw() override {}
};

struct Sheet {
    int table;
    const char* name;
};
constexpr int kSumireTable = 10;
const Sheet kSheets[] = {{0, "system"}, {1, "system2"}, {2, "system3"}, {kSumireTable, "boss-sumire"}};

// A scene that loads the sheets, puts a player at (320, 400) into a field of
// (120, 0, 520, 480), runs the test body once and ends the run.
class BodyScene : public CGameScene {
public:
    std::function<void()> body;
    void Init() override {
        for (const Sheet& s : kSheets) {
            const std::string spd = std::string("data\\") + s.name + ".spd";
            g_pApp->spriteManager.LoadSpriteTable(s.table, "data\\sprite.qim", s.name, true, spd.c_str());
        }
    }
    void Update() override {
        App& app = *g_pApp;
        app.nFieldLeft = 120;
        app.nFieldTop = 0;
        app.nFieldRight = 520;
        app.nFieldBottom = 480;
        auto* player = new FakePlayer;
        player->fX = 320.0f;
        player->fY = 400.0f;
        g_hPlayer = CHandle<CGameObj>(player);
        app.objManager.AddHandle(g_hPlayer, GROUP_PLAYER);
        body();
        app.objManager.KillAll();
        app.objManager.Sweep();
        g_hPlayer.Release();
        RequestExit();
    }
    void Draw() override { PresentFrame(); }
};

void RunInGame(const std::function<void()>& body) {
    bool ran = false;
    harness::Options options;
    options.makeFactory = [&] {
        struct Factory : CGameSceneFactory {
            std::function<void()> body;
            CGameScene* Create(int id) override {
                if (id != SCENE_LOGO) return nullptr;
                auto* scene = new BodyScene;
                scene->body = body;
                return scene;
            }
        };
        auto* factory = new Factory;
        factory->body = [&] {
            body();
            ran = true;
        };
        return factory;
    };
    harness::Run(options);
    EXPECT_TRUE(ran);
}

CGameObj& Player() {
    return *GetPlayerObj();
}

template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

void ClearEffects() {
    g_pApp->objManager.KillGroup(GROUP_EFFECT);
    g_pApp->objManager.Sweep();
}

int BatchCount(int layer, int table, bool additive) {
    return static_cast<int>(g_pApp->spriteManager.GetBatch(layer, table, additive).GetCount());
}

int UpdatesToDeath(CGameObj& o, int limit) {
    for (int i = 1; i <= limit; ++i) {
        o.Update();
        if (!o.bValid) return i;
    }
    return 0;
}

} // namespace

// --- Falling blocks ---

TEST(SumireBlocks, FallUntilOneHeightBelowTheFloorAndIgnoreTheSides) {
    RunInGame([] {
        CSumireBlock b(60.0f, -200.0f, -1.0f, 2.0f);
        EXPECT_EQ(b.nAngle, 16384);
        EXPECT_EQ(b.nSeq, 8);
        EXPECT_TRUE(b.bCollide);
        ASSERT_GT(b.nElemHeight, 0);
        b.Update();
        EXPECT_FLOAT_EQ(b.fX, 59.0f);
        EXPECT_FLOAT_EQ(b.fY, -198.0f);
        EXPECT_EQ(b.nAge, 1);
        // Far outside the side of the field it still lives and falls.
        b.fX = -1000.0f;
        b.fY = 480.0f + static_cast<float>(b.nElemHeight) - 2.5f;
        b.Update();
        EXPECT_TRUE(b.bValid);
        b.Update();
        EXPECT_FALSE(b.bValid);
    });
}

// A block is drawn only within one element width of the field; young blocks
// also draw the additive glow at effect level 2.
TEST(SumireBlocks, DrawnOnlyNearTheField) {
    RunInGame([] {
        CSumireBlock b(0.0f, 100.0f, 0.0f, 0.0f);
        const float w = static_cast<float>(b.nElemWidth);
        struct Case {
            float x;
            int age;
            int effectLevel;
            bool body, glow;
        };
        const Case cases[] = {
            {120.0f - w, 20, 2, false, false},    {120.0f - w + 1.0f, 20, 2, true, false},
            {520.0f + w, 20, 2, false, false},    {520.0f + w - 1.0f, 20, 2, true, false},
            {320.0f, 3, 2, true, true},           {320.0f, 3, 1, true, false},
            {320.0f, 15, 2, true, false},
        };
        for (const Case& c : cases) {
            g_pApp->nEffectLevel = c.effectLevel;
            b.fX = c.x;
            b.nAge = c.age;
            b.nFrame = 0;
            const int body = BatchCount(3, kSumireTable, false);
            const int glow = BatchCount(3, kSumireTable, true);
            b.Draw();
            EXPECT_EQ(BatchCount(3, kSumireTable, false) > body, c.body) << c.x << " age " << c.age;
            EXPECT_EQ(BatchCount(3, kSumireTable, true) > glow, c.glow) << c.x << " age " << c.age;
        }
        g_pApp->nEffectLevel = 2;
    });
}

// Shots make three sparks on a block and do it no harm; anything else does nothing.
TEST(SumireBlocks, ShotsSparkOnBlocks) {
    RunInGame([] {
        CSumireBlock b(320.0f, 100.0f, 0.0f, 2.0f);
        struct Case {
            int group;
            int sparks;
        };
        for (const Case c : {Case{GROUP_PLAYER_SHOT, 3}, Case{GROUP_PLAYER, 0}, Case{GROUP_ENEMY, 0}}) {
            ClearEffects();
            Toucher t;
            t.nGroup = c.group;
            t.fX = 320.0f;
            t.fY = 110.0f;
            b.OnHit(t);
            EXPECT_TRUE(b.bValid);
            EXPECT_EQ(static_cast<int>(ObjectsOf<CParticle>(GROUP_EFFECT).size()), c.sparks) << c.group;
        }
    });
}

// Erasing group 2 breaks a block into seven sparks down its length.
TEST(SumireBlocks, ErasingBreaksABlockIntoSevenSparks) {
    RunInGame([] {
        ClearEffects();
        auto* b = new CSumireBlock(320.0f, 100.0f, 1.0f, 2.0f);
        g_pApp->objManager.AddObject(b, GROUP_ENEMY);
        const int step = b->nElemWidth / 9;
        g_pApp->EraseGroup(GROUP_ENEMY);
        EXPECT_FALSE(b->bValid);
        const auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(sparks[i]->nSeq, 170);
            EXPECT_FLOAT_EQ(sparks[i]->fY, 100.0f + static_cast<float>(step * (i + 1)));
            EXPECT_FLOAT_EQ(sparks[i]->fX, 320.0f);
        }
    });
}

// --- Closing blades ---

// Both scripts: a ghost that closes in for 120 updates to exactly the target
// radius while fading in to 128, then solid, turning and fading out; A lives
// 396 updates, B 306.
TEST(SumireBlades, LifeOfABlade) {
    struct Case {
        int kind;
        int targetRadius;
        int spin;
        int life;
    };
    const Case cases[] = {{0, 100, 278, 396}, {1, 100, -278, 396}, {2, 60, 1468, 306}, {3, 60, -1468, 306}};
    RunInGame([&] {
        for (const Case& c : cases) {
            CSumireBlade b(c.kind, 8192, c.targetRadius, 0);
            EXPECT_EQ(b.nSpin, c.spin);
            EXPECT_EQ(b.nRadius, 480);
            EXPECT_EQ(b.nSeq, 11);
            EXPECT_FALSE(b.bCollide);
            EXPECT_FLOAT_EQ(b.fX, -300.0f);
            for (int i = 0; i < 120; ++i) {
                b.Update();
                EXPECT_FALSE(b.bCollide);
            }
            EXPECT_EQ(b.nRadius, c.targetRadius) << c.kind;
            EXPECT_EQ(b.nAlpha, 128);
            EXPECT_NEAR(b.fX, 320.0f + CosAngle(8192) * static_cast<float>(c.targetRadius), 1e-3f);
            EXPECT_NEAR(b.fY, 400.0f + SinAngle(8192) * static_cast<float>(c.targetRadius), 1e-3f);
            b.Update();
            EXPECT_TRUE(b.bCollide);
            EXPECT_EQ(b.nSeq, 12);
            EXPECT_EQ(b.nAlpha, 255);
            // The player moves away: the solid blade stays put.
            const float x = b.fX, y = b.fY;
            Player().fX += 50.0f;
            const int turns = c.kind < 2 ? 180 : 30;
            const int before = b.nAngle;
            const int died = UpdatesToDeath(b, 1000);
            EXPECT_EQ(died + 121, c.life) << c.kind;
            EXPECT_FLOAT_EQ(b.fX, x);
            EXPECT_FLOAT_EQ(b.fY, y);
            EXPECT_EQ(b.nAngle - before, turns * c.spin);
            EXPECT_EQ(b.nAlpha, 0);
            Player().fX -= 50.0f;
        }
    });
}

// The ghost hurts nobody; once solid it takes part in collisions.
TEST(SumireBlades, OnlySolidBladesCollide) {
    RunInGame([] {
        auto* b = new CSumireBlade(0, 0, 100, 0);
        g_pApp->objManager.AddObject(b, GROUP_ENEMY);
        for (int i = 0; i < 120; ++i) {
            b->Update();
            EXPECT_EQ(b->hitCircles.nCount, 0);
        }
        b->Update();
        EXPECT_TRUE(b->bCollide);
        EXPECT_GT(b->hitCircles.nCount, 0);
    });
}

// Clearing group 2 while the ring closes breaks the ghosts up like solid
// blades: seven sparks along each.
TEST(SumireBlades, ErasingBreaksGhostsUp) {
    RunInGame([] {
        ClearEffects();
        auto* b = new CSumireBlade(2, 0, 60, 0);
        g_pApp->objManager.AddObject(b, GROUP_ENEMY);
        for (int i = 0; i < 10; ++i) b->Update();
        const float d = static_cast<float>(b->nElemWidth / 9);
        g_pApp->EraseGroup(GROUP_ENEMY);
        EXPECT_FALSE(b->bValid);
        const auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 7u);
        EXPECT_FLOAT_EQ(sparks[6]->fX, b->fX + d * 7.0f);
        EXPECT_FLOAT_EQ(sparks[6]->fY, b->fY);
    });
}
