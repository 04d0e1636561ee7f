// .x files, text, binary and compressed: every data object in the file and,
// for each mesh, the mesh builder with its sort, normals and skin split.
#include "d3dx8/xfile/dxfile.h"
#include "d3dx8/xfile/mesh_builder.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks one data object and then its children. A "Mesh" object is also loaded and put through the
// attribute sort and the normals; a mesh with bones is then split into indexed-blended form with 4
// as the count argument.
void Visit(IDirectXFileData* d, int depth) {
    const char* type = d->GetTypeName();
    if (type && std::strcmp(type, "Mesh") == 0) {
        XMesh mesh;
        std::string error;
        if (LoadXMeshFromXof(d, &mesh, &error) == DXFILE_OK) {
            std::vector<XAttributeRange> ranges;
            OptimizeXMeshAttrSort(mesh, &ranges);
            ComputeXMeshNormals(mesh);
            if (!mesh.bones.empty()) {
                XMesh blended;
                std::vector<XBoneCombination> combinations;
                ConvertXMeshToIndexedBlended(mesh, 4, &blended, &combinations, &error);
            }
        }
    }
    DWORD size = 0;
    void* bytes = nullptr;
    // A null member name asks for the object's whole data. The size and pointer are filled in but
    // not checked.
    d->GetData(nullptr, &size, &bytes);
    // The object's own data is read before this check, but recursion stops here, so deep nesting
    // in the input cannot grow the stack without bound.
    if (depth > 64) return;
    IDirectXFileObject* child = nullptr;
    // Each child is either a data object, which is visited one level deeper, or a reference, which
    // is resolved and its target released straight away. Every interface obtained here is released
    // in the same pass.
    while (d->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileData* data = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&data)) == DXFILE_OK) {
            Visit(data, depth + 1);
            data->Release();
        } else {
            IDirectXFileDataReference* ref = nullptr;
            if (child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)) ==
                DXFILE_OK) {
                IDirectXFileData* target = nullptr;
                if (ref->Resolve(&target) == DXFILE_OK) target->Release();
                ref->Release();
            }
        }
        child->Release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != DXFILE_OK) return 0;
    // Both template sets are registered before parsing, so an input can use the Mesh and skin
    // templates without declaring them itself.
    file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES);
    file->RegisterTemplates(const_cast<char*>(XSKINEXP_TEMPLATES), XSKINEXP_TEMPLATE_BYTES);
    // The input is copied into a writable buffer because the memory-load structure takes a
    // non-const pointer.
    std::vector<char> image(data, data + size);
    DXFILELOADMEMORY memory{image.data(), static_cast<DWORD>(image.size())};
    IDirectXFileEnumObject* objects = nullptr;
    if (file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &objects) == DXFILE_OK) {
        IDirectXFileData* d = nullptr;
        // Each top-level object is released once its whole subtree has been visited.
        while (objects->GetNextDataObject(&d) == DXFILE_OK) {
            Visit(d, 0);
            d->Release();
        }
        objects->Release();
    }
    file->Release();
    return 0;
}
