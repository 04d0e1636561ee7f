#include "win32/sync.h"

#include "gdi/cp932.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
thread_local DWORD g_lastError = 0;

struct KernelObject {
    static constexpr DWORD kMutexMagic = 0x5A4D5458; // "ZMTX"
    DWORD magic = kMutexMagic;
    int fd = -1;
    bool held = false;
    KernelObject* prev = nullptr; // in the list of open mutexes
    KernelObject* next = nullptr;
};

// A lock belongs to the process that took it. A child forked without an exec
// (which O_CLOEXEC covers) would share the lock file's description and keep
// the lock after the holder has ended, so the child closes its copies at once.
// There is no close-on-fork flag here, so a lock file is opened and listed, or
// unlisted and closed, in one step under g_objectsLock, which a fork waits for:
// no child is made between the two. Nothing in such a step allocates or can be
// interrupted by a signal handler (which might fork on this very thread).
std::mutex g_objectsLock;
KernelObject* g_objects = nullptr; // the open mutexes

void LockObjects() {
    g_objectsLock.lock();
}
void UnlockObjects() {
    g_objectsLock.unlock();
}
void DropObjectsInChild() {
    for (KernelObject* o = g_objects; o; o = o->next) {
        close(o->fd);
        o->fd = -1;
        o->held = false;
    }
    g_objectsLock.unlock();
}

// Holds g_objectsLock with signals blocked on this thread.
class ObjectsStep {
public:
    ObjectsStep() {
        static const bool forkHandlers = pthread_atfork(LockObjects, UnlockObjects, DropObjectsInChild) == 0;
        (void)forkHandlers;
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &m_signals);
        g_objectsLock.lock();
    }
    ~ObjectsStep() {
        g_objectsLock.unlock();
        pthread_sigmask(SIG_SETMASK, &m_signals, nullptr);
    }
    ObjectsStep(const ObjectsStep&) = delete;
    ObjectsStep& operator=(const ObjectsStep&) = delete;

private:
    sigset_t m_signals;
};

// Opens the lock file and lists it: 0, or the error of the open.
int OpenListed(KernelObject* o, const char* path) {
    ObjectsStep step;
    o->fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (o->fd < 0) return errno;
    o->next = g_objects;
    if (g_objects) g_objects->prev = o;
    g_objects = o;
    return 0;
}

void CloseListed(KernelObject* o) {
    ObjectsStep step;
    (o->prev ? o->prev->next : g_objects) = o->next;
    if (o->next) o->next->prev = o->prev;
    if (o->fd >= 0) close(o->fd); // also drops the lock
    o->fd = -1;
}

KernelObject* AsMutex(HANDLE h) {
    auto* o = static_cast<KernelObject*>(h);
    return o && o->magic == KernelObject::kMutexMagic ? o : nullptr;
}

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        struct stat st {};
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return runtime;
    }
    // No runtime folder: a private folder of this user in /tmp, refused when
    // someone else owns it.
    std::string dir = "/tmp/zelk-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
    return dir;
}

bool TryLock(KernelObject* m) {
    if (m->held) return true;
    if (flock(m->fd, LOCK_EX | LOCK_NB) == 0) m->held = true;
    return m->held;
}

} // namespace

std::string Win32MutexPath(const char* name) {
    std::string folder = LockFolder();
    if (folder.empty() || !name) return {};
    // The name is CP932 text; the file name is its UTF-8 form with the
    // characters a file name cannot hold replaced.
    std::string file = Cp932ToUtf8(name);
    for (char& c : file)
        if (c == '/' || c == '\\') c = '_';
    if (file.empty() || file == "." || file == "..") file = "_" + file;
    return folder + "/" + file + ".lock";
}

HANDLE CreateMutexA(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCSTR name) {
    if (!name || !*name) {
        g_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    std::string path = Win32MutexPath(name);
    if (path.empty()) return nullptr;
    auto* m = new KernelObject;
    if (int error = OpenListed(m, path.c_str())) {
        g_lastError = static_cast<DWORD>(error);
        delete m;
        return nullptr;
    }
    const int fd = m->fd;
    g_lastError = 0;
    // "Already exists" when somebody holds it; a free lock file left behind is
    // as good as a new one.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (initialOwner)
            m->held = true;
        else
            flock(fd, LOCK_UN);
    } else {
        g_lastError = ERROR_ALREADY_EXISTS;
    }
    return m;
}

BOOL ReleaseMutex(HANDLE h) {
    KernelObject* m = AsMutex(h);
    if (!m || !m->held) return FALSE;
    flock(m->fd, LOCK_UN);
    m->held = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
    KernelObject* m = AsMutex(h);
    if (!m) {
        g_lastError = ERROR_INVALID_HANDLE;
        return WAIT_FAILED;
    }
    if (ms == INFINITE) {
        if (m->held) return WAIT_OBJECT_0;
        int r;
        while ((r = flock(m->fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) return WAIT_FAILED;
        m->held = true;
        return WAIT_OBJECT_0;
    }
    DWORD start = timeGetTime();
    for (;;) {
        if (TryLock(m)) return WAIT_OBJECT_0;
        if (timeGetTime() - start >= ms) return WAIT_TIMEOUT;
        Sleep(1);
    }
}

BOOL CloseHandle(HANDLE h) {
    KernelObject* m = AsMutex(h);
    if (!m) {
        g_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    CloseListed(m);
    m->magic = 0;
    delete m;
    return TRUE;
}

DWORD GetLastError() {
    return g_lastError;
}
