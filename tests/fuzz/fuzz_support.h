// Shared pieces of the fuzz targets: readers that take a path get the input
// through a file of this process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// A folder private to this process, made on first use (absolute path) in
// $KORVEL_FUZZ_WORK_DIR when that is set (scripts/fuzz gives a folder in
// memory, so that saves with a disk sync cost little), else in the temporary
// folder.
const std::string& WorkFolder();

// Empties the work folder: a target whose reader leaves files beside its
// input (copies, temporary files) starts each input from nothing.
void ClearWorkFolder();

// The whole file, or none when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

// Writes the bytes to <WorkFolder>/<name>, replacing what was there, and
// returns the file's path.
std::string WriteInput(const char* name, const std::uint8_t* data, std::size_t size);

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzz
