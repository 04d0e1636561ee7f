// sayuki's patterns as the player meets them: which sound each firing id
// and the falling bullets' bounces play, how the two beams of a wave-laser
// pair twist around each other (which one passes in front), and the strip of
// quads a laser is drawn as.
#include "game/bosses/sayuki/sayuki.h"

#include "engine/core/angle.h"
#include "tests/game/bosses/pattern_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace patterns;

namespace {

int LiveIn(int group) {
    int n = 0;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (h.Get() && h.Get()->bValid) ++n;
    return n;
}

void ClearGroup(int group) {
    for (auto& h : g_pApp->objManager.GetGroup(group))
        h->Kill();
    g_pApp->objManager.Sweep();
}

CSayukiWaveLaser* LaserOf(int seq) {
    for (CSayukiWaveLaser* l : ObjectsOf<CSayukiWaveLaser>(GROUP_ENEMY_BULLET))
        if (l->nSeq == seq) return l;
    return nullptr;
}

} // namespace

// Every firing id of the first form plays the shot sound, forced, once; the
// ids that only set the aim play nothing. Every laser id of the second form
// plays the laser sound.
TEST(SayukiPatterns, EachFiringIdPlaysItsSound) {
    struct Case {
        int form; // 1 or 2
        int id;
        int sound;   // -1: none
        int objects; // new objects in group 3
    };
    const Case cases[] = {
        {1, 200, -1, 0}, {1, 201, -1, 0}, {1, 202, 19, 1}, {1, 203, 19, 1}, {1, 204, 19, 5},  {1, 210, -1, 0},
        {1, 211, -1, 0}, {1, 212, 19, 1}, {1, 213, 19, 1}, {1, 214, 19, 9}, {1, 220, -1, 0},  {1, 221, -1, 0},
        {1, 222, 19, 1}, {1, 223, 19, 1}, {2, 200, 25, 3}, {2, 210, 25, 3}, {2, 211, 25, 12}, {2, 220, 25, 3},
    };
    RunInGame("boss-sayuki", [&] {
        CBossForm* forms[] = {Add(new CBossSayukiForm1(320.0f, 100.0f), GROUP_ENEMY),
                              Add(new CBossSayukiForm2(320.0f, 100.0f), GROUP_ENEMY)};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "form " << c.form << " id " << c.id);
            ClearGroup(GROUP_ENEMY_BULLET);
            TakeSounds();
            forms[c.form - 1]->Command(c.id, 0, 0);
            EXPECT_EQ(LiveIn(GROUP_ENEMY_BULLET), c.objects);
            const std::map<int, bool> want =
                c.sound < 0 ? std::map<int, bool>{} : std::map<int, bool>{{c.sound, true}};
            EXPECT_EQ(TakeSounds(), want);
        }
    });
}

// Both forms change phase and die with the common sounds.
TEST(SayukiPatterns, FormsPlayThePhaseAndDeathSounds) {
    RunInGame("boss-sayuki", [] {
        {
            SCOPED_TRACE("form 1");
            ExpectPhaseAndDeathSounds(*Add(new CBossSayukiForm1(320.0f, 100.0f), GROUP_ENEMY), 1700, 1100);
        }
        {
            SCOPED_TRACE("form 2");
            ExpectPhaseAndDeathSounds(*Add(new CBossSayukiForm2(320.0f, 100.0f), GROUP_ENEMY), 1050, 700);
        }
    });
}

// A falling bullet bounces twice on the floor, each bounce with the shot
// sound, and then falls through; a splitter splits with the laser sound.
TEST(SayukiPatterns, BouncesAndSplitsPlayTheirSounds) {
    RunInGame("boss-sayuki", [] {
        auto* fall = Add(new CSayukiFallBullet(320.0f, 300.0f, 16384, 10.0f, -1400, 50), GROUP_ENEMY_BULLET);
        TakeSounds();
        int bounces = 0;
        for (int u = 0; u < 3000 && fall->bValid; ++u) {
            fall->Update();
            const std::map<int, bool> s = TakeSounds();
            if (s.empty()) continue;
            EXPECT_EQ(s, (std::map<int, bool>{{19, true}}));
            ++bounces;
        }
        EXPECT_FALSE(fall->bValid);
        EXPECT_EQ(bounces, 2);

        // Heading down with the player level with it: it splits at once.
        Player().fY = 100.0f;
        auto* splitter =
            Add(new CSayukiLaserSplitter(335, 336, 37, 320.0f, 100.0f, 16384, 8, 6.5f, 3000, 8.0f),
                GROUP_ENEMY_BULLET);
        TakeSounds();
        splitter->Update();
        EXPECT_FALSE(splitter->bValid);
        EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{25, true}}));
        ClearGroup(GROUP_ENEMY_BULLET);
    });
}

// The two beams of a pair swing across their course in opposite phase: their
// heads lie mirrored about the course, and the first beam is in front while
// its phase (16384 plus the step each update) is in the first half turn, the
// second beam behind, swapping every half turn of the phase.
TEST(SayukiPatterns, WaveLaserPairTwistsWithTheFirstBeamInFrontFirst) {
    struct Case {
        int id;
        int step;      // phase step of the pair
        int direction; // of travel
    };
    // Id 200 and 220 fly straight down; the player straight below puts 210 down too.
    const Case cases[] = {{200, 3000, 16384}, {210, 4000, 16384}, {220, 4000, 16384}};
    RunInGame("boss-sayuki", [&] {
        auto* form = Add(new CBossSayukiForm2(320.0f, 100.0f), GROUP_ENEMY);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            ClearGroup(GROUP_ENEMY_BULLET);
            form->nColour = 0;
            Player().fX = 320.0f;
            Player().fY = 400.0f;
            form->Command(c.id, 0, 0);
            const int first = c.id == 220 ? 328 : 335;
            CSayukiWaveLaser* a = LaserOf(first);
            CSayukiWaveLaser* b = LaserOf(first + 1);
            ASSERT_TRUE(a && b);
            int swaps = 0;
            float lastDepth = 0.0f;
            for (int u = 1; u <= 30; ++u) {
                const int newest = a->nHead;
                a->Update();
                b->Update();
                const int phase = (16384 + c.step * u) & 0xffff;
                const float frontA = phase < 32768 ? 1.0f : -1.0f;
                EXPECT_EQ(a->nodes[newest].fDepth, frontA) << "update " << u;
                EXPECT_EQ(b->nodes[newest].fDepth, -frontA) << "update " << u;
                if (u > 1 && frontA != lastDepth) ++swaps;
                lastDepth = frontA;
                // Mirrored heads: their midpoint is the common swing centre on the course.
                EXPECT_NEAR((a->nodes[newest].fX + b->nodes[newest].fX) * 0.5f, a->fX, 1e-3f);
                EXPECT_NEAR((a->nodes[newest].fY + b->nodes[newest].fY) * 0.5f, a->fY, 1e-3f);
                EXPECT_NEAR(a->fX, 320.0f + CosAngle(c.direction) * a->fSpeed * static_cast<float>(u), 1e-2f);
            }
            // 30 updates of the phase: a swap every half turn.
            EXPECT_EQ(swaps, (16384 + 30 * c.step) / 32768);
        }
        ClearGroup(GROUP_ENEMY_BULLET);
    });
}

// A laser is drawn as a strip of one quad per segment from the head on, each
// quad from the A edge of its first node to the A edge of the next, then
// over to B: corners A(j), A(k), B(k), B(j), so that the quads of a bending
// beam never cross over themselves.
TEST(SayukiPatterns, LaserStripCornersRunAlongAThenBackAlongB) {
    RunInGame("boss-sayuki", [] {
        auto* laser =
            Add(new CSayukiWaveLaser(335, false, 37, 320.0f, 60.0f, 16384, 8, 6.5f, 16384, 3000, 8.0f),
                GROUP_ENEMY_BULLET);
        for (int u = 0; u < 50; ++u)
            laser->Update();
        const int table = g_pApp->spriteManager.GetSequence(335).TableID;
        const int layer = laser->nodes[laser->nHead].fDepth < 0.0f ? 4 : 5;
        const VertexBatch& batch = g_pApp->spriteManager.GetBatch(layer, table, false);
        const int before = batch.GetCount();
        laser->Draw();
        ASSERT_GE(batch.GetCount(), before + 6);
        const LayerVertex* v = batch.GetVertices() + before;
        const CLaserNode& j = laser->nodes[laser->nHead];
        const CLaserNode& k = laser->nodes[(laser->nHead + 1) % laser->nNodes];
        // Two triangles: corners 0, 1, 2 and 0, 2, 3.
        const float corners[4][2] = {{j.fAX, j.fAY}, {k.fAX, k.fAY}, {k.fBX, k.fBY}, {j.fBX, j.fBY}};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, corners[order[i]][0]) << i;
            EXPECT_FLOAT_EQ(v[i].y, corners[order[i]][1]) << i;
        }
        // Every quad of the strip turns one way round (no bow ties).
        for (int q = 0; (before + 6 * (q + 1)) <= batch.GetCount(); ++q) {
            const LayerVertex* t = batch.GetVertices() + before + 6 * q;
            const LayerVertex p[4] = {t[0], t[1], t[2], t[5]};
            int positive = 0, negative = 0;
            for (int i = 0; i < 4; ++i) {
                const LayerVertex &o = p[i], &n1 = p[(i + 1) % 4], &n2 = p[(i + 2) % 4];
                const float cross = (n1.x - o.x) * (n2.y - n1.y) - (n1.y - o.y) * (n2.x - n1.x);
                if (cross > 1e-3f) ++positive;
                if (cross < -1e-3f) ++negative;
            }
            EXPECT_TRUE(positive == 0 || negative == 0) << "quad " << q;
        }
        ClearGroup(GROUP_ENEMY_BULLET);
    });
}
