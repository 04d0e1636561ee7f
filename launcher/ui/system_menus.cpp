#include "launcher/ui/system_menus.h"

#include "launcher/core/self_update.h"
#include "launcher/ui/main_frame.h"
#include "launcher/ui/system_set.h"

#include <thread>

using namespace UiLib;

void OpenSystemSettings() {
    if (!g_mainFrame) return;
    RunModalDialog(new CSystemSetUI(g_mainFrame->settings), g_mainFrame->GetHWND());
}

static void ShowMainWindow() {
    if (g_mainFrame && IsWindow(g_mainFrame->GetHWND()))
        UiLib::ShowWindow(g_mainFrame->GetHWND(), SW_SHOWNORMAL);
}

static void QuitLauncher() {
    // Quits whatever the close button's setting says.
    if (g_mainFrame && IsWindow(g_mainFrame->GetHWND())) g_mainFrame->Close(1);
}

// Nothing after the modal dialog may use the menu: it is closed and deleted
// while the dialog runs.
void CSystemMenuUI::OnItemChosen(std::string name) {
    if (name == "systemset") {
        OpenSystemSettings();
    } else if (name == "checkupdate") {
        if (g_mainFrame && !g_mainFrame->disableWorkers) {
            MainFrame* frame = g_mainFrame;
            std::thread([frame] { MenuUpdateThread(*frame); }).detach();
        }
    } else if (name == "quit") {
        QuitLauncher();
    }
}

void CTrayMenuUI::OnItemChosen(std::string name) {
    if (name == "showmain") {
        ShowMainWindow();
    } else if (name == "systemset") {
        ShowMainWindow();
        OpenSystemSettings();
    } else if (name == "quit") {
        QuitLauncher();
    }
}
