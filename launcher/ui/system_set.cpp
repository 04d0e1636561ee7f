#include "launcher/ui/system_set.h"

#include "launcher/core/autorun.h"

using namespace UiLib;

namespace {

std::string Bit(COptionUI* option) {
    return option && option->IsSelected() ? "1" : "0";
}

} // namespace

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
    // The values of the file as it is now: it may have been edited by hand
    // since the launcher last read or wrote it.
    m_settings.TakeInChangedFile();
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
    m_shown[0] = m_settings.Get(&AppSettings::AutoRun);
    m_shown[1] = m_settings.Get(&AppSettings::IsColse);
    m_shown[2] = m_settings.Get(&AppSettings::IsShow);
    m_shown[3] = m_settings.Get(&AppSettings::UpdateType);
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
    // Only what the user changed is stored: a choice left as shown keeps what
    // the file holds then. A value shown as "0" that is not "0" (news or
    // updates count any other value as on) is stored as the "0" shown.
    std::optional<std::string> chosen[4];
    COptionUI* const options[4] = {m_autorun, m_toclose, m_showmsg, m_autoupdate};
    for (int i = 0; i < 4; ++i)
        if (Bit(options[i]) != m_shown[i]) chosen[i] = Bit(options[i]);
    // A failure to change the autostart entry is not reported; the choices are
    // stored all the same.
    if (chosen[0]) SetAutoRun(*chosen[0] == "1" ? 1 : 0);
    m_settings.SaveOptions(chosen[0], chosen[1], chosen[2], chosen[3]);
    Close(kDialogDone);
}
