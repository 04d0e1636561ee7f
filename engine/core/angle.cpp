#include "engine/core/angle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
float g_sin[65536];
int32_t g_sinFixed[65536];
int32_t g_atan[8193];
unsigned g_randomState = 1;
} // namespace

void InitAngleTables() {
    // The step is the single-precision value nearest 2*pi/65536; products with
    // it are exact in double precision.
    uint32_t bits = 0x38C90FDBu;
    float stepF;
    std::memcpy(&stepF, &bits, sizeof stepF);
    const double step = stepF;
    for (int i = 0; i < 65536; ++i) {
        double v = std::sin(i * step);
        g_sin[i] = static_cast<float>(v);
        g_sinFixed[i] = static_cast<int32_t>(v * 65536.0);
    }
    for (int i = 0; i <= 8192; ++i)
        g_atan[i] = static_cast<int32_t>(std::atan(i / 8192.0) * 10430.37806021874);
    SeedEngineRandom(static_cast<unsigned>(std::time(nullptr)));
}

float SinAngle(int a) {
    return g_sin[a & 0xFFFF];
}
// The quarter turn is added in unsigned arithmetic: angles that have been
// accumulating for a long time may sit next to INT_MAX and must still wrap.
static unsigned QuarterTurnOn(int a) {
    return (static_cast<unsigned>(a) + 0x4000u) & 0xFFFFu;
}

float CosAngle(int a) {
    return g_sin[QuarterTurnOn(a)];
}
int32_t SinAngleFixed(int a) {
    return g_sinFixed[a & 0xFFFF];
}
int32_t CosAngleFixed(int a) {
    return g_sinFixed[QuarterTurnOn(a)];
}

void SinCosAngle(int a, float* sine, float* cosine) {
    if (sine) *sine = SinAngle(a);
    if (cosine) *cosine = CosAngle(a);
}

float* RotatePoint2D(float* x, float* y, int a) {
    float s = SinAngle(a), c = CosAngle(a);
    float nx = c * *x - s * *y;
    float ny = s * *x + c * *y;
    *x = nx;
    *y = ny;
    return x;
}

int Atan2Angle(int x, int y) {
    if (x == 0) return y >= 0 ? 0x4000 : 0xC000;
    if (y == 0) return x > 0 ? 0 : 0x8000;
    // 64-bit products: large magnitudes give the right direction instead of
    // overflowing; within the usual range the results are unchanged.
    long long ax = std::llabs(static_cast<long long>(x)), ay = std::llabs(static_cast<long long>(y));
    auto T = [](long long num, long long den) { return g_atan[num * 8192 / den]; };
    if (x > 0 && y > 0) return ax >= ay ? T(ay, ax) : 0x4000 - T(ax, ay);
    if (x < 0 && y > 0) return ax >= ay ? 0x8000 - T(ay, ax) : 0x4000 + T(ax, ay);
    if (x < 0 && y < 0) return ax >= ay ? 0x8000 + T(ay, ax) : 0xC000 - T(ax, ay);
    return ax >= ay ? 0x10000 - T(ay, ax) : 0xC000 + T(ax, ay);
}

int RadianToAngle(float r) {
    return static_cast<int>(r * 10430.3779296875f) & 0xFFFF;
}

int NormalizeAngle(int a) {
    return a & 0xFFFF;
}

// A linear congruential generator with the classic runtime constants: 15-bit
// draws, so that the product of two stays below 2^31.
void SeedEngineRandom(unsigned seed) {
    g_randomState = seed;
}

int EngineRand() {
    g_randomState = g_randomState * 214013u + 2531011u;
    return static_cast<int>((g_randomState >> 16) & 0x7FFF);
}

int Random() {
    int a = EngineRand();
    int b = EngineRand();
    return a * b;
}

int RandomRange(int min, int max) {
    return min + Random() % (max - min + 1);
}

const float* GetSinTable() {
    return g_sin;
}
const int32_t* GetSinTableFixed() {
    return g_sinFixed;
}
const int32_t* GetAtanTable() {
    return g_atan;
}
