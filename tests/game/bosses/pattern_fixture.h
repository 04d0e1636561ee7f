// What the pattern tests of the bosses share: a running game with the boss's
// sheet and a player standing where the test puts it, the bullets a pattern
// left in group 3 read back as (sequence, heading, speed, start), and the
// sound effects requested since the last look.
#pragma once

#include "game/framework/app.h"
#include "game/framework/game_world.h"
#include "game/play/bullet.h"
#include "game/play/player.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace patterns {

// Stands where the test puts it; the bosses aim at it.
struct StandingPlayer : CGameObj {
    void Update() override {}
    void Draw() override {}
};

// A field of (120, 0, 520, 480) and a standing player at (320, 400).
inline void StandInField() {
    App& app = *g_pApp;
    app.nFieldLeft = 120;
    app.nFieldTop = 0;
    app.nFieldRight = 520;
    app.nFieldBottom = 480;
    auto* player = new StandingPlayer;
    player->fX = 320.0f;
    player->fY = 400.0f;
    g_hPlayer = CHandle<CGameObj>(player);
    app.objManager.AddHandle(g_hPlayer, GROUP_PLAYER);
}

// Runs body once in a running game with the common sheets and the boss's
// sheet in table 4, a field of (120, 0, 520, 480) and a player at (320, 400).
inline void RunInGame(const char* bossSheet, const std::function<void()>& body) {
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    sheets = harness::CommonSheets();
    sheets.push_back({4, bossSheet});
    EXPECT_TRUE(harness::RunOnce([&] {
        StandInField();
        g_pApp->soundManager.PlayRequested();
        body();
    }));
}

inline CGameObj& Player() {
    return *g_hPlayer.Get();
}

inline void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
    }
}

template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : g_pApp->objManager.GetGroup(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

template <class T> T* Add(T* object, int group) {
    g_pApp->objManager.AddObject(object, group);
    return object;
}

// One bullet as fired: its heading is kept to 16 bits, its speed to 1/1000.
struct Shot {
    int seq;
    int heading;
    int speed; // thousandths
    int x, y;  // where it started, rounded
    bool operator<(const Shot& o) const {
        return std::tie(seq, heading, speed, x, y) < std::tie(o.seq, o.heading, o.speed, o.x, o.y);
    }
    bool operator==(const Shot& o) const = default;
};

inline int Milli(float v) {
    return static_cast<int>(v * 1000.0f + (v < 0 ? -0.5f : 0.5f));
}

inline Shot MakeShot(int seq, int heading, float speed, float x, float y) {
    return {seq, heading & 0xffff, Milli(speed), static_cast<int>(x + 0.5f), static_cast<int>(y + 0.5f)};
}

// The factory bullets in group 3 (sorted, or in the order they were fired),
// then taken off the field. Their position is that of their first frame, so
// read them before the next update.
inline std::vector<Shot> TakeShots(bool sorted = true) {
    std::vector<Shot> out;
    for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY_BULLET)) {
        if (!h.Get() || !h.Get()->bValid) continue;
        if (auto* b = dynamic_cast<CBullet*>(h.Get()))
            out.push_back(MakeShot(b->nSeq, b->nHeading, b->fSpeed, b->fX, b->fY));
        else if (auto* s = dynamic_cast<CSpinBullet*>(h.Get()))
            out.push_back(MakeShot(s->nSeq, s->nHeading, s->fSpeed, s->fX, s->fY));
        h->Kill();
    }
    g_pApp->objManager.Sweep();
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<Shot> Sorted(std::vector<Shot> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Headings that differ by at most one unit (float rounding of the angle).
inline bool SameHeading(int a, int b) {
    const int d = (a - b) & 0xffff;
    return d <= 1 || d >= 0xffff;
}

// Compares fired bullets with the expected ones, headings within one unit.
inline void ExpectShots(const std::vector<Shot>& got, std::vector<Shot> want) {
    want = Sorted(std::move(want));
    ASSERT_EQ(got.size(), want.size());
    std::vector<bool> used(got.size(), false);
    for (const Shot& w : want) {
        bool found = false;
        for (std::size_t i = 0; i < got.size() && !found; ++i) {
            const Shot& g = got[i];
            if (!used[i] && g.seq == w.seq && g.speed == w.speed && SameHeading(g.heading, w.heading) &&
                std::abs(g.x - w.x) <= 1 && std::abs(g.y - w.y) <= 1)
                used[i] = found = true;
        }
        EXPECT_TRUE(found) << "missing: sequence " << w.seq << " heading " << w.heading << " speed "
                           << w.speed << " at (" << w.x << ", " << w.y << ")";
    }
}

// A player shot of that damage handed to the target as the collision pass does.
inline void HitWith(CGameObj& target, int damage) {
    CPlayerShot shot{320.0f, 400.0f, 0.0f};
    shot.nDamage = damage;
    shot.nGroup = GROUP_PLAYER_SHOT;
    target.OnHit(shot);
    shot.nGroup = -1;
}

// The sound effects requested since the last call, each with its force flag;
// the requests are then played off.
inline std::map<int, bool> TakeSounds() {
    std::map<int, bool> out;
    for (int id = 0; id < 40; ++id) {
        const CSoundSlot& slot = g_pApp->soundManager.GetSlot(id);
        if (slot.bRequest) out[id] = slot.bForce;
    }
    g_pApp->soundManager.PlayRequested();
    return out;
}

// The sounds of a scripted form's life: a hit that leaves it at its first
// threshold plays nothing, the next point plays the level-up sound, the
// killing hit the explosion and the extra life's sound, and the 15th dying
// update the level-up sound again.
inline void ExpectPhaseAndDeathSounds(CGameObj& form, int hp, int firstThreshold) {
    TakeSounds();
    HitWith(form, hp - firstThreshold);
    EXPECT_TRUE(TakeSounds().empty());
    HitWith(form, 1);
    EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{3, true}}));
    HitWith(form, 100000);
    EXPECT_EQ(TakeSounds(), (std::map<int, bool>{{7, true}, {35, true}}));
    for (int u = 1; u <= 15; ++u) {
        form.Update();
        const std::map<int, bool> want = u == 15 ? std::map<int, bool>{{3, true}} : std::map<int, bool>{};
        EXPECT_EQ(TakeSounds(), want) << "dying update " << u;
    }
}

} // namespace patterns
