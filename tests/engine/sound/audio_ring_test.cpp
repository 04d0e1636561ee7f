#include "engine/sound/audio_ring.h"

#include "ring_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kQuit = 18;
constexpr int kRecord = 1;
constexpr int kSlow = 2;

std::mutex g_logLock;
std::vector<std::string> g_log;
std::thread::id g_workerThread;

void Record(const std::string& what) {
    std::lock_guard<std::mutex> guard(g_logLock);
    g_log.push_back(what);
}

std::vector<std::string> Log() {
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_log;
}

void RunTestCommand(const AudioCommand& command) {
    g_workerThread = std::this_thread::get_id();
    if (command.nCommand == kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (command.nCommand == kRecord || command.nCommand == kSlow) Record(std::to_string(CommandInt(command)));
}

// A live object of the ring's family that notes its release.
class Counted : public CZelkObject {
public:
    explicit Counted(std::string name) : m_name(std::move(name)) {}
    ~Counted() override { Record("released " + m_name); }

private:
    std::string m_name;
};

class AudioRingTest : public testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.clear();
    }
    void Post(int value, int command = kRecord) { ring.Post(MakeCommandWithInt(command, nullptr, value)); }

    AudioCommandRing ring{kQuit, {nullptr, RunTestCommand, nullptr}};
};

std::vector<std::string> Numbers(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back(std::to_string(i));
    return out;
}

TEST_F(AudioRingTest, CommandsRunOnTheWorkerAndTheWaitReturnsAfterTheLastHasRun) {
    ring.Start();
    Post(7, kSlow);
    ring.Wait();
    EXPECT_EQ(Log(), std::vector<std::string>{"7"});
    EXPECT_NE(g_workerThread, std::this_thread::get_id());
    ring.Stop();
}

TEST_F(AudioRingTest, PendingCommandsRunInPostingOrderAcrossTheWrap) {
    ring.Start();
    for (int i = 0; i < 61; ++i)
        Post(-1, 0); // commands without effect move the write position to 61
    ring.Wait();
    WorkerGate gate;
    gate.Close(ring, [&] { Post(-1, 0); }); // slot 61; the worker then waits at the gate
    ASSERT_EQ(ring.GetWritePosition(), 62);
    for (int i = 0; i < 5; ++i)
        Post(i); // slots 62, 63, 0, 1, 2, all pending together
    EXPECT_TRUE(Log().empty());
    gate.Open(ring);
    ring.Wait();
    EXPECT_EQ(Log(), Numbers(0, 4));
    ring.Stop();
}

TEST_F(AudioRingTest, TheWaitCoversEveryCommandPostedBeforeIt) {
    ring.Start();
    for (int i = 0; i < 10; ++i)
        Post(i, kSlow);
    ring.Wait();
    EXPECT_EQ(Log(), Numbers(0, 9));
    ring.Stop();
}

TEST_F(AudioRingTest, AWaitWithNothingPendingReturnsAtOnce) {
    ring.Wait(); // never started
    ring.Start();
    ring.Wait(); // started, nothing posted
    Post(1);
    ring.Wait();
    ring.Wait(); // drained already
    ring.Stop();
    ring.Wait(); // stopped
    EXPECT_EQ(Log(), std::vector<std::string>{"1"});
}

TEST_F(AudioRingTest, PostsBeforeStartAndAfterStopAreIgnored) {
    Post(1);
    ring.Start();
    Post(2);
    ring.Stop();
    Post(3);
    ring.Wait();
    ring.Start(); // a second run starts from an empty ring
    Post(4);
    ring.Wait();
    ring.Stop();
    EXPECT_EQ(Log(), (std::vector<std::string>{"2", "4"}));
}

TEST_F(AudioRingTest, QuitRunsAfterPendingWorkThenReleasesTheLiveObjects) {
    ring.Start();
    for (const char* name : {"a", "b"}) {
        std::lock_guard<std::mutex> guard(ring.Lock());
        ring.Objects().PushFront(new Counted(name));
    }
    // One extra reference: the quit's release leaves that object alive but unlisted.
    auto* kept = new Counted("kept");
    kept->AddRef();
    {
        std::lock_guard<std::mutex> guard(ring.Lock());
        ring.Objects().PushBack(kept);
    }
    for (int i = 0; i < 3; ++i)
        Post(i, kSlow);
    ring.Stop();
    EXPECT_EQ(Log(), (std::vector<std::string>{"0", "1", "2", "released b", "released a"}));
    EXPECT_EQ(ring.Objects().GetCount(), 0);
    EXPECT_EQ(kept->nRefCount, 1);
    kept->Release();
}

TEST_F(AudioRingTest, UnknownCommandsDoNothingButCountForTheWait) {
    ring.Start();
    Post(5, 4);
    Post(6, 99);
    ring.Wait();
    EXPECT_TRUE(Log().empty());
    ring.Stop();
}

TEST_F(AudioRingTest, ThePostAfterSixtyFourPendingWaitsForAFreeSlotAndOverwritesNothing) {
    ring.Start();
    WorkerGate gate;
    gate.Close(ring, [&] { Post(-1, 0); });
    for (int i = 0; i < 64; ++i)
        Post(i);
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        Post(64);
        posted = true;
    });
    // The 65th has nowhere to go while all 64 slots are pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(posted.load());
    EXPECT_TRUE(Log().empty());
    gate.Open(ring);
    poster.join();
    EXPECT_TRUE(posted.load());
    ring.Wait();
    EXPECT_EQ(Log(), Numbers(0, 64));
    ring.Stop();
}

TEST(AudioCommandTest, ArgumentAreaHoldsNamesAndValues) {
    AudioCommand c;
    ASSERT_TRUE(MakeCommandWithNames(&c, 1, &c, "data\\sound.jub", "click"));
    EXPECT_EQ(c.bInUse, 1);
    EXPECT_EQ(c.nCommand, 1);
    EXPECT_STREQ(c.arg, "data\\sound.jub");
    EXPECT_STREQ(c.arg + 128, "click");

    const std::string n127(127, 'x'), n128(128, 'x'), n255(255, 'y'), n256(256, 'y');
    EXPECT_TRUE(MakeCommandWithNames(&c, 1, nullptr, n127.c_str(), n127.c_str()));
    EXPECT_EQ(std::string(c.arg, 127), n127);
    EXPECT_EQ(c.arg[127], 0);
    EXPECT_FALSE(MakeCommandWithNames(&c, 1, nullptr, n128.c_str(), "a"));
    EXPECT_FALSE(MakeCommandWithNames(&c, 1, nullptr, "a", n128.c_str()));
    EXPECT_TRUE(MakeCommandWithName(&c, 0, nullptr, n255.c_str()));
    EXPECT_EQ(std::string(c.arg), n255);
    EXPECT_FALSE(MakeCommandWithName(&c, 0, nullptr, n256.c_str()));
    EXPECT_FALSE(MakeCommandWithName(&c, 0, nullptr, nullptr));

    c = MakeCommandWithFloat(7, nullptr, 42.5f);
    EXPECT_EQ(CommandFloat(c), 42.5f);
    EXPECT_EQ(c.arg[4], 0);
    c = MakeCommandWithInt(3, nullptr, -3);
    EXPECT_EQ(CommandInt(c), -3);
}

} // namespace
