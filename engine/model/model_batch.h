// Many placed copies of models drawn as few device draws. Each copy added is
// placed (its world matrix), lit (the current light slots) and fogged on the
// CPU as the model program would, and falls into a group of the same state:
// the caller's state key and the material's pictures. A group is one draw.
//
// Blending makes the order of draws matter where pictures overlap, so a copy
// joins an earlier group of its state only when it shares no pixel with
// anything of the groups it moves ahead of (a conservative test: the screen
// rectangles, the convex outlines of the projected vertices, then the pixel
// centres in both outlines, each grown by a sixteenth of a pixel). Copies,
// and triangles, wholly beyond one plane of the view are left out. The
// picture is then the one the copies make drawn one by one in the order they
// were added.
#pragma once

#include "d3d8/d3d8.h"
#include "engine/core/matrix.h"

#include <cstdint>
#include <functional>
#include <vector>

class CModel;
class CModelMaterial;
class CModelMesh;
class CTexture;
class CVertexShader;

class CModelBatch {
public:
    CModelBatch();
    ~CModelBatch();
    CModelBatch(const CModelBatch&) = delete;
    CModelBatch& operator=(const CModelBatch&) = delete;

    // Whether the model has something to draw and every visible mesh of it
    // can be drawn through a batch: plain (not morphed, not skinned)
    // vertices, lit by the light slots, by the mesh's own colours, by its
    // material colour or not lit, with plain texture coordinates, with
    // linear, range or no fog.
    static bool CanBatch(CModel* model);

    // Forgets the copies of the last frame; the current camera and viewport
    // place the copies to come.
    void Begin();
    // Adds every visible mesh of the model as it is placed now (its meshes'
    // world matrices) and lit now, in the caller's state `key`. False, with
    // nothing added, when the model cannot be batched.
    bool Add(CModel* model, int key);
    // Draws the groups in order; `setState` sets the caller's states of a
    // group's key before its draw (the batch sets the vertex program, the
    // pictures and the fog switch). Answers the number of draws made. The
    // polygon count grows as the copies drawn one by one would grow it: by
    // every triangle of each mesh whose box is in view, those the batch
    // leaves out included.
    int Flush(const std::function<void(int key)>& setState);

    // Groups of the last Flush (or so far), for tests and statistics.
    int GetGroupCount() const { return nGroups_; }
    // Copies (meshes × materials) added since Begin, culled ones included.
    int GetPieceCount() const { return nPieces_; }
    int GetCulledCount() const { return nCulled_; }

    // The vertex the batch draws: placed, lit and fogged as the model
    // program would (the colour before the device clamps it).
    struct Vertex {
        float x, y, z, w; // clip space
        float r, g, b, a;
        float u, v;
        float fog;
    };

private:
    struct Group {
        int key = 0;
        CTexture* texture[2] = {};
        int fog = 0;
        int polygons = 0;                               // what drawing its copies one by one would count
        float left = 0, top = 0, right = 0, bottom = 0; // union of the pieces' rectangles
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        std::vector<int> pieces;
    };
    struct Piece {
        float left, top, right, bottom; // screen rectangle, grown by the margin
        int firstPoint, pointCount;     // projected points in points_
        int firstHull = -1, hullCount = 0;
        bool whole = false; // reaches behind the eye: anywhere on screen
    };

    void AddMesh(CModelMesh* mesh, int key);
    // Whether the device would draw the material's triangles of the mesh.
    static bool Drawable(const CModelMesh* mesh, const CModelMaterial* mat);
    // Vertex i of the mesh, placed (see clip_), lit and textured.
    Vertex Lit(const CModelMesh* mesh, int i, const float (*lightDir)[3], const float (*lightColour)[3],
               float ambient, const D3DCOLORVALUE& diffuse) const;
    bool Overlaps(int pieceA, int pieceB);
    void Hull(Piece& piece);
    int FindGroup(int piece, int key, CTexture* const texture[2], int fog);
    CVertexShader* Shader();

    CMatrix view_, viewProjection_;
    float halfWidth_ = 320.0f, halfHeight_ = 240.0f;
    std::vector<Group> groups_; // kept between frames with their storage
    int nGroups_ = 0;
    std::vector<Piece> pieces_;
    std::vector<float> points_;   // x, y pairs
    std::vector<float> hulls_;    // x, y pairs
    std::vector<float> clip_;     // scratch: clip x, y, z, w and fog per mesh vertex
    std::vector<unsigned> codes_; // scratch: the view planes each mesh vertex is beyond
    std::vector<WORD> kept_;      // scratch: the indices of a piece's triangles in view
    std::vector<int> remap_;      // scratch: mesh vertex -> vertex of the group, or -1
    int nPieces_ = 0, nCulled_ = 0;
    int nLeftOutPolygons_ = 0; // triangles counted though no group draws them
    float fFogScale_ = 0.0f, fFogOffset_ = 1.0f;
    CVertexShader* pShader_ = nullptr;
};
