#include "game/framework/sound_manager.h"
#include "tools/datakit/audio/sound_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/tools/datakit/audio/data_file.h"
#include "tools/jub/wave_file.h"

namespace {

// The names the game asks the pack for, by effect number: the game's own table.
const char* ExpectedName(int id) {
    return kSoundTable[id].pName;
}

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct PackEntry {
    std::string name;
    const uint8_t* format;
    std::vector<uint8_t> data;
};

// Walks the pack as the engine does: magic, then name / size / format / data.
std::vector<PackEntry> ReadPack(const std::vector<uint8_t>& f) {
    std::vector<PackEntry> out;
    if (f.size() < 4 || std::memcmp(f.data(), "JUB\0", 4) != 0) return out;
    size_t pos = 4;
    while (f.size() - pos >= 54) {
        const uint8_t* p = f.data() + pos;
        const uint32_t size = Le32(p + 32);
        if (!std::memchr(p, 0, 32) || f.size() - pos - 54 < size) break;
        out.push_back(
            {reinterpret_cast<const char*>(p), p + 36, std::vector<uint8_t>(p + 54, p + 54 + size)});
        pos += 54 + size;
    }
    EXPECT_EQ(pos, f.size()) << "pack has trailing bytes";
    return out;
}

TEST(SoundEffects, PackHoldsTheFortyEffectsInOrderAsPlayablePcm) {
    const std::vector<uint8_t> file = ReadDataFile("sound.jub");
    ASSERT_FALSE(file.empty()) << DataPath("sound.jub") << " missing: build the dataset target";
    const std::vector<PackEntry> entries = ReadPack(file);
    ASSERT_EQ(entries.size(), 40u);
    for (int id = 0; id < 40; ++id) {
        SCOPED_TRACE(ExpectedName(id));
        const PackEntry& e = entries[id];
        EXPECT_EQ(e.name, ExpectedName(id));
        EXPECT_EQ(datakit::SoundEffectName(id), e.name);
        EXPECT_EQ(Le16(e.format + 0), 1);      // PCM
        EXPECT_EQ(Le16(e.format + 2), 1);      // mono
        EXPECT_EQ(Le32(e.format + 4), 44100u); // rate
        EXPECT_EQ(Le32(e.format + 8), 88200u); // byte rate
        EXPECT_EQ(Le16(e.format + 12), 2);     // block align
        EXPECT_EQ(Le16(e.format + 14), 16);    // bits
        EXPECT_EQ(Le16(e.format + 16), 0);     // no extra bytes
        EXPECT_GT(e.data.size(), 0u);
        EXPECT_EQ(e.data.size() % 2, 0u);
    }
}

TEST(SoundEffects, EveryEffectIsAWellFormedWaveMatchingItsPackEntry) {
    const std::vector<uint8_t> file = ReadDataFile("sound.jub");
    ASSERT_FALSE(file.empty()) << DataPath("sound.jub") << " missing: build the dataset target";
    const std::vector<PackEntry> entries = ReadPack(file);
    ASSERT_EQ(entries.size(), 40u);
    for (int id = 0; id < 40; ++id) {
        SCOPED_TRACE(ExpectedName(id));
        jub::WaveData wave;
        std::string error;
        ASSERT_TRUE(jub::ParseWaveFile(datakit::BuildSoundEffectWave(id), &wave, &error)) << error;
        EXPECT_EQ(wave.format.nChannels, 1);
        EXPECT_EQ(wave.format.wBitsPerSample, 16);
        EXPECT_EQ(wave.data, entries[id].data);
    }
}

// Short, audible, never clipped, no click at either end.
TEST(SoundEffects, EveryEffectIsShortAudibleAndUnclipped) {
    for (int id = 0; id < datakit::kSoundEffectCount; ++id) {
        SCOPED_TRACE(ExpectedName(id));
        const std::vector<int16_t> s = datakit::RenderSoundEffect(id);
        const double seconds = s.size() / 44100.0;
        EXPECT_GE(seconds, 0.03);
        EXPECT_LE(seconds, 3.0);
        int peak = 0;
        double energy = 0;
        for (int16_t v : s) {
            peak = std::max(peak, std::abs(static_cast<int>(v)));
            energy += static_cast<double>(v) * v;
        }
        const double rms = std::sqrt(energy / s.size()) / 32768.0;
        EXPECT_LT(peak, 32000) << "too close to full scale";
        EXPECT_GT(peak, 8000) << "too quiet";
        EXPECT_GT(rms, 0.02) << "mostly silent";
        EXPECT_LT(std::abs(s.front()), 200);
        EXPECT_LT(std::abs(s.back()), 200);
    }
}

TEST(SoundEffects, EffectsAreDistinct) {
    std::vector<std::vector<int16_t>> all;
    for (int id = 0; id < datakit::kSoundEffectCount; ++id)
        all.push_back(datakit::RenderSoundEffect(id));
    for (int a = 0; a < datakit::kSoundEffectCount; ++a)
        for (int b = a + 1; b < datakit::kSoundEffectCount; ++b)
            EXPECT_NE(all[a], all[b]) << ExpectedName(a) << " and " << ExpectedName(b);
}

TEST(SoundEffects, GenerationIsDeterministic) {
    const std::vector<uint8_t> first = datakit::BuildSoundPack();
    EXPECT_EQ(first, datakit::BuildSoundPack());
    // The build ran the generator in another process: same bytes.
    EXPECT_EQ(first, ReadDataFile("sound.jub"));
}

TEST(SoundEffects, UnknownIdIsRefused) {
    EXPECT_THROW(datakit::SoundEffectName(40), std::out_of_range);
    EXPECT_THROW(datakit::RenderSoundEffect(-1), std::out_of_range);
}

} // namespace
