#include "launcher/skin/skin_archive.h"
#include "launcher/ui/message_box.h"
#include "tests/platform/uilib/geometry_print.h"
#include "uilib/ui_headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace UiLib;

namespace {

struct Dialogs : testing::Test {
    CHeadlessBackend backend;
    Dialogs() {
        auto skin = LoadSkinArchive();
        CPaintManagerUI::SetResourceZip(skin.data(), skin.size());
        SetBackend(&backend);
    }
    ~Dialogs() override {
        for (HWND h : EnumWindows())
            DestroyWindow(h);
        SetBackend(nullptr);
        CPaintManagerUI::ClearResourceZip();
    }

    static HWND FindWindowOf(const char* className) {
        for (HWND h : EnumWindows())
            if (GetWindowClassName(h) == className) return h;
        return nullptr;
    }
    static void ClickControl(HWND h, const char* name) {
        CControlUI* c = GetWindowManager(h)->FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        RECT rc = c->GetPos();
        LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        DispatchInput(h, WM_MOUSEMOVE, 0, at);
        DispatchInput(h, WM_LBUTTONDOWN, 0, at);
        DispatchInput(h, WM_LBUTTONUP, 0, at);
    }
    static void Key(HWND h, WPARAM vk) { DispatchInput(h, WM_KEYDOWN, vk, 0); }

    // Runs a message box modally while `user` acts on it from the loop.
    int RunBox(std::function<void(HWND)> user, std::string second = "second line", int icon = 2,
               HWND owner = nullptr) {
        backend.Post([user] {
            HWND h = FindWindowOf("MyMessageBox");
            ASSERT_NE(h, nullptr);
            user(h);
        });
        return ShowSkinnedMessageBox(owner, "first line", second, "提示", icon);
    }
};

struct Owner : CWindowWnd {
    std::string GetWindowClassName() const override { return "Owner"; }
};

} // namespace

TEST_F(Dialogs, MessageBoxResults) {
    struct Case {
        const char* what;
        std::function<void(HWND)> user;
        int result;
    };
    const Case cases[] = {
        {"ok", [](HWND h) { ClickControl(h, "ok"); }, 1},
        {"cancel", [](HWND h) { ClickControl(h, "cancel"); }, 2},
        {"close", [](HWND h) { ClickControl(h, "close"); }, 2},
        {"Esc", [](HWND h) { Key(h, VK_ESCAPE); }, 2},
        {"window manager close", [](HWND h) { SendMessage(h, WM_SYSCOMMAND, SC_CLOSE); }, 2},
        {"Enter does nothing, then ok",
         [this](HWND h) {
             Key(h, VK_RETURN);
             backend.Post([h] {
                 EXPECT_TRUE(IsWindow(h));
                 ClickControl(h, "ok");
             });
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunBox(c.user), c.result);
        EXPECT_EQ(FindWindowOf("MyMessageBox"), nullptr); // gone once the loop returns
    }
}

TEST_F(Dialogs, MessageBoxShowsItsTextsAndIcon) {
    RunBox(
        [](HWND h) {
            CPaintManagerUI* pm = GetWindowManager(h);
            EXPECT_EQ(pm->FindControl("text1")->GetText(), "first line");
            EXPECT_EQ(pm->FindControl("text2")->GetText(), "");
            EXPECT_EQ(pm->FindControl("caption")->GetText(), "提示");
            EXPECT_EQ(pm->FindControl("icon")->GetBkImage(), "sysset\\msg0.png");
            EXPECT_NE(pm->GetImage("sysset\\msg0.png"), nullptr);
            RECT rc;
            GetWindowRect(h, rc);
            EXPECT_EQ(RectWidth(rc), 300); // an empty second line keeps the size
            EXPECT_EQ(RectHeight(rc), 170);
            Key(h, VK_ESCAPE);
        },
        "", 0);
    RunBox(
        [](HWND h) {
            CPaintManagerUI* pm = GetWindowManager(h);
            EXPECT_EQ(pm->FindControl("icon")->GetBkImage(), "sysset\\msg7.png");
            EXPECT_EQ(pm->GetImage("sysset\\msg7.png"), nullptr); // no image: a blank icon area
            Key(h, VK_ESCAPE);
        },
        "x", 7);
}

TEST_F(Dialogs, MessageBoxIsAFramelessRoundedWindowCentredOnItsOwner) {
    Owner owner;
    HWND ho = owner.Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 100, 50, 970, 660);
    RunBox(
        [ho](HWND h) {
            RECT rc;
            GetWindowRect(h, rc);
            EXPECT_EQ(rc, (RECT{100 + 335, 50 + 245, 100 + 635, 50 + 415}));
            EXPECT_EQ(GetParent(h), ho);
            EXPECT_FALSE(IsWindowEnabled(ho));
            LONG_PTR style = GetWindowLong(h, GWL_STYLE);
            EXPECT_EQ(style & WS_CAPTION, 0);
            EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN), WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
            EXPECT_EQ(style & WS_POPUP, WS_POPUP);
            const auto* native = CHeadlessBackend::Inspect(h);
            EXPECT_EQ(native->region, (RECT{0, 0, 301, 171}));
            EXPECT_EQ(native->regionCorner, (SIZE{5, 5}));
            EXPECT_TRUE(native->title.empty());
            // Drag on the strip's label and empty space, never on its button
            // or below the strip.
            auto hit = [&](LONG x, LONG y) {
                return SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y));
            };
            EXPECT_EQ(hit(40, 15), HTCAPTION);
            EXPECT_EQ(hit(150, 15), HTCAPTION);
            EXPECT_EQ(hit(290, 15), HTCLIENT);
            EXPECT_EQ(hit(150, 31), HTCLIENT);
            EXPECT_EQ(SendMessage(h, WM_NCACTIVATE, 0, 0), TRUE);
            EXPECT_EQ(SendMessage(h, WM_NCACTIVATE, 1, 0), FALSE);
            ClickControl(h, "ok");
        },
        "x", 2, ho);
    EXPECT_TRUE(IsWindowEnabled(ho));
    DestroyWindow(ho);
}

TEST_F(Dialogs, AMinimisedBoxKeepsItsRegion) {
    RunBox([](HWND h) {
        ShowWindow(h, SW_MINIMIZE);
        SendMessage(h, WM_SIZE, 0, MAKELPARAM(10, 10));
        EXPECT_EQ(CHeadlessBackend::Inspect(h)->region, (RECT{0, 0, 301, 171}));
        Key(h, VK_ESCAPE);
    });
}

TEST_F(Dialogs, KeyFiltersOfTheThreeKinds) {
    struct Case {
        const DialogShape* shape;
        WPARAM key;
        bool closes;
    };
    const Case cases[] = {
        {&kAddGameShape, VK_RETURN, false},         {&kAddGameShape, VK_ESCAPE, true},
        {&kSystemSetShape, VK_ESCAPE, true},        {&kMiniInformationShape, VK_RETURN, false},
        {&kMiniInformationShape, VK_ESCAPE, false}, {&kPopShape, VK_RETURN, false},
        {&kPopIEShape, VK_ESCAPE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape->layout << " key " << c.key);
        auto* dlg = new CSkinnedDialog(*c.shape);
        HWND h = dlg->Create(nullptr, "", kDialogStyle, 0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetWindowClassName(h), c.shape->className);
        Key(h, c.key);
        backend.ProcessPending();
        EXPECT_EQ(IsWindow(h), !c.closes);
        if (IsWindow(h)) DestroyWindow(h);
    }
}

TEST_F(Dialogs, PopUpsAreToolWindowsThatReportPresses) {
    struct Pop : CSkinnedDialog {
        int* presses;
        explicit Pop(int* p) : CSkinnedDialog(kPopShape), presses(p) {}
        void OnPopupPress() override { ++*presses; }
    };
    int presses = 0;
    auto* pop = new Pop(&presses);
    HWND h = pop->Create(nullptr, "", 0x81, 0);
    EXPECT_EQ(GetWindowLong(h, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    RECT rc;
    GetWindowRect(h, rc);
    EXPECT_EQ(rc.right - rc.left, 300);
    DispatchInput(h, WM_LBUTTONDOWN, 0, MAKELPARAM(100, 100));
    DispatchInput(h, WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
    EXPECT_EQ(presses, 1);
    DestroyWindow(h);
}

TEST_F(Dialogs, MessageBoxFromAWorkerThreadRunsOnTheUiThread) {
    std::atomic<int> result{-1};
    std::thread worker(
        [&] { result = ShowSkinnedMessageBox(nullptr, "下载更新失败.", "请稍后重试！", "错误", 2); });
    HWND h = nullptr;
    backend.SetIdleHook([&] {
        if (!h && (h = FindWindowOf("MyMessageBox"))) ClickControl(h, "ok");
        if (result >= 0) return false;
        backend.WaitForTask(50);
        return true;
    });
    backend.RunNestedLoop([&] { return result >= 0; });
    worker.join();
    EXPECT_EQ(result, 1);
    backend.SetIdleHook(nullptr);
}

TEST_F(Dialogs, BuilderCallbackCreatesOnlyTheLauncherControls) {
    CDialogBuilderCallbackEx cb;
    EXPECT_EQ(cb.CreateControl("MyGameWnd"), nullptr); // nothing registered yet
    EXPECT_TRUE(CDialogBuilderCallbackEx::Register("MyGameWnd", [] { return new CContainerUI; }));
    EXPECT_FALSE(CDialogBuilderCallbackEx::Register("Gadget", [] { return new CContainerUI; }));
    CControlUI* page = cb.CreateControl("MyGameWnd");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetClass(), "ContainerUI");
    delete page;
    EXPECT_EQ(cb.CreateControl("IEWndUI"), nullptr);
    EXPECT_EQ(cb.CreateControl("Gadget"), nullptr);
    CDialogBuilderCallbackEx::Unregister("MyGameWnd");
    EXPECT_EQ(cb.CreateControl("MyGameWnd"), nullptr);
}
