#include "game/framework/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <utility>

namespace {

// Published outputs of the 1998 integer reference generator seeded with 4357.
// That generator fills its state multiplicatively (word i = 69069 * word
// i - 1), so these answers check the twist and the tempering on that state;
// the seeding itself is checked separately below.
constexpr std::uint32_t kReferenceOutputs[] = {
    3510405877u, 4290933890u, 2191955339u, 564929546u,  152112058u,  4262624192u, 2687398418u,
    268830360u,  1763988213u, 578848526u,  4212814465u, 3596577449u, 4146913070u, 950422373u,
    1908844540u, 1452005258u, 3029421110u, 142578355u,  1583761762u, 1816660702u, 2530498888u};

// (1-based draw number, output) further along the same reference sequence.
constexpr std::pair<int, std::uint32_t> kLaterReferenceOutputs[] = {
    {32, 675678546u},    {64, 1413475797u},   {128, 979144237u},   {256, 2950091998u},  {512, 3769042770u},
    {1024, 1198529401u}, {2048, 1984791300u}, {4096, 1074066123u}, {8192, 1445832134u}, {16384, 2454186801u}};

// A generator whose state is that of the reference generator seeded with 4357.
CRandom WithReferenceState() {
    CRandom random;
    random.nState[0] = 4357u;
    for (int i = 1; i < CRandom::kStateSize; ++i)
        random.nState[i] = 69069u * random.nState[i - 1];
    random.nStateIndex = CRandom::kNeedsTwist;
    return random;
}

TEST(RandomTest, ReferenceOutputsOnTheReferenceState) {
    CRandom random = WithReferenceState();
    for (std::uint32_t expected : kReferenceOutputs)
        EXPECT_EQ(random.Next(), expected);

    CRandom longer = WithReferenceState();
    std::size_t next = 0;
    for (int draw = 1; draw <= 16384 && next < std::size(kLaterReferenceOutputs); ++draw) {
        std::uint32_t value = longer.Next();
        if (draw == kLaterReferenceOutputs[next].first) {
            EXPECT_EQ(value, kLaterReferenceOutputs[next].second) << "draw " << draw;
            ++next;
        }
    }
    EXPECT_EQ(next, std::size(kLaterReferenceOutputs));
}

TEST(RandomTest, StandardEngineAnswerOnTheStandardState) {
    // The 10000th output of MT19937 initialised with 5489 the standard way is
    // 4123659995.
    CRandom random;
    random.nState[0] = 5489u;
    for (std::uint32_t i = 1; i < CRandom::kStateSize; ++i)
        random.nState[i] = 1812433253u * (random.nState[i - 1] ^ (random.nState[i - 1] >> 30)) + i;
    random.nStateIndex = CRandom::kNeedsTwist;
    for (int i = 1; i < 10000; ++i)
        random.Next();
    EXPECT_EQ(random.Next(), 4123659995u);
}

// The game's own seeding: each state word is made of the high halves of two
// successive steps x := 69069 x + 1. Values worked out apart from this code.
struct SeedCase {
    std::uint32_t seed;
    std::uint32_t state0, state1, state623;
    std::uint32_t first[6];
    std::uint32_t draw624, draw625, draw1000;
};
constexpr SeedCase kSeedCases[] = {
    {4357u,
     0x000011efu,
     0x6d945a49u,
     0xd727bde6u,
     {2867219139u, 1585203162u, 3113124129u, 2953900839u, 2463794868u, 3482265796u},
     589403970u,
     1044672925u,
     1030650439u},
    {0u,
     0x00000000u,
     0x00011c59u,
     0xac6c2c0du,
     {477480905u, 3667282373u, 2229421029u, 2807835183u, 2861012660u, 1073088619u},
     899856095u,
     1355199074u,
     3192690272u},
    {0xffffffffu,
     0xfffffffeu,
     0xe3a87559u,
     0x2ccb111bu,
     {1255396560u, 1275255859u, 2016717621u, 2624248258u, 2399519616u, 3018308590u},
     2964406229u,
     4183942541u,
     868056460u},
};

TEST(RandomTest, SeedFillsTheStateFromTheLinearCongruentialSteps) {
    for (const SeedCase& c : kSeedCases) {
        SCOPED_TRACE(c.seed);
        CRandom random;
        random.Seed(c.seed);
        EXPECT_EQ(random.nStateIndex, CRandom::kNeedsTwist);
        EXPECT_EQ(random.nState[0], c.state0);
        EXPECT_EQ(random.nState[1], c.state1);
        EXPECT_EQ(random.nState[623], c.state623);
        std::uint32_t draws[1000];
        for (auto& d : draws)
            d = random.Next();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(draws[i], c.first[i]) << "draw " << i + 1;
        EXPECT_EQ(draws[623], c.draw624);
        EXPECT_EQ(draws[624], c.draw625);
        EXPECT_EQ(draws[999], c.draw1000);
    }
}

TEST(RandomTest, UnseededGeneratorDrawsTheSequenceOfSeed4357) {
    CRandom random;
    EXPECT_EQ(random.nStateIndex, CRandom::kUnseeded);
    for (std::uint32_t expected : kSeedCases[0].first)
        EXPECT_EQ(random.Next(), expected);
}

TEST(RandomTest, TwistAndTemperMatchTheStandardEngineOnTheSameState) {
    // The standard engine's text form is the 624 state words and the index
    // of the next word; at 624 it twists before its next output, exactly like
    // a freshly seeded CRandom.
    for (std::uint32_t seed : {0u, 1u, 4357u, 19650218u, 0xffffffffu}) {
        CRandom random;
        random.Seed(seed);
        std::stringstream state;
        for (std::uint32_t word : random.nState)
            state << word << ' ';
        state << CRandom::kNeedsTwist;
        std::mt19937 standard;
        state >> standard;
        ASSERT_FALSE(state.fail());
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(random.Next(), standard()) << "seed " << seed << " draw " << i;
    }
}

TEST(RandomTest, SeedingTwiceRestartsTheSequence) {
    CRandom random;
    random.Seed(123456789u);
    std::uint32_t first[700];
    for (auto& v : first)
        v = random.Next();
    random.Seed(123456789u);
    for (std::uint32_t v : first)
        EXPECT_EQ(random.Next(), v);
}

TEST(RandomTest, NextBelow) {
    CRandom random;
    CRandom twin;
    random.Seed(77);
    twin.Seed(77);

    EXPECT_EQ(random.NextBelow(0), 0u);
    EXPECT_EQ(random.nStateIndex, CRandom::kNeedsTwist) << "n = 0 must not draw";

    EXPECT_EQ(random.NextBelow(1), 0u);
    twin.Next();
    EXPECT_EQ(random.nStateIndex, 1) << "n = 1 draws";

    for (std::uint32_t n : {2u, 3u, 60u, 100u, 0x80000000u, 0xffffffffu})
        EXPECT_EQ(random.NextBelow(n), twin.Next() % n) << "n = " << n;
}

} // namespace
