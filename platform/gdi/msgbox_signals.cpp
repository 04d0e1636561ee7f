#include "gdi/msgbox_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace msgbox {
namespace {

constexpr int kSignals[2] = {SIGTERM, SIGINT};

// One pipe for the life of the process (one box at a time uses it), so that a
// handler never writes to a descriptor that was closed under it.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_catching{false};

void NoteSignal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    if (g_catching.load()) (void)!write(g_pipe[1], &b, 1);
    errno = saved;
}

bool OpenPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    });
    return g_pipe[0] >= 0;
}

// The first signal noted in the pipe (emptying it), or 0.
int Drain() {
    int first = 0;
    unsigned char b;
    while (read(g_pipe[0], &b, 1) == 1)
        if (!first) first = b;
    return first;
}

} // namespace

SignalCatch::SignalCatch() {
    if (!OpenPipe()) return;
    Drain();
    g_catching = true;
    for (int i = 0; i < 2; ++i) {
        struct sigaction now {};
        now.sa_handler = NoteSignal;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        // An ignored signal stays ignored.
        m_caught[i] = sigaction(kSignals[i], nullptr, &m_old[i]) == 0 && m_old[i].sa_handler != SIG_IGN &&
                      sigaction(kSignals[i], &now, nullptr) == 0;
    }
}

SignalCatch::~SignalCatch() {
    Restore();
}

int SignalCatch::Fd() const {
    return g_catching ? g_pipe[0] : -1;
}

bool SignalCatch::Caught() {
    if (!m_signal && g_catching) m_signal = Drain();
    return m_signal != 0;
}

int SignalCatch::Restore() {
    if (!g_catching) return m_signal;
    for (int i = 0; i < 2; ++i)
        if (m_caught[i]) sigaction(kSignals[i], &m_old[i], nullptr);
    m_caught[0] = m_caught[1] = false;
    // What came up to the moment the handling went back.
    Caught();
    g_catching = false;
    return m_signal;
}

} // namespace msgbox
