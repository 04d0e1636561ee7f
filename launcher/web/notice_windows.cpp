#include "launcher/web/notice_windows.h"

#include "launcher/core/app_settings.h"
#include "launcher/core/data_folder.h"
#include "launcher/ui/game_process.h"
#include "launcher/ui/menu_wnd.h"
#include "launcher/web/web_policy.h"
#include "uilib/ui_web.h"

#include <set>

using namespace UiLib;

namespace {

constexpr const char* kBlank = "about:blank";
constexpr int kProgramIcon = 101;

ShellOpener& Opener() {
    static ShellOpener opener;
    return opener;
}

// Addresses of the news pop-ups open now (UI thread only).
std::multiset<std::string>& OpenNews() {
    static std::multiset<std::string> open;
    return open;
}

} // namespace

void SetShellOpener(ShellOpener opener) {
    Opener() = std::move(opener);
}

void ShellOpen(const std::string& url) {
    if (!IsExternalBrowserAddress(url)) return;
    if (Opener()) {
        Opener()(url);
        return;
    }
    // The desktop's own browser; the address is one argument, never a shell
    // line. The opener may take its time (it can wait for a browser it
    // starts): the UI thread never waits for it.
    OpenWithDesktop(url);
}

NoticeTimes& GetNoticeTimes() {
    static NoticeTimes times;
    return times;
}

// ------------------------------------------------------------------ shared

CWebNoticeWnd::CWebNoticeWnd(const DialogShape& shape, const char* browserName, AppSettings& settings)
    : CSkinnedDialog(shape), m_settings(settings), m_browserName(browserName) {}

CWebNoticeWnd::~CWebNoticeWnd() {
    m_timer.Stop();
    if (CWebBrowserUI* browser = GetBrowser()) browser->SetWebBrowserEventHandler(nullptr);
}

CWebBrowserUI* CWebNoticeWnd::GetBrowser() {
    CControlUI* c = m_pm.FindControl(m_browserName);
    return c ? static_cast<CWebBrowserUI*>(c->GetInterface("WebBrowser")) : nullptr;
}

void CWebNoticeWnd::Navigate(const std::string& address) {
    CWebBrowserUI* browser = GetBrowser();
    if (!browser) return;
    if (address != kBlank) m_pageAddress = address;
    if (!browser->GetWebBrowser()) {
        browser->SetWebBrowserEventHandler(this);
        if (!browser->CreateBrowser()) return;
    }
    browser->Navigate2(address);
}

bool CWebNoticeWnd::ShowNotice() {
    HWND hwnd = GetHWND();
    // The window in use: a modal dialog, else the menu opened last.
    HWND inUse = GetModalWindow();
    const bool dialogOpen = inUse != nullptr;
    if (!inUse && !g_menuObserver.Empty()) inUse = g_menuObserver.Menus().back()->GetHWND();
    if (!inUse) {
        ::UiLib::ShowWindow(hwnd, SW_SHOWNORMAL);
        return true;
    }
    if (dialogOpen) {
        const LONG_PTR exStyle = GetWindowLong(hwnd, GWL_EXSTYLE);
        m_underDialog = true;
        m_wasTopmost = exStyle & WS_EX_TOPMOST;
        SetWindowLong(hwnd, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_TOPMOST));
    }
    ::UiLib::ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // A menu is top-most: only a top-most notice could cover it.
    if (dialogOpen || (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST)) StackWindowUnder(hwnd, inUse);
    return false;
}

LRESULT CWebNoticeWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == UIMSG_MODALENDED && m_underDialog && !GetModalWindow()) {
        // The dialogs are gone: the notice comes up where they were.
        m_underDialog = false;
        HWND hwnd = GetHWND();
        if (m_wasTopmost) SetWindowLong(hwnd, GWL_EXSTYLE, GetWindowLong(hwnd, GWL_EXSTYLE) | WS_EX_TOPMOST);
        if (IsWindowVisible(hwnd)) RaiseWindow(hwnd);
        return 0;
    }
    if (uMsg == WM_SETFOCUS && m_underDialog && !IsWindowUnderPointer(GetHWND())) {
        // Under a dialog the notice is held with the rest: an activation that
        // is the window manager's choice (as another window closes) goes on
        // to the dialog, as the main window's does. One the user's click
        // brings, with the pointer on the notice, is the notice's.
        if (HWND modal = GetModalWindow()) {
            ::UiLib::SetFocus(modal);
            return 0;
        }
    }
    return CSkinnedDialog::HandleMessage(uMsg, wParam, lParam);
}

void CWebNoticeWnd::NavigateError(CWebBrowserUI*, const std::string&, const std::string&, int, bool& cancel) {
    // The page did not load: close without noting anything, so the next
    // run tries again.
    cancel = true;
    PostMessage(WM_CLOSE, kDialogDone);
}

// -------------------------------------------------------------- ad pop-up

CPopIEWndUI::CPopIEWndUI(AppSettings& settings, std::int64_t lifetimeSeconds)
    : CWebNoticeWnd(kPopIEShape, "ie9", settings), m_lifetime(ReplySeconds(lifetimeSeconds)) {}

void CPopIEWndUI::OnInitDialog() {
    HWND hwnd = GetHWND();
    m_timer.Start(GetNoticeTimes().adShowDelay, [this, hwnd] {
        if (!IsWindow(hwnd)) return;
        // The focus the pop-up takes as it shows is its own, not the user's
        // turning to it: the flag passes that one by. Shown without the
        // focus, there is none to pass by, and the user's first turning to
        // it already counts.
        if (!ShowNotice()) m_focus = false;
        ::UiLib::PostMessage(hwnd, MSG_AD_POPUP_SHOWN);
    });
}

LRESULT CPopIEWndUI::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_NCHITTEST && !m_focus) StopTimer();
    return CWebNoticeWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CPopIEWndUI::HandlePrivateMessage(UINT uMsg, WPARAM, LPARAM, bool& handled) {
    handled = uMsg == MSG_AD_POPUP_SHOWN;
    if (handled) {
        HWND hwnd = GetHWND();
        m_timer.Start(m_lifetime, [hwnd] {
            if (IsWindow(hwnd)) ::UiLib::PostMessage(hwnd, WM_CLOSE, kDialogDone);
        });
    }
    return 0;
}

void CPopIEWndUI::OnPopupPress() {
    StopTimer();
}

void CPopIEWndUI::Notify(TNotifyUI& msg) {
    if (msg.sType == "setfocus") {
        if (m_focus) {
            SendMessage(WM_KILLFOCUS);
            m_focus = false;
        } else {
            StopTimer();
        }
    } else if (msg.sType == "click" && msg.pSender && msg.pSender->GetName() == "close") {
        PostMessage(WM_CLOSE, kDialogDone);
    }
}

void CPopIEWndUI::BeforeNavigate2(CWebBrowserUI* browser, const std::string& url, bool& cancel) {
    if (m_firstPage || url == kBlank) return;
    // A link the user clicked leaves for the system browser; the pop-up has
    // done its work either way.
    if (browser && browser->IsUserNavigation()) {
        StopTimer();
        cancel = true;
        if (MayOpenInSystemBrowser(url, true)) ShellOpen(url);
    }
    PostMessage(WM_CLOSE, kDialogDone);
}

void CPopIEWndUI::NavigateComplete2(CWebBrowserUI*, const std::string& url) {
    if (url == kBlank) return;
    const std::string today = TodayStamp();
    if (m_settings.Get(&AppSettings::AdTime) != today) m_settings.SaveAdTime(today);
    m_firstPage = false;
}

// ------------------------------------------------------------ news pop-up

CPopWndUI::CPopWndUI(AppSettings& settings, std::int64_t) : CWebNoticeWnd(kPopShape, "ie9", settings) {}

CPopWndUI::~CPopWndUI() {
    if (!m_pageAddress.empty()) {
        auto it = OpenNews().find(m_pageAddress);
        if (it != OpenNews().end()) OpenNews().erase(it);
    }
}

void CPopWndUI::Navigate(const std::string& address) {
    const std::string before = m_pageAddress;
    CWebNoticeWnd::Navigate(address);
    if (m_pageAddress == before) return;
    if (!before.empty()) {
        auto it = OpenNews().find(before);
        if (it != OpenNews().end()) OpenNews().erase(it);
    }
    OpenNews().insert(m_pageAddress);
}

bool CPopWndUI::IsOpen(const std::string& address) {
    return OpenNews().contains(address);
}

void CPopWndUI::OnInitDialog() {
    HWND hwnd = GetHWND();
    m_timer.Start(GetNoticeTimes().newsShowDelay, [this, hwnd] {
        if (!IsWindow(hwnd)) return;
        ShowNotice();
        ::UiLib::PostMessage(hwnd, MSG_NEWS_POPUP_SHOWN);
    });
}

LRESULT CPopWndUI::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The user turned to the pop-up: it stays until closed by hand.
    if (uMsg == WM_NCHITTEST && IsWindowVisible(GetHWND())) StopTimer();
    return CWebNoticeWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CPopWndUI::HandlePrivateMessage(UINT uMsg, WPARAM, LPARAM, bool& handled) {
    handled = uMsg == MSG_NEWS_POPUP_SHOWN;
    if (handled) {
        HWND hwnd = GetHWND();
        m_timer.Start(GetNoticeTimes().newsLifetime, [hwnd] {
            if (IsWindow(hwnd)) ::UiLib::PostMessage(hwnd, WM_CLOSE, kDialogDone);
        });
    }
    return 0;
}

void CPopWndUI::OnPopupPress() {
    StopTimer();
}

void CPopWndUI::Notify(TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender && msg.pSender->GetName() == "close")
        PostMessage(WM_CLOSE, kDialogDone);
}

void CPopWndUI::BeforeNavigate2(CWebBrowserUI* browser, const std::string& url, bool& cancel) {
    if (m_firstPage || url == kBlank) return;
    if (browser && browser->IsUserNavigation()) {
        StopTimer();
        cancel = true;
        if (MayOpenInSystemBrowser(url, true)) ShellOpen(url);
    }
    PostMessage(WM_CLOSE, kDialogDone);
}

void CPopWndUI::NavigateComplete2(CWebBrowserUI*, const std::string& url) {
    if (url == kBlank || !m_firstPage) return;
    // The reply's address, not where a redirect ended: that is what the next
    // reply is compared with.
    m_settings.SaveNewsUrl(m_pageAddress);
    m_firstPage = false;
}

// ------------------------------------------------------- daily news window

CMiniInformationWndUI::CMiniInformationWndUI(AppSettings& settings)
    : CWebNoticeWnd(kMiniInformationShape, "ie10", settings) {}

void CMiniInformationWndUI::OnInitDialog() {
    SetIcon(kProgramIcon);
    HWND hwnd = GetHWND();
    m_timer.Start(GetNoticeTimes().dailyShowDelay, [this, hwnd] {
        if (!IsWindow(hwnd)) return;
        CenterWindow();
        ShowNotice();
    });
}

void CMiniInformationWndUI::Notify(TNotifyUI& msg) {
    if (msg.sType != "click" || !msg.pSender) return;
    if (msg.pSender->GetName() == "close")
        PostMessage(WM_CLOSE, kDialogDone);
    else if (msg.pSender->GetName() == "mini")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
}

void CMiniInformationWndUI::NavigateComplete2(CWebBrowserUI*, const std::string& url) {
    // The first page after about:blank is the one asked for, wherever a
    // redirect took it.
    if (url == kBlank || !m_firstPage || m_pageAddress.empty()) return;
    m_firstPage = false;
    const std::string today = TodayStamp();
    if (m_settings.Get(&AppSettings::NewsTime) != today) m_settings.SaveNewsTime(today);
}
