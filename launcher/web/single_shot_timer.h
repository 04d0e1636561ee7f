// A timer that fires once on the UI thread. Stopping it (on the UI thread)
// guarantees it never fires afterwards, even when its time has just come.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class CSingleShotTimer {
public:
    CSingleShotTimer() = default;
    ~CSingleShotTimer();
    CSingleShotTimer(const CSingleShotTimer&) = delete;
    CSingleShotTimer& operator=(const CSingleShotTimer&) = delete;

    // Replaces a running timer.
    void Start(std::chrono::milliseconds delay, std::function<void()> fire);
    void Stop();
    // Started, and neither fired nor stopped.
    bool IsRunning() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
