#include "launcher/ui/skinned_dialog.h"

using namespace UiLib;

const DialogShape kAddGameShape{"AddGameManualWnd", "AddGameManualUI.xml", KeyFilter::Dialog, WS_CAPTION,
                                false};
const DialogShape kMessageBoxShape{"MyMessageBox", "MyMessageBox.xml", KeyFilter::Dialog, WS_CAPTION, false};
const DialogShape kSystemSetShape{"SystemSetWnd", "SystemSet.xml", KeyFilter::Dialog, WS_CAPTION | WS_SYSMENU,
                                  false};
const DialogShape kMiniInformationShape{"MiniInformationWndUI", "MiniInformationWndUI.xml",
                                        KeyFilter::Swallow, WS_CAPTION | WS_MAXIMIZEBOX, false};
const DialogShape kPopIEShape{"PopWnd", "PopIEWndUI.xml", KeyFilter::Popup,
                              WS_CAPTION | WS_SYSMENU | WS_MINIMIZE | WS_MAXIMIZE, true};
const DialogShape kPopShape{"PopWnd", "PopWndUI.xml", KeyFilter::Popup,
                            WS_CAPTION | WS_SYSMENU | WS_MINIMIZE | WS_MAXIMIZE, true};

std::map<std::string, CDialogBuilderCallbackEx::Factory, std::less<>>& CDialogBuilderCallbackEx::Factories() {
    static std::map<std::string, Factory, std::less<>> factories;
    return factories;
}

bool CDialogBuilderCallbackEx::Register(std::string_view tag, Factory factory) {
    if (tag != "MyGameWnd" && tag != "IEWndUI") return false;
    Factories()[std::string(tag)] = std::move(factory);
    return true;
}

void CDialogBuilderCallbackEx::Unregister(std::string_view tag) {
    auto it = Factories().find(tag);
    if (it != Factories().end()) Factories().erase(it);
}

CControlUI* CDialogBuilderCallbackEx::CreateControl(std::string_view tag) {
    auto it = Factories().find(tag);
    return it == Factories().end() || !it->second ? nullptr : it->second();
}

CSkinnedDialog::CSkinnedDialog(const DialogShape& shape) : m_shape(shape) {}
CSkinnedDialog::~CSkinnedDialog() = default;

LRESULT CSkinnedDialog::OnCreate() {
    HWND hwnd = GetHWND();
    LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
    style = (style & ~static_cast<LONG_PTR>(m_shape.styleClear)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    SetWindowLong(hwnd, GWL_STYLE, style);
    if (m_shape.toolWindow) SetWindowLong(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    m_pm.Init(hwnd);
    m_pm.AddPreMessageFilter(this);
    CDialogBuilder builder;
    // A layout that cannot be built leaves an empty window, as with the main
    // window: nothing to show, nothing to crash on.
    if (CControlUI* root = builder.Create(m_shape.layout, {}, &m_callback, &m_pm)) {
        m_pm.AttachDialog(root);
        m_pm.AddNotifier(this);
    }
    OnInitDialog();
    return 0;
}

LRESULT CSkinnedDialog::OnNcHitTest(LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(GetHWND(), pt);
    return CaptionHitTest(m_pm, pt, {"ButtonUI"});
}

LRESULT CSkinnedDialog::HandlePrivateMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

LRESULT CSkinnedDialog::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_SIZE: {
        SIZE corner = m_pm.GetRoundCorner();
        // A minimised window keeps the region it had.
        if (!IsIconic(GetHWND()) && (corner.cx != 0 || corner.cy != 0)) {
            LONG cx = LOWORD(static_cast<DWORD_PTR>(lParam)), cy = HIWORD(static_cast<DWORD_PTR>(lParam));
            SetWindowRoundRegion(GetHWND(), {0, 0, cx + 1, cy + 1}, static_cast<int>(corner.cx),
                                 static_cast<int>(corner.cy));
        }
        break;
    }
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        return 0;
    case WM_SYSCOMMAND:
        // Closed by the window manager rather than by a button: cancelled.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            PostMessage(WM_CLOSE, kDialogCancelled);
            return 0;
        }
        break;
    case WM_NCHITTEST:
        return OnNcHitTest(lParam);
    case WM_NCACTIVATE:
        if (IsIconic(GetHWND())) break;
        return wParam == 0 ? TRUE : FALSE;
    default: {
        bool handled = false;
        LRESULT r = HandlePrivateMessage(uMsg, wParam, lParam, handled);
        if (handled) return r;
        break;
    }
    }
    LRESULT r = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, r)) return r;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CSkinnedDialog::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& handled) {
    if (uMsg == WM_LBUTTONDOWN) {
        if (m_shape.filter == KeyFilter::Popup) OnPopupPress();
        return 0;
    }
    if (uMsg != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE)) return 0;
    handled = true;
    if (wParam == VK_ESCAPE && m_shape.filter == KeyFilter::Dialog) PostMessage(WM_CLOSE, kDialogCancelled);
    return 0;
}

void CSkinnedDialog::Notify(TNotifyUI&) {}

void CSkinnedDialog::OnFinalMessage(HWND) {
    m_pm.RemovePreMessageFilter(this);
    m_pm.RemoveNotifier(this);
    delete this;
}

UINT RunModalDialog(CSkinnedDialog* dialog, HWND owner) {
    IUiBackend* backend = GetBackend();
    if (!dialog) return 0;
    if (backend && !backend->IsUiThread()) {
        // Windows belong to the UI thread: the caller waits for the result.
        UINT result = 0;
        backend->RunBlocking([&] { result = RunModalDialog(dialog, owner); });
        return result;
    }
    // Shown by the modal loop once centred, so it never flashes at the corner.
    if (!dialog->Create(owner, "", kDialogStyle & ~static_cast<DWORD>(WS_VISIBLE), 0)) {
        if (!dialog->GetHWND()) delete dialog; // no window was made, so nobody else frees it
        return 0;
    }
    dialog->CenterWindow();
    return dialog->ShowModal();
}
