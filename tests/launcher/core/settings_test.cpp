#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "launcher/core/app_settings.h"
#include "launcher/core/autorun.h"
#include "launcher/core/message_box.h"
#include "launcher/core/service_settings.h"
#include "launcher/core/xml_file.h"
#include "tests/launcher/core/test_support.h"

namespace {

const char kDefaultFile[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "<SysSet>\n"
    "    <Setting AutoRun=\"0\" IsColse=\"0\" IsShow=\"1\" UpdateType=\"1\" NewsUrl=\"\" "
    "AdTime=\"\" NewsTime=\"\"/>\n"
    "</SysSet>\n";

struct Values {
    std::string AutoRun, IsColse, IsShow, UpdateType, NewsUrl, AdTime, NewsTime;
};

Values Of(const AppSettings& s) {
    return {s.AutoRun, s.IsColse, s.IsShow, s.UpdateType, s.NewsUrl, s.AdTime, s.NewsTime};
}

void ExpectValues(const AppSettings& s, const Values& v) {
    Values got = Of(s);
    EXPECT_EQ(got.AutoRun, v.AutoRun);
    EXPECT_EQ(got.IsColse, v.IsColse);
    EXPECT_EQ(got.IsShow, v.IsShow);
    EXPECT_EQ(got.UpdateType, v.UpdateType);
    EXPECT_EQ(got.NewsUrl, v.NewsUrl);
    EXPECT_EQ(got.AdTime, v.AdTime);
    EXPECT_EQ(got.NewsTime, v.NewsTime);
}

class SettingsTest : public ::testing::Test {
protected:
    TempEnv env;
    fs::path File() const { return env.DataHome() / "QV_Tavolan" / "config.xml"; }
    void Write(const std::string& xml) { WriteAll(File(), xml); }
};

} // namespace

TEST_F(SettingsTest, FirstStartWritesTheDefaultFileAndReadsIt) {
    AppSettings settings;
    ExpectValues(settings, {"1", "0", "1", "0", "", "", ""}); // before loading
    settings.Load();
    EXPECT_EQ(ReadAll(File()), kDefaultFile);
    ExpectValues(settings, {"0", "0", "1", "1", "", "", ""});
    EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsTest, FirstStartTakesAutoRunFromTheAutostartEntry) {
    ASSERT_EQ(SetAutoRun(1, "/opt/qv/QV_Tavolan"), 0);
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.AutoRun, "1");
}

TEST_F(SettingsTest, ReadsAnyElementNamesOrderAndExtraAttributes) {
    struct Case {
        const char* name;
        std::string xml;
        Values expected;
    } cases[] = {
        {"reordered",
         "<SysSet><Setting NewsTime=\"20130305\" UpdateType=\"2\" AutoRun=\"0\" IsColse=\"1\" IsShow=\"0\" "
         "NewsUrl=\"http://n/新闻\" AdTime=\"20130101\"/></SysSet>",
         {"0", "1", "0", "2", "http://n/新闻", "20130101", "20130305"}},
        {"other names and extras",
         "<Root><Other Extra=\"x\" IsColse=\"1\" autorun=\"0\"/></Root>",
         {"1", "1", "1", "0", "", "", ""}},
        {"missing NewsTime",
         "<SysSet><Setting AutoRun=\"1\" IsColse=\"0\" IsShow=\"1\" UpdateType=\"1\" NewsUrl=\"\" "
         "AdTime=\"\"/>"
         "</SysSet>",
         {"1", "0", "1", "1", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.xml);
        AppSettings settings;
        settings.Load();
        ExpectValues(settings, c.expected);
        EXPECT_FALSE(fs::exists(File().string() + ".bad"));
    }
}

TEST_F(SettingsTest, SaveKeepsExtraAttributesAndAppendsMissingOnesLast) {
    Write("<SysSet><Setting Extra=\"keep me\" AutoRun=\"1\" IsColse=\"0\" IsShow=\"1\" "
          "UpdateType=\"1\"/></SysSet>");
    AppSettings settings;
    settings.Load();
    settings.SaveNewsTime("20140101");
    settings.SaveOptions("0", "1", "0", "0");
    const std::string saved = ReadAll(File());
    EXPECT_NE(
        saved.find("<Setting Extra=\"keep me\" AutoRun=\"0\" IsColse=\"1\" IsShow=\"0\" UpdateType=\"0\" "
                   "NewsTime=\"20140101\"/>"),
        std::string::npos)
        << saved;
    AppSettings again;
    again.Load();
    ExpectValues(again, {"0", "1", "0", "0", "", "", "20140101"});
}

TEST_F(SettingsTest, UpdateTypeCountsByLeadingDigits) {
    struct Case {
        const char* value;
        bool on;
    } cases[] = {{"2", true}, {"1", true}, {"0", false}, {"x1", false}, {"", false}, {"10abc", true}};
    AppSettings settings;
    settings.Load();
    for (const Case& c : cases) {
        settings.SaveOptions("1", "0", "1", c.value);
        EXPECT_EQ(settings.AutoDownloadEnabled(), c.on) << c.value;
    }
}

// Each broken file is kept under the first free name: one set aside at an
// earlier start is never replaced, and the log line says where it is.
TEST_F(SettingsTest, BrokenFileIsKeptAsideAndReplacedByDefaults) {
    const std::string broken[] = {
        "<SysSet><Setting AutoRun=\"1\"",      "not xml at all", "<SysSet/>", "",
        "<SysSet><Setting NewsUrl=\"\xE6\xB8", // ends inside a character
    };
    auto aside = [this](int n) { return File().string() + ".bad" + (n ? "." + std::to_string(n) : ""); };
    for (int n = 0; n < static_cast<int>(std::size(broken)); ++n) {
        const std::string& text = broken[n];
        SCOPED_TRACE(text);
        Write(text);
        AppSettings settings;
        testing::internal::CaptureStderr();
        settings.Load();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(File().string() + " could not be read; kept as " + aside(n) +
                           " and replaced by the defaults"),
                  std::string::npos)
            << log;
        for (int earlier = 0; earlier <= n; ++earlier)
            EXPECT_EQ(ReadAll(aside(earlier)), broken[earlier]) << aside(earlier);
        EXPECT_FALSE(fs::exists(aside(n + 1)));
        EXPECT_EQ(ReadAll(File()), kDefaultFile);
        settings.SaveAdTime("20200202"); // changes persist again
        AppSettings again;
        again.Load();
        EXPECT_EQ(again.AdTime, "20200202");
    }
}

// When every name a broken file could be kept under is taken, nothing is
// replaced: the file stays, and the defaults hold for this run.
TEST_F(SettingsTest, BrokenFileWithNoFreeNameStaysAsItIs) {
    Write("not xml at all");
    for (int n = 0; n < 100; ++n)
        WriteAll(File().string() + ".bad" + (n ? "." + std::to_string(n) : ""), "kept " + std::to_string(n));
    AppSettings settings;
    testing::internal::CaptureStderr();
    settings.Load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(File().string() + " could not be read and could not be set aside in " +
                       File().parent_path().string() + " (config.xml.bad to config.xml.bad.99 are taken)"),
              std::string::npos)
        << log;
    ExpectValues(settings, {"1", "0", "1", "0", "", "", ""});
    EXPECT_EQ(ReadAll(File()), "not xml at all");
    EXPECT_EQ(ReadAll(File().string() + ".bad"), "kept 0");
    EXPECT_EQ(ReadAll(File().string() + ".bad.99"), "kept 99");

    // With no settings to save into, a save is refused and says so; once the
    // user has mended the file, a save goes into it.
    testing::internal::CaptureStderr();
    settings.SaveNewsUrl("http://n/1");
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find(File().string() + " not written: "), std::string::npos) << refused;
    EXPECT_EQ(ReadAll(File()), "not xml at all");
    EXPECT_EQ(settings.NewsUrl, "http://n/1");
    Write("<SysSet><Setting IsColse=\"1\"/></SysSet>");
    settings.SaveNewsUrl("http://n/2");
    EXPECT_EQ(ReadAll(File()), "<SysSet>\n    <Setting IsColse=\"1\" NewsUrl=\"http://n/2\"/>\n</SysSet>\n");
    EXPECT_EQ(settings.IsColse, "1");
}

// A config.xml the user keeps with their own files (a link) that cannot be
// read: the file at the end of the links is set aside beside itself, under the
// first free name, and the defaults are written through the link, which stays,
// so later saves still reach the user's file. A folder there is not moved: the
// link goes aside instead.
TEST_F(SettingsTest, ABrokenLinkedFileIsSetAsideWhereTheLinkLeads) {
    const fs::path dotfiles = env.root / "dotfiles";
    const struct Row {
        const char* what;
        fs::path link;       // what config.xml links to
        fs::path end;        // the file at the end of the links
        fs::path secondLink; // a link at link leading on, when there is one
    } rows[] = {
        {"a link into another folder", dotfiles / "config.xml", dotfiles / "config.xml", {}},
        {"a relative link to a relative link", "../../dotfiles/config.xml",
         dotfiles / "deeper" / "config.xml", "deeper/config.xml"},
    };
    const std::string broken[] = {"not xml at all", "<SysSet/>"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dotfiles);
        fs::remove_all(File().parent_path());
        fs::create_directories(row.end.parent_path());
        fs::create_directories(File().parent_path());
        fs::create_symlink(row.link, File());
        if (!row.secondLink.empty()) fs::create_symlink(row.secondLink, dotfiles / "config.xml");
        for (int n = 0; n < static_cast<int>(std::size(broken)); ++n) {
            SCOPED_TRACE(broken[n]);
            WriteAll(row.end, broken[n]);
            AppSettings settings;
            testing::internal::CaptureStderr();
            settings.Load();
            const std::string log = testing::internal::GetCapturedStderr();
            const fs::path aside = row.end.string() + ".bad" + (n ? "." + std::to_string(n) : "");
            ASSERT_EQ(fs::symlink_status(File()).type(), fs::file_type::symlink);
            EXPECT_EQ(fs::read_symlink(File()), row.link);
            EXPECT_TRUE(fs::equivalent(File(), row.end));
            // The log names the file set aside.
            const std::size_t named = log.find(File().string() + " could not be read; kept as ");
            ASSERT_NE(named, std::string::npos) << log;
            const std::size_t from = log.find("kept as ", named) + 8;
            EXPECT_TRUE(fs::equivalent(
                log.substr(from, log.find(" and replaced by the defaults", from) - from), aside))
                << log;
            for (int earlier = 0; earlier <= n; ++earlier)
                EXPECT_EQ(ReadAll(row.end.string() + ".bad" + (earlier ? "." + std::to_string(earlier) : "")),
                          broken[earlier]);
            EXPECT_EQ(ReadAll(row.end), kDefaultFile);
            EXPECT_FALSE(fs::exists(File().string() + ".bad"));
            settings.SaveAdTime("2020020" + std::to_string(n)); // reaches the user's file
            EXPECT_NE(ReadAll(row.end).find("AdTime=\"2020020" + std::to_string(n) + "\""),
                      std::string::npos);
        }
    }

    // A folder at the end of the link stays where it is.
    fs::remove_all(dotfiles);
    fs::remove(File());
    fs::create_directories(dotfiles / "folder");
    fs::create_symlink(dotfiles / "folder", File());
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(fs::symlink_status(dotfiles / "folder").type(), fs::file_type::directory);
    EXPECT_FALSE(fs::exists(dotfiles / "folder.bad"));
    EXPECT_EQ(fs::read_symlink(File().string() + ".bad"), dotfiles / "folder");
    EXPECT_EQ(ReadAll(File()), kDefaultFile);
}

// A link to what is no file (a FIFO, a device: a link to /dev/null throws the
// settings away) leaves both as they are: nothing is moved, replaced or put
// beside them, the defaults hold for the run, and the log says why.
TEST_F(SettingsTest, ALinkToWhatIsNoFileLeavesItAndTheLinkAsTheyAre) {
    const fs::path elsewhere = env.root / "elsewhere";
    const struct Row {
        const char* what;
        fs::file_type type;
        bool (*make)(const fs::path& at); // false where this system does not let it
    } rows[] = {
        {"a FIFO in another folder", fs::file_type::fifo, MakeFifo},
        {"a character device", fs::file_type::character, MakeNullDevice},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(elsewhere);
        fs::remove_all(File().parent_path());
        fs::create_directories(elsewhere);
        fs::create_directories(File().parent_path());
        const fs::path end = elsewhere / "sink";
        if (!row.make(end)) {
            std::printf("skipped: %s cannot be made here\n", row.what);
            continue;
        }
        fs::create_symlink(end, File());
        AppSettings settings;
        testing::internal::CaptureStderr();
        settings.Load();
        settings.SaveOptions("0", "1", "0", "0");
        settings.SaveNewsUrl("http://127.0.0.1/news");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::symlink_status(end).type(), row.type);
        EXPECT_EQ(fs::status(end).permissions(), fs::perms(0600));
        std::vector<std::string> beside;
        for (const fs::directory_entry& e : fs::directory_iterator(elsewhere))
            beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"sink"});
        ASSERT_EQ(fs::symlink_status(File()).type(), fs::file_type::symlink);
        EXPECT_EQ(fs::read_symlink(File()), end);
        EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1);
        EXPECT_NE(log.find(File().string() + " leads to " + end.string() + ", which is not a file"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(File().string() + " not written"), std::string::npos) << log;
        // The run goes on with the defaults and what was chosen in it.
        EXPECT_EQ(settings.IsColse, "1");
        EXPECT_EQ(settings.NewsUrl, "http://127.0.0.1/news");
    }
}

TEST_F(SettingsTest, LongAndSpecialValuesSurviveASave) {
    AppSettings settings;
    settings.Load();
    const std::string url = "http://example.test/" + std::string(2000, 'a') + "?q=\"<&>'新闻";
    settings.SaveNewsUrl(url);
    AppSettings again;
    again.Load();
    EXPECT_EQ(again.NewsUrl, url);
}

TEST_F(SettingsTest, SaversOnTwoThreadsBothLand) {
    AppSettings settings;
    settings.Load();
    std::thread a([&] {
        for (int i = 0; i < 50; ++i)
            settings.SaveAdTime("2020010" + std::to_string(i % 10));
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i)
            settings.SaveNewsTime("2021010" + std::to_string(i % 10));
    });
    a.join();
    b.join();
    AppSettings again;
    again.Load();
    EXPECT_EQ(again.AdTime, "20200109");
    EXPECT_EQ(again.NewsTime, "20210109");
    EXPECT_EQ(settings.Get(&AppSettings::AdTime), "20200109");
    // No temporary files are left behind.
    int files = 0;
    for (auto& e : fs::directory_iterator(File().parent_path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, UnwritableFolderKeepsValuesInMemory) {
    AppSettings settings;
    settings.Load();
    fs::remove_all(File().parent_path());
    WriteAll(File().parent_path(), "a file where the folder was");
    settings.SaveNewsUrl("http://n/");
    EXPECT_EQ(settings.NewsUrl, "http://n/");
}

namespace {

// Records caption, both lines and the kind of every box.
class FullBoxes : public MessageBoxPresenter {
public:
    int ShowMessageBox(HWND, const std::string& l1, const std::string& l2, const std::string& caption,
                       int kind) override {
        shown.push_back(caption + ":" + l1 + l2 + ":" + std::to_string(kind));
        return 1;
    }
    void ShowSystemMessage(const std::string& text, const std::string& caption) override {
        shown.push_back(caption + ":" + text);
    }
    std::vector<std::string> shown;
};

} // namespace

TEST_F(SettingsTest, ReadOnlyFolderIsReportedAndTheValuesLandWithTheNextSave) {
    FullBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    AppSettings settings;
    settings.Load();
    const std::string before = ReadAll(File());
    {
        ReadOnlyFolder readOnly(File().parent_path());
        settings.SaveAdTime("20200202");
        settings.SaveOptions("1", "1", "0", "0");
    }
    SetMessageBoxPresenter(nullptr);
    const std::string failed = "错误:配置文件保存失败.请检查磁盘空间和文件夹权限！:2";
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{failed, failed}));
    EXPECT_EQ(ReadAll(File()), before);
    ExpectValues(settings, {"1", "1", "0", "0", "", "20200202", ""}); // in force for this run
    settings.SaveNewsTime("20200203");
    AppSettings again;
    again.Load();
    ExpectValues(again, {"1", "1", "0", "0", "", "20200202", "20200203"});
}

TEST_F(SettingsTest, LoadRemovesTemporaryFilesOfKilledSavesOnly) {
    const fs::path folder = File().parent_path();
    const char* stale[] = {".config.xml.qvtmp-AbC123", ".config.xml.qvtmp-zzzzzz"};
    // Without the writer's mark a name is the user's, even of the same shape.
    const char* kept[] = {".config.xml.qvtmp-abc",      ".config.xml.qvtmp-abcdef.x",
                          ".UserGame.xml.qvtmp-AbC123", "config.xml.qvtmp-AbC123",
                          ".config.xml.qvtmp-held01",   ".config.xml.AbC123",
                          ".config.xml.before"};
    for (const char* name : stale)
        WriteAll(folder / name, "<SysSet><Setting");
    for (const char* name : kept)
        WriteAll(folder / name, "not ours to remove");
    LockedFile writerAtWork(folder / ".config.xml.qvtmp-held01");
    AppSettings settings;
    settings.Load();
    for (const char* name : stale)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const char* name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(ReadAll(File()), kDefaultFile);
}

// The key files read at start (the autostart entry, service.conf) count as
// unreadable when they are no regular file: a FIFO would block a plain open
// for ever. Each read runs in a child process, so one that blocks fails its row.
TEST_F(SettingsTest, KeyFilesThatAreNoRegularFileAreReadAsBrokenOnes) {
    WriteAll(env.root / "etc" / "QV_Tavolan" / "service.conf", "[Service]\nServiceHost=http://system/\n");
    const fs::path fifo = env.root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        fs::path file;
        std::function<std::string()> read;
    } files[] = {
        {"the autostart entry", AutoRunEntryPath(),
         [] {
             AppSettings settings;
             settings.Load();
             return "AutoRun=" + settings.AutoRun;
         }},
        {"service.conf", env.ConfigHome() / "QV_Tavolan" / "service.conf",
         [] { return "ServiceHost=" + LoadServiceSettings().serviceHost; }},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        auto readWith = [&](const std::function<void()>& put) {
            fs::remove(File());
            fs::remove(f.file);
            fs::create_directories(f.file.parent_path());
            put();
            return ResultInChild(f.read);
        };
        const auto broken = readWith([&] { WriteAll(f.file, "not a key file"); });
        ASSERT_TRUE(broken.has_value());
        for (bool link : {false, true}) {
            const auto got = readWith([&] {
                if (link) {
                    fs::create_symlink(fifo, f.file);
                } else {
                    ASSERT_EQ(::mkfifo(f.file.c_str(), 0600), 0);
                }
            });
            EXPECT_EQ(got.value_or("blocked"), *broken) << (link ? "a link to a FIFO" : "a FIFO");
        }
    }
}

// The user edits config.xml while the launcher runs: a save sets only its own
// values in the file as the user left it, and the other values take the
// file's. A file that cannot be read is first kept as a copy.
TEST_F(SettingsTest, ASaveKeepsWhatTheUserWroteIntoTheFileMeanwhile) {
    const std::string edited = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                               "<!-- closing quits -->\n"
                               "<SysSet>\n"
                               "    <Setting AutoRun=\"0\" IsColse=\"1\" IsShow=\"1\" UpdateType=\"1\" "
                               "NewsUrl=\"\" AdTime=\"\" NewsTime=\"\"/>\n"
                               "</SysSet>\n";
    // The user's edit with the new address.
    const std::string editedAndSaved =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
        "<!-- closing quits -->\n"
        "<SysSet>\n"
        "    <Setting AutoRun=\"0\" IsColse=\"1\" IsShow=\"1\" UpdateType=\"1\" NewsUrl=\"http://n/new\" "
        "AdTime=\"\" NewsTime=\"\"/>\n"
        "</SysSet>\n";
    const struct Row {
        const char* what;
        std::string text;
        bool newInode; // written as a new file renamed over the old one, as editors do
        std::string saved;
        std::string isColse; // in memory after the save
    } rows[] = {
        {"another IsColse and a comment, in place", edited, false, editedAndSaved, "1"},
        {"another IsColse and a comment, under a new inode", edited, true, editedAndSaved, "1"},
        {"a file that cannot be read", "<SysSet><Setting IsColse=\"1\"", true,
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
         "<SysSet>\n"
         "    <Setting AutoRun=\"0\" IsColse=\"0\" IsShow=\"1\" UpdateType=\"1\" NewsUrl=\"http://n/new\" "
         "AdTime=\"\" NewsTime=\"\"/>\n"
         "</SysSet>\n",
         "0"},
    };
    const fs::path copy = File().string() + ".bak";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(File());
        fs::remove(copy);
        AppSettings settings;
        settings.Load();
        ASSERT_EQ(ReadAll(File()), kDefaultFile);
        if (row.newInode) {
            WriteByRename(File(), row.text);
        } else {
            WriteAll(File(), row.text);
        }
        testing::internal::CaptureStderr();
        settings.SaveNewsUrl("http://n/new");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadAll(File()), row.saved);
        EXPECT_EQ(settings.IsColse, row.isColse);
        EXPECT_EQ(settings.NewsUrl, "http://n/new");
        if (row.isColse == "0") {
            EXPECT_EQ(ReadAll(copy), row.text);
            EXPECT_NE(log.find("kept as " + copy.string()), std::string::npos) << log;
        } else {
            EXPECT_FALSE(fs::exists(copy));
        }
        // The next save, of a file unchanged since, writes over it as before.
        settings.SaveAdTime("20200202");
        AppSettings again;
        again.Load();
        ExpectValues(again, {"0", row.isColse, "1", "1", "http://n/new", "20200202", ""});
    }
}

namespace {

// config.xml as the launcher writes it, with these two values.
std::string SettingsFile(const std::string& isColse, const std::string& newsUrl) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
           "<SysSet>\n"
           "    <Setting AutoRun=\"0\" IsColse=\"" +
           isColse + "\" IsShow=\"1\" UpdateType=\"1\" NewsUrl=\"" + newsUrl +
           "\" AdTime=\"\" NewsTime=\"\"/>\n"
           "</SysSet>\n";
}

} // namespace

// Another program saves config.xml just as the launcher's new file is on disk
// and about to replace it: the save starts again from the file as the other
// program left it, so the file holds both changes. A file that keeps changing
// is left as the other program wrote it, and the box tells.
TEST_F(SettingsTest, AnEditThatLandsWhileASaveIsWrittenIsKept) {
    const struct Row {
        const char* what;
        bool newInode;
        bool emptyAtTheRead; // an editor's save in place had only begun when the save read the file
        // The editor's save in place ends while the launcher waits to look
        // at the empty file again, and its next one has just begun: the file
        // is empty again, but not the same file. Its save after that ends
        // during the next round's wait.
        bool emptiedAgain;
        int edits; // the looks before a replace; the last found the file as its save had read it
    } rows[] = {
        {"saved by rename", true, false, false, 2},
        {"saved in place", false, false, false, 2},
        {"empty at the save's read, then written whole in place", false, true, false, 2},
        {"empty at the save's read, whole during the pause, then emptied again", false, true, true, 1},
    };
    FullBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(File());
        fs::remove(XmlFileCopyPath(File(), 0));
        AppSettings settings;
        settings.Load();
        if (row.emptyAtTheRead) Write("");
        int edits = 0;
        int pauses = 0;
        if (row.emptiedAgain)
            SetHalfSavedPauseHook([&](const fs::path&) {
                Write(SettingsFile("1", ""));
                if (++pauses == 1) Write("");
            });
        testing::internal::CaptureStderr();
        {
            EditBeforeReplace editor([&](const fs::path& target) {
                if (target.filename() != File().filename() || edits++ > 0 || row.emptiedAgain) return;
                if (row.newInode) {
                    WriteByRename(File(), SettingsFile("1", ""));
                } else {
                    Write(SettingsFile("1", ""));
                }
            });
            settings.SaveNewsUrl("http://n/new");
        }
        const std::string log = testing::internal::GetCapturedStderr();
        SetHalfSavedPauseHook(nullptr);
        EXPECT_EQ(edits, row.edits);
        EXPECT_EQ(ReadAll(File()), SettingsFile("1", "http://n/new"));
        EXPECT_EQ(settings.IsColse, "1");
        EXPECT_EQ(settings.NewsUrl, "http://n/new");
        // Nothing unreadable was replaced: no copy, and no line says so.
        EXPECT_FALSE(fs::exists(XmlFileCopyPath(File(), 0)));
        EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
    }
    int edits = 0;
    {
        fs::remove(File());
        AppSettings settings;
        settings.Load();
        testing::internal::CaptureStderr();
        {
            EditBeforeReplace editor([&](const fs::path&) {
                WriteByRename(File(), SettingsFile("1", "http://user/" + std::to_string(++edits)));
            });
            settings.SaveNewsUrl("http://n/new");
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(edits, kXmlSaveRounds);
        EXPECT_EQ(ReadAll(File()), SettingsFile("1", "http://user/" + std::to_string(edits)));
        EXPECT_NE(log.find(File().string() + " could not be written: another program changed it"),
                  std::string::npos)
            << log;
    }
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes.shown,
              std::vector<std::string>{"错误:配置文件保存失败.文件正被其他程序改写，请稍后再试！:2"});
}

// A value a save could not write goes with the next save only while the file
// holds in its place what it held when that save failed, however it failed:
// a value the user has written there by hand since stays, in the file and in
// memory, and an attribute the user removed stays removed.
TEST_F(SettingsTest, AValueAFailedSaveLeftGivesWayToOneWrittenByHand) {
    // How the save fails: what is done to the file or its folder for the
    // length of the save, and undone after it.
    const struct Failure {
        const char* what;
        std::function<std::function<void()>(const fs::path& file)> make;
    } failures[] = {
        {"a read-only folder",
         [](const fs::path& file) {
             auto folder = std::make_shared<ReadOnlyFolder>(file.parent_path());
             return [folder]() mutable { folder.reset(); };
         }},
        {"a link loop",
         [](const fs::path& file) {
             const fs::path aside = file.string() + ".aside";
             fs::rename(file, aside);
             fs::create_symlink(file.filename(), file);
             return [file, aside] {
                 fs::remove(file);
                 fs::rename(aside, file);
             };
         }},
        {"a file over the read limit",
         [](const fs::path& file) {
             const std::string bytes = ReadAll(file);
             fs::resize_file(file, kMaxXmlFileBytes + 1); // sparse: no disk taken
             return [file, bytes] { WriteAll(file, bytes); };
         }},
        {"a file the user may not read",
         [](const fs::path& file) {
             auto unreadable = std::make_shared<UnreadableFile>(file);
             return [unreadable]() mutable { unreadable.reset(); };
         }},
    };
    const std::string withoutNewsUrl = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                                       "<SysSet>\n"
                                       "    <Setting AutoRun=\"0\" IsColse=\"0\" IsShow=\"1\" UpdateType=\"1\" "
                                       "AdTime=\"\" NewsTime=\"\"/>\n"
                                       "</SysSet>\n";
    const struct Edit {
        const char* what;
        std::string edited;  // none: the file is left as it was
        std::string newsUrl; // after the next save, in the file and in memory
        std::string isColse;
    } edits[] = {
        {"no edit", "", "http://launcher/", "0"},
        {"another value edited", SettingsFile("1", ""), "http://launcher/", "1"},
        {"that value edited", SettingsFile("0", "http://user/"), "http://user/", "0"},
        {"that attribute removed", withoutNewsUrl, "", "0"},
    };
    FullBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    for (const Failure& failure : failures) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(failure.what) + ", " + edit.what);
            fs::remove(File());
            AppSettings settings;
            settings.Load();
            const std::size_t boxesBefore = boxes.shown.size();
            {
                const std::function<void()> undo = failure.make(File());
                settings.SaveNewsUrl("http://launcher/");
                undo();
            }
            EXPECT_EQ(boxes.shown.size(), boxesBefore + 1); // the save failed
            EXPECT_EQ(settings.NewsUrl, "http://launcher/");
            if (!edit.edited.empty()) WriteByRename(File(), edit.edited);
            settings.SaveAdTime("20200202");
            AppSettings again;
            again.Load();
            ExpectValues(again, {"0", edit.isColse, "1", "1", edit.newsUrl, "20200202", ""});
            ExpectValues(settings, {"0", edit.isColse, "1", "1", edit.newsUrl, "20200202", ""});
            EXPECT_EQ(ReadAll(File()).find("NewsUrl") != std::string::npos, edit.edited != withoutNewsUrl);
        }
    }
    SetMessageBoxPresenter(nullptr);
}

// A save that reads config.xml just as an editor has begun to save it in
// place (the file empty) reads it once more after a pause: a file whole by
// then is the user's edit, taken in without a copy. One still empty is kept
// as a copy, named in the log, before the launcher's own settings replace it.
TEST_F(SettingsTest, AFileFoundEmptyIsReadOnceMoreBeforeItCountsAsUnreadable) {
    const fs::path copy = XmlFileCopyPath(File(), 0);
    for (bool wholeByThen : {true, false}) {
        SCOPED_TRACE(wholeByThen ? "whole after the pause" : "still empty after the pause");
        fs::remove(File());
        fs::remove(copy);
        AppSettings settings;
        settings.Load();
        Write("");
        int pauses = 0;
        SetHalfSavedPauseHook([&](const fs::path&) {
            if (pauses++ == 0 && wholeByThen) Write(SettingsFile("1", ""));
        });
        testing::internal::CaptureStderr();
        settings.SaveNewsUrl("http://n/new");
        const std::string log = testing::internal::GetCapturedStderr();
        SetHalfSavedPauseHook(nullptr);
        EXPECT_EQ(pauses, 1);
        EXPECT_EQ(ReadAll(File()), SettingsFile(wholeByThen ? "1" : "0", "http://n/new"));
        EXPECT_EQ(fs::exists(copy), !wholeByThen);
        EXPECT_EQ(log.find("cannot be read") == std::string::npos, wholeByThen) << log;
    }
}
