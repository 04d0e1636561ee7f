#pragma once
// RIFF WAVE files holding PCM: building them and reading them back strictly.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jub {

// The 18-byte format record that follows each entry's size in a JUB pack
// (the layout of WAVEFORMATEX, little-endian).
struct WaveFormat {
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 1;
    uint32_t nSamplesPerSec = 44100;
    uint32_t nAvgBytesPerSec = 88200;
    uint16_t nBlockAlign = 2;
    uint16_t wBitsPerSample = 16;
    uint16_t cbSize = 0;
};

// A PCM format with the derived fields filled in.
WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits);

// Empty when the format is plain PCM that the sound part can play (tag 1, one or
// two channels, 8 or 16 bits, consistent block align and byte rate, no extra
// bytes); otherwise the reason it is not.
std::string CheckPcmFormat(const WaveFormat& format);

// A complete "RIFF....WAVE" file with one "fmt " chunk (16-byte PCM record) and
// one "data" chunk (padded to an even size as RIFF requires).
std::vector<uint8_t> BuildWave(const WaveFormat& format, std::span<const uint8_t> data);

// 16-bit signed samples as little-endian bytes.
std::vector<uint8_t> PcmBytes(std::span<const int16_t> samples);

struct WaveData {
    WaveFormat format;
    std::vector<uint8_t> data;
};

// Reads a RIFF WAVE file: chunks walked with their pad bytes, the last "fmt "
// before "data" kept, every size checked against the file. False with a reason
// in *error for anything malformed or not PCM.
bool ParseWaveFile(std::span<const uint8_t> file, WaveData* out, std::string* error);

} // namespace jub
