// A strict reader for sprite element files: the game's own rules for el, et,
// ec and sp lines, plus complaints about anything the game would silently
// skip or clamp. Every complaint is one line in `errors`.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace spdcheck {

struct Element {
    bool valid = false;
    int left = 0, top = 0; // place in the sheet
    int w = 0, h = 0;
    double cx = 0, cy = 0, sx = 1, sy = 1;
    struct Circle {
        double x, y, r;
    };
    std::vector<Circle> circles;
};

struct Sequence {
    std::string table;
    std::vector<int> elements;
    int looper = 0;
};

struct SpriteSet {
    std::map<std::string, std::vector<Element>> elements; // per table
    std::map<int, Sequence> sequences;                    // global ids
    std::vector<std::string> errors;
};

// A number as the reader takes it, but strict: the whole field must be one.
inline std::optional<double> Number(const std::string& f, bool integer) {
    if (f.empty()) return std::nullopt;
    char* end = nullptr;
    double v = integer ? double(std::strtol(f.c_str(), &end, 10)) : std::strtod(f.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return v;
}

inline void LoadSpd(SpriteSet& set, const std::string& table, const std::string& text, int imgW, int imgH) {
    std::vector<Element>& els = set.elements[table];
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    for (size_t ln = 0; ln < lines.size(); ++ln) {
        const std::string where = table + ".spd line " + std::to_string(ln + 1) + ": ";
        auto err = [&](const std::string& m) { set.errors.push_back(where + m); };
        std::vector<std::string> f;
        size_t start = 0;
        const std::string& L = lines[ln];
        while (true) {
            size_t comma = L.find(',', start);
            f.push_back(L.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        const std::string& cmd = f[0];
        auto kind = [&]() -> std::string {
            for (const char* k : {"#", "el", "et", "ec", "sp"})
                if (cmd.find(k) != std::string::npos) return k;
            return "";
        }();
        if (kind == "#") continue;
        if (kind.empty()) {
            if (!cmd.empty()) err("unknown line (the reader would skip it)");
            continue;
        }
        if (cmd != kind) err("command word '" + cmd + "' is not plain '" + kind + "'");
        std::vector<double> v;
        for (size_t i = 1; i < f.size(); ++i) {
            bool integer = !(kind == "et" && i >= 3);
            auto n = Number(f[i], integer);
            if (!n) {
                err("field " + std::to_string(i) + " is not a number: '" + f[i] + "'");
                v.push_back(0);
            } else {
                v.push_back(*n);
            }
        }
        auto element = [&](int id) -> Element* {
            if (id < 0 || id >= int(els.size()) || !els[id].valid) return nullptr;
            return &els[id];
        };
        if (kind == "el") {
            if (f.size() != 8) {
                err("el needs 7 arguments");
                continue;
            }
            int id0 = int(v[0]), count = int(v[1]), x0 = int(v[2]), y0 = int(v[3]), w = int(v[4]),
                h = int(v[5]), cols = int(v[6]);
            if (count <= 0 || cols <= 0) {
                err("el with nothing to define");
                continue;
            }
            for (int i = 0; i < count; ++i) {
                int id = id0 + i;
                if (id >= int(els.size())) els.resize(id + 1);
                if (els[id].valid) {
                    err("element " + std::to_string(id) + " defined twice");
                    continue;
                }
                int left = x0 + (i % cols) * w, top = y0 + (i / cols) * h;
                if (left < 0 || top < 0 || left + w > imgW || top + h > imgH) {
                    err("element " + std::to_string(id) + " outside the image");
                    continue;
                }
                Element& e = els[id];
                e.valid = true;
                e.left = left;
                e.top = top;
                e.w = w;
                e.h = h;
                e.cx = w * 0.5;
                e.cy = h * 0.5;
            }
        } else if (kind == "et") {
            if (f.size() != 7) {
                err("et needs 6 arguments");
                continue;
            }
            for (int i = 0; i < int(v[1]); ++i) {
                Element* e = element(int(v[0]) + i);
                if (!e) {
                    err("et on an undefined element");
                    continue;
                }
                e->sx = v[4];
                e->sy = v[5];
                e->cx = v[2] * v[4];
                e->cy = v[3] * v[5];
                e->w = int(e->w * v[4]);
                e->h = int(e->h * v[5]);
                for (auto& c : e->circles) {
                    c.x *= v[4];
                    c.y *= v[5];
                    c.r *= std::min(v[4], v[5]);
                }
            }
        } else if (kind == "ec") {
            if (f.size() < 6) {
                err("ec needs at least 5 arguments");
                continue;
            }
            size_t triples = (f.size() - 3) / 3;
            if ((f.size() - 3) % 3 != 0) {
                err("ec triple cut short");
                continue;
            }
            if (triples > 38) err("ec with more than 38 circles (the rest is ignored)");
            for (int i = 0; i < int(v[1]); ++i) {
                Element* e = element(int(v[0]) + i);
                if (!e) {
                    err("ec on an undefined element");
                    continue;
                }
                e->circles.clear();
                for (size_t t = 0; t < std::min<size_t>(triples, 38); ++t)
                    e->circles.push_back(
                        {v[2 + 3 * t] * e->sx, v[3 + 3 * t] * e->sy, v[4 + 3 * t] * std::min(e->sx, e->sy)});
            }
        } else if (kind == "sp") {
            if (f.size() < 4) {
                err("sp needs at least 3 arguments");
                continue;
            }
            int seq = int(v[0]);
            Sequence s{table, {}, int(v[1])};
            for (size_t i = 2; i < v.size(); ++i) {
                if (!element(int(v[i]))) {
                    err("sequence " + std::to_string(seq) + " names an undefined element");
                    break;
                }
                s.elements.push_back(int(v[i]));
            }
            if (seq < 0) {
                err("negative sequence id");
                continue;
            }
            if (s.looper < -1 || s.looper >= int(s.elements.size()))
                err("sequence " + std::to_string(seq) + " has looper " + std::to_string(s.looper) +
                    " out of its frames (the reader would clamp it)");
            auto [it, fresh] = set.sequences.emplace(seq, s);
            if (!fresh) err("sequence " + std::to_string(seq) + " already defined in " + it->second.table);
        }
    }
}

} // namespace spdcheck
