/*
 * Tests the layer that maps Windows-style paths onto the native file system. Backslashes become
 * slashes, each existing component is matched without regard to case, and components that do not
 * exist are kept as written. The current-directory calls go through the same mapping. EnterFolder
 * remembers the folder it last entered, so repeating it skips the system call until
 * ForgetEnteredFolder is called or the layer itself moves elsewhere. Every test runs in a fresh
 * temporary tree holding Data/Sprite.QIM.
 */
#include "win32/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class PathsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so each run gets its own root.
        char tmpl[] = "/tmp/zelk_paths_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        mkdir((root_ + "/Data").c_str(), 0755);
        // The single byte "x" is what the relative-path test reads back through Win32OpenFile.
        std::ofstream(root_ + "/Data/Sprite.QIM") << "x";
    }
    // Removes the whole tree, including the folders individual tests add.
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
    std::string root_;
};

} // namespace

TEST_F(PathsTest, BackslashesAndLetterCaseResolveToTheExistingFile) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {root_ + "\\Data\\Sprite.QIM", root_ + "/Data/Sprite.QIM"},
        {root_ + "\\data\\sprite.qim", root_ + "/Data/Sprite.QIM"},
        {root_ + "/DATA/SPRITE.qim", root_ + "/Data/Sprite.QIM"},
        // Missing parts stay as written, so new files can be created.
        {root_ + "\\data\\new.dat", root_ + "/Data/new.dat"},
        {root_ + "\\nothing\\sprite.qim", root_ + "/nothing/sprite.qim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // In "\data\new.dat", "data" still matches Data, but new.dat has no match and keeps its
        // case. Once "nothing" is missing, nothing after it is looked up.
        EXPECT_EQ(Win32PathToNative(c.in.c_str()), c.out);
    }
}

TEST_F(PathsTest, RelativePathsResolveAgainstTheCurrentDirectory) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The backslash form with lowercase "data" must land in the real Data folder for the relative
    // open below to find the file.
    ASSERT_TRUE(SetCurrentDirectoryA((root_ + "\\data").c_str()));
    FILE* f = Win32OpenFile("SPRITE.qim", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);
    ASSERT_TRUE(SetCurrentDirectoryA(".."));
    // A relative input resolves against the current directory but stays relative in the result,
    // with only the matched names corrected.
    EXPECT_EQ(Win32PathToNative("data\\sprite.qim"), "Data/Sprite.QIM");
    char cwd[512];
    ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    // GetCurrentDirectoryA reports the Windows form, so no forward slash remains.
    EXPECT_EQ(std::string(cwd).find('/'), std::string::npos);
    // The real directory is restored first, so the failing call below cannot leave the process
    // inside the temporary tree.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_FALSE(SetCurrentDirectoryA((root_ + "\\missing").c_str()));
}

// A folder is entered as written when it exists so; only a missing name is
// looked up without regard to case, and a file is never entered.
TEST_F(PathsTest, EnteringAFolderPrefersItsExactName) {
    // Two folders that differ only in case, so an exact match has to win over a case-blind one.
    mkdir((root_ + "/data").c_str(), 0755); // beside "Data"
    mkdir((root_ + "/Music").c_str(), 0755);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    struct Case {
        std::string in;
        bool ok;
        std::string cwd; // where it leads when it succeeds
    } cases[] = {
        {root_ + "\\data", true, root_ + "/data"},
        {root_ + "\\Data", true, root_ + "/Data"},
        {root_ + "\\MUSIC", true, root_ + "/Music"},
        {root_ + "/music/", true, root_ + "/Music"},
        {root_ + "\\Data\\Sprite.QIM", false, ""},
        {root_ + "\\data\\sprite.qim", false, ""},
        {root_ + "\\missing", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(chdir(saved), 0);
        // Every case starts from the saved directory. A failure must leave the process there,
        // which the comparison below checks against saved.
        EXPECT_EQ(SetCurrentDirectoryA(c.in.c_str()), c.ok ? TRUE : FALSE);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), c.ok ? c.cwd : std::string(saved));
    }
    EXPECT_FALSE(SetCurrentDirectoryA(nullptr));
    ASSERT_EQ(chdir(saved), 0);
}

// EnterFolder asks the system only when the folder may have changed since
// this layer entered it: after another folder, a relative step, or a change
// made around the layer and noted.
TEST_F(PathsTest, EnteringTheSameFolderAgainIsRemembered) {
    mkdir((root_ + "/Other").c_str(), 0755);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    const std::string data = root_ + "/Data", other = root_ + "/Other";
    // Enter calls EnterFolder, Set calls SetCurrentDirectoryA, RawChdir moves with chdir outside
    // the layer, and Forget calls ForgetEnteredFolder.
    enum Op { Enter, Set, RawChdir, Forget };
    struct Step {
        Op op;
        std::string path;
        bool ok;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string cwd; // where the last step leaves the program
    } cases[] = {
        {"entered twice", {{Enter, root_ + "\\data", true}, {Enter, root_ + "\\data", true}}, data},
        {"after another folder",
         {{Enter, root_ + "\\Data", true}, {Set, root_ + "\\Other", true}, {Enter, root_ + "\\Data", true}},
         data},
        {"after a relative step",
         {{Enter, root_ + "\\Data", true}, {Set, "..", true}, {Enter, root_ + "\\Data", true}},
         data},
        {"a relative folder is entered each time",
         {{Set, root_, true}, {Enter, "Data", true}, {Enter, "Data", false}},
         data},
        {"a missing folder changes nothing",
         {{Enter, root_ + "\\Data", true},
          {Enter, root_ + "\\missing", false},
          {Enter, root_ + "\\Data", true}},
         data},
        {"a change around the layer, noted",
         {{Enter, root_ + "\\Data", true},
          {RawChdir, other, true},
          {Forget, "", true},
          {Enter, root_ + "\\Data", true}},
         data},
        // Unnoted, the layer trusts what it remembers.
        {"a change around the layer, not noted",
         {{Enter, root_ + "\\Data", true}, {RawChdir, other, true}, {Enter, root_ + "\\Data", true}},
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chdir(saved), 0);
        // Clears the remembered folder so no case inherits one from the previous case.
        ForgetEnteredFolder();
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.path);
            switch (s.op) {
            case Enter:
                EXPECT_EQ(EnterFolder(s.path.c_str()), s.ok ? TRUE : FALSE);
                break;
            case Set:
                EXPECT_EQ(SetCurrentDirectoryA(s.path.c_str()), s.ok ? TRUE : FALSE);
                break;
            case RawChdir:
                ASSERT_EQ(chdir(s.path.c_str()), 0);
                break;
            case Forget:
                ForgetEnteredFolder();
                break;
            }
        }
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // In the unnoted case, the second Enter is skipped as already done, so the process is
        // still in Other. In the relative case, the second "Data" is looked for inside Data and
        // fails.
        EXPECT_EQ(std::string(cwd), c.cwd);
    }
    EXPECT_FALSE(EnterFolder(nullptr));
    ASSERT_EQ(chdir(saved), 0);
    ForgetEnteredFolder();
}

TEST_F(PathsTest, DeleteFileRemovesFilesOnly) {
    // A folder is not deleted, even when the name resolves to one.
    EXPECT_FALSE(DeleteFileA((root_ + "\\data").c_str()));
    EXPECT_TRUE(DeleteFileA((root_ + "\\data\\sprite.qim").c_str()));
    // The file is already gone, so a second delete fails.
    EXPECT_FALSE(DeleteFileA((root_ + "\\data\\sprite.qim").c_str()));
}

TEST(ModuleFileName, IsTheProgramWithBackslashesAndCutsLikeWindows) {
    char path[1024];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    std::string p = path;
    EXPECT_EQ(p.find('/'), std::string::npos);
    EXPECT_EQ(p.substr(p.rfind('\\') + 1), "win32_test");
    char small[8];
    // With an 8-byte buffer, the call returns 8 and stores the first 7 characters plus a
    // terminator, as the next check shows.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(std::string(small), p.substr(0, 7));
}
