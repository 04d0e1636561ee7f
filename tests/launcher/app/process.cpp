#include "tests/launcher/app/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

Child Spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, int inheritFd,
            const std::function<void()>& beforeExec) {
    // The launcher opens its window without a display, and its web engine
    // needs its sandbox off when the tests run as root.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Child child;
    child.log = log;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(logFd, 2);
        if (inheritFd >= 0) ::fcntl(inheritFd, F_SETFD, 0);
        if (beforeExec) beforeExec();
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(logFd);
    return child;
}

int WaitExit(pid_t pid) {
    // A generous bound, so a launcher that never ends (one that took the lock
    // it should have found held, say) fails the test instead of hanging it.
    int status = 0;
    for (int i = 0; i < 6000; ++i) { // 60 s at most
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0 && errno != EINTR) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return kStillRunning;
}

int CountText(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    const std::string all = s.str();
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++n;
    return n;
}

bool WaitForText(const std::filesystem::path& file, const std::string& text, int count) {
    for (int i = 0; i < 3000; ++i) { // 30 s at most
        if (CountText(file, text) >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
