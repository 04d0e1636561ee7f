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

// Where a menu of size `size` opened at `anchor` goes: kept on `screen`
// (right and bottom 4 pixels inside, then left and top onto the edges),
// except that right or bottom alignment puts that edge at the anchor.
RECT PlaceTopMenu(POINT anchor, SIZE size, int alignment, const RECT& screen);

class CMenuUI : public UiLib::CListUI {
public:
    std::string GetClass() const override { return "MenuUI"; }
    void* GetInterface(std::string_view name) override;
    // Only menu items are accepted.
    bool Add(UiLib::CControlUI* control) override;
    bool AddAt(UiLib::CControlUI* control, int index) override;
    SIZE EstimateSize(SIZE available) override;
};

class CMenuElementUI : public UiLib::CListContainerElementUI {
public:
    CMenuElementUI();
    std::string GetClass() const override { return "MenuElementUI"; }
    void* GetInterface(std::string_view name) override;
    SIZE EstimateSize(SIZE available) override;
    void DoEvent(UiLib::TEventUI& event) override;
    // Keyboard activation closes the menus without choosing the item.
    bool Activate() override;
};

class CMenuBuilderCallback : public UiLib::IDialogBuilderCallback {
public:
    UiLib::CControlUI* CreateControl(std::string_view tag) override;
};

class CMenuWnd;

// Every open menu, in the order they were opened.
class MenuObserver {
public:
    void Add(CMenuWnd* menu);
    void Remove(CMenuWnd* menu);
    // Hands the parameter to every open menu, last opened first.
    void SendToAllReversed(const ContextMenuParam& param);
    CMenuWnd* First() const { return m_menus.empty() ? nullptr : m_menus.front(); }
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

    POINT m_anchor{};
    std::string m_layoutFile;
    std::string m_skinType = "xml";
    int m_alignment = MENU_ALIGN_LEFT | MENU_ALIGN_TOP;
    UiLib::CPaintManagerUI m_pm;
    CMenuBuilderCallback m_callback;
};
