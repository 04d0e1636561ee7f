#include "launcher/app/entry.h"

#include <QApplication>
#include <QEvent>

#include <csignal>
#include <curl/curl.h>
#include <memory>
#include <pthread.h>
#include <span>
#include <string>
#include <thread>
#include <atomic>
#include <chrono>

#include "launcher/app/desktop_parts.h"
#include "launcher/app/kit_message_boxes.h"
#include "launcher/core/autorun.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/service_settings.h"
#include "launcher/web/web_parts.h"
#include "launcher/core/message_box.h"
#include "launcher/core/self_update.h"
#include "launcher/core/single_instance.h"
#include "launcher/core/text.h"
#include "launcher/core/web_client.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/main_frame.h"
#include "uilib/qt/qt_backend.h"

using namespace UiLib;

namespace {

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// A second start asks a launcher that holds the lock but does not answer
// again this often, this many times (ten seconds in all).
constexpr std::chrono::milliseconds kNotifyRetry{100};
constexpr int kNotifyAttempts = 100;
// How long quitting waits for called-off requests to leave libcurl.
constexpr std::chrono::milliseconds kRequestsEndWait{1500};

} // namespace

int TavolanMain(int argc, char** argv) {
    // Three arguments after the program name: the updater mode, nothing else.
    if (argc == 4) return RunUpdater(argc, argv);

    // One launcher for each user, checked before anything changes state.
    // Without a usable lock file the launcher still starts, unguarded. A
    // launcher that holds the lock but does not listen yet (starting) or any
    // more (ending) is asked again until it answers or lets go of the lock.
    InstanceLock lock;
    InstanceLock::Result locked = lock.Acquire();
    for (int attempt = 0; locked == InstanceLock::kHeldByAnother; ++attempt) {
        if (NotifyRunningInstance()) return 0;
        if (attempt == kNotifyAttempts) {
            LogLine("the running launcher does not answer");
            return 0;
        }
        std::this_thread::sleep_for(kNotifyRetry);
        locked = lock.Acquire();
    }

    // Termination requests end the UI loop; they are taken by a thread of
    // their own, and blocked before any other thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CQtBackend::PrepareApplication();
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    CQtBackend backend;
    std::span<const unsigned char> skin = LoadSkinArchive();
    CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    InstallDesktopParts(backend, kTrayIconId, [] { return g_mainFrame ? g_mainFrame->GetHWND() : nullptr; });
    KitMessageBoxes boxes;
    SetMessageBoxPresenter(&boxes);

    auto frame = std::make_unique<MainFrame>();
    g_mainFrame = frame.get();
    InstallWebParts(*frame, LoadServiceSettings());
    AllowThroughFirewall("QV_Tavolan", frame->ProgramPath());
    frame->commandLine = JoinArguments(argc, argv);
    // The socket belongs to whoever holds the lock. It listens from here on;
    // a request that comes before the window exists shows it once it does.
    // The window is shown from the UI thread, which may still be making it.
    std::atomic<bool> showRequested{false};
    MainFrame* shown = frame.get(); // posted tasks run in the loop, while the frame lives
    ShowRequestListener listener([&backend, shown, &showRequested] {
        LogLine("show requested");
        showRequested = true;
        backend.Post([shown] { shown->ShowRestored(); });
    });
    if (locked == InstanceLock::kAcquired) listener.Start();

    // A stop request calls off what is in flight (the start-up check too)
    // and ends the loop, also one that has not started yet.
    std::atomic<bool> ending{false};
    std::thread signalThread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (ending) return;
        CancelAllRequests();
        PostQuitMessage(0);
    });
    auto stopSignalThread = [&] {
        ending = true;
        pthread_kill(signalThread.native_handle(), SIGTERM);
        signalThread.join();
    };

    if (CheckUpdateAtStartup(*frame)) {
        // Handed over to the updater, which waits for this process to end.
        stopSignalThread();
        listener.Stop();
        g_mainFrame = nullptr;
        SetMessageBoxPresenter(nullptr);
        curl_global_cleanup();
        return 0;
    }

    int exitCode = 0;
    if (frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660)) {
        frame->CenterWindow();
        const bool hidden = StartsHidden(frame->commandLine) && !showRequested;
        if (!hidden) UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        LogLine(std::string("main window started ") + (hidden ? "hidden" : "shown"));
        exitCode = CPaintManagerUI::MessageLoop();
    } else {
        LogLine("the main window could not be created");
        exitCode = 1;
    }
    (void)exitCode;

    // Quitting: requests in flight are called off and the windows go from
    // the screen at once; nothing below waits long for a thread.
    CancelAllRequests();
    frame->AbandonGuideRequests();
    for (HWND h : EnumWindows())
        UiLib::ShowWindow(h, SW_HIDE);
    stopSignalThread();
    listener.Stop();
    // Windows still open go with the loop; the frame goes after them.
    for (HWND h : EnumWindows())
        DestroyWindow(h);
    // Widgets whose deletion was deferred go before the application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The update threads may still be running and hold the frame; it stays
    // until the process ends.
    (void)frame.release();
    SetMessageBoxPresenter(nullptr);
    SetExeChooser(nullptr);
    CPaintManagerUI::ClearResourceZip();
    // libcurl's global state goes only when no thread is inside libcurl; a
    // called-off request leaves it within about a second.
    if (WaitForRequestsToEnd(kRequestsEndWait))
        curl_global_cleanup();
    else
        LogLine("requests still ending; libcurl is left as it is");
    return 0;
}
