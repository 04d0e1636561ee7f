// The boss character: the visible, script-driven figure of a boss. The stage
// creates it in group 2, moves it through its kinds with SetState and waits
// until it is idle again (nMode 1) or gone. The character shows attack titles,
// shields the player's shots while collidable, creates its attack forms
// (Command 101) and rides on them (Command 102) until they are gone.
//
// Each boss derives its own character from CBoss: it sets its sequence and
// calls SetState(1) in its constructor, gives its table of kinds in SetState,
// its forms and titles through MakeForm / MakeTitle, its own command ids in
// Command (falling back on CBoss::Command) and its Draw.
#pragma once

#include "game/framework/handle.h"
#include "game/framework/script_obj.h"

#include <cstdint>

class CBoss : public CScriptObj {
public:
    // Idle mode: the stage's wait command lets the stage script go on.
    static constexpr int kIdleMode = 1;

    std::int32_t nAge = 0;     // frames since creation
    std::int32_t nMode = 0;    // the kind last accepted by SetState
    std::int32_t nAlpha = 255; // alpha of the special poses and of the fade-out
    CHandle<CObj> hForm;       // the current attack form (empty when none)
    CHandle<CObj> hAura;       // the current aura emitter (empty when none)

    // At (320, -32), scale 1, angle 0, sequence `sequence` at frame 0, not
    // collidable, no script. The derived constructor calls SetState(1).
    explicit CBoss(int sequence);
    ~CBoss() override;

    // Script, circles of the shown element, the group's collision tests, age.
    void Update() override;
    // A player shot hitting the character: three sparks, no damage.
    void OnHit(CGameObj& other) override;
    // Clearing group 2 leaves the character alone.
    void Erase() override;
    // The common ids (-1 end, 1 aura, 10/11 collidable on/off, 100 title,
    // 101 form, 102 follow the form); every id answers true.
    bool Command(int id, int a, int b) override;

    // The kinds of the boss. The base accepts nothing.
    virtual void SetState(int kind);

    // Whether the current form is still alive.
    bool FormAlive() const;

protected:
    // Accepts a kind: nMode = kind, the kind's motion script from its start.
    void StartState(int kind, const ScriptWord* script);
    // Whether a form kind may start now (only while idle).
    bool IsIdle() const { return nMode == kIdleMode; }

    // The attack form of the current mode at (x, y), not yet in any group;
    // null for modes without a form.
    virtual CGameObj* MakeForm(float x, float y);
    // The attack title of the current mode, not yet in any group; null for
    // modes without a title.
    virtual CGameObj* MakeTitle();
    // The attack title of modes first..last: title firstTitle for the first
    // mode and the next title for each next mode; null for other modes.
    CGameObj* TitleOfModes(int first, int last, int firstTitle) const;
    // The usual pair of forms: F1 in mode 3, F2 in mode 4, none otherwise.
    template <class F1, class F2> CGameObj* FormOfModes3And4(float x, float y) const {
        if (nMode == 3) return new F1(x, y);
        if (nMode == 4) return new F2(x, y);
        return nullptr;
    }

    // Aura of the boss (Command 1): the particle sequence, and whether a live
    // emitter is replaced (true) or kept (false).
    std::int32_t nAuraSeq = 163;
    bool bAuraReplace = true;

    // Command helpers shared by the bosses' own ids.
    void CreateAura();
    void CreateForm();
    void ShowTitle();
    void FollowForm();
    // Rides on the form the handle holds until it is gone, then leaves the
    // script's innermost loop.
    void FollowHeld(CHandle<CObj>& handle);
    // new = old + (target - old) x fraction, on x and y alike.
    void EaseToward(float x, float y, float fraction);
    // nAlpha -= 4; Kill once it is 0 or less.
    void FadeOut();

    // The common drawing: a shadow (scaled 0.9 x 0.5, layer 1, black at alpha
    // 0x50, shadowOffset below) and the body on layer 3, animating nFrame.
    void DrawBody(float shadowOffset = 60.0f);
    // A special pose: no shadow, the pose sequence on its layer with nAlpha;
    // the frame does not advance.
    void DrawPose(int poseSeq, int layer, int frame = 0);
};
