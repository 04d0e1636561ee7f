#include "launcher/ui/message_box.h"

using namespace UiLib;

CMyMessageBox::CMyMessageBox(std::string firstLine, std::string secondLine, std::string caption, int iconKind)
    : CSkinnedDialog(kMessageBoxShape), m_firstLine(std::move(firstLine)),
      m_secondLine(std::move(secondLine)), m_caption(std::move(caption)), m_iconKind(iconKind) {}

void CMyMessageBox::OnInitDialog() {
    m_text1 = m_pm.FindControl("text1");
    m_text2 = m_pm.FindControl("text2");
    m_icon = m_pm.FindControl("icon");
    m_captionText = m_pm.FindControl("caption");
    if (m_text1) m_text1->SetText(m_firstLine);
    if (m_text2) m_text2->SetText(m_secondLine);
    if (m_captionText) m_captionText->SetText(m_caption);
    if (m_icon) m_icon->SetBkImage("sysset\\msg" + std::to_string(m_iconKind) + ".png");
}

void CMyMessageBox::Notify(TNotifyUI& msg) {
    if (msg.sType != "click" || !msg.pSender) return;
    const std::string& name = msg.pSender->GetName();
    if (name == "close" || name == "cancel")
        PostMessage(WM_CLOSE, kDialogCancelled);
    else if (name == "ok")
        Close(kDialogDone);
}

int ShowSkinnedMessageBox(HWND owner, const std::string& firstLine, const std::string& secondLine,
                          const std::string& caption, int iconKind) {
    auto* box = new CMyMessageBox(firstLine, secondLine, caption, iconKind);
    return static_cast<int>(RunModalDialog(box, owner));
}
