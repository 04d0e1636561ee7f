// The set of characters a text renderer must know: Shift-JIS text collected
// from the program's own glyph list and the built-in lists, then compacted to
// each character once.
#pragma once

#include "engine/core/object.h"

#include <cstddef>
#include <memory>
#include <string>

class CFontBuffer : public CZelkObject {
public:
    CFontBuffer();
    ~CFontBuffer() override;

    // Byte pos of the text, or null when pos is not below the length.
    virtual const char* CharAt(unsigned pos);
    virtual int GetLength();
    // Drops /* */ and // comments and keeps each character once, in the order
    // of first appearance.
    virtual void Compact();
    // Appends len bytes of src (len zero bytes when src is null).
    virtual void Append(const char* src, unsigned len);
    virtual void AddKana();
    virtual void AddAlphabet();
    virtual void AddDigits();
    virtual void AddAllCharacters();

    // Whole 4096-byte pages, always with a zero byte after the text.
    std::unique_ptr<char[]> pText;
    size_t nCapacity = 0;
    unsigned nLength = 0;
};

// A new buffer holding a copy of the zero-terminated text (empty for null),
// linked into the FontSprite family.
CFontBuffer* CreateFontBuffer(const char* text);

// The built-in character lists, Shift-JIS, in code order.
// Hiragana and katakana with their voiced forms and small letters, then the
// half-width katakana (221 characters).
const std::string& GetKanaList();
// Full-width a-z, A-Z, then ASCII a-z, A-Z (104).
const std::string& GetAlphabetList();
// Full-width 0-9, ASCII 0-9, then the kanji numerals (30).
const std::string& GetDigitsList();
// Every JIS X 0208 character from 0x814F to 0xEA9E (6858).
const std::string& GetAllCharactersList();

// The engine's character-uniqueness table used by Compact.
struct FontCharTable {
    unsigned short codes[65536];
    unsigned short nCount;
};
extern FontCharTable g_FontCharTable;
