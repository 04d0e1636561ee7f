/*
 * Pop-up menu for one game button in the main window. The constructor copies that game's commands
 * from the main frame by the button's key. ShowAt shows the menu, and OnItemChosen sends each item
 * to one of the static actions. DeleteGame does one of two things. For a game added by hand, it
 * removes the stored record and rebuilds the buttons. For any other game, it starts the
 * uninstaller and hands it to a detached thread. That thread waits for the uninstall to end, then
 * posts back to the UI thread to drop the button once the game's files are gone.
 */
#include "launcher/ui/game_menu.h"

#include "launcher/core/message_box.h"
#include "launcher/core/text.h"
#include "launcher/ui/main_frame.h"

#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <utility>

using namespace UiLib;

namespace {

// An empty path counts as missing. A successful stat counts as present, even when the path is a
// folder.
bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

} // namespace

void NotFoundBox() {
    ShowMessageBox(g_mainFrame ? g_mainFrame->GetHWND() : nullptr, "找不到文件.", "应用程序可能被移动或删除!",
                   "提示", kIconError);
}

// When no game has this key, m_game stays default-constructed.
CMyGameMenuUI::CMyGameMenuUI(HWND parent, int buttonKey) : CMenuWnd(parent), m_buttonKey(buttonKey) {
    if (g_mainFrame)
        if (auto game = g_mainFrame->GameOfKey(buttonKey)) m_game = std::move(*game);
}

void CMyGameMenuUI::ShowAt(int x, int y) {
    // The delete item is relabelled only when the popup succeeded and the game was added by hand.
    if (!Popup("xml", "MyGameMenu.xml", MENU_ALIGN_LEFT | MENU_ALIGN_TOP, {x, y}) || !m_game.addedByHand)
        return;
    if (CControlUI* item = GetPaintManager().FindControl("deletegame")) item->SetText("取消收藏");
}

void CMyGameMenuUI::OnItemChosen(std::string name) {
    if (name == "startgame")
        StartGame(m_game);
    else if (name == "opendir")
        OpenGameFolder(m_game);
    else if (name == "deletegame")
        DeleteGame(m_buttonKey, m_game);
}

void CMyGameMenuUI::StartGame(const GameCommands& game) {
    if (!Exists(game.path)) {
        NotFoundBox();
        return;
    }
    if (!StartProgram(game.path)) NotFoundBox();
}

void CMyGameMenuUI::OpenGameFolder(const GameCommands& game) {
    // A folder nothing could open is reported as one that is not there.
    if (!OpenFolder(WorkingFolderOf(game.path), NotFoundBox)) NotFoundBox();
}

void CMyGameMenuUI::DeleteGame(int buttonKey, const GameCommands& game) {
    if (game.addedByHand) {
        if (!g_mainFrame) return;
        if (!g_mainFrame->ButtonOfKey(buttonKey)) return; // gone meanwhile
        // The button's own record, not the first of its name; false: still in the file.
        const GameStore::RecordId record = g_mainFrame->RecordOfKey(buttonKey);
        if (!g_mainFrame->games.RemoveUserGame(record)) return;
        // Its button goes with its record, and the others follow what the
        // user wrote into the file meanwhile.
        g_mainFrame->SyncUserGameButtons();
        return;
    }
    if (!Exists(game.uninstall)) {
        NotFoundBox();
        return;
    }
    // The run owns the uninstall; its destructor waits for it, so the run moves to the thread
    // rather than dying here.
    auto run = std::make_unique<UninstallRun>(game.uninstall);
    if (!run->Started()) {
        LogLine("the uninstaller " + game.uninstall +
                " could not be started: " + std::strerror(run->Error()));
        ShowMessageBox(g_mainFrame ? g_mainFrame->GetHWND() : nullptr, "启动卸载失败.",
                       "请检查游戏设置稍后重试!", "提示", kIconError);
        return;
    }
    // The thread gets the key, not the menu, so the menu window may close while the uninstall goes
    // on.
    std::thread(UninstallWatchThread, std::move(run), buttonKey).detach();
}

void UninstallWatchThread(std::unique_ptr<UninstallRun> run, int buttonKey) {
    // This runs off the UI thread, so g_mainFrame is touched only inside the posted callback.
    run->Wait();
    IUiBackend* backend = GetBackend();
    if (!backend) return;
    backend->Post([buttonKey] {
        if (!g_mainFrame) return;
        // The game is looked up again by key, because the button may have gone or changed while
        // the uninstall ran.
        auto game = g_mainFrame->GameOfKey(buttonKey);
        if (!game) return; // removed meanwhile
        // If the uninstaller deletes only itself and leaves the program, the button stays.
        if (!Exists(game->path) && !Exists(game->uninstall))
            g_mainFrame->RemoveGameButton(g_mainFrame->ButtonOfKey(buttonKey));
    });
}
