/*
 * Tests win32session::SkipSessionBusLaunch. When DBUS_SESSION_BUS_ADDRESS is unset and
 * XDG_RUNTIME_DIR is an absolute folder with no bus socket in it, the function sets the address to
 * unix:path=<runtime>/bus with unsafe characters percent-escaped, and returns true. In every other
 * case shown it changes nothing and returns false. SavedVariable puts both variables back
 * afterward, so the test leaves the environment as it found it.
 */
#include "win32/session.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Keeps a variable as it was found and puts it back.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        // Unset and empty are kept apart: value_ stays empty only when the variable does not
        // exist.
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~SavedVariable() {
        // A variable that was unset before is removed again rather than left holding a test value.
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> value_;
};

// Returns nullopt for an unset variable, so a check can tell unset from empty.
std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// Where no bus is announced the address names the standard socket (so the
// D-Bus library never launches a bus); an announced bus is left alone.
TEST(SessionTest, TheSessionBusIsNeverLaunchedForTheProgram) {
    SavedVariable savedAddress("DBUS_SESSION_BUS_ADDRESS"), savedRuntime("XDG_RUNTIME_DIR");
    // The process id in the folder name keeps concurrent runs apart.
    fs::path root = fs::temp_directory_path() / ("korvel-session-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "empty");
    // A folder name with a space and a semicolon. In the expected address these become %20 and
    // %3B.
    fs::create_directories(root / "with bus;x");
    fs::create_directories(root / "live");
    // A live bus: a socket bound at <runtime>/bus.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string live = (root / "live" / "bus").string();
    // sun_path has a fixed size, and a longer path could not be bound.
    ASSERT_LT(live.size(), sizeof addr.sun_path);
    // copy adds no terminator; the zero-initialized addr supplies one.
    live.copy(addr.sun_path, live.size());
    // Binding creates the socket file at live/bus, which is what the "bus in the runtime folder"
    // case detects.
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));

    struct Case {
        const char* what;
        std::optional<std::string> address; // DBUS_SESSION_BUS_ADDRESS before
        std::optional<std::string> runtime; // XDG_RUNTIME_DIR
        bool set;
        std::optional<std::string> after;
    };
    const std::string empty = (root / "empty").string();
    const Case cases[] = {
        {"no bus announced", std::nullopt, empty, true, "unix:path=" + empty + "/bus"},
        {"a name needing escapes", std::nullopt, (root / "with bus;x").string(), true,
         "unix:path=" + root.string() + "/with%20bus%3Bx/bus"},
        {"a bus in the runtime folder", std::nullopt, (root / "live").string(), false, std::nullopt},
        {"an address already given", "unix:path=/run/user/1/bus", empty, false, "unix:path=/run/user/1/bus"},
        {"no runtime folder", std::nullopt, std::nullopt, false, std::nullopt},
        {"a relative runtime folder", std::nullopt, "run", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.address)
            setenv("DBUS_SESSION_BUS_ADDRESS", c.address->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        // The return value reports whether the variable was set. The check after it confirms the
        // address was written, or left exactly as it was before.
        EXPECT_EQ(win32session::SkipSessionBusLaunch(), c.set);
        EXPECT_EQ(Get("DBUS_SESSION_BUS_ADDRESS"), c.after);
    }
    close(listener);
    fs::remove_all(root);
}

} // namespace
