#include "engine/model/model_geometry.h"

#include "d3dx8/xfile/mesh_builder.h"
#include "engine/model/vertex_shader.h"

#include <algorithm>
#include <cstring>

int ModelVertexStride(int vertexMode) {
    switch (vertexMode) {
    case 0:
        return 36;
    case 1:
        return 60;
    case 2:
        return 52;
    case 3:
        return 76;
    default:
        return 0;
    }
}

int ShaderVertexModeOf(int vertexMode) {
    switch (vertexMode) {
    case 0:
        return VTXMODE_STATIC;
    case 1:
        return VTXMODE_MORPH;
    case 2:
        return VTXMODE_SKIN;
    case 3:
        return VTXMODE_MORPH_SKIN;
    default:
        return 0;
    }
}

void WriteModelVertices(int vertexMode, const ModelVertex* vertices, int count, BYTE* out) {
    int stride = ModelVertexStride(vertexMode);
    if (stride == 0 || !vertices || !out) return;
    bool morph = vertexMode == 1 || vertexMode == 3;
    bool skin = vertexMode == 2 || vertexMode == 3;
    for (int i = 0; i < count; ++i) {
        const ModelVertex& v = vertices[i];
        BYTE* p = out + static_cast<size_t>(i) * stride;
        auto put = [&p](const void* src, size_t n) {
            std::memcpy(p, src, n);
            p += n;
        };
        put(&v.x, 12);
        put(&v.nx, 12);
        if (morph) {
            put(&v.x2, 12);
            put(&v.nx2, 12);
        }
        if (skin) {
            float w[3] = {v.w0, v.w1, 1.0f - v.w0 - v.w1};
            put(w, 12);
            put(&v.indices, 4);
        }
        put(&v.diffuse, 4);
        put(&v.u, 8);
    }
}

bool BuildPlaneGeometry(float width, float height, int nx, int ny, float uvScale,
                        std::vector<ModelVertex>* vertices, std::vector<WORD>* indices) {
    if (nx < 2 || ny < 2 || static_cast<long long>(nx) * ny > 65536) return false;
    vertices->clear();
    indices->clear();
    vertices->reserve(static_cast<size_t>(nx) * ny);
    for (int i = 0; i < ny; ++i) {
        for (int j = 0; j < nx; ++j) {
            float fx = static_cast<float>(j) / static_cast<float>(nx - 1);
            float fy = static_cast<float>(i) / static_cast<float>(ny - 1);
            ModelVertex v{};
            v.x = v.x2 = width * fx - width / 2;
            v.y = v.y2 = height * fy - height / 2;
            v.z = v.z2 = 0.0f;
            v.nz = v.nz2 = -1.0f;
            v.diffuse = 0xFFFFFFFF;
            v.u = uvScale * (fx - 0.5f) + 0.5f;
            v.v = uvScale * ((1.0f - fy) - 0.5f) + 0.5f;
            vertices->push_back(v);
        }
    }
    indices->reserve(static_cast<size_t>(6) * (nx - 1) * (ny - 1));
    for (int i = 0; i < ny - 1; ++i) {
        for (int j = 0; j < nx - 1; ++j) {
            int b = i * nx + j, t = b + nx;
            for (int k : {t, b + 1, b, t + 1, b + 1, t})
                indices->push_back(static_cast<WORD>(k));
        }
    }
    return true;
}

std::vector<ModelVertex> ModelVerticesFromXMesh(const XMesh& mesh) {
    std::vector<ModelVertex> out(mesh.vertices.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const XMeshVertex& s = mesh.vertices[i];
        ModelVertex& v = out[i];
        v.x = v.x2 = s.x;
        v.y = v.y2 = s.y;
        v.z = v.z2 = s.z;
        v.nx = v.nx2 = s.nx;
        v.ny = v.ny2 = s.ny;
        v.nz = v.nz2 = s.nz;
        v.w0 = s.weights[0];
        v.w1 = s.weights[1];
        v.indices = s.indices;
        v.diffuse = s.diffuse;
        v.u = s.u;
        v.v = s.v;
    }
    return out;
}

ModelBox ComputeModelBox(const ModelVertex* vertices, int count) {
    ModelBox b{};
    if (!vertices || count <= 0) return b;
    for (int k = 0; k < 3; ++k) {
        b.vMin[k] = (&vertices[0].x)[k];
        b.vMax[k] = (&vertices[0].x)[k];
    }
    for (int i = 0; i < count; ++i) {
        const ModelVertex& v = vertices[i];
        for (int k = 0; k < 3; ++k) {
            float a = (&v.x)[k], c = (&v.x2)[k];
            b.vMin[k] = std::min({b.vMin[k], a, c});
            b.vMax[k] = std::max({b.vMax[k], a, c});
        }
    }
    float d[3];
    for (int k = 0; k < 3; ++k) {
        b.vCentre[k] = (b.vMin[k] + b.vMax[k]) / 2;
        d[k] = b.vMax[k] - b.vMin[k];
    }
    b.fRadius = (d[0] + d[1] + d[2]) / 6;
    return b;
}
