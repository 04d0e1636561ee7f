#include "tools/datakit/audio/music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "tools/datakit/audio/instruments.h"
#include "tools/datakit/audio/mp3_encoder.h"
#include "tools/datakit/audio/synth.h"

namespace datakit {
namespace {

// ---------------------------------------------------------------- composition

using Scale = std::array<int, 7>;
constexpr Scale kMinor = {0, 2, 3, 5, 7, 8, 10};
constexpr Scale kMajor = {0, 2, 4, 5, 7, 9, 11};
constexpr Scale kHarmonicMinor = {0, 2, 3, 5, 7, 8, 11};
constexpr Scale kDorian = {0, 2, 3, 5, 7, 9, 10};
constexpr Scale kPhrygian = {0, 1, 3, 5, 7, 8, 10};
constexpr Scale kLydian = {0, 2, 4, 6, 7, 9, 11};

enum class BassStyle { Whole, Pulse, Octave, Walk, Syncopated, Waltz };
enum class ArpStyle { None, Up8, Broken8, Up16, Waltz, Block };
enum class Groove { None, Half, Rock, Drive, Break, Waltz, Taiko, March };

struct Style {
    const char* name;
    double bpm;
    int beats; // per bar: 4 or 3
    int root;  // MIDI note of the key's tonic near the middle of the keyboard
    Scale scale;
    std::array<int, 8> chords; // scale degree of each bar of an eight-bar phrase
    int phrases;
    std::array<int, 8> intensity; // 1-3 per phrase
    Inst pad, arp, lead, bass;
    ArpStyle arpStyle;
    BassStyle bassStyle;
    Groove groove;
    double melodyDensity; // chance of a new note on each eighth
    bool pentatonicMelody;
    bool secondPad; // choir or strings doubling in the loudest phrases
    Inst padTwo;
    bool rain;
    double reverb;
    uint64_t seed;
};

// Each mood in numbers. The loops run 60-90 seconds.
// clang-format off
const Style kStyles[kMusicTrackCount] = {
    // d00_window: the title: wistful, unhurried, A minor.
    {"d00_window", 84, 4, 57, kMinor, {0, 5, 2, 6, 0, 5, 3, 4}, 3, {1, 2, 3},
     Inst::Pad, Inst::EPiano, Inst::Flute, Inst::SubBass, ArpStyle::Broken8, BassStyle::Whole, Groove::Half,
     0.45, false, true, Inst::Strings, false, 0.45, 100},
    // d01_to_the_church: stage 1 sets out: bright drive in E minor.
    {"d01_to_the_church", 138, 4, 52, kMinor, {0, 5, 6, 2, 3, 5, 6, 4}, 5, {1, 2, 3, 3, 2},
     Inst::Strings, Inst::Pluck, Inst::Lead, Inst::SawBass, ArpStyle::Up16, BassStyle::Pulse, Groove::Drive,
     0.55, false, false, Inst::Pad, false, 0.3, 101},
    // d02_momiji_ranbu: leaves whirling: fast dance on a Japanese five-note colour.
    {"d02_momiji_ranbu", 156, 4, 50, kMinor, {0, 5, 0, 6, 3, 5, 6, 0}, 5, {2, 3, 2, 3, 3},
     Inst::Strings, Inst::Pluck, Inst::Pluck, Inst::SawBass, ArpStyle::Broken8, BassStyle::Octave, Groove::Taiko,
     0.6, true, false, Inst::Pad, false, 0.3, 102},
    // d03_secret_skill: a hidden technique: tense, phrygian, stabbing.
    {"d03_secret_skill", 148, 4, 49, kPhrygian, {0, 1, 0, 6, 0, 1, 5, 4}, 5, {2, 3, 2, 3, 3},
     Inst::DarkPad, Inst::Pluck, Inst::Lead, Inst::SawBass, ArpStyle::Up16, BassStyle::Syncopated, Groove::Break,
     0.5, false, false, Inst::Pad, false, 0.3, 103},
    // d04_hit_and_away: stage 2: quick, funky, G dorian.
    {"d04_hit_and_away", 150, 4, 55, kDorian, {0, 3, 0, 3, 6, 5, 3, 4}, 5, {1, 2, 3, 3, 2},
     Inst::Pad, Inst::EPiano, Inst::Lead, Inst::SawBass, ArpStyle::Block, BassStyle::Syncopated, Groove::Break,
     0.55, false, false, Inst::Pad, false, 0.25, 104},
    // d05_battle: hard minor riffing with guitars.
    {"d05_battle", 160, 4, 57, kMinor, {0, 5, 6, 0, 3, 4, 5, 4}, 6, {2, 3, 3, 2, 3, 3},
     Inst::Strings, Inst::Guitar, Inst::Lead, Inst::SawBass, ArpStyle::Block, BassStyle::Pulse, Groove::Drive,
     0.6, false, false, Inst::Pad, false, 0.25, 105},
    // d06_flower_awaken: a strange flower opening: waltz of bells.
    {"d06_flower_awaken", 138, 3, 53, kHarmonicMinor, {0, 3, 4, 0, 5, 3, 1, 4}, 6, {1, 2, 3, 2, 3, 2},
     Inst::Strings, Inst::Bell, Inst::Flute, Inst::SubBass, ArpStyle::Waltz, BassStyle::Waltz, Groove::Waltz,
     0.5, false, true, Inst::Choir, false, 0.45, 106},
    // d07_presage: an omen: slow, dark drones and a distant bell.
    {"d07_presage", 76, 4, 47, kPhrygian, {0, 0, 1, 0, 5, 5, 1, 6}, 3, {1, 2, 3},
     Inst::DarkPad, Inst::Bell, Inst::Choir, Inst::SubBass, ArpStyle::None, BassStyle::Whole, Groove::March,
     0.25, false, true, Inst::Choir, false, 0.6, 107},
    // d08_michibiki: being led on: mystic harmonic minor, rolling arpeggios.
    {"d08_michibiki", 128, 4, 52, kHarmonicMinor, {0, 5, 3, 4, 0, 5, 1, 4}, 5, {1, 2, 3, 3, 2},
     Inst::Strings, Inst::Pluck, Inst::Flute, Inst::SawBass, ArpStyle::Up16, BassStyle::Octave, Groove::Rock,
     0.5, false, false, Inst::Pad, false, 0.4, 108},
    // d09_prelude: before the last fight: organ and voices, grave.
    {"d09_prelude", 72, 4, 50, kHarmonicMinor, {0, 3, 4, 0, 5, 1, 4, 4}, 3, {1, 2, 3},
     Inst::Organ, Inst::Bell, Inst::Organ, Inst::SubBass, ArpStyle::None, BassStyle::Whole, Groove::Taiko,
     0.3, false, true, Inst::Choir, false, 0.6, 109},
    // d10_rollingrose: a rose spinning: fast, dramatic waltz.
    {"d10_rollingrose", 180, 3, 52, kHarmonicMinor, {0, 3, 4, 0, 5, 3, 4, 4}, 8, {2, 3, 3, 2, 3, 3, 2, 3},
     Inst::Strings, Inst::Piano, Inst::Strings, Inst::SawBass, ArpStyle::Waltz, BassStyle::Waltz, Groove::Waltz,
     0.55, false, false, Inst::Pad, false, 0.35, 110},
    // d11_survival_fight: all-out: the fastest, loudest track.
    {"d11_survival_fight", 172, 4, 50, kMinor, {0, 6, 5, 6, 0, 6, 5, 4}, 6, {2, 3, 3, 2, 3, 3},
     Inst::Strings, Inst::Guitar, Inst::Lead, Inst::SawBass, ArpStyle::Block, BassStyle::Pulse, Groove::Drive,
     0.65, false, false, Inst::Pad, false, 0.25, 111},
    // d12_cosmos: the end of the fight: wide, major, soaring.
    {"d12_cosmos", 140, 4, 50, kLydian, {0, 1, 5, 4, 0, 1, 3, 4}, 5, {1, 2, 3, 3, 2},
     Inst::Pad, Inst::Bell, Inst::Lead, Inst::SawBass, ArpStyle::Up8, BassStyle::Octave, Groove::Rock,
     0.45, false, true, Inst::Choir, false, 0.45, 112},
    // d13_autumn_morning: the ending: warm, calm F major.
    {"d13_autumn_morning", 88, 4, 53, kMajor, {0, 3, 5, 4, 0, 3, 1, 4}, 3, {1, 2, 2},
     Inst::Strings, Inst::Piano, Inst::Flute, Inst::SubBass, ArpStyle::Broken8, BassStyle::Walk, Groove::None,
     0.45, false, false, Inst::Pad, false, 0.45, 113},
    // d14_rain: game over: sparse piano in the rain.
    {"d14_rain", 66, 4, 57, kMinor, {0, 5, 3, 4, 0, 5, 6, 4}, 3, {1, 2, 1},
     Inst::DarkPad, Inst::Piano, Inst::Piano, Inst::SubBass, ArpStyle::Broken8, BassStyle::Whole, Groove::None,
     0.3, false, false, Inst::Pad, true, 0.55, 114},
};
// clang-format on

int ScaleNote(const Style& s, int degree) {
    const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const int d = degree - 7 * octave;
    return s.root + 12 * octave + s.scale[d];
}

double BarSeconds(const Style& s) {
    return s.beats * 60.0 / s.bpm;
}

size_t LoopFrames(const Style& s) {
    return static_cast<size_t>(std::llround(s.phrases * 8 * BarSeconds(s) * kSampleRate));
}

// Each groove's bar on the sixteenth-note grid: x a hit, o an open hat.
struct GroovePattern {
    const char* kick;
    const char* snare;
    const char* hat;
};
const GroovePattern kGrooves[] = {
    {"", "", ""},                                                 // None
    {"x.......x.......", "........x.......", "x...x...x...x..."}, // Half
    {"x.......x.x.....", "....x.......x...", "x.x.x.x.x.x.x.x."}, // Rock
    {"x...x...x...x...", "....x.......x...", "xxxxxxxxxxxxxxxx"}, // Drive
    {"x.....x...x.....", "....x..x.x..x...", "x.x.x.x.x.x.x.xo"}, // Break
    {"x...........", "....x...x...", "x.x.x.x.x.x."},             // Waltz
    {"x.....x.x.......", "....x.......x...", "x.x.x.x.x.x.x.x."}, // Taiko
    {"x.......x.......", "............x.xx", "................"}, // March
};

struct Composer {
    const Style& s;
    Mix& mix;
    Rng rng;
    double beat;

    Composer(const Style& style, Mix& m) : s(style), mix(m), rng(style.seed), beat(60.0 / style.bpm) {}

    void Play(Inst inst, double start, double length, double pitch, double velocity, double pan,
              double reverb) {
        Render(mix, inst,
               {.start = start,
                .length = length,
                .pitch = pitch,
                .velocity = velocity,
                .pan = pan,
                .reverb = reverb * s.reverb * 2.0},
               rng);
    }

    std::array<int, 3> Triad(int degree) const {
        return {ScaleNote(s, degree), ScaleNote(s, degree + 2), ScaleNote(s, degree + 4)};
    }

    void Harmony(double t0, int degree, int level) {
        const double bar = BarSeconds(s);
        const auto triad = Triad(degree);
        for (int k = 0; k < 3; ++k)
            Play(s.pad, t0, bar * 0.98, triad[k], 0.5 + 0.12 * level, -0.4 + 0.4 * k, 0.8);
        if (s.secondPad && level >= 3)
            for (int k = 0; k < 3; ++k)
                Play(s.padTwo, t0, bar * 0.98, triad[k] + 12, 0.45, 0.4 - 0.4 * k, 0.9);
    }

    void Bass(double t0, int degree, int nextDegree, int level) {
        const int root = ScaleNote(s, degree) - 24;
        const double v = 0.65 + 0.1 * level;
        switch (s.bassStyle) {
        case BassStyle::Whole:
            Play(s.bass, t0, BarSeconds(s) * 0.95, root, v, 0, 0.1);
            break;
        case BassStyle::Pulse:
            for (int i = 0; i < s.beats * 2; ++i)
                Play(s.bass, t0 + i * beat / 2, beat * 0.42, root, v * (i % 2 ? 0.8 : 1.0), 0, 0.05);
            break;
        case BassStyle::Octave:
            for (int i = 0; i < s.beats * 2; ++i)
                Play(s.bass, t0 + i * beat / 2, beat * 0.42, root + (i % 2 ? 12 : 0), v, 0, 0.05);
            break;
        case BassStyle::Walk: {
            const int steps[4] = {0, 4, 7, 4};
            for (int i = 0; i < s.beats; ++i) {
                int p = root + steps[i % 4];
                if (i == s.beats - 1) // lead into the next chord from a step below
                    p = ScaleNote(s, nextDegree) - 24 - 1;
                Play(s.bass, t0 + i * beat, beat * 0.85, p, v, 0, 0.1);
            }
            break;
        }
        case BassStyle::Syncopated: {
            const int pattern[16] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1};
            for (int i = 0; i < 16; ++i)
                if (pattern[i])
                    Play(s.bass, t0 + i * beat / 4, beat * 0.3,
                         root + (i == 10   ? 12
                                 : i == 15 ? 7
                                           : 0),
                         v, 0, 0.05);
            break;
        }
        case BassStyle::Waltz:
            Play(s.bass, t0, beat * 0.9, root, v, 0, 0.1);
            Play(s.bass, t0 + beat, beat * 0.5, root + 7, v * 0.6, 0, 0.1);
            Play(s.bass, t0 + 2 * beat, beat * 0.5, root + 12, v * 0.6, 0, 0.1);
            break;
        }
    }

    void Arpeggio(double t0, int degree, int level) {
        const auto triad = Triad(degree);
        const int up[4] = {triad[0], triad[1], triad[2], triad[0] + 12};
        const double v = 0.45 + 0.1 * level;
        switch (s.arpStyle) {
        case ArpStyle::None:
            if (level >= 2) // a lone bell on the bar line
                Play(s.arp, t0, beat, triad[level % 3] + 12, 0.5, 0.3, 1.0);
            break;
        case ArpStyle::Up8:
            for (int i = 0; i < s.beats * 2; ++i)
                Play(s.arp, t0 + i * beat / 2, beat / 2, up[i % 4] + 12, v, 0.3 * ((i % 2) * 2 - 1), 0.6);
            break;
        case ArpStyle::Broken8: {
            const int order[8] = {0, 2, 1, 2, 3, 2, 1, 2};
            for (int i = 0; i < s.beats * 2; ++i)
                Play(s.arp, t0 + i * beat / 2, beat * 0.9, up[order[i % 8]], v, 0.25, 0.6);
            break;
        }
        case ArpStyle::Up16: {
            const int order[8] = {0, 1, 2, 3, 2, 1, 2, 3};
            for (int i = 0; i < s.beats * 4; ++i)
                Play(s.arp, t0 + i * beat / 4, beat / 4, up[order[i % 8]] + 12, v * (i % 4 ? 0.75 : 1.0),
                     (i % 2) ? 0.35 : -0.35, 0.5);
            break;
        }
        case ArpStyle::Waltz:
            Play(s.arp, t0, beat * 0.9, up[0] + 12, v, 0.2, 0.6);
            for (int b = 1; b < 3; ++b) {
                Play(s.arp, t0 + b * beat, beat * 0.6, up[1] + 12, v * 0.7, 0.3, 0.6);
                Play(s.arp, t0 + b * beat, beat * 0.6, up[2] + 12, v * 0.7, 0.3, 0.6);
            }
            break;
        case ArpStyle::Block: {
            const int hits[8] = {1, 0, 1, 1, 0, 1, 0, 1};
            for (int i = 0; i < s.beats * 2; ++i)
                if (hits[i % 8]) Play(s.arp, t0 + i * beat / 2, beat * 0.4, triad[0], v, -0.3, 0.3);
            break;
        }
        }
    }

    void Drums(double t0, int level, bool phraseStart, bool phraseEnd) {
        if (s.groove == Groove::None) return;
        const int steps = s.beats * 4;
        const double step = beat / 4;
        const GroovePattern& g = kGrooves[static_cast<int>(s.groove)];
        const char* kick = g.kick;
        const char* snare = g.snare;
        const char* hat = g.hat;
        if (level <= 1 && s.groove != Groove::March) {
            // Quiet phrases keep only a soft pulse.
            for (int i = 0; i < s.beats; ++i)
                Play(Inst::HatClosed, t0 + i * beat, 0.05, 60, 0.25, 0.3, 0.1);
            return;
        }
        const bool taiko = s.groove == Groove::Taiko || s.groove == Groove::March;
        for (int i = 0; i < steps; ++i) {
            const double t = t0 + i * step;
            if (kick[i] == 'x') Play(taiko ? Inst::Taiko : Inst::Kick, t, 0.1, taiko ? 43 : 36, 0.95, 0, 0.1);
            if (snare[i] == 'x' && (level >= 2 || s.groove == Groove::March))
                Play(taiko ? Inst::Tom : Inst::Snare, t, 0.1, 50, 0.7, -0.1, 0.35);
            if (level >= 2 && hat[i] == 'x')
                Play(Inst::HatClosed, t, 0.05, 60, (i % 4 == 0 ? 0.45 : 0.3), 0.35, 0.1);
            if (level >= 2 && hat[i] == 'o') Play(Inst::HatOpen, t, 0.2, 60, 0.35, 0.35, 0.1);
        }
        if (phraseStart && level >= 3) Play(Inst::Crash, t0, 1.5, 60, 0.6, -0.4, 0.4);
        if (phraseEnd && level >= 2) // a fill into the next phrase
            for (int i = 0; i < 4; ++i)
                Play(taiko ? Inst::Taiko : Inst::Tom, t0 + (steps - 4 + i) * step, 0.1, 52 - 3 * i, 0.6,
                     -0.5 + 0.3 * i, 0.3);
    }

    // A two-bar rhythm cell on the eighth-note grid: true marks a note start.
    std::vector<bool> Rhythm(double density) {
        std::vector<bool> r(static_cast<size_t>(s.beats * 4), false);
        r[0] = true;
        for (size_t i = 1; i < r.size(); ++i) {
            const bool strong = i % 2 == 0;
            r[i] = rng.Uniform() < (strong ? density + 0.15 : density - 0.15);
        }
        return r;
    }

    // Melody for one eight-bar phrase: motif A twice, motif B, then A closing on
    // the tonic, so each phrase reads as question and answer.
    void Melody(double t0, const std::vector<bool>& cellA, const std::vector<bool>& cellB, int level) {
        const double eighth = beat / 2;
        const double bar = BarSeconds(s);
        const int slots = s.beats * 2;
        int degree = 7 + rng.Below(3); // start around the octave above the tonic
        const double velocity = 0.6 + 0.1 * level;
        const int lift = level >= 3 ? 12 : 0;
        for (int b = 0; b < 8; b += 2) {
            const std::vector<bool>& cell = (b == 4) ? cellB : cellA;
            std::vector<int> starts;
            for (int i = 0; i < 2 * slots; ++i)
                if (cell[i]) starts.push_back(i);
            for (size_t k = 0; k < starts.size(); ++k) {
                const int i = starts[k];
                const int barIndex = b + i / slots;
                const int chord = s.chords[barIndex];
                const int end = k + 1 < starts.size() ? starts[k + 1] : 2 * slots;
                const bool last = b == 6 && k + 1 == starts.size();
                if (last) {
                    degree = 7; // home
                } else if (i % slots == 0 || i % 4 == 0) {
                    // Strong beat: the nearest tone of the chord.
                    int best = degree, bestDist = 99;
                    for (int c = chord - 7; c <= chord + 14; c += 2) {
                        const int rel = ((c - chord) % 7 + 7) % 7;
                        if (rel != 0 && rel != 2 && rel != 4) continue;
                        const int d = std::abs(c - degree) + (c == degree ? 1 : 0);
                        if (d < bestDist) {
                            bestDist = d;
                            best = c;
                        }
                    }
                    degree = best;
                } else {
                    const int moves[6] = {-2, -1, -1, 1, 1, 2};
                    degree += moves[rng.Below(6)];
                }
                degree = std::clamp(degree, 3, 14);
                int pitch = ScaleNote(s, degree);
                if (s.pentatonicMelody) {
                    // Keep to five tones, 1, 2, b3, 5 and b6: the 4th rises to the 5th
                    // and the b7 falls to the b6.
                    const int rel = ((pitch - s.root) % 12 + 12) % 12;
                    if (rel == 5)
                        pitch += 2;
                    else if (rel == 10)
                        pitch -= 2;
                }
                const double start = t0 + (b / 2) * 2 * bar + i * eighth;
                const double length = (end - i) * eighth * (last ? 1.0 : 0.9);
                Play(s.lead, start, length, pitch + lift, velocity, 0.1, 0.7);
            }
        }
    }

    void Compose() {
        const double bar = BarSeconds(s);
        const std::vector<bool> cellA = Rhythm(s.melodyDensity);
        const std::vector<bool> cellB = Rhythm(s.melodyDensity * 0.9);
        for (int p = 0; p < s.phrases; ++p) {
            const int level = s.intensity[p];
            const double t0 = p * 8 * bar;
            for (int b = 0; b < 8; ++b) {
                const double tb = t0 + b * bar;
                const int chord = s.chords[b];
                Harmony(tb, chord, level);
                Bass(tb, chord, s.chords[(b + 1) % 8], level);
                if (level >= 2 || s.arpStyle != ArpStyle::Block) Arpeggio(tb, chord, level);
                Drums(tb, level, b == 0, b == 7);
            }
            if (level >= 2) Melody(t0, cellA, cellB, level);
        }
    }
};

// Rain on a window: a soft noise bed with scattered drops. Written over the loop
// only, so the bed is continuous across the loop point.
void AddRain(Mix& mix, size_t frames, Rng& rng) {
    Biquad lp, hp;
    lp.SetLowPass(3500, 0.6);
    hp.SetHighPass(400, 0.6);
    for (size_t i = 0; i < frames; ++i) {
        const double n = hp.Process(lp.Process(rng.Signed()));
        mix.left[i] += 0.12 * n;
        mix.right[i] += 0.12 * hp.Process(lp.Process(rng.Signed())) * 0.5 + 0.06 * n;
    }
    const size_t drops = frames / 2500;
    for (size_t d = 0; d < drops; ++d) {
        // The fields are filled in their order, so the draws come as they always have.
        RenderBell(mix, {.start = rng.Uniform() * (static_cast<double>(frames) / kSampleRate - 0.2),
                         .length = 0.05,
                         .pitch = static_cast<double>(84 + rng.Below(24)),
                         .velocity = 0.15 + 0.2 * rng.Uniform(),
                         .pan = rng.Signed(),
                         .reverb = 0.3});
    }
}

} // namespace

const char* MusicTrackName(int index) {
    if (index < 0 || index >= kMusicTrackCount) throw std::out_of_range("music track index");
    return kStyles[index].name;
}

size_t MusicTrackFrames(int index) {
    MusicTrackName(index);
    return LoopFrames(kStyles[index]);
}

std::vector<int16_t> RenderMusicTrack(int index) {
    MusicTrackName(index);
    const Style& style = kStyles[index];
    const size_t loop = LoopFrames(style);
    const size_t tail = static_cast<size_t>(5.0 * kSampleRate);
    Mix mix(loop + tail);
    Composer composer(style, mix);
    composer.Compose();
    if (style.rain) AddRain(mix, loop, composer.rng);
    AddReverb(mix, 1.0);
    // Whatever rings past the end of the loop sounds again at its start: played
    // in a loop, the track then has no seam.
    for (size_t i = 0; i < tail; ++i) {
        mix.left[i] += mix.left[loop + i];
        mix.right[i] += mix.right[loop + i];
    }
    double peak = 0;
    for (size_t i = 0; i < loop; ++i)
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    const double gain = peak > 0 ? 0.8 / peak : 0.0;
    std::vector<int16_t> out(loop * 2);
    for (size_t i = 0; i < loop; ++i) {
        out[2 * i] = static_cast<int16_t>(std::lround(mix.left[i] * gain * 32767.0));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(mix.right[i] * gain * 32767.0));
    }
    return out;
}

std::vector<uint8_t> BuildMusicTrackMp3(int index) {
    const std::vector<int16_t> pcm = RenderMusicTrack(index);
    std::string error;
    std::vector<uint8_t> mp3 = EncodeMp3Stereo(pcm, Mp3Settings{}, &error);
    if (mp3.empty()) throw std::runtime_error(std::string(MusicTrackName(index)) + ": " + error);
    return mp3;
}

} // namespace datakit
