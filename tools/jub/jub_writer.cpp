#include "tools/jub/jub_writer.h"
#include "tools/jub/little_endian.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace jub {
namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

} // namespace

bool CJubWriter::AddEntry(const std::string& name, const WaveFormat& format, std::span<const uint8_t> data,
                          std::string* error) {
    if (name.empty()) return Fail(error, "entry name is empty");
    if (name.size() > kMaxNameLength)
        return Fail(error, "entry name \"" + name + "\" is longer than 31 bytes");
    if (name.find('\0') != std::string::npos) return Fail(error, "entry name holds a NUL byte");
    for (const Entry& e : entries)
        if (e.name == name) return Fail(error, "entry name \"" + name + "\" is already in the pack");
    const std::string why = CheckPcmFormat(format);
    if (!why.empty()) return Fail(error, "entry \"" + name + "\": " + why);
    if (data.empty()) return Fail(error, "entry \"" + name + "\" has no sample data");
    if (data.size() % format.nBlockAlign != 0)
        return Fail(error, "entry \"" + name + "\" is not a whole number of sample frames");
    if (data.size() > std::numeric_limits<uint32_t>::max())
        return Fail(error, "entry \"" + name + "\" is too large");
    entries.push_back({name, format, std::vector<uint8_t>(data.begin(), data.end())});
    return true;
}

bool CJubWriter::AddWave(const std::string& name, std::span<const uint8_t> waveFile, std::string* error) {
    WaveData wave;
    std::string why;
    if (!ParseWaveFile(waveFile, &wave, &why)) return Fail(error, "entry \"" + name + "\": " + why);
    return AddEntry(name, wave.format, wave.data, error);
}

std::vector<uint8_t> CJubWriter::Build() const {
    size_t total = 4;
    for (const Entry& e : entries)
        total += 54 + e.data.size();
    std::vector<uint8_t> out;
    out.reserve(total);
    for (char c : {'J', 'U', 'B', '\0'})
        out.push_back(static_cast<uint8_t>(c));
    for (const Entry& e : entries) {
        char field[32] = {};
        std::memcpy(field, e.name.data(), e.name.size());
        out.insert(out.end(), field, field + 32);
        Put32(out, static_cast<uint32_t>(e.data.size()));
        Put16(out, e.format.wFormatTag);
        Put16(out, e.format.nChannels);
        Put32(out, e.format.nSamplesPerSec);
        Put32(out, e.format.nAvgBytesPerSec);
        Put16(out, e.format.nBlockAlign);
        Put16(out, e.format.wBitsPerSample);
        Put16(out, e.format.cbSize);
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

bool CJubWriter::Save(const std::string& path, std::string* error) const {
    const std::vector<uint8_t> bytes = Build();
    return WriteFileAtomically(path, bytes, error);
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return Fail(error, "cannot create " + temp + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        std::remove(temp.c_str());
        return Fail(error, "cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        return Fail(error, "cannot rename " + temp + " to " + path + ": " + why);
    }
    return true;
}

} // namespace jub
