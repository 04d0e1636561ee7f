// The notification-area icon on a real X display with a notification area
// (a small tray host of the test, speaking the system tray protocol) that
// starts after the program and goes away again.
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Takes the tray selection of screen 0, announces itself as its manager and
// counts the icons that ask to dock.
class TrayHost {
public:
    TrayHost() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        selection_ = Atom(c_, "_NET_SYSTEM_TRAY_S0");
        opcode_ = Atom(c_, "_NET_SYSTEM_TRAY_OPCODE");
        const xcb_atom_t manager = Atom(c_, "MANAGER");
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = root_;
        ev.type = manager;
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = selection_;
        ev.data.data32[2] = window_;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
        thread_ = std::thread([this] { Run(); });
    }
    ~TrayHost() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (c_) xcb_disconnect(c_); // the selection goes with the connection
    }
    bool Ok() const { return c_ && !xcb_connection_has_error(c_); }
    int DockRequests() const { return docks_; }

private:
    void Run() {
        pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
        while (!stop_) {
            ::poll(&p, 1, 50);
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == opcode_ && m->data.data32[1] == 0) ++docks_; // SYSTEM_TRAY_REQUEST_DOCK
                }
                free(e);
            }
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0, window_ = 0;
    xcb_atom_t selection_ = 0, opcode_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> docks_{0};
};

struct TrayWindow : WindowImplBase {
    std::vector<WPARAM> changes;
    std::string GetWindowClassName() const override { return "TrayWindow"; }
    std::string GetSkinFile() const override {
        return R"(<Window size="100,100" trayiconid="101" traytiptext="棋舟"><Control/></Window>)";
    }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& handled) override {
        handled = uMsg == UIMSG_TRAYCHANGED;
        if (handled) changes.push_back(wParam);
        return 0;
    }
};

} // namespace

TEST(QtTray, ATrayThatAppearsLaterGetsTheIconAndTheWindowHearsOfIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    // The icon goes the X way (no desktop bus in between).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    static int argc = 1;
    static char name[] = "uilib_qt_tray_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CQtBackend backend;
    QPixmap picture(16, 16);
    picture.fill(Qt::darkBlue);
    backend.RegisterIcon(101, QIcon(picture));
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "a notification area runs on this display already";

    TrayWindow w;
    ASSERT_NE(w.Create(nullptr, "", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    ASSERT_NE(w.m_PaintManager.GetTrayIcon(), nullptr);
    EXPECT_FALSE(w.m_PaintManager.GetTrayIcon()->IsAvailable());
    {
        TrayHost host;
        ASSERT_TRUE(host.Ok());
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.DockRequests() > 0; }, 20000))
            << "the icon never asked the new notification area to take it";
        EXPECT_TRUE(w.m_PaintManager.GetTrayIcon()->IsAvailable());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.changes.empty(); }, 20000));
        EXPECT_EQ(w.changes, std::vector<WPARAM>{1});
    }
    // The notification area went away: the window hears of that too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.changes.size() == 2; }, 20000));
    EXPECT_EQ(w.changes, (std::vector<WPARAM>{1, 0}));
    DestroyWindow(w.GetHWND());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
