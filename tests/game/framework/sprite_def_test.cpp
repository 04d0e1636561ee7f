#include "game/framework/sprite_def.h"
#include "game/framework/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Converts between encodings with the C library, independently of the
// reader's built-in byte strings.
std::string Convert(const std::string& text, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    std::string in = text;
    std::string out(in.size() * 4 + 16, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv failed on: " + text);
    out.resize(out.size() - dstLeft);
    return out;
}

std::string ToUtf8(const std::string& cp932) {
    return Convert(cp932, "UTF-8", "CP932");
}

// One table being read, with the messages turned into UTF-8 for comparison.
struct SpdRun {
    std::vector<CSpriteElement> elements;
    std::vector<CSpriteSequence> sequences;
    std::vector<std::string> raw;    // as written: CP932, CR LF
    std::vector<std::string> errors; // UTF-8, line end removed

    // Reads the text as lines and, from the same starting tables, split
    // ahead and (into an empty table) read ahead and applied: all must give
    // the same elements, sequences and messages.
    void Read(const std::string& text, int width = 64, int height = 64, int table = 0,
              const std::string& path = "data\\test.spd") {
        CSpriteDefSource source{path, table, width, height};
        std::vector<CSpriteElement> splitElements = elements;
        std::vector<CSpriteSequence> splitSequences = sequences;
        std::vector<std::string> splitRaw;
        const bool bEmptyTable = elements.empty();
        std::vector<CSpriteSequence> aheadSequences = sequences;
        const std::vector<std::string> lines = SplitSpdText(text);
        ReadSpriteDefinition(lines, source, elements, sequences, [this](const std::string& line) {
            raw.push_back(line);
            std::string body = line;
            EXPECT_TRUE(body.ends_with("\r\n"));
            body.resize(body.size() - 2);
            errors.push_back(ToUtf8(body));
        });
        std::vector<std::vector<std::string>> fields;
        for (const std::string& line : lines)
            fields.push_back(SplitSpdLine(line));
        ReadSpriteDefinition(fields, source, splitElements, splitSequences,
                             [&](const std::string& line) { splitRaw.push_back(line); });
        ExpectSameReading(splitElements, splitSequences, splitRaw);
        if (bEmptyTable) {
            SCOPED_TRACE("read ahead");
            std::vector<CSpriteElement> aheadElements;
            std::vector<std::string> aheadRaw;
            CSpriteDefReading reading = ReadSpriteDefinitionAhead(fields, path, width, height);
            ApplySpriteDefinition(reading, source, aheadElements, aheadSequences,
                                  [&](const std::string& line) { aheadRaw.push_back(line); });
            ExpectSameReading(aheadElements, aheadSequences, aheadRaw);
        }
    }

    // The last reading's messages, elements and sequences against another's.
    void ExpectSameReading(const std::vector<CSpriteElement>& otherElements,
                           const std::vector<CSpriteSequence>& otherSequences,
                           const std::vector<std::string>& otherRaw) {
        ASSERT_GE(raw.size(), otherRaw.size());
        EXPECT_EQ(
            std::vector<std::string>(raw.end() - static_cast<std::ptrdiff_t>(otherRaw.size()), raw.end()),
            otherRaw);
        ExpectSameElements(elements, otherElements);
        ASSERT_EQ(sequences.size(), otherSequences.size());
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            EXPECT_EQ(sequences[i].bValid, otherSequences[i].bValid) << i;
            EXPECT_EQ(sequences[i].Seq, otherSequences[i].Seq) << i;
            EXPECT_EQ(sequences[i].Looper, otherSequences[i].Looper) << i;
            EXPECT_EQ(sequences[i].TableID, otherSequences[i].TableID) << i;
        }
    }

    static void ExpectSameElements(const std::vector<CSpriteElement>& a,
                                   const std::vector<CSpriteElement>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            const CSpriteElement &x = a[i], &y = b[i];
            const float fx[] = {x.fU0, x.fV0, x.fU1, x.fV1, x.fCenterX, x.fCenterY, x.fScaleX, x.fScaleY};
            const float fy[] = {y.fU0, y.fV0, y.fU1, y.fV1, y.fCenterX, y.fCenterY, y.fScaleX, y.fScaleY};
            EXPECT_EQ(0, std::memcmp(fx, fy, sizeof fx)) << "element " << i;
            EXPECT_EQ(x.bValid, y.bValid) << i;
            EXPECT_EQ(x.nWidth, y.nWidth) << i;
            EXPECT_EQ(x.nHeight, y.nHeight) << i;
            EXPECT_EQ(x.hitCircles.nCount, y.hitCircles.nCount) << i;
            EXPECT_EQ(x.hitCircles.bRotates, y.hitCircles.bRotates) << i;
            EXPECT_EQ(0, std::memcmp(x.hitCircles.circle, y.hitCircles.circle, sizeof x.hitCircles.circle))
                << i;
        }
    }
};

std::string Err(int line, const std::string& detail) {
    return "spd読み込みエラー:data\\test.spd(" + std::to_string(line) + "行目) " + detail;
}

const CSpriteElement& El(const SpdRun& run, std::size_t id) {
    return run.elements.at(id);
}

TEST(SpdTextTest, LinesAndFields) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"empty lines kept", "a\n\n\r\nb\n", {"a", "", "", "b"}},
        {"last line without end", "a\nb", {"a", "b"}},
        {"empty last line dropped", "a\n", {"a"}},
        {"lone CR stays", "a\rb\n", {"a\rb"}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitSpdText(c.text), c.lines) << c.name;

    EXPECT_EQ(SplitSpdLine("el,0,,3, 4 "), (std::vector<std::string>{"el", "0", "", "3", " 4 "}));
    EXPECT_EQ(SplitSpdLine("word"), (std::vector<std::string>{"word"}));
    EXPECT_EQ(SplitSpdLine(""), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitSpdLine(",,"), (std::vector<std::string>{"", "", ""}));
}

TEST(SpdTextTest, LenientNumbers) {
    const std::pair<const char*, std::int32_t> ints[] = {
        {"", 0},
        {"12", 12},
        {"  7", 7},
        {"\t-5", -5},
        {"+3", 3},
        {"12abc", 12},
        {"abc", 0},
        {"3.9", 3},
        {"-", 0},
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", 2147483647},
    };
    for (auto [text, value] : ints)
        EXPECT_EQ(ParseSpdInt(text), value) << '"' << text << '"';

    const std::pair<const char*, double> decimals[] = {
        {"", 0.0},     {"1.5", 1.5}, {" 2.25x", 2.25}, {"-0.5", -0.5}, {".5", 0.5},  {"3.", 3.0},
        {"2e1", 20.0}, {"2e", 2.0},  {"+4", 4.0},      {"inf", 0.0},   {"nan", 0.0}, {".", 0.0},
    };
    for (auto [text, value] : decimals)
        EXPECT_DOUBLE_EQ(ParseSpdDecimal(text), value) << '"' << text << '"';
    EXPECT_TRUE(std::isnan(ParseSpdDecimal("1e999")));
}

TEST(SpdReaderTest, GridOfElementsOnTheImage) {
    SpdRun run;
    run.Read("el,0,4,0,0,32,32,2\n");
    EXPECT_TRUE(run.errors.empty());
    ASSERT_EQ(run.elements.size(), 4u);
    const float u0[] = {0, 0.5f, 0, 0.5f}, v0[] = {0, 0, 0.5f, 0.5f};
    for (std::size_t i = 0; i < 4; ++i) {
        const CSpriteElement& e = El(run, i);
        EXPECT_TRUE(e.bValid);
        EXPECT_FLOAT_EQ(e.fU0, u0[i]);
        EXPECT_FLOAT_EQ(e.fU1, u0[i] + 0.5f);
        EXPECT_FLOAT_EQ(e.fV0, v0[i]);
        EXPECT_FLOAT_EQ(e.fV1, v0[i] + 0.5f);
        EXPECT_EQ(e.nWidth, 32);
        EXPECT_EQ(e.nHeight, 32);
        EXPECT_FLOAT_EQ(e.fCenterX, 16);
        EXPECT_FLOAT_EQ(e.fCenterY, 16);
        EXPECT_FLOAT_EQ(e.fScaleX, 1);
        EXPECT_EQ(e.hitCircles.nCount, 0);
    }
}

TEST(SpdReaderTest, ElementsPastTheImageAreInvalidAndStopASequence) {
    SpdRun run;
    run.Read("el,0,4,0,0,32,32,2\nsp,3,0,0,1,2\n", 48, 48);
    EXPECT_TRUE(El(run, 0).bValid);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(El(run, i).bValid);
    EXPECT_EQ(run.errors, (std::vector<std::string>{
                              Err(1, "エレメント(ID:1)の領域がビットマップからハミでてます。"),
                              Err(1, "エレメント(ID:2)の領域がビットマップからハミでてます。"),
                              Err(1, "エレメント(ID:3)の領域がビットマップからハミでてます。"),
                              Err(2, "未定義のエレメント(ID:1)がシーケンス中に現れました。"),
                          }));
    const CSpriteSequence& s = run.sequences.at(3);
    EXPECT_TRUE(s.bValid);
    EXPECT_EQ(s.Seq, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(s.Looper, 0);
}

TEST(SpdReaderTest, ErrorLinesAreCp932) {
    SpdRun run;
    run.Read("el,0,1\n");
    ASSERT_EQ(run.raw.size(), 1u);
    EXPECT_EQ(run.raw[0], Convert(Err(1, "elの引数は7個である必要があります。"), "CP932", "UTF-8") + "\r\n");
}

TEST(SpdReaderTest, EveryErrorLine) {
    // Elements 0 and 1 exist and are valid, 2 lies outside the image.
    const std::string setup = "el,0,2,0,0,16,16,2\nel,2,1,60,0,16,16,1\nsp,9,0,0\n";
    struct Case {
        const char* line;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {"el,5,1,0,0,8,8", {"elの引数は7個である必要があります。"}},
        {"el,5,1,0,0,8,8,1,1", {"elの引数は7個である必要があります。"}},
        {"el,1,1,0,0,8,8,1", {"同じエレメント(ID:1)が二重に定義されました。"}},
        {"el,5,1,60,60,8,8,1", {"エレメント(ID:5)の領域がビットマップからハミでてます。"}},
        {"et,0,1,1,1,1", {"etの引数は6個である必要があります。"}},
        {"et,0,1,1,1,1,1,1", {"etの引数は6個である必要があります。"}},
        {"et,2,1,8,8,1,1", {"未定義のエレメント(ID:2)にet(エレメント変換)が指定されました。"}},
        {"et,7,1,8,8,1,1", {"未定義のエレメント(ID:7)にet(エレメント変換)が指定されました。"}},
        {"ec,0,1,0,0", {"ecの引数は5個以上である必要があります。"}},
        {"ec,0,1,0,0,4,1", {"予期しない場所でデータが切れました。"}},
        {"ec,0,1,0,0,4,1,2", {"予期しない場所でデータが切れました。"}},
        {"ec,2,1,0,0,4", {"未定義のエレメント(ID:2)にec(衝突エリア)が指定されました。"}},
        {"sp,4,0", {"spの引数は3個以上である必要があります。"}},
        {"sp,4,0,0,2,1", {"未定義のエレメント(ID:2)がシーケンス中に現れました。"}},
        {"sp,4,0,0,-1", {"未定義のエレメント(ID:-1)がシーケンス中に現れました。"}},
        {"sp,9,0,1", {"スプライトシーケンス(ID:9)が二重に定義されました。"}},
        // Numbers the format gives no meaning to are refused.
        {"el,5,2,0,0,8,8,0", {"elの列数(0)は1以上である必要があります。"}},
        {"el,-1,1,0,0,8,8,1", {"エレメント(ID:-1)の指定が範囲外です。"}},
        {"el,65535,2,0,0,8,8,1", {"エレメント(ID:65536)の指定が範囲外です。"}},
        {"et,0,2147483647,1,1,1,1", {"エレメント(ID:2147483646)の指定が範囲外です。"}},
        {"ec,-3,1,0,0,4", {"エレメント(ID:-3)の指定が範囲外です。"}},
        {"et,0,1,1e999,1,1,1", {"etの値が範囲外です。"}},
        {"et,0,1,1,1,100000,1", {"etの値が範囲外です。"}},
        {"sp,-1,0,0", {"スプライトシーケンス(ID:-1)の番号が範囲外です。"}},
        {"sp,65536,0,0", {"スプライトシーケンス(ID:65536)の番号が範囲外です。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SpdRun run;
        run.Read(setup);
        ASSERT_EQ(run.errors.size(), 1u) << "set-up reports only element 2";
        run.errors.clear();
        const std::vector<CSpriteElement> before = run.elements;
        run.Read(std::string(c.line) + "\n");
        std::vector<std::string> expected;
        for (const std::string& d : c.details)
            expected.push_back(Err(1, d));
        EXPECT_EQ(run.errors, expected);
        ASSERT_GE(run.elements.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(run.elements[i].nWidth, before[i].nWidth) << "a refused line changes nothing";
            EXPECT_EQ(run.elements[i].hitCircles.nCount, before[i].hitCircles.nCount);
        }
        EXPECT_EQ(run.sequences.at(9).Seq, (std::vector<std::int32_t>{0}));
    }
}

TEST(SpdReaderTest, LineNumbersCountEveryPhysicalLine) {
    SpdRun run;
    run.Read("# sheet\r\n\r\nel,0,1,0,0,8,8,1\r\n#el,0,1\r\n\r\nel,0,1,0,0,8,8,1\r\nsp,1,0,0,5");
    EXPECT_EQ(run.errors, (std::vector<std::string>{
                              Err(6, "同じエレメント(ID:0)が二重に定義されました。"),
                              Err(7, "未定義のエレメント(ID:5)がシーケンス中に現れました。"),
                          }));
    EXPECT_EQ(run.sequences.at(1).Seq, (std::vector<std::int32_t>{0}));
}

TEST(SpdReaderTest, CommandWordIsFoundBySubstringInOrder) {
    struct Case {
        const char* line;
        bool definesElement;
    };
    const Case cases[] = {
        {"el,0,1,0,0,8,8,1", true},    {" el ,0,1,0,0,8,8,1", true},
        {"model,0,1,0,0,8,8,1", true}, {"#el,0,1,0,0,8,8,1", false},
        {"el#,0,1,0,0,8,8,1", false},  {"EL,0,1,0,0,8,8,1", false},
        {"xx,0,1,0,0,8,8,1", false},   {"", false},
    };
    for (const Case& c : cases) {
        SpdRun run;
        run.Read(std::string(c.line) + "\n");
        EXPECT_TRUE(run.errors.empty()) << c.line;
        EXPECT_EQ(!run.elements.empty() && run.elements[0].bValid, c.definesElement) << c.line;
    }
    // "el" is tested before "sp": a word holding both is an el line with the wrong field count.
    SpdRun both;
    both.Read("spel,1,0,0\n");
    EXPECT_EQ(both.errors, std::vector<std::string>{Err(1, "elの引数は7個である必要があります。")});
    EXPECT_TRUE(both.sequences.empty());
    // Only the first field is the command word.
    SpdRun later;
    later.Read("x,el,sp\n");
    EXPECT_TRUE(later.errors.empty());
}

TEST(SpdReaderTest, MissingFieldsReadAsZero) {
    SpdRun run;
    run.Read("el,,2,,,16,8,\nel,,1,,,16,8,1\n");
    EXPECT_EQ(run.errors, std::vector<std::string>{Err(1, "elの列数(0)は1以上である必要があります。")});
    run.errors.clear();
    ASSERT_EQ(run.elements.size(), 1u);
    EXPECT_TRUE(El(run, 0).bValid);
    EXPECT_FLOAT_EQ(El(run, 0).fU1, 0.25f);
    EXPECT_FLOAT_EQ(El(run, 0).fV1, 0.125f);
    run.Read("el,3,0,0,0,8,8,1\nel,3,-2,0,0,8,8,1\n");
    EXPECT_TRUE(run.errors.empty()) << "a count of 0 or less does nothing";
    EXPECT_EQ(run.elements.size(), 1u);
}

TEST(SpdReaderTest, GridWrapsIntoRowsAndGrowsTheTable) {
    SpdRun run;
    run.Read("el,10,5,4,8,10,6,2\n");
    ASSERT_EQ(run.elements.size(), 15u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_FALSE(El(run, i).bValid) << "gap elements start undefined";
        EXPECT_EQ(El(run, i).hitCircles.nCount, 0);
        EXPECT_FALSE(El(run, i).hitCircles.bRotates);
    }
    const CSpriteElement& e4 = El(run, 14); // column 0, row 2
    EXPECT_FLOAT_EQ(e4.fU0, 4.0f / 64);
    EXPECT_FLOAT_EQ(e4.fV0, 20.0f / 64);
    EXPECT_FLOAT_EQ(e4.fV1, 26.0f / 64);
    const CSpriteElement& e1 = El(run, 11); // column 1, row 0
    EXPECT_FLOAT_EQ(e1.fU0, 14.0f / 64);
    EXPECT_FLOAT_EQ(e1.fU1, 24.0f / 64);
}

TEST(SpdReaderTest, ImageWithoutSizeHoldsNoElement) {
    SpdRun run;
    run.Read("el,0,1,0,0,8,8,1\n", 0, 0);
    EXPECT_FALSE(El(run, 0).bValid);
    EXPECT_EQ(run.errors,
              std::vector<std::string>{Err(1, "エレメント(ID:0)の領域がビットマップからハミでてます。")});
}

TEST(SpdReaderTest, TransformScalesTheElementAndItsCircles) {
    SpdRun run;
    run.Read("el,0,4,0,0,32,32,2\net,0,1,16,16,2,2\nec,0,1,0,0,10\n");
    EXPECT_TRUE(run.errors.empty());
    const CSpriteElement& e = El(run, 0);
    EXPECT_EQ(e.nWidth, 64);
    EXPECT_EQ(e.nHeight, 64);
    EXPECT_FLOAT_EQ(e.fCenterX, 32);
    EXPECT_FLOAT_EQ(e.fCenterY, 32);
    EXPECT_FLOAT_EQ(e.fScaleX, 2);
    ASSERT_EQ(e.hitCircles.nCount, 1);
    EXPECT_FLOAT_EQ(e.hitCircles.circle[0].fR, 20);
    EXPECT_FALSE(e.hitCircles.bRotates);
    EXPECT_EQ(El(run, 1).nWidth, 32) << "only the named element";
}

TEST(SpdReaderTest, CirclesAreScaledWhicheverLineComesFirst) {
    SpdRun first, second;
    first.Read("el,0,1,0,0,30,30,1\net,0,1,0,0,2,0.5\nec,0,1,4,6,10,-2,0,3\n");
    second.Read("el,0,1,0,0,30,30,1\nec,0,1,4,6,10,-2,0,3\net,0,1,0,0,2,0.5\n");
    for (const SpdRun* run : {&first, &second}) {
        EXPECT_TRUE(run->errors.empty());
        const CHitCircleSet& set = El(*run, 0).hitCircles;
        ASSERT_EQ(set.nCount, 2);
        EXPECT_FLOAT_EQ(set.circle[0].fX, 8);
        EXPECT_FLOAT_EQ(set.circle[0].fY, 3);
        EXPECT_FLOAT_EQ(set.circle[0].fR, 5);
        EXPECT_FLOAT_EQ(set.circle[1].fX, -4);
        EXPECT_FLOAT_EQ(set.circle[1].fR, 1.5f);
        EXPECT_TRUE(set.bRotates);
    }
    // Width and height are truncated toward zero.
    EXPECT_EQ(El(first, 0).nWidth, 60);
    SpdRun odd;
    odd.Read("el,0,1,0,0,7,7,1\net,0,1,3.5,3.5,0.5,-0.5\n");
    EXPECT_EQ(El(odd, 0).nWidth, 3);
    EXPECT_EQ(El(odd, 0).nHeight, -3);
    EXPECT_FLOAT_EQ(El(odd, 0).fCenterY, -1.75f);
}

TEST(SpdReaderTest, TransformGoesOnPastUndefinedElements) {
    SpdRun run;
    run.Read("el,0,1,0,0,8,8,1\nel,2,1,0,0,8,8,1\net,0,3,4,4,2,2\n");
    EXPECT_EQ(run.errors, std::vector<std::string>{
                              Err(3, "未定義のエレメント(ID:1)にet(エレメント変換)が指定されました。")});
    EXPECT_EQ(El(run, 0).nWidth, 16);
    EXPECT_EQ(El(run, 2).nWidth, 16);
}

TEST(SpdReaderTest, HitCircleLists) {
    auto triples = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "," + std::to_string(i + 1) + ",0,2";
        return s;
    };
    struct Case {
        const char* name;
        std::string line;
        int count;
        bool rotates;
    };
    const Case cases[] = {
        {"one centred circle", "ec,0,1,0,0,5", 1, false},
        {"one circle off centre", "ec,0,1,1,0,5", 1, true},
        {"one circle below centre", "ec,0,1,0,3,5", 1, true},
        {"two circles", "ec,0,1,0,0,5,0,0,5", 2, true},
        {"forty triples keep 38", "ec,0,1" + triples(40), 38, true},
        {"a cut triple past the 38th is ignored", "ec,0,1" + triples(38) + ",1,2", 38, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpdRun run;
        run.Read("el,0,2,0,0,8,8,2\nec,0,2,9,9,9\n" + c.line + "\n");
        EXPECT_TRUE(run.errors.empty());
        EXPECT_EQ(El(run, 0).hitCircles.nCount, c.count) << "the new list replaces the old";
        EXPECT_EQ(El(run, 0).hitCircles.bRotates, c.rotates);
        EXPECT_EQ(El(run, 1).hitCircles.nCount, 1);
    }
}

TEST(SpdReaderTest, SequenceLooperIsClamped) {
    struct Case {
        int looper;
        int expected;
    };
    for (Case c : {Case{9, 2}, Case{-7, -1}, Case{0, 0}, Case{2, 2}, Case{3, 2}}) {
        SpdRun run;
        run.Read("el,0,3,0,0,8,8,3\nsp,5," + std::to_string(c.looper) + ",0,1,2\n");
        const CSpriteSequence& s = run.sequences.at(5);
        EXPECT_TRUE(s.bValid);
        EXPECT_EQ(s.Looper, c.expected) << "looper " << c.looper;
        EXPECT_EQ(s.SeqLen, 3);
        EXPECT_EQ(s.TableID, 0);
    }
}

TEST(SpdReaderTest, SequenceIdsAreSharedByAllTables) {
    std::vector<CSpriteElement> table1, table2;
    std::vector<CSpriteSequence> sequences;
    std::vector<std::string> errors;
    auto sink = [&](const std::string& line) { errors.push_back(ToUtf8(line.substr(0, line.size() - 2))); };
    const auto lines = SplitSpdText("el,0,2,0,0,8,8,2\nsp,5,0,1\n");
    ReadSpriteDefinition(lines, {"a.spd", 1, 64, 64}, table1, sequences, sink);
    ReadSpriteDefinition(lines, {"b.spd", 2, 64, 64}, table2, sequences, sink);
    EXPECT_EQ(errors, std::vector<std::string>{"spd読み込みエラー:b.spd(2行目) "
                                               "スプライトシーケンス(ID:5)が二重に定義されました。"});
    ASSERT_EQ(sequences.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(sequences[static_cast<std::size_t>(i)].bValid) << "the list grows with invalid entries";
    EXPECT_EQ(sequences[5].TableID, 1);

    // Releasing the first table frees the id for the second.
    InvalidateTableSequences(sequences, 2);
    EXPECT_TRUE(sequences[5].bValid);
    InvalidateTableSequences(sequences, 1);
    EXPECT_FALSE(sequences[5].bValid);
    errors.clear();
    ReadSpriteDefinition(lines, {"b.spd", 2, 64, 64}, table2, sequences, sink);
    const std::vector<std::string> doubled = {
        "spd読み込みエラー:b.spd(1行目) 同じエレメント(ID:0)が二重に定義されました。",
        "spd読み込みエラー:b.spd(1行目) 同じエレメント(ID:1)が二重に定義されました。"};
    EXPECT_EQ(errors, doubled);
    EXPECT_TRUE(sequences[5].bValid);
    EXPECT_EQ(sequences[5].TableID, 2);
}

// A description read ahead defines its sequences only when it is applied:
// what other tables defined in between decides, as it does for a reading
// made then. Its error lines keep their order around those of the sequences.
TEST(SpdReaderTest, SequencesReadAheadAreDefinedWhenApplied) {
    const auto fields = [] {
        std::vector<std::vector<std::string>> f;
        for (const std::string& line : SplitSpdText("el,0,2,0,0,8,8,2\nsp,5,0,1\nsp,6,0,0,9\nsp,6,0,1\n"))
            f.push_back(SplitSpdLine(line));
        return f;
    }();
    struct Case {
        const char* name;
        bool bOtherFirst; // another table defines sequence 5 between reading and applying
        std::vector<std::string> errors;
        int table5;
    };
    const Case cases[] = {
        {"alone",
         false,
         {"spd読み込みエラー:a.spd(3行目) 未定義のエレメント(ID:9)がシーケンス中に現れました。",
          "spd読み込みエラー:a.spd(4行目) スプライトシーケンス(ID:6)が二重に定義されました。"},
         1},
        {"after another table",
         true,
         {"spd読み込みエラー:a.spd(2行目) スプライトシーケンス(ID:5)が二重に定義されました。",
          "spd読み込みエラー:a.spd(3行目) 未定義のエレメント(ID:9)がシーケンス中に現れました。",
          "spd読み込みエラー:a.spd(4行目) スプライトシーケンス(ID:6)が二重に定義されました。"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpriteDefReading reading = ReadSpriteDefinitionAhead(fields, "a.spd", 64, 64);
        std::vector<CSpriteSequence> sequences;
        std::vector<CSpriteElement> other, elements;
        if (c.bOtherFirst)
            ReadSpriteDefinition(SplitSpdText("el,0,1,0,0,8,8,1\nsp,5,0,0\n"), {"b.spd", 2, 64, 64}, other,
                                 sequences, nullptr);
        std::vector<std::string> errors;
        ApplySpriteDefinition(
            reading, {"a.spd", 1, 64, 64}, elements, sequences,
            [&](const std::string& line) { errors.push_back(ToUtf8(line.substr(0, line.size() - 2))); });
        EXPECT_EQ(errors, c.errors);
        ASSERT_EQ(elements.size(), 2u);
        EXPECT_TRUE(elements[1].bValid);
        ASSERT_GE(sequences.size(), 7u);
        EXPECT_EQ(sequences[5].TableID, c.table5);
        EXPECT_EQ(sequences[6].TableID, 1);
        EXPECT_EQ(sequences[6].Seq, (std::vector<std::int32_t>{0})) << "ids up to the undefined one";
    }
}

TEST(SpdReaderTest, SequenceWithoutValidIdsStaysInvalid) {
    SpdRun run;
    run.Read("el,0,1,0,0,8,8,1\nsp,2,0,4,0\n");
    EXPECT_EQ(run.errors,
              std::vector<std::string>{Err(2, "未定義のエレメント(ID:4)がシーケンス中に現れました。")});
    ASSERT_EQ(run.sequences.size(), 3u);
    EXPECT_FALSE(run.sequences[2].bValid);
    // It may still be defined later.
    run.Read("sp,2,0,0\n");
    EXPECT_TRUE(run.sequences[2].bValid);
}

TEST(SpriteSequenceTest, FramesAndDump) {
    CSpriteSequence s;
    EXPECT_EQ(s.Dump(), "[invalid]");
    s.Set(3, {7, 8, 9}, 1);
    EXPECT_EQ(s.GetElementId(-1), -1);
    EXPECT_EQ(s.GetElementId(0), 7);
    EXPECT_EQ(s.GetElementId(2), 9);
    EXPECT_EQ(s.GetElementId(5), 7);
    EXPECT_EQ(s.NextFrame(-1), -1);
    EXPECT_EQ(s.NextFrame(0), 1);
    EXPECT_EQ(s.NextFrame(2), 1);
    EXPECT_EQ(s.Dump(), "[TableID: 3/SeqLen:  3/Looper:  1/Seq:  7,  8,  9,<end>]");

    s.Set(4, {5}, -1);
    EXPECT_EQ(s.NextFrame(0), -1) << "a one-shot sequence ends";
    s.Set(4, {}, 0);
    EXPECT_FALSE(s.bValid);
    EXPECT_EQ(s.GetElementId(0), -1) << "a sequence without ids names no element";

    // Ids given by name are copied, its own ids kept.
    const std::vector<std::int32_t> ids{1, 2};
    s.Set(5, ids, 0);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2}));
    s.Set(6, s.Seq, 1);
    EXPECT_EQ(s.Dump(), "[TableID: 6/SeqLen:  2/Looper:  1/Seq:  1,  2,<end>]");
}

TEST(SpdFileTest, ReadsLinesFromAFileAndFailsOnAMissingOne) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("spd_test_" + std::to_string(::getpid()) + ".spd");
    {
        std::ofstream out(path, std::ios::binary);
        out << "el,0,1,0,0,8,8,1\r\n\r\nsp,0,0,0";
    }
    std::vector<std::string> lines{"stale"};
    EXPECT_TRUE(ReadSpdTextLines(path, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"el,0,1,0,0,8,8,1", "", "sp,0,0,0"}));
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadSpdTextLines(path, lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(ReadSpdTextLines(std::filesystem::temp_directory_path(), lines)) << "a folder is no file";
}

} // namespace

namespace {

TEST(SpdReaderTest, GarbageNeverBreaksTheReader) {
    // Lines built from the characters the format cares about, in every mix.
    const char alphabet[] = "elcsp#,,,,0123456789-+.e \r\n";
    CRandom random;
    random.Seed(2024);
    std::vector<CSpriteElement> elements;
    std::vector<CSpriteSequence> sequences;
    int errorLines = 0;
    for (int file = 0; file < 200; ++file) {
        std::string text;
        const std::uint32_t length = random.NextBelow(400);
        for (std::uint32_t i = 0; i < length; ++i)
            text.push_back(alphabet[random.NextBelow(sizeof alphabet - 1)]);
        ReadSpriteDefinition(SplitSpdText(text), {"g.spd", 1, 64, 32}, elements, sequences,
                             [&](const std::string& line) {
                                 ++errorLines;
                                 EXPECT_TRUE(line.ends_with("\r\n"));
                             });
    }
    EXPECT_GT(errorLines, 0);
    EXPECT_LE(elements.size(), static_cast<std::size_t>(kMaxSpriteElementId) + 1);
    EXPECT_LE(sequences.size(), static_cast<std::size_t>(kMaxSpriteSequenceId) + 1);
    for (const CSpriteElement& e : elements) {
        EXPECT_LE(e.hitCircles.nCount, CHitCircleSet::kMaxCircles);
        if (e.bValid) {
            EXPECT_TRUE(e.fU0 >= 0 && e.fU1 <= 1 && e.fV0 >= 0 && e.fV1 <= 1);
        }
    }
    for (const CSpriteSequence& s : sequences) {
        if (s.bValid) {
            EXPECT_EQ(s.SeqLen, static_cast<int>(s.Seq.size()));
            EXPECT_LT(s.Looper, s.SeqLen);
            for (std::int32_t id : s.Seq)
                EXPECT_TRUE(id >= 0 && static_cast<std::size_t>(id) < elements.size());
        }
    }
}

} // namespace
