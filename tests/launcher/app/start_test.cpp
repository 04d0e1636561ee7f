#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>

#include "tests/launcher/app/process.h"
#include "tests/launcher/core/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = TAVOLAN_PROGRAM;

// A web service on 127.0.0.1 (ephemeral port) that accepts every connection
// and never answers; the connections stay open until it goes.
class StalledService {
public:
    StalledService() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 64), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) held_.push_back(c);
                ++accepted;
            }
        });
    }
    ~StalledService() {
        stop_ = true;
        thread_.join();
        for (int c : held_)
            ::close(c);
        ::close(fd_);
    }
    int port = 0;
    std::atomic<int> accepted{0};

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: connections are refused.
int RefusingPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class StartTest : public ::testing::Test {
protected:
    TempEnv env;
    void UseService(int port) {
        WriteAll(env.ConfigHome() / "QV_Tavolan" / "service.conf",
                 "[Service]\nServiceHost=http://127.0.0.1:" + std::to_string(port) + "\n");
    }
    // Seconds from the start until the launcher's window is shown; the launcher
    // is ended after it.
    double SecondsUntilTheWindowShows(const std::string& logName) {
        const auto start = Clock::now();
        Child launcher = Spawn({kProgram}, env.root / logName);
        const bool shown = WaitForText(launcher.log, "main window started shown");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        ::kill(launcher.pid, SIGTERM);
        EXPECT_EQ(WaitExit(launcher.pid), 0) << ReadAll(launcher.log);
        EXPECT_TRUE(shown) << ReadAll(launcher.log);
        return seconds;
    }
};

} // namespace

// The window comes as soon after the start as when the service refuses at
// once, give or take a few seconds: not 30 s later, as a stalled request
// would make it. The refusing start is the measure, so that a slow (loaded,
// sanitized) start of the program itself plays no part.
TEST_F(StartTest, TheWindowShowsSoonWhenTheServiceRefusesOrStalls) {
    UseService(RefusingPort());
    const double refused = SecondsUntilTheWindowShows("refused.log");

    StalledService service;
    UseService(service.port);
    const double stalled = SecondsUntilTheWindowShows("stalled.log");
    EXPECT_GE(service.accepted, 1); // the start-up check did ask
    EXPECT_LT(stalled, refused + 10) << "refused: " << refused << " s, stalled: " << stalled << " s";
}

namespace {

// A service that always answers the version question after three seconds,
// longer than a start waits for it, and offers a signed package. The
// launcher is a private copy of the entry (with the test's update key), since
// an update replaces it.
class SlowServiceUpdateTest : public StartTest {
protected:
    TestSigningKey key;
    fs::path app;
    fs::path marker;
    std::string original;
    std::string package;
    std::atomic<bool> ending{false};
    FakeService service{[this](httplib::Server& server) {
        OfferPackage(server, service, package, [this] {
            for (int i = 0; i < 150 && !ending; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
    }};

    void SetUp() override {
        app = env.root / "app dir" / "QV_Tavolan";
        fs::create_directories(app.parent_path());
        fs::copy_file(TAVOLAN_TEST_APP, app);
        original = ReadAll(app);
        marker = env.root / "restarted";
        // The new program records how it was started.
        package =
            key.Package("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker.string() + "'\n", "1.0.0.1");
        ::setenv("QV_TAVOLAN_TEST_UPDATE_KEY", key.PublicKeyHex().c_str(), 1);
        UseService(service.port);
    }
    void TearDown() override {
        ending = true;
        ::unsetenv("QV_TAVOLAN_TEST_UPDATE_KEY");
    }
    fs::path Package() const { return env.DataHome() / "QV_Tavolan" / "Patchs" / "QV_Tavolan.pak"; }

    // A start that shows its window: the automatic check downloads the
    // package (when waitForDownload) before the launcher is ended.
    void StartShown(const std::string& logName, bool waitForDownload) {
        Child launcher = Spawn({app.string()}, env.root / logName);
        EXPECT_TRUE(WaitForText(launcher.log, "main window started shown")) << ReadAll(launcher.log);
        if (waitForDownload) {
            EXPECT_TRUE(WaitForText(launcher.log, "downloaded; the next start applies it"))
                << ReadAll(launcher.log);
        }
        ::kill(launcher.pid, SIGTERM);
        EXPECT_EQ(WaitExit(launcher.pid), 0) << ReadAll(launcher.log);
    }
};

} // namespace

TEST_F(SlowServiceUpdateTest, APackageDownloadedByOneRunIsAppliedByALaterStart) {
    StartShown("first.log", true);
    EXPECT_EQ(ReadAll(Package()), package);
    EXPECT_EQ(ReadAll(app), original);

    // The package changed since it was checked: refused, the window shows.
    const std::string good = package;
    WriteAll(Package(), key.Package("#!/bin/sh\nexit 0\n", "1.0.0.1"));
    StartShown("changed.log", false);
    EXPECT_NE(ReadAll(env.root / "changed.log").find("not the offered one"), std::string::npos)
        << ReadAll(env.root / "changed.log");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(ReadAll(app), original);

    // As it was downloaded: the start hands it to the updater and ends; the
    // updater installs it and starts it.
    WriteAll(Package(), good);
    Child launcher = Spawn({app.string()}, env.root / "applied.log");
    EXPECT_EQ(WaitExit(launcher.pid), 0) << ReadAll(launcher.log);
    EXPECT_EQ(CountText(launcher.log, "main window started"), 0) << ReadAll(launcher.log);
    ASSERT_TRUE(WaitForText(marker, "\n")) << ReadAll(launcher.log);
    EXPECT_EQ(ReadAll(marker), app.string() + "\n1\n");
    EXPECT_EQ(ReadAll(app), package);
}
