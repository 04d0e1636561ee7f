// The toolkit underneath the kit. The Qt back end and the headless one used
// by tests implement it; everything above talks to windows through it.
#pragma once

#include "uilib/ui_base.h"
#include "uilib/ui_control.h"

#include <functional>
#include <memory>
#include <string>

namespace UiLib {

class CWindowWnd;
class CPaintManagerUI;

// One native top-level window. The kit's HWND points at the window record
// that owns it.
class INativeWindow {
public:
    virtual ~INativeWindow() = default;
    virtual void Show(int cmd) = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsMinimized() const = 0;
    virtual bool IsMaximized() const = 0;
    virtual RECT GetRect() const = 0; // screen coordinates
    virtual void Move(const RECT& rc) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetFocus() = 0;
    virtual void Invalidate(const RECT& rc) = 0;
    // Clips the window to a rounded rectangle; an empty rectangle removes it.
    virtual void SetRoundRegion(const RECT& rc, int cx, int cy) = 0;
    // Puts the window directly under `above` (a window of the same back end)
    // in the stacking order, or on top of all, without activating it.
    virtual void StackUnder(HWND above) = 0;
    virtual void Raise() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetIcon(int resourceId) = 0;
    virtual void StyleChanged(DWORD style, DWORD exStyle) = 0;
    // Layouts with a transparent background ("bktrans") show what is under
    // the window where they draw nothing.
    virtual void SetTranslucent(bool translucent) = 0;
    // Lets the window manager move the window with the pressed mouse.
    virtual void BeginMove() = 0;
    // Whether the pointer is over the window where it shows (not where
    // another window covers it).
    virtual bool IsUnderPointer() const = 0;
    virtual void Destroy() = 0;
};

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    virtual void SetToolTip(const std::string& tip) = 0;
    // Whether a notification area exists now. The icon follows it: it shows
    // in a notification area that appears later, and its window hears of
    // every change (UIMSG_TRAYCHANGED).
    virtual bool IsAvailable() const = 0;
};

class IUiBackend {
public:
    virtual ~IUiBackend() = default;

    virtual std::unique_ptr<INativeWindow> CreateNativeWindow(HWND hwnd, HWND parent,
                                                              const std::string& title, DWORD style,
                                                              DWORD exStyle, const RECT& rc) = 0;
    // Queue a message for the UI thread (any thread may call).
    virtual void Post(std::function<void()> task) = 0;
    // Run on the UI thread and wait for it (any thread may call).
    virtual void RunBlocking(const std::function<void()>& task) = 0;
    virtual bool IsUiThread() const = 0;
    // Runs the loop until `done` answers true (checked after each task).
    virtual void RunNestedLoop(const std::function<bool()>& done) = 0;
    virtual int RunMainLoop() = 0;
    virtual void Quit(int exitCode) = 0;

    virtual RECT GetWorkArea(HWND near) const = 0;
    virtual POINT GetCursorPos() const = 0;
    // The size the text takes when drawn with `format` (DT_WORDBREAK: broken
    // into lines no wider than maxWidth where the text allows; otherwise one
    // line).
    virtual SIZE MeasureText(std::string_view text, const TFontInfo& font, LONG maxWidth,
                             UINT format = DT_SINGLELINE) const = 0;

    virtual std::unique_ptr<INativeEdit> CreateEdit(HWND hwnd, CEditUI* owner) = 0;
    virtual std::unique_ptr<INativeWebView> CreateWebView(HWND hwnd, CWebBrowserUI* owner) = 0;
    virtual std::unique_ptr<ITrayIcon> CreateTrayIcon(HWND hwnd, int id, const std::string& tip) = 0;
};

// The process's back end: set once at start-up before any window exists.
void SetBackend(IUiBackend* backend);
IUiBackend* GetBackend();

} // namespace UiLib
