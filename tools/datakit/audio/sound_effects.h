#pragma once
// The game's 40 sound effects, synthesized, and the pack that holds them.
#include <cstdint>
#include <string>
#include <vector>

namespace datakit {

inline constexpr int kSoundEffectCount = 40;

// Pack entry name of effect `id` (0-39), in the game's numbering.
const char* SoundEffectName(int id);

// Mono 16-bit samples at 44,100 Hz; short, faded at both ends, peak below full
// scale.
std::vector<int16_t> RenderSoundEffect(int id);

// The RIFF WAVE file of effect `id`.
std::vector<uint8_t> BuildSoundEffectWave(int id);

// The whole "sound.jub" pack: every effect in id order.
std::vector<uint8_t> BuildSoundPack();

} // namespace datakit
