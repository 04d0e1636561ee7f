#pragma once
// MPEG-1 Layer III encoding through libmp3lame, set up so the same samples
// always give the same bytes: constant bit rate, no ID3 tag, and the LAME info
// frame (encoder delay and padding) written at the front so decoders can trim
// the stream to exactly the samples given, which keeps loops seamless.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace datakit {

struct Mp3Settings {
    int sampleRate = 44100;
    int bitRateKbps = 112;
    int quality = 7; // LAME's 0 (best, slowest) .. 9 (fastest)
};

// Interleaved stereo 16-bit samples in; the .mp3 file bytes out. Empty with a
// reason in *error when the encoder refuses.
std::vector<uint8_t> EncodeMp3Stereo(std::span<const int16_t> interleaved, const Mp3Settings& settings,
                                     std::string* error);

} // namespace datakit
