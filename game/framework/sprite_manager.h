// The sprite manager: sprite tables (an image from the archive cut into
// elements by a .spd file), the global list of sprite sequences, and the
// layered sprite batches every 2D picture of the game is drawn through.
//
// Draw calls never touch the device: they append two triangles to the batch
// of their layer, table and blend. Render sends the batches once a frame in
// a fixed order (layers ascending, tables ascending, normal before additive),
// so layers decide what lies on top, not the order of the draw calls.
#pragma once

#include "game/framework/debug_text.h"
#include "game/framework/sprite_def.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class CTexture;

// Reads a sheet's description ahead on the preparation thread, with room made
// for its elements, for the next LoadSpriteTable that names the same file; a
// large table's first elements otherwise cost that load more than the reading
// (game thread). The Keep form asks until `wanted` wait for the file.
// Given the archive and entry of the sheet's picture, the description is
// also read into the elements and sequences ahead, for a picture of the
// entry's size (the load reads it again when the picture it makes differs).
void PrepareSpriteDefinition(const char* spdPath, const char* archive = nullptr, const char* image = nullptr);
void KeepSpriteDefinitionPrepared(const char* spdPath, int wanted, const char* archive = nullptr,
                                  const char* image = nullptr);
int CountPreparedSpriteDefinitionsTaken();

// A pre-transformed, coloured, textured vertex (XYZRHW | DIFFUSE | TEX1).
struct LayerVertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(LayerVertex) == 28);

constexpr unsigned long kLayerVertexFormat = 0x144;

// A growable vertex array that keeps its memory between frames: the first
// append makes room for 6 vertices, the capacity doubles when 6 more do not
// fit, and emptying never shrinks it.
class VertexBatch {
public:
    VertexBatch() = default;
    VertexBatch(const VertexBatch&) = delete;
    VertexBatch& operator=(const VertexBatch&) = delete;
    VertexBatch(VertexBatch&&) = default;
    VertexBatch& operator=(VertexBatch&&) = default;

    LayerVertex* Append6();
    void Clear() { nCount = 0; }
    int GetCount() const { return nCount; }
    int GetCapacity() const { return nCapacity; }
    const LayerVertex* GetVertices() const { return pVertices.get(); }

private:
    std::unique_ptr<LayerVertex[]> pVertices;
    int nCapacity = 0;
    int nCount = 0;
};

struct SpriteLayer {
    std::vector<VertexBatch> normal;   // one per sprite table
    std::vector<VertexBatch> additive; // one per sprite table
};

class CSpriteManager {
public:
    CSpriteManager(int numLayers, int numSpriteTables);
    ~CSpriteManager();
    CSpriteManager(const CSpriteManager&) = delete;
    CSpriteManager& operator=(const CSpriteManager&) = delete;

    // Loads the table's image from the archive and its elements and
    // sequences from the .spd file. A missing .spd shows the "no data file"
    // box and answers false (the image stays loaded). A table number outside
    // the manager throws std::out_of_range.
    bool LoadSpriteTable(int table, const char* archivePath, const char* imageName, bool bAlpha,
                         const char* spdPath);
    void ReleaseSpriteTable(int table);
    bool IsSpriteTableLoaded(int table) const;

    // The sequence of that id; throws std::out_of_range for an id outside the list.
    const CSpriteSequence& GetSequence(int seq) const;
    // The element that frame `frame` of sequence `seq` shows; null when the
    // sequence is undefined or invalid, the frame names no element, or the
    // element lies outside its table.
    const CSpriteElement* GetElement(int seq, int frame) const;

    void Dump();

    // The draw calls: each appends the element shown by frame `frame` of
    // sequence `seq` to a batch of `layer` and returns the frame to draw next
    // (-1 when the sequence has ended). A sequence or frame that names no
    // element draws nothing and returns -1; the first such draw of each
    // sequence id writes one debugger line (one for a sequence that is not
    // there, one for drawing an animation after its end), so a data mistake
    // shows without flooding the output every frame.
    int DrawSprite(int seq, int layer, int frame, float x, float y, bool bAdditive, std::uint32_t colour);
    int DrawSpriteScaled(int seq, int layer, int frame, float x, float y, float scaleX, float scaleY,
                         bool bAdditive, std::uint32_t colour);
    int DrawSpriteRotated(int seq, int layer, int frame, float x, float y, int angle, bool bAdditive,
                          std::uint32_t colour);
    int DrawSpriteRotatedScaled(int seq, int layer, int frame, float x, float y, int angle, float scaleX,
                                float scaleY, bool bAdditive, std::uint32_t colour);
    int DrawSprite3D(int seq, int layer, int frame, float x, float y, int angle1, int angle2, int angle3,
                     bool bAdditive, std::uint32_t colour);
    int DrawSprite3DScaled(int seq, int layer, int frame, float x, float y, int angle1, int angle2,
                           int angle3, float scaleX, float scaleY, bool bAdditive, std::uint32_t colour);
    int DrawSpriteQuad(int seq, int layer, int frame, float x0, float y0, float x1, float y1, float x2,
                       float y2, float x3, float y3, bool bAdditive, std::uint32_t colour);

    // Sends every non-empty batch to the device and empties it.
    void Render();

    int GetLayerCount() const { return static_cast<int>(layers.size()); }
    int GetTableCount() const { return static_cast<int>(textures.size()); }
    const VertexBatch& GetBatch(int layer, int table, bool bAdditive) const;
    // Where the reader's error lines and the dumps go (the debugger output by default).
    void SetDebugSink(DebugTextSink sink) { sink_ = std::move(sink); }
    // Gives the table elements without an image (for tests and tools).
    void SetTableElements(int table, std::vector<CSpriteElement> tableElements);
    std::vector<CSpriteSequence>& GetSequences() { return sequences; }

private:
    struct Corner {
        float x, y, rhw;
    };
    // The batch for the element's sequence, or null when nothing can be drawn.
    VertexBatch* Target(int seq, int layer, int frame, bool bAdditive, const CSpriteElement** element,
                        int* next);
    void ReportNothingDrawn(int seq, int frame);
    static void Emit(VertexBatch& batch, const CSpriteElement& e, const Corner c[4], std::uint32_t colour);
    void Debug(const std::string& text);

    std::vector<CTexture*> textures;
    std::vector<std::vector<CSpriteElement>> elements;
    std::vector<CSpriteSequence> sequences;
    std::vector<SpriteLayer> layers;
    DebugTextSink sink_;
    std::set<int> reportedMissing_; // sequence ids already reported
    std::set<int> reportedEnded_;
};
