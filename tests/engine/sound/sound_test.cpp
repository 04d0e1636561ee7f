#include "engine/sound/sound.h"

#include "engine/sound/com_classes.h"
#include "ring_helpers.h"
#include "sound_fixture.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace soundtest;

constexpr std::int16_t kLeft = 16384; // 0.5
constexpr std::int16_t kRight = 8192; // 0.25

class SoundTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        RegisterSoundParts();
        jub::CJubWriter pack;
        const auto format = jub::MakePcmFormat(2, 44100, 16);
        ASSERT_TRUE(pack.AddEntry("level", format, LevelPcm(44100, kLeft, kRight)));
        ASSERT_TRUE(pack.AddEntry("short", format, LevelPcm(100, kLeft, kRight)));
        ASSERT_TRUE(pack.Save(Path("sound.jub")));
        InitDirectSound();
    }
    void TearDown() override {
        DestroyDirectSound();
        PartTest::TearDown();
    }

    CSound* Load(const char* entry) {
        CSound* s = CreateSoundFromPack(Path("sound.jub").c_str(), entry);
        WaitSoundQueue();
        return s;
    }
    void Post(CSound* s, int command) {
        PostSoundCommand(MakeCommand(command, s));
        WaitSoundQueue();
    }
    void PostFloat(CSound* s, int command, float value) {
        PostSoundCommand(MakeCommandWithFloat(command, s, value));
        WaitSoundQueue();
    }
    static DWORD Position(CSound* s) {
        DWORD play = 0;
        s->pBuffer->GetCurrentPosition(&play, nullptr);
        return play;
    }
    static DWORD Status(CSound* s) {
        DWORD status = 0;
        s->pBuffer->GetStatus(&status);
        return status;
    }
};

// ---- formulas ---------------------------------------------------------------------------

TEST(SoundFormulaTest, VolumeAndPanTables) {
    struct Case {
        float percent;
        LONG volume;
    };
    for (const Case& c : {Case{100, 0}, Case{150, 0}, Case{90, -100}, Case{0, -10000}, Case{-5, -10000},
                          Case{99, -1}, Case{75, -625}})
        EXPECT_EQ(PercentToVolume(c.percent), c.volume) << c.percent;
    const LONG half = PercentToVolume(50);
    EXPECT_TRUE(half == -2500 || half == -2499) << half;

    for (const Case& c : {Case{100, 10000}, Case{150, 10000}, Case{-100, -10000}, Case{-150, -10000},
                          Case{0, 0}, Case{10, 100}, Case{-10, -100}})
        EXPECT_EQ(PercentToPan(c.percent), c.volume) << c.percent;
    const LONG left = PercentToPan(-50);
    EXPECT_TRUE(left == -2500 || left == -2499) << left;
    EXPECT_EQ(PercentToVolume(std::nanf("")), -10000);
    EXPECT_EQ(PercentToPan(std::nanf("")), 0);
}

// ---- the JUB pack -----------------------------------------------------------------------

std::vector<std::uint8_t> RawEntry(const std::string& name, std::uint32_t size, const jub::WaveFormat& f,
                                   std::size_t dataBytes) {
    std::vector<std::uint8_t> out(32, 0);
    std::memcpy(out.data(), name.data(), std::min<std::size_t>(name.size(), 32));
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put32(size);
    put16(f.wFormatTag);
    put16(f.nChannels);
    put32(f.nSamplesPerSec);
    put32(f.nAvgBytesPerSec);
    put16(f.nBlockAlign);
    put16(f.wBitsPerSample);
    put16(f.cbSize);
    out.insert(out.end(), dataBytes, 0x11);
    return out;
}

std::vector<std::uint8_t> Pack(std::initializer_list<std::vector<std::uint8_t>> entries,
                               std::vector<std::uint8_t> magic = {'J', 'U', 'B', 0}) {
    for (const auto& e : entries)
        magic.insert(magic.end(), e.begin(), e.end());
    return magic;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST_F(SoundTest, PackSearchCases) {
    const auto pcm = jub::MakePcmFormat(1, 22050, 16);
    auto floats = pcm;
    floats.wFormatTag = 3;
    floats.wBitsPerSample = 32;
    floats.nBlockAlign = 4;
    const std::string name31(31, 'n'), name32(32, 'm');
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string entry;
        JubResult result;
        DWORD size;
    };
    const Case cases[] = {
        {"first entry", Pack({RawEntry("a", 8, pcm, 8), RawEntry("b", 4, pcm, 4)}), "a", JUB_OK, 8},
        {"later entry", Pack({RawEntry("a", 8, pcm, 8), RawEntry("b", 4, pcm, 4)}), "b", JUB_OK, 4},
        {"names compare exactly", Pack({RawEntry("Click", 4, pcm, 4)}), "click", JUB_NO_DATA, 0},
        {"prefix is not a match", Pack({RawEntry("clicks", 4, pcm, 4)}), "click", JUB_NO_DATA, 0},
        {"missing entry", Pack({RawEntry("a", 8, pcm, 8)}), "z", JUB_NO_DATA, 0},
        {"empty pack", Pack({}), "a", JUB_NO_DATA, 0},
        {"fourth magic byte", Pack({RawEntry("a", 8, pcm, 8)}, {'J', 'U', 'B', 'X'}), "a", JUB_BAD_MAGIC, 0},
        {"wrong magic", Pack({RawEntry("a", 8, pcm, 8)}, {'W', 'A', 'V', 0}), "a", JUB_BAD_MAGIC, 0},
        {"shorter than the magic", {'J', 'U'}, "a", JUB_BAD_MAGIC, 0},
        {"size 0", Pack({RawEntry("a", 0, pcm, 0)}), "a", JUB_NO_DATA, 0},
        {"31-character name", Pack({RawEntry(name31, 2, pcm, 2)}), name31, JUB_OK, 2},
        {"32-character name never matches", Pack({RawEntry(name32, 2, pcm, 2)}), name32, JUB_NO_DATA, 0},
        {"walk goes on past a 32-character name",
         Pack({RawEntry(name32, 2, pcm, 2), RawEntry("b", 2, pcm, 2)}), "b", JUB_OK, 2},
        {"size past the end of the file", Pack({RawEntry("a", 100, pcm, 10)}), "a", JUB_NO_DATA, 0},
        {"earlier size past the end", Pack({RawEntry("a", 100, pcm, 10), RawEntry("b", 2, pcm, 2)}), "b",
         JUB_NO_DATA, 0},
        {"format cut off", Pack({Cut(RawEntry("a", 2, pcm, 0), 40)}), "a", JUB_NO_DATA, 0},
        {"not whole frames", Pack({RawEntry("a", 3, pcm, 3)}), "a", JUB_NO_DATA, 0},
        {"not PCM", Pack({RawEntry("a", 8, floats, 8)}), "a", JUB_NO_DATA, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(Path("case.jub"), c.file);
        FILE* f = std::fopen(Path("case.jub").c_str(), "rb");
        ASSERT_TRUE(f);
        JubEntry entry{};
        EXPECT_EQ(FindJubEntry(f, c.entry.c_str(), &entry), c.result) << c.what;
        if (c.result == JUB_OK) {
            EXPECT_EQ(entry.dwSize, c.size) << c.what;
            EXPECT_EQ(entry.format.nSamplesPerSec, 22050u) << c.what;
            EXPECT_EQ(std::ftell(f), entry.nDataPos) << c.what;
        }
        std::fclose(f);
    }
}

TEST_F(SoundTest, LoadFromPackLogsEachOutcome) {
    WriteBytes(Path("bad.jub"), Pack({}, {'J', 'U', 'B', '!'}));
    CSound* good = Load("level");
    CSound* missing = Load("nothing");
    CSound* bad = CreateSoundFromPack(Path("bad.jub").c_str(), "level");
    CSound* absent = CreateSoundFromPack(Path("absent.jub").c_str(), "level");
    WaitSoundQueue();
    EXPECT_EQ(good->bLoaded, 1);
    EXPECT_EQ(missing->bLoaded, 0);
    EXPECT_EQ(bad->bLoaded, 0);
    EXPECT_EQ(absent->bLoaded, 0);
    const std::string log = LogText();
    char id[64];
    std::snprintf(id, sizeof id, "○ CreateSound   / ID [0x%08X] / ",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(good)));
    EXPECT_NE(log.find(std::string(id) + "level in " + Path("sound.jub") + " / Complete\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("nothing in " + Path("sound.jub") + " /   エラー : データの取得に失敗\n"),
              std::string::npos);
    EXPECT_NE(log.find("/   エラー : パックファイルが不正です\n"), std::string::npos);
    EXPECT_NE(log.find("/   エラー : パックファイルが開けません\n"), std::string::npos);
    EXPECT_NE(log.find("■ DirectSoundオブジェクトを生成"), std::string::npos);
    EXPECT_NE(log.find("■ 協調レベルを 優先レベル に設定"), std::string::npos);
    EXPECT_NE(log.find("     プライマリサウンドバッファのフォーマットを設定\n"), std::string::npos);
    // Unloaded sounds ignore every command and never play.
    PlaySound(missing, 0);
    WaitSoundQueue();
    EXPECT_EQ(IsSoundPlaying(missing), 0);
    EXPECT_EQ(missing->bStarted, 0);
    for (CSound* s : {good, missing, bad, absent})
        ReleaseSound(s);
    WaitSoundQueue();
    EXPECT_EQ(GetSoundRing().Objects().GetCount(), 0);
}

TEST_F(SoundTest, NamesTooLongForTheCommandAreRefused) {
    const std::string longName(128, 'x');
    CSound* s = CreateSoundFromPack(Path("sound.jub").c_str(), longName.c_str());
    WaitSoundQueue();
    EXPECT_EQ(s->bLoaded, 0);
    EXPECT_NE(LogText().find("エラー : パック名またはデータ名が長すぎます"), std::string::npos);
    ReleaseSound(s);
    WaitSoundQueue();
}

// ---- WAVE --------------------------------------------------------------------------------

std::vector<std::uint8_t> Chunk(const char* id, std::vector<std::uint8_t> payload, bool pad) {
    std::vector<std::uint8_t> out(id, id + 4);
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    if (pad && (n & 1)) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> Riff(std::initializer_list<std::vector<std::uint8_t>> chunks) {
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::vector<std::uint8_t> FmtPayload(std::uint16_t tag, std::size_t bytes, std::uint16_t cbSize = 0) {
    std::vector<std::uint8_t> p(bytes, 0);
    const std::uint8_t head[18] = {static_cast<std::uint8_t>(tag),
                                   static_cast<std::uint8_t>(tag >> 8),
                                   2,
                                   0,
                                   0x44,
                                   0xAC,
                                   0,
                                   0,
                                   0x10,
                                   0xB1,
                                   0x02,
                                   0,
                                   4,
                                   0,
                                   16,
                                   0,
                                   static_cast<std::uint8_t>(cbSize),
                                   0};
    std::memcpy(p.data(), head, std::min<std::size_t>(bytes, 18));
    return p;
}

TEST(ParseWaveTest, Cases) {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    auto extensible = FmtPayload(WAVE_FORMAT_EXTENSIBLE, 40, 22);
    extensible[24] = 0x01; // sub-format id starts at 24: first byte of the PCM id
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        DWORD length;
    };
    const Case cases[] = {
        {"plain PCM", Riff({Chunk("fmt ", FmtPayload(1, 16), true), Chunk("data", data, true)}), 8},
        {"later fmt replaces earlier",
         Riff({Chunk("fmt ", FmtPayload(3, 18), true), Chunk("fmt ", FmtPayload(1, 16), true),
               Chunk("data", data, true)}),
         8},
        {"fmt after data", Riff({Chunk("data", data, true), Chunk("fmt ", FmtPayload(1, 16), true)}), 0},
        {"odd chunk with its pad byte",
         Riff({Chunk("LIST", {1, 2, 3}, true), Chunk("fmt ", FmtPayload(1, 16), true),
               Chunk("data", data, true)}),
         8},
        {"odd data chunk", Riff({Chunk("fmt ", FmtPayload(1, 16), true), Chunk("data", {9, 9, 9}, true)}), 3},
        {"extensible", Riff({Chunk("fmt ", extensible, true), Chunk("data", data, true)}), 8},
        {"extensible with a short record",
         Riff({Chunk("fmt ", FmtPayload(0xFFFE, 18, 0), true), Chunk("data", data, true)}), 0},
        {"short fmt", Riff({Chunk("fmt ", FmtPayload(1, 14), true), Chunk("data", data, true)}), 0},
        {"no data", Riff({Chunk("fmt ", FmtPayload(1, 16), true)}), 0},
        {"empty data", Riff({Chunk("fmt ", FmtPayload(1, 16), true), Chunk("data", {}, true)}), 0},
        {"not RIFF", std::vector<std::uint8_t>{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0},
        {"not WAVE", std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 0},
        {"too short", std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}, 0},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> out;
        WAVEFORMATEXTENSIBLE format;
        EXPECT_EQ(ParseWave(c.file.data(), c.file.size(), out, format), c.length) << c.what;
        if (c.length) {
            EXPECT_EQ(out.size(), c.length) << c.what;
            EXPECT_EQ(format.Format.nChannels, 2) << c.what;
            EXPECT_EQ(format.Format.nSamplesPerSec, 44100u) << c.what;
        }
    }
    // A data chunk that runs past the end of the block, cut anywhere.
    const auto whole = Riff({Chunk("fmt ", FmtPayload(1, 16), true), Chunk("data", data, true)});
    for (std::size_t cut = 12; cut < whole.size(); ++cut) {
        std::vector<BYTE> out;
        WAVEFORMATEXTENSIBLE format;
        EXPECT_EQ(ParseWave(whole.data(), cut, out, format), 0u) << cut;
    }
}

TEST(ParseWaveTest, FormatRecords) {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4};
    std::vector<BYTE> out;
    WAVEFORMATEXTENSIBLE f;
    auto pcm = Riff({Chunk("fmt ", FmtPayload(1, 18, 7), true), Chunk("data", data, true)});
    ASSERT_EQ(ParseWave(pcm.data(), pcm.size(), out, f), 4u);
    EXPECT_EQ(f.Format.wFormatTag, 1);
    EXPECT_EQ(f.Format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.Format.nBlockAlign, 4);
    EXPECT_EQ(f.Format.wBitsPerSample, 16);
    EXPECT_EQ(f.Format.cbSize, 0); // PCM never carries extra bytes
    EXPECT_EQ(out, data);

    auto other = Riff({Chunk("fmt ", FmtPayload(2, 20, 2), true), Chunk("data", data, true)});
    ASSERT_EQ(ParseWave(other.data(), other.size(), out, f), 4u);
    EXPECT_EQ(f.Format.wFormatTag, 2);
    EXPECT_EQ(f.Format.cbSize, 2);
    EXPECT_EQ(f.wValidBitsPerSample, 0); // the extra bytes are not copied

    auto ext = FmtPayload(WAVE_FORMAT_EXTENSIBLE, 40, 22);
    ext[18] = 16;
    ext[20] = 3;
    auto extensible = Riff({Chunk("fmt ", ext, true), Chunk("data", data, true)});
    ASSERT_EQ(ParseWave(extensible.data(), extensible.size(), out, f), 4u);
    EXPECT_EQ(f.Format.cbSize, 22);
    EXPECT_EQ(f.wValidBitsPerSample, 16);
    EXPECT_EQ(f.dwChannelMask, 3u);
}

TEST_F(SoundTest, LoadWaveReadsAFileAndPlaysIt) {
    const auto wave = jub::BuildWave(jub::MakePcmFormat(2, 44100, 16), LevelPcm(1000, kLeft, kRight));
    WriteBytes(Path("level.wav"), wave);
    WriteBytes(Path("broken.wav"), std::vector<std::uint8_t>(wave.begin(), wave.begin() + 50));
    CSound* s = new CSound;
    CSound* broken = new CSound;
    AudioCommand c;
    ASSERT_TRUE(MakeCommandWithName(&c, SND_CMD_LOAD_WAVE, s, Path("level.wav").c_str()));
    PostSoundCommand(c);
    ASSERT_TRUE(MakeCommandWithName(&c, SND_CMD_LOAD_WAVE, broken, Path("broken.wav").c_str()));
    PostSoundCommand(c);
    WaitSoundQueue();
    EXPECT_EQ(s->bLoaded, 1);
    EXPECT_EQ(broken->bLoaded, 0);
    const std::string log = LogText();
    EXPECT_NE(log.find(Path("level.wav") + " / DataSize 0.004MB / 16Bit 44.1KHz / Complete\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(Path("broken.wav") + " /  エラー : ウェーブデータの取得に失敗\n"), std::string::npos);
    PlaySound(s, 0);
    WaitSoundQueue();
    const auto out = Pull(500);
    EXPECT_NEAR(out[0], 0.5, 1e-4);
    EXPECT_NEAR(out[1], 0.25, 1e-4);
    ReleaseSound(s);
    ReleaseSound(broken);
    WaitSoundQueue();
}

// ---- playing -------------------------------------------------------------------------------

TEST_F(SoundTest, VolumeAndPanReachTheRenderedSamples) {
    CSound* s = Load("level");
    PlaySound(s, 1);
    WaitSoundQueue();
    struct Case {
        float volume, pan;
        double left, right; // gains in hundredths of a decibel
    };
    const Case cases[] = {
        {100, 0, 0, 0},       {90, 0, -100, -100}, {0, 0, -10000, -10000},  {-5, 0, -10000, -10000},
        {100, -50, 0, -2500}, {100, 50, -2500, 0}, {90, 100, -10100, -100}, {100, -150, 0, -10000},
    };
    for (const Case& c : cases) {
        PostFloat(s, SND_CMD_VOLUME, c.volume);
        PostFloat(s, SND_CMD_PAN, c.pan);
        const auto out = Pull(64);
        const double wantLeft = c.left <= -10000 ? 0.0 : 0.5 * MillibelGain(c.left);
        const double wantRight = c.right <= -10000 ? 0.0 : 0.25 * MillibelGain(c.right);
        EXPECT_NEAR(Mean(out, 0, 0, 64), wantLeft, 2e-3) << c.volume << " " << c.pan;
        EXPECT_NEAR(Mean(out, 1, 0, 64), wantRight, 2e-3) << c.volume << " " << c.pan;
    }
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, PlayingAgainRestartsFromTheBeginning) {
    CSound* s = Load("level");
    PlaySound(s, 0);
    WaitSoundQueue();
    EXPECT_EQ(IsSoundPlaying(s), 1);
    Pull(1000);
    EXPECT_EQ(Position(s), 4000u);
    PlaySound(s, 0);
    WaitSoundQueue();
    EXPECT_EQ(Position(s), 0u);
    EXPECT_EQ(IsSoundPlaying(s), 1);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, AFinishedOneShotIsNotPlayingAndPlaysAgainFromItsStart) {
    CSound* s = Load("short");
    PlaySound(s, 0);
    WaitSoundQueue();
    EXPECT_EQ(IsSoundPlaying(s), 1);
    auto out = Pull(200);
    EXPECT_NEAR(out[2 * 50], 0.5, 1e-4);
    EXPECT_EQ(out[2 * 150], 0.0f);
    EXPECT_EQ(IsSoundPlaying(s), 0);
    EXPECT_EQ(s->bStarted, 1); // still counts as started
    PlaySound(s, 0);
    WaitSoundQueue();
    EXPECT_EQ(IsSoundPlaying(s), 1);
    out = Pull(50);
    EXPECT_NEAR(out[0], 0.5, 1e-4);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, ALoopingSoundAnswersNotPlayingWhileItSounds) {
    CSound* s = Load("short");
    PlaySound(s, 1);
    WaitSoundQueue();
    const auto out = Pull(1000);
    EXPECT_NEAR(out[2 * 900], 0.5, 1e-4); // long past its end
    EXPECT_EQ(Status(s), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(IsSoundPlaying(s), 0);
    Post(s, SND_CMD_STOP);
    EXPECT_EQ(Peak(Pull(100)), 0.0);
    EXPECT_EQ(s->bLoop, 0);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, PauseTogglesAndSurvivesPlay) {
    CSound* s = Load("level");
    PlaySound(s, 0);
    WaitSoundQueue();
    Pull(100);
    Post(s, SND_CMD_PAUSE);
    EXPECT_EQ(s->bPaused, 1);
    EXPECT_EQ(Peak(Pull(100)), 0.0);
    EXPECT_EQ(Position(s), 400u); // the position stays
    Post(s, SND_CMD_PAUSE);
    EXPECT_EQ(s->bPaused, 0);
    EXPECT_GT(Peak(Pull(100)), 0.4);
    EXPECT_EQ(Position(s), 800u);

    Post(s, SND_CMD_PAUSE);
    PlaySound(s, 0); // restarts; the pause flag stays set
    WaitSoundQueue();
    EXPECT_EQ(s->bPaused, 1);
    EXPECT_EQ(Position(s), 0u);
    EXPECT_GT(Peak(Pull(100)), 0.4);
    Post(s, SND_CMD_PAUSE); // so this resumes (it plays on) instead of pausing
    EXPECT_EQ(s->bPaused, 0);
    EXPECT_GT(Peak(Pull(100)), 0.4);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, AnEffectRestartsALoopingSoundLooping) {
    CSound* s = Load("level");
    PlaySound(s, 1);
    WaitSoundQueue();
    Pull(1000);
    for (int command = SND_CMD_FX_REVERB; command <= SND_CMD_FX_PARAMEQ; ++command) {
        PostSoundCommand(MakeCommandWithInt(command, s, DSFX_I3DL2_ENVIRONMENT_PRESET_HALLWAY));
        WaitSoundQueue();
        EXPECT_EQ(Position(s), 0u) << command;
        EXPECT_EQ(Status(s), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) << command;
        EXPECT_EQ(s->bLoop, 1) << command;
        IUnknown* fx = nullptr;
        EXPECT_EQ(
            s->pBuffer->GetObjectInPath(GUID_All_Objects, 0, IID_IUnknown, reinterpret_cast<void**>(&fx)),
            S_OK);
        if (fx) fx->Release();
        Pull(100);
    }
    IDirectSoundFXI3DL2Reverb8* reverb = nullptr;
    PostSoundCommand(MakeCommandWithInt(SND_CMD_FX_REVERB, s, DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE));
    WaitSoundQueue();
    ASSERT_EQ(s->pBuffer->GetObjectInPath(GUID_All_Objects, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                          reinterpret_cast<void**>(&reverb)),
              S_OK);
    DWORD preset = 0;
    reverb->GetPreset(&preset);
    EXPECT_EQ(preset, static_cast<DWORD>(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE));
    reverb->Release();

    Pull(100);
    Post(s, SND_CMD_FX_OFF); // restarts too, with no effect left
    EXPECT_EQ(Position(s), 0u);
    EXPECT_EQ(Status(s), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    IUnknown* none = nullptr;
    EXPECT_NE(s->pBuffer->GetObjectInPath(GUID_All_Objects, 0, IID_IUnknown, reinterpret_cast<void**>(&none)),
              S_OK);
    const auto out = Pull(64);
    EXPECT_NEAR(out[0], 0.5, 1e-4);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, CommandFourAndUnknownNumbersDoNothing) {
    CSound* s = Load("level");
    PlaySound(s, 0);
    WaitSoundQueue();
    Pull(10);
    for (int command : {4, 19, 1000}) {
        PostSoundCommand(MakeCommandWithInt(command, s, 1));
        WaitSoundQueue();
    }
    EXPECT_EQ(Position(s), 40u);
    EXPECT_EQ(IsSoundPlaying(s), 1);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, NullSoundsAreIgnored) {
    ReleaseSound(nullptr);
    PlaySound(nullptr, 0);
    WaitSoundQueue();
    EXPECT_EQ(IsSoundPlaying(nullptr), 0);
}

TEST_F(SoundTest, ShutDownReleasesTheLiveSoundsAndTheDevice) {
    CSound* a = Load("level");
    Load("short");
    PlaySound(a, 1);
    EXPECT_EQ(GetSoundRing().Objects().GetCount(), 2);
    DestroyDirectSound();
    EXPECT_EQ(GetSoundRing().Objects().GetCount(), 0);
    EXPECT_EQ(GetDirectSoundDevice(), nullptr);
    EXPECT_EQ(Peak(Pull(100)), 0.0);
    const std::string log = LogText();
    EXPECT_NE(log.find("\n============================================== Destroy DirectSound\n"
                       "  ■ DirectSoundBufferを解体 [参照カウント0]\n"
                       "  ■ DirectSoundを解体 [参照カウント0]\n"),
              std::string::npos)
        << log;
    // After the stop, the part ignores posts and queries answer 0.
    CSound* late = CreateSoundFromPack(Path("sound.jub").c_str(), "level");
    WaitSoundQueue();
    EXPECT_EQ(late->bLoaded, 0);
    PlaySound(late, 0);
    EXPECT_EQ(IsSoundPlaying(late), 0);
    // Start again for the fixture's own stop, which releases the late one too.
    InitDirectSound();
}

TEST_F(SoundTest, WithoutTheDeviceClassTheWorkerRunsOnAndLoadsFail) {
    DestroyDirectSound();
    RegisterComClass(CLSID_DirectSound8, nullptr);
    InitDirectSound();
    RegisterSoundParts();
    EXPECT_EQ(GetDirectSoundDevice(), nullptr);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], std::string("Error|") +
                              SjisText("DirectX8.1が正しくインストールされていない可能性があります") + "|16");
    CSound* s = Load("level");
    EXPECT_EQ(s->bLoaded, 0);
    PlaySound(s, 0);
    WaitSoundQueue();
    EXPECT_EQ(IsSoundPlaying(s), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("  エラー : DirectSoundオブジェクトの生成に失敗\n"
                       "    [ DirectX8.1以降をインストールしてください。 ]\n"),
              std::string::npos);
    EXPECT_NE(log.find("level in " + Path("sound.jub") + " /   エラー : サウンドバッファの生成に失敗\n"),
              std::string::npos);
    ReleaseSound(s);
    WaitSoundQueue();
}

TEST_F(SoundTest, PostsAndQueriesReturnWithoutWaitingForTheWorker) {
    CSound* s = Load("level");
    WorkerGate gate;
    gate.Close(GetSoundRing(), [&] { PlaySound(s, 0); });
    // The worker is held: each operation returns without its command having run.
    CSound* more = CreateSoundFromPack(Path("sound.jub").c_str(), "short");
    PlaySound(more, 0);
    PostSoundCommand(MakeCommand(SND_CMD_STOP, s));
    EXPECT_EQ(IsSoundPlaying(s), 1);
    EXPECT_EQ(more->bLoaded, 0);
    std::atomic<bool> drained{false};
    std::thread waiter([&] {
        WaitSoundQueue();
        drained = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(drained.load()); // the named wait is the one that blocks
    gate.Open(GetSoundRing());
    waiter.join();
    EXPECT_EQ(more->bLoaded, 1);
    EXPECT_EQ(IsSoundPlaying(more), 1);
    EXPECT_EQ(IsSoundPlaying(s), 0);
    ReleaseSound(s);
    ReleaseSound(more);
    WaitSoundQueue();
}

} // namespace
