// DirectShow-shaped music streams: a filter graph that renders one MPEG audio
// file, decoded as it plays (libmpg123) on the same mixer as the sound buffers.
// Positions are in 100-nanosecond units, volume and balance in hundredths of a
// decibel. Graph events reach the game thread as a window message through a
// hook the window layer installs.
#pragma once

#include "dsound/com_types.h"

#include <cstddef>
#include <functional>

using REFTIME = double;
using OAHWND = LONG_PTR;
using OAFilterState = LONG;
using OAEVENT = LONG_PTR;

// ---- results --------------------------------------------------------------------

constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x80040241u);
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);

// ---- constants --------------------------------------------------------------------

constexpr LONG EC_COMPLETE = 0x01;

constexpr OAFilterState State_Stopped = 0;
constexpr OAFilterState State_Paused = 1;
constexpr OAFilterState State_Running = 2;

constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;

constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;

constexpr LONG INFINITE_WAIT = -1; // GetEvent without a time-out

// ---- class and interface ids ----------------------------------------------------------

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaSeeking;
extern const IID IID_IMediaEventEx;
extern const IID IID_IVideoWindow;
extern const IID IID_IBasicAudio;

// ---- interfaces ----------------------------------------------------------------------

class IGraphBuilder : public IUnknown {
public:
    // Builds the graph for one file: MPEG audio plays; a file that carries video
    // gives a graph with a video window and nothing to hear; anything else is refused.
    // The name is UTF-16; relative names are taken from the current directory.
    virtual HRESULT RenderFile(const char16_t* lpcwstrFile, const char16_t* lpcwstrPlayList) = 0;
};

class IMediaControl : public IUnknown {
public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
};

class IMediaSeeking : public IUnknown {
public:
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    // The current position, absolute or relative; the stop position always
    // stays at the end (AM_SEEKING_NoPositioning).
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
};

class IMediaEventEx : public IUnknown {
public:
    // Takes the next event; E_ABORT when none came within msTimeout.
    virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    virtual HRESULT FreeEventParams(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
    // Each new event posts lMsg to hwnd with lInstanceData as its LPARAM; a null
    // window stops the messages.
    virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
};

class IVideoWindow : public IUnknown {
public:
    // A graph without video refuses both with E_NOINTERFACE.
    virtual HRESULT put_Owner(OAHWND Owner) = 0;
    virtual HRESULT put_Visible(LONG Visible) = 0;
};

class IBasicAudio : public IUnknown {
public:
    virtual HRESULT put_Volume(LONG lVolume) = 0; // -10000..0
    virtual HRESULT get_Volume(LONG* plVolume) = 0;
    virtual HRESULT put_Balance(LONG lBalance) = 0; // -10000 (left only)..10000 (right only)
    virtual HRESULT get_Balance(LONG* plBalance) = 0;
};

// ---- creation and notification ---------------------------------------------------------

// What a class table hands out for CLSID_FilterGraph; any other class gives
// REGDB_E_CLASSNOTREG.
HRESULT DirectShowCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, REFIID riid, LPVOID* ppv);

// How graph events reach the notify window. The window layer installs a poster
// that queues the message for the game thread (PostMessageA has the right shape);
// it is called from the audio thread and must return at once. Without one, events are only queued.
using DirectShowPostMessage = BOOL (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void SetDirectShowPostMessage(DirectShowPostMessage poster);

// ---- opening ahead ----------------------------------------------------------------------

// Opening a music file reads it whole once to count its frames. Asking for it
// ahead returns that work, to be run on any thread; the next graph that renders
// the same file, unchanged since, then takes it opened. Nothing is returned
// when the file is missing, already asked for, or sixteen are waiting.
std::function<void()> AskMediaFileOpened(const char* path);
// Closes what was opened ahead and not taken (waiting for work in progress).
void DropOpenedMediaFiles();
// What waits opened or asked for, and how many graphs took a file opened ahead.
std::size_t CountOpenedMediaFiles();
std::size_t CountOpenedMediaFilesTaken();
