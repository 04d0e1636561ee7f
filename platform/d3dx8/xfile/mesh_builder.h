// Mesh building from .x Mesh objects, in place of the D3DX mesh loader: vertex
// and index arrays, materials, attribute ranges, computed normals and the data
// for indexed vertex blending. Plain structures; no device is involved.
//
// A model loader uses it as it would the D3DX calls:
//   LoadXMeshFromXof            the skin-mesh loader: materials, bone names and offsets
//   OptimizeXMeshAttrSort       attribute sort + attribute table of a plain mesh
//   ComputeXMeshNormals         when the file had no normals (hasNormals false)
//   ConvertXMeshToIndexedBlended  bone combinations of a skinned mesh
// and then copies `vertices` and `indices` into its own buffers.
#pragma once

#include "d3dx8/xfile/dxfile.h"

#include <string>
#include <vector>

constexpr DWORD XMESH_NO_BONE = 0xFFFFFFFFu;
// Meshes are drawn with 16-bit indices.
constexpr DWORD XMESH_MAX_VERTICES = 65535;

struct XMeshVertex {
    float x, y, z;
    float nx, ny, nz;
    // Blend weights and the four palette slots as bytes (slot of weight i in byte i);
    // set by ConvertXMeshToIndexedBlended, zero otherwise.
    float weights[3];
    DWORD indices;
    DWORD diffuse; // ARGB; white when the file gives no vertex colours
    float u, v;
};

struct XMeshMaterial {
    float diffuse[4]; // r, g, b, a
    float power;
    float specular[3];
    float emissive[3];
    std::string textureFilename; // as written in the file; empty when none
};

struct XAttributeRange {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

struct XSkinBone {
    std::string name;            // the frame that moves it
    float offset[16];            // mesh space to bone space, row by row
    std::vector<DWORD> vertices; // file vertex indices
    std::vector<float> weights;
};

struct XBoneCombination {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
    std::vector<DWORD> BoneId; // one per palette slot, XMESH_NO_BONE when unused
};

struct XMesh {
    std::string name;
    std::vector<XMeshVertex> vertices;
    std::vector<WORD> indices;       // three per triangle
    std::vector<DWORD> attributes;   // material index per triangle
    std::vector<DWORD> sourceVertex; // per vertex: the file vertex it was made from
    std::vector<XMeshMaterial> materials;
    bool hasNormals = false;
    bool hasTexCoords = false;
    bool hasColors = false;
    // VertexDuplicationIndices, when the file has them.
    std::vector<DWORD> duplicationIndices;
    DWORD originalVertexCount = 0;
    // Skinning (XSkinMeshHeader, SkinWeights).
    WORD maxSkinWeightsPerVertex = 0;
    WORD maxSkinWeightsPerFace = 0;
    std::vector<XSkinBone> bones;

    DWORD GetNumVertices() const { return DWORD(vertices.size()); }
    DWORD GetNumFaces() const { return DWORD(indices.size() / 3); }
};

// Reads a Mesh data object with its normals, texture coordinates, vertex colours,
// materials and skin weights. Polygons become triangle fans; a file vertex used
// with different normals becomes one vertex per normal. Fails with a message on
// any inconsistency, leaving `out` empty.
HRESULT LoadXMeshFromXof(IDirectXFileData* data, XMesh* out, std::string* error);

// Orders the triangles by material (stable), numbers the vertices by first use,
// and gives one range per material that has triangles.
void OptimizeXMeshAttrSort(XMesh& mesh, std::vector<XAttributeRange>* table);

// Vertex normals from the triangles: face normals (b - a) x (c - a) weighted by the
// corner angle, shared by all vertices made from one file vertex.
void ComputeXMeshNormals(XMesh& mesh);

// Splits a skinned mesh into bone combinations of at most `palette` bones each
// (per material), with up to three weights per vertex. Vertices shared between
// combinations are duplicated.
HRESULT ConvertXMeshToIndexedBlended(const XMesh& in, DWORD palette, XMesh* out,
                                     std::vector<XBoneCombination>* combinations, std::string* error);
