// Saku's last form: the fans of accelerating beams, checked fan by fan
// against how they are built: n beams a spacing apart with the player
// between two of them, a spin that starts at half the mean turn rate and
// speeds up so that each beam turns through about one spacing.
#include "game/bosses/saku/saku.h"

#include "engine/core/angle.h"
#include "tests/game/bosses/pattern_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

using namespace patterns;

namespace {

// The signed turn of a beam while it spins, update by update until it closes.
int SpinTurn(CSakuBeam& beam) {
    int turn = 0;
    for (int i = 0; i < 400 && beam.nState != 2; ++i) {
        const bool spinning = beam.nState == 1;
        const int before = beam.nAngle;
        beam.Update();
        if (spinning) turn += beam.nAngle - before;
    }
    return turn;
}

} // namespace

TEST(SakuForm4Patterns, FansSpreadAroundThePlayerAndAccelerateThroughAboutASpacing) {
    struct Case {
        int id;
        int sign;                 // of spin and acceleration
        int minFrames, maxFrames; // the spin duration
    };
    const Case cases[] = {{210, -1, 25, 35}, {211, 1, 30, 40}};
    const float players[][2] = {{320.0f, 400.0f}, {150.0f, 60.0f}, {500.0f, 250.0f}};
    RunInGame("boss-saku", [&] {
        auto* form = Add(new CBossSakuForm4(320.0f, 240.0f), GROUP_ENEMY);
        std::set<int> counts;
        for (const Case& c : cases) {
            for (int round = 0; round < 30; ++round) {
                SCOPED_TRACE(testing::Message() << "id " << c.id << " round " << round);
                const float* p = players[round % 3];
                Player().fX = p[0];
                Player().fY = p[1];
                TakeSounds();
                form->Command(c.id, 0, 0);
                EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{29, true}}));
                std::vector<CSakuBeam*> fan = ObjectsOf<CSakuBeam>(GROUP_ENEMY);
                const int n = static_cast<int>(fan.size());
                ASSERT_GE(n, 3);
                ASSERT_LE(n, 5);
                counts.insert(n);
                const int f = 65536 / n;
                const int theta =
                    Atan2Angle(static_cast<int>(p[0] - form->fX), static_cast<int>(p[1] - form->fY)) & 0xffff;
                const int h = fan[0]->nDuration;
                EXPECT_GE(h, c.minFrames);
                EXPECT_LE(h, c.maxFrames);
                const int e = fan[0]->nSpin * c.sign, a = fan[0]->nSpinAccel * c.sign;
                EXPECT_GT(e, 0);
                EXPECT_GT(a, 0);
                // e is half the mean rate s0 = S / h, and a takes the other
                // half of s0 over half the frames: S is one spacing less 2730
                // plus up to 8191.
                bool consistent = false;
                for (int s0 : {2 * e, 2 * e + 1})
                    if (s0 / 2 == e && (s0 - e) / (h / 2) == a && (s0 + 1) * h > f - 2730 &&
                        s0 * h <= f + 5461)
                        consistent = true;
                EXPECT_TRUE(consistent) << "n " << n << " h " << h << " e " << e << " a " << a;
                for (int k = 0; k < n; ++k) {
                    EXPECT_EQ(fan[k]->nAngle & 0xffff, (theta + f / 2 + k * f) % 65536) << k;
                    EXPECT_EQ(fan[k]->nSpin, fan[0]->nSpin);
                    EXPECT_EQ(fan[k]->nSpinAccel, fan[0]->nSpinAccel);
                    EXPECT_EQ(fan[k]->nDuration, h);
                }
                // Over its h + 1 spinning frames each beam turns through
                // (h + 1) e + a (h + 1)(h + 2) / 2, in the fan's sense:
                // roughly one spacing.
                const int turn = SpinTurn(*fan[0]) * c.sign;
                EXPECT_EQ(turn, (h + 1) * e + a * (h + 1) * (h + 2) / 2);
                EXPECT_GT(turn, (f - 2730) * 9 / 10);
                EXPECT_LT(turn, (f + 5461) * 13 / 10);
                for (CSakuBeam* b : fan)
                    b->Kill();
                g_pApp->objManager.Sweep();
            }
        }
        EXPECT_EQ(counts, (std::set<int>{3, 4, 5}));
    });
}
