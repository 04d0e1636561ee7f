// The filter graph: one file, decoded a block at a time on the audio thread as
// the mixer asks for it. The decoder, position and play state are guarded by the
// mixer lock; the event queue has a lock of its own so that waiting for events
// never holds up the mixer.
#include "dshow/dshow.h"

#include "dsound/mixer.h"
#include "dshow/media_file.h"

#include <mpg123.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr GUID ShowId(std::uint16_t n) {
    return GUID{0x4B564D00u + n, 0x5A45, 0x4C4B, {0x83, 0x12, 0x44, 0x53, 0x48, 0x4F, 0x57, 0x00}};
}

constexpr LONGLONG kUnitsPerSecond = 10000000; // positions are in 100 ns
constexpr double kMaxRate = 8.0;               // past this a block would decode seconds of audio
constexpr std::size_t kSniffBytes = 64 * 1024;
constexpr std::size_t kReadBuffer = 64 * 1024; // the decoder's file buffer

std::atomic<DirectShowPostMessage> g_poster{nullptr};

LONGLONG SamplesToUnits(double samples) {
    return static_cast<LONGLONG>(samples * static_cast<double>(kUnitsPerSecond) / kMixerRate);
}
double UnitsToSamples(LONGLONG units) {
    return static_cast<double>(units) * kMixerRate / static_cast<double>(kUnitsPerSecond);
}

// The first bytes of a file, those after its ID3v2 tag, and its size.
bool ReadHeads(const std::string& path, std::vector<std::uint8_t>& head, std::vector<std::uint8_t>& afterTag,
               std::uint64_t& size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st {};
    size = ::fstat(::fileno(f), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    head.resize(kSniffBytes);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    afterTag.clear();
    if (const std::size_t tag = Id3v2TagSize(head.data(), head.size())) {
        if (std::fseek(f, static_cast<long>(tag), SEEK_SET) == 0) {
            afterTag.resize(kSniffBytes);
            afterTag.resize(std::fread(afterTag.data(), 1, afterTag.size(), f));
        }
    }
    std::fclose(f);
    return true;
}

// The decoder reads through a buffered stream: counting the frames (which
// reads every frame header) then takes a few large reads, not two small ones
// a frame.
mpg123_ssize_t ReadStream(void* handle, void* buffer, std::size_t bytes) {
    auto* file = static_cast<std::FILE*>(handle);
    const std::size_t got = std::fread(buffer, 1, bytes, file);
    return got == 0 && std::ferror(file) ? -1 : static_cast<mpg123_ssize_t>(got);
}
off_t SeekStream(void* handle, off_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(handle);
    return ::fseeko(file, offset, whence) == 0 ? ::ftello(file) : -1;
}

// A file as far as a graph takes it before the mixer: what it holds and, for
// MPEG audio, its decoder with the frames counted. Needs neither the mixer nor
// a graph, so it can be made on any thread.
struct OpenedMedia {
    OpenedMedia() = default;
    OpenedMedia(OpenedMedia&& other) noexcept { *this = std::move(other); }
    OpenedMedia& operator=(OpenedMedia&& other) noexcept {
        if (this != &other) {
            Close();
            hr = other.hr;
            bVideo = other.bVideo;
            decoder = std::exchange(other.decoder, nullptr);
            file = std::exchange(other.file, nullptr);
            buffer = std::move(other.buffer);
            length = other.length;
        }
        return *this;
    }
    ~OpenedMedia() { Close(); }

    void Close() {
        if (decoder) mpg123_delete(decoder);
        if (file) std::fclose(file);
        decoder = nullptr;
        file = nullptr;
        buffer.reset(); // after the stream that used it is closed
    }

    HRESULT hr = VFW_E_NOT_FOUND;
    bool bVideo = false;
    mpg123_handle* decoder = nullptr;
    std::FILE* file = nullptr;      // what the decoder reads
    std::unique_ptr<char[]> buffer; // the stream's buffer
    double length = 0.0;            // in samples at the mixer rate
};

// The stream's buffer is ours: given no buffer, the C library keeps its own
// small default size whatever size is asked for.
// `ignoreInfoTag`: the first frame's Xing or Info tag is read as audio, not
// for the stream's length (a tag that cannot be right would have the decoder
// work through the billions of frames it may claim).
bool OpenDecoder(const std::string& path, OpenedMedia& media, bool ignoreInfoTag) {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    media.decoder = mpg123_new(nullptr, &error);
    if (!media.decoder) return false;
    media.file = std::fopen(path.c_str(), "rb");
    if (!media.file) return false;
    media.buffer = std::make_unique<char[]>(kReadBuffer);
    if (std::setvbuf(media.file, media.buffer.get(), _IOFBF, kReadBuffer) != 0 ||
        mpg123_replace_reader_handle(media.decoder, ReadStream, SeekStream, nullptr) != MPG123_OK)
        return false;
    mpg123_handle* mh = media.decoder;
    // Everything comes out as 44.1 kHz float stereo, resampled by the decoder when needed.
    mpg123_param(mh, MPG123_ADD_FLAGS,
                 MPG123_FORCE_STEREO | MPG123_FORCE_FLOAT | MPG123_QUIET | MPG123_GAPLESS |
                     (ignoreInfoTag ? MPG123_IGNORE_INFOFRAME : 0),
                 0);
    mpg123_format_none(mh);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_format(mh, kMixerRate, MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK ||
        mpg123_open_handle(mh, media.file) != MPG123_OK)
        return false;
    // The length is known exactly once the frames have been counted (headers only).
    return mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK && rate == kMixerRate &&
           channels == 2 && mpg123_scan(mh) == MPG123_OK;
}

OpenedMedia OpenMedia(const std::string& path) {
    OpenedMedia media;
    std::vector<std::uint8_t> head, afterTag;
    std::uint64_t size = 0;
    if (!ReadHeads(path, head, afterTag, size)) return media; // VFW_E_NOT_FOUND
    switch (SniffMedia(head.data(), head.size(), afterTag.data(), afterTag.size())) {
    case MediaKind::Video:
        media.hr = S_OK;
        media.bVideo = true;
        return media;
    case MediaKind::Unknown:
        media.hr = VFW_E_UNSUPPORTED_STREAM;
        return media;
    case MediaKind::MpegAudio:
        break;
    }
    const std::vector<std::uint8_t>& stream = Id3v2TagSize(head.data(), head.size()) > 0 ? afterTag : head;
    const bool opened =
        OpenDecoder(path, media, InfoTagClaimsTooManyFrames(stream.data(), stream.size(), size));
    const off_t length = opened ? mpg123_length(media.decoder) : 0;
    if (length <= 0) {
        media.Close();
        media.hr = VFW_E_INVALID_FILE_FORMAT;
        return media;
    }
    media.length = static_cast<double>(length);
    media.hr = S_OK;
    return media;
}

// Which file a path names, and as it was when looked at: a file written again
// since is not the one that was opened.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static std::optional<FileStamp> Of(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }
    bool SameFile(const FileStamp& o) const { return device == o.device && inode == o.inode; }
    bool Unchanged(const FileStamp& o) const {
        return SameFile(o) && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// Files opened ahead of their graphs, one at most per file, taken by the
// first graph that renders the file unchanged. Entries are asked for
// (queued), then made on whichever thread runs the work; a graph that meets
// one still queued opens the file itself rather than wait behind other work,
// and one being made is waited for, as making it again would take as long.
class PreparedMedia {
public:
    static constexpr std::size_t kMaxEntries = 16;

    static const std::shared_ptr<PreparedMedia>& Get() {
        static const std::shared_ptr<PreparedMedia> store = std::make_shared<PreparedMedia>();
        return store;
    }

    // 0 when the file is missing, already asked for, or the room is full.
    std::uint64_t Ask(const std::string& path) {
        const auto stamp = FileStamp::Of(path);
        if (!stamp) return 0;
        std::lock_guard<std::mutex> guard(lock_);
        if (entries_.size() >= kMaxEntries) return 0;
        for (const Entry& e : entries_)
            if (e.stamp.SameFile(*stamp)) return 0;
        entries_.push_back(Entry{++lastId_, path, *stamp, State::Queued, {}});
        return lastId_;
    }

    void Make(std::uint64_t id) {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(lock_);
            Entry* e = Find(id);
            if (!e || e->state != State::Queued) return; // taken meanwhile
            e->state = State::Making;
            path = e->path;
        }
        // Looked at before it is read: a change while it is read then shows.
        const auto stamp = FileStamp::Of(path);
        OpenedMedia media = OpenMedia(path);
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (Entry* e = Find(id)) {
                if (stamp) e->stamp = *stamp;
                e->media = std::move(media);
                e->state = stamp ? State::Ready : State::Stale;
            }
        }
        made_.notify_all();
    }

    std::optional<OpenedMedia> Take(const std::string& path) {
        const auto stamp = FileStamp::Of(path);
        if (!stamp) return std::nullopt;
        std::optional<OpenedMedia> taken;
        OpenedMedia dropped; // closed outside the lock
        std::unique_lock<std::mutex> guard(lock_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.stamp.SameFile(*stamp); });
        if (it == entries_.end()) return std::nullopt;
        const std::uint64_t id = it->id;
        made_.wait(guard, [&] {
            const Entry* e = Find(id);
            return !e || e->state != State::Making;
        });
        it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return std::nullopt; // another graph took it
        if (it->state == State::Ready && it->stamp.Unchanged(*stamp)) {
            taken = std::move(it->media);
            ++taken_;
        } else
            dropped = std::move(it->media);
        entries_.erase(it);
        return taken;
    }

    void Drop() {
        std::list<Entry> dropped; // closed outside the lock
        std::unique_lock<std::mutex> guard(lock_);
        made_.wait(guard, [&] {
            return std::none_of(entries_.begin(), entries_.end(),
                                [](const Entry& e) { return e.state == State::Making; });
        });
        dropped.swap(entries_);
        guard.unlock();
    }

    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_.size();
    }

    std::size_t Taken() {
        std::lock_guard<std::mutex> guard(lock_);
        return taken_;
    }

private:
    enum class State { Queued, Making, Ready, Stale };
    struct Entry {
        std::uint64_t id;
        std::string path;
        FileStamp stamp;
        State state;
        OpenedMedia media;
    };

    Entry* Find(std::uint64_t id) {
        for (Entry& e : entries_)
            if (e.id == id) return &e;
        return nullptr;
    }

    std::mutex lock_; // guards what follows
    std::condition_variable made_;
    std::list<Entry> entries_;
    std::uint64_t lastId_ = 0;
    std::size_t taken_ = 0;
};

struct GraphEvent {
    LONG code;
    LONG_PTR param1, param2;
};

class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IVideoWindow,
                          public IBasicAudio,
                          public MixerVoice {
public:
    // ---- IUnknown, shared by every face of the graph ----
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
            *ppv = static_cast<IGraphBuilder*>(this);
        else if (riid == IID_IMediaControl)
            *ppv = static_cast<IMediaControl*>(this);
        else if (riid == IID_IMediaSeeking)
            *ppv = static_cast<IMediaSeeking*>(this);
        else if (riid == IID_IMediaEventEx)
            *ppv = static_cast<IMediaEventEx*>(this);
        else if (riid == IID_IVideoWindow)
            *ppv = static_cast<IVideoWindow*>(this);
        else if (riid == IID_IBasicAudio)
            *ppv = static_cast<IBasicAudio*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG left = --m_ref;
        if (left == 0) delete this;
        return left;
    }

    // ---- IGraphBuilder ----
    HRESULT RenderFile(const char16_t* file, const char16_t*) override {
        if (!file) return E_POINTER;
        if (m_kind != Kind::Empty) return VFW_E_WRONG_STATE;
        const auto name = Utf16ToUtf8(file);
        if (!name || name->empty()) return E_INVALIDARG;
        const std::string path = ResolveMediaPath(*name);
        std::optional<OpenedMedia> prepared = PreparedMedia::Get()->Take(path);
        OpenedMedia media = prepared ? std::move(*prepared) : OpenMedia(path);
        if (FAILED(media.hr)) return media.hr;
        if (media.bVideo) {
            std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
            m_kind = Kind::Video;
            return S_OK;
        }
        if (!AudioMixer::Get().AcquireOutput()) return VFW_E_NO_AUDIO_HARDWARE;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_media = std::move(media);
        m_kind = Kind::Audio;
        AudioMixer::Get().AddVoice(this);
        return S_OK;
    }

    // ---- IMediaControl ----
    HRESULT Run() override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (m_kind == Kind::Empty) return VFW_E_WRONG_STATE;
        if (m_kind == Kind::Video) return VFW_E_UNSUPPORTED_STREAM; // pictures are never shown here
        // A graph run again at its end reports its completion again.
        if (m_state != State_Running) m_completeSent = false;
        m_state = State_Running;
        return S_OK;
    }
    HRESULT Pause() override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (m_kind == Kind::Empty) return VFW_E_WRONG_STATE;
        m_state = State_Paused;
        return S_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_state = State_Stopped;
        return S_OK;
    }
    HRESULT GetState(LONG, OAFilterState* pfs) override {
        if (!pfs) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *pfs = m_state;
        return S_OK;
    }

    // ---- IMediaSeeking ----
    HRESULT GetDuration(LONGLONG* pDuration) override {
        if (!pDuration) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (m_kind != Kind::Audio) return VFW_E_WRONG_STATE;
        *pDuration = SamplesToUnits(m_media.length);
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override {
        if (!pCurrent) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (m_kind != Kind::Audio) return VFW_E_WRONG_STATE;
        *pCurrent = SamplesToUnits(std::min(m_position, m_media.length));
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                         DWORD dwStopFlags) override {
        const DWORD how = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
        // Only the current position moves; the stop position stays at the end.
        if ((dwStopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning) return E_NOTIMPL;
        (void)pStop;
        if (how == AM_SEEKING_NoPositioning) return S_FALSE;
        if (how == AM_SEEKING_IncrementalPositioning) return E_INVALIDARG;
        if (!pCurrent) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (m_kind != Kind::Audio) return VFW_E_WRONG_STATE;
        double target = UnitsToSamples(*pCurrent);
        if (how == AM_SEEKING_RelativePositioning) target += m_position;
        target = std::clamp(target, 0.0, m_media.length);
        const off_t reached = mpg123_seek(m_media.decoder, static_cast<off_t>(target), SEEK_SET);
        m_position = reached >= 0 ? static_cast<double>(reached) : m_media.length;
        m_decoded.clear();
        m_read = 0.0;
        m_decoderDone = false;
        m_atEnd = reached < 0;
        m_completeSent = false;
        return S_OK;
    }
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override {
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        if (m_kind != Kind::Audio) return VFW_E_WRONG_STATE;
        if (pEarliest) *pEarliest = 0;
        if (pLatest) *pLatest = SamplesToUnits(m_media.length);
        return S_OK;
    }
    HRESULT SetRate(double dRate) override {
        if (!(dRate > 0.0) || dRate > kMaxRate) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_rate = dRate;
        return S_OK;
    }
    HRESULT GetRate(double* pdRate) override {
        if (!pdRate) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *pdRate = m_rate;
        return S_OK;
    }

    // ---- IMediaEventEx ----
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG msTimeout) override {
        if (!code || !p1 || !p2) return E_POINTER;
        std::unique_lock<std::mutex> lock(m_eventLock);
        auto ready = [this] { return !m_events.empty(); };
        if (msTimeout == INFINITE_WAIT)
            m_eventArrived.wait(lock, ready);
        else if (msTimeout > 0)
            m_eventArrived.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
        if (m_events.empty()) return E_ABORT;
        const GraphEvent e = m_events.front();
        m_events.pop_front();
        *code = e.code;
        *p1 = e.param1;
        *p2 = e.param2;
        return S_OK;
    }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override {
        bool pending = false;
        {
            std::lock_guard<std::mutex> guard(m_eventLock);
            m_notifyWindow = hwnd;
            m_notifyMessage = lMsg;
            m_notifyData = lInstanceData;
            pending = !m_events.empty();
        }
        if (pending) Notify();
        return S_OK;
    }

    // ---- IVideoWindow: only a graph with video has a window ----
    HRESULT put_Owner(OAHWND) override { return m_kind == Kind::Video ? S_OK : E_NOINTERFACE; }
    HRESULT put_Visible(LONG) override { return m_kind == Kind::Video ? S_OK : E_NOINTERFACE; }

    // ---- IBasicAudio ----
    HRESULT put_Volume(LONG lVolume) override {
        if (lVolume < -10000 || lVolume > 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_volume = lVolume;
        UpdateGains();
        return S_OK;
    }
    HRESULT get_Volume(LONG* plVolume) override {
        if (!plVolume) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *plVolume = m_volume;
        return S_OK;
    }
    HRESULT put_Balance(LONG lBalance) override {
        if (lBalance < -10000 || lBalance > 10000) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        m_balance = lBalance;
        UpdateGains();
        return S_OK;
    }
    HRESULT get_Balance(LONG* plBalance) override {
        if (!plBalance) return E_POINTER;
        std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
        *plBalance = m_balance;
        return S_OK;
    }

    // ---- the mixer side, lock held ----
    void Mix(float* out, std::size_t frames) override {
        if (m_kind != Kind::Audio || m_state != State_Running) return;
        for (std::size_t i = 0; i < frames && !m_atEnd; ++i) {
            const auto index = static_cast<std::size_t>(m_read);
            const std::size_t available = Decode(index + 2);
            if (available <= index) {
                m_atEnd = true;
                m_position = m_media.length;
                break;
            }
            const std::size_t next = index + 1 < available ? index + 1 : index;
            const auto frac = static_cast<float>(m_read - static_cast<double>(index));
            const float left = m_decoded[2 * index] + (m_decoded[2 * next] - m_decoded[2 * index]) * frac;
            const float right =
                m_decoded[2 * index + 1] + (m_decoded[2 * next + 1] - m_decoded[2 * index + 1]) * frac;
            out[2 * i] += left * m_gainLeft;
            out[2 * i + 1] += right * m_gainRight;
            m_read += m_rate;
            m_position += m_rate;
        }
        // Drop what has been played.
        const auto played = std::min(static_cast<std::size_t>(m_read), m_decoded.size() / 2);
        m_decoded.erase(m_decoded.begin(), m_decoded.begin() + static_cast<std::ptrdiff_t>(played * 2));
        m_read -= static_cast<double>(played);
        if (m_atEnd && !m_completeSent) {
            m_completeSent = true;
            Queue(GraphEvent{EC_COMPLETE, S_OK, 0});
        }
    }

private:
    enum class Kind { Empty, Audio, Video };

    ~FilterGraph() override {
        if (m_kind == Kind::Audio) {
            {
                std::lock_guard<std::mutex> guard(AudioMixer::Get().Lock());
                AudioMixer::Get().RemoveVoice(this);
            }
            AudioMixer::Get().ReleaseOutput();
        }
    }

    // Decodes until `frames` frames are buffered or the stream ends; returns how many are.
    std::size_t Decode(std::size_t frames) {
        int idle = 0;
        while (m_decoded.size() / 2 < frames && !m_decoderDone) {
            float block[2304];
            std::size_t bytes = 0;
            const int result =
                mpg123_read(m_media.decoder, reinterpret_cast<unsigned char*>(block), sizeof(block), &bytes);
            m_decoded.insert(m_decoded.end(), block, block + bytes / sizeof(float));
            idle = bytes ? 0 : idle + 1;
            // A damaged stream ends where the damage starts; a decoder that keeps
            // giving nothing is taken as ended too, so the audio thread never spins.
            if (result == MPG123_DONE || (result != MPG123_OK && result != MPG123_NEW_FORMAT) || idle > 8)
                m_decoderDone = true;
        }
        return m_decoded.size() / 2;
    }

    // From the mixer, lock held: the message goes out once the mixer lock is free.
    void Queue(const GraphEvent& e) {
        {
            std::lock_guard<std::mutex> guard(m_eventLock);
            m_events.push_back(e);
        }
        m_eventArrived.notify_all();
        AudioMixer::Get().Defer(NotifyTask());
    }

    // What telling the notify window takes, copied so that it does not need the graph.
    std::function<void()> NotifyTask() {
        std::lock_guard<std::mutex> guard(m_eventLock);
        const OAHWND window = m_notifyWindow;
        const LONG message = m_notifyMessage;
        const LONG_PTR data = m_notifyData;
        return [window, message, data] {
            DirectShowPostMessage poster = g_poster.load();
            if (window && poster)
                poster(reinterpret_cast<HWND>(window), static_cast<UINT>(message), 0,
                       static_cast<LPARAM>(data));
        };
    }

    void Notify() { NotifyTask()(); }

    void UpdateGains() {
        float left, right;
        PanToGains(m_balance, left, right);
        const float volume = MillibelsToGain(m_volume);
        m_gainLeft = volume * left;
        m_gainRight = volume * right;
    }

    std::atomic<ULONG> m_ref{1};
    Kind m_kind = Kind::Empty;
    OpenedMedia m_media; // the file, its decoder and its length, closed with the graph
    bool m_decoderDone = false;
    double m_position = 0.0; // samples played from the start
    std::vector<float> m_decoded;
    double m_read = 0.0; // read position within m_decoded, in frames
    OAFilterState m_state = State_Stopped;
    bool m_atEnd = false;
    bool m_completeSent = false;
    double m_rate = 1.0;
    LONG m_volume = 0, m_balance = 0;
    float m_gainLeft = 1.0f, m_gainRight = 1.0f;

    std::mutex m_eventLock;
    std::condition_variable m_eventArrived;
    std::deque<GraphEvent> m_events;
    OAHWND m_notifyWindow = 0;
    LONG m_notifyMessage = 0;
    LONG_PTR m_notifyData = 0;
};

} // namespace

const CLSID CLSID_FilterGraph = ShowId(0x01);
const IID IID_IGraphBuilder = ShowId(0x02);
const IID IID_IMediaControl = ShowId(0x03);
const IID IID_IMediaSeeking = ShowId(0x04);
const IID IID_IMediaEventEx = ShowId(0x05);
const IID IID_IVideoWindow = ShowId(0x06);
const IID IID_IBasicAudio = ShowId(0x07);

HRESULT DirectShowCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    if (!(rclsid == CLSID_FilterGraph)) return REGDB_E_CLASSNOTREG;
    auto* graph = new FilterGraph;
    const HRESULT hr = graph->QueryInterface(riid, ppv);
    graph->Release();
    return hr;
}

std::function<void()> AskMediaFileOpened(const char* path) {
    if (!path || !*path) return {};
    const std::string resolved = ResolveMediaPath(path);
    std::shared_ptr<PreparedMedia> store = PreparedMedia::Get();
    const std::uint64_t id = store->Ask(resolved);
    if (id == 0) return {};
    // The work holds the store, so that it stays whole while the work runs
    // whenever the program ends.
    return [store = std::move(store), id] { store->Make(id); };
}

void DropOpenedMediaFiles() {
    PreparedMedia::Get()->Drop();
}

std::size_t CountOpenedMediaFiles() {
    return PreparedMedia::Get()->Count();
}

std::size_t CountOpenedMediaFilesTaken() {
    return PreparedMedia::Get()->Taken();
}

void SetDirectShowPostMessage(DirectShowPostMessage poster) {
    g_poster.store(poster);
}
