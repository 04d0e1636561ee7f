// The DirectShow part: music streams. Each CAudio holds a filter graph that
// decodes one MPEG audio file as it plays. The open, play, stop, pause and the
// setters run on the part's worker thread; the playing query and the
// completion handler (the window's 0x401 message) run on the game thread under
// the part's lock.
#pragma once

#include "dshow/dshow.h"
#include "engine/core/object.h"
#include "engine/sound/audio_ring.h"

// Command numbers of the DirectShow ring.
enum AudioCommandNumber {
    AUD_CMD_OPEN = 0,
    AUD_CMD_RELEASE = 1,
    AUD_CMD_PLAY = 2,
    // 3 is not used.
    AUD_CMD_STOP = 4,
    AUD_CMD_PAUSE = 5,
    AUD_CMD_RATE = 6,
    AUD_CMD_VOLUME = 7,
    AUD_CMD_PAN = 8,
    AUD_CMD_QUIT = 9,
};

class CAudio : public CZelkObject {
public:
    // Links itself into the part's list (under the part's lock) and logs its
    // creation line, which the open completes.
    CAudio();
    ~CAudio() override;

    virtual void Open(const char* file);
    virtual void Play(int bLoopArg);
    virtual void Stop();
    virtual int IsPlaying();
    virtual void Pause();
    virtual void SetRate(float percent);
    virtual void SetVolume(float percent);
    virtual void SetPan(float percent);

    IGraphBuilder* pGraph = nullptr;
    IMediaSeeking* pSeeking = nullptr;
    IMediaEventEx* pEvent = nullptr;
    IVideoWindow* pVideo = nullptr;
    IMediaControl* pControl = nullptr;
    IBasicAudio* pBasicAudio = nullptr;
    LONGLONG llEarliest = 0;
    LONGLONG llLatest = 0;
    int bOpened = 0;
    int bPlaying = 0;
    int bLoop = 0;
    int bPaused = 0;
};

// Game-facing operations (game thread).
CAudio* CreateAudio(const char* file);
void WaitAudioQueue();
// Opens the file ahead on the preparation thread, so that a later CreateAudio
// of it finds it open and its open command takes little time on the audio
// thread (game thread; nothing happens when it is open or asked for already).
void PrepareAudioFile(const char* file);
void ReleaseAudio(CAudio* audio);
void PlayAudio(CAudio* audio, int bLoop);
void StopAudio(CAudio* audio);
int IsAudioPlaying(CAudio* audio);
void PauseAudio(CAudio* audio);
void SetAudioVolume(CAudio* audio, float percent);

// The window procedure calls this on WM_AUDIO_NOTIFY: restarts looping streams
// that reached their end and stops the others.
void HandleAudioEvents();

// Start and stop of the part (start-up and shut-down sequences).
int InitDirectShow();
void DestroyDirectShow();
void PostAudioCommand(const AudioCommand& command);

// The part's ring, lock and family list.
AudioCommandRing& GetAudioRing();

// Fills in the DirectShow part's entries of the engine's parts table (start,
// stop, the 0x401 handler), makes the filter-graph class available and routes
// graph events to the window as posted messages.
void RegisterAudioParts();
