#include "sound_fixture.h"

#include <atomic>
#include <numeric>
#include <thread>

namespace {

std::vector<std::int16_t> Constant(std::size_t n, float value) {
    return std::vector<std::int16_t>(n, ToS16(value));
}

// ---- device ------------------------------------------------------------------------

TEST(DirectSoundDevice, FollowsTheCreateInitialiseAndLevelRules) {
    Ref<IDirectSound8> device;
    ASSERT_EQ(DirectSoundCreateInstance(CLSID_DirectSound8, nullptr, IID_IDirectSound8, device.outv()), S_OK);
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = DSBUFFERDESC_LEGACY_SIZE;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    Ref<IDirectSoundBuffer> primary;
    EXPECT_EQ(device->CreateSoundBuffer(&primaryDesc, primary.out(), nullptr), DSERR_UNINITIALIZED);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_UNINITIALIZED);

    ASSERT_EQ(device->Initialize(nullptr), DS_OK);
    EXPECT_EQ(device->Initialize(nullptr), DSERR_ALREADYINITIALIZED);
    EXPECT_TRUE(AudioMixer::Get().IsOutputOpen());

    EXPECT_EQ(device->SetCooperativeLevel(nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(device->Compact(), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(device->CreateSoundBuffer(&primaryDesc, primary.out(), nullptr), DS_OK);
    const WAVEFORMATEX cd = PcmFormat(2, 16, 44100);
    EXPECT_EQ(primary->SetFormat(&cd), DSERR_PRIOLEVELNEEDED);

    ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(device->Compact(), DS_OK);
    const WAVEFORMATEX low = PcmFormat(1, 8, 22050);
    ASSERT_EQ(primary->SetFormat(&low), DS_OK);
    WAVEFORMATEX got{};
    DWORD written = 0;
    ASSERT_EQ(primary->GetFormat(&got, sizeof(got), &written), DS_OK);
    EXPECT_EQ(written, sizeof(WAVEFORMATEX));
    EXPECT_EQ(std::memcmp(&got, &low, sizeof(got)), 0);

    // The primary buffer has no 8 interface, and is the same object each time.
    Ref<IDirectSoundBuffer8> primary8;
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSoundBuffer8, primary8.outv()), E_NOINTERFACE);
    Ref<IDirectSoundBuffer> again;
    ASSERT_EQ(device->CreateSoundBuffer(&primaryDesc, again.out(), nullptr), DS_OK);
    EXPECT_EQ(again.get(), primary.get());
    again.Reset();

    // Shut-down as the engine does it: each release reports the count left, 0.
    EXPECT_EQ(primary.Detach()->Release(), 0u);
    EXPECT_EQ(device.Detach()->Release(), 0u);
    EXPECT_FALSE(AudioMixer::Get().IsOutputOpen());
}

TEST(DirectSoundDevice, RefusesUnknownClassesAndDevices) {
    Ref<IUnknown> object;
    EXPECT_EQ(DirectSoundCreateInstance(IID_IDirectSoundBuffer, nullptr, IID_IDirectSound8, object.outv()),
              REGDB_E_CLASSNOTREG);
    Ref<IDirectSound8> device;
    EXPECT_EQ(DirectSoundCreate8(&CLSID_DirectSound8, device.out(), nullptr), DSERR_NODRIVER);
    EXPECT_FALSE(device);
}

TEST_F(SoundTest, SecondaryBufferDescriptionsAreChecked) {
    struct Case {
        const char* what;
        WAVEFORMATEX fmt;
        DWORD bytes;
        DWORD size;
        HRESULT expected;
    };
    WAVEFORMATEX badAlign = PcmFormat(2, 16, 44100);
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX floatFmt = PcmFormat(1, 16, 44100);
    floatFmt.wFormatTag = 3;
    const Case cases[] = {
        {"mono 8-bit", PcmFormat(1, 8, 11025), 100, sizeof(DSBUFFERDESC), DS_OK},
        {"stereo 16-bit, legacy size", PcmFormat(2, 16, 44100), 400, DSBUFFERDESC_LEGACY_SIZE, DS_OK},
        {"wrong description size", PcmFormat(1, 16, 44100), 100, 20, DSERR_INVALIDPARAM},
        {"float samples", floatFmt, 100, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
        {"24 bits", PcmFormat(1, 24, 44100), 300, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
        {"three channels", PcmFormat(3, 16, 44100), 600, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
        {"block align mismatch", badAlign, 400, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
        {"rate too low", PcmFormat(1, 16, 50), 100, sizeof(DSBUFFERDESC), DSERR_BADFORMAT},
        {"empty", PcmFormat(1, 16, 44100), 0, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
        {"smaller than the minimum", PcmFormat(1, 8, 44100), 2, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
        {"smaller than one frame", PcmFormat(2, 16, 44100), 2, sizeof(DSBUFFERDESC), DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX fmt = c.fmt;
        DSBUFFERDESC desc{};
        desc.dwSize = c.size;
        desc.dwFlags = kGameBufferFlags;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = &fmt;
        Ref<IDirectSoundBuffer> buffer;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, buffer.out(), nullptr), c.expected) << c.what;
        EXPECT_EQ(static_cast<bool>(buffer), c.expected == DS_OK) << c.what;
    }
    DSBUFFERDESC noFormat{};
    noFormat.dwSize = sizeof(noFormat);
    noFormat.dwBufferBytes = 100;
    Ref<IDirectSoundBuffer> buffer;
    EXPECT_EQ(device->CreateSoundBuffer(&noFormat, buffer.out(), nullptr), DSERR_INVALIDPARAM);
}

TEST_F(SoundTest, ExtensiblePcmIsPlayable) {
    WAVEFORMATEXTENSIBLE ext{};
    ext.Format = PcmFormat(2, 16, 44100);
    ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    ext.Format.cbSize = 22;
    ext.wValidBitsPerSample = 16;
    ext.dwChannelMask = 3;
    ext.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    const std::int16_t frame[2] = {ToS16(0.25f), ToS16(-0.5f)};
    auto buffer = MakeRaw(ext.Format, frame, sizeof(frame));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Pull(4);
    EXPECT_NEAR(out[6], 0.25f, 1e-3);
    EXPECT_NEAR(out[7], -0.5f, 1e-3);
}

// ---- lock -----------------------------------------------------------------------------

TEST_F(SoundTest, LockSplitsAtTheWrap) {
    auto buffer = MakeBuffer(std::vector<std::int16_t>(50, 0)); // 100 bytes
    struct Case {
        DWORD offset, bytes, flags;
        bool secondPointer;
        HRESULT expected;
        DWORD first, second;
    };
    const Case cases[] = {
        {10, 20, 0, true, DS_OK, 20, 0},
        {90, 20, 0, true, DS_OK, 10, 10},
        {90, 20, 0, false, DS_OK, 10, 0}, // no second pointer: the wrap is cut off
        {0, 100, 0, true, DS_OK, 100, 0},
        {99, 100, 0, true, DS_OK, 1, 99},
        {55, 3, DSBLOCK_ENTIREBUFFER, true, DS_OK, 100, 0},
        {100, 1, 0, true, DSERR_INVALIDPARAM, 0, 0},
        {0, 101, 0, true, DSERR_INVALIDPARAM, 0, 0},
        {0, 0, 0, true, DSERR_INVALIDPARAM, 0, 0},
    };
    for (const Case& c : cases) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        const HRESULT hr = buffer->Lock(c.offset, c.bytes, &p1, &n1, c.secondPointer ? &p2 : nullptr,
                                        c.secondPointer ? &n2 : nullptr, c.flags);
        EXPECT_EQ(hr, c.expected) << c.offset << "+" << c.bytes;
        if (FAILED(hr)) continue;
        EXPECT_EQ(n1, c.first) << c.offset << "+" << c.bytes;
        EXPECT_EQ(n2, c.second) << c.offset << "+" << c.bytes;
        EXPECT_EQ(p2 != nullptr, c.second != 0);
        EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
}

TEST_F(SoundTest, WrappedWritesLandAtBothEnds) {
    auto buffer = MakeBuffer(std::vector<std::int16_t>(50, 0));
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(buffer->Lock(96, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    // A pointer that was never handed out is refused, and nothing is written.
    BYTE stray[4] = {};
    EXPECT_EQ(buffer->Unlock(stray, 4, nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    const BYTE* bytes = static_cast<const BYTE*>(p1);
    for (DWORD i = 0; i < 100; ++i) {
        const BYTE expected = i >= 96 ? 0x11 : (i < 4 ? 0x22 : 0);
        EXPECT_EQ(bytes[i], expected) << i;
    }
    EXPECT_EQ(buffer->Unlock(p1, 0, nullptr, 0), DS_OK);

    // From the write cursor: the lock starts where playing would go on.
    ASSERT_EQ(buffer->SetCurrentPosition(40), DS_OK);
    ASSERT_EQ(buffer->Lock(0, 4, &p1, &n1, nullptr, nullptr, DSBLOCK_FROMWRITECURSOR), DS_OK);
    std::memset(p1, 0x33, n1);
    ASSERT_EQ(buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Lock(40, 4, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(static_cast<const BYTE*>(p1)[0], 0x33);
    EXPECT_EQ(buffer->Unlock(p1, 0, nullptr, 0), DS_OK);
}

// ---- play, stop, position -------------------------------------------------------------

TEST_F(SoundTest, OneShotPlaysOnceAndRewinds) {
    auto buffer = MakeBuffer(Constant(1000, 0.5f));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);

    auto out = Pull(1500);
    EXPECT_NEAR(out[0], 0.5f, 1e-3);
    EXPECT_NEAR(out[2 * 999 + 1], 0.5f, 1e-3);
    EXPECT_EQ(out[2 * 1000], 0.0f);
    EXPECT_EQ(out[2 * 1499], 0.0f);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    DWORD play = 1, write = 1;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
}

TEST_F(SoundTest, LoopingPlaysOnAndReportsLooping) {
    auto buffer = MakeBuffer(Constant(1000, 0.5f));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Pull(2500);
    for (std::size_t i = 0; i < out.size(); i += 97)
        ASSERT_NEAR(out[i], 0.5f, 1e-3) << i;
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    DWORD play = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 500u * 2);

    // Play again without the flag: the same run goes on from where it is, once.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    out = Pull(600);
    EXPECT_NEAR(out[2 * 499], 0.5f, 1e-3);
    EXPECT_EQ(out[2 * 500], 0.0f);
}

TEST_F(SoundTest, StopKeepsThePositionAndPlayResumes) {
    std::vector<std::int16_t> ramp(1000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::int16_t>(i * 16);
    auto buffer = MakeBuffer(ramp);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    Pull(300);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    DWORD play = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 600u);
    auto silent = Pull(10);
    EXPECT_EQ(silent[0], 0.0f);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    auto out = Pull(1);
    EXPECT_NEAR(out[0], 300 * 16 / 32768.0f, 1e-5);

    // Positions fall back to a whole frame; past the end is refused.
    ASSERT_EQ(buffer->SetCurrentPosition(101), DS_OK);
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 100u);
    EXPECT_EQ(buffer->SetCurrentPosition(2000), DSERR_INVALIDPARAM);

    // A buffer whose size is not whole frames plays its whole frames only.
    const std::int16_t odd[3] = {ToS16(0.25f), ToS16(0.5f), 0};
    auto ragged = MakeRaw(PcmFormat(1, 16, 44100), odd, 5);
    EXPECT_EQ(ragged->SetCurrentPosition(3), DS_OK);
    EXPECT_EQ(ragged->SetCurrentPosition(4), DSERR_INVALIDPARAM);
    buffer->Stop();
    ASSERT_EQ(ragged->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(ragged->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto loop = Pull(4);
    EXPECT_NEAR(loop[0], 0.25f, 1e-3);
    EXPECT_NEAR(loop[2], 0.5f, 1e-3);
    EXPECT_NEAR(loop[4], 0.25f, 1e-3);
    EXPECT_EQ(buffer->Play(0, 1, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundTest, BuffersAddUpInTheMix) {
    auto a = MakeBuffer(Constant(100, 0.25f));
    auto b = MakeBuffer(Constant(100, -0.5f));
    auto c = MakeBuffer(Constant(100, 0.9f));
    a->Play(0, 0, DSBPLAY_LOOPING);
    b->Play(0, 0, DSBPLAY_LOOPING);
    auto out = Pull(10);
    EXPECT_NEAR(out[10], -0.25f, 1e-3);
    c->Play(0, 0, DSBPLAY_LOOPING);
    c->SetVolume(0);
    a->SetVolume(0);
    out = Pull(10);
    EXPECT_NEAR(out[10], 0.65f, 1e-3);
    // The mix is clamped, never wrapped.
    b->Stop();
    out = Pull(10);
    EXPECT_FLOAT_EQ(out[10], 1.0f);
}

// ---- volume, pan, frequency -------------------------------------------------------------

TEST_F(SoundTest, VolumeAndPanGiveTheirGains) {
    auto buffer = MakeBuffer(Constant(64, 0.5f));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    struct Case {
        LONG volume, pan;
        float left, right;
    };
    const float minus25dB = std::pow(10.0f, -1.25f);
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f},
        {-100, 0, std::pow(10.0f, -0.05f), std::pow(10.0f, -0.05f)},
        {-600, 0, std::pow(10.0f, -0.3f), std::pow(10.0f, -0.3f)},
        {-2500, 0, minus25dB, minus25dB},
        {-10000, 0, 0.0f, 0.0f},
        {0, 10000, 0.0f, 1.0f},
        {0, -10000, 1.0f, 0.0f},
        {0, 2500, minus25dB, 1.0f},
        {0, -2500, 1.0f, minus25dB},
        {-600, 100, std::pow(10.0f, -0.35f), std::pow(10.0f, -0.3f)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
        auto out = Pull(16);
        EXPECT_NEAR(out[20] / 0.5f, c.left, 1e-3) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[21] / 0.5f, c.right, 1e-3) << c.volume << " " << c.pan;
        LONG v = 1, p = 1;
        buffer->GetVolume(&v);
        buffer->GetPan(&p);
        EXPECT_EQ(v, c.volume);
        EXPECT_EQ(p, c.pan);
    }
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);
}

TEST_F(SoundTest, ControlsNeedTheirCapabilities) {
    auto plain = MakeBuffer(Constant(8, 0.1f), 1, 44100, 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFX(0, nullptr, nullptr), DSERR_CONTROLUNAVAIL);
    // The loader's flags carry volume, pan and effects.
    auto game = MakeBuffer(Constant(8, 0.1f), 1, 44100, kGameBufferFlags);
    EXPECT_EQ(game->SetVolume(-100), DS_OK);
    EXPECT_EQ(game->SetPan(100), DS_OK);
    EXPECT_EQ(game->SetFX(0, nullptr, nullptr), DS_OK);
}

TEST_F(SoundTest, FrequencySetsThePlaybackSpeed) {
    auto buffer = MakeBuffer(Constant(1000, 0.5f), 1, 22050);
    auto framesUntilEnd = [&](DWORD frequency) {
        EXPECT_EQ(buffer->SetFrequency(frequency), DS_OK);
        buffer->SetCurrentPosition(0);
        buffer->Play(0, 0, 0);
        auto out = Pull(4000);
        std::size_t n = 0;
        while (n < 4000 && out[2 * n] != 0.0f)
            ++n;
        return n;
    };
    EXPECT_EQ(framesUntilEnd(DSBFREQUENCY_ORIGINAL), 2000u);
    EXPECT_EQ(framesUntilEnd(44100), 1000u);
    EXPECT_EQ(framesUntilEnd(88200), 500u);
    DWORD frequency = 0;
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 88200u);
    ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 22050u);
    EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
}

TEST_F(SoundTest, EightBitStereoIsReadPerChannel) {
    const BYTE frames[4] = {192, 64, 192, 64}; // left +0.5, right -0.5
    auto buffer = MakeRaw(PcmFormat(2, 8, 44100), frames, sizeof(frames));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    auto out = Pull(3);
    EXPECT_FLOAT_EQ(out[4], 0.5f);
    EXPECT_FLOAT_EQ(out[5], -0.5f);
}

TEST_F(SoundTest, BuffersOutlivingTheirDeviceFallSilent) {
    auto buffer = MakeBuffer(Constant(100, 0.5f));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    device.Reset();
    EXPECT_EQ(Pull(4)[0], 0.0f);
    EXPECT_EQ(buffer->Play(0, 0, 0), static_cast<HRESULT>(0x88780096u));
    DWORD status = 1;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
}

} // namespace

namespace {

// The game-side calls and the audio thread meet only under the mixer lock:
// a thread that keeps mixing while buffers come, change and go sees whole states.
TEST_F(SoundTest, BuffersChangeWhileTheAudioThreadMixes) {
    std::atomic<bool> running{true};
    std::thread audio([&] {
        std::vector<float> block(512 * 2);
        while (running)
            AudioMixer::Get().Render(block.data(), 512);
    });
    for (int round = 0; round < 200; ++round) {
        auto buffer = MakeBuffer(Constant(256, 0.25f));
        ASSERT_EQ(buffer->Play(0, 0, round % 2 ? DSBPLAY_LOOPING : 0), DS_OK);
        buffer->SetVolume(-(round * 37 % 10000));
        buffer->SetPan(round * 53 % 20001 - 10000);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(400, 200, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memset(p1, 0, n1);
        std::memset(p2, 0, n2);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
        buffer->Stop();
        DSEFFECTDESC fx{sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_ECHO, 0, 0};
        ASSERT_EQ(buffer->SetFX(1, &fx, nullptr), DS_OK);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        DWORD status = 0;
        buffer->GetStatus(&status);
        EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    }
    running = false;
    audio.join();
}

} // namespace
