#pragma once
// The game's 15 music tracks: each a loop composed and synthesized from a small
// style description (tempo, key, chords, instruments, drum groove), rendered so
// that its end runs straight into its beginning.
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

inline constexpr int kMusicTrackCount = 15;

// File name without ".mp3" of track `index` (0-14), e.g. "d00_window".
const char* MusicTrackName(int index);

// Length of the loop in sample frames at 44,100 Hz.
size_t MusicTrackFrames(int index);

// Interleaved stereo 16-bit samples of one pass of the loop.
std::vector<int16_t> RenderMusicTrack(int index);

// The track encoded as an MP3 file; throws std::runtime_error when encoding fails.
std::vector<uint8_t> BuildMusicTrackMp3(int index);

} // namespace datakit
