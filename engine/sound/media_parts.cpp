#include "engine/sound/media_parts.h"

#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/sound/com_classes.h"
#include "engine/sound/mci_devices.h"
#include "win32/msgbox.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr GUID MediaId(std::uint16_t n) {
    return GUID{0x4B564D80u + n, 0x5A45, 0x4C4B, {0x83, 0x12, 0x4D, 0x45, 0x44, 0x49, 0x41, 0x00}};
}

const char* const kInstallHint = "    [ DirectX8.1以降をインストールしてください。 ]\n";
const char* const kMissingDirectX = "DirectX8.1が正しくインストールされていない可能性があります";

// ---- DirectMusic -----------------------------------------------------------------

IDirectMusicLoader8* g_pLoader = nullptr;
IDirectMusicPerformance8* g_pPerformance = nullptr;
IUnknown* g_pDirectMusic = nullptr;
IUnknown* g_pMusicDirectSound = nullptr;

void CreateDirectMusicDevice() {
    if (FAILED(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDirectMusicLoader8, reinterpret_cast<void**>(&g_pLoader)))) {
        g_pLoader = nullptr;
        LogPrintf("  エラー : DirectMusicLoaderの生成に失敗\n");
        LogPrintf("%s", kInstallHint);
        ShowMessageBox(MB_ICONERROR, "Error", "%s", SjisText(kMissingDirectX));
        return;
    }
    LogPrintf("  ■ DirectMusicLoaderを生成\n");
    if (FAILED(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&g_pPerformance)))) {
        g_pPerformance = nullptr;
        LogPrintf("  エラー : パフォーマンスオブジェクトの生成に失敗\n");
        LogPrintf("%s", kInstallHint);
        ShowMessageBox(MB_ICONERROR, "Error", "%s", SjisText(kMissingDirectX));
        return;
    }
    LogPrintf("  ■ パフォーマンスオブジェクトを生成\n");
    if (FAILED(g_pPerformance->InitAudio(&g_pDirectMusic, &g_pMusicDirectSound, GetWindowHandle(),
                                         DMUS_APATH_SHARED_STEREOPLUSREVERB, 64, DMUS_AUDIOF_ALL, nullptr))) {
        LogPrintf("  エラー : パフォーマンスオブジェクトの初期化に失敗\n");
        return;
    }
    LogPrintf("  ■ パフォーマンスオブジェクトを初期化\n");
}

void ReleaseDirectMusicDevice() {
    // Parts whose creation failed are skipped.
    if (g_pPerformance) {
        g_pPerformance->CloseDown();
        const ULONG count = g_pPerformance->Release();
        g_pPerformance = nullptr;
        LogPrintf("  ■ DirectMusicPerformanceを解体 [参照カウント%u]\n", static_cast<unsigned>(count));
    }
    if (g_pLoader) {
        const ULONG count = g_pLoader->Release();
        g_pLoader = nullptr;
        LogPrintf("  ■ DirectMusicLoaderを解体 [参照カウント%u]\n", static_cast<unsigned>(count));
    }
    if (g_pDirectMusic) {
        const ULONG count = g_pDirectMusic->Release();
        g_pDirectMusic = nullptr;
        LogPrintf("  ■ DirectMusicObjectを解体 [参照カウント%u]\n", static_cast<unsigned>(count));
    }
    g_pMusicDirectSound = nullptr; // owned by the performance
}

// No DirectMusic object class exists in this program: only the release of a
// listed object has a meaning here.
void RunMusicCommand(const AudioCommand& command) {
    auto* target = static_cast<CZelkObject*>(command.pTarget);
    if (target && command.nCommand == 1) target->Release();
}

AudioCommandRing& MusicRing() {
    static AudioCommandRing ring(MUSIC_CMD_QUIT,
                                 {CreateDirectMusicDevice, RunMusicCommand, ReleaseDirectMusicDevice});
    return ring;
}

// ---- DirectPlay --------------------------------------------------------------------

std::thread g_playThread;
bool g_bPlayThread = false;
std::mutex g_playLock;
std::condition_variable g_playWake;
bool g_bPlayRun = true; // set at program start; cleared by the stop
IDirectPlay8Peer* g_pPeer = nullptr;

void EndDirectPlayThread() {
    {
        std::lock_guard<std::mutex> guard(g_playLock);
        g_bPlayRun = false;
    }
    g_playWake.notify_all();
    g_playThread.join();
    g_bPlayThread = false;
}

// A program that never ran its shut-down still ends the thread cleanly.
struct DirectPlayThreadGuard {
    ~DirectPlayThreadGuard() {
        if (g_bPlayThread) EndDirectPlayThread();
    }
} g_playThreadGuard;

HRESULT AcceptEveryMessage(void*, DWORD, void*) {
    return S_OK;
}

void DirectPlayThread(std::mutex* startLock, std::condition_variable* started, bool* ready) {
    if (FAILED(CoCreateInstance(CLSID_DirectPlay8Peer, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay8Peer,
                                reinterpret_cast<void**>(&g_pPeer)))) {
        g_pPeer = nullptr;
        LogPrintf("  Error Can't Create DirectPlayPeer Object\n");
        LogPrintf("%s", kInstallHint);
        ShowMessageBox(0, "Error", "%s", SjisText(kMissingDirectX));
    } else {
        LogPrintf("  ■ Create DirectPlayPeer Object\n");
        if (FAILED(g_pPeer->Initialize(nullptr, AcceptEveryMessage, 0)))
            LogPrintf("  Error Can't Initialize DirectPlayPeer Object\n");
        else
            LogPrintf("  ■ Initialize DirectPlayPeer Object\n");
    }
    {
        std::lock_guard<std::mutex> guard(*startLock);
        *ready = true;
        started->notify_one();
    }
    // Idle, without using the processor, until the part stops.
    std::unique_lock<std::mutex> lock(g_playLock);
    g_playWake.wait(lock, [] { return !g_bPlayRun; });
}

// ---- media stream ----------------------------------------------------------------------

IDirectDraw* g_pDirectDraw = nullptr;

CZelkObjectList& MediaStreamList() {
    static CZelkObjectList list;
    return list;
}

// ---- MCI and the mixer -------------------------------------------------------------------

struct MixerSlot {
    int bFound;
    DWORD dwLineKind; // the line the volume control belongs to
    unsigned nValue;
    unsigned nSaved;
};

// The slot of each line kind: 0 speakers, 1 wave out, 2 synthesizer, 3 CD audio.
constexpr DWORD kSlotLines[4] = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                                 MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER,
                                 MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC};

struct MciState {
    int bCdPlaying = 0;
    int bCdLoop = 0;
    int bSuspended = 0;
    int nFirstTrack = 0;
    int nLastTrack = 0;
    int nTrackStart[100] = {};
    int nTrackLength[100] = {};
    int nTrackCount = 0;
    int bWavePlaying = 0;
    int bWaveLoop = 0;
    int bMidiPlaying = 0;
    int bMidiLoop = 0;
    int bMixerUsable = 0;
    MixerSlot mixer[4] = {}; // speakers, wave out, synthesizer, CD audio
};
MciState g_mci;

bool DeviceStopped(const char* query) {
    char answer[64];
    return SendMciString(query, answer, sizeof answer) == 0 && std::strcmp(answer, "stopped") == 0;
}

// Reads the volume of a line into its slot when the slot is still empty.
bool TakeVolume(MixerSystem& mixers, int slot) {
    MixerSlot& m = g_mci.mixer[slot];
    if (m.bFound) return false;
    unsigned value = 0;
    if (!mixers.ReadVolume(kSlotLines[slot], &value)) return false;
    m = MixerSlot{1, kSlotLines[slot], value, value};
    return true;
}

void InitAudioMixer() {
    LogPrintf("\n============================================== Initialize Audio Mixer\n");
    g_mci.bMixerUsable = 0;
    for (MixerSlot& slot : g_mci.mixer)
        slot = MixerSlot{};
    MixerSystem& mixers = CurrentMixerSystem();
    const unsigned devices = mixers.DeviceCount();
    if (devices == 0) {
        LogPrintf("  エラー : ミキサーデバイスがありません\n");
        return;
    }
    LogPrintf("  ■ ミキサーデバイス数 %u\n", devices);
    if (!mixers.Open(0)) {
        LogPrintf("  エラー : ミキサーデバイスのオープンに失敗\n");
        return;
    }
    std::vector<MixerLine> destinations;
    if (!mixers.ReadLines(&destinations)) {
        LogPrintf("  ミキサーデバイス情報の取得に失敗\n");
        mixers.Close();
        return;
    }
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        const MixerLine& d = destinations[i];
        LogPrintf("    ○デバイスNo.%02d \"%s\" [%s]\n", static_cast<int>(i), d.longName.c_str(),
                  d.shortName.c_str());
        if (d.componentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) continue;
        LogPrintf("       スピーカーに接続\n");
        if (TakeVolume(mixers, 0)) {
            g_mci.bMixerUsable = 1;
            LogPrintf("       ライン出力をサポート\n");
        }
        for (const MixerLine& source : d.sources) {
            if (source.componentType == MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER && TakeVolume(mixers, 2))
                LogPrintf("            ・SYNTHESIZERボリュームコントロールをサポート\n");
            else if (source.componentType == MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC && TakeVolume(mixers, 3))
                LogPrintf("            ・ANALOG-CDAUDIOボリュームコントロールをサポート\n");
            else if (source.componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT && TakeVolume(mixers, 1))
                LogPrintf("            ・WAVE OUTボリュームコントロールをサポート\n");
        }
    }
    mixers.Close();
}

// Puts every found volume back to the value it had at start-up.
void RestoreMixerVolumes() {
    bool any = false;
    for (const MixerSlot& m : g_mci.mixer)
        any = any || m.bFound;
    if (!any) return;
    MixerSystem& mixers = CurrentMixerSystem();
    if (!mixers.Open(0)) return;
    for (const MixerSlot& m : g_mci.mixer) {
        unsigned current = 0;
        if (!m.bFound || !mixers.ReadVolume(m.dwLineKind, &current)) continue;
        mixers.WriteVolume(m.dwLineKind, std::min(m.nSaved, 65535u));
    }
    mixers.Close();
}

int StartDirectMusicPart(HINSTANCE) {
    return InitDirectMusic();
}
int StartDirectPlayPart(HINSTANCE) {
    return InitDirectPlay();
}
int StartMediaStreamPart(HINSTANCE) {
    return InitMediaStream();
}
int StartMciPart(HINSTANCE) {
    return InitMci();
}

} // namespace

const CLSID CLSID_DirectMusicLoader = MediaId(1);
const IID IID_IDirectMusicLoader8 = MediaId(2);
const CLSID CLSID_DirectMusicPerformance = MediaId(3);
const IID IID_IDirectMusicPerformance8 = MediaId(4);
const CLSID CLSID_DirectPlay8Peer = MediaId(5);
const IID IID_IDirectPlay8Peer = MediaId(6);
const CLSID CLSID_DirectDraw = MediaId(7);
const IID IID_IDirectDraw = MediaId(8);

// ---- DirectMusic ---------------------------------------------------------------------

int InitDirectMusic() {
    LogPrintf("\n============================================== Initialize DirectMusic\n");
    MusicRing().Start();
    return 1;
}

void DestroyDirectMusic() {
    LogPrintf("\n============================================== Destroy DirectMusic\n");
    MusicRing().Stop();
}

void PostMusicCommand(const AudioCommand& command) {
    MusicRing().Post(command);
}

AudioCommandRing& GetMusicRing() {
    return MusicRing();
}

// ---- DirectPlay ------------------------------------------------------------------------

int InitDirectPlay() {
    LogPrintf("\n============================================== Initialize DirectPlay\n");
    if (g_bPlayThread) return 1;
    {
        std::lock_guard<std::mutex> guard(g_playLock);
        g_bPlayRun = true;
    }
    std::mutex startLock;
    std::condition_variable started;
    bool ready = false;
    g_playThread = std::thread(DirectPlayThread, &startLock, &started, &ready);
    g_bPlayThread = true;
    std::unique_lock<std::mutex> lock(startLock);
    started.wait(lock, [&] { return ready; });
    return 1;
}

void DestroyDirectPlay() {
    LogPrintf("\n============================================== Destroy DirectPlay\n");
    if (!g_bPlayThread) return;
    EndDirectPlayThread();
    if (g_pPeer) g_pPeer->Release();
    g_pPeer = nullptr;
}

bool IsDirectPlayRunning() {
    return g_bPlayThread;
}

// ---- media stream ----------------------------------------------------------------------

int InitMediaStream() {
    LogPrintf("\n============================================== Initialize MediaStream\n");
    if (FAILED(CoCreateInstance(CLSID_DirectDraw, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectDraw,
                                reinterpret_cast<void**>(&g_pDirectDraw)))) {
        g_pDirectDraw = nullptr;
        LogPrintf("  エラー : DirectDrawオブジェクトの生成に失敗\n");
        return 0;
    }
    LogPrintf("  ■ DirectDrawオブジェクトを生成\n");
    GUID* emulationOnly = reinterpret_cast<GUID*>(static_cast<std::uintptr_t>(2));
    if (FAILED(g_pDirectDraw->Initialize(emulationOnly))) {
        LogPrintf("  エラー : DirectDrawオブジェクトの初期化に失敗\n");
        return 0;
    }
    LogPrintf("  ■ DirectDrawオブジェクトを初期化\n");
    if (FAILED(g_pDirectDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
        LogPrintf("  エラー : 協調レベルの設定に失敗\n");
        return 0;
    }
    LogPrintf("  ■ 協調レベルを設定\n");
    MediaStreamList().Clear();
    return 1;
}

void DestroyMediaStream() {
    LogPrintf("\n============================================== Destroy MediaStream\n");
    if (g_pDirectDraw) {
        const ULONG count = g_pDirectDraw->Release();
        g_pDirectDraw = nullptr;
        LogPrintf("  ■ Release DirectDraw Object [参照カウント%u]\n", static_cast<unsigned>(count));
    }
    MediaStreamList().ReleaseAll();
}

CZelkObjectList& GetMediaStreamList() {
    return MediaStreamList();
}

// ---- MCI -----------------------------------------------------------------------------------

int InitMci() {
    SendMciString("open cdaudio", nullptr, 0);
    InitAudioMixer();
    return 1;
}

void OnMciNotify() {
    if (g_mci.bSuspended) return;
    // The MIDI loop flag decides both branches, as it always has.
    if (DeviceStopped("status midi mode")) {
        if (g_mci.bMidiLoop) {
            SendMciString("seek wave to start", nullptr, 0);
            SendMciString("play wave notify", nullptr, 0);
        } else {
            SendMciString("stop midi", nullptr, 0);
            SendMciString("close midi", nullptr, 0);
            g_mci.bMidiPlaying = g_mci.bMidiLoop = 0;
        }
    }
    if (DeviceStopped("status wave mode")) {
        if (g_mci.bMidiLoop) {
            SendMciString("seek wave to start", nullptr, 0);
            SendMciString("play wave notify", nullptr, 0);
        } else {
            SendMciString("stop wave", nullptr, 0);
            SendMciString("close wave", nullptr, 0);
            g_mci.bWavePlaying = g_mci.bWaveLoop = 0;
        }
    }
    if (!DeviceStopped("status cdaudio mode")) return;
    if (!g_mci.bCdLoop) {
        SendMciString("stop cdaudio", nullptr, 0);
        g_mci.bCdPlaying = 0;
        return;
    }
    if (g_mci.nTrackCount == 0 || g_mci.nFirstTrack < 1 || g_mci.nLastTrack < 1 ||
        g_mci.nFirstTrack > g_mci.nTrackCount || g_mci.nLastTrack > g_mci.nTrackCount)
        return;
    char command[128];
    std::snprintf(command, sizeof command, "play cdaudio from %d to %d notify",
                  g_mci.nTrackStart[g_mci.nFirstTrack - 1],
                  g_mci.nTrackStart[g_mci.nLastTrack - 1] + g_mci.nTrackLength[g_mci.nLastTrack - 1]);
    SendMciString(command, nullptr, 0);
    g_mci.bCdPlaying = 1;
}

void DestroyMci() {
    if (g_mci.bCdPlaying) SendMciString("stop cdaudio", nullptr, 0);
    SendMciString("stop midi", nullptr, 0);
    SendMciString("close midi", nullptr, 0);
    SendMciString("stop wave", nullptr, 0);
    SendMciString("close wave", nullptr, 0);
    g_mci.bMidiPlaying = g_mci.bMidiLoop = g_mci.bWavePlaying = g_mci.bWaveLoop = 0;
    RestoreMixerVolumes();
    SendMciString("close cdaudio", nullptr, 0);
    g_mci.bCdPlaying = g_mci.bCdLoop = g_mci.bSuspended = 0;
    g_mci.nFirstTrack = g_mci.nLastTrack = 0;
}

void RegisterMediaParts() {
    EngineParts& parts = GetEngineParts();
    parts.optional[3] = EngineOptionalPart{StartDirectMusicPart, DestroyDirectMusic};
    parts.optional[5] = EngineOptionalPart{StartDirectPlayPart, DestroyDirectPlay};
    parts.optional[6] = EngineOptionalPart{StartMediaStreamPart, DestroyMediaStream};
    parts.optional[7] = EngineOptionalPart{StartMciPart, DestroyMci};
    parts.pfnHandleMciNotify = OnMciNotify;
}
