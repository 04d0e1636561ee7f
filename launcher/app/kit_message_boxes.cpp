#include "launcher/app/kit_message_boxes.h"

#include "launcher/ui/main_frame.h"
#include "launcher/ui/message_box.h"
#include "uilib/qt/qt_system_box.h"

int KitMessageBoxes::ShowMessageBox(HWND owner, const std::string& line1, const std::string& line2,
                                    const std::string& caption, int iconKind) {
    if (!owner && g_mainFrame) owner = g_mainFrame->GetHWND();
    return ShowSkinnedMessageBox(owner, line1, line2, caption, iconKind);
}

void KitMessageBoxes::ShowSystemMessage(const std::string& text, const std::string& caption) {
    UiLib::ShowSystemMessageBox(text, caption);
}
