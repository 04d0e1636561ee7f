#include "uilib/ui_resource.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <unzip.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

namespace UiLib {

namespace {

struct MemStream {
    const BYTE* data;
    ZPOS64_T size;
    ZPOS64_T pos;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode) {
    if (mode & ZLIB_FILEFUNC_MODE_WRITE) return nullptr;
    auto* mem = static_cast<CResourceZip::Memory*>(opaque);
    return new MemStream{mem->data, mem->size, 0};
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<MemStream*>(stream);
    ZPOS64_T left = s->size - s->pos;
    uLong n = static_cast<uLong>(std::min<ZPOS64_T>(left, size));
    std::memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return n;
}
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<MemStream*>(stream)->pos;
}
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemStream*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->pos;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->size;
        break;
    default:
        return -1;
    }
    if (offset > s->size || base + offset > s->size) return -1;
    s->pos = base + offset;
    return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf stream) {
    delete static_cast<MemStream*>(stream);
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf) {
    return 0;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string NormalizeMemberName(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    while (out.starts_with("./"))
        out.erase(0, 2);
    while (out.starts_with("/"))
        out.erase(0, 1);
    return out;
}

CResourceZip::CResourceZip(const void* data, std::size_t size) : m_mem{static_cast<const BYTE*>(data), size} {
    if (!data || size == 0) return;
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = &m_mem;
    unzFile zip = unzOpen2_64("", &funcs);
    if (!zip) return;
    m_zip = zip;
    if (unzGoToFirstFile(zip) == UNZ_OK) {
        do {
            char name[1024];
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                break;
            std::string stored(name);
            m_lowerNames.emplace(Lower(NormalizeMemberName(stored)), stored);
        } while (unzGoToNextFile(zip) == UNZ_OK);
    }
}

CResourceZip::~CResourceZip() {
    if (m_zip) unzClose(static_cast<unzFile>(m_zip));
}

std::optional<std::string> CResourceZip::Resolve(std::string_view member) const {
    std::string norm = NormalizeMemberName(member);
    auto it = m_lowerNames.find(Lower(norm));
    if (it == m_lowerNames.end()) return std::nullopt;
    // Prefer the exact spelling when two members differ only in case.
    for (const auto& [lower, stored] : m_lowerNames)
        if (NormalizeMemberName(stored) == norm) return stored;
    return it->second;
}

bool CResourceZip::Contains(std::string_view member) const {
    return Resolve(member).has_value();
}

std::vector<std::string> CResourceZip::Members() const {
    std::vector<std::string> out;
    for (const auto& [lower, stored] : m_lowerNames)
        out.push_back(stored);
    return out;
}

std::optional<std::vector<BYTE>> CResourceZip::Read(std::string_view member) const {
    if (!m_zip) return std::nullopt;
    auto stored = Resolve(member);
    if (!stored || stored->ends_with("/")) return std::nullopt;
    std::lock_guard lock(m_lock);
    auto zip = static_cast<unzFile>(m_zip);
    if (unzLocateFile(zip, stored->c_str(), 1) != UNZ_OK) return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    if (info.uncompressed_size > kMaxMemberSize) return std::nullopt;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return std::nullopt;
    std::vector<BYTE> out(static_cast<std::size_t>(info.uncompressed_size));
    std::size_t got = 0;
    bool ok = true;
    while (got < out.size()) {
        int n = unzReadCurrentFile(zip, out.data() + got, static_cast<unsigned>(out.size() - got));
        if (n <= 0) {
            ok = false;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // unzCloseCurrentFile checks the CRC once everything has been read.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    if (!ok) return std::nullopt;
    return out;
}

std::optional<UiImage> DecodeImage(const BYTE* data, std::size_t size, UiColor mask) {
    if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    int w = 0, h = 0, comp = 0;
    stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
    if (!px) return std::nullopt;
    UiImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w) * h);
    img.hasAlpha = comp == 2 || comp == 4;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const stbi_uc* p = px + i * 4;
        UiColor c = (UiColor(p[3]) << 24) | (UiColor(p[0]) << 16) | (UiColor(p[1]) << 8) | UiColor(p[2]);
        if (mask != 0 && (c & 0x00FFFFFF) == (mask & 0x00FFFFFF)) {
            c = 0;
            img.hasAlpha = true;
        }
        img.pixels[i] = c;
    }
    stbi_image_free(px);
    return img;
}

TImageAttr ParseImageString(std::string_view text) {
    TImageAttr attr;
    std::string s = Trim(text);
    if (s.find('=') == std::string::npos) {
        attr.file = NormalizeMemberName(s);
        return attr;
    }
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::size_t eq = s.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = Trim(std::string_view(s).substr(i, eq - i));
        std::size_t q = eq + 1;
        while (q < s.size() && s[q] == ' ')
            ++q;
        if (q >= s.size() || (s[q] != '\'' && s[q] != '"')) break;
        char quote = s[q];
        std::size_t end = s.find(quote, q + 1);
        if (end == std::string::npos) break;
        std::string value = s.substr(q + 1, end - q - 1);
        i = end + 1;
        if (key == "file" || key == "res") {
            attr.file = NormalizeMemberName(value);
        } else if (key == "source") {
            attr.source = ParseRect(value);
            attr.hasSource = true;
        } else if (key == "corner") {
            attr.corner = ParseRect(value);
        } else if (key == "dest") {
            attr.dest = ParseRect(value);
            attr.hasDest = true;
        } else if (key == "mask") {
            attr.mask = ParseColor(value);
        } else if (key == "hole") {
            attr.hole = ParseBool(value);
        } else if (key == "fade") {
            auto n = ParseNumberList(value);
            if (!n.empty()) attr.fade = static_cast<BYTE>(std::clamp<LONG>(n[0], 0, 255));
        }
    }
    return attr;
}

} // namespace UiLib
