// Replies of the web service as the news, ad and daily-news pollers use
// them: the body decoded from UTF-8, the wait before a pop-up, its size and
// place on the screen, its lifetime, and the addresses it opens.
#include "launcher/core/text.h"
#include "launcher/core/web_client.h"
#include "launcher/web/web_policy.h"
#include "tests/fuzz/fuzz_support.h"

#include <chrono>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply = Utf8ToString(fuzz::Text(data, size));
    if (!ReplySucceeded(reply)) return 0;
    constexpr auto kDay = std::chrono::milliseconds(24 * 60 * 60 * 1000);
    for (int k : {3, 4}) {
        const auto wait = ReplySeconds(ReplyNumber(reply, k));
        if (wait.count() < 0 || wait > kDay) __builtin_trap();
    }
    const RECT work{0, 0, 1920, 1050};
    const SIZE popup = ClampPopupSize(ReplyNumber(reply, 5), ReplyNumber(reply, 6), work);
    const RECT at = PopupRect(popup, work);
    if (popup.cx < 1 || popup.cy < 1 || at.left < work.left || at.top < work.top || at.right != work.right ||
        at.bottom != work.bottom)
        __builtin_trap();
    const std::string page = ReplyField(reply, 2);
    MayOpenInSystemBrowser(page, true);
    IsRetryAddress(page);
    SplitUrl(page);
    SplitUrl(ReplyField(reply, 4)); // the update package's address
    return 0;
}
