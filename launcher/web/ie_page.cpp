#include "launcher/web/ie_page.h"

#include "launcher/ui/skinned_dialog.h"
#include "launcher/web/web_policy.h"
#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"
#include "uilib/ui_web.h"

using namespace UiLib;

namespace {

// Browser commands as the web view reports them.
constexpr long kCommandForward = 1;
constexpr long kCommandBack = 2;

} // namespace

CMyIEWndUI::CMyIEWndUI(CPaintManagerUI* manager) {
    CDialogBuilder builder;
    m_root = builder.Create("IEWndUI.xml", {}, nullptr, manager);
    if (!m_root) return; // an empty page: nothing to bind
    Add(m_root);
    for (const char* name : {"goback", "goforward", "gorefresh", "gostop"}) {
        CControlUI* button = manager ? manager->FindSubControlByName(m_root, name) : nullptr;
        if (!button) button = m_root->FindControl([&](CControlUI* c) { return c->GetName() == name; });
        if (button) button->OnNotify += MakeDelegate(this, &CMyIEWndUI::OnToolbar);
        if (std::string_view(name) == "goback") m_goBack = button;
        if (std::string_view(name) == "goforward") m_goForward = button;
    }
}

CMyIEWndUI::~CMyIEWndUI() {
    // The web view must not report to a page that is going away.
    if (CWebBrowserUI* browser = GetBrowser()) browser->SetWebBrowserEventHandler(nullptr);
}

CWebBrowserUI* CMyIEWndUI::GetBrowser() const {
    if (!m_root) return nullptr;
    // Every page has its own "ie8": look inside this page only.
    CControlUI* c = m_root->FindControl([](CControlUI* c) { return c->GetName() == "ie8"; });
    return c ? static_cast<CWebBrowserUI*>(c->GetInterface("WebBrowser")) : nullptr;
}

void CMyIEWndUI::Navigate(const std::string& address) {
    CWebBrowserUI* browser = GetBrowser();
    if (!browser) return;
    if (!browser->GetWebBrowser()) {
        browser->SetWebBrowserEventHandler(this);
        if (!browser->CreateBrowser()) return;
    }
    browser->Navigate2(address);
}

bool CMyIEWndUI::OnToolbar(TNotifyUI* msg) {
    if (!msg || msg->sType != "click" || !msg->pSender) return false;
    CWebBrowserUI* browser = GetBrowser();
    // Nothing to steer before the first navigation made the browser.
    if (!browser || !browser->GetWebBrowser()) return false;
    const std::string& name = msg->pSender->GetName();
    if (name == "goback")
        browser->GoBack();
    else if (name == "goforward")
        browser->GoForward();
    else if (name == "gorefresh")
        browser->Refresh();
    else if (name == "gostop")
        browser->Stop();
    return false;
}

void CMyIEWndUI::CommandStateChange(CWebBrowserUI*, long command, bool enabled) {
    if (command == kCommandBack && m_goBack) m_goBack->SetEnabled(enabled);
    if (command == kCommandForward && m_goForward) m_goForward->SetEnabled(enabled);
}

void CMyIEWndUI::NavigateError(CWebBrowserUI*, const std::string& url, const std::string&, int status,
                               bool&) {
    // The error page itself failing must not loop, nor become the retry
    // target. Its page process ending under it is no fault of the page: it
    // shows again, its retry still leading to the page that failed.
    if (url == ErrorPageAddress() && status == kPageProcessEndedStatus) {
        Navigate(ErrorPageAddress());
        return;
    }
    if (url == ErrorPageAddress() || IsRetryAddress(url)) return;
    m_failedAddress = url;
    Navigate(ErrorPageAddress());
}

void CMyIEWndUI::BeforeNavigate2(CWebBrowserUI*, const std::string& url, bool& cancel) {
    // Only the error page's own retry button leads here; a site's page whose
    // address merely contains "refresh" loads as any other.
    if (!IsRetryAddress(url)) return;
    cancel = true;
    if (!m_failedAddress.empty()) Navigate(m_failedAddress);
}

void RegisterIEWndFactory(CPaintManagerUI* manager) {
    CDialogBuilderCallbackEx::Register("IEWndUI",
                                       [manager]() -> CControlUI* { return new CMyIEWndUI(manager); });
}
