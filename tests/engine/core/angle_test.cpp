#include "engine/core/angle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {
class AngleTest : public testing::Test {
protected:
    static void SetUpTestSuite() { InitAngleTables(); }
};
} // namespace

TEST_F(AngleTest, TableValuesAreExact) {
    const int32_t* fixed = GetSinTableFixed();
    const int32_t* atan = GetAtanTable();
    EXPECT_EQ(fixed[0], 0);
    EXPECT_EQ(fixed[0x4000], 65535);
    EXPECT_EQ(fixed[0x8000], 0);
    EXPECT_EQ(fixed[0xC000], -65535);
    EXPECT_FLOAT_EQ(GetSinTable()[0x8000], -8.742278e-08f);
    EXPECT_EQ(GetSinTable()[0x4000], 1.0f);
    EXPECT_EQ(atan[0], 0);
    EXPECT_EQ(atan[4096], 4836);
    EXPECT_EQ(atan[8192], 8191);
}

TEST_F(AngleTest, SinesAndCosinesWrapAtSixteenBits) {
    EXPECT_EQ(SinAngle(0x14000), SinAngle(0x4000));
    EXPECT_EQ(CosAngle(-0x4000), CosAngle(0xC000));
    EXPECT_EQ(CosAngle(0), 1.0f);
    EXPECT_EQ(SinAngleFixed(-0x4000), -65535);
    EXPECT_EQ(CosAngleFixed(0x8000), -65535);
    // Near INT_MAX the quarter turn must wrap, not overflow.
    EXPECT_EQ(CosAngle(INT_MAX), SinAngle(0x3FFF));
    EXPECT_EQ(CosAngleFixed(INT_MAX - 0x3FFF), SinAngleFixed(0));
    float s = 0, c = 0;
    SinCosAngle(0x2000, &s, &c);
    EXPECT_EQ(s, SinAngle(0x2000));
    EXPECT_EQ(c, CosAngle(0x2000));
    float x = 1, y = 0;
    EXPECT_EQ(RotatePoint2D(&x, &y, 0x4000), &x);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_FLOAT_EQ(y, 1);
}

TEST_F(AngleTest, Atan2AngleByQuadrant) {
    struct Case {
        int x, y, angle;
    } cases[] = {
        {1, 0, 0},
        {0, 1, 0x4000},
        {-1, 0, 0x8000},
        {0, -1, 0xC000},
        {0, 0, 0x4000},
        {1, 1, 8191},
        {1000, -1, 65526},
        {10000, -1, 0x10000},
        {-1, 1, 0x8000 - 8191},
        {-1, -1, 0x8000 + 8191},
        {1, -1, 0x10000 - 8191},
        {1, 2, 0x4000 - 4836},
        {-1, 2, 0x4000 + 4836},
        {-1, -2, 0xC000 - 4836},
        {1, -2, 0xC000 + 4836},
        {2, 1, 4836},
        // Beyond the 32-bit range of the products: still the right direction.
        {300000, 300000, 8191},
        {-2000000000, 1, 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(Atan2Angle(c.x, c.y), c.angle);
    }
}

TEST_F(AngleTest, RadianConversionAndNormalisation) {
    EXPECT_EQ(RadianToAngle(-0.0001f), 0xFFFF);
    EXPECT_EQ(RadianToAngle(static_cast<float>(M_PI)), 0x8000); // the float pi lies just above pi
    EXPECT_EQ(RadianToAngle(1.0f), 10430);
    EXPECT_EQ(RadianToAngle(-1.0f), 65536 - 10430);
    EXPECT_EQ(RadianToAngle(0.0f), 0);
    EXPECT_EQ(NormalizeAngle(-1), 0xFFFF);
    EXPECT_EQ(NormalizeAngle(0x12345), 0x2345);
}

TEST_F(AngleTest, RandomNumbersStayInRangeAndRepeatForASeed) {
    SeedEngineRandom(1234);
    int first[8];
    for (int& v : first)
        v = Random();
    SeedEngineRandom(1234);
    for (int v : first)
        EXPECT_EQ(Random(), v);
    for (int i = 0; i < 10000; ++i) {
        int r = EngineRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        int p = Random();
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 32767 * 32767);
        int q = RandomRange(-3, 3);
        ASSERT_GE(q, -3);
        ASSERT_LE(q, 3);
        ASSERT_EQ(RandomRange(5, 5), 5);
    }
}
