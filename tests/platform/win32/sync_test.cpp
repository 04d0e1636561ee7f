#include "win32/sync.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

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
        if (fork() == 0) {
            // The child outlives the holder until the test lets it go.
            char c;
            while (read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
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
