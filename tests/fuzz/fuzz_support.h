// Shared pieces of the fuzz targets: readers that take a path get the input
// through a file of this process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// A folder private to this process, made on first use (absolute path).
const std::string& WorkFolder();

// Writes the bytes to <WorkFolder>/<name>, replacing what was there, and
// returns the file's path.
std::string WriteInput(const char* name, const std::uint8_t* data, std::size_t size);

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace fuzz
