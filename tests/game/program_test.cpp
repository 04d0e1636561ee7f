// Korvel itself, started as a player starts it, on the X display: how it ends
// and what a message box leaves behind.
#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool) would break its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/platform/win32/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kMissingData[] = "warning: データファイルが存在しません";
const char kSecondStart[] = "2重起動は出来ません";

// A program folder of the test's own: the game (linked), its data set (each
// entry linked, some left out) and a runtime folder for its lock.
class Folder {
public:
    explicit Folder(const std::vector<std::string>& leftOut) {
        m_root = fs::path(KORVEL_TEST_DIR) / ("program_test-" + std::to_string(getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "data");
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        std::error_code ec;
        fs::create_hard_link(KORVEL_PROGRAM, m_root / "Korvel", ec);
        if (ec) fs::copy_file(KORVEL_PROGRAM, m_root / "Korvel");
        for (const auto& entry : fs::directory_iterator(KORVEL_DATA_DIR)) {
            std::string name = entry.path().filename().string();
            bool skip = false;
            for (const std::string& l : leftOut)
                skip = skip || name == l;
            if (!skip) fs::create_symlink(fs::canonical(entry.path()), m_root / "data" / name);
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    fs::path Program() const { return m_root / "Korvel"; }
    fs::path Runtime() const { return m_root / "run"; }

private:
    fs::path m_root;
};

// One run of the game, its standard error read by the test.
class Game {
public:
    explicit Game(const Folder& folder) {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("SDL_AUDIODRIVER=", 0) != 0) env.push_back(v);
        }
        env.push_back("XDG_RUNTIME_DIR=" + folder.Runtime().string());
        env.push_back("SDL_AUDIODRIVER=dummy");
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = folder.Program().string();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        m_err = err[0];
    }
    ~Game() {
        if (m_pid > 0 && m_status < 0) {
            kill(m_pid, SIGKILL);
            Wait(10s);
        }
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
        while (m_text.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fd{m_err, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(m_err, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_text.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // The wait status once the game has ended, or -1 when it still runs.
    int Wait(std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (m_status < 0 && Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = status;
            else
                std::this_thread::sleep_for(20ms);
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
    auto end = Clock::now() + 90s;
    int status = -1;
    while (status < 0 && Clock::now() < end) {
        Key(window, XK_Escape);
        status = game.Wait(std::chrono::seconds(1));
    }
    ASSERT_NE(status, -1) << "Esc did not end the game";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
