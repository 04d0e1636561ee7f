// Files written whole or not at all: a temporary file beside the target is
// written, flushed to disk and renamed over the target.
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
