// Helpers shared by the sound tests: owning pointers, formats, filled buffers
// and samples pulled from the mixer.
#pragma once

#include "dsound/dsound.h"
#include "dsound/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : m_p(other.Detach()) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Reset();
            m_p = other.Detach();
        }
        return *this;
    }
    ~Ref() { Reset(); }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T** out() {
        Reset();
        return &m_p;
    }
    void** outv() { return reinterpret_cast<void**>(out()); }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

inline WAVEFORMATEX PcmFormat(WORD channels, WORD bits, DWORD rate) {
    const auto align = static_cast<WORD>(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

constexpr DWORD kGameBufferFlags = 0x2C8; // what the sound loader passes
constexpr DWORD kAllControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFX;

inline std::vector<float> Pull(std::size_t frames) {
    std::vector<float> out(frames * 2);
    AudioMixer::Get().Render(out.data(), frames);
    return out;
}

inline std::int16_t ToS16(float v) {
    return static_cast<std::int16_t>(std::lround(v * 32767.0f));
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DirectSoundCreate8(nullptr, device.out(), nullptr), DS_OK);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    }

    // A secondary buffer holding the given 16-bit samples (interleaved when stereo).
    Ref<IDirectSoundBuffer8> MakeBuffer(const std::vector<std::int16_t>& samples, WORD channels = 1,
                                        DWORD rate = 44100, DWORD flags = kAllControls) {
        WAVEFORMATEX fmt = PcmFormat(channels, 16, rate);
        return MakeRaw(fmt, samples.data(), static_cast<DWORD>(samples.size() * 2), flags);
    }

    // fmt is passed by reference: an extensible format goes on past its first 18 bytes.
    Ref<IDirectSoundBuffer8> MakeRaw(const WAVEFORMATEX& fmt, const void* data, DWORD bytes,
                                     DWORD flags = kAllControls) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(&fmt);
        Ref<IDirectSoundBuffer> first;
        EXPECT_EQ(device->CreateSoundBuffer(&desc, first.out(), nullptr), DS_OK);
        Ref<IDirectSoundBuffer8> buffer;
        if (!first) return buffer;
        EXPECT_EQ(first->QueryInterface(IID_IDirectSoundBuffer8, buffer.outv()), S_OK);
        void* p1 = nullptr;
        DWORD n1 = 0;
        EXPECT_EQ(buffer->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
        std::memcpy(p1, data, n1);
        EXPECT_EQ(buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
        return buffer;
    }

    Ref<IDirectSound8> device;
};
