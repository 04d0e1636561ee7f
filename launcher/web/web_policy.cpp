#include "launcher/web/web_policy.h"

#include "uilib/ui_web.h"

#include <algorithm>

std::string ErrorPageAddress() {
    return UiLib::ResAddress("102");
}

bool IsRetryAddress(std::string_view url) {
    return url == UiLib::ResAddress("refresh");
}

namespace {

// The page the panes show when theirs does not load; its retry button sets
// the location to "refresh", which the pane turns into the failed address.
constexpr const char* kErrorPage =
    R"res(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
<title>无标题文档</title>
<style type="text/css">
html, body { height: 100%; margin: 0; }
body { display: flex; align-items: center; justify-content: center; background: #fff; }
#box { width: 200px; text-align: center; }
#box p { margin: 0; font: bold 14px/24px "宋体", SimSun, sans-serif; color: #666; }
#retry { width: 125px; height: 25px; border: 0; margin-top: 12px; cursor: pointer;
         background: url(../2/105) no-repeat; }
</style>
</head>
<body>
<div id="box">
<img src="../2/106" width="55" height="47" alt="" />
<p>无法连接到游戏服务器</p>
<p>请检查网络连接或稍后重试</p>
<input id="retry" type="button" value="" onclick="location.href='refresh'" />
</div>
</body>
</html>
)res";

// The retry button: a blue rounded button reading "重新连接".
constexpr const char* kRetryButton =
    R"res(<svg xmlns="http://www.w3.org/2000/svg" width="125" height="25" viewBox="0 0 125 25">
<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5aa7e8"/><stop offset="1" stop-color="#2d7bd8"/></linearGradient></defs>
<rect x="0.5" y="0.5" width="124" height="24" rx="4" fill="url(#g)" stroke="#1f5fa8"/>
<text x="62.5" y="17" font-family="宋体, SimSun, sans-serif" font-size="13" font-weight="bold" fill="#fff" text-anchor="middle">重新连接</text>
</svg>
)res";

// The broken-link picture: a grey monitor with a red cross.
constexpr const char* kNoConnection =
    R"res(<svg xmlns="http://www.w3.org/2000/svg" width="55" height="47" viewBox="0 0 55 47">
<rect x="3" y="2" width="49" height="33" rx="3" fill="#e9eef3" stroke="#8a97a5" stroke-width="2"/>
<rect x="21" y="35" width="13" height="6" fill="#8a97a5"/>
<rect x="13" y="41" width="29" height="4" rx="2" fill="#8a97a5"/>
<circle cx="27.5" cy="18.5" r="10" fill="#e05a4f"/>
<path d="M22.5 13.5 L32.5 23.5 M32.5 13.5 L22.5 23.5" stroke="#fff" stroke-width="3" stroke-linecap="round"/>
</svg>
)res";

} // namespace

void RegisterErrorPage() {
    UiLib::RegisterWebResource("102", "text/html", kErrorPage);
    UiLib::RegisterWebResource("2/105", "image/svg+xml", kRetryButton);
    UiLib::RegisterWebResource("2/106", "image/svg+xml", kNoConnection);
}

bool MayOpenInSystemBrowser(std::string_view url, bool userClick) {
    return userClick && UiLib::IsExternalBrowserAddress(url);
}

SIZE ClampPopupSize(LONG width, LONG height, const RECT& workArea) {
    const long maxW = std::max<LONG>(1, workArea.right - workArea.left);
    const long maxH = std::max<LONG>(1, workArea.bottom - workArea.top);
    return {std::clamp<LONG>(width, 1, maxW), std::clamp<LONG>(height, 1, maxH)};
}

RECT PopupRect(SIZE size, const RECT& workArea) {
    return {workArea.right - size.cx, workArea.bottom - size.cy, workArea.right, workArea.bottom};
}

std::chrono::milliseconds ReplySeconds(std::int64_t seconds) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    return std::chrono::milliseconds(std::clamp<std::int64_t>(seconds, 0, kDay) * 1000);
}
