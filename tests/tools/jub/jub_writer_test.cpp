// The pack is read back with a small reader written here from the file layout,
// walking entries the way the engine does (name, size, skip size + 18).
#include "tools/jub/jub_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct ReadEntry {
    std::string name;
    uint32_t size = 0;
    uint8_t format[18] = {};
    std::vector<uint8_t> data;
};

uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Strict: the magic, every name NUL-terminated within 32 bytes, every entry
// complete; the walk must end exactly at the end of the file.
bool ReadPack(const std::vector<uint8_t>& f, std::vector<ReadEntry>* out) {
    if (f.size() < 4 || std::memcmp(f.data(), "JUB\0", 4) != 0) return false;
    size_t pos = 4;
    while (pos < f.size()) {
        if (f.size() - pos < 54) return false;
        ReadEntry e;
        const uint8_t* p = f.data() + pos;
        const void* nul = std::memchr(p, 0, 32);
        if (!nul) return false;
        e.name.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
        for (const uint8_t* q = static_cast<const uint8_t*>(nul); q < p + 32; ++q)
            if (*q != 0) return false;
        e.size = Le32(p + 32);
        std::memcpy(e.format, p + 36, 18);
        if (f.size() - pos - 54 < e.size) return false;
        e.data.assign(p + 54, p + 54 + e.size);
        out->push_back(std::move(e));
        pos += 54 + e.size;
    }
    return pos == f.size();
}

std::vector<uint8_t> Samples(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST(JubWriter, RoundTripKeepsNamesSizesFormatsAndOrder) {
    jub::CJubWriter w;
    const std::string name31(31, 'a');
    const auto mono16 = jub::MakePcmFormat(1, 44100, 16);
    const auto stereo8 = jub::MakePcmFormat(2, 22050, 8);
    const auto stereo16 = jub::MakePcmFormat(2, 44100, 16);
    ASSERT_TRUE(w.AddEntry("explosion1", mono16, Samples(200, 1)));
    ASSERT_TRUE(w.AddEntry(name31, stereo8, Samples(6, 2)));
    ASSERT_TRUE(w.AddEntry("Explosion1", stereo16, Samples(4, 3))); // names are case-sensitive
    ASSERT_TRUE(w.AddEntry("b", mono16, Samples(2, 4)));

    std::vector<ReadEntry> got;
    const std::vector<uint8_t> bytes = w.Build();
    ASSERT_TRUE(ReadPack(bytes, &got));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(bytes.size(), 4u + 4 * 54 + 200 + 6 + 4 + 2);

    const struct {
        const char* name;
        uint32_t size;
        uint16_t channels, bits;
        uint32_t rate;
        uint8_t seed;
    } want[] = {{"explosion1", 200, 1, 16, 44100, 1},
                {name31.c_str(), 6, 2, 8, 22050, 2},
                {"Explosion1", 4, 2, 16, 44100, 3},
                {"b", 2, 1, 16, 44100, 4}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].size, want[i].size);
        EXPECT_EQ(Le16(got[i].format + 0), 1);
        EXPECT_EQ(Le16(got[i].format + 2), want[i].channels);
        EXPECT_EQ(Le32(got[i].format + 4), want[i].rate);
        EXPECT_EQ(Le32(got[i].format + 8), want[i].rate * want[i].channels * want[i].bits / 8);
        EXPECT_EQ(Le16(got[i].format + 12), want[i].channels * want[i].bits / 8);
        EXPECT_EQ(Le16(got[i].format + 14), want[i].bits);
        EXPECT_EQ(Le16(got[i].format + 16), 0);
        EXPECT_EQ(got[i].data, Samples(want[i].size, want[i].seed));
    }
}

TEST(JubWriter, EmptyPackIsJustTheMagic) {
    const std::vector<uint8_t> bytes = jub::CJubWriter().Build();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'J', 'U', 'B', 0}));
}

TEST(JubWriter, RefusesEntriesTheReaderCouldNotUse) {
    const auto mono16 = jub::MakePcmFormat(1, 44100, 16);
    auto badTag = mono16;
    badTag.wFormatTag = 3;
    auto badAlign = mono16;
    badAlign.nBlockAlign = 4;
    auto badRate = mono16;
    badRate.nAvgBytesPerSec = 1234;
    auto extra = mono16;
    extra.cbSize = 2;
    const auto threeChannels = jub::MakePcmFormat(3, 44100, 16);
    const auto bits24 = jub::MakePcmFormat(1, 44100, 24);
    const struct {
        const char* what;
        std::string name;
        jub::WaveFormat format;
        size_t bytes;
    } cases[] = {
        {"name of 32 characters", std::string(32, 'x'), mono16, 2},
        {"empty name", "", mono16, 2},
        {"NUL inside the name", std::string("ab\0c", 4), mono16, 2},
        {"duplicate name", "dup", mono16, 2},
        {"no data", "empty", mono16, 0},
        {"half a sample frame", "odd", mono16, 3},
        {"not PCM", "float", badTag, 4},
        {"wrong block align", "align", badAlign, 4},
        {"wrong byte rate", "rate", badRate, 4},
        {"extra format bytes", "extra", extra, 4},
        {"three channels", "surround", threeChannels, 6},
        {"24-bit samples", "deep", bits24, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jub::CJubWriter w;
        ASSERT_TRUE(w.AddEntry("dup", mono16, Samples(2, 0)));
        std::string error;
        EXPECT_FALSE(w.AddEntry(c.name, c.format, Samples(c.bytes, 0), &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(w.GetEntryCount(), 1u);
    }
}

TEST(WaveFile, BuildThenParseGivesTheSameFormatAndData) {
    for (uint16_t bits : {8, 16})
        for (uint16_t channels : {1, 2})
            for (size_t frames : {1, 3, 100}) {
                const auto format = jub::MakePcmFormat(channels, 22050, bits);
                const auto data = Samples(frames * format.nBlockAlign, 9);
                const auto file = jub::BuildWave(format, data);
                EXPECT_EQ(file.size() % 2, 0u); // odd data gets its RIFF pad byte
                jub::WaveData wave;
                std::string error;
                ASSERT_TRUE(jub::ParseWaveFile(file, &wave, &error)) << error;
                EXPECT_EQ(wave.data, data);
                EXPECT_EQ(wave.format.nChannels, channels);
                EXPECT_EQ(wave.format.wBitsPerSample, bits);
                EXPECT_EQ(wave.format.nSamplesPerSec, 22050u);
            }
}

TEST(WaveFile, SkipsOtherChunksWithTheirPadBytes) {
    const auto format = jub::MakePcmFormat(1, 8000, 8);
    auto file = jub::BuildWave(format, Samples(4, 1));
    // Insert an odd-sized "LIST" chunk (plus pad) before "fmt ".
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    file.insert(file.begin() + 12, list.begin(), list.end());
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(file.data() + 4, &riff, 4);
    jub::WaveData wave;
    std::string error;
    ASSERT_TRUE(jub::ParseWaveFile(file, &wave, &error)) << error;
    EXPECT_EQ(wave.data, Samples(4, 1));
}

TEST(WaveFile, RejectsBrokenFiles) {
    const auto format = jub::MakePcmFormat(1, 44100, 16);
    const auto good = jub::BuildWave(format, Samples(8, 1));
    auto edit = [&](auto change) {
        auto f = good;
        change(f);
        return f;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"not RIFF", edit([](auto& f) { f[0] = 'X'; })},
        {"not WAVE", edit([](auto& f) { f[8] = 'X'; })},
        {"RIFF size past the end", edit([](auto& f) { f[4] = 0xFF; })},
        {"truncated data", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"data chunk size past the end", edit([](auto& f) { f[40] = 0x40; })},
        {"no fmt chunk", edit([](auto& f) { std::memcpy(f.data() + 12, "junk", 4); })},
        {"no data chunk", edit([](auto& f) { std::memcpy(f.data() + 36, "junk", 4); })},
        {"not PCM", edit([](auto& f) { f[20] = 2; })},
        {"bad block align", edit([](auto& f) { f[32] = 3; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(jub::ParseWaveFile(c.file, nullptr, &error));
        EXPECT_FALSE(error.empty());
        jub::CJubWriter w;
        EXPECT_FALSE(w.AddWave("x", c.file));
        EXPECT_EQ(w.GetEntryCount(), 0u);
    }
}

TEST(JubWriter, SaveReplacesTheFileWholeAndLeavesNoTemporary) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("jub_writer_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "sound.jub").string();
    {
        std::ofstream old(path, std::ios::binary);
        old << std::string(1000, 'z');
    }
    jub::CJubWriter w;
    ASSERT_TRUE(w.AddWave("click", jub::BuildWave(jub::MakePcmFormat(1, 44100, 16), Samples(10, 5))));
    std::string error;
    ASSERT_TRUE(w.Save(path, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, w.Build());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // A target in a missing folder fails cleanly.
    EXPECT_FALSE(w.Save((dir / "missing" / "sound.jub").string(), &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}

} // namespace
