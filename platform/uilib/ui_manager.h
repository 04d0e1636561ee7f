// The paint manager: one per window. It holds the window's control tree and
// its window-level layout attributes, finds controls, routes mouse and key
// input to them, paints them and dispatches their notifications.
#pragma once

#include "uilib/ui_backend.h"
#include "uilib/ui_control.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace UiLib {

struct TNotifyUI {
    std::string sType;
    CControlUI* pSender = nullptr;
    POINT ptMouse{};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees a window's messages before the window does; setting `handled` swallows
// the message.
class IMessageFilterUI {
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // The skin archive every manager reads its layouts and images from. The
    // buffer must outlive every window.
    static void SetResourceZip(const void* data, std::size_t size);
    static const CResourceZip* GetResourceZip();
    static std::optional<std::vector<BYTE>> ReadResource(std::string_view member);
    static void ClearResourceZip();
    // Runs the UI loop until the quit message.
    static int MessageLoop();

    void Init(HWND hwnd);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return m_pRoot; }
    CControlUI* DetachRoot(); // hands ownership of the tree to the caller

    // Window attributes from the layout's root element.
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(LONG cx, LONG cy);
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(LONG cx, LONG cy) { m_szMinWindow = {cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(LONG cx, LONG cy) { m_szMaxWindow = {cx, cy}; }
    const RECT& GetCaptionRect() const { return m_rcCaption; }
    void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(LONG cx, LONG cy) { m_szRoundCorner = {cx, cy}; }
    const RECT& GetSizeBox() const { return m_rcSizeBox; }
    void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
    bool IsBackgroundTransparent() const { return m_bTransparent; }
    void SetBackgroundTransparent(bool t) { m_bTransparent = t; }
    int GetTrayIconId() const { return m_iTrayIconId; }
    const std::string& GetTrayTipText() const { return m_sTrayTip; }
    void SetTrayIcon(int id, std::string tip);
    ITrayIcon* GetTrayIcon() const { return m_tray.get(); }

    // Fonts are referred to by their index in declaration order.
    int AddFont(const TFontInfo& font, bool isDefault);
    const TFontInfo& GetFont(int index) const;
    const TFontInfo& GetDefaultFont() const;
    int GetFontCount() const { return static_cast<int>(m_fonts.size()); }
    void AddDefaultAttributeList(std::string controlName, std::string list);
    std::string GetDefaultAttributeList(std::string_view controlName) const;
    UiColor GetDefaultTextColor() const { return m_dwDefaultTextColor; }
    UiColor GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    // Shares fonts, defaults and images with another manager (sub-windows).
    void UseParentResource(CPaintManagerUI* parent) { m_pParentResource = parent; }
    CPaintManagerUI* GetParentResource() const { return m_pParentResource; }

    // A decoded image of the skin; null when the member is missing or broken.
    const UiImage* GetImage(const std::string& file, UiColor mask = 0);

    // Controls by name: the first control of that name in the tree.
    CControlUI* FindControl(std::string_view name) const;
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* parent, std::string_view name) const;
    void InitControls(CControlUI* control, CControlUI* parent = nullptr);
    void ReapObjects(CControlUI* control); // a control is going away

    // Option groups.
    void AddOptionGroup(const std::string& group, CControlUI* control);
    const std::vector<CControlUI*>* GetOptionGroup(const std::string& group) const;
    void RemoveOptionGroup(const std::string& group, CControlUI* control);

    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* control);
    CControlUI* GetHot() const { return m_pEventHover; }

    // Notifications.
    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);
    void SendNotify(CControlUI* sender, std::string type, WPARAM wParam = 0, LPARAM lParam = 0);
    void SendNotify(TNotifyUI& msg);
    bool AddPreMessageFilter(IMessageFilterUI* filter);
    bool RemovePreMessageFilter(IMessageFilterUI* filter);
    // Runs the pre-translate filters; true when one swallowed the message.
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Window messages: layout, painting and input. True when handled.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void NeedUpdate();
    void Invalidate(const RECT& rc);
    // Lays out the tree for the current client size when something changed.
    void UpdateLayout();
    SIZE GetClientSize() const { return m_szClient; }
    void Paint(IRenderTarget& target, const RECT& rcPaint);

private:
    void SetClientSize(SIZE size);
    bool DoLayout();
    void DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWndPaint = nullptr;
    CControlUI* m_pRoot = nullptr;
    CPaintManagerUI* m_pParentResource = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    SIZE m_szClient{};
    SIZE m_szInitWindowSize{};
    SIZE m_szMinWindow{};
    SIZE m_szMaxWindow{};
    SIZE m_szRoundCorner{};
    RECT m_rcCaption{};
    RECT m_rcSizeBox{};
    bool m_bTransparent = false;
    bool m_bUpdateNeeded = true;
    bool m_bFirstLayout = true;
    int m_iTrayIconId = 0;
    std::string m_sTrayTip;
    std::unique_ptr<ITrayIcon> m_tray;
    std::vector<TFontInfo> m_fonts;
    int m_iDefaultFont = -1;
    UiColor m_dwDefaultTextColor = 0xFF000000;
    UiColor m_dwDefaultDisabledColor = 0xFFA7A6AA;
    std::map<std::string, std::string, std::less<>> m_defaultAttrs;
    std::map<std::string, std::vector<CControlUI*>> m_optionGroups;
    std::vector<INotifyUI*> m_notifiers;
    std::vector<IMessageFilterUI*> m_preFilters;
    std::map<std::string, std::unique_ptr<UiImage>> m_images; // missing images cached as null
};

} // namespace UiLib
