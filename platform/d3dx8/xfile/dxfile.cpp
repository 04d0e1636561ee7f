#include "d3dx8/xfile/dxfile.h"

#include "d3dx8/xfile/xfile_document.h"
#include "win32/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Interface ids only tell the object kinds apart here.
const IID IID_IDirectXFileObject = {
    0x3D82AB60, 0x62DA, 0x11CF, {0x4B, 0x58, 0x46, 0x4F, 0x42, 0x4A, 0x00, 0x01}};
const IID IID_IDirectXFileData = {
    0x3D82AB60, 0x62DA, 0x11CF, {0x4B, 0x58, 0x46, 0x4F, 0x42, 0x4A, 0x00, 0x02}};
const IID IID_IDirectXFileDataReference = {
    0x3D82AB60, 0x62DA, 0x11CF, {0x4B, 0x58, 0x46, 0x4F, 0x42, 0x4A, 0x00, 0x03}};

namespace {

const GUID kNoGuid{};

HRESULT ToHresult(xfile::ParseError e) {
    switch (e) {
    case xfile::ParseError::None:
        return DXFILE_OK;
    case xfile::ParseError::FileNotFound:
        return DXFILEERR_FILENOTFOUND;
    case xfile::ParseError::BadFileType:
        return DXFILEERR_BADFILETYPE;
    case xfile::ParseError::BadFileVersion:
        return DXFILEERR_BADFILEVERSION;
    case xfile::ParseError::BadFileFloatSize:
        return DXFILEERR_BADFILEFLOATSIZE;
    case xfile::ParseError::BadCompression:
        return DXFILEERR_BADFILECOMPRESSIONTYPE;
    case xfile::ParseError::BadFile:
        return DXFILEERR_BADFILE;
    case xfile::ParseError::ParseError:
        return DXFILEERR_PARSEERROR;
    case xfile::ParseError::NoTemplate:
        return DXFILEERR_NOTEMPLATE;
    case xfile::ParseError::BadArraySize:
        return DXFILEERR_BADARRAYSIZE;
    case xfile::ParseError::BadDataReference:
        return DXFILEERR_BADDATAREFERENCE;
    case xfile::ParseError::TooLarge:
        return DXFILEERR_BADALLOC;
    }
    return DXFILEERR_BADFILE;
}

bool ReadWholeFile(const char* name, xfile::Bytes& out, std::string& error) {
    // Backslashes and the letter case of each name are resolved as for every game file.
    const std::string path = Win32PathToNative(name);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open '" + path + "'";
        return false;
    }
    // Read straight into storage of the file's size (plus one byte, to see the
    // end without a second pass); a file that grows meanwhile is read on.
    out.clear();
    std::size_t expected = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end > 0) expected = std::min<std::size_t>(std::size_t(end), xfile::kMaxFileBytes);
        std::rewind(f);
    }
    out.resize(expected + 1);
    std::size_t have = 0, n;
    while ((n = std::fread(out.data() + have, 1, out.size() - have, f)) > 0) {
        have += n;
        if (have > xfile::kMaxFileBytes) {
            std::fclose(f);
            out.clear();
            error = "'" + path + "' is too large";
            return false;
        }
        if (have == out.size()) out.resize(std::min(out.size() * 2, xfile::kMaxFileBytes + 1));
    }
    out.resize(have);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) error = "cannot read '" + path + "'";
    return !failed;
}

} // namespace

// ---- objects ----

IDirectXFileObject::IDirectXFileObject(std::shared_ptr<const xfile::Document> doc,
                                       const xfile::DataNode* node)
    : doc_(std::move(doc)), node_(node) {}

IDirectXFileObject::~IDirectXFileObject() = default;

ULONG IDirectXFileObject::AddRef() {
    return ++refs_;
}

ULONG IDirectXFileObject::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT IDirectXFileObject::GetName(LPSTR name, LPDWORD size) {
    if (!size) return DXFILEERR_BADVALUE;
    const std::string& n = node_->name;
    const DWORD need = n.empty() ? 0 : DWORD(n.size() + 1);
    if (!name) {
        *size = need;
        return DXFILE_OK;
    }
    if (*size == 0) return need == 0 ? DXFILE_OK : DXFILEERR_BADVALUE;
    const std::size_t copy = std::min<std::size_t>(n.size(), *size - 1);
    std::memcpy(name, n.data(), copy);
    name[copy] = '\0';
    if (copy < n.size()) return DXFILEERR_BADVALUE;
    *size = need;
    return DXFILE_OK;
}

HRESULT IDirectXFileObject::GetId(GUID* id) {
    if (!id) return DXFILEERR_BADVALUE;
    *id = node_->hasId ? node_->id : kNoGuid;
    return DXFILE_OK;
}

IDirectXFileData::IDirectXFileData(std::shared_ptr<const xfile::Document> doc, const xfile::DataNode* node)
    : IDirectXFileObject(std::move(doc), node) {}

HRESULT IDirectXFileData::QueryInterface(REFIID iid, void** out) {
    if (!out) return DXFILEERR_BADVALUE;
    if (IsEqualGUID(iid, IID_IDirectXFileData)) {
        *out = this;
    } else if (IsEqualGUID(iid, IID_IDirectXFileObject)) {
        *out = static_cast<IDirectXFileObject*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE_DXFILE;
    }
    AddRef();
    return DXFILE_OK;
}

HRESULT IDirectXFileData::GetData(LPCSTR member, DWORD* size, void** data) {
    if (!size || !data) return DXFILEERR_BADVALUE;
    const auto& bytes = node_->data;
    if (!member) {
        *size = DWORD(bytes.size());
        *data = const_cast<std::uint8_t*>(bytes.data());
        return DXFILE_OK;
    }
    for (const auto& span : node_->members) {
        if (span.name == member) {
            *size = DWORD(span.size);
            *data = const_cast<std::uint8_t*>(bytes.data() + span.offset);
            return DXFILE_OK;
        }
    }
    return DXFILEERR_NOTFOUND;
}

HRESULT IDirectXFileData::GetType(const GUID** type) {
    if (!type) return DXFILEERR_BADVALUE;
    *type = node_->tmpl && node_->tmpl->hasGuid ? &node_->tmpl->guid : &kNoGuid;
    return DXFILE_OK;
}

const char* IDirectXFileData::GetTypeName() const {
    return node_->type.c_str();
}

HRESULT IDirectXFileData::GetNextObject(IDirectXFileObject** child) {
    if (!child) return DXFILEERR_BADVALUE;
    *child = nullptr;
    if (nextChild_ >= node_->children.size()) return DXFILEERR_NOMOREOBJECTS;
    const auto& c = node_->children[nextChild_++];
    if (c.node)
        *child = new IDirectXFileData(doc_, c.node.get());
    else
        *child = new IDirectXFileDataReference(doc_, c.target);
    return DXFILE_OK;
}

IDirectXFileDataReference::IDirectXFileDataReference(std::shared_ptr<const xfile::Document> doc,
                                                     const xfile::DataNode* node)
    : IDirectXFileObject(std::move(doc), node) {}

HRESULT IDirectXFileDataReference::QueryInterface(REFIID iid, void** out) {
    if (!out) return DXFILEERR_BADVALUE;
    if (IsEqualGUID(iid, IID_IDirectXFileDataReference)) {
        *out = this;
    } else if (IsEqualGUID(iid, IID_IDirectXFileObject)) {
        *out = static_cast<IDirectXFileObject*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE_DXFILE;
    }
    AddRef();
    return DXFILE_OK;
}

HRESULT IDirectXFileDataReference::Resolve(IDirectXFileData** data) {
    if (!data) return DXFILEERR_BADVALUE;
    *data = new IDirectXFileData(doc_, node_);
    return DXFILE_OK;
}

// ---- enumeration ----

IDirectXFileEnumObject::IDirectXFileEnumObject(std::shared_ptr<const xfile::Document> doc)
    : doc_(std::move(doc)) {}
IDirectXFileEnumObject::~IDirectXFileEnumObject() = default;

ULONG IDirectXFileEnumObject::AddRef() {
    return ++refs_;
}

ULONG IDirectXFileEnumObject::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT IDirectXFileEnumObject::GetNextDataObject(IDirectXFileData** data) {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    if (next_ >= doc_->objects.size()) return DXFILEERR_NOMOREOBJECTS;
    *data = new IDirectXFileData(doc_, doc_->objects[next_++].get());
    return DXFILE_OK;
}

HRESULT IDirectXFileEnumObject::GetDataObjectByName(LPCSTR name, IDirectXFileData** data) {
    if (!name || !data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    for (const auto& o : doc_->objects)
        if (o->name == name) {
            *data = new IDirectXFileData(doc_, o.get());
            return DXFILE_OK;
        }
    return DXFILEERR_NOTFOUND;
}

HRESULT IDirectXFileEnumObject::GetDataObjectById(REFGUID id, IDirectXFileData** data) {
    if (!data) return DXFILEERR_BADVALUE;
    *data = nullptr;
    for (const auto& o : doc_->objects)
        if (o->hasId && IsEqualGUID(o->id, id)) {
            *data = new IDirectXFileData(doc_, o.get());
            return DXFILE_OK;
        }
    return DXFILEERR_NOTFOUND;
}

// ---- the file object ----

struct IDirectXFile::State {
    xfile::TemplateSet templates;
    std::string lastError;
};

IDirectXFile::IDirectXFile() : state_(std::make_unique<State>()) {}
IDirectXFile::~IDirectXFile() = default;

ULONG IDirectXFile::AddRef() {
    return ++refs_;
}

ULONG IDirectXFile::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

const char* IDirectXFile::GetLastErrorText() const {
    return state_->lastError.c_str();
}

HRESULT IDirectXFile::RegisterTemplates(LPVOID data, DWORD size) {
    if (!data) {
        state_->lastError = "no template data";
        return DXFILEERR_BADVALUE;
    }
    xfile::Document doc;
    doc.templates = state_->templates;
    const auto r = xfile::ParseXFile(static_cast<const std::uint8_t*>(data), size, doc);
    if (!r.ok()) {
        state_->lastError = r.message;
        return ToHresult(r.error);
    }
    state_->templates = std::move(doc.templates);
    state_->lastError.clear();
    return DXFILE_OK;
}

HRESULT IDirectXFile::CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options,
                                       IDirectXFileEnumObject** out) {
    if (!out || !source) {
        state_->lastError = "no source";
        return DXFILEERR_BADVALUE;
    }
    *out = nullptr;
    xfile::Bytes file;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    switch (options & 0x0F) {
    case DXFILELOAD_FROMFILE:
        if (!ReadWholeFile(static_cast<const char*>(source), file, state_->lastError))
            return DXFILEERR_FILENOTFOUND;
        bytes = file.data();
        size = file.size();
        break;
    case DXFILELOAD_FROMMEMORY: {
        const auto* mem = static_cast<const DXFILELOADMEMORY*>(source);
        if (!mem->lpMemory) {
            state_->lastError = "no memory image";
            return DXFILEERR_BADVALUE;
        }
        bytes = static_cast<const std::uint8_t*>(mem->lpMemory);
        size = mem->dSize;
        break;
    }
    case DXFILELOAD_FROMRESOURCE:
        state_->lastError = "the program has no resources";
        return DXFILEERR_RESOURCENOTFOUND;
    default:
        state_->lastError = "unsupported load option";
        return DXFILEERR_BADVALUE;
    }
    auto doc = std::make_shared<xfile::Document>();
    doc->templates = state_->templates;
    const auto r = xfile::ParseXFile(bytes, size, *doc);
    if (!r.ok()) {
        state_->lastError = r.message;
        return ToHresult(r.error);
    }
    state_->lastError.clear();
    *out = new IDirectXFileEnumObject(std::move(doc));
    return DXFILE_OK;
}

HRESULT DirectXFileCreate(IDirectXFile** out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = new IDirectXFile();
    return DXFILE_OK;
}
