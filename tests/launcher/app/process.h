// The launcher and its helpers started by the entry tests, standard error to
// a log file.
#pragma once

#include "tests/support/process.h"

#include <cstdlib>
#include <unistd.h>

using testsupport::Child;
using testsupport::CountText;
using testsupport::kStillRunning;
using testsupport::WaitExit;
using testsupport::WaitForText;

// Starts argv[0] with argv, standard error to log. inheritFd stays open in the
// child; beforeExec runs in the child (async-signal-safe calls only). The
// launcher opens its window without a display (and without the X display the
// test may have, so no GL driver is loaded for windows nobody sees), and its
// web engine needs its sandbox off when the tests run as root.
inline Child Spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, int inheritFd = -1,
                   const std::function<void()>& beforeExec = nullptr) {
    testsupport::ChildOptions options;
    if (!std::getenv("QT_QPA_PLATFORM")) options.set.push_back("QT_QPA_PLATFORM=offscreen");
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
        options.set.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.errorFile = log;
    options.keepFd = inheritFd;
    options.beforeExec = beforeExec;
    return testsupport::Spawn(argv, options);
}
