#include "d3dx8/xfile/mesh_builder.h"

#include "d3dx8/xfile/xfile_document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <utility>

namespace {

using xfile::DataNode;

// Vectors and coordinates are read straight from the packed floats.
static_assert(sizeof(std::array<float, 3>) == 12 && sizeof(std::array<float, 2>) == 8);
using xfile::MemberKind;

// Bounded reads of packed member data.
class Cursor {
public:
    explicit Cursor(const DataNode& n) : p_(n.data.data()), n_(n.data.size()) {}
    bool ok() const { return ok_; }
    std::size_t left() const { return n_ - pos_; }
    DWORD U32() { return Take<DWORD>(); }
    WORD U16() { return Take<WORD>(); }
    float F() { return Take<float>(); }
    const char* Str() { return Take<const char*>(); }
    // `count` values of type T at once, into `out`.
    template <typename T> void Copy(T* out, std::size_t count) {
        if (!ok_ || (n_ - pos_) / sizeof(T) < count) {
            ok_ = false;
            return;
        }
        if (count > 0) std::memcpy(out, p_ + pos_, count * sizeof(T));
        pos_ += count * sizeof(T);
    }

private:
    template <typename T> T Take() {
        T v{};
        if (!ok_ || n_ - pos_ < sizeof(T)) {
            ok_ = false;
            return v;
        }
        std::memcpy(&v, p_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Records why reading failed; always false, for `return Bad(...)`.
bool Bad(std::string& why, std::string message) {
    why = std::move(message);
    return false;
}

std::string Named(const DataNode& n) {
    return n.type + (n.name.empty() ? "" : " '" + n.name + "'");
}

// The member kinds a standard template starts with, so that redeclared templates
// of another shape are refused before their bytes are misread.
bool RequireKinds(const DataNode& n, std::initializer_list<MemberKind> kinds, std::string& why) {
    const auto& m = n.tmpl->members;
    std::size_t i = 0;
    for (MemberKind k : kinds) {
        if (i >= m.size() || m[i].kind != k) return Bad(why, Named(n) + " does not have the standard layout");
        ++i;
    }
    return true;
}

bool RequireComplete(const Cursor& c, const DataNode& n, std::string& why) {
    if (!c.ok()) return Bad(why, Named(n) + " has less data than its template needs");
    return true;
}

const DataNode* Resolve(const xfile::ChildEntry& c) {
    return c.node ? c.node.get() : c.target;
}

DWORD ToArgb(float r, float g, float b, float a) {
    auto byte = [](float v) {
        if (!(v > 0)) return DWORD(0);
        if (v >= 1) return DWORD(255);
        return DWORD(std::lround(v * 255.0f));
    };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

bool ReadMaterial(const DataNode& n, XMeshMaterial& m, std::string& why) {
    Cursor c(n);
    m = XMeshMaterial{};
    for (float& v : m.diffuse)
        v = c.F();
    m.power = c.F();
    for (float& v : m.specular)
        v = c.F();
    for (float& v : m.emissive)
        v = c.F();
    if (!RequireComplete(c, n, why)) return false;
    for (const auto& child : n.children) {
        const DataNode* t = Resolve(child);
        if (t->type != "TextureFilename") continue;
        if (!RequireKinds(*t, {MemberKind::String}, why)) return false;
        Cursor tc(*t);
        const char* name = tc.Str();
        if (!RequireComplete(tc, *t, why)) return false;
        m.textureFilename = name ? name : "";
        break;
    }
    return true;
}

// The faces of a mesh: the corner indices of all faces in one array, and
// where each face starts (a mesh has thousands of small faces).
class FaceList {
public:
    void Clear() {
        corners_.clear();
        start_.assign(1, 0);
    }
    void Reserve(std::size_t faces, std::size_t corners) {
        start_.reserve(faces + 1);
        corners_.reserve(corners);
    }
    // Room for a face of k corners, to be filled.
    DWORD* Add(DWORD k) {
        corners_.resize(corners_.size() + k);
        start_.push_back(corners_.size());
        return corners_.data() + corners_.size() - k;
    }
    std::size_t size() const { return start_.size() - 1; }
    std::span<const DWORD> operator[](std::size_t f) const {
        return {corners_.data() + start_[f], start_[f + 1] - start_[f]};
    }

private:
    std::vector<DWORD> corners_;
    std::vector<std::size_t> start_{0};
};

// Faces of a MeshFace array: each a list of indices below `limit`.
bool ReadFaces(Cursor& c, DWORD count, DWORD limit, const DataNode& n, const char* what, FaceList& faces,
               std::string& why) {
    faces.Clear();
    faces.Reserve(std::min<std::size_t>(count, c.left() / 4), c.left() / 4);
    for (DWORD f = 0; f < count; ++f) {
        const DWORD k = c.U32();
        if (!c.ok() || k > c.left() / 4)
            return Bad(why, Named(n) + ": " + what + " " + std::to_string(f) + " is cut short");
        if (k < 3)
            return Bad(why, Named(n) + ": " + what + " " + std::to_string(f) + " has fewer than 3 corners");
        DWORD* idx = faces.Add(k);
        c.Copy(idx, k);
        for (DWORD* i = idx; i != idx + k; ++i) {
            if (*i >= limit)
                return Bad(why, Named(n) + ": " + what + " " + std::to_string(f) + " uses index " +
                                    std::to_string(*i) + " of " + std::to_string(limit));
        }
    }
    return RequireComplete(c, n, why);
}

bool Load(const DataNode& mesh, XMesh& out, std::string& why) {
    if (mesh.type != "Mesh") return Bad(why, Named(mesh) + " is not a Mesh");
    if (!RequireKinds(
            mesh, {MemberKind::Dword, MemberKind::Template, MemberKind::Dword, MemberKind::Template}, why))
        return false;
    out.name = mesh.name;
    Cursor c(mesh);
    const DWORD nVertices = c.U32();
    if (!c.ok() || nVertices > c.left() / 12) return Bad(why, Named(mesh) + ": vertex count past the data");
    std::vector<std::array<float, 3>> positions(nVertices);
    c.Copy(positions.data(), positions.size());
    const DWORD nFaces = c.U32();
    if (!RequireComplete(c, mesh, why)) return false;
    FaceList faces;
    if (!ReadFaces(c, nFaces, nVertices, mesh, "face", faces, why)) return false;

    const DataNode *normalsNode = nullptr, *uvNode = nullptr, *colorNode = nullptr, *materialNode = nullptr;
    const DataNode *dupNode = nullptr, *headerNode = nullptr;
    std::vector<const DataNode*> skinNodes;
    for (const auto& child : mesh.children) {
        const DataNode* n = Resolve(child);
        auto first = [&](const DataNode*& slot) {
            if (!slot) slot = n;
        };
        if (n->type == "MeshNormals")
            first(normalsNode);
        else if (n->type == "MeshTextureCoords")
            first(uvNode);
        else if (n->type == "MeshVertexColors")
            first(colorNode);
        else if (n->type == "MeshMaterialList")
            first(materialNode);
        else if (n->type == "VertexDuplicationIndices")
            first(dupNode);
        else if (n->type == "XSkinMeshHeader")
            first(headerNode);
        else if (n->type == "SkinWeights")
            skinNodes.push_back(n);
    }

    // Normals: their own array and their own face lists, corner for corner.
    std::vector<std::array<float, 3>> normals;
    FaceList normalFaces;
    if (normalsNode) {
        const DataNode& n = *normalsNode;
        if (!RequireKinds(
                n, {MemberKind::Dword, MemberKind::Template, MemberKind::Dword, MemberKind::Template}, why))
            return false;
        Cursor nc(n);
        const DWORD count = nc.U32();
        if (!nc.ok() || count > nc.left() / 12) return Bad(why, Named(n) + ": normal count past the data");
        normals.resize(count);
        nc.Copy(normals.data(), normals.size());
        const DWORD nFaceNormals = nc.U32();
        if (!RequireComplete(nc, n, why)) return false;
        if (nFaceNormals != nFaces)
            return Bad(why, Named(n) + ": " + std::to_string(nFaceNormals) + " normal faces for " +
                                std::to_string(nFaces) + " faces");
        if (!ReadFaces(nc, nFaceNormals, count, n, "normal face", normalFaces, why)) return false;
        for (DWORD f = 0; f < nFaces; ++f)
            if (normalFaces[f].size() != faces[f].size())
                return Bad(why,
                           Named(n) + ": normal face " + std::to_string(f) + " has a different corner count");
    }

    std::vector<std::array<float, 2>> uvs;
    if (uvNode) {
        const DataNode& n = *uvNode;
        if (!RequireKinds(n, {MemberKind::Dword, MemberKind::Template}, why)) return false;
        Cursor tc(n);
        const DWORD count = tc.U32();
        if (!tc.ok() || count > tc.left() / 8) return Bad(why, Named(n) + ": coordinate count past the data");
        if (count != nVertices)
            return Bad(why, Named(n) + ": " + std::to_string(count) + " coordinates for " +
                                std::to_string(nVertices) + " vertices");
        uvs.resize(count);
        tc.Copy(uvs.data(), uvs.size());
        if (!RequireComplete(tc, n, why)) return false;
    }

    std::vector<DWORD> colors(nVertices, 0xFFFFFFFFu);
    if (colorNode) {
        const DataNode& n = *colorNode;
        if (!RequireKinds(n, {MemberKind::Dword, MemberKind::Template}, why)) return false;
        Cursor cc(n);
        const DWORD count = cc.U32();
        if (!cc.ok() || count > cc.left() / 20) return Bad(why, Named(n) + ": colour count past the data");
        for (DWORD i = 0; i < count; ++i) {
            const DWORD index = cc.U32();
            const float r = cc.F(), g = cc.F(), b = cc.F(), a = cc.F();
            if (index >= nVertices)
                return Bad(why, Named(n) + ": colour for vertex " + std::to_string(index) + " of " +
                                    std::to_string(nVertices));
            colors[index] = ToArgb(r, g, b, a);
        }
        if (!RequireComplete(cc, n, why)) return false;
    }

    // Materials: per face indices (the last one repeats when the list is short).
    std::vector<DWORD> faceMaterial(nFaces, 0);
    if (materialNode) {
        const DataNode& n = *materialNode;
        if (!RequireKinds(n, {MemberKind::Dword, MemberKind::Dword, MemberKind::Dword}, why)) return false;
        Cursor mc(n);
        const DWORD nMaterials = mc.U32();
        const DWORD nIndexes = mc.U32();
        if (!mc.ok() || nIndexes > mc.left() / 4)
            return Bad(why, Named(n) + ": face index count past the data");
        if (nIndexes > nFaces)
            return Bad(why, Named(n) + ": " + std::to_string(nIndexes) + " face materials for " +
                                std::to_string(nFaces) + " faces");
        for (DWORD f = 0; f < nIndexes; ++f)
            faceMaterial[f] = mc.U32();
        if (!RequireComplete(mc, n, why)) return false;
        for (DWORD f = nIndexes; f < nFaces && nIndexes > 0; ++f)
            faceMaterial[f] = faceMaterial[nIndexes - 1];
        // An empty list (no materials, no indices) is the same as none.
        for (DWORD f = 0; f < nFaces && (nMaterials > 0 || nIndexes > 0); ++f)
            if (faceMaterial[f] >= nMaterials)
                return Bad(why, Named(n) + ": face " + std::to_string(f) + " uses material " +
                                    std::to_string(faceMaterial[f]) + " of " + std::to_string(nMaterials));
        for (const auto& child : n.children) {
            const DataNode* m = Resolve(child);
            if (m->type != "Material" || out.materials.size() >= nMaterials) continue;
            if (!RequireKinds(
                    *m, {MemberKind::Template, MemberKind::Float, MemberKind::Template, MemberKind::Template},
                    why))
                return false;
            XMeshMaterial material;
            if (!ReadMaterial(*m, material, why)) return false;
            out.materials.push_back(std::move(material));
        }
        if (out.materials.size() < nMaterials)
            return Bad(why, Named(n) + ": " + std::to_string(nMaterials) + " materials declared, " +
                                std::to_string(out.materials.size()) + " given");
    }

    // Vertices: file vertex i keeps index i with the normal of its first use; every
    // further (vertex, normal) pair becomes a new vertex at the end.
    const DWORD kNone = 0xFFFFFFFFu;
    std::vector<DWORD> firstNormal(nVertices, kNone);
    std::map<std::pair<DWORD, DWORD>, DWORD> split;
    std::vector<std::pair<DWORD, DWORD>> extra; // (file vertex, normal) of appended vertices
    auto vertexFor = [&](DWORD pos, DWORD normal) -> DWORD {
        if (!normalsNode) return pos;
        if (firstNormal[pos] == kNone) firstNormal[pos] = normal;
        if (firstNormal[pos] == normal) return pos;
        auto [it, added] = split.emplace(std::make_pair(pos, normal), nVertices + DWORD(extra.size()));
        if (added) extra.emplace_back(pos, normal);
        return it->second;
    };
    std::vector<DWORD> tri;
    tri.reserve(std::size_t(nFaces) * 3);
    out.attributes.reserve(nFaces);
    for (DWORD f = 0; f < nFaces; ++f) {
        const std::span<const DWORD> face = faces[f];
        for (std::size_t i = 1; i + 1 < face.size(); ++i) {
            for (std::size_t k : {std::size_t(0), i, i + 1}) {
                tri.push_back(vertexFor(face[k], normalsNode ? normalFaces[f][k] : kNone));
            }
            out.attributes.push_back(faceMaterial[f]);
        }
    }
    const std::size_t total = std::size_t(nVertices) + extra.size();
    if (total > XMESH_MAX_VERTICES)
        return Bad(why,
                   Named(mesh) + ": " + std::to_string(total) + " vertices, more than 16-bit indices reach");

    auto makeVertex = [&](DWORD pos, DWORD normal) {
        XMeshVertex v{};
        v.x = positions[pos][0];
        v.y = positions[pos][1];
        v.z = positions[pos][2];
        if (normal != kNone) {
            v.nx = normals[normal][0];
            v.ny = normals[normal][1];
            v.nz = normals[normal][2];
        }
        v.diffuse = colors[pos];
        if (!uvs.empty()) {
            v.u = uvs[pos][0];
            v.v = uvs[pos][1];
        }
        return v;
    };
    out.vertices.reserve(total);
    out.sourceVertex.reserve(total);
    for (DWORD i = 0; i < nVertices; ++i) {
        out.vertices.push_back(makeVertex(i, firstNormal[i]));
        out.sourceVertex.push_back(i);
    }
    for (const auto& [pos, normal] : extra) {
        out.vertices.push_back(makeVertex(pos, normal));
        out.sourceVertex.push_back(pos);
    }
    out.indices.assign(tri.begin(), tri.end());
    out.hasNormals = normalsNode != nullptr;
    out.hasTexCoords = uvNode != nullptr;
    out.hasColors = colorNode != nullptr;

    if (dupNode) {
        const DataNode& n = *dupNode;
        if (!RequireKinds(n, {MemberKind::Dword, MemberKind::Dword, MemberKind::Dword}, why)) return false;
        Cursor dc(n);
        const DWORD count = dc.U32();
        out.originalVertexCount = dc.U32();
        if (!dc.ok() || count > dc.left() / 4) return Bad(why, Named(n) + ": index count past the data");
        if (count != nVertices)
            return Bad(why, Named(n) + ": " + std::to_string(count) + " indices for " +
                                std::to_string(nVertices) + " vertices");
        out.duplicationIndices.resize(count);
        for (DWORD& i : out.duplicationIndices) {
            i = dc.U32();
            if (i >= out.originalVertexCount)
                return Bad(why, Named(n) + ": index past the original vertex count");
        }
        if (!RequireComplete(dc, n, why)) return false;
    }

    if (headerNode) {
        const DataNode& n = *headerNode;
        if (!RequireKinds(n, {MemberKind::Word, MemberKind::Word, MemberKind::Word}, why)) return false;
        Cursor hc(n);
        out.maxSkinWeightsPerVertex = hc.U16();
        out.maxSkinWeightsPerFace = hc.U16();
        hc.U16();
        if (!RequireComplete(hc, n, why)) return false;
    }
    for (const DataNode* s : skinNodes) {
        const DataNode& n = *s;
        if (!RequireKinds(n,
                          {MemberKind::String, MemberKind::Dword, MemberKind::Dword, MemberKind::Float,
                           MemberKind::Template},
                          why))
            return false;
        Cursor sc(n);
        XSkinBone bone{};
        const char* name = sc.Str();
        bone.name = name ? name : "";
        const DWORD count = sc.U32();
        if (!sc.ok() || count > sc.left() / 8) return Bad(why, Named(n) + ": weight count past the data");
        bone.vertices.resize(count);
        bone.weights.resize(count);
        for (DWORD& v : bone.vertices) {
            v = sc.U32();
            if (v >= nVertices)
                return Bad(why, Named(n) + ": weight for vertex " + std::to_string(v) + " of " +
                                    std::to_string(nVertices));
        }
        for (float& w : bone.weights)
            w = sc.F();
        for (float& m : bone.offset)
            m = sc.F();
        if (!RequireComplete(sc, n, why)) return false;
        out.bones.push_back(std::move(bone));
    }
    return true;
}

HRESULT Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return DXFILEERR_BADVALUE;
}

} // namespace

HRESULT LoadXMeshFromXof(IDirectXFileData* data, XMesh* out, std::string* error) {
    if (!data || !out) {
        return Fail(error, "no mesh object");
    }
    XMesh mesh;
    std::string why;
    if (!Load(*data->GetNode(), mesh, why)) {
        *out = XMesh{};
        return Fail(error, why);
    }
    *out = std::move(mesh);
    if (error) error->clear();
    return DXFILE_OK;
}

void OptimizeXMeshAttrSort(XMesh& mesh, std::vector<XAttributeRange>* table) {
    const DWORD nFaces = mesh.GetNumFaces();
    std::vector<DWORD> order(nFaces);
    for (DWORD f = 0; f < nFaces; ++f)
        order[f] = f;
    std::stable_sort(order.begin(), order.end(),
                     [&](DWORD a, DWORD b) { return mesh.attributes[a] < mesh.attributes[b]; });

    const DWORD kUnset = 0xFFFFFFFFu;
    std::vector<DWORD> newIndex(mesh.vertices.size(), kUnset);
    std::vector<DWORD> oldOf;
    oldOf.reserve(mesh.vertices.size());
    std::vector<WORD> indices;
    std::vector<DWORD> attributes;
    indices.reserve(mesh.indices.size());
    attributes.reserve(nFaces);
    for (DWORD f : order) {
        for (int k = 0; k < 3; ++k) {
            const DWORD v = mesh.indices[3 * std::size_t(f) + std::size_t(k)];
            if (newIndex[v] == kUnset) {
                newIndex[v] = DWORD(oldOf.size());
                oldOf.push_back(v);
            }
            indices.push_back(WORD(newIndex[v]));
        }
        attributes.push_back(mesh.attributes[f]);
    }
    for (DWORD v = 0; v < mesh.vertices.size(); ++v)
        if (newIndex[v] == kUnset) {
            newIndex[v] = DWORD(oldOf.size());
            oldOf.push_back(v);
        }
    std::vector<XMeshVertex> vertices;
    std::vector<DWORD> source;
    vertices.reserve(oldOf.size());
    source.reserve(oldOf.size());
    for (DWORD v : oldOf) {
        vertices.push_back(mesh.vertices[v]);
        source.push_back(mesh.sourceVertex[v]);
    }
    mesh.vertices = std::move(vertices);
    mesh.sourceVertex = std::move(source);
    mesh.indices = std::move(indices);
    mesh.attributes = std::move(attributes);

    if (!table) return;
    table->clear();
    for (DWORD f = 0; f < nFaces;) {
        XAttributeRange r{mesh.attributes[f], f, 0, 0xFFFFFFFFu, 0};
        DWORD maxIndex = 0;
        for (; f < nFaces && mesh.attributes[f] == r.AttribId; ++f, ++r.FaceCount)
            for (int k = 0; k < 3; ++k) {
                const DWORD v = mesh.indices[3 * std::size_t(f) + std::size_t(k)];
                r.VertexStart = std::min(r.VertexStart, v);
                maxIndex = std::max(maxIndex, v);
            }
        r.VertexCount = maxIndex - r.VertexStart + 1;
        table->push_back(r);
    }
}

void ComputeXMeshNormals(XMesh& mesh) {
    using V = std::array<double, 3>;
    DWORD sources = 0;
    for (DWORD s : mesh.sourceVertex)
        sources = std::max(sources, s + 1);
    std::vector<V> sum(sources, V{0, 0, 0});
    auto sub = [](const XMeshVertex& a, const XMeshVertex& b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto len = [](const V& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    for (DWORD f = 0; f < mesh.GetNumFaces(); ++f) {
        const DWORD idx[3] = {mesh.indices[3 * f], mesh.indices[3 * f + 1], mesh.indices[3 * f + 2]};
        const XMeshVertex& a = mesh.vertices[idx[0]];
        const XMeshVertex& b = mesh.vertices[idx[1]];
        const XMeshVertex& c = mesh.vertices[idx[2]];
        const V e1 = sub(b, a), e2 = sub(c, a);
        V n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const double l = len(n);
        if (l <= 0) continue;
        for (double& x : n)
            x /= l;
        for (int k = 0; k < 3; ++k) {
            const XMeshVertex& p = mesh.vertices[idx[k]];
            const V u = sub(mesh.vertices[idx[(k + 1) % 3]], p), w = sub(mesh.vertices[idx[(k + 2) % 3]], p);
            const double lu = len(u), lw = len(w);
            if (lu <= 0 || lw <= 0) continue;
            const double cosine =
                std::clamp((u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw), -1.0, 1.0);
            const double angle = std::acos(cosine);
            V& s = sum[mesh.sourceVertex[idx[k]]];
            for (int i = 0; i < 3; ++i)
                s[std::size_t(i)] += n[std::size_t(i)] * angle;
        }
    }
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        const V& s = sum[mesh.sourceVertex[v]];
        const double l = len(s);
        XMeshVertex& out = mesh.vertices[v];
        out.nx = l > 0 ? float(s[0] / l) : 0.0f;
        out.ny = l > 0 ? float(s[1] / l) : 0.0f;
        out.nz = l > 0 ? float(s[2] / l) : 0.0f;
    }
    mesh.hasNormals = true;
}

HRESULT ConvertXMeshToIndexedBlended(const XMesh& in, DWORD palette, XMesh* out,
                                     std::vector<XBoneCombination>* combinations, std::string* error) {
    if (!out || !combinations) return Fail(error, "no output");
    if (in.bones.empty()) return Fail(error, "the mesh has no bones");
    if (palette == 0) return Fail(error, "empty bone palette");
    // Palette slots are stored as bytes.
    const DWORD usable = std::min<DWORD>(palette, 256);

    // The three strongest influences of every file vertex, summing to 1.
    struct Influence {
        DWORD bone;
        float weight;
    };
    DWORD sources = 0;
    for (DWORD s : in.sourceVertex)
        sources = std::max(sources, s + 1);
    std::vector<std::vector<Influence>> influences(sources);
    for (DWORD b = 0; b < in.bones.size(); ++b) {
        const XSkinBone& bone = in.bones[b];
        for (std::size_t i = 0; i < bone.vertices.size(); ++i)
            if (bone.vertices[i] < sources && bone.weights[i] > 0)
                influences[bone.vertices[i]].push_back({b, bone.weights[i]});
    }
    for (auto& list : influences) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
        if (list.size() > 3) list.resize(3);
        float total = 0;
        for (const auto& i : list)
            total += i.weight;
        if (list.empty())
            list.push_back({0, 1.0f}); // a vertex no bone moves follows the first bone
        else
            for (auto& i : list)
                i.weight /= total;
    }

    XMesh sorted = in;
    OptimizeXMeshAttrSort(sorted, nullptr);
    XMesh result = sorted;
    result.vertices.clear();
    result.sourceVertex.clear();
    result.indices.clear();
    combinations->clear();

    const DWORD nFaces = sorted.GetNumFaces();
    std::vector<DWORD> slotOf(in.bones.size(), XMESH_NO_BONE);
    std::map<DWORD, DWORD> vertexMap; // sorted vertex -> result vertex, per combination
    XBoneCombination* current = nullptr;
    auto closeCurrent = [&]() {
        if (!current) return;
        current->VertexCount = DWORD(result.vertices.size()) - current->VertexStart;
        for (DWORD b : current->BoneId)
            if (b != XMESH_NO_BONE) slotOf[b] = XMESH_NO_BONE;
        current = nullptr;
        vertexMap.clear();
    };
    for (DWORD f = 0; f < nFaces; ++f) {
        std::vector<DWORD> needed;
        for (int k = 0; k < 3; ++k)
            for (const auto& i : influences[sorted.sourceVertex[sorted.indices[3 * f + DWORD(k)]]])
                if (std::find(needed.begin(), needed.end(), i.bone) == needed.end()) needed.push_back(i.bone);
        if (needed.size() > usable) {
            *out = XMesh{};
            combinations->clear();
            return Fail(error, "a triangle uses " + std::to_string(needed.size()) +
                                   " bones, more than the palette of " + std::to_string(palette));
        }
        if (current) {
            DWORD used = 0, missing = 0;
            for (DWORD b : current->BoneId)
                used += b != XMESH_NO_BONE;
            for (DWORD b : needed)
                missing += slotOf[b] == XMESH_NO_BONE;
            if (current->AttribId != sorted.attributes[f] || used + missing > usable) closeCurrent();
        }
        if (!current) {
            combinations->push_back(XBoneCombination{sorted.attributes[f], f, 0,
                                                     DWORD(result.vertices.size()), 0,
                                                     std::vector<DWORD>(palette, XMESH_NO_BONE)});
            current = &combinations->back();
        }
        for (DWORD b : needed)
            if (slotOf[b] == XMESH_NO_BONE) {
                const auto free = std::find(current->BoneId.begin(), current->BoneId.end(), XMESH_NO_BONE);
                *free = b;
                slotOf[b] = DWORD(free - current->BoneId.begin());
            }
        for (int k = 0; k < 3; ++k) {
            const DWORD v = sorted.indices[3 * f + DWORD(k)];
            auto [it, added] = vertexMap.emplace(v, DWORD(result.vertices.size()));
            if (added) {
                if (result.vertices.size() >= XMESH_MAX_VERTICES) {
                    *out = XMesh{};
                    combinations->clear();
                    return Fail(error, "blending needs more vertices than 16-bit indices reach");
                }
                XMeshVertex nv = sorted.vertices[v];
                const auto& list = influences[sorted.sourceVertex[v]];
                nv.indices = 0;
                for (int i = 0; i < 3; ++i) {
                    const bool has = std::size_t(i) < list.size();
                    nv.weights[i] = has ? list[std::size_t(i)].weight : 0.0f;
                    const DWORD slot = slotOf[has ? list[std::size_t(i)].bone : list[0].bone];
                    nv.indices |= (slot & 0xFF) << (8 * i);
                }
                nv.indices |= (slotOf[list[0].bone] & 0xFF) << 24;
                result.vertices.push_back(nv);
                result.sourceVertex.push_back(sorted.sourceVertex[v]);
            }
            result.indices.push_back(WORD(it->second));
        }
        ++current->FaceCount;
    }
    closeCurrent();
    *out = std::move(result);
    if (error) error->clear();
    return DXFILE_OK;
}
