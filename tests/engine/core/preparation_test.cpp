// The preparation thread: work runs in the order asked unless an Order puts
// some first, a hold stops only work that may be held, and work taken before
// the thread started on it never runs.
#include "engine/core/preparation.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records the order in which the thread makes the results.
struct Made {
    std::mutex lock;
    std::vector<std::string> names;
    auto Maker(std::string name) {
        return [this, name] {
            std::lock_guard<std::mutex> guard(lock);
            names.push_back(name);
            return name;
        };
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> guard(lock);
        return names;
    }
};

using Names = std::vector<std::string>;
using NameTable = preparation::Table<std::string, std::string>;

// Asks for "a" on a held thread and returns once the thread has started on it.
void StartHeldOnA(NameTable& table, Made& made) {
    preparation::Hold();
    table.Ask("a", made.Maker("a"));
    preparation::WaitUntilHeld();
}

TEST(Preparation, AnOrderPutsWhatWaitsFirstInTheOrderOfItsCalls) {
    struct Case {
        const char* name;
        Names first; // keys put first inside the Order, in call order
        Names expected;
    };
    const Case cases[] = {
        {"no order", {}, {"a", "b", "c", "d"}},
        {"the last first", {"d"}, {"a", "d", "b", "c"}},
        {"two, in call order", {"d", "c"}, {"a", "d", "c", "b"}},
        {"the started one is left where it is", {"a", "c"}, {"a", "c", "b", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameTable table;
        Made made;
        StartHeldOnA(table, made);
        for (const char* k : {"b", "c", "d"})
            table.Ask(k, made.Maker(k));
        {
            preparation::Order order;
            for (const std::string& k : c.first)
                table.PutFirst(k);
        }
        preparation::Unhold();
        table.Finish();
        EXPECT_EQ(c.expected, made.Names());
    }
}

TEST(Preparation, AskingInsideAnOrderPutsTheNewWorkFirst) {
    NameTable table;
    Made made;
    StartHeldOnA(table, made);
    table.Ask("b", made.Maker("b"));
    {
        preparation::Order order;
        table.Ask("c", made.Maker("c"));
        preparation::Order inner; // ends with the outer one
        table.PutFirst("b");
    }
    preparation::Unhold();
    table.Finish();
    EXPECT_EQ((Names{"a", "c", "b"}), made.Names());
}

// Work that may not be held (letting go of memory) is never held, and goes
// ahead of everything else waiting, even what an Order put first.
TEST(Preparation, AHoldStopsOnlyWorkThatMayBeHeldAndQuickWorkGoesFirst) {
    NameTable table;
    Made made;
    preparation::Hold();
    std::packaged_task<void()> free([] {});
    std::future<void> done = free.get_future();
    preparation::Queue(std::move(free), false);
    done.wait(); // would never return were it held
    table.Ask("a", made.Maker("a"));
    preparation::WaitUntilHeld();
    EXPECT_TRUE(made.Names().empty());
    table.Ask("b", made.Maker("b"));
    table.Ask("c", made.Maker("c"));
    {
        preparation::Order order;
        table.PutFirst("c");
    }
    std::packaged_task<void()> quick([&made] { made.Maker("quick")(); });
    std::future<void> quickDone = quick.get_future();
    preparation::Queue(std::move(quick), false);
    preparation::Unhold();
    table.Finish();
    quickDone.wait();
    EXPECT_EQ((Names{"a", "quick", "c", "b"}), made.Names());
}

// Letting go does not wake the thread: it is done first when other work
// wakes it, or once much of it waits.
TEST(Preparation, WhatIsLetGoOfGoesWithTheNextWorkOrOnceItPilesUp) {
    NameTable table;
    Made made;
    preparation::LetGo(std::packaged_task<void()>([&made] { made.Maker("gone")(); }));
    table.Ask("a", made.Maker("a"));
    table.Finish();
    EXPECT_EQ((Names{"gone", "a"}), made.Names());

    // The thread was last woken for "a": counted from there, the pile that
    // wakes it is reached at the 32nd and again at the 64th.
    std::vector<std::future<void>> gone;
    for (int i = 0; i < 64; ++i) {
        std::packaged_task<void()> work([] {});
        gone.push_back(work.get_future());
        preparation::LetGo(std::move(work));
    }
    // A guard against waiting for ever, not a measure of speed.
    for (std::future<void>& g : gone)
        ASSERT_EQ(std::future_status::ready, g.wait_for(std::chrono::seconds(60)));

    // One large block is reason enough.
    std::packaged_task<void()> large([] {});
    std::future<void> largeGone = large.get_future();
    preparation::LetGo(std::move(large), std::size_t{1} << 30);
    ASSERT_EQ(std::future_status::ready, largeGone.wait_for(std::chrono::seconds(60)));
}

TEST(Preparation, WorkTakenBeforeItStartsNeverRunsAndTheRestIsTakenInTurn) {
    NameTable table;
    Made made;
    StartHeldOnA(table, made);
    table.Ask("b", made.Maker("b"));
    table.Ask("b", made.Maker("b2"));
    const int waits = preparation::CountWaits();
    EXPECT_FALSE(table.Take("b").has_value()); // not started: the caller makes it
    EXPECT_EQ(1, table.Count("b"));
    EXPECT_EQ("a", table.Take("a").value()); // started: waited for, which lets the thread go
    EXPECT_EQ(waits + 1, preparation::CountWaits());
    table.Finish();
    EXPECT_EQ("b2", table.Take("b").value());
    EXPECT_EQ((Names{"a", "b2"}), made.Names());
    EXPECT_EQ(2, table.Taken());
    table.Offer("c", "offered");
    EXPECT_EQ("offered", table.Take("c").value());
    EXPECT_FALSE(table.Take("c").has_value());
}

// The processors the thread may run on, as the work it runs sees them.
cpu_set_t WorkerProcessors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::packaged_task<void()> look([&mask] { sched_getaffinity(0, sizeof mask, &mask); });
    std::future<void> looked = look.get_future();
    preparation::Queue(std::move(look), true);
    // A guard against waiting for ever, not a measure of speed.
    EXPECT_EQ(std::future_status::ready, looked.wait_for(std::chrono::seconds(60)));
    return mask;
}

// Woken, the thread does not take the processor of the thread that woke it
// (the game thread, in the middle of a frame): it may run on every other one,
// and follows the waker when it moves.
TEST(Preparation, TheThreadIsKeptOffTheProcessorOfItsWaker) {
    cpu_set_t own;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof own, &own));
    std::vector<int> usable;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &own)) usable.push_back(c);
    if (usable.size() < 2) GTEST_SKIP() << "one processor: nowhere else to go";
    WorkerProcessors(); // the thread exists before this one is tied to a processor

    for (int here : {usable[0], usable[1]}) {
        SCOPED_TRACE(here);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(here, &one);
        ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
        ASSERT_EQ(here, sched_getcpu());
        const cpu_set_t seen = WorkerProcessors();
        for (int c : usable)
            EXPECT_EQ(c != here, CPU_ISSET(c, &seen) != 0) << "processor " << c;
    }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof own, &own));
}

} // namespace
