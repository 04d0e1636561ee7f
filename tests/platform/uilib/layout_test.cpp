#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"

#include "tests/platform/uilib/geometry_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

// One line layout case written for the vertical layout; the horizontal layout
// must give the same pixels with x and y exchanged.
struct LineChild {
    const char* attrs; // as for a child of the vertical layout
    RECT want;         // its place in the vertical layout
};
struct LineCase {
    const char* what;
    const char* layoutAttrs;
    LONG cx, cy; // the window, vertical
    std::vector<LineChild> children;
};

RECT Transposed(const RECT& r) {
    return {r.top, r.left, r.bottom, r.right};
}

// Exchanges the axes in an attribute list: width and height (and their limits)
// trade places, and rectangles "l,t,r,b" become "t,l,b,r".
std::string TransposedAttrs(std::string_view attrs) {
    static const std::pair<std::string_view, std::string_view> kSwaps[] = {
        {"minwidth", "minheight"}, {"maxwidth", "maxheight"}, {"width", "height"}};
    std::string out;
    size_t at = 0;
    while (at < attrs.size()) {
        const size_t eq = attrs.find("=\"", at);
        if (eq == std::string_view::npos) break;
        const size_t close = attrs.find('"', eq + 2);
        std::string_view name = attrs.substr(at, eq - at);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        std::string value(attrs.substr(eq + 2, close - eq - 2));
        std::string_view newName = name;
        for (const auto& [a, b] : kSwaps) {
            if (name == a) newName = b;
            if (name == b) newName = a;
        }
        if (name == "padding" || name == "inset" || name == "pos") {
            int l = 0, t = 0, r = 0, b = 0;
            EXPECT_EQ(std::sscanf(value.c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4) << value;
            value = std::to_string(t) + "," + std::to_string(l) + "," + std::to_string(b) + "," +
                    std::to_string(r);
        }
        out += " " + std::string(newName) + "=\"" + value + "\"";
        at = close + 1;
    }
    return out;
}

std::string LineXml(const LineCase& c, bool vertical) {
    const char* tag = vertical ? "VerticalLayout" : "HorizontalLayout";
    std::string xml = std::string("<Window><") + tag + " name=\"line\"" +
                      (vertical ? " " + std::string(c.layoutAttrs) : TransposedAttrs(c.layoutAttrs)) + ">";
    for (size_t i = 0; i < c.children.size(); ++i) {
        const std::string attrs =
            vertical ? " " + std::string(c.children[i].attrs) : TransposedAttrs(c.children[i].attrs);
        xml += "<Control name=\"c" + std::to_string(i) + "\"" + attrs + "/>";
    }
    return xml + "</" + tag + "></Window>";
}

} // namespace

TEST(Layout, HorizontalLayoutMirrorsTheVerticalOne) {
    const LineCase cases[] = {
        {"fixed and stretching children between padding and inset",
         R"(inset="10,5,10,5" childpadding="4")",
         200,
         300,
         {{R"(height="20")", {10, 5, 190, 25}},
          {"", {10, 29, 190, 141}},
          {R"(height="30" width="50" padding="3,2,0,1")", {13, 147, 63, 177}},
          {"", {10, 182, 190, 295}}}},
        {"the spare room is shared with the remainder going to the last",
         "",
         40,
         100,
         {{"", {0, 0, 40, 33}}, {"", {0, 33, 40, 66}}, {"", {0, 66, 40, 100}}}},
        {"minimum and maximum sizes bind the stretching share",
         R"(childpadding="2")",
         50,
         200,
         {{R"(maxheight="10")", {0, 0, 50, 10}},
          {R"(minheight="120")", {0, 12, 50, 165}},
          {"", {0, 167, 50, 200}}}},
        {"a fixed size outside its limits is clamped, along and across",
         "",
         100,
         100,
         {{R"(height="5" minheight="12")", {0, 0, 100, 12}},
          {R"(height="50" maxheight="20" width="300" maxwidth="70")", {0, 12, 70, 32}},
          {R"(minwidth="150")", {0, 32, 150, 92}},
          {R"(width="10" minwidth="30" height="8")", {0, 92, 30, 100}}}},
        {"hidden and floating children take no room in the line",
         R"(inset="2,3,4,5")",
         100,
         80,
         {{R"(height="10")", {2, 3, 96, 13}},
          {R"(height="40" visible="false")", {0, 0, 0, 0}},
          {R"(float="true" pos="20,30,50,45")", {20, 30, 50, 45}},
          {"", {2, 13, 96, 75}}}},
        {"children that do not fit run past the end",
         R"(childpadding="5")",
         30,
         50,
         {{R"(height="30")", {0, 0, 30, 30}}, {"", {0, 35, 30, 35}}, {R"(height="30")", {0, 40, 30, 70}}}},
    };
    for (const LineCase& c : cases) {
        for (bool vertical : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (vertical ? " (vertical)" : " (horizontal)"));
            const std::string xml = LineXml(c, vertical);
            Laid l(xml.c_str(), vertical ? c.cx : c.cy, vertical ? c.cy : c.cx);
            for (size_t i = 0; i < c.children.size(); ++i) {
                const std::string name = "c" + std::to_string(i);
                if (!l.pm.FindControl(name.c_str())->IsVisible()) continue;
                const RECT want = vertical ? c.children[i].want : Transposed(c.children[i].want);
                EXPECT_EQ(l.Pos(name.c_str()), want) << name;
            }
        }
    }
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
