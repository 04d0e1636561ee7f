// Programs the launcher starts: games, documents handed to the desktop's
// handler, links, folders, uninstallers and the updater. Each must start clean
// of what the launcher blocks, ignores and holds open, and none may hold up
// the launcher or keep its single-instance lock.
#include "launcher/core/child_process.h"
#include "launcher/core/main_frame_core.h"
#include "launcher/core/message_box.h"
#include "launcher/core/single_instance.h"
#include "launcher/ui/game_menu.h"
#include "launcher/ui/game_process.h"
#include "launcher/web/notice_windows.h"
#include "tests/launcher/core/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const fs::path kProbe = TAVOLAN_CHILD_PROBE;
constexpr const char* kClean = "blocked 0000000000000000\nignored 0000000000000000\n";

// Waits (generously: a broken build fails instead of hanging) for a file.
bool WaitForFile(const fs::path& file) {
    for (int i = 0; i < 400; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The launcher's own state while it runs: stop signals blocked for its signal
// thread, SIGPIPE ignored, and descriptors without close-on-exec open.
class LauncherState {
public:
    LauncherState() {
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop, &oldMask_);
        oldPipe_ = std::signal(SIGPIPE, SIG_IGN);
        if (::pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
        file_ = ::open("/dev/null", O_RDONLY);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    }
    ~LauncherState() {
        for (int fd : {pipe_[0], pipe_[1], file_, socket_})
            if (fd >= 0) ::close(fd);
        std::signal(SIGPIPE, oldPipe_);
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }

private:
    sigset_t oldMask_;
    void (*oldPipe_)(int);
    int pipe_[2];
    int file_, socket_;
};

// The updater start of the core, without a window.
struct CoreOnly : MainFrameCore {
    void SetVersionText(const std::string&) override {}
    void PostQuit() override {}
    void ShowRestored() override {}
};

class ChildStartTest : public ::testing::Test {
protected:
    TempEnv env;
    fs::path bin = env.root / "bin";
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    RecordingBoxes boxes;
    std::vector<fs::path> probes;

    void SetUp() override {
        fs::create_directories(bin);
        ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
        SetMessageBoxPresenter(&boxes);
    }
    void TearDown() override {
        for (const fs::path& p : probes) // let every probe end
            WriteAll(p.string() + ".release", "");
        SetMessageBoxPresenter(nullptr);
        ::setenv("PATH", oldPath.c_str(), 1);
    }
    // A copy of the probe program at `at`.
    fs::path Probe(const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::copy_file(kProbe, at, fs::copy_options::overwrite_existing);
        ::chmod(at.c_str(), 0755);
        probes.push_back(at);
        return at;
    }
    fs::path DesktopHandler() { return Probe(bin / "xdg-open"); }
    static std::string Report(const fs::path& probe) {
        if (!WaitForFile(probe.string() + ".report")) return "no report";
        return ReadAll(probe.string() + ".report");
    }
};

} // namespace

TEST_F(ChildStartTest, EveryChildStartsWithDefaultSignalsAndOnlyStandardDescriptors) {
    LauncherState launcher;
    const fs::path opener = DesktopHandler();
    const fs::path games = env.root / "games";
    fs::create_directories(games);
    WriteAll(games / "readme.txt", "a document\n");
    const int kept = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 3);
    struct Case {
        const char* what;
        std::function<bool()> start;
        fs::path probe;       // whose report to read
        std::string args;     // the arguments it must see
        std::string extraFds; // descriptors it keeps beyond 0-2
    };
    const fs::path game = Probe(games / "game");
    const fs::path uninstaller = Probe(games / "uninstall");
    const fs::path updater = Probe(env.root / "updater" / "QV_Tavolan");
    std::unique_ptr<UninstallRun> run;
    CoreOnly core;
    const std::vector<Case> cases = {
        {"game", [&] { return StartProgram(game.string()); }, game, "", ""},
        {"document", [&] { return StartProgram((games / "readme.txt").string()); }, opener,
         " " + (games / "readme.txt").string(), ""},
        {"link",
         [&] {
             ShellOpen("http://127.0.0.1:1/news");
             return true;
         },
         opener, " http://127.0.0.1:1/news", ""},
        {"folder", [&] { return OpenFolder(games.string()); }, opener, " " + games.string(), ""},
        {"uninstaller",
         [&] {
             run = std::make_unique<UninstallRun>(uninstaller.string());
             return run->Started();
         },
         uninstaller, "", ""},
        {"updater",
         [&] {
             return core.StartUpdater({updater.string(), std::to_string(kept)}, kept);
         },
         updater, " " + std::to_string(kept), " " + std::to_string(kept)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(c.probe.string() + ".report");
        ASSERT_TRUE(c.start());
        EXPECT_EQ(Report(c.probe), std::string(kClean) + "fds 0 1 2" + c.extraFds + "\nargs" + c.args + "\n");
    }
    ::close(kept);
    WriteAll(uninstaller.string() + ".release", "");
    run->Wait();
}

TEST_F(ChildStartTest, FilesThatCannotRunThemselvesGoToTheDesktopHandler) {
    const fs::path opener = DesktopHandler();
    const fs::path games = env.root / "games";
    fs::create_directories(games);
    WriteAll(games / "plain.sh", "#!/bin/sh\nexit 0\n"); // no run bit
    WriteAll(games / "manual.pdf", "%PDF-1.4\n");
    WriteAll(games / "noshebang", "echo hi\n"); // run bit, but nothing to run it with
    ::chmod((games / "noshebang").c_str(), 0755);
    for (const char* name : {"plain.sh", "manual.pdf", "noshebang"}) {
        SCOPED_TRACE(name);
        fs::remove(opener.string() + ".report");
        const fs::path file = games / name;
        ASSERT_TRUE(StartProgram(file.string()));
        EXPECT_EQ(Report(opener), std::string(kClean) + "fds 0 1 2\nargs " + file.string() + "\n");
    }
    // What is not there, or a folder, is not a game: nothing is started.
    fs::remove(opener.string() + ".report");
    EXPECT_FALSE(StartProgram((games / "gone.exe").string()));
    EXPECT_FALSE(StartProgram(games.string()));
    EXPECT_FALSE(fs::exists(opener.string() + ".report"));
}

TEST_F(ChildStartTest, AGameNothingCanStartShowsTheNotFoundBox) {
    // No desktop handler on the way: a document cannot be opened.
    ::setenv("PATH", bin.string().c_str(), 1);
    WriteAll(env.root / "games" / "manual.pdf", "%PDF-1.4\n");
    CMyGameMenuUI::StartGame({(env.root / "games" / "manual.pdf").string(), {}});
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"找不到文件."});
    // With a handler the same document opens and nothing is said.
    boxes.shown.clear();
    const fs::path opener = DesktopHandler();
    CMyGameMenuUI::StartGame({(env.root / "games" / "manual.pdf").string(), {}});
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_NE(Report(opener), "no report");
}

// An uninstaller that cannot be started shows the failure box, and the log
// says which one and why.
TEST_F(ChildStartTest, AnUninstallerThatCannotStartSaysWhy) {
    const fs::path games = env.root / "games";
    const fs::path uninstaller = games / "uninstall";
    struct Case {
        const char* what;
        const char* text;
        mode_t mode;
        int error;
    };
    for (const Case& c : {Case{"no run bit", "#!/bin/sh\nexit 0\n", 0644, EACCES},
                          Case{"not a program", "exit 0\n", 0755, ENOEXEC}}) {
        SCOPED_TRACE(c.what);
        boxes.shown.clear();
        WriteAll(uninstaller, c.text);
        ::chmod(uninstaller.c_str(), c.mode);
        testing::internal::CaptureStderr();
        CMyGameMenuUI::DeleteGame(0, {(games / "game").string(), uninstaller.string()});
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.shown, std::vector<std::string>{"启动卸载失败."});
        EXPECT_NE(said.find("the uninstaller " + uninstaller.string() +
                            " could not be started: " + std::strerror(c.error) + "\n"),
                  std::string::npos)
            << said;
    }
}

TEST_F(ChildStartTest, TheLauncherNeverWaitsForTheOpener) {
    // The opener keeps running until released (as xdg-open does while it
    // waits for a browser it started); the call has returned long before.
    const fs::path opener = DesktopHandler();
    ShellOpen("https://127.0.0.1:1/ad");
    ASSERT_NE(Report(opener), "no report");
    EXPECT_FALSE(fs::exists(opener.string() + ".done"));
    WriteAll(opener.string() + ".release", "");
    EXPECT_TRUE(WaitForFile(opener.string() + ".done"));
}

TEST_F(ChildStartTest, TheUninstallWatchHoldsNeitherTheLockNorTheSocket) {
    auto lock = std::make_unique<InstanceLock>();
    ASSERT_EQ(lock->Acquire(), InstanceLock::kAcquired);
    auto listener = std::make_unique<ShowRequestListener>([] {});
    ASSERT_TRUE(listener->Start());
    const fs::path uninstaller = Probe(env.root / "games" / "uninstall");
    UninstallRun run(uninstaller.string());
    ASSERT_TRUE(run.Started());
    ASSERT_NE(Report(uninstaller), "no report");

    // The launcher quits while the uninstall goes on.
    listener.reset();
    lock.reset();
    InstanceLock next;
    EXPECT_EQ(next.Acquire(), InstanceLock::kAcquired);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (RuntimeFolder() / "QV_Tavolan.sock").string();
    std::copy(path.begin(), path.end(), address.sun_path);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "something still listens on the old launcher's socket";
    ::close(fd);

    WriteAll(uninstaller.string() + ".release", "");
    run.Wait();
    EXPECT_TRUE(fs::exists(uninstaller.string() + ".done"));
}

TEST_F(ChildStartTest, AnUninstallOutlivesCtrlCInTheLaunchersTerminalAndItsWatchHasANameOfItsOwn) {
    // The uninstaller reports its watch (its parent) and its session, then
    // works until released.
    const fs::path uninstaller = env.root / "games" / "uninstall.sh";
    fs::create_directories(uninstaller.parent_path());
    WriteAll(uninstaller, "#!/bin/sh\n"
                          "echo \"$PPID $(cut -d' ' -f6 /proc/$$/stat)\" > \"$0.ids.part\"\n"
                          "mv \"$0.ids.part\" \"$0.ids\"\n"
                          "while [ ! -e \"$0.release\" ]; do sleep 0.05; done\n"
                          "echo done > \"$0.done\"\n");
    ::chmod(uninstaller.c_str(), 0755);
    // The launcher as a job of a terminal's shell: a process group of its own,
    // which Ctrl+C interrupts as a whole.
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        ::setpgid(0, 0);
        UninstallRun run(uninstaller.string());
        if (!run.Started()) ::_exit(3);
        for (;;)
            ::pause();
    }
    ::setpgid(launcher, launcher);
    ASSERT_TRUE(WaitForFile(uninstaller.string() + ".ids"));
    pid_t watch = 0, session = 0;
    {
        std::istringstream ids(ReadAll(uninstaller.string() + ".ids"));
        ids >> watch >> session;
    }
    ASSERT_GT(watch, 0);
    EXPECT_EQ(ReadAll("/proc/" + std::to_string(watch) + "/comm"), std::string(kUninstallWatchName) + "\n");
    std::string commandLine = ReadAll("/proc/" + std::to_string(watch) + "/cmdline");
    EXPECT_EQ(commandLine.substr(0, commandLine.find('\0')), kUninstallWatchName);
    EXPECT_NE(session, ::getsid(0));
    EXPECT_EQ(session, ::getsid(watch));

    ASSERT_EQ(::kill(-launcher, SIGINT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    WriteAll(uninstaller.string() + ".release", "");
    EXPECT_TRUE(WaitForFile(uninstaller.string() + ".done")) << "the uninstall was ended with the launcher";
}
