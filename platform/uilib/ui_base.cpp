#include "uilib/ui_base.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace UiLib {

bool IntersectRect(RECT& out, const RECT& a, const RECT& b) {
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (IsRectEmpty(out)) {
        out = {};
        return false;
    }
    return true;
}

std::vector<LONG> ParseNumberList(std::string_view text) {
    std::vector<LONG> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !(std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'))
            ++i;
        if (i >= text.size()) break;
        bool neg = text[i] == '-';
        if (neg) ++i;
        LONG v = 0;
        bool any = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (v < 100000000) v = v * 10 + (text[i] - '0');
            any = true;
            ++i;
        }
        if (any) out.push_back(neg ? -v : v);
    }
    return out;
}

RECT ParseRect(std::string_view text) {
    auto n = ParseNumberList(text);
    n.resize(4, 0);
    return {n[0], n[1], n[2], n[3]};
}

SIZE ParseSize(std::string_view text) {
    auto n = ParseNumberList(text);
    n.resize(2, 0);
    return {n[0], n[1]};
}

bool ParseBool(std::string_view text) {
    std::string t = Trim(text);
    return EqualsNoCase(t, "true") || t == "1";
}

UiColor ParseColor(std::string_view text) {
    std::string t = Trim(text);
    std::size_t start = 0;
    if (t.starts_with("#"))
        start = 1;
    else if (t.starts_with("0x") || t.starts_with("0X"))
        start = 2;
    std::string hex = t.substr(start);
    if (hex.empty() || hex.size() > 8 || !std::all_of(hex.begin(), hex.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return 0;
    auto v = static_cast<UiColor>(std::strtoul(hex.c_str(), nullptr, 16));
    if (hex.size() <= 6) v |= 0xFF000000u; // no alpha given: opaque
    return v;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view text) {
    auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

} // namespace UiLib
