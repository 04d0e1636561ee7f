// The game list page (the first tab of the main window) and the dialog that
// adds a game by hand.
#pragma once

#include "launcher/ui/skinned_dialog.h"
#include "uilib/ui_control.h"

#include <string>

class CMyGameWndUI : public UiLib::CContainerUI, public UiLib::CWebBrowserEventHandler {
public:
    // Builds the page layout with the main window's manager.
    explicit CMyGameWndUI(UiLib::CPaintManagerUI* manager);
    ~CMyGameWndUI() override;
    std::string GetClass() const override { return "MyGameWndUI"; }

    // Shows a guide page in the page's browser "ie7" (nothing without one).
    void ShowGuide(const std::string& url);
    // The guide's page process ended (it crashed, or was killed): the guide
    // loads once more; should that load's process end too, the pane stays
    // blank until the next ShowGuide. Other failures leave the pane as it is.
    void NavigateError(UiLib::CWebBrowserUI* browser, const std::string& url, const std::string& frame,
                       int status, bool& cancel) override;
    bool OpenAddGameDialog(UiLib::TNotifyUI* msg);
    bool StartSelectedGame(UiLib::TNotifyUI* msg);

private:
    UiLib::CControlUI* m_root = nullptr;
    std::string m_guideAddress;   // what ShowGuide was last given
    bool m_guideReloaded = false; // its one more load is spent
};

// The name a chosen program file suggests: its file name without a trailing
// ".exe" (any letter case).
std::string GameNameFromPath(const std::string& path);

class AddGameManualWnd : public CSkinnedDialog {
public:
    AddGameManualWnd();
    void Notify(UiLib::TNotifyUI& msg) override;
    void Browse();
    void Confirm();

protected:
    void OnInitDialog() override;

private:
    UiLib::CControlUI* m_gameName = nullptr;
    UiLib::CControlUI* m_exePath = nullptr;
    UiLib::CControlUI* m_ok = nullptr;
    UiLib::CControlUI* m_browse = nullptr;
};
