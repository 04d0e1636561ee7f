#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/game_store.h"
#include "launcher/core/message_box.h"
#include "launcher/core/text.h"
#include "launcher/core/xml_file.h"
#include "tests/launcher/core/test_support.h"

namespace {

class RecordingBoxes : public MessageBoxPresenter {
public:
    int ShowMessageBox(HWND, const std::string& l1, const std::string&, const std::string& caption,
                       int) override {
        shown.push_back(caption + ":" + l1);
        return 1;
    }
    void ShowSystemMessage(const std::string& text, const std::string& caption) override {
        shown.push_back(caption + ":" + text);
    }
    std::vector<std::string> shown;
};

class GameStoreTest : public ::testing::Test {
protected:
    TempEnv env;
    RecordingBoxes boxes;
    void SetUp() override { SetMessageBoxPresenter(&boxes); }
    void TearDown() override { SetMessageBoxPresenter(nullptr); }

    fs::path UserFile() const { return env.DataHome() / "QV_Tavolan" / "UserGame.xml"; }
    fs::path SystemEntries() const { return env.SystemData() / "QV_Tavolan" / "uninstall"; }
    fs::path UserEntries() const { return env.DataHome() / "QV_Tavolan" / "uninstall"; }
    void Entry(const fs::path& folder, const std::string& file, const std::string& body, mode_t mode = 0644) {
        WriteAll(folder / file, "[Uninstall]\n" + body);
        ::chmod((folder / file).c_str(), mode);
    }
    static std::vector<std::string> Names(const GameStore& s) {
        std::vector<std::string> names;
        for (const GameInfo& g : s.Games())
            names.push_back(g.name);
        return names;
    }
};

} // namespace

TEST_F(GameStoreTest, InstalledEntriesFollowTheNamingAndValueRules) {
    Entry(SystemEntries(), "ACME_ZERoru_sky.desktop",
          "DisplayName=天空\nGamePath=/opt/sky/sky\nUninstallString=/opt/sky/uninstall\nDisplayID=37abc\n");
    Entry(SystemEntries(), "ZERoru_bare", "DisplayName=Bare\n");        // missing values
    Entry(SystemEntries(), "acme_zeroru_lower", "DisplayName=Lower\n"); // case matters
    Entry(SystemEntries(), "ZERoru_nogroup", "");                       // group only, fine
    WriteAll(SystemEntries() / "ZERoru_garbage", "not a key file\n");   // does not parse
    GameStore store;
    store.Load();
    ASSERT_EQ(Names(store), (std::vector<std::string>{"天空", "Bare", ""}));
    const GameInfo& sky = store.Games()[0];
    EXPECT_EQ(sky.path, "/opt/sky/sky");
    EXPECT_EQ(sky.uninstall, "/opt/sky/uninstall");
    EXPECT_EQ(sky.id, 37);
    EXPECT_EQ(sky.type, 1);
    const GameInfo& bare = store.Games()[1];
    EXPECT_EQ(bare.path, "");
    EXPECT_EQ(bare.uninstall, "");
    EXPECT_EQ(bare.id, 0);
}

TEST_F(GameStoreTest, UnsafeEntryFilesAreIgnored) {
    Entry(SystemEntries(), "ZERoru_ok", "DisplayName=Ok\n");
    Entry(SystemEntries(), "ZERoru_world", "DisplayName=World\n", 0666);
    Entry(SystemEntries(), "ZERoru_group", "DisplayName=Group\n", 0664);
    if (::geteuid() == 0) { // only root can give a file away
        Entry(SystemEntries(), "ZERoru_foreign", "DisplayName=Foreign\n");
        ASSERT_EQ(::chown((SystemEntries() / "ZERoru_foreign").c_str(), 65534, 65534), 0);
    }
    fs::create_symlink(SystemEntries() / "ZERoru_ok", SystemEntries() / "ZERoru_link");
    fs::create_directories(SystemEntries() / "ZERoru_dir");
    GameStore store;
    store.Load();
    EXPECT_EQ(Names(store), (std::vector<std::string>{"Ok"}));
}

TEST_F(GameStoreTest, UserEntryOverridesSystemEntryOfTheSameName) {
    Entry(SystemEntries(), "ZERoru_a", "DisplayName=System A\n");
    Entry(SystemEntries(), "ZERoru_b", "DisplayName=System B\n");
    Entry(UserEntries(), "ZERoru_a", "DisplayName=User A\n");
    GameStore store;
    store.Load();
    EXPECT_EQ(Names(store), (std::vector<std::string>{"User A", "System B"}));
}

TEST_F(GameStoreTest, MissingUserFileIsCreatedEmpty) {
    GameStore store;
    store.Load();
    EXPECT_EQ(ReadAll(UserFile()),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<UserGame/>\n");
    EXPECT_TRUE(store.Games().empty());
}

TEST_F(GameStoreTest, UserFileElementsOfAnyNameAreListed) {
    WriteAll(UserFile(), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n"
                         "<UserGame><Game name=\"甲\" path=\"/g/a\" type=\"0\" id=\"0\"/>"
                         "<Other name=\"乙\" path=\"/g/b\" type=\"1\" id=\"12x\" extra=\"?\"/></UserGame>");
    GameStore store;
    store.Load();
    ASSERT_EQ(Names(store), (std::vector<std::string>{"甲", "乙"}));
    EXPECT_EQ(store.Games()[1].type, 1);
    EXPECT_EQ(store.Games()[1].id, 12);
    EXPECT_EQ(store.Games()[1].uninstall, "");
}

TEST_F(GameStoreTest, AddStoresZeroTypeAndIdAndSurvivesARestart) {
    {
        GameStore store;
        store.Load();
        GameInfo game;
        game.name = "长名字" + std::string(400, 'x'); // beyond any 255-byte limit
        game.path = "/opt/游戏 with space/run";
        game.type = 1;
        game.id = 37;
        store.AddUserGame(game);
        ASSERT_EQ(store.Games().size(), 1u);
        EXPECT_EQ(store.Games()[0].type, 1); // kept as given for this run
        EXPECT_EQ(store.Games()[0].id, 37);
        ASSERT_TRUE(store.FindByName(game.name));
        EXPECT_FALSE(store.FindByName("长名字"));
    }
    GameStore store;
    store.Load();
    ASSERT_EQ(store.Games().size(), 1u);
    EXPECT_EQ(store.Games()[0].name, "长名字" + std::string(400, 'x'));
    EXPECT_EQ(store.Games()[0].path, "/opt/游戏 with space/run");
    EXPECT_EQ(store.Games()[0].type, 0);
    EXPECT_EQ(store.Games()[0].id, 0);
}

TEST_F(GameStoreTest, AddWithoutAReadableFileReportsAndChangesNothing) {
    const std::string broken[] = {
        "<UserGame><Game name=",
        "<UserGame><Game name=\"\xE6\xB8", // ends inside a character
        "<!-- only a comment -->",
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        boxes.shown.clear();
        WriteAll(UserFile(), text);
        testing::internal::CaptureStderr();
        GameStore store;
        store.Load();
        const std::string log = testing::internal::GetCapturedStderr();
        GameInfo game;
        game.name = "x";
        EXPECT_FALSE(store.AddUserGame(game));
        EXPECT_TRUE(store.Games().empty());
        EXPECT_EQ(boxes.shown, (std::vector<std::string>{"错误:配置文件读取错误，请重启软件再尝试！"}));
        EXPECT_EQ(ReadAll(UserFile()), text);
        // A restart alone reads the same file: the log says what to do.
        EXPECT_NE(log.find(UserFile().string() + " could not be read: "), std::string::npos) << log;
        EXPECT_NE(log.find("; no game added by hand is listed and the file is left as it is: move it away or "
                           "mend it, then start the launcher again\n"),
                  std::string::npos)
            << log;
    }
}

TEST_F(GameStoreTest, NamesThatAreNotUtf8AreShownSavedAndRemovedAsOneText) {
    WriteAll(UserFile(),
             "<UserGame><Game name=\"A\xFF\xFE>B\" path=\"/g/\xE6\xB8&gt;x\"/>"
             "<Game name=\"\xE6\xB8\" path=\"/g/2\"/><Game name=\"ok\" path=\"/g/ok\"/></UserGame>");
    GameStore store;
    store.Load();
    const std::string odd = "A\uFFFD\uFFFD>B", cut = "\uFFFD";
    ASSERT_EQ(Names(store), (std::vector<std::string>{odd, cut, "ok"}));
    EXPECT_EQ(store.Games()[0].path, "/g/\uFFFD>x");
    GameInfo added;
    added.name = "new";
    store.AddUserGame(added); // saves the whole file
    const std::string saved = ReadAll(UserFile());
    EXPECT_EQ(Utf8ToString(saved), saved) << "the file holds the names as shown";
    GameStore again;
    again.Load();
    EXPECT_EQ(Names(again), (std::vector<std::string>{odd, cut, "ok", "new"}));
    EXPECT_EQ(again.Games()[0].path, "/g/\uFFFD>x");
    again.RemoveUserGame(odd);
    again.RemoveUserGame(cut);
    EXPECT_EQ(Names(again), (std::vector<std::string>{"ok", "new"}));
    GameStore third;
    third.Load();
    EXPECT_EQ(Names(third), (std::vector<std::string>{"ok", "new"}));
}

namespace {

// The games' names as a strict reader of XML reads them (one that honours the
// declared encoding and refuses what is not well-formed), or its error.
std::vector<std::string> NamesAsAStrictReaderReadsThem(const std::string& bytes) {
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    std::vector<std::string> names;
    for (int depth = 0; !reader.atEnd();) {
        reader.readNext();
        if (reader.isEndElement()) --depth;
        if (!reader.isStartElement()) continue;
        if (++depth == 2) names.push_back(reader.attributes().value("name").toString().toStdString());
    }
    if (reader.hasError()) return {"error: " + reader.errorString().toStdString()};
    return names;
}

} // namespace

// A list written by hand in another encoding: the names and paths shown are
// cleaned (above), so the first save would lose them; the file as it was is
// kept first, byte for byte, or the save is refused. The saved list is UTF-8
// and says so, for any reader.
TEST_F(GameStoreTest, AListThatIsNotUtf8IsKeptAsItWasBeforeASaveCleansIt) {
    const struct Row {
        const char* what;
        std::string text;
        std::string listed; // the first game, as shown
    } rows[] = {
        {"GBK names, as a Chinese editor writes them",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<UserGame>\n"
         "    <Game name=\"\xCE\xA7\xC6\xE5\" path=\"/g/weiqi\" type=\"0\" id=\"0\" />\n"
         "    <Game name=\"\xCF\xF3\xC6\xE5\" path=\"/g/\xD3\xCE\xCF\xB7/xq\" type=\"0\" id=\"0\" />\n"
         "</UserGame>\n",
         "\u03A7\uFFFD\uFFFD"},
        {"GBK names under a declaration of GBK",
         "<?xml version=\"1.0\" encoding=\"GBK\" standalone=\"yes\" ?>\n<UserGame>\n"
         "    <Game name=\"\xCF\xF3\xC6\xE5\" path=\"/g/xq\" type=\"0\" id=\"0\" />\n"
         "    <Game name=\"\xBE\xFC\xC6\xE5\" path=\"/g/jq\" type=\"0\" id=\"0\" />\n"
         "</UserGame>\n",
         "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a Latin-1 path", "<UserGame><Game name=\"jeu\" path=\"/home/jos\xE9/jeu\"/></UserGame>", "jeu"},
        {"a lone continuation byte", "<UserGame><Game name=\"a\x80z\" path=\"/g/a\"/></UserGame>",
         "a\uFFFDz"},
    };
    const fs::path copy = UserFile().string() + ".bak";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        boxes.shown.clear();
        for (int n = 0; n < kXmlFileCopies; ++n)
            fs::remove(XmlFileCopyPath(UserFile(), n));
        WriteAll(UserFile(), row.text);
        testing::internal::CaptureStderr();
        {
            GameStore store;
            store.Load();
            ASSERT_FALSE(store.Games().empty());
            EXPECT_EQ(store.Games()[0].name, row.listed);
            EXPECT_TRUE(store.AddUserGame({"new", "/g/new", "", 0, 0}));
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadAll(copy), row.text);
        // One line names the copy.
        const std::size_t named = log.find("kept as " + copy.string());
        EXPECT_NE(named, std::string::npos) << log;
        EXPECT_EQ(log.find(copy.string(), named + 8 + copy.string().size()), std::string::npos) << log;
        // The saved list holds the names as shown; loading it makes no other copy.
        GameStore again;
        again.Load();
        EXPECT_EQ(again.Games().front().name, row.listed);
        EXPECT_TRUE(again.FindByName("new"));
        EXPECT_FALSE(fs::exists(XmlFileCopyPath(UserFile(), 1)));
        EXPECT_TRUE(boxes.shown.empty());
        const std::string saved = ReadAll(UserFile());
        const std::size_t declared = saved.find("encoding=");
        if (declared != std::string::npos) {
            EXPECT_EQ(saved.substr(declared, 16), "encoding=\"utf-8\"") << saved;
        }
        EXPECT_EQ(NamesAsAStrictReaderReadsThem(saved), Names(again)) << saved;

        // With every copy's name taken by another file, no save replaces the
        // list: adding and removing fail as a failed save does.
        WriteAll(UserFile(), row.text);
        for (int n = 0; n < kXmlFileCopies; ++n)
            WriteAll(XmlFileCopyPath(UserFile(), n), "another file " + std::to_string(n));
        testing::internal::CaptureStderr();
        GameStore refused;
        refused.Load();
        EXPECT_FALSE(refused.AddUserGame({"new", "/g/new", "", 0, 0}));
        EXPECT_FALSE(refused.RemoveUserGame(row.listed));
        const std::string refusals = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadAll(UserFile()), row.text);
        EXPECT_EQ(refused.Games().size(), again.Games().size() - 1);
        EXPECT_EQ(refused.Games().front().name, row.listed);
        const std::string failed = "错误:配置文件保存失败.";
        EXPECT_EQ(boxes.shown, (std::vector<std::string>{failed, failed}));
        EXPECT_NE(refusals.find("no copy of the file could be kept in " + UserFile().parent_path().string()),
                  std::string::npos)
            << refusals;
        EXPECT_EQ(ReadAll(copy), "another file 0");
    }
}

TEST_F(GameStoreTest, SaveFailuresAreReportedAndTheListStaysTrueToTheFile) {
    WriteAll(UserFile(), "<UserGame><Game name=\"kept\" path=\"/k\"/></UserGame>");
    GameStore store;
    store.Load();
    GameInfo lost;
    lost.name = "lost";
    {
        ReadOnlyFolder readOnly(UserFile().parent_path());
        EXPECT_FALSE(store.AddUserGame(lost));
        EXPECT_FALSE(store.RemoveUserGame("kept"));
    }
    const std::string failed = "错误:配置文件保存失败.";
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{failed, failed}));
    EXPECT_EQ(Names(store), (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(store.FindByName("lost"));
    // The next save that works holds neither the failed addition nor the
    // failed removal.
    GameInfo later;
    later.name = "later";
    EXPECT_TRUE(store.AddUserGame(later));
    EXPECT_EQ(Names(store), (std::vector<std::string>{"kept", "later"}));
    GameStore again;
    again.Load();
    EXPECT_EQ(Names(again), (std::vector<std::string>{"kept", "later"}));
}

TEST_F(GameStoreTest, LoadRemovesTemporaryFilesOfKilledSaves) {
    const fs::path folder = UserFile().parent_path();
    WriteAll(folder / ".UserGame.xml.qvtmp-Q1w2E3", "<UserGame><Game name=\"half");
    WriteAll(folder / ".UserGame.xml.qvtmp-held01", "a save at work");
    LockedFile writerAtWork(folder / ".UserGame.xml.qvtmp-held01");
    GameStore store;
    store.Load();
    EXPECT_FALSE(fs::exists(folder / ".UserGame.xml.qvtmp-Q1w2E3"));
    EXPECT_TRUE(fs::exists(folder / ".UserGame.xml.qvtmp-held01"));
    EXPECT_TRUE(fs::exists(UserFile()));
}

TEST_F(GameStoreTest, RemoveTakesTheFirstOfTwoSameNamesAndGamesAddedThisRun) {
    WriteAll(UserFile(),
             "<UserGame><Game name=\"dup\" path=\"/1\"/><Game name=\"dup\" path=\"/2\"/></UserGame>");
    GameStore store;
    store.Load();
    GameInfo fresh;
    fresh.name = "fresh";
    store.AddUserGame(fresh);
    store.RemoveUserGame("dup");
    store.RemoveUserGame("fresh");
    store.RemoveUserGame("absent");
    ASSERT_EQ(store.Games().size(), 1u);
    EXPECT_EQ(store.Games()[0].path, "/2");
    GameStore again;
    again.Load();
    ASSERT_EQ(again.Games().size(), 1u);
    EXPECT_EQ(again.Games()[0].path, "/2");
}

TEST_F(GameStoreTest, AGameWithoutANameIsRemovedAsTheEmptyName) {
    WriteAll(UserFile(), "<UserGame><Game path=\"/1\"/><Game name=\"\" path=\"/2\"/></UserGame>");
    GameStore store;
    store.Load();
    ASSERT_TRUE(store.RemoveUserGame(""));
    ASSERT_EQ(store.Games().size(), 1u);
    EXPECT_EQ(store.Games()[0].path, "/2");
    GameStore again;
    again.Load();
    ASSERT_EQ(again.Games().size(), 1u);
    EXPECT_EQ(again.Games()[0].path, "/2");
}

TEST_F(GameStoreTest, RemovingAUserGameNeverRemovesAnInstalledOneOfTheSameName) {
    Entry(SystemEntries(), "ZERoru_same", "DisplayName=Same\nGamePath=/installed\n");
    WriteAll(UserFile(), "<UserGame><Game name=\"Same\" path=\"/mine\"/></UserGame>");
    GameStore store;
    store.Load();
    ASSERT_EQ(store.Games().size(), 2u);
    store.RemoveUserGame("Same");
    ASSERT_EQ(store.Games().size(), 1u);
    EXPECT_EQ(store.Games()[0].path, "/installed");
    EXPECT_EQ(store.Games()[0].type, 1);
    // Only an installed game of that name: nothing changes.
    store.RemoveUserGame("Same");
    EXPECT_EQ(store.Games().size(), 1u);
}

// A record's id names that one record: of several games of one name (one of
// them installed), only the chosen one goes, from the list and the file.
TEST_F(GameStoreTest, RemovingByIdTakesThatRecordAndItsElementOnly) {
    Entry(SystemEntries(), "ZERoru_dup", "DisplayName=dup\nGamePath=/installed\n");
    WriteAll(UserFile(), "<UserGame><Game name=\"dup\" path=\"/1\" type=\"1\" id=\"0\"/>"
                         "<Other name=\"dup\" path=\"/2\"/><Game name=\"dup\" path=\"/3\"/></UserGame>");
    GameStore store;
    store.Load();
    ASSERT_TRUE(store.AddUserGame({"dup", "/4", "", 0, 0}));
    auto paths = [](const GameStore& s) {
        std::vector<std::string> listed;
        for (const GameInfo& g : s.Games())
            listed.push_back(g.path);
        return listed;
    };
    ASSERT_EQ(paths(store), (std::vector<std::string>{"/installed", "/1", "/2", "/3", "/4"}));
    // Only the installer's entry is no game of the user's, whatever the type says.
    std::vector<bool> users;
    for (std::size_t i = 0; i < store.Games().size(); ++i)
        users.push_back(store.IsUserGame(store.IdAt(i)));
    EXPECT_EQ(users, (std::vector<bool>{false, true, true, true, true}));

    const GameStore::RecordId installed = store.IdAt(0), third = store.IdAt(3), added = store.IdAt(4);
    EXPECT_TRUE(store.RemoveUserGame(third));
    EXPECT_EQ(paths(store), (std::vector<std::string>{"/installed", "/1", "/2", "/4"}));
    // An installed game's id, an id gone already and 0 change nothing.
    for (GameStore::RecordId id : {installed, third, GameStore::RecordId{0}})
        EXPECT_TRUE(store.RemoveUserGame(id));
    EXPECT_EQ(paths(store), (std::vector<std::string>{"/installed", "/1", "/2", "/4"}));
    EXPECT_FALSE(store.IsUserGame(third));
    EXPECT_TRUE(store.RemoveUserGame(added));
    GameStore again;
    again.Load();
    EXPECT_EQ(paths(again), (std::vector<std::string>{"/installed", "/1", "/2"}));
    EXPECT_NE(ReadAll(UserFile()).find("<Other name=\"dup\" path=\"/2\"/>"), std::string::npos);
    EXPECT_TRUE(boxes.shown.empty());
}

namespace {

// The user's list written as the launcher writes it; each game's path is
// /g/ and its name.
std::string UserList(const std::vector<std::string>& names) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<UserGame>\n";
    for (const std::string& name : names)
        text += "    <Game name=\"" + name + "\" path=\"/g/" + name + "\" type=\"0\" id=\"0\" />\n";
    return text + "</UserGame>\n";
}

// How the user's editor writes the file: over the old one, or as a new file
// renamed over it (a new inode).
enum class Edit { kInPlace, kNewInode };
ino_t Inode(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}
void EditFile(const fs::path& file, const std::string& text, Edit edit) {
    const ino_t before = Inode(file);
    if (edit == Edit::kInPlace) {
        WriteAll(file, text);
        EXPECT_EQ(Inode(file), before);
        return;
    }
    WriteByRename(file, text);
    EXPECT_NE(Inode(file), before);
}

// Each game of the list with its record id, as (name, place among the games
// of that name) -> id.
std::map<std::pair<std::string, int>, GameStore::RecordId> IdsOf(const GameStore& store) {
    std::map<std::pair<std::string, int>, GameStore::RecordId> ids;
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < store.Games().size(); ++i)
        ids[{store.Games()[i].name, seen[store.Games()[i].name]++}] = store.IdAt(i);
    return ids;
}

} // namespace

// The user edits UserGame.xml while the launcher runs: an add or a removal
// changes the file as the user left it, and the list follows the file. The
// records still in it keep their ids; the chosen game is found by its name and
// path and its place among those alike.
TEST_F(GameStoreTest, TheFileChangedAfterItWasRead) {
    using List = std::vector<std::string>;
    const struct Row {
        const char* what;
        List before;
        std::optional<List> edited; // none: the file is left as the launcher read it
        std::string chosen;         // the game removed
        int occurrence;             // which of the games of that name
        List afterAdd, afterRemove;
    } rows[] = {
        {"unchanged", {"A", "B", "C"}, {}, "B", 0, {"A", "B", "C", "N"}, {"A", "C"}},
        {"a game added by hand",
         {"A", "B", "C"},
         List{"A", "H", "B", "C"},
         "A",
         0,
         {"A", "H", "B", "C", "N"},
         {"H", "B", "C"}},
        {"a game removed by hand", {"A", "B", "C"}, List{"A", "C"}, "C", 0, {"A", "C", "N"}, {"A"}},
        {"games reordered", {"A", "B", "C"}, List{"C", "A", "B"}, "A", 0, {"C", "A", "B", "N"}, {"C", "B"}},
        {"the chosen game removed by hand",
         {"A", "B", "C"},
         List{"A", "C"},
         "B",
         0,
         {"A", "C", "N"},
         {"A", "C"}},
        {"one of two alike removed by hand, the second chosen",
         {"A", "B", "B"},
         List{"A", "B"},
         "B",
         1,
         {"A", "B", "N"},
         {"A", "B"}},
        {"one of two alike removed by hand, the first chosen",
         {"B", "A", "B"},
         List{"A", "B"},
         "B",
         0,
         {"A", "B", "N"},
         {"A"}},
    };
    for (const Row& row : rows) {
        for (Edit edit : {Edit::kInPlace, Edit::kNewInode}) {
            for (bool add : {true, false}) {
                SCOPED_TRACE(std::string(row.what) + (edit == Edit::kInPlace ? ", in place" : ", new inode") +
                             (add ? ", add" : ", remove"));
                boxes.shown.clear();
                WriteAll(UserFile(), UserList(row.before));
                GameStore store;
                store.Load();
                const auto idsBefore = IdsOf(store);
                // The chosen record, as the game menu names it.
                GameStore::RecordId chosen = 0;
                for (int i = 0, seen = 0; i < static_cast<int>(store.Games().size()); ++i)
                    if (store.Games()[i].name == row.chosen && seen++ == row.occurrence)
                        chosen = store.IdAt(i);
                ASSERT_NE(chosen, 0u);
                if (row.edited) EditFile(UserFile(), UserList(*row.edited), edit);

                if (add) {
                    EXPECT_TRUE(store.AddUserGame({"N", "/g/N", "", 0, 0}));
                } else {
                    EXPECT_TRUE(store.RemoveUserGame(chosen));
                }
                const List& expected = add ? row.afterAdd : row.afterRemove;
                EXPECT_EQ(Names(store), expected);
                EXPECT_FALSE(store.IsUserGame(add ? 0 : chosen));
                GameStore fresh;
                fresh.Load();
                EXPECT_EQ(Names(fresh), expected);
                for (std::size_t i = 0; i < fresh.Games().size(); ++i)
                    EXPECT_EQ(fresh.Games()[i].path, "/g/" + fresh.Games()[i].name);
                // Nothing to take out: the file is as the user left it.
                if (!add && row.edited && expected == *row.edited) {
                    EXPECT_EQ(ReadAll(UserFile()), UserList(*row.edited));
                }
                // The records still listed keep their ids; the others are new.
                for (const auto& [game, id] : IdsOf(store)) {
                    auto before = idsBefore.find(game);
                    if (game.first == "N" || game.first == "H") {
                        for (const auto& [g, old] : idsBefore)
                            EXPECT_NE(id, old) << game.first;
                    } else {
                        ASSERT_NE(before, idsBefore.end()) << game.first;
                        EXPECT_EQ(id, before->second) << game.first;
                    }
                }
                EXPECT_TRUE(boxes.shown.empty());
                EXPECT_FALSE(fs::exists(XmlFileCopyPath(UserFile(), 0)));
            }
        }
    }
}

// A file changed into one that cannot be read is kept as a copy, named in the
// log, before the launcher's own list with its change replaces it; one too big
// to copy is left as it is and the save fails.
TEST_F(GameStoreTest, AFileChangedIntoOneThatCannotBeReadIsKeptBeforeTheSave) {
    const struct Row {
        const char* what;
        std::string text; // empty: a file larger than the read limit
    } rows[] = {
        {"it does not parse", "<UserGame><Game name=\"H\" path=\"/g/H\""},
        {"it has no root element", "<?xml version=\"1.0\"?>\n<!-- the games went -->\n"},
        {"it is larger than the read limit", ""},
    };
    for (const Row& row : rows) {
        for (bool add : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (add ? ", add" : ", remove"));
            boxes.shown.clear();
            for (int n = 0; n < 2; ++n)
                fs::remove(XmlFileCopyPath(UserFile(), n));
            WriteAll(UserFile(), UserList({"A", "B"}));
            GameStore store;
            store.Load();
            if (row.text.empty()) {
                fs::resize_file(UserFile(), kMaxXmlFileBytes + 1);
            } else {
                EditFile(UserFile(), row.text, Edit::kNewInode);
            }
            testing::internal::CaptureStderr();
            const bool saved = add ? store.AddUserGame({"N", "/g/N", "", 0, 0}) : store.RemoveUserGame("A");
            const std::string log = testing::internal::GetCapturedStderr();
            const fs::path copy = XmlFileCopyPath(UserFile(), 0);
            if (row.text.empty()) {
                EXPECT_FALSE(saved);
                EXPECT_EQ(fs::file_size(UserFile()), kMaxXmlFileBytes + 1);
                EXPECT_FALSE(fs::exists(copy));
                EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "B"}));
                EXPECT_EQ(boxes.shown, std::vector<std::string>{"错误:配置文件保存失败."});
                EXPECT_NE(log.find(UserFile().string() + " not written"), std::string::npos) << log;
                continue;
            }
            EXPECT_TRUE(saved);
            EXPECT_EQ(ReadAll(copy), row.text);
            EXPECT_NE(log.find("kept as " + copy.string()), std::string::npos) << log;
            const std::vector<std::string> expected =
                add ? std::vector<std::string>{"A", "B", "N"} : std::vector<std::string>{"B"};
            EXPECT_EQ(Names(store), expected);
            GameStore fresh;
            fresh.Load();
            EXPECT_EQ(Names(fresh), expected);
            EXPECT_TRUE(boxes.shown.empty());
        }
    }
}

// Another program saves UserGame.xml just as the launcher's new file is on
// disk and about to replace it: the save starts again from the file as the
// other program left it, so the file holds both changes. A file that keeps
// changing is left as the other program wrote it, and the box tells.
TEST_F(GameStoreTest, AnEditThatLandsWhileASaveIsWrittenIsKept) {
    using List = std::vector<std::string>;
    const struct Row {
        const char* what;
        Edit edit;
        bool emptyAtTheRead; // an editor's save in place had only begun when the save read the file
        // The editor's save in place ends while the launcher waits to look
        // at the empty file again, and its next one has just begun: the file
        // is empty again, but not the same file. Its save after that ends
        // during the next round's wait.
        bool emptiedAgain;
        int edits; // the looks before a replace; the last found the file as its save had read it
    } rows[] = {
        {"saved by rename", Edit::kNewInode, false, false, 2},
        {"saved in place", Edit::kInPlace, false, false, 2},
        {"empty at the save's read, then written whole in place", Edit::kInPlace, true, false, 2},
        {"empty at the save's read, whole during the pause, then emptied again", Edit::kInPlace, true, true,
         1},
    };
    for (const Row& row : rows) {
        for (bool add : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (add ? ", add" : ", remove"));
            boxes.shown.clear();
            fs::remove(XmlFileCopyPath(UserFile(), 0));
            WriteAll(UserFile(), UserList({"A", "B"}));
            GameStore store;
            store.Load();
            if (row.emptyAtTheRead) WriteAll(UserFile(), "");
            int edits = 0;
            int pauses = 0;
            if (row.emptiedAgain)
                SetHalfSavedPauseHook([&](const fs::path&) {
                    EditFile(UserFile(), UserList({"A", "B", "H"}), row.edit);
                    if (++pauses == 1) WriteAll(UserFile(), "");
                });
            bool saved = false;
            testing::internal::CaptureStderr();
            {
                EditBeforeReplace editor([&](const fs::path& target) {
                    if (target.filename() == UserFile().filename() && edits++ == 0 && !row.emptiedAgain)
                        EditFile(UserFile(), UserList({"A", "B", "H"}), row.edit);
                });
                saved = add ? store.AddUserGame({"N", "/g/N", "", 0, 0}) : store.RemoveUserGame("A");
            }
            const std::string log = testing::internal::GetCapturedStderr();
            SetHalfSavedPauseHook(nullptr);
            EXPECT_TRUE(saved);
            EXPECT_EQ(edits, row.edits);
            const List expected = add ? List{"A", "B", "H", "N"} : List{"B", "H"};
            EXPECT_EQ(Names(store), expected);
            GameStore fresh;
            fresh.Load();
            EXPECT_EQ(Names(fresh), expected);
            EXPECT_TRUE(boxes.shown.empty());
            // Nothing unreadable was replaced: no copy, and no line says so.
            EXPECT_FALSE(fs::exists(XmlFileCopyPath(UserFile(), 0)));
            EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
        }
    }
}

TEST_F(GameStoreTest, AFileThatKeepsChangingWhileItIsSavedIsLeftAsItWasChanged) {
    for (bool add : {true, false}) {
        SCOPED_TRACE(add ? "add" : "remove");
        boxes.shown.clear();
        WriteAll(UserFile(), UserList({"A", "B"}));
        GameStore store;
        store.Load();
        int edits = 0;
        std::string last;
        bool saved = true;
        testing::internal::CaptureStderr();
        {
            EditBeforeReplace editor([&](const fs::path&) {
                last = UserList({"A", "B", "H" + std::to_string(++edits)});
                EditFile(UserFile(), last, Edit::kNewInode);
            });
            saved = add ? store.AddUserGame({"N", "/g/N", "", 0, 0}) : store.RemoveUserGame("A");
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(saved);
        EXPECT_EQ(edits, kXmlSaveRounds);
        EXPECT_EQ(ReadAll(UserFile()), last);
        EXPECT_EQ(boxes.shown, std::vector<std::string>{"错误:配置文件保存失败."});
        EXPECT_NE(log.find(UserFile().string() + " could not be written: another program changed it"),
                  std::string::npos)
            << log;
        EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "B"}));
    }
}
