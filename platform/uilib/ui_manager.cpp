#include "uilib/ui_manager.h"

#include "uilib/ui_window.h"

#include <algorithm>
#include <mutex>

namespace UiLib {

namespace {

std::mutex g_resourceLock;
std::unique_ptr<CResourceZip> g_resourceZip;

const TFontInfo& BuiltinFont() {
    static const TFontInfo font{"宋体", 12, false, false, false};
    return font;
}

} // namespace

void CPaintManagerUI::SetResourceZip(const void* data, std::size_t size) {
    auto zip = std::make_unique<CResourceZip>(data, size);
    std::lock_guard lock(g_resourceLock);
    g_resourceZip = zip->IsValid() ? std::move(zip) : nullptr;
}

const CResourceZip* CPaintManagerUI::GetResourceZip() {
    std::lock_guard lock(g_resourceLock);
    return g_resourceZip.get();
}

std::optional<std::vector<BYTE>> CPaintManagerUI::ReadResource(std::string_view member) {
    std::lock_guard lock(g_resourceLock);
    if (!g_resourceZip) return std::nullopt;
    return g_resourceZip->Read(member);
}

void CPaintManagerUI::ClearResourceZip() {
    std::lock_guard lock(g_resourceLock);
    g_resourceZip.reset();
}

int CPaintManagerUI::MessageLoop() {
    return GetBackend() ? GetBackend()->RunMainLoop() : 0;
}

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
    if (m_hWndPaint && GetWindowManager(m_hWndPaint) == this) RegisterWindowManager(m_hWndPaint, nullptr);
    m_tray.reset();
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    m_pFocus = m_pEventHover = m_pEventClick = nullptr;
    delete root;
    m_optionGroups.clear();
}

void CPaintManagerUI::Init(HWND hwnd) {
    m_hWndPaint = hwnd;
    RegisterWindowManager(hwnd, this);
    RECT rc{};
    if (GetClientRect(hwnd, rc)) m_szClient = {RectWidth(rc), RectHeight(rc)};
}

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    if (!root) return false;
    if (m_pRoot && m_pRoot != root) delete m_pRoot;
    m_pFocus = m_pEventHover = m_pEventClick = nullptr;
    m_pRoot = root;
    m_bFirstLayout = true;
    InitControls(root, nullptr);
    if (m_bTransparent && m_hWndPaint) SetWindowTranslucent(m_hWndPaint, true);
    if (m_iTrayIconId != 0 && !m_tray && m_hWndPaint && GetBackend())
        m_tray = GetBackend()->CreateTrayIcon(m_hWndPaint, m_iTrayIconId, m_sTrayTip);
    NeedUpdate();
    // Lay out now, but say "windowinit" only once the window reports its
    // size, after its listeners are registered.
    DoLayout();
    return true;
}

CControlUI* CPaintManagerUI::DetachRoot() {
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    m_pFocus = m_pEventHover = m_pEventClick = nullptr;
    return root;
}

void CPaintManagerUI::SetInitSize(LONG cx, LONG cy) {
    m_szInitWindowSize = {cx, cy};
    if (m_hWndPaint && cx > 0 && cy > 0) {
        RECT rc{};
        GetWindowRect(m_hWndPaint, rc);
        MoveWindow(m_hWndPaint, {rc.left, rc.top, rc.left + cx, rc.top + cy});
    }
}

void CPaintManagerUI::SetTrayIcon(int id, std::string tip) {
    m_iTrayIconId = id;
    m_sTrayTip = std::move(tip);
    if (m_tray) m_tray->SetToolTip(m_sTrayTip);
}

int CPaintManagerUI::AddFont(const TFontInfo& font, bool isDefault) {
    m_fonts.push_back(font);
    int index = static_cast<int>(m_fonts.size()) - 1;
    if (isDefault) m_iDefaultFont = index;
    return index;
}

const TFontInfo& CPaintManagerUI::GetFont(int index) const {
    if (m_fonts.empty() && m_pParentResource) return m_pParentResource->GetFont(index);
    if (index >= 0 && index < static_cast<int>(m_fonts.size()))
        return m_fonts[static_cast<std::size_t>(index)];
    return GetDefaultFont();
}

const TFontInfo& CPaintManagerUI::GetDefaultFont() const {
    if (m_fonts.empty() && m_pParentResource) return m_pParentResource->GetDefaultFont();
    if (m_iDefaultFont >= 0) return m_fonts[static_cast<std::size_t>(m_iDefaultFont)];
    return BuiltinFont();
}

void CPaintManagerUI::AddDefaultAttributeList(std::string controlName, std::string list) {
    m_defaultAttrs[std::move(controlName)] = std::move(list);
}

std::string CPaintManagerUI::GetDefaultAttributeList(std::string_view controlName) const {
    auto it = m_defaultAttrs.find(controlName);
    if (it != m_defaultAttrs.end()) return it->second;
    if (m_pParentResource) return m_pParentResource->GetDefaultAttributeList(controlName);
    return {};
}

const UiImage* CPaintManagerUI::GetImage(const std::string& file, UiColor mask) {
    if (m_pParentResource) return m_pParentResource->GetImage(file, mask);
    if (file.empty()) return nullptr;
    std::string key = NormalizeMemberName(file) + "|" + std::to_string(mask);
    auto it = m_images.find(key);
    if (it != m_images.end()) return it->second.get();
    std::unique_ptr<UiImage> image;
    if (auto bytes = ReadResource(file))
        if (auto decoded = DecodeImage(bytes->data(), bytes->size(), mask))
            image = std::make_unique<UiImage>(std::move(*decoded));
    auto* raw = image.get();
    m_images.emplace(key, std::move(image));
    return raw;
}

CControlUI* CPaintManagerUI::FindControl(std::string_view name) const {
    if (!m_pRoot || name.empty()) return nullptr;
    return m_pRoot->FindControl([&](CControlUI* c) { return c->GetName() == name; });
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, std::string_view name) const {
    if (!parent || name.empty()) return nullptr;
    return parent->FindControl([&](CControlUI* c) { return c->GetName() == name; });
}

void CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
    if (!control) return;
    control->SetManager(this, parent ? parent : control->GetParent(), true);
}

void CPaintManagerUI::ReapObjects(CControlUI* control) {
    if (m_pFocus == control) m_pFocus = nullptr;
    if (m_pEventHover == control) m_pEventHover = nullptr;
    if (m_pEventClick == control) m_pEventClick = nullptr;
    for (auto& [name, members] : m_optionGroups)
        std::erase(members, control);
}

void CPaintManagerUI::AddOptionGroup(const std::string& group, CControlUI* control) {
    auto& members = m_optionGroups[group];
    if (std::find(members.begin(), members.end(), control) == members.end()) members.push_back(control);
}

const std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(const std::string& group) const {
    auto it = m_optionGroups.find(group);
    return it == m_optionGroups.end() ? nullptr : &it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const std::string& group, CControlUI* control) {
    auto it = m_optionGroups.find(group);
    if (it != m_optionGroups.end()) std::erase(it->second, control);
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == m_pFocus) return;
    if (m_pFocus) {
        TEventUI ev{UIEVENT_KILLFOCUS, m_pFocus, {}, 0, 0};
        CControlUI* old = m_pFocus;
        m_pFocus = nullptr;
        old->DoEvent(ev);
    }
    m_pFocus = control;
    if (control) {
        TEventUI ev{UIEVENT_SETFOCUS, control, {}, 0, 0};
        control->DoEvent(ev);
    }
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    if (!notifier || std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end())
        return false;
    m_notifiers.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it == m_notifiers.end()) return false;
    m_notifiers.erase(it);
    return true;
}

void CPaintManagerUI::SendNotify(CControlUI* sender, std::string type, WPARAM wParam, LPARAM lParam) {
    TNotifyUI msg;
    msg.sType = std::move(type);
    msg.pSender = sender;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
    if (m_hWndPaint) {
        POINT pt = GetCursorPos();
        if (ScreenToClient(m_hWndPaint, pt)) msg.ptMouse = pt;
    }
    // The sender's own delegates come first; one that handles the
    // notification ends its dispatch. Then every listener, in the order they
    // registered.
    if (msg.pSender && !msg.pSender->OnNotify.empty())
        if (msg.pSender->OnNotify(&msg)) return;
    auto notifiers = m_notifiers;
    for (auto* n : notifiers)
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(msg);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
    if (!filter || std::find(m_preFilters.begin(), m_preFilters.end(), filter) != m_preFilters.end())
        return false;
    m_preFilters.push_back(filter);
    return true;
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
    auto it = std::find(m_preFilters.begin(), m_preFilters.end(), filter);
    if (it == m_preFilters.end()) return false;
    m_preFilters.erase(it);
    return true;
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    auto filters = m_preFilters;
    for (auto* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            result = r;
            return true;
        }
    }
    return false;
}

void CPaintManagerUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    if (m_hWndPaint) Invalidate({0, 0, m_szClient.cx, m_szClient.cy});
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
    if (m_hWndPaint) InvalidateWindowRect(m_hWndPaint, rc);
}

void CPaintManagerUI::SetClientSize(SIZE size) {
    if (size == m_szClient) return;
    m_szClient = size;
    m_bUpdateNeeded = true;
}

bool CPaintManagerUI::DoLayout() {
    if (!m_pRoot || m_szClient.cx <= 0 || m_szClient.cy <= 0) return false;
    if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded()) {
        m_bUpdateNeeded = false;
        m_pRoot->SetPos({0, 0, m_szClient.cx, m_szClient.cy});
    }
    return true;
}

void CPaintManagerUI::UpdateLayout() {
    if (!DoLayout()) return;
    if (m_bFirstLayout) {
        m_bFirstLayout = false;
        SendNotify(m_pRoot, "windowinit");
    }
}

void CPaintManagerUI::Paint(IRenderTarget& target, const RECT& rcPaint) {
    UpdateLayout();
    // windowinit handlers may change the tree: lay it out again before painting.
    if (m_bUpdateNeeded && m_pRoot) {
        m_bUpdateNeeded = false;
        m_pRoot->SetPos({0, 0, m_szClient.cx, m_szClient.cy});
    }
    if (m_pRoot) m_pRoot->DoPaint(target, rcPaint);
}

void CPaintManagerUI::DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    UpdateLayout();
    auto send = [&](CControlUI* c, int type) {
        if (!c) return;
        TEventUI ev{type, c, pt, wParam, lParam};
        c->DoEvent(ev);
    };
    switch (uMsg) {
    case WM_MOUSEMOVE: {
        CControlUI* c = FindControl(pt);
        if (c != m_pEventHover) {
            CControlUI* old = m_pEventHover;
            m_pEventHover = c;
            send(old, UIEVENT_MOUSELEAVE);
            send(m_pEventHover, UIEVENT_MOUSEENTER);
        }
        if (m_pEventClick)
            send(m_pEventClick, UIEVENT_MOUSEMOVE);
        else
            send(m_pEventHover, UIEVENT_MOUSEMOVE);
        break;
    }
    case WM_MOUSELEAVE: {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        send(old, UIEVENT_MOUSELEAVE);
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        CControlUI* c = FindControl(pt);
        if (!c) break;
        if (c != m_pFocus) SetFocus(c);
        m_pEventClick = c;
        send(c, uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK);
        break;
    }
    case WM_LBUTTONUP: {
        CControlUI* c = m_pEventClick;
        m_pEventClick = nullptr;
        send(c, UIEVENT_BUTTONUP);
        break;
    }
    case WM_RBUTTONDOWN:
        send(FindControl(pt), UIEVENT_RBUTTONDOWN);
        break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        send(FindControl(pt), UIEVENT_CONTEXTMENU);
        break;
    case WM_MOUSEWHEEL:
        send(FindControl(pt), UIEVENT_SCROLLWHEEL);
        break;
    default:
        break;
    }
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    result = 0;
    switch (uMsg) {
    case WM_SIZE:
        SetClientSize({LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam))});
        UpdateLayout();
        return false; // the window's default handling follows
    case WM_DESTROY:
        m_tray.reset(); // the icon goes with its window
        return false;
    case WM_PAINT:
        // wParam carries the render target, lParam the area to paint.
        if (wParam) {
            RECT all{0, 0, m_szClient.cx, m_szClient.cy};
            const RECT* area = lParam ? reinterpret_cast<const RECT*>(lParam) : &all;
            Paint(*reinterpret_cast<IRenderTarget*>(wParam), *area);
        }
        return true;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (info && m_szMinWindow.cx > 0) info->ptMinTrackSize.x = m_szMinWindow.cx;
        if (info && m_szMinWindow.cy > 0) info->ptMinTrackSize.y = m_szMinWindow.cy;
        if (info && m_szMaxWindow.cx > 0) info->ptMaxTrackSize.x = m_szMaxWindow.cx;
        if (info && m_szMaxWindow.cy > 0) info->ptMaxTrackSize.y = m_szMaxWindow.cy;
        return false;
    }
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        DispatchMouse(uMsg, wParam, lParam);
        return true;
    case WM_KEYDOWN:
        if (m_pFocus) {
            TEventUI ev{UIEVENT_KEYDOWN, m_pFocus, {}, wParam, lParam};
            m_pFocus->DoEvent(ev);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace UiLib
