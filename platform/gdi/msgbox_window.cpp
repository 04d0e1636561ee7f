#include "gdi/msgbox_window.h"

#include "gdi/msgbox_picture.h"
#include "win32/hwnd.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <poll.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace msgbox {
namespace {

int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

unsigned long Channel(unsigned value, unsigned long mask) {
    int shift = Shift(mask);
    unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
}

XImage* MakeImage(Display* dpy, Visual* visual, int depth, const std::vector<DWORD>& bits, int w, int h) {
    XImage* image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!image) return nullptr;
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
    if (!image->data) {
        XDestroyImage(image);
        return nullptr;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            DWORD p = bits[static_cast<size_t>(y) * w + x];
            XPutPixel(image, x, y,
                      Channel((p >> 16) & 0xFF, visual->red_mask) |
                          Channel((p >> 8) & 0xFF, visual->green_mask) |
                          Channel(p & 0xFF, visual->blue_mask));
        }
    return image;
}

Window OwnerWindow(HWND owner) {
    if (!owner || owner->destroyed || !owner->sdl) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(owner->sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

// Names the window and tells a window manager what it is: a fixed-size
// dialog at its place, in front of its owner; one without an owner is kept
// above every other window, so that a window mapped after it (a program
// started at the same moment) does not hide it while it waits.
void Describe(Display* dpy, Window window, Window owner, const std::string& caption, int x, int y, int w,
              int h) {
    XSizeHints* size = XAllocSizeHints();
    size->flags = PPosition | USPosition | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->min_width = size->max_width = w;
    size->min_height = size->max_height = h;
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XClassHint* klass = XAllocClassHint();
    char className[] = "Zelk";
    char instanceName[] = "message-box";
    klass->res_name = instanceName;
    klass->res_class = className;
    Xutf8SetWMProperties(dpy, window, caption.c_str(), caption.c_str(), nullptr, 0, size, hints, klass);
    XFree(size);
    XFree(hints);
    XFree(klass);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    Atom state;
    if (owner) {
        XSetTransientForHint(dpy, window, owner);
        state = XInternAtom(dpy, "_NET_WM_STATE_MODAL", False);
    } else {
        state = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    }
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&state), 1);
}

// Whether a window manager runs on the display: one client, the manager,
// redirects the maps of the root's children.
bool WindowManagerRuns(Display* dpy, Window root) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, root, &a) && (a.all_event_masks & SubstructureRedirectMask);
}

// Xlib's error handler is one for the whole process; while it is swapped,
// errors of the program's other connections go where they went before.
// Boxes show one at a time, so one connection is excused at a time.
std::atomic<Display*> g_excused{nullptr};
std::atomic<XErrorHandler> g_outerHandler{nullptr};

int ExcuseErrors(Display* dpy, XErrorEvent* e) {
    if (dpy == g_excused) return 0;
    XErrorHandler outer = g_outerHandler;
    return outer ? outer(dpy, e) : 0;
}

// Moves the keyboard focus; a window that went or was hidden meanwhile
// refuses it, which is no fault of the box.
void SetFocusExcused(Display* dpy, Window window, int revert) {
    XSync(dpy, False);
    g_excused = dpy;
    g_outerHandler = XSetErrorHandler(ExcuseErrors);
    XSetInputFocus(dpy, window, revert, CurrentTime);
    XSync(dpy, False);
    XSetErrorHandler(g_outerHandler);
    g_excused = nullptr;
}

// Where no window manager hands out the keyboard, the box takes it once it
// is mapped (the window that had it, the owner say, would get the box's
// Return) and gives it back as it is answered, unless another client has
// moved it meanwhile. A window manager gives the box the focus by its own
// rules.
class KeyboardFocus {
public:
    KeyboardFocus(Display* dpy, Window window) : m_dpy(dpy), m_window(window) {}

    void Take() {
        if (m_taken || WindowManagerRuns(m_dpy, DefaultRootWindow(m_dpy))) return;
        XGetInputFocus(m_dpy, &m_previous, &m_previousRevert);
        SetFocusExcused(m_dpy, m_window, RevertToPointerRoot);
        m_taken = true;
    }

    void GiveBack() {
        if (!m_taken) return;
        m_taken = false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_dpy, &focus, &revert);
        if (focus == m_window) SetFocusExcused(m_dpy, m_previous, m_previousRevert);
    }

private:
    Display* m_dpy;
    Window m_window;
    Window m_previous = 0;
    int m_previousRevert = RevertToPointerRoot;
    bool m_taken = false;
};

// The box's window until it is answered. One without an owner is also
// raised again whenever another program's window is mapped, for where no
// window manager keeps it above (none runs, or one that ignores the state).
int Run(Display* dpy, Visual* visual, int depth, Window window, bool ownerless, const BoxPicture& box,
        UINT type, SignalCatch& signals) {
    Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, window, &deleteWindow, 1);
    GC gc = XCreateGC(dpy, window, 0, nullptr);
    const Window root = DefaultRootWindow(dpy);
    if (ownerless) XSelectInput(dpy, root, SubstructureNotifyMask);
    XMapRaised(dpy, window);

    KeyboardFocus keyboard(dpy, window);
    const int w = box.Width(), h = box.Height();
    int focused = 0, pressed = -1;
    XImage* image = nullptr;
    auto repaint = [&] {
        if (image) XDestroyImage(image);
        image = MakeImage(dpy, visual, depth, box.Paint(focused, pressed), w, h);
        if (image)
            XPutImage(dpy, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    };
    const int count = static_cast<int>(box.Buttons().size());
    int answer = 0;
    bool ended = false; // by a signal or a broken connection
    while (!answer) {
        while (!answer && XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            switch (e.type) {
            case Expose:
                if (e.xexpose.count == 0) repaint();
                break;
            case KeyPress: {
                KeySym key = XLookupKeysym(&e.xkey, 0);
                if (key == XK_Return || key == XK_KP_Enter || key == XK_space)
                    answer = box.Buttons()[static_cast<size_t>(focused)].id;
                else if (key == XK_Escape && box.CloseId())
                    answer = box.CloseId();
                else if (key == XK_Tab || key == XK_Right || key == XK_Left || key == XK_ISO_Left_Tab) {
                    bool back = key == XK_Left || key == XK_ISO_Left_Tab || (e.xkey.state & ShiftMask);
                    focused = (focused + (back ? count - 1 : 1)) % count;
                    repaint();
                }
                break;
            }
            case ButtonPress:
                if (e.xbutton.button == Button1) {
                    pressed = box.ButtonAt(e.xbutton.x, e.xbutton.y);
                    if (pressed >= 0) focused = pressed;
                    repaint();
                }
                break;
            case ButtonRelease:
                if (e.xbutton.button == Button1 && pressed >= 0) {
                    if (box.ButtonAt(e.xbutton.x, e.xbutton.y) == pressed)
                        answer = box.Buttons()[static_cast<size_t>(pressed)].id;
                    pressed = -1;
                    if (!answer) repaint();
                }
                break;
            case MapNotify:
                if (e.xmap.window == window) {
                    keyboard.Take();
                    break;
                }
                // Another program's window (menus and other windows that
                // pass the window manager by are left alone).
                if (e.xmap.event == root && !e.xmap.override_redirect) XRaiseWindow(dpy, window);
                break;
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow && box.CloseId())
                    answer = box.CloseId();
                break;
            default:
                break;
            }
        }
        if (answer) break;
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        int ready = poll(fds, signals.Fd() >= 0 ? 2 : 1, -1);
        // A signal, or a connection that broke: answered as the box's close
        // would (one without a close answers No).
        if ((ready < 0 && errno != EINTR) || signals.Caught()) {
            answer = ClosedAnswer(type);
            ended = true;
        }
    }
    // Not when the program is about to end: the server need not answer then,
    // and the focus falls back to the pointer as the box goes.
    if (!ended) keyboard.GiveBack();
    if (image) XDestroyImage(image);
    XFreeGC(dpy, gc);
    return answer;
}

// Whether a server answers at the display, asked on a thread of its own: a
// server that takes the connection and never answers holds the connection's
// set-up for good, and a signal must still end the wait. The question goes
// through a bare connection of its own: Xlib holds a lock of the whole
// process while it opens a display, which would stop the program's other
// windows (their drawing waits for it) for as long as the server keeps
// silent. The probe's connection is let go only with the probe, after the
// box's own connection is made: a server whose only client it was would
// reset as it closed (one started without -noreset), and hang up on the
// connection that arrived meanwhile.
struct Probe {
    std::atomic<bool> answered{false};
    xcb_connection_t* connection = nullptr; // set before `done` is written
    int done[2] = {-1, -1};                 // readable once the server has answered or refused
    ~Probe() {
        if (connection) xcb_disconnect(connection);
        for (int fd : done)
            if (fd >= 0) close(fd);
    }
};

// The display, or null when it cannot be opened or a signal came first.
Display* OpenDisplay(const char* name, SignalCatch& signals) {
    auto probe = std::make_shared<Probe>();
    if (pipe2(probe->done, O_CLOEXEC) != 0) return nullptr;
    try {
        // Left to itself when a signal ends the wait: its connection goes
        // with it whenever the server answers.
        std::thread([probe, name = std::string(name)] {
            probe->connection = xcb_connect(name.c_str(), nullptr);
            probe->answered = !xcb_connection_has_error(probe->connection);
            (void)!write(probe->done[1], "", 1);
        }).detach();
    } catch (const std::system_error&) {
        return XOpenDisplay(name); // no thread to spare: opened here
    }
    for (;;) {
        pollfd fds[2] = {{probe->done[0], POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        int ready = poll(fds, signals.Fd() >= 0 ? 2 : 1, -1);
        if ((ready < 0 && errno != EINTR) || signals.Caught()) return nullptr;
        if (ready > 0 && (fds[0].revents & POLLIN)) break;
    }
    Display* dpy = probe->answered ? XOpenDisplay(name) : nullptr;
    probe.reset(); // the probe's connection closes now, or as its thread ends
    return dpy;
}

} // namespace

ShowResult ShowOnDisplay(HWND owner, const std::string& text, const std::string& caption, UINT type,
                         SignalCatch& signals) {
    ShowResult result;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return result;
    Display* dpy = OpenDisplay(name, signals);
    if (!dpy) return result;
    int screen = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, screen);
    int depth = DefaultDepth(dpy, screen);
    // Pixels go to the screen as they are; a display without true colour gets
    // the text on stderr only. A signal that came while the display opened
    // ends the box before it shows.
    if (visual->c_class != TrueColor || signals.Caught()) {
        XCloseDisplay(dpy);
        return result;
    }

    const int screenWidth = DisplayWidth(dpy, screen), screenHeight = DisplayHeight(dpy, screen);
    BoxPicture box(text, type, screenWidth, screenHeight);
    const int w = box.Width(), h = box.Height();
    const int x = std::max(0, (screenWidth - w) / 2), y = std::max(0, (screenHeight - h) / 2);
    XSetWindowAttributes attributes{};
    attributes.background_pixel =
        Channel(240, visual->red_mask) | Channel(240, visual->green_mask) | Channel(240, visual->blue_mask);
    attributes.event_mask =
        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    Window window =
        XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                      0, depth, InputOutput, visual, CWBackPixel | CWEventMask, &attributes);
    const Window ownerWindow = OwnerWindow(owner);
    Describe(dpy, window, ownerWindow, caption, x, y, w, h);
    result.shown = true;
    result.id = Run(dpy, visual, depth, window, ownerWindow == 0, box, type, signals);
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
    return result;
}

} // namespace msgbox
