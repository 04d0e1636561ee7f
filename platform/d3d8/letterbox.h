// Where Present puts the back buffer inside a window of another size: scaled
// to fit with its aspect kept, centred, bars around. The window layer maps
// the mouse back through the same rectangle.
#pragma once

#include "win32/base_types.h"

// Window-pixel rectangle (top-left origin) the back buffer is shown in.
inline RECT LetterboxRect(int windowWidth, int windowHeight, int bufferWidth, int bufferHeight) {
    if (windowWidth <= 0 || windowHeight <= 0 || bufferWidth <= 0 || bufferHeight <= 0)
        return RECT{0, 0, 0, 0};
    // Integer cross-multiplication keeps the result exact for whole ratios.
    long long w = windowWidth, h = windowHeight;
    if (w * bufferHeight > h * bufferWidth) {
        w = (h * bufferWidth * 2 + bufferHeight) / (2LL * bufferHeight);
    } else {
        h = (w * bufferHeight * 2 + bufferWidth) / (2LL * bufferWidth);
    }
    LONG x = static_cast<LONG>((windowWidth - w) / 2), y = static_cast<LONG>((windowHeight - h) / 2);
    return RECT{x, y, x + static_cast<LONG>(w), y + static_cast<LONG>(h)};
}
