// Termination signals while a message box is up. The box's loop waits in
// poll(), where the program's usual handling (which only notes the request
// for its message pump) would leave the box up and the program running: while
// a box is up, SIGTERM and SIGINT are noted here instead (an ignored one
// stays ignored), for the loop to close the box and hand them to that
// handling, which ends the program.
#pragma once

#include <signal.h>

namespace msgbox {

class SignalCatch {
public:
    SignalCatch();
    ~SignalCatch();
    SignalCatch(const SignalCatch&) = delete;
    SignalCatch& operator=(const SignalCatch&) = delete;

    // Readable once a signal has come; -1 when none can be caught.
    int Fd() const { return m_pipe[0]; }

    // The signal that came, or 0.
    int Take();

    // Puts the program's own handling back.
    void Restore();

private:
    int m_pipe[2] = {-1, -1};
    struct sigaction m_old[2]{};
    bool m_caught[2] = {false, false};
};

} // namespace msgbox
