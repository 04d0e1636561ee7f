#include "d3d8/vertex_program.h"

#include <cstring>

namespace d3d8vs {

namespace {

constexpr size_t kMaxDeclarationTokens = 64;

bool StartsWithVersion(const char* text, size_t length, size_t* bodyStart) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    static constexpr char kVersion[] = "vs.1.1";
    size_t n = sizeof kVersion - 1;
    if (length - i < n || std::memcmp(text + i, kVersion, n) != 0) return false;
    i += n;
    // The version stands on a line of its own.
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
        ++i;
    if (i < length && text[i] != '\n') return false;
    *bodyStart = i;
    return true;
}

} // namespace

bool Assemble(const char* text, size_t length, std::vector<DWORD>* code, std::string* error) {
    code->clear();
    size_t body = 0;
    if (!text || !StartsWithVersion(text, length, &body)) {
        if (error) *error = "the program does not start with vs.1.1";
        return false;
    }
    if (std::memchr(text, '\0', length)) {
        if (error) *error = "the program text holds a NUL character";
        return false;
    }
    size_t bytes = length - body + 1; // NUL-terminated
    size_t words = (bytes + 3) / 4;
    if (words > 0x7FFF || words + 3 > kMaxProgramTokens) {
        if (error) *error = "the program is too long";
        return false;
    }
    code->assign(words + 3, 0);
    (*code)[0] = D3DVS_VERSION(1, 1);
    (*code)[1] = kCommentToken | static_cast<DWORD>(words << 16);
    std::memcpy(code->data() + 2, text + body, length - body);
    code->back() = kEndToken;
    return true;
}

bool ReadProgram(const DWORD* code, std::vector<DWORD>* tokens, std::string* text) {
    if (!code || code[0] != D3DVS_VERSION(1, 1)) return false;
    std::string body;
    size_t i = 1;
    while (i < kMaxProgramTokens) {
        DWORD t = code[i];
        if (t == kEndToken) break;
        if ((t & 0xFFFF) != kCommentToken) return false; // only text programs are understood
        size_t words = (t >> 16) & 0x7FFF;
        if (i + 1 + words >= kMaxProgramTokens) return false;
        const char* chars = reinterpret_cast<const char*>(code + i + 1);
        body.append(chars, strnlen(chars, words * 4));
        i += 1 + words;
    }
    if (i >= kMaxProgramTokens) return false;
    if (tokens) tokens->assign(code, code + i + 1);
    if (text) *text = std::move(body);
    return true;
}

UINT ElementBytes(DWORD type) {
    switch (type) {
    case D3DVSDT_FLOAT1:
        return 4;
    case D3DVSDT_FLOAT2:
        return 8;
    case D3DVSDT_FLOAT3:
        return 12;
    case D3DVSDT_FLOAT4:
        return 16;
    case D3DVSDT_D3DCOLOR:
    case D3DVSDT_UBYTE4:
        return 4;
    default:
        return 0;
    }
}

Declaration ParseDeclaration(const DWORD* tokens) {
    Declaration d;
    if (!tokens) return d;
    bool streamSeen = false;
    unsigned used = 0;
    for (size_t i = 0; i < kMaxDeclarationTokens; ++i) {
        DWORD t = tokens[i];
        d.tokens.push_back(t);
        if (t == D3DVSD_END()) {
            d.valid = streamSeen && !d.elements.empty();
            if (!d.valid) d.elements.clear();
            return d;
        }
        DWORD kind = t >> D3DVSD_TOKENTYPE_SHIFT;
        if (kind == D3DVSD_TOKEN_STREAM) {
            if ((t & 0xFFFF) != 0 || streamSeen) break; // one stream, stream 0
            streamSeen = true;
        } else if (kind == D3DVSD_TOKEN_STREAMDATA && streamSeen) {
            DWORD reg = t & 0xFFFF;
            DWORD type = (t >> 16) & 0xF;
            UINT size = ElementBytes(type);
            if (reg >= kInputRegisters || size == 0 || (used & (1u << reg))) break;
            used |= 1u << reg;
            d.elements.push_back(Element{reg, type, d.stride});
            d.stride += size;
        } else {
            break;
        }
    }
    return Declaration{};
}

} // namespace d3d8vs
