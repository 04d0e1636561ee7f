// Shared set-up of the engine tests: a fresh engine, message boxes caught, a
// fake frame clock, and a record of what the engine called.
#pragma once

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "win32/msgbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace enginetest {

inline std::vector<std::string> g_events;
inline std::vector<std::string> g_boxes;
inline DWORD g_now = 100000;
inline std::vector<DWORD> g_sleeps;

inline DWORD FakeNow() {
    return g_now;
}
inline void FakeSleep(DWORD ms) {
    g_sleeps.push_back(ms);
    g_now += ms;
}

class EngineTest : public testing::Test {
protected:
    void SetUp() override {
        ResetEngineState();
        g_events.clear();
        g_boxes.clear();
        g_sleeps.clear();
        g_now = 100000;
        SetFrameTimer(FakeNow, FakeSleep);
        SetMessageBoxSink([](HWND, const char* text, const char* caption, UINT type) {
            g_boxes.push_back(std::string(caption) + "|" + text + "|" + std::to_string(type));
            return 1;
        });
    }
    void TearDown() override {
        SetMessageBoxSink(nullptr);
        ResetEngineState();
    }
    // A unique application name, so that tests never meet each other's mutex.
    static std::string UniqueName(const char* base) {
        return std::string(base) + "-" + std::to_string(::getpid());
    }
};

} // namespace enginetest
