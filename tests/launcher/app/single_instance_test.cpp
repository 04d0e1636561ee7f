#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/core/single_instance.h"
#include "launcher/ui/game_process.h"
#include "tests/launcher/app/process.h"
#include "tests/launcher/core/test_support.h"

namespace {

const std::string kProgram = TAVOLAN_PROGRAM;
const std::string kRunning = "main window started";
const std::string kShow = "show requested";

class SingleInstanceTest : public ::testing::Test {
protected:
    TempEnv env;
    Child first;

    void StartFirst(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        first = Spawn(argv, env.root / "first.log");
        ASSERT_TRUE(WaitForText(first.log, kRunning)) << ReadAll(first.log);
    }
    int RunSecond(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        const int code = WaitExit(Spawn(argv, env.root / "second.log").pid);
        if (code == kStillRunning)
            ADD_FAILURE() << "the second start never ended\nsecond:\n"
                          << ReadAll(env.root / "second.log") << "\nfirst:\n"
                          << ReadAll(first.log);
        return code;
    }
    int ConnectSocket() {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = (env.Runtime() / "QV_Tavolan.sock").string();
        std::copy(path.begin(), path.end(), address.sun_path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    void TearDown() override {
        if (first.pid > 0) {
            ::kill(first.pid, SIGTERM);
            EXPECT_EQ(WaitExit(first.pid), 0) << ReadAll(first.log);
        }
    }
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartExitsAndTheFirstIsAskedToShow) {
    StartFirst({"AUTORUN"});
    // Offscreen there is no notification area to hide in: the window starts
    // minimised.
    EXPECT_EQ(CountText(first.log, "main window started minimised"), 1);
    EXPECT_EQ(RunSecond(), 0);
    EXPECT_EQ(CountText(env.root / "second.log", kRunning), 0);
    EXPECT_TRUE(WaitForText(first.log, kShow, 1)) << ReadAll(first.log);
    EXPECT_EQ(RunSecond({"AUTORUN"}), 0);
    EXPECT_TRUE(WaitForText(first.log, kShow, 2));
    // Lock file and socket are private to the user.
    struct stat st {};
    ASSERT_EQ(::stat((env.Runtime() / "QV_Tavolan.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((env.Runtime() / "QV_Tavolan.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SingleInstanceTest, CommandLineWordsAreExact) {
    StartFirst({"autorun"});
    EXPECT_EQ(CountText(first.log, "main window started shown"), 1);
}

TEST_F(SingleInstanceTest, SilentClientDoesNotBlockTheNext) {
    StartFirst();
    int silent = ConnectSocket();
    ASSERT_GE(silent, 0);
    EXPECT_EQ(RunSecond(), 0);
    // Both connections count, while the silent one is still open.
    EXPECT_TRUE(WaitForText(first.log, kShow, 2)) << ReadAll(first.log);
    ::close(silent);
}

TEST_F(SingleInstanceTest, ConnectionsOfOtherUsersAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    StartFirst();
    // Open the way through the file modes, so that only the peer check stands.
    ::chmod(env.root.c_str(), 0755);
    ::chmod(env.Runtime().c_str(), 0755);
    ::chmod((env.Runtime() / "QV_Tavolan.sock").c_str(), 0666);
    pid_t other = ::fork();
    if (other == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ConnectSocket();
        if (fd < 0) ::_exit(3);
        ::send(fd, "show", 5, MSG_NOSIGNAL);
        ::close(fd);
        ::_exit(0);
    }
    ASSERT_EQ(WaitExit(other), 0);
    ASSERT_TRUE(WaitForText(first.log, "refused a show request from user 65534")) << ReadAll(first.log);
    EXPECT_EQ(CountText(first.log, kShow), 0);
    EXPECT_EQ(RunSecond(), 0);
    EXPECT_TRUE(WaitForText(first.log, kShow, 1));
}

TEST_F(SingleInstanceTest, LockIsReleasedWhenTheFirstEnds) {
    StartFirst();
    ::kill(first.pid, SIGKILL); // even after a crash
    EXPECT_EQ(WaitExit(first.pid), 128 + SIGKILL);
    first = Spawn({kProgram}, env.root / "third.log");
    EXPECT_TRUE(WaitForText(first.log, kRunning)) << ReadAll(first.log);
    EXPECT_EQ(RunSecond(), 0);
    EXPECT_TRUE(WaitForText(first.log, kShow, 1));
}

TEST_F(SingleInstanceTest, UpdaterFormNeverTakesTheLock) {
    StartFirst();
    EXPECT_NE(RunSecond({"5", "/tmp/not-this-program", "1"}), 0);
    EXPECT_EQ(CountText(env.root / "second.log", "refusing"), 1) << ReadAll(env.root / "second.log");
    EXPECT_EQ(CountText(first.log, kShow), 0);
}

TEST_F(SingleInstanceTest, UnusableLockFileStillStartsTheLauncher) {
    fs::create_symlink(env.root / "elsewhere", env.Runtime() / "QV_Tavolan.lock");
    StartFirst();
    EXPECT_EQ(CountText(first.log, "cannot open the lock file"), 1) << ReadAll(first.log);
    EXPECT_FALSE(fs::exists(env.root / "elsewhere")); // the link is not followed
    EXPECT_FALSE(fs::exists(env.Runtime() / "QV_Tavolan.sock"));
}

TEST_F(SingleInstanceTest, WithoutASessionFolderThePrivateFolderInTheHomeGuards) {
    // Another user may have made the old shared folder first; it plays no
    // part. The home folder is made private, or tightened when it was not.
    const fs::path shared = fs::temp_directory_path() / ("QV_Tavolan-" + std::to_string(::geteuid()));
    const fs::path folder = env.root / "home" / ".cache" / "QV_Tavolan";
    struct Case {
        const char* what;
        bool precreateLoose;
    };
    for (const Case& c : {Case{"fresh", false}, Case{"too open", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        if (c.precreateLoose) {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0777);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        StartFirst();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::exists(folder / "QV_Tavolan.lock"));
        EXPECT_TRUE(fs::exists(folder / "QV_Tavolan.sock"));
        EXPECT_EQ(RunSecond(), 0);
        EXPECT_EQ(CountText(env.root / "second.log", kRunning), 0);
        EXPECT_TRUE(WaitForText(first.log, kShow, 1)) << ReadAll(first.log);
        ::kill(first.pid, SIGTERM);
        EXPECT_EQ(WaitExit(first.pid), 0);
        first.pid = -1;
        ::setenv("XDG_RUNTIME_DIR", env.Runtime().c_str(), 1);
    }
    (void)shared;
}

TEST_F(SingleInstanceTest, ASecondStartDuringAnUninstallShowsAWindow) {
    // The running launcher started a long uninstall and then quit.
    const fs::path uninstaller = env.root / "games" / "uninstall.sh";
    WriteAll(uninstaller, "#!/bin/sh\nwhile [ ! -e \"$0.release\" ]; do sleep 0.05; done\n");
    ::chmod(uninstaller.c_str(), 0755);
    auto lock = std::make_unique<InstanceLock>();
    ASSERT_EQ(lock->Acquire(), InstanceLock::kAcquired);
    UninstallRun run(uninstaller.string());
    ASSERT_TRUE(run.Started());
    lock.reset();

    first = Spawn({kProgram}, env.root / "again.log");
    EXPECT_TRUE(WaitForText(first.log, kRunning)) << ReadAll(first.log);
    WriteAll(uninstaller.string() + ".release", "");
    run.Wait();
}

TEST_F(SingleInstanceTest, ASecondStartWaitsForALauncherThatDoesNotListenYet) {
    // The lock is held by a launcher still starting (or already ending): the
    // new start neither gives up at once nor runs beside it.
    auto lock = std::make_unique<InstanceLock>();
    ASSERT_EQ(lock->Acquire(), InstanceLock::kAcquired);
    first = Spawn({kProgram}, env.root / "waiting.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(CountText(first.log, kRunning), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(first.pid, &status, WNOHANG), 0) << "the second start gave up";
    lock.reset(); // that launcher has ended
    EXPECT_TRUE(WaitForText(first.log, kRunning)) << ReadAll(first.log);
}

TEST_F(SingleInstanceTest, QuitWithAStalledRequestEndsPromptly) {
    // The service answers nothing to the guide request and never lets go of it.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool arrived = false, released = false;
    };
    auto gate = std::make_shared<Gate>();
    FakeService service([gate](httplib::Server& server) {
        server.Get("/api.php", [gate](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("act") != "getGongLue") return; // nothing for the rest
            std::unique_lock lock(gate->m);
            gate->arrived = true;
            gate->cv.notify_all();
            gate->cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate->released; });
            res.set_content("#success#" + std::string("http://127.0.0.1:1/late") + "#", "text/plain");
        });
    });
    WriteAll(env.ConfigHome() / "QV_Tavolan" / "service.conf",
             "[Service]\nServiceHost=" + service.Url("") + "\n");
    StartFirst();
    {
        std::unique_lock lock(gate->m);
        ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate->arrived; }));
    }

    // Unhindered, the program is gone in about half a second; the bound is
    // generous for a busy machine and far below the 30 s the hanging request
    // would otherwise hold it.
    const auto asked = std::chrono::steady_clock::now();
    ::kill(first.pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(first.pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - asked < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(done, first.pid) << "still running 10 s after the request to quit\n" << ReadAll(first.log);
    if (done == first.pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(first.log);
        first.pid = -1;
    }
    {
        std::lock_guard lock(gate->m);
        gate->released = true;
    }
    gate->cv.notify_all();
}
