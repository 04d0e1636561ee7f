/*
 * Starts the test's own Xvfb, with openbox on it when asked, and learns the display number from
 * the server itself through -displayfd; the destructor ends both. SilentXServer only listens on an
 * abstract socket and reads a client's setup request without ever answering, and
 * DisplayWithoutServer picks a number nothing claims. XConnection wraps one xcb connection for
 * reading properties, focus and the keyboard map and for fake input through XTEST; XServer uses
 * its RoundTrip to tell when openbox answers.
 */
#include "tests/support/x_server.h"

#include "tests/support/process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xtest.h>

namespace testsupport {

// Any failure sets m_failure and leaves m_display empty; processes already started stay in
// m_server and m_wm, so the destructor still ends them.
XServer::XServer(const XServerOptions& options) {
    int fds[2];
    // Xvfb writes its number into fds[1], which keepFd keeps open across exec although it was made
    // close-on-exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_failure = "no pipe for the server's display number";
        return;
    }
    // -noreset keeps the server up when its last client leaves, and -nolisten tcp leaves it only
    // its local sockets.
    std::vector<std::string> argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          options.screen,
                                     "-nolisten", "tcp",        "-noreset"};
    // With a number of its own it still says when it takes connections (or
    // ends at once when another server holds the number).
    if (options.number >= 0) argv.insert(argv.begin() + 1, ":" + std::to_string(options.number));
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    ChildOptions child;
    child.keepFd = fds[1];
    child.quiet = true;
    child.endSignal = SIGTERM; // the server removes its lock and socket files
    m_server = Spawn(argv, child).pid;
    ::close(fds[1]);
    // The server writes its number once it takes connections.
    std::string text;
    // Ends at the first newline or once the pipe ends, which happens when Xvfb exits, because the
    // test has already closed its own write end.
    while (m_server > 0 && text.find('\n') == std::string::npos && ReadSome(fds[0], text, 30000)) {
    }
    ::close(fds[0]);
    // With no line, for instance when Xvfb is not installed and the child exits 127, there is no
    // display to use.
    if (text.find('\n') == std::string::npos) {
        m_failure = "Xvfb did not start (scripts/install-deps installs it)";
        return;
    }
    // A reply of "5\n" gives ":5".
    const std::string display = ":" + text.substr(0, text.find('\n'));
    if (options.windowManager) {
        ChildOptions wm;
        wm.set = {"DISPLAY=" + display};
        wm.quiet = true;
        wm.endSignal = SIGTERM;
        m_wm = Spawn({"openbox", "--sm-disable"}, wm).pid;
        if (m_wm <= 0) {
            m_failure = "openbox did not start (scripts/install-deps installs it)";
            return;
        }
        XConnection x(display);
        for (int i = 0; i < 3000 && x.Ok() && !x.WindowManagerRuns(); ++i) // 30 s at most
            ::usleep(10000);
        // It names itself before it takes the display's events: a frame-extents
        // request sent before then goes unanswered.
        bool answers = false;
        // Up to 60 probes of 500 ms each, stopping early once the window manager answers or no
        // longer runs.
        for (int i = 0; i < 60 && x.Ok() && x.WindowManagerRuns() && !answers; ++i) // 30 s at most
            answers = x.RoundTrip(500);
        if (!answers) {
            m_failure = "openbox never took the display";
            return;
        }
    }
    // Set last, so a non-empty Display() means every step succeeded.
    m_display = display;
}

XServer::~XServer() {
    // The window manager goes first, while its server is still there; each gets SIGTERM and ten
    // seconds before SIGKILL.
    for (pid_t pid : {m_wm, m_server})
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            if (WaitExit(pid, std::chrono::seconds(10)) == kStillRunning) KillAndReap(pid);
        }
}

SilentXServer::SilentXServer(int number) {
    // A given number is tried alone; otherwise 4000 to 4099 are tried in turn and the first that
    // binds is kept.
    const int first = number >= 0 ? number : 4000, last = number >= 0 ? number : 4099;
    for (int n = first; n <= last && m_fd < 0; ++n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        // The zeroed first byte makes this an abstract name and the length counts no terminator,
        // so no file appears in /tmp.
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd, 4) == 0) {
            m_fd = fd;
            m_display = ":" + std::to_string(n);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

SilentXServer::~SilentXServer() {
    for (int fd : {m_client, m_fd})
        if (fd >= 0) ::close(fd);
}

bool SilentXServer::Accept() {
    pollfd ready{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&ready, 1, 30000) != 1) return false;
    m_client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    char request[12];
    size_t got = 0;
    pollfd sent{m_client, POLLIN, 0};
    while (m_client >= 0 && got < sizeof request && ::poll(&sent, 1, 30000) == 1) {
        const ssize_t n = ::read(m_client, request + got, sizeof request - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // True once the fixed 12-byte part of an X connection setup request has arrived; m_client
    // stays open with no reply, so the client keeps waiting until HangUp.
    return got == sizeof request;
}

void SilentXServer::HangUp() {
    if (m_client >= 0) ::close(m_client);
    m_client = -1;
}

std::string DisplayWithoutServer() {
    // The first number from 900 upward with neither a socket file nor a lock file in /tmp.
    for (int n = 900;; ++n) {
        const std::string number = std::to_string(n);
        if (::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            ::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
            return ":" + number;
    }
}

XConnection::XConnection(const std::string& display) {
    m_c = xcb_connect(display.c_str(), nullptr);
    // On error m_c is still kept, so Ok() reports the failure and the destructor still frees the
    // connection.
    if (xcb_connection_has_error(m_c)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
}

XConnection::~XConnection() {
    if (m_c) xcb_disconnect(m_c);
}

bool XConnection::Ok() const {
    return m_c && !xcb_connection_has_error(m_c);
}

xcb_atom_t XConnection::Atom(const char* name) {
    // only_if_exists is 0, so the server creates the atom if it lacks it; a failed reply gives
    // XCB_ATOM_NONE.
    auto cookie = xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::vector<uint32_t> XConnection::Property(xcb_window_t window, const char* name) {
    // Asks for up to 4096 32-bit units of any type and keeps only format-32 data, its byte length
    // divided by 4: a _NET_ACTIVE_WINDOW of 4 bytes gives one value.
    auto cookie = xcb_get_property(m_c, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_c, cookie, nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

std::string XConnection::PropertyText(xcb_window_t window, const char* name) {
    auto cookie = xcb_get_property(m_c, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_c, cookie, nullptr);
    std::string text;
    // Only 8-bit data counts as text, and it is taken by its length.
    if (reply && reply->format == 8)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

uint32_t XConnection::Active() {
    auto active = Property(m_root, "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active[0];
}

uint32_t XConnection::Focus() {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
    uint32_t focus = reply ? reply->focus : 0;
    std::free(reply);
    // The root and PointerRoot both read as 0, the same as no focus, so callers test a single
    // value.
    return focus == m_root || focus == XCB_INPUT_FOCUS_POINTER_ROOT ? 0 : focus;
}

void XConnection::MoveTo(int x, int y) {
    // XTEST moves the pointer to absolute root coordinates; each of these calls flushes so the
    // event reaches the server at once.
    xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    xcb_flush(m_c);
}

void XConnection::Press(int button) {
    xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(m_c);
}

void XConnection::Release(int button) {
    xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    xcb_flush(m_c);
}

void XConnection::Click(int x, int y) {
    MoveTo(x, y);
    Press();
    Release();
}

uint8_t XConnection::KeyCode(uint32_t keysym, bool& shift) {
    const xcb_setup_t* setup = xcb_get_setup(m_c);
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    // Fetches the whole keyboard map at once: keysyms_per_keycode entries for each keycode from
    // min to max.
    auto cookie = xcb_get_keyboard_mapping(m_c, first, static_cast<uint8_t>(last - first + 1));
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(m_c, cookie, nullptr);
    uint8_t code = 0;
    if (reply) {
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        // Only the first two columns, unshifted and shifted, are searched, and the lowest keycode
        // wins: 'A' found in column 1 returns its keycode with shift set. shift is written only on
        // a match, and 0 means no key.
        for (int k = 0; k <= last - first && !code; ++k)
            for (int i = 0; i < per && i < 2 && !code; ++i)
                if (syms[k * per + i] == keysym) {
                    code = static_cast<uint8_t>(first + k);
                    shift = i == 1;
                }
        std::free(reply);
    }
    return code;
}

void XConnection::Key(uint32_t keysym) {
    bool shift = false;
    const uint8_t code = KeyCode(keysym, shift);
    if (!code) return;
    bool unused = false;
    // Shift is held around the key's press and release; without a Shift_L key the key goes
    // unshifted.
    const uint8_t shiftCode = shift ? KeyCode(0xffe1 /* Shift_L */, unused) : 0;
    if (shiftCode) xcb_test_fake_input(m_c, XCB_KEY_PRESS, shiftCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_c, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (shiftCode) xcb_test_fake_input(m_c, XCB_KEY_RELEASE, shiftCode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_c);
}

void XConnection::Type(const std::string& ascii) {
    for (char ch : ascii)
        Key(static_cast<unsigned char>(ch)); // Latin-1 keysyms equal their characters
}

bool XConnection::RoundTrip(int waitMs) {
    const xcb_window_t probe = xcb_generate_id(m_c);
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, probe, m_root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = probe;
    ev.type = Atom("_NET_REQUEST_FRAME_EXTENTS");
    // Sent to the root with the substructure masks, so it reaches the client redirecting the
    // root's substructure, the window manager, which answers by setting _NET_FRAME_EXTENTS on the
    // unmapped probe.
    xcb_send_event(m_c, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(m_c);
    bool answered = false;
    // Checks every 10 ms: waitMs 500 gives 50 checks, and anything below 10 gives none, so false.
    for (int i = 0; i < waitMs / 10 && !answered; ++i) {
        answered = !Property(probe, "_NET_FRAME_EXTENTS").empty();
        if (!answered) ::usleep(10000);
    }
    xcb_destroy_window(m_c, probe);
    xcb_flush(m_c);
    return answered;
}

} // namespace testsupport
