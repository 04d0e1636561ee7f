#include "tools/datakit/audio/instruments.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace datakit {
namespace {

// Writes a mono voice into the bus with equal-power panning.
class Writer {
public:
    Writer(Mix& mix, const Note& n) : mix(mix) {
        const double a = (n.pan + 1.0) * kPi / 4.0;
        gl = std::cos(a);
        gr = std::sin(a);
        send = n.reverb;
        first = static_cast<size_t>(std::max(0.0, n.start) * kSampleRate);
    }
    // Adds value(i, t) for each of the note's first `count` samples (t in seconds
    // from its start) that fall inside the bus.
    template <class Value> void Render(size_t count, Value value) {
        for (size_t i = 0; i < count && Inside(i); ++i)
            Add(i, value(i, static_cast<double>(i) / kSampleRate));
    }

private:
    bool Inside(size_t i) const { return first + i < mix.Size(); }
    void Add(size_t i, double v) {
        const size_t at = first + i;
        mix.left[at] += v * gl;
        mix.right[at] += v * gr;
        mix.send[at] += v * send;
    }

    Mix& mix;
    double gl, gr, send;
    size_t first;
};

// Sine by rotation: one multiply-add pair per sample instead of a sin() call.
struct Rotor {
    double c = 1, s = 0, wc = 1, ws = 0;
    explicit Rotor(double hz)
        : wc(std::cos(kTwoPi * hz / kSampleRate)), ws(std::sin(kTwoPi * hz / kSampleRate)) {}
    double Next() {
        const double v = s;
        const double nc = c * wc - s * ws;
        s = s * wc + c * ws;
        c = nc;
        return v;
    }
};

// ---------------------------------------------------------------- instruments

size_t Frames(double seconds) {
    return static_cast<size_t>(std::max(0.0, seconds) * kSampleRate);
}

// How far a note has faded `rate` per second since its key was let go at `held`.
double AfterRelease(size_t i, size_t held, double rate) {
    return i > held ? std::exp(-rate * (i - held) / kSampleRate) : 1.0;
}

// A stack of saws at f times each ratio (and the vibrato), each on its own phase.
double SawStack(std::array<double, 3>& phase, const std::array<double, 3>& ratio, int voices, double f,
                double vib) {
    double v = 0;
    for (int k = 0; k < voices; ++k) {
        const double dt = f * ratio[k] * vib / kSampleRate;
        v += OscSaw(phase[k], dt);
        AdvancePhase(phase[k], dt);
    }
    return v;
}

void RenderPiano(Mix& mix, const Note& n, bool electric) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const double release = electric ? 0.3 : 0.2;
    const size_t count = Frames(std::min(n.length + release, 4.0));
    const size_t held = Frames(n.length);
    if (electric) {
        // FM tine: bright attack mellowing quickly.
        w.Render(count, [&](size_t i, double t) {
            const double env = std::exp(-1.6 * t) * std::min(1.0, t / 0.003) * AfterRelease(i, held, 14.0);
            const double mod = (0.4 + 1.4 * n.velocity) * std::exp(-6.0 * t) * std::sin(kTwoPi * f * t);
            return 0.5 * n.velocity * env * std::sin(kTwoPi * f * t + mod);
        });
        return;
    }
    std::array<Rotor, 6> partials = {Rotor(f),         Rotor(f * 2.001), Rotor(f * 3.004),
                                     Rotor(f * 4.009), Rotor(f * 5.015), Rotor(f * 6.024)};
    std::array<double, 6> amp{}, decay{};
    for (int k = 0; k < 6; ++k) {
        amp[k] = (k == 0 ? 1.0 : n.velocity / std::pow(k + 1.0, 1.3)) * (f * (k + 1) < 9000 ? 1.0 : 0.0);
        decay[k] = (0.7 + 0.8 * k) * std::pow(f / 262.0, 0.35);
    }
    w.Render(count, [&](size_t i, double t) {
        double v = 0;
        for (int k = 0; k < 6; ++k)
            v += amp[k] * std::exp(-decay[k] * t) * partials[k].Next();
        const double env = std::min(1.0, t / 0.002) * AfterRelease(i, held, 18.0);
        return 0.35 * n.velocity * env * v;
    });
}

// Karplus-Strong string: a noise burst circulating through a damped delay line.
void RenderPluck(Mix& mix, const Note& n, Rng& rng) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const double period = kSampleRate / f;
    const size_t len = std::max<size_t>(2, static_cast<size_t>(period));
    const double frac = period - static_cast<double>(len);
    std::vector<double> line(len);
    for (double& v : line)
        v = rng.Signed();
    const size_t count = Frames(std::min(n.length + 0.6, 2.5));
    const size_t held = Frames(n.length);
    size_t pos = 0;
    double last = 0;
    const double damp = 0.996 - 0.0006 * std::max(0.0, n.pitch - 60) / 12.0;
    w.Render(count, [&](size_t i, double) {
        const size_t next = (pos + 1) % len;
        const double cur = line[pos] * (1 - frac) + line[next] * frac;
        double v = 0.5 * (cur + last);
        last = cur;
        line[pos] = v * (i > held ? 0.95 : damp);
        pos = next;
        const double fade = std::min(1.0, (count - i) / 300.0);
        return 0.45 * n.velocity * v * fade;
    });
}

// Detuned saws through a soft low-pass: the sustained harmony.
void RenderPad(Mix& mix, const Note& n, double cutoff, double attack, double release, int voices,
               double vibrato) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const Adsr env{attack, 0.3, 0.8, release};
    const size_t count = Frames(n.length + release);
    OnePoleLowPass lp1, lp2;
    lp1.SetCutoff(cutoff);
    lp2.SetCutoff(cutoff * 1.3);
    std::array<double, 3> phase = {0.0, 0.31, 0.67};
    const std::array<double, 3> detune = {1.0, 1.0045, 0.9956};
    w.Render(count, [&](size_t, double t) {
        const double vib =
            vibrato > 0 ? 1.0 + vibrato * std::sin(kTwoPi * 5.3 * t) * std::min(1.0, t / 0.4) : 1.0;
        const double v = lp2.Process(lp1.Process(SawStack(phase, detune, voices, f, vib) / voices));
        return 0.32 * n.velocity * env.At(t, n.length) * v;
    });
}

void RenderOrgan(Mix& mix, const Note& n) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const Adsr env{0.02, 0.05, 0.95, 0.12};
    const size_t count = Frames(n.length + 0.12);
    const std::array<double, 6> ratio = {1, 2, 3, 4, 6, 8}, weight = {1, 0.7, 0.5, 0.35, 0.2, 0.15};
    std::array<Rotor, 6> rot = {Rotor(f),     Rotor(f * 2), Rotor(f * 3),
                                Rotor(f * 4), Rotor(f * 6), Rotor(f * 8)};
    w.Render(count, [&](size_t, double t) {
        double v = 0;
        for (int k = 0; k < 6; ++k)
            v += (f * ratio[k] < 10000 ? weight[k] : 0.0) * rot[k].Next();
        return 0.16 * n.velocity * env.At(t, n.length) * v * (1.0 + 0.08 * std::sin(kTwoPi * 6.5 * t));
    });
}

void RenderLead(Mix& mix, const Note& n, bool flute, Rng& rng) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const Adsr env = flute ? Adsr{0.04, 0.1, 0.85, 0.12} : Adsr{0.008, 0.12, 0.75, 0.1};
    const size_t count = Frames(n.length + env.release);
    Biquad lp;
    lp.SetLowPass(flute ? 4000 : 3200, 0.9);
    double phase = 0;
    w.Render(count, [&](size_t, double t) {
        const double vib = 1.0 + 0.012 * std::sin(kTwoPi * 5.5 * t) * std::clamp((t - 0.18) / 0.3, 0.0, 1.0);
        const double dt = f * vib / kSampleRate;
        double v;
        if (flute)
            v = 0.8 * OscSine(phase) + 0.2 * OscTriangle(phase * 2) + 0.04 * rng.Signed();
        else
            v = 0.55 * OscSquare(phase, dt, 0.35) + 0.45 * OscSaw(phase * 1.003, dt);
        AdvancePhase(phase, dt);
        return 0.22 * n.velocity * env.At(t, n.length) * lp.Process(v);
    });
}

void RenderBass(Mix& mix, const Note& n, bool saw) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const Adsr env = saw ? Adsr{0.004, 0.2, 0.65, 0.06} : Adsr{0.01, 0.3, 0.85, 0.1};
    const size_t count = Frames(n.length + env.release);
    Biquad lp;
    double phase = 0;
    w.Render(count, [&](size_t i, double t) {
        const double dt = f / kSampleRate;
        double v;
        if (saw) {
            if (i % 32 == 0) lp.SetLowPass(250 + 1400 * n.velocity * std::exp(-10.0 * t), 1.4);
            v = lp.Process(OscSaw(phase, dt));
        } else {
            v = OscSine(phase) + 0.25 * OscTriangle(phase * 2);
        }
        AdvancePhase(phase, dt);
        // The sine bass carries more energy than the filtered saw at the same level.
        return (saw ? 0.42 : 0.32) * n.velocity * env.At(t, n.length) * v;
    });
}

// Power chord through a waveshaper.
void RenderGuitar(Mix& mix, const Note& n) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const Adsr env{0.004, 0.3, 0.7, 0.05};
    const size_t count = Frames(n.length + 0.05);
    Biquad lp;
    lp.SetLowPass(2600, 0.8);
    std::array<double, 3> phase = {0, 0.2, 0.5};
    const std::array<double, 3> ratio = {1.0, 1.4983, 2.0};
    w.Render(count, [&](size_t, double t) {
        const double v = std::tanh(2.5 * SawStack(phase, ratio, 3, f, 1.0));
        return 0.18 * n.velocity * env.At(t, n.length) * lp.Process(v);
    });
}

// A buzzing source shaped by three vowel formants.
void RenderChoir(Mix& mix, const Note& n) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const Adsr env{0.35, 0.3, 0.85, 0.6};
    const size_t count = Frames(n.length + 0.6);
    std::array<Biquad, 3> formant;
    formant[0].SetBandPass(700, 5);
    formant[1].SetBandPass(1150, 6);
    formant[2].SetBandPass(2600, 7);
    double phase = 0, phase2 = 0.5;
    w.Render(count, [&](size_t, double t) {
        const double vib = 1.0 + 0.006 * std::sin(kTwoPi * 5.0 * t);
        const double dt = f * vib / kSampleRate;
        const double src = OscSaw(phase, dt) + OscSaw(phase2, dt * 1.006);
        AdvancePhase(phase, dt);
        AdvancePhase(phase2, dt * 1.006);
        const double v =
            formant[0].Process(src) + 0.6 * formant[1].Process(src) + 0.25 * formant[2].Process(src);
        return 0.3 * n.velocity * env.At(t, n.length) * v;
    });
}

void RenderDrum(Mix& mix, Inst inst, const Note& n, Rng& rng) {
    Writer w(mix, n);
    double length = 0.3;
    switch (inst) {
    case Inst::Kick:
        length = 0.35;
        break;
    case Inst::Snare:
        length = 0.25;
        break;
    case Inst::HatClosed:
        length = 0.06;
        break;
    case Inst::HatOpen:
        length = 0.3;
        break;
    case Inst::Crash:
        length = 1.8;
        break;
    case Inst::Tom:
        length = 0.4;
        break;
    case Inst::Taiko:
        length = 0.7;
        break;
    default:
        break;
    }
    const size_t count = Frames(length);
    Biquad bq;
    if (inst == Inst::Snare)
        bq.SetBandPass(2200, 0.7);
    else if (inst == Inst::Taiko || inst == Inst::Tom)
        bq.SetLowPass(900, 0.7);
    else
        bq.SetHighPass(inst == Inst::Crash ? 5000 : 7500, 0.7);
    double phase = 0;
    w.Render(count, [&](size_t i, double t) {
        const double fade = std::min(1.0, (count - i) / 200.0);
        const double noise = bq.Process(rng.Signed());
        double v = 0;
        switch (inst) {
        case Inst::Kick: {
            const double f = 45 + 110 * std::exp(-35.0 * t);
            phase += f / kSampleRate;
            v = std::exp(-9.0 * t) * OscSine(phase) + 0.3 * std::exp(-200.0 * t) * rng.Signed();
            break;
        }
        case Inst::Snare: {
            const double f = 185 + 40 * std::exp(-40.0 * t);
            phase += f / kSampleRate;
            v = 0.45 * std::exp(-28.0 * t) * OscSine(phase) + 0.9 * std::exp(-16.0 * t) * noise;
            break;
        }
        case Inst::HatClosed:
            v = 0.5 * std::exp(-70.0 * t) * noise;
            break;
        case Inst::HatOpen:
            v = 0.4 * std::exp(-11.0 * t) * noise;
            break;
        case Inst::Crash:
            v = 0.45 * std::exp(-2.2 * t) * noise * std::min(1.0, t / 0.003);
            break;
        case Inst::Tom:
        case Inst::Taiko: {
            const double base = MidiToHz(n.pitch);
            const double f = base * (1.0 + 0.6 * std::exp(-25.0 * t));
            phase += f / kSampleRate;
            const double d = inst == Inst::Taiko ? 5.5 : 9.0;
            v = std::exp(-d * t) * OscSine(phase) + 0.35 * std::exp(-20.0 * t) * noise;
            break;
        }
        default:
            break;
        }
        return n.velocity * fade * v;
    });
}

} // namespace

void RenderBell(Mix& mix, const Note& n) {
    Writer w(mix, n);
    const double f = MidiToHz(n.pitch);
    const size_t count = Frames(std::min(n.length + 1.5, 3.5));
    w.Render(count, [&](size_t i, double t) {
        const double env = std::exp(-2.2 * t) * std::min(1.0, t / 0.002) * std::min(1.0, (count - i) / 400.0);
        const double mod = 1.8 * std::exp(-3.0 * t) * std::sin(kTwoPi * f * 3.5 * t);
        return 0.3 * n.velocity * env * std::sin(kTwoPi * f * t + mod);
    });
}

void Render(Mix& mix, Inst inst, const Note& n, Rng& rng) {
    switch (inst) {
    case Inst::Piano:
        RenderPiano(mix, n, false);
        break;
    case Inst::EPiano:
        RenderPiano(mix, n, true);
        break;
    case Inst::Bell:
        RenderBell(mix, n);
        break;
    case Inst::Pluck:
        RenderPluck(mix, n, rng);
        break;
    case Inst::Pad:
        RenderPad(mix, n, 1600, 0.5, 1.0, 3, 0);
        break;
    case Inst::DarkPad:
        RenderPad(mix, n, 600, 1.2, 1.5, 3, 0);
        break;
    case Inst::Strings:
        RenderPad(mix, n, 2800, 0.15, 0.5, 2, 0.004);
        break;
    case Inst::Organ:
        RenderOrgan(mix, n);
        break;
    case Inst::Lead:
        RenderLead(mix, n, false, rng);
        break;
    case Inst::Flute:
        RenderLead(mix, n, true, rng);
        break;
    case Inst::SawBass:
        RenderBass(mix, n, true);
        break;
    case Inst::SubBass:
        RenderBass(mix, n, false);
        break;
    case Inst::Guitar:
        RenderGuitar(mix, n);
        break;
    case Inst::Choir:
        RenderChoir(mix, n);
        break;
    default:
        RenderDrum(mix, inst, n, rng);
        break;
    }
}

// Schroeder reverb: four parallel combs and two all-passes per side, the right
// side with slightly longer lines for width.
void AddReverb(Mix& mix, double wet) {
    const size_t n = mix.Size();
    for (int side = 0; side < 2; ++side) {
        const int spread = side * 23;
        const std::array<int, 4> combLen = {1557 + spread, 1617 + spread, 1491 + spread, 1422 + spread};
        const std::array<int, 2> apLen = {225 + spread, 556 + spread};
        std::vector<double> out(n, 0.0);
        for (int c = 0; c < 4; ++c) {
            std::vector<double> line(combLen[c], 0.0);
            double damp = 0;
            size_t p = 0;
            for (size_t i = 0; i < n; ++i) {
                const double y = line[p];
                damp = y * 0.6 + damp * 0.4;
                line[p] = mix.send[i] + damp * 0.84;
                p = (p + 1) % line.size();
                out[i] += y;
            }
        }
        for (int a = 0; a < 2; ++a) {
            std::vector<double> line(apLen[a], 0.0);
            size_t p = 0;
            for (size_t i = 0; i < n; ++i) {
                const double b = line[p];
                const double y = -out[i] + b;
                line[p] = out[i] + b * 0.5;
                p = (p + 1) % line.size();
                out[i] = y;
            }
        }
        std::vector<double>& dst = side == 0 ? mix.left : mix.right;
        for (size_t i = 0; i < n; ++i)
            dst[i] += wet * 0.25 * out[i];
    }
}

} // namespace datakit
