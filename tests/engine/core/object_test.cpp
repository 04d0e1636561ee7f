#include "engine/core/object.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int>* g_deleted = nullptr;

class Thing : public CZelkObject {
public:
    explicit Thing(int id) : id_(id) {}
    ~Thing() override {
        if (g_deleted) g_deleted->push_back(id_);
    }
    int id_;
};

class ObjectTest : public testing::Test {
protected:
    void SetUp() override { g_deleted = &deleted_; }
    void TearDown() override { g_deleted = nullptr; }
    std::vector<int> deleted_;
};

std::vector<CZelkObject*> Walk(const CZelkObjectList& list) {
    std::vector<CZelkObject*> out;
    for (CZelkObject* o = list.GetHead(); o; o = o->pNext)
        out.push_back(o);
    return out;
}

} // namespace

TEST_F(ObjectTest, ReleaseDeletesOnTheLastReferenceAndUnlinks) {
    CZelkObjectList list;
    auto* t = new Thing(1);
    list.PushBack(t);
    EXPECT_EQ(t->AddRef(), 2);
    EXPECT_EQ(t->Release(), 1);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(deleted_.empty());
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(deleted_, std::vector<int>{1});
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
}

TEST_F(ObjectTest, LinkingAtBothEndsAndUnlinkingFromEveryPlace) {
    CZelkObjectList list;
    Thing a(1), b(2), c(3);
    list.PushBack(&b);
    list.PushFront(&a);
    list.PushBack(&c);
    EXPECT_EQ(Walk(list), (std::vector<CZelkObject*>{&a, &b, &c}));
    EXPECT_EQ(list.pTail, &c);
    EXPECT_EQ(list.GetAt(0), &a);
    EXPECT_EQ(list.GetAt(2), &c);
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);

    EXPECT_EQ(list.Unlink(&a), 2); // the head: the second becomes head
    EXPECT_EQ(list.GetHead(), &b);
    EXPECT_EQ(b.pPrev, nullptr);
    EXPECT_EQ(a.pOwner, nullptr);
    list.PushFront(&a);
    EXPECT_EQ(list.Unlink(&b), 2); // the middle: neighbours joined
    EXPECT_EQ(a.pNext, &c);
    EXPECT_EQ(c.pPrev, &a);
    EXPECT_EQ(list.Unlink(&c), 1); // the tail
    EXPECT_EQ(list.pTail, &a);
    EXPECT_EQ(a.pNext, nullptr);
    EXPECT_EQ(list.Unlink(&a), 0); // the only one
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.pTail, nullptr);
}

TEST_F(ObjectTest, PushingAnObjectOfAnotherListMovesIt) {
    CZelkObjectList first, second;
    Thing a(1), b(2);
    first.PushBack(&a);
    first.PushBack(&b);
    second.PushFront(&a);
    EXPECT_EQ(first.GetCount(), 1);
    EXPECT_EQ(first.GetHead(), &b);
    EXPECT_EQ(second.GetCount(), 1);
    EXPECT_EQ(a.pOwner, &second);
    second.PushBack(&b);
    EXPECT_EQ(first.GetCount(), 0);
    EXPECT_EQ(Walk(second), (std::vector<CZelkObject*>{&a, &b}));
    second.Unlink(&a);
    second.Unlink(&b);
}

TEST_F(ObjectTest, ReleaseAllDropsOneReferenceEachAndEmptiesTheList) {
    CZelkObjectList list;
    for (int i = 1; i <= 3; ++i)
        list.PushBack(new Thing(i));
    auto* kept = new Thing(4);
    kept->AddRef();
    list.PushFront(kept);
    EXPECT_EQ(list.ReleaseAll(), 0);
    EXPECT_EQ(deleted_, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
    // The survivor is no longer reachable through the list but still alive.
    EXPECT_EQ(kept->nRefCount, 1);
    EXPECT_EQ(kept->pOwner, nullptr);
    kept->Release();
    EXPECT_EQ(deleted_.back(), 4);
}

// Survivors of ReleaseAll hold no links into the emptied list: their last
// releases, in any order, later touch neither the list nor each other.
TEST_F(ObjectTest, SurvivorsOfReleaseAllAreUnlinkedAndReleaseSafelyLater) {
    CZelkObjectList list;
    auto* a = new Thing(1);
    auto* b = new Thing(2);
    auto* c = new Thing(3);
    for (Thing* t : {a, b, c})
        list.PushBack(t);
    a->AddRef();
    c->AddRef();
    list.ReleaseAll();
    EXPECT_EQ(deleted_, std::vector<int>{2});
    for (Thing* t : {a, c}) {
        EXPECT_EQ(t->pOwner, nullptr);
        EXPECT_EQ(t->pPrev, nullptr);
        EXPECT_EQ(t->pNext, nullptr);
    }
    c->Release();
    a->Release();
    EXPECT_EQ(deleted_, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetHead(), nullptr);
}

// An object whose destructor drops the last reference to the object after it
// in the same list: ReleaseAll must not step onto the freed one.
TEST_F(ObjectTest, ReleaseAllCopesWithAnObjectFreeingTheNextOne) {
    class Holder : public Thing {
    public:
        Holder(int id, CZelkObject* held) : Thing(id), held_(held) {}
        ~Holder() override { held_->Release(); }
        CZelkObject* held_;
    };
    CZelkObjectList list;
    auto* held = new Thing(2);
    list.PushBack(new Holder(1, held));
    list.PushBack(held);
    list.PushBack(new Thing(3));
    list.ReleaseAll(); // the holder's destructor takes the only reference to 2
    EXPECT_EQ(deleted_, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ObjectTest, FamiliesReleaseTheirObjectsAtShutDownAndCallTheirHooks) {
    static std::vector<int>* order;
    std::vector<int> calls;
    order = &calls;
    ZelkFamilyHooks hooks;
    hooks.pfnInitialize = [] { order->push_back(1); };
    hooks.pfnDestroy = [] { order->push_back(2); };
    hooks.pfnOnLostDevice = [](CZelkObject* o) { order->push_back(100 + static_cast<Thing*>(o)->id_); };
    SetFamilyHooks(FAMILY_TEXTURE, hooks);
    InitializeAllFamilies();
    GetFamilyList(FAMILY_TEXTURE).PushFront(new Thing(7));
    GetFamilyList(FAMILY_TEXTURE).PushFront(new Thing(8));
    LostDeviceFamily(FAMILY_TEXTURE);
    ResetDeviceFamily(FAMILY_TEXTURE); // no hook: nothing happens
    DestroyAllFamilies();
    EXPECT_EQ(calls, (std::vector<int>{1, 108, 107, 2}));
    EXPECT_EQ(deleted_, (std::vector<int>{8, 7}));
    EXPECT_EQ(GetFamilyList(FAMILY_TEXTURE).GetCount(), 0);
    SetFamilyHooks(FAMILY_TEXTURE, ZelkFamilyHooks{});
}
