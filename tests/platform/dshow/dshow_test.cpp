#include "dshow/dshow.h"

#include "dsound/dsound.h"
#include "dsound/mixer.h"
#include "dshow/media_file.h"
#include "mp3_maker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr LONGLONG kSecond = 10000000;
constexpr UINT kAudioNotify = 0x401;

struct Posted {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};
std::vector<Posted> g_posted;
std::mutex g_postedLock;

BOOL RecordPost(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    std::lock_guard<std::mutex> guard(g_postedLock);
    g_posted.push_back({hwnd, msg, wparam, lparam});
    return TRUE;
}

std::vector<float> Pull(std::size_t frames) {
    std::vector<float> out(frames * 2);
    AudioMixer::Get().Render(out.data(), frames);
    return out;
}

// Amplitude of one frequency in one channel of out[from, to).
double Tone(const std::vector<float>& out, int channel, std::size_t from, std::size_t to, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / 44100.0;
        re += out[2 * i + channel] * std::cos(w);
        im += out[2 * i + channel] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

double Energy(const std::vector<float>& out, std::size_t from, std::size_t to) {
    double e = 0;
    for (std::size_t i = 2 * from; i < 2 * to; ++i)
        e += out[i] * out[i];
    return e;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The graph and each interface the engine asks it for.
struct Graph {
    IGraphBuilder* builder = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEventEx* events = nullptr;
    IVideoWindow* video = nullptr;
    IBasicAudio* audio = nullptr;

    Graph() {
        EXPECT_EQ(DirectShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                           reinterpret_cast<void**>(&builder)),
                  S_OK);
        builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        builder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
        builder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&video));
        builder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio));
    }
    ~Graph() {
        for (IUnknown* p : std::initializer_list<IUnknown*>{control, seeking, events, video, audio, builder})
            if (p) p->Release();
    }
    HRESULT Render(const std::string& path) { return builder->RenderFile(Wide(path).c_str(), nullptr); }
    LONGLONG Position() {
        LONGLONG p = -1;
        EXPECT_EQ(seeking->GetCurrentPosition(&p), S_OK);
        return p;
    }
    void Rewind(LONGLONG to = 0) {
        ASSERT_EQ(
            seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
    }
    OAFilterState State() {
        OAFilterState s = -1;
        control->GetState(0, &s);
        return s;
    }
};

class MusicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = fs::path(::testing::TempDir()) / ("music_test_" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        // One second of 441 Hz, louder on the left.
        WriteFile(Path("tone.mp3"), EncodeToneMp3(441, 0.5f, 0.25f, 1.0));
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }
    void SetUp() override {
        SetDirectShowPostMessage(RecordPost);
        std::lock_guard<std::mutex> guard(g_postedLock);
        g_posted.clear();
    }
    void TearDown() override { SetDirectShowPostMessage(nullptr); }

    static std::string Path(const std::string& name) { return (s_dir / name).string(); }
    static std::size_t PostCount() {
        std::lock_guard<std::mutex> guard(g_postedLock);
        return g_posted.size();
    }

    static fs::path s_dir;
};
fs::path MusicTest::s_dir;

// ---- playing -----------------------------------------------------------------------

TEST_F(MusicTest, AnMp3PlaysThroughTheMixer) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    LONGLONG duration = 0, earliest = -1, latest = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(static_cast<double>(duration), kSecond, kSecond / 44100.0 * 2);
    ASSERT_EQ(g.seeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, duration);

    // Stopped at the start: nothing to hear yet.
    EXPECT_EQ(g.State(), State_Stopped);
    EXPECT_EQ(Energy(Pull(1000), 0, 1000), 0.0);
    EXPECT_EQ(g.Position(), 0);

    ASSERT_EQ(g.control->Run(), S_OK);
    auto out = Pull(22050);
    EXPECT_NEAR(Tone(out, 0, 4410, 22050, 441), 0.5, 0.03);
    EXPECT_NEAR(Tone(out, 1, 4410, 22050, 441), 0.25, 0.02);
    EXPECT_EQ(g.Position(), kSecond / 2);
}

TEST_F(MusicTest, OtherRatesAndMonoComeOutAt44100Stereo) {
    struct Case {
        const char* name;
        int rate, channels;
    };
    const Case cases[] = {
        {"mono.mp3", 44100, 1}, {"low.mp3", 22050, 2}, {"low-mono.mp3", 16000, 1}, {"wide.mp3", 48000, 2}};
    for (const Case& c : cases) {
        WriteFile(Path(c.name), EncodeToneMp3(441, 0.5f, 0.5f, 1.0, c.rate, c.channels));
        Graph g;
        ASSERT_EQ(g.Render(Path(c.name)), S_OK) << c.name;
        LONGLONG duration = 0;
        ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
        EXPECT_NEAR(static_cast<double>(duration), kSecond, kSecond / 100.0) << c.name;
        ASSERT_EQ(g.control->Run(), S_OK);
        const auto out = Pull(22050);
        EXPECT_NEAR(Tone(out, 0, 4410, 22050, 441), 0.5, 0.05) << c.name;
        EXPECT_NEAR(Tone(out, 1, 4410, 22050, 441), 0.5, 0.05) << c.name;
    }
}

TEST_F(MusicTest, CompletionIsPostedAndTheStreamRestartsWhenTold) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    const auto window = static_cast<OAHWND>(0x1234);
    ASSERT_EQ(g.events->SetNotifyWindow(window, kAudioNotify, 77), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);

    auto out = Pull(44100 + 4410);
    ASSERT_EQ(PostCount(), 1u);
    EXPECT_EQ(g_posted[0].hwnd, reinterpret_cast<HWND>(window));
    EXPECT_EQ(g_posted[0].msg, kAudioNotify);
    EXPECT_EQ(g_posted[0].wparam, 0u);
    EXPECT_EQ(g_posted[0].lparam, 77);
    EXPECT_EQ(Energy(out, 44100 + 10, 44100 + 4410), 0.0); // silent past the end
    EXPECT_EQ(g.State(), State_Running);                   // a finished graph stays running

    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(g.events->FreeEventParams(code, p1, p2), S_OK);
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // What the engine does for a looping stream: back to the start, run again.
    LONGLONG earliest = 0, latest = 0;
    g.seeking->GetAvailable(&earliest, &latest);
    g.Rewind(earliest);
    ASSERT_EQ(g.control->Run(), S_OK);
    out = Pull(22050);
    EXPECT_NEAR(Tone(out, 0, 4410, 22050, 441), 0.5, 0.03);
    Pull(30000);
    EXPECT_EQ(PostCount(), 2u);

    // Stopped at its end and run again without a seek, it reports its end again.
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    ASSERT_EQ(g.control->Stop(), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    Pull(10);
    EXPECT_EQ(PostCount(), 3u);

    // And for a one-shot stream: stop and rewind to 0; it stays silent.
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    ASSERT_EQ(g.control->Stop(), S_OK);
    g.Rewind();
    EXPECT_EQ(g.Position(), 0);
    EXPECT_EQ(Energy(Pull(4410), 0, 4410), 0.0);
    EXPECT_EQ(PostCount(), 3u);
}

TEST_F(MusicTest, PauseHoldsThePositionAndStopSilences) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    Pull(4410);
    ASSERT_EQ(g.control->Pause(), S_OK);
    EXPECT_EQ(g.State(), State_Paused);
    const LONGLONG held = g.Position();
    EXPECT_EQ(held, kSecond / 10);
    EXPECT_EQ(Energy(Pull(4410), 0, 4410), 0.0);
    EXPECT_EQ(g.Position(), held);

    ASSERT_EQ(g.control->Run(), S_OK);
    auto out = Pull(4410);
    EXPECT_GT(Energy(out, 0, 4410), 1.0);
    EXPECT_EQ(g.Position(), 2 * kSecond / 10);

    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_EQ(g.State(), State_Stopped);
    EXPECT_EQ(Energy(Pull(4410), 0, 4410), 0.0);

    // Relative and absolute seeks; the stop position cannot be moved.
    g.Rewind(kSecond / 2);
    EXPECT_EQ(g.Position(), kSecond / 2);
    LONGLONG back = -kSecond / 4;
    ASSERT_EQ(
        g.seeking->SetPositions(&back, AM_SEEKING_RelativePositioning, nullptr, AM_SEEKING_NoPositioning),
        S_OK);
    EXPECT_EQ(g.Position(), kSecond / 4);
    LONGLONG stop = kSecond / 2;
    EXPECT_EQ(
        g.seeking->SetPositions(&back, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
        E_NOTIMPL);
    LONGLONG far = 5 * kSecond;
    g.Rewind(far);
    ASSERT_EQ(g.control->Run(), S_OK);
    Pull(100);
    EXPECT_EQ(PostCount(), 0u); // no window set: the event is only queued
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST_F(MusicTest, VolumeAndBalanceGiveTheirGains) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    g.Rewind(kSecond / 10);
    const auto reference = Pull(2205);
    struct Case {
        LONG volume, balance;
        double left, right;
    };
    const double minus25dB = std::pow(10.0, -1.25);
    const Case cases[] = {
        {0, 0, 1, 1},
        {-100, 0, std::pow(10.0, -0.05), std::pow(10.0, -0.05)},
        {-600, 0, std::pow(10.0, -0.3), std::pow(10.0, -0.3)},
        {-10000, 0, 0, 0},
        {0, 2500, minus25dB, 1},
        {0, -2500, 1, minus25dB},
        {0, 10000, 0, 1},
        {-600, -10000, std::pow(10.0, -0.3), 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(g.audio->put_Volume(c.volume), S_OK);
        ASSERT_EQ(g.audio->put_Balance(c.balance), S_OK);
        g.Rewind(kSecond / 10);
        const auto out = Pull(2205);
        for (std::size_t i = 100; i < 2205; i += 211) {
            EXPECT_NEAR(out[2 * i], reference[2 * i] * c.left, 1e-5) << c.volume << " " << c.balance;
            EXPECT_NEAR(out[2 * i + 1], reference[2 * i + 1] * c.right, 1e-5) << c.volume << " " << c.balance;
        }
    }
    LONG v = 1;
    ASSERT_EQ(g.audio->get_Volume(&v), S_OK);
    EXPECT_EQ(v, -600);
    EXPECT_EQ(g.audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(g.audio->put_Volume(-10001), E_INVALIDARG);
    EXPECT_EQ(g.audio->put_Balance(10001), E_INVALIDARG);
}

TEST_F(MusicTest, RateChangesSpeedAndPitch) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    ASSERT_EQ(g.seeking->SetRate(2.0), S_OK);
    ASSERT_EQ(g.events->SetNotifyWindow(1, kAudioNotify, 0), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    auto out = Pull(22050 - 100);
    EXPECT_NEAR(Tone(out, 0, 2205, 19845, 882), 0.5, 0.03);
    EXPECT_EQ(PostCount(), 0u);
    Pull(200);
    EXPECT_EQ(PostCount(), 1u);
    double rate = 0;
    ASSERT_EQ(g.seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    for (double bad : {0.0, -1.0, 8.5})
        EXPECT_EQ(g.seeking->SetRate(bad), E_INVALIDARG) << bad;
}

TEST_F(MusicTest, GetEventWaitsForTheAudioThread) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    std::thread audio([] {
        for (int i = 0; i < 50; ++i)
            Pull(1024);
    });
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, INFINITE_WAIT), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    audio.join();
}

TEST_F(MusicTest, TheGraphChangesWhileTheAudioThreadMixes) {
    Graph g;
    ASSERT_EQ(g.Render(Path("tone.mp3")), S_OK);
    ASSERT_EQ(g.events->SetNotifyWindow(1, kAudioNotify, 0), S_OK);
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> block(512 * 2);
        while (running)
            AudioMixer::Get().Render(block.data(), 512);
    });
    for (int round = 0; round < 300; ++round) {
        g.Rewind(kSecond * (round % 11) / 10);
        ASSERT_EQ(g.control->Run(), S_OK);
        g.audio->put_Volume(-(round * 41 % 10000));
        g.seeking->SetRate(1.0 + (round % 3));
        if (round % 5 == 0) g.control->Pause();
        if (round % 7 == 0) g.control->Stop();
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (g.events->GetEvent(&code, &p1, &p2, 0) == S_OK)
            EXPECT_EQ(code, EC_COMPLETE);
        const LONGLONG position = g.Position();
        EXPECT_GE(position, 0);
        EXPECT_LE(position, 2 * kSecond);
    }
    running = false;
    audio.join();
}

// ---- files that are not music ----------------------------------------------------------

TEST_F(MusicTest, OnlyMpegAudioIsRendered) {
    const auto mp3 = EncodeToneMp3(441, 0.5f, 0.5f, 0.2);
    std::mt19937 random(1234);
    std::vector<std::uint8_t> noise(20000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> wave = {'R', 'I', 'F', 'F', 36,  0,   0,   0,
                                      'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    wave.resize(2000, 0);
    std::vector<std::uint8_t> id3Only = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    id3Only.resize(30, 0);
    std::vector<std::uint8_t> headerOnly(mp3.begin(), mp3.begin() + 300);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        HRESULT expected;
    };
    const Case cases[] = {
        {"text.mp3", {'h', 'e', 'l', 'l', 'o', '\n'}, VFW_E_UNSUPPORTED_STREAM},
        {"empty.mp3", {}, VFW_E_UNSUPPORTED_STREAM},
        {"sound.wav", wave, VFW_E_UNSUPPORTED_STREAM},
        {"picture.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, VFW_E_UNSUPPORTED_STREAM},
        {"noise.mp3", noise, VFW_E_UNSUPPORTED_STREAM},
        {"tag-only.mp3", id3Only, VFW_E_UNSUPPORTED_STREAM},
        {"cut-short.mp3", headerOnly, VFW_E_UNSUPPORTED_STREAM},
    };
    for (const Case& c : cases) {
        WriteFile(Path(c.name), c.bytes);
        Graph g;
        EXPECT_EQ(g.Render(Path(c.name)), c.expected) << c.name;
        EXPECT_EQ(g.control->Run(), VFW_E_WRONG_STATE) << c.name;
        EXPECT_EQ(g.video->put_Owner(1), E_NOINTERFACE) << c.name;
    }
    Graph missing;
    EXPECT_EQ(missing.Render(Path("missing.mp3")), VFW_E_NOT_FOUND);
    EXPECT_EQ(missing.builder->RenderFile(nullptr, nullptr), E_POINTER);
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(missing.builder->RenderFile(lone, nullptr), E_INVALIDARG);
}

TEST_F(MusicTest, FilesWithVideoGetAVideoWindow) {
    std::vector<std::uint8_t> avi = {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'A', 'V', 'I', ' ',
                                     'L', 'I', 'S', 'T', 0, 0, 0, 0, 'h', 'd', 'r', 'l',
                                     's', 't', 'r', 'h', 0, 0, 0, 0, 'v', 'i', 'd', 's'};
    std::vector<std::uint8_t> mpeg = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 1, 0xE0, 0, 10};
    for (const auto& [name, bytes] : {std::pair{"clip.avi", avi}, std::pair{"clip.mpg", mpeg}}) {
        WriteFile(Path(name), bytes);
        Graph g;
        ASSERT_EQ(g.Render(Path(name)), S_OK) << name;
        EXPECT_EQ(g.video->put_Owner(1), S_OK) << name;
        EXPECT_EQ(g.video->put_Visible(OAFALSE), S_OK) << name;
    }
    // An audio-only graph has no video window to own.
    Graph music;
    ASSERT_EQ(music.Render(Path("tone.mp3")), S_OK);
    EXPECT_EQ(music.video->put_Owner(1), E_NOINTERFACE);
    EXPECT_EQ(music.video->put_Visible(OAFALSE), E_NOINTERFACE);
}

TEST_F(MusicTest, DamageInsideTheStreamEndsItCleanly) {
    auto bytes = EncodeToneMp3(441, 0.5f, 0.5f, 1.0);
    std::mt19937 random(99);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    WriteFile(Path("damaged.mp3"), bytes);
    auto cut = EncodeToneMp3(441, 0.5f, 0.5f, 1.0);
    cut.resize(cut.size() * 2 / 3 + 7);
    WriteFile(Path("cut.mp3"), cut);
    for (const char* name : {"damaged.mp3", "cut.mp3"}) {
        Graph g;
        ASSERT_EQ(g.Render(Path(name)), S_OK) << name;
        ASSERT_EQ(g.control->Run(), S_OK);
        auto out = Pull(3 * 44100);
        EXPECT_NEAR(Tone(out, 0, 2205, 11025, 441), 0.5, 0.05) << name;
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        EXPECT_EQ(g.events->GetEvent(&code, &p1, &p2, 0), S_OK) << name;
        EXPECT_EQ(code, EC_COMPLETE) << name;
    }
}

// Where the first frame's Xing or Info tag keeps its frame count.
std::size_t InfoFrameCountAt(const std::vector<std::uint8_t>& mp3) {
    for (std::size_t i = 0; i + 12 <= mp3.size() && i < 64; ++i)
        if (std::memcmp(&mp3[i], "Info", 4) == 0 || std::memcmp(&mp3[i], "Xing", 4) == 0) return i + 8;
    ADD_FAILURE() << "no info frame";
    return 0;
}

void PutFrameCount(std::vector<std::uint8_t>& mp3, std::uint32_t frames) {
    const std::size_t at = InfoFrameCountAt(mp3);
    for (int i = 0; i < 4; ++i)
        mp3[at + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
}

TEST(MusicInfoTag, AFrameCountIsBelievedOnlyWhenTheFileCanHoldThatManyFrames) {
    for (const auto& [rate, channels] : {std::pair{44100, 2}, std::pair{22050, 1}, std::pair{16000, 2}}) {
        auto mp3 = EncodeToneMp3(441, 0.5f, 0.5f, 1.0, rate, channels);
        const std::uint64_t size = mp3.size();
        const std::size_t at = InfoFrameCountAt(mp3);
        const std::uint32_t actual =
            (std::uint32_t{mp3[at]} << 24) | (mp3[at + 1] << 16) | (mp3[at + 2] << 8) | mp3[at + 3];
        EXPECT_GT(actual, 10u) << rate;
        const struct {
            std::uint32_t frames;
            bool tooMany;
        } cases[] = {
            {actual, false},
            {static_cast<std::uint32_t>(size / 200), false}, // no frame of these streams is under 24 bytes
            {static_cast<std::uint32_t>(size / 8), true},
            {0xF5000006u, true},
        };
        for (const auto& c : cases) {
            PutFrameCount(mp3, c.frames);
            EXPECT_EQ(InfoTagClaimsTooManyFrames(mp3.data(), mp3.size(), size), c.tooMany)
                << rate << " Hz, " << c.frames << " frames";
        }
        // The same stream without its tag claims nothing.
        std::memcpy(&mp3[at - 8], "None", 4);
        EXPECT_FALSE(InfoTagClaimsTooManyFrames(mp3.data(), mp3.size(), 1)) << rate;
    }
}

// A tag that claims billions of frames is read as the (silent) frame it is:
// the stream opens at once (the decoder no longer works through every claimed
// frame first), lasts what its frames last and plays.
TEST_F(MusicTest, AnInfoFrameClaimingMoreFramesThanTheFileHoldsIsReadAsAudio) {
    for (const auto& [rate, channels] : {std::pair{22050, 1}, std::pair{44100, 2}}) {
        auto mp3 = EncodeToneMp3(441, 0.5f, 0.5f, 1.0, rate, channels);
        PutFrameCount(mp3, 0xF5000006u);
        const std::string name = "lying-tag-" + std::to_string(rate) + ".mp3";
        WriteFile(Path(name), mp3);
        Graph g;
        ASSERT_EQ(g.Render(Path(name)), S_OK) << name;
        LONGLONG duration = 0;
        ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
        // Read as audio, the tag cuts off nothing: the stream lasts what all
        // its frames hold, the encoder's delay and padding included.
        EXPECT_GE(duration, kSecond + kSecond / 50) << name;
        EXPECT_LE(duration, kSecond + kSecond / 5) << name;
        ASSERT_EQ(g.control->Run(), S_OK);
        const auto out = Pull(22050);
        EXPECT_NEAR(Tone(out, 0, 6615, 22050, 441), 0.5, 0.05) << name;
    }
}

TEST_F(MusicTest, ProgramPathsAreFoundWhateverTheirCase) {
    fs::create_directories(s_dir / "Data");
    fs::copy_file(Path("tone.mp3"), s_dir / "Data" / "d00_Window.mp3", fs::copy_options::overwrite_existing);
    const fs::path before = fs::current_path();
    fs::current_path(s_dir);
    {
        Graph g;
        EXPECT_EQ(g.Render("data\\D00_WINDOW.MP3"), S_OK);
    }
    fs::current_path(before);
}

// ---- opening ahead --------------------------------------------------------------------

// What a graph gives for a file: the render result, the duration and the
// first samples it plays.
struct Rendered {
    HRESULT hr = E_FAIL;
    LONGLONG duration = -1;
    std::vector<float> samples;
};

Rendered RenderAndPlay(const std::string& path) {
    Graph g;
    Rendered r;
    r.hr = g.Render(path);
    if (r.hr == S_OK && g.seeking->GetDuration(&r.duration) == S_OK && g.control->Run() == S_OK)
        r.samples = Pull(6000);
    return r;
}

class OpenedAheadTest : public MusicTest {
protected:
    void TearDown() override {
        DropOpenedMediaFiles();
        MusicTest::TearDown();
    }
};

TEST_F(OpenedAheadTest, AFileOpenedAheadRendersAndPlaysAsOneOpenedThen) {
    std::vector<std::uint8_t> avi = {'R', 'I', 'F', 'F', 0, 1, 0, 0, 'A', 'V', 'I', ' ',
                                     'L', 'I', 'S', 'T', 0, 0, 0, 0, 'h', 'd', 'r', 'l',
                                     's', 't', 'r', 'h', 0, 0, 0, 0, 'v', 'i', 'd', 's'};
    auto damaged = EncodeToneMp3(330, 0.5f, 0.5f, 0.5);
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 800; ++i)
        damaged[i] = static_cast<std::uint8_t>(i * 37);
    const auto mp3 = EncodeToneMp3(441, 0.5f, 0.5f, 0.2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string askedAs; // how the file is named when it is asked for
    };
    const Case cases[] = {
        {"ahead.mp3", EncodeToneMp3(441, 0.5f, 0.25f, 0.7), ""},
        {"ahead-low-mono.mp3", EncodeToneMp3(441, 0.5f, 0.5f, 0.7, 22050, 1), ""},
        {"ahead-damaged.mp3", damaged, ""},
        {"ahead-clip.avi", avi, ""},
        {"ahead-text.mp3", {'h', 'i', '\n'}, ""},
        {"ahead-cut.mp3", std::vector<std::uint8_t>(mp3.begin(), mp3.begin() + 300), ""},
        {"ahead-case.mp3", EncodeToneMp3(441, 0.5f, 0.5f, 0.3), "AHEAD-CASE.MP3"},
    };
    for (const Case& c : cases) {
        WriteFile(Path(c.name), c.bytes);
        const Rendered direct = RenderAndPlay(Path(c.name));
        std::function<void()> work = AskMediaFileOpened(Path(c.askedAs.empty() ? c.name : c.askedAs).c_str());
        ASSERT_TRUE(work) << c.name;
        std::thread(work).join();
        EXPECT_EQ(CountOpenedMediaFiles(), 1u) << c.name;
        const std::size_t taken = CountOpenedMediaFilesTaken();
        const Rendered ahead = RenderAndPlay(Path(c.name));
        EXPECT_EQ(CountOpenedMediaFiles(), 0u) << c.name << ": taken by the graph";
        EXPECT_EQ(CountOpenedMediaFilesTaken(), taken + 1) << c.name;
        EXPECT_EQ(ahead.hr, direct.hr) << c.name;
        EXPECT_EQ(ahead.duration, direct.duration) << c.name;
        EXPECT_EQ(ahead.samples, direct.samples) << c.name;
    }
    EXPECT_FALSE(AskMediaFileOpened(Path("ahead-missing.mp3").c_str()));
    EXPECT_FALSE(AskMediaFileOpened(""));
    EXPECT_FALSE(AskMediaFileOpened(nullptr));
}

TEST_F(OpenedAheadTest, AFileWrittenAgainSinceItWasOpenedAheadIsOpenedAfresh) {
    WriteFile(Path("again.mp3"), EncodeToneMp3(441, 0.5f, 0.5f, 1.0));
    std::function<void()> work = AskMediaFileOpened(Path("again.mp3").c_str());
    ASSERT_TRUE(work);
    work();
    WriteFile(Path("again.mp3"), EncodeToneMp3(441, 0.5f, 0.5f, 0.5));
    const std::size_t taken = CountOpenedMediaFilesTaken();
    const Rendered r = RenderAndPlay(Path("again.mp3"));
    EXPECT_EQ(CountOpenedMediaFilesTaken(), taken);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_NEAR(static_cast<double>(r.duration), kSecond / 2, kSecond / 100.0);
    EXPECT_EQ(CountOpenedMediaFiles(), 0u) << "the old opening is let go";
}

TEST_F(OpenedAheadTest, EachFileIsAskedForOnceAndAGraphDoesNotWaitForWorkNotStarted) {
    WriteFile(Path("once.mp3"), EncodeToneMp3(441, 0.5f, 0.5f, 0.4));
    std::function<void()> work = AskMediaFileOpened(Path("once.mp3").c_str());
    ASSERT_TRUE(work);
    EXPECT_FALSE(AskMediaFileOpened(Path("once.mp3").c_str())) << "already asked for";
    // The graph comes before the work has started: it opens the file itself.
    const Rendered r = RenderAndPlay(Path("once.mp3"));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(CountOpenedMediaFiles(), 0u);
    work(); // then finds nothing left to do
    EXPECT_EQ(CountOpenedMediaFiles(), 0u);
    // Asked for again, it is opened again.
    work = AskMediaFileOpened(Path("once.mp3").c_str());
    ASSERT_TRUE(work);
    work();
    EXPECT_EQ(CountOpenedMediaFiles(), 1u);
}

TEST_F(OpenedAheadTest, AtMostSixteenFilesWaitOpened) {
    const auto bytes = EncodeToneMp3(441, 0.5f, 0.5f, 0.1);
    for (int i = 0; i < 17; ++i) {
        const std::string name = Path("room" + std::to_string(i) + ".mp3");
        WriteFile(name, bytes);
        std::function<void()> work = AskMediaFileOpened(name.c_str());
        EXPECT_EQ(static_cast<bool>(work), i < 16) << i;
        if (work) work();
    }
    EXPECT_EQ(CountOpenedMediaFiles(), 16u);
    DropOpenedMediaFiles();
    EXPECT_EQ(CountOpenedMediaFiles(), 0u);
}

TEST_F(OpenedAheadTest, AGraphWaitsForTheOpeningInProgressOnAnotherThread) {
    const auto bytes = EncodeToneMp3(441, 0.5f, 0.5f, 2.0);
    WriteFile(Path("racing.mp3"), bytes);
    const Rendered direct = RenderAndPlay(Path("racing.mp3"));
    for (int round = 0; round < 8; ++round) {
        std::function<void()> work = AskMediaFileOpened(Path("racing.mp3").c_str());
        ASSERT_TRUE(work);
        std::thread opener(work);
        const Rendered r = RenderAndPlay(Path("racing.mp3"));
        opener.join();
        EXPECT_EQ(r.hr, S_OK) << round;
        EXPECT_EQ(r.duration, direct.duration) << round;
        EXPECT_EQ(r.samples, direct.samples) << round;
        DropOpenedMediaFiles(); // a graph that came first leaves the opening made after it
    }
}

TEST(MusicGraph, ClassesInterfacesAndStates) {
    IUnknown* object = nullptr;
    EXPECT_EQ(DirectShowCreateInstance(IID_IMediaControl, nullptr, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(DirectShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IDirectSound8,
                                       reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // Before a file is rendered there is nothing to run or seek.
    Graph g;
    EXPECT_EQ(g.control->Run(), VFW_E_WRONG_STATE);
    EXPECT_EQ(g.control->Stop(), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(g.seeking->GetDuration(&duration), VFW_E_WRONG_STATE);
    // Every interface is a face of the same object.
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    g.audio->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    g.events->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
}

} // namespace
