#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

std::string NameOf(const std::string& variable) {
    return variable.substr(0, variable.find('='));
}

// The program's path: argv[0] itself when it names a path, else the first
// match in PATH (found here, before the fork).
std::string Resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;
}

} // namespace

bool OnPath(const std::string& program) {
    return program.find('/') == std::string::npos && Resolve(program) != program;
}

Child Spawn(const std::vector<std::string>& argv, const ChildOptions& options) {
    Child child;
    if (argv.empty()) return child;
    std::vector<std::string> names = options.unset;
    for (const std::string& v : options.set)
        names.push_back(NameOf(v));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        bool keep = true;
        for (const std::string& name : names)
            keep = keep && NameOf(v) != name;
        if (keep) env.push_back(v);
    }
    env.insert(env.end(), options.set.begin(), options.set.end());
    std::vector<char*> envp, args;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string program = Resolve(argv[0]);

    int logFd = -1, pipeFds[2] = {-1, -1}, nullFd = -1;
    if (!options.errorFile.empty())
        logFd = ::open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if ((options.readError || options.readOutput) && ::pipe2(pipeFds, O_CLOEXEC) != 0) return child;
    if (options.quiet) nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int errorTo = logFd >= 0 ? logFd : options.readError ? pipeFds[1] : nullFd;
    const int outputTo = options.readOutput ? pipeFds[1] : nullFd;

    child.log = options.errorFile;
    const pid_t test = ::getpid();
    child.pid = ::fork();
    if (child.pid == 0) {
        // The child ends with the test however the test ends (a crash, a
        // kill, a run's time limit), not only through the test's own clean-up;
        // a test that ended before this line was in force is seen here.
        ::prctl(PR_SET_PDEATHSIG, options.endSignal);
        if (::getppid() != test) ::_exit(127);
        if (options.ownGroup) ::setpgid(0, 0);
        // The program starts with the signals' default handling, whatever the
        // test run was started with (a run started in the background of a
        // script ignores SIGINT, and a program keeps what it was given).
        for (int sig : {SIGINT, SIGTERM})
            ::signal(sig, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (outputTo >= 0) ::dup2(outputTo, 1);
        if (errorTo >= 0) ::dup2(errorTo, 2);
        if (options.keepFd >= 0) ::fcntl(options.keepFd, F_SETFD, 0);
        if (options.beforeExec) options.beforeExec();
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    // Also here, so that a kill of the group right after the start reaches it.
    if (options.ownGroup && child.pid > 0) ::setpgid(child.pid, child.pid);
    if (logFd >= 0) ::close(logFd);
    if (nullFd >= 0) ::close(nullFd);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    child.output = pipeFds[0];
    return child;
}

bool ReadSome(int fd, std::string& into, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return waitMs > 0;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<size_t>(n));
    return n > 0;
}

std::optional<int> WaitStatus(pid_t pid, std::chrono::milliseconds bound, int output, std::string* into) {
    const auto end = std::chrono::steady_clock::now() + bound;
    bool reading = output >= 0 && into;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // What it wrote last (whatever it left behind may hold the pipe open).
            if (reading)
                while (ReadSome(output, *into, 0)) {
                }
            return status;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        if (reading)
            reading = ReadSome(output, *into, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void KillAndReap(pid_t pid, bool group) {
    if (pid <= 0) return;
    ::kill(group ? -pid : pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int WaitExit(pid_t pid, std::chrono::seconds bound) {
    if (std::optional<int> status = WaitStatus(pid, bound)) return ExitCode(*status);
    KillAndReap(pid);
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

bool SignalPending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    unsigned long long pending = 0;
    while (std::getline(status, line))
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            pending |= std::stoull(line.substr(7), nullptr, 16);
    return pending & (1ull << (sig - 1));
}

} // namespace testsupport
