// A display that behaves as an X server started without -noreset: it passes
// every connection on to a real server of the test's, but the moment its only
// open connection closes it "resets", and hangs up on a connection that
// arrives within 200 ms of that, as such a server does with the clients that
// come while it resets. A program that leaves the display without any
// connection of its own for a moment loses the one it makes next.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class ResettingXRelay {
public:
    // target: the real server's display (":N", listening on its socket file).
    explicit ResettingXRelay(const std::string& target);
    ~ResettingXRelay();
    ResettingXRelay(const ResettingXRelay&) = delete;
    ResettingXRelay& operator=(const ResettingXRelay&) = delete;

    // ":N" (on Linux's abstract socket of that number, which Xlib tries
    // first), or empty when no number was free.
    const std::string& Display() const { return m_display; }

    // How many connections it hung up on while "resetting".
    int HungUp() const { return m_hungUp.load(); }

private:
    void Run();

    std::string m_target; // the real server's socket file
    std::string m_display;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_hungUp{0};
    std::thread m_thread;
};

} // namespace testsupport
