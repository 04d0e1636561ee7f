/*
 * Builds skinned dialogs and the main layout through the Qt backend, then checks them by window
 * size, colours at sample pixels, ink inside control rectangles, and the answers given to mouse
 * and key input. Each test gets a fresh backend with the skin archive loaded as the paint
 * manager's resource zip, and teardown destroys every window before the backend goes. Message
 * boxes run modally, so the checks on them are queued on a timer before the box is shown. Grab
 * also saves each picture when KORVEL_RENDER_DIR is set.
 */
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/main_frame.h"
#include "launcher/ui/message_box.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_builder.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace UiLib;
using qt_test::InkIn;

namespace {

struct Render : testing::Test {
    std::unique_ptr<CQtBackend> backend;
    // The application is prepared first, then the backend is made, then the skin archive is handed
    // to the paint manager so layouts can be read from it.
    void SetUp() override {
        qt_test::App(&CQtBackend::PrepareApplication);
        backend = std::make_unique<CQtBackend>();
        auto skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    }
    void TearDown() override {
        // Every window still open is destroyed first, and a short wait lets Qt process the
        // resulting events before the backend is reset and the skin is cleared.
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QTest::qWait(5);
        backend.reset();
        CPaintManagerUI::ClearResourceZip();
    }

    // Returns the first window whose class name matches, or nullptr if none does.
    static HWND FindWindowOf(const char* className) {
        for (HWND h : EnumWindows())
            if (GetWindowClassName(h) == className) return h;
        return nullptr;
    }
    // Integer midpoint of the control's rectangle, e.g. left 10 and right 21 give x 15.
    static QPoint Center(HWND h, const char* control) {
        RECT rc = GetWindowManager(h)->FindControl(control)->GetPos();
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    // Turns edge coordinates into width and height: {10,20,110,50} becomes QRect(10,20,100,30).
    static QRect Rect(HWND h, const char* control) {
        RECT rc = GetWindowManager(h)->FindControl(control)->GetPos();
        return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
    // Keeps a picture of the window for people to look at.
    static QImage Grab(HWND h, const char* file) {
        QWidget* w = CQtBackend::WidgetOf(h);
        EXPECT_NE(w, nullptr);
        QImage img = w ? w->grab().toImage() : QImage();
        // A picture is written only when the variable is set and the grab produced an image.
        if (const char* dir = std::getenv("KORVEL_RENDER_DIR"); dir && !img.isNull()) {
            QDir().mkpath(dir);
            img.save(QString(dir) + "/" + file);
        }
        return img;
    }
    // Runs a message box modally; `act` works on it once it is shown.
    static int RunBox(std::function<void(HWND, QWidget*)> act) {
        // Queued before the modal call because ShowSkinnedMessageBox does not return until the box
        // closes; a failing ASSERT here leaves only the lambda, not the test.
        QTimer::singleShot(30, [act] {
            HWND h = FindWindowOf("MyMessageBox");
            ASSERT_NE(h, nullptr);
            act(h, CQtBackend::WidgetOf(h));
        });
        // The returned value is the box's answer, which the tests compare against 1 and 2.
        return ShowSkinnedMessageBox(nullptr, "请指定游戏执行文件!", "请重新输入游戏名称!", "错误", 2);
    }
};

// e.g. (40,120,200) passes: blue 200 is above 150 and above red plus 60.
bool IsBlue(QColor c) {
    return c.blue() > 150 && c.blue() > c.red() + 60;
}

// The message box's title strip: a navy under its white caption.
bool IsNavy(QColor c) {
    // e.g. (20,30,90) passes, as 90 beats 60, 70 and 70, yet IsBlue rejects it since 90 is not
    // above 150.
    return c.blue() > 60 && c.blue() > c.red() + 50 && c.blue() > c.green() + 40;
}

} // namespace

// Clicking ok gives 1 and Esc gives 2; Return leaves the box open, checked 20 ms later, before a
// cancel click closes it with 2.
TEST_F(Render, MessageBoxOkAnswersOneEscAnswersTwo) {
    EXPECT_EQ(RunBox([](HWND h, QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, Center(h, "ok")); }),
              1);
    EXPECT_EQ(RunBox([](HWND, QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }), 2);
    EXPECT_EQ(RunBox([](HWND h, QWidget* w) {
                  QTest::keyClick(w, Qt::Key_Return); // nothing happens
                  QTimer::singleShot(20, [h, w] {
                      EXPECT_TRUE(IsWindow(h));
                      QTest::mouseClick(w, Qt::LeftButton, {}, Center(h, "cancel"));
                  });
              }),
              2);
}

TEST_F(Render, MessageBoxLooksLikeItsLayout) {
    RunBox([](HWND h, QWidget* w) {
        QImage img = Grab(h, "message_box.png");
        // The size is compared exactly, so the pixel positions below depend on this 300 by 170
        // box.
        ASSERT_EQ(img.size(), QSize(300, 170));
        EXPECT_TRUE(IsNavy(img.pixelColor(150, 15))) << "title strip";
        EXPECT_TRUE(IsBlue(img.pixelColor(Center(h, "ok")))) << "ok button";
        EXPECT_TRUE(IsBlue(img.pixelColor(Center(h, "cancel").x() - 25, Center(h, "cancel").y())));
        // The error icon: a red disc in the left column.
        QColor icon = img.pixelColor(Rect(h, "icon").center() + QPoint(-20, 0));
        EXPECT_GT(icon.red(), 180);
        EXPECT_LT(icon.green(), 120);
        // Both lines and the caption carry text; the body around them is light.
        EXPECT_GT(InkIn(img, Rect(h, "text1")), 30);
        EXPECT_GT(InkIn(img, Rect(h, "text2")), 30);
        // A 150 by 10 strip of the body must contain no ink at all.
        EXPECT_EQ(InkIn(img, QRect(100, 100, 150, 10)), 0);
        QTest::keyClick(w, Qt::Key_Escape);
    });
}

TEST_F(Render, AddGameDialogLooksLikeItsLayout) {
    auto* dlg = new CSkinnedDialog(kAddGameShape);
    HWND h = dlg->Create(nullptr, "", kDialogStyle, 0);
    ASSERT_NE(h, nullptr);
    dlg->CenterWindow();
    ShowWindow(h, SW_SHOWNORMAL);
    GetWindowManager(h)->FindControl("exepath")->SetText("/home/user/games/tetris");
    GetWindowManager(h)->FindControl("gamename")->SetText("tetris");
    QTest::qWait(30);
    QWidget* w = CQtBackend::WidgetOf(h);
    QImage img = Grab(h, "add_game_dialog.png");
    ASSERT_EQ(img.size(), QSize(345, 211));
    EXPECT_TRUE(IsBlue(img.pixelColor(150, 15))) << "title strip";
    EXPECT_GT(InkIn(img, QRect(50, 5, 60, 20)), 0) << "title text";
    // The two line edits are native widgets at their controls' rectangles.
    auto edits = w->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    std::vector<QRect> rects;
    for (auto* e : edits)
        rects.push_back(e->geometry());
    // The edits are ordered by their top edge, so the first is compared with exepath and the
    // second with gamename whatever order findChildren returns.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    // Each edit sits 4 px inside its control on both sides: a control at (10,20,100,30) expects
    // (14,20,92,30).
    EXPECT_EQ(rects[0], Rect(h, "exepath").adjusted(4, 0, -4, 0));
    EXPECT_EQ(rects[1], Rect(h, "gamename").adjusted(4, 0, -4, 0));
    EXPECT_GT(InkIn(img, Rect(h, "exepath")), 20) << "path text";
    EXPECT_TRUE(IsBlue(img.pixelColor(Center(h, "ok"))));
    EXPECT_TRUE(IsBlue(img.pixelColor(Center(h, "browser").x() - 15, Center(h, "browser").y())));
    EXPECT_GT(InkIn(img, Rect(h, "browser")), 0);
    // Esc closes it like "cancel".
    QTest::keyClick(edits[0], Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_FALSE(IsWindow(h));
}

// The main layout with its game list page, built the way the main window
// builds it.
struct MainLike : WindowImplBase {
    std::string GetWindowClassName() const override { return "TavolaMainFrame"; }
    std::string GetSkinFile() const override { return "MainFrame.xml"; }
    // Only the MyGameWnd tag gets a control: a container holding the game list layout, built with
    // this window's paint manager; other tags return nullptr.
    CControlUI* CreateControl(std::string_view tag) override {
        if (tag != "MyGameWnd") return nullptr;
        auto* page = new CContainerUI;
        CDialogBuilder builder;
        if (CControlUI* root = builder.Create("MyGameListWnd.xml", {}, nullptr, &m_PaintManager))
            page->Add(root);
        return page;
    }
};

TEST_F(Render, SettingsDialogAndMainLayoutRender) {
    auto* dlg = new CSkinnedDialog(kSystemSetShape);
    HWND h = dlg->Create(nullptr, "", kDialogStyle, 0);
    ASSERT_NE(h, nullptr);
    static_cast<COptionUI*>(GetWindowManager(h)->FindControl("autorun"))->Selected(true);
    static_cast<COptionUI*>(GetWindowManager(h)->FindControl("totray"))->Selected(true);
    static_cast<COptionUI*>(GetWindowManager(h)->FindControl("noauto"))->Selected(true);
    ShowWindow(h, SW_SHOWNORMAL);
    QTest::qWait(30);
    QImage img = Grab(h, "settings_dialog.png");
    EXPECT_EQ(img.size(), QSize(460, 350));
    EXPECT_GT(InkIn(img, Rect(h, "toclose")), 30);
    DestroyWindow(h);

    MainLike main;
    HWND hm = main.Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hm, nullptr);
    auto* column = static_cast<CContainerUI*>(main.m_PaintManager.FindControl("gamebtnlayout"));
    ASSERT_NE(column, nullptr);
    for (const char* game : {"俄罗斯方块", "中国象棋", "围棋"}) {
        auto* btn = new COptionUI;
        // Inserting at count minus 2 keeps the column's last two items at its end.
        column->AddAt(btn, column->GetCount() - 2);
        btn->ApplyAttributeList(kGameButtonAttributes);
        btn->SetText(game);
        btn->SetName("gamebtn");
    }
    static_cast<COptionUI*>(column->GetItemAt(2))->Selected(true);
    main.m_PaintManager.FindControl("gamename")->SetText("中国象棋");
    main.m_PaintManager.FindControl("vertext")->SetText("版本: 1.0.0.0");
    ShowWindow(hm, SW_SHOWNORMAL);
    QTest::qWait(30);
    QImage shot = Grab(hm, "main_frame.png");
    EXPECT_EQ(shot.size(), QSize(970, 660));
    // The navigation band is sampled at (500,50) of the 970 by 660 window.
    EXPECT_TRUE(IsBlue(shot.pixelColor(500, 50))) << "navigation band";
    DestroyWindow(hm);
}
