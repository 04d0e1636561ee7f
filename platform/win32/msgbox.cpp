#include "win32/msgbox.h"

#include "gdi/cp932.h"
#include "win32/hwnd.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_lock;
MessageBoxSink g_sink;

int ShowOnScreen(HWND owner, const char* text, const char* caption, UINT type) {
    std::string t = Cp932ToUtf8(text ? text : "");
    std::string c = Cp932ToUtf8(caption ? caption : "");
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    UINT icon = type & 0xF0;
    if (icon == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING;
    // Only try the screen when there is one; SDL would otherwise block or fail.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool screen = (display && *display) || (wayland && *wayland);
    if (screen && SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(),
                                           owner && !owner->destroyed ? owner->sdl : nullptr) == 0)
        return IDOK;
    std::fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    std::fflush(stderr);
    return IDOK;
}
} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        sink = g_sink;
    }
    if (sink) return sink(owner, text ? text : "", caption ? caption : "", type);
    return ShowOnScreen(owner, text, caption, type);
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lock(g_lock);
    MessageBoxSink old = std::move(g_sink);
    g_sink = std::move(sink);
    return old;
}
