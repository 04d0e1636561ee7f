// What the launcher's small windows share: a native window drawn from a
// layout of the skin, without a native frame, dragged by its title strip
// except on buttons, clipped to round corners, with a key filter, opened
// modally over its owner and deleting itself once its window is gone.
#pragma once

#include "uilib/ui_window.h"

#include <functional>
#include <map>
#include <string>

// Which keys a small window swallows before its controls see them.
enum class KeyFilter {
    Dialog,  // Enter does nothing; Esc closes with result 2
    Swallow, // Enter and Esc do nothing
    Popup,   // Enter and Esc do nothing; a left press reaches OnPopupPress
};

struct DialogShape {
    const char* className; // window class name
    const char* layout;    // layout member of the skin archive
    KeyFilter filter;
    DWORD styleClear; // style bits removed at creation
    bool toolWindow;  // no taskbar entry
};

// The six window kinds that share this behaviour.
extern const DialogShape kAddGameShape;
extern const DialogShape kMessageBoxShape;
extern const DialogShape kSystemSetShape;
extern const DialogShape kMiniInformationShape;
extern const DialogShape kPopIEShape;
extern const DialogShape kPopShape;

// Modal dialogs: popup, visible, clip-siblings, clip-children, caption and
// system menu.
constexpr DWORD kDialogStyle = 0x96C80000;
constexpr UINT kDialogDone = 1;
constexpr UINT kDialogCancelled = 2;

// Creates the launcher's custom controls wherever a layout names them:
// "MyGameWnd" (the game list page) and "IEWndUI" (a browser page). The pages
// register their factories at start-up.
class CDialogBuilderCallbackEx : public UiLib::IDialogBuilderCallback {
public:
    using Factory = std::function<UiLib::CControlUI*()>;
    // Only "MyGameWnd" and "IEWndUI" are accepted.
    static bool Register(std::string_view tag, Factory factory);
    static void Unregister(std::string_view tag);
    UiLib::CControlUI* CreateControl(std::string_view tag) override;

private:
    static std::map<std::string, Factory, std::less<>>& Factories();
};

class CSkinnedDialog : public UiLib::CWindowWnd, public UiLib::INotifyUI, public UiLib::IMessageFilterUI {
public:
    explicit CSkinnedDialog(const DialogShape& shape);
    ~CSkinnedDialog() override;

    std::string GetWindowClassName() const override { return m_shape.className; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // The window is gone: stop filtering and free the object.
    void OnFinalMessage(HWND hwnd) override;
    void Notify(UiLib::TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;

    UiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
    const DialogShape& GetShape() const { return m_shape; }

protected:
    // The class's own set-up once its layout is attached.
    virtual void OnInitDialog() {}
    // Pop-up windows: the user pressed the left button somewhere in them.
    virtual void OnPopupPress() {}
    // Messages of the class's own (handled = true to answer them).
    virtual LRESULT HandlePrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled);

    UiLib::CPaintManagerUI m_pm;

private:
    LRESULT OnCreate();
    LRESULT OnNcHitTest(LPARAM lParam);

    const DialogShape& m_shape;
    CDialogBuilderCallbackEx m_callback;
};

// Opens `dialog` (created with new) modally over `owner`: empty title, the
// dialog style, the layout's size, centred; answers the WM_CLOSE result. The
// dialog is gone when this returns. Runs on the UI thread; from another
// thread the call is handed to it and the caller waits.
UINT RunModalDialog(CSkinnedDialog* dialog, HWND owner);
