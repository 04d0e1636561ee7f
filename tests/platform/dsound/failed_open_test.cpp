// A sound driver that starts but has no device to open (ALSA with an empty
// configuration, so no "default" device exists).
#include "dsound/dsound.h"
#include "dsound/mixer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

bool DriverWithoutDevices() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* config = std::getenv("ALSA_CONFIG_PATH");
    return driver && std::strcmp(driver, "alsa") == 0 && config && std::strcmp(config, "/dev/null") == 0;
}

// Each attempt reports that there is no driver, as often as it is asked, and
// the program still ends cleanly with the driver left started.
TEST(FailedOpen, EveryAttemptSaysSoAndTheProgramEndsCleanly) {
    if (!DriverWithoutDevices()) GTEST_SKIP() << "needs SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/dev/null";
    EXPECT_EXIT(
        {
            int failures = 0;
            for (int i = 0; i < 3; ++i) {
                IDirectSound8* device = nullptr;
                if (DirectSoundCreate8(nullptr, &device, nullptr) == DSERR_NODRIVER && !device) ++failures;
            }
            std::exit(failures == 3 && !AudioMixer::Get().IsOutputOpen() && SDL_WasInit(SDL_INIT_AUDIO) ? 0
                                                                                                        : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first attempt says on one line of the program's own that there is no
// sound and why; ALSA's own lines stay off stderr. Later attempts do not try
// again: they leave SDL's error text as they found it.
TEST(FailedOpen, OnlyTheFirstAttemptTriesAndOneLineSaysWhy) {
    if (!DriverWithoutDevices()) GTEST_SKIP() << "needs SDL_AUDIODRIVER=alsa ALSA_CONFIG_PATH=/dev/null";
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh run, as a program's would be
    EXPECT_EXIT(
        {
            IDirectSound8* device = nullptr;
            if (DirectSoundCreate8(nullptr, &device, nullptr) != DSERR_NODRIVER) std::exit(1);
            SDL_SetError("untouched");
            for (int i = 0; i < 2; ++i)
                if (DirectSoundCreate8(nullptr, &device, nullptr) != DSERR_NODRIVER) std::exit(2);
            std::exit(std::strcmp(SDL_GetError(), "untouched") == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "^[^\n]*: no sound: cannot open a sound output: ALSA: [^\n]+\n$");
}

} // namespace
