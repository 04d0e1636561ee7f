// Every program the launcher starts (games, uninstallers, the desktop's
// handler, the updater) starts here: from an argument vector, never through a
// shell, with default signal dispositions, an empty signal mask and only
// standard input, output and error open, whatever the launcher itself blocks,
// ignores or holds open.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ChildStart {
    std::vector<std::string> argv; // argv[0] is the program's path
    std::string folder;            // working folder; empty: the launcher's
    bool newSession = true;        // its own session, away from the launcher's terminal
    int keepFd = -1;               // one more descriptor the child keeps, under its own number
    int outputFd = -1;             // its standard output and error; -1: the launcher's
};

// Starts the program as a child of the launcher, which must wait for it.
// The child's pid, or -1 with errno set (the program could not be executed).
pid_t StartChild(const ChildStart& start);

// Starts the program detached: it is never the launcher's child (a helper
// process starts it and ends at once). False when it could not be executed.
// Returns as soon as the program runs; it never waits for the program.
bool StartDetached(const ChildStart& start);

// The full path of a program found on $PATH; empty when there is none.
std::string FindProgram(const std::string& name);

// For a process forked by the launcher that does not exec: resets the signal
// dispositions and the mask, and closes every descriptor above 2 except
// keepFd. Only async-signal-safe calls.
void ResetForkedChild(int keepFd);

// For a process forked by the launcher that does not exec: a name of its own
// in ps and top, as its command name (at most 15 bytes) and as its command
// line (cut to the room the launcher's command line had). Only
// async-signal-safe calls.
void NameForkedProcess(const char* name);
