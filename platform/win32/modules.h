// Program modules. There are no shared libraries to load: the parts that stand
// in for system libraries (graphics, sound, ...) register their entry points
// under the library's name, and LoadLibraryA / GetProcAddress find them there.
// An unregistered library or entry point fails as a missing one would.
#pragma once

#include "win32/base_types.h"

// Adds (or replaces) one entry point of a built-in module; names compare
// without regard to case, as Windows library names do. Call before the module
// is loaded, typically from the part's own registration function.
void RegisterBuiltinModule(const char* moduleName, const char* procName, FARPROC proc);
// Removes a whole module (tests use it to make a library go missing).
void UnregisterBuiltinModule(const char* moduleName);

HMODULE LoadLibraryA(LPCSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// The program itself for a null name; built-in modules once loaded.
HMODULE GetModuleHandleA(LPCSTR moduleName);
