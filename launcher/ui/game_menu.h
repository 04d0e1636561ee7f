// The per-game menu of a game button: start the game, open its folder,
// delete it (run its uninstaller, or forget a game added by hand).
#pragma once

#include "launcher/ui/game_process.h"
#include "launcher/ui/menu_wnd.h"

#include <memory>

class CMyGameMenuUI : public CMenuWnd {
public:
    // `buttonKey` names the game's button in the main window (MainFrame::KeyOfButton).
    CMyGameMenuUI(HWND parent, int buttonKey);
    void ShowAt(int x, int y);

    // The three actions, also run by tests without a menu window.
    static void StartGame(const GameCommands& game);
    static void OpenGameFolder(const GameCommands& game);
    static void DeleteGame(int buttonKey, const GameCommands& game);

protected:
    void OnItemChosen(std::string name) override;

private:
    int m_buttonKey;
    GameCommands m_game;
};

// "找不到文件." / "应用程序可能被移动或删除!": a game, folder or uninstaller
// that is not there or that nothing could start.
void NotFoundBox();

// Waits until the uninstaller and what it left running are gone, then, on the
// UI thread, removes the game's button when neither the program nor the
// uninstaller is there any more.
void UninstallWatchThread(std::unique_ptr<UninstallRun> run, int buttonKey);
