// The pop-ups without a display: the pointer passing over a shown pop-up (no
// button pressed) is the hit test that keeps it open, and a link clicked in
// one never holds up the UI thread while the desktop's opener runs.
#include "launcher/core/app_settings.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/web/notice_windows.h"
#include "launcher/web/notices.h"
#include "tests/launcher/core/test_support.h"
#include "tests/launcher/ui/headless_loop.h"
#include "uilib/ui_headless.h"
#include "uilib/ui_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <sys/stat.h>
#include <thread>

using namespace UiLib;
using namespace std::chrono;

namespace {

class Popups : public ::testing::Test {
protected:
    TempEnv env;
    CHeadlessBackend backend;
    std::span<const unsigned char> skin = LoadSkinArchive();
    AppSettings settings;
    NoticeTimes saved = GetNoticeTimes();

    void SetUp() override {
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        SetBackend(&backend);
        // Shown at once; left alone they would stay a minute.
        GetNoticeTimes() = {milliseconds(0), milliseconds(0), milliseconds(60000), milliseconds(0)};
    }
    void TearDown() override {
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        backend.ProcessPending();
        GetNoticeTimes() = saved;
        SetBackend(nullptr);
        CPaintManagerUI::ClearResourceZip();
    }
    bool RunUntil(const std::function<bool()>& done) { return RunUiUntil(backend, done); }
};

} // namespace

// A window the modal loop runs for, as a dialog of the launcher is.
struct Dialog : CWindowWnd {
    std::string GetWindowClassName() const override { return "AddGameManualWnd"; }
};

TEST_F(Popups, ThePointerOverTheNewsPopupKeepsItButNotTheFreshAd) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> open;
        bool underDialog; // shown while a modal dialog is open
        bool keptByHover;
    };
    const std::vector<Case> cases = {
        {"news", [&](const std::string& r) { OpenNewsPopup(r, settings); }, false, true},
        // The ad takes its first focus for itself; only after that does the
        // pointer stop its timer.
        {"ad", [&](const std::string& r) { OpenAdPopup(r, settings); }, false, false},
        // Shown without the focus while a dialog is open, it has no focus of
        // its own to pass by: the pointer stops the timer at once.
        {"ad", [&](const std::string& r) { OpenAdPopup(r, settings); }, true, true},
        {"news", [&](const std::string& r) { OpenNewsPopup(r, settings); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.underDialog ? " under a dialog" : ""));
        Dialog dialog;
        HWND dialogHwnd = nullptr;
        if (c.underDialog) {
            dialogHwnd = dialog.Create(nullptr, "", WS_POPUP, 0);
            ASSERT_NE(dialogHwnd, nullptr);
        }
        bool shownWithoutFocus = false;
        HWND stackedUnder = nullptr;
        auto run = [&] {
            c.open("#success#http://127.0.0.1:1/" + std::string(c.what) + ".htm#0#60#300#170#");
            HWND h = nullptr;
            for (HWND w : EnumWindows())
                if (w != dialogHwnd) h = w;
            auto* popup = dynamic_cast<CWebNoticeWnd*>(GetWindowObject(h));
            ASSERT_NE(popup, nullptr);
            ASSERT_TRUE(RunUntil([&] { return IsWindowVisible(h) && popup->IsTimerRunning(); }));
            shownWithoutFocus = CHeadlessBackend::Inspect(h)->lastShow == SW_SHOWNOACTIVATE;
            stackedUnder = CHeadlessBackend::Inspect(h)->stackedUnder;
            RECT rc{};
            GetWindowRect(h, rc);
            DispatchMouseMove(h, {40, 10}, {rc.left + 40, rc.top + 10});
            EXPECT_EQ(popup->IsTimerRunning(), !c.keptByHover);
            DestroyWindow(h);
            backend.ProcessPending();
        };
        if (c.underDialog) {
            backend.Post([&] {
                run();
                PostMessage(dialogHwnd, WM_CLOSE, 2);
            });
            dialog.ShowModal();
            EXPECT_TRUE(shownWithoutFocus);
            EXPECT_EQ(stackedUnder, dialogHwnd);
        } else {
            run();
            EXPECT_FALSE(shownWithoutFocus);
            EXPECT_EQ(stackedUnder, nullptr);
        }
    }
}

TEST_F(Popups, ALinkClickedInAPopupReturnsWhileTheOpenerStillRuns) {
    // The desktop's opener takes its time, as xdg-open does while it waits
    // for a browser it started.
    const fs::path bin = env.root / "bin";
    const fs::path opener = bin / "xdg-open";
    WriteAll(opener, "#!/bin/sh\necho \"$1\" > \"$0.args\"\ni=0\n"
                     "while [ ! -e \"$0.release\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                     "touch \"$0.done\"\n");
    ::chmod(opener.c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    OpenNewsPopup("#success#http://127.0.0.1:1/news.htm#0#60#300#170#", settings);
    ASSERT_EQ(EnumWindows().size(), 1u);
    HWND h = EnumWindows()[0];
    auto* popup = dynamic_cast<CWebNoticeWnd*>(GetWindowObject(h));
    ASSERT_NE(popup, nullptr);
    CWebBrowserUI* browser = popup->GetBrowser();
    ASSERT_NE(browser, nullptr);
    browser->FireNavigateComplete2("http://127.0.0.1:1/news.htm");
    browser->FireBeforeNavigate2("http://127.0.0.1:1/story.htm", true);
    // Back on the UI thread at once: the pop-up closes, the opener runs on.
    ASSERT_TRUE(RunUntil([&] { return !IsWindow(h); }));
    EXPECT_FALSE(fs::exists(opener.string() + ".done"));
    for (int i = 0; i < 400 && !fs::exists(opener.string() + ".args"); ++i)
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(ReadAll(opener.string() + ".args"), "http://127.0.0.1:1/story.htm\n");
    WriteAll(opener.string() + ".release", "");
    for (int i = 0; i < 400 && !fs::exists(opener.string() + ".done"); ++i)
        std::this_thread::sleep_for(milliseconds(50));
    ::setenv("PATH", oldPath.c_str(), 1);
}
