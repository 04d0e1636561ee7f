// Both audio parts together: a sound from a JUB pack and an MP3 stream mixed
// into memory, and a whole engine run in which the stream's end reaches the
// window as its message and stops the stream on the game thread.
#include "engine/audio/audio.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/sound/media_parts.h"
#include "engine/sound/sound.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/platform/dshow/mp3_maker.h"

#include <algorithm>

namespace {

using namespace soundtest;

class MixTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        jub::CJubWriter pack;
        ASSERT_TRUE(pack.AddEntry("level", jub::MakePcmFormat(2, 44100, 16), LevelPcm(44100, 16384, 8192)));
        ASSERT_TRUE(pack.Save(Path("sound.jub")));
        WriteBytes(Path("tone.mp3"), EncodeToneMp3(441, 0.5f, 0.25f, 0.25));
    }
};

TEST_F(MixTest, ASoundAndAStreamMixWithTheirGains) {
    RegisterSoundParts();
    RegisterAudioParts();
    SetDirectShowPostMessage(nullptr);
    InitDirectSound();
    InitDirectShow();

    CSound* sound = CreateSoundFromPack(Path("sound.jub").c_str(), "level");
    WaitSoundQueue();
    CAudio* music = CreateAudio(Path("tone.mp3").c_str());
    WaitAudioQueue();
    ASSERT_EQ(sound->bLoaded, 1);
    ASSERT_EQ(music->bOpened, 1);
    PlaySound(sound, 0);
    PlayAudio(music, 1);
    WaitSoundQueue();
    WaitAudioQueue();

    const std::size_t from = 2205, to = 4405; // 22 whole periods of the tone
    const auto full = Pull(4410);
    // The same stretch of the stream again, now at 75 %.
    SetAudioVolume(music, 75); // -6.25 dB
    PlayAudio(music, 1);
    WaitAudioQueue();
    PostSoundCommand(MakeCommandWithFloat(SND_CMD_VOLUME, sound, 90)); // -1 dB
    PostSoundCommand(MakeCommandWithFloat(SND_CMD_PAN, sound, 50));    // left -25 dB
    WaitSoundQueue();
    const auto out = Pull(4410);
    // The tone's mean is 0 over whole periods, and the sound's level has no 441 Hz part.
    EXPECT_NEAR(Mean(full, 0, from, to), 0.5, 0.003);
    EXPECT_NEAR(Mean(full, 1, from, to), 0.25, 0.003);
    EXPECT_NEAR(Mean(out, 0, from, to), 0.5 * MillibelGain(-100) * MillibelGain(-2500), 0.003);
    EXPECT_NEAR(Mean(out, 1, from, to), 0.25 * MillibelGain(-100), 0.003);
    for (int channel : {0, 1}) {
        const double reference = Tone(full, channel, from, to, 441);
        EXPECT_NEAR(reference, channel == 0 ? 0.5 : 0.25, 0.04);
        EXPECT_NEAR(Tone(out, channel, from, to, 441) / reference, MillibelGain(-625), 0.005) << channel;
    }

    // Each part has its own lock and ring: a held sound worker leaves music alone.
    EXPECT_EQ(IsSoundPlaying(sound), 1);
    EXPECT_EQ(IsAudioPlaying(music), 1);
    DestroyDirectShow();
    DestroyDirectSound();
    EXPECT_EQ(Peak(Pull(100)), 0.0);
}

// ---- a whole run -----------------------------------------------------------------------

std::string g_pack, g_mp3;
DWORD g_clock = 1000;
int g_framesToStop = -1;
int g_soundPlayedFrames = 0;

void RunInitApp() {
    SetAppName(("MixTest-" + std::to_string(::getpid())).c_str());
    SetWindowed(1);
    SetInitFlags(0x15);
}

void RunRunApp(int, char**) {
    CSound* sound = CreateSoundFromPack(g_pack.c_str(), "level");
    WaitSoundQueue();
    CAudio* music = CreateAudio(g_mp3.c_str());
    WaitAudioQueue();
    PlaySound(sound, 0);
    PlayAudio(music, 0);
    WaitSoundQueue();
    WaitAudioQueue();
    for (int frame = 0; frame < 120; ++frame) {
        if (!PumpMessages()) return;
        if (IsSoundPlaying(sound)) ++g_soundPlayedFrames;
        if (!IsAudioPlaying(music)) {
            g_framesToStop = frame;
            break;
        }
        Pull(735); // one frame of sound at 60 frames a second
    }
    ReleaseSound(sound);
    ReleaseAudio(music);
    PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
    while (PumpMessages()) {
    }
}

TEST_F(MixTest, InAWholeRunTheEndOfAStreamArrivesAsTheWindowsMessage) {
    ResetEngineState();
    g_pack = Path("sound.jub");
    g_mp3 = Path("tone.mp3");
    SetFrameTimer([] { return g_clock; }, [](DWORD ms) { g_clock += ms; });
    RegisterSoundParts();
    RegisterAudioParts();
    RegisterMediaParts();
    GetEngineParts().pfnInitGraphics = [] { return 1; };
    SetGameHooks(RunInitApp, RunRunApp);
    SetLogFile(m_logName.c_str());
    EXPECT_EQ(EngineMain(nullptr), 0);

    // The stream lasts a quarter of a second, about 15 frames; the window's message stops it.
    EXPECT_GE(g_framesToStop, 14);
    EXPECT_LE(g_framesToStop, 20);
    EXPECT_GE(g_soundPlayedFrames, 14); // the one-second sound still sounds then
    EXPECT_EQ(GetSoundRing().Objects().GetCount(), 0);
    EXPECT_EQ(GetAudioRing().Objects().GetCount(), 0);

    const std::string log = LogText();
    std::vector<std::size_t> at;
    for (const char* banner : {"Initialize DirectSound\n", "Initialize DirectShow(Audio)\n",
                               "Start Application", "Destroy DirectShow(Audio)\n", "Destroy DirectSound\n"}) {
        at.push_back(log.find(banner));
        EXPECT_NE(at.back(), std::string::npos) << banner << "\n" << log;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << log;
    EXPECT_NE(log.find("● ReleaseAudio"), std::string::npos);
    // The game's flags start none of the optional media parts.
    for (const char* word : {"DirectMusic", "DirectPlay", "MediaStream", "Audio Mixer"})
        EXPECT_EQ(log.find(word), std::string::npos) << word;
    EXPECT_TRUE(g_boxes.empty());
    SetFrameTimer(nullptr, nullptr);
    std::error_code ec;
    fs::remove(Win32PathToNative(GetLogPath()), ec);
    ResetEngineState();
}

void AllPartsInitApp() {
    SetAppName(("MixTestAll-" + std::to_string(::getpid())).c_str());
    SetWindowed(1);
    SetInitFlags(0xFD); // every part this library has
}

void AllPartsRunApp(int, char**) {
    // The window's MCI completion reaches the (deviceless) MCI part.
    PostMessageA(GetWindowHandle(), MM_MCINOTIFY, 1, 0);
    PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
    while (PumpMessages()) {
    }
}

TEST_F(MixTest, EveryPartStartsAndStopsByItsFlagWithItsBanners) {
    ResetEngineState();
    SetFrameTimer([] { return g_clock; }, [](DWORD ms) { g_clock += ms; });
    RegisterSoundParts();
    RegisterAudioParts();
    RegisterMediaParts();
    GetEngineParts().pfnInitGraphics = [] { return 1; };
    SetGameHooks(AllPartsInitApp, AllPartsRunApp);
    SetLogFile(m_logName.c_str());
    EXPECT_EQ(EngineMain(nullptr), 0);

    const std::string log = LogText();
    std::vector<std::size_t> at;
    for (const char* banner :
         {"= Initialize DirectSound\n", "= Initialize DirectMusic\n", "= Initialize DirectShow(Audio)\n",
          "= Initialize DirectPlay\n", "= Initialize MediaStream\n", "= Initialize Audio Mixer\n",
          "Start Application", "Exit Application", "= Destroy MediaStream\n", "= Destroy DirectPlay\n",
          "= Destroy DirectShow(Audio)\n", "= Destroy DirectMusic\n", "= Destroy DirectSound\n"}) {
        at.push_back(log.find(banner));
        EXPECT_NE(at.back(), std::string::npos) << banner << "\n" << log;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << log;
    // DirectMusic and DirectPlay have no classes here: each says so once.
    EXPECT_EQ(g_boxes.size(), 2u);
    EXPECT_FALSE(IsDirectPlayRunning());
    EXPECT_FALSE(GetMusicRing().IsStarted());
    EXPECT_FALSE(GetSoundRing().IsStarted());
    EXPECT_FALSE(GetAudioRing().IsStarted());
    SetFrameTimer(nullptr, nullptr);
    std::error_code ec;
    fs::remove(Win32PathToNative(GetLogPath()), ec);
    ResetEngineState();
}

} // namespace
