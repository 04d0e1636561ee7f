#include "win32/modules.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct HINSTANCE__ {
    std::string name;
    std::map<std::string, FARPROC> procs;
    int loadCount = 0;
};

namespace {
std::string Upper(const char* s) {
    std::string r = s ? s : "";
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
    return r;
}

// "d3d8" and "D3D8.DLL" name the same library.
std::string ModuleKey(const char* s) {
    std::string r = Upper(s);
    auto slash = r.find_last_of("\\/");
    if (slash != std::string::npos) r.erase(0, slash + 1);
    if (r.size() < 4 || r.compare(r.size() - 4, 4, ".DLL") != 0) r += ".DLL";
    return r;
}

struct Registry {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<HINSTANCE__>> modules;
    HINSTANCE__ self;
};
Registry& R() {
    static Registry r;
    return r;
}
} // namespace

void RegisterBuiltinModule(const char* moduleName, const char* procName, FARPROC proc) {
    if (!moduleName || !procName) return;
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.lock);
    auto& m = r.modules[ModuleKey(moduleName)];
    if (!m) {
        m = std::make_unique<HINSTANCE__>();
        m->name = ModuleKey(moduleName);
    }
    m->procs[procName] = proc;
}

void UnregisterBuiltinModule(const char* moduleName) {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.modules.find(ModuleKey(moduleName));
    // A module still loaded keeps its record (handles stay valid) but loses
    // its entry points.
    if (it == r.modules.end()) return;
    if (it->second->loadCount > 0)
        it->second->procs.clear();
    else
        r.modules.erase(it);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName) return nullptr;
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.modules.find(ModuleKey(fileName));
    if (it == r.modules.end() || it->second->procs.empty()) return nullptr;
    ++it->second->loadCount;
    return it->second.get();
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName) return nullptr;
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = module->procs.find(procName);
    return it == module->procs.end() ? nullptr : it->second;
}

BOOL FreeLibrary(HMODULE module) {
    if (!module) return FALSE;
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.lock);
    if (module == &r.self) return TRUE;
    if (module->loadCount <= 0) return FALSE;
    --module->loadCount;
    return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    Registry& r = R();
    if (!moduleName) return &r.self;
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.modules.find(ModuleKey(moduleName));
    return it != r.modules.end() && it->second->loadCount > 0 ? it->second.get() : nullptr;
}
