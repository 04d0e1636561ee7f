// The control tree: the base control, containers and layouts, and the
// controls the skin layouts use.
#pragma once

#include "uilib/ui_base.h"
#include "uilib/ui_render.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace UiLib {

class CPaintManagerUI;
class CControlUI;
struct TNotifyUI;

// Input events delivered to a control.
enum : int {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KEYDOWN,
    UIEVENT_SETFOCUS,
    UIEVENT_KILLFOCUS,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A delegate bound to a handler; a handler answering true has handled the
// notification, which then goes no further. Two delegates are the same when
// they bind the same object to the same member function.
class CDelegate {
public:
    CDelegate(const void* object, std::function<bool(void*)> fn, std::string key)
        : m_object(object), m_key(std::move(key)), m_fn(std::move(fn)) {}
    bool operator()(void* param) const { return m_fn(param); }
    bool SameAs(const CDelegate& other) const {
        return m_object && m_object == other.m_object && m_key == other.m_key;
    }

private:
    const void* m_object;
    std::string m_key; // the bytes of the member-function pointer
    std::function<bool(void*)> m_fn;
};

template <class F> std::string DelegateKey(const F& fn) {
    return std::string(reinterpret_cast<const char*>(&fn), sizeof fn);
}

template <class T> CDelegate MakeDelegate(T* object, bool (T::*fn)(void*)) {
    return CDelegate(
        object, [object, fn](void* p) { return (object->*fn)(p); }, DelegateKey(fn));
}
template <class T> CDelegate MakeDelegate(T* object, bool (T::*fn)(TNotifyUI*)) {
    return CDelegate(
        object, [object, fn](void* p) { return (object->*fn)(static_cast<TNotifyUI*>(p)); }, DelegateKey(fn));
}
// A free-standing handler; it cannot be removed again.
inline CDelegate MakeDelegate(std::function<bool(TNotifyUI*)> fn) {
    return CDelegate(nullptr, [fn = std::move(fn)](void* p) { return fn(static_cast<TNotifyUI*>(p)); }, {});
}

class CEventSource {
public:
    CEventSource& operator+=(CDelegate d) {
        m_delegates.push_back(std::move(d));
        return *this;
    }
    CEventSource& operator-=(const CDelegate& d);
    // Calls the delegates in the order they were added; true as soon as one
    // of them has handled the event.
    bool operator()(void* param) const;
    bool empty() const { return m_delegates.empty(); }

private:
    std::vector<CDelegate> m_delegates;
};

// A toolkit widget living inside a window at a control's rectangle (line
// edits, web views).
class INativeChild {
public:
    virtual ~INativeChild() = default;
    virtual void SetRect(const RECT& rc) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::string GetClass() const { return "ControlUI"; }
    virtual void* GetInterface(std::string_view name);

    const std::string& GetName() const { return m_sName; }
    void SetName(std::string name);
    virtual std::string GetText() const { return m_sText; }
    virtual void SetText(std::string text);
    const std::string& GetUserData() const { return m_sUserData; }
    void SetUserData(std::string data) { m_sUserData = std::move(data); }
    UINT_PTR GetTag() const { return m_uTag; }
    void SetTag(UINT_PTR tag) { m_uTag = tag; }
    const std::string& GetToolTip() const { return m_sToolTip; }

    CPaintManagerUI* GetManager() const { return m_pManager; }
    CControlUI* GetParent() const { return m_pParent; }
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);

    // Geometry: the rectangle in window client coordinates.
    const RECT& GetPos() const { return m_rcItem; }
    virtual void SetPos(RECT rc);
    virtual SIZE EstimateSize(SIZE available);
    LONG GetFixedWidth() const { return m_cxyFixed.cx; }
    LONG GetFixedHeight() const { return m_cxyFixed.cy; }
    void SetFixedWidth(LONG cx);
    void SetFixedHeight(LONG cy);
    LONG GetMinWidth() const { return m_cxyMin.cx; }
    LONG GetMinHeight() const { return m_cxyMin.cy; }
    LONG GetMaxWidth() const { return m_cxyMax.cx; }
    LONG GetMaxHeight() const { return m_cxyMax.cy; }
    const RECT& GetPadding() const { return m_rcPadding; }
    void SetPadding(const RECT& rc);
    bool IsFloat() const { return m_bFloat; }
    void SetFloat(bool f);
    const RECT& GetFloatPos() const { return m_rcFloatPos; }
    // The "pos" attribute: the place in the parent, which also fixes the size.
    void SetFloatPos(const RECT& rc);

    virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
    bool IsOwnVisible() const { return m_bVisible; }
    virtual void SetVisible(bool visible = true);
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return m_bMouseEnabled; }
    void SetMouseEnabled(bool enabled) { m_bMouseEnabled = enabled; }
    bool IsFocused() const { return m_bFocused; }
    virtual void SetFocus();
    bool IsContextMenuUsed() const { return m_bMenuUsed; }
    void SetContextMenuUsed(bool used) { m_bMenuUsed = used; }

    UiColor GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(UiColor c);
    void SetBorderColor(UiColor c);
    void SetBorderSize(int size);
    const std::string& GetBkImage() const { return m_sBkImage; }
    void SetBkImage(std::string image);

    // Marks this control (or its parent) for a new layout pass.
    void NeedUpdate();
    void NeedParentUpdate();
    void Invalidate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }

    virtual void SetAttribute(std::string_view name, std::string_view value);
    // Applies `name="value" name2="value2"` (values may use &quot; escapes).
    void ApplyAttributeList(std::string_view list);

    // Topmost visible, mouse-enabled control under the point (this or a child).
    virtual CControlUI* FindControlAt(POINT pt);
    // Visits this control and its descendants, depth first; stops when the
    // visitor returns true and gives back that control.
    virtual CControlUI* FindControl(const std::function<bool(CControlUI*)>& visit);

    virtual void DoPaint(IRenderTarget& target, const RECT& rcPaint);
    virtual void DoEvent(TEventUI& event);
    virtual bool Activate(); // a click, as from the mouse
    virtual void DoInit() {}

    CEventSource OnNotify;

protected:
    virtual void PaintBkColor(IRenderTarget& target);
    virtual void PaintBkImage(IRenderTarget& target);
    virtual void PaintStatusImage(IRenderTarget& target) { (void)target; }
    virtual void PaintText(IRenderTarget& target) { (void)target; }
    virtual void PaintBorder(IRenderTarget& target);
    // Draws an image string inside the control's rectangle; false when the
    // image is missing.
    bool DrawImage(IRenderTarget& target, const std::string& image);
    const TFontInfo& ResolveFont(int index) const;
    // The mouse entering (an enabled control) or leaving: sets `hot` and
    // repaints; false for any other event.
    bool TrackHover(const TEventUI& event, bool& hot);

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    std::string m_sName;
    std::string m_sText;
    std::string m_sUserData;
    std::string m_sToolTip;
    UINT_PTR m_uTag = 0;
    RECT m_rcItem{};
    RECT m_rcPadding{};
    RECT m_rcFloatPos{};
    SIZE m_cxyFixed{};
    SIZE m_cxyMin{};
    SIZE m_cxyMax{9999, 9999};
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bUpdateNeeded = true;
    bool m_bMenuUsed = false;
    UiColor m_dwBackColor = 0;
    UiColor m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    std::string m_sBkImage;
};

class CContainerUI : public CControlUI {
public:
    ~CContainerUI() override;
    std::string GetClass() const override { return "ContainerUI"; }
    void* GetInterface(std::string_view name) override;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    CControlUI* GetItemAt(int index) const;
    int GetItemIndex(CControlUI* control) const;
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    // Removes the child; it is destroyed unless auto-destroy is off.
    virtual bool Remove(CControlUI* control);
    virtual bool RemoveAt(int index);
    virtual void RemoveAll();
    void SetAutoDestroy(bool autoDestroy) { m_bAutoDestroy = autoDestroy; }
    bool IsAutoDestroy() const { return m_bAutoDestroy; }

    const RECT& GetInset() const { return m_rcInset; }
    void SetInset(const RECT& rc);
    int GetChildPadding() const { return m_iChildPadding; }
    void SetChildPadding(int padding);
    void EnableScrollBar(bool vertical = true, bool horizontal = false);
    bool IsVScrollBarEnabled() const { return m_bScrollV; }
    LONG GetScrollPos() const { return m_scrollPos; }
    LONG GetScrollRange() const { return m_scrollRange; }
    void SetScrollPos(LONG pos);

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetPos(RECT rc) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    CControlUI* FindControlAt(POINT pt) override;
    CControlUI* FindControl(const std::function<bool(CControlUI*)>& visit) override;
    void DoPaint(IRenderTarget& target, const RECT& rcPaint) override;
    void DoEvent(TEventUI& event) override;

    static constexpr int kScrollBarWidth = 8;

protected:
    RECT InnerRect() const; // the rectangle minus inset and scroll bar
    void PlaceFloat(CControlUI* child);
    void UpdateScroll(LONG contentSize, LONG available);
    // Stacks the visible, non-floating children one after another down the
    // container (vertical) or across it, sharing the spare room among those of
    // no fixed size, then places the floating ones.
    void LayOutLine(bool vertical);
    // Lays every visible, non-floating child over the whole inner rectangle less
    // its padding (when sized, no larger than it asks to be), then places the
    // floating ones.
    void LayOutOverlaid(bool sized);

    std::vector<CControlUI*> m_items; // owned unless auto-destroy is off
    RECT m_rcInset{};
    int m_iChildPadding = 0;
    bool m_bAutoDestroy = true;
    bool m_bScrollV = false;
    LONG m_scrollPos = 0;
    LONG m_scrollRange = 0;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    std::string GetClass() const override { return "VerticalLayoutUI"; }
    void* GetInterface(std::string_view name) override;
    void SetPos(RECT rc) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    std::string GetClass() const override { return "HorizontalLayoutUI"; }
    void* GetInterface(std::string_view name) override;
    void SetPos(RECT rc) override;
};

class CTabLayoutUI : public CContainerUI {
public:
    std::string GetClass() const override { return "TabLayoutUI"; }
    void* GetInterface(std::string_view name) override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    void RemoveAll() override;
    int GetCurSel() const { return m_iCurSel; }
    bool SelectItem(int index);
    bool SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }
    void SetPos(RECT rc) override;
    void SetAttribute(std::string_view name, std::string_view value) override;

private:
    int m_iCurSel = -1;
};

class CLabelUI : public CControlUI {
public:
    std::string GetClass() const override { return "LabelUI"; }
    void* GetInterface(std::string_view name) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void SetTextColor(UiColor c) {
        m_dwTextColor = c;
        Invalidate();
    }
    UiColor GetTextColor() const { return m_dwTextColor; }
    void SetFont(int index) {
        m_iFont = index;
        Invalidate();
    }
    int GetFont() const { return m_iFont; }
    UINT GetTextStyle() const { return m_uTextStyle; }
    const RECT& GetTextPadding() const { return m_rcTextPadding; }
    SIZE EstimateSize(SIZE available) override;

protected:
    void PaintText(IRenderTarget& target) override;
    UiColor CurrentTextColor() const;

    UiColor m_dwTextColor = 0;
    UiColor m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{};
    bool m_bShowHtml = false;
    bool m_bAutoCalcWidth = false;
};

// Multi-line text; otherwise a label.
class CTextUI : public CLabelUI {
public:
    CTextUI();
    std::string GetClass() const override { return "TextUI"; }
    void* GetInterface(std::string_view name) override;
};

class CButtonUI : public CLabelUI {
public:
    CButtonUI();
    std::string GetClass() const override { return "ButtonUI"; }
    void* GetInterface(std::string_view name) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void DoEvent(TEventUI& event) override;
    bool Activate() override;
    void SetEnabled(bool enabled = true) override;
    bool IsHot() const { return m_bHot; }
    bool IsPushed() const { return m_bPushed; }
    void SetPushed(bool pushed) {
        m_bPushed = pushed;
        Invalidate();
    }
    void SetNormalImage(std::string s) {
        m_sNormalImage = std::move(s);
        Invalidate();
    }
    void SetHotImage(std::string s) {
        m_sHotImage = std::move(s);
        Invalidate();
    }
    void SetPushedImage(std::string s) {
        m_sPushedImage = std::move(s);
        Invalidate();
    }
    void SetDisabledImage(std::string s) {
        m_sDisabledImage = std::move(s);
        Invalidate();
    }
    // The image string that would be drawn now (state images, in order of
    // precedence disabled, pushed, hot, normal).
    virtual std::string CurrentStatusImage() const;

protected:
    void PaintStatusImage(IRenderTarget& target) override;
    void PaintText(IRenderTarget& target) override;

    bool m_bHot = false;
    bool m_bPushed = false;
    bool m_bCaptured = false;
    UiColor m_dwHotTextColor = 0;
    UiColor m_dwPushedTextColor = 0;
    std::string m_sNormalImage, m_sHotImage, m_sPushedImage, m_sFocusedImage, m_sDisabledImage;
};

class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;
    std::string GetClass() const override { return "OptionUI"; }
    void* GetInterface(std::string_view name) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    bool Activate() override;
    bool IsSelected() const { return m_bSelected; }
    // Selecting one member of a group clears the others; a change raises
    // "selectchanged" and selects the bound tab page.
    virtual void Selected(bool selected, bool notify = true);
    const std::string& GetGroup() const { return m_sGroup; }
    void SetGroup(std::string group);
    std::string CurrentStatusImage() const override;

protected:
    void PaintText(IRenderTarget& target) override;

    bool m_bSelected = false;
    std::string m_sGroup;
    std::string m_sSelectedImage, m_sSelectedHotImage;
    UiColor m_dwSelectedTextColor = 0;
    std::string m_sBindTabLayoutName;
    int m_iBindTabIndex = -1;
};

// A check box toggles on each click; the box image is drawn at the left with
// the text after it.
class CCheckBoxUI : public COptionUI {
public:
    CCheckBoxUI();
    std::string GetClass() const override { return "CheckBoxUI"; }
    void* GetInterface(std::string_view name) override;
    void SetCheck(bool check) { Selected(check); }
    bool GetCheck() const { return IsSelected(); }
};

// A radio box is an option that always belongs to a group.
class CRadioBoxUI : public COptionUI {
public:
    CRadioBoxUI();
    std::string GetClass() const override { return "RadioBoxUI"; }
    void* GetInterface(std::string_view name) override;
};

class CEditUI;
// The toolkit's line edit behind a CEditUI.
class INativeEdit : public INativeChild {
public:
    virtual void SetText(const std::string& text) = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual void SetPassword(bool password) = 0;
};

class CEditUI : public CLabelUI {
public:
    CEditUI();
    ~CEditUI() override;
    std::string GetClass() const override { return "EditUI"; }
    void* GetInterface(std::string_view name) override;
    void SetText(std::string text) override;
    void SetPos(RECT rc) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsPasswordMode() const { return m_bPassword; }
    // Called by the native edit when the user changed the text.
    void OnNativeTextChanged(std::string text);
    INativeEdit* GetNativeEdit() const { return m_native.get(); }

protected:
    void PaintText(IRenderTarget& target) override;
    void EnsureNative();

    std::unique_ptr<INativeEdit> m_native;
    bool m_bReadOnly = false;
    bool m_bPassword = false;
    std::string m_sEditBkImage;
};

// Presentation shared by the items of a list.
struct TListInfoUI {
    int nFont = -1;
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding{};
    UiColor dwTextColor = 0xFF000000;
    UiColor dwBkColor = 0;
    UiColor dwSelectedTextColor = 0xFF000000;
    UiColor dwSelectedBkColor = 0;
    UiColor dwHotTextColor = 0xFF000000;
    UiColor dwHotBkColor = 0;
    UiColor dwDisabledTextColor = 0xFFA7A6AA;
    std::string sBkImage, sHotImage, sSelectedImage, sDisabledImage;
    bool bShowHtml = false;
};

class IListOwnerUI {
public:
    virtual ~IListOwnerUI() = default;
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int index) = 0;
    virtual void DoEvent(TEventUI& event) = 0;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    std::string GetClass() const override { return "ListUI"; }
    void* GetInterface(std::string_view name) override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control) override;
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int index) override;
    void DoEvent(TEventUI& event) override { CVerticalLayoutUI::DoEvent(event); }
    void SetAttribute(std::string_view name, std::string_view value) override;

protected:
    TListInfoUI m_ListInfo;
    int m_iCurSel = -1;
};

class CListContainerElementUI : public CHorizontalLayoutUI {
public:
    std::string GetClass() const override { return "ListContainerElementUI"; }
    void* GetInterface(std::string_view name) override;
    IListOwnerUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CControlUI* owner);
    int GetIndex() const { return m_iIndex; }
    void SetIndex(int index) { m_iIndex = index; }
    bool IsSelected() const { return m_bSelected; }
    virtual bool Select(bool select = true);
    bool IsHot() const { return m_bHot; }
    bool IsPushed() const { return m_bPushed; }
    void SetPushed(bool pushed) {
        m_bPushed = pushed;
        Invalidate();
    }
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(IRenderTarget& target, const RECT& rcPaint) override;
    CControlUI* FindControlAt(POINT pt) override;

protected:
    void DrawItemBk(IRenderTarget& target);
    void DrawItemText(IRenderTarget& target, const RECT& rcItem);

    IListOwnerUI* m_pOwner = nullptr;
    int m_iIndex = -1;
    bool m_bSelected = false;
    bool m_bHot = false;
    bool m_bPushed = false;
};

// Events of a hosted web view. The defaults do nothing.
class CWebBrowserUI;
class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;
    virtual void BeforeNavigate2(CWebBrowserUI* browser, const std::string& url, bool& cancel) {
        (void)browser, (void)url, (void)cancel;
    }
    virtual void NavigateError(CWebBrowserUI* browser, const std::string& url, const std::string& frame,
                               int status, bool& cancel) {
        (void)browser, (void)url, (void)frame, (void)status, (void)cancel;
    }
    virtual void NavigateComplete2(CWebBrowserUI* browser, const std::string& url) {
        (void)browser, (void)url;
    }
    virtual void CommandStateChange(CWebBrowserUI* browser, long command, bool enabled) {
        (void)browser, (void)command, (void)enabled;
    }
};

// The toolkit's web view behind a CWebBrowserUI.
class INativeWebView : public INativeChild {
public:
    virtual void Navigate(const std::string& url) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Refresh() = 0;
    virtual void Stop() = 0;
    virtual std::string GetUrl() const = 0;
};

class CWebBrowserUI : public CControlUI {
public:
    ~CWebBrowserUI() override;
    std::string GetClass() const override { return "WebBrowserUI"; }
    void* GetInterface(std::string_view name) override;
    void SetAttribute(std::string_view name, std::string_view value) override;
    void SetPos(RECT rc) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* handler) { m_pEventHandler = handler; }
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_pEventHandler; }
    // The browser object, created on demand once the control sits in a window.
    INativeWebView* GetWebBrowser();
    bool CreateBrowser();
    void Navigate2(const std::string& url);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();
    bool IsAutoNavigate() const { return m_bAutoNavi; }

    // The web view reports its events here; they reach the event handler.
    // A main-frame navigation about to start: true when it must not.
    bool FireBeforeNavigate2(const std::string& url, bool userClick);
    void FireNavigateError(const std::string& url, const std::string& frame, int status);
    void FireNavigateComplete2(const std::string& url);
    void FireCommandStateChange(long command, bool enabled);
    // During BeforeNavigate2: whether the user clicked a link in the main
    // frame (rather than the program or the page itself navigating).
    bool IsUserNavigation() const { return m_bUserNavigation; }
    bool IsContextMenuEnabled() const { return m_bContextMenu; }
    const std::string& GetHomePage() const { return m_sHomePage; }

private:
    std::unique_ptr<INativeWebView> m_browser;
    CWebBrowserEventHandler* m_pEventHandler = nullptr;
    bool m_bAutoNavi = false;
    bool m_bContextMenu = true;
    bool m_bUserNavigation = false;
    std::string m_sHomePage;
};

} // namespace UiLib
