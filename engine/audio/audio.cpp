#include "engine/audio/audio.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/preparation.h"
#include "engine/core/window.h"
#include "engine/sound/com_classes.h"
#include "engine/sound/sound.h"
#include "engine/texture/texture.h"
#include "gdi/cp932.h"
#include "win32/window.h"

#include <cstdint>
#include <string>

namespace {

unsigned ObjectId(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

// The program's (CP932) name as UTF-16, in at most `limit` units with the NUL;
// false when it does not fit or is not valid text.
bool NameToWide(const char* name, char16_t* out, size_t limit) {
    const std::string utf8 = Cp932ToUtf8(name);
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (extra > 0 && i + static_cast<size_t>(extra) >= utf8.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (cp >= 0x10000) {
            if (n + 2 >= limit) return false;
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 >= limit) return false;
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    out[n] = 0;
    return true;
}

void RunAudioCommand(const AudioCommand& command) {
    auto* audio = static_cast<CAudio*>(command.pTarget);
    if (!audio) return;
    switch (command.nCommand) {
    case AUD_CMD_OPEN:
        audio->Open(command.arg);
        break;
    case AUD_CMD_RELEASE:
        audio->Release();
        break;
    case AUD_CMD_PLAY:
        audio->Play(CommandInt(command));
        break;
    case AUD_CMD_STOP:
        audio->Stop();
        break;
    case AUD_CMD_PAUSE:
        audio->Pause();
        break;
    case AUD_CMD_RATE:
        audio->SetRate(CommandFloat(command));
        break;
    case AUD_CMD_VOLUME:
        audio->SetVolume(CommandFloat(command));
        break;
    case AUD_CMD_PAN:
        audio->SetPan(CommandFloat(command));
        break;
    default: // 3 and unknown numbers do nothing
        break;
    }
}

AudioCommandRing& Ring() {
    static AudioCommandRing ring(AUD_CMD_QUIT, {nullptr, RunAudioCommand, nullptr});
    return ring;
}

int StartDirectShowPart(HINSTANCE) {
    return InitDirectShow();
}

} // namespace

// ---- CAudio ---------------------------------------------------------------------

CAudio::CAudio() {
    {
        std::lock_guard<std::mutex> guard(Ring().Lock());
        Ring().Objects().PushFront(this);
    }
    LogPrintf("○ CreateAudio   / ID [0x%08X] / ", ObjectId(this));
}

CAudio::~CAudio() {
    if (bPlaying) CAudio::Stop();
    if (pVideo) {
        pVideo->put_Visible(OAFALSE);
        pVideo->put_Owner(0);
        pVideo->Release();
        pVideo = nullptr;
    }
    if (pGraph) pGraph->Release();
    if (pSeeking) pSeeking->Release();
    if (pEvent) pEvent->Release();
    if (pControl) pControl->Release();
    if (pBasicAudio) pBasicAudio->Release();
    pGraph = nullptr;
    pSeeking = nullptr;
    pEvent = nullptr;
    pControl = nullptr;
    pBasicAudio = nullptr;
    LogPrintf("● ReleaseAudio / ID [0x%08X]\n", ObjectId(this));
    // The base unlinks from the family list; the caller holds the part's lock.
}

void CAudio::Open(const char* file) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraph)))) {
        pGraph = nullptr;
        LogPrintf("エラー : DirectShowインターフェースの生成に失敗\n");
        return;
    }
    EnterAppFolder();
    char16_t wide[260];
    const bool converted = NameToWide(file, wide, 260);
    LogPrintf("%s / ", file);
    if (!converted || FAILED(pGraph->RenderFile(wide, nullptr))) {
        LogPrintf("エラー : ファイル読み込みに失敗\n");
        return;
    }
    if (FAILED(pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking))) ||
        FAILED(pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl))) ||
        FAILED(pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&pVideo))) ||
        FAILED(pGraph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&pEvent))) ||
        FAILED(pGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&pBasicAudio)))) {
        LogPrintf("エラー : インターフェースの取得に失敗\n");
        return;
    }
    const auto window = reinterpret_cast<OAHWND>(GetWindowHandle());
    // Only a graph that shows pictures takes an owner window: music files never do.
    if (SUCCEEDED(pVideo->put_Owner(window))) {
        LogPrintf("エラー : 所有者ウィンドウを指定に失敗\n");
        return;
    }
    if (FAILED(pEvent->SetNotifyWindow(window, WM_AUDIO_NOTIFY, 0))) {
        LogPrintf("エラー : イベントの設定に失敗\n");
        return;
    }
    pSeeking->GetAvailable(&llEarliest, &llLatest);
    bOpened = 1;
    LogPrintf("Complete\n");
}

void CAudio::Play(int bLoopArg) {
    if (!bOpened) return;
    CAudio::Stop();
    pControl->Run();
    bPlaying = 1;
    bLoop = bLoopArg;
}

void CAudio::Stop() {
    if (!bOpened || !bPlaying) return;
    pControl->Stop();
    LONGLONG start = 0;
    pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    bPlaying = 0;
    bLoop = 0;
}

int CAudio::IsPlaying() {
    return bPlaying;
}

void CAudio::Pause() {
    if (!bPlaying) return;
    if (bPaused)
        pControl->Run();
    else
        pControl->Pause();
    bPaused = !bPaused;
}

void CAudio::SetRate(float percent) {
    if (!bOpened) return;
    pSeeking->SetRate(percent * 0.01);
}

void CAudio::SetVolume(float percent) {
    if (!bOpened) return;
    pBasicAudio->put_Volume(PercentToVolume(percent));
}

void CAudio::SetPan(float percent) {
    if (!bOpened) return;
    pBasicAudio->put_Balance(PercentToPan(percent));
}

// ---- game-facing operations ----------------------------------------------------------

CAudio* CreateAudio(const char* file) {
    auto* audio = new CAudio;
    AudioCommand command;
    if (MakeCommandWithName(&command, AUD_CMD_OPEN, audio, file))
        PostAudioCommand(command);
    else
        // The name would not fit the command: the stream stays unopened.
        LogPrintf("エラー : ファイル名が長すぎます\n");
    return audio;
}

void WaitAudioQueue() {
    Ring().Wait();
}

void PrepareAudioFile(const char* file) {
    if (!file || !*file) return;
    // The file the open command names: the program's CP932 name, from the
    // program folder.
    const std::string path = FullProgramPath(Cp932ToUtf8(file).c_str());
    if (path.empty()) return;
    std::function<void()> work = AskMediaFileOpened(path.c_str());
    if (!work) return;
    preparation::PutInLine(preparation::Queue(std::packaged_task<void()>(std::move(work)), true));
}

void ReleaseAudio(CAudio* audio) {
    if (audio) PostAudioCommand(MakeCommand(AUD_CMD_RELEASE, audio));
}

void PlayAudio(CAudio* audio, int bLoop) {
    if (audio) PostAudioCommand(MakeCommandWithInt(AUD_CMD_PLAY, audio, bLoop));
}

void StopAudio(CAudio* audio) {
    if (audio) PostAudioCommand(MakeCommand(AUD_CMD_STOP, audio));
}

int IsAudioPlaying(CAudio* audio) {
    if (!audio) return 0;
    std::lock_guard<std::mutex> guard(Ring().Lock());
    return audio->IsPlaying();
}

void PauseAudio(CAudio* audio) {
    if (audio) PostAudioCommand(MakeCommand(AUD_CMD_PAUSE, audio));
}

void SetAudioVolume(CAudio* audio, float percent) {
    if (audio) PostAudioCommand(MakeCommandWithFloat(AUD_CMD_VOLUME, audio, percent));
}

void HandleAudioEvents() {
    std::lock_guard<std::mutex> guard(Ring().Lock());
    for (CZelkObject* o = Ring().Objects().GetHead(); o; o = o->pNext) {
        auto* audio = static_cast<CAudio*>(o);
        if (!audio->bOpened) continue;
        LONG code;
        LONG_PTR param1, param2;
        while (audio->pEvent->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            audio->pEvent->FreeEventParams(code, param1, param2);
            if (code != EC_COMPLETE) continue;
            LONGLONG start = audio->llEarliest;
            audio->pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning);
            if (audio->bLoop)
                audio->pControl->Run();
            else
                audio->CAudio::Stop();
        }
    }
}

void PostAudioCommand(const AudioCommand& command) {
    Ring().Post(command);
}

int InitDirectShow() {
    LogPrintf("\n============================================== Initialize DirectShow(Audio)\n");
    Ring().Start();
    return 1;
}

void DestroyDirectShow() {
    LogPrintf("\n============================================== Destroy DirectShow(Audio)\n");
    Ring().Stop();
    DropOpenedMediaFiles();
}

AudioCommandRing& GetAudioRing() {
    return Ring();
}

void RegisterAudioParts() {
    RegisterComClass(CLSID_FilterGraph, DirectShowCreateInstance);
    SetDirectShowPostMessage(PostMessageA);
    EngineParts& parts = GetEngineParts();
    parts.optional[4] = EngineOptionalPart{StartDirectShowPart, DestroyDirectShow};
    parts.pfnHandleAudioEvents = HandleAudioEvents;
}
