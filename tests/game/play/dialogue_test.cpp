// The dialogue step player and the game's dialogues: step timing, waits,
// slots and ownership; each dialogue's speakers, portraits and line counts;
// the texts' codes and layout; whole dialogues played through; and the
// sprites they show being in the data set.
#include "game/play/dialogue.h"

#include "game/play/portraits.h"
#include "gdi/cp932.h"
#include "tests/game/harness/harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh App installed as g_pApp and a sink that swallows debug text; TearDown
// clears the global before the App is destroyed.
class DialogueTest : public testing::Test {
protected:
    void SetUp() override {
        SetDebugTextSink([](const std::string&) {});
        app = std::make_unique<App>();
        g_pApp = app.get();
    }
    void TearDown() override {
        g_pApp = nullptr;
        app.reset();
        SetDebugTextSink(nullptr);
    }
    // Updates and sweeps without drawing, enough to run dialogues and their objects.
    void Frame() {
        app->objManager.UpdateAll();
        app->objManager.Sweep();
    }
    // Counts every handle in the group, valid or not, so callers sweep first.
    int Count(int group) { return static_cast<int>(app->objManager.GetGroup(group).size()); }
    std::unique_ptr<App> app;
};

// A stand-in for a portrait or balloon that counts what is done to it.
struct Probe : CGameObj {
    // Live Probes across all tests, used to check which objects were freed.
    static inline int nAlive = 0;
    int nVanishes = 0, nKills = 0;
    Probe() { ++nAlive; }
    ~Probe() override { --nAlive; }
    void Update() override {}
    void Draw() override {}
    // Counted before the base Kill so tests can tell a kill from a vanish.
    void Kill() override {
        ++nKills;
        CGameObj::Kill();
    }
    void Vanish() override {
        ++nVanishes;
        CGameObj::Vanish();
    }
};

// --- The step player ---

TEST_F(DialogueTest, AWaitOnAnEmptySlotGoesOnInTheSameUpdateAndTheEndKillsAtOnce) {
    CDialogue d;
    auto* p = new Probe;
    // Slot 3 is empty, so the wait ends at once and the add runs in the same update.
    d.AddWaitAlive(3);
    d.AddObject(p, GROUP_EFFECT, 0);
    d.Update();
    EXPECT_EQ(p->nGroup, GROUP_EFFECT);
    EXPECT_EQ(d.slots[0].Get(), p);
    EXPECT_FALSE(d.bValid);
    // nStep 2 is past both steps, and the dialogue is already invalid after this one update.
    EXPECT_EQ(d.nStep, 2);
}

TEST_F(DialogueTest, AWaitOfNFramesRunsTheNextStepInItsNthUpdate) {
    for (int frames : {1, 2, 60}) {
        SCOPED_TRACE(frames);
        CDialogue d;
        auto* p = new Probe;
        d.AddWaitFrames(frames);
        d.AddObject(p, GROUP_EFFECT, 0);
        // For N frames, updates 1 to N − 1 leave the probe outside any group (nGroup −1) while
        // nWaitCount counts 1, 2, …; with N = 1 this loop does nothing.
        for (int i = 1; i < frames; ++i) {
            d.Update();
            EXPECT_EQ(p->nGroup, -1);
            EXPECT_EQ(d.nWaitCount, i);
        }
        // The Nth update resets nWaitCount to 0, runs the add and reaches the end.
        d.Update();
        EXPECT_EQ(p->nGroup, GROUP_EFFECT);
        EXPECT_EQ(d.nWaitCount, 0);
        EXPECT_FALSE(d.bValid);
    }
}

TEST_F(DialogueTest, AWaitForABalloonHoldsUntilItIsDead) {
    CDialogue d;
    auto* p = new Probe;
    auto* after = new Probe;
    // The balloon probe goes to slot 1, the slot the wait watches.
    d.AddObject(p, GROUP_EFFECT, 1);
    d.AddWaitAlive(1);
    d.AddObject(after, GROUP_EFFECT, 3);
    for (int i = 0; i < 5; ++i)
        d.Update();
    // Step 1 is the wait, so five updates leave the dialogue held there.
    EXPECT_EQ(d.nStep, 1);
    EXPECT_EQ(after->nGroup, -1);
    // Killing the probe is what lets the next update pass the wait.
    p->Kill();
    d.Update();
    EXPECT_EQ(after->nGroup, GROUP_EFFECT);
    EXPECT_FALSE(d.bValid);
}

TEST_F(DialogueTest, AddEntersAGroupOnceAndABadGroupOnlyFillsTheSlot) {
    struct Case {
        int group;
        int expectedGroup;
        int groupRefs; // references the object manager holds
    };
    // NUM_GROUPS, 99 and −1 are all outside the groups, so the object stays out of every group
    // while the slot still takes it.
    const Case cases[] = {{GROUP_EFFECT, GROUP_EFFECT, 1}, {NUM_GROUPS, -1, 0}, {99, -1, 0}, {-1, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        CDialogue d;
        auto* p = new Probe;
        d.AddObject(p, c.group, 4);
        d.Update();
        EXPECT_EQ(p->nGroup, c.expectedGroup);
        EXPECT_EQ(d.slots[4].Get(), p);
        // The step's handle, the slot's and the group's share one count.
        EXPECT_EQ(d.steps[0].hObj.pBody->nRefCount, 2 + c.groupRefs);
        // The probes are freed between cases so each case counts references from scratch.
        app->objManager.KillAll();
        app->objManager.Sweep();
    }

    // An object some group already holds is not entered again.
    CDialogue d;
    auto* p = new Probe;
    d.AddObject(p, GROUP_EFFECT, 0);
    // Putting the same object into the item group before the update makes the add step skip its
    // own group.
    app->objManager.AddHandle(d.steps[0].hObj, GROUP_ITEM);
    d.Update();
    EXPECT_EQ(p->nGroup, GROUP_ITEM);
    EXPECT_EQ(Count(GROUP_EFFECT), 0);
    EXPECT_EQ(Count(GROUP_ITEM), 1);
}

TEST_F(DialogueTest, VanishAndKillActOnTheSlotAndANewObjectReplacesTheOld) {
    CDialogue d;
    auto* old = new Probe;
    auto* next = new Probe;
    d.AddObject(old, GROUP_EFFECT, 2);
    d.AddVanish(2);
    d.AddObject(next, GROUP_EFFECT, 2);
    d.steps.emplace_back(STEP_KILL, nullptr, 2, 0);
    // Slot 6 is empty too, so this kill does nothing.
    d.AddVanish(5); // empty: nothing
    d.steps.emplace_back(STEP_KILL, nullptr, 6, 0);
    d.Update();
    // The old probe was vanished once; the new one was killed, never vanished, and the slot holds
    // it.
    EXPECT_EQ(old->nVanishes, 1);
    EXPECT_EQ(next->nVanishes, 0);
    EXPECT_EQ(next->nKills, 1);
    EXPECT_EQ(d.slots[2].Get(), next);
    // The slot let go of the old object: its step and its group remain.
    EXPECT_EQ(d.steps[0].hObj.pBody->nRefCount, 2);
    EXPECT_FALSE(d.bValid);
}

TEST_F(DialogueTest, StepsWithABadSlotOrKindArePassedOver) {
    CDialogue d;
    auto* stray = new Probe;
    auto* kept = new Probe;
    d.AddVanish(20);
    d.AddWaitAlive(-1);
    d.AddWaitAlive(CDialogue::kSlotCount);
    d.steps.emplace_back(STEP_KILL, nullptr, 1000, 0);
    d.steps.emplace_back(7, nullptr, 0, 0);
    // Slot 25 is out of range: the object still enters its group but no slot keeps it.
    d.AddObject(stray, GROUP_EFFECT, 25);
    d.AddObject(kept, GROUP_EFFECT, 19);
    d.Update();
    EXPECT_FALSE(d.bValid);
    EXPECT_EQ(stray->nGroup, GROUP_EFFECT);
    // Slot 19 is accepted, and no slot holds the stray probe.
    EXPECT_EQ(d.slots[19].Get(), kept);
    for (const CHandle<CGameObj>& s : d.slots)
        EXPECT_NE(s.Get(), stray);
}

TEST_F(DialogueTest, TheDialogueFreesWhatNeverCameOnScreenAndGroupsKeepWhatDid) {
    // Probes left by earlier tests are counted so only this test's probes are compared.
    const int before = Probe::nAlive;
    {
        CHandle<CDialogue> h(new CDialogue);
        h->AddObject(new Probe, GROUP_EFFECT, 0);
        // Slot 0's probe is never killed, so this wait never ends and the next two adds never run.
        h->AddWaitAlive(0);
        h->AddObject(new Probe, GROUP_EFFECT, 1);
        h->AddObject(new Probe, GROUP_EFFECT, 2);
        h->Update(); // the first comes on screen, the others never do
        EXPECT_EQ(Probe::nAlive, before + 3);
    }
    // When the last handle goes, the two probes that never came on screen are freed, and the one
    // in the effect group lives on.
    EXPECT_EQ(Probe::nAlive, before + 1);
    EXPECT_EQ(Count(GROUP_EFFECT), 1);
    app->objManager.KillAll();
    app->objManager.Sweep();
    EXPECT_EQ(Probe::nAlive, before);
}

TEST_F(DialogueTest, AnUnknownIdEndsInItsFirstUpdateShowingNothing) {
    // Ids next to real ones such as 108, 212 and 311 are unknown too.
    for (int id : {0, 100, 108, 212, 311, 999, -1}) {
        SCOPED_TRACE(id);
        CHandle<CObj> h = CreateDialogue(id);
        ASSERT_NE(h.Get(), nullptr);
        EXPECT_EQ(h->nGroup, GROUP_EFFECT);
        // An unknown id builds no steps, yet the dialogue still joins the effect group.
        EXPECT_EQ(static_cast<CDialogue*>(h.Get())->steps.size(), 0u);
        Frame();
        EXPECT_FALSE(h->bValid);
        EXPECT_EQ(Count(GROUP_EFFECT), 0);
    }
}

// --- The built dialogues ---

struct Built {
    // Counts balloon adds.
    int nLines = 0;
    // Places whose balloon position a balloon matched, with place 0 reported as 1.
    std::set<int> balloonPlaces;
    std::map<int, std::set<int>> portraits; // place -> sequences
    int nBoth = 0;                          // two balloons added, then both waited for
    // Frame counts of the frame waits, in step order.
    std::vector<int> pauses;
};

// Balloon places are found by comparing the balloon's position with each place's balloon
// coordinates; a balloon matching none adds no place.
Built Inspect(const CDialogue& d) {
    Built b;
    const auto& s = d.steps;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const DialogueStep& step = s[i];
        if (step.nKind == STEP_WAIT_FRAMES) b.pauses.push_back(step.nArg);
        if (step.nKind != STEP_ADD) continue;
        if (auto* p = dynamic_cast<CPortrait*>(step.hObj.Get())) b.portraits[p->nPlace].insert(p->nSeq);
        if (auto* balloon = dynamic_cast<CBalloon*>(step.hObj.Get())) {
            ++b.nLines;
            for (int place : {0, 1, 4, 6, 9})
                if (balloon->fX == GetDialoguePlace(place).fBalloonX &&
                    balloon->fY == GetDialoguePlace(place).fBalloonY)
                    b.balloonPlaces.insert(place == 0 ? 1 : place);
            // Counts a balloon add that is directly followed by another balloon add.
            if (i + 1 < s.size() && s[i + 1].nKind == STEP_ADD &&
                dynamic_cast<CBalloon*>(s[i + 1].hObj.Get()))
                ++b.nBoth;
        }
    }
    return b;
}

struct Expected {
    int id;
    // The flag passed to BuildDialogueSteps; only 310 has a false row.
    bool normal;
    int lines;
    std::set<int> balloonPlaces;
    std::map<int, std::set<int>> portraits;
};

const std::vector<Expected>& ExpectedDialogues() {
    static const std::vector<Expected> table = {
        {101, true, 5, {1}, {{1, {225, 226}}}},
        {102, true, 2, {1}, {{1, {225, 226}}}},
        {103, true, 8, {1, 9}, {{1, {227, 232}}, {9, {57, 59}}}},
        {104, true, 12, {1, 9}, {{1, {225, 226}}, {9, {58, 60}}}},
        {105, true, 4, {1, 4, 9}, {{1, {226}}, {4, {60}}}},
        {106, true, 15, {1, 4, 9}, {{1, {232, 233}}, {4, {57, 61}}, {9, {16}}}},
        {107, true, 23, {1, 4, 9}, {{1, {225, 226, 232}}, {4, {57, 58, 60, 61}}, {9, {17}}}},
        {201, true, 4, {1}, {{1, {226}}}},
        {202, true, 5, {1}, {{1, {226}}}},
        {203, true, 9, {1, 9}, {{1, {225, 226}}, {9, {0}}}},
        {204, true, 6, {1, 9}, {{1, {225, 226}}, {9, {0, 1}}}},
        {205, true, 1, {1}, {{1, {226}}}},
        {206, true, 22, {1, 4, 9}, {{1, {225, 226}}, {4, {132, 133, 136, 137}}, {9, {47, 48, 49}}}},
        {207, true, 1, {1}, {{1, {227}}}},
        {208, true, 2, {4, 9}, {{4, {133}}, {9, {47}}}},
        {209, true, 9, {4, 9}, {{4, {2, 135, 137}}, {9, {48, 49}}}},
        {210, true, 8, {1, 9}, {{1, {226, 227}}, {9, {47, 48, 49}}}},
        {211, true, 14, {1, 6, 9}, {{1, {225, 226, 227}}, {6, {134}}, {9, {47}}}},
        {301, true, 3, {1}, {{1, {226}}}},
        {302, true, 9, {1, 9}, {{1, {225, 226}}}},
        {303, true, 7, {1, 9}, {{1, {226, 227}}, {9, {32}}}},
        {304, true, 13, {1, 9}, {{1, {226, 227}}, {9, {32}}}},
        {305, true, 6, {1, 6, 9}, {{1, {226, 227}}, {9, {32}}}},
        {306, true, 18, {1, 6, 9}, {{1, {226, 227}}, {6, {147}}, {9, {32}}}},
        {307, true, 9, {1, 6, 9}, {{1, {227}}, {6, {147}}, {9, {32}}}},
        {308, true, 15, {1, 9}, {{1, {226, 227}}, {9, {32, 33}}}},
        {309, true, 4, {1, 9}, {{1, {226, 227}}}},
        {310, true, 26, {1, 9}, {{1, {225, 234, 235}}, {9, {31}}}},
        {310, false, 28, {1, 9}, {{1, {225, 232, 233, 234, 235}}, {9, {31, 32}}}},
    };
    return table;
}

TEST_F(DialogueTest, EachDialogueHasItsSpeakersLinesAndPortraits) {
    std::vector<int> ids;
    for (const Expected& e : ExpectedDialogues()) {
        SCOPED_TRACE(std::to_string(e.id) + (e.normal ? "" : " practice"));
        // Only normal rows are collected, so the table must list each id once, in the order
        // GetDialogueIds gives.
        if (e.normal) ids.push_back(e.id);
        CDialogue d;
        BuildDialogueSteps(d, e.id, e.normal);
        const Built b = Inspect(d);
        EXPECT_EQ(b.nLines, e.lines);
        EXPECT_EQ(b.balloonPlaces, e.balloonPlaces);
        EXPECT_EQ(b.portraits, e.portraits);
        const bool both = e.id == 107 || e.id == 206 || e.id == 305;
        EXPECT_EQ(b.nBoth, both ? 1 : 0);
        // Only the closing, 310, has frame waits.
        if (e.id != 310) {
            EXPECT_TRUE(b.pauses.empty());
        }
    }
    EXPECT_EQ(ids, GetDialogueIds());
}

// Slots 0/1 akari (place 1), 2/3 the opponent (place 9), 4/5 a third
// character (4 or 6); every object goes to the effect group, and every wait
// is for a balloon of the slot it was put in.
TEST_F(DialogueTest, EveryStepFollowsTheSlotPlan) {
    for (const Expected& e : ExpectedDialogues()) {
        SCOPED_TRACE(e.id);
        CDialogue d;
        BuildDialogueSteps(d, e.id, e.normal);
        std::set<int> balloonSlots;
        for (const DialogueStep& step : d.steps) {
            switch (step.nKind) {
            case STEP_ADD: {
                EXPECT_EQ(step.nArg, GROUP_EFFECT);
                int place = 0;
                bool balloon = false;
                if (auto* p = dynamic_cast<CPortrait*>(step.hObj.Get())) {
                    place = p->nPlace;
                } else {
                    auto* b = dynamic_cast<CBalloon*>(step.hObj.Get());
                    ASSERT_NE(b, nullptr);
                    balloon = true;
                    for (int k : {1, 4, 6, 9})
                        if (b->fX == GetDialoguePlace(k).fBalloonX && b->fY == GetDialoguePlace(k).fBalloonY)
                            place = k;
                }
                // Akari's portrait takes slot 0, the opponent's (place 9) slot 2, a third
                // character's (place 4 or 6) slot 4, and each balloon goes one higher, so an
                // opponent balloon goes to slot 3.
                const int base = place == 9 ? 2 : (place == 4 || place == 6) ? 4 : 0;
                EXPECT_EQ(step.nSlot, base + (balloon ? 1 : 0));
                if (balloon) balloonSlots.insert(step.nSlot);
                break;
            }
            case STEP_WAIT_ALIVE:
                // A wait is only for a slot that a balloon was put in earlier in the same
                // dialogue.
                EXPECT_EQ(balloonSlots.count(step.nArg), 1u);
                break;
            case STEP_VANISH:
                // Vanishes act only on portrait slots.
                EXPECT_TRUE(step.nArg == 0 || step.nArg == 2 || step.nArg == 4);
                break;
            case STEP_WAIT_FRAMES:
                break;
            default:
                ADD_FAILURE() << "step kind " << step.nKind;
            }
            // Only add steps carry an object.
            EXPECT_EQ(step.hObj.Get() != nullptr, step.nKind == STEP_ADD);
        }
    }
}

TEST_F(DialogueTest, Dialogue102IsTheEightStepsOfTwoLinesWithAPortraitChange) {
    CHandle<CObj> h = CreateDialogue(102);
    auto* d = static_cast<CDialogue*>(h.Get());
    ASSERT_EQ(d->steps.size(), 8u);
    const int kinds[] = {STEP_ADD, STEP_ADD, STEP_WAIT_ALIVE, STEP_VANISH,
                         STEP_ADD, STEP_ADD, STEP_WAIT_ALIVE, STEP_VANISH};
    // For adds the argument is the group (6, as the slot plan test checks against GROUP_EFFECT);
    // for waits it is the balloon's slot.
    const int args[] = {6, 6, 1, 0, 6, 6, 1, 0};
    const int slots[] = {0, 1, 0, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d->steps[i].nKind, kinds[i]);
        EXPECT_EQ(d->steps[i].nArg, args[i]);
        EXPECT_EQ(d->steps[i].nSlot, slots[i]);
    }
    auto* first = dynamic_cast<CPortrait*>(d->steps[0].hObj.Get());
    auto* second = dynamic_cast<CPortrait*>(d->steps[4].hObj.Get());
    auto* line1 = dynamic_cast<CBalloon*>(d->steps[1].hObj.Get());
    auto* line2 = dynamic_cast<CBalloon*>(d->steps[5].hObj.Get());
    ASSERT_TRUE(first && second && line1 && line2);
    EXPECT_EQ(first->nSeq, 225);
    EXPECT_EQ(second->nSeq, 226);
    EXPECT_EQ(first->nPlace, 1);
    EXPECT_TRUE(line1->bSpeakerLeft);

    // Play it with a click every 20 frames (the portraits are full by the
    // time they are told to go).
    int frame = 0, line2Died = 0, dialogueDied = 0, changed = 0;
    // The loop ends once the dialogue has ended and the second portrait is gone, or after 2000
    // frames.
    while (frame < 2000 && (!dialogueDied || second->bValid)) {
        ++frame;
        // The button is held only in every 20th frame, one click per 20 frames.
        app->mouse.bLeft = frame % 20 == 0 ? 1 : 0;
        Frame();
        if (!line2->bValid && !line2Died) line2Died = frame;
        if (!d->bValid && !dialogueDied) dialogueDied = frame;
        // The frame the second portrait enters the effect group marks the portrait change.
        if (!changed && second->nGroup == GROUP_EFFECT) {
            changed = frame;
            // Both portraits are on screen while one fades into the other.
            EXPECT_TRUE(first->bVanishing);
            EXPECT_TRUE(first->bValid);
        }
        // Its first fade step is in the frame it is told to go.
        if (changed && frame == changed + 13) {
            EXPECT_TRUE(first->bValid);
        }
        if (changed && frame == changed + 14) {
            EXPECT_FALSE(first->bValid);
        }
    }
    ASSERT_NE(line2Died, 0);
    // The dialogue ends in the frame after its last balloon dies.
    EXPECT_EQ(dialogueDied, line2Died + 1);
    EXPECT_FALSE(line1->bValid);
    // The last portrait fades for 15 updates, from the one that ended the dialogue.
    EXPECT_TRUE(second->bVanishing);
    EXPECT_EQ(frame, dialogueDied + 14);
}

// Plays a dialogue through with the right button held; the frames it took
// (0 when it did not end).
int PlayThrough(const std::function<void()>& frame, App& app, const CHandle<CObj>& h) {
    app.mouse.bRight = 1;
    for (int f = 1; f <= 5000; ++f) {
        frame();
        // Bounded at 5000 frames, so a dialogue that never ends reports 0.
        if (!h->bValid) return f;
    }
    return 0;
}

TEST_F(DialogueTest, EveryDialoguePlaysThroughAndClearsTheScreenBut310LeavesAkari) {
    for (const Expected& e : ExpectedDialogues()) {
        SCOPED_TRACE(std::to_string(e.id) + (e.normal ? "" : " practice"));
        app->bNormalMode = e.normal;
        CHandle<CObj> h = CreateDialogue(e.id);
        const int frames = PlayThrough([this] { Frame(); }, *app, h);
        ASSERT_NE(frames, 0);
        // With the right button a line takes one frame a character and one
        // more to close; pauses come on top.
        int pauses = 0;
        for (int p : Inspect(*static_cast<CDialogue*>(h.Get())).pauses)
            pauses += p;
        // With at least one character per line, two frames a line is a lower bound: dialogue 102,
        // two lines, must take at least 4 frames.
        EXPECT_GE(frames, 2 * e.lines + pauses);
        app->mouse.bRight = 0;
        // 16 frames let the last portrait finish its 15-update fade before the group is checked.
        for (int i = 0; i < 16; ++i)
            Frame();
        std::vector<CPortrait*> left;
        for (const CHandle<CObj>& o : app->objManager.GetGroup(GROUP_EFFECT)) {
            EXPECT_EQ(dynamic_cast<CBalloon*>(o.Get()), nullptr);
            if (auto* p = dynamic_cast<CPortrait*>(o.Get())) left.push_back(p);
        }
        if (e.id == 310) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0]->nPlace, 1);
            // The portrait left is 235 after the normal game and 234 after the practice.
            EXPECT_EQ(left[0]->nSeq, e.normal ? 235 : 234);
            EXPECT_FALSE(left[0]->bVanishing);
            EXPECT_EQ(left[0]->nAlpha, 255);
        } else {
            EXPECT_TRUE(left.empty());
        }
        // Everything is freed so the next dialogue starts with an empty effect group.
        app->objManager.KillAll();
        app->objManager.Sweep();
    }
}

TEST_F(DialogueTest, TheClosingSharesItsFirst53StepsAndEndsByTheKindOfGame) {
    CDialogue normal, practice;
    BuildDialogueSteps(normal, 310, true);
    BuildDialogueSteps(practice, 310, false);
    // The practice closing is 15 steps longer than the normal one.
    ASSERT_EQ(normal.steps.size(), 67u);
    ASSERT_EQ(practice.steps.size(), 82u);
    for (int i = 0; i < 53; ++i) {
        SCOPED_TRACE(i);
        const DialogueStep& a = normal.steps[i];
        const DialogueStep& b = practice.steps[i];
        EXPECT_EQ(a.nKind, b.nKind);
        EXPECT_EQ(a.nArg, b.nArg);
        EXPECT_EQ(a.nSlot, b.nSlot);
        // The reference cast throws if the practice step at the same place is not a balloon, which
        // the test reports as a failure.
        if (auto* pa = dynamic_cast<CBalloon*>(a.hObj.Get())) {
            EXPECT_EQ(pa->text, dynamic_cast<CBalloon&>(*b.hObj.Get()).text);
        }
        if (auto* pa = dynamic_cast<CPortrait*>(a.hObj.Get())) {
            EXPECT_EQ(pa->nSeq, dynamic_cast<CPortrait&>(*b.hObj.Get()).nSeq);
        }
    }
    // Then ayame comes back: smiling, or with a word on the practice.
    auto* normalNext = dynamic_cast<CPortrait*>(normal.steps[53].hObj.Get());
    auto* practiceNext = dynamic_cast<CPortrait*>(practice.steps[53].hObj.Get());
    ASSERT_TRUE(normalNext && practiceNext);
    EXPECT_EQ(normalNext->nSeq, 31);
    EXPECT_EQ(practiceNext->nSeq, 32);
    // Both closings have two 60-frame pauses; the practice adds one of 180.
    EXPECT_EQ(Inspect(normal).pauses, (std::vector<int>{60, 60}));
    EXPECT_EQ(Inspect(practice).pauses, (std::vector<int>{60, 60, 180}));
}

TEST_F(DialogueTest, ChikageSpeaksHerFirstTwoLinesInTheLastChurchSceneOffScreen) {
    CDialogue d;
    BuildDialogueSteps(d, 211, true);
    int before = 0;
    for (const DialogueStep& s : d.steps) {
        if (s.nKind != STEP_ADD) continue;
        // The first portrait in slot 2 ends the count; the slot-3 balloons before it are lines
        // spoken with no portrait shown.
        if (dynamic_cast<CPortrait*>(s.hObj.Get()) && s.nSlot == 2) break;
        if (s.nSlot == 3) ++before;
    }
    EXPECT_EQ(before, 2);
}

// --- The texts ---

TEST_F(DialogueTest, TextsAreFullWidthWithCodesAndFitThreeLinesOfTwelve) {
    const auto& texts = GetDialogueTexts();
    std::set<int> speeds;
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        // Texts are checked in CP932 because the codes and the double-byte layout are defined on
        // those bytes.
        const std::string t = Utf8ToCp932(utf8);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const auto b = static_cast<unsigned char>(t[i]);
            // S takes the next digit as a speed code.
            if (b == 'S') {
                ASSERT_LT(i + 1, t.size());
                ASSERT_TRUE(t[i + 1] >= '0' && t[i + 1] <= '9');
                speeds.insert(t[i + 1] - '0');
                ++i;
            } else if (b == '/' || b == '*') {
            } else {
                // Every other byte must start a double-byte character: lead 0x81–0x9F or
                // 0xE0–0xFC, trail 0x40–0xFC except 0x7F.
                ASSERT_TRUE((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) << "byte " << i;
                ASSERT_LT(i + 1, t.size());
                const auto trail = static_cast<unsigned char>(t[i + 1]);
                ASSERT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F);
                ++i;
            }
        }
        // Laid out in a balloon at place 1, with the right button held until the whole text is
        // shown.
        CBalloon b(1, t.c_str());
        app->mouse.bRight = 1;
        while (!b.IsTextComplete())
            b.Update();
        ASSERT_FALSE(b.lines.empty());
        EXPECT_FALSE(b.lines[0].empty());
        // Any line after the third must stay empty.
        for (std::size_t i = 3; i < b.lines.size(); ++i)
            EXPECT_TRUE(b.lines[i].empty()) << "line " << i + 1;
    }
    // Digits 0 to 9 must all appear as speeds across the texts.
    EXPECT_EQ(speeds.size(), 10u); // every speed is used
}

TEST_F(DialogueTest, TheGameHas268BalloonTextsOf258DistinctLines) {
    int balloons = 0;
    std::set<std::string> distinct;
    for (const Expected& e : ExpectedDialogues()) {
        CDialogue d;
        BuildDialogueSteps(d, e.id, e.normal);
        const bool practice310 = e.id == 310 && !e.normal;
        // Every step is scanned, so every distinct text of both closings is collected.
        for (std::size_t i = 0; i < d.steps.size(); ++i)
            if (auto* b = dynamic_cast<CBalloon*>(d.steps[i].hObj.Get())) {
                distinct.insert(b->text);
                // The practice closing repeats the shared part of the normal one.
                if (!practice310 || i >= 53) ++balloons;
            }
    }
    EXPECT_EQ(balloons, 268);
    EXPECT_EQ(distinct.size(), 258u);
    // The text table has exactly one entry per distinct line.
    EXPECT_EQ(GetDialogueTexts().size(), 258u);
}

// --- The sprites in the data set ---

class SheetScene : public CGameScene {
public:
    std::function<void()> check;
    // Runs the check once when the scene starts.
    void Init() override { check(); }
    // Asks to exit in the first update, so the scene lives one frame.
    void Update() override { RequestExit(); }
    void Draw() override {}
};

TEST(DialogueSprites, EveryPortraitAndBalloonPieceIsInTheSheetsOfItsStage) {
    bool ran = false;
    harness::Options options;
    options.makeFactory = [&] {
        struct F : CGameSceneFactory {
            std::function<void()> check;
            // Only the logo scene is created; every other id gets nullptr.
            CGameScene* Create(int id) override {
                if (id != SCENE_LOGO) return nullptr;
                auto* s = new SheetScene;
                s->check = check;
                return s;
            }
        };
        auto* f = new F;
        f->check = [&] {
            CSpriteManager& sm = g_pApp->spriteManager;
            // Releases the slot first so a table from the previous stage does not stay in it.
            auto load = [&](int slot, const std::string& name) {
                sm.ReleaseSpriteTable(slot);
                EXPECT_TRUE(sm.LoadSpriteTable(slot, "data\\sprite.qim", name.c_str(), true,
                                               ("data\\" + name + ".spd").c_str()))
                    << name;
            };
            const char* common[] = {"system", "system2", "system3", "table1"};
            for (int i = 0; i < 4; ++i)
                load(i, common[i]);
            const std::vector<std::vector<std::string>> stages = {
                {"boss-sayuki", "boss-saku", "stage1"},
                {"boss-sumire", "boss-chikage", "stage2", "stage2-2"},
                {"boss-ayame", "stage3"},
            };
            for (int stage = 1; stage <= 3; ++stage) {
                SCOPED_TRACE(stage);
                // Stage slots 4 to 7 are emptied so only this stage's tables are loaded.
                for (int slot = 4; slot < 8; ++slot)
                    sm.ReleaseSpriteTable(slot);
                for (std::size_t i = 0; i < stages[stage - 1].size(); ++i)
                    load(4 + static_cast<int>(i), stages[stage - 1][i]);
                // These sequences must be found with each stage's tables loaded.
                for (int seq : {175, 176, 177, 178, 179, 342})
                    EXPECT_NE(sm.GetElement(seq, 0), nullptr) << seq;
                for (int id : GetDialogueIds()) {
                    // A dialogue belongs to the stage given by its hundreds digit, so 206 is
                    // checked with stage 2's tables.
                    if (id / 100 != stage) continue;
                    // Both games are built, since the closing shows different portraits in each.
                    for (bool normal : {true, false}) {
                        CDialogue d;
                        BuildDialogueSteps(d, id, normal);
                        for (const DialogueStep& s : d.steps) {
                            if (auto* p = dynamic_cast<CPortrait*>(s.hObj.Get())) {
                                EXPECT_NE(sm.GetElement(p->nSeq, 0), nullptr)
                                    << "dialogue " << id << " sequence " << p->nSeq;
                            }
                        }
                    }
                }
            }
            ran = true;
        };
        return f;
    };
    harness::Run(options);
    // Proves that the check ran, since the harness only calls it through the logo scene.
    EXPECT_TRUE(ran);
}

} // namespace
