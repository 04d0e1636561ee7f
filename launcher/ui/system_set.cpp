#include "launcher/ui/system_set.h"

#include "launcher/core/autorun.h"

using namespace UiLib;

CSystemSetUI::CSystemSetUI(AppSettings& settings) : CSkinnedDialog(kSystemSetShape), m_settings(settings) {}

void CSystemSetUI::OnInitDialog() {
    auto option = [this](const char* name) { return dynamic_cast<COptionUI*>(m_pm.FindControl(name)); };
    m_autorun = option("autorun");
    m_totray = option("totray");
    m_toclose = option("toclose");
    m_showmsg = option("showmsg");
    m_autoupdate = option("autoupdate");
    m_noauto = option("noauto");
    m_ok = m_pm.FindControl("ok");
    m_cancel = m_pm.FindControl("cancel");
    // Anything but "1" counts as "0".
    auto on = [this](std::string AppSettings::*field) { return m_settings.Get(field) == "1"; };
    if (m_autorun && on(&AppSettings::AutoRun)) m_autorun->Selected(true, false);
    if (on(&AppSettings::IsColse)) {
        if (m_toclose) m_toclose->Selected(true, false);
    } else if (m_totray) {
        m_totray->Selected(true, false);
    }
    if (m_showmsg && on(&AppSettings::IsShow)) m_showmsg->Selected(true, false);
    if (on(&AppSettings::UpdateType)) {
        if (m_autoupdate) m_autoupdate->Selected(true, false);
    } else if (m_noauto) {
        m_noauto->Selected(true, false);
    }
}

void CSystemSetUI::Notify(TNotifyUI& msg) {
    if (msg.sType != "click" || !msg.pSender) return;
    const std::string& name = msg.pSender->GetName();
    if (name == "close")
        Close(kDialogDone);
    else if (name == "cancel")
        PostMessage(WM_CLOSE, kDialogCancelled);
    else if (name == "ok")
        Save();
}

void CSystemSetUI::Save() {
    auto bit = [](COptionUI* c) { return c && c->IsSelected() ? std::string("1") : std::string("0"); };
    const std::string autoRun = bit(m_autorun);
    const std::string isColse = bit(m_toclose);
    const std::string isShow = bit(m_showmsg);
    const std::string updateType = bit(m_autoupdate);
    // A failure to change the autostart entry is not reported; the choices are
    // stored all the same.
    if (autoRun != m_settings.Get(&AppSettings::AutoRun)) SetAutoRun(autoRun == "1" ? 1 : 0);
    m_settings.SaveOptions(autoRun, isColse, isShow, updateType);
    Close(kDialogDone);
}
