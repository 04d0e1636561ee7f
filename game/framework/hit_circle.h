// Hit circles: up to 38 per sprite element (offsets from the element's
// centre) and per game object (screen positions of the current frame).
#pragma once

#include <cstdint>

struct CHitCircle {
    float fX = 0.0f;
    float fY = 0.0f;
    float fR = 0.0f;
};

struct CHitCircleSet {
    static constexpr int kMaxCircles = 38;

    std::int32_t nCount = 0;
    CHitCircle circle[kMaxCircles] = {};
    // The offsets turn with the object (unused for screen positions).
    bool bRotates = false;

    // Places this set of element offsets at (x, y), turned by the angle when
    // the offsets rotate and scaled, into screen circles; returns the count.
    int Transform(float x, float y, int angle, float scaleX, float scaleY, CHitCircleSet& out) const;
};
