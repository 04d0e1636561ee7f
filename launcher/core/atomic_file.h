// Files written whole or not at all: a temporary file beside the target is
// written, flushed to disk and renamed over the target. The temporary file,
// "." + the target's name + ".qvtmp-" + six letters or digits, stays locked
// (flock) while its writer lives. The mark "qvtmp-" tells these files from
// the user's own: only they are ever removed as temporaries.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Who may read and write a file written: its mode, when it has one its
// access ACL (the attribute's bytes, empty for none), and the group it
// belongs to. A temporary file that cannot take the ACL gets the mode
// withoutAcl instead (0600 unless a caller says otherwise): it never lets in
// anyone the ACL kept out. A file written with none has none, whatever default
// ACL its folder gives new files. A file that cannot be given its group (the
// writer is not in it) keeps the writer's, with no rights for it: no other
// group gains anything.
struct FileAccess {
    mode_t mode = 0600;
    std::string acl;
    std::optional<gid_t> group; // none: the writer's own
    mode_t withoutAcl = 0600;
};

// The access ACL of the file path names (links followed), empty when it has
// none or the file system keeps none.
std::string AccessAcl(const std::filesystem::path& path);

// Calls writer with a stream on a temporary file in the target's folder; the
// target is replaced only when the writer returns true and every byte reached
// the disk. On failure the temporary file is removed and the target untouched.
// Temporary files of the same target left by a killed writer go first (see
// RemoveStaleTemporaryFiles).
bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& writer,
                         mode_t mode = 0600);
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         const FileAccess& access);

// How a replacement that asks first (ReplaceFileIfUnchanged) ended.
enum class ReplaceResult {
    kReplaced,
    kFailed,        // a byte did not reach the disk, or the rename failed
    kTargetChanged, // the target no longer held what the writer read: left as it is
};

// As WriteFileAtomically, but just before the rename, with the temporary file
// written, `unchanged` is asked whether the target still holds what the
// writer's bytes were made from; when it does not, the temporary file is
// removed and the target left as it is (kTargetChanged), for the writer to
// take the new file in and write again.
ReplaceResult ReplaceFileIfUnchanged(const std::filesystem::path& target, std::string_view bytes,
                                     const FileAccess& access, const std::function<bool()>& unchanged);

// For tests: called with the target whenever a temporary file is written and
// about to replace it, before `unchanged` is asked (another writer acts
// there). None by default.
void SetBeforeReplaceHook(std::function<void(const std::filesystem::path& target)> hook);

// Writes bytes to a temporary file named for target, as above, then gives it
// the first of names (in target's folder) that no file holds: an existing
// file is never replaced, and each name holds all the bytes or none. The name
// given, or none when a byte did not reach the disk or no name was free; the
// temporary file is then removed.
std::optional<std::filesystem::path> WriteNewFileAtomically(const std::filesystem::path& target,
                                                            const std::vector<std::filesystem::path>& names,
                                                            std::string_view bytes, mode_t mode = 0600);

// Gives the file `from` the first of names that no file holds (a link, a
// FIFO or a dangling link holds its name too): an existing file is never
// replaced. The name given, or none (errno tells why) when none was free or the
// rename failed otherwise; `from` then stays where it was.
std::optional<std::filesystem::path> RenameToFreeName(const std::filesystem::path& from,
                                                      const std::vector<std::filesystem::path>& names);

// The file a write of path replaces: path itself, or, when path is a
// symbolic link (into a folder of the user's own files, say), the file at the
// end of its links, which may not exist yet. Written there, the links stay.
// None, when path is a link, if its links go round or deeper than the system
// follows, or one cannot be read; *error then says why.
std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path& path,
                                                 std::string* error = nullptr);

// Removes the temporary files a write of target left behind when its process
// was killed: those of this user, named with the writer's mark, whose lock is
// free. Files of a writer still at work, of other users, and of any other name
// (the user's ".config.xml.before" among them) are left alone. Returns how
// many were removed.
int RemoveStaleTemporaryFiles(const std::filesystem::path& target);
