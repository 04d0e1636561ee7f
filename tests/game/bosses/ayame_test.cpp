// Ayame in the running game: her kinds and eased moves as the stage drives
// them, the maze generator, and forms 1, 2 and 3 frame by frame (phases,
// thresholds, bullet patterns and deaths).
#include "game/bosses/ayame/ayame.h"
#include "game/bosses/ayame/ayame_forms.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"
#include "game/play/bullet.h"
#include "game/play/player.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace {

// The forms a test added, held so that a test can still read a form after it
// has died and been swept.
std::vector<CHandle<CObj>>& KeptForms() {
    // A function-local static, so every test in this file shares one list that outlives each test
    // body. It is emptied both at the end of each RunInGame body and in ClearAll, so handles never
    // pile up from one test to the next.
    static std::vector<CHandle<CObj>> kept;
    return kept;
}

// Runs the test body once inside the game with the play's sprite tables
// and the boss's.
void RunInGame(std::function<void()> body) {
    // Each name's index in this array becomes its table number, so "boss-ayame" is table 4. The
    // order must stay as it is for the boss's sprites to land on that table.
    const char* names[] = {"system", "system2", "system3", "table1", "boss-ayame"};
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    // The sheet list is static on ObjectScene, so it is cleared first; otherwise tables registered
    // by earlier suites would still be in it.
    sheets.clear();
    for (int table = 0; table < static_cast<int>(std::size(names)); ++table)
        sheets.push_back({table, names[table]});
    // RunOnce reports through its return value, and the EXPECT_TRUE turns a failed run into a
    // failure of the calling test.
    EXPECT_TRUE(harness::RunOnce(
        [&body] {
            body();
            KeptForms().clear(); // while the game that owns them still runs
        },
        false));
}

// Gives the live list of one object group by its id, such as GROUP_ENEMY or GROUP_EFFECT.
CObjList& Group(int g) {
    return g_pApp->objManager.GetGroup(g);
}

// Tears the scene down between cases. KillAll alone only marks objects, so Sweep removes them from
// the groups. PlayRequested consumes the sound requests, which lets a later Requested check see
// only the sounds asked for after this point.
void ClearAll() {
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
    KeptForms().clear();
    g_pApp->soundManager.PlayRequested();
}

// Collects the objects of one group that are of type T. Objects already killed but not yet swept
// have bValid false and are skipped. For example, after EraseGroup a dead column bullet no longer
// counts.
template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : Group(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

// Reads the slot's request flag, that is, whether some object asked for the sound since the last
// PlayRequested. It does not tell whether the sound was heard.
bool Requested(int sound) {
    return g_pApp->soundManager.GetSlot(sound).bRequest;
}

// One game frame is an update of every object followed by a sweep, so objects killed during a
// frame have left their groups before the next frame starts.
void Frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
        g_pApp->objManager.UpdateAll();
        g_pApp->objManager.Sweep();
    }
}

// A shot far from everything, so only the direct OnHit counts.
CPlayerShot& Shot(int damage) {
    auto* shot = new CPlayerShot(20.0f, 460.0f, 0.0f);
    // Setting nDamage fixes the damage exactly, so tests can count hit points, such as 800 - 449 =
    // 351. The shot stays in the object manager, which is emptied by ClearAll.
    shot->nDamage = damage;
    g_pApp->objManager.AddObject(shot, GROUP_PLAYER_SHOT);
    return *shot;
}

CBossAyame* AddAyame() {
    auto* boss = new CBossAyame();
    g_pApp->objManager.AddObject(boss, GROUP_ENEMY);
    return boss;
}

// The form goes into the enemy group as it would in play, and its handle is kept in KeptForms.
template <class T> T* AddForm(float x = 320.0f, float y = 100.0f) {
    auto* form = new T(x, y);
    g_pApp->objManager.AddObject(form, GROUP_ENEMY);
    KeptForms().push_back(g_pApp->objManager.FindHandle(form));
    return form;
}

// --- the character ---

TEST(Ayame, EntranceSinksToY76CollidableAndReturnsToIdle) {
    RunInGame([] {
        ClearAll();
        CBossAyame* boss = AddAyame();
        EXPECT_FLOAT_EQ(boss->fX, 320.0f);
        EXPECT_FLOAT_EQ(boss->fY, -32.0f);
        EXPECT_EQ(boss->nSeq, CBossAyame::kSequence);
        EXPECT_EQ(boss->nMode, 1);
        EXPECT_FLOAT_EQ(boss->fTargetX, 320.0f);
        EXPECT_FLOAT_EQ(boss->fTargetY, 100.0f);
        EXPECT_FALSE(boss->bEasing);

        // Kind 2 starts the entrance: her mode becomes 2 and she jumps from -32 to y = -24 at
        // once.
        boss->SetState(2);
        EXPECT_EQ(boss->nMode, 2);
        EXPECT_FLOAT_EQ(boss->fY, -24.0f);
        // After 200 frames she can already be hit, although the entrance has not finished.
        Frame(200);
        EXPECT_TRUE(boss->bCollide);
        EXPECT_EQ(boss->nMode, 2);
        boss->SetState(11); // refused while entering
        EXPECT_EQ(boss->nMode, 2);
        // After 401 frames in all she has sunk to 76 and fallen back to idle mode 1, still
        // collidable.
        Frame(201);
        EXPECT_FLOAT_EQ(boss->fY, 76.0f);
        EXPECT_EQ(boss->nMode, 1);
        EXPECT_TRUE(boss->bCollide);
        Frame(10);
        EXPECT_FLOAT_EQ(boss->fY, 76.0f);
        // nAge counts her frames: 200 + 201 + 10 = 411 at least.
        EXPECT_GE(boss->nAge, 411);
        ClearAll();
    });
}

TEST(Ayame, MoveKindsEaseTowardTheirTargetAndStopShort) {
    RunInGame([] {
        const struct {
            int kind;
            float targetY;
        } cases[] = {{4, 50.0f}, {5, 70.0f}, {6, 130.0f}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            ClearAll();
            CBossAyame* boss = AddAyame();
            boss->SetState(3); // placed at (320, 100) at once
            EXPECT_FLOAT_EQ(boss->fY, 100.0f);
            EXPECT_EQ(boss->nMode, 1);
            boss->SetState(c.kind);
            EXPECT_EQ(boss->nMode, c.kind);
            EXPECT_TRUE(boss->bEasing);
            // The ease runs 60 frames, and one more frame returns her to idle with bEasing
            // cleared.
            Frame(61);
            EXPECT_EQ(boss->nMode, 1);
            EXPECT_FALSE(boss->bEasing);
            // 60 frames of a fifteenth of the gap: about 98 % of the way.
            const float expected = c.targetY + (100.0f - c.targetY) * std::pow(14.0f / 15.0f, 60.0f);
            EXPECT_NEAR(boss->fY, expected, 0.02f);
            // She stops short: the 0.48 or more left over for kinds 5 and 6 is above this bound.
            EXPECT_GT(std::fabs(boss->fY - c.targetY), 0.3f);
            const float stopped = boss->fY;
            // Once the ease has ended she no longer moves toward the target.
            Frame(20);
            EXPECT_FLOAT_EQ(boss->fY, stopped);
        }
        ClearAll();
    });
}

TEST(Ayame, CommandsDecorateDriftAndLeave) {
    RunInGame([] {
        ClearAll();
        CBossAyame* boss = AddAyame();
        // Circle and aura are kept while alive and put away by 3 and 4.
        boss->Command(1, 0, 0);
        boss->Command(2, 0, 0);
        CObj* aura = boss->hAura.Get();
        CObj* circle = boss->hCircle.Get();
        ASSERT_NE(aura, nullptr);
        ASSERT_NE(circle, nullptr);
        EXPECT_EQ(static_cast<CAuraEmitter*>(aura)->nGroup, GROUP_EFFECT);
        boss->Command(1, 0, 0);
        boss->Command(2, 0, 0);
        EXPECT_EQ(boss->hAura.Get(), aura);
        EXPECT_EQ(boss->hCircle.Get(), circle);
        boss->Command(3, 0, 0);
        boss->Command(4, 0, 0);
        EXPECT_TRUE(boss->hAura.Get() == nullptr);
        EXPECT_TRUE(boss->hCircle.Get() == nullptr);
        // The aura is marked to vanish rather than removed at once, while both handles are already
        // empty.
        EXPECT_TRUE(static_cast<CAuraEmitter*>(aura)->bVanish);

        const struct {
            int id;
            float y;
        } targets[] = {{13, 70.0f}, {14, 80.0f}, {15, 20.0f}};
        for (const auto& t : targets) {
            boss->Command(6, 0, 0);
            boss->Command(t.id, 0, 0);
            EXPECT_TRUE(boss->bEasing);
            EXPECT_FLOAT_EQ(boss->fTargetY, t.y);
        }
        const float y = boss->fY;
        // Command 12 moves her down by 0.25 on each call, without any frame passing.
        boss->Command(12, 0, 0);
        EXPECT_FLOAT_EQ(boss->fY, y + 0.25f);
        // Without a linked partner Command 18 does nothing; unknown ids answer true.
        EXPECT_TRUE(boss->Command(18, 0, 0));
        EXPECT_TRUE(boss->Command(777, 0, 0));
        // Kind 99 removes her even in the middle of a form.
        boss->SetState(3);
        boss->SetState(13);
        Frame(130);
        EXPECT_TRUE(boss->FormAlive());
        // Kind 99 marks her invalid at once, even with a form alive.
        boss->SetState(99);
        EXPECT_FALSE(boss->bValid);
        ClearAll();
    });
}

TEST(Ayame, FormModesShowTheirTitleCreateTheFormAndRideOnIt) {
    RunInGame([] {
        const struct {
            int kind;
            int wait; // frames between the title and the form
        } cases[] = {{11, 140}, {12, 60}, {13, 120}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            ClearAll();
            CBossAyame* boss = AddAyame();
            boss->SetState(3);
            Frame();
            boss->SetState(c.kind);
            Frame();
            // One frame after the kind, the attack title and the aura are up.
            EXPECT_EQ(ObjectsOf<CAttackName>(GROUP_EFFECT).size(), 1u);
            EXPECT_EQ(ObjectsOf<CAuraEmitter>(GROUP_EFFECT).size(), 1u);
            // The form appears one frame after the wait has passed. For kind 11 that is the 141st
            // frame after SetState.
            Frame(c.wait - 1);
            EXPECT_FALSE(boss->FormAlive());
            Frame();
            ASSERT_TRUE(boss->FormAlive());
            // While a form runs she cannot be hit; bCollide comes back only after the form dies.
            EXPECT_FALSE(boss->bCollide);
            EXPECT_EQ(ObjectsOf<CBossCircle>(GROUP_EFFECT).size(), 1u);
            auto* form = static_cast<CGameObj*>(boss->hForm.Get());
            EXPECT_EQ(form->nGroup, GROUP_ENEMY);
            Frame(30);
            EXPECT_EQ(boss->nMode, c.kind);
            boss->SetState(12); // refused while a form runs
            EXPECT_EQ(boss->nMode, c.kind);
            // She rides on the form: its last position a frame behind.
            EXPECT_NEAR(boss->fX, form->fX, 8.0f);
            // Killing the form is enough: on the next frame she is back in idle mode 1 and
            // collidable.
            form->Kill();
            Frame();
            EXPECT_EQ(boss->nMode, 1);
            EXPECT_TRUE(boss->bCollide);
        }
        ClearAll();
    });
}

// Modes 14 and 17 (forms 4 and 7) are tested with those forms.

// --- the maze generator ---

// Open cells reachable from (1, 1).
int Reachable(const CMaze& m) {
    // A breadth-first search over open cells (nCell 0) with four neighbours. It starts from (1,
    // 1), which the maze test expects to be open since both coordinates are odd.
    std::set<std::pair<int, int>> seen{{1, 1}};
    std::queue<std::pair<int, int>> todo;
    todo.push({1, 1});
    while (!todo.empty()) {
        auto [x, y] = todo.front();
        todo.pop();
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto& s : d) {
            const int nx = x + s[0], ny = y + s[1];
            // Steps out of the grid and steps onto wall cells are both skipped. The set makes each
            // cell counted and queued once.
            if (nx < 0 || ny < 0 || nx >= m.nWidth || ny >= m.nHeight || m.nCell[nx][ny]) continue;
            if (seen.insert({nx, ny}).second) todo.push({nx, ny});
        }
    }
    return static_cast<int>(seen.size());
}

TEST(Maze, EveryMazeIsAConnectedTreeWithAClosedBorder) {
    RunInGame([] {
        // The three checked entries follow the lexicographic order of the permutations of 0 to 3:
        // the identity first, one swap of the last two next, and the full reverse at 23.
        EXPECT_EQ(kMazeDirOrders[0], (std::array<int, 4>{0, 1, 2, 3}));
        EXPECT_EQ(kMazeDirOrders[1], (std::array<int, 4>{0, 1, 3, 2}));
        EXPECT_EQ(kMazeDirOrders[23], (std::array<int, 4>{3, 2, 1, 0}));
        // Even sizes grow to the next odd one, so 20 x 16 is built as 21 x 17. The 3 x 3 maze has
        // a single odd cell and nothing to dig between.
        const struct {
            int w, h, builtW, builtH;
        } cases[] = {{11, 9, 11, 9},   {15, 13, 15, 13}, {21, 17, 21, 17},
                     {20, 16, 21, 17}, {3, 3, 3, 3},     {41, 41, 41, 41}};
        for (const auto& c : cases) {
            // Five rounds each, because every Build draws fresh random numbers and so gives
            // another maze.
            for (int round = 0; round < 5; ++round) {
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
                CMaze m;
                m.Build(c.w, c.h);
                ASSERT_EQ(m.nWidth, c.builtW);
                ASSERT_EQ(m.nHeight, c.builtH);
                // The cells with both coordinates odd are the maze's rooms. For 11 x 9 there are 5
                // x 4 = 20, and Build must dig all of them.
                const int odd = ((m.nWidth - 1) / 2) * ((m.nHeight - 1) / 2);
                EXPECT_EQ(m.nDug, odd);
                int open = 0;
                for (int x = 0; x < m.nWidth; ++x)
                    for (int y = 0; y < m.nHeight; ++y) {
                        open += m.nCell[x][y] == 0;
                        if (x % 2 && y % 2) {
                            EXPECT_EQ(m.nCell[x][y], 0);
                        }
                        if (x == 0 || y == 0 || x == m.nWidth - 1 || y == m.nHeight - 1) {
                            EXPECT_EQ(m.nCell[x][y], 1);
                        }
                    }
                // A tree: the odd cells and one opened wall cell per join.
                EXPECT_EQ(open, 2 * odd - 1);
                // Every open cell being reachable means connected. With 20 rooms, 19 joins give 39
                // open cells, so there is no room for a cycle.
                EXPECT_EQ(Reachable(m), open);
            }
        }
    });
}

TEST(Maze, SameSeedSameMaze) {
    RunInGame([] {
        auto build = [](std::uint32_t seed) {
            // Seeding the app's generator before each build makes the maze depend on the seed
            // alone.
            g_pApp->random.Seed(seed);
            CMaze m;
            m.Build(21, 17);
            std::vector<int> cells;
            for (int x = 0; x < m.nWidth; ++x)
                for (int y = 0; y < m.nHeight; ++y)
                    cells.push_back(m.nCell[x][y]);
            return cells;
        };
        EXPECT_EQ(build(99), build(99));
        // Seeds 99 and 100 give different 21 x 17 grids.
        EXPECT_NE(build(99), build(100));
    });
}

// --- form 1 ---

TEST(AyameForm1, EmitterDropsColumnsInItsOrderAndTheFormWanders) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm<CBossAyameForm1>();
        EXPECT_EQ(form->nHP, 800);
        EXPECT_FLOAT_EQ(form->localCircles.circle[0].fR, 10.0f);
        auto* emitter = static_cast<CBossAyameForm1Emitter*>(form->hEmitter.Get());
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(emitter->nGroup, GROUP_EFFECT);
        EXPECT_FALSE(emitter->bCollide);
        // Script A: after 60 frames columns 0, 4, 1, 3, 2, 15 frames apart.
        std::vector<int> columns;
        std::vector<int> frames;
        std::set<CBossAyameForm1Bullet*> seen;
        for (int f = 1; f <= 200; ++f) {
            Frame();
            // A bullet is recorded by pointer on the first frame it is seen, so each column is
            // counted once.
            for (auto* b : ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY))
                if (seen.insert(b).second) {
                    // Columns are 80 pixels wide from x = 120: a bullet at x = 280 lies in column
                    // (280 - 120) / 80 = 2.
                    columns.push_back(static_cast<int>(b->fX - 120.0f) / 80);
                    frames.push_back(f);
                    EXPECT_GE(b->fFallSpeed, 0.79f);
                    EXPECT_LE(b->fFallSpeed, 2.91f);
                    EXPECT_EQ(b->nSeq, 151);
                    EXPECT_EQ(b->nElemH, 256);
                }
        }
        EXPECT_EQ(columns, (std::vector<int>{0, 4, 1, 3, 2}));
        // The first column falls at frame 61, and the next ones follow 15 frames apart.
        EXPECT_EQ(frames, (std::vector<int>{61, 76, 91, 106, 121}));
        // The form sinks 0.25 px a frame and eases toward its random targets.
        EXPECT_FLOAT_EQ(form->fSpeed, 0.25f);
        // 16384 is a quarter of the 65536-unit turn used for all angles here.
        EXPECT_EQ(form->nMoveAngle, 16384);
        EXPECT_GE(form->fTargetX, 140.0f);
        EXPECT_LT(form->fTargetX, 500.0f);
        ClearAll();
    });
}

TEST(AyameForm1, ColumnOpensThenShotsSlowItToTheFloorSpeed) {
    RunInGame([] {
        ClearAll();
        // A lone column at (300, 100) falling 0.6 a frame, with no form behind it.
        auto* bullet = new CBossAyameForm1Bullet(300.0f, 100.0f, 0.6f);
        g_pApp->objManager.AddObject(bullet, GROUP_ENEMY);
        EXPECT_FLOAT_EQ(bullet->fScaleX, 0.0f);
        Frame();
        // On its first frame the column throws out eight particles.
        EXPECT_EQ(ObjectsOf<CParticle>(GROUP_EFFECT).size(), 8u);
        Frame(29);
        EXPECT_LT(bullet->fScaleX, 1.0f);
        Frame();
        // It opens over 30 frames from width 0 to full width, and it falls 0.6 a frame all the
        // while: 31 x 0.6 below its start.
        EXPECT_FLOAT_EQ(bullet->fScaleX, 1.0f);
        EXPECT_NEAR(bullet->fY, 100.0f + 31 * 0.6f, 0.01f);
        // Each hit slows it by 0.02: four hits take 0.6 to 0.52.
        for (int i = 0; i < 4; ++i)
            bullet->OnHit(Shot(4));
        EXPECT_NEAR(bullet->fFallSpeed, 0.52f, 1e-4f);
        // Two more hits would reach 0.48, but the fall speed stops at 0.5, and further hits keep
        // it there without destroying the column.
        bullet->OnHit(Shot(4));
        bullet->OnHit(Shot(4));
        EXPECT_EQ(bullet->fFallSpeed, 0.5f);
        bullet->OnHit(Shot(4));
        EXPECT_EQ(bullet->fFallSpeed, 0.5f);
        EXPECT_TRUE(bullet->bValid);
        // Clearing group 2 breaks it up into five explosions.
        g_pApp->EraseGroup(GROUP_ENEMY);
        EXPECT_FALSE(bullet->bValid);
        EXPECT_EQ(ObjectsOf<CAnimEffect>(GROUP_EFFECT).size(), 5u);
        ClearAll();
    });
}

TEST(AyameForm1, ThresholdAt351SwitchesTheEmitterAndDeathClearsBothGroups) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm<CBossAyameForm1>();
        auto* emitter = static_cast<CBossAyameForm1Emitter*>(form->hEmitter.Get());
        // Frame 65 is past the first column at 61 and before the second at 76, so exactly one
        // column exists.
        Frame(65);
        ASSERT_EQ(ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY).size(), 1u);
        form->OnHit(Shot(449)); // 351: not yet
        EXPECT_FALSE(form->bThresholdPassed);
        EXPECT_EQ(ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY).size(), 1u);
        form->OnHit(Shot(1)); // 350
        EXPECT_TRUE(form->bThresholdPassed);
        EXPECT_TRUE(Requested(3));
        EXPECT_TRUE(ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY).empty());
        // Script B: the next column 50 frames later.
        Frame(50);
        EXPECT_TRUE(ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY).empty());
        Frame();
        EXPECT_EQ(ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY).size(), 1u);

        g_pApp->soundManager.PlayRequested();
        // 350 takes the last hit points. The form goes to its dying phase, stops colliding, ends
        // its emitter and clears the columns.
        form->OnHit(Shot(350));
        EXPECT_EQ(form->nPhase, CBossForm::kDyingPhase);
        EXPECT_EQ(form->nHP, 0);
        EXPECT_FALSE(form->bCollide);
        EXPECT_FALSE(emitter->bValid);
        EXPECT_FALSE(Requested(7)); // no death sound at the hit
        EXPECT_TRUE(ObjectsOf<CBossAyameForm1Bullet>(GROUP_ENEMY).empty());
        // Fifteen frames into dying, sound 3 is asked for.
        Frame(15);
        EXPECT_TRUE(Requested(3));
        // The dying form stays for 100 frames and is gone on the 101st.
        Frame(85);
        EXPECT_TRUE(form->bValid);
        Frame();
        EXPECT_FALSE(form->bValid);
        ClearAll();
    });
}

TEST(AyameForm1, KillingBlowSkipsTheThreshold) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm<CBossAyameForm1>();
        // 900 damage goes past all 800 hit points, so the form goes straight to dying without its
        // threshold and without the phase ring of spin particles.
        form->OnHit(Shot(900));
        EXPECT_EQ(form->nPhase, CBossForm::kDyingPhase);
        EXPECT_FALSE(form->bThresholdPassed);
        EXPECT_TRUE(ObjectsOf<CSpinParticle>(GROUP_EFFECT).empty()); // no phase ring
        ClearAll();
    });
}

// --- form 2 ---

TEST(AyameForm2, ShieldedCycleBuildsTheMazeRowByRow) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm<CBossAyameForm2>(320.0f, 70.0f);
        // Form 2 has 250 hit points and starts shielded; any hit while shielded leaves them
        // untouched.
        EXPECT_EQ(form->nHP, 250);
        EXPECT_TRUE(form->bShielded);
        form->OnHit(Shot(100));
        EXPECT_EQ(form->nHP, 250); // the shield holds
        // The target stays at 70 for 120 frames and drops to 220 on the 121st.
        Frame(120);
        EXPECT_FLOAT_EQ(form->fTargetY, 70.0f);
        Frame();
        EXPECT_FLOAT_EQ(form->fTargetY, 220.0f);
        // Sixty frames after that come the alarm and a single follow particle.
        Frame(60);
        EXPECT_TRUE(Requested(30)); // alarm
        EXPECT_EQ(ObjectsOf<CFollowParticle>(GROUP_EFFECT).size(), 1u);
        Frame(60);
        // Built: exits in the top and bottom rows at opposite ends.
        const CMaze& m = form->maze;
        ASSERT_EQ(m.nWidth, 11);
        ASSERT_EQ(m.nHeight, 9);
        // The top row is opened at either x = 1 or x = 9, and the bottom row at the other end, so
        // each exit lies opposite the other.
        const bool left = m.nCell[1][0] == 0;
        EXPECT_EQ(m.nCell[9][0] == 0, !left);
        EXPECT_EQ(m.nCell[1][8] == 0, !left);
        EXPECT_EQ(m.nCell[9][8] == 0, left);
        int walls = 0;
        for (int x = 0; x < 11; ++x)
            for (int y = 0; y < 9; ++y)
                walls += m.nCell[x][y];
        // The first row with the build, then eight more, 8 frames apart.
        EXPECT_EQ(form->nRow, 1);
        EXPECT_TRUE(Requested(24));
        // 64 more frames lay the other eight rows, so nRow reaches 9, the maze's height.
        Frame(8 * 8);
        EXPECT_EQ(form->nRow, 9);
        auto laid = ObjectsOf<CMazeWall>(GROUP_ENEMY);
        // One wall object is laid for each wall cell of the maze.
        EXPECT_EQ(static_cast<int>(laid.size()), walls);
        for (auto* w : laid) {
            EXPECT_EQ(w->nSeq, 244);
            EXPECT_EQ(w->nHoldFrames, 1200);
            EXPECT_EQ(w->nFirstFrames, 45);
            EXPECT_GE(w->fCellX, 117.0f);
            EXPECT_LT(w->fCellX, 124.0f + 400.0f);
        }
        // The shield holds for 37 more frames and drops on the 38th, when the form heads up to 24.
        Frame(37);
        EXPECT_TRUE(form->bShielded);
        Frame();
        EXPECT_FALSE(form->bShielded);
        EXPECT_FLOAT_EQ(form->fTargetY, 24.0f);
        ClearAll();
    });
}

TEST(AyameForm2, EachMazeLaysItsRowsOnItsOwnGrid) {
    RunInGame([] {
        const struct {
            // For each maze: the command that builds it, the one that lays a row, the expected
            // size, wall sequence, grid origin, step and jitter, and hold frames. The step times
            // the gaps spans about 400 pixels (40 x 10, 28 x 14, 20 x 20), the jitter shrinks with
            // the step, and the hold time doubles.
            int build, lay, w, h, seq, firstX0, step, jitter, cellX0, cellY0, hold;
        } cases[] = {{100, 101, 11, 9, 244, 120, 40, 7, 117, 407, 1200},
                     {200, 201, 15, 13, 245, 124, 28, 5, 122, 416, 2400},
                     {300, 301, 21, 17, 246, 120, 20, 3, 119, 409, 4800}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.build);
            ClearAll();
            auto* form = AddForm<CBossAyameForm2>();
            form->Command(c.build, 0, 0);
            ASSERT_EQ(form->maze.nWidth, c.w);
            ASSERT_EQ(form->maze.nHeight, c.h);
            for (int r = 0; r < 2; ++r) {
                // The previous row's walls are killed and swept, so only the row just laid is
                // counted.
                for (auto& h : Group(GROUP_ENEMY))
                    if (dynamic_cast<CMazeWall*>(h.Get())) h->Kill();
                g_pApp->objManager.Sweep();
                form->Command(c.lay, 0, 0);
                EXPECT_EQ(form->nRow, r + 1);
                const int y = c.h - 1 - r; // the bottom row first
                int walls = 0;
                for (int x = 0; x < c.w; ++x)
                    walls += form->maze.nCell[x][y];
                auto laid = ObjectsOf<CMazeWall>(GROUP_ENEMY);
                ASSERT_EQ(static_cast<int>(laid.size()), walls);
                for (auto* wall : laid) {
                    EXPECT_EQ(wall->nSeq, c.seq);
                    EXPECT_EQ(wall->nHoldFrames, c.hold);
                    EXPECT_FLOAT_EQ(wall->fX, form->fX);
                    // The column comes back from the wall's first position. With step 40 and
                    // origin 120, fFirstX 200 gives column 2.
                    const int x = (static_cast<int>(wall->fFirstX) - c.firstX0) / c.step;
                    EXPECT_FLOAT_EQ(wall->fFirstX, static_cast<float>(c.firstX0 + c.step * x));
                    EXPECT_FLOAT_EQ(wall->fFirstY, 0.0f);
                    EXPECT_EQ(form->maze.nCell[x][y], 1);
                    const float jx = wall->fCellX - static_cast<float>(c.cellX0 + c.step * x);
                    // Each row is laid one step higher than the last: for the 11 x 9 maze, row r =
                    // 1 sits from y = 407 - 40 = 367.
                    const float jy = wall->fCellY - static_cast<float>(c.cellY0 - c.step * r);
                    EXPECT_GE(jx, 0.0f);
                    EXPECT_LT(jx, static_cast<float>(c.jitter));
                    EXPECT_GE(jy, 0.0f);
                    EXPECT_LT(jy, static_cast<float>(c.jitter));
                }
            }
        }
        ClearAll();
    });
}

TEST(AyameForm2, ThresholdsOneAHitAndDeath) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm<CBossAyameForm2>();
        form->Command(11, 0, 0);
        // Commands 100 and 101 build the small maze and lay its bottom row, so there are walls for
        // the threshold to clear.
        form->Command(100, 0, 0);
        form->Command(101, 0, 0);
        ASSERT_FALSE(ObjectsOf<CMazeWall>(GROUP_ENEMY).empty());
        form->OnHit(Shot(50)); // 200: phase 0 stays
        EXPECT_EQ(form->nPhase, 0);
        form->OnHit(Shot(199)); // 1: only one threshold this hit
        EXPECT_EQ(form->nPhase, 1);
        // Crossing into phase 1 removes all the laid walls.
        EXPECT_TRUE(ObjectsOf<CMazeWall>(GROUP_ENEMY).empty());
        const struct { int phase; } steps[] = {{2}, {3}, {4}};
        for (const auto& s : steps) {
            // The shield is dropped before each hit because a shielded form ignores hits.
            form->bShielded = false;
            // With 1 hit point left, already under the later thresholds, each hit, even one of 0,
            // moves the form on by exactly one phase: 2, 3, then 4.
            form->OnHit(Shot(0));
            EXPECT_EQ(form->nPhase, s.phase);
        }
        form->bShielded = false;
        // The last point goes and the form dies. Unlike form 1, the death sound 7 is asked for at
        // the hit itself.
        form->OnHit(Shot(1));
        EXPECT_EQ(form->nPhase, CBossAyameForm2::kDyingPhase2);
        EXPECT_TRUE(Requested(7));
        EXPECT_FALSE(form->bCollide);
        // The dying form stays 100 frames and is gone on the 101st.
        Frame(100);
        EXPECT_TRUE(form->bValid);
        Frame();
        EXPECT_FALSE(form->bValid);
        ClearAll();
    });
}

TEST(AyameForm2, WallsHoldThenFallAndLeaveWithoutEffect) {
    RunInGame([] {
        ClearAll();
        // A wall with sequence 244, starting at y = 0 and bound for the cell at (160, 300), rising
        // for 45 first frames and then held for 100.
        auto* wall = new CMazeWall(244, 320.0f, 220.0f, 160.0f, 0.0f, 160.0f, 300.0f, 45, 100);
        g_pApp->objManager.AddObject(wall, GROUP_ENEMY);
        KeptForms().push_back(g_pApp->objManager.FindHandle(wall));
        // The spin is random, with a size from 100 up to 299, in either direction.
        EXPECT_GE(std::abs(wall->nSpin), 100);
        EXPECT_LT(std::abs(wall->nSpin), 300);
        // Still within its first 45 frames it stays near the top.
        Frame(44);
        EXPECT_LT(wall->fY, 30.0f);
        const float top = wall->fY;
        Frame(55);
        // 5 % of the gap a frame toward the cell, until the hold frame.
        EXPECT_NEAR(wall->fY, 300.0f - (300.0f - top) * std::pow(0.95f, 55.0f), 0.05f);
        EXPECT_FLOAT_EQ(wall->fFallSpeed, 0.0f);
        // After 299 frames in all, the wall has fallen away with no spin particles left behind.
        Frame(200);
        EXPECT_FALSE(wall->bValid);
        EXPECT_TRUE(ObjectsOf<CSpinParticle>(GROUP_EFFECT).empty());
        ClearAll();
    });
}

// --- form 3 ---

TEST(AyameForm3, RingsOfSixWeaveBulletsFromTheFixedPoint) {
    RunInGame([] {
        ClearAll();
        // The form is made at (200, 150) but is expected at (320, 50), the firing point, after 60
        // frames.
        auto* form = AddForm<CBossAyameForm3>(200.0f, 150.0f);
        EXPECT_EQ(form->nHP, 2800);
        EXPECT_FLOAT_EQ(form->localCircles.circle[0].fR, 14.0f);
        Frame(60);
        EXPECT_TRUE(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).empty());
        // For the first 60 frames it only moves and fires nothing.
        EXPECT_NEAR(form->fX, 320.0f, 0.01f);
        EXPECT_NEAR(form->fY, 50.0f, 0.01f);
        Frame();
        auto bullets = ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET);
        ASSERT_EQ(bullets.size(), 12u); // ids 1 and 2 together
        EXPECT_TRUE(Requested(22));
        const int dir0 = bullets[0]->nDir;
        // The script set the start angle on the first frame; 55 a frame since.
        EXPECT_EQ(dir0, 16384 + 60 * 55);
        // nFrames 61 -> colour base 5: id 1 from 312 + 5, id 2 from 312 + 1.
        for (int k = 0; k < 6; ++k) {
            // 10922 is a sixth of the 65536-unit turn, rounded down, so the six bullets of a ring
            // are evenly spread.
            EXPECT_EQ(bullets[k]->nDir, dir0 + k * 10922);
            EXPECT_EQ(bullets[k]->nSeq, 312 + (5 + k) % 7);
            EXPECT_EQ(bullets[6 + k]->nSeq, 312 + (8 + k) % 7);
            EXPECT_FLOAT_EQ(bullets[k]->fSpeed, 2.0f);
            EXPECT_FLOAT_EQ(bullets[k]->fAmplitude, 64.0f);
            EXPECT_EQ(bullets[k]->nPhaseStep, 500);
            // The second ring runs half a turn out of phase, so the two rings weave to opposite
            // sides of their lines.
            EXPECT_EQ((bullets[6 + k]->nPhase - bullets[k]->nPhase) & 0xffff, 32768);
        }
        // Pairs every 4 frames.
        Frame(3);
        EXPECT_EQ(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).size(), 12u);
        Frame();
        EXPECT_EQ(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).size(), 24u);
        ClearAll();
    });
}

TEST(AyameForm3, PairsAlternateWithSingleRingsEveryFourFrames) {
    RunInGame([] {
        ClearAll();
        AddForm<CBossAyameForm3>();
        Frame(60);
        // From frame 61 on, each pass looks at one volley, 4 frames apart.
        for (int k = 0; k < 50; ++k) {
            SCOPED_TRACE(k);
            Frame();
            std::vector<CWeaveBullet*> fresh;
            // Fresh bullets have moved once from the firing point.
            for (auto* b : ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET))
                if (std::hypot(b->fBaseX - 320.0f, b->fBaseY - 50.0f) < 2.01f) fresh.push_back(b);
            // Within these 50 volleys, 20 pairs of rings are followed by 5 single rings, then 20
            // pairs and 5 singles again.
            const bool pair = k < 20 || (k >= 25 && k < 45);
            ASSERT_EQ(fresh.size(), pair ? 12u : 6u);
            if (!pair) {
                // The second angle grew 500 a volley; the bullets moved once.
                const int angle2 = 500 * (k + 1);
                // Worked: at k = 0 the phase is 500 + 500 = 1000; at k = 25 it is 13000 + 32768 +
                // 500 = 46268, taken modulo 65536.
                const int expected = (k < 25 ? angle2 : angle2 + 32768) + 500;
                EXPECT_EQ(fresh[0]->nPhase, expected & 0xffff);
            }
            Frame(3);
        }
        ClearAll();
    });
}

TEST(AyameForm3, WeaveCrossesTheLineAndTheBasePointDecidesTheExit) {
    RunInGame([] {
        ClearAll();
        // Sequence 312, base point (320, 50), heading 16384 at speed 2, phase 0 with a phase step
        // of 16384, and amplitude 64.
        auto* b = new CWeaveBullet(312, 320.0f, 50.0f, 16384, 2.0f, 0, 16384, 64);
        g_pApp->objManager.AddObject(b, GROUP_ENEMY_BULLET);
        KeptForms().push_back(g_pApp->objManager.FindHandle(b));
        Frame();
        // Flying down; phase 16384: no offset.
        EXPECT_NEAR(b->fX, 320.0f, 0.01f);
        EXPECT_NEAR(b->fY, 52.0f, 0.01f);
        Frame();
        // Phase 32768: the full amplitude across the line (to the left of down).
        EXPECT_NEAR(b->fX, 320.0f + 64.0f, 0.01f);
        // The exit test reads the base point: moved past 480 + 48, it ends the bullet on the next
        // frame even though its drawn x is 64 off the line.
        b->fBaseY = 480.0f + 49.0f;
        Frame();
        EXPECT_FALSE(b->bValid);
        ClearAll();
    });
}

TEST(AyameForm3, ThresholdAt1200AndDeath) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm<CBossAyameForm3>();
        Frame(70);
        ASSERT_FALSE(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).empty());
        // 2800 - 1600 = 1200 is not yet past the threshold; the next point, to 1199, is.
        form->OnHit(Shot(1600));
        EXPECT_EQ(form->nPhase, 0);
        form->OnHit(Shot(1));
        EXPECT_EQ(form->nPhase, 1);
        EXPECT_TRUE(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).empty());
        // Sixty-one frames after the threshold the rings come back faster (speed 3.0), with a
        // quicker weave (step 1500) and a narrower one (48).
        Frame(61);
        auto bullets = ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET);
        ASSERT_FALSE(bullets.empty());
        EXPECT_FLOAT_EQ(bullets[0]->fSpeed, 3.0f);
        EXPECT_EQ(bullets[0]->nPhaseStep, 1500);
        EXPECT_FLOAT_EQ(bullets[0]->fAmplitude, 48.0f);
        // The excess damage stops at 0 hit points, and the bullets are cleared with the hit.
        form->OnHit(Shot(5000));
        EXPECT_EQ(form->nPhase, CBossAyameForm3::kDyingPhase3);
        EXPECT_EQ(form->nHP, 0);
        EXPECT_TRUE(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).empty());
        Frame(100);
        EXPECT_TRUE(form->bValid);
        EXPECT_TRUE(ObjectsOf<CWeaveBullet>(GROUP_ENEMY_BULLET).empty()); // no more rings while dying
        Frame();
        EXPECT_FALSE(form->bValid);
        ClearAll();
    });
}

// --- form 8 ---

CBossAyameForm8* AddForm8() {
    auto* form = new CBossAyameForm8();
    // The controller goes into the effect group, so shots never meet it; only its orbs are
    // enemies.
    g_pApp->objManager.AddObject(form, GROUP_EFFECT);
    KeptForms().push_back(g_pApp->objManager.FindHandle(form));
    return form;
}

std::vector<CBossAyameForm8Orb*> Orbs(CBossAyameForm8* form) {
    std::vector<CBossAyameForm8Orb*> out;
    // The handles come in the order of the orbs' indices.
    for (auto& h : form->orbs)
        out.push_back(static_cast<CBossAyameForm8Orb*>(h.Get()));
    return out;
}

// The list must hold at least as many values as there are orbs.
void SetOrbHP(CBossAyameForm8* form, const std::vector<int>& hp) {
    auto orbs = Orbs(form);
    for (std::size_t i = 0; i < orbs.size(); ++i)
        orbs[i]->nHP = hp[i];
}

TEST(AyameForm8, OrbsFlyInOneAfterAnotherAndCircle) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm8();
        EXPECT_EQ(form->nMode, 2);
        EXPECT_FALSE(form->bCollide);
        EXPECT_EQ(ObjectsOf<CLifeGauge>(GROUP_EFFECT).size(), 1u);
        Frame();
        auto orbs = Orbs(form);
        ASSERT_EQ(orbs.size(), 10u);
        // Each offset is i x 65535 / 10 in integers: orb 5 gets 32767.
        const int offsets[] = {0, 6553, 13107, 19660, 26214, 32767, 39321, 45874, 52428, 58981};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(orbs[i]->nIndex, i);
            EXPECT_EQ(orbs[i]->nPhaseOffset, offsets[i]);
            EXPECT_EQ(orbs[i]->nGroup, GROUP_ENEMY);
            // Ten orbs of 500 give the form 5000 hit points in all.
            EXPECT_EQ(orbs[i]->nHP, 500);
        }
        // The orbs were made during the first frame: their first update is the second.
        Frame(10);
        EXPECT_EQ(orbs[0]->nMode, 0);
        // Orbs 0 and 5 start flying in together, and orb 1 follows about 30 frames later.
        Frame();
        EXPECT_EQ(orbs[0]->nMode, 1);
        EXPECT_EQ(orbs[5]->nMode, 1);
        EXPECT_EQ(orbs[1]->nMode, 0);
        EXPECT_FALSE(orbs[0]->bCollide);
        Frame(30);
        EXPECT_EQ(orbs[1]->nMode, 1);
        // After about 190 frames of flying in, orb 0 joins the ring at radius 180 about (320, 240)
        // and becomes collidable.
        Frame(150);
        EXPECT_EQ(orbs[0]->nMode, 1);
        Frame();
        EXPECT_EQ(orbs[0]->nMode, 2);
        EXPECT_TRUE(orbs[0]->bCollide);
        EXPECT_FLOAT_EQ(orbs[0]->fRadius, 180.0f);
        EXPECT_EQ(form->nRingRadius, 180);
        const float dx = orbs[0]->fX - 320.0f, dy = orbs[0]->fY - 240.0f;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 180.0f, 1.0f);
        ClearAll();
    });
}

TEST(AyameForm8, TotalHitPointsSwitchPatternsOnceAFrame) {
    RunInGame([] {
        ClearAll();
        // The margin is set here so that the switch to pattern 3 can be seen resetting it to 0.
        g_pApp->nFieldMarginTarget = 120;
        auto* form = AddForm8();
        Frame();
        // A total of exactly 4000 keeps pattern 2; only a total under 4000 moves on.
        SetOrbHP(form, {400, 400, 400, 400, 400, 400, 400, 400, 400, 400});
        Frame();
        EXPECT_EQ(form->nMode, 2); // exactly 4000
        Orbs(form)[0]->nHP = 399;
        // A stray enemy bullet, to show that the switch clears them all.
        FireBullet(260, 300.0f, 300.0f, 16384, 1.0f, 0);
        Frame();
        EXPECT_EQ(form->nMode, 3);
        EXPECT_EQ(g_pApp->nFieldMarginTarget, 0);
        EXPECT_TRUE(Requested(4));
        EXPECT_TRUE(ObjectsOf<CGameObj>(GROUP_ENEMY_BULLET).empty());
        for (auto* orb : Orbs(form)) {
            EXPECT_EQ(orb->nMode, 3);
            // After a switch every orb is silent for 180 frames.
            EXPECT_EQ(orb->nCooldown, 180);
        }
        // A fall far below 2000 passes modes 4 and 5 on the next frames.
        SetOrbHP(form, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        Frame();
        EXPECT_EQ(form->nMode, 4);
        Frame();
        EXPECT_EQ(form->nMode, 5);
        EXPECT_EQ(Orbs(form)[3]->nMode, 5);
        ClearAll();
    });
}

TEST(AyameForm8, DestroyedOrbsStayAndTheFormEndsWhenAllAreHome) {
    RunInGame([] {
        ClearAll();
        auto* form = AddForm8();
        Frame(200);
        CBossAyameForm8Orb* orb = Orbs(form)[0];
        // 499 leaves 1 point; the next 10 take it to 0, with sound 0, and no further. The orb
        // stays in play.
        orb->OnHit(Shot(499));
        EXPECT_EQ(orb->nHP, 1);
        orb->OnHit(Shot(10));
        EXPECT_EQ(orb->nHP, 0);
        EXPECT_TRUE(Requested(0));
        EXPECT_TRUE(orb->bValid);
        orb->OnHit(Shot(10));
        EXPECT_EQ(orb->nHP, 0);
        Frame();
        EXPECT_NE(form->nMode, CBossAyameForm8::kDyingMode); // one orb alone never ends it

        // From pattern 2 a total of 0 still passes patterns 3, 4 and 5 first.
        SetOrbHP(form, std::vector<int>(10, 0));
        for (int mode : {3, 4, 5, CBossAyameForm8::kDyingMode}) {
            Frame();
            EXPECT_EQ(form->nMode, mode);
        }
        EXPECT_TRUE(ObjectsOf<CLifeGauge>(GROUP_EFFECT).empty() ||
                    ObjectsOf<CLifeGauge>(GROUP_EFFECT)[0]->bVanishing);
        for (auto* o : Orbs(form)) {
            // In mode 10 the orbs go home without colliding.
            EXPECT_EQ(o->nMode, 10);
            EXPECT_FALSE(o->bCollide);
        }
        // Every orb flies home and explodes near ayame no earlier than its
        // 451st frame of going home; then the controller goes.
        int frames = 0;
        // Bounded at 3000 frames, so a form that never ends fails the test instead of hanging it.
        while (form->bValid && frames < 3000) {
            Frame();
            ++frames;
        }
        EXPECT_GT(frames, 450);
        EXPECT_FALSE(form->bValid);
        EXPECT_TRUE(Requested(8));
        EXPECT_TRUE(ObjectsOf<CBossAyameForm8Orb>(GROUP_ENEMY).empty());
        ClearAll();
    });
}

TEST(AyameForm8, WatcherBurstsAtTheOrbTimerWindowsAndEndsWithTheForm) {
    RunInGame([] {
        ClearAll();
        CBossAyame* boss = AddAyame();
        boss->SetState(3);
        boss->SetState(18);
        // These 271 frames follow the mode-18 script: the title after 80 frames, the form 190
        // later, plus one frame.
        Frame(80 + 190 + 1);
        auto* form = static_cast<CBossAyameForm8*>(boss->hForm8.Get());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->nGroup, GROUP_EFFECT);
        // 49152 is three quarters of the turn.
        EXPECT_EQ(boss->nRingAngle, 49152);
        Frame();
        ASSERT_EQ(form->orbs.size(), 10u);

        // Burst windows: timer x 100 strictly inside (16384, 16534) or (49152, 49302).
        const struct {
            int timer;
            bool starts;
        } windows[] = {{163, false}, {164, true}, {165, true}, {166, false}, {492, true}, {491, false}};
        form->nMode = 5;
        for (const auto& w : windows) {
            SCOPED_TRACE(w.timer);
            boss->bBurst = false;
            Orbs(form)[0]->nModeTimer = w.timer;
            boss->Command(104, 0, 0);
            EXPECT_EQ(boss->bBurst, w.starts);
        }
        // A whole burst: 161 frames, 10 volleys of three seven-way fans, 4 new places.
        for (auto& h : Group(GROUP_ENEMY_BULLET))
            h->Kill();
        g_pApp->objManager.Sweep();
        CBossAyameForm8* still = form;
        still->nMode = 5;
        Orbs(still)[0]->nModeTimer = 164;
        boss->bBurst = false;
        boss->nRingAngle = 49152;
        int places = 0;
        float lastTargetX = boss->fTargetX;
        for (int i = 0; i < 161; ++i) {
            boss->Command(104, 0, 0);
            if (boss->fTargetX != lastTargetX) {
                ++places;
                lastTargetX = boss->fTargetX;
            }
            // The timer is reset after each call, so no second burst starts during this one.
            Orbs(still)[0]->nModeTimer = 0; // no new burst
        }
        EXPECT_FALSE(boss->bBurst);
        EXPECT_EQ(places, 4);
        // 10 volleys x 3 fans x 7 bullets = 210.
        EXPECT_EQ(ObjectsOf<CBullet>(GROUP_ENEMY_BULLET).size(), 10u * 3u * 7u);
        EXPECT_TRUE(Requested(15));
        // The ring angle has turned down from three quarters during the burst.
        EXPECT_LT(boss->nRingAngle, 49152);

        // Dying form: she heads for (320, 100) and stops absorbing shots.
        boss->bCollide = true;
        still->nMode = CBossAyameForm8::kDyingMode;
        boss->Command(104, 0, 0);
        EXPECT_FALSE(boss->bCollide);
        EXPECT_FLOAT_EQ(boss->fTargetY, 100.0f);
        ClearAll();
    });
}

TEST(AyameForm8, WatcherChasesThePlayerOutsideTheOrbit) {
    RunInGame([] {
        ClearAll();
        CBossAyame* boss = AddAyame();
        auto* form = AddForm8();
        boss->hForm8 = g_pApp->objManager.FindHandle(form);
        // With the ring centre at (320, 240), a player at y = 400 is 160 away, inside radius 180.
        form->nRingRadius = 180;
        auto* player = new CPlayer;
        g_hPlayer = CHandle<CGameObj>(player);
        // State 3 is what the test uses as normal play; state 4 below ends the chase.
        player->nState = 3;
        player->fX = 320.0f;
        player->fY = 400.0f; // 160 from the centre: inside
        boss->Command(104, 0, 0);
        EXPECT_FALSE(boss->bChasing);

        player->fY = 421.0f; // 181: outside
        for (int i = 0; i < 50; ++i)
            boss->Command(104, 0, 0);
        EXPECT_TRUE(boss->bChasing);
        // Every frame outside resets the chase timer to 1, and she aims straight at the player's
        // y.
        EXPECT_EQ(boss->nChaseTimer, 1); // restarted every frame outside
        EXPECT_FLOAT_EQ(boss->fTargetY, 421.0f);

        player->fY = 300.0f; // back inside: 120 frames more
        // Back inside, the chase lasts 120 more frames: still on after 119, off on the 120th, with
        // her target back at y = 20.
        for (int i = 0; i < 119; ++i)
            boss->Command(104, 0, 0);
        EXPECT_TRUE(boss->bChasing);
        EXPECT_FLOAT_EQ(boss->fTargetY, 300.0f);
        boss->Command(104, 0, 0);
        EXPECT_FALSE(boss->bChasing);
        EXPECT_FLOAT_EQ(boss->fTargetY, 20.0f);

        // A player out of normal play ends the chase at once.
        player->fY = 470.0f;
        player->nState = 4;
        boss->Command(104, 0, 0);
        EXPECT_FALSE(boss->bChasing);
        EXPECT_FLOAT_EQ(boss->fTargetY, 20.0f);
        // The global player handle is released so that the player does not outlive ClearAll.
        g_hPlayer.Release();
        ClearAll();
    });
}

TEST(AyameForm8, Mode18ScriptCreatesTheFormAndReturnsToIdleWhenItIsGone) {
    RunInGame([] {
        ClearAll();
        CBossAyame* boss = AddAyame();
        boss->SetState(3);
        boss->SetState(18);
        // On its first frame, mode 18 eases her toward y = 80.
        Frame();
        EXPECT_TRUE(boss->bEasing);
        EXPECT_FLOAT_EQ(boss->fTargetY, 80.0f);
        EXPECT_TRUE(ObjectsOf<CAttackName>(GROUP_EFFECT).empty()); // the title comes after 80 frames
        Frame(80);
        EXPECT_EQ(ObjectsOf<CAttackName>(GROUP_EFFECT).size(), 1u);
        EXPECT_EQ(ObjectsOf<CBossCircle>(GROUP_EFFECT).size(), 1u);
        // Form 8 is held in hForm8 only; hForm stays empty.
        Frame(190);
        ASSERT_NE(boss->hForm8.Get(), nullptr);
        EXPECT_TRUE(boss->hForm.Get() == nullptr);
        // 150 frames later her target is y = 20, and she is still in mode 18.
        Frame(150);
        EXPECT_FLOAT_EQ(boss->fTargetY, 20.0f);
        EXPECT_EQ(boss->nMode, 18);
        // Killing the form brings her to idle on the next frame, with easing off and hForm8 empty.
        boss->hForm8->Kill();
        Frame();
        EXPECT_EQ(boss->nMode, 1);
        EXPECT_FALSE(boss->bEasing);
        EXPECT_TRUE(boss->hForm8.Get() == nullptr);
        ClearAll();
    });
}

} // namespace
