// Native windows of the kit: the window base with its message handler, the
// skinned-window base, the modal loop, and the window functions (post, send,
// show, styles) that work on a window handle from any thread.
#pragma once

#include "uilib/ui_backend.h"
#include "uilib/ui_builder.h"
#include "uilib/ui_manager.h"

#include <string>

namespace UiLib {

// Whether the handle names a window that still exists.
bool IsWindow(HWND hwnd);
// Queue a message for the window (any thread). False when it is gone.
bool PostMessage(HWND hwnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
// Deliver a message and wait for its result; from another thread the call
// runs on the UI thread while the caller waits. 0 when the window is gone.
LRESULT SendMessage(HWND hwnd, UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
void PostQuitMessage(int exitCode);
bool ShowWindow(HWND hwnd, int cmd);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool IsWindowEnabled(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);
bool DestroyWindow(HWND hwnd);
bool GetWindowRect(HWND hwnd, RECT& rc);
bool GetClientRect(HWND hwnd, RECT& rc);
bool MoveWindow(HWND hwnd, const RECT& rc);
bool ClientToScreen(HWND hwnd, POINT& pt);
bool ScreenToClient(HWND hwnd, POINT& pt);
LONG_PTR GetWindowLong(HWND hwnd, int index);
LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value);
HWND GetParent(HWND hwnd);
bool SetFocus(HWND hwnd);
// The region of a window: a rounded rectangle in window coordinates.
bool SetWindowRoundRegion(HWND hwnd, const RECT& rc, int cx, int cy);
bool SetWindowTranslucent(HWND hwnd, bool translucent);
// Puts the window directly under `above` in the stacking order, or on top of
// the others; neither activates it.
bool StackWindowUnder(HWND hwnd, HWND above);
bool RaiseWindow(HWND hwnd);
// Asks for a repaint of part of the client area.
void InvalidateWindowRect(HWND hwnd, const RECT& rc);
RECT GetWorkArea(HWND near = nullptr);
POINT GetCursorPos();
// The window object behind a handle (null when gone).
class CWindowWnd;
CWindowWnd* GetWindowObject(HWND hwnd);
// The paint manager registered for a window (null when none).
CPaintManagerUI* GetWindowManager(HWND hwnd);
// The newest window a modal loop runs for (null when none runs).
HWND GetModalWindow();
// The window that takes an activation meant for `hwnd` (a click on it, the
// window manager): while the modal loop runs over it, and so it is disabled,
// the innermost window opened modally over it; otherwise `hwnd` itself.
HWND GetActivationTarget(HWND hwnd);
// Whether the pointer is over the window where it shows (not where another
// window covers it). Asked of the display, so it holds also for a pointer
// that has not moved since the window came (a click where it rests).
bool IsWindowUnderPointer(HWND hwnd);
// Delivers input from the toolkit: the window's pre-translate filters see key
// messages first, then the window's message handler runs.
LRESULT DispatchInput(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Delivers a mouse move from the toolkit: like every mouse message it is
// preceded by the hit test (WM_NCHITTEST with the screen point), then
// WM_MOUSEMOVE with the client point follows.
LRESULT DispatchMouseMove(HWND hwnd, POINT client, POINT screen);
// Every live top-level window, oldest first.
std::vector<HWND> EnumWindows();
std::string GetWindowClassName(HWND hwnd);
// Called by the back end when the toolkit resized a window's client area.
void NotifyWindowResized(HWND hwnd, LONG cx, LONG cy);
// Binds a paint manager to its window (CPaintManagerUI::Init does it).
void RegisterWindowManager(HWND hwnd, CPaintManagerUI* manager);

class CWindowWnd {
public:
    CWindowWnd() = default;
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Creates the native window; WM_CREATE reaches HandleMessage before this
    // returns. A size of 0 leaves the size to the layout.
    HWND Create(HWND parent, const std::string& name, DWORD style, DWORD exStyle, int x = 0, int y = 0,
                int cx = 0, int cy = 0);
    void ShowWindow(bool show = true, bool takeFocus = true);
    // Disables the owner, runs a nested loop until this window is destroyed
    // and answers the wParam of the WM_CLOSE that ended it; then re-enables
    // and focuses the owner, unless another modal window over the owner
    // remains: that one (the innermost) gets the focus and the owner stays
    // disabled. Every window then hears of the end (UIMSG_MODALENDED). The
    // object may be gone when this returns.
    UINT ShowModal();
    void Close(UINT result = 1); // posts WM_CLOSE with the result
    void CenterWindow();
    void SetIcon(int resourceId);
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    bool PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual std::string GetWindowClassName() const = 0;
    virtual std::string GetSuperClassName() const { return {}; }
    virtual UINT GetClassStyle() const { return 0; }
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // After WM_NCDESTROY: the native window is gone. Self-owned windows delete
    // themselves here. When the window was destroyed from inside one of its
    // own handlers, this runs from the loop once that handler has returned.
    virtual void OnFinalMessage(HWND hwnd) { (void)hwnd; }

    // The default answer to a message nobody handled.
    static LRESULT DefWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

private:
    friend struct WindowRecord;
    HWND m_hWnd = nullptr;
};

// Dispatches notifications to handlers registered by type, for window
// classes that prefer a table to one Notify.
class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    void AddNotifyHandler(std::string type, std::function<void(TNotifyUI&)> handler);
    bool LoopDispatch(TNotifyUI& msg);

private:
    std::vector<std::pair<std::string, std::function<void(TNotifyUI&)>>> m_handlers;
};

// The skinned-window base: a borderless window drawn from a layout, with
// caption dragging, round corners, the work-area maximum size and the layout's
// minimum size.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
    ~WindowImplBase() override;

    virtual std::string GetSkinFolder() const { return {}; }
    virtual std::string GetSkinFile() const = 0;
    virtual std::string GetResourceType() const { return {}; }
    virtual int GetResourceID() const { return 0; }
    CControlUI* CreateControl(std::string_view tag) override {
        (void)tag;
        return nullptr;
    }
    virtual void InitWindow() {}

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void Notify(TNotifyUI& msg) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnFinalMessage(HWND hwnd) override;

    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled);
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled);

    CPaintManagerUI m_PaintManager;
};

// Decides the hit test of a skinned window: inside the caption band a point
// over no control or over a control of one of `clientClasses` is client
// area, any other control makes it the caption. Outside the band: client.
LRESULT CaptionHitTest(const CPaintManagerUI& manager, POINT clientPt,
                       std::initializer_list<std::string_view> clientClasses);

} // namespace UiLib
