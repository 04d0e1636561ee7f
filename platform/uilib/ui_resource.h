// Skin resources: the zip archive held in memory, member lookup, decoded
// images and the image strings that layouts use to refer to them.
#pragma once

#include "uilib/ui_base.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace UiLib {

// Reads members of a zip archive held in a caller-owned buffer. Member names
// use "/" or "\" as the folder separator and are matched exactly first, then
// without regard to case.
class CResourceZip {
public:
    CResourceZip(const void* data, std::size_t size);
    ~CResourceZip();
    CResourceZip(const CResourceZip&) = delete;
    CResourceZip& operator=(const CResourceZip&) = delete;

    bool IsValid() const { return m_zip != nullptr; }
    // The member's bytes; nullopt when it is absent, a folder, or damaged.
    std::optional<std::vector<BYTE>> Read(std::string_view member) const;
    bool Contains(std::string_view member) const;
    // Every member name (folders end with "/").
    std::vector<std::string> Members() const;

    // Size limit for one member: the archive is our own, but a damaged entry
    // must not make us allocate without bound.
    static constexpr std::size_t kMaxMemberSize = 64u << 20;

    struct Memory {
        const BYTE* data;
        std::size_t size;
    };

private:
    std::optional<std::string> Resolve(std::string_view member) const;

    Memory m_mem;
    void* m_zip = nullptr;
    std::map<std::string, std::string> m_lowerNames; // lower-case name -> stored name
    mutable std::mutex m_lock;                       // the unzip handle keeps a cursor
};

// A decoded image: 32-bit pixels, row by row from the top, each 0xAARRGGBB.
struct UiImage {
    int width = 0;
    int height = 0;
    std::vector<UiColor> pixels;
    bool hasAlpha = false;
};

// Decodes PNG, BMP, GIF (first frame) and JPEG bytes. Pixels matching `mask`
// (compared without alpha) become transparent when mask is not 0.
std::optional<UiImage> DecodeImage(const BYTE* data, std::size_t size, UiColor mask = 0);

// One image string: either a plain member name or "file='x.png' source='..'
// corner='..' mask='#..' hole='false' dest='..' fade='..'".
struct TImageAttr {
    std::string file; // member name, "\" turned into "/"
    RECT source{};    // empty: the whole image
    RECT corner{};    // nine-patch insets
    RECT dest{};      // empty: the whole target rectangle; else relative to it
    UiColor mask = 0;
    bool hole = false; // the centre of a nine-patch stays undrawn
    BYTE fade = 255;
    bool hasSource = false;
    bool hasDest = false;
};
TImageAttr ParseImageString(std::string_view text);

// Normalises a member name: "\" -> "/", no leading "./" or "/".
std::string NormalizeMemberName(std::string_view name);

} // namespace UiLib
