#include "gdi/cp932.h"

#include <iconv.h>

#include <cerrno>

namespace {

// iconv descriptors must not be shared between threads: each thread opens its
// own once (opening one costs more than a short conversion), and every
// conversion leaves it in its initial state.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts from `pos` on, appending to out, until the input ends (true) or a
    // sequence cannot be converted (false; pos then points at it).
    bool Run(std::string_view in, size_t& pos, std::string& out) {
        char* src = const_cast<char*>(in.data()) + pos;
        size_t left = in.size() - pos;
        char buffer[512];
        bool done = true;
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buffer, dst - buffer);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) {
                done = false;
                break;
            }
        }
        pos = in.size() - left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return done;
    }

private:
    iconv_t cd_;
};

size_t Utf8Length(std::string_view s, size_t pos) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    size_t n = 1;
    while (n < len && pos + n < s.size() && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace

bool IsCp932Lead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    thread_local Iconv cd("UTF-8", "CP932");
    if (!cd.ok()) return out;
    size_t pos = 0;
    while (!cd.Run(cp932, pos, out)) {
        out += "\xEF\xBF\xBD";
        ++pos;
    }
    return out;
}

std::string Utf8ToCp932(std::string_view utf8) {
    std::string out;
    thread_local Iconv cd("CP932", "UTF-8");
    if (!cd.ok()) return out;
    size_t pos = 0;
    while (!cd.Run(utf8, pos, out)) {
        out += '?';
        pos += Utf8Length(utf8, pos);
    }
    return out;
}

char32_t Cp932CodeToUnicode(unsigned code) {
    std::string bytes;
    if (code > 0xFF) {
        if (code > 0xFFFF || !IsCp932Lead(static_cast<unsigned char>(code >> 8))) return 0;
        bytes += static_cast<char>(code >> 8);
    }
    bytes += static_cast<char>(code & 0xFF);
    thread_local Iconv cd("UTF-32LE", "CP932");
    std::string out;
    size_t pos = 0;
    if (!cd.ok() || !cd.Run(bytes, pos, out) || out.size() != 4) return 0;
    auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(out[i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
