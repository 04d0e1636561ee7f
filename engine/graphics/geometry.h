// Graphics routines without an object of their own: the video-memory counter,
// box and plane geometry for view culling, picking helpers, the clipping of a
// pre-transformed polygon, and pixel copies between locked images.
#pragma once

#include "d3d8/d3d8.h"
#include "d3dx8/d3dx8math.h"
#include "engine/core/matrix.h"

// The vertex every 2D triangle of the engine passes as: position, rhw, colour
// and four texture-coordinate pairs (52 bytes).
struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float uv[4][2];
};
static_assert(sizeof(SpriteVertex) == 52);

// A locked image: bits, pitch in bytes, size in pixels.
struct LockedImage {
    void* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

using ProgressProc = void (*)(int);

void AddVramUse(int bytes);
int GetVramUse();
int GetVramPeak();
void ResetVramUse();

// Corners numbered by bits (0: max x, 1: max y, 2: max z), transformed by
// `world`; planes face inwards.
void BuildBoxPlanes(const CVector3* min, const CVector3* max, CVector3 corners[8], D3DXPLANE planes[6],
                    const CMatrix* world);
// 0: a corner of A inside B; 1: A wholly outside one plane of B; 2: the boxes
// cross or B lies inside A; 3: apart.
int TestBoxes(const CVector3 cornersA[8], const D3DXPLANE planesA[6], const CVector3 cornersB[8],
              const D3DXPLANE planesB[6]);
int SegmentHitsFace(const CVector3 segment[2], const CVector3 face[4], const D3DXPLANE& plane);
void SetUnprojectViewProjection(const CMatrix* viewProjection);
void UnprojectPoint(CVector3* out, const CVector3* screen);
int RayHitsBox(const CMatrix* m, const CVector3* min, const CVector3* max, const CVector3* p,
               const CVector3* q);
// Clips a convex polygon (at most 4 vertices) and writes the result as a
// triangle list (at most 6 triangles); returns the triangle count.
int ClipPolygonToRect(const SpriteVertex* in, SpriteVertex* trianglesOut, const RECT* clip, int count);

int CopyImageRect(const LockedImage* dst, POINT dstPos, const LockedImage* src, RECT srcRect,
                  D3DFORMAT format, ProgressProc progress);
int StretchImage(const LockedImage* dst, const LockedImage* src, D3DFORMAT format, ProgressProc progress);

// The box order of faces and edges the tests walk.
extern const int kBoxFaces[6][4];
extern const int kBoxEdges[12][2];
