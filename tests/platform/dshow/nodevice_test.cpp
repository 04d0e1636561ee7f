// Without any usable SDL audio driver both layers report that there is no output.
#include "dshow/dshow.h"

#include "dsound/dsound.h"
#include "dsound/mixer.h"
#include "mp3_maker.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool NoDriver() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver && std::strcmp(driver, "no_such_driver") == 0;
}

std::string ShortTone() {
    const fs::path file =
        fs::path(::testing::TempDir()) / ("nodevice_test_" + std::to_string(::getpid()) + ".mp3");
    WriteFile(file.string(), EncodeToneMp3(441, 0.5f, 0.5f, 0.2));
    return file.string();
}

HRESULT RenderMusic(const std::string& path) {
    IGraphBuilder* graph = nullptr;
    HRESULT hr = DirectShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                          reinterpret_cast<void**>(&graph));
    if (FAILED(hr)) return hr;
    const std::u16string name(path.begin(), path.end());
    hr = graph->RenderFile(name.c_str(), nullptr);
    graph->Release();
    return hr;
}

TEST(AudioDevice, WithoutAnyOutputBothPartsSaySo) {
    if (!NoDriver()) GTEST_SKIP() << "needs SDL_AUDIODRIVER=no_such_driver";
    IDirectSound8* device = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);

    const std::string file = ShortTone();
    EXPECT_EQ(RenderMusic(file), VFW_E_NO_AUDIO_HARDWARE);
    EXPECT_FALSE(AudioMixer::Get().IsOutputOpen());
    fs::remove(file);
}

// Both parts share the one output: once its open has failed, neither tries
// again in that run (SDL's error text stays as it was left), and the program's
// one line about it is all that stderr holds.
TEST(AudioDevice, AfterAFailedOpenNeitherPartTriesAgain) {
    if (!NoDriver()) GTEST_SKIP() << "needs SDL_AUDIODRIVER=no_such_driver";
    const std::string file = ShortTone();
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh run, as a program's would be
    // 0, or the step that went wrong.
    auto tries = [&file] {
        IDirectSound8* device = nullptr;
        if (DirectSoundCreate8(nullptr, &device, nullptr) != DSERR_NODRIVER) return 1;
        SDL_SetError("untouched");
        for (int i = 0; i < 2; ++i) {
            if (RenderMusic(file) != VFW_E_NO_AUDIO_HARDWARE) return 2;
            if (DirectSoundCreate8(nullptr, &device, nullptr) != DSERR_NODRIVER) return 3;
        }
        return std::strcmp(SDL_GetError(), "untouched") == 0 ? 0 : 4;
    };
    EXPECT_EXIT(
        {
            const int result = tries();
            fs::remove(file);
            std::exit(result);
        },
        ::testing::ExitedWithCode(0),
        "^[^\n]*: no sound: cannot open a sound output: Audio target 'no_such_driver' not available\n$");
    fs::remove(file);
}

} // namespace
