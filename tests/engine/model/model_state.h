// What a model read from a file holds, for comparing models made different
// ways.
#pragma once

#include "d3d8/core/device.h"
#include "engine/model/model.h"

#include <sstream>
#include <string>

namespace modeltest {

// Walks the list from its head through pNext, counting. Returns the position of o, or −1 when o is
// not in the list, null included. A frame without a parent therefore prints −1.
inline int IndexIn(const CZelkObjectList& list, const CZelkObject* o) {
    int i = 0;
    for (CZelkObject* p = list.GetHead(); p; p = p->pNext, ++i)
        if (p == o) return i;
    return -1;
}

// Frames, meshes with their geometry and materials, animations.
inline std::string DescribeModel(CModel* m) {
    // Builds one text that two models must match exactly. Frames and meshes are named by list
    // position rather than by pointer, so separately loaded models can compare equal.
    std::ostringstream out;
    for (CZelkObject* o = m->frames.GetHead(); o; o = o->pNext) {
        auto* f = static_cast<CModelFrame*>(o);
        // Each frame line holds its name, its parent's index, whether it is animated and all 16
        // entries of its transform.
        out << "frame " << f->GetName() << " parent " << IndexIn(m->frames, f->pParent) << " animated "
            << (f->pAnimation != nullptr);
        for (int r = 1; r <= 4; ++r)
            for (int c = 1; c <= 4; ++c)
                out << ' ' << f->matTransform.Get(r, c);
        out << '\n';
    }
    for (CZelkObject* o = m->meshes.GetHead(); o; o = o->pNext) {
        auto* mesh = static_cast<CModelMesh*>(o);
        out << "mesh " << mesh->szName << " frame " << IndexIn(m->frames, mesh->pFrame) << " mode "
            << mesh->nVertexMode << " vertices " << mesh->nVertices << " indices " << mesh->nIndices << '\n';
        // Every byte of the vertex array is printed, so a difference in any vertex field changes
        // the text.
        const auto* bytes = reinterpret_cast<const unsigned char*>(mesh->vertices.data());
        for (size_t i = 0; i < mesh->vertices.size() * sizeof(ModelVertex); ++i)
            out << static_cast<int>(bytes[i]) << ',';
        for (WORD i : mesh->indices)
            out << i << ';';
        out << '\n';
        // What the device holds: the buffers' bytes and how often they were written.
        if (mesh->pVB && mesh->pIB) {
            const auto* vb = static_cast<d3d8core::VertexBuffer*>(mesh->pVB);
            const auto* ib = static_cast<d3d8core::IndexBuffer*>(mesh->pIB);
            // The version counts record how many times each buffer was written. Models with the
            // same bytes but filled a different number of times still describe differently.
            out << "buffers " << vb->version << ' ' << ib->version << ' ';
            for (BYTE b : vb->Data())
                out << static_cast<int>(b) << ',';
            for (BYTE b : ib->Data())
                out << static_cast<int>(b) << ';';
            out << '\n';
        } else {
            out << "no buffers\n";
        }
        for (CZelkObject* q = mesh->materials.GetHead(); q; q = q->pNext) {
            auto* mat = static_cast<CModelMaterial*>(q);
            // Per material: texture name, first index, triangle count, diffuse red, specular
            // power, and whether stage 0 has a texture.
            out << "material " << mat->textureName << ' ' << mat->nStartIndex << ' ' << mat->nTriangles << ' '
                << mat->material.Diffuse.r << ' ' << mat->material.Power << ' '
                << (mat->pTexture[0] != nullptr) << '\n';
        }
    }
    out << "animations " << m->animations.GetCount() << '\n';
    return out.str();
}

} // namespace modeltest
