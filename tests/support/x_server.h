// An X server of a test's own (Xvfb on a display number it chooses itself
// unless told one, never reset when a client leaves), optionally with openbox managing its
// windows, and a connection of the test's own to a display: window
// properties, fake input and a round trip through the window manager.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include <xcb/xcb.h>

namespace testsupport {

struct XServerOptions {
    int number = -1;                     // the display number; -1: the first free one
    std::string screen = "1280x1024x24"; // WIDTHxHEIGHTxDEPTH
    bool windowManager = false;          // openbox, waited for until it manages the display
    std::vector<std::string> extraArgs;  // more arguments for the server
};

class XServer {
public:
    explicit XServer(const XServerOptions& options = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when the server (or the window manager asked for) did not start.
    const std::string& Display() const { return m_display; }
    // Why Display() is empty.
    const std::string& Failure() const { return m_failure; }
    pid_t ServerPid() const { return m_server; }
    pid_t WindowManagerPid() const { return m_wm; }

private:
    pid_t m_server = -1, m_wm = -1;
    std::string m_display, m_failure;
};

// A display server that takes connections and never answers them, so that a
// client stays in the middle of opening the display until it is hung up on.
// It listens on Linux's abstract socket of a display number (which Xlib tries
// before the socket file): the number given (where the server there listens
// on its socket file only: Xvfb's "-nolisten local"), or the first that no
// server holds.
class SilentXServer {
public:
    explicit SilentXServer(int number = -1);
    ~SilentXServer();
    SilentXServer(const SilentXServer&) = delete;
    SilentXServer& operator=(const SilentXServer&) = delete;

    // ":N", or empty when no socket could be had.
    const std::string& Display() const { return m_display; }

    // Waits (up to 30 s) for a client to connect and to send the 12 bytes
    // that begin its setup request, after which it waits for the answer.
    bool Accept();

    // Hangs up on the client: its display does not open.
    void HangUp();

private:
    int m_fd = -1, m_client = -1;
    std::string m_display;
};

// A display name (":N") no server answers at: neither its socket nor its
// lock file exists.
std::string DisplayWithoutServer();

class XConnection {
public:
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool Ok() const;
    xcb_connection_t* Raw() const { return m_c; }
    xcb_window_t Root() const { return m_root; }

    xcb_atom_t Atom(const char* name);
    // A property of 32-bit values (windows, atoms, cardinals); empty when unset.
    std::vector<uint32_t> Property(xcb_window_t window, const char* name);
    // A property's bytes (strings); empty when unset.
    std::string PropertyText(xcb_window_t window, const char* name);

    // The managed windows, bottom first, as the window manager stacks them.
    std::vector<uint32_t> Stacking() { return Property(m_root, "_NET_CLIENT_LIST_STACKING"); }
    uint32_t Active();
    // The window holding the X input focus (0: none or the root).
    uint32_t Focus();
    bool WindowManagerRuns() { return !Property(m_root, "_NET_SUPPORTING_WM_CHECK").empty(); }

    // Fake input, as the mouse and keyboard make it.
    void MoveTo(int x, int y);
    void Press(int button = 1);
    void Release(int button = 1);
    void Click(int x, int y); // move, press and release with no time between
    // A key by its keysym (e.g. XK_Escape, 'a'), pressed and released.
    void Key(uint32_t keysym);
    void Type(const std::string& ascii);

    // Returns once the window manager has handled everything the display
    // sent it before this call (it answers a frame-extents request on a
    // fresh window of ours, in order with its other events).
    bool RoundTrip(int waitMs = 20000);

private:
    uint8_t KeyCode(uint32_t keysym, bool& shift);
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace testsupport
