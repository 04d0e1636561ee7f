#include "launcher/web/web_workers.h"

#include "launcher/core/app_settings.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/service_settings.h"
#include "launcher/core/web_client.h"
#include "launcher/web/notices.h"
#include "launcher/web/web_policy.h"
#include "uilib/ui_backend.h"
#include "uilib/ui_window.h"

#include <condition_variable>
#include <mutex>
#include <optional>

using namespace std::chrono;

struct WebWorkers::State {
    WebWorkerConfig config;
    HWND mainWnd = nullptr;

    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
    bool probeDone = false;
    int running = 0;
    AppSettings* settings = nullptr; // null once stopped

    bool Stopped() {
        std::lock_guard guard(lock);
        return stopped;
    }
    bool Wait(milliseconds delay) {
        if (config.wait) return config.wait(delay) && !Stopped();
        std::unique_lock guard(lock);
        return !wake.wait_for(guard, delay, [&] { return stopped; });
    }
    // Until the probe has ended; false when stopped first.
    bool WaitForProbe() {
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return stopped || probeDone; });
        return !stopped;
    }
    std::optional<std::string> Setting(std::string AppSettings::*field) {
        std::lock_guard guard(lock);
        if (stopped || !settings) return std::nullopt;
        return settings->Get(field);
    }
    std::string Fetch(std::string_view query) {
        std::string reply;
        const std::string url = ApiRequest(config.endpoint, query);
        if (url.empty() || Stopped()) return reply;
        if (!config.fetch(url, reply)) reply.clear();
        return reply;
    }
    // The blocking hand-over: runs on the UI thread while this thread waits;
    // a stop releases the wait and the message is then never delivered.
    void Send(UINT message, const std::string& reply) {
        UiLib::IUiBackend* backend = UiLib::GetBackend();
        if (!backend || Stopped()) return;
        auto done = std::make_shared<bool>(false);
        backend->Post([this, self = Self(), message, reply, done] {
            {
                std::lock_guard guard(lock);
                if (stopped) return;
            }
            if (UiLib::IsWindow(mainWnd)) UiLib::SendMessage(mainWnd, message, NewNoticeText(reply), 0);
            std::lock_guard guard(lock);
            *done = true;
            wake.notify_all();
        });
        std::unique_lock guard(lock);
        wake.wait(guard, [&] { return stopped || *done; });
    }
    std::shared_ptr<State> Self();
    std::weak_ptr<State> weakSelf;
};

std::shared_ptr<WebWorkers::State> WebWorkers::State::Self() {
    return weakSelf.lock();
}

WebWorkerConfig WebWorkerConfig::FromService(const ServiceSettings& service) {
    WebWorkerConfig config;
    config.endpoint = ApiEndpoint(service);
    config.probeUrl = service.probeUrl;
    return config;
}

namespace {

using State = WebWorkers::State;

void ConnectivityProbeThread(State& s) {
    for (milliseconds backoff : kProbeBackoff) {
        if (s.Stopped() || s.config.probe()) break;
        if (!s.Wait(backoff)) break;
    }
    std::lock_guard guard(s.lock);
    s.probeDone = true;
    s.wake.notify_all();
}

void NewsPollThread(State& s) {
    while (!s.Stopped()) {
        const std::string reply = s.Fetch(PopQuery("news"));
        if (reply.empty() || !ReplySucceeded(reply)) {
            if (!s.Wait(kNewsRetry)) return;
            continue;
        }
        const milliseconds delay = ReplySeconds(ReplyNumber(reply, 3));
        if (!s.Wait(delay)) return;
        s.Send(MSG_SHOW_NEWS_POPUP, reply);
        // The delay is also the poll's interval; never poll without a pause.
        if (delay < kMinNewsPoll && !s.Wait(kMinNewsPoll - delay)) return;
    }
}

void AdPollThread(State& s) {
    if (!s.WaitForProbe()) return;
    auto adTime = s.Setting(&AppSettings::AdTime);
    if (!adTime || *adTime == s.config.today()) return; // one ad a day
    const std::string reply = s.Fetch(PopQuery("ad"));
    if (reply.empty() || !ReplySucceeded(reply)) return;
    if (!s.Wait(ReplySeconds(ReplyNumber(reply, 3)))) return;
    s.Send(MSG_SHOW_AD_POPUP, reply);
}

void DailyNewsThread(State& s) {
    if (!s.WaitForProbe()) return;
    auto isShow = s.Setting(&AppSettings::IsShow);
    if (!isShow || *isShow == "0") return;
    auto newsTime = s.Setting(&AppSettings::NewsTime);
    if (!newsTime || *newsTime == s.config.today()) return; // once a day
    const std::string reply = s.Fetch(kQueryGetNews);
    if (reply.empty() || !ReplySucceeded(reply)) return;
    s.Send(MSG_SHOW_DAILY_NEWS, reply);
}

} // namespace

WebWorkers::~WebWorkers() {
    Stop();
}

void WebWorkers::Start(HWND mainWnd, AppSettings& settings, WebWorkerConfig config) {
    Stop();
    auto state = std::make_shared<State>();
    state->weakSelf = state;
    state->mainWnd = mainWnd;
    state->settings = &settings;
    if (!config.fetch)
        config.fetch = [](const std::string& url, std::string& reply) { return HttpGetString(url, reply); };
    if (!config.probe) {
        // Without a probe address there is nothing to wait for: the ad and the
        // daily news go ahead at once.
        config.probe = [url = config.probeUrl] { return url.empty() || ProbeAddress(url); };
    }
    if (!config.today) config.today = [] { return TodayStamp(); };
    state->config = std::move(config);
    m_state = state;
    for (void (*entry)(State&) : {ConnectivityProbeThread, DailyNewsThread, NewsPollThread, AdPollThread}) {
        {
            std::lock_guard guard(state->lock);
            ++state->running;
        }
        m_threads.emplace_back([state, entry] {
            entry(*state);
            std::lock_guard guard(state->lock);
            --state->running;
            state->wake.notify_all();
        });
    }
}

void WebWorkers::Stop() {
    if (!m_state) return;
    auto state = std::move(m_state);
    std::unique_lock guard(state->lock);
    state->stopped = true;
    state->settings = nullptr;
    state->wake.notify_all();
    // Threads that wait end at once; one inside a request gets a moment and
    // is then let go (it only holds the shared state).
    const bool allEnded = state->wake.wait_for(guard, seconds(1), [&] { return state->running == 0; });
    guard.unlock();
    for (std::thread& t : m_threads) {
        if (allEnded)
            t.join();
        else
            t.detach();
    }
    m_threads.clear();
}
