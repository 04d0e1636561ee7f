#include "win32/end_signals.h"

#include <signal.h>

#include <atomic>

namespace win32signals {
namespace {

constexpr int kSignals[2] = {SIGTERM, SIGINT};

std::atomic<unsigned> g_requests{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

void Note(int) {
    g_requests.fetch_add(1);
}

} // namespace

void CatchEndRequests() {
    // A signal taken already (by an earlier call) no longer has the default.
    for (int signal : kSignals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction now {};
        now.sa_handler = Note;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        sigaction(signal, &now, nullptr);
    }
}

unsigned EndRequests() {
    return g_requests.load();
}

} // namespace win32signals
