// Ayame's last form, bullet by bullet: the patterns of the orbs in their
// modes 2 to 5 (fans, sweeps, the even and odd orbs taking turns) and the
// fans she fires herself while the orbs are in their last pattern.
#include "game/bosses/ayame/ayame.h"
#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "tests/game/bosses/pattern_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace patterns;

namespace {

// An orb of the ring in a pattern, out of its silent frames, with the timer
// and frame count given; it circles at radius 180.
CBossAyameForm8Orb* PatternOrb(int index, int mode, int timer, int frames = 0) {
    auto* orb = Add(new CBossAyameForm8Orb(index), GROUP_ENEMY);
    orb->nMode = mode;
    orb->fRadius = 180.0f;
    orb->nCooldown = 0;
    orb->nModeTimer = timer;
    orb->nFrames = frames;
    return orb;
}

int AimFrom(const CGameObj& o) {
    return Atan2Angle(static_cast<int>(Player().fX - o.fX), static_cast<int>(Player().fY - o.fY));
}

} // namespace

// Mode 3: one orb every 10 frames, in the order 0, 3, 6, 9, 2, 5, 8, 1, 4, 7,
// fires a seven-bullet fan at the player (3.0 in the middle, 0.1 slower and
// 200 wider per pair); every orb sweeps a fast bullet back along the ring
// every frame.
TEST(AyameForm8Patterns, Mode3FanOrderAndTheSweep) {
    struct Case {
        int index, timer;
        bool fan;
    };
    const Case cases[] = {
        {0, 9, true},   {3, 19, true}, {6, 29, true},  {9, 39, true},  {2, 49, true},
        {1, 79, true},  {7, 99, true}, {0, 109, true}, {0, 19, false}, {3, 18, false},
        {3, 20, false}, {1, 9, false}, {5, 89, false},
    };
    RunInGame("boss-ayame", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "orb " << c.index << " timer " << c.timer);
            for (float py : {400.0f, 60.0f}) {
                Player().fX = 200.0f;
                Player().fY = py;
                CBossAyameForm8Orb* orb = PatternOrb(c.index, 3, c.timer);
                orb->Update();
                const float x = orb->fX, y = orb->fY;
                const int h = orb->nAngle;
                std::vector<Shot> want;
                if (c.fan) {
                    const int a = AimFrom(*orb);
                    want.push_back(MakeShot(260, a, 3.0f, x, y));
                    for (int i = 1; i <= 3; ++i) {
                        const float speed = 3.0f - 0.1f * static_cast<float>(i);
                        want.push_back(MakeShot(260 + i, a - 200 * i, speed, x, y));
                        want.push_back(MakeShot(260 + i, a + 200 * i, speed, x, y));
                    }
                }
                const int sweep =
                    static_cast<int>(SinAngle(c.timer * 200) * 6000.0f + static_cast<float>(h + 29768));
                want.push_back(MakeShot(253, sweep, 7.0f, x, y));
                ExpectShots(TakeShots(), want);
                EXPECT_EQ(orb->nModeTimer, c.timer + 1);
                orb->Kill();
            }
        }
    });
}

// Mode 4: every 6 frames the orbs of one parity fire a pair sideways and one
// back, the others a single bullet back; the parities swap every 300 frames
// of the mode. Each firing orb pushes the field edges out by one.
TEST(AyameForm8Patterns, Mode4EvenAndOddOrbsAlternateEvery300Frames) {
    struct Case {
        int index, timer, frames;
        enum { kNone, kSingle, kEvenTrio, kOddTrio } what;
    };
    const Case cases[] = {
        {0, 0, 1, Case::kEvenTrio},   {1, 0, 1, Case::kSingle},     {0, 299, 7, Case::kEvenTrio},
        {0, 300, 7, Case::kSingle},   {1, 300, 13, Case::kOddTrio}, {3, 599, 1, Case::kOddTrio},
        {4, 600, 1, Case::kEvenTrio}, {5, 600, 1, Case::kSingle},   {0, 0, 2, Case::kNone},
        {1, 300, 0, Case::kNone},
    };
    RunInGame("boss-ayame", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "orb " << c.index << " timer " << c.timer << " frame " << c.frames);
            g_pApp->nFieldLeft = 120;
            g_pApp->nFieldRight = 520;
            CBossAyameForm8Orb* orb = PatternOrb(c.index, 4, c.timer, c.frames);
            orb->Update();
            const float x = orb->fX, y = orb->fY;
            const int h = orb->nAngle;
            // On the ring of radius 180 about (320, 240), a tenth of a turn per
            // index apart and 180 along after one update, facing along it.
            const int around = c.index * 65535 / 10 + 180;
            EXPECT_NEAR(x, 320.0f + 180.0f * CosAngle(around), 1e-3f);
            EXPECT_NEAR(y, 240.0f + 180.0f * SinAngle(around), 1e-3f);
            EXPECT_EQ(h, (around + 16384) & 0xffff);
            std::vector<Shot> want;
            switch (c.what) {
            case Case::kNone:
                break;
            case Case::kSingle:
                want = {MakeShot(264, h - 28672, 2.0f, x, y)};
                break;
            case Case::kEvenTrio:
                want = {MakeShot(263, h + 16384, 2.0f, x, y), MakeShot(261, h + 8192, 2.0f, x, y),
                        MakeShot(265, h - 28672, 2.0f, x, y)};
                break;
            case Case::kOddTrio:
                want = {MakeShot(261, h + 16384, 2.0f, x, y), MakeShot(263, h + 8192, 2.0f, x, y),
                        MakeShot(265, h - 28672, 2.0f, x, y)};
                break;
            }
            ExpectShots(TakeShots(), want);
            EXPECT_EQ(orb->nModeTimer, c.timer + 1);
            EXPECT_EQ(g_pApp->nFieldLeft, 119);
            EXPECT_EQ(g_pApp->nFieldRight, 521);
            orb->Kill();
        }
        // The edges stop at the screen's.
        g_pApp->nFieldLeft = 0;
        g_pApp->nFieldRight = 640;
        PatternOrb(2, 4, 0, 3)->Update();
        EXPECT_EQ(g_pApp->nFieldLeft, 0);
        EXPECT_EQ(g_pApp->nFieldRight, 640);
        TakeShots();
    });
}

// Mode 5: on odd frames of the mode two back-to-back pairs sweep to and fro
// about the orb's heading: one pair at 8.0 with the full spread on a sine of
// timer x 100, one at 12.0 with two thirds of it on a sine of timer x 130.
// The spread widens by 10 a frame up to 15784.
TEST(AyameForm8Patterns, Mode5SweepsWidenToTheirSpread) {
    struct Case {
        int timer, spreadBefore, spreadAfter;
    };
    const Case cases[] = {{1, 0, 10},          {2, 10, 20},         {101, 7000, 7010},
                          {163, 15780, 15784}, {327, 15784, 15784}, {500, 15784, 15784}};
    RunInGame("boss-ayame", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "timer " << c.timer);
            CBossAyameForm8Orb* orb = PatternOrb(7, 5, c.timer);
            orb->nSpread = c.spreadBefore;
            orb->Update();
            EXPECT_EQ(orb->nSpread, c.spreadAfter);
            const float x = orb->fX, y = orb->fY, h = static_cast<float>(orb->nAngle);
            const float spread = static_cast<float>(c.spreadAfter);
            std::vector<Shot> want;
            if (c.timer % 2 == 1) {
                const int a = static_cast<int>(SinAngle(c.timer * 100) * spread + h);
                const int b = static_cast<int>(SinAngle(c.timer * 130) * spread * (2.0f / 3.0f) + h);
                want = {MakeShot(263, a, 8.0f, x, y), MakeShot(261, a + 32768, 8.0f, x, y),
                        MakeShot(262, b, 12.0f, x, y), MakeShot(264, b + 32768, 12.0f, x, y)};
            }
            ExpectShots(TakeShots(), want);
            EXPECT_EQ(orb->nModeTimer, c.timer + 1);
            orb->Kill();
        }
    });
}

// Mode 2: now and then (one frame in 20) a burst of four slow bullets, the
// first within a half turn ahead of the orb's heading, the rest spread over
// the seven eighths from 20480 past it; the mode's timer stands still.
// After a pattern change an orb is silent for 180 frames.
TEST(AyameForm8Patterns, Mode2RandomBurstsAndTheSilenceAfterAChange) {
    RunInGame("boss-ayame", [] {
        CBossAyameForm8Orb* orb = PatternOrb(4, 2, 0);
        int bursts = 0;
        for (int f = 0; f < 2000; ++f) {
            orb->Update();
            const std::vector<Shot> shots = TakeShots(false);
            if (shots.empty()) continue;
            ++bursts;
            ASSERT_EQ(shots.size(), 4u);
            for (std::size_t i = 0; i < shots.size(); ++i) {
                EXPECT_EQ(shots[i].seq, 263);
                EXPECT_EQ(shots[i].speed, 1000);
                const int d = (shots[i].heading - orb->nAngle) & 0xffff;
                if (i == 0)
                    EXPECT_LT(d, 32768);
                else
                    EXPECT_LT((d - 20480) & 0xffff, 57344) << d;
            }
        }
        EXPECT_EQ(orb->nModeTimer, 0);
        EXPECT_GT(bursts, 60);
        EXPECT_LT(bursts, 140);

        for (int mode : {3, 4, 5}) {
            SCOPED_TRACE(mode);
            orb->SetMode(mode);
            int silent = 0;
            while (silent < 400) {
                orb->Update();
                if (!TakeShots().empty()) break;
                ++silent;
            }
            // Mode 4 fires only on every sixth frame of the orb, mode 5 on
            // the odd frames of its timer.
            if (mode == 3) {
                EXPECT_EQ(silent, 180);
            }
            if (mode == 4) {
                EXPECT_GE(silent, 180);
                EXPECT_LT(silent, 186);
            }
            if (mode == 5) {
                EXPECT_EQ(silent, 181);
            }
        }
    });
}

// While the orbs are in their last pattern ayame fires, every 16th frame of a
// burst, three seven-bullet fans at speed 3.0 at the player and 2500 to
// either side of him, each fan 256 in the middle and pairs of 255, 254 and
// 253 150 apart and 0.1 slower each; with the sound of her shot.
TEST(AyameForm8Patterns, WatcherFansAimAtThePlayer) {
    struct Case {
        float bossX, bossY, playerX, playerY;
    };
    const Case cases[] = {
        {200.0f, 150.0f, 320.0f, 400.0f}, {420.0f, 300.0f, 150.0f, 60.0f}, {320.0f, 100.0f, 320.0f, 460.0f}};
    RunInGame("boss-ayame", [&] {
        auto* boss = Add(new CBossAyame(), GROUP_ENEMY);
        auto* form = Add(new CBossAyameForm8(), GROUP_EFFECT);
        boss->hForm8 = g_pApp->objManager.FindHandle(form);
        form->nMode = 5;
        TakeSounds();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "player (" << c.playerX << ", " << c.playerY << ")");
            boss->fX = c.bossX;
            boss->fY = c.bossY;
            Player().fX = c.playerX;
            Player().fY = c.playerY;
            // Frames 14 and 16 of a burst fire nothing, frame 15 the fans.
            for (int timer : {14, 15, 16}) {
                boss->bBurst = true;
                boss->nBurstTimer = timer;
                boss->Command(104, 0, 0);
                EXPECT_EQ(boss->nBurstTimer, timer + 1);
                std::vector<Shot> want;
                if (timer == 15) {
                    const int aim = AimFrom(*boss);
                    for (int centre : {aim, aim + 2500, aim - 2500}) {
                        want.push_back(MakeShot(256, centre, 3.0f, c.bossX, c.bossY));
                        for (int i = 1; i <= 3; ++i) {
                            const float speed = 3.0f - 0.1f * static_cast<float>(i);
                            want.push_back(MakeShot(256 - i, centre - 150 * i, speed, c.bossX, c.bossY));
                            want.push_back(MakeShot(256 - i, centre + 150 * i, speed, c.bossX, c.bossY));
                        }
                    }
                    EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{15, true}}));
                } else {
                    EXPECT_TRUE(TakeSounds().empty());
                }
                ExpectShots(TakeShots(), want);
            }
        }
        boss->hForm8.Release();
    });
}

// The ring widens in the later patterns: to 195 in mode 4, where the orbs
// start to wobble (0.5 a frame, up to 16) only after 600 frames of the mode,
// and to 210 in mode 5 with a wobble of up to 35 from its start; an even
// orb's wobble follows the cosine of its frame count x 440.
TEST(AyameForm8Patterns, RingRadiusAndWobbleGrowByMode) {
    struct Case {
        int mode, timer;
        float radius, wobble;           // before
        float radiusAfter, wobbleAfter; // after one update
    };
    const Case cases[] = {
        {4, 0, 180.0f, 0.0f, 180.1f, 0.0f},       {4, 600, 190.0f, 0.0f, 190.1f, 0.0f},
        {4, 601, 190.0f, 0.0f, 190.1f, 0.5f},     {4, 700, 195.0f, 15.5f, 195.0f, 16.0f},
        {4, 700, 195.05f, 16.0f, 195.05f, 16.0f}, {5, 0, 195.0f, 0.0f, 195.1f, 0.5f},
        {5, 0, 210.0f, 34.5f, 210.0f, 35.0f},     {5, 0, 210.0f, 35.0f, 210.0f, 35.0f},
    };
    RunInGame("boss-ayame", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << " timer " << c.timer << " radius " << c.radius);
            CBossAyameForm8Orb* orb = PatternOrb(0, c.mode, c.timer, 10);
            orb->nCooldown = 1000; // no bullets
            orb->fRadius = c.radius;
            orb->fWobble = c.wobble;
            orb->Update();
            EXPECT_NEAR(orb->fRadius, c.radiusAfter, 1e-3f);
            EXPECT_FLOAT_EQ(orb->fWobble, c.wobbleAfter);
            const int r = static_cast<int>(CosAngle(10 * 440) * c.wobbleAfter + orb->fRadius);
            const float dx = orb->fX - 320.0f, dy = orb->fY - 240.0f;
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), static_cast<float>(r), 1e-2f);
            orb->Kill();
        }
        TakeShots();
    });
}
