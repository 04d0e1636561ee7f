#include "win32/modules.h"

#include <gtest/gtest.h>

namespace {
int CreateThing() {
    return 42;
}
int OtherThing() {
    return 7;
}
} // namespace

TEST(Modules, RegisteredEntryPointsResolveWhateverTheCase) {
    RegisterBuiltinModule("TESTLIB.DLL", "CreateThing", reinterpret_cast<FARPROC>(CreateThing));
    for (const char* name : {"TESTLIB.DLL", "testlib.dll", "TestLib", "C:\\Windows\\System32\\testlib.dll"}) {
        SCOPED_TRACE(name);
        HMODULE m = LoadLibraryA(name);
        ASSERT_NE(m, nullptr);
        auto fn = reinterpret_cast<int (*)()>(GetProcAddress(m, "CreateThing"));
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(), 42);
        // Entry point names are exact, as on Windows.
        EXPECT_EQ(GetProcAddress(m, "creatething"), nullptr);
        EXPECT_EQ(GetProcAddress(m, "Missing"), nullptr);
        EXPECT_TRUE(FreeLibrary(m));
    }
    UnregisterBuiltinModule("testlib.dll");
}

TEST(Modules, MissingLibraryAndMissingModuleFail) {
    EXPECT_EQ(LoadLibraryA("NOSUCH.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Modules, LaterRegistrationAddsToTheSameModuleAndUnregisterRemovesIt) {
    RegisterBuiltinModule("two.dll", "A", reinterpret_cast<FARPROC>(CreateThing));
    RegisterBuiltinModule("TWO.DLL", "B", reinterpret_cast<FARPROC>(OtherThing));
    HMODULE m = LoadLibraryA("two.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetModuleHandleA("Two.dll"), m);
    EXPECT_NE(GetProcAddress(m, "A"), nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(m, "B"))(), 7);
    // A loaded module keeps a valid handle but loses its entry points.
    UnregisterBuiltinModule("two.dll");
    EXPECT_EQ(GetProcAddress(m, "A"), nullptr);
    EXPECT_EQ(LoadLibraryA("two.dll"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m)); // not loaded any more
}
