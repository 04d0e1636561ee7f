#include "launcher/ui/game_process.h"

#include "launcher/core/child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::mutex g_openerLock;
FolderOpener g_opener;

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

GameCommands SplitGameData(const std::string& userData) {
    auto comma = userData.find(',');
    if (comma == std::string::npos) return {userData, {}};
    return {userData.substr(0, comma), userData.substr(comma + 1)};
}

std::string JoinGameData(const std::string& path, const std::string& uninstall) {
    return uninstall.empty() ? path : path + "," + uninstall;
}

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

void SetFolderOpener(FolderOpener opener) {
    std::lock_guard lock(g_openerLock);
    g_opener = std::move(opener);
}

bool OpenFolder(const std::string& folder) {
    FolderOpener opener;
    {
        std::lock_guard lock(g_openerLock);
        opener = g_opener;
    }
    if (opener) return opener(folder);
    if (!IsDirectory(folder)) return false;
    return OpenWithDesktop(folder);
}

UninstallRun::UninstallRun(const std::string& command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::string prog = command;
    std::string folder = WorkingFolderOf(command);
    char* argv[2] = {prog.data(), nullptr};
    pid_t helper = fork();
    if (helper < 0) {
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
    if (ReadExecError(fds[0]) != 0) {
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
