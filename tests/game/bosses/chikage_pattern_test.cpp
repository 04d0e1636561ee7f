// chikage's patterns checked by what the player sees: the cross's salvos
// (speed, start point and course for each phase), how long the steering
// lasers keep aiming, which way the spiral trail bullets drift, and the
// sound effects of her forms.
#include "game/bosses/chikage/chikage.h"

#include "engine/core/angle.h"
#include "tests/game/bosses/pattern_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace patterns;

namespace {

// Puts the form through one update with its phase and timer set.
template <class Form> void StepAt(Form& form, int phase, int timer) {
    form.nPhase = phase;
    form.nTimer = timer;
    form.Update();
}

} // namespace

// Each salvo fires one bullet from every arm, 24 px further out per step k
// of the volley, leaving the arm at right angles in the sense of the spin:
// at 3.0 in phases 2 and 4, at 4.0 in phases 5 and 6, where the steps
// below 5 add a bullet between the rings. The first step of a volley plays
// the cross's sound.
TEST(ChikageForm1Patterns, SalvoSpeedStartAndCourseByPhase) {
    struct Case {
        int phase, timer; // timer before the update
        int k;            // 0: no salvo
        int speed;        // thousandths
        int bullets;
    };
    const Case cases[] = {
        {2, 7, 1, 3000, 4},  {2, 11, 3, 3000, 4}, {2, 15, 5, 3000, 4}, {2, 8, 0, 0, 0},  {4, 9, 2, 3000, 4},
        {4, 13, 4, 3000, 4}, {5, 5, 1, 4000, 4},  {5, 9, 5, 4000, 4},  {5, 10, 0, 0, 0}, {6, 6, 2, 4000, 8},
        {6, 8, 4, 4000, 8},  {6, 9, 5, 4000, 4},  {6, -1, 0, 0, 0},
    };
    RunInGame("boss-chikage", [&] {
        auto* cross = Add(new CBossChikageForm1(320.0f, 120.0f), GROUP_ENEMY);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "phase " << c.phase << " timer " << c.timer);
            cross->fX = 320.0f;
            cross->fY = 120.0f;
            TakeSounds();
            StepAt(*cross, c.phase, c.timer);
            const std::vector<Shot> shots = TakeShots(false);
            ASSERT_EQ(static_cast<int>(shots.size()), c.bullets);
            const std::map<int, bool> sounds = TakeSounds();
            EXPECT_EQ(sounds.count(2) == 1, c.k == 1);
            if (c.k == 1) {
                EXPECT_TRUE(sounds.at(2));
            }
            int onRings = 0;
            for (const Shot& s : shots) {
                EXPECT_EQ(s.seq, 272);
                EXPECT_EQ(s.speed, c.speed);
                const float dx = static_cast<float>(s.x) - cross->fX,
                            dy = static_cast<float>(s.y) - cross->fY;
                const float r = std::sqrt(dx * dx + dy * dy);
                if (std::abs(r - 24.0f * static_cast<float>(c.k)) < 1.5f)
                    ++onRings;
                else
                    EXPECT_NEAR(r, 24.0f * static_cast<float>(c.k) + 12.0f, 1.5f);
                // At right angles to the arm, toward the next arm.
                const int out = Atan2Angle(static_cast<int>(std::lround(dx * 100.0f)),
                                           static_cast<int>(std::lround(dy * 100.0f)));
                const int d = (s.heading - out - 16384) & 0xffff;
                EXPECT_TRUE(d < 400 || d > 65536 - 400) << "heading " << s.heading << " arm " << out;
            }
            EXPECT_EQ(onRings, c.k ? 4 : 0);
        }
    });
}

// A single steering laser of the last phase aims at the player for its first
// 40 updates, the burst's lasers for 120; afterwards they keep the last aim.
TEST(ChikageForm3Patterns, SteeringLasersAimForTheirAimFrames) {
    RunInGame("boss-chikage", [] {
        auto* form = Add(new CBossChikageForm3(320.0f, 80.0f), GROUP_ENEMY);
        // Updates of the form with its timer set until its lasers appear.
        const auto fire = [&](int timer) {
            TakeSounds();
            StepAt(*form, 2, timer);
            return ObjectsOf<CChikageSteerLaser>(GROUP_ENEMY_BULLET);
        };
        struct Case {
            int timer;
            std::size_t lasers;
            int aimFrames;
        };
        const Case cases[] = {{120, 1, 40}, {450, 1, 40}, {530, 7, 120}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.timer);
            Player().fX = 320.0f;
            Player().fY = 400.0f;
            std::vector<CChikageSteerLaser*> lasers = fire(c.timer - 1);
            if (lasers.empty()) lasers = fire(c.timer);
            ASSERT_EQ(lasers.size(), c.lasers);
            EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{20, true}}));
            for (CChikageSteerLaser* l : lasers) {
                int lastAim = -1;
                for (int u = 1; u <= c.aimFrames + 5; ++u) {
                    // The player walks a small circle so that every aim differs.
                    Player().fX = 320.0f + 120.0f * CosAngle(u * 2000);
                    Player().fY = 380.0f + 60.0f * SinAngle(u * 2000);
                    const int want = Atan2Angle(static_cast<int>(Player().fX - l->fX),
                                                static_cast<int>(Player().fY - l->fY));
                    l->Update();
                    if (u <= c.aimFrames) {
                        EXPECT_EQ(l->nAimAngle & 0xffff, want & 0xffff) << "update " << u;
                        lastAim = l->nAimAngle;
                    } else {
                        EXPECT_EQ(l->nAimAngle, lastAim) << "update " << u;
                    }
                }
            }
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET))
                h->Kill();
            g_pApp->objManager.Sweep();
        }
    });
}

// A pen drawing a spiral of drift bullets drops each one pointing back along
// its way: once its rest is over the bullet moves against the pen's travel,
// in either sense of turning and at any point of the spiral.
TEST(ChikageForm4Patterns, DriftBulletsGoBackAlongThePensWay) {
    struct Case {
        int turn, angle;
    };
    const Case cases[] = {{1, 0}, {1, 16384}, {1, 40000}, {-1, 0}, {-1, 30000}, {-1, 60000}};
    RunInGame("boss-chikage", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "turn " << c.turn << " angle " << c.angle);
            auto* pen = Add(new CChikageSpiralPen(1, 312, 320.0f, 240.0f, 150, 200, c.angle, c.turn, 13.0f),
                            GROUP_ENEMY_BULLET);
            pen->Update();
            const float x0 = pen->fX, y0 = pen->fY;
            pen->Update();
            const float tx = pen->fX - x0, ty = pen->fY - y0; // the pen's way
            pen->Kill();
            std::vector<CChikageDriftBullet*> drops = ObjectsOf<CChikageDriftBullet>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(drops.size(), 2u);
            CChikageDriftBullet& b = *drops[0];
            EXPECT_NEAR(b.fX, x0, 1e-3f);
            EXPECT_NEAR(b.fY, y0, 1e-3f);
            for (int i = 0; i < 240; ++i)
                b.Update();
            EXPECT_NEAR(b.fX, x0, 1e-3f);
            EXPECT_NEAR(b.fY, y0, 1e-3f);
            for (int i = 0; i < 10; ++i)
                b.Update();
            const float mx = b.fX - x0, my = b.fY - y0;
            const float cosine = (mx * tx + my * ty) / (std::hypot(mx, my) * std::hypot(tx, ty));
            EXPECT_LT(cosine, -0.9f); // against the pen, within about 25 degrees
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET))
                h->Kill();
            g_pApp->objManager.Sweep();
        }
    });
}

// The sound effects of forms 2 to 4: a phase change plays the level-up
// sound, the killing hit the explosion (with the extra life); every seed throw the throw sound,
// the seed's burst one of two sounds by its kind, and command 14 a third.
TEST(ChikagePatterns, SoundsOfPhaseChangesDeathsThrowsAndBursts) {
    RunInGame("boss-chikage", [] {
        struct FormCase {
            const char* name;
            std::function<CGameObj*()> make;
            int phaseDamage; // crosses the first threshold only
        };
        const FormCase forms[] = {
            {"form 2", [] { return new CBossChikageForm2(320.0f, 100.0f); }, 1001},
            {"form 3", [] { return new CBossChikageForm3(320.0f, 100.0f); }, 601},
            {"form 4", [] { return new CBossChikageForm4(320.0f, 100.0f); }, 551},
        };
        for (const FormCase& f : forms) {
            SCOPED_TRACE(f.name);
            CGameObj* form = Add(f.make(), GROUP_ENEMY);
            TakeSounds();
            HitWith(*form, f.phaseDamage);
            EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{3, true}}));
            // The killing hit: the explosion and the extra life's sound.
            HitWith(*form, 10000);
            EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{7, true}, {35, true}}));
            form->Kill();
            g_pApp->objManager.Sweep();
        }

        auto* form = Add(new CBossChikageForm4(320.0f, 100.0f), GROUP_ENEMY);
        TakeSounds();
        EXPECT_TRUE(form->Command(14, 0, 0));
        EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{28, true}}));
        const int throws[] = {100, 101, 200, 201, 300, 301, 400, 401};
        for (int id : throws) {
            SCOPED_TRACE(id);
            form->Command(id, 0, 0);
            EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{16, true}}));
            std::vector<CChikageSeedBullet*> seeds = ObjectsOf<CChikageSeedBullet>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(seeds.size(), 1u);
            CChikageSeedBullet* seed = seeds[0];
            const int kind = seed->nKind;
            EXPECT_EQ(kind, (id / 100 - 1) * 2 + id % 2);
            int updates = 0;
            while (seed->bValid && updates < 100) {
                seed->Update();
                ++updates;
            }
            EXPECT_FALSE(seed->bValid);
            const std::map<int, bool> burst = TakeSounds();
            EXPECT_EQ(burst, (std::map<int, bool>{{kind % 2 ? 26 : 27, true}})) << "kind " << kind;
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET))
                h->Kill();
            g_pApp->objManager.Sweep();
        }
    });
}

// The second form's emitters play their shot sound once a period (ripple
// and wave emitters) or when they hand over to their successor (fork
// emitters), and at no other update.
TEST(ChikagePatterns, EmittersPlayTheirSoundOncePerPeriodOrAtTheFork) {
    struct Case {
        const char* name;
        std::function<CGameObj*()> make;
        std::vector<int> soundAt; // updates, counted from 1, within the first 120
    };
    const Case cases[] = {
        {"ripple",
         [] { return new CChikageRippleEmitter(320.0f, 160.0f, 0, 400, 50, 1.8f, 0.4f, 304); },
         {50, 100}},
        {"wave",
         [] { return new CChikageWaveEmitter(320.0f, 160.0f, 0, 200, 50, 1.6f, 0.6f, 295); },
         {50, 100}},
        {"fork", [] { return new CChikageForkEmitter(320.0f, 160.0f, 0, 200, 1.5f, 75, 60, 295); }, {60}},
    };
    RunInGame("boss-chikage", [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CGameObj* emitter = Add(c.make(), GROUP_ENEMY);
            TakeSounds();
            std::vector<int> heard;
            for (int u = 1; u <= 120 && emitter->bValid; ++u) {
                emitter->Update();
                const std::map<int, bool> s = TakeSounds();
                if (s.empty()) continue;
                EXPECT_EQ(s, (std::map<int, bool>{{21, true}})) << "update " << u;
                heard.push_back(u);
            }
            EXPECT_EQ(heard, c.soundAt);
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY))
                h->Kill();
            TakeShots();
        }
    });
}
