// Sub-menus of the pop-up menus: items nested in an item open beside their
// menu on hover, close when the pointer turns to another item of their menu,
// give their items back when they close, and report a choice to the top menu.
// Top menus open on the screen that holds their anchor.
#include "launcher/ui/menu_wnd.h"
#include "uilib/ui_headless.h"

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

constexpr const char* kNestedLayout = R"(<Window bktrans="true">
  <Font name="Sans" size="12" default="true"/>
  <Default name="Menu" value="inset=&quot;2,2,2,2&quot; itemtextpadding=&quot;30,0,0,0&quot;"/>
  <Menu>
    <MenuElement name="open" text="Open"/>
    <MenuElement name="more" text="More">
      <MenuElement name="copy" text="Copy"/>
      <MenuElement name="deeper" text="Deeper">
        <MenuElement name="inner" text="Inner"/>
      </MenuElement>
    </MenuElement>
    <MenuElement name="quit" text="Quit"/>
  </Menu>
</Window>)";

struct RecordingMenu : CMenuWnd {
    explicit RecordingMenu(std::vector<std::string>& chosen) : CMenuWnd(nullptr), m_chosen(chosen) {}
    void OnItemChosen(std::string name) override { m_chosen.push_back(std::move(name)); }
    std::vector<std::string>& m_chosen;
};

class Submenus : public ::testing::Test {
protected:
    CHeadlessBackend backend;
    std::vector<std::string> chosen;
    HWND top = nullptr;

    void SetUp() override {
        SetBackend(&backend);
        auto* menu = new RecordingMenu(chosen);
        ASSERT_TRUE(menu->Popup("xml", kNestedLayout, MENU_ALIGN_LEFT | MENU_ALIGN_TOP, {100, 100}));
        top = menu->GetHWND();
    }
    void TearDown() override {
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        backend.ProcessPending();
        EXPECT_TRUE(g_menuObserver.Empty());
        SetBackend(nullptr);
    }
    static CControlUI* Item(HWND menu, const char* name) {
        CPaintManagerUI* pm = GetWindowManager(menu);
        return pm ? pm->FindControl(name) : nullptr;
    }
    // Moves the pointer onto (or presses) the named item of a menu window.
    void Point(HWND menu, const char* name, UINT message = WM_MOUSEMOVE) {
        CControlUI* item = Item(menu, name);
        ASSERT_NE(item, nullptr) << name;
        RECT rc = item->GetPos();
        DispatchInput(menu, message, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
        backend.ProcessPending();
    }
    static std::vector<HWND> Open() {
        std::vector<HWND> out;
        for (CMenuWnd* m : g_menuObserver.Menus())
            out.push_back(m->GetHWND());
        return out;
    }
};

} // namespace

TEST_F(Submenus, NestedItemsOpenBesideTheirMenuAndCloseWhenThePointerTurnsAway) {
    // Nested items never show in their parent's menu.
    EXPECT_FALSE(Item(top, "copy")->IsVisible());
    Point(top, "more");
    ASSERT_EQ(Open().size(), 2u);
    HWND sub = Open()[1];
    EXPECT_EQ(GetParent(sub), top);
    EXPECT_EQ(GetWindowManager(sub)->FindControl("copy"), Item(sub, "copy"));
    EXPECT_TRUE(Item(sub, "copy")->IsVisible());
    EXPECT_EQ(Item(top, "copy"), nullptr) << "the items moved into the sub-menu";
    // Beside the menu, level with the item that opened it.
    RECT menuRc{}, subRc{};
    GetWindowRect(top, menuRc);
    GetWindowRect(sub, subRc);
    POINT itemTop{0, Item(top, "more")->GetPos().top};
    ClientToScreen(top, itemTop);
    EXPECT_EQ(subRc.left, menuRc.right);
    EXPECT_EQ(subRc.top, itemTop.y);
    EXPECT_EQ(RectHeight(subRc), 2 * 25 + 4);

    // Hovering the open item again opens nothing more; one level deeper does.
    Point(top, "open");
    Point(top, "more");
    ASSERT_EQ(Open().size(), 2u);
    sub = Open()[1];
    Point(sub, "deeper");
    ASSERT_EQ(Open().size(), 3u);
    HWND deepest = Open()[2];
    EXPECT_EQ(GetParent(deepest), sub);
    EXPECT_NE(Item(deepest, "inner"), nullptr);

    // A plain item of the sub-menu closes only what lies below it.
    Point(sub, "copy");
    ASSERT_EQ(Open().size(), 2u);
    EXPECT_FALSE(IsWindow(deepest));
    EXPECT_FALSE(Item(sub, "inner")->IsVisible()) << "given back, hidden";

    // A plain item of the top menu closes every sub-menu; their items are back.
    Point(top, "quit");
    ASSERT_EQ(Open().size(), 1u);
    EXPECT_FALSE(IsWindow(sub));
    CControlUI* copy = Item(top, "copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsVisible());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(Submenus, AChoiceInASubMenuReachesTheTopMenuOnceAndEveryMenuCloses) {
    Point(top, "more");
    HWND sub = Open().at(1);
    Point(sub, "deeper");
    HWND deepest = Open().at(2);
    Point(deepest, "inner", WM_LBUTTONDOWN);
    EXPECT_EQ(chosen, std::vector<std::string>{"inner"});
    for (HWND h : {top, sub, deepest})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(g_menuObserver.Empty());
}

TEST_F(Submenus, EscClosesOnlyTheSubMenuAndTheItemsGoBack) {
    Point(top, "more");
    HWND sub = Open().at(1);
    DispatchInput(sub, WM_KEYDOWN, VK_ESCAPE, 0);
    backend.ProcessPending();
    EXPECT_FALSE(IsWindow(sub));
    EXPECT_TRUE(IsWindow(top));
    EXPECT_NE(Item(top, "copy"), nullptr);
    // It opens again afterwards.
    Point(top, "open");
    Point(top, "more");
    EXPECT_EQ(Open().size(), 2u);
    // The top menu closing takes its open sub-menu with it.
    DispatchInput(top, WM_KEYDOWN, VK_ESCAPE, 0);
    backend.ProcessPending();
    EXPECT_TRUE(g_menuObserver.Empty());
}

TEST(SubmenuPlacement, OpensBesideTheOwnerAndTurnsBackFromTheEdges) {
    const RECT work{0, 0, 1000, 800};
    const SIZE size{120, 54};
    const RECT parent{100, 100, 250, 300};
    struct Case {
        const char* what;
        RECT parent;
        LONG itemTop;
        std::vector<OpenMenuRect> open;
        RECT expected;
    };
    const std::vector<Case> cases = {
        {"right of the owner's menu, level with the item",
         parent,
         150,
         {{parent, true}},
         {250, 150, 372, 204}},
        {"the way of an earlier menu to the right",
         {400, 100, 550, 300},
         150,
         {{{600, 50, 700, 200}, false}, {{400, 100, 550, 300}, true}},
         {280, 150, 400, 204}},
        {"the way of an earlier menu below",
         {400, 100, 550, 300},
         150,
         {{{400, 350, 550, 400}, false}, {{400, 100, 550, 300}, true}},
         {550, 46, 672, 100}},
        {"upwards at the bottom", parent, 780, {{parent, true}}, {250, 726, 372, 780}},
        {"to the left at the right edge",
         {850, 100, 990, 300},
         150,
         {{{850, 100, 990, 300}, true}},
         {730, 300, 850, 354}},
        // Below and left of the whole menu would leave the screen: slid up
        // onto the work area's bottom, still left of the menu.
        {"to the left at the right edge, slid up when the menu sits low",
         {850, 600, 990, 780},
         620,
         {{{850, 600, 990, 780}, true}},
         {730, 746, 850, 800}},
        {"in the bottom-right corner",
         {850, 700, 996, 796},
         770,
         {{{850, 700, 996, 796}, true}},
         {730, 746, 850, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT rc = PlaceSubmenu(c.parent, c.itemTop, size, c.open, work);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
    }
}

namespace {

// Two screens side by side, each with a panel along its bottom: a window
// has the work area of the screen that holds its top-left corner.
struct TwoScreens : CHeadlessBackend {
    static constexpr RECT kLeft{0, 0, 1280, 1000}, kRight{1280, 0, 2560, 1000};
    RECT GetWorkArea(HWND near) const override {
        RECT rc{};
        return near && GetWindowRect(near, rc) && rc.left >= kRight.left ? kRight : kLeft;
    }
};

} // namespace

// A top menu opens on the screen that holds its anchor (a notification area
// on the second screen keeps its menu there), and lies whole in that
// screen's work area: one without alignment at that screen's right edge ends
// 4 pixels inside it.
TEST(TopMenus, OpenOnTheScreenThatHoldsTheAnchor) {
    TwoScreens backend;
    SetBackend(&backend);
    struct Row {
        const char* what;
        POINT anchor;
        int alignment;
        RECT screen;
        LONG right; // where its right edge goes
    };
    const Row rows[] = {
        {"a tray on the second screen",
         {2548, 990},
         MENU_ALIGN_RIGHT | MENU_ALIGN_BOTTOM,
         TwoScreens::kRight,
         2548},
        {"at the second screen's right edge",
         {2550, 300},
         MENU_ALIGN_LEFT | MENU_ALIGN_TOP,
         TwoScreens::kRight,
         TwoScreens::kRight.right - 4},
        {"at the first screen's right edge",
         {1270, 300},
         MENU_ALIGN_LEFT | MENU_ALIGN_TOP,
         TwoScreens::kLeft,
         TwoScreens::kLeft.right - 4},
    };
    std::vector<std::string> chosen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* menu = new RecordingMenu(chosen);
        ASSERT_TRUE(menu->Popup("xml", kNestedLayout, row.alignment, row.anchor));
        RECT rc{};
        ASSERT_TRUE(GetWindowRect(menu->GetHWND(), rc));
        EXPECT_GE(rc.left, row.screen.left);
        EXPECT_GE(rc.top, row.screen.top);
        EXPECT_LE(rc.right, row.screen.right);
        EXPECT_LE(rc.bottom, row.screen.bottom);
        // At the anchor or slid in from it: it opened there, not slid over
        // from elsewhere.
        EXPECT_EQ(rc.right, row.right) << rc.left << ".." << rc.right;
        EXPECT_TRUE(rc.top == row.anchor.y || rc.bottom == row.anchor.y) << rc.top << ".." << rc.bottom;
        DestroyWindow(menu->GetHWND());
        backend.ProcessPending();
    }
    EXPECT_TRUE(g_menuObserver.Empty());
    SetBackend(nullptr);
}
