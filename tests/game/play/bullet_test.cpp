// Enemy bullets in the running game: the factory's type table and spread,
// the off-field margins, the break spark on erase, the trail and stretch
// bullets' growing and shrinking, and the seven-bullet fan.
#include "game/play/bullet.h"

#include "game/framework/sprite_def.h"
#include "game/play/effects.h"
#include "engine/graphics/render.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the test body once inside the game with the play's four sprite tables.
void RunInGame(std::function<void()> body) {
    // The test fails if the harness reports that the run did not succeed; the body is moved into
    // the harness and runs only through it.
    EXPECT_TRUE(harness::RunOnce(std::move(body), false));
}

// Returns the manager's live list for the group, so callers see objects added or marked dead by
// earlier calls straight away.
CObjList& Group(int g) {
    return g_pApp->objManager.GetGroup(g);
}

// Killing alone leaves dead objects in the group lists (see the erase test, which still walks
// them), so the sweep is needed before `Only` counts a group.
void ClearAll() {
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
}

// Keeps list order and skips objects of any other class; the fan and erase tests rely on that
// order matching firing order.
template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : Group(group))
        if (auto* p = dynamic_cast<T*>(h.Get())) out.push_back(p);
    return out;
}

// Records a failure unless the group holds exactly one object, but still returns the first one
// when there are more; returns null only for an empty group.
CGameObj* Only(int group) {
    EXPECT_EQ(Group(group).size(), 1u);
    return Group(group).empty() ? nullptr : dynamic_cast<CGameObj*>(Group(group).front().Get());
}

// Whether the game's generator has drawn since the copy was taken.
bool SameRandom(const CRandom& copy) {
    // Both generators are copied, so the check itself draws nothing from the caller's copy or from
    // the game; a matching next draw and state index count as the same state.
    CRandom a = copy;
    CRandom b = g_pApp->random;
    return a.Next() == b.Next() && a.nStateIndex == b.nStateIndex;
}

const CSpriteElement& Element(int seq) {
    // Frame 0 of the sequence; on a missing element the failure is recorded and a default static
    // element is returned, so callers can still read its fields.
    const CSpriteElement* e = g_pApp->spriteManager.GetElement(seq, 0);
    EXPECT_NE(e, nullptr) << "sequence " << seq;
    static CSpriteElement none;
    return e ? *e : none;
}

// The order must match the name array in `KindName`, which is indexed by these values.
enum Kind { PLAIN, SPIN, TRAIL, STRETCH };

const char* KindName(Kind k) {
    const char* names[] = {"CBullet", "CSpinBullet", "CTrailBullet", "CStretchBullet"};
    return names[k];
}

// Checked from the first class to the last; anything that is none of the first three is expected
// to be a stretch bullet and is reported as one even when that check fails.
Kind KindOf(CGameObj* o) {
    if (dynamic_cast<CBullet*>(o)) return PLAIN;
    if (dynamic_cast<CSpinBullet*>(o)) return SPIN;
    if (dynamic_cast<CTrailBullet*>(o)) return TRAIL;
    EXPECT_NE(dynamic_cast<CStretchBullet*>(o), nullptr);
    return STRETCH;
}

// One row per bullet type: the class it creates, the sprite sequence, whether it turns with its
// heading, whether it blends additively, and the spin per update.
TEST(BulletFactory, EveryTypeMakesItsRowsClassSequenceBlendAndSpin) {
    struct Row {
        int type;
        Kind kind;
        int seq;
        bool rotate;
        bool additive;
        int spin;
    };
    std::vector<Row> rows;
    // Types 0 to 7 map to sequences 277 to 284, for example type 3 to 280; they are turned and
    // opaque.
    for (int t = 0; t <= 7; ++t)
        rows.push_back({t, PLAIN, 277 + t, true, false, 0});
    rows.insert(rows.end(), {{8, PLAIN, 285, true, false, 0},
                             {9, SPIN, 286, false, false, -3000},
                             {10, PLAIN, 287, false, false, 0},
                             {11, PLAIN, 288, false, false, 0},
                             {12, PLAIN, 270, true, false, 0},
                             {13, TRAIL, 293, false, false, -1500},
                             {14, STRETCH, 271, false, true, 500},
                             {15, SPIN, 271, false, true, 1000}});
    // From here on the type number is also the sequence number.
    for (int t = 253; t <= 268; ++t)
        rows.push_back({t, PLAIN, t, true, true, 0});
    for (int t = 295; t <= 302; ++t)
        rows.push_back({t, PLAIN, t, true, true, 0});
    for (int t = 304; t <= 311; ++t)
        rows.push_back({t, SPIN, t, false, true, 2000});
    for (int t = 312; t <= 319; ++t)
        rows.push_back({t, PLAIN, t, false, true, 0});

    RunInGame([&] {
        for (const Row& r : rows) {
            SCOPED_TRACE("type " + std::to_string(r.type));
            ClearAll();
            // Snapshot taken before firing, so any draw made by the factory can be detected and
            // replayed.
            const CRandom before = g_pApp->random;
            // Spread 0 keeps the heading exact and draws nothing, so any draw seen comes only from
            // the start angle.
            FireBullet(r.type, 320, 200, 4096, 2.0f, 0);
            CGameObj* o = Only(GROUP_ENEMY_BULLET);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(KindOf(o), r.kind) << KindName(KindOf(o));
            EXPECT_EQ(o->nSeq, r.seq);
            EXPECT_TRUE(o->bCollide);
            EXPECT_EQ(o->fX, 320.0f);
            EXPECT_EQ(o->fY, 200.0f);
            EXPECT_EQ(o->nGroup, GROUP_ENEMY_BULLET);
            // Only the spinning classes draw a number: their start angle.
            CRandom copy = before;
            if (r.kind == PLAIN) {
                EXPECT_TRUE(SameRandom(before));
                EXPECT_EQ(o->nAngle, 0);
            } else {
                // The start angle is the low 16 bits of one draw; for example, a draw of 70000
                // gives 70000 & 0xFFFF = 4464.
                EXPECT_EQ(o->nAngle, static_cast<int>(copy.Next() & 0xFFFF));
                // After replaying that single draw the copies must agree, so the spinning classes
                // draw exactly once.
                EXPECT_TRUE(SameRandom(copy));
            }
            switch (r.kind) {
            case PLAIN: {
                auto* b = static_cast<CBullet*>(o);
                EXPECT_EQ(b->bRotate, r.rotate);
                EXPECT_EQ(b->bAdditive, r.additive);
                EXPECT_EQ(b->nHeading, 4096);
                EXPECT_EQ(b->nElemWidth, Element(r.seq).nWidth);
                EXPECT_EQ(b->nElemHeight, Element(r.seq).nHeight);
                // Plain bullets start at zoom 20; the flight test shows it falling by one per
                // update to 10.
                EXPECT_EQ(b->nZoom, 20);
                break;
            }
            case SPIN: {
                auto* b = static_cast<CSpinBullet*>(o);
                EXPECT_EQ(b->nSpin, r.spin);
                EXPECT_EQ(b->bAdditive, r.additive);
                EXPECT_EQ(b->nZoom, 20);
                break;
            }
            case TRAIL: {
                auto* b = static_cast<CTrailBullet*>(o);
                EXPECT_EQ(b->nSpin, r.spin);
                EXPECT_EQ(b->bAdditive, r.additive);
                EXPECT_EQ(b->fZoom, 2.0f);
                break;
            }
            // Stretch bullets have no fields checked here beyond the shared ones and the spin
            // check below.
            case STRETCH:
                break;
            }
            // The drawing angle turns by the spin on every update.
            if (r.kind != PLAIN) {
                const int angle = o->nAngle;
                o->Update();
                // Plain addition with no wrap: a spin of -3000 from a start angle of 100 must give
                // -2900.
                EXPECT_EQ(o->nAngle, angle + r.spin);
            }
        }
    });
}

TEST(BulletFactory, TypesWithoutARowCreateNothingAndDrawNoNumber) {
    // Each value lies just outside a row range (16, 252, 269, 294, 303, 320), between the rows for
    // types 0 to 7 and their sequences (280), or at the ends of `int`.
    const int types[] = {INT_MIN, -300, -1, 16, 100, 252, 269, 280, 294, 303, 320, 1000, INT_MAX};
    RunInGame([&] {
        for (int type : types) {
            SCOPED_TRACE(type);
            const CRandom before = g_pApp->random;
            // A nonzero spread shows that an unknown type also skips the spread draw.
            FireBullet(type, 320, 240, 0, 3.0f, 300);
            EXPECT_TRUE(Group(GROUP_ENEMY_BULLET).empty());
            EXPECT_TRUE(SameRandom(before));
        }
    });
}

// The heading becomes heading + NextBelow(2 * spread) - spread, so it lies in [heading - spread,
// heading + spread - 1].
TEST(BulletFactory, SpreadTurnsTheHeadingByOneDrawInItsHalfOpenRange) {
    RunInGame([] {
        // Spread 0: exactly the heading, nothing drawn.
        const CRandom before = g_pApp->random;
        FireBullet(0, 320, 240, 5000, 2.0f, 0);
        EXPECT_EQ(static_cast<CBullet*>(Only(GROUP_ENEMY_BULLET))->nHeading, 5000);
        EXPECT_TRUE(SameRandom(before));

        struct Case {
            int spread;
            int low, high; // the headings that may come out, from 10000
        };
        // For example, spread 300 draws 0 to 599, giving 9700 to 10299; spread 1 draws 0 or 1,
        // giving 9999 or 10000.
        const Case cases[] = {{1, 9999, 10000}, {300, 9700, 10299}, {2048, 7952, 12047}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.spread);
            int lowest = INT_MAX, highest = INT_MIN;
            for (int i = 0; i < 3000; ++i) {
                // Clearing first keeps only the new bullet in the group for `Only`.
                ClearAll();
                // The copy is taken just before firing, so replaying `NextBelow` on it predicts
                // the exact heading.
                CRandom copy = g_pApp->random;
                FireBullet(0, 320, 240, 10000, 2.0f, c.spread);
                const int heading = static_cast<CBullet*>(Only(GROUP_ENEMY_BULLET))->nHeading;
                EXPECT_EQ(heading, 10000 + static_cast<int>(copy.NextBelow(2 * c.spread)) - c.spread);
                lowest = std::min(lowest, heading);
                highest = std::max(highest, heading);
            }
            // Both ends of each range are expected to be reached within the 3000 firings.
            EXPECT_EQ(lowest, c.low);
            EXPECT_EQ(highest, c.high);
        }
    });
}

TEST(Bullets, FlyAtAFixedVelocityAndZoomInOverTheirFirstTenUpdates) {
    RunInGame([] {
        // Heading 0 is to the right, 16384 down.
        FireBullet(0, 300, 200, 0, 2.0f, 0);
        FireBullet(9, 300, 200, 16384, 1.5f, 0);
        auto bullets = ObjectsOf<CBullet>(GROUP_ENEMY_BULLET);
        auto spins = ObjectsOf<CSpinBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bullets.size(), 1u);
        ASSERT_EQ(spins.size(), 1u);
        for (int i = 1; i <= 12; ++i) {
            g_pApp->objManager.UpdateGroup(GROUP_ENEMY_BULLET);
            // Zoom drops by one per update and stops at 10: after update 3 it is 17, and from
            // update 10 on it is 10.
            EXPECT_EQ(bullets[0]->nZoom, std::max(10, 20 - i));
            EXPECT_EQ(spins[0]->nZoom, std::max(10, 20 - i));
        }
        // Twelve updates at speed 2 heading right: 300 + 12 * 2 = 324.
        EXPECT_NEAR(bullets[0]->fX, 324.0f, 1e-3);
        EXPECT_NEAR(bullets[0]->fY, 200.0f, 1e-3);
        // Twelve updates at speed 1.5 heading down: 200 + 12 * 1.5 = 218.
        EXPECT_NEAR(spins[0]->fX, 300.0f, 1e-3);
        EXPECT_NEAR(spins[0]->fY, 218.0f, 1e-3);
        // The zoom is only drawn: the circles keep the element's own size.
        const CSpriteElement& e = Element(277);
        ASSERT_GT(e.hitCircles.nCount, 0);
        EXPECT_EQ(bullets[0]->hitCircles.nCount, e.hitCircles.nCount);
        EXPECT_FLOAT_EQ(bullets[0]->hitCircles.circle[0].fR, e.hitCircles.circle[0].fR);
    });
}

// A bullet of each class at a position, not moving: alive after one update?
TEST(Bullets, DieOnlyBeyondTheFieldWidenedByTheirOwnSize) {
    RunInGame([] {
        App& app = *g_pApp;
        // Field 120..520 across and 0..480 down; each bullet's margin is its element's width
        // across and its height down, and 64 both ways for the stretch bullet.
        app.nFieldLeft = 120;
        app.nFieldRight = 520;
        app.nFieldTop = 0;
        app.nFieldBottom = 480;
        struct Maker {
            const char* name;
            std::function<CGameObj*(float, float)> make;
            int w, h;
        };
        const CSpriteElement& plain = Element(277);
        const CSpriteElement& spin = Element(286);
        const CSpriteElement& trail = Element(293);
        const Maker makers[] = {
            {"CBullet", [](float x, float y) { return new CBullet(x, y, 0, 0.0f, 277, true, false); },
             plain.nWidth, plain.nHeight},
            {"CSpinBullet",
             [](float x, float y) { return new CSpinBullet(x, y, 0, 0.0f, 286, -3000, false); }, spin.nWidth,
             spin.nHeight},
            {"CTrailBullet",
             [](float x, float y) { return new CTrailBullet(x, y, 0, 0.0f, 293, -1500, false); },
             trail.nWidth, trail.nHeight},
            {"CStretchBullet", [](float x, float y) { return new CStretchBullet(x, y, 0, 0.0f); }, 64, 64},
        };
        for (const Maker& m : makers) {
            SCOPED_TRACE(m.name);
            ASSERT_GT(m.w, 0);
            const float w = static_cast<float>(m.w), h = static_cast<float>(m.h);
            struct Spot {
                float x, y;
                bool alive;
            };
            // The far edge of the field plus the margin is already outside and the near edge minus
            // the margin is still inside, both across and down; for a 16-pixel-wide bullet, x =
            // 104 lives and x = 536 dies.
            const Spot spots[] = {
                {120 - w, 240, true},
                {120 - w - 0.01f, 240, false},
                {520 + w - 0.01f, 240, true},
                {520 + w, 240, false},
                {320, -h, true},
                {320, -h - 0.01f, false},
                {320, 480 + h - 0.01f, true},
                {320, 480 + h, false},
                {320, 240, true},
                {-5000, 240, false},
            };
            for (const Spot& s : spots) {
                SCOPED_TRACE(std::to_string(s.x) + ", " + std::to_string(s.y));
                // Speed 0 keeps the bullet at the spot during the update, and it is not added to
                // any group, so only its own `Update` sets `bValid`.
                CGameObj* o = m.make(s.x, s.y);
                CHandle<CObj> keep(o);
                o->Update();
                EXPECT_EQ(o->bValid, s.alive);
            }
        }
        ClearAll();
    });
}

TEST(Bullets, ErasingTheGroupBreaksEveryBulletIntoOneSpark) {
    RunInGame([] {
        App& app = *g_pApp;
        // Four bullets of each class in the field, moving, and grown a little.
        const int types[] = {0, 9, 13, 14};
        // 125 rounds of the four classes make 500 bullets at x 200 to 324, with headings stepping
        // by 500.
        for (int n = 0; n < 125; ++n)
            for (int type : types)
                FireBullet(type, 200.0f + static_cast<float>(n), 240, n * 500, 1.0f, 0);
        // Five updates move and grow the bullets before the erase; trail bullets may also add
        // sparkles.
        for (int i = 0; i < 5; ++i)
            app.objManager.UpdateGroup(GROUP_ENEMY_BULLET);
        // Clearing the trail sparkles leaves the effect group holding only the sparks the erase
        // creates.
        app.objManager.KillGroup(GROUP_EFFECT); // the trail bullets' sparkles
        app.objManager.Sweep();
        ASSERT_EQ(Group(GROUP_ENEMY_BULLET).size(), 500u);

        struct Expect {
            float x, y, vx, vy, scale, step;
        };
        std::vector<Expect> expected;
        // The expectations are recorded in group order; the comparison below assumes the sparks
        // are created in that same order.
        for (auto& h : Group(GROUP_ENEMY_BULLET)) {
            auto* o = static_cast<CGameObj*>(h.Get());
            if (auto* b = dynamic_cast<CBullet*>(o))
                expected.push_back({b->fX, b->fY, b->fVX, b->fVY, 1.0f, -0.025f});
            else if (auto* s = dynamic_cast<CSpinBullet*>(o))
                expected.push_back({s->fX, s->fY, s->fVX, s->fVY, 1.0f, -0.025f});
            else if (auto* t = dynamic_cast<CTrailBullet*>(o))
                expected.push_back({t->fX, t->fY, t->fVX, t->fVY, 2.0f, -0.025f});
            else if (auto* st = dynamic_cast<CStretchBullet*>(o))
                expected.push_back({st->fX, st->fY, st->fVX, st->fVY, st->fScaleX, st->fScaleX * -0.025f});
        }
        app.EraseGroup(GROUP_ENEMY_BULLET);
        // The erased bullets stay listed but marked dead until the next sweep.
        for (auto& h : Group(GROUP_ENEMY_BULLET))
            EXPECT_FALSE(h->bValid);
        const auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 500u);
        ASSERT_EQ(Group(GROUP_EFFECT).size(), 500u);
        for (size_t i = 0; i < sparks.size(); ++i) {
            const CSpinParticle& s = *sparks[i];
            const Expect& e = expected[i];
            EXPECT_EQ(s.nSeq, 170);
            EXPECT_EQ(s.fX, e.x);
            EXPECT_EQ(s.fY, e.y);
            EXPECT_EQ(s.fVX, e.vx);
            EXPECT_EQ(s.fVY, e.vy);
            EXPECT_EQ(s.fScale, e.scale);
            EXPECT_FLOAT_EQ(s.fScaleStep, e.step);
            EXPECT_EQ(s.nAlpha, 261);
            EXPECT_EQ(s.nAlphaStep, 6);
            EXPECT_EQ(s.nSpin, 4096);
            EXPECT_EQ(s.fFriction, 1.0f);
            EXPECT_TRUE(s.bAdditive);
            EXPECT_EQ(s.nLayer, 5);
            // Only the sum of the three channels is checked, not each channel.
            EXPECT_EQ(s.nRed + s.nGreen + s.nBlue, 3 * 255);
        }
        // A second erase finds nothing alive.
        app.EraseGroup(GROUP_ENEMY_BULLET);
        // Dead bullets give no second spark, so the count stays at 500.
        EXPECT_EQ(Group(GROUP_EFFECT).size(), 500u);
    });
}

TEST(Bullets, OnlyAnObjectOfGroupZeroKillsABulletByTouch) {
    // A minimal game object, so `OnHit` can be given a partner whose group is the only thing that
    // varies.
    struct Other : CGameObj {
        void Update() override {}
        void Draw() override {}
    };
    RunInGame([] {
        const int types[] = {0, 9, 13, 14};
        for (int type : types) {
            SCOPED_TRACE(type);
            ClearAll();
            FireBullet(type, 320, 240, 0, 1.0f, 0);
            CGameObj* b = Only(GROUP_ENEMY_BULLET);
            Other other;
            // Groups 1 to 6 and -1 all leave each bullet class alive.
            for (int g : {1, 2, 3, 4, 5, 6, -1}) {
                other.nGroup = g;
                b->OnHit(other);
                EXPECT_TRUE(b->bValid) << g;
            }
            other.nGroup = 0;
            b->OnHit(other);
            EXPECT_FALSE(b->bValid);
            EXPECT_TRUE(Group(GROUP_EFFECT).empty()); // no spark for a touch
        }
    });
}

TEST(Bullets, TrailShrinksFrom2To1InTenUpdatesWithItsCirclesAndSparkles) {
    RunInGame([] {
        App& app = *g_pApp;
        // Built directly at zoom 2, heading down at speed 1, and added to the bullet group so that
        // its sparkles land in the effect group.
        CTrailBullet* t = new CTrailBullet(320, 240, 16384, 1.0f, 293, -1500, false);
        app.objManager.AddObject(t, GROUP_ENEMY_BULLET);
        const CSpriteElement& e = Element(293);
        ASSERT_GT(e.hitCircles.nCount, 0);
        const float r = e.hitCircles.circle[0].fR;
        for (int i = 1; i <= 14; ++i) {
            const size_t sparklesBefore = Group(GROUP_EFFECT).size();
            CRandom copy = app.random;
            t->Update();
            const float expected = i <= 10 ? 2.0f - 0.1f * static_cast<float>(i) : t->fZoom;
            EXPECT_NEAR(t->fZoom, expected, 1e-5) << i;
            // The sprite scale and the hit circles follow the zoom, unlike the plain bullet's
            // circles.
            EXPECT_EQ(t->fScaleX, t->fZoom);
            EXPECT_EQ(t->fScaleY, t->fZoom);
            EXPECT_NEAR(t->hitCircles.circle[0].fR, r * t->fZoom, 1e-4);
            // A sparkle on each update whose first draw is even, drawn fade, y, x.
            const bool even = (copy.Next() & 1u) == 0;
            ASSERT_EQ(Group(GROUP_EFFECT).size(), sparklesBefore + (even ? 1 : 0));
            if (even) {
                // Fade 7 to 11 gives an alpha step of 255 / fade in integer division, for example
                // 255 / 7 = 36.
                const int fade = 7 + static_cast<int>(copy.NextBelow(5));
                const int dy = static_cast<int>(copy.NextBelow(33)) - 16;
                const int dx = static_cast<int>(copy.NextBelow(33)) - 16;
                // The newest sparkle is last in the effect group.
                auto* p = dynamic_cast<CParticle*>(Group(GROUP_EFFECT).back().Get());
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->nSeq, 166);
                EXPECT_EQ(p->nAlphaStep, 255 / fade);
                EXPECT_EQ(p->fX, t->fX + static_cast<float>(dx));
                EXPECT_EQ(p->fY, t->fY + static_cast<float>(dy));
                EXPECT_EQ(p->fScale, 0.8f);
                EXPECT_EQ(p->fScaleStep, -0.05f);
                EXPECT_EQ(p->fFriction, 0.95f);
                EXPECT_TRUE(p->bAdditive);
                EXPECT_EQ(p->nLayer, 5);
                EXPECT_EQ(p->fVX, 0.0f);
            }
            // The copy has replayed every draw the update should make, so this shows that no extra
            // draw was taken.
            EXPECT_TRUE(SameRandom(copy));
        }
        EXPECT_NEAR(t->fZoom, 1.0f, 1e-5);
    });
}

TEST(Bullets, StretchSwellsTo5Point5In100UpdatesAndKeepsA64PixelMargin) {
    RunInGame([] {
        CStretchBullet s(320, 240, 0, 0.0f);
        const CSpriteElement& e = Element(271);
        ASSERT_GT(e.hitCircles.nCount, 0);
        const float r = e.hitCircles.circle[0].fR;
        for (int i = 1; i <= 100; ++i) {
            s.Update();
            // The scale grows by 0.045 per update: 1 + 0.045 * 100 = 5.5.
            EXPECT_NEAR(s.fScaleX, 1.0f + 0.045f * static_cast<float>(i), 1e-3);
        }
        EXPECT_NEAR(s.fScaleX, 5.5f, 1e-3);
        // At most one more step may follow the float sum; then it stays.
        s.Update();
        const float final = s.fScaleX;
        EXPECT_LT(final, 5.5f + 0.046f);
        for (int i = 0; i < 10; ++i)
            s.Update();
        EXPECT_EQ(s.fScaleX, final);
        EXPECT_EQ(s.fScaleY, final);
        // The hit circles scale with the final size, and the stretch bullet stays alive at the
        // middle of the field.
        EXPECT_NEAR(s.hitCircles.circle[0].fR, r * final, 1e-3);
        EXPECT_TRUE(s.bValid);
    });
}

// The extents of the last quad drawn into a batch of layer 5.
struct Extent {
    float w, h;
};

// Types 0 and 253 turn with their heading and types 10 and 312 do not; the first two are opaque
// and the last two additive.
TEST(Bullets, DrawOnLayer5ZoomedOnTheirFirstFramesAndTurnedOnlyWhenTheyRotate) {
    struct Case {
        int type;
        bool additive;
        bool rotate;
    };
    const Case cases[] = {{0, false, true}, {10, false, false}, {253, true, true}, {312, true, false}};
    RunInGame([&] {
        CSpriteManager& sprites = g_pApp->spriteManager;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            ClearAll();
            // Heading down: a turned sprite lies across.
            FireBullet(c.type, 320, 200, 16384, 0.0f, 0);
            auto* b = static_cast<CBullet*>(Only(GROUP_ENEMY_BULLET));
            const CSpriteElement& e = Element(b->nSeq);
            // Bullets draw into the batch picked by layer 5, the sequence's table and the blend
            // mode.
            const int table = sprites.GetSequence(b->nSeq).TableID;
            const VertexBatch& batch = sprites.GetBatch(5, table, c.additive);
            auto drawn = [&] {
                const int start = batch.GetCount();
                b->Draw();
                // Each draw adds one quad as six vertices, all in opaque white.
                EXPECT_EQ(batch.GetCount(), start + 6);
                float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
                for (int i = start; i < batch.GetCount(); ++i) {
                    const LayerVertex& v = batch.GetVertices()[i];
                    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
                    y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
                    EXPECT_EQ(v.colour, 0xFFFFFFFFu);
                }
                return Extent{x1 - x0, y1 - y0};
            };
            const float w = static_cast<float>(e.nWidth), h = static_cast<float>(e.nHeight);
            // One update makes the zoom 19, which the extents below read as a factor of 1.9.
            b->Update();
            Extent first = drawn();
            // The upright scaled draw puts its corners on whole pixels.
            EXPECT_NEAR(first.w, (c.rotate ? h : w) * 1.9f, 1.0f);
            EXPECT_NEAR(first.h, (c.rotate ? w : h) * 1.9f, 1.0f);
            // Eleven updates in all bring the zoom down to 10, its floor, so the sprite draws at
            // its own size.
            for (int i = 0; i < 10; ++i)
                b->Update();
            Extent later = drawn();
            EXPECT_NEAR(later.w, c.rotate ? h : w, 0.5f);
            EXPECT_NEAR(later.h, c.rotate ? w : h, 0.5f);
        }
    });
}

TEST(FireFan7, SevenBulletsFanOutSymmetricallyAndSlowTowardTheEdges) {
    RunInGame([] {
        const CRandom before = g_pApp->random;
        // The fan uses no random draws, so the generator must be untouched.
        FireFan7(300, 100, 16384, 3.0f);
        EXPECT_TRUE(SameRandom(before));
        const auto bullets = ObjectsOf<CBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bullets.size(), 7u);
        struct Expect {
            int seq, heading;
            float speed;
        };
        // The centre bullet comes first, then pairs at plus and minus 150, 300 and 450 heading
        // units; each step out lowers the speed by 0.1 and the sequence by one, from 256 down to
        // 253.
        const Expect expected[] = {{256, 16384, 3.0f}, {255, 16234, 2.9f}, {255, 16534, 2.9f},
                                   {254, 16084, 2.8f}, {254, 16684, 2.8f}, {253, 15934, 2.7f},
                                   {253, 16834, 2.7f}};
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bullets[i]->nSeq, expected[i].seq);
            EXPECT_EQ(bullets[i]->nHeading, expected[i].heading);
            EXPECT_FLOAT_EQ(bullets[i]->fSpeed, expected[i].speed);
            // All seven bullets turn with their heading, blend additively and start from the fan's
            // origin.
            EXPECT_TRUE(bullets[i]->bRotate);
            EXPECT_TRUE(bullets[i]->bAdditive);
            EXPECT_EQ(bullets[i]->fX, 300.0f);
            EXPECT_EQ(bullets[i]->fY, 100.0f);
        }
    });
}

} // namespace
