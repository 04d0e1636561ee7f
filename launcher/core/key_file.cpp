#include "launcher/core/key_file.h"

#include "launcher/core/regular_file.h"
#include "launcher/core/text.h"

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string Unescape(std::string_view v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default: // not an escape of the string level: keep both characters
            out += '\\';
            out += v[i];
        }
    }
    return out;
}

} // namespace

std::optional<KeyFile> ParseKeyFile(std::string_view text) {
    KeyFile file;
    KeyFileGroup* group = nullptr;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return std::nullopt;
            group = &file[std::string(line.substr(1, line.size() - 2))];
            continue;
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || !group) return std::nullopt;
        std::string key(Trim(line.substr(0, eq)));
        // The first occurrence of a key counts.
        group->emplace(key, Utf8ToString(Unescape(Trim(line.substr(eq + 1)))));
    }
    return file;
}

std::optional<KeyFile> ReadKeyFile(const std::string& path, std::size_t maxBytes) {
    // A FIFO in place of the file would block a plain open for ever.
    auto text = ReadRegularFile(path, maxBytes);
    if (!text) return std::nullopt;
    return ParseKeyFile(*text);
}

std::string EscapeKeyFileValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a leading space would be lost to trimming.
            out += (i == 0 ? "\\s" : " ");
            break;
        default:
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.replace(out.size() - 1, 1, "\\s");
    return out;
}
