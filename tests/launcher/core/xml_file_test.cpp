#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "launcher/core/app_settings.h"
#include "launcher/core/atomic_file.h"
#include "launcher/core/autorun.h"
#include "launcher/core/game_store.h"
#include "launcher/core/main_frame_core.h"
#include "launcher/core/message_box.h"
#include "launcher/core/self_update.h"
#include "launcher/core/xml_file.h"
#include "tests/launcher/core/test_support.h"

namespace {

// What may follow the root element of a file written by hand or by another
// program; the launcher reads only the root.
struct Tail {
    const char* what;
    const char* text;
};
const Tail kTails[] = {
    {"text then an end tag", "x</Root>"},
    {"text then an element", "x<Game name=\"z\" path=\"/z\"/>"},
    {"an element alone", "<Game name=\"z\" path=\"/z\"/>"},
    {"a comment", "<!-- kept by hand -->"},
    {"plain trailing white space", "\n \t\r\n\n"},
};

std::string WithTail(std::string xml, const Tail& tail) {
    std::string text = tail.text;
    // The stray end tag names the file's own root.
    if (auto at = text.find("Root"); at != std::string::npos)
        text.replace(at, 4, xml.substr(xml.rfind("</") + 2, xml.rfind('>') - xml.rfind("</") - 2));
    return xml + text;
}

// Also records each box's second line, which says why.
class BoxesWithCauses : public RecordingBoxes {
public:
    int ShowMessageBox(HWND owner, const std::string& line1, const std::string& line2,
                       const std::string& caption, int kind) override {
        causes.push_back(line2);
        return RecordingBoxes::ShowMessageBox(owner, line1, line2, caption, kind);
    }
    std::vector<std::string> causes;
};

class XmlFileTest : public ::testing::Test {
protected:
    TempEnv env;
    BoxesWithCauses boxes;
    void SetUp() override { SetMessageBoxPresenter(&boxes); }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }
    fs::path Folder() const { return env.DataHome() / "QV_Tavolan"; }

    static std::vector<std::string> Records(const GameStore& store) {
        std::vector<std::string> records;
        for (const GameInfo& g : store.Games())
            records.push_back(g.name + "=" + g.path);
        return records;
    }
};

} // namespace

TEST_F(XmlFileTest, UserGamesWithContentAfterTheRootSurviveSaves) {
    const fs::path file = Folder() / "UserGame.xml";
    for (const Tail& tail : kTails) {
        SCOPED_TRACE(tail.what);
        WriteAll(file, WithTail("<UserGame><Game name=\"a\" path=\"/x\"/><Game name=\"b\" path=\"/y\"/>"
                                "</UserGame>",
                                tail));
        GameStore first;
        first.Load();
        ASSERT_EQ(Records(first), (std::vector<std::string>{"a=/x", "b=/y"}));
        ASSERT_TRUE(first.AddUserGame({"c", "/w", "", 0, 0}));

        GameStore second;
        second.Load();
        EXPECT_EQ(Records(second), (std::vector<std::string>{"a=/x", "b=/y", "c=/w"})) << ReadAll(file);
        ASSERT_TRUE(second.RemoveUserGame("a"));

        GameStore third;
        third.Load();
        EXPECT_EQ(Records(third), (std::vector<std::string>{"b=/y", "c=/w"})) << ReadAll(file);
        EXPECT_TRUE(third.AddUserGame({"d", "/v", "", 0, 0}));
        // A comment after the root stays in the file.
        const bool comment = std::string(tail.text).find("<!--") != std::string::npos;
        EXPECT_EQ(ReadAll(file).find("<!-- kept by hand -->") != std::string::npos, comment) << ReadAll(file);
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
}

TEST_F(XmlFileTest, SettingsWithContentAfterTheRootSurviveSaves) {
    const fs::path file = Folder() / "config.xml";
    for (const Tail& tail : kTails) {
        SCOPED_TRACE(tail.what);
        fs::remove(file.string() + ".bad");
        WriteAll(file, WithTail("<SysSet><Setting AutoRun=\"0\" IsColse=\"1\" IsShow=\"0\" UpdateType=\"2\" "
                                "NewsUrl=\"http://n/1\" AdTime=\"20200101\" NewsTime=\"20200102\"/></SysSet>",
                                tail));
        AppSettings first;
        first.Load();
        EXPECT_EQ(first.IsColse, "1");
        first.SaveAdTime("20260101");

        AppSettings second;
        second.Load();
        EXPECT_FALSE(fs::exists(file.string() + ".bad")) << ReadAll(file);
        EXPECT_EQ(second.AutoRun, "0");
        EXPECT_EQ(second.IsColse, "1");
        EXPECT_EQ(second.IsShow, "0");
        EXPECT_EQ(second.UpdateType, "2");
        EXPECT_EQ(second.NewsUrl, "http://n/1");
        EXPECT_EQ(second.AdTime, "20260101");
        EXPECT_EQ(second.NewsTime, "20200102");
        second.SaveNewsTime("20260102");

        AppSettings third;
        third.Load();
        EXPECT_FALSE(fs::exists(file.string() + ".bad")) << ReadAll(file);
        EXPECT_EQ(third.AdTime, "20260101");
        EXPECT_EQ(third.NewsTime, "20260102");
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
}

TEST_F(XmlFileTest, BytesThatWouldNotReadBackAreNeverWritten) {
    const fs::path file = Folder() / "UserGame.xml";
    const std::string old = "<UserGame><Game name=\"a\" path=\"/x\"/></UserGame>";
    WriteAll(file, old);
    // Text after the root prints last, where the reader refuses it.
    auto document = NewXmlDocument();
    document->InsertEndChild(document->NewElement("UserGame"));
    document->InsertEndChild(document->NewText("x"));
    EXPECT_FALSE(SaveXmlFile(*document, file));
    EXPECT_EQ(ReadAll(file), old);
    // Without it the same document is written.
    document->DeleteNode(document->LastChild());
    EXPECT_TRUE(SaveXmlFile(*document, file));
    std::string error;
    EXPECT_NE(LoadXmlFile(file, &error), nullptr) << error;
}

TEST_F(XmlFileTest, LineEndsAndTabsInValuesSurviveASave) {
    const fs::path file = Folder() / "config.xml";
    WriteAll(file, "<SysSet><Setting NewsUrl=\"a&#13;b&#13;&#10;c&#10;d&#9;e\tf\"/></SysSet>");
    AppSettings first;
    first.Load();
    ASSERT_EQ(first.NewsUrl, "a\rb\r\nc\nd\te\tf");
    first.SaveAdTime("20260101");
    first.SaveNewsTime("20260102");
    AppSettings second;
    second.Load();
    EXPECT_EQ(second.NewsUrl, first.NewsUrl);
    EXPECT_EQ(second.NewsTime, "20260102");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
}

namespace {

// A launcher file as written by hand or by another program: what comes before
// and after the launcher's own document, and whether a load leaves any of it
// out.
struct Wrapping {
    const char* what;
    std::string before;
    std::string after;
    bool leftOut;
};
const Wrapping kWrappings[] = {
    {"a clean file", "", "", false},
    {"a comment after the root", "", "<!-- kept by hand -->", false},
    {"trailing white space", "", "\n \t\r\n", false},
    {"a comment before the root", "<!-- note -->\n", "", false},
    {"an element before the root", "<Other/>", "", true},
    {"an element after the root", "", "<Game name=\"z\" path=\"/z\"/>", true},
    {"a second root", "", "<Root><Game name=\"z\" path=\"/z\"/></Root>", true},
    {"text then a stray end tag", "", "x</Root>", true},
    {"a stray end tag, then a comment", "", "</Root><!-- after the end tag -->", true},
    {"a NUL byte, then an element", "", std::string("\0<Game name=\"z\"/>", 17), true},
};

// The file's own text with the wrapping around its root; "Root" in the
// wrapping names that root.
std::string Wrapped(const std::string& xml, const Wrapping& w) {
    const std::string root = xml.substr(1, xml.find_first_of(" >/") - 1);
    auto named = [&](std::string text) {
        for (std::size_t at; (at = text.find("Root")) != std::string::npos;)
            text.replace(at, 4, root);
        return text;
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n" + named(w.before) + xml +
           named(w.after);
}

// What a load read, and whether the change saved after it reached the file
// (no box told otherwise).
struct Loaded {
    std::string read;
    bool saved;
};

struct LauncherFile {
    const char* name;
    std::string xml;
    std::string read; // what a load of xml reads
    // Loads the file from the data folder and saves a change to it, the n-th.
    std::function<Loaded(int n)> loadAndSave;
    // Whether a load of the file sees the n-th change.
    std::function<bool(int n)> seesChange;
};

std::vector<LauncherFile> LauncherFiles(const RecordingBoxes& boxes) {
    return {
        {"UserGame.xml", "<UserGame><Game name=\"a\" path=\"/x\"/></UserGame>", "a=/x",
         [&boxes](int n) {
             GameStore store;
             store.Load();
             std::string read;
             for (const GameInfo& g : store.Games())
                 read += (read.empty() ? "" : " ") + g.name + "=" + g.path;
             const std::size_t told = boxes.shown.size();
             const bool added = store.AddUserGame({"g" + std::to_string(n), "/g", "", 0, 0});
             return Loaded{read, added && boxes.shown.size() == told};
         },
         [](int n) {
             GameStore store;
             store.Load();
             return store.FindByName("g" + std::to_string(n)).has_value();
         }},
        {"config.xml", "<SysSet><Setting AutoRun=\"0\" IsColse=\"1\" NewsTime=\"20200102\"/></SysSet>",
         "IsColse=1",
         [&boxes](int n) {
             AppSettings settings;
             settings.Load();
             const std::size_t told = boxes.shown.size();
             settings.SaveAdTime("2026010" + std::to_string(n));
             return Loaded{"IsColse=" + settings.IsColse, boxes.shown.size() == told};
         },
         [](int n) {
             AppSettings settings;
             settings.Load();
             return settings.AdTime == "2026010" + std::to_string(n);
         }},
    };
}

} // namespace

TEST_F(XmlFileTest, WhatALoadLeavesOutIsKeptInACopyThatLaterSavesKeep) {
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        const fs::path file = Folder() / f.name;
        const fs::path copy = file.string() + ".bak";
        for (const Wrapping& w : kWrappings) {
            SCOPED_TRACE(std::string(f.name) + ", " + w.what);
            for (const char* old : {".bak", ".bak.1", ".bad"})
                fs::remove(file.string() + old);
            const std::string original = Wrapped(f.xml, w);
            WriteAll(file, original);
            testing::internal::CaptureStderr();
            EXPECT_TRUE(f.loadAndSave(1).saved);
            const std::string log = testing::internal::GetCapturedStderr();
            ASSERT_NE(ReadAll(file), original);
            EXPECT_EQ(fs::exists(copy), w.leftOut);
            if (!w.leftOut) continue;
            EXPECT_EQ(ReadAll(copy), original);
            // The log says where the copy is.
            EXPECT_NE(log.find("kept as " + copy.string()), std::string::npos) << log;
            // The saved file loses nothing more, and makes no other copy.
            EXPECT_TRUE(f.loadAndSave(2).saved);
            EXPECT_TRUE(f.loadAndSave(3).saved);
            EXPECT_EQ(ReadAll(copy), original);
            EXPECT_FALSE(fs::exists(file.string() + ".bak.1"));
            // The same file again is kept once; another one goes beside the
            // first copy, which stays.
            WriteAll(file, original);
            EXPECT_TRUE(f.loadAndSave(4).saved);
            EXPECT_FALSE(fs::exists(file.string() + ".bak.1"));
            const std::string later = original + "<Later/>";
            WriteAll(file, later);
            EXPECT_TRUE(f.loadAndSave(5).saved);
            EXPECT_EQ(ReadAll(copy), original);
            EXPECT_EQ(ReadAll(file.string() + ".bak.1"), later);
        }
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
}

TEST_F(XmlFileTest, AFileReadInPartThatCanGetNoCopyIsReadButNeverReplaced) {
    const Wrapping elementAfter{"an element after the root", "", "<Game name=\"z\" path=\"/z\"/>", true};
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        SCOPED_TRACE(f.name);
        const fs::path file = Folder() / f.name;
        const std::string text = Wrapped(f.xml, elementAfter);
        WriteAll(file, text);
        // Every copy's name is taken by another file.
        for (int n = 0; n < kXmlFileCopies; ++n)
            WriteAll(XmlFileCopyPath(file, n), "another file " + std::to_string(n));
        const std::size_t told = boxes.shown.size();
        testing::internal::CaptureStderr();
        const Loaded loaded = f.loadAndSave(1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded.read, f.read);
        EXPECT_FALSE(loaded.saved);
        // The refused save was told; the log names the file, the copies'
        // folder and which of them to remove.
        EXPECT_EQ(boxes.shown.size(), told + 1);
        EXPECT_NE(log.find(file.string() + " could not be written"), std::string::npos) << log;
        EXPECT_NE(log.find("no copy of it is kept in " + Folder().string()), std::string::npos) << log;
        EXPECT_NE(log.find("(" + XmlFileCopyPath(file, 0).filename().string() + " to " +
                           XmlFileCopyPath(file, kXmlFileCopies - 1).filename().string() +
                           ") are taken: remove the copies no longer needed"),
                  std::string::npos)
            << log;
        EXPECT_EQ(ReadAll(file), text);
        EXPECT_FALSE(fs::exists(file.string() + ".bad"));
        EXPECT_EQ(ReadAll(XmlFileCopyPath(file, 0)), "another file 0");
    }
}

namespace {

// A file removed, and the copies and set-aside files of earlier rows with it.
void RemoveWithCopies(const fs::path& file) {
    for (const char* suffix : {"", ".bak", ".bak.1", ".bad"})
        fs::remove(file.string() + suffix);
}

// The names in `folder` now (none when it does not exist).
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

} // namespace

// A file the user keeps with their own files (a link into another folder)
// stays a link: a save writes the file the links lead to, the temporary file
// beside it, and keeps that file's mode; the copies of a file read in part
// stay beside the link. Links that lead to no file are never replaced, and the
// log says why.
TEST_F(XmlFileTest, ALinkedFileStaysALinkAndASaveWritesTheFileItLeadsTo) {
    const fs::path dotfiles = env.root / "dotfiles";
    const Wrapping elementAfter{"an element after the root", "", "<Game name=\"z\" path=\"/z\"/>", true};
    using Failure = std::function<std::string(const fs::path& file, const fs::path& target)>;
    // A link to what make puts in another folder; an empty path where it
    // cannot be made.
    auto LinkToWhatIsMade = [&dotfiles](bool (*make)(const fs::path&)) {
        return [&dotfiles, make](const fs::path& file, const std::optional<std::string>&) {
            fs::create_directories(dotfiles);
            if (!make(dotfiles / "sink")) return fs::path();
            fs::create_symlink(dotfiles / "sink", file);
            return dotfiles / "sink";
        };
    };
    // What a load says of a link to what is no regular file.
    const Failure NotAFile = [](const fs::path& file, const fs::path& target) {
        return file.filename() == "config.xml"
                   ? file.string() + " leads to " + target.string() + ", which is not a file"
                   : file.string() + " could not be read: not a regular file";
    };
    const struct Row {
        const char* what;
        // Puts the text where the links lead (none: nothing is there) and
        // makes the file a link; gives the path at their end.
        std::function<fs::path(const fs::path& file, const std::optional<std::string>& text)> put;
        std::optional<std::string> text;
        Failure failure; // the log line of a save that cannot land, else none
    } rows[] = {
        {"a link into another folder",
         [&](const fs::path& file, const auto& text) {
             WriteAll(dotfiles / file.filename(), *text);
             fs::create_symlink(dotfiles / file.filename(), file);
             return dotfiles / file.filename();
         },
         "",
         {}},
        {"a link to a file that others may read",
         [&](const fs::path& file, const auto& text) {
             WriteAll(dotfiles / file.filename(), *text);
             fs::permissions(dotfiles / file.filename(), fs::perms(0644));
             fs::create_symlink(dotfiles / file.filename(), file);
             return dotfiles / file.filename();
         },
         "",
         {}},
        {"a relative link",
         [&](const fs::path& file, const auto& text) {
             WriteAll(dotfiles / "deeper" / file.filename(), *text);
             fs::create_symlink(fs::path("../../dotfiles/deeper") / file.filename(), file);
             return dotfiles / "deeper" / file.filename();
         },
         "",
         {}},
        {"a link to a relative link",
         [&](const fs::path& file, const auto& text) {
             WriteAll(dotfiles / "deeper" / file.filename(), *text);
             fs::create_symlink(fs::path("deeper") / file.filename(), dotfiles / file.filename());
             fs::create_symlink(dotfiles / file.filename(), file);
             return dotfiles / "deeper" / file.filename();
         },
         "",
         {}},
        {"a link to a file read in part",
         [&](const fs::path& file, const auto& text) {
             WriteAll(dotfiles / file.filename(), *text);
             fs::create_symlink(dotfiles / file.filename(), file);
             return dotfiles / file.filename();
         },
         elementAfter.after,
         {}},
        {"a link to a file not there yet (the first load writes it)",
         [&](const fs::path& file, const auto&) {
             fs::create_directories(dotfiles);
             fs::create_symlink(dotfiles / file.filename(), file);
             return dotfiles / file.filename();
         },
         std::nullopt,
         {}},
        {"links that go round",
         [&](const fs::path& file, const auto&) {
             fs::create_directories(dotfiles);
             fs::create_symlink(file, dotfiles / file.filename());
             fs::create_symlink(dotfiles / file.filename(), file);
             return file;
         },
         std::nullopt,
         [](const fs::path& file, const fs::path&) {
             return file.string() + " not written: it is a symbolic link that leads to no file: Too many "
                                    "levels of symbolic links";
         }},
        // What is no regular file stays as it is, and the link too: neither
        // is moved, replaced or written over, and nothing is put beside it.
        {"a link to a FIFO in another folder", LinkToWhatIsMade(MakeFifo), std::nullopt, NotAFile},
        {"a link to a character device", LinkToWhatIsMade(MakeNullDevice), std::nullopt, NotAFile},
        {"a link into a folder that is not there",
         [&](const fs::path& file, const auto&) {
             fs::create_directories(dotfiles);
             fs::create_symlink(dotfiles / "gone" / file.filename(), file);
             return dotfiles / "gone" / file.filename();
         },
         std::nullopt,
         [](const fs::path& file, const fs::path& target) {
             return file.string() + " leads to " + target.string() + ", which could not be written";
         }},
    };
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        const fs::path file = Folder() / f.name;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(f.name) + ", " + row.what);
            fs::remove_all(dotfiles);
            RemoveWithCopies(file);
            fs::create_directories(Folder());
            const bool readInPart = row.text && !row.text->empty();
            const std::optional<std::string> text =
                row.text ? std::optional(Wrapped(f.xml, {"", "", *row.text, readInPart})) : std::nullopt;
            const fs::path target = row.put(file, text);
            if (target.empty()) {
                std::printf("skipped: %s cannot be made here\n", row.what);
                continue;
            }
            const fs::path link = fs::read_symlink(file);
            const fs::file_type targetType = fs::symlink_status(target).type();
            // A save keeps the mode of the file it replaces; a new file is the
            // user's alone.
            std::error_code ec;
            const fs::perms mode =
                fs::exists(target, ec) ? fs::status(target).permissions() : fs::perms(0600);
            const std::set<std::string> folder = Names(Folder()), others = Names(dotfiles);
            testing::internal::CaptureStderr();
            const Loaded loaded = f.loadAndSave(1);
            const std::string log = testing::internal::GetCapturedStderr();
            // The link is left as it was; nothing takes its place and no
            // temporary file is left.
            ASSERT_EQ(fs::symlink_status(file).type(), fs::file_type::symlink);
            EXPECT_EQ(fs::read_symlink(file), link);
            std::set<std::string> kept = folder;
            if (readInPart) kept.insert(XmlFileCopyPath(file, 0).filename().string());
            EXPECT_EQ(Names(Folder()), kept);
            if (row.failure) {
                EXPECT_EQ(Names(dotfiles), others);
                EXPECT_EQ(fs::symlink_status(target).type(), targetType);
                EXPECT_NE(log.find(row.failure(file, target)), std::string::npos) << log;
                EXPECT_FALSE(f.seesChange(1));
                continue;
            }
            if (text) {
                EXPECT_EQ(loaded.read, f.read);
            }
            EXPECT_TRUE(loaded.saved) << log;
            // The file the links lead to holds the new document.
            std::set<std::string> written = others;
            if (target.parent_path() == dotfiles) written.insert(target.filename().string());
            EXPECT_EQ(Names(dotfiles), written);
            EXPECT_TRUE(f.seesChange(1)) << ReadAll(target);
            EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::regular);
            EXPECT_EQ(fs::status(target).permissions(), mode);
            if (readInPart) {
                EXPECT_EQ(ReadAll(XmlFileCopyPath(file, 0)), *text);
            }
        }
        fs::remove(file);
    }
}

// A save lets no one read or write the file who could not before, and takes
// no right away: the file it writes has the mode of the one it replaces, its
// access ACL (whose mask the mode's group bits show) where it has one, and its
// group, to which those bits apply. A group the user may not give (one the
// user is not in) gets nothing.
TEST_F(XmlFileTest, ASaveKeepsWhoMayReadAndWriteTheFile) {
    // Another user may read and write; the owning group may not, whatever
    // the mode's group bits (the mask) say.
    const std::string acl = AccessAclBytes({{kUserObj, 6, kNoId},
                                            {kUser, 6, 12345},
                                            {kGroupObj, 0, kNoId},
                                            {kMask, 6, kNoId},
                                            {kOther, 0, kNoId}});
    // The same, and the owning group may read.
    const std::string groupReads = AccessAclBytes({{kUserObj, 6, kNoId},
                                                   {kUser, 6, 12345},
                                                   {kGroupObj, 4, kNoId},
                                                   {kMask, 6, kNoId},
                                                   {kOther, 0, kNoId}});
    // What a folder given to another user afterwards hands its new files:
    // that user and the owning group may read.
    const std::string folderDefault = AccessAclBytes({{kUserObj, 6, kNoId},
                                                      {kUser, 4, 12345},
                                                      {kGroupObj, 4, kNoId},
                                                      {kMask, 4, kNoId},
                                                      {kOther, 0, kNoId}});
    const fs::path dotfiles = env.root / "dotfiles";
    enum class Group { kOwn, kSecond, kForeign };
    const struct Row {
        const char* what;
        fs::perms mode;
        const std::string* acl;
        bool linked;
        bool folderDefaultAcl = false;
        Group group = Group::kOwn;
        // What the file is left with: its mode and ACL, unless said here.
        std::optional<fs::perms> modeAfter = std::nullopt;
        const std::string* aclAfter = nullptr;
    } rows[] = {
        {"the user's alone", fs::perms(0600), nullptr, false},
        {"its group may read", fs::perms(0640), nullptr, false},
        {"others may read", fs::perms(0644), nullptr, false},
        {"an ACL for another user, none for the group", fs::perms(0600), &acl, false},
        {"a link to a file with that ACL", fs::perms(0600), &acl, true},
        {"0640, no ACL, a default ACL on the folder", fs::perms(0640), nullptr, false, true},
        {"an ACL, another default ACL on the folder", fs::perms(0600), &acl, false, true},
        {"0640 in another group of the user's", fs::perms(0640), nullptr, false, false, Group::kSecond},
        {"0664 in another group of the user's, linked", fs::perms(0664), nullptr, true, false,
         Group::kSecond},
        {"an ACL in another group of the user's", fs::perms(0600), &groupReads, false, false, Group::kSecond},
        {"0640 in a group the user is not in", fs::perms(0640), nullptr, false, false, Group::kForeign,
         fs::perms(0600)},
        {"0664 in a group the user is not in", fs::perms(0664), nullptr, false, false, Group::kForeign,
         fs::perms(0604)},
        {"an ACL in a group the user is not in", fs::perms(0600), &groupReads, false, false, Group::kForeign,
         std::nullopt, &acl},
    };
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        const fs::path file = Folder() / f.name;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(f.name) + ", " + row.what);
            fs::remove_all(dotfiles);
            RemoveWithCopies(file);
            fs::create_directories(Folder());
            const fs::path target = row.linked ? dotfiles / f.name : file;
            WriteAll(target, Wrapped(f.xml, {}));
            if (row.linked) fs::create_symlink(target, file);
            std::optional<GroupsOfAUser> user;
            gid_t group = 0;
            if (row.group != Group::kOwn) {
                user.emplace();
                if (row.group == Group::kSecond && !user->second) {
                    std::printf("skipped: %s: the user has no other group\n", row.what);
                    continue;
                }
                group = row.group == Group::kSecond ? *user->second : user->foreign;
                if (!user->GiveGroup(target, group)) {
                    std::printf("skipped: %s: a file cannot be put in that group here\n", row.what);
                    continue;
                }
            }
            fs::permissions(target, row.mode);
            if ((row.acl && ::setxattr(target.c_str(), "system.posix_acl_access", row.acl->data(),
                                       row.acl->size(), 0) != 0) ||
                (row.folderDefaultAcl && ::setxattr(target.parent_path().c_str(), "system.posix_acl_default",
                                                    folderDefault.data(), folderDefault.size(), 0) != 0)) {
                std::printf("skipped: %s: this file system keeps no ACL\n", row.what);
                continue;
            }
            const fs::perms before = fs::status(target).permissions();
            ASSERT_TRUE(f.loadAndSave(1).saved);
            user.reset();
            ASSERT_TRUE(f.seesChange(1));
            EXPECT_EQ(fs::status(target).permissions(), row.modeAfter.value_or(before));
            EXPECT_EQ(AclOf(target), row.aclAfter ? *row.aclAfter : row.acl ? *row.acl : std::string());
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            if (row.group == Group::kSecond) {
                EXPECT_EQ(st.st_gid, group);
            } else if (row.group == Group::kForeign) {
                EXPECT_NE(st.st_gid, group);
            }
            ::removexattr(target.parent_path().c_str(), "system.posix_acl_default");
        }
        fs::remove_all(dotfiles);
        RemoveWithCopies(file);
    }
}

// A file that cannot take the ACL it is to have (the kernel refuses it) is
// the user's alone rather than open to whom its mode would let in.
TEST_F(XmlFileTest, AFileThatCannotTakeItsAclIsTheUsersAlone) {
    fs::create_directories(Folder());
    const fs::path file = Folder() / "UserGame.xml";
    const std::string refused = AccessAclBytes({{kUserObj, 6, kNoId}}); // no group or other entry
    FileAccess access;
    access.mode = 0644;
    access.acl = refused;
    ASSERT_TRUE(WriteFileAtomically(file, "<UserGame/>", access));
    EXPECT_EQ(ReadAll(file), "<UserGame/>");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    EXPECT_EQ(AclOf(file), std::string());
}

// Only a regular file is ever replaced: a FIFO or a device, named so or at
// the end of a link, stays as it is, and nothing is put beside it.
TEST_F(XmlFileTest, ASaveWritesOverNothingThatIsNoRegularFile) {
    const fs::path elsewhere = env.root / "elsewhere";
    const struct Row {
        const char* what;
        bool linked;
        fs::file_type type;
        bool (*make)(const fs::path& at);
    } rows[] = {
        {"a FIFO", false, fs::file_type::fifo, MakeFifo},
        {"a link to a FIFO", true, fs::file_type::fifo, MakeFifo},
        {"a link to a character device", true, fs::file_type::character, MakeNullDevice},
    };
    auto document = NewXmlDocument();
    document->InsertEndChild(document->NewElement("UserGame"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(elsewhere);
        fs::remove_all(Folder());
        fs::create_directories(elsewhere);
        fs::create_directories(Folder());
        const fs::path file = Folder() / "UserGame.xml";
        const fs::path end = row.linked ? elsewhere / "sink" : file;
        if (!row.make(end)) {
            std::printf("skipped: %s cannot be made here\n", row.what);
            continue;
        }
        if (row.linked) fs::create_symlink(end, file);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveXmlFile(*document, file));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(file.string() + " not written: " +
                           (row.linked ? "it leads to " + end.string() + ", which" : std::string("it")) +
                           " is not a regular file"),
                  std::string::npos)
            << log;
        EXPECT_EQ(fs::symlink_status(end).type(), row.type);
        EXPECT_EQ(fs::symlink_status(file).type(), row.linked ? fs::file_type::symlink : row.type);
        EXPECT_EQ(Names(Folder()), std::set<std::string>{"UserGame.xml"});
        EXPECT_EQ(Names(elsewhere), row.linked ? std::set<std::string>{"sink"} : std::set<std::string>{});
    }
}

// A save writes UTF-8, and its XML declaration says so whatever encoding the
// file read declared; the rest of the declaration and other processing
// instructions stay as they were.
TEST_F(XmlFileTest, ASaveDeclaresTheEncodingItWrites) {
    const struct Row {
        std::string read, written;
    } rows[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
        {"<?xml version='1.0' encoding = 'gbk' standalone='yes'?>",
         "<?xml version='1.0' encoding = 'utf-8' standalone='yes'?>"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\"?>"},
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><?xml-stylesheet encoding=\"GB2312\" href=\"a.xsl\"?>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?xml-stylesheet encoding=\"GB2312\" href=\"a.xsl\"?>"},
    };
    const fs::path file = Folder() / "UserGame.xml";
    fs::create_directories(Folder());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.read);
        WriteAll(file, row.read + "\n<UserGame><Game name=\"a\" path=\"/a\"/></UserGame>\n");
        std::string error;
        auto document = LoadXmlFile(file, &error);
        ASSERT_TRUE(document) << error;
        ASSERT_TRUE(SaveXmlFile(*document, file));
        const std::string saved = ReadAll(file);
        EXPECT_EQ(saved.substr(0, row.written.size() + 1), row.written + "\n") << saved;
    }
}

// A file read at the limit (written compact by hand or by another program)
// comes out bigger from a save, which indents: a save the next start could not
// read is refused, and the old file stays.
TEST_F(XmlFileTest, ASaveThatWouldPassTheReadLimitLeavesTheFileAsItIs) {
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        SCOPED_TRACE(f.name);
        const fs::path file = Folder() / f.name;
        RemoveWithCopies(file);
        // A comment right inside the root fills the file to the limit.
        const std::size_t inside = f.xml.find('>') + 1;
        const std::size_t fill = kMaxXmlFileBytes - f.xml.size() - std::string_view("<!---->").size();
        const std::string text =
            f.xml.substr(0, inside) + "<!--" + std::string(fill, 'x') + "-->" + f.xml.substr(inside);
        ASSERT_EQ(text.size(), kMaxXmlFileBytes);
        WriteAll(file, text);
        boxes.causes.clear();
        testing::internal::CaptureStderr();
        const Loaded loaded = f.loadAndSave(1);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(loaded.read, f.read);
        if (loaded.saved) {
            EXPECT_TRUE(f.seesChange(1));
            continue;
        }
        EXPECT_TRUE(ReadAll(file) == text) << "the file was changed";
        // Told as any failed save is, with the reason.
        EXPECT_NE(log.find(file.string() + " not written: its "), std::string::npos) << log;
        EXPECT_NE(log.find(" bytes would pass the limit of " + std::to_string(kMaxXmlFileBytes) +
                           " bytes (16 MiB) that the launcher reads"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(file.string() + " could not be written"), std::string::npos) << log;
        // The box names the limit, not the disk or the folder's rights.
        EXPECT_EQ(boxes.causes, std::vector<std::string>{"文件将超过16 MiB的读取上限！"});
    }
}

// A load that is killed while it keeps a copy, here by the file-size limit
// (a full disk cuts a write short the same way), leaves no copy cut short
// and takes no copy's name: the next load keeps the whole file as the first
// copy, and removes what the killed one left.
TEST_F(XmlFileTest, ALoadKilledWhileKeepingACopyLeavesNoCopyCutShort) {
    constexpr rlim_t kLimit = 4096;
    const Wrapping bigAndReadInPart{"a long comment, and an element after the root",
                                    "<!--" + std::string(2 * kLimit, 'x') + "-->\n",
                                    "<Game name=\"z\" path=\"/z\"/>", true};
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        SCOPED_TRACE(f.name);
        const fs::path file = Folder() / f.name;
        const std::string original = Wrapped(f.xml, bigAndReadInPart);
        RemoveWithCopies(file);
        WriteAll(file, original);
        const auto cut = ResultInChild([&f] {
            const rlimit fileSize{kLimit, kLimit}, noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            f.loadAndSave(1);
            return std::string();
        });
        ASSERT_FALSE(cut.has_value()) << "the limit did not stop the load";
        for (int n = 0; n < 2; ++n) {
            const fs::path copy = XmlFileCopyPath(file, n);
            if (fs::exists(copy)) {
                EXPECT_EQ(fs::file_size(copy), original.size()) << copy << " is cut short";
            }
        }
        EXPECT_TRUE(f.loadAndSave(2).saved);
        EXPECT_TRUE(ReadAll(XmlFileCopyPath(file, 0)) == original);
        EXPECT_FALSE(fs::exists(XmlFileCopyPath(file, 1)));
        for (const fs::directory_entry& e : fs::directory_iterator(Folder()))
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    }
}

namespace {

// Whether the test runs under a sanitizer, which reserves far more address
// space than any limit below would allow.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Lets the calling process map at most `growth` bytes more than it has now
// (but under a sanitizer), and dump no core.
void LimitMemoryGrowth(std::uint64_t growth) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (kSanitized) return;
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + growth;
    const rlimit addressSpace{limit, limit};
    ::setrlimit(RLIMIT_AS, &addressSpace);
}

// A sparse file of `size` bytes that starts with `start`: it costs no disk.
void WriteSparse(const fs::path& file, const std::string& start, std::uint64_t size) {
    WriteAll(file, start);
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);
}

} // namespace

// What is no regular file, or is far bigger than any file the launcher
// writes, is read as a file that cannot be read, at the file or at the first
// copy of a file read in part: a FIFO blocks a plain open until a writer comes,
// and a huge file (a 64 GiB sparse one, or a document followed by a hole to
// 2 GiB) would fill the memory, so only its size is looked at and a line says
// it is too big. Each load runs in a child that may map only 512 MiB more than
// the test, so a load that blocks or takes the file in whole fails its row.
TEST_F(XmlFileTest, WhatIsNoRegularFileOrTooBigIsReadAsAFileThatCannotBeRead) {
    constexpr std::uint64_t kGiB = 1ull << 30;
    const fs::path fifo = env.root / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Wrapping elementAfter{"an element after the root", "", "<Game name=\"z\" path=\"/z\"/>", true};
    const struct Row {
        const char* what;
        std::function<void(const fs::path& at, const LauncherFile& f)> put;
        fs::file_type type; // what is put, and stays under its name or set aside
        std::uint64_t size; // of a regular file put
    } rows[] = {
        {"a FIFO", [](const fs::path& at, const LauncherFile&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         fs::file_type::fifo, 0},
        // Each row links to a FIFO of its own.
        {"a link to a FIFO",
         [&](const fs::path& at, const LauncherFile&) {
             fs::remove(fifo);
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             fs::create_symlink(fifo, at);
         },
         fs::file_type::symlink, 0},
        {"a 64 GiB sparse file",
         [&](const fs::path& at, const LauncherFile&) { WriteSparse(at, "", 64 * kGiB); },
         fs::file_type::regular, 64 * kGiB},
        {"a document followed by a hole to 2 GiB",
         [&](const fs::path& at, const LauncherFile& f) { WriteSparse(at, Wrapped(f.xml, {}), 2 * kGiB); },
         fs::file_type::regular, 2 * kGiB},
    };
    for (const LauncherFile& f : LauncherFiles(boxes)) {
        const fs::path file = Folder() / f.name;
        const std::string text = Wrapped(f.xml, elementAfter);
        for (const Row& row : rows) {
            for (const bool atTheCopy : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + ", " + row.what + (atTheCopy ? " at the first copy" : ""));
                const fs::path at = atTheCopy ? XmlFileCopyPath(file, 0) : file;
                // What a load read and saved, then its log.
                auto loadWith = [&](const std::function<void()>& put) {
                    RemoveWithCopies(file);
                    if (atTheCopy) WriteAll(file, text);
                    put();
                    return ResultInChild([&f] {
                        LimitMemoryGrowth(512ull << 20);
                        testing::internal::CaptureStderr();
                        const Loaded loaded = f.loadAndSave(1);
                        const std::string log = testing::internal::GetCapturedStderr();
                        return loaded.read + (loaded.saved ? " (saved)" : " (refused)") + "\n" + log;
                    });
                };
                // Read as a broken file, or as another file at the copy's name.
                const auto expected = loadWith([&] { WriteAll(at, atTheCopy ? "another file" : "<broken"); });
                const auto got = loadWith([&] { row.put(at, f); });
                ASSERT_TRUE(expected.has_value());
                if (!got) {
                    ADD_FAILURE() << "the load blocked or did not end normally";
                    continue;
                }
                EXPECT_EQ(got->substr(0, got->find('\n')), expected->substr(0, expected->find('\n')));
                if (atTheCopy) {
                    // A copy never replaces what holds its name; the text read
                    // in part is kept in the next copy.
                    EXPECT_EQ(fs::symlink_status(at).type(), row.type);
                    if (row.size) {
                        EXPECT_EQ(fs::file_size(at), row.size);
                    }
                    EXPECT_EQ(ReadAll(XmlFileCopyPath(file, 1)), text);
                } else if (row.size) {
                    EXPECT_NE(got->find(file.string() +
                                        " could not be read: too big: larger than the limit of " +
                                        std::to_string(kMaxXmlFileBytes) + " bytes"),
                              std::string::npos)
                        << *got;
                }
                // What was put stays, under its name or set aside, and nothing
                // else written is bigger than the launcher reads.
                int kept = 0;
                for (const fs::directory_entry& e : fs::directory_iterator(Folder())) {
                    const fs::file_type type = e.symlink_status().type();
                    if (type == row.type && (type != fs::file_type::regular || e.file_size() == row.size)) {
                        ++kept;
                    } else if (type == fs::file_type::regular) {
                        EXPECT_LE(e.file_size(), kMaxXmlFileBytes) << e.path();
                    }
                }
                EXPECT_EQ(kept, 1);
            }
        }
        RemoveWithCopies(file);
    }
}

namespace {

// The main window's core without a window.
class HeadlessFrame : public MainFrameCore {
public:
    void SetVersionText(const std::string&) override {}
    void PostQuit() override {}
    void ShowRestored() override {}
};

} // namespace

// A writer killed before it renamed its temporary file (here by the
// file-size limit, as a full disk would cut it short) leaves that file; the
// next write or load of the same file removes it. Files the user named like
// it stay: the cleaner takes only names with the writer's own mark.
TEST_F(XmlFileTest, TemporariesOfKilledWritersGoAndTheUsersOwnFilesStay) {
    TestSigningKey key;
    SetUpdatePublicKeyForTesting(key.PublicKey());
    const std::string package = key.Package("#!/bin/sh\n", "1.0.0.1");
    FakeService service{[&](httplib::Server& server) { OfferPackage(server, service, package); }};
    HeadlessFrame frame;
    frame.service.serviceHost = service.Url("");
    WriteAll(PackagePath(frame.dataFolder), package);

    const struct Place {
        const char* what;
        fs::path file;
        std::function<void()> write; // writes the file (and may load it first)
    } places[] = {
        {"the game list", Folder() / "UserGame.xml",
         [] {
             GameStore store;
             store.Load();
             store.AddUserGame({"a game", "/games/a", "", 0, 0});
         }},
        {"the settings file", Folder() / "config.xml",
         [] {
             AppSettings settings;
             settings.Load();
             settings.SaveAdTime("20260101");
         }},
        {"the kept update offer", frame.dataFolder / "Patchs" / "QV_Tavolan.offer",
         [&frame] { CheckUpdateAuto(frame); }},
        {"the autostart entry", AutoRunEntryPath(), [] { SetAutoRun(1, "/opt/QV_Tavolan/QV_Tavolan"); }},
    };
    // Names a user may give to copies of a file: the same start as the
    // writer's temporary files, without its mark.
    const char* const lookAlikes[] = {".backup", ".old123", ".before", ".AbC123", ".bak.before", ".qvtmp-x"};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const fs::path folder = place.file.parent_path();
        place.write();
        ASSERT_TRUE(fs::exists(place.file));
        std::vector<fs::path> users;
        for (const char* suffix : lookAlikes) {
            users.push_back(folder / ("." + place.file.filename().string() + suffix));
            WriteAll(users.back(), "the user's own file");
        }
        const std::set<std::string> before = Names(folder);
        const auto killed = ResultInChild([&place] {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2); // the log goes to no file the limit would hit
            const rlimit fileSize{16, 16}, noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            place.write();
            return std::string();
        });
        ASSERT_FALSE(killed.has_value()) << "the limit did not stop the writer";
        std::vector<std::string> left;
        for (const std::string& name : Names(folder))
            if (!before.contains(name)) left.push_back(name);
        ASSERT_EQ(left.size(), 1u) << "the killed writer left no temporary file";
        place.write();
        EXPECT_FALSE(fs::exists(folder / left.front())) << left.front();
        for (const fs::path& user : users)
            EXPECT_EQ(ReadAll(user), "the user's own file") << user;
    }
    SetUpdatePublicKeyForTesting(std::nullopt);
}
