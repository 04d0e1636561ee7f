// The optional media parts: DirectMusic, DirectPlay, the media stream and MCI
// with the audio mixer. The game starts none of them; each starts and stops
// by its flag with its banner and log lines. DirectMusic, DirectPlay and
// DirectDraw do not exist on this system: those parts run their failure paths
// and then stay inert until shut-down, which never waits on anything but its
// own thread. MCI works with the devices this system has (mci_devices.h).
#pragma once

#include "dsound/com_types.h"
#include "engine/core/object.h"
#include "engine/sound/audio_ring.h"

constexpr int MUSIC_CMD_QUIT = 16;

// The interfaces the parts call, as far as they call them.
class IDirectMusicLoader8 : public IUnknown {};
class IDirectMusicPerformance8 : public IUnknown {
public:
    virtual HRESULT InitAudio(IUnknown** ppDirectMusic, IUnknown** ppDirectSound, HWND hWnd,
                              DWORD dwDefaultPathType, DWORD dwPChannelCount, DWORD dwFlags,
                              void* pParams) = 0;
    virtual HRESULT CloseDown() = 0;
};
using PFNDPNMESSAGEHANDLER = HRESULT (*)(void* pvUserContext, DWORD dwMessageType, void* pMessage);
class IDirectPlay8Peer : public IUnknown {
public:
    virtual HRESULT Initialize(void* pvUserContext, PFNDPNMESSAGEHANDLER pfn, DWORD dwFlags) = 0;
};
class IDirectDraw : public IUnknown {
public:
    virtual HRESULT Initialize(GUID* lpGUID) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
};

extern const CLSID CLSID_DirectMusicLoader;
extern const IID IID_IDirectMusicLoader8;
extern const CLSID CLSID_DirectMusicPerformance;
extern const IID IID_IDirectMusicPerformance8;
extern const CLSID CLSID_DirectPlay8Peer;
extern const IID IID_IDirectPlay8Peer;
extern const CLSID CLSID_DirectDraw;
extern const IID IID_IDirectDraw;

constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
constexpr DWORD DDSCL_NORMAL = 0x8;

// DirectMusic: a worker and ring of the sound part's kind; quit is 16.
int InitDirectMusic();
void DestroyDirectMusic();
void PostMusicCommand(const AudioCommand& command);
AudioCommandRing& GetMusicRing();

// DirectPlay: a thread that lives until the part stops.
int InitDirectPlay();
void DestroyDirectPlay();
bool IsDirectPlayRunning();

// The media stream: a DirectDraw object and a family list.
int InitMediaStream();
void DestroyMediaStream();
CZelkObjectList& GetMediaStreamList();

// MCI with the audio mixer, and the window's MCI completion handler.
int InitMci();
void DestroyMci();
void OnMciNotify();

// Fills in the engine's parts table for bits 3, 5, 6 and 7 and the MCI handler.
void RegisterMediaParts();
