// The launcher's start as the desktop meets it: where no display can be
// opened it says so and ends.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/launcher/app/process.h"
#include "tests/launcher/core/test_support.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = TAVOLAN_PROGRAM;

// A display number no server answers at.
std::string DisplayWithoutServer() {
    for (int n = 900;; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X11-unix/X" + number) && !fs::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

// The launcher with the toolkit choosing its platform itself, as a desktop
// starts it; `set` and `unset` name the display.
Child SpawnOnDesktop(const std::vector<std::string>& argv, const fs::path& log, std::vector<std::string> set,
                     std::vector<std::string> unset) {
    testsupport::ChildOptions options;
    options.unset = std::move(unset);
    options.unset.push_back("QT_QPA_PLATFORM");
    // The tray icon goes the X way (no desktop bus in between).
    options.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
    options.set = std::move(set);
    options.set.push_back("LIBGL_ALWAYS_SOFTWARE=1");
    if (::geteuid() == 0) options.set.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    options.errorFile = log;
    return testsupport::Spawn(argv, options);
}

} // namespace

// Without a display the launcher ends as a failure with one line of its own
// saying which display it could not open, not with the toolkit's abort and
// its advice to reinstall.
TEST(LauncherWithoutDisplay, EndsAsAFailureAndSaysWhy) {
    TempEnv env;
    const std::string noServer = DisplayWithoutServer();
    struct Case {
        const char* name;
        std::vector<std::string> set, unset;
        std::string line;
    };
    const Case cases[] = {
        {"no display named",
         {},
         {"DISPLAY", "WAYLAND_DISPLAY"},
         "QV_Tavolan: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {"a display without a server",
         {"DISPLAY=" + noServer},
         {"WAYLAND_DISPLAY"},
         "QV_Tavolan: cannot open a display: no display server answers at DISPLAY=" + noServer + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = env.root / "launcher.log";
        Child launcher = SpawnOnDesktop({kProgram}, log, c.set, c.unset);
        std::optional<int> status = testsupport::WaitStatus(launcher.pid, 60s);
        if (!status) {
            testsupport::KillAndReap(launcher.pid);
            ADD_FAILURE() << "the launcher did not end\n" << ReadAll(log);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "wait status " << *status << "\n"
                                                                     << ReadAll(log);
        EXPECT_EQ(CountText(log, c.line), 1) << ReadAll(log);
        EXPECT_EQ(CountText(log, "einstall"), 0) << ReadAll(log);
    }
}

// A start from a place without a display, while a launcher runs, still asks
// that one to show its window and ends as a success.
TEST(LauncherWithoutDisplay, ASecondStartStillShowsTheRunningOne) {
    TempEnv env;
    Child first = Spawn({kProgram}, env.root / "first.log");
    ASSERT_TRUE(WaitForText(first.log, "main window started")) << ReadAll(first.log);
    Child second = SpawnOnDesktop({kProgram}, env.root / "second.log", {}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(WaitExit(second.pid), 0) << ReadAll(second.log);
    EXPECT_TRUE(WaitForText(first.log, "show requested")) << ReadAll(first.log);
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(WaitExit(first.pid), 0) << ReadAll(first.log);
}
