#pragma once
// Builds JUB sound packs: the magic "JUB\0", then entries back to back, each a
// 32-byte NUL-terminated name, a u32 data size, the 18-byte format record and the
// sample data. No index, count or alignment; the reader walks the entries in
// order and takes the first whose name matches exactly.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/jub/wave_file.h"

namespace jub {

// Longest entry name: the 32-byte field must keep its terminating NUL.
inline constexpr size_t kMaxNameLength = 31;

class CJubWriter {
public:
    // Appends one entry. Refused (false, reason in *error) when the name is empty,
    // longer than 31 bytes, holds a NUL or repeats an earlier name (the reader
    // would never reach the second one); when the format is not playable PCM; or
    // when the data is empty or not a whole number of sample frames.
    bool AddEntry(const std::string& name, const WaveFormat& format, std::span<const uint8_t> data,
                  std::string* error = nullptr);

    // Appends the PCM of a RIFF WAVE file under the given name.
    bool AddWave(const std::string& name, std::span<const uint8_t> waveFile, std::string* error = nullptr);

    size_t GetEntryCount() const { return entries.size(); }

    // The whole pack as bytes.
    std::vector<uint8_t> Build() const;

    // Writes the pack through a temporary file renamed over the target, so a
    // failed write never leaves a half-written pack behind.
    bool Save(const std::string& path, std::string* error = nullptr) const;

private:
    struct Entry {
        std::string name;
        WaveFormat format;
        std::vector<uint8_t> data;
    };
    std::vector<Entry> entries;
};

// Writes bytes to path through "<path>.tmp" and a rename.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

} // namespace jub
