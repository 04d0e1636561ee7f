// Message boxes. The skinned box belongs to the window kit, which installs a
// presenter at start-up; the core only asks for a box.
#pragma once

#include <string>

#include "win32/base_types.h"

// Icon kinds of the skinned box (its images "sysset\msg0..2.png").
enum MessageIconKind { kIconWarning = 0, kIconQuestion = 1, kIconError = 2 };

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    // The skinned box, modal on its owner (null: the main window); returns the
    // box's result (1 "ok", 2 "cancel" or closed).
    virtual int ShowMessageBox(HWND owner, const std::string& line1, const std::string& line2,
                               const std::string& caption, int iconKind) = 0;
    // The plain system box with one OK button and no owner.
    virtual void ShowSystemMessage(const std::string& text, const std::string& caption) = 0;
};

// Installs the presenter (null removes it). Without one the texts go to the log
// and the box counts as closed.
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);

int ShowMessageBox(HWND owner, const std::string& line1, const std::string& line2, const std::string& caption,
                   int iconKind);
void ShowSystemMessage(const std::string& text, const std::string& caption);
