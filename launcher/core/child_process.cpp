#include "launcher/core/child_process.h"

#include "launcher/core/data_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Highest descriptor number to sweep when the kernel has no close_range;
// read before fork, since sysconf is not safe after it.
int DescriptorLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < 65536)
        return static_cast<int>(lim.rlim_cur);
    return 65536;
}

// Applies `flags` (0: close; CLOSE_RANGE_CLOEXEC: mark) to [first, last].
void CloseRange(unsigned first, unsigned last, unsigned flags, int limit) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, flags) == 0) return;
    for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(limit); ++fd) {
        if (flags & CLOSE_RANGE_CLOEXEC)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        else
            ::close(static_cast<int>(fd));
    }
}

// Every descriptor above 2 but `keepA` and `keepB` (-1: none) gets `flags`.
void SweepDescriptors(int keepA, int keepB, unsigned flags, int limit) {
    if (keepA > keepB) std::swap(keepA, keepB);
    unsigned from = 3;
    for (int keep : {keepA, keepB}) {
        if (keep < 3) continue;
        if (static_cast<unsigned>(keep) > from)
            CloseRange(from, static_cast<unsigned>(keep) - 1, flags, limit);
        from = static_cast<unsigned>(keep) + 1;
    }
    CloseRange(from, ~0U, flags, limit);
}

void ResetSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr); // reserved ones fail: fine
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void Fail(int reportFd, int code) {
    ssize_t n = ::write(reportFd, &code, sizeof code);
    (void)n;
    ::_exit(127);
}

// In the child: the clean state, then exec. The report pipe is close-on-exec,
// so it closes without a word once the program runs.
[[noreturn]] void ExecChild(const ChildStart& start, char* const argv[], int reportFd, int limit) {
    ResetSignals();
    if (start.outputFd >= 0 && (::dup2(start.outputFd, 1) < 0 || ::dup2(start.outputFd, 2) < 0))
        Fail(reportFd, errno);
    SweepDescriptors(reportFd, start.keepFd, CLOSE_RANGE_CLOEXEC, limit);
    if (start.keepFd >= 0) {
        int flags = ::fcntl(start.keepFd, F_GETFD);
        if (flags >= 0) ::fcntl(start.keepFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (!start.folder.empty() && ::chdir(start.folder.c_str()) != 0) Fail(reportFd, errno);
    ::execv(argv[0], argv);
    Fail(reportFd, errno);
}

// The errno the child reported before exec; 0 when exec succeeded.
int ReadReport(int fd) {
    int code = 0;
    ssize_t n;
    do {
        n = ::read(fd, &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof code) ? code : 0;
}

void Reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::vector<char*> ArgPointers(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (std::string& a : args)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

void ResetForkedChild(int keepFd) {
    ResetSignals();
    SweepDescriptors(keepFd, -1, 0, 65536);
}

void NameForkedProcess(const char* name) {
    ::prctl(PR_SET_NAME, name, 0, 0, 0);
    // The command line is the memory the kernel reports as arg_start to
    // arg_end, fields 48 and 49 of /proc/self/stat (counted after the
    // command name, which ends at the last ')').
    char stat[2048];
    int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) return;
    stat[n] = '\0';
    const char* p = nullptr;
    for (const char* c = stat; *c; ++c)
        if (*c == ')') p = c;
    if (!p) return;
    unsigned long fields[2] = {0, 0};
    for (int field = 2; *p && field < 49;) {
        if (*p++ != ' ') continue;
        ++field;
        if (field < 48) continue;
        unsigned long value = 0;
        while (*p >= '0' && *p <= '9')
            value = value * 10 + static_cast<unsigned long>(*p++ - '0');
        fields[field - 48] = value;
    }
    if (fields[0] == 0 || fields[1] <= fields[0]) return;
    char* line = reinterpret_cast<char*>(fields[0]);
    const std::size_t room = fields[1] - fields[0];
    std::size_t i = 0;
    for (; name[i] && i + 1 < room; ++i)
        line[i] = name[i];
    for (; i < room; ++i)
        line[i] = '\0';
}

pid_t StartChild(const ChildStart& start) {
    if (start.argv.empty() || start.argv[0].empty()) {
        errno = ENOENT;
        return -1;
    }
    std::vector<std::string> args = start.argv;
    std::vector<char*> argv = ArgPointers(args);
    const int limit = DescriptorLimit();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        errno = error;
        return -1;
    }
    if (child == 0) {
        ::close(fds[0]);
        if (start.newSession) ::setsid();
        ExecChild(start, argv.data(), fds[1], limit);
    }
    ::close(fds[1]);
    if (int error = ReadReport(fds[0]); error != 0) {
        Reap(child);
        errno = error;
        return -1;
    }
    return child;
}

bool StartDetached(const ChildStart& start) {
    if (start.argv.empty() || start.argv[0].empty()) return false;
    std::vector<std::string> args = start.argv;
    std::vector<char*> argv = ArgPointers(args);
    const int limit = DescriptorLimit();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t helper = ::fork();
    if (helper < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (helper == 0) {
        ::close(fds[0]);
        if (start.newSession) ::setsid();
        pid_t program = ::fork();
        if (program < 0) Fail(fds[1], errno);
        if (program == 0) ExecChild(start, argv.data(), fds[1], limit);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The helper ends right after its fork; the report arrives once the
    // program has been executed (or could not be).
    Reap(helper);
    return ReadReport(fds[0]) == 0;
}

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    for (const std::string& dir : FolderList("PATH", "/usr/local/bin:/usr/bin:/bin")) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}
