// A back end without a display: windows are records, the UI loop is a task
// queue run by the thread that created the back end. Used by the kit's tests
// and by any test that drives windows without a toolkit.
#pragma once

#include "uilib/ui_backend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace UiLib {

class CHeadlessBackend : public IUiBackend {
public:
    struct Window;
    struct Edit;
    struct WebView;
    struct Tray;

    CHeadlessBackend();
    ~CHeadlessBackend() override;

    std::unique_ptr<INativeWindow> CreateNativeWindow(HWND hwnd, HWND parent, const std::string& title,
                                                      DWORD style, DWORD exStyle, const RECT& rc) override;
    void Post(std::function<void()> task) override;
    void RunBlocking(const std::function<void()>& task) override;
    bool IsUiThread() const override { return std::this_thread::get_id() == m_uiThread; }
    // Runs queued tasks until `done`; when the queue runs dry the idle hook
    // decides whether to wait on (true) or give up (false, the default).
    void RunNestedLoop(const std::function<bool()>& done) override;
    int RunMainLoop() override;
    void Quit(int exitCode) override;

    RECT GetWorkArea(HWND) const override { return m_workArea; }
    POINT GetCursorPos() const override { return m_cursor; }
    // Every code point below 0x80 counts half the font size, others the full
    // size; DT_WORDBREAK breaks lines between any two code points.
    SIZE MeasureText(std::string_view text, const TFontInfo& font, LONG maxWidth,
                     UINT format = DT_SINGLELINE) const override;

    std::unique_ptr<INativeEdit> CreateEdit(HWND hwnd, CEditUI* owner) override;
    std::unique_ptr<INativeWebView> CreateWebView(HWND hwnd, CWebBrowserUI* owner) override;
    std::unique_ptr<ITrayIcon> CreateTrayIcon(HWND hwnd, int id, const std::string& tip) override;

    // Test controls.
    void SetWorkArea(const RECT& rc) { m_workArea = rc; }
    void SetCursorPos(POINT pt) { m_cursor = pt; }
    void SetIdleHook(std::function<bool()> hook) { m_idle = std::move(hook); }
    // Runs every task queued so far (and those they queue).
    void ProcessPending();
    // Waits up to `ms` for a task to arrive; true when one is queued.
    bool WaitForTask(int ms);
    bool QuitRequested() const { return m_quit; }
    int ExitCode() const { return m_exitCode; }

    // What the native parts of a window look like now.
    static const Window* Inspect(HWND hwnd);

private:
    bool RunOne();

    std::thread::id m_uiThread;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    std::function<bool()> m_idle;
    RECT m_workArea{0, 0, 1280, 1000};
    POINT m_cursor{};
    bool m_quit = false;
    int m_exitCode = 0;
};

struct CHeadlessBackend::Window : INativeWindow {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    std::string title;
    DWORD style = 0, exStyle = 0;
    RECT rect{};
    bool visible = false, minimized = false, maximized = false, enabled = true, focused = false;
    RECT region{};
    SIZE regionCorner{};
    int icon = 0;
    int moveRequests = 0;
    int lastShow = -1; // the last show command

    void Show(int cmd) override;
    bool IsVisible() const override { return visible; }
    bool IsMinimized() const override { return minimized; }
    bool IsMaximized() const override { return maximized; }
    RECT GetRect() const override { return rect; }
    void Move(const RECT& rc) override { rect = rc; }
    void SetEnabled(bool e) override { enabled = e; }
    void SetFocus() override { focused = true; }
    void Invalidate(const RECT&) override {}
    void SetRoundRegion(const RECT& rc, int cx, int cy) override {
        region = rc;
        regionCorner = {cx, cy};
    }
    void StackUnder(HWND above) override { stackedUnder = above; }
    void Raise() override { stackedUnder = nullptr; }
    HWND stackedUnder = nullptr; // the window it was last put under, until raised
    void SetTitle(const std::string& t) override { title = t; }
    void SetIcon(int id) override { icon = id; }
    void StyleChanged(DWORD s, DWORD ex) override {
        style = s;
        exStyle = ex;
    }
    void BeginMove() override { ++moveRequests; }
    bool IsUnderPointer() const override; // by its rectangle alone
    void SetTranslucent(bool t) override { translucent = t; }
    bool translucent = false;
    void Destroy() override;
};

struct CHeadlessBackend::Edit : INativeEdit {
    CEditUI* owner = nullptr;
    std::string text;
    RECT rect{};
    bool visible = false, enabled = true, readOnly = false, password = false;
    void SetRect(const RECT& rc) override { rect = rc; }
    void SetVisible(bool v) override { visible = v; }
    void SetEnabled(bool e) override { enabled = e; }
    void SetText(const std::string& t) override { text = t; }
    void SetReadOnly(bool r) override { readOnly = r; }
    void SetPassword(bool p) override { password = p; }
    // As if the user typed: the control learns the new text.
    void Type(const std::string& t);
};

struct CHeadlessBackend::WebView : INativeWebView {
    CWebBrowserUI* owner = nullptr;
    std::vector<std::string> history; // every address navigated to
    RECT rect{};
    bool visible = false, enabled = true;
    int backs = 0, forwards = 0, refreshes = 0, stops = 0;
    void SetRect(const RECT& rc) override { rect = rc; }
    void SetVisible(bool v) override { visible = v; }
    void SetEnabled(bool e) override { enabled = e; }
    void Navigate(const std::string& url) override { history.push_back(url); }
    void GoBack() override { ++backs; }
    void GoForward() override { ++forwards; }
    void Refresh() override { ++refreshes; }
    void Stop() override { ++stops; }
    std::string GetUrl() const override { return history.empty() ? std::string() : history.back(); }
};

struct CHeadlessBackend::Tray : ITrayIcon {
    HWND hwnd = nullptr;
    int id = 0;
    std::string tip;
    bool available = true;
    void SetToolTip(const std::string& t) override { tip = t; }
    bool IsAvailable() const override { return available; }
    // As if a notification area appeared or went away.
    void SetAvailable(bool a);
};

} // namespace UiLib
