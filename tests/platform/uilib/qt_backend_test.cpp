#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWebEngineView>
#include <QWidget>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

const char* kLayout = R"(<Window size="200,120" caption="0,0,0,30" roundcorner="5,5">
  <VerticalLayout bkcolor="#FFFFFFFF">
    <HorizontalLayout height="30" bkcolor="#FF2D7BD8"><Label name="title" text="标题"/><Button name="close" width="30" bkcolor="#FFE03C31"/></HorizontalLayout>
    <Container><Edit name="edit" float="true" pos="10,10,150,32" bkcolor="#FFEEEEEE"/>
      <Button name="ok" float="true" pos="120,50,190,80" bkcolor="#FF3CB34A" text="确定"/></Container>
  </VerticalLayout></Window>)";

struct Probe : WindowImplBase {
    std::vector<std::string> clicks;
    std::string GetWindowClassName() const override { return "Probe"; }
    std::string GetSkinFile() const override { return kLayout; }
    void Notify(TNotifyUI& msg) override {
        if (msg.sType == "click") clicks.push_back(msg.pSender->GetName());
    }
};

} // namespace

TEST(QtBackend, PaintsTheLayoutHostsTheEditAndRoutesClicks) {
    qt_test::App(&CQtBackend::PrepareApplication);
    CQtBackend backend;
    Probe w;
    HWND h = w.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 50, 50, 0, 0);
    ASSERT_NE(h, nullptr);
    QWidget* widget = CQtBackend::WidgetOf(h);
    ASSERT_NE(widget, nullptr);
    QTest::qWait(20);
    EXPECT_EQ(widget->size(), QSize(200, 120));
    QImage img = widget->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(60, 15)), QColor(0x2D, 0x7B, 0xD8));  // title strip
    EXPECT_EQ(QColor(img.pixel(185, 15)), QColor(0xE0, 0x3C, 0x31)); // close button
    EXPECT_EQ(QColor(img.pixel(125, 85)), QColor(0x3C, 0xB3, 0x4A)); // ok button
    EXPECT_EQ(QColor(img.pixel(100, 115)), QColor(Qt::white));       // body

    auto* edit = widget->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry(), QRect(14, 40, 132, 22)); // the control minus its text padding
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(w.m_PaintManager.FindControl("edit")->GetText(), "abc");
    w.m_PaintManager.FindControl("edit")->SetText("xyz");
    EXPECT_EQ(edit->text(), "xyz");

    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(150, 95));
    EXPECT_EQ(w.clicks, (std::vector<std::string>{"ok"}));

    // Dragging the title strip moves the window; its button does not drag.
    QPoint before = widget->pos();
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(60, 15));
    QTest::mouseMove(widget, QPoint(90, 35));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(90, 35));
    if (QGuiApplication::platformName() == "offscreen") {
        EXPECT_EQ(widget->pos(), before + QPoint(30, 20));
    }
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(185, 15));
    EXPECT_EQ(w.clicks, (std::vector<std::string>{"ok", "close"}));
    DestroyWindow(h);
    QTest::qWait(10);
}

TEST(QtBackend, PostAndSendFromAWorkerThreadReachTheUiThread) {
    qt_test::App(&CQtBackend::PrepareApplication);
    CQtBackend backend;
    struct Counter : CWindowWnd {
        int posted = 0;
        std::string GetWindowClassName() const override { return "Counter"; }
        LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_USER) return ++posted, 0;
            if (m == WM_USER + 1) return static_cast<LRESULT>(w + 1);
            return CWindowWnd::HandleMessage(m, w, l);
        }
    } c;
    HWND h = c.Create(nullptr, "", WS_POPUP, 0, 0, 0, 10, 10);
    LRESULT sent = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        PostMessage(h, WM_USER);
        sent = SendMessage(h, WM_USER + 1, 41);
        done = true;
    });
    backend.RunNestedLoop([&] { return done.load(); });
    worker.join();
    QTest::qWait(5);
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(c.posted, 1);
    DestroyWindow(h);
}

TEST(QtBackend, WebViewIsANativeChildAtItsControlCreatedOnFirstNavigation) {
    qt_test::App(&CQtBackend::PrepareApplication);
    CQtBackend backend;
    struct Pages : WindowImplBase {
        std::string GetWindowClassName() const override { return "Pages"; }
        std::string GetSkinFile() const override {
            return R"(<Window size="400,300"><VerticalLayout><Control height="40"/>
              <TabLayout name="tabs" inset="1,0,1,0"><Control name="first"/><WebBrowser name="ie8" autonavi="false" menu="false"/></TabLayout>
              </VerticalLayout></Window>)";
        }
    } w;
    HWND h = w.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0);
    ASSERT_NE(h, nullptr);
    QWidget* widget = CQtBackend::WidgetOf(h);
    auto* browser = static_cast<CWebBrowserUI*>(w.m_PaintManager.FindControl("ie8"));
    EXPECT_EQ(widget->findChild<QWebEngineView*>(), nullptr);
    EXPECT_EQ(browser->GetWebBrowser(), nullptr);
    browser->Navigate2("about:blank");
    ASSERT_NE(browser->GetWebBrowser(), nullptr);
    auto* view = widget->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(browser->GetWebBrowser()->GetUrl(), "about:blank");
    EXPECT_FALSE(view->isVisible()); // its tab page is not the selected one
    static_cast<CTabLayoutUI*>(w.m_PaintManager.FindControl("tabs"))->SelectItem(1);
    w.m_PaintManager.UpdateLayout();
    QTest::qWait(20);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), QRect(1, 40, 398, 260));
    DestroyWindow(h);
    QTest::qWait(20);
}

TEST(QtBackend, FocusLeavingAWindowNamesTheWindowThatTookIt) {
    qt_test::App(&CQtBackend::PrepareApplication);
    CQtBackend backend;
    struct Focus : CWindowWnd {
        std::vector<std::pair<UINT, WPARAM>> seen;
        std::string GetWindowClassName() const override { return "Focus"; }
        LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_SETFOCUS || m == WM_KILLFOCUS) seen.emplace_back(m, w);
            return CWindowWnd::HandleMessage(m, w, l);
        }
    } a, b;
    HWND ha = a.Create(nullptr, "", WS_POPUP, 0, 0, 0, 50, 50);
    HWND hb = b.Create(nullptr, "", WS_POPUP, 0, 100, 0, 50, 50);
    ShowWindow(ha, SW_SHOWNORMAL);
    CQtBackend::WidgetOf(ha)->activateWindow();
    QTest::qWait(20);
    ShowWindow(hb, SW_SHOWNORMAL);
    CQtBackend::WidgetOf(hb)->activateWindow();
    QTest::qWait(20);
    ASSERT_FALSE(a.seen.empty());
    EXPECT_EQ(a.seen.front().first, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(a.seen.back(), (std::pair<UINT, WPARAM>{WM_KILLFOCUS, reinterpret_cast<WPARAM>(hb)}));
    ASSERT_FALSE(b.seen.empty());
    EXPECT_EQ(b.seen.back().first, static_cast<UINT>(WM_SETFOCUS));
    DestroyWindow(ha);
    DestroyWindow(hb);
}

TEST(QtBackend, TrayIconFromTheLayoutReportsClicksAsMessage28) {
    qt_test::App(&CQtBackend::PrepareApplication);
    CQtBackend backend;
    struct Tray : WindowImplBase {
        std::vector<std::pair<WPARAM, LPARAM>> seen;
        std::string GetWindowClassName() const override { return "Tray"; }
        std::string GetSkinFile() const override {
            return R"(<Window size="100,100" trayiconid="101" traytiptext="棋舟"><Control/></Window>)";
        }
        LRESULT HandleCustomMessage(UINT m, WPARAM w, LPARAM l, bool& handled) override {
            handled = m == UIMSG_TRAYICON;
            if (handled) seen.emplace_back(w, l);
            return 0;
        }
    } w;
    HWND h = w.Create(nullptr, "", WS_POPUP, 0);
    auto* icon = qApp->findChild<QSystemTrayIcon*>("UiLibTray:101");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QString("棋舟"));
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->activated(QSystemTrayIcon::DoubleClick);
    QTest::qWait(10);
    EXPECT_EQ(w.seen, (std::vector<std::pair<WPARAM, LPARAM>>{{101, WM_LBUTTONDOWN}, {101, WM_RBUTTONDOWN}}));
    DestroyWindow(h);
    EXPECT_EQ(qApp->findChild<QSystemTrayIcon*>("UiLibTray:101"), nullptr); // gone with its window
}

TEST(QtBackend, MovingThePointerOverAWindowAsksItsHitTest) {
    qt_test::App(&CQtBackend::PrepareApplication);
    CQtBackend backend;
    struct HitProbe : Probe {
        std::vector<POINT> hits;
        int moves = 0;
        LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
            if (uMsg == WM_NCHITTEST) hits.push_back({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (uMsg == WM_MOUSEMOVE) ++moves;
            return Probe::HandleMessage(uMsg, wParam, lParam);
        }
    } w;
    HWND h = w.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 50, 60, 0, 0);
    ASSERT_NE(h, nullptr);
    QWidget* widget = CQtBackend::WidgetOf(h);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    // No button is pressed: the pointer only passes over the title strip.
    QTest::mouseMove(widget, QPoint(20, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.moves > 0; }, 5000));
    ASSERT_FALSE(w.hits.empty());
    const QPoint screen = widget->mapToGlobal(QPoint(20, 10));
    EXPECT_EQ(w.hits.back().x, screen.x());
    EXPECT_EQ(w.hits.back().y, screen.y());
    EXPECT_EQ(static_cast<int>(w.hits.size()), w.moves); // one before each move
    DestroyWindow(h);
}
