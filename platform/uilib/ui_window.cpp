#include "uilib/ui_window.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace UiLib {

namespace {
std::atomic<IUiBackend*> g_backend{nullptr};
}

void SetBackend(IUiBackend* backend) {
    g_backend.store(backend);
}
IUiBackend* GetBackend() {
    return g_backend.load();
}

// What a window handle points at.
struct WindowRecord {
    CWindowWnd* wnd = nullptr;
    std::unique_ptr<INativeWindow> native;
    CPaintManagerUI* manager = nullptr;
    HWND parent = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    SIZE clientSize{};
    std::atomic<bool> alive{true};
    std::atomic<bool> finished{false}; // the final message has run
    bool destroying = false;
    bool modal = false; // the modal loop runs for this window
    int depth = 0;      // messages of this window being handled right now
    WPARAM lastCloseParam = 0;
    std::string className;

    static void Detach(CWindowWnd* wnd) { wnd->m_hWnd = nullptr; }
    static void Attach(CWindowWnd* wnd, HWND hwnd) { wnd->m_hWnd = hwnd; }
};

namespace {

std::mutex g_windowsLock;
std::vector<std::shared_ptr<WindowRecord>> g_windows; // creation order

HWND ToHandle(WindowRecord* rec) {
    return reinterpret_cast<HWND>(rec);
}

std::shared_ptr<WindowRecord> Lookup(HWND hwnd) {
    if (!hwnd) return nullptr;
    std::lock_guard lock(g_windowsLock);
    for (auto& rec : g_windows)
        if (ToHandle(rec.get()) == hwnd) return rec->alive ? rec : nullptr;
    return nullptr;
}

LRESULT Deliver(const std::shared_ptr<WindowRecord>& rec, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!rec || !rec->alive || !rec->wnd) return 0;
    if (uMsg == WM_CLOSE) rec->lastCloseParam = wParam;
    ++rec->depth;
    LRESULT r = rec->wnd->HandleMessage(uMsg, wParam, lParam);
    --rec->depth;
    return r;
}

} // namespace

bool IsWindow(HWND hwnd) {
    return Lookup(hwnd) != nullptr;
}

bool PostMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto rec = Lookup(hwnd);
    auto* backend = GetBackend();
    if (!rec || !backend) return false;
    std::weak_ptr<WindowRecord> weak = rec;
    backend->Post([weak, uMsg, wParam, lParam] {
        if (auto r = weak.lock()) Deliver(r, uMsg, wParam, lParam);
    });
    return true;
}

LRESULT SendMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto rec = Lookup(hwnd);
    auto* backend = GetBackend();
    if (!rec) return 0;
    if (!backend || backend->IsUiThread()) return Deliver(rec, uMsg, wParam, lParam);
    LRESULT result = 0;
    backend->RunBlocking([&] { result = Deliver(rec, uMsg, wParam, lParam); });
    return result;
}

void PostQuitMessage(int exitCode) {
    if (auto* backend = GetBackend()) backend->Quit(exitCode);
}

bool ShowWindow(HWND hwnd, int cmd) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    bool was = rec->native->IsVisible();
    rec->native->Show(cmd);
    return was;
}

bool IsWindowVisible(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec && rec->native && rec->native->IsVisible();
}

bool IsIconic(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec && rec->native && rec->native->IsMinimized();
}

bool IsZoomed(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec && rec->native && rec->native->IsMaximized();
}

bool IsWindowEnabled(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec && !(rec->style & WS_DISABLED);
}

bool EnableWindow(HWND hwnd, bool enable) {
    auto rec = Lookup(hwnd);
    if (!rec) return false;
    bool wasDisabled = rec->style & WS_DISABLED;
    if (enable)
        rec->style &= ~static_cast<DWORD>(WS_DISABLED);
    else
        rec->style |= WS_DISABLED;
    if (rec->native) rec->native->SetEnabled(enable);
    return wasDisabled;
}

bool DestroyWindow(HWND hwnd) {
    auto rec = Lookup(hwnd);
    if (!rec || rec->destroying) return false;
    rec->destroying = true;
    // Windows owned by this one go first.
    std::vector<HWND> owned;
    {
        std::lock_guard lock(g_windowsLock);
        for (auto& r : g_windows)
            if (r->parent == hwnd && r->alive) owned.push_back(ToHandle(r.get()));
    }
    for (HWND h : owned)
        DestroyWindow(h);
    Deliver(rec, WM_DESTROY, 0, 0);
    Deliver(rec, WM_NCDESTROY, 0, 0);
    rec->alive = false;
    {
        std::lock_guard lock(g_windowsLock);
        std::erase(g_windows, rec);
    }
    if (rec->native) {
        rec->native->Destroy();
        rec->native.reset();
    }
    CWindowWnd* wnd = rec->wnd;
    rec->wnd = nullptr;
    rec->manager = nullptr;
    if (wnd) WindowRecord::Detach(wnd);
    auto finish = [rec, wnd, hwnd] {
        if (wnd) wnd->OnFinalMessage(hwnd);
        rec->finished = true;
    };
    // A window destroyed from inside one of its own handlers may free itself
    // in its final message: run that once the handler has returned.
    IUiBackend* backend = GetBackend();
    if (rec->depth > 0 && backend)
        backend->Post(finish);
    else
        finish();
    return true;
}

bool GetWindowRect(HWND hwnd, RECT& rc) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    rc = rec->native->GetRect();
    return true;
}

bool GetClientRect(HWND hwnd, RECT& rc) {
    RECT w;
    if (!GetWindowRect(hwnd, w)) return false;
    rc = {0, 0, RectWidth(w), RectHeight(w)};
    return true;
}

void NotifyWindowResized(HWND hwnd, LONG cx, LONG cy) {
    auto rec = Lookup(hwnd);
    if (!rec) return;
    SIZE size{cx, cy};
    if (size == rec->clientSize) return;
    rec->clientSize = size;
    Deliver(rec, WM_SIZE, 0, MAKELPARAM(cx, cy));
}

bool MoveWindow(HWND hwnd, const RECT& rc) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    rec->native->Move(rc);
    NotifyWindowResized(hwnd, RectWidth(rc), RectHeight(rc));
    return true;
}

bool ClientToScreen(HWND hwnd, POINT& pt) {
    RECT rc;
    if (!GetWindowRect(hwnd, rc)) return false;
    pt.x += rc.left;
    pt.y += rc.top;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT& pt) {
    RECT rc;
    if (!GetWindowRect(hwnd, rc)) return false;
    pt.x -= rc.left;
    pt.y -= rc.top;
    return true;
}

LONG_PTR GetWindowLong(HWND hwnd, int index) {
    auto rec = Lookup(hwnd);
    if (!rec) return 0;
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(rec->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(rec->exStyle);
    return 0;
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
    auto rec = Lookup(hwnd);
    if (!rec) return 0;
    LONG_PTR old = GetWindowLong(hwnd, index);
    if (index == GWL_STYLE)
        rec->style = static_cast<DWORD>(value);
    else if (index == GWL_EXSTYLE)
        rec->exStyle = static_cast<DWORD>(value);
    else
        return 0;
    if (rec->native) rec->native->StyleChanged(rec->style, rec->exStyle);
    return old;
}

HWND GetParent(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec ? rec->parent : nullptr;
}

bool SetFocus(HWND hwnd) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    rec->native->SetFocus();
    return true;
}

bool SetWindowRoundRegion(HWND hwnd, const RECT& rc, int cx, int cy) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    rec->native->SetRoundRegion(rc, cx, cy);
    return true;
}

bool SetWindowTranslucent(HWND hwnd, bool translucent) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    rec->native->SetTranslucent(translucent);
    return true;
}

bool StackWindowUnder(HWND hwnd, HWND above) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native || !IsWindow(above) || above == hwnd) return false;
    rec->native->StackUnder(above);
    return true;
}

bool RaiseWindow(HWND hwnd) {
    auto rec = Lookup(hwnd);
    if (!rec || !rec->native) return false;
    rec->native->Raise();
    return true;
}

void InvalidateWindowRect(HWND hwnd, const RECT& rc) {
    auto rec = Lookup(hwnd);
    if (rec && rec->native) rec->native->Invalidate(rc);
}

RECT GetWorkArea(HWND near) {
    if (auto* backend = GetBackend()) return backend->GetWorkArea(near);
    return {0, 0, 1280, 1024};
}

POINT GetCursorPos() {
    if (auto* backend = GetBackend()) return backend->GetCursorPos();
    return {};
}

CWindowWnd* GetWindowObject(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec ? rec->wnd : nullptr;
}

CPaintManagerUI* GetWindowManager(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec ? rec->manager : nullptr;
}

void RegisterWindowManager(HWND hwnd, CPaintManagerUI* manager) {
    if (auto rec = Lookup(hwnd)) rec->manager = manager;
}

HWND GetModalWindow() {
    std::lock_guard lock(g_windowsLock);
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it) // newest first
        if ((*it)->alive && (*it)->modal) return ToHandle(it->get());
    return nullptr;
}

HWND GetActivationTarget(HWND hwnd) {
    HWND target = hwnd;
    while (target && !IsWindowEnabled(target)) {
        HWND over = nullptr;
        {
            std::lock_guard lock(g_windowsLock);
            for (auto& r : g_windows) // oldest first: the newest one wins
                if (r->alive && r->modal && r->parent == target) over = ToHandle(r.get());
        }
        if (!over) break;
        target = over;
    }
    return target;
}

bool IsWindowUnderPointer(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec && rec->native && rec->native->IsUnderPointer();
}

LRESULT DispatchInput(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto rec = Lookup(hwnd);
    if (!rec) return 0;
    if ((uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR || uMsg == WM_LBUTTONDOWN) &&
        rec->manager) {
        LRESULT result = 0;
        if (rec->manager->PreMessageHandler(uMsg, wParam, lParam, result)) return result;
        if (!rec->alive) return 0;
    }
    return Deliver(rec, uMsg, wParam, lParam);
}

LRESULT DispatchMouseMove(HWND hwnd, POINT client, POINT screen) {
    auto rec = Lookup(hwnd);
    if (!rec) return 0;
    Deliver(rec, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (!rec->alive) return 0;
    return DispatchInput(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
}

std::vector<HWND> EnumWindows() {
    std::lock_guard lock(g_windowsLock);
    std::vector<HWND> out;
    for (auto& r : g_windows)
        if (r->alive) out.push_back(ToHandle(r.get()));
    return out;
}

std::string GetWindowClassName(HWND hwnd) {
    auto rec = Lookup(hwnd);
    return rec ? rec->className : std::string();
}

// ---------------------------------------------------------------- CWindowWnd

CWindowWnd::~CWindowWnd() {
    // A window object that goes while its native window lives takes the
    // native window with it, without calling back into the dying object.
    if (auto rec = Lookup(m_hWnd)) {
        rec->wnd = nullptr;
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        DestroyWindow(h);
    }
}

HWND CWindowWnd::Create(HWND parent, const std::string& name, DWORD style, DWORD exStyle, int x, int y,
                        int cx, int cy) {
    auto* backend = GetBackend();
    if (!backend || m_hWnd) return nullptr;
    auto rec = std::make_shared<WindowRecord>();
    rec->wnd = this;
    rec->parent = IsWindow(parent) ? parent : nullptr;
    rec->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    rec->exStyle = exStyle;
    rec->className = GetWindowClassName();
    HWND hwnd = ToHandle(rec.get());
    {
        std::lock_guard lock(g_windowsLock);
        g_windows.push_back(rec);
    }
    WindowRecord::Attach(this, hwnd);
    RECT rc{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
    rec->native = backend->CreateNativeWindow(hwnd, rec->parent, name, rec->style, exStyle, rc);
    if (!rec->native) {
        rec->alive = false;
        rec->finished = true;
        std::lock_guard lock(g_windowsLock);
        std::erase(g_windows, rec);
        m_hWnd = nullptr;
        return nullptr;
    }
    rec->clientSize = {RectWidth(rc), RectHeight(rc)};
    if (Deliver(rec, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!rec->alive) return nullptr;
    // The layout may have sized the window during WM_CREATE.
    RECT now = rec->native->GetRect();
    if (RectWidth(now) > 0 && RectHeight(now) > 0) {
        SIZE size{RectWidth(now), RectHeight(now)};
        if (!(size == rec->clientSize))
            NotifyWindowResized(hwnd, size.cx, size.cy);
        else
            Deliver(rec, WM_SIZE, 0, MAKELPARAM(size.cx, size.cy));
    }
    if (style & WS_VISIBLE) ::UiLib::ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
    ::UiLib::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    auto rec = Lookup(m_hWnd);
    auto* backend = GetBackend();
    if (!rec || !backend) return 0;
    HWND owner = rec->parent;
    if (owner) EnableWindow(owner, false);
    rec->modal = true;
    ::UiLib::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    backend->RunNestedLoop([rec] { return rec->finished.load(); });
    rec->modal = false;
    WPARAM result = rec->lastCloseParam;
    if (owner && IsWindow(owner)) {
        // Another modal window may still run over the same owner (one opened
        // from the notification area's menu over one opened from the main
        // window): the owner stays held, and the keyboard goes to the
        // innermost window that remains.
        HWND remaining = GetActivationTarget(owner);
        if (remaining != owner) {
            ::UiLib::SetFocus(remaining);
        } else {
            EnableWindow(owner, true);
            ::UiLib::SetFocus(owner);
        }
    }
    for (HWND h : EnumWindows())
        ::UiLib::PostMessage(h, UIMSG_MODALENDED);
    return static_cast<UINT>(result);
}

void CWindowWnd::Close(UINT result) {
    ::UiLib::PostMessage(m_hWnd, WM_CLOSE, result, 0);
}

void CWindowWnd::CenterWindow() {
    RECT rc;
    if (!GetWindowRect(m_hWnd, rc)) return;
    RECT work = GetWorkArea(m_hWnd);
    RECT around = work;
    HWND owner = GetParent(m_hWnd);
    RECT ownerRc;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner) && GetWindowRect(owner, ownerRc))
        around = ownerRc;
    LONG w = RectWidth(rc), h = RectHeight(rc);
    LONG x = around.left + (RectWidth(around) - w) / 2;
    LONG y = around.top + (RectHeight(around) - h) / 2;
    // Keep the whole window on the work area.
    x = std::max(work.left, std::min(x, work.right - w));
    y = std::max(work.top, std::min(y, work.bottom - h));
    MoveWindow(m_hWnd, {x, y, x + w, y + h});
}

void CWindowWnd::SetIcon(int resourceId) {
    if (auto rec = Lookup(m_hWnd))
        if (rec->native) rec->native->SetIcon(resourceId);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::UiLib::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

bool CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::UiLib::PostMessage(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::DefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
    switch (uMsg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            ::UiLib::SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ::UiLib::ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ::UiLib::ShowWindow(hwnd, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ::UiLib::ShowWindow(hwnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_NCACTIVATE:
        return TRUE;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- notify pump

void CNotifyPump::AddNotifyHandler(std::string type, std::function<void(TNotifyUI&)> handler) {
    m_handlers.emplace_back(std::move(type), std::move(handler));
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
    for (auto& [type, handler] : m_handlers)
        if (type == msg.sType) {
            handler(msg);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- skinned window

LRESULT CaptionHitTest(const CPaintManagerUI& manager, POINT pt,
                       std::initializer_list<std::string_view> clientClasses) {
    const RECT& cap = manager.GetCaptionRect();
    SIZE client = manager.GetClientSize();
    bool inBand = pt.x >= cap.left && pt.x < client.cx - cap.right && pt.y >= cap.top && pt.y < cap.bottom;
    if (!inBand) return HTCLIENT;
    CControlUI* c = manager.FindControl(pt);
    if (!c) return HTCLIENT;
    std::string cls = c->GetClass();
    for (auto name : clientClasses)
        if (cls == name) return HTCLIENT;
    return HTCAPTION;
}

WindowImplBase::~WindowImplBase() = default;

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    bool handled = true;
    LRESULT r = 0;
    switch (uMsg) {
    case WM_CREATE:
        r = OnCreate(uMsg, wParam, lParam, handled);
        break;
    case WM_SIZE:
        r = OnSize(uMsg, wParam, lParam, handled);
        break;
    case WM_NCHITTEST:
        r = OnNcHitTest(uMsg, wParam, lParam, handled);
        break;
    case WM_GETMINMAXINFO:
        r = OnGetMinMaxInfo(uMsg, wParam, lParam, handled);
        break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        r = 0;
        break;
    case WM_NCACTIVATE:
        if (IsIconic(GetHWND()))
            handled = false;
        else
            r = wParam == 0 ? TRUE : FALSE;
        break;
    default:
        handled = false;
    }
    if (!handled) r = HandleCustomMessage(uMsg, wParam, lParam, handled);
    if (handled) return r;
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, r)) return r;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, bool& handled) {
    HWND hwnd = GetHWND();
    LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
    SetWindowLong(hwnd, GWL_STYLE,
                  (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    m_PaintManager.Init(hwnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(GetSkinFile(), GetResourceType(), this, &m_PaintManager);
    if (root) {
        m_PaintManager.AttachDialog(root);
        m_PaintManager.AddNotifier(this);
    }
    InitWindow();
    handled = true;
    return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool& handled) {
    handled = true;
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(GetHWND(), pt);
    return CaptionHitTest(m_PaintManager, pt, {"ButtonUI", "OptionUI"});
}

LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM lParam, bool& handled) {
    SIZE corner = m_PaintManager.GetRoundCorner();
    if (!IsIconic(GetHWND()) && (corner.cx != 0 || corner.cy != 0)) {
        LONG cx = LOWORD(static_cast<DWORD_PTR>(lParam)), cy = HIWORD(static_cast<DWORD_PTR>(lParam));
        SetWindowRoundRegion(GetHWND(), {0, 0, cx + 1, cy + 1}, static_cast<int>(corner.cx),
                             static_cast<int>(corner.cy));
    }
    handled = false;
    return 0;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& handled) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (info) {
        RECT work = GetWorkArea(GetHWND());
        info->ptMaxPosition = {0, 0};
        info->ptMaxSize = {RectWidth(work), RectHeight(work)};
    }
    handled = false;
    return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    LoopDispatch(msg);
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
    handled = false;
    return 0;
}

void WindowImplBase::OnFinalMessage(HWND) {
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
}

} // namespace UiLib
