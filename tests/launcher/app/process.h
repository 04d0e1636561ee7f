// Real child processes for the entry tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Child {
    pid_t pid = -1;
    std::filesystem::path log; // its standard error
};

// Starts argv[0] with argv, standard error to log. inheritFd stays open in the
// child; beforeExec runs in the child (async-signal-safe calls only).
Child Spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, int inheritFd = -1,
            const std::function<void()>& beforeExec = nullptr);

// What WaitExit gives for a child still running after its bound (it is then killed).
constexpr int kStillRunning = -2;

// Exit code, or 128 + signal; kStillRunning for a child that does not end.
int WaitExit(pid_t pid);

// Waits (up to a generous bound, so a broken build fails instead of hanging)
// until the file holds text at least count times.
bool WaitForText(const std::filesystem::path& file, const std::string& text, int count = 1);
int CountText(const std::filesystem::path& file, const std::string& text);
