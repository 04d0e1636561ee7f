/*
 * Turns a wave kind into a built-in script and creates enemies for that script's commands. Each
 * wave table calls sub-scripts. Each OP_COMMAND0, OP_COMMAND1 or OP_COMMAND2 word reaches
 * CWave::Command with its id and up to two arguments, and each id creates one enemy kind, with
 * places and headings drawn from the generator in g_pApp. Three sub-scripts instead create a large
 * enemy and keep it in hWatch. They then repeat a wait command every update until BreakLoop ends
 * that loop. All helpers draw from that one generator, so the order of the draws decides every
 * spawn.
 */
#include "game/play/waves.h"

#include "game/framework/app.h"
#include "game/framework/obj_manager.h"
#include "game/framework/script_ops.h"
#include "game/play/charger_enemies.h"
#include "game/play/large_enemies.h"
#include "game/play/small_enemies.h"
#include "game/play/wisp_enemies.h"

#include <cstdint>
#include <iterator>

namespace {

// --- The sub-scripts ---

// clang-format off

constexpr ScriptWord kS1[] = {
    OP_LOOP, 5,  OP_COMMAND0, 1, OP_WAIT, 15, OP_LOOP_END, OP_WAIT, 60,
    OP_LOOP, 10, OP_COMMAND0, 1, OP_WAIT, 10, OP_LOOP_END, OP_WAIT, 80,
    OP_LOOP, 3,  OP_LOOP,     3, OP_COMMAND0, 1, OP_WAIT, 5, OP_LOOP_END, OP_WAIT, 30, OP_LOOP_END,
    OP_END,
};
// Eight sways of kind 2 (variant 0), 12 apart, a pause of 140, eight of kind 3 (variant 1),
// another 140, then six rounds that release one of each together every 20 updates.
constexpr ScriptWord kS2[] = {
    OP_LOOP, 8, OP_COMMAND0, 2, OP_WAIT, 12, OP_LOOP_END, OP_WAIT, 140,
    OP_LOOP, 8, OP_COMMAND0, 3, OP_WAIT, 12, OP_LOOP_END, OP_WAIT, 140,
    OP_LOOP, 6, OP_COMMAND0, 2, OP_COMMAND0, 3, OP_WAIT, 20, OP_LOOP_END,
    OP_END,
};
// Eight cross wisps, one every 60 updates; kS4 does the same with plain wisps (kind 10).
constexpr ScriptWord kS3[] = {OP_LOOP, 8, OP_COMMAND0, 11, OP_WAIT, 60, OP_LOOP_END, OP_END};
constexpr ScriptWord kS4[] = {OP_LOOP, 8, OP_COMMAND0, 10, OP_WAIT, 60, OP_LOOP_END, OP_END};
// Drift enemies: four 20 apart, eight 15 apart, then two bursts of three 8 apart, 4 + 8 + 6 = 18
// in all.
constexpr ScriptWord kS5[] = {
    OP_LOOP, 4, OP_COMMAND0, 4, OP_WAIT, 20, OP_LOOP_END, OP_WAIT, 30,
    OP_LOOP, 8, OP_COMMAND0, 4, OP_WAIT, 15, OP_LOOP_END, OP_WAIT, 160,
    OP_LOOP, 2, OP_LOOP,     3, OP_COMMAND0, 4, OP_WAIT, 8, OP_LOOP_END, OP_WAIT, 20, OP_LOOP_END,
    OP_END,
};
// The large wisp, then its death: the wait command sits right before the
// loop's OP_WAIT 1 and OP_LOOP_END.
constexpr ScriptWord kS6[] = {
    OP_COMMAND0, 90, OP_LOOP, 0, OP_COMMAND0, WAVE_WAIT_ONE, OP_WAIT, 1, OP_LOOP_END, OP_END,
};
// Drifting wisps six at a time, 30 apart, with 200 between the groups; the third group uses kind
// 13 and its table of four slants instead of kind 12's two.
constexpr ScriptWord kS7[] = {
    OP_LOOP, 6, OP_COMMAND0, 12, OP_WAIT, 30, OP_LOOP_END, OP_WAIT, 200,
    OP_LOOP, 6, OP_COMMAND0, 12, OP_WAIT, 30, OP_LOOP_END, OP_WAIT, 200,
    OP_LOOP, 6, OP_COMMAND0, 13, OP_WAIT, 30, OP_LOOP_END,
    OP_END,
};
// The loop of count 1 runs its body once: a loop enemy from the left, 100 later one from the
// right, 100 later another from the left.
constexpr ScriptWord kS8[] = {
    OP_LOOP, 1, OP_COMMAND0, 20, OP_WAIT, 100, OP_COMMAND0, 21, OP_WAIT, 100, OP_COMMAND0, 20, OP_LOOP_END,
    OP_END,
};
constexpr ScriptWord kS9[] = {
    OP_LOOP, 6, OP_COMMAND0, 12, OP_WAIT, 25, OP_COMMAND0, 13, OP_WAIT, 25, OP_LOOP_END, OP_WAIT, 200,
    OP_LOOP, 6, OP_COMMAND0, 12, OP_WAIT, 10, OP_COMMAND0, 13, OP_WAIT, 10, OP_LOOP_END,
    OP_END,
};
constexpr ScriptWord kS10[] = {
    OP_LOOP, 3, OP_COMMAND0, 20, OP_WAIT, 80, OP_COMMAND0, 21, OP_WAIT, 80, OP_LOOP_END, OP_END,
};
// Hairpins released 2 updates apart in bursts of 3, 3, 10, 10, 20 and 20, with 70 after each burst
// but the last: 66 in all.
constexpr ScriptWord kS11[] = {
    OP_LOOP, 3,  OP_COMMAND0, 5, OP_WAIT, 2, OP_LOOP_END, OP_WAIT, 70,
    OP_LOOP, 3,  OP_COMMAND0, 5, OP_WAIT, 2, OP_LOOP_END, OP_WAIT, 70,
    OP_LOOP, 10, OP_COMMAND0, 5, OP_WAIT, 2, OP_LOOP_END, OP_WAIT, 70,
    OP_LOOP, 10, OP_COMMAND0, 5, OP_WAIT, 2, OP_LOOP_END, OP_WAIT, 70,
    OP_LOOP, 20, OP_COMMAND0, 5, OP_WAIT, 2, OP_LOOP_END, OP_WAIT, 70,
    OP_LOOP, 20, OP_COMMAND0, 5, OP_WAIT, 2, OP_LOOP_END,
    OP_END,
};
// Ten in one frame, later six and six.
constexpr ScriptWord kS12[] = {
    OP_LOOP, 10, OP_COMMAND0, 30, OP_LOOP_END, OP_WAIT, 360,
    OP_LOOP, 6,  OP_COMMAND0, 30, OP_LOOP_END, OP_WAIT, 25,
    OP_LOOP, 6,  OP_COMMAND0, 30, OP_LOOP_END,
    OP_END,
};
// The pattern of kS12 with kind 31 instead of 30.
constexpr ScriptWord kS13[] = {
    OP_LOOP, 10, OP_COMMAND0, 31, OP_LOOP_END, OP_WAIT, 360,
    OP_LOOP, 6,  OP_COMMAND0, 31, OP_LOOP_END, OP_WAIT, 25,
    OP_LOOP, 6,  OP_COMMAND0, 31, OP_LOOP_END,
    OP_END,
};
// The car goes into hWatch[0] alone; WAVE_WAIT_ALL still fits because it skips the three empty
// handles.
constexpr ScriptWord kS14[] = {
    OP_COMMAND0, 92, OP_LOOP, 0, OP_COMMAND0, WAVE_WAIT_ALL, OP_WAIT, 1, OP_LOOP_END, OP_END,
};
// Charger pairs with their posts at heights 50, 140, 230 and 320, 15 apart; the word after the id
// is the argument a.
constexpr ScriptWord kS15[] = {
    OP_COMMAND1, 36, 50,  OP_WAIT, 15, OP_COMMAND1, 36, 140, OP_WAIT, 15,
    OP_COMMAND1, 36, 230, OP_WAIT, 15, OP_COMMAND1, 36, 320, OP_END,
};
constexpr ScriptWord kS16[] = {
    OP_COMMAND1, 37, 50,  OP_WAIT, 15, OP_COMMAND1, 37, 140, OP_WAIT, 15,
    OP_COMMAND1, 37, 230, OP_WAIT, 15, OP_COMMAND1, 37, 320, OP_END,
};
// Kind 91 fills all four handles, and the loop ends only once none of them holds a valid enemy.
constexpr ScriptWord kS17[] = {
    OP_COMMAND0, 91, OP_LOOP, 0, OP_COMMAND0, WAVE_WAIT_ALL, OP_WAIT, 1, OP_LOOP_END, OP_END,
};
constexpr ScriptWord kS18[] = {OP_LOOP, 10, OP_COMMAND0, 34, OP_WAIT, 10, OP_LOOP_END, OP_END};
constexpr ScriptWord kS19[] = {
    OP_LOOP, 3, OP_COMMAND0, 22, OP_WAIT, 60, OP_COMMAND0, 23, OP_WAIT, 60, OP_LOOP_END, OP_END,
};
// Walls whose argument is their x: 320, 500, 320, 140 twice, then 200 and 440 in the same update,
// 320, again 200 and 440, and 320 last.
constexpr ScriptWord kS20[] = {
    OP_LOOP,     2,  OP_COMMAND1, 33, 320, OP_WAIT,     40, OP_COMMAND1, 33, 500, OP_WAIT, 40,
    OP_COMMAND1, 33, 320,         OP_WAIT, 40,  OP_COMMAND1, 33, 140,         OP_WAIT, 40,  OP_LOOP_END,
    OP_WAIT,     40, OP_COMMAND1, 33, 200, OP_COMMAND1, 33, 440, OP_WAIT,     60,
    OP_COMMAND1, 33, 320,         OP_WAIT, 60,  OP_COMMAND1, 33, 200, OP_COMMAND1, 33, 440, OP_WAIT, 60,
    OP_COMMAND1, 33, 320,         OP_END,
};
// From the right edge (a 1 and 0), heights spreading out from the middle.
constexpr ScriptWord kS21[] = {
    OP_COMMAND2, 32, 1, 240, OP_WAIT, 40, OP_COMMAND2, 32, 0, 230, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 260, OP_WAIT, 40, OP_COMMAND2, 32, 0, 210, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 280, OP_WAIT, 40, OP_COMMAND2, 32, 0, 190, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 300, OP_WAIT, 40, OP_COMMAND2, 32, 0, 170, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 320, OP_WAIT, 40, OP_COMMAND2, 32, 0, 150, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 340, OP_WAIT, 40, OP_COMMAND2, 32, 0, 130, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 360, OP_WAIT, 40, OP_COMMAND2, 32, 0, 110, OP_WAIT, 40,
    OP_COMMAND2, 32, 1, 380, OP_WAIT, 40, OP_COMMAND2, 32, 0, 90,  OP_WAIT, 40,
    OP_END,
};
constexpr ScriptWord kS22[] = {
    OP_LOOP,     3,  OP_COMMAND1, 33, 320, OP_WAIT, 20, OP_COMMAND1, 33, 280, OP_WAIT, 20,
    OP_COMMAND1, 33, 320,         OP_WAIT, 20, OP_COMMAND1, 33, 360, OP_WAIT, 20, OP_LOOP_END,
    OP_END,
};
// The same from the left edge (a 3 and 2).
constexpr ScriptWord kS23[] = {
    OP_COMMAND2, 32, 3, 240, OP_WAIT, 40, OP_COMMAND2, 32, 2, 230, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 260, OP_WAIT, 40, OP_COMMAND2, 32, 2, 210, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 280, OP_WAIT, 40, OP_COMMAND2, 32, 2, 190, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 300, OP_WAIT, 40, OP_COMMAND2, 32, 2, 170, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 320, OP_WAIT, 40, OP_COMMAND2, 32, 2, 150, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 340, OP_WAIT, 40, OP_COMMAND2, 32, 2, 130, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 360, OP_WAIT, 40, OP_COMMAND2, 32, 2, 110, OP_WAIT, 40,
    OP_COMMAND2, 32, 3, 380, OP_WAIT, 40, OP_COMMAND2, 32, 2, 90,  OP_WAIT, 40,
    OP_END,
};
// Three winged enemies at x 320, 240 and 400, with 360 and 250 between them and 360 after the
// last.
constexpr ScriptWord kS24[] = {
    OP_COMMAND1, 35, 320, OP_WAIT, 360, OP_COMMAND1, 35, 240, OP_WAIT, 250, OP_COMMAND1, 35, 400, OP_WAIT, 360,
    OP_END,
};

// --- The waves ---

constexpr ScriptWord kWave1[] = {
    OP_WAIT, 180, OP_CALL, kS1, OP_WAIT, 180, OP_CALL, kS2, OP_WAIT, 180, OP_CALL, kS3,
    OP_WAIT, 260, OP_CALL, kS4, OP_WAIT, 260, OP_CALL, kS5, OP_WAIT, 180, OP_CALL, kS6,
    OP_WAIT, 340, OP_END,
};
// Stage 1's second wave holds no large enemy, so its end follows the closing wait of 320.
constexpr ScriptWord kWave2[] = {
    OP_WAIT, 60,  OP_CALL, kS5,  OP_WAIT, 180, OP_CALL, kS7, OP_WAIT, 400, OP_CALL, kS8,
    OP_WAIT, 120, OP_CALL, kS9,  OP_WAIT, 400, OP_CALL, kS10, OP_WAIT, 320, OP_END,
};
constexpr ScriptWord kWave3[] = {
    OP_WAIT, 180, OP_CALL, kS11, OP_WAIT, 180, OP_CALL, kS12, OP_WAIT, 420, OP_CALL, kS12,
    OP_WAIT, 420, OP_CALL, kS13, OP_WAIT, 420, OP_CALL, kS13, OP_WAIT, 500, OP_CALL, kS14,
    OP_WAIT, 340, OP_END,
};
constexpr ScriptWord kWave4[] = {
    OP_WAIT, 180, OP_CALL, kS11, OP_WAIT, 240, OP_CALL, kS15, OP_WAIT, 400, OP_CALL, kS16,
    OP_WAIT, 400, OP_CALL, kS15, OP_WAIT, 400, OP_CALL, kS16, OP_WAIT, 550, OP_CALL, kS17,
    OP_WAIT, 340, OP_END,
};
// Five calls of kS18, 20 apart, give fifty burst hairpins before kS19; the whole block is played
// twice.
constexpr ScriptWord kWave5[] = {
    OP_WAIT, 180, OP_CALL, kS18, OP_WAIT, 20,  OP_CALL, kS18, OP_WAIT, 20,  OP_CALL, kS18,
    OP_WAIT, 20,  OP_CALL, kS18, OP_WAIT, 20,  OP_CALL, kS18, OP_WAIT, 160, OP_CALL, kS19,
    OP_WAIT, 190, OP_CALL, kS18, OP_WAIT, 20,  OP_CALL, kS18, OP_WAIT, 20,  OP_CALL, kS18,
    OP_WAIT, 20,  OP_CALL, kS18, OP_WAIT, 20,  OP_CALL, kS18, OP_WAIT, 160, OP_CALL, kS19,
    OP_WAIT, 260, OP_END,
};
constexpr ScriptWord kWave6[] = {
    OP_WAIT, 180, OP_CALL, kS20, OP_WAIT, 240, OP_CALL, kS21, OP_WAIT, 160, OP_CALL, kS22,
    OP_WAIT, 240, OP_CALL, kS23, OP_WAIT, 160, OP_CALL, kS22, OP_WAIT, 240, OP_CALL, kS24,
    OP_WAIT, 120, OP_CALL, kS24, OP_WAIT, 120, OP_END,
};
// Plays like wave 3.
constexpr ScriptWord kWave0[] = {OP_CALL, kWave3, OP_END};

// clang-format on

constexpr const ScriptWord* kWaveScripts[] = {kWave0, kWave1, kWave2, kWave3, kWave4, kWave5, kWave6};

// --- Random numbers, drawn in the order the kinds list them ---

int R(std::uint32_t n) {
    // Every draw advances the one generator that the enemies also draw from, so adding or
    // reordering a draw changes all later spawns.
    return static_cast<int>(g_pApp->random.NextBelow(n));
}

int Coin() {
    // The lowest bit of one full draw: 0 or 1.
    return static_cast<int>(g_pApp->random.Next() & 1u);
}

float F(int v) {
    return static_cast<float>(v);
}

void AddEnemy(CObj* enemy) {
    // All kinds but walls and the large enemies enter GROUP_ENEMY here; the large ones go in by
    // AddHandle so the wave keeps a handle.
    g_pApp->objManager.AddObject(enemy, GROUP_ENEMY);
}

// Kinds 1 to 5: the wave places the enemy, then its command 0 chooses the script.
void StartSmall(CEnemy* enemy, float x, float y, int variant) {
    // Place and variant are set before command 0, so whatever that command chooses already sees
    // them, and the enemy joins GROUP_ENEMY only afterwards.
    enemy->fX = x;
    enemy->fY = y;
    enemy->nVariant = variant;
    enemy->Command(0, 0, 0);
    AddEnemy(enemy);
}

// Kinds 12 and 13: a drifting wisp whose heading, speed and second angle the wave sets at once.
void StartDriftWisp(float x, float y, int heading, int angle2) {
    auto* wisp = new CDriftWispEnemy;
    wisp->fX = x;
    wisp->fY = y;
    wisp->SetMoveAngle(heading, 0);
    // The speed is 0.5 for both kinds; only place, heading and second angle differ.
    wisp->SetSpeed(0.5f, 0);
    wisp->SetAngle2(angle2, 0);
    wisp->Command(0, 0, 0);
    AddEnemy(wisp);
}

template <class Wisp> void StartWisp() {
    const int x = 120 + R(400);
    const int y = 20 + R(200);
    auto* wisp = new Wisp;
    wisp->fX = F(x);
    wisp->fY = F(y);
    wisp->Command(0, 0, 0);
    AddEnemy(wisp);
}

// Kinds 20 to 23: from the left (heading about right) or from the right (heading about left).
template <class Loop> void StartLoop(bool fromRight) {
    // Each value is drawn in its own statement, not inside the constructor call, because C++
    // leaves argument order unspecified and the draws must come as x, y, heading, speed.
    const int x = (fromRight ? 400 : 120) + R(120);
    const int y = 60 + R(60);
    // From the right, 30720 plus a draw below 4096 stays within 2048 of 32768; from the left, a
    // draw below 4096 minus 2048 lies around 0 and the mask wraps negatives, e.g. a draw of 0
    // gives -2048 & 0xFFFF = 63488.
    const int heading = fromRight ? 30720 + R(4096) : (R(4096) - 2048) & 0xFFFF;
    // A draw of 0 to 3 gives (0 + 4) * 0.1 = 0.4 up to (3 + 4) * 0.1 = 0.7.
    const float speed = static_cast<float>((R(4) + 4) * 0.1);
    AddEnemy(new Loop(F(x), F(y), heading, speed));
}

// Kinds 30 and 31: one charger from above to a random post.
template <class Charger> void StartCharger() {
    // Start x and post x are drawn apart, so the charger can cross sideways from y -50 to its
    // post.
    const int x = 120 + R(400);
    const int postX = 120 + R(400);
    const int postY = 30 + R(100);
    AddEnemy(new Charger(F(x), -50.0f, F(postX), F(postY)));
}

// Kinds 36 and 37: a pair from both sides, posts at height a.
template <class Charger> void StartChargerPair(int a) {
    // Mirrored around x 320: left from 100 to a post at 160, right from 540 to 480, both starting
    // 40 above the post height; a = 140 starts them at y 100.
    AddEnemy(new Charger(100.0f, F(a - 40), 160.0f, F(a)));
    AddEnemy(new Charger(540.0f, F(a - 40), 480.0f, F(a)));
}

} // namespace

const ScriptWord* GetWaveScript(int kind) {
    // kWaveScripts is indexed directly by kind; anything outside it gives null, which
    // CWave::Update turns into an immediate Kill.
    if (kind < 0 || kind >= static_cast<int>(std::size(kWaveScripts))) return nullptr;
    return kWaveScripts[kind];
}

CWave::CWave(int kind) : CScriptObj(GetWaveScript(kind)) {}

CWave::~CWave() {
    for (int i = kWatchCount - 1; i >= 0; --i)
        hWatch[i].Release();
}

void CWave::Update() {
    // Holds only on the first Update, since nAge rises after every call.
    if (nAge == 0 && !pScript) {
        // No script from the start (an unknown kind): end at once.
        Kill();
    } else {
        RunScript();
    }
    ++nAge;
}

bool CWave::Command(int id, int a, int b) {
    CObjManager& objects = g_pApp->objManager;
    switch (id) {
    case 1: {
        // The variant is drawn before x: a coin of 1 and a draw of 100 give a variant-1 dive at x
        // 260, y -10.
        const int variant = Coin();
        const int x = 160 + R(320);
        StartSmall(new CDiveEnemy, F(x), -10.0f, variant);
        break;
    }
    case 2:
    case 3: {
        // Both kinds share one spawn area, x 310 plus a draw below 21; the id picks variant 0 or
        // 1.
        const int x = 310 + R(21);
        const int y = -60 + R(20);
        StartSmall(new CSwayEnemy, F(x), F(y), id == 2 ? 0 : 1);
        break;
    }
    case 4: {
        const int x = 120 + R(400);
        StartSmall(new CDriftEnemy, F(x), -10.0f, 0);
        break;
    }
    case 5: {
        const int x = 120 + R(400);
        // The sum is negated: a draw of 39 gives y -49.
        const int y = -(10 + R(40));
        StartSmall(new CHairpinEnemy, F(x), F(y), 0);
        break;
    }
    case 34:
        // It places itself.
        AddEnemy(new CBurstHairpinEnemy);
        break;
    case 10:
        StartWisp<CWispEnemy>();
        break;
    case 11:
        StartWisp<CCrossWispEnemy>();
        break;
    case 12: {
        const int coin = Coin();
        // Coin 0 starts at 80 plus the draw with heading 0; coin 1 starts 80 further right with
        // heading 32768; both take 16384 as second angle.
        const int x = (coin == 0 ? 80 : 160) + R(400);
        const int y = 20 + R(100);
        StartDriftWisp(F(x), F(y), coin == 0 ? 0 : 32768, 16384);
        break;
    }
    case 13: {
        // Four entries by two coins: from the left or right, high or higher, each on its own slant.
        struct Case {
            int x0, y0, heading, angle2;
        };
        // Row by the first coin, column by the second. Each row-1 entry mirrors row 0: x base
        // swapped between 120 and 320, heading and second angle replaced by 32768 minus them, e.g.
        // -5461 becomes 38229 and 10923 becomes 21845.
        static constexpr Case kCases[2][2] = {
            {{120, 60, -5461, 10923}, {320, 0, 5461, 21845}},
            {{320, 60, 38229, 21845}, {120, 0, 27307, 10923}},
        };
        const int first = Coin();
        const int second = Coin();
        const Case& c = kCases[first][second];
        const int x = c.x0 + R(200);
        const int y = c.y0 + R(100);
        StartDriftWisp(F(x), F(y), c.heading, c.angle2);
        break;
    }
    case 20:
        StartLoop<CLoopEnemy>(false);
        break;
    case 21:
        StartLoop<CLoopEnemy>(true);
        break;
    case 22:
        StartLoop<CRingEnemy>(false);
        break;
    case 23:
        StartLoop<CRingEnemy>(true);
        break;
    case 90: {
        // Holding the great wisp in hWatch[0] lets WAVE_WAIT_ONE see when it is gone; it stands at
        // 320, 180.
        hWatch[0] = CHandle<CGreatWispEnemy>(new CGreatWispEnemy(320.0f, 180.0f));
        objects.AddHandle(hWatch[0], GROUP_ENEMY);
        break;
    }
    case 30:
        StartCharger<CTwinChargerEnemy>();
        break;
    case 31:
        StartCharger<CFanChargerEnemy>();
        break;
    case 32:
        // a picks the edge, 0 or 1 at x 540, 2 or 3 at x 100, and goes on to the spiral; b is the
        // height.
        AddEnemy(new CSpiralEnemy(a <= 1 ? 540.0f : 100.0f, F(b), a));
        break;
    case 33:
        // The wall at x a is added with AddObjectFront, unlike the other kinds.
        objects.AddObjectFront(new CWallEnemy(F(a)), GROUP_ENEMY);
        break;
    case 36:
        StartChargerPair<CTwinChargerEnemy>(a);
        break;
    case 37:
        StartChargerPair<CFanChargerEnemy>(a);
        break;
    case 35:
        AddEnemy(new CWingedEnemy(F(a)));
        break;
    case 91: {
        // All four start at 320, -20; the posts mirror about x 320, outer ones at height 120 and
        // inner ones at 60, and each enemy gets its index i.
        static constexpr float kPosts[kWatchCount][2] = {{200, 120}, {280, 60}, {360, 60}, {440, 120}};
        for (int i = 0; i < kWatchCount; ++i) {
            hWatch[i] =
                CHandle<CQuartetEnemy>(new CQuartetEnemy(320.0f, -20.0f, kPosts[i][0], kPosts[i][1], i));
            objects.AddHandle(hWatch[i], GROUP_ENEMY);
        }
        break;
    }
    case 92:
        hWatch[0] = CHandle<CCarEnemy>(new CCarEnemy);
        objects.AddHandle(hWatch[0], GROUP_ENEMY);
        break;
    case WAVE_WAIT_ONE: {
        // An empty handle, or an enemy no longer valid (its handle released first), ends the
        // waiting loop; while it lives nothing happens and the script's OP_WAIT 1 brings the check
        // back next update.
        CGameObj* watched = hWatch[0].Get();
        if (!watched) {
            BreakLoop();
        } else if (!watched->bValid) {
            hWatch[0].Release();
            BreakLoop();
        }
        break;
    }
    case WAVE_WAIT_ALL: {
        // Releases each handle whose enemy is no longer valid and skips empty ones; the loop
        // breaks once no held enemy is valid.
        bool alive = false;
        for (CHandle<CGameObj>& h : hWatch) {
            CGameObj* watched = h.Get();
            if (!watched) continue;
            if (watched->bValid)
                alive = true;
            else
                h.Release();
        }
        if (!alive) BreakLoop();
        break;
    }
    case -1:
        Kill();
        break;
    default:
        break;
    }
    return true;
}
