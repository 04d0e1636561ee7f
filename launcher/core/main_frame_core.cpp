#include "launcher/core/main_frame_core.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "launcher/core/data_folder.h"

MainFrameCore::MainFrameCore() {
    dataFolder = GetDataFolder();
    games.Load();
    settings.Load();
    service = LoadServiceSettings();
}

MainFrameCore::~MainFrameCore() = default;

std::filesystem::path MainFrameCore::ProgramPath() const {
    return ::ProgramPath();
}

bool MainFrameCore::StartUpdater(const std::vector<std::string>& argv, int inheritedFd) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        int flags = ::fcntl(inheritedFd, F_GETFD);
        if (flags >= 0) ::fcntl(inheritedFd, F_SETFD, flags & ~FD_CLOEXEC);
        sigset_t none; // the launcher's blocked signals must not stay blocked in the updater
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setsid(); // outlives the launcher it replaces
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return true;
}

bool StartsHidden(const std::string& commandLine) {
    return commandLine == "AUTORUN" || commandLine == "0";
}
