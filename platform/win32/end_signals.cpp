#include "win32/end_signals.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace win32signals {
namespace {

constexpr int kSignals[2] = {SIGTERM, SIGINT};

std::atomic<unsigned> g_requests{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

std::mutex g_lock;
bool g_taken[2] = {false, false};

void Note(int) {
    g_requests.fetch_add(1);
}

} // namespace

void CatchEndRequests() {
    std::lock_guard<std::mutex> lock(g_lock);
    for (int i = 0; i < 2; ++i) {
        if (g_taken[i]) continue;
        struct sigaction old {};
        if (sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction now {};
        now.sa_handler = Note;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        g_taken[i] = sigaction(kSignals[i], &now, nullptr) == 0;
    }
}

unsigned EndRequests() {
    return g_requests.load();
}

} // namespace win32signals
