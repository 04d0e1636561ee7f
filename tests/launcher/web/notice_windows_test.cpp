// The pop-ups without a display: the pointer passing over a shown pop-up (no
// button pressed) is the hit test that keeps it open, and a link clicked in
// one never holds up the UI thread while the desktop's opener runs.
#include "launcher/core/app_settings.h"
#include "launcher/skin/skin_archive.h"
#include "launcher/web/notice_windows.h"
#include "launcher/web/notices.h"
#include "tests/launcher/core/test_support.h"
#include "tests/launcher/web/scoped_notice_times.h"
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
    ScopedNoticeTimes times; // the usual times back after TearDown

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

// A pop-up shown under a dialog gives up its top-most place only while a
// dialog is open: once the last modal loop has ended it is back where it was
// (the news pop-up top-most again, the ad not) and raised; a second dialog
// opened and closed over the first changes nothing.
TEST_F(Popups, APopupShownUnderADialogComesBackUpOnceTheLastDialogIsGone) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> open;
        bool topmost; // as the pop-up was made
        bool secondDialog;
    };
    const std::vector<Case> cases = {
        {"news", [&](const std::string& r) { OpenNewsPopup(r, settings); }, true, false},
        {"ad", [&](const std::string& r) { OpenAdPopup(r, settings); }, false, false},
        {"news", [&](const std::string& r) { OpenNewsPopup(r, settings); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.secondDialog ? " with a second dialog" : ""));
        struct Seen {
            bool topmost = false;
            HWND stackedUnder = nullptr;
        };
        auto see = [](HWND h) {
            const CHeadlessBackend::Window* w = CHeadlessBackend::Inspect(h);
            return w ? Seen{(w->exStyle & WS_EX_TOPMOST) != 0, w->stackedUnder} : Seen{};
        };
        Dialog first, second;
        HWND firstHwnd = first.Create(nullptr, "", WS_POPUP, 0);
        ASSERT_NE(firstHwnd, nullptr);
        HWND popup = nullptr;
        Seen underFirst, afterSecond;
        backend.Post([&] {
            c.open("#success#http://127.0.0.1:1/" + std::string(c.what) + ".htm#0#60#300#170#");
            for (HWND w : EnumWindows())
                if (w != firstHwnd) popup = w;
            const bool shown = RunUntil([&] { return IsWindowVisible(popup); });
            EXPECT_TRUE(shown) << "the pop-up never showed";
            underFirst = see(popup);
            if (shown && c.secondDialog) {
                HWND secondHwnd = second.Create(nullptr, "", WS_POPUP, 0);
                backend.Post([secondHwnd] { PostMessage(secondHwnd, WM_CLOSE, 2); });
                second.ShowModal();
                backend.ProcessPending();
                afterSecond = see(popup);
            }
            PostMessage(firstHwnd, WM_CLOSE, 2);
        });
        first.ShowModal();
        backend.ProcessPending();
        ASSERT_TRUE(IsWindowVisible(popup));
        EXPECT_FALSE(underFirst.topmost);
        EXPECT_EQ(underFirst.stackedUnder, firstHwnd);
        if (c.secondDialog) {
            EXPECT_FALSE(afterSecond.topmost) << "top-most while the first dialog is still open";
            EXPECT_EQ(afterSecond.stackedUnder, firstHwnd) << "raised over the first dialog";
        }
        const Seen after = see(popup);
        EXPECT_EQ(after.topmost, c.topmost);
        EXPECT_EQ(after.stackedUnder, nullptr) << "still under the closed dialog";
        DestroyWindow(popup);
        backend.ProcessPending();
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
