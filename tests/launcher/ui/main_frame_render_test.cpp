#include "launcher/core/message_box.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/main_frame.h"
#include "launcher/ui/menu_wnd.h"
#include "tests/launcher/core/test_support.h"
#include "uilib/qt/qt_backend.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <span>
#include <sys/stat.h>
#include <unistd.h>

using namespace UiLib;
using qt_test::InkIn;

namespace {

struct MainWindowOnQt : testing::Test {
    TempEnv env;
    std::unique_ptr<CQtBackend> backend;
    std::unique_ptr<MainFrame> frame;

    void SetUp() override {
        qt_test::App(&CQtBackend::PrepareApplication);
        backend = std::make_unique<CQtBackend>();
        std::span<const unsigned char> skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        const fs::path entries = env.SystemData() / "QV_Tavolan" / "uninstall";
        fs::create_directories(entries);
        const char* names[] = {"方块", "赛车", "围棋"};
        for (int i = 0; i < 3; ++i) {
            const fs::path program = env.root / "games" / std::to_string(i) / "run.sh";
            fs::create_directories(program.parent_path());
            WriteAll(program, "#!/bin/sh\ntouch \"$0.ran\"\n");
            ::chmod(program.c_str(), 0755);
            const fs::path entry = entries / ("ZERoru_" + std::to_string(i));
            WriteAll(entry, std::string("[Uninstall]\nDisplayName=") + names[i] + "\nGamePath=" +
                                program.string() + "\nDisplayID=" + std::to_string(i + 1) + "\n");
            ::chmod(entry.c_str(), 0644);
        }
        frame = std::make_unique<MainFrame>();
        g_mainFrame = frame.get();
        frame->disableWorkers = true;
        frame->SetGuideFetcher([](std::int32_t) { return std::string(); });
        ASSERT_TRUE(frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660));
        frame->CenterWindow();
        UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        QTest::qWait(50);
    }
    void TearDown() override {
        if (frame) frame->WaitForGuideRequests();
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QTest::qWait(5);
        g_mainFrame = nullptr;
        frame.reset();
        backend.reset();
        CPaintManagerUI::ClearResourceZip();
    }
    QPoint Center(HWND h, CControlUI* c) {
        (void)h;
        RECT rc = c->GetPos();
        return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    }
    static HWND FindWindowOf(const char* className) {
        for (HWND h : EnumWindows())
            if (GetWindowClassName(h) == className) return h;
        return nullptr;
    }
};

} // namespace

TEST_F(MainWindowOnQt, ListsTheGamesStartsOneAndQuitsFromTheTrayMenu) {
    QWidget* w = CQtBackend::WidgetOf(frame->GetHWND());
    ASSERT_NE(w, nullptr);
    QImage img = w->grab().toImage();
    if (const char* dir = std::getenv("KORVEL_RENDER_DIR")) {
        QDir().mkpath(dir);
        img.save(QString(dir) + "/main_window.png");
    }
    ASSERT_EQ(img.size(), QSize(970, 660));
    auto* layout = dynamic_cast<CContainerUI*>(frame->FindControl("gamebtnlayout"));
    ASSERT_EQ(layout->GetCount(), 6);
    // Each game button carries its name.
    for (int i = 1; i <= 3; ++i) {
        RECT rc = layout->GetItemAt(i)->GetPos();
        EXPECT_GT(InkIn(img, QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top)), 20) << i;
    }

    // Click the second game, then the start button.
    CControlUI* second = layout->GetItemAt(2);
    QTest::mouseClick(w, Qt::LeftButton, {}, Center(frame->GetHWND(), second));
    QTest::qWait(20);
    CControlUI* start = frame->FindControl("startgame");
    ASSERT_TRUE(start->IsEnabled());
    QTest::mouseClick(w, Qt::LeftButton, {}, Center(frame->GetHWND(), start));
    const fs::path marker = env.root / "games" / "1" / "run.sh.ran";
    for (int i = 0; i < 200 && !fs::exists(marker); ++i)
        QTest::qWait(10);
    EXPECT_TRUE(fs::exists(marker));

    // The tray menu's "quit" ends the program.
    SendMessage(frame->GetHWND(), UIMSG_TRAYICON, kTrayIconId, WM_RBUTTONDOWN);
    QTest::qWait(20);
    HWND menu = FindWindowOf("MenuWnd");
    ASSERT_NE(menu, nullptr);
    QWidget* mw = CQtBackend::WidgetOf(menu);
    QImage menuImage = mw->grab().toImage();
    if (const char* dir = std::getenv("KORVEL_RENDER_DIR")) menuImage.save(QString(dir) + "/tray_menu.png");
    CControlUI* quit = GetWindowManager(menu)->FindControl("quit");
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(mw, Qt::LeftButton, {}, Center(menu, quit));
    for (int i = 0; i < 100 && IsWindow(frame->GetHWND()); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(IsWindow(frame->GetHWND()));
    EXPECT_TRUE(g_menuObserver.Empty());
}

TEST_F(MainWindowOnQt, CloseButtonMinimisesWhenThereIsNoNotificationArea) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a notification area exists here";
    frame->settings.IsColse = "0";
    QWidget* w = CQtBackend::WidgetOf(frame->GetHWND());
    QTest::mouseClick(w, Qt::LeftButton, {}, Center(frame->GetHWND(), frame->closeButton));
    QTest::qWait(20);
    EXPECT_TRUE(IsWindow(frame->GetHWND()));
    EXPECT_TRUE(IsWindowVisible(frame->GetHWND()));
    EXPECT_TRUE(IsIconic(frame->GetHWND()));
}

TEST_F(MainWindowOnQt, ALongGameNameKeepsClearOfTheIconAndEndsInsideItsPlace) {
    QWidget* w = CQtBackend::WidgetOf(frame->GetHWND());
    ASSERT_NE(w, nullptr);
    auto* layout = dynamic_cast<CContainerUI*>(frame->FindControl("gamebtnlayout"));
    ASSERT_NE(layout, nullptr);
    // Names of 34 and 35 characters: far longer than a button holds, and the
    // first longer than the name label.
    const std::string names[] = {"超级无敌宇宙战舰大冒险之星际穿越者的传奇终极豪华典藏纪念版本二零一三",
                                 "The Legend of the Endless Starfield"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        GameInfo game;
        game.name = name;
        game.path = "/opt/long/run";
        // Added as the add dialog adds a game: stored, then the buttons follow the list.
        ASSERT_TRUE(frame->games.AddUserGame(game));
        frame->SyncUserGameButtons();
        auto* button = dynamic_cast<COptionUI*>(layout->GetItemAt(layout->GetCount() - 3));
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->GetText(), name);
        // The whole name is there to read when the pointer rests on the button.
        EXPECT_EQ(button->GetToolTip(), name);
        button->Selected(true);
        QTest::qWait(20);
        ASSERT_EQ(frame->FindControl("gamename")->GetText(), name);
        const QImage img = w->grab().toImage();
        if (const char* dir = std::getenv("KORVEL_RENDER_DIR"))
            img.save(QString(dir) + "/long_game_name.png");

        // Beside the icon and at the right end the button looks as the
        // selected button of a short name does: nothing of the name is there.
        auto* other = dynamic_cast<COptionUI*>(layout->GetItemAt(1));
        ASSERT_NE(other, nullptr);
        other->Selected(true);
        QTest::qWait(20);
        const RECT rc = button->GetPos(), rcShort = other->GetPos();
        const int height = rc.bottom - rc.top;
        ASSERT_EQ(height, rcShort.bottom - rcShort.top);
        const QImage selectedShort = w->grab().toImage().copy(rcShort.left, rcShort.top, 170, height);
        const QImage selectedLong = img.copy(rc.left, rc.top, 170, height);
        for (const QRect& edge : {QRect(0, 0, 28, height), QRect(162, 0, 8, height)})
            EXPECT_TRUE(selectedLong.copy(edge) == selectedShort.copy(edge))
                << "name drawn at " << edge.x() << ".." << edge.right();
        EXPECT_GT(InkIn(selectedLong, QRect(30, 0, 130, height)), 20) << "the name is drawn";

        // The name label's text ends inside the label, its last glyph whole.
        const RECT label = frame->FindControl("gamename")->GetPos();
        EXPECT_GT(
            InkIn(img, QRect(label.left, label.top, label.right - label.left, label.bottom - label.top)),
            100);
        EXPECT_EQ(InkIn(img, QRect(label.right - 2, label.top, 32, label.bottom - label.top)), 0)
            << "the name runs to or past the label's end";
    }
}
