// Sub-menus on a real X display: opening one beside its menu must not make
// the menus close themselves for losing the focus to it, and once it closes
// its menu has the keyboard again.
#include "launcher/ui/menu_wnd.h"
#include "uilib/qt/qt_backend.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

constexpr const char* kNestedLayout = R"(<Window>
  <Font name="Sans" size="12" default="true"/>
  <Menu bkcolor="#FFFFFFFF">
    <MenuElement name="open" text="Open"/>
    <MenuElement name="more" text="More">
      <MenuElement name="copy" text="Copy"/>
    </MenuElement>
  </Menu>
</Window>)";

struct RecordingMenu : CMenuWnd {
    explicit RecordingMenu(std::vector<std::string>& chosen) : CMenuWnd(nullptr), m_chosen(chosen) {}
    void OnItemChosen(std::string name) override { m_chosen.push_back(std::move(name)); }
    std::vector<std::string>& m_chosen;
};

// Another program's window: a click gives it the focus, as the window
// manager does on a desktop.
struct OtherWindow : QWidget {
    OtherWindow() {
        setGeometry(700, 600, 300, 200);
        show();
    }
    void mousePressEvent(QMouseEvent*) override { activateWindow(); }
};

// Esc typed on the keyboard: it reaches the window that has the focus, if any.
void TypeEsc() {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (target) QTest::keyClick(target, Qt::Key_Escape);
}

QPoint Centre(HWND menu, const char* name) {
    CControlUI* item = GetWindowManager(menu)->FindControl(name);
    RECT rc = item ? item->GetPos() : RECT{};
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

// The pointer moves onto an item, as the window hears of it from the display
// (the display's own pointer is not what these cases are about).
void Hover(HWND menu, const char* name) {
    QPoint at = Centre(menu, name);
    POINT screen{at.x(), at.y()};
    ClientToScreen(menu, screen);
    DispatchMouseMove(menu, {at.x(), at.y()}, screen);
}

} // namespace

TEST(SubmenusOnX, HoverOpensTheSubMenuAndAClickInItChoosesOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    qt_test::App();
    CQtBackend backend;
    std::vector<std::string> chosen;
    auto* menu = new RecordingMenu(chosen);
    ASSERT_TRUE(menu->Popup("xml", kNestedLayout, MENU_ALIGN_LEFT | MENU_ALIGN_TOP, {100, 100}));
    HWND top = menu->GetHWND();
    QWidget* topWidget = CQtBackend::WidgetOf(top);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(topWidget));
    QTest::mouseMove(topWidget, Centre(top, "open"));
    QTest::mouseMove(topWidget, Centre(top, "more"));
    ASSERT_TRUE(QTest::qWaitFor([] { return g_menuObserver.Menus().size() == 2; }, 5000));
    HWND sub = g_menuObserver.Menus()[1]->GetHWND();
    QWidget* subWidget = CQtBackend::WidgetOf(sub);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(subWidget));
    // Settled: both are still open.
    QTest::qWait(300);
    EXPECT_TRUE(IsWindow(top));
    EXPECT_TRUE(IsWindow(sub));
    QTest::mouseMove(subWidget, Centre(sub, "copy"));
    QTest::mouseClick(subWidget, Qt::LeftButton, {}, Centre(sub, "copy"));
    EXPECT_TRUE(QTest::qWaitFor([] { return g_menuObserver.Empty(); }, 5000));
    EXPECT_EQ(chosen, std::vector<std::string>{"copy"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SubmenusOnX, OnceASubMenuClosesEscAndAClickElsewhereCloseTheTopMenu) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    qt_test::App();
    CQtBackend backend;
    OtherWindow other;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    enum class SubClose { Esc, PointElsewhere };
    enum class Then { Esc, ClickOutside };
    for (SubClose subClose : {SubClose::Esc, SubClose::PointElsewhere})
        for (Then then : {Then::Esc, Then::ClickOutside}) {
            SCOPED_TRACE(testing::Message()
                         << "sub-menu closed by "
                         << (subClose == SubClose::Esc ? "Esc" : "pointing at another item") << ", then "
                         << (then == Then::Esc ? "Esc" : "a click outside"));
            std::vector<std::string> chosen;
            auto* menu = new RecordingMenu(chosen);
            ASSERT_TRUE(menu->Popup("xml", kNestedLayout, MENU_ALIGN_LEFT | MENU_ALIGN_TOP, {100, 100}));
            HWND top = menu->GetHWND();
            QWidget* topWidget = CQtBackend::WidgetOf(top);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(topWidget));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == topWidget; }, 5000));
            Hover(top, "open");
            Hover(top, "more");
            ASSERT_TRUE(QTest::qWaitFor([] { return g_menuObserver.Menus().size() == 2; }, 5000))
                << g_menuObserver.Menus().size() << " menus open";
            QWidget* subWidget = CQtBackend::WidgetOf(g_menuObserver.Menus()[1]->GetHWND());
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == subWidget; }, 5000));

            if (subClose == SubClose::Esc)
                TypeEsc();
            else
                Hover(top, "open");
            ASSERT_TRUE(QTest::qWaitFor([] { return g_menuObserver.Menus().size() == 1; }, 5000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == topWidget; }, 5000))
                << "the menu did not get the keyboard back";

            if (then == Then::Esc)
                TypeEsc();
            else
                QTest::mouseClick(&other, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([] { return g_menuObserver.Empty(); }, 5000))
                << "the top menu stayed open";
            EXPECT_TRUE(chosen.empty());
            // A menu left open by a failure does not spoil the next case.
            for (CMenuWnd* open : std::vector<CMenuWnd*>(g_menuObserver.Menus()))
                DestroyWindow(open->GetHWND());
            ASSERT_TRUE(QTest::qWaitFor([] { return g_menuObserver.Empty(); }, 5000));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
}
