// The launcher's parts from the desktop toolkit: the notification-area icon
// is the program's own picture and reads on light and dark panels; the
// program chooser lists Linux programs first, belongs to the window the user
// works in and speaks Chinese.
#include "launcher/app/desktop_parts.h"
#include "launcher/core/data_folder.h"
#include "launcher/skin/skin_archive.h"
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

#include <cmath>
#include <functional>
#include <span>

#include <gtest/gtest.h>

using namespace UiLib;

namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "desktop_parts_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
    double la = Luminance(a), lb = Luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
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
            if (Contrast(image.pixel(x, y), panel.rgb()) >= 3.0) ++standing;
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

} // namespace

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
    auto* dialog = new Plain;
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
