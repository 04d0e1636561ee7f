#include "gdi/cp932.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Cp932, RoundTripsTheTextsTheGameUses) {
    struct Case {
        const char* utf8;
        const char* cp932;
    } cases[] = {
        {"Korvel", "Korvel"},
        {"あ", "\x82\xA0"},
        // The wave dash of the title is 0x8160 in CP932 (U+FF5E), not U+301C.
        {"コルヴェル ～Korvel～", "\x83\x52\x83\x8B\x83\x94\x83\x46\x83\x8B \x81\x60Korvel\x81\x60"},
        {"ＭＳ ゴシック", "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E"},
        {"■", "\x81\xA1"},
        {"ｱ", "\xB1"}, // half-width katakana: one byte
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932);
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8);
    }
}

TEST(Cp932, BrokenInputIsReplacedAndTheRestStillConverts) {
    // A lone lead byte at the end, and an undefined byte in the middle.
    EXPECT_EQ(Cp932ToUtf8("a\x82"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Cp932ToUtf8("a\xA0z"), "a\xEF\xBF\xBDz");
    // Characters CP932 lacks, and broken UTF-8, become '?'.
    EXPECT_EQ(Utf8ToCp932("a😀b"), "a?b");
    EXPECT_EQ(Utf8ToCp932("a\xE3\x81z"), "a?z");
    EXPECT_EQ(Utf8ToCp932("\xFF"), "?");
}

// Each conversion starts afresh, whatever the one before it left unfinished,
// on every thread.
TEST(Cp932, AConversionAfterBrokenInputStartsAfresh) {
    struct Case {
        const char* first;
        const char* then;
        const char* expected;
    } cases[] = {
        {"a\x82", "\xA0", "\xEF\xBF\xBD"}, // a lone lead byte does not join the next text
        {"\x82", "\x82\xA0", "あ"},
        {"a\xA0z", "b", "b"},
    };
    auto run = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.first);
            Cp932ToUtf8(c.first);
            EXPECT_EQ(Cp932ToUtf8(c.then), c.expected);
            Utf8ToCp932("a\xE3\x81");
            EXPECT_EQ(Utf8ToCp932("\x81\x82"), "??"); // not the end of the character before
            EXPECT_EQ(Utf8ToCp932("あ"), "\x82\xA0");
        }
    };
    run();
    std::thread other(run);
    other.join();
}

TEST(Cp932, CharacterCodesToCodePoints) {
    struct Case {
        unsigned code;
        char32_t cp;
    } cases[] = {{0x41, U'A'},    {0x82A0, U'あ'}, {0x8160, U'～'}, {0xB1, U'ｱ'},
                 {0x8140, U'　'}, {0x7F00, 0},     {0x82, 0},       {0x10000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Cp932CodeToUnicode(c.code), c.cp);
    }
}
