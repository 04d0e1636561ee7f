// The launcher's windows under a window manager: on a display of the test's
// own with openbox managing it, each dialog the launcher opens over the main
// window stays above it after the user clicks the main window (or after the
// add-game dialog's program chooser closes), names the main window as its
// owner (WM_TRANSIENT_FOR), is marked modal and keeps the keyboard, also when
// a second dialog over the same window has come and gone; a notice that
// shows meanwhile leaves it the keyboard and stays under it, also when the
// add-game dialog's program chooser closes over it, until the user clicks
// the notice; the notification area's menu stays open over a dialog or a
// notice until a choice; the main window's caption band moves the window
// only while the button is held; and the notification area's icon shows the
// hidden main window normal, however it was minimised and restored before.
#include "launcher/app/desktop_parts.h"
#include "launcher/core/app_settings.h"
#include "launcher/core/data_folder.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/game_page.h"
#include "launcher/ui/main_frame.h"
#include "launcher/ui/message_box.h"
#include "launcher/ui/system_menus.h"
#include "launcher/ui/system_set.h"
#include "launcher/web/notice_windows.h"
#include "launcher/web/notices.h"
#include "tests/launcher/core/test_support.h"
#include "tests/launcher/web/scoped_notice_times.h"
#include "tests/support/tray_host.h"
#include "tests/support/x_server.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace UiLib;
using testsupport::XConnection;

namespace {

// The main window the dialogs belong to: large, so that a click on it
// misses the dialog centred over it; one control fills it, so the top 90
// pixels are caption band everywhere.
struct MainWindow : WindowImplBase {
    std::string GetWindowClassName() const override { return "TavolaMainFrame"; }
    std::string GetSkinFile() const override {
        return R"(<Window size="900,700" caption="0,0,0,90"><Control bkcolor="#FF2D7BD8"/></Window>)";
    }
};

// A window of no owner, as the news and daily news windows are: a dialog
// over the main window must not hold it.
struct OwnerlessWindow : WindowImplBase {
    std::string GetWindowClassName() const override { return "MiniInformationWndUI"; }
    std::string GetSkinFile() const override {
        return R"(<Window size="200,120"><Control bkcolor="#FF6988B6"/></Window>)";
    }
};

uint32_t XidOf(HWND hwnd) {
    QWidget* w = CQtBackend::WidgetOf(hwnd);
    if (!w) return 0;
    // The window's own: a window whose flags changed has a new one, which
    // the widget does not always know of.
    return static_cast<uint32_t>(w->windowHandle() ? w->windowHandle()->winId() : w->winId());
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

// Where the display has the window's top-left corner now.
POINT ScreenPos(XConnection& x, uint32_t window) {
    auto cookie = xcb_translate_coordinates(x.Raw(), window, x.Root(), 0, 0);
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(x.Raw(), cookie, nullptr);
    POINT pt{};
    if (reply) pt = {reply->dst_x, reply->dst_y};
    std::free(reply);
    return pt;
}

// Whether `window` is `ancestor` or lies inside it.
bool IsWithin(XConnection& x, uint32_t window, uint32_t ancestor) {
    for (int depth = 0; window && depth < 64; ++depth) {
        if (window == ancestor) return true;
        xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(x.Raw(), xcb_query_tree(x.Raw(), window), nullptr);
        if (!reply) return false;
        window = reply->parent == reply->root ? 0 : reply->parent;
        std::free(reply);
    }
    return false;
}

// Lets the window manager and the program answer each other until neither
// changes the stacking, the active window, the input focus or a window's
// place any more (a round of each, at least twice in a row the same).
void Settle(XConnection& x) {
    std::vector<uint32_t> last;
    int same = 0;
    for (int round = 0; round < 100 && same < 2; ++round) {
        x.RoundTrip();
        QCoreApplication::processEvents();
        x.RoundTrip();
        std::vector<uint32_t> now = x.Stacking();
        for (uint32_t w : std::vector<uint32_t>(now)) {
            const POINT pt = ScreenPos(x, w);
            now.insert(now.end(), {static_cast<uint32_t>(pt.x), static_cast<uint32_t>(pt.y)});
        }
        now.insert(now.end(), {x.Active(), x.Focus()});
        same = now == last ? same + 1 : 0;
        last = std::move(now);
    }
}

int StackIndex(const std::vector<uint32_t>& stacking, uint32_t xid) {
    auto at = std::find(stacking.begin(), stacking.end(), xid);
    return at == stacking.end() ? -1 : static_cast<int>(at - stacking.begin());
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(from, to - from)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        from = to + 1;
    }
    return false;
}

// One X server with openbox, one application and the kit on it for all the
// cases of the program.
struct Screen {
    testsupport::XServer server{Options()};
    std::unique_ptr<XConnection> x;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TempEnv> env;
    std::unique_ptr<CQtBackend> backend;

    static testsupport::XServerOptions Options() {
        testsupport::XServerOptions options;
        options.windowManager = true;
        return options;
    }

    Screen() {
        if (server.Display().empty()) return;
        ::setenv("DISPLAY", server.Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The notices' web engine refuses to run as root with its sandbox on.
        if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        static int argc = 1;
        static char argv0[] = "owned_windows_screen_test";
        static char* argv[] = {argv0, nullptr};
        CQtBackend::PrepareApplication(); // the main window's site pages
        app = std::make_unique<QApplication>(argc, argv);
        env = std::make_unique<TempEnv>();
        x = std::make_unique<XConnection>(server.Display());
        backend = std::make_unique<CQtBackend>();
        std::span<const unsigned char> skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    }
    ~Screen() {
        if (!app) return;
        SetExeChooser(nullptr);
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backend.reset();
        CPaintManagerUI::ClearResourceZip();
        x.reset();
        app.reset();
        env.reset();
    }
};

class OwnedWindowsUnderAWindowManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (OnPath("Xvfb") && OnPath("openbox")) screen_ = new Screen;
    }
    static void TearDownTestSuite() {
        delete screen_;
        screen_ = nullptr;
    }
    void SetUp() override {
        if (!screen_) GTEST_SKIP() << "no Xvfb or openbox (scripts/install-deps installs both)";
        ASSERT_FALSE(screen_->server.Display().empty()) << screen_->server.Failure();
        ASSERT_TRUE(screen_->x->Ok());
    }

    // Creates and shows the main window, once the window manager has it.
    static bool ShowMain(MainWindow& main) {
        if (!main.Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 900, 700)) return false;
        main.CenterWindow();
        ShowWindow(main.GetHWND(), SW_SHOWNORMAL);
        XConnection& x = *screen_->x;
        const bool managed =
            QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(main.GetHWND())) >= 0; }, 30000);
        Settle(x);
        return managed;
    }

    // The launcher's own main window, shown at the centre of the screen, with
    // no worker threads.
    static std::unique_ptr<MainFrame> OpenMainFrame() {
        auto frame = std::make_unique<MainFrame>();
        frame->disableWorkers = true;
        g_mainFrame = frame.get();
        if (!frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660)) return nullptr;
        frame->CenterWindow();
        ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        return frame;
    }

    // Ends the main window and all its windows.
    static void CloseMainFrame(std::unique_ptr<MainFrame>& frame) {
        g_mainFrame = nullptr;
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frame.reset();
        // The main window's end quits: after a quit the back end runs no modal
        // loop until a main loop has started afresh, one that ends at once.
        QCoreApplication::processEvents();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        screen_->backend->RunMainLoop();
    }

    static Screen* screen_;
};

Screen* OwnedWindowsUnderAWindowManager::screen_ = nullptr;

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
    // The keyboard after the click on the main window.
    uint32_t focus = 0;
    bool focusInDialog = false;
    bool editFound = false;
    std::string typed;                // what the edit holds after the typing
    bool ownerlessTakesFocus = false; // a click on the window of no owner
    bool focusBack = false;           // a second click on the main window
    bool closedByEscape = false;      // the dialog went within the bound
};

enum class After { ClickOnMain, ChooserCloses };

struct Case {
    const char* name;
    const char* className;
    After after;
    // The edit clicked before the main window is clicked, typed into after.
    const char* edit;
    std::function<UINT(HWND main)> open;
};

constexpr char kTyped[] = "abc";

// The middle of a control of a window, on the screen.
POINT ControlCentre(HWND window, const char* name) {
    CPaintManagerUI* manager = GetWindowManager(window);
    CControlUI* control = manager ? manager->FindControl(name) : nullptr;
    if (!control) return {-1, -1};
    const RECT& rc = control->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(window, pt);
    return pt;
}

// Whether the display shows the window (it and every window it lies in are
// mapped).
bool Viewable(XConnection& x, uint32_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(x.Raw(), xcb_get_window_attributes(x.Raw(), window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

// Right-clicks the tray icon with the pointer at `at`, as the notification
// area reports it, and waits for the menu to show: the menu, or none when it
// never showed.
HWND OpenTrayMenu(XConnection& x, HWND mainHwnd, POINT at) {
    x.MoveTo(at.x, at.y);
    x.RoundTrip();
    PostMessage(mainHwnd, UIMSG_TRAYICON, kTrayIconId, WM_RBUTTONDOWN);
    HWND menu = nullptr;
    const bool shown =
        QTest::qWaitFor([&] { return (menu = FindWindowOfClass("MenuWnd")) != nullptr; }, 20000) &&
        QTest::qWaitFor([&] { return Viewable(x, XidOf(menu)); }, 20000);
    return shown ? menu : nullptr;
}

std::string ControlText(HWND window, const char* name) {
    CPaintManagerUI* manager = GetWindowManager(window);
    CControlUI* control = manager ? manager->FindControl(name) : nullptr;
    return control ? control->GetText() : std::string();
}

// The notices' pages, plain green, from a service that stops at once at the
// end of its test.
void ServeNoticePages(httplib::Server& server) {
    server.set_keep_alive_max_count(1);
    for (const char* path : {"/daily.htm", "/news.htm", "/ad.htm"})
        server.Get(path, [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body style='background:#2E8B57'>notice</body></html>", "text/html");
        });
}

} // namespace

TEST_F(OwnedWindowsUnderAWindowManager, StayAboveTheMainWindowNameItAndKeepTheKeyboard) {
    XConnection& x = *screen_->x;
    // At the top-left corner of the screen, clear of the main window.
    OwnerlessWindow ownerless;
    ASSERT_NE(ownerless.Create(nullptr, "今日资讯", WS_OVERLAPPEDWINDOW, 0, 0, 0, 200, 120), nullptr);
    MoveWindow(ownerless.GetHWND(), {10, 10, 210, 130});
    ShowWindow(ownerless.GetHWND(), SW_SHOWNORMAL);
    const uint32_t ownerlessXid = XidOf(ownerless.GetHWND());
    ASSERT_TRUE(QTest::qWaitFor([&] { return StackIndex(x.Stacking(), ownerlessXid) >= 0; }, 30000));
    MainWindow main;
    ASSERT_TRUE(ShowMain(main)) << "the window manager never took the main window";
    HWND mainHwnd = main.GetHWND();
    InstallDesktopParts(*screen_->backend, 101, [mainHwnd] { return mainHwnd; });

    AppSettings settings;
    const Case cases[] = {
        {"settings dialog", "SystemSetWnd", After::ClickOnMain, nullptr,
         [&](HWND owner) { return RunModalDialog(new CSystemSetUI(settings), owner); }},
        {"message box", "MyMessageBox", After::ClickOnMain, nullptr,
         [](HWND owner) {
             return static_cast<UINT>(ShowSkinnedMessageBox(owner, "当前已是最新版本。", "", "提示", 0));
         }},
        {"add-game dialog, chooser", "AddGameManualWnd", After::ChooserCloses, nullptr,
         [](HWND owner) { return RunModalDialog(new AddGameManualWnd, owner); }},
        {"add-game dialog, typing", "AddGameManualWnd", After::ClickOnMain, "gamename",
         [](HWND owner) { return RunModalDialog(new AddGameManualWnd, owner); }},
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
            if (c.edit) {
                const POINT at = ControlCentre(dialog, c.edit);
                seen.editFound = at.x >= 0;
                x.Click(at.x, at.y);
                Settle(x);
            }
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
            if (c.after != After::ClickOnMain) {
                PostMessage(dialog, WM_CLOSE, kDialogCancelled);
                return;
            }
            seen.focus = x.Focus();
            seen.focusInDialog = IsWithin(x, seen.focus, seen.dialogXid);
            if (c.edit) {
                x.Type(kTyped);
                (void)QTest::qWaitFor([&] { return ControlText(dialog, c.edit) == kTyped; }, 20000);
                seen.typed = ControlText(dialog, c.edit);
            }
            // The window of no owner takes the keyboard; the dialog gets it
            // back with the next click on the main window.
            RECT other{};
            GetWindowRect(ownerless.GetHWND(), other);
            x.Click((other.left + other.right) / 2, (other.top + other.bottom) / 2);
            Settle(x);
            seen.ownerlessTakesFocus = IsWithin(x, x.Focus(), ownerlessXid);
            RECT rc{};
            GetWindowRect(mainHwnd, rc);
            x.Click(rc.left + 40, rc.top + 40);
            Settle(x);
            seen.focusBack = IsWithin(x, x.Focus(), seen.dialogXid);
            x.Key(XK_Escape);
            seen.closedByEscape = QTest::qWaitFor([&] { return !IsWindow(dialog); }, 20000);
            if (!seen.closedByEscape) PostMessage(dialog, WM_CLOSE, 0); // ends the loop; the result tells
        };
        QTimer::singleShot(0, qApp, look);
        const UINT result = c.open(mainHwnd);

        ASSERT_TRUE(seen.dialogFound) << "the dialog never came up";
        EXPECT_TRUE(seen.managed) << "the window manager never took the dialog";
        ASSERT_GE(seen.mainIndex, 0);
        EXPECT_GT(seen.dialogIndex, seen.mainIndex) << "the dialog went under the main window";
        EXPECT_EQ(seen.transientFor, std::vector<uint32_t>{seen.mainXid}) << "WM_TRANSIENT_FOR";
        EXPECT_TRUE(seen.modal) << "_NET_WM_STATE_MODAL";
        EXPECT_EQ(result, kDialogCancelled);
        if (c.after == After::ChooserCloses) {
            EXPECT_TRUE(seen.chooserSeen) << "the program chooser never came up";
            EXPECT_EQ(seen.chooserTransientFor, std::vector<uint32_t>{seen.dialogXid})
                << "the chooser belongs to the add-game dialog";
        } else {
            EXPECT_TRUE(seen.focusInDialog)
                << "the X input focus is window " << seen.focus << ", not the dialog " << seen.dialogXid
                << " (main window " << seen.mainXid << ")";
            EXPECT_TRUE(seen.ownerlessTakesFocus) << "the dialog holds the window of no owner";
            EXPECT_TRUE(seen.focusBack) << "the second click on the main window";
            EXPECT_TRUE(seen.closedByEscape) << "Esc did not close the dialog";
        }
        if (c.edit) {
            EXPECT_TRUE(seen.editFound) << c.edit;
            EXPECT_EQ(seen.typed, kTyped) << "the typing did not reach the dialog's edit";
        }
        // The main window takes input again once the dialog is gone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return IsWindowEnabled(mainHwnd); }, 10000));
    }
}

// A second settings dialog over the first (the notification area's menu opens
// one while the main window's is up): once the second is cancelled with a
// click, the keyboard reaches the first, also after a click on the main
// window, and Esc closes it with its cancel result.
TEST_F(OwnedWindowsUnderAWindowManager, WhenTheSecondOfTwoModalDialogsClosesTheFirstKeepsTheKeyboard) {
    XConnection& x = *screen_->x;
    MainWindow main;
    ASSERT_TRUE(ShowMain(main)) << "the window manager never took the main window";
    HWND mainHwnd = main.GetHWND();
    AppSettings settings;
    struct Row {
        const char* name;
        bool clickOnMain; // between the second dialog's end and the Esc
    };
    for (const Row& row : {Row{"Esc at once", false}, Row{"Esc after a click on the main window", true}}) {
        SCOPED_TRACE(row.name);
        HWND first = nullptr;
        bool secondUp = false, secondGone = false, mainHeld = false, closedByEscape = false;
        uint32_t focus = 0;
        // Inside the first dialog's loop: what the tray menu's "systemset" runs.
        QTimer::singleShot(0, qApp, [&] {
            if (!QTest::qWaitFor([&] { return (first = FindWindowOfClass("SystemSetWnd")) != nullptr; },
                                 30000))
                return;
            (void)QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(first)) >= 0; }, 30000);
            Settle(x);
            HWND second = nullptr;
            QTimer::singleShot(0, qApp, [&] {
                auto newest = [&] {
                    HWND found = nullptr;
                    for (HWND h : EnumWindows())
                        if (h != first && GetWindowClassName(h) == "SystemSetWnd" && IsWindowVisible(h))
                            found = h;
                    return found;
                };
                secondUp =
                    QTest::qWaitFor([&] { return (second = newest()) != nullptr; }, 30000) &&
                    QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(second)) >= 0; }, 30000);
                if (!secondUp) return;
                Settle(x);
                const POINT cancel = ControlCentre(second, "cancel");
                x.Click(cancel.x, cancel.y);
                secondGone = QTest::qWaitFor([&] { return !IsWindow(second); }, 20000);
                if (!secondGone) PostMessage(second, WM_CLOSE, 0);
            });
            ShowWindow(mainHwnd, SW_SHOWNORMAL);
            RunModalDialog(new CSystemSetUI(settings), mainHwnd);
            Settle(x);
            mainHeld = !IsWindowEnabled(mainHwnd);
            if (row.clickOnMain) {
                RECT rc{};
                GetWindowRect(mainHwnd, rc);
                x.Click(rc.left + 40, rc.top + 40);
                Settle(x);
            }
            focus = x.Focus();
            x.Key(XK_Escape);
            closedByEscape = QTest::qWaitFor([&] { return !IsWindow(first); }, 5000);
            if (!closedByEscape) PostMessage(first, WM_CLOSE, 0);
        });
        const UINT result = RunModalDialog(new CSystemSetUI(settings), mainHwnd);
        ASSERT_NE(first, nullptr) << "the first dialog never came up";
        ASSERT_TRUE(secondUp) << "the second dialog never came up";
        EXPECT_TRUE(secondGone) << "a click on the second dialog's cancel button did not close it";
        EXPECT_TRUE(mainHeld) << "the main window took input with the first dialog still over it";
        EXPECT_TRUE(closedByEscape) << "Esc did not reach the first dialog (X focus " << focus << ")";
        EXPECT_EQ(result, kDialogCancelled);
        EXPECT_TRUE(QTest::qWaitFor([&] { return IsWindowEnabled(mainHwnd); }, 10000));
    }
}

// A notice that shows while the user types into a modal dialog leaves the
// keyboard with the dialog and stays under it, and still shows; it comes up
// once the dialog is gone. One the user clicks takes the keyboard as a
// notice does: Esc stays in it, and the dialog stays open with its text.
TEST_F(OwnedWindowsUnderAWindowManager, ANoticeShownOverADialogInUseLeavesItTheKeyboard) {
    XConnection& x = *screen_->x;
    MainWindow main;
    ASSERT_TRUE(ShowMain(main)) << "the window manager never took the main window";
    HWND mainHwnd = main.GetHWND();
    FakeService service(ServeNoticePages);
    const ScopedNoticeTimes times; // restored however the test ends
    GetNoticeTimes().dailyShowDelay = GetNoticeTimes().newsShowDelay = GetNoticeTimes().adShowDelay =
        std::chrono::milliseconds(300);
    AppSettings settings;
    const std::function<void()> daily = [&] {
        OpenDailyNews("#success#" + service.Url("/daily.htm") + "#", settings);
    };
    const std::function<void()> news = [&] {
        OpenNewsPopup("#success#" + service.Url("/news.htm") + "#0#60#300#170#", settings);
    };
    const std::function<void()> ad = [&] {
        OpenAdPopup("#success#" + service.Url("/ad.htm") + "#0#60#300#170#", settings);
    };
    struct Row {
        const char* name;
        const char* className;
        std::function<void()> open;
        bool clicked; // after the typing, then Esc
    };
    const Row rows[] = {
        {"daily news window", "MiniInformationWndUI", daily, false},
        {"news pop-up", "PopWnd", news, false},
        {"ad pop-up", "PopWnd", ad, false},
        {"news pop-up, clicked", "PopWnd", news, true},
        {"ad pop-up, clicked", "PopWnd", ad, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool dialogUp = false, noticeUp = false, mapped = false, focusInDialog = false;
        bool focusInNotice = false, closedByEscape = false;
        int dialogIndex = -1, noticeIndex = -1;
        std::string typed, keptText;
        uint32_t clickedFocus = 0;
        HWND notice = nullptr;
        QTimer::singleShot(0, qApp, [&] {
            HWND dialog = nullptr;
            dialogUp =
                QTest::qWaitFor([&] { return (dialog = FindWindowOfClass("AddGameManualWnd")) != nullptr; },
                                30000) &&
                QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(dialog)) >= 0; }, 30000);
            if (!dialogUp) return;
            Settle(x);
            const POINT at = ControlCentre(dialog, "gamename");
            x.Click(at.x, at.y);
            Settle(x);
            row.open();
            noticeUp = QTest::qWaitFor([&] { return (notice = FindWindowOfClass(row.className)) != nullptr; },
                                       30000) &&
                       QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(notice)) >= 0; }, 30000);
            if (noticeUp) {
                Settle(x);
                x.Type(kTyped);
                (void)QTest::qWaitFor([&] { return ControlText(dialog, "gamename") == kTyped; }, 5000);
                typed = ControlText(dialog, "gamename");
                Settle(x);
                focusInDialog = IsWithin(x, x.Focus(), XidOf(dialog));
                const auto stacking = x.Stacking();
                dialogIndex = StackIndex(stacking, XidOf(dialog));
                noticeIndex = StackIndex(stacking, XidOf(notice));
                mapped = Viewable(x, XidOf(notice));
            }
            if (noticeUp && row.clicked) {
                // The middle of its page, in the corner of the screen, clear
                // of the dialog.
                RECT rc{};
                GetWindowRect(notice, rc);
                x.Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
                Settle(x);
                clickedFocus = x.Focus();
                focusInNotice = IsWithin(x, clickedFocus, XidOf(notice));
                x.Key(XK_Escape);
                Settle(x);
                closedByEscape = QTest::qWaitFor([&] { return !IsWindow(dialog); }, 1000);
                keptText = ControlText(dialog, "gamename");
            }
            if (IsWindow(dialog)) PostMessage(dialog, WM_CLOSE, kDialogCancelled);
        });
        RunModalDialog(new AddGameManualWnd, mainHwnd);
        ASSERT_TRUE(dialogUp) << "the add-game dialog never came up";
        ASSERT_TRUE(noticeUp) << "the notice never showed";
        EXPECT_EQ(typed, kTyped) << "the typing did not all reach the dialog's edit";
        EXPECT_TRUE(focusInDialog) << "the notice took the X input focus";
        EXPECT_GT(dialogIndex, noticeIndex) << "the notice covers the dialog";
        EXPECT_TRUE(mapped) << "the notice is not on the screen";
        if (row.clicked) {
            EXPECT_TRUE(focusInNotice) << "after the click the X input focus is window " << clickedFocus
                                       << ", not the notice " << XidOf(notice);
            EXPECT_FALSE(closedByEscape) << "Esc after the click on the notice closed the dialog";
            EXPECT_EQ(keptText, kTyped) << "the dialog lost its text";
        }
        // Once the dialog is gone the notice comes up, still without the
        // keyboard.
        // (a top-most one is mapped afresh)
        Settle(x);
        (void)QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(notice)) >= 0; }, 5000);
        Settle(x);
        const auto stacking = x.Stacking();
        EXPECT_GT(StackIndex(stacking, XidOf(notice)), StackIndex(stacking, XidOf(mainHwnd)))
            << "the notice stays under the main window";
        EXPECT_TRUE(IsWithin(x, x.Focus(), XidOf(mainHwnd))) << "the keyboard went to the notice";
        DestroyWindow(notice);
    }
}

// The once-a-day window that shows while the add-game dialog's program
// chooser is open comes up under the dialogs without the keyboard; once the
// chooser closes (a program chosen with Return, or Esc), the keyboard is back
// in the add-game dialog, whatever window the window manager turns to then:
// the daily window (it passes the activation on to the dialog, also when the
// manager comes to it late) or a window that does not pass it on (the kit
// hands the keyboard back as the chooser ends). The X input focus is in the
// dialog and Esc closes it with its cancel result. A news pop-up the user
// clicks after that takes the keyboard (Esc stays in it), also when the
// pointer rested on it since before the chooser closed.
TEST_F(OwnedWindowsUnderAWindowManager, WhenTheChooserClosesOverANoticeTheKeyboardGoesBackToTheAddDialog) {
    XConnection& x = *screen_->x;
    MainWindow main;
    ASSERT_TRUE(ShowMain(main)) << "the window manager never took the main window";
    HWND mainHwnd = main.GetHWND();
    InstallDesktopParts(*screen_->backend, 101, [mainHwnd] { return mainHwnd; });
    FakeService service(ServeNoticePages);
    const ScopedNoticeTimes times; // restored however the test ends
    GetNoticeTimes().dailyShowDelay = GetNoticeTimes().newsShowDelay = std::chrono::milliseconds(300);
    const std::filesystem::path program = screen_->env->root / "games" / "围棋" / "go.sh";
    std::filesystem::create_directories(program.parent_path());
    { std::ofstream(program) << "#!/bin/sh\n"; }
    AppSettings settings;
    enum class Meanwhile { DailyWindow, NewsPopup, WindowOfNoOwner };
    // Then, before the Esc, the user clicks the window shown meanwhile.
    enum class Click {
        None,
        MovingOnto, // the pointer comes to it from elsewhere
        Resting,    // the pointer rests on it since before the chooser closed
    };
    struct Row {
        const char* name;
        Meanwhile shown; // while the chooser is open
        uint32_t key;    // ends the chooser
        bool chosen;     // the program is taken
        bool lateTurn;   // the manager gives the daily window the focus once all has settled
        Click click;
    };
    const Row rows[] = {
        {"daily window, chosen with Return", Meanwhile::DailyWindow, XK_Return, true, false, Click::None},
        {"daily window, cancelled with Esc", Meanwhile::DailyWindow, XK_Escape, false, false, Click::None},
        {"daily window, the manager turns to it late", Meanwhile::DailyWindow, XK_Return, true, true,
         Click::None},
        {"a window of no owner, cancelled with Esc", Meanwhile::WindowOfNoOwner, XK_Escape, false, false,
         Click::None},
        {"news pop-up, chosen with Return, then clicked", Meanwhile::NewsPopup, XK_Return, true, false,
         Click::MovingOnto},
        {"news pop-up, chosen with Return, then clicked where the pointer rests", Meanwhile::NewsPopup,
         XK_Return, true, false, Click::Resting},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool dialogUp = false, chooserUp = false, shownUp = false, chooserGone = false,
             closedByEscape = false;
        bool focusInDialog = false, focusInShown = false;
        uint32_t focus = 0, dialogXid = 0, shownXid = 0, clickedFocus = 0;
        std::string exePath, keptPath;
        HWND shown = nullptr;
        POINT shownMiddle{};
        OwnerlessWindow ownerless;
        const bool clicked = row.click != Click::None;
        QTimer::singleShot(0, qApp, [&] {
            HWND dialog = nullptr;
            dialogUp =
                QTest::qWaitFor([&] { return (dialog = FindWindowOfClass("AddGameManualWnd")) != nullptr; },
                                30000) &&
                QTest::qWaitFor([&] { return StackIndex(x.Stacking(), dialogXid = XidOf(dialog)) >= 0; },
                                30000);
            if (!dialogUp) return;
            Settle(x);
            // Inside the chooser's own loop.
            QTimer::singleShot(0, qApp, [&] {
                QFileDialog* chooser = nullptr;
                chooserUp =
                    QTest::qWaitFor([&] { return (chooser = OpenChooser()) != nullptr; }, 30000) &&
                    QTest::qWaitFor(
                        [&] { return IsWithin(x, x.Focus(), static_cast<uint32_t>(chooser->winId())); },
                        30000);
                if (!chooserUp) {
                    if (chooser) chooser->reject();
                    return;
                }
                if (row.shown == Meanwhile::DailyWindow) {
                    OpenDailyNews("#success#" + service.Url("/daily.htm") + "#", settings);
                    (void)QTest::qWaitFor(
                        [&] { return (shown = FindWindowOfClass("MiniInformationWndUI")) != nullptr; },
                        30000);
                } else if (row.shown == Meanwhile::NewsPopup) {
                    OpenNewsPopup("#success#" + service.Url("/news.htm") + "#0#60#300#170#", settings);
                    (void)QTest::qWaitFor([&] { return (shown = FindWindowOfClass("PopWnd")) != nullptr; },
                                          30000);
                } else if (ownerless.Create(nullptr, "今日资讯", WS_OVERLAPPEDWINDOW, 0, 0, 0, 200, 120)) {
                    MoveWindow(ownerless.GetHWND(), {10, 10, 210, 130});
                    ShowWindow(ownerless.GetHWND(), SW_SHOWNOACTIVATE);
                    shown = ownerless.GetHWND();
                }
                shownUp =
                    shown && QTest::qWaitFor([&] { return Viewable(x, shownXid = XidOf(shown)); }, 30000);
                Settle(x);
                if (clicked) {
                    RECT rc{};
                    GetWindowRect(shown, rc);
                    shownMiddle = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
                    // The top-left corner of the screen is clear of every window.
                    if (row.click == Click::Resting)
                        x.MoveTo(shownMiddle.x, shownMiddle.y);
                    else
                        x.MoveTo(2, 2);
                    Settle(x);
                }
                if (row.chosen) {
                    // The user goes to the program's folder and types its name.
                    chooser->setDirectory(QString::fromStdString(program.parent_path().string()));
                    x.Type(program.filename().string());
                    (void)QTest::qWaitFor([&] { return !chooser->selectedFiles().isEmpty(); }, 5000);
                    Settle(x);
                }
                x.Key(row.key);
            });
            if (auto* add = dynamic_cast<AddGameManualWnd*>(GetWindowObject(dialog))) add->Browse();
            chooserGone = OpenChooser() == nullptr;
            Settle(x);
            if (row.lateTurn) {
                // As a window manager's own choice: the input focus, no request.
                xcb_set_input_focus(x.Raw(), XCB_INPUT_FOCUS_POINTER_ROOT, shownXid, XCB_CURRENT_TIME);
                x.RoundTrip();
                Settle(x);
            }
            exePath = ControlText(dialog, "exepath");
            focus = x.Focus();
            focusInDialog = IsWithin(x, focus, dialogXid);
            if (row.click == Click::MovingOnto) {
                x.Click(shownMiddle.x, shownMiddle.y);
            } else if (row.click == Click::Resting) {
                x.Press();
                x.Release();
            }
            if (clicked) {
                Settle(x);
                clickedFocus = x.Focus();
                focusInShown = IsWithin(x, clickedFocus, shownXid);
            }
            x.Key(XK_Escape);
            closedByEscape = QTest::qWaitFor([&] { return !IsWindow(dialog); }, clicked ? 1000 : 5000);
            keptPath = ControlText(dialog, "exepath");
            // Ends the loop; the result tells.
            if (!closedByEscape) PostMessage(dialog, WM_CLOSE, clicked ? kDialogCancelled : 0);
        });
        const UINT result = RunModalDialog(new AddGameManualWnd, mainHwnd);
        if (row.shown != Meanwhile::WindowOfNoOwner && IsWindow(shown)) DestroyWindow(shown);
        ASSERT_TRUE(dialogUp) << "the add-game dialog never came up";
        ASSERT_TRUE(chooserUp) << "the program chooser never came up with the keyboard";
        ASSERT_TRUE(shownUp) << "the window shown meanwhile never came up";
        EXPECT_TRUE(chooserGone);
        EXPECT_EQ(exePath, row.chosen ? program.string() : std::string());
        EXPECT_TRUE(focusInDialog) << "the X input focus is window " << focus << ", not the add-game dialog "
                                   << dialogXid << " (the window shown meanwhile: " << shownXid << ")";
        if (clicked) {
            EXPECT_TRUE(focusInShown) << "after the click the X input focus is window " << clickedFocus
                                      << ", not the pop-up " << shownXid;
            EXPECT_FALSE(closedByEscape) << "Esc after the click on the pop-up closed the add-game dialog";
            EXPECT_EQ(keptPath, program.string()) << "the add-game dialog lost the chosen program";
        } else {
            EXPECT_TRUE(closedByEscape) << "Esc did not reach the add-game dialog";
        }
        EXPECT_EQ(result, kDialogCancelled);
        EXPECT_TRUE(QTest::qWaitFor([&] { return IsWindowEnabled(mainHwnd); }, 10000));
        Settle(x);
    }
}

// The notification area's menu, opened while a modal dialog is up or with a
// notice showing after it, stays open until the user chooses: a second later
// it is still on the screen, and a click on its 退出 ends the program.
TEST_F(OwnedWindowsUnderAWindowManager, TheTrayMenuStaysOpenOverADialogOrANoticeUntilAChoice) {
    XConnection& x = *screen_->x;
    struct Row {
        const char* name;
        bool settingsDialog; // modal over the main window
        bool notice;         // the ad pop-up, shown once the menu is open
    };
    FakeService service(ServeNoticePages);
    const ScopedNoticeTimes times; // restored however the test ends
    GetNoticeTimes().adShowDelay = std::chrono::milliseconds(0);
    AppSettings settings;
    const Row rows[] = {
        {"a settings dialog", true, false},
        {"a notice", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto frame = OpenMainFrame();
        ASSERT_NE(frame, nullptr);
        const HWND mainHwnd = frame->GetHWND();
        ASSERT_TRUE(QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(mainHwnd)) >= 0; }, 30000));
        Settle(x);
        bool menuUp = false, noticeUp = false, stillUp = false, quit = false;
        uint32_t menuXid = 0;
        std::function<void()> rest = [&] {
            if (row.settingsDialog) {
                (void)QTest::qWaitFor([&] { return FindWindowOfClass("SystemSetWnd") != nullptr; }, 30000);
                (void)QTest::qWaitFor(
                    [&] { return StackIndex(x.Stacking(), XidOf(FindWindowOfClass("SystemSetWnd"))) >= 0; },
                    30000);
            }
            Settle(x);
            // Where a notification area would be: the bottom-right corner.
            HWND menu = OpenTrayMenu(x, mainHwnd, POINT{1200, 1000});
            menuUp = menu != nullptr;
            if (!menuUp) return;
            menuXid = XidOf(menu);
            if (row.notice) {
                OpenAdPopup("#success#" + service.Url("/ad.htm") + "#0#600#300#170#", settings);
                HWND ad = nullptr;
                noticeUp =
                    QTest::qWaitFor([&] { return (ad = FindWindowOfClass("PopWnd")) != nullptr; }, 30000) &&
                    QTest::qWaitFor([&] { return Viewable(x, XidOf(ad)); }, 30000);
            }
            QTest::qWait(1000);
            stillUp = IsWindow(menu) && Viewable(x, menuXid);
            if (!stillUp) {
                PostQuitMessage(2);
                return;
            }
            const POINT at = ControlCentre(menu, "quit");
            x.Click(at.x, at.y);
        };
        // With the dialog, the rest runs inside its modal loop.
        QTimer::singleShot(0, qApp, [&] {
            if (!row.settingsDialog) return rest();
            QTimer::singleShot(0, qApp, rest);
            OpenSystemSettings();
        });
        QTimer bound; // should the menu fail
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [] { PostQuitMessage(1); });
        bound.start(30000);
        quit = screen_->backend->RunMainLoop() == 0;
        EXPECT_TRUE(menuUp) << "the menu never showed";
        EXPECT_TRUE(noticeUp || !row.notice) << "the notice never showed";
        EXPECT_TRUE(stillUp) << "the menu closed by itself";
        EXPECT_TRUE(quit) << "退出 did not end the program";
        EXPECT_FALSE(IsWindow(mainHwnd));
        g_mainFrame = nullptr;
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // After a quit the back end runs no modal loop until a main loop has
    // started afresh: one that ends at once.
    QCoreApplication::processEvents();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    screen_->backend->RunMainLoop();
}

// A press on the caption band moves the window only once the pointer has
// moved with the button held: a tap (press and release with no time between,
// as a touchpad sends it) leaves the window where it is, also when the
// pointer moves on afterwards.
TEST_F(OwnedWindowsUnderAWindowManager, TheCaptionMovesTheMainWindowOnlyWhileTheButtonIsHeld) {
    XConnection& x = *screen_->x;
    MainWindow main;
    ASSERT_TRUE(ShowMain(main)) << "the window manager never took the main window";
    const uint32_t xid = XidOf(main.GetHWND());

    struct Drag {
        const char* name;
        int heldMove; // pointer move with the button held, both ways
        int shift;    // how far the window goes, both ways
    };
    const Drag drags[] = {
        {"a tap", 0, 0},
        {"a drag of 30 pixels", 30, 30},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.name);
        const POINT before = ScreenPos(x, xid);
        // An empty spot of the caption band, far from every edge.
        const POINT at{before.x + 450, before.y + 40};
        x.MoveTo(at.x, at.y);
        Settle(x);
        x.Press();
        if (d.heldMove) x.MoveTo(at.x + d.heldMove, at.y + d.heldMove);
        x.Release();
        Settle(x);
        x.MoveTo(at.x + d.heldMove + 100, at.y + d.heldMove + 100);
        Settle(x);
        const POINT after = ScreenPos(x, xid);
        EXPECT_EQ(after.x - before.x, d.shift);
        EXPECT_EQ(after.y - before.y, d.shift);
    }
}

namespace {

// A client message to the window manager about `window`, sent from the
// test's own connection, as another program of the desktop sends it.
void AskWindowManager(XConnection& x, uint32_t window, const char* type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = x.Atom(type);
    std::copy(data.begin(), data.end(), ev.data.data32);
    xcb_send_event(x.Raw(), 0, x.Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(x.Raw());
}

constexpr uint32_t kNormalState = 1, kIconicState = 3; // WM_STATE

// The window's WM_STATE; 0 when it has none (withdrawn).
uint32_t WmState(XConnection& x, uint32_t window) {
    const std::vector<uint32_t> state = x.Property(window, "WM_STATE");
    return state.empty() ? 0 : state[0];
}

bool MarkedHidden(XConnection& x, uint32_t window) {
    const std::vector<uint32_t> states = x.Property(window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), x.Atom("_NET_WM_STATE_HIDDEN")) != states.end();
}

// On the screen in the normal state: mapped, not iconic, not hidden.
bool ShownNormal(XConnection& x, uint32_t window) {
    return Viewable(x, window) && WmState(x, window) == kNormalState && !MarkedHidden(x, window);
}

} // namespace

// The main window minimised and brought back (by the launcher's own – button
// or by the window manager; back through the desktop, an activation request
// of another program as a task bar sends it, or through the notification
// area's 显示主窗口), then hidden to the notification area with ✕: a click on
// the notification area's icon shows it on the screen in the normal state.
TEST_F(OwnedWindowsUnderAWindowManager, TheTrayIconShowsTheHiddenMainWindowHoweverItWasMinimisedBefore) {
    XConnection& x = *screen_->x;
    enum class Minimise { MinButton, WindowManager };
    enum class Restore { Desktop, ShowMainItem };
    struct Row {
        const char* name;
        Minimise minimise;
        Restore restore;
    };
    const Row rows[] = {
        {"the - button, back through the desktop", Minimise::MinButton, Restore::Desktop},
        {"the - button, back with 显示主窗口", Minimise::MinButton, Restore::ShowMainItem},
        {"minimised by the window manager, back through the desktop", Minimise::WindowManager,
         Restore::Desktop},
    };
    // The close button hides the window only where a notification area runs.
    testsupport::TrayHost tray(screen_->server.Display());
    ASSERT_TRUE(tray.Ok());
    auto frame = OpenMainFrame();
    ASSERT_NE(frame, nullptr);
    frame->settings.IsColse = "0";
    const HWND mainHwnd = frame->GetHWND();
    // The window's own: the browser panes it gets once shown give it a new one.
    const auto xid = [&] { return XidOf(mainHwnd); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return StackIndex(x.Stacking(), xid()) >= 0; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->TrayAvailable(); }, 30000))
        << "the notification area never became available";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the window shown normal, whatever the last left.
        if (!ShownNormal(x, xid())) ShowWindow(mainHwnd, SW_RESTORE);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShownNormal(x, xid()); }, 30000));
        Settle(x);

        if (row.minimise == Minimise::MinButton) {
            const POINT at = ControlCentre(mainHwnd, "minbtn");
            x.Click(at.x, at.y);
        } else {
            AskWindowManager(x, xid(), "WM_CHANGE_STATE", {kIconicState, 0, 0, 0, 0});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return WmState(x, xid()) == kIconicState; }, 30000))
            << "the window was never minimised";
        Settle(x);

        if (row.restore == Restore::Desktop) {
            // Source 2: a pager or task bar, which the window manager obeys.
            AskWindowManager(x, xid(), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
        } else {
            // Where a notification area would be: the bottom-right corner.
            const HWND menu = OpenTrayMenu(x, mainHwnd, POINT{1200, 1000});
            ASSERT_NE(menu, nullptr) << "the notification area's menu never showed";
            const POINT at = ControlCentre(menu, "showmain");
            x.Click(at.x, at.y);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShownNormal(x, xid()); }, 30000))
            << "the window never came back";
        Settle(x);

        const POINT close = ControlCentre(mainHwnd, "closebtn");
        x.Click(close.x, close.y);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !IsWindowVisible(mainHwnd) && !Viewable(x, xid()) && WmState(x, xid()) == 0; },
            30000))
            << "the close button did not hide the window";
        Settle(x);

        // What a left click on the icon delivers.
        PostMessage(mainHwnd, UIMSG_TRAYICON, kTrayIconId, WM_LBUTTONDOWN);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShownNormal(x, xid()); }, 20000))
            << "after the click on the icon: viewable " << Viewable(x, xid()) << ", WM_STATE "
            << WmState(x, xid()) << ", _NET_WM_STATE_HIDDEN " << MarkedHidden(x, xid());
        EXPECT_TRUE(IsWindowVisible(mainHwnd));
        EXPECT_FALSE(IsIconic(mainHwnd));
    }
    CloseMainFrame(frame);
}

namespace {

// A panel along one edge of the screen, as a desktop's task bar holding the
// notification area is: a dock window that reserves its strip of the screen
// (_NET_WM_STRUT_PARTIAL), so that the window manager's work area leaves it
// out. It goes with the object.
class Panel {
public:
    Panel(XConnection& x, const RECT& rc, const std::array<uint32_t, 12>& strut) : m_x(x) {
        xcb_connection_t* c = x.Raw();
        m_window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, x.Root(), static_cast<int16_t>(rc.left),
                          static_cast<int16_t>(rc.top), static_cast<uint16_t>(rc.right - rc.left),
                          static_cast<uint16_t>(rc.bottom - rc.top), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const uint32_t dock = x.Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, x.Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                            32, 1, &dock);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, x.Atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, x.Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                            32, 4, strut.data());
        xcb_map_window(c, m_window);
        xcb_flush(c);
    }
    ~Panel() {
        xcb_destroy_window(m_x.Raw(), m_window);
        xcb_flush(m_x.Raw());
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

private:
    XConnection& m_x;
    xcb_window_t m_window = 0;
};

// Whether the screen's work area, as the program sees it, is `rc` now.
bool WorkAreaIs(const RECT& rc) {
    const RECT work = GetWorkArea();
    return work.left == rc.left && work.top == rc.top && work.right == rc.right && work.bottom == rc.bottom;
}

} // namespace

// The notification area in a panel along the top, the left or the bottom edge
// of the screen: a right click on its icon opens the menu at the pointer
// there, and every item of the menu lies on the screen, clear of the panel.
TEST_F(OwnedWindowsUnderAWindowManager, EveryItemOfTheTrayMenuIsOnTheScreenWhereverThePanelIs) {
    XConnection& x = *screen_->x;
    const RECT screen{0, 0, 1280, 1024};
    struct Row {
        const char* name;
        RECT panel;
        std::array<uint32_t, 12> strut; // left, right, top, bottom, then where each runs
        POINT icon;                     // near the end of the panel, as notification areas sit
        RECT work;                      // what the panel leaves of the screen
    };
    const Row rows[] = {
        {"a panel at the top",
         {0, 0, 1280, 24},
         {0, 0, 24, 0, 0, 0, 0, 0, 0, 1279, 0, 0},
         {1200, 12},
         {0, 24, 1280, 1024}},
        {"a panel at the left",
         {0, 0, 24, 1024},
         {24, 0, 0, 0, 0, 1023, 0, 0, 0, 0, 0, 0},
         {12, 1000},
         {24, 0, 1280, 1024}},
        {"a panel at the bottom",
         {0, 1000, 1280, 1024},
         {0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 1279},
         {1200, 1012},
         {0, 0, 1280, 1000}},
    };
    auto frame = OpenMainFrame();
    ASSERT_NE(frame, nullptr);
    const HWND mainHwnd = frame->GetHWND();
    ASSERT_TRUE(QTest::qWaitFor([&] { return StackIndex(x.Stacking(), XidOf(mainHwnd)) >= 0; }, 30000));
    Settle(x);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            const Panel panel(x, row.panel, row.strut);
            ASSERT_TRUE(QTest::qWaitFor([&] { return WorkAreaIs(row.work); }, 30000))
                << "the window manager never left the panel out of the work area";
            Settle(x);
            const HWND menu = OpenTrayMenu(x, mainHwnd, row.icon);
            ASSERT_NE(menu, nullptr) << "the notification area's menu never showed";
            Settle(x);
            // Where the display shows the menu, item by item.
            const POINT origin = ScreenPos(x, XidOf(menu));
            CPaintManagerUI* manager = GetWindowManager(menu);
            ASSERT_NE(manager, nullptr);
            for (const char* name : {"showmain", "systemset", "quit"}) {
                SCOPED_TRACE(name);
                CControlUI* item = manager->FindControl(name);
                ASSERT_NE(item, nullptr);
                const RECT& pos = item->GetPos();
                const RECT rc{origin.x + pos.left, origin.y + pos.top, origin.x + pos.right,
                              origin.y + pos.bottom};
                EXPECT_GE(rc.left, screen.left) << "x " << rc.left;
                EXPECT_GE(rc.top, screen.top) << "y " << rc.top;
                EXPECT_LE(rc.right, screen.right) << "right " << rc.right;
                EXPECT_LE(rc.bottom, screen.bottom) << "bottom " << rc.bottom;
                // Clear of the panel, which may lie above the menu.
                EXPECT_GE(rc.left, row.work.left) << "x " << rc.left;
                EXPECT_GE(rc.top, row.work.top) << "y " << rc.top;
                EXPECT_LE(rc.right, row.work.right) << "right " << rc.right;
                EXPECT_LE(rc.bottom, row.work.bottom) << "bottom " << rc.bottom;
            }
            DestroyWindow(menu);
            ASSERT_TRUE(QTest::qWaitFor([&] { return g_menuObserver.Empty(); }, 20000));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return WorkAreaIs(screen); }, 30000))
            << "the work area never came back whole";
    }
    CloseMainFrame(frame);
}
