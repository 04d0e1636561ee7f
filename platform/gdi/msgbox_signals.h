// Termination signals while a message box is up. The box waits in poll(),
// where the program's usual handling (which only notes the request for its
// message pump) would leave the box up and the program running. So from
// before the box's display is opened until after it is closed, SIGTERM and
// SIGINT are noted here instead (an ignored one stays ignored): the box's
// loop sees them on Fd() and closes the box, and whatever came is handed back
// once the program's own handling is in place again.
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
    int Fd() const;

    // Whether a signal has come since the catch began.
    bool Caught();

    // Puts the program's own handling back; returns the first signal that
    // came since the catch began (to be raised again), or 0.
    int Restore();

private:
    struct sigaction m_old[2]{};
    bool m_caught[2] = {false, false};
    int m_signal = 0;
};

} // namespace msgbox
