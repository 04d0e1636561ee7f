#include "win32/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string Slashes(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

bool Exists(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case, or empty.
std::string FindFolded(const std::string& dir, const std::string& name) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// The absolute folder this layer entered last, as it was written; empty when
// unknown.
std::mutex g_enteredLock;
std::string g_entered;

bool IsAbsolute(const char* path) {
    return path[0] == '\\' || path[0] == '/';
}

void RememberEntered(const char* path) {
    std::lock_guard<std::mutex> guard(g_enteredLock);
    if (IsAbsolute(path))
        g_entered = path;
    else
        g_entered.clear();
}

} // namespace

std::string Win32PathToNative(const char* path) {
    std::string p = Slashes(path);
    if (p.empty() || Exists(p)) return p;
    // Walk the components, correcting the case of each that is missing.
    std::vector<std::string> parts;
    size_t start = 0;
    bool absolute = p[0] == '/';
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos) slash = p.size();
        if (slash > start) parts.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    bool missing = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string candidate = out + part;
        if (!missing && part != "." && part != ".." && !Exists(candidate)) {
            std::string folded = FindFolded(out.empty() ? "." : out, part);
            if (!folded.empty())
                candidate = out + folded;
            else
                missing = true;
        }
        out = candidate;
        if (i + 1 < parts.size() || (!p.empty() && p.back() == '/')) out += '/';
    }
    return out;
}

FILE* Win32OpenFile(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    return std::fopen(Win32PathToNative(path).c_str(), mode);
}

DWORD GetModuleFileNameA(HMODULE, LPSTR fileName, DWORD size) {
    if (!fileName || size == 0) return 0;
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        fileName[0] = 0;
        return 0;
    }
    buffer[n] = 0;
    for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == '/') buffer[i] = '\\';
    DWORD len = static_cast<DWORD>(n);
    if (len >= size) {
        std::memcpy(fileName, buffer, size - 1);
        fileName[size - 1] = 0;
        return size;
    }
    std::memcpy(fileName, buffer, len + 1);
    return len;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) return FALSE;
    // A folder that exists as written is entered at once (programs enter
    // theirs before every file they load); only a missing one is looked up.
    if (chdir(Slashes(path).c_str()) != 0 && chdir(Win32PathToNative(path).c_str()) != 0) return FALSE;
    RememberEntered(path);
    return TRUE;
}

BOOL EnterFolder(LPCSTR path) {
    if (path && IsAbsolute(path)) {
        std::lock_guard<std::mutex> guard(g_enteredLock);
        if (g_entered == path) return TRUE;
    }
    return SetCurrentDirectoryA(path);
}

void ForgetEnteredFolder() {
    std::lock_guard<std::mutex> guard(g_enteredLock);
    g_entered.clear();
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    std::string p = cwd;
    for (char& c : p)
        if (c == '/') c = '\\';
    if (!buffer || size <= p.size()) return static_cast<DWORD>(p.size() + 1);
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    return static_cast<DWORD>(p.size());
}

BOOL DeleteFileA(LPCSTR path) {
    if (!path) return FALSE;
    std::string p = Win32PathToNative(path);
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return unlink(p.c_str()) == 0 ? TRUE : FALSE;
}
