#include <gtest/gtest.h>

#include "launcher/core/autorun.h"
#include "launcher/core/key_file.h"
#include "tests/launcher/core/test_support.h"

namespace {

// The Exec value as a desktop environment reads it: string unescaping (done by
// the key-file reader), then quoted-argument splitting, then field codes.
std::vector<std::string> ParseExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, have = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < exec.size() &&
                std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
                current += exec[++i];
            } else if (c == '"') {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            inQuotes = have = true;
        } else if (c == ' ') {
            if (have) args.push_back(current);
            current.clear();
            have = false;
        } else {
            current += c;
            have = true;
        }
    }
    EXPECT_FALSE(inQuotes) << exec;
    if (have) args.push_back(current);
    for (std::string& a : args) { // "%%" is a literal '%'
        std::string out;
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = out;
    }
    return args;
}

} // namespace

TEST(AutoRun, EntryRoundTripsAnyProgramPath) {
    TempEnv env;
    const std::string paths[] = {
        "/opt/QV_Tavolan/QV_Tavolan",
        "/home/user/My Games/棋舟/QV_Tavolan",
        "/tmp/a\"quote/b`tick/$HOME/100%/back\\slash/QV_Tavolan",
        "/tmp/" + std::string(200, 'p') + "/QV_Tavolan",
        "/tmp/ lead/trail /QV_Tavolan",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ASSERT_EQ(SetAutoRun(1, path), 0);
        EXPECT_TRUE(IsAutoRunSet());
        auto file = ReadKeyFile(AutoRunEntryPath().string());
        ASSERT_TRUE(file);
        auto& entry = (*file)["Desktop Entry"];
        EXPECT_EQ(entry["Type"], "Application");
        EXPECT_EQ(entry["Name"], "棋舟");
        EXPECT_EQ(ParseExec(entry["Exec"]), (std::vector<std::string>{path, "AUTORUN"}));
    }
    EXPECT_EQ(AutoRunEntryPath(), env.ConfigHome() / "autostart" / "QV_Tavolan.desktop");
}

TEST(AutoRun, RemovingTheEntryTurnsItOff) {
    TempEnv env;
    EXPECT_FALSE(IsAutoRunSet());
    EXPECT_EQ(SetAutoRun(0), 0); // nothing to remove is fine
    ASSERT_EQ(SetAutoRun(1), 0); // the running program
    EXPECT_TRUE(IsAutoRunSet());
    EXPECT_EQ(SetAutoRun(0), 0);
    EXPECT_FALSE(IsAutoRunSet());
    EXPECT_FALSE(fs::exists(AutoRunEntryPath()));
}

TEST(AutoRun, HiddenOrBrokenEntryDoesNotCount) {
    TempEnv env;
    WriteAll(AutoRunEntryPath(), "[Desktop Entry]\nExec=x\nHidden=true\n");
    EXPECT_FALSE(IsAutoRunSet());
    WriteAll(AutoRunEntryPath(), "garbage");
    EXPECT_FALSE(IsAutoRunSet());
}

TEST(AutoRun, UnwritableConfigFolderReportsAnError) {
    TempEnv env;
    WriteAll(env.ConfigHome() / "autostart", "a file where the folder should be");
    EXPECT_NE(SetAutoRun(1, "/opt/x"), 0);
}

TEST(AutoRun, FirewallStepDoesNothing) {
    EXPECT_EQ(AllowThroughFirewall("QV_Tavolan", "/opt/x"), 1);
}
