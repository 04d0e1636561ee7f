// A notification area of a test's own on an X display: it takes the system
// tray selection of screen 0, announces itself as its manager, and counts the
// icons that ask it to dock them, on a thread of its own. The selection goes
// with it, so a program's icon sees the notification area go away.
#pragma once

#include "tests/support/x_server.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class TrayHost {
public:
    // `display` as ":N"; the test's own $DISPLAY when empty.
    explicit TrayHost(const std::string& display = {});
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool Ok() const { return m_x.Ok(); }
    int DockRequests() const { return m_docks; }
    // Waits (up to `timeout`) for an icon's dock request; true once one came.
    bool WaitForDock(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

private:
    void Run();

    XConnection m_x;
    xcb_atom_t m_opcode = 0;
    std::atomic<int> m_docks{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace testsupport
