// Kernel objects: the named mutex (single instance) and handle closing.
//
// A named mutex is a per-user lock file under $XDG_RUNTIME_DIR (or a private
// folder in /tmp), held with flock: the kernel releases it when the holder
// ends, even after a crash. Holding it is exclusive across processes and
// across handles within one process. A child forked without an exec gets no
// lock file, whichever thread forks while another creates or closes mutexes.
#pragma once

#include "win32/base_types.h"
#include "win32/time.h"

#include <string>

struct SECURITY_ATTRIBUTES;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

HANDLE CreateMutexA(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
// Only mutex handles can be waited on. A time-out other than 0 or INFINITE is
// polled in 1 ms steps.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError();

// The lock file a mutex name maps to (for tests and diagnostics).
std::string Win32MutexPath(const char* name);
