// sumire in the running game on the data set's sheets: the falling blocks of
// her first form and the closing blades of her second.
#include "game/bosses/sumire/sumire.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"
#include "game/play/player.h"
#include "tests/game/bosses/pattern_fixture.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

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

// Loads the sheets, puts a player at (320, 400) into a field of
// (120, 0, 520, 480) and runs the test body once inside the game.
void RunInGame(const std::function<void()>& body) {
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets.clear();
    for (const Sheet& s : kSheets)
        sheets.push_back({s.table, s.name});
    EXPECT_TRUE(harness::RunOnce([&] {
        patterns::StandInField();
        body();
    }));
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
            {120.0f - w, 20, 2, false, false}, {120.0f - w + 1.0f, 20, 2, true, false},
            {520.0f + w, 20, 2, false, false}, {520.0f + w - 1.0f, 20, 2, true, false},
            {320.0f, 3, 2, true, true},        {320.0f, 3, 1, true, false},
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
        for (int i = 0; i < 10; ++i)
            b->Update();
        const float d = static_cast<float>(b->nElemWidth / 9);
        g_pApp->EraseGroup(GROUP_ENEMY);
        EXPECT_FALSE(b->bValid);
        const auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 7u);
        EXPECT_FLOAT_EQ(sparks[6]->fX, b->fX + d * 7.0f);
        EXPECT_FLOAT_EQ(sparks[6]->fY, b->fY);
    });
}

// --- The character and the forms ---

namespace {

void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
    }
}

void Hit(CBossForm& form, int damage) {
    CPlayerShot shot(form.fX, form.fY, 0.0f);
    shot.nGroup = GROUP_PLAYER_SHOT;
    shot.nDamage = damage;
    form.OnHit(shot);
}

template <class T> T* Add(T* obj, int group) {
    g_pApp->objManager.AddObject(obj, group);
    return obj;
}

bool Alive(const CHandle<CObj>& h) {
    return h.Get() && h.Get()->bValid;
}

} // namespace

// Entrance: collidable at once, easing toward (320, 160) for 120 frames,
// then idle. A form kind while she is not idle only makes her collidable.
TEST(SumireCharacter, EntranceAndRefusedForm) {
    RunInGame([] {
        auto* s = Add(new CBossSumire, GROUP_ENEMY);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_FALSE(s->bCollide);
        s->SetState(2);
        EXPECT_TRUE(s->bCollide);
        EXPECT_FLOAT_EQ(s->fY, -32.0f);
        s->bCollide = false;
        s->SetState(3);
        EXPECT_TRUE(s->bCollide);
        EXPECT_EQ(s->nMode, 2);
        Frames(120);
        EXPECT_EQ(s->nMode, 2);
        Frames(1);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_NEAR(s->fY, 160.0f - 192.0f * std::pow(0.975f, 120.0f), 0.05f);
    });
}

// The poses and moves of the next boss's fight, as the stage drives them.
TEST(SumireCharacter, MovesAndPoses) {
    struct Case {
        int kind;
        int frames;
        int modeAfter; // the mode once the motion is over
        float x, y;    // where she is then (NAN: not checked)
        int seq;
        int shadow;
    };
    const Case cases[] = {
        {5, 5, 1, 320.0f, 140.0f, 3, 60},
        {7, 601, 1, 320.0f, -22.0f + 150.0f, 4, 60},
        {10, 5, 1, 455.0f, 285.0f, 6, 60},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            auto* s = Add(new CBossSumire, GROUP_ENEMY);
            s->SetState(c.kind);
            EXPECT_FALSE(s->bCollide);
            Frames(c.frames);
            EXPECT_EQ(s->nMode, c.modeAfter) << c.kind;
            EXPECT_NEAR(s->fX, c.x, 1e-3f) << c.kind;
            EXPECT_NEAR(s->fY, c.y, 1e-3f) << c.kind;
            EXPECT_EQ(s->nSeq, c.seq) << c.kind;
            EXPECT_EQ(s->nShadowOffset, c.shadow) << c.kind;
            s->Kill();
            g_pApp->objManager.Sweep();
        }
        // Rise: 30 px up over 120 frames.
        auto* s = Add(new CBossSumire, GROUP_ENEMY);
        s->fY = 128.0f;
        s->SetState(8);
        Frames(121);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_NEAR(s->fY, 98.0f, 1e-3f);
        // Settling: toward (455, 225), then the pose sinking 60 px while the
        // shadow offset goes to 0.
        s->SetState(9);
        Frames(200);
        EXPECT_EQ(s->nSeq, 3);
        Frames(1);
        EXPECT_EQ(s->nSeq, 6);
        const float y = s->fY;
        Frames(60);
        EXPECT_EQ(s->nShadowOffset, 0);
        EXPECT_NEAR(s->fY, y + 60.0f - 1.0f, 1.5f);
        Frames(1);
        EXPECT_EQ(s->nMode, 1);
    });
}

// Flight: up and to the left, removed 100 px above the field; fade-out: 64 frames.
TEST(SumireCharacter, FlightAndFade) {
    RunInGame([] {
        auto* s = Add(new CBossSumire, GROUP_ENEMY);
        CHandle<CObj> keep = g_pApp->objManager.FindHandle(s);
        s->fX = 320.0f;
        s->fY = 140.0f;
        s->SetState(6);
        EXPECT_EQ(s->nSeq, 4);
        float lastX = s->fX;
        int frames = 0;
        while (s->bValid && frames < 500) {
            g_pApp->objManager.UpdateAll();
            ++frames;
            if (s->bValid) {
                EXPECT_LE(s->fX, lastX);
                lastX = s->fX;
            }
        }
        g_pApp->objManager.Sweep();
        EXPECT_LT(frames, 500);
        EXPECT_LT(s->fY, -100.0f);
        EXPECT_EQ(s->nMode, 1);

        auto* f = Add(new CBossSumire, GROUP_ENEMY);
        f->SetState(11);
        Frames(63);
        EXPECT_TRUE(f->bValid);
        Frames(1);
        EXPECT_EQ(g_pApp->objManager.GetGroup(GROUP_ENEMY).size(), 0u);
    });
}

// Form 1: aura and circle with the form; they stay after it. Form 2: they
// are vanished after it. The aura is kept while alive.
TEST(SumireCharacter, FormsWithAuraAndCircle) {
    RunInGame([] {
        auto* s = Add(new CBossSumire, GROUP_ENEMY);
        Frames(1);
        s->SetState(3);
        Frames(1);
        EXPECT_EQ(ObjectsOf<CAttackName>(GROUP_EFFECT).size(), 1u);
        EXPECT_FALSE(ObjectsOf<CAttackName>(GROUP_EFFECT)[0]->bCorner);
        Frames(120);
        auto letters = ObjectsOf<CAttackNameLetter>(GROUP_EFFECT);
        ASSERT_FALSE(letters.empty());
        EXPECT_EQ(letters[0]->nSeq, 14);
        EXPECT_TRUE(Alive(s->hAura));
        EXPECT_TRUE(Alive(s->hCircle));
        auto forms = ObjectsOf<CBossSumireForm1>(GROUP_ENEMY);
        ASSERT_EQ(forms.size(), 1u);
        EXPECT_EQ(forms[0]->nHP, 800);
        EXPECT_FALSE(s->bCollide);
        // A second Command 1 keeps the live aura.
        CObj* aura = s->hAura.Get();
        s->Command(1, 0, 0);
        EXPECT_EQ(s->hAura.Get(), aura);
        EXPECT_EQ(ObjectsOf<CAuraEmitter>(GROUP_EFFECT).size(), 1u);
        Hit(*forms[0], 1000);
        Frames(103);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_TRUE(s->bCollide);
        EXPECT_TRUE(Alive(s->hAura));
        EXPECT_TRUE(Alive(s->hCircle));

        s->SetState(4);
        Frames(121);
        auto forms2 = ObjectsOf<CBossSumireForm2>(GROUP_ENEMY);
        ASSERT_EQ(forms2.size(), 1u);
        EXPECT_EQ(forms2[0]->nHP, 1800);
        EXPECT_EQ(ObjectsOf<CAuraEmitter>(GROUP_EFFECT).size(), 1u);
        Hit(*forms2[0], 2000);
        Frames(103);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_FALSE(Alive(s->hAura));
        EXPECT_FALSE(Alive(s->hCircle));
        // A dead aura is replaced by a new one.
        s->Command(1, 0, 0);
        EXPECT_TRUE(Alive(s->hAura));
    });
}

// Thresholds (strict) and the clearing of group 2 at each phase change and
// at death: blocks and blades break up, the character stays.
TEST(SumireForms, ThresholdsAndClears) {
    struct Step {
        int damage;
        int phase;
    };
    struct Case {
        bool second;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {false, {{350, 0}, {1, 1}, {299, 1}, {1, 2}, {149, 10}}},
        {true, {{600, 0}, {1, 1}, {599, 1}, {1, 2}, {599, 10}}},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            auto* boss = Add(new CBossSumire, GROUP_ENEMY);
            CBossForm* form = c.second
                                  ? static_cast<CBossForm*>(Add(new CBossSumireForm2(320, 80), GROUP_ENEMY))
                                  : Add(new CBossSumireForm1(320, 80), GROUP_ENEMY);
            for (const Step& step : c.steps) {
                auto* block = Add(new CSumireBlock(300, 100, 0, 1), GROUP_ENEMY);
                const int phase = form->nPhase;
                Hit(*form, step.damage);
                EXPECT_EQ(form->nPhase, step.phase);
                EXPECT_EQ(block->bValid, form->nPhase == phase);
                EXPECT_TRUE(boss->bValid);
                EXPECT_TRUE(form->bValid);
            }
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
    });
}

// The block rows: eight blocks from y -200, spaced along x from a random
// start near one side, all with the row's velocity.
TEST(SumireForms, BlockRows) {
    struct Case {
        int id;
        bool fromLeft;
        int spread, step;
        float vx, vy; // vx 0: drawn once for the row, 1.2 to 2.6 away from the start side
    };
    const Case cases[] = {
        {202, true, 130, 140, -1.0f, 2.0f}, {203, false, 130, -140, 1.0f, 2.0f},
        {212, true, 120, 120, -1.5f, 3.0f}, {213, false, 120, -120, 1.5f, 3.0f},
        {222, true, 120, 110, 0.0f, 4.0f},  {223, false, 120, -110, 0.0f, 4.0f},
    };
    RunInGame([&] {
        auto* form = Add(new CBossSumireForm1(320, 80), GROUP_ENEMY);
        for (const Case& c : cases) {
            for (CSumireBlock* b : ObjectsOf<CSumireBlock>(GROUP_ENEMY))
                b->Kill();
            g_pApp->objManager.Sweep();
            form->Command(c.id, 0, 0);
            auto blocks = ObjectsOf<CSumireBlock>(GROUP_ENEMY);
            ASSERT_EQ(blocks.size(), 8u) << c.id;
            const float first = blocks[0]->fX;
            if (c.fromLeft) {
                EXPECT_GE(first, 120.0f);
                EXPECT_LT(first, 120.0f + static_cast<float>(c.spread));
            } else {
                EXPECT_LE(first, 520.0f);
                EXPECT_GT(first, 520.0f - static_cast<float>(c.spread));
            }
            for (int i = 0; i < 8; ++i) {
                EXPECT_FLOAT_EQ(blocks[i]->fX, first + static_cast<float>(c.step * i)) << c.id;
                EXPECT_FLOAT_EQ(blocks[i]->fY, -200.0f);
                EXPECT_FLOAT_EQ(blocks[i]->fVY, c.vy);
                EXPECT_FLOAT_EQ(blocks[i]->fVX, blocks[0]->fVX);
            }
            if (c.vx != 0.0f) {
                EXPECT_FLOAT_EQ(blocks[0]->fVX, c.vx) << c.id;
            } else {
                const float away = c.fromLeft ? -blocks[0]->fVX : blocks[0]->fVX;
                EXPECT_GE(away, 1.2f - 1e-4f);
                EXPECT_LE(away, 2.6f + 1e-4f);
            }
        }
    });
}

// The blade rings: eight blades a volley, kinds, orbits, drawing angles and
// target radii per id.
TEST(SumireForms, BladeRings) {
    struct Case {
        int id;
        int kind;
        int firstOrbit, orbitStep; // per angle
        int perAngle;
        int turnA, turnB;
        int target;
    };
    const Case cases[] = {
        {202, 0, 4096, 8192, 1, -16384, 0, 100},     {203, 1, -4096, -8192, 1, 16384, 0, 100},
        {212, 2, 8192, 16384, 2, -22876, -6492, 60}, {213, 3, -8192, -16384, 2, 22876, 6492, 60},
        {222, 2, 0, 16384, 2, -22876, -6492, 60},    {223, 3, 0, -16384, 2, 22876, 6492, 60},
    };
    RunInGame([&] {
        auto* form = Add(new CBossSumireForm2(320, 80), GROUP_ENEMY);
        for (const Case& c : cases) {
            for (CSumireBlade* b : ObjectsOf<CSumireBlade>(GROUP_ENEMY))
                b->Kill();
            g_pApp->objManager.Sweep();
            form->Command(c.id, 0, 0);
            auto blades = ObjectsOf<CSumireBlade>(GROUP_ENEMY);
            ASSERT_EQ(blades.size(), 8u) << c.id;
            for (int i = 0; i < 8; ++i) {
                const int k = i / c.perAngle;
                const int orbit = c.firstOrbit + c.orbitStep * k;
                const int turn = (i % c.perAngle == 0) ? c.turnA : c.turnB;
                EXPECT_EQ(blades[i]->nKind, c.kind) << c.id;
                EXPECT_EQ(blades[i]->nOrbitAngle, orbit) << c.id;
                EXPECT_EQ(blades[i]->nAngle, orbit + turn) << c.id;
                EXPECT_EQ(blades[i]->nTargetRadius, c.target) << c.id;
                EXPECT_FALSE(blades[i]->bCollide);
            }
        }
    });
}

// Phase scripts: the first form drops its first row 130 frames after it is
// made (50 frames of move, 80 of wait); the second its first ring likewise.
TEST(SumireForms, FirstVolleyTiming) {
    struct Case {
        bool second;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        RunInGame([&] {
            if (c.second)
                Add(new CBossSumireForm2(320, -32), GROUP_ENEMY);
            else
                Add(new CBossSumireForm1(320, -32), GROUP_ENEMY);
            int first = 0;
            for (int frame = 1; frame <= 200 && first == 0; ++frame) {
                Frames(1);
                const size_t n = c.second ? ObjectsOf<CSumireBlade>(GROUP_ENEMY).size()
                                          : ObjectsOf<CSumireBlock>(GROUP_ENEMY).size();
                if (n > 0) first = frame;
            }
            EXPECT_EQ(first, 131) << c.second;
        });
    }
}

// Drawing: a shadow on layer 1 and the body on layer 3 (layer 5 in flight);
// the pose alone on layer 1, in her alpha.
TEST(SumireCharacter, Drawing) {
    struct Case {
        int seq;
        int layer1, layer3, layer5; // quads added per layer
    };
    const Case cases[] = {{3, 1, 1, 0}, {4, 1, 0, 1}, {6, 1, 0, 0}};
    RunInGame([&] {
        CBossSumire s;
        s.fX = 320.0f;
        s.fY = 200.0f;
        s.nAlpha = 128;
        for (const Case& c : cases) {
            s.nSeq = c.seq;
            s.nFrame = 0;
            const int before[] = {BatchCount(1, kSumireTable, false), BatchCount(3, kSumireTable, false),
                                  BatchCount(5, kSumireTable, false)};
            s.Draw();
            const int quads = 6; // vertices a quad
            EXPECT_EQ(BatchCount(1, kSumireTable, false) - before[0], c.layer1 * quads) << c.seq;
            EXPECT_EQ(BatchCount(3, kSumireTable, false) - before[1], c.layer3 * quads) << c.seq;
            EXPECT_EQ(BatchCount(5, kSumireTable, false) - before[2], c.layer5 * quads) << c.seq;
        }
        const VertexBatch& pose = g_pApp->spriteManager.GetBatch(1, kSumireTable, false);
        EXPECT_EQ(pose.GetVertices()[pose.GetCount() - 1].colour >> 24, 128u);
    });
}

// The stage's sequence: entrance, both forms (each beaten), standing at
// (320, 140), then the flight off the top; each step waits, as the stage
// does, until she is idle or gone.
TEST(SumireCharacter, StageSequence) {
    RunInGame([] {
        auto* s = Add(new CBossSumire, GROUP_ENEMY);
        CHandle<CObj> hBoss = g_pApp->objManager.FindHandle(s);
        auto waitIdle = [&](int limit) {
            int frames = 0;
            do {
                Frames(1);
                ++frames;
                for (CBossForm* f : ObjectsOf<CBossForm>(GROUP_ENEMY))
                    if (f->nPhase != CBossForm::kDyingPhase) Hit(*f, 50);
            } while (hBoss.Get()->bValid && s->nMode != 1 && frames < limit);
            return frames;
        };
        s->SetState(2);
        EXPECT_EQ(waitIdle(1000), 121);
        for (int kind : {3, 4}) {
            s->SetState(kind);
            EXPECT_LT(waitIdle(5000), 5000) << kind;
            EXPECT_EQ(s->nMode, 1);
        }
        EXPECT_FALSE(Alive(s->hAura));
        s->SetState(5);
        waitIdle(10);
        EXPECT_FLOAT_EQ(s->fX, 320.0f);
        EXPECT_FLOAT_EQ(s->fY, 140.0f);
        s->SetState(6);
        EXPECT_LT(waitIdle(1000), 1000);
        EXPECT_FALSE(hBoss.Get()->bValid);
    });
}

// A blade is drawn on layer 3 in its alpha, zoomed from 1.5 down to 1 over
// its first 30 frames.
TEST(SumireBlades, Drawing) {
    struct Case {
        int age;
        float scale;
    };
    const Case cases[] = {{0, 1.5f}, {15, 1.25f}, {29, 1.0f + 1.0f / 60.0f}, {30, 1.0f}, {200, 1.0f}};
    RunInGame([&] {
        CSumireBlade b(0, 0, 100, 0);
        b.fX = 320.0f;
        b.fY = 200.0f;
        b.nAlpha = 77;
        const VertexBatch& batch = g_pApp->spriteManager.GetBatch(3, kSumireTable, false);
        for (const Case& c : cases) {
            b.nAge = c.age;
            b.nFrame = 0;
            const int before = static_cast<int>(batch.GetCount());
            b.Draw();
            ASSERT_EQ(static_cast<int>(batch.GetCount()) - before, 6) << c.age;
            float lo = 1e9f, hi = -1e9f;
            for (int i = before; i < before + 6; ++i) {
                lo = std::min(lo, batch.GetVertices()[i].x);
                hi = std::max(hi, batch.GetVertices()[i].x);
                EXPECT_EQ(batch.GetVertices()[i].colour >> 24, 77u);
            }
            EXPECT_NEAR(hi - lo, static_cast<float>(b.nElemWidth) * c.scale, 1.0f) << c.age;
        }
    });
}
