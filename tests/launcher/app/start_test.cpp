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
