#include "engine/core/log.h"

#include "engine/core/engine.h"
#include "engine/core/window.h"
#include "gdi/cp932.h"
#include "win32/msgbox.h"
#include "win32/paths.h"
#include "win32/system.h"
#include "win32/window.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// The whole path, however long the program folder and the name are: a path
// cut to a buffer's size would name another file, or a folder above.
std::string g_logPath;
// The log stays open from its first line to the next SetLogFile (or the
// engine's reset), and each line is flushed as it is written, so the file is
// still complete up to the last line if the program ends abruptly. Guarded by
// g_logLock, as the audio threads log too.
std::mutex g_logLock;
std::FILE* g_logFile = nullptr;
std::string g_logNativePath; // where g_logFile was opened
char g_messageText[8192];
std::mutex g_messageLock;

constexpr int kRingSize = 4096;
constexpr int kMaxText = 256;
char g_ring[kRingSize];
int g_ringStart = 0;
HIMC g_inputContext = nullptr;
HWND g_inputWindow = nullptr;

int RingLength() {
    int n = 0;
    while (n < kRingSize && g_ring[(g_ringStart + n) % kRingSize] != 0)
        ++n;
    return n;
}

void CloseLogFile() {
    if (g_logFile) std::fclose(g_logFile);
    g_logFile = nullptr;
}

// Whether the open log is still the file its path names: someone may have
// deleted, moved or replaced it while the program runs. A link there names
// the link, not what it points to.
bool LogFileIsAtItsPath() {
    struct stat opened {};
    struct stat named {};
    return ::fstat(::fileno(g_logFile), &opened) == 0 && ::lstat(g_logNativePath.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens the log for appending, made when missing. Only a regular file at the
// path itself is written to: a link there is not followed (it could lead the
// lines, or a new file, anywhere), and the open does not wait, as opening a
// FIFO would until something reads it, with every thread that logs waiting
// behind the log's lock.
std::FILE* OpenLogFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) ::close(fd);
    return file;
}

// A path that ends in the separator names the program folder itself (the
// empty name): it can never be opened as a file, so nothing is ever written.
bool LogPathNamesFolder() {
    return !g_logPath.empty() && g_logPath.back() == '\\';
}

} // namespace

int SetLogFile(const char* name) {
    std::lock_guard<std::mutex> guard(g_logLock);
    CloseLogFile();
    g_logPath = std::string(GetAppFolder()) + "\\" + (name ? name : "");
    return DeleteFileA(g_logPath.c_str());
}

const char* GetLogPath() {
    return g_logPath.c_str();
}

void LogPrintf(const char* format, ...) {
    if (!format) return;
    std::lock_guard<std::mutex> guard(g_logLock);
    if (g_logPath.empty() || LogPathNamesFolder()) return;
    if (g_logFile && !LogFileIsAtItsPath()) CloseLogFile();
    // A log that could not be opened is tried again at the next line.
    if (!g_logFile) {
        g_logNativePath = Win32PathToNative(g_logPath.c_str());
        g_logFile = OpenLogFile(g_logNativePath);
    }
    if (!g_logFile) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_logFile, format, args);
    va_end(args);
    std::fflush(g_logFile);
}

void ShowMessageBox(unsigned type, const char* caption, const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_messageLock);
    va_list args;
    va_start(args, format);
    if (format)
        std::vsnprintf(g_messageText, sizeof g_messageText, format, args);
    else
        g_messageText[0] = '\0';
    va_end(args);
    MessageBoxA(nullptr, g_messageText, caption, type);
}

const char* SjisText(const char* utf8) {
    static std::mutex lock;
    static std::map<std::string, std::string> converted;
    std::lock_guard<std::mutex> guard(lock);
    auto [it, added] = converted.try_emplace(utf8 ? utf8 : "");
    if (added) it->second = Utf8ToCp932(it->first);
    return it->second.c_str();
}

bool IsLeadByte(int byte) {
    int b = byte & 0xFF;
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFE);
}

int ReadCharCode(const char* text, int16_t* code) {
    auto first = static_cast<unsigned char>(text[0]);
    if (IsLeadByte(first)) {
        *code = static_cast<int16_t>(first << 8 | static_cast<unsigned char>(text[1]));
        return 2;
    }
    *code = first;
    return 1;
}

uint16_t GetCharCode(const char* text) {
    return static_cast<uint16_t>(static_cast<unsigned char>(text[0]) << 8 |
                                 static_cast<unsigned char>(text[1]));
}

void InitTextInput() {
    std::memset(g_ring, 0, sizeof g_ring);
    g_ringStart = 0;
    g_inputWindow = GetWindowHandle();
    if (HWND ime = ImmGetDefaultIMEWnd(g_inputWindow)) SendMessageA(ime, WM_CLOSE, 0, 0);
    g_inputContext = ImmGetContext(g_inputWindow);
}

void ReleaseTextInput() {
    if (g_inputContext) ImmReleaseContext(g_inputWindow, g_inputContext);
    g_inputContext = nullptr;
    g_inputWindow = nullptr;
}

int IsTextInputOn() {
    return g_inputContext ? 1 : 0;
}

void AddTextInputChar(int c) {
    if (!g_inputContext) return;
    if (c == 8) {
        DeleteLastInputChar();
        return;
    }
    if (c == 13 || c == 27) return;
    for (int i = 0; i < kMaxText; ++i) {
        int pos = (g_ringStart + i) % kRingSize;
        if (g_ring[pos] == 0) {
            g_ring[pos] = static_cast<char>(c & 0xFF);
            g_ring[(pos + 1) % kRingSize] = 0;
            return;
        }
    }
    // No end within 256 bytes: the text is full and the character is dropped.
}

void DeleteLastInputChar() {
    if (!g_inputContext) return;
    int length = RingLength();
    if (length == 1) {
        ClearTextInput();
        return;
    }
    if (length == 0) return;
    int i = 0, last = 0;
    while (i < length) {
        last = i;
        i += IsLeadByte(static_cast<unsigned char>(g_ring[(g_ringStart + i) % kRingSize])) ? 2 : 1;
    }
    g_ring[(g_ringStart + last) % kRingSize] = 0;
}

int ReadTextInput(char* buffer, int length) {
    if (!g_inputContext || !buffer || length <= 0) return 0;
    if (length > kRingSize) length = kRingSize;
    for (int i = 0; i < length; ++i)
        buffer[i] = g_ring[(g_ringStart + i) % kRingSize];
    return length;
}

void ClearTextInput() {
    if (!g_inputContext) return;
    std::memset(g_ring, 0, kMaxText);
    g_ringStart = 0;
}

void GetPhysicalMemory(unsigned* total, unsigned* available) {
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    // The answer is 32-bit: larger memories read as the largest value.
    auto clamp = [](SIZE_T v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(v); };
    if (total) *total = clamp(ms.dwTotalPhys);
    if (available) *available = clamp(ms.dwAvailPhys);
}

void LogSystemInfo() {
    LogPrintf("\n============================================== SystemInfomarion\n");
    DrawStartupLine(" -> Check System...");
    LogPrintf("  ■ Directory  : %s\n", GetAppFolder());

    // Full 64-bit figures here: machines now have more than 4 GB.
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    LogPrintf("  ■ RAM        : Total %.3lfMB / Free %.3lfMB\n",
              static_cast<double>(ms.dwTotalPhys) / 1048576.0,
              static_cast<double>(ms.dwAvailPhys) / 1048576.0);

    struct utsname u {};
    if (uname(&u) == 0)
        LogPrintf("  ■ OS         : %s / Version %s / ( %s %s )\n", u.sysname, u.release, u.version,
                  u.machine);
    else
        LogPrintf("  ■ OS         : Unknown\n");

    char user[512];
    DWORD size = sizeof user;
    if (GetUserNameA(user, &size)) LogPrintf("  ■ User Name  : %s\n", user);

    switch (GetSystemMetrics(SM_CLEANBOOT)) {
    case 0:
        LogPrintf("  ■ Boot Mode  : Normal Boot\n");
        break;
    case 1:
        LogPrintf("  ■ Boot Mode  : Safe Mode\n");
        break;
    case 2:
        LogPrintf("  ■ Boot Mode  : Safe Mode with Network\n");
        break;
    default:
        break;
    }

    // Drives are mounted file systems here, named by their mount point.
    LogPrintf("  ■ DriveInfo\n");
    if (FILE* mounts = setmntent("/proc/self/mounts", "r")) {
        struct mntent entry {};
        char scratch[4096];
        while (getmntent_r(mounts, &entry, scratch, sizeof scratch)) {
            std::string type = entry.mnt_type ? entry.mnt_type : "";
            std::string device = entry.mnt_fsname ? entry.mnt_fsname : "";
            const char* kind = nullptr;
            if (type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "fuse.sshfs")
                kind = "ネットワークドライブ";
            else if (type == "iso9660" || type == "udf")
                kind = "CD-ROM";
            else if (device.rfind("/dev/", 0) == 0)
                kind = "ハードディスク";
            if (kind) LogPrintf("                : %s %s\n", entry.mnt_dir, kind);
        }
        endmntent(mounts);
    }
}

void ResetLogState() {
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        CloseLogFile();
        g_logPath.clear();
    }
    std::memset(g_ring, 0, sizeof g_ring);
    g_ringStart = 0;
    g_inputContext = nullptr;
    g_inputWindow = nullptr;
}
