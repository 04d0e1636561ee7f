#include "launcher/app/entry.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <atomic>
#include <chrono>
#include <unistd.h>
#include <vector>

#include <xcb/xcb.h>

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
#include "launcher/ui/game_process.h"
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

const char* SetValue(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

bool XServerAnswers(const char* display) {
    xcb_connection_t* c = xcb_connect(display, nullptr);
    const bool answers = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return answers;
}

// A Wayland compositor listens on a socket named by WAYLAND_DISPLAY: a path,
// or a name in the session's runtime folder.
bool WaylandAnswers(const char* name) {
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = SetValue("XDG_RUNTIME_DIR");
        if (!runtime) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// Why the toolkit cannot open a display, asked before it tries: it aborts
// the program when it cannot. Nothing when one answers, or when the toolkit
// is told to use a platform that needs no display server (QT_QPA_PLATFORM,
// a list of names separated by ';', each with its options after a ':'). A
// list that names no platform (";", ":x") counts as unset, and is taken away
// so that the toolkit too chooses its platform itself.
std::optional<std::string> WhyNoDisplay() {
    bool x = true, wayland = true;
    if (const char* platform = SetValue("QT_QPA_PLATFORM")) {
        bool namesOne = false;
        x = wayland = false;
        std::string_view rest = platform;
        while (!rest.empty()) {
            std::string_view name = rest.substr(0, rest.find(';'));
            rest.remove_prefix(std::min(rest.size(), name.size() + 1));
            name = name.substr(0, name.find(':'));
            namesOne = namesOne || !name.empty();
            if (name == "xcb")
                x = true;
            else if (name.starts_with("wayland"))
                wayland = true;
            else if (!name.empty())
                return std::nullopt;
        }
        if (!namesOne) {
            ::unsetenv("QT_QPA_PLATFORM");
            x = wayland = true;
        }
    }
    struct Kind {
        bool asked;
        const char* variable;
        bool (*answers)(const char*);
    };
    std::vector<const char*> named, unset;
    for (const Kind& kind :
         {Kind{x, "DISPLAY", XServerAnswers}, Kind{wayland, "WAYLAND_DISPLAY", WaylandAnswers}}) {
        if (!kind.asked) continue;
        const char* value = SetValue(kind.variable);
        if (value && kind.answers(value)) return std::nullopt;
        (value ? named : unset).push_back(kind.variable);
    }
    if (named.empty()) {
        if (unset.size() == 2) return std::string("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return std::string(unset.front()) + " is not set";
    }
    std::string why = "no display server answers at";
    for (const char* variable : named)
        why += std::string(" ") + variable + "=" + std::getenv(variable);
    return why;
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

    // Only a launcher that runs needs a display: a second start above asks
    // the running one to show itself, from wherever it was started.
    if (std::optional<std::string> why = WhyNoDisplay()) {
        LogLine("cannot open a display: " + *why);
        return 1;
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
        // A start that leaves the window hidden does so only where the
        // notification area's icon can bring it back; without one the window
        // starts minimised, as the close button leaves it.
        std::string started = "shown";
        if (!StartsHidden(frame->commandLine) || showRequested) {
            UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        } else if (frame->TrayAvailable()) {
            started = "hidden";
        } else {
            UiLib::ShowWindow(frame->GetHWND(), SW_SHOWMINIMIZED);
            started = "minimised: no notification area to hide it in";
        }
        LogLine("main window started " + started);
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
    AbandonFolderOpenings();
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
