// The devices under the MCI part: MCI command strings and the audio mixer.
//
// Of the MCI device kinds only the wave device exists here; it plays a RIFF
// WAVE file through the engine's mixer. CD audio and MIDI (sequencer) devices
// do not exist on this system and answer every command with "device not
// installed". The audio mixer is the sound card's ALSA mixer: its master
// playback volume is the speakers line, with the synthesizer, CD and PCM
// volumes as its sources.
#pragma once

#include "win32/base_types.h"

#include <string>
#include <vector>

constexpr int MCIERR_INVALID_DEVICE_NAME = 263;
constexpr int MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr int MCIERR_FILE_NOT_FOUND = 275;
constexpr int MCIERR_INVALID_FILE = 304;
constexpr int MCIERR_DEVICE_NOT_INSTALLED = 306;
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 1;

// Sends one MCI command string; 0 on success, else an MCIERR_ code. The
// answer (for "status") is written into `answer` when given.
//
// The wave device: "open <file> type waveaudio alias wave", "play wave
// [notify]", "status wave mode" ("playing" or "stopped"), "seek wave to
// start", "stop wave", "close wave". With "notify", the end of the sound posts
// MM_MCINOTIFY (MCI_NOTIFY_SUCCESSFUL) to the window that was the main window
// when play was sent.
int SendMciString(const char* command, char* answer, unsigned answerSize);

// Line kinds of the mixer (component types).
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;

struct MixerLine {
    std::string longName, shortName;
    DWORD componentType = 0;
    std::vector<MixerLine> sources; // a destination's source lines
};

// A system's mixers, as the MCI part walks them. Volumes run 0 to 65535; a
// line is named by its kind (each kind appears at most once on a mixer).
class MixerSystem {
public:
    virtual ~MixerSystem() = default;
    virtual unsigned DeviceCount() = 0;
    virtual bool Open(unsigned device) = 0;
    // The open mixer's destination lines with their sources.
    virtual bool ReadLines(std::vector<MixerLine>* destinations) = 0;
    virtual bool ReadVolume(DWORD lineKind, unsigned* value) = 0;
    virtual bool WriteVolume(DWORD lineKind, unsigned value) = 0;
    virtual void Close() = 0;
};

// The sound cards' ALSA mixers.
MixerSystem& AlsaMixerSystem();
// The mixers the MCI part uses: ALSA unless a test put in its own (null: ALSA).
MixerSystem& CurrentMixerSystem();
void SetMixerSystem(MixerSystem* system);
