// The notice windows' times for the length of one test: whatever times the
// test sets, the ones before come back when the guard goes, however the test
// ends (a failed assertion returns early), so that no later test of the same
// program runs with them.
#pragma once

#include "launcher/web/notice_windows.h"

class ScopedNoticeTimes {
public:
    ScopedNoticeTimes() : m_saved(GetNoticeTimes()) {}
    explicit ScopedNoticeTimes(const NoticeTimes& times) : ScopedNoticeTimes() { GetNoticeTimes() = times; }
    ~ScopedNoticeTimes() { GetNoticeTimes() = m_saved; }
    ScopedNoticeTimes(const ScopedNoticeTimes&) = delete;
    ScopedNoticeTimes& operator=(const ScopedNoticeTimes&) = delete;

private:
    NoticeTimes m_saved;
};
