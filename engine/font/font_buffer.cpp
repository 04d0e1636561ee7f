#include "engine/font/font_buffer.h"

#include "engine/core/log.h"
#include "gdi/cp932.h"

#include <bitset>
#include <cstdint>
#include <cstring>

FontCharTable g_FontCharTable;

namespace {

constexpr size_t kPage = 4096;

unsigned ObjectId(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

void AppendCode(std::string& s, unsigned code) {
    if (code > 0xFF) s += static_cast<char>(code >> 8);
    s += static_cast<char>(code & 0xFF);
}

// JIS X 0208 row (1-94) and cell (1-94) to the Shift-JIS code.
unsigned JisToSjis(int row, int cell) {
    unsigned lead = row <= 62 ? (row + 1) / 2 + 0x80 : (row + 1) / 2 + 0xC0;
    unsigned trail = (row & 1) ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
    return lead << 8 | trail;
}

// The cells JIS X 0208 defines in each row that has any: {first, last} runs.
struct Run {
    int first, last;
};
struct Row {
    int row;
    Run runs[6];
};
const Row kJisRows[] = {
    {1, {{1, 94}}},
    {2, {{1, 14}, {26, 33}, {42, 48}, {60, 74}, {82, 89}, {94, 94}}},
    {3, {{16, 25}, {33, 58}, {65, 90}}},
    {4, {{1, 83}}},
    {5, {{1, 86}}},
    {6, {{1, 24}, {33, 56}}},
    {7, {{1, 33}, {49, 81}}},
    {8, {{1, 32}}},
};

} // namespace

CFontBuffer::CFontBuffer() {
    LogPrintf("○ CreateFontBuffer  / ID [0x%08X] / ", ObjectId(this));
    GetFamilyList(FAMILY_FONT_SPRITE).PushBack(this);
}

CFontBuffer::~CFontBuffer() {
    pText.reset();
    LogPrintf("● ReleaseFontBuffer  / ID [0x%08X]\n", ObjectId(this));
}

const char* CFontBuffer::CharAt(unsigned pos) {
    return pos < nLength ? &pText[pos] : nullptr;
}

int CFontBuffer::GetLength() {
    return static_cast<int>(nLength);
}

void CFontBuffer::Append(const char* src, unsigned len) {
    // The smallest whole number of pages larger than the new length.
    size_t capacity = (static_cast<size_t>(nLength) + len) / kPage * kPage + kPage;
    auto block = std::make_unique<char[]>(capacity); // zero-filled
    if (nLength) std::memcpy(block.get(), pText.get(), nLength);
    if (src && len) std::memcpy(block.get() + nLength, src, len);
    nLength += len;
    pText = std::move(block);
    nCapacity = capacity;
}

void CFontBuffer::Compact() {
    if (nLength == 0) return;
    const char* text = pText.get();
    const unsigned n = nLength;
    // 1. Without comments. A double-byte character never starts one, and no
    // Shift-JIS trail byte can be '*', '/' or a line feed.
    std::string copy;
    copy.reserve(n);
    for (unsigned i = 0; i < n;) {
        if (IsLeadByte(static_cast<unsigned char>(text[i]))) {
            copy.append(text + i, i + 1 < n ? 2 : 1);
            i += 2;
        } else if (text[i] == '/' && i + 1 < n && text[i + 1] == '*') {
            const char* end = static_cast<const char*>(memmem(text + i + 2, n - i - 2, "*/", 2));
            i = end ? static_cast<unsigned>(end - text) + 2 : n;
        } else if (text[i] == '/' && i + 1 < n && text[i + 1] == '/') {
            const void* end = std::memchr(text + i + 2, '\n', n - i - 2);
            i = end ? static_cast<unsigned>(static_cast<const char*>(end) - text) + 1 : n;
        } else {
            copy += text[i++];
        }
    }
    // 2. Each character once, in the order it first appears. A lead byte cut
    // off by the end of the text is no character and is dropped.
    g_FontCharTable.nCount = 0;
    std::bitset<65536> seen;
    for (size_t i = 0; i < copy.size();) {
        auto c = static_cast<unsigned char>(copy[i]);
        unsigned code = c;
        if (IsLeadByte(c)) {
            if (i + 1 >= copy.size()) break;
            code = c << 8 | static_cast<unsigned char>(copy[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
        if (seen[code]) continue;
        seen[code] = true;
        g_FontCharTable.codes[g_FontCharTable.nCount++] = static_cast<unsigned short>(code);
    }
    // 3. Back into the text; the rest of the block is cleared.
    unsigned length = 0;
    for (unsigned i = 0; i < g_FontCharTable.nCount; ++i) {
        unsigned code = g_FontCharTable.codes[i];
        if (code > 0xFF) pText[length++] = static_cast<char>(code >> 8);
        pText[length++] = static_cast<char>(code & 0xFF);
    }
    std::memset(pText.get() + length, 0, nCapacity - length);
    nLength = length;
}

void CFontBuffer::AddKana() {
    const std::string& s = GetKanaList();
    Append(s.data(), static_cast<unsigned>(s.size()));
}

void CFontBuffer::AddAlphabet() {
    const std::string& s = GetAlphabetList();
    Append(s.data(), static_cast<unsigned>(s.size()));
}

void CFontBuffer::AddDigits() {
    const std::string& s = GetDigitsList();
    Append(s.data(), static_cast<unsigned>(s.size()));
}

void CFontBuffer::AddAllCharacters() {
    const std::string& s = GetAllCharactersList();
    Append(s.data(), static_cast<unsigned>(s.size()));
}

CFontBuffer* CreateFontBuffer(const char* text) {
    auto* buffer = new CFontBuffer;
    buffer->Append(text, text ? static_cast<unsigned>(std::strlen(text)) : 0);
    return buffer;
}

const std::string& GetKanaList() {
    static const std::string list = [] {
        std::string s;
        // Hiragana ぁ-ん without the small ゎ.
        for (unsigned code = 0x829F; code <= 0x82F1; ++code)
            if (code != 0x82EC) AppendCode(s, code);
        // Katakana ァ-ヴ without the small ヮ (and without ヵ ヶ after ヴ).
        for (unsigned code = 0x8340; code <= 0x8394; ++code)
            if (code != 0x837F && code != 0x838E) AppendCode(s, code);
        // Half-width ｦ, small ｧ-ｮ, ｱ-ﾝ and the two sound marks.
        for (unsigned code = 0xA6; code <= 0xDF; ++code)
            if (code != 0xAF && code != 0xB0) AppendCode(s, code);
        return s;
    }();
    return list;
}

const std::string& GetAlphabetList() {
    static const std::string list = [] {
        std::string s;
        for (unsigned code = 0x8281; code <= 0x829A; ++code) // ａ-ｚ
            AppendCode(s, code);
        for (unsigned code = 0x8260; code <= 0x8279; ++code) // Ａ-Ｚ
            AppendCode(s, code);
        for (char c = 'a'; c <= 'z'; ++c)
            s += c;
        for (char c = 'A'; c <= 'Z'; ++c)
            s += c;
        return s;
    }();
    return list;
}

const std::string& GetDigitsList() {
    static const std::string list = [] {
        std::string s;
        for (unsigned code = 0x824F; code <= 0x8258; ++code) // ０-９
            AppendCode(s, code);
        for (char c = '0'; c <= '9'; ++c)
            s += c;
        s += Utf8ToCp932("零一二三四五六七八九");
        return s;
    }();
    return list;
}

const std::string& GetAllCharactersList() {
    static const std::string list = [] {
        std::string s;
        auto add = [&](int row, int first, int last) {
            for (int cell = first; cell <= last; ++cell) {
                unsigned code = JisToSjis(row, cell);
                if (code >= 0x814F && code <= 0xEA9E) AppendCode(s, code);
            }
        };
        for (const Row& r : kJisRows)
            for (const Run& run : r.runs)
                if (run.first) add(r.row, run.first, run.last);
        // Kanji: rows 16-84 are full, except row 47 (51 cells) and row 84.
        for (int row = 16; row <= 84; ++row)
            add(row, 1, row == 47 ? 51 : row == 84 ? 6 : 94);
        return s;
    }();
    return list;
}
