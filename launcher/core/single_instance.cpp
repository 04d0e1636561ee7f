#include "launcher/core/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "launcher/core/message_box.h"
#include "launcher/core/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kClientWaitMs = 500;
constexpr char kShowRequest[] = "show"; // sent with its NUL

bool MakeAddress(sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string path = (RuntimeFolder() / "QV_Tavolan.sock").string();
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

namespace {

// The user's home: $HOME, else the password database's entry.
fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// Makes `folder` (and a missing parent) with mode 0700. True when it is a real
// folder of this user that nobody else may use, tightening the mode of one of
// ours that was too open.
bool MakePrivateFolder(const fs::path& folder) {
    ::mkdir(folder.parent_path().c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

} // namespace

fs::path RuntimeFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') return dir;
    // Without a session folder: a private folder in the user's home, where no
    // other user can make or take it (a shared temporary folder would let one).
    const fs::path home = HomeFolder();
    if (!home.empty()) {
        fs::path folder = home / ".cache" / "QV_Tavolan";
        if (MakePrivateFolder(folder)) return folder;
    }
    return fs::path("/nonexistent") / "QV_Tavolan"; // unusable: lock and socket then fail safely
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

InstanceLock::Result InstanceLock::Acquire() {
    if (fd_ >= 0) return kAcquired;
    const fs::path path = RuntimeFolder() / "QV_Tavolan.lock";
    // Close-on-exec: a program started later (a game, the updater) must not
    // carry the lock with it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogLine("cannot open the lock file " + path.string() + ": " + std::strerror(errno));
        return kUnavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return kHeldByAnother;
        LogLine("cannot lock " + path.string() + ": " + std::strerror(error));
        return kUnavailable;
    }
    fd_ = fd;
    return kAcquired;
}

bool NotifyRunningInstance() {
    sockaddr_un address;
    if (!MakeAddress(address)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, kShowRequest, sizeof kShowRequest, MSG_NOSIGNAL) == sizeof kShowRequest;
    ::close(fd);
    return sent;
}

ShowRequestListener::ShowRequestListener(std::function<void()> onShow) : onShow_(std::move(onShow)) {}

ShowRequestListener::~ShowRequestListener() {
    Stop();
}

bool ShowRequestListener::Start() {
    sockaddr_un address;
    int error = ENAMETOOLONG;
    if (MakeAddress(address)) {
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        error = errno;
        if (listenFd_ >= 0) {
            // The caller holds the instance lock, so a socket file left by a
            // launcher that crashed is stale and may go.
            ::unlink(address.sun_path);
            mode_t old = ::umask(077); // the socket is created 0600
            int rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            error = errno;
            ::umask(old);
            if (rc == 0) {
                ::chmod(address.sun_path, 0600);
                rc = ::listen(listenFd_, SOMAXCONN);
                error = errno;
            }
            if (rc != 0) {
                ::close(listenFd_);
                listenFd_ = -1;
            }
        }
    }
    if (listenFd_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ShowSystemMessage("绑定失败!", std::to_string(error));
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    thread_ = std::thread(&ShowRequestListener::Run, this);
    return true;
}

void ShowRequestListener::Stop() {
    if (thread_.joinable()) {
        char b = 0;
        [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &b, 1);
        thread_.join();
    }
    for (int& fd : stopPipe_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void ShowRequestListener::Run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            return;
        }
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
            LogLine("refused a show request from user " + std::to_string(peer.uid));
            ::close(client);
            continue;
        }
        // Read what the client sends (it is not looked at), but never wait long
        // for a silent one.
        pollfd in{client, POLLIN, 0};
        char buffer[50];
        if (::poll(&in, 1, kClientWaitMs) > 0) {
            [[maybe_unused]] ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        }
        ::close(client);
        if (onShow_) onShow_();
    }
}
