/*
 * Gives each fuzz run one private folder, made once per process with mkdtemp and removed at exit.
 * Targets empty it between inputs, write the input's bytes to a named file inside it, and read
 * files back whole.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <unistd.h>

namespace fuzz {

namespace {

void RemoveWorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(WorkFolder(), ec);
}

} // namespace

const std::string& WorkFolder() {
    static const std::string folder = [] {
        std::error_code ec;
        const char* chosen = std::getenv("KORVEL_FUZZ_WORK_DIR");
        std::filesystem::path base =
            chosen && chosen[0] ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path(ec);
        // If the temporary folder cannot be found, "/tmp" is used; a set but empty variable also
        // falls back to the temporary folder.
        if (ec) base = "/tmp";
        std::string tmpl = (base / "korvel-fuzz.XXXXXX").string();
        // mkdtemp fills in the X's within tmpl itself, so tmpl then holds the path it made.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a work folder");
        return tmpl;
    }();
    // The exit handler is registered once, and only after a folder was made, because the lambda
    // above throws before this line is reached.
    static const bool registered = (std::atexit(RemoveWorkFolder), true);
    (void)registered;
    return folder;
}

void ClearWorkFolder() {
    std::error_code ec;
    // Paths are gathered first so that nothing is removed while the iterator still walks the
    // folder; errors are ignored.
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(WorkFolder(), ec))
        entries.push_back(entry.path());
    for (const auto& entry : entries)
        std::filesystem::remove_all(entry, ec);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
    std::string path = WorkFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // With zero bytes the file is still created, or emptied if it existed.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

} // namespace fuzz
