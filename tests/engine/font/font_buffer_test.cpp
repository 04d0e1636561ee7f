#include "engine/font/font_buffer.h"

#include "engine/core/object.h"
#include "gdi/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

std::string Text(CFontBuffer* b) {
    return std::string(b->pText.get(), b->nLength);
}

int CountChars(const std::string& sjis) {
    int n = 0;
    for (size_t i = 0; i < sjis.size(); ++n) {
        auto c = static_cast<unsigned char>(sjis[i]);
        i += (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFE) ? 2 : 1;
    }
    return n;
}

// Whether glibc's strict Shift-JIS (JIS X 0208 only) defines a double-byte code.
bool InJisX0208(unsigned code) {
    iconv_t cd = iconv_open("UTF-32LE", "SHIFT_JIS");
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char* src = in;
    char* dst = out;
    size_t inLeft = 2, outLeft = sizeof out;
    size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    return r != static_cast<size_t>(-1) && inLeft == 0 && outLeft == 4;
}

class FontBufferTest : public ::testing::Test {
protected:
    void TearDown() override { GetFamilyList(FAMILY_FONT_SPRITE).ReleaseAll(); }
};

} // namespace

TEST_F(FontBufferTest, BuiltInListsHoldTheirCharactersInCodeOrder) {
    const std::string hiragana =
        "ぁあぃいぅうぇえぉおかがきぎくぐけげこごさざしじすずせぜそぞただちぢっつづてでとどなにぬねの"
        "はばぱひびぴふぶぷへべぺほぼぽまみむめもゃやゅゆょよらりるれろわゐゑをん";
    const std::string katakana =
        "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌネノ"
        "ハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロワヰヱヲンヴ";
    const std::string halfWidth = "ｦｧｨｩｪｫｬｭｮｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ";
    EXPECT_EQ(Cp932ToUtf8(GetKanaList()), hiragana + katakana + halfWidth);
    EXPECT_EQ(Cp932ToUtf8(GetAlphabetList()), "ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚＡＢＣＤＥ"
                                              "ＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
                                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(Cp932ToUtf8(GetDigitsList()), "０１２３４５６７８９0123456789零一二三四五六七八九");

    struct Case {
        const std::string& list;
        int count;
    } cases[] = {{GetKanaList(), 221},
                 {GetAlphabetList(), 104},
                 {GetDigitsList(), 30},
                 {GetAllCharactersList(), 6858}};
    for (const auto& c : cases)
        EXPECT_EQ(CountChars(c.list), c.count);
}

TEST_F(FontBufferTest, AllCharactersAreTheJisCharactersOfTheRangeInCodeOrder) {
    const std::string& all = GetAllCharactersList();
    ASSERT_EQ(all.size() % 2, 0u);
    std::string expected;
    for (unsigned code = 0x814F; code <= 0xEA9E; ++code) {
        unsigned trail = code & 0xFF;
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) continue;
        if (!InJisX0208(code)) continue;
        expected += static_cast<char>(code >> 8);
        expected += static_cast<char>(trail);
    }
    EXPECT_EQ(CountChars(expected), 6858);
    EXPECT_EQ(all, expected);
}

TEST_F(FontBufferTest, AppendGrowsInWholePagesAndKeepsAZeroAfterTheText) {
    CFontBuffer* b = CreateFontBuffer(nullptr);
    EXPECT_EQ(b->GetLength(), 0);
    EXPECT_EQ(b->CharAt(0), nullptr);
    EXPECT_EQ(GetFamilyList(FAMILY_FONT_SPRITE).GetCount(), 1);

    std::string chunk(4095, 'x');
    b->Append(chunk.data(), 4095);
    EXPECT_EQ(b->nCapacity, 4096u);
    EXPECT_EQ(b->pText[4095], 0);
    b->Append("y", 1); // 4096 bytes need a second page for the zero
    EXPECT_EQ(b->nCapacity, 8192u);
    EXPECT_EQ(b->GetLength(), 4096);
    EXPECT_EQ(*b->CharAt(4095), 'y');
    EXPECT_EQ(b->CharAt(4096), nullptr);
    EXPECT_EQ(b->pText[4096], 0);
    b->Append(nullptr, 3); // room without text: zero bytes
    EXPECT_EQ(b->GetLength(), 4099);
    EXPECT_EQ(*b->CharAt(4098), 0);

    CFontBuffer* c = CreateFontBuffer("abc");
    EXPECT_EQ(Text(c), "abc");
    c->AddDigits();
    EXPECT_EQ(c->GetLength(), 3 + static_cast<int>(GetDigitsList().size()));
    EXPECT_EQ(GetFamilyList(FAMILY_FONT_SPRITE).GetCount(), 2);
    b->Release();
    c->Release();
    EXPECT_EQ(GetFamilyList(FAMILY_FONT_SPRITE).GetCount(), 0);
}

TEST_F(FontBufferTest, CompactDropsCommentsAndRepeats) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"comments", "aba/*x*/c//y\nd", "abcd"},
        {"a comment running to the end", "ab/*xyz", "ab"},
        {"a line comment running to the end", "ab//xyz", "ab"},
        {"slashes alone", "a/b*/", "a/b*"},
        // ア is 0x83 0x41: its trail byte is not the letter A.
        {"double-byte characters whole",
         "\x83\x41"
         "A\x83\x41\x82\xA0"
         "A",
         "\x83\x41"
         "A\x82\xA0"},
        {"a lead byte cut off by the end", "ab\x82", "ab"},
        {"line feeds are characters", "a\nb\na", "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFontBuffer* b = CreateFontBuffer(nullptr);
        b->Append(c.in.data(), static_cast<unsigned>(c.in.size()));
        b->Compact();
        EXPECT_EQ(Text(b), c.out);
        for (size_t i = b->nLength; i < b->nCapacity; ++i)
            ASSERT_EQ(b->pText[i], 0) << i;
        b->Release();
    }
    CFontBuffer* empty = CreateFontBuffer("");
    empty->Compact();
    EXPECT_EQ(empty->GetLength(), 0);
}

TEST_F(FontBufferTest, TheGamesBufferCompactsTo612CharactersIn1106Bytes) {
    // A glyph list like the game's: 257 kanji none of the lists hold, each
    // twice, plus some kana and digits the lists add again.
    std::string list = Utf8ToCp932("あア１Ａ一");
    const std::string& all = GetAllCharactersList();
    size_t start = all.find("\x98\x9F"); // 弌, the first of the second level
    ASSERT_NE(start, std::string::npos);
    std::string kanji = all.substr(start, 257 * 2);
    list += kanji + kanji;
    CFontBuffer* b = CreateFontBuffer(list.c_str());
    b->AddDigits();
    b->AddAlphabet();
    b->AddKana();
    b->Compact();
    EXPECT_EQ(CountChars(Text(b)), 612);
    EXPECT_EQ(b->GetLength(), 1106);
    EXPECT_EQ(g_FontCharTable.nCount, 612);
}
