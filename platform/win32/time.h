// Millisecond clock, sleeping and the performance counter.
#pragma once

#include "win32/base_types.h"

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

constexpr UINT TIMERR_NOERROR = 0;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// Milliseconds of the monotonic clock, wrapping at 2^32.
DWORD timeGetTime();
// Sleeps on Linux already have millisecond resolution: these only answer.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
void Sleep(DWORD milliseconds);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
