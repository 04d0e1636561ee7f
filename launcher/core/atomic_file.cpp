#include "launcher/core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string TemporaryPrefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

} // namespace

bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& writer,
                         mode_t mode) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string pattern = (dir / TemporaryPrefix(target)).string() + "XXXXXX";
    std::string temp;
    int fd = -1;
    // A cleaner may take a new file before it is locked; it is unlinked then,
    // and another one is made.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = pattern;
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        ::flock(fd, LOCK_EX); // without lock support the file simply stays unlocked
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    // The lock lives as long as one descriptor of the file is open: this copy
    // keeps it until the file is renamed or removed.
    const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    ::fchmod(fd, mode);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        ::unlink(temp.c_str());
        if (lockFd >= 0) ::close(lockFd);
        return false;
    }
    bool ok = writer(stream);
    ok = (std::fflush(stream) == 0) && ok;
    ok = ok && !std::ferror(stream);
    ok = ok && ::fsync(::fileno(stream)) == 0;
    ok = (std::fclose(stream) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        if (lockFd >= 0) ::close(lockFd);
        // Make the rename itself durable.
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }
    ::unlink(temp.c_str());
    if (lockFd >= 0) ::close(lockFd);
    return false;
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    return WriteFileAtomically(
        target,
        [bytes](std::FILE* f) {
            return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        },
        mode);
}

int RemoveStaleTemporaryFiles(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = TemporaryPrefix(target);
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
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
