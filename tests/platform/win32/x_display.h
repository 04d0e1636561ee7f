// What the tests that look at real windows on the X display share: the
// connection, a window's title, finding a viewable window by its title and
// keys sent to a window.
#pragma once

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would break its names.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace xtest {

// The display DISPLAY names, or null when there is none. A server left by its
// last client resets and refuses connections for a moment, so a refusal is
// tried again for a while.
inline Display* OpenDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    Display* dpy = nullptr;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(dpy = XOpenDisplay(name)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return dpy;
}

// The window's _NET_WM_NAME (UTF-8), or empty.
inline std::string Title(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

// The first viewable window below the parent (at any depth) whose title the
// test accepts, or 0.
inline Window FindViewable(Display* dpy, Window parent,
                           const std::function<bool(const std::string&)>& accepts) {
    Window root, up, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (accepts(Title(dpy, children[i])) && XGetWindowAttributes(dpy, children[i], &a) &&
            a.map_state == IsViewable)
            found = children[i];
        else
            found = FindViewable(dpy, children[i], accepts);
    }
    if (children) XFree(children);
    return found;
}

// A key event sent straight to the window (a press, and its release when
// asked).
inline void SendKey(Display* dpy, Window w, KeySym key, bool release) {
    for (int type : {KeyPress, KeyRelease}) {
        if (type == KeyRelease && !release) break;
        XKeyEvent e{};
        e.type = type;
        e.display = dpy;
        e.window = w;
        e.root = DefaultRootWindow(dpy);
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(dpy, key);
        XSendEvent(dpy, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&e));
    }
    XFlush(dpy);
}

// A test on the X display: skipped without one, connected with m_dpy.
class DisplayTest : public testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display";
        m_dpy = OpenDisplay();
        ASSERT_NE(m_dpy, nullptr);
    }
    void TearDown() override {
        if (m_dpy) XCloseDisplay(m_dpy);
    }

    Display* m_dpy = nullptr;
};

} // namespace xtest
