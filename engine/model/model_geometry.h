// A mesh's own vertex copy, the vertex-buffer layouts built from it, the grid
// of a plane model and the object-space bounding box.
#pragma once

#include "d3d8/d3d8types.h"

#include <vector>

struct XMesh;

// 72 bytes a vertex, as a mesh keeps it.
struct ModelVertex {
    float x, y, z;
    float nx, ny, nz;
    float x2, y2, z2;    // second position (morph target; a copy until one is set)
    float nx2, ny2, nz2; // second normal
    float w0, w1;        // blend weights (skinned meshes)
    DWORD indices;       // four bone indices as bytes
    DWORD diffuse;       // ARGB
    float u, v;
};
static_assert(sizeof(ModelVertex) == 72);

// Vertex modes: 0 plain, 1 morph, 2 skinned, 3 skinned morph; 5 = no buffers yet.
constexpr int MODEL_VERTEX_NONE = 5;

// Bytes per vertex in the buffer of a vertex mode (0 for other values).
int ModelVertexStride(int vertexMode);
// The shader vertex kind that reads a vertex mode's buffer (0 for other values).
int ShaderVertexModeOf(int vertexMode);

// Writes `count` vertices in the buffer layout of a vertex mode. The third
// weight of the skinned layouts is 1 - w0 - w1.
void WriteModelVertices(int vertexMode, const ModelVertex* vertices, int count, BYTE* out);

// A grid of nx × ny vertices centred on the origin in the XY plane, facing -Z.
// False (nothing written) with fewer than 2 vertices on an axis or more
// vertices than 16-bit indices reach.
bool BuildPlaneGeometry(float width, float height, int nx, int ny, float uvScale,
                        std::vector<ModelVertex>* vertices, std::vector<WORD>* indices);

// Vertices of a built .x mesh as a mesh keeps them (both position/normal pairs
// filled, weights and indices from the blended form).
std::vector<ModelVertex> ModelVerticesFromXMesh(const XMesh& mesh);

struct ModelBox {
    float vMin[3], vMax[3], vCentre[3];
    float fRadius;
};
// Over both positions of every vertex; all zero for no vertices.
ModelBox ComputeModelBox(const ModelVertex* vertices, int count);
