// Facts about the machine and the user.
#pragma once

#include "win32/base_types.h"

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};

// Physical memory from the kernel (available = MemAvailable of /proc/meminfo).
void GlobalMemoryStatus(MEMORYSTATUS* status);
// The login name of the user running the program. size is in/out as on Windows
// (the bytes needed, with the zero).
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
