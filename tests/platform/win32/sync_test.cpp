#include "win32/sync.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
std::string UniqueName(const char* base) {
    return std::string(base) + "-" + std::to_string(getpid());
}
} // namespace

TEST(NamedMutex, OneHolderPerNameUntilItIsClosed) {
    std::string name = UniqueName("ZelkMutexTest");
    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0); // the holder may wait again

    HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);

    HANDLE other = CreateMutexA(nullptr, FALSE, (name + "-other").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(other));
}

TEST(NamedMutex, JapaneseNamesAndNamesWithSlashesMakeFilesInTheLockFolder) {
    // "コルヴェル ～Korvel～" in CP932.
    const char name[] = "\x83\x52\x83\x8B\x83\x94\x83\x46\x83\x8B \x81\x60Korvel\x81\x60";
    std::string path = Win32MutexPath(name);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("コルヴェル ～Korvel～.lock"), std::string::npos);
    std::string slashed = Win32MutexPath("a/../b\\c");
    EXPECT_EQ(slashed.substr(slashed.rfind('/') + 1), "a_.._b_c.lock");
}

TEST(NamedMutex, BadHandlesFail) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, ""), nullptr);
}

// A holder that forks (a helper drawn in a child, say) and then ends: the
// child must not keep the lock alive.
TEST(NamedMutex, AForkedChildDoesNotKeepTheLockOfAHolderThatHasEnded) {
    std::string name = UniqueName("ZelkMutexForkTest");
    int release[2], report[2];
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);
        close(report[0]);
        HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
        char held = m && WaitForSingleObject(m, 0) == WAIT_OBJECT_0 ? 'y' : 'n';
        int started[2];
        if (pipe(started) != 0) _exit(1);
        if (fork() == 0) {
            // Past fork's own work in the child: the holder may end now.
            (void)!write(started[1], "s", 1);
            // The child outlives the holder until the test lets it go.
            char c;
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        char s;
        if (read(started[0], &s, 1) != 1) held = 'n';
        (void)!write(report[1], &held, 1);
        _exit(0); // ends while holding the lock
    }
    close(release[0]);
    close(report[1]);
    char held = 0;
    EXPECT_EQ(read(report[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);

    HANDLE again = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    CloseHandle(again);
    close(release[1]); // the child ends
    close(report[0]);
}

// A fork may come from any thread (a library's helper process, say) while
// another thread opens or closes a named mutex. No child may get a copy of a
// lock file's descriptor: a copy it keeps would hold the lock for it after the
// parent has closed every handle.
TEST(NamedMutex, ChildrenForkedWhileAnotherThreadOpensAndClosesMutexesGetNoLockFile) {
    const std::string name = UniqueName("ZelkMutexForkLoopTest");
    struct stat lockFile {};
    HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str()); // makes the file
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(stat(Win32MutexPath(name.c_str()).c_str(), &lockFile), 0);
    ASSERT_TRUE(CloseHandle(first));

    int release[2], report[2];
    ASSERT_EQ(pipe(release), 0);
    ASSERT_EQ(pipe(report), 0);
    std::atomic<bool> stop{false};
    std::thread opener([&] {
        while (!stop.load()) {
            HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
            if (m) CloseHandle(m);
        }
    });
    constexpr int kChildren = 200;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        pid_t child = fork();
        if (child == 0) {
            // Only async-signal-safe calls here: this process had threads.
            close(release[1]);
            char copy = 'n';
            for (int fd = 0; fd < 1024; ++fd) {
                struct stat st {};
                if (fstat(fd, &st) == 0 && st.st_dev == lockFile.st_dev && st.st_ino == lockFile.st_ino)
                    copy = 'y';
            }
            (void)!write(report[1], &copy, 1);
            close(report[1]); // the parent reads to the end of the reports
            // Alive until the parent has looked at the lock.
            char c;
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        if (child < 0) break;
        children.push_back(child);
    }
    stop = true;
    opener.join(); // every handle closed
    close(report[1]);
    close(release[0]);

    int copies = 0, reports = 0;
    for (char c; read(report[0], &c, 1) == 1; ++reports)
        copies += c == 'y';
    EXPECT_EQ(reports, static_cast<int>(children.size()));
    EXPECT_EQ(copies, 0) << "children that got a copy of the lock file's descriptor";
    HANDLE fresh = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_OBJECT_0) << "the lock stayed with a child";
    CloseHandle(fresh);

    close(release[1]); // the children end
    close(report[0]);
    for (pid_t child : children)
        waitpid(child, nullptr, 0);
    EXPECT_EQ(static_cast<int>(children.size()), kChildren);
    unlink(Win32MutexPath(name.c_str()).c_str());
}
