// The SDL back end: one audio device at 44,100 Hz stereo whose callback pulls
// from the mixer. Without any usable device the open fails and the callers run
// without sound.
#include "dsound/mixer.h"

#include <SDL.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// All of these are used under the mixer's output lock, which every open and
// close goes through.
SDL_AudioDeviceID g_device = 0;
// An open failed: the program goes on without sound, and no later open tries
// again (each try would cost the start its time, and the driver would say its
// piece again).
bool g_openFailed = false;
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

// ALSA (which SDL uses, linked or loaded) prints its own errors on stderr, a
// dozen lines for a missing card. The program says in one line of its own why
// it is silent, so ALSA's printer is replaced by one that prints nothing. Its
// printer is a setting of the library for the whole process; nothing else in
// the program uses ALSA.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    // Only a library already loaded: SDL loads it when it starts its audio,
    // if it is not linked.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa) return;
    using Printer = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetPrinter = int (*)(Printer);
    if (auto set = reinterpret_cast<SetPrinter>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(SilentAlsaError);
    dlclose(alsa);
}

bool OpenFailed(const char* why) {
    g_openFailed = true;
    std::fprintf(stderr, "%s: no sound: cannot open a sound output: %s\n", program_invocation_short_name,
                 why && *why ? why : "no reason given");
    std::fflush(stderr);
    return false;
}

void SDLCALL FillAudio(void* userdata, Uint8* stream, int len) {
    auto* mixer = static_cast<AudioMixer*>(userdata);
    mixer->Render(reinterpret_cast<float*>(stream),
                  static_cast<std::size_t>(len) / (sizeof(float) * kMixerChannels));
}

} // namespace

bool AudioOutputOpen(AudioMixer& mixer) {
    if (g_openFailed) return false;
    FreeSdlDataAtThreadEnd();
    if (!g_subsystemUp) {
        SilenceAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return OpenFailed(SDL_GetError());
        g_subsystemUp = true;
        SilenceAlsa();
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
        return OpenFailed(SDL_GetError());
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
