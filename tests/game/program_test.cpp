// Korvel itself, started as a player starts it, on the X display: how it ends
// and what a message box leaves behind.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would break its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/platform/win32/x_display.h"
#include "tests/support/process.h"
#include "tests/support/x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kMissingData[] = "warning: データファイルが存在しません";
const char kSecondStart[] = "2重起動は出来ません";

// A program folder of the test's own: the game (linked), its data set (each
// entry linked, some left out) and a runtime folder for its lock. Given a
// length, the program folder is one whose absolute path is that many bytes,
// made of folders with Japanese names under the test's own.
class Folder {
public:
    explicit Folder(const std::vector<std::string>& leftOut, std::size_t length = 0) {
        m_root = fs::path(KORVEL_TEST_DIR) / ("program_test-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        m_folder = length ? LongFolder(fs::canonical(m_root), length) : m_root;
        fs::create_directories(m_folder / "data");
        std::error_code ec;
        fs::create_hard_link(KORVEL_PROGRAM, m_folder / "Korvel", ec);
        if (ec) fs::copy_file(KORVEL_PROGRAM, m_folder / "Korvel");
        for (const auto& entry : fs::directory_iterator(KORVEL_DATA_DIR)) {
            std::string name = entry.path().filename().string();
            bool skip = false;
            for (const std::string& l : leftOut)
                skip = skip || name == l;
            if (!skip) fs::create_symlink(fs::canonical(entry.path()), m_folder / "data" / name);
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    fs::path Program() const { return m_folder / "Korvel"; }
    fs::path Data() const { return m_folder / "data"; }
    fs::path Runtime() const { return m_root / "run"; }

private:
    // A folder under the base whose path is `length` bytes: names of up to
    // 120 bytes of "フォルダ" (3 bytes a character), the last made up to the
    // byte with 'x'.
    static fs::path LongFolder(const fs::path& base, std::size_t length) {
        const std::string kana[] = {"フ", "ォ", "ル", "ダ"};
        std::string path = base.string();
        while (path.size() < length) {
            path += '/';
            std::size_t room = length - path.size();
            std::size_t size = std::min<std::size_t>(room, 120);
            // No name of its own is left for a single byte after a '/'.
            if (room - size == 1) size -= 1;
            std::string name;
            for (std::size_t i = 0; name.size() + 3 <= size; ++i)
                name += kana[i % 4];
            name.append(size - name.size(), 'x');
            path += name;
        }
        return path;
    }

    fs::path m_root;
    fs::path m_folder;
};

// What a run's environment changes from the test's: variables removed, and
// variables set ("NAME=value").
struct Environment {
    std::vector<std::string> unset;
    std::vector<std::string> set;
};

// One run of the game, its standard error read by the test.
class Game {
public:
    explicit Game(const Folder& folder, const Environment& changes = {}) {
        testsupport::ChildOptions options;
        // The run's own lock folder and a silent sound device; the video
        // driver SDL finds by itself, the debugger output as a player has it.
        options.unset = {"SDL_VIDEODRIVER", "KORVEL_DEBUG_OUTPUT"};
        options.unset.insert(options.unset.end(), changes.unset.begin(), changes.unset.end());
        // A variable the changes set replaces the run's own.
        for (std::string v : {"XDG_RUNTIME_DIR=" + folder.Runtime().string(),
                              std::string("SDL_AUDIODRIVER=dummy"), std::string("LIBGL_ALWAYS_SOFTWARE=1")}) {
            const std::string name = v.substr(0, v.find('=') + 1);
            bool replaced = false;
            for (const std::string& c : changes.set)
                replaced = replaced || c.rfind(name, 0) == 0;
            if (!replaced) options.set.push_back(v);
        }
        options.set.insert(options.set.end(), changes.set.begin(), changes.set.end());
        options.readError = true;
        const testsupport::Child child = testsupport::Spawn({folder.Program().string()}, options);
        m_pid = child.pid;
        m_err = child.output;
    }
    ~Game() {
        if (m_pid > 0 && m_status < 0) testsupport::KillAndReap(m_pid);
        if (m_err >= 0) close(m_err);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    pid_t Pid() const { return m_pid; }
    const std::string& Stderr() const { return m_text; }

    // Reads standard error until it holds the text, the game ends or the time
    // is up.
    bool WaitForStderr(const std::string& text, std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (m_text.find(text) == std::string::npos)
            if (Clock::now() > end || !testsupport::ReadSome(m_err, m_text, 100)) return false;
        return true;
    }

    // Reads standard error to its end (the game has ended), within the time.
    void ReadToEnd(std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end && testsupport::ReadSome(m_err, m_text, 100)) {
        }
    }

    // The wait status once the game has ended (within the time, reading its
    // standard error on), or -1 when it still runs.
    int Wait(std::chrono::seconds limit) {
        if (m_status < 0) {
            if (std::optional<int> status = testsupport::WaitStatus(m_pid, limit, m_err, &m_text))
                m_status = *status;
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_err = -1;
    int m_status = -1;
    std::string m_text;
};

class ProgramTest : public xtest::DisplayTest {
protected:
    // The game's windows go when it ends, whenever that is: a request about a
    // window gone meanwhile (a key sent, a title read) fails on its own
    // instead of ending the test with Xlib's default handler.
    void SetUp() override {
        xtest::DisplayTest::SetUp();
        m_oldHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (m_dpy) XSync(m_dpy, False);
        XSetErrorHandler(m_oldHandler);
        xtest::DisplayTest::TearDown();
    }

    // The viewable window whose title begins with the text.
    Window Viewable(const std::string& title) {
        return xtest::FindViewable(m_dpy, DefaultRootWindow(m_dpy),
                                   [&title](const std::string& name) { return name.rfind(title, 0) == 0; });
    }

    Window WaitForWindow(const std::string& title, std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (Window w = Viewable(title)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return 0;
    }

    bool WaitUntilGone(const std::string& title, std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (!Viewable(title)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void Key(Window w, KeySym key) { xtest::SendKey(m_dpy, w, key, true); }

    // Esc to the game's window until the game has ended; its wait status, or
    // -1 when it did not end.
    int EscUntilEnded(Game& game, Window window) {
        auto end = Clock::now() + 90s;
        int status = -1;
        while (status < 0 && Clock::now() < end) {
            Key(window, XK_Escape);
            status = game.Wait(std::chrono::seconds(1));
        }
        return status;
    }

    XErrorHandler m_oldHandler = nullptr;
};

} // namespace

// A sprite definition missing: the game stops at a box. Killed or asked to
// end there, it takes its box with it and leaves the name free for the next
// start.
TEST_F(ProgramTest, AGameEndedAtAMessageBoxLeavesNeitherTheBoxNorItsLock) {
    Folder folder({"logo.spd"});
    {
        Game killed(folder);
        ASSERT_NE(WaitForWindow("warning", 90s), 0u);
        EXPECT_TRUE(killed.WaitForStderr(kMissingData, 10s)) << killed.Stderr();
        kill(killed.Pid(), SIGKILL);
        EXPECT_NE(killed.Wait(10s), -1);
        EXPECT_TRUE(WaitUntilGone("warning", 10s));
    }
    {
        Game ended(folder);
        ASSERT_TRUE(ended.WaitForStderr(kMissingData, 90s)) << ended.Stderr();
        EXPECT_EQ(ended.Stderr().find(kSecondStart), std::string::npos);
        ASSERT_NE(WaitForWindow("warning", 10s), 0u);
        kill(ended.Pid(), SIGTERM);
        EXPECT_NE(ended.Wait(30s), -1) << "SIGTERM did not end the game at its box";
        EXPECT_TRUE(WaitUntilGone("warning", 10s));
    }
    Game next(folder);
    EXPECT_TRUE(next.WaitForStderr(kMissingData, 90s)) << next.Stderr();
    EXPECT_EQ(next.Stderr().find(kSecondStart), std::string::npos);
}

TEST_F(ProgramTest, EscOnTheLogoEndsTheGameWithSuccess) {
    Folder folder({});
    Game game(folder);
    Window window = WaitForWindow("コルヴェル", 90s);
    ASSERT_NE(window, 0u) << game.Stderr();
    // Esc until the game has left (the first frames may come before the keys
    // are read).
    int status = EscUntilEnded(game, window);
    ASSERT_NE(status, -1) << "Esc did not end the game";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A game whose window is not the active one sleeps until something happens
// instead of drawing frames. SIGTERM, or SIGINT (Ctrl-C in the terminal it was
// started from, which then has the keyboard), still ends it.
TEST_F(ProgramTest, AGameInTheBackgroundEndsOnASignal) {
    Folder folder({});
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        Game game(folder);
        ASSERT_NE(WaitForWindow("コルヴェル", 90s), 0u) << game.Stderr();
        // Another window takes the keyboard; the game sees it go.
        const Window other = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(m_dpy, other);
        XSync(m_dpy, False);
        auto end = Clock::now() + 30s;
        XWindowAttributes a{};
        while (Clock::now() < end && (!XGetWindowAttributes(m_dpy, other, &a) || a.map_state != IsViewable))
            std::this_thread::sleep_for(20ms);
        XSetInputFocus(m_dpy, other, RevertToPointerRoot, CurrentTime);
        XSync(m_dpy, False);
        std::this_thread::sleep_for(2s);
        kill(game.Pid(), sig);
        EXPECT_NE(game.Wait(30s), -1) << "the game in the background did not end";
        XDestroyWindow(m_dpy, other);
        XSync(m_dpy, False);
    }
}

// A second start while the game runs is refused with a box; answered, the
// refused start ends as a failure, and the first game plays on.
TEST_F(ProgramTest, ARefusedSecondStartEndsAsAFailure) {
    Folder folder({});
    Game first(folder);
    Window window = WaitForWindow("コルヴェル", 90s);
    ASSERT_NE(window, 0u) << first.Stderr();

    Game second(folder);
    ASSERT_TRUE(second.WaitForStderr(kSecondStart, 60s)) << second.Stderr();
    Window box = WaitForWindow("Error", 30s);
    ASSERT_NE(box, 0u);
    // The box reads keys from the moment it is shown: Return answers its OK.
    Key(box, XK_Return);
    int status = second.Wait(30s);
    ASSERT_NE(status, -1) << "the refused start did not end after its box was answered";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);

    EXPECT_EQ(first.Wait(std::chrono::seconds(0)), -1) << "the first game ended too";
    status = EscUntilEnded(first, window);
    ASSERT_NE(status, -1) << "Esc did not end the first game";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a player's terminal shows on the way to the title: no debugger dumps,
// and for a missing sprite definition its box's text and the file's path.
// Asked for, the debugger output comes too.
TEST_F(ProgramTest, TheTerminalNamesAMissingFileAndHoldsNoDebuggerOutput) {
    // Written by the sprite tables, the object dumps and the application.
    const std::vector<std::string> debuggerText = {"CSpriteManager", "Dumping", "CObj//", " App\r\n"};
    {
        Folder folder({"title1.spd"});
        Game game(folder);
        ASSERT_TRUE(game.WaitForStderr(kMissingData, 90s)) << game.Stderr();
        EXPECT_NE(game.Stderr().find("title1.spd"), std::string::npos) << game.Stderr();
        Window box = WaitForWindow("warning", 10s);
        ASSERT_NE(box, 0u);
        Key(box, XK_Return);
        // The title goes on without its pictures; Esc there ends the game.
        Window window = WaitForWindow("コルヴェル", 10s);
        ASSERT_NE(window, 0u);
        int status = EscUntilEnded(game, window);
        ASSERT_NE(status, -1) << "Esc on the title did not end the game";
        game.ReadToEnd(10s);
        for (const std::string& text : debuggerText)
            EXPECT_EQ(game.Stderr().find(text), std::string::npos) << text << " in:\n" << game.Stderr();
    }
    Folder folder({"logo.spd"});
    Game asked(folder, Environment{{}, {"KORVEL_DEBUG_OUTPUT=1"}});
    ASSERT_TRUE(asked.WaitForStderr(kMissingData, 90s)) << asked.Stderr();
    EXPECT_NE(asked.Stderr().find("CSpriteManager constructed"), std::string::npos) << asked.Stderr();
}

// The game in a program folder of 254, 255 and 300 bytes finds its data there:
// with the title's sprite definition left out, the one data file it cannot
// read is that one, named by its real path (all the others, from the logo to
// the title, were read); the title then goes on, and Esc ends the game.
TEST_F(ProgramTest, AGameInALongFolderReadsItsDataThere) {
    const char kCannotRead[] = "warning: cannot read the data file ";
    // The notice lists its picture's sequences on the debug output as it
    // starts; Esc there goes on to the title at once.
    const char kNoticeStarted[] = "no.351 [TableID: 5/";
    // The warnings of a run, without its debug output.
    auto warnings = [](const std::string& text) {
        std::istringstream lines(text);
        std::string found;
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("warning: ", 0) == 0) found += l + "\n";
        return found;
    };
    for (std::size_t length : {254u, 255u, 300u}) {
        SCOPED_TRACE("a program folder of " + std::to_string(length) + " bytes");
        Folder folder({"title1.spd"}, length);
        ASSERT_EQ(folder.Program().parent_path().string().size(), length);
        Game game(folder, Environment{{}, {"KORVEL_DEBUG_OUTPUT=1"}});
        ASSERT_TRUE(game.WaitForStderr(kNoticeStarted, 90s)) << warnings(game.Stderr());
        Window window = WaitForWindow("コルヴェル", 10s);
        ASSERT_NE(window, 0u);
        Key(window, XK_Escape);
        ASSERT_TRUE(game.WaitForStderr(kMissingData, 60s)) << warnings(game.Stderr());
        const std::string line = kCannotRead + (folder.Data() / "title1.spd").string() + "\n";
        ASSERT_NE(game.Stderr().find(line), std::string::npos) << warnings(game.Stderr());
        EXPECT_EQ(game.Stderr().find(kCannotRead), game.Stderr().find(line)) << warnings(game.Stderr());
        Window box = WaitForWindow("warning", 10s);
        ASSERT_NE(box, 0u);
        Key(box, XK_Return);
        int status = EscUntilEnded(game, window);
        ASSERT_NE(status, -1) << "Esc on the title did not end the game";
        game.ReadToEnd(10s);
        const std::string& err = game.Stderr();
        EXPECT_EQ(err.find(kCannotRead, err.find(line) + line.size()), std::string::npos) << warnings(err);
    }
}

// Started where no window can be shown, the game says why on one line and
// ends as a failure at once, instead of running unseen.
TEST(ProgramWithoutScreenTest, EndsAsAFailureAndSaysWhy) {
    testsupport::XServerOptions eightBitScreen;
    eightBitScreen.screen = "640x480x8";
    testsupport::XServer eightBit(eightBitScreen);
    ASSERT_FALSE(eightBit.Display().empty()) << eightBit.Failure();
    const std::string noServer = testsupport::DisplayWithoutServer();
    struct Case {
        const char* name;
        Environment environment;
        std::string line;
        bool alone;              // the whole of standard error
        std::string reason = {}; // why, on a line of its own
    };
    const Case cases[] = {
        {"no display named",
         {{"DISPLAY", "WAYLAND_DISPLAY"}, {}},
         "Korvel: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n",
         true},
        {"a display without a server",
         {{"WAYLAND_DISPLAY"}, {"DISPLAY=" + noServer}},
         "Korvel: cannot open a display: no display server answers at DISPLAY=" + noServer + "\n",
         true},
        {"an 8-bit display, where no OpenGL device can be made",
         {{"WAYLAND_DISPLAY"}, {"DISPLAY=" + eightBit.Display()}},
         "Korvel: cannot start: no graphics device can be made on the X display " + eightBit.Display() + "\n",
         false,
         "d3d8gl: no OpenGL 3.3 context: the display offers no visual OpenGL can draw on\n"},
    };
    Folder folder({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(folder, c.environment);
        int status = game.Wait(30s);
        if (status == -1) {
            ADD_FAILURE() << "the game did not end";
            continue;
        }
        game.ReadToEnd(10s);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "wait status " << status;
        if (c.alone)
            EXPECT_EQ(game.Stderr(), c.line);
        else
            EXPECT_NE(game.Stderr().find(c.line), std::string::npos) << game.Stderr();
        if (!c.reason.empty()) {
            EXPECT_NE(game.Stderr().find(c.reason), std::string::npos) << game.Stderr();
        }
        // Each reason is said once, however often the start tried.
        std::istringstream lines(game.Stderr());
        std::map<std::string, int> seen;
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(++seen[line], 1) << "said again: " << line;
    }
}

namespace {

// Whether the process's main thread waits in a write to its standard error.
bool WritingToStderr(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    file >> number >> fd;
    return (number == SYS_write || number == SYS_writev) && fd == "0x2";
}

// The titles of the windows mapped on the display since the last call, as
// they were when the test saw them mapped (the connection watches the root's
// children).
std::vector<std::string> MappedTitles(testsupport::XConnection& x) {
    std::vector<std::string> titles;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x.Raw())) {
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY)
            titles.push_back(
                x.PropertyText(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, "_NET_WM_NAME"));
        std::free(event);
    }
    return titles;
}

} // namespace

// Asked to end (SIGTERM, SIGINT) just before a missing file's box, or while
// the box connects to a display server that never answers, the game ends as
// it would without the box, and shows none. The game is held at the line it
// writes just before the box: its standard error is a pipe already full.
TEST(ProgramEndRequestTest, ASignalBeforeTheBoxOrWhileItConnectsEndsTheGameWithoutIt) {
    struct Case {
        const char* name;
        int signal;
        bool boxDisplayNeverAnswers;
    };
    const Case cases[] = {
        {"SIGTERM before the box", SIGTERM, false},
        {"SIGINT before the box", SIGINT, false},
        {"SIGTERM while the box connects", SIGTERM, true},
        {"SIGINT while the box connects", SIGINT, true},
    };
    Folder folder({"logo.spd"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For a server that never answers, the display's abstract socket
        // (which Xlib tries first) is left free: the real server listens on
        // its socket file only, on a number whose abstract socket no other
        // server holds. (Left to choose, such a server takes the lowest
        // number whose socket file it can make, whoever holds its abstract
        // socket.)
        testsupport::XServerOptions screen;
        std::unique_ptr<testsupport::XServer> server;
        std::string failure = "no display number free";
        if (c.boxDisplayNeverAnswers) {
            screen.extraArgs = {"-nolisten", "local"};
            for (int number = 4300; number < 4400 && !server; ++number) {
                if (testsupport::SilentXServer(number).Display().empty()) continue;
                screen.number = number;
                auto started = std::make_unique<testsupport::XServer>(screen);
                if (!started->Display().empty())
                    server = std::move(started);
                else
                    failure = started->Failure();
            }
        } else {
            server = std::make_unique<testsupport::XServer>(screen);
            failure = server->Failure();
            if (server->Display().empty()) server.reset();
        }
        ASSERT_NE(server, nullptr) << failure;
        testsupport::XConnection x(server->Display());
        ASSERT_TRUE(x.Ok()) << "no connection to " << server->Display();
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x.Raw(), x.Root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x.Raw());

        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        fcntl(err[1], F_SETPIPE_SZ, 4096);
        fcntl(err[1], F_SETFL, O_NONBLOCK);
        size_t filled = 0;
        while (write(err[1], "-", 1) == 1)
            ++filled;
        fcntl(err[1], F_SETFL, 0);
        testsupport::ChildOptions options;
        options.unset = {"SDL_VIDEODRIVER", "KORVEL_DEBUG_OUTPUT", "WAYLAND_DISPLAY"};
        options.set = {"DISPLAY=" + server->Display(), "XDG_RUNTIME_DIR=" + folder.Runtime().string(),
                       "SDL_AUDIODRIVER=dummy", "LIBGL_ALWAYS_SOFTWARE=1"};
        options.keepFd = err[1];
        const int errorEnd = err[1];
        options.beforeExec = [errorEnd] { dup2(errorEnd, 2); };
        const pid_t pid = testsupport::Spawn({folder.Program().string()}, options).pid;
        close(err[1]);
        ASSERT_GT(pid, 0);

        auto end = Clock::now() + 90s;
        while (!WritingToStderr(pid) && Clock::now() < end && !testsupport::WaitStatus(pid, 0ms))
            std::this_thread::sleep_for(50ms);
        std::optional<testsupport::SilentXServer> silent;
        std::string text;
        if (c.boxDisplayNeverAnswers) {
            // The box connects once its text is on standard error.
            silent.emplace(std::stoi(server->Display().substr(1)));
            EXPECT_FALSE(silent->Display().empty());
            end = Clock::now() + 60s;
            while (text.find(kMissingData) == std::string::npos && Clock::now() < end &&
                   testsupport::ReadSome(err[0], text, 1000)) {
            }
            EXPECT_TRUE(silent->Accept()) << "the box did not connect";
        }
        kill(pid, c.signal);
        end = Clock::now() + 30s;
        while (testsupport::SignalPending(pid, c.signal) && Clock::now() < end)
            std::this_thread::sleep_for(10ms);

        // Its standard error read on, the game ends, no box ever mapped.
        std::optional<int> status;
        std::vector<std::string> mapped;
        end = Clock::now() + 60s;
        while (!status && Clock::now() < end) {
            status = testsupport::WaitStatus(pid, 250ms, err[0], &text);
            for (const std::string& title : MappedTitles(x))
                mapped.push_back(title);
        }
        if (!status) {
            ADD_FAILURE() << "the game did not end";
            testsupport::KillAndReap(pid);
        }
        close(err[0]);
        EXPECT_EQ(text.substr(0, filled), std::string(filled, '-'));
        EXPECT_EQ(text.find("warning: cannot read the data file"), filled)
            << "not held at the warning line:\n"
            << text.substr(filled);
        for (const std::string& title : mapped)
            EXPECT_NE(title, "warning") << "a box was shown";
    }
}

// Asked to end (SIGTERM, SIGINT) while it opens a display whose server takes
// the connection and never answers (a hung server, a forwarded display whose
// far end is gone), the game ends at once, and its single-instance lock goes
// with it: the next start is not refused.
TEST(ProgramEndRequestTest, ASignalWhileTheGameOpensADisplayThatNeverAnswersEndsIt) {
    Folder folder({});
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        {
            testsupport::SilentXServer silent;
            ASSERT_FALSE(silent.Display().empty()) << "no display number free for a silent server";
            Game game(folder, Environment{{"WAYLAND_DISPLAY"}, {"DISPLAY=" + silent.Display()}});
            ASSERT_TRUE(silent.Accept()) << "the game did not connect\n" << game.Stderr();
            kill(game.Pid(), sig);
            const int status = game.Wait(10s);
            ASSERT_NE(status, -1) << "the game waiting for its display did not end";
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "wait status " << status;
        }
        // A fresh server (the last one's queue may hold the ended game's
        // other connection). The refused start's box would connect only after
        // its text is on standard error: once the next start has connected,
        // its standard error says whether it was refused.
        testsupport::SilentXServer silent;
        ASSERT_FALSE(silent.Display().empty()) << "no display number free for a silent server";
        Game next(folder, Environment{{"WAYLAND_DISPLAY"}, {"DISPLAY=" + silent.Display()}});
        ASSERT_TRUE(silent.Accept()) << "the next start did not connect\n" << next.Stderr();
        EXPECT_FALSE(next.WaitForStderr(kSecondStart, 1s)) << next.Stderr();
        kill(next.Pid(), sig);
        EXPECT_NE(next.Wait(10s), -1) << "the next start did not end";
    }
}

// Without a sound device (ALSA with a card that does not exist) the game plays
// on without sound: on the way to the title and out, one line of its own says
// so and why, and none of ALSA's own lines reach the terminal, however many
// sounds and tracks the game loads.
TEST_F(ProgramTest, WithoutASoundDeviceOneLineSaysSo) {
    // The notice lists its picture's sequences on the debug output as it
    // starts; Esc there goes on to the title, and Esc on the title ends the game.
    const char kNoticeStarted[] = "no.351 [TableID: 5/";
    const std::string kNoSound = "Korvel: no sound: cannot open a sound output: ALSA: ";
    Folder folder({});
    Game game(folder, Environment{{}, {"SDL_AUDIODRIVER=alsa", "ALSA_CARD=99", "KORVEL_DEBUG_OUTPUT=1"}});
    ASSERT_TRUE(game.WaitForStderr(kNoticeStarted, 90s)) << game.Stderr();
    Window window = WaitForWindow("コルヴェル", 10s);
    ASSERT_NE(window, 0u);
    const int status = EscUntilEnded(game, window);
    ASSERT_NE(status, -1) << "Esc did not end the game";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    game.ReadToEnd(10s);
    std::istringstream lines(game.Stderr());
    std::vector<std::string> aboutSound;
    for (std::string line; std::getline(lines, line);) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.find("sound") != std::string::npos || line.find("ALSA") != std::string::npos)
            aboutSound.push_back(line);
    }
    ASSERT_EQ(aboutSound.size(), 1u) << game.Stderr();
    EXPECT_EQ(aboutSound[0].rfind(kNoSound, 0), 0u) << aboutSound[0];
    EXPECT_GT(aboutSound[0].size(), kNoSound.size()) << "no reason given";
}

// A warning about the high-score table ends in a line feed alone, as every
// other line on the terminal: a table too short for its five records is
// named as the game starts.
TEST_F(ProgramTest, AHiScoreWarningLineEndsInALineFeedAlone) {
    const char kShortTable[] = "hiscore.dat: the file holds 7 bytes instead of 120";
    Folder folder({});
    std::ofstream(folder.Program().parent_path() / "hiscore.dat", std::ios::binary) << "7 bytes";
    // A data folder of the run's own: the player's table is neither read nor written.
    Game game(folder, Environment{{}, {"XDG_DATA_HOME=" + (folder.Runtime() / "share").string()}});
    ASSERT_TRUE(game.WaitForStderr(kShortTable, 90s)) << game.Stderr();
    Window window = WaitForWindow("コルヴェル", 30s);
    ASSERT_NE(window, 0u) << game.Stderr();
    ASSERT_NE(EscUntilEnded(game, window), -1) << "Esc did not end the game";
    game.ReadToEnd(10s);
    std::istringstream lines(game.Stderr());
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("hiscore.dat") == std::string::npos) continue;
        ++seen;
        EXPECT_EQ(line.find('\r'), std::string::npos) << "a carriage return in: " << line;
    }
    EXPECT_GT(seen, 0) << game.Stderr();
}
