// Music files as the music part plays them: the kind judged from the first
// bytes (behind an ID3v2 tag), the frames counted at open, then the start
// decoded through the mixer, a seek into the middle, the end crossed and the
// stream restarted, and a faster rate.
#include "dshow/dshow.h"
#include "dshow/media_file.h"
#include "dsound/mixer.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>
#include <vector>

namespace {

template <class T> T* Ask(IUnknown* from, REFIID iid) {
    void* p = nullptr;
    return from->QueryInterface(iid, &p) == S_OK ? static_cast<T*>(p) : nullptr;
}

void Pull(std::size_t frames) {
    static std::vector<float> out;
    out.resize(frames * 2);
    AudioMixer::Get().Render(out.data(), frames);
    for (float s : out)
        if (!(s >= -1.0f && s <= 1.0f)) __builtin_trap(); // the mixer clamps; NaN is a fault
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t tag = Id3v2TagSize(data, size);
    if (tag > size)
        SniffMedia(data, size, nullptr, 0);
    else
        SniffMedia(data, size, data + tag, size - tag);

    const std::string path = fuzz::WriteInput("fuzz.mp3", data, size);
    const std::u16string wide(path.begin(), path.end());
    IGraphBuilder* builder = nullptr;
    if (DirectShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                 reinterpret_cast<void**>(&builder)) != S_OK)
        __builtin_trap();
    auto* control = Ask<IMediaControl>(builder, IID_IMediaControl);
    auto* seeking = Ask<IMediaSeeking>(builder, IID_IMediaSeeking);
    auto* events = Ask<IMediaEventEx>(builder, IID_IMediaEventEx);
    LONGLONG duration = -1, position = -1;
    const bool rendered = builder->RenderFile(wide.c_str(), nullptr) == S_OK;
    if (rendered && seeking->GetDuration(&duration) != S_OK) {
        // Pictures are never shown here: a file with video renders but never runs.
        if (control->Run() != VFW_E_UNSUPPORTED_STREAM) __builtin_trap();
    } else if (rendered) {
        if (duration < 0) __builtin_trap();
        control->Run();
        Pull(4096);
        LONGLONG middle = duration / 2, none = 0;
        seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning);
        Pull(2048);
        // Just before the end: the next block runs past it.
        LONGLONG late = duration > 10000 ? duration - 10000 : 0;
        seeking->SetPositions(&late, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning);
        Pull(4096);
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK)
            events->FreeEventParams(code, p1, p2);
        LONGLONG start = 0;
        seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &none, AM_SEEKING_NoPositioning);
        seeking->SetRate(2.0);
        Pull(4096);
        if (seeking->GetCurrentPosition(&position) != S_OK || position < 0 || position > duration)
            __builtin_trap();
        control->Stop();
    }
    for (IUnknown* p : {static_cast<IUnknown*>(events), static_cast<IUnknown*>(seeking),
                        static_cast<IUnknown*>(control), static_cast<IUnknown*>(builder)})
        if (p) p->Release();
    return 0;
}
