// The three effects of the stage-2 boss scenes, each a background object in
// the effect group that the stage keeps and steers by a scenery kind:
// - CSanskritRing: glyph plates rising in a spiral around the field;
// - CDoubleCircle: two large turning circles in the middle of the screen;
// - CHexFloor: a half tube of 320 hexagonal cells that sink away and crumble.
// They set up the camera in every Draw and draw nothing at effects level 0.
#pragma once

#include "engine/model/model_batch.h"
#include "game/framework/game_obj.h"

#include <cstdint>

class CModel;
class CTexture;

// CSanskritRing::nState.
enum SanskritRingState {
    SANSKRIT_OFF = 0,
    SANSKRIT_RUNNING = 1,      // running, the glyphs brightening
    SANSKRIT_RUNNING_DOWN = 2, // running, wrapped glyphs come back dark
};

class CSanskritRing : public CGameObj {
public:
    static constexpr int kGlyphs = 32;

    // Off, with the glyph plate "data\sanskrit.x" showing the "sanskrit"
    // picture of "data\texture.qim".
    CSanskritRing();
    // Off, with the given plate, whose reference it takes over (null: the
    // glyphs are not drawn).
    explicit CSanskritRing(CModel* model);
    ~CSanskritRing() override;

    // 0: off. 1: start, only while off (the glyphs placed anew below the
    // field). 2: run down, only while on. Others: nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    std::int32_t nState = SANSKRIT_OFF;
    std::int32_t nLightAngle = 0;    // turn of the light, +256 a drawn frame
    float fGlyphAngle[kGlyphs] = {}; // radians around the vertical axis
    float fGlyphY[kGlyphs] = {};
    float fGlyphBright[kGlyphs] = {}; // 0-1
    CModel* pModel = nullptr;
    std::int32_t nWrapped = 0; // glyphs that wrapped while running down

private:
    static float NewGlyphAngle();
};

// CDoubleCircle::nState.
enum DoubleCircleState {
    DOUBLECIRCLE_OFF = 0,
    DOUBLECIRCLE_SHOWN = 2,
    DOUBLECIRCLE_FADING_OUT = 3, // kills itself when faded out
};

class CDoubleCircle : public CGameObj {
public:
    // Off, at (0, 0), not collidable.
    CDoubleCircle();

    // 0: off. 2: shown, turning from the start and fading in. 3: fade out.
    // Others: nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    std::int32_t nState = DOUBLECIRCLE_OFF;
    std::int32_t nAngleA = 0, nAngleB = 0;   // turns of the two circles
    std::int32_t nStepA = 100, nStepB = 160; // turn per update
    float fScaleA = 1.7f, fScaleB = 1.7f;
    std::int32_t nAlpha = 0; // 0-128
    std::int32_t nCount = 0; // updates in the current state
};

// CHexFloor::nState.
enum HexFloorState {
    HEXFLOOR_OFF = 0,
    HEXFLOOR_RUNNING = 1,
    HEXFLOOR_COLLAPSING = 2, // switches itself off after 121 updates
    HEXFLOOR_RUNNING_ON = 3, // running, with the cells where they are
};

// The two ways a cell is drawn: its face, and the glow of a crumbling cell.
enum HexPass {
    HEXPASS_FACE = 0,
    HEXPASS_GLOW = 1,
};

class CHexFloor : public CGameObj {
public:
    static constexpr int kCells = 320; // 32 rows of 10
    static constexpr int kColumns = 10;

    // Off, with the cell mesh "data\hex.x" and the pictures "data\hex.png"
    // (the cell) and "data\hex2.png" (the glow of a crumbling cell).
    CHexFloor();
    // Off, with the given mesh and pictures, whose references it takes over
    // (any may be null: that part is then not drawn).
    CHexFloor(CModel* model, CTexture* texture, CTexture* texture2);
    ~CHexFloor() override;

    // The rules of the hex floor's scenery command. 0: off. 1: start, only
    // while off (every cell laid out anew). 2: collapse, only while on.
    // 3: running on, as the cells are. Others: nothing.
    void SetState(int kind);

    void Update() override;
    void Draw() override;
    void Erase() override {}

    bool IsFalling(int cell) const { return fCellDrop[cell] > 0.0f; }

    std::int32_t nState = HEXFLOOR_OFF;
    CModel* pModel = nullptr;
    CTexture* pTexture = nullptr;
    CTexture* pTexture2 = nullptr;
    std::int32_t nCount = 0;
    float fCellAngle[kCells] = {}; // radians around the tube's axis
    float fCellY[kCells] = {};
    float fCellBright[kCells] = {}; // 0-1
    float fCellDrop[kCells] = {};   // 0 resting, above 0 falling
    float fAngleStep = 0.0f;        // pi/20 once started
    CModelBatch batch;              // the cells of a frame, drawn as few draws

    // The blending of a pass: the face blends by its own colour, the glow adds.
    static void SetHexPassStates(int kind);
};
