// DirectX File-shaped reader of .x files: register templates, open a file (or a
// memory image) as an enumeration of its top-level data objects, and walk each
// object's children, references, type and member data.
//
// Objects are plain C++ classes with reference counts; every object handed out
// through an out-pointer carries one reference for the caller to Release.
#pragma once

#include "win32/guid.h"

#include <cstddef>
#include <memory>
#include <string>

namespace xfile {
struct Document;
struct DataNode;
} // namespace xfile

using DXFILELOADOPTIONS = DWORD;
constexpr DXFILELOADOPTIONS DXFILELOAD_FROMFILE = 0x00;
constexpr DXFILELOADOPTIONS DXFILELOAD_FROMRESOURCE = 0x01;
constexpr DXFILELOADOPTIONS DXFILELOAD_FROMMEMORY = 0x02;

struct DXFILELOADRESOURCE {
    HMODULE hModule;
    LPCSTR lpName;
    LPCSTR lpType;
};

struct DXFILELOADMEMORY {
    LPVOID lpMemory;
    DWORD dSize;
};

constexpr HRESULT DXFILE_OK = 0;
constexpr HRESULT MakeDxFileError(DWORD code) {
    return static_cast<HRESULT>(0x88760000u | code);
}
constexpr HRESULT DXFILEERR_BADOBJECT = MakeDxFileError(850);
constexpr HRESULT DXFILEERR_BADVALUE = MakeDxFileError(851);
constexpr HRESULT DXFILEERR_BADTYPE = MakeDxFileError(852);
constexpr HRESULT DXFILEERR_BADALLOC = MakeDxFileError(854);
constexpr HRESULT DXFILEERR_NOTFOUND = MakeDxFileError(855);
constexpr HRESULT DXFILEERR_FILENOTFOUND = MakeDxFileError(857);
constexpr HRESULT DXFILEERR_RESOURCENOTFOUND = MakeDxFileError(858);
constexpr HRESULT DXFILEERR_BADFILETYPE = MakeDxFileError(861);
constexpr HRESULT DXFILEERR_BADFILEVERSION = MakeDxFileError(862);
constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = MakeDxFileError(863);
constexpr HRESULT DXFILEERR_BADFILECOMPRESSIONTYPE = MakeDxFileError(864);
constexpr HRESULT DXFILEERR_BADFILE = MakeDxFileError(865);
constexpr HRESULT DXFILEERR_PARSEERROR = MakeDxFileError(866);
constexpr HRESULT DXFILEERR_NOTEMPLATE = MakeDxFileError(867);
constexpr HRESULT DXFILEERR_BADARRAYSIZE = MakeDxFileError(868);
constexpr HRESULT DXFILEERR_BADDATAREFERENCE = MakeDxFileError(869);
constexpr HRESULT DXFILEERR_NOMOREOBJECTS = MakeDxFileError(871);
// QueryInterface for an interface the object does not have.
constexpr HRESULT E_NOINTERFACE_DXFILE = static_cast<HRESULT>(0x80004002u);

extern const IID IID_IDirectXFileObject;
extern const IID IID_IDirectXFileData;
extern const IID IID_IDirectXFileDataReference;

// The standard template sets (our own text of the public template vocabulary).
extern const char D3DRM_XTEMPLATES[];
extern const DWORD D3DRM_XTEMPLATE_BYTES;
extern const char XSKINEXP_TEMPLATES[];
extern const DWORD XSKINEXP_TEMPLATE_BYTES;

// Type ids of the standard templates, as GetType reports them.
extern const GUID TID_D3DRMHeader;
extern const GUID TID_D3DRMVector;
extern const GUID TID_D3DRMCoords2d;
extern const GUID TID_D3DRMMatrix4x4;
extern const GUID TID_D3DRMColorRGBA;
extern const GUID TID_D3DRMColorRGB;
extern const GUID TID_D3DRMIndexedColor;
extern const GUID TID_D3DRMTextureFilename;
extern const GUID TID_D3DRMMaterial;
extern const GUID TID_D3DRMMeshFace;
extern const GUID TID_D3DRMMeshTextureCoords;
extern const GUID TID_D3DRMMeshMaterialList;
extern const GUID TID_D3DRMMeshNormals;
extern const GUID TID_D3DRMMeshVertexColors;
extern const GUID TID_D3DRMMesh;
extern const GUID TID_D3DRMFrameTransformMatrix;
extern const GUID TID_D3DRMFrame;
extern const GUID TID_D3DRMFloatKeys;
extern const GUID TID_D3DRMTimedFloatKeys;
extern const GUID TID_D3DRMAnimationKey;
extern const GUID TID_D3DRMAnimationOptions;
extern const GUID TID_D3DRMAnimation;
extern const GUID TID_D3DRMAnimationSet;
extern const GUID DXFILEOBJ_XSkinMeshHeader;
extern const GUID DXFILEOBJ_VertexDuplicationIndices;
extern const GUID DXFILEOBJ_SkinWeights;

class IDirectXFileData;

// Base of data objects and references.
class IDirectXFileObject {
public:
    IDirectXFileObject(const IDirectXFileObject&) = delete;
    IDirectXFileObject& operator=(const IDirectXFileObject&) = delete;

    ULONG AddRef();
    ULONG Release();
    // IID_IDirectXFileObject, and IID_IDirectXFileData or IID_IDirectXFileDataReference
    // as the object is one; adds a reference on success.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // With name null: *size = bytes needed including the terminating NUL (0 for an
    // unnamed object). Otherwise copies the name; a buffer too small receives the
    // name cut to fit and the call answers DXFILEERR_BADVALUE.
    HRESULT GetName(LPSTR name, LPDWORD size);
    // The object's own GUID (all zero when it has none).
    HRESULT GetId(GUID* id);

protected:
    IDirectXFileObject(std::shared_ptr<const xfile::Document> doc, const xfile::DataNode* node);
    virtual ~IDirectXFileObject();

    std::shared_ptr<const xfile::Document> doc_;
    const xfile::DataNode* node_;

private:
    ULONG refs_ = 1;
};

class IDirectXFileData : public IDirectXFileObject {
public:
    IDirectXFileData(std::shared_ptr<const xfile::Document> doc, const xfile::DataNode* node);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    // With member null, the whole packed data; otherwise that top-level member's
    // bytes. Pointers stay valid while any object of the same file is alive.
    HRESULT GetData(LPCSTR member, DWORD* size, void** data);
    // The template's GUID (all zero for a template declared without one).
    HRESULT GetType(const GUID** type);
    // Children in file order: data objects and references; DXFILEERR_NOMOREOBJECTS at the end.
    HRESULT GetNextObject(IDirectXFileObject** child);

    const char* GetTypeName() const;
    const xfile::DataNode* GetNode() const { return node_; }

private:
    std::size_t nextChild_ = 0;
};

class IDirectXFileDataReference : public IDirectXFileObject {
public:
    // `node` is the referenced object.
    IDirectXFileDataReference(std::shared_ptr<const xfile::Document> doc, const xfile::DataNode* node);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT Resolve(IDirectXFileData** data);
};

class IDirectXFileEnumObject {
public:
    explicit IDirectXFileEnumObject(std::shared_ptr<const xfile::Document> doc);
    IDirectXFileEnumObject(const IDirectXFileEnumObject&) = delete;
    IDirectXFileEnumObject& operator=(const IDirectXFileEnumObject&) = delete;

    ULONG AddRef();
    ULONG Release();
    // Top-level data objects in file order; DXFILEERR_NOMOREOBJECTS at the end.
    HRESULT GetNextDataObject(IDirectXFileData** data);
    HRESULT GetDataObjectByName(LPCSTR name, IDirectXFileData** data);
    HRESULT GetDataObjectById(REFGUID id, IDirectXFileData** data);

private:
    ~IDirectXFileEnumObject();
    std::shared_ptr<const xfile::Document> doc_;
    std::size_t next_ = 0;
    ULONG refs_ = 1;
};

class IDirectXFile {
public:
    IDirectXFile();
    IDirectXFile(const IDirectXFile&) = delete;
    IDirectXFile& operator=(const IDirectXFile&) = delete;

    ULONG AddRef();
    ULONG Release();
    // source: a file name (DXFILELOAD_FROMFILE; '\' separators are accepted), or a
    // DXFILELOADMEMORY* (DXFILELOAD_FROMMEMORY). Programs carry no resources here, so
    // DXFILELOAD_FROMRESOURCE answers DXFILEERR_RESOURCENOTFOUND. A broken file fails as a whole and
    // GetLastErrorText says where and why.
    HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** out);
    // Adds the templates of a template file (text, binary or compressed).
    HRESULT RegisterTemplates(LPVOID data, DWORD size);
    // Why the last failed call failed ("" after a success).
    const char* GetLastErrorText() const;

private:
    ~IDirectXFile();
    struct State;
    std::unique_ptr<State> state_;
    ULONG refs_ = 1;
};

HRESULT DirectXFileCreate(IDirectXFile** out);
