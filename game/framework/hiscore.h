// The high-score table and its file, hiscore.dat: five records of 24 bytes,
// six little-endian signed 32-bit fields each, best first, 120 bytes in all.
#pragma once

#include "game/framework/debug_text.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

struct CHiScoreEntry {
    std::int32_t nScore = 0;
    std::int32_t nYear = 0;
    std::int32_t nMonth = 0;
    std::int32_t nDay = 0;
    std::int32_t nHour = 0;
    std::int32_t nMinute = 0;

    bool operator==(const CHiScoreEntry&) const = default;
};

// When a score was made (seconds are not kept).
struct CHiScoreStamp {
    std::int32_t nYear = 0;
    std::int32_t nMonth = 0;
    std::int32_t nDay = 0;
    std::int32_t nHour = 0;
    std::int32_t nMinute = 0;
};

constexpr int kHiScoreCount = 5;
constexpr std::size_t kHiScoreRecordSize = 24;
constexpr std::size_t kHiScoreFileSize = kHiScoreCount * kHiScoreRecordSize;
// The score counter never shows more than five digits.
constexpr std::int32_t kHiScoreMaxScore = 99999;
inline constexpr char kHiScoreFileName[] = "hiscore.dat";
// A save writes "<prefix>" + six letters or digits and renames it over the
// file. The mark "kvtmp-" tells these temporaries from the player's own files
// (".hiscore.dat.backup"): only names with it are ever removed.
inline constexpr char kHiScoreTempPrefix[] = ".hiscore.dat.kvtmp-";

using CHiScoreTable = CHiScoreEntry[kHiScoreCount];
using HiScoreBytes = std::array<unsigned char, kHiScoreFileSize>;

// 500, 400, 300, 200, 100, each made 2007-01-01 00:00.
void SetDefaultHiScores(CHiScoreTable& table);
CHiScoreEntry DefaultHiScore(int rank);

// Whether every field of a record lies in the range the table scene can show.
bool IsValidHiScore(const CHiScoreEntry& entry);

HiScoreBytes EncodeHiScores(const CHiScoreTable& table);

enum class HiScoreReadResult {
    kLoaded,   // a sound file, taken as it is
    kRepaired, // read, but short, long, out of range or out of order: the bad parts were replaced
    kMissing,  // no file: the default table
    kFailed,   // the file exists but could not be read: the default table
};

// Reads a file image into the table. Records the image does not fully hold
// and records with a field out of range take the default record of their
// place; the rest of the image (beyond 120 bytes) is ignored; a table out of
// order is sorted best first. Each problem is reported to the sink, naming
// file (where the image came from).
HiScoreReadResult DecodeHiScores(const unsigned char* data, std::size_t size, CHiScoreTable& table,
                                 const DebugTextSink& sink,
                                 const std::filesystem::path& file = kHiScoreFileName);

// Enters a score made at the given time: it goes above every entry lower than
// or equal to it, those move down and the last falls out. Returns the new
// entry's place 0 .. 4, or -1 when the score is below the whole table (and the
// table is unchanged). The score is held to 0 .. 99999 first.
int InsertHiScoreEntry(CHiScoreTable& table, std::int32_t score, const CHiScoreStamp& when);

// The five best entries of two tables (each best first), ranked as insertion
// ranks them: a higher score first, of equal scores the later one first. An
// entry both tables hold (every field equal) counts once; of equal entries,
// those of first come before those of second.
void MergeHiScores(const CHiScoreTable& first, const CHiScoreTable& second, CHiScoreTable& merged);

// Where hiscore.dat lives: the program folder when it is writable, otherwise
// the user's data folder. A table can be in both (the program folder was
// read-only for a while, or a save beside the program failed): loading reads
// both and keeps the best entries of the two. Several games may share a file:
// a save merges in what the file holds by then.
class CHiScoreStore {
public:
    // directory: where the file is read and written. otherCopy: a folder whose
    // hiscore.dat is read too and merged in (may be empty). saveFallback: where
    // a save goes when it cannot be written in directory (may be empty).
    explicit CHiScoreStore(std::filesystem::path directory, std::filesystem::path otherCopy = {},
                           std::filesystem::path saveFallback = {});

    // The store the game uses: the program folder (of /proc/self/exe) when it
    // is writable, otherwise $XDG_DATA_HOME/Korvel (~/.local/share/Korvel).
    static CHiScoreStore ForProgram();

    // The choice behind ForProgram, with its inputs given. Each folder's table
    // is read; a save that fails in the chosen folder goes to the other one.
    static CHiScoreStore Choose(const std::filesystem::path& programDir, const std::filesystem::path& dataDir,
                                const std::function<bool(const std::filesystem::path&)>& isWritable);

    const std::filesystem::path& GetDirectory() const { return directory_; }
    std::filesystem::path GetFilePath() const { return directory_ / kHiScoreFileName; }

    // Fills the table from the file (merged with the other copy's when both
    // are there), or with the defaults when there is none or it cannot be read
    // (a name that is not a regular file, such as a FIFO, counts as unreadable
    // and is opened without waiting). Each warning names its file and says
    // which table is used instead. Never writes.
    HiScoreReadResult Load(CHiScoreTable& table, const DebugTextSink& sink) const;

    // Writes the table as hiscore.dat, or as the file its symbolic links
    // lead to (the link stays; a loop, or a link into a folder that cannot be
    // reached or to what is not a regular file, fails the save). Reads the
    // file again and merges it into the table, so entries another game saved
    // since this one loaded stay; then writes the table to a temporary file
    // beside the file and swaps it in, so the old file stays whole when
    // anything fails. Should another game's save come between the read and
    // the swap, however long either takes, what it saved is merged in and the
    // table swapped in again: no save replaces a table it has not read. Saves
    // into one folder take turns under a lock on the folder (flock on the
    // folder itself, so a path through a symbolic link locks the same one),
    // waited for a few seconds at most. Then the fallback folder is tried the
    // same way. Creates the folder when needed. The table ends as merged:
    // what the file now holds. Reports a failure to the sink, saying when the
    // new score is kept nowhere; true when the table was written somewhere.
    bool Save(CHiScoreTable& table, const DebugTextSink& sink) const;

    // Removes the temporary files saves that never finished (the game was
    // killed) left in the folders saves go to, and beside the file a linked
    // hiscore.dat leads to: only this user's regular files
    // named with the mark saves put in their temporaries' names (see
    // kHiScoreTempPrefix), untouched for at least minAge. Returns how many went.
    int RemoveStaleTemporaries(const DebugTextSink& sink,
                               std::chrono::seconds minAge = std::chrono::seconds(60)) const;

private:
    static int RemoveStaleTemporariesIn(const std::filesystem::path& dir, const DebugTextSink& sink,
                                        std::chrono::seconds minAge);

    std::filesystem::path directory_;
    std::filesystem::path otherCopy_;
    std::filesystem::path saveFallback_;
};

// Folder of the running program (from /proc/self/exe); empty when unknown.
std::filesystem::path GetProgramDirectory();
// $XDG_DATA_HOME/Korvel, or $HOME/.local/share/Korvel when that is unset or
// not absolute; empty when neither can be found.
std::filesystem::path GetUserDataDirectory();
// An existing directory this process may create files in.
bool IsWritableDirectory(const std::filesystem::path& dir);
