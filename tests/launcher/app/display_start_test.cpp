// The launcher's start as the desktop meets it: where no display can be
// opened it says so and ends, and an autostart shows the main window
// somewhere the user can reach it (the notification area, or else the task
// bar, minimised).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/launcher/app/process.h"
#include "tests/launcher/core/test_support.h"
#include "tests/support/tray_host.h"
#include "tests/support/x_server.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = TAVOLAN_PROGRAM;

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
    // On X the toolkit's keyboard library hands strndup() buffers without an
    // end, which a sanitized run's strict string check would take for ours.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        options.set.push_back(std::string("ASAN_OPTIONS=") + asan + ":strict_string_checks=0");
    options.errorFile = log;
    return testsupport::Spawn(argv, options);
}

} // namespace

// Without a display the launcher ends as a failure with one line of its own
// saying which display it could not open, not with the toolkit's abort and
// its advice to reinstall.
TEST(LauncherWithoutDisplay, EndsAsAFailureAndSaysWhy) {
    TempEnv env;
    const std::string noServer = testsupport::DisplayWithoutServer();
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
        // A platform list that names no platform counts as unset.
        {"a platform list of empty names",
         {"QT_QPA_PLATFORM=;"},
         {"DISPLAY", "WAYLAND_DISPLAY"},
         "QV_Tavolan: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {"a platform list of options alone",
         {"QT_QPA_PLATFORM=:x", "DISPLAY=" + noServer},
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

namespace {

// Whether a window titled `title` is mapped on the display (no window manager:
// the launcher's windows are the root's children).
bool WindowShows(testsupport::XConnection& x, const std::string& title) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.Raw(), xcb_query_tree(x.Raw(), x.Root()), nullptr);
    if (!tree) return false;
    bool shows = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shows; ++i) {
        if (x.PropertyText(children[i], "_NET_WM_NAME") != title) continue;
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            x.Raw(), xcb_get_window_attributes(x.Raw(), children[i]), nullptr);
        shows = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
    }
    std::free(tree);
    return shows;
}

} // namespace

// A platform list that names no platform counts as unset where a display
// answers too: the toolkit chooses its platform itself (it would refuse the
// list and abort) and the main window comes.
TEST(LauncherWithADisplay, APlatformListNamingNoPlatformIsDropped) {
    testsupport::XServer server;
    ASSERT_FALSE(server.Display().empty()) << server.Failure();
    testsupport::XConnection x(server.Display());
    ASSERT_TRUE(x.Ok());
    TempEnv env;
    Child launcher =
        SpawnOnDesktop({kProgram}, env.root / "launcher.log",
                       {"QT_QPA_PLATFORM=;", "DISPLAY=" + server.Display()}, {"WAYLAND_DISPLAY"});
    const bool started = WaitForText(launcher.log, "main window started");
    EXPECT_TRUE(started) << ReadAll(launcher.log);
    bool shows = false;
    for (int i = 0; started && i < 300 && !(shows = WindowShows(x, "棋舟")); ++i) // 30 s at most
        ::usleep(100000);
    EXPECT_TRUE(shows) << "the main window is not on the display\n" << ReadAll(launcher.log);
    ::kill(launcher.pid, SIGTERM);
    EXPECT_EQ(WaitExit(launcher.pid), 0) << ReadAll(launcher.log);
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

namespace {

// The launcher's main window as the window manager lists it (0: not listed),
// and its WM_STATE (1 normal, 3 iconic).
struct Listed {
    uint32_t window = 0;
    uint32_t state = 0;
};
Listed MainWindow(testsupport::XConnection& x) {
    for (uint32_t w : x.Property(x.Root(), "_NET_CLIENT_LIST"))
        if (x.PropertyText(w, "_NET_WM_NAME") == "棋舟") {
            const std::vector<uint32_t> state = x.Property(w, "WM_STATE");
            return {w, state.empty() ? 0 : state[0]};
        }
    return {};
}

} // namespace

// "AUTORUN" (the autostart entry's word) leaves the window hidden only where
// the notification area's icon can bring it back; without one the window is
// on the task bar, normal or minimised.
TEST(AutostartOnADesktop, TheWindowIsHiddenOnlyBehindANotificationArea) {
    testsupport::XServerOptions options;
    options.windowManager = true;
    testsupport::XServer server(options);
    ASSERT_FALSE(server.Display().empty()) << server.Failure();
    testsupport::XConnection x(server.Display());
    ASSERT_TRUE(x.Ok());
    struct Case {
        const char* name;
        bool trayHost;
    };
    // The notification area, once there, stays for the rest.
    for (const Case& c : {Case{"no notification area", false}, Case{"a notification area", true}}) {
        SCOPED_TRACE(c.name);
        std::optional<testsupport::TrayHost> host;
        if (c.trayHost) {
            host.emplace(server.Display());
            ASSERT_TRUE(host->Ok());
        }

        TempEnv env;
        Child launcher = SpawnOnDesktop({kProgram, "AUTORUN"}, env.root / "launcher.log",
                                        {"DISPLAY=" + server.Display()}, {"WAYLAND_DISPLAY"});
        if (!WaitForText(launcher.log, "main window started")) {
            ADD_FAILURE() << "the launcher did not start\n" << ReadAll(launcher.log);
        } else if (c.trayHost) {
            EXPECT_TRUE(host->WaitForDock()) << "the icon never asked to dock\n" << ReadAll(launcher.log);
            EXPECT_TRUE(x.RoundTrip());
            EXPECT_EQ(MainWindow(x).window, 0u) << ReadAll(launcher.log);
            EXPECT_EQ(CountText(launcher.log, "main window started hidden"), 1) << ReadAll(launcher.log);
        } else {
            Listed listed;
            for (int i = 0; i < 600 && (listed = MainWindow(x)).state == 0; ++i) // 60 s at most
                ::usleep(100000);
            EXPECT_NE(listed.window, 0u) << "the window is nowhere\n" << ReadAll(launcher.log);
            EXPECT_TRUE(listed.state == 1 || listed.state == 3) << "WM_STATE " << listed.state;
        }
        ::kill(launcher.pid, SIGTERM);
        WaitExit(launcher.pid);
    }
}
