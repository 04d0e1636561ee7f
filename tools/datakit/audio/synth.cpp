#include "tools/datakit/audio/synth.h"

#include <algorithm>

namespace datakit {

double PolyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double OscSaw(double phase, double dt) {
    const double p = phase - std::floor(phase);
    return 2.0 * p - 1.0 - PolyBlep(p, dt);
}

double OscSquare(double phase, double dt, double duty) {
    const double p = phase - std::floor(phase);
    double v = p < duty ? 1.0 : -1.0;
    v += PolyBlep(p, dt);
    double q = p - duty;
    q -= std::floor(q);
    v -= PolyBlep(q, dt);
    return v;
}

void Biquad::Set(double nb0, double nb1, double nb2, double na0, double na1, double na2) {
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

static double ClampHz(double hz) {
    return std::clamp(hz, 10.0, kSampleRate * 0.45);
}

void Biquad::SetLowPass(double hz, double q) {
    const double w = kTwoPi * ClampHz(hz) / kSampleRate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::SetHighPass(double hz, double q) {
    const double w = kTwoPi * ClampHz(hz) / kSampleRate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    Set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::SetBandPass(double hz, double q) {
    const double w = kTwoPi * ClampHz(hz) / kSampleRate, c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    Set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

double Adsr::At(double t, double hold) const {
    if (t < 0) return 0;
    auto held = [&](double u) {
        if (u < attack) return u / attack;
        u -= attack;
        if (u < decay) return 1.0 - (1.0 - sustain) * (u / decay);
        return sustain;
    };
    if (t < hold) return held(t);
    const double from = held(hold), u = t - hold;
    return u >= release ? 0.0 : from * (1.0 - u / release);
}

void SmoothEnds(std::vector<double>& s, double fadeIn, double fadeOut) {
    const size_t n = s.size();
    const size_t in = std::min(n, static_cast<size_t>(fadeIn * kSampleRate));
    const size_t out = std::min(n, static_cast<size_t>(fadeOut * kSampleRate));
    for (size_t i = 0; i < in; ++i)
        s[i] *= static_cast<double>(i) / in;
    for (size_t i = 0; i < out; ++i)
        s[n - 1 - i] *= static_cast<double>(i) / out;
}

void Normalize(std::vector<double>& s, double peak) {
    double m = 0;
    for (double v : s)
        m = std::max(m, std::fabs(v));
    if (m <= 0) return;
    const double k = peak / m;
    for (double& v : s)
        v *= k;
}

} // namespace datakit
