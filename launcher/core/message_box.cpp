#include "launcher/core/message_box.h"

#include <atomic>

#include "launcher/core/text.h"

namespace {
std::atomic<MessageBoxPresenter*> g_presenter{nullptr};
constexpr int kResultClosed = 2;
} // namespace

void SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
    g_presenter.store(presenter);
}

int ShowMessageBox(HWND owner, const std::string& line1, const std::string& line2, const std::string& caption,
                   int iconKind) {
    if (MessageBoxPresenter* p = g_presenter.load())
        return p->ShowMessageBox(owner, line1, line2, caption, iconKind);
    LogLine("[" + caption + "] " + line1 + (line2.empty() ? "" : " " + line2));
    return kResultClosed;
}

void ShowSystemMessage(const std::string& text, const std::string& caption) {
    if (MessageBoxPresenter* p = g_presenter.load()) return p->ShowSystemMessage(text, caption);
    LogLine("[" + caption + "] " + text);
}
