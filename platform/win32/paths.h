// Paths. Programs write Windows paths ("data\sprite.qim", backslashes, any
// letter case); here they become Linux paths: '\' turns into '/', and when the
// exact name does not exist each component is looked up without regard to
// case. The program's own path reads with backslashes, so code that cuts it at
// the last backslash works unchanged.
#pragma once

#include "win32/base_types.h"

#include <cstdio>
#include <string>

constexpr DWORD MAX_PATH = 260;

// The program file (from /proc/self/exe) with '\' separators, e.g.
// "\home\me\korvel\Korvel". Copies at most size - 1 bytes and a zero; returns
// the bytes copied (size when it had to cut, as Windows does).
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// Enters a folder. An absolute folder entered is remembered for EnterFolder.
BOOL SetCurrentDirectoryA(LPCSTR path);
// Enters an absolute folder as SetCurrentDirectoryA does, but without asking
// the system again when it is the folder this layer entered last and no
// change of folder was noted since (programs enter theirs before every file
// they load).
BOOL EnterFolder(LPCSTR path);
// Code that changes the current folder other than through this layer (chdir,
// std::filesystem::current_path) calls this afterwards.
void ForgetEnteredFolder();
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL DeleteFileA(LPCSTR path);

// The Linux path of a Windows path: separators turned, and the existing file
// or folder found case-insensitively when the exact name is missing. Components
// that do not exist stay as written (so a new file can be created).
std::string Win32PathToNative(const char* path);
// fopen on Win32PathToNative(path).
FILE* Win32OpenFile(const char* path, const char* mode);
