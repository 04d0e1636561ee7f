#include "tools/datakit/audio/music.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "tests/tools/datakit/audio/data_file.h"

namespace {

const char* const kExpectedFiles[15] = {
    "d00_window.mp3",       "d01_to_the_church.mp3",  "d02_momiji_ranbu.mp3",  "d03_secret_skill.mp3",
    "d04_hit_and_away.mp3", "d05_battle.mp3",         "d06_flower_awaken.mp3", "d07_presage.mp3",
    "d08_michibiki.mp3",    "d09_prelude.mp3",        "d10_rollingrose.mp3",   "d11_survival_fight.mp3",
    "d12_cosmos.mp3",       "d13_autumn_morning.mp3", "d14_rain.mp3",
};

struct Decoded {
    long rate = 0;
    int channels = 0;
    std::vector<int16_t> samples; // interleaved
    std::string error;
};

// Decodes a whole file with libmpg123 (gapless on, as the game's music streams
// play it), forcing 16-bit output.
Decoded DecodeMp3(const std::vector<uint8_t>& file) {
    Decoded d;
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
    if (!mh) {
        d.error = "mpg123_new failed";
        return d;
    }
    mpg123_param(mh.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_format_none(mh.get());
    mpg123_format(mh.get(), 44100, MPG123_STEREO | MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh.get()) != MPG123_OK) {
        d.error = "mpg123_open_feed failed";
        return d;
    }
    if (mpg123_feed(mh.get(), file.data(), file.size()) != MPG123_OK) {
        d.error = "mpg123_feed failed";
        return d;
    }
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(mh.get(), buffer.data(), buffer.size(), &done);
        const int16_t* s = reinterpret_cast<const int16_t*>(buffer.data());
        d.samples.insert(d.samples.end(), s, s + done / 2);
        if (r == MPG123_NEW_FORMAT) {
            int enc = 0;
            mpg123_getformat(mh.get(), &d.rate, &d.channels, &enc);
            continue;
        }
        if (r == MPG123_OK) continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        d.error = mpg123_strerror(mh.get());
        break;
    }
    return d;
}

class MusicTracks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mpg123_init(); }
};

TEST_F(MusicTracks, NamesMatchTheFilesTheGameLoads) {
    for (int i = 0; i < datakit::kMusicTrackCount; ++i)
        EXPECT_EQ(std::string(datakit::MusicTrackName(i)) + ".mp3", kExpectedFiles[i]);
    EXPECT_THROW(datakit::MusicTrackName(15), std::out_of_range);
}

// Every track decodes to exactly its loop, 60-120 s of 44.1 kHz stereo, is
// heard all the way through, is not clipped, and runs into its own start
// without a jump.
TEST_F(MusicTracks, EveryTrackDecodesToAnAudibleSeamlessLoop) {
    std::set<std::vector<uint8_t>> distinct;
    for (int i = 0; i < datakit::kMusicTrackCount; ++i) {
        SCOPED_TRACE(kExpectedFiles[i]);
        const std::vector<uint8_t> file = ReadDataFile(kExpectedFiles[i]);
        ASSERT_FALSE(file.empty()) << DataPath(kExpectedFiles[i]) << " missing: build the dataset target";
        distinct.insert(file);
        const Decoded d = DecodeMp3(file);
        ASSERT_TRUE(d.error.empty()) << d.error;
        ASSERT_EQ(d.rate, 44100);
        ASSERT_EQ(d.channels, 2);
        const size_t frames = d.samples.size() / 2;
        EXPECT_EQ(frames, datakit::MusicTrackFrames(i));
        const double seconds = frames / 44100.0;
        EXPECT_GE(seconds, 60.0);
        EXPECT_LE(seconds, 120.0);

        // Loudness in 5-second windows: no silent stretch anywhere.
        const size_t window = 5 * 44100 * 2;
        double quietest = 1e9;
        size_t clipped = 0;
        for (size_t at = 0; at + window <= d.samples.size(); at += window) {
            double e = 0;
            for (size_t k = at; k < at + window; ++k) {
                e += static_cast<double>(d.samples[k]) * d.samples[k];
                clipped += std::abs(static_cast<int>(d.samples[k])) >= 32767;
            }
            quietest = std::min(quietest, std::sqrt(e / window) / 32768.0);
        }
        EXPECT_GT(quietest, 0.01) << "a silent stretch";
        EXPECT_LT(clipped, frames / 10000) << "clipped samples";

        // The step from the last frame to the first is no bigger than the
        // steps the music itself takes.
        std::vector<int> steps;
        for (size_t k = 2; k < d.samples.size(); k += 2)
            steps.push_back(std::abs(d.samples[k] - d.samples[k - 2]));
        std::sort(steps.begin(), steps.end());
        const int typical = steps[steps.size() * 999 / 1000];
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(std::abs(d.samples[c] - d.samples[d.samples.size() - 2 + c]), typical)
                << "seam, channel " << c;
    }
    EXPECT_EQ(distinct.size(), 15u);
}

TEST_F(MusicTracks, EncodingIsDeterministic) {
    // The build encoded this file in another process: same bytes again here.
    const std::vector<uint8_t> built = ReadDataFile(kExpectedFiles[14]);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(datakit::BuildMusicTrackMp3(14), built);
}

} // namespace
