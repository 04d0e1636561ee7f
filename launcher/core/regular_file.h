// Reading files that anyone with access to the launcher's folders may have
// put there. A FIFO in place of a file blocks a plain open until a writer
// comes, and a device may block its reads: such a file is opened without
// waiting and read only when what was opened is a regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <ctime>
#include <sys/types.h>

// Which file was read and when it was last written or changed: a file
// written again, even with the same bytes, or replaced by another, has
// another stamp.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const FileStamp& other) const;
};

// The whole file, or none when it cannot be opened, is not a regular file
// (a FIFO, a device, a folder, or a link to one of them), holds more than
// maxBytes, or a read fails; *error then says which, when asked. *stamp, when
// asked, receives the stamp of the file read, taken before its bytes.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                           std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max(),
                                           std::string* error = nullptr, FileStamp* stamp = nullptr);
