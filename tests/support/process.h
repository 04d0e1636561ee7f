// Other programs started by a test: the program under test, a helper, an X
// server of the test's own. Every wait has a bound, so a program that hangs
// fails its test instead of hanging the run.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct ChildOptions {
    // The child's environment is the test's with these names left out and
    // these "NAME=value" set (over the test's own value).
    std::vector<std::string> unset;
    std::vector<std::string> set;
    // Standard error goes to this file (made anew) when one is named...
    std::filesystem::path errorFile;
    // ...or, when asked, into a pipe the test reads (Child::output); standard
    // output joins it with readOutput.
    bool readError = false;
    bool readOutput = false;
    // Standard output and error the test does not take go nowhere.
    bool quiet = false;
    // A descriptor that stays open in the child (-1: none).
    int keepFd = -1;
    // A process group of its own, so that whatever it starts ends with it.
    bool ownGroup = false;
    // Runs in the child before it starts the program (async-signal-safe
    // calls only).
    std::function<void()> beforeExec;
    // What the child gets when the test process ends (whatever way it ends)
    // before it: SIGTERM lets it tidy up first. Strictly, when the thread
    // that started it ends: start children from a thread that lives as long
    // as they should.
    int endSignal = SIGKILL;
};

struct Child {
    pid_t pid = -1;
    std::filesystem::path log; // errorFile
    int output = -1;           // the read end of the pipe, when asked for; the caller closes it
};

// Whether a program of that name (no slash) is found in PATH, as Spawn looks it up.
bool OnPath(const std::string& program);

// Starts argv[0] (looked up in PATH when it holds no slash) with argv.
Child Spawn(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Appends what the pipe holds within waitMs to `into`; false once the output
// has ended, and, waiting 0, when nothing is there.
bool ReadSome(int fd, std::string& into, int waitMs);

// Waits for the child's end within the bound, reading its pipe into `into`
// meanwhile when one is given (so that a full pipe does not hold it); the
// status as waitpid gives it, or nothing while it still runs.
std::optional<int> WaitStatus(pid_t pid, std::chrono::milliseconds bound, int output = -1,
                              std::string* into = nullptr);

// The exit code, or 128 + the signal that ended it.
int ExitCode(int status);

// What WaitExit gives for a child still running after its bound (it is then killed).
constexpr int kStillRunning = -2;

// Exit code, or 128 + signal; kStillRunning for a child that does not end
// within the bound.
int WaitExit(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(60));

// Ends a child (its group, with ownGroup) that still runs and reaps it.
void KillAndReap(pid_t pid, bool group = false);

// Waits (up to 30 s) until the file holds the text at least count times.
bool WaitForText(const std::filesystem::path& file, const std::string& text, int count = 1);
int CountText(const std::filesystem::path& file, const std::string& text);

// Whether the signal is still pending for the process (sent, not yet delivered).
bool SignalPending(pid_t pid, int sig);

} // namespace testsupport
