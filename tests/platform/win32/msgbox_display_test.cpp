// Message boxes on a real X display: what the player reads and the answers
// the buttons give.
#include "win32/msgbox.h"

#include "gdi/cp932.h"
#include "gdi/gdi.h"
#include "gdi/msgbox_picture.h"

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would break its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "tests/platform/win32/x_display.h"
#include "tests/support/process.h"
#include "tests/support/x_relay.h"
#include "tests/support/x_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Picture {
    int width = 0, height = 0;
    std::vector<DWORD> bits; // 0x00RRGGBB
    DWORD At(int x, int y) const { return bits[static_cast<size_t>(y) * width + x]; }
};

Picture Grab(Display* dpy, Window w) {
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return p;
    XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = a.width;
    p.height = a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long v = XGetPixel(image, x, y);
            // The display is 24-bit true colour (Xvfb's screen here).
            p.bits.push_back(static_cast<DWORD>(v & 0xFFFFFF));
        }
    XDestroyImage(image);
    return p;
}

// The text as the program's own text layer draws it (black on the given
// background, ＭＳ ゴシック at 16 px).
Picture Render(const std::string& utf8, DWORD background) {
    std::string text = Utf8ToCp932(utf8);
    HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, Utf8ToCp932("ＭＳ ゴシック").c_str());
    EXPECT_NE(font, nullptr);
    HDC dc = GdiCreateBitmapDC(1, 1);
    SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    int width = msgbox::TextWidth(dc, text);
    DeleteDC(dc);
    Picture p;
    dc = GdiCreateBitmapDC(width, tm.tmHeight);
    SelectObject(dc, font);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF));
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutA(dc, 0, 0, text.data(), static_cast<int>(text.size()));
    const DWORD* bits = GdiGetBits(dc, &p.width, &p.height);
    p.bits.assign(bits, bits + static_cast<size_t>(p.width) * p.height);
    DeleteDC(dc);
    DeleteObject(font);
    return p;
}

int Ink(const Picture& p, DWORD background) {
    int n = 0;
    for (DWORD v : p.bits)
        n += v != background;
    return n;
}

bool Matches(const Picture& screen, const Picture& text, int x0, int y0) {
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            DWORD a = screen.At(x0 + x, y0 + y), b = text.At(x, y);
            for (int shift = 0; shift <= 16; shift += 8)
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
                    2)
                    return false;
        }
    return true;
}

// Where the text appears on the screen picture, pixel for pixel.
std::optional<std::pair<int, int>> Find(const Picture& screen, const Picture& text) {
    for (int y = 0; y + text.height <= screen.height; ++y)
        for (int x = 0; x + text.width <= screen.width; ++x)
            if (Matches(screen, text, x, y)) return std::make_pair(x, y);
    return std::nullopt;
}

class MessageBoxDisplayTest : public xtest::DisplayTest {
protected:
    // Waits for the box with this caption to be on screen and to show the
    // text; returns the window and the text's position on it.
    Window WaitForBox(const std::string& caption, const Picture& text, std::pair<int, int>* where,
                      Picture* shot = nullptr) {
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (Window w = ViewableBox(caption)) {
                Picture p = Grab(m_dpy, w);
                if (p.width > 0 && p.height > 0) {
                    if (auto at = Find(p, text)) {
                        *where = *at;
                        if (shot) *shot = p;
                        return w;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    Window ViewableBox(const std::string& caption) {
        return xtest::FindViewable(m_dpy, DefaultRootWindow(m_dpy),
                                   [&caption](const std::string& title) { return title == caption; });
    }

    void Key(Window w, KeySym key) { xtest::SendKey(m_dpy, w, key, false); }

    void Click(Window w, int x, int y) {
        for (int type : {ButtonPress, ButtonRelease}) {
            XButtonEvent e{};
            e.type = type;
            e.display = m_dpy;
            e.window = w;
            e.root = DefaultRootWindow(m_dpy);
            e.same_screen = True;
            e.button = Button1;
            e.x = x;
            e.y = y;
            XSendEvent(m_dpy, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                       reinterpret_cast<XEvent*>(&e));
        }
        XFlush(m_dpy);
    }

    void Close(Window w) {
        XClientMessageEvent e{};
        e.type = ClientMessage;
        e.window = w;
        e.message_type = XInternAtom(m_dpy, "WM_PROTOCOLS", False);
        e.format = 32;
        e.data.l[0] = static_cast<long>(XInternAtom(m_dpy, "WM_DELETE_WINDOW", False));
        XSendEvent(m_dpy, w, False, NoEventMask, reinterpret_cast<XEvent*>(&e));
        XFlush(m_dpy);
    }
};

constexpr DWORD kBoxBackground = 0xF0F0F0;
constexpr DWORD kButtonFace = 0xE1E1E1;

// A virtual screen of its own, far smaller than the boxes some texts would need.
constexpr int kSmallWidth = 640, kSmallHeight = 480;

// The box tests, on the small screen instead of the one DISPLAY names, which
// is what the boxes are shown on while a test runs.
class MessageBoxSmallScreenTest : public MessageBoxDisplayTest {
protected:
    static void SetUpTestSuite() {
        testsupport::XServerOptions options;
        options.screen = std::to_string(kSmallWidth) + "x" + std::to_string(kSmallHeight) + "x24";
        s_screen = new testsupport::XServer(options);
    }
    static void TearDownTestSuite() {
        delete s_screen;
        s_screen = nullptr;
    }

    void SetUp() override {
        if (s_screen->Display().empty()) GTEST_SKIP() << s_screen->Failure();
        const char* display = std::getenv("DISPLAY");
        if (display) m_display = display;
        setenv("DISPLAY", s_screen->Display().c_str(), 1);
        m_dpy = xtest::OpenDisplay();
        ASSERT_NE(m_dpy, nullptr);
        ASSERT_EQ(DisplayWidth(m_dpy, DefaultScreen(m_dpy)), kSmallWidth);
        ASSERT_EQ(DisplayHeight(m_dpy, DefaultScreen(m_dpy)), kSmallHeight);
    }
    void TearDown() override {
        MessageBoxDisplayTest::TearDown();
        if (m_display)
            setenv("DISPLAY", m_display->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    // Waits for the box with this caption to be viewable.
    Window WaitForViewable(const std::string& caption) {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (Window w = ViewableBox(caption)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    // Waits for the window's picture to show the text; returns the picture.
    std::optional<Picture> WaitForText(Window w, const Picture& text) {
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            Picture p = Grab(m_dpy, w);
            if (Find(p, text)) return p;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    static testsupport::XServer* s_screen;
    std::optional<std::string> m_display;
};

testsupport::XServer* MessageBoxSmallScreenTest::s_screen = nullptr;

} // namespace

TEST_F(MessageBoxDisplayTest, TheJapaneseTextIsDrawnWithTheProgramsFontAndAlsoWrittenToStderr) {
    const std::string caption = "warning", text = "データファイルが存在しません";
    Picture expected = Render(text, kBoxBackground);
    // The text layer has the face: the picture to look for holds ink.
    ASSERT_GT(Ink(expected, kBoxBackground), 200);

    testing::internal::CaptureStderr();
    auto answer = std::async(std::launch::async, [&] {
        return MessageBoxA(nullptr, Utf8ToCp932(text).c_str(), caption.c_str(), MB_OK);
    });
    std::pair<int, int> at;
    Picture shot;
    Window box = WaitForBox(caption, expected, &at, &shot);
    EXPECT_NE(box, 0u) << "no box showing the text as the program's font draws it";
    if (box) {
        // The button's label is drawn the same way.
        EXPECT_TRUE(Find(shot, Render("OK", kButtonFace)).has_value());
        Key(box, XK_Return);
    }
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: データファイルが存在しません\n");
    // The box is gone once answered.
    EXPECT_EQ(ViewableBox(caption), 0u);
}

TEST_F(MessageBoxDisplayTest, EachButtonSetAnswersAsItsButtonsAndItsCloseSay) {
    enum Action { kEnter, kEscape, kTabEnter, kClickSecond, kCloseWindow, kEscapeThenEnter };
    struct Case {
        const char* name;
        UINT type;
        Action action;
        int expected;
    };
    const Case cases[] = {
        {"OK, Enter", MB_OK | MB_ICONERROR, kEnter, IDOK},
        {"OK, Esc", MB_OK, kEscape, IDOK},
        {"OK, the window's close", MB_OK, kCloseWindow, IDOK},
        {"OK/Cancel, Enter", MB_OKCANCEL, kEnter, IDOK},
        {"OK/Cancel, Esc", MB_OKCANCEL, kEscape, IDCANCEL},
        {"OK/Cancel, Tab then Enter", MB_OKCANCEL, kTabEnter, IDCANCEL},
        {"OK/Cancel, click on Cancel", MB_OKCANCEL, kClickSecond, IDCANCEL},
        {"OK/Cancel, the window's close", MB_OKCANCEL, kCloseWindow, IDCANCEL},
        {"Yes/No, Enter", MB_YESNO | MB_ICONQUESTION, kEnter, IDYES},
        {"Yes/No, click on No", MB_YESNO, kClickSecond, IDNO},
        {"Yes/No, Esc does nothing", MB_YESNO, kEscapeThenEnter, IDYES},
    };
    const std::string text = "続けますか";
    Picture expected = Render(text, kBoxBackground);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string caption = std::string("box ") + c.name;
        testing::internal::CaptureStderr();
        auto answer = std::async(std::launch::async, [&] {
            return MessageBoxA(nullptr, Utf8ToCp932(text).c_str(), caption.c_str(), c.type);
        });
        std::pair<int, int> at;
        Window box = WaitForBox(caption, expected, &at);
        EXPECT_NE(box, 0u);
        if (box) {
            switch (c.action) {
            case kEnter:
                Key(box, XK_Return);
                break;
            case kEscape:
                Key(box, XK_Escape);
                break;
            case kTabEnter:
                Key(box, XK_Tab);
                Key(box, XK_Return);
                break;
            case kClickSecond: {
                std::string label = (c.type & 0xF) == MB_YESNO ? "いいえ" : "キャンセル";
                Picture shot = Grab(m_dpy, box);
                auto where = Find(shot, Render(label, kButtonFace));
                EXPECT_TRUE(where.has_value()) << "no legible " << label << " button";
                if (where) Click(box, where->first + 2, where->second + 2);
                break;
            }
            case kCloseWindow:
                Close(box);
                break;
            case kEscapeThenEnter:
                Key(box, XK_Escape);
                EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout);
                Key(box, XK_Return);
                break;
            }
        }
        ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.expected);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(MessageBoxSmallScreenTest, ABoxOfAnyTextStandsWhollyOnTheScreenWithItsButtonsInReach) {
    std::string hundredLines, manyLines, longLine;
    for (int i = 1; i <= 5000; ++i) {
        std::string line = (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
        if (i <= 100) hundredLines += line;
        manyLines += line;
    }
    for (int i = 0; i < 3000; ++i)
        longLine += "あ";
    struct Case {
        const char* name;
        const std::string& text; // UTF-8
        std::string start;       // how the box's text begins
        UINT type;
        std::string button; // the one clicked
        int expected;
    };
    const Case cases[] = {
        {"100 lines", hundredLines, "line 1", MB_OK | MB_ICONERROR, "OK", IDOK},
        {"5,000 lines", manyLines, "line 1", MB_OKCANCEL, "キャンセル", IDCANCEL},
        {"one line of 3,000 characters", longLine, "ああああ", MB_YESNO, "いいえ", IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string caption = std::string("fits ") + c.name;
        testing::internal::CaptureStderr();
        auto answer = std::async(std::launch::async, [&] {
            return MessageBoxA(nullptr, Utf8ToCp932(c.text).c_str(), caption.c_str(), c.type);
        });
        Window box = WaitForViewable(caption);
        EXPECT_NE(box, 0u);
        bool inside = false;
        if (box) {
            XWindowAttributes a{};
            XGetWindowAttributes(m_dpy, box, &a);
            int x = 0, y = 0;
            Window child;
            XTranslateCoordinates(m_dpy, box, DefaultRootWindow(m_dpy), 0, 0, &x, &y, &child);
            inside = x >= 0 && y >= 0 && x + a.width <= kSmallWidth && y + a.height <= kSmallHeight;
            EXPECT_TRUE(inside) << a.width << "x" << a.height << " at " << x << "," << y << " on "
                                << kSmallWidth << "x" << kSmallHeight;
        }
        if (inside) {
            // On the screen whole: the text begins legibly, and the button
            // shows and answers where it shows.
            std::optional<Picture> shot = WaitForText(box, Render(c.button, kButtonFace));
            EXPECT_TRUE(shot.has_value()) << "no legible " << c.button << " button";
            if (shot) {
                EXPECT_TRUE(Find(*shot, Render(c.start, kBoxBackground)).has_value());
                auto where = Find(*shot, Render(c.button, kButtonFace));
                Click(box, where->first + 2, where->second + 2);
            }
        } else if (box) {
            Key(box, XK_Return);
        }
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        int id = answer.get();
        if (inside) {
            EXPECT_EQ(id, c.expected);
        }
        // The whole text is on stderr.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), caption + ": " + c.text + "\n");
    }
}

// Whether or not the server ever answers or hangs up.
TEST(MessageBoxSignalTest, ASignalWhileTheBoxIsBeingOpenedEndsTheProgram) {
    struct Case {
        int sig;
        bool hangUp; // the server hangs up after the signal
    };
    const Case cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}, {SIGINT, false}};
    for (const auto& [sig, hangUp] : cases) {
        SCOPED_TRACE(std::string(strsignal(sig)) + (hangUp ? ", hung up on" : ", never answered"));
        testsupport::SilentXServer server;
        ASSERT_FALSE(server.Display().empty());
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The program: the signal's usual course is to end it.
            signal(sig, SIG_DFL);
            setenv("DISPLAY", server.Display().c_str(), 1);
            MessageBoxA(nullptr, "text", "caption", MB_OK);
            _exit(0);
        }
        // The box is opening its display, and waits for the server's answer.
        bool connected = server.Accept();
        EXPECT_TRUE(connected);
        if (connected) {
            kill(pid, sig);
            auto end = std::chrono::steady_clock::now() + 10s;
            while (testsupport::SignalPending(pid, sig) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            // The display does not open: the box is not shown.
            if (hangUp) server.HangUp();
        }
        int status = 0;
        auto end = std::chrono::steady_clock::now() + 10s;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end";
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
            << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                  : std::string("ended by ") + strsignal(WTERMSIG(status)));
    }
}

namespace {

// The window whose title is the text among the windows, or 0.
uint32_t Titled(testsupport::XConnection& x, const std::vector<uint32_t>& windows, const std::string& title) {
    for (uint32_t w : windows)
        if (x.PropertyText(w, "_NET_WM_NAME") == title) return w;
    return 0;
}

// The top-level windows, bottom first: as the window manager stacks the ones
// it manages, or as the server stacks the root's children where none runs.
std::vector<uint32_t> Stacking(testsupport::XConnection& x, bool windowManager) {
    if (windowManager) return x.Stacking();
    std::vector<uint32_t> windows;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x.Raw(), xcb_query_tree(x.Raw(), x.Root()), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    return windows;
}

int IndexOf(const std::vector<uint32_t>& windows, uint32_t w) {
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == w) return static_cast<int>(i);
    return -1;
}

// Points DISPLAY at another server while it lives; the old value comes back
// however the test ends.
class ScopedDisplay {
public:
    explicit ScopedDisplay(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY")) m_old = old;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~ScopedDisplay() {
        if (m_old)
            setenv("DISPLAY", m_old->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

private:
    std::optional<std::string> m_old;
};

// A box the program shows (MessageBoxA on a thread of its own, as the game
// calls it), and its window once it is among the top-level windows.
struct ShownBox {
    std::future<int> answer;
    uint32_t window = 0; // 0: it did not show
};

ShownBox ShowBox(testsupport::XConnection& x, bool windowManager, const std::string& caption, UINT type) {
    ShownBox box;
    box.answer = std::async(std::launch::async,
                            [caption, type] { return MessageBoxA(nullptr, "text", caption.c_str(), type); });
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!(box.window = Titled(x, Stacking(x, windowManager), caption)) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(box.window, 0u) << "the box did not show";
    return box;
}

// Closes the box as its window's close button does.
void CloseBox(testsupport::XConnection& x, uint32_t box) {
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = box;
    close.type = x.Atom("WM_PROTOCOLS");
    close.data.data32[0] = x.Atom("WM_DELETE_WINDOW");
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.Raw(), 0, box, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    xcb_flush(x.Raw());
}

// Maps a plain window of another program at the screen's top-left corner.
xcb_window_t MapPlainWindow(testsupport::XConnection& x, uint16_t width, uint16_t height) {
    const xcb_window_t window = xcb_generate_id(x.Raw());
    xcb_create_window(x.Raw(), XCB_COPY_FROM_PARENT, window, x.Root(), 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(x.Raw(), window);
    xcb_flush(x.Raw());
    return window;
}

} // namespace

// A box without an owner (another program's start refused, say) stays in
// sight when a window is mapped after it: kept above by the window manager,
// and raised again by the box itself where none keeps it there.
TEST(MessageBoxStackingTest, ABoxWithoutAnOwnerStaysAboveAWindowMappedAfterIt) {
    struct Case {
        const char* name;
        bool windowManager;
    };
    const Case cases[] = {{"under openbox", true}, {"with no window manager", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::XServerOptions options;
        options.windowManager = c.windowManager;
        testsupport::XServer server(options);
        if (server.Display().empty()) GTEST_SKIP() << server.Failure();
        testsupport::XConnection x(server.Display());
        ASSERT_TRUE(x.Ok());
        const ScopedDisplay useDisplay(server.Display());

        testing::internal::CaptureStderr();
        ShownBox shown = ShowBox(x, c.windowManager, std::string("above ") + c.name, MB_OK);
        const uint32_t box = shown.window;
        std::future<int>& answer = shown.answer;

        // A plain window of another program, mapped over the whole screen.
        const xcb_window_t other = MapPlainWindow(x, 1280, 1024);
        auto above = [&] {
            // Under a window manager the window is among its clients once it is managed.
            const std::vector<uint32_t> stacking = Stacking(x, c.windowManager);
            const int b = IndexOf(stacking, box), o = IndexOf(stacking, other);
            return b >= 0 && o >= 0 && b > o;
        };
        bool stays = false;
        auto end = std::chrono::steady_clock::now() + 20s;
        while (box && !(stays = above()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        // ...and stays there once the window manager has handled all the maps,
        // which keeps it above.
        if (stays && c.windowManager) {
            EXPECT_TRUE(x.RoundTrip());
            stays = above();
            const std::vector<uint32_t> state = x.Property(box, "_NET_WM_STATE");
            EXPECT_NE(std::find(state.begin(), state.end(), x.Atom("_NET_WM_STATE_ABOVE")), state.end())
                << "the window manager does not keep the box above";
        }
        EXPECT_TRUE(stays) << "the box is not above the window mapped after it";

        // Closed as its window's close button closes it.
        if (box) CloseBox(x, box);
        EXPECT_EQ(answer.wait_for(20s), std::future_status::ready) << "the box did not close";
        if (answer.wait_for(0s) == std::future_status::ready) {
            EXPECT_EQ(answer.get(), IDOK);
        }
        testing::internal::GetCapturedStderr();
        xcb_destroy_window(x.Raw(), other);
        xcb_flush(x.Raw());
    }
}

// Return on the keyboard answers a box that shows while another window (the
// program's own, say) has the keyboard, and that window has it again once
// the box is answered: the window manager moves the focus where one runs,
// the box itself where none does. A window that had it and went while the
// box was up is no matter; where another program gave a third window the
// keyboard while the box was up, that window keeps it.
TEST(MessageBoxFocusTest, ReturnOnTheKeyboardAnswersTheBox) {
    struct Case {
        const char* name;
        bool windowManager;
        bool otherGoes;  // the window that had the keyboard goes while the box is up
        bool thirdTakes; // another client gives a third window the keyboard while the box is up;
                         // the box is answered by a click on OK
    };
    const Case cases[] = {
        {"under openbox", true, false, false},
        {"with no window manager", false, false, false},
        {"with no window manager, the window gone", false, true, false},
        {"with no window manager, a third window given the keyboard meanwhile", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::XServerOptions options;
        options.windowManager = c.windowManager;
        testsupport::XServer server(options);
        if (server.Display().empty()) GTEST_SKIP() << server.Failure();
        testsupport::XConnection x(server.Display());
        ASSERT_TRUE(x.Ok());
        ASSERT_EQ(x.WindowManagerRuns(), c.windowManager);
        const ScopedDisplay useDisplay(server.Display());

        // The window that has the keyboard, over the whole screen, with the
        // pointer on it away from where the box shows.
        const xcb_window_t other = MapPlainWindow(x, 1280, 1024);
        if (c.windowManager) {
            EXPECT_TRUE(x.RoundTrip());
        }
        xcb_set_input_focus(x.Raw(), XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
        x.MoveTo(10, 10);
        ASSERT_EQ(x.Focus(), other);

        testing::internal::CaptureStderr();
        // OK and Cancel: its close would answer Cancel.
        ShownBox shown = ShowBox(x, c.windowManager, std::string("keyboard ") + c.name, MB_OKCANCEL);
        const uint32_t box = shown.window;
        std::future<int>& answer = shown.answer;
        auto end = std::chrono::steady_clock::now() + 10s;
        while (box && x.Focus() != box && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(x.Focus(), box) << "the box does not have the keyboard";
        if (c.otherGoes) {
            xcb_destroy_window(x.Raw(), other);
            xcb_flush(x.Raw());
        }
        // A small window in the corner, away from the box.
        xcb_window_t third = 0;
        if (c.thirdTakes) {
            third = MapPlainWindow(x, 100, 100);
            xcb_set_input_focus(x.Raw(), XCB_INPUT_FOCUS_POINTER_ROOT, third, XCB_CURRENT_TIME);
            ASSERT_EQ(x.Focus(), third); // a round trip: the server has done both
        }

        if (c.thirdTakes && box) {
            // A click on OK, where the box lays it out.
            const msgbox::BoxPicture picture("text", MB_OKCANCEL, 1280, 1024);
            const msgbox::Button& ok = picture.Buttons().at(0);
            xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
                x.Raw(), xcb_translate_coordinates(x.Raw(), box, x.Root(), 0, 0), nullptr);
            ASSERT_NE(at, nullptr);
            x.Click(at->dst_x + ok.x + ok.width / 2, at->dst_y + ok.y + 10);
            std::free(at);
        } else {
            x.Key(XK_Return);
        }
        // Not answered: closed, so that the test goes on.
        if (box && answer.wait_for(10s) != std::future_status::ready) CloseBox(x, box);
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "the box did not close";
        EXPECT_EQ(answer.get(), IDOK) << "the box was not answered";

        if (c.thirdTakes) {
            // The box has given back what it took by the time it answers.
            EXPECT_EQ(x.Focus(), third) << "the box took the keyboard from the window given it meanwhile";
            xcb_destroy_window(x.Raw(), third);
            xcb_flush(x.Raw());
        } else if (!c.otherGoes) {
            end = std::chrono::steady_clock::now() + 10s;
            while (x.Focus() != other && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            EXPECT_EQ(x.Focus(), other) << "the keyboard did not go back to the window that had it";
        }
        if (!c.otherGoes) {
            xcb_destroy_window(x.Raw(), other);
            xcb_flush(x.Raw());
        }
        testing::internal::GetCapturedStderr();
    }
}

// A box that is its program's only client of a server that resets when its
// last client leaves (one started without -noreset) shows and answers: the
// box never leaves the server without a connection of its own between asking
// whether it answers and opening its display, which the reset would hang up.
TEST(MessageBoxResetTest, ABoxThatIsItsServersOnlyClientShowsAndAnswers) {
    testsupport::XServer server;
    ASSERT_FALSE(server.Display().empty()) << server.Failure();
    testsupport::ResettingXRelay relay(server.Display());
    ASSERT_FALSE(relay.Display().empty()) << "no display number free for the relay";
    testsupport::XConnection x(server.Display());
    ASSERT_TRUE(x.Ok());
    const ScopedDisplay useDisplay(relay.Display());

    const std::string caption = "reset";
    testing::internal::CaptureStderr();
    // OK and Cancel: a box that could not show would answer Cancel.
    auto answer = std::async(std::launch::async,
                             [&] { return MessageBoxA(nullptr, "text", caption.c_str(), MB_OKCANCEL); });
    auto viewable = [&x](uint32_t w) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(x.Raw(), xcb_get_window_attributes(x.Raw(), w), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    };
    uint32_t box = 0;
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!box && answer.wait_for(50ms) == std::future_status::timeout &&
           std::chrono::steady_clock::now() < end) {
        const uint32_t w = Titled(x, Stacking(x, false), caption);
        if (w && viewable(w)) box = w;
    }
    EXPECT_NE(box, 0u) << "the box did not show";
    EXPECT_EQ(relay.HungUp(), 0) << "a connection of the box came while the server reset";
    if (box) {
        // Return on the keyboard, as a player presses it, answers OK.
        xcb_set_input_focus(x.Raw(), XCB_INPUT_FOCUS_POINTER_ROOT, box, XCB_CURRENT_TIME);
        x.Key(XK_Return);
    }
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready) << "the box was not answered";
    EXPECT_EQ(answer.get(), IDOK);
    testing::internal::GetCapturedStderr();
}
