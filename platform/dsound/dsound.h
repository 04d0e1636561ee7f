// DirectSound-shaped sound device: one device object, a primary buffer that
// carries the output format, secondary buffers that hold whole sounds and are
// mixed into one SDL audio stream (or rendered into memory by the pull back end),
// and the eight standard buffer effects.
//
// Volumes and pans are in hundredths of a decibel, positions in bytes, exactly as
// the callers compute them.
#pragma once

#include "dsound/com_types.h"
#include "dsound/wave_format.h"

// ---- results ---------------------------------------------------------------

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);
constexpr HRESULT DSERR_OBJECTNOTFOUND = static_cast<HRESULT>(0x88781161u);

// ---- constants ---------------------------------------------------------------

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// Result codes per effect of SetFX.
constexpr DWORD DSFXR_PRESENT = 0;
constexpr DWORD DSFXR_LOCHARDWARE = 1;
constexpr DWORD DSFXR_LOCSOFTWARE = 2;
constexpr DWORD DSFXR_UNALLOCATED = 3;
constexpr DWORD DSFXR_FAILED = 4;
constexpr DWORD DSFXR_UNKNOWN = 5;

// ---- descriptions ------------------------------------------------------------

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;
// Callers written for 32-bit pointers fill in 36; both sizes are accepted.
constexpr DWORD DSBUFFERDESC_LEGACY_SIZE = 36;

struct DSEFFECTDESC {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidDSFXClass;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSEFFECTDESC) == 32);
using LPDSEFFECTDESC = DSEFFECTDESC*;

// ---- effect parameters ---------------------------------------------------------

struct DSFXChorus {
    FLOAT fWetDryMix; // 0..100, default 50
    FLOAT fDepth;     // 0..100, default 10
    FLOAT fFeedback;  // -99..99, default 25
    FLOAT fFrequency; // 0..10 Hz, default 1.1
    LONG lWaveform;   // triangle 0 / sine 1, default sine
    FLOAT fDelay;     // 0..20 ms, default 16
    LONG lPhase;      // 0..4 = -180, -90, 0, 90, 180 degrees; default 90
};
constexpr LONG DSFXCHORUS_WAVE_TRIANGLE = 0;
constexpr LONG DSFXCHORUS_WAVE_SIN = 1;

struct DSFXCompressor {
    FLOAT fGain;      // -60..60 dB, default 0
    FLOAT fAttack;    // 0.01..500 ms, default 10
    FLOAT fRelease;   // 50..3000 ms, default 200
    FLOAT fThreshold; // -60..0 dB, default -20
    FLOAT fRatio;     // 1..100, default 3
    FLOAT fPredelay;  // 0..4 ms, default 4
};

struct DSFXDistortion {
    FLOAT fGain;                  // -60..0 dB, default -18
    FLOAT fEdge;                  // 0..100, default 15
    FLOAT fPostEQCenterFrequency; // 100..8000 Hz, default 2400
    FLOAT fPostEQBandwidth;       // 100..8000 Hz, default 2400
    FLOAT fPreLowpassCutoff;      // 100..8000 Hz, default 8000
};

struct DSFXEcho {
    FLOAT fWetDryMix;  // 0..100, default 50
    FLOAT fFeedback;   // 0..100, default 50
    FLOAT fLeftDelay;  // 1..2000 ms, default 500
    FLOAT fRightDelay; // 1..2000 ms, default 500
    LONG lPanDelay;    // 0 or 1 (channels swap on each repeat), default 0
};

struct DSFXFlanger {
    FLOAT fWetDryMix; // 0..100, default 50
    FLOAT fDepth;     // 0..100, default 100
    FLOAT fFeedback;  // -99..99, default -50
    FLOAT fFrequency; // 0..10 Hz, default 0.25
    LONG lWaveform;   // triangle 0 / sine 1, default sine
    FLOAT fDelay;     // 0..4 ms, default 2
    LONG lPhase;      // 0..4, default 2 (no difference)
};
constexpr LONG DSFXFLANGER_WAVE_TRIANGLE = 0;
constexpr LONG DSFXFLANGER_WAVE_SIN = 1;

struct DSFXGargle {
    DWORD dwRateHz;    // 1..1000, default 20
    DWORD dwWaveShape; // triangle 0 / square 1, default triangle
};
constexpr DWORD DSFXGARGLE_WAVE_TRIANGLE = 0;
constexpr DWORD DSFXGARGLE_WAVE_SQUARE = 1;

struct DSFXParamEq {
    FLOAT fCenter;    // 80..16000 Hz, default 8000
    FLOAT fBandwidth; // 1..36 semitones, default 12
    FLOAT fGain;      // -15..15 dB, default 0
};

struct DSFXI3DL2Reverb {
    LONG lRoom;                // -10000..0 mB, default -1000
    LONG lRoomHF;              // -10000..0 mB, default -100
    FLOAT flRoomRolloffFactor; // 0..10, default 0
    FLOAT flDecayTime;         // 0.1..20 s, default 1.49
    FLOAT flDecayHFRatio;      // 0.1..2, default 0.83
    LONG lReflections;         // -10000..1000 mB, default -2602
    FLOAT flReflectionsDelay;  // 0..0.3 s, default 0.007
    LONG lReverb;              // -10000..2000 mB, default 200
    FLOAT flReverbDelay;       // 0..0.1 s, default 0.011
    FLOAT flDiffusion;         // 0..100 %, default 100
    FLOAT flDensity;           // 0..100 %, default 100
    FLOAT flHFReference;       // 20..20000 Hz, default 5000
};

// The I3DL2 environment presets, in their usual order.
enum {
    DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT,
    DSFX_I3DL2_ENVIRONMENT_PRESET_GENERIC,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PADDEDCELL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_BATHROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LIVINGROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_STONEROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_AUDITORIUM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ARENA,
    DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CARPETEDHALLWAY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_HALLWAY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_STONECORRIDOR,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ALLEY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_FOREST,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CITY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MOUNTAINS,
    DSFX_I3DL2_ENVIRONMENT_PRESET_QUARRY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLAIN,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PARKINGLOT,
    DSFX_I3DL2_ENVIRONMENT_PRESET_SEWERPIPE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_UNDERWATER,
    DSFX_I3DL2_ENVIRONMENT_PRESET_SMALLROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_COUNT
};

// The parameter set of one preset (index as above), or null when out of range.
const DSFXI3DL2Reverb* DsfxI3DL2Preset(DWORD dwPreset);

// ---- class and interface ids -------------------------------------------------------

extern const CLSID CLSID_DirectSound8;
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;
extern const GUID GUID_All_Objects;

extern const GUID GUID_DSFX_STANDARD_CHORUS;
extern const GUID GUID_DSFX_STANDARD_COMPRESSOR;
extern const GUID GUID_DSFX_STANDARD_DISTORTION;
extern const GUID GUID_DSFX_STANDARD_ECHO;
extern const GUID GUID_DSFX_STANDARD_FLANGER;
extern const GUID GUID_DSFX_STANDARD_GARGLE;
extern const GUID GUID_DSFX_STANDARD_I3DL2REVERB;
extern const GUID GUID_DSFX_STANDARD_PARAMEQ;

extern const IID IID_IDirectSoundFXChorus8;
extern const IID IID_IDirectSoundFXCompressor8;
extern const IID IID_IDirectSoundFXDistortion8;
extern const IID IID_IDirectSoundFXEcho8;
extern const IID IID_IDirectSoundFXFlanger8;
extern const IID IID_IDirectSoundFXGargle8;
extern const IID IID_IDirectSoundFXI3DL2Reverb8;
extern const IID IID_IDirectSoundFXParamEq8;

// ---- interfaces ------------------------------------------------------------------

class IDirectSoundBuffer : public IUnknown {
public:
    // Only the primary buffer takes a format; secondary buffers answer DSERR_INVALIDCALL.
    virtual HRESULT GetFormat(LPWAVEFORMATEX pwfxFormat, DWORD dwSizeAllocated, LPDWORD pdwSizeWritten) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX pcfxFormat) = 0;

    virtual HRESULT GetCurrentPosition(LPDWORD pdwCurrentPlayCursor, LPDWORD pdwCurrentWriteCursor) = 0;
    virtual HRESULT SetCurrentPosition(DWORD dwNewPosition) = 0;
    virtual HRESULT GetStatus(LPDWORD pdwStatus) = 0;
    virtual HRESULT GetVolume(LONG* plVolume) = 0;
    virtual HRESULT SetVolume(LONG lVolume) = 0;
    virtual HRESULT GetPan(LONG* plPan) = 0;
    virtual HRESULT SetPan(LONG lPan) = 0;
    virtual HRESULT GetFrequency(LPDWORD pdwFrequency) = 0;
    virtual HRESULT SetFrequency(DWORD dwFrequency) = 0;
    // Up to two regions: the second is the part that wraps to the buffer's start.
    virtual HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, LPDWORD pdwAudioBytes1,
                         LPVOID* ppvAudioPtr2, LPDWORD pdwAudioBytes2, DWORD dwFlags) = 0;
    virtual HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2,
                           DWORD dwAudioBytes2) = 0;
    virtual HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) = 0;
    virtual HRESULT Stop() = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

class IDirectSoundBuffer8 : public IDirectSoundBuffer {
public:
    // Replaces the buffer's effect chain; the buffer must be stopped and unlocked.
    virtual HRESULT SetFX(DWORD dwEffectsCount, LPDSEFFECTDESC pDSFXDesc, LPDWORD pdwResultCodes) = 0;
    // One effect of the chain: rguidObject is an effect class or GUID_All_Objects,
    // dwIndex counts the matching effects, rguidInterface names the wanted interface.
    virtual HRESULT GetObjectInPath(REFGUID rguidObject, DWORD dwIndex, REFGUID rguidInterface,
                                    LPVOID* ppObject) = 0;
};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

class IDirectSound8 : public IUnknown {
public:
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, LPDIRECTSOUNDBUFFER* ppDSBuffer,
                                      LPUNKNOWN pUnkOuter) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) = 0;
    virtual HRESULT Compact() = 0;
    // Opens the output; null names the default device, the only one there is.
    virtual HRESULT Initialize(LPCGUID pcGuidDevice) = 0;
};
using LPDIRECTSOUND8 = IDirectSound8*;

// What every effect interface has: its whole parameter set written (checked
// against the effect's ranges) and read back.
template <class Params> class IDirectSoundFXParameters : public IUnknown {
public:
    virtual HRESULT SetAllParameters(const Params* pcParams) = 0;
    virtual HRESULT GetAllParameters(Params* pParams) = 0;
};

class IDirectSoundFXChorus8 : public IDirectSoundFXParameters<DSFXChorus> {};
class IDirectSoundFXCompressor8 : public IDirectSoundFXParameters<DSFXCompressor> {};
class IDirectSoundFXDistortion8 : public IDirectSoundFXParameters<DSFXDistortion> {};
class IDirectSoundFXEcho8 : public IDirectSoundFXParameters<DSFXEcho> {};
class IDirectSoundFXFlanger8 : public IDirectSoundFXParameters<DSFXFlanger> {};
class IDirectSoundFXGargle8 : public IDirectSoundFXParameters<DSFXGargle> {};
class IDirectSoundFXParamEq8 : public IDirectSoundFXParameters<DSFXParamEq> {};
class IDirectSoundFXI3DL2Reverb8 : public IDirectSoundFXParameters<DSFXI3DL2Reverb> {
public:
    // Loads one preset's parameter set (DSFX_I3DL2_ENVIRONMENT_PRESET_*).
    virtual HRESULT SetPreset(DWORD dwPreset) = 0;
    virtual HRESULT GetPreset(LPDWORD pdwPreset) = 0;
};

// ---- creation --------------------------------------------------------------------

// A device that is created and already initialised on the default output.
HRESULT DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter);

// What a class table hands out for CLSID_DirectSound8: a device that still needs
// Initialize. Any other class gives REGDB_E_CLASSNOTREG.
HRESULT DirectSoundCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, LPVOID* ppv);
