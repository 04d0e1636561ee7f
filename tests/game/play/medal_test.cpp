// Medals in the running game: their flight, bounces and loss, the value
// chain and the score and extra life of a pick-up, and the random throws of
// the two spawners.
#include "game/play/medal.h"

#include "game/framework/sprite_def.h"
#include "game/play/effects.h"
#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the test body once inside the game with the play's four sprite tables.
void RunInGame(std::function<void()> body) {
    EXPECT_TRUE(harness::RunOnce(std::move(body), false));
}

CObjList& Group(int g) {
    // Shorthand for one of the manager's groups, by its number.
    return g_pApp->objManager.GetGroup(g);
}

void ClearAll() {
    // Kills and sweeps every group, so each case starts with empty groups.
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
}

template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : Group(group))
        if (auto* p = dynamic_cast<T*>(h.Get())) out.push_back(p);
    return out;
}

bool SameRandom(const CRandom& copy) {
    // Both sides draw their next value from copies, so neither the saved state nor the game's
    // generator is moved by the check.
    CRandom a = copy;
    CRandom b = g_pApp->random;
    return a.Next() == b.Next() && a.nStateIndex == b.nStateIndex;
}

// Something touching a medal, from a group of its own choosing.
struct Toucher : CGameObj {
    // The group is the only thing a medal's OnHit gets to see of the toucher.
    explicit Toucher(int group) { nGroup = group; }
    void Update() override {}
    void Draw() override {}
};

// A medal owned by the test, in no group.
struct HeldMedal {
    CMedal* medal;
    CHandle<CObj> keep;
    // The medal is never added to the manager. The handle keeps it alive for the test, and
    // operator-> lets tests write m->.
    HeldMedal(float x, float y, float vx, float vy) : medal(new CMedal(x, y, vx, vy)), keep(medal) {}
    CMedal* operator->() const { return medal; }
};

void UseField(int left, int top, int right, int bottom) {
    App& app = *g_pApp;
    // Sets the field bounds that medals use for bounces and for being lost.
    app.nFieldLeft = left;
    app.nFieldTop = top;
    app.nFieldRight = right;
    app.nFieldBottom = bottom;
}

TEST(Medal, StartsCollidableAtTwiceItsSizeAndZoomsInOverTenUpdates) {
    RunInGame([] {
        HeldMedal m(320, 240, 0, 0);
        EXPECT_EQ(m->nSeq, 186);
        EXPECT_EQ(m->nFrame, 0);
        EXPECT_TRUE(m->bCollide);
        EXPECT_EQ(m->fScaleX, 1.0f);
        EXPECT_EQ(m->nAngle, 0);
        // nZoom drops by one per update from 20 to 10 and then stays at 10. Updates 11 and 12
        // check that it holds.
        for (int i = 1; i <= 12; ++i) {
            m->Update();
            EXPECT_EQ(m->nZoom, std::max(10, 20 - i));
        }
        const CSpriteElement* e = g_pApp->spriteManager.GetElement(186, 0);
        ASSERT_NE(e, nullptr);
        // The medal takes its hit-circle count from its sprite element.
        EXPECT_EQ(m->hitCircles.nCount, e->hitCircles.nCount);
    });
}

TEST(Medal, FallsUnderGravityToACapOf3Point5) {
    RunInGame([] {
        UseField(0, 0, 640, 480);
        // Thrown up at -6.4 far above the field so it is not lost meanwhile.
        HeldMedal m(320, -2000, 0, -6.4f);
        float y = m->fY;
        int risingUpdates = 0;
        for (int i = 1; i <= 128; ++i) {
            m->Update();
            // Gravity adds 0.05 a frame. After 128 updates, -6.4 + 128 × 0.05 = 0.
            EXPECT_NEAR(m->fVY, -6.4f + 0.05f * static_cast<float>(i), 1e-4);
            if (m->fY < y) ++risingUpdates;
            y = m->fY;
        }
        // On the 128th update the speed reaches 0 before the move, so that last update may not
        // rise.
        EXPECT_GE(risingUpdates, 127);
        EXPECT_NEAR(m->fVY, 0.0f, 1e-4);
        for (int i = 0; i < 69; ++i)
            m->Update();
        EXPECT_LT(m->fVY, 3.5f);
        // 70 × 0.05 = 3.5, reached on exactly the 70th update after the speed hit 0. From then on
        // it is held there exactly.
        m->Update(); // 70 updates after it stopped rising
        EXPECT_NEAR(m->fVY, 3.5f, 1e-4);
        for (int i = 0; i < 10; ++i) {
            m->Update();
            EXPECT_EQ(m->fVY, 3.5f);
        }
        EXPECT_TRUE(m->bValid);
    });
}

TEST(Medal, BouncesOffBothSidesButNotTheTop) {
    RunInGame([] {
        // Bounces happen at left + 4 = 124 and right - 4 = 516.
        UseField(120, 0, 520, 480);
        struct Case {
            float x, vx;
            float xAfter, vxAfter;
        };
        // Gravity first: vy 0 becomes 0.05 before the move.
        const Case cases[] = {
            {124.5f, -1.0f, 124.0f, 1.0f},  // reaches left + 3.5: put back to left + 4, moving right
            {125.0f, -1.0f, 124.0f, -1.0f}, // exactly left + 4: no bounce
            {515.5f, 1.0f, 516.0f, -1.0f},  // past right - 4
            {515.0f, 1.0f, 516.0f, 1.0f},   // exactly right - 4
            {-100.0f, 0.5f, 124.0f, -0.5f}, // far outside: pulled in, the speed turned
        };
        // First case: 124.5 - 1 = 123.5 is past 124, so x is set to 124 and vx flips. The last
        // case shows the flip happens whatever the sign of vx: a medal far out on the left ends at
        // 124 moving left.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.x);
            HeldMedal m(c.x, 240, c.vx, 0);
            m->Update();
            EXPECT_FLOAT_EQ(m->fX, c.xAfter);
            EXPECT_FLOAT_EQ(m->fVX, c.vxAfter);
            EXPECT_FLOAT_EQ(m->fY, 240.05f);
        }
        // Far above the field it just flies on.
        HeldMedal high(320, -500, 0, -3);
        high->Update();
        EXPECT_TRUE(high->bValid);
        // -500 - 3 + 0.05 = -502.95. There is no bounce or loss at the top.
        EXPECT_FLOAT_EQ(high->fY, -502.95f);
    });
}

TEST(Medal, LostEightPixelsBelowTheFieldHalvingTheNextValue) {
    RunInGame([] {
        // With bottom at 400, a medal is lost once it reaches 408.
        UseField(120, 0, 520, 400);
        struct Case {
            int value, after;
        };
        // The value is halved and rounded down: 5 gives 2, 9 gives 4, and 1 gives 0.
        const Case cases[] = {{16, 8}, {5, 2}, {2, 1}, {1, 0}, {0, 0}, {9, 4}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            g_pApp->nMedalValue = c.value;
            // vy 0 becomes 0.05: from 407.95 it reaches exactly 408.
            HeldMedal lost(320, 407.95f, 0, 0);
            lost->Update();
            EXPECT_FALSE(lost->bValid);
            EXPECT_EQ(g_pApp->nMedalValue, c.after);
            // 407.9 + 0.05 = 407.95 stays short of 408, so the medal is kept and the value is not
            // halved again.
            HeldMedal kept(320, 407.9f, 0, 0);
            kept->Update();
            EXPECT_TRUE(kept->bValid);
            EXPECT_EQ(g_pApp->nMedalValue, c.after);
        }
        // Two lost in a row from 5 leave 1, a third 0.
        g_pApp->nMedalValue = 5;
        for (int expected : {2, 1, 0}) {
            HeldMedal m(320, 420, 0, 0);
            m->Update();
            EXPECT_EQ(g_pApp->nMedalValue, expected);
        }
    });
}

TEST(Medal, APickUpRaisesTheValueAddsItAndExtendsOncePastTheThreshold) {
    struct Case {
        const char* name;
        int value, score, nextExtend;
        int valueAfter, scoreAfter, nextExtendAfter;
        bool oneUp;
    };
    // The value rises by one to at most 16 and is then added to the score. A life is given only
    // when the score passes nNextExtend, which then moves up by 1000 just once. For example, 2999
    // + 4 = 3003 raises nNextExtend only to 2000.
    const Case cases[] = {
        {"first medal of a game", 0, 0, 1000, 1, 1, 1000, false},
        {"chain goes on", 8, 100, 1000, 9, 109, 1000, false},
        {"at the cap", 16, 100, 1000, 16, 116, 1000, false},
        {"exactly 1000 does not extend", 16, 984, 1000, 16, 1000, 1000, false},
        {"1001 does", 16, 985, 1000, 16, 1001, 2000, true},
        {"far past two thresholds: one life only", 3, 2999, 1000, 4, 3003, 2000, true},
    };
    RunInGame([&] {
        App& app = *g_pApp;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ClearAll();
            app.nMedalValue = c.value;
            app.nScore = c.score;
            app.nNextExtend = c.nextExtend;
            app.soundManager.PlayRequested();
            HeldMedal m(300, 200, 0, 0);
            Toucher player(GROUP_PLAYER);
            m->OnHit(player);
            EXPECT_FALSE(m->bValid);
            EXPECT_EQ(app.nMedalValue, c.valueAfter);
            EXPECT_EQ(app.nScore, c.scoreAfter);
            EXPECT_EQ(app.nNextExtend, c.nextExtendAfter);
            EXPECT_TRUE(app.soundManager.GetSlot(13).bRequest);
            EXPECT_TRUE(app.soundManager.GetSlot(13).bForce);
            EXPECT_EQ(app.soundManager.GetSlot(35).bRequest, c.oneUp);
            EXPECT_EQ(ObjectsOf<COneUpEffect>(GROUP_EFFECT).size(), c.oneUp ? 1u : 0u);

            const auto popUps = ObjectsOf<CFadeSprite>(GROUP_EFFECT);
            ASSERT_EQ(popUps.size(), 1u);
            const CFadeSprite& p = *popUps[0];
            // The pop-up shows the new value as sequence 204 plus that value. It appears 16 pixels
            // above the medal (200 - 16 = 184).
            EXPECT_EQ(p.nSeq, 204 + c.valueAfter);
            EXPECT_NE(app.spriteManager.GetElement(p.nSeq, 0), nullptr);
            EXPECT_EQ(p.fX, 300.0f);
            EXPECT_EQ(p.fY, 184.0f);
            EXPECT_EQ(p.fVX, 0.33f);
            EXPECT_EQ(p.fVY, 0.0f);
            EXPECT_EQ(p.nHold, 30);
            EXPECT_EQ(p.fScaleX, 2.0f);
            EXPECT_EQ(p.nStep, 80);
            EXPECT_FALSE(p.bAdditive);
            EXPECT_EQ(p.nLayer, 4);
            EXPECT_TRUE(p.bStopWhenShown);
        }
    });
}

TEST(Medal, OnlyThePlayerCollectsAndAChainRunsFrom1To16) {
    RunInGame([] {
        App& app = *g_pApp;
        app.nMedalValue = 0;
        app.nScore = 0;
        app.nNextExtend = 1000;
        HeldMedal m(300, 200, 0, 0);
        // Touches from each of these groups leave the medal in play. They add no score and make no
        // effect.
        for (int g : {-1, 0, 1, 2, 3, 4, 6}) {
            Toucher other(g);
            m->OnHit(other);
            EXPECT_TRUE(m->bValid) << g;
        }
        EXPECT_EQ(app.nScore, 0);
        EXPECT_TRUE(Group(GROUP_EFFECT).empty());

        Toucher player(GROUP_PLAYER);
        int total = 0;
        // From 1 to 16 the value is i; after that it stays at 16. The total is 136 + 4 × 16 = 200.
        for (int i = 1; i <= 20; ++i) {
            HeldMedal next(300, 200, 0, 0);
            next->OnHit(player);
            total += std::min(i, 16);
            EXPECT_EQ(app.nMedalValue, std::min(i, 16));
        }
        EXPECT_EQ(app.nScore, total);
    });
}

TEST(Medal, ThePlayerTouchingAMedalInTheGameCollectsIt) {
    RunInGame([] {
        App& app = *g_pApp;
        app.nMedalValue = 3;
        app.nScore = 0;
        // The player's group tests group 1 in its own collision step.
        struct Player : CGameObj {
            Player() {
                // Borrows the medal's element for its collision circles.
                nSeq = 186; // any element with circles
                bCollide = true;
            }
            void Update() override {
                UpdateHitCircles();
                Collide();
            }
            void Draw() override {}
        };
        auto* player = new Player;
        player->fX = 200;
        player->fY = 300;
        app.objManager.AddObject(player, GROUP_PLAYER);
        // One medal right on the player, so their circles overlap.
        SpawnMedals(200, 300, 1);
        // Medals update first, then the player, whose Collide finds the medal and collects it.
        app.objManager.UpdateGroup(GROUP_ITEM);
        app.objManager.UpdateGroup(GROUP_PLAYER);
        EXPECT_EQ(app.nMedalValue, 4);
        EXPECT_EQ(app.nScore, 4);
        EXPECT_FALSE(Group(GROUP_ITEM).front()->bValid);
    });
}

TEST(Medal, VanishLeavesABreakSpark) {
    RunInGame([] {
        HeldMedal m(100, 120, 0.5f, -2.0f);
        // The spark keeps the medal's position and velocity.
        m->Vanish();
        EXPECT_FALSE(m->bValid);
        const auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 1u);
        EXPECT_EQ(sparks[0]->nSeq, 170);
        EXPECT_EQ(sparks[0]->fVX, 0.5f);
        EXPECT_EQ(sparks[0]->fVY, -2.0f);
        EXPECT_EQ(sparks[0]->nAlpha, 261);
        // Erasing the item group leaves medals alone.
        SpawnMedals(100, 100, 3);
        // The medals are still valid after the item group is erased.
        g_pApp->EraseGroup(GROUP_ITEM);
        for (auto& h : Group(GROUP_ITEM))
            EXPECT_TRUE(h->bValid);
    });
}

TEST(SpawnMedals, EachMedalDrawsRiseThenSidewaysInItsRange) {
    struct Case {
        const char* name;
        std::function<void(float, float, int)> spawn;
        unsigned riseRange;
        int riseBase;
        unsigned sideRange;
        int sideCentre;
        float vxMin, vxMax, vyMin, vyMax;
    };
    const Case cases[] = {
        {"SpawnMedals", SpawnMedals, 30, 20, 21, 10, -1.0f, 1.0f, -4.9f, -2.0f},
        {"SpawnBossMedals", SpawnBossMedals, 60, 5, 41, 20, -2.0f, 2.0f, -6.4f, -0.5f},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A count of zero or less spawns nothing and draws no random numbers.
            for (int count : {0, -1, -100}) {
                const CRandom before = g_pApp->random;
                c.spawn(10, 20, count);
                EXPECT_TRUE(Group(GROUP_ITEM).empty());
                EXPECT_TRUE(SameRandom(before));
            }
            // A copy of the generator, used to replay the same draws the spawner makes.
            CRandom copy = g_pApp->random;
            c.spawn(150, 250, 2000);
            const auto medals = ObjectsOf<CMedal>(GROUP_ITEM);
            // 2000 medals are enough for every possible draw to appear, which the minimum and
            // maximum checks below rely on.
            ASSERT_EQ(medals.size(), 2000u);
            float vxMin = 100, vxMax = -100, vyMin = 100, vyMax = -100;
            for (const CMedal* m : medals) {
                // Each medal takes two draws: a for rise, then b for sideways. vx = (b - centre) ×
                // 0.1 and vy = -(base + a) × 0.1. For SpawnMedals, a ranges 0 to 29, giving vy
                // -2.0 to -4.9, and b ranges 0 to 20, giving vx -1 to 1.
                const int a = static_cast<int>(copy.Next() % c.riseRange);
                const int b = static_cast<int>(copy.Next() % c.sideRange);
                EXPECT_FLOAT_EQ(m->fVX, static_cast<float>(b - c.sideCentre) * 0.1f);
                EXPECT_FLOAT_EQ(m->fVY, static_cast<float>(-c.riseBase - a) * 0.1f);
                EXPECT_EQ(m->fX, 150.0f);
                EXPECT_EQ(m->fY, 250.0f);
                vxMin = std::min(vxMin, m->fVX);
                vxMax = std::max(vxMax, m->fVX);
                vyMin = std::min(vyMin, m->fVY);
                vyMax = std::max(vyMax, m->fVY);
            }
            // After the replay, the copy and the game's generator are in the same state, so each
            // medal made exactly two draws.
            EXPECT_TRUE(SameRandom(copy));
            EXPECT_FLOAT_EQ(vxMin, c.vxMin);
            EXPECT_FLOAT_EQ(vxMax, c.vxMax);
            EXPECT_FLOAT_EQ(vyMin, c.vyMin);
            EXPECT_FLOAT_EQ(vyMax, c.vyMax);
            ClearAll();
        }
    });
}

} // namespace
