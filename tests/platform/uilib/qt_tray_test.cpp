// The notification-area icon on a real X display with a notification area
// (a small tray host of the test, speaking the system tray protocol) that
// starts after the program and goes away again.
#include "tests/support/tray_host.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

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
        testsupport::TrayHost host;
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
