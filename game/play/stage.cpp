/*
 * Holds the stage's scene-direction scripts and the CStage object that plays them. Each position
 * code has a start script, which rebuilds the scenery, bosses and music that a run beginning at
 * that code has not yet seen and then jumps to the code's continuation, and a continuation script,
 * which plays the position and ends by jumping to the next code's continuation. The scripts are
 * flat ScriptWord arrays written with local macros, and two tables map codes to them for a linear
 * lookup. The constructor loads resources for the app's start code and then selects its start
 * script. Update counts down a pending resource preparation, runs the script for one frame and
 * then ages the stage.
 */
#include "game/play/stage.h"
#include "game/play/stage_resources.h"

#include "game/framework/app.h"
#include "game/framework/script_ops.h"

namespace {

// The script notation: a command without and with its argument, a wait, a
// poll of a waiting command once a frame until it leaves its loop with
// BreakLoop, a counted loop, the jump to a position's continuation and an
// idle loop that is never left.
#define C0(id) OP_COMMAND0, id
// The argument follows the command id, so this emits three words where C0 emits two.
#define C1(id, a) OP_COMMAND1, id, a
// n is the number of frames to wait; W(60) followed by W(60) waits 120 frames in all.
#define W(n) OP_WAIT, n
// The loop count of 0 keeps the poll going frame after frame, so a command that never breaks its
// loop holds the script at this point for good.
#define UNTIL(id) OP_LOOP, 0, OP_COMMAND0, id, OP_WAIT, 1, OP_LOOP_END
// Every code given to GOTO in this file has an entry in kContinuationScripts.
#define GOTO(code) OP_COMMAND1, CMD_GOTO, code
// The same unbounded loop as UNTIL, but with no command inside, so nothing can ever end it; the
// script parks here.
#define IDLE OP_LOOP, 0, OP_WAIT, 1, OP_LOOP_END
// The white-out that covers a change of scenery: up to full white in 20
// frames, back down over 128.
#define WHITEOUT_UP OP_LOOP, 20, C0(CMD_WHITEOUT_UP), W(1), OP_LOOP_END
// Each of the 128 frames issues two down steps, so the white drops by 256 steps in all. The
// closing scene's own loop issues one step every two frames, which spreads the same 256 steps over
// 512 frames.
#define WHITEOUT_DOWN OP_LOOP, 128, C0(CMD_WHITEOUT_DOWN), C0(CMD_WHITEOUT_DOWN), W(1), OP_LOOP_END

// --- Start scripts: rebuild the scene of a position, then play it ---

constexpr ScriptWord kStartIdle[] = {IDLE, OP_END};
// kCont10111 sets its own scenery, music and player start, so starting here needs nothing before
// the jump.
constexpr ScriptWord kStart10111[] = {GOTO(10111), OP_END};
// kCont10111 plays BGM 1 before its wave, so a run that starts here plays it too. The scenery is
// rebuilt because the continuation of 10112 does not set it.
constexpr ScriptWord kStart10112[] = {C0(CMD_PLAYER_START),
                                      C1(CMD_SCENE_FOREST, 0),
                                      C1(CMD_SCENE_FOREST, 6),
                                      C1(CMD_BGM_PLAY, 1),
                                      GOTO(10112),
                                      OP_END};
// Only the forest is set here. Music comes later, inside kCont10121, once the first boss has
// arrived and her dialogue is done.
constexpr ScriptWord kStart10121[] = {C0(CMD_PLAYER_START), C1(CMD_SCENE_FOREST, 0), C1(CMD_SCENE_FOREST, 6),
                                      GOTO(10121), OP_END};
// Skips the boss's dialogue but replays kCont10121's scene change, from forest 1 and the 65-frame
// wait through forest 9, the overlay and BGM 2. The boss is brought in with state 2 and polled
// until she is ready before the jump.
constexpr ScriptWord kStart10122[] = {C0(CMD_PLAYER_START),
                                      C1(CMD_SCENE_FOREST, 0),
                                      C1(CMD_SCENE_FOREST, 6),
                                      C0(CMD_SAYUKI_CREATE),
                                      C1(CMD_SAYUKI_STATE, 2),
                                      UNTIL(CMD_SAYUKI_WAIT),
                                      C1(CMD_SCENE_FOREST, 1),
                                      W(65),
                                      C1(CMD_SCENE_FOREST, 9),
                                      C1(CMD_SCENE_OVERLAY, 1),
                                      C1(CMD_BGM_PLAY, 2),
                                      GOTO(10122),
                                      OP_END};
// Rebuilds the scene left behind by kCont10122's white-out: forest 8 with the first boss at rest
// in state 5. No music is started because kCont10131 starts it later.
constexpr ScriptWord kStart10131[] = {C0(CMD_PLAYER_START),
                                      C1(CMD_SCENE_FOREST, 0),
                                      C1(CMD_SCENE_FOREST, 8),
                                      C0(CMD_SAYUKI_CREATE),
                                      C1(CMD_SAYUKI_STATE, 5),
                                      GOTO(10131),
                                      OP_END};
// The second boss of stage 1 in front of the forest, the first boss resting.
#define START_SAKU                                                                                           \
    C0(CMD_PLAYER_START), C1(CMD_SCENE_FOREST, 0), C1(CMD_SCENE_FOREST, 8), C0(CMD_SAYUKI_CREATE),           \
        C1(CMD_SAYUKI_STATE, 5), C0(CMD_SAKU_CREATE), C1(CMD_SAKU_STATE, 2), UNTIL(CMD_SAKU_WAIT),           \
        C1(CMD_SCENE_FOREST, 1), C1(CMD_SAYUKI_STATE, 6), W(65), C1(CMD_SCENE_FOREST, 9),                    \
        C1(CMD_SCENE_SKY, 1), C1(CMD_BGM_PLAY, 3)
// Positions 10132 to 10134 share one rebuilt scene and differ only in which continuation runs
// after it. Each one therefore restarts the second boss's fight from its entry.
constexpr ScriptWord kStart10132[] = {START_SAKU, GOTO(10132), OP_END};
constexpr ScriptWord kStart10133[] = {START_SAKU, GOTO(10133), OP_END};
constexpr ScriptWord kStart10134[] = {START_SAKU, GOTO(10134), OP_END};
// kCont10211 sets the church scenery and starts the player itself, the same way kCont10111 does.
constexpr ScriptWord kStart10211[] = {GOTO(10211), OP_END};
// No music is started, because kCont10221 fades out and then plays BGM 5 on its own once the
// boss's dialogue ends.
constexpr ScriptWord kStart10221[] = {C0(CMD_PLAYER_START), C1(CMD_SCENE_CHURCH, 0), C1(CMD_SCENE_CHURCH, 6),
                                      GOTO(10221), OP_END};
// kCont10231 plays BGM 4 at its very start, so only the scenery and the player are needed here.
constexpr ScriptWord kStart10231[] = {C0(CMD_PLAYER_START), C1(CMD_SCENE_CHURCH, 0), C1(CMD_SCENE_CHURCH, 6),
                                      GOTO(10231), OP_END};
// Follows the same pattern as kStart10122: the boss enters in state 2 and is polled until ready,
// then kCont10221's scene change to church 12 with the Sanskrit layer and BGM 5 is replayed
// without the dialogue.
constexpr ScriptWord kStart10222[] = {C0(CMD_PLAYER_START),
                                      C1(CMD_SCENE_CHURCH, 0),
                                      C1(CMD_SCENE_CHURCH, 6),
                                      C0(CMD_SUMIRE_CREATE),
                                      C1(CMD_SUMIRE_STATE, 2),
                                      UNTIL(CMD_SUMIRE_WAIT),
                                      C1(CMD_SCENE_CHURCH, 1),
                                      W(65),
                                      C1(CMD_SCENE_CHURCH, 12),
                                      C1(CMD_SCENE_SANSKRIT, 1),
                                      C1(CMD_BGM_PLAY, 5),
                                      GOTO(10222),
                                      OP_END};
// Both stage-2 bosses present in the church.
#define START_CHIKAGE                                                                                        \
    C0(CMD_PLAYER_START), C1(CMD_SCENE_CHURCH, 0), C1(CMD_SCENE_CHURCH, 11), C0(CMD_SUMIRE_CREATE),          \
        C1(CMD_SUMIRE_STATE, 10), C0(CMD_CHIKAGE_CREATE), C1(CMD_CHIKAGE_STATE, 2), UNTIL(CMD_CHIKAGE_WAIT)
// Adds kCont10241's opening steps (church 1, the first boss in state 11, 65 frames, church 12) to
// START_CHIKAGE. The starts for the later positions then add the layer and music that the
// continuations had built up by that point.
#define START_CHIKAGE_SHOWN                                                                                  \
    START_CHIKAGE, C1(CMD_SCENE_CHURCH, 1), C1(CMD_SUMIRE_STATE, 11), W(65), C1(CMD_SCENE_CHURCH, 12)
// Stops at the bare arrival, because kCont10241 plays the scene change, the circles and BGM 6
// itself.
constexpr ScriptWord kStart10241[] = {START_CHIKAGE, GOTO(10241), OP_END};
// kCont10241 adds circles 2 and BGM 6 before it jumps to 10242, so both are replayed here.
constexpr ScriptWord kStart10242[] = {START_CHIKAGE_SHOWN, C1(CMD_SCENE_CIRCLES, 2), C1(CMD_BGM_PLAY, 6),
                                      GOTO(10242), OP_END};
// kCont10242 swaps the circles for hex floor 1 before it jumps to 10243. Positions 10243 and 10244
// therefore start with the hex floor.
constexpr ScriptWord kStart10243[] = {START_CHIKAGE_SHOWN, C1(CMD_SCENE_HEXFLOOR, 1), C1(CMD_BGM_PLAY, 6),
                                      GOTO(10243), OP_END};
constexpr ScriptWord kStart10244[] = {START_CHIKAGE_SHOWN, C1(CMD_SCENE_HEXFLOOR, 1), C1(CMD_BGM_PLAY, 6),
                                      GOTO(10244), OP_END};
// kCont10311 sets the stairs, starts the player and starts BGM 8 on its own.
constexpr ScriptWord kStart10311[] = {GOTO(10311), OP_END};
// Stairs 103 stands in for the state that kCont10311 leaves through stairs 101 and 102. The
// 60-frame pause comes before the jump.
constexpr ScriptWord kStart10312[] = {C0(CMD_PLAYER_START),
                                      C1(CMD_SCENE_STAIRS, 0),
                                      C1(CMD_SCENE_STAIRS, 103),
                                      C1(CMD_BGM_PLAY, 8),
                                      W(60),
                                      GOTO(10312),
                                      OP_END};
// The stage-3 boss in the rose garden, brought in under a white-out with the
// petal gust.
#define START_AYAME                                                                                          \
    C0(CMD_PLAYER_START), WHITEOUT_UP, C1(CMD_SCENE_ROSEGARDEN, 1), C1(CMD_SCENE_ROSEGARDEN, 6),             \
        C0(CMD_GUST), C0(CMD_AYAME_CREATE), C1(CMD_AYAME_STATE, 3), W(30), WHITEOUT_DOWN
// kCont10321 sets rose garden 4 and 5 and BGM 9 itself. The 180 frames give the white-out's
// aftermath room before it starts.
constexpr ScriptWord kStart10321[] = {START_AYAME, W(180), GOTO(10321), OP_END};
// Replays kCont10321's rose garden 4 and 5 and its 60-frame wait, but not BGM 9, because
// kCont10322 opens by playing BGM 10.
constexpr ScriptWord kStart10322[] = {
    START_AYAME, C1(CMD_SCENE_ROSEGARDEN, 4), C1(CMD_SCENE_ROSEGARDEN, 5), W(60), GOTO(10322), OP_END};
// BGM 10 is started here because it first plays in kCont10322, which a run from 10323 never
// reaches.
constexpr ScriptWord kStart10323[] = {START_AYAME, C1(CMD_SCENE_ROSEGARDEN, 4), C1(CMD_SCENE_ROSEGARDEN, 5),
                                      W(60),       C1(CMD_BGM_PLAY, 10),        GOTO(10323),
                                      OP_END};
// Identical to kStart10323; position 10324 likewise begins after kCont10322 has already started
// BGM 10.
constexpr ScriptWord kStart10324[] = {START_AYAME, C1(CMD_SCENE_ROSEGARDEN, 4), C1(CMD_SCENE_ROSEGARDEN, 5),
                                      W(60),       C1(CMD_BGM_PLAY, 10),        GOTO(10324),
                                      OP_END};
// The extra boss joins the stage-3 boss.
#define START_EXTRA                                                                                          \
    START_AYAME, C1(CMD_AYAME_STATE, 4), UNTIL(CMD_AYAME_WAIT), C0(CMD_EXTRA_CREATE),                        \
        C1(CMD_EXTRA_STATE, 1), UNTIL(CMD_EXTRA_WAIT), C1(CMD_SCENE_ROSEGARDEN, 4),                          \
        C1(CMD_SCENE_ROSEGARDEN, 5), W(60), C1(CMD_BGM_PLAY, 11)
// Positions 10325 to 10327 share the full arrival of both bosses and BGM 11, which mirrors the end
// of kCont10324.
constexpr ScriptWord kStart10325[] = {START_EXTRA, GOTO(10325), OP_END};
constexpr ScriptWord kStart10326[] = {START_EXTRA, GOTO(10326), OP_END};
constexpr ScriptWord kStart10327[] = {START_EXTRA, GOTO(10327), OP_END};
// kCont10328 builds its own scene from rose garden 3 onwards and plays BGM 12, so only the boss's
// arrival under the white-out is replayed.
constexpr ScriptWord kStart10328[] = {START_AYAME, GOTO(10328), OP_END};
// No white-out and no scenery are set here, because kCont10331 opens with its own white-out and
// sets the final scene.
constexpr ScriptWord kStart10331[] = {C0(CMD_PLAYER_START), C0(CMD_AYAME_CREATE), C1(CMD_AYAME_STATE, 3),
                                      GOTO(10331), OP_END};

// --- Continuation scripts: play a position, then go on to the next ---

// Stage 1.
constexpr ScriptWord kCont10111[] = {C1(CMD_DIALOGUE, 101),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C1(CMD_SCENE_FOREST, 0),
                                     C1(CMD_SCENE_FOREST, 6),
                                     C1(CMD_BGM_PLAY, 1),
                                     W(180),
                                     C0(CMD_PLAYER_START),
                                     W(180),
                                     W(60),
                                     C1(CMD_SPAWN_WAVE, 1),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     GOTO(10112),
                                     OP_END};
// The player is held while dialogue 102 plays and released 60 frames after it ends. The second
// wave is spawned and polled in the same way as the first.
constexpr ScriptWord kCont10112[] = {C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 102),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     W(60),
                                     C1(CMD_SPAWN_WAVE, 2),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     GOTO(10121),
                                     OP_END};
// The boss's arrival is polled to its end before the dialogue starts. After the music fade and the
// release, the scene change takes 65 frames between forest 1 and forest 9, and the boss's state 3
// is then polled until she is ready to fight.
constexpr ScriptWord kCont10121[] = {C0(CMD_SAYUKI_CREATE),
                                     C1(CMD_SAYUKI_STATE, 2),
                                     UNTIL(CMD_SAYUKI_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 103),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_BGM_FADE),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     C1(CMD_SCENE_FOREST, 1),
                                     W(65),
                                     C1(CMD_SCENE_FOREST, 9),
                                     C1(CMD_SCENE_OVERLAY, 1),
                                     C1(CMD_BGM_PLAY, 2),
                                     C1(CMD_SAYUKI_STATE, 3),
                                     UNTIL(CMD_SAYUKI_WAIT),
                                     GOTO(10122),
                                     OP_END};
// After the fight state is polled out, the player is frozen for 180 frames before the white-out.
// The swap from overlay to forest 2 and 8 and the boss's rest state happen while the screen is
// fully white, so the change is hidden.
constexpr ScriptWord kCont10122[] = {C1(CMD_SAYUKI_STATE, 4),
                                     UNTIL(CMD_SAYUKI_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     W(180),
                                     WHITEOUT_UP,
                                     C0(CMD_BGM_FADE),
                                     C1(CMD_SCENE_OVERLAY, 0),
                                     C1(CMD_SCENE_FOREST, 2),
                                     C1(CMD_SCENE_FOREST, 8),
                                     C1(CMD_SAYUKI_STATE, 5),
                                     W(60),
                                     C0(CMD_BGM_STOP),
                                     WHITEOUT_DOWN,
                                     W(60),
                                     C1(CMD_DIALOGUE, 104),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     GOTO(10131),
                                     OP_END};
// The second boss's entry and its two dialogues happen with the player frozen. The scene then
// changes the same way as in kCont10121, with the sky layer and BGM 3, before the boss's fight
// state is polled.
constexpr ScriptWord kCont10131[] = {W(120),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     W(60),
                                     C1(CMD_DIALOGUE, 105),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_SAKU_CREATE),
                                     C1(CMD_SAKU_STATE, 2),
                                     UNTIL(CMD_SAKU_WAIT),
                                     W(60),
                                     W(60),
                                     C1(CMD_DIALOGUE, 106),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     C1(CMD_SCENE_FOREST, 1),
                                     C1(CMD_SAYUKI_STATE, 6),
                                     W(65),
                                     C1(CMD_SCENE_FOREST, 9),
                                     C1(CMD_SCENE_SKY, 1),
                                     C1(CMD_BGM_PLAY, 3),
                                     C1(CMD_SAKU_STATE, 3),
                                     UNTIL(CMD_SAKU_WAIT),
                                     GOTO(10132),
                                     OP_END};
// Positions 10132 to 10134 each run one boss state to its end and hand over to the next code. A
// run that starts at a later code skips the earlier states.
constexpr ScriptWord kCont10132[] = {C1(CMD_SAKU_STATE, 4), UNTIL(CMD_SAKU_WAIT), GOTO(10133), OP_END};
constexpr ScriptWord kCont10133[] = {C1(CMD_SAKU_STATE, 5), UNTIL(CMD_SAKU_WAIT), GOTO(10134), OP_END};
// The player is left frozen and centred at the end, with no release. The next release is in
// kCont10211, after its opening dialogue.
constexpr ScriptWord kCont10134[] = {C1(CMD_SAKU_STATE, 6),
                                     UNTIL(CMD_SAKU_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     W(180),
                                     WHITEOUT_UP,
                                     C0(CMD_BGM_FADE),
                                     C1(CMD_SCENE_SKY, 0),
                                     C1(CMD_SCENE_FOREST, 2),
                                     C1(CMD_SCENE_FOREST, 8),
                                     C0(CMD_SAYUKI_CREATE),
                                     C1(CMD_SAYUKI_STATE, 5),
                                     C1(CMD_SAKU_STATE, 7),
                                     W(60),
                                     C0(CMD_BGM_STOP),
                                     WHITEOUT_DOWN,
                                     W(60),
                                     C1(CMD_DIALOGUE, 107),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C1(CMD_SAKU_STATE, 8),
                                     C1(CMD_SAYUKI_STATE, 6),
                                     C1(CMD_SCENE_FOREST, 1),
                                     W(65),
                                     C1(CMD_SCENE_FOREST, 9),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_CENTER),
                                     GOTO(10200),
                                     OP_END};
// The way from stage 1 to 2 (and from 2 to 3): the banner, then the next
// stage's resources.
constexpr ScriptWord kCont10200[] = {W(60),  C0(CMD_STAGE_BANNER), W(60), C0(CMD_LOAD_RESOURCES),
                                     W(220), GOTO(10211),          OP_END};

// Stage 2.
constexpr ScriptWord kCont10211[] = {C1(CMD_SCENE_CHURCH, 0),
                                     C1(CMD_SCENE_CHURCH, 6),
                                     C0(CMD_PLAYER_START),
                                     W(180),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 201),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     C1(CMD_BGM_PLAY, 4),
                                     W(60),
                                     W(60),
                                     C1(CMD_SPAWN_WAVE, 3),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 202),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     W(300),
                                     GOTO(10221),
                                     OP_END};
// Follows the same order as kCont10121: arrival, frozen dialogue, fade, release, a 65-frame scene
// change to church 12 with the Sanskrit layer and BGM 5, and then the fight state.
constexpr ScriptWord kCont10221[] = {C0(CMD_SUMIRE_CREATE),
                                     C1(CMD_SUMIRE_STATE, 2),
                                     UNTIL(CMD_SUMIRE_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 203),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_BGM_FADE),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     C1(CMD_SCENE_CHURCH, 1),
                                     W(65),
                                     C1(CMD_SCENE_CHURCH, 12),
                                     C1(CMD_SCENE_SANSKRIT, 1),
                                     C1(CMD_BGM_PLAY, 5),
                                     C1(CMD_SUMIRE_STATE, 3),
                                     UNTIL(CMD_SUMIRE_WAIT),
                                     GOTO(10222),
                                     OP_END};
// The Sanskrit layer is removed and the church is reset under the white-out. Two dialogues, 20
// frames apart with a boss state change between them, are played before the player is released.
constexpr ScriptWord kCont10222[] = {C1(CMD_SUMIRE_STATE, 4),
                                     UNTIL(CMD_SUMIRE_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     W(180),
                                     WHITEOUT_UP,
                                     C0(CMD_BGM_FADE),
                                     C1(CMD_SCENE_SANSKRIT, 0),
                                     C1(CMD_SCENE_CHURCH, 2),
                                     C1(CMD_SCENE_CHURCH, 6),
                                     C1(CMD_SUMIRE_STATE, 5),
                                     W(60),
                                     C0(CMD_BGM_STOP),
                                     WHITEOUT_DOWN,
                                     W(60),
                                     C1(CMD_DIALOGUE, 204),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C1(CMD_SUMIRE_STATE, 6),
                                     W(20),
                                     C1(CMD_DIALOGUE, 205),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     GOTO(10231),
                                     OP_END};
// The two UNTILs run one after the other, so the second boss is polled only once the first has
// finished. Dialogue 206 keeps running while the 50-frame fade gap ends and BGM 7 starts; only
// then is it polled. State 8 of the first boss is issued and polled twice, once around dialogue
// 207.
constexpr ScriptWord kCont10231[] = {C1(CMD_BGM_PLAY, 4),
                                     W(60),
                                     C1(CMD_SPAWN_WAVE, 4),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C1(CMD_SCENE_CHURCH, 9),
                                     W(120),
                                     C0(CMD_SUMIRE_CREATE),
                                     C1(CMD_SUMIRE_STATE, 7),
                                     C0(CMD_CHIKAGE_CREATE),
                                     C1(CMD_CHIKAGE_STATE, 9),
                                     UNTIL(CMD_SUMIRE_WAIT),
                                     UNTIL(CMD_CHIKAGE_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C0(CMD_BGM_FADE),
                                     C1(CMD_DIALOGUE, 206),
                                     W(50),
                                     C0(CMD_BGM_STOP),
                                     C1(CMD_BGM_PLAY, 7),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C1(CMD_SUMIRE_STATE, 8),
                                     UNTIL(CMD_SUMIRE_WAIT),
                                     C1(CMD_DIALOGUE, 207),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(30),
                                     C1(CMD_SUMIRE_STATE, 8),
                                     UNTIL(CMD_SUMIRE_WAIT),
                                     W(60),
                                     C1(CMD_DIALOGUE, 208),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C1(CMD_CHIKAGE_STATE, 4),
                                     UNTIL(CMD_CHIKAGE_WAIT),
                                     W(30),
                                     C1(CMD_DIALOGUE, 209),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C1(CMD_SUMIRE_STATE, 9),
                                     W(30),
                                     C1(CMD_CHIKAGE_STATE, 3),
                                     W(15),
                                     C1(CMD_DIALOGUE, 210),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     C0(CMD_BGM_FADE),
                                     W(50),
                                     C0(CMD_BGM_STOP),
                                     GOTO(10241),
                                     OP_END};
// Opens with the scene change that START_CHIKAGE_SHOWN and kStart10242 replay for a run that
// starts at a later position.
constexpr ScriptWord kCont10241[] = {C1(CMD_SCENE_CHURCH, 1),
                                     C1(CMD_SUMIRE_STATE, 11),
                                     W(65),
                                     C1(CMD_SCENE_CHURCH, 12),
                                     C1(CMD_SCENE_CIRCLES, 2),
                                     C1(CMD_BGM_PLAY, 6),
                                     C1(CMD_CHIKAGE_STATE, 5),
                                     UNTIL(CMD_CHIKAGE_WAIT),
                                     GOTO(10242),
                                     OP_END};
// The circles are told to leave with state 3, and 65 frames later the hex floor is shown.
constexpr ScriptWord kCont10242[] = {C1(CMD_CHIKAGE_STATE, 6),
                                     UNTIL(CMD_CHIKAGE_WAIT),
                                     C1(CMD_SCENE_CIRCLES, 3),
                                     W(65),
                                     C1(CMD_SCENE_HEXFLOOR, 1),
                                     GOTO(10243),
                                     OP_END};
// Runs a single fight state of the second boss and moves on.
constexpr ScriptWord kCont10243[] = {C1(CMD_CHIKAGE_STATE, 7), UNTIL(CMD_CHIKAGE_WAIT), GOTO(10244), OP_END};
// The hex floor and the church are swapped under the white-out into the same state that
// START_CHIKAGE builds, namely church 11 with both bosses in their rest states. The player ends
// frozen and centred, ready for the banner.
constexpr ScriptWord kCont10244[] = {C1(CMD_CHIKAGE_STATE, 8),
                                     UNTIL(CMD_CHIKAGE_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_SCENE_HEXFLOOR, 2),
                                     W(60),
                                     C0(CMD_BGM_FADE),
                                     W(120),
                                     WHITEOUT_UP,
                                     C1(CMD_SCENE_HEXFLOOR, 0),
                                     C1(CMD_SCENE_CHURCH, 0),
                                     C1(CMD_SCENE_CHURCH, 11),
                                     C0(CMD_SUMIRE_CREATE),
                                     C1(CMD_SUMIRE_STATE, 10),
                                     C1(CMD_CHIKAGE_STATE, 10),
                                     W(60),
                                     C0(CMD_BGM_STOP),
                                     WHITEOUT_DOWN,
                                     W(60),
                                     C1(CMD_DIALOGUE, 211),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C1(CMD_SCENE_CHURCH, 1),
                                     C1(CMD_SUMIRE_STATE, 11),
                                     C1(CMD_CHIKAGE_STATE, 11),
                                     W(65),
                                     C1(CMD_SCENE_CHURCH, 12),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_CENTER),
                                     GOTO(10300),
                                     OP_END};
// Works like kCont10200: 340 frames in all, with the banner, then the resources, and then a jump
// to stage 3's first position.
constexpr ScriptWord kCont10300[] = {W(60),  C0(CMD_STAGE_BANNER), W(60), C0(CMD_LOAD_RESOURCES),
                                     W(220), GOTO(10311),          OP_END};

// Stage 3.
constexpr ScriptWord kCont10311[] = {C1(CMD_SCENE_STAIRS, 0),
                                     C1(CMD_SCENE_STAIRS, 101),
                                     C0(CMD_PLAYER_START),
                                     W(180),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 301),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     C1(CMD_BGM_PLAY, 8),
                                     W(60),
                                     W(60),
                                     C1(CMD_SPAWN_WAVE, 5),
                                     UNTIL(CMD_WAIT_CHILD),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_SCENE_STAIRS, 102),
                                     C1(CMD_DIALOGUE, 302),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     GOTO(10312),
                                     OP_END};
// The stage-3 boss arrives while the music is stopped. The stairs give way to the rose garden
// under a white-out, and the player stays frozen from dialogue 303 until 60 frames after BGM 7 has
// faded and stopped.
constexpr ScriptWord kCont10312[] = {W(60),
                                     C1(CMD_SPAWN_WAVE, 6),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C1(CMD_SCENE_STAIRS, 104),
                                     W(400),
                                     C0(CMD_BGM_FADE),
                                     W(300),
                                     C0(CMD_BGM_STOP),
                                     C0(CMD_AYAME_CREATE),
                                     C1(CMD_AYAME_STATE, 2),
                                     UNTIL(CMD_AYAME_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_DIALOGUE, 303),
                                     UNTIL(CMD_WAIT_CHILD),
                                     WHITEOUT_UP,
                                     C1(CMD_SCENE_STAIRS, 10),
                                     C1(CMD_SCENE_ROSEGARDEN, 1),
                                     C1(CMD_SCENE_ROSEGARDEN, 6),
                                     C0(CMD_GUST),
                                     W(30),
                                     WHITEOUT_DOWN,
                                     C1(CMD_AYAME_STATE, 6),
                                     UNTIL(CMD_AYAME_WAIT),
                                     W(30),
                                     C1(CMD_BGM_PLAY, 7),
                                     C1(CMD_DIALOGUE, 304),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_BGM_FADE),
                                     W(60),
                                     C0(CMD_BGM_STOP),
                                     W(60),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     GOTO(10321),
                                     OP_END};
// BGM 9 plays 160 frames before the boss's state 11 is polled. The music is then faded and stopped
// before BGM 10 takes over in kCont10322.
constexpr ScriptWord kCont10321[] = {C1(CMD_SCENE_ROSEGARDEN, 4),
                                     C1(CMD_SCENE_ROSEGARDEN, 5),
                                     W(60),
                                     C1(CMD_BGM_PLAY, 9),
                                     W(160),
                                     C1(CMD_AYAME_STATE, 11),
                                     UNTIL(CMD_AYAME_WAIT),
                                     C0(CMD_BGM_FADE),
                                     W(100),
                                     C0(CMD_BGM_STOP),
                                     GOTO(10322),
                                     OP_END};
// Starts BGM 10, which kStart10323 and kStart10324 replay because they skip this script.
constexpr ScriptWord kCont10322[] = {C1(CMD_BGM_PLAY, 10), C1(CMD_AYAME_STATE, 12), UNTIL(CMD_AYAME_WAIT),
                                     GOTO(10323), OP_END};
constexpr ScriptWord kCont10323[] = {C1(CMD_AYAME_STATE, 13), UNTIL(CMD_AYAME_WAIT), GOTO(10324), OP_END};
// The freeze comes 180 frames into the music fade. The extra boss is created only after the
// stage-3 boss's state 4 and dialogue 305 are done, and BGM 11 begins with dialogue 306.
constexpr ScriptWord kCont10324[] = {C1(CMD_AYAME_STATE, 14),
                                     UNTIL(CMD_AYAME_WAIT),
                                     C0(CMD_BGM_FADE),
                                     W(180),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_AYAME_STATE, 4),
                                     UNTIL(CMD_AYAME_WAIT),
                                     W(60),
                                     C0(CMD_BGM_STOP),
                                     C1(CMD_DIALOGUE, 305),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_EXTRA_CREATE),
                                     C1(CMD_EXTRA_STATE, 1),
                                     UNTIL(CMD_EXTRA_WAIT),
                                     C1(CMD_BGM_PLAY, 11),
                                     C1(CMD_DIALOGUE, 306),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     W(30),
                                     GOTO(10325),
                                     OP_END};
// Runs the extra boss's state 3 to its end before moving on.
constexpr ScriptWord kCont10325[] = {C1(CMD_EXTRA_STATE, 3), UNTIL(CMD_EXTRA_WAIT), GOTO(10326), OP_END};
// After the extra boss's state 4, the player is frozen 120 frames before dialogue 307 and released
// 30 frames before the jump.
constexpr ScriptWord kCont10326[] = {C1(CMD_EXTRA_STATE, 4),
                                     UNTIL(CMD_EXTRA_WAIT),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     W(120),
                                     C1(CMD_DIALOGUE, 307),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     W(30),
                                     GOTO(10327),
                                     OP_END};
// CMD_AYAME_SET_PARTNER is issued before the boss's state 17 is run. The extra boss's leave in
// state 2 and the music's stop both come while the player is frozen.
constexpr ScriptWord kCont10327[] = {C0(CMD_AYAME_SET_PARTNER),
                                     C1(CMD_AYAME_STATE, 17),
                                     UNTIL(CMD_AYAME_WAIT),
                                     C0(CMD_BGM_FADE),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     C1(CMD_EXTRA_STATE, 2),
                                     UNTIL(CMD_EXTRA_WAIT),
                                     W(120),
                                     C0(CMD_BGM_STOP),
                                     W(180),
                                     C1(CMD_AYAME_STATE, 6),
                                     UNTIL(CMD_AYAME_WAIT),
                                     W(120),
                                     C1(CMD_DIALOGUE, 308),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_RELEASE),
                                     W(30),
                                     GOTO(10328),
                                     OP_END};
// The rose garden is told to leave with state 3, and 65 frames later it is replaced by the ball
// scene. BGM 12 starts 180 frames after that, and the music stops once the boss's states 5 and 18
// are done.
constexpr ScriptWord kCont10328[] = {C1(CMD_SCENE_ROSEGARDEN, 3),
                                     W(65),
                                     C1(CMD_SCENE_ROSEGARDEN, 0),
                                     C1(CMD_SCENE_BALL, 1),
                                     W(180),
                                     C1(CMD_BGM_PLAY, 12),
                                     C1(CMD_AYAME_STATE, 5),
                                     UNTIL(CMD_AYAME_WAIT),
                                     C1(CMD_AYAME_STATE, 18),
                                     UNTIL(CMD_AYAME_WAIT),
                                     C0(CMD_BGM_STOP),
                                     GOTO(10331),
                                     OP_END};
// The closing scene: the picture, the lives bonus, the last dialogues, the
// practice score reset and the stage clear.
constexpr ScriptWord kCont10331[] = {C0(CMD_CHECK_PLAYER),
                                     C0(CMD_PLAYER_FREEZE),
                                     WHITEOUT_UP,
                                     C1(CMD_SCENE_BALL, 0),
                                     C0(CMD_LAST_SCENE),
                                     C1(CMD_AYAME_STATE, 99),
                                     W(60),
                                     OP_LOOP,
                                     256,
                                     C0(CMD_WHITEOUT_DOWN),
                                     W(2),
                                     OP_LOOP_END,
                                     W(250),
                                     C0(CMD_LIFE_BONUS),
                                     W(250),
                                     C1(CMD_DIALOGUE, 309),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_LAST_SCENE_CHANGE),
                                     C1(CMD_DIALOGUE, 310),
                                     UNTIL(CMD_WAIT_CHILD),
                                     C0(CMD_PRACTICE_SCORE),
                                     W(180),
                                     C0(CMD_STAGE_CLEAR),
                                     IDLE,
                                     OP_END};

#undef C0
#undef C1
#undef W
#undef UNTIL
#undef GOTO
#undef IDLE
#undef WHITEOUT_UP
#undef WHITEOUT_DOWN
#undef START_SAKU
#undef START_CHIKAGE
#undef START_CHIKAGE_SHOWN
#undef START_AYAME
#undef START_EXTRA

// Code 0 maps to an idle script, so a stage started at 0 runs nothing. The transition codes 10200
// and 10300 map to the starts of 10211 and 10311, which skips the banner and the resource load.
const StageScriptEntry kStartScripts[] = {
    {0, kStartIdle},      {10111, kStart10111}, {10112, kStart10112}, {10121, kStart10121},
    {10122, kStart10122}, {10131, kStart10131}, {10132, kStart10132}, {10133, kStart10133},
    {10134, kStart10134}, {10200, kStart10211}, {10211, kStart10211}, {10221, kStart10221},
    {10222, kStart10222}, {10231, kStart10231}, {10241, kStart10241}, {10242, kStart10242},
    {10243, kStart10243}, {10244, kStart10244}, {10300, kStart10311}, {10311, kStart10311},
    {10312, kStart10312}, {10321, kStart10321}, {10322, kStart10322}, {10323, kStart10323},
    {10324, kStart10324}, {10325, kStart10325}, {10326, kStart10326}, {10327, kStart10327},
    {10328, kStart10328}, {10331, kStart10331},
};

// This table has no entry for 0, so FindContinuationScript(0) returns nullptr.
const StageScriptEntry kContinuationScripts[] = {
    {10111, kCont10111}, {10112, kCont10112}, {10121, kCont10121}, {10122, kCont10122}, {10131, kCont10131},
    {10132, kCont10132}, {10133, kCont10133}, {10134, kCont10134}, {10200, kCont10200}, {10211, kCont10211},
    {10221, kCont10221}, {10222, kCont10222}, {10231, kCont10231}, {10241, kCont10241}, {10242, kCont10242},
    {10243, kCont10243}, {10244, kCont10244}, {10300, kCont10300}, {10311, kCont10311}, {10312, kCont10312},
    {10321, kCont10321}, {10322, kCont10322}, {10323, kCont10323}, {10324, kCont10324}, {10325, kCont10325},
    {10326, kCont10326}, {10327, kCont10327}, {10328, kCont10328}, {10331, kCont10331},
};

// The search is linear and returns the first entry whose code matches, so if a code appeared twice
// the later entry would never be found. It returns nullptr when no entry matches.
const ScriptWord* Find(std::span<const StageScriptEntry> family, int code) {
    for (const StageScriptEntry& e : family)
        if (e.nCode == code) return e.script.data();
    return nullptr;
}

} // namespace

// Returns a view of the whole start table, in its written order.
std::span<const StageScriptEntry> CStage::GetStartScripts() {
    return kStartScripts;
}

std::span<const StageScriptEntry> CStage::GetContinuationScripts() {
    return kContinuationScripts;
}

// Returns nullptr for a code that has no start script; SetStartScript relies on this to leave the
// current script running.
const ScriptWord* CStage::FindStartScript(int code) {
    return Find(kStartScripts, code);
}

const ScriptWord* CStage::FindContinuationScript(int code) {
    return Find(kContinuationScripts, code);
}

// The array is a function-local static, so it is built once, on the first call, and every later
// call returns a reference to that same array. Changes made through the reference therefore
// persist.
std::array<StageBossHooks, NUM_STAGE_BOSSES>& CStage::BossHooks() {
    // Only the extra boss's nIdleMode is set explicitly; every other field keeps the value that
    // StageBossHooks gives it on construction.
    static std::array<StageBossHooks, NUM_STAGE_BOSSES> hooks = [] {
        std::array<StageBossHooks, NUM_STAGE_BOSSES> h;
        h[STAGE_BOSS_EXTRA].nIdleMode = 0;
        return h;
    }();
    return hooks;
}

// The stage takes no part in collisions and sits at the origin.
CStage::CStage() : CScriptObj(nullptr) {
    fX = 0.0f;
    fY = 0.0f;
    nSeq = 0;
    bCollide = false;
    // Resources are loaded before the script is chosen, so the start script's first frame finds
    // them in place.
    LoadStageResources(g_pApp->nStartCode);
    // If the start code has no start script, the script set up by the base class is left
    // unchanged.
    SetStartScript(g_pApp->nStartCode);
}

// The handles drop only the stage's references: the objects live on in their
// groups until they are killed.
CStage::~CStage() = default;

// The resource preparation runs before RunScript, so a script step that runs in the same frame
// already sees the prepared resources.
void CStage::Update() {
    // The countdown runs only while the delay is positive, and preparation happens on the update
    // that brings it to zero. With nPrepareDelay at 3, for example, the third Update calls
    // PrepareStageResources(nPrepareCode). A delay of 0 or less never triggers it.
    if (nPrepareDelay > 0 && --nPrepareDelay == 0) PrepareStageResources(nPrepareCode);
    RunScript();
    // nAge is advanced after the script has run, so a script step sees the age as it was before
    // this frame.
    ++nAge;
}

// This is used at construction and chooses the scene-rebuilding script for code.
void CStage::SetStartScript(int code) {
    const ScriptWord* script = FindStartScript(code);
    // An unknown code leaves the current script, its stack and its wait as they are.
    if (!script) return;
    pScript = script;
    // Resetting the stack and the wait makes the new script start at its first word, with no open
    // loop and no leftover wait from the old one.
    nStackPos = 0;
    nWait = 0;
}

// Works like SetStartScript but searches the continuation table, so code 0, or any code missing
// from that table, leaves the running script unchanged.
void CStage::SetContinuationScript(int code) {
    const ScriptWord* script = FindContinuationScript(code);
    if (!script) return;
    pScript = script;
    nStackPos = 0;
    nWait = 0;
}
