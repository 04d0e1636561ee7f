#include "game/framework/random.h"

namespace {
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7fffffffu;
constexpr std::uint32_t kMatrixA = 0x9908b0dfu;
constexpr int kMiddle = 397;
} // namespace

void CRandom::Seed(std::uint32_t seed) {
    // Each word takes the high halves of two successive LCG steps.
    std::uint32_t x = seed;
    for (int i = 0; i < kStateSize; ++i) {
        nState[i] = x & 0xffff0000u;
        x = 69069u * x + 1u;
        nState[i] |= x >> 16;
        x = 69069u * x + 1u;
    }
    nStateIndex = kNeedsTwist;
}

void CRandom::Twist() {
    for (int i = 0; i < kStateSize; ++i) {
        std::uint32_t y = (nState[i] & kUpperMask) | (nState[(i + 1) % kStateSize] & kLowerMask);
        nState[i] = nState[(i + kMiddle) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    nStateIndex = 0;
}

std::uint32_t CRandom::Next() {
    if (nStateIndex == kUnseeded) Seed(kDefaultSeed);
    if (nStateIndex >= kNeedsTwist) Twist();
    std::uint32_t y = nState[nStateIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

std::uint32_t CRandom::NextBelow(std::uint32_t n) {
    if (n == 0) return 0;
    return Next() % n;
}
