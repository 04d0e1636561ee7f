// The boxes of the running launcher: the skinned box for every notice and
// error, the toolkit's plain box for the two that ask for the system box.
#pragma once

#include "launcher/core/message_box.h"

class KitMessageBoxes : public MessageBoxPresenter {
public:
    // A box without an owner belongs to the main window.
    int ShowMessageBox(HWND owner, const std::string& line1, const std::string& line2,
                       const std::string& caption, int iconKind) override;
    // No owner window, the whole text, one OK button.
    void ShowSystemMessage(const std::string& text, const std::string& caption) override;
};
