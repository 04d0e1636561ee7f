#include "launcher/core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr const char* kAccessAclAttribute = "system.posix_acl_access";

// The mark that only the writer puts in a name: the cleaner takes nothing
// without it.
constexpr std::string_view kTemporaryMark = "qvtmp-";
constexpr std::size_t kTemporaryRandom = 6; // the Xs of mkostemp

FileAccess ModeOnly(mode_t mode) {
    FileAccess access;
    access.mode = mode;
    return access;
}

std::string TemporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + "." + std::string(kTemporaryMark);
}

// The access ACL that is acl with no rights for the owning group.
std::string AclWithoutOwningGroup(std::string acl) {
    // The attribute: a 4-byte version, then entries of a 2-byte tag, 2-byte
    // rights and 4-byte id, little-endian.
    constexpr std::size_t kHeader = 4, kEntry = 8;
    constexpr unsigned char kGroupObj = 0x04;
    for (std::size_t at = kHeader; at + kEntry <= acl.size(); at += kEntry) {
        if (static_cast<unsigned char>(acl[at]) == kGroupObj && acl[at + 1] == 0) {
            acl[at + 2] = 0;
            acl[at + 3] = 0;
        }
    }
    return acl;
}

// A temporary file beside its target, written and flushed to disk. Its
// lock lives as long as one descriptor of the file is open: lockFd keeps it
// until the file is renamed or removed.
struct Written {
    std::string temp;
    int lockFd = -1;
};

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

std::optional<Written> WriteTemporary(const std::filesystem::path& target,
                                      const std::function<bool(std::FILE*)>& writer,
                                      const FileAccess& access) {
    // What an earlier writer of the same file left when it was killed.
    RemoveStaleTemporaryFiles(target);
    const std::string pattern =
        (FolderOf(target) / TemporaryPrefix(target)).string() + std::string(kTemporaryRandom, 'X');
    std::string temp;
    int fd = -1;
    // A cleaner may take a new file before it is locked; it is unlinked then,
    // and another one is made.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = pattern;
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        struct stat st {};
        ::flock(fd, LOCK_EX); // without lock support the file simply stays unlocked
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return std::nullopt;
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // The file's group first, since a change of group may clear the mode's
    // set-group-ID bit. A group the writer may not give leaves the writer's
    // own, which gets no rights: the file's mode or ACL meant another group.
    bool ownGroupOnly = false;
    if (access.group) {
        struct stat made {};
        if (::fstat(fd, &made) != 0 || (made.st_gid != *access.group && ::fchown(fd, -1, *access.group) != 0))
            ownGroupOnly = true;
    }
    const mode_t groupBits = ownGroupOnly ? mode_t{070} : mode_t{0};
    const std::string acl = ownGroupOnly ? AclWithoutOwningGroup(access.acl) : access.acl;
    // A new file takes its folder's default ACL, which may let in someone the
    // file it replaces did not: a file without an ACL of its own gets none,
    // so its mode alone says who may read it. Dropped first, since a mode set
    // over an ACL changes the ACL's mask, not the group's rights.
    if (acl.empty() && ::fremovexattr(fd, kAccessAclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
        // An ACL that stays would let in whom it names: the file is the
        // user's alone instead.
        ::fchmod(fd, 0600);
    } else {
        ::fchmod(fd, access.mode & ~groupBits);
    }
    // The ACL sets the group bits (its mask) itself.
    if (!acl.empty() && ::fsetxattr(fd, kAccessAclAttribute, acl.data(), acl.size(), 0) != 0)
        ::fchmod(fd, access.withoutAcl & ~groupBits);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        ::unlink(temp.c_str());
        if (lockFd >= 0) ::close(lockFd);
        return std::nullopt;
    }
    bool ok = writer(stream);
    ok = (std::fflush(stream) == 0) && ok;
    ok = ok && !std::ferror(stream);
    ok = ok && ::fsync(::fileno(stream)) == 0;
    ok = (std::fclose(stream) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        if (lockFd >= 0) ::close(lockFd);
        return std::nullopt;
    }
    return Written{temp, lockFd};
}

// Makes a rename durable.
void SyncFolder(const std::filesystem::path& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

void Finish(const Written& written, bool placed) {
    if (!placed) ::unlink(written.temp.c_str());
    if (written.lockFd >= 0) ::close(written.lockFd);
}

// Gives the file a name no file holds yet; false with errno EEXIST when one
// does.
bool RenameWithoutReplacing(const std::string& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    // A file system without that rename: a new link fails on an existing name
    // the same way.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

std::function<void(const std::filesystem::path&)>& BeforeReplaceHook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

ReplaceResult WriteAtomically(const std::filesystem::path& target,
                              const std::function<bool(std::FILE*)>& writer, const FileAccess& access,
                              const std::function<bool()>& unchanged = {}) {
    const std::optional<Written> written = WriteTemporary(target, writer, access);
    if (!written) return ReplaceResult::kFailed;
    if (unchanged) {
        if (BeforeReplaceHook()) BeforeReplaceHook()(target);
        // A change that lands after this look and before the rename is still
        // lost: when the other writer saves by rename too, the two renames
        // race, and replacing a file only if it holds given bytes is no
        // operation of the file system; closing that would take a lock the
        // other writer honours. The look shrinks the window to these few
        // instructions, from the whole write and sync of the temporary file.
        if (!unchanged()) {
            Finish(*written, false);
            return ReplaceResult::kTargetChanged;
        }
    }
    const bool placed = ::rename(written->temp.c_str(), target.c_str()) == 0;
    Finish(*written, placed);
    if (placed) SyncFolder(FolderOf(target));
    return placed ? ReplaceResult::kReplaced : ReplaceResult::kFailed;
}

} // namespace

bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& writer,
                         mode_t mode) {
    return WriteAtomically(target, writer, ModeOnly(mode)) == ReplaceResult::kReplaced;
}

ReplaceResult ReplaceFileIfUnchanged(const std::filesystem::path& target, std::string_view bytes,
                                     const FileAccess& access, const std::function<bool()>& unchanged) {
    return WriteAtomically(
        target,
        [bytes](std::FILE* f) {
            return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        },
        access, unchanged);
}

void SetBeforeReplaceHook(std::function<void(const std::filesystem::path& target)> hook) {
    BeforeReplaceHook() = std::move(hook);
}

std::optional<std::filesystem::path> WriteNewFileAtomically(const std::filesystem::path& target,
                                                            const std::vector<std::filesystem::path>& names,
                                                            std::string_view bytes, mode_t mode) {
    const std::optional<Written> written = WriteTemporary(
        target,
        [bytes](std::FILE* f) {
            return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        },
        ModeOnly(mode));
    if (!written) return std::nullopt;
    std::optional<std::filesystem::path> named = RenameToFreeName(written->temp, names);
    Finish(*written, named.has_value());
    return named;
}

std::optional<std::filesystem::path> RenameToFreeName(const std::filesystem::path& from,
                                                      const std::vector<std::filesystem::path>& names) {
    errno = EEXIST;
    for (const std::filesystem::path& name : names) {
        if (RenameWithoutReplacing(from.string(), name)) {
            SyncFolder(FolderOf(name));
            return name;
        }
        if (errno != EEXIST) break;
    }
    return std::nullopt;
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    return WriteFileAtomically(target, bytes, ModeOnly(mode));
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         const FileAccess& access) {
    return ReplaceFileIfUnchanged(target, bytes, access, {}) == ReplaceResult::kReplaced;
}

std::string AccessAcl(const std::filesystem::path& path) {
    // The attribute may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), kAccessAclAttribute, nullptr, 0);
        if (size <= 0) return {};
        std::string acl(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::getxattr(path.c_str(), kAccessAclAttribute, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<std::size_t>(got));
            return acl;
        }
        if (errno != ERANGE) return {};
    }
    return {};
}

std::optional<std::filesystem::path> FollowLinks(const std::filesystem::path& path, std::string* error) {
    // As many links as the system itself follows in one path (SYMLOOP_MAX).
    constexpr int kMaxLinks = 40;
    std::filesystem::path at = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            // Nothing there yet: a write makes the file the links lead to.
            // A path that cannot be looked at, no link, fails its write as
            // it is.
            if (errno == ENOENT || links == 0) return at;
            break;
        }
        if (!S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) {
            errno = ec.value();
            break;
        }
        // A relative link counts from its own folder. The path is not
        // shortened by hand: ".." after a linked folder is the system's to
        // resolve.
        at = next.is_absolute() ? next : at.parent_path() / next;
        errno = ELOOP;
    }
    if (error) *error = std::strerror(errno);
    return std::nullopt;
}

int RemoveStaleTemporaryFiles(const std::filesystem::path& target) {
    const std::filesystem::path dir = FolderOf(target);
    const std::string prefix = TemporaryPrefix(target);
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + kTemporaryRandom || !name.starts_with(prefix)) continue;
        const std::string_view suffix = std::string_view(name).substr(prefix.size());
        if (suffix.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") !=
            std::string_view::npos)
            continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A free lock means no writer: it ended before renaming its file.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink > 0 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(it->path().c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}
