#include "launcher/skin/skin_archive.h"
#include "launcher/ui/main_frame.h"
#include "tests/platform/uilib/geometry_print.h"
#include "tests/support/contrast.h"
#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"
#include "uilib/ui_window.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <set>

using namespace UiLib;

namespace {

// The thirteen layouts that the per-layout tests loop over. A layout left out of this list is
// neither counted nor built nor scanned for images.
const char* kLayouts[] = {
    "MainFrame.xml", "MyGameListWnd.xml",        "IEWndUI.xml",    "AddGameManualUI.xml", "MyMessageBox.xml",
    "SystemSet.xml", "MiniInformationWndUI.xml", "PopIEWndUI.xml", "PopWndUI.xml",        "SystemtMenu.xml",
    "TrayMenu.xml",  "MyGameMenu.xml",           "AboutUI.xml"};

// Expected image paths: 39 flat names, 15 nav names, 14 under ie/ and 22 under sysset/, making 90
// names that get ".png", plus two files with their own extensions, for 92 in all.
std::vector<std::string> ImageMembers() {
    std::vector<std::string> names = {
        "add1",          "add2",        "btn_bj1",        "btn_bj2",   "btn_bj3",       "check1",
        "check2",        "close_1",     "close_2",        "dot",       "ie_advance_bk", "ie_back_bk",
        "ie_refresh_bk", "ie_stop_bk",  "least",          "menu_bk",   "menu_hot_bk",   "mianback",
        "mini_2",        "moregame1",   "moregame2",      "msgico",    "sercheditbk",   "serch_ie_bk",
        "serch_ie_hot",  "settabbtn1",  "site",           "start1",    "start2",        "start3",
        "sysico",        "sysico32",    "syssetbk",       "syssetico", "sys_dlg_close", "sys_dlg_max",
        "sys_dlg_menu",  "sys_dlg_min", "sys_dlg_restore"};
    // The outer index runs over the five buttons and the inner one over three states, giving
    // nav1_1, nav1_2, nav1_3, nav2_1 … nav5_3.
    for (int i = 1; i <= 5; ++i)
        for (int s = 1; s <= 3; ++s)
            names.push_back("nav" + std::to_string(i) + "_" + std::to_string(s));
    for (const char* n :
         {"ie_back_enable", "ie_back_hot", "ie_back_normal", "ie_back_push", "ie_goforward_enable",
          "ie_goforward_hot", "ie_goforward_normal", "ie_goforward_push", "ie_refresh_hot",
          "ie_refresh_normal", "ie_refresh_push", "ie_stop_hot", "ie_stop_normal", "ie_stop_push"})
        names.push_back(std::string("ie/") + n);
    for (const char* n :
         {"btn_hot", "btn_nor", "btn_push", "checked", "close_hot", "close_nor", "close_push",  "msg0",
          "msg1",    "msg2",    "msgbk",    "msgbody", "msgbot",    "msgtop",    "RadioBtnNon", "RadioBtnSel",
          "sysbk",   "sysbody", "sysbot",   "systab",  "systop",    "unchecked"})
        names.push_back(std::string("sysset/") + n);
    // Only the names gathered so far get the suffix, so the bmp and gif pushed afterwards keep
    // their extensions.
    for (auto& n : names)
        n += ".png";
    names.push_back("scrollbar.bmp");
    names.push_back("1.gif");
    return names;
}

// Stands in for the launcher's own controls so that every layout builds.
struct TestCallback : IDialogBuilderCallback {
    // Any other tag returns nullptr and is left to the builder. The menu tags are matched without
    // regard to case and become list types, which is why MenusListTheirItems can cast the root to
    // CListUI.
    CControlUI* CreateControl(std::string_view tag) override {
        if (tag == "MyGameWnd" || tag == "IEWndUI") return new CContainerUI;
        if (EqualsNoCase(tag, "Menu")) return new CListUI;
        if (EqualsNoCase(tag, "MenuElement")) return new CListContainerElementUI;
        return nullptr;
    }
};

// The archive is loaded once for the whole suite, so every test reads the same shared resource
// zip.
struct SkinTest : testing::Test {
    static void SetUpTestSuite() {
        auto skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    }
    static void TearDownTestSuite() { CPaintManagerUI::ClearResourceZip(); }
};

// Builds one layout into its own paint manager. It uses the member callback cb unless the caller
// passes another one.
struct Built {
    CPaintManagerUI pm;
    TestCallback cb;
    CControlUI* root = nullptr;
    explicit Built(const char* layout, IDialogBuilderCallback* callback = nullptr) {
        CDialogBuilder builder;
        root = builder.Create(layout, {}, callback ? callback : &cb, &pm);
        // A failed build is recorded without aborting and leaves root null. Later Pos calls then
        // report each missing control instead of crashing.
        EXPECT_NE(root, nullptr) << layout << ": " << builder.GetLastError();
        if (!root) return;
        pm.AttachDialog(root);
        SIZE sz = pm.GetInitSize();
        LRESULT r;
        // Lays out the tree at the layout's initial size. If a width or height is not positive,
        // 200 or 100 is used instead so the controls still get positions. MAKELPARAM puts the
        // width in the low word and the height in the high word.
        pm.MessageHandler(WM_SIZE, 0, MAKELPARAM(sz.cx > 0 ? sz.cx : 200, sz.cy > 0 ? sz.cy : 100), r);
    }
    // A missing control fails the check with its name and yields an empty RECT, so the caller's
    // comparison fails too.
    RECT Pos(const char* name) {
        CControlUI* c = pm.FindControl(name);
        EXPECT_NE(c, nullptr) << name;
        return c ? c->GetPos() : RECT{};
    }
};

// Gathers the file part of every attribute whose name contains "image", across the element and all
// its descendants.
void CollectImages(const tinyxml2::XMLElement* el, std::set<std::string>& out) {
    for (const tinyxml2::XMLAttribute* a = el->FirstAttribute(); a; a = a->Next()) {
        std::string name = a->Name();
        if (name.find("image") != std::string::npos) out.insert(ParseImageString(a->Value()).file);
        if (name == "value") { // a Default's attribute list
            std::string v = a->Value();
            // Only the first bkimage="…" inside a value string is taken, and no other image key is
            // read from it. For example, with v = x bkimage="a.png", at is 2, the text starts at
            // 11 (9 is the length of bkimage=") and end is 16, so the substring length 16-2-9 = 5
            // gives a.png.
            auto at = v.find("bkimage=\"");
            if (at != std::string::npos) {
                auto end = v.find('"', at + 9);
                out.insert(ParseImageString(v.substr(at + 9, end - at - 9)).file);
            }
        }
    }
    for (const tinyxml2::XMLElement* c = el->FirstChildElement(); c; c = c->NextSiblingElement())
        CollectImages(c, out);
}

// Every coloured text drawn inside an element whose background is `strip`.
void CollectCaptionsOn(const tinyxml2::XMLElement* el, const std::string& strip, bool inside,
                       std::vector<std::pair<std::string, UiColor>>& out) {
    // The flag is passed by value, so it covers only the element whose bkimage is the strip and
    // that element's descendants, never their siblings. Elements without a name are reported by
    // tag name.
    if (const char* bk = el->Attribute("bkimage")) inside = inside || ParseImageString(bk).file == strip;
    if (inside)
        if (const char* colour = el->Attribute("textcolor"))
            out.emplace_back(el->Attribute("name") ? el->Attribute("name") : el->Name(), ParseColor(colour));
    for (const tinyxml2::XMLElement* c = el->FirstChildElement(); c; c = c->NextSiblingElement())
        CollectCaptionsOn(c, strip, inside, out);
}

} // namespace

// Any element in any layout that is drawn on the strip and sets textcolor is counted. The count
// below therefore also catches captions that are added or lost.
TEST_F(SkinTest, CaptionsReadOnTheMessageTitleStrip) {
    // The message box's and the news windows' title strip: every caption
    // drawn on it keeps a contrast of at least 4.5:1 with each of its pixels.
    const CResourceZip* zip = CPaintManagerUI::GetResourceZip();
    ASSERT_NE(zip, nullptr);
    const std::string strip = "sysset/msgtop.png";
    auto bytes = zip->Read(strip);
    ASSERT_TRUE(bytes);
    auto image = DecodeImage(bytes->data(), bytes->size());
    ASSERT_TRUE(image);
    int captions = 0;
    for (const char* layout : kLayouts) {
        auto text = zip->Read(layout);
        ASSERT_TRUE(text) << layout;
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(reinterpret_cast<const char*>(text->data()), text->size()),
                  tinyxml2::XML_SUCCESS);
        std::vector<std::pair<std::string, UiColor>> found;
        CollectCaptionsOn(doc.RootElement(), strip, false, found);
        for (const auto& [name, colour] : found) {
            ++captions;
            // Starting high lets the first pixel's contrast replace the value. Because every pixel
            // of the strip is tried, one dark or light pixel below 4.5 is enough to fail a
            // caption.
            double worst = 100;
            for (UiColor pixel : image->pixels)
                worst = std::min(worst, testsupport::Contrast(colour, pixel));
            EXPECT_GE(worst, 4.5) << layout << ": " << name;
        }
    }
    // The message box, the news pop-up and the daily news window.
    EXPECT_EQ(captions, 3);
}

TEST_F(SkinTest, ArchiveHoldsTheLayoutsTheImagesAndTwoFolders) {
    const CResourceZip* zip = CPaintManagerUI::GetResourceZip();
    ASSERT_NE(zip, nullptr);
    auto members = zip->Members();
    // 107 members means 13 layouts, 92 images and the two folder entries checked next.
    EXPECT_EQ(members.size(), 107u);
    EXPECT_TRUE(zip->Contains("ie/"));
    EXPECT_TRUE(zip->Contains("sysset/"));
    for (const char* layout : kLayouts)
        EXPECT_TRUE(zip->Contains(layout)) << layout;
    for (const auto& image : ImageMembers()) {
        auto bytes = zip->Read(image);
        ASSERT_TRUE(bytes) << image;
        // Each image must decode as well as exist.
        EXPECT_TRUE(DecodeImage(bytes->data(), bytes->size())) << image;
    }
}

TEST_F(SkinTest, EveryLayoutBuildsAndNamesOnlyImagesOfTheArchive) {
    // Two names appear in the layouts without a member: those areas stay bare.
    const std::set<std::string> absent = {"topbk.png", "toolbar_pushed.png"};
    for (const char* layout : kLayouts) {
        SCOPED_TRACE(layout);
        // The layout is built before its text is parsed, so a build failure is recorded while the
        // image scan still runs.
        Built b(layout);
        auto bytes = CPaintManagerUI::ReadResource(layout);
        ASSERT_TRUE(bytes);
        std::string text(bytes->begin(), bytes->end());
        EXPECT_TRUE(text.starts_with("<?xml")) << "layouts carry a declaration";
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS);
        std::set<std::string> images;
        CollectImages(doc.RootElement(), images);
        // Names the layouts use are looked up through the built paint manager, except the two
        // known absentees.
        for (const auto& image : images)
            if (!absent.count(image)) {
                EXPECT_NE(b.pm.GetImage(image), nullptr) << image;
            }
    }
}

TEST_F(SkinTest, WindowSizesCaptionsAndCorners) {
    struct Case {
        const char* layout;
        SIZE size;
        RECT caption;
        SIZE corner;
    };
    // Each initial size is also the size Built sends with WM_SIZE, so the positions in later tests
    // are measured in that frame. The last two cases expect no caption rect and no rounded corner.
    const Case cases[] = {
        {"MainFrame.xml", {970, 660}, {0, 0, 0, 90}, {5, 5}},
        {"AddGameManualUI.xml", {345, 211}, {0, 0, 0, 30}, {0, 0}},
        {"MyMessageBox.xml", {300, 170}, {0, 0, 0, 30}, {5, 5}},
        {"SystemSet.xml", {460, 350}, {0, 0, 0, 30}, {5, 5}},
        {"MiniInformationWndUI.xml", {700, 450}, {0, 0, 0, 24}, {5, 5}},
        {"PopIEWndUI.xml", {300, 170}, {0, 0, 0, 30}, {5, 5}},
        {"PopWndUI.xml", {300, 170}, {0, 0, 0, 24}, {5, 5}},
        {"MyGameListWnd.xml", {708, 471}, {}, {}},
        {"IEWndUI.xml", {769, 505}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        Built b(c.layout);
        EXPECT_EQ(b.pm.GetInitSize(), c.size);
        EXPECT_EQ(b.pm.GetCaptionRect(), c.caption);
        EXPECT_EQ(b.pm.GetRoundCorner(), c.corner);
    }
    // Minimum size, tray settings and size box are checked only for the main frame, and
    // transparency only for the tray menu.
    Built main("MainFrame.xml");
    EXPECT_EQ(main.pm.GetMinInfo(), (SIZE{970, 660}));
    EXPECT_EQ(main.pm.GetTrayIconId(), 101);
    EXPECT_EQ(main.pm.GetTrayTipText(), "棋舟");
    EXPECT_EQ(main.pm.GetSizeBox(), (RECT{4, 4, 6, 6}));
    Built menu("TrayMenu.xml");
    EXPECT_TRUE(menu.pm.IsBackgroundTransparent());
}

TEST_F(SkinTest, MainFrameToolbarNavigationAndPages) {
    Built b("MainFrame.xml");
    // Caption buttons: a 126-pixel group at the right of the 24-pixel bar.
    RECT menu = b.Pos("menubtn"), min = b.Pos("minbtn"), close = b.Pos("closebtn");
    // The close button ends 4 pixels inside the 970-wide window, so the group starts at 970-4-126
    // = 840.
    EXPECT_EQ(close.right, 970 - 4);
    EXPECT_EQ(close.right - menu.left, 126);
    for (RECT rc : {menu, min, close}) {
        EXPECT_EQ(rc.top, 0);
        EXPECT_LE(RectWidth(rc), 40);
        EXPECT_LE(RectHeight(rc), 25);
    }
    EXPECT_LT(menu.right, min.left);
    EXPECT_LT(min.right, close.left);
    // Navigation: five 70 x 70 options in the band under the bar, in order.
    const char* nav[] = {"hotgame", "offlinegame", "onlinegame", "webgame"};
    // The loop below checks four names; mygame, the first of the five options, seeds prev.
    RECT prev = b.pm.FindControl("mygame")->GetPos(); // the option comes first in the tree
    EXPECT_EQ(prev.top, 24);
    // The tab page is also named mygame. FindControl returns the option because it comes first in
    // the tree, and checking the class confirms that.
    EXPECT_EQ(b.pm.FindControl("mygame")->GetClass(), "OptionUI");
    for (const char* name : nav) {
        RECT rc = b.Pos(name);
        EXPECT_EQ(RectWidth(rc), 70);
        EXPECT_EQ(RectHeight(rc), 70);
        EXPECT_EQ(rc.top, 24);
        // Greater than right-1 means each option starts at or after the previous one's right edge,
        // so touching edges pass.
        EXPECT_GT(rc.left, prev.right - 1);
        prev = rc;
    }
    EXPECT_EQ(b.Pos("tabswitch"), (RECT{0, 100, 970, 630}));
    EXPECT_EQ(b.Pos("vertext").top, 630);
    // The colour is ARGB with full alpha.
    EXPECT_EQ(static_cast<CLabelUI*>(b.pm.FindControl("vertext"))->GetTextColor(), 0xFF326A8Du);
    auto* tabs = static_cast<CTabLayoutUI*>(b.pm.FindControl("tabswitch"));
    EXPECT_EQ(tabs->GetCount(), 1);
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(tabs->GetItemAt(0)->GetName(), "mygame");
    EXPECT_EQ(tabs->GetInset(), (RECT{1, 0, 1, 0}));
}

TEST_F(SkinTest, MainFrameCaptionBandDragsOutsideButtonsAndOptions) {
    Built b("MainFrame.xml");
    // Integer midpoint of a control, used as a point that lies inside it.
    auto center = [&](const char* name) {
        RECT rc = b.Pos(name);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    };
    const std::initializer_list<std::string_view> clientClasses = {"ButtonUI", "OptionUI"};
    for (const char* name : {"menubtn", "minbtn", "closebtn", "hotgame", "webgame"})
        EXPECT_EQ(CaptionHitTest(b.pm, center(name), clientClasses), HTCLIENT) << name;
    // A point on the bar and one in the nav band right of the options drag the window. At y 95 the
    // point is below both the options (24+70 = 94) and the 90-pixel caption rect expected for
    // MainFrame, so it is client area.
    EXPECT_EQ(CaptionHitTest(b.pm, {500, 10}, clientClasses), HTCAPTION);
    EXPECT_EQ(CaptionHitTest(b.pm, {700, 60}, clientClasses), HTCAPTION);
    EXPECT_EQ(CaptionHitTest(b.pm, {700, 95}, clientClasses), HTCLIENT);
}

TEST_F(SkinTest, GameListKeepsGameButtonsAboveMoreGames) {
    Built b("MyGameListWnd.xml");
    EXPECT_EQ(b.Pos("addgamebtn"), (RECT{20, 1, 204, 31}));
    EXPECT_EQ(b.Pos("gamename"), (RECT{211, 34, 661, 69}));
    EXPECT_EQ(b.Pos("startgame"), (RECT{531, 82, 706, 136}));
    auto* column = static_cast<CVerticalLayoutUI*>(b.pm.FindControl("gamebtnlayout"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(RectWidth(column->GetPos()), 200);
    EXPECT_TRUE(column->IsVScrollBarEnabled());
    EXPECT_EQ(column->GetChildPadding(), 15);
    ASSERT_EQ(column->GetCount(), 3);
    for (const char* game : {"game 1", "game 2", "game 3"}) {
        auto* btn = new COptionUI;
        // Inserting at count-2 places each game just before the last two children. Starting from
        // spacer, moregame, spacer, game 1 goes to index 1; then, with four children, game 2 goes
        // to index 2, keeping the games in the order they were added.
        column->AddAt(btn, column->GetCount() - 2);
        btn->ApplyAttributeList(kGameButtonAttributes);
        btn->SetText(game);
        btn->SetName("gamebtn");
    }
    // The new buttons have no position until the layout runs again.
    b.pm.UpdateLayout();
    std::vector<std::string> order;
    LONG lastTop = -1;
    for (int i = 0; i < column->GetCount(); ++i) {
        CControlUI* c = column->GetItemAt(i);
        // Unnamed children are the spacers, and game buttons are identified by their text because
        // they all share one name.
        order.push_back(c->GetName().empty()        ? "spacer"
                        : c->GetName() == "gamebtn" ? c->GetText()
                                                    : c->GetName());
        EXPECT_GT(c->GetPos().top, lastTop);
        lastTop = c->GetPos().top;
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"spacer", "game 1", "game 2", "game 3", "moregame", "spacer"}));
    // The first game starts at 48 = 32+1+15, where 15 is the child padding checked above, and it
    // is 30 tall.
    EXPECT_EQ(column->GetItemAt(1)->GetPos(), (RECT{5, 32 + 1 + 15, 175, 32 + 1 + 15 + 30}));
}

TEST_F(SkinTest, BrowserToolbarAndDialogControlsSitWhereTheirLayoutsPutThem) {
    Built ie("IEWndUI.xml");
    EXPECT_EQ(ie.Pos("goback"), (RECT{17, 3, 46, 33}));
    EXPECT_EQ(ie.Pos("goforward"), (RECT{49, 3, 78, 33}));
    EXPECT_EQ(ie.Pos("gorefresh"), (RECT{81, 3, 110, 33}));
    EXPECT_EQ(ie.Pos("gostop"), (RECT{113, 3, 142, 33}));
    EXPECT_EQ(ie.Pos("ie8"), (RECT{0, 32, 769, 505}));
    EXPECT_FALSE(static_cast<CWebBrowserUI*>(ie.pm.FindControl("ie8"))->IsAutoNavigate());

    Built box("MyMessageBox.xml");
    // Message box positions are written as offsets from x 80 and y 30. The icon must end left of x
    // 80.
    EXPECT_EQ(box.Pos("text1"), (RECT{80 + 9, 30 + 20, 80 + 213, 30 + 40}));
    EXPECT_EQ(box.Pos("text2"), (RECT{80 + 9, 30 + 47, 80 + 213, 30 + 67}));
    EXPECT_EQ(RectWidth(box.Pos("icon")), 66);
    EXPECT_EQ(RectHeight(box.Pos("icon")), 66);
    EXPECT_LT(box.Pos("icon").right, 80);
    EXPECT_EQ(RectWidth(box.Pos("caption")), 30);
    EXPECT_EQ(box.Pos("close").right, 300);
    EXPECT_EQ(box.Pos("close").top, 0);
    EXPECT_EQ(box.Pos("cancel").right, 288);
    EXPECT_LT(box.Pos("ok").right, box.Pos("cancel").left);
    EXPECT_GT(box.Pos("ok").top, 120);
    EXPECT_EQ(box.pm.FindControl("ok")->GetText(), "确定");
    EXPECT_EQ(box.pm.FindControl("cancel")->GetText(), "取消");

    Built add("AddGameManualUI.xml");
    // Like the message box, the add-game rows are written as offsets from y 30.
    EXPECT_EQ(add.Pos("exepath"), (RECT{111, 30 + 29, 268, 30 + 51}));
    EXPECT_EQ(add.Pos("gamename"), (RECT{111, 30 + 61, 268, 30 + 83}));
    EXPECT_GT(add.Pos("browser").left, add.Pos("exepath").right);
    EXPECT_EQ(add.pm.FindControl("browser")->GetText(), "浏览");
    for (const char* name : {"ok", "cancel", "close"})
        EXPECT_NE(add.pm.FindControl(name), nullptr);
}

TEST_F(SkinTest, SettingsDialogControlsInOrderWithTheirGroups) {
    Built b("SystemSet.xml");
    struct Case {
        const char* name;
        const char* cls;
        const char* text;
        const char* group;
    };
    const Case cases[] = {
        {"autorun", "CheckBoxUI", "开机自动启动棋舟", ""},
        {"showmsg", "CheckBoxUI", "订阅游戏资讯", ""},
        {"totray", "RadioBoxUI", "最小化到托盘", "closebtnset"},
        {"toclose", "RadioBoxUI", "直接退出程序", "closebtnset"},
        {"autoupdate", "RadioBoxUI", "自动下载并安装更新.", "updateset"},
        {"noauto", "RadioBoxUI", "不自动下载或安装更新.", "updateset"},
    };
    // Tops must rise strictly, so the table order is the top-to-bottom order. Bottoms must stay
    // above the last 44 pixels of the 350-high dialog.
    LONG lastTop = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* opt = static_cast<COptionUI*>(b.pm.FindControl(c.name));
        ASSERT_NE(opt, nullptr);
        EXPECT_EQ(opt->GetClass(), c.cls);
        EXPECT_EQ(opt->GetText(), c.text);
        EXPECT_EQ(opt->GetGroup(), c.group);
        EXPECT_GT(opt->GetPos().top, lastTop);
        EXPECT_LE(opt->GetPos().bottom, 350 - 44);
        lastTop = opt->GetPos().top;
    }
    // toclose and totray share the group closebtnset, so selecting totray second must deselect
    // toclose.
    static_cast<COptionUI*>(b.pm.FindControl("toclose"))->Selected(true);
    static_cast<COptionUI*>(b.pm.FindControl("totray"))->Selected(true);
    EXPECT_FALSE(static_cast<COptionUI*>(b.pm.FindControl("toclose"))->IsSelected());
    EXPECT_NE(b.pm.FindControl("settab0"), nullptr);
    EXPECT_NE(b.pm.FindControl("syssetpage0"), nullptr);
}

TEST_F(SkinTest, MenusListTheirItems) {
    struct Case {
        const char* layout;
        std::vector<std::pair<std::string, std::string>> items;
    };
    // The trailing spaces in the first menu text are part of the expected string.
    const Case cases[] = {
        {"SystemtMenu.xml",
         {{"systemset", "系统设置        "}, {"checkupdate", "检查更新"}, {"quit", "退出"}}},
        {"TrayMenu.xml", {{"showmain", "显示主窗口"}, {"systemset", "系统设置"}, {"quit", "退出"}}},
        {"MyGameMenu.xml", {{"startgame", "运行"}, {"opendir", "打开文件夹"}, {"deletegame", "删除游戏"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        Built b(c.layout);
        // The root can be cast to CListUI only because TestCallback turns the Menu tag into a
        // list.
        auto* list = static_cast<CListUI*>(b.root);
        ASSERT_EQ(list->GetCount(), static_cast<int>(c.items.size()));
        for (int i = 0; i < list->GetCount(); ++i) {
            EXPECT_EQ(list->GetItemAt(i)->GetName(), c.items[static_cast<std::size_t>(i)].first);
            EXPECT_EQ(list->GetItemAt(i)->GetText(), c.items[static_cast<std::size_t>(i)].second);
            EXPECT_EQ(list->GetItemAt(i)->GetFixedHeight(), 25);
        }
        EXPECT_EQ(list->GetInset(), (RECT{2, 2, 2, 2}));
        EXPECT_EQ(list->GetListInfo()->rcTextPadding, (RECT{30, 0, 0, 0}));
        // Font index 0 must be 13 and index 1 must be 12 in each menu layout, and each must define
        // defaults for Menu.
        EXPECT_EQ(b.pm.GetFont(0).size, 13);
        EXPECT_EQ(b.pm.GetFont(1).size, 12);
        EXPECT_EQ(b.pm.GetDefaultAttributeList("Menu").empty(), false);
    }
}
