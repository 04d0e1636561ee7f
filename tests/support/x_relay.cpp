/*
 * Listens on an abstract socket and, for each client it accepts, opens a connection to the real
 * server's socket file and copies bytes both ways, all in one poll loop on its own thread. The
 * loop records when its last open pair closed, and clients arriving within kResetTime of that are
 * closed at once and counted in m_hungUp. The destructor wakes the loop through the stop pipe and
 * joins it before closing the descriptors.
 */
#include "tests/support/x_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// How long the server takes to reset once its last client has left.
constexpr auto kResetTime = std::chrono::milliseconds(200);

// Abstract names begin with the zeroed first byte and their length counts no terminator; file
// names count one. For "/tmp/.X11-unix/X4200" (20 bytes), abstract, that is 2 + 1 + 20 = 23 on
// Linux.
sockaddr_un Address(const std::string& path, bool abstract, socklen_t* length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    std::memcpy(address.sun_path + at, path.data(), std::min(path.size(), sizeof address.sun_path - at - 1));
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return address;
}

// Writes all of it (the peers read as they write: an X server never blocks
// on a client, and Xlib reads while it waits to write).
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a SIGPIPE that
        // would end the test.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Passes what is waiting on `from` to `to`; false once either side is gone.
bool Pass(int from, int to) {
    char buffer[65536];
    ssize_t n;
    // One read per call, made after poll reported the socket readable; 0 (peer closed) or an error
    // other than EINTR ends the pair.
    while ((n = ::read(from, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    return n > 0 && WriteAll(to, buffer, static_cast<std::size_t>(n));
}

struct Pair {
    int client = -1, server = -1;
};

} // namespace

ResettingXRelay::ResettingXRelay(const std::string& target) {
    if (target.size() < 2 || target[0] != ':') return;
    m_target = "/tmp/.X11-unix/X" + target.substr(1);
    // Takes the first number from 4200 to 4299 whose abstract name binds; a number already taken
    // fails to bind and is skipped.
    for (int n = 4200; n <= 4299 && m_listen < 0; ++n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        socklen_t length = 0;
        const sockaddr_un address = Address("/tmp/.X11-unix/X" + std::to_string(n), true, &length);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
            ::listen(fd, 16) == 0) {
            m_listen = fd;
            m_display = ":" + std::to_string(n);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (m_listen < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
        m_display.clear();
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

ResettingXRelay::~ResettingXRelay() {
    if (m_thread.joinable()) {
        (void)!::write(m_stop[1], "", 1);
        m_thread.join();
    }
    for (int fd : {m_listen, m_stop[0], m_stop[1]})
        if (fd >= 0) ::close(fd);
}

void ResettingXRelay::Run() {
    std::vector<Pair> pairs;
    std::optional<Clock::time_point> lastClosed; // when the only open connection closed
    for (;;) {
        // Slot 0 is the stop pipe, slot 1 the listener, then each pair's client and server at 2 +
        // 2i and 3 + 2i, in the order of pairs.
        std::vector<pollfd> fds = {{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        // Connections that closed are seen before new ones are taken: a
        // client that arrives after the last one left finds the reset begun.
        std::vector<Pair> open;
        bool closed = false;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
            // A hangup also sets revents and the read then returns 0, so either side closing ends
            // the pair.
            const bool alive =
                (!fromClient || Pass(p.client, p.server)) && (!fromServer || Pass(p.server, p.client));
            if (alive) {
                open.push_back(p);
            } else {
                ::close(p.client);
                ::close(p.server);
                closed = true;
            }
        }
        // Only a round that closed a pair and left none starts a reset: with two clients, one
        // leaving does not.
        if (closed && open.empty()) lastClosed = Clock::now();
        pairs = std::move(open);
        if (!fds[1].revents) continue;
        // The listener is non-blocking, so this takes every waiting client and stops when accept4
        // fails.
        for (int client; (client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            // E.g. the last pair closed at t: a client at t+150 ms is hung up and counted, one at
            // t+250 ms is passed on. lastClosed is never cleared; it simply ages out.
            if (pairs.empty() && lastClosed && Clock::now() - *lastClosed < kResetTime) {
                ::close(client);
                ++m_hungUp;
                continue;
            }
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            socklen_t length = 0;
            const sockaddr_un address = Address(m_target, false, &length);
            // When the real server cannot be reached the client is closed too, but it is not
            // counted as hung up.
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
                if (server >= 0) ::close(server);
                ::close(client);
                continue;
            }
            pairs.push_back({client, server});
        }
    }
    for (const Pair& p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}

} // namespace testsupport
