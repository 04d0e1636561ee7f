// Rules the launcher's web windows and worker threads share: the error page,
// the retry link, the sizes and times a service reply may ask for.
#pragma once

#include "uilib/ui_base.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The error page a browser pane shows for a page that did not load, and the
// address its retry button leads to.
std::string ErrorPageAddress();
bool IsRetryAddress(std::string_view url);
// Registers the error page (102) and its two pictures (2/105, 2/106) with the
// web views. Once, at start-up.
void RegisterErrorPage();

// A pop-up may open a link in the system browser only when the user clicked
// an http or https link in its main frame.
bool MayOpenInSystemBrowser(std::string_view url, bool userClick);

// Pop-up sizes from a reply: at least 1 pixel and no larger than the work
// area, so a reply can neither hide the window nor cover more than the screen.
SIZE ClampPopupSize(LONG width, LONG height, const RECT& workArea);
// Where a pop-up of that size sits: the work area's bottom-right corner.
RECT PopupRect(SIZE size, const RECT& workArea);

// Seconds from a reply as milliseconds, at most one day.
std::chrono::milliseconds ReplySeconds(std::int64_t seconds);

// Waits of the connectivity probe after each failed attempt.
inline constexpr std::array<std::chrono::milliseconds, 4> kProbeBackoff{
    std::chrono::milliseconds(30000), std::chrono::milliseconds(60000), std::chrono::milliseconds(150000),
    std::chrono::milliseconds(900000)};
// The news poll after an empty or failed reply.
inline constexpr std::chrono::milliseconds kNewsRetry{1800000};
// The news poll never asks again sooner than this, whatever delay the service
// sends: a delay of 0 would otherwise make it ask without a pause.
inline constexpr std::chrono::milliseconds kMinNewsPoll{60000};
