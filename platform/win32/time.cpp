#include "win32/time.h"

#include <cerrno>
#include <ctime>

namespace {
LONGLONG MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

DWORD timeGetTime() {
    return static_cast<DWORD>(static_cast<ULONGLONG>(MonotonicNs() / 1000000));
}

UINT timeBeginPeriod(UINT) {
    return TIMERR_NOERROR;
}
UINT timeEndPeriod(UINT) {
    return TIMERR_NOERROR;
}

void Sleep(DWORD ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* f) {
    if (!f) return FALSE;
    f->QuadPart = 1000000000LL;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* c) {
    if (!c) return FALSE;
    c->QuadPart = MonotonicNs();
    return TRUE;
}
