#include "launcher/app/desktop_parts.h"

#include "launcher/core/data_folder.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QTranslator>

using namespace UiLib;

QIcon ProgramIcon() {
    QIcon icon;
    for (const char* member : {"sysico.png", "sysico32.png"}) {
        auto bytes = CPaintManagerUI::ReadResource(member);
        QImage image;
        if (bytes) image.loadFromData(bytes->data(), static_cast<int>(bytes->size()));
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QString QtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool LoadQtTranslations() {
    // The launcher speaks Chinese whatever the desktop's language is: Qt's
    // own dialogs, and the web engine's (its pages' context menu). The
    // engine names its actions as a view first asks for them, so this comes
    // before the first view.
    bool loaded = true;
    for (const char* catalog : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(qApp);
        if (!translator->load(catalog, QtTranslationsFolder())) {
            delete translator;
            loaded = false;
            continue;
        }
        QCoreApplication::installTranslator(translator);
    }
    return loaded;
}

HWND InputWindow(HWND main) {
    HWND window = main;
    while (window && !IsWindowEnabled(window)) {
        HWND modal = nullptr;
        for (HWND h : EnumWindows()) // oldest first: the newest one wins
            if (GetParent(h) == window && IsWindowVisible(h)) modal = h;
        if (!modal) break;
        window = modal;
    }
    return window;
}

QString ProgramChooserFilters() {
    // Linux programs carry no file name extension: the first filter lists
    // every file (the dialog cannot filter on the executable bit by name);
    // Windows programs keep their own filter.
    return QString::fromUtf8("所有文件 (*);;Exe文件(*.exe)");
}

std::string ChooseProgramFile(HWND owner) {
    QPointer<QFileDialog> dialog =
        new QFileDialog(CQtBackend::WidgetOf(owner), QString(), QDir::homePath(), ProgramChooserFilters());
    dialog->setObjectName("ProgramChooser");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool chosen = CQtBackend::RunToolkitDialog(dialog, owner) == QDialog::Accepted;
    std::string path;
    if (dialog && chosen && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst().toStdString();
    delete dialog.data();
    return path;
}

void InstallDesktopParts(CQtBackend& backend, int iconId, std::function<HWND()> mainWindow) {
    backend.RegisterIcon(iconId, ProgramIcon());
    LoadQtTranslations();
    SetExeChooser(
        [mainWindow = std::move(mainWindow)] { return ChooseProgramFile(InputWindow(mainWindow())); });
}
