#include "engine/sound/media_parts.h"

#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/sound/com_classes.h"
#include "engine/sound/mci_devices.h"
#include "sound_fixture.h"
#include "win32/window.h"

#include <atomic>
#include <map>

namespace {

using namespace soundtest;

const std::string kMissing =
    std::string("Error|") + SjisText("DirectX8.1が正しくインストールされていない可能性があります");

// A mixer system as the test sets it up: its devices, lines and volumes,
// and a record of what the part wrote.
class FakeMixers : public MixerSystem {
public:
    unsigned devices = 1;
    bool openFails = false, linesFail = false;
    std::vector<MixerLine> lines;
    std::map<DWORD, unsigned> volumes; // a kind missing here cannot be read
    std::vector<std::pair<DWORD, unsigned>> writes;
    bool open = false;
    int opens = 0;

    unsigned DeviceCount() override { return devices; }
    bool Open(unsigned device) override {
        EXPECT_EQ(0u, device);
        EXPECT_FALSE(open);
        if (openFails) return false;
        open = true;
        ++opens;
        return true;
    }
    bool ReadLines(std::vector<MixerLine>* out) override {
        EXPECT_TRUE(open);
        if (linesFail) return false;
        *out = lines;
        return true;
    }
    bool ReadVolume(DWORD kind, unsigned* value) override {
        EXPECT_TRUE(open);
        auto it = volumes.find(kind);
        if (it == volumes.end()) return false;
        *value = it->second;
        return true;
    }
    bool WriteVolume(DWORD kind, unsigned value) override {
        EXPECT_TRUE(open);
        writes.emplace_back(kind, value);
        volumes[kind] = value;
        return true;
    }
    void Close() override { open = false; }
};

class MediaPartsTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        mixers.devices = 0; // no sound card unless a test gives one
        SetMixerSystem(&mixers);
    }
    void TearDown() override {
        SetMixerSystem(nullptr);
        PartTest::TearDown();
    }
    static MixerLine Line(const char* name, DWORD kind) {
        MixerLine l;
        l.longName = std::string(name) + " Volume";
        l.shortName = name;
        l.componentType = kind;
        return l;
    }
    FakeMixers mixers;
};

class Listed : public CZelkObject {
public:
    ~Listed() override { ++s_released; }
    static inline std::atomic<int> s_released{0};
};

TEST_F(MediaPartsTest, DirectMusicWithoutItsClassesLogsWarnsAndRunsItsRing) {
    EXPECT_EQ(InitDirectMusic(), 1);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], kMissing + "|16");
    Listed::s_released = 0;
    auto* first = new Listed;
    auto* second = new Listed;
    {
        std::lock_guard<std::mutex> guard(GetMusicRing().Lock());
        GetMusicRing().Objects().PushFront(first);
        GetMusicRing().Objects().PushFront(second);
    }
    PostMusicCommand(MakeCommand(1, first));  // release
    PostMusicCommand(MakeCommand(5, second)); // no object class: nothing
    GetMusicRing().Wait();
    EXPECT_EQ(Listed::s_released, 1);
    DestroyDirectMusic();
    EXPECT_EQ(Listed::s_released, 2); // the quit released the rest
    PostMusicCommand(MakeCommand(1, nullptr));
    GetMusicRing().Wait();
    EXPECT_EQ(LogText(), "\n============================================== Initialize DirectMusic\n"
                         "  エラー : DirectMusicLoaderの生成に失敗\n"
                         "    [ DirectX8.1以降をインストールしてください。 ]\n"
                         "\n============================================== Destroy DirectMusic\n");
}

TEST_F(MediaPartsTest, DirectPlayStopsPromptlyAfterItsStart) {
    EXPECT_EQ(InitDirectPlay(), 1);
    EXPECT_TRUE(IsDirectPlayRunning());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], kMissing + "|0");
    DestroyDirectPlay();
    EXPECT_FALSE(IsDirectPlayRunning());
    DestroyDirectPlay(); // a second stop finds no thread
    EXPECT_EQ(LogText(), "\n============================================== Initialize DirectPlay\n"
                         "  Error Can't Create DirectPlayPeer Object\n"
                         "    [ DirectX8.1以降をインストールしてください。 ]\n"
                         "\n============================================== Destroy DirectPlay\n"
                         "\n============================================== Destroy DirectPlay\n");
}

// A peer that accepts its set-up, to follow the part's path when the class exists.
class FakePeer : public IDirectPlay8Peer {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!(riid == IID_IDirectPlay8Peer) && !(riid == IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IDirectPlay8Peer*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG left = --m_ref;
        if (left == 0) {
            ++s_deleted;
            delete this;
        }
        return left;
    }
    HRESULT Initialize(void* context, PFNDPNMESSAGEHANDLER handler, DWORD) override {
        s_handlerAnswer = handler(context, 0, nullptr);
        return s_initResult;
    }
    static HRESULT Create(REFCLSID, LPUNKNOWN, REFIID riid, LPVOID* ppv) {
        auto* peer = new FakePeer;
        const HRESULT hr = peer->QueryInterface(riid, ppv);
        peer->Release();
        return hr;
    }
    static inline HRESULT s_initResult = S_OK;
    static inline HRESULT s_handlerAnswer = -1;
    static inline int s_deleted = 0;

private:
    std::atomic<ULONG> m_ref{1};
};

TEST_F(MediaPartsTest, DirectPlayWithAPeerInitialisesIt) {
    RegisterComClass(CLSID_DirectPlay8Peer, FakePeer::Create);
    for (HRESULT result : {S_OK, E_FAIL}) {
        SetLogFile(m_logName.c_str());
        FakePeer::s_initResult = result;
        FakePeer::s_deleted = 0;
        InitDirectPlay();
        DestroyDirectPlay();
        EXPECT_EQ(FakePeer::s_handlerAnswer, S_OK);
        EXPECT_EQ(FakePeer::s_deleted, 1);
        const std::string log = LogText();
        EXPECT_NE(log.find("  ■ Create DirectPlayPeer Object\n"), std::string::npos);
        EXPECT_NE(log.find(result == S_OK ? "  ■ Initialize DirectPlayPeer Object\n"
                                          : "  Error Can't Initialize DirectPlayPeer Object\n"),
                  std::string::npos)
            << log;
    }
    EXPECT_TRUE(g_boxes.empty());
    RegisterComClass(CLSID_DirectPlay8Peer, nullptr);
}

TEST_F(MediaPartsTest, MediaStreamWithoutDirectDrawFailsAndStopsCleanly) {
    EXPECT_EQ(InitMediaStream(), 0);
    DestroyMediaStream();
    EXPECT_EQ(GetMediaStreamList().GetCount(), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(LogText(), "\n============================================== Initialize MediaStream\n"
                         "  エラー : DirectDrawオブジェクトの生成に失敗\n"
                         "\n============================================== Destroy MediaStream\n");
}

TEST_F(MediaPartsTest, MciWithoutDevicesStartsHandlesNotificationsAndStops) {
    EXPECT_EQ(InitMci(), 1);
    OnMciNotify();
    DestroyMci();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(LogText(), "\n============================================== Initialize Audio Mixer\n"
                         "  エラー : ミキサーデバイスがありません\n");
}

// The mixer walk keeps the speakers volume and the first wave-out,
// synthesizer and CD source volumes it can read; shut-down puts each back to
// the value it had at start-up.
TEST_F(MediaPartsTest, MixerWalkKeepsTheVolumesAndShutDownRestoresThem) {
    mixers.devices = 2;
    MixerLine speakers = Line("Speakers", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    speakers.sources = {Line("CD", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC), // volume unreadable
                        Line("Synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER),
                        Line("Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT),
                        Line("Synth 2", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER), // not the first
                        Line("Line In", 0x1002)};
    mixers.lines = {Line("Recording", 7), speakers};
    mixers.volumes = {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 40000},
                      {MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, 20000},
                      {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 30000}};
    EXPECT_EQ(InitMci(), 1);
    EXPECT_FALSE(mixers.open);
    EXPECT_EQ(LogText(), "\n============================================== Initialize Audio Mixer\n"
                         "  ■ ミキサーデバイス数 2\n"
                         "    ○デバイスNo.00 \"Recording Volume\" [Recording]\n"
                         "    ○デバイスNo.01 \"Speakers Volume\" [Speakers]\n"
                         "       スピーカーに接続\n"
                         "       ライン出力をサポート\n"
                         "            ・SYNTHESIZERボリュームコントロールをサポート\n"
                         "            ・WAVE OUTボリュームコントロールをサポート\n");
    EXPECT_TRUE(mixers.writes.empty());
    // Someone turns the volumes during the run.
    for (auto& [kind, value] : mixers.volumes)
        value = 5;
    DestroyMci();
    EXPECT_FALSE(mixers.open);
    EXPECT_EQ(mixers.writes,
              (std::vector<std::pair<DWORD, unsigned>>{{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 40000},
                                                       {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 30000},
                                                       {MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, 20000}}));
    EXPECT_EQ(0u, mixers.volumes.count(MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC));
}

TEST_F(MediaPartsTest, MixerFailuresStopTheWalkAndLeaveNothingToRestore) {
    struct Case {
        unsigned devices;
        bool openFails, linesFail;
        const char* lines;
    };
    const Case cases[] = {
        {0, false, false, "  エラー : ミキサーデバイスがありません\n"},
        {1, true, false, "  ■ ミキサーデバイス数 1\n  エラー : ミキサーデバイスのオープンに失敗\n"},
        {1, false, true, "  ■ ミキサーデバイス数 1\n  ミキサーデバイス情報の取得に失敗\n"},
        {1, false, false, "  ■ ミキサーデバイス数 1\n"}, // a mixer without lines
    };
    for (const Case& c : cases) {
        SetLogFile(m_logName.c_str());
        mixers.devices = c.devices;
        mixers.openFails = c.openFails;
        mixers.linesFail = c.linesFail;
        mixers.volumes = {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 100}};
        mixers.writes.clear();
        mixers.opens = 0;
        EXPECT_EQ(InitMci(), 1);
        DestroyMci();
        EXPECT_EQ(LogText(),
                  std::string("\n============================================== Initialize Audio Mixer\n") +
                      c.lines)
            << c.lines;
        EXPECT_TRUE(mixers.writes.empty());
        EXPECT_FALSE(mixers.open);
        EXPECT_LE(mixers.opens, 1); // shut-down opens nothing when nothing was found
    }
}

// The sound card's own mixer: a machine without one reports no devices and
// opens none; with one, the walk closes what it opened.
TEST_F(MediaPartsTest, TheAlsaMixerAnswersWithOrWithoutASoundCard) {
    MixerSystem& alsa = AlsaMixerSystem();
    unsigned n = alsa.DeviceCount();
    EXPECT_FALSE(alsa.Open(n)); // past the last card
    if (n == 0) return;
    ASSERT_TRUE(alsa.Open(0));
    std::vector<MixerLine> lines;
    EXPECT_TRUE(alsa.ReadLines(&lines));
    alsa.Close();
}

// CD audio and MIDI do not exist here: every command answers as for a device
// that is not installed, and the notification handler leaves everything alone.
TEST_F(MediaPartsTest, AbsentDeviceKindsAnswerNotInstalled) {
    struct Case {
        const char* command;
        int result;
    };
    const Case cases[] = {
        {"open cdaudio", MCIERR_DEVICE_NOT_INSTALLED},
        {"status cdaudio mode", MCIERR_DEVICE_NOT_INSTALLED},
        {"play cdaudio from 0 to 100 notify", MCIERR_DEVICE_NOT_INSTALLED},
        {"status midi mode", MCIERR_DEVICE_NOT_INSTALLED},
        {"open song.mid type sequencer alias midi", MCIERR_DEVICE_NOT_INSTALLED},
        {"status wave mode", MCIERR_INVALID_DEVICE_NAME}, // nothing opened as "wave"
        {"play wave notify", MCIERR_INVALID_DEVICE_NAME},
        {"bogus", MCIERR_UNRECOGNIZED_COMMAND},
        {"", MCIERR_UNRECOGNIZED_COMMAND},
    };
    for (const Case& c : cases) {
        char answer[32] = "x";
        EXPECT_EQ(c.result, SendMciString(c.command, answer, sizeof answer)) << c.command;
        EXPECT_STREQ("", answer) << c.command;
    }
    EXPECT_EQ(InitMci(), 1);
    OnMciNotify();
    DestroyMci();
}

// A wave file plays through the engine's mixer; its end notifies the main
// window, whose handler then stops and closes the device.
TEST_F(MediaPartsTest, TheWaveDevicePlaysThroughTheMixerAndNotifiesItsEnd) {
    const std::string missing = "open " + Path("none.wav") + " type waveaudio alias wave";
    EXPECT_EQ(MCIERR_FILE_NOT_FOUND, SendMciString(missing.c_str(), nullptr, 0));
    WriteBytes(Path("bad.wav"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    const std::string bad = "open " + Path("bad.wav") + " type waveaudio alias wave";
    EXPECT_EQ(MCIERR_INVALID_FILE, SendMciString(bad.c_str(), nullptr, 0));

    // 0.1 s of mono 16-bit at 22,050 Hz, level 0.5.
    std::vector<std::int16_t> pcm(2205, 16384);
    std::vector<std::uint8_t> file = {'R',  'I',  'F', 'F', 0, 0, 0,  0, 'W', 'A', 'V',  'E',  'f', 'm',
                                      't',  ' ',  16,  0,   0, 0, 1,  0, 1,   0,   0x22, 0x56, 0,   0,
                                      0x44, 0xAC, 0,   0,   2, 0, 16, 0, 'd', 'a', 't',  'a'};
    const std::uint32_t bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<std::uint8_t>(bytes >> (8 * i)));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(pcm.data());
    file.insert(file.end(), raw, raw + bytes);
    WriteBytes(Path("tone.wav"), file);

    ResetEngineState();
    SetAppName("mci test");
    SetScreenSize(640, 480);
    SetWindowed(1);
    ASSERT_EQ(1, CreateMainWindow());
    EngineParts& parts = GetEngineParts();
    const EngineParts saved = parts;
    RegisterMediaParts();

    const std::string open = "open " + Path("tone.wav") + " type waveaudio alias wave";
    ASSERT_EQ(0, SendMciString(open.c_str(), nullptr, 0));
    char mode[32];
    EXPECT_EQ(0, SendMciString("status wave mode", mode, sizeof mode));
    EXPECT_STREQ("stopped", mode);
    ASSERT_EQ(0, SendMciString("play wave notify", nullptr, 0));
    EXPECT_EQ(0, SendMciString("status wave mode", mode, sizeof mode));
    EXPECT_STREQ("playing", mode);

    // 4,410 frames at the mixer's rate, then silence.
    std::vector<float> out(2 * 5000);
    AudioMixer::Get().Render(out.data(), 5000);
    EXPECT_NEAR(0.5f, out[0], 1e-3);
    EXPECT_NEAR(0.5f, out[2 * 4000 + 1], 1e-3);
    EXPECT_EQ(0.0f, out[2 * 4410]);
    EXPECT_EQ(0.0f, out[2 * 4999 + 1]);
    EXPECT_EQ(0, SendMciString("status wave mode", mode, sizeof mode));
    EXPECT_STREQ("stopped", mode);

    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE));
    EXPECT_EQ(GetWindowHandle(), msg.hwnd);
    EXPECT_EQ(MCI_NOTIFY_SUCCESSFUL, msg.wParam);
    DispatchMessageA(&msg);
    // The handler found the wave stopped and closed it.
    EXPECT_EQ(MCIERR_INVALID_DEVICE_NAME, SendMciString("status wave mode", mode, sizeof mode));

    // Without notify, the end posts nothing; seek rewinds.
    ASSERT_EQ(0, SendMciString(open.c_str(), nullptr, 0));
    ASSERT_EQ(0, SendMciString("play wave", nullptr, 0));
    AudioMixer::Get().Render(out.data(), 5000);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, MM_MCINOTIFY, MM_MCINOTIFY, PM_REMOVE));
    EXPECT_EQ(0, SendMciString("seek wave to start", nullptr, 0));
    EXPECT_EQ(0, SendMciString("play wave", nullptr, 0));
    EXPECT_EQ(0, SendMciString("stop wave", nullptr, 0));
    AudioMixer::Get().Render(out.data(), 100);
    EXPECT_EQ(0.0f, out[0]);
    EXPECT_EQ(0, SendMciString("close wave", nullptr, 0));
    parts = saved;
    ResetEngineState();
}

// The wave device converts the whole file to the mixer's rate when it opens
// it, so it takes the rates a sound buffer can play and no others: eight
// thousand bytes at 1 Hz would be more than two hours of sound.
TEST_F(MediaPartsTest, TheWaveDeviceTakesOnlyRatesASoundBufferCanPlay) {
    struct Case {
        std::uint32_t rate;
        int result;
    };
    const Case cases[] = {
        {1, MCIERR_INVALID_FILE},      {99, MCIERR_INVALID_FILE},         {100, 0}, {200000, 0},
        {200001, MCIERR_INVALID_FILE}, {0xFFFFFFFF, MCIERR_INVALID_FILE},
    };
    for (const Case& c : cases) {
        // Mono 8-bit PCM, 8000 frames of silence.
        std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                          'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
        for (std::uint32_t v : {c.rate, c.rate})
            for (int i = 0; i < 4; ++i)
                file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        file.insert(file.end(), {1, 0, 8, 0, 'd', 'a', 't', 'a', 0x40, 0x1F, 0, 0});
        file.resize(file.size() + 8000, 128);
        WriteBytes(Path("rate.wav"), file);
        const std::string open = "open " + Path("rate.wav") + " type waveaudio alias wave";
        EXPECT_EQ(c.result, SendMciString(open.c_str(), nullptr, 0)) << c.rate;
        SendMciString("close wave", nullptr, 0);
    }
}

TEST_F(MediaPartsTest, RegistrationFillsTheirBitsAndTheMciHandler) {
    EngineParts& parts = GetEngineParts();
    const EngineParts saved = parts;
    RegisterMediaParts();
    for (int bit : {3, 5, 6, 7}) {
        EXPECT_NE(parts.optional[bit].pfnStart, nullptr) << bit;
        EXPECT_NE(parts.optional[bit].pfnStop, nullptr) << bit;
    }
    EXPECT_EQ(parts.pfnHandleMciNotify, OnMciNotify);
    parts = saved;
}

} // namespace
