// Linked into every program of an AddressSanitizer build (never into an
// ordinary one): Mesa's GL driver stays loaded until the program ends.
//
// The driver (swrast_dri.so and its kin, which the GLX and EGL libraries load
// and unload with their displays) leaves a few blocks allocated. LeakSanitizer
// checks at exit, after the driver is gone, and then cannot tell whose blocks
// they are: they show as "<unknown module>", which no suppression matches, and
// the run fails on the driver's leak. Kept loaded, its frames carry its name
// and scripts/lsan.supp suppresses them by it; every other library is
// unloaded as before, and leaks of our own code are reported as ever.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// A DRI driver of Mesa: ".../dri/<name>_dri.so".
bool IsGlDriver(const char* path) {
    static constexpr char kSuffix[] = "_dri.so";
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    if (!path) return false;
    const std::size_t length = std::strlen(path);
    return length > kSuffixLength && std::strcmp(path + length - kSuffixLength, kSuffix) == 0;
}

} // namespace

// Takes the place of the C library's dlclose for every library of the
// process (the program exports it).
extern "C" int dlclose(void* handle) {
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* map = nullptr;
    if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && IsGlDriver(map->l_name)) return 0;
    return next ? next(handle) : -1;
}
