#include "launcher/ui/message_box.h"

#include <algorithm>

#include "uilib/ui_backend.h"

using namespace UiLib;

namespace {

CLabelUI* AsLabel(CControlUI* control) {
    return control ? static_cast<CLabelUI*>(control->GetInterface("Label")) : nullptr;
}

// The height the label's text takes at the label's width, as the kit draws it.
LONG TextHeight(const CPaintManagerUI& pm, const CLabelUI& label, LONG width) {
    const RECT& pad = label.GetTextPadding();
    SIZE size = GetBackend()->MeasureText(label.GetText(), pm.GetFont(label.GetFont()),
                                          width - pad.left - pad.right, label.GetTextStyle());
    return size.cy + pad.top + pad.bottom;
}

} // namespace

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
    FitTexts();
}

void CMyMessageBox::FitTexts() {
    CLabelUI* first = AsLabel(m_text1);
    CLabelUI* second = AsLabel(m_text2);
    if (!GetBackend() || !first || !second || !first->IsFloat() || !second->IsFloat()) return;
    RECT p1 = first->GetFloatPos(), p2 = second->GetFloatPos();
    const LONG gap = p2.top - p1.bottom;
    const LONG h1 = std::max(p1.bottom - p1.top, TextHeight(m_pm, *first, p1.right - p1.left));
    const LONG h2 = std::max(p2.bottom - p2.top, TextHeight(m_pm, *second, p2.right - p2.left));
    if (h1 == p1.bottom - p1.top && h2 == p2.bottom - p2.top) return;
    p1.bottom = p1.top + h1;
    const LONG top2 = std::max(p2.top, p1.bottom + gap);
    p2 = {p2.left, top2, p2.right, top2 + h2};
    first->SetFloatPos(p1);
    second->SetFloatPos(p2);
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
