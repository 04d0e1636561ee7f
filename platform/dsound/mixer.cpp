#include "dsound/mixer.h"

#include <algorithm>

AudioMixer& AudioMixer::Get() {
    static AudioMixer mixer;
    return mixer;
}

void AudioMixer::AddVoice(MixerVoice* voice) {
    if (std::find(m_voices.begin(), m_voices.end(), voice) == m_voices.end()) m_voices.push_back(voice);
}

void AudioMixer::RemoveVoice(MixerVoice* voice) {
    m_voices.erase(std::remove(m_voices.begin(), m_voices.end(), voice), m_voices.end());
}

void AudioMixer::Defer(std::function<void()> task) {
    m_deferred.push_back(std::move(task));
}

void AudioMixer::Render(float* out, std::size_t frames) {
    std::fill(out, out + frames * kMixerChannels, 0.0f);
    std::vector<std::function<void()>> deferred;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (MixerVoice* voice : m_voices)
            voice->Mix(out, frames);
        deferred.swap(m_deferred);
    }
    for (std::size_t i = 0; i < frames * kMixerChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    for (auto& task : deferred)
        task();
}

bool AudioMixer::AcquireOutput() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_outputUsers == 0 && !AudioOutputOpen(*this)) return false;
    ++m_outputUsers;
    return true;
}

void AudioMixer::ReleaseOutput() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_outputUsers == 0) return;
    if (--m_outputUsers == 0) AudioOutputClose();
}

bool AudioMixer::IsOutputOpen() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    return m_outputUsers > 0;
}
