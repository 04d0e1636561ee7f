// One launcher for each user: a lock file held for the life of the process,
// and a private local socket on which a later start asks the running launcher
// to show its window.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

// $XDG_RUNTIME_DIR, or the private folder ~/.cache/QV_Tavolan (0700) when the
// session has none; the lock file and the socket live there.
std::filesystem::path RuntimeFolder();

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum Result {
        kAcquired,      // this process is the user's launcher now
        kHeldByAnother, // another launcher of this user runs
        kUnavailable,   // the lock file cannot be made; nothing is known
    };
    Result Acquire();

private:
    int fd_ = -1;
};

// Sends "show" and its NUL to the running launcher; false when nobody
// listens (a launcher still starting or already ending).
bool NotifyRunningInstance();

// Serves "show" requests on the private socket on its own thread. Only
// connections of the same user count; any content means "show". A client that
// sends nothing is dropped after a short wait and does not hold up the next one.
class ShowRequestListener {
public:
    explicit ShowRequestListener(std::function<void()> onShow);
    ~ShowRequestListener(); // stops the thread
    ShowRequestListener(const ShowRequestListener&) = delete;
    ShowRequestListener& operator=(const ShowRequestListener&) = delete;

    // Binds the socket (a failure shows "绑定失败!" with the error number as
    // caption) and starts the thread; false when binding failed.
    bool Start();
    void Stop();

private:
    void Run();

    std::function<void()> onShow_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};
