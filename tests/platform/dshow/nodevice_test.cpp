// Without any usable SDL audio driver both layers report that there is no output.
#include "dshow/dshow.h"

#include "dsound/dsound.h"
#include "dsound/mixer.h"
#include "mp3_maker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(AudioDevice, WithoutAnyOutputBothPartsSaySo) {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || std::strcmp(driver, "no_such_driver") != 0)
        GTEST_SKIP() << "needs SDL_AUDIODRIVER=no_such_driver";
    IDirectSound8* device = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);

    const fs::path file =
        fs::path(::testing::TempDir()) / ("nodevice_test_" + std::to_string(::getpid()) + ".mp3");
    WriteFile(file.string(), EncodeToneMp3(441, 0.5f, 0.5f, 0.2));
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(DirectShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&graph)),
              S_OK);
    const std::string path = file.string();
    const std::u16string name(path.begin(), path.end());
    EXPECT_EQ(graph->RenderFile(name.c_str(), nullptr), VFW_E_NO_AUDIO_HARDWARE);
    graph->Release();
    EXPECT_FALSE(AudioMixer::Get().IsOutputOpen());
    fs::remove(file);
}

} // namespace
