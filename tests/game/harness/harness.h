// The headless harness: the game's real set-up and main loop (App::Run) on the
// headless graphics device and the silent mixer, with scripted mouse input, a
// fixed seed, no frame limiter and hiscore.dat in a folder of the test's own.
// Tests give the scene factory and a per-frame script; the loop runs as fast
// as it can until the game ends it.
#pragma once

#include "game/framework/app.h"
#include "win32/base_types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace harness {

struct MouseInput {
    int nX = 320, nY = 240;
    unsigned buttons = 0; // bit 0 left, 1 right, 2 middle
};

struct Options {
    std::uint32_t seed = 4357;
    std::function<CGameSceneFactory*()> makeFactory = [] { return new CGameSceneFactory; };
    // Called after every frame with the number of frames run so far (1 after
    // the first); the script may change the mouse, post keys or look at the App.
    std::function<void(App&, int frame)> afterFrame;
    // Safety stop: the run is ended with a window close after this many frames.
    int nMaxFrames = 100000;
    std::filesystem::path hiScoreDir; // empty: a fresh temporary folder
};

struct Result {
    int nFrames = 0;                // frames the loop ran
    bool bStopped = false;          // ended by the safety stop
    std::vector<std::string> boxes; // message boxes shown ("caption|text")
    int nExitCode = 0;
};

// The mouse the next snapshot reads.
MouseInput& Mouse();
// Posts a key press to the game's window, as the window would.
void PressKey(WPARAM key);
// Posts the window's close.
void CloseWindow();

Result Run(const Options& options);

} // namespace harness
