// The eight standard buffer effects as small DSP blocks. A buffer runs its chain
// on its own voice, at the mixer rate, before its volume and pan.
#pragma once

#include "dsound/dsound.h"

#include <cstddef>

class SoundEffect {
public:
    virtual ~SoundEffect() = default;
    // In-place over frames interleaved stereo frames; called with the mixer lock held.
    virtual void Process(float* lr, std::size_t frames) = 0;
    virtual const GUID& ClassId() const = 0;
    // The effect's object as the buffer hands it out.
    virtual IUnknown* Object() = 0;
};

// A new effect of the given class with its default parameters and one reference,
// or null for a class that is not one of the eight.
SoundEffect* CreateSoundEffect(REFGUID guidDSFXClass);
