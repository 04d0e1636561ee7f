// Loading a text .x sphere of 12,288 triangles: our reader and mesh builder
// beside assimp reading the same file in the same process. Prints one JSON
// object: median milliseconds of each and their ratio.
#include "bench/bench_common.h"
#include "d3dx8/xfile/dxfile.h"
#include "d3dx8/xfile/mesh_builder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A UV sphere: `rings` bands of `segments` quads, each two triangles, with
// normals and texture coordinates, written as a text .x file.
std::string SphereText(int rings, int segments) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(6);
    const int cols = segments + 1, rows = rings + 1, faces = rings * segments * 2;
    // The unit sphere's points serve as positions and as normals alike.
    auto points = [&](const char* indent) {
        s << indent << rows * cols << ";\n";
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double th = M_PI * r / rings, ph = 2 * M_PI * c / segments;
                s << indent << std::sin(th) * std::cos(ph) << ";" << std::cos(th) << ";"
                  << std::sin(th) * std::sin(ph) << ";" << (r == rows - 1 && c == cols - 1 ? ";" : ",")
                  << "\n";
            }
    };
    auto triangles = [&](const char* indent) {
        s << indent << faces << ";\n";
        int written = 0;
        for (int r = 0; r < rings; ++r)
            for (int c = 0; c < segments; ++c) {
                const int a = r * cols + c, b = a + 1, d = a + cols, e = d + 1;
                s << indent << "3;" << a << "," << d << "," << b << ";,\n";
                written += 2;
                s << indent << "3;" << b << "," << d << "," << e << ";" << (written == faces ? ";" : ",")
                  << "\n";
            }
    };
    s << "xof 0303txt 0032\n\nFrame Sphere {\n FrameTransformMatrix {\n  1.000000,0.000000,0.000000,0.000000,"
         "0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,"
         "1.000000;;\n }\n Mesh SphereMesh {\n";
    points("  ");
    triangles("  ");
    s << "  MeshNormals {\n";
    points("   ");
    triangles("   ");
    s << "  }\n  MeshTextureCoords {\n   " << rows * cols << ";\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            s << "   " << double(c) / segments << ";" << double(r) / rings << ";"
              << (r == rows - 1 && c == cols - 1 ? ";" : ",") << "\n";
    s << "  }\n }\n}\n";
    return s.str();
}

// Ours: the file read, enumerated and its mesh built.
bool LoadOurs(const std::string& path, DWORD* faces) {
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != DXFILE_OK) return false;
    file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    IDirectXFileEnumObject* en = nullptr;
    bool ok = file->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &en) == DXFILE_OK;
    *faces = 0;
    IDirectXFileData* frame = nullptr;
    while (ok && en->GetNextDataObject(&frame) == DXFILE_OK) {
        IDirectXFileObject* child = nullptr;
        while (frame->GetNextObject(&child) == DXFILE_OK) {
            IDirectXFileData* data = nullptr;
            if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data)) == DXFILE_OK) {
                const GUID* type = nullptr;
                data->GetType(&type);
                if (IsEqualGUID(*type, TID_D3DRMMesh)) {
                    XMesh mesh;
                    std::string error;
                    ok = LoadXMeshFromXof(data, &mesh, &error) == DXFILE_OK ||
                         (std::fprintf(stderr, "%s\n", error.c_str()), false);
                    *faces += mesh.GetNumFaces();
                }
                data->Release();
            }
            child->Release();
        }
        frame->Release();
    }
    if (en) en->Release();
    file->Release();
    return ok;
}

bool LoadAssimp(const std::string& path, unsigned* faces) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene) return false;
    *faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        *faces += scene->mMeshes[i]->mNumFaces;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bench::Args args(argc, argv);
    const int runs = args.quick ? 2 : 21;
    const std::string path = args.tmpDir + "/bench-sphere-" + std::to_string(getpid()) + ".x";
    {
        std::ofstream out(path, std::ios::binary);
        out << SphereText(64, 96);
    }
    std::vector<double> ours, theirs;
    DWORD ourFaces = 0;
    unsigned theirFaces = 0;
    // Alternate the two so both see the same machine load.
    for (int i = 0; i < runs + 1; ++i) {
        const double a = bench::TimeMs([&] {
            if (!LoadOurs(path, &ourFaces)) std::fprintf(stderr, "our load failed\n");
        });
        const double b = bench::TimeMs([&] {
            if (!LoadAssimp(path, &theirFaces)) std::fprintf(stderr, "assimp load failed\n");
        });
        if (i == 0) continue; // warm-up: the file cache and the first allocations
        ours.push_back(a);
        theirs.push_back(b);
    }
    std::remove(path.c_str());
    // The ratio of each pair, taken back to back, then their median: steadier
    // than the ratio of the medians on a busy machine.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    const double m = bench::Median(ours), p = bench::Median(theirs);
    std::printf("{\"bench\":\"xfile\",\"line\":\".x sphere load (%u triangles)\",\"ours_ms\":%.3f,"
                "\"peer\":\"assimp\",\"peer_ms\":%.3f,\"ratio\":%.3f,\"target\":0.5,\"faces_ours\":%u}\n",
                theirFaces, m, p, bench::Median(ratios), unsigned(ourFaces));
    return 0;
}
