// The SDL back end: one audio device at 44,100 Hz stereo whose callback pulls
// from the mixer. Without any usable device the open fails and the callers run
// without sound.
#include "dsound/mixer.h"

#include <SDL.h>

#include <cstdlib>

namespace {

SDL_AudioDeviceID g_device = 0;
// The audio subsystem is up. A failed open leaves it up: quitting it at once
// would wait for the device watcher some drivers start with it (ALSA's checks
// its stop flag every tenth of a second), in the middle of the program's start.
// It is quit when a device closes, or at exit.
bool g_subsystemUp = false;

void QuitSubsystemLeftUp() {
    if (g_subsystemUp && g_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_subsystemUp = false;
    }
}

// SDL keeps data for each thread that calls it (its error text among it) and
// frees it by itself only for the threads it made. The sound threads are the
// program's own: each one that opens or closes the device here hands that
// data back as it ends.
struct SdlThreadData {
    ~SdlThreadData() { SDL_TLSCleanup(); }
};

void FreeSdlDataAtThreadEnd() {
    thread_local SdlThreadData data;
    static_cast<void>(data);
}

void SDLCALL FillAudio(void* userdata, Uint8* stream, int len) {
    auto* mixer = static_cast<AudioMixer*>(userdata);
    mixer->Render(reinterpret_cast<float*>(stream),
                  static_cast<std::size_t>(len) / (sizeof(float) * kMixerChannels));
}

} // namespace

bool AudioOutputOpen(AudioMixer& mixer) {
    FreeSdlDataAtThreadEnd();
    if (!g_subsystemUp) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        g_subsystemUp = true;
    }
    SDL_AudioSpec want{};
    want.freq = kMixerRate;
    want.format = AUDIO_F32SYS;
    want.channels = kMixerChannels;
    want.samples = 1024;
    want.callback = FillAudio;
    want.userdata = &mixer;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        static const bool registered = std::atexit(QuitSubsystemLeftUp) == 0;
        (void)registered;
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void AudioOutputClose() {
    if (g_device == 0) return;
    FreeSdlDataAtThreadEnd();
    // The callback takes the mixer lock; the caller never holds it here.
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_subsystemUp = false;
}
