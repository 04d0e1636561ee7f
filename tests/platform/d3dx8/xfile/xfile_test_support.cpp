#include "xfile_test_support.h"

#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace xfile_test {
namespace {

void PutU16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

int KeywordToken(const std::string& word) {
    static const struct {
        const char* name;
        int token;
    } words[] = {{"template", 31}, {"array", 52}, {"WORD", 40},    {"DWORD", 41},  {"FLOAT", 42},
                 {"DOUBLE", 43},   {"CHAR", 44},  {"UCHAR", 45},   {"SWORD", 46},  {"SDWORD", 47},
                 {"STRING", 49},   {"LPSTR", 49}, {"UNICODE", 50}, {"CSTRING", 51}};
    for (const auto& w : words)
        if (word == w.name) return w.token;
    return 0;
}

} // namespace

std::string ToBinary(const std::string& text, bool doubles) {
    if (text.compare(0, 16, "xof 0303txt 0032") != 0) throw std::runtime_error("not a text .x file");
    std::string out = std::string("xof 0303bin ") + (doubles ? "0064" : "0032");
    const std::string s = text.substr(16);
    std::size_t i = 0;
    int templateDepth = 0; // inside a template declaration, numbers are single integers
    bool inTemplate = false;
    // Pending run of numbers of one kind.
    std::vector<double> run;
    bool runIsFloat = false;
    auto flush = [&]() {
        if (run.empty()) return;
        PutU16(out, runIsFloat ? 7 : 6);
        PutU32(out, std::uint32_t(run.size()));
        for (double v : run) {
            if (!runIsFloat) {
                PutU32(out, std::uint32_t(std::int64_t(v)));
            } else if (doubles) {
                char b[8];
                std::memcpy(b, &v, 8);
                out.append(b, 8);
            } else {
                float f = float(v);
                char b[4];
                std::memcpy(b, &f, 4);
                out.append(b, 4);
            }
        }
        run.clear();
    };
    while (i < s.size()) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')) {
            while (i < s.size() && s[i] != '\n')
                ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
                   (c == '.' && std::isdigit(s[i + 1]))) {
            std::size_t j = i + 1;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '.' ||
                                    s[j] == '-' || s[j] == '+'))
                ++j;
            const std::string num = s.substr(i, j - i);
            i = j;
            const bool isFloat = num.find_first_of(".eE") != std::string::npos;
            if (inTemplate) {
                PutU16(out, 3);
                PutU32(out, std::uint32_t(std::stoul(num)));
                continue;
            }
            if (!run.empty() && runIsFloat != isFloat) flush();
            runIsFloat = isFloat;
            run.push_back(std::stod(num));
        } else if (c == ',' || c == ';') {
            ++i;
            if (inTemplate) PutU16(out, c == ',' ? 19 : 20);
        } else {
            flush();
            if (c == '"') {
                const std::size_t end = s.find('"', i + 1);
                const std::string str = s.substr(i + 1, end - i - 1);
                i = end + 1;
                while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                    ++i;
                int term = 20;
                if (i < s.size() && (s[i] == ';' || s[i] == ',')) term = s[i++] == ',' ? 19 : 20;
                PutU16(out, 2);
                PutU32(out, std::uint32_t(str.size()));
                out += str;
                PutU32(out, std::uint32_t(term));
            } else if (c == '<') {
                const std::size_t end = s.find('>', i);
                std::string hex;
                for (std::size_t k = i + 1; k < end; ++k)
                    if (std::isxdigit(static_cast<unsigned char>(s[k]))) hex += s[k];
                i = end + 1;
                PutU16(out, 5);
                PutU32(out, std::uint32_t(std::stoul(hex.substr(0, 8), nullptr, 16)));
                PutU16(out, unsigned(std::stoul(hex.substr(8, 4), nullptr, 16)));
                PutU16(out, unsigned(std::stoul(hex.substr(12, 4), nullptr, 16)));
                for (int k = 0; k < 8; ++k)
                    out += char(std::stoul(hex.substr(16 + 2 * std::size_t(k), 2), nullptr, 16));
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                std::size_t j = i;
                while (j < s.size() &&
                       (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '-'))
                    ++j;
                const std::string word = s.substr(i, j - i);
                i = j;
                const int kw = KeywordToken(word);
                if (kw == 31) {
                    inTemplate = true;
                    templateDepth = 0;
                }
                if (kw && (inTemplate || kw == 31)) {
                    PutU16(out, unsigned(kw));
                } else {
                    PutU16(out, 1);
                    PutU32(out, std::uint32_t(word.size()));
                    out += word;
                }
            } else {
                static const std::string punct = "{}()[]<>.";
                static const int ids[] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
                const std::size_t k = punct.find(c);
                if (k == std::string::npos) throw std::runtime_error(std::string("cannot write '") + c + "'");
                PutU16(out, unsigned(ids[k]));
                ++i;
                if (inTemplate && c == '{') ++templateDepth;
                if (inTemplate && c == '}' && --templateDepth == 0) inTemplate = false;
            }
        }
    }
    flush();
    return out;
}

std::string Compress(const std::string& file, std::size_t blockSize) {
    std::string header = file.substr(0, 16);
    if (header.compare(8, 4, "txt ") == 0)
        header.replace(8, 4, "tzip");
    else if (header.compare(8, 4, "bin ") == 0)
        header.replace(8, 4, "bzip");
    else
        throw std::runtime_error("neither text nor binary");
    const std::string body = file.substr(16);
    std::string out = header;
    PutU32(out, std::uint32_t(body.size() + 16));
    std::size_t prev = 0, prevSize = 0;
    for (std::size_t at = 0; at < body.size(); at += blockSize) {
        const std::size_t n = std::min(blockSize, body.size() - at);
        z_stream zs{};
        deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (prevSize)
            deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(body.data() + prev), uInt(prevSize));
        std::vector<unsigned char> packed(deflateBound(&zs, uLong(n)) + 16);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
        zs.avail_in = uInt(n);
        zs.next_out = packed.data();
        zs.avail_out = uInt(packed.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
        const std::size_t size = packed.size() - zs.avail_out;
        deflateEnd(&zs);
        PutU16(out, unsigned(n));
        PutU16(out, unsigned(size + 2));
        out += "CK";
        out.append(reinterpret_cast<const char*>(packed.data()), size);
        prev = at;
        prevSize = n;
    }
    return out;
}

IDirectXFile* CreateFileWithTemplates() {
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != DXFILE_OK) return nullptr;
    if (file->RegisterTemplates(const_cast<char*>(D3DRM_XTEMPLATES), D3DRM_XTEMPLATE_BYTES) != DXFILE_OK ||
        file->RegisterTemplates(const_cast<char*>(XSKINEXP_TEMPLATES), XSKINEXP_TEMPLATE_BYTES) !=
            DXFILE_OK) {
        file->Release();
        return nullptr;
    }
    return file;
}

IDirectXFileEnumObject* Open(IDirectXFile* file, const std::string& image, HRESULT* hr,
                             std::string* message) {
    DXFILELOADMEMORY mem{const_cast<char*>(image.data()), DWORD(image.size())};
    IDirectXFileEnumObject* e = nullptr;
    const HRESULT r = file->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &e);
    if (hr) *hr = r;
    if (message) *message = file->GetLastErrorText();
    return r == DXFILE_OK ? e : nullptr;
}

namespace {

void DescribeObject(IDirectXFileData* d, std::string& out) {
    out += d->GetTypeName();
    DWORD len = 0;
    d->GetName(nullptr, &len);
    if (len) {
        std::string name(len, '\0');
        d->GetName(name.data(), &len);
        out += " " + std::string(name.c_str());
    }
    DWORD size = 0;
    void* data = nullptr;
    d->GetData(nullptr, &size, &data);
    out += "(" + std::to_string(size) + ")";
    IDirectXFileObject* child = nullptr;
    std::string inner;
    while (d->GetNextObject(&child) == DXFILE_OK) {
        if (!inner.empty()) inner += " ";
        IDirectXFileData* cd = nullptr;
        IDirectXFileDataReference* ref = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            DescribeObject(cd, inner);
            cd->Release();
        } else if (child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)) ==
                   DXFILE_OK) {
            IDirectXFileData* target = nullptr;
            ref->Resolve(&target);
            char name[256];
            DWORD n = sizeof name;
            target->GetName(name, &n);
            inner += std::string("&") + name;
            target->Release();
            ref->Release();
        }
        child->Release();
    }
    if (!inner.empty()) out += "{" + inner + "}";
}

} // namespace

std::string Describe(IDirectXFileEnumObject* e) {
    std::string out;
    IDirectXFileData* d = nullptr;
    while (e->GetNextDataObject(&d) == DXFILE_OK) {
        if (!out.empty()) out += " ";
        DescribeObject(d, out);
        d->Release();
    }
    return out;
}

} // namespace xfile_test
