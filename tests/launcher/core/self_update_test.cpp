#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "launcher/core/main_frame_core.h"
#include "launcher/core/message_box.h"
#include "launcher/core/self_update.h"
#include "tests/launcher/core/test_support.h"

namespace {

// A payload that can stand in for the program.
std::string Program(const std::string& tag) {
    return "#!/bin/sh\n# " + tag + "\n";
}

class TestFrame : public MainFrameCore {
public:
    explicit TestFrame(fs::path program) : program_(std::move(program)) {}
    void SetVersionText(const std::string& text) override { labels.push_back(text); }
    void PostQuit() override { ++quits; }
    void ShowRestored() override {}
    fs::path ProgramPath() const override { return program_; }
    bool StartUpdater(const std::vector<std::string>& argv, int fd) override {
        updaterArgs = argv;
        inheritedFd = fd;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer); // what the launcher passed on
        if (n > 0) offer.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }
    std::vector<std::string> labels;
    int quits = 0;
    std::vector<std::string> updaterArgs;
    int inheritedFd = -1;
    std::string offer;

private:
    fs::path program_;
};

struct Box {
    std::string line1, line2, caption;
    int kind;
    bool operator==(const Box&) const = default;
};

class RecordingBoxes : public MessageBoxPresenter {
public:
    int ShowMessageBox(HWND, const std::string& l1, const std::string& l2, const std::string& c,
                       int k) override {
        shown.push_back({l1, l2, c, k});
        return 1;
    }
    void ShowSystemMessage(const std::string&, const std::string&) override {}
    std::vector<Box> shown;
};

const Box kNewest{"你的版本已经是最新.", "", "提示", 0};
const Box kFailed{"下载更新失败.", "请稍后重试！", "错误", 2};

// What the fake service offers, set by the test body and read by the
// service's threads, and the downloads it has served: each under the lock.
class ServiceOffer {
public:
    void Set(std::string package, std::string reply) {
        std::lock_guard guard(lock_);
        package_ = std::move(package);
        reply_ = std::move(reply);
    }
    void SetReply(std::string reply) {
        std::lock_guard guard(lock_);
        reply_ = std::move(reply);
    }
    std::string Reply() const {
        std::lock_guard guard(lock_);
        return reply_;
    }
    std::string Package() const {
        std::lock_guard guard(lock_);
        return package_;
    }
    // A download: counted; the package, empty when none is offered.
    std::string Download() {
        std::lock_guard guard(lock_);
        ++downloads_;
        return package_;
    }
    int Downloads() const {
        std::lock_guard guard(lock_);
        return downloads_;
    }

private:
    mutable std::mutex lock_;
    std::string package_; // the package the service offers
    std::string reply_;   // the getversion reply
    int downloads_ = 0;
};

class SelfUpdateTest : public ::testing::Test {
protected:
    TempEnv env;
    TestSigningKey key;
    RecordingBoxes boxes;
    std::unique_ptr<TestFrame> frame;
    ServiceOffer offered;
    // While set, the service holds its getversion replies back.
    std::atomic<bool> slow{false};
    // After what its handlers use, so that it stops before they go.
    FakeService service{[this](httplib::Server& server) {
        server.Get("/api.php", [this](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; slow && i < 1000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            res.set_content(offered.Reply(), "text/plain");
        });
        server.Get("/pkg/QV_Tavolan.pak", [this](const httplib::Request&, httplib::Response& res) {
            const std::string package = offered.Download();
            if (package.empty())
                res.status = 404;
            else
                res.set_content(package, "application/octet-stream");
        });
    }};

    void SetUp() override {
        SetUpdatePublicKeyForTesting(key.PublicKey());
        SetMessageBoxPresenter(&boxes);
        WriteAll(env.root / "program", "the running program");
        frame = std::make_unique<TestFrame>(env.root / "program");
        frame->service.serviceHost = service.Url("");
        Offer(key.Package(Program("new"), "1.0.0.1"), "1.0.0.1");
    }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }

    void Offer(const std::string& package, const std::string& version, std::string digest = "") {
        if (digest.empty()) digest = Md5Hex(package);
        offered.Set(package,
                    "#success#" + version + "#" + digest + "#" + service.Url("/pkg/QV_Tavolan.pak") + "#");
    }
    std::string Served() const { return offered.Package(); }
    int Downloads() const { return offered.Downloads(); }
    fs::path Package() const { return PackagePath(frame->dataFolder); }
    fs::path KeptOffer() const { return frame->dataFolder / "Patchs" / "QV_Tavolan.offer"; }
    // The start-up check while the service answers later than the check waits.
    bool StartupCheckWithASlowService() {
        slow = true;
        const bool handedOver = CheckUpdateAtStartup(*frame);
        slow = false;
        return handedOver;
    }
    bool HandedOver() const { return !frame->updaterArgs.empty(); }
    // The same check in a child process, so that a check that blocks fails
    // instead of hanging the test: "handed over", "nothing applied", or none
    // when it did not end.
    std::optional<std::string> StartupCheckWithASlowServiceInAChild() {
        slow = true; // the service runs in this process
        auto result = ResultInChild([this] {
            const bool handedOver = CheckUpdateAtStartup(*frame);
            return std::string(handedOver || HandedOver() ? "handed over" : "nothing applied");
        });
        slow = false;
        return result;
    }
};

} // namespace

TEST_F(SelfUpdateTest, PackageChecks) {
    TestSigningKey other;
    const std::string good = key.Package(Program("new"), "1.0.0.1");
    struct Case {
        const char* name;
        std::string file;
        std::string digest;
        std::string version;
        bool good;
    } cases[] = {
        {"good", good, Md5Hex(good), "1.0.0.1", true},
        {"wrong md5", good, Md5Hex("other"), "1.0.0.1", false},
        {"upper-case md5", good,
         [&] {
             std::string d = Md5Hex(good);
             for (char& c : d)
                 c = static_cast<char>(std::toupper(c));
             return d;
         }(),
         "1.0.0.1", false},
        {"unsigned", UnsignedPackage(Program("new"), "1.0.0.1"),
         Md5Hex(UnsignedPackage(Program("new"), "1.0.0.1")), "1.0.0.1", false},
        {"wrong key", other.Package(Program("new"), "1.0.0.1"),
         Md5Hex(other.Package(Program("new"), "1.0.0.1")), "1.0.0.1", false},
        {"signed for another version", good, Md5Hex(good), "1.0.0.2", false},
        {"plain program, no trailer", "new program", Md5Hex("new program"), "1.0.0.1", false},
        {"empty digest", good, "", "1.0.0.1", false},
        {"empty program", key.Package("", "1.0.0.1"), Md5Hex(key.Package("", "1.0.0.1")), "1.0.0.1", false},
        {"not a program", key.Package("data", "1.0.0.1"), Md5Hex(key.Package("data", "1.0.0.1")), "1.0.0.1",
         false},
        {"ELF program",
         key.Package("\x7F"
                     "ELF\2\1\1",
                     "1.0.0.1"),
         Md5Hex(key.Package("\x7F"
                            "ELF\2\1\1",
                            "1.0.0.1")),
         "1.0.0.1", true},
    };
    for (const Case& c : cases) {
        WriteAll(Package(), c.file);
        EXPECT_EQ(IsPackageGood(Package(), c.digest, c.version), c.good) << c.name;
    }
    // Tampered payload: digest made to match, signature no longer does.
    std::string tampered = good;
    tampered[3] = 'X'; // still a "#!" script
    WriteAll(Package(), tampered);
    EXPECT_FALSE(IsPackageGood(Package(), Md5Hex(tampered), "1.0.0.1"));
    fs::remove(Package());
    EXPECT_FALSE(IsPackageGood(Package(), Md5Hex(good), "1.0.0.1"));
}

TEST_F(SelfUpdateTest, FileMd5) {
    WriteAll(env.root / "abc", "abc");
    EXPECT_EQ(FileMd5(env.root / "abc"), "900150983cd24fb0d6963f7d28e17f72");
    WriteAll(env.root / "big", std::string(1024 * 3 + 7, 'z'));
    EXPECT_EQ(FileMd5(env.root / "big"), Md5Hex(std::string(1024 * 3 + 7, 'z')));
    EXPECT_EQ(FileMd5(env.root / "missing"), "");
}

TEST_F(SelfUpdateTest, ManualCheckDownloadsChecksAndHandsOver) {
    frame->commandLine = "AUTORUN";
    EXPECT_TRUE(CheckUpdateManual(*frame));
    EXPECT_EQ(ReadAll(Package()), Served());
    ASSERT_TRUE(HandedOver());
    const std::string program = (env.root / "program").string();
    EXPECT_EQ(frame->updaterArgs,
              (std::vector<std::string>{program, std::to_string(frame->inheritedFd), program, "0"}));
    // The updater learns the checked offer: version and MD5, each ended by a NUL.
    EXPECT_EQ(frame->offer, std::string("1.0.0.1") + '\0' + Md5Hex(Served()) + '\0');
    EXPECT_EQ(frame->quits, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SelfUpdateTest, ShownLauncherRestartsShown) {
    frame->commandLine = "";
    ASSERT_TRUE(CheckUpdateManual(*frame));
    EXPECT_EQ(frame->updaterArgs.back(), "1");
}

TEST_F(SelfUpdateTest, ManualCheckFailuresShowTheFailureBoxAndKeepTheOldPackage) {
    TestSigningKey other;
    struct Case {
        const char* name;
        std::string package;
        std::string version;
        std::string digest;
    } cases[] = {
        {"wrong md5", key.Package(Program("p"), "1.0.0.1"), "1.0.0.1", Md5Hex("something else")},
        {"upper-case md5", key.Package(Program("p"), "1.0.0.1"), "1.0.0.1", "UPPER"},
        {"unsigned", UnsignedPackage(Program("p"), "1.0.0.1"), "1.0.0.1", ""},
        {"wrong key", other.Package(Program("p"), "1.0.0.1"), "1.0.0.1", ""},
        {"version mismatch", key.Package(Program("p"), "0.9.0.0"), "1.0.0.1", ""},
        {"empty program", key.Package("", "1.0.0.1"), "1.0.0.1", ""},
        {"download failure", "", "1.0.0.1", "0123456789abcdef0123456789abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        std::string digest = c.digest;
        if (digest == "UPPER") {
            digest = Md5Hex(c.package);
            for (char& ch : digest)
                ch = static_cast<char>(std::toupper(ch));
        }
        Offer(c.package, c.version, digest);
        WriteAll(Package(), "an earlier download");
        EXPECT_FALSE(CheckUpdateManual(*frame));
        EXPECT_FALSE(HandedOver());
        EXPECT_EQ(boxes.shown, std::vector<Box>{kFailed});
        if (c.package.empty()) {
            EXPECT_EQ(ReadAll(Package()), "an earlier download");
        }
    }
}

TEST_F(SelfUpdateTest, NothingToDoWhenCurrent) {
    // The service reports our own version, or offers the very program running.
    Offer(key.Package(Program("x"), "1.0.0.0"), "1.0.0.0");
    EXPECT_FALSE(CheckUpdateManual(*frame));
    WriteAll(env.root / "program", Served());
    Offer(Served(), "9.9.9.9");
    EXPECT_FALSE(CheckUpdateManual(*frame));
    EXPECT_EQ(boxes.shown, (std::vector<Box>{kNewest, kNewest}));
    WriteAll(Package(), Served());
    EXPECT_FALSE(CheckUpdateAtStartup(*frame)); // no endless re-apply
    EXPECT_FALSE(CheckUpdateAuto(*frame));
    EXPECT_FALSE(HandedOver());
    EXPECT_EQ(Downloads(), 0);
}

TEST_F(SelfUpdateTest, AnOlderVersionCountsAsAnUpdate) {
    Offer(key.Package(Program("old"), "0.9.0.0"), "0.9.0.0");
    EXPECT_TRUE(CheckUpdateManual(*frame));
    EXPECT_TRUE(HandedOver());
}

TEST_F(SelfUpdateTest, FailedRepliesDoNothing) {
    for (std::string bad : {"", "#fail#", "<html>error</html>", "#Success#1.0.0.1#x#y#"}) {
        offered.SetReply(bad);
        EXPECT_FALSE(CheckUpdateManual(*frame)) << bad;
        EXPECT_FALSE(CheckUpdateAuto(*frame)) << bad;
        EXPECT_FALSE(CheckUpdateAtStartup(*frame)) << bad;
    }
    frame->service.serviceHost.clear();
    EXPECT_FALSE(CheckUpdateManual(*frame));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(Downloads(), 0);
    EXPECT_FALSE(HandedOver());
}

// A run without a service host says so once: the start-up check tells why
// nothing is asked, and the automatic check that follows does not repeat it.
TEST_F(SelfUpdateTest, NoServiceHostIsSaidOnceARun) {
    frame->service.serviceHost.clear();
    frame->settings.SaveOptions("0", "0", "1", "1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CheckUpdateAtStartup(*frame));
    EXPECT_FALSE(CheckUpdateAuto(*frame));
    const std::string said = testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t at = said.find("no service host is set; update check skipped"); at != std::string::npos;
         at = said.find("no service host is set", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_TRUE(frame->labels.empty());
    EXPECT_FALSE(HandedOver());
}

TEST_F(SelfUpdateTest, StartupCheckAppliesOnlyACompletePackage) {
    EXPECT_FALSE(CheckUpdateAtStartup(*frame)); // nothing downloaded yet: never downloads
    EXPECT_EQ(Downloads(), 0);
    WriteAll(Package(), Served());
    EXPECT_TRUE(CheckUpdateAtStartup(*frame));
    EXPECT_TRUE(HandedOver());
    EXPECT_EQ(frame->quits, 1);
}

TEST_F(SelfUpdateTest, AutomaticCheckDownloadsOnlyWhenAllowed) {
    frame->settings.SaveOptions("0", "0", "1", "0");
    EXPECT_FALSE(CheckUpdateAuto(*frame));
    EXPECT_EQ(Downloads(), 0);
    frame->settings.SaveOptions("0", "0", "1", "1");
    EXPECT_TRUE(CheckUpdateAuto(*frame));
    EXPECT_EQ(Downloads(), 1);
    EXPECT_EQ(frame->labels, std::vector<std::string>{"正在下载更新..."});
    EXPECT_EQ(ReadAll(Package()), Served());
    EXPECT_FALSE(HandedOver()); // the next start applies it
    EXPECT_TRUE(CheckUpdateAuto(*frame));
    EXPECT_EQ(Downloads(), 1); // a good package is not fetched again
    // With downloads off, a manual check still downloads and applies.
    frame->settings.SaveOptions("0", "0", "1", "0");
    fs::remove(Package());
    EXPECT_TRUE(CheckUpdateManual(*frame));
    EXPECT_TRUE(HandedOver());
}

TEST_F(SelfUpdateTest, MenuCheckWhileAnotherRunsShowsTheBusyBox) {
    frame->bUpdating = 1;
    MenuUpdateThread(*frame);
    EXPECT_EQ(boxes.shown, (std::vector<Box>{{"正在下载更新...", "", "", 0}}));
    EXPECT_EQ(Downloads(), 0);
    frame->bUpdating = 0;
    Offer(key.Package(Program("x"), "1.0.0.0"), "1.0.0.0");
    MenuUpdateThread(*frame);
    EXPECT_EQ(boxes.shown.back(), kNewest);
    EXPECT_EQ(frame->labels.back(), "版本: 1.0.0.0");
    EXPECT_EQ(frame->bUpdating, 0);
}

TEST(StartsHidden, OnlyTheExactWords) {
    EXPECT_TRUE(StartsHidden("AUTORUN"));
    EXPECT_TRUE(StartsHidden("0"));
    for (const char* shown : {"", "autorun", "AUTORUN ", "1", "00", "x AUTORUN"})
        EXPECT_FALSE(StartsHidden(shown)) << shown;
}

TEST_F(SelfUpdateTest, AutomaticThreadDownloadsAndRestoresTheLabel) {
    frame->settings.SaveOptions("0", "0", "1", "1");
    EXPECT_EQ(AutoUpdateThread(*frame), 0);
    EXPECT_EQ(frame->labels, (std::vector<std::string>{"正在下载更新...", "版本: 1.0.0.0"}));
    EXPECT_EQ(ReadAll(Package()), Served());
    EXPECT_EQ(frame->bUpdating, 0);
    EXPECT_FALSE(HandedOver());
}

// A service slower than the start-up bound: the package that the automatic
// check downloaded and found good is applied by a later start, against the
// offer that check had; checked again, and only while no later reply said
// otherwise.
TEST_F(SelfUpdateTest, AStartThatGetsNoAnswerInTimeAppliesThePackageOfTheLastCheck) {
    frame->settings.SaveOptions("0", "0", "1", "1");
    EXPECT_FALSE(StartupCheckWithASlowService()); // nothing downloaded yet
    ASSERT_TRUE(CheckUpdateAuto(*frame));
    EXPECT_EQ(ReadAll(KeptOffer()), "1.0.0.1\n" + Md5Hex(Served()) + "\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(StartupCheckWithASlowService());
    // The log says what is known of the offer: not who downloaded the package.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "the service did not answer in time; applying version 1.0.0.1, kept from an earlier check"),
              std::string::npos);
    ASSERT_TRUE(HandedOver());
    EXPECT_EQ(frame->offer, std::string("1.0.0.1") + '\0' + Md5Hex(Served()) + '\0');
    EXPECT_EQ(frame->quits, 1);
}

TEST_F(SelfUpdateTest, AStartThatGetsNoAnswerInTimeRefusesWhatTheLastCheckDidNotFindGood) {
    frame->settings.SaveOptions("0", "0", "1", "1");
    const std::string downloaded = Served();
    const fs::path fifo = env.root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto MakeFifo = [](const fs::path& at) {
        fs::remove(at);
        EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0);
    };
    auto LinkToFifo = [&](const fs::path& at) {
        fs::remove(at);
        fs::create_symlink(fifo, at);
    };
    struct Case {
        const char* name;
        std::function<void()> after; // what happens after the automatic check
    } cases[] = {
        {"the package changed since (signed, same version)",
         [&] { WriteAll(Package(), key.Package(Program("other"), "1.0.0.1")); }},
        {"the package went", [&] { fs::remove(Package()); }},
        {"the kept offer names another digest",
         [&] { WriteAll(KeptOffer(), "1.0.0.1\n" + Md5Hex("something else") + "\n"); }},
        {"the kept offer is broken", [&] { WriteAll(KeptOffer(), "1.0.0.1 " + Md5Hex(downloaded)); }},
        {"the kept offer names a version the package is not signed for",
         [&] { WriteAll(KeptOffer(), "1.0.0.2\n" + Md5Hex(downloaded) + "\n"); }},
        // Answers that offer nothing, got with the automatic check's own time
        // limits: the service has withdrawn the update.
        {"a later reply is the failure word",
         [&] {
             offered.SetReply("#fail#");
             EXPECT_FALSE(CheckUpdateAuto(*frame));
         }},
        {"a later reply is empty",
         [&] {
             offered.SetReply("");
             EXPECT_FALSE(CheckUpdateManual(*frame));
         }},
        {"a later reply offers our own version",
         [&] {
             Offer(key.Package(Program("x"), "1.0.0.0"), "1.0.0.0");
             EXPECT_FALSE(CheckUpdateAuto(*frame));
         }},
        {"a later reply offers another package that is not downloaded yet",
         [&] {
             frame->settings.SaveOptions("0", "0", "1", "0");
             Offer(key.Package(Program("newer"), "1.0.0.2"), "1.0.0.2");
             EXPECT_FALSE(CheckUpdateAuto(*frame));
         }},
        {"the running program is the package already", [&] { WriteAll(env.root / "program", downloaded); }},
        // Not regular files: a plain open of a FIFO waits for a writer.
        {"the kept offer is a FIFO", [&] { MakeFifo(KeptOffer()); }},
        {"the kept offer is a link to a FIFO", [&] { LinkToFifo(KeptOffer()); }},
        {"the package is a FIFO", [&] { MakeFifo(Package()); }},
        {"the package is a link to a FIFO", [&] { LinkToFifo(Package()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame->settings.SaveOptions("0", "0", "1", "1");
        Offer(downloaded, "1.0.0.1");
        WriteAll(env.root / "program", "the running program");
        fs::remove(Package());
        ASSERT_TRUE(CheckUpdateAuto(*frame));
        ASSERT_TRUE(fs::exists(KeptOffer()));
        c.after();
        EXPECT_EQ(StartupCheckWithASlowServiceInAChild().value_or("blocked"), "nothing applied");
    }
}

// Only a question that runs out of time goes by the kept offer: a service that
// refuses the connection is not a slow one.
TEST_F(SelfUpdateTest, AStartWhoseConnectionIsRefusedAppliesNothing) {
    frame->settings.SaveOptions("0", "0", "1", "1");
    ASSERT_TRUE(CheckUpdateAuto(*frame));
    ASSERT_TRUE(fs::exists(KeptOffer()));
    frame->service.serviceHost = "http://127.0.0.1:1/";
    EXPECT_FALSE(CheckUpdateAtStartup(*frame));
    EXPECT_FALSE(HandedOver());
    // No answer: the offer stays for a later start.
    EXPECT_TRUE(fs::exists(KeptOffer()));
}

// A build without an update key fetches no package: the automatic check does
// nothing more, and the manual one shows its failure box.
TEST_F(SelfUpdateTest, WithoutAnUpdateKeyNoPackageIsDownloaded) {
    SetUpdatePublicKeyForTesting(std::nullopt);
    frame->settings.SaveOptions("0", "0", "1", "1");
    EXPECT_FALSE(CheckUpdateAuto(*frame));
    EXPECT_FALSE(CheckUpdateManual(*frame));
    EXPECT_EQ(MenuUpdateThread(*frame), 0);
    EXPECT_FALSE(CheckUpdateAtStartup(*frame));
    EXPECT_EQ(Downloads(), 0);
    EXPECT_FALSE(fs::exists(Package()));
    EXPECT_EQ(boxes.shown, (std::vector<Box>{kFailed, kFailed}));
    // No "downloading" label, only the version the menu's check puts back.
    EXPECT_EQ(frame->labels, std::vector<std::string>{"版本: 1.0.0.0"});
    EXPECT_FALSE(HandedOver());
    // The service's own version is still reported as the newest.
    Offer(key.Package(Program("x"), "1.0.0.0"), "1.0.0.0");
    EXPECT_FALSE(CheckUpdateManual(*frame));
    EXPECT_EQ(boxes.shown.back(), kNewest);
}
