// Music on the real SDL back end with SDL's silent dummy driver: the
// device thread pulls the mix and posts the completion.
#include "dshow/dshow.h"

#include "dsound/dsound.h"
#include "dsound/mixer.h"
#include "mp3_maker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_posts{0};
std::atomic<std::thread::id> g_postThread;

BOOL CountPost(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == 0x401) {
        g_postThread.store(std::this_thread::get_id());
        ++g_posts;
    }
    return TRUE;
}

bool HaveDevice() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver && std::strcmp(driver, "dummy") == 0;
}

std::string ShortTone() {
    const fs::path path =
        fs::path(::testing::TempDir()) / ("device_test_" + std::to_string(::getpid()) + ".mp3");
    WriteFile(path.string(), EncodeToneMp3(441, 0.5f, 0.5f, 0.2));
    return path.string();
}

TEST(AudioDevice, MusicCompletionComesFromTheDeviceThread) {
    if (!HaveDevice()) GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy";
    const std::string file = ShortTone();
    SetDirectShowPostMessage(CountPost);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(DirectShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&graph)),
              S_OK);
    const std::u16string name(file.begin(), file.end());
    ASSERT_EQ(graph->RenderFile(name.c_str(), nullptr), S_OK);
    EXPECT_TRUE(AudioMixer::Get().IsOutputOpen());
    IMediaEventEx* events = nullptr;
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(events->SetNotifyWindow(1, 0x401, 0), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Waits while the device plays the fifth of a second out.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 60000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The message goes out once the device thread lets go of the mixer lock,
    // which can be a moment after the event is queued and the wait ends.
    for (int i = 0; i < 1000 && g_posts.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_posts.load(), 1);
    EXPECT_NE(g_postThread.load(), std::this_thread::get_id());
    control->Release();
    events->Release();
    graph->Release();
    EXPECT_FALSE(AudioMixer::Get().IsOutputOpen());
    SetDirectShowPostMessage(nullptr);
    fs::remove(file);
}

} // namespace
