// A player for the headless harness: it holds the fire button, steers under
// the current target (a boss form, a large enemy, any other enemy) and holds
// the right button, which with the invincible flag keeps it alive and skips
// the dialogues' balloons. Outside the play scene it clicks through the
// ending. It keeps a record of the scenes passed and of every boss form met:
// when it appeared, its hit points and the frame they reached 0.
#pragma once

#include "game/framework/app.h"

#include <string>
#include <vector>

class CObj;

namespace harness {

struct FormRecord {
    std::string name;            // "sayuki 1" ... "ayame 8"
    int nStartHP = 0;            // hit points when first seen
    int nFirstFrame = 0;         // frame of the run it was first seen
    int nBeatenFrame = -1;       // frame its hit points reached 0; -1: not beaten
    int nLastHP = 0;             // hit points when last seen
    const CObj* pForm = nullptr; // while it is in the groups; null once gone
    bool bSeen = false;          // found in the groups this frame

    int Frames() const { return nBeatenFrame < 0 ? -1 : nBeatenFrame - nFirstFrame; }
};

class PlayBot {
public:
    // Once a frame from the harness's afterFrame.
    void OnFrame(App& app, int frame);

    const std::vector<FormRecord>& Forms() const { return forms_; }
    // The scenes passed, in order, each once per visit.
    const std::vector<int>& Scenes() const { return scenes_; }
    // Frames spent in the current scene.
    int FramesInScene() const { return inScene_; }
    // Largest number of objects in groups 1-5 seen in the ending and after it.
    int LeftoversAfterPlay() const { return leftovers_; }
    // The forms as a table, one line each.
    std::string Table(const std::string& title) const;

private:
    void Play(App& app, int frame);
    void TrackForms(App& app, int frame);
    void Steer(App& app);

    std::vector<FormRecord> forms_;
    std::vector<int> scenes_;
    int inScene_ = 0;
    int leftovers_ = 0;
};

// The hit points a boss form has left, or -1 when obj is no boss form; name
// receives the form's name.
int BossFormHP(const CObj* obj, std::string* name = nullptr);

} // namespace harness
