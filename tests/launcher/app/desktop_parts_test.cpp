// The launcher's parts from the desktop toolkit: the notification-area icon
// is the program's own picture and reads on light and dark panels; the
// program chooser lists Linux programs first, belongs to the window the user
// works in and speaks Chinese; a folder the desktop cannot open is reported.
#include "launcher/app/desktop_parts.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/message_box.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/game_menu.h"
#include "launcher/ui/game_process.h"
#include "tests/support/qt_application.h"
#include "tests/support/contrast.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <span>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

QApplication* App() {
    return qt_test::App();
}

// The share of a panel slot whose pixels stand out from the panel (contrast
// of at least 3:1) once the icon is drawn into it.
double ShareThatStandsOut(const QIcon& icon, QColor panel, int slot) {
    QImage image(slot, slot, QImage::Format_RGB32);
    image.fill(panel);
    {
        QPainter p(&image);
        icon.paint(&p, QRect(0, 0, slot, slot));
    }
    int standing = 0;
    for (int y = 0; y < slot; ++y)
        for (int x = 0; x < slot; ++x)
            if (testsupport::Contrast(image.pixel(x, y), panel.rgb()) >= 3.0) ++standing;
    return static_cast<double>(standing) / (slot * slot);
}

QImage SkinImage(const char* member) {
    auto bytes = CPaintManagerUI::ReadResource(member);
    QImage image;
    if (bytes) image.loadFromData(bytes->data(), static_cast<int>(bytes->size()));
    return image.convertToFormat(QImage::Format_ARGB32);
}

struct Skin {
    Skin() {
        std::span<const unsigned char> skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    }
    ~Skin() { CPaintManagerUI::ClearResourceZip(); }
};

struct Plain : WindowImplBase {
    std::string GetWindowClassName() const override { return "Plain"; }
    std::string GetSkinFile() const override {
        return R"(<Window size="300,200" trayiconid="101" traytiptext="棋舟"><Control bkcolor="#FFFFFFFF"/></Window>)";
    }
};

// A dialog as the launcher's are: it deletes itself once its window is gone.
struct SelfDeletingPlain : Plain {
    void OnFinalMessage(HWND hwnd) override {
        Plain::OnFinalMessage(hwnd);
        delete this;
    }
};

QFileDialog* OpenChooser() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ProgramChooser" && w->isVisible()) return qobject_cast<QFileDialog*>(w);
    return nullptr;
}

// Runs `step` once the event loop that is running now (a modal one) turns.
void Soon(std::function<void()> step) {
    QTimer::singleShot(0, qApp, std::move(step));
}

// Hands the program chooser to `look` once it is up; the test itself
// cancels it then. After 30 s without one, `look` gets null.
void WhenChooserOpens(std::function<void(QFileDialog*)> look, int triesLeft = 1500) {
    QTimer::singleShot(20, qApp, [look = std::move(look), triesLeft]() mutable {
        QFileDialog* chooser = OpenChooser();
        if (!chooser && triesLeft > 0) return WhenChooserOpens(std::move(look), triesLeft - 1);
        look(chooser);
        if (chooser) chooser->reject();
    });
}

// The desktop's opener of the test's own, first on $PATH: it notes the folder
// it was given beside itself and ends with the status it is told.
struct FakeDesktopOpener {
    std::filesystem::path root, bin, folder;
    std::string oldPath;
    FakeDesktopOpener() {
        char name[] = "/tmp/desktop_parts_test_XXXXXX";
        root = ::mkdtemp(name);
        bin = root / "bin";
        folder = root / "games" / "some game";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(folder);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    }
    ~FakeDesktopOpener() {
        ::setenv("PATH", oldPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // It writes `lines` lines on its standard error (as xdg-open does when
    // nothing opens folders) and one on its standard output; when `held`, it
    // ends only once Release() is called.
    void EndsWith(int status, int lines = 0, bool held = false) {
        const std::filesystem::path script = bin / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.folder.part\"\n"
                              << "mv \"$0.folder.part\" \"$0.folder\"\n"
                              << "i=0; while [ $i -lt " << lines << " ]; do i=$((i+1)); "
                              << "echo \"  complaint $i  \" >&2; done\n"
                              << (lines ? "echo 'on standard output'\n" : "")
                              << (held ? "while [ ! -e \"$0.release\" ]; do sleep 0.02; done\n" : "")
                              << "exit " << status << "\n";
        ::chmod(script.c_str(), 0755);
        std::filesystem::remove(bin / "xdg-open.folder");
        std::filesystem::remove(bin / "xdg-open.release");
    }
    void Release() { std::ofstream(bin / "xdg-open.release") << ""; }
    std::string FolderGiven() const {
        std::ifstream in(bin / "xdg-open.folder");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The launcher's log (its standard error) goes to a file while the object lives.
class LogToFile {
public:
    explicit LogToFile(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~LogToFile() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string Text() const {
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits (up to 30 s) for the log to hold `lines` lines.
    bool WaitForLines(int lines) const {
        return QTest::qWaitFor(
            [&] {
                const std::string text = Text();
                return std::count(text.begin(), text.end(), '\n') >= lines;
            },
            30000);
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

struct RecordingBoxes : MessageBoxPresenter {
    std::vector<std::string> shown;
    int ShowMessageBox(HWND, const std::string& line1, const std::string&, const std::string&, int) override {
        shown.push_back(line1);
        return 1;
    }
    void ShowSystemMessage(const std::string& text, const std::string&) override { shown.push_back(text); }
};

} // namespace

TEST(DesktopParts, TheFolderOpenerTellsWhetherTheDesktopOpenedTheFolder) {
    FakeDesktopOpener desktop;
    struct Case {
        const char* what;
        int status;
        bool opened;
    };
    for (const Case& c : {Case{"a file manager took it", 0, true}, Case{"no method available", 3, false},
                          Case{"the file manager failed", 4, false}}) {
        SCOPED_TRACE(c.what);
        desktop.EndsWith(c.status);
        std::promise<bool> result;
        ASSERT_TRUE(
            OpenFolderOnDesktop(desktop.folder.string(), [&](bool opened) { result.set_value(opened); }));
        std::future<bool> ended = result.get_future();
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(ended.get(), c.opened);
        EXPECT_EQ(desktop.FolderGiven(), desktop.folder.string());
    }
    // Nothing is started for what is not a folder, nor without an opener.
    EXPECT_FALSE(OpenFolderOnDesktop((desktop.folder / "gone").string(), {}));
    ::setenv("PATH", desktop.root.c_str(), 1);
    EXPECT_FALSE(OpenFolderOnDesktop(desktop.folder.string(), {}));
}

// What the opener writes stays off the terminal: nothing when it opened the
// folder, one line of the launcher's log, with the opener's complaint, when
// it could not.
TEST(DesktopParts, TheOpenersWordsBecomeOneLogLineOnlyWhenTheFolderDidNotOpen) {
    App();
    FakeDesktopOpener desktop;
    struct Case {
        const char* what;
        int status, lines;
        bool logged;
    };
    for (const Case& c :
         {Case{"opened, with warnings", 0, 3, false}, Case{"no method available", 3, 17, true},
          Case{"failed without a word", 4, 0, true}}) {
        SCOPED_TRACE(c.what);
        desktop.EndsWith(c.status, c.lines);
        std::string log;
        {
            LogToFile logFile(desktop.root / "launcher.log");
            std::promise<bool> result;
            ASSERT_TRUE(
                OpenFolderOnDesktop(desktop.folder.string(), [&](bool opened) { result.set_value(opened); }));
            std::future<bool> ended = result.get_future();
            ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            EXPECT_EQ(ended.get(), !c.logged);
            if (c.logged) {
                EXPECT_TRUE(logFile.WaitForLines(1));
            }
            log = logFile.Text();
        }
        if (!c.logged) {
            EXPECT_EQ(log, "");
            continue;
        }
        std::string expected = "QV_Tavolan: the folder " + desktop.folder.string() +
                               " was not opened: " + (desktop.bin / "xdg-open").string() +
                               " ended with status " + std::to_string(c.status);
        for (int i = 1; i <= c.lines; ++i)
            expected += (i == 1 ? ": " : " | ") + std::string("complaint ") + std::to_string(i);
        if (c.lines) expected += " | on standard output";
        EXPECT_EQ(log, expected + "\n");
    }
}

// The launcher quits while the opener still runs: when it ends, what it
// tells reaches nothing of the launcher, neither the window layer that has
// gone nor one made after it. Its log line still comes.
TEST(DesktopParts, AnOpenerThatEndsAfterTheLauncherQuitReachesNoWindowLayer) {
    App();
    Skin skin;
    RecordingBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    FakeDesktopOpener desktop;
    desktop.EndsWith(3, 17, true);
    {
        CQtBackend backend;
        InstallDesktopParts(backend, 101, [] { return nullptr; });
        CMyGameMenuUI::OpenGameFolder({(desktop.folder / "run").string(), {}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.FolderGiven() == desktop.folder.string(); }, 30000));
        // Quitting, as the launcher does before its window layer goes.
        AbandonFolderOpenings();
        SetExeChooser(nullptr);
    }
    CQtBackend later;
    {
        LogToFile log(desktop.root / "launcher.log");
        desktop.Release();
        EXPECT_TRUE(log.WaitForLines(1));
        EXPECT_NE(log.Text().find(" was not opened: "), std::string::npos) << log.Text();
    }
    // Anything handed over would be queued by now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.shown.empty());
    SetMessageBoxPresenter(nullptr);
}

TEST(DesktopParts, AFolderTheDesktopCannotOpenShowsTheNotFoundBox) {
    App();
    Skin skin;
    CQtBackend backend;
    InstallDesktopParts(backend, 101, [] { return nullptr; });
    RecordingBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    FakeDesktopOpener desktop;
    // xdg-open on a desktop where no program opens folders.
    desktop.EndsWith(3);
    CMyGameMenuUI::OpenGameFolder({(desktop.folder / "run").string(), {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 30000));
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"找不到文件."});
    EXPECT_EQ(desktop.FolderGiven(), desktop.folder.string());
    SetMessageBoxPresenter(nullptr);
    SetExeChooser(nullptr);
}

TEST(DesktopParts, TheTrayIconIsTheProgramsPictureAndReadsOnLightAndDarkPanels) {
    App();
    Skin skin;
    CQtBackend backend;
    InstallDesktopParts(backend, 101, [] { return nullptr; });
    Plain main;
    ASSERT_NE(main.Create(nullptr, "棋舟", WS_POPUP, 0), nullptr);
    auto* tray = qApp->findChild<QSystemTrayIcon*>("UiLibTray:101");
    ASSERT_NE(tray, nullptr);
    const QIcon icon = tray->icon();
    ASSERT_FALSE(icon.isNull());

    // The picture the main window's title strip shows, not a settings gear.
    const QImage program = SkinImage("sysico.png");
    ASSERT_FALSE(program.isNull());
    const QImage shown = icon.pixmap(program.size()).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(shown == program);
    EXPECT_FALSE(shown == SkinImage("syssetico.png"));

    struct Panel {
        const char* name;
        QColor colour;
    };
    for (const Panel& panel : {Panel{"white", Qt::white}, Panel{"light grey", QColor(0xDE, 0xDE, 0xDE)},
                               Panel{"dark grey", QColor(0x2B, 0x2B, 0x2B)}, Panel{"black", Qt::black}})
        for (int slot : {16, 22, 24}) {
            SCOPED_TRACE(std::string(panel.name) + " panel, slot " + std::to_string(slot));
            EXPECT_GE(ShareThatStandsOut(icon, panel.colour, slot), 0.2);
        }
    DestroyWindow(main.GetHWND());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesktopParts, TheProgramChooserListsEveryFileFirstAndBelongsToTheWindowInUse) {
    App();
    Skin skin;
    CQtBackend backend;
    Plain main;
    ASSERT_NE(main.Create(nullptr, "棋舟", WS_POPUP, 0), nullptr);
    HWND mainHwnd = main.GetHWND();
    InstallDesktopParts(backend, 101, [mainHwnd] { return mainHwnd; });
    const bool translated = QFileInfo::exists(QtTranslationsFolder() + "/qtbase_zh_CN.qm");

    struct Seen {
        QWidget* owner = nullptr;
        QStringList filters;
        QString selected, lookIn, fileName;
    } seen;
    std::string chosen = "untouched";
    auto* dialog = new SelfDeletingPlain;
    ASSERT_NE(dialog->Create(mainHwnd, "", WS_POPUP, 0), nullptr);
    HWND dialogHwnd = dialog->GetHWND();
    QWidget* dialogWidget = CQtBackend::WidgetOf(dialogHwnd);
    // In the dialog's modal loop: the chooser, which the user cancels.
    Soon([&] {
        WhenChooserOpens([&](QFileDialog* chooser) {
            if (!chooser) return;
            seen.owner = chooser->parentWidget();
            seen.filters = chooser->nameFilters();
            seen.selected = chooser->selectedNameFilter();
            if (auto* label = chooser->findChild<QLabel*>("lookInLabel")) seen.lookIn = label->text();
            if (auto* label = chooser->findChild<QLabel*>("fileNameLabel")) seen.fileName = label->text();
        });
        chosen = ChooseExeFile();
        PostMessage(dialogHwnd, WM_CLOSE, 2);
    });
    dialog->ShowModal();

    EXPECT_EQ(chosen, "");
    ASSERT_FALSE(seen.filters.isEmpty()) << "no chooser came up";
    EXPECT_EQ(seen.owner, dialogWidget) << "the chooser belongs to the dialog in use";
    EXPECT_EQ(seen.filters.value(0).toStdString(), "所有文件 (*)");
    EXPECT_EQ(seen.selected.toStdString(), seen.filters.value(0).toStdString());
    EXPECT_TRUE(seen.filters.contains(QString::fromUtf8("Exe文件(*.exe)")))
        << seen.filters.join(";;").toStdString();
    if (translated) {
        // Qt's own texts in Chinese.
        EXPECT_NE(seen.lookIn.toStdString(), "Look in:");
        EXPECT_NE(seen.fileName.toStdString(), "File &name:");
        EXPECT_FALSE(seen.lookIn.isEmpty());
    }

    // Without a modal window over it the main window owns the chooser.
    seen = {};
    WhenChooserOpens([&](QFileDialog* chooser) { seen.owner = chooser ? chooser->parentWidget() : nullptr; });
    EXPECT_EQ(ChooseExeFile(), "");
    EXPECT_EQ(seen.owner, CQtBackend::WidgetOf(mainHwnd));

    DestroyWindow(mainHwnd);
    SetExeChooser(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(DesktopParts, QtsChineseTextsAreLoadedWhenInstalled) {
    App();
    if (!QFileInfo::exists(QtTranslationsFolder() + "/qtbase_zh_CN.qm"))
        GTEST_SKIP() << "Qt's Chinese translations are not installed";
    EXPECT_TRUE(LoadQtTranslations());
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Look in:"));
}
