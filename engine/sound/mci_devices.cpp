#include "engine/sound/mci_devices.h"

#include "dsound/mixer.h"
#include "engine/core/window.h"
#include "engine/sound/sound.h"
#include "win32/paths.h"
#include "win32/window.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

// ---- The wave device ----------------------------------------------------------------------

// One opened wave file, converted to the mixer's rate and channels at open.
class WaveVoice final : public MixerVoice {
public:
    std::vector<float> samples; // interleaved stereo at kMixerRate
    std::size_t frame = 0;
    bool bPlaying = false;
    bool bNotify = false;
    HWND notifyWindow = nullptr;

    void Mix(float* out, std::size_t frames) override {
        if (!bPlaying) return;
        const std::size_t total = samples.size() / 2;
        std::size_t n = std::min(frames, total - frame);
        for (std::size_t i = 0; i < n * 2; ++i)
            out[i] += samples[frame * 2 + i];
        frame += n;
        if (frame < total) return;
        bPlaying = false;
        if (bNotify && notifyWindow) {
            HWND window = notifyWindow;
            AudioMixer::Get().Defer(
                [window] { PostMessageA(window, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, 0); });
        }
        bNotify = false;
    }
};

std::unique_ptr<WaveVoice> g_wave; // the device opened with the alias "wave"

// 8-bit unsigned or 16-bit signed PCM in one or two channels at a rate a sound
// buffer can play, resampled linearly to the mixer's rate. False for any other
// format: at a rate of a few hertz a small file would play for hours.
bool ConvertPcm(const std::vector<BYTE>& data, const WAVEFORMATEX& f, std::vector<float>* out) {
    const int channels = f.nChannels, bits = f.wBitsPerSample;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
        f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX)
        return false;
    const std::size_t frameBytes = static_cast<std::size_t>(channels * bits / 8);
    const std::size_t frames = data.size() / frameBytes;
    if (frames == 0) return false;
    auto sample = [&](std::size_t i, int c) {
        const BYTE* p = data.data() + i * frameBytes + static_cast<std::size_t>(c * bits / 8);
        if (bits == 8) return (static_cast<int>(p[0]) - 128) / 128.0f;
        return static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
    };
    const double step = static_cast<double>(f.nSamplesPerSec) / kMixerRate;
    const auto outFrames = static_cast<std::size_t>(static_cast<double>(frames) / step);
    out->assign(outFrames * 2, 0.0f);
    for (std::size_t j = 0; j < outFrames; ++j) {
        double at = static_cast<double>(j) * step;
        auto i = static_cast<std::size_t>(at);
        float t = static_cast<float>(at - static_cast<double>(i));
        std::size_t k = std::min(i + 1, frames - 1);
        for (int c = 0; c < 2; ++c) {
            int src = std::min(c, channels - 1);
            (*out)[j * 2 + static_cast<std::size_t>(c)] =
                sample(i, src) + t * (sample(k, src) - sample(i, src));
        }
    }
    return true;
}

int OpenWave(const std::string& path) {
    if (g_wave) return 265; // MCIERR_DEVICE_OPEN: the alias is taken
    FILE* f = Win32OpenFile(path.c_str(), "rb");
    if (!f) return MCIERR_FILE_NOT_FOUND;
    std::vector<BYTE> file;
    BYTE chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        file.insert(file.end(), chunk, chunk + n);
    std::fclose(f);
    std::vector<BYTE> data;
    WAVEFORMATEXTENSIBLE format;
    if (ParseWave(file.data(), file.size(), data, format) == 0) return MCIERR_INVALID_FILE;
    auto voice = std::make_unique<WaveVoice>();
    if (!ConvertPcm(data, format.Format, &voice->samples)) return MCIERR_INVALID_FILE;
    AudioMixer& mixer = AudioMixer::Get();
    mixer.AcquireOutput(); // without an output device the wave plays silently
    {
        std::lock_guard<std::mutex> lock(mixer.Lock());
        mixer.AddVoice(voice.get());
    }
    g_wave = std::move(voice);
    return 0;
}

void CloseWave() {
    if (!g_wave) return;
    AudioMixer& mixer = AudioMixer::Get();
    {
        std::lock_guard<std::mutex> lock(mixer.Lock());
        mixer.RemoveVoice(g_wave.get());
    }
    mixer.ReleaseOutput();
    g_wave.reset();
}

int WaveCommand(const std::string& verb, const std::vector<std::string>& rest, char* answer, unsigned size) {
    if (verb == "close") {
        CloseWave();
        return 0;
    }
    if (!g_wave) return MCIERR_INVALID_DEVICE_NAME;
    std::lock_guard<std::mutex> lock(AudioMixer::Get().Lock());
    WaveVoice& w = *g_wave;
    if (verb == "play") {
        w.bNotify = std::find(rest.begin(), rest.end(), "notify") != rest.end();
        w.notifyWindow = w.bNotify ? GetWindowHandle() : nullptr;
        if (w.frame >= w.samples.size() / 2) w.frame = 0;
        w.bPlaying = true;
        return 0;
    }
    if (verb == "stop") {
        w.bPlaying = false;
        w.bNotify = false;
        return 0;
    }
    if (verb == "seek" && rest.size() == 2 && rest[0] == "to" && rest[1] == "start") {
        w.frame = 0;
        return 0;
    }
    if (verb == "status" && rest.size() == 1 && rest[0] == "mode") {
        if (answer && size) std::snprintf(answer, size, "%s", w.bPlaying ? "playing" : "stopped");
        return 0;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// ---- The ALSA mixer -----------------------------------------------------------------------

// The ALSA playback element that stands for each line kind.
const char* ElementFor(DWORD kind) {
    switch (kind) {
    case MIXERLINE_COMPONENTTYPE_DST_SPEAKERS:
        return "Master";
    case MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER:
        return "Synth";
    case MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC:
        return "CD";
    case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT:
        return "PCM";
    default:
        return nullptr;
    }
}

class AlsaMixers final : public MixerSystem {
public:
    ~AlsaMixers() override { Close(); }

    unsigned DeviceCount() override { return static_cast<unsigned>(Cards().size()); }

    bool Open(unsigned device) override {
        Close();
        std::vector<int> cards = Cards();
        if (device >= cards.size()) return false;
        card_ = cards[device];
        char name[32];
        std::snprintf(name, sizeof name, "hw:%d", card_);
        if (snd_mixer_open(&handle_, 0) < 0) {
            handle_ = nullptr;
            return false;
        }
        if (snd_mixer_attach(handle_, name) < 0 || snd_mixer_selem_register(handle_, nullptr, nullptr) < 0 ||
            snd_mixer_load(handle_) < 0) {
            Close();
            return false;
        }
        return true;
    }

    bool ReadLines(std::vector<MixerLine>* destinations) override {
        destinations->clear();
        if (!handle_) return false;
        char* cardName = nullptr;
        std::string shortName = snd_card_get_name(card_, &cardName) == 0 && cardName ? cardName : "";
        std::free(cardName);
        if (!Element(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)) return true; // no playback master
        MixerLine speakers;
        speakers.longName = shortName + " Master";
        speakers.shortName = "Master";
        speakers.componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        for (DWORD kind : {MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC,
                           MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT}) {
            if (!Element(kind)) continue;
            MixerLine source;
            source.longName = source.shortName = ElementFor(kind);
            source.componentType = kind;
            speakers.sources.push_back(source);
        }
        destinations->push_back(speakers);
        return true;
    }

    bool ReadVolume(DWORD kind, unsigned* value) override {
        snd_mixer_elem_t* e = Element(kind);
        long min = 0, max = 0, v = 0;
        if (!e || snd_mixer_selem_get_playback_volume_range(e, &min, &max) < 0 || max <= min ||
            snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0)
            return false;
        *value =
            static_cast<unsigned>((static_cast<long long>(v - min) * 65535 + (max - min) / 2) / (max - min));
        return true;
    }

    bool WriteVolume(DWORD kind, unsigned value) override {
        snd_mixer_elem_t* e = Element(kind);
        long min = 0, max = 0;
        if (!e || snd_mixer_selem_get_playback_volume_range(e, &min, &max) < 0 || max <= min) return false;
        long v = min + static_cast<long>(
                           (static_cast<long long>(std::min(value, 65535u)) * (max - min) + 32767) / 65535);
        return snd_mixer_selem_set_playback_volume_all(e, v) == 0;
    }

    void Close() override {
        if (handle_) snd_mixer_close(handle_);
        handle_ = nullptr;
    }

private:
    static std::vector<int> Cards() {
        std::vector<int> cards;
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0)
            cards.push_back(card);
        return cards;
    }

    // The line's element with a playback volume, or null.
    snd_mixer_elem_t* Element(DWORD kind) {
        const char* name = ElementFor(kind);
        if (!handle_ || !name) return nullptr;
        snd_mixer_selem_id_t* id = nullptr;
        if (snd_mixer_selem_id_malloc(&id) < 0) return nullptr;
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        snd_mixer_elem_t* e = snd_mixer_find_selem(handle_, id);
        snd_mixer_selem_id_free(id);
        return e && snd_mixer_selem_has_playback_volume(e) ? e : nullptr;
    }

    snd_mixer_t* handle_ = nullptr;
    int card_ = -1;
};

MixerSystem* g_mixers = nullptr;

} // namespace

int SendMciString(const char* command, char* answer, unsigned answerSize) {
    if (answer && answerSize) answer[0] = 0;
    if (!command) return MCIERR_UNRECOGNIZED_COMMAND;
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.size() < 2) return MCIERR_UNRECOGNIZED_COMMAND;
    const std::string verb = Lower(words[0]), device = Lower(words[1]);
    std::vector<std::string> rest;
    for (std::size_t i = 2; i < words.size(); ++i)
        rest.push_back(Lower(words[i]));
    if (device == "cdaudio" || device == "midi" || device == "sequencer") return MCIERR_DEVICE_NOT_INSTALLED;
    if (verb == "open" && rest.size() == 4 && rest[0] == "type" && rest[1] == "waveaudio" &&
        rest[2] == "alias" && rest[3] == "wave")
        return OpenWave(words[1]);
    if (device == "wave") return WaveCommand(verb, rest, answer, answerSize);
    if (verb == "open") return MCIERR_DEVICE_NOT_INSTALLED; // any other device kind
    return MCIERR_INVALID_DEVICE_NAME;
}

MixerSystem& AlsaMixerSystem() {
    static AlsaMixers mixers;
    return mixers;
}

MixerSystem& CurrentMixerSystem() {
    return g_mixers ? *g_mixers : AlsaMixerSystem();
}

void SetMixerSystem(MixerSystem* system) {
    g_mixers = system;
}
