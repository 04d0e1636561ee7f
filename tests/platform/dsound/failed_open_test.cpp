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

} // namespace
