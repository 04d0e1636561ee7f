#include "launcher/web/web_policy.h"
#include "uilib/ui_web.h"

#include <gtest/gtest.h>

using namespace UiLib;

TEST(WebPolicy, WhichAddressesOpenWhere) {
    struct Case {
        const char* url;
        bool allowed;  // may a web view open it
        bool external; // may the system browser get it
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/pomu/", true, true},
        {"https://games.example/pomu/tj.htm", true, true},
        {"HTTPS://games.example/", true, true},
        {"res://qv_tavolan/102", true, false},
        {"res://qv_tavolan/2/106", true, false},
        {"res://elsewhere/102", false, false},
        {"about:blank", true, false},
        {"about:config", false, false},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"data:text/html,<b>x</b>", false, false},
        {"ftp://files.example/x", false, false},
        {"mailto:a@example", false, false},
        {"http:", false, false},
        {"", false, false},
        {"no scheme at all", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsAllowedNavigation(c.url), c.allowed);
        EXPECT_EQ(IsExternalBrowserAddress(c.url), c.external);
        // Only a click of the user's may leave for the system browser.
        EXPECT_EQ(MayOpenInSystemBrowser(c.url, true), c.external);
        EXPECT_FALSE(MayOpenInSystemBrowser(c.url, false));
    }
}

TEST(WebPolicy, RetryIsOnlyTheErrorPagesOwnLink) {
    EXPECT_EQ(ErrorPageAddress(), "res://qv_tavolan/102");
    EXPECT_TRUE(IsRetryAddress("res://qv_tavolan/refresh"));
    for (const char* other : {"http://games.example/refresh", "http://games.example/pomu/?res=refresh",
                              "res://qv_tavolan/refresh/", "res://qv_tavolan/Refresh", "refresh"})
        EXPECT_FALSE(IsRetryAddress(other)) << other;
}

TEST(WebPolicy, ErrorPageAndPicturesAreServed) {
    RegisterErrorPage();
    auto page = FindWebResource("102");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mimeType, "text/html");
    EXPECT_NE(page->bytes.find("<title>无标题文档</title>"), std::string::npos);
    EXPECT_NE(page->bytes.find("无法连接到游戏服务器"), std::string::npos);
    EXPECT_NE(page->bytes.find("请检查网络连接或稍后重试"), std::string::npos);
    EXPECT_NE(page->bytes.find("../2/106"), std::string::npos);
    EXPECT_NE(page->bytes.find("../2/105"), std::string::npos);
    EXPECT_NE(page->bytes.find("location.href='refresh'"), std::string::npos);
    EXPECT_TRUE(FindWebResource("2/105"));
    EXPECT_TRUE(FindWebResource("2/106"));
    EXPECT_FALSE(FindWebResource("2/107"));
}

TEST(WebPolicy, PopupSizesStayInsideTheWorkArea) {
    const RECT work{0, 0, 1280, 994}; // a screen with a 30-pixel panel
    struct Case {
        LONG w, h, cw, ch;
    };
    const Case cases[] = {
        {300, 170, 300, 170},        {0, 0, 1, 1},           {-5, 170, 1, 170},
        {100000, 100000, 1280, 994}, {1280, 994, 1280, 994},
    };
    for (const Case& c : cases) {
        SIZE s = ClampPopupSize(c.w, c.h, work);
        EXPECT_EQ(s.cx, c.cw) << c.w;
        EXPECT_EQ(s.cy, c.ch) << c.h;
        RECT rc = PopupRect(s, work);
        EXPECT_EQ(rc.right, work.right);
        EXPECT_EQ(rc.bottom, work.bottom);
        EXPECT_GE(rc.left, work.left);
        EXPECT_GE(rc.top, work.top);
    }
    RECT offset{100, 50, 500, 350};
    RECT rc = PopupRect(ClampPopupSize(300, 170, offset), offset);
    EXPECT_EQ(rc.left, 200);
    EXPECT_EQ(rc.top, 180);
}

TEST(WebPolicy, ReplySecondsAreBounded) {
    EXPECT_EQ(ReplySeconds(30).count(), 30000);
    EXPECT_EQ(ReplySeconds(0).count(), 0);
    EXPECT_EQ(ReplySeconds(-1).count(), 0);
    // Far beyond what an int of milliseconds holds: one day at most.
    EXPECT_EQ(ReplySeconds(2147483647).count(), 86400000);
}
