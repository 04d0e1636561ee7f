// Runs a headless UI loop in tests.
#pragma once

#include "uilib/ui_headless.h"

#include <functional>

// Runs the UI loop until `done` or a generous limit (about 20 s); whether
// `done` came true.
inline bool RunUiUntil(UiLib::CHeadlessBackend& backend, const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        backend.WaitForTask(10);
        backend.ProcessPending();
    }
    return done();
}
