#include "game/framework/hiscore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "hiscore_test.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Record(std::int32_t score, std::int32_t year, std::int32_t month, std::int32_t day,
                   std::int32_t hour, std::int32_t minute) {
    std::string out;
    for (std::int32_t v : {score, year, month, day, hour, minute})
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xff));
    return out;
}

std::string DefaultRecord(int rank) {
    return Record(500 - 100 * rank, 2007, 1, 1, 0, 0);
}

std::vector<CHiScoreEntry> Entries(const CHiScoreTable& t) {
    return std::vector<CHiScoreEntry>(t, t + 5);
}

std::vector<CHiScoreEntry> DefaultEntries() {
    CHiScoreTable t;
    SetDefaultHiScores(t);
    return Entries(t);
}

struct Messages {
    std::vector<std::string> lines;
    DebugTextSink Sink() {
        return [this](const std::string& text) { lines.push_back(text); };
    }
};

const CHiScoreStamp kStamp{2026, 12, 14, 17, 45};

TEST(HiScoreTest, DefaultTable) {
    CHiScoreTable t;
    SetDefaultHiScores(t);
    const int scores[] = {500, 400, 300, 200, 100};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t[i], (CHiScoreEntry{scores[i], 2007, 1, 1, 0, 0}));
}

TEST(HiScoreTest, EncodesFiveLittleEndianRecordsBestFirst) {
    CHiScoreTable t = {{99999, 2026, 12, 31, 23, 59},
                       {70000, 2025, 1, 2, 3, 4},
                       {0x01020304, 2007, 1, 1, 0, 0},
                       {200, 2007, 1, 1, 0, 0},
                       {0, 0, 1, 1, 0, 0}};
    HiScoreBytes bytes = EncodeHiScores(t);
    const unsigned char record2Score[] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52),
              std::string(std::begin(record2Score), std::end(record2Score)));
    const unsigned char firstRecord[] = {0x9f, 0x86, 0x01, 0x00, 0xea, 0x07, 0x00, 0x00,
                                         0x0c, 0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00,
                                         0x17, 0x00, 0x00, 0x00, 0x3b, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 24),
              std::string(std::begin(firstRecord), std::end(firstRecord)));
    EXPECT_EQ(std::string(bytes.begin() + 72, bytes.end()),
              Record(200, 2007, 1, 1, 0, 0) + Record(0, 0, 1, 1, 0, 0));
}

TEST(HiScoreTest, Insertion) {
    struct Case {
        const char* name;
        std::int32_t score;
        int rank;
        std::vector<std::int32_t> scores;
    };
    const Case cases[] = {
        {"tie goes above the old entry", 500, 0, {500, 500, 400, 300, 200}},
        {"below the table changes nothing", 99, -1, {500, 400, 300, 200, 100}},
        {"tie with the last replaces it", 100, 4, {500, 400, 300, 200, 100}},
        {"between entries", 450, 1, {500, 450, 400, 300, 200}},
        {"new best", 1000, 0, {1000, 500, 400, 300, 200}},
        {"negative score is held at 0", -50, -1, {500, 400, 300, 200, 100}},
        {"score past five digits is held at 99999", 250000, 0, {99999, 500, 400, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHiScoreTable t;
        SetDefaultHiScores(t);
        EXPECT_EQ(InsertHiScoreEntry(t, c.score, kStamp), c.rank);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t[i].nScore, c.scores[static_cast<std::size_t>(i)]) << "place " << i;
        if (c.rank >= 0) {
            EXPECT_EQ(t[c.rank], (CHiScoreEntry{t[c.rank].nScore, 2026, 12, 14, 17, 45}));
            if (c.rank + 1 < 5) {
                EXPECT_EQ(t[c.rank + 1].nYear, 2007) << "the old entry moved down";
            }
        }
    }
}

class HiScoreStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    Messages messages;
    fs::path File() const { return dir.path() / "hiscore.dat"; }
};

TEST_F(HiScoreStoreTest, NoFileGivesTheDefaultsAndCreatesNothing) {
    CHiScoreStore store(dir.path());
    CHiScoreTable t{};
    EXPECT_EQ(store.Load(t, messages.Sink()), HiScoreReadResult::kMissing);
    EXPECT_EQ(Entries(t), DefaultEntries());
    EXPECT_TRUE(messages.lines.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(HiScoreStoreTest, SaveWritesExactly120BytesThatReadBack) {
    CHiScoreStore store(dir.path());
    CHiScoreTable t;
    SetDefaultHiScores(t);
    ASSERT_EQ(InsertHiScoreEntry(t, 500, kStamp), 0);
    ASSERT_TRUE(store.Save(t, messages.Sink()));

    std::string bytes = ReadFile(File());
    EXPECT_EQ(bytes, Record(500, 2026, 12, 14, 17, 45) + DefaultRecord(0) + DefaultRecord(1) +
                         DefaultRecord(2) + DefaultRecord(3));
    EXPECT_EQ(fs::file_size(File()), 120u);

    CHiScoreTable back{};
    EXPECT_EQ(store.Load(back, messages.Sink()), HiScoreReadResult::kLoaded);
    EXPECT_EQ(Entries(back), Entries(t));
    EXPECT_TRUE(messages.lines.empty());
    // Only hiscore.dat is left: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(HiScoreStoreTest, BrokenFiles) {
    const std::string good = Record(9000, 2020, 5, 6, 7, 8) + Record(8000, 2021, 2, 28, 23, 59) +
                             Record(700, 1999, 12, 31, 0, 0) + Record(600, 0, 1, 1, 0, 0) +
                             Record(0, 9999, 6, 15, 12, 30);
    const CHiScoreEntry r0{9000, 2020, 5, 6, 7, 8}, r1{8000, 2021, 2, 28, 23, 59},
        r2{700, 1999, 12, 31, 0, 0}, r3{600, 0, 1, 1, 0, 0}, r4{0, 9999, 6, 15, 12, 30};
    CHiScoreTable defaults;
    SetDefaultHiScores(defaults);
    const CHiScoreEntry d3 = defaults[3], d4 = defaults[4];

    auto withRecord = [&](int place, const std::string& record) {
        std::string bytes = good;
        bytes.replace(static_cast<std::size_t>(place) * 24, 24, record);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        HiScoreReadResult result;
        std::vector<CHiScoreEntry> table;
    };
    const std::vector<Case> cases = {
        {"sound file", good, HiScoreReadResult::kLoaded, {r0, r1, r2, r3, r4}},
        {"empty file", "", HiScoreReadResult::kRepaired, DefaultEntries()},
        {"shorter than one record", good.substr(0, 23), HiScoreReadResult::kRepaired, DefaultEntries()},
        // 3.5 records: the half record and the missing one take their defaults;
        // 200 and 100 sort below 600 anyway.
        {"short file", good.substr(0, 84), HiScoreReadResult::kRepaired, {r0, r1, r2, d3, d4}},
        {"long file", good + std::string(37, '\x7f'), HiScoreReadResult::kRepaired, {r0, r1, r2, r3, r4}},
        {"negative score",
         withRecord(1, Record(-1, 2020, 1, 1, 0, 0)),
         HiScoreReadResult::kRepaired,
         {r0, r2, r3, DefaultEntries()[1], r4}},
        {"six-digit score",
         withRecord(0, Record(100000, 2020, 1, 1, 0, 0)),
         HiScoreReadResult::kRepaired,
         {r1, r2, r3, DefaultEntries()[0], r4}},
        {"month 13",
         withRecord(4, Record(0, 2020, 13, 1, 0, 0)),
         HiScoreReadResult::kRepaired,
         {r0, r1, r2, r3, d4}},
        {"day 0",
         withRecord(4, Record(0, 2020, 1, 0, 0, 0)),
         HiScoreReadResult::kRepaired,
         {r0, r1, r2, r3, d4}},
        {"hour 24",
         withRecord(4, Record(0, 2020, 1, 1, 24, 0)),
         HiScoreReadResult::kRepaired,
         {r0, r1, r2, r3, d4}},
        {"minute 60",
         withRecord(4, Record(0, 2020, 1, 1, 0, 60)),
         HiScoreReadResult::kRepaired,
         {r0, r1, r2, r3, d4}},
        {"five-digit year",
         withRecord(4, Record(0, 10000, 1, 1, 0, 0)),
         HiScoreReadResult::kRepaired,
         {r0, r1, r2, r3, d4}},
        {"out of order",
         Record(5, 2020, 1, 1, 0, 0) + Record(50, 2020, 1, 1, 0, 0) + good.substr(48),
         HiScoreReadResult::kRepaired,
         {r2, r3, CHiScoreEntry{50, 2020, 1, 1, 0, 0}, CHiScoreEntry{5, 2020, 1, 1, 0, 0}, r4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(File(), c.bytes);
        Messages m;
        CHiScoreTable t{};
        EXPECT_EQ(CHiScoreStore(dir.path()).Load(t, m.Sink()), c.result);
        EXPECT_EQ(Entries(t), c.table);
        EXPECT_EQ(m.lines.empty(), c.result == HiScoreReadResult::kLoaded);
        for (const std::string& line : m.lines) {
            EXPECT_TRUE(line.starts_with("hiscore.dat: ") && line.ends_with("\n") &&
                        line.find('\r') == std::string::npos)
                << line;
            EXPECT_NE(line.find(File().string()), std::string::npos) << "the file is named: " << line;
        }
        EXPECT_EQ(ReadFile(File()), c.bytes) << "loading never rewrites the file";
    }
}

TEST_F(HiScoreStoreTest, UnreadableFileGivesTheDefaults) {
    fs::create_directory(File()); // opens, but cannot be read
    CHiScoreTable t{};
    EXPECT_EQ(CHiScoreStore(dir.path()).Load(t, messages.Sink()), HiScoreReadResult::kFailed);
    EXPECT_EQ(Entries(t), DefaultEntries());
    ASSERT_EQ(messages.lines.size(), 1u);
}

// Lowers the file size limit for one scope so that writes fail part-way, as
// on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(HiScoreStoreTest, FailedWriteLeavesTheOldFileWhole) {
    CHiScoreStore store(dir.path());
    CHiScoreTable t;
    SetDefaultHiScores(t);
    ASSERT_TRUE(store.Save(t, messages.Sink()));
    const std::string before = ReadFile(File());

    InsertHiScoreEntry(t, 4000, kStamp);
    bool saved = true;
    {
        FileSizeLimit limit(100);
        saved = store.Save(t, messages.Sink());
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(File()), before);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_NE(messages.lines[0].find("the old file is kept"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the temporary file is removed";
    EXPECT_EQ(t[0].nScore, 4000) << "the table in memory keeps the new entry";
}

// A FIFO would block an ordinary open until someone writes to it; it, and any
// other name that is not a regular file, reads as an unreadable file.
TEST_F(HiScoreStoreTest, NamesThatAreNotRegularFilesGiveTheDefaultsWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
        {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        Messages seen;
        c.make(folder.path() / "hiscore.dat");
        CHiScoreStore store(folder.path());
        CHiScoreTable t{};
        EXPECT_EQ(store.Load(t, seen.Sink()), HiScoreReadResult::kFailed);
        EXPECT_EQ(Entries(t), DefaultEntries());
        ASSERT_EQ(seen.lines.size(), 1u);
        EXPECT_NE(seen.lines[0].find(c.reason), std::string::npos) << seen.lines[0];
    }
}

// Sets a file's times to the given number of seconds ago.
void MakeOld(const fs::path& p, int seconds) {
    timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
    ASSERT_EQ(::utimes(p.c_str(), times), 0) << p;
}

// Saves killed between creating their temporary file and renaming it leave
// that file behind; the next start removes the old ones, and nothing else.
TEST_F(HiScoreStoreTest, StaleTemporariesOfKilledSavesAreRemoved) {
    const fs::path d = dir.path();
    struct Entry {
        const char* name;
        int ageSeconds;
        bool removed;
    };
    const Entry entries[] = {
        {".hiscore.dat.kvtmp-a1B2c3", 3600, true}, // left by a killed save
        {".hiscore.dat.kvtmp-Zz9Yy8", 61, true},
        {".hiscore.dat.kvtmp-q7W8e9", 0, false},     // a save of a game still running
        {".hiscore.dat.kvtmp-bak", 3600, false},     // not a name saves make
        {".hiscore.dat.kvtmp-abcdefg", 3600, false}, // one character too many
        {".hiscore.dat.kvtmp-ab.c12", 3600, false},  // not a letter or digit
        {"hiscore.dat.kvtmp-a1B2c3", 3600, false},
        {".hiscore.dat.a1B2c3", 3600, false}, // the player's, or an older build's: no mark
        {"hiscore.dat", 3600, false},
    };
    for (const Entry& e : entries) {
        WriteFile(d / e.name, "partial");
        MakeOld(d / e.name, e.ageSeconds);
    }
    fs::create_directory(d / ".hiscore.dat.kvtmp-dir123"); // not a regular file
    MakeOld(d / ".hiscore.dat.kvtmp-dir123", 3600);

    CHiScoreStore store(d);
    EXPECT_EQ(store.RemoveStaleTemporaries(messages.Sink()), 2);
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(d / e.name), !e.removed) << e.name;
    EXPECT_TRUE(fs::is_directory(d / ".hiscore.dat.kvtmp-dir123"));
    EXPECT_TRUE(messages.lines.empty());
    // A folder that does not exist yet has nothing to remove.
    EXPECT_EQ(CHiScoreStore(d / "none").RemoveStaleTemporaries(messages.Sink()), 0);
}

TEST_F(HiScoreStoreTest, SaveIntoAFolderThatCannotBeMadeFails) {
    WriteFile(dir.path() / "blocker", "x");
    CHiScoreStore store(dir.path() / "blocker" / "Korvel");
    CHiScoreTable t;
    SetDefaultHiScores(t);
    EXPECT_FALSE(store.Save(t, messages.Sink()));
    EXPECT_EQ(messages.lines.size(), 1u);
}

TEST_F(HiScoreStoreTest, WritableProgramFolderHoldsTheFile) {
    fs::path program = dir.path() / "bin";
    fs::path data = dir.path() / "share" / "Korvel";
    fs::create_directories(program);
    auto writable = [](const fs::path&) { return true; };
    CHiScoreStore store = CHiScoreStore::Choose(program, data, writable);
    EXPECT_EQ(store.GetDirectory(), program);
    EXPECT_EQ(store.GetFilePath(), program / "hiscore.dat");
}

TEST_F(HiScoreStoreTest, ReadOnlyProgramFolderFallsBackToTheDataFolder) {
    fs::path program = dir.path() / "bin";
    fs::path data = dir.path() / "share" / "Korvel";
    fs::create_directories(program);
    auto readOnly = [&](const fs::path& p) { return p != program; };
    CHiScoreStore store = CHiScoreStore::Choose(program, data, readOnly);
    EXPECT_EQ(store.GetDirectory(), data);

    // A table left beside the program is still read while the data folder has none.
    CHiScoreTable shipped;
    SetDefaultHiScores(shipped);
    InsertHiScoreEntry(shipped, 777, kStamp);
    const HiScoreBytes shippedBytes = EncodeHiScores(shipped);
    const std::string shippedFile(shippedBytes.begin(), shippedBytes.end());
    WriteFile(program / "hiscore.dat", shippedFile);
    CHiScoreTable t{};
    EXPECT_EQ(store.Load(t, messages.Sink()), HiScoreReadResult::kLoaded);
    EXPECT_EQ(Entries(t), Entries(shipped));

    // Saving creates the data folder and leaves the program folder alone.
    InsertHiScoreEntry(t, 900, kStamp);
    ASSERT_TRUE(store.Save(t, messages.Sink()));
    EXPECT_TRUE(fs::exists(data / "hiscore.dat"));
    HiScoreBytes expected = EncodeHiScores(t);
    EXPECT_EQ(ReadFile(data / "hiscore.dat"), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ReadFile(program / "hiscore.dat"), shippedFile);

    // From now on the data folder's table wins.
    CHiScoreTable again{};
    store.Load(again, messages.Sink());
    EXPECT_EQ(again[0].nScore, 900);
}

// Two tables merge as insertion ranks entries: higher scores first, of equal
// scores the later one; an entry in both tables counts once.
TEST(HiScoreTest, MergingTwoTables) {
    auto entry = [](std::int32_t score, std::int32_t day = 1) {
        return CHiScoreEntry{score, 2026, 12, day, 10, 0};
    };
    const CHiScoreEntry d0 = DefaultHiScore(0), d1 = DefaultHiScore(1), d2 = DefaultHiScore(2),
                        d3 = DefaultHiScore(3), d4 = DefaultHiScore(4);
    struct Case {
        const char* name;
        std::vector<CHiScoreEntry> first, second, merged;
    };
    const Case cases[] = {
        {"the same table", {d0, d1, d2, d3, d4}, {d0, d1, d2, d3, d4}, {d0, d1, d2, d3, d4}},
        {"defaults beside a table built on them",
         {d0, d1, d2, d3, d4},
         {entry(900), d0, d1, d2, d3},
         {entry(900), d0, d1, d2, d3}},
        {"two tables built on the defaults",
         {entry(900), d0, d1, d2, d3},
         {entry(800), d0, entry(450), d1, d2},
         {entry(900), entry(800), d0, entry(450), d1}},
        {"equal scores: the later first, whichever table holds it",
         {entry(700, 3), entry(600, 1), d0, d1, d2},
         {entry(700, 5), entry(600, 2), d0, d1, d2},
         {entry(700, 5), entry(700, 3), entry(600, 2), entry(600, 1), d0}},
        {"two equal entries in one table stay two",
         {entry(700), entry(700), d0, d1, d2},
         {entry(700), d0, d1, d2, d3},
         {entry(700), entry(700), d0, d1, d2}},
        {"one table worse throughout",
         {d0, d1, d2, d3, d4},
         {entry(9), entry(8), entry(7), entry(6), entry(5)},
         {d0, d1, d2, d3, d4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHiScoreTable first, second, merged;
        std::copy(c.first.begin(), c.first.end(), first);
        std::copy(c.second.begin(), c.second.end(), second);
        MergeHiScores(first, second, merged);
        EXPECT_EQ(Entries(merged), c.merged);
        MergeHiScores(second, first, merged);
        EXPECT_EQ(Entries(merged), c.merged) << "in the other order";
    }
}

// The game's store over a program folder and a data folder whose state changes
// between games: each score a game saved is in the table the next game loads,
// whichever folder it went to.
TEST_F(HiScoreStoreTest, EveryScoreSavedIsLoadedAgainFromEitherFolder) {
    struct Game {
        bool programWritable;
        std::int32_t score;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& program)> prepare; // before the first game
        std::vector<Game> games;
        bool programFileAtEnd; // the last save is in the program folder
    };
    const std::string shipped = Record(777, 2020, 1, 1, 0, 0) + DefaultRecord(0) + DefaultRecord(1) +
                                DefaultRecord(2) + DefaultRecord(3);
    const Case cases[] = {
        {"saved while the program folder was read-only, then the folder writable",
         [&](const fs::path& program) { WriteFile(program / "hiscore.dat", shipped); },
         {{false, 900}, {true, 600}, {true, 450}},
         true},
        {"saved while the program folder was read-only, then writable, with no table beside the program",
         [](const fs::path&) {},
         {{false, 900}, {true, 600}},
         true},
        {"hiscore.dat a folder in a writable program folder",
         [](const fs::path& program) { fs::create_directory(program / "hiscore.dat"); },
         {{true, 900}, {true, 600}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path program = root.path() / "bin", data = root.path() / "share" / "Korvel";
        fs::create_directories(program);
        c.prepare(program);
        Messages seen;
        std::vector<std::int32_t> saved;
        for (const Game& g : c.games) {
            SCOPED_TRACE("a game of " + std::to_string(g.score));
            auto writable = [&](const fs::path& p) { return g.programWritable || p != program; };
            CHiScoreStore store = CHiScoreStore::Choose(program, data, writable);
            CHiScoreTable t{};
            store.Load(t, seen.Sink());
            for (std::int32_t s : saved)
                EXPECT_NE(std::find_if(t, t + 5, [s](const CHiScoreEntry& e) { return e.nScore == s; }),
                          t + 5)
                    << s << " is not in the table";
            ASSERT_GE(InsertHiScoreEntry(t, g.score, kStamp), 0);
            ASSERT_TRUE(store.Save(t, seen.Sink()));
            saved.push_back(g.score);

            CHiScoreTable again{};
            CHiScoreStore::Choose(program, data, writable).Load(again, seen.Sink());
            EXPECT_EQ(Entries(again), Entries(t)) << "a new store loads what was saved";
        }
        const HiScoreBytes last = [&] {
            CHiScoreTable t{};
            CHiScoreStore::Choose(program, data, [](const fs::path&) { return true; }).Load(t, nullptr);
            return EncodeHiScores(t);
        }();
        EXPECT_EQ(ReadFile((c.programFileAtEnd ? program : data) / "hiscore.dat"),
                  std::string(last.begin(), last.end()));
        for (const std::string& line : seen.lines) {
            EXPECT_EQ(line.find("the old file is kept"), std::string::npos) << "no file was there: " << line;
            EXPECT_TRUE(line.ends_with("\n") && line.find('\r') == std::string::npos) << line;
        }
    }
}

// A save that fails beside the program goes to the data folder and says so;
// a save failing there too is reported as lost.
TEST_F(HiScoreStoreTest, ASaveThatFailsBesideTheProgramGoesToTheDataFolder) {
    const fs::path program = dir.path() / "bin", data = dir.path() / "share" / "Korvel";
    fs::create_directories(program / "hiscore.dat");
    CHiScoreStore store = CHiScoreStore::Choose(program, data, [](const fs::path&) { return true; });
    CHiScoreTable t;
    SetDefaultHiScores(t);
    InsertHiScoreEntry(t, 900, kStamp);
    ASSERT_TRUE(store.Save(t, messages.Sink()));
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], "hiscore.dat: cannot write " + (program / "hiscore.dat").string() +
                                     ": Is a directory; the table is saved in " +
                                     (data / "hiscore.dat").string() + " instead\n");
    const HiScoreBytes bytes = EncodeHiScores(t);
    EXPECT_EQ(ReadFile(data / "hiscore.dat"), std::string(bytes.begin(), bytes.end()));

    // Nowhere to go.
    fs::remove_all(dir.path() / "share");
    WriteFile(dir.path() / "share", "a file where the folder should be");
    messages.lines.clear();
    EXPECT_FALSE(store.Save(t, messages.Sink()));
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_NE(messages.lines[0].find("nor can it be saved elsewhere: cannot create " + data.string()),
              std::string::npos)
        << messages.lines[0];
}

std::set<std::string> NamesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::vector<std::int32_t> Scores(const CHiScoreTable& t) {
    std::vector<std::int32_t> out;
    for (const CHiScoreEntry& e : t)
        out.push_back(e.nScore);
    return out;
}

std::string TableFile(std::int32_t best) {
    CHiScoreTable t;
    SetDefaultHiScores(t);
    InsertHiScoreEntry(t, best, kStamp);
    const HiScoreBytes bytes = EncodeHiScores(t);
    return std::string(bytes.begin(), bytes.end());
}

// Another game's save of one score into the default table, in a child
// process; inChild runs there first. The caller waits for the child.
pid_t SaveInChild(const CHiScoreStore& store, std::int32_t score, const std::function<void()>& inChild = {}) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (inChild) inChild();
        CHiScoreTable t;
        SetDefaultHiScores(t);
        InsertHiScoreEntry(t, score, kStamp);
        ::_exit(store.Save(t, nullptr) ? 0 : 1);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

// Whether the child's save ended and said it saved.
bool SavedInChild(pid_t pid) {
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder's lock as another game's save holds it, until released.
class FolderLocked {
public:
    explicit FolderLocked(const fs::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0) << folder;
        if (fd_ >= 0) {
            EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
        }
    }
    ~FolderLocked() { Release(); }
    FolderLocked(const FolderLocked&) = delete;
    FolderLocked& operator=(const FolderLocked&) = delete;

    // In a child process this leaves the lock to the parent's descriptor alone.
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A game killed in the middle of a save: in a child process whose file size
// limit lets only part of the table through, the write itself ends the
// process (SIGXFSZ) before the temporary file is renamed.
void SaveKilledMidWrite(const CHiScoreStore& store) {
    const pid_t pid = SaveInChild(store, 900, [] {
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 60;
        ::setrlimit(RLIMIT_FSIZE, &small);
    });
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not killed: " << status;
}

// In a child process: the process stops (SIGSTOP) as soon as a file is
// created in the folder, which is where a save stands once it has read the
// table and made its temporary file: a game stopped there, or a slow disk.
void StopOnceAFileIsCreatedIn(const fs::path& folder) {
    struct sigaction stop {};
    stop.sa_handler = [](int) { ::raise(SIGSTOP); };
    stop.sa_flags = SA_RESTART;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::sigaction(SIGUSR1, &stop, nullptr) != 0 || ::fcntl(fd, F_SETSIG, SIGUSR1) != 0 ||
        ::fcntl(fd, F_NOTIFY, DN_CREATE) != 0)
        ::_exit(2);
}

// Only what a killed save left is removed at the next start, from either
// folder the game saves in; the player's files of similar names stay, as do
// the unmarked temporaries of older builds.
TEST_F(HiScoreStoreTest, KilledSavesGoAndLookAlikesStayInBothFolders) {
    struct Case {
        const char* name;
        bool programWritableAtSave;
    };
    const Case cases[] = {
        {"a save killed beside the program", true},
        {"a save killed in the data folder, the program folder read-only then", false},
    };
    const char* const lookAlikes[] = {".hiscore.dat.backup", ".hiscore.dat.old123", ".hiscore.dat.AbC123"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path program = root.path() / "bin", data = root.path() / "share" / "Korvel";
        fs::create_directories(program);
        fs::create_directories(data);
        for (const fs::path& folder : {program, data}) {
            for (const char* name : lookAlikes) {
                WriteFile(folder / name, "the player's own");
                MakeOld(folder / name, 7200);
            }
        }
        const fs::path savedIn = c.programWritableAtSave ? program : data;
        const std::set<std::string> before = NamesIn(savedIn);
        SaveKilledMidWrite(CHiScoreStore::Choose(
            program, data, [&](const fs::path& p) { return c.programWritableAtSave || p != program; }));
        std::vector<std::string> left;
        for (const std::string& name : NamesIn(savedIn))
            if (!before.contains(name)) left.push_back(name);
        ASSERT_EQ(left.size(), 1u) << "the killed save left its temporary file";
        const fs::path temporary = savedIn / left[0];
        EXPECT_LT(fs::file_size(temporary), 120u) << "the write died part-way";
        MakeOld(temporary, 120);

        // The next start, with the program folder writable: as the game loads.
        CHiScoreStore next = CHiScoreStore::Choose(program, data, [](const fs::path&) { return true; });
        Messages seen;
        next.RemoveStaleTemporaries(seen.Sink());
        CHiScoreTable t{};
        EXPECT_EQ(next.Load(t, seen.Sink()), HiScoreReadResult::kMissing);
        EXPECT_FALSE(fs::exists(temporary)) << temporary;
        for (const fs::path& folder : {program, data})
            for (const char* name : lookAlikes)
                EXPECT_TRUE(fs::exists(folder / name)) << folder / name;
        EXPECT_TRUE(seen.lines.empty());
    }
}

// Two games that load the same table and each save a score: the second save
// keeps the first one's score, also when the games reach the folder by
// different paths (one through a symbolic link). The table of the game that
// saved last is the file's, as the player sees it next.
TEST_F(HiScoreStoreTest, TwoGamesSavingOneFileKeepEachOthersScores) {
    struct Case {
        const char* name;
        bool secondThroughLink;
    };
    const Case cases[] = {{"both through the folder", false}, {"the second through a link to it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path folder = root.path() / "Korvel", link = root.path() / "link";
        fs::create_directory(folder);
        fs::create_directory_symlink(folder, link);
        CHiScoreStore first(folder), second(c.secondThroughLink ? link : folder);
        CHiScoreTable a{}, b{};
        first.Load(a, messages.Sink());
        second.Load(b, messages.Sink());
        ASSERT_EQ(InsertHiScoreEntry(a, 900, kStamp), 0);
        ASSERT_EQ(InsertHiScoreEntry(b, 800, kStamp), 0);
        ASSERT_TRUE(first.Save(a, messages.Sink()));
        ASSERT_TRUE(second.Save(b, messages.Sink()));

        CHiScoreTable fresh{};
        CHiScoreStore(folder).Load(fresh, messages.Sink());
        EXPECT_EQ(Scores(fresh), (std::vector<std::int32_t>{900, 800, 500, 400, 300}));
        EXPECT_EQ(Entries(b), Entries(fresh)) << "the second game's table is the file's";

        // And the first game's next save keeps the second's score in turn.
        ASSERT_EQ(InsertHiScoreEntry(a, 700, kStamp), 1);
        ASSERT_TRUE(first.Save(a, messages.Sink()));
        CHiScoreStore(link).Load(fresh, messages.Sink());
        EXPECT_EQ(Scores(fresh), (std::vector<std::int32_t>{900, 800, 700, 500, 400}));
        EXPECT_EQ(Entries(a), Entries(fresh));
        EXPECT_TRUE(messages.lines.empty());
    }
}

// A save waits while another game saves into the same folder (holds its
// lock), whichever path each takes to the folder, also where hiscore.dat is a
// link into the folder.
TEST_F(HiScoreStoreTest, ASaveWaitsForAnotherGamesSaveInTheSameFolder) {
    struct Case {
        const char* name;
        bool lockThroughLink;
        bool saveThroughLink;
        bool fileLinked; // the save goes to a folder of its own whose hiscore.dat links into the folder
    };
    const Case cases[] = {
        {"locked through the folder, saved through a link", false, true, false},
        {"locked through a link, saved through the folder", true, false, false},
        {"locked at the end of a linked hiscore.dat", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path folder = root.path() / "Korvel", link = root.path() / "link",
                       own = root.path() / "own";
        fs::create_directory(folder);
        fs::create_directory_symlink(folder, link);
        fs::create_directory(own);
        fs::create_symlink("../Korvel/hiscore.dat", own / "hiscore.dat");
        FolderLocked lock(c.lockThroughLink ? link : folder);
        const fs::path savedIn = c.fileLinked ? own : c.saveThroughLink ? link : folder;
        const pid_t pid = SaveInChild(CHiScoreStore(savedIn), 900, [&lock] { lock.Release(); });
        // Time enough for an unlocked save to finish; a waiting one has not.
        ::usleep(300'000);
        const bool savedWhileLocked =
            fs::exists(folder / "hiscore.dat") || !fs::is_symlink(own / "hiscore.dat");
        lock.Release();
        EXPECT_TRUE(SavedInChild(pid));
        EXPECT_FALSE(savedWhileLocked) << "the save did not wait for the folder's lock";
        EXPECT_TRUE(fs::exists(folder / "hiscore.dat"));
    }
}

// A game stopped in the middle of a save holds the folder's lock for good:
// another game's save still ends, and keeps both the file's scores and its own.
TEST_F(HiScoreStoreTest, ALockNeverReleasedDoesNotHoldASaveForever) {
    TempDir root;
    const fs::path folder = root.path() / "Korvel";
    fs::create_directory(folder);
    WriteFile(folder / "hiscore.dat", TableFile(777));
    FolderLocked lock(folder);
    const pid_t pid = SaveInChild(CHiScoreStore(folder), 900, [&lock] {
        lock.Release();
        ::alarm(20); // a save that waits for good ends here, as a failure
    });
    ASSERT_TRUE(SavedInChild(pid)) << "the save never ended";
    lock.Release();
    CHiScoreTable loaded;
    CHiScoreStore(folder).Load(loaded, nullptr);
    EXPECT_EQ(loaded[0].nScore, 900);
    EXPECT_EQ(loaded[1].nScore, 777);
}

// A save held up between reading the file and putting its own in place (its
// game stopped there, a slow disk) while another game saves: once both have
// ended, the file holds both scores, and the other save waited no longer
// than a save waits for the folder's lock.
TEST_F(HiScoreStoreTest, ASaveHeldUpBeforeItsRenameKeepsWhatAnotherSavedMeanwhile) {
    struct Case {
        const char* name;
        bool fileBefore;
        std::vector<std::int32_t> scores;
    };
    const Case cases[] = {
        {"over the file both read", true, {900, 800, 777, 500, 400}},
        {"where no file was yet", false, {900, 800, 500, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path folder = root.path() / "Korvel";
        fs::create_directory(folder);
        if (c.fileBefore) WriteFile(folder / "hiscore.dat", TableFile(777));
        const pid_t pid = SaveInChild(CHiScoreStore(folder), 900, [&] { StopOnceAFileIsCreatedIn(folder); });
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the save was not held up";

        CHiScoreTable t;
        SetDefaultHiScores(t);
        InsertHiScoreEntry(t, 800, kStamp);
        const auto start = std::chrono::steady_clock::now();
        const bool saved = CHiScoreStore(folder).Save(t, messages.Sink());
        const auto took = std::chrono::steady_clock::now() - start;
        ::kill(pid, SIGCONT);
        EXPECT_TRUE(SavedInChild(pid));
        EXPECT_TRUE(saved);
        EXPECT_LT(took, std::chrono::seconds(10)) << "the save waited for the one held up";

        CHiScoreTable fresh{};
        EXPECT_EQ(CHiScoreStore(folder).Load(fresh, messages.Sink()), HiScoreReadResult::kLoaded);
        EXPECT_EQ(Scores(fresh), c.scores);
        EXPECT_EQ(NamesIn(folder), std::set<std::string>{"hiscore.dat"}) << "a temporary file is left";
        EXPECT_TRUE(messages.lines.empty());
    }
}

// A hiscore.dat that is a symbolic link (into a folder of the player's, or to
// the table of another folder that two logins share) stays one: the save
// writes the file at the end of the links, its temporary beside that file,
// and the next start clears killed saves' temporaries there too. A link that
// leads nowhere a table can be written fails the save and changes nothing.
TEST_F(HiScoreStoreTest, ASaveWritesThroughALinkedHiscoreDat) {
    struct Case {
        const char* name;
        // Makes the links of the game's folder (and the others they need);
        // shared is a folder of the player's holding a table.
        std::function<void(const fs::path& game, const fs::path& shared)> make;
        const char* endsAt; // below the root: the file the save writes; nullptr: the save fails
        const char* failure;
    };
    const Case cases[] = {
        {"a relative link",
         [](const fs::path& game, const fs::path&) {
             fs::create_symlink("../shared/hiscore.dat", game / "hiscore.dat");
         },
         "shared/hiscore.dat", nullptr},
        {"an absolute link",
         [](const fs::path& game, const fs::path& shared) {
             fs::create_symlink(shared / "hiscore.dat", game / "hiscore.dat");
         },
         "shared/hiscore.dat", nullptr},
        {"a chain of links",
         [](const fs::path& game, const fs::path& shared) {
             fs::create_symlink("../shared/table", game / "hiscore.dat");
             fs::create_symlink("hiscore.dat", shared / "table");
         },
         "shared/hiscore.dat", nullptr},
        {"a link to a file not there yet, in a folder that is",
         [](const fs::path& game, const fs::path&) {
             fs::create_symlink("../shared/new.dat", game / "hiscore.dat");
         },
         "shared/new.dat", nullptr},
        {"a loop of links",
         [](const fs::path& game, const fs::path&) {
             fs::create_symlink("other", game / "hiscore.dat");
             fs::create_symlink("hiscore.dat", game / "other");
         },
         nullptr, "Too many levels of symbolic links"},
        {"a link into a folder that is not there",
         [](const fs::path& game, const fs::path&) {
             fs::create_symlink("../gone/hiscore.dat", game / "hiscore.dat");
         },
         nullptr, "whose folder cannot be reached"},
        {"a link to something that is not a file",
         [](const fs::path& game, const fs::path& shared) {
             ASSERT_EQ(::mkfifo((shared / "fifo").c_str(), 0600), 0);
             fs::create_symlink(shared / "fifo", game / "hiscore.dat");
         },
         nullptr, "which is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path game = root.path() / "game", shared = root.path() / "shared";
        fs::create_directory(game);
        fs::create_directory(shared);
        WriteFile(shared / "hiscore.dat", TableFile(777));
        c.make(game, shared);
        const fs::path linkText = fs::read_symlink(game / "hiscore.dat");
        const std::set<std::string> gameNames = NamesIn(game), sharedNames = NamesIn(shared);
        Messages seen;
        CHiScoreStore store(game);
        CHiScoreTable t;
        store.Load(t, nullptr);
        InsertHiScoreEntry(t, 900, kStamp);
        const bool saved = store.Save(t, seen.Sink());

        EXPECT_EQ(saved, c.endsAt != nullptr);
        EXPECT_TRUE(fs::is_symlink(game / "hiscore.dat")) << "the link became a file";
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(game / "hiscore.dat", ec), linkText);
        if (c.endsAt) {
            EXPECT_TRUE(seen.lines.empty()) << seen.lines[0];
            ASSERT_TRUE(fs::is_regular_file(root.path() / c.endsAt));
            const HiScoreBytes bytes = EncodeHiScores(t);
            EXPECT_EQ(ReadFile(root.path() / c.endsAt), std::string(bytes.begin(), bytes.end()));
            EXPECT_EQ(t[0].nScore, 900);
            if (c.endsAt != std::string("shared/hiscore.dat")) {
                EXPECT_EQ(ReadFile(shared / "hiscore.dat"), TableFile(777));
            }
            // Nothing else came in either folder: no temporary is left.
            std::set<std::string> names = sharedNames;
            names.insert(fs::path(c.endsAt).filename().string());
            EXPECT_EQ(NamesIn(shared), names);
            EXPECT_EQ(NamesIn(game), gameNames);

            // A save killed there leaves its temporary beside the file: the
            // next start clears it.
            const fs::path killed = shared / ".hiscore.dat.kvtmp-k1ll3d";
            WriteFile(killed, "partial");
            MakeOld(killed, 3600);
            EXPECT_EQ(store.RemoveStaleTemporaries(seen.Sink()), 1);
            EXPECT_FALSE(fs::exists(killed));
        } else {
            ASSERT_EQ(seen.lines.size(), 1u);
            EXPECT_NE(seen.lines[0].find(c.failure), std::string::npos) << seen.lines[0];
            EXPECT_NE(seen.lines[0].find("the new score is not kept"), std::string::npos) << seen.lines[0];
            EXPECT_EQ(NamesIn(game), gameNames);
            EXPECT_EQ(NamesIn(shared), sharedNames);
            EXPECT_EQ(ReadFile(shared / "hiscore.dat"), TableFile(777));
        }
    }
}

// Each warning names the file it is about and says which table is shown.
TEST_F(HiScoreStoreTest, WarningsNameTheirFileAndTheTableShown) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& programFile, const fs::path& dataFile)> prepare;
        std::function<std::vector<std::string>(const std::string& programFile, const std::string& dataFile)>
            lines;
        std::int32_t best; // of the table shown
    };
    const Case cases[] = {
        {"a FIFO beside the program, a table in the data folder",
         [](const fs::path& p, const fs::path& d) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
             WriteFile(d, TableFile(777));
         },
         [](const std::string& p, const std::string& d) {
             return std::vector<std::string>{"hiscore.dat: cannot read " + p +
                                             ": not a regular file; the table in " + d + " is used\n"};
         },
         777},
        {"a folder beside the program, a table in the data folder",
         [](const fs::path& p, const fs::path& d) {
             fs::create_directory(p);
             WriteFile(d, TableFile(777));
         },
         [](const std::string& p, const std::string& d) {
             return std::vector<std::string>{"hiscore.dat: cannot read " + p +
                                             ": Is a directory; the table in " + d + " is used\n"};
         },
         777},
        {"a FIFO beside the program, no table in the data folder",
         [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::string& p, const std::string&) {
             return std::vector<std::string>{"hiscore.dat: cannot read " + p +
                                             ": not a regular file; the default table is used\n"};
         },
         500},
        {"a table beside the program, a folder in the data folder",
         [](const fs::path& p, const fs::path& d) {
             WriteFile(p, TableFile(777));
             fs::create_directory(d);
         },
         [](const std::string& p, const std::string& d) {
             return std::vector<std::string>{"hiscore.dat: cannot read " + d +
                                             ": Is a directory; the table in " + p + " is used\n"};
         },
         777},
        {"a record out of range in the data folder",
         [](const fs::path& p, const fs::path& d) {
             WriteFile(p, TableFile(777));
             std::string broken = TableFile(888);
             broken.replace(48, 24, Record(300, 2020, 13, 1, 0, 0));
             WriteFile(d, broken);
         },
         [](const std::string&, const std::string& d) {
             return std::vector<std::string>{"hiscore.dat: record 2 of " + d +
                                             " is out of range; its default is used\n"};
         },
         888},
        {"a short table beside the program",
         [](const fs::path& p, const fs::path&) { WriteFile(p, "7 bytes"); },
         [](const std::string& p, const std::string&) {
             return std::vector<std::string>{"hiscore.dat: the file holds 7 bytes instead of 120 (" + p +
                                             "); missing records take their defaults\n"};
         },
         500},
        {"records out of order in the data folder",
         [](const fs::path&, const fs::path& d) {
             WriteFile(d, DefaultRecord(1) + DefaultRecord(0) + DefaultRecord(2) + DefaultRecord(3) +
                              DefaultRecord(4));
         },
         [](const std::string&, const std::string& d) {
             return std::vector<std::string>{"hiscore.dat: the records of " + d +
                                             " are out of order; sorted best first\n"};
         },
         500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const fs::path program = root.path() / "bin", data = root.path() / "share" / "Korvel";
        fs::create_directories(program);
        fs::create_directories(data);
        const fs::path programFile = program / "hiscore.dat", dataFile = data / "hiscore.dat";
        c.prepare(programFile, dataFile);
        Messages seen;
        CHiScoreTable t{};
        CHiScoreStore::Choose(program, data, [](const fs::path&) { return true; }).Load(t, seen.Sink());
        EXPECT_EQ(seen.lines, c.lines(programFile.string(), dataFile.string()));
        EXPECT_EQ(t[0].nScore, c.best);
    }
}

// A score that no folder takes is said to be lost, naming where the save
// was tried; the table of this game still shows it.
TEST_F(HiScoreStoreTest, AScoreSavedNowhereIsSaidToBeNotKept) {
    const fs::path program = dir.path() / "bin", data = dir.path() / "share" / "Korvel";
    const std::string programFile = (program / "hiscore.dat").string();
    // Running as any user, even one who may write everywhere: a folder where
    // hiscore.dat should be takes no file, nor does a file where the data
    // folder should be.
    fs::create_directories(program / "hiscore.dat");
    WriteFile(dir.path() / "share", "a file where the folder should be");
    std::error_code notDirectory = std::make_error_code(std::errc::not_a_directory);
    const std::string cannotCreateData = "cannot create " + data.string() + ": " + notDirectory.message();
    struct Case {
        const char* name;
        CHiScoreStore store;
        std::string line;
    };
    const Case cases[] = {
        {"the program folder taking no file, nor the data folder",
         CHiScoreStore::Choose(program, data, [](const fs::path&) { return true; }),
         "hiscore.dat: cannot write " + programFile + ": Is a directory; nor can it be saved elsewhere: " +
             cannotCreateData + "; the new score is not kept\n"},
        {"the program folder read-only, the data folder not to be made",
         CHiScoreStore::Choose(program, data, [&](const fs::path& p) { return p != program; }),
         "hiscore.dat: " + cannotCreateData + "; nor can it be saved elsewhere: cannot write " + programFile +
             ": Is a directory; the new score is not kept\n"},
        {"one folder alone", CHiScoreStore(data),
         "hiscore.dat: " + cannotCreateData + "; the new score is not kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages seen;
        CHiScoreTable t;
        SetDefaultHiScores(t);
        InsertHiScoreEntry(t, 900, kStamp);
        EXPECT_FALSE(c.store.Save(t, seen.Sink()));
        EXPECT_EQ(seen.lines, std::vector<std::string>{c.line});
        EXPECT_EQ(t[0].nScore, 900);
    }
}

TEST_F(HiScoreStoreTest, MissingProgramFolderIsNotWritable) {
    EXPECT_TRUE(IsWritableDirectory(dir.path()));
    EXPECT_FALSE(IsWritableDirectory(dir.path() / "absent"));
    WriteFile(dir.path() / "file", "x");
    EXPECT_FALSE(IsWritableDirectory(dir.path() / "file"));
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HiScoreLocationTest, UserDataFolder) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/srv/data");
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(GetUserDataDirectory(), fs::path("/srv/data/Korvel"));
    }
    for (const char* xdgValue : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        ScopedEnv xdg("XDG_DATA_HOME", xdgValue);
        ScopedEnv home("HOME", "/home/player");
        EXPECT_EQ(GetUserDataDirectory(), fs::path("/home/player/.local/share/Korvel"));
    }
}

TEST(HiScoreLocationTest, ProgramFolderIsTheFolderOfTheRunningProgram) {
    fs::path dir = GetProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(fs::exists(dir / "game_framework_hiscore_test"));
}

} // namespace

namespace {

TEST(HiScoreTest, AnyFileImageGivesAShowableSortedTable) {
    std::uint32_t state = 12345;
    auto nextByte = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<unsigned char>(state >> 24);
    };
    for (int round = 0; round < 500; ++round) {
        std::vector<unsigned char> image(static_cast<std::size_t>(round % 130));
        for (auto& b : image)
            b = (round % 3 == 0) ? nextByte() : static_cast<unsigned char>(nextByte() % 4);
        CHiScoreTable t;
        DecodeHiScores(image.data(), image.size(), t, nullptr);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(IsValidHiScore(t[i]));
            if (i > 0) {
                EXPECT_GE(t[i - 1].nScore, t[i].nScore);
            }
        }
    }
}

} // namespace
