#include "engine/sound/com_classes.h"

#include <mutex>
#include <vector>

namespace {

struct ComClass {
    CLSID clsid;
    ComClassCreator creator;
};

std::mutex g_lock;
std::vector<ComClass>& Table() {
    static std::vector<ComClass> table;
    return table;
}

} // namespace

void RegisterComClass(REFCLSID rclsid, ComClassCreator creator) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto& table = Table();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->clsid == rclsid) {
            if (creator)
                it->creator = creator;
            else
                table.erase(it);
            return;
        }
    }
    if (creator) table.push_back({rclsid, creator});
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Every built-in class lives in the process.
    if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    ComClassCreator creator = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const ComClass& c : Table())
            if (c.clsid == rclsid) creator = c.creator;
    }
    if (!creator) return REGDB_E_CLASSNOTREG;
    return creator(rclsid, pUnkOuter, riid, ppv);
}
