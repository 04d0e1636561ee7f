#include "win32/session.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace win32session {

namespace {

// A value in a D-Bus address: bytes outside the plain set are written %XX.
std::string AddressValue(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                     c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

} // namespace

bool SkipSessionBusLaunch() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // A socket there is the user's bus: the library finds it on its own.
    if (stat(socket.c_str(), &st) == 0) return false;
    return setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + AddressValue(socket)).c_str(), 0) == 0;
}

} // namespace win32session
