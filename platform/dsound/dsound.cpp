// The device, its primary buffer and the secondary buffers. Every piece of
// buffer state is guarded by the mixer lock, which the audio thread holds while
// it mixes one block; no call here waits on anything else.
#include "dsound/dsound.h"

#include "dsound/effects.h"
#include "dsound/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <vector>

namespace {

// Returned once the device is gone, by the calls that would start sound or change the primary
// format.
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);

// Declared ahead because DeviceCore points at both kinds of buffer.
class SoundBuffer;
class PrimaryBuffer;

// What the buffers of one device share with it. The device may go first; its
// buffers then stay valid objects but are silent and refuse to play.
struct DeviceCore {
    // The device's destructor clears this under the mixer lock; Play and primary SetFormat check
    // it.
    bool alive = true;
    // The cooperative level. It stays zero until SetCooperativeLevel, so primary SetFormat and
    // Compact refuse until then.
    DWORD level = 0;
    // Every live secondary buffer. Attach adds it and the buffer's destructor removes it, so the
    // device can silence all of them when it goes.
    std::vector<SoundBuffer*> buffers;
    // At most one primary per device: later requests share it, and its last Release clears this.
    PrimaryBuffer* primary = nullptr;
};

// PCM, 8 or 16 bits, one or two channels, plain or in the extensible form.
bool IsPlayableFormat(const WAVEFORMATEX& fmt) {
    if (fmt.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The extensible form is read only when cbSize covers its extra fields, so SubFormat is
        // not read from a short struct.
        if (fmt.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
        const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(fmt);
        if (!(ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)) return false;
    } else if (fmt.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (fmt.nChannels < 1 || fmt.nChannels > 2) return false;
    if (fmt.wBitsPerSample != 8 && fmt.wBitsPerSample != 16) return false;
    // The block must be exactly one frame; 16-bit stereo gives 2 * 16 / 8 = 4. Frame counts and
    // cursors divide by it, and the channel and bit checks above keep it nonzero.
    if (fmt.nBlockAlign != fmt.nChannels * fmt.wBitsPerSample / 8) return false;
    return fmt.nSamplesPerSec >= DSBFREQUENCY_MIN && fmt.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

// Gives the caller a reference of its own, as QueryInterface must.
template <class T> HRESULT Hand(T* object, void** ppv) {
    object->AddRef();
    *ppv = object;
    return S_OK;
}

// The primary buffer only holds a format. Each call that would play or write it fails, and the
// mixer feeds the output in its own format.
class PrimaryBuffer final : public IDirectSoundBuffer {
public:
    explicit PrimaryBuffer(std::shared_ptr<DeviceCore> core) : m_core(std::move(core)) {
        // Until SetFormat, it reports 16-bit stereo at the mixer rate: four bytes a frame.
        m_format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, kMixerRate, kMixerRate * 4, 4, 16, 0};
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) return Hand(this, ppv);
        return E_NOINTERFACE;
    }
    // Counted here rather than through RefCounted, because the last Release must clear the
    // device's pointer first.
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG left = --m_ref;
        if (left == 0) {
            {
                std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
                // The pointer is cleared under the lock, so the next primary request on this
                // device builds a new buffer instead of returning this one.
                if (m_core->primary == this) m_core->primary = nullptr;
            }
            delete this;
        }
        return left;
    }

    HRESULT GetFormat(LPWAVEFORMATEX pwfx, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) override {
        // Either pointer may be null, but not both. The reported size is always that of the base
        // struct, since SetFormat zeroes cbSize.
        if (!pwfx && !pdwSizeWritten) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (pwfx) {
            if (dwSizeAllocated < sizeof(WAVEFORMATEX)) return E_INVALIDARG;
            *pwfx = m_format;
        }
        if (pdwSizeWritten) *pdwSizeWritten = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    // The device always runs at the mixer's own rate; the format is kept and
    // reported, while the output back end keeps its own format.
    HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) override {
        if (!pcfxFormat) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (!m_core->alive) return DSERR_BUFFERLOST;
        if (m_core->level < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
        // Only plain PCM is kept, although IsPlayableFormat would also pass the extensible form.
        if (!IsPlayableFormat(*pcfxFormat) || pcfxFormat->wFormatTag != WAVE_FORMAT_PCM)
            return DSERR_BADFORMAT;
        m_format = *pcfxFormat;
        // Bytes past the base struct are not copied, so cbSize is reset to match.
        m_format.cbSize = 0;
        return DS_OK;
    }

    // The primary buffer is never written or played by the program itself.
    HRESULT GetCurrentPosition(LPDWORD, LPDWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetStatus(LPDWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetPan(LONG*) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetFrequency(LPDWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    // Writing the primary is refused at every level, since SetCooperativeLevel never grants the
    // write-primary level.
    HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Stop() override { return DSERR_INVALIDCALL; }

private:
    ~PrimaryBuffer() override = default;
    std::atomic<ULONG> m_ref{1};
    std::shared_ptr<DeviceCore> m_core;
    WAVEFORMATEX m_format{};
};

// A secondary buffer holds the program's sample memory and its play state, which the audio thread
// reads through Mix. It counts references through RefCounted and joins the mixer as a voice.
class SoundBuffer final : public RefCounted<IDirectSoundBuffer8>, public MixerVoice {
public:
    // The sample memory is made before the mixer lock is taken, then Attach joins the mix.
    SoundBuffer(std::shared_ptr<DeviceCore> core, DWORD flags, const WAVEFORMATEX& fmt, DWORD bytes)
        : m_core(std::move(core)), m_flags(flags), m_format(fmt), m_data(bytes, 0) {
        m_format.cbSize = 0;
        // A trailing partial frame is left out: 1001 bytes at four bytes a frame give 250 frames.
        // CreateSoundBuffer requires at least one block, so this is never zero there.
        m_frames = bytes / fmt.nBlockAlign;
    }
    // Lock held.
    void Attach() {
        m_core->buffers.push_back(this);
        // From here on the audio thread calls Mix for this buffer on every block.
        AudioMixer::Get().AddVoice(this);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
            return Hand(static_cast<IDirectSoundBuffer8*>(this), ppv);
        return E_NOINTERFACE;
    }

    // Only the primary buffer has a format that can be read or set.
    HRESULT GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }

    HRESULT GetCurrentPosition(LPDWORD pdwPlay, LPDWORD pdwWrite) override {
        if (!pdwPlay && !pdwWrite) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        // Everything from the play cursor on is read at the next mix, so the
        // write cursor is the play cursor.
        const DWORD play = PlayCursor();
        if (pdwPlay) *pdwPlay = play;
        if (pdwWrite) *pdwWrite = play;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD dwNewPosition) override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        // A trailing part of a frame is never played, so no position points into it.
        if (dwNewPosition / m_format.nBlockAlign >= m_frames) return E_INVALIDARG;
        // The offset is rounded down to a frame start and any fractional position is dropped.
        // Offset 1002 with four-byte frames becomes frame 250, which is refused if the buffer has
        // only 250 frames.
        m_position = static_cast<double>(dwNewPosition / m_format.nBlockAlign);
        return DS_OK;
    }
    HRESULT GetStatus(LPDWORD pdwStatus) override {
        if (!pdwStatus) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *pdwStatus = m_playing ? (DSBSTATUS_PLAYING | (m_looping ? DSBSTATUS_LOOPING : 0)) : 0;
        return DS_OK;
    }
    HRESULT GetVolume(LONG* plVolume) override {
        return ReadControl(DSBCAPS_CTRLVOLUME, plVolume, [this] { return m_volume; });
    }
    HRESULT SetVolume(LONG lVolume) override {
        // The range is checked before the lock. The gains are recomputed at once so that Mix only
        // multiplies.
        return WriteControl(DSBCAPS_CTRLVOLUME, lVolume >= DSBVOLUME_MIN && lVolume <= DSBVOLUME_MAX, [&] {
            m_volume = lVolume;
            UpdateGains();
        });
    }
    HRESULT GetPan(LONG* plPan) override {
        return ReadControl(DSBCAPS_CTRLPAN, plPan, [this] { return m_pan; });
    }
    HRESULT SetPan(LONG lPan) override {
        return WriteControl(DSBCAPS_CTRLPAN, lPan >= DSBPAN_LEFT && lPan <= DSBPAN_RIGHT, [&] {
            m_pan = lPan;
            UpdateGains();
        });
    }
    HRESULT GetFrequency(LPDWORD pdwFrequency) override {
        return ReadControl(DSBCAPS_CTRLFREQUENCY, pdwFrequency,
                           [this] { return m_frequency ? m_frequency : m_format.nSamplesPerSec; });
    }
    HRESULT SetFrequency(DWORD dwFrequency) override {
        const bool valid = dwFrequency == DSBFREQUENCY_ORIGINAL ||
                           (dwFrequency >= DSBFREQUENCY_MIN && dwFrequency <= DSBFREQUENCY_MAX);
        return WriteControl(DSBCAPS_CTRLFREQUENCY, valid, [&] { m_frequency = dwFrequency; });
    }

    // The caller writes into copies of the locked regions; Unlock puts them in
    // place under the mixer lock, so the audio thread never reads a half-written frame.
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppv1, LPDWORD pdw1, LPVOID* ppv2, LPDWORD pdw2,
                 DWORD dwFlags) override {
        if (!ppv1 || !pdw1 || (ppv2 && !pdw2)) return E_INVALIDARG;
        const auto size = static_cast<DWORD>(m_data.size());
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        // The whole-buffer flag overrides both arguments; the write-cursor flag replaces only the
        // offset, using the play cursor.
        if (dwFlags & DSBLOCK_ENTIREBUFFER) {
            dwOffset = 0;
            dwBytes = size;
        } else if (dwFlags & DSBLOCK_FROMWRITECURSOR) {
            dwOffset = PlayCursor();
        }
        if (dwOffset >= size || dwBytes == 0 || dwBytes > size) return E_INVALIDARG;
        LockedRegion region;
        region.offset = dwOffset;
        // A range that wraps past the end is split. Size 1000, offset 900 and 300 bytes give 100
        // bytes at 900 and 200 from the start.
        const DWORD first = std::min(dwBytes, size - dwOffset);
        const DWORD second = ppv2 ? dwBytes - first : 0; // without a second pointer the wrap is cut off
        // The copies start with the current contents, so bytes the caller leaves alone go back
        // unchanged.
        region.first.assign(m_data.begin() + dwOffset, m_data.begin() + dwOffset + first);
        region.second.assign(m_data.begin(), m_data.begin() + second);
        m_locks.push_back(std::move(region));
        // Several locks may be outstanding at once; Unlock finds each again by its first pointer.
        LockedRegion& held = m_locks.back();
        *ppv1 = held.first.data();
        *pdw1 = first;
        if (ppv2) {
            *ppv2 = second ? held.second.data() : nullptr;
            *pdw2 = second;
        } else if (pdw2) {
            *pdw2 = 0;
        }
        return DS_OK;
    }
    HRESULT Unlock(LPVOID pv1, DWORD dw1, LPVOID pv2, DWORD dw2) override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        auto it = std::find_if(m_locks.begin(), m_locks.end(),
                               [pv1](const LockedRegion& r) { return r.first.data() == pv1; });
        if (!pv1 || it == m_locks.end()) return E_INVALIDARG;
        // The caller may write back less than it locked but not more, and writes a second part
        // only through the pointer Lock gave it.
        if (dw1 > it->first.size() || dw2 > it->second.size() ||
            (dw2 && pv2 != static_cast<void*>(it->second.data())))
            return E_INVALIDARG;
        // Only dw1 and dw2 bytes are copied back. Erasing the region then frees its copies, so the
        // locked pointers must not be used again.
        std::memcpy(m_data.data() + it->offset, it->first.data(), dw1);
        if (dw2) std::memcpy(m_data.data(), it->second.data(), dw2);
        m_locks.erase(it);
        return DS_OK;
    }

    // The first argument is ignored. Play does not rewind: it resumes from the current position,
    // and on a buffer that is already playing it only changes the looping flag.
    HRESULT Play(DWORD, DWORD dwPriority, DWORD dwFlags) override {
        if (dwPriority != 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (!m_core->alive) return DSERR_BUFFERLOST;
        m_playing = true;
        m_looping = (dwFlags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        // Stop keeps the position, so the next Play carries on from there.
        m_playing = false;
        return DS_OK;
    }

    // Effect objects are created before the lock is taken, and every release happens after the
    // lock is dropped.
    HRESULT SetFX(DWORD dwEffectsCount, LPDSEFFECTDESC pDSFXDesc, LPDWORD pdwResultCodes) override {
        if (!(m_flags & DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
        if (dwEffectsCount > 0 && !pDSFXDesc) return E_INVALIDARG;
        if (dwEffectsCount == 0 && (pDSFXDesc || pdwResultCodes)) return E_INVALIDARG;
        std::vector<SoundEffect*> chain;
        bool unknown = false;
        for (DWORD i = 0; i < dwEffectsCount; ++i) {
            SoundEffect* fx = CreateSoundEffect(pDSFXDesc[i].guidDSFXClass);
            if (pdwResultCodes) pdwResultCodes[i] = fx ? DSFXR_LOCSOFTWARE : DSFXR_UNKNOWN;
            if (!fx)
                unknown = true;
            else
                chain.push_back(fx);
        }
        std::vector<SoundEffect*> old;
        HRESULT hr = DS_OK;
        {
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            // While the buffer plays or has a region locked, the request fails, the old chain
            // stays, and every result code becomes failed.
            if (m_playing || !m_locks.empty()) {
                hr = DSERR_INVALIDCALL;
                old.swap(chain); // the new effects are not used
            } else {
                // A failed request leaves the buffer without effects.
                old.swap(m_effects);
                // Any unknown class discards the whole new chain as well. With two effects whose
                // second is unknown, the codes end as unallocated and unknown, and the buffer has
                // none. A count of zero simply clears the chain.
                if (unknown) {
                    old.insert(old.end(), chain.begin(), chain.end());
                    hr = REGDB_E_CLASSNOTREG;
                } else {
                    m_effects = std::move(chain);
                }
            }
        }
        if (hr == DSERR_INVALIDCALL && pdwResultCodes)
            for (DWORD i = 0; i < dwEffectsCount; ++i)
                pdwResultCodes[i] = DSFXR_FAILED;
        if (unknown && pdwResultCodes)
            for (DWORD i = 0; i < dwEffectsCount; ++i)
                if (pdwResultCodes[i] == DSFXR_LOCSOFTWARE) pdwResultCodes[i] = DSFXR_UNALLOCATED;
        // Both the replaced chain and any discarded new effects are released here, outside the
        // lock.
        for (SoundEffect* fx : old)
            fx->Object()->Release();
        return hr;
    }
    HRESULT GetObjectInPath(REFGUID rguidObject, DWORD dwIndex, REFGUID rguidInterface,
                            LPVOID* ppObject) override {
        if (!ppObject) return E_INVALIDARG;
        *ppObject = nullptr;
        if (!(m_flags & DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
        IUnknown* found = nullptr;
        {
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            // Matching effects are counted in chain order; with [A, B, A] and class A, index 1
            // picks the third.
            DWORD seen = 0;
            for (SoundEffect* fx : m_effects) {
                if (!(rguidObject == GUID_All_Objects) && !(rguidObject == fx->ClassId())) continue;
                if (seen++ == dwIndex) {
                    found = fx->Object();
                    // The extra reference keeps the effect alive while QueryInterface runs outside
                    // the lock; the caller keeps only the reference that call adds.
                    found->AddRef();
                    break;
                }
            }
        }
        if (!found) return DSERR_OBJECTNOTFOUND;
        const HRESULT hr = found->QueryInterface(rguidInterface, ppObject);
        found->Release();
        return hr;
    }

    // Mixer side, lock held.
    void Mix(float* out, std::size_t frames) override {
        if (!m_playing || m_frames == 0) return;
        // The block is zeroed first, so frames after a one-shot ends are silence and the effects
        // still see a full block.
        m_scratch.assign(frames * 2, 0.0f);
        // Source frames advance this much per output frame. A buffer at half the mixer rate steps
        // 0.5, so each source frame spans two output frames, interpolated linearly.
        const double step =
            static_cast<double>(m_frequency ? m_frequency : m_format.nSamplesPerSec) / kMixerRate;
        const auto total = static_cast<double>(m_frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const auto index = static_cast<std::size_t>(m_position);
            const auto frac = static_cast<float>(m_position - static_cast<double>(index));
            std::size_t next = index + 1;
            // At the last frame, a looping buffer blends toward frame 0 and a one-shot holds its
            // last frame.
            if (next >= m_frames) next = m_looping ? 0 : index;
            float l0, r0, l1, r1;
            ReadFrame(index, l0, r0);
            ReadFrame(next, l1, r1);
            m_scratch[2 * i] = l0 + (l1 - l0) * frac;
            m_scratch[2 * i + 1] = r0 + (r1 - r0) * frac;
            m_position += step;
            if (m_position >= total) {
                if (m_looping) {
                    // fmod also covers a step that passes the end by more than one length; 100
                    // frames at position 100.5 wrap to 0.5.
                    m_position = std::fmod(m_position, total);
                } else {
                    // A one-shot that has played out stops and comes back to its start.
                    m_playing = false;
                    m_position = 0.0;
                    break;
                }
            }
        }
        // Effects run on the buffer's own signal, before volume and pan.
        for (SoundEffect* fx : m_effects)
            fx->Process(m_scratch.data(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // Adds into the output rather than writing it, so all voices sum into one block.
            out[2 * i] += m_scratch[2 * i] * m_gainLeft;
            out[2 * i + 1] += m_scratch[2 * i + 1] * m_gainRight;
        }
    }

    // The device has gone: fall silent for good. Lock held.
    void Detach() { m_playing = false; }

private:
    // One outstanding lock: the offset it goes back to, and the caller's copies of the part up to
    // the end and of the wrapped part.
    struct LockedRegion {
        DWORD offset = 0;
        std::vector<BYTE> first, second;
    };

    // The buffer leaves the mixer and the device list under the lock, so neither the audio thread
    // nor the device's destructor reaches it after deletion. Effects are released once the lock is
    // dropped.
    ~SoundBuffer() override {
        std::vector<SoundEffect*> effects;
        {
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            AudioMixer::Get().RemoveVoice(this);
            auto& list = m_core->buffers;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            effects.swap(m_effects);
        }
        for (SoundEffect* fx : effects)
            fx->Object()->Release();
    }

    // The whole frame under the position, in bytes: 10.7 frames at four bytes a frame give 40.
    DWORD PlayCursor() const { return static_cast<DWORD>(m_position) * m_format.nBlockAlign; }

    // Volume, pan and frequency: each control needs its flag at creation and is
    // read and written under the mixer lock.
    template <class T, class Read> HRESULT ReadControl(DWORD cap, T* out, Read read) {
        // A null out pointer is refused before the capability flag is checked.
        if (!out) return E_INVALIDARG;
        if (!(m_flags & cap)) return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *out = read();
        return DS_OK;
    }
    template <class Write> HRESULT WriteControl(DWORD cap, bool valid, Write write) {
        if (!(m_flags & cap)) return DSERR_CONTROLUNAVAIL;
        if (!valid) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        write();
        return DS_OK;
    }

    void ReadFrame(std::size_t index, float& left, float& right) const {
        const BYTE* p = m_data.data() + index * m_format.nBlockAlign;
        auto sample = [this](const BYTE* q) {
            // 8-bit samples are unsigned around 128, so 192 gives 0.5. 16-bit samples are signed
            // little-endian, scaled so that 0x8000 gives -1.
            if (m_format.wBitsPerSample == 8) return (static_cast<float>(q[0]) - 128.0f) / 128.0f;
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(q[0] | (q[1] << 8)));
            return static_cast<float>(v) / 32768.0f;
        };
        left = sample(p);
        // Mono plays the same value on both sides.
        right = m_format.nChannels == 2 ? sample(p + m_format.wBitsPerSample / 8) : left;
    }

    // Caches the product of the volume and pan gains; the setters call it under the lock.
    void UpdateGains() {
        float panLeft, panRight;
        PanToGains(m_pan, panLeft, panRight);
        const float volume = MillibelsToGain(m_volume);
        m_gainLeft = volume * panLeft;
        m_gainRight = volume * panRight;
    }

    std::shared_ptr<DeviceCore> m_core;
    DWORD m_flags;
    WAVEFORMATEX m_format;
    std::vector<BYTE> m_data;
    std::size_t m_frames = 0;
    std::list<LockedRegion> m_locks; // list: pointers handed out stay put
    double m_position = 0.0;         // in frames
    bool m_playing = false;
    bool m_looping = false;
    LONG m_volume = 0;
    LONG m_pan = 0;
    DWORD m_frequency = DSBFREQUENCY_ORIGINAL;
    float m_gainLeft = 1.0f, m_gainRight = 1.0f;
    // Owned: each entry holds a reference to its effect object, released on replacement or on
    // destruction.
    std::vector<SoundEffect*> m_effects;
    // Kept between blocks, so assign can reuse its storage.
    std::vector<float> m_scratch;
};

class DirectSoundDevice final : public RefCounted<IDirectSound8> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IDirectSound8) return Hand(this, ppv);
        return E_NOINTERFACE;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* ppBuffer,
                              LPUNKNOWN pUnkOuter) override {
        if (!desc || !ppBuffer) return E_INVALIDARG;
        *ppBuffer = nullptr;
        if (pUnkOuter) return DSERR_NOAGGREGATION;
        if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != DSBUFFERDESC_LEGACY_SIZE)
            return E_INVALIDARG;
        // Buffers need Initialize to have succeeded first.
        if (!m_initialized) return DSERR_UNINITIALIZED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // The primary takes no size, no format and no effects.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat || (desc->dwFlags & DSBCAPS_CTRLFX))
                return E_INVALIDARG;
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            // A repeated request for the primary returns the same object with one more reference.
            if (m_core->primary) {
                m_core->primary->AddRef();
            } else {
                m_core->primary = new PrimaryBuffer(m_core);
            }
            *ppBuffer = m_core->primary;
            return DS_OK;
        }
        if (!desc->lpwfxFormat) return E_INVALIDARG;
        const WAVEFORMATEX& fmt = *desc->lpwfxFormat;
        if (!IsPlayableFormat(fmt)) return DSERR_BADFORMAT;
        // The size must hold at least one whole frame, so the buffer always has a frame to play.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes < fmt.nBlockAlign)
            return E_INVALIDARG;
        SoundBuffer* buffer = nullptr;
        // Allocated outside the lock; a failed allocation of the object or its sample memory
        // becomes out-of-memory.
        try {
            buffer = new SoundBuffer(m_core, desc->dwFlags, fmt, desc->dwBufferBytes);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        {
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            // The buffer joins the device list and the mix, and the caller receives the reference
            // it started with.
            buffer->Attach();
        }
        *ppBuffer = buffer;
        return DS_OK;
    }

    // The window is ignored; the level matters only to primary SetFormat and Compact.
    HRESULT SetCooperativeLevel(HWND, DWORD dwLevel) override {
        if (!m_initialized) return DSERR_UNINITIALIZED;
        if (dwLevel < DSSCL_NORMAL || dwLevel > DSSCL_WRITEPRIMARY) return E_INVALIDARG;
        // Writing the primary buffer directly is not offered: everything goes through the mixer.
        if (dwLevel == DSSCL_WRITEPRIMARY) return DSERR_UNSUPPORTED;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_core->level = dwLevel;
        return DS_OK;
    }

    HRESULT Compact() override {
        if (!m_initialized) return DSERR_UNINITIALIZED;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        // Nothing is compacted; the call only checks the level.
        return m_core->level >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED;
    }

    HRESULT Initialize(LPCGUID pcGuidDevice) override {
        if (m_initialized) return DSERR_ALREADYINITIALIZED;
        // Only the default output, requested with a null GUID, is offered.
        if (pcGuidDevice) return DSERR_NODRIVER; // only the default output exists
        // m_initialized is set only once the output is acquired, and the destructor releases the
        // output only when it is set.
        if (!AudioMixer::Get().AcquireOutput()) return DSERR_NODRIVER;
        m_initialized = true;
        return DS_OK;
    }

private:
    // Buffers outlive the device through their share of the core: they are silenced and marked
    // lost here, and primary SetFormat then fails too.
    ~DirectSoundDevice() override {
        {
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            m_core->alive = false;
            for (SoundBuffer* buffer : m_core->buffers)
                buffer->Detach();
        }
        if (m_initialized) AudioMixer::Get().ReleaseOutput();
    }

    std::atomic<bool> m_initialized{false};
    std::shared_ptr<DeviceCore> m_core = std::make_shared<DeviceCore>();
};

} // namespace

// The device comes back uninitialised; DirectSoundCreate8 is what calls Initialize.
HRESULT DirectSoundCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!(rclsid == CLSID_DirectSound8)) return REGDB_E_CLASSNOTREG;
    auto* device = new DirectSoundDevice;
    // QueryInterface adds the caller's reference and Release drops the one from new, so a refused
    // interface deletes the device.
    const HRESULT hr = device->QueryInterface(riid, ppv);
    device->Release();
    return hr;
}

HRESULT DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter) {
    if (!ppDS8) return E_INVALIDARG;
    *ppDS8 = nullptr;
    if (pUnkOuter) return DSERR_NOAGGREGATION;
    IDirectSound8* device = nullptr;
    HRESULT hr = DirectSoundCreateInstance(CLSID_DirectSound8, nullptr, IID_IDirectSound8,
                                           reinterpret_cast<void**>(&device));
    if (FAILED(hr)) return hr;
    // A device that fails to initialise is released, and the caller gets a null pointer.
    hr = device->Initialize(pcGuidDevice);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *ppDS8 = device;
    return DS_OK;
}
