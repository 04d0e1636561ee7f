#include "tests/game/framework/obj_test_world.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class ObjManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = &ObjTestWorld::Reset();
        TestObj::live = 0;
    }
    void TearDown() override { ObjTestWorld::Reset(); }

    CObjManager& manager() { return *world->manager; }
    TestObj* Add(int group, std::string name = {}) {
        auto* obj = new TestObj(std::move(name));
        obj->log = &log;
        manager().AddObject(obj, group);
        return obj;
    }
    std::size_t Size(int group) { return manager().GetGroup(group).size(); }

    ObjTestWorld* world = nullptr;
    std::vector<std::string> log;
};

TEST_F(ObjManagerTest, ObjectsTakeRunningSerialNumbersAndStartAlive) {
    const std::int32_t next = CObj::PeekNextID();
    TestObj a, b;
    EXPECT_EQ(a.nID, next);
    EXPECT_EQ(b.nID, next + 1);
    EXPECT_EQ(CObj::PeekNextID(), next + 2);
    EXPECT_TRUE(a.bValid);
    EXPECT_EQ(a.nGroup, -1);
    EXPECT_EQ(a.nClass, 0);
    EXPECT_FALSE(a.bCollide);
    EXPECT_EQ(a.nHitKind, HITKIND_CIRCLES);
    EXPECT_EQ(a.nFrame, 0);
    EXPECT_EQ(a.hitCircles.nCount, 0);
    EXPECT_FALSE(a.hitCircles.bRotates);
}

TEST_F(ObjManagerTest, DumpShowsIdValidityClassAndGroup) {
    TestObj obj;
    obj.nID = 7;
    obj.Kill();
    obj.Kill(); // any number of times
    EXPECT_EQ(obj.Dump(), "[CObj//nID:     7/bValid:0/nClass:0/nGroup:-1]");
    obj.nID = 123456;
    obj.bValid = true;
    obj.nClass = 1000;
    obj.nGroup = 2;
    EXPECT_EQ(obj.Dump(), "[CObj//nID:123456/bValid:1/nClass:1000/nGroup:2]");
}

TEST_F(ObjManagerTest, VanishKillsThroughTheVirtualCall) {
    struct Exiting : TestObj {
        bool animated = false;
        void Kill() override {
            animated = true;
            TestObj::Kill();
        }
    } obj;
    obj.Vanish();
    EXPECT_TRUE(obj.animated);
    EXPECT_FALSE(obj.bValid);
}

TEST_F(ObjManagerTest, AddObjectAppendsAndSetsTheGroup) {
    EXPECT_EQ(manager().GetGroupCount(), 7);
    TestObj* a = Add(GROUP_ENEMY, "a");
    TestObj* b = Add(GROUP_ENEMY, "b");
    TestObj* c = new TestObj("c");
    manager().AddObjectFront(c, GROUP_ENEMY);
    ASSERT_EQ(Size(GROUP_ENEMY), 3u);
    auto it = manager().GetGroup(GROUP_ENEMY).begin();
    EXPECT_EQ(it++->Get(), c);
    EXPECT_EQ(it++->Get(), a);
    EXPECT_EQ(it->Get(), b);
    EXPECT_EQ(a->nGroup, GROUP_ENEMY);
    EXPECT_EQ(c->nGroup, GROUP_ENEMY);
    // The group entry is the only reference.
    EXPECT_EQ(manager().GetGroup(GROUP_ENEMY).front().pBody->nRefCount, 1);
}

TEST_F(ObjManagerTest, AddObjectWithABadGroupDeletesTheObject) {
    for (int group : {7, 100, -1}) {
        SCOPED_TRACE(group);
        manager().AddObject(new TestObj, group);
        manager().AddObjectFront(new TestObj, group);
        EXPECT_EQ(TestObj::live, 0);
        for (int g = 0; g < 7; ++g)
            EXPECT_EQ(Size(g), 0u);
    }
    CObjManager none(0);
    none.AddObject(new TestObj, 0);
    EXPECT_EQ(TestObj::live, 0);
    EXPECT_EQ(none.GetGroupCount(), 0);
}

TEST_F(ObjManagerTest, AnObjectAlreadyInAGroupStaysThereAndIsNeverDeleted) {
    TestObj* a = Add(GROUP_ITEM);
    manager().AddObject(a, GROUP_EFFECT);
    manager().AddObject(a, 99); // a bad index must not free an object the group owns
    EXPECT_EQ(TestObj::live, 1);
    EXPECT_EQ(a->nGroup, GROUP_ITEM);
    EXPECT_EQ(Size(GROUP_ITEM), 1u);
    EXPECT_EQ(Size(GROUP_EFFECT), 0u);
}

TEST_F(ObjManagerTest, AddHandleSharesTheCallersReference) {
    CHandle<TestObj> mine(new TestObj);
    manager().AddHandle(mine, 99);
    manager().AddHandle(CHandle<TestObj>(), GROUP_EFFECT);
    EXPECT_EQ(mine.pBody->nRefCount, 1);
    EXPECT_EQ(mine->nGroup, -1);

    manager().AddHandle(mine, GROUP_EFFECT);
    EXPECT_EQ(mine.pBody->nRefCount, 2);
    EXPECT_EQ(mine->nGroup, GROUP_EFFECT);
    manager().AddHandle(mine, GROUP_ENEMY); // already in a group
    EXPECT_EQ(mine.pBody->nRefCount, 2);
    EXPECT_EQ(Size(GROUP_ENEMY), 0u);

    mine->Kill();
    manager().Sweep();
    EXPECT_EQ(TestObj::live, 1); // the caller still holds it
    EXPECT_EQ(mine.pBody->nRefCount, 1);
    mine.Release();
    EXPECT_EQ(TestObj::live, 0);
}

TEST_F(ObjManagerTest, GetGroupRejectsIndicesOutsideTheGroups) {
    for (int group : {7, -1, 1000}) {
        try {
            manager().GetGroup(group);
            FAIL() << group;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
    }
    // The walks ignore them.
    manager().UpdateGroup(7);
    manager().DrawGroup(-1);
    manager().KillGroup(8);
}

TEST_F(ObjManagerTest, WalksGoInGroupThenListOrderAndSkipDeadObjects) {
    Add(GROUP_EFFECT, "e");
    Add(GROUP_ENEMY, "n1");
    TestObj* dead = Add(GROUP_ENEMY, "dead");
    Add(GROUP_ITEM, "i");
    Add(GROUP_ENEMY, "n2");
    dead->Kill();
    manager().UpdateAll();
    manager().DrawAll();
    EXPECT_EQ(log, (std::vector<std::string>{"update i", "update n1", "update n2", "update e", "draw i",
                                             "draw n1", "draw n2", "draw e"}));
}

TEST_F(ObjManagerTest, AnObjectAppendedDuringTheWalkIsUpdatedInTheSamePass) {
    TestObj* firer = Add(GROUP_ENEMY_BULLET, "firer");
    int spawned = 0;
    firer->onUpdate = [&](TestObj&) {
        if (spawned++ == 0) {
            Add(GROUP_ENEMY_BULLET, "back");
            auto* front = new TestObj("front");
            front->log = &log;
            manager().AddObjectFront(front, GROUP_ENEMY_BULLET);
        }
    };
    manager().UpdateGroup(GROUP_ENEMY_BULLET);
    EXPECT_EQ(log, (std::vector<std::string>{"update firer", "update back"}));
    log.clear();
    manager().UpdateGroup(GROUP_ENEMY_BULLET);
    EXPECT_EQ(log, (std::vector<std::string>{"update front", "update firer", "update back"}));
}

TEST_F(ObjManagerTest, KilledDuringTheUpdateIsNotDrawnAndGoesAtTheSweep) {
    TestObj* a = Add(GROUP_ENEMY, "a");
    TestObj* b = Add(GROUP_ENEMY, "b");
    a->onUpdate = [&](TestObj&) { b->Kill(); }; // killed before the walk reaches it
    CHandle<CObj> keep = manager().FindHandle(b);
    manager().UpdateAll();
    manager().DrawAll();
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "draw a"}));
    manager().Sweep();
    EXPECT_EQ(Size(GROUP_ENEMY), 1u);
    // The other handle keeps the dead object readable.
    EXPECT_EQ(TestObj::live, 2);
    EXPECT_FALSE(keep->bValid);
    EXPECT_EQ(keep->nGroup, GROUP_ENEMY);
    keep.Release();
    EXPECT_EQ(TestObj::live, 1);
}

TEST_F(ObjManagerTest, SweepDropsTheDeadAndTheLastHandleDeletes) {
    TestObj* keepAlive = Add(GROUP_ITEM);
    for (int i = 0; i < 5; ++i)
        Add(i % 2 ? GROUP_ENEMY : GROUP_EFFECT)->Kill();
    EXPECT_EQ(TestObj::live, 6);
    manager().Sweep();
    EXPECT_EQ(TestObj::live, 1);
    EXPECT_EQ(Size(GROUP_ITEM), 1u);
    EXPECT_EQ(Size(GROUP_ENEMY) + Size(GROUP_EFFECT), 0u);
    EXPECT_TRUE(keepAlive->bValid);
}

TEST_F(ObjManagerTest, KillAllAndSweepEmptyEveryGroup) {
    for (int g = 0; g < 7; ++g)
        Add(g);
    manager().GetGroup(3).front()->Kill(); // already dead
    manager().KillAll();
    manager().Sweep();
    for (int g = 0; g < 7; ++g)
        EXPECT_EQ(Size(g), 0u);
    EXPECT_EQ(TestObj::live, 0);
}

TEST_F(ObjManagerTest, ADestructorMayReleaseLinksToOtherObjectsDuringTheSweep) {
    // A holder drops its link (for instance a form's handle to its gauge) when deleted.
    struct Holder : TestObj {
        CHandle<CObj> link;
    };
    auto* holder = new Holder;
    manager().AddObject(holder, GROUP_ENEMY);
    TestObj* linked = Add(GROUP_EFFECT);
    holder->link = manager().FindHandle(linked);
    holder->Kill();
    linked->Kill();
    manager().Sweep();
    EXPECT_EQ(TestObj::live, 0);
}

TEST_F(ObjManagerTest, EraseGroupAsksEveryLiveObjectToEraseItself) {
    // Bullets answer by vanishing; the first ones leave a fragment behind in
    // the same group, which the same walk reaches.
    static int erased = 0;
    struct Bullet : TestObj {
        CObjManager* spawnInto = nullptr;
        void Erase() override {
            ++erased;
            Vanish();
            if (spawnInto) spawnInto->AddObject(new Bullet, GROUP_ENEMY_BULLET);
        }
    };
    erased = 0;
    auto* a = new Bullet;
    auto* b = new Bullet;
    auto* dead = new Bullet;
    for (Bullet* bullet : {a, b, dead}) {
        bullet->spawnInto = &manager();
        manager().AddObject(bullet, GROUP_ENEMY_BULLET);
    }
    dead->Kill();
    TestObj* other = Add(GROUP_ENEMY);
    manager().EraseGroup(GROUP_ENEMY_BULLET);
    EXPECT_EQ(erased, 4); // a, b and their two fragments; not the dead one
    EXPECT_TRUE(other->bValid);
    EXPECT_EQ(Size(GROUP_ENEMY_BULLET), 5u);
    manager().Sweep();
    EXPECT_EQ(Size(GROUP_ENEMY_BULLET), 0u);
    EXPECT_THROW(manager().EraseGroup(NUM_GROUPS), std::out_of_range);
}

TEST_F(ObjManagerTest, FindHandleCountsAReferenceToTheEntry) {
    TestObj stray;
    EXPECT_EQ(manager().FindHandle(&stray).pBody, nullptr);
    EXPECT_EQ(manager().FindHandle(nullptr).pObject, nullptr);

    TestObj* a = Add(GROUP_ENEMY);
    CHandle<CObj> found = manager().FindHandle(a);
    ASSERT_EQ(found.Get(), a);
    EXPECT_EQ(found.pBody, manager().GetGroup(GROUP_ENEMY).front().pBody);
    EXPECT_EQ(found.pBody->nRefCount, 2);
    a->Kill();
    manager().Sweep();
    EXPECT_EQ(TestObj::live, 2); // a and the stray
    found.Release();
    EXPECT_EQ(TestObj::live, 1);
}

TEST_F(ObjManagerTest, DestroyingTheManagerKillsEveryObject) {
    TestObj* held = Add(GROUP_ENEMY);
    CHandle<CObj> keep = manager().FindHandle(held);
    Add(GROUP_EFFECT);
    world->manager.reset();
    EXPECT_EQ(TestObj::live, 1);
    EXPECT_FALSE(keep->bValid);
    keep.Release();
    EXPECT_EQ(TestObj::live, 0);
    world->manager = std::make_unique<CObjManager>(NUM_GROUPS);
}

TEST_F(ObjManagerTest, DumpsListEveryEntryIncludingTheDead) {
    TestObj* a = Add(GROUP_ENEMY);
    TestObj* b = Add(GROUP_ENEMY);
    b->Kill();
    world->debugText.clear();
    world->debugWrites = 0;
    manager().DumpGroup(GROUP_ENEMY);
    const std::string star = "\x81\x99", arrow = "\x81\xa8";
    char expected[256];
    std::snprintf(
        expected, sizeof expected,
        "  %s Dumping CObjManager::group 2\r\n    %s no.  0 [CObj//nID:%6d/bValid:1/nClass:0/nGroup:2]\r\n"
        "    %s no.  1 [CObj//nID:%6d/bValid:0/nClass:0/nGroup:2]\r\n",
        star.c_str(), arrow.c_str(), a->nID, arrow.c_str(), b->nID);
    EXPECT_EQ(world->debugText, expected);
    EXPECT_EQ(world->debugWrites, 1) << "a dump goes out in one piece";

    world->debugText.clear();
    manager().DumpGroup(9);
    EXPECT_EQ(world->debugText, "  " + star + " Dumping CObjManager::group 9\r\n");

    manager().KillAll();
    manager().Sweep();
    // Entries of several groups, each under its group, all in one piece.
    const TestObj* enemy = Add(GROUP_ENEMY);
    const TestObj* effects[] = {Add(GROUP_EFFECT), Add(GROUP_EFFECT)};
    world->debugText.clear();
    world->debugWrites = 0;
    manager().DumpAll();
    const auto entry = [&](int number, const TestObj* o) {
        char line[128];
        std::snprintf(line, sizeof line, "    %s no.%3d [CObj//nID:%6d/bValid:1/nClass:0/nGroup:%d]\r\n",
                      arrow.c_str(), number, o->nID, o->nGroup);
        return std::string(line);
    };
    std::string filled = star + " Dumping all CObj\r\n";
    for (int g = 0; g < 7; ++g) {
        filled += "  " + star + " Dumping CObjManager::group " + std::to_string(g) + "\r\n";
        if (g == GROUP_ENEMY) filled += entry(0, enemy);
        if (g == GROUP_EFFECT) filled += entry(0, effects[0]) + entry(1, effects[1]);
    }
    EXPECT_EQ(world->debugText, filled);
    EXPECT_EQ(world->debugWrites, 1);

    manager().KillAll();
    manager().Sweep();
    world->debugText.clear();
    manager().DumpAll();
    std::string all = star + " Dumping all CObj\r\n";
    for (int g = 0; g < 7; ++g)
        all += "  " + star + " Dumping CObjManager::group " + std::to_string(g) + "\r\n";
    EXPECT_EQ(world->debugText, all);
}

} // namespace
