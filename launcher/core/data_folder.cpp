#include "launcher/core/data_folder.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path BaseFromEnv(const char* var, const char* fallbackUnderHome) {
    // The XDG rules ignore relative values.
    if (const char* v = std::getenv(var); v && v[0] == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    return fs::path(home && home[0] ? home : "/") / fallbackUnderHome;
}

// mkdir 0700; a folder of ours that already exists is narrowed to 0700.
void MakePrivateFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0) {
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0)
            ::chmod(dir.c_str(), 0700);
    }
}

std::mutex g_chooserLock;
ExeChooser& Chooser() {
    static ExeChooser chooser;
    return chooser;
}

} // namespace

fs::path DataFolderPath() {
    return BaseFromEnv("XDG_DATA_HOME", ".local/share") / "QV_Tavolan";
}

fs::path EnsureDataFolder() {
    fs::path folder = DataFolderPath();
    MakePrivateFolder(folder);
    return folder;
}

fs::path GetDataFolder() {
    fs::path folder = EnsureDataFolder();
    MakePrivateFolder(folder / "Patchs");
    return folder;
}

fs::path ConfigHome() {
    return BaseFromEnv("XDG_CONFIG_HOME", ".config");
}

std::string DayStamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string TodayStamp() {
    return DayStamp(std::time(nullptr));
}

void SetExeChooser(ExeChooser chooser) {
    std::lock_guard lock(g_chooserLock);
    Chooser() = std::move(chooser);
}

std::string ChooseExeFile() {
    ExeChooser chooser;
    {
        std::lock_guard lock(g_chooserLock);
        chooser = Chooser();
    }
    return chooser ? chooser() : std::string();
}

fs::path ProgramPath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

std::vector<std::string> FolderList(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    const std::string list = value && value[0] ? value : fallback;
    std::vector<std::string> folders;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') folders.push_back(std::move(dir));
        start = end + 1;
    }
    return folders;
}
