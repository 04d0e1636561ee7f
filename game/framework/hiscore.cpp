#include "game/framework/hiscore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Report(const DebugTextSink& sink, const std::string& text) {
    if (sink) sink(text + "\n");
}

std::string Describe(int err) {
    return std::strerror(err);
}

void PutInt32(unsigned char* p, std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

std::int32_t GetInt32(const unsigned char* p) {
    std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                      (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

bool InRange(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v >= lo && v <= hi;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The Xs of mkostemp, which it replaces with letters and digits.
constexpr std::size_t kTempSuffixLength = 6;

bool IsTemporaryName(std::string_view name) {
    const std::string_view prefix = kHiScoreTempPrefix;
    if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
    return name.substr(prefix.size())
               .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
           std::string_view::npos;
}

enum class ReadOutcome { kRead, kMissing, kFailed };

// Which file a path named when it was read: a save that cannot swap files
// atomically compares it just before its rename.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool IsRead(HiScoreReadResult result) {
    return result == HiScoreReadResult::kLoaded || result == HiScoreReadResult::kRepaired;
}

// Reads up to limit bytes of the file into out; more tells whether the file
// goes on beyond them.
ReadOutcome ReadPrefix(const fs::path& path, std::size_t limit, std::string& out, bool& more, int& err,
                       FileIdentity* identity) {
    out.clear();
    more = false;
    // Without blocking: a FIFO or a device by that name must not stop the game.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return err == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return ReadOutcome::kFailed;
    }
    if (identity) *identity = FileIdentity{st.st_dev, st.st_ino};
    char buf[256];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return ReadOutcome::kFailed;
        }
        if (n == 0) break;
        std::size_t room = limit - out.size();
        std::size_t take = std::min<std::size_t>(room, static_cast<std::size_t>(n));
        out.append(buf, take);
        if (take < static_cast<std::size_t>(n)) {
            more = true;
            break;
        }
    }
    ::close(fd);
    return ReadOutcome::kRead;
}

// Reads the file into the table (the defaults when it is missing or
// unreadable). Problems with its records go to the sink; why an unreadable
// file could not be read is left in failure, for the caller to say which
// table is used instead.
HiScoreReadResult LoadFile(const fs::path& path, CHiScoreTable& table, const DebugTextSink& sink,
                           std::string& failure, FileIdentity* identity = nullptr) {
    std::string bytes;
    bool more = false;
    int err = 0;
    ReadOutcome outcome = ReadPrefix(path, kHiScoreFileSize, bytes, more, err, identity);
    if (outcome == ReadOutcome::kMissing) {
        SetDefaultHiScores(table);
        return HiScoreReadResult::kMissing;
    }
    if (outcome == ReadOutcome::kFailed) {
        failure = "hiscore.dat: cannot read " + path.string() + ": " +
                  (err == EINVAL ? std::string("not a regular file") : Describe(err));
        SetDefaultHiScores(table);
        return HiScoreReadResult::kFailed;
    }
    // One byte past the table is enough to tell a long file from a sound one.
    std::size_t size = bytes.size() + (more ? 1 : 0);
    bytes.resize(size);
    return DecodeHiScores(reinterpret_cast<const unsigned char*>(bytes.data()), size, table, sink, path);
}

bool IsRegularFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Holds the lock of one folder while a save reads, merges and replaces its
// file. The lock belongs to the folder's inode, so every path to the folder,
// one through a symbolic link too, meets the same lock. A file system without
// locks leaves the save unlocked, as before locks were taken.
class FolderLock {
    static constexpr int kLockWaitMs = 3000;

public:
    explicit FolderLock(const fs::path& dir)
        : fd_(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        // Saves hold the lock for milliseconds. A game stopped in the middle of
        // one must not freeze this one: after a few seconds the save goes ahead
        // unlocked (it still merges what the file holds).
        for (int waited = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && waited < kLockWaitMs; waited += 10) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            ::usleep(10 * 1000);
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Makes a rename in the folder durable; a failure here loses nothing.
    void Sync() const {
        if (fd_ >= 0) ::fsync(fd_);
    }

private:
    int fd_;
};

// A chain of symbolic links longer than this is taken for a loop, as the
// kernel takes it.
constexpr int kMaxLinks = 40;

// The file a save replaces: hiscore.dat itself, or the end of its chain of
// symbolic links (a player's link into a folder of theirs, or to another
// folder's table that two logins share), so that the link stays. An end that
// does not exist yet is created, where its folder exists.
bool ResolveLinks(const fs::path& file, fs::path& target, std::string& problem) {
    fs::path at = file;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) break;
            problem = "cannot look at " + at.string() + ": " + Describe(errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            // A link to a device or a folder (/dev/null, say) is no table to
            // replace.
            if (links > 0 && !S_ISREG(st.st_mode)) {
                problem = "cannot write " + file.string() + ": it is a link to " + at.string() +
                          ", which is not a regular file";
                return false;
            }
            break;
        }
        if (links == kMaxLinks) {
            problem = "cannot write " + file.string() + ": " + Describe(ELOOP);
            return false;
        }
        std::error_code ec;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) {
            problem = "cannot read the link " + at.string() + ": " + ec.message();
            return false;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    if (at != file) {
        const fs::path folder = at.parent_path().empty() ? fs::path(".") : at.parent_path();
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            problem = "cannot write " + file.string() + ": it is a link to " + at.string() +
                      ", whose folder cannot be reached";
            return false;
        }
    }
    target = at;
    return true;
}

// Writes the table to a new temporary file in dir, named in path.
bool WriteTemporary(const fs::path& dir, const CHiScoreTable& table, std::string& path,
                    std::string& problem) {
    path = (dir / (std::string(kHiScoreTempPrefix) + std::string(kTempSuffixLength, 'X'))).string();
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot create a file in " + dir.string() + ": " + Describe(errno);
        path.clear();
        return false;
    }
    HiScoreBytes bytes = EncodeHiScores(table);
    // mkstemp makes the file private; the table is not a secret. Should this
    // fail, a private file still serves.
    ::fchmod(fd, 0644);
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(path.c_str());
        path.clear();
        problem = "cannot write a file in " + dir.string() + ": " + Describe(err);
    }
    return ok;
}

// renameat2 with the flags: 0, or why it failed.
int Swap(const std::string& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

// The file system cannot swap or refuse to replace (some network and user
// space file systems): the save checks the file just before a plain rename.
bool CannotSwap(int err) {
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// However long the save takes, another game's save may come between its
// reading and its renaming; it goes round again this many times at most.
constexpr int kMaxSaveRounds = 100;

// Writes the table as hiscore.dat in dir (or where its links lead) through a
// temporary file, after merging in the table the file holds by then (table
// ends as written); on failure says what went wrong in problem.
//
// Nothing another save put in place is ever lost, whether or not it held the
// lock: the new file is swapped in (RENAME_EXCHANGE), so the one it displaced
// comes out under the temporary's name and is read; when it holds entries
// this save has not merged (another save came between), they are merged in
// and the merged table is swapped in again, until what comes out is known.
// The displaced file goes only once a table holding it is in place. Where no
// file is there yet, the new one is put there only if none came meanwhile
// (RENAME_NOREPLACE).
bool SaveIn(const fs::path& dir, CHiScoreTable& table, std::string& problem) {
    std::error_code ec;
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec) {
            problem = "cannot create " + dir.string() + ": " + ec.message();
            return false;
        }
    }
    fs::path target;
    if (!ResolveLinks(dir / kHiScoreFileName, target, problem)) return false;
    const fs::path folder = target.parent_path();
    // Saves into one folder take turns in the common case; a save that waits
    // too long goes ahead, and the swap below keeps it from losing anything.
    const FolderLock lock(folder);

    enum class Found { kMissing, kTable, kOther };
    Found found = Found::kMissing;
    FileIdentity readFrom;
    bool readAgain = true;
    // A temporary's name holding what another save had put in place, until a
    // table holding its entries is in place.
    std::string held;
    auto placed = [&] {
        // The table in place holds what the held file held.
        if (!held.empty()) ::unlink(held.c_str());
        lock.Sync();
        return true;
    };
    auto fail = [&](const std::string& tmp, int err) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        problem = "cannot write " + target.string() + ": " + Describe(err);
        if (!held.empty()) problem += "; the table another game saved meanwhile is left in " + held;
        return false;
    };
    for (int round = 0; round < kMaxSaveRounds; ++round) {
        if (readAgain) {
            // Another game may have saved since this one loaded: its entries
            // stay. The load already reported what is wrong with the file.
            CHiScoreTable onDisk;
            std::string unreadable;
            const HiScoreReadResult read = LoadFile(target, onDisk, nullptr, unreadable, &readFrom);
            found = read == HiScoreReadResult::kMissing ? Found::kMissing
                    : IsRead(read)                      ? Found::kTable
                                                        : Found::kOther;
            if (found == Found::kTable) MergeHiScores(table, onDisk, table);
            readAgain = false;
        }
        std::string tmp;
        if (!WriteTemporary(folder, table, tmp, problem)) {
            if (!held.empty()) problem += "; the table another game saved meanwhile is left in " + held;
            return false;
        }
        int err = 0;
        if (found == Found::kOther) {
            // Not a table (a FIFO, a file that cannot be read): replaced as
            // before, or refused by the rename (a folder).
            err = ::rename(tmp.c_str(), target.c_str()) == 0 ? 0 : errno;
            return err ? fail(tmp, err) : placed();
        }
        if (found == Found::kMissing) {
            err = Swap(tmp, target, RENAME_NOREPLACE);
            if (CannotSwap(err)) {
                struct stat st {};
                err = ::lstat(target.c_str(), &st) != 0 && errno == ENOENT ? 0 : EEXIST;
                if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
            }
            if (err == EEXIST) {
                // Another save created the file meanwhile.
                ::unlink(tmp.c_str());
                readAgain = true;
                continue;
            }
            return err ? fail(tmp, err) : placed();
        }
        err = Swap(tmp, target, RENAME_EXCHANGE);
        if (CannotSwap(err)) {
            // The file must still be the one read: otherwise read it again.
            struct stat st {};
            if (::lstat(target.c_str(), &st) != 0 || FileIdentity{st.st_dev, st.st_ino} != readFrom) {
                ::unlink(tmp.c_str());
                readAgain = true;
                continue;
            }
            err = ::rename(tmp.c_str(), target.c_str()) == 0 ? 0 : errno;
            return err ? fail(tmp, err) : placed();
        }
        if (err == ENOENT) {
            // The file went meanwhile.
            ::unlink(tmp.c_str());
            readAgain = true;
            continue;
        }
        if (err) return fail(tmp, err);
        // The new table is in place, with the entries of the table held.
        if (!held.empty()) ::unlink(held.c_str());
        held.clear();
        CHiScoreTable displaced;
        std::string unreadable;
        if (!IsRead(LoadFile(tmp, displaced, nullptr, unreadable))) {
            // Something else was put there meanwhile: it goes back.
            Swap(tmp, target, RENAME_EXCHANGE);
            ::unlink(tmp.c_str());
            readAgain = true;
            continue;
        }
        CHiScoreTable merged;
        MergeHiScores(table, displaced, merged);
        if (std::equal(merged, merged + kHiScoreCount, table)) {
            ::unlink(tmp.c_str());
            return placed();
        }
        std::copy(merged, merged + kHiScoreCount, table);
        held = tmp;
    }
    problem = "cannot write " + target.string() + ": other games kept saving meanwhile";
    if (!held.empty()) problem += "; the table another game saved meanwhile is left in " + held;
    return false;
}

// Of two entries with the same score, the later one ranks higher.
bool IsLater(const CHiScoreEntry& a, const CHiScoreEntry& b) {
    auto stamp = [](const CHiScoreEntry& e) {
        return std::tie(e.nYear, e.nMonth, e.nDay, e.nHour, e.nMinute);
    };
    return stamp(a) > stamp(b);
}

} // namespace

CHiScoreEntry DefaultHiScore(int rank) {
    CHiScoreEntry e;
    e.nScore = 500 - 100 * rank;
    e.nYear = 2007;
    e.nMonth = 1;
    e.nDay = 1;
    e.nHour = 0;
    e.nMinute = 0;
    return e;
}

void SetDefaultHiScores(CHiScoreTable& table) {
    for (int i = 0; i < kHiScoreCount; ++i)
        table[i] = DefaultHiScore(i);
}

bool IsValidHiScore(const CHiScoreEntry& e) {
    return InRange(e.nScore, 0, kHiScoreMaxScore) && InRange(e.nYear, 0, 9999) && InRange(e.nMonth, 1, 12) &&
           InRange(e.nDay, 1, 31) && InRange(e.nHour, 0, 23) && InRange(e.nMinute, 0, 59);
}

HiScoreBytes EncodeHiScores(const CHiScoreTable& table) {
    HiScoreBytes bytes{};
    for (int i = 0; i < kHiScoreCount; ++i) {
        unsigned char* p = bytes.data() + i * kHiScoreRecordSize;
        const CHiScoreEntry& e = table[i];
        PutInt32(p + 0, e.nScore);
        PutInt32(p + 4, e.nYear);
        PutInt32(p + 8, e.nMonth);
        PutInt32(p + 12, e.nDay);
        PutInt32(p + 16, e.nHour);
        PutInt32(p + 20, e.nMinute);
    }
    return bytes;
}

HiScoreReadResult DecodeHiScores(const unsigned char* data, std::size_t size, CHiScoreTable& table,
                                 const DebugTextSink& sink, const fs::path& file) {
    bool repaired = false;
    if (size != kHiScoreFileSize) {
        repaired = true;
        if (size < kHiScoreFileSize)
            Report(sink, "hiscore.dat: the file holds " + std::to_string(size) + " bytes instead of " +
                             std::to_string(kHiScoreFileSize) + " (" + file.string() +
                             "); missing records take their defaults");
        else
            Report(sink, "hiscore.dat: the file is longer than " + std::to_string(kHiScoreFileSize) +
                             " bytes (" + file.string() + "); the rest is ignored");
    }
    for (int i = 0; i < kHiScoreCount; ++i) {
        std::size_t at = i * kHiScoreRecordSize;
        if (at + kHiScoreRecordSize > size) {
            table[i] = DefaultHiScore(i);
            continue;
        }
        const unsigned char* p = data + at;
        CHiScoreEntry e;
        e.nScore = GetInt32(p + 0);
        e.nYear = GetInt32(p + 4);
        e.nMonth = GetInt32(p + 8);
        e.nDay = GetInt32(p + 12);
        e.nHour = GetInt32(p + 16);
        e.nMinute = GetInt32(p + 20);
        if (IsValidHiScore(e)) {
            table[i] = e;
        } else {
            repaired = true;
            Report(sink, "hiscore.dat: record " + std::to_string(i) + " of " + file.string() +
                             " is out of range; its default is used");
            table[i] = DefaultHiScore(i);
        }
    }
    auto better = [](const CHiScoreEntry& a, const CHiScoreEntry& b) { return a.nScore > b.nScore; };
    if (!std::is_sorted(table, table + kHiScoreCount, better)) {
        repaired = true;
        Report(sink, "hiscore.dat: the records of " + file.string() + " are out of order; sorted best first");
        std::stable_sort(table, table + kHiScoreCount, better);
    }
    return repaired ? HiScoreReadResult::kRepaired : HiScoreReadResult::kLoaded;
}

int InsertHiScoreEntry(CHiScoreTable& table, std::int32_t score, const CHiScoreStamp& when) {
    score = std::clamp(score, 0, kHiScoreMaxScore);
    int rank = -1;
    for (int n = kHiScoreCount - 1; n >= 0; --n) {
        if (table[n].nScore > score) break;
        if (n < kHiScoreCount - 1) table[n + 1] = table[n];
        table[n] = CHiScoreEntry{score, when.nYear, when.nMonth, when.nDay, when.nHour, when.nMinute};
        rank = n;
    }
    return rank;
}

void MergeHiScores(const CHiScoreTable& first, const CHiScoreTable& second, CHiScoreTable& merged) {
    // Entries of second that first holds as well are left out, each match
    // used once: a table with two equal entries keeps both.
    bool taken[kHiScoreCount] = {};
    std::vector<CHiScoreEntry> rest;
    for (const CHiScoreEntry& e : second) {
        bool same = false;
        for (int i = 0; i < kHiScoreCount && !same; ++i) {
            if (!taken[i] && first[i] == e) same = taken[i] = true;
        }
        if (!same) rest.push_back(e);
    }
    CHiScoreTable out;
    std::size_t a = 0, b = 0;
    for (int n = 0; n < kHiScoreCount; ++n) {
        bool fromFirst =
            b == rest.size() ||
            (a < kHiScoreCount && (first[a].nScore > rest[b].nScore ||
                                   (first[a].nScore == rest[b].nScore && !IsLater(rest[b], first[a]))));
        out[n] = fromFirst ? first[a++] : rest[b++];
    }
    std::copy(out, out + kHiScoreCount, merged);
}

CHiScoreStore::CHiScoreStore(fs::path directory, fs::path otherCopy, fs::path saveFallback)
    : directory_(std::move(directory)), otherCopy_(std::move(otherCopy)),
      saveFallback_(std::move(saveFallback)) {}

CHiScoreStore CHiScoreStore::Choose(const fs::path& programDir, const fs::path& dataDir,
                                    const std::function<bool(const fs::path&)>& isWritable) {
    if (!programDir.empty() && isWritable(programDir)) return CHiScoreStore(programDir, dataDir, dataDir);
    if (dataDir.empty()) return CHiScoreStore(programDir);
    // Should the data folder fail too, the program folder is tried after all.
    return CHiScoreStore(dataDir, programDir, programDir);
}

CHiScoreStore CHiScoreStore::ForProgram() {
    return Choose(GetProgramDirectory(), GetUserDataDirectory(), IsWritableDirectory);
}

HiScoreReadResult CHiScoreStore::Load(CHiScoreTable& table, const DebugTextSink& sink) const {
    const std::string kDefaultsUsed = "; the default table is used";
    CHiScoreTable own;
    std::string ownFailure;
    const HiScoreReadResult ownResult = LoadFile(GetFilePath(), own, sink, ownFailure);
    if (otherCopy_.empty() || otherCopy_ == directory_) {
        if (!ownFailure.empty()) Report(sink, ownFailure + kDefaultsUsed);
        std::copy(own, own + kHiScoreCount, table);
        return ownResult;
    }
    CHiScoreTable other;
    std::string otherFailure;
    const fs::path otherFile = otherCopy_ / kHiScoreFileName;
    const HiScoreReadResult otherResult = LoadFile(otherFile, other, sink, otherFailure);
    // Each unreadable file is named with the table shown in its place.
    if (!ownFailure.empty())
        Report(sink, ownFailure + (IsRead(otherResult) ? "; the table in " + otherFile.string() + " is used"
                                                       : kDefaultsUsed));
    if (!otherFailure.empty())
        Report(sink,
               otherFailure + (IsRead(ownResult) ? "; the table in " + GetFilePath().string() + " is used"
                                                 : kDefaultsUsed));
    if (IsRead(ownResult) && IsRead(otherResult)) {
        MergeHiScores(own, other, table);
        return ownResult == HiScoreReadResult::kLoaded && otherResult == HiScoreReadResult::kLoaded
                   ? HiScoreReadResult::kLoaded
                   : HiScoreReadResult::kRepaired;
    }
    if (IsRead(otherResult) || ownResult == HiScoreReadResult::kMissing) {
        std::copy(other, other + kHiScoreCount, table);
        return otherResult;
    }
    std::copy(own, own + kHiScoreCount, table);
    return ownResult;
}

bool CHiScoreStore::Save(CHiScoreTable& table, const DebugTextSink& sink) const {
    std::string problem;
    if (SaveIn(directory_, table, problem)) return true;
    // Only a regular file is left as it was; a folder or nothing by that name
    // keeps no table.
    std::string line = "hiscore.dat: " + problem;
    if (IsRegularFile(GetFilePath())) line += "; the old file is kept";
    bool saved = false;
    if (!saveFallback_.empty() && saveFallback_ != directory_) {
        std::string fallbackProblem;
        saved = SaveIn(saveFallback_, table, fallbackProblem);
        line += saved ? "; the table is saved in " + (saveFallback_ / kHiScoreFileName).string() + " instead"
                      : "; nor can it be saved elsewhere: " + fallbackProblem;
    }
    if (!saved) line += "; the new score is not kept";
    Report(sink, line);
    return saved;
}

int CHiScoreStore::RemoveStaleTemporaries(const DebugTextSink& sink, std::chrono::seconds minAge) const {
    std::vector<fs::path> folders;
    auto add = [&folders](const fs::path& dir) {
        folders.push_back(dir);
        // A hiscore.dat that is a link is saved beside the file it leads to.
        fs::path target;
        std::string problem;
        if (ResolveLinks(dir / kHiScoreFileName, target, problem)) folders.push_back(target.parent_path());
    };
    add(directory_);
    if (!saveFallback_.empty() && saveFallback_ != directory_) add(saveFallback_);
    int removed = 0;
    std::vector<fs::path> done;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const bool seen = std::any_of(done.begin(), done.end(), [&](const fs::path& d) {
            return d == folder || fs::equivalent(d.empty() ? "." : d, folder.empty() ? "." : folder, ec);
        });
        if (seen) continue;
        done.push_back(folder);
        removed += RemoveStaleTemporariesIn(folder, sink, minAge);
    }
    return removed;
}

int CHiScoreStore::RemoveStaleTemporariesIn(const fs::path& dir, const DebugTextSink& sink,
                                            std::chrono::seconds minAge) {
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    if (ec) return 0;
    const auto now = std::chrono::system_clock::now();
    int removed = 0;
    for (const fs::directory_entry& entry : it) {
        // Only names saves make; the player's look-alikes stay.
        if (!IsTemporaryName(entry.path().filename().string())) continue;
        // Only our own regular files, left long enough that no save of a
        // game still running can be writing them.
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
        if (now - modified < minAge) continue;
        if (::unlink(entry.path().c_str()) == 0) {
            ++removed;
        } else {
            Report(sink, "hiscore.dat: cannot remove the unfinished save " + entry.path().string() + ": " +
                             Describe(errno));
        }
    }
    return removed;
}

fs::path GetProgramDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

fs::path GetUserDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "Korvel";
    const char* home = std::getenv("HOME");
    std::string homeDir = (home && *home) ? home : "";
    if (homeDir.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) homeDir = pw->pw_dir;
    }
    if (homeDir.empty()) return {};
    return fs::path(homeDir) / ".local" / "share" / "Korvel";
}

bool IsWritableDirectory(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}
