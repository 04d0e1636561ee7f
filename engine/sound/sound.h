// The DirectSound part: sound effects held whole in secondary buffers, loaded
// from a JUB sound pack or a RIFF WAVE file. Everything that touches a buffer
// runs on the part's worker thread; the game posts commands and only the
// playing query reads a buffer directly, under the part's lock.
#pragma once

#include "dsound/dsound.h"
#include "engine/core/object.h"
#include "engine/sound/audio_ring.h"

#include <cstdio>
#include <vector>

// Command numbers of the DirectSound ring.
enum SoundCommand {
    SND_CMD_LOAD_WAVE = 0,
    SND_CMD_LOAD_PACK = 1,
    SND_CMD_RELEASE = 2,
    SND_CMD_PLAY = 3,
    // 4 is not used.
    SND_CMD_STOP = 5,
    SND_CMD_PAUSE = 6,
    SND_CMD_VOLUME = 7,
    SND_CMD_PAN = 8,
    SND_CMD_FX_OFF = 9,
    SND_CMD_FX_REVERB = 10,
    SND_CMD_FX_ECHO = 11,
    SND_CMD_FX_CHORUS = 12,
    SND_CMD_FX_COMPRESSOR = 13,
    SND_CMD_FX_DISTORTION = 14,
    SND_CMD_FX_FLANGER = 15,
    SND_CMD_FX_GARGLE = 16,
    SND_CMD_FX_PARAMEQ = 17,
    SND_CMD_QUIT = 18,
};

class CSound : public CZelkObject {
public:
    // Links itself into the part's list (under the part's lock) and logs its
    // creation line, which the load completes.
    CSound();
    ~CSound() override;

    virtual void LoadFromPack(const char* pack, const char* entry);
    virtual void LoadWave(const char* name);
    virtual void Play(int bLoopArg);
    virtual void Stop();
    virtual int IsPlaying();
    virtual void Pause();
    virtual void SetVolume(float percent);
    virtual void SetPan(float percent);
    virtual void RemoveFx();
    virtual void SetReverbFx(int preset);
    virtual void SetEchoFx();
    virtual void SetChorusFx();
    virtual void SetCompressorFx();
    virtual void SetDistortionFx();
    virtual void SetFlangerFx();
    virtual void SetGargleFx();
    virtual void SetParamEqFx();

    IDirectSoundBuffer8* pBuffer = nullptr;
    int bLoaded = 0;
    int bStarted = 0;
    int bLoop = 0;
    int bPaused = 0;

private:
    // Steps 5 to 8 of both loads: buffer, copy, flags. `indent` is the
    // message prefix ("  " for packs, " " for WAVE files).
    bool FillBuffer(const WAVEFORMATEX* format, DWORD size, const char* indent, FILE* pack,
                    const BYTE* memory);
    void SetEffect(REFGUID effectClass, REFIID effectInterface, int preset);
};

// Game-facing operations (game thread).
CSound* CreateSoundFromPack(const char* pack, const char* entry);
void ReleaseSound(CSound* sound);
void PlaySound(CSound* sound, int bLoop);
int IsSoundPlaying(CSound* sound);
void WaitSoundQueue();

// Start and stop of the part (start-up and shut-down sequences).
int InitDirectSound();
void DestroyDirectSound();
void PostSoundCommand(const AudioCommand& command);

// The part's ring, lock and family list.
AudioCommandRing& GetSoundRing();
// The device and primary buffer while the part runs (null without a device).
IDirectSound8* GetDirectSoundDevice();
IDirectSoundBuffer* GetPrimarySoundBuffer();

// Volume and pan in hundredths of a decibel from percentages (shared with the
// music part): volume 100 or more is full, 0 and below silent; pan -100 is
// left, 100 right.
LONG PercentToVolume(float percent);
LONG PercentToPan(float percent);

// A JUB pack's entry, as the search finds it.
struct JubEntry {
    WAVEFORMATEX format;
    DWORD dwSize;  // bytes of sample data
    long nDataPos; // where they start in the file
};
enum JubResult {
    JUB_OK,
    JUB_BAD_MAGIC, // not a pack: "パックファイルが不正です"
    JUB_NO_DATA,   // entry missing, empty or unusable: "データの取得に失敗"
};
// Checks the magic and walks the entries from the start of the file for the
// first whose name equals `entry` exactly. A found entry must hold a non-empty,
// whole number of frames of 8- or 16-bit PCM in one or two channels, all of it
// inside the file; the file is left at the start of its samples.
JubResult FindJubEntry(FILE* pack, const char* entry, JubEntry* out);

// Reads a RIFF WAVE image: the data chunk copied into `data`, the format into
// the 40-byte record. Returns the data length; 0 when the image is not a usable
// WAVE (no "data", "data" before "fmt ", a chunk running past the end, a short
// format record).
DWORD ParseWave(const BYTE* block, size_t size, std::vector<BYTE>& data, WAVEFORMATEXTENSIBLE& format);

// Fills in the DirectSound part's entries of the engine's parts table and makes
// the DirectSound device class available.
void RegisterSoundParts();
