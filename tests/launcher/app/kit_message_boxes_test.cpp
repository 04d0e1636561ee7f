// Every box the launcher shows, on the real kit: the skinned box shows its
// texts whole (each fits its label as the kit measures it with the skin's
// fonts, or wraps into lines the layout makes room for), and the system box
// has no owner, its whole text and one OK button.
#include "launcher/app/kit_message_boxes.h"
#include "launcher/core/game_store.h"
#include "launcher/core/single_instance.h"
#include "launcher/skin/skin_archive.h"
#include "tests/support/qt_application.h"
#include "tests/launcher/core/test_support.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_manager.h"
#include "uilib/ui_window.h"
#include "tests/support/qt_application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

using namespace UiLib;
using qt_test::InkIn;

namespace {

struct Box {
    const char* line1;
    const char* line2;
    const char* caption;
};

// The launcher's skinned boxes, each with its texts.
const Box kSkinnedBoxes[] = {
    {"请指定游戏执行文件!", "", "错误"},                           // add-game dialog, no program file
    {"游戏名称已存在.", "请重新输入游戏名称!", "提示"},            // add-game dialog, name taken
    {"找不到文件.", "应用程序可能被移动或删除!", "提示"},          // game menu, program gone
    {"启动卸载失败.", "请检查游戏设置稍后重试!", "提示"},          // game menu, uninstall did not start
    {"你的版本已经是最新.", "", "提示"},                           // update check, nothing new
    {"下载更新失败.", "请稍后重试！", "错误"},                     // update check, bad download
    {"正在下载更新...", "", ""},                                   // update check already running
    {"配置文件保存失败.", "请检查磁盘空间和文件夹权限！", "错误"}, // settings or game list not written
    {"配置文件保存失败.", "文件将超过16 MiB的读取上限！", "错误"}, // not written: over the read limit
    // Longer than a label: the first line wraps and the second moves down.
    {"配置文件读取错误，请重启软件再尝试！", "请重新输入游戏名称!", "错误"},
    {"配置文件读取错误，请重启软件再尝试！配置文件读取错误，请重启软件再尝试！", "", "错误"},
};

// The launcher's system boxes: text and caption.
const std::pair<const char*, const char*> kSystemBoxes[] = {
    {"配置文件读取错误，请重启软件再尝试！", "错误"}, // game list unreadable, on adding a game
    {"绑定失败!", "98"},                              // the show-request socket cannot be bound
};

QApplication* App() {
    return qt_test::App(CQtBackend::PrepareApplication);
}

QRect ToQRect(const RECT& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

class KitMessageBoxesTest : public ::testing::Test {
protected:
    std::unique_ptr<CQtBackend> backend;
    KitMessageBoxes boxes;

    void SetUp() override {
        App();
        backend = std::make_unique<CQtBackend>();
        auto skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        SetMessageBoxPresenter(&boxes);
    }
    void TearDown() override {
        SetMessageBoxPresenter(nullptr);
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QTest::qWait(5);
        backend.reset();
        CPaintManagerUI::ClearResourceZip();
    }

    // Runs `act` on the first shown top-level widget that `find` accepts,
    // once it is there; for boxes that are about to run their modal loop.
    static void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
                          int tries = 500) {
        QTimer::singleShot(10, [find, act, tries] {
            if (QWidget* w = find()) return act(w);
            if (tries > 0) return WhenShown(find, act, tries - 1);
            // Some other window may hold the modal loop: it goes, so the test ends.
            ADD_FAILURE() << "the expected box was not shown";
            for (HWND h : EnumWindows())
                PostMessage(h, WM_CLOSE, 2, 0);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w)) box->done(0);
        });
    }
    static QWidget* ShownSkinnedBox() {
        for (HWND h : EnumWindows())
            if (GetWindowClassName(h) == "MyMessageBox" && IsWindowVisible(h)) return CQtBackend::WidgetOf(h);
        return nullptr;
    }
    static QWidget* ShownSystemBox() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return w;
        return nullptr;
    }

    // The label's text fits its rectangle as the kit measures it with the
    // label's font and style, and the rectangle lies inside its container.
    static void ExpectWhole(CPaintManagerUI& pm, const char* name, const QImage& img) {
        SCOPED_TRACE(name);
        CControlUI* control = pm.FindControl(name);
        ASSERT_NE(control, nullptr);
        auto* label = static_cast<CLabelUI*>(control->GetInterface("Label"));
        ASSERT_NE(label, nullptr);
        if (label->GetText().empty()) return;
        const RECT rc = label->GetPos();
        const RECT& pad = label->GetTextPadding();
        const LONG width = rc.right - rc.left - pad.left - pad.right;
        const LONG height = rc.bottom - rc.top - pad.top - pad.bottom;
        const SIZE need = GetBackend()->MeasureText(label->GetText(), pm.GetFont(label->GetFont()), width,
                                                    label->GetTextStyle());
        EXPECT_LE(need.cx, width) << label->GetText();
        EXPECT_LE(need.cy, height) << label->GetText();
        const RECT outer = label->GetParent()->GetPos();
        EXPECT_TRUE(rc.left >= outer.left && rc.top >= outer.top && rc.right <= outer.right &&
                    rc.bottom <= outer.bottom)
            << label->GetText();
        // A wrapped text is drawn on its lower line too.
        const SIZE oneLine = GetBackend()->MeasureText(label->GetText(), pm.GetFont(label->GetFont()), 9999);
        if (need.cy > oneLine.cy) {
            QRect area = ToQRect(rc);
            area.setTop(area.top() + oneLine.cy);
            EXPECT_GT(InkIn(img, area), 10) << label->GetText();
        }
    }

    // The system box as it is shown: no owner, the text whole, one OK button;
    // OK closes it.
    static void CheckAndCloseSystemBox(QWidget* w, const std::string& text, const std::string& caption) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_EQ(box->windowTitle().toStdString(), caption);
        EXPECT_EQ(box->text().toStdString(), text);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), text);
        const int need =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), need) << text;
        EXPECT_GE(label->width(), label->wordWrap() ? 0 : label->sizeHint().width()) << text;
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    }
};

} // namespace

TEST_F(KitMessageBoxesTest, EverySkinnedBoxShowsItsTextsWhole) {
    for (const Box& b : kSkinnedBoxes) {
        SCOPED_TRACE(b.line1);
        WhenShown(ShownSkinnedBox, [](QWidget* w) {
            HWND h = nullptr;
            for (HWND c : EnumWindows())
                if (CQtBackend::WidgetOf(c) == w) h = c;
            ASSERT_NE(h, nullptr);
            CPaintManagerUI& pm = *GetWindowManager(h);
            const QImage img = w->grab().toImage();
            // Kept for people to look at.
            static int shot = 0;
            if (const char* dir = std::getenv("KORVEL_RENDER_DIR"); dir && QDir().mkpath(dir))
                img.save(QString(dir) + QString("/message_box_%1.png").arg(shot++));
            ExpectWhole(pm, "text1", img);
            ExpectWhole(pm, "text2", img);
            ExpectWhole(pm, "caption", img);
            RECT r1 = pm.FindControl("text1")->GetPos(), r2 = pm.FindControl("text2")->GetPos();
            EXPECT_LE(r1.bottom, r2.top) << "the lines overlap";
            EXPECT_EQ(img.size(), QSize(300, 170));
            QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_EQ(ShowMessageBox(nullptr, b.line1, b.line2, b.caption, kIconError), 2);
    }
}

TEST_F(KitMessageBoxesTest, SystemBoxesHaveNoOwnerTheWholeTextAndOneButton) {
    for (const auto& [text, caption] : kSystemBoxes) {
        SCOPED_TRACE(text);
        WhenShown(ShownSystemBox, [text = std::string(text), caption = std::string(caption)](QWidget* w) {
            CheckAndCloseSystemBox(w, text, caption);
        });
        ShowSystemMessage(text, caption);
        EXPECT_EQ(ShownSystemBox(), nullptr);
    }
}

// The two places that ask for the system box reach it: adding a game to a
// game list that could not be read (the file stays as it was, and the log
// names it), and a show-request socket that cannot be bound.
TEST_F(KitMessageBoxesTest, UnreadableGameListAndUnboundSocketShowTheSystemBox) {
    TempEnv env;
    const fs::path list = env.DataHome() / "QV_Tavolan" / "UserGame.xml";
    const std::string broken = R"(<UserGame><Game name="a" path="/bin/true"/></UserGame>x)";
    WriteAll(list, broken);
    GameStore games;
    games.Load();
    GameInfo game;
    game.name = "tetris";
    game.path = "/usr/games/tetris";
    WhenShown(ShownSystemBox,
              [](QWidget* w) { CheckAndCloseSystemBox(w, "配置文件读取错误，请重启软件再尝试！", "错误"); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(games.AddUserGame(game));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(list.string()), std::string::npos) << log;
    EXPECT_EQ(ReadAll(list), broken);

    // A folder name too long for a socket address.
    ::setenv("XDG_RUNTIME_DIR", (env.root / std::string(120, 'r')).c_str(), 1);
    WhenShown(ShownSystemBox, [](QWidget* w) { CheckAndCloseSystemBox(w, "绑定失败!", "36"); });
    ShowRequestListener listener([] {});
    EXPECT_FALSE(listener.Start());
}
