// The game started on a fontconfig configuration whose only font is listed
// but cannot be opened: it starts without the text of that font, as with no
// font at all, reaches its title and ends on SIGTERM.
#include "broken_font.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// The logo, the notice and the title each list their objects on the debug
// output as they start (on stderr, as the run asks for it).
constexpr char kSceneStart[] = "Dumping all CObj";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

TEST(BrokenFontGameTest, TheGameReachesItsTitleAndEndsOnSigterm) {
    broken_font::Folder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Make(4096));
    // A runtime folder of its own: the single-instance lock is this run's.
    const auto runtime = folder.Root() / "run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    broken_font::Run game(KORVEL_PROGRAM, {},
                          {"FONTCONFIG_FILE=" + folder.Conf().string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                           "SDL_AUDIODRIVER=dummy", "KORVEL_DEBUG_OUTPUT=1"});
    ASSERT_TRUE(game.Started());
    auto scenes = [](size_t n) {
        return [n](const std::string& out) { return Count(out, kSceneStart) >= n; };
    };
    ASSERT_TRUE(game.ReadUntil(scenes(1), std::chrono::seconds(60))) << "the logo did not start within 60 s\n"
                                                                     << game.Tail();
    ASSERT_TRUE(game.ReadUntil(scenes(3), std::chrono::seconds(150)))
        << "the title did not start within 150 s\n"
        << game.Tail();
    kill(game.Pid(), SIGTERM);
    auto status = game.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(status) << "SIGTERM did not end the game within 30 s\n" << game.Tail();
    EXPECT_TRUE(WIFEXITED(*status)) << "the game did not end by itself: status " << *status;
}
