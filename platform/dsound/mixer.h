// The one mixer behind every sound buffer and music stream: 44,100 Hz stereo,
// float samples. The output back end (SDL audio, or the pull back end for tests
// and headless runs) is chosen at link time and pulls mixed samples from here.
#pragma once

#include "win32/base_types.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

constexpr int kMixerRate = 44100;
constexpr int kMixerChannels = 2;

// Something that sounds: it adds its next frames into the mix. Voices are called
// with the mixer lock held, on the audio thread, and must not block.
class MixerVoice {
public:
    virtual ~MixerVoice() = default;
    // Adds frames stereo frames into out (interleaved L, R).
    virtual void Mix(float* out, std::size_t frames) = 0;
};

class AudioMixer {
public:
    static AudioMixer& Get();

    // The lock that guards every voice's state. Voice owners take it for each
    // change; the mixer holds it while it mixes one block.
    std::mutex& Lock() { return m_lock; }

    // Both need the lock held by the caller.
    void AddVoice(MixerVoice* voice);
    void RemoveVoice(MixerVoice* voice);

    // A voice that has news for other threads (a stream that ended) queues the
    // telling here, lock held; it runs once the block is mixed and the lock is
    // free, so whatever it calls cannot wait on the mixer.
    void Defer(std::function<void()> task);

    // Mixes frames stereo frames into out (overwritten), clamped to [-1, 1].
    // The output back end calls this; tests call it directly to pull samples.
    void Render(float* out, std::size_t frames);

    // The output device is opened by its first user and closed after its last.
    // False when no output could be opened.
    bool AcquireOutput();
    void ReleaseOutput();
    bool IsOutputOpen();

private:
    AudioMixer() = default;

    std::mutex m_lock;
    std::vector<MixerVoice*> m_voices;
    std::vector<std::function<void()>> m_deferred;

    std::mutex m_outputLock; // never held together with m_lock
    int m_outputUsers = 0;
};

// The output back end, one per link: sdl_output.cpp or null_output.cpp. Called
// under the output lock. Once an open has failed, later opens fail at once.
bool AudioOutputOpen(AudioMixer& mixer);
void AudioOutputClose();

// Hundredths of a decibel to an amplitude factor; the floor of the scale is silence.
inline float MillibelsToGain(LONG mB) {
    if (mB <= -10000) return 0.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(mB) / 2000.0));
}

// Left and right factors of a pan in hundredths of a decibel: the far side is
// attenuated by the pan's size, the near side stays at full level.
inline void PanToGains(LONG pan, float& left, float& right) {
    left = pan > 0 ? MillibelsToGain(-pan) : 1.0f;
    right = pan < 0 ? MillibelsToGain(pan) : 1.0f;
}
