// The main window's background threads that talk to the web service: the
// connectivity probe, the news poll, the ad poll and the daily news fetch.
// They hand replies to the main window as MSG_SHOW_* messages and wait until
// it has handled them; they never touch a window themselves.
#pragma once

#include "uilib/ui_base.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class AppSettings;
struct ServiceSettings;

struct WebWorkerConfig {
    std::string endpoint; // the service's api.php; empty: no request is made
    std::string probeUrl; // a well-known public home page; empty: nothing to probe
    // GET an address into reply; false when no reply came. Default: HttpGetString.
    std::function<bool(const std::string& url, std::string& reply)> fetch;
    // Whether a connection can be made. Default: ProbeAddress of the probe
    // address, or at once true when there is none.
    std::function<bool()> probe;
    // Waits that long unless the threads are being stopped (then false at
    // once). Default: a real wait. Tests record the waits and go on at once.
    std::function<bool(std::chrono::milliseconds)> wait;
    // Today as yyyymmdd. Default: TodayStamp.
    std::function<std::string()> today;

    static WebWorkerConfig FromService(const ServiceSettings& service);
};

class WebWorkers {
public:
    WebWorkers() = default;
    ~WebWorkers(); // stops the threads
    WebWorkers(const WebWorkers&) = delete;
    WebWorkers& operator=(const WebWorkers&) = delete;

    // Starts the probe, the daily news, the news poll and the ad poll, in
    // that order, for the main window `mainWnd` (the UI thread calls it).
    void Start(HWND mainWnd, AppSettings& settings, WebWorkerConfig config);
    // Ends every thread before the main window goes (UI thread). A thread
    // still inside a request is left to finish it on its own; it no longer
    // reaches the window or the settings.
    void Stop();
    bool IsRunning() const { return m_state != nullptr; }

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
};
