// The message box on the X display: a window of its own on a connection of
// its own, so that it neither needs nor disturbs the program's windows and
// their events, on whatever thread asks. Centred on the screen, and never
// larger than it.
#pragma once

#include "gdi/msgbox_signals.h"
#include "win32/base_types.h"

#include <string>

namespace msgbox {

struct ShowResult {
    bool shown = false; // false: no display to show it on
    int id = 0;         // the answer, when shown
};

// Shows the box (CP932 text, UTF-8 caption) on the display DISPLAY names, in
// front of its owner, and waits until a button answers it or a signal comes
// (which closes it as its close would). Nothing is shown when a signal has
// come before the box would appear.
ShowResult ShowOnDisplay(HWND owner, const std::string& text, const std::string& caption, UINT type,
                         SignalCatch& signals);

} // namespace msgbox
