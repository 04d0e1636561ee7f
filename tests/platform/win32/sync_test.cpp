#include "win32/sync.h"

#include <gtest/gtest.h>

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
