// The launcher's skinned message box: an icon, two lines, a caption, and the
// buttons "ok" (result 1) and "cancel"/"close"/Esc (result 2).
#pragma once

#include "launcher/ui/skinned_dialog.h"

#include <string>

class CMyMessageBox : public CSkinnedDialog {
public:
    // Icon kinds with an image in the skin: 0 warning, 1 question, 2 error.
    CMyMessageBox(std::string firstLine, std::string secondLine, std::string caption, int iconKind);

    void Notify(UiLib::TNotifyUI& msg) override;

protected:
    void OnInitDialog() override;

private:
    // A line wider than its label is broken into lines (Chinese text between
    // any two characters); a label that needs more lines grows downwards and
    // moves the second line down with it, so that no text is cut.
    void FitTexts();

    std::string m_firstLine;
    std::string m_secondLine;
    std::string m_caption;
    int m_iconKind;
    UiLib::CControlUI* m_text1 = nullptr;
    UiLib::CControlUI* m_text2 = nullptr;
    UiLib::CControlUI* m_icon = nullptr;
    UiLib::CControlUI* m_captionText = nullptr;
};

// Shows a message box modally over `owner` (no owner: centred on the work
// area) and answers 1 for "ok", 2 otherwise. Callable from any thread: the
// box always lives on the UI thread.
int ShowSkinnedMessageBox(HWND owner, const std::string& firstLine, const std::string& secondLine,
                          const std::string& caption, int iconKind);
