// The enemy waves: their scripts, the timetable they produce, the enemies
// each kind creates, the waits for the large enemies and how a wave ends for
// the stage that waits for it.
#include "game/play/waves.h"

#include "engine/graphics/render.h"
#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/script_ops.h"
#include "tests/game/harness/harness.h"
#include "tests/game/harness/object_scene.h"

#include "game/play/small_enemies.h"
#include "game/play/wisp_enemies.h"
#include "game/play/charger_enemies.h"
#include "game/play/large_enemies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// --- Running inside the game ---

// Runs the test body once inside the game, then empties the field.
void RunInGame(std::function<void()> body) {
    // The body runs inside harness::RunOnce, and the test fails when RunOnce returns false.
    // KillAll followed by Sweep empties every group afterwards, so nothing a body created is still
    // in a group when the next test starts.
    EXPECT_TRUE(harness::RunOnce(
        [&] {
            body();
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        },
        false));
}

// One frame of play: every group updated, then the sweep.
void Step() {
    // Updating every group before the sweep means an object killed during its own update has left
    // its group by the next frame. RunWave depends on this when it reads bValid straight after a
    // Step.
    g_pApp->objManager.UpdateAll();
    g_pApp->objManager.Sweep();
}

// Stands in for a large enemy: lives until the test kills it.
struct StandIn : CGameObj {
    void Update() override {}
    void Draw() override {}
};

// --- The scripts, read as data ---

// Walks a script level by level: every word an opcode with its operands,
// loops balanced, calls into scripts that end, the waits of 100 and 101 each
// inside a forever loop as the command, OP_WAIT 1 and OP_LOOP_END.
void CheckScript(const ScriptWord* script, int depth, int& maxStack, int stack) {
    // Each ScriptWord carries either a value in nValue or a script pointer in pTarget. Only the
    // first operand of OP_CALL may hold a pointer; an opcode word or any other operand holding one
    // fails the check.
    ASSERT_NE(script, nullptr);
    ASSERT_LT(depth, 8) << "calls nested too deep";
    std::vector<const ScriptWord*> loops;
    const ScriptWord* p = script;
    // The 2000-word guard stops the walk of a script that has no OP_END, and the test then fails
    // at the FAIL below.
    for (int guard = 0; guard < 2000; ++guard) {
        ASSERT_EQ(p->pTarget, nullptr) << "a position where an opcode belongs";
        const int op = p->nValue;
        // ScriptOpLength counts the opcode together with its operands, so p += length lands on the
        // next opcode. A length of zero or less marks an unknown opcode.
        const int length = ScriptOpLength(op);
        ASSERT_GT(length, 0) << "unknown opcode " << op;
        for (int i = 1; i < length; ++i)
            if (!(op == OP_CALL && i == 1)) {
                ASSERT_EQ(p[i].pTarget, nullptr);
            }
        switch (op) {
        case OP_END:
            EXPECT_TRUE(loops.empty()) << "OP_END inside a loop";
            return;
        case OP_LOOP:
            // A count of 0 is what the wait check below treats as a forever loop, so only negative
            // counts are rejected here.
            EXPECT_GE(p[1].nValue, 0);
            loops.push_back(p);
            // The test counts two stack words for each open loop. For example, a top-level script
            // at its second nested loop reaches 0 + 2*2 = 4.
            maxStack = std::max(maxStack, stack + 2 * static_cast<int>(loops.size()));
            break;
        case OP_LOOP_END:
            ASSERT_FALSE(loops.empty()) << "OP_LOOP_END without a loop";
            loops.pop_back();
            break;
        case OP_CALL:
            ASSERT_NE(p[1].pTarget, nullptr);
            // A call counts one word on top of the loops that enclose it. A call inside two loops
            // at top level reaches 0 + 4 + 1 = 5, and the callee is checked starting from 5, so
            // nested calls add up along the whole chain.
            maxStack = std::max(maxStack, stack + 2 * static_cast<int>(loops.size()) + 1);
            CheckScript(p[1].pTarget, depth + 1, maxStack, stack + 2 * static_cast<int>(loops.size()) + 1);
            break;
        case OP_WAIT:
            EXPECT_GT(p[1].nValue, 0);
            break;
        case OP_COMMAND0:
            // A wait command must be followed by exactly OP_WAIT 1 and then the OP_LOOP_END of its
            // forever loop. These are the words p[2], p[3] and p[4], since OP_COMMAND0 with its id
            // takes p[0] and p[1].
            if (p[1].nValue == WAVE_WAIT_ONE || p[1].nValue == WAVE_WAIT_ALL) {
                ASSERT_FALSE(loops.empty());
                EXPECT_EQ(loops.back()[1].nValue, 0) << "a wait outside a forever loop";
                EXPECT_EQ(p[2].nValue, OP_WAIT);
                EXPECT_EQ(p[3].nValue, 1);
                EXPECT_EQ(p[4].nValue, OP_LOOP_END);
            }
            break;
        default:
            break;
        }
        p += length;
    }
    FAIL() << "script without an end";
}

// Kinds 0 to 6 must each have a script that stays within CScriptObj::kStackWords as counted by
// CheckScript. Numbers outside that range, negative ones included, must give no script.
TEST(WaveScripts, EveryScriptIsWellFormedWithinTheStack) {
    for (int kind = 0; kind <= 6; ++kind) {
        SCOPED_TRACE("wave " + std::to_string(kind));
        int maxStack = 0;
        CheckScript(GetWaveScript(kind), 0, maxStack, 0);
        EXPECT_LE(maxStack, CScriptObj::kStackWords);
    }
    for (int kind : {-1, 7, 100})
        EXPECT_EQ(GetWaveScript(kind), nullptr) << kind;
}

// --- The timetable ---

struct Event {
    // frame is the wave's nAge when the command was sent, id is the command number, and a and b
    // are its two operands.
    int frame, id, a, b;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{frame " << e.frame << ", kind " << e.id << ", " << e.a << ", " << e.b << "}";
}

// A sub-script's events, frames counted from its start.
using Sub = std::vector<Event>;

// n commands of one kind, `spacing` frames apart, from `start`.
void Stream(Sub& s, int start, int n, int spacing, int id, int a = 0) {
    // A spacing of 0 puts all n commands on one frame, as sub-scripts 12 and 13 do with ten at
    // once.
    for (int i = 0; i < n; ++i)
        s.push_back({start + i * spacing, id, a, 0});
}

// What each sub-script sends, from its description.
Sub Subscript(int n) {
    // Each case is a hand-written account of what one sub-script sends, with frames counted from
    // the sub-script's start. Expected shifts them to the frames of the wave's timetable.
    Sub s;
    switch (n) {
    case 1: // 5 at 15, 10 at 10, three bursts of 3
        Stream(s, 0, 5, 15, 1);
        // The second stream starts at 135, one 15-frame step after the last of the first five (at
        // 60). Three bursts of three, 5 frames apart, then follow at 315, 360 and 405.
        Stream(s, 135, 10, 10, 1);
        for (int j = 0; j < 3; ++j)
            Stream(s, 315 + 45 * j, 3, 5, 1);
        break;
    case 2:
        Stream(s, 0, 8, 12, 2);
        Stream(s, 236, 8, 12, 3);
        for (int i = 0; i < 6; ++i) {
            s.push_back({472 + 20 * i, 2, 0, 0});
            s.push_back({472 + 20 * i, 3, 0, 0});
        }
        break;
    case 3:
        Stream(s, 0, 8, 60, 11);
        break;
    case 4:
        Stream(s, 0, 8, 60, 10);
        break;
    case 5:
        Stream(s, 0, 4, 20, 4);
        Stream(s, 110, 8, 15, 4);
        Stream(s, 390, 3, 8, 4);
        Stream(s, 434, 3, 8, 4);
        break;
    case 6:
        s.push_back({0, 90, 0, 0});
        break;
    case 7:
        Stream(s, 0, 6, 30, 12);
        Stream(s, 380, 6, 30, 12);
        Stream(s, 760, 6, 30, 13);
        break;
    case 8:
        s = {{0, 20, 0, 0}, {100, 21, 0, 0}, {200, 20, 0, 0}};
        break;
    case 9:
        for (int i = 0; i < 6; ++i)
            s.push_back({50 * i, 12, 0, 0}), s.push_back({50 * i + 25, 13, 0, 0});
        for (int i = 0; i < 6; ++i)
            s.push_back({500 + 20 * i, 12, 0, 0}), s.push_back({510 + 20 * i, 13, 0, 0});
        break;
    case 10:
        for (int i = 0; i < 3; ++i)
            s.push_back({160 * i, 20, 0, 0}), s.push_back({160 * i + 80, 21, 0, 0});
        break;
    case 11: { // streams of 3, 3, 10, 10, 20, 20 at 2-frame spacing, 70 frames between
        int t = 0;
        for (int count : {3, 3, 10, 10, 20, 20}) {
            // Each stream lasts 2*count frames and is followed by a 70-frame gap. The first two
            // streams of 3 start at 0 and 76, the streams of 10 at 152 and 242, and the streams of
            // 20 at 332 and 442.
            Stream(s, t, count, 2, 5);
            t += 2 * count + 70;
        }
        break;
    }
    case 12:
    case 13: {
        const int kind = n == 12 ? 30 : 31;
        Stream(s, 0, 10, 0, kind);
        Stream(s, 360, 6, 0, kind);
        Stream(s, 385, 6, 0, kind);
        break;
    }
    case 14:
        s.push_back({0, 92, 0, 0});
        break;
    case 15:
    case 16: {
        // Four commands 15 frames apart carry operand a values 50, 140, 230 and 320. Kinds 36 and
        // 37 use a as the posts' height (see the kind cases below).
        const int kind = n == 15 ? 36 : 37;
        int t = 0;
        for (int a : {50, 140, 230, 320})
            s.push_back({t, kind, a, 0}), t += 15;
        break;
    }
    case 17:
        s.push_back({0, 91, 0, 0});
        break;
    case 18:
        Stream(s, 0, 10, 10, 34);
        break;
    case 19:
        for (int i = 0; i < 3; ++i)
            s.push_back({120 * i, 22, 0, 0}), s.push_back({120 * i + 60, 23, 0, 0});
        break;
    case 20: {
        // The eight walls of the two passes come 40 frames apart, at 0 to 280. t then stands at
        // 320 and becomes 360 after the extra gap, so the closing pattern falls at 360, 420, 480
        // and 540.
        int t = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int x : {320, 500, 320, 140})
                s.push_back({t, 33, x, 0}), t += 40;
        t += 40;
        s.push_back({t, 33, 200, 0});
        s.push_back({t, 33, 440, 0});
        s.push_back({t + 60, 33, 320, 0});
        s.push_back({t + 120, 33, 200, 0});
        s.push_back({t + 120, 33, 440, 0});
        s.push_back({t + 180, 33, 320, 0});
        break;
    }
    case 21:
    case 23: {
        const int heights[] = {240, 230, 260, 210, 280, 190, 300, 170, 320, 150, 340, 130, 360, 110, 380, 90};
        // Operand a is side plus 1 on even steps. Sub-script 21 alternates 1 and 0, and sub-script
        // 23 alternates 3 and 2. By the spiral kind cases, a of 1 or less starts at x 540 and 2 or
        // more at x 100, so 21 comes entirely from the right and 23 from the left.
        const int side = n == 21 ? 0 : 2;
        for (int i = 0; i < 16; ++i)
            s.push_back({40 * i, 32, side + (i % 2 == 0 ? 1 : 0), heights[i]});
        break;
    }
    case 22:
        for (int pass = 0; pass < 3; ++pass) {
            // Each pass starts 80 frames after the previous one and spans 80 frames of four
            // 20-frame steps. The twelve walls therefore run 20 frames apart from 0 to 220 without
            // a break.
            int t = 80 * pass;
            for (int x : {320, 280, 320, 360})
                s.push_back({t, 33, x, 0}), t += 20;
        }
        break;
    case 24:
        s = {{0, 35, 320, 0}, {360, 35, 240, 0}, {610, 35, 400, 0}};
        break;
    }
    return s;
}

struct WaveCase {
    int kind;
    std::vector<std::pair<int, int>> starts; // (frame, sub-script) from the timetable
    // endFrame -1 means the expected end is nKillAt + 340. An nKillAt of 0 means the test never
    // kills anything, because the kill check requires a value above 0.
    int endFrame;                            // -1: 340 frames after the last large enemy is seen dead
    int nKillAt;                             // frame before whose update the stand-ins are killed
};

// The timetable, in frames from the wave's first update.
const std::vector<WaveCase>& WaveCases() {
    // Each entry pairs a start frame with a sub-script number. Wave 5 repeats sub-script 18 every
    // 120 frames in two runs, each followed by sub-script 19.
    static const std::vector<WaveCase> cases = {
        {1, {{180, 1}, {810, 2}, {1582, 3}, {2322, 4}, {3062, 5}, {3720, 6}}, -1, 3900},
        {2, {{60, 5}, {718, 7}, {2058, 8}, {2378, 9}, {3398, 10}}, 4198, 0},
        {3, {{180, 11}, {842, 12}, {1647, 12}, {2452, 13}, {3257, 13}, {4142, 14}}, -1, 4500},
        {4, {{180, 11}, {902, 15}, {1347, 16}, {1792, 15}, {2237, 16}, {2832, 17}}, -1, 3000},
        {5,
         {{180, 18},
          {300, 18},
          {420, 18},
          {540, 18},
          {660, 18},
          {920, 19},
          {1470, 18},
          {1590, 18},
          {1710, 18},
          {1830, 18},
          {1950, 18},
          {2210, 19}},
         2830,
         0},
        {6, {{180, 20}, {960, 21}, {1760, 22}, {2240, 23}, {3040, 22}, {3520, 24}, {4610, 24}}, 5700, 0},
    };
    return cases;
}

std::vector<Event> Expected(const WaveCase& c) {
    std::vector<Event> out;
    for (auto [start, sub] : c.starts)
        for (Event e : Subscript(sub))
            out.push_back({start + e.frame, e.id, e.a, e.b});
    // stable_sort keeps the pushed order for commands on the same frame. Sub-script 2's pairs at
    // one frame must therefore arrive from the wave as kind 2 before kind 3.
    std::stable_sort(out.begin(), out.end(),
                     [](const Event& x, const Event& y) { return x.frame < y.frame; });
    return out;
}

// A wave that records what its script sends instead of creating enemies; the
// large kinds get stand-ins that the test kills. The waits and the end are
// the wave's own.
class RecordingWave : public CWave {
public:
    using CWave::CWave;
    std::vector<Event> events;
    std::vector<CHandle<StandIn>> standIns;

    // The wait ids and -1 go to CWave, so holding on and ending behave as in the game. Every other
    // id is only recorded, with the wave's nAge, and returns true just as CWave does for an id it
    // does not know.
    bool Command(int id, int a, int b) override {
        if (id == WAVE_WAIT_ONE || id == WAVE_WAIT_ALL || id == -1) return CWave::Command(id, a, b);
        events.push_back({nAge, id, a, b});
        const int count = id == 91 ? 4 : (id == 90 || id == 92) ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            CHandle<StandIn> h(new StandIn);
            hWatch[i] = h;
            g_pApp->objManager.AddHandle(h, GROUP_ENEMY);
            standIns.push_back(h);
        }
        return true;
    }
};

// Runs a wave as the stage does (an owning handle in GROUP_EFFECT) until it is
// gone; `before` runs before each frame's update with the wave's age. The frame
// on whose update the wave died.
int RunWave(CHandle<RecordingWave>& wave, const std::function<void(int)>& before, int limit = 8000) {
    // The wave's nAge must equal the loop's frame before each update, so frame 0 is its first
    // update. The return value is the frame whose update ended the wave, or -1 when it still lives
    // after limit frames. The test's handle lets bValid be read after the sweep.
    g_pApp->objManager.AddHandle(wave, GROUP_EFFECT);
    for (int frame = 0; frame < limit; ++frame) {
        if (before) before(frame);
        EXPECT_EQ(wave->nAge, frame);
        Step();
        if (!wave->bValid) return frame;
    }
    return -1;
}

TEST(WaveTimetable, EachWaveSendsItsKindsAtTheFramesOfTheTableAndEnds) {
    RunInGame([] {
        for (const WaveCase& c : WaveCases()) {
            SCOPED_TRACE("wave " + std::to_string(c.kind));
            CHandle<RecordingWave> wave(new RecordingWave(c.kind));
            const int died = RunWave(wave, [&](int frame) {
                if (c.nKillAt > 0 && frame == c.nKillAt)
                    for (auto& h : wave->standIns)
                        h->Kill();
            });
            EXPECT_EQ(wave->events, Expected(c));
            EXPECT_EQ(died, c.endFrame > 0 ? c.endFrame : c.nKillAt + 340);
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
    });
}

// Kind 0 must send wave 3's exact command stream. With the large enemy killed before frame 4300,
// both runs end at 4300 + 340 = 4640.
TEST(WaveTimetable, KindZeroPlaysTheThirdWave) {
    RunInGame([] {
        std::vector<Event> streams[2];
        int ends[2] = {};
        for (int i = 0; i < 2; ++i) {
            CHandle<RecordingWave> wave(new RecordingWave(i == 0 ? 0 : 3));
            ends[i] = RunWave(wave, [&](int frame) {
                if (frame == 4300)
                    for (auto& h : wave->standIns)
                        h->Kill();
            });
            streams[i] = wave->events;
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
        EXPECT_EQ(streams[0], streams[1]);
        EXPECT_EQ(ends[0], 4640);
        EXPECT_EQ(ends[1], 4640);
    });
}

// --- The waits ---

TEST(WaveWaits, TheWaveHoldsOnUntilTheLastLargeEnemyIsSeenDeadAndLetsGoOfEachOnTheFrameItIsSeen) {
    RunInGame([] {
        // Wave 4: the quartet arrives at 2832; three die early, one by one.
        CHandle<RecordingWave> wave(new RecordingWave(4));
        const int deaths[4] = {2900, 2950, 3100, 3500};
        const int died = RunWave(wave, [&](int frame) {
            if (frame <= 2832) return;
            ASSERT_EQ(wave->standIns.size(), 4u);
            for (int i = 0; i < 4; ++i) {
                // Held until the update of the frame its death is seen.
                EXPECT_EQ(wave->hWatch[i].Get() != nullptr, frame <= deaths[i])
                    << "frame " << frame << " " << i;
                // The check runs before the kill. hWatch[i] is therefore still set on frame
                // deaths[i] and empty from deaths[i] + 1, after the wave's update has seen the
                // death and let go.
                if (frame == deaths[i]) wave->standIns[i]->Kill();
            }
        });
        // The last death, at 3500, starts the 340-frame run-out, so the wave dies on the update of
        // frame 3840.
        EXPECT_EQ(died, 3500 + 340);
        // A dead stand-in was swept from its group; only the test's handle keeps it.
        for (auto& h : wave->standIns)
            EXPECT_EQ(h.pBody->nRefCount, 1);
        g_pApp->objManager.KillAll();
        g_pApp->objManager.Sweep();
    });
}

// Both forever loops hold wait commands with an empty hWatch. The script passes through both and
// reaches OP_END during the first update, which leaves nAge at 1 and the wave dead.
TEST(WaveWaits, WaitCommandsOnEmptyHandlesLeaveTheLoopAtOnce) {
    RunInGame([] {
        // The wait sits in a forever loop; an empty watch list ends it in the same frame.
        static constexpr ScriptWord kScript[] = {
            OP_LOOP, 0,           OP_COMMAND0,   WAVE_WAIT_ALL, OP_WAIT, 1,           OP_LOOP_END, OP_LOOP,
            0,       OP_COMMAND0, WAVE_WAIT_ONE, OP_WAIT,       1,       OP_LOOP_END, OP_END};
        CHandle<CWave> wave(new CWave(1));
        wave->pScript = kScript;
        g_pApp->objManager.AddHandle(wave, GROUP_EFFECT);
        Step();
        EXPECT_FALSE(wave->bValid);
        EXPECT_EQ(wave->nAge, 1);
    });
}

TEST(WaveLifecycle, TheWaveLetsGoOfWhatItStillHoldsWhenDeleted) {
    RunInGame([] {
        CHandle<StandIn> held[CWave::kWatchCount];
        {
            // This wave is in no group, so leaving the block destroys it. The count of 2 inside
            // the block is the test's handle plus the wave's hWatch slot, and the drop to 1
            // afterwards shows the wave released every slot.
            CHandle<CWave> wave(new CWave(1));
            for (int i = 0; i < CWave::kWatchCount; ++i) {
                held[i] = CHandle<StandIn>(new StandIn);
                wave->hWatch[i] = held[i];
                EXPECT_EQ(held[i].pBody->nRefCount, 2);
            }
        }
        for (auto& h : held)
            EXPECT_EQ(h.pBody->nRefCount, 1);
    });
}

TEST(WaveLifecycle, AWaveOfAnUnknownKindEndsOnItsFirstUpdate) {
    RunInGame([] {
        for (int kind : {-1, 7, 42}) {
            // A kind with no script gets a null pScript. Its first update ends the wave without
            // putting anything in GROUP_ENEMY.
            CHandle<CWave> wave(new CWave(kind));
            EXPECT_EQ(wave->pScript, nullptr);
            g_pApp->objManager.AddHandle(wave, GROUP_EFFECT);
            Step();
            EXPECT_FALSE(wave->bValid) << kind;
            EXPECT_EQ(g_pApp->objManager.GetGroup(GROUP_ENEMY).size(), 0u);
        }
    });
}

TEST(WaveLifecycle, AWaveIsAnInvisibleControllerThatIgnoresHitsAndErases) {
    RunInGame([] {
        CWave wave(2);
        EXPECT_EQ(wave.fX, 0.0f);
        EXPECT_EQ(wave.fY, 0.0f);
        EXPECT_FALSE(wave.bCollide);
        EXPECT_EQ(wave.nSeq, 0);
        EXPECT_EQ(wave.nMoveAngle, 16384);
        EXPECT_EQ(wave.nAngle2, 16384);
        EXPECT_EQ(wave.fSpeed, 0.0f);
        EXPECT_EQ(wave.pScript, GetWaveScript(2));
        StandIn shot;
        shot.nGroup = GROUP_PLAYER_SHOT;
        // A hit from a player shot and Erase both leave the wave alive, as does an unknown
        // command, which still returns true. Only command -1 ends it.
        wave.OnHit(shot);
        wave.Erase();
        EXPECT_TRUE(wave.bValid);
        EXPECT_TRUE(wave.Command(9999, 0, 0));
        EXPECT_TRUE(wave.bValid);
        EXPECT_TRUE(wave.Command(-1, 0, 0));
        EXPECT_FALSE(wave.bValid);
    });
}

// --- The enemies of each kind ---

// What one created enemy should be: its start values, replayed from the
// random numbers in the order the kind draws them.
struct Spawned {
    // x and y are the enemy's expected start position. check tests its class and the values the
    // kind chose for it.
    float x, y;
    std::function<void(CGameObj&)> check; // class and start values
};

// On a class mismatch As records a failure and returns null, so callers guard with if rather than
// stopping the test.
template <class T> T* As(CGameObj& o) {
    auto* p = dynamic_cast<T*>(&o);
    EXPECT_NE(p, nullptr) << "an enemy of another class";
    return p;
}

template <class T> std::function<void(CGameObj&)> IsA() {
    return [](CGameObj& o) { EXPECT_NE(dynamic_cast<T*>(&o), nullptr); };
}

// A scripted enemy whose command 0 has chosen its script.
template <class T> std::function<void(CGameObj&)> Started(int variant = 0) {
    // The variant must match, and pScript must be the one GetScript gives, which shows that
    // command 0 has already run when the kind created the enemy.
    return [variant](CGameObj& o) {
        auto* e = dynamic_cast<T*>(&o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->nVariant, variant);
        EXPECT_NE(e->pScript, nullptr);
        EXPECT_EQ(e->pScript, e->GetScript());
    };
}

template <class T> std::function<void(CGameObj&)> Drifting(int heading, int angle2) {
    return [=](CGameObj& o) {
        auto* e = dynamic_cast<T*>(&o);
        ASSERT_NE(e, nullptr);
        // Both sides are masked to 16 bits, so a negative heading such as -5461 matches the stored
        // value 60075 (65536 - 5461).
        EXPECT_EQ(e->nMoveAngle & 0xFFFF, heading & 0xFFFF);
        EXPECT_EQ(e->nMoveAngleFrames, 0);
        EXPECT_FLOAT_EQ(e->fSpeed, 0.5f);
        EXPECT_EQ(e->nAngle2 & 0xFFFF, angle2 & 0xFFFF);
        EXPECT_EQ(e->pScript, e->GetScript());
    };
}

template <class T> std::function<void(CGameObj&)> Looping(int heading, float speed) {
    return [=](CGameObj& o) {
        auto* e = dynamic_cast<T*>(&o);
        ASSERT_NE(e, nullptr);
        // Only the stored heading is masked. The expected value must already be in 0 to 65535, as
        // the kind cases make it.
        EXPECT_EQ(e->nMoveAngle & 0xFFFF, heading);
        EXPECT_FLOAT_EQ(e->fSpeed, speed);
    };
}

template <class T> std::function<void(CGameObj&)> Posted(float x, float y) {
    return [=](CGameObj& o) {
        auto* e = dynamic_cast<T*>(&o);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->fPostX, x);
        EXPECT_EQ(e->fPostY, y);
    };
}

struct KindCase {
    int kind, a, b;
    // expect draws from the random generator in the same order as the kind's code, so exact
    // positions can be compared. It returns the enemies in the order they should appear in the
    // group.
    std::function<std::vector<Spawned>(CRandom&)> expect;
};

float F(int v) {
    return static_cast<float>(v);
}

const std::vector<KindCase>& KindCases() {
    static const std::vector<KindCase> cases = [] {
        // R replays one NextBelow draw. The ten-charger test's bounds, x from 120 up to but not
        // including 520, agree with 120 + R(r, 400).
        auto R = [](CRandom& r, std::uint32_t n) { return static_cast<int>(r.NextBelow(n)); };
        std::vector<KindCase> c;
        c.push_back({1, 0, 0, [=](CRandom& r) {
                         // The variant bit is drawn before x. Reversing the order would change
                         // both values.
                         const int v = static_cast<int>(r.Next() & 1);
                         return std::vector<Spawned>{{F(160 + R(r, 320)), -10.0f, Started<CDiveEnemy>(v)}};
                     }});
        for (int kind : {2, 3})
            c.push_back(
                {kind, 0, 0, [=](CRandom& r) {
                     const int x = 310 + R(r, 21);
                     return std::vector<Spawned>{{F(x), F(-60 + R(r, 20)), Started<CSwayEnemy>(kind - 2)}};
                 }});
        c.push_back({4, 0, 0, [=](CRandom& r) {
                         return std::vector<Spawned>{{F(120 + R(r, 400)), -10.0f, Started<CDriftEnemy>()}};
                     }});
        c.push_back({5, 0, 0, [=](CRandom& r) {
                         const int x = 120 + R(r, 400);
                         return std::vector<Spawned>{{F(x), F(-(10 + R(r, 40))), Started<CHairpinEnemy>()}};
                     }});
        c.push_back({34, 0, 0, [=](CRandom& r) {
                         const int x = 120 + R(r, 400);
                         return std::vector<Spawned>{{F(x), F(-(10 + R(r, 40))), IsA<CBurstHairpinEnemy>()}};
                     }});
        c.push_back({10, 0, 0, [=](CRandom& r) {
                         const int x = 120 + R(r, 400);
                         return std::vector<Spawned>{{F(x), F(20 + R(r, 200)), Started<CWispEnemy>()}};
                     }});
        c.push_back({11, 0, 0, [=](CRandom& r) {
                         const int x = 120 + R(r, 400);
                         return std::vector<Spawned>{{F(x), F(20 + R(r, 200)), Started<CCrossWispEnemy>()}};
                     }});
        c.push_back({12, 0, 0, [=](CRandom& r) {
                         const int coin = static_cast<int>(r.Next() & 1);
                         // Coin 1 starts from x 160 with heading 32768, and coin 0 from x 80 with
                         // heading 0. Both get angle2 16384.
                         const int x = (coin ? 160 : 80) + R(r, 400);
                         const int y = 20 + R(r, 100);
                         return std::vector<Spawned>{
                             {F(x), F(y), Drifting<CDriftWispEnemy>(coin ? 32768 : 0, 16384)}};
                     }});
        c.push_back(
            {13, 0, 0, [=](CRandom& r) {
                 const int first = static_cast<int>(r.Next() & 1);
                 const int second = static_cast<int>(r.Next() & 1);
                 const int x0[2][2] = {{120, 320}, {320, 120}};
                 const int y0[2][2] = {{60, 0}, {60, 0}};
                 const int heading[2][2] = {{-5461, 5461}, {38229, 27307}};
                 const int angle2[2][2] = {{10923, 21845}, {21845, 10923}};
                 // Two coins pick a cell of each table. For example, first 1 and second 0 give x
                 // 320 + R(r, 200), y 60 + R(r, 100) and heading 38229.
                 const int x = x0[first][second] + R(r, 200);
                 const int y = y0[first][second] + R(r, 100);
                 return std::vector<Spawned>{
                     {F(x), F(y), Drifting<CDriftWispEnemy>(heading[first][second], angle2[first][second])}};
             }});
        for (int kind : {20, 21, 22, 23})
            c.push_back({kind, 0, 0, [=](CRandom& r) {
                             const bool right = kind % 2 == 1;
                             const int x = (right ? 400 : 120) + R(r, 120);
                             const int y = 60 + R(r, 60);
                             // Odd kinds start on the right with heading 30720 plus a draw. Even
                             // kinds take a draw minus 2048, masked, so a draw of 100 gives -1948
                             // and then 63588. There are four possible speeds, 0.4 to 0.7. Kinds
                             // 20 and 21 make loop enemies, and 22 and 23 ring enemies.
                             const int heading = right ? 30720 + R(r, 4096) : (R(r, 4096) - 2048) & 0xFFFF;
                             const float speed = static_cast<float>((R(r, 4) + 4) * 0.1);
                             auto check = kind < 22 ? Looping<CLoopEnemy>(heading, speed)
                                                    : Looping<CRingEnemy>(heading, speed);
                             return std::vector<Spawned>{{F(x), F(y), check}};
                         }});
        for (int kind : {30, 31})
            c.push_back({kind, 0, 0, [=](CRandom& r) {
                             const int x = 120 + R(r, 400);
                             // Three draws in order give the start x, then the post's x and y. The
                             // start height is always -50.
                             const int px = 120 + R(r, 400);
                             const int py = 30 + R(r, 100);
                             auto check = kind == 30 ? Posted<CTwinChargerEnemy>(F(px), F(py))
                                                     : Posted<CFanChargerEnemy>(F(px), F(py));
                             return std::vector<Spawned>{{F(x), -50.0f, check}};
                         }});
        // Up to 1 (negative included) from the right edge, 2 and above from the left.
        for (int a : {-3, 0, 1, 2, 3, 9})
            c.push_back({32, a, 170, [=](CRandom&) {
                             // The branch takes a <= 1, so a = 1 and the negative values start at
                             // x 540 while 2 and above start at x 100. The spiral keeps a as its
                             // variant, and b (170) becomes its start height.
                             return std::vector<Spawned>{{a <= 1 ? 540.0f : 100.0f, 170.0f, [a](CGameObj& o) {
                                                              if (auto* e = As<CSpiralEnemy>(o)) {
                                                                  EXPECT_EQ(e->nVariant, a);
                                                              }
                                                          }}};
                         }});
        // Operand a (280) becomes the wall's x, with y 0.
        c.push_back({33, 280, 0, [](CRandom&) {
                         return std::vector<Spawned>{{280.0f, 0.0f, IsA<CWallEnemy>()}};
                     }});
        // Two in one frame from both sides, posts at the height given.
        c.push_back({36, 320, 0, [](CRandom&) {
                         // One command makes two twin chargers at 100 and 540, both at height 280.
                         // Operand a (320) becomes their posts' height, and the posts sit at x 160
                         // and 480.
                         return std::vector<Spawned>{
                             {100.0f, 280.0f, Posted<CTwinChargerEnemy>(160.0f, 320.0f)},
                             {540.0f, 280.0f, Posted<CTwinChargerEnemy>(480.0f, 320.0f)}};
                     }});
        c.push_back({37, 50, 0, [](CRandom&) {
                         return std::vector<Spawned>{
                             {100.0f, 10.0f, Posted<CFanChargerEnemy>(160.0f, 50.0f)},
                             {540.0f, 10.0f, Posted<CFanChargerEnemy>(480.0f, 50.0f)}};
                     }});
        c.push_back({90, 0, 0, [](CRandom&) {
                         return std::vector<Spawned>{{320.0f, 180.0f, IsA<CGreatWispEnemy>()}};
                     }});
        c.push_back({35, 240, 0, [](CRandom&) {
                         return std::vector<Spawned>{{240.0f, -80.0f, IsA<CWingedEnemy>()}};
                     }});
        c.push_back({92, 0, 0, [](CRandom&) {
                         return std::vector<Spawned>{{320.0f, -180.0f, IsA<CCarEnemy>()}};
                     }});
        c.push_back({91, 0, 0, [](CRandom&) {
                         std::vector<Spawned> out;
                         for (int i = 0; i < 4; ++i)
                             out.push_back({320.0f, -20.0f, [i](CGameObj& o) {
                                                if (auto* e = As<CQuartetEnemy>(o)) {
                                                    EXPECT_EQ(e->nIndex, i);
                                                }
                                            }});
                         return out;
                     }});
        // Numbers that are no kind create nothing.
        for (int kind : {0, 6, 14, 38, 89, 93, 102})
            c.push_back({kind, 0, 0, [](CRandom&) { return std::vector<Spawned>{}; }});
        return c;
    }();
    return cases;
}

TEST(WaveKinds, EachKindCreatesItsEnemiesAtTheirStartPositions) {
    RunInGame([] {
        // A fixed seed makes the draws repeat from run to run. The generator is not reseeded
        // between cases, so each case replays from wherever the previous commands left it.
        g_pApp->random.Seed(20261214);
        for (const KindCase& c : KindCases()) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + " (" + std::to_string(c.a) + ", " +
                         std::to_string(c.b) + ")");
            CObjList& enemies = g_pApp->objManager.GetGroup(GROUP_ENEMY);
            // Something already in the group, to see where the new ones go.
            CHandle<StandIn> first(new StandIn);
            g_pApp->objManager.AddHandle(first, GROUP_ENEMY);
            CRandom replay = g_pApp->random;
            // replay starts from g_pApp->random's current state. The test depends on it drawing
            // the same sequence the command is about to draw.
            const std::vector<Spawned> expected = c.expect(replay);
            {
                CWave wave(1);
                EXPECT_TRUE(wave.Command(c.kind, c.a, c.b));
                std::vector<CGameObj*> created;
                for (auto& h : enemies)
                    if (h.Get() != first.Get()) created.push_back(static_cast<CGameObj*>(h.Get()));
                ASSERT_EQ(created.size(), expected.size());
                for (size_t i = 0; i < created.size(); ++i) {
                    SCOPED_TRACE("enemy " + std::to_string(i));
                    EXPECT_EQ(created[i]->fX, expected[i].x);
                    EXPECT_EQ(created[i]->fY, expected[i].y);
                    EXPECT_EQ(created[i]->nGroup, GROUP_ENEMY);
                    expected[i].check(*created[i]);
                }
                // The wall enemies go in front of the group, the others behind.
                if (!created.empty()) {
                    EXPECT_EQ(enemies.front().Get() == first.Get(), c.kind != 33);
                }
                // The large enemies are held by the wave as well as by the group.
                const bool held = c.kind == 90 || c.kind == 91 || c.kind == 92;
                for (size_t i = 0; i < created.size(); ++i) {
                    EXPECT_EQ(wave.hWatch[i].Get() == created[i], held);
                    if (held) {
                        EXPECT_EQ(wave.hWatch[i].pBody->nRefCount, 2);
                    }
                }
            }
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
    });
}

TEST(WaveKinds, TenChargersOfOneFrameEachGetTheirOwnStartAndPost) {
    RunInGame([] {
        CWave wave(3);
        // Ten commands in one frame must not share draws. Sorting the (x, post x, post y) triples
        // and finding no duplicates shows that each charger got its own.
        for (int i = 0; i < 10; ++i)
            wave.Command(30, 0, 0);
        std::vector<std::tuple<float, float, float>> seen;
        for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY)) {
            auto* p = As<CTwinChargerEnemy>(*static_cast<CGameObj*>(h.Get()));
            ASSERT_NE(p, nullptr);
            const CTwinChargerEnemy& c = *p;
            EXPECT_EQ(c.fY, -50.0f);
            EXPECT_GE(c.fX, 120.0f);
            EXPECT_LT(c.fX, 520.0f);
            EXPECT_GE(c.fPostY, 30.0f);
            EXPECT_LT(c.fPostY, 130.0f);
            seen.emplace_back(c.fX, c.fPostX, c.fPostY);
        }
        ASSERT_EQ(seen.size(), 10u);
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    });
}

using Is = std::function<bool(CObj*)>;
template <class T> Is IsClass() {
    // Each entry tests one class by dynamic_cast.
    return [](CObj* o) { return dynamic_cast<T*>(o) != nullptr; };
}

// Whole waves with their real enemies: every enemy each sent, counted by
// class, and the frame the wave ends (340 frames after its large enemies are
// killed, where it has any).
TEST(WaveKinds, WholeWavesWithTheirRealEnemies) {
    struct Count {
        const char* name;
        Is is;
        int n;
    };
    struct Case {
        int wave, killAt, end;
        std::vector<Count> counts;
    };
    // killAt -1 never matches a frame, so nothing is killed and the wave must end by its script at
    // end. Elsewhere end is killAt + 340.
    const Case cases[] = {
        {1,
         3800,
         3800 + 340,
         {{"dive", IsClass<CDiveEnemy>(), 24},
          {"sway", IsClass<CSwayEnemy>(), 28},
          {"cross wisp", IsClass<CCrossWispEnemy>(), 8},
          {"wisp", IsClass<CWispEnemy>(), 8},
          {"drift", IsClass<CDriftEnemy>(), 18},
          {"great wisp", IsClass<CGreatWispEnemy>(), 1}}},
        {2,
         -1,
         4198,
         {{"drift", IsClass<CDriftEnemy>(), 18},
          {"drift wisp", IsClass<CDriftWispEnemy>(), 42},
          {"loop", IsClass<CLoopEnemy>(), 9}}},
        {5,
         -1,
         2830,
         {{"burst hairpin", IsClass<CBurstHairpinEnemy>(), 100}, {"ring", IsClass<CRingEnemy>(), 12}}},
        {3,
         4150,
         4150 + 340,
         {{"hairpin", IsClass<CHairpinEnemy>(), 66},
          {"twin charger", IsClass<CTwinChargerEnemy>(), 44},
          {"fan charger", IsClass<CFanChargerEnemy>(), 44},
          {"car", IsClass<CCarEnemy>(), 1}}},
        {4,
         2840,
         2840 + 340,
         {{"hairpin", IsClass<CHairpinEnemy>(), 66},
          {"twin charger", IsClass<CTwinChargerEnemy>(), 16},
          {"fan charger", IsClass<CFanChargerEnemy>(), 16},
          {"quartet", IsClass<CQuartetEnemy>(), 4}}},
        {6,
         -1,
         5700,
         {{"wall", IsClass<CWallEnemy>(), 38},
          {"spiral", IsClass<CSpiralEnemy>(), 32},
          {"winged", IsClass<CWingedEnemy>(), 6}}},
    };
    RunInGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE("wave " + std::to_string(c.wave));
            CHandle<CWave> wave(new CWave(c.wave));
            g_pApp->objManager.AddHandle(wave, GROUP_EFFECT);
            std::vector<std::int32_t> ids;
            std::vector<int> counts(c.counts.size());
            int died = -1;
            for (int frame = 0; frame < 6000 && died < 0; ++frame) {
                // Everything the wave holds is killed before this frame's update. The assertion
                // first makes sure a large enemy has arrived by then.
                if (frame == c.killAt) {
                    ASSERT_NE(wave->hWatch[0].Get(), nullptr);
                    for (auto& h : wave->hWatch)
                        if (h.Get()) h->Kill();
                }
                Step();
                for (auto& h : g_pApp->objManager.GetGroup(GROUP_ENEMY)) {
                    // Enemies stay in the group for many frames, so each nID is counted only the
                    // first time it is seen. Each is counted under the first matching entry, once
                    // even if several would match.
                    if (std::find(ids.begin(), ids.end(), h.Get()->nID) != ids.end()) continue;
                    ids.push_back(h.Get()->nID);
                    for (size_t k = 0; k < c.counts.size(); ++k)
                        if (c.counts[k].is(h.Get())) {
                            ++counts[k];
                            break;
                        }
                }
                // The loop stops at the frame whose update ended the wave, which must match the
                // case's end.
                if (!wave->bValid) died = frame;
            }
            EXPECT_EQ(died, c.end);
            for (size_t k = 0; k < c.counts.size(); ++k)
                EXPECT_EQ(counts[k], c.counts[k].n) << c.counts[k].name;
            // A wave that has ended must have let go of every held enemy.
            for (auto& h : wave->hWatch)
                EXPECT_EQ(h.Get(), nullptr);
            // Swept from its group: only the stage's handle still sees it, dead.
            for (auto& h : g_pApp->objManager.GetGroup(GROUP_EFFECT))
                EXPECT_NE(h.Get(), wave.Get());
            g_pApp->objManager.KillAll();
            g_pApp->objManager.Sweep();
        }
    });
}

} // namespace
