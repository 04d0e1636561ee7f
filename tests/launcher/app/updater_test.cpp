#include <csignal>
#include <fcntl.h>
#include <optional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "tests/launcher/app/process.h"
#include "tests/launcher/core/test_support.h"

namespace {

// The updater replaces its own program, so each test runs a private copy of
// the launcher entry, which takes the test's key from the environment.
class UpdaterTest : public ::testing::Test {
protected:
    TempEnv env;
    TestSigningKey key;
    fs::path app;
    fs::path marker;
    std::string original;

    void SetUp() override {
        app = env.root / "app dir" / "QV_Tavolan";
        fs::create_directories(app.parent_path());
        fs::copy_file(TAVOLAN_TEST_APP, app);
        original = ReadAll(app);
        marker = env.root / "restarted";
        ::setenv("QV_TAVOLAN_TEST_UPDATE_KEY", key.PublicKeyHex().c_str(), 1);
        fs::create_directories(env.DataHome() / "QV_Tavolan" / "Patchs");
    }
    void TearDown() override { ::unsetenv("QV_TAVOLAN_TEST_UPDATE_KEY"); }

    // A new "program" that records how it was started; bytes after its last
    // line are never read by the shell.
    std::string NewProgram(std::size_t padding = 0) const {
        return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker.string() + "'\nexit 0\n" +
               std::string(padding, '#');
    }
    // The package in the data folder, and by default the offer the launcher
    // checked it against: its version and MD5.
    void PlacePackage(const std::string& bytes, const std::string& version = "1.0.0.1") {
        WriteAll(env.DataHome() / "QV_Tavolan" / "Patchs" / "QV_Tavolan.pak", bytes);
        offer = Offer(version, Md5Hex(bytes));
    }
    static std::string Offer(const std::string& version, const std::string& digest) {
        return version + '\0' + digest + '\0';
    }
    // The updater as the launcher starts it: on a pipe that carries the offer
    // and is closed, as when the launcher has ended.
    int RunUpdater(const std::string& target, const std::string& flag,
                   const std::function<void()>& limits = nullptr) {
        int pipeFds[2];
        EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        EXPECT_EQ(::write(pipeFds[1], offer.data(), offer.size()), static_cast<ssize_t>(offer.size()));
        ::close(pipeFds[1]);
        Child updater = Spawn({app.string(), std::to_string(pipeFds[0]), target, flag},
                              env.root / "updater.log", pipeFds[0], limits);
        ::close(pipeFds[0]);
        return WaitExit(updater.pid);
    }
    std::string offer;
    std::string Log() { return ReadAll(env.root / "updater.log"); }
    int FilesBesideTheProgram() {
        int n = 0;
        for (auto& e : fs::directory_iterator(app.parent_path()))
            n += e.is_regular_file();
        return n;
    }
};

} // namespace

TEST_F(UpdaterTest, WaitsForTheOldLauncherReplacesItselfAndRestarts) {
    const std::string package = key.Package(NewProgram(), "1.0.0.1");
    PlacePackage(package);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    Child updater = Spawn({app.string(), std::to_string(pipeFds[0]), app.string(), "0"},
                          env.root / "updater.log", pipeFds[0]);
    ::close(pipeFds[0]);
    ASSERT_EQ(::write(pipeFds[1], offer.data(), offer.size()), static_cast<ssize_t>(offer.size()));
    // While the old launcher (the write end) lives, nothing is replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(::waitpid(updater.pid, &status, WNOHANG), 0);
    EXPECT_EQ(ReadAll(app), original);
    ::close(pipeFds[1]); // the old launcher ends
    EXPECT_EQ(WaitExit(updater.pid), 0) << Log();
    EXPECT_EQ(ReadAll(app), package);
    EXPECT_EQ(ReadAll(marker), app.string() + "\n0\n");
    struct stat st {};
    ASSERT_EQ(::stat(app.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(FilesBesideTheProgram(), 1);
}

// Whoever could start the old program can start the new one: it keeps the old
// one's mode, access ACL and group, whatever default ACL its folder hands new
// files.
TEST_F(UpdaterTest, TheNewProgramKeepsWhoMayStartTheOldOne) {
    // Another user may start it; new files of the folder would let a third
    // one read them.
    const std::string acl = AccessAclBytes({{kUserObj, 7, kNoId},
                                            {kUser, 5, 12345},
                                            {kGroupObj, 5, kNoId},
                                            {kMask, 5, kNoId},
                                            {kOther, 0, kNoId}});
    const std::string folderDefault = AccessAclBytes({{kUserObj, 7, kNoId},
                                                      {kUser, 4, 23456},
                                                      {kGroupObj, 5, kNoId},
                                                      {kMask, 5, kNoId},
                                                      {kOther, 0, kNoId}});
    const struct Row {
        const char* what;
        fs::perms mode;
        bool withAcl;
        bool folderDefaultAcl;
        bool secondGroup;
    } rows[] = {
        {"0750", fs::perms(0750), false, false, false},
        {"0750 with an ACL, a default ACL on the folder", fs::perms(0750), true, true, false},
        {"0750 without an ACL, a default ACL on the folder", fs::perms(0750), false, true, false},
        {"0750 in another group of the user's", fs::perms(0750), false, false, true},
    };
    const std::string package = key.Package(NewProgram(), "1.0.0.1");
    PlacePackage(package);
    const fs::path folder = app.parent_path();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(app);
        ::removexattr(folder.c_str(), "system.posix_acl_default");
        if (row.folderDefaultAcl && ::setxattr(folder.c_str(), "system.posix_acl_default",
                                               folderDefault.data(), folderDefault.size(), 0) != 0) {
            std::printf("skipped: %s: this file system keeps no ACL\n", row.what);
            continue;
        }
        fs::copy_file(TAVOLAN_TEST_APP, app);
        ::removexattr(app.c_str(), "system.posix_acl_access");
        fs::permissions(app, row.mode);
        if (row.withAcl &&
            ::setxattr(app.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            std::printf("skipped: %s: this file system keeps no ACL\n", row.what);
            continue;
        }
        std::optional<gid_t> group;
        if (row.secondGroup) {
            GroupsOfAUser user;
            if (user.second && user.GiveGroup(app, *user.second)) group = user.second;
            if (!group) {
                std::printf("skipped: %s: the user has no other group\n", row.what);
                continue;
            }
            fs::permissions(app, row.mode); // a change of group may clear bits
        }
        fs::remove(marker);
        ASSERT_EQ(RunUpdater(app.string(), "0"), 0) << Log();
        EXPECT_EQ(ReadAll(app), package);
        EXPECT_TRUE(fs::exists(marker)); // it could be started
        EXPECT_EQ(fs::status(app).permissions(), row.mode);
        EXPECT_EQ(AclOf(app), row.withAcl ? acl : std::string());
        struct stat st {};
        ASSERT_EQ(::stat(app.c_str(), &st), 0);
        if (group) {
            EXPECT_EQ(st.st_gid, *group);
        }
    }
    ::removexattr(folder.c_str(), "system.posix_acl_default");
}

TEST_F(UpdaterTest, RestartFlagIsZeroOrOne) {
    PlacePackage(key.Package(NewProgram(), "1.0.0.1"));
    EXPECT_EQ(RunUpdater(app.string(), "1; rm -rf /"), 0) << Log();
    EXPECT_EQ(ReadAll(marker), app.string() + "\n1\n");
}

TEST_F(UpdaterTest, ForeignTargetIsRefused) {
    PlacePackage(key.Package(NewProgram(), "1.0.0.1"));
    const fs::path other = env.root / "other program";
    WriteAll(other, "someone else's program");
    fs::create_symlink(app, env.root / "link to app");
    EXPECT_NE(RunUpdater(other.string(), "1"), 0);
    EXPECT_EQ(ReadAll(other), "someone else's program");
    EXPECT_NE(RunUpdater("relative/QV_Tavolan", "1"), 0);
    EXPECT_EQ(ReadAll(app), original);
    EXPECT_FALSE(fs::exists(marker));
    // The same program reached through a link is this program.
    EXPECT_EQ(RunUpdater((env.root / "link to app").string(), "1"), 0) << Log();
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(UpdaterTest, OnlyTheOfferedSignedProgramIsInstalled) {
    TestSigningKey other;
    const std::string good = key.Package(NewProgram(), "1.0.0.1");
    struct Case {
        const char* name;
        std::string package;
        std::optional<std::string> offer; // none: the package's own version and MD5
    } cases[] = {
        {"unsigned", UnsignedPackage(NewProgram(), "1.0.0.1"), std::nullopt},
        {"signed by another key", other.Package(NewProgram(), "1.0.0.1"), std::nullopt},
        {"no trailer", NewProgram(), std::nullopt},
        {"an older signed version", key.Package(NewProgram(), "0.9.0.0"), Offer("1.0.0.1", Md5Hex(good))},
        {"signed for another version than offered", good, Offer("1.0.0.2", Md5Hex(good))},
        {"another MD5 than offered", good, Offer("1.0.0.1", Md5Hex("something else"))},
        {"signed empty program", key.Package("", "1.0.0.1"), std::nullopt},
        {"signed data that is no program", key.Package("just data", "1.0.0.1"), std::nullopt},
        {"no offer", good, std::string()},
        {"a broken offer", good, std::string("1.0.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacePackage(c.package);
        if (c.offer) offer = *c.offer;
        EXPECT_EQ(RunUpdater(app.string(), "1"), 4);
        EXPECT_EQ(ReadAll(app), original);
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_NE(Log().find("nothing replaced"), std::string::npos) << Log();
    }
    // A wait descriptor that is not the launcher's pipe brings no offer either.
    PlacePackage(good);
    EXPECT_EQ(WaitExit(Spawn({app.string(), "-1", app.string(), "1"}, env.root / "updater.log").pid), 4);
    fs::remove(env.DataHome() / "QV_Tavolan" / "Patchs" / "QV_Tavolan.pak");
    EXPECT_EQ(RunUpdater(app.string(), "1"), 4);
    EXPECT_EQ(ReadAll(app), original);
    EXPECT_EQ(FilesBesideTheProgram(), 1);
}

TEST_F(UpdaterTest, LeftoversOfAKilledUpdaterAreRemoved) {
    PlacePackage(key.Package(NewProgram(), "1.0.0.1"));
    WriteAll(app.parent_path() / ".QV_Tavolan.qvtmp-k1LLed", "half a program");
    EXPECT_EQ(RunUpdater(app.string(), "1"), 0) << Log();
    EXPECT_EQ(FilesBesideTheProgram(), 1);
}

TEST_F(UpdaterTest, FailedCopyLeavesTheOldProgram) {
    PlacePackage(key.Package(NewProgram(256 * 1024), "1.0.0.1"));
    // Writes beyond 64 KiB fail in the updater.
    auto limitWrites = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    EXPECT_NE(RunUpdater(app.string(), "1", limitWrites), 0);
    EXPECT_EQ(ReadAll(app), original);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(FilesBesideTheProgram(), 1);
    EXPECT_NE(Log().find("the old program stays"), std::string::npos) << Log();
}

namespace {

// A service that answers the version question at once with a newer package,
// signed with the test's key, and serves that package.
class OfferedUpdateTest : public ::testing::Test {
protected:
    TempEnv env;
    TestSigningKey key;
    std::string package = key.Package("#!/bin/sh\nexit 0\n", "1.0.0.1");
    FakeService service{[this](httplib::Server& server) { OfferPackage(server, service, package); }};

    void SetUp() override {
        WriteAll(env.ConfigHome() / "QV_Tavolan" / "service.conf",
                 "[Service]\nServiceHost=" + service.Url("/") + "\n");
    }
    int PackageRequests() {
        int n = 0;
        for (const RecordedRequest& r : service.Requests())
            n += r.target == "/QV_Tavolan.pak";
        return n;
    }
};

} // namespace

// The automatic check shortly after the window shows: a build without an
// update key fetches nothing and says why; with a key the package comes.
TEST_F(OfferedUpdateTest, OnlyABuildWithAnUpdateKeyDownloads) {
    const std::string kNoKey = "this build has no update key and cannot update itself";
    const std::string kDownloaded = "update 1.0.0.1 downloaded; the next start applies it";
    struct Case {
        const char* name;
        std::string program;
        std::string keyHex; // the test entry's key; none for the program as built
        const std::string& waitFor;
        int packageRequests;
    } cases[] = {
        {"the test entry with a key", TAVOLAN_TEST_APP, key.PublicKeyHex(), kDownloaded, 1},
        {"the program as built, without a key", TAVOLAN_PROGRAM, "", kNoKey, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyHex.empty() && BuiltInUpdateKey()) GTEST_SKIP() << "this build has an update key";
        if (c.keyHex.empty())
            ::unsetenv("QV_TAVOLAN_TEST_UPDATE_KEY");
        else
            ::setenv("QV_TAVOLAN_TEST_UPDATE_KEY", c.keyHex.c_str(), 1);
        const int before = PackageRequests();
        Child launcher = Spawn({c.program}, env.root / (std::string(c.name) + ".log"));
        EXPECT_TRUE(WaitForText(launcher.log, c.waitFor)) << ReadAll(launcher.log);
        ::kill(launcher.pid, SIGTERM);
        EXPECT_EQ(WaitExit(launcher.pid), 0) << ReadAll(launcher.log);
        ::unsetenv("QV_TAVOLAN_TEST_UPDATE_KEY");
        EXPECT_EQ(PackageRequests() - before, c.packageRequests);
        EXPECT_EQ(CountText(launcher.log, kNoKey), c.keyHex.empty() ? 1 : 0) << ReadAll(launcher.log);
    }
}
