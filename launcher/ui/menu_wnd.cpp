#include "launcher/ui/menu_wnd.h"

#include <algorithm>
#include <cctype>

using namespace UiLib;

MenuObserver g_menuObserver;

RECT PlaceTopMenu(POINT anchor, SIZE size, int alignment, const RECT& screen) {
    RECT rc{anchor.x, anchor.y, anchor.x + size.cx, anchor.y + size.cy};
    auto shift = [](RECT& r, LONG dx, LONG dy) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    if (rc.right > screen.right) shift(rc, screen.right - 4 - rc.right, 0);
    if (rc.bottom > screen.bottom) shift(rc, 0, screen.bottom - 4 - rc.bottom);
    if (rc.left < screen.left) shift(rc, screen.left - rc.left, 0);
    if (rc.top < screen.top) shift(rc, 0, screen.top - rc.top);
    if (alignment & MENU_ALIGN_RIGHT) {
        rc.right = anchor.x;
        rc.left = anchor.x - size.cx;
    }
    if (alignment & MENU_ALIGN_BOTTOM) {
        rc.bottom = anchor.y;
        rc.top = anchor.y - size.cy;
    }
    return rc;
}

// ---- list and items ----

void* CMenuUI::GetInterface(std::string_view name) {
    if (name == "Menu") return this;
    return CListUI::GetInterface(name);
}

static bool IsMenuElement(CControlUI* c) {
    return c && c->GetInterface("MenuElement") != nullptr;
}

bool CMenuUI::Add(CControlUI* control) {
    if (!IsMenuElement(control)) return false;
    return CListUI::Add(control);
}

bool CMenuUI::AddAt(CControlUI* control, int index) {
    if (!IsMenuElement(control)) return false;
    return CListUI::AddAt(control, index);
}

SIZE CMenuUI::EstimateSize(SIZE available) {
    SIZE total{0, 0};
    for (CControlUI* item : m_items) {
        if (!item->IsVisible()) continue;
        SIZE s = item->EstimateSize(available);
        total.cy += s.cy;
        total.cx = std::max(total.cx, s.cx);
    }
    total.cx += m_rcInset.left + m_rcInset.right;
    total.cy += m_rcInset.top + m_rcInset.bottom;
    return total;
}

CMenuElementUI::CMenuElementUI() {
    SetFixedHeight(25);
}

void* CMenuElementUI::GetInterface(std::string_view name) {
    if (name == "MenuElement") return this;
    return CListContainerElementUI::GetInterface(name);
}

SIZE CMenuElementUI::EstimateSize(SIZE available) {
    SIZE size{0, 0};
    TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
    if (info && GetBackend() && m_pManager) {
        const RECT& pad = info->rcTextPadding;
        LONG width = std::max(GetFixedWidth(), available.cx) - pad.left - pad.right;
        const TFontInfo& font =
            info->nFont >= 0 ? m_pManager->GetFont(info->nFont) : m_pManager->GetDefaultFont();
        SIZE text = GetBackend()->MeasureText(m_sText, font, width);
        size.cx = text.cx + pad.left + pad.right + 20;
        size.cy = text.cy + pad.top + pad.bottom;
    }
    if (GetFixedHeight() > 0) size.cy = GetFixedHeight();
    return size;
}

void CMenuElementUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_MOUSEENTER) {
        CListContainerElementUI::DoEvent(event);
        if (m_pManager) g_menuObserver.SendToAllReversed({2, m_pManager->GetPaintWindow()});
        Select();
        return;
    }
    if (event.Type == UIEVENT_BUTTONDOWN) {
        if (!IsEnabled()) return;
        // "itemclick" posts the choice first; the close requests queue behind it.
        CListContainerElementUI::DoEvent(event);
        g_menuObserver.SendToAllReversed({1, m_pManager ? m_pManager->GetPaintWindow() : nullptr});
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

bool CMenuElementUI::Activate() {
    if (!IsVisible() || !IsEnabled()) return false;
    if (m_pManager) m_pManager->SendNotify(this, "itemactivate");
    if (!IsSelected()) return false;
    g_menuObserver.SendToAllReversed({1, m_pManager ? m_pManager->GetPaintWindow() : nullptr});
    return true;
}

CControlUI* CMenuBuilderCallback::CreateControl(std::string_view tag) {
    auto same = [tag](std::string_view word) {
        return tag.size() == word.size() &&
               std::equal(tag.begin(), tag.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (same("Menu")) return new CMenuUI;
    if (same("MenuElement")) return new CMenuElementUI;
    return nullptr;
}

// ---- the observer ----

void MenuObserver::Add(CMenuWnd* menu) {
    if (std::find(m_menus.begin(), m_menus.end(), menu) == m_menus.end()) m_menus.push_back(menu);
}

void MenuObserver::Remove(CMenuWnd* menu) {
    m_menus.erase(std::remove(m_menus.begin(), m_menus.end(), menu), m_menus.end());
}

void MenuObserver::SendToAllReversed(const ContextMenuParam& param) {
    // A copy: a menu may leave the list while it is told.
    std::vector<CMenuWnd*> menus = m_menus;
    for (auto it = menus.rbegin(); it != menus.rend(); ++it)
        if (std::find(m_menus.begin(), m_menus.end(), *it) != m_menus.end()) (*it)->OnParam(param);
}

bool MenuObserver::Contains(HWND hwnd) const {
    return hwnd &&
           std::any_of(m_menus.begin(), m_menus.end(), [hwnd](CMenuWnd* m) { return m->GetHWND() == hwnd; });
}

// ---- the menu window ----

CMenuWnd::CMenuWnd(HWND parent) : m_parentWindow(parent) {}

CMenuWnd::~CMenuWnd() {
    g_menuObserver.Remove(this);
}

bool CMenuWnd::Popup(const std::string& skinType, const std::string& layout, int alignment, POINT anchor) {
    m_anchor = anchor;
    m_alignment = alignment;
    if (!skinType.empty()) m_skinType = skinType;
    m_layoutFile = layout;
    g_menuObserver.Add(this);
    if (!Create(m_parentWindow, "", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
        g_menuObserver.Remove(this);
        if (!GetHWND()) delete this;
        return false;
    }
    UiLib::ShowWindow(GetHWND(), SW_SHOW);
    UiLib::SetFocus(GetHWND());
    return true;
}

LRESULT CMenuWnd::OnCreate() {
    HWND hwnd = GetHWND();
    m_pm.Init(hwnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(m_layoutFile, m_skinType, &m_callback, &m_pm);
    if (!root) {
        // Nothing to show: the menu closes itself at once.
        Close();
        return 0;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    RECT work = GetWorkArea(hwnd);
    SIZE size = root->EstimateSize({RectWidth(work), RectHeight(work)});
    m_pm.SetInitSize(size.cx, size.cy);
    MoveWindow(hwnd, PlaceTopMenu(m_anchor, size, m_alignment, work));
    OnLayoutReady();
    return 0;
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_CREATE:
        return OnCreate();
    case WM_RBUTTONDOWN:
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 0;
    case WM_KILLFOCUS:
        if (!g_menuObserver.Contains(reinterpret_cast<HWND>(wParam))) {
            g_menuObserver.SendToAllReversed({1, GetHWND()});
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) Close();
        break;
    case MSG_MENU_ITEM_CLICKED: {
        auto* heapName = reinterpret_cast<std::string*>(wParam);
        std::string name = heapName ? *heapName : std::string();
        delete heapName;
        OnItemChosen(std::move(name));
        return 0;
    }
    default:
        break;
    }
    LRESULT r = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, r)) return r;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == "itemclick" && msg.pSender) {
        CMenuWnd* first = g_menuObserver.First();
        if (!first) return;
        auto* name = new std::string(msg.pSender->GetName());
        if (!UiLib::PostMessage(first->GetHWND(), MSG_MENU_ITEM_CLICKED, reinterpret_cast<WPARAM>(name), 0))
            delete name;
    }
}

int CMenuWnd::OnParam(const ContextMenuParam& param) {
    bool close = false;
    if (param.action == 1) {
        close = true;
    } else if (param.action == 2) {
        for (HWND h = UiLib::GetParent(GetHWND()); h; h = UiLib::GetParent(h))
            if (h == param.window) {
                close = true;
                break;
            }
    }
    if (close && IsWindow(GetHWND())) Close();
    return 1;
}

void CMenuWnd::OnFinalMessage(HWND) {
    g_menuObserver.Remove(this);
    m_pm.RemoveNotifier(this);
    delete this;
}
