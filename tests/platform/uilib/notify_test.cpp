#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"
#include "uilib/ui_window.h"

#include "tests/platform/uilib/geometry_print.h"

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

struct Recorder : INotifyUI {
    std::string tag;
    std::vector<std::string>* log;
    Recorder(std::string t, std::vector<std::string>* l) : tag(std::move(t)), log(l) {}
    void Notify(TNotifyUI& msg) override {
        log->push_back(tag + ":" + msg.sType + ":" + (msg.pSender ? msg.pSender->GetName() : ""));
    }
};

struct Fixture {
    CPaintManagerUI pm;
    std::vector<std::string> log;
    Recorder listener{"L", &log};
    explicit Fixture(const char* xml, LONG cx = 300, LONG cy = 200) {
        CDialogBuilder builder;
        CControlUI* root = builder.Create(xml, {}, nullptr, &pm);
        EXPECT_NE(root, nullptr) << builder.GetLastError();
        pm.AttachDialog(root);
        pm.AddNotifier(&listener);
        LRESULT r;
        pm.MessageHandler(WM_SIZE, 0, MAKELPARAM(cx, cy), r);
        log.clear();
    }
    void Mouse(UINT msg, LONG x, LONG y) {
        LRESULT r;
        pm.MessageHandler(msg, 0, MAKELPARAM(x, y), r);
    }
    void Click(LONG x, LONG y) {
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y);
        Mouse(WM_LBUTTONUP, x, y);
    }
    void ClickAt(const char* name) {
        RECT rc = pm.FindControl(name)->GetPos();
        Click(rc.left + 1, rc.top + 1);
    }
};

const char* kButtons = R"(<Window><VerticalLayout>
    <Button name="ok" height="30"/>
    <Button name="off" height="30" enabled="false"/>
    <Label name="label" height="30"/>
  </VerticalLayout></Window>)";

} // namespace

TEST(Notify, DelegatesComeFirstAndOneThatHandlesEndsTheDispatch) {
    Fixture f(kButtons);
    Recorder second{"M", &f.log};
    f.pm.AddNotifier(&second);
    CControlUI* ok = f.pm.FindControl("ok");
    bool handle = false;
    ok->OnNotify += MakeDelegate([&](TNotifyUI* msg) {
        f.log.push_back("D1:" + msg->sType);
        return false;
    });
    ok->OnNotify += MakeDelegate([&](TNotifyUI* msg) {
        f.log.push_back("D2:" + msg->sType);
        return handle;
    });
    f.ClickAt("ok");
    EXPECT_EQ(f.log, (std::vector<std::string>{"D1:click", "D2:click", "L:click:ok", "M:click:ok"}));
    f.log.clear();
    handle = true;
    f.ClickAt("ok");
    EXPECT_EQ(f.log, (std::vector<std::string>{"D1:click", "D2:click"}));
}

TEST(Notify, MemberFunctionDelegates) {
    struct Page {
        int clicks = 0, others = 0;
        bool OnClick(void* p) {
            clicks += static_cast<TNotifyUI*>(p)->sType == "click";
            return true;
        }
        bool OnOther(TNotifyUI*) {
            ++others;
            return false;
        }
    } page;
    Fixture f(kButtons);
    CControlUI* ok = f.pm.FindControl("ok");
    ok->OnNotify += MakeDelegate(&page, &Page::OnOther);
    ok->OnNotify += MakeDelegate(&page, &Page::OnClick);
    f.ClickAt("ok");
    EXPECT_EQ(page.clicks, 1);
    EXPECT_EQ(page.others, 1);
    EXPECT_TRUE(f.log.empty());
    ok->OnNotify -= MakeDelegate(&page, &Page::OnClick); // only that binding goes
    f.ClickAt("ok");
    EXPECT_EQ(page.clicks, 1);
    EXPECT_EQ(page.others, 2);
    EXPECT_EQ(f.log, (std::vector<std::string>{"L:click:ok"}));
}

TEST(Notify, ClickNeedsPressAndReleaseOnAnEnabledButton) {
    Fixture f(kButtons);
    f.ClickAt("off");
    f.ClickAt("label");
    EXPECT_TRUE(f.log.empty());
    RECT ok = f.pm.FindControl("ok")->GetPos();
    f.Mouse(WM_LBUTTONDOWN, ok.left + 2, ok.top + 2);
    EXPECT_TRUE(static_cast<CButtonUI*>(f.pm.FindControl("ok"))->IsPushed());
    f.Mouse(WM_MOUSEMOVE, ok.left + 2, ok.bottom + 40);
    f.Mouse(WM_LBUTTONUP, ok.left + 2, ok.bottom + 40); // released elsewhere: no click
    EXPECT_TRUE(f.log.empty());
    f.ClickAt("ok");
    EXPECT_EQ(f.log, (std::vector<std::string>{"L:click:ok"}));
}

TEST(Notify, AClickHandlerMayRemoveItsOwnButton) {
    Fixture f(
        R"(<Window><VerticalLayout name="col"><Button name="gamebtn" height="30"/><Control/></VerticalLayout></Window>)");
    auto* col = static_cast<CContainerUI*>(f.pm.FindControl("col"));
    CControlUI* btn = f.pm.FindControl("gamebtn");
    btn->OnNotify += MakeDelegate([&](TNotifyUI* msg) {
        col->Remove(msg->pSender);
        return true;
    });
    f.ClickAt("gamebtn");
    EXPECT_EQ(col->GetCount(), 1);
    EXPECT_EQ(f.pm.FindControl("gamebtn"), nullptr);
    f.Mouse(WM_MOUSEMOVE, 5, 5); // hover and press state no longer point at it
    f.Mouse(WM_LBUTTONUP, 5, 5);
}

TEST(Notify, OptionGroupsSelectOneAndSwitchTheBoundTab) {
    Fixture f(R"(<Window><VerticalLayout>
        <HorizontalLayout height="70">
          <Option name="mygame" width="70" group="quickbar" selected="true" bindtablayoutname="tabswitch" bindtabindex="0"/>
          <Option name="hotgame" width="70" group="quickbar" bindtablayoutname="tabswitch" bindtabindex="1"/>
          <CheckBox name="autorun" width="70"/>
        </HorizontalLayout>
        <TabLayout name="tabswitch"><Control name="page0"/><Control name="page1"/></TabLayout>
      </VerticalLayout></Window>)");
    auto* mygame = static_cast<COptionUI*>(f.pm.FindControl("mygame"));
    auto* hotgame = static_cast<COptionUI*>(f.pm.FindControl("hotgame"));
    auto* tabs = static_cast<CTabLayoutUI*>(f.pm.FindControl("tabswitch"));
    EXPECT_TRUE(mygame->IsSelected());
    f.ClickAt("hotgame");
    EXPECT_FALSE(mygame->IsSelected());
    EXPECT_TRUE(hotgame->IsSelected());
    EXPECT_EQ(tabs->GetCurSel(), 1);
    // Only the newly selected option reports the change; the page switch is a
    // notification of the tab layout.
    EXPECT_EQ(f.log, (std::vector<std::string>{"L:tabselect:tabswitch", "L:selectchanged:hotgame",
                                               "L:click:hotgame"}));
    f.log.clear();
    f.ClickAt("hotgame"); // clicking a selected group member keeps it selected
    EXPECT_TRUE(hotgame->IsSelected());
    EXPECT_EQ(f.log, (std::vector<std::string>{"L:click:hotgame"}));
    auto* check = static_cast<CCheckBoxUI*>(f.pm.FindControl("autorun"));
    f.ClickAt("autorun");
    EXPECT_TRUE(check->GetCheck());
    f.ClickAt("autorun");
    EXPECT_FALSE(check->GetCheck());
}

TEST(Notify, RightClickRaisesMenuOnlyWhereAsked) {
    Fixture f(R"(<Window><VerticalLayout>
        <Option name="gamebtn" height="30" menu="true" group="gamebtn"/>
        <Option name="plain" height="30"/>
      </VerticalLayout></Window>)");
    for (const char* name : {"gamebtn", "plain"}) {
        RECT rc = f.pm.FindControl(name)->GetPos();
        f.Mouse(WM_RBUTTONDOWN, rc.left + 1, rc.top + 1);
        f.Mouse(WM_RBUTTONUP, rc.left + 1, rc.top + 1);
    }
    EXPECT_EQ(f.log, (std::vector<std::string>{"L:menu:gamebtn"}));
}

TEST(Notify, ListItemsReportClicksAndSelection) {
    Fixture f(R"(<Window><List name="menu">
        <ListContainerElement name="startgame" height="25"/>
        <ListContainerElement name="opendir" height="25"/>
        <ListContainerElement name="deletegame" height="25" enabled="false"/>
      </List></Window>)");
    auto* list = static_cast<CListUI*>(f.pm.FindControl("menu"));
    f.ClickAt("opendir");
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"L:itemclick:opendir", "L:itemselect:menu"}));
    f.log.clear();
    f.ClickAt("deletegame");
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(list->GetCurSel(), 1);
    auto* el = static_cast<CListContainerElementUI*>(f.pm.FindControl("startgame"));
    EXPECT_EQ(el->GetIndex(), 0);
    EXPECT_EQ(static_cast<void*>(el->GetOwner()), list->GetInterface("IListOwner"));
}

TEST(Notify, TheMouseLightsUpEnabledButtonsAndListItemsWhileOverThem) {
    Fixture f(R"(<Window><VerticalLayout>
        <Button name="ok" height="30"/>
        <Button name="off" height="30" enabled="false"/>
        <Option name="opt" height="30"/>
        <List name="menu" height="75">
          <ListContainerElement name="item" height="25"/>
          <ListContainerElement name="itemoff" height="25" enabled="false"/>
        </List>
        <Control name="away" height="30"/>
      </VerticalLayout></Window>)");
    struct Case {
        const char* name;
        bool lights;
    };
    const Case cases[] = {{"ok", true}, {"off", false}, {"opt", true}, {"item", true}, {"itemoff", false}};
    auto hot = [&](const char* name) {
        CControlUI* c = f.pm.FindControl(name);
        if (auto* el = dynamic_cast<CListContainerElementUI*>(c)) return el->IsHot();
        return static_cast<CButtonUI*>(c)->IsHot();
    };
    const RECT away = f.pm.FindControl("away")->GetPos();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT rc = f.pm.FindControl(c.name)->GetPos();
        f.Mouse(WM_MOUSEMOVE, rc.left + 2, rc.top + 2);
        EXPECT_EQ(hot(c.name), c.lights);
        f.Mouse(WM_MOUSEMOVE, away.left + 2, away.top + 2);
        EXPECT_FALSE(hot(c.name));
    }
}

TEST(HitTest, CaptionBandDragsExceptOverTheGivenControlClasses) {
    Fixture f(R"(<Window caption="0,0,0,90"><VerticalLayout>
        <HorizontalLayout height="24"><Label name="title" width="100"/><Control/><Button name="closebtn" width="40"/></HorizontalLayout>
        <HorizontalLayout height="76"><Option name="mygame" width="70"/><Control/></HorizontalLayout>
        <Control/>
      </VerticalLayout></Window>)",
              970, 660);
    struct Case {
        POINT pt;
        LRESULT mainWindow; // buttons and options are client area
        LRESULT dialog;     // only buttons are
    };
    const Case cases[] = {
        {{10, 10}, HTCAPTION, HTCAPTION},  // the title label
        {{500, 10}, HTCAPTION, HTCAPTION}, // empty band
        {{950, 10}, HTCLIENT, HTCLIENT},   // close button
        {{30, 50}, HTCLIENT, HTCAPTION},   // navigation option
        {{500, 89}, HTCAPTION, HTCAPTION}, // last row of the band
        {{500, 90}, HTCLIENT, HTCLIENT},   // below the band
        {{-5, 10}, HTCLIENT, HTCLIENT},    // outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt.x << "," << c.pt.y);
        EXPECT_EQ(CaptionHitTest(f.pm, c.pt, {"ButtonUI", "OptionUI"}), c.mainWindow);
        EXPECT_EQ(CaptionHitTest(f.pm, c.pt, {"ButtonUI"}), c.dialog);
    }
    f.pm.SetCaptionRect({100, 0, 100, 30}); // margins cut the band at both sides
    EXPECT_EQ(CaptionHitTest(f.pm, {50, 10}, {"ButtonUI"}), HTCLIENT);
    EXPECT_EQ(CaptionHitTest(f.pm, {200, 10}, {"ButtonUI"}), HTCAPTION);
    EXPECT_EQ(CaptionHitTest(f.pm, {880, 10}, {"ButtonUI"}), HTCLIENT);
}
