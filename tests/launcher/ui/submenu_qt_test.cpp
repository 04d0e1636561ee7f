// Sub-menus on a real X display: opening one beside its menu must not make
// the menus close themselves for losing the focus to it.
#include "launcher/ui/menu_wnd.h"
#include "uilib/qt/qt_backend.h"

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

QPoint Centre(HWND menu, const char* name) {
    CControlUI* item = GetWindowManager(menu)->FindControl(name);
    RECT rc = item ? item->GetPos() : RECT{};
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

} // namespace

TEST(SubmenusOnX, HoverOpensTheSubMenuAndAClickInItChoosesOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    static int argc = 1;
    static char name[] = "submenu_qt_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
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
