#include "launcher/app/desktop_parts.h"

#include "launcher/core/child_process.h"
#include "launcher/core/data_folder.h"
#include "launcher/ui/game_menu.h"
#include "launcher/ui/game_process.h"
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

#include <cerrno>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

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
    // The launcher speaks Chinese whatever the desktop's language is.
    auto* translator = new QTranslator(qApp);
    if (!translator->load("qtbase_zh_CN", QtTranslationsFolder())) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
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
    const bool chosen = dialog->exec() == QDialog::Accepted;
    std::string path;
    if (dialog && chosen && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst().toStdString();
    delete dialog.data();
    return path;
}

bool OpenFolderOnDesktop(const std::string& folder, std::function<void(bool opened)> ended) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty()) return false;
    const pid_t pid = StartChild({{opener, folder}, {}, true, -1});
    if (pid < 0) return false;
    std::thread([pid, ended = std::move(ended)] {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // Its status lost (reaped elsewhere): it did start, so no complaint.
        const bool opened = r < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (ended) ended(opened);
    }).detach();
    return true;
}

void InstallDesktopParts(CQtBackend& backend, int iconId, std::function<HWND()> mainWindow) {
    backend.RegisterIcon(iconId, ProgramIcon());
    LoadQtTranslations();
    SetExeChooser(
        [mainWindow = std::move(mainWindow)] { return ChooseProgramFile(InputWindow(mainWindow())); });
    // A folder nothing could open is reported as one that is not there.
    SetFolderOpener([](const std::string& folder) {
        return OpenFolderOnDesktop(folder, [](bool opened) {
            if (opened) return;
            if (IUiBackend* ui = GetBackend()) ui->Post([] { NotFoundBox(); });
        });
    });
}
