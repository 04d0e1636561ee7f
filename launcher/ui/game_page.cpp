/*
 * Game list page and the dialog for adding a game by hand. The page builds its layout from XML,
 * then wires the add button to the dialog and the start button to StartProgram. The start button
 * begins disabled. ShowGuide loads a guide into the page's browser. NavigateError loads that guide
 * once more if its page process ends. The dialog's Browse fills the path and a suggested name.
 * Confirm checks the path and the name, adds the game to the main frame's store, and rebuilds the
 * game buttons from the store.
 */
#include "launcher/ui/game_page.h"

#include "launcher/core/data_folder.h"
#include "launcher/core/message_box.h"
#include "launcher/ui/game_menu.h"
#include "launcher/ui/game_process.h"
#include "launcher/ui/main_frame.h"
#include "uilib/ui_builder.h"
#include "uilib/ui_web.h"

#include <algorithm>
#include <cctype>

using namespace UiLib;

CMyGameWndUI::CMyGameWndUI(CPaintManagerUI* manager) {
    CDialogBuilder builder;
    m_root = builder.Create("MyGameListWnd.xml", {}, nullptr, manager);
    // A layout that fails to build leaves the page empty, with no handlers wired.
    if (!m_root) return;
    Add(m_root);
    if (CControlUI* add = m_root->FindControl([](CControlUI* c) { return c->GetName() == "addgamebtn"; }))
        add->OnNotify += MakeDelegate(this, &CMyGameWndUI::OpenAddGameDialog);
    if (CControlUI* start = m_root->FindControl([](CControlUI* c) { return c->GetName() == "startgame"; })) {
        start->OnNotify += MakeDelegate(this, &CMyGameWndUI::StartSelectedGame);
        // Whatever is pressed, this button stays disabled until some other code enables it.
        start->SetEnabled(false);
    }
}

CMyGameWndUI::~CMyGameWndUI() = default;

void CMyGameWndUI::ShowGuide(const std::string& url) {
    CControlUI* found = FindControl([](CControlUI* c) { return c->GetName() == "ie7"; });
    auto* browser = dynamic_cast<CWebBrowserUI*>(found);
    if (!browser) return;
    // The event handler is attached and the browser created only on the first call. If creation
    // fails, nothing navigates and the previous address is kept.
    if (!browser->GetWebBrowser()) {
        browser->SetWebBrowserEventHandler(this);
        if (!browser->CreateBrowser()) return;
    }
    m_guideAddress = url;
    // Reset here so that each new guide gets its own one extra load.
    m_guideReloaded = false;
    browser->Navigate2(url);
}

void CMyGameWndUI::NavigateError(CWebBrowserUI* browser, const std::string&, const std::string&, int status,
                                 bool&) {
    // Only the page process ending costs the pane its page; a guide that
    // does not load stays as it is, and a second end is not followed.
    if (status != kPageProcessEndedStatus || m_guideReloaded || !browser) return;
    // Set before navigating, so that if this load's process also ends, the next call returns
    // early.
    m_guideReloaded = true;
    browser->Navigate2(m_guideAddress);
}

bool CMyGameWndUI::OpenAddGameDialog(TNotifyUI* msg) {
    if (!msg || msg->sType != "click") return false;
    // Every click is reported as handled, whatever the dialog ends with.
    RunModalDialog(new AddGameManualWnd, g_mainFrame ? g_mainFrame->GetHWND() : nullptr);
    return true;
}

bool CMyGameWndUI::StartSelectedGame(TNotifyUI* msg) {
    // The sender's user data is taken as the path of the program to start.
    if (!msg || msg->sType != "click" || !msg->pSender) return false;
    // Neither the program itself nor the desktop's handler could start it.
    if (!StartProgram(msg->pSender->GetUserData())) NotFoundBox();
    return true;
}

// Only '/' separates folders. For example, "/opt/games/Doom.EXE" gives "Doom". A name of exactly
// ".exe", or a path ending in '/', gives an empty name.
std::string GameNameFromPath(const std::string& path) {
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        std::transform(tail.begin(), tail.end(), tail.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (tail == ".exe") name.resize(name.size() - 4);
    }
    return name;
}

AddGameManualWnd::AddGameManualWnd() : CSkinnedDialog(kAddGameShape) {}

void AddGameManualWnd::OnInitDialog() {
    // Any of these may be null if the skin lacks it, so each use below checks first.
    m_gameName = m_pm.FindControl("gamename");
    m_exePath = m_pm.FindControl("exepath");
    m_ok = m_pm.FindControl("ok");
    m_browse = m_pm.FindControl("browser");
}

void AddGameManualWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != "click" || !msg.pSender) return;
    const std::string& name = msg.pSender->GetName();
    if (name == "close" || name == "cancel")
        PostMessage(WM_CLOSE, kDialogCancelled);
    else if (name == "browser")
        Browse();
    else if (name == "ok")
        Confirm();
}

void AddGameManualWnd::Browse() {
    std::string chosen = ChooseExeFile();
    // An empty choice means the picker was dismissed, and both fields keep what the user typed.
    if (chosen.empty()) return;
    if (m_exePath) m_exePath->SetText(chosen);
    // This overwrites any name the user had already typed.
    if (m_gameName) m_gameName->SetText(GameNameFromPath(chosen));
}

void AddGameManualWnd::Confirm() {
    std::string path = m_exePath ? m_exePath->GetText() : std::string();
    // Only the path is required here; an empty name goes on to the duplicate check as it is.
    if (path.empty()) {
        ShowMessageBox(GetHWND(), "请指定游戏执行文件!", "", "错误", kIconError);
        return;
    }
    GameInfo game;
    game.name = m_gameName ? m_gameName->GetText() : std::string();
    game.path = path;
    if (!g_mainFrame) return;
    // A clash keeps the dialog open, so the user can change the name and press ok again.
    if (g_mainFrame->games.FindByName(game.name)) {
        ShowMessageBox(GetHWND(), "游戏名称已存在.", "请重新输入游戏名称!", "提示", kIconError);
        return;
    }
    if (!g_mainFrame->games.AddUserGame(game)) return; // a box has said why
    // The list now holds what the file holds, games written there by hand too.
    g_mainFrame->SyncUserGameButtons();
    // The dialog closes only after the store accepted the game.
    Close(kDialogDone);
}
