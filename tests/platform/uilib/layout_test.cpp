#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"

#include "tests/platform/uilib/geometry_print.h"

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

// Builds a layout from XML text into a manager that has no window, lays it
// out at the given client size.
struct Laid {
    CPaintManagerUI pm;
    explicit Laid(const char* xml, LONG cx, LONG cy) {
        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml, {}, nullptr, &pm);
        EXPECT_NE(root, nullptr) << builder.GetLastError();
        pm.AttachDialog(root);
        Resize(cx, cy);
    }
    void Resize(LONG cx, LONG cy) {
        LRESULT r;
        pm.MessageHandler(WM_SIZE, 0, MAKELPARAM(cx, cy), r);
        pm.UpdateLayout();
    }
    RECT Pos(const char* name) {
        CControlUI* c = pm.FindControl(name);
        EXPECT_NE(c, nullptr) << name;
        return c ? c->GetPos() : RECT{};
    }
};

} // namespace

TEST(Layout, VerticalSharesTheRestAmongStretchingChildren) {
    Laid l(R"(<Window><VerticalLayout inset="10,5,10,5" childpadding="4">
        <Control name="a" height="20"/>
        <Control name="b"/>
        <Control name="c" height="30" width="50" padding="3,2,0,1"/>
        <Control name="d"/>
      </VerticalLayout></Window>)",
           200, 300);
    EXPECT_EQ(l.Pos("a"), (RECT{10, 5, 190, 25}));
    EXPECT_EQ(l.Pos("b"), (RECT{10, 29, 190, 141}));
    EXPECT_EQ(l.Pos("c"), (RECT{13, 147, 63, 177}));
    EXPECT_EQ(l.Pos("d"), (RECT{10, 182, 190, 295}));
}

TEST(Layout, HorizontalRightAlignedGroupWithCappedButtons) {
    Laid l(R"(<Window><VerticalLayout><HorizontalLayout height="24">
        <Control/>
        <HorizontalLayout name="group" width="126" childpadding="3">
          <Button name="b1" maxwidth="40" maxheight="25"/>
          <Button name="b2" maxwidth="40" maxheight="25"/>
          <Button name="b3" maxwidth="40" maxheight="25"/>
        </HorizontalLayout>
      </HorizontalLayout><Control/></VerticalLayout></Window>)",
           970, 660);
    EXPECT_EQ(l.Pos("group"), (RECT{844, 0, 970, 24}));
    EXPECT_EQ(l.Pos("b1"), (RECT{844, 0, 884, 24}));
    EXPECT_EQ(l.Pos("b2"), (RECT{887, 0, 927, 24}));
    EXPECT_EQ(l.Pos("b3"), (RECT{930, 0, 970, 24}));
    l.Resize(500, 300); // the group follows the right edge
    EXPECT_EQ(l.Pos("b3"), (RECT{460, 0, 500, 24}));
}

TEST(Layout, FloatingControlsSitAtTheirPositionInTheParent) {
    Laid l(R"(<Window><VerticalLayout><Control height="30"/>
        <Container name="body" inset="7,7,7,7">
          <Label name="text1" float="true" pos="9,20,213,40"/>
          <Button name="ok" float="true" pos="200,100,269,124"/>
        </Container></VerticalLayout></Window>)",
           300, 170);
    EXPECT_EQ(l.Pos("body"), (RECT{0, 30, 300, 170}));
    EXPECT_EQ(l.Pos("text1"), (RECT{9, 50, 213, 70}));
    EXPECT_EQ(l.Pos("ok"), (RECT{200, 130, 269, 154}));
}

TEST(Layout, MinimumAndMaximumSizesBindStretching) {
    Laid l(R"(<Window><HorizontalLayout>
        <Control name="a" maxwidth="30"/>
        <Control name="b" minwidth="150"/>
        <Control name="c"/>
      </HorizontalLayout></Window>)",
           300, 50);
    EXPECT_EQ(l.Pos("a"), (RECT{0, 0, 30, 50}));
    EXPECT_EQ(RectWidth(l.Pos("b")) + RectWidth(l.Pos("c")), 270);
    EXPECT_GE(RectWidth(l.Pos("b")), 150);
}

TEST(Layout, VerticalScrollBarAppearsWhenChildrenOverflow) {
    Laid l(R"(<Window><VerticalLayout name="list" vscrollbar="true" childpadding="10">
        <Control name="c0" height="30"/><Control name="c1" height="30"/><Control name="c2" height="30"/>
        <Control name="c3" height="30"/><Control name="c4" height="30"/>
      </VerticalLayout></Window>)",
           100, 100);
    auto* list = static_cast<CContainerUI*>(l.pm.FindControl("list"));
    EXPECT_EQ(list->GetScrollRange(), 5 * 30 + 4 * 10 - 100);
    EXPECT_EQ(l.Pos("c0"), (RECT{0, 0, 100 - CContainerUI::kScrollBarWidth, 30}));
    list->SetScrollPos(40);
    l.pm.UpdateLayout();
    EXPECT_EQ(l.Pos("c1").top, 40 - 40);
    list->SetScrollPos(1000); // clamped to the range
    EXPECT_EQ(list->GetScrollPos(), list->GetScrollRange());
    l.Resize(100, 400); // everything fits: no bar, full width
    EXPECT_EQ(list->GetScrollRange(), 0);
    EXPECT_EQ(l.Pos("c0"), (RECT{0, 0, 100, 30}));
}

TEST(Layout, TabLayoutShowsOnlyTheSelectedPage) {
    Laid l(R"(<Window><TabLayout name="tabs" selectedid="1" inset="1,0,1,0">
        <Control name="p0"/><Control name="p1"/><Control name="p2"/>
      </TabLayout></Window>)",
           100, 80);
    auto* tabs = static_cast<CTabLayoutUI*>(l.pm.FindControl("tabs"));
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_FALSE(l.pm.FindControl("p0")->IsVisible());
    EXPECT_TRUE(l.pm.FindControl("p1")->IsVisible());
    EXPECT_EQ(l.Pos("p1"), (RECT{1, 0, 99, 80}));
    // A page added by code goes at the end, hidden; selecting it shows it alone.
    auto* p3 = new CControlUI;
    p3->SetName("p3");
    tabs->Add(p3);
    EXPECT_FALSE(p3->IsVisible());
    EXPECT_TRUE(tabs->SelectItem(3));
    l.pm.UpdateLayout();
    EXPECT_TRUE(p3->IsVisible());
    EXPECT_FALSE(l.pm.FindControl("p1")->IsVisible());
    EXPECT_FALSE(tabs->SelectItem(7));
    EXPECT_EQ(tabs->GetCurSel(), 3);
}

TEST(Builder, WindowAttributesFontsAndDefaultsReachTheManager) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        R"(<?xml version="1.0" encoding="utf-8"?>
        <Window size="970,660" mininfo="970,660" caption="0,0,0,90" roundcorner="5,5" trayiconid="101" traytiptext="棋舟" sizebox="4,4,6,6" bktrans="true">
          <Font name="宋体" size="13" default="true"/>
          <Font name="宋体" size="12" bold="true"/>
          <Default name="List" value="inset=&quot;2,2,2,2&quot; itemtextpadding=&quot;30,0,0,0&quot; bkimage=&quot;file='menu_bk.png' corner='30,8,8,8' hole='false'&quot;"/>
          <List name="menu"><ListContainerElement name="item" text="退出"/></List>
        </Window>)",
        {}, nullptr, &pm);
    ASSERT_NE(root, nullptr) << builder.GetLastError();
    pm.AttachDialog(root);
    EXPECT_EQ(pm.GetInitSize(), (SIZE{970, 660}));
    EXPECT_EQ(pm.GetMinInfo(), (SIZE{970, 660}));
    EXPECT_EQ(pm.GetCaptionRect(), (RECT{0, 0, 0, 90}));
    EXPECT_EQ(pm.GetRoundCorner(), (SIZE{5, 5}));
    EXPECT_EQ(pm.GetSizeBox(), (RECT{4, 4, 6, 6}));
    EXPECT_EQ(pm.GetTrayIconId(), 101);
    EXPECT_EQ(pm.GetTrayTipText(), "棋舟");
    EXPECT_TRUE(pm.IsBackgroundTransparent());
    EXPECT_EQ(pm.GetFontCount(), 2);
    EXPECT_EQ(pm.GetDefaultFont().size, 13);
    EXPECT_TRUE(pm.GetFont(1).bold);
    auto* list = static_cast<CListUI*>(pm.FindControl("menu"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetInset(), (RECT{2, 2, 2, 2}));
    EXPECT_EQ(list->GetListInfo()->rcTextPadding, (RECT{30, 0, 0, 0}));
    EXPECT_EQ(list->GetBkImage(), "file='menu_bk.png' corner='30,8,8,8' hole='false'");
    EXPECT_EQ(pm.FindControl("item")->GetText(), "退出");
}

TEST(Builder, CustomTagsGoThroughTheCallbackAndUnknownTagsAreSkipped) {
    struct Callback : IDialogBuilderCallback {
        std::vector<std::string> asked;
        CControlUI* CreateControl(std::string_view tag) override {
            asked.emplace_back(tag);
            return tag == "MyGameWnd" ? new CContainerUI : nullptr;
        }
    } cb;
    CPaintManagerUI pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(R"(<Window><TabLayout name="tabswitch">
        <MyGameWnd name="mygame"><Button name="inside"/></MyGameWnd>
        <Gadget name="nothing"/>
      </TabLayout></Window>)",
                                      {}, &cb, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    EXPECT_EQ(cb.asked, (std::vector<std::string>{"MyGameWnd", "Gadget"}));
    EXPECT_NE(pm.FindControl("mygame"), nullptr);
    EXPECT_NE(pm.FindControl("inside"), nullptr);
    EXPECT_EQ(pm.FindControl("nothing"), nullptr);
}

TEST(Builder, BrokenOrMissingLayoutsGiveNoTree) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    const char* broken[] = {"<Window><VerticalLayout></Window>",
                            "<Window size=\"1,1\"/>",
                            "<Window><Font/></Window>",
                            "<",
                            "<Gadget/>",
                            "<Window><Label text=\"\xE6\xB8"}; // ends inside a character
    for (const char* xml : broken) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(builder.Create(xml, {}, nullptr, &pm), nullptr);
        EXPECT_FALSE(builder.GetLastError().empty());
    }
    EXPECT_EQ(builder.Create("NoSuchLayout.xml", {}, nullptr, &pm), nullptr);
}

TEST(Builder, LayoutsBuiltIntoAnExistingWindowLeaveItsAttributesAlone) {
    CPaintManagerUI pm;
    CDialogBuilder builder;
    pm.AttachDialog(
        builder.Create(R"(<Window size="970,660" caption="0,0,0,90"><VerticalLayout name="page"/></Window>)",
                       {}, nullptr, &pm));
    CControlUI* sub = builder.Create(
        R"(<Window size="708,471" caption="0,0,0,5"><Button name="addgamebtn"/></Window>)", {}, nullptr, &pm);
    ASSERT_NE(sub, nullptr);
    static_cast<CContainerUI*>(pm.FindControl("page"))->Add(sub);
    EXPECT_EQ(pm.GetInitSize(), (SIZE{970, 660}));
    EXPECT_EQ(pm.GetCaptionRect(), (RECT{0, 0, 0, 90}));
    EXPECT_NE(pm.FindControl("addgamebtn"), nullptr);
}
