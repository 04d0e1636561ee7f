// SIGTERM and SIGINT: a request to end the program, as closing its windows
// is. From the start of the video until the program ends, they are noted
// here (SDL's own handler, whose note only SDL's pump can read, is not
// installed): the message pump closes every window once for each request it
// has not yet seen, and a message box asked for after a request is not shown
// (the program is on its way out).
#pragma once

namespace win32signals {

// Takes SIGTERM and SIGINT where their handling is still the default; an
// ignored signal, or one the program handles itself, is left alone.
void CatchEndRequests();

// Gives back the handling taken (the default again).
void ReleaseEndRequests();

// How many SIGTERM and SIGINT have come since they were taken.
unsigned EndRequests();

} // namespace win32signals
