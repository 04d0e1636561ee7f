// The web views on Qt WebEngine (offscreen) against pages of a fake service:
// the browser events, the browser tab with its error page and retry, the
// guide pane's context menu, and the news and ad pop-ups with shortened times.
#include "launcher/app/desktop_parts.h"
#include "launcher/core/app_settings.h"
#include "launcher/core/data_folder.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/ui/game_page.h"
#include "launcher/ui/main_frame.h"
#include "launcher/web/ie_page.h"
#include "launcher/web/notice_windows.h"
#include "launcher/web/notices.h"
#include "launcher/web/web_parts.h"
#include "launcher/web/web_policy.h"
#include "tests/launcher/core/test_support.h"
#include "tests/launcher/web/scoped_notice_times.h"
#include "uilib/qt/qt_backend.h"
#include "uilib/ui_window.h"
#include "tests/support/process.h"
#include "tests/support/qt_application.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace UiLib;
using namespace std::chrono;

namespace {

// A window that hosts whatever the test puts in its "host" container.
struct Host : WindowImplBase {
    std::string GetWindowClassName() const override { return "WebTestHost"; }
    std::string GetSkinFile() const override {
        return R"(<Window size="800,600"><VerticalLayout name="host" bkcolor="#FFFFFFFF"/></Window>)";
    }
    CContainerUI* Container() { return static_cast<CContainerUI*>(m_PaintManager.FindControl("host")); }
};

// Records the browser events; cancels navigations to addresses with "/blocked".
struct Recorder : CWebBrowserEventHandler {
    std::vector<std::string> before, complete;
    std::vector<std::pair<std::string, int>> errors;
    std::vector<std::pair<long, bool>> commands;
    void BeforeNavigate2(CWebBrowserUI*, const std::string& url, bool& cancel) override {
        before.push_back(url);
        cancel = url.find("/blocked") != std::string::npos;
    }
    void NavigateError(CWebBrowserUI*, const std::string& url, const std::string&, int status,
                       bool&) override {
        errors.emplace_back(url, status);
    }
    void NavigateComplete2(CWebBrowserUI*, const std::string& url) override { complete.push_back(url); }
    void CommandStateChange(CWebBrowserUI*, long command, bool enabled) override {
        commands.emplace_back(command, enabled);
    }
};

// An ephemeral port with nothing listening on it.
int ClosedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

template <class F> bool WaitFor(F f) {
    return QTest::qWaitFor(f, 20000);
}

class WebViews : public ::testing::Test {
protected:
    TempEnv env;
    std::atomic<bool> flakyUp{false};
    // After what its handlers use, so that it stops before they go.
    FakeService service{[this](httplib::Server& server) {
        auto page = [](const std::string& body) {
            return [body](const httplib::Request&, httplib::Response& res) {
                res.set_content("<html><body>" + body + "</body></html>", "text/html");
            };
        };
        server.Get("/a.htm", page("<p>a</p><a id='l' href='/b.htm'>b</a>"));
        server.Get("/b.htm", page("<p>b</p>"));
        server.Get("/c.htm", page("<p>c</p>"));
        server.Get("/news/refresh.htm", page("<p>fresh news</p>"));
        server.Get("/flaky.htm", [this](const httplib::Request&, httplib::Response& res) {
            if (!flakyUp) {
                res.status = 404;
                res.set_content("<html><body>gone</body></html>", "text/html");
                return;
            }
            res.set_content("<html><body>back</body></html>", "text/html");
        });
        server.Get("/missing.htm", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>404</body></html>", "text/html");
        });
        server.Get("/outside.htm", page("<a id='l' href='http://127.0.0.1:1/elsewhere'>x</a>"));
        server.Get("/guide.htm", page("<a href='/b.htm' style='position:absolute;left:0;top:0;width:60px;"
                                      "height:20px'>b</a><p style='margin-top:40px'>guide</p>"));
    }};
    std::unique_ptr<CQtBackend> backend;

    void SetUp() override {
        qt_test::App(&CQtBackend::PrepareApplication);
        backend = std::make_unique<CQtBackend>();
        auto skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        RegisterErrorPage();
    }
    void TearDown() override {
        CloseMainWindow();
        // A recorder a test left (it failed before taking it back) would
        // outlive what it records into.
        SetShellOpener({});
        backend.reset();
        CPaintManagerUI::ClearResourceZip();
    }
    static QWebEngineView* ViewOf(HWND h) {
        QWidget* w = CQtBackend::WidgetOf(h);
        return w ? w->findChild<QWebEngineView*>() : nullptr;
    }
    static void RunScript(HWND h, const char* script) {
        if (QWebEngineView* v = ViewOf(h)) v->page()->runJavaScript(QString::fromUtf8(script));
    }
    // The value of a script in the page (invalid when it gives none in time).
    static QVariant Eval(HWND h, const char* script) { return Eval(ViewOf(h), script); }
    static QVariant Eval(QWebEngineView* v, const char* script) {
        if (!v) return {};
        auto result = std::make_shared<std::optional<QVariant>>();
        v->page()->runJavaScript(QString::fromUtf8(script), [result](const QVariant& r) { *result = r; });
        (void)QTest::qWaitFor([&] { return result->has_value(); }, 10000);
        return result->value_or(QVariant());
    }
    // Ends the process that runs the view's page, as a crash or the
    // out-of-memory killer does: its id, 0 when there was none to end.
    static qint64 KillPageProcess(QWebEngineView* v) {
        const qint64 pid = v ? v->page()->renderProcessPid() : 0;
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return 0;
        return pid;
    }
    // The main window's web view that shows `address`, loaded and on screen
    // (null until then).
    static QWebEngineView* ShownView(MainFrame& frame, const std::string& address) {
        for (QWebEngineView* v : CQtBackend::WidgetOf(frame.GetHWND())->findChildren<QWebEngineView*>())
            if (v->url().toString().toStdString() == address && !v->page()->isLoading() && v->focusProxy() &&
                v->isVisible())
                return v;
        return nullptr;
    }
    // The launcher's main window, shown, with its workers off (null when it
    // could not be made).
    MainFrame* OpenMainWindow() {
        mainWindow = std::make_unique<MainFrame>();
        g_mainFrame = mainWindow.get();
        mainWindow->disableWorkers = true;
        if (!mainWindow->Create(nullptr, "棋舟", WS_OVERLAPPEDWINDOW, 0, 0, 0, 970, 660)) return nullptr;
        UiLib::ShowWindow(mainWindow->GetHWND(), SW_SHOWNORMAL);
        return mainWindow->gamePage ? mainWindow.get() : nullptr;
    }
    // Every window goes, the main window with them.
    void CloseMainWindow() {
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        QTest::qWait(20);
        g_mainFrame = nullptr;
        mainWindow.reset();
    }
    std::unique_ptr<MainFrame> mainWindow;
    int RequestsFor(const std::string& target) {
        const auto requests = service.Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                              [&](const RecordedRequest& r) { return r.target == target; }));
    }
};

} // namespace

TEST_F(WebViews, BrowserEventsReachTheHandler) {
    Host host;
    ASSERT_NE(host.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600), nullptr);
    auto* browser = new CWebBrowserUI;
    host.Container()->Add(browser);
    Recorder rec;
    browser->SetWebBrowserEventHandler(&rec);
    auto url = [&] { return browser->GetWebBrowser() ? browser->GetWebBrowser()->GetUrl() : std::string(); };

    // Refused schemes never make it to the view.
    browser->Navigate2("file:///etc/hostname");
    browser->Navigate2("javascript:alert(1)");
    EXPECT_EQ(browser->GetWebBrowser(), nullptr);

    browser->Navigate2(service.Url("/a.htm"));
    ASSERT_TRUE(WaitFor([&] { return !rec.complete.empty(); }));
    EXPECT_EQ(rec.complete.back(), service.Url("/a.htm"));
    EXPECT_EQ(rec.before.front(), service.Url("/a.htm"));

    // Cancelled by the handler: the view stays where it is.
    browser->Navigate2(service.Url("/blocked.htm"));
    ASSERT_TRUE(WaitFor([&] { return rec.before.back() == service.Url("/blocked.htm"); }));
    browser->Navigate2(service.Url("/b.htm"));
    ASSERT_TRUE(WaitFor([&] { return rec.complete.back() == service.Url("/b.htm"); }));
    for (auto& done : rec.complete)
        EXPECT_EQ(done.find("/blocked"), std::string::npos);
    // Going back becomes possible.
    EXPECT_TRUE(std::find(rec.commands.begin(), rec.commands.end(), std::pair<long, bool>(2, true)) !=
                rec.commands.end());

    // A page that answers 404 is an error with its status, as is a refused connection.
    browser->Navigate2(service.Url("/missing.htm"));
    ASSERT_TRUE(WaitFor([&] { return !rec.errors.empty(); }));
    EXPECT_EQ(rec.errors.back(), std::make_pair(service.Url("/missing.htm"), 404));
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.htm";
    browser->Navigate2(refused);
    ASSERT_TRUE(WaitFor([&] { return rec.errors.size() == 2; }));
    EXPECT_EQ(rec.errors.back().first, refused);

    // A page cannot lead the view to a local file either.
    browser->Navigate2(service.Url("/c.htm"));
    ASSERT_TRUE(WaitFor([&] { return rec.complete.back() == service.Url("/c.htm"); }));
    RunScript(host.GetHWND(), "location.href='file:///etc/hostname'");
    QTest::qWait(300);
    EXPECT_EQ(url(), service.Url("/c.htm"));
    browser->SetWebBrowserEventHandler(nullptr);
}

TEST_F(WebViews, BrowserTabShowsTheErrorPageAndRetries) {
    Host host;
    ASSERT_NE(host.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600), nullptr);
    auto* page = new CMyIEWndUI(&host.m_PaintManager);
    host.Container()->Add(page);
    QTest::qWait(20);
    auto url = [&] {
        CWebBrowserUI* b = page->GetBrowser();
        return b && b->GetWebBrowser() ? b->GetWebBrowser()->GetUrl() : std::string();
    };
    auto enabled = [&](const char* name) {
        return host.m_PaintManager.FindSubControlByName(page, name)->IsEnabled();
    };

    // The toolbar does nothing before the first navigation.
    for (const char* name : {"goback", "goforward", "gorefresh", "gostop"})
        host.m_PaintManager.SendNotify(host.m_PaintManager.FindSubControlByName(page, name), "click");
    ASSERT_NE(page->GetBrowser(), nullptr);
    EXPECT_EQ(page->GetBrowser()->GetWebBrowser(), nullptr);
    EXPECT_TRUE(enabled("goback"));
    EXPECT_TRUE(enabled("goforward"));

    // A 404 shows the error page; its retry button loads the failed page again.
    page->Navigate(service.Url("/flaky.htm"));
    ASSERT_TRUE(WaitFor([&] { return url() == ErrorPageAddress(); }));
    EXPECT_EQ(page->GetLastFailedAddress(), service.Url("/flaky.htm"));
    // Our own page, with both pictures served from the program.
    ASSERT_TRUE(WaitFor([&] {
        return Eval(host.GetHWND(), "document.getElementById('retry') ? document.title : ''").toString() ==
               QString::fromUtf8("无标题文档");
    }));
    ASSERT_TRUE(WaitFor([&] {
        return Eval(host.GetHWND(), "document.images[0].naturalWidth").toInt() == 55;
    })) << Eval(host.GetHWND(), "document.images[0].src").toString().toStdString();
    ASSERT_TRUE(WaitFor(
        [&] { return Eval(host.GetHWND(), "document.getElementById('retry').offsetWidth").toInt() == 125; }));
    flakyUp = true;
    RunScript(host.GetHWND(), "document.getElementById('retry').click()");
    ASSERT_TRUE(WaitFor([&] { return url() == service.Url("/flaky.htm"); }));

    // A refused connection shows it too.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x.htm";
    page->Navigate(refused);
    ASSERT_TRUE(
        WaitFor([&] { return page->GetLastFailedAddress() == refused && url() == ErrorPageAddress(); }));

    // A site's page whose address contains "refresh" loads like any other.
    page->Navigate(service.Url("/news/refresh.htm"));
    ASSERT_TRUE(WaitFor([&] { return url() == service.Url("/news/refresh.htm"); }));
    QTest::qWait(200);
    EXPECT_EQ(url(), service.Url("/news/refresh.htm"));

    // Back and forward follow the history.
    page->Navigate(service.Url("/a.htm"));
    ASSERT_TRUE(WaitFor([&] { return url() == service.Url("/a.htm"); }));
    ASSERT_TRUE(WaitFor([&] { return enabled("goback"); }));
    EXPECT_FALSE(enabled("goforward"));
    host.m_PaintManager.SendNotify(host.m_PaintManager.FindSubControlByName(page, "goback"), "click");
    ASSERT_TRUE(WaitFor([&] { return enabled("goforward") && url() == service.Url("/news/refresh.htm"); }));

    // Addresses of other schemes are refused.
    QTest::qWait(300);
    const std::string before = url();
    page->Navigate("file:///etc/hostname");
    page->Navigate("javascript:alert(1)");
    QTest::qWait(300);
    EXPECT_EQ(url(), before);
}

// A page process that ends under a browser tab (it crashed, or the
// out-of-memory killer took it) is a page that failed: the tab shows its
// error page, and the retry loads the page again. Under the error page
// itself, the error page comes back with the same retry.
TEST_F(WebViews, ABrowserTabWhosePageProcessEndedShowsTheErrorPage) {
    Host host;
    ASSERT_NE(host.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600), nullptr);
    auto* page = new CMyIEWndUI(&host.m_PaintManager);
    host.Container()->Add(page);
    auto url = [&] {
        CWebBrowserUI* b = page->GetBrowser();
        return b && b->GetWebBrowser() ? b->GetWebBrowser()->GetUrl() : std::string();
    };
    // Loaded, by a page process other than `gone`.
    auto loaded = [&](const std::string& address, qint64 gone = 0) {
        QWebEngineView* v = ViewOf(host.GetHWND());
        if (!v || url() != address || v->page()->isLoading()) return false;
        const qint64 pid = v->page()->renderProcessPid();
        return pid > 0 && pid != gone;
    };
    auto retry = [&] {
        // The button exists once the page has run; then the user presses it.
        ASSERT_TRUE(WaitFor(
            [&] { return Eval(host.GetHWND(), "document.getElementById('retry') ? 1 : 0").toInt() == 1; }));
        RunScript(host.GetHWND(), "document.getElementById('retry').click()");
    };

    struct Row {
        const char* under;
        bool onErrorPage; // the process ends under the error page of a failed page
    };
    for (const Row row : {Row{"a loaded page", false}, Row{"the error page", true}}) {
        SCOPED_TRACE(row.under);
        const std::string address = service.Url(row.onErrorPage ? "/flaky.htm" : "/a.htm");
        flakyUp = false;
        page->Navigate(address);
        const std::string shown = row.onErrorPage ? ErrorPageAddress() : address;
        // Shown by the page process that runs it now.
        ASSERT_TRUE(WaitFor([&] {
            return loaded(shown) && Eval(host.GetHWND(), "location.href").toString().toStdString() == shown;
        })) << url();
        flakyUp = true;
        const qint64 pid = KillPageProcess(ViewOf(host.GetHWND()));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([&] { return loaded(ErrorPageAddress(), pid); })) << url();
        EXPECT_EQ(page->GetLastFailedAddress(), address);
        retry();
        ASSERT_TRUE(WaitFor([&] { return loaded(address); })) << url();
    }
}

// The guide pane of the game page shows the engine's context menu: in
// Chinese, as the rest of the program, and without what does nothing here
// (saving, the page's source, new windows). Back, forward, reload and what
// the engine offers where the click was stay.
TEST_F(WebViews, TheGuidePanesMenuIsChineseAndOffersOnlyWhatWorks) {
    // As the program's start does, before its first web view.
    LoadQtTranslations();
    MainFrame* frame = OpenMainWindow();
    ASSERT_NE(frame, nullptr);
    frame->gamePage->ShowGuide(service.Url("/guide.htm"));
    QWebEngineView* view = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (view = ShownView(*frame, service.Url("/guide.htm"))) != nullptr; }))
        << "the guide page never loaded";
    QWebEnginePage* page = view->page();

    struct Row {
        const char* where;
        QPoint at;
        std::vector<QWebEnginePage::WebAction> kept;
    };
    const Row rows[] = {
        {"the page",
         {view->width() / 2, view->height() - 20},
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Reload}},
        {"a link", {20, 10}, {QWebEnginePage::CopyLinkToClipboard}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        // The engine may pass over a click that comes just as it lets the
        // last menu go: the user clicks again.
        QMenu* menu = nullptr;
        int clicks = 0;
        ASSERT_TRUE(WaitFor([&] {
            for (QMenu* m : view->findChildren<QMenu*>())
                if (m->isVisible()) menu = m;
            if (!menu && clicks++ % 100 == 0)
                QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, row.at);
            return menu != nullptr;
        })) << "no menu came up";
        std::vector<std::string> texts;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QString text = action->text();
            texts.push_back(text.toStdString());
            const bool cjk = std::any_of(text.begin(), text.end(), [](QChar c) {
                return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF;
            });
            const bool latin = std::any_of(text.begin(), text.end(),
                                           [](QChar c) { return c.unicode() < 128 && c.isLetter(); });
            EXPECT_TRUE(cjk && !latin) << "not Chinese: " << text.toStdString();
        }
        for (auto dead : {QWebEnginePage::SavePage, QWebEnginePage::ViewSource,
                          QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::OpenLinkInNewWindow,
                          QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab})
            EXPECT_FALSE(menu->actions().contains(page->action(dead)))
                << "offered: " << page->action(dead)->text().toStdString();
        for (auto kept : row.kept)
            EXPECT_TRUE(menu->actions().contains(page->action(kept)))
                << "missing: " << page->action(kept)->text().toStdString();
        // Every menu goes, one a second click brought up late among them.
        QTest::qWait(100);
        for (QMenu* m : view->findChildren<QMenu*>())
            m->close();
        QTest::qWait(50);
    }
    CloseMainWindow();
}

// The guide pane whose page process ended (it crashed, or the out-of-memory
// killer took it) loads its page once more. Should that load's process end
// too, the pane stays blank, so that no load ever follows the last for good;
// a guide shown again (a game chosen) has its one more load again.
TEST_F(WebViews, TheGuidePaneWhosePageProcessEndedLoadsItsPageOnceMore) {
    MainFrame* frame = OpenMainWindow();
    ASSERT_NE(frame, nullptr);
    const std::string guide = service.Url("/guide.htm");
    QPointer<QWebEngineView> view;
    int ended = 0, started = 0; // page processes the pane saw end, loads it saw start
    // The guide on screen, run by a page process other than `gone`.
    auto shown = [&](qint64 gone) {
        if (!view && (view = ShownView(*frame, guide))) {
            QObject::connect(view->page(), &QWebEnginePage::renderProcessTerminated, view, [&] { ++ended; });
            QObject::connect(view->page(), &QWebEnginePage::loadStarted, view, [&] { ++started; });
        }
        if (!view || view->page()->isLoading() || view->url().toString().toStdString() != guide) return false;
        const qint64 pid = view->page()->renderProcessPid();
        return pid > 0 && pid != gone &&
               Eval(view, "document.body ? document.body.innerText : ''").toString().contains("guide");
    };

    struct Row {
        const char* what;
        int kills;      // of the process that runs the guide, each time it runs
        bool comesBack; // the guide shows after the last
    };
    // The pane left blank comes first: showing the guide again must bring
    // back its one more load.
    for (const Row row : {Row{"ended, and ended again", 2, false}, Row{"ended once", 1, true}}) {
        SCOPED_TRACE(row.what);
        const int before = RequestsFor("/guide.htm");
        const int endedBefore = ended;
        frame->gamePage->ShowGuide(guide);
        qint64 gone = 0;
        for (int kill = 0; kill < row.kills; ++kill) {
            ASSERT_TRUE(WaitFor([&] { return shown(gone); })) << "not shown before kill " << kill + 1;
            gone = KillPageProcess(view);
            ASSERT_GT(gone, 0);
        }
        ASSERT_TRUE(WaitFor([&] { return ended == endedBefore + row.kills; }));
        if (row.comesBack) {
            EXPECT_TRUE(WaitFor([&] { return shown(gone); })) << "the guide did not come back";
        } else {
            // A load that follows the end starts within moments of it.
            const int startedBefore = started;
            EXPECT_FALSE(QTest::qWaitFor([&] { return started > startedBefore || shown(gone); }, 3000))
                << "loaded a third time";
        }
        EXPECT_EQ(RequestsFor("/guide.htm"), before + 2);
    }
    CloseMainWindow();
}

namespace {

std::vector<HWND> Popups() {
    std::vector<HWND> found;
    for (HWND h : EnumWindows())
        if (GetWindowClassName(h) == "PopWnd") found.push_back(h);
    return found;
}

} // namespace

TEST_F(WebViews, PopupsShowCloseOnTimeAndNoteWhatTheyShowed) {
    const ScopedNoticeTimes times(
        {milliseconds(300), milliseconds(300), milliseconds(800), milliseconds(300)});
    AppSettings settings;
    std::vector<std::string> opened;
    SetShellOpener([&](const std::string& url) { opened.push_back(url); });
    const std::string today = TodayStamp();
    {
        // The engine's first start takes a while; the pop-ups' times are short.
        Host host;
        ASSERT_NE(host.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 600), nullptr);
        auto* browser = new CWebBrowserUI;
        host.Container()->Add(browser);
        Recorder rec;
        browser->SetWebBrowserEventHandler(&rec);
        browser->Navigate2(service.Url("/c.htm"));
        ASSERT_TRUE(WaitFor([&] { return !rec.complete.empty(); }));
        browser->SetWebBrowserEventHandler(nullptr);
        host.Close();
    }

    // The ad: hidden in the work area's corner at the reply's size, noted once
    // its page loaded, shown after its delay, its lifetime then running.
    OnAdPopupMessage(NewNoticeText("#success#" + service.Url("/b.htm") + "#0#30#300#170#"), settings);
    ASSERT_EQ(Popups().size(), 1u);
    HWND ad = Popups()[0];
    EXPECT_FALSE(IsWindowVisible(ad));
    RECT rc{}, work = GetWorkArea(ad);
    GetWindowRect(ad, rc);
    EXPECT_EQ(rc.right, work.right);
    EXPECT_EQ(rc.bottom, work.bottom);
    EXPECT_EQ(rc.right - rc.left, 300);
    EXPECT_EQ(rc.bottom - rc.top, 170);
    ASSERT_TRUE(WaitFor([&] { return settings.Get(&AppSettings::AdTime) == today; })) << [&] {
        auto* w = dynamic_cast<CWebNoticeWnd*>(GetWindowObject(ad));
        if (!w) return std::string("no window object");
        if (!w->GetBrowser()) return std::string("no browser control");
        if (!w->GetBrowser()->GetWebBrowser()) return std::string("no web view");
        return w->GetBrowser()->GetWebBrowser()->GetUrl() + " handler " +
               std::to_string(w->GetBrowser()->GetWebBrowserEventHandler() != nullptr);
    }();
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(ad); }));
    auto* adPopup = dynamic_cast<CPopIEWndUI*>(GetWindowObject(ad));
    ASSERT_NE(adPopup, nullptr);
    EXPECT_EQ(adPopup->GetLifetime(), milliseconds(30000));
    ASSERT_TRUE(WaitFor([&] { return adPopup->IsTimerRunning(); }));
    DestroyWindow(ad);

    // A news pop-up left alone closes on time, whatever the reply says.
    OnNewsPopupMessage(NewNoticeText("#success#" + service.Url("/c.htm") + "#0#99#300#170#"), settings);
    ASSERT_EQ(Popups().size(), 1u);
    HWND first = Popups()[0];
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(first); }));
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(first); }));

    // The news: a press stops its timer, so it outlives its 0.8 s; a link the
    // user clicks goes to the system browser and closes it.
    const std::string news = "#success#" + service.Url("/a.htm") + "#0#99#300#170#";
    OnNewsPopupMessage(NewNoticeText(news), settings);
    ASSERT_EQ(Popups().size(), 1u);
    HWND h = Popups()[0];
    auto* popup = dynamic_cast<CPopWndUI*>(GetWindowObject(h));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(h) && popup->IsTimerRunning(); }));
    bool handled = false;
    popup->MessageHandler(WM_LBUTTONDOWN, 0, 0, handled);
    EXPECT_FALSE(popup->IsTimerRunning());
    QTest::qWait(1200);
    ASSERT_TRUE(IsWindow(h));
    ASSERT_TRUE(WaitFor([&] { return settings.Get(&AppSettings::NewsUrl) == service.Url("/a.htm"); }));
    // The same news again opens nothing.
    OnNewsPopupMessage(NewNoticeText(news), settings);
    EXPECT_EQ(Popups().size(), 1u);
    RunScript(h, "document.getElementById('l').click()");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(h); }));
    EXPECT_EQ(opened, std::vector<std::string>{service.Url("/b.htm")});

    // A page that fails closes its pop-up and notes nothing; a reply's size
    // never exceeds the work area.
    settings.SaveAdTime("20000101");
    OnAdPopupMessage(NewNoticeText("#success#" + service.Url("/missing.htm") + "#0#30#100000#100000#"),
                     settings);
    ASSERT_EQ(Popups().size(), 1u);
    HWND failed = Popups()[0];
    GetWindowRect(failed, rc);
    EXPECT_EQ(rc.left, work.left);
    EXPECT_EQ(rc.top, work.top);
    EXPECT_EQ(rc.right, work.right);
    EXPECT_EQ(rc.bottom, work.bottom);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(failed); }));
    EXPECT_EQ(settings.Get(&AppSettings::AdTime), "20000101");

    // Replies that do not say "success" make no window.
    OnAdPopupMessage(NewNoticeText("#fail#" + service.Url("/b.htm") + "#0#1#300#170#"), settings);
    OnNewsPopupMessage(NewNoticeText(""), settings);
    EXPECT_TRUE(Popups().empty());
    SetShellOpener({});
}

// The daily news window whose page process ended (it crashed, or was
// killed) has lost its page: it closes, as for a page that did not load,
// also when a link in it led to another page first.
TEST_F(WebViews, TheDailyNewsWindowWhosePageProcessEndedCloses) {
    const ScopedNoticeTimes times(
        {milliseconds(300), milliseconds(300), milliseconds(800), milliseconds(300)});
    struct Row {
        const char* on;
        bool followLink;
    };
    for (const Row row : {Row{"its page", false}, Row{"the page its link led to", true}}) {
        SCOPED_TRACE(row.on);
        AppSettings settings;
        OpenDailyNews("#success#" + service.Url("/a.htm") + "#", settings);
        HWND daily = nullptr;
        for (HWND h : EnumWindows())
            if (GetWindowClassName(h) == "MiniInformationWndUI") daily = h;
        ASSERT_NE(daily, nullptr);
        ASSERT_TRUE(WaitFor([&] { return settings.Get(&AppSettings::NewsTime) == TodayStamp(); }));
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(daily); }));
        const std::string on = service.Url(row.followLink ? "/b.htm" : "/a.htm");
        if (row.followLink) RunScript(daily, "document.getElementById('l').click()");
        QWebEngineView* view = ViewOf(daily);
        ASSERT_NE(view, nullptr);
        // Shown by the page process that runs it now.
        ASSERT_TRUE(WaitFor([&] {
            return view->url().toString().toStdString() == on && !view->page()->isLoading() &&
                   Eval(daily, "location.href").toString().toStdString() == on;
        }));
        ASSERT_GT(KillPageProcess(view), 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(daily); })) << "it stayed open";
        if (IsWindow(daily)) DestroyWindow(daily);
    }
}

// Run by the test below in a program of its own: exits 1 when the web
// engine's start-up dump would be written, 0 when not.
TEST(WebEngineLogging, DISABLED_StartDumpCategoryOfThisProgram) {
    qt_test::App(&CQtBackend::PrepareApplication);
    QuietWebEngineLogging();
    std::_Exit(QLoggingCategory("qt.webenginecontext").isInfoEnabled() ? 1 : 0);
}

TEST(WebEngineLogging, TheEnginesStartDumpIsLeftOutUnlessAskedFor) {
    struct Case {
        const char* rules; // QT_LOGGING_RULES, or none
        int shown;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"qt.webenginecontext.info=true", 1}, Case{"qt.*=true", 1}}) {
        SCOPED_TRACE(c.rules ? c.rules : "no rules");
        testsupport::ChildOptions options;
        options.unset = {"QT_LOGGING_RULES", "QT_LOGGING_CONF"};
        if (c.rules) options.set = {std::string("QT_LOGGING_RULES=") + c.rules};
        options.quiet = true;
        const pid_t pid =
            testsupport::Spawn({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                "--gtest_filter=WebEngineLogging.DISABLED_StartDumpCategoryOfThisProgram"},
                               options)
                .pid;
        ASSERT_GT(pid, 0);
        EXPECT_EQ(testsupport::WaitExit(pid, std::chrono::seconds(60)), c.shown);
    }
}
