#include "launcher/app/entry.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <curl/curl.h>
#include <memory>
#include <string>

#include "launcher/core/autorun.h"
#include "launcher/core/main_frame_core.h"
#include "launcher/core/self_update.h"
#include "launcher/core/single_instance.h"
#include "launcher/core/text.h"

namespace {

// Stands in for the main window while the program is built without one: it
// keeps the launcher's state and answers the core's window requests in the log.
class HeadlessFrame : public MainFrameCore {
public:
    void SetVersionText(const std::string& text) override { LogLine("version label: " + text); }
    void PostQuit() override { quit = true; }
    void ShowRestored() override { LogLine("show requested"); }

    std::atomic<bool> quit{false};
};

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

} // namespace

int TavolanMain(int argc, char** argv) {
    // Three arguments after the program name: the updater mode, nothing else.
    if (argc == 4) return RunUpdater(argc, argv);

    // One launcher for each user, checked before anything changes state.
    // Without a usable lock file the launcher still starts, unguarded.
    InstanceLock lock;
    const InstanceLock::Result locked = lock.Acquire();
    if (locked == InstanceLock::kHeldByAnother) {
        NotifyRunningInstance();
        return 0;
    }

    // Termination requests are taken by the main thread below; block them
    // before any thread starts so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto frame = std::make_unique<HeadlessFrame>();
    AllowThroughFirewall("QV_Tavolan", frame->ProgramPath());
    frame->commandLine = JoinArguments(argc, argv);
    if (CheckUpdateAtStartup(*frame) && frame->quit) {
        // Handed over to the updater, which waits for this process to end.
        curl_global_cleanup();
        return 0;
    }

    // The socket belongs to whoever holds the lock.
    ShowRequestListener listener([&frame] { frame->ShowRestored(); });
    if (locked == InstanceLock::kAcquired) listener.Start();

    LogLine("the main window is not part of this build; running without a window (window would start " +
            std::string(StartsHidden(frame->commandLine) ? "hidden" : "shown") + ")");
    while (!frame->quit) {
        timespec wait{0, 100 * 1000 * 1000};
        if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) break;
    }
    listener.Stop();
    curl_global_cleanup();
    return 0;
}
