/*
 * Tests the buffer effect chain: SetFX installs effects, GetObjectInPath hands out their
 * interfaces, each effect keeps its own defaults and refuses bad parameters, and each changes a
 * signal in a measurable way. The free helpers build 16-bit test signals at a fixed 44100 Hz and
 * measure the interleaved stereo float output of Pull. They report energy over both channels, the
 * left-channel peak, and one tone's amplitude. EffectTest::Install sets a one-effect chain on a
 * stopped buffer, replacing any earlier chain, and PlayOnce starts a non-looping play and pulls a
 * given number of frames. Each signal test therefore builds a buffer, installs an effect,
 * optionally sets parameters, then plays.
 */
#include "sound_fixture.h"

#include <functional>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Fills n samples of a sine at a fixed 44100 Hz rate, scaled by amplitude and converted with
// ToS16; sample i has phase 2*pi*hz*i/44100, so hz = 441 gives a 100-sample period.
std::vector<std::int16_t> Sine(std::size_t n, double hz, float amplitude) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = ToS16(amplitude * static_cast<float>(std::sin(2 * kPi * hz * i / 44100.0)));
    return s;
}

// Returns n samples of silence except the first, which holds amplitude; n must be at least 1
// because s[0] is written.
std::vector<std::int16_t> Impulse(std::size_t n, float amplitude) {
    std::vector<std::int16_t> s(n, 0);
    s[0] = ToS16(amplitude);
    return s;
}

// Amplitude of one frequency in the left channel of out[from, to), by correlation.
double ToneAmplitude(const std::vector<float>& out, std::size_t from, std::size_t to, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * kPi * hz * i / 44100.0;
        re += out[2 * i] * std::cos(w);
        im += out[2 * i] * std::sin(w);
    }
    // Correlating against cos and sin gives a magnitude of N*A/2 for a tone of amplitude A over N
    // samples, hence the 2/N scaling. The result is exact only when [from, to) holds a whole
    // number of periods, which every caller's window does.
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

// Sum of squared samples over frames [from, to) in both channels; the tests compare it with 0
// within 1e-9 to show silence, or compare it across runs to size a tail.
double Energy(const std::vector<float>& out, std::size_t from, std::size_t to) {
    double e = 0;
    for (std::size_t i = from; i < to; ++i)
        e += out[2 * i] * out[2 * i] + out[2 * i + 1] * out[2 * i + 1];
    return e;
}

// Largest absolute left-channel sample in frames [from, to); it starts from 0, so an empty range
// yields 0.
float PeakLeft(const std::vector<float>& out, std::size_t from, std::size_t to) {
    float p = 0;
    for (std::size_t i = from; i < to; ++i)
        p = std::max(p, std::abs(out[2 * i]));
    return p;
}

class EffectTest : public SoundTest {
protected:
    // Installs one effect on a new buffer and hands back the effect's interface.
    template <class Iface>
    Ref<Iface> Install(Ref<IDirectSoundBuffer8>& buffer, const GUID& clsid, const IID& iid) {
        DSEFFECTDESC desc{sizeof(DSEFFECTDESC), 0, clsid, 0, 0};
        // Starts at 99 so the expectation below proves SetFX wrote a status rather than leaving
        // the value alone.
        DWORD result = 99;
        // A one-element chain replaces whatever chain the buffer had, so calling Install again on
        // the same buffer swaps the effect.
        EXPECT_EQ(buffer->SetFX(1, &desc, &result), DS_OK);
        EXPECT_EQ(result, DSFXR_LOCSOFTWARE);
        Ref<Iface> fx;
        // Index 0 under GUID_All_Objects names the only effect in the chain.
        EXPECT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 0, iid, fx.outv()), DS_OK);
        return fx;
    }

    std::vector<float> PlayOnce(Ref<IDirectSoundBuffer8>& buffer, std::size_t frames) {
        EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
        return Pull(frames);
    }
};

// ---- the effect chain ---------------------------------------------------------------------

TEST_F(EffectTest, EachEffectComesWithItsDefaults) {
    // One silent 64-sample buffer serves every case; each case's Install replaces the previous
    // case's effect.
    auto buffer = MakeBuffer(std::vector<std::int16_t>(64, 0));
    struct Case {
        const char* name;
        const GUID* clsid;
        std::function<void(Ref<IDirectSoundBuffer8>&)> check;
    };
    // Compares the whole struct byte by byte, so a float default must match bit for bit, not just
    // within rounding.
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    const Case cases[] = {
        {"chorus", &GUID_DSFX_STANDARD_CHORUS,
         [&](auto& b) {
             auto fx =
                 Install<IDirectSoundFXChorus8>(b, GUID_DSFX_STANDARD_CHORUS, IID_IDirectSoundFXChorus8);
             DSFXChorus p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXChorus{50, 10, 25, 1.1f, DSFXCHORUS_WAVE_SIN, 16, 3}));
         }},
        {"compressor", &GUID_DSFX_STANDARD_COMPRESSOR,
         [&](auto& b) {
             auto fx = Install<IDirectSoundFXCompressor8>(b, GUID_DSFX_STANDARD_COMPRESSOR,
                                                          IID_IDirectSoundFXCompressor8);
             DSFXCompressor p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXCompressor{0, 10, 200, -20, 3, 4}));
         }},
        {"distortion", &GUID_DSFX_STANDARD_DISTORTION,
         [&](auto& b) {
             auto fx = Install<IDirectSoundFXDistortion8>(b, GUID_DSFX_STANDARD_DISTORTION,
                                                          IID_IDirectSoundFXDistortion8);
             DSFXDistortion p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXDistortion{-18, 15, 2400, 2400, 8000}));
         }},
        {"echo", &GUID_DSFX_STANDARD_ECHO,
         [&](auto& b) {
             auto fx = Install<IDirectSoundFXEcho8>(b, GUID_DSFX_STANDARD_ECHO, IID_IDirectSoundFXEcho8);
             DSFXEcho p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXEcho{50, 50, 500, 500, 0}));
         }},
        {"flanger", &GUID_DSFX_STANDARD_FLANGER,
         [&](auto& b) {
             auto fx =
                 Install<IDirectSoundFXFlanger8>(b, GUID_DSFX_STANDARD_FLANGER, IID_IDirectSoundFXFlanger8);
             DSFXFlanger p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXFlanger{50, 100, -50, 0.25f, DSFXFLANGER_WAVE_SIN, 2, 2}));
         }},
        {"gargle", &GUID_DSFX_STANDARD_GARGLE,
         [&](auto& b) {
             auto fx =
                 Install<IDirectSoundFXGargle8>(b, GUID_DSFX_STANDARD_GARGLE, IID_IDirectSoundFXGargle8);
             DSFXGargle p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXGargle{20, DSFXGARGLE_WAVE_TRIANGLE}));
         }},
        {"parametric equaliser", &GUID_DSFX_STANDARD_PARAMEQ,
         [&](auto& b) {
             auto fx =
                 Install<IDirectSoundFXParamEq8>(b, GUID_DSFX_STANDARD_PARAMEQ, IID_IDirectSoundFXParamEq8);
             DSFXParamEq p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXParamEq{8000, 12, 0}));
         }},
        {"reverb", &GUID_DSFX_STANDARD_I3DL2REVERB,
         [&](auto& b) {
             auto fx = Install<IDirectSoundFXI3DL2Reverb8>(b, GUID_DSFX_STANDARD_I3DL2REVERB,
                                                           IID_IDirectSoundFXI3DL2Reverb8);
             DSFXI3DL2Reverb p{};
             ASSERT_EQ(fx->GetAllParameters(&p), S_OK);
             EXPECT_TRUE(same(p, DSFXI3DL2Reverb{-1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f,
                                                 100, 100, 5000}));
             DWORD preset = 99;
             ASSERT_EQ(fx->GetPreset(&preset), S_OK);
             EXPECT_EQ(preset, static_cast<DWORD>(DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT));
         }},
    };
    // SCOPED_TRACE tags any failure with the effect's name; an ASSERT inside a case returns only
    // from that lambda, so later cases still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(buffer);
    }
}

TEST_F(EffectTest, ParametersOutsideTheirRangesAreRefused) {
    auto buffer = MakeBuffer(std::vector<std::int16_t>(64, 0));
    auto echo = Install<IDirectSoundFXEcho8>(buffer, GUID_DSFX_STANDARD_ECHO, IID_IDirectSoundFXEcho8);
    // Each entry changes one field of an otherwise accepted setting: wet/dry 101, feedback -1, a
    // left delay of 0.5, a right delay of 2001, and a pan delay of 2.
    const DSFXEcho badEcho[] = {{101, 50, 500, 500, 0},
                                {50, -1, 500, 500, 0},
                                {50, 50, 0.5f, 500, 0},
                                {50, 50, 500, 2001, 0},
                                {50, 50, 500, 500, 2}};
    for (const auto& p : badEcho)
        EXPECT_EQ(echo->SetAllParameters(&p), E_INVALIDARG);
    // Every field differs from the defaults, and reading back fRightDelay shows that the accepted
    // set was stored.
    const DSFXEcho good{20, 10, 100, 200, 1};
    ASSERT_EQ(echo->SetAllParameters(&good), S_OK);
    DSFXEcho read{};
    echo->GetAllParameters(&read);
    EXPECT_EQ(read.fRightDelay, 200.0f);
    // Drops this reference before Install replaces the chain with a gargle.
    echo.Reset();

    auto gargle =
        Install<IDirectSoundFXGargle8>(buffer, GUID_DSFX_STANDARD_GARGLE, IID_IDirectSoundFXGargle8);
    // Rates 0 and 1001 fall outside the accepted range, and wave shape 2 is neither the triangle
    // nor the square shape.
    const DSFXGargle badGargle[] = {{0, 0}, {1001, 0}, {20, 2}};
    for (const auto& p : badGargle)
        EXPECT_EQ(gargle->SetAllParameters(&p), E_INVALIDARG);
    gargle.Reset();

    auto eq = Install<IDirectSoundFXParamEq8>(buffer, GUID_DSFX_STANDARD_PARAMEQ, IID_IDirectSoundFXParamEq8);
    // Centre frequencies 79 and 16001 Hz, bandwidths 0.5 and 37, and a gain of 15.5 dB each sit
    // just outside what SetAllParameters takes; a gain of 15 is accepted in
    // ParamEqBoostsAndCutsItsBand.
    const DSFXParamEq badEq[] = {
        {79, 12, 0}, {16001, 12, 0}, {1000, 0.5f, 0}, {1000, 37, 0}, {1000, 12, 15.5f}};
    for (const auto& p : badEq)
        EXPECT_EQ(eq->SetAllParameters(&p), E_INVALIDARG);
    eq.Reset();

    auto reverb = Install<IDirectSoundFXI3DL2Reverb8>(buffer, GUID_DSFX_STANDARD_I3DL2REVERB,
                                                      IID_IDirectSoundFXI3DL2Reverb8);
    // Starts from the table's preset 0 so that the decay time is the only out-of-range field.
    DSFXI3DL2Reverb r = *DsfxI3DL2Preset(0);
    r.flDecayTime = 0.05f;
    EXPECT_EQ(reverb->SetAllParameters(&r), E_INVALIDARG);
    // The preset count is one past the last valid index.
    EXPECT_EQ(reverb->SetPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT), E_INVALIDARG);
    EXPECT_EQ(reverb->SetAllParameters(nullptr), E_POINTER);
}

TEST_F(EffectTest, ChorusAndFlangerKeepTheirOwnDelayRanges) {
    // The two share their other limits; the flanger's delay stops at 4 ms, the chorus's at 20.
    auto buffer = MakeBuffer(std::vector<std::int16_t>(64, 0));
    // params is taken by value, so each call edits its own copy; longest is the effect's upper
    // delay limit.
    auto check = [](auto& fx, auto params, float longest) {
        struct Case {
            float delay;
            HRESULT want;
        };
        // 20.5 lies beyond both effects' limits, so the chorus must refuse it too, not only the
        // flanger.
        const Case cases[] = {{0.0f, S_OK},
                              {longest, S_OK},
                              {longest + 0.5f, E_INVALIDARG},
                              {-0.5f, E_INVALIDARG},
                              {20.5f, E_INVALIDARG}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.delay);
            params.fDelay = c.delay;
            EXPECT_EQ(fx->SetAllParameters(&params), c.want);
        }
        // Restores a valid delay so that feedback, and then phase, is the only bad field in each
        // of the next two sets.
        params.fDelay = longest;
        params.fFeedback = -100;
        EXPECT_EQ(fx->SetAllParameters(&params), E_INVALIDARG);
        params.fFeedback = 99;
        params.lPhase = 5;
        EXPECT_EQ(fx->SetAllParameters(&params), E_INVALIDARG);
        decltype(params) read{};
        ASSERT_EQ(fx->GetAllParameters(&read), S_OK);
        EXPECT_EQ(read.fDelay, longest); // the last accepted set
    };
    {
        SCOPED_TRACE("chorus");
        auto chorus =
            Install<IDirectSoundFXChorus8>(buffer, GUID_DSFX_STANDARD_CHORUS, IID_IDirectSoundFXChorus8);
        // Starts from the same values EachEffectComesWithItsDefaults expects of a fresh chorus.
        check(chorus, DSFXChorus{50, 10, 25, 1.1f, DSFXCHORUS_WAVE_SIN, 16, 3}, 20.0f);
    }
    {
        SCOPED_TRACE("flanger");
        auto flanger =
            Install<IDirectSoundFXFlanger8>(buffer, GUID_DSFX_STANDARD_FLANGER, IID_IDirectSoundFXFlanger8);
        check(flanger, DSFXFlanger{50, 100, -50, 0.25f, DSFXFLANGER_WAVE_SIN, 2, 2}, 4.0f);
    }
}

TEST_F(EffectTest, TheChainIsSetOnlyOnAStoppedBuffer) {
    auto buffer = MakeBuffer(std::vector<std::int16_t>(64, 0));
    // Echo comes first and gargle second, so under GUID_All_Objects index 0 is the echo and index
    // 1 the gargle.
    DSEFFECTDESC two[2] = {{sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_ECHO, 0, 0},
                           {sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_GARGLE, 0, 0}};
    DWORD results[2] = {};
    ASSERT_EQ(buffer->SetFX(2, two, results), DS_OK);
    EXPECT_EQ(results[0], DSFXR_LOCSOFTWARE);
    EXPECT_EQ(results[1], DSFXR_LOCSOFTWARE);

    Ref<IUnknown> object;
    EXPECT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 1, IID_IDirectSoundFXGargle8, object.outv()), DS_OK);
    EXPECT_EQ(buffer->GetObjectInPath(GUID_DSFX_STANDARD_GARGLE, 0, IID_IDirectSoundFXGargle8, object.outv()),
              DS_OK);
    // With a class GUID the index counts only effects of that class, so there is no gargle at
    // index 1.
    EXPECT_EQ(buffer->GetObjectInPath(GUID_DSFX_STANDARD_GARGLE, 1, IID_IDirectSoundFXGargle8, object.outv()),
              DSERR_OBJECTNOTFOUND);
    // The effect at index 0 exists but is an echo, so asking it for the gargle interface gives
    // E_NOINTERFACE rather than not-found.
    EXPECT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 0, IID_IDirectSoundFXGargle8, object.outv()),
              E_NOINTERFACE);
    // Index 2 is past the end of a two-effect chain.
    EXPECT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 2, IID_IDirectSoundFXEcho8, object.outv()),
              DSERR_OBJECTNOTFOUND);

    // An effect object handed out stays usable after the chain drops it.
    Ref<IDirectSoundFXEcho8> echo;
    ASSERT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 0, IID_IDirectSoundFXEcho8, echo.outv()), DS_OK);

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // While the buffer plays, even clearing the chain is refused.
    EXPECT_EQ(buffer->SetFX(0, nullptr, nullptr), DSERR_INVALIDCALL);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    // A count of zero with null arrays clears the chain, yet the echo reference fetched above
    // still answers afterwards.
    ASSERT_EQ(buffer->SetFX(0, nullptr, nullptr), DS_OK);
    EXPECT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 0, IID_IUnknown, object.outv()),
              DSERR_OBJECTNOTFOUND);
    DSFXEcho p{};
    EXPECT_EQ(echo->GetAllParameters(&p), S_OK);

    // IID_IDirectSound8 is not an effect class, so the whole call fails: the valid echo is
    // reported unallocated, the bad entry unknown, and the chain is left empty.
    DSEFFECTDESC unknown[2] = {{sizeof(DSEFFECTDESC), 0, GUID_DSFX_STANDARD_ECHO, 0, 0},
                               {sizeof(DSEFFECTDESC), 0, IID_IDirectSound8, 0, 0}};
    EXPECT_EQ(buffer->SetFX(2, unknown, results), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(results[0], DSFXR_UNALLOCATED);
    EXPECT_EQ(results[1], DSFXR_UNKNOWN);
    EXPECT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 0, IID_IUnknown, object.outv()),
              DSERR_OBJECTNOTFOUND);
    // A nonzero count with a null description array is a parameter error.
    EXPECT_EQ(buffer->SetFX(1, nullptr, nullptr), DSERR_INVALIDPARAM);
}

// ---- what each effect does to the signal ---------------------------------------------------

TEST_F(EffectTest, EchoRepeatsAtItsDelayAndFeedback) {
    // 50000 frames hold the impulse, both 500 ms repeats (frames 22050 and 44100) and a margin
    // after them.
    auto buffer = MakeBuffer(Impulse(50000, 0.8f));
    Install<IDirectSoundFXEcho8>(buffer, GUID_DSFX_STANDARD_ECHO, IID_IDirectSoundFXEcho8);
    auto out = PlayOnce(buffer, 50000);
    EXPECT_NEAR(out[0], 0.4f, 1e-3);         // half dry
    EXPECT_NEAR(out[2 * 22050], 0.4f, 1e-3); // first repeat after 500 ms, half wet
    EXPECT_NEAR(out[2 * 44100], 0.2f, 1e-3); // fed back at 50 %
    // Between the dry impulse and the first repeat nothing is heard in either channel.
    EXPECT_NEAR(Energy(out, 1, 22050), 0.0, 1e-9);

    // With the pan delay the repeats alternate sides.
    auto left = MakeBuffer(std::vector<std::int16_t>(100000, 0), 2);
    {
        void* p = nullptr;
        DWORD n = 0;
        // Four bytes are one 16-bit stereo frame; writing index 0 puts the impulse in the left
        // channel only.
        left->Lock(0, 4, &p, &n, nullptr, nullptr, 0);
        static_cast<std::int16_t*>(p)[0] = ToS16(0.8f);
        left->Unlock(p, n, nullptr, 0);
    }
    auto echo = Install<IDirectSoundFXEcho8>(left, GUID_DSFX_STANDARD_ECHO, IID_IDirectSoundFXEcho8);
    // Same as the defaults except for a pan delay of 1.
    const DSFXEcho pan{50, 50, 500, 500, 1};
    ASSERT_EQ(echo->SetAllParameters(&pan), S_OK);
    out = PlayOnce(left, 50000);
    // The first repeat stays left at 500 ms; the second, at 1 s, has moved wholly to the right at
    // the 50 % feedback level.
    EXPECT_NEAR(out[2 * 22050], 0.4f, 1e-3);
    EXPECT_NEAR(out[2 * 44100], 0.0f, 1e-6);
    EXPECT_NEAR(out[2 * 44100 + 1], 0.2f, 1e-3);
}

TEST_F(EffectTest, ChorusAndFlangerAddAModulatedCopy) {
    struct Case {
        const char* name;
        const GUID* clsid;
        std::size_t from, to; // where the delayed copy of an impulse must appear
    };
    // Chorus: 16 ms swinging by 10 %; flanger: 2 ms swinging by 100 %. Both LFOs start at zero.
    const Case cases[] = {{"chorus", &GUID_DSFX_STANDARD_CHORUS, 690, 730},
                          {"flanger", &GUID_DSFX_STANDARD_FLANGER, 84, 94}};
    // At 44100 Hz, 16 ms is about 706 samples and 2 ms about 88, which the windows 690 to 730 and
    // 84 to 94 bracket with room for the modulation swing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = MakeBuffer(Impulse(4000, 0.8f));
        DSEFFECTDESC desc{sizeof(DSEFFECTDESC), 0, *c.clsid, 0, 0};
        // A null results array is allowed; the per-effect statuses are not checked here.
        ASSERT_EQ(buffer->SetFX(1, &desc, nullptr), DS_OK);
        auto out = PlayOnce(buffer, 4000);
        EXPECT_NEAR(out[0], 0.4f, 1e-3);
        // Before the window the only sound is the half-level dry impulse at frame 0.
        EXPECT_NEAR(Energy(out, 1, c.from), 0.0, 1e-9);
        EXPECT_GT(PeakLeft(out, c.from, c.to), 0.1f);
    }
}

TEST_F(EffectTest, GargleModulatesTheAmplitude) {
    // A constant 0.5 input makes the output trace the modulation shape directly; the 4410 frames
    // pulled cover two periods of 2205 frames.
    auto buffer = MakeBuffer(std::vector<std::int16_t>(5000, ToS16(0.5f)));
    auto gargle =
        Install<IDirectSoundFXGargle8>(buffer, GUID_DSFX_STANDARD_GARGLE, IID_IDirectSoundFXGargle8);
    auto out = PlayOnce(buffer, 4410);
    // 20 Hz triangle: silent at each period's start, full at its middle.
    EXPECT_NEAR(out[0], 0.0f, 1e-3);
    // At 20 Hz a period is 2205 frames. A quarter of the way in (551) the triangle is at half,
    // giving 0.25. At the middle (1102) it reaches full, giving 0.5, and frame 2205 starts the
    // next period at zero.
    EXPECT_NEAR(out[2 * 551], 0.25f, 2e-3);
    EXPECT_NEAR(out[2 * 1102], 0.5f, 2e-3);
    EXPECT_NEAR(out[2 * 2205], 0.0f, 2e-3);

    // Stops and rewinds so that the square-wave run starts from the buffer's first sample.
    buffer->Stop();
    const DSFXGargle square{100, DSFXGARGLE_WAVE_SQUARE};
    ASSERT_EQ(gargle->SetAllParameters(&square), S_OK);
    buffer->SetCurrentPosition(0);
    out = PlayOnce(buffer, 441);
    EXPECT_NEAR(out[2 * 100], 0.5f, 1e-3); // first half of the 441-sample period
    // At 100 Hz the period is 441 frames: frame 225 lies in the silent second half, and index
    // 2*441-2 is frame 440, its last.
    EXPECT_NEAR(out[2 * 225], 0.0f, 1e-6);
    EXPECT_NEAR(out[2 * 441 - 2], 0.0f, 1e-6);
}

TEST_F(EffectTest, CompressorPullsLoudPassagesTowardsTheThreshold) {
    auto loud = MakeBuffer(Sine(44100, 441, 0.9f));
    Install<IDirectSoundFXCompressor8>(loud, GUID_DSFX_STANDARD_COMPRESSOR, IID_IDirectSoundFXCompressor8);
    auto out = PlayOnce(loud, 44100);
    // -0.9 dB in, -20 dB threshold, ratio 3: 12.7 dB less.
    const double inDb = 20 * std::log10(0.9);
    // Above the threshold the excess is divided by the ratio. -0.92 dB is 19.08 dB over -20 and
    // shrinks to 6.36, so outDb is about -13.64.
    const double outDb = inDb + (inDb + 20.0) * (1.0 / 3.0 - 1.0);
    // Measured over the second half of the second, after the gain has had 0.5 s to settle.
    EXPECT_NEAR(20 * std::log10(PeakLeft(out, 22050, 44100)), outDb, 1.0);
    // The 4 ms predelay: the signal comes out 176 samples late.
    EXPECT_NEAR(Energy(out, 0, 176), 0.0, 1e-9);

    // 0.03 is about -30.5 dB, below the -20 dB threshold, so the peak must stay at its input
    // level.
    auto quiet = MakeBuffer(Sine(44100, 441, 0.03f));
    Install<IDirectSoundFXCompressor8>(quiet, GUID_DSFX_STANDARD_COMPRESSOR, IID_IDirectSoundFXCompressor8);
    loud.Reset();
    out = PlayOnce(quiet, 44100);
    EXPECT_NEAR(PeakLeft(out, 22050, 44100), 0.03f, 0.002f);
}

TEST_F(EffectTest, DistortionAddsHarmonics) {
    // An unprocessed pass through the same mixer gives the reference and shows that the
    // measurement itself finds almost no third harmonic.
    auto clean = MakeBuffer(Sine(22050, 441, 0.8f));
    auto in = PlayOnce(clean, 22050);
    clean.Reset();
    auto dirty = MakeBuffer(Sine(22050, 441, 0.8f));
    Install<IDirectSoundFXDistortion8>(dirty, GUID_DSFX_STANDARD_DISTORTION, IID_IDirectSoundFXDistortion8);
    auto out = PlayOnce(dirty, 22050);
    // 170 whole periods of the tone, 510 of its third harmonic.
    const double inThird = ToneAmplitude(in, 4410, 21410, 1323) / ToneAmplitude(in, 4410, 21410, 441);
    const double outThird = ToneAmplitude(out, 4410, 21410, 1323) / ToneAmplitude(out, 4410, 21410, 441);
    EXPECT_LT(inThird, 1e-3);
    // A ratio of 0.02 puts the third harmonic about 34 dB below the fundamental.
    EXPECT_GT(outThird, 0.02);
    // The default output gain is -18 dB.
    EXPECT_LT(PeakLeft(out, 4410, 22050), 0.4f);
}

TEST_F(EffectTest, ParamEqBoostsAndCutsItsBand) {
    // Plays a 0.1-amplitude sine through a fresh equaliser and returns output over input amplitude
    // at hz. The window from frame 4410 skips the first 0.1 s, and its 17640 frames hold whole
    // periods of 100, 1000 and 8000 Hz.
    auto measure = [&](double hz, const DSFXParamEq* params) {
        auto buffer = MakeBuffer(Sine(22050, hz, 0.1f));
        auto eq =
            Install<IDirectSoundFXParamEq8>(buffer, GUID_DSFX_STANDARD_PARAMEQ, IID_IDirectSoundFXParamEq8);
        if (params) {
            EXPECT_EQ(eq->SetAllParameters(params), S_OK);
        }
        auto out = PlayOnce(buffer, 22050);
        return ToneAmplitude(out, 4410, 22050, hz) / 0.1;
    };
    EXPECT_NEAR(measure(8000, nullptr), 1.0, 1e-3); // the default band is flat
    const DSFXParamEq boost{1000, 12, 15};
    const DSFXParamEq cut{1000, 12, -15};
    // Boost and cut use a 12-semitone band centred on 1000 Hz; 100 Hz lies over three octaves
    // below, so it must pass within 1 dB.
    EXPECT_NEAR(20 * std::log10(measure(1000, &boost)), 15.0, 0.5);
    EXPECT_NEAR(20 * std::log10(measure(1000, &cut)), -15.0, 0.5);
    EXPECT_NEAR(20 * std::log10(measure(100, &boost)), 0.0, 1.0);
}

TEST_F(EffectTest, ReverbKeepsTheDrySignalAndAddsADecayingTail) {
    // Builds a fresh 2 s impulse buffer for each preset and returns the tail energy between 1.0
    // and 1.5 s; whole, when given, receives the full output.
    auto tail = [&](DWORD preset, std::vector<float>* whole = nullptr) {
        auto buffer = MakeBuffer(Impulse(88200, 0.8f));
        auto reverb = Install<IDirectSoundFXI3DL2Reverb8>(buffer, GUID_DSFX_STANDARD_I3DL2REVERB,
                                                          IID_IDirectSoundFXI3DL2Reverb8);
        EXPECT_EQ(reverb->SetPreset(preset), S_OK);
        auto out = PlayOnce(buffer, 88200);
        if (whole) *whole = out;
        return Energy(out, 44100, 66150); // 1.0 s to 1.5 s
    };
    std::vector<float> out;
    tail(DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT, &out);
    // Unlike the echo, the reverb passes the dry impulse at full level.
    EXPECT_NEAR(out[0], 0.8f, 1e-3);
    EXPECT_NEAR(Energy(out, 1, 300), 0.0, 1e-9); // nothing before the first reflection (7 ms)
    // Frames 300 to 8820 span about 7 ms to 200 ms; late covers 1.0 to 1.2 s and must hold under a
    // tenth of that energy.
    const double early = Energy(out, 300, 8820);
    const double late = Energy(out, 44100, 52920);
    EXPECT_GT(early, 1e-4);
    EXPECT_LT(late, early * 0.1);

    // The hangar's long decay must leave more than a hundred times the padded cell's energy in the
    // 1.0 to 1.5 s window.
    EXPECT_GT(tail(DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR),
              100 * tail(DSFX_I3DL2_ENVIRONMENT_PRESET_PADDEDCELL));
}

TEST_F(EffectTest, ReverbPresetsLoadTheirParameterSets) {
    auto buffer = MakeBuffer(std::vector<std::int16_t>(64, 0));
    auto reverb = Install<IDirectSoundFXI3DL2Reverb8>(buffer, GUID_DSFX_STANDARD_I3DL2REVERB,
                                                      IID_IDirectSoundFXI3DL2Reverb8);
    // Every valid index must load exactly the table's bytes and be reported back by GetPreset.
    for (DWORD preset = 0; preset < DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT; ++preset) {
        ASSERT_EQ(reverb->SetPreset(preset), S_OK) << preset;
        DSFXI3DL2Reverb p{};
        reverb->GetAllParameters(&p);
        EXPECT_EQ(std::memcmp(&p, DsfxI3DL2Preset(preset), sizeof(p)), 0) << preset;
        DWORD got = 99;
        reverb->GetPreset(&got);
        EXPECT_EQ(got, preset);
    }
    const DSFXI3DL2Reverb* room = DsfxI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_ROOM);
    // Checks against literal values, because a wrong table entry would pass the loop above, which
    // only compares against the table.
    EXPECT_EQ(room->lRoomHF, -454);
    EXPECT_FLOAT_EQ(room->flDecayTime, 0.40f);
    // The table lookup returns null for the count, one past the last preset.
    EXPECT_EQ(DsfxI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT), nullptr);
}

TEST_F(EffectTest, TheLoaderFlowInstallsReverbWithAPreset) {
    // Stop, SetFX, fetch the effect, set the preset, release it, play again looping.
    auto buffer = MakeBuffer(std::vector<std::int16_t>(4410, ToS16(0.3f)), 1, 44100, kGameBufferFlags);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Plays briefly first, so the chain is changed on a buffer that has already been running.
    Pull(100);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    DSEFFECTDESC desc{32, 0, GUID_DSFX_STANDARD_I3DL2REVERB, 0, 0};
    ASSERT_EQ(buffer->SetFX(1, &desc, nullptr), DS_OK);
    // Taken as a raw pointer and released by hand before playing; the preset must stay in effect
    // after this reference is gone.
    IDirectSoundFXI3DL2Reverb8* reverb = nullptr;
    ASSERT_EQ(buffer->GetObjectInPath(GUID_All_Objects, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                      reinterpret_cast<void**>(&reverb)),
              DS_OK);
    ASSERT_EQ(reverb->SetPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE), S_OK);
    reverb->Release();
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    buffer->GetStatus(&status);
    // After the chain change, Play must report both the playing and looping bits.
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    auto out = Pull(8820);
    EXPECT_GT(PeakLeft(out, 8000, 8820), 0.3f); // dry plus the room
}

} // namespace
