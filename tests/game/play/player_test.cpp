// The player and its shots inside the running game: the state machine and its
// frame counts, the clamped mouse target, the sub-step movement with a
// collision test at every sub-step, the firing cadence and its sound, what a
// hit does, and how a shot flies, hits, fades and dies.
#include "game/play/player.h"

#include "game/play/effects.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// A scene that loads the common sprite tables and runs one test body inside
// its first update once the game has started (sheets and sound effects
// loaded), with the application object of a real game around it.
class PlayerTestScene : public CGameScene {
public:
    // A function-local static holds the test body. The factory builds the scene with no arguments,
    // so this is how the body reaches it. RunInGame sets it before the run and clears it after.
    static std::function<void()>& Body() {
        static std::function<void()> f;
        return f;
    }
    // Loads four sprite tables from one sheet into slots 0 to 3. The player and its shots draw
    // from table 1, which RunInGame asserts is loaded and which Vertices reads.
    void Init() override {
        CSpriteManager& sprites = g_pApp->spriteManager;
        const char* names[] = {"system", "system2", "system3", "table1"};
        for (int t = 0; t < 4; ++t) {
            const std::string name = names[t];
            sprites.LoadSpriteTable(t, "data\\sprite.qim", name.c_str(), true,
                                    ("data\\" + name + ".spd").c_str());
        }
    }
    void Update() override {
        if (!g_pApp->bStarted) return; // the game's start goes on after the first frame
        if (Body()) Body()();
        // Asks to exit after one pass, so each RunInGame is one game start with one body call.
        RequestExit();
    }
    void Draw() override {}
};

class PlayerTestFactory : public CGameSceneFactory {
public:
    CGameScene* Create(int id) override { return id == SCENE_LOGO ? new PlayerTestScene : nullptr; }
};

// An ASSERT failing inside the body returns only from the wrapping lambda, so ran stays false and
// the EXPECT after the run reports it. Body is cleared afterwards because the lambda captures ran
// and body by reference; keeping it would leave a later run calling into a finished frame.
void RunInGame(std::function<void()> body) {
    bool ran = false;
    PlayerTestScene::Body() = [&] {
        ASSERT_TRUE(g_pApp->spriteManager.IsSpriteTableLoaded(1));
        body();
        ran = true;
    };
    harness::Options options;
    options.makeFactory = [] { return new PlayerTestFactory; };
    harness::Run(options);
    PlayerTestScene::Body() = nullptr;
    EXPECT_TRUE(ran);
}

// A fresh play field (the narrowed one of running play) and a new player,
// held by g_hPlayer and put into group 5 as the play scene does.
CPlayer* NewPlayer(int state) {
    App& app = *g_pApp;
    // Kills and sweeps every object left by an earlier case, such as shots, touchables, effects or
    // an earlier player. Group counts then start at zero.
    app.objManager.KillAll();
    app.objManager.Sweep();
    app.nFieldLeft = 120;
    app.nFieldRight = 520;
    app.nFieldTop = 0;
    app.nFieldBottom = 480;
    app.nLives = 8;
    app.bInvincible = false;
    app.mouse = MouseState{};
    app.mouse.nX = 320;
    app.mouse.nY = 240;
    // The new player replaces whatever g_hPlayer held. It is put in the player group before
    // SetState, so entry actions run on a registered player.
    auto* player = new CPlayer;
    g_hPlayer = CHandle<CGameObj>(player);
    app.objManager.AddHandle(g_hPlayer, GROUP_PLAYER);
    player->SetState(state);
    return player;
}

void SetMouse(int x, int y, bool left = false, bool right = false) {
    MouseState& m = g_pApp->mouse;
    m.nX = x;
    m.nY = y;
    m.bLeft = left ? 1 : 0;
    m.bRight = right ? 1 : 0;
}

// Counts only valid objects. Killed ones can stay in the group until a sweep, and counting them
// would overstate what is alive.
int GroupSize(int group) {
    int n = 0;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group))
        if (h.Get() && h.Get()->bValid) ++n;
    return n;
}

template <class T> std::vector<T*> GroupOf(int group) {
    std::vector<T*> out;
    for (const CHandle<CObj>& h : g_pApp->objManager.GetGroup(group))
        if (auto* o = dynamic_cast<T*>(h.Get()); o && o->bValid) out.push_back(o);
    return out;
}

// Whether the sound was requested since the last call; the request is then
// consumed as the main loop would.
bool TakeSoundRequest(int id) {
    // Reads the flag before PlayRequested consumes it. Calling this once before a check clears any
    // request left by earlier code.
    const bool requested = g_pApp->soundManager.GetSlot(id).bRequest;
    g_pApp->soundManager.PlayRequested();
    return requested;
}

// Something to touch: one hit circle at a fixed place; counts what happens
// to it.
struct Touchable : CGameObj {
    // One hit circle of radius r at the object's own place, with collision on. Whatever touches it
    // is tested against this single circle.
    Touchable(float x, float y, float r) {
        fX = x;
        fY = y;
        bCollide = true;
        hitCircles.nCount = 1;
        hitCircles.circle[0] = {x, y, r};
    }
    void Update() override {}
    void Draw() override {}
    // Records the damage only for player shots, so the shot tests can compare the exact values
    // carried.
    void OnHit(CGameObj& other) override {
        ++nHits;
        if (auto* shot = dynamic_cast<CPlayerShot*>(&other)) damage.push_back(shot->GetDamage());
    }
    // Counts the erase and leaves the object valid. A bullet clear therefore shows up as a count
    // on one object instead of a removal.
    void Erase() override { ++nErased; }
    int nHits = 0;
    int nErased = 0;
    std::vector<int> damage;
};

Touchable* AddTouchable(int group, float x, float y, float r = 2.0f) {
    auto* t = new Touchable(x, y, r);
    g_pApp->objManager.AddObject(t, group);
    return t;
}

// Updates until the state changes; the number of updates, or 0 when it did
// not change within `limit`.
int UpdatesInState(CPlayer& p, int limit) {
    const int state = p.nState;
    for (int i = 1; i <= limit; ++i) {
        p.Update();
        if (p.nState != state) return i;
    }
    return 0;
}

// --- States ---

TEST(PlayerState, SetStateEntryActions) {
    RunInGame([] {
        struct Case {
            int kind;
            bool collide;
            bool scaleReset;
            float x, y; // position afterwards (from 200.7, 100.2)
            int prevX, prevY;
        };
        // Each row gives, for one kind, the collision flag, whether scale goes back to 1, and the
        // resulting position and previous position. Kind 1 moves to 320,360. Kinds 6 and 8 move to
        // 320,240 and carry the previous position along. Kinds 3 and 7 set the previous position
        // to the truncated 200,100. Kind 9 changes only nState.
        const Case cases[] = {
            {1, false, false, 320, 360, 7, 8},          {2, false, true, 200.7f, 100.2f, 7, 8},
            {3, true, true, 200.7f, 100.2f, 200, 100},  {4, false, true, 200.7f, 100.2f, 7, 8},
            {5, false, true, 200.7f, 100.2f, 7, 8},     {6, false, true, 320, 240, 320, 240},
            {7, false, true, 200.7f, 100.2f, 200, 100}, {8, false, true, 320, 240, 320, 240},
            {9, false, false, 200.7f, 100.2f, 7, 8},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("kind " + std::to_string(c.kind));
            CPlayer* p = NewPlayer(3);
            p->fX = 200.7f;
            p->fY = 100.2f;
            p->fScaleX = p->fScaleY = 3.0f;
            p->nPrevX = 7;
            p->nPrevY = 8;
            p->nSubSteps = 5;
            // Every timer starts at 9. Any timer that comes back as 0 was reset by this kind; the
            // checks below expect each timer to be reset only by its own state.
            p->nEntryTimer = p->nGlideTimer = p->nDyingTimer = p->nFinalTimer = 9;
            p->SetState(c.kind);
            EXPECT_EQ(p->nState, c.kind);
            EXPECT_EQ(p->bCollide, c.collide);
            EXPECT_EQ(p->fScaleX, c.scaleReset ? 1.0f : 3.0f);
            EXPECT_EQ(p->fScaleY, p->fScaleX);
            EXPECT_FLOAT_EQ(p->fX, c.x);
            EXPECT_FLOAT_EQ(p->fY, c.y);
            EXPECT_EQ(p->nPrevX, c.prevX);
            EXPECT_EQ(p->nPrevY, c.prevY);
            const bool resetsSubSteps = c.kind == 3 || c.kind == 6 || c.kind == 7 || c.kind == 8;
            EXPECT_EQ(p->nSubSteps, resetsSubSteps ? 0 : 5);
            EXPECT_EQ(p->nEntryTimer, c.kind == 1 ? 0 : 9);
            EXPECT_EQ(p->nGlideTimer, c.kind == 2 ? 0 : 9);
            EXPECT_EQ(p->nDyingTimer, c.kind == 4 ? 0 : 9);
            EXPECT_EQ(p->nFinalTimer, c.kind == 5 ? 0 : 9);
        }
    });
}

TEST(PlayerState, ConstructionValues) {
    RunInGame([] {
        CPlayer p;
        EXPECT_EQ(p.nState, 0);
        EXPECT_EQ(p.fX, 320.0f);
        EXPECT_EQ(p.fY, 240.0f);
        EXPECT_EQ(p.nSeq, 161);
        EXPECT_TRUE(p.bCollide);
        EXPECT_TRUE(p.bFireReady);
        EXPECT_EQ(p.nBobPhase1, 3);
        EXPECT_EQ(p.nBobPhase2, 0);
        EXPECT_EQ(p.nPrevX, 320);
        EXPECT_EQ(p.nPrevY, 240);
    });
}

// The timings come from chaining the states, each started by the previous one's end, so one
// off-by-one in any state shifts every later count.
TEST(PlayerState, LifeCycleFrameCounts) {
    RunInGame([] {
        // Entry 80 updates, then the glide of 181, then play.
        CPlayer* p = NewPlayer(1);
        EXPECT_EQ(UpdatesInState(*p, 1000), 80);
        EXPECT_EQ(p->nState, 2);
        EXPECT_EQ(p->fScaleX, 1.0f);
        EXPECT_EQ(UpdatesInState(*p, 1000), 181);
        EXPECT_EQ(p->nState, 3);
        EXPECT_TRUE(p->bCollide);

        // Dying lasts 61 updates: back to the glide while a life is left...
        p->SetState(4);
        EXPECT_EQ(UpdatesInState(*p, 1000), 61);
        EXPECT_EQ(p->nState, 2);
        // ... else to the final burst of 241 and game over, which stays.
        g_pApp->nLives = 0;
        p->SetState(4);
        EXPECT_EQ(UpdatesInState(*p, 1000), 61);
        EXPECT_EQ(p->nState, 5);
        EXPECT_EQ(UpdatesInState(*p, 1000), 241);
        EXPECT_EQ(p->nState, 8);
        // Game over (8) never ends by itself; UpdatesInState gives 0 after 1000 updates.
        EXPECT_EQ(UpdatesInState(*p, 1000), 0);

        // Parked, game over, held and unknown states stay where they are.
        for (int state : {6, 7, 8, 9}) {
            p->SetState(state);
            EXPECT_EQ(UpdatesInState(*p, 500), 0) << state;
        }
    });
}

TEST(PlayerState, IsInPlay) {
    RunInGame([] {
        struct Case {
            int state;
            int lives;
            bool inPlay;
        };
        // Dying (4) counts as in play only while lives remain: 2 lives gives true, 0 gives false.
        // States 0, 5, 8 and 9 never count. States 1, 2, 3, 6 and 7 count whatever the lives.
        const Case cases[] = {
            {0, 8, false}, {1, 8, true}, {2, 0, true}, {3, 0, true},  {4, 2, true},  {4, 0, false},
            {5, 8, false}, {6, 0, true}, {7, 0, true}, {8, 8, false}, {9, 8, false},
        };
        CPlayer* p = NewPlayer(6);
        for (const Case& c : cases) {
            p->nState = c.state;
            g_pApp->nLives = c.lives;
            EXPECT_EQ(p->IsInPlay(), c.inPlay) << "state " << c.state << " lives " << c.lives;
        }
    });
}

// --- Movement ---

TEST(PlayerMove, TargetIsTheMouseHeldInsideTheField) {
    RunInGame([] {
        NewPlayer(6); // field 120..520 x 0..480
        struct Case {
            int mx, my, tx, ty;
        };
        // With the field 120..520 by 0..480, the target is held to x 132..507 and y 12..467. For
        // example mouse 0,0 gives 132,12; 508,468 gives 507,467; and -50,900 gives 132,467, each
        // axis clamped on its own.
        const Case cases[] = {
            {320, 240, 320, 240}, {0, 0, 132, 12},      {131, 11, 132, 12},   {132, 12, 132, 12},
            {507, 467, 507, 467}, {508, 468, 507, 467}, {639, 479, 507, 467}, {-50, 900, 132, 467},
        };
        for (const Case& c : cases) {
            SetMouse(c.mx, c.my);
            int tx = 0, ty = 0;
            CPlayer::GetClampedTarget(&tx, &ty);
            EXPECT_EQ(tx, c.tx) << c.mx;
            EXPECT_EQ(ty, c.ty) << c.my;
        }
    });
}

TEST(PlayerMove, SubStepsFollowTheDistance) {
    RunInGame([] {
        struct Case {
            int fromX, toX; // y stays at 240
            int subSteps;
        };
        // The distances 7, 8, 23 and 80 give 0, 1, 2 and 10 sub-steps, which fits one sub-step per
        // 8 pixels. A move to 800 is clamped to 507, a 367-pixel move, and is still held to 10.
        // Zero distance gives 0.
        const Case cases[] = {
            {300, 307, 0}, {300, 308, 1}, {300, 323, 2}, {200, 280, 10}, {140, 800, 10}, {300, 300, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("to " + std::to_string(c.toX));
            CPlayer* p = NewPlayer(3);
            p->fX = static_cast<float>(c.fromX);
            p->fY = 240.0f;
            SetMouse(c.toX, 240);
            p->Update();
            EXPECT_EQ(p->nSubSteps, c.subSteps);
            EXPECT_EQ(p->nPrevX, c.fromX);
            EXPECT_EQ(p->fX, static_cast<float>(std::min(c.toX, 507)));
            EXPECT_EQ(p->nState, 3);
        }
    });
}

TEST(PlayerMove, ABulletBetweenTwoPositionsIsHitAtItsSubStep) {
    RunInGame([] {
        // From 140 to 340: 25 sub-steps held to 10, each 200 / 11 = 18 pixels:
        // 140, 158, ..., 302, then 340.
        struct Case {
            float bulletX;
            bool hit;
            float stopX;
        };
        const Case cases[] = {
            {140, true, 140},  // the first sub-step is the old position
            {212, true, 212},  // the fifth
            {302, true, 302},  // the last
            {340, true, 340},  // the landing place
            {324, false, 340}, // between the last sub-step and the landing: missed
            {221, false, 340}, // 9 pixels from the sub-steps 212 and 230 on either side: missed
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("bullet at " + std::to_string(c.bulletX));
            CPlayer* p = NewPlayer(3);
            p->fX = 140.0f;
            p->fY = 240.0f;
            // Player circle 3 + bullet 2: touching within 5 pixels.
            Touchable* bullet = AddTouchable(GROUP_ENEMY_BULLET, c.bulletX, 240.0f);
            // The fire button is held so the checks can show that the firing step still runs after
            // a hit on the way.
            SetMouse(340, 240, true);
            p->Update();
            EXPECT_EQ(bullet->nHits, c.hit ? 1 : 0);
            EXPECT_EQ(p->nState, c.hit ? 4 : 3);
            EXPECT_EQ(p->fX, c.stopX);
            // A hit on the way stops the move and leaves no afterimages; one
            // at the landing place keeps them...
            EXPECT_EQ(p->nSubSteps, c.hit && c.stopX != 340 ? 0 : 10);
            // ... and the firing step still runs.
            EXPECT_EQ(GroupSize(GROUP_PLAYER_SHOT), 1);
            // A hit costs two lives, 8 to 6; a miss costs nothing.
            EXPECT_EQ(g_pApp->nLives, c.hit ? 6 : 8);
        }
    });
}

TEST(PlayerMove, GlideEasesTowardTheMouseAndOnlyCollectsItems) {
    RunInGame([] {
        CPlayer* p = NewPlayer(2);
        p->fX = 200.0f;
        p->fY = 240.0f;
        SetMouse(300, 240);
        // All three circles have radius 40 and overlap the path. Only the item is touched during
        // the glide, and the bullet and enemy are passed without harm.
        Touchable* bullet = AddTouchable(GROUP_ENEMY_BULLET, 250.0f, 240.0f, 40.0f);
        Touchable* enemy = AddTouchable(GROUP_ENEMY, 250.0f, 240.0f, 40.0f);
        Touchable* medal = AddTouchable(GROUP_ITEM, 250.0f, 240.0f, 40.0f);
        p->Update(); // half the way at first
        EXPECT_FLOAT_EQ(p->fX, 250.0f);
        EXPECT_EQ(p->nPrevX, 200);
        EXPECT_FALSE(p->bCollide);
        EXPECT_EQ(medal->nHits, 1);
        EXPECT_EQ(bullet->nHits, 0);
        EXPECT_EQ(enemy->nHits, 0);
        // The pull tightens: at timer 90 the divisor is 1.5.
        p->nGlideTimer = 90;
        p->fX = 0.0f;
        SetMouse(507, 240);
        p->Update();
        // With the divisor 1.5 the move from 0 toward 507 covers 507 / 1.5 = 338 in one update.
        EXPECT_FLOAT_EQ(p->fX, 507.0f / 1.5f);
        EXPECT_EQ(p->nState, 2);
        EXPECT_EQ(g_pApp->nLives, 8);
    });
}

TEST(PlayerMove, HeldFollowsTheMouseCollectsItemsAndNeitherFiresNorIsHit) {
    RunInGame([] {
        CPlayer* p = NewPlayer(7);
        p->fX = 200.0f;
        SetMouse(400, 100, true);
        Touchable* bullet = AddTouchable(GROUP_ENEMY_BULLET, 400.0f, 100.0f);
        Touchable* medal = AddTouchable(GROUP_ITEM, 400.0f, 100.0f);
        for (int i = 0; i < 5; ++i)
            p->Update();
        // The held player lands on the mouse target on every update. All five updates touch the
        // item, and the bullet is never hit.
        EXPECT_EQ(p->fX, 400.0f);
        EXPECT_EQ(p->fY, 100.0f);
        EXPECT_EQ(p->nSubSteps, 0); // standing on the target since the first update
        EXPECT_EQ(medal->nHits, 5);
        EXPECT_EQ(bullet->nHits, 0);
        EXPECT_FALSE(p->bCollide);
        EXPECT_EQ(GroupSize(GROUP_PLAYER_SHOT), 0);
        // Both the previous and current x are moved to 0, so the next update makes a 300-pixel
        // move toward 300. In play that would use 10 sub-steps; here it is held to 3.
        p->nPrevX = 0;
        p->fX = 0.0f;
        SetMouse(300, 100);
        p->Update();
        EXPECT_EQ(p->nSubSteps, 3); // held to 3
        EXPECT_EQ(p->nState, 7);
    });
}

TEST(PlayerMove, DyingWobblesSinksAndStaysInTheField) {
    RunInGame([] {
        CPlayer* p = NewPlayer(4);
        p->fX = 300.0f;
        p->fY = 467.0f;
        // The bullet sits far from the player at 0,0, so its erase count shows that the periodic
        // clear reaches bullets anywhere, not only ones nearby.
        Touchable* bullet = AddTouchable(GROUP_ENEMY_BULLET, 0.0f, 0.0f);
        for (int i = 0; i < 21; ++i) {
            p->Update();
            EXPECT_LT(p->fY, 468.0f);
            EXPECT_GE(p->fX, 132.0f);
            EXPECT_LE(p->fX, 507.0f);
        }
        EXPECT_EQ(p->fY, 467.5f); // 468 and above become 467
        // Bullets are cleared on updates 1, 11, 21.
        EXPECT_EQ(bullet->nErased, 3);
        // Sparks only when no life is left.
        EXPECT_EQ(GroupSize(GROUP_EFFECT), 0);
        g_pApp->nLives = 0;
        p->Update();
        // With no life left the same dying update also adds one spark to the effect group, which
        // was empty up to then.
        EXPECT_EQ(GroupOf<CParticle>(GROUP_EFFECT).size(), 1u);
    });
}

TEST(PlayerMove, EntryShrinksFromFarAwayAndSendsDebris) {
    RunInGame([] {
        CPlayer* p = NewPlayer(1);
        SetMouse(200, 100);
        p->Update();
        EXPECT_EQ(p->fX, 320.0f); // no pull on the first update
        EXPECT_EQ(p->fY, 360.0f);
        // The first entry update leaves the position where SetState(1) put it and starts the scale
        // at 17, ignoring the mouse.
        EXPECT_FLOAT_EQ(p->fScaleX, 17.0f);
        for (int i = 1; i < 80; ++i)
            p->Update();
        EXPECT_EQ(p->nState, 2);
        // Debris every update for 40 updates, then every third: 40 + 13.
        EXPECT_EQ(GroupOf<CDebris>(GROUP_EFFECT).size(), 53u);
    });
}

// --- Firing ---

TEST(PlayerFire, EverySecondFrameWithTheSoundOnShots1_6_11) {
    RunInGame([] {
        CPlayer* p = NewPlayer(3);
        // Clears any sound-5 request left by earlier setup, so the first check sees only this
        // loop's shots.
        TakeSoundRequest(5);
        std::vector<int> shotFrames, soundFrames;
        std::vector<float> trims;
        SetMouse(320, 240, true);
        for (int frame = 1; frame <= 23; ++frame) {
            const int before = GroupSize(GROUP_PLAYER_SHOT);
            p->Update();
            if (GroupSize(GROUP_PLAYER_SHOT) > before) {
                shotFrames.push_back(frame);
                trims.push_back(GroupOf<CPlayerShot>(GROUP_PLAYER_SHOT).back()->fWidthTrim);
            }
            if (TakeSoundRequest(5)) soundFrames.push_back(frame);
        }
        // With the button held a shot appears every second update, on the odd frames. The sound
        // goes with every fifth shot, so shots 1, 6 and 11 land on frames 1, 11 and 21.
        EXPECT_EQ(shotFrames, (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}));
        EXPECT_EQ(soundFrames, (std::vector<int>{1, 11, 21}));
        ASSERT_EQ(trims.size(), 12u);
        for (size_t i = 0; i < trims.size(); ++i)
            EXPECT_EQ(trims[i], CPlayer::kWidthTrim[i % 10]);
        const CPlayerShot* shot = GroupOf<CPlayerShot>(GROUP_PLAYER_SHOT).front();
        EXPECT_EQ(shot->fX, 320.0f);
        EXPECT_EQ(shot->fY, 240.0f);

        // Releasing restarts the count; the readiness flag keeps its value, so
        // after a frame that fired the next press waits one frame.
        SetMouse(320, 240, false);
        p->Update();
        EXPECT_EQ(p->nShotCount, 0);
        // The last held update (frame 23) fired, so readiness is false. The release resets
        // nShotCount but leaves readiness alone.
        EXPECT_FALSE(p->bFireReady);
        SetMouse(320, 240, true);
        const int before = GroupSize(GROUP_PLAYER_SHOT);
        p->Update();
        EXPECT_EQ(GroupSize(GROUP_PLAYER_SHOT), before);
        EXPECT_FALSE(TakeSoundRequest(5));
        p->Update();
        EXPECT_EQ(GroupSize(GROUP_PLAYER_SHOT), before + 1);
        // The count was reset, so this is shot 1 again and it brings the sound.
        EXPECT_TRUE(TakeSoundRequest(5));
    });
}

TEST(PlayerFire, OnlyGlideAndPlayFire) {
    RunInGame([] {
        for (int state : {1, 2, 3, 4, 5, 6, 7, 8}) {
            CPlayer* p = NewPlayer(state);
            SetMouse(320, 240, true);
            p->Update();
            // Each state gets a fresh player and an empty shot group. Only glide (2) and play (3)
            // produce a shot on their first held update.
            EXPECT_EQ(GroupSize(GROUP_PLAYER_SHOT), state == 2 || state == 3 ? 1 : 0) << state;
        }
    });
}

// --- Hits ---

TEST(PlayerHit, OnlyInPlayAndOnlyFromGroups0_2_3) {
    RunInGame([] {
        struct Case {
            int state;
            int group;
            bool hit;
        };
        // Only play (3) takes hits, and only from groups 0, 2 and 3. Groups 1, 4 and 6 do nothing,
        // as does a group-3 touch in any other state.
        const Case cases[] = {
            {3, 0, true},  {3, 2, true},  {3, 3, true},  {3, 1, false}, {3, 4, false}, {3, 6, false},
            {2, 3, false}, {1, 3, false}, {4, 3, false}, {7, 2, false}, {6, 2, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("state " + std::to_string(c.state) + " group " + std::to_string(c.group));
            CPlayer* p = NewPlayer(c.state);
            Touchable* bullet = AddTouchable(GROUP_ENEMY_BULLET, 0.0f, 0.0f);
            // Clears the hit sound first, so the check below sees only a request made by this
            // OnHit.
            TakeSoundRequest(6);
            Touchable other(0.0f, 0.0f, 1.0f);
            other.nGroup = c.group;
            p->OnHit(other);
            EXPECT_EQ(p->nState, c.hit ? 4 : c.state);
            EXPECT_EQ(g_pApp->nLives, c.hit ? 6 : 8);
            // A hit erases the registered bullet once. This is the bullet clear that comes with
            // losing a life.
            EXPECT_EQ(bullet->nErased, c.hit ? 1 : 0);
            EXPECT_EQ(TakeSoundRequest(6), c.hit);
            // A hit leaves 24 debris pieces and one flash animation, and nothing else, in the
            // effect group.
            EXPECT_EQ(GroupOf<CDebris>(GROUP_EFFECT).size(), c.hit ? 24u : 0u);
            EXPECT_EQ(GroupOf<CAnimEffect>(GROUP_EFFECT).size(), c.hit ? 1u : 0u);
            other.nGroup = -1;
        }
    });
}

TEST(PlayerHit, DebrisScattersFromThePlayerWithItsRandomSet) {
    RunInGame([] {
        CPlayer* p = NewPlayer(3);
        p->fX = 250.0f;
        p->fY = 300.0f;
        Touchable bullet(0.0f, 0.0f, 1.0f);
        bullet.nGroup = GROUP_ENEMY_BULLET;
        p->OnHit(bullet);
        bullet.nGroup = -1;
        const auto debris = GroupOf<CDebris>(GROUP_EFFECT);
        ASSERT_EQ(debris.size(), 24u);
        for (const CDebris* d : debris) {
            EXPECT_EQ(d->fCentreX, 250.0f);
            EXPECT_EQ(d->fCentreY, 300.0f);
            // Each piece starts on the player's position with a radius of 20 to 29, a radius step
            // of 0 to 1.8, a spin in [-500, 500), a life of 25 to 31, and a depth of 5 to 184
            // falling by 2 an update.
            EXPECT_GE(d->fRadius, 20.0f);
            EXPECT_LE(d->fRadius, 29.0f);
            EXPECT_GE(d->fRadiusStep, 0.0f);
            EXPECT_LE(d->fRadiusStep, 1.8f + 1e-5f);
            EXPECT_GE(d->nSpin, -500);
            EXPECT_LT(d->nSpin, 500);
            // Fragments turning one way or the other use their own picture and tilt.
            const int base = d->nSpin >= 0 ? -0x6000 : -0x2000;
            EXPECT_EQ(d->nSeq, d->nSpin >= 0 ? 173 : 172);
            EXPECT_GE(d->nAngleOffset, base - 3000);
            EXPECT_LT(d->nAngleOffset, base + 3000);
            EXPECT_GE(d->nLife, 25);
            EXPECT_LE(d->nLife, 31);
            EXPECT_GE(d->fDepth, 5.0f);
            EXPECT_LE(d->fDepth, 30.0f + 149.0f + 5.0f);
            EXPECT_EQ(d->fDepthStep, -2.0f);
            EXPECT_FALSE(d->bNoAdditive);
        }
        const auto flash = GroupOf<CAnimEffect>(GROUP_EFFECT);
        ASSERT_EQ(flash.size(), 1u);
        EXPECT_EQ(flash[0]->nSeq, 236);
        EXPECT_EQ(flash[0]->fScaleX, 1.5f);
        EXPECT_EQ(flash[0]->fX, 250.0f);
    });
}

TEST(PlayerHit, InvincibleLosesNothingAndWithTheRightButtonIgnoresTheHit) {
    RunInGame([] {
        struct Case {
            bool invincible;
            bool right;
            int state;
            int lives;
            int effects;
        };
        // The 25 effects are the 24 debris pieces plus the flash. The right button alone does not
        // stop a hit. Invincibility keeps the lives but still plays the dying sequence. Only both
        // together skip the hit entirely.
        const Case cases[] = {
            {false, false, 4, 6, 25},
            {false, true, 4, 6, 25},
            {true, false, 4, 8, 25}, // the whole dying sequence, at no cost
            {true, true, 3, 8, 0},   // ignored altogether
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.invincible) + " " + std::to_string(c.right));
            CPlayer* p = NewPlayer(3);
            g_pApp->bInvincible = c.invincible;
            SetMouse(320, 240, false, c.right);
            AddTouchable(GROUP_ENEMY, 320.0f, 240.0f);
            p->Update();
            EXPECT_EQ(p->nState, c.state);
            EXPECT_EQ(g_pApp->nLives, c.lives);
            EXPECT_EQ(GroupSize(GROUP_EFFECT), c.effects);
        }
    });
}

TEST(PlayerHit, TheLastLifeLeadsThroughSparksToGameOver) {
    RunInGame([] {
        CPlayer* p = NewPlayer(3);
        g_pApp->nLives = 2;
        AddTouchable(GROUP_ENEMY_BULLET, 320.0f, 240.0f);
        p->Update();
        // The hit takes the last two lives, 2 to 0, so the player is out of play while still
        // dying.
        EXPECT_EQ(p->nState, 4);
        EXPECT_EQ(g_pApp->nLives, 0);
        EXPECT_FALSE(p->IsInPlay());
        // An odd half life left is not taken below zero.
        g_pApp->nLives = 1;
        p->SetState(3);
        AddTouchable(GROUP_ENEMY_BULLET, 320.0f, 240.0f);
        p->Update();
        EXPECT_EQ(g_pApp->nLives, 0);

        // Earlier effects are cleared, so the particle counts below cover only the dying and
        // final-burst updates.
        g_pApp->objManager.KillGroup(GROUP_EFFECT);
        g_pApp->objManager.Sweep();
        EXPECT_EQ(UpdatesInState(*p, 100), 61);
        EXPECT_EQ(GroupOf<CParticle>(GROUP_EFFECT).size(), 61u); // one spark an update
        EXPECT_EQ(p->nState, 5);
        g_pApp->objManager.KillGroup(GROUP_EFFECT);
        g_pApp->objManager.Sweep();
        const float y = p->fY;
        EXPECT_EQ(UpdatesInState(*p, 300), 241);
        EXPECT_EQ(p->nState, 8);
        // The final burst adds three particles an update for 30 of its updates, 90 in all.
        EXPECT_EQ(GroupOf<CParticle>(GROUP_EFFECT).size(), 90u); // three an update for 30
        EXPECT_FLOAT_EQ(p->fY, 240.0f);                          // game over parks it again
        // Before the burst the player had sunk below 240. Entering game over puts it back at 240,
        // as SetState(8) does.
        EXPECT_GT(y, 240.0f);
    });
}

// --- Shots ---

TEST(PlayerShot, DamageScaleAndFlight) {
    RunInGame([] {
        NewPlayer(6);
        // The constructor truncates the position, 100.9 to 100 and 400.5 to 400. It starts with
        // damage 4 and an x scale of 0.4.
        CPlayerShot s(100.9f, 400.5f, 0.12f);
        EXPECT_EQ(s.fX, 100.0f);
        EXPECT_EQ(s.fY, 400.0f);
        EXPECT_EQ(s.nDamage, 4);
        EXPECT_EQ(s.fScaleX, 0.4f);
        EXPECT_EQ(s.fScaleY, 1.0f);
        EXPECT_EQ(s.nSeq, 180);
        EXPECT_TRUE(s.bCollide);
        const int damage[] = {3, 2, 2, 2};
        const float scale[] = {0.6f, 0.8f, 1.0f, 1.0f};
        // Each update moves the shot 32 up. Damage goes to 3 after the first update and then 2,
        // and the x scale grows by 0.2 until it holds at 1.
        for (int i = 0; i < 4; ++i) {
            s.Update();
            EXPECT_EQ(s.nDamage, damage[i]);
            EXPECT_FLOAT_EQ(s.fScaleX, scale[i]);
            EXPECT_EQ(s.fY, 400.0f - 32.0f * static_cast<float>(i + 1));
            EXPECT_EQ(s.GetDamage(), s.nDamage);
        }
    });
}

TEST(PlayerShot, DiesMoreThan32PixelsOutsideTheField) {
    RunInGame([] {
        NewPlayer(6); // field 120..520 x 0..480
        struct Case {
            float x, y;
            int vx, vy;
            bool alive;
        };
        // The shot stays alive from 32 outside the top and left edges inclusive: y -32 and x 88
        // are alive. It dies at 32 outside the bottom and right edges: y 512 and x 552 die, but
        // 511 and 551 are alive. Positions are checked after one update's move.
        const Case cases[] = {
            {300, 0, 0, -32, true},                           // -32: on the edge of the margin
            {300, -1, 0, -32, false},                         // -33
            {88, 100, 0, 0, true},                            // left - 32
            {87, 100, 0, 0, false},   {551, 100, 0, 0, true}, // right + 32 is already outside
            {552, 100, 0, 0, false},  {300, 511, 0, 0, true}, {300, 512, 0, 0, false},
        };
        for (const Case& c : cases) {
            CPlayerShot s(c.x, c.y, 0.0f);
            s.nVX = c.vx;
            s.nVY = c.vy;
            s.Update();
            EXPECT_EQ(s.bValid, c.alive) << c.x << "," << c.y;
        }
    });
}

TEST(PlayerShot, AVanishingShotFadesForExactlyThreeUpdates) {
    RunInGame([] {
        NewPlayer(6);
        CPlayerShot s(300, 300, 0.0f);
        s.Update();
        s.Update(); // scale 0.8
        // Vanish stops collision and starts a three-update fade. A second call leaves the timer at
        // 3.
        s.Vanish();
        EXPECT_TRUE(s.bVanishing);
        EXPECT_FALSE(s.bCollide);
        s.Vanish(); // once only
        EXPECT_EQ(s.nVanishTimer, 3);
        const float y0 = s.fY;
        // During the fade the upward speed halves each update from -32 to -16, -8 and -4, so the
        // shot moves 16, 8 and then 4 more. The x scale drops 0.2 an update from 0.8.
        const int vy[] = {-16, -8, -4};
        const float dy[] = {-16, -24, -28};
        const float scale[] = {0.6f, 0.4f, 0.2f};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(s.bValid);
            s.Update();
            EXPECT_EQ(s.nVY, vy[i]);
            EXPECT_EQ(s.fY, y0 + dy[i]);
            EXPECT_NEAR(s.fScaleX, scale[i], 1e-6);
        }
        EXPECT_FALSE(s.bValid);
    });
}

TEST(PlayerShot, HitsEnemiesButPassesClass1000AndIgnoresOtherGroups) {
    RunInGame([] {
        struct Case {
            int group;
            int nClass;
            int damage; // what the shot carries when hit
            bool vanishes;
            int sparks;
        };
        // Hits from groups 0 and 2 make the shot vanish, but class 1000 is passed. Three sparks
        // appear only when the shot still carries damage 3; with damage 2 it vanishes without
        // sparks. Groups 1 and 3 are ignored.
        const Case cases[] = {
            {2, 0, 3, true, 3},     {2, 0, 2, true, 0},  {0, 0, 3, true, 3},
            {2, 1000, 3, false, 0}, {3, 0, 3, false, 0}, {1, 0, 3, false, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("group " + std::to_string(c.group) + " class " + std::to_string(c.nClass));
            NewPlayer(6);
            CPlayerShot s(300, 300, 0.0f);
            s.nDamage = c.damage;
            Touchable other(300, 300, 5);
            other.nGroup = c.group;
            other.nClass = c.nClass;
            s.OnHit(other);
            EXPECT_EQ(s.bVanishing, c.vanishes);
            EXPECT_EQ(s.bCollide, !c.vanishes);
            const auto sparks = GroupOf<CParticle>(GROUP_EFFECT);
            ASSERT_EQ(static_cast<int>(sparks.size()), c.sparks);
            for (const CParticle* spark : sparks) {
                EXPECT_EQ(spark->nSeq, 166);
                EXPECT_GE(spark->fX, 290.0f);
                EXPECT_LE(spark->fX, 310.0f);
                EXPECT_GT(spark->fVY, 0.0f);
            }
            other.nGroup = -1;
        }
    });
}

TEST(PlayerShot, FiredShotsHitEnemiesInTheRunningLoopWithDamage3ThenPassClass1000) {
    RunInGame([] {
        CPlayer* p = NewPlayer(3);
        p->fY = 400.0f;
        SetMouse(320, 400, true);
        // The shot leaves during the player's update (group 5) and first moves
        // in the next frame's group-4 update: 400 - 32.
        Touchable* enemy = AddTouchable(GROUP_ENEMY, 320.0f, 368.0f, 4.0f);
        Touchable* ghost = AddTouchable(GROUP_ENEMY, 320.0f, 336.0f, 4.0f);
        ghost->nClass = 1000;
        CObjManager& objects = g_pApp->objManager;
        // The player fires here. The shot waits at 400 and the enemy at 368 is untouched until the
        // next update.
        objects.UpdateAll(); // the player moves and fires
        EXPECT_EQ(p->fY, 400.0f);
        EXPECT_EQ(enemy->nHits, 0);
        SetMouse(320, 400, false);
        // Released so no new shot joins the check. This update moves the shot to 368, where it
        // hits with damage 3 and starts vanishing.
        objects.UpdateAll(); // the shot hits
        EXPECT_EQ(enemy->damage, std::vector<int>{3});
        objects.UpdateAll();
        objects.UpdateAll();
        objects.UpdateAll();        // the third update of the fade kills the shot
        EXPECT_EQ(enemy->nHits, 1); // the vanishing shot collides no more
        // The fade slows the shot, so it never reaches 336 while still colliding.
        EXPECT_EQ(ghost->nHits, 0); // it had stopped colliding before it got there
        EXPECT_EQ(GroupSize(GROUP_PLAYER_SHOT), 0);

        // A shot meeting a class-1000 object flies on and still tells it its damage.
        Touchable* wall = AddTouchable(GROUP_ENEMY, 200.0f, 368.0f, 4.0f);
        wall->nClass = 1000;
        Touchable* behind = AddTouchable(GROUP_ENEMY, 200.0f, 336.0f, 4.0f);
        p->fX = 200.0f;
        SetMouse(200, 400, true);
        // Forced ready, so the press fires on the first update whatever readiness the earlier
        // firing left.
        p->bFireReady = true;
        objects.UpdateAll();
        SetMouse(200, 400, false);
        objects.UpdateAll();
        objects.UpdateAll();
        EXPECT_EQ(wall->damage, std::vector<int>{3});
        // The shot carries 3 into the class-1000 wall at 368, flies on, and reaches 336 on the
        // next update carrying 2.
        EXPECT_EQ(behind->damage, std::vector<int>{2});
    });
}

// --- Drawing ---

// Vertices in one batch of the player's sheet (table 1) on a layer.
int Vertices(int layer, bool additive) {
    // Every sprite adds 6 vertices to its batch, so the draw tests divide changes in this count by
    // 6.
    return g_pApp->spriteManager.GetBatch(layer, 1, additive).GetCount();
}

TEST(PlayerDraw, WhatEachStateDraws) {
    RunInGame([] {
        struct Case {
            int state;
            int subSteps;
            int layer4Normal; // afterimages and body
            int layer1;       // shadow
            int layer4Add;    // overlay
        };
        // In play, 3 sub-steps draw 4 normal sprites on layer 4: three afterimages and the body.
        // Held with 2 draws 3. With no sub-steps only the body is drawn. Every drawn state adds
        // one shadow on layer 1 and one additive overlay. States 5, 6 and 8 draw nothing.
        const Case cases[] = {
            {3, 3, 4, 1, 1}, {7, 2, 3, 1, 1}, {3, 0, 1, 1, 1}, {1, 0, 1, 1, 1}, {2, 0, 1, 1, 1},
            {4, 0, 1, 1, 1}, {5, 0, 0, 0, 0}, {6, 0, 0, 0, 0}, {8, 0, 0, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("state " + std::to_string(c.state));
            CPlayer* p = NewPlayer(c.state);
            p->nSubSteps = c.subSteps;
            const int n4 = Vertices(4, false), n1 = Vertices(1, false), a4 = Vertices(4, true);
            p->Draw();
            EXPECT_EQ(Vertices(4, false) - n4, 6 * c.layer4Normal);
            EXPECT_EQ(Vertices(1, false) - n1, 6 * c.layer1);
            EXPECT_EQ(Vertices(4, true) - a4, 6 * c.layer4Add);
        }
    });
}

TEST(PlayerDraw, BobPhasesAndBlinkColours) {
    RunInGame([] {
        CPlayer* p = NewPlayer(2);
        auto lastBodyColour = [] {
            const VertexBatch& b = g_pApp->spriteManager.GetBatch(4, 1, false);
            // The body is the last sprite put in the layer-4 normal batch, so its last vertex
            // carries the body's colour.
            return b.GetVertices()[b.GetCount() - 1].colour;
        };
        struct Case {
            int glideTimer;
            std::uint32_t colour;
        };
        // During the glide the body colour switches every 10 timer ticks. Dying switches every 4,
        // and entry keeps its first colour only before tick 4.
        const Case glide[] = {
            {0, 0x40FFFFFFu}, {9, 0x40FFFFFFu}, {10, 0xFFFFFFFFu}, {19, 0xFFFFFFFFu}, {20, 0x40FFFFFFu}};
        for (const Case& c : glide) {
            p->nGlideTimer = c.glideTimer;
            p->Draw();
            EXPECT_EQ(lastBodyColour(), c.colour) << c.glideTimer;
        }
        p->SetState(4);
        const Case dying[] = {{0, 0xFFFF6464u}, {4, 0xFFFFFFFFu}, {8, 0xFFFF6464u}};
        for (const Case& c : dying) {
            p->nDyingTimer = c.glideTimer;
            p->Draw();
            EXPECT_EQ(lastBodyColour(), c.colour) << c.glideTimer;
        }
        p->SetState(1);
        const Case entry[] = {{0, 0x7FFFFFFFu}, {4, 0xFFFFFFFFu}, {5, 0xFFFFFFFFu}};
        for (const Case& c : entry) {
            p->nEntryTimer = c.glideTimer;
            p->Draw();
            EXPECT_EQ(lastBodyColour(), c.colour) << c.glideTimer;
        }
        // Both phases wrap at 20, whatever the state draws.
        p->SetState(6);
        // Both phases advance on each Draw and wrap from 19 to 0, even in the parked state that
        // draws no sprites.
        p->nBobPhase1 = 18;
        p->nBobPhase2 = 19;
        p->Draw();
        EXPECT_EQ(p->nBobPhase1, 19);
        EXPECT_EQ(p->nBobPhase2, 0);
    });
}

TEST(PlayerDraw, AVanishingShotDimsAndTurnsOrange) {
    RunInGame([] {
        NewPlayer(6);
        CPlayerShot s(300, 300, 0.0f);
        auto lastColour = [] {
            const VertexBatch& b = g_pApp->spriteManager.GetBatch(4, 1, true);
            return b.GetVertices()[b.GetCount() - 1].colour;
        };
        s.Draw();
        EXPECT_EQ(lastColour(), 0xFFFFFFFFu);
        s.Vanish();
        // Each of the three fade updates draws a different colour, and the shot is dead after the
        // third update.
        const std::uint32_t colours[] = {0xF0FFC8A0u, 0xA0FFC8A0u, 0x50FFC8A0u};
        for (std::uint32_t colour : colours) {
            s.Draw();
            EXPECT_EQ(lastColour(), colour);
            s.Update();
        }
        EXPECT_FALSE(s.bValid);
    });
}

} // namespace
