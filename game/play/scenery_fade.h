// The steps the backgrounds fade by: a value that climbs or falls by a fixed
// step a frame, and a fade counted over a number of frames. Each background
// keeps its own value and state and says what the end of a fade leads to.
#pragma once

#include <cstdint>

// One frame of a fade in: `value` climbs by `step`; true once it is past `top`.
template <class T> bool StepFadeIn(T& value, T step, T top) {
    value += step;
    return value > top;
}

// One frame of a fade out: `value` falls by `step`; true once it is at or below 0.
template <class T> bool StepFadeOut(T& value, T step) {
    value -= step;
    return value <= T(0);
}

// One frame of a fade counted over `frames` frames; true once they have all passed.
inline bool CountFade(std::int32_t& count, int frames) {
    return ++count > frames;
}
