// The SDL back end: one audio device at 44,100 Hz stereo whose callback pulls
// from the mixer. Without any usable device the open fails and the callers run
// without sound.
#include "dsound/mixer.h"

#include <SDL.h>

namespace {

SDL_AudioDeviceID g_device = 0;

void SDLCALL FillAudio(void* userdata, Uint8* stream, int len) {
    auto* mixer = static_cast<AudioMixer*>(userdata);
    mixer->Render(reinterpret_cast<float*>(stream),
                  static_cast<std::size_t>(len) / (sizeof(float) * kMixerChannels));
}

} // namespace

bool AudioOutputOpen(AudioMixer& mixer) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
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
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void AudioOutputClose() {
    if (g_device == 0) return;
    // The callback takes the mixer lock; the caller never holds it here.
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
