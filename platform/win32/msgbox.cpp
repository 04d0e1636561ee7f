#include "win32/msgbox.h"

#include "gdi/cp932.h"
#include "gdi/gdi.h"
#include "win32/hwnd.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_lock;
MessageBoxSink g_sink;

// ---------------------------------------------------------------------------
// The box's picture: its client area, the text above a row of buttons, drawn
// by the program's own text layer.

constexpr COLORREF kBackground = RGB(240, 240, 240);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kButtonFace = RGB(225, 225, 225);
constexpr COLORREF kButtonPressed = RGB(204, 228, 247);
constexpr COLORREF kButtonBorder = RGB(173, 173, 173);
constexpr COLORREF kFocusBorder = RGB(0, 120, 215);
constexpr int kMargin = 16;
constexpr int kMaxTextWidth = 560;
constexpr int kLineGap = 2;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 8;
constexpr int kMinWidth = 180;

struct Button {
    int id;
    std::string label; // CP932
    int x = 0, y = 0, width = 0;
};

// What each type offers and what Esc and the window's close answer (0: they
// do nothing, as with Yes and No).
struct ButtonSet {
    std::vector<Button> buttons;
    int closeId;
};

ButtonSet ButtonsOf(UINT type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {{{IDOK, "OK"}, {IDCANCEL, Utf8ToCp932("キャンセル")}}, IDCANCEL};
    case MB_YESNO:
        return {{{IDYES, Utf8ToCp932("はい")}, {IDNO, Utf8ToCp932("いいえ")}}, 0};
    default:
        return {{{IDOK, "OK"}}, IDOK};
    }
}

// The CP932 characters of a text, each one or two bytes.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = IsCp932Lead(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

class Painter {
public:
    Painter() {
        m_measure = GdiCreateBitmapDC(1, 1);
        m_font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, Utf8ToCp932("ＭＳ ゴシック").c_str());
        if (m_font) SelectObject(m_measure, m_font);
        TEXTMETRICA tm{};
        m_height = GetTextMetricsA(m_measure, &tm) ? tm.tmHeight : 16;
    }
    ~Painter() {
        DeleteDC(m_measure);
        if (m_font) DeleteObject(m_font);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int LineHeight() const { return m_height; }

    int Width(const std::string& text) const {
        int width = 0;
        for (const std::string& ch : Characters(text)) {
            auto code = static_cast<unsigned char>(ch[0]);
            UINT c = ch.size() == 2 ? (code << 8 | static_cast<unsigned char>(ch[1])) : code;
            ABC abc{};
            if (GetCharABCWidthsA(m_measure, c, c, &abc))
                width += abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
        }
        return width;
    }

    // Draws the text with its cell's top-left at (x, y), on its own cell
    // background, as TextOutA draws it.
    void Text(std::vector<DWORD>& bits, int pictureWidth, int x, int y, const std::string& text,
              COLORREF background) const {
        int w = Width(text);
        if (w <= 0 || text.empty()) return;
        HDC dc = GdiCreateBitmapDC(w, m_height);
        if (!dc) return;
        if (m_font) SelectObject(dc, m_font);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, background);
        SetTextColor(dc, kText);
        TextOutA(dc, 0, 0, text.data(), static_cast<int>(text.size()));
        const DWORD* src = GdiGetBits(dc, nullptr, nullptr);
        int pictureHeight = static_cast<int>(bits.size()) / pictureWidth;
        for (int row = 0; row < m_height; ++row)
            for (int col = 0; col < w; ++col) {
                int px = x + col, py = y + row;
                if (px >= 0 && px < pictureWidth && py >= 0 && py < pictureHeight)
                    bits[static_cast<size_t>(py) * pictureWidth + px] =
                        src[static_cast<size_t>(row) * w + col];
            }
        DeleteDC(dc);
    }

private:
    HDC m_measure = nullptr;
    HFONT m_font = nullptr;
    int m_height = 16;
};

DWORD Pixel(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void Fill(std::vector<DWORD>& bits, int width, int x, int y, int w, int h, COLORREF color) {
    for (int row = y; row < y + h; ++row)
        std::fill_n(bits.begin() + static_cast<std::ptrdiff_t>(row) * width + x, w, Pixel(color));
}

void Frame(std::vector<DWORD>& bits, int width, int x, int y, int w, int h, COLORREF color) {
    Fill(bits, width, x, y, w, 1, color);
    Fill(bits, width, x, y + h - 1, w, 1, color);
    Fill(bits, width, x, y, 1, h, color);
    Fill(bits, width, x + w - 1, y, 1, h, color);
}

// The lines of the text: broken at its line feeds (a CR before one is
// dropped) and wrapped where a line would be wider than the box allows.
std::vector<std::string> Lines(const Painter& painter, const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string current;
        int width = 0;
        for (const std::string& ch : Characters(line)) {
            int w = painter.Width(ch);
            if (!current.empty() && width + w > kMaxTextWidth) {
                lines.push_back(current);
                current.clear();
                width = 0;
            }
            current += ch;
            width += w;
        }
        lines.push_back(current);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class BoxPicture {
public:
    BoxPicture(const std::string& text, UINT type) {
        ButtonSet set = ButtonsOf(type);
        m_buttons = std::move(set.buttons);
        m_closeId = set.closeId;
        m_lines = Lines(m_painter, text);
        int textWidth = 0;
        for (const std::string& line : m_lines)
            textWidth = std::max(textWidth, m_painter.Width(line));
        int lineStep = m_painter.LineHeight() + kLineGap;
        int textHeight = static_cast<int>(m_lines.size()) * lineStep - kLineGap;
        int buttonsWidth = -kButtonGap;
        for (Button& b : m_buttons) {
            b.width = std::max(kButtonWidth, m_painter.Width(b.label) + 16);
            buttonsWidth += b.width + kButtonGap;
        }
        m_width = std::max({textWidth + 2 * kMargin, buttonsWidth + 2 * kMargin, kMinWidth});
        m_textTop = kMargin;
        int buttonTop = m_textTop + textHeight + kMargin;
        m_height = buttonTop + kButtonHeight + kMargin;
        int x = (m_width - buttonsWidth) / 2;
        for (Button& b : m_buttons) {
            b.x = x;
            b.y = buttonTop;
            x += b.width + kButtonGap;
        }
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int CloseId() const { return m_closeId; }
    const std::vector<Button>& Buttons() const { return m_buttons; }

    // The button under a point, or -1.
    int ButtonAt(int x, int y) const {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            const Button& b = m_buttons[i];
            if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + kButtonHeight)
                return static_cast<int>(i);
        }
        return -1;
    }

    // 0x00RRGGBB pixels, rows top first.
    std::vector<DWORD> Paint(int focused, int pressed) const {
        std::vector<DWORD> bits(static_cast<size_t>(m_width) * m_height, Pixel(kBackground));
        int lineStep = m_painter.LineHeight() + kLineGap;
        for (size_t i = 0; i < m_lines.size(); ++i)
            m_painter.Text(bits, m_width, kMargin, m_textTop + static_cast<int>(i) * lineStep, m_lines[i],
                           kBackground);
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            const Button& b = m_buttons[i];
            COLORREF face = static_cast<int>(i) == pressed ? kButtonPressed : kButtonFace;
            Fill(bits, m_width, b.x, b.y, b.width, kButtonHeight, face);
            if (static_cast<int>(i) == focused) {
                Frame(bits, m_width, b.x, b.y, b.width, kButtonHeight, kFocusBorder);
                Frame(bits, m_width, b.x + 1, b.y + 1, b.width - 2, kButtonHeight - 2, kFocusBorder);
            } else {
                Frame(bits, m_width, b.x, b.y, b.width, kButtonHeight, kButtonBorder);
            }
            int labelWidth = m_painter.Width(b.label);
            m_painter.Text(bits, m_width, b.x + (b.width - labelWidth) / 2,
                           b.y + (kButtonHeight - m_painter.LineHeight()) / 2, b.label, face);
        }
        return bits;
    }

private:
    Painter m_painter;
    std::vector<std::string> m_lines;
    std::vector<Button> m_buttons;
    int m_closeId = IDOK;
    int m_width = 0, m_height = 0, m_textTop = 0;
};

// ---------------------------------------------------------------------------
// Termination signals while a box is up. The box's loop waits in poll(), where
// the program's usual handling (which only notes the request for its message
// pump) would leave the box up and the program running: while a box is up,
// SIGTERM and SIGINT close it, and are then handed to that handling, which
// ends the program. Boxes that come after that are not shown.

std::atomic<int> g_signalFd{-1};
std::atomic<bool> g_ending{false};

void NoteSignal(int sig) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(sig);
    int fd = g_signalFd.load();
    if (fd >= 0) (void)!write(fd, &b, 1);
    errno = saved;
}

class SignalCatch {
public:
    SignalCatch() {
        if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            m_pipe[0] = m_pipe[1] = -1;
            return;
        }
        g_signalFd = m_pipe[1];
        for (int i = 0; i < 2; ++i) {
            struct sigaction now {};
            now.sa_handler = NoteSignal;
            sigemptyset(&now.sa_mask);
            now.sa_flags = SA_RESTART;
            // An ignored signal stays ignored.
            m_caught[i] = sigaction(kSignals[i], nullptr, &m_old[i]) == 0 && m_old[i].sa_handler != SIG_IGN &&
                          sigaction(kSignals[i], &now, nullptr) == 0;
        }
    }
    ~SignalCatch() {
        Restore();
        if (m_pipe[0] >= 0) close(m_pipe[0]);
    }
    SignalCatch(const SignalCatch&) = delete;
    SignalCatch& operator=(const SignalCatch&) = delete;

    int Fd() const { return m_pipe[0]; }

    // The signal that came, or 0.
    int Take() {
        unsigned char b = 0;
        return m_pipe[0] >= 0 && read(m_pipe[0], &b, 1) == 1 ? b : 0;
    }

    // Puts the program's own handling back.
    void Restore() {
        for (int i = 0; i < 2; ++i)
            if (m_caught[i]) sigaction(kSignals[i], &m_old[i], nullptr);
        m_caught[0] = m_caught[1] = false;
        g_signalFd = -1;
        if (m_pipe[1] >= 0) close(m_pipe[1]);
        m_pipe[1] = -1;
    }

private:
    static constexpr int kSignals[2] = {SIGTERM, SIGINT};
    int m_pipe[2] = {-1, -1};
    struct sigaction m_old[2]{};
    bool m_caught[2] = {false, false};
};

// ---------------------------------------------------------------------------
// The box on the X display: a window of its own on a connection of its own,
// so that it neither needs nor disturbs the program's windows and their
// events, on whatever thread asks.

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

struct ShowResult {
    bool shown = false;
    int id = IDOK;
    int signal = 0;
};

ShowResult ShowOnX(Window owner, const std::string& text, const std::string& caption, UINT type) {
    ShowResult result;
    SignalCatch signals;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return result;
    Display* dpy = XOpenDisplay(name);
    if (!dpy) return result;
    int screen = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, screen);
    int depth = DefaultDepth(dpy, screen);
    // Pixels go to the screen as they are; a display without true colour gets
    // the text on stderr only.
    if (visual->c_class != TrueColor) {
        XCloseDisplay(dpy);
        return result;
    }

    BoxPicture box(text, type);
    int w = box.Width(), h = box.Height();
    XSetWindowAttributes attributes{};
    attributes.background_pixel =
        Channel(240, visual->red_mask) | Channel(240, visual->green_mask) | Channel(240, visual->blue_mask);
    attributes.event_mask =
        ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    int x = (DisplayWidth(dpy, screen) - w) / 2, y = (DisplayHeight(dpy, screen) - h) / 2;
    Window window =
        XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                      0, depth, InputOutput, visual, CWBackPixel | CWEventMask, &attributes);

    // A fixed-size dialog, centred, in front of its owner.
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
    if (owner) {
        XSetTransientForHint(dpy, window, owner);
        Atom modal = XInternAtom(dpy, "_NET_WM_STATE_MODAL", False);
        XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&modal), 1);
    }
    Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, window, &deleteWindow, 1);
    GC gc = XCreateGC(dpy, window, 0, nullptr);
    XMapRaised(dpy, window);
    result.shown = true;

    int focused = 0, pressed = -1;
    XImage* image = nullptr;
    auto repaint = [&] {
        if (image) XDestroyImage(image);
        image = MakeImage(dpy, visual, depth, box.Paint(focused, pressed), w, h);
        if (image)
            XPutImage(dpy, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    };
    const int count = static_cast<int>(box.Buttons().size());
    bool done = false;
    auto answer = [&](int id) {
        result.id = id;
        done = true;
    };
    while (!done) {
        while (!done && XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            switch (e.type) {
            case Expose:
                if (e.xexpose.count == 0) repaint();
                break;
            case KeyPress: {
                KeySym key = XLookupKeysym(&e.xkey, 0);
                if (key == XK_Return || key == XK_KP_Enter || key == XK_space)
                    answer(box.Buttons()[static_cast<size_t>(focused)].id);
                else if (key == XK_Escape && box.CloseId())
                    answer(box.CloseId());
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
                        answer(box.Buttons()[static_cast<size_t>(pressed)].id);
                    pressed = -1;
                    if (!done) repaint();
                }
                break;
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow && box.CloseId())
                    answer(box.CloseId());
                break;
            default:
                break;
            }
        }
        if (done) break;
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        if (poll(fds, signals.Fd() >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) break;
        if (int sig = signals.Take()) {
            result.signal = sig;
            // Answered as the box's close would; one without a close answers
            // its last button (No).
            answer(box.CloseId() ? box.CloseId() : box.Buttons().back().id);
        }
    }
    if (image) XDestroyImage(image);
    XFreeGC(dpy, gc);
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
    signals.Restore();
    return result;
}

int ShowOnScreen(HWND owner, const char* text, const char* caption, UINT type) {
    std::string t = text ? text : "";
    std::string c = caption ? caption : "";
    // The terminal always hears why: a box may be hidden, or there may be no
    // display at all.
    std::fprintf(stderr, "%s: %s\n", Cp932ToUtf8(c).c_str(), Cp932ToUtf8(t).c_str());
    std::fflush(stderr);
    ButtonSet set = ButtonsOf(type);
    if (g_ending) return set.closeId ? set.closeId : set.buttons.back().id;
    // One box at a time; the caller waits until it is answered.
    static std::mutex screenLock;
    std::lock_guard<std::mutex> lock(screenLock);
    ShowResult shown = ShowOnX(OwnerWindow(owner), t, Cp932ToUtf8(c), type);
    // Nowhere to show it: the first button's answer.
    if (!shown.shown) return set.buttons.front().id;
    if (shown.signal) {
        g_ending = true;
        raise(shown.signal);
    }
    return shown.id;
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
