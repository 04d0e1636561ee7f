#include "sound_fixture.h"

#include <SDL.h>

#include <atomic>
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

// SDL frees what it keeps for a thread (its error text among it) by itself
// only for threads it made. A thread of the program's own that opened and
// closed the sound output leaves nothing of SDL's behind when it ends.
TEST(SdlOutputTest, AThreadThatUsedTheOutputLeavesNoSdlDataBehind) {
    static std::atomic<int> freed{0};
    const SDL_TLSID id = SDL_TLSCreate();
    ASSERT_NE(id, 0u);
    std::thread([id] {
        SDL_TLSSet(id, &freed, [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); });
        ASSERT_TRUE(AudioMixer::Get().AcquireOutput());
        AudioMixer::Get().ReleaseOutput();
    }).join();
    EXPECT_EQ(freed.load(), 1);
}

} // namespace
