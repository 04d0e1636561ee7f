// Reader of .x files: the 16-byte header, then a text or binary token stream
// (optionally MSZIP-compressed) of templates and data objects. Data objects are
// read by their template, so member values may be separated by any mix of commas
// and semicolons; sizes are checked against what is left of the file before
// anything is allocated.
#include "d3dx8/xfile/xfile_document.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace xfile {
namespace {

// Token ids of the binary format.
enum BinToken : std::uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOBrace = 10,
    kCBrace = 11,
    kOParen = 12,
    kCParen = 13,
    kOBracket = 14,
    kCBracket = 15,
    kOAngle = 16,
    kCAngle = 17,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kWord = 40,
    kDword = 41,
    kFloat = 42,
    kDouble = 43,
    kChar = 44,
    kUchar = 45,
    kSword = 46,
    kSdword = 47,
    kVoid = 48,
    kLpstr = 49,
    kUnicode = 50,
    kCstring = 51,
    kArray = 52,
};

enum class Tok {
    End,
    Name,
    String,
    Integer,
    Float,
    Guid,
    IntList,
    FloatList,
    OBrace,
    CBrace,
    OBracket,
    CBracket,
    OParen,
    CParen,
    Dot,
    Comma,
    Semicolon,
    Keyword, // binary keywords (template, array, primitive types)
};

struct Token {
    Tok type = Tok::End;
    // Names and strings point into the file image, which outlives the reading.
    std::string_view text;
    std::int64_t integer = 0;
    double number = 0;
    GUID guid{};
    std::uint16_t keyword = 0;
    // Lists of the binary format are read in place.
    std::size_t listPos = 0;
    std::uint32_t listCount = 0;
    // Only the fields of the token's type are read: Next clears the others, the
    // quick paths for values and separators leave them.

    void Reset() {
        type = Tok::End;
        text = {};
        integer = 0;
        number = 0;
        keyword = 0;
        listPos = 0;
        listCount = 0;
    }
};

struct Failure {
    ParseError error;
    std::string message;
};

std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t ReadU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

// Character classes of the text format (ASCII only: other bytes are none of them).
enum CharClass : std::uint8_t {
    kBlank = 1,      // white space other than the line end, and NUL
    kDigit = 2,      // 0-9
    kNameStart = 4,  // letters and '_'
    kNamePart = 8,   // letters, digits, '_' and '-'
    kSeparator = 16, // what lies between two values: white space, line ends, ',' and ';'
};

constexpr std::array<std::uint8_t, 256> MakeCharClasses() {
    std::array<std::uint8_t, 256> c{};
    for (char b : {' ', '\t', '\r', '\f', '\v', '\0'})
        c[std::uint8_t(b)] |= kBlank | kSeparator;
    for (char b : {'\n', ',', ';'})
        c[std::uint8_t(b)] |= kSeparator;
    for (int d = '0'; d <= '9'; ++d)
        c[std::size_t(d)] |= kDigit | kNamePart;
    for (int l = 'a'; l <= 'z'; ++l) {
        c[std::size_t(l)] |= kNameStart | kNamePart;
        c[std::size_t(l - 'a' + 'A')] |= kNameStart | kNamePart;
    }
    c[std::uint8_t('_')] |= kNameStart | kNamePart;
    c[std::uint8_t('-')] |= kNamePart;
    return c;
}
constexpr std::array<std::uint8_t, 256> kCharClass = MakeCharClasses();

bool Is(std::uint8_t c, CharClass k) {
    return (kCharClass[c] & k) != 0;
}

// Powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

class TextLexer {
public:
    TextLexer(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    std::string Where() const { return "line " + std::to_string(line_); }
    std::size_t Remaining() const { return n_ - pos_; }
    double ListValue(const Token&, std::uint32_t) const { return 0; }

    // False with `fail` set at a malformed token; an End token at the end.
    bool Next(Token& t, Failure& fail) {
        t.Reset();
        SkipSpaceAndComments();
        if (pos_ >= n_) {
            t.type = Tok::End;
            return true;
        }
        const std::uint8_t c = p_[pos_];
        switch (c) {
        case '{':
            return Single(t, Tok::OBrace);
        case '}':
            return Single(t, Tok::CBrace);
        case '[':
            return Single(t, Tok::OBracket);
        case ']':
            return Single(t, Tok::CBracket);
        case '(':
            return Single(t, Tok::OParen);
        case ')':
            return Single(t, Tok::CParen);
        case ',':
            return Single(t, Tok::Comma);
        case ';':
            return Single(t, Tok::Semicolon);
        case '<':
            return LexGuid(t, fail);
        case '"':
            return LexString(t, fail);
        case '.':
            if (!(pos_ + 1 < n_ && Is(p_[pos_ + 1], kDigit))) return Single(t, Tok::Dot);
            return LexNumber(t, fail);
        case '-':
        case '+':
            return LexNumber(t, fail);
        default:
            break;
        }
        if (Is(c, kDigit)) return LexNumber(t, fail);
        if (Is(c, kNameStart)) {
            const std::size_t s = pos_;
            while (pos_ < n_ && Is(p_[pos_], kNamePart))
                ++pos_;
            t.type = Tok::Name;
            t.text = {reinterpret_cast<const char*>(p_ + s), pos_ - s};
            return true;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "unexpected character 0x%02X", unsigned(c));
        fail = {ParseError::ParseError, Where() + ": " + buf};
        return false;
    }

    // The token after the current comma or semicolon and any that follow it:
    // the same as calling Next until another kind of token comes, without
    // making a token of each separator.
    [[gnu::always_inline]] bool NextAfterSeparators(Token& t, Failure& fail) {
        for (;;) {
            while (pos_ < n_ && Is(p_[pos_], kSeparator))
                line_ += p_[pos_++] == '\n';
            if (pos_ < n_ && (p_[pos_] == '#' || p_[pos_] == '/')) {
                const std::size_t at = pos_;
                SkipSpaceAndComments();
                if (pos_ != at) continue;
            }
            // Most often another value.
            if (pos_ < n_ && (Is(p_[pos_], kDigit) || p_[pos_] == '-')) return LexNumber(t, fail);
            return Next(t, fail);
        }
    }

    // Next, with the separator that most often follows a value taken at once.
    bool NextQuick(Token& t, Failure& fail) {
        if (pos_ < n_ && (p_[pos_] == ';' || p_[pos_] == ','))
            return Single(t, p_[pos_] == ';' ? Tok::Semicolon : Tok::Comma);
        return Next(t, fail);
    }

private:
    bool Single(Token& t, Tok type) {
        t.type = type;
        ++pos_;
        return true;
    }

    void SkipSpaceAndComments() {
        while (pos_ < n_) {
            const std::uint8_t c = p_[pos_];
            if (Is(c, kBlank)) {
                ++pos_;
            } else if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == '#' || (c == '/' && pos_ + 1 < n_ && p_[pos_ + 1] == '/')) {
                const void* end = std::memchr(p_ + pos_, '\n', n_ - pos_);
                pos_ = end ? std::size_t(static_cast<const std::uint8_t*>(end) - p_) : n_;
            } else {
                break;
            }
        }
    }

    bool LexString(Token& t, Failure& fail) {
        const int startLine = line_;
        std::size_t s = ++pos_;
        while (pos_ < n_ && p_[pos_] != '"') {
            if (p_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= n_) {
            fail = {ParseError::ParseError, "line " + std::to_string(startLine) + ": unterminated string"};
            return false;
        }
        t.type = Tok::String;
        t.text = {reinterpret_cast<const char*>(p_ + s), pos_ - s};
        ++pos_;
        return true;
    }

    bool LexGuid(Token& t, Failure& fail) {
        std::size_t s = ++pos_;
        while (pos_ < n_ && p_[pos_] != '>' && p_[pos_] != '\n')
            ++pos_;
        if (pos_ >= n_ || p_[pos_] != '>') {
            fail = {ParseError::ParseError, Where() + ": unterminated <GUID>"};
            return false;
        }
        std::string text(reinterpret_cast<const char*>(p_ + s), pos_ - s);
        ++pos_;
        if (!ParseGuidText(text, t.guid)) {
            fail = {ParseError::ParseError, Where() + ": malformed GUID <" + text + ">"};
            return false;
        }
        t.type = Tok::Guid;
        return true;
    }

    static bool ParseGuidText(const std::string& raw, GUID& g) {
        std::string hex;
        std::vector<std::size_t> dashes;
        for (char c : raw) {
            if (c == ' ' || c == '\t') continue;
            if (c == '-') {
                dashes.push_back(hex.size());
                continue;
            }
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            hex += c;
        }
        const std::vector<std::size_t> want{8, 12, 16, 20};
        if (hex.size() != 32 || dashes != want) return false;
        auto part = [&](std::size_t at, std::size_t len) {
            return std::uint32_t(std::strtoul(hex.substr(at, len).c_str(), nullptr, 16));
        };
        g.Data1 = part(0, 8);
        g.Data2 = WORD(part(8, 4));
        g.Data3 = WORD(part(12, 4));
        for (int i = 0; i < 8; ++i)
            g.Data4[i] = BYTE(part(16 + 2 * std::size_t(i), 2));
        return true;
    }

    // Reads the digits from `i` on into `value` (which wraps past 19 digits) and
    // `count`; returns where they end. Eight bytes at a time where the file has
    // them: which of them are digits, and their value, by word arithmetic.
    [[gnu::always_inline]] std::size_t ScanDigits(std::size_t i, std::uint64_t& value, int& count) const {
        static constexpr std::uint64_t kPowers[] = {1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000};
        while (n_ - i >= 8) {
            std::uint64_t word; // the first byte lowest
            std::memcpy(&word, p_ + i, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            // Each byte less '0' (digits become 0-9); a byte is a digit when that
            // is below 10, seen in the top bit of the byte plus 0x76 (no carries:
            // the top bits are taken out first and or-ed back in).
            const std::uint64_t d = word ^ 0x3030303030303030ull;
            const std::uint64_t other =
                (((d & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | d) & 0x8080808080808080ull;
            const int k = other ? std::countr_zero(other) >> 3 : 8;
            if (k == 0) return i;
            // The k digits moved to the top, so that zeros lead, then combined in
            // pairs, pairs of pairs and the two halves.
            std::uint64_t v = d << (8 * (8 - k));
            v = v * 10 + (v >> 8);
            v = ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
                 ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
                32;
            value = value * kPowers[k] + v;
            count += k;
            i += std::size_t(k);
            if (k < 8) return i;
        }
        for (; i < n_ && Is(p_[i], kDigit); ++i, ++count)
            value = value * 10 + std::uint64_t(p_[i] - '0');
        return i;
    }

    // A number: [+-] digits [. digits] [e [+-] digits], read in one pass. Values
    // of at most 19 digits whose mantissa and power of ten a double holds exactly
    // come out of one multiplication or division, which rounds as a full decimal
    // conversion does; all others go through from_chars.
    [[gnu::always_inline]] bool LexNumber(Token& t, Failure& fail) {
        const std::size_t s = pos_;
        std::size_t i = pos_;
        const bool negative = p_[i] == '-';
        if (p_[i] == '-' || p_[i] == '+') ++i;
        std::uint64_t mantissa = 0;
        int digitCount = 0, fractionDigits = 0;
        bool isFloat = false;
        i = ScanDigits(i, mantissa, digitCount);
        if (i < n_ && p_[i] == '.') {
            isFloat = true;
            const int before = digitCount;
            i = ScanDigits(i + 1, mantissa, digitCount);
            fractionDigits = digitCount - before;
        }
        int exponent = 0;
        if (digitCount > 0 && i < n_ && (p_[i] == 'e' || p_[i] == 'E')) {
            std::size_t e = i + 1;
            bool negativeExponent = false;
            if (e < n_ && (p_[e] == '-' || p_[e] == '+')) negativeExponent = p_[e++] == '-';
            if (e < n_ && Is(p_[e], kDigit)) {
                isFloat = true;
                for (i = e; i < n_ && Is(p_[i], kDigit); ++i)
                    exponent = std::min(exponent * 10 + (p_[i] - '0'), 100000);
                if (negativeExponent) exponent = -exponent;
            }
        }
        pos_ = i;
        if (digitCount == 0 || (pos_ < n_ && (Is(p_[pos_], kNameStart) || p_[pos_] == '#')))
            return NumberFault("malformed number", s, fail);
        if (isFloat) {
            t.type = Tok::Float;
            t.integer = 0;
            const int scale = exponent - fractionDigits;
            if (digitCount <= 19 && mantissa <= (std::uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
                const double m = double(mantissa);
                const double v = scale >= 0 ? m * kExactPowers[scale] : m / kExactPowers[-scale];
                t.number = negative ? -v : v;
            } else {
                t.number = LongFloat(s);
            }
            return true;
        }
        long long v = 0;
        if (digitCount <= 18)
            v = negative ? -static_cast<long long>(mantissa) : static_cast<long long>(mantissa);
        else
            v = LongInteger(s);
        if (v > 0xFFFFFFFFll || v < -0x80000000ll) return NumberFault("integer out of range", s, fail);
        t.type = Tok::Integer;
        t.integer = v;
        t.number = double(v);
        return true;
    }

    // The number from `s` to the current position, from_chars taking no '+'.
    const char* NumberStart(std::size_t s) const {
        return reinterpret_cast<const char*>(p_ + s + (p_[s] == '+' ? 1 : 0));
    }
    const char* NumberEnd() const { return reinterpret_cast<const char*>(p_ + pos_); }

    [[gnu::noinline]] double LongFloat(std::size_t s) const {
        double d = 0;
        auto [end, ec] = std::from_chars(NumberStart(s), NumberEnd(), d);
        if (ec == std::errc::result_out_of_range || end != NumberEnd()) {
            // Beyond a double's range: infinity or zero, as strtod gives them.
            d = std::strtod(std::string(reinterpret_cast<const char*>(p_ + s), NumberEnd()).c_str(), nullptr);
        }
        return d;
    }

    // Past 18 digits; anything that fails is out of range.
    [[gnu::noinline]] long long LongInteger(std::size_t s) const {
        long long v = 0;
        auto [end, ec] = std::from_chars(NumberStart(s), NumberEnd(), v);
        if (ec != std::errc{} || end != NumberEnd()) v = std::numeric_limits<long long>::max();
        return v;
    }

    [[gnu::noinline, gnu::cold]] bool NumberFault(const char* what, std::size_t s, Failure& fail) const {
        fail = {ParseError::ParseError, Where() + ": " + what + " '" +
                                            std::string(reinterpret_cast<const char*>(p_ + s), NumberEnd()) +
                                            "'"};
        return false;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

class BinaryLexer {
public:
    BinaryLexer(const std::uint8_t* p, std::size_t n, bool doubles) : p_(p), n_(n), doubles_(doubles) {}

    std::string Where() const { return "byte " + std::to_string(tokenStart_ + 16); }
    std::size_t Remaining() const { return n_ - pos_; }

    bool NextQuick(Token& t, Failure& fail) { return Next(t, fail); }

    // The token after the current comma or semicolon and any that follow it.
    bool NextAfterSeparators(Token& t, Failure& fail) {
        do {
            if (!Next(t, fail)) return false;
        } while (t.type == Tok::Comma || t.type == Tok::Semicolon);
        return true;
    }

    double ListValue(const Token& t, std::uint32_t i) const {
        if (t.type == Tok::IntList) return double(ReadU32(p_ + t.listPos + 4 * std::size_t(i)));
        if (doubles_) {
            double d;
            std::memcpy(&d, p_ + t.listPos + 8 * std::size_t(i), 8);
            return d;
        }
        float f;
        std::memcpy(&f, p_ + t.listPos + 4 * std::size_t(i), 4);
        return f;
    }

    bool Next(Token& t, Failure& fail) {
        t.Reset();
        tokenStart_ = pos_;
        if (pos_ >= n_) {
            t.type = Tok::End;
            return true;
        }
        if (!Need(2, fail)) return false;
        const std::uint16_t id = ReadU16(p_ + pos_);
        pos_ += 2;
        switch (id) {
        case kName:
        case kString: {
            if (!Need(4, fail)) return false;
            const std::uint32_t count = ReadU32(p_ + pos_);
            pos_ += 4;
            if (!Need(count, fail)) return false;
            t.text = {reinterpret_cast<const char*>(p_ + pos_), count};
            pos_ += count;
            t.type = id == kName ? Tok::Name : Tok::String;
            if (id == kString) {
                // A string carries the separator that ends it: a DWORD token id as
                // the format describes, or a WORD as some writers put it (ids are
                // never 0, so a zero high half tells the DWORD form).
                if (!Need(2, fail)) return false;
                const std::uint16_t term = ReadU16(p_ + pos_);
                if (term != kSemicolon && term != kComma) return Bad("bad string terminator", fail);
                pos_ += 2;
                if (n_ - pos_ >= 2 && ReadU16(p_ + pos_) == 0) pos_ += 2;
            }
            return true;
        }
        case kInteger:
            if (!Need(4, fail)) return false;
            t.type = Tok::Integer;
            t.integer = ReadU32(p_ + pos_);
            t.number = double(t.integer);
            pos_ += 4;
            return true;
        case kGuid:
            if (!Need(16, fail)) return false;
            t.type = Tok::Guid;
            t.guid.Data1 = ReadU32(p_ + pos_);
            t.guid.Data2 = ReadU16(p_ + pos_ + 4);
            t.guid.Data3 = ReadU16(p_ + pos_ + 6);
            std::memcpy(t.guid.Data4, p_ + pos_ + 8, 8);
            pos_ += 16;
            return true;
        case kIntegerList:
        case kFloatList: {
            if (!Need(4, fail)) return false;
            const std::uint32_t count = ReadU32(p_ + pos_);
            pos_ += 4;
            const std::size_t elem = id == kFloatList && doubles_ ? 8 : 4;
            if (count > Remaining() / elem)
                return Bad("list of " + std::to_string(count) + " values past the end", fail);
            t.type = id == kIntegerList ? Tok::IntList : Tok::FloatList;
            t.listPos = pos_;
            t.listCount = count;
            pos_ += count * elem;
            return true;
        }
        case kOBrace:
            t.type = Tok::OBrace;
            return true;
        case kCBrace:
            t.type = Tok::CBrace;
            return true;
        case kOBracket:
            t.type = Tok::OBracket;
            return true;
        case kCBracket:
            t.type = Tok::CBracket;
            return true;
        case kOParen:
            t.type = Tok::OParen;
            return true;
        case kCParen:
            t.type = Tok::CParen;
            return true;
        case kDot:
            t.type = Tok::Dot;
            return true;
        case kComma:
            t.type = Tok::Comma;
            return true;
        case kSemicolon:
            t.type = Tok::Semicolon;
            return true;
        case kOAngle:
        case kCAngle:
            return Bad("unexpected angle bracket", fail);
        case kTemplate:
        case kWord:
        case kDword:
        case kFloat:
        case kDouble:
        case kChar:
        case kUchar:
        case kSword:
        case kSdword:
        case kVoid:
        case kLpstr:
        case kUnicode:
        case kCstring:
        case kArray:
            t.type = Tok::Keyword;
            t.keyword = id;
            return true;
        default:
            return Bad("unknown token " + std::to_string(id), fail);
        }
    }

private:
    bool Need(std::size_t bytes, Failure& fail) {
        if (bytes > n_ - pos_) return Bad("truncated token", fail);
        return true;
    }
    bool Bad(const std::string& what, Failure& fail) {
        fail = {ParseError::ParseError, Where() + ": " + what};
        return false;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    bool doubles_;
    std::size_t pos_ = 0;
    std::size_t tokenStart_ = 0;
};

bool EqualsNoCase(std::string_view a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Nesting of objects and of template types inside templates.
constexpr int kMaxDepth = 64;

template <typename Lexer> class Parser {
public:
    Parser(Lexer& lex, Document& doc) : lex_(lex), doc_(doc) {}

    bool Run(Failure& fail) {
        fail_ = &fail;
        if (!Advance()) return false;
        for (;;) {
            if (tok_.type == Tok::End) break;
            if (IsKeyword(tok_, kTemplate)) {
                if (!ParseTemplate()) return false;
            } else if (tok_.type == Tok::Name) {
                auto node = ParseObject(0);
                if (!node) return false;
                doc_.objects.push_back(std::move(node));
            } else {
                return Error(ParseError::ParseError, "expected a template or a data object");
            }
        }
        return ResolveReferences();
    }

private:
    bool Advance() { return lex_.Next(tok_, *fail_); }
    // From a comma or semicolon to the next token of another kind.
    [[gnu::always_inline]] bool SkipSeparators() { return lex_.NextAfterSeparators(tok_, *fail_); }

    bool Error(ParseError e, const std::string& what) {
        *fail_ = {e, lex_.Where() + ": " + what};
        return false;
    }

    static bool IsKeyword(const Token& t, std::uint16_t id) {
        if (t.type == Tok::Keyword) return t.keyword == id;
        if (t.type != Tok::Name) return false;
        switch (id) {
        case kTemplate:
            return EqualsNoCase(t.text, "template");
        case kArray:
            return EqualsNoCase(t.text, "array");
        default:
            return false;
        }
    }

    // The primitive kind a type token names, if it is one.
    static bool PrimitiveKind(const Token& t, MemberKind& kind) {
        if (t.type == Tok::Keyword) {
            switch (t.keyword) {
            case kWord:
                kind = MemberKind::Word;
                return true;
            case kDword:
                kind = MemberKind::Dword;
                return true;
            case kFloat:
                kind = MemberKind::Float;
                return true;
            case kDouble:
                kind = MemberKind::Double;
                return true;
            case kChar:
                kind = MemberKind::Char;
                return true;
            case kUchar:
                kind = MemberKind::Uchar;
                return true;
            case kSword:
                kind = MemberKind::Sword;
                return true;
            case kSdword:
                kind = MemberKind::Sdword;
                return true;
            case kLpstr:
            case kUnicode:
            case kCstring:
                kind = MemberKind::String;
                return true;
            default:
                return false;
            }
        }
        if (t.type != Tok::Name) return false;
        static const struct {
            const char* name;
            MemberKind kind;
        } names[] = {
            {"WORD", MemberKind::Word},     {"DWORD", MemberKind::Dword},  {"FLOAT", MemberKind::Float},
            {"DOUBLE", MemberKind::Double}, {"CHAR", MemberKind::Char},    {"UCHAR", MemberKind::Uchar},
            {"BYTE", MemberKind::Uchar},    {"SWORD", MemberKind::Sword},  {"SDWORD", MemberKind::Sdword},
            {"STRING", MemberKind::String}, {"LPSTR", MemberKind::String}, {"CSTRING", MemberKind::String},
            {"UNICODE", MemberKind::String}};
        for (const auto& n : names)
            if (EqualsNoCase(t.text, n.name)) {
                kind = n.kind;
                return true;
            }
        return false;
    }

    bool Expect(Tok type, const char* what) {
        if (tok_.type != type) return Error(ParseError::ParseError, std::string("expected ") + what);
        return Advance();
    }

    bool ParseTemplate() {
        if (!Advance()) return false;
        if (tok_.type != Tok::Name) return Error(ParseError::ParseError, "expected a template name");
        auto t = std::make_shared<Template>();
        t->name = std::string(tok_.text);
        if (!Advance() || !Expect(Tok::OBrace, "'{' after the template name")) return false;
        if (tok_.type == Tok::Guid) {
            t->guid = tok_.guid;
            t->hasGuid = true;
            if (!Advance()) return false;
        }
        for (;;) {
            if (tok_.type == Tok::CBrace) break;
            if (tok_.type == Tok::End)
                return Error(ParseError::ParseError, "missing '}' of template " + t->name);
            if (tok_.type == Tok::Semicolon) {
                if (!Advance()) return false;
                continue;
            }
            if (tok_.type == Tok::OBracket) {
                if (!ParseRestriction(*t)) return false;
                continue;
            }
            TemplateMember m;
            if (IsKeyword(tok_, kArray)) {
                m.isArray = true;
                if (!Advance()) return false;
            }
            if (!PrimitiveKind(tok_, m.kind)) {
                if (tok_.type != Tok::Name)
                    return Error(ParseError::ParseError, "expected a member type in template " + t->name);
                m.kind = MemberKind::Template;
                m.typeName = tok_.text;
            }
            if (!Advance()) return false;
            if (tok_.type == Tok::Name) {
                m.name = tok_.text;
                if (!Advance()) return false;
            }
            while (tok_.type == Tok::OBracket) {
                if (!m.isArray)
                    return Error(ParseError::ParseError, "dimension on a member that is not an array");
                if (!Advance()) return false;
                ArrayDim d;
                if (tok_.type == Tok::Integer && tok_.integer >= 0) {
                    d.constant = std::uint32_t(tok_.integer);
                } else if (tok_.type == Tok::Name) {
                    d.isRef = true;
                    d.ref = tok_.text;
                    bool found = false;
                    for (std::size_t i = 0; i < t->members.size(); ++i) {
                        const TemplateMember& prev = t->members[i];
                        if (prev.isArray || prev.name != d.ref) continue;
                        found = true;
                        // Members of template type hold no value to size an array by.
                        if (prev.kind != MemberKind::Template) d.sizeMember = int(i);
                    }
                    if (!found)
                        return Error(ParseError::ParseError,
                                     "array size '" + d.ref + "' is not an earlier member of " + t->name);
                } else {
                    return Error(ParseError::ParseError, "expected an array size");
                }
                m.dims.push_back(d);
                if (!Advance() || !Expect(Tok::CBracket, "']'")) return false;
            }
            if (m.isArray && m.dims.empty())
                return Error(ParseError::ParseError, "array member without a size");
            t->members.push_back(std::move(m));
        }
        if (!Advance()) return false;
        doc_.templates[t->name] = std::move(t);
        return true;
    }

    bool ParseRestriction(Template& t) {
        if (!Advance()) return false;
        int dots = 0;
        for (;;) {
            if (tok_.type == Tok::CBracket) break;
            if (tok_.type == Tok::Dot) {
                ++dots;
            } else if (tok_.type == Tok::Name) {
                t.restrictions.emplace_back(tok_.text);
            } else if (tok_.type != Tok::Comma && tok_.type != Tok::Guid) {
                return Error(ParseError::ParseError, "malformed restriction in template " + t.name);
            }
            if (!Advance()) return false;
        }
        if (dots == 3 && t.restrictions.empty())
            t.open = true;
        else if (dots != 0)
            return Error(ParseError::ParseError, "malformed '[...]' in template " + t.name);
        return Advance();
    }

    // ---- data ----

    struct Value {
        bool isInteger = false;
        std::int64_t integer = 0;
        double number = 0;
    };

    // The next numeric value of the data, skipping any separators: most often a
    // number token, or one after a run of separators.
    [[gnu::always_inline]] bool NextNumber(Value& v) {
        if (listLeft_ == 0) {
            if ((tok_.type == Tok::Comma || tok_.type == Tok::Semicolon) && !SkipSeparators()) return false;
            if (tok_.type == Tok::Integer || tok_.type == Tok::Float) {
                v.isInteger = tok_.type == Tok::Integer;
                v.integer = tok_.integer;
                v.number = tok_.number;
                return lex_.NextQuick(tok_, *fail_);
            }
        }
        return NextNumberSlow(v);
    }

    [[gnu::noinline]] bool NextNumberSlow(Value& v) {
        for (;;) {
            if (listLeft_ > 0) {
                const std::uint32_t i = list_.listCount - listLeft_--;
                v.number = lex_.ListValue(list_, i);
                v.isInteger = list_.type == Tok::IntList;
                v.integer = v.isInteger ? std::int64_t(v.number) : 0;
                return true;
            }
            switch (tok_.type) {
            case Tok::Comma:
            case Tok::Semicolon:
                if (!SkipSeparators()) return false;
                continue;
            case Tok::Integer:
            case Tok::Float:
                v.isInteger = tok_.type == Tok::Integer;
                v.integer = tok_.integer;
                v.number = tok_.number;
                return lex_.NextQuick(tok_, *fail_);
            case Tok::IntList:
            case Tok::FloatList:
                list_ = tok_;
                listLeft_ = tok_.listCount;
                if (!Advance()) return false;
                continue;
            case Tok::End:
                return Error(ParseError::ParseError, "data ends in the middle of " + objectType_);
            default:
                return Error(ParseError::ParseError, "expected a number in the data of " + objectType_);
            }
        }
    }

    bool NextString(std::string& s) {
        for (;;) {
            if (listLeft_ > 0)
                return Error(ParseError::ParseError, "expected a string in the data of " + objectType_);
            if (tok_.type == Tok::Comma || tok_.type == Tok::Semicolon) {
                if (!SkipSeparators()) return false;
                continue;
            }
            if (tok_.type != Tok::String)
                return Error(ParseError::ParseError, "expected a string in the data of " + objectType_);
            s = tok_.text;
            return Advance();
        }
    }

    static float ToFloat(double d) {
        if (d > 3.4028234663852886e38) return HUGE_VALF;
        if (d < -3.4028234663852886e38) return -HUGE_VALF;
        return float(d);
    }

    [[gnu::noinline]] void Grow(DataNode& n, std::size_t bytes) {
        const std::size_t need = used_ + bytes;
        n.data.resize(need <= n.data.capacity() ? n.data.capacity() : std::max(need, 2 * n.data.size()));
    }

    // The packed data of the object being read is written at `used_`; its array
    // grows ahead (into the room made for the object's arrays, else by doubling)
    // and is cut to what was written once the members are read.
    template <typename T> void Put(DataNode& n, T v) {
        if (n.data.size() - used_ < sizeof(T)) Grow(n, sizeof(T));
        std::memcpy(n.data.data() + used_, &v, sizeof(T));
        used_ += sizeof(T);
    }

    [[gnu::noinline]] bool ReadString(DataNode& n) {
        std::string s;
        if (!NextString(s)) return false;
        auto storage = std::make_unique<char[]>(s.size() + 1);
        std::memcpy(storage.get(), s.c_str(), s.size() + 1);
        Put<const char*>(n, storage.get());
        n.strings.push_back(std::move(storage));
        return true;
    }

    [[gnu::noinline, gnu::cold]] bool OutOfRange() {
        return Error(ParseError::ParseError, "number out of range in the data of " + objectType_);
    }

    [[gnu::always_inline]] bool ReadPrimitive(MemberKind kind, DataNode& n, std::int64_t* intOut) {
        if (kind == MemberKind::String) return ReadString(n);
        Value v;
        if (!NextNumber(v)) return false;
        // Integer members take floats written for them truncated; anything beyond
        // 32 bits cannot be meant.
        if (!v.isInteger && kind != MemberKind::Float && kind != MemberKind::Double &&
            !(v.number > -2147483649.0 && v.number < 4294967296.0))
            return OutOfRange();
        // Only integer members are converted: a float member may hold any value
        // (1e30 in a matrix) that no integer type can.
        const bool integerMember = kind != MemberKind::Float && kind != MemberKind::Double;
        const std::int64_t i = !integerMember ? 0 : v.isInteger ? v.integer : std::int64_t(v.number);
        if (intOut) *intOut = i;
        switch (kind) {
        case MemberKind::Word:
        case MemberKind::Sword:
            Put<std::uint16_t>(n, std::uint16_t(i));
            break;
        case MemberKind::Dword:
        case MemberKind::Sdword:
            Put<std::uint32_t>(n, std::uint32_t(i));
            break;
        case MemberKind::Float:
            Put<float>(n, ToFloat(v.number));
            break;
        case MemberKind::Double:
            Put<double>(n, v.number);
            break;
        case MemberKind::Char:
        case MemberKind::Uchar:
            Put<std::uint8_t>(n, std::uint8_t(i));
            break;
        default:
            break;
        }
        return true;
    }

    // An upper bound of the values the rest of the data can hold.
    std::uint64_t ValuesLeft() const {
        std::uint64_t n = lex_.Remaining() + std::uint64_t(listLeft_) + 1;
        if (tok_.type == Tok::IntList || tok_.type == Tok::FloatList) n += tok_.listCount;
        return n;
    }

    const Template* FindTemplate(const std::string& name) const {
        auto it = doc_.templates.find(name);
        return it == doc_.templates.end() ? nullptr : it->second.get();
    }

    static constexpr std::size_t kSlack = 64;

    static bool PlainNumbers(const Template& t) {
        return std::all_of(t.members.begin(), t.members.end(), [](const TemplateMember& m) {
            return !m.isArray && m.kind != MemberKind::Template && m.kind != MemberKind::String;
        });
    }

    // Reads the members of `t` into n.data; records the top-level spans when `spans`.
    bool ReadMembers(const Template& t, DataNode& n, int depth, std::vector<MemberSpan>* spans) {
        if (depth > kMaxDepth)
            return Error(ParseError::ParseError, "template " + t.name + " nests too deeply");
        // The values of this template's scalar members, by member, for the arrays
        // sized by them; on a stack shared by the nested reads: templates such as
        // faces and vectors are read thousands of times and must not allocate each time.
        const std::size_t base = scalarTop_;
        scalarTop_ += t.members.size();
        if (scalars_.size() < scalarTop_) scalars_.resize(scalarTop_);
        struct Unwind {
            std::size_t& top;
            std::size_t base;
            ~Unwind() { top = base; }
        } unwind{scalarTop_, base};
        for (std::size_t mi = 0; mi < t.members.size(); ++mi) {
            const TemplateMember& m = t.members[mi];
            const std::size_t start = used_;
            const Template* sub = nullptr;
            if (m.kind == MemberKind::Template) {
                sub = FindTemplate(m.typeName);
                if (!sub)
                    return Error(ParseError::NoTemplate,
                                 "unknown template '" + m.typeName + "' in " + t.name);
            }
            std::uint64_t count = 1;
            if (m.isArray) {
                for (const auto& d : m.dims) {
                    std::int64_t dim = d.constant;
                    if (d.isRef) {
                        if (d.sizeMember < 0)
                            return Error(ParseError::BadArraySize, "array size '" + d.ref + "' has no value");
                        dim = scalars_[base + std::size_t(d.sizeMember)];
                    }
                    if (dim < 0) return Error(ParseError::BadArraySize, "negative array size");
                    count *= std::uint64_t(dim);
                    // Every value takes at least one byte of the file (four in binary lists),
                    // so a count larger than what is left can only be a broken file.
                    if (count > ValuesLeft())
                        return Error(ParseError::BadArraySize, "array '" + m.name + "' of " +
                                                                   std::to_string(count) +
                                                                   " elements runs past the end of the data");
                }
                if (count > 0 && sub && sub->members.empty())
                    return Error(ParseError::BadArraySize, "array of empty template " + sub->name);
                // The object's own arrays (vertices, faces) make room once, for a
                // 4-byte value a member but never more than what is left of the file
                // can fill, and a little more for the counts that follow them.
                if (spans)
                    n.data.reserve(used_ + kSlack +
                                   std::min<std::uint64_t>(count * 4 * (sub ? sub->members.size() : 1),
                                                           2 * std::uint64_t(lex_.Remaining())));
            }
            // Elements of a template of plain numbers (vectors, coordinates,
            // colours) are read here, without a nested read for each.
            if (sub && depth + 1 <= kMaxDepth && PlainNumbers(*sub)) {
                for (std::uint64_t i = 0; i < count; ++i)
                    for (const auto& e : sub->members)
                        if (!ReadPrimitive(e.kind, n, nullptr)) return false;
                count = 0;
            }
            for (std::uint64_t i = 0; i < count; ++i) {
                if (sub) {
                    if (!ReadMembers(*sub, n, depth + 1, nullptr)) return false;
                    // Elements of the object's own arrays (faces) are most often alike:
                    // room for the rest as the first took, within what the rest of the
                    // file can fill.
                    if (spans && i == 0)
                        n.data.reserve(used_ + kSlack +
                                       std::min<std::uint64_t>((used_ - start) * (count - 1),
                                                               4 * std::uint64_t(lex_.Remaining())));
                } else {
                    std::int64_t iv = 0;
                    if (!ReadPrimitive(m.kind, n, &iv)) return false;
                    scalars_[base + mi] = iv;
                }
            }
            if (spans) spans->push_back({m.name, start, used_ - start});
        }
        return true;
    }

    std::unique_ptr<DataNode> ParseObject(int depth) {
        if (depth > kMaxDepth) {
            Error(ParseError::ParseError, "objects nest too deeply");
            return nullptr;
        }
        auto node = std::make_unique<DataNode>();
        node->type = tok_.text;
        if (!Advance()) return nullptr;
        if (tok_.type == Tok::Name) {
            node->name = tok_.text;
            if (!Advance()) return nullptr;
        }
        if (tok_.type != Tok::OBrace) {
            Error(ParseError::ParseError, "expected '{' after " + node->type);
            return nullptr;
        }
        if (!Advance()) return nullptr;
        if (tok_.type == Tok::Guid) {
            node->id = tok_.guid;
            node->hasId = true;
            if (!Advance()) return nullptr;
        }
        auto it = doc_.templates.find(node->type);
        if (it == doc_.templates.end()) {
            Error(ParseError::NoTemplate, "unknown template '" + node->type + "'");
            return nullptr;
        }
        node->tmpl = it->second;
        const std::string outerType = objectType_;
        objectType_ = node->type + (node->name.empty() ? "" : " " + node->name);
        used_ = 0;
        const bool read = ReadMembers(*node->tmpl, *node, 0, &node->members);
        node->data.resize(used_);
        if (!read) return nullptr;
        if (listLeft_ > 0) {
            Error(ParseError::ParseError, "more values than the template takes in " + objectType_);
            return nullptr;
        }
        for (;;) {
            if (tok_.type == Tok::Comma || tok_.type == Tok::Semicolon) {
                if (!SkipSeparators()) return nullptr;
                continue;
            }
            if (tok_.type == Tok::CBrace) break;
            if (tok_.type == Tok::End) {
                Error(ParseError::ParseError, "missing '}' of " + objectType_);
                return nullptr;
            }
            if (tok_.type == Tok::Name) {
                auto child = ParseObject(depth + 1);
                if (!child) return nullptr;
                ChildEntry e;
                e.node = std::move(child);
                node->children.push_back(std::move(e));
            } else if (tok_.type == Tok::OBrace) {
                ChildEntry e;
                if (!Advance()) return nullptr;
                if (tok_.type == Tok::Name) {
                    e.refName = tok_.text;
                    if (!Advance()) return nullptr;
                }
                if (tok_.type == Tok::Guid) {
                    e.refId = tok_.guid;
                    e.refHasId = true;
                    if (!Advance()) return nullptr;
                }
                if (e.refName.empty() && !e.refHasId) {
                    Error(ParseError::ParseError, "empty reference in " + objectType_);
                    return nullptr;
                }
                if (tok_.type != Tok::CBrace) {
                    Error(ParseError::ParseError, "expected '}' to close the reference in " + objectType_);
                    return nullptr;
                }
                if (!Advance()) return nullptr;
                node->children.push_back(std::move(e));
            } else {
                Error(ParseError::ParseError, "unexpected token in " + objectType_);
                return nullptr;
            }
        }
        if (!Advance()) return nullptr;
        objectType_ = outerType;
        return node;
    }

    // References may name objects defined anywhere in the file, later ones too.
    bool ResolveReferences() {
        std::unordered_map<std::string, const DataNode*> byName;
        std::vector<const DataNode*> all;
        std::function<void(const DataNode&)> collect = [&](const DataNode& n) {
            all.push_back(&n);
            if (!n.name.empty()) byName.emplace(n.name, &n);
            for (const auto& c : n.children)
                if (c.node) collect(*c.node);
        };
        for (const auto& o : doc_.objects)
            collect(*o);
        std::function<bool(DataNode&)> resolve = [&](DataNode& n) {
            for (auto& c : n.children) {
                if (c.node) {
                    if (!resolve(*c.node)) return false;
                    continue;
                }
                if (!c.refName.empty()) {
                    auto it = byName.find(c.refName);
                    if (it != byName.end()) c.target = it->second;
                } else {
                    for (const DataNode* o : all)
                        if (o->hasId && IsEqualGUID(o->id, c.refId)) {
                            c.target = o;
                            break;
                        }
                }
                if (!c.target) {
                    *fail_ = {ParseError::BadDataReference, "reference to an unknown object '" +
                                                                (c.refName.empty() ? "<GUID>" : c.refName) +
                                                                "' in " + n.type +
                                                                (n.name.empty() ? "" : " " + n.name)};
                    return false;
                }
            }
            return true;
        };
        for (auto& o : doc_.objects)
            if (!resolve(*o)) return false;
        return true;
    }

    Lexer& lex_;
    Document& doc_;
    Failure* fail_ = nullptr;
    Token tok_;
    Token list_;
    std::uint32_t listLeft_ = 0;
    std::vector<std::int64_t> scalars_;
    std::size_t scalarTop_ = 0;
    std::size_t used_ = 0;
    std::string objectType_;
};

} // namespace

ParseResult InflateMsZip(const std::uint8_t* body, std::size_t size, Bytes& out) {
    // A DWORD with the size of the whole unpacked file, then blocks of
    // {WORD unpacked size, WORD packed size, "CK", raw deflate data}; each block
    // may refer back into the block before it.
    if (size < 4) return {ParseError::BadCompression, "compressed file without its size"};
    const std::uint32_t total = ReadU32(body);
    if (total > kMaxFileBytes)
        return {ParseError::TooLarge, "unpacked size " + std::to_string(total) + " is too large"};
    out.clear();
    out.reserve(std::min<std::size_t>(total, size * 64));
    std::size_t pos = 4;
    std::size_t prevStart = 0, prevSize = 0;
    while (pos < size) {
        if (size - pos < 6) return {ParseError::BadCompression, "truncated compressed block header"};
        const std::uint16_t unpacked = ReadU16(body + pos);
        const std::uint16_t packed = ReadU16(body + pos + 2);
        if (packed < 2 || size - pos - 4 < packed)
            return {ParseError::BadCompression, "compressed block runs past the end of the file"};
        if (body[pos + 4] != 'C' || body[pos + 5] != 'K')
            return {ParseError::BadCompression, "compressed block without its CK signature"};
        if (out.size() + unpacked > total)
            return {ParseError::BadCompression, "compressed blocks unpack to more than the stated size"};
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return {ParseError::BadCompression, "zlib initialisation failed"};
        if (prevSize > 0) inflateSetDictionary(&zs, out.data() + prevStart, uInt(prevSize));
        const std::size_t start = out.size();
        out.resize(start + unpacked);
        zs.next_in = const_cast<Bytef*>(body + pos + 6);
        zs.avail_in = packed - 2;
        zs.next_out = out.data() + start;
        zs.avail_out = unpacked;
        int rc = inflate(&zs, Z_FINISH);
        const bool good = rc == Z_STREAM_END && zs.avail_out == 0;
        inflateEnd(&zs);
        if (!good)
            return {ParseError::BadCompression,
                    "corrupt compressed block at byte " + std::to_string(pos + 16)};
        prevStart = start;
        prevSize = unpacked;
        pos += 4 + packed;
    }
    // The stated size counts the 16-byte header as well.
    if (out.size() + 16 != total && out.size() != total)
        return {ParseError::BadCompression, "compressed data unpacks to " + std::to_string(out.size()) +
                                                " bytes instead of " + std::to_string(total)};
    return {};
}

ParseResult ParseXFile(const std::uint8_t* bytes, std::size_t size, Document& doc) {
    if (size > kMaxFileBytes) return {ParseError::TooLarge, "file is too large"};
    if (size < 16 || std::memcmp(bytes, "xof ", 4) != 0)
        return {ParseError::BadFileType, "not an .x file (no 'xof ' header)"};
    const std::string version(reinterpret_cast<const char*>(bytes + 4), 4);
    const std::string format(reinterpret_cast<const char*>(bytes + 8), 4);
    const std::string floats(reinterpret_cast<const char*>(bytes + 12), 4);
    if (version.compare(0, 2, "03") != 0 || !std::isdigit(static_cast<unsigned char>(version[2])) ||
        !std::isdigit(static_cast<unsigned char>(version[3])))
        return {ParseError::BadFileVersion, "unsupported .x version '" + version + "'"};
    if (floats != "0032" && floats != "0064")
        return {ParseError::BadFileFloatSize, "bad float size '" + floats + "'"};
    const bool text = format == "txt " || format == "tzip";
    const bool compressed = format == "tzip" || format == "bzip";
    if (!text && format != "bin " && format != "bzip")
        return {ParseError::BadFileType, "unknown .x format '" + format + "'"};

    Bytes unpacked;
    const std::uint8_t* body = bytes + 16;
    std::size_t bodySize = size - 16;
    if (compressed) {
        ParseResult r = InflateMsZip(body, bodySize, unpacked);
        if (!r.ok()) return r;
        body = unpacked.data();
        bodySize = unpacked.size();
    }
    Failure fail{ParseError::None, {}};
    bool read;
    if (text) {
        TextLexer lex(body, bodySize);
        read = Parser<TextLexer>(lex, doc).Run(fail);
    } else {
        BinaryLexer lex(body, bodySize, floats == "0064");
        read = Parser<BinaryLexer>(lex, doc).Run(fail);
    }
    if (!read) return {fail.error, fail.message};
    return {};
}

} // namespace xfile
