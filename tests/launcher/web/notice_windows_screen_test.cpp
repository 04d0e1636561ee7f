// The daily news window on a real X display, over the main window with its
// site pages: what the screen shows where it stands is its page, not a
// black (or any one-coloured) rectangle; also on a display of 16 bits a
// colour. The pop-ups under the real pointer: a press in their page.
#include "launcher/core/app_settings.h"
#include "launcher/core/data_folder.h"
#include "launcher/core/service_settings.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/main_frame.h"
#include "launcher/web/notice_windows.h"
#include "launcher/web/notices.h"
#include "launcher/web/web_parts.h"
#include "tests/launcher/core/test_support.h"
#include "tests/launcher/web/scoped_notice_times.h"
#include "tests/support/process.h"
#include "tests/support/x_server.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

#include <csignal>
#include <cstdlib>
#include <set>
#include <span>

#include <gtest/gtest.h>

using namespace UiLib;
using namespace std::chrono;

namespace {

// The daily page: a green field with a white block in it.
constexpr QRgb kPageGreen = 0xFF2E8B57;
constexpr const char* kDailyPage = R"(<html><body style="margin:0;background:#2E8B57">
<div style="margin:40px;width:200px;height:120px;background:#FFFFFF"></div></body></html>)";
// The main window's site pages: a blue field.
constexpr QRgb kSiteBlue = 0xFF1E3A8A;
constexpr const char* kSitePage =
    R"(<html><body style="margin:0;background:#1E3A8A"><p>site</p></body></html>)";

// The screen as the user sees it (the root window, whatever draws it).
QImage GrabScreen(const RECT& rc) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return screen->grabWindow(0, rc.left, rc.top, RectWidth(rc), RectHeight(rc)).toImage();
}

int CountColours(const QImage& image, int most) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            seen.insert(image.pixel(x, y) | 0xFF000000u);
            if (static_cast<int>(seen.size()) >= most) return most;
        }
    return static_cast<int>(seen.size());
}

double Share(const QImage& image, QRgb colour) {
    long hits = 0, all = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            ++all;
            QColor c(image.pixel(x, y)), want(colour);
            if (std::abs(c.red() - want.red()) < 12 && std::abs(c.green() - want.green()) < 12 &&
                std::abs(c.blue() - want.blue()) < 12)
                ++hits;
        }
    return all ? static_cast<double>(hits) / all : 0.0;
}

// Whether a visible web view of `window` has loaded `url`.
bool SitePageLoaded(QWidget* window, const std::string& url) {
    for (QWebEngineView* view : window->findChildren<QWebEngineView*>())
        if (view->isVisible() && view->url().toString().toStdString() == url && !view->page()->isLoading())
            return true;
    return false;
}

// Share of the colour in the screen's `outer` rectangle, outside `hole`.
double ShareAround(const RECT& outer, const RECT& hole, QRgb colour) {
    const QImage image = GrabScreen(outer);
    const QColor want(colour);
    long hits = 0, all = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const int sx = outer.left + x, sy = outer.top + y;
            if (sx >= hole.left && sx < hole.right && sy >= hole.top && sy < hole.bottom) continue;
            ++all;
            const QColor c(image.pixel(x, y));
            if (std::abs(c.red() - want.red()) < 12 && std::abs(c.green() - want.green()) < 12 &&
                std::abs(c.blue() - want.blue()) < 12)
                ++hits;
        }
    return all ? static_cast<double>(hits) / all : 0.0;
}

HWND WindowOfClass(const char* name) {
    for (HWND h : EnumWindows())
        if (GetWindowClassName(h) == name) return h;
    return nullptr;
}

HWND DailyWindow() {
    return WindowOfClass("MiniInformationWndUI");
}

} // namespace

TEST(DailyNewsOnX, ItsPageShowsOverTheVisibleMainWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    qt_test::App(&CQtBackend::PrepareApplication);
    TempEnv env;
    FakeService service([](httplib::Server& server) {
        auto page = [](const char* body) {
            return [body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "text/html");
            };
        };
        server.Get("/daily.htm", page(kDailyPage));
        server.Get("/pomu/tj.htm", page(kSitePage));
        server.Get("/pomu/", page(kSitePage));
        server.Get("/pomu.htm", page(kSitePage));
    });
    auto backend = std::make_unique<CQtBackend>();
    std::span<const unsigned char> skin = LoadSkinArchive();
    CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
    ScopedNoticeTimes times;
    GetNoticeTimes().dailyShowDelay = milliseconds(300);

    {
        ServiceSettings sites;
        sites.gameSite = service.Url("");
        sites.secondSite = sites.supportHost = sites.gameSite;
        auto frame = std::make_unique<MainFrame>();
        g_mainFrame = frame.get();
        frame->disableWorkers = true;
        InstallWebParts(*frame, sites);
        ASSERT_TRUE(frame->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660));
        frame->CenterWindow();
        UiLib::ShowWindow(frame->GetHWND(), SW_SHOWNORMAL);
        QWidget* main = CQtBackend::WidgetOf(frame->GetHWND());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        // The hot-games tab: a site page fills the middle of the main window.
        auto* tabs = dynamic_cast<CTabLayoutUI*>(frame->FindControl("tabswitch"));
        ASSERT_NE(tabs, nullptr);
        tabs->SelectItem(1);
        RECT mainRc{};
        GetWindowRect(frame->GetHWND(), mainRc);
        // The engine's first start can take long on a busy machine: what is
        // timed is only how soon the daily page shows once loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return SitePageLoaded(main, service.Url("/pomu/tj.htm")); }, 90000))
            << "the main window's site page never loaded";
        AppSettings settings;
        OpenDailyNews("#success#" + service.Url("/daily.htm") + "#", settings);
        HWND daily = DailyWindow();
        ASSERT_NE(daily, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return IsWindowVisible(daily); }, 20000));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return settings.Get(&AppSettings::NewsTime) == TodayStamp(); }, 30000));
        RECT dailyRc{};
        GetWindowRect(daily, dailyRc);
        // It stands over the main window.
        EXPECT_TRUE(Intersects(dailyRc, mainRc));
        // As it opened; once the main window's site page shows around it (its
        // web view has composed, which is when the daily window was once seen
        // black); then once the main window has moved from under it and back
        // (it stays on top).
        struct Step {
            const char* when;
            const char* picture;
            bool waitForMainPage;
            bool moveMainAway;
        };
        for (const Step& step :
             {Step{"as it opened", "daily_news_on_x.png", false, false},
              Step{"once the main window's page shows", "daily_news_on_x_1.png", true, false},
              Step{"after the main window came back under it", "daily_news_on_x_2.png", false, true}}) {
            SCOPED_TRACE(step.when);
            if (step.waitForMainPage) {
                // The engine's first pages can take long to compose on a busy machine.
                double blue = 0;
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        blue = ShareAround(mainRc, dailyRc, kSiteBlue);
                        return blue > 0.2;
                    },
                    90000))
                    << "the main window's site page never showed: share of its blue " << blue;
            }
            if (step.moveMainAway) {
                MoveWindow(frame->GetHWND(),
                           {mainRc.left + 1200, mainRc.top, mainRc.right + 1200, mainRc.bottom});
                QTest::qWait(300);
                MoveWindow(frame->GetHWND(), mainRc);
            }
            QImage seen;
            const bool shows = QTest::qWaitFor(
                [&] {
                    seen = GrabScreen(dailyRc);
                    return CountColours(seen, 3) >= 3 && Share(seen, kPageGreen) > 0.3;
                },
                20000);
            EXPECT_TRUE(shows) << "colours: " << CountColours(seen, 1000) << ", share of the page's green "
                               << Share(seen, kPageGreen);
            if (const char* dir = std::getenv("KORVEL_RENDER_DIR"))
                seen.save(QString(dir) + "/" + step.picture);
        }
        DestroyWindow(daily);
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QTest::qWait(20);
        g_mainFrame = nullptr;
        frame.reset();
    }
    backend.reset();
    CPaintManagerUI::ClearResourceZip();
}

TEST(DailyNewsOnX, ItsPageShowsOnASixteenBitDisplay) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    testsupport::XServerOptions sixteenBits;
    sixteenBits.screen = "1280x1024x16";
    testsupport::XServer x(sixteenBits);
    if (x.Display().empty()) GTEST_SKIP() << x.Failure();
    // The same case in a program of its own on that display.
    testsupport::ChildOptions options;
    options.set = {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"};
    const std::vector<std::string> argv = {
        "/proc/self/exe", "--gtest_filter=DailyNewsOnX.ItsPageShowsOverTheVisibleMainWindow"};
    const pid_t pid = testsupport::Spawn(argv, options).pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testsupport::WaitExit(pid, std::chrono::seconds(280)), 0)
        << "the page did not show on a 16-bit display (see the output above)";
}

namespace {

// A pop-up's page: a link in its top-left corner, a plain field elsewhere.
constexpr const char* kPopupPage = R"(<html><body style="margin:0;background:#2E8B57">
<a id="l" href="/elsewhere.htm" style="position:absolute;left:0;top:0;width:40px;height:16px;background:#FFF">x</a>
</body></html>)";

// Waits for `done`, looking at it at least every few milliseconds: the
// engine can keep the event loop busy for seconds, over which
// QTest::qWaitFor would not look.
template <class F> bool WaitClosely(F done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(5);
    }
    return true;
}

// The pop-ups under the real pointer, with the fake service's pages; the
// engine has started before a pop-up's times run.
class PopupsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        qt_test::App(&CQtBackend::PrepareApplication);
        ASSERT_TRUE(x.Ok());
        backend = std::make_unique<CQtBackend>();
        std::span<const unsigned char> skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        SetShellOpener([this](const std::string& url) { opened.push_back(url); });
        // The engine's first start can take longer than a pop-up lives.
        QWebEngineView warm;
        bool loaded = false;
        QObject::connect(&warm, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
        warm.setUrl(QString::fromStdString(service.Url("/elsewhere.htm")));
        warm.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 90000));
        (void)QTest::qWaitForWindowExposed(&warm);
    }
    void TearDown() override {
        SetShellOpener({});
        if (!backend) return;
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QTest::qWait(20);
        backend.reset();
        CPaintManagerUI::ClearResourceZip();
    }
    std::string Reply(milliseconds lifetime, const std::string& page) const {
        return "#success#" + service.Url(page) + "#0#" +
               std::to_string(duration_cast<seconds>(lifetime).count()) + "#300#170#";
    }

    struct Kind {
        const char* name;
        bool news;   // else the ad
        int pageTop; // below its title strip
    };
    static constexpr Kind kKinds[] = {{"news pop-up", true, 24}, {"ad pop-up", false, 0}};
    // What it notes once its page has loaded.
    bool PageLoaded(const Kind& kind, const std::string& page, AppSettings& s) const {
        return kind.news ? s.Get(&AppSettings::NewsUrl) == service.Url(page)
                         : s.Get(&AppSettings::AdTime) == TodayStamp();
    }
    // Opens a pop-up of `page` and waits until its page has loaded, it shows
    // and its lifetime runs. Null when it did not get there.
    HWND OpenShown(const Kind& kind, milliseconds lifetime, AppSettings& settings,
                   const std::string& page = "/pop.htm") {
        (kind.news ? OpenNewsPopup : OpenAdPopup)(Reply(lifetime, page), settings);
        const HWND h = WindowOfClass("PopWnd");
        auto* popup = dynamic_cast<CWebNoticeWnd*>(GetWindowObject(h));
        if (!popup) return nullptr;
        const bool shown = WaitClosely(
            [&] {
                return !IsWindow(h) ||
                       (PageLoaded(kind, page, settings) && IsWindowVisible(h) && popup->IsTimerRunning());
            },
            60000);
        return shown && IsWindow(h) ? h : nullptr;
    }

    TempEnv env;
    FakeService service{[](httplib::Server& server) {
        server.Get("/pop.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kPopupPage, "text/html");
        });
        server.Get("/elsewhere.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>elsewhere</body></html>", "text/html");
        });
    }};
    testsupport::XConnection x{std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ""};
    std::unique_ptr<CQtBackend> backend;
    std::vector<std::string> opened;
};

} // namespace

// A left-button press in a pop-up's page, away from its link, is the user
// turning to it: the pop-up stays past its lifetime, and its link still
// leaves for the system browser.
TEST_F(PopupsOnX, APressInThePageKeepsThePopupPastItsLifetime) {
    constexpr milliseconds kLifetime(2000);
    ScopedNoticeTimes times;
    GetNoticeTimes().newsShowDelay = GetNoticeTimes().adShowDelay = milliseconds(1000);
    GetNoticeTimes().newsLifetime = kLifetime;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        opened.clear();
        AppSettings settings;
        const HWND h = OpenShown(kind, kLifetime, settings);
        ASSERT_NE(h, nullptr) << "it never showed with its page loaded";
        auto* popup = dynamic_cast<CWebNoticeWnd*>(GetWindowObject(h));
        RECT rc{};
        GetWindowRect(h, rc);
        // The middle of its page, clear of the link and of a title strip.
        x.Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 + 20);
        (void)WaitClosely([&] { return !IsWindow(h) || !popup->IsTimerRunning(); }, 5000);
        QTest::qWait(static_cast<int>(kLifetime.count()) + 1000);
        if (!IsWindow(h)) {
            ADD_FAILURE() << "it closed at the end of its lifetime";
            continue;
        }
        EXPECT_TRUE(IsWindowVisible(h));
        // Its page is still in use: the link goes to the system browser.
        x.Click(rc.left + 10, rc.top + kind.pageTop + 6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !IsWindow(h); }, 10000));
        EXPECT_EQ(opened, std::vector<std::string>{service.Url("/elsewhere.htm")});
        if (IsWindow(h)) DestroyWindow(h);
    }
}

// The process of a shown pop-up's page ends (it crashed, or the
// out-of-memory killer took it): its page has failed, and the pop-up closes
// as for any failed page, also when a press in the blank page has stopped
// its timer. Its lifetime is far longer than any wait here: only the end of
// its page can close it.
TEST_F(PopupsOnX, APopupWhosePageProcessEndedCloses) {
    constexpr milliseconds kLifetime(600000);
    ScopedNoticeTimes times;
    GetNoticeTimes().newsShowDelay = GetNoticeTimes().adShowDelay = milliseconds(300);
    GetNoticeTimes().newsLifetime = kLifetime;
    for (const Kind& kind : kKinds)
        for (const bool press : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (press ? ", then a press in it" : ""));
            AppSettings settings;
            // A news item of its own for each: the one before may still be
            // on its way out.
            const HWND h =
                OpenShown(kind, kLifetime, settings, std::string("/pop.htm?") + (press ? "press" : "none"));
            ASSERT_NE(h, nullptr) << "it never showed with its page loaded";
            QWidget* window = CQtBackend::WidgetOf(h);
            QWebEngineView* view = window ? window->findChild<QWebEngineView*>() : nullptr;
            ASSERT_NE(view, nullptr);
            const qint64 pid = view->page()->renderProcessPid();
            ASSERT_GT(pid, 0);
            RECT rc{};
            GetWindowRect(h, rc);
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            if (press) x.Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2 + 20);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !IsWindow(h); }, 30000)) << "it stayed open";
            if (IsWindow(h)) DestroyWindow(h);
        }
    EXPECT_TRUE(opened.empty());
}
