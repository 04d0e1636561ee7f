#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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
        return WaitExit(Spawn(argv, env.root / "second.log").pid);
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
    EXPECT_EQ(CountText(first.log, "main window started hidden"), 1);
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
