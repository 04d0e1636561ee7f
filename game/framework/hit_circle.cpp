#include "game/framework/hit_circle.h"

#include "engine/core/angle.h"

#include <algorithm>

int CHitCircleSet::Transform(float x, float y, int angle, float scaleX, float scaleY,
                             CHitCircleSet& out) const {
    // Objects write their own counts at times; never read past the array.
    const int count = std::clamp<int>(nCount, 0, kMaxCircles);
    const bool unscaled = scaleX == 1.0f && scaleY == 1.0f;
    const float radiusScale = std::min(scaleX, scaleY);
    if (bRotates && angle != 0) {
        const float c = CosAngle(angle & 0xFFFF);
        const float s = SinAngle(angle & 0xFFFF);
        for (int i = 0; i < count; ++i) {
            const CHitCircle& from = circle[i];
            CHitCircle& to = out.circle[i];
            if (unscaled) {
                to.fX = x + c * from.fX - s * from.fY;
                to.fY = y + s * from.fX + c * from.fY;
                to.fR = from.fR;
            } else {
                const float sx = from.fX * scaleX;
                const float sy = from.fY * scaleY;
                to.fX = x + c * sx - s * sy;
                to.fY = y + s * sx + c * sy;
                to.fR = from.fR * radiusScale;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const CHitCircle& from = circle[i];
            CHitCircle& to = out.circle[i];
            if (unscaled) {
                to.fX = x + from.fX;
                to.fY = y + from.fY;
                to.fR = from.fR;
            } else {
                to.fX = x + scaleX * from.fX;
                to.fY = y + scaleY * from.fY;
                to.fR = from.fR * radiusScale;
            }
        }
    }
    out.nCount = count;
    return count;
}
