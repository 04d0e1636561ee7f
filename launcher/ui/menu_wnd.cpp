#include "launcher/ui/menu_wnd.h"

#include <algorithm>
#include <cctype>

using namespace UiLib;

MenuObserver g_menuObserver;

// Moves a rectangle, keeping its size.
static void Shift(RECT& r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

// How far inside the right or bottom edge a menu that would cross it ends.
constexpr LONG kEdgeGap = 4;

// One axis of a top menu: where the span of `length` begins inside [lo, hi].
// Without alignment it begins at `anchor`; where it would cross the far edge
// it slides back until it ends kEdgeGap inside it, and where it begins before
// the near edge it slides onto it. Aligned (`before`), it ends at `anchor`
// where it fits; where it would leave the area it opens the other way when
// more of it lies inside then, and what still lies outside slides in. The
// start slides last, so that a menu longer than the area shows its first
// items.
static LONG SpanStart(LONG anchor, LONG length, bool before, LONG lo, LONG hi) {
    if (!before) {
        LONG start = anchor;
        if (start + length > hi) start = hi - kEdgeGap - length;
        if (start < lo) start = lo;
        return start;
    }
    const auto inside = [&](LONG from) {
        return std::max<LONG>(0, std::min(hi, from + length) - std::max(lo, from));
    };
    const LONG aligned = anchor - length;
    const LONG turned = anchor;
    LONG start = inside(aligned) < length && inside(turned) > inside(aligned) ? turned : aligned;
    if (start + length > hi) start = hi - length;
    if (start < lo) start = lo;
    return start;
}

RECT PlaceTopMenu(POINT anchor, SIZE size, int alignment, const RECT& work) {
    const LONG left =
        SpanStart(anchor.x, size.cx, (alignment & MENU_ALIGN_RIGHT) != 0, work.left, work.right);
    const LONG top =
        SpanStart(anchor.y, size.cy, (alignment & MENU_ALIGN_BOTTOM) != 0, work.top, work.bottom);
    return {left, top, left + size.cx, top + size.cy};
}

RECT PlaceSubmenu(const RECT& parent, LONG itemTop, SIZE size, const std::vector<OpenMenuRect>& openMenus,
                  const RECT& work) {
    const LONG width = size.cx, height = size.cy;
    RECT rc{parent.right, itemTop, parent.right + width + 2, itemTop + height};
    // Keep the way the open menus already go.
    for (const OpenMenuRect& menu : openMenus) {
        const bool reachesRight = menu.rect.left >= parent.right;
        const bool reachesBottom = menu.rect.top >= parent.bottom;
        if (!menu.holdsOwner && !reachesRight && !reachesBottom) continue;
        if (reachesBottom) {
            rc.bottom = parent.top;
            rc.top = rc.bottom - height;
        }
        if (reachesRight) {
            rc.right = parent.left;
            rc.left = rc.right - width;
        }
        break;
    }
    // Turn back from the work area's edges.
    if (rc.bottom > work.bottom) {
        rc.bottom = rc.top;
        rc.top -= height;
    }
    if (rc.right > work.right) {
        rc.right = parent.left;
        rc.left = rc.right - width;
        rc.top = parent.bottom;
        rc.bottom = rc.top + height;
    }
    if (rc.top < work.top) {
        rc.top = itemTop;
        rc.bottom = rc.top + height;
    }
    if (rc.left < work.left) {
        rc.left = parent.right;
        rc.right = rc.left + width;
    }
    // Where turning back still leaves part of it outside (a menu in a corner
    // of the screen), slide it in whole so that every item can be reached.
    if (rc.right > work.right) Shift(rc, work.right - rc.right, 0);
    if (rc.bottom > work.bottom) Shift(rc, 0, work.bottom - rc.bottom);
    if (rc.left < work.left) Shift(rc, work.left - rc.left, 0);
    if (rc.top < work.top) Shift(rc, 0, work.top - rc.top);
    return rc;
}

// ---- list and items ----

static bool IsMenuElement(CControlUI* c) {
    return c && c->GetInterface("MenuElement") != nullptr;
}

void* CMenuUI::GetInterface(std::string_view name) {
    if (name == "Menu") return this;
    return CListUI::GetInterface(name);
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

CMenuElementUI::~CMenuElementUI() {
    // An open sub-menu must not give its items back to an item that is gone.
    if (m_submenu) m_submenu->OwnerGone();
}

void* CMenuElementUI::GetInterface(std::string_view name) {
    if (name == "MenuElement") return this;
    return CListContainerElementUI::GetInterface(name);
}

bool CMenuElementUI::AddAt(CControlUI* control, int index) {
    // Nested items belong to the sub-menu: never shown inside this item.
    if (IsMenuElement(control)) control->SetVisible(false);
    return CListContainerElementUI::AddAt(control, index);
}

bool CMenuElementUI::HasSubItems() const {
    for (int i = 0; i < GetCount(); ++i)
        if (IsMenuElement(GetItemAt(i))) return true;
    return false;
}

std::vector<CMenuElementUI*> CMenuElementUI::TakeSubItems() {
    std::vector<CMenuElementUI*> items;
    for (int i = 0; i < GetCount(); ++i)
        if (IsMenuElement(GetItemAt(i))) items.push_back(static_cast<CMenuElementUI*>(GetItemAt(i)));
    const bool autoDestroy = IsAutoDestroy();
    SetAutoDestroy(false);
    for (CMenuElementUI* item : items)
        Remove(item);
    SetAutoDestroy(autoDestroy);
    return items;
}

void CMenuElementUI::GiveBackSubItems(const std::vector<CMenuElementUI*>& items) {
    for (CMenuElementUI* item : items) {
        Add(item); // hidden again
        item->SetOwner(GetParent());
        item->Select(false);
    }
}

void CMenuElementUI::OpenSubmenu() {
    if (m_submenu || !m_pManager) return;
    HWND here = m_pManager->GetPaintWindow();
    auto* menu = new CMenuWnd(here);
    m_submenu = menu;
    g_menuObserver.SendToAllReversed({2, here});
    if (!menu->PopupSubmenu(this)) m_submenu = nullptr; // the menu is gone already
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
        if (m_submenu) return;
        if (HasSubItems()) {
            Select();
            OpenSubmenu();
            return;
        }
        // Sub-menus below this menu close.
        if (m_pManager) g_menuObserver.SendToAllReversed({2, m_pManager->GetPaintWindow()});
        Select();
        return;
    }
    if (event.Type == UIEVENT_BUTTONDOWN) {
        if (!IsEnabled()) return;
        // "itemclick" posts the choice first; the close requests queue behind it.
        CListContainerElementUI::DoEvent(event);
        if (m_submenu) return;
        if (HasSubItems()) {
            OpenSubmenu();
            return;
        }
        g_menuObserver.SendToAllReversed({1, m_pManager ? m_pManager->GetPaintWindow() : nullptr});
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

bool CMenuElementUI::Activate() {
    if (!IsVisible() || !IsEnabled()) return false;
    if (m_pManager) m_pManager->SendNotify(this, "itemactivate");
    if (!IsSelected()) return false;
    if (m_submenu) return true;
    if (HasSubItems()) {
        OpenSubmenu();
        return true;
    }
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

bool CMenuWnd::PopupSubmenu(CMenuElementUI* owner) {
    CPaintManagerUI* ownerManager = owner ? owner->GetManager() : nullptr;
    if (!ownerManager) {
        delete this;
        return false;
    }
    m_ownerItem = owner;
    m_alignment = MENU_ALIGN_LEFT | MENU_ALIGN_TOP;
    m_layoutFile.clear();
    g_menuObserver.Add(this);
    if (!Create(ownerManager->GetPaintWindow(), "", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) {
        g_menuObserver.Remove(this);
        if (!GetHWND()) {
            owner->SubmenuClosed();
            delete this;
        }
        return false;
    }
    UiLib::ShowWindow(GetHWND(), SW_SHOW);
    UiLib::SetFocus(GetHWND());
    return true;
}

void CMenuWnd::OwnerGone() {
    m_ownerItem = nullptr;
    // The items are nobody else's now: they go with this menu's list.
    if (m_subLayout) m_subLayout->SetAutoDestroy(true);
    m_subItems.clear();
    if (IsWindow(GetHWND())) CloseMenu();
}

LRESULT CMenuWnd::OnCreateSubmenu() {
    HWND hwnd = GetHWND();
    LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
    SetWindowLong(hwnd, GWL_STYLE,
                  (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    CPaintManagerUI* ownerManager = m_ownerItem->GetManager();
    m_pm.Init(hwnd);
    m_pm.UseParentResource(ownerManager);
    auto* list = new CMenuUI;
    m_subLayout = list;
    if (std::string defaults = ownerManager->GetDefaultAttributeList("Menu"); !defaults.empty())
        list->ApplyAttributeList(defaults);
    list->SetBkColor(0xFFFFFFFF);
    list->SetBorderColor(0xFF85E4FF);
    list->SetBorderSize(0);
    list->SetAutoDestroy(false); // the items belong to the owner item
    list->EnableScrollBar();
    m_subItems = m_ownerItem->TakeSubItems();
    for (CMenuElementUI* item : m_subItems) {
        item->SetVisible(true);
        list->Add(item);
    }
    m_pm.AttachDialog(list);
    m_pm.AddNotifier(this);

    const RECT work = GetWorkArea(hwnd);
    SIZE size{0, 0};
    for (CMenuElementUI* item : m_subItems) {
        SIZE s = item->EstimateSize({RectWidth(work), RectHeight(work)});
        size.cy += s.cy;
        size.cx = std::max(size.cx, s.cx);
    }
    size.cx += 4;
    size.cy += 4;
    HWND ownerWnd = ownerManager->GetPaintWindow();
    RECT parent{};
    GetWindowRect(ownerWnd, parent);
    POINT itemTop{0, m_ownerItem->GetPos().top};
    ClientToScreen(ownerWnd, itemTop);
    std::vector<OpenMenuRect> open;
    for (CMenuWnd* menu : g_menuObserver.Menus()) {
        if (menu == this) continue;
        RECT rc{};
        if (GetWindowRect(menu->GetHWND(), rc)) open.push_back({rc, menu->GetHWND() == ownerWnd});
    }
    m_pm.SetInitSize(size.cx, size.cy);
    MoveWindow(hwnd, PlaceSubmenu(parent, itemTop.y, size, open, work));
    OnLayoutReady();
    return 0;
}

LRESULT CMenuWnd::OnCreate() {
    if (m_ownerItem) return OnCreateSubmenu();
    HWND hwnd = GetHWND();
    m_pm.Init(hwnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(m_layoutFile, m_skinType, &m_callback, &m_pm);
    if (!root) {
        // Nothing to show: the menu closes itself at once.
        CloseMenu();
        return 0;
    }
    m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    // The work area of the screen that holds the anchor, so that a menu of a
    // notification area on a second screen opens there: the window goes to
    // the anchor before it asks.
    MoveWindow(hwnd, {m_anchor.x, m_anchor.y, m_anchor.x + 1, m_anchor.y + 1});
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
        if (wParam == VK_ESCAPE) CloseMenu();
        break;
    case WM_CLOSE:
        // The owner item gets the focus back in its own menu, and that menu
        // the keyboard, so that Esc and a click elsewhere reach it again.
        // Not when it is closing too: the focus stays where the user put it.
        if (m_ownerItem) {
            if (CPaintManagerUI* owner = m_ownerItem->GetManager()) {
                owner->SetFocus(m_ownerItem);
                HWND ownerWnd = owner->GetPaintWindow();
                auto* ownerMenu = dynamic_cast<CMenuWnd*>(GetWindowObject(ownerWnd));
                if (ownerMenu && !ownerMenu->m_closing) UiLib::SetFocus(ownerWnd);
            }
            m_ownerItem->Invalidate();
        }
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
    if (close && IsWindow(GetHWND())) CloseMenu();
    return 1;
}

void CMenuWnd::CloseMenu() {
    m_closing = true;
    Close();
}

void CMenuWnd::OnFinalMessage(HWND) {
    g_menuObserver.Remove(this);
    m_pm.RemoveNotifier(this);
    if (m_ownerItem) {
        // The nested items go back to their item, hidden; it shows no
        // sub-menu any more.
        if (m_subLayout) m_subLayout->RemoveAll(); // keeps them: not this list's own
        m_ownerItem->GiveBackSubItems(m_subItems);
        m_ownerItem->SubmenuClosed();
        m_ownerItem->SetPushed(false);
        m_ownerItem = nullptr;
    }
    delete this;
}
