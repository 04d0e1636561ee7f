// The game's random generator: MT19937 with the linear congruential seeding
// of the original 1998 generator, so a seed gives the same numbers here as
// there. All game-play randomness comes from the one instance in the App.
#pragma once

#include <cstdint>

class CRandom {
public:
    static constexpr int kStateSize = 624;
    // nStateIndex values with a meaning of their own.
    static constexpr std::int32_t kNeedsTwist = 624;
    static constexpr std::int32_t kUnseeded = 625;
    static constexpr std::uint32_t kDefaultSeed = 4357;

    std::uint32_t nState[kStateSize] = {};
    std::int32_t nStateIndex = kUnseeded;

    CRandom() = default;
    virtual ~CRandom() = default;

    void Seed(std::uint32_t seed);
    // The next 32-bit output; an unseeded generator first seeds with 4357.
    std::uint32_t Next();
    // Next() % n, or 0 without drawing when n is 0.
    std::uint32_t NextBelow(std::uint32_t n);

private:
    void Twist();
};
