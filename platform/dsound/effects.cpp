/*
 * Implements the eight standard buffer effects as in-place processors of interleaved stereo float
 * frames at the mixer rate. CreateSoundEffect maps an effect class GUID to a new effect object,
 * and every effect derives from EffectBase. EffectBase answers QueryInterface for the effect's
 * single interface and range-checks a whole parameter set. Holding the mixer lock, it then stores
 * the set and calls the effect's Update to turn it into coefficients. Process reads those
 * coefficients for each block and keeps its own running state: delay lines, filters, envelopes and
 * LFO phases. DelayLine, Biquad and OnePole are the shared building blocks, and the reverb also
 * serves a table of I3DL2 presets through DsfxI3DL2Preset.
 */
#include "dsound/effects.h"

#include "dsound/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace {

// Every sample count below is derived from this rate: a time in milliseconds becomes ms * kRate /
// 1000 samples, so a 500 ms echo is kRate / 2 samples.
constexpr double kRate = kMixerRate;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Amplitude from decibels: -6 dB gives about 0.501 and -18 dB about 0.126.
double DbToGain(double dB) {
    return std::pow(10.0, dB / 20.0);
}
// Millibels are hundredths of a decibel, hence the divisor 2000; -1000 mB gives 10^-0.5, about
// 0.316. Values of -10000 or lower become exact silence rather than 10^-5.
double MbToGain(double mB) {
    return mB <= -10000.0 ? 0.0 : std::pow(10.0, mB / 2000.0);
}
// Inclusive at both ends; a NaN fails both comparisons and so is rejected.
bool InRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}

// A delay line read some whole or fractional number of samples back.
class DelayLine {
public:
    // Clears the history. The buffer gets samples + 2 slots and Read accepts delays up to samples
    // + 1, so a delay of exactly samples plus a fraction still has its older neighbour to
    // interpolate with.
    void Resize(std::size_t samples) {
        m_buf.assign(samples + 2, 0.0f);
        m_write = 0;
    }
    // m_write always points at the slot the next Push fills, which is also the oldest sample still
    // held.
    void Push(float x) {
        m_buf[m_write] = x;
        m_write = (m_write + 1) % m_buf.size();
    }
    // The sample pushed delay pushes ago (1 = the last one), interpolated.
    float Read(double delay) const {
        // Delays are clamped to 1..size-1: less than 1 would read the slot about to be
        // overwritten, more would wrap round to newer samples. Example: delay 2.25 gives 75% of
        // the sample two pushes back plus 25% of the one three back.
        const double maxDelay = static_cast<double>(m_buf.size() - 1);
        delay = std::clamp(delay, 1.0, maxDelay);
        const auto whole = static_cast<std::size_t>(delay);
        const float frac = static_cast<float>(delay - static_cast<double>(whole));
        const float a = At(whole);
        // When frac is zero, which includes the clamped maximum, the older neighbour is not read,
        // so whole + 1 never goes past the oldest slot.
        const float b = frac > 0.0f ? At(whole + 1) : a;
        return a + (b - a) * frac;
    }

private:
    // n is added before subtracting so the unsigned index cannot underflow. With n = 6, m_write =
    // 1 and delay 2, the slot read is (1 + 6 - 2) % 6 = 5.
    float At(std::size_t delay) const {
        const std::size_t n = m_buf.size();
        return m_buf[(m_write + n - delay % n) % n];
    }
    // Two zero slots let Read return silence on a line that was never resized.
    std::vector<float> m_buf{0.0f, 0.0f};
    std::size_t m_write = 0;
};

// Direct form I biquad.
struct Biquad {
    // The defaults are the identity filter with empty history, so an unconfigured biquad passes
    // audio unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float Run(float in) {
        const double x = in;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
    // Coefficients are stored divided by a0, which Run then takes as 1. Run subtracts the a-terms,
    // so na1 and na2 are given with the signs of the usual denominator 1 + a1 z^-1 + a2 z^-2.
    void Set(double nb0, double nb1, double nb2, double a0, double na1, double na2) {
        b0 = nb0 / a0;
        b1 = nb1 / a0;
        b2 = nb2 / a0;
        a1 = na1 / a0;
        a2 = na2 / a0;
    }
};

// One-pole low pass y += (1 - a)(x - y); a from the gain wanted at one frequency.
struct OnePole {
    // a = 0 passes input straight through, and a near 1 is a very low cutoff; y is the filter's
    // only state.
    double a = 0, y = 0;
    float Run(float x) {
        y = (1.0 - a) * x + a * y;
        return static_cast<float>(y);
    }
    // The coefficient whose response has magnitude gain (0 < gain <= 1) at hz.
    static double ForGainAt(double gain, double hz) {
        // A gain of 1 or more asks for no loss, which only a = 0 gives, since this filter shape
        // cannot boost.
        if (gain >= 1.0) return 0.0;
        // The floor keeps the result strictly below 1; at gain 0 the formula gives a = 1, a pole
        // on the unit circle. The frequency is capped just below half the rate.
        gain = std::max(gain, 1e-4);
        const double c = std::cos(kTwoPi * std::min(hz, kRate * 0.49) / kRate);
        const double g2 = gain * gain;
        const double p = 1.0 - g2 * c;
        const double q = 1.0 - g2;
        // Solves (1 - a)^2 / (1 - 2a c + a^2) = gain^2, the quadratic q a^2 - 2p a + q = 0, whose
        // two roots multiply to 1; the smaller root keeps the pole inside the unit circle.
        // Example: gain 0.5 at a quarter of the rate (c = 0) gives p = 1, q = 0.75 and a = (1 -
        // sqrt(0.4375)) / 0.75, about 0.45.
        return (p - std::sqrt(std::max(0.0, p * p - q * q))) / q;
    }
    // Maps a cutoff to a per-sample decay: a cutoff of kRate / (2 pi) gives a = 1/e, and lower
    // cutoffs push a towards 1.
    static double ForCutoff(double hz) { return std::exp(-kTwoPi * hz / kRate); }
};

// The COM side shared by every effect: reference count, its one interface, and
// parameters read and written under the mixer lock.
template <class Iface, class Params, const IID* Iid, const GUID* Clsid>
class EffectBase : public RefCounted<Iface>, public SoundEffect {
public:
    // Only IUnknown and the effect's own interface are answered, both with the same pointer and
    // one AddRef per success.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == *Iid) {
            *ppv = static_cast<Iface*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The range check runs before the lock is taken, so a rejected set leaves m_params and every
    // derived coefficient untouched. Update runs while the lock is still held, so parameters and
    // coefficients change together for any reader taking the same lock.
    HRESULT SetAllParameters(const Params* p) override {
        if (!p) return E_POINTER;
        if (!Valid(*p)) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_params = *p;
        Update();
        return S_OK;
    }
    // Hands back the stored set as given, not the values Update derived from it, such as the
    // compressor's predelay rounded to whole samples.
    HRESULT GetAllParameters(Params* p) override {
        if (!p) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *p = m_params;
        return S_OK;
    }
    const GUID& ClassId() const override { return *Clsid; }
    IUnknown* Object() override { return static_cast<Iface*>(this); }

protected:
    // Constructors that need coefficients call Update themselves. A virtual call made from this
    // base constructor would not reach the derived Update.
    explicit EffectBase(const Params& defaults) : m_params(defaults) {}
    virtual bool Valid(const Params& p) const = 0;
    virtual void Update() = 0;

    Params m_params;
};

// ---- echo ---------------------------------------------------------------------

class EchoEffect final
    : public EffectBase<IDirectSoundFXEcho8, DSFXEcho, &IID_IDirectSoundFXEcho8, &GUID_DSFX_STANDARD_ECHO> {
public:
    // Each line holds 2 s plus slack, enough for the 2000 ms longest delay that Valid admits.
    EchoEffect() : EffectBase(DSFXEcho{50.0f, 50.0f, 500.0f, 500.0f, 0}) {
        for (auto& line : m_lines)
            line.Resize(static_cast<std::size_t>(2.0 * kRate) + 2);
        Update();
    }
    // Each line is read before it is pushed, so a delay of d samples repeats the input d frames
    // later. fWetDryMix cross-fades linearly: 50 gives half dry and half echo.
    void Process(float* lr, std::size_t frames) override {
        const float wet = m_params.fWetDryMix / 100.0f;
        const float feedback = m_params.fFeedback / 100.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            const float dl = m_lines[0].Read(m_delay[0]);
            const float dr = m_lines[1].Read(m_delay[1]);
            const float inL = lr[2 * i], inR = lr[2 * i + 1];
            // With the pan delay each repeat comes back on the other side.
            const bool swap = m_params.lPanDelay != 0;
            // Each line takes the input plus feedback times the echo just read, so every repeat is
            // fFeedback percent of the last one: 50 halves each repeat, and 0 gives a single echo.
            m_lines[0].Push(inL + feedback * (swap ? dr : dl));
            m_lines[1].Push(inR + feedback * (swap ? dl : dr));
            lr[2 * i] = inL * (1.0f - wet) + dl * wet;
            lr[2 * i + 1] = inR * (1.0f - wet) + dr * wet;
        }
    }

private:
    bool Valid(const DSFXEcho& p) const override {
        return InRange(p.fWetDryMix, 0, 100) && InRange(p.fFeedback, 0, 100) &&
               InRange(p.fLeftDelay, 1, 2000) && InRange(p.fRightDelay, 1, 2000) &&
               (p.lPanDelay == 0 || p.lPanDelay == 1);
    }
    void Update() override {
        // Milliseconds become fractional sample counts, which Read interpolates.
        m_delay[0] = m_params.fLeftDelay * kRate / 1000.0;
        m_delay[1] = m_params.fRightDelay * kRate / 1000.0;
    }
    DelayLine m_lines[2];
    double m_delay[2] = {};
};

// ---- chorus and flanger: one modulated delay per channel ---------------------------

double Lfo(double phase, bool sine) {
    // Wraps any phase into 0..1 and returns a value in -1..1. The sine starts at 0; the triangle
    // is 1 at phase 0, -1 at 0.5 and 1 again at the end.
    phase -= std::floor(phase);
    return sine ? std::sin(kTwoPi * phase) : 4.0 * std::abs(phase - 0.5) - 1.0;
}

// One delay line per channel and one LFO phase in cycles (0..1) shared by both channels, with the
// right channel reading it shifted.
struct ModDelayState {
    DelayLine lines[2];
    double phase = 0.0;

    // Delay in ms swings by depth percent around delayMs; the right LFO leads by phaseIndex.
    void Run(float* lr, std::size_t frames, float wetDry, float depth, float feedback, float frequency,
             bool sine, float delayMs, LONG phaseIndex) {
        const float wet = wetDry / 100.0f;
        const float fb = feedback / 100.0f;
        // The shift in cycles: index 0 gives -0.5, 2 gives 0, 3 gives +0.25 and 4 gives +0.5.
        const double offset = (static_cast<double>(phaseIndex) - 2.0) * 0.25;
        const double step = frequency / kRate;
        const double base = delayMs * kRate / 1000.0;
        for (std::size_t i = 0; i < frames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const double lfo = Lfo(phase + (ch == 1 ? offset : 0.0), sine);
                // The delay swings between base * (1 - depth%) and base * (1 + depth%). The chorus
                // defaults, 16 ms at depth 10, give 14.4..17.6 ms. The flanger defaults, 2 ms at
                // depth 100, sweep 0..4 ms, and Read clamps the zero end to one sample.
                const double delay = base * (1.0 + depth / 100.0 * lfo);
                const float delayed = lines[ch].Read(delay);
                const float in = lr[2 * i + ch];
                // Feedback of -99..99 percent returns the delayed sample to the same line,
                // inverted when negative.
                lines[ch].Push(in + fb * delayed);
                lr[2 * i + ch] = in * (1.0f - wet) + delayed * wet;
            }
            // The phase advances once per frame after both channels, so they share one clock;
            // frequency 0 holds the LFO still.
            phase += step;
            if (phase >= 1.0) phase -= 1.0;
        }
    }
};

// Chorus and flanger differ only in their defaults, the longest delay they take
// and the room their lines keep.
template <class Iface, class Params, const IID* Iid, const GUID* Clsid>
class ModDelayEffect final : public EffectBase<Iface, Params, Iid, Clsid> {
public:
    // lineSeconds sizes both lines and has to cover twice the longest delay Valid admits, because
    // depth 100 doubles it; maxDelayMs is that longest delay.
    ModDelayEffect(const Params& defaults, double lineSeconds, double maxDelayMs)
        : EffectBase<Iface, Params, Iid, Clsid>(defaults), m_maxDelayMs(maxDelayMs) {
        for (auto& line : m_state.lines)
            line.Resize(static_cast<std::size_t>(lineSeconds * kRate));
    }
    void Process(float* lr, std::size_t frames) override {
        const auto& p = this->m_params;
        m_state.Run(lr, frames, p.fWetDryMix, p.fDepth, p.fFeedback, p.fFrequency, p.lWaveform != 0, p.fDelay,
                    p.lPhase);
    }

private:
    // Between chorus and flanger only the upper bound on fDelay differs.
    bool Valid(const Params& p) const override {
        return InRange(p.fWetDryMix, 0, 100) && InRange(p.fDepth, 0, 100) && InRange(p.fFeedback, -99, 99) &&
               InRange(p.fFrequency, 0, 10) && (p.lWaveform == 0 || p.lWaveform == 1) &&
               InRange(p.fDelay, 0, m_maxDelayMs) && InRange(p.lPhase, 0, 4);
    }
    // Nothing is derived: Process reads m_params directly for each block.
    void Update() override {}
    ModDelayState m_state;
    double m_maxDelayMs;
};

using ChorusEffect =
    ModDelayEffect<IDirectSoundFXChorus8, DSFXChorus, &IID_IDirectSoundFXChorus8, &GUID_DSFX_STANDARD_CHORUS>;
using FlangerEffect = ModDelayEffect<IDirectSoundFXFlanger8, DSFXFlanger, &IID_IDirectSoundFXFlanger8,
                                     &GUID_DSFX_STANDARD_FLANGER>;

// ---- gargle: amplitude modulation -------------------------------------------------

class GargleEffect final : public EffectBase<IDirectSoundFXGargle8, DSFXGargle, &IID_IDirectSoundFXGargle8,
                                             &GUID_DSFX_STANDARD_GARGLE> {
public:
    GargleEffect() : EffectBase(DSFXGargle{20, DSFXGARGLE_WAVE_TRIANGLE}) {}
    void Process(float* lr, std::size_t frames) override {
        // The phase advances dwRateHz / kRate cycles per frame; the default 20 Hz completes twenty
        // periods each second.
        const double step = m_params.dwRateHz / kRate;
        for (std::size_t i = 0; i < frames; ++i) {
            // Triangle rises from 0 to 1 and back over one period; square is on for its first half.
            const double m = m_params.dwWaveShape == DSFXGARGLE_WAVE_SQUARE
                                 ? (m_phase < 0.5 ? 1.0 : 0.0)
                                 : 1.0 - std::abs(1.0 - 2.0 * m_phase);
            // Triangle example: phase 0.25 gives 0.5, 0.5 gives 1, 0.75 gives 0.5. Both shapes
            // reach 0, so the sound is silenced once in every period.
            lr[2 * i] = static_cast<float>(lr[2 * i] * m);
            lr[2 * i + 1] = static_cast<float>(lr[2 * i + 1] * m);
            m_phase += step;
            if (m_phase >= 1.0) m_phase -= 1.0;
        }
    }

private:
    bool Valid(const DSFXGargle& p) const override {
        // dwWaveShape is unsigned, so <= 1 admits exactly triangle and square.
        return p.dwRateHz >= 1 && p.dwRateHz <= 1000 && p.dwWaveShape <= 1;
    }
    void Update() override {}
    // Kept across blocks so the modulation runs on without a jump.
    double m_phase = 0.0;
};

// ---- compressor ---------------------------------------------------------------------

class CompressorEffect final
    : public EffectBase<IDirectSoundFXCompressor8, DSFXCompressor, &IID_IDirectSoundFXCompressor8,
                        &GUID_DSFX_STANDARD_COMPRESSOR> {
public:
    CompressorEffect() : EffectBase(DSFXCompressor{0.0f, 10.0f, 200.0f, -20.0f, 3.0f, 4.0f}) {
        // 5 ms of line exceeds the 4 ms predelay limit in Valid.
        for (auto& line : m_lines)
            line.Resize(static_cast<std::size_t>(0.005 * kRate));
        Update();
    }
    void Process(float* lr, std::size_t frames) override {
        const double makeup = m_params.fGain;
        const double threshold = m_params.fThreshold;
        // Slope of the gain curve above the threshold: ratio 3 gives -2/3, ratio 1 gives 0 and no
        // compression.
        const double slope = 1.0 / m_params.fRatio - 1.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const float inL = lr[2 * i], inR = lr[2 * i + 1];
            // The detector looks at the input now; the signal is heard after the predelay.
            const double peak = std::max(std::abs(inL), std::abs(inR));
            // The attack coefficient applies while the peak rises above the envelope, the release
            // coefficient while it falls.
            const double coeff = peak > m_env ? m_attack : m_release;
            m_env = coeff * m_env + (1.0 - coeff) * peak;
            // The floor keeps log10 finite on silence, where it would otherwise be minus infinity.
            const double level = 20.0 * std::log10(std::max(m_env, 1e-9));
            const double over = level - threshold;
            // Example at the defaults, threshold -20 and ratio 3: an envelope at -8 dB is 12 dB
            // over and is cut by 8 dB, leaving at -16 dB before the makeup gain.
            const double reduction = over > 0.0 ? over * slope : 0.0;
            const auto gain = static_cast<float>(DbToGain(reduction + makeup));
            float outL = inL, outR = inR;
            // A predelay that rounds below one sample bypasses the lines, so the gain applies to
            // the current input with no lookahead.
            if (m_predelay >= 1.0) {
                outL = m_lines[0].Read(m_predelay);
                outR = m_lines[1].Read(m_predelay);
                m_lines[0].Push(inL);
                m_lines[1].Push(inR);
            }
            lr[2 * i] = outL * gain;
            lr[2 * i + 1] = outR * gain;
        }
    }

private:
    bool Valid(const DSFXCompressor& p) const override {
        return InRange(p.fGain, -60, 60) && InRange(p.fAttack, 0.01, 500) && InRange(p.fRelease, 50, 3000) &&
               InRange(p.fThreshold, -60, 0) && InRange(p.fRatio, 1, 100) && InRange(p.fPredelay, 0, 4);
    }
    void Update() override {
        // One-pole smoothing whose time constant is fAttack milliseconds in samples: after that
        // many samples the envelope covers about 63% of a step.
        m_attack = std::exp(-1.0 / (m_params.fAttack * kRate / 1000.0));
        m_release = std::exp(-1.0 / (m_params.fRelease * kRate / 1000.0));
        m_predelay = std::round(m_params.fPredelay * kRate / 1000.0);
    }
    DelayLine m_lines[2];
    double m_env = 0.0, m_attack = 0.0, m_release = 0.0, m_predelay = 0.0;
};

// ---- distortion: low pass, soft clipper, emphasis of a band of the new harmonics ----

class DistortionEffect final
    : public EffectBase<IDirectSoundFXDistortion8, DSFXDistortion, &IID_IDirectSoundFXDistortion8,
                        &GUID_DSFX_STANDARD_DISTORTION> {
public:
    DistortionEffect() : EffectBase(DSFXDistortion{-18.0f, 15.0f, 2400.0f, 2400.0f, 8000.0f}) { Update(); }
    void Process(float* lr, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                // The low pass runs first, so only content below fPreLowpassCutoff reaches the
                // clipper.
                const double x = m_lowpass[ch].Run(lr[2 * i + ch]);
                // A soft clipper: 0 maps to 0 and ±1 to ±1, with slope 1 + k at zero, so a larger
                // k bends the curve earlier.
                const double shaped = (1.0 + m_k) * x / (1.0 + m_k * std::abs(x));
                const double band = m_band[ch].Run(static_cast<float>(shaped));
                // The band output is added to the shaped signal, so at the band's centre the level
                // is doubled (+6 dB) before fGain is applied.
                lr[2 * i + ch] = static_cast<float>((shaped + band) * m_gain);
            }
        }
    }

private:
    bool Valid(const DSFXDistortion& p) const override {
        return InRange(p.fGain, -60, 0) && InRange(p.fEdge, 0, 100) &&
               InRange(p.fPostEQCenterFrequency, 100, 8000) && InRange(p.fPostEQBandwidth, 100, 8000) &&
               InRange(p.fPreLowpassCutoff, 100, 8000);
    }
    void Update() override {
        // The 0.99 cap keeps k finite at edge 100. Edge 15 gives k = 0.3 / 0.85, about 0.353;
        // edges 99 and 100 both give k = 198.
        const double edge = std::min(m_params.fEdge / 100.0, 0.99);
        m_k = 2.0 * edge / (1.0 - edge);
        m_gain = DbToGain(m_params.fGain);
        for (auto& lp : m_lowpass)
            lp.a = OnePole::ForCutoff(m_params.fPreLowpassCutoff);
        // Band pass with 0 dB at its centre; Q from the bandwidth in hertz.
        const double w0 = kTwoPi * m_params.fPostEQCenterFrequency / kRate;
        // The defaults 2400 / 2400 give Q = 1; the extremes 100 and 8000 give Q from 0.0125 to 80.
        const double q = m_params.fPostEQCenterFrequency / m_params.fPostEQBandwidth;
        const double alpha = std::sin(w0) / (2.0 * q);
        for (auto& bq : m_band)
            bq.Set(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha);
    }
    OnePole m_lowpass[2];
    Biquad m_band[2];
    double m_k = 0.0, m_gain = 1.0;
};

// ---- parametric equaliser: one peaking band ----------------------------------------------

class ParamEqEffect final : public EffectBase<IDirectSoundFXParamEq8, DSFXParamEq,
                                              &IID_IDirectSoundFXParamEq8, &GUID_DSFX_STANDARD_PARAMEQ> {
public:
    ParamEqEffect() : EffectBase(DSFXParamEq{8000.0f, 12.0f, 0.0f}) { Update(); }
    void Process(float* lr, std::size_t frames) override {
        if (m_params.fGain == 0.0f) return; // a flat band leaves the signal exactly as it is
        for (std::size_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                lr[2 * i + ch] = m_band[ch].Run(lr[2 * i + ch]);
    }

private:
    bool Valid(const DSFXParamEq& p) const override {
        return InRange(p.fCenter, 80, 16000) && InRange(p.fBandwidth, 1, 36) && InRange(p.fGain, -15, 15);
    }
    void Update() override {
        // a is the square root of the linear band gain, split between numerator and denominator,
        // so the centre response is a^2: gain 6 dB gives a of about 1.41. At 0 dB a = 1 and
        // numerator equals denominator.
        const double a = std::pow(10.0, m_params.fGain / 40.0);
        const double w0 = kTwoPi * m_params.fCenter / kRate;
        // Semitones to octaves: the default 12 is one octave.
        const double octaves = m_params.fBandwidth / 12.0;
        // Bandwidth in octaves becomes alpha, with w0 / sin(w0) correcting for the warping of the
        // digital frequency axis.
        const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / std::sin(w0));
        const double c = -2.0 * std::cos(w0);
        for (auto& bq : m_band)
            bq.Set(1.0 + alpha * a, c, 1.0 - alpha * a, 1.0 + alpha / a, c, 1.0 - alpha / a);
    }
    Biquad m_band[2];
};

// ---- I3DL2 reverb: early taps, four damped combs per side, two diffusers -------------

const DSFXI3DL2Reverb kI3DL2Presets[DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT] = {
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},    // default
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},    // generic
    {-1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},   // padded cell
    {-1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},     // room
    {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},    // bathroom
    {-1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f}, // living room
    {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},      // stone room
    {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},    // auditorium
    {-1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},     // concert hall
    {-1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},       // cave
    {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},     // arena
    {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},   // hangar
    {-1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f,
     5000.0f}, // carpeted hallway
    {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},  // hallway
    {-1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},  // stone corridor
    {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},   // alley
    {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f}, // forest
    {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f}, // city
    {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f}, // mountains
    {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f}, // quarry
    {-1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f}, // plain
    {-1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},    // parking lot
    {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},      // sewer pipe
    {-1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},  // underwater
    {-1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},    // small room
    {-1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},  // medium room
    {-1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f}, // large room
    {-1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},  // medium hall
    {-1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f}, // large hall
    {-1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},          // plate
};

// Mixes both channels into one input, filters its highs by lRoomHF and feeds a pre-delay line.
// Four early taps and one late send are read from that line, and the late send drives four damped
// feedback combs per side followed by two allpass diffusers. The result is added on top of the dry
// signal, which is left as it was.
class ReverbEffect final
    : public EffectBase<IDirectSoundFXI3DL2Reverb8, DSFXI3DL2Reverb, &IID_IDirectSoundFXI3DL2Reverb8,
                        &GUID_DSFX_STANDARD_I3DL2REVERB> {
public:
    ReverbEffect() : EffectBase(kI3DL2Presets[DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT]) {
        // 0.45 s covers the longest read: a 0.3 s reflections delay plus either the 0.1 s reverb
        // delay or the 11.9 ms last tap.
        m_pre.Resize(static_cast<std::size_t>(0.45 * kRate));
        for (auto& side : m_combs)
            for (auto& comb : side)
                comb.line.Resize(static_cast<std::size_t>(0.06 * kRate));
        for (auto& side : m_diffusers)
            for (auto& ap : side)
                ap.line.Resize(static_cast<std::size_t>(0.01 * kRate));
        Update();
    }
    // An unknown index is rejected before the lock; a known one replaces every parameter and
    // records the index for GetPreset. SetAllParameters leaves m_preset as it was, so GetPreset
    // reports the last preset loaded.
    HRESULT SetPreset(DWORD dwPreset) override {
        const DSFXI3DL2Reverb* preset = DsfxI3DL2Preset(dwPreset);
        if (!preset) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_params = *preset;
        m_preset = dwPreset;
        Update();
        return S_OK;
    }
    HRESULT GetPreset(LPDWORD pdwPreset) override {
        if (!pdwPreset) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *pdwPreset = m_preset;
        return S_OK;
    }
    void Process(float* lr, std::size_t frames) override {
        for (std::size_t i = 0; i < frames; ++i) {
            // The input is the mean of both channels; the stereo image comes only from the
            // slightly different comb and diffuser lengths of each side.
            const float in = m_hf.Run(0.5f * (lr[2 * i] + lr[2 * i + 1]));
            m_pre.Push(in);
            float early = 0.0f;
            for (int t = 0; t < 4; ++t)
                early += m_pre.Read(m_tapDelay[t]) * kTapGain[t];
            early *= m_reflGain;
            const float lateIn = m_pre.Read(m_lateDelay) * m_lateGain;
            for (int side = 0; side < 2; ++side) {
                float sum = 0.0f;
                for (auto& comb : m_combs[side]) {
                    // Only the feedback path goes through the damping filter, so highs die away
                    // faster on each pass, while the sum takes the undamped read.
                    const float delayed = comb.line.Read(comb.delay);
                    const float damped = comb.damp.Run(delayed);
                    comb.line.Push(lateIn + damped * comb.feedback);
                    sum += delayed;
                }
                // 0.25 averages the four combs.
                float v = sum * 0.25f;
                for (auto& ap : m_diffusers[side]) {
                    const float delayed = ap.line.Read(ap.delay);
                    // An allpass: w = v + g * d and out = d - g * w, with g = m_diffusion. The
                    // magnitude stays flat while the comb echoes are smeared in time.
                    const float w = v + m_diffusion * delayed;
                    ap.line.Push(w);
                    v = delayed - m_diffusion * w;
                }
                // The early part is the same on both sides; only the late part differs.
                lr[2 * i + side] += early + v;
            }
        }
    }

private:
    static constexpr float kTapGain[4] = {0.5f, 0.35f, 0.25f, 0.18f};
    struct Comb {
        DelayLine line;
        OnePole damp;
        double delay = 1.0;
        float feedback = 0.0f;
    };
    struct Allpass {
        DelayLine line;
        double delay = 1.0;
    };

    bool Valid(const DSFXI3DL2Reverb& p) const override {
        return InRange(p.lRoom, -10000, 0) && InRange(p.lRoomHF, -10000, 0) &&
               InRange(p.flRoomRolloffFactor, 0, 10) && InRange(p.flDecayTime, 0.1, 20) &&
               InRange(p.flDecayHFRatio, 0.1, 2) && InRange(p.lReflections, -10000, 1000) &&
               InRange(p.flReflectionsDelay, 0, 0.3) && InRange(p.lReverb, -10000, 2000) &&
               InRange(p.flReverbDelay, 0, 0.1) && InRange(p.flDiffusion, 0, 100) &&
               InRange(p.flDensity, 0, 100) && InRange(p.flHFReference, 20, 20000);
    }
    void Update() override {
        const auto& p = m_params;
        const double room = MbToGain(p.lRoom);
        // Example with the default preset: lRoom -1000 and lReflections -2602 give 0.316 * 0.050,
        // about 0.016, for the early taps.
        m_reflGain = static_cast<float>(room * MbToGain(p.lReflections));
        m_lateGain = static_cast<float>(room * MbToGain(p.lReverb));
        // lRoomHF sets the loss at flHFReference; 0 mB gives gain 1 and so no filtering.
        m_hf.a = OnePole::ForGainAt(MbToGain(p.lRoomHF), p.flHFReference);
        const double refl = p.flReflectionsDelay * kRate;
        static constexpr double kTapMs[4] = {0.0, 3.1, 7.3, 11.9};
        // spread runs from 0.5 to 1: density 100 puts the taps 0, 3.1, 7.3 and 11.9 ms after the
        // reflections delay, and density 0 halves those gaps.
        const double spread = 0.5 + 0.5 * p.flDensity / 100.0;
        for (int t = 0; t < 4; ++t)
            m_tapDelay[t] = refl + kTapMs[t] * spread * kRate / 1000.0;
        // The late send starts flReverbDelay after the reflections.
        m_lateDelay = refl + p.flReverbDelay * kRate;
        // Comb lengths shrink with density (fewer, sparser modes when it is low).
        static constexpr double kCombMs[4] = {29.7, 37.1, 41.1, 43.7};
        for (int side = 0; side < 2; ++side) {
            for (int c = 0; c < 4; ++c) {
                Comb& comb = m_combs[side][c];
                // Density 100 uses the listed lengths and density 0 shortens them to 60%; the
                // right side is 0.6 ms longer so the two sides decorrelate.
                comb.delay = (kCombMs[c] * (0.6 + 0.4 * p.flDensity / 100.0) + side * 0.6) * kRate / 1000.0;
                // Each pass loses its share of 60 dB over the decay time; high
                // frequencies over the decay time times the ratio.
                const double g = std::pow(10.0, -3.0 * comb.delay / (p.flDecayTime * kRate));
                const double gHigh =
                    std::pow(10.0, -3.0 * comb.delay / (p.flDecayTime * p.flDecayHFRatio * kRate));
                comb.feedback = static_cast<float>(g);
                // gHigh / g is the extra loss per pass at the reference frequency. A decay HF
                // ratio above 1 makes it 1 or more, which ForGainAt turns into no damping.
                comb.damp.a = OnePole::ForGainAt(gHigh / g, p.flHFReference);
            }
            m_diffusers[side][0].delay = (5.0 + side * 0.3) * kRate / 1000.0;
            m_diffusers[side][1].delay = (1.7 + side * 0.2) * kRate / 1000.0;
        }
        // Diffusion of 100% gives an allpass coefficient of 0.7.
        m_diffusion = static_cast<float>(0.7 * p.flDiffusion / 100.0);
    }

    DelayLine m_pre;
    OnePole m_hf;
    Comb m_combs[2][4];
    Allpass m_diffusers[2][2];
    double m_tapDelay[4] = {};
    double m_lateDelay = 1.0;
    float m_reflGain = 0.0f, m_lateGain = 0.0f, m_diffusion = 0.0f;
    DWORD m_preset = DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT;
};

} // namespace

// Indexes straight into the thirty-row table, one row per enum value in order;
// DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT or more gives null.
const DSFXI3DL2Reverb* DsfxI3DL2Preset(DWORD dwPreset) {
    return dwPreset < DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT ? &kI3DL2Presets[dwPreset] : nullptr;
}

// Returns a newly allocated effect for one of the eight class GUIDs, or null for any other. Chorus
// and flanger get their defaults here. The chorus lines of 0.045 s cover its 20 ms limit doubled
// by depth; the flanger lines of 0.01 s cover 4 ms doubled.
SoundEffect* CreateSoundEffect(REFGUID guid) {
    if (guid == GUID_DSFX_STANDARD_CHORUS)
        return new ChorusEffect(DSFXChorus{50.0f, 10.0f, 25.0f, 1.1f, DSFXCHORUS_WAVE_SIN, 16.0f, 3}, 0.045,
                                20);
    if (guid == GUID_DSFX_STANDARD_COMPRESSOR) return new CompressorEffect;
    if (guid == GUID_DSFX_STANDARD_DISTORTION) return new DistortionEffect;
    if (guid == GUID_DSFX_STANDARD_ECHO) return new EchoEffect;
    if (guid == GUID_DSFX_STANDARD_FLANGER)
        return new FlangerEffect(DSFXFlanger{50.0f, 100.0f, -50.0f, 0.25f, DSFXFLANGER_WAVE_SIN, 2.0f, 2},
                                 0.01, 4);
    if (guid == GUID_DSFX_STANDARD_GARGLE) return new GargleEffect;
    if (guid == GUID_DSFX_STANDARD_I3DL2REVERB) return new ReverbEffect;
    if (guid == GUID_DSFX_STANDARD_PARAMEQ) return new ParamEqEffect;
    return nullptr;
}
