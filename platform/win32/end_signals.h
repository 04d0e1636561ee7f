// SIGTERM and SIGINT: a request to end the program, as closing its windows
// is. Once the video has started, and until the program ends, they are
// noted here (SDL's own handler, whose note only SDL's pump can read, is not
// installed): the message pump closes every window once for each request it
// has not yet seen, and a message box asked for after a request is not shown
// (the program is on its way out). Before then (the display still opening)
// they keep their default handling, which ends the program at once.
#pragma once

namespace win32signals {

// Takes SIGTERM and SIGINT where their handling is still the default; an
// ignored signal, or one the program handles itself, is left alone.
void CatchEndRequests();

// How many SIGTERM and SIGINT have come since they were taken.
unsigned EndRequests();

} // namespace win32signals
