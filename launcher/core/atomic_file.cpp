#include "launcher/core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& writer,
                         mode_t mode) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    bool ok = writer(stream);
    ok = (std::fflush(stream) == 0) && ok;
    ok = ok && !std::ferror(stream);
    ok = ok && ::fsync(::fileno(stream)) == 0;
    ok = (std::fclose(stream) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        // Make the rename itself durable.
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }
    ::unlink(temp.c_str());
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
