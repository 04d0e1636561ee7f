// The windows that show the web service's news and ads: the ad pop-up, the
// news pop-up (both small, in the work area's bottom-right corner) and the
// daily news window. Each shows one page after a delay, notes in the settings
// that it was shown once its page loaded, and closes when its page fails.
#pragma once

#include "launcher/ui/skinned_dialog.h"
#include "launcher/web/single_shot_timer.h"

#include <chrono>
#include <functional>
#include <string>

class AppSettings;

// Private messages of the pop-ups: shown, start the auto-close timer.
constexpr UINT MSG_AD_POPUP_SHOWN = 1133;
constexpr UINT MSG_NEWS_POPUP_SHOWN = 1134;

// Hands an address to the system browser. Tests put a recorder here.
using ShellOpener = std::function<void(const std::string& url)>;
void SetShellOpener(ShellOpener opener);
void ShellOpen(const std::string& url);

// Times of the three windows; tests shorten them.
struct NoticeTimes {
    std::chrono::milliseconds adShowDelay{10000};
    std::chrono::milliseconds newsShowDelay{5000};
    std::chrono::milliseconds newsLifetime{10000};
    std::chrono::milliseconds dailyShowDelay{10000};
};
NoticeTimes& GetNoticeTimes();

// What the three share: the skinned window with one web view.
class CWebNoticeWnd : public CSkinnedDialog, public UiLib::CWebBrowserEventHandler {
public:
    CWebNoticeWnd(const DialogShape& shape, const char* browserName, AppSettings& settings);
    ~CWebNoticeWnd() override;

    void Navigate(const std::string& address);
    // The address the window was asked to show (not about:blank).
    const std::string& GetPageAddress() const { return m_pageAddress; }
    UiLib::CWebBrowserUI* GetBrowser();
    bool IsTimerRunning() const { return m_timer.IsRunning(); }

protected:
    void StopTimer() { m_timer.Stop(); }
    // Shows the window. While a modal dialog or a menu of the launcher is
    // open, what the user types or chooses there must not be lost: the window
    // then appears without the keyboard and under them (a top-most one gives
    // up that place while a dialog is open, and comes up again once the last
    // dialog is gone). Answers whether it was activated.
    bool ShowNotice();
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void NavigateError(UiLib::CWebBrowserUI* browser, const std::string& url, const std::string& frame,
                       int status, bool& cancel) override;

    AppSettings& m_settings;
    const char* m_browserName;
    std::string m_pageAddress;
    bool m_firstPage = true;
    CSingleShotTimer m_timer; // the show timer, then the auto-close timer

private:
    bool m_underDialog = false; // shown under a modal dialog that may still be open
    bool m_wasTopmost = false;  // ...and top-most before
};

// Ad pop-up: shown after 10 s, closes after the reply's lifetime.
class CPopIEWndUI : public CWebNoticeWnd {
public:
    CPopIEWndUI(AppSettings& settings, std::int64_t lifetimeSeconds);
    std::chrono::milliseconds GetLifetime() const { return m_lifetime; }

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnInitDialog() override;
    void OnPopupPress() override;
    void Notify(UiLib::TNotifyUI& msg) override;
    LRESULT HandlePrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void BeforeNavigate2(UiLib::CWebBrowserUI* browser, const std::string& url, bool& cancel) override;
    void NavigateComplete2(UiLib::CWebBrowserUI* browser, const std::string& url) override;

private:
    bool m_focus = true;
    std::chrono::milliseconds m_lifetime;
};

// News pop-up: shown after 5 s, closes 10 s later; the reply's seconds are
// taken but not used.
class CPopWndUI : public CWebNoticeWnd {
public:
    CPopWndUI(AppSettings& settings, std::int64_t seconds);
    ~CPopWndUI() override;
    void Navigate(const std::string& address);
    // Whether a news pop-up for this address is open now.
    static bool IsOpen(const std::string& address);

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnInitDialog() override;
    void OnPopupPress() override;
    void Notify(UiLib::TNotifyUI& msg) override;
    LRESULT HandlePrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void BeforeNavigate2(UiLib::CWebBrowserUI* browser, const std::string& url, bool& cancel) override;
    void NavigateComplete2(UiLib::CWebBrowserUI* browser, const std::string& url) override;
};

// Daily news window: 700 x 450, shown centred after 10 s, stays until closed.
class CMiniInformationWndUI : public CWebNoticeWnd {
public:
    explicit CMiniInformationWndUI(AppSettings& settings);

protected:
    void OnInitDialog() override;
    void Notify(UiLib::TNotifyUI& msg) override;
    void NavigateComplete2(UiLib::CWebBrowserUI* browser, const std::string& url) override;
};
