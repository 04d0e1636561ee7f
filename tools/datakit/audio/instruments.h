#pragma once
// The instruments the music tracks are played on. Each renders one note into a
// stereo bus that also collects what is sent to the reverb.
#include <cstddef>
#include <vector>

#include "tools/datakit/audio/synth.h"

namespace datakit {

struct Mix {
    std::vector<double> left, right, send;
    explicit Mix(size_t frames) : left(frames, 0.0), right(frames, 0.0), send(frames, 0.0) {}
    size_t Size() const { return left.size(); }
};

struct Note {
    double start = 0;    // seconds
    double length = 0.5; // seconds held
    double pitch = 60;   // MIDI note
    double velocity = 0.8;
    double pan = 0;      // -1 left .. 1 right
    double reverb = 0.2; // send level
};

enum class Inst {
    Piano,
    EPiano,
    Bell,
    Pluck,
    Pad,
    DarkPad,
    Strings,
    Organ,
    Lead,
    Flute,
    SawBass,
    SubBass,
    Guitar,
    Choir,
    Kick,
    Snare,
    HatClosed,
    HatOpen,
    Crash,
    Tom,
    Taiko
};

// Plays one note of an instrument into the bus; the noisy instruments draw from rng.
void Render(Mix& mix, Inst inst, const Note& n, Rng& rng);

// A two-operator FM bell.
void RenderBell(Mix& mix, const Note& n);

// Schroeder reverb of the bus's send, added to both sides at level `wet`.
void AddReverb(Mix& mix, double wet);

} // namespace datakit
