// The common enemy design in the running game: the off-field rules, the
// update order, the commands every enemy answers, the reaction to the
// player's shots and the two death sequences.
#include "game/play/enemy.h"

#include "game/framework/sprite_def.h"
#include "game/play/bullet.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"
#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the test body once inside the game with the play's four sprite tables.
void RunInGame(std::function<void()> body) {
    // A false result from RunOnce fails the calling test here, so a body that never ran inside the
    // game cannot pass silently.
    EXPECT_TRUE(harness::RunOnce(std::move(body), false));
}

// Returns the manager's own list by reference, so loops over it see killed objects too until a
// Sweep removes them.
CObjList& Group(int g) {
    return g_pApp->objManager.GetGroup(g);
}

// KillAll only marks objects; the Sweep that follows removes them. PlayRequested then consumes any
// pending sound requests, so later bRequest checks see only requests made after the clear.
void ClearAll() {
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
    g_pApp->soundManager.PlayRequested();
}

// Keeps the group's order, which the explosion checks rely on when they index by position; objects
// of other types in the group are skipped.
template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : Group(group))
        if (auto* p = dynamic_cast<T*>(h.Get())) out.push_back(p);
    return out;
}

// Something touching an enemy, from a group of its own choosing.
struct Toucher : CGameObj {
    // Only the group matters to OnHit in these tests; a Toucher is never added to the manager,
    // updated or drawn, so it can live on the stack.
    explicit Toucher(int group) { nGroup = group; }
    void Update() override {}
    void Draw() override {}
};

// Sets speed 512 and angle 0, then waits 10 in an endless loop, so the script never reaches OP_END
// and the enemy lives until something else kills it.
constexpr ScriptWord kEndless[] = {OP_SET_SPEED, 512, 0, OP_LOOP, 0, OP_WAIT, 10, OP_LOOP_END, OP_END};
constexpr ScriptWord kOther[] = {OP_WAIT, 5, OP_END};
// Ends after a wait of 3; the fourth update reaches OP_END, which kills the enemy.
constexpr ScriptWord kShort[] = {OP_WAIT, 3, OP_END};
// Passes 7 to Command, which TestEnemy answers by firing one bullet; the wait of 100 keeps the
// script from ending within a test.
constexpr ScriptWord kFireOnce[] = {OP_COMMAND0, 7, OP_WAIT, 100, OP_END};

// A scripted enemy recording what the base calls on it.
struct TestEnemy : CEnemy {
    TestEnemy(const EnemyDesc& desc, const ScriptWord* script) : CEnemy(desc, script) {}
    // Variant 1 swaps in kOther; otherwise the script given at construction is used, which is what
    // Command 0 restarts from.
    const ScriptWord* GetScript() const override { return nVariant == 1 ? kOther : pClassScript; }
    // Records only the age at each call, so Move's place in the update order can be checked;
    // position changes come from elsewhere in the base.
    void Move() override { movedAtAge.push_back(nAge); }
    void OnDamage() override { ++damageCalls; }
    // Id 7 fires first, then the base still runs, so every id keeps the base's answer and side
    // effects.
    bool Command(int id, int a, int b) override {
        if (id == 7) FireBullet(0, fX, fY, nAngle2, 2.0f, 0);
        return CEnemy::Command(id, a, b);
    }
    // Records whether the enemy was already killed when CleanUp ran; only the large death calls
    // it.
    void CleanUp() override {
        cleanUpSawKilled = !bValid;
        ++cleanUps;
    }
    std::vector<int> movedAtAge;
    int damageCalls = 0;
    int cleanUps = 0;
    bool cleanUpSawKilled = false;
};

// Position is set before AddObject, so the enemy stands on its spot from its first update.
TestEnemy* AddEnemy(const EnemyDesc& desc, float x, float y, const ScriptWord* script = kEndless) {
    auto* e = new TestEnemy(desc, script);
    e->fX = x;
    e->fY = y;
    g_pApp->objManager.AddObject(e, GROUP_ENEMY);
    return e;
}

// These bounds are what IsInsideFieldRule measures against.
void UseField(int left, int top, int right, int bottom) {
    App& app = *g_pApp;
    app.nFieldLeft = left;
    app.nFieldTop = top;
    app.nFieldRight = right;
    app.nFieldBottom = bottom;
}

TEST(EnemyBase, StartsWithTheDescsSpriteHitPointsAndFrameZeroMargins) {
    RunInGame([] {
        // Every desc here uses a sequence whose element 0 must exist and have a width above 0.
        const EnemyDesc* descs[] = {&kDiveEnemyDesc,    &kBurstHairpinEnemyDesc, &kWispEnemyDesc,
                                    &kLoopEnemyDesc,    &kRingEnemyDesc,         &kTwinChargerEnemyDesc,
                                    &kQuartetEnemyDesc, &kCarEnemyDesc,          &kWingedEnemyDesc};
        for (const EnemyDesc* d : descs) {
            SCOPED_TRACE(d->nSequence);
            // Built on the stack and never added, so only the constructor's work is checked.
            TestEnemy e(*d, kEndless);
            // The element size comes from frame 0 of the desc's sequence.
            const CSpriteElement* element = g_pApp->spriteManager.GetElement(d->nSequence, 0);
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(e.nElemWidth, element->nWidth);
            EXPECT_EQ(e.nElemHeight, element->nHeight);
            EXPECT_GT(e.nElemWidth, 0);
            EXPECT_EQ(e.nSeq, d->nSequence);
            EXPECT_EQ(e.nHP, d->nHP);
            EXPECT_EQ(e.nFrame, 0);
            EXPECT_EQ(e.nAngle, 0);
            EXPECT_EQ(e.fScaleX, 1.0f);
            EXPECT_EQ(e.fScaleY, 1.0f);
            EXPECT_TRUE(e.bCollide);
            EXPECT_EQ(e.nAge, 0);
            EXPECT_EQ(e.nAlpha, 0);
            EXPECT_EQ(e.pScript, kEndless);
        }
        // A code-driven enemy has the same start.
        CCodeEnemy plain(kWallEnemyDesc);
        EXPECT_EQ(plain.nSeq, 347);
        EXPECT_EQ(plain.nHP, 28);
        EXPECT_GT(plain.nElemHeight, 0);
    });
}

TEST(EnemyBase, EachFieldRuleKeepsTheEnemyOnlyWhereItSays) {
    RunInGame([] {
        UseField(120, 0, 520, 480);
        // Margins are the element size: with this field the enemy may stand from x 88 (120 - 32)
        // up to but not at 552 (520 + 32), and from y -24 (0 - 24) up to but not at 504 (480 +
        // 24).
        const int w = 32, h = 24;
        struct Spot {
            const char* name;
            float x, y;
            bool four, sidesBottom, bottom;
        };
        const Spot spots[] = {
            {"centre", 320, 240, true, true, true},
            {"left edge of the margin", 88, 240, true, true, true},
            {"just beyond the left margin", 87.99f, 240, false, false, true},
            {"right margin is open", 552, 240, false, false, true},
            {"just inside the right margin", 551.99f, 240, true, true, true},
            {"top margin", 320, -24, true, true, true},
            {"just above the top margin", 320, -24.01f, false, true, true},
            {"far above", 320, -5000, false, true, true},
            {"bottom margin is open", 320, 504, false, false, false},
            {"just inside the bottom margin", 320, 503.99f, true, true, true},
        };
        for (const Spot& s : spots) {
            SCOPED_TRACE(s.name);
            // Four sides checks all four margins; sides and bottom skips the top; bottom only
            // checks just the bottom; none keeps every spot.
            EXPECT_EQ(IsInsideFieldRule(s.x, s.y, FIELD_RULE_FOUR_SIDES, w, h), s.four);
            EXPECT_EQ(IsInsideFieldRule(s.x, s.y, FIELD_RULE_SIDES_AND_BOTTOM, w, h), s.sidesBottom);
            EXPECT_EQ(IsInsideFieldRule(s.x, s.y, FIELD_RULE_BOTTOM_ONLY, w, h), s.bottom);
            EXPECT_TRUE(IsInsideFieldRule(s.x, s.y, FIELD_RULE_NONE, w, h));
        }
    });
}

TEST(EnemyBase, UpdateRunsScriptThenMoveThenTheRuleThenCountsItsAge) {
    RunInGame([] {
        UseField(120, 0, 520, 480);
        // Down at 2 pixels a frame (the script's speed 512), Move sees the age before the count.
        TestEnemy* e = AddEnemy(kDiveEnemyDesc, 320, 100);
        for (int i = 0; i < 3; ++i)
            e->Update();
        // Move ran once per update and saw ages 0, 1 and 2, before each update's count.
        EXPECT_EQ(e->movedAtAge, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(e->nAge, 3);
        // The first update's move comes before the script sets the speed.
        EXPECT_FLOAT_EQ(e->fY, 104.0f);
        // Update fills the hit circles, which the collision tests below depend on.
        EXPECT_GT(e->hitCircles.nCount, 0);

        // Off the field by its rule: killed, the age not counted.
        TestEnemy* out = AddEnemy(kDiveEnemyDesc, 320, 480.0f + static_cast<float>(e->nElemHeight));
        out->Update();
        EXPECT_FALSE(out->bValid);
        EXPECT_EQ(out->nAge, 0);
        // Move still ran on the update that killed it; only the age count was skipped.
        EXPECT_EQ(out->movedAtAge.size(), 1u);

        // A rule of none keeps it however far it goes.
        TestEnemy* wisp = AddEnemy(kWispEnemyDesc, -3000, 9000);
        wisp->Update();
        EXPECT_TRUE(wisp->bValid);
        EXPECT_EQ(wisp->nAge, 1);

        // The script's end kills through command -1, on screen or not.
        TestEnemy* brief = AddEnemy(kDiveEnemyDesc, 320, 240, kShort);
        // The wait of 3 keeps it alive for three updates.
        for (int i = 0; i < 3; ++i) {
            brief->Update();
            EXPECT_TRUE(brief->bValid) << i;
        }
        brief->Update();
        EXPECT_FALSE(brief->bValid);
        // The update that kills it does not count its age, as with the field rule.
        EXPECT_EQ(brief->nAge, 3);
    });
}

TEST(EnemyBase, CommandsChooseTheScriptEndAndFadeAndAnswerTrue) {
    RunInGame([] {
        // 0: the class's (or the variant's) script from its start.
        TestEnemy* e = AddEnemy(kDiveEnemyDesc, 320, 240);
        // Two updates move the script position and wait away from their starts, so Command 0 must
        // reset them.
        e->Update();
        e->Update();
        e->nVariant = 1;
        EXPECT_TRUE(e->Command(0, 0, 0));
        EXPECT_EQ(e->pScript, kOther);
        EXPECT_EQ(e->nStackPos, 0);
        EXPECT_EQ(e->nWait, 0);
        e->nVariant = 0;
        EXPECT_TRUE(e->Command(0, 0, 0));
        EXPECT_EQ(e->pScript, kEndless);

        // Numbers the class does not use do nothing.
        for (int id : {2, 3, 5, 100, -2}) {
            EXPECT_TRUE(e->Command(id, 1, 2));
            EXPECT_TRUE(e->bValid);
            EXPECT_EQ(e->nAlpha, 0);
        }
        // 1 and 4 fade only the fading classes.
        EXPECT_TRUE(e->Command(1, 0, 0));
        EXPECT_EQ(e->nAlpha, 0);

        TestEnemy* wisp = AddEnemy(kWispEnemyDesc, 320, 240);
        struct Step {
            int id, alphaBefore, alphaAfter;
        };
        // Command 1 adds 5 up to 255 (250 and 253 both stop at 255); command 4 takes 5 down to 0
        // (3 goes to 0).
        const Step steps[] = {{1, 0, 5},     {1, 250, 255}, {1, 253, 255}, {1, 255, 255},
                              {4, 255, 250}, {4, 3, 0},     {4, 0, 0}};
        for (const Step& s : steps) {
            wisp->nAlpha = s.alphaBefore;
            EXPECT_TRUE(wisp->Command(s.id, 0, 0));
            EXPECT_EQ(wisp->nAlpha, s.alphaAfter) << s.id << " from " << s.alphaBefore;
        }

        // Command -1 kills like the script's end.
        EXPECT_TRUE(e->Command(-1, 0, 0));
        EXPECT_FALSE(e->bValid);
    });
}

TEST(EnemyBase, AFadingEnemyCanBeHitOnlyAboveAlpha192) {
    RunInGame([] {
        // A shot over the enemy, testing group 2 as the player's shots do.
        struct Shot : CGameObj {
            // Sequence 186 gives the shot hit circles; its Update rebuilds them and then collides.
            Shot() {
                nSeq = 186;
                bCollide = true;
            }
            void Update() override {
                UpdateHitCircles();
                Collide();
            }
            void Draw() override {}
        };
        struct Case {
            int alpha;
            bool hit;
        };
        const Case cases[] = {{0, false}, {190, false}, {192, false}, {193, true}, {195, true}, {255, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.alpha);
            // Clears the sparks and enemy of the previous case so the spark count is per case.
            ClearAll();
            TestEnemy* wisp = AddEnemy(kWispEnemyDesc, 320, 240);
            wisp->nAlpha = c.alpha;
            // The update sets bCollide from alpha: 192 exactly is still untouchable, 193 can be
            // hit.
            wisp->Update();
            EXPECT_EQ(wisp->bCollide, c.hit);
            auto* shot = new Shot;
            shot->fX = 320;
            shot->fY = 240;
            g_pApp->objManager.AddObject(shot, GROUP_PLAYER_SHOT);
            shot->Update();
            // Every hit makes three sparks.
            EXPECT_EQ(ObjectsOf<CParticle>(GROUP_EFFECT).size(), c.hit ? 3u : 0u);
        }
    });
}

TEST(EnemyBase, OnlyThePlayersShotsHurtAndEachHitThrowsThreeSparks) {
    RunInGame([] {
        App& app = *g_pApp;
        struct Case {
            const EnemyDesc* desc;
            float sparkScale;
        };
        const Case cases[] = {{&kDiveEnemyDesc, 1.0f}, {&kCarEnemyDesc, 1.3f}, {&kWingedEnemyDesc, 1.3f}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.desc->nSequence);
            ClearAll();
            TestEnemy* e = AddEnemy(*c.desc, 300, 200);
            // Every group but the player's shots is ignored: no damage, no sparks.
            for (int g : {-1, 0, 1, 2, 3, 5, 6}) {
                Toucher other(g);
                e->OnHit(other);
            }
            EXPECT_TRUE(Group(GROUP_EFFECT).empty());
            EXPECT_EQ(e->nHP, c.desc->nHP);

            // A copy of the generator taken before the hit replays the same draws the sparks made.
            CRandom copy = app.random;
            Toucher shot(GROUP_PLAYER_SHOT);
            e->OnHit(shot);
            EXPECT_TRUE(e->bValid);
            EXPECT_EQ(e->damageCalls, 1);
            const auto sparks = ObjectsOf<CParticle>(GROUP_EFFECT);
            ASSERT_EQ(sparks.size(), 3u);
            for (const CParticle* p : sparks) {
                // Each spark draws its own numbers: fade, vy, vx, y, x.
                const int fade = 15 + static_cast<int>(copy.NextBelow(5));
                const int vy = static_cast<int>(copy.NextBelow(30)) - 10;
                // From -20 to 20, so vx x 0.2 lies between -4 and 4.
                const int vx = static_cast<int>(copy.NextBelow(41)) - 20;
                const int dy = static_cast<int>(copy.NextBelow(33)) - 16;
                const int dx = static_cast<int>(copy.NextBelow(33)) - 16;
                EXPECT_EQ(p->nSeq, 167);
                EXPECT_EQ(p->nAlphaStep, 255 / fade);
                EXPECT_FLOAT_EQ(p->fVX, static_cast<float>(vx) * 0.2f);
                EXPECT_FLOAT_EQ(p->fVY, static_cast<float>(vy) * 0.2f);
                EXPECT_EQ(p->fX, 300.0f + static_cast<float>(dx));
                EXPECT_EQ(p->fY, 200.0f + static_cast<float>(dy));
                EXPECT_EQ(p->fScale, c.sparkScale);
                EXPECT_EQ(p->fScaleStep, -0.05f);
                EXPECT_EQ(p->fFriction, 0.95f);
                EXPECT_TRUE(p->bAdditive);
                EXPECT_EQ(p->nLayer, 5);
            }
        }
    });
}

TEST(EnemyBase, AGroup4ObjectThatIsNoPlayerShotHurtsNothingButZeroIsStillDead) {
    RunInGame([] {
        // A hit that carries no damage still kills an enemy already at 0.
        for (int hp : {1, 0, -3}) {
            SCOPED_TRACE(hp);
            ClearAll();
            TestEnemy* e = AddEnemy(kDiveEnemyDesc, 300, 200);
            e->nHP = hp;
            Toucher shot(GROUP_PLAYER_SHOT);
            e->OnHit(shot);
            EXPECT_EQ(e->bValid, hp > 0);
            // A hit with no damage leaves hp 1 at 1 but still calls OnDamage; hp at or below 0 is
            // clamped to 0 and kills, without OnDamage.
            EXPECT_EQ(e->nHP, hp > 0 ? hp : 0);
            EXPECT_EQ(e->damageCalls, hp > 0 ? 1 : 0);
        }
    });
}

TEST(EnemyBase, APlayerShotTakesItsDamageAndAHitToZeroOrBelowKills) {
    struct Case {
        int hp, damage;
        int hpAfter;
        bool alive;
    };
    // Damage that leaves hp at or below 0 kills; for example 2 - 3 gives 0, not -1.
    const Case cases[] = {
        {6, 4, 2, true},  {5, 2, 3, true},  {1, 2, 0, false},
        {3, 3, 0, false}, {4, 4, 0, false}, {2, 3, 0, false},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.hp) + " - " + std::to_string(c.damage));
            ClearAll();
            TestEnemy* e = AddEnemy(kDiveEnemyDesc, 300, 200);
            e->nHP = c.hp;
            auto* shot = new CPlayerShot(300, 200, 0.0f);
            shot->nDamage = c.damage;
            g_pApp->objManager.AddObject(shot, GROUP_PLAYER_SHOT);
            e->OnHit(*shot);
            EXPECT_EQ(e->nHP, c.hpAfter);
            EXPECT_EQ(e->bValid, c.alive);
            EXPECT_EQ(e->damageCalls, c.alive ? 1 : 0);
            // A dive enemy drops two medals when it dies and none while it lives.
            EXPECT_EQ(ObjectsOf<CMedal>(GROUP_ITEM).size(), c.alive ? 0u : 2u);
        }
    });
}

TEST(EnemyBase, AShotFlyingIntoAnEnemyInTheGameHurtsIt) {
    RunInGame([] {
        // A fresh shot carries 4, 3 after its first update: the first hit takes 3.
        TestEnemy* e = AddEnemy(kDriftEnemyDesc, 320, 200);
        // The first update builds the enemy's hit circles so the shot can meet them.
        e->Update();
        g_pApp->objManager.AddObject(new CPlayerShot(320, 232, 0.0f), GROUP_PLAYER_SHOT);
        g_pApp->objManager.UpdateGroup(GROUP_PLAYER_SHOT);
        // The drift enemy starts with 18.
        EXPECT_EQ(e->nHP, 18 - 3);
        // At least three: the hit throws three sparks, and other effects may already be there.
        EXPECT_GE(ObjectsOf<CParticle>(GROUP_EFFECT).size(), 3u);
    });
}

TEST(EnemyBase, StandardDeathSoundsExplodesInOrderDropsItsMedalsAndGoes) {
    struct Case {
        const EnemyDesc* desc;
        int sound, sequence;
        float scales[3];
        size_t medals;
    };
    const Case cases[] = {
        {&kDiveEnemyDesc, 0, 231, {1, 2, 3}, 2},         {&kHairpinEnemyDesc, 0, 231, {1, 2, 3}, 1},
        {&kBurstHairpinEnemyDesc, 0, 231, {1, 2, 3}, 0}, {&kWispEnemyDesc, 7, 236, {1, 1, 1}, 4},
        {&kLoopEnemyDesc, 7, 236, {1.5f, 1.25f, 1}, 5},  {&kRingEnemyDesc, 7, 236, {1.5f, 1.25f, 1}, 8},
        {&kFanChargerEnemyDesc, 0, 236, {1, 2, 3}, 2},   {&kWallEnemyDesc, 0, 231, {1, 2, 3}, 5},
        {&kQuartetEnemyDesc, 7, 236, {1, 1, 1}, 20},
    };
    RunInGame([&] {
        App& app = *g_pApp;
        for (const Case& c : cases) {
            // Sequence and medal count together tell the cases apart, since several share a
            // sequence.
            SCOPED_TRACE(c.desc->nSequence * 100 + static_cast<int>(c.medals));
            ClearAll();
            TestEnemy* e = AddEnemy(*c.desc, 250, 150);
            e->nHP = 0;
            Toucher shot(GROUP_PLAYER_SHOT);
            e->OnHit(shot);
            EXPECT_FALSE(e->bValid);
            // The standard death never calls CleanUp.
            EXPECT_EQ(e->cleanUps, 0);
            EXPECT_TRUE(app.soundManager.GetSlot(c.sound).bRequest);
            EXPECT_TRUE(app.soundManager.GetSlot(c.sound).bForce);
            const auto explosions = ObjectsOf<CAnimEffect>(GROUP_EFFECT);
            ASSERT_EQ(explosions.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(explosions[i]->nSeq, c.sequence);
                // Scales come in creation order: growing 1, 2, 3 for the small blasts, shrinking
                // 1.5, 1.25, 1 for the loop and ring.
                EXPECT_EQ(explosions[i]->fScaleX, c.scales[i]);
                EXPECT_EQ(explosions[i]->fX, 250.0f);
                EXPECT_EQ(explosions[i]->fY, 150.0f);
                // Each explosion drifts by at most 1 a frame on each axis.
                EXPECT_LE(std::abs(explosions[i]->fVX), 1.0f + 1e-6f);
                EXPECT_LE(std::abs(explosions[i]->fVY), 1.0f + 1e-6f);
            }
            const auto medals = ObjectsOf<CMedal>(GROUP_ITEM);
            EXPECT_EQ(medals.size(), c.medals);
            for (const CMedal* m : medals) {
                EXPECT_EQ(m->fX, 250.0f);
                EXPECT_EQ(m->fY, 150.0f);
            }
        }
    });
}

TEST(EnemyBase, LargeDeathBreaksEveryBulletAndThrowsFifteenExplosions) {
    RunInGame([] {
        App& app = *g_pApp;
        for (int i = 0; i < 10; ++i)
            FireBullet(0, 200.0f + static_cast<float>(i), 200, 0, 1.0f, 0);
        TestEnemy* car = AddEnemy(kCarEnemyDesc, 320, 200);
        // Consumes the requests made so far, so the slot 8 check below is about the death alone.
        app.soundManager.PlayRequested();
        car->nHP = 0;
        Toucher shot(GROUP_PLAYER_SHOT);
        car->OnHit(shot);

        EXPECT_FALSE(car->bValid);
        EXPECT_EQ(car->cleanUps, 1);
        // CleanUp ran after the enemy was already killed.
        EXPECT_TRUE(car->cleanUpSawKilled);
        for (auto& h : Group(GROUP_ENEMY_BULLET))
            EXPECT_FALSE(h->bValid);
        // Ten spin particles, matching the ten bullets broken.
        EXPECT_EQ(ObjectsOf<CSpinParticle>(GROUP_EFFECT).size(), 10u);
        EXPECT_TRUE(app.soundManager.GetSlot(8).bRequest);
        const auto explosions = ObjectsOf<CAnimEffect>(GROUP_EFFECT);
        ASSERT_EQ(explosions.size(), 15u);
        for (size_t i = 0; i < explosions.size(); ++i) {
            EXPECT_EQ(explosions[i]->nSeq, 231);
            // The fifteen explosions cycle scales 1, 2, 3 in creation order.
            EXPECT_EQ(explosions[i]->fScaleX, static_cast<float>(i % 3 + 1));
            EXPECT_LE(std::abs(explosions[i]->fX - 320.0f), 16.0f);
            EXPECT_LE(std::abs(explosions[i]->fY - 200.0f), 16.0f);
            EXPECT_LE(std::abs(explosions[i]->fVX), 2.0f + 1e-6f);
        }
        EXPECT_EQ(ObjectsOf<CMedal>(GROUP_ITEM).size(), 16u);
    });
}

TEST(EnemyBase, ABulletFiredDuringTheEnemysUpdateMovesInTheSameFrame) {
    RunInGame([] {
        AddEnemy(kDiveEnemyDesc, 320, 100, kFireOnce);
        g_pApp->objManager.UpdateAll();
        const auto bullets = ObjectsOf<CBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bullets.size(), 1u);
        // Group 3 comes after group 2: first drawn at zoom 1.9, already moved.
        EXPECT_EQ(bullets[0]->nZoom, 19);
        // At speed 2 the bullet moved once in the frame it was fired: 100 + 2.
        EXPECT_NEAR(bullets[0]->fY, 102.0f, 1e-4);
    });
}

TEST(EnemyBase, ErasingTheEnemyGroupLeavesEnemiesAlone) {
    RunInGame([] {
        TestEnemy* e = AddEnemy(kDiveEnemyDesc, 320, 240);
        auto* plain = new CCodeEnemy(kWallEnemyDesc);
        g_pApp->objManager.AddObject(plain, GROUP_ENEMY);
        // Erasing kills no enemy and makes no explosions or medals.
        g_pApp->EraseGroup(GROUP_ENEMY);
        EXPECT_TRUE(e->bValid);
        EXPECT_TRUE(plain->bValid);
        EXPECT_TRUE(Group(GROUP_EFFECT).empty());
        EXPECT_TRUE(Group(GROUP_ITEM).empty());
    });
}

TEST(EnemyBase, DrawsAShadowAndTheBodyWhoseFrameItKeeps) {
    RunInGame([] {
        App& app = *g_pApp;
        struct Case {
            const EnemyDesc* desc;
            int alpha;
            bool additive;
            std::uint32_t colour;
        };
        const Case cases[] = {{&kDiveEnemyDesc, 0, false, 0xFFFFFFFFu},
                              {&kWispEnemyDesc, 0x80, true, 0x80FFFFFFu}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.desc->nSequence);
            // Drawn directly without the manager, so only this Draw's vertices are added.
            TestEnemy e(*c.desc, kEndless);
            e.fX = 300;
            e.fY = 100;
            e.nAlpha = c.alpha;
            const int table = app.spriteManager.GetSequence(c.desc->nSequence).TableID;
            ASSERT_GE(table, 0);
            const VertexBatch& shadow = app.spriteManager.GetBatch(1, table, false);
            const VertexBatch& body = app.spriteManager.GetBatch(3, table, c.additive);
            // The batches may already hold vertices, so only the six this Draw adds are checked.
            const int shadowStart = shadow.GetCount(), bodyStart = body.GetCount();
            e.Draw();
            ASSERT_EQ(shadow.GetCount(), shadowStart + 6);
            ASSERT_EQ(body.GetCount(), bodyStart + 6);
            const LayerVertex* s = shadow.GetVertices() + shadowStart;
            const LayerVertex* b = body.GetVertices() + bodyStart;
            EXPECT_EQ(s[0].colour, 0x50000000u);
            // Alpha 0 draws the dive enemy opaque white; the wisp draws additive with its alpha
            // 0x80.
            EXPECT_EQ(b[0].colour, c.colour);
            // The shadow lies 60 pixels below the body, half as tall.
            float shadowTop = 1e9f, shadowBottom = -1e9f, bodyTop = 1e9f, bodyBottom = -1e9f;
            for (int i = 0; i < 6; ++i) {
                shadowTop = std::min(shadowTop, s[i].y);
                shadowBottom = std::max(shadowBottom, s[i].y);
                bodyTop = std::min(bodyTop, b[i].y);
                bodyBottom = std::max(bodyBottom, b[i].y);
            }
            EXPECT_NEAR(shadowBottom - shadowTop, (bodyBottom - bodyTop) * 0.5f, 0.5f);
            EXPECT_GT(shadowTop, bodyTop + 40.0f);
            // Draw advances the kept frame to the sequence's next frame after 0.
            EXPECT_EQ(e.nFrame, app.spriteManager.GetSequence(c.desc->nSequence).NextFrame(0));
        }
    });
}

} // namespace
