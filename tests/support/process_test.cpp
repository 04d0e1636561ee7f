// What a test starts ends with the test, however the test ends: a test
// program killed outright (a run's time limit, a crash) leaves neither its X
// server, nor the window manager on it, nor any other program it started.
#include "tests/support/process.h"
#include "tests/support/x_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Whether the process still runs (a zombie waiting for its new parent to
// reap it has ended).
bool Runs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t state = line.rfind(')');
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z';
}

} // namespace

// Run only by the test below, in a process of its own: starts an X server with
// openbox on it and another program, says their process ids and waits to be
// killed.
TEST(ChildrenOfATest, DISABLED_StartSomeAndWait) {
    testsupport::XServerOptions options;
    options.windowManager = true;
    testsupport::XServer server(options);
    ASSERT_FALSE(server.Display().empty()) << server.Failure();
    const pid_t sleeper = testsupport::Spawn({"sleep", "60"}).pid;
    ASSERT_GT(sleeper, 0);
    std::printf("pids %d %d %d\n", static_cast<int>(server.ServerPid()),
                static_cast<int>(server.WindowManagerPid()), static_cast<int>(sleeper));
    std::fflush(stdout);
    std::this_thread::sleep_for(60s);
}

TEST(ChildrenOfATest, EndWithTheTestProcessWhenItIsKilled) {
    if (!testsupport::OnPath("Xvfb") || !testsupport::OnPath("openbox"))
        GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs both)";
    testsupport::ChildOptions options;
    options.readOutput = true;
    const testsupport::Child test =
        testsupport::Spawn({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            "--gtest_filter=ChildrenOfATest.DISABLED_StartSomeAndWait"},
                           options);
    ASSERT_GT(test.pid, 0);
    std::string said;
    while (said.find('\n', said.find("pids ")) == std::string::npos &&
           testsupport::ReadSome(test.output, said, 30000)) {
    }
    ::close(test.output);
    int server = 0, wm = 0, sleeper = 0;
    const size_t at = said.find("pids ");
    const bool started = at != std::string::npos &&
                         std::sscanf(said.c_str() + at, "pids %d %d %d", &server, &wm, &sleeper) == 3;
    testsupport::KillAndReap(test.pid);
    ASSERT_TRUE(started) << "the test process said: " << said;

    const std::vector<std::pair<const char*, pid_t>> children = {
        {"the X server", server}, {"openbox", wm}, {"sleep", sleeper}};
    auto anyRuns = [&] {
        for (const auto& [name, pid] : children)
            if (pid > 0 && Runs(pid)) return true;
        return false;
    };
    for (int i = 0; i < 1000 && anyRuns(); ++i) // 20 s at most
        std::this_thread::sleep_for(20ms);
    for (const auto& [name, pid] : children) {
        EXPECT_GT(pid, 0) << name;
        if (pid <= 0 || !Runs(pid)) continue;
        ADD_FAILURE() << name << " still runs after its test process was killed";
        ::kill(pid, SIGKILL); // not left to later tests
    }
}
