// A browser tab of the main window: back, forward, refresh and stop over a
// web view, with the program's error page (and its retry button) for pages
// that do not load.
#pragma once

#include "uilib/ui_control.h"

#include <string>

class CMyIEWndUI : public UiLib::CContainerUI, public UiLib::CWebBrowserEventHandler {
public:
    // Builds "IEWndUI.xml" with the window's paint manager.
    explicit CMyIEWndUI(UiLib::CPaintManagerUI* manager);
    ~CMyIEWndUI() override;

    void Navigate(const std::string& address);

    void BeforeNavigate2(UiLib::CWebBrowserUI* browser, const std::string& url, bool& cancel) override;
    void NavigateError(UiLib::CWebBrowserUI* browser, const std::string& url, const std::string& frame,
                       int status, bool& cancel) override;
    void CommandStateChange(UiLib::CWebBrowserUI* browser, long command, bool enabled) override;

    const std::string& GetLastFailedAddress() const { return m_failedAddress; }
    // The page's own web view "ie8" (null when the layout did not build).
    UiLib::CWebBrowserUI* GetBrowser() const;

private:
    bool OnToolbar(UiLib::TNotifyUI* msg);

    UiLib::CControlUI* m_root = nullptr;
    UiLib::CControlUI* m_goBack = nullptr;
    UiLib::CControlUI* m_goForward = nullptr;
    std::string m_failedAddress;
};

// Lets layouts create browser tabs by the tag "IEWndUI".
void RegisterIEWndFactory(UiLib::CPaintManagerUI* manager);
