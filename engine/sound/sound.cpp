#include "engine/sound/sound.h"

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/parts.h"
#include "engine/core/window.h"
#include "engine/sound/com_classes.h"
#include "win32/msgbox.h"
#include "win32/paths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

IDirectSound8* g_pDirectSound = nullptr;
IDirectSoundBuffer* g_pPrimaryBuffer = nullptr;

const char* const kInstallHint = "    [ DirectX8.1以降をインストールしてください。 ]\n";
const char* const kMissingDirectX = "DirectX8.1が正しくインストールされていない可能性があります";

unsigned ObjectId(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(object));
}

void CreateDirectSoundDevice() {
    HRESULT hr = CoCreateInstance(CLSID_DirectSound8, nullptr, CLSCTX_ALL, IID_IDirectSound8,
                                  reinterpret_cast<void**>(&g_pDirectSound));
    if (FAILED(hr)) {
        g_pDirectSound = nullptr;
        LogPrintf("  エラー : DirectSoundオブジェクトの生成に失敗\n");
        LogPrintf("%s", kInstallHint);
        ShowMessageBox(MB_ICONERROR, "Error", "%s", SjisText(kMissingDirectX));
        return;
    }
    LogPrintf("  ■ DirectSoundオブジェクトを生成\n");
    if (FAILED(g_pDirectSound->Initialize(nullptr))) {
        LogPrintf("  エラー : DirectSoundオブジェクトの生成に失敗\n");
        return;
    }
    LogPrintf("  ■ DirectSoundオブジェクトを初期化\n");
    if (SUCCEEDED(g_pDirectSound->SetCooperativeLevel(GetWindowHandle(), DSSCL_PRIORITY))) {
        LogPrintf("  ■ 協調レベルを 優先レベル に設定\n");
    } else if (SUCCEEDED(g_pDirectSound->SetCooperativeLevel(GetWindowHandle(), DSSCL_NORMAL))) {
        LogPrintf("  ■ 協調レベルを 通常レベル に設定\n");
    } else {
        LogPrintf("  エラー : 協調レベルの設定に失敗\n");
        return;
    }
    if (SUCCEEDED(g_pDirectSound->Compact()))
        LogPrintf("  ■ メモリのコンパクションを実行\n");
    else
        LogPrintf("  エラー : メモリのコンパクションに失敗\n");

    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = DSBUFFERDESC_LEGACY_SIZE;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(g_pDirectSound->CreateSoundBuffer(&desc, &g_pPrimaryBuffer, nullptr))) {
        g_pPrimaryBuffer = nullptr;
        LogPrintf("  エラー : プライマリサウンドバッファの生成に失敗\n");
        return;
    }
    LogPrintf("  ■ プライマリサウンドバッファを生成\n");
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    if (SUCCEEDED(g_pPrimaryBuffer->SetFormat(&format)))
        LogPrintf("     プライマリサウンドバッファのフォーマットを設定\n");
}

void ReleaseDirectSoundDevice() {
    if (g_pPrimaryBuffer) {
        const ULONG count = g_pPrimaryBuffer->Release();
        g_pPrimaryBuffer = nullptr;
        LogPrintf("  ■ DirectSoundBufferを解体 [参照カウント%u]\n", static_cast<unsigned>(count));
    }
    if (g_pDirectSound) {
        const ULONG count = g_pDirectSound->Release();
        g_pDirectSound = nullptr;
        LogPrintf("  ■ DirectSoundを解体 [参照カウント%u]\n", static_cast<unsigned>(count));
    }
}

void RunSoundCommand(const AudioCommand& command) {
    auto* sound = static_cast<CSound*>(command.pTarget);
    if (!sound) return;
    switch (command.nCommand) {
    case SND_CMD_LOAD_WAVE:
        sound->LoadWave(command.arg);
        break;
    case SND_CMD_LOAD_PACK:
        sound->LoadFromPack(command.arg, command.arg + 128);
        break;
    case SND_CMD_RELEASE:
        sound->Release();
        break;
    case SND_CMD_PLAY:
        sound->Play(CommandInt(command));
        break;
    case SND_CMD_STOP:
        sound->Stop();
        break;
    case SND_CMD_PAUSE:
        sound->Pause();
        break;
    case SND_CMD_VOLUME:
        sound->SetVolume(CommandFloat(command));
        break;
    case SND_CMD_PAN:
        sound->SetPan(CommandFloat(command));
        break;
    case SND_CMD_FX_OFF:
        sound->RemoveFx();
        break;
    case SND_CMD_FX_REVERB:
        sound->SetReverbFx(CommandInt(command));
        break;
    case SND_CMD_FX_ECHO:
        sound->SetEchoFx();
        break;
    case SND_CMD_FX_CHORUS:
        sound->SetChorusFx();
        break;
    case SND_CMD_FX_COMPRESSOR:
        sound->SetCompressorFx();
        break;
    case SND_CMD_FX_DISTORTION:
        sound->SetDistortionFx();
        break;
    case SND_CMD_FX_FLANGER:
        sound->SetFlangerFx();
        break;
    case SND_CMD_FX_GARGLE:
        sound->SetGargleFx();
        break;
    case SND_CMD_FX_PARAMEQ:
        sound->SetParamEqFx();
        break;
    default: // 4 and unknown numbers do nothing
        break;
    }
}

std::uint32_t ReadU32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t ReadU16(const BYTE* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

WAVEFORMATEX ReadFormat(const BYTE* p) {
    WAVEFORMATEX f;
    f.wFormatTag = ReadU16(p);
    f.nChannels = ReadU16(p + 2);
    f.nSamplesPerSec = ReadU32(p + 4);
    f.nAvgBytesPerSec = ReadU32(p + 8);
    f.nBlockAlign = ReadU16(p + 12);
    f.wBitsPerSample = ReadU16(p + 14);
    f.cbSize = ReadU16(p + 16);
    return f;
}

// What a pack entry may carry: PCM the mixer plays, in whole frames.
bool IsUsablePackFormat(const WAVEFORMATEX& f, DWORD size) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    return size % f.nBlockAlign == 0;
}

AudioCommandRing& Ring() {
    static AudioCommandRing ring(SND_CMD_QUIT,
                                 {CreateDirectSoundDevice, RunSoundCommand, ReleaseDirectSoundDevice});
    return ring;
}

int StartDirectSoundPart(HINSTANCE) {
    return InitDirectSound();
}

} // namespace

// ---- formulas ------------------------------------------------------------------

LONG PercentToVolume(float percent) {
    if (std::isnan(percent)) return DSBVOLUME_MIN;
    if (percent > 100.0f) return 0;
    if (percent < 0.0f) return DSBVOLUME_MIN;
    // -(100 - v)^2, the way the level has always been computed.
    return static_cast<LONG>(-std::pow(100.0, std::log10(100.0 - static_cast<double>(percent))));
}

LONG PercentToPan(float percent) {
    if (std::isnan(percent) || percent == 0.0f) return 0;
    if (percent > 100.0f) return DSBPAN_RIGHT;
    if (percent < -100.0f) return DSBPAN_LEFT;
    const double p = percent;
    if (p > 0) return static_cast<LONG>(std::pow(100.0, std::log10(p)));
    return static_cast<LONG>(-std::pow(100.0, std::log10(-p)));
}

// ---- JUB and WAVE ---------------------------------------------------------------

JubResult FindJubEntry(FILE* pack, const char* entry, JubEntry* out) {
    if (!pack || !entry || !out) return JUB_NO_DATA;
    if (std::fseek(pack, 0, SEEK_END) != 0) return JUB_NO_DATA;
    const long fileSize = std::ftell(pack);
    if (fileSize < 0 || std::fseek(pack, 0, SEEK_SET) != 0) return JUB_NO_DATA;

    char magic[4];
    if (std::fread(magic, 1, 4, pack) != 4 || std::memcmp(magic, "JUB", 4) != 0) return JUB_BAD_MAGIC;

    // A wanted name that cannot fit the 32-byte field with its NUL matches nothing.
    const size_t wanted = strnlen(entry, 32);
    long pos = 4;
    for (;;) {
        BYTE head[36];
        if (std::fread(head, 1, sizeof head, pack) != sizeof head) return JUB_NO_DATA;
        const DWORD size = ReadU32(head + 32);
        // The field must hold its terminating NUL; the compare never reads past it.
        const bool match = wanted < 32 && std::memcmp(head, entry, wanted) == 0 && head[wanted] == 0;
        const long dataPos = pos + 36 + 18;
        const long remaining = fileSize - dataPos;
        if (match) {
            BYTE fmt[18];
            if (size == 0 || remaining < 0 || static_cast<unsigned long>(remaining) < size)
                return JUB_NO_DATA;
            if (std::fread(fmt, 1, sizeof fmt, pack) != sizeof fmt) return JUB_NO_DATA;
            out->format = ReadFormat(fmt);
            out->dwSize = size;
            out->nDataPos = dataPos;
            if (!IsUsablePackFormat(out->format, size)) return JUB_NO_DATA;
            return JUB_OK;
        }
        if (remaining < 0 || static_cast<unsigned long>(remaining) < size)
            return JUB_NO_DATA; // runs past the end
        pos = dataPos + static_cast<long>(size);
        if (std::fseek(pack, pos, SEEK_SET) != 0) return JUB_NO_DATA;
    }
}

DWORD ParseWave(const BYTE* block, size_t size, std::vector<BYTE>& data, WAVEFORMATEXTENSIBLE& format) {
    data.clear();
    std::memset(&format, 0, sizeof format);
    if (!block || size < 12 || std::memcmp(block, "RIFF", 4) != 0 || std::memcmp(block + 8, "WAVE", 4) != 0)
        return 0;
    const BYTE* fmt = nullptr;
    size_t fmtSize = 0;
    size_t pos = 12;
    for (;;) {
        if (size - pos < 8) return 0; // no "data" chunk
        const BYTE* id = block + pos;
        const size_t chunkSize = ReadU32(block + pos + 4);
        pos += 8;
        if (chunkSize > size - pos) return 0; // runs past the end
        if (std::memcmp(id, "fmt ", 4) == 0) {
            fmt = block + pos;
            fmtSize = chunkSize;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!fmt || chunkSize == 0) return 0;
            if (fmtSize < 16) return 0;
            const WORD tag = ReadU16(fmt);
            if (tag == WAVE_FORMAT_EXTENSIBLE) {
                if (fmtSize < sizeof(WAVEFORMATEXTENSIBLE)) return 0;
                std::memcpy(&format, fmt, sizeof format);
            } else {
                BYTE record[18] = {};
                std::memcpy(record, fmt, fmtSize >= 18 ? 18 : 16);
                format.Format = ReadFormat(record);
                // PCM carries no extra bytes; other tags keep their count, not the bytes.
                if (tag == WAVE_FORMAT_PCM) format.Format.cbSize = 0;
            }
            data.assign(block + pos, block + pos + chunkSize);
            return static_cast<DWORD>(chunkSize);
        }
        // RIFF pads odd chunks to an even size.
        pos += chunkSize + (chunkSize & 1);
        if (pos > size) return 0;
    }
}

// ---- CSound ---------------------------------------------------------------------

CSound::CSound() {
    {
        std::lock_guard<std::mutex> guard(Ring().Lock());
        Ring().Objects().PushFront(this);
    }
    LogPrintf("○ CreateSound   / ID [0x%08X] / ", ObjectId(this));
}

CSound::~CSound() {
    if (bStarted) CSound::Stop();
    if (pBuffer) pBuffer->Release();
    pBuffer = nullptr;
    // The base unlinks from the family list; the caller holds the part's lock.
}

bool CSound::FillBuffer(const WAVEFORMATEX* format, DWORD size, const char* indent, FILE* pack,
                        const BYTE* memory) {
    if (!g_pDirectSound) {
        LogPrintf("%sエラー : サウンドバッファの生成に失敗\n", indent);
        return false;
    }
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = DSBUFFERDESC_LEGACY_SIZE;
    // 0x2C8: effects, volume and pan; nothing here changes a sound's frequency.
    desc.dwFlags = DSBCAPS_CTRLFX | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = const_cast<WAVEFORMATEX*>(format);
    IDirectSoundBuffer* first = nullptr;
    if (FAILED(g_pDirectSound->CreateSoundBuffer(&desc, &first, nullptr))) {
        LogPrintf("%sエラー : サウンドバッファの生成に失敗\n", indent);
        return false;
    }
    const HRESULT hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&pBuffer));
    first->Release();
    if (FAILED(hr)) {
        pBuffer = nullptr;
        LogPrintf("%sエラー : IDirectSoundBuffer8の取得に失敗\n", indent);
        return false;
    }
    void* locked = nullptr;
    DWORD lockedBytes = 0;
    if (FAILED(pBuffer->Lock(0, 0, &locked, &lockedBytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER))) {
        LogPrintf("%sエラー : バッファのロックに失敗\n", indent);
        return false;
    }
    bool filled = true;
    if (pack)
        filled = std::fread(locked, 1, lockedBytes, pack) == lockedBytes;
    else
        std::memcpy(locked, memory, lockedBytes);
    pBuffer->Unlock(locked, lockedBytes, nullptr, 0);
    if (!filled) {
        // The pack ended early after all: keep no half-filled sound.
        pBuffer->Release();
        pBuffer = nullptr;
        LogPrintf("%sエラー : データの取得に失敗\n", indent);
        return false;
    }
    bLoaded = 1;
    bStarted = bLoop = bPaused = 0;
    pBuffer->SetCurrentPosition(0);
    pBuffer->SetVolume(0);
    pBuffer->SetPan(0);
    LogPrintf("Complete\n");
    return true;
}

void CSound::LoadFromPack(const char* pack, const char* entry) {
    LogPrintf("%s in %s / ", entry, pack);
    EnterAppFolder();
    FILE* f = Win32OpenFile(pack, "rb");
    if (!f) {
        LogPrintf("  エラー : パックファイルが開けません\n");
        return;
    }
    JubEntry found;
    switch (FindJubEntry(f, entry, &found)) {
    case JUB_BAD_MAGIC:
        LogPrintf("  エラー : パックファイルが不正です\n");
        break;
    case JUB_NO_DATA:
        LogPrintf("  エラー : データの取得に失敗\n");
        break;
    case JUB_OK:
        if (std::fseek(f, found.nDataPos, SEEK_SET) != 0)
            LogPrintf("  エラー : データの取得に失敗\n");
        else
            FillBuffer(&found.format, found.dwSize, "  ", f, nullptr);
        break;
    }
    std::fclose(f);
}

void CSound::LoadWave(const char* name) {
    EnterAppFolder();
    // Programs here carry no resources: the name is always a file.
    LogPrintf("%s / ", name);
    FILE* f = Win32OpenFile(name, "rb");
    if (!f) return;
    std::vector<BYTE> file;
    BYTE chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        file.insert(file.end(), chunk, chunk + n);
    std::fclose(f);

    std::vector<BYTE> data;
    WAVEFORMATEXTENSIBLE format;
    const DWORD length = ParseWave(file.data(), file.size(), data, format);
    if (length == 0) {
        LogPrintf(" エラー : ウェーブデータの取得に失敗\n");
        return;
    }
    LogPrintf("DataSize %.3lfMB / ", length / 1048576.0);
    LogPrintf("%dBit %.1lfKHz / ", format.Format.wBitsPerSample, format.Format.nSamplesPerSec / 1000.0);
    FillBuffer(&format.Format, length, " ", nullptr, data.data());
}

void CSound::Play(int bLoopArg) {
    if (!bLoaded) return;
    CSound::Stop();
    pBuffer->Play(0, 0, bLoopArg ? DSBPLAY_LOOPING : 0);
    bLoop = bLoopArg;
    bStarted = 1;
}

void CSound::Stop() {
    if (!bLoaded || !bStarted) return;
    pBuffer->Stop();
    pBuffer->SetCurrentPosition(0);
    bStarted = 0;
    bLoop = 0;
}

int CSound::IsPlaying() {
    if (!bLoaded || !bStarted) return 0;
    DWORD status = 0;
    if (FAILED(pBuffer->GetStatus(&status))) return 0;
    // A looping buffer reports playing|looping, which is not "playing".
    return status == DSBSTATUS_PLAYING ? 1 : 0;
}

void CSound::Pause() {
    if (!bLoaded || !bStarted) return;
    if (bPaused)
        pBuffer->Play(0, 0, bLoop ? DSBPLAY_LOOPING : 0);
    else
        pBuffer->Stop();
    bPaused = !bPaused;
}

void CSound::SetVolume(float percent) {
    if (!bLoaded) return;
    pBuffer->SetVolume(PercentToVolume(percent));
}

void CSound::SetPan(float percent) {
    if (!bLoaded) return;
    pBuffer->SetPan(PercentToPan(percent));
}

void CSound::RemoveFx() {
    if (!bLoaded) return;
    const int wasStarted = bStarted;
    pBuffer->Stop();
    pBuffer->SetFX(0, nullptr, nullptr);
    if (wasStarted) CSound::Play(bLoop);
}

void CSound::SetEffect(REFGUID effectClass, REFIID effectInterface, int preset) {
    if (!bLoaded) return;
    const int wasStarted = bStarted;
    const int loop = bLoop;
    CSound::Stop();
    DSEFFECTDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.guidDSFXClass = effectClass;
    pBuffer->SetFX(1, &desc, nullptr);
    IUnknown* effect = nullptr;
    if (SUCCEEDED(pBuffer->GetObjectInPath(GUID_All_Objects, 0, effectInterface,
                                           reinterpret_cast<void**>(&effect)))) {
        if (effectInterface == IID_IDirectSoundFXI3DL2Reverb8)
            static_cast<IDirectSoundFXI3DL2Reverb8*>(effect)->SetPreset(static_cast<DWORD>(preset));
        effect->Release();
    }
    if (wasStarted) CSound::Play(loop);
}

void CSound::SetReverbFx(int preset) {
    SetEffect(GUID_DSFX_STANDARD_I3DL2REVERB, IID_IDirectSoundFXI3DL2Reverb8, preset);
}
void CSound::SetEchoFx() {
    SetEffect(GUID_DSFX_STANDARD_ECHO, IID_IDirectSoundFXEcho8, 0);
}
void CSound::SetChorusFx() {
    SetEffect(GUID_DSFX_STANDARD_CHORUS, IID_IDirectSoundFXChorus8, 0);
}
void CSound::SetCompressorFx() {
    SetEffect(GUID_DSFX_STANDARD_COMPRESSOR, IID_IDirectSoundFXCompressor8, 0);
}
void CSound::SetDistortionFx() {
    SetEffect(GUID_DSFX_STANDARD_DISTORTION, IID_IDirectSoundFXDistortion8, 0);
}
void CSound::SetFlangerFx() {
    SetEffect(GUID_DSFX_STANDARD_FLANGER, IID_IDirectSoundFXFlanger8, 0);
}
void CSound::SetGargleFx() {
    SetEffect(GUID_DSFX_STANDARD_GARGLE, IID_IDirectSoundFXGargle8, 0);
}
void CSound::SetParamEqFx() {
    SetEffect(GUID_DSFX_STANDARD_PARAMEQ, IID_IDirectSoundFXParamEq8, 0);
}

// ---- game-facing operations ----------------------------------------------------------

CSound* CreateSoundFromPack(const char* pack, const char* entry) {
    auto* sound = new CSound;
    AudioCommand command;
    if (MakeCommandWithNames(&command, SND_CMD_LOAD_PACK, sound, pack, entry))
        PostSoundCommand(command);
    else
        // The names would not fit the command: the sound stays unloaded.
        LogPrintf("  エラー : パック名またはデータ名が長すぎます\n");
    return sound;
}

void ReleaseSound(CSound* sound) {
    if (sound) PostSoundCommand(MakeCommand(SND_CMD_RELEASE, sound));
}

void PlaySound(CSound* sound, int bLoop) {
    if (sound) PostSoundCommand(MakeCommandWithInt(SND_CMD_PLAY, sound, bLoop));
}

int IsSoundPlaying(CSound* sound) {
    if (!sound) return 0;
    std::lock_guard<std::mutex> guard(Ring().Lock());
    return sound->IsPlaying();
}

void WaitSoundQueue() {
    Ring().Wait();
}

void PostSoundCommand(const AudioCommand& command) {
    Ring().Post(command);
}

int InitDirectSound() {
    LogPrintf("\n============================================== Initialize DirectSound\n");
    Ring().Start();
    return 1;
}

void DestroyDirectSound() {
    LogPrintf("\n============================================== Destroy DirectSound\n");
    Ring().Stop();
}

AudioCommandRing& GetSoundRing() {
    return Ring();
}

IDirectSound8* GetDirectSoundDevice() {
    return g_pDirectSound;
}

IDirectSoundBuffer* GetPrimarySoundBuffer() {
    return g_pPrimaryBuffer;
}

void RegisterSoundParts() {
    RegisterComClass(CLSID_DirectSound8, DirectSoundCreateInstance);
    GetEngineParts().optional[2] = EngineOptionalPart{StartDirectSoundPart, DestroyDirectSound};
}
