#include "tools/datakit/audio/sound_effects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "tools/datakit/audio/synth.h"
#include "tools/jub/jub_writer.h"
#include "tools/jub/wave_file.h"

namespace datakit {
namespace {

using Samples = std::vector<double>;

enum class Wave { Sine, Triangle, Saw, Square };

Samples Silence(double seconds) {
    return Samples(static_cast<size_t>(seconds * kSampleRate), 0.0);
}

// A pitched voice: frequency glides exponentially from f0 to f1 over `glide`
// seconds (the whole length when 0), the level rises over `attack` and then
// decays as exp(-decay t); vibrato in semitones.
struct Tone {
    double start = 0, length = 0.2, f0 = 440, f1 = 440, glide = 0;
    Wave wave = Wave::Sine;
    double amp = 1, attack = 0.002, decay = 0;
    double vibratoHz = 0, vibratoSemitones = 0;
    double duty = 0.5;
};

// The level of a struck sound: it rises over `attack`, then decays as
// exp(-decay t); the last 4 ms fade out so it never stops with a click.
double StrikeEnvelope(double t, double length, double attack, double decay) {
    double env = t < attack ? t / attack : std::exp(-decay * (t - attack));
    const double tail = length - t;
    if (tail < 0.004) env *= tail / 0.004;
    return env;
}

void AddTone(Samples& out, const Tone& s) {
    const size_t first = static_cast<size_t>(s.start * kSampleRate);
    const size_t n = static_cast<size_t>(s.length * kSampleRate);
    const double glide = s.glide > 0 ? s.glide : s.length;
    double phase = 0;
    for (size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double g = std::min(t / glide, 1.0);
        double f = s.f0 * std::pow(s.f1 / s.f0, g);
        if (s.vibratoHz > 0)
            f *= std::pow(2.0, s.vibratoSemitones * std::sin(kTwoPi * s.vibratoHz * t) / 12.0);
        const double dt = f / kSampleRate;
        double v = 0;
        switch (s.wave) {
        case Wave::Sine:
            v = OscSine(phase);
            break;
        case Wave::Triangle:
            v = OscTriangle(phase);
            break;
        case Wave::Saw:
            v = OscSaw(phase, dt);
            break;
        case Wave::Square:
            v = OscSquare(phase, dt, s.duty);
            break;
        }
        AdvancePhase(phase, dt);
        out[first + i] += s.amp * StrikeEnvelope(t, s.length, s.attack, s.decay) * v;
    }
}

enum class Filter { LowPass, HighPass, BandPass };

// Filtered white noise; the cut-off glides exponentially from f0 to f1.
struct Noise {
    double start = 0, length = 0.2;
    Filter filter = Filter::LowPass;
    double f0 = 2000, f1 = 2000, q = 0.7;
    double amp = 1, attack = 0.002, decay = 0;
};

void AddNoise(Samples& out, const Noise& s, Rng& rng) {
    const size_t first = static_cast<size_t>(s.start * kSampleRate);
    const size_t n = static_cast<size_t>(s.length * kSampleRate);
    Biquad bq;
    for (size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        if (i % 32 == 0) {
            const double f = s.f0 * std::pow(s.f1 / s.f0, t / s.length);
            if (s.filter == Filter::LowPass)
                bq.SetLowPass(f, s.q);
            else if (s.filter == Filter::HighPass)
                bq.SetHighPass(f, s.q);
            else
                bq.SetBandPass(f, s.q);
        }
        out[first + i] += s.amp * StrikeEnvelope(t, s.length, s.attack, s.decay) * bq.Process(rng.Signed());
    }
}

// Two-operator FM bell: inharmonic when the ratio is not whole.
void AddBell(Samples& out, double start, double hz, double length, double amp, double ratio, double index,
             double decay) {
    const size_t first = static_cast<size_t>(start * kSampleRate);
    const size_t n = static_cast<size_t>(length * kSampleRate);
    for (size_t i = 0; i < n && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double env = std::exp(-decay * t) * std::min(1.0, t / 0.002);
        const double mod = index * std::exp(-decay * 1.5 * t) * std::sin(kTwoPi * hz * ratio * t);
        double v = std::sin(kTwoPi * hz * t + mod);
        const double tail = length - t;
        if (tail < 0.005) v *= tail / 0.005;
        out[first + i] += amp * env * v;
    }
}

// A metallic ring: a few inharmonic partials decaying at their own rates.
void AddRing(Samples& out, double start, double length, double amp, std::initializer_list<double> partials,
             double decay) {
    int k = 0;
    for (double hz : partials) {
        AddTone(out, {.start = start,
                      .length = length,
                      .f0 = hz,
                      .f1 = hz,
                      .amp = amp / (1 + 0.5 * k),
                      .decay = decay * (1 + 0.6 * k)});
        ++k;
    }
}

// The same voice again at `ratio` times its pitch, in another wave and level.
Tone Above(Tone t, double ratio, Wave wave, double amp) {
    t.f0 *= ratio;
    t.f1 *= ratio;
    t.wave = wave;
    t.amp = amp;
    return t;
}

// Adds `part` into `s` from `at` seconds on, scaled by gain.
void MixIn(Samples& s, const Samples& part, double at, double gain) {
    const size_t first = static_cast<size_t>(at * kSampleRate);
    for (size_t i = 0; i < part.size(); ++i)
        s[i + first] += gain * part[i];
}

// Resonant filters shaping a buzzy source into a vowel.
void ApplyFormants(Samples& s, std::initializer_list<double> formants) {
    Samples src = s;
    std::fill(s.begin(), s.end(), 0.0);
    double gain = 1.0;
    for (double f : formants) {
        Biquad bq;
        bq.SetBandPass(f, 8.0);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] += gain * bq.Process(src[i]);
        gain *= 0.6;
    }
}

// Feedback echo for a little space around laser and magic sounds.
void AddEcho(Samples& s, double delaySeconds, double feedback) {
    const size_t d = static_cast<size_t>(delaySeconds * kSampleRate);
    for (size_t i = d; i < s.size(); ++i)
        s[i] += feedback * s[i - d];
}

Samples Explosion(Rng& rng, double length, double cutoff, double thumpHz, double grit) {
    Samples s = Silence(length);
    AddNoise(s, {0, length, Filter::LowPass, cutoff, cutoff * 0.08, 0.8, 1.0, 0.004, 4.5 / length}, rng);
    AddTone(s, {.length = length * 0.6,
                .f0 = thumpHz * 2.2,
                .f1 = thumpHz * 0.5,
                .amp = 0.9,
                .decay = 7.0 / length});
    // Crackle: sparse clicks through a band-pass.
    Samples crackle = Silence(length);
    for (size_t i = 0; i < crackle.size(); ++i)
        if (rng.Uniform() < grit * std::exp(-3.0 * i / crackle.size())) crackle[i] = rng.Signed();
    Biquad bq;
    bq.SetBandPass(2500, 1.5);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] += 1.5 * bq.Process(crackle[i]);
    return s;
}

Samples Laser(double length, double f0, double f1, double wobbleHz, double bright) {
    Samples s = Silence(length);
    const Tone a{.length = length,
                 .f0 = f0,
                 .f1 = f1,
                 .wave = Wave::Saw,
                 .amp = 0.6,
                 .decay = 2.5 / length,
                 .vibratoHz = wobbleHz,
                 .vibratoSemitones = 0.8};
    AddTone(s, a);
    AddTone(s, Above(a, 1.007, Wave::Square, 0.4));
    Biquad bq;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i % 32 == 0) bq.SetBandPass(bright * (1.0 + 0.5 * std::sin(kTwoPi * 5.0 * i / kSampleRate)), 1.2);
        s[i] = bq.Process(s[i]) * 1.5 + 0.3 * s[i];
    }
    return s;
}

Samples Blip(double length, double f0, double f1, Wave wave, double decay) {
    Samples s = Silence(length);
    AddTone(s, {.length = length, .f0 = f0, .f1 = f1, .wave = wave, .decay = decay});
    return s;
}

Samples Chime(double hz, double length) {
    Samples s = Silence(length);
    AddBell(s, 0, hz, length, 0.7, 3.5, 2.0, 4.0 / length);
    AddBell(s, 0.0, hz * 2.0, length * 0.7, 0.25, 1.4, 1.0, 6.0 / length);
    AddEcho(s, 0.11, 0.3);
    return s;
}

// An engine: a voice at a pitch and level that follow the time (pitch(t),
// level(t)), noise mixed in by the voice, through a low-pass.
template <class Pitch, class Level, class Voice>
Samples Engine(Rng& rng, double length, double cutoff, double q, Pitch pitch, Level level, Voice voice) {
    Samples s = Silence(length);
    Biquad bq;
    bq.SetLowPass(cutoff, q);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double f = pitch(t);
        phase += f / kSampleRate;
        s[i] = level(t) * bq.Process(voice(phase, f / kSampleRate, rng));
    }
    return s;
}

// Each effect with the peak level it is normalized to: frequent, small sounds sit
// lower than the big ones.
Samples Synthesize(int id, Rng& rng, double* peak) {
    *peak = 0.85;
    switch (id) {
    case 0: // explosion1: small enemy burst
        return Explosion(rng, 0.5, 3500, 90, 0.02);
    case 1: { // neoncross: an electric cross of light
        Samples s = Laser(0.7, 330, 300, 18, 1800);
        AddNoise(s, {0, 0.7, Filter::HighPass, 6000, 3000, 0.7, 0.12, 0.01, 3}, rng);
        AddEcho(s, 0.07, 0.35);
        return s;
    }
    case 2: { // bigcross: heavy laser cross sweeping down
        Samples s = Laser(1.0, 900, 180, 9, 1200);
        AddTone(s, {.length = 1.0, .f0 = 110, .f1 = 55, .amp = 0.5, .decay = 2.5}); // sub
        AddEcho(s, 0.09, 0.3);
        return s;
    }
    case 3: { // bigcross_levelup: power rising
        Samples s = Silence(1.1);
        const Tone t{.length = 1.1,
                     .f0 = 180,
                     .f1 = 1500,
                     .glide = 0.9,
                     .wave = Wave::Saw,
                     .amp = 0.5,
                     .attack = 0.05,
                     .vibratoHz = 14,
                     .vibratoSemitones = 0.5};
        AddTone(s, t);
        AddTone(s, Above(t, 1.5, Wave::Square, 0.3));
        AddNoise(s, {0, 1.1, Filter::BandPass, 800, 6000, 2.0, 0.4, 0.3, 0}, rng);
        SmoothEnds(s, 0, 0.2);
        return s;
    }
    case 4: { // crossbird_levelup: bright rising arpeggio with shimmer
        Samples s = Silence(1.0);
        const double notes[] = {72, 76, 79, 84, 88, 91};
        for (int i = 0; i < 6; ++i)
            AddTone(s, {.start = i * 0.07,
                        .length = 0.5,
                        .f0 = MidiToHz(notes[i]),
                        .f1 = MidiToHz(notes[i]),
                        .wave = Wave::Square,
                        .amp = 0.35,
                        .decay = 6,
                        .duty = 0.25});
        AddBell(s, 0.42, MidiToHz(96), 0.55, 0.3, 2.0, 1.5, 6);
        AddEcho(s, 0.12, 0.35);
        return s;
    }
    case 5: // player_shoot: played constantly, so short and soft
        *peak = 0.45;
        return Blip(0.06, 1500, 800, Wave::Square, 30);
    case 6: { // player_damage: harsh downward crash
        Samples s = Silence(0.7);
        AddTone(s, {.length = 0.7,
                    .f0 = 900,
                    .f1 = 60,
                    .wave = Wave::Saw,
                    .amp = 0.7,
                    .decay = 4,
                    .vibratoHz = 40,
                    .vibratoSemitones = 1.5});
        AddNoise(s, {0, 0.7, Filter::LowPass, 6000, 300, 0.7, 0.8, 0.002, 6}, rng);
        return s;
    }
    case 7: // explosion2: boss form defeated
        *peak = 0.89;
        return Explosion(rng, 1.1, 2500, 70, 0.03);
    case 8: { // explosion3: a large death, rolling in several bursts
        *peak = 0.89;
        Samples s = Explosion(rng, 2.2, 1800, 55, 0.03);
        MixIn(s, Explosion(rng, 1.4, 2200, 65, 0.02), 0.35, 0.7);
        MixIn(s, Explosion(rng, 1.0, 3000, 80, 0.02), 0.8, 0.5);
        return s;
    }
    case 9: { // danmatsuma: the final cry of the last scene: gong, boom, swell
        *peak = 0.89;
        Samples s = Silence(2.8);
        AddNoise(s, {0, 1.0, Filter::BandPass, 300, 5000, 1.0, 0.5, 0.9, 0}, rng); // swell
        MixIn(s, Explosion(rng, 1.8, 1200, 45, 0.01), 0.95, 1.0);                  // boom
        AddRing(s, 0.95, 1.85, 0.5, {110, 164.8, 233.1, 311.1, 392.4}, 1.2);
        return s;
    }
    case 10: { // moon: a glassy, hovering chord
        Samples s = Silence(1.6);
        AddBell(s, 0, MidiToHz(81), 1.6, 0.4, 3.01, 1.2, 2.5);
        AddBell(s, 0.05, MidiToHz(88), 1.5, 0.3, 3.01, 1.2, 2.8);
        AddBell(s, 0.1, MidiToHz(93), 1.4, 0.25, 3.01, 1.2, 3.0);
        AddEcho(s, 0.15, 0.4);
        return s;
    }
    case 11: { // moonarrow: whoosh and a ping
        Samples s = Silence(0.6);
        AddNoise(s, {0, 0.3, Filter::BandPass, 1500, 7000, 3.0, 0.8, 0.12, 4}, rng);
        AddBell(s, 0.15, MidiToHz(96), 0.45, 0.4, 2.76, 1.0, 8);
        return s;
    }
    case 12: { // explosion4: a bright, ringing blast
        Samples s = Explosion(rng, 1.2, 6000, 100, 0.04);
        AddRing(s, 0, 1.2, 0.25, {523, 741, 1187}, 3.5);
        AddNoise(s, {0, 1.2, Filter::HighPass, 4000, 2000, 0.7, 0.3, 0.002, 3}, rng);
        return s;
    }
    case 13: { // medal: coin pick-up, two quick notes
        *peak = 0.6;
        Samples s = Silence(0.35);
        AddBell(s, 0, MidiToHz(88), 0.12, 0.5, 2.0, 0.6, 12);
        AddBell(s, 0.06, MidiToHz(95), 0.29, 0.6, 2.0, 0.6, 10);
        return s;
    }
    case 14: { // click: menu tick
        *peak = 0.6;
        Samples s = Blip(0.045, 2200, 1200, Wave::Triangle, 80);
        AddNoise(s, {0, 0.01, Filter::HighPass, 3000, 3000, 0.7, 0.5, 0.0005, 300}, rng);
        return s;
    }
    case 15: { // ayame_shoot: a magic bolt
        Samples s = Silence(0.3);
        AddBell(s, 0, 1200, 0.3, 0.6, 0.5, 3.0, 12);
        AddTone(s, {.length = 0.3, .f0 = 1800, .f1 = 400, .wave = Wave::Triangle, .amp = 0.4, .decay = 10});
        return s;
    }
    case 16: // enemy_shoot1: soft "pew"
        *peak = 0.5;
        return Blip(0.15, 950, 380, Wave::Triangle, 14);
    case 17: { // hitodama: a wisp fades in, wavering
        Samples s = Silence(0.9);
        const Tone t{.length = 0.9,
                     .f0 = 320,
                     .f1 = 520,
                     .amp = 0.7,
                     .attack = 0.35,
                     .decay = 3,
                     .vibratoHz = 7,
                     .vibratoSemitones = 1.0};
        AddTone(s, t);
        AddTone(s, Above(t, 1.5, Wave::Triangle, 0.3));
        AddEcho(s, 0.13, 0.4);
        return s;
    }
    case 18: // enemy_shoot2: square blip, also the selector sound
        *peak = 0.5;
        return Blip(0.12, 640, 320, Wave::Square, 20);
    case 19: { // enemy_shoot3: "tsch"
        *peak = 0.55;
        Samples s = Blip(0.18, 700, 250, Wave::Triangle, 16);
        AddNoise(s, {0, 0.18, Filter::BandPass, 5000, 2500, 1.2, 0.9, 0.002, 18}, rng);
        return s;
    }
    case 20: { // enemy_shoot_laser
        Samples s = Laser(0.8, 620, 560, 30, 2500);
        AddEcho(s, 0.06, 0.3);
        return s;
    }
    case 21: { // enemy_shoot4: plucky
        *peak = 0.55;
        Samples s = Silence(0.22);
        AddBell(s, 0, 520, 0.22, 0.8, 1.0, 2.5, 18);
        return s;
    }
    case 22: { // enemy_shoot_wave: warbling
        *peak = 0.55;
        Samples s = Silence(0.5);
        AddTone(s, {.length = 0.5,
                    .f0 = 420,
                    .f1 = 300,
                    .wave = Wave::Triangle,
                    .decay = 4,
                    .vibratoHz = 12,
                    .vibratoSemitones = 4});
        return s;
    }
    case 23: { // wind: a gust rising and dying away
        Samples s = Silence(2.4);
        Samples w = Silence(2.4);
        Biquad bq;
        for (size_t i = 0; i < w.size(); ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            if (i % 32 == 0)
                bq.SetBandPass(500 + 600 * std::sin(kPi * t / 2.4) + 150 * std::sin(kTwoPi * 1.3 * t), 2.5);
            const double env = std::pow(std::sin(kPi * t / 2.4), 1.5);
            s[i] = env * bq.Process(rng.Signed());
        }
        return s;
    }
    case 24: { // mazewall: stone walls grinding into place
        Samples s = Silence(0.7);
        AddNoise(s, {0, 0.7, Filter::LowPass, 900, 300, 1.5, 1.0, 0.02, 3}, rng);
        AddTone(s, {.length = 0.7,
                    .f0 = 70,
                    .f1 = 50,
                    .wave = Wave::Square,
                    .amp = 0.3,
                    .decay = 3,
                    .vibratoHz = 25,
                    .vibratoSemitones = 2});
        return s;
    }
    case 25: { // enemy_shoot_laser2: charge, then the beam
        Samples s = Silence(1.0);
        AddTone(
            s,
            {.length = 0.3, .f0 = 300, .f1 = 1400, .wave = Wave::Sine, .amp = 0.4, .attack = 0.2}); // charge
        MixIn(s, Laser(0.7, 1000, 880, 45, 3000), 0.28, 1.0);
        return s;
    }
    case 26: // maimai1..3: the dancer's three chimes
        return Chime(MidiToHz(76), 0.7);
    case 27:
        return Chime(MidiToHz(79), 0.7);
    case 28:
        return Chime(MidiToHz(83), 0.7);
    case 29: { // katana: a fast swish and the blade ringing
        Samples s = Silence(0.8);
        AddNoise(s, {0, 0.22, Filter::BandPass, 1500, 9000, 2.0, 1.0, 0.08, 6}, rng);
        AddRing(s, 0.15, 0.65, 0.35, {2489, 3733, 5120, 6930}, 5);
        return s;
    }
    case 30: { // alarm: two-tone warning
        Samples s = Silence(1.0);
        for (int i = 0; i < 8; ++i) {
            const double hz = (i % 2) ? 660 : 880;
            AddTone(s, {.start = i * 0.125,
                        .length = 0.12,
                        .f0 = hz,
                        .f1 = hz,
                        .wave = Wave::Square,
                        .amp = 0.5,
                        .attack = 0.004});
        }
        OnePoleLowPass lp;
        lp.SetCutoff(3000);
        for (double& v : s)
            v = lp.Process(v);
        return s;
    }
    case 31: { // bubble: quick rising blips
        *peak = 0.6;
        Samples s = Silence(0.32);
        const double starts[] = {0, 0.09, 0.2};
        const double pitch[] = {1.0, 1.3, 0.85};
        for (int i = 0; i < 3; ++i)
            AddTone(s, {.start = starts[i],
                        .length = 0.1,
                        .f0 = 300 * pitch[i],
                        .f1 = 1300 * pitch[i],
                        .amp = 0.8,
                        .decay = 20});
        return s;
    }
    case 32: { // cry: a voiced wail falling away
        Samples s = Silence(1.3);
        AddTone(s, {.length = 1.3,
                    .f0 = 520,
                    .f1 = 300,
                    .wave = Wave::Saw,
                    .attack = 0.06,
                    .decay = 1.2,
                    .vibratoHz = 6,
                    .vibratoSemitones = 0.6});
        ApplyFormants(s, {800, 1150, 2900});
        AddEcho(s, 0.14, 0.3);
        return s;
    }
    case 33: // car: engine passing by
        return Engine(
            rng, 1.6, 900, 1.0,
            [](double t) { return 55 * (1.0 + 0.35 * std::sin(kPi * t / 1.6)) * (t < 0.8 ? 1.1 : 0.9); },
            [](double t) { return std::sin(kPi * t / 1.6); },
            [](double phase, double dt, Rng& r) { return OscSaw(phase, dt) + 0.3 * r.Signed(); });
    case 34: // car2: revving up
        return Engine(
            rng, 1.2, 1400, 1.2, [](double t) { return 45 * std::pow(3.0, std::min(t / 0.9, 1.0)); },
            [](double t) { return std::min(1.0, t / 0.05) * (t > 1.0 ? (1.2 - t) / 0.2 : 1.0); },
            [](double phase, double dt, Rng& r) { return OscSquare(phase, dt, 0.3) + 0.25 * r.Signed(); });
    case 35: { // player_oneup: a cheerful jingle
        Samples s = Silence(0.8);
        const double notes[] = {72, 76, 79, 84};
        for (int i = 0; i < 4; ++i) {
            const double start = i * 0.09, length = i == 3 ? 0.44 : 0.1, decay = i == 3 ? 4 : 2;
            const double low = MidiToHz(notes[i]), high = MidiToHz(notes[i] + 12);
            AddTone(s, {.start = start,
                        .length = length,
                        .f0 = low,
                        .f1 = low,
                        .wave = Wave::Square,
                        .amp = 0.4,
                        .decay = decay});
            AddTone(s, {.start = start,
                        .length = length,
                        .f0 = high,
                        .f1 = high,
                        .wave = Wave::Triangle,
                        .amp = 0.3,
                        .decay = decay});
        }
        return s;
    }
    case 36: { // enemy_shoot5: the swinging gun's "fwip"
        *peak = 0.5;
        Samples s = Silence(0.16);
        AddNoise(s, {0, 0.16, Filter::BandPass, 3000, 800, 3.0, 1.0, 0.01, 12}, rng);
        AddTone(s, {.length = 0.16, .f0 = 500, .f1 = 900, .amp = 0.4, .decay = 15});
        return s;
    }
    case 37: { // enemy_shoot6: spray, every few frames, so a light tick
        *peak = 0.4;
        Samples s = Silence(0.08);
        AddNoise(s, {0, 0.08, Filter::HighPass, 3500, 2500, 0.9, 1.0, 0.001, 45}, rng);
        return s;
    }
    case 38: // enemy_shoot7: spiral and wall, every frame: the lightest tick
        *peak = 0.35;
        return Blip(0.05, 1300, 1000, Wave::Triangle, 60);
    case 39: { // paused: two descending notes
        *peak = 0.6;
        Samples s = Silence(0.3);
        for (const auto& [start, length, note] : {std::tuple{0.0, 0.12, 84}, std::tuple{0.12, 0.18, 79}})
            AddTone(s, {.start = start,
                        .length = length,
                        .f0 = MidiToHz(note),
                        .f1 = MidiToHz(note),
                        .wave = Wave::Square,
                        .amp = 0.5,
                        .decay = 8,
                        .duty = 0.25});
        return s;
    }
    }
    throw std::out_of_range("sound effect id");
}

const char* const kNames[kSoundEffectCount] = {
    "explosion1",
    "neoncross",
    "bigcross",
    "bigcross_levelup",
    "crossbird_levelup",
    "player_shoot",
    "player_damage",
    "explosion2",
    "explosion3",
    "danmatsuma",
    "moon",
    "moonarrow",
    "explosion4",
    "medal",
    "click",
    "ayame_shoot",
    "enemy_shoot1",
    "hitodama",
    "enemy_shoot2",
    "enemy_shoot3",
    "enemy_shoot_laser",
    "enemy_shoot4",
    "enemy_shoot_wave",
    "wind",
    "mazewall",
    "enemy_shoot_laser2",
    "maimai1",
    "maimai2",
    "maimai3",
    "katana",
    "alarm",
    "bubble",
    "cry",
    "car",
    "car2",
    "player_oneup",
    "enemy_shoot5",
    "enemy_shoot6",
    "enemy_shoot7",
    "paused",
};

} // namespace

const char* SoundEffectName(int id) {
    if (id < 0 || id >= kSoundEffectCount) throw std::out_of_range("sound effect id");
    return kNames[id];
}

std::vector<int16_t> RenderSoundEffect(int id) {
    Rng rng(0x5EED0000u + static_cast<uint64_t>(id));
    double peak = 0.85;
    Samples s = Synthesize(id, rng, &peak);
    // Remove any DC the filters or glides left, then fade the ends.
    double mean = 0;
    for (double v : s)
        mean += v;
    mean /= static_cast<double>(s.size());
    for (double& v : s)
        v -= mean;
    SmoothEnds(s, 0.001, 0.01);
    Normalize(s, peak);
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0, 1.0) * 32767.0));
    return out;
}

std::vector<uint8_t> BuildSoundEffectWave(int id) {
    const std::vector<int16_t> samples = RenderSoundEffect(id);
    return jub::BuildWave(jub::MakePcmFormat(1, kSampleRate, 16), jub::PcmBytes(samples));
}

std::vector<uint8_t> BuildSoundPack() {
    jub::CJubWriter pack;
    for (int id = 0; id < kSoundEffectCount; ++id) {
        std::string error;
        if (!pack.AddWave(SoundEffectName(id), BuildSoundEffectWave(id), &error))
            throw std::runtime_error(error);
    }
    return pack.Build();
}

} // namespace datakit
