#pragma once
// Small building blocks for the synthesized sounds and music: a seeded random
// generator, oscillators, filters and envelopes. Everything is plain double
// arithmetic in a fixed order, so the same program renders the same samples on
// every run.
#include <cmath>
#include <cstdint>
#include <vector>

namespace datakit {

inline constexpr int kSampleRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// xorshift64*: tiny, fast and identical everywhere (the standard distributions
// are not specified bit for bit across libraries).
class Rng {
public:
    explicit Rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    double Uniform() { return Next() / 4294967296.0; } // [0, 1)
    double Signed() { return Uniform() * 2.0 - 1.0; }  // [-1, 1)
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint64_t state;
};

inline double MidiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Band-limited enough for our purposes: naive shapes softened with a polyBLEP
// step correction for saw and square.
double PolyBlep(double t, double dt);
double OscSaw(double phase, double dt);
double OscSquare(double phase, double dt, double duty = 0.5);
inline double OscSine(double phase) {
    return std::sin(kTwoPi * phase);
}
inline double OscTriangle(double phase) {
    const double p = phase - std::floor(phase);
    return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
}

// Moves an oscillator's phase on by dt cycles, kept within [0, 1).
inline void AdvancePhase(double& phase, double dt) {
    phase += dt;
    phase -= std::floor(phase);
}

// RBJ biquad sections; the Set* calls may be repeated while running for sweeps.
class Biquad {
public:
    void SetLowPass(double hz, double q);
    void SetHighPass(double hz, double q);
    void SetBandPass(double hz, double q);
    double Process(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

private:
    void Set(double nb0, double nb1, double nb2, double na0, double na1, double na2);
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
};

class OnePoleLowPass {
public:
    void SetCutoff(double hz) { k = 1.0 - std::exp(-kTwoPi * hz / kSampleRate); }
    double Process(double x) { return y += k * (x - y); }

private:
    double k = 1.0, y = 0.0;
};

// Attack/decay/sustain/release, times in seconds; level at time t of a note held
// for `hold` seconds.
struct Adsr {
    double attack = 0.005, decay = 0.1, sustain = 0.7, release = 0.1;
    double At(double t, double hold) const;
};

// Linear fade-in and fade-out at the ends so a sound never starts or stops with
// a click.
void SmoothEnds(std::vector<double>& samples, double fadeInSeconds, double fadeOutSeconds);

// Scales so the largest magnitude is `peak`; silence stays silence.
void Normalize(std::vector<double>& samples, double peak);

} // namespace datakit
