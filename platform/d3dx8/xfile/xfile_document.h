// The in-memory form of a parsed .x file: templates, data objects with their
// packed member data, child objects and resolved references.
#pragma once

#include "win32/guid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xfile {

// A byte array that is not zeroed when it grows: file images and packed member
// data are written before they are read, and only what was written is kept.
class Bytes {
public:
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Room for `n` bytes; what is held stays.
    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        capacity_ = n;
    }
    // Bytes past the old size hold nothing defined until written.
    void resize(std::size_t n) {
        if (n > capacity_) reserve(std::max(n, 2 * capacity_));
        size_ = n;
    }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Primitive member kinds; Template means "a member of another template's type".
enum class MemberKind { Word, Dword, Float, Double, Char, Uchar, Sword, Sdword, String, Template };

struct ArrayDim {
    bool isRef = false;
    std::uint32_t constant = 0;
    std::string ref;     // name of an earlier member of the same template holding the size
    int sizeMember = -1; // the last such member with a value (not of template type), or -1
};

struct TemplateMember {
    MemberKind kind = MemberKind::Dword;
    std::string typeName; // for MemberKind::Template
    std::string name;
    bool isArray = false;
    std::vector<ArrayDim> dims;
};

struct Template {
    std::string name;
    GUID guid{};
    bool hasGuid = false;
    std::vector<TemplateMember> members;
    bool open = false;                     // [ ... ]: any child allowed
    std::vector<std::string> restrictions; // [ A, B ]: only these children
};

using TemplateSet = std::map<std::string, std::shared_ptr<const Template>>;

// Where one top-level member of a data object lies in its packed data.
struct MemberSpan {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct DataNode;

struct ChildEntry {
    std::unique_ptr<DataNode> node; // a child data object, or null for a reference
    std::string refName;
    GUID refId{};
    bool refHasId = false;
    const DataNode* target = nullptr; // the referenced object, set once the file is read
};

struct DataNode {
    std::string type;
    std::shared_ptr<const Template> tmpl;
    std::string name;
    GUID id{};
    bool hasId = false;
    // Members packed without padding, as the templates lay them out: DWORD 4 bytes,
    // WORD 2, FLOAT 4 (also in files with 64-bit floats), DOUBLE 8, strings as char*.
    Bytes data;
    std::vector<MemberSpan> members;
    std::vector<std::unique_ptr<char[]>> strings; // storage the string pointers point into
    std::vector<ChildEntry> children;
};

struct Document {
    TemplateSet templates;
    std::vector<std::unique_ptr<DataNode>> objects; // top level, in file order
};

// Why reading failed, by the kind of fault; the text says where and what.
enum class ParseError {
    None,
    FileNotFound,
    BadFileType,
    BadFileVersion,
    BadFileFloatSize,
    BadCompression,
    BadFile,
    ParseError,
    NoTemplate,
    BadArraySize,
    BadDataReference,
    TooLarge,
};

struct ParseResult {
    ParseError error = ParseError::None;
    std::string message;
    bool ok() const { return error == ParseError::None; }
};

// Reads a whole .x file image. Templates declared in the file are added to
// doc.templates (which may already hold registered ones).
ParseResult ParseXFile(const std::uint8_t* bytes, std::size_t size, Document& doc);

// Unpacks an MSZIP body ("tzip"/"bzip") that follows the 16-byte header.
ParseResult InflateMsZip(const std::uint8_t* body, std::size_t size, Bytes& out);

// Largest file image accepted, compressed or not.
constexpr std::size_t kMaxFileBytes = 64u << 20;

} // namespace xfile
