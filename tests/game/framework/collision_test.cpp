#include "tests/game/framework/obj_test_world.h"

#include "game/framework/script_obj.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

CHitCircleSet Circles(std::initializer_list<CHitCircle> list, bool rotates = false) {
    CHitCircleSet set;
    for (const CHitCircle& c : list)
        set.circle[set.nCount++] = c;
    set.bRotates = rotates;
    return set;
}

// ---- Transform -------------------------------------------------------------

struct TransformCase {
    const char* name;
    bool rotates;
    int angle;
    float scaleX, scaleY;
    CHitCircle expected; // of the offset (10, 0) radius 4, placed at (100, 50)
};

TEST(HitCircleTransform, PlacesTurnsAndScalesOffsets) {
    ObjTestWorld::Reset(); // angle tables
    const TransformCase cases[] = {
        {"plain", true, 0, 1.0f, 1.0f, {110.0f, 50.0f, 4.0f}},
        {"angle 0 never turns", true, 0, 2.0f, 0.5f, {120.0f, 50.0f, 2.0f}},
        {"fixed offsets ignore the angle", false, 16384, 1.0f, 1.0f, {110.0f, 50.0f, 4.0f}},
        {"fixed offsets scale", false, 16384, 2.0f, 0.5f, {120.0f, 50.0f, 2.0f}},
        {"quarter turn", true, 16384, 1.0f, 1.0f, {100.0f, 60.0f, 4.0f}},
        {"half turn", true, 32768, 1.0f, 1.0f, {90.0f, 50.0f, 4.0f}},
        {"scaled, then turned", true, 16384, 2.0f, 0.5f, {100.0f, 70.0f, 2.0f}},
        {"angle taken in 16 bits", true, 16384 + 65536, 1.0f, 1.0f, {100.0f, 60.0f, 4.0f}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        CHitCircleSet offsets = Circles({{10.0f, 0.0f, 4.0f}, {0.0f, 0.0f, 1.0f}}, c.rotates);
        CHitCircleSet out;
        out.bRotates = true;
        EXPECT_EQ(offsets.Transform(100.0f, 50.0f, c.angle, c.scaleX, c.scaleY, out), 2);
        EXPECT_EQ(out.nCount, 2);
        EXPECT_TRUE(out.bRotates); // left as it was
        EXPECT_NEAR(out.circle[0].fX, c.expected.fX, 1e-3);
        EXPECT_NEAR(out.circle[0].fY, c.expected.fY, 1e-3);
        EXPECT_FLOAT_EQ(out.circle[0].fR, c.expected.fR);
        EXPECT_NEAR(out.circle[1].fX, 100.0f, 1e-3);
        EXPECT_NEAR(out.circle[1].fY, 50.0f, 1e-3);
    }
}

TEST(HitCircleTransform, NeverReadsPastTheCircleArray) {
    CHitCircleSet offsets;
    offsets.nCount = 1000; // written directly by an object
    CHitCircleSet out;
    EXPECT_EQ(offsets.Transform(0, 0, 0, 1, 1, out), CHitCircleSet::kMaxCircles);
    offsets.nCount = -3;
    EXPECT_EQ(offsets.Transform(0, 0, 0, 1, 1, out), 0);
}

// ---- The collision walk ----------------------------------------------------

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = &ObjTestWorld::Reset();
        TestObj::live = 0;
    }
    void TearDown() override { ObjTestWorld::Reset(); }

    // A collidable object with one circle, put into a group (none for -1).
    TestObj* Make(int group, float x, float y, float r, std::string name = {}) {
        auto* obj = new TestObj(std::move(name));
        obj->log = &log;
        obj->bCollide = true;
        obj->fX = x;
        obj->fY = y;
        obj->hitCircles = Circles({{x, y, r}});
        if (group >= 0)
            world->manager->AddObject(obj, group);
        else
            owned.emplace_back(obj);
        return obj;
    }

    ObjTestWorld* world = nullptr;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<TestObj>> owned;
};

struct CircleCase {
    const char* name;
    float tx, ty, tr;  // tester's circle
    float ox, oy, or_; // other's circle
    bool hit;
};

TEST_F(CollisionTest, CirclesTouchOnTruncatedIntegerDistances) {
    const CircleCase cases[] = {
        {"overlapping", 0, 0, 5, 3, 0, 5, true},
        {"apart", 0, 0, 5, 11, 0, 5, false},
        {"exactly touching (3,4,5)", 0, 0, 2, 3, 4, 3, true},
        {"one pixel beyond", 0, 0, 2, 3, 5, 3, false},
        {"offset 5.9 counts as 5", 0, 0, 2, 5.9f, 0, 3, true},
        {"offset -5.9 counts as -5", 5.9f, 0, 2, 0, 0, 3, true},
        {"offset 6.0 does not touch", 0, 0, 2, 6.0f, 0, 3, false},
        {"radius sum 5.9 counts as 5", 0, 0, 2.95f, 5.5f, 0, 2.95f, true},
        {"radius sum 5.5 counts as 5", 0, 0, 2.75f, 5, 1, 2.75f, false},
        {"zero radii at one point", 7, 7, 0, 7, 7, 0, true},
        // Far apart: 32-bit squares would wrap around and report a hit.
        {"50000 px apart", 0, 0, 1, 50000, 0, 1, false},
        {"70000 px apart diagonally", 0, 0, 1, 70000, 70000, 1, false},
        {"beyond the int32 range", 0, 0, 1, 1e12f, -1e12f, 1, false},
    };
    for (const CircleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestObj* tester = Make(GROUP_PLAYER_SHOT, c.tx, c.ty, c.tr);
        TestObj* other = Make(GROUP_ENEMY, c.ox, c.oy, c.or_);
        EXPECT_EQ(tester->CollideWithGroup(GROUP_ENEMY), c.hit);
        EXPECT_EQ(other->hitBy.size(), c.hit ? 1u : 0u);
        world->manager->KillAll();
        world->manager->Sweep();
    }
}

struct KindCase {
    int testerKind, otherKind;
    bool otherHitTest; // what the other's HitTest answers
    bool hit;
};

TEST_F(CollisionTest, TheTestedObjectsKindDecides) {
    class Custom : public TestObj {
    public:
        bool answer = false;
        int asked = 0;
        bool HitTest(CGameObj&) override {
            ++asked;
            return answer;
        }
    };
    const KindCase cases[] = {
        {0, 0, false, true}, {0, 1, false, false}, {1, 0, false, false}, {1, 1, false, false},
        {0, 2, true, true},  {1, 2, true, true},   {2, 2, true, true},   {0, 2, false, false},
        {2, 0, true, false}, {3, 0, true, false},  {0, 3, true, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.testerKind << " against " << c.otherKind);
        TestObj* tester = Make(GROUP_PLAYER, 0, 0, 5);
        tester->nHitKind = c.testerKind;
        auto* other = new Custom;
        other->bCollide = true;
        other->nHitKind = c.otherKind;
        other->answer = c.otherHitTest;
        other->hitCircles = Circles({{0, 0, 5}});
        world->manager->AddObject(other, GROUP_ENEMY);
        EXPECT_EQ(tester->CollideWithGroup(GROUP_ENEMY), c.hit);
        EXPECT_EQ(other->asked, c.otherKind == 2 ? 1 : 0);
        EXPECT_EQ(tester->hitBy.size(), c.hit ? 1u : 0u);
        world->manager->KillAll();
        world->manager->Sweep();
    }
}

TEST_F(CollisionTest, ACustomTestIsOnlyTheBaseAnswerUnlessOverridden) {
    TestObj* tester = Make(GROUP_PLAYER, 0, 0, 5);
    TestObj* other = Make(GROUP_ENEMY, 0, 0, 5);
    other->nHitKind = HITKIND_CUSTOM;
    EXPECT_FALSE(tester->CollideWithGroup(GROUP_ENEMY));
}

TEST_F(CollisionTest, OneHitPerPairTesterFirstHowEverManyCirclesOverlap) {
    TestObj* tester = Make(GROUP_PLAYER_SHOT, 0, 0, 5, "shot");
    tester->hitCircles = Circles({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}});
    TestObj* other = Make(GROUP_ENEMY, 0, 0, 5, "enemy");
    other->hitCircles = Circles({{0, 0, 5}, {0, 1, 5}});
    EXPECT_TRUE(tester->CollideWithGroup(GROUP_ENEMY));
    EXPECT_EQ(log, (std::vector<std::string>{"hit shot", "hit enemy"}));
    EXPECT_EQ(tester->hitBy, std::vector<std::int32_t>{other->nID});
    EXPECT_EQ(other->hitBy, std::vector<std::int32_t>{tester->nID});
}

TEST_F(CollisionTest, SkipsItselfTheDeadAndTheNonCollidable) {
    TestObj* tester = Make(GROUP_ENEMY, 0, 0, 5, "self");
    Make(GROUP_ENEMY, 0, 0, 5, "dead")->Kill();
    Make(GROUP_ENEMY, 0, 0, 5, "off")->bCollide = false;
    TestObj* empty = Make(GROUP_ENEMY, 0, 0, 5, "no circles");
    empty->hitCircles.nCount = 0;
    EXPECT_FALSE(tester->CollideWithGroup(GROUP_ENEMY));
    EXPECT_TRUE(log.empty());

    Make(GROUP_ENEMY, 0, 0, 5, "live");
    tester->bCollide = false;
    EXPECT_FALSE(tester->CollideWithGroup(GROUP_ENEMY));
    tester->bCollide = true;
    tester->Kill();
    EXPECT_FALSE(tester->CollideWithGroup(GROUP_ENEMY));
    tester->bValid = true;
    EXPECT_TRUE(tester->CollideWithGroup(GROUP_ENEMY));
    EXPECT_EQ(log, (std::vector<std::string>{"hit self", "hit live"}));
}

TEST_F(CollisionTest, ATesterKilledInItsOwnOnHitTestsNoFurther) {
    TestObj* tester = Make(GROUP_PLAYER_SHOT, 0, 0, 5, "shot");
    tester->onHit = [](TestObj& self, CGameObj&) { self.Kill(); };
    Make(GROUP_ENEMY, 0, 0, 5, "first");
    Make(GROUP_ENEMY, 0, 0, 5, "second");
    EXPECT_TRUE(tester->CollideWithGroup(GROUP_ENEMY));
    EXPECT_EQ(log, (std::vector<std::string>{"hit shot", "hit first"}));
}

TEST_F(CollisionTest, AnObjectAppendedDuringTheWalkIsTestedToo) {
    TestObj* tester = Make(GROUP_PLAYER, 0, 0, 5, "player");
    TestObj* first = Make(GROUP_ENEMY, 0, 0, 5, "first");
    first->onHit = [&](TestObj&, CGameObj&) { Make(GROUP_ENEMY, 0, 0, 5, "spawned"); };
    EXPECT_TRUE(tester->CollideWithGroup(GROUP_ENEMY));
    EXPECT_EQ(log, (std::vector<std::string>{"hit player", "hit first", "hit player", "hit spawned"}));
}

TEST_F(CollisionTest, EachGroupTestsOnlyItsOwnTargetsInOrder) {
    // One overlapping target in every group; the log names the target's group.
    for (int g = 0; g < NUM_GROUPS; ++g)
        Make(g, 0, 0, 5, "group " + std::to_string(g));
    struct Case {
        int group;
        std::vector<std::string> targets;
    };
    const Case cases[] = {
        {GROUP_PLAYER_SHOT, {"group 2"}},
        {GROUP_PLAYER, {"group 1", "group 3", "group 2"}},
        {GROUP_UNUSED, {}},
        {GROUP_ITEM, {}},
        {GROUP_ENEMY, {}},
        {GROUP_ENEMY_BULLET, {}},
        {GROUP_EFFECT, {}},
        {-1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        TestObj tester("tester");
        tester.bCollide = true;
        tester.hitCircles = Circles({{0, 0, 5}});
        tester.nGroup = c.group;
        log.clear();
        tester.Collide();
        std::vector<std::string> hits;
        for (const std::string& line : log)
            if (line != "hit tester") hits.push_back(line.substr(4));
        EXPECT_EQ(hits, c.targets);
    }
}

TEST_F(CollisionTest, APlayerThatDiesOnAnItemMakesNoFurtherTests) {
    Make(GROUP_ITEM, 0, 0, 5, "item");
    Make(GROUP_ENEMY_BULLET, 0, 0, 5, "bullet");
    Make(GROUP_ENEMY, 0, 0, 5, "enemy");
    TestObj* player = Make(GROUP_PLAYER, 0, 0, 5, "player");
    player->onHit = [](TestObj& self, CGameObj&) { self.Kill(); };
    player->Collide();
    EXPECT_EQ(log, (std::vector<std::string>{"hit player", "hit item"}));
}

TEST_F(CollisionTest, ABadGroupRaisesTheOutOfRangeError) {
    TestObj* tester = Make(GROUP_PLAYER, 0, 0, 5);
    EXPECT_THROW(tester->CollideWithGroup(NUM_GROUPS), std::out_of_range);
    tester->bCollide = false; // checked first
    EXPECT_FALSE(tester->CollideWithGroup(NUM_GROUPS));
}

TEST_F(CollisionTest, HitCirclesComeFromTheShownElement) {
    CSpriteElement element;
    element.hitCircles = Circles({{10, 0, 3}}, true);
    CSpriteElement other;
    other.hitCircles = Circles({{0, 0, 1}, {0, 5, 2}});
    world->sequences[42] = {element, other};

    TestObj obj;
    obj.fX = 100;
    obj.fY = 200;
    obj.nAngle = 16384;
    obj.nSeq = 42;
    obj.UpdateHitCircles(); // not collidable: nothing changes
    EXPECT_EQ(obj.hitCircles.nCount, 0);

    obj.bCollide = true;
    obj.UpdateHitCircles();
    ASSERT_EQ(obj.hitCircles.nCount, 1);
    EXPECT_NEAR(obj.hitCircles.circle[0].fX, 100.0f, 1e-3);
    EXPECT_NEAR(obj.hitCircles.circle[0].fY, 210.0f, 1e-3);

    obj.nFrame = 1;
    obj.fScaleX = obj.fScaleY = 2.0f;
    obj.UpdateHitCircles();
    ASSERT_EQ(obj.hitCircles.nCount, 2);
    EXPECT_FLOAT_EQ(obj.hitCircles.circle[1].fY, 210.0f);
    EXPECT_FLOAT_EQ(obj.hitCircles.circle[1].fR, 4.0f);

    obj.nFrame = 5; // no such element: no circles
    obj.UpdateHitCircles();
    EXPECT_EQ(obj.hitCircles.nCount, 0);

    obj.UpdateHitCirclesFrom(Circles({{1, 1, 1}}));
    EXPECT_EQ(obj.hitCircles.nCount, 1);
    EXPECT_FLOAT_EQ(obj.hitCircles.circle[0].fX, 102.0f);
    obj.bCollide = false;
    obj.UpdateHitCirclesFrom(Circles({}));
    EXPECT_EQ(obj.hitCircles.nCount, 1); // kept while not collidable
}

} // namespace

namespace {

// A bullet driven by a script: moves, rebuilds its circles from its element
// and vanishes on a hit, as the game's bullets do.
class ScriptedBullet : public CScriptObj {
public:
    static constexpr ScriptWord kFall[] = {OP_SET_ANGLE, 16384, 0, OP_SET_SPEED, 512, 0, OP_END};
    ScriptedBullet() : CScriptObj(kFall) {
        bCollide = true;
        nSeq = 7;
    }
    void Update() override {
        RunScript();
        UpdateHitCircles();
        Collide();
    }
    void Draw() override {}
    void OnHit(CGameObj&) override { Vanish(); }
};

class Player : public TestObj {
public:
    void Update() override {
        TestObj::Update();
        UpdateHitCircles();
        Collide();
    }
};

TEST_F(CollisionTest, AScriptedBulletFallsIntoThePlayerAndBothAreTold) {
    CSpriteElement bulletElement;
    bulletElement.hitCircles = Circles({{0, 0, 3}});
    CSpriteElement playerElement;
    playerElement.hitCircles = Circles({{0, 0, 2}});
    world->sequences[7] = {bulletElement};
    world->sequences[8] = {playerElement};

    auto* player = new Player;
    player->bCollide = true;
    player->nSeq = 8;
    player->fX = 320;
    player->fY = 300;
    world->manager->AddObject(player, GROUP_PLAYER);
    auto* bullet = new ScriptedBullet;
    bullet->fX = 320.5f;
    bullet->fY = 270;
    world->manager->AddObject(bullet, GROUP_ENEMY_BULLET);
    const std::int32_t bulletID = bullet->nID;

    int frames = 0;
    while (player->hitBy.empty() && frames < 100) {
        world->manager->UpdateAll();
        world->manager->Sweep();
        ++frames;
    }
    // 25 pixels above touching distance, two pixels a frame from the second
    // frame on (the first frame's move comes before the speed is set).
    EXPECT_EQ(frames, 14);
    EXPECT_EQ(player->hitBy, std::vector<std::int32_t>{bulletID});
    EXPECT_EQ(world->manager->GetGroup(GROUP_ENEMY_BULLET).size(), 0u); // vanished and swept
    EXPECT_TRUE(player->bValid);
}

} // namespace
