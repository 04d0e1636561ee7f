// The launcher's pop-up menus: skinned top-most windows holding a list
// ("Menu") of items ("MenuElement"). A menu closes when the focus leaves the
// open menus, on Esc, or when an item is chosen; the chosen item's name
// reaches the first open menu's OnItemChosen.
#pragma once

#include "uilib/ui_builder.h"
#include "uilib/ui_window.h"

#include <string>
#include <vector>

enum : int { MENU_ALIGN_LEFT = 2, MENU_ALIGN_TOP = 4, MENU_ALIGN_RIGHT = 8, MENU_ALIGN_BOTTOM = 16 };

// A chosen item's name (a heap std::string in wParam) on its way to the
// first open menu.
constexpr UINT MSG_MENU_ITEM_CLICKED = 1139;

struct ContextMenuParam {
    int action = 0;        // 1: every menu closes; 2: menus below `window` close
    HWND window = nullptr; // the reference window of action 2
};

// Where a menu of size `size` opened at `anchor` goes: its top-left corner
// at the anchor, or its right or bottom edge with that alignment. On an axis
// without alignment, a menu that would cross the right or bottom edge of
// `work` slides back until it ends 4 pixels inside it, and one that would
// cross the left or top edge slides onto it. On an aligned axis where the
// aligned place would leave `work`, it opens the other way from the anchor
// (right of it instead of left, below instead of above), and what still lies
// outside slides in. The menu lies in `work` wherever it fits there.
RECT PlaceTopMenu(POINT anchor, SIZE size, int alignment, const RECT& work);

// One open menu as the sub-menu placement sees it.
struct OpenMenuRect {
    RECT rect;               // its window, on the screen
    bool holdsOwner = false; // it is the menu that holds the owner item
};
// Where a sub-menu of `size` goes: beside its owner's menu (`parent`, on the
// screen) at the owner item's top (`itemTop`, on the screen). It opens the way
// the open menus before it already go (left or up when one of them lies right
// of or below the owner's menu), turns back from the edges of `work`, and
// slides inside `work` where it still leaves it.
RECT PlaceSubmenu(const RECT& parent, LONG itemTop, SIZE size, const std::vector<OpenMenuRect>& openMenus,
                  const RECT& work);

class CMenuUI : public UiLib::CListUI {
public:
    std::string GetClass() const override { return "MenuUI"; }
    void* GetInterface(std::string_view name) override;
    // Only menu items are accepted.
    bool Add(UiLib::CControlUI* control) override;
    bool AddAt(UiLib::CControlUI* control, int index) override;
    SIZE EstimateSize(SIZE available) override;
};

class CMenuWnd;

// A menu item. Items nested in it are its sub-menu: they stay hidden in this
// menu and open in a menu window of their own beside it.
class CMenuElementUI : public UiLib::CListContainerElementUI {
public:
    CMenuElementUI();
    ~CMenuElementUI() override;
    std::string GetClass() const override { return "MenuElementUI"; }
    void* GetInterface(std::string_view name) override;
    bool AddAt(UiLib::CControlUI* control, int index) override;
    SIZE EstimateSize(SIZE available) override;
    void DoEvent(UiLib::TEventUI& event) override;
    // Keyboard activation opens the sub-menu, or closes the menus without
    // choosing the item.
    bool Activate() override;

    bool HasSubItems() const;
    // Opens the sub-menu window (once); other sub-menus below this menu close.
    void OpenSubmenu();
    CMenuWnd* GetSubmenuWindow() const { return m_submenu; }

    // The sub-menu window's side: it takes the nested items and gives them
    // back when it goes.
    std::vector<CMenuElementUI*> TakeSubItems();
    void GiveBackSubItems(const std::vector<CMenuElementUI*>& items);
    void SubmenuClosed() { m_submenu = nullptr; }

private:
    CMenuWnd* m_submenu = nullptr;
};

class CMenuBuilderCallback : public UiLib::IDialogBuilderCallback {
public:
    UiLib::CControlUI* CreateControl(std::string_view tag) override;
};

// Every open menu, in the order they were opened.
class MenuObserver {
public:
    void Add(CMenuWnd* menu);
    void Remove(CMenuWnd* menu);
    // Hands the parameter to every open menu, last opened first.
    void SendToAllReversed(const ContextMenuParam& param);
    CMenuWnd* First() const { return m_menus.empty() ? nullptr : m_menus.front(); }
    const std::vector<CMenuWnd*>& Menus() const { return m_menus; }
    bool Contains(HWND hwnd) const;
    bool Empty() const { return m_menus.empty(); }

private:
    std::vector<CMenuWnd*> m_menus;
};
extern MenuObserver g_menuObserver;

class CMenuWnd : public UiLib::CWindowWnd, public UiLib::INotifyUI {
public:
    // Menus are made with new and delete themselves once their window is gone.
    explicit CMenuWnd(HWND parent);
    ~CMenuWnd() override;

    // Opens the menu: builds `layout` (resource kind `skinType`) and places it
    // at the screen point `anchor` with `alignment`. False when no window
    // could be made (the menu is gone then).
    bool Popup(const std::string& skinType, const std::string& layout, int alignment, POINT anchor);
    // Opens the sub-menu of `owner` beside the menu that holds it.
    bool PopupSubmenu(CMenuElementUI* owner);
    CMenuElementUI* GetOwnerItem() const { return m_ownerItem; }
    // The owner item is going away while this sub-menu is open.
    void OwnerGone();

    std::string GetWindowClassName() const override { return "MenuWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hwnd) override;
    void Notify(UiLib::TNotifyUI& msg) override;
    int OnParam(const ContextMenuParam& param);

    UiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

protected:
    virtual void OnItemChosen(std::string name) { (void)name; }
    virtual void OnLayoutReady() {}

    HWND m_parentWindow = nullptr;

private:
    LRESULT OnCreate();
    LRESULT OnCreateSubmenu();
    // Closes the window and remembers that it is going.
    void CloseMenu();

    POINT m_anchor{};
    std::string m_layoutFile;
    std::string m_skinType = "xml";
    int m_alignment = MENU_ALIGN_LEFT | MENU_ALIGN_TOP;
    UiLib::CPaintManagerUI m_pm;
    CMenuBuilderCallback m_callback;
    CMenuElementUI* m_ownerItem = nullptr;   // null for a top menu
    CMenuUI* m_subLayout = nullptr;          // the list of a sub-menu
    std::vector<CMenuElementUI*> m_subItems; // the owner's items it shows
    bool m_closing = false;                  // its close is on its way
};
