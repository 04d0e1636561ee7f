// Story dialogues: one object that plays a fixed list of steps (bring a
// portrait or balloon on screen, fade one out, wait for a balloon to be
// dismissed, wait some frames) and kills itself after the last. The stage
// starts them by id and waits for them to die.
#pragma once

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>
#include <vector>

enum DialogueStepKind : int {
    STEP_ADD = 0,         // enter the object into group nArg, store it in slot nSlot
    STEP_VANISH = 1,      // Vanish on the object in slot nArg
    STEP_KILL = 2,        // Kill on the object in slot nArg
    STEP_WAIT_ALIVE = 3,  // stay while the object in slot nArg is alive
    STEP_WAIT_FRAMES = 4, // stay for nArg frames
};

struct DialogueStep {
    // A null obj leaves hObj empty; otherwise the step owns it by a new handle.
    DialogueStep(int kind, CGameObj* obj, int arg, int slot);

    std::int32_t nKind;
    CHandle<CGameObj> hObj; // STEP_ADD: the object to bring on screen
    std::int32_t nArg;      // STEP_ADD: group; VANISH/KILL/WAIT_ALIVE: slot; WAIT_FRAMES: frames
    std::int32_t nSlot;     // STEP_ADD: slot receiving the object, -1 for none
};

class CDialogue : public CGameObj {
public:
    static constexpr int kSlotCount = 20;

    CDialogue();
    // Releases every step, then every slot.
    ~CDialogue() override;
    // Plays as many steps as it can; kills itself when none is left.
    void Update() override;
    void Draw() override {}
    void Erase() override {}

    // Steps are appended while building only.
    void AddObject(CGameObj* obj, int group, int slot);
    void AddVanish(int slot);
    void AddWaitAlive(int slot);
    void AddWaitFrames(int frames);

    std::vector<CHandle<CGameObj>> slots = std::vector<CHandle<CGameObj>>(kSlotCount);
    std::vector<DialogueStep> steps;
    std::int32_t nStep = 0;
    std::int32_t nWaitCount = 0;

private:
    // The object in a slot, or null for an empty slot or a number outside 0-19.
    CGameObj* SlotObject(int slot) const;
};

// Builds dialogue `id` (101-107, 201-211, 301-310; any other id gives one
// without steps), enters it into GROUP_EFFECT and returns a handle sharing it.
// Dialogue 310 reads App::bNormalMode.
CHandle<CObj> CreateDialogue(int id);

// Appends the steps of dialogue `id` to a dialogue (nothing for an unknown id).
void BuildDialogueSteps(CDialogue& dialogue, int id, bool bNormalMode);

// Every dialogue id that has steps, in stage order.
const std::vector<int>& GetDialogueIds();

// Every balloon text of every dialogue, both endings of 310 included, as
// UTF-8 with their control codes, in order of first use (each once): the
// source of the dialogues' glyphs.
const std::vector<const char*>& GetDialogueTexts();
