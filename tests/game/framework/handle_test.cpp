/*
 * Tests for CHandle, a reference-counted handle whose shared body records the target, a reference
 * count, whether it owns the target, the element size and the element count. Census counts live
 * objects and derived destructions, so each test can see exactly when an object is freed. SetUp
 * zeroes Census, and TearDown fails the test if any object it made is still alive. The cases cover
 * copying, assignment, conversion from derived to base handles, Release, Reset, Acquire, Attach,
 * array bodies, and deletion as the class an object was made as.
 */
#include "game/framework/handle.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace {

// Counts live instances so every test can see exactly when objects die.
struct Census {
    // Raised by each CBase or CPlain constructor and lowered by each destructor, so zero at
    // TearDown means every object made was freed.
    static inline int live = 0;
    // Raised only by the derived destructors, so a count here proves deletion ran through the
    // derived class and not just the base.
    static inline int derivedDestroyed = 0;
    static void Reset() { live = derivedDestroyed = 0; }
};

class CBase {
public:
    CBase() { ++Census::live; }
    virtual ~CBase() { --Census::live; }
    // Tests set this as a mark to show an object is still reachable through the other handle.
    int nValue = 0;
};

class CDerived : public CBase {
public:
    ~CDerived() override { ++Census::derivedDestroyed; }
    // Makes sizeof(CDerived) differ from sizeof(CBase), so the element-size checks and array
    // striding can tell the two classes apart.
    int extra[5] = {1, 2, 3, 4, 5};
};

// No virtual destructor, like the scene factory.
class CPlain {
public:
    CPlain() { ++Census::live; }
    ~CPlain() { --Census::live; }
};

class CPlainDerived : public CPlain {
public:
    ~CPlainDerived() { ++Census::derivedDestroyed; }
    // Enlarges CPlainDerived for the same reason as extra in CDerived.
    char payload[16] = {};
};

// An object that links to another one, as objects and scenes do.
class CNode : public CBase {
public:
    // Lets one node hold another, so a handle can be assigned a handle that lives inside the
    // object it is about to release.
    CHandle<CNode> hLink;
};

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override { Census::Reset(); }
    void TearDown() override { EXPECT_EQ(Census::live, 0) << "an object leaked"; }
};

// Gives 0 for a handle without a body, so counts compare without checking pBody first.
template <class T> int Count(const CHandle<T>& h) {
    return h.pBody ? h.pBody->nRefCount : 0;
}

TEST_F(HandleTest, EmptyHandlesCopyAssignAndDieWithoutABody) {
    CHandle<CBase> a;
    CHandle<CBase> b(a);
    CHandle<CBase> c(nullptr);
    b = a;
    c = b;
    CHandle<CBase>& self = a;
    a = self; // assignment to itself
    CHandle<CBase> converted = CHandle<CDerived>();
    for (const CHandle<CBase>* h : {&a, &b, &c, &converted}) {
        EXPECT_EQ(h->pObject, nullptr);
        EXPECT_EQ(h->pBody, nullptr);
        EXPECT_EQ(h->nIndex, 0);
        EXPECT_EQ(h->Get(), nullptr);
    }
}

TEST_F(HandleTest, NewHandleMakesOneOwningSingleBody) {
    CHandle<CDerived> h(new CDerived);
    ASSERT_NE(h.pBody, nullptr);
    EXPECT_EQ(h.pBody->nRefCount, 1);
    EXPECT_TRUE(h.pBody->bOwns);
    // The size recorded is that of the class passed in, CDerived here.
    EXPECT_EQ(h.pBody->nElemSize, static_cast<int>(sizeof(CDerived)));
    EXPECT_EQ(h.pBody->nCount, 1);
    EXPECT_EQ(h.nIndex, 0);
    EXPECT_EQ(h->extra[4], 5);
    EXPECT_EQ(Census::live, 1);
}

TEST_F(HandleTest, SelfAssignmentKeepsTheOnlyReference) {
    CHandle<CBase> h(new CBase);
    CHandle<CBase>& alias = h;
    h = alias;
    EXPECT_EQ(Count(h), 1);
    EXPECT_EQ(Census::live, 1);
    h->nValue = 7; // still reachable
    EXPECT_EQ(h->nValue, 7);
}

TEST_F(HandleTest, ObjectDiesWithTheLastOfTwoHandlesInEitherOrder) {
    for (bool groupFirst : {true, false}) {
        CHandle<CBase> entry(new CBase);
        CHandle<CBase> other(entry);
        EXPECT_EQ(Count(entry), 2);
        CHandle<CBase>& first = groupFirst ? entry : other;
        CHandle<CBase>& second = groupFirst ? other : entry;
        first.Release();
        EXPECT_EQ(first.pObject, nullptr);
        EXPECT_EQ(first.pBody, nullptr);
        EXPECT_EQ(Census::live, 1);
        second->nValue = 3; // the other handle still reaches the object
        EXPECT_EQ(Count(second), 1);
        second.Release();
        EXPECT_EQ(Census::live, 0);
    }
}

TEST_F(HandleTest, ConvertedCopySharesTheBodyAndDeletesTheMostDerivedClass) {
    CHandle<CBase> base;
    {
        CHandle<CDerived> derived(new CDerived);
        base = derived;
        CHandle<CBase> copy(derived);
        EXPECT_EQ(base.pBody, derived.pBody);
        EXPECT_EQ(Count(derived), 3);
        // Both handles read element 0 from the one shared body, so they reach the same object.
        EXPECT_EQ(base.Get(0), static_cast<CBase*>(derived.Get(0)));
        EXPECT_EQ(base.pBody->nElemSize, static_cast<int>(sizeof(CDerived)));
    }
    EXPECT_EQ(Count(base), 1);
    EXPECT_EQ(Census::derivedDestroyed, 0);
    base.Release();
    EXPECT_EQ(Census::derivedDestroyed, 1);
}

TEST_F(HandleTest, PointeeWithoutVirtualDestructorIsFreedAsTheClassItWasMadeAs) {
    {
        CHandle<CPlain> plain(new CPlain);
        CHandle<CPlain> other(plain);
    }
    EXPECT_EQ(Census::derivedDestroyed, 0);
    {
        // CPlain has no virtual destructor, so derivedDestroyed reaches 1 only if the body deletes
        // the object as CPlainDerived.
        CHandle<CPlain> base = CHandle<CPlainDerived>(new CPlainDerived);
        EXPECT_EQ(Count(base), 1);
    }
    EXPECT_EQ(Census::derivedDestroyed, 1);
}

TEST_F(HandleTest, ReleaseOnASharedBodyClearsOnlyThisHandle) {
    CHandle<CBase> a(new CBase);
    CHandle<CBase> b(a);
    a.nIndex = 2; // Release leaves the index alone
    a.Release();
    EXPECT_EQ(a.pObject, nullptr);
    EXPECT_EQ(a.pBody, nullptr);
    EXPECT_EQ(a.nIndex, 2);
    EXPECT_EQ(Count(b), 1);
    a.Release(); // a second release does nothing
    EXPECT_EQ(Count(b), 1);
}

TEST_F(HandleTest, ResetReleasesAndOwnsTheNewObject) {
    CHandle<CBase> h(new CBase);
    CHandle<CBase> keep(h);
    h.Reset(new CBase);
    EXPECT_EQ(Census::live, 2);
    EXPECT_NE(h.pBody, keep.pBody);
    EXPECT_EQ(Count(keep), 1);
    EXPECT_EQ(Count(h), 1);
    h.Reset(nullptr);
    EXPECT_EQ(h.pObject, nullptr);
    EXPECT_EQ(h.pBody, nullptr);
    EXPECT_EQ(Census::live, 1);
}

TEST_F(HandleTest, AcquireOnAnEmptyHandleAddsOneReference) {
    CHandle<CDerived> source(new CDerived);
    CHandle<CBase> target;
    target.Acquire(source);
    EXPECT_EQ(Count(source), 2);
    EXPECT_EQ(target.Get(), static_cast<CBase*>(source.Get()));
}

TEST_F(HandleTest, CountsStayExactThroughStandardContainers) {
    CHandle<CDerived> held(new CDerived);
    {
        std::list<CHandle<CBase>> group;
        std::vector<CHandle<CBase>> links;
        group.push_back(held);
        for (int i = 0; i < 20; ++i) // growth copies every element
            links.push_back(held);
        for (int i = 0; i < 5; ++i)
            group.push_back(CHandle<CBase>(new CBase));
        // Gives 22: held itself, one copy in group, and twenty in links.
        EXPECT_EQ(Count(held), 22);
        // Gives 6: held plus the five new CBase objects in group.
        EXPECT_EQ(Census::live, 6);
        links.erase(links.begin(), links.begin() + 10);
        // Erasing ten links leaves 1 + 1 + 10 = 12 references.
        EXPECT_EQ(Count(held), 12);
        group.remove_if([](const CHandle<CBase>& h) { return h->nValue == 0 && Count(h) == 1; });
        // The predicate matches the five new objects, each with a count of 1; held's copy has a
        // count above 1 and stays, so only held is live.
        EXPECT_EQ(Census::live, 1);
        std::vector<CHandle<CBase>> copy = links;
        // Copying the ten remaining links adds ten references: 12 + 10 = 22.
        EXPECT_EQ(Count(held), 22);
    }
    // Leaving the scope destroys group, links and copy, which leaves held's own reference alone.
    EXPECT_EQ(Count(held), 1);
    EXPECT_EQ(Census::derivedDestroyed, 0);
}

TEST_F(HandleTest, AssignmentFromAHandleInsideTheReleasedObject) {
    // The only handle to the first node is assigned the link it holds: the
    // second node must survive the first node's death.
    CHandle<CNode> h(new CNode);
    h->hLink = CHandle<CNode>(new CNode);
    h->hLink->nValue = 42;
    h = h->hLink;
    EXPECT_EQ(Census::live, 1);
    EXPECT_EQ(Count(h), 1);
    EXPECT_EQ(h->nValue, 42);
}

TEST_F(HandleTest, AttachOnAHandleStillHoldingABodyReleasesItProperly) {
    CHandle<CBase> a(new CBase);
    CHandle<CBase> b(a);
    auto* fresh = new CBase;
    // b still shares a's body here; Attach drops that reference first, so a's count falls back to
    // 1 and both objects stay alive.
    b.Attach(fresh, true, 1, false, nullptr);
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(b.Get(), fresh);
    EXPECT_EQ(Count(b), 1);
    EXPECT_EQ(Census::live, 2);
}

TEST_F(HandleTest, AttachWithCountZeroLeavesAnUncountedHandle) {
    CBase object;
    {
        CHandle<CBase> h;
        // A count of 0 makes no body, so the handle never deletes the stack object.
        h.Attach(&object, true, 0, false, nullptr);
        EXPECT_EQ(h.Get(), &object);
        EXPECT_EQ(h.pBody, nullptr);
    }
    EXPECT_EQ(Census::live, 1); // the handle never owned it
}

TEST_F(HandleTest, AttachTakesAGivenBody) {
    // A body made outside is handed to Attach, which fills in its count and element size; the
    // object and body are freed with h.
    auto* body = new CHandleSingleBody<CBase>;
    CHandle<CBase> h;
    h.Attach(new CBase, true, 1, false, body);
    EXPECT_EQ(h.pBody, body);
    EXPECT_EQ(body->nRefCount, 1);
    EXPECT_EQ(body->nElemSize, static_cast<int>(sizeof(CBase)));
}

TEST_F(HandleTest, ArrayBodyStridesByTheMadeTypeAndDestroysEveryElement) {
    CHandle<CDerived> h;
    auto* array = new CDerived[3];
    // Get(i) steps by the made type's size even through the base handle; a CBase-sized stride
    // would land inside array[0] for i = 1.
    h.Attach(array, true, 3, true, nullptr);
    EXPECT_EQ(h.pBody->nCount, 3);
    CHandle<CBase> base(h);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.Get(i), &array[i]);
        EXPECT_EQ(base.Get(i), static_cast<CBase*>(&array[i]));
    }
    h.Release();
    // h's release leaves base's reference, so all three elements live; base's release then
    // destroys each as CDerived.
    EXPECT_EQ(Census::live, 3);
    base.Release();
    EXPECT_EQ(Census::derivedDestroyed, 3);
}

TEST_F(HandleTest, BodyReleaseReportsTheLastReference) {
    auto* body = new CHandleSingleBody<CBase>;
    body->pTarget = new CBase;
    body->nRefCount = 2;
    body->bOwns = true;
    // Release lowers the count and returns true only at zero, freeing the owned target then; it
    // does not free the body, which the test deletes itself.
    EXPECT_FALSE(body->Release());
    EXPECT_EQ(Census::live, 1);
    EXPECT_TRUE(body->Release());
    EXPECT_EQ(Census::live, 0);
    delete body;
}

TEST_F(HandleTest, NotOwningBodyLeavesTheObjectAlone) {
    CBase object;
    {
        // false makes the body non-owning, so the stack object outlives both handles.
        CHandle<CBase> h(&object, false);
        CHandle<CBase> copy(h);
    }
    EXPECT_EQ(Census::live, 1);
}

} // namespace
