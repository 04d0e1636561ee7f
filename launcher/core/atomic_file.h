// Files written whole or not at all: a temporary file beside the target is
// written, flushed to disk and renamed over the target. The temporary file,
// "." + the target's name + "." + six characters, stays locked (flock) while
// its writer lives.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>
#include <sys/types.h>

// Calls writer with a stream on a temporary file in the target's folder; the
// target is replaced only when the writer returns true and every byte reached
// the disk. On failure the temporary file is removed and the target untouched.
bool WriteFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& writer,
                         mode_t mode = 0600);
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0600);

// Removes the temporary files a write of target left behind when its process
// was killed: those of this user whose lock is free. Files of a writer still at
// work, of other users, and of other names are left alone. Returns how many
// were removed.
int RemoveStaleTemporaryFiles(const std::filesystem::path& target);
