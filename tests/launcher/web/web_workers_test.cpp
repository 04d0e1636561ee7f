/*
 * Tests the web worker threads against a local HTTP fake whose reply is chosen by the request's
 * act and type, with a headless UI backend in place of the message loop. Each test sets replies
 * and settings, then starts the workers with hooks for the date, the online probe and every wait.
 * It pumps the backend until the main window holds enough hand-over messages, stops the workers,
 * and checks which messages arrived, which waits were made and which requests were sent.
 */
#include "launcher/core/app_settings.h"
#include "launcher/core/service_settings.h"
#include "launcher/web/notices.h"
#include "launcher/web/web_policy.h"
#include "launcher/web/web_workers.h"
#include "tests/launcher/core/test_support.h"
#include "uilib/ui_headless.h"
#include "uilib/ui_window.h"

#include <gtest/gtest.h>

using namespace UiLib;
using namespace std::chrono;

namespace {

// The date the today hook reports; settings equal to it count as done today, so AdTime set to it
// means today's ad was shown.
constexpr const char* kToday = "20260101";

// The main window's side: records what the threads hand over.
struct MainWindow : CWindowWnd {
    std::vector<std::pair<UINT, std::string>> got;
    std::string GetWindowClassName() const override { return "WorkerTestMain"; }
    // Only messages from MSG_SHOW_NEWS_POPUP to MSG_SHOW_DAILY_NEWS carry notice text through
    // wParam; TakeNoticeText claims it, and everything else goes to the base class.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg >= MSG_SHOW_NEWS_POPUP && uMsg <= MSG_SHOW_DAILY_NEWS) {
            got.emplace_back(uMsg, TakeNoticeText(wParam));
            return 0;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

struct Workers : ::testing::Test {
    std::mutex lock;
    // A request with act=getPop&type=news reads "getPop/news"; operator[] answers unknown keys
    // with an empty body.
    std::map<std::string, std::string> replies; // by "act" or "act/type"
    TempEnv env;
    CHeadlessBackend backend;
    FakeService service{[this](httplib::Server& server) {
        server.Get("/api.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::string key = req.get_param_value("act");
            if (req.has_param("type")) key += "/" + req.get_param_value("type");
            // The handler runs on the server's threads, so it takes the same lock as SetReplies
            // and the wait hook.
            std::lock_guard guard(lock);
            res.set_content(replies[key], "text/plain");
        });
    }};
    MainWindow main;
    AppSettings settings;
    WebWorkers workers;
    std::vector<milliseconds> waits;
    // Waits the hook refuses (the thread then ends as if stopped).
    std::vector<milliseconds> endOn;

    // The backend is set before the window is created, so the window belongs to the headless
    // backend.
    void SetUp() override {
        SetBackend(&backend);
        ASSERT_NE(main.Create(nullptr, "", WS_POPUP, 0), nullptr);
    }
    // The workers stop before the window closes, so no thread hands text to a closed window;
    // pending messages are drained before the backend is unset.
    void TearDown() override {
        workers.Stop();
        main.Close();
        backend.ProcessPending();
        SetBackend(nullptr);
    }
    // The server's threads read the replies under the lock.
    void SetReplies(std::map<std::string, std::string> r) {
        std::lock_guard guard(lock);
        replies = std::move(r);
    }
    // With hookWaits false, no wait hook is installed and the workers make their own waits, as the
    // stop test needs.
    WebWorkerConfig Config(bool online, bool hookWaits = true) {
        WebWorkerConfig c;
        c.endpoint = service.Url("/api.php");
        c.probe = [online] { return online; };
        c.today = [] { return std::string(kToday); };
        if (hookWaits)
            c.wait = [this](milliseconds d) {
                std::lock_guard guard(lock);
                waits.push_back(d);
                // Returning false for a duration listed in endOn ends that thread; with endOn set
                // to kNewsRetry, the news poll ends after its first failed reply.
                return std::find(endOn.begin(), endOn.end(), d) == endOn.end();
            };
        return c;
    }
    // Gives up after 400 rounds of at most 25 ms each; the caller asserts the count itself.
    void PumpUntil(size_t messages) {
        for (int i = 0; i < 400 && main.got.size() < messages; ++i) {
            backend.WaitForTask(25);
            backend.ProcessPending();
        }
    }
    bool Asked(const std::string& fragment) {
        for (auto& r : service.Requests())
            if (r.target.find(fragment) != std::string::npos) return true;
        return false;
    }
};

} // namespace

// The probe reports offline, so every kProbeBackoff step is waited before the ad and daily news go
// out, while the "#fail#" news reply leads to a kNewsRetry wait.
TEST_F(Workers, ProbeBacksOffThenReleasesTheAdAndTheDailyNews) {
    const std::string ad = "#success#http://127.0.0.1/ad.htm#5#30#300#170#";
    const std::string daily = "#success#http://127.0.0.1/daily.htm#";
    SetReplies({{"getPop/news", "#fail#"}, {"getPop/ad", ad}, {"getNews", daily}});
    endOn = {kNewsRetry};
    settings.IsShow = "1";
    workers.Start(main.GetHWND(), settings, Config(false));
    PumpUntil(2);
    ASSERT_EQ(main.got.size(), 2u);
    auto sawRetry = [&] {
        std::lock_guard guard(lock);
        return std::find(waits.begin(), waits.end(), kNewsRetry) != waits.end();
    };
    // The retry wait can come after both messages arrive, so it is awaited before Stop to make the
    // later check hold.
    for (int i = 0; i < 400 && !sawRetry(); ++i)
        std::this_thread::sleep_for(milliseconds(5));
    workers.Stop();
    std::map<UINT, std::string> got(main.got.begin(), main.got.end());
    EXPECT_EQ(got[MSG_SHOW_AD_POPUP], ad);
    EXPECT_EQ(got[MSG_SHOW_DAILY_NEWS], daily);

    std::vector<milliseconds> probe, others;
    for (milliseconds w : waits)
        (std::find(kProbeBackoff.begin(), kProbeBackoff.end(), w) != kProbeBackoff.end() ? probe : others)
            .push_back(w);
    EXPECT_EQ(probe, std::vector<milliseconds>(kProbeBackoff.begin(), kProbeBackoff.end()));
    // The ad's own delay, and the news poll's retry after a failed reply.
    EXPECT_NE(std::find(others.begin(), others.end(), milliseconds(5000)), others.end());
    EXPECT_NE(std::find(others.begin(), others.end(), kNewsRetry), others.end());
}

// Today's ad is done and the daily news is unsubscribed, so only the news poll runs, with the
// probe online.
TEST_F(Workers, NewsPollKeepsAMinimumIntervalAndDoneDaysAskNothing) {
    const std::string news = "#success#http://127.0.0.1/n.htm#0#7#300#170#";
    SetReplies({{"getPop/news", news}});
    settings.AdTime = kToday; // today's ad was shown
    settings.NewsTime = "20251231";
    settings.IsShow = "0"; // the daily news is unsubscribed
    workers.Start(main.GetHWND(), settings, Config(true));
    PumpUntil(3);
    workers.Stop();
    ASSERT_GE(main.got.size(), 3u);
    for (auto& [message, text] : main.got) {
        EXPECT_EQ(message, MSG_SHOW_NEWS_POPUP);
        EXPECT_EQ(text, news);
    }
    std::lock_guard guard(lock);
    // Each round: the reply's delay of 0, then the rest of the minimum.
    ASSERT_GE(waits.size(), 4u);
    EXPECT_EQ(waits[0], milliseconds(0));
    EXPECT_EQ(waits[1], kMinNewsPoll);
    // Done and unsubscribed kinds must send no request at all.
    EXPECT_FALSE(Asked("type=ad"));
    EXPECT_FALSE(Asked("getNews"));
}

// An empty body, a wrongly capitalised status and an HTML page must all be rejected.
TEST_F(Workers, BadRepliesHandNothingOver) {
    SetReplies(
        {{"getPop/news", ""}, {"getPop/ad", "#Success#http://x/#0#"}, {"getNews", "<html>500</html>"}});
    endOn = {kNewsRetry};
    settings.IsShow = "1";
    workers.Start(main.GetHWND(), settings, Config(true));
    // Waits until all three requests were made, so an empty result means rejection rather than not
    // yet asked.
    for (int i = 0; i < 400 && !(Asked("type=ad") && Asked("getNews") && Asked("type=news")); ++i)
        std::this_thread::sleep_for(milliseconds(5));
    workers.Stop();
    // Drains hand-overs queued before the stop, so any that slipped through would show.
    backend.ProcessPending();
    EXPECT_TRUE(main.got.empty());
}

TEST_F(Workers, StopEndsThreadsThatWaitOrHandOver) {
    SetReplies({{"getPop/news", "#success#http://127.0.0.1/n.htm#0#"}});
    settings.IsShow = "1";
    // Real waits: the probe sleeps 30 s, the ad and daily threads wait for it,
    // the news thread blocks in its hand-over since nobody runs the UI loop.
    workers.Start(main.GetHWND(), settings, Config(false, false));
    for (int i = 0; i < 400 && !Asked("type=news"); ++i)
        std::this_thread::sleep_for(milliseconds(5));
    workers.Stop();
    // Stop must return even with the probe in a real 30 s sleep and the news thread blocked in its
    // hand-over.
    EXPECT_FALSE(workers.IsRunning());
    // A hand-over queued before the stop is never delivered.
    backend.ProcessPending();
    EXPECT_TRUE(main.got.empty());
}

TEST_F(Workers, WithoutAProbeAddressTheAdAndTheDailyNewsDoNotWait) {
    const std::string ad = "#success#http://127.0.0.1/ad.htm#0#30#300#170#";
    const std::string daily = "#success#http://127.0.0.1/daily.htm#";
    SetReplies({{"getPop/news", "#fail#"}, {"getPop/ad", ad}, {"getNews", daily}});
    endOn = {kNewsRetry};
    settings.IsShow = "1";
    // A service set up without ProbeUrl, as read from its file.
    WriteAll(env.ConfigHome() / "QV_Tavolan" / "service.conf", "[Service]\nServiceHost=" + service.Url("") + "\n");
    WebWorkerConfig config = WebWorkerConfig::FromService(LoadServiceSettings());
    ASSERT_TRUE(config.probeUrl.empty());
    WebWorkerConfig hooks = Config(false);
    // Only the date and wait hooks are taken from Config, and the probe stays as FromService built
    // it.
    config.today = hooks.today;
    config.wait = hooks.wait;
    workers.Start(main.GetHWND(), settings, config);
    PumpUntil(2);
    workers.Stop();
    std::map<UINT, std::string> got(main.got.begin(), main.got.end());
    EXPECT_EQ(got[MSG_SHOW_AD_POPUP], ad);
    EXPECT_EQ(got[MSG_SHOW_DAILY_NEWS], daily);
    // The probe made none of its waits.
    std::vector<std::int64_t> probeWaits;
    std::lock_guard guard(lock);
    for (milliseconds w : waits)
        if (std::find(kProbeBackoff.begin(), kProbeBackoff.end(), w) != kProbeBackoff.end())
            probeWaits.push_back(w.count());
    EXPECT_EQ(probeWaits, std::vector<std::int64_t>{});
}
