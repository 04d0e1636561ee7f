#include "engine/audio/audio.h"

#include "engine/sound/com_classes.h"
#include "tests/engine/sound/ring_helpers.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tests/platform/dshow/mp3_maker.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace soundtest;

constexpr std::size_t kRate = 44100;

class AudioTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        RegisterAudioParts();
        SetDirectShowPostMessage(nullptr); // no window here: the test runs the handler itself
        // A quarter of a second of 441 Hz, 0.5 on the left and 0.25 on the right.
        WriteBytes(Path("tone.mp3"), EncodeToneMp3(441, 0.5f, 0.25f, 0.25));
        InitDirectShow();
    }
    void TearDown() override {
        DestroyDirectShow();
        PartTest::TearDown();
    }

    CAudio* Open(const std::string& path) {
        CAudio* a = CreateAudio(path.c_str());
        WaitAudioQueue();
        return a;
    }
    void Post(CAudio* a, int command) {
        PostAudioCommand(MakeCommand(command, a));
        WaitAudioQueue();
    }
    static LONGLONG Position(CAudio* a) {
        LONGLONG p = -1;
        a->pSeeking->GetCurrentPosition(&p);
        return p;
    }
    static OAFilterState State(CAudio* a) {
        OAFilterState s = -1;
        a->pControl->GetState(0, &s);
        return s;
    }
};

TEST_F(AudioTest, AnOpenedStreamPlaysThroughTheMixer) {
    CAudio* a = Open(Path("tone.mp3"));
    ASSERT_EQ(a->bOpened, 1);
    EXPECT_EQ(a->llEarliest, 0);
    EXPECT_GT(a->llLatest, 2400000);
    EXPECT_EQ(IsAudioPlaying(a), 0);
    PlayAudio(a, 1);
    WaitAudioQueue();
    EXPECT_EQ(IsAudioPlaying(a), 1);
    const auto out = Pull(4410);
    EXPECT_NEAR(Tone(out, 0, 2205, 4410, 441), 0.5, 0.03);
    EXPECT_NEAR(Tone(out, 1, 2205, 4410, 441), 0.25, 0.02);
    char id[64];
    std::snprintf(id, sizeof id, "○ CreateAudio   / ID [0x%08X] / ",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(a)));
    EXPECT_NE(LogText().find(std::string(id) + Path("tone.mp3") + " / Complete\n"), std::string::npos)
        << LogText();
    ReleaseAudio(a);
    WaitAudioQueue();
    std::snprintf(id, sizeof id, "● ReleaseAudio / ID [0x%08X]\n",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(a)));
    EXPECT_NE(LogText().find(id), std::string::npos);
    EXPECT_EQ(Peak(Pull(100)), 0.0);
}

TEST_F(AudioTest, VolumeTable) {
    CAudio* a = Open(Path("tone.mp3"));
    struct Case {
        float percent;
        LONG volume;
    };
    for (const Case& c : {Case{100, 0}, Case{90, -100}, Case{0, -10000}, Case{-5, -10000}, Case{120, 0}}) {
        SetAudioVolume(a, c.percent);
        WaitAudioQueue();
        LONG v = 1;
        a->pBasicAudio->get_Volume(&v);
        EXPECT_EQ(v, c.volume) << c.percent;
    }
    PostAudioCommand(MakeCommandWithFloat(AUD_CMD_PAN, a, -50));
    PostAudioCommand(MakeCommandWithFloat(AUD_CMD_RATE, a, 50));
    WaitAudioQueue();
    LONG balance = 0;
    double rate = 0;
    a->pBasicAudio->get_Balance(&balance);
    a->pSeeking->GetRate(&rate);
    EXPECT_TRUE(balance == -2500 || balance == -2499) << balance;
    EXPECT_EQ(rate, 0.5);

    // Volume 90 is -1 dB in the output.
    PostAudioCommand(MakeCommandWithFloat(AUD_CMD_RATE, a, 100));
    PostAudioCommand(MakeCommandWithFloat(AUD_CMD_PAN, a, 0));
    SetAudioVolume(a, 90);
    PlayAudio(a, 1);
    WaitAudioQueue();
    const auto out = Pull(4410);
    EXPECT_NEAR(Tone(out, 0, 2205, 4410, 441), 0.5 * MillibelGain(-100), 0.03);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, ALoopingStreamRestartsAtItsEnd) {
    CAudio* a = Open(Path("tone.mp3"));
    PlayAudio(a, 1);
    WaitAudioQueue();
    Pull(kRate / 2); // past the end: the graph reports completion
    EXPECT_EQ(Peak(Pull(100)), 0.0);
    HandleAudioEvents();
    EXPECT_EQ(IsAudioPlaying(a), 1);
    EXPECT_EQ(State(a), State_Running);
    const auto out = Pull(4410);
    EXPECT_NEAR(Tone(out, 0, 2205, 4410, 441), 0.5, 0.03);
    // Once more round.
    Pull(kRate / 2);
    HandleAudioEvents();
    EXPECT_EQ(IsAudioPlaying(a), 1);
    EXPECT_GT(Peak(Pull(4410)), 0.3);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, AStreamThatIsNotLoopingStopsAndRewindsAtItsEnd) {
    CAudio* a = Open(Path("tone.mp3"));
    PlayAudio(a, 0);
    WaitAudioQueue();
    Pull(kRate / 2);
    EXPECT_EQ(IsAudioPlaying(a), 1); // until the window's message is handled
    HandleAudioEvents();
    EXPECT_EQ(IsAudioPlaying(a), 0);
    EXPECT_EQ(State(a), State_Stopped);
    EXPECT_EQ(Position(a), 0);
    EXPECT_EQ(Peak(Pull(1000)), 0.0);
    HandleAudioEvents(); // nothing more to do
    EXPECT_EQ(IsAudioPlaying(a), 0);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, PlayingAgainRestartsFromTheBeginning) {
    CAudio* a = Open(Path("tone.mp3"));
    PlayAudio(a, 1);
    WaitAudioQueue();
    Pull(4410);
    EXPECT_GT(Position(a), 900000);
    PlayAudio(a, 1);
    WaitAudioQueue();
    EXPECT_EQ(Position(a), 0);
    EXPECT_EQ(IsAudioPlaying(a), 1);
    StopAudio(a);
    WaitAudioQueue();
    EXPECT_EQ(IsAudioPlaying(a), 0);
    EXPECT_EQ(a->bLoop, 0);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, PauseTogglesAndSurvivesPlayAndStop) {
    CAudio* a = Open(Path("tone.mp3"));
    PauseAudio(a); // not playing: nothing
    WaitAudioQueue();
    EXPECT_EQ(a->bPaused, 0);
    PlayAudio(a, 1);
    PauseAudio(a);
    WaitAudioQueue();
    EXPECT_EQ(a->bPaused, 1);
    EXPECT_EQ(IsAudioPlaying(a), 1); // a paused stream counts as playing
    EXPECT_EQ(Peak(Pull(1000)), 0.0);
    PauseAudio(a);
    WaitAudioQueue();
    EXPECT_EQ(a->bPaused, 0);
    EXPECT_GT(Peak(Pull(4410)), 0.3);

    PauseAudio(a);
    PlayAudio(a, 1); // plays again; the pause flag stays set
    WaitAudioQueue();
    EXPECT_EQ(a->bPaused, 1);
    EXPECT_GT(Peak(Pull(4410)), 0.3);
    PauseAudio(a); // so this resumes instead of pausing
    WaitAudioQueue();
    EXPECT_EQ(a->bPaused, 0);
    EXPECT_GT(Peak(Pull(4410)), 0.3);

    PauseAudio(a);
    StopAudio(a);
    WaitAudioQueue();
    EXPECT_EQ(a->bPaused, 1);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, FailedOpensLeaveAnInertStream) {
    WriteBytes(Path("video.avi"), {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'A', 'V', 'I', ' ', 'L', 'I',
                                   'S', 'T', 0,   0,   0, 0, 's', 't', 'r', 'h', 'v', 'i', 'd', 's'});
    WriteBytes(Path("noise.mp3"), std::vector<std::uint8_t>(4096, 0x5A));
    struct Case {
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {Path("missing.mp3"), "エラー : ファイル読み込みに失敗\n"},
        {Path("noise.mp3"), "エラー : ファイル読み込みに失敗\n"},
        {Path("video.avi"), "エラー : 所有者ウィンドウを指定に失敗\n"},
        {std::string(256, 'x'), "エラー : ファイル名が長すぎます\n"},
    };
    for (const Case& c : cases) {
        CAudio* a = Open(c.file);
        EXPECT_EQ(a->bOpened, 0) << c.file;
        PlayAudio(a, 1);
        PauseAudio(a);
        SetAudioVolume(a, 50);
        StopAudio(a);
        WaitAudioQueue();
        EXPECT_EQ(IsAudioPlaying(a), 0) << c.file;
        EXPECT_EQ(a->bPaused, 0);
        const std::string log = LogText();
        const std::string tail = c.file.size() > 255 ? std::string() : c.file + " / ";
        EXPECT_NE(log.find(tail + c.message), std::string::npos) << c.file << "\n" << log;
        HandleAudioEvents();
        ReleaseAudio(a);
        WaitAudioQueue();
    }
    EXPECT_EQ(Peak(Pull(1000)), 0.0);
}

TEST_F(AudioTest, WithoutTheGraphClassOpensFail) {
    RegisterComClass(CLSID_FilterGraph, nullptr);
    CAudio* a = Open(Path("tone.mp3"));
    RegisterAudioParts();
    SetDirectShowPostMessage(nullptr);
    EXPECT_EQ(a->bOpened, 0);
    EXPECT_NE(LogText().find("エラー : DirectShowインターフェースの生成に失敗\n"), std::string::npos);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, CommandThreeAndNullStreamsDoNothing) {
    CAudio* a = Open(Path("tone.mp3"));
    PlayAudio(a, 1);
    WaitAudioQueue();
    Pull(441);
    const LONGLONG before = Position(a);
    Post(a, 3);
    Post(a, 77);
    EXPECT_EQ(Position(a), before);
    EXPECT_EQ(IsAudioPlaying(a), 1);
    ReleaseAudio(nullptr);
    PlayAudio(nullptr, 1);
    StopAudio(nullptr);
    PauseAudio(nullptr);
    SetAudioVolume(nullptr, 1);
    WaitAudioQueue();
    EXPECT_EQ(IsAudioPlaying(nullptr), 0);
    ReleaseAudio(a);
    WaitAudioQueue();
}

TEST_F(AudioTest, ShutDownReleasesTheLiveStreams) {
    CAudio* a = Open(Path("tone.mp3"));
    Open(Path("tone.mp3"));
    PlayAudio(a, 1);
    EXPECT_EQ(GetAudioRing().Objects().GetCount(), 2);
    DestroyDirectShow();
    EXPECT_EQ(GetAudioRing().Objects().GetCount(), 0);
    EXPECT_EQ(Peak(Pull(1000)), 0.0);
    const std::string log = LogText();
    const auto destroy =
        log.find("\n============================================== Destroy DirectShow(Audio)\n");
    ASSERT_NE(destroy, std::string::npos);
    EXPECT_NE(log.find("● ReleaseAudio", destroy), std::string::npos);
    // Posts after the stop are ignored; the queries answer 0; the wait returns.
    CAudio* late = CreateAudio(Path("tone.mp3").c_str());
    WaitAudioQueue();
    PlayAudio(late, 1);
    EXPECT_EQ(IsAudioPlaying(late), 0);
    EXPECT_EQ(late->bOpened, 0);
    InitDirectShow();
}

} // namespace
