// The moving backgrounds of stages 1 and 2: the forest (3D ground and trees
// that slide toward the viewer), the drifting mist strips over the stage-1
// field, and the church (floor, pews and poles that slide past, then the
// approach to the altar). The stage creates each one, keeps a handle to it in
// group 6 and steers it through SetState with the kinds of its scenery
// commands.
#pragma once

#include "game/play/field_tint_maker.h"

#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>
#include <functional>

class CModel;

// Visibility states of the 3D backgrounds (nState).
enum SceneryState {
    SCENERY_FADING_IN = 0,
    SCENERY_FADING_OUT = 1,
    SCENERY_SHOWN = 2,
    SCENERY_HIDDEN = 3,
};

// Motion modes of the forest and the church (nMode).
enum SceneryMode {
    SCENERY_MOVING = 6,
    SCENERY_SLOWING = 7,
    SCENERY_STOPPED = 8,
    CHURCH_TO_ALTAR = 9,  // travelling on until the floor phase passes 100
    CHURCH_APPROACH = 10, // the altar comes near, then the camera comes down
    CHURCH_AT_ALTAR = 11, // only the altar group is drawn
};

struct SceneryPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// What the forest and the church share: the brightness that fades in and out
// by 0.0167 a frame, the visibility state, the field tint shown while they are
// on (made with the grey level the background gives), and the motion: moving
// at the background's speed, slowing down by its step a frame, stopped.
class CPassingScenery : public CGameObj {
public:
    CHandle<CGameObj> hTint;
    float fBrightness = 0.0f;
    std::int32_t nState = SCENERY_HIDDEN;
    std::int32_t nMode = SCENERY_STOPPED;
    float fSpeed = 0.0f;
    FieldTintMaker makeTint;

protected:
    CPassingScenery(int tintGrey, float moveSpeed, float slowStep)
        : nTintGrey(tintGrey), fMoveSpeed(moveSpeed), fSlowStep(slowStep) {}
    // Kinds 0 fade in, 1 fade out, 2 shown, 3 hidden, 6 move, 7 slow down,
    // 8 stop; false for other kinds.
    bool SetCommonState(int kind);
    // One frame of a running fade; at its end the background is shown or hidden.
    void UpdateFade();
    // One frame of slowing down, if it is; at speed 0 it stops.
    void UpdateSlowing();

private:
    std::int32_t nTintGrey;
    float fMoveSpeed;
    float fSlowStep;
};

// The stage-1 forest: a scrolling ground with pairs of trees planted far
// away that come toward the viewer.
class CForest : public CPassingScenery {
public:
    static constexpr int kTrees = 10;

    // The ground and trees of "data\f_ground.x", "data\f_tree.x" and
    // "data\f_treeshadow.x" with their pictures from "data\texture.qim"; the
    // first five pairs of trees planted with the game's random numbers.
    CForest();
    // The same with the given models, whose references it takes over (any may
    // be null: that part is then not drawn).
    CForest(CModel* ground, CModel* tree, CModel* treeShadow);
    ~CForest() override;

    // 0 fade in, 1 fade out, 2 shown, 3 hidden, 6 move at speed 5, 7 slow
    // down, 8 stop, 9 hidden and stopped; others nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    CModel* pGround = nullptr;
    CModel* pTree = nullptr;
    CModel* pTreeShadow = nullptr;
    std::int32_t nCounter = 0;  // updates spent moving
    float fGroundScroll = 1.0f; // texture V offset of the ground, in (0, 1]
    std::int32_t nNextTree = 0; // slot of the next pair to plant
    SceneryPoint trees[kTrees];
    std::uint8_t bTreeActive[kTrees] = {};
    std::int32_t nTreeAngle[kTrees] = {}; // turn of each tree's shadow

private:
    void PlantTrees();
    void PlantTree(int slot, float z0, bool bConstruction);
};

// Two mist strips that drift across the top of the stage-1 field at
// different rates, fading in and out by their alpha.
class CScrollOverlay : public CGameObj {
public:
    // nState values.
    enum { OFF = 0, FADING_IN = 1, FADING_OUT = 2, SHOWN = 3 };

    CScrollOverlay();

    // 0 off at once, 1 fade in from off, 2 fade out while on, 3 shown.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    std::int32_t nAlpha = 0; // 0-255
    float fScrollA = 0.0f;   // 0-768
    float fScrollB = 0.0f;   // 0-768
    std::int32_t nState = OFF;
};

// The stage-2 church: floor tiles, pairs of pews and poles that slide past,
// and at the end the altar group that comes near while the camera comes down.
class CChurch : public CPassingScenery {
public:
    static constexpr int kChairs = 20;
    static constexpr int kPoles = 4;

    // Every model of the church ("data\c_*.x") with its picture from
    // "data\texture.qim".
    CChurch();
    // Models given in the order of the fields; their references are taken
    // over (any may be null: that part is then not drawn).
    CChurch(CModel* floor, CModel* pole, CModel* chair, CModel* chairShadow, CModel* floor2, CModel* desk,
            CModel* cross, CModel* wall, CModel* window);
    ~CChurch() override;

    // 0-3 as the forest; 6 move at speed 1, 7 slow down, 8 stop, 9 travel on
    // to the altar, 10 the altar's approach, 11 at the altar, 12 hidden and
    // stopped; others nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    CModel* pFloor = nullptr;
    CModel* pPole = nullptr;
    CModel* pChair = nullptr;
    CModel* pChairShadow = nullptr;
    CModel* pFloor2 = nullptr;
    CModel* pDesk = nullptr;
    CModel* pCross = nullptr;
    CModel* pWall = nullptr;
    CModel* pWindow = nullptr;
    SceneryPoint eye{0.0f, 320.0f, -350.0f};
    SceneryPoint target{0.0f, 0.0f, -60.0f};
    float fFloorZ = 200.0f;
    std::int32_t nNextChair = 0; // where the far-to-near drawing order starts
    SceneryPoint chairs[kChairs];
    std::uint8_t bChairActive[kChairs] = {};
    SceneryPoint poles[kPoles];
    std::uint8_t bPoleActive[kPoles] = {};
    float fAltarZ = 0.0f; // set by kinds 10 and 11 before it is used

private:
    void PlaceFurniture();
};
