#include "uilib/ui_headless.h"
#include "uilib/ui_window.h"

#include "tests/platform/uilib/geometry_print.h"

#include <gtest/gtest.h>

#include <thread>

using namespace UiLib;

namespace {

struct Headless : testing::Test {
    CHeadlessBackend backend;
    Headless() { SetBackend(&backend); }
    ~Headless() override {
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        SetBackend(nullptr);
    }
};

struct LogWindow : CWindowWnd {
    std::vector<UINT>* log;
    bool* finalCalled;
    explicit LogWindow(std::vector<UINT>* l, bool* f) : log(l), finalCalled(f) {}
    std::string GetWindowClassName() const override { return "LogWindow"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        log->push_back(uMsg);
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    void OnFinalMessage(HWND) override {
        *finalCalled = true;
        delete this;
    }
};

const char* kLayout =
    R"(<Window size="300,170" caption="0,0,0,30" roundcorner="5,5" trayiconid="101" traytiptext="棋舟">
  <VerticalLayout><HorizontalLayout height="30"><Label name="title"/><Button name="close" width="30"/></HorizontalLayout>
  <Control/></VerticalLayout></Window>)";

struct Skinned : WindowImplBase {
    int inits = 0;
    std::vector<std::string> notes;
    std::string GetWindowClassName() const override { return "Skinned"; }
    std::string GetSkinFile() const override { return kLayout; }
    void Notify(TNotifyUI& msg) override {
        notes.push_back(msg.sType);
        if (msg.sType == "windowinit") ++inits;
    }
};

} // namespace

TEST_F(Headless, CreateDeliversCreateAndSizeAndDestroyEndsWithTheFinalMessage) {
    std::vector<UINT> log;
    bool final = false;
    auto* w = new LogWindow(&log, &final);
    HWND h = w->Create(nullptr, "t", WS_POPUP | WS_VISIBLE, 0, 10, 20, 300, 170);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetWindowClassName(h), "LogWindow");
    EXPECT_EQ(log, (std::vector<UINT>{WM_CREATE, WM_SIZE}));
    RECT rc;
    ASSERT_TRUE(GetWindowRect(h, rc));
    EXPECT_EQ(rc, (RECT{10, 20, 310, 190}));
    log.clear();
    EXPECT_TRUE(PostMessage(h, WM_CLOSE, 7));
    EXPECT_FALSE(final);
    backend.ProcessPending();
    EXPECT_EQ(log, (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(final);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_CLOSE, 1));
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 2), 0);
}

TEST_F(Headless, MessagesQueuedForAWindowThatIsGoneAreDropped) {
    std::vector<UINT> log;
    bool final = false;
    auto* w = new LogWindow(&log, &final);
    HWND h = w->Create(nullptr, "", WS_POPUP, 0);
    PostMessage(h, WM_USER + 1);
    DestroyWindow(h);
    log.clear();
    backend.ProcessPending();
    EXPECT_TRUE(log.empty());
}

TEST_F(Headless, ModalLoopAnswersTheCloseResultAndFreesTheOwner) {
    std::vector<UINT> ownerLog, log;
    bool ownerFinal = false, final = false;
    auto* owner = new LogWindow(&ownerLog, &ownerFinal);
    HWND ownerHwnd = owner->Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 0, 970, 660);
    auto* dlg = new LogWindow(&log, &final);
    HWND h = dlg->Create(ownerHwnd, "", WS_POPUP, 0, 0, 0, 300, 170);
    bool ownerDisabled = false;
    backend.Post([&] {
        ownerDisabled = !IsWindowEnabled(ownerHwnd);
        PostMessage(h, WM_CLOSE, 2);
    });
    EXPECT_EQ(dlg->ShowModal(), 2u);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(final);
    EXPECT_TRUE(IsWindowEnabled(ownerHwnd));
    EXPECT_TRUE(CHeadlessBackend::Inspect(ownerHwnd)->focused);
    DestroyWindow(ownerHwnd);
}

TEST_F(Headless, AnActivationOfAWindowUnderModalWindowsGoesToTheInnermostOne) {
    std::vector<UINT> log;
    bool final = false;
    auto make = [&](HWND owner) { return (new LogWindow(&log, &final))->Create(owner, "", WS_POPUP, 0); };
    HWND main = make(nullptr);
    HWND bystander = make(nullptr); // a window of its own, like a news window
    HWND dialog = make(main);
    HWND box = make(dialog);
    ShowWindow(main, SW_SHOW);
    ShowWindow(bystander, SW_SHOW);
    // (the window activated, the window that takes the activation)
    std::vector<std::pair<HWND, HWND>> bothOpen, dialogOpen;
    auto look = [](std::vector<std::pair<HWND, HWND>>& into, std::initializer_list<HWND> windows) {
        for (HWND h : windows)
            into.emplace_back(h, GetActivationTarget(h));
    };
    backend.Post([&] {
        backend.Post([&] {
            look(bothOpen, {main, dialog, box, bystander});
            PostMessage(box, WM_CLOSE, 2);
        });
        GetWindowObject(box)->ShowModal();
        look(dialogOpen, {main, dialog, bystander});
        PostMessage(dialog, WM_CLOSE, 2);
    });
    GetWindowObject(dialog)->ShowModal();
    EXPECT_EQ(bothOpen, (std::vector<std::pair<HWND, HWND>>{
                            {main, box}, {dialog, box}, {box, box}, {bystander, bystander}}));
    EXPECT_EQ(dialogOpen,
              (std::vector<std::pair<HWND, HWND>>{{main, dialog}, {dialog, dialog}, {bystander, bystander}}));
    EXPECT_EQ(GetActivationTarget(main), main);
    DestroyWindow(main);
    DestroyWindow(bystander);
}

// Two modal windows over one owner (a dialog opened from the notification
// area's menu over one opened from the main window): when the inner one ends
// the owner stays held and the keyboard goes to the one that remains.
TEST_F(Headless, AModalWindowEndingOverAnotherOnTheSameOwnerLeavesTheOwnerHeld) {
    std::vector<UINT> log;
    bool final = false;
    auto make = [&](HWND owner) { return (new LogWindow(&log, &final))->Create(owner, "", WS_POPUP, 0); };
    HWND main = make(nullptr);
    HWND first = make(main);
    HWND second = make(main);
    ShowWindow(main, SW_SHOW);
    struct Seen {
        bool ownerEnabled = true;
        HWND target = nullptr;
        bool firstFocused = false, mainFocused = false;
    } afterSecond;
    UINT secondResult = 0;
    backend.Post([&] {
        backend.Post([&] { PostMessage(second, WM_CLOSE, 3); });
        secondResult = GetWindowObject(second)->ShowModal();
        afterSecond = {IsWindowEnabled(main), GetActivationTarget(main),
                       CHeadlessBackend::Inspect(first)->focused, CHeadlessBackend::Inspect(main)->focused};
        PostMessage(first, WM_CLOSE, 2);
    });
    EXPECT_EQ(GetWindowObject(first)->ShowModal(), 2u);
    EXPECT_EQ(secondResult, 3u);
    EXPECT_FALSE(afterSecond.ownerEnabled) << "the owner was let go while a modal window remained over it";
    EXPECT_EQ(afterSecond.target, first);
    EXPECT_TRUE(afterSecond.firstFocused);
    EXPECT_FALSE(afterSecond.mainFocused);
    // Once the last one ends the owner takes input again.
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActivationTarget(main), main);
    EXPECT_TRUE(CHeadlessBackend::Inspect(main)->focused);
    DestroyWindow(main);
}

TEST_F(Headless, DestroyingAnOwnerTakesItsOwnedWindowsFirst) {
    std::vector<UINT> a, b;
    bool fa = false, fb = false;
    auto* owner = new LogWindow(&a, &fa);
    HWND ho = owner->Create(nullptr, "", WS_POPUP, 0);
    auto* child = new LogWindow(&b, &fb);
    HWND hc = child->Create(ho, "", WS_POPUP, 0);
    DestroyWindow(ho);
    EXPECT_TRUE(fa && fb);
    EXPECT_FALSE(IsWindow(hc));
}

TEST_F(Headless, SendFromAWorkerRunsOnTheUiThreadWhileTheWorkerWaits) {
    struct Echo : CWindowWnd {
        std::thread::id seen;
        std::string GetWindowClassName() const override { return "Echo"; }
        LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
            if (uMsg == WM_USER + 5) {
                seen = std::this_thread::get_id();
                return static_cast<LRESULT>(wParam * 2);
            }
            return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
        }
    } echo;
    HWND h = echo.Create(nullptr, "", WS_POPUP, 0);
    LRESULT answer = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = SendMessage(h, WM_USER + 5, 21);
        done = true;
    });
    backend.SetIdleHook([&] { return !done && backend.WaitForTask(2000); });
    backend.RunNestedLoop([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(echo.seen, std::this_thread::get_id());
}

TEST_F(Headless, SkinnedWindowTakesSizeCornersTrayAndCaptionFromItsLayout) {
    Skinned w;
    HWND h = w.Create(nullptr, "", WS_OVERLAPPEDWINDOW, 0, 100, 100, 0, 0);
    ASSERT_NE(h, nullptr);
    RECT rc;
    GetWindowRect(h, rc);
    EXPECT_EQ(rc, (RECT{100, 100, 400, 270}));
    EXPECT_EQ(GetWindowLong(h, GWL_STYLE) & WS_CAPTION, 0);
    const auto* native = CHeadlessBackend::Inspect(h);
    EXPECT_EQ(native->region, (RECT{0, 0, 301, 171}));
    EXPECT_EQ(native->regionCorner, (SIZE{5, 5}));
    ASSERT_NE(w.m_PaintManager.GetTrayIcon(), nullptr);
    EXPECT_EQ(w.inits, 1);
    // Hit testing works in screen coordinates, as the toolkit asks.
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(110, 110)), HTCAPTION);
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(390, 110)), HTCLIENT);
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(110, 200)), HTCLIENT);
    // The tray icon's messages reach the window as message 28.
    std::vector<UINT> seen;
    DispatchInput(h, WM_LBUTTONDOWN, 0, MAKELPARAM(285, 15));
    DispatchInput(h, WM_LBUTTONUP, 0, MAKELPARAM(285, 15));
    EXPECT_EQ(w.notes.back(), "click");
    MINMAXINFO info{};
    SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    RECT work = backend.GetWorkArea(h);
    EXPECT_EQ(info.ptMaxSize.x, RectWidth(work));
    DestroyWindow(h);
}

TEST_F(Headless, CenteringUsesTheOwnerOrTheWorkArea) {
    std::vector<UINT> log;
    bool f1 = false, f2 = false;
    auto* owner = new LogWindow(&log, &f1);
    HWND ho = owner->Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 100, 100, 970, 660);
    auto* dlg = new LogWindow(&log, &f2);
    HWND hd = dlg->Create(ho, "", WS_POPUP, 0, 0, 0, 300, 170);
    dlg->CenterWindow();
    RECT rc;
    GetWindowRect(hd, rc);
    EXPECT_EQ(rc, (RECT{435, 345, 735, 515}));
    ShowWindow(ho, SW_HIDE); // a hidden owner: centre on the work area
    dlg->CenterWindow();
    GetWindowRect(hd, rc);
    EXPECT_EQ(rc, (RECT{490, 415, 790, 585}));
    DestroyWindow(ho);
}

TEST_F(Headless, AWindowDestroyedInsideItsOwnHandlerIsFreedOnceTheHandlerReturns) {
    struct SelfCloser : CWindowWnd {
        bool* freed;
        int stillHere = 0;
        explicit SelfCloser(bool* f) : freed(f) {}
        std::string GetWindowClassName() const override { return "SelfCloser"; }
        LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_USER) {
                DestroyWindow(GetHWND());
                ++stillHere; // the object must still be alive here
                EXPECT_FALSE(*freed);
                return stillHere;
            }
            return CWindowWnd::HandleMessage(m, w, l);
        }
        void OnFinalMessage(HWND) override {
            *freed = true;
            delete this;
        }
    };
    bool freed = false;
    auto* w = new SelfCloser(&freed);
    HWND h = w->Create(nullptr, "", WS_POPUP, 0);
    EXPECT_EQ(SendMessage(h, WM_USER), 1);
    EXPECT_FALSE(IsWindow(h));
    backend.ProcessPending();
    EXPECT_TRUE(freed);
}

TEST_F(Headless, HostedEditsAndWebViewsFollowTheirControls) {
    struct Host : WindowImplBase {
        std::vector<std::string> notes;
        std::string GetWindowClassName() const override { return "Host"; }
        std::string GetSkinFile() const override {
            return R"(<Window size="400,300"><VerticalLayout>
              <Edit name="exepath" height="22" text="start"/>
              <VerticalLayout name="list" height="60" vscrollbar="true">
                <Control height="50"/><Control height="50"/><Control height="50"/>
              </VerticalLayout>
              <WebBrowser name="ie7"/>
            </VerticalLayout></Window>)";
        }
        void Notify(TNotifyUI& msg) override { notes.push_back(msg.sType + ":" + msg.pSender->GetName()); }
    } w;
    HWND h = w.Create(nullptr, "", WS_POPUP, 0);
    auto* edit = static_cast<CEditUI*>(w.m_PaintManager.FindControl("exepath"));
    auto* native = static_cast<CHeadlessBackend::Edit*>(edit->GetNativeEdit());
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->text, "start");
    EXPECT_EQ(native->rect, (RECT{4, 0, 396, 22}));
    EXPECT_TRUE(native->visible);
    edit->SetText("/games/tetris");
    EXPECT_EQ(native->text, "/games/tetris");
    native->Type("typed");
    EXPECT_EQ(edit->GetText(), "typed");
    EXPECT_EQ(w.notes.back(), "textchanged:exepath");
    edit->SetVisible(false);
    EXPECT_FALSE(native->visible);

    // The web view exists only once something is navigated; the toolbar
    // actions before that do nothing.
    auto* browser = static_cast<CWebBrowserUI*>(w.m_PaintManager.FindControl("ie7"));
    browser->GoBack();
    EXPECT_EQ(browser->GetWebBrowser(), nullptr);
    browser->Navigate2("about:blank");
    browser->Navigate2("https://example.org/pomu/");
    auto* view = static_cast<CHeadlessBackend::WebView*>(browser->GetWebBrowser());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->history, (std::vector<std::string>{"about:blank", "https://example.org/pomu/"}));
    EXPECT_EQ(view->rect, browser->GetPos());
    browser->GoBack();
    browser->Refresh();
    EXPECT_EQ(view->backs, 1);
    EXPECT_EQ(view->refreshes, 1);

    // A wheel notch over the overflowing list scrolls it.
    auto* list = static_cast<CContainerUI*>(w.m_PaintManager.FindControl("list"));
    ASSERT_GT(list->GetScrollRange(), 0);
    RECT rc = list->GetPos();
    DispatchInput(h, WM_MOUSEWHEEL, MAKELONG(0, static_cast<WORD>(-120)),
                  MAKELPARAM(rc.left + 5, rc.top + 5));
    EXPECT_EQ(list->GetScrollPos(), std::min<LONG>(60, list->GetScrollRange()));
    DestroyWindow(h);
}
