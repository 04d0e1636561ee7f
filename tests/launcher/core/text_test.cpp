#include <ctime>
#include <memory>
#include <unistd.h>
#include <gtest/gtest.h>

#include "launcher/core/atomic_file.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/key_file.h"
#include "launcher/core/text.h"
#include "tests/launcher/core/test_support.h"

TEST(Text, Utf8ToStringKeepsValidTextAndReplacesBrokenBytes) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"棋舟 游戏", "棋舟 游戏"},
        {"\xF0\x9F\x8E\xB2 dice", "\xF0\x9F\x8E\xB2 dice"}, // outside the BMP
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\xE6\xA3", r},             // cut-off character: one replacement
        {"\xC0\xAF", r + r},         // overlong form
        {"\xED\xA0\x80", r + r + r}, // surrogate
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToString(c.in), c.out) << c.in;
        EXPECT_EQ(StringToUtf8(Utf8ToString(c.out)), c.out);
    }
}

TEST(Text, LeadingNumberReadsLeadingDigitsOnly) {
    struct Case {
        const char* in;
        std::int32_t out;
    } cases[] = {
        {"37abc", 37}, {"abc", 0}, {"", 0}, {" 5", 0}, {"-5", 0}, {"2", 2}, {"99999999999", 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(LeadingNumber(c.in), c.out) << c.in;
}

TEST(Text, DayStampPadsMonthAndDay) {
    std::tm day{};
    day.tm_year = 2014 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 1;
    day.tm_hour = 12;
    EXPECT_EQ(DayStamp(std::mktime(&day)), "20140101");
    day.tm_year = 2013 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 5;
    EXPECT_EQ(DayStamp(std::mktime(&day)), "20130305");
    EXPECT_EQ(TodayStamp().size(), 8u);
}

TEST(DataFolder, IsPrivateHasPatchsAndIsStable) {
    TempEnv env;
    const fs::path folder = GetDataFolder();
    EXPECT_EQ(folder, env.DataHome() / "QV_Tavolan");
    EXPECT_TRUE(fs::is_directory(folder / "Patchs"));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    WriteAll(folder / "keep", "x");
    EXPECT_EQ(GetDataFolder(), folder);
    EXPECT_EQ(ReadAll(folder / "keep"), "x");
}

TEST(DataFolder, ChooserAnswersEmptyWithoutAKitAndUsesTheInstalledOne) {
    EXPECT_EQ(ChooseExeFile(), "");
    SetExeChooser([] { return std::string("/opt/游戏/game"); });
    EXPECT_EQ(ChooseExeFile(), "/opt/游戏/game");
    SetExeChooser(nullptr);
    EXPECT_EQ(ChooseExeFile(), "");
}

TEST(KeyFile, ParsesGroupsEscapesAndRejectsGarbage) {
    auto file = ParseKeyFile("# c\n[A]\nKey = va\\slue\\\\x\nKey=second\n\n[B]\nEmpty=\n");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["A"]["Key"], "va lue\\x");
    EXPECT_EQ((*file)["B"]["Empty"], "");
    EXPECT_FALSE(ParseKeyFile("Key=before any group\n"));
    EXPECT_FALSE(ParseKeyFile("[A]\nno equals sign\n"));
    EXPECT_FALSE(ParseKeyFile("[A\n"));
    for (std::string v : {" lead", "trail ", "a\\b\nc\td", ""})
        EXPECT_EQ((*ParseKeyFile("[G]\nK=" + EscapeKeyFileValue(v) + "\n"))["G"]["K"], v);
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempEnv env;
    const fs::path target = env.root / "config.xml";
    WriteAll(target, "old");
    EXPECT_FALSE(WriteFileAtomically(target, [](std::FILE* f) {
        std::fputs("half of the new", f);
        return false; // the writer gives up midway
    }));
    EXPECT_EQ(ReadAll(target), "old");
    ASSERT_TRUE(WriteFileAtomically(target, std::string_view("new"), 0640));
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int files = 0;
    for (auto& e : fs::directory_iterator(env.root))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(WriteFileAtomically(env.root / "missing" / "x", std::string_view("y")));
}

TEST(AtomicFile, OnlyUnlockedTemporaryFilesOfThisUserAndTargetCountAsStale) {
    TempEnv env;
    const fs::path target = env.root / "UserGame.xml";
    enum Kind { kLeftOver, kHeld, kForeign, kFolder, kLink };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    } cases[] = {
        {".UserGame.xml.qvtmp-a1B2c3", kLeftOver, true},
        {".UserGame.xml.qvtmp-ZZZZZZ", kLeftOver, true},
        {".UserGame.xml.qvtmp-a1B2c", kLeftOver, false},
        {".UserGame.xml.qvtmp-a1B2c3d", kLeftOver, false},
        {".UserGame.xml.qvtmp-a1-2c3", kLeftOver, false},
        {".config.xml.qvtmp-a1B2c3", kLeftOver, false},
        {"UserGame.xml.qvtmp-a1B2c3", kLeftOver, false},
        {".UserGame.xml.qvtmp-held01", kHeld, false},
        {".UserGame.xml.qvtmp-other1", kForeign, false},
        {".UserGame.xml.qvtmp-dir123", kFolder, false},
        {".UserGame.xml.qvtmp-link12", kLink, false},
        // Without the writer's mark: the user's own files.
        {".UserGame.xml.a1B2c3", kLeftOver, false},
        {".UserGame.xml.backup", kLeftOver, false},
    };
    const bool root = ::geteuid() == 0; // only root can give a file away
    std::vector<std::unique_ptr<LockedFile>> held;
    for (const Case& c : cases) {
        const fs::path file = env.root / c.name;
        if (c.kind == kFolder)
            fs::create_directory(file);
        else if (c.kind == kLink)
            fs::create_symlink(env.root / "elsewhere", file);
        else if (c.kind != kForeign || root)
            WriteAll(file, "left over");
        if (c.kind == kHeld) held.push_back(std::make_unique<LockedFile>(file));
        if (c.kind == kForeign && root) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
    }
    WriteAll(env.root / "elsewhere", "kept");
    EXPECT_EQ(RemoveStaleTemporaryFiles(target), 2);
    for (const Case& c : cases) {
        if (c.kind != kForeign || root) {
            EXPECT_EQ(!fs::exists(fs::symlink_status(env.root / c.name)), c.removed) << c.name;
        }
    }
    EXPECT_EQ(ReadAll(env.root / "elsewhere"), "kept");
    // A save works as before next to a file still being written.
    EXPECT_TRUE(WriteFileAtomically(target, std::string_view("<UserGame/>")));
    EXPECT_EQ(ReadAll(target), "<UserGame/>");
    EXPECT_EQ(RemoveStaleTemporaryFiles(env.root / "missing" / "x.xml"), 0);
}
