#include "launcher/core/autorun.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/atomic_file.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/key_file.h"

namespace fs = std::filesystem;

fs::path AutoRunEntryPath() {
    return ConfigHome() / "autostart" / "QV_Tavolan.desktop";
}

std::string AutoRunExecValue(const fs::path& program) {
    // Inside the quotes '"', '`', '$' and '\' take a backslash; '%' is doubled
    // because it starts a field code.
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\" AUTORUN";
    // The string-level escapes apply on top of the quoting, so a backslash ends
    // up as four.
    return EscapeKeyFileValue(quoted);
}

int SetAutoRun(int enable) {
    return SetAutoRun(enable, ProgramPath());
}

int SetAutoRun(int enable, const fs::path& program) {
    const fs::path entry = AutoRunEntryPath();
    if (!enable) {
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return errno;
        return 0;
    }
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    if (ec) return ec.value();
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=棋舟\n"
                             "Exec=" +
                             AutoRunExecValue(program) + "\n";
    errno = 0;
    if (!WriteFileAtomically(entry, text, 0644)) return errno ? errno : EIO;
    return 0;
}

bool IsAutoRunSet() {
    auto file = ReadKeyFile(AutoRunEntryPath().string());
    if (!file) return false;
    auto group = file->find("Desktop Entry");
    if (group == file->end()) return false;
    auto hidden = group->second.find("Hidden");
    if (hidden != group->second.end() && hidden->second == "true") return false;
    return group->second.count("Exec") != 0;
}

int AllowThroughFirewall(const std::string&, const fs::path&) {
    return 1;
}
