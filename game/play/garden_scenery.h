// The three backgrounds of stage 3, each an object in the effect group that
// the stage keeps and steers by a scenery kind:
// - CStairs: a spiral staircase down which the camera circles;
// - CRoseGarden: a scrolling wall of pictures;
// - CBallScenery: one turning mesh lit by three coloured lights.
// They set up the camera in every Draw and draw nothing at effects level 0.
#pragma once

#include "game/play/field_tint_maker.h"

#include "engine/model/model_batch.h"
#include "game/framework/game_obj.h"
#include "game/framework/handle.h"

#include <cstdint>

class CModel;

struct CStairsPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// CStairs::nMode.
enum StairsMode {
    STAIRS_STILL = 100,
    STAIRS_CIRCLING = 101,   // circling down, looking ahead
    STAIRS_CLOSING_IN = 102, // circling down while coming nearer the axis
    STAIRS_DESCENDING = 103, // descending faster while slowing, the view turning sideways
    STAIRS_TO_BOTTOM = 104,  // down to the floor
    STAIRS_AT_BOTTOM = 105,
};

// Visibility of the stairs (CStairs::nState).
enum StairsState {
    STAIRS_FADING_IN = 0,
    STAIRS_FADING_OUT = 1,
    STAIRS_SHOWN = 2,
    STAIRS_HIDDEN = 3,
};

class CStairs : public CGameObj {
public:
    static constexpr int kSteps = 108;

    // Hidden and still, with the meshes "data\s_wall.x", "data\s_stair.x" and
    // "data\s_floor.x" showing the pictures of the same names.
    explicit CStairs(FieldTintMaker makeTint = {});
    // The same with the given meshes, whose references it takes over (any
    // may be null: that part is then not drawn).
    CStairs(CModel* wall, CModel* stair, CModel* floor, FieldTintMaker makeTint);
    ~CStairs() override;

    // Visibility: 0 fade in, 1 fade out, 2 shown at once, 3 hidden at once,
    // 10 hidden and still. Motion: 101 circle down, 102 close in, 103 descend,
    // 104 go to the bottom, 105 stay there. Others: nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    CModel* pWall = nullptr;
    CModel* pStair = nullptr;
    CModel* pFloor = nullptr;
    std::int32_t nCount = 0;          // updates spent moving in the current mode
    CStairsPoint eye, target;         // the camera as drawn
    CStairsPoint eyeGoal, targetGoal; // where the camera is heading
    float fSpeed = 0.0f;              // turn per update, angle units
    float fRadius = 180.0f;           // camera distance from the axis
    float fAngle = 0.0f;              // camera angle around the axis, [0, 65536)
    float fHeight = 0.0f;             // height of the camera target
    float fFloorY = 0.0f;             // height of the floor at the bottom
    std::int32_t nMode = STAIRS_STILL;
    std::int32_t nState = STAIRS_HIDDEN;
    float fBrightness = 0.0f; // 0-1
    CHandle<CGameObj> hTint;
    FieldTintMaker pMakeTint;
    CModelBatch batch; // the pieces of a frame, drawn as few draws

private:
    void Init();
    void MakeTint();
    void DropTint();
    // The camera goal from the angle, radius and height, the target turned on
    // by the look-ahead offset.
    void PlaceCamera(int offset);
    // Kind 103's start: when the height was never set, the camera jumps to
    // the top of the staircase.
    void StartDescent();
    void TurnAndSink(float sink);
    void Sparkle();
};

// CRoseGarden::nState.
enum RoseGardenState {
    ROSEGARDEN_OFF = 0,
    ROSEGARDEN_FADING_IN = 2,
    ROSEGARDEN_FADING_OUT = 3,
    ROSEGARDEN_DIMMING = 4,
    ROSEGARDEN_STEADY = 7,
};

// CRoseGarden::nMode.
enum RoseGardenMode {
    ROSEGARDEN_SPEEDING_UP = 5,
    ROSEGARDEN_STOPPED = 6,
};

class CRoseGarden : public CGameObj {
public:
    // Off and stopped, with a 10 x 12 plane of 8 x 8 vertices showing the
    // "rosegarden" picture of "data\texture.qim".
    explicit CRoseGarden(FieldTintMaker makeTint = {});
    // The same with the given tile, whose reference it takes over (null: the
    // wall is not drawn).
    CRoseGarden(CModel* tile, FieldTintMaker makeTint);
    ~CRoseGarden() override;

    // 0: off. 1: shown at once, only while off. 2: fade in to full, only while
    // off or steady. 3: fade out, only while on. 4: dim to half. 5: start
    // scrolling faster and faster. 6: stop scrolling. 7: steady. Others:
    // nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    std::int32_t nState = ROSEGARDEN_OFF;
    std::int32_t nMode = ROSEGARDEN_STOPPED;
    float fScroll = 1024.0f;
    CModel* pTile = nullptr;
    std::int32_t nCount = 0;
    float fBrightness = 0.0f;
    float fFromBrightness = 0.0f; // where the current fade began
    float fScrollSpeed = 0.0f;
    CHandle<CGameObj> hTint;
    FieldTintMaker pMakeTint;

private:
    void MakeTint();
};

// CBallScenery::nState.
enum BallState {
    BALL_OFF = 0,
    BALL_SHOWN = 1, // fading in, then shown
    BALL_FADING_OUT = 2,
};

class CBallScenery : public CGameObj {
public:
    // Off, with the mesh "data\ball.x" showing the "ball" picture.
    CBallScenery();
    // Off, with the given mesh, whose reference it takes over (null: nothing
    // is drawn).
    explicit CBallScenery(CModel* model);
    // Also blackens lights 1 and 2, which only the ball uses.
    ~CBallScenery() override;

    // The rules of the ball's scenery command. 0: off. 1: fade in, only while
    // off. 2: fade out, only while on. Others: nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    std::int32_t nState = BALL_OFF;
    std::int32_t nLightAngle1 = 0, nLightAngle2 = 0, nLightAngle3 = 0;
    std::int32_t nYaw = 0;
    CModel* pModel = nullptr;
    std::int32_t nCount = 0;
    float fBrightness = 0.0f;
};
