// The pull back end: the output always opens, and nothing pulls by itself.
// Tests and headless runs take samples with AudioMixer::Render at their own pace,
// so every run is deterministic.
#include "dsound/mixer.h"

bool AudioOutputOpen(AudioMixer&) {
    return true;
}

void AudioOutputClose() {}
