// The design every boss shares, on a small test boss and form in the running
// game: the character's kinds and commands, the form's hits, thresholds and
// death, and the laser chain's shape, drawing and break-up.
#include "game/bosses/common/boss.h"
#include "game/bosses/common/boss_form.h"
#include "game/bosses/common/laser.h"

#include "engine/core/angle.h"
#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/play/boss_decor.h"
#include "game/play/effects.h"
#include "game/play/medal.h"
#include "game/play/player.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the test body once inside the game with the play's sprite tables
// and the boss's.
void RunInGame(std::function<void()> body) {
    // The order of names gives each sheet its table index, 0 to 5, and the draw checks read
    // batches by those indices, so reordering the names changes which table a batch check looks
    // at.
    const char* names[] = {"system", "system2", "system3", "table1", "boss-sumire", "boss-sayuki"};
    std::vector<harness::SpriteSheet>& sheets = harness::ObjectScene::Sheets();
    // Sheets() returns the same list on every call, so it is cleared first; otherwise each test
    // would append another full set of six.
    sheets.clear();
    for (int table = 0; table < static_cast<int>(std::size(names)); ++table)
        sheets.push_back({table, names[table]});
    // The body runs once inside the game, and the test fails if harness::RunOnce reports false.
    EXPECT_TRUE(harness::RunOnce(std::move(body), false));
}

CObjList& Group(int g) {
    return g_pApp->objManager.GetGroup(g);
}

// Kills every object, sweeps them out, then plays all pending sound requests, so that Requested()
// afterwards reports only requests made by the code under test.
void ClearAll() {
    g_pApp->objManager.KillAll();
    g_pApp->objManager.Sweep();
    g_pApp->soundManager.PlayRequested();
}

// dynamic_cast filters the group by type, and bValid hides objects killed but not yet swept. The
// results keep the group's list order, which the laser break-up test relies on to pair each spark
// with its node.
template <class T> std::vector<T*> ObjectsOf(int group) {
    std::vector<T*> out;
    for (auto& h : Group(group))
        if (auto* p = dynamic_cast<T*>(h.Get()); p && p->bValid) out.push_back(p);
    return out;
}

// Vertices queued so far in one batch.
int Queued(int layer, int table, bool additive) {
    return g_pApp->spriteManager.GetBatch(layer, table, additive).GetCount();
}

// Gives the colour of the last vertex queued, or 0 on an empty batch, so a draw check reads the
// quad it has just added.
std::uint32_t LastColour(int layer, int table, bool additive) {
    const VertexBatch& b = g_pApp->spriteManager.GetBatch(layer, table, additive);
    return b.GetCount() ? b.GetVertices()[b.GetCount() - 1].colour : 0u;
}

// Reads the slot's request flag without clearing it; callers flush with PlayRequested to start a
// fresh window.
bool Requested(int sound) {
    return g_pApp->soundManager.GetSlot(sound).bRequest;
}

// One frame of the game's objects: update pass, then the sweep.
void Frame() {
    // Objects killed during the update pass stay in their groups until the sweep. ObjectsOf hides
    // them by bValid in the meantime.
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

// --- the test boss and its form ---

std::vector<std::string>* g_log = nullptr;

// g_log is set only inside the threshold test, so logging by forms and recorders is dropped
// everywhere else.
void Log(const std::string& s) {
    if (g_log) g_log->push_back(s);
}

// Phase scripts: phase 0 drifts down one pixel a frame.
constexpr ScriptWord kPhase0[] = {OP_SET_SPEED, 256, 0, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// Phases 1 and 2 each issue one command, then wait a frame at a time forever.
constexpr ScriptWord kPhase1[] = {OP_COMMAND0, 201, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
constexpr ScriptWord kPhase2[] = {OP_COMMAND0, 202, OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};

// Worked example with HP 100 and thresholds 60 and 30: 41 damage leaves 59, below 60, so phase 1
// starts. Another 30 damage leaves 29, below 30, so phase 2 starts. The threshold test shows group
// 3 cleared before group 2, in the order listed here, both on a phase change and on death.
BossFormSetup TestSetup(std::array<std::int32_t, 2> groups = {3, 2}) {
    BossFormSetup s;
    s.nHP = 100;
    s.nThreshold1 = 60;
    s.nThreshold2 = 30;
    s.deathGroups = groups;
    s.phaseGroups = groups;
    s.scripts = {kPhase0, kPhase1, kPhase2};
    return s;
}

// Only non-negative ids are logged, so the kill command -1 never appears in the log.
struct TestForm : CBossForm {
    TestForm(float x, float y, const BossFormSetup& s = TestSetup()) : CBossForm(x, y, s) {}
    bool Command(int id, int a, int b) override {
        if (id >= 0) Log("cmd" + std::to_string(id));
        return CBossForm::Command(id, a, b);
    }
};

// Kinds: 1 idle, 2 the attack (title, short wait, form, ride, back to idle),
// 3 fade away, 4 leave by the script's end.
constexpr ScriptWord kIdle[] = {OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END, OP_END};
// Trace of the attack: command 100 for the title, a wait of 3 frames, 11 for collision off, 101
// for the form, then 102 every frame inside the loop. The first test shows the loop left on the
// frame the form dies; then 10 turns collision back on and 19 returns to kind 1.
constexpr ScriptWord kAttack[] = {
    OP_COMMAND0, 100,         OP_WAIT, 3,       OP_COMMAND0, 11,          OP_COMMAND0, 101, OP_LOOP,
    0,           OP_COMMAND0, 102,     OP_WAIT, 1,           OP_LOOP_END, OP_COMMAND0, 10,  OP_COMMAND0,
    19,          OP_LOOP,     0,       OP_WAIT, 1,           OP_LOOP_END, OP_END};
// Command 18 calls FadeOut once per frame; the leave test counts 64 updates from alpha 255 until
// the boss is removed.
constexpr ScriptWord kFade[] = {OP_LOOP, 0, OP_COMMAND0, 18, OP_WAIT, 1, OP_LOOP_END, OP_END};
// The boss moves at speed 1024 through a 5-frame wait, then the script ends. The leave test shows
// it still valid after 5 updates, removed on the 6th, with nMode left at 4.
constexpr ScriptWord kLeave[] = {OP_SET_SPEED, 1024, 0, OP_WAIT, 5, OP_END};

struct TestBoss : CBoss {
    // The 62 passed to CBoss becomes nSeq, as the first test checks. SetState(1) at construction
    // starts the idle loop, so a request for kind 2 is accepted at once.
    explicit TestBoss(bool replaceAura = true) : CBoss(62) {
        bAuraReplace = replaceAura;
        SetState(1);
    }
    void Draw() override { DrawBody(); }
    void SetState(int kind) override {
        switch (kind) {
        case 1:
            StartState(kind, kIdle);
            break;
        case 2:
            // An attack starts only from idle, so a second SetState(2) mid-attack leaves nMode and
            // the live form untouched.
            if (IsIdle()) StartState(kind, kAttack);
            break;
        case 3:
            // Alpha is reset first, so the fade length does not depend on whatever alpha earlier
            // drawing left behind.
            nAlpha = 255;
            StartState(kind, kFade);
            break;
        case 4:
            StartState(kind, kLeave);
            break;
        default:
            break;
        }
    }
    bool Command(int id, int a, int b) override {
        // These checks run before the base Command, so the base still receives ids 18 and 19 and
        // supplies the answer.
        if (id == 18) FadeOut();
        if (id == 19) SetState(1);
        return CBoss::Command(id, a, b);
    }
    // Forms and titles are made only in mode 2; the command test sets mode 5 and checks that
    // commands 100 and 101 then create nothing.
    CGameObj* MakeForm(float x, float y) override { return nMode == 2 ? new TestForm(x, y) : nullptr; }
    // Exposes the protected DrawPose so the draw test can compare it with DrawBody.
    void DrawPoseForTest(int seq, int layer) { DrawPose(seq, layer); }
    CGameObj* MakeTitle() override { return nMode == 2 ? new CAttackName(67, false) : nullptr; }
};

TestBoss* AddBoss(bool replaceAura = true) {
    auto* boss = new TestBoss(replaceAura);
    g_pApp->objManager.AddObject(boss, GROUP_ENEMY);
    return boss;
}

// An object of a group of its own that logs when it is erased.
struct Recorder : CGameObj {
    explicit Recorder(std::string n) : name(std::move(n)) {}
    void Update() override {}
    void Draw() override {}
    void Erase() override {
        Log(name);
        Kill();
    }
    std::string name;
};

// Every shot starts at (300, 200) with heading 0, and only its damage is changed. Form sparks land
// near that point rather than at the form. Once added, the shot belongs to the object manager.
CPlayerShot& Shot(int damage) {
    auto* shot = new CPlayerShot(300.0f, 200.0f, 0.0f);
    shot->nDamage = damage;
    g_pApp->objManager.AddObject(shot, GROUP_PLAYER_SHOT);
    return *shot;
}

// --- the character ---

TEST(Boss, StartsIdleAboveTheFieldAndRunsTheAttackCycle) {
    RunInGame([] {
        ClearAll();
        TestBoss* boss = AddBoss();
        EXPECT_FLOAT_EQ(boss->fX, 320.0f);
        EXPECT_FLOAT_EQ(boss->fY, -32.0f);
        EXPECT_EQ(boss->nMode, 1);
        EXPECT_EQ(boss->nAlpha, 255);
        EXPECT_FALSE(boss->bCollide);
        EXPECT_EQ(boss->nSeq, 62);

        boss->fX = 300.0f;
        boss->fY = 100.0f;
        boss->bCollide = true;
        boss->SetState(2);
        EXPECT_EQ(boss->nMode, 2);
        boss->SetState(2); // refused while not idle: nothing changes
        // The first frame runs only command 100: the title exists, but the form is still 3 waits
        // away.
        Frame();
        EXPECT_EQ(ObjectsOf<CAttackName>(GROUP_EFFECT).size(), 1u);
        EXPECT_TRUE(ObjectsOf<TestForm>(GROUP_ENEMY).empty());
        for (int i = 0; i < 3; ++i)
            Frame();
        // Title, 3 frames, then the form at the character, not collidable.
        auto forms = ObjectsOf<TestForm>(GROUP_ENEMY);
        ASSERT_EQ(forms.size(), 1u);
        EXPECT_FALSE(boss->bCollide);
        EXPECT_EQ(boss->hForm.Get(), forms[0]);
        EXPECT_EQ(ObjectsOf<CLifeGauge>(GROUP_EFFECT).size(), 1u);
        for (int i = 0; i < 10; ++i)
            Frame();
        // The form drifts down; the character rides on it (it updates first
        // in the group, so it takes the place the form left the frame before).
        EXPECT_FLOAT_EQ(boss->fY + 1.0f, forms[0]->fY);
        EXPECT_GT(boss->fY, 100.0f);
        EXPECT_EQ(boss->nMode, 2);
        boss->SetState(2);
        EXPECT_EQ(boss->hForm.Get(), forms[0]);

        // The form dies: the loop is left the same frame at its last position.
        const float lastY = forms[0]->fY + 1.0f; // it moves once more in the frame it is killed
        // Command -1 kills the form; the boss sees it gone on the next Frame.
        forms[0]->Command(-1, 0, 0);
        Frame();
        EXPECT_EQ(boss->nMode, 1);
        EXPECT_TRUE(boss->bCollide);
        EXPECT_TRUE(boss->hForm.Get() == nullptr);
        EXPECT_LE(boss->fY, lastY);
        // Worked count: 1 + 3 + 10 + 1 = 15 Frame calls since the boss was added.
        EXPECT_GE(boss->nAge, 15);
        ClearAll();
    });
}

TEST(Boss, CommandsCreateFormsAurasAndEndTheCharacter) {
    RunInGame([] {
        ClearAll();
        TestBoss* boss = AddBoss();
        // The mode is set by hand so that Command 101 builds forms without running the attack
        // script.
        boss->nMode = 2;
        // 101 with a live form: the old one and its gauge go, a new one comes.
        EXPECT_TRUE(boss->Command(101, 0, 0));
        auto* first = static_cast<TestForm*>(boss->hForm.Get());
        ASSERT_NE(first, nullptr);
        auto* firstGauge = static_cast<CLifeGauge*>(first->hGauge.Get());
        // A second 101 while the first form lives kills that form and starts its gauge vanishing,
        // and a new form takes hForm.
        EXPECT_TRUE(boss->Command(101, 0, 0));
        EXPECT_FALSE(first->bValid);
        EXPECT_TRUE(firstGauge->bVanishing);
        EXPECT_NE(boss->hForm.Get(), first);
        EXPECT_EQ(boss->hForm->nGroup, GROUP_ENEMY);
        // Modes without a form or title do nothing.
        boss->nMode = 5;
        CObj* current = boss->hForm.Get();
        boss->Command(101, 0, 0);
        boss->Command(100, 0, 0);
        EXPECT_EQ(boss->hForm.Get(), current);
        EXPECT_TRUE(ObjectsOf<CAttackName>(GROUP_EFFECT).empty());

        // Collision on and off; unknown ids answer true.
        boss->Command(10, 0, 0);
        EXPECT_TRUE(boss->bCollide);
        boss->Command(11, 0, 0);
        EXPECT_FALSE(boss->bCollide);
        EXPECT_TRUE(boss->Command(12345, 1, 2));
        EXPECT_TRUE(boss->bValid);
        // Id -1 also answers true, and it kills the character itself.
        EXPECT_TRUE(boss->Command(-1, 0, 0));
        EXPECT_FALSE(boss->bValid);
        ClearAll();
    });
}

TEST(Boss, AuraIsReplacedOrKeptPerBoss) {
    RunInGame([] {
        // Both aura variants run in one game session; ClearAll at the top of each pass removes the
        // previous pass's boss and emitters.
        for (bool replace : {true, false}) {
            SCOPED_TRACE(replace ? "replace" : "keep");
            ClearAll();
            TestBoss* boss = AddBoss(replace);
            boss->Command(1, 0, 0);
            auto* first = static_cast<CAuraEmitter*>(boss->hAura.Get());
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->nGroup, GROUP_EFFECT);
            boss->Command(1, 0, 0);
            if (replace) {
                EXPECT_NE(boss->hAura.Get(), first);
                EXPECT_TRUE(first->bVanish);
            } else {
                EXPECT_EQ(boss->hAura.Get(), first);
                EXPECT_FALSE(first->bVanish);
            }
            // A dead emitter is released and replaced in both variants.
            boss->hAura->Kill();
            boss->Command(1, 0, 0);
            ASSERT_NE(boss->hAura.Get(), nullptr);
            EXPECT_TRUE(boss->hAura->bValid);
            EXPECT_EQ(ObjectsOf<CAuraEmitter>(GROUP_EFFECT).size(), replace ? 2u : 1u);
        }
        ClearAll();
    });
}

TEST(Boss, ShotsSparkAtTheCharacterWithoutDamage) {
    RunInGame([] {
        ClearAll();
        TestBoss* boss = AddBoss();
        boss->fX = 200.0f;
        boss->fY = 150.0f;
        CPlayerShot& shot = Shot(4);
        // An object of the player group that is not a shot; OnHit with it must make no sparks.
        struct Other : CGameObj {
            void Update() override {}
            void Draw() override {}
        } other;
        other.nGroup = GROUP_PLAYER;
        boss->OnHit(other);
        EXPECT_TRUE(ObjectsOf<CParticle>(GROUP_EFFECT).empty());
        boss->OnHit(shot);
        auto sparks = ObjectsOf<CParticle>(GROUP_EFFECT);
        // One player shot gives 3 sparks within 16 px of the character and does no damage, since
        // the boss stays valid.
        ASSERT_EQ(sparks.size(), 3u);
        for (CParticle* p : sparks) {
            EXPECT_EQ(p->nSeq, 163);
            EXPECT_NEAR(p->fX, 200.0f, 16.0f);
            EXPECT_NEAR(p->fY, 150.0f, 16.0f);
            EXPECT_EQ(p->nLayer, 5);
        }
        EXPECT_TRUE(boss->bValid);
        // Clearing group 2 leaves the character alone.
        g_pApp->EraseGroup(GROUP_ENEMY);
        EXPECT_TRUE(boss->bValid);
        ClearAll();
    });
}

TEST(Boss, DrawsAShadowAndTheBodyOrAStillPose) {
    RunInGame([] {
        ClearAll();
        TestBoss* boss = AddBoss();
        boss->fX = 300.0f;
        boss->fY = 100.0f;
        // Batches keep the vertices of earlier draws in the same session, so counts are taken as
        // baselines first; each quad adds 6 vertices.
        const int shadow = Queued(1, 5, false), body = Queued(3, 5, false);
        boss->Draw();
        EXPECT_EQ(Queued(1, 5, false), shadow + 6);
        // The shadow is queued on layer 1 in colour 0x50000000; the body goes on layer 3 at full
        // white.
        EXPECT_EQ(LastColour(1, 5, false), 0x50000000u);
        EXPECT_EQ(Queued(3, 5, false), body + 6);
        EXPECT_EQ(LastColour(3, 5, false), 0xFFFFFFFFu);
        EXPECT_EQ(boss->nFrame, 1); // the body animates

        // The pose's alpha of 0x80 shows in the top byte of its colour, and DrawPose leaves nFrame
        // where DrawBody left it.
        boss->nAlpha = 0x80;
        const int pose = Queued(2, 5, false);
        boss->DrawPoseForTest(62, 2);
        EXPECT_EQ(Queued(2, 5, false), pose + 6);
        EXPECT_EQ(LastColour(2, 5, false), 0x80FFFFFFu);
        EXPECT_EQ(boss->nFrame, 1); // the pose does not
        ClearAll();
    });
}

TEST(Boss, LeavesByFadingOrByTheScriptsEnd) {
    RunInGame([] {
        ClearAll();
        TestBoss* fading = AddBoss();
        fading->SetState(3);
        int frames = 0;
        // The limit of 100 updates ends the loop if the boss never goes, instead of hanging the
        // test.
        while (fading->bValid && frames < 100) {
            fading->Update();
            ++frames;
        }
        EXPECT_EQ(frames, 64); // 255 down by 4 reaches -1 on the 64th call
        TestBoss* leaving = AddBoss();
        leaving->SetState(4);
        for (int i = 0; i < 5; ++i)
            leaving->Update();
        EXPECT_TRUE(leaving->bValid);
        leaving->Update();
        EXPECT_FALSE(leaving->bValid);
        EXPECT_EQ(leaving->nMode, 4);
        ClearAll();
    });
}

// --- the form ---

TEST(BossForm, StartsFullWithAGaugeAndThePhaseZeroScript) {
    RunInGame([] {
        ClearAll();
        // Set to -1 so that the next check proves the form's construction sets nFormBonus to
        // nBonusBase.
        g_pApp->nFormBonus = -1;
        auto* form = new TestForm(250.0f, 90.0f);
        g_pApp->objManager.AddObject(form, GROUP_ENEMY);
        EXPECT_EQ(g_pApp->nFormBonus, g_pApp->nBonusBase);
        EXPECT_EQ(form->nHP, 100);
        EXPECT_EQ(form->nPhase, 0);
        EXPECT_TRUE(form->bCollide);
        EXPECT_EQ(form->pScript, kPhase0);
        auto* gauge = static_cast<CLifeGauge*>(form->hGauge.Get());
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->nGroup, GROUP_EFFECT);
        EXPECT_EQ(gauge->nMax, 100);
        // One update builds the single 16 px hit circle at the starting point.
        form->Update();
        ASSERT_EQ(form->hitCircles.nCount, 1);
        EXPECT_FLOAT_EQ(form->hitCircles.circle[0].fX, 250.0f);
        EXPECT_FLOAT_EQ(form->hitCircles.circle[0].fY, 90.0f); // the speed is set after this frame's move
        EXPECT_FLOAT_EQ(form->hitCircles.circle[0].fR, 16.0f);
        ClearAll();
    });
}

TEST(BossForm, ThresholdsChangeThePhaseOnceAndClearTheGroupsInOrder) {
    struct Case {
        const char* name;
        std::vector<int> damage;
        int phase;
        std::vector<std::string> log; // commands and clears, in order
        int rings;
        bool inclusive = false;
        bool onePhasePerHit = false;
    };
    // Worked cases: 40 damage leaves exactly 60, which is not below threshold 1, so nothing
    // happens unless thresholds are inclusive. 80 damage crosses both thresholds at once: both
    // commands come before a single clear of the groups, unless only one phase per hit is allowed.
    // 100 or more kills the form, which clears the groups once and issues no phase command.
    const std::vector<Case> cases = {
        {"exactly at threshold 1", {40}, 0, {}, 0},
        {"one below threshold 1", {41}, 1, {"cmd1", "g3", "g2"}, 1},
        {"then exactly at threshold 2", {41, 29}, 1, {"cmd1", "g3", "g2"}, 1},
        {"then one below threshold 2", {41, 30}, 2, {"cmd1", "g3", "g2", "cmd2", "g3", "g2"}, 2},
        {"one hit past both", {80}, 2, {"cmd1", "cmd2", "g3", "g2"}, 1},
        {"a killing hit starts no phase", {100}, 10, {"g3", "g2"}, 0},
        {"an overkill", {500}, 10, {"g3", "g2"}, 0},
        {"inclusive: exactly at threshold 1", {40}, 1, {"cmd1", "g3", "g2"}, 1, true},
        {"inclusive: one above threshold 1", {39}, 0, {}, 0, true},
        {"one phase per hit", {80}, 1, {"cmd1", "g3", "g2"}, 1, false, true},
        {"one phase per hit, then the next",
         {80, 1},
         2,
         {"cmd1", "g3", "g2", "cmd2", "g3", "g2"},
         2,
         false,
         true},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ClearAll();
            std::vector<std::string> log;
            g_log = &log;
            BossFormSetup setup = TestSetup();
            setup.bInclusiveThresholds = c.inclusive;
            setup.bOnePhasePerHit = c.onePhasePerHit;
            auto* form = new TestForm(200.0f, 100.0f, setup);
            g_pApp->objManager.AddObject(form, GROUP_ENEMY);
            // Drops anything logged while the form was being added, so the log holds only what the
            // hits caused.
            log.clear();
            int rings = 0;
            for (int d : c.damage) {
                // Fresh recorders go in before each hit, one in group 3 and one in group 2, so
                // each clear of those groups logs g3 or g2 once.
                g_pApp->objManager.AddObject(new Recorder("g3"), GROUP_ENEMY_BULLET);
                g_pApp->objManager.AddObject(new Recorder("g2"), GROUP_ENEMY);
                g_pApp->soundManager.PlayRequested();
                form->OnHit(Shot(d));
                // Rings are counted as spin particles with sequence 158 and killed at once, so a
                // later hit does not count them again.
                for (auto* p : ObjectsOf<CSpinParticle>(GROUP_EFFECT))
                    if (p->nSeq == 158) {
                        ++rings;
                        p->Kill();
                    }
                // Recorders not erased by the hit are removed, so the next hit starts with exactly
                // one recorder per group.
                g_pApp->objManager.KillGroup(GROUP_ENEMY_BULLET);
                for (auto* r : ObjectsOf<Recorder>(GROUP_ENEMY))
                    r->Kill();
                g_pApp->objManager.Sweep();
            }
            g_log = nullptr;
            EXPECT_EQ(form->nPhase, c.phase);
            EXPECT_EQ(log, c.log);
            EXPECT_EQ(rings, c.rings);
            EXPECT_GE(form->nHP, 0);
            // Worked: damage {41, 30} leaves 29, while {500} would give -400, and the form holds
            // at 0.
            EXPECT_EQ(form->nHP, std::max(
                                     0, 100 - [&] {
                                         int sum = 0;
                                         for (int d : c.damage)
                                             sum += d;
                                         return sum;
                                     }()));
            // Phase 2's script pointer is set at the change, but its first command runs only on
            // the next update.
            if (c.phase == 2) {
                EXPECT_EQ(form->pScript, kPhase2); // its script starts on the next update
            }
            // Phase 10 is what the killing cases expect; there the gauge is released, so only the
            // other cases compare the gauge with the HP.
            if (c.phase != 10 && !c.damage.empty()) {
                auto* gauge = static_cast<CLifeGauge*>(form->hGauge.Get());
                ASSERT_NE(gauge, nullptr);
                EXPECT_EQ(gauge->nValue, form->nHP);
            }
        }
        ClearAll();
    });
}

TEST(BossForm, OnlyPlayerShotsCountAndSparkAtTheShot) {
    RunInGame([] {
        ClearAll();
        auto* form = new TestForm(200.0f, 100.0f);
        g_pApp->objManager.AddObject(form, GROUP_ENEMY);
        // A recorder in the player group is not a player shot, so OnHit must leave HP at 100.
        Recorder other("x");
        other.nGroup = GROUP_PLAYER;
        form->OnHit(other);
        EXPECT_EQ(form->nHP, 100);
        CPlayerShot& shot = Shot(4);
        form->OnHit(shot);
        // 100 - 4 = 96. The 3 sparks use sequence 167 and gather at the shot's (300, 200), not at
        // the form.
        EXPECT_EQ(form->nHP, 96);
        auto sparks = ObjectsOf<CParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 3u);
        for (CParticle* p : sparks) {
            EXPECT_EQ(p->nSeq, 167);
            EXPECT_NEAR(p->fX, 300.0f, 10.0f);
            EXPECT_NEAR(p->fY, 200.0f, 6.0f);
        }
        // A real shot flying into the form does the same through the collision test.
        form->Update();
        CPlayerShot& flying = Shot(4);
        flying.fX = form->fX;
        flying.fY = form->fY + 20.0f;
        flying.Update();
        EXPECT_TRUE(flying.bVanishing);
        EXPECT_EQ(form->nHP, 96 - flying.GetDamage()); // a shot's damage falls as it flies
        ClearAll();
    });
}

TEST(BossForm, DeathGivesMedalsAndALifeThenPlaysItsSequence) {
    RunInGame([] {
        ClearAll();
        // Starts a form bonus so that the death can pay out medals; the test expects 16.
        g_pApp->BeginFormBonus();
        auto* form = new TestForm(200.0f, 100.0f);
        g_pApp->objManager.AddObject(form, GROUP_ENEMY);
        // A local handle keeps the gauge reachable after the death empties hGauge; it is released
        // before ClearAll.
        CHandle<CObj> gauge = form->hGauge;
        g_pApp->soundManager.PlayRequested();
        form->OnHit(Shot(100));
        EXPECT_EQ(form->nHP, 0);
        // The killing hit alone sets the dying phase, restarts nTimer at 0, turns collision off
        // and requests sound slots 7 and 35.
        EXPECT_EQ(form->nPhase, CBossForm::kDyingPhase);
        EXPECT_EQ(form->nTimer, 0);
        EXPECT_FALSE(form->bCollide);
        EXPECT_TRUE(Requested(7));
        EXPECT_TRUE(Requested(35));
        EXPECT_TRUE(form->hGauge.Get() == nullptr);
        EXPECT_TRUE(static_cast<CLifeGauge*>(gauge.Get())->bVanishing);
        gauge.Release();
        EXPECT_EQ(ObjectsOf<CMedal>(GROUP_ITEM).size(), 16u);
        EXPECT_EQ(ObjectsOf<COneUpEffect>(GROUP_EFFECT).size(), 1u);

        std::vector<int> bursts, sound3;
        int removedOn = 0;
        for (int frame = 1; frame <= 150 && !removedOn; ++frame) {
            // Flushed every frame, so Requested(3) reports only a request made in this update.
            g_pApp->soundManager.PlayRequested();
            const size_t before = ObjectsOf<CExplosionBurst>(GROUP_EFFECT).size();
            const float y = form->fY;
            form->Update();
            EXPECT_FLOAT_EQ(form->fY, y); // the script stops while dying
            if (ObjectsOf<CExplosionBurst>(GROUP_EFFECT).size() > before) bursts.push_back(frame);
            if (Requested(3)) sound3.push_back(frame);
            if (!form->bValid) removedOn = frame;
        }
        // Five bursts come at updates 5, 15, 25, 30 and 35, slot 3 sounds only with the one at 15,
        // and the form is removed on update 101. The bursts stay at the form's x, with target
        // scales from 2.0 to 2.95.
        EXPECT_EQ(bursts, (std::vector<int>{5, 15, 25, 30, 35}));
        EXPECT_EQ(sound3, std::vector<int>{15});
        EXPECT_EQ(removedOn, 101);
        for (auto* b : ObjectsOf<CExplosionBurst>(GROUP_EFFECT)) {
            EXPECT_FLOAT_EQ(b->fX, 200.0f);
            EXPECT_GE(b->fTargetScale, 2.0f);
            EXPECT_LE(b->fTargetScale, 2.95f);
        }
        ClearAll();

        // No form bonus: no medals, the life still comes. A silent death of
        // another length.
        g_pApp->nBonusBase = -1;
        BossFormSetup setup = TestSetup({2, -1});
        setup.bDeathSound = false;
        setup.nDeathFrames = 80;
        auto* poor = new TestForm(200.0f, 100.0f, setup);
        g_pApp->objManager.AddObject(poor, GROUP_ENEMY);
        g_pApp->soundManager.PlayRequested();
        poor->OnHit(Shot(1000));
        EXPECT_FALSE(Requested(7));
        EXPECT_TRUE(ObjectsOf<CMedal>(GROUP_ITEM).empty());
        EXPECT_EQ(ObjectsOf<COneUpEffect>(GROUP_EFFECT).size(), 1u);
        int frames = 0;
        while (poor->bValid && frames < 200) {
            poor->Update();
            ++frames;
        }
        // With 80 death frames the form is removed on the 81st update, just as the 100-frame death
        // ends on the 101st.
        EXPECT_EQ(frames, 81);
        g_pApp->nBonusBase = 0;
        ClearAll();
    });
}

TEST(BossForm, EasedMovesTakeFiftyStepsWithACosineEase) {
    RunInGame([] {
        ClearAll();
        auto* form = new TestForm(120.0f, 300.0f);
        g_pApp->objManager.AddObject(form, GROUP_ENEMY);
        // Command 100 aims at (320, 80) with fMoveT at 0; each 102 advances one of 50 steps.
        form->Command(100, 0, 0);
        EXPECT_FLOAT_EQ(form->fToX, 320.0f);
        EXPECT_FLOAT_EQ(form->fToY, 80.0f);
        for (int i = 0; i < 25; ++i)
            form->Command(102, 0, 0);
        // After 25 of 50 steps the cosine ease is at its midpoint: halfway from 120 to 320 is 220,
        // and from 300 to 80 is 190.
        EXPECT_NEAR(form->fX, 220.0f, 0.5f);
        EXPECT_NEAR(form->fY, 190.0f, 0.5f);
        // 55 steps in all: the extra 5 leave fMoveT held at 1 and the form on its target.
        for (int i = 0; i < 30; ++i)
            form->Command(102, 0, 0);
        EXPECT_FLOAT_EQ(form->fMoveT, 1.0f);
        EXPECT_NEAR(form->fX, 320.0f, 0.01f);
        EXPECT_NEAR(form->fY, 80.0f, 0.01f);

        // With the field's left edge at 120, command 101 picks targets from 80 to 320 px past that
        // edge and y from 60 to 160, and restarts the ease at 0.
        g_pApp->nFieldLeft = 120;
        for (int i = 0; i < 20; ++i) {
            form->Command(101, 0, 0);
            EXPECT_GE(form->fToX, 200.0f);
            EXPECT_LT(form->fToX, 440.0f);
            EXPECT_GE(form->fToY, 60.0f);
            EXPECT_LT(form->fToY, 160.0f);
            EXPECT_FLOAT_EQ(form->fMoveT, 0.0f);
        }
        g_pApp->nFieldLeft = 0;
        // Unknown commands answer true, and Erase leaves the form valid.
        EXPECT_TRUE(form->Command(999, 0, 0));
        form->Erase();
        EXPECT_TRUE(form->bValid);
        ClearAll();
    });
}

// --- the laser chain ---

struct TestLaser : CLaser {
    using CLaser::CLaser;
};

TEST(Laser, NodeCountsGiveTheirCircles) {
    struct Case {
        int request, nodes, circles;
        bool doubled;
    };
    // Worked: requests up to 18 give two circles per node (18 gives 36), and 19 to 38 give one per
    // node. 50 is held to 38, while 0 and -4 become one node with two circles.
    const Case cases[] = {{1, 1, 2, true},     {18, 18, 36, true}, {19, 19, 19, false}, {38, 38, 38, false},
                          {50, 38, 38, false}, {0, 1, 2, true},    {-4, 1, 2, true}};
    RunInGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.request);
            // The requested count, start x and y, direction 16384 and half width 6 come back
            // through the fields checked below.
            TestLaser laser(295, true, c.request, 100.0f, 50.0f, 16384, 6);
            EXPECT_EQ(laser.nNodes, c.nodes);
            EXPECT_EQ(laser.bDoubleCircles, c.doubled);
            EXPECT_EQ(laser.hitCircles.nCount, c.circles);
            // Whatever the count, the last circle sits at the start x with radius 0.
            EXPECT_FLOAT_EQ(laser.hitCircles.circle[c.circles - 1].fX, 100.0f);
            EXPECT_FLOAT_EQ(laser.hitCircles.circle[c.circles - 1].fR, 0.0f);
            EXPECT_TRUE(laser.bCollide);
            EXPECT_FLOAT_EQ(laser.fHalfWidth, 6.0f);
            EXPECT_EQ(laser.nodes[c.nodes - 1].nDir, 16384);
            EXPECT_FLOAT_EQ(laser.nodes[0].fBY, 50.0f);
        }
    });
}

TEST(Laser, DrawingWalksTheRingFromTheHead) {
    RunInGame([] {
        TestLaser laser(295, false, 10, 0.0f, 0.0f, 0, 4);
        laser.nHead = 5;
        // RingIndex(i) is nHead + i wrapped by the node count: with head 5 of 10 nodes, step 8
        // gives 13, which wraps to 3.
        EXPECT_EQ(laser.RingIndex(0), 5);
        EXPECT_EQ(laser.RingIndex(1), 6);
        EXPECT_EQ(laser.RingIndex(8), 3);
        EXPECT_EQ(laser.RingIndex(9), 4);
        EXPECT_EQ(&laser.NodeFromHead(4), &laser.nodes[9]);
        EXPECT_EQ(&laser.NodeFromHead(5), &laser.nodes[0]);
        TestLaser single(295, false, 1, 0.0f, 0.0f, 0, 4);
        EXPECT_EQ(single.RingIndex(0), 0);
    });
}

TEST(Laser, DrawsOneQuadPerSegmentOnTheLayerOfItsDepth) {
    RunInGame([] {
        // Ten nodes give nine segments. The negative depth of node 5 puts the first segment from
        // the head on layer 4 and the other eight on layer 5, each a 6-vertex quad in additive
        // table 1.
        TestLaser laser(328, true, 10, 0.0f, 0.0f, 0, 4);
        laser.nHead = 5;
        for (int i = 0; i < 10; ++i) {
            laser.nodes[i].fAX = laser.nodes[i].fBX = 150.0f + 10.0f * static_cast<float>(i);
            laser.nodes[i].fAY = 100.0f;
            laser.nodes[i].fBY = 110.0f;
        }
        laser.nodes[5].fDepth = -1.0f; // the first segment behind
        const int front = Queued(5, 1, true), back = Queued(4, 1, true);
        laser.Draw();
        EXPECT_EQ(Queued(4, 1, true), back + 6);
        EXPECT_EQ(Queued(5, 1, true), front + 8 * 6);

        // One node makes no segment, so nothing is queued.
        TestLaser single(328, true, 1, 0.0f, 0.0f, 0, 4);
        const int before = Queued(5, 1, true) + Queued(4, 1, true);
        single.Draw();
        EXPECT_EQ(Queued(5, 1, true) + Queued(4, 1, true), before);
    });
}

TEST(BossBullet, SpawnLookZoomsInWithAGlowThenDrawsPlain) {
    RunInGame([] {
        struct Bullet : CGameObj {
            void Update() override {}
            void Draw() override {}
        } bullet;
        bullet.nSeq = 312;
        bullet.fX = 200.0f;
        bullet.fY = 200.0f;
        // Effect level 2 adds a glow quad in additive table 4 beside the body; level 1 draws the
        // body only.
        for (int level : {2, 1}) {
            SCOPED_TRACE(level);
            g_pApp->nEffectLevel = level;
            const int body = Queued(5, 1, false), glow = Queued(5, 4, true);
            DrawSpawnLook(bullet, 5, 0);
            EXPECT_EQ(Queued(5, 1, false), body + 6);
            EXPECT_EQ(Queued(5, 4, true), glow + (level == 2 ? 6 : 0));
            if (level == 2) {
                EXPECT_EQ(LastColour(5, 4, true), 0xFFFFFFFFu);
            }
        }
        g_pApp->nEffectLevel = 2;
        const int glow = Queued(5, 4, true);
        DrawSpawnLook(bullet, 5, 10);
        // At frame 10 of a 15-frame glow, alpha is 255 × 5 / 15 = 85 = 0x55; at frame 15 no glow
        // is queued.
        EXPECT_EQ(LastColour(5, 4, true), 0x55FFFFFFu); // 5 / 15 of full
        DrawSpawnLook(bullet, 5, 15);
        EXPECT_EQ(Queued(5, 4, true), glow + 6);

        // With the field from 120 to 520, a margin of 20 on x and 10 on y: x 100 and 540 are the
        // last points inside, 99 and 541 are outside, y -11 is past the top margin, and y 490
        // still counts as inside.
        g_pApp->nFieldLeft = 120;
        g_pApp->nFieldRight = 520;
        struct Where {
            float x, y;
            bool outside;
        };
        for (const Where& w :
             {Where{100.0f, 240.0f, false}, Where{99.0f, 240.0f, true}, Where{540.0f, 0.0f, false},
              Where{541.0f, 0.0f, true}, Where{300.0f, -11.0f, true}, Where{300.0f, 490.0f, false}}) {
            bullet.fX = w.x;
            bullet.fY = w.y;
            EXPECT_EQ(OutsideField(bullet, 20.0f, 10.0f), w.outside) << w.x << "," << w.y;
        }
        g_pApp->nFieldLeft = 0;
        g_pApp->nFieldRight = 640;
    });
}

TEST(Laser, ErasingTheGroupBreaksEveryNodeIntoASpark) {
    RunInGame([] {
        ClearAll();
        auto* laser = new TestLaser(295, true, 6, 200.0f, 100.0f, 0, 4);
        g_pApp->objManager.AddObject(laser, GROUP_ENEMY_BULLET);
        for (int i = 0; i < 3; ++i) { // half the chain moved away, half still at the origin
            laser->nodes[i].fX = 200.0f + 10.0f * static_cast<float>(i + 1);
            laser->nodes[i].nDir = 16384;
        }
        // Touching the player does not remove the laser.
        Recorder player("p");
        player.nGroup = GROUP_PLAYER;
        // Touching the player leaves the laser valid through the next update.
        laser->OnHit(player);
        laser->Update();
        EXPECT_TRUE(laser->bValid);

        // Erasing the enemy-bullet group kills the laser and makes one spin particle per node, in
        // node order, each at its node's x and moving 3 px per update along the node's direction.
        g_pApp->EraseGroup(GROUP_ENEMY_BULLET);
        EXPECT_FALSE(laser->bValid);
        auto sparks = ObjectsOf<CSpinParticle>(GROUP_EFFECT);
        ASSERT_EQ(sparks.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(sparks[i]->nSeq, 170);
            EXPECT_FLOAT_EQ(sparks[i]->fX, laser->nodes[i].fX);
            EXPECT_EQ(sparks[i]->nAlpha, 261);
            EXPECT_EQ(sparks[i]->nAlphaStep, 6);
            EXPECT_NEAR(sparks[i]->fVX, CosAngle(laser->nodes[i].nDir) * 3.0f, 1e-5f);
            EXPECT_NEAR(sparks[i]->fVY, SinAngle(laser->nodes[i].nDir) * 3.0f, 1e-5f);
        }
        ClearAll();
    });
}

TEST(Laser, ThePlayerIsHitByItsCircles) {
    RunInGame([] {
        ClearAll();
        // 19 nodes give 19 single circles, which the loop lays 8 px apart from x 200 with radius
        // 4.
        auto* laser = new TestLaser(295, true, 19, 200.0f, 100.0f, 0, 4);
        g_pApp->objManager.AddObject(laser, GROUP_ENEMY_BULLET);
        for (int i = 0; i < laser->hitCircles.nCount; ++i)
            laser->hitCircles.circle[i] = CHitCircle{200.0f + 8.0f * static_cast<float>(i), 100.0f, 4.0f};
        struct Probe : CGameObj {
            void Update() override {}
            void Draw() override {}
            void OnHit(CGameObj&) override { ++hits; }
            int hits = 0;
        };
        auto* probe = new Probe;
        probe->bCollide = true;
        probe->hitCircles.nCount = 1;
        g_pApp->objManager.AddObject(probe, GROUP_PLAYER);
        // At (300, 100) the probe, radius 2, lies 4 px from circles 12 and 13 (at x 296 and 304),
        // within the 6 px sum of radii. 20 px lower it touches none.
        probe->hitCircles.circle[0] = CHitCircle{300.0f, 100.0f, 2.0f};
        EXPECT_TRUE(probe->CollideWithGroup(GROUP_ENEMY_BULLET));
        probe->hitCircles.circle[0] = CHitCircle{300.0f, 120.0f, 2.0f};
        EXPECT_FALSE(probe->CollideWithGroup(GROUP_ENEMY_BULLET));
        // Two circles overlap on the hit, yet the test expects OnHit to be called only once, and
        // the laser stays valid.
        EXPECT_EQ(probe->hits, 1);
        EXPECT_TRUE(laser->bValid);
        ClearAll();
    });
}

} // namespace
