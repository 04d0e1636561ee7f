// The launcher's owned windows under a window manager: on a display of the
// test's own with openbox managing it, each dialog the launcher opens over
// the main window stays above it after the user clicks the main window (or
// after the add-game dialog's program chooser closes), names the main window
// as its owner (WM_TRANSIENT_FOR) and is marked modal.
#include "launcher/app/desktop_parts.h"
#include "launcher/core/app_settings.h"
#include "launcher/core/data_folder.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/game_page.h"
#include "launcher/ui/message_box.h"
#include "launcher/ui/system_set.h"
#include "tests/launcher/core/test_support.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

// Waits for a child with a bound; -1 when it did not end in time (then it is
// killed).
int WaitExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        ::usleep(100000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

void Stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    WaitExit(pid, 10);
    pid = -1;
}

// A connection of the test's own to the display: window properties, fake
// input and a round trip through the window manager.
class XDisplay {
public:
    explicit XDisplay(const std::string& name) {
        c_ = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~XDisplay() {
        if (c_) xcb_disconnect(c_);
    }
    bool Ok() const { return c_ && !xcb_connection_has_error(c_); }

    xcb_atom_t Atom(const char* name) {
        auto cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // A property of 32-bit values (windows, atoms, cardinals).
    std::vector<uint32_t> Property(xcb_window_t window, const char* name) {
        auto cookie = xcb_get_property(c_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        std::vector<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    // The managed windows, bottom first, as the window manager stacks them.
    std::vector<uint32_t> Stacking() { return Property(root_, "_NET_CLIENT_LIST_STACKING"); }
    uint32_t Active() {
        auto active = Property(root_, "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active[0];
    }
    bool WindowManagerRuns() { return !Property(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }

    // A click of the first button at a screen point, as the mouse makes it.
    void Click(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(x),
                            static_cast<int16_t>(y), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c_);
    }

    // Returns once the window manager has handled everything the display
    // sent it before this call: it answers a frame-extents request on a
    // fresh window of ours, in order with its other events.
    bool RoundTrip() {
        const xcb_window_t probe = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = probe;
        ev.type = Atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
        bool answered = false;
        for (int i = 0; i < 2000 && !answered; ++i) { // 20 s at most
            answered = !Property(probe, "_NET_FRAME_EXTENTS").empty();
            if (!answered) ::usleep(10000);
        }
        xcb_destroy_window(c_, probe);
        xcb_flush(c_);
        return answered;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// An X server of the test's own (never reset when a client leaves) with
// openbox managing its windows.
struct ManagedDisplay {
    pid_t xvfb = -1, wm = -1;
    std::string name;

    ManagedDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* xArgs[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                               "1280x1024x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        if (::posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, const_cast<char**>(xArgs), environ) != 0)
            xvfb = -1;
        ::close(fds[1]);
        std::string text;
        pollfd p{fds[0], POLLIN, 0};
        while (xvfb > 0 && text.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        if (text.find('\n') == std::string::npos) return;
        const std::string display = ":" + std::to_string(std::atoi(text.c_str()));

        std::vector<std::string> env{"DISPLAY=" + display};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* wmArgs[] = {"openbox", "--sm-disable", nullptr};
        if (::posix_spawnp(&wm, "openbox", nullptr, nullptr, const_cast<char**>(wmArgs), envp.data()) != 0) {
            wm = -1;
            return;
        }
        XDisplay x(display);
        for (int i = 0; i < 3000 && x.Ok() && !x.WindowManagerRuns(); ++i) // 30 s at most
            ::usleep(10000);
        if (x.Ok() && x.WindowManagerRuns()) name = display;
    }
    ~ManagedDisplay() {
        Stop(wm);
        Stop(xvfb);
    }
};

// The main window the dialogs belong to: large, so that a click on it
// misses the dialog centred over it.
struct MainWindow : WindowImplBase {
    std::string GetWindowClassName() const override { return "TavolaMainFrame"; }
    std::string GetSkinFile() const override {
        return R"(<Window size="900,700" caption="0,0,0,90"><Control bkcolor="#FF2D7BD8"/></Window>)";
    }
};

uint32_t XidOf(HWND hwnd) {
    QWidget* w = CQtBackend::WidgetOf(hwnd);
    return w ? static_cast<uint32_t>(w->winId()) : 0;
}

HWND FindWindowOfClass(const std::string& className) {
    for (HWND h : EnumWindows())
        if (GetWindowClassName(h) == className && IsWindowVisible(h)) return h;
    return nullptr;
}

QFileDialog* OpenChooser() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ProgramChooser" && w->isVisible()) return qobject_cast<QFileDialog*>(w);
    return nullptr;
}

// Lets the window manager and the program answer each other until neither
// changes the stacking or the active window any more (a round of each, at
// least twice in a row the same).
void Settle(XDisplay& x) {
    std::vector<uint32_t> last;
    uint32_t lastActive = 0;
    int same = 0;
    for (int round = 0; round < 100 && same < 2; ++round) {
        x.RoundTrip();
        QCoreApplication::processEvents();
        x.RoundTrip();
        const auto now = x.Stacking();
        const uint32_t active = x.Active();
        same = (now == last && active == lastActive) ? same + 1 : 0;
        last = now;
        lastActive = active;
    }
}

int StackIndex(const std::vector<uint32_t>& stacking, uint32_t xid) {
    auto at = std::find(stacking.begin(), stacking.end(), xid);
    return at == stacking.end() ? -1 : static_cast<int>(at - stacking.begin());
}

struct Seen {
    bool dialogFound = false;
    bool managed = false; // the window manager listed the dialog
    int mainIndex = -1, dialogIndex = -1;
    std::vector<uint32_t> transientFor;
    bool modal = false;
    uint32_t mainXid = 0;
    // The add-game dialog's program chooser.
    bool chooserSeen = false;
    std::vector<uint32_t> chooserTransientFor;
    uint32_t dialogXid = 0;
};

enum class After { ClickOnMain, ChooserCloses };

struct Case {
    const char* name;
    const char* className;
    After after;
    std::function<void(HWND main)> open;
};

} // namespace

TEST(OwnedWindowsUnderAWindowManager, StayAboveTheMainWindowAndNameIt) {
    ManagedDisplay display;
    if (display.xvfb <= 0) GTEST_SKIP() << "no Xvfb to start";
    if (display.wm <= 0) GTEST_SKIP() << "no openbox to start (scripts/install-deps installs it)";
    ASSERT_FALSE(display.name.empty()) << "openbox never took the display";
    ::setenv("DISPLAY", display.name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char argv0[] = "owned_windows_screen_test";
    static char* argv[] = {argv0, nullptr};
    QApplication app(argc, argv);
    TempEnv env;
    XDisplay x(display.name);
    ASSERT_TRUE(x.Ok());
    auto backend = std::make_unique<CQtBackend>();
    std::span<const unsigned char> skin = LoadSkinArchive();
    CPaintManagerUI::SetResourceZip(skin.data(), skin.size());

    MainWindow main;
    ASSERT_NE(main.Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 900, 700), nullptr);
    HWND mainHwnd = main.GetHWND();
    main.CenterWindow();
    ShowWindow(mainHwnd, SW_SHOWNORMAL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(mainHwnd)) >= 0; }, 30000))
        << "the window manager never took the main window";
    InstallDesktopParts(*backend, 101, [mainHwnd] { return mainHwnd; });

    AppSettings settings;
    const Case cases[] = {
        {"settings dialog", "SystemSetWnd", After::ClickOnMain,
         [&](HWND owner) { RunModalDialog(new CSystemSetUI(settings), owner); }},
        {"message box", "MyMessageBox", After::ClickOnMain,
         [](HWND owner) { ShowSkinnedMessageBox(owner, "当前已是最新版本。", "", "提示", 0); }},
        {"add-game dialog", "AddGameManualWnd", After::ChooserCloses,
         [](HWND owner) { RunModalDialog(new AddGameManualWnd, owner); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        seen.mainXid = XidOf(mainHwnd);
        // Runs inside the dialog's modal loop.
        std::function<void()> look = [&] {
            HWND dialog = nullptr;
            if (!QTest::qWaitFor([&] { return (dialog = FindWindowOfClass(c.className)) != nullptr; }, 30000))
                return;
            seen.dialogFound = true;
            seen.dialogXid = XidOf(dialog);
            seen.managed =
                QTest::qWaitFor([&] { return StackIndex(x.Stacking(), seen.dialogXid) >= 0; }, 30000);
            Settle(x);
            if (c.after == After::ClickOnMain) {
                // The top-left corner of the main window, away from the
                // dialog centred over it.
                RECT rc{};
                GetWindowRect(mainHwnd, rc);
                x.Click(rc.left + 40, rc.top + 40);
            } else {
                QTimer::singleShot(0, qApp, [&] {
                    const bool up = QTest::qWaitFor([] { return OpenChooser() != nullptr; }, 30000);
                    if (!up) return;
                    QFileDialog* chooser = OpenChooser();
                    const uint32_t chooserXid = static_cast<uint32_t>(chooser->winId());
                    seen.chooserSeen =
                        QTest::qWaitFor([&] { return StackIndex(x.Stacking(), chooserXid) >= 0; }, 30000);
                    seen.chooserTransientFor = x.Property(chooserXid, "WM_TRANSIENT_FOR");
                    chooser->reject();
                });
                if (auto* add = dynamic_cast<AddGameManualWnd*>(GetWindowObject(dialog))) add->Browse();
            }
            Settle(x);
            const auto stacking = x.Stacking();
            seen.mainIndex = StackIndex(stacking, seen.mainXid);
            seen.dialogIndex = StackIndex(stacking, seen.dialogXid);
            seen.transientFor = x.Property(seen.dialogXid, "WM_TRANSIENT_FOR");
            const auto state = x.Property(seen.dialogXid, "_NET_WM_STATE");
            seen.modal = std::find(state.begin(), state.end(), x.Atom("_NET_WM_STATE_MODAL")) != state.end();
            PostMessage(dialog, WM_CLOSE, 2);
        };
        QTimer::singleShot(0, qApp, look);
        c.open(mainHwnd);

        ASSERT_TRUE(seen.dialogFound) << "the dialog never came up";
        EXPECT_TRUE(seen.managed) << "the window manager never took the dialog";
        ASSERT_GE(seen.mainIndex, 0);
        EXPECT_GT(seen.dialogIndex, seen.mainIndex) << "the dialog went under the main window";
        EXPECT_EQ(seen.transientFor, std::vector<uint32_t>{seen.mainXid}) << "WM_TRANSIENT_FOR";
        EXPECT_TRUE(seen.modal) << "_NET_WM_STATE_MODAL";
        if (c.after == After::ChooserCloses) {
            EXPECT_TRUE(seen.chooserSeen) << "the program chooser never came up";
            EXPECT_EQ(seen.chooserTransientFor, std::vector<uint32_t>{seen.dialogXid})
                << "the chooser belongs to the add-game dialog";
        }
        // The main window takes input again once the dialog is gone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return IsWindowEnabled(mainHwnd); }, 10000));
    }

    SetExeChooser(nullptr);
    for (HWND h : EnumWindows())
        DestroyWindow(h);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    backend.reset();
    CPaintManagerUI::ClearResourceZip();
}
