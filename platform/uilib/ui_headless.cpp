/*
 * Implements a UI back end with no display. Native windows, edits, web views and tray icons are
 * plain records whose setters store what they receive, so tests can read them back. Each created
 * window is registered by HWND in a process-wide map for Inspect, and Destroy removes it. The UI
 * loop is a mutex-guarded task deque: Post appends, RunOne pops one task and runs it, and
 * ProcessPending, RunNestedLoop and RunMainLoop drain the deque until it is empty, until done or
 * Quit, or until the idle hook gives up.
 */
#include "uilib/ui_headless.h"

#include "uilib/ui_window.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <map>

namespace UiLib {

namespace {
// Guards g_inspect, which windows of every backend instance share and which Inspect may read from
// any thread.
std::mutex g_inspectLock;
std::map<HWND, CHeadlessBackend::Window*> g_inspect;
} // namespace

// Records the command, then maps it to flags. Minimizing leaves maximized as it was, and unlisted
// commands such as SW_SHOW only make the window visible.
void CHeadlessBackend::Window::Show(int cmd) {
    lastShow = cmd;
    switch (cmd) {
    case SW_HIDE:
        visible = false;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        visible = true;
        minimized = true;
        break;
    case SW_SHOWMAXIMIZED:
        visible = true;
        minimized = false;
        maximized = true;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        visible = true;
        minimized = false;
        maximized = false;
        break;
    default:
        visible = true;
        break;
    }
}

// Tests the rectangle alone against the cursor reported by the backend that GetBackend returns. A
// hidden window, or a null backend, is never under the pointer.
bool CHeadlessBackend::Window::IsUnderPointer() const {
    IUiBackend* backend = GetBackend();
    return visible && backend && PtInRect(rect, backend->GetCursorPos());
}

void CHeadlessBackend::Window::Destroy() {
    std::lock_guard lock(g_inspectLock);
    g_inspect.erase(hwnd);
}

// Unlike SetText, which only stores the text, this also passes it to the owning control, as user
// input would. With no owner, only the text changes.
void CHeadlessBackend::Edit::Type(const std::string& t) {
    text = t;
    if (owner) owner->OnNativeTextChanged(t);
}

const CHeadlessBackend::Window* CHeadlessBackend::Inspect(HWND hwnd) {
    std::lock_guard lock(g_inspectLock);
    auto it = g_inspect.find(hwnd);
    return it == g_inspect.end() ? nullptr : it->second;
}

CHeadlessBackend::CHeadlessBackend() : m_uiThread(std::this_thread::get_id()) {}
CHeadlessBackend::~CHeadlessBackend() = default;

std::unique_ptr<INativeWindow> CHeadlessBackend::CreateNativeWindow(HWND hwnd, HWND parent,
                                                                    const std::string& title, DWORD style,
                                                                    DWORD exStyle, const RECT& rc) {
    auto w = std::make_unique<Window>();
    w->hwnd = hwnd;
    w->parent = parent;
    w->title = title;
    w->style = style;
    w->exStyle = exStyle;
    w->rect = rc;
    std::lock_guard lock(g_inspectLock);
    // Registers the raw pointer while the caller takes ownership of the window. Destroy erases the
    // entry.
    g_inspect[hwnd] = w.get();
    return w;
}

void CHeadlessBackend::Post(std::function<void()> task) {
    {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_all();
}

void CHeadlessBackend::RunBlocking(const std::function<void()>& task) {
    // On the UI thread the task runs inline, because posting and then waiting would block the only
    // thread that drains the queue.
    if (IsUiThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    // Capturing by reference is sound here because this frame waits on the future until the task
    // has run.
    Post([&] {
        task();
        done.set_value();
    });
    future.wait();
}

bool CHeadlessBackend::RunOne() {
    std::function<void()> task;
    {
        std::lock_guard lock(m_lock);
        if (m_tasks.empty()) return false;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Runs outside the lock so the task can Post further tasks without blocking on m_lock.
    task();
    return true;
}

bool CHeadlessBackend::WaitForTask(int ms) {
    std::unique_lock lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_tasks.empty(); });
}

void CHeadlessBackend::ProcessPending() {
    while (RunOne()) {
    }
}

void CHeadlessBackend::RunNestedLoop(const std::function<bool()>& done) {
    // Runs one task per pass, rechecking done in between. On an empty queue, a missing hook or a
    // hook returning false ends the loop, while true tries again.
    while (!done() && !m_quit) {
        if (RunOne()) continue;
        if (!m_idle || !m_idle()) return;
    }
}

int CHeadlessBackend::RunMainLoop() {
    // Clears a quit left over from an earlier run, so this loop ends only on a new Quit or when
    // the idle hook gives up.
    m_quit = false;
    RunNestedLoop([] { return false; });
    return m_exitCode;
}

void CHeadlessBackend::Quit(int exitCode) {
    m_exitCode = exitCode;
    m_quit = true;
    m_cv.notify_all();
}

SIZE CHeadlessBackend::MeasureText(std::string_view text, const TFontInfo& font, LONG maxWidth,
                                   UINT format) const {
    // Example: font size 16, maxWidth 20, DT_WORDBREAK, text "abc". Each ASCII byte adds 8, so a
    // and b reach 16, and c would make 24, which starts a second line. The result is {16, 2 * 18 =
    // 36}.
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    LONG widest = 0, line = 0, lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte
        // UTF-8 lead bytes count the full size and continuation bytes are skipped, so each code
        // point is charged once.
        const LONG w = c < 0x80 ? font.size / 2 : font.size;
        // line > 0 keeps a code point wider than maxWidth on its own line instead of producing
        // empty lines.
        if (wrap && line > 0 && line + w > maxWidth) {
            ++lines;
            line = 0;
        }
        line += w;
        widest = std::max(widest, line);
    }
    return {widest, lines * (font.size + 2)};
}

std::unique_ptr<INativeEdit> CHeadlessBackend::CreateEdit(HWND, CEditUI* owner) {
    auto e = std::make_unique<Edit>();
    e->owner = owner;
    return e;
}

std::unique_ptr<INativeWebView> CHeadlessBackend::CreateWebView(HWND, CWebBrowserUI* owner) {
    auto v = std::make_unique<WebView>();
    v->owner = owner;
    return v;
}

void CHeadlessBackend::Tray::SetAvailable(bool a) {
    if (a == available) return;
    available = a;
    // Posts only on a real change, with wParam 1 when the area appears and 0 when it goes away.
    PostMessage(hwnd, UIMSG_TRAYCHANGED, a ? 1 : 0, 0);
}

std::unique_ptr<ITrayIcon> CHeadlessBackend::CreateTrayIcon(HWND hwnd, int id, const std::string& tip) {
    auto t = std::make_unique<Tray>();
    t->hwnd = hwnd;
    t->id = id;
    t->tip = tip;
    return t;
}

} // namespace UiLib
