#include "tests/game/harness/harness.h"

#ifndef KORVEL_HARNESS_GL
#include "d3d8/record/record_device.h"
#endif
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics.h"
#include "engine/graphics/render.h"
#include "engine/input/input.h"
#include "engine/model/model.h"
#include "engine/scene/scene.h"
#include "engine/sound/sound.h"
#include "win32/msgbox.h"
#include "win32/window.h"

#include <unistd.h>

namespace harness {

namespace {

MouseInput g_mouse;
DWORD g_clock = 1000;
const Options* g_options = nullptr;
Result* g_result = nullptr;

void HarnessSetUp() {
    SetUpGame();
    // A name of its own, so the single-instance lock never meets a running game.
    static std::string name = "KorvelHarness-" + std::to_string(::getpid());
    SetAppName(name.c_str());
}

void HarnessRun(int, char**) {
#ifndef KORVEL_HARNESS_GL
    // Long runs keep the device's state but not a record of every draw.
    if (auto* device = d3d8record::AsRecordDevice(GetDevice())) device->SetRecording(false);
#endif
    RunGame();
    // The engine's shut-down follows the closed window.
    PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
    while (PumpMessages()) {
    }
}

} // namespace

MouseInput& Mouse() {
    return g_mouse;
}

void PressKey(WPARAM key) {
    PostMessageA(GetWindowHandle(), WM_KEYDOWN, key, 0);
}

void CloseWindow() {
    PostMessageA(GetWindowHandle(), WM_CLOSE, 0, 0);
}

Result Run(const Options& options) {
    Result result;
    g_options = &options;
    g_result = &result;
    g_mouse = MouseInput{};

    std::filesystem::path dir = options.hiScoreDir;
    bool ownDir = dir.empty();
    if (ownDir) {
        dir = std::filesystem::temp_directory_path() /
              ("korvel_harness_" + std::to_string(::getpid()) + "_" + std::to_string(g_clock));
        std::filesystem::create_directories(dir);
    }

    ResetEngineState();
    ResetInputState();
#ifndef KORVEL_HARNESS_GL
    d3d8record::ResetSettings();
#endif
    SetFrameTimer([] { return g_clock; }, [](DWORD ms) { g_clock += ms; });
    SetMouseSource([](int* x, int* y, unsigned* buttons) {
        *x = g_mouse.nX;
        *y = g_mouse.nY;
        *buttons = g_mouse.buttons;
    });
    SetMessageBoxSink([](HWND, const char* text, const char* caption, UINT) {
        g_result->boxes.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
        return 1;
    });
    RegisterGraphicsParts();
    RegisterInputParts();
    RegisterSoundParts();
    RegisterAudioParts();
    RegisterModelFamily();
    RegisterSceneFamily();

    App::Hooks& hooks = App::GetHooks();
    hooks.seed = [] { return g_options->seed; };
    hooks.hiScoreStore = [dir] { return CHiScoreStore(dir); };
    hooks.now = [] { return CHiScoreStamp{2026, 1, 2, 3, 4}; };
    hooks.makeFactory = options.makeFactory;
    hooks.afterFrame = [](App& app) {
        ++g_result->nFrames;
        if (g_options->afterFrame) g_options->afterFrame(app, g_result->nFrames);
        if (g_result->nFrames >= g_options->nMaxFrames && !g_result->bStopped) {
            g_result->bStopped = true;
            CloseWindow();
        }
    };

    SetGameHooks(HarnessSetUp, HarnessRun);
    result.nExitCode = EngineMain(nullptr);

    hooks = App::Hooks{};
    SetMessageBoxSink(nullptr);
    SetMouseSource(nullptr);
    SetFrameTimer(nullptr, nullptr);
    ResetEngineState();
    if (ownDir) std::filesystem::remove_all(dir);
    g_options = nullptr;
    g_result = nullptr;
    return result;
}

} // namespace harness
