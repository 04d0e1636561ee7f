// The DirectInput part where the window system cannot start: no keyboard,
// the part itself still starts and stops cleanly.
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/input/direct_input.h"
#include "engine/input/input.h"

#include "win32/paths.h"
#include "win32/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads the whole log file as bytes through its native path. Binary mode keeps the line ends as
// written, for the exact "\n" matches below.
std::string ReadLog() {
    std::ifstream f(Win32PathToNative(GetLogPath()), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(DirectInputWithoutVideoTest, TheKeyboardIsGivenUpAndTheRestRuns) {
    EnterAppFolder();
    // The process id in the name keeps test processes that run at the same time from writing one
    // log.
    std::string name = "direct_input_novideo_" + std::to_string(::getpid()) + ".log";
    SetLogFile(name.c_str());
    // Without the window system, the keyboard cannot be made, yet the part still reports a start.
    ASSERT_EQ(1, InitDirectInput(nullptr));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;
    SDL_PushEvent(&e);
    UpdateInput();
    // A pushed key press reaches neither the key table nor the event buffer.
    EXPECT_EQ(0, GetKeyTable()['A']);
    EXPECT_EQ(0, GetKeyboardEvents(nullptr));
    ReleaseDirectInput();
    std::string log = ReadLog();
    EXPECT_NE(std::string::npos, log.find("  ■ Initialize Keyboard Device\n"
                                          "      エラー : キーボードデバイスの生成に失敗\n"
                                          "  ■ 使用可能な最大ジョイスティック数 ["))
        << log;
    // No keyboard was made, so no keyboard release is logged, but the DirectInput object is still
    // released.
    EXPECT_EQ(std::string::npos, log.find("Release Keyboard Device")) << log;
    EXPECT_NE(std::string::npos, log.find("  ■ Release DirectInput Object\n")) << log;
    std::error_code ec;
    // The error_code overload does not throw when the log file is already gone.
    std::filesystem::remove(Win32PathToNative(GetLogPath()), ec);
    SetLogFile("");
}

} // namespace
