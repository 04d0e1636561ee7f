#include "sound_fixture.h"

#include <chrono>
#include <thread>

namespace {

TEST_F(SoundTest, TheDeviceCallbackPlaysBuffersOut) {
    EXPECT_TRUE(AudioMixer::Get().IsOutputOpen());
    auto buffer = MakeBuffer(std::vector<std::int16_t>(4410, ToS16(0.5f)));
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    // A tenth of a second of sound; the device consumes it in its own time.
    DWORD status = DSBSTATUS_PLAYING;
    for (int i = 0; i < 1000 && status != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    }
    EXPECT_EQ(status, 0u);
    buffer.Reset();
    device.Reset();
    EXPECT_FALSE(AudioMixer::Get().IsOutputOpen());
}

} // namespace
