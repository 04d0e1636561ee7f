#include "win32/msgbox.h"

#include "gdi/cp932.h"
#include "gdi/msgbox_picture.h"
#include "gdi/msgbox_signals.h"
#include "gdi/msgbox_window.h"
#include "win32/end_signals.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_lock;
MessageBoxSink g_sink;
// A signal closed a box: the program is ending, and later boxes are not shown.
std::atomic<bool> g_ending{false};

// The program was asked to end (a signal closed a box, or SIGTERM or SIGINT
// came while the windows were up): it ends as it would without the box.
bool Ending() {
    return g_ending || win32signals::EndRequests() != 0;
}

int ShowOnScreen(HWND owner, const char* text, const char* caption, UINT type) {
    std::string t = text ? text : "";
    std::string c = caption ? caption : "";
    // The terminal always hears why: a box may be hidden, or there may be no
    // display at all.
    std::fprintf(stderr, "%s: %s\n", Cp932ToUtf8(c).c_str(), Cp932ToUtf8(t).c_str());
    std::fflush(stderr);
    // One box at a time; the caller waits until it is answered.
    static std::mutex screenLock;
    std::lock_guard<std::mutex> lock(screenLock);
    msgbox::ShowResult shown;
    int signal = 0;
    {
        // From before the display opens until the box is gone, SIGTERM and
        // SIGINT close the box; once the program's own handling is back, they
        // are raised again, to end the program as they would have without it.
        // One that came before the catch was in place shows no box at all.
        msgbox::SignalCatch signals;
        if (!Ending()) shown = msgbox::ShowOnDisplay(owner, t, Cp932ToUtf8(c), type, signals);
        signal = signals.Restore();
    }
    if (signal) {
        g_ending = true;
        raise(signal);
    }
    // Nowhere to show it, or a signal closed it: the answer of its close.
    if (!shown.shown || signal) return msgbox::ClosedAnswer(type);
    return shown.id;
}
} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        sink = g_sink;
    }
    if (sink) return sink(owner, text ? text : "", caption ? caption : "", type);
    return ShowOnScreen(owner, text, caption, type);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lock(g_lock);
    MessageBoxSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}
