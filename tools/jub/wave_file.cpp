#include "tools/jub/wave_file.h"
#include "tools/jub/little_endian.h"

#include <cstring>

namespace jub {
namespace {

void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

} // namespace

WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.wFormatTag = 1;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.cbSize = 0;
    return f;
}

std::string CheckPcmFormat(const WaveFormat& f) {
    if (f.wFormatTag != 1) return "format tag is not PCM";
    if (f.nChannels < 1 || f.nChannels > 2) return "channel count must be 1 or 2";
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return "bits per sample must be 8 or 16";
    if (f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000) return "sample rate out of range";
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return "block align does not match channels and bits";
    if (f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
        return "byte rate does not match sample rate and block align";
    if (f.cbSize != 0) return "PCM format carries extra bytes";
    return {};
}

std::vector<uint8_t> BuildWave(const WaveFormat& f, std::span<const uint8_t> data) {
    const uint32_t pad = data.size() & 1;
    std::vector<uint8_t> out;
    out.reserve(44 + data.size() + pad);
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(4 + 8 + 16 + 8 + data.size() + pad));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, f.wFormatTag);
    Put16(out, f.nChannels);
    Put32(out, f.nSamplesPerSec);
    Put32(out, f.nAvgBytesPerSec);
    Put16(out, f.nBlockAlign);
    Put16(out, f.wBitsPerSample);
    PutTag(out, "data");
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (pad) out.push_back(0);
    return out;
}

std::vector<uint8_t> PcmBytes(std::span<const int16_t> samples) {
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    for (int16_t s : samples)
        Put16(out, static_cast<uint16_t>(s));
    return out;
}

bool ParseWaveFile(std::span<const uint8_t> file, WaveData* out, std::string* error) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return Fail(error, "not a RIFF WAVE file");
    const uint64_t riffEnd = 8ull + Get32(file.data() + 4);
    if (riffEnd > file.size()) return Fail(error, "RIFF size runs past the end of the file");
    bool haveFormat = false;
    WaveFormat format;
    size_t pos = 12;
    while (pos + 8 <= riffEnd) {
        const uint8_t* chunk = file.data() + pos;
        const uint32_t size = Get32(chunk + 4);
        const uint64_t payload = pos + 8;
        if (payload + size > riffEnd) return Fail(error, "chunk runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return Fail(error, "format chunk too short");
            const uint8_t* p = chunk + 8;
            format.wFormatTag = Get16(p);
            format.nChannels = Get16(p + 2);
            format.nSamplesPerSec = Get32(p + 4);
            format.nAvgBytesPerSec = Get32(p + 8);
            format.nBlockAlign = Get16(p + 12);
            format.wBitsPerSample = Get16(p + 14);
            format.cbSize = size >= 18 ? Get16(p + 16) : 0;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Fail(error, "data chunk before the format chunk");
            const std::string why = CheckPcmFormat(format);
            if (!why.empty()) return Fail(error, why);
            if (size == 0 || size % format.nBlockAlign != 0)
                return Fail(error, "data size is not a whole, non-zero number of sample frames");
            if (out) {
                out->format = format;
                out->data.assign(chunk + 8, chunk + 8 + size);
            }
            return true;
        }
        pos = static_cast<size_t>(payload + size + (size & 1));
    }
    return Fail(error, "no data chunk");
}

} // namespace jub
