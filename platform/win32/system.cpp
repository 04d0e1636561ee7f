#include "win32/system.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    struct sysinfo si {};
    if (sysinfo(&si) == 0) {
        status->dwTotalPhys = static_cast<SIZE_T>(si.totalram) * si.mem_unit;
        status->dwAvailPhys = static_cast<SIZE_T>(si.freeram) * si.mem_unit;
        status->dwTotalPageFile = static_cast<SIZE_T>(si.totalswap) * si.mem_unit;
        status->dwAvailPageFile = static_cast<SIZE_T>(si.freeswap) * si.mem_unit;
    }
    // What programs can still get includes the page cache: the kernel's own
    // estimate is the better "available".
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                status->dwAvailPhys = static_cast<SIZE_T>(kb) * 1024;
                break;
            }
        }
        std::fclose(f);
    }
    if (status->dwTotalPhys > 0)
        status->dwMemoryLoad = static_cast<DWORD>(100 - (status->dwAvailPhys * 100 / status->dwTotalPhys));
    status->dwTotalVirtual = static_cast<SIZE_T>(1) << 47;
    status->dwAvailVirtual = status->dwTotalVirtual;
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
    if (!size) return FALSE;
    std::string name;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char scratch[4096];
    if (getpwuid_r(getuid(), &pw, scratch, sizeof scratch, &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    if (name.empty()) return FALSE;
    DWORD need = static_cast<DWORD>(name.size() + 1);
    if (!buffer || *size < need) {
        *size = need;
        return FALSE;
    }
    std::memcpy(buffer, name.c_str(), need);
    *size = need;
    return TRUE;
}
