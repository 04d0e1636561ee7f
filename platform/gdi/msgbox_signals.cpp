#include "gdi/msgbox_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace msgbox {
namespace {

constexpr int kSignals[2] = {SIGTERM, SIGINT};

std::atomic<int> g_signalFd{-1};

void NoteSignal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    int fd = g_signalFd.load();
    if (fd >= 0) (void)!write(fd, &b, 1);
    errno = saved;
}

} // namespace

SignalCatch::SignalCatch() {
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_signalFd = m_pipe[1];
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
    if (m_pipe[0] >= 0) close(m_pipe[0]);
}

int SignalCatch::Take() {
    unsigned char b = 0;
    return m_pipe[0] >= 0 && read(m_pipe[0], &b, 1) == 1 ? b : 0;
}

void SignalCatch::Restore() {
    for (int i = 0; i < 2; ++i)
        if (m_caught[i]) sigaction(kSignals[i], &m_old[i], nullptr);
    m_caught[0] = m_caught[1] = false;
    g_signalFd = -1;
    if (m_pipe[1] >= 0) close(m_pipe[1]);
    m_pipe[1] = -1;
}

} // namespace msgbox
