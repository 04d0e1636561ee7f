// sayuki in the running game on the data set's sheets: the first form's four
// bullet classes (turning, bouncing, falling and aimed).
#include "game/bosses/sayuki/sayuki.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"
#include "game/play/player.h"
#include "tests/game/bosses/pattern_fixture.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Sheet {
    int table;
    const char* name;
};
const Sheet kSheets[] = {{0, "system"}, {1, "system2"}, {2, "system3"}, {8, "boss-sayuki"}};

// Loads the sheets, puts a player at (320, 400) into a field of
// (120, 0, 520, 480) and runs the test body once inside the game.
void RunInGame(const std::function<void()>& body) {
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets.clear();
    for (const Sheet& s : kSheets)
        sheets.push_back({s.table, s.name});
    EXPECT_TRUE(harness::RunOnce([&] {
        patterns::StandInField();
        body();
    }));
}

CGameObj& Player() {
    return *GetPlayerObj();
}

int CountIn(int group) {
    int n = 0;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (h.Get() && h.Get()->bValid) ++n;
    return n;
}

template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

float Speed(float vx, float vy) {
    return std::sqrt(vx * vx + vy * vy);
}

// Updates until the object dies; the update it died on, or 0 when it still
// lives after `limit` updates.
int UpdatesToDeath(CGameObj& o, int limit) {
    for (int i = 1; i <= limit; ++i) {
        o.Update();
        if (!o.bValid) return i;
    }
    return 0;
}

} // namespace

// Eight turn bullets fired 6 frames apart all turn on the same frame: the
// eighth 26 frames after it was made. They brake by 0.9 a frame before and
// fly at 7 toward the player after, turning the sprite the short way.
TEST(SayukiBullets, TurnBulletsOfAVolleyTurnTogether) {
    RunInGame([] {
        CSayukiTurnBullet first(320.0f, 80.0f, 16384, -800, 0);
        EXPECT_EQ(first.nTurnFrame, 68);
        EXPECT_NEAR(first.fVY, 10.0f, 1e-3f);
        for (int i = 0; i < 42; ++i)
            first.Update();
        CSayukiTurnBullet last(320.0f, 80.0f, 16384, -800, 7);
        EXPECT_EQ(last.nTurnFrame, 26);
        for (int i = 0; i < 25; ++i) {
            const float vy = last.fVY;
            first.Update();
            last.Update();
            EXPECT_NEAR(last.fVY, vy * 0.9f, 1e-4f);
        }
        // Both turn on this update.
        first.Update();
        last.Update();
        for (CSayukiTurnBullet* b : {&first, &last}) {
            EXPECT_EQ(b->nAge, b->nTurnFrame);
            EXPECT_NEAR(Speed(b->fVX, b->fVY), 7.0f, 1e-3f);
            const int h = SayukiAimAtPlayer(b->fX, b->fY);
            EXPECT_NEAR(b->fVX, CosAngle(h) * 7.0f, 1e-4f);
            EXPECT_NEAR(std::abs(b->nTargetAngle - b->nAngle), 0, 32768);
        }
    });
}

// The sprite turns the short way round, by a sixth of the gap a frame.
TEST(SayukiBullets, TurnBulletTurnsTheShortWay) {
    RunInGame([] {
        Player().fX = 320.0f + 100.0f; // slightly below-right: about angle 0..16384
        CSayukiTurnBullet b(320.0f, 300.0f, 16384, 0, 7);
        for (int i = 0; i < 25; ++i)
            b.Update();
        b.nAngle = 65000;
        b.Update(); // the turn
        ASSERT_EQ(b.nAge, 26);
        EXPECT_GT(b.nTargetAngle, 65536);
        const int gap = b.nTargetAngle - b.nAngle;
        b.Update();
        EXPECT_NEAR(b.nAngle, 65000 + gap / 6, 1);
    });
}

TEST(SayukiBullets, TurnBulletLeavesBeyondItsMargins) {
    struct Case {
        float x, y;
        bool lives;
    };
    const Case cases[] = {{120.0f - 128.0f, 200.0f, true}, {120.0f - 129.0f, 200.0f, false},
                          {520.0f + 127.0f, 200.0f, true}, {520.0f + 128.0f, 200.0f, false},
                          {320.0f, -128.0f, true},         {320.0f, -129.0f, false},
                          {320.0f, 480.0f + 59.0f, true},  {320.0f, 480.0f + 60.0f, false}};
    RunInGame([&] {
        for (const Case& c : cases) {
            CSayukiTurnBullet b(0.0f, 0.0f, 0, 0, 0);
            b.fVX = b.fVY = 0.0f;
            b.fX = c.x;
            b.fY = c.y;
            b.Update();
            EXPECT_EQ(b.bValid, c.lives) << c.x << "," << c.y;
        }
    });
}

// A bounce bullet beyond a wall is put on it at once and sent back; one that
// already moves away from the wall keeps its course.
TEST(SayukiBullets, BounceBulletWalls) {
    struct Case {
        float x, vx;
        float wantX, wantVX;
    };
    const Case cases[] = {
        {100.0f, -2.0f, 152.0f, 2.0f},  // left of the left wall, moving left
        {100.0f, 2.0f, 152.0f, 2.0f},   // left of it, moving away
        {500.0f, 3.0f, 488.0f, -3.0f},  // beyond the right wall
        {500.0f, -3.0f, 488.0f, -3.0f}, // beyond it, moving away
        {300.0f, 1.0f, 301.0f, 1.0f},   // between the walls
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            CSayukiBounceBullet b(c.x, 200.0f, 0, 1000);
            b.fVX = c.vx;
            b.fVY = 0.0f;
            b.Update();
            EXPECT_FLOAT_EQ(b.fX, c.wantX) << c.x << " " << c.vx;
            EXPECT_FLOAT_EQ(b.fVX, c.wantVX) << c.x << " " << c.vx;
        }
        // Top and bottom: gone 32 px outside the field.
        CSayukiBounceBullet down(320.0f, 480.0f + 31.0f, 16384, 0);
        EXPECT_EQ(UpdatesToDeath(down, 10), 1);
        CSayukiBounceBullet up(320.0f, -31.0f, 49152, 0);
        EXPECT_EQ(UpdatesToDeath(up, 10), 1);
    });
}

// A fall bullet brakes inside the walls, is tossed up on its turn frame at
// 3 to 5 px a frame, bounces twice on the floor and then falls through.
TEST(SayukiBullets, FallBulletTossAndTwoBounces) {
    RunInGame([] {
        CSayukiFallBullet b(140.0f, 100.0f, 32768, 10.0f, -1400, 50);
        for (int i = 0; i < 49; ++i) {
            b.Update();
            EXPECT_GE(b.fX, 152.0f);
            EXPECT_LE(b.fX, 488.0f);
        }
        b.Update(); // the turn
        EXPECT_EQ(b.nAge, 50);
        const float speed = Speed(b.fVX, b.fVY);
        EXPECT_TRUE(std::abs(speed - 3.0f) < 1e-3f || std::abs(speed - 4.0f) < 1e-3f ||
                    std::abs(speed - 5.0f) < 1e-3f)
            << speed;
        EXPECT_LT(b.fVY, 0.0f);
        EXPECT_GE(b.nSpin, -2000);
        EXPECT_LT(b.nSpin, 2000);
        int bounces = 0;
        int lastBounces = 0;
        for (int i = 0; i < 5000 && b.bValid; ++i) {
            b.Update();
            if (b.nBounces != lastBounces) {
                ++bounces;
                lastBounces = b.nBounces;
                EXPECT_FLOAT_EQ(b.fY, 480.0f - 16.0f);
                EXPECT_LT(b.fVY, 0.0f);
            }
        }
        EXPECT_FALSE(b.bValid);
        EXPECT_EQ(bounces, 2);
        EXPECT_GE(b.fY, 480.0f + 32.0f);
    });
}

TEST(SayukiBullets, AimedBulletFliesAtFiveAndLeavesByItsSize) {
    RunInGame([] {
        CSayukiAimedBullet b(320.0f, 100.0f, 16384);
        EXPECT_EQ(b.nAngle, 16384);
        EXPECT_NEAR(b.fVY, 5.0f, 1e-4f);
        EXPECT_GT(b.nElemWidth, 0);
        EXPECT_GT(b.nElemHeight, 0);
        b.Update();
        EXPECT_NEAR(b.fY, 105.0f, 1e-4f);
        EXPECT_EQ(b.nSpawn, 10);
        b.fY = 480.0f + static_cast<float>(b.nElemHeight) - 5.0f;
        b.Update();
        EXPECT_FALSE(b.bValid);
    });
}

// Erasing the enemy-bullet group breaks each bullet up: three sparks for the
// turn, bounce and fall bullets, one for the aimed bullet.
TEST(SayukiBullets, ErasingBreaksBulletsUp) {
    RunInGame([] {
        App& app = *g_pApp;
        struct Case {
            CGameObj* bullet;
            int sparks;
        };
        const Case cases[] = {{new CSayukiTurnBullet(300, 100, 0, 800, 0), 3},
                              {new CSayukiBounceBullet(300, 100, 0, 1000), 3},
                              {new CSayukiFallBullet(300, 100, 0, 10.0f, 1400, 50), 3},
                              {new CSayukiAimedBullet(300, 100, 0), 1}};
        for (const Case& c : cases) {
            app.objManager.KillGroup(GROUP_EFFECT);
            app.objManager.Sweep();
            app.objManager.AddObject(c.bullet, GROUP_ENEMY_BULLET);
            app.EraseGroup(GROUP_ENEMY_BULLET);
            EXPECT_FALSE(c.bullet->bValid);
            EXPECT_EQ(static_cast<int>(ObjectsOf<CSpinParticle>(GROUP_EFFECT).size()), c.sparks);
            app.objManager.Sweep();
        }
        EXPECT_EQ(CountIn(GROUP_ENEMY_BULLET), 0);
    });
}

// --- The character and the forms ---

namespace {

void Frames(int n) {
    for (int i = 0; i < n; ++i) {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
    }
}

// A player shot carrying `damage`, hitting the form.
void Hit(CBossForm& form, int damage) {
    CPlayerShot shot(form.fX, form.fY, 0.0f);
    shot.nGroup = GROUP_PLAYER_SHOT;
    shot.nDamage = damage;
    form.OnHit(shot);
}

template <class T> T* Add(T* obj, int group) {
    g_pApp->objManager.AddObject(obj, group);
    return obj;
}

int Direction(float vx, float vy) {
    return Atan2Angle(static_cast<int>(std::lround(vx * 1000.0f)),
                      static_cast<int>(std::lround(vy * 1000.0f))) &
           0xFFFF;
}

// The difference of two angles, wrapped into -32768..32767.
int AngleGap(int a, int b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((a - b) & 0xFFFF));
}

} // namespace

// Entrance from above at a random x, easing toward (320, 130) for 120 frames,
// then idle and collidable; a form kind during the entrance is ignored.
TEST(SayukiCharacter, EntranceThenIdle) {
    RunInGame([] {
        auto* s = Add(new CBossSayuki, GROUP_ENEMY);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_EQ(s->nSeq, 62);
        s->SetState(2);
        EXPECT_EQ(s->nMode, 2);
        EXPECT_FLOAT_EQ(s->fY, -32.0f);
        EXPECT_GE(s->fX, 170.0f);
        EXPECT_LT(s->fX, 470.0f);
        s->SetState(3);
        EXPECT_EQ(s->nMode, 2);
        Frames(1);
        EXPECT_TRUE(s->bCollide);
        Frames(119);
        EXPECT_EQ(s->nMode, 2);
        Frames(1);
        EXPECT_EQ(s->nMode, 1);
        EXPECT_NEAR(s->fY, 130.0f, 162.0f * std::pow(0.96f, 120.0f) + 0.01f);
        s->SetState(42); // unknown kinds change nothing
        EXPECT_EQ(s->nMode, 1);
    });
}

// Posed at (420, 260); the fade removes her after 64 frames.
TEST(SayukiCharacter, PoseAndFadeOut) {
    RunInGame([] {
        auto* s = Add(new CBossSayuki, GROUP_ENEMY);
        CHandle<CObj> keep = g_pApp->objManager.FindHandle(s);
        s->SetState(5);
        Frames(3);
        EXPECT_EQ(s->nMode, 5);
        EXPECT_FALSE(s->bCollide);
        EXPECT_FLOAT_EQ(s->fX, 420.0f);
        EXPECT_FLOAT_EQ(s->fY, 260.0f);
        s->SetState(6);
        EXPECT_EQ(s->nAlpha, 255);
        Frames(63);
        EXPECT_TRUE(s->bValid);
        EXPECT_EQ(s->nAlpha, 3);
        Frames(1);
        EXPECT_FALSE(s->bValid);
    });
}

// Kind 3: the title at once, the first form 120 frames later; she rides on
// it and comes back to idle once it is gone. Kind 4 makes the second form.
TEST(SayukiCharacter, FormCycle) {
    struct Case {
        int kind;
        int title;
        bool second;
    };
    for (const Case c : {Case{3, 67, false}, Case{4, 68, true}}) {
        RunInGame([&] {
            auto* s = Add(new CBossSayuki, GROUP_ENEMY);
            Frames(1);
            s->SetState(c.kind);
            Frames(1);
            auto titles = ObjectsOf<CAttackName>(GROUP_EFFECT);
            EXPECT_EQ(titles.size(), 1u);
            Frames(120);
            auto letters = ObjectsOf<CAttackNameLetter>(GROUP_EFFECT);
            ASSERT_FALSE(letters.empty());
            EXPECT_EQ(letters[0]->nSeq, c.title);
            std::vector<CBossForm*> forms = ObjectsOf<CBossForm>(GROUP_ENEMY);
            ASSERT_EQ(forms.size(), 1u);
            CBossForm* form = forms[0];
            EXPECT_EQ(dynamic_cast<CBossSayukiForm2*>(form) != nullptr, c.second);
            EXPECT_EQ(form->nHP, c.second ? 1050 : 1700);
            EXPECT_FALSE(s->bCollide);
            // She takes the form's place of the frame before: she is updated first.
            const float formX = form->fX, formY = form->fY;
            Frames(1);
            EXPECT_FLOAT_EQ(s->fX, formX);
            EXPECT_FLOAT_EQ(s->fY, formY);
            Hit(*form, 5000);
            EXPECT_EQ(form->nPhase, CBossForm::kDyingPhase);
            Frames(101);
            EXPECT_EQ(s->nMode, c.kind);
            Frames(1);
            EXPECT_EQ(s->nMode, 1);
            EXPECT_TRUE(s->bCollide);
            EXPECT_TRUE(ObjectsOf<CBossForm>(GROUP_ENEMY).empty());
        });
    }
}

// The thresholds of both forms are strict; every phase change and the death
// clear group 3.
TEST(SayukiForms, ThresholdsAndClears) {
    struct Step {
        int damage;
        int phase;
    };
    struct Case {
        bool second;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {false, {{600, 0}, {1, 1}, {599, 1}, {1, 2}, {499, 10}}},
        {true, {{350, 0}, {1, 1}, {349, 1}, {1, 2}, {349, 10}}},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            CBossForm* form = c.second
                                  ? static_cast<CBossForm*>(Add(new CBossSayukiForm2(320, 80), GROUP_ENEMY))
                                  : Add(new CBossSayukiForm1(320, 80), GROUP_ENEMY);
            for (const Step& step : c.steps) {
                auto* bullet = Add(new CSayukiAimedBullet(300, 200, 0), GROUP_ENEMY_BULLET);
                const int phase = form->nPhase;
                Hit(*form, step.damage);
                EXPECT_EQ(form->nPhase, step.phase);
                EXPECT_EQ(bullet->bValid, form->nPhase == phase);
            }
            EXPECT_EQ(form->nHP, 0);
            EXPECT_EQ(static_cast<int>(g_pApp->objManager.GetGroup(GROUP_ITEM).size()), 16);
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
    });
}

// Phase 0 of the first form: to the top centre, then eight turn bullets six
// frames apart, the aim stepping a quarter of a half turn back each shot;
// all eight turn on the same frame.
TEST(SayukiForms, FirstFormTurnVolley) {
    RunInGame([] {
        auto* form = Add(new CBossSayukiForm1(200, -32), GROUP_ENEMY);
        struct Made {
            int first;
            CSayukiTurnBullet* second;
            int dir; // flight direction when first seen
        };
        std::vector<Made> made;
        for (int frame = 1; frame <= 160; ++frame) {
            Frames(1);
            if (frame == 50) {
                EXPECT_FLOAT_EQ(form->fX, 320.0f);
                EXPECT_FLOAT_EQ(form->fY, 80.0f);
            }
            for (CSayukiTurnBullet* b : ObjectsOf<CSayukiTurnBullet>(GROUP_ENEMY_BULLET)) {
                bool known = false;
                for (auto& m : made)
                    known = known || m.second == b;
                if (!known) made.push_back({frame, b, Direction(b->fVX, b->fVY)});
            }
        }
        ASSERT_EQ(made.size(), 8u);
        const int aim0 = made[0].dir;
        EXPECT_GE(aim0, 20480 - 64);
        EXPECT_LT(aim0, 20480 + 8192 + 64);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(made[i].first, 111 + 6 * i);
            EXPECT_EQ(made[i].second->nTurnFrame, 68 - 6 * i);
            EXPECT_EQ(made[i].second->nTurnFrame + made[i].first, 179);
            if (i > 0) {
                EXPECT_NEAR(AngleGap(made[i].dir, aim0 - 8192 * i), 0, 16);
            }
        }
    });
}

// The aimed fans: five bullets 4800 apart (id 204) and nine 2400 apart
// (id 214), centred on the player; the bounce volley of phase 1.
TEST(SayukiForms, FirstFormFansAndBounceVolley) {
    struct Case {
        int id;
        int count;
        int step;
    };
    RunInGame([] {
        auto* form = Add(new CBossSayukiForm1(320, 80), GROUP_ENEMY);
        const int a = SayukiAimAtPlayer(form->fX, form->fY);
        for (const Case c : {Case{204, 5, 4800}, Case{214, 9, 2400}}) {
            g_pApp->objManager.KillGroup(GROUP_ENEMY_BULLET);
            g_pApp->objManager.Sweep();
            form->Command(c.id, 0, 0);
            auto bullets = ObjectsOf<CSayukiAimedBullet>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(static_cast<int>(bullets.size()), c.count);
            for (int k = 0; k < c.count; ++k)
                EXPECT_EQ(bullets[k]->nAngle, a - 9600 + c.step * k);
        }
        g_pApp->objManager.KillGroup(GROUP_ENEMY_BULLET);
        g_pApp->objManager.Sweep();
        form->Command(210, 0, 0);
        for (int k = 0; k < 7; ++k)
            form->Command(212, 0, 0);
        EXPECT_EQ(static_cast<CBossSayukiForm1*>(form)->nShot, 7);
        auto bounce = ObjectsOf<CSayukiBounceBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bounce.size(), 7u);
        for (int k = 0; k < 7; ++k) {
            EXPECT_NEAR(Speed(bounce[k]->fVX, bounce[k]->fVY), 6.0f, 1e-3f);
            EXPECT_NEAR(AngleGap(Direction(bounce[k]->fVX, bounce[k]->fVY), 24576 - 1638 * k), 0, 8);
            EXPECT_EQ(bounce[k]->nSpin, -1000);
        }
    });
}

// Ids 200, 210 and 220 fire a pair and a splitter in the next colour; 211
// fires four pairs and keeps the colour; each phase starts at colour 0.
TEST(SayukiForms, SecondFormLaserIds) {
    struct Case {
        int id;
        int pairs;
        std::vector<int> seqs; // sequences of the lasers in order
        int nodes, circles;
        int colourAfter;
    };
    const Case cases[] = {
        {200, 1, {335, 336}, 37, 37, 1},
        {210, 1, {337, 338}, 37, 37, 2},
        {211, 4, {335, 336, 337, 338, 337, 338, 335, 336}, 37, 37, 2},
        {220, 1, {332, 333}, 19, 19, 0},
    };
    RunInGame([&] {
        auto* form = Add(new CBossSayukiForm2(320, 80), GROUP_ENEMY);
        Player().fY = 400.0f;
        for (const Case& c : cases) {
            g_pApp->objManager.KillGroup(GROUP_ENEMY_BULLET);
            g_pApp->objManager.KillGroup(GROUP_EFFECT);
            g_pApp->objManager.Sweep();
            form->Command(c.id, 0, 0);
            auto lasers = ObjectsOf<CSayukiWaveLaser>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(lasers.size(), c.seqs.size()) << c.id;
            for (size_t i = 0; i < lasers.size(); ++i) {
                EXPECT_EQ(lasers[i]->nSeq, c.seqs[i]) << c.id;
                EXPECT_EQ(lasers[i]->nNodes, c.nodes);
                EXPECT_EQ(lasers[i]->hitCircles.nCount, c.circles);
                EXPECT_EQ(lasers[i]->nPhase, i % 2 == 0 ? 16384 : 49152);
            }
            EXPECT_EQ(static_cast<int>(ObjectsOf<CSayukiLaserSplitter>(GROUP_ENEMY_BULLET).size()), c.pairs);
            EXPECT_EQ(form->nColour, c.colourAfter) << c.id;
            // The muzzle: a flash and seven sparks.
            EXPECT_EQ(ObjectsOf<CParticle>(GROUP_EFFECT).size(), 8u);
        }
        form->Command(1, 0, 0);
        EXPECT_EQ(form->nColour, 0);
    });
}

// A wave laser's head swings across its course; the chain keeps the last
// positions, with circles along every segment but the newest.
TEST(SayukiForms, WaveLaserChain) {
    RunInGame([] {
        CSayukiWaveLaser l(335, false, 37, 320.0f, 100.0f, 16384, 8, 6.5f, 16384, 3000, 8.0f);
        for (int i = 0; i < 5; ++i)
            l.Update();
        EXPECT_EQ(l.nHead, 5);
        EXPECT_NEAR(l.fY, 100.0f + 5 * 6.5f, 1e-3f);
        const CLaserNode& newest = l.nodes[4];
        EXPECT_NEAR(newest.fY, l.fY, 1e-3f);
        EXPECT_NEAR(newest.fX, 320.0f - CosAngle(16384 + 5 * 3000) * 8.0f, 1e-3f);
        EXPECT_EQ(newest.fDepth, (16384 + 5 * 3000) < 32768 ? 1.0f : -1.0f);
        EXPECT_EQ(l.hitCircles.circle[4].fR, 0.0f);
        EXPECT_EQ(l.hitCircles.circle[3].fR, 8.0f);
        EXPECT_NEAR(l.hitCircles.circle[3].fY, (l.nodes[3].fY + l.nodes[4].fY) * 0.5f, 1e-3f);
        const float ax = newest.fAX - newest.fX, ay = newest.fAY - newest.fY;
        EXPECT_NEAR(std::sqrt(ax * ax + ay * ay), 8.0f, 1e-3f);
        // The large lasers have two circles a node: the segment behind the
        // head carries two live ones.
        CSayukiWaveLaser big(328, false, 18, 320.0f, 100.0f, 16384, 16, 10.0f, 16384, 4000, 16.0f);
        EXPECT_EQ(big.hitCircles.nCount, 36);
        big.Update();
        big.Update();
        EXPECT_EQ(big.hitCircles.circle[0].fR, 16.0f);
        EXPECT_EQ(big.hitCircles.circle[1].fR, 16.0f);
        EXPECT_EQ(big.hitCircles.circle[2].fR, 0.0f);
        // Far off the field it goes.
        l.fY = 480.0f + 400.0f;
        l.Update();
        EXPECT_FALSE(l.bValid);
    });
}

// A splitter splits once the player is a quarter turn or more off its
// course: into two pairs at right angles, at its position.
TEST(SayukiForms, SplitterSplits) {
    struct Case {
        float playerY;
        int framesToSplit;
    };
    // Heading down from y 100 at 6.5 a frame: level with a player at y 230
    // on its 21st frame; a player above, or level at once, splits it on its
    // first frame.
    const Case cases[] = {{230.0f, 21}, {50.0f, 1}, {100.0f, 1}};
    RunInGame([&] {
        for (const Case& c : cases) {
            g_pApp->objManager.KillGroup(GROUP_ENEMY_BULLET);
            g_pApp->objManager.Sweep();
            Player().fX = 300.0f;
            Player().fY = c.playerY;
            auto* s =
                Add(new CSayukiLaserSplitter(335, 336, 37, 320.0f, 100.0f - 6.5f, 16384, 8, 6.5f, 3000, 8.0f),
                    GROUP_ENEMY_BULLET);
            int frames = 0;
            while (s->bValid && frames < 100) {
                ++frames;
                g_pApp->objManager.UpdateGroup(GROUP_ENEMY_BULLET);
            }
            EXPECT_EQ(frames, c.framesToSplit) << c.playerY;
            auto lasers = ObjectsOf<CSayukiWaveLaser>(GROUP_ENEMY_BULLET);
            ASSERT_EQ(lasers.size(), 4u);
            EXPECT_EQ(lasers[0]->nNodeAngle, 32768);
            EXPECT_EQ(lasers[2]->nNodeAngle, 0);
            EXPECT_EQ(lasers[0]->nSeq, 335);
            EXPECT_EQ(lasers[1]->nSeq, 336);
            // The new beams run in the same pass: one phase step on.
            EXPECT_EQ(lasers[0]->nPhase, 16384 + 3000);
            EXPECT_EQ(lasers[1]->nPhase, 49152 + 3000);
            EXPECT_NEAR(lasers[0]->fY, 100.0f + 6.5f * static_cast<float>(c.framesToSplit - 1), 1e-3f);
            g_pApp->objManager.Sweep();
        }
    });
}

// The form's death breaks every laser up, one spark a node, and removes the
// splitters without a trace.
TEST(SayukiForms, DeathClearsLasers) {
    RunInGame([] {
        auto* form = Add(new CBossSayukiForm2(320, 80), GROUP_ENEMY);
        Player().fY = 400.0f;
        form->Command(200, 0, 0);
        g_pApp->objManager.KillGroup(GROUP_EFFECT);
        g_pApp->objManager.Sweep();
        Hit(*form, 2000);
        EXPECT_EQ(CountIn(GROUP_ENEMY_BULLET), 0);
        EXPECT_EQ(static_cast<int>(ObjectsOf<CSpinParticle>(GROUP_EFFECT).size()), 2 * 37);
    });
}

// The second form's phase scripts: the frames of the first two colour-
// advancing shots after the phase starts (phase 0 at creation, the others
// after the hit that starts them).
TEST(SayukiForms, SecondFormPhaseTiming) {
    struct Case {
        int phase;
        int first, second;
    };
    const Case cases[] = {{0, 81, 171}, {1, 41, 111}, {2, 51, 121}};
    for (const Case& c : cases) {
        RunInGame([&] {
            auto* form = Add(new CBossSayukiForm2(320, -32), GROUP_ENEMY);
            if (c.phase >= 1) Hit(*form, 1050 - 699);
            if (c.phase >= 2) Hit(*form, 700 - 349);
            ASSERT_EQ(form->nPhase, c.phase);
            std::vector<int> shots;
            int colour = form->nColour;
            for (int frame = 1; frame <= 200 && shots.size() < 2; ++frame) {
                Frames(1);
                if (form->nColour != colour) shots.push_back(frame);
                colour = form->nColour;
            }
            ASSERT_EQ(shots.size(), 2u) << c.phase;
            EXPECT_EQ(shots[0], c.first) << c.phase;
            EXPECT_EQ(shots[1], c.second) << c.phase;
        });
    }
}

// Each phase of the first form: to the top centre (50 frames), a wait of 60,
// then its first volley: eight turn bullets 6 frames apart, seven bounce
// bullets 2 apart, six fall bullets 4 apart.
TEST(SayukiForms, FirstFormVolleyTiming) {
    struct Case {
        int phase;
        int count, interval;
        std::function<bool(CObj*)> isVolley;
    };
    const Case cases[] = {
        {0, 8, 6, [](CObj* o) { return dynamic_cast<CSayukiTurnBullet*>(o) != nullptr; }},
        {1, 7, 2, [](CObj* o) { return dynamic_cast<CSayukiBounceBullet*>(o) != nullptr; }},
        {2, 6, 4, [](CObj* o) { return dynamic_cast<CSayukiFallBullet*>(o) != nullptr; }},
    };
    for (const Case& c : cases) {
        RunInGame([&] {
            auto* form = Add(new CBossSayukiForm1(320, -32), GROUP_ENEMY);
            if (c.phase >= 1) Hit(*form, 1700 - 1099);
            if (c.phase >= 2) Hit(*form, 1100 - 499);
            ASSERT_EQ(form->nPhase, c.phase);
            std::vector<int> frames;
            std::vector<CObj*> seen;
            for (int frame = 1; frame <= 111 + c.count * c.interval; ++frame) {
                Frames(1);
                for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET)) {
                    CObj* o = h.Get();
                    if (!c.isVolley(o) || std::find(seen.begin(), seen.end(), o) != seen.end()) continue;
                    seen.push_back(o);
                    frames.push_back(frame);
                }
            }
            ASSERT_EQ(static_cast<int>(frames.size()), c.count) << c.phase;
            for (int i = 0; i < c.count; ++i)
                EXPECT_EQ(frames[i], 111 + c.interval * i) << c.phase;
        });
    }
}

// Drawing: a shadow on layer 1 and the body on layer 3; posed (modes 5, 6)
// only the pose of sequence 65 on layer 2, in her alpha.
TEST(SayukiCharacter, Drawing) {
    struct Case {
        int kind;
        int layer1, layer2, layer3; // quads added per layer
    };
    const Case cases[] = {{1, 1, 0, 1}, {5, 0, 1, 0}, {6, 0, 1, 0}};
    RunInGame([&] {
        constexpr int kTable = 8;
        auto count = [](int layer) {
            return static_cast<int>(g_pApp->spriteManager.GetBatch(layer, kTable, false).GetCount());
        };
        CBossSayuki s;
        for (const Case& c : cases) {
            s.SetState(c.kind);
            s.nAlpha = 100;
            const int before[] = {count(1), count(2), count(3)};
            s.Draw();
            EXPECT_EQ(count(1) - before[0], c.layer1 * 6) << c.kind;
            EXPECT_EQ(count(2) - before[1], c.layer2 * 6) << c.kind;
            EXPECT_EQ(count(3) - before[2], c.layer3 * 6) << c.kind;
        }
        const VertexBatch& pose = g_pApp->spriteManager.GetBatch(2, kTable, false);
        EXPECT_EQ(pose.GetVertices()[pose.GetCount() - 1].colour >> 24, 100u);
    });
}

// The stage's sequence: entrance, both forms (each beaten), the pose and the
// fade; each step waits, as the stage does, until she is idle or gone.
TEST(SayukiCharacter, StageSequence) {
    RunInGame([] {
        auto* s = Add(new CBossSayuki, GROUP_ENEMY);
        CHandle<CObj> hBoss = g_pApp->objManager.FindHandle(s);
        auto waitIdle = [&](int limit) {
            int frames = 0;
            while (hBoss.Get()->bValid && s->nMode != 1 && frames < limit) {
                Frames(1);
                ++frames;
                for (CBossForm* f : ObjectsOf<CBossForm>(GROUP_ENEMY))
                    if (f->nPhase != CBossForm::kDyingPhase) Hit(*f, 50);
            }
            return frames;
        };
        s->SetState(2);
        EXPECT_EQ(waitIdle(1000), 121);
        s->SetState(3);
        EXPECT_LT(waitIdle(5000), 5000);
        EXPECT_EQ(s->nMode, 1);
        s->SetState(4);
        EXPECT_LT(waitIdle(5000), 5000);
        EXPECT_EQ(s->nMode, 1);
        s->SetState(5);
        Frames(10);
        EXPECT_EQ(s->nMode, 5);
        s->SetState(6);
        Frames(64);
        EXPECT_FALSE(hBoss.Get()->bValid);
    });
}
