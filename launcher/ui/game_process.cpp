#include "launcher/ui/game_process.h"

#include "launcher/core/child_process.h"
#include "launcher/core/text.h"
#include "uilib/ui_backend.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::mutex g_openerLock;
FolderOpener g_opener;

// Whether what a desktop opener tells when it ends may still reach the
// launcher; closed for good when the launcher quits.
struct OpeningGate {
    std::mutex lock;
    bool open = true;
};
// The gate of openings from now on, under g_openerLock; every opening keeps
// its own share of its gate.
std::shared_ptr<OpeningGate> g_gate = std::make_shared<OpeningGate>();

// Enough of what an opener writes for the log (its whole complaint is a few
// lines).
constexpr std::size_t kMaxOpenerOutput = 4096;

std::string ReadOutput(int fd) {
    std::string text(kMaxOpenerOutput + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// Lines of output as one log line: each trimmed, empty ones left out, joined
// by " | "; other control characters become spaces.
std::string OneLine(const std::string& text) {
    const bool cut = text.size() > kMaxOpenerOutput;
    std::string joined;
    std::size_t from = 0;
    const std::string_view all(text.data(), std::min(text.size(), kMaxOpenerOutput));
    while (from <= all.size()) {
        std::size_t end = all.find('\n', from);
        if (end == std::string_view::npos) end = all.size();
        std::string line(all.substr(from, end - from));
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            if (!joined.empty()) joined += " | ";
            joined += line;
        }
        from = end + 1;
    }
    if (cut) joined += " ...";
    return joined;
}

std::string HowItEnded(int status) {
    if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("was ended by signal ") + std::to_string(WTERMSIG(status));
    return "ended";
}

// Reads the errno a child reports before exec; 0 when the pipe closed because
// exec succeeded.
int ReadExecError(int fd) {
    int code = 0;
    ssize_t n;
    do {
        n = read(fd, &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n == static_cast<ssize_t>(sizeof code) ? code : 0;
}

void ReportAndExit(int fd, int code) {
    ssize_t n = write(fd, &code, sizeof code);
    (void)n;
    _exit(127);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A regular file the user may execute.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string WorkingFolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool StartProgram(const std::string& path) {
    if (path.empty()) return false;
    // A program runs itself; a file that cannot (a document, a script
    // without the run bit) goes to the desktop's handler for its kind.
    if (IsExecutableFile(path) && StartDetached({{path}, WorkingFolderOf(path), true, -1})) return true;
    if (IsDirectory(path) || access(path.c_str(), F_OK) != 0) return false;
    return OpenWithDesktop(path);
}

bool OpenWithDesktop(const std::string& target) {
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty() || target.empty()) return false;
    return StartDetached({{opener, target}, {}, true, -1});
}

bool OpenFolderOnDesktop(const std::string& folder, std::function<void(bool opened)> ended) {
    if (folder.empty() || !IsDirectory(folder)) return false;
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty()) return false;
    const int output = ::memfd_create("opener-output", MFD_CLOEXEC);
    if (output < 0) return false;
    ChildStart start{{opener, folder}, {}, true, -1};
    start.outputFd = output;
    const pid_t pid = StartChild(start);
    if (pid < 0) {
        ::close(output);
        return false;
    }
    std::thread([pid, output, folder, opener, ended = std::move(ended)] {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // Its status lost (reaped elsewhere): it did start, so no complaint.
        const bool opened = r < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string said = opened ? std::string() : OneLine(ReadOutput(output));
        ::close(output);
        // The caller hears first; the log line marks that the opener is done with.
        if (ended) ended(opened);
        if (!opened)
            LogLine("the folder " + folder + " was not opened: " + opener + " " + HowItEnded(status) +
                    (said.empty() ? "" : ": " + said));
    }).detach();
    return true;
}

void SetFolderOpener(FolderOpener opener) {
    std::lock_guard lock(g_openerLock);
    g_opener = std::move(opener);
}

bool OpenFolder(const std::string& folder, std::function<void()> notOpened) {
    FolderOpener opener;
    std::shared_ptr<OpeningGate> gate;
    {
        std::lock_guard lock(g_openerLock);
        opener = g_opener;
        gate = g_gate;
    }
    if (opener) return opener(folder);
    return OpenFolderOnDesktop(folder, [gate, notOpened = std::move(notOpened)](bool opened) {
        if (opened || !notOpened) return;
        // Under the gate's lock, so that abandoning waits for a hand-over in
        // progress: the window layer is still there while it runs.
        std::lock_guard hold(gate->lock);
        if (!gate->open) return;
        UiLib::IUiBackend* ui = UiLib::GetBackend();
        if (!ui) return;
        ui->Post([gate, notOpened] {
            {
                std::lock_guard hold(gate->lock);
                if (!gate->open) return;
            }
            notOpened();
        });
    });
}

void AbandonFolderOpenings() {
    std::shared_ptr<OpeningGate> gate;
    {
        std::lock_guard lock(g_openerLock);
        gate = std::exchange(g_gate, std::make_shared<OpeningGate>()); // a new one for openings after this
    }
    std::lock_guard hold(gate->lock);
    gate->open = false;
}

UninstallRun::UninstallRun(const std::string& command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = errno;
        return;
    }
    std::string prog = command;
    std::string folder = WorkingFolderOf(command);
    char* argv[2] = {prog.data(), nullptr};
    pid_t helper = fork();
    if (helper < 0) {
        error_ = errno;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (helper == 0) {
        close(fds[0]);
        // The helper never execs: it lets go of everything the launcher
        // holds (the instance lock, its socket, the display) and of its
        // signal settings at once, so that it keeps nothing from a later start.
        ResetForkedChild(fds[1]);
        // Its own session, as games have: a Ctrl+C or a hang-up of the
        // launcher's terminal does not end an uninstall. And a name of its
        // own, so that ps shows no second launcher.
        setsid();
        NameForkedProcess(kUninstallWatchName);
        // Orphans of the uninstaller (a copy of itself that carries on the
        // work, say) are re-parented to this helper, which waits for them all.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        pid_t child = fork();
        if (child < 0) ReportAndExit(fds[1], errno);
        if (child == 0) {
            if (!folder.empty() && chdir(folder.c_str()) != 0) ReportAndExit(fds[1], errno);
            execv(argv[0], argv);
            ReportAndExit(fds[1], errno);
        }
        close(fds[1]);
        for (;;) {
            pid_t r = waitpid(-1, nullptr, 0);
            if (r < 0 && errno != EINTR) break; // ECHILD: nothing is left
        }
        _exit(0);
    }
    close(fds[1]);
    if ((error_ = ReadExecError(fds[0])) != 0) {
        while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    helper_ = helper;
}

UninstallRun::~UninstallRun() {
    Wait();
}

void UninstallRun::Wait() {
    if (helper_ <= 0) return;
    while (waitpid(helper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    helper_ = -1;
}
